// Declarations of the system library's 336 OpenGL 1.1 functions.
#pragma once

#include "include/gl_dispatch.h"

#define HLX_GL11_DECLARE(k, ret, name, params, args) ret gl##name params;
extern "C" {
HLX_GL11_FUNCTIONS(HLX_GL11_DECLARE)
}
#undef HLX_GL11_DECLARE

// glFinish for the library's own calls (the swaps'), bound within the library.
extern "C" void hlxSystemGlFinish();
