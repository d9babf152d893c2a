// Paths the engine hands the fill and stroke hooks, and the engine's own
// software fill and paint.
#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>

#include "platform/core/current.h"
#include "platform/core/line.h"
#include "platform/core/pixels.h"
#include "platform/core/lowmem.h"
#include "platform/core/rop.h"
#include "platform/engine/engine_state.h"

using namespace platform;
using platform::engine::detail::Log;

namespace {

// What the engine keeps for one path, looked up by the address of its PATHOBJ. The points live
// here and not in the PATHOBJ, so a path that CreatePath did not register cannot be enumerated or
// filled.
struct PathState {
    std::vector<std::vector<POINTFIX>> figures;
    // Index of the figure PATHOBJ_bEnum hands out next. There is one cursor per path, so a caller
    // that wants every figure starts with PATHOBJ_vEnumStart.
    size_t next = 0;
    bool open = false;  // the figures do not close
};

struct Paths {
    // Guards the map and the states in it. It is not recursive, so no function here may call
    // another that takes it while holding it.
    std::mutex lock;
    std::map<const PATHOBJ*, PathState> paths;
};
Paths& P() {
    // Allocated once and never freed, so paths can still be looked up while static objects are
    // being destroyed at exit.
    static Paths* p = new Paths();
    return *p;
}

// R2 mix -> ROP3, for mixes 1-16.
constexpr uint8_t kMixRop3[17] = {0xFF, 0x00, 0x05, 0x0A, 0x0F, 0x50, 0x55, 0x5A, 0x5F,
                                  0xA0, 0xA5, 0xAA, 0xAF, 0xF0, 0xF5, 0xFA, 0xFF};

// One non-horizontal side of a figure, stored top to bottom. The winding keeps the direction lost
// by that ordering: 1 if the side ran towards larger y, -1 if it ran back.
struct Edge {
    int64_t x0, y0, x1, y1;  // 28.4, y0 < y1
    int winding;
};

// ceil(n / d) for d > 0.
int64_t ceilDiv(int64_t n, int64_t d) { return n >= 0 ? (n + d - 1) / d : -((-n) / d); }

// Pixel column where the edge crosses row y: ceil(x / 16) at y x 16.
int64_t crossing(const Edge& e, int64_t y) {
    // Positive by the Edge rule, as ceilDiv requires. For an edge from (0, 0) to (32, 64), which
    // is pixel (0, 0) to (2, 4), row 1 gives num = 16 x 32 = 512 over 16 x 64 = 1024, so ceil(0.5)
    // = column 1.
    const int64_t dy = e.y1 - e.y0;
    const int64_t num = e.x0 * dy + (y * 16 - e.y0) * (e.x1 - e.x0);
    return ceilDiv(num, 16 * dy);
}

}  // namespace

extern "C" void PATHOBJ_vEnumStart(PATHOBJ* ppo) {
    std::lock_guard<std::mutex> g(P().lock);
    auto it = P().paths.find(ppo);
    if (it != P().paths.end()) it->second.next = 0;
}

// Returns TRUE only while more figures follow the one just delivered. With two figures the first
// call gives figure 0 and TRUE, the second figure 1 and FALSE, so a caller must use the data
// before it looks at the result. An unknown or exhausted path gives FALSE with a count of 0.
extern "C" BOOL PATHOBJ_bEnum(PATHOBJ* ppo, PATHDATA* ppd) {
    if (!ppd) return FALSE;
    *ppd = {};
    std::lock_guard<std::mutex> g(P().lock);
    auto it = P().paths.find(ppo);
    if (it == P().paths.end()) return FALSE;
    PathState& s = it->second;
    if (s.next >= s.figures.size()) return FALSE;
    std::vector<POINTFIX>& f = s.figures[s.next++];
    // Each figure goes out whole in one call, so it both begins and ends its subpath.
    ppd->flags = PD_BEGINSUBPATH | PD_ENDSUBPATH | (s.open ? 0 : PD_CLOSEFIGURE);
    ppd->count = static_cast<uint32_t>(f.size());
    // Points into the stored figure, not at a copy: the pointer is good until DeletePath drops the
    // path.
    ppd->pptfx = f.data();
    return s.next < s.figures.size() ? TRUE : FALSE;
}

