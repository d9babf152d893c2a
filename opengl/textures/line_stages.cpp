// Line-chain stages of the pixel paths. Depth and stencil elements are
// found under each live pixel through the back end's screen address;
// coverage lives in 32-pixel mask words, so the stores skip killed pixels
// cheaply and the drivers switch to the masked forms only after a kill.
#include "opengl/textures/line_stages.h"

#include <algorithm>
#include <cstring>

#include "opengl/shell/drawable_buffers.h"
#include "opengl/shell/glcontext.h"
#include "opengl/swpipe/raster.h"
#include "opengl/textures/line_walk.h"
#include "opengl/textures/sw_buffers.h"

namespace {

void NoAdvance(bool) {}

bool InBox(const int32_t* box, int32_t x, int32_t y) { return x >= box[0] && x < box[2] && y >= box[1] && y < box[3]; }

// The last pixel from the count of carries over the line:
// |floor((error + (n - 1) x errorStep) / 2^31)|, whichever way the
// accumulator runs.
void LastPixel(const SwSpan& s, int32_t n, int32_t* x, int32_t* y) {
    const int64_t steps = n - 1;
    const int64_t total = static_cast<int64_t>(s.error) + steps * static_cast<int32_t>(s.errorStep);
    int64_t carries = total >= 0 ? total >> 31 : -((-total + 0x7FFFFFFF) >> 31);
    if (carries < 0) carries = -carries;
    const int64_t plain = steps - carries;
    *x = static_cast<int32_t>(s.x + plain * s.stepX + carries * s.carryX);
    *y = static_cast<int32_t>(s.y + plain * s.stepY + carries * s.carryY);
}

template <bool Masked>
bool ClipStage(GLContext* c) {
    const SwSpan& s = c->swr.span;
    const int32_t* box = c->view.scissorRect;
    if (!Masked) {
        const int32_t n = swLinePixelCount(s);
        if (n <= 0) return false;
        int32_t lastX, lastY;
        LastPixel(s, n, &lastX, &lastY);
        if (InBox(box, s.x, s.y) && InBox(box, lastX, lastY)) return false;
        swRunLineTest<false>(c, [&](int32_t, int32_t, const SwLineWalk& p) { return InBox(box, p.x, p.y); }, &NoAdvance);
        return true;
    }
    return swRunLineTest<true>(c, [&](int32_t, int32_t, const SwLineWalk& p) { return InBox(box, p.x, p.y); }, &NoAdvance);
}

// The pattern bit of every pixel, live or not, counts towards the repeat.
template <bool Masked>
bool StippleStage(GLContext* c) {
    SwSpan& s = c->swr.span;
    const uint32_t pattern = c->gl.line.stipplePattern;
    const int32_t repeat = std::max(c->gl.line.stippleRepeat, 1);
    int32_t bit = s.stippleBit & 15, counter = s.stippleCount;
    const bool result = swRunLineTest<Masked>(
        c, [&](int32_t, int32_t, const SwLineWalk&) { return ((pattern >> bit) & 1) != 0; },
        [&](bool) {
            if (++counter >= repeat) {
                counter = 0;
                bit = (bit + 1) & 15;
            }
        });
    s.stippleBit = bit;
    s.stippleCount = counter;
    return result;
}

// Without its tables the stencil test cannot run: the line is dropped.
bool StencilTablesReady(GLContext* c) {
    const SwStencilBuffer& r = c->swr.stencil;
    if (!c->swr.stencilTablesMissing && r.tables[kSwStencilTest] && r.tables[kSwStencilFail] && r.head.surface)
        return true;
    c->swr.span.dead = 1;
    return false;
}

template <bool Masked>
bool StencilStage(GLContext* c) {
    if (!StencilTablesReady(c)) return true;
    SwStencilBuffer& r = c->swr.stencil;
    const SwLineElement e{c, r.head.surface, r.byteOffset};
    const uint8_t* test = r.tables[kSwStencilTest];
    const uint8_t* fail = r.tables[kSwStencilFail];
    // The tables hold 2^bits entries: a byte never cleared may carry
    // higher bits, which must not index past them.
    const uint32_t top = (1u << r.bits) - 1;
    return swRunLineTest<Masked>(
        c,
        [&](int32_t, int32_t, const SwLineWalk& p) {
            uint8_t* element = e.At(p);
            const uint32_t v = *element & top;
            if (test[v]) return true;
            *element = fail[v];
            return false;
        },
        &NoAdvance);
}

// The depth of pixel k of word w as the span stages walk it
// (swSpanDepthAt): restarted at every word from z + w x dz32, stepped by dz
// at the full 32 bits, held to the scale and only then shifted to the
// buffer's precision. A step shifted first rounds a gentle fall to -1 a
// pixel and walks a line near the near plane below 0, to the far plane.
template <bool Masked>
bool DepthStage(GLContext* c) {
    SwRasterState& r = c->swr;
    const SwSpan& s = r.span;
    const DrawableBuffer* surface = r.depth.head.surface;
    const SwDepthCompareProc compare = r.depthCompare;
    if (!surface || !surface->address || !compare) {
        r.span.dead = 1;
        return true;
    }
    const int32_t shift = r.depth.shift;
    const SwLineElement e{c, surface, 0};
    return swRunLineTest<Masked>(
        c,
        [&](int32_t w, int32_t k, const SwLineWalk& p) {
            return compare(swSpanDepthAt(s.z, s.dz, s.dz32, shift, w, k), e.At(p));
        },
        &NoAdvance);
}

// Round to nearest through the single-precision sum with 1.5 x 2^23: the
// integer lands in the low mantissa bits.
int32_t RoundThroughMagic(float value) {
    const float sum = value + 12582912.0f;
    uint32_t bits;
    std::memcpy(&bits, &sum, sizeof bits);
    return static_cast<int32_t>(bits & 0x7FFFFF) - 0x400000;
}

uint32_t PackRgb(const SwColorBuffer* r, const float* color, float offset) {
    uint32_t v = 0;
    for (int k = 0; k < 3; ++k)
        v |= (static_cast<uint32_t>(RoundThroughMagic(color[k] + offset)) << r->shift[k]) & r->componentMask[k];
    return v;
}

uint32_t PixelValue(const SwColorBuffer* r, bool index8, const float* color, float offset) {
    if (index8) return static_cast<uint32_t>(RoundThroughMagic(color[0] + offset)) & 0xFF;
    return PackRgb(r, color, offset);
}

template <bool Index8, bool Smooth, bool Dither, bool Masked>
bool StoreStage(GLContext* c) {
    const SwSpan& s = c->swr.span;
    const SwColorBuffer* r = s.target;
    const DrawableBuffer* surface = r ? r->head.surface : nullptr;
    if (!surface || !surface->address) return false;
    const int32_t n = swLinePixelCount(s);
    const uint32_t flat = Smooth || Dither ? 0 : PixelValue(r, Index8, s.colors[0], 0.0f);
    SwLineWalk walk(s);
    for (int32_t i = 0; i < n; ++i, walk.Step()) {
        if (Masked && !(s.mask[i >> 5] & (0x80000000u >> (i & 31)))) continue;
        uint32_t v = flat;
        if (Smooth || Dither) {
            const float d = Dither ? swLineDither[(walk.y & 3) * 4 + (walk.x & 3)] : 0.0f;
            v = PixelValue(r, Index8, Smooth ? s.colors[i] : s.colors[0], d);
        }
        uint8_t* p = swPixelAddress(c, surface, walk.x, walk.y);
        if constexpr (Index8) {
            *p = static_cast<uint8_t>(v);
        } else {
            const auto h = static_cast<uint16_t>(v);
            std::memcpy(p, &h, sizeof h);
        }
    }
    return false;
}

// Entries [from, to) of the chain, in the masked chain once `masked` is
// set; a plain stage that kills pixels switches to it, a masked stage that
// leaves none ends the run. Answers whether the run ended in the masked chain.
bool RunEntries(GLContext* c, const SwLineChain& chain, uint32_t from, uint32_t to, bool masked) {
    SwSpan& s = c->swr.span;
    to = std::min(to, kSwLineChainMax);
    for (uint32_t k = from; k < to && !s.dead; ++k) {
        if (!masked) {
            masked = chain.plain[k](c);
        } else if (chain.masked[k](c)) {
            s.dead = 1;
        }
    }
    return masked;
}

template <bool PreMask>
void ProcessWide(GLContext* c) {
    SwRasterState& r = c->swr;
    SwSpan& s = r.span;
    const SwLineChain& chain = r.lineChain;
    s.target = r.draw;
    const int32_t x0 = s.x, y0 = s.y;
    const uint32_t error0 = s.error;
    uint32_t saved[kSwMaskWords];
    const uint32_t words = static_cast<uint32_t>(swLinePixelCount(s) + 31) / 32;
    bool preMasked = false;
    uint32_t first = 0;
    if (PreMask) {
        // Without entries before the head the caller has set the mask.
        s.dead = 0;
        preMasked = chain.head == 0 || RunEntries(c, chain, 0, chain.head, false);
        if (s.dead) return;
        std::copy_n(s.mask, words, saved);
        first = chain.head;
    }
    const int32_t runs = std::max(s.widthCount, 1);
    for (int32_t w = 0; w < runs; ++w) {
        s.x = x0 + (s.yMajor ? w : 0);
        s.y = y0 + (s.yMajor ? 0 : w);
        s.error = error0;
        s.dead = 0;
        if (PreMask) std::copy_n(saved, words, s.mask);
        RunEntries(c, chain, first, chain.count, preMasked);
    }
    s.x = x0;
    s.y = y0;
    s.error = error0;
}

template <bool SaveMask>
void ProcessBothBuffers(GLContext* c) {
    SwRasterState& r = c->swr;
    SwSpan& s = r.span;
    const SwLineChain& chain = r.lineChain;
    s.target = r.draw;
    s.dead = 0;
    const bool masked = RunEntries(c, chain, 0, chain.tail, false);
    if (s.dead) return;
    const int32_t n = swLinePixelCount(s);
    const uint32_t words = static_cast<uint32_t>(n + 31) / 32;
    // A colour-index line keeps its index in the first float of each entry.
    const int32_t floats = c->formatRecord.rgbaMode ? 4 : 1;
    float(*saved)[4] = static_cast<float(*)[4]>(c->blocks.spanColors[2]);
    if (saved)
        for (int32_t i = 0; i < n; ++i) std::copy_n(s.colors[i], floats, saved[i]);
    uint32_t mask[kSwMaskWords];
    if (SaveMask) std::copy_n(s.mask, words, mask);
    s.target = &r.front;
    RunEntries(c, chain, chain.tail, chain.count, masked);
    if (saved)
        for (int32_t i = 0; i < n; ++i) std::copy_n(saved[i], floats, s.colors[i]);
    if (SaveMask) std::copy_n(mask, words, s.mask);
    s.dead = 0;
    s.target = &r.back;
    RunEntries(c, chain, chain.tail, chain.count, masked);
}

constexpr float Dither(int b) { return (static_cast<float>(b) + 0.5f) / 16.0f - 0.5f; }

}  // namespace

