/*
 * Takes an array or element draw from its API entry to the command stream. Each draw goes through
 * CommonEntry, which raises errors, validates pending state and trims the count, and then
 * StreamPathTakes chooses between the array emitter and the immediate entries. A draw that needs
 * too much room goes to SplitArrays or SplitElements, which call the draw function again on
 * shorter pieces. The draw range travels in lockFirst and lockCount even when the arrays are not
 * locked, so those fields must be set before the sources are set up or the ring is prepared.
 * Register changes of the special forms are undone on success and failure alike.
 */
#include "opengl/gen1/array_draw.h"

#include <GL/gl.h>

#include <cstring>

#include "opengl/core/draw_arrays.h"
#include "opengl/core/enables.h"
#include "opengl/core/errors.h"
#include "opengl/core/object_buffer.h"
#include "opengl/core/vertex_arrays.h"
#include "opengl/dispatch/cell.h"
#include "opengl/gen1/array_sources.h"
#include "opengl/gen1/draw_batch.h"
#include "opengl/gen1/gen1_state.h"
#include "opengl/gen1/patch_list.h"
#include "opengl/gen2/array_draws.h"
#include "opengl/hw/line_stipple.h"
#include "opengl/hw/vertex_buffer.h"
#include "opengl/shell/command_buffer.h"
#include "opengl/shell/glcontext.h"

