// Triangle set-up and fill, seen through the stencil buffer (GL_INCR on
// every drawn pixel counts coverage) and the colour buffer: the pixel-centre
// ownership rule, zero areas, culling, edge stepping, flat and smooth
// colours, clip rows and very wide surfaces.
#include <gtest/gtest.h>

#include <limits>

#include <cmath>

#include "opengl/core/enables.h"
#include "opengl/swpipe/raster.h"
#include "opengl/swpipe/tests/raster_fixture.h"

namespace {

using hlxtest::RasterContext;
using hlxtest::SurfaceShape;

SurfaceShape WithStencil(int32_t size = 16) {
    SurfaceShape s;
    s.width = s.height = size;
    s.separateStencil = true;
    return s;
}

// Counts of pixels with each stencil value 0, 1, 2+.
struct Coverage {
    int32_t zero = 0, one = 0, more = 0;
};
Coverage Count(const RasterContext& r) {
    Coverage c;
    for (int32_t j = 0; j < r.surface_.height; ++j)
        for (int32_t i = 0; i < r.surface_.width; ++i) {
            const uint8_t s = r.Stencil(i, j);
            (s == 0 ? c.zero : s == 1 ? c.one : c.more)++;
        }
    return c;
}

// The lower right half of the 8 x 8 square wound counter-clockwise in
// window coordinates (y up), then the upper left half clockwise: 28 and 36
// pixel centres.
void ExpectBothWindings(RasterContext& r, bool ccwDrawn, bool cwDrawn) {
    r.Triangle(RasterContext::Vertex(0, 0), RasterContext::Vertex(8, 0), RasterContext::Vertex(8, 8));
    EXPECT_EQ(Count(r).one, ccwDrawn ? 28 : 0);
    r.Triangle(RasterContext::Vertex(0, 0), RasterContext::Vertex(0, 8), RasterContext::Vertex(8, 8));
    EXPECT_EQ(Count(r).one, (ccwDrawn ? 28 : 0) + (cwDrawn ? 36 : 0)) << "clockwise";
}

}  // namespace

// The 8 x 8 square as two triangles: the shared diagonal goes to the
// triangle whose right edge it is, so every pixel is drawn exactly once;
// each triangle alone covers the pixels whose centres it contains.
TEST(TriangleFill, SquareHalvesShareTheDiagonalExactlyOnce) {
    struct Row {
        const char* name;
        bool lower, upper;
        int32_t count;
        bool (*inside)(int32_t i, int32_t j);
    };
    const Row kRows[] = {
        {"both", true, true, 64, [](int32_t i, int32_t j) { return i < 8 && j < 8; }},
        {"lower (0,0) (8,0) (8,8)", true, false, 28, [](int32_t i, int32_t j) { return i < 8 && j < 8 && i > j; }},
        {"upper (0,0) (8,8) (0,8)", false, true, 36, [](int32_t i, int32_t j) { return i < 8 && j < 8 && i <= j; }},
    };
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.name);
        RasterContext r(WithStencil());
        r.StencilCounting();
        r.Validate();
        if (row.lower) r.Triangle(RasterContext::Vertex(0, 0), RasterContext::Vertex(8, 0), RasterContext::Vertex(8, 8));
        if (row.upper) r.Triangle(RasterContext::Vertex(0, 0), RasterContext::Vertex(8, 8), RasterContext::Vertex(0, 8));
        const Coverage c = Count(r);
        EXPECT_EQ(c.one, row.count);
        EXPECT_EQ(c.more, 0);
        for (int32_t j = 0; j < 16; ++j)
            for (int32_t i = 0; i < 16; ++i) ASSERT_EQ(r.Stencil(i, j), row.inside(i, j) ? 1 : 0) << i << "," << j;
    }
}

