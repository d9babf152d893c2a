/*
 * Draws vertex batches and client vertex arrays by copying attribute streams into the DMA ring and
 * writing a stream-pointer packet and a draw packet to the command buffer. The batch draws walk
 * the active list, choose a copy routine for each record by shape and element size, collect the
 * result in a BatchDraw and hand it to EmitBatch, which reserves, copies and writes. The array
 * draw does the same work itself from the client list, since its streams may already lie in chip
 * memory. Both share the Gen1StreamWords of the backend, whose slot addresses and end mark let a
 * later draw reuse an earlier upload. Those words must be set up by gen1InitStreamWords before the
 * first draw. A table built at compile time maps render row and primitive mode to the batch
 * procedure.
 */
#include "opengl/gen1/draw_batch.h"

#include <GL/gl.h>

#include <cstring>

#include "opengl/core/vertex_arrays.h"
#include "opengl/gen1/gen1_state.h"
#include "opengl/gen1/patch_list.h"
#include "opengl/gen1/stream_copy.h"
#include "opengl/hw/dma_buffer.h"
#include "opengl/shell/command_buffer.h"
#include "opengl/shell/glcontext.h"

static_assert(kGen1AttribSlots == kHwAttribSlots);

// Indexed by the GL mode value. GL_QUADS has no entry of its own; the quad draws pass their
// primitive to ShadowControl instead.
const uint32_t gen1PrimTypeTable[kHwPrimitiveModes] = {
    kGen1PrimPoints,    // GL_POINTS
    kGen1PrimLines,     // GL_LINES
    kGen1PrimLineStrip, // GL_LINE_LOOP, closed by its trim
    kGen1PrimLineStrip, // GL_LINE_STRIP
    kGen1PrimTriangles, // GL_TRIANGLES
    kGen1PrimStrip,     // GL_TRIANGLE_STRIP
    kGen1PrimFan,       // GL_TRIANGLE_FAN
    0,                  // GL_QUADS
    kGen1PrimStrip,     // GL_QUAD_STRIP
    kGen1PrimFan,       // GL_POLYGON
};

