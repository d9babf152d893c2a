// Where a mip level of a third-generation render-texture pbuffer lies: the
// chip reads such a pbuffer as a texture, so its levels follow the chip's
// texel layout rather than a linear chain.
#pragma once

#include <cstdint>

struct DrawableBuffer;

// The size of `level` of a width x height pbuffer and, per cube face, the
// byte offsets of its colour and depth images from their buffers' starts.
struct Gen3PbufferLevel {
    int32_t width, height;
    int32_t colorOffset[6];
    int32_t depthOffset[6];
};

// False when the layout of that level is not known: the selection is refused.
bool gen3PbufferLevelLayout(const DrawableBuffer* color, int32_t width, int32_t height, int32_t level,
                            Gen3PbufferLevel* out);
