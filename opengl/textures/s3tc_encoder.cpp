// The block encoder of every target but DXT1 with one-bit alpha, and the
// measures that decide whether an automatically compressed texture keeps
// its blocks.
//
// A colour block is fitted to a line through the mean of its texels in a
// space where blue counts half (x = ((B + G) / 2, G, R)); the four palette
// points sit at -h, -h/3, +h/3 and +h on that line, and h shrinks while the
// projections' distance to their points keeps falling. Each block adds to
// three counts: blocks whose fit is poor, blocks with two different
// endpoints, and of those the blocks whose projections form a ramp (which
// show banding once quantised). Before level 0 is encoded, the share of
// smooth, graded 8 x 8 blocks (a DCT measure) can refuse the image.
#include <cmath>
#include <cstring>
#include <type_traits>

#include "opengl/textures/dxt_codec.h"
#include "opengl/textures/textures.h"

namespace {

// ---- the colour block ----

// The two forms differ in precision and in a few comparisons.
struct SseForm {
    using Real = float;
    static bool SignSumTakes(Real deviation) { return deviation >= 0; }
    static bool PoorFit(Real error) { return error >= Real(1.0); }
    // An approximate reciprocal square root as the packed instruction gives
    // it (about 12 bits, computed the same way on every processor), then
    // one Newton step.
    static Real InverseLength(Real lengthSquared) {
        uint32_t bits;
        float x = lengthSquared;
        std::memcpy(&bits, &x, 4);
        bits = 0x5F375A86u - (bits >> 1);
        float y;
        std::memcpy(&y, &bits, 4);
        y = y * (1.5f - 0.5f * x * y * y);
        return Real(0.5) * y * (Real(3) - lengthSquared * y * y);
    }
};

struct X87Form {
    using Real = long double;
    static bool SignSumTakes(Real deviation) { return deviation > 0; }
    static bool PoorFit(Real error) { return error > Real(1.0); }
    static Real InverseLength(Real lengthSquared) { return Real(1) / std::sqrt(lengthSquared); }
};

// The ramp test of the packed form: every column runs one way (all of them
// the same way), and no row runs both ways.
bool RampSse(const float t[16]) {
    bool columnRises = false, columnFalls = false;
    for (int32_t row = 0; row < 3; ++row)
        for (int32_t col = 0; col < 4; ++col) {
            const float a = t[row * 4 + col], b = t[(row + 1) * 4 + col];
            if (b > a) columnRises = true;
            if (b < a) columnFalls = true;
        }
    if (columnRises && columnFalls) return false;
    for (int32_t row = 0; row < 4; ++row) {
        bool rises = false, falls = false;
        for (int32_t col = 0; col < 3; ++col) {
            const float a = t[row * 4 + col], b = t[row * 4 + col + 1];
            if (b > a) rises = true;
            if (b < a) falls = true;
        }
        if (rises && falls) return false;
    }
    return true;
}

// The ramp test of the extended form: from one of the four corners, every
// row and every column is non-increasing away from it.
bool RampX87(const long double t[16]) {
    for (int32_t corner = 0; corner < 4; ++corner) {
        const int32_t dx = corner & 1 ? -1 : 1, dy = corner & 2 ? -1 : 1;
        const int32_t x0 = corner & 1 ? 3 : 0, y0 = corner & 2 ? 3 : 0;
        bool holds = true;
        for (int32_t i = 0; i < 4 && holds; ++i)
            for (int32_t k = 0; k < 3 && holds; ++k) {
                // Along row i and along column i, one step further from the corner.
                const int32_t rowY = y0 + dy * i, colX = x0 + dx * i;
                const int32_t ax = x0 + dx * k, bx = x0 + dx * (k + 1);
                const int32_t ay = y0 + dy * k, by = y0 + dy * (k + 1);
                if (t[rowY * 4 + bx] > t[rowY * 4 + ax]) holds = false;
                if (t[by * 4 + colX] > t[ay * 4 + colX]) holds = false;
            }
        if (holds) return true;
    }
    return false;
}

int32_t ToByte(long double v) {
    const auto i = static_cast<int64_t>(v);  // truncating
    return i < 0 ? 0 : i > 255 ? 255 : int32_t(i);
}

uint32_t Pack565(int32_t r, int32_t g, int32_t b) {
    const int32_t r5 = (r + 4 - r / 32) / 8, g6 = (g + 2 - g / 64) / 4, b5 = (b + 4 - b / 32) / 8;
    return uint32_t(r5) << 11 | uint32_t(g6) << 5 | uint32_t(b5);
}

// Lanes in the packed form's order: 0 (B + G) / 2, 1 green, 2 red. The
// extended form orders them the other way round; the sums are per lane, so
// the order changes nothing but the names.
template <typename Form>
void EncodeColourBlock(CompressionStats* stats, const uint32_t texels[16], uint8_t* destination) {
    using Real = typename Form::Real;
    Real x[16][3];
    Real mean[3] = {0, 0, 0};
    for (int32_t i = 0; i < 16; ++i) {
        const Real b = Real(texels[i] & 0xFF), g = Real(texels[i] >> 8 & 0xFF), r = Real(texels[i] >> 16 & 0xFF);
        x[i][0] = (b + g) / Real(2);
        x[i][1] = g;
        x[i][2] = r;
        for (int32_t k = 0; k < 3; ++k) mean[k] += x[i][k];
    }
    for (Real& m : mean) m *= Real(0.0625);
    Real d[16][3];
    Real axis[3] = {0, 0, 0};
    for (int32_t i = 0; i < 16; ++i)
        for (int32_t k = 0; k < 3; ++k) {
            d[i][k] = x[i][k] - mean[k];
            axis[k] += std::fabs(d[i][k]);
        }
    for (Real& a : axis) a *= Real(0.0625);

    // Signs: how green moves with the other two lanes.
    Real s0 = 0, s1 = 0, s2 = 0;
    for (int32_t i = 0; i < 16; ++i) {
        if (Form::SignSumTakes(d[i][0])) s0 += d[i][1];
        if (Form::SignSumTakes(d[i][2])) {
            s2 += d[i][1];
            s1 += d[i][0];
        }
    }
    if (s0 != 0 || s2 != 0) {
        if (s0 < 0) axis[0] = -axis[0];
        if (s2 < 0) axis[2] = -axis[2];
    } else if (s1 < 0) {
        axis[0] = -axis[0];
    }
    const Real lengthSquared = axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2];
    if (lengthSquared != 0) {
        const Real inverse = Form::InverseLength(lengthSquared);
        for (Real& a : axis) a *= inverse;
    }