extern "C" BOOL EngFillPath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, BRUSHOBJ* pbo, POINTL* pptlBrushOrg, MIX mix,
                            uint32_t flOptions) {
    if (!pso || !ppo) return FALSE;
    // The edges built below are straight, so a path flagged as holding curves or an ellipse is
    // refused and not filled through its control points.
    if (ppo->fl & (PO_BEZIERS | PO_ELLIPSE)) return FALSE;
    std::vector<Edge> edges;
    {
        // Held only while the edges are copied out; the EngBitBlt calls below run without it.
        std::lock_guard<std::mutex> g(P().lock);
        auto it = P().paths.find(ppo);
        if (it == P().paths.end()) return FALSE;
        for (const auto& f : it->second.figures)
            for (size_t i = 0; i < f.size(); ++i) {
                // The index wraps, so the last point joins the first and each figure is filled as
                // a closed one.
                const POINTFIX a = f[i], b = f[(i + 1) % f.size()];
                // A horizontal side crosses no row, and its zero height would make crossing divide
                // by zero.
                if (a.y == b.y) continue;
                edges.push_back(a.y < b.y ? Edge{a.x, a.y, b.x, b.y, 1} : Edge{b.x, b.y, a.x, a.y, -1});
            }
    }
    // The low byte of the mix is the foreground, the next one the background; a zero background
    // takes the foreground. Mix 0x0D gives 13 for both, ROP3 0xF0 for each and ROP4 0xF0F0, which
    // needs no mask because its bytes agree.
    const uint32_t fg = mix & 0xFF, bg = (mix >> 8) & 0xFF ? (mix >> 8) & 0xFF : fg;
    const ROP4 rop4 = uint32_t(platform::engine::Rop3OfMix(bg)) << 8 | platform::engine::Rop3OfMix(fg);
    // With no edges these starting values leave the row loop empty, and the fill succeeds without
    // drawing.
    int64_t top = INT64_MAX, bottom = INT64_MIN;
    for (const Edge& e : edges) {
        // Rows run from ceil(y0 / 16) up to but not including ceil(y1 / 16). An edge from y 8 to
        // 40 (0.5 to 2.5 pixels) covers rows 1 and 2.
        top = std::min(top, ceilDiv(e.y0, 16));
        bottom = std::max(bottom, ceilDiv(e.y1, 16));
    }
    BOOL ok = TRUE;
    std::vector<std::pair<int64_t, int>> cross;
    for (int64_t y = top; y < bottom && ok; ++y) {
        cross.clear();
        // The test takes in the upper end and leaves out the lower, so a vertex where one side
        // hands over to the next counts once. Counting it twice would upset the pairing of
        // crossings below.
        for (const Edge& e : edges)
            if (e.y0 <= y * 16 && y * 16 < e.y1) cross.push_back({crossing(e, y), e.winding});
        std::sort(cross.begin(), cross.end());
        int sum = 0;
        for (size_t i = 0; i < cross.size(); ++i) {
            int64_t from = cross[i].first, to;
            // Winding mode runs a span from one crossing to the one where the summed windings
            // return to zero. Windings 1, 1, -1, -1 sum to 1, 2, 1, 0 and give a single span from
            // the first crossing to the last; the alternate mode below pairs them into two spans
            // with a gap.
            if (flOptions & FP_WINDINGMODE) {
                sum = cross[i].second;
                size_t j = i + 1;
                for (; j < cross.size(); ++j) {
                    sum += cross[j].second;
                    if (sum == 0) break;
                }
                if (j >= cross.size()) break;
                to = cross[j].first;
                i = j;
            } else {
                if (i + 1 >= cross.size()) break;
                to = cross[++i].first;
            }
            // Both ends round up, so a sliver that reaches no pixel column has equal ends and
            // draws nothing.
            if (from >= to) continue;
            RECTL span{int32_t(from), int32_t(y), int32_t(to), int32_t(y + 1)};
            ok = EngBitBlt(pso, nullptr, nullptr, pco, nullptr, &span, nullptr, nullptr, pbo, pptlBrushOrg, rop4);
        }
    }
    Log("EngFillPath(0x%X, %zu edges, mix 0x%X, options 0x%X) = %d", pso->hsurf, edges.size(), mix, flOptions, ok);
    return ok;
}

