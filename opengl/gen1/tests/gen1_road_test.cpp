// The first generation's road through the gl* exports, on a Gen1 context
// over the recording escape service: what the context's own table holds,
// the state block the validation writes before a draw, and the stream and
// draw packets of glBegin/glEnd batches, glDrawArrays and glDrawElements,
// read back through the decoder with every vertex fetched from the ring.
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

#include "opengl/dispatch/cell.h"
#include "opengl/gen1/array_draw.h"
#include "opengl/gen1/tests/gen1_fixture.h"
#include "opengl/hw/dma_buffer.h"
#include "opengl/shell/command_buffer.h"

namespace {

using hlxtest::Gen1Item;
using hlxtest::Gen1Stream;

[[maybe_unused]] float Float(uint32_t w) { return std::bit_cast<float>(w); }

class Gen1Road : public hlxtest::Gen1Test {
protected:
    void SetUp() override {
        Gen1Test::SetUp();
        ASSERT_TRUE(StartGen1());
    }
    // What the exports wrote since `mark`, the streams read from the ring.
    Gen1Stream Since(const uint32_t* mark) {
        const DmaBufferRecord* r = &c()->dma;
        auto resolve = [r](uint32_t gpu, uint32_t bytes) -> const void* {
            const uint64_t used = static_cast<uint64_t>(r->cursor - r->start) * 4;
            if (gpu < r->gpuAddress || uint64_t{gpu} - r->gpuAddress + bytes > used) return nullptr;
            return r->start + (gpu - r->gpuAddress) / 4;
        };
        return hlxtest::DecodeGen1(mark, static_cast<size_t>(c()->cb.cursor - mark), resolve);
    }
    static std::vector<const Gen1Item*> Of(const Gen1Stream& s, Gen1Item::Kind kind) {
        std::vector<const Gen1Item*> out;
        for (const Gen1Item& i : s.items)
            if (i.kind == kind) out.push_back(&i);
        return out;
    }
};

// Positions of vertex i: (i, 100 + i, 200 + i); colours (1000 + i, ...).
void Vertex(int i) { glVertex3f(float(i), 100.0f + float(i), 200.0f + float(i)); }
void Color(int i) { glColor3f(1000.0f + float(i), 2000.0f + float(i), 3000.0f + float(i)); }

// The position x of each vertex a draw fetches.
[[maybe_unused]] std::vector<int> Order(const Gen1Item& draw) {
    std::vector<int> out;
    for (const auto& v : draw.vertices) out.push_back(static_cast<int>(Float(v.at(0))));
    return out;
}

// One triangle from float arrays with depth testing, as an application's
// first draw: the state block, then the streams and the draw.
TEST_F(Gen1Road, DrawArraysWritesTheStateBlockThenStreamsAndDraw) {
    static const GLfloat v[9] = {10, 11, 12, 20, 21, 22, 30, 31, 32};
    static const GLfloat col[9] = {0.25f, 0.5f, 0.75f, 1, 0, 0, 0, 1, 0};
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    glVertexPointer(3, GL_FLOAT, 0, v);
    glColorPointer(3, GL_FLOAT, 0, col);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    const uint32_t* mark = Mark();
    glDrawArrays(GL_TRIANGLES, 0, 3);
    EXPECT_EQ(c()->immediateTable.cells[kSlot_DrawArrays], dispCell(&hwDrawArrays));
    const Gen1Stream s = Since(mark);
    ASSERT_EQ(s.errors(), 0u) << s.text();

    // The state block: depth code 2 (GL_LEQUAL) in bits 4-6, the depth
    // enable of the buffer word, the closing word last, filled out to whole
    // 64-byte lines.
    bool found = false;
    EXPECT_EQ((s.last(0x70B, &found) >> 4) & 7, 2u);
    EXPECT_TRUE(found);
    EXPECT_NE(s.last(0x70F) & 0x100, 0u);
    size_t closing = 0, streams = 0;
    for (size_t k = 0; k < s.items.size(); ++k) {
        if (s.items[k].kind == Gen1Item::Write && s.items[k].reg == 0x710) closing = k;
        if (s.items[k].kind == Gen1Item::Streams) streams = k;
    }
    for (size_t k = closing + 1; k < streams; ++k) EXPECT_EQ(s.items[k].kind, Gen1Item::Filler) << s.text();
    const uint32_t blockWords = s.items[streams].at;
    EXPECT_EQ(reinterpret_cast<uintptr_t>(mark + blockWords) % 64, 0u) << "the block ends on a line";

    // Two streams of three-word elements, then the draw of three vertices
    // walked in order as one triangle list.
    const uint32_t* p = mark + blockWords;
    EXPECT_EQ(p[0], 0xC0032F00u);
    EXPECT_EQ(p[1], 2u);
    EXPECT_EQ(p[2], 0x03030303u);
    EXPECT_EQ(p[5], 0xC0012800u);
    EXPECT_EQ(p[6], 0x80000002u);
    EXPECT_EQ(p[7], 0x000303E4u);
    EXPECT_EQ(mark + blockWords + 8, c()->cb.cursor);
    // The chip reads back the arrays' own values.
    const auto draws = Of(s, Gen1Item::Draw);
    ASSERT_EQ(draws.size(), 1u);
    ASSERT_EQ(draws[0]->vertices.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        ASSERT_EQ(draws[0]->vertices[i].size(), 6u);
        for (size_t k = 0; k < 3; ++k) {
            EXPECT_EQ(Float(draws[0]->vertices[i][k]), v[3 * i + k]);
            EXPECT_EQ(Float(draws[0]->vertices[i][3 + k]), col[3 * i + k]);
        }
    }
}

// glBegin/glEnd batches: the format word and descriptors by the calls a
// batch saw, quads one strip each, lit flat quad strips expanded. A lit
// batch without glNormal sends the current normal as one element.
TEST_F(Gen1Road, BatchesThroughBeginAndEnd) {
    struct Case {
        const char* what;
        void (*state)();
        GLenum mode;
        int n;
        bool color;
        bool twoD;
        uint32_t format;      // 0: not checked
        uint32_t descriptor;  // of the second stream; 0: not checked
        std::vector<uint32_t> controls;
    } const cases[] = {
        {"colour per vertex", [] {}, GL_TRIANGLES, 3, true, false, 0x80000002, 0x0303, {0x000303E4}},
        {"constant colour", [] {}, GL_TRIANGLES, 3, false, false, 0x80000006, 0x0004, {0x000303E4}},
        {"two-coordinate positions", [] {}, GL_TRIANGLES, 3, true, true, 0x00000002, 0, {0x000303E4}},
        {"quads", [] {}, GL_QUADS, 12, true, false, 0, 0, {0x000403E6, 0x000403E6, 0x000403E6}},
        {"smooth lit quad strip",
         [] {
             glEnable(GL_LIGHTING);
             glShadeModel(GL_SMOOTH);
         },
         GL_QUAD_STRIP, 10, true, false, 0, 0x0003, {0x000A03E6}},
        {"colour sum, secondary colour inherited", [] { glEnable(GL_COLOR_SUM); }, GL_TRIANGLES, 3, true, false, 0,
         0x0303, {0x000303E4}},
        {"flat lit quad strip",
         [] {
             glEnable(GL_LIGHTING);
             glShadeModel(GL_FLAT);
         },
         GL_QUAD_STRIP, 10, true, false, 0, 0, {0x001803E4}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        glDisable(GL_LIGHTING);
        glDisable(GL_COLOR_SUM);
        glShadeModel(GL_SMOOTH);
        k.state();
        // The first batch after a change validates; the second is read.
        glBegin(GL_POINTS);
        glVertex3f(0, 0, 0);
        glEnd();
        const uint32_t* mark = Mark();
        glBegin(k.mode);
        for (int i = 0; i < k.n; ++i) {
            if (k.color) Color(i);
            if (k.twoD) glVertex2f(float(i), 100.0f + float(i));
            else Vertex(i);
        }
        glEnd();
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        const Gen1Stream s = Since(mark);
        ASSERT_EQ(s.errors(), 0u) << s.text();
        const auto draws = Of(s, Gen1Item::Draw);
        ASSERT_EQ(draws.size(), k.controls.size()) << s.text();
        for (size_t d = 0; d < draws.size(); ++d) EXPECT_EQ(draws[d]->control, k.controls[d]) << s.text();
        if (k.format) {
            EXPECT_EQ(draws[0]->format, k.format) << s.text();
        }
        const auto streams = Of(s, Gen1Item::Streams);
        ASSERT_FALSE(streams.empty());
        if (k.descriptor) {
            ASSERT_GE(streams[0]->words.size(), 2u) << s.text();
            EXPECT_EQ(streams[0]->words[1], k.descriptor) << s.text();
        }
    }
}

// Two-sided lighting with equal materials: strips and fans reach the chip
// as triangle lists; outlined triangles as one line list, the colour per
// vertex or, when constant, one element.
TEST_F(Gen1Road, ExpansionsAndPolygonModes) {
    struct Case {
        const char* what;
        void (*state)();
        GLenum mode;
        int n;
        bool color;
        uint32_t control;
        std::vector<int> order;  // empty: not checked
        size_t colorElements;    // of the colour stream; 0: not checked
    } const cases[] = {
        {"two-sided strip",
         [] {
             glEnable(GL_LIGHTING);
             glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, GL_TRUE);
         },
         GL_TRIANGLE_STRIP, 6, false, 0x000C03E4, {0, 1, 2, 2, 1, 3, 2, 3, 4, 4, 3, 5}, 0},
        {"two-sided fan",
         [] {
             glEnable(GL_LIGHTING);
             glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, GL_TRUE);
         },
         GL_TRIANGLE_FAN, 6, false, 0x000C03E4, {0, 1, 2, 0, 2, 3, 0, 3, 4, 0, 4, 5}, 0},
        {"outlined triangles", [] { glPolygonMode(GL_FRONT_AND_BACK, GL_LINE); }, GL_TRIANGLES, 9, true,
         0x001203E2, {0, 1, 1, 2, 2, 0, 3, 4, 4, 5, 5, 3, 6, 7, 7, 8, 8, 6}, 18},
        {"outlined triangles, one colour", [] { glPolygonMode(GL_FRONT_AND_BACK, GL_LINE); }, GL_TRIANGLES, 9,
         false, 0x001203E2, {}, 1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        glDisable(GL_LIGHTING);
        glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, GL_FALSE);
        glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
        k.state();
        glBegin(GL_POINTS);
        glVertex3f(0, 0, 0);
        glEnd();
        const uint32_t* mark = Mark();
        glBegin(k.mode);
        for (int i = 0; i < k.n; ++i) {
            if (k.color) Color(i);
            Vertex(i);
        }
        glEnd();
        const Gen1Stream s = Since(mark);
        ASSERT_EQ(s.errors(), 0u) << s.text();
        const auto draws = Of(s, Gen1Item::Draw);
        ASSERT_EQ(draws.size(), 1u) << s.text();
        EXPECT_EQ(draws[0]->control, k.control);
        if (!k.order.empty()) {
            EXPECT_EQ(Order(*draws[0]), k.order);
        }
        if (k.colorElements) {
            const AttribArrayRecord& color = c()->vertexBuffer.records[kHwSetBatch][kHwSlotColor];
            EXPECT_EQ(color.elementCount, k.colorElements);
        }
    }
}

