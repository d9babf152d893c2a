// Faces drawn as points or outlines and polygon offset, through the gl*
// exports on a host-path context: which vertices and edges a face hands on,
// in which face's colour, and the depth the offset adds for the draw only.
#include <gtest/gtest.h>

#include "opengl/swpipe/tests/host_surface_fixture.h"

namespace {

using Pixels = std::vector<std::pair<int32_t, int32_t>>;

class GlPolygonModes : public hlxtest::HostSurfaceTest {
protected:
    struct V {
        float x, y, z;
        bool edge;
    };
    void Triangle(const V (&v)[3]) {
        glBegin(GL_TRIANGLES);
        for (const V& p : v) {
            glEdgeFlag(p.edge ? GL_TRUE : GL_FALSE);
            glVertex3f(p.x, p.y, p.z);
        }
        glEnd();
    }
    std::vector<hlxtest::SeenLine>& lines() { return hlxtest::seenLines(); }
};

// A back face in GL_LINE while the front fills: its three flagged edges go
// to the line proc in order, in the back colour with two-sided lighting and
// the front colour without; a front face in the same state fills.
TEST_F(GlPolygonModes, BackFaceOutlinedInItsLitColour) {
    const float zero[4] = {0, 0, 0, 1}, red[4] = {1, 0, 0, 1}, green[4] = {0, 1, 0, 1};
    glEnable(GL_LIGHTING);
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, zero);
    for (GLenum pname : {GL_AMBIENT, GL_DIFFUSE, GL_SPECULAR}) glMaterialfv(GL_FRONT_AND_BACK, pname, zero);
    glMaterialfv(GL_FRONT, GL_EMISSION, red);
    glMaterialfv(GL_BACK, GL_EMISSION, green);
    glPolygonMode(GL_FRONT, GL_FILL);
    glPolygonMode(GL_BACK, GL_LINE);
    const V back[3] = {{10.5f, 10.5f, 0, true}, {10.5f, 50.5f, 0, true}, {50.5f, 10.5f, 0, true}};
    for (const bool twoSided : {true, false}) {
        lines().clear();
        glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, twoSided);
        Triangle(back);
        ASSERT_EQ(lines().size(), 3u) << "two-sided " << twoSided;
        for (int i = 0; i < 3; ++i) {
            const hlxtest::SeenLine& l = lines()[i];
            EXPECT_NEAR(l.a[0], WindowX(back[i].x), 0.01);
            EXPECT_NEAR(l.a[1], WindowY(back[i].y), 0.01);
            EXPECT_NEAR(l.b[0], WindowX(back[(i + 1) % 3].x), 0.01);
            EXPECT_NEAR(l.b[1], WindowY(back[(i + 1) % 3].y), 0.01);
            EXPECT_EQ(l.color[0] > 0.0f, !twoSided) << "edge " << i << ", two-sided " << twoSided;
            EXPECT_EQ(l.color[1] > 0.0f, twoSided) << "edge " << i << ", two-sided " << twoSided;
            EXPECT_EQ(l.color[2], 0.0f);
        }
    }
    EXPECT_TRUE(Lit().empty()) << "an outlined face fills nothing";
    lines().clear();
    const V front[3] = {back[0], back[2], back[1]};
    Triangle(front);
    EXPECT_TRUE(lines().empty());
    EXPECT_EQ(Pixel(20, 20), 0xFF0000u) << "the front face fills in its colour";
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// The same back face through the real line rasteriser: its edges light in
// the back colour with two-sided lighting and in the front colour without,
// and its inside stays dark.
TEST_F(GlPolygonModes, BackFaceOutlinePixelsInTheFaceColour) {
    context()->backend.pickLineProcs = &swPickLineProcs;
    const float zero[4] = {0, 0, 0, 1}, red[4] = {1, 0, 0, 1}, green[4] = {0, 1, 0, 1};
    glEnable(GL_LIGHTING);
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, zero);
    for (GLenum pname : {GL_AMBIENT, GL_DIFFUSE, GL_SPECULAR}) glMaterialfv(GL_FRONT_AND_BACK, pname, zero);
    glMaterialfv(GL_FRONT, GL_EMISSION, red);
    glMaterialfv(GL_BACK, GL_EMISSION, green);
    glPolygonMode(GL_FRONT, GL_FILL);
    glPolygonMode(GL_BACK, GL_LINE);
    const V back[3] = {{10.5f, 10.5f, 0, true}, {10.5f, 50.5f, 0, true}, {50.5f, 10.5f, 0, true}};
    for (const bool twoSided : {true, false}) {
        SCOPED_TRACE(twoSided ? "two-sided" : "one-sided");
        glClear(GL_COLOR_BUFFER_BIT);
        glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, twoSided);
        Triangle(back);
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        EXPECT_TRUE(lines().empty()) << "drawn by the line rasteriser, not the recorder";
        const uint32_t expected = twoSided ? 0x00FF00u : 0xFF0000u;
        EXPECT_EQ(Pixel(10, 30), expected) << "left edge";
        EXPECT_EQ(Pixel(30, 10), expected) << "bottom edge";
        EXPECT_EQ(Pixel(30, 30), expected) << "slanted edge";
        EXPECT_EQ(Pixel(20, 20), 0u) << "inside";
        const Pixels lit = Lit();
        EXPECT_GT(lit.size(), 100u);
        for (const auto& [x, y] : lit) EXPECT_EQ(Pixel(x, y), expected) << x << ", " << y;
    }
}