// A fan of triangles around an off-grid centre, and a strip with edges at
// quarter-pixel positions: shared edges are never drawn twice or missed.
TEST(TriangleFill, NeighboursCoverEachPixelOnce) {
    RasterContext r(WithStencil());
    r.StencilCounting();
    r.Validate();
    const float cx = 7.3f, cy = 6.8f;
    const float ring[][2] = {{1, 1}, {14, 1}, {15, 9}, {9, 15}, {1, 14}};
    int32_t inside = 0;
    for (int k = 0; k < 5; ++k) {
        const float* a = ring[k];
        const float* b = ring[(k + 1) % 5];
        r.Triangle(RasterContext::Vertex(cx, cy), RasterContext::Vertex(a[0], a[1]), RasterContext::Vertex(b[0], b[1]));
    }
    // Pentagon coverage: centres strictly inside or on owned edges; count
    // only that nothing is drawn twice and the interior is filled.
    const Coverage c = Count(r);
    EXPECT_EQ(c.more, 0);
    EXPECT_GT(c.one, 120);
    for (int32_t j = 3; j < 11; ++j)
        for (int32_t i = 3; i < 11; ++i) EXPECT_EQ(r.Stencil(i, j), 1) << i << "," << j;
    inside = c.one;
    // The same pentagon as a fan around another centre covers the same pixels.
    RasterContext s(WithStencil());
    s.StencilCounting();
    s.Validate();
    for (int k = 1; k < 4; ++k)
        s.Triangle(RasterContext::Vertex(ring[0][0], ring[0][1]), RasterContext::Vertex(ring[k][0], ring[k][1]),
                   RasterContext::Vertex(ring[k + 1][0], ring[k + 1][1]));
    const Coverage d = Count(s);
    EXPECT_EQ(d.more, 0);
    EXPECT_EQ(d.one, inside);
}

TEST(TriangleFill, ZeroAreaDrawsNothingInEitherWinding) {
    const float kLines[][6] = {{0, 0, 4, 4, 8, 8}, {2, 3, 2, 3, 9, 9}, {1, 5, 7, 5, 12, 5}, {3, 1, 3, 1, 3, 1}};
    for (const auto& t : kLines) {
        RasterContext r(WithStencil());
        r.StencilCounting();
        r.Validate();
        const SwVertex a = RasterContext::Vertex(t[0], t[1]), b = RasterContext::Vertex(t[2], t[3]),
                       c = RasterContext::Vertex(t[4], t[5]);
        r.Triangle(a, b, c);
        r.Triangle(a, c, b);
        EXPECT_EQ(Count(r).zero, 256);
    }
}

// A vertex at w = 0 (window coordinates 0/0) or with an infinite
// coordinate has no clip code to stop it: its triangle draws nothing.
TEST(TriangleFill, NonFiniteWindowCoordinatesDrawNothing) {
    const float kNan = std::numeric_limits<float>::quiet_NaN(), kInf = std::numeric_limits<float>::infinity();
    const float kCorners[][2] = {{kNan, 3}, {3, kNan}, {kInf, 3}, {-kInf, 9}, {3, -kInf}};
    for (const auto& k : kCorners) {
        RasterContext r(WithStencil());
        r.StencilCounting();
        r.Validate();
        const SwVertex a = RasterContext::Vertex(1, 1), b = RasterContext::Vertex(12, 2),
                       c = RasterContext::Vertex(k[0], k[1]);
        r.Triangle(a, b, c);
        r.Triangle(a, c, b);
        EXPECT_EQ(Count(r).zero, 256);
    }
}

// GL_CULL_FACE by winding and front face, on bottom-up and top-down drawables.
TEST(TriangleFill, CullingDropsTheFaceItNames) {
    struct Row {
        GLenum cull, front;
        bool flip;
        bool ccwDrawn, cwDrawn;
    };
    const Row kRows[] = {
        {GL_BACK, GL_CCW, false, true, false},  {GL_FRONT, GL_CCW, false, false, true},
        {GL_BACK, GL_CW, false, false, true},   {GL_FRONT_AND_BACK, GL_CCW, false, false, false},
        {GL_BACK, GL_CCW, true, false, true},   {GL_FRONT, GL_CW, true, false, true},
    };
    for (const Row& row : kRows) {
        SCOPED_TRACE(testing::Message() << std::hex << row.cull << " " << row.front << " flip " << row.flip);
        SurfaceShape surface = WithStencil();
        surface.flipY = row.flip;
        RasterContext r(surface);
        r.StencilCounting();
        r.Enable(kEnableCullFace);
        r->gl.polygon.cullFace = row.cull;
        r->gl.polygon.frontFace = row.front;
        r.Validate();
        ExpectBothWindings(r, row.ccwDrawn, row.cwDrawn);
    }
}

// The walker's fixed-point stepping: slope -1.5 from x = 10.25 goes to 10,
// 8 (fraction .75), 7 (fraction .25).
TEST(TriangleFill, EdgeWalkerTakesTheBigStepWhenTheFractionWraps) {
    SwEdge e{};
    swSetupEdge(&e, 10.25, -1.5);
    EXPECT_EQ(e.x, 10);
    EXPECT_EQ(e.frac, 0x20000000u);
    const struct {
        int32_t x;
        uint32_t frac;
    } kSteps[] = {{8, 0x60000000u}, {7, 0x20000000u}, {5, 0x60000000u}};
    RasterContext r;
    for (const auto& s : kSteps) {
        r->swr.left = e;
        r->swr.right = e;
        swFillRows(r.get(), 0, 1);  // row 0 is far outside the clip rows: only the walk
        e = r->swr.right;
        EXPECT_EQ(e.x, s.x);
        EXPECT_EQ(e.frac, s.frac);
    }
}