// Flat shading through the exports: whatever form the chip draws a
// primitive in, the vertex it takes the flat value from (the last of each
// triangle, or the one element of a constant stream) carries the value of
// GL's provoking vertex: a quad's fourth, a quad strip's quad's fourth, a
// polygon's first.
TEST_F(Gen1Road, FlatShadingTakesTheProvokingValues) {
    struct Case {
        const char* what;
        void (*state)();
        GLenum mode;
        int n;
        bool normals;  // glNormal3f per vertex (lit); else glColor3f (unlit)
        bool constant; // the value is set once before glBegin instead
        std::vector<uint32_t> controls;
        std::vector<std::vector<int>> values;  // per draw: word 3 of each vertex, less its base
    } const cases[] = {
        // Each quad a 4-vertex strip p0 p1 p3 p2 with one colour element.
        {"unlit quads", [] {}, GL_QUADS, 8, false, false, {0x000403E6, 0x000403E6}, {{3, 3, 3, 3}, {7, 7, 7, 7}}},
        // As a strip: triangle j ends on element j + 2, which must hold the
        // fourth vertex of its quad: 3 for triangles 0-1, 5 for 2-3, 7 for 4-5.
        {"unlit quad strip", [] {}, GL_QUAD_STRIP, 8, false, false, {0x000803E6}, {{3, 3, 3, 3, 5, 5, 7, 7}}},
        {"lit quad as two triangles", [] { glEnable(GL_LIGHTING); }, GL_QUADS, 4, true, false, {0x000603E4},
         {{3, 3, 3, 3, 3, 3}}},
        // p1 p2 p0, p2 p3 p0, p3 p4 p0, one normal element: p0's.
        {"two-sided polygon as triangles",
         [] {
             glEnable(GL_LIGHTING);
             glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, GL_TRUE);
         },
         GL_POLYGON, 5, true, false, {0x000903E4}, {{0, 0, 0, 0, 0, 0, 0, 0, 0}}},
        // A value set once (here vertex 9's) is the one every vertex takes.
        {"unlit quads, one colour", [] {}, GL_QUADS, 8, false, true, {0x000403E6, 0x000403E6},
         {{9, 9, 9, 9}, {9, 9, 9, 9}}},
        {"unlit quad strip, one colour", [] {}, GL_QUAD_STRIP, 8, false, true, {0x000803E6},
         {std::vector<int>(8, 9)}},
        {"lit quad, one normal", [] { glEnable(GL_LIGHTING); }, GL_QUADS, 4, true, true, {0x000603E4},
         {std::vector<int>(6, 9)}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        glDisable(GL_LIGHTING);
        glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, GL_FALSE);
        glShadeModel(GL_FLAT);
        k.state();
        glBegin(GL_POINTS);
        glVertex3f(0, 0, 0);
        glEnd();
        auto value = [&k](int i) {
            if (k.normals) glNormal3f(5000.0f + float(i), 5100.0f + float(i), 5200.0f + float(i));
            else Color(i);
        };
        if (k.constant) value(9);
        const uint32_t* mark = Mark();
        glBegin(k.mode);
        for (int i = 0; i < k.n; ++i) {
            if (!k.constant) value(i);
            Vertex(i);
        }
        glEnd();
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        const Gen1Stream s = Since(mark);
        ASSERT_EQ(s.errors(), 0u) << s.text();
        const auto draws = Of(s, Gen1Item::Draw);
        ASSERT_EQ(draws.size(), k.controls.size()) << s.text();
        const float base = k.normals ? 5000.0f : 1000.0f;
        for (size_t d = 0; d < draws.size(); ++d) {
            EXPECT_EQ(draws[d]->control, k.controls[d]);
            std::vector<int> got;
            for (const auto& v : draws[d]->vertices) got.push_back(static_cast<int>(Float(v.at(3)) - base));
            EXPECT_EQ(got, k.values[d]) << s.text();
        }
    }
    glShadeModel(GL_SMOOTH);
}