const float swLineDither[16] = {
    Dither(0), Dither(8),  Dither(2),  Dither(10), Dither(12), Dither(4), Dither(14), Dither(6),
    Dither(3), Dither(11), Dither(1),  Dither(9),  Dither(15), Dither(7), Dither(13), Dither(5),
};

void swProcessLineSpan(GLContext* context) {
    SwRasterState& r = context->swr;
    r.span.target = r.draw;
    r.span.dead = 0;
    RunEntries(context, r.lineChain, 0, r.lineChain.count, false);
}

void swProcessLineSpanSimple(GLContext* context) {
    SwRasterState& r = context->swr;
    SwSpan& s = r.span;
    const SwLineChain& chain = r.lineChain;
    s.target = r.draw;
    s.dead = 0;
    bool masked = chain.plain[0](context);
    if (s.dead) return;
    if (!masked) masked = chain.plain[1](context);
    else if (chain.masked[1](context)) return;
    if (s.dead) return;
    if (masked) chain.masked[2](context);
    else chain.plain[2](context);
}

void swProcessLineSpanWide(GLContext* context) { ProcessWide<false>(context); }
void swProcessLineSpanWideMasked(GLContext* context) { ProcessWide<true>(context); }
void swProcessLineSpanBothBuffers(GLContext* context) { ProcessBothBuffers<false>(context); }
void swProcessLineSpanBothBuffersMasked(GLContext* context) { ProcessBothBuffers<true>(context); }