    Real t[16];
    Real fitError = 0;
    for (int32_t i = 0; i < 16; ++i) {
        t[i] = d[i][0] * axis[0] + d[i][1] * axis[1] + d[i][2] * axis[2];
        for (int32_t k = 0; k < 3; ++k) {
            const Real e = mean[k] + t[i] * axis[k] - x[i][k];
            fitError += e * e;
        }
    }
    if (Form::PoorFit(fitError * Real(0.000245098))) ++stats->errorBlocks;

    Real lo = t[0], hi = t[0];
    for (const Real v : t) {
        if (v < lo) lo = v;
        if (v > hi) hi = v;
    }
    const Real centre = (lo + hi) / Real(2);
    for (Real& v : t) v -= centre;
    for (int32_t k = 0; k < 3; ++k) mean[k] += centre * axis[k];
    Real h = hi - centre;

    // Shrink the palette while the projections come closer to it.
    Real best = Real(10000000), savedH = h;
    for (;;) {
        Real sum = 0;
        for (const Real v : t) {
            const bool inner = std::fabs(v) < Real(2) * h / Real(3);
            const Real magnitude = inner ? h / Real(3) : h;
            const Real point = v >= 0 ? magnitude : -magnitude;
            sum += (v - point) * (v - point);
        }
        if (!(sum < best)) break;
        best = sum - Real(5);
        savedH = h;
        h *= Real(0.95);
    }

