// Rectangles, frames and clip regions of the GDI stand-in. Each is a few
// rectangles drawn through the block-transfer path with a brush, so a
// window DC draws them through the display driver as it does PatBlt.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "platform/core/lasterror.h"
#include "platform/user/gdi_draw.h"
#include "platform/user/gdi_internal.h"
#include "platform/user/region.h"
#include "platform/user/user_internal.h"

using namespace platform;
using namespace platform::user;

namespace {

// Regions larger than this many pixels are not framed: the frame is found
// on a pixel mask of the region's bounds.
constexpr int64_t kMaxFramedPixels = 16 << 20;

bool brushLook(HBRUSH brush, BrushLook* look) {
    if (BrushLookOf(brush, look)) return true;
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
}

// The rectangle's four one-pixel sides, without overlap; an empty
// rectangle has none.
std::vector<RECT> sidesOf(const RECT& r) {
    if (r.right <= r.left || r.bottom <= r.top) return {};
    // The sizes may reach 2^32 - 1.
    const int64_t width = int64_t(r.right) - r.left, height = int64_t(r.bottom) - r.top;
    std::vector<RECT> sides{{r.left, r.top, r.right, r.top + 1}};
    if (height > 1) sides.push_back({r.left, r.bottom - 1, r.right, r.bottom});
    if (height > 2) {
        sides.push_back({r.left, r.top + 1, r.left + 1, r.bottom - 1});
        if (width > 1) sides.push_back({r.right - 1, r.top + 1, r.right, r.bottom - 1});
    }
    return sides;
}

BOOL drawAll(HDC dc, const std::vector<RECT>& rects, const BrushLook& look, DWORD rop) {
    BOOL ok = TRUE;
    for (const RECT& r : rects) ok = PatBltWith(dc, r, look, rop) && ok;
    return ok;
}

// The kind of a disjoint rectangle list.
int kindOf(size_t rects) { return rects == 0 ? NULLREGION : rects == 1 ? SIMPLEREGION : COMPLEXREGION; }

// The frame of a region: its pixels that have a pixel outside it at most
// `w` columns or `h` rows away, as runs of one row each.
bool frameOf(const std::vector<RECT>& rects, int w, int h, std::vector<RECT>* frame) {
    if (rects.empty()) return true;
    RECT b = rects[0];
    for (const RECT& r : rects)
        b = {std::min(b.left, r.left), std::min(b.top, r.top), std::max(b.right, r.right), std::max(b.bottom, r.bottom)};
    const int64_t width = int64_t(b.right) - b.left, height = int64_t(b.bottom) - b.top;
    if (width * height > kMaxFramedPixels) return false;
    std::vector<uint8_t> in(size_t(width * height), 0);
    for (const RECT& r : rects)
        for (int y = r.top; y < r.bottom; ++y)
            std::fill_n(in.begin() + (y - b.top) * width + (r.left - b.left), r.right - r.left, uint8_t{1});
    auto inside = [&](int64_t x, int64_t y) {
        return x >= 0 && y >= 0 && x < width && y < height && in[size_t(y * width + x)];
    };
    for (int64_t y = 0; y < height; ++y) {
        int64_t runStart = -1;
        for (int64_t x = 0; x <= width; ++x) {
            // Within `w` columns or `h` rows of a pixel outside the region.
            bool edge = false;
            if (x < width && inside(x, y))
                for (int64_t d = 1; d <= std::max(w, h) && !edge; ++d)
                    edge = (d <= w && (!inside(x - d, y) || !inside(x + d, y))) ||
                           (d <= h && (!inside(x, y - d) || !inside(x, y + d)));
            if (edge && runStart < 0) runStart = x;
            if (!edge && runStart >= 0) {
                frame->push_back({int(b.left + runStart), int(b.top + y), int(b.left + x), int(b.top + y + 1)});
                runStart = -1;
            }
        }
    }
    return true;
}

}  // namespace

extern "C" {

BOOL FillRect(HDC dc, const RECT* rect, HBRUSH brush) {
    BrushLook look;
    if (!rect) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (!brushLook(brush, &look)) return FALSE;
    if (rect->right <= rect->left || rect->bottom <= rect->top) return TRUE;
    return PatBltWith(dc, *rect, look, PATCOPY);
}

int FrameRect(HDC dc, const RECT* rect, HBRUSH brush) {
    BrushLook look;
    if (!rect) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (!brushLook(brush, &look)) return FALSE;
    return drawAll(dc, sidesOf(*rect), look, PATCOPY);
}

BOOL DrawFocusRect(HDC dc, const RECT* rect) {
    if (!rect) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Every other pixel inverted: white in the pattern flips, black keeps.
    BrushLook dots;
    dots.kind = BrushLook::Kind::Pattern;
    dots.width = dots.height = 2;
    dots.pattern = {0x00FFFFFF, 0, 0, 0x00FFFFFF};
    return drawAll(dc, sidesOf(*rect), dots, PATINVERT);
}

BOOL PtInRegion(HRGN region, int x, int y) {
    std::vector<RECT> rects;
    {
        Guard g(Lock());
        if (!RegionRects(region, &rects)) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
    }
    for (const RECT& r : rects)
        if (x >= r.left && x < r.right && y >= r.top && y < r.bottom) return TRUE;
    return FALSE;
}

BOOL FrameRgn(HDC dc, HRGN region, HBRUSH brush, int width, int height) {
    BrushLook look;
    std::vector<RECT> rects;
    {
        Guard g(Lock());
        if (!RegionRects(region, &rects)) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
    }
    if (!brushLook(brush, &look)) return FALSE;
    std::vector<RECT> frame;
    if (width < 1 || height < 1 || !frameOf(rects, width, height, &frame)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return drawAll(dc, frame, look, PATCOPY);
}

int SelectClipRgn(HDC dc, HRGN region) {
    Guard g(Lock());
    std::vector<RECT> rects;
    if (region && !RegionRects(region, &rects)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return ERROR;
    }
    if (!SetClipLocked(dc, region ? &rects : nullptr)) return ERROR;
    // Without a region the DC draws everywhere: one rectangle.
    return region ? kindOf(rects.size()) : SIMPLEREGION;
}

BOOL UpdateColors(HDC dc) { return PixelBitsOfDC(dc) ? TRUE : FALSE; }

}  // extern "C"
