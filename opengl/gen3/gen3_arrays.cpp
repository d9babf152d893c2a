#include "opengl/gen3/gen3_arrays.h"

#include "opengl/hw/array_paths.h"
#include "opengl/shell/glcontext.h"

const DispatchTable* gen3BackendDispatch() {
    // Built on first use: the generic table it copies is complete by then.
    static const DispatchTable table = hwBuildArrayEmitterTable(3);
    return &table;
}

void gen3SetupContext(GLContext* context) {
    context->backendDispatch = gen3BackendDispatch();
    context->draw.noteArrayPointer = &gcNoteArrayPointer;
}
