// The host's region library: each function against shapes whose answer can
// be read off a sketch.
#include <gtest/gtest.h>

#include "platform/host3d/region.h"

namespace {

// r{} clears the direction and crossing fields, which these tests do not use.
HitRegion PointRegion(int x, int y, int epsilon) {
    HitRegion r{};
    r.type = kRegionPoint;
    r.epsilon = epsilon;
    r.pt = {x, y};
    return r;
}

// The corners are stored as given, so a case can pass them backwards.
HitRegion RectRegion(int l, int t, int rr, int b) {
    HitRegion r{};
    r.type = kRegionRectangle;
    r.rect = {l, t, rr, b};
    return r;
}

HitRegion CircleRegion(int x, int y, int radius) {
    HitRegion r{};
    r.type = kRegionCircle;
    r.circle = {x, y, radius};
    return r;
}

// An L-shaped fence (concave at (5, 5)), closed by repeating the first point.
IPoint2 kLFence[] = {{0, 0}, {10, 0}, {10, 5}, {5, 5}, {5, 10}, {0, 10}, {0, 0}};

HitRegion FenceRegion() {
    HitRegion r{};
    r.type = kRegionFence;
    // Six corners plus the repeated first point; for fences this field is a count, not a distance.
    r.epsilon = 7;
    // The region borrows the array, so copies of it in the case tables share the same points.
    r.pts = kLFence;
    return r;
}

struct RectCase {
    const char* name;
    HitRegion region;
    RECT expected;
};

// The expected boxes are centre plus and minus reach: 10 and 20 with 3 give 7 to 13 and 17 to 23,
// and the circle's 50 and 60 with 8 give 42 to 58 and 52 to 68.
TEST(HostRegion, RegionRectBoundsEveryKind) {
    const RectCase cases[] = {
        {"point with pick distance 3", PointRegion(10, 20, 3), {7, 17, 13, 23}},
        {"rectangle given backwards", RectRegion(30, 40, 10, 5), {10, 5, 30, 40}},
        {"circle", CircleRegion(50, 60, 8), {42, 52, 58, 68}},
        {"fence", FenceRegion(), {0, 0, 10, 10}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RECT r{};
        getRegionRect(&c.region, &r);
        EXPECT_EQ(r.left, c.expected.left);
        EXPECT_EQ(r.top, c.expected.top);
        EXPECT_EQ(r.right, c.expected.right);
        EXPECT_EQ(r.bottom, c.expected.bottom);
    }
}

struct InsideCase {
    const char* name;
    HitRegion region;
    int x, y;
    int inside;
};

// The pick box of (10,10) with distance 2 runs from 8 to 12, so its corner (12,8) is a hit. On the
// circle 3² + 4² = 25 just reaches 5², while 4² + 4² = 32 does not. In the notch, row 8 meets the
// fence at x = 0 and x = 5, both left of 8, so nothing toggles; from x = 2 one crossing lies to
// the right.
TEST(HostRegion, PointInRegionIncludesEdgesAndFollowsConcaveFences) {
    const InsideCase cases[] = {
        {"point: on the pick box corner", PointRegion(10, 10, 2), 12, 8, 1},
        {"point: one beyond", PointRegion(10, 10, 2), 13, 10, 0},
        {"rectangle: on the right edge", RectRegion(0, 0, 10, 10), 10, 5, 1},
        {"rectangle: below", RectRegion(0, 0, 10, 10), 5, 11, 0},
        {"circle: on the rim", CircleRegion(0, 0, 5), 3, 4, 1},
        {"circle: corner of its box", CircleRegion(0, 0, 5), 4, 4, 0},
        {"fence: lower arm", FenceRegion(), 8, 2, 1},
        {"fence: left arm", FenceRegion(), 2, 8, 1},
        {"fence: the notch", FenceRegion(), 8, 8, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Compared as a number: a hit must answer exactly 1, not just non-zero.
        EXPECT_EQ(pointInRegion(c.x, c.y, c.region), c.inside);
    }
}

struct DistanceCase {
    const char* name;
    int x, y;
    IPoint2 a, b;
    float distance;
};

// Before the start, t is -0.3 and clamps to 0, leaving the distance to (0,0). On the diagonal t is
// 4 / 8 = 0.5, so the nearest point is (1,1), at the square root of 2.
TEST(HostRegion, DistToLineMeasuresToTheSegmentNotTheLine) {
    const DistanceCase cases[] = {
        {"beside the middle", 5, 3, {0, 0}, {10, 0}, 3.0f},
        {"beyond the end: to the end point", 13, 4, {0, 0}, {10, 0}, 5.0f},
        {"before the start", -3, -4, {0, 0}, {10, 0}, 5.0f},
        {"degenerate segment", 3, 4, {0, 0}, {0, 0}, 5.0f},
        {"diagonal", 0, 2, {0, 0}, {2, 2}, 1.41421356f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(distToLine(c.x, c.y, c.a, c.b), c.distance, 1e-5);
    }
}

// Used for both rectangles and circles; each test fixes its own shape.
struct CrossCase {
    const char* name;
    IPoint2 a, b;
    int crosses;
};

// Stopping at x = 9 leaves the segment one pixel short of the left side. The diagonal follows y =
// x + 21, while in the box y exceeds x by 10 at most.
TEST(HostRegion, SegmentsAgainstRectangles) {
    const RECT box = {10, 10, 20, 20};
    const CrossCase cases[] = {
        {"passes straight through", {0, 15}, {30, 15}, 1},
        {"one end inside", {15, 15}, {40, 40}, 1},
        {"touches a corner", {0, 0}, {10, 10}, 1},
        {"stops short", {0, 15}, {9, 15}, 0},
        {"diagonal missing the corner", {0, 21}, {21, 42}, 0},
        {"line through it but segment beside", {30, 30}, {40, 40}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(lineCrossesRect(box, c.a, c.b), c.crosses);
        // The form taking loose coordinates must agree with the one taking points.
        EXPECT_EQ(segCrossesRect(c.a.x, c.a.y, c.b.x, c.b.y, box), c.crosses);
    }
}

// The circle is centred on the origin with radius 5. The tangent is at distance 5 and counts; the
// last segment starts at (6,0), its nearest point, so the line's passage through the centre does
// not matter.
TEST(HostRegion, SegmentsAgainstCircles) {
    const CrossCase cases[] = {
        {"chord", {-10, 3}, {10, 3}, 1},
        {"tangent", {-10, 5}, {10, 5}, 1},
        {"passes outside", {-10, 6}, {10, 6}, 0},
        {"would cross if longer", {6, 0}, {20, 0}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(segCrossesCircle(0, 0, 5, c.a, c.b), c.crosses);
    }
}

struct TriangleCase {
    const char* name;
    IPoint3 p0, p1, p2;
    IPoint3 q;
    int inside;
};

// The hypotenuse is x + y = 10: (5,5) is on it and (6,5) one past. In the flat cases all turns are
// zero, so the boxes decide: they reach to 10, which admits (7,7) and not (12,12).
TEST(HostRegion, InsideTriangleEitherWindingEdgesIncluded) {
    const TriangleCase cases[] = {
        {"inside, counter-clockwise", {0, 0, 0}, {10, 0, 0}, {0, 10, 0}, {2, 2, 0}, 1},
        {"inside, clockwise", {0, 0, 0}, {0, 10, 0}, {10, 0, 0}, {2, 2, 0}, 1},
        {"on the hypotenuse", {0, 0, 0}, {10, 0, 0}, {0, 10, 0}, {5, 5, 0}, 1},
        {"just beyond it", {0, 0, 0}, {10, 0, 0}, {0, 10, 0}, {6, 5, 0}, 0},
        {"flat: on it", {0, 0, 0}, {5, 5, 0}, {10, 10, 0}, {7, 7, 0}, 1},
        {"flat: on its line past the end", {0, 0, 0}, {5, 5, 0}, {10, 10, 0}, {12, 12, 0}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(insideTriangle(c.p0, c.p1, c.p2, c.q), c.inside);
    }
}

TEST(HostRegion, ZFromTriangleFollowsThePlane) {
    // z = 100 + 3x + 5y.
    const IPoint3 p0{0, 0, 100}, p1{10, 0, 130}, p2{0, 10, 150};
    EXPECT_EQ(getZfromTriangle(p0, p1, p2, {2, 4, 0}), 126);
    // Starting from another corner must give the same plane: 130 + 3 * (5 - 10) + 5 * 5 = 140.
    EXPECT_EQ(getZfromTriangle(p1, p2, p0, {5, 5, 0}), 140);
    // Without area the nearest depth stands.
    EXPECT_EQ(getZfromTriangle({0, 0, 9}, {5, 5, 7}, {10, 10, 8}, {3, 3, 0}), 7);
}

TEST(HostRegion, ExtremeCoordinatesStayExact) {
    constexpr int32_t lo = INT32_MIN, hi = INT32_MAX;
    // A triangle spanning the range holds the origin and not a point past its hypotenuse.
    EXPECT_EQ(insideTriangle({lo, lo, 0}, {hi, lo, 0}, {lo, hi, 0}, {0, 0, 0}), 0) << "(0,0) lies past x + y = -1";
    // lo + hi is -1, so (-1,0) is exactly on the hypotenuse and counts. It differs by one pixel
    // from the case above, a difference that rounded products could lose.
    EXPECT_EQ(insideTriangle({lo, lo, 0}, {hi, lo, 0}, {lo, hi, 0}, {-1, 0, 0}), 1);
    EXPECT_EQ(lineCrossesRect({lo, lo, hi, hi}, {lo, hi}, {hi, lo}), 1);
    EXPECT_EQ(segCrossesRect(lo, lo, lo, hi, {0, 0, 1, 1}), 0);
    // (0, hi) is exactly one radius from the centre, so it tests the rim at the largest radius.
    const HitRegion wide = CircleRegion(hi, hi, hi);
    EXPECT_EQ(pointInRegion(0, hi, wide), 1);
    EXPECT_EQ(pointInRegion(lo, lo, wide), 0);
    RECT r{};
    // Left is hi - hi = 0; right would be 2 * hi and top lo - hi, so both stop at the limits of
    // the range.
    const HitRegion far = PointRegion(hi, lo, hi);
    getRegionRect(&far, &r);
    EXPECT_EQ(r.left, 0);
    EXPECT_EQ(r.right, hi) << "saturated, not wrapped";
    EXPECT_EQ(r.top, lo);
    EXPECT_EQ(pointInRegion(hi, lo, far), 1);
}

TEST(HostRegion, AutoCrossIsTheUsersChoice) {
    setAutoCross(1);
    setAutoCrossDir(-1);
    EXPECT_EQ(getAutoCross(), 1);
    EXPECT_EQ(getAutoCrossDir(), -1);
    // The choice is process-wide, so it is put back for whatever test runs next.
    setAutoCross(0);
    setAutoCrossDir(0);
    EXPECT_EQ(getAutoCross(), 0);
}

}  // namespace
