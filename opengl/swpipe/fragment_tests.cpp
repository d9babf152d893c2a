// Depth, stencil and alpha tests: the compare procs, the stencil tables and
// record, the span stages and the single-fragment path.
#include <algorithm>

#include "opengl/core/errors.h"
#include "opengl/core/raster_ops.h"
#include "opengl/shell/glcontext.h"
#include "opengl/swpipe/raster.h"
#include "opengl/swpipe/swpipe.h"

namespace {

// Function index: GL function - GL_NEVER (0, never, is every other index).
constexpr uint32_t kLess = 1, kEqual = 2, kLequal = 3, kGreater = 4, kNotequal = 5, kGequal = 6, kAlways = 7;


bool NeverPasses(uint32_t, void*) { return false; }
bool AlwaysPasses(uint32_t, void*) { return true; }

// `Mask` selects the depth bits of the element; the rest (a 24-bit
// buffer's stencil byte) is kept on a write.
template <typename Element, uint32_t Mask, uint32_t Function, bool Write>
bool DepthCompare(uint32_t z, void* element) {
    // The incoming z is compared unmasked against the masked stored depth, so it has to be within
    // the buffer's range already. With the 24-bit mask, an element of 0xAB001000 and a z of
    // 0x000FFF under kLess, the test passes and 0xAB000FFF is written: the top byte survives.
    auto* e = static_cast<Element*>(element);
    const uint32_t stored = static_cast<uint32_t>(*e) & Mask;
    const bool pass = gcCompareHolds(Function, z, stored);
    if (pass && Write) *e = static_cast<Element>((static_cast<uint32_t>(*e) & ~Mask) | (z & Mask));
    return pass;
}

// A row is indexed by the function index. Always needs a real DepthCompare when depth is written,
// because the store happens inside the compare; without writes the element need not be touched at
// all.
template <typename Element, uint32_t Mask, bool Write>
constexpr SwDepthCompareProc kCompareRow[8] = {
    &NeverPasses,
    &DepthCompare<Element, Mask, kLess, Write>,
    &DepthCompare<Element, Mask, kEqual, Write>,
    &DepthCompare<Element, Mask, kLequal, Write>,
    &DepthCompare<Element, Mask, kGreater, Write>,
    &DepthCompare<Element, Mask, kNotequal, Write>,
    &DepthCompare<Element, Mask, kGequal, Write>,
    Write ? &DepthCompare<Element, Mask, kAlways, true> : &AlwaysPasses,
};

// The stencil operations, each (value, reference, largest value).
uint32_t StencilOp(GLenum op, uint32_t v, uint32_t ref, uint32_t top) {
    // `top` has to be a run of one bits (table size less one), since GL_INVERT uses it as a mask
    // and the increments as their limit. At v == top GL_INCR stays at top while GL_INCR_WRAP gives
    // 0; at 0 GL_DECR stays while GL_DECR_WRAP gives top.
    switch (op) {
    case GL_ZERO: return 0;
    case GL_REPLACE: return ref;
    case GL_INCR: return v < top ? v + 1 : top;
    case GL_DECR: return v > 0 ? v - 1 : 0;
    case GL_INVERT: return ~v & top;
    case GL_INCR_WRAP: return v < top ? v + 1 : 0;
    case GL_DECR_WRAP: return v > 0 ? v - 1 : top;
    default: return v;  // GL_KEEP
    }
}

// The write mask is worked into the table, so applying an operation is a single lookup. For
// GL_INVERT with size 256, writeMask 0x0F and v 0x35: the inverse 0xCA gives 0x0A under the mask,
// the kept bits give 0x30, and the entry is 0x3A.
void BuildOpTable(uint8_t* table, uint32_t size, GLenum op, uint32_t ref, uint32_t writeMask) {
    for (uint32_t v = 0; v < size; ++v) table[v] = static_cast<uint8_t>((writeMask & StencilOp(op, v, ref, size - 1)) | (~writeMask & v));
}

// The byte found here indexes the tables directly, without a mask, so stored values have to stay
// below 1 << bits.
uint8_t* StencilElement(SwStencilBuffer* r, int32_t x, int32_t y) {
    return swScreenPixelAddress(r->head.context, r->head.surface, x, y) + r->byteOffset;
}
uint32_t StencilFetch(SwStencilBuffer* r, int32_t x, int32_t y) { return *StencilElement(r, x, y); }
void StencilStore(SwStencilBuffer* r, int32_t x, int32_t y, uint32_t value) {
    uint8_t* e = StencilElement(r, x, y);
    // The write mask is read from the GL state on each store, unlike the operation tables, which
    // hold the mask of their last build.
    const uint32_t mask = r->head.context->gl.stencil[0].writeMask;
    *e = static_cast<uint8_t>((value & mask) | (*e & ~mask));
}
// The test table is not checked here; a caller has to know that it exists, as FragmentProc does by
// looking first.
bool StencilTest(SwStencilBuffer* r, int32_t x, int32_t y) { return r->tables[kSwStencilTest][*StencilElement(r, x, y)] != 0; }
template <uint32_t Table>
void StencilApply(SwStencilBuffer* r, int32_t x, int32_t y) {
    uint8_t* e = StencilElement(r, x, y);
    *e = r->tables[Table][*e];
}

void PickStencil(GLContext* context, SwStencilBuffer* record) { swBuildStencilTables(context, record); }

void ClearStencil(SwStencilBuffer* r) {
    GLContext* c = r->head.context;
    const int32_t* box = c->view.scissorRect;
    // The box is half open, so equal edges mean an empty one. A detached record has no surface and
    // leaves here too, before any lock is taken.
    if (!r->head.surface || box[0] >= box[2] || box[1] >= box[3]) return;
    const uint32_t top = (1u << r->bits) - 1;
    // Both values are cut to the stencil's bits, which lets `mask == top` below stand for a full
    // write that needs no old bits. Otherwise they are merged: mask 0xF0, clear value 0x5A and a
    // stored 0x0C give 0x5C.
    const uint32_t mask = c->gl.stencil[0].writeMask & top, clear = c->gl.rop.clearStencil & top;
    swLockBuffers(c, kSwBufferStencil);
    for (int32_t y = box[1]; y < box[3]; ++y)
        for (int32_t x = box[0]; x < box[2]; ++x) {
            uint8_t* e = StencilElement(r, x, y);
            *e = static_cast<uint8_t>(mask == top ? clear : (clear & mask) | (*e & ~mask));
        }
    swUnlockBuffers(c, kSwBufferStencil);
}

// Span stages. `pass(i, w, k)` tests pixel i (word w, bit k); the plain form
// tests every pixel and writes every mask word, answering whether any pixel
// died; the masked form tests the live ones and answers whether none is left.
template <bool Masked, typename Pass>
bool RunTest(GLContext* c, Pass pass) {
    SwSpan& s = c->swr.span;
    bool killed = false, alive = false;
    for (int32_t w = 0; w * 32 < s.length; ++w) {
        const int32_t count = std::min(32, s.length - w * 32);
        // Pixel 0 of a word is its top bit, so a short last word is filled from the top. A span of
        // 40 pixels has a second word with count 8 and `all` 0xFF000000.
        const uint32_t all = count == 32 ? ~0u : ~0u << (32 - count);
        // The plain form ignores what the mask held before, so it needs no prepared mask but would
        // also bring back pixels an earlier stage killed.
        const uint32_t word = Masked ? s.mask[w] : all;
        uint32_t out = word;
        for (int32_t k = 0; k < count; ++k) {
            const uint32_t bit = 0x80000000u >> k;
            // The live bit is checked before the call because `pass` may write depth or stencil; a
            // dead pixel must not reach it.
            if ((word & bit) && !pass(w * 32 + k, w, k)) out &= ~bit;
        }
        killed = killed || out != word;
        alive = alive || out != 0;
        s.mask[w] = out;
    }
    // `dead` is set in both forms, apart from the return value: a plain run that loses only some
    // pixels returns true and leaves `dead` alone. A span of length 0 has no live pixel and is
    // marked dead as well.
    if (!alive) s.dead = 1;
    return Masked ? !alive : killed;
}

// The depth of pixel k of mask word w (swSpanDepthAt).
struct SpanDepth {
    uint32_t z;
    int32_t dz, dz32;
    int32_t shift;
    // Depth is worked out from the word and bit, not stepped from pixel to pixel, so the masked
    // form can skip dead pixels without losing its place.
    uint32_t at(int32_t w, int32_t k) const { return swSpanDepthAt(z, dz, dz32, shift, w, k); }
};
SpanDepth DepthOf(const GLContext* c) {
    const SwSpan& s = c->swr.span;
    return SpanDepth{s.z, s.dz, s.dz32, c->swr.depth.shift};
}

// The address is untyped: the compare proc casts it to its own element type, so the proc in use
// has to match the buffer's depth size.
uint8_t* DepthElement(GLContext* c, int32_t x, int32_t y) { return swScreenPixelAddress(c, c->swr.depth.head.surface, x, y); }

template <bool Masked>
bool DepthStage(GLContext* c) {
    const SpanDepth d = DepthOf(c);
    const SwDepthCompareProc compare = c->swr.depthCompare;
    const int32_t x = c->swr.span.x, y = c->swr.span.y;
    // The compare proc also stores the new depth when it passes and writes are on, so this stage
    // has no write step of its own.
    return RunTest<Masked>(c, [&](int32_t i, int32_t w, int32_t k) { return compare(d.at(w, k), DepthElement(c, x + i, y)); });
}

template <bool Masked>
bool StencilStage(GLContext* c) {
    SwStencilBuffer* r = &c->swr.stencil;
    const int32_t x = c->swr.span.x, y = c->swr.span.y;
    return RunTest<Masked>(c, [&](int32_t i, int32_t, int32_t) {
        uint8_t* e = StencilElement(r, x + i, y);
        // A passing pixel keeps its stencil value for now. Which operation it gets depends on the
        // depth result, and is applied by DepthStencilStage or StencilDepthPassStage.
        if (r->tables[kSwStencilTest][*e]) return true;
        *e = r->tables[kSwStencilFail][*e];
        return false;
    });
}

template <bool Masked>
bool DepthStencilStage(GLContext* c) {
    SwStencilBuffer* r = &c->swr.stencil;
    const SpanDepth d = DepthOf(c);
    const SwDepthCompareProc compare = c->swr.depthCompare;
    const int32_t x = c->swr.span.x, y = c->swr.span.y;
    return RunTest<Masked>(c, [&](int32_t i, int32_t w, int32_t k) {
        uint8_t* e = StencilElement(r, x + i, y);
        // This stage does not consult the stencil test table, so pixels that failed the stencil
        // test have to be masked out before it. The depth outcome then picks the one operation
        // applied to the pixel.
        const bool pass = compare(d.at(w, k), DepthElement(c, x + i, y));
        *e = r->tables[pass ? kSwStencilDepthPass : kSwStencilDepthFail][*e];
        return pass;
    });
}

template <bool Masked>
bool StencilDepthPassStage(GLContext* c) {
    SwStencilBuffer* r = &c->swr.stencil;
    const int32_t x = c->swr.span.x, y = c->swr.span.y;
    // The callback always passes, so this run is only for its stencil writes: each pixel counts as
    // having passed depth, with no compare made.
    RunTest<Masked>(c, [&](int32_t i, int32_t, int32_t) {
        uint8_t* e = StencilElement(r, x + i, y);
        *e = r->tables[kSwStencilDepthPass][*e];
        return true;
    });
    // RunTest's answer is dropped, since this stage itself never kills a pixel.
    return false;
}

bool AlphaPasses(const GLContext* c, float alpha) {
    // Without its table (it could not be allocated) the test passes nothing.
    const uint8_t* table = c->swr.alphaTable;
    if (!table || !c->swr.alphaTableBytes) return false;
    // Scaling is followed by truncation, not rounding. With a 256-byte table, a scaled value of
    // 127.9 reads entry 127, 300 reads entry 255, and a negative or NaN value reads entry 0.
    const float scaled = alpha * c->gl.conv.alphaTableScale;
    const auto top = static_cast<int32_t>(c->swr.alphaTableBytes - 1);
    // Clamped as a float first: a huge or NaN alpha has no int value.
    const int32_t index = !(scaled > 0.0f) ? 0 : scaled >= static_cast<float>(top) ? top : static_cast<int32_t>(scaled);
    return table[index] != 0;
}

template <bool Masked>
bool AlphaStage(GLContext* c) {
    const float(*colors)[4] = c->swr.span.colors;
    return RunTest<Masked>(c, [&](int32_t i, int32_t, int32_t) { return AlphaPasses(c, colors[i][3]); });
}

// Single-fragment procs: the clip box, then the tests their index names
// (alpha 1, stencil 2, depth 4), then the store.
bool InClipBox(const GLContext* c, const SwFragment* f) {
    const int32_t* box = c->view.scissorRect;
    // The right and bottom edges are outside: a box from 0 to 10 takes x = 9 but not x = 10.
    return f->x >= box[0] && f->x < box[2] && f->y >= box[1] && f->y < box[3];
}

template <uint32_t Tests>
void FragmentProc(SwColorBuffer* record, const SwFragment* f) {
    GLContext* c = record->head.context;
    if (!InClipBox(c, f)) return;
    // Alpha comes before stencil and depth, so a fragment it rejects leaves both buffers
    // unchanged.
    if ((Tests & 1) && !AlphaPasses(c, f->color[3])) return;
    SwStencilBuffer* s = &c->swr.stencil;
    if (Tests & 2) {
        // One table answers for all four, because swBuildStencilTables frees the whole set when
        // any allocation fails.
        if (!s->tables[kSwStencilTest]) return;
        if (!s->test(s, f->x, f->y)) return s->failOp(s, f->x, f->y);
    }
    if (Tests & 4) {
        SwDepthBuffer* d = &c->swr.depth;
        if (!d->test(d, f->x, f->y, f->z)) {
            if (Tests & 2) s->depthFailOp(s, f->x, f->y);
            return;
        }
    }
    // Without a depth test the fragment counts as a depth pass, so index 3 (alpha and stencil)
    // still applies this operation.
    if (Tests & 2) s->depthPassOp(s, f->x, f->y);
    // A draw buffer without a record to store into takes no pixels.
    if (c->swr.fragmentStore) c->swr.fragmentStore(record, f);
}

}  // namespace

