// Hit testing against the host's regions, the fence's band index, and the
// software clip-and-map roads that feed the tests.
#include "plugin/hit_test.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/core/win32.h"
#include "platform/host3d/region.h"
#include "platform/user/paint.h"
#include "plugin/build_config.h"
#include "plugin/transforms.h"

namespace {

// Differences of window coordinates take 33 bits and their products 66.
__int128 Cross(int64_t ux, int64_t uy, int64_t vx, int64_t vy) {
    // One factor of each product is widened first, so the multiplication itself runs in 128 bits.
    // The result is 0 for parallel vectors, and its sign tells the turn: (2, 0) and (0, 3) give 6,
    // swapped they give -6.
    return static_cast<__int128>(ux) * vy - static_cast<__int128>(uy) * vx;
}

// Out-of-range values stop at the nearest int32 instead of wrapping: 2147483748 becomes
// 2147483647.
int32_t Saturate(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

// The bounds may come in either order and both count as inside, so callers can pass segment ends
// unsorted.
bool InRange(int64_t v, int64_t a, int64_t b) { return v >= std::min(a, b) && v <= std::max(a, b); }

// Needs i below the number of points. With 4 points edge 3 ends at point 0; with a single point
// edge 0 runs from the point to itself.
IPoint2 EdgeEnd(const FenceIndex& f, size_t i) { return f.points[i + 1 == f.points.size() ? 0 : i + 1]; }

// Whether (x, y) lies on the segment from p to q, ends included.
bool OnSegment(IPoint2 p, IPoint2 q, int64_t x, int64_t y) {
    // The cross product alone would accept the whole infinite line; the two range tests cut it
    // down to the segment. When p equals q the product is always 0 and the ranges admit just that
    // one point.
    return InRange(x, p.x, q.x) && InRange(y, p.y, q.y) &&
           Cross(int64_t{q.x} - p.x, int64_t{q.y} - p.y, x - p.x, y - p.y) == 0;
}

// y must lie within top..bottom, since a negative difference would turn into a huge index. With
// top 10 and 3 rows to a band, y = 17 falls in band 7 / 3 = 2.
size_t BandOf(const FenceIndex& f, int64_t y) { return static_cast<size_t>((y - f.top) / f.bandRows); }

// Sorts the edges into bands of rows. With the band height at least the
// mean edge height over two, an edge reaches at most (its height / band
// height) + 2 bands, so the lists hold at most 4 entries per edge; with it
// at least the fence's height over its edge count, there are no more bands
// than edges. Two passes over the edges, no recursion.
void BuildFenceIndex(FenceIndex* f) {
    const size_t m = f->points.size();
    f->bandStart.clear();
    f->bandEdges.clear();
    f->left = f->top = 0;
    // An empty fence keeps right below left and has no band entries, which is how the tests come
    // to answer false for it.
    f->right = f->bottom = -1;
    if (m == 0) return;
    f->left = f->right = f->points[0].x;
    f->top = f->bottom = f->points[0].y;
    unsigned __int128 heights = 0;
    for (size_t i = 0; i < m; ++i) {
        const IPoint2 p = f->points[i], q = EdgeEnd(*f, i);
        f->left = std::min<int64_t>(f->left, p.x);
        f->right = std::max<int64_t>(f->right, p.x);
        f->top = std::min<int64_t>(f->top, p.y);
        f->bottom = std::max<int64_t>(f->bottom, p.y);
        heights += static_cast<uint64_t>(std::abs(int64_t{q.y} - p.y));
    }
    const int64_t span = f->bottom - f->top + 1;
    const auto edges = static_cast<int64_t>(m);
    // Both divisions round up. The square (0,0), (10,0), (10,10), (0,10) has heights 20 and span
    // 11, so byHeights is 27 / 8 = 3, the span over the edges is 14 / 4 = 3, and 3 rows to a band
    // give 13 / 3 = 4 bands.
    const auto byHeights = static_cast<int64_t>((heights + 2 * m - 1) / (2 * m));
    f->bandRows = std::max<int64_t>({1, (span + edges - 1) / edges, byHeights});
    const size_t bands = static_cast<size_t>((span + f->bandRows - 1) / f->bandRows);
    f->bandStart.assign(bands + 1, 0);
    auto reach = [&](size_t i) {
        const IPoint2 p = f->points[i], q = EdgeEnd(*f, i);
        return std::pair<size_t, size_t>(BandOf(*f, std::min(p.y, q.y)), BandOf(*f, std::max(p.y, q.y)));
    };
    for (size_t i = 0; i < m; ++i) {
        const auto [first, last] = reach(i);
        // Counts are stored one place up, so that the running sum below turns them directly into
        // start positions. In the square the bands hold 3, 2, 2 and 3 edges, and bandStart becomes
        // 0, 3, 5, 7, 10.
        for (size_t b = first; b <= last; ++b) ++f->bandStart[b + 1];
    }
    for (size_t b = 0; b < bands; ++b) f->bandStart[b + 1] += f->bandStart[b];
    f->bandEdges.resize(f->bandStart[bands]);
    // The second pass advances these copies as it fills the bands; bandStart itself has to keep
    // the starts for the lookups. Within a band the edge numbers come out ascending and without
    // repeats.
    std::vector<size_t> next(f->bandStart.begin(), f->bandStart.end() - 1);
    for (size_t i = 0; i < m; ++i) {
        const auto [first, last] = reach(i);
        for (size_t b = first; b <= last; ++b) f->bandEdges[next[b]++] = static_cast<uint32_t>(i);
    }
}

// Calls visit(edge) for the edges that reach rows y0..y1 (y0 <= y1), each at
// least once, until it answers true; a range that spans more entries than
// the fence has edges takes every edge once instead. Answers whether one did.
template <typename Visit>
bool AnyEdgeInRows(const FenceIndex& f, int64_t y0, int64_t y1, Visit visit) {
    // This has to come before the band lookup: with no entries bandStart may be empty, and rows
    // wholly outside the fence have no band.
    if (f.bandEdges.empty() || y1 < f.top || y0 > f.bottom) return false;
    // Clamping keeps both rows within what BandOf accepts.
    const size_t first = BandOf(f, std::max(y0, f.top)), last = BandOf(f, std::min(y1, f.bottom));
    // In the square above, rows 0 to 10 span 10 entries for 4 edges, so the plain loop is shorter.
    // Row 4 alone spans the 2 entries of band 1.
    if (f.bandStart[last + 1] - f.bandStart[first] > f.points.size()) {
        for (size_t i = 0; i < f.points.size(); ++i)
            if (visit(i)) return true;
        return false;
    }
    for (size_t k = f.bandStart[first]; k < f.bandStart[last + 1]; ++k)
        if (visit(f.bandEdges[k])) return true;
    return false;
}

}  // namespace

bool PointInFence(const GfxWindow* w, int32_t x, int32_t y) {
    const FenceIndex& f = w->fence;
    // Only x is tested here; AnyEdgeInRows rejects a row above or below the fence.
    if (x < f.left || x > f.right) return false;
    // Even-odd: crossings of the ray from (x, y) to the right. An edge counts
    // when its ends lie on different sides of the row, its lower end taken
    // as above it, so a vertex on the ray counts once or not at all. The
    // fence's own points count as inside.
    bool inside = false;
    // The parity needs each edge visited no more than once. A single row lies in a single band,
    // and a band lists an edge once, so widening this range to several rows would break the count.
    const bool onFence = AnyEdgeInRows(f, y, y, [&](size_t i) {
        const IPoint2 p = f.points[i], q = EdgeEnd(f, i);
        if (OnSegment(p, q, x, y)) return true;
        // Past this test the ends differ in y, so the comparison below never deals with a
        // horizontal edge. An edge wholly to the left of the point cannot meet the ray.
        if ((p.y > y) == (q.y > y) || x > std::max(p.x, q.x)) return false;
        // The whole edge lies to the right, so the ray crosses it and the wide products are not
        // needed.
        if (x < std::min(p.x, q.x)) {
            inside = !inside;
            return false;
        }
        // Left of the crossing: (x - p.x) / (y - p.y) < (q.x - p.x) / (q.y - p.y), without dividing.
        const __int128 lhs = static_cast<__int128>(int64_t{x} - p.x) * (int64_t{q.y} - p.y);
        const __int128 rhs = static_cast<__int128>(int64_t{y} - p.y) * (int64_t{q.x} - p.x);
        // Multiplying by a negative height turns the comparison round, hence the two cases. For
        // the edge (4,0) to (8,10) and the point (5,5), lhs is 1 * 10 and rhs is 5 * 4, so the
        // crossing at x = 6 counts. Equality cannot occur, because OnSegment has already caught
        // points on the edge.
        if (q.y > p.y ? lhs < rhs : lhs > rhs) inside = !inside;
        return false;
    });
    // Finding the point on the fence stops the walk with the parity half counted, which does no
    // harm because onFence alone decides then.
    return onFence || inside;
}

bool SegmentCrossesFence(const GfxWindow* w, int32_t xa, int32_t ya, int32_t xb, int32_t yb) {
    const FenceIndex& f = w->fence;
    if (std::max(xa, xb) < f.left || std::min(xa, xb) > f.right || std::max(ya, yb) < f.top ||
        std::min(ya, yb) > f.bottom)
        return false;
    // Equal ends make side() 0 for every point, so the segment's line says nothing and the edge's
    // own line has to decide.
    const bool single = xa == xb && ya == yb;
    // Side of a point against the segment's line.
    auto side = [&](IPoint2 p) {
        // For the segment (0,0) to (10,0) this is -10 * p.y, so (5,-3) gives 30 and (5,3) gives
        // -30: opposite signs, one on each side.
        return static_cast<__int128>(int64_t{xa} - xb) * p.y + static_cast<__int128>(p.x) * (int64_t{yb} - ya) +
               static_cast<__int128>(ya) * xb - static_cast<__int128>(xa) * yb;
    };
    // Every edge this finds true for shares a point with the segment, so
    // the edges that reach the segment's rows are all that need a look.
    return AnyEdgeInRows(f, std::min(ya, yb), std::max(ya, yb), [&](size_t i) {
        const IPoint2 e0 = f.points[i], e1 = EdgeEnd(f, i);
        const __int128 f0 = side(e0), f1 = side(e1);
        // An edge with both ends strictly on one side of the segment's line cannot touch it.
        if (!(single || f0 == 0 || f1 == 0 || ((f0 < 0) != (f1 < 0)))) return false;
        const FenceLine& line = w->fenceLines[i];
        // Both are 0 only for an edge between two equal points. It has no line to test against and
        // falls through to the last check as a point.
        if (line.a != 0 || line.b != 0) {
            const __int128 s0 = line.a * xa + line.b * ya + line.c;
            const __int128 s1 = line.a * xb + line.b * yb + line.c;
            // Where the signs are compared both sums are nonzero integers, so "< 1" is the same as
            // "negative".
            if (s0 != 0) return s1 == 0 || ((s0 < 1) != (s1 < 1));
            // The segment starts on the edge's line and leaves it, and the edge reaches the
            // segment's line, so the two meet at that start.
            if (s1 != 0) return true;
            // Collinear with the edge.
            if ((InRange(xa, e0.x, e1.x) && InRange(ya, e0.y, e1.y)) ||
                (InRange(xb, e0.x, e1.x) && InRange(yb, e0.y, e1.y)))
                return true;
        }
        // Neither end of the segment lies on the edge, so if they overlap the edge lies wholly
        // within the segment and one of its ends is enough to test.
        return InRange(e0.x, xa, xb) && InRange(e0.y, ya, yb);
    });
}

void GfxWindow::SetHitRegion(HitRegion* region) {
    // The region is kept by pointer and read again by later tests, so the host must keep it alive
    // until another one is set. Null turns the tests off, leaving the stored fence as it was and
    // asking for no repaint.
    hitRegion = region;
    if (!region) return;
    if (getAutoCross()) region->crossing = getAutoCrossDir() ? -region->dir : region->dir;
    if (region->type == kRegionFence) {
        // For a fence, epsilon carries the number of points. A null list or a negative count gives
        // an empty fence, which nothing hits.
        const int32_t m = region->pts ? std::max(region->epsilon, 0) : 0;
        fence.points.assign(region->pts, region->pts + m);
        BuildFenceIndex(&fence);
        fenceLines.clear();
        fenceLines.reserve(static_cast<size_t>(m));
        for (size_t i = 0; i < fence.points.size(); ++i) {
            const IPoint2 p = fence.points[i], q = EdgeEnd(fence, i);
            // Line i must belong to edge i, since SegmentCrossesFence uses one index for both
            // lists. For (2,1) to (2,5) this stores a = 4, b = 0, c = -8, and 4x - 8 is 0 exactly
            // at x = 2.
            fenceLines.push_back({__int128{q.y} - p.y, __int128{p.x} - q.x,
                                   static_cast<__int128>(p.y) * q.x - static_cast<__int128>(q.y) * p.x});
        }
    }
    if (window) InvalidateRect(window, nullptr, TRUE);
}

// Has the form of a ClearProc, so a clear of the window can forget the previous hit; the rectangle
// plays no part.
void ResetHitState(GfxWindow* w, const RECT*, int32_t) { w->ResetHit(); }

namespace {

// The window points with y turned to run down, as regions measure it.
std::vector<IPoint3> FlippedCopy(const GfxWindow* w, int32_t count, const IPoint3* points) {
    // One slot more than the points, which HitPolyline uses to repeat the first point of a closed
    // line. With viewportBottom 100, a point at y = 30 is turned to 70.
    std::vector<IPoint3> p(static_cast<size_t>(count) + 1);
    for (int32_t i = 0; i < count; ++i)
        p[static_cast<size_t>(i)] = {points[i].x, Saturate(int64_t{w->viewportBottom} - points[i].y), points[i].z};
    return p;
}

bool BoxMeetsRegion(const std::vector<IPoint3>& p, int32_t count, const HitRegion* region) {
    // Reads point 0 unconditionally, so count must be at least 1; the callers return early
    // otherwise.
    int64_t minX = p[0].x, maxX = p[0].x, minY = p[0].y, maxY = p[0].y;
    for (int32_t i = 1; i < count; ++i) {
        minX = std::min<int64_t>(minX, p[static_cast<size_t>(i)].x);
        maxX = std::max<int64_t>(maxX, p[static_cast<size_t>(i)].x);
        minY = std::min<int64_t>(minY, p[static_cast<size_t>(i)].y);
        maxY = std::max<int64_t>(maxY, p[static_cast<size_t>(i)].y);
    }
    // Gives a vertical or horizontal line an extent of one pixel. The values are 64-bit, so the
    // step cannot overflow at INT32_MAX.
    if (maxX == minX) ++maxX;
    if (maxY == minY) ++maxY;
    RECT r;
    getRegionRect(region, &r);
    // Touching bounds count as meeting. This is only a quick rejection; a box that passes still
    // goes through the exact tests.
    return !(maxX < r.left || minX > r.right || maxY < r.top || minY > r.bottom);
}

IPoint2 Xy(const IPoint3& p) { return {p.x, p.y}; }

bool AllInRegion(const std::vector<IPoint3>& p, int32_t count, const HitRegion* region) {
    for (int32_t i = 0; i < count; ++i)
        if (!pointInRegion(p[static_cast<size_t>(i)].x, p[static_cast<size_t>(i)].y, *region)) return false;
    return true;
}

bool AnyInRegion(const std::vector<IPoint3>& p, int32_t count, const HitRegion* region) {
    for (int32_t i = 0; i < count; ++i)
        if (pointInRegion(p[static_cast<size_t>(i)].x, p[static_cast<size_t>(i)].y, *region)) return true;
    return false;
}

bool AnyInFence(const GfxWindow* w, const std::vector<IPoint3>& p, int32_t count) {
    for (int32_t i = 0; i < count; ++i)
        if (PointInFence(w, p[static_cast<size_t>(i)].x, p[static_cast<size_t>(i)].y)) return true;
    return false;
}

bool AllInFence(const GfxWindow* w, const std::vector<IPoint3>& p, int32_t count) {
    for (int32_t i = 0; i < count; ++i)
        if (!PointInFence(w, p[static_cast<size_t>(i)].x, p[static_cast<size_t>(i)].y)) return false;
    return true;
}

// Whether one of the first `edges` edges (point j to point j + 1, cyclic) crosses the fence.
bool AnyEdgeCrossesFence(const GfxWindow* w, const std::vector<IPoint3>& p, int32_t count, int32_t edges) {
    for (int32_t j = 0; j < edges; ++j) {
        const IPoint3& a = p[static_cast<size_t>(j)];
        // The wrap matters only for a closed shape, where edges equals count and the last edge
        // returns to point 0. An open line passes count - 1 and stays short of it.
        const IPoint3& b = p[static_cast<size_t>((j + 1) % count)];
        if (SegmentCrossesFence(w, a.x, a.y, b.x, b.y)) return true;
    }
    return false;
}

// Fence results: the version-4 host judges by the vertices alone.
bool FenceHit(const GfxWindow* w, const std::vector<IPoint3>& p, int32_t count, int32_t edges,
              const HitRegion* region) {
    if (region->crossing) {
        // One vertex inside settles a crossing selection, so the edges are looked at only when no
        // vertex is.
        if (AnyInFence(w, p, count)) return true;
        return !kFencesByVertices && AnyEdgeCrossesFence(w, p, count, edges);
    }
    if (!AllInFence(w, p, count)) return false;
    // Vertices alone do not settle it for a concave fence: an edge between the two arms of a U has
    // both ends inside yet leaves the fence. Where edges are tested, one that merely touches the
    // fence also rules the shape out.
    return kFencesByVertices || !AnyEdgeCrossesFence(w, p, count, edges);
}

}  // namespace

void HitPolyline(GfxWindow* w, int32_t count, const IPoint3* points, const Point3*, int32_t closed,
                 const int32_t* edges) {
    const HitRegion* region = w->hitRegion;
    if (!region || !points || count <= 0) return;
    std::vector<IPoint3> p = FlippedCopy(w, count, points);
    if (!BoxMeetsRegion(p, count, region)) return;
    // Only the low byte counts, so a value such as 0x100 means an open line.
    const bool isClosed = (closed & 0xFF) != 0;
    const int32_t edgeCount = isClosed ? count : count - 1;
    if (region->type == kRegionFence) {
        if (FenceHit(w, p, count, edgeCount, region)) w->hitFound = 1;
        return;
    }
    // A point region always goes edge by edge, whatever crossing says, because it measures a
    // distance.
    if (region->type == kRegionPoint || region->crossing) {
        // Fills the spare slot, so that the last edge can read point j + 1 like the others.
        if (isClosed) p[static_cast<size_t>(count)] = p[0];
        for (int32_t j = 0; j < edgeCount; ++j) {
            if (edges) {
                const int32_t code = edges[j];
                // Code 0 edges are not drawn and cannot be hit, which includes the bridges
                // ClipPolyline puts in. Code 2 edges take part only while kFlagEdgeStyles is in
                // effect.
                if (code == 0 || (code == 2 && !(w->effectiveFlags & kFlagEdgeStyles))) continue;
            }
            const IPoint2 a = Xy(p[static_cast<size_t>(j)]), b = Xy(p[static_cast<size_t>(j) + 1]);
            switch (region->type) {
            case kRegionPoint: {
                const float d = std::fabs(distToLine(region->pt.x, region->pt.y, a, b));
                // There is no return after a hit, so the nearest edge sets the distance. The
                // fraction is cut off: 3.7 is stored as 3. Here hitDistance is a distance in the
                // window, whereas HitPolygon stores a depth.
                if (d <= static_cast<float>(region->epsilon)) {
                    w->hitFound = 1;
                    w->hitDistance = std::min(w->hitDistance, static_cast<uint32_t>(d));
                }
                break;
            }
            case kRegionRectangle:
                // A rectangle has no distance to refine, so the first edge with an end inside or a
                // crossing ends the search.
                if (pointInRegion(a.x, a.y, *region) || pointInRegion(b.x, b.y, *region) ||
                    lineCrossesRect(region->rect, a, b)) {
                    w->hitFound = 1;
                    return;
                }
                break;
            case kRegionCircle:
                if (pointInRegion(a.x, a.y, *region) || pointInRegion(b.x, b.y, *region) ||
                    segCrossesCircle(region->circle.x, region->circle.y, region->circle.r, a, b)) {
                    w->hitFound = 1;
                    return;
                }
                break;
            default:
                return;
            }
        }
        return;
    }
    // Rectangles and circles are convex, so a line whose points are all inside lies inside as a
    // whole. The edge codes are not looked at here.
    if (AllInRegion(p, count, region)) w->hitFound = 1;
}

void HitPolygon(GfxWindow* w, int32_t count, const IPoint3* points, const Point3*, const Point3*, int32_t) {
    const HitRegion* region = w->hitRegion;
    if (!region || !points || count <= 0) return;
    const std::vector<IPoint3> p = FlippedCopy(w, count, points);
    if (!BoxMeetsRegion(p, count, region)) return;
    if (region->type == kRegionFence) {
        // A polygon is always closed, so it has as many edges as points.
        if (FenceHit(w, p, count, count, region)) w->hitFound = 1;
        return;
    }
    if ((region->type == kRegionRectangle || region->type == kRegionCircle) && !region->crossing) {
        // As for lines, the vertices are enough because these regions are convex.
        if (AllInRegion(p, count, region)) w->hitFound = 1;
        return;
    }
    auto edge = [&](int32_t j) {
        return std::pair<IPoint2, IPoint2>(Xy(p[static_cast<size_t>(j)]), Xy(p[static_cast<size_t>((j + 1) % count)]));
    };
    if (region->type == kRegionRectangle) {
        // The cheap vertex test goes first, then the corners, then the edges; the first success
        // ends the search.
        if (AnyInRegion(p, count, region)) {
            w->hitFound = 1;
            return;
        }
        RECT r;
        getRegionRect(region, &r);
        // A rectangle inside a large polygon touches it without holding a vertex.
        const IPoint3 corners[4] = {
            {r.left, r.top, 0}, {r.left, r.bottom, 0}, {r.right, r.top, 0}, {r.right, r.bottom, 0}};
        // The polygon is taken as a fan of triangles around point 0: five points give (0,1,2),
        // (0,2,3) and (0,3,4). Fewer than three points give none.
        for (const IPoint3& c : corners)
            for (int32_t k = 2; k < count; ++k)
                if (insideTriangle(p[0], p[static_cast<size_t>(k) - 1], p[static_cast<size_t>(k)], c)) {
                    w->hitFound = 1;
                    return;
                }
        // What remains is an edge passing through the rectangle with no vertex inside it and no
        // corner covered.
        for (int32_t j = 0; j < count; ++j) {
            const auto [a, b] = edge(j);
            if (segCrossesRect(a.x, a.y, b.x, b.y, r)) {
                w->hitFound = 1;
                return;
            }
        }
        return;
    }
    if (region->type == kRegionCircle) {
        if (AnyInRegion(p, count, region)) {
            w->hitFound = 1;
            return;
        }
        for (int32_t j = 0; j < count; ++j) {
            const auto [a, b] = edge(j);
            if (segCrossesCircle(region->circle.x, region->circle.y, region->circle.r, a, b)) {
                w->hitFound = 1;
                return;
            }
        }
        return;
    }
    if (region->type != kRegionPoint) return;
    const IPoint3 q = {region->pt.x, region->pt.y, 0};
    for (int32_t k = 2; k < count; ++k) {
        const IPoint3& a = p[0];
        const IPoint3& b = p[static_cast<size_t>(k) - 1];
        const IPoint3& c = p[static_cast<size_t>(k)];
        // The same fan as for the corners; the first triangle that holds the point decides the hit
        // and its depth.
        if (!insideTriangle(a, b, c, q)) continue;
        w->hitFound = 1;
        // Without the z-buffer flag the hit is recorded but hitDistance stays as it was. With it,
        // the smallest depth over successive polygons is kept.
        if (w->effectiveFlags & kFlagZBuffer)
            w->hitDistance = std::min(w->hitDistance, static_cast<uint32_t>(getZfromTriangle(a, b, c, q)));
        return;
    }
}

void HitStrip(GfxWindow* w, int32_t count, const IPoint3* points, const Point3*, const Point3*, int32_t) {
    if (!points) return;
    // Goes through the slot rather than calling HitPolygon, so the polygon procedure chosen at the
    // time receives the triangles. Five points give the triples starting at 2, 1 and 0; fewer than
    // three give none.
    for (int32_t k = count - 3; k >= 0; --k) w->DrawWindowPolygon(3, points + k, nullptr, nullptr, 0);
}

namespace {

// These are the bits that ClipCodesOf reports, so the callers can test them against the gathered
// codes and skip planes no point is beyond.
constexpr uint32_t kPlanes[] = {kClipLeft, kClipRight, kClipBottom, kClipTop, kClipNear, kClipFar};

IPoint3 MapAndClamp(const GfxWindow* w, const ClipPoint& c) {
    IPoint3 q = MapToWindowA(w, c);
    // std::clamp needs its upper bound to be no lower than the lower one. Taking the larger of the
    // two edges keeps that true when the viewport's right lies left of its left.
    q.x = std::clamp(q.x, w->viewportLeft, std::max(w->viewportLeft, w->viewportRight));
    q.y = std::clamp(q.y, w->viewportTop, std::max(w->viewportTop, w->viewportBottom));
    return q;
}

// Clips a polyline (points and one code per edge) against one plane: an
// edge leaving the volume keeps its code up to the plane, and the way from
// that exit to the next entry is an edge of code 0.
void ClipPolyline(uint32_t plane, std::vector<ClipPoint>& pts, std::vector<int32_t>& codes) {
    std::vector<ClipPoint> outPts;
    std::vector<int32_t> outCodes;
    if (pts.empty()) return;
    // Afterwards outCodes always holds one entry fewer than outPts, or both are empty. With the
    // first point outside, the list starts at the first entry instead.
    if (PlaneDistance(plane, pts[0]) >= 0) outPts.push_back(pts[0]);
    for (size_t i = 0; i + 1 < pts.size(); ++i) {
        const ClipPoint& a = pts[i];
        const ClipPoint& b = pts[i + 1];
        const bool inA = PlaneDistance(plane, a) >= 0, inB = PlaneDistance(plane, b) >= 0;
        if (inA && inB) {
            outPts.push_back(b);
            outCodes.push_back(codes[i]);
        } else if (inA) {
            ClipPoint exit;
            // ClipEdge is given the inside end first in both branches, which is why the entry case
            // below swaps a and b.
            ClipEdge(plane, a, b, &exit);
            outPts.push_back(exit);
            outCodes.push_back(codes[i]);
        } else if (inB) {
            ClipPoint entry;
            ClipEdge(plane, b, a, &entry);
            // A bridge is needed only when something precedes it. Points out, in, out, in with
            // codes 1, 1, 1 become entry, point, exit, entry, point with codes 1, 1, 0, 1; without
            // the test the codes would be one too many.
            if (!outPts.empty()) outCodes.push_back(0);
            outPts.push_back(entry);
            outPts.push_back(b);
            outCodes.push_back(codes[i]);
        }
    }
    pts.swap(outPts);
    codes.swap(outCodes);
}

// Sutherland-Hodgman against one plane.
void ClipPolygon(uint32_t plane, std::vector<ClipPoint>& pts) {
    std::vector<ClipPoint> out;
    const size_t n = pts.size();
    for (size_t i = 0; i < n; ++i) {
        const ClipPoint& a = pts[i];
        const ClipPoint& b = pts[(i + 1) % n];
        const bool inA = PlaneDistance(plane, a) >= 0, inB = PlaneDistance(plane, b) >= 0;
        // Keeps the inside points in order and adds a cut wherever an edge changes sides, so a
        // triangle with one point outside becomes four points. An empty list never reaches the
        // remainder by n.
        if (inA) out.push_back(a);
        if (inA != inB) {
            ClipPoint cut;
            if (inA)
                ClipEdge(plane, a, b, &cut);
            else
                ClipEdge(plane, b, a, &cut);
            out.push_back(cut);
        }
    }
    pts.swap(out);
}

}  // namespace

void HitTestPolyline(GfxWindow* w, int32_t count, const Point3* points, int32_t closed, const int32_t* edges) {
    if (!points || count <= 0) return;
    const bool isClosed = (closed & 0xFF) != 0;
    const int32_t edgeCount = isClosed ? count : count - 1;
    std::vector<ClipPoint> pts(static_cast<size_t>(count) + 1);
    // all keeps the bits shared by every point, so it starts full and narrows; any gathers the
    // bits of at least one.
    uint32_t all = kClipAll, any = 0;
    for (int32_t i = 0; i < count; ++i) {
        pts[static_cast<size_t>(i)] = ToClipSpace(w, points[i]);
        const uint32_t c = ClipCodesOf(pts[static_cast<size_t>(i)]);
        all &= c;
        any |= c;
    }
    // A bit left here means that all points lie beyond the same plane, so no part of the line can
    // be visible.
    if (all) return;
    pts[static_cast<size_t>(count)] = isClosed ? pts[0] : pts[static_cast<size_t>(count) - 1];
    // Brings the list to one point more than there are edges. Four points closed keep 5 with the
    // repeated first one; open, they drop the spare slot and keep 4.
    pts.resize(static_cast<size_t>(std::max(edgeCount, 0)) + 1);
    std::vector<int32_t> codes(static_cast<size_t>(std::max(edgeCount, 0)));
    // Without an edge list the edges count as plain visible ones of code 1, which HitPolyline does
    // not skip.
    for (int32_t j = 0; j < edgeCount; ++j) codes[static_cast<size_t>(j)] = edges ? edges[j] : 1;
    // Planes that no original point is beyond can be skipped: a cut lies between two existing
    // points and cannot get beyond a plane that both are inside.
    for (uint32_t plane : kPlanes)
        if (any & plane) ClipPolyline(plane, pts, codes);
    // Possible even after the shared-bit test, when a line passes outside a corner of the volume
    // with its ends beyond different planes.
    if (pts.empty()) return;
    std::vector<IPoint3> window(pts.size());
    for (size_t i = 0; i < pts.size(); ++i) window[i] = MapAndClamp(w, pts[i]);
    // Passed as open, because the closing edge is already in the list as an edge of its own. The
    // codes match this clipped list and no longer the host's.
    w->DrawWindowPolyline(static_cast<int32_t>(window.size()), window.data(), nullptr, 0, codes.data());
}

void HitTestPolygon(GfxWindow* w, int32_t count, const Point3* points) {
    if (!points || count <= 0) return;
    std::vector<ClipPoint> pts(static_cast<size_t>(count));
    uint32_t all = kClipAll, any = 0;
    for (int32_t i = 0; i < count; ++i) {
        pts[static_cast<size_t>(i)] = ToClipSpace(w, points[i]);
        const uint32_t c = ClipCodesOf(pts[static_cast<size_t>(i)]);
        all &= c;
        any |= c;
    }
    if (all) return;
    for (uint32_t plane : kPlanes)
        if (any & plane) ClipPolygon(plane, pts);
    // Clipping can leave nothing or a sliver of fewer than three points, and an input of one or
    // two points also ends here.
    if (pts.size() < 3) return;
    std::vector<IPoint3> window(pts.size());
    for (size_t i = 0; i < pts.size(); ++i) window[i] = MapAndClamp(w, pts[i]);
    // Takes the same slot as ordinary window polygons, so the polygon procedure in force does the
    // actual test.
    w->DrawWindowPolygon(static_cast<int32_t>(window.size()), window.data(), nullptr, nullptr, 0);
}
