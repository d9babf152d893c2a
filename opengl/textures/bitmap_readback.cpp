// The bitmap read-back: one bit a pixel from a laid-out source side into a
// laid-out destination side, each row starting at its side's bit offset and
// bit order. Only the bits of the image are written; the skipped pixels and
// the padding of each destination row keep what the client had there.
#include "opengl/textures/bitmap_readback.h"

#include <cstddef>
#include <cstdint>

#include "opengl/textures/pixel_layout.h"
#include "opengl/textures/pixel_xfer.h"

namespace {

// The byte and the mask within it of pixel `bit` of a row, counted from the
// row's first byte, under the side's bit order.
struct BitAt {
    size_t byte;
    uint8_t mask;
};
BitAt Locate(const PixelImageSide& side, uint64_t bit) {
    const uint32_t inByte = static_cast<uint32_t>(bit & 7);
    return {static_cast<size_t>(bit >> 3),
            static_cast<uint8_t>(side.lsbFirst ? 1u << inByte : 0x80u >> inByte)};
}

bool Readable(const PixelImageSide& side) {
    return side.type == GL_BITMAP && side.base && side.rowStride != kPixUnaddressable;
}

}  // namespace

void pixReadBackBitmap(GLContext* context, PixelXferDesc* descriptor, int32_t option) {
    // The destination's modes were set up (pack modes or tight) before the
    // call; the option only says which, so the laid-out sides decide alone.
    (void)context;
    (void)option;
    if (!descriptor) return;
    const PixelXferDesc& d = *descriptor;
    const PixelImageSide& from = d.source;
    const PixelImageSide& to = d.dest;
    if (!Readable(from) || !Readable(to) || d.width <= 0 || d.height <= 0) return;
    for (int32_t y = 0; y < d.height; ++y) {
        const uint8_t* in = from.firstPixel + static_cast<size_t>(y) * from.rowStride;
        uint8_t* out = to.firstPixel + static_cast<size_t>(y) * to.rowStride;
        for (int32_t x = 0; x < d.width; ++x) {
            const BitAt s = Locate(from, uint64_t{from.bitOffset} + static_cast<uint64_t>(x));
            const BitAt t = Locate(to, uint64_t{to.bitOffset} + static_cast<uint64_t>(x));
            if (in[s.byte] & s.mask)
                out[t.byte] = static_cast<uint8_t>(out[t.byte] | t.mask);
            else
                out[t.byte] = static_cast<uint8_t>(out[t.byte] & ~t.mask);
        }
    }
}
