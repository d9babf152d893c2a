// Lines, polygons, ellipses, regions and palettes of the GDI stand-in: each
// call becomes the engine's path, clip and brush objects for the DC's
// surface and goes to the engine, which hands it to the display driver's
// hooks or draws it itself.
#include "platform/user/gdi_draw.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <vector>

#include "platform/core/current.h"
#include "platform/core/handles.h"
#include "platform/core/lasterror.h"
#include "platform/engine/engine.h"
#include "platform/engine/engine_control.h"
#include "platform/machine/machine.h"
#include "platform/user/gdi_coordinates.h"
#include "platform/user/gdi_internal.h"
#include "platform/user/region.h"
#include "platform/user/user_internal.h"

namespace platform::user {
namespace {

namespace eng = platform::engine;

// Every drawing call copies the pen or brush over what is there.
constexpr MIX kCopyPen = R2_COPYPEN << 8 | R2_COPYPEN;
constexpr int kMaxPoints = 1 << 16;
constexpr UINT kPaletteEntries = 256;

FIX fix(int32_t v) { return v * 16; }

// A clip object for what the call may draw into, cut to `bounds` (surface
// coordinates): trivial when that is the whole surface; null when nothing
// shows (*empty set).
CLIPOBJ* clipFor(const DrawCall& call, const RECTL& bounds, bool* empty) {
    std::vector<RECTL> rects;
    for (const RECTL& v : call.visible)
        if (RECTL r = eng::IntersectRects(v, bounds); !eng::EmptyRect(r)) rects.push_back(r);
    *empty = rects.empty();
    if (rects.empty()) return nullptr;
    CLIPOBJ* pco = EngCreateClip();
    if (!pco) return nullptr;
    const RECTL whole{0, 0, call.so->sizlBitmap[0], call.so->sizlBitmap[1]};
    const bool trivial = call.visible.size() == 1 && call.visible[0].left == whole.left &&
                         call.visible[0].top == whole.top && call.visible[0].right == whole.right &&
                         call.visible[0].bottom == whole.bottom;
    if (trivial) {
        eng::SetClipTrivial(pco);
    } else {
        eng::SetClipRects(pco, rects);
    }
    return pco;
}

// The pixel bounds of points (surface coordinates), one pixel wider and
// taller so a line's last pixel is inside.
RECTL boundsOf(const std::vector<POINTFIX>& points) {
    RECTL r{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
    for (const POINTFIX& p : points) {
        r.left = std::min(r.left, p.x >> 4);
        r.top = std::min(r.top, p.y >> 4);
        r.right = std::max(r.right, (p.x >> 4) + 1);
        r.bottom = std::max(r.bottom, (p.y >> 4) + 1);
    }
    return r;
}

// The caller's points on the surface in 28.4; false (ERROR_INVALID_PARAMETER)
// when one lies beyond the device space, where a path cannot reach: moving
// it to the edge would bend the lines that do show.
bool toSurface(const DrawCall& call, const POINT* points, int count, std::vector<POINTFIX>* out) {
    out->reserve(size_t(count));
    for (int i = 0; i < count; ++i) {
        POINTL at{};
        if (!PlacePoint(call.origin, points[i].x, points[i].y, &at)) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return false;
        }
        out->push_back({fix(at.x), fix(at.y)});
    }
    return true;
}

// Strokes a path of the call's points with the pen.
BOOL stroke(const DrawCall& call, PATHOBJ* ppo, const RECTL& bounds) {
    if (!call.pen) return TRUE;
    bool empty = false;
    CLIPOBJ* pco = clipFor(call, bounds, &empty);
    if (empty) return TRUE;
    if (!pco) return FALSE;
    BRUSHOBJ* pbo = eng::CreateSolidBrush(PixelOf(call, call.penColour));
    const BOOL ok = pbo ? eng::StrokePathSurface(call.so, ppo, pco, pbo, kCopyPen) : FALSE;
    eng::DeleteBrush(pbo);
    EngDeleteClip(pco);
    return ok;
}

// Fills a closed path with the brush by the fill mode.
BOOL fill(const DrawCall& call, PATHOBJ* ppo, const RECTL& bounds) {
    if (call.brush.kind == BrushLook::Kind::Null) return TRUE;
    bool empty = false;
    CLIPOBJ* pco = clipFor(call, bounds, &empty);
    if (empty) return TRUE;
    if (!pco) return FALSE;
    BRUSHOBJ* pbo = BrushObjectOf(call, call.brush);
    POINTL brushAt{0, 0};
    const uint32_t options = call.fillMode == WINDING ? FP_WINDINGMODE : FP_ALTERNATEMODE;
    const BOOL ok = pbo ? eng::FillPathSurface(call.so, ppo, pco, pbo, &brushAt, kCopyPen, options) : FALSE;
    eng::DeleteBrush(pbo);
    EngDeleteClip(pco);
    return ok;
}

// A region (DC coordinates) painted with a brush through the paint hook.
BOOL paintRegion(HDC dc, HRGN region, const BrushLook* look) {
    std::vector<RECT> rects;
    {
        Guard g(Lock());
        if (!RegionRects(region, &rects)) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
    }
    DrawCall call;
    if (!BeginDrawCall(dc, &call)) return FALSE;
    const BrushLook& brush = look ? *look : call.brush;
    std::vector<RECTL> inside;
    const RECTL surface{0, 0, call.so->sizlBitmap[0], call.so->sizlBitmap[1]};
    for (const RECT& r : rects) {
        const RECTL s = CutToSurface(PlaceRect(call.origin, r.left, r.top, r.right, r.bottom), surface);
        for (const RECTL& v : call.visible)
            if (RECTL x = eng::IntersectRects(s, v); !eng::EmptyRect(x)) inside.push_back(x);
    }
    BOOL ok = TRUE;
    if (!inside.empty() && brush.kind != BrushLook::Kind::Null) {
        CLIPOBJ* pco = EngCreateClip();
        BRUSHOBJ* pbo = BrushObjectOf(call, brush);
        POINTL brushAt{0, 0};
        if (pco) eng::SetClipRects(pco, inside);
        ok = pco && pbo ? eng::PaintSurface(call.so, pco, pbo, &brushAt, kCopyPen) : FALSE;
        eng::DeleteBrush(pbo);
        if (pco) EngDeleteClip(pco);
    }
    EndDrawCall(call);
    return ok;
}

// The outline of the ellipse inscribed in [l, r) x [t, b) (surface
// coordinates, 28.4): whole-pixel points around it, four of them on the
// box's sides, so the path's bounds are the box and a circle's diameter is
// r - l. Points on pixels keep the outline a polyline the 2D engine takes.
std::vector<POINTFIX> ellipseOutline(int32_t l, int32_t t, int32_t r, int32_t b) {
    const double cx = (double(l) + r) * 8.0, cy = (double(t) + b) * 8.0, rx = (double(r) - l) * 8.0,
                 ry = (double(b) - t) * 8.0;
    const int quarter = std::clamp(int(std::max(rx, ry) / 16.0), 2, 64);
    std::vector<POINTFIX> points;
    for (int i = 0; i < 4 * quarter; ++i) {
        const double a = 2.0 * M_PI * i / (4 * quarter);
        points.push_back({FIX(std::lround((cx + rx * std::cos(a)) / 16.0) * 16),
                          FIX(std::lround((cy + ry * std::sin(a)) / 16.0) * 16)});
    }
    return points;
}

struct Palette : KObject {
    Palette() : KObject(ObjectType::Other) {}
    std::vector<PALETTEENTRY> entries;
    int realizedOn = -1;  // the display it was last realized on
    uint32_t pid = 0;
};

std::unordered_map<HPALETTE, std::shared_ptr<Palette>>& palettes() {
    static auto* p = new std::unordered_map<HPALETTE, std::shared_ptr<Palette>>();
    return *p;
}

std::shared_ptr<Palette> paletteLocked(HPALETTE palette) {
    auto it = palettes().find(palette);
    if (it == palettes().end() || !HandleLookup(palette, ObjectType::Other)) return nullptr;
    return it->second;
}

// Entries as indexed engine palettes hold them: a PALETTEENTRY's bytes
// (red lowest), the flags byte left out.
std::vector<uint32_t> engineColours(const std::vector<PALETTEENTRY>& entries, UINT start, UINT count) {
    std::vector<uint32_t> out;
    for (UINT i = start; i < start + count; ++i)
        out.push_back(uint32_t(entries[i].peBlue) << 16 | uint32_t(entries[i].peGreen) << 8 | entries[i].peRed);
    return out;
}

bool paletteDisplay(int display) {
    return display >= 0 && display < int(Machine().displays.size()) && Machine().displays[display].bitsPerPixel == 8;
}

}  // namespace

bool IsPalette(HGDIOBJ object) { return paletteLocked(object) != nullptr; }

bool DeletePalette(HGDIOBJ object) {
    if (!paletteLocked(object)) return false;
    palettes().erase(object);
    HandleClose(object);
    return true;
}

void ReleasePalettesOf(uint32_t pid) {
    std::vector<HPALETTE> gone;
    for (const auto& [h, p] : palettes())
        if (p->pid == pid) gone.push_back(h);
    for (HPALETTE h : gone) DeletePalette(h);
}

}  // namespace platform::user