namespace {

// The header, format and control words that WritePackets puts in front of any indices.
constexpr uint32_t kDrawHeadWords = 3;
// The array emitter's command words beyond the packets and the indices:
// room for the wait packet an indexed draw may add behind its indices.
constexpr uint32_t kArrayCommandSlack = 5;
// Counted in words, so an aligned upload is padded to a multiple of 64 bytes.
constexpr uint32_t kBatchDataAlign = 16;
// Draw control fields the quad, expansion and polygon-mode draws replace.
constexpr uint32_t kControlPrimitiveMask = 0xF;
constexpr uint32_t kControlWalkMask = 0x30;
// The vertex count fills the high 16 bits, so one draw can name at most 65535 vertices.
constexpr uint32_t kControlCountMask = 0xFFFF0000;
// enableControl bits the masked edges run without: polygon stipple (0) and
// line stipple (2).
constexpr uint32_t kMaskedEdgeBits = 0x5;

// Works on word counts: 37 words rounded to 16 give 48, and a `to` of 1 leaves the count as it is.
uint32_t RoundUp(uint32_t words, uint32_t to) { return (words + to - 1) / to * to; }

DmaBufferRecord* Ring(GLContext* c) { return c->dma.ring ? c->dma.ring : &c->dma; }

// The pointer difference is in words and the address in bytes: with the ring at 0x1000 and the
// cursor six words in, the result is 0x1018.
uint32_t RingCursorAddress(const DmaBufferRecord* r) {
    return r->gpuAddress + static_cast<uint32_t>(r->cursor - r->start) * 4;
}

// The GPU address of the ring cursor with room for both, or 0. A ring in
// host memory (the local stand-in block) counts as refused: the chip could
// not fetch from it.
uint32_t Reserve(GLContext* c, uint32_t commandWords, uint32_t ringWords) {
    const RingReserveProc reserve = c->reserveRingSpace ? c->reserveRingSpace : &hwReserveRingSpace;
    const uint32_t at = reserve(c, commandWords, ringWords);
    // Looked up after the reservation, because reserving may flush and renew the ring.
    const DmaBufferRecord* r = Ring(c);
    if (at == 0 || r->gpuAddress == kHwLocalDmaAddress || !r->cursor || !c->cb.cursor) return 0;
    return at;
}

// Whether the addresses of the last upload still name data in the ring.
bool UploadStillHeld(GLContext* c) {
    const Gen1StreamWords& w = gen1Backend(c)->streams;
    const DmaBufferRecord* r = Ring(c);
    // A zero end mark is the state after gen1InitStreamWords, when nothing has been uploaded yet.
    if (!r->cursor || w.ringStreamEnd == 0) return false;
    // The end mark must lie past the ring's start and not beyond its cursor. With the ring at
    // 0x1000 and an end mark of 0x1200, a cursor at 0x1400 passes, while one taken back to 0x1000
    // fails and forces a new upload.
    return w.ringStreamEnd > r->gpuAddress && w.ringStreamEnd <= RingCursorAddress(r);
}

bool IsTextureSlot(uint32_t slot) { return slot >= kHwSlotTexture0 && slot < kHwSlotTexture0 + 8; }

// Size goes in the low byte and stride in the next: three words per element, tightly packed, give
// 0x0303. A single element for all vertices has stride 0, so four words give 0x0004.
uint32_t Descriptor(uint32_t size, uint32_t strideWords) { return (size & 0xFF) | ((strideWords & 0xFF) << 8); }

// Stream s's descriptor and address, in place in the descriptor block.
void SetStream(Gen1StreamWords& w, uint32_t s, uint32_t descriptor, uint32_t address) {
    // Two streams share three words, a joint descriptor word and then their two addresses. Streams
    // 2 and 3 therefore use word 3 for descriptors and words 4 and 5 for addresses.
    uint32_t* pair = w.descriptorBlock + 3 * (s / 2);
    // The even stream overwrites the whole descriptor word and clears its partner's half, so
    // streams must be set in ascending order. With an odd number of streams the last high half
    // stays zero.
    if (s % 2 == 0) pair[0] = descriptor;
    else pair[0] = (pair[0] & 0xFFFF) | (descriptor << 16);
    pair[1 + s % 2] = address;
}

// The stream-pointer packet and the three head words of the draw packet.
uint32_t* WritePackets(uint32_t* out, const Gen1StreamWords& w, uint32_t k, uint32_t indexWords, uint32_t format,
                       uint32_t control) {
    // The count field of both headers is the payload length less one: k and the body make body + 1
    // words here, and format, control and the indices make indexWords + 2 below.
    const uint32_t body = gen1StreamPacketWords(k);
    *out++ = kGen1StreamsHeader | (body << 16);
    *out++ = k;
    std::memcpy(out, w.descriptorBlock, body * sizeof(uint32_t));
    out += body;
    *out++ = kGen1DrawHeader | ((indexWords + 1) << 16);
    *out++ = format;
    *out++ = control;
    // The cursor returned stands just behind the control word, where the index words of an indexed
    // draw belong.
    return out;
}

// One stream of a batch draw: which routine copies it, from where, and
// what it writes.
struct StreamCopy {
    const AttribArrayRecord* record;
    StreamCopyProc copy;
    const uint8_t* source;
    // What a unit is depends on the routine: a vertex, a triangle, or an outlined face.
    uint32_t units;     // the routine's count
    uint32_t elements;  // elements it writes
    uint32_t size;      // words per element
    uint32_t stride;    // the descriptor's stride in words (0: one element for all)
};

struct BatchDraw {
    StreamCopy streams[kGen1MaxStreams];
    uint32_t k = 0;
    uint32_t dataWords = 0;
    uint32_t control = 0;
    // Once cleared it stays cleared, so one unusable stream drops the whole draw and not just that
    // attribute.
    bool valid = true;

