#include "opengl/swpipe/no_context.h"

#include <cstdint>

#include "opengl/core/matrix_stack.h"
#include "opengl/dispatch/tables.h"
#include "opengl/shell/buffer_access.h"
#include "opengl/shell/glcontext.h"

GLContext* icdCreateNoContextRecord() {
    void* block = icdAllocZeroed(sizeof(GLContext) + 64);
    if (!block) return nullptr;
    auto address = (reinterpret_cast<uintptr_t>(block) + 63) & ~uintptr_t{63};
    auto* record = reinterpret_cast<GLContext*>(address);
    record->ws = icdWindowSystemProcs;
    record->procs.destroyProc = &icdFreeAndReturnTrue;
    record->allocationBase = block;
    record->currentDispatch = &dispNoContextTable;
    // Zeroed memory, not a constructed record: the matrix entries expect a
    // stack record, never null.
    record->transform.currentStack = gcNoStack();
    // Brackets on it find no drawable and do nothing.
    icdInstallBufferBrackets(record);
    return record;
}

bool icdFreeAndReturnTrue(GLContext* context) {
    if (context) icdFree(context->allocationBase);
    return true;
}
