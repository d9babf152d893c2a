// Device contexts and bitmaps. Every DC knows the display device it draws on,
// which is where ExtEscape sends its escapes:
//   - a display DC (CreateDCA with a device name) keeps its device;
//   - the screen DC (GetDC(0), CreateDCA("DISPLAY")) is on the primary display;
//   - a window DC is on the display whose monitor is nearest to the window's
//     client origin, decided at each use, so it follows the window;
//   - a memory DC draws on no device (escapes go nowhere) but answers
//     GetDeviceCaps for the device it was made compatible with.
#pragma once

#include "include/ddi.h"
#include "platform/core/types.h"

using HPEN = uint32_t;
using HFONT = uint32_t;
using HPALETTE = uint32_t;
using HRGN = uint32_t;
using HBRUSH = uint32_t;

// GetObjectType / GetCurrentObject kinds.
constexpr DWORD OBJ_PEN = 1;
constexpr DWORD OBJ_BRUSH = 2;
constexpr DWORD OBJ_DC = 3;
constexpr DWORD OBJ_PAL = 5;
constexpr DWORD OBJ_FONT = 6;
constexpr DWORD OBJ_BITMAP = 7;
constexpr DWORD OBJ_MEMDC = 10;

// GetDeviceCaps indexes.
constexpr int DRIVERVERSION = 0;
constexpr int TECHNOLOGY = 2;
constexpr int HORZSIZE = 4;
constexpr int VERTSIZE = 6;
constexpr int HORZRES = 8;
constexpr int VERTRES = 10;
constexpr int BITSPIXEL = 12;
constexpr int PLANES = 14;
constexpr int NUMCOLORS = 24;
constexpr int RASTERCAPS = 38;
constexpr int LOGPIXELSX = 88;
constexpr int LOGPIXELSY = 90;
constexpr int SIZEPALETTE = 104;
constexpr int COLORRES = 108;
constexpr int VREFRESH = 116;
constexpr int DESKTOPVERTRES = 117;
constexpr int DESKTOPHORZRES = 118;
constexpr int DT_RASDISPLAY = 1;
constexpr int RC_BITBLT = 0x0001;
constexpr int RC_BITMAP64 = 0x0008;
constexpr int RC_DI_BITMAP = 0x0080;
constexpr int RC_DIBTODEV = 0x0200;
constexpr int RC_STRETCHBLT = 0x0800;
constexpr int kLogPixels = 96;

// ExtEscape codes known to the platform itself.
constexpr int QUERYESCSUPPORT = 8;

// Raster operations: the ROP3 in bits 16-23.
constexpr DWORD SRCCOPY = 0x00CC0020;
constexpr DWORD SRCPAINT = 0x00EE0086;
constexpr DWORD SRCAND = 0x008800C6;
constexpr DWORD SRCINVERT = 0x00660046;
constexpr DWORD NOTSRCCOPY = 0x00330008;
constexpr DWORD PATCOPY = 0x00F00021;
constexpr DWORD PATINVERT = 0x005A0049;
constexpr DWORD DSTINVERT = 0x00550009;
constexpr DWORD BLACKNESS = 0x00000042;
constexpr DWORD WHITENESS = 0x00FF0062;

struct BITMAP {
    LONG bmType;
    LONG bmWidth;
    LONG bmHeight;
    LONG bmWidthBytes;
    WORD bmPlanes;
    WORD bmBitsPixel;
    LPVOID bmBits;  // NULL: the bits of a device-dependent bitmap are not the caller's
};
static_assert(sizeof(BITMAP) == 32);
static_assert(offsetof(BITMAP, bmBits) == 24);

struct DEVMODEA;