// The position is the sum of the test bits that swPickFragmentProcs computes, so the order has to
// follow the template argument.
const SwFragmentProc swFragmentProcs[8] = {
    &FragmentProc<0>, &FragmentProc<1>, &FragmentProc<2>, &FragmentProc<3>,
    &FragmentProc<4>, &FragmentProc<5>, &FragmentProc<6>, &FragmentProc<7>,
};

SwDepthCompareProc swDepthCompareProc(uint32_t index, int32_t depthBits) {
    // Bits 0 to 2 hold the function, 8 means no depth writes and 16 a 32-bit element. GL_LEQUAL
    // without writes on a 24-bit buffer is 3 + 8 + 16 = 27: entry 3 of the read-only row with mask
    // 0xFFFFFF.
    const uint32_t f = index & 7;
    const bool off = (index & 8) != 0;
    if (!(index & 16)) return off ? kCompareRow<uint16_t, 0xFFFF, false>[f] : kCompareRow<uint16_t, 0xFFFF, true>[f];
    if (depthBits == 24)
        return off ? kCompareRow<uint32_t, 0xFFFFFF, false>[f] : kCompareRow<uint32_t, 0xFFFFFF, true>[f];
    return off ? kCompareRow<uint32_t, 0xFFFFFFFF, false>[f] : kCompareRow<uint32_t, 0xFFFFFFFF, true>[f];
}