    int32_t ends[2][3];  // Pmin, Pmax as R, G, B
    for (int32_t e = 0; e < 2; ++e) {
        const Real sign = e ? Real(1) : Real(-1);
        Real lane[3];
        for (int32_t k = 0; k < 3; ++k) lane[k] = mean[k] + sign * savedH * axis[k];
        ends[e][0] = ToByte(lane[2]);
        ends[e][1] = ToByte(lane[1]);
        ends[e][2] = ToByte(Real(2) * lane[0] - lane[1]);
    }
    const uint32_t pMin = Pack565(ends[0][0], ends[0][1], ends[0][2]);
    const uint32_t pMax = Pack565(ends[1][0], ends[1][1], ends[1][2]);
    const uint32_t c0 = pMin > pMax ? pMin : pMax, c1 = pMin > pMax ? pMax : pMin;
    uint32_t codes = 0;
    if (c0 != c1) {
        ++stats->distinctBlocks;
        // Codes 0 and 2 lie toward colour0.
        const bool minFirst = c0 == pMin;
        for (int32_t i = 0; i < 16; ++i) {
            const bool inner = std::fabs(t[i]) < Real(2) * savedH / Real(3);
            const bool towardMax = t[i] >= 0;
            const bool towardFirst = towardMax != minFirst;
            const uint32_t code = inner ? (towardFirst ? 2u : 3u) : (towardFirst ? 0u : 1u);
            codes |= code << (2 * i);
        }
        bool ramp;
        if constexpr (std::is_same_v<Real, float>) ramp = RampSse(t);
        else ramp = RampX87(t);
        if (ramp) ++stats->gradientBlocks;
    }
    const uint8_t block[8] = {uint8_t(c0), uint8_t(c0 >> 8), uint8_t(c1),         uint8_t(c1 >> 8),
                              uint8_t(codes), uint8_t(codes >> 8), uint8_t(codes >> 16), uint8_t(codes >> 24)};
    std::memcpy(destination, block, 8);
}

// ---- alpha blocks ----

void EncodeDxt3Alpha(const uint32_t texels[16], uint8_t* out) {
    for (int32_t row = 0; row < 4; ++row) {
        uint32_t word = 0;
        for (int32_t x = 0; x < 4; ++x) word |= (texels[row * 4 + x] >> 28) << (4 * x);
        out[row * 2] = uint8_t(word);
        out[row * 2 + 1] = uint8_t(word >> 8);
    }
}

void EncodeDxt5Alpha(const uint32_t texels[16], uint8_t* out) {
    int32_t lo = 255, hi = 0;
    for (int32_t i = 0; i < 16; ++i) {
        const int32_t a = int32_t(texels[i] >> 24);
        if (a < lo) lo = a;
        if (a > hi) hi = a;
    }
    int32_t palette[8];
    // With exactly one extreme present the six-value mode keeps it exact
    // (its codes 6 and 7 are 0 and 255); otherwise eight values span the
    // range.
    if ((lo == 0) != (hi == 255)) {
        out[0] = uint8_t(lo);
        out[1] = uint8_t(hi);
        const int32_t p[8] = {lo, hi, (4 * lo + hi) / 5, (3 * lo + 2 * hi) / 5, (2 * lo + 3 * hi) / 5,
                              (lo + 4 * hi) / 5, 0, 255};
        std::memcpy(palette, p, sizeof p);
    } else {
        out[0] = uint8_t(hi);
        out[1] = uint8_t(lo);
        const int32_t p[8] = {hi, lo, (6 * hi + lo) / 7, (5 * hi + 2 * lo) / 7, (4 * hi + 3 * lo) / 7,
                              (3 * hi + 4 * lo) / 7, (2 * hi + 5 * lo) / 7, (hi + 6 * lo) / 7};
        std::memcpy(palette, p, sizeof p);
    }
    uint64_t bits = 0;
    for (int32_t i = 0; i < 16; ++i) {
        const int32_t a = int32_t(texels[i] >> 24);
        int32_t code = 0, best = 256;
        for (int32_t c = 0; c < 8; ++c) {
            const int32_t diff = a > palette[c] ? a - palette[c] : palette[c] - a;
            if (diff < best) {
                best = diff;
                code = c;
            }
        }
        bits |= uint64_t(code) << (3 * i);
    }
    for (int32_t k = 0; k < 6; ++k) out[2 + k] = uint8_t(bits >> (8 * k));
}

enum class AlphaBlock : uint8_t { None, Dxt3, Dxt5 };

struct TargetRow {
    GLenum format;
    AlphaBlock alpha;
};
constexpr TargetRow kTargets[] = {
    {GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, AlphaBlock::Dxt3}, {GL_RGBA4_S3TC, AlphaBlock::Dxt3},
    {GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, AlphaBlock::Dxt5}, {GL_COMPRESSED_RGBA_ARB, AlphaBlock::Dxt5},
    {GL_RGBA_S3TC, AlphaBlock::Dxt5},
};

AlphaBlock AlphaBlockOf(GLenum target) {
    for (const TargetRow& r : kTargets)
        if (r.format == target) return r.alpha;
    return AlphaBlock::None;
}

struct SourceLayout {
    GLenum format;
    int32_t bytes;
    int32_t red, green, blue, alpha;
    int32_t channelOrder;  // for the smoothness measure: 0 B, G, R; 2 R, G, B
};
constexpr SourceLayout kLayouts[] = {
    {GL_RGB, 3, 0, 1, 2, -1, 2},
    {GL_RGBA, 4, 0, 1, 2, 3, 2},
    {GL_BGR, 3, 2, 1, 0, -1, 0},
    {GL_BGRA, 4, 2, 1, 0, 3, 0},
};

