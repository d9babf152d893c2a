// The back end's glBegin and glEnd: the BeginState transitions every draw
// relies on. glBegin settles pending validation (2 -> validate -> 0) and
// enters the primitive (1); glEnd leaves it (0). Either one in the wrong
// state records GL_INVALID_OPERATION and changes nothing.
#pragma once

#include "include/gl_dispatch.h"

void hwBegin(GLenum mode);
void hwEnd();

// Puts hwBegin and hwEnd into the table's glBegin and glEnd cells.
void hwFillBeginEndDispatch(DispatchTable& table);
