// The environment procs by mode and base format, until the software
// environment exists: none, so a sampled texel leaves the fragment as it
// was. Shipped and test builds alike.
#include "opengl/textures/tex_sample.h"

TexEnvProc texEnvProcFor(GLenum, GLenum) { return nullptr; }
