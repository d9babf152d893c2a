// The line-fit block encoder and its measures: alpha blocks of DXT3 and
// DXT5, colour blocks of both precision forms, the integer DCT against the
// transform's definition, the smoothness share, and the automatic
// compression of images deciding by those measures through glTexImage2D.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "include/gl_kvl.h"
#include "opengl/core/tests/gl_entry_fixture.h"
#include "opengl/tests/recording_textures.h"
#include "opengl/textures/dxt_codec.h"
#include "opengl/textures/texture_objects.h"

namespace {

// Texels as the encoder's block words: blue 0-7, green 8-15, red 16-23,
// alpha 24-31.
uint32_t Word(int r, int g, int b, int a = 255) { return uint32_t(b) | uint32_t(g) << 8 | uint32_t(r) << 16 | uint32_t(a) << 24; }

uint16_t Le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t Le32(const uint8_t* p) { return uint32_t(Le16(p)) | uint32_t(Le16(p + 2)) << 16; }

// A 4 x 4 RGBA image of one alpha pattern (colour grey).
std::vector<uint8_t> AlphaImage(const int alphas[16]) {
    std::vector<uint8_t> v;
    for (int i = 0; i < 16; ++i) v.insert(v.end(), {128, 128, 128, uint8_t(alphas[i])});
    return v;
}

struct Form {
    const char* name;
    bool sse2;
};
constexpr Form kForms[] = {{"packed single precision", true}, {"extended precision", false}};

}  // namespace

// DXT5 alpha: both extremes or neither take the eight-value mode (hi
// first), exactly one takes the six-value mode (lo first), nearest entry
// with the lowest code on ties. DXT3 keeps the top four bits.
TEST(S3tcEncoder, AlphaBlocks) {
    struct Row {
        const char* what;
        int alphas[16];
        uint8_t a0, a1;
    };
    const Row rows[] = {
        {"all 128", {128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128}, 128, 128},
        // lo = 0, hi = 200: six values 0, 200, 40, 80, 120, 160, 0, 255.
        {"0 and 200", {0, 200, 0, 200, 0, 200, 0, 200, 0, 200, 0, 200, 0, 200, 0, 200}, 0, 200},
        {"0 and 255", {255, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0}, 255, 0},
        {"100 and 200", {100, 200, 130, 171, 100, 100, 100, 100, 100, 100, 100, 100, 100, 100, 100, 100}, 200, 100},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        const auto image = AlphaImage(r.alphas);
        uint8_t out[16];
        CompressionStats stats{};
        ASSERT_EQ(texEncodeS3tcImage(&stats, image.data(), out, 4, 4, GL_RGBA, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, true,
                                     false, 0),
                  1);
        EXPECT_EQ(out[0], r.a0);
        EXPECT_EQ(out[1], r.a1);
        // Every texel decodes to its own alpha or the nearest palette entry.
        uint8_t texels[16][4];
        texDecodeDxtBlock(kTexelIdDxt5, out, texels);
        for (int i = 0; i < 16; ++i) {
            const int want = r.alphas[i] == 130 ? 128 : r.alphas[i] == 171 ? 171 : r.alphas[i];
            EXPECT_EQ(texels[i][3], want) << i;
        }
        if (r.a0 == 128) {
            for (int k = 2; k < 8; ++k) EXPECT_EQ(out[k], 0) << "all codes 0";
        }
    }
    // 100..200 in eight values: 200, 100, 185, 171, 157, 142, 128, 114;
    // 130 is nearest 128 (code 6), 171 is code 3.
    const auto image = AlphaImage(rows[3].alphas);
    uint8_t out[16];
    CompressionStats stats{};
    texEncodeS3tcImage(&stats, image.data(), out, 4, 4, GL_RGBA, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, true, false, 0);
    uint64_t bits = 0;
    for (int k = 5; k >= 0; --k) bits = bits << 8 | out[2 + k];
    EXPECT_EQ(bits & 0xFFF, uint64_t(1u | 0u << 3 | 6u << 6 | 3u << 9)) << std::hex << bits;

    // DXT3: the top four bits of each alpha, texel x of a row in bits 4x.
    int alphas[16];
    for (int i = 0; i < 16; ++i) alphas[i] = i * 17 + 15 > 255 ? 255 : i * 17 + 15;
    const auto dxt3 = AlphaImage(alphas);
    texEncodeS3tcImage(&stats, dxt3.data(), out, 4, 4, GL_RGBA, GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, true, false, 0);
    for (int i = 0; i < 16; ++i) EXPECT_EQ((out[i / 2] >> (4 * (i % 2))) & 0xF, alphas[i] >> 4) << i;
}

