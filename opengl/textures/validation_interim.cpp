// What the hub's validation pass asks of textures and pixels beyond
// residency, until those pickers exist: no texgen or bitmap procedure to
// pick. Shipped and test builds alike.
#include "opengl/textures/textures.h"

void texPickTexGenProcs(GLContext*) {}
bool pixValidateDrawableBuffers(GLContext*) { return true; }