namespace {

// Writes a pixel of a line with the ROP, inside the clip.
struct LinePen {
    SURFOBJ* pso;
    std::vector<RECTL> clip;  // empty: the surface
    uint8_t rop;
    uint32_t colour;
    const PixelAccess* px;
    void operator()(int32_t x, int32_t y) const {
        // Comes before any address is formed, since clip rectangles may reach past the surface.
        if (x < 0 || y < 0 || x >= pso->sizlBitmap[0] || y >= pso->sizlBitmap[1]) return;
        bool inside = clip.empty();
        for (const RECTL& r : clip) inside = inside || (x >= r.left && x < r.right && y >= r.top && y < r.bottom);
        if (!inside) return;
        uint8_t* row = static_cast<uint8_t*>(pso->pvScan0) + ptrdiff_t(y) * pso->lDelta;
        // The source operand is 0 because no ROP3 in the mix table depends on it; the line's
        // colour takes the pattern's place.
        px->put(row, x, Rop3(rop, colour, 0, px->get(row, x)));
    }
};

// Fills the pen for the line calls. It fails for a brush without a solid colour and for a surface
// format without pixel access, and the callers then return FALSE before drawing.
bool makePen(SURFOBJ* pso, CLIPOBJ* pco, BRUSHOBJ* pbo, MIX mix, LinePen* pen) {
    if (!pso || !pbo || pbo->iSolidColor == kBrushNotSolid) return false;
    pen->pso = pso;
    pen->px = PixelAccessOf(platform::engine::detail::BitsPerPixel(pso->iBitmapFormat));
    if (!pen->px) return false;
    pen->rop = platform::engine::Rop3OfMix(mix & 0xFF);
    pen->colour = pbo->iSolidColor;
    if (pco && pco->iDComplexity != DC_TRIVIAL) {
        pen->clip = platform::engine::ClipRects(pco);
        // An empty list means "no clip" to LinePen. A clip object without rectangles must draw
        // nothing, so it becomes one 0 x 0 rectangle that contains no pixel.
        if (pen->clip.empty()) pen->clip.push_back({0, 0, 0, 0});
    }
    return true;
}

}  // namespace

extern "C" BOOL EngStrokePath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, XFORMOBJ*, BRUSHOBJ* pbo, POINTL*,
                              LINEATTRS*, MIX mix) {
    LinePen pen{};
    if (!ppo || !makePen(pso, pco, pbo, mix, &pen)) return FALSE;
    PATHOBJ_vEnumStart(ppo);
    POINTFIX first{}, current{};
    size_t points = 0;
    // The figure that arrives with FALSE is still a real one, so the loop ends only after its
    // points have been drawn.
    for (bool more = true; more;) {
        PATHDATA pd{};
        more = PATHOBJ_bEnum(ppo, &pd) != 0;
        for (uint32_t i = 0; i < pd.count && pd.pptfx; ++i) {
            const POINTFIX p = pd.pptfx[i];
            // The first point of a subpath only places the pen. Drawing to it would join this
            // figure to the previous one.
            if (i == 0 && (pd.flags & PD_BEGINSUBPATH)) {
                first = current = p;
                continue;
            }
            // The shift by 4 drops the fraction of the 28.4 coordinates and rounds down: 40 (2.5)
            // becomes pixel 2, -8 (-0.5) becomes -1.
            ForEachLinePixel(current.x >> 4, current.y >> 4, p.x >> 4, p.y >> 4, pen);
            current = p;
            ++points;
        }
        if (pd.flags & PD_CLOSEFIGURE) ForEachLinePixel(current.x >> 4, current.y >> 4, first.x >> 4, first.y >> 4, pen);
    }
    Log("EngStrokePath(0x%X, %zu segments, mix 0x%X)", pso->hsurf, points, mix);
    return TRUE;
}

