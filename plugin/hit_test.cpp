// Hit testing against the host's regions, the fence triangulation, and the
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
    return static_cast<__int128>(ux) * vy - static_cast<__int128>(uy) * vx;
}

int32_t Saturate(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

// A full triangulation of n points gives n - 2 triangles; the table has
// room for no more, whatever the fence's shape.
void EmitFan(GfxWindow* w, const int32_t* idx, int32_t k) {
    for (int32_t i = 2; i < k && w->fenceTriangles.size() < w->fenceCapacity; ++i)
        w->fenceTriangles.push_back({idx[0], idx[i - 1], idx[i]});
}

bool InRange(int32_t v, int32_t a, int32_t b) { return v >= std::min(a, b) && v <= std::max(a, b); }

}  // namespace

void TriangulateFence(GfxWindow* w, const HitRegion* region, const int32_t* indices, int32_t k) {
    if (k < 3) return;
    if (k == 3) {
        EmitFan(w, indices, k);
        return;
    }
    std::vector<int32_t> idx(indices, indices + k);
    const IPoint2* pts = region->pts;
    auto edgeX = [&](int32_t j) { return int64_t{pts[idx[j]].x} - pts[idx[j == 0 ? k - 1 : j - 1]].x; };
    auto edgeY = [&](int32_t j) { return int64_t{pts[idx[j]].y} - pts[idx[j == 0 ? k - 1 : j - 1]].y; };
    std::vector<char> marked(static_cast<size_t>(k));
    auto mark = [&]() {
        int32_t count = 0;
        for (int32_t j = 0; j < k; ++j) {
            const int32_t n = (j + 1) % k;
            marked[static_cast<size_t>(j)] = Cross(edgeX(j), edgeY(j), edgeX(n), edgeY(n)) >= 0;
            count += marked[static_cast<size_t>(j)];
        }
        return count;
    };
    // The marks should single out the reflex corners, which are the fewer.
    if (int32_t m = mark(); k - m < m) {
        std::reverse(idx.begin(), idx.end());
        mark();
    }
    int32_t r = -1;
    for (int32_t j = 0; j < k && r < 0; ++j)
        if (marked[static_cast<size_t>(j)]) r = j;
    if (r < 0) {
        EmitFan(w, idx.data(), k);
        return;
    }
    const int32_t rNext = (r + 1) % k, rPrev = (r + k - 1) % k;
    int32_t partner = -1;
    __int128 best = 0;
    for (int32_t j = 0; j < k; ++j) {
        if (j == r || j == rNext || j == rPrev) continue;
        const int64_t dx = int64_t{pts[idx[j]].x} - pts[idx[r]].x;
        const int64_t dy = int64_t{pts[idx[j]].y} - pts[idx[r]].y;
        if (Cross(edgeX(r), edgeY(r), dx, dy) > 0 && Cross(edgeX(rNext), edgeY(rNext), dx, dy) > 0) continue;
        const __int128 d2 = static_cast<__int128>(dx) * dx + static_cast<__int128>(dy) * dy;
        if (partner < 0 || d2 < best) {
            partner = j;
            best = d2;
        }
    }
    if (partner < 0) return;
    const int32_t lo = std::min(r, partner), hi = std::max(r, partner);
    TriangulateFence(w, region, idx.data() + lo, hi - lo + 1);
    std::vector<int32_t> rest;
    rest.reserve(static_cast<size_t>(k + lo - hi + 1));
    for (int32_t j = hi; j < k; ++j) rest.push_back(idx[static_cast<size_t>(j)]);
    for (int32_t j = 0; j <= lo; ++j) rest.push_back(idx[static_cast<size_t>(j)]);
    TriangulateFence(w, region, rest.data(), static_cast<int32_t>(rest.size()));
}

