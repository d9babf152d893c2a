// Hit testing: fence containment, the region procedures
// for polylines, polygons and strips, and the software clip-and-map roads.
#include <gtest/gtest.h>

#include <vector>

#include "platform/host3d/region.h"
#include "platform/testing/test_machine.h"
#include "plugin/build_config.h"
#include "plugin/gfx_window.h"
#include "plugin/hit_test.h"

namespace {

// What reached the window polyline procedure.
struct PolylineCall {
    std::vector<IPoint3> points;
    int32_t closed;
    // Stays empty when the call came without codes, so a test can tell a null array from a list of
    // zeros.
    std::vector<int32_t> codes;
};
// Shared by the whole test program, because the recorder is a free function with no fixture to
// write to. SetUp empties it, and a test that looks at a second drawing clears it itself.
std::vector<PolylineCall> gPolylines;

// Goes into windowPolylineProc, so a test sees what the drawing methods hand on instead of the hit
// result. It copies points and codes and keeps no pointer to the caller's arrays.
void RecordPolyline(GfxWindow*, int32_t count, const IPoint3* points, const Point3*, int32_t closed,
                    const int32_t* edges) {
    PolylineCall call{{points, points + count}, closed, {}};
    // Only the low byte of closed says whether the last point joins the first: four points have
    // three edges with closed 0 or 0x100, and four with closed 1.
    const int32_t edgeCount = (closed & 0xFF) ? count : count - 1;
    if (edges) call.codes.assign(edges, edges + edgeCount);
    gPolylines.push_back(call);
}

// A window hit testing on a 100 x 100 viewport at (0, 0), no context.
class HitTesting : public testing::Test {
protected:
    static constexpr int32_t kBottom = 100;
    void SetUp() override {
        gPolylines.clear();
        w_.SetViewport(0, 0, 100, kBottom);
        w_.SetRenderFlags(kFlagHitTest);
        w_.ResetHit();
    }
    // The automatic crossing settings belong to no window, so a value left by one test would
    // change how the next test's regions are read.
    void TearDown() override {
        setAutoCross(0);
        setAutoCrossDir(0);
    }
    // Window points run up; regions measure y down from the viewport bottom.
    static IPoint3 Up(int32_t x, int32_t y) { return {x, kBottom - y, 0}; }
    // Feeds one polyline to the window in its hit test mode. A hit stays until ResetHit, so a test
    // making several independent checks resets between them.
    void Polyline(std::initializer_list<IPoint3> pts, int32_t closed = 0, const int32_t* codes = nullptr) {
        w_.DrawWindowPolyline(static_cast<int32_t>(pts.size()), pts.begin(), nullptr, closed, codes);
    }
    void Polygon(std::initializer_list<IPoint3> pts) {
        w_.DrawWindowPolygon(static_cast<int32_t>(pts.size()), pts.begin(), nullptr, nullptr, 0);
    }
    // Sets a fence region from an open list of corners given in region coordinates, y down. The
    // list is taken by value because closing it appends a point.
    void Fence(std::vector<IPoint2> points, int32_t crossing) {
        points.push_back(points.front());
        // The region holds a bare pointer to the points, so they live in the fixture and not in
        // this call's parameter.
        fence_ = points;
        region_ = {};
        region_.type = kRegionFence;
        region_.crossing = crossing;
        // For a fence, epsilon carries the number of points, the repeated first one included: the
        // six corners of the L give 7.
        region_.epsilon = static_cast<int32_t>(fence_.size());
        region_.pts = fence_.data();
        w_.SetHitRegion(&region_);
    }

