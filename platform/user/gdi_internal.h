// What the drawing calls of the GDI stand-in share with the DC records of
// gdi.cpp. Not for use outside platform/user.
#pragma once

#include <vector>

#include "include/ddi.h"
#include "platform/core/types.h"
#include "platform/engine/engine.h"
#include "platform/user/gdi.h"

namespace platform::user {

// How a brush draws: a colour, a hatch in a colour over white, or a pattern
// of pixels (0x00BBGGRR, rows top-down).
struct BrushLook {
    enum class Kind : uint8_t { Solid, Null, Hatch, Pattern } kind = Kind::Solid;
    COLORREF colour = 0x00FFFFFF;
    uint32_t hatch = 0;
    int32_t width = 0, height = 0;
    std::vector<COLORREF> pattern;
};

// One drawing call on a DC: the surface, where the DC's (0, 0) lies on it,
// the rectangles it may draw into (surface coordinates, disjoint), the
// pixel size, the DC's pen (none: PS_NULL), brush and fill mode.
struct DrawCall {
    SURFOBJ* so = nullptr;
    HSURF temp = 0;  // an engine bitmap over a memory DC's bits
    POINTL origin{};
    std::vector<RECTL> visible;
    uint32_t bits = 0;
    bool pen = true;
    COLORREF penColour = 0;
    BrushLook brush{};
    int fillMode = 1;
    POINT position{};
};
// Fills `call` for a DC (the USER lock is taken and given back); false for
// a bad or stale DC or one whose display is down.
bool BeginDrawCall(HDC dc, DrawCall* call);
void EndDrawCall(DrawCall& call);
// The engine brush for a brush look on the call's surface (null: the null brush).
BRUSHOBJ* BrushObjectOf(const DrawCall& call, const BrushLook& look);
// A colour in the call's pixel format.
uint32_t PixelOf(const DrawCall& call, COLORREF colour);
// The brush look of a brush handle; false for a bad handle.
bool BrushLookOf(HBRUSH brush, BrushLook* look);
// Moves a DC's current position; false for a bad DC.
bool SetPosition(HDC dc, POINT to, POINT* previous);
// A DC's fill mode and selected palette, under the lock.
bool SetFillModeLocked(HDC dc, int mode, int* previous);
bool SetPaletteLocked(HDC dc, HPALETTE palette, HPALETTE* previous);
bool PaletteOfLocked(HDC dc, HPALETTE* palette, int* display);
// Palette objects (gdi_draw.cpp), asked under the lock by GetObjectType and
// DeleteObject.
bool IsPalette(HGDIOBJ object);
bool DeletePalette(HGDIOBJ object);
// Frees the palettes a process made (its end).
void ReleasePalettesOf(uint32_t pid);

// A rectangle (DC coordinates) drawn by `rop` with `look` as the pattern,
// as PatBlt draws with the DC's own brush.
BOOL PatBltWith(HDC dc, const RECT& rect, const BrushLook& look, DWORD rop);
// Replaces a DC's clip region (DC coordinates; null: none), under the lock.
bool SetClipLocked(HDC dc, const std::vector<RECT>* rects);
// The DC's font (0: the system font); false for a bad DC.
bool FontOfDC(HDC dc, HFONT* font);
// The pixel size the DC draws in; 0 for a bad DC or one whose display is down.
int PixelBitsOfDC(HDC dc);

// Font objects (gdi_fonts.cpp), asked under the USER lock.
bool IsFontObject(HGDIOBJ object);
void DeleteFontObject(HGDIOBJ object);
// SYSTEM_FONT or DEFAULT_GUI_FONT, made on first use.
HFONT StockFont(int which);
// The engine font a font handle draws with on a display (-1: memory DCs),
// realized once and kept; 0 is the system font. Null when it cannot load.
// *pixelsPerEm: the size realized.
FONTOBJ* RealizeFont(HFONT font, int display, int32_t* pixelsPerEm = nullptr);
// Frees the fonts a process made (its end), under the lock.
void ReleaseFontsOf(uint32_t pid);

// A DC's text and background colours (gdi_text.cpp); a DC that never set
// them has black on white.
void TextColoursOf(HDC dc, COLORREF* text, COLORREF* back);

}  // namespace platform::user
