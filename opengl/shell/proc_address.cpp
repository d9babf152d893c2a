/*
 * Answers extension name lookups by scanning a constant table from its start, once the calling
 * thread is known to have a current context.
 */
#include "opengl/shell/proc_address.h"

#include <cstring>

#include "opengl/dispatch/entry_stubs.h"
#include "opengl/shell/attach.h"
#include "opengl/shell/memory.h"

// Static data: the table never changes, so lookups take no lock.
const ProcEntry icdProcTable[kProcNameCount] = {
#define HLX_PROC_ROW(k, name) {name, &hlxEntryStub_##k},
    HLX_GL_PROC_NAMES(HLX_PROC_ROW)
#undef HLX_PROC_ROW
};

DispatchProc icdLookupProc(const char* name) {
    GLContext* current = icdGetCurrentContext();
    // The process's no-context record counts as having none, and this test comes first, so even a
    // null name sets the error.
    if (current == nullptr || current == icdProcess().noContextRecord) {
        icdSetLastError(kIcdErrInvalidHandle);
        return nullptr;
    }
    if (name == nullptr) return nullptr;
    for (const ProcEntry& e : icdProcTable) {
        if (std::strcmp(e.name, name) == 0) return e.entry;
    }
    return nullptr;
}