// Colour blocks of both forms on blocks with one right answer: a constant
// block keeps its colour in both endpoints, codes 0 and no distinct block;
// two colours the endpoints hold exactly come back exactly, colour0 above
// colour1; a ramp counts as a gradient block, a checkerboard does not; a
// block whose colours lie on no line counts as a poor fit.
TEST(S3tcEncoder, ColourBlocksAndTheirMeasures) {
    for (const Form& f : kForms) {
        SCOPED_TRACE(f.name);
        const auto encode = [&](const uint32_t texels[16], CompressionStats* stats, uint8_t out[8]) {
            (f.sse2 ? texEncodeColorBlockSse : texEncodeColorBlockX87)(stats, texels, out);
        };
        CompressionStats stats{};
        uint8_t out[8];
        uint32_t block[16];
        for (uint32_t& t : block) t = Word(255, 255, 255);
        encode(block, &stats, out);
        EXPECT_EQ(Le16(out), 0xFFFF);
        EXPECT_EQ(Le16(out + 2), 0xFFFF);
        EXPECT_EQ(Le32(out + 4), 0u);
        for (uint32_t& t : block) t = Word(132, 130, 66);
        encode(block, &stats, out);
        EXPECT_EQ(Le16(out), Le16(out + 2));
        EXPECT_EQ(Le32(out + 4), 0u);
        EXPECT_EQ(stats.distinctBlocks, 0);
        EXPECT_EQ(stats.errorBlocks, 0);

        // Black and white checkerboard.
        for (int i = 0; i < 16; ++i) block[i] = (i / 4 + i) % 2 ? Word(255, 255, 255) : Word(0, 0, 0);
        encode(block, &stats, out);
        EXPECT_EQ(Le16(out), 0xFFFF);
        EXPECT_EQ(Le16(out + 2), 0x0000);
        uint8_t texels[16][4];
        texDecodeDxtBlock(kTexelIdDxt1, out, texels);
        for (int i = 0; i < 16; ++i) EXPECT_EQ(texels[i][0], (i / 4 + i) % 2 ? 255 : 0) << i;
        EXPECT_EQ(stats.distinctBlocks, 1);
        EXPECT_EQ(stats.gradientBlocks, 0) << "rows rise and fall";
        EXPECT_EQ(stats.errorBlocks, 0);

        // A ramp along x, the same in every row.
        for (int i = 0; i < 16; ++i) block[i] = Word(64 + 32 * (i % 4), 64 + 32 * (i % 4), 64 + 32 * (i % 4));
        encode(block, &stats, out);
        EXPECT_EQ(stats.distinctBlocks, 2);
        EXPECT_EQ(stats.gradientBlocks, 1);
        texDecodeDxtBlock(kTexelIdDxt1, out, texels);
        for (int i = 1; i < 4; ++i) EXPECT_GT(texels[i][1], texels[i - 1][1]) << "codes follow the ramp";

        // Red, green, blue and black: far from any one line.
        const uint32_t corners[4] = {Word(255, 0, 0), Word(0, 255, 0), Word(0, 0, 255), Word(0, 0, 0)};
        for (int i = 0; i < 16; ++i) block[i] = corners[i % 4];
        encode(block, &stats, out);
        EXPECT_EQ(stats.errorBlocks, 1);
    }
}

