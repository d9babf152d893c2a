// Automatic mipmap levels as residency asks for them: the software rebuild
// of the chain above a base level, the undoing of automatic compression
// before the chain is prepared, and the descriptor set-ups that move texels
// between a level and client memory.
#pragma once

#include <cstdint>

#include "include/gl_dispatch.h"

struct GLContext;
struct TexObject;
struct TexLevel;
struct PixelXferDesc;

// Turns automatically compressed levels back into plain texels, then
// rebuilds every level above baseLevel, up to the smaller of the object's
// max level and levelCount - 1 (both included), from the level below it,
// on every face of a cube map. The same as texGenerateMipmaps.
void texBuildMipmapChain(GLContext* context, TexObject* texture, int32_t baseLevel);
void texGenerateMipmaps(GLContext* context, TexObject* texture, int32_t from);
// Undoes automatic compression and allocates the levels of the current
// array above `from`, up to the smaller of the max level and levelCount - 1
// (both included), each half the one below; answers that last level.
int32_t texUncompressAutoLevels(GLContext* context, TexObject* texture, int32_t from);
// Fills levels from + 1 to last (included) of the current level array, each
// a 2 x 2 (x 2) box filter of the one below through the object's linear
// level sampler; `scratch` holds four floats for each of `scratchTexels`
// texels. The chain ends, before anything is sampled, at a level whose
// size cannot take the samples of the one below or whose samples the
// scratch image cannot hold.
void texGenerateLevelChain(GLContext* context, TexObject* texture, int32_t from, int32_t last, float* scratch,
                           uint64_t scratchTexels);

// The source side of a descriptor read from a level of the current array:
// its storage in its texel format's layout, whole rows, no skips.
void texSetupLevelReadback(PixelXferDesc* descriptor, const TexObject* texture, int32_t level);
// The same from a level record of any of the object's face arrays, the
// object left as it is (other contexts may be drawing with it).
void texSetupLevelRecordReadback(PixelXferDesc* descriptor, const TexObject* texture, const TexLevel* level);
// The source side from client memory under the unpack modes (tight ones
// when `tight`), zoom 1, no clamping.
void pixSetupClientSource(GLContext* context, PixelXferDesc* descriptor, int32_t width, int32_t height, int32_t depth,
                          GLenum format, GLenum type, const void* pixels, bool tight);
// The destination side into client memory under the pack modes, zoom 1,
// no clamping.
void pixSetupClientDest(GLContext* context, PixelXferDesc* descriptor, int32_t width, int32_t height, int32_t depth,
                        GLenum format, GLenum type, void* pixels);