// The pre-test's smoothness limit per quality level 1-3.
constexpr int32_t kSmoothLimit[4] = {0, 2, 2, 5};

// ---- the smoothness measure ----

constexpr int32_t kConstBits = 13, kPass1Bits = 1;
constexpr int32_t kFix0298631336 = 2446, kFix0390180644 = 3196, kFix0541196100 = 4433, kFix0765366865 = 6270,
                  kFix0899976223 = 7373, kFix1175875602 = 9633, kFix1501321110 = 12299, kFix1847759065 = 15137,
                  kFix1961570560 = 16069, kFix2053119869 = 16819, kFix2562915447 = 20995, kFix3072711026 = 25172;

int32_t Descale(int64_t x, int32_t n) { return int32_t((x + (int64_t{1} << (n - 1))) >> n); }

// One 8-point pass over v[0], v[stride], ... v[7 * stride]. The row pass
// keeps one extra bit of precision (outputs 0 and 4 shifted left, the
// others descaled by 12 bits); the column pass takes it off again (outputs
// 0 and 4 rounded right by one bit, the others by 14).
void Dct8(int32_t* v, int32_t stride, bool firstPass) {
    const int64_t d0 = v[0], d1 = v[stride], d2 = v[2 * stride], d3 = v[3 * stride], d4 = v[4 * stride],
                  d5 = v[5 * stride], d6 = v[6 * stride], d7 = v[7 * stride];
    const int64_t tmp0 = d0 + d7, tmp7 = d0 - d7, tmp1 = d1 + d6, tmp6 = d1 - d6;
    const int64_t tmp2 = d2 + d5, tmp5 = d2 - d5, tmp3 = d3 + d4, tmp4 = d3 - d4;
    const int64_t tmp10 = tmp0 + tmp3, tmp13 = tmp0 - tmp3, tmp11 = tmp1 + tmp2, tmp12 = tmp1 - tmp2;
    const int32_t oddBits = firstPass ? kConstBits - kPass1Bits : kConstBits + kPass1Bits;
    if (firstPass) {
        v[0] = int32_t((tmp10 + tmp11) << kPass1Bits);
        v[4 * stride] = int32_t((tmp10 - tmp11) << kPass1Bits);
    } else {
        v[0] = Descale(tmp10 + tmp11, kPass1Bits);
        v[4 * stride] = Descale(tmp10 - tmp11, kPass1Bits);
    }
    const int64_t z1 = (tmp12 + tmp13) * kFix0541196100;
    v[2 * stride] = Descale(z1 + tmp13 * kFix0765366865, oddBits);
    v[6 * stride] = Descale(z1 - tmp12 * kFix1847759065, oddBits);

    int64_t y1 = tmp4 + tmp7, y2 = tmp5 + tmp6, y3 = tmp4 + tmp6, y4 = tmp5 + tmp7;
    const int64_t z5 = (y3 + y4) * kFix1175875602;
    const int64_t t4 = tmp4 * kFix0298631336, t5 = tmp5 * kFix2053119869, t6 = tmp6 * kFix3072711026,
                  t7 = tmp7 * kFix1501321110;
    y1 *= -kFix0899976223;
    y2 *= -kFix2562915447;
    y3 = y3 * -kFix1961570560 + z5;
    y4 = y4 * -kFix0390180644 + z5;
    v[7 * stride] = Descale(t4 + y1 + y3, oddBits);
    v[5 * stride] = Descale(t5 + y2 + y4, oddBits);
    v[3 * stride] = Descale(t6 + y2 + y3, oddBits);
    v[1 * stride] = Descale(t7 + y1 + y4, oddBits);
}

int32_t Abs(int32_t v) { return v < 0 ? -v : v; }

}  // namespace

void texEncodeColorBlockSse(CompressionStats* stats, const uint32_t texels[16], uint8_t* destination) {
    EncodeColourBlock<SseForm>(stats, texels, destination);
}

void texEncodeColorBlockX87(CompressionStats* stats, const uint32_t texels[16], uint8_t* destination) {
    EncodeColourBlock<X87Form>(stats, texels, destination);
}

void texForwardDct8x8(int32_t block[64]) {
    for (int32_t row = 0; row < 8; ++row) Dct8(block + row * 8, 1, true);
    for (int32_t col = 0; col < 8; ++col) Dct8(block + col, 8, false);
}