// Unlike the path calls, this takes its coordinates in whole pixels, so there is no shift.
extern "C" BOOL EngLineTo(SURFOBJ* pso, CLIPOBJ* pco, BRUSHOBJ* pbo, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                          RECTL*, MIX mix) {
    LinePen pen{};
    if (!makePen(pso, pco, pbo, mix, &pen)) return FALSE;
    ForEachLinePixel(x1, y1, x2, y2, pen);
    Log("EngLineTo(0x%X, (%d, %d) - (%d, %d), mix 0x%X)", pso->hsurf, x1, y1, x2, y2, mix);
    return TRUE;
}

extern "C" BOOL EngPaint(SURFOBJ* pso, CLIPOBJ* pco, BRUSHOBJ* pbo, POINTL* pptlBrushOrg, MIX mix) {
    if (!pso) return FALSE;
    const uint32_t fg = mix & 0xFF, bg = (mix >> 8) & 0xFF ? (mix >> 8) & 0xFF : fg;
    const ROP4 rop4 = uint32_t(platform::engine::Rop3OfMix(bg)) << 8 | platform::engine::Rop3OfMix(fg);
    // The bounds only limit the area; EngBitBlt still gets the clip object and cuts the fill to
    // its rectangles.
    RECTL all = pco && pco->iDComplexity != DC_TRIVIAL ? pco->rclBounds
                                                       : RECTL{0, 0, pso->sizlBitmap[0], pso->sizlBitmap[1]};
    return EngBitBlt(pso, nullptr, nullptr, pco, nullptr, &all, nullptr, nullptr, pbo, pptlBrushOrg, rop4);
}

namespace platform::engine {

// The engine reads only the low four bits of an R2 code (0 is white, as 16).
uint8_t Rop3OfMix(uint32_t r2) { return kMixRop3[r2 & 0xF]; }

// Copies the figures, so the caller's vectors may go afterwards. The result belongs to the caller
// and goes back through DeletePath; null means the allocation failed.
PATHOBJ* CreatePath(const std::vector<std::vector<POINTFIX>>& figures, uint32_t flags) {
    auto* p = static_cast<PATHOBJ*>(lowmem::Alloc(sizeof(PATHOBJ), "eng:path", kSystemPid));
    if (!p) return nullptr;
    p->fl = flags;
    p->cCurves = 0;
    // A closed figure has as many sides as points, so a triangle adds 3.
    for (const auto& f : figures) p->cCurves += static_cast<uint32_t>(f.size());
    std::lock_guard<std::mutex> g(P().lock);
    P().paths[p] = {figures, 0};
    return p;
}

PATHOBJ* CreateOpenPath(const std::vector<POINTFIX>& points, uint32_t flags) {
    PATHOBJ* p = CreatePath({points}, flags);
    if (!p) return nullptr;
    // An open run has one segment fewer than it has points: 3 points make 2. No points must not
    // wrap round below zero.
    p->cCurves = points.empty() ? 0 : static_cast<uint32_t>(points.size() - 1);
    // Taken only now because CreatePath locks the same mutex itself.
    std::lock_guard<std::mutex> g(P().lock);
    P().paths[p].open = true;
    return p;
}

void DeletePath(PATHOBJ* ppo) {
    if (!ppo) return;
    {
        // The record goes before the memory. Once freed, the address could be handed to a new
        // path, and a late erase would remove that path's record.
        std::lock_guard<std::mutex> g(P().lock);
        P().paths.erase(ppo);
    }
    lowmem::Free(ppo);
}

}  // namespace platform::engine