namespace {

constexpr uint32_t kFlatPolygonBits = 0xC0;   // setupControl: cleared, a flat polygon takes its last vertex's colour
constexpr uint32_t kPolygonStippleBit = 0x1;  // enableControl: the chip would stipple lines too
// Element ids below this have their enable bit at 1 << id.
constexpr uint32_t kArraysWithEnableBits = 21;
// glDrawElements leaves for the immediate path an index list that spans
// more than this many vertices per index, or a locked range this much larger.
constexpr uint32_t kSpanPerIndex = 4;
// With 300 indices, an unlocked range may span 1200 vertices and a locked one 120000 before the
// draw leaves the fast path.
constexpr uint32_t kLockedSpanPerIndex = 400;
constexpr uint32_t kChunkStep = 12;  // divisible by 2, 3 and 4: chunks end on primitive boundaries

bool Locked(const GLContext* c) { return (c->arrays.arrayFlags & ARRAY_FLAG_LOCKED) != 0; }

// An enabled array read from a mapped object buffer.
bool ReadsMappedBuffer(const GLContext* c) {
    // Walks the enable bits and looks at the descriptors of enabled arrays only, so a mapped
    // buffer left bound to a disabled array does not block the draw. CommonEntry turns a true
    // result into GL_INVALID_OPERATION.
    const ClientArrayState& a = c->arrays;
    for (uint32_t id = 0; id < kArraysWithEnableBits; ++id) {
        if (!(a.enabledArrays & (1u << id))) continue;
        const auto* buffer = static_cast<const ObjectBuffer*>(a.arrayDescs[id].buffer);
        if (buffer && buffer->mapped) return true;
    }
    return false;
}

// Vertices a split chunk shares with the next, by mode; -1: the mode is
// not split (fans and polygons keep their first vertex).
constexpr int32_t kOverlap[kHwPrimitiveModes] = {0, 0, -1, 1, 0, 2, -1, 0, 2, -1};

// The per-primitive register changes of the special forms, and their undoing.
void SpecialChanges(GLContext* c, GLenum mode) {
    // The immediate words are the software copy of the two registers, so each change goes to the
    // copy first and is then written out from it. Both changes take effect for the following draw
    // packet and must be undone before any other draw.
    HwImmediateWords& w = c->immediate;
    if (mode == GL_POLYGON && c->gl.shadeModel == GL_FLAT) {
        w.setupControl &= ~kFlatPolygonBits;
        gen1WriteRegister(c, gen1reg::kSetupControl, w.setupControl);
    }
    if (mode >= GL_LINES && mode <= GL_LINE_STRIP && (c->gl.enables & kEnablePolygonStipple)) {
        w.enableControl &= ~kPolygonStippleBit;
        gen1WriteRegister(c, gen1reg::kEnableControl, w.enableControl);
        // Remembers that the stipple bit was set before the draw. Without this mark the undo could
        // not tell a suspended stipple from one that was off all along.
        w.stippleSuspended = 1;
    }
}

// Counterpart of SpecialChanges, harmless when nothing was changed. The flat-polygon bits need no
// mark of their own: both set is taken as their normal state, so finding either one clear is
// enough to set both again. Stipple depends on stippleSuspended instead.
void UndoSpecialChanges(GLContext* c) {
    HwImmediateWords& w = c->immediate;
    if ((w.setupControl & kFlatPolygonBits) != kFlatPolygonBits) {
        w.setupControl |= kFlatPolygonBits;
        gen1WriteRegister(c, gen1reg::kSetupControl, w.setupControl);
    }
    if (w.stippleSuspended) {
        w.enableControl |= kPolygonStippleBit;
        gen1WriteRegister(c, gen1reg::kEnableControl, w.enableControl);
        w.stippleSuspended = 0;
    }
}

// Goes through the context's own table rather than to a fixed function, so the glBegin installed
// for the current state runs. DrawRangeImmediate and DrawIndexedImmediate must pair each OwnBegin
// with an OwnEnd.
void OwnBegin(GLContext* c, GLenum mode) {
    reinterpret_cast<Gl11Proc_Begin>(c->immediateTable.cells[kSlot_Begin])(mode);
}
void OwnEnd(GLContext* c) { reinterpret_cast<Gl11Proc_End>(c->immediateTable.cells[kSlot_End])(); }

// glBegin, the elements first .. first + count - 1, glEnd.
void DrawRangeImmediate(GLContext* c, GLenum mode, GLint first, GLsizei count) {
    // The end of the element range is exclusive: first 10 and count 3 pass 10 and 13, which covers
    // vertices 10, 11 and 12.
    OwnBegin(c, mode);
    gcArrayElementRange(&c->arrays, first, first + count);
    OwnEnd(c);
}

// Whether the fast path may take the mode: the array emitter can read the
// arrays, the render row draws the mode as built, and no host flag or
// unfilled smooth polygon needs the vertices one by one.
bool StreamPathTakes(GLContext* c, GLenum mode) {
    const HwVertexBuffer& b = c->vertexBuffer;
    const GcState& gl = c->gl;
    // Culling lifts this restriction: with GL_CULL_FACE enabled an unfilled smooth polygon may
    // still take the fast path. So may one whose front and back modes differ, as far as this test
    // goes.
    const bool unfilledSmooth = gl.polygon.frontMode == gl.polygon.backMode && gl.polygon.frontMode != GL_FILL &&
                                gl.shadeModel == GL_SMOOTH && !(gl.enables & kEnableCullFace);
    // Compares the render row's entry by address, so a mode whose row holds another draw function
    // is refused here and goes to the immediate path. A null row is refused before it is indexed.
    return gen1Backend(c)->arrays.fastPath && b.renderRow && b.renderRow[mode] == &gen1DrawBatch &&
           !c->immediate.edgesToHost && !unfilledSmooth;
}

// Clears the batch words a draw packet replaces and points the ring at the
// context's own buffer; a locked draw uploads only when its range changed.
void PrepareRing(GLContext* c, uint32_t neededWords) {
    HwVertexBuffer& b = c->vertexBuffer;
    AttribArrayRecord* batch = b.records[kHwSetBatch];
    for (uint32_t slot : {kHwSlotPosition, kHwSlotWeights, kHwSlotColor}) batch[slot].componentCode = 0;
    b.count = 0;
    Gen1ArrayWords& a = gen1Backend(c)->arrays;
    a.ringWordsNeeded = neededWords;
    c->dma.ring = &c->dma;
    if (Locked(c)) {
        // The flag is consumed here, so a second locked draw over the same range leaves
        // ringRestart at 0. Code that changes the locked range has to set rangeChanged again
        // before it gets here.
        c->immediate.ringRestart = a.rangeChanged;
        a.rangeChanged = 0;
    } else {
        c->immediate.ringRestart = 1;
    }
}

enum class Entry { Stop, Go };

// The steps every form takes first: the argument errors, the mapped
// buffer, the Begin state (validating and re-entering when asked), the
// trim, and for the special forms the host hand-over. `count` comes back
// trimmed.
template <bool Special, bool Elements>
Entry CommonEntry(GLContext* c, GLenum mode, GLint first, GLsizei* count, GLenum type, const GLvoid* indices);

template <bool Special>
void DrawArrays(GLenum mode, GLint first, GLsizei count);
template <bool Special>
void DrawElements(GLenum mode, GLsizei count, GLenum type, const GLvoid* indices);

template <bool Special, bool Elements>
Entry CommonEntry(GLContext* c, GLenum mode, GLint first, GLsizei* count, GLenum type, const GLvoid* indices) {
    // Runs before anything indexes a table by mode: the trim table and kOverlap are both read with
    // the mode as it came from the application.
    if (const GLenum error = Elements ? gcDrawElementsError(mode, *count, type) : gcDrawArraysError(mode, first, *count)) {
        gcSetError(error);
        return Entry::Stop;
    }
    if (ReadsMappedBuffer(c) || c->beginState == kBeginInside) {
        gcSetError(GL_INVALID_OPERATION);
        return Entry::Stop;
    }
    // beginState is set to valid before the call is sent on, so the second pass skips this block
    // and cannot loop. The argument checks run again on that pass.
    if (c->beginState == kBeginNeedsValidation) {
        if (c->backend.validateState) c->backend.validateState(c);
        c->beginState = kBeginOutsideValid;
        // Validation may have just decided that the host has to rasterize, so this is tested after
        // validateState and not before.
        if (c->hwValidation.useHostRaster) {
            if constexpr (Elements) gcDrawElements(mode, *count, type, indices);
            else gcDrawArrays(mode, first, *count);
            return Entry::Stop;
        }
        // Read after validation, since validation may have put a different entry into the table.
        // Calling through the cell lets the newly chosen form handle the draw, with the count
        // still untrimmed.
        const DispatchProc own = c->immediateTable.cells[Elements ? kSlot_DrawElements : kSlot_DrawArrays];
        // When the back end's table already names hwDrawElements and this is the plain element
        // form, the call is not sent round again but simply continues below.
        const bool plainElementsKept = Elements && !Special && c->backendDispatch &&
                                       c->backendDispatch->cells[kSlot_DrawElements] == dispCell(&hwDrawElements);
        if (!plainElementsKept) {
            if constexpr (Elements) reinterpret_cast<Gl11Proc_DrawElements>(own)(mode, *count, type, indices);
            else reinterpret_cast<Gl11Proc_DrawArrays>(own)(mode, first, *count);
            return Entry::Stop;
        }
    }
    // The trims of the table, never the vertex buffer's own: a line loop
    // here is closed by the immediate path, not by copying vertices.
    HwVertexBuffer& b = c->vertexBuffer;
    // The trim procedures work on the vertex buffer's count, so the draw's count is lent to it. On
    // refusal the field goes back to 0, so that no stale count is left for the next batch; on the
    // fast path PrepareRing clears it.
    b.count = static_cast<uint32_t>(*count);
    if (!hwTrimTable[mode](&b)) {
        b.count = 0;
        return Entry::Stop;
    }
    *count = static_cast<GLsizei>(b.count);
    if constexpr (Special) {
        const HwImmediateWords& w = c->immediate;
        // Modes from GL_TRIANGLES upward cover strips, fans, quads and polygons too. Lines are
        // never handed over here. The emulate flag is set before the core function is called, and
        // the count passed on is already trimmed.
        if ((mode == GL_POINTS && w.pointsToHost) || (mode >= GL_TRIANGLES && w.trianglesToHost)) {
            c->arrays.arrayFlags |= ARRAY_FLAG_EMULATE;
            if constexpr (Elements) gcDrawElements(mode, *count, type, indices);
            else gcDrawArrays(mode, first, *count);
            return Entry::Stop;
        }
        hwSetLineStippleMode(c, mode);
    }
    return Entry::Go;
}

// Cuts a range into pieces that each fit the ring and a single packet, and draws every piece
// through DrawArrays. A piece passes the size test there, so it does not come back here.
template <bool Special>
void SplitArrays(GLContext* c, GLenum mode, GLint first, GLsizei count) {
    const int32_t overlap = kOverlap[mode];
    const uint32_t vertexSize = gen1Backend(c)->arrays.vertexSize;
    const uint64_t ringLimit = c->dma.sizeLimit;
    uint64_t n = static_cast<uint32_t>(count);
    bool halved = false;
    // Halves the count until the vertices in bytes plus 200, which is the 50 slack words, fit the
    // ring. With 8 words a vertex and a 64 KB limit, 4000 vertices need 128200 bytes and 2000 need
    // 64200, so one halving is enough.
    while (n > 0 && uint64_t{vertexSize} * n * 4 + 200 >= ringLimit) {
        n /= 2;
        halved = true;
    }
    if (n > kGen1ArrayDrawMax) n = kGen1ArrayDrawMax;
    // Rounds down to a multiple of 12 and gives up one more step. 64512 vertices give chunks of
    // 64500, while 23 give 0, which sends the whole draw to the immediate path because a chunk
    // must be longer than the overlap to advance.
    const int64_t step = int64_t{kChunkStep} * static_cast<int64_t>(n / kChunkStep) - kChunkStep;
    if (overlap < 0 || step <= overlap) return DrawRangeImmediate(c, mode, first, count);
    ClientArrayState& a = c->arrays;
    const int32_t savedFirst = a.lockFirst, savedCount = a.lockCount;
    GLsizei chunk = static_cast<GLsizei>(step);
    // The last overlap vertices were already drawn, so the loop ends when nothing else remains. A
    // line strip of 130000 in chunks of 64500 starts at 0, 64499 and 128998, the last piece having
    // 1002 vertices. Triangle strips advance by a multiple of 12 less 2, which is even and so
    // keeps their winding.
    while (count > overlap) {
        // Each chunk is made the locked range beforehand, so that under a lock DrawArrays finds
        // its range matching and does not take its range-swapping branch. The application's range
        // is put back after the loop.
        a.lockFirst = first;
        a.lockCount = chunk;
        if (halved) gen1Backend(c)->arrays.rangeChanged = 1;
        DrawArrays<Special>(mode, first, chunk);
        first += chunk - overlap;
        count -= chunk - overlap;
        if (count < chunk) chunk = count;
    }
    a.lockFirst = savedFirst;
    a.lockCount = savedCount;
}

template <bool Special>
void DrawArrays(GLenum mode, GLint first, GLsizei count) {
    GLContext* c = gcCurrentContext();
    if (CommonEntry<Special, false>(c, mode, first, &count, 0, nullptr) == Entry::Stop) return;
    if (mode == GL_LINE_LOOP || !StreamPathTakes(c, mode)) return DrawRangeImmediate(c, mode, first, count);
    ClientArrayState& a = c->arrays;
    Gen1ArrayWords& words = gen1Backend(c)->arrays;
    // Without a lock the draw's own range is stored in the lock fields, since the sources are set
    // up for that range. The locked flag stays clear, so the next unlocked draw simply overwrites
    // them.
    if (!Locked(c)) {
        a.lockFirst = first;
        a.lockCount = count;
        gen1SetupArraySources(c);
    } else if (a.lockFirst != first || a.lockCount != count) {
        // A locked draw over another range borrows the lock fields, marks the range as changed and
        // enters again. The inner call finds the fields equal to its arguments and goes on, and
        // afterwards the application's range is restored.
        const int32_t savedFirst = a.lockFirst, savedCount = a.lockCount;
        a.lockFirst = first;
        a.lockCount = count;
        words.rangeChanged = 1;
        DrawArrays<Special>(mode, first, count);
        a.lockFirst = savedFirst;
        a.lockCount = savedCount;
        return;
    }
    // Computed in 64 bits because vertex size times count can exceed 32 bits. With 8 words a
    // vertex, 1000 vertices need 8050 ring words, compared below as 32200 bytes.
    const uint64_t needed = uint64_t{words.vertexSize} * static_cast<uint32_t>(count) + kGen1ArrayRingSlack;
    if (needed * 4 > c->dma.sizeLimit || static_cast<uint32_t>(count) > kGen1ArrayDrawMax)
        return SplitArrays<Special>(c, mode, first, count);
    PrepareRing(c, static_cast<uint32_t>(needed));
    if constexpr (Special) SpecialChanges(c, mode);
    const bool drawn = gen1EmitArrayDraw(c, mode, static_cast<uint32_t>(count), false);
    // Undone whether or not the draw was emitted, so that the immediate path starts from the
    // normal register values.
    if constexpr (Special) UndoSpecialChanges(c);
    // No ring or command space: the vertices go one by one instead.
    if (!drawn) DrawRangeImmediate(c, mode, first, count);
}

// ---- glDrawElements ---------------------------------------------------------

uint32_t IndexBytes(GLenum type) { return type == GL_UNSIGNED_BYTE ? 1 : type == GL_UNSIGNED_SHORT ? 2 : 4; }

// Copies the wider indices out with memcpy because an application's list need not be aligned to
// the index size.
uint32_t IndexAt(const void* indices, uint32_t k, GLenum type) {
    const auto* p = static_cast<const uint8_t*>(indices) + size_t{k} * IndexBytes(type);
    switch (type) {
    case GL_UNSIGNED_BYTE: return *p;
    case GL_UNSIGNED_SHORT: {
        uint16_t v;
        std::memcpy(&v, p, sizeof v);
        return v;
    }
    default: {
        uint32_t v;
        std::memcpy(&v, p, sizeof v);
        return v;
    }
    }
}

// Looks up each index and sends that one vertex through the element procedures. The context is
// fetched here because the exported forms have the signature of the type table and receive none.
template <typename Index>
void DrawIndexedImmediate(GLenum mode, GLsizei count, const GLvoid* indices) {
    GLContext* c = gcCurrentContext();
    const auto* list = static_cast<const uint8_t*>(indices);
    auto element = [&](GLsizei k) {
        Index index;
        std::memcpy(&index, list + size_t(k) * sizeof(Index), sizeof index);
        const GLint i = static_cast<GLint>(index);
        gcArrayElementRange(&c->arrays, i, i + 1);
    };
    OwnBegin(c, mode == GL_LINE_LOOP ? GL_LINE_STRIP : mode);
    for (GLsizei k = 0; k < count; ++k) element(k);
    // Closes the loop by sending the first element again: indices 4, 5, 6 are drawn as the strip
    // 4, 5, 6, 4.
    if (mode == GL_LINE_LOOP && count > 0) element(0);
    OwnEnd(c);
}

struct ImmediateByType {
    GLenum type;
    void (*draw)(GLenum mode, GLsizei count, const GLvoid* indices);
};
constexpr ImmediateByType kImmediateByType[] = {
    {GL_UNSIGNED_BYTE, &hwDrawIndexedImmediateUbyte},
    {GL_UNSIGNED_SHORT, &hwDrawIndexedImmediateUshort},
    {GL_UNSIGNED_INT, &hwDrawIndexedImmediateUint},
};

// Picks the immediate form by index type. A type outside the table draws nothing, which relies on
// CommonEntry having refused bad types first.
void DrawElementsImmediate(GLenum mode, GLsizei count, GLenum type, const GLvoid* indices) {
    for (const ImmediateByType& row : kImmediateByType)
        if (row.type == type) return row.draw(mode, count, indices);
}

using RebaseProc = void (*)(void* destination, const void* source, uint32_t count, uint32_t base);
// May return null when the back end has no procedure for the type, so the caller has to test the
// result before calling it.
RebaseProc RebaseFor(const GLContext* c, GLenum type) {
    switch (type) {
    case GL_UNSIGNED_BYTE: return c->backend.rebaseIndicesUbyte;
    case GL_UNSIGNED_SHORT: return c->backend.rebaseIndicesUshort;
    default: return c->backend.rebaseIndicesUint;
    }
}

// Chunks sized by the free command space. Too little room for a chunk
// that makes progress is flushed first; the draw that then fits whole is
// drawn whole. After a failed emit, a draw no chunk can shorten goes the
// immediate way, so a refusing ring never recurses without end.
template <bool Special>
void SplitElements(GLContext* c, GLenum mode, GLsizei count, GLenum type, const GLvoid* indices,
                   bool afterFailure) {
    const int32_t overlap = kOverlap[mode];
    if (overlap < 0) return DrawElementsImmediate(mode, count, type, indices);
    // Reads the free space afresh at each call, which is why it can be used again after the flush.
    // 1000 free gives 83 steps less one, a chunk of 984; 15 free gives 0.
    auto chunkFor = [&]() -> int64_t {
        return int64_t{kChunkStep} * (c->freeSpace / kChunkStep) - kChunkStep;
    };
    int64_t step = chunkFor();
    if (step <= overlap) {
        icdFlushCommandBuffer(c);
        step = chunkFor();
    }
    if (step >= count) {
        if (afterFailure) return DrawElementsImmediate(mode, count, type, indices);
        return DrawElements<Special>(mode, count, type, indices);
    }
    if (step <= overlap) return DrawElementsImmediate(mode, count, type, indices);
    const auto* at = static_cast<const uint8_t*>(indices);
    GLsizei chunk = static_cast<GLsizei>(step);
    // Unlike SplitArrays this needs no lock range, because DrawElements scans each chunk's indices
    // itself. A triangle strip of 16-bit indices in chunks of 984 moves on by 982 indices, or 1964
    // bytes. A chunk that no longer fits the remaining command space is split again by the inner
    // call.
    while (count > overlap) {
        if (chunk > count) chunk = count;
        DrawElements<Special>(mode, chunk, type, at);
        at += size_t(chunk - overlap) * IndexBytes(type);
        count -= chunk - overlap;
    }
}

template <bool Special>
void DrawElements(GLenum mode, GLsizei count, GLenum type, const GLvoid* indices) {
    GLContext* c = gcCurrentContext();
    if (CommonEntry<Special, true>(c, mode, 0, &count, type, indices) == Entry::Stop) return;
    if (mode == GL_LINE_LOOP || !StreamPathTakes(c, mode)) return DrawElementsImmediate(mode, count, type, indices);
    ClientArrayState& a = c->arrays;
    Gen1ArrayWords& words = gen1Backend(c)->arrays;
    const uint32_t n = static_cast<uint32_t>(count);
    bool sparse = false;
    GLuint minimum = 0, span = 0;
    // Under a lock the index list is not scanned: the whole locked range goes to the ring, so its
    // size alone decides whether the draw is worth streaming.
    if (Locked(c)) {
        minimum = static_cast<GLuint>(a.lockFirst);
        span = static_cast<GLuint>(a.lockCount);
        sparse = uint64_t{span} > uint64_t{n} * kLockedSpanPerIndex;
    } else {
        if (words.vertexSize != 0) gen2ScanIndexRange(indices, count, type, &minimum, &span);
        if (uint64_t{span} > uint64_t{n} * kSpanPerIndex) return DrawElementsImmediate(mode, count, type, indices);
    }
    // Counts vertices of the range, not indices, since each vertex is uploaded once however often
    // it is referenced.
    const uint64_t needed = uint64_t{words.vertexSize} * span + kGen1ArrayRingSlack;
    if (needed * 4 > c->dma.sizeLimit || sparse) return DrawElementsImmediate(mode, count, type, indices);
    if (n > c->freeSpace) return SplitElements<Special>(c, mode, count, type, indices, false);

    if (!Locked(c)) {
        a.lockFirst = static_cast<int32_t>(minimum);
        a.lockCount = static_cast<int32_t>(span);
        gen1SetupArraySources(c);
        gen1EmitArraySourceFlags(c);
    } else if (a.vertexFormatDirty || a.arrayLayoutDirty) {
        // A format change is carried over two draws. With vertexFormatDirty 1 and arrayLayoutDirty
        // 0, this draw emits the word and leaves 0 and 1, the next emits it again and leaves 0 and
        // 0, and the third emits nothing.
        gen1EmitArraySourceFlags(c);
        a.arrayLayoutDirty = a.vertexFormatDirty;
        a.vertexFormatDirty = 0;
    }
    PrepareRing(c, static_cast<uint32_t>(needed));
    words.ringUsed = 1;
    if constexpr (Special) SpecialChanges(c, mode);
    // The emitter leaves nothing behind on failure, so the registers can be restored and the draw
    // tried again in pieces. Passing true stops SplitElements from retrying the same whole draw.
    if (!gen1EmitArrayDraw(c, mode, n, true)) {
        if constexpr (Special) UndoSpecialChanges(c);
        return SplitElements<Special>(c, mode, count, type, indices, true);
    }
    const bool repeats = hwLastIndexRepeats(indices, n, type);
    // The ring holds the vertices from minimum onward, so the indices are made relative to it:
    // 100, 101, 102 with minimum 100 become 0, 1, 2. The packet head already counts these words,
    // so they are filled even when there is no rebase procedure.
    if (const RebaseProc rebase = RebaseFor(c, type)) rebase(c->cb.cursor, indices, n, minimum);
    else std::memset(c->cb.cursor, 0, (n + 1) / 2 * sizeof(uint32_t));
    // Two indices share a command word and an odd count is rounded up, so 5 indices take 3 words.
    c->cb.cursor += (n + 1) / 2;
    if (repeats) {
        c->cb.cursor[0] = gen1Header(gen1reg::kWaitControl, 1);
        c->cb.cursor[1] = kGen1RepeatedIndexWait;
        c->cb.cursor += 2;
    }
    // Must come after the index words. Register writes placed between the packet's head and its
    // indices would be taken as part of the packet.
    if constexpr (Special) UndoSpecialChanges(c);
}

}  // namespace

