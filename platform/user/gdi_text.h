// Text through GDI: a DC's text colour, background colour and mode, and
// strings drawn in the DC's font (until one is selected, the system font:
// DejaVu Sans, 13 pixels per em) through the display driver's text hook (or
// the engine's text for memory DCs).
#pragma once

#include <vector>

#include "include/ddi.h"
#include "platform/engine/engine.h"
#include "platform/core/types.h"
#include "platform/user/gdi.h"

// Background modes.
constexpr int TRANSPARENT = 1;
constexpr int OPAQUE = 2;
// ExtTextOutA options.
constexpr UINT ETO_OPAQUE = 0x2;
constexpr UINT ETO_CLIPPED = 0x4;
constexpr COLORREF CLR_INVALID = 0xFFFFFFFF;

// Font weights: FW_SEMIBOLD and above draw the bold face.
constexpr LONG FW_DONTCARE = 0;
constexpr LONG FW_THIN = 100;
constexpr LONG FW_LIGHT = 300;
constexpr LONG FW_NORMAL = 400;
constexpr LONG FW_MEDIUM = 500;
constexpr LONG FW_SEMIBOLD = 600;
constexpr LONG FW_BOLD = 700;
constexpr LONG FW_HEAVY = 900;
constexpr BYTE ANSI_CHARSET = 0;
constexpr BYTE DEFAULT_CHARSET = 1;
constexpr BYTE DEFAULT_PITCH = 0;
constexpr BYTE FIXED_PITCH = 1;
constexpr BYTE VARIABLE_PITCH = 2;
constexpr int LF_FACESIZE = 32;

struct LOGFONTA {
    LONG lfHeight;  // < 0: pixels per em; > 0: cell height; 0: the system font's
    LONG lfWidth;
    LONG lfEscapement;
    LONG lfOrientation;
    LONG lfWeight;
    BYTE lfItalic;
    BYTE lfUnderline;
    BYTE lfStrikeOut;
    BYTE lfCharSet;
    BYTE lfOutPrecision;
    BYTE lfClipPrecision;
    BYTE lfQuality;
    BYTE lfPitchAndFamily;  // FIXED_PITCH in the low bits: the monospaced face
    CHAR lfFaceName[LF_FACESIZE];
};
static_assert(sizeof(LOGFONTA) == 60);
static_assert(offsetof(LOGFONTA, lfFaceName) == 28);

struct TEXTMETRICA {
    LONG tmHeight;
    LONG tmAscent;
    LONG tmDescent;
    LONG tmInternalLeading;
    LONG tmExternalLeading;
    LONG tmAveCharWidth;
    LONG tmMaxCharWidth;
    LONG tmWeight;
    LONG tmOverhang;
    LONG tmDigitizedAspectX;
    LONG tmDigitizedAspectY;
    BYTE tmFirstChar;
    BYTE tmLastChar;
    BYTE tmDefaultChar;
    BYTE tmBreakChar;
    BYTE tmItalic;
    BYTE tmUnderlined;
    BYTE tmStruckOut;
    BYTE tmPitchAndFamily;
    BYTE tmCharSet;
};
static_assert(sizeof(TEXTMETRICA) == 56);
static_assert(offsetof(TEXTMETRICA, tmFirstChar) == 44);

// DrawTextA formats.
constexpr UINT DT_TOP = 0x0;
constexpr UINT DT_LEFT = 0x0;
constexpr UINT DT_CENTER = 0x1;
constexpr UINT DT_RIGHT = 0x2;
constexpr UINT DT_VCENTER = 0x4;
constexpr UINT DT_BOTTOM = 0x8;
constexpr UINT DT_WORDBREAK = 0x10;
constexpr UINT DT_SINGLELINE = 0x20;
constexpr UINT DT_EXPANDTABS = 0x40;
constexpr UINT DT_NOCLIP = 0x100;
constexpr UINT DT_CALCRECT = 0x400;
constexpr UINT DT_NOPREFIX = 0x800;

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
// (whatever the mode) and ETO_CLIPPED keeping the glyphs, and the cells an
// opaque mode fills, inside it. Per-
// character advances (`dx`) are not supported: FALSE with
// ERROR_INVALID_PARAMETER.
BOOL ExtTextOutA(HDC dc, int x, int y, UINT options, const RECT* rect, LPCSTR text, UINT count, const INT* dx);
// The size of the string's cells in the DC's font.
BOOL GetTextExtentPoint32A(HDC dc, LPCSTR text, int count, SIZE* size);

// Fonts of the DejaVu faces: Sans, its bold face for FW_SEMIBOLD and above,
// Sans Mono for FIXED_PITCH. Selected with SelectObject, which answers the
// previous font (the system font at first); text calls draw in the DC's font.
HFONT CreateFontA(int height, int width, int escapement, int orientation, int weight, DWORD italic,
                  DWORD underline, DWORD strikeOut, DWORD charSet, DWORD outPrecision, DWORD clipPrecision,
                  DWORD quality, DWORD pitchAndFamily, LPCSTR face);
HFONT CreateFontIndirectA(const LOGFONTA* font);
// The DC's font's metrics (tmAveCharWidth: the width of "x").
BOOL GetTextMetricsA(HDC dc, TEXTMETRICA* metrics);
// Text in a rectangle: one line (DT_SINGLELINE) placed by DT_LEFT / DT_CENTER
// / DT_RIGHT and DT_TOP / DT_VCENTER / DT_BOTTOM, or lines broken at "\n"
// and, with DT_WORDBREAK, between words that pass the right edge. "&" marks
// the next character with an underline ("&&": one "&") unless DT_NOPREFIX;
// DT_EXPANDTABS steps tabs to the next multiple of 8 characters. Clipped to the
// rectangle unless DT_NOCLIP; DT_CALCRECT draws nothing and sets the
// rectangle's right and bottom to the text's extent. Returns the text's
// height, 0 on failure; a count of -1 takes the string to its end.
int DrawTextA(HDC dc, LPCSTR text, int count, RECT* rect, UINT format);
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
