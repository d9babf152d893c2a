// Where a pixel of a third-generation surface lies in memory, for the CPU
// copies between drawable buffers.
#pragma once

#include <cstdint>

// The byte address of pixel (x, y) of a surface at `base` with `pitch` bytes
// per row and the buffer's `tiling` word.
uint8_t* gen3TiledAddress(uint8_t* base, int32_t bytesPerPixel, int32_t pitch, uint32_t tiling, int32_t x, int32_t y);
