// The C run time's thread start (_beginthread) and the kernel's critical
// sections. A thread started by _beginthread is a CreateThread thread of the
// calling process whose handle the run time closes itself when the routine
// returns, so the caller's copy of the handle is not to be waited on.
#pragma once

#include <cstdint>

#include "platform/core/types.h"

using BeginThreadRoutine = void (*)(void* argument);

// The 64-bit layout's size; the lock itself lives behind `impl`.
struct CRITICAL_SECTION {
    void* impl;
    LONG lockCount;
    LONG recursionCount;
    HANDLE owningThread;
    HANDLE lockSemaphore;
    uintptr_t spinCount;
    uintptr_t reserved;
};
static_assert(sizeof(CRITICAL_SECTION) == 40);

extern "C" {
// Starts `routine(argument)` on a new thread of the calling process; the
// thread's handle, or (uintptr_t)-1 when no thread could be started.
// `stackSize` is ignored.
uintptr_t _beginthread(BeginThreadRoutine routine, unsigned stackSize, void* argument);

void InitializeCriticalSection(CRITICAL_SECTION* section);
// Re-entrant for the owning thread; each Enter needs its Leave.
void EnterCriticalSection(CRITICAL_SECTION* section);
void LeaveCriticalSection(CRITICAL_SECTION* section);
// Frees what Initialize made; the section is unusable until initialised again.
void DeleteCriticalSection(CRITICAL_SECTION* section);
}
