// LoadLibraryExA: the loader's extended entry. No file is mapped as data or
// image resource here, so every flag loads the module as LoadLibraryA does.
#pragma once

#include "platform/core/types.h"

extern "C" {
// `file` must be null; the flags are accepted and ignored.
HMODULE LoadLibraryExA(LPCSTR name, HANDLE file, DWORD flags);
}
