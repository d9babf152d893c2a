// The PN set-up: brings the context's PnTessState up to date from the GL
// state and PnDirtyBits, building the grid tables it lacks.
#pragma once

#include "opengl/swpipe/pn_state.h"

// Only a generation's PN group procedure calls it, during validation. A
// table that cannot be had leaves the current table null (the feature draws
// untessellated), records GL_OUT_OF_MEMORY once and is asked for again at
// the next set-up.
void swPnSetupTessLevel(GLContext* context);