// The array draws' argument errors write nothing; a trimmed-away draw is
// no error; a line loop closes as a strip; indices go rebased, two to a
// word, with the wait behind a repeated last index.
TEST_F(Gen1Road, ArrayDrawsThroughTheExports) {
    std::vector<GLfloat> v(3 * 1024);
    for (size_t i = 0; i < 1024; ++i) {
        v[3 * i] = float(i);
        v[3 * i + 1] = 100.0f + float(i);
        v[3 * i + 2] = 200.0f + float(i);
    }
    glEnableClientState(GL_VERTEX_ARRAY);
    glVertexPointer(3, GL_FLOAT, 0, v.data());
    glDrawArrays(GL_POINTS, 0, 1);  // validates
    const GLushort some[5] = {7, 9, 8, 12, 9};

    struct Refused {
        const char* what;
        void (*call)(const GLushort*);
        GLenum error;
    } const refused[] = {
        {"negative count", [](const GLushort*) { glDrawArrays(GL_POINTS, 0, -1); }, GL_INVALID_VALUE},
        {"mode 10", [](const GLushort*) { glDrawArrays(10, 0, 3); }, GL_INVALID_ENUM},
        {"float indices", [](const GLushort* i) { glDrawElements(GL_POINTS, 5, GL_FLOAT, i); }, GL_INVALID_ENUM},
        {"inside glBegin",
         [](const GLushort*) {
             glBegin(GL_POINTS);
             glDrawArrays(GL_POINTS, 0, 3);
             glEnd();
         },
         GL_INVALID_OPERATION},
        {"two triangle vertices", [](const GLushort*) { glDrawArrays(GL_TRIANGLES, 0, 2); }, GL_NO_ERROR},
    };
    for (const Refused& r : refused) {
        SCOPED_TRACE(r.what);
        const uint32_t* mark = Mark();
        r.call(some);
        EXPECT_EQ(glGetError(), r.error);
        EXPECT_EQ(Mark(), mark);
    }

    // The loop through the immediate entries, closed by its first vertex.
    const uint32_t* mark = Mark();
    glDrawArrays(GL_LINE_LOOP, 0, 4);
    Gen1Stream s = Since(mark);
    auto draws = Of(s, Gen1Item::Draw);
    ASSERT_EQ(draws.size(), 1u) << s.text();
    EXPECT_EQ(draws[0]->control, 0x000503E3u);
    EXPECT_EQ(Order(*draws[0]), (std::vector<int>{0, 1, 2, 3, 0}));

    // Indices 7, 9, 8, 12, 9 less their minimum 7, the last repeating.
    mark = Mark();
    glDrawElements(GL_POINTS, 5, GL_UNSIGNED_SHORT, some);
    s = Since(mark);
    ASSERT_EQ(s.errors(), 0u) << s.text();
    draws = Of(s, Gen1Item::Draw);
    ASSERT_EQ(draws.size(), 1u) << s.text();
    const uint32_t* p = mark + draws[0]->at;
    EXPECT_EQ(p[0], 0xC0042800u);
    EXPECT_EQ(p[2], 0x000503D1u);
    EXPECT_EQ(p[3], 0x00020000u);
    EXPECT_EQ(p[4], 0x00050001u);
    EXPECT_EQ(p[5], 0x00000002u);
    EXPECT_EQ(p[6], 0x000005C8u);
    EXPECT_EQ(p[7], 0x00008000u);
    EXPECT_EQ(p + 8, Mark());
    EXPECT_EQ(Order(*draws[0]), (std::vector<int>{7, 9, 8, 12, 9}));

    // Four indices spanning 1,000 vertices: one by one, as a batch.
    const GLushort sparse[4] = {0, 999, 500, 3};
    mark = Mark();
    glDrawElements(GL_POINTS, 4, GL_UNSIGNED_SHORT, sparse);
    s = Since(mark);
    draws = Of(s, Gen1Item::Draw);
    ASSERT_EQ(draws.size(), 1u) << s.text();
    EXPECT_EQ(draws[0]->control, 0x000403E1u) << "walked in order, not indexed";
    EXPECT_EQ(Order(*draws[0]), (std::vector<int>{0, 999, 500, 3}));
}

