// Ternary raster operations, shared by the board's 2D engine and the
// engine's software rasteriser: bit i of a ROP3 is the result where the
// pattern, source and destination bits are (i >> 2, i >> 1, i) & 1.
#pragma once

#include <cstdint>

namespace platform {

// Whether the result depends on the source, or on the pattern.
constexpr bool RopUsesSource(uint8_t rop3) { return ((rop3 >> 2) ^ rop3) & 0x33; }
constexpr bool RopUsesPattern(uint8_t rop3) { return ((rop3 >> 4) ^ rop3) & 0x0F; }

// The ROP3 of pattern, source and destination bits, evaluated bitwise.
constexpr uint32_t Rop3(uint8_t rop, uint32_t pattern, uint32_t source, uint32_t destination) {
    uint32_t out = 0;
    for (uint32_t i = 0; i < 8; ++i)
        if (rop & (1u << i))
            out |= ((i & 4) ? pattern : ~pattern) & ((i & 2) ? source : ~source) & ((i & 1) ? destination : ~destination);
    return out;
}

}  // namespace platform
