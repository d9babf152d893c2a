// The driver's static DispatchTables: the no-context table (every entry
// returns 0), and the generic execute and display-list compile tables that a
// context copies into its own tables at make-current.
#pragma once

#include "include/gl_dispatch.h"

extern DispatchTable dispNoContextTable;
extern DispatchTable dispGenericTable;
extern DispatchTable dispCompileTable;

// The return-0 entry of a GL 1.1 slot (of the right signature), or a
// return-0 entry without arguments past slot 335.
DispatchProc dispZeroEntry(uint32_t slot);