    void add(const StreamCopy& s) {
        // A null routine arrives here from a record without a copy table or with an index past its
        // end. Sizes above four words are refused too.
        if (k == kGen1MaxStreams || !s.copy || s.size == 0 || s.size > 4) {
            valid = false;
            return;
        }
        // The order of the calls is the stream numbering in the descriptor block.
        streams[k++] = s;
        dataWords += s.elements * s.size;
    }
};

const StreamCopyProc* Entries(const AttribArrayRecord* r) {
    const auto* table = static_cast<const StreamCopyTable*>(r->copyTable);
    return table ? table->entries : nullptr;
}

// The index is a copy family's base plus the element size, so a family holds its routines by size.
StreamCopyProc Entry(const AttribArrayRecord* r, uint32_t index) {
    const StreamCopyProc* entries = Entries(r);
    return entries && index < kStreamCopyEntries ? entries[index] : nullptr;
}

// Uploads (when asked, or when the last upload is gone) and writes both
// packets; false, with nothing written, when the ring space is refused.
bool EmitBatch(GLContext* c, BatchDraw& d, bool upload, uint32_t align) {
    if (!d.valid || d.k == 0) return false;
    Gen1StreamWords& w = gen1Backend(c)->streams;
    // The 2 stands for the streams packet's header and its stream count, which WritePackets writes
    // before the body.
    const uint32_t commandWords = gen1StreamPacketWords(d.k) + 2 + kDrawHeadWords;
    const uint32_t dataWords = RoundUp(d.dataWords, align);
    if (!upload && !UploadStillHeld(c)) upload = true;
    // A draw that reuses the last upload asks for command space alone.
    uint32_t at = Reserve(c, commandWords, upload ? dataWords : 0);
    // The reservation may have flushed, renewing the ring under the
    // addresses a draw without upload would name.
    if (at && !upload && !UploadStillHeld(c)) {
        upload = true;
        at = Reserve(c, commandWords, dataWords);
    }
    if (!at) return false;
    // Fetched after the last reservation, so the copies go to the ring that `at` refers to.
    DmaBufferRecord* ring = Ring(c);
    uint32_t* data = ring->cursor;
    // Streams lie one after another, not interleaved. `data` moves in words and `at` in bytes, in
    // step: 24 elements of 3 words advance them by 72 words and 288 bytes.
    for (uint32_t s = 0; s < d.k; ++s) {
        const StreamCopy& sc = d.streams[s];
        const uint32_t slot = sc.record->slot;
        if (upload) {
            // Remembered by slot, so that a later draw without upload can point its streams at the
            // same data.
            w.ringStreamAddress[slot] = at;
            sc.copy(data, sc.source, sc.units, sc.record->sourceStride);
            data += sc.elements * sc.size;
            at += sc.elements * sc.size * 4;
        }
        SetStream(w, s, Descriptor(sc.size, sc.stride), w.ringStreamAddress[slot]);
    }
    if (upload) {
        // Clears the padding between the copied words and the rounded size, so the ring holds no
        // stale words there.
        std::memset(data, 0, (dataWords - d.dataWords) * sizeof(uint32_t));
        ring->cursor += dataWords;
        // Must follow the cursor's advance: the mark then equals the cursor address, which
        // UploadStillHeld accepts as its upper limit.
        w.ringStreamEnd = RingCursorAddress(ring);
    }
    c->cb.cursor = WritePackets(c->cb.cursor, w, d.k, 0, c->hwBatch.batchVertexFormat, d.control);
    return true;
}

// When this is false the draw may reuse the ring data of the last upload, provided EmitBatch finds
// it still held.
bool Uploading(const GLContext* c) { return c->immediate.ringRestart != 0; }

const uint8_t* Source(const AttribArrayRecord* r, uint32_t element) {
    return static_cast<const uint8_t*>(r->data) + size_t{element} * r->sourceStride;
}

// The shadow draw control with a new primitive, walk 2 and count.
uint32_t ShadowControl(GLContext* c, uint32_t primitive, uint32_t count) {
    // A reference, so the change persists. Bits outside the three fields carry over from draw to
    // draw, starting from the value gen1InitStreamWords stores.
    uint32_t& shadow = gen1Backend(c)->streams.drawControlShadow;
    shadow = (shadow & ~(kControlPrimitiveMask | kControlWalkMask | kControlCountMask)) | primitive |
             (kGen1WalkInOrder << 4) | (count << 16);
    return shadow;
}

}  // namespace

