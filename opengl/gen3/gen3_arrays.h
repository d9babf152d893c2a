// The third generation's back-end DispatchTable: the generic entries with the
// chip's array emitters in their cells.
#pragma once

#include "include/gl_dispatch.h"

struct GLContext;

const DispatchTable* gen3BackendDispatch();
// setupContext of the generation: points the context at its back-end table
// and installs the pointer note.
void gen3SetupContext(GLContext* context);