bool swLineSpanClip(GLContext* context) { return ClipStage<false>(context); }
bool swLineSpanClipMasked(GLContext* context) { return ClipStage<true>(context); }
bool swLineSpanStipple(GLContext* context) { return StippleStage<false>(context); }
bool swLineSpanStippleMasked(GLContext* context) { return StippleStage<true>(context); }
bool swLineSpanStencilTest(GLContext* context) { return StencilStage<false>(context); }
bool swLineSpanStencilTestMasked(GLContext* context) { return StencilStage<true>(context); }
bool swLineSpanDepthTest(GLContext* context) { return DepthStage<false>(context); }
bool swLineSpanDepthTestMasked(GLContext* context) { return DepthStage<true>(context); }

bool swLineSpanStoreIndex8Flat(GLContext* c) { return StoreStage<true, false, false, false>(c); }
bool swLineSpanStoreIndex8FlatMasked(GLContext* c) { return StoreStage<true, false, false, true>(c); }
bool swLineSpanStoreIndex8Smooth(GLContext* c) { return StoreStage<true, true, false, false>(c); }
bool swLineSpanStoreIndex8SmoothMasked(GLContext* c) { return StoreStage<true, true, false, true>(c); }
bool swLineSpanStoreIndex8FlatDither(GLContext* c) { return StoreStage<true, false, true, false>(c); }
bool swLineSpanStoreIndex8FlatDitherMasked(GLContext* c) { return StoreStage<true, false, true, true>(c); }
bool swLineSpanStoreIndex8SmoothDither(GLContext* c) { return StoreStage<true, true, true, false>(c); }
bool swLineSpanStoreIndex8SmoothDitherMasked(GLContext* c) { return StoreStage<true, true, true, true>(c); }
bool swLineSpanStoreRgb16Flat(GLContext* c) { return StoreStage<false, false, false, false>(c); }
bool swLineSpanStoreRgb16FlatMasked(GLContext* c) { return StoreStage<false, false, false, true>(c); }
bool swLineSpanStoreRgb16Smooth(GLContext* c) { return StoreStage<false, true, false, false>(c); }
bool swLineSpanStoreRgb16SmoothMasked(GLContext* c) { return StoreStage<false, true, false, true>(c); }
bool swLineSpanStoreRgb16Dither(GLContext* c) { return StoreStage<false, true, true, false>(c); }
bool swLineSpanStoreRgb16DitherMasked(GLContext* c) { return StoreStage<false, true, true, true>(c); }
