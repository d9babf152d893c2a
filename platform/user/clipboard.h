// Clipboard formats: the standard ones and registered names. A registered
// format shares the id range and the names of registered window messages,
// as on Windows, so one name gives one id either way.
#pragma once

#include "platform/core/types.h"

using CLIPFORMAT = WORD;

constexpr UINT CF_TEXT = 1;
constexpr UINT CF_BITMAP = 2;
constexpr UINT CF_DIB = 8;
constexpr UINT CF_UNICODETEXT = 13;
constexpr UINT CF_HDROP = 15;

extern "C" {
// An id in 0xC000-0xFFFF, the same for the same name in any case; 0 with
// ERROR_INVALID_PARAMETER for a null or empty name.
UINT RegisterClipboardFormatA(LPCSTR name);
// The name of a registered format, copied and terminated; 0 for a standard
// or unknown format.
int GetClipboardFormatNameA(UINT format, LPSTR buffer, int size);
}
