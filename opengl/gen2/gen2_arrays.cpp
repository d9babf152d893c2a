#include "opengl/gen2/gen2_arrays.h"

#include "opengl/hw/array_paths.h"
#include "opengl/shell/glcontext.h"

const DispatchTable* gen2BackendDispatch() {
    // Built on first use: the generic table it copies is complete by then.
    static const DispatchTable table = hwBuildArrayEmitterTable(2);
    return &table;
}

void gen2SetupContext(GLContext* context) {
    context->backendDispatch = gen2BackendDispatch();
    // Only this generation looks at every software batch (projective units).
    context->draw.arrayDrawHook = &hwArrayDrawHook;
    context->draw.noteArrayPointer = &gcNoteArrayPointer;
}