// Flat triangles take the colour of the provoking vertex (the last one when
// none is named); smooth ones interpolate to the exact vertex colours at
// pixel centres.
TEST(TriangleFill, FlatUsesTheProvokingVertexAndSmoothInterpolates) {
    RasterContext r;
    r->gl.shadeModel = GL_FLAT;
    r.Validate();
    const SwVertex a = RasterContext::Vertex(0, 0, 0.5f, 1, 0, 0), b = RasterContext::Vertex(16, 0, 0.5f, 0, 1, 0),
                   c = RasterContext::Vertex(0, 16, 0.5f, 0, 0, 1);
    r.Triangle(a, b, c);
    EXPECT_EQ(r.Color(2, 2), 0x0000FFu);
    r->sw.provoking = &a;
    r.Triangle(a, b, c);
    EXPECT_EQ(r.Color(2, 2), 0xFF0000u);
    r->sw.provoking = nullptr;

    // Red runs 0..16 across x: at centre i + 0.5 it is (i + 0.5) x 16, stored rounded.
    r->gl.shadeModel = GL_SMOOTH;
    r.Validate();
    const SwVertex p = RasterContext::Vertex(0, 0, 0.5f, 0, 0, 0), q = RasterContext::Vertex(16, 0, 0.5f, 1, 0, 0),
                   s = RasterContext::Vertex(0, 16, 0.5f, 0, 0, 0);
    r.Triangle(p, q, s);
    for (int32_t i = 0; i < 14; ++i) {
        const auto expected = static_cast<uint32_t>((i + 0.5) / 16.0 * 255.0 + 0.5);
        EXPECT_EQ(r.Color(i, 0) >> 16, expected) << i;
    }
}

TEST(TriangleFill, LeavesTheVerticesAsTheyWere) {
    RasterContext r;
    const SwVertex a = RasterContext::Vertex(1, 1, 0.25f, 0.1f, 0.2f, 0.3f, 0.4f),
                   b = RasterContext::Vertex(9, 2, 0.5f, 1, 1, 1, 1), c = RasterContext::Vertex(3, 9, 0.75f, 0, 0, 0, 0);
    SwVertex copies[3] = {a, b, c};
    r.Triangle(a, b, c);
    EXPECT_EQ(std::memcmp(&copies[0], &a, sizeof a), 0);
    EXPECT_EQ(std::memcmp(&copies[1], &b, sizeof b), 0);
    EXPECT_EQ(std::memcmp(&copies[2], &c, sizeof c), 0);
}

// Rows outside the clip box are walked but never drawn; the scissored
// triangle covers exactly the intersection.
TEST(TriangleFill, ScissorBoxLimitsRowsAndColumns) {
    RasterContext r(WithStencil());
    r.StencilCounting();
    r.Scissor(3, 4, 6, 5);
    r.Validate();
    r.Rect(0, 0, 16, 16, 0.5f);
    for (int32_t j = 0; j < 16; ++j)
        for (int32_t i = 0; i < 16; ++i)
            ASSERT_EQ(r.Stencil(i, j), (i >= 3 && i < 9 && j >= 4 && j < 9) ? 1 : 0) << i << "," << j;
}

// A triangle as wide as a 4096-pixel surface: every row is filled, spans
// are handed over in pieces the span arrays hold (ASan sees any overrun).
TEST(TriangleFill, FullWidthTriangleOnA4096WideSurface) {
    SurfaceShape surface;
    surface.width = 4096;
    surface.height = 8;
    surface.colorBits = 16;
    RasterContext r(surface);
    r.Validate();
    r.Triangle(RasterContext::Vertex(0, 0), RasterContext::Vertex(4096, 0), RasterContext::Vertex(4096, 8));
    r.Triangle(RasterContext::Vertex(0, 0), RasterContext::Vertex(4096, 8), RasterContext::Vertex(0, 8));
    for (int32_t j = 0; j < 8; ++j) {
        int32_t white = 0;
        for (int32_t i = 0; i < 4096; ++i) white += r.Color(i, j) == 0xFFFFu;
        EXPECT_EQ(white, 4096) << "row " << j;
    }
}

