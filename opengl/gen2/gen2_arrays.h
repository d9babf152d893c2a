// The second generation's back-end DispatchTable: the generic entries with the
// chip's array emitters in their cells.
#pragma once

#include "include/gl_dispatch.h"

struct GLContext;

const DispatchTable* gen2BackendDispatch();
// setupContext of the generation: points the context at its back-end table
// and installs the batch hook and the pointer note.
void gen2SetupContext(GLContext* context);
