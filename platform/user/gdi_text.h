// Text through GDI: a DC's text colour, background colour and mode, and
// strings drawn in the system font (DejaVu Sans, 13 pixels per em) through
// the display driver's text hook (or the engine's text for memory DCs).
#pragma once

#include <vector>

#include "include/ddi.h"
#include "platform/engine/engine.h"
#include "platform/core/types.h"

// Background modes.
constexpr int TRANSPARENT = 1;
constexpr int OPAQUE = 2;
// ExtTextOutA options.
constexpr UINT ETO_OPAQUE = 0x2;
constexpr UINT ETO_CLIPPED = 0x4;
constexpr COLORREF CLR_INVALID = 0xFFFFFFFF;

extern "C" {
// The previous colour; CLR_INVALID for a bad DC. A DC starts with black
// text on a white background, opaque.
COLORREF SetTextColor(HDC dc, COLORREF colour);
COLORREF SetBkColor(HDC dc, COLORREF colour);
// The previous mode; 0 for a bad DC or a mode other than the two.
int SetBkMode(HDC dc, int mode);
// `count` characters with their cell's top-left at (x, y): the cells
// filled with the background colour first when the mode is OPAQUE.
BOOL TextOutA(HDC dc, int x, int y, LPCSTR text, int count);
// As TextOutA, with ETO_OPAQUE filling `rect` with the background colour
// (whatever the mode) and ETO_CLIPPED keeping the glyphs inside it. Per-
// character advances (`dx`) are not supported: FALSE with
// ERROR_INVALID_PARAMETER.
BOOL ExtTextOutA(HDC dc, int x, int y, UINT options, const RECT* rect, LPCSTR text, UINT count, const INT* dx);
// The size of the string's cells in the system font.
BOOL GetTextExtentPoint32A(HDC dc, LPCSTR text, int count, SIZE* size);
}

namespace platform::user {

// What a text call draws on: the DC's surface, where its (0, 0) lies on it,
// the rectangles it may draw into (surface coordinates, disjoint), the pixel
// size and the display (-1: a memory DC).
struct TextCall {
    SURFOBJ* so = nullptr;
    HSURF temp = 0;  // an engine bitmap over a memory DC's bits
    POINTL origin{};
    std::vector<RECTL> visible;
    uint32_t bits = 0;
    int display = -1;
};
// False for a bad or stale DC or one whose display is down.
bool BeginTextCall(HDC dc, TextCall* call);
void EndTextCall(TextCall& call);
// A colour in a pixel size's format, as the DC's other drawing converts it.
uint32_t TextPixel(COLORREF colour, uint32_t bits);

}  // namespace platform::user
