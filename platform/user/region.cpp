/*
 * Holds regions as lists of disjoint rectangles behind global handles and does the arithmetic on
 * them. Public calls turn a handle into its Region through regionLocked, then read or replace the
 * list. Cutting is left to the engine's SubtractRects, which works on RECTL, so lists are
 * converted on the way in and out. Drawing code gets at the same lists through RegionRects.
 */
#include "platform/user/region.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/core/handles.h"
#include "platform/core/lasterror.h"
#include "platform/engine/engine_control.h"
#include "platform/user/gdi_draw.h"
#include "platform/user/user_internal.h"

namespace platform::user {
namespace {

// Registered under the general type Other, so the type tag alone does not identify a region;
// regionLocked tells it apart by its C++ class.
struct Region : KObject {
    Region() : KObject(ObjectType::Other) {}
    std::vector<RECT> rects;  // disjoint, top to bottom
};

// Null both for an unknown handle and for an object of type Other that is not a Region, so callers
// need just one check.
std::shared_ptr<Region> regionLocked(HGDIOBJ handle) {
    return std::dynamic_pointer_cast<Region>(HandleLookup(handle, ObjectType::Other));
}

RECTL toL(const RECT& r) { return RECTL{r.left, r.top, r.right, r.bottom}; }
RECT fromL(const RECTL& r) { return RECT{r.left, r.top, r.right, r.bottom}; }

}  // namespace

bool DeleteRegion(HGDIOBJ object) {
    // Checked before closing, so a handle of another kind stays open and the caller can try other
    // object types.
    if (!regionLocked(object)) return false;
    HandleClose(object);
    return true;
}

bool RegionRects(HGDIOBJ object, std::vector<RECT>* rects) {
    auto r = regionLocked(object);
    if (!r) return false;
    *rects = r->rects;
    return true;
}

}  // namespace platform::user

using namespace platform;
using namespace platform::user;

HRGN CreateRectRgn(int left, int top, int right, int bottom) {
    Guard g(Lock());
    auto r = std::make_shared<Region>();
    // Corners may come in either order: (10, 10, 0, 0) is stored as {0, 0, 10, 10}.
    if (right < left) std::swap(left, right);
    if (bottom < top) std::swap(top, bottom);
    // A rectangle without area leaves the list empty, but the handle is valid and can serve as a
    // target for CombineRgn.
    if (right > left && bottom > top) r->rects.push_back(RECT{left, top, right, bottom});
    return HandleCreate(r, HandleScope::Global);
}

int GetRandomRgn(HDC dc, HRGN region, INT which) {
    Guard g(Lock());
    auto r = regionLocked(region);
    if (!r || which != SYSRGN) {
        SetLastError(ERROR_INVALID_HANDLE);
        return -1;
    }
    RECT area{};
    POINT origin{};
    // Leaves before the list is cleared, so the region keeps its old contents when the DC has no
    // screen area.
    if (!DCScreenArea(dc, &area, &origin)) return 0;
    // What the screen shows of the area: its part on a monitor, less the windows above it.
    std::vector<RECTL> holes;
    if (HWND window = WindowFromDC(dc))
        if (auto w = WindowLocked(window); w && !w->desktop)
            for (const RECT& above : WindowsAboveLocked(*w)) holes.push_back(toL(above));
    r->rects.clear();
    // Split by monitor: with a border at x = 1024, an area from 900 to 1100 gives one piece up to
    // 1024 and one from there. A wholly covered window ends with an empty list and still answers
    // 1.
    for (const MonitorView& m : Monitors()) {
        RECT part{};
        if (!Intersect(area, m.rect, &part)) continue;
        for (const RECTL& v : platform::engine::SubtractRects(toL(part), holes)) r->rects.push_back(fromL(v));
    }
    return 1;
}