void swPickDepthTestProc(GLContext* context) {
    SwRasterState& r = context->swr;
    if (!(r.rasterFlags[0] & kSwRfDepth)) {
        // Only the index is reset; depthCompare keeps its last proc. GL_NEVER with writes on a
        // 16-bit buffer also gives index 0, so that value alone does not say the test is off.
        r.depthIndex = 0;
        return;
    }
    // The index is built from the record's function, not from the GL state, so the record is
    // synced first.
    swSyncDepthFunc(&r.depth);
    uint32_t index = (r.depth.function - GL_NEVER) & 7;
    if (!context->gl.depthMask) index += 8;
    if (r.depth.bits > 16) index += 16;
    // The record's own hook is told only when there is a depth buffer, while the span compare proc
    // below is chosen either way.
    if (swHasDepthBuffer(context)) r.depth.functionChanged(&r.depth, index);
    r.depthCompare = swDepthCompareProc(index, r.depth.bits);
    r.depthIndex = index;
}

namespace {
// The tables are the record's own: they go with the context.
void FreeStencilRecord(SwBuffer* head, GLContext*) { swFreeStencilTables(reinterpret_cast<SwStencilBuffer*>(head)); }
// Letting go of the drawable drops the buffer only: the tables stay the
// context's, and their freeing (at destruction or at a rebuild) needs it.
void DetachStencilRecord(SwBuffer* head) { head->surface = nullptr; }
}  // namespace

