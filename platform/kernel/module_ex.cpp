/*
 * Passes an extended load on to LoadLibraryA by name, once a non-null file is refused.
 */
#include "platform/kernel/module_ex.h"

#include "platform/core/lasterror.h"
#include "platform/kernel/module.h"

extern "C" HMODULE LoadLibraryExA(LPCSTR name, HANDLE file, DWORD) {
    if (file) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    return LoadLibraryA(name);
}