// Flat outlines all take the provoking (last) vertex's colour; smooth ones
// start each edge in its first vertex's.
TEST_F(GlPolygonModes, OutlineColoursFollowTheShadeModel) {
    glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
    const float colors[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    const float pos[3][2] = {{10.5f, 10.5f}, {60.5f, 10.5f}, {10.5f, 60.5f}};
    for (const GLenum model : {GL_FLAT, GL_SMOOTH}) {
        lines().clear();
        glShadeModel(model);
        glBegin(GL_TRIANGLES);
        for (int i = 0; i < 3; ++i) {
            glColor3fv(colors[i]);
            glVertex2fv(pos[i]);
        }
        glEnd();
        ASSERT_EQ(lines().size(), 3u);
        for (int i = 0; i < 3; ++i) {
            const int from = model == GL_FLAT ? 2 : i;
            for (int k = 0; k < 3; ++k)
                EXPECT_EQ(lines()[i].color[k] > 0.0f, colors[from][k] > 0.0f)
                    << (model == GL_FLAT ? "flat" : "smooth") << " edge " << i << " component " << k;
        }
    }
}

// A vertex with its edge flag clear draws no point and starts no outline
// edge; a zero-area face still draws its vertices and edges, but fills
// nothing.
TEST_F(GlPolygonModes, EdgeFlagsAndZeroArea) {
    struct Row {
        const char* what;
        GLenum mode;
        V v[3];
        Pixels points;            // lit pixels
        std::vector<float> starts;  // x of each line's first end
    };
    const Row rows[] = {
        {"points, Q unflagged", GL_POINT, {{10.5f, 10.5f, 0, true}, {60.5f, 10.5f, 0, false}, {10.5f, 60.5f, 0, true}},
         {{10, 10}, {10, 60}}, {}},
        {"lines, Q unflagged", GL_LINE, {{10.5f, 10.5f, 0, true}, {60.5f, 10.5f, 0, false}, {10.5f, 60.5f, 0, true}},
         {}, {10.5f, 10.5f}},
        {"points, zero area", GL_POINT, {{10.5f, 10.5f, 0, true}, {20.5f, 10.5f, 0, true}, {30.5f, 10.5f, 0, true}},
         {{10, 10}, {20, 10}, {30, 10}}, {}},
        {"lines, zero area", GL_LINE, {{10.5f, 10.5f, 0, true}, {20.5f, 10.5f, 0, true}, {30.5f, 10.5f, 0, true}},
         {}, {10.5f, 20.5f, 30.5f}},
        {"fill, zero area", GL_FILL, {{10.5f, 10.5f, 0, true}, {20.5f, 10.5f, 0, true}, {30.5f, 10.5f, 0, true}},
         {}, {}},
    };
    glColor3f(1, 1, 1);
    for (const Row& r : rows) {
        glClear(GL_COLOR_BUFFER_BIT);
        lines().clear();
        glPolygonMode(GL_FRONT_AND_BACK, r.mode);
        Triangle(r.v);
        EXPECT_EQ(Lit(), r.points) << r.what;
        std::vector<float> starts;
        for (const auto& l : lines()) starts.push_back(l.a[0] - WindowX(0.0f));
        EXPECT_EQ(starts, r.starts) << r.what;
    }
}

// offset = r x units + m x factor on each window depth, r the smallest step
// of the depth buffer (2^-27 for 32 bits, not 1/(2^32 - 1)), m the larger
// depth slope; the vertices get their depths back after the draw, and an
// enabled offset of factor and units 0 leaves them alone.
TEST_F(GlPolygonModes, OffsetOutlinesMoveTheDepthForTheDrawOnly) {
    struct Row {
        int32_t depthBits;
        float factor, units;
        float zQ;  // window depth of Q before the offset; P and R have 0
        float expectedP, expectedQ;
    };
    const float r32 = 7.450580596923828125e-9f;  // 2^-27
    const Row rows[] = {
        {32, 0, 1, 0, r32, r32},
        {16, 0, 1, 0, 1.5259022e-5f, 1.5259022e-5f},
        {24, 0, 1, 0, 5.960465e-8f, 5.960465e-8f},
        {15, 0, 1, 0, 0, 0},
        {8, 0, 1, 0, 0, 0},
        {32, 0, 0, 0, 0, 0},
        // dz/dx = 0.1 over 100 pixels: m = 0.001, times 2.
        {32, 2, 0, 0.1f, 0.002f, 0.102f},
    };
    const int32_t bits = context()->formatRecord.depthBits;
    glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
    glEnable(GL_POLYGON_OFFSET_LINE);
    for (const Row& r : rows) {
        lines().clear();
        context()->formatRecord.depthBits = r.depthBits;
        glPolygonOffset(r.factor, r.units);
        // Window depth 0.5 - 0.5 z under glOrtho(.., -1, 1).
        const V v[3] = {{10.5f, 10.5f, 1, true}, {110.5f, 10.5f, 1 - 2 * r.zQ, true}, {10.5f, 110.5f, 1, true}};
        Triangle(v);
        ASSERT_EQ(lines().size(), 3u);
        const hlxtest::SeenLine& pq = lines()[0];
        EXPECT_NEAR(pq.a[2], r.expectedP, 1e-9) << r.depthBits << " bits, factor " << r.factor << ", units " << r.units;
        EXPECT_NEAR(pq.b[2], r.expectedQ, 1e-7) << r.depthBits << " bits, factor " << r.factor << ", units " << r.units;
        EXPECT_NEAR(pq.va->window[2], 0.0f, 1e-12) << "P's depth after the draw";
        EXPECT_NEAR(pq.vb->window[2], r.zQ, 1e-7) << "Q's depth after the draw";
    }
    context()->formatRecord.depthBits = bits;
}

// A filled face offset beyond the far end of the depth range stores the
// largest depth there, not a depth wrapped round to the near end: the row
// runs from 0.95 to 1.05 after an offset of 50 x 0.001.
TEST_F(GlPolygonModes, OffsetFillHoldsDepthToTheRange) {
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_ALWAYS);
    glEnable(GL_POLYGON_OFFSET_FILL);
    glPolygonOffset(50, 0);
    glColor3f(1, 1, 1);
    // Window depth 0.9 at x = 0.5 rising to 1.0 at x = 100.5.
    const V v[3] = {{0.5f, 0.5f, -0.8f, true}, {100.5f, 0.5f, -1.0f, true}, {0.5f, 100.5f, -0.8f, true}};
    Triangle(v);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    const int32_t depthBits = context()->formatRecord.depthBits;
    ASSERT_GT(depthBits, 0);
    const uint32_t full = depthBits >= 32 ? 0xFFFFFFFFu : (1u << depthBits) - 1u;
    const uint32_t mask = depthBits >= 32 ? 0xFFFFFFFFu : (1u << depthBits) - 1u;
    EXPECT_EQ(Pixel(80, 2), 0xFFFFFFu);
    EXPECT_EQ(Depth(80, 2) & mask, full) << "beyond the far end";
    EXPECT_EQ(Depth(60, 2) & mask, full);
    const double near = static_cast<double>(Depth(10, 2) & mask) / full;
    EXPECT_NEAR(near, 0.96, 0.002) << "inside the range: 0.9 + 0.001 x 10 + 0.05";
}


