// Antialiased triangles (GL_POLYGON_SMOOTH): the covered share of a pixel
// on the sample grid the hint picks, the rows a sliver owns, the samples of
// a shared edge counted once, which pixels go to the span chain and which
// to the single-fragment path, and a fringe pixel's depth.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "opengl/core/enables.h"
#include "opengl/swpipe/polygon_mode.h"
#include "opengl/swpipe/raster.h"
#include "opengl/swpipe/tests/raster_fixture.h"

namespace {

using hlxtest::kBias;
using hlxtest::RasterContext;
using hlxtest::SurfaceShape;

SurfaceShape Argb(int32_t depthBits = 0) {
    SurfaceShape s;
    s.width = s.height = 16;
    s.alpha = true;
    s.depthBits = depthBits;
    return s;
}

// GL_POLYGON_SMOOTH on with the hint, on a context snapping to 1/16 pixel.
void Smooth(RasterContext& r, GLenum hint = GL_NICEST) {
    r->limits.subPixelBits = 4;
    r->gl.polygonSmoothHint = hint;
    r.Enable(kEnablePolygonSmooth);
    r.Validate();
}

uint32_t Alpha(const RasterContext& r, int32_t i, int32_t j) { return r.Color(i, j) >> 24; }
uint32_t Red(const RasterContext& r, int32_t i, int32_t j) { return (r.Color(i, j) >> 16) & 0xFF; }

// The right triangle with its left edge on x = 4.5, from y = 1 to y = 14:
// pixel column 4 is cut in half by it, column 5 on is wholly inside
// (away from the long edge).
void LeftEdgeTriangle(RasterContext& r, float zLeft = 0.5f, float zRight = 0.5f) {
    r.Triangle(RasterContext::Vertex(4.5f, 1, zLeft), RasterContext::Vertex(14.5f, 1, zRight),
               RasterContext::Vertex(4.5f, 14, zLeft));
}

// Whether window point (x, y) lies strictly inside the counter-clockwise
// convex polygon `p` by at least `margin`.
struct Pt {
    double x, y;
};
double EdgeDistance(const Pt& a, const Pt& b, double x, double y) {
    const double ex = b.x - a.x, ey = b.y - a.y;
    return (ex * (y - a.y) - ey * (x - a.x)) / std::hypot(ex, ey);
}
double Inset(const std::vector<Pt>& p, double x, double y) {
    double d = 1e9;
    for (size_t i = 0; i < p.size(); ++i) d = std::min(d, EdgeDistance(p[i], p[(i + 1) % p.size()], x, y));
    return d;
}
// All four corners of pixel (i, j) inside the polygon.
bool WhollyInside(const std::vector<Pt>& p, int32_t i, int32_t j) {
    for (int dx = 0; dx < 2; ++dx)
        for (int dy = 0; dy < 2; ++dy)
            if (Inset(p, i + dx, j + dy) <= 0.0) return false;
    return true;
}

// What reached the span chain and the single-fragment path.
struct Seen {
    std::vector<std::pair<int32_t, int32_t>> spanPixels, fragments;
    void (*process)(GLContext*) = nullptr;
    SwFragmentProc fragment = nullptr;  // the path's own proc, run after recording
};
Seen& seen() {
    static Seen s;
    return s;
}
void RecordSpan(GLContext* c) {
    const SwSpan& s = c->swr.span;
    for (int32_t k = 0; k < s.length; ++k) seen().spanPixels.emplace_back(s.x + k - kBias, s.y - kBias);
    seen().process(c);
}
void RecordFragment(SwColorBuffer* record, const SwFragment* f) {
    seen().fragments.emplace_back(f->x - kBias, f->y - kBias);
    seen().fragment(record, f);
}

}  // namespace