void texMeasureSmoothBlocks(CompressionStats* stats, const void* image, int32_t width, int32_t height,
                            int32_t bytesPerTexel, int32_t channelOrder) {
    if (width < 8 || height < 8 || !image) return;
    const auto* texels = static_cast<const uint8_t*>(image);
    const int32_t redAt = channelOrder == 0 ? 2 : 0, blueAt = channelOrder == 0 ? 0 : 2;
    const int32_t blocksX = (width + 7) / 8, blocksY = (height + 7) / 8;
    int64_t counted = 0;
    for (int32_t by = 0; by < blocksY; ++by)
        for (int32_t bx = 0; bx < blocksX; ++bx) {
            int32_t channel[3][64];
            for (int32_t i = 0; i < 64; ++i) {
                // Whole blocks for the power-of-two sizes this sees; the
                // edge texel stands in should a size be otherwise.
                const int32_t x = bx * 8 + i % 8 < width ? bx * 8 + i % 8 : width - 1;
                const int32_t y = by * 8 + i / 8 < height ? by * 8 + i / 8 : height - 1;
                const uint8_t* p = texels + (uint64_t(y) * uint64_t(width) + uint64_t(x)) * uint64_t(bytesPerTexel);
                channel[0][i] = p[redAt];
                channel[1][i] = p[1];
                channel[2][i] = p[blueAt];
            }
            int64_t ac = 0, dc = 0, low = 0;
            for (auto& c : channel) {
                texForwardDct8x8(c);
                // Every coefficient but the DC term and its two nearest.
                for (int32_t i = 0; i < 64; ++i)
                    if (i != 0 && i != 1 && i != 8) ac += Abs(c[i]);
                dc += Abs(c[0]);
                low += Abs(c[1]) + Abs(c[8]);
            }
            if (ac <= 512 && dc >= 32 && low > 16) ++counted;
        }
    stats->smoothPercent = int32_t(counted * 100 / (int64_t(blocksX) * blocksY));
}

int32_t texEncodeS3tcImage(CompressionStats* stats, const void* source, void* destination, int32_t width,
                           int32_t height, GLenum sourceFormat, GLenum targetFormat, bool sse2, bool preTest,
                           int32_t quality) {
    const SourceLayout* layout = nullptr;
    for (const SourceLayout& l : kLayouts)
        if (l.format == sourceFormat) layout = &l;
    if (!stats || !layout || !source || !destination || width <= 0 || height <= 0) return 0;
    std::memset(stats, 0, sizeof *stats);
    if (preTest) {
        texMeasureSmoothBlocks(stats, source, width, height, layout->bytes, layout->channelOrder);
        if (quality > 0 && (quality > 3 || stats->smoothPercent > kSmoothLimit[quality])) return 0;
    }
    const AlphaBlock alpha = AlphaBlockOf(targetFormat);
    const auto* in = static_cast<const uint8_t*>(source);
    auto* out = static_cast<uint8_t*>(destination);
    const int32_t blocksX = width / 4 > 1 ? width / 4 : 1, blocksY = height / 4 > 1 ? height / 4 : 1;
    for (int32_t by = 0; by < blocksY; ++by)
        for (int32_t bx = 0; bx < blocksX; ++bx) {
            uint32_t texels[16];
            for (int32_t i = 0; i < 16; ++i) {
                // Past the image's edge the edge texel repeats.
                const int32_t x = bx * 4 + i % 4 < width ? bx * 4 + i % 4 : width - 1;
                const int32_t y = by * 4 + i / 4 < height ? by * 4 + i / 4 : height - 1;
                const uint8_t* p = in + (uint64_t(y) * uint64_t(width) + uint64_t(x)) * uint64_t(layout->bytes);
                const uint32_t a = layout->alpha >= 0 ? p[layout->alpha] : 255;
                texels[i] = uint32_t(p[layout->blue]) | uint32_t(p[layout->green]) << 8 |
                            uint32_t(p[layout->red]) << 16 | a << 24;
            }
            if (alpha == AlphaBlock::Dxt3) EncodeDxt3Alpha(texels, out);
            if (alpha == AlphaBlock::Dxt5) EncodeDxt5Alpha(texels, out);
            if (alpha != AlphaBlock::None) out += 8;
            (sse2 ? texEncodeColorBlockSse : texEncodeColorBlockX87)(stats, texels, out);
            out += 8;
        }
    return 1;
}