DWORD GetRegionData(HRGN region, DWORD bytes, RGNDATAHEADER* data) {
    Guard g(Lock());
    auto r = regionLocked(region);
    if (!r) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    // A 32-byte header and 16 bytes per rectangle, so two rectangles need 64 bytes.
    const DWORD need = static_cast<DWORD>(sizeof(RGNDATAHEADER) + r->rects.size() * sizeof(RECT));
    if (!data) return need;
    if (bytes < need) return 0;
    RGNDATAHEADER h{sizeof(RGNDATAHEADER), RDH_RECTANGLES, static_cast<DWORD>(r->rects.size()),
                    static_cast<DWORD>(r->rects.size() * sizeof(RECT)), RECT{0, 0, 0, 0}};
    for (size_t i = 0; i < r->rects.size(); ++i) {
        const RECT& x = r->rects[i];
        if (i == 0) {
            // The first rectangle seeds the bounds. Starting from zeros would stretch the box of
            // {50, 50, 60, 60} to the origin; an empty region keeps the zeros.
            h.rcBound = x;
        } else {
            h.rcBound.left = std::min(h.rcBound.left, x.left);
            h.rcBound.top = std::min(h.rcBound.top, x.top);
            h.rcBound.right = std::max(h.rcBound.right, x.right);
            h.rcBound.bottom = std::max(h.rcBound.bottom, x.bottom);
        }
    }
    std::memcpy(data, &h, sizeof h);
    // data + 1 steps over one whole header, to where the rectangles begin. An empty vector may
    // have a null data pointer, which memcpy must not be given.
    if (!r->rects.empty()) std::memcpy(data + 1, r->rects.data(), r->rects.size() * sizeof(RECT));
    return need;
}

namespace {

std::vector<RECTL> toLs(const std::vector<RECT>& rects) {
    std::vector<RECTL> out;
    for (const RECT& r : rects) out.push_back(toL(r));
    return out;
}

// `from` less `holes`, disjoint.
std::vector<RECT> subtract(const std::vector<RECT>& from, const std::vector<RECT>& holes) {
    const std::vector<RECTL> cut = toLs(holes);
    std::vector<RECT> out;
    for (const RECT& r : from)
        for (const RECTL& part : platform::engine::SubtractRects(toL(r), cut)) out.push_back(fromL(part));
    return out;
}

// The rectangles of a combination of two disjoint lists, itself disjoint.
std::vector<RECT> combine(const std::vector<RECT>& a, const std::vector<RECT>& b, int mode) {
    std::vector<RECT> out;
    switch (mode) {
        case RGN_AND:
            // Intersections of pairs stay disjoint because the rectangles within each input are.
            for (const RECT& x : a)
                for (const RECT& y : b)
                    if (RECT both{}; Intersect(x, y, &both)) out.push_back(both);
            return out;
        case RGN_OR:
            // Takes a whole and adds only what b has beyond it: {0, 0, 10, 10} with {5, 0, 15, 10}
            // adds {10, 0, 15, 10}, so no pixel is listed twice.
            out = a;
            for (const RECT& r : subtract(b, a)) out.push_back(r);
            return out;
        case RGN_XOR:
            out = subtract(a, b);
            for (const RECT& r : subtract(b, a)) out.push_back(r);
            return out;
        case RGN_DIFF: return subtract(a, b);
        default: return a;  // RGN_COPY
    }
}

}  // namespace

int CombineRgn(HRGN target, HRGN a, HRGN b, int mode) {
    Guard g(Lock());
    auto t = regionLocked(target), ra = regionLocked(a), rb = regionLocked(b);
    // The second source may be missing only for RGN_COPY, which ignores it. The range test relies
    // on the modes being consecutive from RGN_AND to RGN_COPY.
    if (!t || !ra || (!rb && mode != RGN_COPY) || mode < RGN_AND || mode > RGN_COPY) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return ERROR;
    }
    // The result is complete before it replaces the target's list, so the target may also be one
    // of the sources.
    t->rects = combine(ra->rects, rb ? rb->rects : std::vector<RECT>{}, mode);
    return t->rects.empty() ? NULLREGION : t->rects.size() > 1 ? COMPLEXREGION : SIMPLEREGION;
}
