// What the hub's validation pass asks of textures beyond residency, until
// that picker exists: no texgen procedure to pick. Shipped and test builds
// alike.
#include "opengl/textures/textures.h"

void texPickTexGenProcs(GLContext*) {}
