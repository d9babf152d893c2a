// The first generation's stream draws, read back through the packet
// decoder: the stream-pointer and draw packets of each render procedure,
// the order in which the vertices reach the chip (each fetched from the
// ring by the descriptors), and what happens when the ring is refused.
// Expected words are worked by hand from the packet layouts.
#include "opengl/gen1/draw_batch.h"

#include <gtest/gtest.h>

#include <GL/gl.h>

#include <bit>
#include <cstring>
#include <vector>

#include "opengl/core/enables.h"
#include "opengl/gen1/stream_copy.h"
#include "opengl/gen1/tests/gen1_fixture.h"
#include "opengl/gen1/vertex_formats.h"
#include "opengl/hw/dma_buffer.h"
#include "opengl/shell/command_buffer.h"

namespace {

using hlxtest::Gen1Item;
using hlxtest::Gen1Stream;

uint32_t Bits(float f) { return std::bit_cast<uint32_t>(f); }
float Float(uint32_t w) { return std::bit_cast<float>(w); }

// Vertex i of a batch: position (i, 100 + i, 200 + i, 1), colour
// (1000 + i, 2000 + i, 3000 + i, 4000 + i), normal (5000 + i, ...),
// texture unit 0 (6000 + i, 6100 + i, 6200 + i, 6300 + i).
constexpr float kColorBase = 1000, kNormalBase = 5000, kTexBase = 6000;

class StreamDraw : public hlxtest::Gen1Test {
protected:
    bool Ready() {
        if (!StartGen1()) return false;
        GLContext* k = c();
        k->dma.ring = &k->dma;
        k->immediate.ringRestart = 1;
        k->gl.shadeModel = GL_SMOOTH;
        k->gl.polygon.frontMode = k->gl.polygon.backMode = GL_FILL;
        k->gl.enables &= ~kEnableLighting;
        HwVertexBuffer& b = k->vertexBuffer;
        for (uint32_t i = 0; i < kHwBatchEntries; ++i) {
            const float v = static_cast<float>(i);
            Put(kHwArrayPosition, i, {v, 100 + v, 200 + v, 1});
            Put(kHwArrayColor, i, {kColorBase + v, 2000 + v, 3000 + v, 4000 + v});
            Put(kHwArrayNormal, i, {kNormalBase + v, 5100 + v, 5200 + v, 5300 + v});
            for (uint32_t unit = 0; unit < 3; ++unit)
                Put(kHwArrayTexture0 + unit, i, {kTexBase + v, 6100 + v, 6200 + v, 6300 + v});
        }
        b.activeList = nullptr;
        return k->dma.start && k->dma.gpuAddress != kHwLocalDmaAddress && k->cb.cursor;
    }
    void Put(uint32_t array, uint32_t i, std::initializer_list<float> v) {
        std::memcpy(c()->vertexBuffer.arrays[array] + 4 * i, v.begin(), 16);
    }
    AttribArrayRecord& Stream(uint32_t slot) { return c()->vertexBuffer.records[kHwSetBatch][slot]; }