// Images are walked block by block, row by row; texels past the edge take
// the edge's, so a 2 x 2 image encodes as its 4 x 4 extension; blocks of
// DXT5 carry their alpha block first.
TEST(S3tcEncoder, ImagesAndEdges) {
    const uint8_t small[2 * 2 * 3] = {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255};
    std::vector<uint8_t> extended;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            const int sx = x < 2 ? x : 1, sy = y < 2 ? y : 1;
            extended.insert(extended.end(), small + (sy * 2 + sx) * 3, small + (sy * 2 + sx) * 3 + 3);
        }
    uint8_t a[8], b[8];
    CompressionStats stats{};
    texEncodeS3tcImage(&stats, small, a, 2, 2, GL_RGB, GL_COMPRESSED_RGB_S3TC_DXT1_EXT, true, false, 0);
    texEncodeS3tcImage(&stats, extended.data(), b, 4, 4, GL_RGB, GL_COMPRESSED_RGB_S3TC_DXT1_EXT, true, false, 0);
    EXPECT_EQ(std::memcmp(a, b, 8), 0);

    // 8 x 4 BGRA into DXT5: blue left block, red right block, alpha 255.
    std::vector<uint8_t> bgra;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x) bgra.insert(bgra.end(), {uint8_t(x < 4 ? 255 : 0), 0, uint8_t(x < 4 ? 0 : 255), 255});
    uint8_t out[32];
    EXPECT_EQ(texEncodeS3tcImage(&stats, bgra.data(), out, 8, 4, GL_BGRA, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, false,
                                 false, 0),
              1);
    EXPECT_EQ(out[0], 255);
    EXPECT_EQ(Le16(out + 8), 0x001F) << "blue";
    EXPECT_EQ(Le16(out + 16 + 8), 0xF800) << "red";
    EXPECT_EQ(stats.distinctBlocks, 0);
}

// The integer DCT is the 2D DCT-II scaled by 8 within its rounding.
TEST(S3tcEncoder, ForwardDctMatchesTheTransform) {
    std::mt19937 random(7);
    for (int n = 0; n < 20; ++n) {
        int32_t block[64];
        double samples[64];
        for (int i = 0; i < 64; ++i) samples[i] = block[i] = int32_t(random() % 256);
        texForwardDct8x8(block);
        int64_t sum = 0;
        for (double s : samples) sum += int64_t(s);
        EXPECT_EQ(block[0], sum) << "DC is the sum";
        for (int v = 0; v < 8; ++v)
            for (int u = 0; u < 8; ++u) {
                double f = 0;
                for (int y = 0; y < 8; ++y)
                    for (int x = 0; x < 8; ++x)
                        f += samples[y * 8 + x] * std::cos((2 * x + 1) * u * M_PI / 16) * std::cos((2 * y + 1) * v * M_PI / 16);
                const double cu = u ? 1.0 : M_SQRT1_2, cv = v ? 1.0 : M_SQRT1_2;
                EXPECT_NEAR(block[v * 8 + u], 8 * 0.25 * cu * cv * f, 2.0) << "(" << v << ", " << u << ")";
            }
    }
}

namespace {

// A 128 x 128 RGB image of 8 x 8 blocks: `smooth` of them a gentle ramp
// (smooth, not dark, visibly graded), the rest a black-and-white
// checkerboard, which the endpoints hold exactly.
std::vector<uint8_t> SmoothShareImage(int smooth) {
    std::vector<uint8_t> v(128 * 128 * 3);
    for (int y = 0; y < 128; ++y)
        for (int x = 0; x < 128; ++x) {
            const int block = (y / 8) * 16 + x / 8;
            uint8_t* p = &v[size_t(y * 128 + x) * 3];
            if (block < smooth) {
                p[0] = uint8_t(120 + x % 8);
                p[1] = p[2] = 120;
            } else {
                p[0] = p[1] = p[2] = (x + y) % 2 ? 255 : 0;
            }
        }
    return v;
}

}  // namespace

