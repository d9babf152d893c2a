/*
 * Answers hit-test questions about window shapes: the box around a region, whether a point lies in
 * it, whether a segment touches a rectangle or circle, and what depth a triangle has at a point.
 * Questions of which side of a line a point lies on go through Orientation, in exact integers;
 * distances, circles, fence crossings and depths are worked out in double. Rectangles may arrive
 * with their sides swapped, so they pass through Ordered before a comparison. The automatic
 * crossing choice at the end is the only state kept between calls.
 */
#include "platform/host3d/region.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace {

// Differences of window coordinates take 33 bits and their products 66:
// exact in 128-bit arithmetic, whatever the host passes.
__int128 Cross(int64_t ax, int64_t ay, int64_t bx, int64_t by) {
    // One factor is widened before each multiplication; a 64-bit product of two 33-bit differences
    // could overflow.
    return static_cast<__int128>(ax) * by - static_cast<__int128>(ay) * bx;
}

// Sign of the turn a -> b -> c.
int Orientation(IPoint2 a, IPoint2 b, IPoint2 c) {
    // Braces widen each coordinate before the subtraction, since INT32_MAX - INT32_MIN does not
    // fit in 32 bits. (0,0), (10,0), (0,10) gives +100, so with y downwards a positive turn is
    // clockwise on screen.
    const __int128 v = Cross(int64_t{b.x} - a.x, int64_t{b.y} - a.y, int64_t{c.x} - a.x, int64_t{c.y} - a.y);
    return (v > 0) - (v < 0);
}

LONG Saturate(int64_t v) { return static_cast<LONG>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

RECT BoxAround(int64_t x, int64_t y, int64_t half) {
    return {Saturate(x - half), Saturate(y - half), Saturate(x + half), Saturate(y + half)};
}

// Proves that p is on the segment a-b only when p is already known to be on its line; callers
// check the turns first.
bool WithinBox(IPoint2 a, IPoint2 b, IPoint2 p) {
    return p.x >= std::min(a.x, b.x) && p.x <= std::max(a.x, b.x) && p.y >= std::min(a.y, b.y) &&
           p.y <= std::max(a.y, b.y);
}

// Closed segments a-b and c-d share a point.
bool SegmentsMeet(IPoint2 a, IPoint2 b, IPoint2 c, IPoint2 d) {
    const int o1 = Orientation(a, b, c), o2 = Orientation(a, b, d);
    const int o3 = Orientation(c, d, a), o4 = Orientation(c, d, b);
    // Each segment has its ends on different sides of the other's line, or one end on it, so the
    // crossing belongs to both.
    if (o1 != o2 && o3 != o4 && o1 * o2 <= 0 && o3 * o4 <= 0) return true;
    // What remains are parallel or separate segments. An end on the other's line counts only
    // within its box: (10,10) is on the line of (30,30)-(40,40) but not on the segment.
    if (o1 == 0 && WithinBox(a, b, c)) return true;
    if (o2 == 0 && WithinBox(a, b, d)) return true;
    if (o3 == 0 && WithinBox(c, d, a)) return true;
    if (o4 == 0 && WithinBox(c, d, b)) return true;
    return false;
}

RECT Ordered(const RECT& r) {
    return {std::min(r.left, r.right), std::min(r.top, r.bottom), std::max(r.left, r.right),
            std::max(r.top, r.bottom)};
}

// All four edges count, unlike Win32's PtInRect, which leaves out the right and bottom ones.
bool InRect(const RECT& r, int32_t x, int32_t y) {
    return x >= r.left && x <= r.right && y >= r.top && y <= r.bottom;
}

// Even-odd rule over the closed fence.
bool InFence(const IPoint2* pts, int32_t count, int32_t x, int32_t y) {
    if (!pts || count < 3) return false;
    bool inside = false;
    // j trails i and starts at the last point, which closes the outline. Where the last point
    // repeats the first, that edge has no height and is skipped.
    for (int32_t i = 0, j = count - 1; i < count; j = i++) {
        const IPoint2 a = pts[i], b = pts[j];
        // An end exactly on the row counts as not beyond it, so a vertex shared by two edges is
        // not counted twice. Horizontal edges fail here, which also keeps the divisor below from
        // being zero.
        if ((a.y > y) != (b.y > y)) {
            const double xCross = a.x + (double(y) - a.y) * (double(b.x) - a.x) / (double(b.y) - a.y);
            if (x < xCross) inside = !inside;
        }
    }
    return inside;
}

int gAutoCross = 0;
int gAutoCrossDir = 0;

}  // namespace

void getRegionRect(const HitRegion* region, RECT* rect) {
    if (!region || !rect) return;
    switch (region->type) {
    // Dropping the sign keeps the box in order, and widening first gives INT32_MIN an absolute
    // value.
    case kRegionPoint: {
        *rect = BoxAround(region->pt.x, region->pt.y, std::abs(int64_t{region->epsilon}));
        return;
    }
    case kRegionRectangle:
        *rect = Ordered(region->rect);
        return;
    case kRegionCircle: {
        const RegionCircle& c = region->circle;
        *rect = BoxAround(c.x, c.y, c.r);
        return;
    }
    case kRegionFence:
        if (region->pts && region->epsilon > 0) {
            // Starts from the first point, not from zero, so a fence far from the origin is not
            // stretched to it.
            RECT r = {region->pts[0].x, region->pts[0].y, region->pts[0].x, region->pts[0].y};
            for (int32_t i = 1; i < region->epsilon; ++i) {
                r.left = std::min(r.left, region->pts[i].x);
                r.right = std::max(r.right, region->pts[i].x);
                r.top = std::min(r.top, region->pts[i].y);
                r.bottom = std::max(r.bottom, region->pts[i].y);
            }
            *rect = r;
            return;
        }
        break;
    // Leads to the inverted rectangle below, in which InRect finds no point. Ordered would turn it
    // into a real box from -1 to 0, so callers must recognise it before passing it to
    // lineCrossesRect.
    default:
        break;
    }
    *rect = {0, 0, -1, -1};
}

