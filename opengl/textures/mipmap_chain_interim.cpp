// The mipmap builder until it exists: no level is rebuilt, so levels
// compressed automatically may stay blocks (the chip samples them) and no
// level is allocated.
#include "opengl/textures/mipmap_chain.h"

void texBuildMipmapChain(GLContext*, TexObject*, int32_t) {}
int32_t texUncompressAutoLevels(GLContext*, TexObject*, int32_t from) { return from; }
