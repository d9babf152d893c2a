// Lines, polygons, ellipses, regions, pens, patterned brushes and palettes
// of the GDI stand-in. A DC on a display draws through the display driver's
// path hooks (DrvStrokePath, DrvLineTo, DrvFillPath, DrvPaint) under the
// display's lock; a memory DC through the engine's software forms.
// Coordinates are the DC's; the pixel rules are the engine's: a line
// includes its start and excludes its end, a fill covers the pixels whose
// top-left corner lies inside the outline.
#pragma once

#include "platform/core/types.h"
#include "platform/user/gdi.h"

// Pen styles (CreatePen); only solid cosmetic pens draw, PS_NULL draws nothing.
constexpr int PS_SOLID = 0;
constexpr int PS_NULL = 5;
// Polygon fill modes.
constexpr int ALTERNATE = 1;
constexpr int WINDING = 2;
// Hatch styles (CreateHatchBrush).
constexpr int HS_HORIZONTAL = 0;
constexpr int HS_VERTICAL = 1;
constexpr int HS_FDIAGONAL = 2;
constexpr int HS_BDIAGONAL = 3;
constexpr int HS_CROSS = 4;
constexpr int HS_DIAGCROSS = 5;
// GetStockObject.
constexpr int WHITE_BRUSH = 0;
constexpr int BLACK_BRUSH = 4;
constexpr int NULL_BRUSH = 5;
constexpr int BLACK_PEN = 7;
constexpr int NULL_PEN = 8;
constexpr int SYSTEM_FONT = 13;
constexpr int DEFAULT_GUI_FONT = 17;
// CombineRgn.
constexpr int RGN_AND = 1;
constexpr int RGN_OR = 2;
constexpr int RGN_XOR = 3;
constexpr int RGN_DIFF = 4;
constexpr int RGN_COPY = 5;
constexpr int ERROR = 0;
constexpr int NULLREGION = 1;
constexpr int SIMPLEREGION = 2;
constexpr int COMPLEXREGION = 3;

struct PALETTEENTRY {
    BYTE peRed;
    BYTE peGreen;
    BYTE peBlue;
    BYTE peFlags;
};
static_assert(sizeof(PALETTEENTRY) == 4);

struct LOGPALETTE {
    WORD palVersion;  // 0x300
    WORD palNumEntries;
    PALETTEENTRY palPalEntry[1];
};
static_assert(offsetof(LOGPALETTE, palPalEntry) == 4);

extern "C" {
// A pen of PS_SOLID or PS_NULL; a width above 1 is refused
// (ERROR_INVALID_PARAMETER): only cosmetic lines are drawn.
HPEN CreatePen(int style, int width, COLORREF colour);
// A brush of one of the six hatch styles in `colour`, over white.
HBRUSH CreateHatchBrush(int style, COLORREF colour);
// A brush repeating a bitmap GDI keeps (1 bit: black and white; 16, 24 or
// 32 bits), at most 64 x 64; the brush keeps a copy of the pixels.
HBRUSH CreatePatternBrush(HBITMAP bitmap);
HGDIOBJ GetStockObject(int object);

// The current position moves to (x, y); the old one in *previous.
BOOL MoveToEx(HDC dc, int x, int y, POINT* previous);
// A line from the current position to (x, y) with the DC's pen, which
// becomes the current position.
BOOL LineTo(HDC dc, int x, int y);
// Lines through `count` (at least 2) points with the pen; the position stays.
BOOL Polyline(HDC dc, const POINT* points, int count);
// The polygon of `count` (at least 2) points, closed, filled with the brush
// by the DC's fill mode and outlined with the pen.
BOOL Polygon(HDC dc, const POINT* points, int count);
// ALTERNATE or WINDING; returns the previous mode, 0 for a bad mode or DC.
int SetPolyFillMode(HDC dc, int mode);
int GetPolyFillMode(HDC dc);
// The ellipse inscribed in [left, right) x [top, bottom), filled with the
// brush and outlined with the pen. A circle of 1-10 pixels is what the
// display driver's small-circle path draws.
BOOL Ellipse(HDC dc, int left, int top, int right, int bottom);
// The region (in the DC's coordinates) filled with `brush`, or the DC's brush.
BOOL FillRgn(HDC dc, HRGN region, HBRUSH brush);
BOOL PaintRgn(HDC dc, HRGN region);
// `target` becomes a combined with b (RGN_AND, RGN_OR, RGN_XOR, RGN_DIFF;
// RGN_COPY takes `a` alone). NULLREGION, SIMPLEREGION, COMPLEXREGION, or
// ERROR for a bad handle or mode. `target` may be `a` or `b`.
int CombineRgn(HRGN target, HRGN a, HRGN b, int mode);
// Whether the pixel (x, y) lies in the region.
BOOL PtInRegion(HRGN region, int x, int y);
// The region's border painted with `brush`: the pixels of the region less
// than `width` from its left or right edge or `height` from its top or bottom.
BOOL FrameRgn(HDC dc, HRGN region, HBRUSH brush, int width, int height);
// Every later drawing on the DC keeps inside a copy of the region (DC
// coordinates); 0 removes the clip. The region's kind (NULLREGION...), or
// ERROR for a bad DC or region.
int SelectClipRgn(HDC dc, HRGN region);

// [left, right) x [top, bottom) painted with `brush` (the DC's own brush
// stays selected). An empty rectangle draws nothing.
BOOL FillRect(HDC dc, const RECT* rect, HBRUSH brush);
// The rectangle's one-pixel border painted with `brush`.
int FrameRect(HDC dc, const RECT* rect, HBRUSH brush);
// The rectangle's one-pixel border inverted on every other pixel (the
// pixels whose x + y is even on the DC's surface); drawn twice, it is gone.
BOOL DrawFocusRect(HDC dc, const RECT* rect);

// Palettes of up to 256 entries. SetPaletteEntries on a palette realized on
// a display of 8 bits per pixel sends the changed entries to the display
// driver (DrvSetPalette); RealizePalette sends them all.
HPALETTE CreatePalette(const LOGPALETTE* palette);
UINT SetPaletteEntries(HPALETTE palette, UINT start, UINT count, const PALETTEENTRY* entries);
UINT GetPaletteEntries(HPALETTE palette, UINT start, UINT count, PALETTEENTRY* entries);
HPALETTE SelectPalette(HDC dc, HPALETTE palette, BOOL background);
// The number of entries the display took (0 when it is not a palette display).
UINT RealizePalette(HDC dc);
// Remaps what the DC shows to the palette realized now. The stand-in's
// pixels are indexes the display's table already maps, so nothing moves;
// FALSE for a bad DC.
BOOL UpdateColors(HDC dc);
}