void hwDrawArrays(GLenum mode, GLint first, GLsizei count) { DrawArrays<false>(mode, first, count); }
void hwDrawArraysSpecial(GLenum mode, GLint first, GLsizei count) { DrawArrays<true>(mode, first, count); }
void hwDrawElements(GLenum mode, GLsizei count, GLenum type, const GLvoid* indices) {
    DrawElements<false>(mode, count, type, indices);
}
void hwDrawElementsSpecial(GLenum mode, GLsizei count, GLenum type, const GLvoid* indices) {
    DrawElements<true>(mode, count, type, indices);
}

void hwDrawIndexedImmediateUbyte(GLenum mode, GLsizei count, const GLvoid* indices) {
    DrawIndexedImmediate<uint8_t>(mode, count, indices);
}
void hwDrawIndexedImmediateUshort(GLenum mode, GLsizei count, const GLvoid* indices) {
    DrawIndexedImmediate<uint16_t>(mode, count, indices);
}
void hwDrawIndexedImmediateUint(GLenum mode, GLsizei count, const GLvoid* indices) {
    DrawIndexedImmediate<uint32_t>(mode, count, indices);
}

// Scans the list from the front and stops at the first match, so a list whose last index is unique
// costs a full pass. For 3, 7, 9, 7 it stops at the second entry.
bool hwLastIndexRepeats(const void* indices, uint32_t count, GLenum type) {
    if (count < 2) return false;
    const uint32_t last = IndexAt(indices, count - 1, type);
    for (uint32_t k = 0; k + 1 < count; ++k)
        if (IndexAt(indices, k, type) == last) return true;
    return false;
}

// Only the way the emitter walks the vertices depends on indexed; the caller still has to append
// the index words itself.
bool gen1EmitArrayDraw(GLContext* context, uint32_t mode, uint32_t count, bool indexed) {
    return gen1EmitArrayStreams(context, mode, count, indexed ? kGen1WalkIndexed : kGen1WalkInOrder);
}

void gen1EmitArraySourceFlags(GLContext* context) {
    gen1WriteRegister(context, gen1reg::kTclOutput, gen1Backend(context)->shadow.tclOutput[0]);
}