// A pixel half covered by a vertical edge keeps half its alpha on either
// grid: 32 of 64 samples under GL_NICEST, 8 of 16 otherwise. The polygon
// stipple decides for fringe pixels as for spans.
TEST(SmoothTriangle, HalfCoveredPixelGetsHalfItsAlpha) {
    struct Row {
        const char* name;
        GLenum hint;
        bool stippleColumn4Off;
        double alpha4;  // pixel (4, 5), in 0..255
    };
    const Row kRows[] = {
        {"nicest", GL_NICEST, false, 255.0 * 32 / 64},
        {"dont care", GL_DONT_CARE, false, 255.0 * 8 / 16},
        {"fastest", GL_FASTEST, false, 255.0 * 8 / 16},
        {"stippled out", GL_NICEST, true, 0.0},
    };
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.name);
        RasterContext r(Argb());
        if (row.stippleColumn4Off) {
            // Every row's leftmost byte with its fifth bit (column 4) clear.
            for (int row = 0; row < 32; ++row)
                for (int b = 0; b < 4; ++b) r->gl.polygon.stipple[row * 4 + b] = b == 0 ? 0xF7 : 0xFF;
            r.Enable(kEnablePolygonStipple);
        }
        Smooth(r, row.hint);
        LeftEdgeTriangle(r);
        for (int32_t j = 3; j < 8; ++j) {
            EXPECT_NEAR(Alpha(r, 4, j), row.alpha4, 1.0) << "row " << j;
            EXPECT_EQ(Alpha(r, 3, j), 0u) << "row " << j;
            EXPECT_EQ(Alpha(r, 5, j), 255u) << "row " << j;
            EXPECT_EQ(Red(r, 5, j), 255u) << "colour is not scaled, only alpha";
        }
    }
}

// Only rows whose centre lies inside the triangle are walked: a sliver
// between the centres 5.5 and 6.5 draws nothing, however wide.
TEST(SmoothTriangle, SliverBetweenRowCentresDrawsNothing) {
    RasterContext r(Argb());
    Smooth(r);
    r.Triangle(RasterContext::Vertex(1.2f, 5.6f), RasterContext::Vertex(14.7f, 5.6f),
               RasterContext::Vertex(8.0f, 6.4f));
    for (int32_t j = 0; j < 16; ++j)
        for (int32_t i = 0; i < 16; ++i) ASSERT_EQ(r.Color(i, j), 0u) << i << "," << j;
}

// Two triangles sharing a diagonal, added with GL_ONE, GL_ONE at half
// red times alpha: every sample of the shared edge counts for one of them,
// so the pixels along it sum to what a wholly covered pixel gets, and no
// pixel anywhere gets more. Both windings of the split are drawn.
TEST(SmoothTriangle, SharedEdgeCoversEachSampleOnce) {
    const std::vector<Pt> quad = {{2.3, 2.1}, {13.7, 3.4}, {12.2, 13.6}, {3.1, 12.5}};
    const int split[2][2][3] = {{{0, 1, 2}, {0, 2, 3}}, {{1, 2, 3}, {1, 3, 0}}};
    for (const auto& halves : split) {
        RasterContext r(Argb());
        r->gl.blend = GcBlendState{GL_SRC_ALPHA, GL_SRC_ALPHA, GL_ONE, GL_ONE, GL_FUNC_ADD, {0, 0, 0, 0}};
        r.Enable(kEnableBlend);
        Smooth(r);
        for (const auto& h : halves) {
            SwVertex v[3];
            for (int k = 0; k < 3; ++k)
                v[k] = RasterContext::Vertex(static_cast<float>(quad[h[k]].x), static_cast<float>(quad[h[k]].y), 0.5f,
                                             0.5f, 0.5f, 0.5f, 1.0f);
            r.Triangle(v[0], v[1], v[2]);
        }
        int32_t checked = 0;
        for (int32_t j = 0; j < 16; ++j)
            for (int32_t i = 0; i < 16; ++i) {
                ASSERT_LE(Red(r, i, j), 130u) << i << "," << j;
                if (!WhollyInside(quad, i, j)) continue;
                ++checked;
                // Each half rounds its share once: 127.5 to within 2.
                EXPECT_NEAR(Red(r, i, j), 127.5, 2.0) << i << "," << j;
            }
        EXPECT_GT(checked, 60);
    }
}

