// Pixel converters of the pointer-shape code, in the calling form of the
// copy routine table: they fill the destination rectangle (left, top, right,
// bottom) and read the source from (source x, source y). The 8-bit and 32-bit
// shapes go through the copy table's own vXlate8To32 and vCopy32.
#pragma once

#include <cstdint>

namespace hlxq {

// 5:6:5 pixels to 8:8:8, the top bits of each component repeated into its
// low bits; the top byte is 0.
void vRgb565To8888(uint8_t* dst, const uint8_t* src, int32_t dstPitch, int32_t srcPitch, int32_t srcX,
                   int32_t srcY, int32_t left, int32_t top, int32_t right, int32_t bottom, const uint32_t* table);
// A monochrome pointer's AND and XOR planes (the XOR plane starts
// (bottom - top) rows of `srcPitch` after the AND plane) to 32-bit pixels:
// AND 1 / XOR 0 gives 0, AND 0 gives table[XOR] | 0xFF000000. An inverting
// pixel (AND 1, XOR 1) has no such form: FALSE, the destination partly written.
bool vMonoPointerToArgb(uint8_t* dst, const uint8_t* src, int32_t dstPitch, int32_t srcPitch, int32_t srcX,
                        int32_t srcY, int32_t left, int32_t top, int32_t right, int32_t bottom,
                        const uint32_t* table);

}  // namespace hlxq
