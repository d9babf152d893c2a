// glBegin and glEnd of the host path. glBegin is where pending validation
// runs (and may hand the primitive to another path's glBegin) and where a
// primitive that fell back for its type may go back to the chip's own path;
// glEnd draws the last group and closes the primitive.
#pragma once

#include "include/gl_dispatch.h"

struct GLContext;

void swBegin(GLenum mode);
void swEnd();
// The same with a vertex program or vertex shader enabled: the program
// gives each group its clip positions at the flush and at glEnd.
void swBeginProgram(GLenum mode);
void swEndProgram();

// Puts glBegin and glEnd into a template's cells 7 and 43, and glBegin into
// the internal Begin cell 679 as well: a context starts on the host path
// until a back end installs its own brackets.
void swFillBeginEndDispatch(DispatchTable& table);

// Whether a primitive that fell back for its type may go back to the chip's
// own path, by the drawable's chip generation.
bool swPrimitiveMayGoBack(const GLContext* context, GLenum mode);
