// The driver's process-wide DispatchTables: the no-context table (every
// entry returns 0 but the window-system ones that need no context), the
// generic execute and display-list compile templates that a context copies
// into its own tables at make-current, and the two vertex-cache tables that
// a capturing context makes current.
#pragma once

#include "include/gl_dispatch.h"

extern DispatchTable dispNoContextTable;
extern DispatchTable dispGenericTable;
extern DispatchTable dispCompileTable;
extern DispatchTable dispCacheCheckTable;
extern DispatchTable dispCacheRecordTable;

// The return-0 entry of a slot, of that slot's C signature; null past 679.
DispatchProc dispZeroEntry(uint32_t slot);
// True for a command that acts at once while a list is being compiled (the
// compile template holds the execute template's entry there).
bool dispActsAtOnceWhileCompiling(uint32_t slot);
