// Level averages: twelve forms of one loop over the stored texels, and the
// block forms that sum each block's endpoint colours instead of decoding it.
#include "opengl/textures/tex_average.h"

#include <algorithm>
#include <cstring>

namespace {

uint32_t Load16(const uint8_t* p) {
    uint16_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// One stored texel split into the four fields the average keeps (0 for a
// field the layout lacks).
struct Fields {
    uint32_t v[4];
};

// Opaque layouts report alpha 255 whatever the sizes (a sum of constants
// would wrap for sizes that are not powers of two).
template <int Bytes, Fields (*Split)(const uint8_t*), bool Opaque = false>
void Average(TexLevel* level) {
    const int32_t w = level->innerWidth, h = level->innerHeight;
    const auto* p = static_cast<const uint8_t*>(level->data);
    uint32_t total[4] = {};
    if (p && w > 0 && h > 0) {
        for (int32_t y = 0; y < h; ++y) {
            uint32_t row[4] = {};
            for (int32_t x = 0; x < w; ++x, p += Bytes) {
                const Fields f = Split(p);
                for (int k = 0; k < 4; ++k) row[k] += f.v[k];
            }
            for (int k = 0; k < 4; ++k) total[k] += row[k] >> level->log2Width;
        }
    }
    for (int k = 0; k < 4; ++k) level->average[k] = uint8_t(total[k] >> level->log2Height);
    if (Opaque) level->average[3] = 255;
    level->averageValid = 1;
}

Fields Single8(const uint8_t* p) { return {{p[0], 0, 0, 0}}; }
Fields La8(const uint8_t* p) { return {{p[0], 0, 0, p[1]}}; }
Fields Rgb565(const uint8_t* p) {
    const uint32_t v = Load16(p);
    return {{v >> 11, (v >> 5) & 0x3F, v & 0x1F, 0}};
}
Fields Argb4444(const uint8_t* p) {
    const uint32_t v = Load16(p);
    return {{(v >> 8) & 0xF, (v >> 4) & 0xF, v & 0xF, v >> 12}};
}
Fields Argb1555(const uint8_t* p) {
    const uint32_t v = Load16(p);
    return {{(v >> 10) & 0x1F, (v >> 5) & 0x1F, v & 0x1F, v >> 15}};
}
Fields Bgra(const uint8_t* p) { return {{p[2], p[1], p[0], p[3]}}; }
Fields Bgrx(const uint8_t* p) { return {{p[2], p[1], p[0], 0}}; }
Fields Rgba(const uint8_t* p) { return {{p[0], p[1], p[2], p[3]}}; }
Fields Rgbx(const uint8_t* p) { return {{p[0], p[1], p[2], 0}}; }

// Block layouts: per block the red, green and blue fields of both 5:6:5
// endpoints (at `colour` within the block), and an alpha term; row sums
// shifted by sx + 1 (alpha by sx + alphaShift), totals by sy.
enum class BlockAlpha : uint8_t { Opaque, Explicit, Interpolated };

template <int BlockBytes, int Colour, BlockAlpha A>
void AverageBlocks(TexLevel* level) {
    const int32_t w = level->innerWidth, h = level->innerHeight;
    const int32_t columns = std::max(w / 4, 1), rows = std::max(h / 4, 1);
    const int32_t stride = std::max((w + 3) / 4, 1);  // blocks per stored row
    const int32_t sx = std::max(level->log2Width - 2, 0), sy = std::max(level->log2Height - 2, 0);
    const int32_t alphaShift = A == BlockAlpha::Explicit ? sx + 4 : sx + 1;
    const auto* base = static_cast<const uint8_t*>(level->data);
    uint32_t total[4] = {};
    if (base && w > 0 && h > 0) {
        for (int32_t by = 0; by < rows; ++by) {
            uint32_t row[4] = {};
            for (int32_t bx = 0; bx < columns; ++bx) {
                const uint8_t* b = base + (size_t(by) * size_t(stride) + size_t(bx)) * BlockBytes;
                for (int e = 0; e < 2; ++e) {
                    const uint32_t c = Load16(b + Colour + 2 * e);
                    row[0] += c >> 11;
                    row[1] += (c >> 5) & 0x3F;
                    row[2] += c & 0x1F;
                }
                if (A == BlockAlpha::Explicit)
                    for (int k = 0; k < 8; ++k) row[3] += (b[k] & 0xF) + (b[k] >> 4);
                else if (A == BlockAlpha::Interpolated)
                    row[3] += uint32_t(b[0]) + b[1];
            }
            for (int k = 0; k < 3; ++k) total[k] += row[k] >> (sx + 1);
            total[3] += row[3] >> alphaShift;
        }
    }
    for (int k = 0; k < 4; ++k) level->average[k] = uint8_t(total[k] >> sy);
    if (A == BlockAlpha::Opaque) level->average[3] = 255;
    level->averageValid = 1;
}

}  // namespace

void texAverageLevelSingle8(TexLevel* level) { Average<1, Single8>(level); }
void texAverageLevelLa8(TexLevel* level) { Average<2, La8>(level); }
void texAverageLevel565(TexLevel* level) { Average<2, Rgb565, true>(level); }
void texAverageLevel4444(TexLevel* level) { Average<2, Argb4444>(level); }
void texAverageLevel1555(TexLevel* level) { Average<2, Argb1555>(level); }
void texAverageLevelBgra32(TexLevel* level) { Average<4, Bgra>(level); }
void texAverageLevelBgrx32(TexLevel* level) { Average<4, Bgrx, true>(level); }
void texAverageLevelRgba32(TexLevel* level) { Average<4, Rgba>(level); }
void texAverageLevelRgbx32(TexLevel* level) { Average<4, Rgbx, true>(level); }
void texAverageLevelDxt1(TexLevel* level) { AverageBlocks<8, 0, BlockAlpha::Opaque>(level); }
void texAverageLevelDxt3(TexLevel* level) { AverageBlocks<16, 8, BlockAlpha::Explicit>(level); }
void texAverageLevelDxt5(TexLevel* level) { AverageBlocks<16, 8, BlockAlpha::Interpolated>(level); }
void texAverageLevelBgr24(TexLevel* level) { Average<3, Bgrx, true>(level); }
void texAverageLevelRgb24(TexLevel* level) { Average<3, Rgbx, true>(level); }