using namespace platform;
using namespace platform::user;

extern "C" {

BOOL MoveToEx(HDC dc, int x, int y, POINT* previous) {
    return SetPosition(dc, POINT{x, y}, previous) ? TRUE : FALSE;
}

BOOL LineTo(HDC dc, int x, int y) {
    DrawCall call;
    if (!BeginDrawCall(dc, &call)) return FALSE;
    const POINT from = call.position;
    BOOL ok = TRUE;
    POINTL a{}, b{};
    if (call.pen && (!PlacePoint(call.origin, from.x, from.y, &a) || !PlacePoint(call.origin, x, y, &b))) {
        // An end beyond the device space: the line cannot be drawn.
        SetLastError(ERROR_INVALID_PARAMETER);
        ok = FALSE;
    } else if (call.pen) {
        const int32_t x1 = a.x, y1 = a.y, x2 = b.x, y2 = b.y;
        RECTL bounds{std::min(x1, x2), std::min(y1, y2), std::max(x1, x2) + 1, std::max(y1, y2) + 1};
        bool empty = false;
        CLIPOBJ* pco = clipFor(call, bounds, &empty);
        if (!empty) {
            BRUSHOBJ* pbo = engine::CreateSolidBrush(PixelOf(call, call.penColour));
            ok = pco && pbo ? engine::LineToSurface(call.so, pco, pbo, x1, y1, x2, y2, &bounds, kCopyPen) : FALSE;
            engine::DeleteBrush(pbo);
        }
        if (pco) EngDeleteClip(pco);
    }
    EndDrawCall(call);
    SetPosition(dc, POINT{x, y}, nullptr);
    return ok;
}

BOOL Polyline(HDC dc, const POINT* points, int count) {
    if (!points || count < 2 || count > kMaxPoints) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    DrawCall call;
    if (!BeginDrawCall(dc, &call)) return FALSE;
    std::vector<POINTFIX> path;
    if (!toSurface(call, points, count, &path)) {
        EndDrawCall(call);
        return FALSE;
    }
    PATHOBJ* ppo = engine::CreateOpenPath(path);
    const BOOL ok = ppo ? stroke(call, ppo, boundsOf(path)) : FALSE;
    engine::DeletePath(ppo);
    EndDrawCall(call);
    return ok;
}

BOOL Polygon(HDC dc, const POINT* points, int count) {
    if (!points || count < 2 || count > kMaxPoints) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    DrawCall call;
    if (!BeginDrawCall(dc, &call)) return FALSE;
    std::vector<POINTFIX> path;
    if (!toSurface(call, points, count, &path)) {
        EndDrawCall(call);
        return FALSE;
    }
    PATHOBJ* ppo = engine::CreatePath({path});
    const RECTL bounds = boundsOf(path);
    const BOOL ok = ppo && fill(call, ppo, bounds) && stroke(call, ppo, bounds);
    engine::DeletePath(ppo);
    EndDrawCall(call);
    return ok;
}

int SetPolyFillMode(HDC dc, int mode) {
    if (mode != ALTERNATE && mode != WINDING) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    Guard g(Lock());
    int previous = 0;
    return SetFillModeLocked(dc, mode, &previous) ? previous : 0;
}

int GetPolyFillMode(HDC dc) {
    Guard g(Lock());
    int mode = 0;
    return SetFillModeLocked(dc, 0, &mode) ? mode : 0;
}

BOOL Ellipse(HDC dc, int left, int top, int right, int bottom) {
    if (right < left) std::swap(left, right);
    if (bottom < top) std::swap(top, bottom);
    if (right == left || bottom == top) return TRUE;
    DrawCall call;
    if (!BeginDrawCall(dc, &call)) return FALSE;
    // The outline is a path: its box must lie within the device space.
    POINTL lt{}, rb{};
    if (!PlacePoint(call.origin, left, top, &lt) || !PlacePoint(call.origin, right, bottom, &rb)) {
        EndDrawCall(call);
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const std::vector<POINTFIX> path = ellipseOutline(lt.x, lt.y, rb.x, rb.y);
    // The inside is filled as the polygon of the outline's points; the
    // outline keeps the ellipse flag, which lets the driver draw a small
    // circle whole.
    PATHOBJ* inside = engine::CreatePath({path});
    PATHOBJ* outline = engine::CreatePath({path}, PO_ELLIPSE);
    const RECTL bounds = boundsOf(path);
    const BOOL ok = inside && outline && fill(call, inside, bounds) && stroke(call, outline, bounds);
    engine::DeletePath(inside);
    engine::DeletePath(outline);
    EndDrawCall(call);
    return ok;
}

BOOL FillRgn(HDC dc, HRGN region, HBRUSH brush) {
    BrushLook look;
    if (!BrushLookOf(brush, &look)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return paintRegion(dc, region, &look);
}

BOOL PaintRgn(HDC dc, HRGN region) { return paintRegion(dc, region, nullptr); }

HPALETTE CreatePalette(const LOGPALETTE* palette) {
    if (!palette || palette->palVersion != 0x300 || palette->palNumEntries == 0 ||
        palette->palNumEntries > kPaletteEntries) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    Guard g(Lock());
    auto p = std::make_shared<Palette>();
    p->entries.assign(palette->palPalEntry, palette->palPalEntry + palette->palNumEntries);
    p->pid = CurrentPid();
    const HPALETTE h = HandleCreate(p, HandleScope::Global);
    if (!h) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
    palettes()[h] = p;
    return h;
}

UINT SetPaletteEntries(HPALETTE palette, UINT start, UINT count, const PALETTEENTRY* entries) {
    int display = -1;
    std::vector<uint32_t> colours;
    {
        Guard g(Lock());
        auto p = paletteLocked(palette);
        if (!p || !entries || start >= p->entries.size()) return 0;
        count = std::min<UINT>(count, UINT(p->entries.size()) - start);
        std::copy(entries, entries + count, p->entries.begin() + start);
        display = p->realizedOn;
        if (paletteDisplay(display)) colours = engineColours(p->entries, start, count);
    }
    // A palette the display shows changes on the screen at once.
    if (!colours.empty()) engine::SetPaletteColours(uint32_t(display), start, colours);
    return count;
}

UINT GetPaletteEntries(HPALETTE palette, UINT start, UINT count, PALETTEENTRY* entries) {
    Guard g(Lock());
    auto p = paletteLocked(palette);
    if (!p || start >= p->entries.size()) return 0;
    count = std::min<UINT>(count, UINT(p->entries.size()) - start);
    if (entries) std::copy(p->entries.begin() + start, p->entries.begin() + start + count, entries);
    return count;
}

HPALETTE SelectPalette(HDC dc, HPALETTE palette, BOOL) {
    Guard g(Lock());
    if (!paletteLocked(palette)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    HPALETTE previous = 0;
    return SetPaletteLocked(dc, palette, &previous) ? previous : 0;
}

UINT RealizePalette(HDC dc) {
    int display = -1;
    std::vector<uint32_t> colours;
    {
        Guard g(Lock());
        HPALETTE h = 0;
        if (!PaletteOfLocked(dc, &h, &display)) return 0;
        auto p = paletteLocked(h);
        if (!p || !paletteDisplay(display)) return 0;
        p->realizedOn = display;
        colours = engineColours(p->entries, 0, UINT(p->entries.size()));
    }
    return engine::SetPaletteColours(uint32_t(display), 0, colours) ? UINT(colours.size()) : 0;
}

}  // extern "C"
