// The DXT1 encoder with one-bit alpha: each block's colours are grouped
// into as many clusters as the block mode has opaque colours, the two
// cluster means farthest apart become the endpoints, and every texel takes
// the nearest palette colour (green weighted four times).
//
// An image smaller than a block in some direction repeats over the block.
// The repetition is read straight from the source texel by texel, so no
// image is copied: the encoder needs no storage beyond one block, and two
// threads can encode at once.
#include <cstring>
#include <utility>

#include "opengl/textures/dxt_codec.h"

namespace {

// Where R, G, B and A sit in a source texel, and its size.
struct SourceLayout {
    GLenum format;
    uint32_t bytes;
    uint32_t red, green, blue, alpha;  // alpha unused for 3-byte layouts
};
constexpr SourceLayout kLayouts[] = {
    {GL_RGB, 3, 0, 1, 2, 0},
    {GL_RGBA, 4, 0, 1, 2, 3},
    {GL_BGR, 3, 2, 1, 0, 0},
    {GL_BGRA, 4, 2, 1, 0, 3},
};

struct Texel {
    int32_t r, g, b, a;
};

// The 16 texels of block (bx, by), the image repeated where it is smaller
// than the block.
void LoadBlock(const uint8_t* source, int32_t width, int32_t height, const SourceLayout& l, int32_t bx, int32_t by,
               Texel out[16]) {
    for (int32_t i = 0; i < 16; ++i) {
        const int64_t x = (int64_t(bx) * 4 + i % 4) % width, y = (int64_t(by) * 4 + i / 4) % height;
        const uint8_t* p = source + (uint64_t(y) * uint64_t(width) + uint64_t(x)) * l.bytes;
        out[i] = Texel{p[l.red], p[l.green], p[l.blue], l.bytes == 4 ? p[l.alpha] : 255};
    }
}

int32_t Square(int32_t v) { return v * v; }

// Clusters of the block: texel i's cluster head in head[i]; the smallest
// threshold that leaves at most `wanted` clusters, found as stepping it by
// 4 from 0 would. A pass's outcome depends only on which distances lie
// below the threshold, so the thresholds between two distances are skipped.
void Cluster(const uint16_t distance[16][16], int32_t wanted, int32_t head[16]) {
    int32_t threshold = 0;
    for (;;) {
        int32_t count = 16;
        for (int32_t i = 0; i < 16; ++i) head[i] = i;
        for (int32_t i = 0; i < 16; ++i) {
            if (head[i] != i) continue;
            for (int32_t j = i + 1; j < 16; ++j) {
                if (distance[i][j] >= threshold) continue;
                if (head[j] == j) {
                    head[j] = i;
                    --count;
                } else if (distance[i][j] < distance[head[j]][j]) {
                    head[j] = i;
                }
            }
        }
        if (count <= wanted) return;
        // The next threshold of the form threshold + 4k that lets one more
        // distance in.
        int32_t next = 65536;
        for (int32_t i = 0; i < 16; ++i)
            for (int32_t j = i + 1; j < 16; ++j)
                if (distance[i][j] >= threshold && distance[i][j] < next) next = distance[i][j];
        const int32_t steps = (next - threshold) / 4 + 1;
        threshold += 4 * steps;
    }
}

uint32_t Pack565(const int32_t c[3]) { return uint32_t(c[0] >> 3) << 11 | uint32_t(c[1] >> 2) << 5 | uint32_t(c[2] >> 3); }

void EncodeBlock(const Texel texels[16], bool transparent, uint8_t* out) {
    const int32_t wanted = transparent ? 3 : 4;
    uint16_t distance[16][16] = {};
    for (int32_t i = 0; i < 16; ++i)
        for (int32_t j = i + 1; j < 16; ++j) {
            const int32_t d = Square(texels[i].r - texels[j].r) + Square(texels[i].g - texels[j].g) +
                              Square(texels[i].b - texels[j].b);
            // Kept to 16 bits, as the encoder always has: far pairs wrap.
            distance[i][j] = distance[j][i] = uint16_t(d);
        }
    int32_t head[16];
    Cluster(distance, wanted, head);

    // Means in the order of the clusters' heads.
    int32_t means[16][3];
    int32_t clusters = 0;
    for (int32_t h = 0; h < 16; ++h) {
        if (head[h] != h) continue;
        int32_t sum[3] = {0, 0, 0}, size = 0;
        for (int32_t i = 0; i < 16; ++i)
            if (head[i] == h) {
                sum[0] += texels[i].r;
                sum[1] += texels[i].g;
                sum[2] += texels[i].b;
                ++size;
            }
        for (int32_t k = 0; k < 3; ++k) means[clusters][k] = sum[k] / size;
        ++clusters;
    }

    // The pair of means farthest apart; the first of equals wins.
    int32_t first = 0, second = 0, farthest = 0;
    for (int32_t i = 0; i < clusters; ++i)
        for (int32_t j = i + 1; j < clusters; ++j) {
            int32_t d = 0;
            for (int32_t k = 0; k < 3; ++k) d += means[i][k] > means[j][k] ? means[i][k] - means[j][k] : means[j][k] - means[i][k];
            if (d > farthest) {
                farthest = d;
                first = i;
                second = j;
            }
        }

    constexpr int32_t kMask[3] = {0xF8, 0xFC, 0xF8};
    constexpr int32_t kStep[3] = {8, 4, 8};
    int32_t e0[3], e1[3];
    for (int32_t k = 0; k < 3; ++k) {
        e0[k] = means[first][k] & kMask[k];
        e1[k] = means[second][k] & kMask[k];
        // Two different means never share a quantised value: the larger
        // moves up a step where there is one.
        if (e0[k] == e1[k] && means[first][k] != means[second][k]) {
            int32_t& up = means[first][k] > means[second][k] ? e0[k] : e1[k];
            if (up != kMask[k]) up += kStep[k];
        }
    }
    uint32_t c0 = Pack565(e0), c1 = Pack565(e1);
    const int32_t* p0 = e0;
    const int32_t* p1 = e1;
    // Four colours want colour0 above colour1, three colours below.
    if (transparent ? c0 > c1 : c0 < c1) {
        std::swap(c0, c1);
        std::swap(p0, p1);
    }
    int32_t palette[4][3];
    for (int32_t k = 0; k < 3; ++k) {
        palette[0][k] = p0[k];
        palette[1][k] = p1[k];
        if (transparent) {
            palette[2][k] = (p0[k] + p1[k]) / 2;
            palette[3][k] = 0;
        } else {
            palette[2][k] = (2 * p0[k] + p1[k]) / 3;
            palette[3][k] = (p0[k] + 2 * p1[k]) / 3;
        }
    }

    uint32_t codes = 0;
    for (int32_t i = 0; i < 16; ++i) {
        uint32_t code = 0;
        if (transparent && texels[i].a < 127) {
            code = 3;
        } else {
            int32_t best = 0x7FFFFFFF;
            for (int32_t p = 0; p < wanted; ++p) {
                const int32_t d = Square(texels[i].r - palette[p][0]) + 4 * Square(texels[i].g - palette[p][1]) +
                                  Square(texels[i].b - palette[p][2]);
                if (d < best) {
                    best = d;
                    code = uint32_t(p);
                }
            }
        }
        codes |= code << (2 * i);
    }
    const uint8_t block[8] = {uint8_t(c0), uint8_t(c0 >> 8), uint8_t(c1),         uint8_t(c1 >> 8),
                              uint8_t(codes), uint8_t(codes >> 8), uint8_t(codes >> 16), uint8_t(codes >> 24)};
    std::memcpy(out, block, 8);
}

}  // namespace

