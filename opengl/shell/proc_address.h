// Extension entry-point lookup: DrvGetProcAddress answers from icdProcTable.
#pragma once

#include <cstdint>

#include "include/gl_dispatch.h"
#include "include/gl_proc_names.h"

// One name of the table and the entry stub it leads to.
struct ProcEntry {
    const char* name;
    DispatchProc entry;
};

extern const ProcEntry icdProcTable[kProcNameCount];

// The entry stub of `name` (exact, case-sensitive), or null. With no context
// current on the thread it fails with the invalid-handle error even for a
// known name; an unknown name leaves the thread's error value alone.
DispatchProc icdLookupProc(const char* name);