// Clearing the end mark makes UploadStillHeld fail, so the first draw uploads whatever its caller
// asked for.
void gen1InitStreamWords(GLContext* context) {
    Gen1StreamWords& w = gen1Backend(context)->streams;
    std::memset(&w, 0, sizeof w);
    w.drawControlShadow = kGen1DrawControlInitial;
}

void gen1DrawBatch(GLContext* c) {
    const HwVertexBuffer& b = c->vertexBuffer;
    // Quad strips take a copy family of their own, yet are still drawn in one piece as a triangle
    // strip.
    const uint32_t base = b.mode == GL_QUAD_STRIP ? kCopyQuadStripBatch : kCopyPlain;
    BatchDraw d;
    for (const AttribArrayRecord* r = b.activeList; r; r = r->next)
        d.add({r, Entry(r, base + r->elementSize), Source(r, 0), r->elementCount, r->elementCount, r->elementSize,
               r->hwStride});
    // Built afresh from its arguments, leaving the shadow control word untouched.
    d.control = gen1DrawControl(gen1PrimTypeTable[b.mode % kHwPrimitiveModes], kGen1WalkInOrder,
                                c->hwBatch.batchDrawCount);
    EmitBatch(c, d, Uploading(c), kBatchDataAlign);
}

namespace {

// One draw per quad, each with its own upload: `base` picks the copy
// family, `single` the family of a single-element stream.
void DrawQuadByQuad(GLContext* c, uint32_t base, bool singleFamily, uint32_t primitive) {
    const HwVertexBuffer& b = c->vertexBuffer;
    // Leftover vertices are dropped: 10 vertices give two quads, starting at elements 0 and 4.
    const uint32_t quads = b.count / 4;
    for (uint32_t q = 0; q < quads; ++q) {
        BatchDraw d;
        for (const AttribArrayRecord* r = b.activeList; r; r = r->next) {
            const bool single = singleFamily && r->singleElement;
            const uint32_t index = (single ? kCopySingle : base) + r->elementSize;
            d.add({r, Entry(r, index), Source(r, 4 * q), r->elementCount, r->elementCount, r->elementSize,
                   r->hwStride});
        }
        d.control = ShadowControl(c, primitive, c->hwBatch.batchDrawCount);
        // Each quad's data is its own: a draw without upload would repeat
        // whatever the ring held.
        if (!EmitBatch(c, d, true, 1)) return;
    }
}

}  // namespace

// A strip orders the corners differently from GL_QUADS: quad 0 1 2 3 is strip 0 1 3 2. Hence a
// copy family other than the plain one.
void gen1DrawBatchQuads(GLContext* c) { DrawQuadByQuad(c, kCopyQuadOrder, false, kGen1PrimStrip); }

void gen1DrawBatchQuadTriangles(GLContext* c) {
    DrawQuadByQuad(c, kCopyQuadTriangles, true, kGen1PrimTriangles);
}

void gen1DrawBatchExpanded(GLContext* c) {
    const HwVertexBuffer& b = c->vertexBuffer;
    uint32_t base;
    switch (b.mode) {
    case GL_TRIANGLE_FAN: base = kCopyFanTriangles; break;
    case GL_TRIANGLE_STRIP: base = kCopyStripTriangles; break;
    case GL_QUAD_STRIP: base = kCopyQuadStripTriangles; break;
    case GL_POLYGON: base = kCopyPolygonTriangles; break;
    default: return;
    }
    // Fewer than three vertices form no triangle, and the unsigned subtraction below would wrap.
    if (b.count < 3) return;
    // Holds for all four modes: a strip, fan or polygon of 6 vertices has 4 triangles, and a quad
    // strip of 6 has two quads of two triangles.
    const uint32_t triangles = b.count - 2;
    BatchDraw d;
    for (const AttribArrayRecord* r = b.activeList; r; r = r->next) {
        const uint32_t index = (r->singleElement ? kCopySingle : base) + r->elementSize;
        // The routine counts in triangles, but the reservation is sized by elementCount, which
        // must therefore already be the number of elements the routine writes.
        d.add({r, Entry(r, index), Source(r, 0), triangles, r->elementCount, r->elementSize, r->hwStride});
    }
    d.control = ShadowControl(c, kGen1PrimTriangles, c->hwBatch.batchDrawCount);
    EmitBatch(c, d, Uploading(c), 1);
}

