// Rectangles, frames and clip regions of the GDI stand-in.
#include "platform/core/lasterror.h"
#include "platform/user/gdi_draw.h"

extern "C" {
BOOL FillRect(HDC, const RECT*, HBRUSH) { return FALSE; }
int FrameRect(HDC, const RECT*, HBRUSH) { return 0; }
BOOL DrawFocusRect(HDC, const RECT*) { return FALSE; }
BOOL PtInRegion(HRGN, int, int) { return FALSE; }
BOOL FrameRgn(HDC, HRGN, HBRUSH, int, int) { return FALSE; }
int SelectClipRgn(HDC, HRGN) { return ERROR; }
BOOL UpdateColors(HDC) { return FALSE; }
}
