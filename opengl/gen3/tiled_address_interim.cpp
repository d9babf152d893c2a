// Until the third generation's tile layouts are built every surface is
// addressed as a linear one, as the CPU paths of this generation write it.
#include "opengl/gen3/tiled_address.h"

uint8_t* gen3TiledAddress(uint8_t* base, int32_t bytesPerPixel, int32_t pitch, uint32_t, int32_t x, int32_t y) {
    return base + static_cast<intptr_t>(y) * pitch + static_cast<intptr_t>(x) * bytesPerPixel;
}