    // Links the batch list in the order given, each stream reading its
    // vertex-buffer array through its kind's copy table (the flat colour
    // table when `flat`).
    void Link(std::initializer_list<uint32_t> slots, bool flat = false) {
        HwVertexBuffer& b = c()->vertexBuffer;
        AttribArrayRecord* previous = nullptr;
        for (uint32_t slot : slots) {
            AttribArrayRecord& r = Stream(slot);
            r.sourceStride = 16;
            r.next = nullptr;
            switch (slot) {
            case kHwSlotPosition:
                r.data = b.arrays[kHwArrayPosition];
                r.copyTable = &hwPositionCopyTable;
                break;
            case kHwSlotColor:
                r.data = b.arrays[kHwArrayColor];
                r.copyTable = flat ? &hwColorFlatCopyTable : &hwColorCopyTable;
                break;
            case kHwSlotNormal:
                r.data = b.arrays[kHwArrayNormal];
                r.copyTable = flat ? &hwNormalFlatCopyTable : &hwNormalCopyTable;
                r.hwStride = r.elementSize = 3;
                break;
            default:
                r.data = b.arrays[kHwArrayTexture0 + (slot - kHwSlotTexture0)];
                r.copyTable = &hwTexCoordCopyTable;
                break;
            }
            if (previous) previous->next = &r;
            else b.activeList = &r;
            previous = &r;
        }
    }
    // n vertices of `mode`, position code 1 (glVertex3f) and the colour
    // code given (1 glColor3f, 0 no colour call); then the format row and
    // the render procedure.
    void Draw(uint32_t formatRow, HwBatchProc render, GLenum mode, uint32_t n, uint32_t colorCode = 1) {
        HwVertexBuffer& b = c()->vertexBuffer;
        b.mode = mode;
        b.count = n;
        Stream(kHwSlotPosition).componentCode = 1;
        Stream(kHwSlotColor).componentCode = colorCode;
        gen1BatchFormatTable[formatRow][mode](c());
        render(c());
    }
    // The words since `mark`, with stream addresses resolved in the ring
    // up to its cursor: a fetch past the uploaded data is an error.
    Gen1Stream Since(const uint32_t* mark) {
        const DmaBufferRecord* r = &c()->dma;
        auto resolve = [r](uint32_t gpu, uint32_t bytes) -> const void* {
            const uint64_t used = static_cast<uint64_t>(r->cursor - r->start) * 4;
            if (gpu < r->gpuAddress || uint64_t{gpu} - r->gpuAddress + bytes > used) return nullptr;
            return r->start + (gpu - r->gpuAddress) / 4;
        };
        return hlxtest::DecodeGen1(mark, static_cast<size_t>(c()->cb.cursor - mark), resolve);
    }
    static std::vector<const Gen1Item*> Draws(const Gen1Stream& s) {
        std::vector<const Gen1Item*> out;
        for (const Gen1Item& i : s.items)
            if (i.kind == Gen1Item::Draw) out.push_back(&i);
        return out;
    }
    // The vertex numbers a draw fetched (position x).
    static std::vector<int> Order(const Gen1Item& draw) {
        std::vector<int> out;
        for (const auto& v : draw.vertices) out.push_back(static_cast<int>(Float(v[0])));
        return out;
    }
    // Word `w` of each fetched vertex, less `base`.
    static std::vector<int> Column(const Gen1Item& draw, size_t w, float base) {
        std::vector<int> out;
        for (const auto& v : draw.vertices) out.push_back(w < v.size() ? static_cast<int>(Float(v[w]) - base) : -1);
        return out;
    }
    uint32_t RingAddress() const {
        const DmaBufferRecord& r = const_cast<StreamDraw*>(this)->c()->dma;
        return r.gpuAddress + static_cast<uint32_t>(r.cursor - r.start) * 4;
    }
};

TEST_F(StreamDraw, TrianglesAsBuiltWriteBothPacketsAndPadTheData) {
    ASSERT_TRUE(Ready());
    Link({kHwSlotPosition, kHwSlotColor});
    uint32_t* mark = Mark();
    uint32_t* ringBefore = c()->dma.cursor;
    Draw(0, &gen1DrawBatch, GL_TRIANGLES, 3);
    // The reservation starts on a 64-byte boundary of the ring.
    const uint32_t* ringStart = ringBefore;
    while ((reinterpret_cast<uintptr_t>(ringStart) & 63) != 0) ++ringStart;
    const uint32_t at = c()->dma.gpuAddress + static_cast<uint32_t>(ringStart - c()->dma.start) * 4;
    const uint32_t expected[] = {0xC0032F00, 2, 0x03030303, at, at + 36, 0xC0012800, 0x80000002, 0x000303E4};
    ASSERT_EQ(c()->cb.cursor - mark, 8);
    for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(mark[i], expected[i]) << i;
    // 18 data words, padded with zeros to 32.
    EXPECT_EQ(c()->dma.cursor - ringStart, 32);
    for (uint32_t i = 18; i < 32; ++i) EXPECT_EQ(ringStart[i], 0u) << i;
    EXPECT_EQ(b()->streams.ringStreamAddress[kHwSlotPosition], at);
    EXPECT_EQ(b()->streams.ringStreamAddress[kHwSlotColor], at + 36);

    const Gen1Stream s = Since(mark);
    ASSERT_EQ(s.errors(), 0u) << s.text();
    const auto draws = Draws(s);
    ASSERT_EQ(draws.size(), 1u);
    ASSERT_EQ(draws[0]->vertices.size(), 3u);
    for (uint32_t i = 0; i < 3; ++i) {
        const std::vector<uint32_t> v = {Bits(float(i)), Bits(100.0f + i), Bits(200.0f + i),
                                         Bits(kColorBase + i), Bits(2000.0f + i), Bits(3000.0f + i)};
        EXPECT_EQ(draws[0]->vertices[i], v) << i;
    }
}

// Stream descriptors: size in bits 0-7, stride in bits 8-15; pairs share a
// word and an odd last stream leaves the high half zero.
TEST_F(StreamDraw, DescriptorsPairUpAndAConstantStreamTakesOneElement) {
    ASSERT_TRUE(Ready());
    // No colour call: the colour goes once, size 4 stride 0.
    Link({kHwSlotPosition, kHwSlotColor});
    uint32_t* mark = Mark();
    Draw(0, &gen1DrawBatch, GL_TRIANGLES, 3, 0);
    EXPECT_EQ(mark[2], 0x00040303u);
    EXPECT_EQ(mark[6], 0x80000006u);
    EXPECT_EQ(mark[4] - mark[3], 3u * 3 * 4) << "the colour follows the nine position words";
    Gen1Stream s = Since(mark);
    ASSERT_EQ(s.errors(), 0u) << s.text();
    for (const auto& v : Draws(s)[0]->vertices) EXPECT_EQ(Float(v[3]), kColorBase) << "every vertex, element 0";

    // Five streams: D = 8, three descriptor words, five addresses.
    Stream(kHwSlotTexture0).componentCode = 1;      // s, t
    Stream(kHwSlotTexture0 + 1).componentCode = 1;
    Stream(kHwSlotTexture0 + 2).componentCode = 3;  // s, t, q
    Link({kHwSlotPosition, kHwSlotColor, kHwSlotTexture0, kHwSlotTexture0 + 1, kHwSlotTexture0 + 2});
    mark = Mark();
    Draw(2, &gen1DrawBatch, GL_TRIANGLES, 3);
    EXPECT_EQ(mark[0], 0xC0082F00u);
    EXPECT_EQ(mark[1], 5u);
    EXPECT_EQ(mark[2], 0x03030303u);
    EXPECT_EQ(mark[5], 0x02020202u);
    EXPECT_EQ(mark[8], 0x00000303u);
    EXPECT_EQ(mark[10], 0xC0012800u);
    s = Since(mark);
    ASSERT_EQ(s.errors(), 0u) << s.text();
    // Unit 2 sends s, t, q: q is word 3 of the entry.
    const auto& v1 = Draws(s)[0]->vertices[1];
    ASSERT_EQ(v1.size(), 3u + 3 + 2 + 2 + 3);
    EXPECT_EQ(Float(v1[12]), 6301.0f);
}

TEST_F(StreamDraw, QuadsGoOneStripEach) {
    ASSERT_TRUE(Ready());
    Link({kHwSlotPosition, kHwSlotColor});
    uint32_t* mark = Mark();
    Draw(0, gen1BatchRenderTable[kGen1RenderFill][GL_QUADS], GL_QUADS, 12);
    const Gen1Stream s = Since(mark);
    ASSERT_EQ(s.errors(), 0u) << s.text();
    ASSERT_EQ(s.count(Gen1Item::Streams), 3u) << s.text();
    const auto draws = Draws(s);
    ASSERT_EQ(draws.size(), 3u);
    for (uint32_t q = 0; q < 3; ++q) {
        SCOPED_TRACE(q);
        EXPECT_EQ(draws[q]->control, 0x000403E6u);
        const int f = 4 * static_cast<int>(q);
        EXPECT_EQ(Order(*draws[q]), (std::vector<int>{f, f + 1, f + 3, f + 2}));
        EXPECT_EQ(Column(*draws[q], 3, kColorBase), (std::vector<int>{f, f + 1, f + 3, f + 2}));
    }
    EXPECT_EQ(b()->streams.drawControlShadow, 0x000403E6u);
}

// The expansions: each chip triangle ends on the GL provoking vertex.
TEST_F(StreamDraw, TwoSidedStripsFansAndQuadStripsBecomeTriangleLists) {
    ASSERT_TRUE(Ready());
    c()->gl.enables |= kEnableLighting;
    struct Case {
        GLenum mode;
        uint32_t n;
        std::vector<int> order;
    } const cases[] = {
        {GL_TRIANGLE_STRIP, 6, {0, 1, 2, 2, 1, 3, 2, 3, 4, 4, 3, 5}},
        {GL_TRIANGLE_FAN, 6, {0, 1, 2, 0, 2, 3, 0, 3, 4, 0, 4, 5}},
        {GL_QUAD_STRIP, 6, {0, 1, 3, 2, 0, 3, 2, 3, 5, 4, 2, 5}},
        {GL_POLYGON, 5, {1, 2, 0, 2, 3, 0, 3, 4, 0}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.mode);
        Link({kHwSlotPosition, kHwSlotNormal, kHwSlotColor});
        uint32_t* mark = Mark();
        Draw(30, gen1BatchRenderTable[kGen1RenderFillTwoSided][k.mode], k.mode, k.n, 2);
        const Gen1Stream s = Since(mark);
        ASSERT_EQ(s.errors(), 0u) << s.text();
        const auto draws = Draws(s);
        ASSERT_EQ(draws.size(), 1u);
        const uint32_t vertices = 3 * (k.n - 2);
        EXPECT_EQ(draws[0]->control, 0x3E4u | (vertices << 16));
        EXPECT_EQ(Order(*draws[0]), k.order);
        EXPECT_EQ(Column(*draws[0], 3, kNormalBase), k.order) << "normals follow the positions";
        EXPECT_EQ(Column(*draws[0], 6, kColorBase), k.order) << "colours follow the positions";
    }
}

// Lit flat quads: two triangles each, the normal and colour the quad's
// last vertex's, sent once; lit flat quad strips expand the same way.
TEST_F(StreamDraw, FlatLitQuadsAndQuadStripsTakeTheProvokingValues) {
    ASSERT_TRUE(Ready());
    c()->gl.enables |= kEnableLighting;
    c()->gl.shadeModel = GL_FLAT;
    Link({kHwSlotPosition, kHwSlotNormal, kHwSlotColor}, true);
    uint32_t* mark = Mark();
    Draw(18, gen1BatchRenderTable[kGen1RenderFillFlatLit][GL_QUADS], GL_QUADS, 8, 2);
    const Gen1Stream s = Since(mark);
    ASSERT_EQ(s.errors(), 0u) << s.text();
    const auto draws = Draws(s);
    ASSERT_EQ(draws.size(), 2u);
    for (uint32_t q = 0; q < 2; ++q) {
        const int f = 4 * static_cast<int>(q);
        EXPECT_EQ(draws[q]->control, 0x000603E4u);
        EXPECT_EQ(Order(*draws[q]), (std::vector<int>{f, f + 1, f + 3, f + 1, f + 2, f + 3}));
        EXPECT_EQ(Column(*draws[q], 3, kNormalBase), std::vector<int>(6, f + 3));
        EXPECT_EQ(Column(*draws[q], 6, kColorBase), std::vector<int>(6, f + 3));
    }

    // A flat quad strip of 10: 8 triangles, each quad's pair coloured by its
    // last vertex (3, 5, 7, 9).
    Link({kHwSlotPosition, kHwSlotNormal, kHwSlotColor}, true);
    mark = Mark();
    Draw(18, gen1BatchRenderTable[kGen1RenderFillFlatLit][GL_QUAD_STRIP], GL_QUAD_STRIP, 10, 2);
    const Gen1Stream strip = Since(mark);
    ASSERT_EQ(strip.errors(), 0u) << strip.text();
    ASSERT_EQ(Draws(strip).size(), 1u);
    const Gen1Item& d = *Draws(strip)[0];
    EXPECT_EQ(d.control, 0x001803E4u);
    std::vector<int> order, provoking;
    for (int k = 0; k < 4; ++k) {
        for (int v : {2 * k, 2 * k + 1, 2 * k + 3, 2 * k + 2, 2 * k, 2 * k + 3}) order.push_back(v);
        for (int i = 0; i < 6; ++i) provoking.push_back(2 * k + 3);
    }
    EXPECT_EQ(Order(d), order);
    EXPECT_EQ(Column(d, 3, kNormalBase), provoking);
    EXPECT_EQ(Column(d, 6, kColorBase), provoking);
}

// Polygon modes: edges as line lists or outlines as strips, points as a
// point list; a constant colour stays one element.
TEST_F(StreamDraw, PolygonModesDrawEdgesAndPoints) {
    ASSERT_TRUE(Ready());
    struct Case {
        const char* what;
        uint32_t row;
        GLenum mode;
        uint32_t n;
        uint32_t colorCode;
        uint32_t control;
        std::vector<int> order;
    } const cases[] = {
        {"triangle edges", kGen1RenderLine, GL_TRIANGLES, 9, 1, 0x001203E2,
         {0, 1, 1, 2, 2, 0, 3, 4, 4, 5, 5, 3, 6, 7, 7, 8, 8, 6}},
        {"triangle edges, constant colour", kGen1RenderLine, GL_TRIANGLES, 9, 0, 0x001203E2,
         {0, 1, 1, 2, 2, 0, 3, 4, 4, 5, 5, 3, 6, 7, 7, 8, 8, 6}},
        {"polygon outline", kGen1RenderLine, GL_POLYGON, 5, 1, 0x000603E3, {0, 1, 2, 3, 4, 0}},
        {"fan points", kGen1RenderPoint, GL_TRIANGLE_FAN, 7, 1, 0x000703E1, {0, 1, 2, 3, 4, 5, 6}},
        {"strip edges", kGen1RenderLine, GL_TRIANGLE_STRIP, 4, 1, 0x000A03E2, {0, 1, 1, 2, 2, 0, 1, 3, 3, 2}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Link({kHwSlotPosition, kHwSlotColor});
        uint32_t* mark = Mark();
        Draw(0, gen1BatchRenderTable[k.row][k.mode], k.mode, k.n, k.colorCode);
        const Gen1Stream s = Since(mark);
        ASSERT_EQ(s.errors(), 0u) << s.text();
        const auto draws = Draws(s);
        ASSERT_EQ(draws.size(), 1u) << s.text();
        EXPECT_EQ(draws[0]->control, k.control);
        EXPECT_EQ(Order(*draws[0]), k.order);
        if (k.colorCode) {
            EXPECT_EQ(Column(*draws[0], 3, kColorBase), k.order);
            EXPECT_EQ(Stream(kHwSlotColor).elementCount, k.order.size());
        } else {
            EXPECT_EQ(Stream(kHwSlotColor).elementCount, 1u);
            EXPECT_EQ(Column(*draws[0], 3, kColorBase), std::vector<int>(k.order.size(), 0));
        }
    }
}

// Outlined quads go one closed strip per quad, each taking its own four
// vertices: the second quad's draw starts at vertex 4, its colours with it.
TEST_F(StreamDraw, OutlinedQuadsDrawOneLoopPerQuad) {
    ASSERT_TRUE(Ready());
    Link({kHwSlotPosition, kHwSlotColor});
    uint32_t* mark = Mark();
    Draw(0, gen1BatchRenderTable[kGen1RenderLine][GL_QUADS], GL_QUADS, 8);
    const Gen1Stream s = Since(mark);
    ASSERT_EQ(s.errors(), 0u) << s.text();
    const auto draws = Draws(s);
    ASSERT_EQ(draws.size(), 2u) << s.text();
    const std::vector<int> loops[] = {{0, 1, 2, 3, 0}, {4, 5, 6, 7, 4}};
    for (size_t d = 0; d < 2; ++d) {
        SCOPED_TRACE(d);
        EXPECT_EQ(draws[d]->control, 0x000503E3u);
        EXPECT_EQ(Order(*draws[d]), loops[d]);
        EXPECT_EQ(Column(*draws[d], 3, kColorBase), loops[d]);
    }
}

TEST_F(StreamDraw, MaskedEdgesRunWithTheStippleEnablesCleared) {
    ASSERT_TRUE(Ready());
    c()->immediate.enableControl = 0x000000F7;
    Link({kHwSlotPosition, kHwSlotColor});
    uint32_t* mark = Mark();
    Draw(0, gen1BatchRenderTable[kGen1RenderLineMasked][GL_QUADS], GL_QUADS, 4);
    const Gen1Stream s = Since(mark);
    ASSERT_EQ(s.errors(), 0u) << s.text();
    ASSERT_GE(s.items.size(), 4u);
    EXPECT_EQ(s.items.front().reg, 0x70Eu);
    EXPECT_EQ(s.items.front().value, 0x000000F2u);
    EXPECT_EQ(s.items.back().reg, 0x70Eu);
    EXPECT_EQ(s.items.back().value, 0x000000F7u);
    const auto draws = Draws(s);
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0]->control, 0x000503E3u);
    EXPECT_EQ(Order(*draws[0]), (std::vector<int>{0, 1, 2, 3, 0}));
    EXPECT_EQ(c()->immediate.enableControl, 0x000000F7u);
}

