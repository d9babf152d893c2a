/*
 * Answers GetLocaleInfoA for the abbreviated language name, taken from the machine settings
 * whatever locale is asked for.
 */
#include "platform/kernel/locale.h"

#include <cstring>
#include <string>

#include "platform/core/lasterror.h"
#include "platform/machine/machine.h"

extern "C" int GetLocaleInfoA(LCID, LCTYPE type, LPSTR buffer, int size) {
    if (size < 0 || (size > 0 && !buffer)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if ((type & ~LOCALE_NOUSEROVERRIDE) != LOCALE_SABBREVLANGNAME) {
        SetLastError(ERROR_INVALID_FLAGS);
        return 0;
    }
    const std::string text = platform::Machine().language;
    // Counts the terminator: a three-letter name needs 4, so a buffer of 3 is refused rather than
    // filled in part.
    const int needed = static_cast<int>(text.size()) + 1;
    if (size == 0) return needed;
    if (size < needed) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return needed;
}