// An edge 2^-20 high and 3000 pixels wide has a slope of 3000 x 2^20, more
// than a 32-bit step holds; it crosses one row centre, where its x is
// 1500.25, and its step is never used. Rising and falling, the triangle
// under it fills 1500 pixels in that row and 1500 in the next (run under
// the sanitizers, the set-up converts nothing out of range). The window
// bias is off: near the origin a float still tells 2^-20 apart.
TEST(TriangleFill, AnEdgeTwoToTheMinusTwentyHighFillsItsOneRow) {
    constexpr float kHalfHeight = 1.0f / (1 << 21);
    struct Row {
        const char* name;
        float ax, bx, cx;  // A and C on one vertical, B the far end of the flat edge
        int32_t firstColumn;
    };
    const Row rows[] = {
        {"flat edge rising to the right", 0.25f, 3000.25f, 0.25f, 0},
        {"flat edge falling to the right", 3000.25f, 0.25f, 3000.25f, 1500},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SurfaceShape surface = WithStencil(4096);
        surface.height = 6;
        RasterContext r(surface);
        r->limits.windowBiasX = r->limits.windowBiasY = 0;
        r->windowBiasXf = r->windowBiasYf = 0.0f;
        r.Viewport(0, 0, surface.width, surface.height);
        r.StencilCounting();
        r.Validate();
        auto at = [](float x, float y) {
            SwVertex v = RasterContext::Vertex(0, 0);
            v.window[0] = x;
            v.window[1] = y;
            return v;
        };
        r.Triangle(at(row.ax, 1.5f - kHalfHeight), at(row.bx, 1.5f + kHalfHeight), at(row.cx, 3.5f));
        EXPECT_EQ(Count(r).one, 3000);
        for (int32_t j : {1, 2})
            for (int32_t i = 0; i < 3001; ++i) {
                const bool inside = i >= row.firstColumn && i < row.firstColumn + 1500;
                ASSERT_EQ(r.Stencil(i, j), inside ? 1 : 0) << i << "," << j;
            }
    }
}

// A viewport placed far off the drawable puts whole triangles at window
// rows beyond the int range: nothing is drawn and nothing is undefined.
TEST(TriangleFill, RowsBeyondTheIntRangeDrawNothing) {
    for (float y : {2.2e9f, -2.2e9f, 3.0e38f}) {
        SCOPED_TRACE(y);
        RasterContext r(WithStencil());
        r.StencilCounting();
        r.Validate();
        r.Triangle(RasterContext::Vertex(0, y), RasterContext::Vertex(8, y + 64.0f * std::abs(y) / y * 1e3f),
                   RasterContext::Vertex(0, y + 4096.0f));
        EXPECT_EQ(Count(r).one, 0);
    }
}

// A viewport that places part of a triangle below the window: the visible
// part is drawn, nothing outside.
TEST(TriangleFill, NegativeWindowYStillSortsAndClips) {
    RasterContext r(WithStencil());
    r.StencilCounting();
    r.Validate();
    r.Triangle(RasterContext::Vertex(0, -7000), RasterContext::Vertex(8, 8), RasterContext::Vertex(0, 8));
    const Coverage c = Count(r);
    EXPECT_GT(c.one, 0);
    EXPECT_EQ(c.more, 0);
    for (int32_t j = 8; j < 16; ++j)
        for (int32_t i = 0; i < 16; ++i) EXPECT_EQ(r.Stencil(i, j), 0);
}

// With two-sided lighting a back-facing triangle fills with the back colour
// blocks; without it every face uses the front colour.
TEST(TriangleFill, TwoSidedLightingFillsBackFacesWithTheBackColour) {
    struct Row {
        bool twoSided, clockwise;
        uint32_t color;
    };
    const Row kRows[] = {{true, false, 0xFF0000}, {true, true, 0x0000FF}, {false, true, 0xFF0000}};
    for (const Row& row : kRows) {
        SCOPED_TRACE(testing::Message() << "two-sided " << row.twoSided << " clockwise " << row.clockwise);
        RasterContext r;
        r.Enable(kEnableLighting);
        r->gl.lightModelTwoSide = row.twoSided;
        r->gl.shadeModel = GL_FLAT;
        r.Validate();
        SwVertex v[3] = {RasterContext::Vertex(0, 0, 0.5f, 1, 0, 0), RasterContext::Vertex(8, 0, 0.5f, 1, 0, 0),
                         RasterContext::Vertex(8, 8, 0.5f, 1, 0, 0)};
        for (SwVertex& x : v) {
            x.backColor[2] = x.backColor[3] = 1.0f;
            x.flags = 0xFF;
        }
        if (row.clockwise) r.Triangle(v[0], v[2], v[1]);
        else r.Triangle(v[0], v[1], v[2]);
        EXPECT_EQ(r.Color(6, 2), row.color);
    }
}