// The smoothness share counts smooth, graded, bright 8 x 8 blocks; images
// below 8 in either direction are not measured, and the pre-test refuses
// by the quality level's limit.
TEST(S3tcEncoder, SmoothnessShareAndPreTest) {
    CompressionStats stats{};
    texMeasureSmoothBlocks(&stats, SmoothShareImage(8).data(), 128, 128, 3, 2);
    EXPECT_EQ(stats.smoothPercent, 3) << "8 of 256";
    texMeasureSmoothBlocks(&stats, SmoothShareImage(16).data(), 128, 128, 3, 2);
    EXPECT_EQ(stats.smoothPercent, 6);
    const std::vector<uint8_t> dark(128 * 128 * 3, 0);
    texMeasureSmoothBlocks(&stats, dark.data(), 128, 128, 3, 2);
    EXPECT_EQ(stats.smoothPercent, 0) << "dark blocks never count";

    const auto image = SmoothShareImage(8);
    std::vector<uint8_t> out(128 * 128 / 2);
    for (int32_t q = 1; q <= 4; ++q) {
        SCOPED_TRACE(q);
        const int32_t done = texEncodeS3tcImage(&stats, image.data(), out.data(), 128, 128, GL_RGB,
                                                GL_COMPRESSED_RGB_S3TC_DXT1_EXT, true, true, q);
        EXPECT_EQ(done, q == 3 ? 1 : 0);
        EXPECT_EQ(stats.smoothPercent, 3);
    }
    EXPECT_EQ(texEncodeS3tcImage(&stats, image.data(), out.data(), 128, 128, GL_RGB, GL_COMPRESSED_RGB_S3TC_DXT1_EXT,
                                 true, true, -1),
              1)
        << "always compressing never refuses";

    // 4 x 8: not measured, both blocks encoded.
    stats.smoothPercent = 77;
    std::vector<uint8_t> narrow(4 * 8 * 3, 200);
    EXPECT_EQ(texEncodeS3tcImage(&stats, narrow.data(), out.data(), 4, 8, GL_RGB, GL_COMPRESSED_RGB_S3TC_DXT1_EXT, true,
                                 true, 1),
              1);
    EXPECT_EQ(stats.smoothPercent, 0);
}

namespace {

class AutoCompression : public hlxtest::GlEntryTest {
protected:
    void SetUp() override {
        GlEntryTest::SetUp();
        ASSERT_TRUE(Start());
        c()->options.optTextureCompression = 1;
        c()->limits.s3tcSupported = 1;
        c()->options.textureAutoCompress = c()->options.textureAutoCompressAlpha = 0;
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        // Images kept plain go through a convert word that takes every layout.
        c()->imageProcs.convertImageProc = &recordingConvertImage;
    }
    void TearDown() override {
        GlEntryTest::TearDown();
        pixConvertLog().clear();
    }
    TexObject* Bound() { return c()->textures.units[0].bound[kTexTarget2D]; }
    GLint Level(GLint level, GLenum pname) {
        GLint v = -1;
        glGetTexLevelParameteriv(GL_TEXTURE_2D, level, pname, &v);
        return v;
    }
};

}  // namespace

