// The pages' own look: the background picture tinted to the user's button
// face, owner-drawn arrow buttons, bitmaps drawn through monochrome masks
// and embossed labels.
#pragma once

#include "platform/core/win32.h"
#include "platform/user/dib.h"
#include "platform/user/gdi_draw.h"
#include "platform/user/gdi_text.h"
#include "pages/common/page.h"

namespace pages {

// The background picture's bitmap resource, in the page library's own module.
constexpr WORD kBackgroundBitmap = 136;
// The colour that marks the transparent pixels of button pictures.
constexpr COLORREF kMaskKey = 0x0000FFFF;  // RGB(255, 255, 0)
// The picture's greys are drawn for this button face; other faces scale them.
constexpr int kTintBase = 192;

// One channel of a grey entry tinted for a face channel: grey * face / 192,
// at most 255.
BYTE TintChannel(BYTE grey, BYTE face);
// A colour-table entry tinted for the face colour (0x00BBGGRR): greys scale
// channel by channel, other colours stay.
RGBQUAD TintEntry(RGBQUAD entry, COLORREF face);

struct PageBackground {
    int loaded;                    // 1 once the picture is in memory
    BITMAPINFO* info;              // the private copy: header, colour table, bits
    int colourCount;               // 1 << biBitCount
    RGBQUAD resourceColours[256];  // as the resource holds them
    HPALETTE palette;
};

// Loads bitmap 136 of `module` and builds the palette; an absent or unusable
// picture leaves the object unloaded (it then paints nothing).
void PageBackgroundInit(PageBackground* bg, HMODULE module);
void PageBackgroundFree(PageBackground* bg);
// Tints the greys for the current button face and makes the palette anew.
bool PageBackgroundRebuildPalette(PageBackground* bg);
// The picture stretched over the client rectangle (one pixel past its right
// and bottom edges).
void PageBackgroundPaint(PageBackground* bg, HDC dc, const RECT& client);
// WM_PALETTECHANGED: the palette realised again into the window's DC.
bool PageBackgroundPaletteChanged(PageBackground* bg, HWND window);
// Loads `bg` from `module` (PageBackgroundInit) and makes it the page's
// background, which its dialog then paints, tints and realises. After
// PropertyPageInit; the page's owner still frees `bg`.
void PageUseBackground(PropertyPage* page, PageBackground* bg, HMODULE module);
// The page's background over its whole client area; nothing without one.
void PaintPageBackground(PropertyPage* page, HDC dc);

// An owner-drawn button showing a picture, greyed when disabled.
struct BitmapButton {
    BoundControl control;  // its filter turns a double click into a second press
    HBITMAP normal, disabled, normalMask, disabledMask;
};
void BitmapButtonInit(BitmapButton* button);
// Loads both pictures from `module` and masks their key-coloured pixels.
void BitmapButtonLoad(BitmapButton* button, HMODULE module, WORD normalId, WORD disabledId);
void BitmapButtonFree(BitmapButton* button);
// WM_DRAWITEM for the button.
void BitmapButtonDrawItem(BitmapButton* button, const DRAWITEMSTRUCT* item);

// The bitmap's (sx, sy, w, h) drawn at (x, y); through the mask when given.
void DrawTransparent(HDC dc, HBITMAP bitmap, HBITMAP mask, int x, int y, int sx, int sy, int w, int h);
// A monochrome mask, 1 where the bitmap holds `key`; those pixels of the
// bitmap become black.
HBITMAP CreateColorMask(HBITMAP bitmap, COLORREF key);
// Paints a control's text where the control lies on the page.
void DrawControlLabel(PropertyPage* page, HDC dc, int id, bool embossed, bool windowTextColour);
// Text raised (highlight above-left, shadow below-right, dark face) by
// `depth` pixels; each draw is tried twice. True when every draw succeeded.
bool DrawEmbossedText(HDC dc, const char* text, int x, int y, UINT options, int depth, bool highlight);

}  // namespace pages