// Pixels wholly inside go to the span chain, the fringe one by one to the
// single-fragment path; no pixel is drawn twice and every pixel whose
// centre the triangle holds is drawn. Both paths run the depth
// test: a nearer depth everywhere leaves nothing drawn.
TEST(SmoothTriangle, InteriorThroughTheSpanChainFringeThroughTheFragmentPath) {
    const std::vector<Pt> tri = {{1.3, 1.7}, {14.6, 4.2}, {6.1, 14.4}};
    for (const bool occluded : {false, true}) {
        SCOPED_TRACE(occluded ? "occluded" : "visible");
        RasterContext r(Argb(32));
        r->gl.depthFunction = GL_LESS;
        r->gl.depthMask = GL_TRUE;
        r.Enable(kEnableDepthTest);
        r.FillDepth(occluded ? 0u : 0xFFFFFFFFu);
        Smooth(r);
        seen() = Seen{};
        seen().process = r->swr.chain.process;
        ASSERT_NE(r->swr.fragmentProc, r->swr.fragmentStore) << "the depth test runs per fragment";
        seen().fragment = r->swr.fragmentProc;
        r->swr.chain.process = &RecordSpan;
        r->swr.fragmentProc = &RecordFragment;
        r.Triangle(RasterContext::Vertex(1.3f, 1.7f, 0.5f), RasterContext::Vertex(14.6f, 4.2f, 0.5f),
                   RasterContext::Vertex(6.1f, 14.4f, 0.5f));
        std::vector<int> count(256, 0);
        for (const auto& [i, j] : seen().spanPixels) {
            ASSERT_TRUE(WhollyInside(tri, i, j)) << "span pixel " << i << "," << j;
            ++count[j * 16 + i];
        }
        for (const auto& [i, j] : seen().fragments) {
            // A fringe pixel has an edge within its half diagonal (or, on
            // the left walker's own pixel, the edge just beside it).
            EXPECT_LT(Inset(tri, i + 0.5, j + 0.5), 1.5) << "fragment " << i << "," << j;
            ++count[j * 16 + i];
        }
        EXPECT_FALSE(seen().spanPixels.empty());
        EXPECT_FALSE(seen().fragments.empty());
        for (int32_t j = 0; j < 16; ++j)
            for (int32_t i = 0; i < 16; ++i) {
                EXPECT_LE(count[j * 16 + i], 1) << i << "," << j;
                if (Inset(tri, i + 0.5, j + 0.5) > 0.0) {
                    EXPECT_EQ(count[j * 16 + i], 1) << i << "," << j;
                }
                if (occluded) {
                    EXPECT_EQ(r.Color(i, j), 0u) << i << "," << j;
                }
            }
    }
}

// A fringe pixel takes its depth from the middle of its covered samples:
// left of pixel 4's centre nothing is covered, so its samples' middle is
// x = 4.75 (of 4.5625 .. 4.9375), a quarter pixel right of the centre.
// Polygon offset fill moves fringe and interior alike: 2^20 units of a
// 32-bit buffer's resolution (2^-27 of the range) are 2^-7.
TEST(SmoothTriangle, FringeDepthComesFromTheMiddleOfTheCoveredSamples) {
    for (const float units : {0.0f, 1048576.0f}) {
        SCOPED_TRACE(units);
        RasterContext r(Argb(32));
        r->gl.depthFunction = GL_ALWAYS;
        r->gl.depthMask = GL_TRUE;
        r.Enable(kEnableDepthTest);
        if (units != 0.0f) {
            r.Enable(kEnablePolygonOffsetFill);
            r->gl.prim.polygonOffsetUnits = units;
        }
        Smooth(r);
        // z = (x - 4.5) / 10 across the triangle: 0.025 at x = 4.75, 0.2 at
        // pixel 6's centre.
        LeftEdgeTriangle(r, 0.0f, 1.0f);
        constexpr double kFull = 4294967295.0;
        const double offset = units != 0.0f ? 1.0 / 128 : 0.0;
        for (int32_t j = 3; j < 6; ++j) {
            EXPECT_NEAR(r.Depth(4, j), (0.025 + offset) * kFull, 2e-5 * kFull) << "row " << j;
            EXPECT_NEAR(r.Depth(6, j), (0.2 + offset) * kFull, 2e-5 * kFull) << "interior, row " << j;
        }
    }
}

// The picker: GL_POLYGON_SMOOTH puts the antialiased fill in the fill slot,
// its offset form with polygon offset fill.
TEST(SmoothTriangle, PickerChoosesTheAntialiasedFill) {
    struct Row {
        bool smooth, offset;
        SwFillProc fill;
    };
    const Row kRows[] = {
        {false, false, &swFillTriangle},
        {true, false, &swFillTriangleAntialiased},
        {false, true, &swFillTriangleOffset},
        {true, true, &swFillTriangleAntialiasedOffset},
    };
    for (const Row& row : kRows) {
        RasterContext r(Argb());
        if (row.smooth) r.Enable(kEnablePolygonSmooth);
        if (row.offset) {
            r.Enable(kEnablePolygonOffsetFill);
            r->gl.prim.polygonOffsetUnits = 1.0f;
        }
        r.Validate();
        EXPECT_EQ(r->swr.fillProc, row.fill) << row.smooth << row.offset;
    }
}

