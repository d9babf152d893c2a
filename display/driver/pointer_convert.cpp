// The converters that turn the engine's pointer shapes into the cursor
// hardware's 32-bit images.
#include "display/driver/pointer_convert.h"

#include <cstddef>

namespace hlxq {

namespace {

// Pitches are in bytes. The product is formed in ptrdiff_t, so it cannot overflow 32 bits and a
// negative pitch steps backwards.
uint32_t* dstRow(uint8_t* dst, int32_t pitch, int32_t y) {
    return reinterpret_cast<uint32_t*>(dst + ptrdiff_t(y) * pitch);
}

const uint8_t* srcRow(const uint8_t* src, int32_t pitch, int32_t y) { return src + ptrdiff_t(y) * pitch; }

// The leftmost pixel is a byte's top bit: x = 10 reads byte 1, shifted right by 5.
bool bit(const uint8_t* row, int32_t x) { return (row[x >> 3] >> (7 - (x & 7))) & 1; }

}  // namespace

void vRgb565To8888(uint8_t* dst, const uint8_t* src, int32_t dstPitch, int32_t srcPitch, int32_t srcX,
                   int32_t srcY, int32_t left, int32_t top, int32_t right, int32_t bottom, const uint32_t*) {
    for (int32_t y = top; y < bottom; ++y) {
        // (srcX, srcY) lands on (left, top); srcX counts pixels of two bytes.
        const uint8_t* s = srcRow(src, srcPitch, srcY + y - top) + ptrdiff_t(srcX) * 2;
        uint32_t* d = dstRow(dst, dstPitch, y) + left;
        for (int32_t x = 0; x < right - left; ++x) {
            // Joined bytewise, low byte first, so the source needs no 16-bit alignment.
            const uint32_t p = uint32_t(s[2 * x]) | uint32_t(s[2 * x + 1]) << 8;
            const uint32_t r = (p >> 11) & 0x1F, g = (p >> 5) & 0x3F, b = p & 0x1F;
            // Repeating the top bits makes full scale reach 0xFF: red 0x1F gives 0xF8 | 0x07, and
            // 0x10 gives 0x84.
            d[x] = (r << 3 | r >> 2) << 16 | (g << 2 | g >> 4) << 8 | (b << 3 | b >> 2);
        }
    }
}

bool vMonoPointerToArgb(uint8_t* dst, const uint8_t* src, int32_t dstPitch, int32_t srcPitch, int32_t srcX,
                        int32_t srcY, int32_t left, int32_t top, int32_t right, int32_t bottom,
                        const uint32_t* table) {
    const ptrdiff_t xorPlane = ptrdiff_t(bottom - top) * srcPitch;
    for (int32_t y = top; y < bottom; ++y) {
        const uint8_t* andRow = srcRow(src, srcPitch, srcY + y - top);
        const uint8_t* xorRow = andRow + xorPlane;
        uint32_t* d = dstRow(dst, dstPitch, y) + left;
        for (int32_t x = 0; x < right - left; ++x) {
            const bool a = bit(andRow, srcX + x), o = bit(xorRow, srcX + x);
            if (a && o) return false;
            // The table needs just two entries, indexed by the XOR bit; the OR makes either colour
            // opaque.
            d[x] = a ? 0 : table[o] | 0xFF000000u;
        }
    }
    return true;
}

}  // namespace hlxq
