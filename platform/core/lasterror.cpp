/*
 * Keeps one error code per thread, zero until it is set.
 */
#include "platform/core/lasterror.h"

namespace {
thread_local DWORD t_lastError = 0;
}

extern "C" void SetLastError(DWORD code) { t_lastError = code; }
extern "C" DWORD GetLastError() { return t_lastError; }
