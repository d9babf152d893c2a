// Regions: rectangle lists, a window DC's visible region (GetRandomRgn with
// SYSRGN, in screen coordinates as Windows NT gives it) and its RGNDATA form.
#pragma once

#include <vector>

#include "platform/core/types.h"
#include "platform/user/gdi.h"

constexpr INT SYSRGN = 4;
constexpr DWORD RDH_RECTANGLES = 1;

struct RGNDATAHEADER {
    DWORD dwSize;  // 32
    DWORD iType;   // RDH_RECTANGLES
    DWORD nCount;
    DWORD nRgnSize;  // 16 x nCount
    RECT rcBound;
};
static_assert(sizeof(RGNDATAHEADER) == 32);

extern "C" {
HRGN CreateRectRgn(int left, int top, int right, int bottom);
// 1 with the region set, 0 when there is none (a memory DC), -1 on a bad handle.
int GetRandomRgn(HDC dc, HRGN region, INT which);
// Without `data`, the bytes the region needs; else the bytes written, 0 when `bytes` is short.
DWORD GetRegionData(HRGN region, DWORD bytes, RGNDATAHEADER* data);
}

namespace platform::user {
// Deletes a region; false when the handle is not one (DeleteObject asks).
bool DeleteRegion(HGDIOBJ object);
// A region's disjoint rectangles; false when the handle is not a region.
bool RegionRects(HGDIOBJ object, std::vector<RECT>* rects);
}  // namespace platform::user
