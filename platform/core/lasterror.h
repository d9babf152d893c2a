// Per-thread last-error value.
#pragma once

#include "platform/core/types.h"

extern "C" {
void SetLastError(DWORD code);
DWORD GetLastError();
}
