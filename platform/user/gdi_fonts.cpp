// Fonts and DrawTextA of the GDI stand-in.
#include "platform/user/gdi_text.h"

extern "C" {
HFONT CreateFontA(int, int, int, int, int, DWORD, DWORD, DWORD, DWORD, DWORD, DWORD, DWORD, DWORD, LPCSTR) { return 0; }
HFONT CreateFontIndirectA(const LOGFONTA*) { return 0; }
BOOL GetTextMetricsA(HDC, TEXTMETRICA*) { return FALSE; }
int DrawTextA(HDC, LPCSTR, int, RECT*, UINT) { return 0; }
}
