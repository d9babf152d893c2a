// The compile routines whose record depends on their arguments: parameter
// commands sized by their pname, the pixel maps and texture priorities sized
// by a count, and the clip plane.
#pragma once

#include <cstdint>

#include "include/gl_dispatch.h"

// Puts these routines into a compile template.
void dlFillParameterRoutines(DispatchTable& table);

// The values a parameter command's pname takes while compiling (1, 3 or 4),
// 0 for a pname the compile routines refuse; `scalar` asks for the f/i/d
// forms, which take only the one-value pnames.
uint32_t dlPnameValueCount(uint32_t slot, GLenum pname, bool scalar);