// A non-null head.context marks a record that was built before. A new record has to arrive with it
// null, or its unset table pointers would be freed.
void swInitStencilBuffer(SwStencilBuffer* record, GLContext* context) {
    // Built again for a new format: the tables of the last build go first.
    if (record->head.context) swFreeStencilTables(record);
    swInitBufferRecord(&record->head);
    record->head.context = context;
    for (uint8_t*& t : record->tables) t = nullptr;
    // At most 8 bits keeps each value in a byte and each table at 256 entries or fewer; at least 1
    // gives two-entry tables even for a format without stencil.
    record->bits = static_cast<uint32_t>(std::clamp(context->formatRecord.stencilBits, 1, 8));
    record->byteOffset = 0;
    record->fetch = &StencilFetch;
    record->store = &StencilStore;
    record->test = &StencilTest;
    record->failOp = &StencilApply<kSwStencilFail>;
    record->depthFailOp = &StencilApply<kSwStencilDepthFail>;
    record->depthPassOp = &StencilApply<kSwStencilDepthPass>;
    record->freeTables = &swFreeStencilTables;
    // FreeStencilRecord casts the head back to the whole record, so `head` has to stay the first
    // member of SwStencilBuffer.
    record->head.free = &FreeStencilRecord;
    record->head.detach = &DetachStencilRecord;
    record->pick = &PickStencil;
    record->clear = &ClearStencil;
}