namespace {
struct CompletionCall {
    const SwVertex* vertex;
    uint32_t request;
};
std::vector<CompletionCall> t_completions;
void RecordCompletion(GLContext*, SwVertex* v, uint32_t request) {
    t_completions.push_back({v, request});
    v->flags |= request;
}
}  // namespace

// Before the fill every vertex gets what VertexNeeds (and the face's lit
// colour) asks and it lacks, through the completion proc of its SizeCode.
TEST(TriangleFill, CompletesWhatTheVerticesLack) {
    RasterContext r;
    r.Enable(kEnableLighting);
    r->gl.lightModelTwoSide = 1;
    r.Validate();
    r->sw.completionProcs[3] = &RecordCompletion;
    const uint32_t needs = r->sw.vertexNeeds;
    ASSERT_TRUE(needs & 0x80);
    SwVertex v[3] = {RasterContext::Vertex(0, 0), RasterContext::Vertex(8, 0), RasterContext::Vertex(8, 8)};
    for (SwVertex& x : v) x.flags = 0xC000 | 0x80;
    v[2].flags |= 0x3 | needs;
    t_completions.clear();
    r.Triangle(v[0], v[1], v[2]);  // counter-clockwise: the front face, face word 1
    ASSERT_EQ(t_completions.size(), 2u);
    EXPECT_EQ(t_completions[0].vertex, &v[0]);
    EXPECT_EQ(t_completions[0].request, needs | 0x1);
    EXPECT_EQ(t_completions[1].vertex, &v[1]);
    t_completions.clear();
    r.Triangle(v[0], v[1], v[2]);
    EXPECT_TRUE(t_completions.empty()) << "nothing is missing any more";
}

// A face whose polygon mode is GL_POINT or GL_LINE draws nothing while
// points and lines are not rasterised; the other face still fills by its
// own mode. Counter-clockwise is the front face.
TEST(TriangleFill, OnlyFacesInFillModeAreFilled) {
    struct Row {
        GLenum frontMode, backMode;
        bool ccwDrawn, cwDrawn;
    };
    constexpr Row kRows[] = {
        {GL_FILL, GL_FILL, true, true},  {GL_LINE, GL_FILL, false, true}, {GL_POINT, GL_FILL, false, true},
        {GL_FILL, GL_LINE, true, false}, {GL_FILL, GL_POINT, true, false}, {GL_LINE, GL_POINT, false, false},
    };
    for (const Row& row : kRows) {
        SCOPED_TRACE(testing::Message() << std::hex << row.frontMode << " " << row.backMode);
        RasterContext r(WithStencil());
        r.StencilCounting();
        r->gl.polygon.frontMode = row.frontMode;
        r->gl.polygon.backMode = row.backMode;
        r.Validate();
        ExpectBothWindings(r, row.ccwDrawn, row.cwDrawn);
    }
}

// A viewport far off the drawable makes triangles a hundred million rows
// tall of which a few rows are visible: the rows above and below the
// drawable are passed over (not walked one by one) and the visible rows
// get the columns the edges give them there.
TEST(TriangleFill, TallTrianglesDrawOnlyTheirVisibleRows) {
    struct Row {
        const char* name;
        float y0, y1;   // the vertical edge x = 4 from y0 to y1, the slanted one to (14.5, y1 or y0)
        bool apexAbove; // the slanted edge meets x = 4 at y0
        int32_t rows;   // visible rows covered, columns 4-13 each
    };
    const Row kRows[] = {
        {"apex far below the drawable", -1e8f, 14, true, 14},
        {"apex far above the drawable", 0, 1e8f, false, 16},
    };
    for (const Row& k : kRows) {
        RasterContext r(WithStencil());
        r.StencilCounting();
        r.Validate();
        const SwVertex a = RasterContext::Vertex(4, k.y0), c = RasterContext::Vertex(4, k.y1);
        const SwVertex b = RasterContext::Vertex(14.5f, k.apexAbove ? k.y1 : k.y0);
        r.Triangle(a, b, c);
        EXPECT_EQ(Count(r).one, 10 * k.rows) << k.name;
        EXPECT_EQ(Count(r).more, 0) << k.name;
        for (int32_t j = 0; j < k.rows; ++j)
            for (int32_t i = 0; i < 16; ++i)
                EXPECT_EQ(r.Stencil(i, j), i >= 4 && i <= 13 ? 1 : 0) << k.name << " at " << i << ", " << j;
    }
}