// A refused reservation, or a ring in host memory the chip cannot read,
// drops the batch: neither the command buffer nor the ring changes.
TEST_F(StreamDraw, ARefusedOrHostRingWritesNothing) {
    ASSERT_TRUE(Ready());
    Link({kHwSlotPosition, kHwSlotColor});
    const RingReserveProc kept = c()->reserveRingSpace;
    struct Case {
        const char* what;
        HwBatchProc render;
        GLenum mode;
        uint32_t n;
        bool refuse, hostRing;
    } const cases[] = {
        {"as built, refused", &gen1DrawBatch, GL_TRIANGLES, 3, true, false},
        {"quads, refused", &gen1DrawBatchQuads, GL_QUADS, 8, true, false},
        {"edges, refused", gen1DrawBatchEdges[0], GL_TRIANGLES, 6, true, false},
        {"as built, host ring", &gen1DrawBatch, GL_TRIANGLES, 3, false, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        c()->reserveRingSpace = k.refuse ? [](GLContext*, uint32_t, uint32_t) -> uint32_t { return 0; } : kept;
        const uint32_t gpu = c()->dma.gpuAddress;
        if (k.hostRing) c()->dma.gpuAddress = kHwLocalDmaAddress;
        uint32_t* mark = Mark();
        uint32_t* ring = c()->dma.cursor;
        std::vector<uint32_t> before(ring, c()->dma.end);
        Draw(0, k.render, k.mode, k.n);
        c()->dma.gpuAddress = gpu;
        EXPECT_EQ(Mark(), mark);
        EXPECT_EQ(c()->dma.cursor, ring);
        EXPECT_TRUE(std::equal(before.begin(), before.end(), ring)) << "the ring is untouched";
    }
    c()->reserveRingSpace = kept;
}

// Without the upload flag the streams point at their last upload again;
// once a flush has renewed the ring that upload is gone and the draw
// uploads after all.
TEST_F(StreamDraw, ADrawWithoutUploadReusesTheLastAddressesWhileTheRingHoldsThem) {
    ASSERT_TRUE(Ready());
    Link({kHwSlotPosition, kHwSlotColor});
    Draw(0, &gen1DrawBatch, GL_TRIANGLES, 3);
    const uint32_t position = b()->streams.ringStreamAddress[kHwSlotPosition];
    c()->immediate.ringRestart = 0;
    uint32_t* ring = c()->dma.cursor;
    uint32_t* mark = Mark();
    gen1DrawBatch(c());
    EXPECT_EQ(c()->dma.cursor, ring) << "nothing copied";
    EXPECT_EQ(mark[3], position);
    EXPECT_EQ(Since(mark).errors(), 0u);

    icdFlushCommandBuffer(c());
    mark = Mark();
    gen1DrawBatch(c());
    const Gen1Stream s = Since(mark);
    ASSERT_EQ(s.errors(), 0u) << s.text();
    ASSERT_EQ(Draws(s).size(), 1u);
    EXPECT_EQ(Order(*Draws(s)[0]), (std::vector<int>{0, 1, 2}));
}

// The render rows by GL mode.
TEST(BatchRenderTable, RowsPickTheProcedureOfEachMode) {
    struct Case {
        uint32_t row;
        GLenum mode;
        HwBatchProc proc;
    } const cases[] = {
        {kGen1RenderFill, GL_TRIANGLE_STRIP, &gen1DrawBatch},
        {kGen1RenderFill, GL_QUADS, &gen1DrawBatchQuads},
        {kGen1RenderFill, GL_QUAD_STRIP, &gen1DrawBatch},
        {kGen1RenderFillFlatLit, GL_QUADS, &gen1DrawBatchQuadTriangles},
        {kGen1RenderFillFlatLit, GL_QUAD_STRIP, &gen1DrawBatchExpanded},
        {kGen1RenderFillFlatLit, GL_TRIANGLE_FAN, &gen1DrawBatch},
        {kGen1RenderFillTwoSided, GL_TRIANGLES, &gen1DrawBatch},
        {kGen1RenderFillTwoSided, GL_TRIANGLE_FAN, &gen1DrawBatchExpanded},
        {kGen1RenderFillTwoSided, GL_POLYGON, &gen1DrawBatchExpanded},
        {kGen1RenderFillTwoSided, GL_QUADS, &gen1DrawBatchQuadTriangles},
        {kGen1RenderLine, GL_LINE_STRIP, &gen1DrawBatch},
        {kGen1RenderLine, GL_QUAD_STRIP, gen1DrawBatchEdges[GL_QUAD_STRIP - GL_TRIANGLES]},
        {kGen1RenderLineMasked, GL_POLYGON, gen1DrawBatchEdgesMasked[GL_POLYGON - GL_TRIANGLES]},
        {kGen1RenderPoint, GL_POINTS, &gen1DrawBatch},
        {kGen1RenderPoint, GL_QUADS, &gen1DrawBatchPoints},
    };
    for (const Case& k : cases) EXPECT_EQ(gen1BatchRenderTable[k.row][k.mode], k.proc) << k.row << " " << k.mode;
    EXPECT_EQ(gen1PrimTypeTable[GL_LINE_LOOP], 3u);
    EXPECT_EQ(gen1PrimTypeTable[GL_QUAD_STRIP], 6u);
    EXPECT_EQ(gen1PrimTypeTable[GL_POLYGON], 5u);
}

}  // namespace