// An outlined back face offset past the far end of the depth range part way
// along its x-major edges (window depth 0.99 at P and Q, 1.0 at R, plus
// 2^19 x 2^-27 = 0.0039 or more): every edge pixel is drawn, none at a
// depth wrapped round to the near end, and the pixels beyond the far end
// store the largest depth.
TEST_F(GlPolygonModes, OffsetOutlinesHoldDepthToTheRange) {
    context()->backend.pickLineProcs = &swPickLineProcs;
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
    glEnable(GL_POLYGON_OFFSET_LINE);
    glPolygonOffset(0, 524288.0f);
    glColor3f(1, 1, 1);
    const V v[3] = {{10.5f, 10.5f, -0.98f, true}, {10.5f, 110.5f, -0.98f, true}, {130.5f, 10.5f, -1.0f, true}};
    Triangle(v);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    const int32_t depthBits = context()->formatRecord.depthBits;
    ASSERT_GT(depthBits, 0);
    const uint32_t full = depthBits >= 32 ? 0xFFFFFFFFu : (1u << depthBits) - 1u;
    const Pixels lit = Lit();
    EXPECT_GT(lit.size(), 300u);
    for (const auto& [x, y] : lit) {
        EXPECT_GE(static_cast<double>(Depth(x, y) & full) / full, 0.9939) << x << ", " << y;
    }
    for (const int32_t x : {100, 120}) {
        EXPECT_EQ(Pixel(x, 10), 0xFFFFFFu) << x;
        EXPECT_EQ(Depth(x, 10) & full, full) << "beyond the far end, " << x;
    }
}

}  // namespace

