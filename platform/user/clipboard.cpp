/*
 * Keeps no table of its own: formats are registered and looked up as window message names, and a
 * failed lookup or unusable buffer gives 0 with ERROR_INVALID_PARAMETER.
 */
#include "platform/user/clipboard.h"

#include <string>

#include "platform/core/lasterror.h"
#include "platform/user/message.h"
#include "platform/user/user_internal.h"

extern "C" {

UINT RegisterClipboardFormatA(LPCSTR name) { return RegisterWindowMessageA(name); }

int GetClipboardFormatNameA(UINT format, LPSTR buffer, int size) {
    std::string name;
    if (!buffer || size <= 0 || !platform::user::RegisteredMessageName(format, &name)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    return platform::user::CopyOut(name, buffer, size);
}

}  // extern "C"