void swFreeStencilTables(SwStencilBuffer* record) {
    GLContext* c = record->head.context;
    // Each pointer is cleared whether or not it was freed, so a second call finds nothing to do.
    for (uint8_t*& t : record->tables) {
        if (t && c && c->ws.free) c->ws.free(t);
        t = nullptr;
    }
}

void swBuildStencilTables(GLContext* context, SwStencilBuffer* record) {
    SwRasterState& r = context->swr;
    const uint32_t size = 1u << record->bits;
    bool missing = false;
    for (uint8_t*& t : record->tables) {
        // Tables that exist are refilled in place. That holds because `bits` changes only in
        // swInitStencilBuffer, which drops the old tables first.
        if (!t && context->ws.alloc) t = static_cast<uint8_t*>(context->ws.alloc(size, 1));
        missing = missing || !t;
    }
    if (missing) {
        // One error per failure run; the next validation tries again and
        // until then spans that need the stencil test are dropped.
        swFreeStencilTables(record);
        if (!r.stencilTablesMissing) gcSetError(GL_OUT_OF_MEMORY);
        r.stencilTablesMissing = 1;
        return;
    }
    // Clearing the flag on success lets a later failure raise its own error.
    r.stencilTablesMissing = 0;
    const GcStencilFace& f = context->gl.stencil[0];
    const uint32_t top = size - 1;
    // The clamp is done while the value is signed: with 8 bits, -5 becomes 0 and 300 becomes 255,
    // where a cast first would turn -5 into a huge number.
    const uint32_t ref = static_cast<uint32_t>(std::clamp<int32_t>(f.reference, 0, static_cast<int32_t>(top)));
    const uint32_t function = (f.function - GL_NEVER) & 7;
    // The reference is the left operand and both sides are masked. GL_LESS with reference 0x12,
    // valueMask 0x0F and a stored 0x25 compares 2 < 5 and passes.
    for (uint32_t v = 0; v < size; ++v)
        record->tables[kSwStencilTest][v] = gcCompareHolds(function, ref & f.valueMask, v & f.valueMask) ? 1 : 0;
    // Cutting the mask to the stencil's bits keeps each table result below `size`, so a written
    // value is a valid index for the next lookup.
    const uint32_t writeMask = f.writeMask & top;
    BuildOpTable(record->tables[kSwStencilFail], size, f.fail, ref, writeMask);
    BuildOpTable(record->tables[kSwStencilDepthFail], size, f.depthFail, ref, writeMask);
    BuildOpTable(record->tables[kSwStencilDepthPass], size, f.depthPass, ref, writeMask);
}