// The measures decide: more than 5 % smooth blocks stays GL_RGB at every
// quality level, 3 % is compressed at level 3 only; always compressing
// (-1) takes any image and leaves the texture unmarked.
TEST_F(AutoCompression, TheSmoothShareDecidesByQualityLevel) {
    struct Row {
        int smooth;
        int32_t quality;
        bool compressed;
    };
    constexpr Row rows[] = {{16, 1, false}, {16, 2, false}, {16, 3, false}, {8, 1, false},
                            {8, 2, false},  {8, 3, true},   {16, -1, true}, {8, 4, false}};
    GLuint name = 0;
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.smooth << " smooth blocks, quality " << r.quality);
        glBindTexture(GL_TEXTURE_2D, ++name);
        c()->options.textureAutoCompress = r.quality;
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 128, 128, 0, GL_RGB, GL_UNSIGNED_BYTE, SmoothShareImage(r.smooth).data());
        ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        EXPECT_EQ(Level(0, GL_TEXTURE_COMPRESSED_ARB), r.compressed ? 1 : 0);
        EXPECT_EQ(Level(0, GL_TEXTURE_INTERNAL_FORMAT),
                  r.compressed ? GLint(GL_COMPRESSED_RGB_S3TC_DXT1_EXT) : GLint(GL_RGB));
        EXPECT_EQ(Bound()->autoCompressed, r.compressed && r.quality > 0 ? 1 : 0);
        EXPECT_EQ(Bound()->compressionStats.smoothPercent, r.smooth == 16 ? 6 : 3);
    }
}

// An automatically compressed RGBA texture specified again: its DXT5
// levels turn back into four bytes a texel of GL_RGBA8 holding the decoded
// blocks.
TEST_F(AutoCompression, LevelsTurnBackWhenSpecifiedAgain) {
    c()->options.textureAutoCompressAlpha = 3;
    // A black-and-white checkerboard (held exactly, no ramps) under varied alpha.
    std::vector<uint8_t> image;
    for (int i = 0; i < 256; ++i) {
        const uint8_t v = (i / 16 + i) % 2 ? 255 : 0;
        image.insert(image.end(), {v, v, v, uint8_t(255 - i)});
    }
    glBindTexture(GL_TEXTURE_2D, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 16, 16, 0, GL_RGBA, GL_UNSIGNED_BYTE, image.data());
    ASSERT_EQ(Level(0, GL_TEXTURE_COMPRESSED_ARB), 1) << "no smooth blocks, exact fits: level 3 accepts";
    EXPECT_EQ(Bound()->autoCompressed, 1);
    const TexLevel* level0 = texLevelOf(c(), Bound(), 0);
    std::vector<uint8_t> blocks(static_cast<const uint8_t*>(level0->data),
                                static_cast<const uint8_t*>(level0->data) + level0->storageBytes);
    glTexImage2D(GL_TEXTURE_2D, 1, GL_RGBA, 8, 8, 0, GL_RGBA, GL_UNSIGNED_BYTE, image.data());
    EXPECT_EQ(Level(1, GL_TEXTURE_COMPRESSED_ARB), 1) << "the levels follow level 0";
    glTexImage2D(GL_TEXTURE_2D, 1, GL_RGBA, 8, 8, 0, GL_RGBA, GL_UNSIGNED_BYTE, image.data());
    ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    EXPECT_EQ(Bound()->autoCompressed, 0);
    level0 = texLevelOf(c(), Bound(), 0);
    EXPECT_EQ(Level(0, GL_TEXTURE_COMPRESSED_ARB), 0);
    EXPECT_EQ(level0->internalFormat, GLenum(GL_RGBA8));
    EXPECT_EQ(level0->storageBytes, 16u * 16 * 4);
    std::vector<DxtTexel> decoded(256);
    texDecodeDxtImage(kTexelIdDxt5, 16, 16, blocks.data(), decoded.data());
    const bool bgra = level0->format->storeFormat == GL_BGRA;
    const auto* texels = static_cast<const uint8_t*>(level0->data);
    for (int i = 0; i < 256; i += 17) {
        SCOPED_TRACE(i);
        EXPECT_EQ(float(texels[i * 4 + (bgra ? 2 : 0)]) * 0.003921569f, decoded[size_t(i)].red);
        EXPECT_EQ(float(texels[i * 4 + 3]) * 0.003921569f, decoded[size_t(i)].alpha);
    }
}
