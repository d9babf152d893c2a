// Device-independent bitmaps: reading a device bitmap's format and rows
// (GetDIBits). Kept apart from gdi.h so that only its users see it.
#pragma once

#include <cstddef>

#include "platform/core/types.h"

constexpr DWORD BI_RGB = 0;
constexpr DWORD BI_BITFIELDS = 3;
constexpr UINT DIB_RGB_COLORS = 0;
// CreateDIBitmap: fill the new bitmap from the DIB's bits.
constexpr DWORD CBM_INIT = 0x4;

struct BITMAPINFOHEADER {
    DWORD biSize;
    LONG biWidth;
    LONG biHeight;  // positive: the rows run bottom-up
    WORD biPlanes;
    WORD biBitCount;
    DWORD biCompression;
    DWORD biSizeImage;
    LONG biXPelsPerMeter;
    LONG biYPelsPerMeter;
    DWORD biClrUsed;
    DWORD biClrImportant;
};
static_assert(sizeof(BITMAPINFOHEADER) == 40);
static_assert(offsetof(BITMAPINFOHEADER, biCompression) == 16);

struct RGBQUAD {
    BYTE rgbBlue, rgbGreen, rgbRed, rgbReserved;
};

// The header, then the colour table: palette entries, or the three channel
// masks of a BI_BITFIELDS bitmap as DWORDs.
struct BITMAPINFO {
    BITMAPINFOHEADER bmiHeader;
    RGBQUAD bmiColors[1];
};
static_assert(offsetof(BITMAPINFO, bmiColors) == 40);

extern "C" {
// A bitmap as a device-independent one. Without `bits`: a biBitCount of 0
// fills the header with the bitmap's own format (16- and 32-bit bitmaps are
// BI_BITFIELDS, 16 bits as 5:6:5 as the platform's 16-bit displays run);
// any other fills the colour table of that format (the masks of BI_BITFIELDS;
// black and white for 1 bit; 4- and 8-bit tables read black, the stand-in keeps
// no palettes). Nonzero on success. With `bits`: copies `lines` rows from row
// `start` in the bitmap's own format only (no conversion); returns the rows copied.
int GetDIBits(HDC dc, HBITMAP bitmap, UINT start, UINT lines, LPVOID bits, BITMAPINFO* info, UINT usage);
// A bitmap in the format of `dc`'s device (as CreateCompatibleBitmap makes
// it) of the header's size; with CBM_INIT, its pixels are the DIB's
// (`bits` in the format `info` describes: 1, 4 or 8 bits with a colour
// table, 16 bits 5:5:5 or BI_BITFIELDS, 24 or 32 bits), converted.
// 0 with ERROR_INVALID_PARAMETER for a format it does not read.
HBITMAP CreateDIBitmap(HDC dc, const BITMAPINFOHEADER* header, DWORD init, const void* bits, const BITMAPINFO* info,
                       UINT usage);
// The DIB's source rectangle scaled onto the DC's target rectangle as
// StretchBlt draws with `rop`. `sy` counts rows as the DIB stores them: from
// the bottom of a bottom-up DIB, from the top of a top-down one. Returns the
// source's height, 0 on failure.
int StretchDIBits(HDC dc, int x, int y, int width, int height, int sx, int sy, int sw, int sh, const void* bits,
                  const BITMAPINFO* info, UINT usage, DWORD rop);
}