bool PointInTriangle(IPoint2 p0, IPoint2 p1, IPoint2 p2, int32_t x, int32_t y) {
    const __int128 c = Cross(int64_t{p1.x} - p0.x, int64_t{p1.y} - p0.y, int64_t{p2.x} - p0.x, int64_t{p2.y} - p0.y);
    if (c != 0 || kFencesByVertices) {
        if (c > 0) std::swap(p1, p2);
        return Cross(int64_t{p1.x} - p0.x, int64_t{p1.y} - p0.y, int64_t{x} - p0.x, int64_t{y} - p0.y) <= 0 &&
               Cross(int64_t{p2.x} - p1.x, int64_t{p2.y} - p1.y, int64_t{x} - p1.x, int64_t{y} - p1.y) <= 0 &&
               Cross(int64_t{p0.x} - p2.x, int64_t{p0.y} - p2.y, int64_t{x} - p2.x, int64_t{y} - p2.y) <= 0;
    }
    // Without area: on the line through p0 and p1, within the three points.
    return Cross(int64_t{p1.x} - p0.x, int64_t{p1.y} - p0.y, int64_t{x} - p0.x, int64_t{y} - p0.y) == 0 &&
           x >= std::min({p0.x, p1.x, p2.x}) && x <= std::max({p0.x, p1.x, p2.x}) &&
           y >= std::min({p0.y, p1.y, p2.y}) && y <= std::max({p0.y, p1.y, p2.y});
}

bool PointInFence(const GfxWindow* w, const HitRegion* region, int32_t x, int32_t y) {
    for (const FenceTriangle& t : w->fenceTriangles)
        if (PointInTriangle(region->pts[t.a], region->pts[t.b], region->pts[t.c], x, y)) return true;
    return false;
}

bool SegmentCrossesFence(const GfxWindow* w, const HitRegion* region, int32_t xa, int32_t ya, int32_t xb,
                         int32_t yb) {
    RECT box;
    getRegionRect(region, &box);
    if (std::max(xa, xb) < box.left || std::min(xa, xb) > box.right || std::max(ya, yb) < box.top ||
        std::min(ya, yb) > box.bottom)
        return false;
    const int32_t m = std::min(region->epsilon, static_cast<int32_t>(w->fenceLines.size()));
    const bool single = xa == xb && ya == yb;
    // Side of a point against the segment's line.
    auto side = [&](IPoint2 p) {
        return static_cast<__int128>(int64_t{xa} - xb) * p.y + static_cast<__int128>(p.x) * (int64_t{yb} - ya) +
               static_cast<__int128>(ya) * xb - static_cast<__int128>(xa) * yb;
    };
    for (int32_t i = 0; i < m; ++i) {
        const IPoint2 e0 = region->pts[i], e1 = region->pts[(i + 1) % m];
        const __int128 f0 = side(e0), f1 = side(e1);
        if (!(single || f0 == 0 || f1 == 0 || ((f0 < 0) != (f1 < 0)))) continue;
        const FenceLine& line = w->fenceLines[static_cast<size_t>(i)];
        if (line.a != 0 || line.b != 0) {
            const __int128 s0 = line.a * xa + line.b * ya + line.c;
            const __int128 s1 = line.a * xb + line.b * yb + line.c;
            if (s0 != 0) {
                if (s1 != 0 && ((s0 < 1) == (s1 < 1))) continue;
                return true;
            }
            if (s1 != 0) return true;
            // Collinear with the edge.
            if ((InRange(xa, e0.x, e1.x) && InRange(ya, e0.y, e1.y)) ||
                (InRange(xb, e0.x, e1.x) && InRange(yb, e0.y, e1.y)))
                return true;
        }
        if (!InRange(e0.x, xa, xb)) continue;
        if (InRange(e0.y, ya, yb)) return true;
    }
    return false;
}

void GfxWindow::SetHitRegion(HitRegion* region) {
    hitRegion = region;
    if (!region) return;
    if (getAutoCross()) region->crossing = getAutoCrossDir() ? -region->dir : region->dir;
    if (region->type == kRegionFence) {
        const int32_t m = region->pts ? std::max(region->epsilon, 0) : 0;
        const int32_t n = m - 1;
        fenceTriangles.clear();
        fenceCapacity = n > 2 ? static_cast<size_t>(n - 2) : 0;
        fenceTriangles.reserve(fenceCapacity);
        std::vector<int32_t> order;
        for (int32_t i = 0; i < n; ++i) order.push_back(i);
        TriangulateFence(this, region, order.data(), n);
        fenceLines.clear();
        for (int32_t i = 0; i < m; ++i) {
            const IPoint2 p = region->pts[i], q = region->pts[(i + 1) % m];
            fenceLines.push_back({__int128{q.y} - p.y, __int128{p.x} - q.x,
                                   static_cast<__int128>(p.y) * q.x - static_cast<__int128>(q.y) * p.x});
        }
    }
    if (window) InvalidateRect(window, nullptr, TRUE);
}

void ResetHitState(GfxWindow* w, const RECT*, int32_t) { w->ResetHit(); }