void texEncodeDxt1Alpha(const void* source, int32_t width, int32_t height, GLenum sourceFormat, GLenum targetFormat,
                        void* destination) {
    const SourceLayout* layout = nullptr;
    for (const SourceLayout& l : kLayouts)
        if (l.format == sourceFormat) layout = &l;
    if (!layout || !source || !destination || width <= 0 || height <= 0) return;
    const bool alphaTarget = targetFormat == GL_COMPRESSED_RGBA_S3TC_DXT1_EXT && layout->bytes == 4;
    const int32_t blocksX = width / 4 > 1 ? width / 4 : 1, blocksY = height / 4 > 1 ? height / 4 : 1;
    auto* out = static_cast<uint8_t*>(destination);
    // Once a block had a transparent texel, every later block of the image
    // keeps the three-colour mode.
    bool transparent = false;
    for (int32_t by = 0; by < blocksY; ++by)
        for (int32_t bx = 0; bx < blocksX; ++bx) {
            Texel texels[16];
            LoadBlock(static_cast<const uint8_t*>(source), width, height, *layout, bx, by, texels);
            if (alphaTarget)
                for (const Texel& t : texels)
                    if (t.a < 127) transparent = true;
            EncodeBlock(texels, transparent, out);
            out += 8;
        }
}