// The x of each inline vertex (the position's first word), for layouts
// of `words` words a vertex.
std::vector<float> InlineX(const Gen1Item& item, size_t words) {
    std::vector<float> out;
    for (size_t k = 0; k + words <= item.words.size(); k += words) out.push_back(Float(item.words[k]));
    return out;
}

// Triangles the chip's primitives cannot take as a batch reach the host
// pipeline, which hands each on to the chip as inline vertices: flagged
// points, grouped edges, or stippled edges in pairs.
TEST_F(Gen1Road, HostPipelineTrianglesGoInline) {
    constexpr float a = -0.5f, b = 0.5f, cx = 0.0f;  // the three vertices by x
    struct Case {
        const char* what;
        GLenum front, back;
        bool stipple;
        bool flags[3];
        uint32_t control;
        std::vector<float> order;
    } const cases[] = {
        {"points of a and c", GL_POINT, GL_POINT, false, {true, false, true}, 0x00060179, {a, b, cx, cx, a, b}},
        {"front outlined, back filled", GL_LINE, GL_FILL, false, {true, true, true}, 0x0009017A,
         {a, b, cx, b, cx, a, cx, a, b}},
        {"stippled outline in pairs", GL_LINE, GL_FILL, true, {true, true, true}, 0x00060172, {a, b, b, cx, cx, a}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        glPolygonMode(GL_FRONT, k.front);
        glPolygonMode(GL_BACK, k.back);
        if (k.stipple) {
            glEnable(GL_LINE_STIPPLE);
            glLineStipple(1, 0xF0F0);
        } else {
            glDisable(GL_LINE_STIPPLE);
        }
        glBegin(GL_POINTS);
        glVertex3f(0, 0, 0);
        glEnd();
        const uint32_t* mark = Mark();
        // Counter-clockwise: the front face.
        glBegin(GL_TRIANGLES);
        glEdgeFlag(k.flags[0]);
        glVertex3f(a, -0.5f, 0.25f);
        glEdgeFlag(k.flags[1]);
        glVertex3f(b, -0.5f, 0.25f);
        glEdgeFlag(k.flags[2]);
        glVertex3f(cx, 0.5f, 0.25f);
        glEnd();
        glEdgeFlag(GL_TRUE);
        const Gen1Stream s = Since(mark);
        ASSERT_EQ(s.errors(), 0u) << s.text();
        const auto inl = Of(s, Gen1Item::Inline);
        ASSERT_EQ(inl.size(), 1u) << s.text();
        EXPECT_EQ(inl[0]->format, 0x80000007u);
        EXPECT_EQ(inl[0]->control, k.control);
        // Position and colour: eight words a vertex.
        EXPECT_EQ(InlineX(*inl[0], 8), k.order);
        EXPECT_TRUE(Of(s, Gen1Item::Draw).empty());
    }
}

// A translation under an identity projection reaches the T&L unit before
// the draw as the row-major matrix of slot 4.
TEST_F(Gen1Road, TranslationReachesTheTransformUnitBeforeTheDraw) {
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glTranslatef(1, 2, 3);
    const uint32_t* mark = Mark();
    glBegin(GL_TRIANGLES);
    for (int i = 0; i < 3; ++i) Vertex(i);
    glEnd();
    const Gen1Stream s = Since(mark);
    ASSERT_EQ(s.errors(), 0u) << s.text();
    const Gen1Item* matrix = nullptr;
    size_t matrixAt = 0, drawAt = 0;
    for (size_t k = 0; k < s.items.size(); ++k) {
        if (s.items[k].kind == Gen1Item::TclVector && s.items[k].slot == 0x10010) {
            matrix = &s.items[k];
            matrixAt = k;
        }
        if (s.items[k].kind == Gen1Item::Draw) drawAt = k;
    }
    ASSERT_NE(matrix, nullptr) << s.text();
    EXPECT_LT(matrixAt, drawAt);
    const float expected[16] = {1, 0, 0, 1, 0, 1, 0, 2, 0, 0, 1, 3, 0, 0, 0, 1};
    ASSERT_EQ(matrix->words.size(), 16u);
    for (size_t i = 0; i < 16; ++i) EXPECT_EQ(Float(matrix->words[i]), expected[i]) << i;
    // The packet as written: the slot select, then sixteen words to the
    // vector port.
    const uint32_t* p = mark + matrix->at;
    EXPECT_EQ(p[-2], 0x00000880u);
    EXPECT_EQ(p[-1], 0x00010010u);
    EXPECT_EQ(p[0], 0x000F8881u);
}

// The chip's vertex path turned off by its option: the host pipeline
// transforms every vertex and hands its groups to the chip whole, cut into
// packets of at most 576 vertices (strips overlapping by two).
class Gen1HostVertexRoad : public Gen1Road {
protected:
    void BeforeMakeCurrent() override { c()->options.hwVertexPathEnabled = 0; }
};

// The host pipeline's groups of 48 vertices, a strip's carrying its last
// two vertices into the next: the chip gets one packet per group.
TEST_F(Gen1HostVertexRoad, HostGroupsArriveWholeOnePacketEach) {
    struct Case {
        GLenum mode;
        uint32_t code;  // the chip's inline primitive
        int n;
        int carried;  // vertices a group repeats from the one before
    } const cases[] = {
        {GL_TRIANGLES, 0x174, 999, 0},
        {GL_TRIANGLE_STRIP, 0x176, 600, 2},
        {GL_LINE_STRIP, 0x173, 100, 1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.mode);
        // Group sizes worked from the group limit: a full group takes 48,
        // the carried vertices counting among them.
        std::vector<uint32_t> controls;
        for (int left = k.n, first = 1; left > (first ? 0 : k.carried);) {
            const int size = left < 48 ? left : 48;
            controls.push_back((uint32_t(size) << 16) | k.code);
            left -= size;
            if (left > 0) left += k.carried;
            first = 0;
        }
        glBegin(GL_POINTS);
        glVertex3f(0, 0, 0);
        glEnd();
        const uint32_t* mark = Mark();
        glBegin(k.mode);
        for (int i = 0; i < k.n; ++i) glVertex3f(0.001f * float(i), 0.0005f * float(i % 2 ? i : -i), 0.25f);
        glEnd();
        const Gen1Stream s = Since(mark);
        ASSERT_EQ(s.errors(), 0u) << s.text();
        const auto inl = Of(s, Gen1Item::Inline);
        ASSERT_EQ(inl.size(), controls.size()) << s.text();
        std::vector<float> previous;
        for (size_t p = 0; p < inl.size(); ++p) {
            EXPECT_EQ(inl[p]->control, controls[p]) << p;
            const std::vector<float> x = InlineX(*inl[p], 8);
            if (!previous.empty() && k.carried) {
                EXPECT_EQ(std::vector<float>(x.begin(), x.begin() + k.carried),
                          std::vector<float>(previous.end() - k.carried, previous.end()))
                    << "packet " << p << " starts on the last of the one before";
            }
            previous = x;
        }
    }
}

// A buffer the stream was redirected into (as the far-plane capture does)
// starts with the whole state the context is in, and its free space and
// flush mark are its own.
TEST_F(Gen1Road, RedirectedBufferStartsWithTheFullState) {
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glViewport(0, 0, 320, 240);
    glBegin(GL_POINTS);
    glVertex3f(0, 0, 0);
    glEnd();
    CommandBuffer& cb = c()->cb;
    const CommandBuffer saved = cb;
    const uint32_t savedFree = c()->freeSpace;
    alignas(32) static uint32_t side[4096];
    cb.start = cb.cursor = side;
    cb.end = side + 4096;
    icdResetCommandSpace(c(), 0);
    const Gen1Stream s = hlxtest::DecodeGen1(side, static_cast<size_t>(cb.cursor - side));
    const uint32_t* cursor = cb.cursor;
    const uint32_t freeSpace = c()->freeSpace;
    const uint32_t* flushMark = cb.lastFlushed;
    cb = saved;
    c()->freeSpace = savedFree;
    ASSERT_EQ(s.errors(), 0u) << s.text();
    bool found = false;
    EXPECT_EQ((s.last(0x70B, &found) >> 4) & 7, 2u) << s.text();
    EXPECT_TRUE(found);
    EXPECT_EQ(s.last(0x70E), shadow().enableControl);
    // The viewport's x scale: half the width.
    EXPECT_EQ(Float(s.last(0x766)), 160.0f) << s.text();
    EXPECT_EQ(freeSpace, static_cast<uint32_t>(std::min<ptrdiff_t>(side + 4096 - cursor - 64, 16382) * 2));
    EXPECT_EQ(flushMark, cursor);
}

}  // namespace