namespace {

// The window points with y turned to run down, as regions measure it.
std::vector<IPoint3> FlippedCopy(const GfxWindow* w, int32_t count, const IPoint3* points) {
    std::vector<IPoint3> p(static_cast<size_t>(count) + 1);
    for (int32_t i = 0; i < count; ++i)
        p[static_cast<size_t>(i)] = {points[i].x, Saturate(int64_t{w->viewportBottom} - points[i].y), points[i].z};
    return p;
}

bool BoxMeetsRegion(const std::vector<IPoint3>& p, int32_t count, const HitRegion* region) {
    int64_t minX = p[0].x, maxX = p[0].x, minY = p[0].y, maxY = p[0].y;
    for (int32_t i = 1; i < count; ++i) {
        minX = std::min<int64_t>(minX, p[static_cast<size_t>(i)].x);
        maxX = std::max<int64_t>(maxX, p[static_cast<size_t>(i)].x);
        minY = std::min<int64_t>(minY, p[static_cast<size_t>(i)].y);
        maxY = std::max<int64_t>(maxY, p[static_cast<size_t>(i)].y);
    }
    if (maxX == minX) ++maxX;
    if (maxY == minY) ++maxY;
    RECT r;
    getRegionRect(region, &r);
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

bool AnyInFence(const GfxWindow* w, const std::vector<IPoint3>& p, int32_t count, const HitRegion* region) {
    for (int32_t i = 0; i < count; ++i)
        if (PointInFence(w, region, p[static_cast<size_t>(i)].x, p[static_cast<size_t>(i)].y)) return true;
    return false;
}

bool AllInFence(const GfxWindow* w, const std::vector<IPoint3>& p, int32_t count, const HitRegion* region) {
    for (int32_t i = 0; i < count; ++i)
        if (!PointInFence(w, region, p[static_cast<size_t>(i)].x, p[static_cast<size_t>(i)].y)) return false;
    return true;
}

// Whether one of the first `edges` edges (point j to point j + 1, cyclic) crosses the fence.
bool AnyEdgeCrossesFence(const GfxWindow* w, const std::vector<IPoint3>& p, int32_t count, int32_t edges,
                         const HitRegion* region) {
    for (int32_t j = 0; j < edges; ++j) {
        const IPoint3& a = p[static_cast<size_t>(j)];
        const IPoint3& b = p[static_cast<size_t>((j + 1) % count)];
        if (SegmentCrossesFence(w, region, a.x, a.y, b.x, b.y)) return true;
    }
    return false;
}

// Fence results: the version-4 host judges by the vertices alone.
bool FenceHit(const GfxWindow* w, const std::vector<IPoint3>& p, int32_t count, int32_t edges,
              const HitRegion* region) {
    if (region->crossing) {
        if (AnyInFence(w, p, count, region)) return true;
        return !kFencesByVertices && AnyEdgeCrossesFence(w, p, count, edges, region);
    }
    if (!AllInFence(w, p, count, region)) return false;
    return kFencesByVertices || !AnyEdgeCrossesFence(w, p, count, edges, region);
}

}  // namespace

void HitPolyline(GfxWindow* w, int32_t count, const IPoint3* points, const Point3*, int32_t closed,
                 const int32_t* edges) {
    const HitRegion* region = w->hitRegion;
    if (!region || !points || count <= 0) return;
    std::vector<IPoint3> p = FlippedCopy(w, count, points);
    if (!BoxMeetsRegion(p, count, region)) return;
    const bool isClosed = (closed & 0xFF) != 0;
    const int32_t edgeCount = isClosed ? count : count - 1;
    if (region->type == kRegionFence) {
        if (FenceHit(w, p, count, edgeCount, region)) w->hitFound = 1;
        return;
    }
    if (region->type == kRegionPoint || region->crossing) {
        if (isClosed) p[static_cast<size_t>(count)] = p[0];
        for (int32_t j = 0; j < edgeCount; ++j) {
            if (edges) {
                const int32_t code = edges[j];
                if (code == 0 || (code == 2 && !(w->effectiveFlags & kFlagEdgeStyles))) continue;
            }
            const IPoint2 a = Xy(p[static_cast<size_t>(j)]), b = Xy(p[static_cast<size_t>(j) + 1]);
            switch (region->type) {
            case kRegionPoint: {
                const float d = std::fabs(distToLine(region->pt.x, region->pt.y, a, b));
                if (d <= static_cast<float>(region->epsilon)) {
                    w->hitFound = 1;
                    w->hitDistance = std::min(w->hitDistance, static_cast<uint32_t>(d));
                }
                break;
            }
            case kRegionRectangle:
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
    if (AllInRegion(p, count, region)) w->hitFound = 1;
}

void HitPolygon(GfxWindow* w, int32_t count, const IPoint3* points, const Point3*, const Point3*, int32_t) {
    const HitRegion* region = w->hitRegion;
    if (!region || !points || count <= 0) return;
    const std::vector<IPoint3> p = FlippedCopy(w, count, points);
    if (!BoxMeetsRegion(p, count, region)) return;
    if (region->type == kRegionFence) {
        if (FenceHit(w, p, count, count, region)) w->hitFound = 1;
        return;
    }
    if ((region->type == kRegionRectangle || region->type == kRegionCircle) && !region->crossing) {
        if (AllInRegion(p, count, region)) w->hitFound = 1;
        return;
    }
    auto edge = [&](int32_t j) {
        return std::pair<IPoint2, IPoint2>(Xy(p[static_cast<size_t>(j)]), Xy(p[static_cast<size_t>((j + 1) % count)]));
    };
    if (region->type == kRegionRectangle) {
        if (AnyInRegion(p, count, region)) {
            w->hitFound = 1;
            return;
        }
        RECT r;
        getRegionRect(region, &r);
        // A rectangle inside a large polygon touches it without holding a vertex.
        const IPoint3 corners[4] = {
            {r.left, r.top, 0}, {r.left, r.bottom, 0}, {r.right, r.top, 0}, {r.right, r.bottom, 0}};
        for (const IPoint3& c : corners)
            for (int32_t k = 2; k < count; ++k)
                if (insideTriangle(p[0], p[static_cast<size_t>(k) - 1], p[static_cast<size_t>(k)], c)) {
                    w->hitFound = 1;
                    return;
                }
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
        if (!insideTriangle(a, b, c, q)) continue;
        w->hitFound = 1;
        if (w->effectiveFlags & kFlagZBuffer)
            w->hitDistance = std::min(w->hitDistance, static_cast<uint32_t>(getZfromTriangle(a, b, c, q)));
        return;
    }
}

void HitStrip(GfxWindow* w, int32_t count, const IPoint3* points, const Point3*, const Point3*, int32_t) {
    if (!points) return;
    for (int32_t k = count - 3; k >= 0; --k) w->DrawWindowPolygon(3, points + k, nullptr, nullptr, 0);
}

namespace {

constexpr uint32_t kPlanes[] = {kClipLeft, kClipRight, kClipBottom, kClipTop, kClipNear, kClipFar};

IPoint3 MapAndClamp(const GfxWindow* w, const ClipPoint& c) {
    IPoint3 q = MapToWindowA(w, c);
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
            ClipEdge(plane, a, b, &exit);
            outPts.push_back(exit);
            outCodes.push_back(codes[i]);
        } else if (inB) {
            ClipPoint entry;
            ClipEdge(plane, b, a, &entry);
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
    uint32_t all = kClipAll, any = 0;
    for (int32_t i = 0; i < count; ++i) {
        pts[static_cast<size_t>(i)] = ToClipSpace(w, points[i]);
        const uint32_t c = ClipCodesOf(pts[static_cast<size_t>(i)]);
        all &= c;
        any |= c;
    }
    if (all) return;
    pts[static_cast<size_t>(count)] = isClosed ? pts[0] : pts[static_cast<size_t>(count) - 1];
    pts.resize(static_cast<size_t>(std::max(edgeCount, 0)) + 1);
    std::vector<int32_t> codes(static_cast<size_t>(std::max(edgeCount, 0)));
    for (int32_t j = 0; j < edgeCount; ++j) codes[static_cast<size_t>(j)] = edges ? edges[j] : 1;
    for (uint32_t plane : kPlanes)
        if (any & plane) ClipPolyline(plane, pts, codes);
    if (pts.empty()) return;
    std::vector<IPoint3> window(pts.size());
    for (size_t i = 0; i < pts.size(); ++i) window[i] = MapAndClamp(w, pts[i]);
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
    if (pts.size() < 3) return;
    std::vector<IPoint3> window(pts.size());
    for (size_t i = 0; i < pts.size(); ++i) window[i] = MapAndClamp(w, pts[i]);
    w->DrawWindowPolygon(static_cast<int32_t>(window.size()), window.data(), nullptr, nullptr, 0);
}
