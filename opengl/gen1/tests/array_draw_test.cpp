// The first generation's glDrawArrays and glDrawElements through their own
// entry points, over hand-built client arrays: the stream and draw packets
// of the fast path read back through the decoder, the immediate path
// (glBegin, one element per index, glEnd) watched through recording
// entries, the splits of large draws and the argument errors.
#include "opengl/gen1/array_draw.h"

#include <gtest/gtest.h>

#include <GL/gl.h>

#include <bit>
#include <cstring>
#include <vector>

#include "opengl/core/enables.h"
#include "opengl/core/errors.h"
#include "opengl/core/vertex_arrays.h"
#include "opengl/dispatch/cell.h"
#include "opengl/gen1/draw_batch.h"
#include "opengl/gen1/stream_copy.h"
#include "opengl/gen1/tests/gen1_fixture.h"
#include "opengl/hw/dma_buffer.h"
#include "opengl/shell/command_buffer.h"

namespace {

using hlxtest::Gen1Item;
using hlxtest::Gen1Stream;

float Float(uint32_t w) { return std::bit_cast<float>(w); }

// What the immediate path did: the modes of glBegin, the vertices (by
// position x) and how many glEnd calls.
struct Immediate {
    std::vector<GLenum> begins;
    std::vector<int> vertices;
    int ends = 0;
};
// Shared by the recording entries, which are plain function pointers in the dispatch cells and
// array descriptions and so can carry no state of their own. Arrange() clears it, and a test that
// loops without calling Arrange() has to clear it itself.
Immediate gImmediate;

void RecordBegin(GLenum mode) { gImmediate.begins.push_back(mode); }
void RecordEnd() { ++gImmediate.ends; }
// Arrange() installs this as the position array's elementProc. Position x equals the element
// number, so the first float alone identifies the vertex: element 7 starts with 7.0 and is
// recorded as 7. The copy through memcpy makes no demand on the alignment of the client data.
void RecordVertex(const void* v) {
    float x;
    std::memcpy(&x, v, sizeof x);
    gImmediate.vertices.push_back(static_cast<int>(x));
}
// Takes the colour array's elements so that each drawn vertex adds one entry to the record and not
// two.
void IgnoreElement(const void*) {}

// Vertex i: position (i, 100 + i, 200 + i, 1); colour (1000 + i, ...).
constexpr uint32_t kElements = 100000;

// Starts a context, gives it the same client arrays in the two forms the draw code reads, and
// turns what a draw wrote back into element numbers. A test calls Ready() first, takes a mark,
// draws, then passes the mark to Since() and the result to Draws() and Order(). The array records
// point into positions_ and colors_, so a resize of either is valid only together with the
// reassignment of those pointers, as Arrange() does.
class ArrayDraw : public hlxtest::Gen1Test {
protected:
    // The order matters: Arrange() dereferences the context, so it runs after StartGen1() has
    // succeeded and is skipped otherwise.
    bool Ready(uint32_t elements = 64) { return StartGen1() && Arrange(elements); }
    // The arrays and the array words afresh (a context already started).
    bool Arrange(uint32_t elements = 64) {
        GLContext* k = c();
        // Resizing may move the storage, so it comes before the descriptions and records below
        // take their pointers. A position has four floats per element and a colour three.
        positions_.resize(size_t{elements} * 4);
        colors_.resize(size_t{elements} * 3);
        for (uint32_t i = 0; i < elements; ++i) {
            const float v = static_cast<float>(i);
            // The temporary list lives until the end of the full expression, so its array is still
            // valid while memcpy reads it. Element 5 becomes the position 5, 105, 205, 1 and the
            // colour 1005, 2005, 3005.
            std::memcpy(&positions_[4 * i], std::initializer_list<float>{v, 100 + v, 200 + v, 1}.begin(), 16);
            std::memcpy(&colors_[3 * i], std::initializer_list<float>{1000 + v, 2000 + v, 3000 + v}.begin(), 12);
        }
        // The client arrays as the element path reads them.
        ClientArrayState& a = k->arrays;
        a.enabledArrays = kArrayBitVertex | kArrayBitColor;
        a.arrayFlags = 0;
        VertexArrayDesc& vertex = a.arrayDescs[kArrayVertex0];
        vertex.pointer = positions_.data();
        // Three components over a stride of 16 bytes: the fourth float, w, is stepped over and
        // does not belong to the array.
        vertex.size = 3;
        vertex.type = GL_FLOAT;
        vertex.effectiveStride = 16;
        vertex.elementProc = &RecordVertex;
        VertexArrayDesc& color = a.arrayDescs[kArrayColor];
        color.pointer = colors_.data();
        color.size = 3;
        color.type = GL_FLOAT;
        color.effectiveStride = 12;
        color.elementProc = &IgnoreElement;
        // The same arrays as the array emitter's streams: position 3 of 4
        // floats, colour 3 packed.
        HwVertexBuffer& b = k->vertexBuffer;
        AttribArrayRecord& p = b.records[kHwSetClientArrays][kHwSlotPosition];
        AttribArrayRecord& col = b.records[kHwSetClientArrays][kHwSlotColor];
        p = {};
        p.slot = kHwSlotPosition;
        p.data = positions_.data();
        p.sourceStride = 16;
        // These two count 32-bit words, while sourceStride above counts bytes. The upload
        // therefore packs 16-byte client positions down to 12 bytes.
        p.elementSize = p.hwStride = 3;
        p.copyTable = &hwPositionCopyTable;
        // Position comes first in the list and colour second, which is why a decoded vertex has x,
        // y, z in words 0 to 2 and its colour from word 3. Clearing col on the next line leaves
        // its own next null, and that ends the list.
        p.next = &col;
        col = {};
        col.slot = kHwSlotColor;
        col.data = colors_.data();
        col.sourceStride = 12;
        col.elementSize = col.hwStride = 3;
        col.copyTable = &hwColorCopyTable;
        b.clientList = &p;
        b.renderRow = gen1BatchRenderTable[kGen1RenderFill];
        Gen1ArrayWords& w = gen1Backend(k)->arrays;
        w.fastPath = 1;
        // Three position words plus three colour words. It has to agree with the hwStride values
        // of the two records.
        w.vertexSize = 6;
        w.format = 0x80000002;
        k->gl.polygon.frontMode = k->gl.polygon.backMode = GL_FILL;
        k->gl.shadeModel = GL_SMOOTH;
        k->gl.enables &= ~kEnableCullFace;
        // Put back on each call because some cases install a reservation that refuses or records.
        // The fast-path flag and the polygon modes above are restored for the same reason.
        k->reserveRingSpace = &hwReserveRingSpace;
        k->immediateTable.cells[kSlot_Begin] = dispCell(&RecordBegin);
        k->immediateTable.cells[kSlot_End] = dispCell(&RecordEnd);
        gImmediate = {};
        // Errors left over from start-up or an earlier case are drained here, otherwise the next
        // glGetError() in a test would report them as its own.
        while (glGetError() != GL_NO_ERROR) {
        }
        // Since() resolves stream addresses against the ring, so a test can go on only with a
        // mapped ring that has a GPU address other than the local one, and with an open command
        // buffer.
        return k->dma.start && k->dma.gpuAddress != kHwLocalDmaAddress && k->cb.cursor;
    }
    // Decodes the command words from the mark up to the cursor. The mark has to lie in the current
    // command block; after a flush has opened a new one, the caller must use the start of that
    // block.
    Gen1Stream Since(const uint32_t* mark) {
        const DmaBufferRecord* r = &c()->dma;
        auto resolve = [r](uint32_t gpu, uint32_t bytes) -> const void* {
            // The ring's used size in bytes, as both pointers count words. An address below the
            // ring is rejected before the subtraction, and the sum is 64 bits wide so it cannot
            // wrap. With 64 bytes used, 36 bytes at offset 32 end at 68 and resolve to null.
            const uint64_t used = static_cast<uint64_t>(r->cursor - r->start) * 4;
            if (gpu < r->gpuAddress || uint64_t{gpu} - r->gpuAddress + bytes > used) return nullptr;
            return r->start + (gpu - r->gpuAddress) / 4;
        };
        return hlxtest::DecodeGen1(mark, static_cast<size_t>(c()->cb.cursor - mark), resolve);
    }
    // The result points into s.items, so the stream must outlive it. Passing a temporary stream
    // works just for reading the size within the same expression.
    static std::vector<const Gen1Item*> Draws(const Gen1Stream& s) {
        std::vector<const Gen1Item*> out;
        for (const Gen1Item& i : s.items)
            if (i.kind == Gen1Item::Draw) out.push_back(&i);
        return out;
    }
    // Reads the drawn elements back from position x, the first word of each decoded vertex, so the
    // list shows both which elements were fetched and their order.
    static std::vector<int> Order(const Gen1Item& draw) {
        std::vector<int> out;
        for (const auto& v : draw.vertices) out.push_back(static_cast<int>(Float(v[0])));
        return out;
    }
    std::vector<float> positions_, colors_;
};

TEST_F(ArrayDraw, ArgumentErrorsAndEmptyDrawsWriteNothing) {
    ASSERT_TRUE(Ready());
    static const GLushort kIndices[] = {0, 1, 2};
    struct Case {
        const char* what;
        bool elements;
        GLenum mode;
        GLint first;
        GLsizei count;
        GLenum type;
        uint32_t beginState;
        GLenum error;
    } const cases[] = {
        {"arrays, count -1", false, GL_TRIANGLES, 0, -1, 0, kBeginOutsideValid, GL_INVALID_VALUE},
        {"arrays, first -1", false, GL_TRIANGLES, -1, 3, 0, kBeginOutsideValid, GL_INVALID_VALUE},
        {"arrays, mode 10", false, 10, 0, 3, 0, kBeginOutsideValid, GL_INVALID_ENUM},
        {"arrays, inside glBegin", false, GL_TRIANGLES, 0, 3, 0, kBeginInside, GL_INVALID_OPERATION},
        {"arrays, two triangle vertices", false, GL_TRIANGLES, 0, 2, 0, kBeginOutsideValid, GL_NO_ERROR},
        {"elements, count -1", true, GL_TRIANGLES, 0, -1, GL_UNSIGNED_SHORT, kBeginOutsideValid, GL_INVALID_VALUE},
        {"elements, float indices", true, GL_TRIANGLES, 0, 3, GL_FLOAT, kBeginOutsideValid, GL_INVALID_ENUM},
        {"elements, mode 10", true, 10, 0, 3, GL_UNSIGNED_SHORT, kBeginOutsideValid, GL_INVALID_ENUM},
        {"elements, inside glBegin", true, GL_TRIANGLES, 0, 3, GL_UNSIGNED_SHORT, kBeginInside, GL_INVALID_OPERATION},
        {"elements, one line vertex", true, GL_LINES, 0, 1, GL_UNSIGNED_SHORT, kBeginOutsideValid, GL_NO_ERROR},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        gImmediate = {};
        c()->beginState = k.beginState;
        uint32_t* mark = Mark();
        if (k.elements) hwDrawElements(k.mode, k.count, k.type, kIndices);
        else hwDrawArrays(k.mode, k.first, k.count);
        // OpenGL does not allow glGetError between glBegin and glEnd, so the state goes back to
        // outside before the error is read.
        c()->beginState = kBeginOutsideValid;
        EXPECT_EQ(glGetError(), k.error);
        // The mark taken again must equal the first, so neither a rejected nor an empty draw may
        // leave part of a packet behind.
        EXPECT_EQ(Mark(), mark);
        EXPECT_TRUE(gImmediate.begins.empty());
    }
}

// The road's packets: streams of the draw range, then the draw.
TEST_F(ArrayDraw, ArraysGoAsStreamsOfTheirRange) {
    ASSERT_TRUE(Ready());
    uint32_t* mark = Mark();
    hwDrawArrays(GL_TRIANGLES, 0, 3);
    // Guards the reads of mark[0] to mark[7] below: a five-word stream packet followed by a
    // three-word draw packet.
    ASSERT_GE(c()->cb.cursor - mark, 8);
    EXPECT_EQ(mark[0], 0xC0032F00u);
    EXPECT_EQ(mark[1], 2u);
    EXPECT_EQ(mark[2], 0x03030303u);
    // Three vertices of three floats are 36 bytes, so the colour stream starts right behind the
    // packed positions. Copying the client stride of 16 would have given 48.
    EXPECT_EQ(mark[4] - mark[3], 36u);
    EXPECT_EQ(mark[5], 0xC0012800u);
    EXPECT_EQ(mark[6], 0x80000002u);
    // The upper half holds the vertex count, 3 here and 4 for the line strip below.
    EXPECT_EQ(mark[7], 0x000303E4u);
    EXPECT_TRUE(gImmediate.begins.empty());

    mark = Mark();
    hwDrawArrays(GL_LINE_STRIP, 5, 4);
    const Gen1Stream s = Since(mark);
    ASSERT_EQ(s.errors(), 0u) << s.text();
    ASSERT_EQ(Draws(s).size(), 1u);
    const Gen1Item& d = *Draws(s)[0];
    EXPECT_EQ(d.control, 0x000403E3u);
    EXPECT_EQ(Order(d), (std::vector<int>{5, 6, 7, 8}));
    // The third vertex of a range starting at 5 is element 7, and word 3 is the first one after
    // its position, so the colour is 1000 + 7.
    EXPECT_EQ(Float(d.vertices[2][3]), 1007.0f) << "colour of element 7";
}

// Indices go rebased by the smallest, two to a word; a last index that
// repeats an earlier one is followed by the wait.
TEST_F(ArrayDraw, ElementsSendRebasedIndicesAndTheRepeatWait) {
    ASSERT_TRUE(Ready());
    static const GLushort kIndices[] = {7, 9, 8, 12, 9};
    uint32_t* mark = Mark();
    hwDrawElements(GL_POINTS, 5, GL_UNSIGNED_SHORT, kIndices);
    const Gen1Stream s = Since(mark);
    ASSERT_EQ(s.errors(), 0u) << s.text();
    const auto draws = Draws(s);
    ASSERT_EQ(draws.size(), 1u) << s.text();
    const Gen1Item& d = *draws[0];
    EXPECT_EQ(mark[d.at], 0xC0042800u);
    EXPECT_EQ(d.format, 0x80000002u);
    EXPECT_EQ(d.control, 0x000503D1u);
    // The smallest index is 7, so 7, 9, 8, 12, 9 become 0, 2, 1, 5, 2. The first of each pair
    // takes the low half: 0 and 2 give 0x00020000, 1 and 5 give 0x00050001. The odd last index
    // leaves its upper half zero.
    EXPECT_EQ(d.words, (std::vector<uint32_t>{0x00020000, 0x00050001, 0x00000002}));
    EXPECT_EQ(Order(d), (std::vector<int>{7, 9, 8, 12, 9}));
    ASSERT_FALSE(s.items.empty());
    // The write has to be the last item, after the draw. It is expected because the final index,
    // 9, already appeared second in the list.
    EXPECT_EQ(s.items.back().reg, 0x5C8u);
    EXPECT_EQ(s.items.back().value, 0x8000u);
    EXPECT_TRUE(gImmediate.begins.empty());

    // No repeat: no wait.
    static const GLubyte kDistinct[] = {3, 4, 5};
    mark = Mark();
    hwDrawElements(GL_TRIANGLES, 3, GL_UNSIGNED_BYTE, kDistinct);
    bool waited = false;
    // Looks from the new mark onward, since the wait of the first draw lies before it and would be
    // found too.
    Since(mark).last(0x5C8, &waited);
    EXPECT_FALSE(waited);
}

// The emitter's streams: an array already in GPU memory is pointed at from
// the range's first element and not copied; a constant stream goes once
// with stride 0; the buffer's fence is queued once however often it is
// drawn; a refused ring writes nothing.
TEST_F(ArrayDraw, EmitterPointsAtResidentArraysAndQueuesTheirFence) {
    ASSERT_TRUE(Ready());
    HwVertexBuffer& b = c()->vertexBuffer;
    AttribArrayRecord& position = b.records[kHwSetClientArrays][kHwSlotPosition];
    AttribArrayRecord& color = b.records[kHwSetClientArrays][kHwSlotColor];
    constexpr uint32_t kResident = 0x08000000;
    FenceRecord fence{};
    position.formatWord6 = kResident;
    position.bufferFence = &fence;
    color.currentValue = 1;
    color.elementCount = 1;
    color.hwStride = 0;
    // The emitter is called directly and is handed a count but no first element, so the range
    // comes from these fields. This is why the resident position address below moves on by 2 * 16
    // bytes.
    c()->arrays.lockFirst = 2;
    c()->arrays.lockCount = 3;
    c()->dma.ring = &c()->dma;
    c()->immediate.ringRestart = 1;

    // Uploads start on a 64-byte boundary, so the loop below moves on from the cursor to where the
    // colour words will land.
    const uint32_t* ring = c()->dma.cursor;
    while ((reinterpret_cast<uintptr_t>(ring) & 63) != 0) ++ring;
    // The same place as the GPU sees it: the ring's base address plus the word offset times four.
    const uint32_t at = c()->dma.gpuAddress + static_cast<uint32_t>(ring - c()->dma.start) * 4;
    uint32_t* mark = Mark();
    ASSERT_TRUE(gen1EmitArrayDraw(c(), GL_TRIANGLES, 3, false));
    // Against 0x03030303 in the plain draw, the top byte is now zero. That is the colour's
    // hwStride, and it makes each vertex read the same three words.
    const uint32_t expected[] = {0xC0032F00, 2, 0x00030303, kResident + 2 * 16, at, 0xC0012800, 0x80000002, 0x000303E4};
    ASSERT_EQ(c()->cb.cursor - mark, 8);
    for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(mark[i], expected[i]) << i;
    EXPECT_EQ(c()->dma.cursor - ring, 16) << "three colour words, padded to 16";
    EXPECT_EQ(Float(ring[0]), 1000.0f) << "the constant is element 0, whatever the range";
    EXPECT_EQ(Float(ring[2]), 3000.0f);

    ASSERT_TRUE(gen1EmitArrayDraw(c(), GL_TRIANGLES, 3, false));
    int queued = 0;
    // The list runs through the records' own next fields, so a record can stand in it only once;
    // queuing it again on the second draw would break the chain.
    for (FenceRecord* f = c()->cb.pendingFences; f; f = f->next) queued += f == &fence;
    EXPECT_EQ(queued, 1);
    EXPECT_EQ(fence.pending, 1u);

    c()->reserveRingSpace = [](GLContext*, uint32_t, uint32_t) -> uint32_t { return 0; };
    mark = Mark();
    const uint32_t* cursor = c()->dma.cursor;
    EXPECT_FALSE(gen1EmitArrayDraw(c(), GL_TRIANGLES, 3, true));
    EXPECT_EQ(Mark(), mark);
    EXPECT_EQ(c()->dma.cursor, cursor);
    // The fence is stamped by the next submission while it still lives.
    c()->reserveRingSpace = &hwReserveRingSpace;
    icdFlushCommandBuffer(c());
    EXPECT_EQ(fence.pending, 0u);
}

// Pending state is validated first; the draw then re-enters through the
// own immediate table, except the plain glDrawElements while the back-end
// table still holds it, which goes on by itself, and a state the host
// pipeline draws, which goes to the generic draw.
int gValidations, gReentries;
void CountValidation(GLContext*) { ++gValidations; }
// Installed in the context's own table, so a call shows that the draw looked its entry up again
// after validation. It writes no packets, which is why the re-entering cases expect zero draws.
void ReenterArrays(GLenum, GLint, GLsizei) { ++gReentries; }
void ReenterElements(GLenum, GLsizei, GLenum, const GLvoid*) { ++gReentries; }

TEST_F(ArrayDraw, PendingStateIsValidatedThenTheDrawReenters) {
    ASSERT_TRUE(Ready());
    static const GLubyte kIndices[] = {0, 1, 2};
    // Copied before the re-entry counters go into the own table, so the two tables differ from
    // here on. Each case then changes the back-end table's glDrawElements cell to steer the
    // choice.
    DispatchTable backend = c()->immediateTable;
    c()->backendDispatch = &backend;
    c()->backend.validateState = &CountValidation;
    c()->immediateTable.cells[kSlot_DrawArrays] = dispCell(&ReenterArrays);
    c()->immediateTable.cells[kSlot_DrawElements] = dispCell(&ReenterElements);
    struct Case {
        const char* what;
        DispatchProc backendElements;
        uint8_t hostRaster;
        void (*draw)();
        int reentries;
        size_t draws;
    } const cases[] = {
        {"arrays", dispCell(&hwDrawArrays), 0, [] { hwDrawArrays(GL_TRIANGLES, 0, 3); }, 1, 0},
        {"special elements", dispCell(&hwDrawElementsSpecial), 0,
         [] { hwDrawElementsSpecial(GL_TRIANGLES, 3, GL_UNSIGNED_BYTE, kIndices); }, 1, 0},
        {"plain elements, still installed", dispCell(&hwDrawElements), 0,
         [] { hwDrawElements(GL_TRIANGLES, 3, GL_UNSIGNED_BYTE, kIndices); }, 0, 1},
        {"plain elements, replaced", dispCell(&hwDrawElementsSpecial), 0,
         [] { hwDrawElements(GL_TRIANGLES, 3, GL_UNSIGNED_BYTE, kIndices); }, 1, 0},
        {"host pipeline", dispCell(&hwDrawElements), 1,
         [] { hwDrawElements(GL_TRIANGLES, 3, GL_UNSIGNED_BYTE, kIndices); }, 0, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        gValidations = gReentries = 0;
        backend.cells[kSlot_DrawElements] = k.backendElements;
        c()->hwValidation.useHostRaster = k.hostRaster;
        // Set again for each case, because the draw itself moves the state to kBeginOutsideValid,
        // as checked below.
        c()->beginState = kBeginNeedsValidation;
        uint32_t* mark = Mark();
        k.draw();
        EXPECT_EQ(gValidations, 1);
        EXPECT_EQ(gReentries, k.reentries);
        EXPECT_EQ(c()->beginState, kBeginOutsideValid);
        EXPECT_EQ(Draws(Since(mark)).size(), k.draws);
    }
}

// What the fast path leaves to glBegin, the elements and glEnd.
TEST_F(ArrayDraw, ImmediatePathTakesWhatTheStreamsCannot) {
    ASSERT_TRUE(Ready());
    // Indices 0 to 1000 span 1001 elements for four indices, well above the limit of 4 * 4 = 16,
    // so uploading the range would cost far more than sending the elements. Index 1000 also lies
    // beyond the 64 elements arranged, so the case clears the array pointer.
    static const GLuint kWide[] = {0, 1000, 2, 3};
    struct Case {
        const char* what;
        void (*setup)(GLContext*);
        void (*draw)();
        GLenum begin;
        std::vector<int> vertices;
    } const cases[] = {
        {"line loop", [](GLContext*) {}, [] { hwDrawArrays(GL_LINE_LOOP, 0, 4); }, GL_LINE_LOOP, {0, 1, 2, 3}},
        {"indexed line loop closes on its first index", [](GLContext*) {},
         [] {
             // The closing line needs the first index again at the end, so 4, 5, 6 is sent as the
             // strip 4, 5, 6, 4. The unindexed loop above keeps its own mode.
             static const GLubyte k[] = {4, 5, 6};
             hwDrawElements(GL_LINE_LOOP, 3, GL_UNSIGNED_BYTE, k);
         },
         GL_LINE_STRIP, {4, 5, 6, 4}},
        {"index span above four per index", [](GLContext* k) { k->arrays.arrayDescs[kArrayVertex0].pointer = nullptr; },
         [] { hwDrawElements(GL_LINES, 4, GL_UNSIGNED_INT, kWide); }, GL_LINES, {}},
        {"no fast path", [](GLContext* k) { gen1Backend(k)->arrays.fastPath = 0; },
         [] { hwDrawArrays(GL_TRIANGLES, 3, 3); }, GL_TRIANGLES, {3, 4, 5}},
        {"quads are not drawn as built", [](GLContext*) {}, [] { hwDrawArrays(GL_QUADS, 0, 4); }, GL_QUADS,
         {0, 1, 2, 3}},
        {"unfilled smooth polygons", [](GLContext* k) { k->gl.polygon.frontMode = k->gl.polygon.backMode = GL_LINE; },
         [] { hwDrawArrays(GL_TRIANGLES, 0, 3); }, GL_TRIANGLES, {0, 1, 2}},
        {"a refused ring", [](GLContext* k) {
             k->reserveRingSpace = [](GLContext*, uint32_t, uint32_t) -> uint32_t { return 0; };
         },
         [] { hwDrawArrays(GL_TRIANGLE_STRIP, 2, 4); }, GL_TRIANGLE_STRIP, {2, 3, 4, 5}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // Rebuilds the state before each setup, so that a cleared pointer, flag or ring from the
        // previous case does not decide the path of the next.
        ASSERT_TRUE(Arrange());
        k.setup(c());
        uint32_t* mark = Mark();
        k.draw();
        EXPECT_EQ(gImmediate.begins, std::vector<GLenum>{k.begin});
        EXPECT_EQ(gImmediate.ends, 1);
        // The wide span's vertex array has no storage: its elements send nothing.
        if (k.begin != GL_LINES) {
            EXPECT_EQ(gImmediate.vertices, k.vertices);
        }
        // The recording entries write no commands, so any draw packet here would mean that the
        // fast path had drawn as well.
        EXPECT_EQ(Draws(Since(mark)).size(), 0u);
        EXPECT_EQ(glGetError(), GL_NO_ERROR);
    }
}

TEST_F(ArrayDraw, ImmediateIndexedFormsReadTheirOwnWidth) {
    ASSERT_TRUE(Ready());
    static const GLubyte kBytes[] = {2, 1, 0};
    static const GLushort kShorts[] = {2, 3, 1};
    static const GLuint kInts[] = {5, 4, 3};
    // A wrong width would show in the values: the first two bytes, 2 and 1, read as one
    // little-endian short would give 258.
    hwDrawIndexedImmediateUbyte(GL_TRIANGLES, 3, kBytes);
    hwDrawIndexedImmediateUshort(GL_TRIANGLES, 3, kShorts);
    hwDrawIndexedImmediateUint(GL_POINTS, 3, kInts);
    EXPECT_EQ(gImmediate.begins, (std::vector<GLenum>{GL_TRIANGLES, GL_TRIANGLES, GL_POINTS}));
    // The record is not cleared between the three calls, so it holds their lists one after the
    // other.
    EXPECT_EQ(gImmediate.vertices, (std::vector<int>{2, 1, 0, 2, 3, 1, 5, 4, 3}));
    EXPECT_EQ(gImmediate.ends, 3);
}

TEST(LastIndexRepeats, ComparesInTheListsWidth) {
    static const GLubyte kBytes[] = {1, 2, 1};
    static const GLubyte kBytesDistinct[] = {1, 2, 3};
    static const GLushort kShorts[] = {0x0101, 0x0001, 0x0201, 0x0001};
    // The low bytes are all 1, so a comparison by bytes would report a repeat where the 16-bit
    // values differ.
    static const GLushort kShortsDistinct[] = {0x0101, 0x0001, 0x0201};
    // Used twice: with a count of 3 the last index repeats the first, while with a count of 2 the
    // last is 7 and the entry behind it must not be looked at.
    static const GLuint kInts[] = {0x10000, 7, 0x10000};
    // A single index has no earlier one to repeat.
    static const GLuint kOne[] = {9};
    struct Case {
        const void* indices;
        uint32_t count;
        GLenum type;
        bool repeats;
    } const cases[] = {
        {kBytes, 3, GL_UNSIGNED_BYTE, true},       {kBytesDistinct, 3, GL_UNSIGNED_BYTE, false},
        {kShorts, 4, GL_UNSIGNED_SHORT, true},     {kShortsDistinct, 3, GL_UNSIGNED_SHORT, false},
        {kInts, 3, GL_UNSIGNED_INT, true},         {kInts, 2, GL_UNSIGNED_INT, false},
        {kOne, 1, GL_UNSIGNED_INT, false},
    };
    for (const Case& k : cases)
        EXPECT_EQ(hwLastIndexRepeats(k.indices, k.count, k.type), k.repeats) << k.type << " " << k.count;
}

// Locked arrays upload once: a second draw of the locked range points at
// the same ring data; another range uploads again.
TEST_F(ArrayDraw, LockedArraysUploadOnlyWhenTheRangeChanges) {
    ASSERT_TRUE(Ready());
    ClientArrayState& a = c()->arrays;
    a.arrayFlags |= ARRAY_FLAG_LOCKED;
    a.lockFirst = 0;
    a.lockCount = 6;
    hwDrawArrays(GL_TRIANGLES, 0, 6);
    // The cursor after the first upload. If the second draw leaves it here, its streams can only
    // refer to data already in the ring, which Since() still resolves because it lies below the
    // cursor.
    const uint32_t* ring = c()->dma.cursor;
    uint32_t* mark = Mark();
    hwDrawArrays(GL_TRIANGLES, 0, 6);
    EXPECT_EQ(c()->dma.cursor, ring) << "nothing uploaded";
    Gen1Stream s = Since(mark);
    ASSERT_EQ(s.errors(), 0u) << s.text();
    ASSERT_EQ(Draws(s).size(), 1u);
    EXPECT_EQ(Order(*Draws(s)[0]), (std::vector<int>{0, 1, 2, 3, 4, 5}));

    mark = Mark();
    hwDrawArrays(GL_TRIANGLES, 3, 3);
    EXPECT_GT(c()->dma.cursor, ring) << "another range uploads";
    // Drawing elements 3 to 5 must leave the application's lock of 0 to 5 as it was, although the
    // emitter takes its range from these same fields.
    EXPECT_EQ(a.lockFirst, 0);
    EXPECT_EQ(a.lockCount, 6);
    s = Since(mark);
    ASSERT_EQ(s.errors(), 0u) << s.text();
    ASSERT_EQ(Draws(s).size(), 1u);
    EXPECT_EQ(Order(*Draws(s)[0]), (std::vector<int>{3, 4, 5}));
}

// The special form's flat polygon runs with the setup bits cleared and
// puts them back.
TEST_F(ArrayDraw, SpecialFormClearsTheFlatPolygonBitsAroundTheDraw) {
    ASSERT_TRUE(Ready());
    c()->gl.shadeModel = GL_FLAT;
    c()->immediate.setupControl = 0x9B0080C0;
    uint32_t* mark = Mark();
    hwDrawArraysSpecial(GL_POLYGON, 0, 5);
    const Gen1Stream s = Since(mark);
    ASSERT_EQ(s.errors(), 0u) << s.text();
    std::vector<uint32_t> setup;
    for (const auto& [reg, value] : s.writes())
        if (reg == 0x713) setup.push_back(value);
    // The first write is the set-up word with bits 0xC0 cleared, 0x9B0080C0 becoming 0x9B008000,
    // and the second is the full word again.
    EXPECT_EQ(setup, (std::vector<uint32_t>{0x9B008000, 0x9B0080C0}));
    ASSERT_EQ(Draws(s).size(), 1u);
    EXPECT_EQ(Draws(s)[0]->control, 0x000503E5u);
    // The clearing write has to come before the draw, or the polygon would still run with the old
    // bits.
    EXPECT_LT(s.items.front().at, Draws(s)[0]->at);
}

// A draw too large for the ring goes in chunks of 12 floor(n / 12) - 12
// vertices, n halved until the chunk fits the ring limit, overlapping by
// the strip's two vertices.
struct Chunk {
    int32_t first, count;
};
std::vector<Chunk> gChunks;
// Stands in for the ring reservation and notes the range held in the lock fields at that moment,
// which is the chunk about to be uploaded. Requests without ring words are passed on unrecorded,
// as they upload nothing.
uint32_t RecordChunk(GLContext* context, uint32_t commandWords, uint32_t ringWords) {
    if (ringWords) gChunks.push_back({context->arrays.lockFirst, context->arrays.lockCount});
    return hwReserveRingSpace(context, commandWords, ringWords);
}

TEST_F(ArrayDraw, LargeStripsSplitIntoOverlappingChunks) {
    ASSERT_TRUE(Ready(kElements));
    // Four words a vertex, as the array set-up derives them: the position's
    // x, y, z and the colour as four bytes in one word.
    std::vector<uint32_t> bytes(kElements, 0xFF808080u);
    VertexArrayDesc& color = c()->arrays.arrayDescs[kArrayColor];
    color.pointer = bytes.data();
    // Four unsigned bytes fill one word, so a vertex shrinks from six words to four, or 16 bytes.
    // The chunk sizes below depend on this.
    color.size = 4;
    color.type = GL_UNSIGNED_BYTE;
    color.effectiveStride = 4;
    ASSERT_EQ(c()->dma.sizeLimit, 262144u);
    gChunks.clear();
    c()->reserveRingSpace = &RecordChunk;
    hwDrawArrays(GL_TRIANGLE_STRIP, 0, static_cast<GLsizei>(kElements));
    EXPECT_TRUE(gImmediate.begins.empty()) << "every chunk went as streams; ring " << c()->dma.size << " bytes at "
                                            << std::hex << c()->dma.gpuAddress << std::dec << ", "
                                            << gImmediate.begins.size() << " immediate draws";
    ASSERT_GE(gChunks.size(), 3u);
    EXPECT_EQ(gChunks[0].first, 0);
    // Halving 100000 reaches 25000, whose chunk of 24984 vertices needs 399744 bytes and exceeds
    // the limit of 262144. The next half, 12500, gives 12 * 1041 - 12 = 12480 vertices, or 199680
    // bytes, which fits.
    EXPECT_EQ(gChunks[0].count, 12480);
    // 12480 - 2. The start is even, as is the next one, so the alternating winding of the strip's
    // triangles carries on unchanged across the split.
    EXPECT_EQ(gChunks[1].first, 12478);
    EXPECT_EQ(gChunks[2].first, 24956);
    // Each chunk starts two vertices before the last one ended, and the
    // last ends on the last vertex.
    for (size_t i = 1; i < gChunks.size(); ++i)
        EXPECT_EQ(gChunks[i].first, gChunks[i - 1].first + gChunks[i - 1].count - 2) << i;
    EXPECT_EQ(gChunks.back().first + gChunks.back().count, static_cast<int32_t>(kElements));
    EXPECT_EQ(c()->arrays.lockFirst, 0) << "the draw's range is put back";
    EXPECT_EQ(c()->arrays.lockCount, static_cast<int32_t>(kElements));
    // Arrange() stored 6, so the 4 shows that the draw worked the size out again from the array
    // descriptions.
    EXPECT_EQ(gen1Backend(c())->arrays.vertexSize, 4u);
}

// glDrawElements with little command space: a chunk below the overlap
// would make no progress, so the buffer is flushed first; every index is
// drawn once, in order.
TEST_F(ArrayDraw, ANearlyFullBufferStillDrawsEveryIndexOnce) {
    ASSERT_TRUE(Ready());
    std::vector<GLushort> indices(36);
    // Each index equals its position in the list, so the element numbers read back also show the
    // order in which the indices were drawn.
    for (size_t i = 0; i < indices.size(); ++i) indices[i] = static_cast<GLushort>(i);
    struct Case {
        uint32_t freeSpace;
        // With 20 free the buffer is flushed first and the whole list then fits one draw. With 30
        // a useful chunk is still possible, so the list is split into three.
        size_t draws;
    } const cases[] = {{20, 1}, {30, 3}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.freeSpace);
        ASSERT_TRUE(Arrange());
        // Lowers just the count of free space and leaves the cursor alone, which makes the draw
        // code see a nearly full buffer without filling it.
        c()->freeSpace = k.freeSpace;
        const uint32_t* block = c()->cb.start;
        uint32_t* mark = Mark();
        hwDrawElements(GL_TRIANGLES, 36, GL_UNSIGNED_SHORT, indices.data());
        // A flush starts a new block: read from its start.
        if (c()->cb.start != block || Mark() < mark) mark = c()->cb.start;
        const Gen1Stream s = Since(mark);
        ASSERT_EQ(s.errors(), 0u) << s.text();
        const auto draws = Draws(s);
        EXPECT_EQ(draws.size(), k.draws) << s.text();
        std::vector<int> drawn;
        for (const Gen1Item* d : draws)
            for (int v : Order(*d)) drawn.push_back(v);
        // Comparing with the full sequence 0 to 35 catches an index lost at a split as well as one
        // drawn twice or out of order.
        std::vector<int> all(36);
        for (int i = 0; i < 36; ++i) all[i] = i;
        EXPECT_EQ(drawn, all);
        EXPECT_TRUE(gImmediate.begins.empty());
    }
}

}  // namespace