// In each pair the plain form rewrites the mask from scratch, so it suits only a span with no
// pixels killed yet; after that the masked form has to be used.
bool swSpanAlphaTest(GLContext* context) { return AlphaStage<false>(context); }
bool swSpanAlphaTestMasked(GLContext* context) { return AlphaStage<true>(context); }
bool swSpanStencilTest(GLContext* context) { return StencilStage<false>(context); }
bool swSpanStencilTestMasked(GLContext* context) { return StencilStage<true>(context); }
bool swSpanStencilDepthPass(GLContext* context) { return StencilDepthPassStage<false>(context); }
bool swSpanStencilDepthPassMasked(GLContext* context) { return StencilDepthPassStage<true>(context); }
bool swSpanDepthTest(GLContext* context) { return DepthStage<false>(context); }
bool swSpanDepthTestMasked(GLContext* context) { return DepthStage<true>(context); }
bool swSpanDepthStencil(GLContext* context) { return DepthStencilStage<false>(context); }
bool swSpanDepthStencilMasked(GLContext* context) { return DepthStencilStage<true>(context); }

void swPickFragmentProcs(GLContext* context) {
    const uint32_t flags = context->swr.rasterFlags[0];
    // The alpha test counts only in RGBA mode. Alpha and depth together give 1 + 4 = 5, hence
    // FragmentProc<5>.
    const uint32_t index = ((flags & kSwRfAlphaTest) && context->formatRecord.rgbaMode ? 1 : 0) +
                           (flags & kSwRfStencil ? 2 : 0) + (flags & kSwRfDepth ? 4 : 0);
    // When the draw buffer is not one the store picker knows, the previous fragment proc and store
    // both stay in place.
    if (swPickFragmentStore(context)) context->swr.fragmentProc = swFragmentProcs[index];
}

bool swPickFragmentStore(GLContext* context) {
    SwRasterState& r = context->swr;
    const GLenum buffer = context->drawBuffer;
    if (buffer == GL_NONE) {
        // An empty store instead of null: colour goes nowhere, but the fragment procs still run
        // their tests and update stencil and depth.
        r.fragmentStore = [](SwColorBuffer*, const SwFragment*) {};
    } else if (buffer == GL_FRONT_AND_BACK && r.bothBuffers) {
        r.fragmentStore = &swStorePixelBothBuffers;
    } else if (buffer == GL_FRONT || buffer == GL_BACK || buffer == GL_FRONT_AND_BACK ||
               (buffer >= GL_AUX0 && buffer <= GL_AUX3)) {
        // Even without a test the fragment passes the clip-box check first:
        // the store itself never looks at the box.
        r.fragmentStore = r.draw ? r.draw->storePixel : nullptr;
    } else {
        return false;
    }
    // True means the draw buffer was recognised, not that there is a store: without a draw record
    // fragmentStore is null, which FragmentProc checks before calling it.
    return true;
}
