// Pixels packed in rows, read and written by index: 1- and 4-bit pixels
// fill a byte from its high bits (the leftmost pixel first), larger ones are
// little-endian. The board's 2D engine and the engine's rasteriser both draw
// through these.
#pragma once

#include <cstdint>

namespace platform {

struct PixelAccess {
    uint32_t bits;
    uint32_t (*get)(const uint8_t* row, int32_t x);
    void (*put)(uint8_t* row, int32_t x, uint32_t value);  // the low `bits` bits of value
};

// The accessors for a pixel size (1, 4, 8, 16, 24 or 32 bits); null for others.
const PixelAccess* PixelAccessOf(uint32_t bits);

}  // namespace platform