namespace {

// The exact share of pixel (i, j) inside the counter-clockwise triangle t:
// the pixel square clipped by each edge's half-plane, then its area.
double ExactCoverage(const std::vector<Pt>& t, int32_t i, int32_t j) {
    std::vector<Pt> poly = {{double(i), double(j)}, {i + 1.0, double(j)}, {i + 1.0, j + 1.0}, {double(i), j + 1.0}};
    for (size_t e = 0; e < 3 && !poly.empty(); ++e) {
        const Pt& a = t[e];
        const Pt& b = t[(e + 1) % 3];
        auto side = [&](const Pt& p) { return (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x); };
        std::vector<Pt> out;
        for (size_t k = 0; k < poly.size(); ++k) {
            const Pt& p = poly[k];
            const Pt& q = poly[(k + 1) % poly.size()];
            const double sp = side(p), sq = side(q);
            if (sp >= 0) out.push_back(p);
            if ((sp >= 0) != (sq >= 0)) {
                const double u = sp / (sp - sq);
                out.push_back({p.x + u * (q.x - p.x), p.y + u * (q.y - p.y)});
            }
        }
        poly = std::move(out);
    }
    double area = 0;
    for (size_t k = 0; k < poly.size(); ++k) {
        const Pt& p = poly[k];
        const Pt& q = poly[(k + 1) % poly.size()];
        area += p.x * q.y - q.x * p.y;
    }
    return area / 2;
}

}  // namespace

// Every pixel of a walked row (its centre between the lowest and the
// highest vertex) gets the share of it the triangle covers, to within a
// column of samples, and once: coverage is added (GL_SRC_ALPHA, GL_ONE), so
// a pixel drawn twice or lost shows. Wide, thin, steep and nearly
// horizontal shapes, in both windings.
TEST(SmoothTriangle, EachPixelGetsTheShareItIsCovered) {
    const std::vector<Pt> kTriangles[] = {
        {{1.3, 1.7}, {14.6, 4.2}, {6.1, 14.4}},
        {{0.6, 2.2}, {15.4, 3.1}, {8.3, 5.9}},     // wide and low
        {{7.2, 0.4}, {8.9, 15.3}, {6.6, 15.1}},    // tall and thin
        {{1.1, 6.05}, {14.9, 6.8}, {2.4, 12.95}},  // a nearly horizontal edge
        {{2.5, 2.5}, {13.5, 2.5}, {13.5, 13.5}},   // edges on pixel centres
    };
    for (const auto& tri : kTriangles) {
        for (const bool reversed : {false, true}) {
            SCOPED_TRACE(testing::Message() << tri[0].x << "," << tri[0].y << (reversed ? " reversed" : ""));
            RasterContext r(Argb());
            r->gl.blend = GcBlendState{GL_SRC_ALPHA, GL_SRC_ALPHA, GL_ONE, GL_ONE, GL_FUNC_ADD, {0, 0, 0, 0}};
            r.Enable(kEnableBlend);
            Smooth(r);
            SwVertex v[3];
            for (int k = 0; k < 3; ++k) {
                const Pt& p = tri[reversed ? 2 - k : k];
                v[k] = RasterContext::Vertex(static_cast<float>(p.x), static_cast<float>(p.y));
            }
            r.Triangle(v[0], v[1], v[2]);
            const double lowest = std::min({tri[0].y, tri[1].y, tri[2].y});
            const double highest = std::max({tri[0].y, tri[1].y, tri[2].y});
            for (int32_t j = 0; j < 16; ++j) {
                if (!(j + 0.5 > lowest && j + 0.5 <= highest)) continue;
                for (int32_t i = 0; i < 16; ++i)
                    EXPECT_NEAR(Red(r, i, j), 255.0 * ExactCoverage(tri, i, j), 255.0 / 8 + 2) << i << "," << j;
            }
        }
    }
}
