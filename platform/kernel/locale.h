// Locale information: the user's language, from the machine's `language`.
#pragma once

#include "platform/core/types.h"

using LCID = DWORD;
using LCTYPE = DWORD;

constexpr LCID LOCALE_USER_DEFAULT = 0x0400;
constexpr LCID LOCALE_SYSTEM_DEFAULT = 0x0800;
constexpr LCTYPE LOCALE_SABBREVLANGNAME = 0x0003;
constexpr LCTYPE LOCALE_NOUSEROVERRIDE = 0x80000000;

extern "C" {
// Only LOCALE_SABBREVLANGNAME is offered (any locale answers the machine's
// language; LOCALE_NOUSEROVERRIDE is accepted); other types: 0 with
// ERROR_INVALID_FLAGS. Returns the characters copied with the terminator;
// with `size` 0, the count needed (the buffer is not touched); with a smaller
// buffer, 0 and ERROR_INSUFFICIENT_BUFFER. A negative size or a NULL buffer
// with a size: 0 and ERROR_INVALID_PARAMETER.
int GetLocaleInfoA(LCID locale, LCTYPE type, LPSTR buffer, int size);
}