namespace {

// Polygon-mode draws: the units the copy routines take, the vertices drawn
// and the primitive, by mode (quads: per draw, one quad each).
struct OutlineShape {
    // A value-initialised shape has no vertices, which DrawOutlines takes as nothing to draw.
    uint32_t units, vertices, primitive, draws;
};

OutlineShape EdgeShape(uint32_t mode, uint32_t n) {
    switch (mode) {
    // Three edges of two endpoints per triangle: 7 vertices give 2 triangles and 12 line vertices.
    case GL_TRIANGLES: return {n / 3, 6 * (n / 3), kGen1PrimLines, 1};
    // Neighbours share an edge, so each triangle adds two edges and the first one a third: 5
    // vertices make 3 triangles, 7 edges and 14 line vertices.
    case GL_TRIANGLE_STRIP:
    case GL_TRIANGLE_FAN: return n >= 3 ? OutlineShape{n - 2, 4 * (n - 2) + 2, kGen1PrimLines, 1} : OutlineShape{};
    // Each quad is a closed line strip whose fifth vertex repeats the first. Separate draws keep
    // one quad's strip from joining the next.
    case GL_QUADS: return {1, 5, kGen1PrimLineStrip, n / 4};
    // Each quad adds three edges, plus one to start the strip: 6 vertices make 2 quads, 7 edges
    // and 14 line vertices.
    case GL_QUAD_STRIP: return n >= 4 ? OutlineShape{n / 2 - 1, 6 * (n / 2 - 1) + 2, kGen1PrimLines, 1} : OutlineShape{};
    // The additional vertex closes the outline back to the first.
    case GL_POLYGON: return n >= 3 ? OutlineShape{n, n + 1, kGen1PrimLineStrip, 1} : OutlineShape{};
    default: return {};
    }
}

void DrawOutlines(GLContext* c, const PolygonModeCopyRows& rows, const OutlineShape& shape) {
    const HwVertexBuffer& b = c->vertexBuffer;
    if (shape.vertices == 0) return;
    for (uint32_t draw = 0; draw < shape.draws; ++draw) {
        BatchDraw d;
        for (AttribArrayRecord* r = b.activeList; r; r = r->next) {
            const bool single = r->elementCount < 2;
            // Texture slots use a second pair of rows, two further on than those of the other
            // attributes.
            const uint32_t row = (single ? kEdgeRowSingle : kEdgeRowPerVertex) + (IsTextureSlot(r->slot) ? 2 : 0);
            const uint32_t size = r->elementSize;
            const uint32_t elements = single ? 1 : shape.vertices;
            // Written back to the record, so the list now describes the outline and not the batch.
            // The test for a single element still gives the same answer in later draws of the
            // loop, as a quad's outline has 5 elements.
            r->elementCount = elements;
            // The size is tested before it indexes the row; a larger one yields a null routine,
            // which makes `add` reject the draw.
            d.add({r, size <= 4 ? rows[row][size] : nullptr, Source(r, 4 * draw), shape.units, elements, size,
                   single ? 0 : size});
        }
        d.control = ShadowControl(c, shape.primitive, shape.vertices);
        // With several draws the data differs from one to the next, so each must upload; a lone
        // draw may reuse the ring.
        if (!EmitBatch(c, d, Uploading(c) || shape.draws > 1, 1)) return;
    }
}

template <uint32_t Mode>
void DrawEdges(GLContext* c) {
    // The table follows the GL mode values from GL_TRIANGLES on, so GL_QUADS, three further, takes
    // entry 3.
    DrawOutlines(c, hwEdgeCopyTable[Mode - GL_TRIANGLES], EdgeShape(Mode, c->vertexBuffer.count));
}

void WriteEnableControl(GLContext* c, uint32_t value) {
    gen1ReserveCommandSpace(c, 2, 0);
    if (!c->cb.cursor) return;
    c->cb.cursor[0] = gen1Header(gen1reg::kEnableControl, 1);
    c->cb.cursor[1] = value;
    c->cb.cursor += 2;
}

template <uint32_t Mode>
void DrawEdgesMasked(GLContext* c) {
    uint32_t& enable = c->immediate.enableControl;
    const uint32_t saved = enable;
    // The context's word changes along with the register, so the two agree while the edges are
    // drawn. A value of 0xF becomes 0xA.
    enable &= ~kMaskedEdgeBits;
    WriteEnableControl(c, enable);
    DrawEdges<Mode>(c);
    enable = saved;
    // Written behind the draw in the command stream, so the chip meets the old value after the
    // edges.
    WriteEnableControl(c, enable);
}

}  // namespace

