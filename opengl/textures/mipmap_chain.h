// Automatic mipmap levels as residency asks for them: the software rebuild
// of the chain above a base level, and the undoing of automatic compression
// before the chain is prepared.
//
// Neither is built yet (textures/mipmap_chain_interim.cpp): the levels stay
// as the application specified them.
#pragma once

#include <cstdint>

struct GLContext;
struct TexObject;

// Turns automatically compressed levels back into plain texels, then
// rebuilds every level above baseLevel, up to the smaller of the object's
// max level and levelCount - 1, from the level below it.
void texBuildMipmapChain(GLContext* context, TexObject* texture, int32_t baseLevel);
// Undoes automatic compression and allocates the levels above `from` down
// to 1 x 1; answers the last level it allocated.
int32_t texUncompressAutoLevels(GLContext* context, TexObject* texture, int32_t from);