extern "C" {
// A DC for a display device: "DISPLAY" (the screen, on the primary display),
// or a device name such as "\\.\DISPLAY2" as driver or device, any case.
// 0 with ERROR_INVALID_PARAMETER for an unknown or detached device.
HDC CreateDCA(LPCSTR driver, LPCSTR device, LPCSTR output, const DEVMODEA* initData);
// Deletes a DC made by CreateDCA or CreateCompatibleDC (not one from GetDC).
BOOL DeleteDC(HDC dc);
// The DC of a window's client area (0: the screen). Given back with ReleaseDC.
HDC GetDC(HWND window);
// The DC of the whole window, non-client frame included.
HDC GetWindowDC(HWND window);
// 1 when the DC came from GetDC/GetWindowDC and is now released, else 0.
int ReleaseDC(HWND window, HDC dc);
// The window of a GetDC DC; the desktop window for the screen's; else 0.
HWND WindowFromDC(HDC dc);
// OBJ_DC, OBJ_MEMDC, OBJ_BITMAP; 0 with ERROR_INVALID_HANDLE for anything else.
DWORD GetObjectType(HGDIOBJ object);
// A memory DC compatible with `dc` (0: the screen), holding the 1x1
// monochrome stock bitmap.
HDC CreateCompatibleDC(HDC dc);
// A bitmap in the format of `dc`'s device (of its selected bitmap for a memory
// DC). A zero width or height gives the stock 1x1 monochrome bitmap. For a
// display whose driver is up, the driver may keep it (DrvCreateDeviceBitmap).
HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height);
// A bitmap GDI keeps in memory (never the display driver's), of 1, 4, 8,
// 16, 24 or 32 bits per pixel in one plane; `bits` (rows top-down, each a
// multiple of 2 bytes) fills it. ERROR_INVALID_PARAMETER for other formats.
HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bitCount, const void* bits);
// Selects a bitmap into a memory DC, or a brush into any DC; returns the
// previous one, or 0 when the DC is not a memory DC (bitmaps), the object is
// neither, or the bitmap is selected elsewhere.
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
// A brush of one colour (0x00BBGGRR).
HBRUSH CreateSolidBrush(COLORREF colour);
// Block transfers in DC coordinates. A display DC draws through the display
// driver's hooks (its display must be up); a window DC draws only into its
// client area less the windows above it; a memory DC into its bitmap. The
// pattern is the DC's brush (white until one is selected).
BOOL PatBlt(HDC dc, int x, int y, int width, int height, DWORD rop);
BOOL BitBlt(HDC dc, int x, int y, int width, int height, HDC source, int sx, int sy, DWORD rop);
// A source rectangle scaled onto a target rectangle (SRCCOPY only), as the
// DC's stretch mode says (BLACKONWHITE until SetStretchBltMode; it answers
// the previous mode, 0 for a bad DC or mode).
int SetStretchBltMode(HDC dc, int mode);
BOOL StretchBlt(HDC dc, int x, int y, int width, int height, HDC source, int sx, int sy, int sw, int sh, DWORD rop);
// A source rectangle blended onto a target rectangle, scaled when they differ.
BOOL AlphaBlend(HDC dc, int x, int y, int width, int height, HDC source, int sx, int sy, int sw, int sh,
                BLENDFUNCTION blend);
// A source rectangle copied except its pixels of colour `key` (0x00BBGGRR).
BOOL TransparentBlt(HDC dc, int x, int y, int width, int height, HDC source, int sx, int sy, int sw, int sh,
                    UINT key);
// Rectangle (GRADIENT_RECT meshes, modes 0 and 1) or triangle gradients in
// DC coordinates.
BOOL GradientFill(HDC dc, TRIVERTEX* vertices, ULONG count, void* mesh, ULONG meshCount, ULONG mode);
HGDIOBJ GetCurrentObject(HDC dc, UINT type);
// Deletes a bitmap or brush; FALSE while a bitmap is selected into a DC. Stock objects stay.
BOOL DeleteObject(HGDIOBJ object);
// A BITMAP for a bitmap, a LOGFONTA for a font (cut to `size`); returns the
// bytes written (or needed with no buffer).
int GetObjectA(HGDIOBJ object, int size, LPVOID buffer);
int GetDeviceCaps(HDC dc, int index);
// Sends an escape to the display driver of the DC's device (see escape.h).
int ExtEscape(HDC dc, int escape, int inputSize, LPCSTR input, int outputSize, LPSTR output);
}

namespace platform {

// The display index (position in Machine().displays) a DC draws on, or -1 for
// a memory DC or a bad handle.
int DisplayIndexOfDC(HDC dc);

// The storage of a bitmap: the platform's own view of it (the OpenGL stand-in
// renders into memory DCs through this). False for a bitmap the display
// driver keeps.
struct BitmapStorage {
    int width = 0;
    int height = 0;
    int bitsPerPixel = 0;
    int stride = 0;  // bytes per row, a multiple of 4
    void* bits = nullptr;
};
bool GetBitmapStorage(HBITMAP bitmap, BitmapStorage* out);

// Frees every DC and bitmap a process made (its end calls this).
void ReleaseGdiObjectsOf(uint32_t pid);

}  // namespace platform