// Ordered by GL mode from GL_TRIANGLES to GL_POLYGON, as MakeRenderTable subtracts GL_TRIANGLES to
// index it.
constexpr HwBatchProc gen1DrawBatchEdges[6] = {
    &DrawEdges<GL_TRIANGLES>, &DrawEdges<GL_TRIANGLE_STRIP>, &DrawEdges<GL_TRIANGLE_FAN>,
    &DrawEdges<GL_QUADS>,     &DrawEdges<GL_QUAD_STRIP>,     &DrawEdges<GL_POLYGON>,
};
constexpr HwBatchProc gen1DrawBatchEdgesMasked[6] = {
    &DrawEdgesMasked<GL_TRIANGLES>, &DrawEdgesMasked<GL_TRIANGLE_STRIP>, &DrawEdgesMasked<GL_TRIANGLE_FAN>,
    &DrawEdgesMasked<GL_QUADS>,     &DrawEdgesMasked<GL_QUAD_STRIP>,     &DrawEdgesMasked<GL_POLYGON>,
};

// The mode plays no part: n vertices become n points in one draw, and an empty batch draws
// nothing.
void gen1DrawBatchPoints(GLContext* c) {
    const uint32_t n = c->vertexBuffer.count;
    DrawOutlines(c, hwPointCopyTable, {n, n, kGen1PrimPoints, 1});
}

namespace {

// Wraps the array because a function cannot return a bare one.
struct RenderTable {
    HwBatchProc rows[kGen1RenderRows][kHwPrimitiveModes];
};

constexpr RenderTable MakeRenderTable() {
    // Every cell first gets the plain draw, so later lines name just the exceptions and no cell
    // written here is null.
    RenderTable t{};
    for (auto& row : t.rows)
        for (HwBatchProc& p : row) p = &gen1DrawBatch;
    t.rows[kGen1RenderFill][GL_QUADS] = &gen1DrawBatchQuads;
    t.rows[kGen1RenderFillFlatLit][GL_QUADS] = &gen1DrawBatchQuadTriangles;
    t.rows[kGen1RenderFillFlatLit][GL_QUAD_STRIP] = &gen1DrawBatchExpanded;
    HwBatchProc* two = t.rows[kGen1RenderFillTwoSided];
    two[GL_TRIANGLE_STRIP] = two[GL_TRIANGLE_FAN] = two[GL_QUAD_STRIP] = two[GL_POLYGON] = &gen1DrawBatchExpanded;
    two[GL_QUADS] = &gen1DrawBatchQuadTriangles;
    // Starts at GL_TRIANGLES because polygon mode does not affect points and lines, which keep the
    // plain draw in these rows.
    for (uint32_t mode = GL_TRIANGLES; mode <= GL_POLYGON; ++mode) {
        t.rows[kGen1RenderLine][mode] = gen1DrawBatchEdges[mode - GL_TRIANGLES];
        t.rows[kGen1RenderLineMasked][mode] = gen1DrawBatchEdgesMasked[mode - GL_TRIANGLES];
        t.rows[kGen1RenderPoint][mode] = &gen1DrawBatchPoints;
    }
    return t;
}

}  // namespace

constexpr RenderTable kRenderTable = MakeRenderTable();
const HwBatchProc (&gen1BatchRenderTable)[kGen1RenderRows][kHwPrimitiveModes] = kRenderTable.rows;

// ---- Vertex-array draws ------------------------------------------------------