namespace {

// Vertices drawn as points take the offset too, and a later glPolygonOffset
// alone (which touches no point state) still reaches them: 0.2 at P plus
// 100 x the slope 0.001.
TEST_F(GlPolygonModes, OffsetPointsFollowALaterPolygonOffset) {
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_ALWAYS);
    glPolygonMode(GL_FRONT_AND_BACK, GL_POINT);
    glEnable(GL_POLYGON_OFFSET_POINT);
    glColor3f(1, 1, 1);
    // Window depth 0.5 - 0.5 z: 0.2 at P and R, 0.3 at Q.
    const V v[3] = {{10.5f, 10.5f, 0.6f, true}, {110.5f, 10.5f, 0.4f, true}, {10.5f, 110.5f, 0.6f, true}};
    const int32_t depthBits = context()->formatRecord.depthBits;
    ASSERT_GT(depthBits, 0);
    const double full = depthBits >= 32 ? 4294967295.0 : static_cast<double>((1u << depthBits) - 1u);
    const uint32_t mask = depthBits >= 32 ? 0xFFFFFFFFu : (1u << depthBits) - 1u;
    struct Row {
        float factor;
        double expectedP, expectedQ;
    };
    for (const Row& r : {Row{0, 0.2, 0.3}, Row{100, 0.3, 0.4}}) {
        glPolygonOffset(r.factor, 0);
        Triangle(v);
        EXPECT_NEAR((Depth(10, 10) & mask) / full, r.expectedP, 1e-4) << "factor " << r.factor;
        EXPECT_NEAR((Depth(110, 10) & mask) / full, r.expectedQ, 1e-4) << "factor " << r.factor;
    }
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// A face in GL_LINE or GL_POINT mode hands its edges or corners to the line
// or point entry, whose wrapper must not prepare the buffers again for each
// face: one draw of a 16-quad strip (32 faces, 64 outline edges) finishes
// the GPU once, as a filled one does, and the next draw once more. The
// finish is what presents an off-screen front buffer, so each extra one
// costs a whole-window copy.
int g_finishes;
void CountFinish(GLContext*) { ++g_finishes; }

TEST_F(GlPolygonModes, AQuadStripOfOutlinesPreparesTheBuffersOncePerDraw) {
    struct Row {
        GLenum mode;
        size_t lines;  // 4 edges per quad; the diagonals are not edges
    };
    constexpr Row kRows[] = {{GL_LINE, 64}, {GL_POINT, 0}, {GL_FILL, 0}};
    constexpr int kQuads = 16;
    float strip[(kQuads + 1) * 2][2];
    for (int i = 0; i <= kQuads; ++i) {
        strip[2 * i][0] = strip[2 * i + 1][0] = 8.0f + 6.0f * static_cast<float>(i);
        strip[2 * i][1] = 8.0f;
        strip[2 * i + 1][1] = 40.0f;
    }
    glEnableClientState(GL_VERTEX_ARRAY);
    glVertexPointer(2, GL_FLOAT, 0, strip);
    const auto finish = context()->backend.finish;
    for (const Row& r : kRows) {
        SCOPED_TRACE(r.mode);
        glPolygonMode(GL_FRONT_AND_BACK, r.mode);
        context()->backend.finish = &CountFinish;
        g_finishes = 0;
        lines().clear();
        glDrawArrays(GL_QUAD_STRIP, 0, (kQuads + 1) * 2);
        EXPECT_EQ(g_finishes, 1);
        EXPECT_EQ(lines().size(), r.lines);
        glDrawArrays(GL_QUAD_STRIP, 0, (kQuads + 1) * 2);
        EXPECT_EQ(g_finishes, 2);
        context()->backend.finish = finish;
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    }
    glDisableClientState(GL_VERTEX_ARRAY);
}

}  // namespace