    // Declared before the window, so the machine is up when the window is constructed and goes
    // only after the window is destroyed.
    platform::testing::TestMachine machine_;
    GfxWindow w_;
    HitRegion region_{};
    std::vector<IPoint2> fence_;
};

// A bar 10 wide and 5 high joined to an arm 5 wide and 10 high. The notch is where x and y are
// both above 5. Fence adds the closing point.
std::vector<IPoint2> kLShape = {{0, 0}, {10, 0}, {10, 5}, {5, 5}, {5, 10}, {0, 10}};

TEST_F(HitTesting, ConvexFencesHoldTheirInsideInEitherTurn) {
    struct Case {
        const char* name;
        std::vector<IPoint2> points;
    };
    // The same pentagon walked both ways round.
    const Case cases[] = {
        {"every turn negative", {{0, 0}, {-4, 8}, {5, 14}, {14, 8}, {10, 0}}},
        {"every turn positive", {{0, 0}, {10, 0}, {14, 8}, {5, 14}, {-4, 8}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fence(c.points, 1);
        // One entry for each stored point: five corners and the repeated first one, although the
        // pentagon has only five edges.
        EXPECT_EQ(w_.fenceLines.size(), 6u);
        for (const IPoint2& p : c.points) EXPECT_TRUE(PointInFence(&w_, p.x, p.y)) << "a corner";
        EXPECT_TRUE(PointInFence(&w_, 5, 7));
        EXPECT_TRUE(PointInFence(&w_, 5, 0)) << "on an edge";
        // Row 8 runs through two corners, (-4, 8) and (14, 8), so a containment test that counts
        // crossings must not miscount there.
        EXPECT_TRUE(PointInFence(&w_, -3, 8));
        EXPECT_FALSE(PointInFence(&w_, -4, 9));
        EXPECT_FALSE(PointInFence(&w_, 5, 15));
        EXPECT_FALSE(PointInFence(&w_, 11, -1));
        // At y = 2 the edge from (10, 0) to (14, 8) lies at x = 11, so this point is outside
        // although it is within the pentagon's bounding box.
        EXPECT_FALSE(PointInFence(&w_, 13, 2)) << "beside the lower right edge";
    }
}

// Sweeps a grid reaching one step beyond the L on each side, with the crossing mode on and off:
// containment may not depend on the mode.
TEST_F(HitTesting, ConcaveFenceCoversExactlyItsArea) {
    for (int32_t crossing : {1, 0}) {
        Fence(kLShape, crossing);
        for (int32_t y = -1; y <= 11; ++y)
            for (int32_t x = -1; x <= 11; ++x) {
                // The area is the union of two rectangles with their borders counted in: (5, 5),
                // the inner corner, is inside and (6, 6) is not.
                const bool inside =
                    x >= 0 && y >= 0 && ((x <= 10 && y <= 5) || (x <= 5 && y <= 10));
                EXPECT_EQ(PointInFence(&w_, x, y), inside) << x << "," << y;
            }
    }
    // Containment reads the fence only: the host's fence is as it was.
    for (size_t i = 0; i < kLShape.size(); ++i) {
        EXPECT_EQ(fence_[i].x, kLShape[i].x);
        EXPECT_EQ(fence_[i].y, kLShape[i].y);
    }
}

TEST_F(HitTesting, EachWindowKeepsItsOwnFence) {
    Fence(kLShape, 0);
    // Another viewport hit tests with a larger fence meanwhile.
    GfxWindow other;
    other.SetViewport(0, 0, 100, kBottom);
    other.SetRenderFlags(kFlagHitTest);
    std::vector<IPoint2> star;
    // A zigzag with x running 90, 60, 10, 40 and repeating while y climbs by 2. With the closing
    // point it has 41 points against the L's seven.
    for (int32_t i = 0; i < 40; ++i) star.push_back({50 + (i % 2 ? 10 : 40) * (i % 4 < 2 ? 1 : -1), 2 * i});
    star.push_back(star.front());
    HitRegion big{};
    big.type = kRegionFence;
    big.epsilon = static_cast<int32_t>(star.size());
    big.pts = star.data();
    // Set after this window's fence, so if the two windows shared their fence storage, the checks
    // below would run against the star.
    other.SetHitRegion(&big);
    EXPECT_GT(other.fence.points.size(), w_.fence.points.size());
    // This window's tests index only its own seven points (ASan watches them).
    w_.ResetHit();
    Polyline({Up(1, 1), Up(4, 9)});
    EXPECT_EQ(w_.GetHit(), 1);
    w_.ResetHit();
    Polyline({Up(7, 7), Up(8, 8)});
    EXPECT_EQ(w_.GetHit(), 0) << "the notch is outside the L";
}

TEST_F(HitTesting, FenceLinesVanishOnTheirEdges) {
    Fence(kLShape, 1);
    // Stops one short of the stored points: seven points make six edges, and edge i runs from
    // point i to point i + 1.
    for (int32_t i = 0; i + 1 < static_cast<int32_t>(fence_.size()); ++i) {
        const FenceLine& l = w_.fenceLines[static_cast<size_t>(i)];
        for (const IPoint2& p : {fence_[static_cast<size_t>(i)], fence_[static_cast<size_t>(i) + 1]})
            EXPECT_EQ(static_cast<int64_t>(l.a * p.x + l.b * p.y + l.c), 0) << "edge " << i;
    }
}

// All the corners lie on one line, so no turn has a sign to tell inside from outside. The points
// (25, 0) and (-1, 0) are on that line but past its ends, and (5, 1) is one step off it.
TEST_F(HitTesting, AFlatFenceHoldsOnlyItsSegment) {
    struct Case {
        int32_t x, y;
        bool inside;
    };
    // (0,0) (10,0) (20,0) has no area: its points are those of its segment,
    // in both builds.
    Fence({{0, 0}, {10, 0}, {20, 0}}, 1);
    const Case cases[] = {{5, 0, true}, {20, 0, true}, {25, 0, false}, {-1, 0, false}, {5, 1, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
        EXPECT_EQ(PointInFence(&w_, c.x, c.y), c.inside);
    }
}

TEST_F(HitTesting, FenceEdgesCountOnlyInTheVersion5Build) {
    struct Case {
        const char* name;
        int32_t crossing;
        IPoint2 a, b;
        bool v5, v4;
    };
    // The last two columns are the expected hits by edges and by vertices. A segment from (-5, 2)
    // to (15, 2) has no end in the L, so only the edge test finds it. One from (9, 4) to (4, 9)
    // has both ends inside but passes (6.5, 6.5) in the notch, so only the vertex test accepts it
    // as enclosed.
    const Case cases[] = {
        {"crossing: segment through the fence, ends outside", 1, {-5, 2}, {15, 2}, true, false},
        {"crossing: one end inside", 1, {2, 2}, {15, 2}, true, true},
        {"crossing: beside the fence", 1, {12, 6}, {12, 9}, false, false},
        {"window: ends in both arms, edge through the notch", 0, {9, 4}, {4, 9}, false, true},
        {"window: inside one arm", 0, {1, 1}, {4, 9}, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fence(kLShape, c.crossing);
        w_.ResetHit();
        Polyline({Up(c.a.x, c.a.y), Up(c.b.x, c.b.y)});
        // The build constant picks the column, so the same table checks both builds.
        EXPECT_EQ(w_.GetHit(), (kFencesByVertices ? c.v4 : c.v5) ? 1 : 0);
    }
}

// The drawings follow each other without a reset to show that the distance is kept across calls:
// 3, then 2, and still 2 after an edge 5 away, which exceeds the epsilon of 4.
TEST_F(HitTesting, PointRegionKeepsTheNearestEdge) {
    region_ = {};
    region_.type = kRegionPoint;
    region_.epsilon = 4;
    region_.pt = {50, 50};
    w_.SetHitRegion(&region_);
    Polyline({Up(40, 53), Up(60, 53)});  // 3 pixels away
    EXPECT_EQ(w_.GetHit(), 1);
    EXPECT_EQ(w_.GetHitDistance(), 3u);
    // Edges 10, then 2 pixels away: every edge is examined.
    Polyline({Up(60, 60), Up(60, 48), Up(40, 48)});
    EXPECT_EQ(w_.GetHitDistance(), 2u);
    Polyline({Up(40, 55), Up(60, 55)});  // 5 away: beyond the pick distance
    EXPECT_EQ(w_.GetHitDistance(), 2u);
    // While hit testing, a clear resets the hit state.
    w_.ClearArea(nullptr, 0);
    EXPECT_EQ(w_.GetHit(), 0);
    EXPECT_EQ(w_.GetHitDistance(), kNoHitDistance);
}

TEST_F(HitTesting, StippledEdgesCountOnlyWithEdgeStyles) {
    region_ = {};
    region_.type = kRegionPoint;
    region_.epsilon = 2;
    region_.pt = {50, 50};
    w_.SetHitRegion(&region_);
    // One code for each of the three edges of the open polyline. The solid edge, code 1, passes
    // about 6 pixels from the point, beyond the epsilon of 2, so it cannot cause the hit.
    const int32_t codes[] = {2, 0, 1};
    // Edge 0 (code 2) passes through the point; edge 1 (code 0) too; edge 2 is far.
    Polyline({Up(40, 50), Up(60, 50), Up(50, 40), Up(90, 90)}, 0, codes);
    EXPECT_EQ(w_.GetHit(), 0);
    // The same polyline is drawn again with only the edge style flag added, so the change in
    // result comes from the code 2 edge through the point.
    w_.SetRenderFlags(kFlagHitTest | kFlagEdgeStyles);
    Polyline({Up(40, 50), Up(60, 50), Up(50, 40), Up(90, 90)}, 0, codes);
    EXPECT_EQ(w_.GetHit(), 1);
}

TEST_F(HitTesting, RectanglesAndCirclesByCrossingOrWindow) {
    struct Case {
        const char* name;
        int32_t type;
        int32_t crossing;
        std::vector<IPoint3> points;
        bool polygon;
        int32_t hit;
    };
    // The rectangle spans 10 to 20 both ways; the circle has centre (15, 15) and radius 4. The
    // large triangle's edges lie on x = 0, y = 0 and x + y = 90 and touch no part of the
    // rectangle, so the crossing hit can come only from the polygon's area. Window mode refuses it
    // because its corners are outside.
    const Case cases[] = {
        {"crossing rectangle across an edge", kRegionRectangle, 1, {Up(0, 15), Up(40, 15)}, false, 1},
        {"window rectangle: an end outside", kRegionRectangle, 0, {Up(0, 15), Up(15, 15)}, false, 0},
        {"window rectangle: all inside", kRegionRectangle, 0, {Up(11, 11), Up(19, 19)}, false, 1},
        {"crossing rectangle inside a large triangle", kRegionRectangle, 1, {Up(0, 0), Up(90, 0), Up(0, 90)}, true,
         1},
        {"window rectangle inside a large triangle", kRegionRectangle, 0, {Up(0, 0), Up(90, 0), Up(0, 90)}, true, 0},
        {"crossing rectangle: triangle beside it", kRegionRectangle, 1, {Up(30, 30), Up(40, 30), Up(30, 40)}, true,
         0},
        {"crossing circle: chord", kRegionCircle, 1, {Up(0, 15), Up(40, 15)}, false, 1},
        {"crossing circle: polygon edge through it", kRegionCircle, 1, {Up(0, 15), Up(40, 15), Up(40, 60)}, true,
         1},
        {"window circle: polygon around it", kRegionCircle, 0, {Up(0, 15), Up(40, 15), Up(40, 60)}, true, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        region_ = {};
        region_.type = c.type;
        region_.crossing = c.crossing;
        if (c.type == kRegionRectangle)
            region_.rect = {10, 10, 20, 20};
        else
            region_.circle = {15, 15, 4};
        w_.SetHitRegion(&region_);
        w_.ResetHit();
        const auto n = static_cast<int32_t>(c.points.size());
        // The same points can give another answer as a polygon, which has an area and a closing
        // edge, than as an open polyline.
        if (c.polygon)
            w_.DrawWindowPolygon(n, c.points.data(), nullptr, nullptr, 0);
        else
            w_.DrawWindowPolyline(n, c.points.data(), nullptr, 0, nullptr);
        EXPECT_EQ(w_.GetHit(), c.hit);
    }
}

TEST_F(HitTesting, PointInPolygonTakesTheDepthWithTheZBuffer) {
    region_ = {};
    region_.type = kRegionPoint;
    region_.epsilon = 1;
    region_.pt = {20, 20};
    w_.SetHitRegion(&region_);
    // With y measured down, the corners are (0, 0), (40, 0) and (0, 40) with depths 100, 140 and
    // 180. The picked point (20, 20) therefore has depth 100 + 20 + 2 * 20 = 160.
    const IPoint3 tri[] = {{0, kBottom - 0, 100}, {40, kBottom - 0, 140}, {0, kBottom - 40, 180}};
    w_.DrawWindowPolygon(3, tri, nullptr, nullptr, 0);
    EXPECT_EQ(w_.GetHit(), 1);
    EXPECT_EQ(w_.GetHitDistance(), kNoHitDistance) << "depth taken without the z-buffer flag";
    // No reset is needed before the second drawing: the first one left the distance at
    // kNoHitDistance.
    w_.SetRenderFlags(kFlagHitTest | kFlagZBuffer);
    w_.DrawWindowPolygon(3, tri, nullptr, nullptr, 0);
    EXPECT_EQ(w_.GetHitDistance(), 160u);  // z = 100 + x + 2 y
}

TEST_F(HitTesting, StripsAreTestedTriangleByTriangleFromTheLast) {
    region_ = {};
    region_.type = kRegionPoint;
    region_.epsilon = 1;
    region_.pt = {5, 5};
    w_.SetHitRegion(&region_);
    std::vector<int32_t> order;
    // The lambda must convert to a plain function pointer and so cannot capture. It reaches the
    // local list through this static, which is set anew on each run because the list dies with the
    // test.
    static std::vector<int32_t>* seen;
    seen = &order;
    w_.windowPolygonProc = [](GfxWindow*, int32_t count, const IPoint3* points, const Point3*, const Point3*,
                              int32_t) {
        ASSERT_EQ(count, 3);
        // The first point's x names the triangle: strip point i is at 10 * i, so 20 means the
        // triangle starting at point 2.
        seen->push_back(points[0].x);
    };
    const IPoint3 strip[] = {Up(0, 0), Up(10, 0), Up(20, 0), Up(30, 0), Up(40, 0)};
    w_.DrawWindowStrip(5, strip, nullptr, nullptr, 0);
    // Five strip points make three triangles, starting at points 2, 1 and 0 in the order tested.
    EXPECT_EQ(order, (std::vector<int32_t>{20, 10, 0}));
}

TEST_F(HitTesting, AutomaticCrossingFollowsTheDragDirection) {
    struct Case {
        int auto_, dir;
        int32_t drag;
        int32_t crossing;
    };
    // With the automatic mode off, the 7 must survive, a value the mode itself does not produce
    // here. With it on, direction setting 0 and drag 1 give 1, while setting 1 reverses the sign
    // of the drag.
    const Case cases[] = {{0, 0, 1, 7}, {1, 0, 1, 1}, {1, 1, 1, -1}, {1, 1, -1, 1}};
    for (const auto& c : cases) {
        setAutoCross(c.auto_);
        setAutoCrossDir(c.dir);
        region_ = {};
        region_.type = kRegionRectangle;
        region_.dir = c.drag;
        region_.crossing = 7;
        w_.SetHitRegion(&region_);
        // SetHitRegion writes the chosen mode back into the caller's region, so the region must be
        // writable.
        EXPECT_EQ(region_.crossing, c.crossing);
    }
}

TEST_F(HitTesting, ObjectPolylinesAreClippedToTheViewVolume) {
    w_.windowPolylineProc = &RecordPolyline;
    // Entirely left of the volume: nothing reaches the window procedure.
    const Point3 left[] = {{-3, 0, 0}, {-2, 0.5f, 0}};
    w_.DrawPolyline(2, left, nullptr, 0, nullptr);
    EXPECT_TRUE(gPolylines.empty());
    // Out through x = 1 and back in: the way outside becomes an edge of code 0.
    const Point3 out[] = {{0, 0, 0}, {3, 0, 0}, {0, 0.5f, 0}};
    // Two codes go in and three come out: the stretch between exit and entry gets its own code 0,
    // and the code 1 edge keeps its code behind it.
    const int32_t codes[] = {2, 1};
    w_.DrawPolyline(3, out, nullptr, 0, codes);
    ASSERT_EQ(gPolylines.size(), 1u);
    const PolylineCall& c = gPolylines[0];
    ASSERT_EQ(c.points.size(), 4u);
    EXPECT_EQ(c.closed, 0);
    EXPECT_EQ(c.codes, (std::vector<int32_t>{2, 0, 1}));
    // Mapping A of a 100 x 100 viewport: 49.745 (x_n + 1).
    EXPECT_EQ(c.points[0].x, 50);
    EXPECT_EQ(c.points[1].x, 99);  // the exit at x = 1
    EXPECT_EQ(c.points[2].x, 99);  // the entry at (1, 1/3)
    // The second edge meets x = 1 at y = 1/3, and 49.745 * 4/3 = 66.3 rounds to 66. The end at y =
    // 0.5 gives 74.6, hence 75.
    EXPECT_EQ(c.points[2].y, 66);
    EXPECT_EQ(c.points[3].y, 75);
    // Without codes every edge is solid; a closed one ends at its first point.
    gPolylines.clear();
    const Point3 tri[] = {{0, 0, 0}, {0.5f, 0, 0}, {0, 0.5f, 0}};
    w_.DrawPolyline(3, tri, nullptr, 1, nullptr);
    ASSERT_EQ(gPolylines.size(), 1u);
    EXPECT_EQ(gPolylines[0].points.size(), 4u);
    // Four points with three codes mean the triangle arrives as an open polyline, with its closing
    // edge written out.
    EXPECT_EQ(gPolylines[0].codes, (std::vector<int32_t>{1, 1, 1}));
    EXPECT_EQ(gPolylines[0].points[3].x, gPolylines[0].points[0].x);
}

TEST_F(HitTesting, ObjectPolygonsAreClippedAndTested) {
    region_ = {};
    region_.type = kRegionPoint;
    region_.epsilon = 1;
    region_.pt = {95, 50};  // near the right edge of the viewport, y down
    w_.SetHitRegion(&region_);
    // A triangle reaching past x = 1: the clipped part still covers the point.
    const Point3 tri[] = {{0, -0.5f, 0}, {3, 0, 0}, {0, 0.5f, 0}};
    // The point is about 0.91 in normalized x, where the triangle still reaches some 17 pixels
    // above and below the middle row. The tip at x = 3 is far outside the viewport.
    w_.DrawTriangleColored(tri, nullptr);
    EXPECT_EQ(w_.GetHit(), 1);
    w_.ResetHit();
    const Point3 behind[] = {{0, 0, 2}, {1, 0, 3}, {0, 1, 2}};  // beyond the far plane
    w_.DrawPlainPolygon(3, behind, nullptr, nullptr, 1);
    EXPECT_EQ(w_.GetHit(), 0);
}

TEST_F(HitTesting, MarkersAreTestedByTheirOutlines) {
    region_ = {};
    region_.type = kRegionPoint;
    region_.epsilon = 1;
    // Set once for the whole loop. The window goes on reading the region through this pointer, so
    // the changes to region_.pt below take effect without another call, and the region must
    // outlive its use.
    w_.SetHitRegion(&region_);
    const Point3 centre = {0, 0, 0};  // window (50, 50) through mapping A, y down 50
    for (int32_t type : {1, 13}) {
        SCOPED_TRACE(type);
        // A box marker's outline lies 3 pixels from its centre: picked at 3, missed at 6.
        region_.pt = {50 + (type == 1 ? 3 : 1), 50};
        w_.ResetHit();
        w_.DrawMarker(&centre, type);
        EXPECT_EQ(w_.GetHit(), 1);
        // Six pixels from the centre is beyond the outline at 3 plus the epsilon of 1.
        region_.pt = {56, 50};
        w_.ResetHit();
        w_.DrawMarker(&centre, type);
        EXPECT_EQ(w_.GetHit(), 0);
    }
}

TEST_F(HitTesting, ExtremeCoordinatesNeitherWrapNorTrap) {
    constexpr int32_t lo = INT32_MIN, hi = INT32_MAX;
    // A fence as large as the coordinates go holds the origin.
    for (int32_t crossing : {1, 0}) {
        SCOPED_TRACE(crossing);
        // An edge here is 2^32 - 1 long, too much for 32 bits, and the product of two such lengths
        // does not fit a signed 64-bit integer either.
        Fence({{lo, lo}, {hi, lo}, {hi, hi}, {lo, hi}}, crossing);
        EXPECT_TRUE(PointInFence(&w_, hi, 0));
        EXPECT_TRUE(PointInFence(&w_, lo, lo));
        w_.ResetHit();
        Polyline({Up(0, 0), Up(3, 3)});
        EXPECT_EQ(w_.GetHit(), 1);
        w_.ResetHit();
        // No result is expected: the call only has to get through differences that span the whole
        // range.
        Polyline({{lo, lo, 0}, {hi, hi, 0}, {lo, hi, 0}}, 1);
    }
    // Every region kind against a polyline spanning the range.
    struct Case {
        int32_t type;
        int32_t crossing;
    };
    for (const Case& c : {Case{kRegionPoint, 0}, Case{kRegionRectangle, 1}, Case{kRegionRectangle, 0},
                          Case{kRegionCircle, 1}, Case{kRegionCircle, 0}}) {
        region_ = {};
        region_.type = c.type;
        region_.crossing = c.crossing;
        // The widest epsilon there is, so comparisons against the pick distance also run at the
        // limit.
        region_.epsilon = hi;
        if (c.type == kRegionPoint) region_.pt = {hi, lo};
        if (c.type == kRegionRectangle) region_.rect = {lo, lo, hi, hi};
        if (c.type == kRegionCircle) region_.circle = {hi, hi, hi};
        w_.SetHitRegion(&region_);
        Polyline({{lo, lo, 0}, {hi, hi, 0}, {hi, lo, 0}}, 1);
        Polygon({{lo, lo, 0}, {hi, hi, 0}, {hi, lo, 0}});
    }
    // Markers and host lists at the ends of the range stay inside the viewport.
    w_.windowPolylineProc = &RecordPolyline;
    for (int32_t type = 0; type <= 14; ++type) {
        const IPoint3 far[] = {{hi, lo, 0}, {lo, hi, 0}};
        for (const IPoint3& at : far) {
            w_.DrawWindowMarker(&at, type);
            w_.DrawHostMarker(&at, type);
        }
    }
    const IPoint3 host[] = {{0, lo, 0}, {hi, hi, 0}};
    w_.DrawHostPolyline(2, host, nullptr, 0, nullptr);
    // Must stop the test when nothing was recorded, since back() on an empty vector is undefined.
    ASSERT_FALSE(gPolylines.empty());
    EXPECT_EQ(gPolylines.back().points[0].y, hi) << "100 - INT32_MIN saturates";
    // The right edge would fall beyond INT32_MAX, as only 5 units remain above the left one, so it
    // is held at the maximum and does not turn negative.
    w_.SetViewport(hi - 5, 0, 100, 100);
    EXPECT_EQ(w_.viewportRight, hi);
}

}  // namespace
