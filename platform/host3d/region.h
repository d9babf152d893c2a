// The host's hit regions and the geometry library that tests window-pixel
// shapes against them. Coordinates are window pixels, y growing downwards.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/core/types.h"
#include "platform/host3d/geometry.h"

constexpr int32_t kRegionPoint = 1;
constexpr int32_t kRegionRectangle = 2;
constexpr int32_t kRegionCircle = 4;
constexpr int32_t kRegionFence = 8;

struct RegionCircle {
    int32_t x, y, r;
};

struct HitRegion {
    int32_t type;
    int32_t dir;       // drag direction
    int32_t crossing;  // non-zero: touching hits; 0: only what lies inside
    int32_t epsilon;   // point: pick distance; fence: number of points (last repeats first)
    union {
        IPoint2 pt;
        RECT rect;
        RegionCircle circle;
        IPoint2* pts;
    };
};
static_assert(offsetof(HitRegion, pt) == 16);
static_assert(sizeof(HitRegion) == 32);

// Bounding rectangle of the region (inclusive): a point with its pick
// distance, a rectangle put in order, a circle's square, a fence's points.
void getRegionRect(const HitRegion* region, RECT* rect);
// Point regions: within the pick distance; rectangles and circles: inside or
// on the edge; fences: inside by the even-odd rule.
int pointInRegion(int32_t x, int32_t y, const HitRegion& region);
// Distance from (x, y) to the segment a-b (to a when a and b coincide).
float distToLine(int32_t x, int32_t y, IPoint2 a, IPoint2 b);
// Whether the segment a-b has a point in the closed rectangle.
int lineCrossesRect(const RECT& rect, IPoint2 a, IPoint2 b);
int segCrossesRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2, const RECT& rect);
// Whether the segment a-b comes within the radius of the centre.
int segCrossesCircle(int32_t cx, int32_t cy, int32_t r, IPoint2 a, IPoint2 b);
// Whether q (x and y) lies in the triangle, edges included, either winding.
int insideTriangle(const IPoint3& p0, const IPoint3& p1, const IPoint3& p2, const IPoint3& q);
// Depth at q of the plane through the three points, rounded; a triangle
// without area answers the smallest of its depths.
int32_t getZfromTriangle(const IPoint3& p0, const IPoint3& p1, const IPoint3& p2, const IPoint3& q);

// The user's automatic crossing choice: while on, a drag in the direction
// getAutoCrossDir names selects by crossing, the other by window.
int getAutoCross();
int getAutoCrossDir();
void setAutoCross(int on);
void setAutoCrossDir(int direction);
