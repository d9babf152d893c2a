// Until the third generation's texel layouts are built only the base level
// of a pbuffer can be selected: it starts every buffer.
#include "opengl/gen3/pbuffer_levels.h"

bool gen3PbufferLevelLayout(const DrawableBuffer*, int32_t width, int32_t height, int32_t level,
                            Gen3PbufferLevel* out) {
    if (level != 0) return false;
    *out = Gen3PbufferLevel{};
    out->width = width;
    out->height = height;
    return true;
}
