// Device-independent bitmaps drawn and turned into device bitmaps.
#include "platform/user/dib.h"
#include "platform/user/gdi.h"

extern "C" {
HBITMAP CreateDIBitmap(HDC, const BITMAPINFOHEADER*, DWORD, const void*, const BITMAPINFO*, UINT) { return 0; }
int StretchDIBits(HDC, int, int, int, int, int, int, int, int, const void*, const BITMAPINFO*, UINT, DWORD) { return 0; }
}