int pointInRegion(int32_t x, int32_t y, const HitRegion& region) {
    switch (region.type) {
    case kRegionPoint: {
        RECT r;
        // The pick area is a square, so its corners are hits although they lie farther away than
        // the pick distance.
        getRegionRect(&region, &r);
        return InRect(r, x, y);
    }
    case kRegionRectangle:
        return InRect(Ordered(region.rect), x, y);
    case kRegionCircle: {
        const double dx = double(x) - region.circle.x, dy = double(y) - region.circle.y;
        return dx * dx + dy * dy <= double(region.circle.r) * region.circle.r;
    }
    case kRegionFence:
        return InFence(region.pts, region.epsilon, x, y);
    default:
        return 0;
    }
}

float distToLine(int32_t x, int32_t y, IPoint2 a, IPoint2 b) {
    const double dx = double(b.x) - a.x, dy = double(b.y) - a.y;
    const double px = double(x) - a.x, py = double(y) - a.y;
    const double length2 = dx * dx + dy * dy;
    // t is the foot of the perpendicular as a fraction of a-b. For (13,4) against (0,0)-(10,0) it
    // is 1.3, clamped to 1, leaving hypot(3,4) = 5.
    double t = length2 > 0 ? (px * dx + py * dy) / length2 : 0.0;
    t = std::clamp(t, 0.0, 1.0);
    return static_cast<float>(std::hypot(px - t * dx, py - t * dy));
}

int lineCrossesRect(const RECT& rect, IPoint2 a, IPoint2 b) {
    const RECT r = Ordered(rect);
    // Needed for a segment wholly inside, which touches none of the sides tested below.
    if (InRect(r, a.x, a.y) || InRect(r, b.x, b.y)) return 1;
    const IPoint2 c[4] = {{r.left, r.top}, {r.right, r.top}, {r.right, r.bottom}, {r.left, r.bottom}};
    for (int i = 0; i < 4; ++i)
        if (SegmentsMeet(a, b, c[i], c[(i + 1) % 4])) return 1;
    return 0;
}

int segCrossesRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2, const RECT& rect) {
    return lineCrossesRect(rect, {x1, y1}, {x2, y2});
}

int segCrossesCircle(int32_t cx, int32_t cy, int32_t r, IPoint2 a, IPoint2 b) {
    return distToLine(cx, cy, a, b) <= static_cast<float>(r);
}

int insideTriangle(const IPoint3& p0, const IPoint3& p1, const IPoint3& p2, const IPoint3& q) {
    const IPoint2 a{p0.x, p0.y}, b{p1.x, p1.y}, c{p2.x, p2.y}, p{q.x, q.y};
    const int d0 = Orientation(a, b, p), d1 = Orientation(b, c, p), d2 = Orientation(c, a, p);
    const bool hasNeg = d0 < 0 || d1 < 0 || d2 < 0;
    const bool hasPos = d0 > 0 || d1 > 0 || d2 > 0;
    // Turns of both signs put q outside; zeros are neutral, so edges and either winding pass.
    if (hasNeg && hasPos) return 0;
    // The three turn values add up to the triangle's own. Without area they are therefore mixed,
    // and rejected above, or all zero, which puts q on the common line.
    if (Orientation(a, b, c) != 0) return 1;
    // No area: only points on the triangle's segments are inside.
    return WithinBox(a, b, p) || WithinBox(b, c, p) || WithinBox(c, a, p);
}

int32_t getZfromTriangle(const IPoint3& p0, const IPoint3& p1, const IPoint3& p2, const IPoint3& q) {
    const double x1 = double(p1.x) - p0.x, y1 = double(p1.y) - p0.y, z1 = double(p1.z) - p0.z;
    const double x2 = double(p2.x) - p0.x, y2 = double(p2.y) - p0.y, z2 = double(p2.z) - p0.z;
    const double det = x1 * y2 - x2 * y1;
    if (det == 0.0) return std::min({p0.z, p1.z, p2.z});
    // a and b are the plane's slopes in x and y. Depths 100, 130, 150 at (0,0), (10,0), (0,10)
    // give 3 and 5, so (2,4) answers 126. A q outside the triangle is extrapolated.
    const double a = (z1 * y2 - z2 * y1) / det;
    const double b = (x1 * z2 - x2 * z1) / det;
    return static_cast<int32_t>(std::lround(p0.z + a * (double(q.x) - p0.x) + b * (double(q.y) - p0.y)));
}

int getAutoCross() { return gAutoCross; }
int getAutoCrossDir() { return gAutoCrossDir; }
void setAutoCross(int on) { gAutoCross = on; }
void setAutoCrossDir(int direction) { gAutoCrossDir = direction; }