bool gen1EmitArrayStreams(GLContext* c, uint32_t mode, uint32_t count, uint32_t walk) {
    Gen1Backend* g = gen1Backend(c);
    Gen1StreamWords& w = g->streams;
    const ClientArrayState& arrays = c->arrays;
    // Negative lock values count as zero, so the unsigned arithmetic below cannot start from a
    // wrapped number.
    const uint32_t first = arrays.lockFirst > 0 ? static_cast<uint32_t>(arrays.lockFirst) : 0;
    const uint32_t rangeCount = arrays.lockCount > 0 ? static_cast<uint32_t>(arrays.lockCount) : 0;
    // Two indices share a word, rounded up: 7 indices take 4 words.
    const uint32_t indexWords = walk == kGen1WalkIndexed ? (count + 1) / 2 : 0;

    // The streams, and the words the non-resident ones take in the ring.
    const AttribArrayRecord* list[kGen1MaxStreams];
    uint32_t k = 0, dataWords = 0;
    for (const AttribArrayRecord* r = c->vertexBuffer.clientList; r; r = r->next) {
        if (k == kGen1MaxStreams || r->elementSize == 0 || r->elementSize > 4) return false;
        list[k++] = r;
        // A nonzero formatWord6 is the stream's address on the chip's side, so it needs no copy
        // routine and no ring space.
        if (r->formatWord6) continue;
        if (!Entry(r, kCopyPlain + r->elementSize)) return false;
        // A record with neither a count nor a current value spans the locked range. The copy loop
        // below must arrive at the same number, or it would write past the reservation.
        const uint32_t elements = r->elementCount || r->currentValue ? r->elementCount : rangeCount;
        dataWords += elements * r->elementSize;
    }
    if (k == 0) return false;
    g->arrays.dataWords = dataWords;

    const uint32_t commandWords = indexWords + gen1StreamPacketWords(k) + 2 + kDrawHeadWords + kArrayCommandSlack;
    const uint32_t reserved = RoundUp(dataWords, kBatchDataAlign);
    bool upload = c->immediate.ringRestart != 0 || !UploadStillHeld(c);
    uint32_t at = Reserve(c, commandWords, upload ? reserved : 0);
    if (at && !upload && !UploadStillHeld(c)) {
        upload = true;
        at = Reserve(c, commandWords, reserved);
    }
    if (!at) return false;

    DmaBufferRecord* ring = Ring(c);
    uint32_t* data = ring->cursor;
    for (uint32_t s = 0; s < k; ++s) {
        const AttribArrayRecord* r = list[s];
        const uint32_t size = r->elementSize;
        uint32_t address;
        if (r->formatWord6) {
            // The offset is in bytes: first element 10 at stride 16 adds 160. Vertex 0 of the draw
            // is thus the range's first element.
            address = r->formatWord6 + first * r->sourceStride;
        } else if (upload) {
            const bool constant = r->currentValue != 0;
            const uint32_t elements = r->elementCount || constant ? r->elementCount : rangeCount;
            // A per-vertex stream starts at the range's first element, on a
            // 4-byte boundary of the client array.
            const uint8_t* source = static_cast<const uint8_t*>(r->data);
            if (!constant) source += (size_t{first} * r->sourceStride) & ~size_t{3};
            Entry(r, kCopyPlain + size)(data, source, elements, r->sourceStride);
            data += elements * size;
            address = at;
            at += elements * size * 4;
            w.ringStreamAddress[r->slot] = address;
        } else {
            address = w.ringStreamAddress[r->slot];
        }
        SetStream(w, s, Descriptor(size, r->hwStride), address);
        // Reached after the reservation has succeeded, so a refused draw queues no fence.
        if (r->bufferFence) icdQueueFence(c, r->bufferFence);
    }
    if (upload) {
        std::memset(data, 0, (reserved - dataWords) * sizeof(uint32_t));
        ring->cursor += reserved;
        w.ringStreamEnd = RingCursorAddress(ring);
    }
    const uint32_t control = gen1DrawControl(gen1PrimTypeTable[mode % kHwPrimitiveModes], walk, count);
    // For an indexed walk the draw header already counts the index words, but they are not written
    // here. The caller must put them at the new cursor, in the space reserved above, to complete
    // the packet.
    c->cb.cursor = WritePackets(c->cb.cursor, w, k, indexWords, g->arrays.format, control);
    return true;
}
