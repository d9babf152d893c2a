// The DXT block codec: decoding by the extension's rules with truncating
// interpolation, the addressing of texels in levels of blocks, the one-bit
// alpha encoder, client images stored into blocks through the image
// entries, and levels turned back into plain texels.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "include/gl_kvl.h"
#include "opengl/core/tests/gl_entry_fixture.h"
#include "opengl/shell/proc_address.h"
#include "opengl/textures/dxt_codec.h"
#include "opengl/textures/texture_objects.h"

#ifdef HLX_HAVE_SQUISH
#include <squish.h>
#endif

namespace {

constexpr float kByteToFloat = 0.003921569f;

// An 8-byte colour block: two RGB565 endpoints and 16 two-bit codes.
std::vector<uint8_t> ColourBlock(uint16_t c0, uint16_t c1, uint32_t codes) {
    return {uint8_t(c0), uint8_t(c0 >> 8), uint8_t(c1), uint8_t(c1 >> 8),
            uint8_t(codes), uint8_t(codes >> 8), uint8_t(codes >> 16), uint8_t(codes >> 24)};
}

// A DXT5 alpha block: two endpoints and 16 three-bit codes.
std::vector<uint8_t> AlphaBlock(uint8_t a0, uint8_t a1, const uint8_t codes[16]) {
    uint64_t bits = 0;
    for (int i = 0; i < 16; ++i) bits |= uint64_t(codes[i]) << (3 * i);
    std::vector<uint8_t> b = {a0, a1};
    for (int k = 0; k < 6; ++k) b.push_back(uint8_t(bits >> (8 * k)));
    return b;
}

std::vector<uint8_t> Join(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

void ExpectTexel(const DxtTexel& t, int r, int g, int b, int a) {
    EXPECT_EQ(t.red, float(r) * kByteToFloat);
    EXPECT_EQ(t.green, float(g) * kByteToFloat);
    EXPECT_EQ(t.blue, float(b) * kByteToFloat);
    EXPECT_EQ(t.alpha, float(a) * kByteToFloat);
}

}  // namespace

// The extension's palettes with endpoints widened by bit replication and
// every interpolation truncating: code 3 of DXT1 is transparent black only
// when colour0 <= colour1, DXT3 and DXT5 colours always have four entries,
// and DXT5's two alpha modes.
TEST(DxtDecode, PalettesOfEachFormat) {
    // Red 31 -> 255, blue 31 -> 255, red 16 -> 132, green 32 -> 130.
    const uint16_t red = 0xF800, blue = 0x001F, mid = 16 << 11 | 32 << 5;
    struct Row {
        const char* what;
        int32_t id;
        std::vector<uint8_t> block;
        uint32_t texel;
        int r, g, b, a;
    };
    const uint8_t alphaCodes[16] = {2, 6, 7, 0, 1, 3, 4, 5, 0, 0, 0, 0, 0, 0, 0, 0};
    const auto dxt5 = [&](uint8_t a0, uint8_t a1, uint16_t c0, uint16_t c1) {
        return Join(AlphaBlock(a0, a1, alphaCodes), ColourBlock(c0, c1, 0xFFFFFFFF));
    };
    const Row rows[] = {
        {"DXT1 code 0", kTexelIdDxt1, ColourBlock(mid, blue, 0), 0, 132, 130, 0, 255},
        {"DXT1 four colours, code 2", kTexelIdDxt1, ColourBlock(red, blue, 2u << 2), 1, 170, 0, 85, 255},
        {"DXT1 four colours, code 3", kTexelIdDxt1, ColourBlock(red, blue, 3u << 4), 2, 85, 0, 170, 255},
        {"DXT1 three colours, code 2", kTexelIdDxt1, ColourBlock(blue, red, 2), 0, 127, 0, 127, 255},
        {"DXT1 three colours, code 3", kTexelIdDxt1, ColourBlock(blue, red, 3u << 30), 15, 0, 0, 0, 0},
        {"DXT1 equal endpoints, code 3", kTexelIdDxt1, ColourBlock(mid, mid, 3), 0, 0, 0, 0, 0},
        {"DXT3 colours never three", kTexelIdDxt3,
         Join({0x21, 0, 0, 0, 0, 0, 0, 0xF0}, ColourBlock(blue, red, 0xFFFFFFFF)), 0, 170, 0, 85, 0x11},
        {"DXT3 alpha 2nd nibble", kTexelIdDxt3,
         Join({0x21, 0, 0, 0, 0, 0, 0, 0xF0}, ColourBlock(blue, red, 0xFFFFFFFF)), 1, 170, 0, 85, 0x22},
        {"DXT3 alpha last nibble", kTexelIdDxt3,
         Join({0x21, 0, 0, 0, 0, 0, 0, 0xF0}, ColourBlock(blue, red, 0xFFFFFFFF)), 15, 170, 0, 85, 0xFF},
        {"DXT5 eight values, code 2", kTexelIdDxt5, dxt5(200, 100, blue, red), 0, 170, 0, 85, 185},
        {"DXT5 eight values, code 7", kTexelIdDxt5, dxt5(200, 100, blue, red), 2, 170, 0, 85, 114},
        {"DXT5 six values, code 6", kTexelIdDxt5, dxt5(100, 200, blue, red), 1, 170, 0, 85, 0},
        {"DXT5 six values, code 7", kTexelIdDxt5, dxt5(100, 200, blue, red), 2, 170, 0, 85, 255},
        {"DXT5 six values, code 5", kTexelIdDxt5, dxt5(100, 200, blue, red), 7, 170, 0, 85, 180},
        {"DXT5 six values, code 1", kTexelIdDxt5, dxt5(100, 200, blue, red), 4, 170, 0, 85, 200},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        DxtTexel t{};
        const int32_t x = int32_t(r.texel % 4), y = int32_t(r.texel / 4);
        if (r.id == kTexelIdDxt1) texFetchDxt1Texel(x, y, 4, 4, r.block.data(), &t);
        if (r.id == kTexelIdDxt3) texFetchDxt3Texel(x, y, 4, 4, r.block.data(), &t);
        if (r.id == kTexelIdDxt5) texFetchDxt5Texel(x, y, 4, 4, r.block.data(), &t);
        ExpectTexel(t, r.r, r.g, r.b, r.a);
    }
}

// Blocks follow each other row-major with max(width / 4, 1) a row: in a
// 2 x 8 DXT3 level texel (1, 5) is in the second block; a whole-image
// decode walks the texels row by row, and does nothing for another id.
TEST(DxtDecode, TexelsAreFoundInTheirBlocks) {
    const auto first = Join({0, 0, 0, 0, 0, 0, 0, 0}, ColourBlock(0xF800, 0xF800, 0));
    const auto second = Join({0, 0, 0xF0, 0, 0, 0, 0, 0}, ColourBlock(0x001F, 0x001F, 0));
    const auto level = Join(first, second);
    DxtTexel t{};
    texFetchDxt3Texel(1, 5, 2, 8, level.data(), &t);
    ExpectTexel(t, 0, 0, 255, 255);
    texFetchDxt3Texel(1, 3, 2, 8, level.data(), &t);
    ExpectTexel(t, 255, 0, 0, 0);

    // 8 x 4 DXT1: two blocks side by side.
    const auto wide = Join(ColourBlock(0xF800, 0xF800, 0), ColourBlock(0x07E0, 0x07E0, 0));
    std::vector<DxtTexel> image(32);
    texDecodeDxtImage(kTexelIdDxt1, 8, 4, wide.data(), image.data());
    ExpectTexel(image[3], 255, 0, 0, 255);
    ExpectTexel(image[4], 0, 255, 0, 255);
    ExpectTexel(image[8 * 3 + 7], 0, 255, 0, 255);

    std::vector<DxtTexel> untouched(32, DxtTexel{9, 9, 9, 9});
    texDecodeDxtImage(7, 8, 4, wide.data(), untouched.data());
    EXPECT_EQ(untouched[0].red, 9.0f);
}

#ifdef HLX_HAVE_SQUISH
// An independent decoder agrees on random blocks of every format.
TEST(DxtDecode, AgreesWithAnIndependentDecoder) {
    std::mt19937 random(20261216);
    struct Kind {
        int32_t id;
        int flags;
        size_t bytes;
    };
    constexpr Kind kinds[] = {{kTexelIdDxt1, squish::kDxt1, 8}, {kTexelIdDxt3, squish::kDxt3, 16},
                              {kTexelIdDxt5, squish::kDxt5, 16}};
    for (const Kind& k : kinds) {
        SCOPED_TRACE(k.id);
        int differing = 0;
        for (int n = 0; n < 2000; ++n) {
            uint8_t block[16];
            for (size_t i = 0; i < k.bytes; ++i) block[i] = uint8_t(random());
            uint8_t ours[16][4], theirs[16 * 4];
            texDecodeDxtBlock(k.id, block, ours);
            squish::Decompress(theirs, block, k.flags);
            for (int i = 0; i < 16; ++i)
                for (int c = 0; c < 4; ++c) {
                    const int d = int(ours[i][c]) - int(theirs[i * 4 + c]);
                    ASSERT_LE(d < 0 ? -d : d, 1) << "block " << n << " texel " << i << " channel " << c;
                    if (d) ++differing;
                }
        }
        EXPECT_EQ(differing, 0) << "truncating interpolation gives the same bytes";
    }
}
#endif

namespace {

// Four-byte RGBA texels (R, G, B, A) of an image.
using Rgba = std::vector<uint8_t>;

std::vector<uint8_t> EncodeDxt1(const Rgba& image, int32_t w, int32_t h, GLenum sourceFormat, GLenum target) {
    std::vector<uint8_t> out(size_t(std::max(w / 4, 1) * std::max(h / 4, 1)) * 8, 0xEE);
    texEncodeDxt1Alpha(image.data(), w, h, sourceFormat, target, out.data());
    return out;
}

uint16_t Word(const std::vector<uint8_t>& b, size_t at) { return uint16_t(b[at] | b[at + 1] << 8); }

}  // namespace

// The clustering encoder on the cases with one right answer: a constant
// block keeps its colour in both endpoints with every code 0; colours that
// the endpoints hold exactly come back exactly; transparent texels get code
// 3 of the three-colour mode, and every later block keeps that mode.
TEST(DxtEncodeOneBitAlpha, BlocksWithOneRightAnswer) {
    {
        const std::vector<uint8_t> white(16 * 3, 0xFF);
        const auto b = EncodeDxt1(white, 4, 4, GL_RGB, GL_COMPRESSED_RGB_S3TC_DXT1_EXT);
        EXPECT_EQ(Word(b, 0), 0xFFFF);
        EXPECT_EQ(Word(b, 2), 0xFFFF);
        EXPECT_EQ(Word(b, 4) | Word(b, 6), 0);
    }
    {
        // A 1 x 1 image is the block filled with its texel; BGRA reads blue first.
        const Rgba one = {0x40, 0x80, 0xC0, 0xFF};
        Rgba sixteen;
        for (int i = 0; i < 16; ++i) sixteen.insert(sixteen.end(), {0xC0, 0x80, 0x40, 0xFF});
        EXPECT_EQ(EncodeDxt1(one, 1, 1, GL_RGBA, GL_COMPRESSED_RGBA_S3TC_DXT1_EXT),
                  EncodeDxt1(sixteen, 4, 4, GL_BGRA, GL_COMPRESSED_RGBA_S3TC_DXT1_EXT));
    }
    {
        // 8 x 4: the left block has one transparent texel among red and
        // blue, the right block is opaque red and green.
        Rgba image(8 * 4 * 4);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 8; ++x) {
                uint8_t* p = &image[size_t(y * 8 + x) * 4];
                const bool left = x < 4, firstColour = (x + y) % 2 == 0;
                p[0] = left ? (firstColour ? 255 : 0) : (firstColour ? 255 : 0);
                p[1] = left ? 0 : (firstColour ? 0 : 255);
                p[2] = left ? (firstColour ? 0 : 255) : 0;
                p[3] = left && x == 1 && y == 0 ? 0 : 255;
            }
        const auto b = EncodeDxt1(image, 8, 4, GL_RGBA, GL_COMPRESSED_RGBA_S3TC_DXT1_EXT);
        EXPECT_LE(Word(b, 0), Word(b, 2)) << "three-colour mode";
        EXPECT_LE(Word(b, 8), Word(b, 10)) << "the opaque block keeps the mode";
        std::vector<DxtTexel> back(32);
        texDecodeDxtImage(kTexelIdDxt1, 8, 4, b.data(), back.data());
        for (int i = 0; i < 32; ++i) {
            SCOPED_TRACE(i);
            const uint8_t* p = &image[size_t(i) * 4];
            if (p[3] == 0) {
                ExpectTexel(back[size_t(i)], 0, 0, 0, 0);
                continue;
            }
            ExpectTexel(back[size_t(i)], p[0], p[1], p[2], 255);
        }
        // Without the alpha target the same image is opaque four-colour.
        const auto opaque = EncodeDxt1(image, 8, 4, GL_RGBA, GL_COMPRESSED_RGB_S3TC_DXT1_EXT);
        EXPECT_GT(Word(opaque, 8), Word(opaque, 10));
    }
}

// Distances are kept to 16 bits: black and (148, 148, 148), 65,712 apart,
// count as 176 and merge before the reds 256 apart do, so the endpoints are
// their mean (74 -> 72 in each channel) and red, not black and grey.
TEST(DxtEncodeOneBitAlpha, DistancesWrapAt16Bits) {
    const uint8_t colours[5][3] = {{0, 0, 0}, {148, 148, 148}, {255, 0, 0}, {255, 16, 0}, {255, 32, 0}};
    const int counts[5] = {4, 4, 3, 3, 2};
    std::vector<uint8_t> block;
    for (int c = 0; c < 5; ++c)
        for (int n = 0; n < counts[c]; ++n) block.insert(block.end(), colours[c], colours[c] + 3);
    const auto b = EncodeDxt1(block, 4, 4, GL_RGB, GL_COMPRESSED_RGB_S3TC_DXT1_EXT);
    EXPECT_EQ(Word(b, 0), 0xF800);
    EXPECT_EQ(Word(b, 2), 9 << 11 | 18 << 5 | 9);
}

// A narrow image is read where it lies, however tall (no fixed scratch
// area to overrun), and encoders on two threads do not disturb each other.
TEST(DxtEncodeOneBitAlpha, TallNarrowImagesAndTwoThreads) {
    constexpr int32_t kHeight = 2048;
    // Exact 565 colours; every third block row transparent.
    const uint8_t colours[4][3] = {{255, 0, 0}, {0, 255, 0}, {132, 130, 0}, {0, 0, 255}};
    const auto image = [&](int32_t width, int32_t salt) {
        Rgba v(size_t(width) * kHeight * 4);
        for (int32_t y = 0; y < kHeight; ++y)
            for (int32_t x = 0; x < width; ++x) {
                uint8_t* p = &v[(size_t(y) * size_t(width) + size_t(x)) * 4];
                std::memcpy(p, colours[(y / 4 + salt) % 4], 3);
                p[3] = (y / 4) % 3 == 2 ? 0 : 255;
            }
        return v;
    };
    const Rgba narrow = image(1, 0);
    const auto blocks = EncodeDxt1(narrow, 1, kHeight, GL_RGBA, GL_COMPRESSED_RGBA_S3TC_DXT1_EXT);
    ASSERT_EQ(blocks.size(), size_t(kHeight / 4) * 8);
    for (int32_t y = 0; y < kHeight; y += 37) {
        SCOPED_TRACE(y);
        DxtTexel t{};
        texFetchDxt1Texel(0, y, 1, kHeight, blocks.data(), &t);
        const uint8_t* p = &narrow[size_t(y) * 4];
        if (p[3]) ExpectTexel(t, p[0], p[1], p[2], 255);
        else ExpectTexel(t, 0, 0, 0, 0);
    }

    const Rgba a = image(2, 1), b = image(4, 2);
    const auto aAlone = EncodeDxt1(a, 2, kHeight, GL_RGBA, GL_COMPRESSED_RGBA_S3TC_DXT1_EXT);
    const auto bAlone = EncodeDxt1(b, 4, kHeight, GL_RGBA, GL_COMPRESSED_RGBA_S3TC_DXT1_EXT);
    std::vector<uint8_t> aTogether, bTogether;
    for (int round = 0; round < 4; ++round) {
        std::thread first([&] { aTogether = EncodeDxt1(a, 2, kHeight, GL_RGBA, GL_COMPRESSED_RGBA_S3TC_DXT1_EXT); });
        std::thread second([&] { bTogether = EncodeDxt1(b, 4, kHeight, GL_RGBA, GL_COMPRESSED_RGBA_S3TC_DXT1_EXT); });
        first.join();
        second.join();
        EXPECT_EQ(aTogether, aAlone);
        EXPECT_EQ(bTogether, bAlone);
    }
}

namespace {

class DxtLevels : public hlxtest::GlEntryTest {
protected:
    void SetUp() override {
        GlEntryTest::SetUp();
        ASSERT_TRUE(Start());
        c()->options.optTextureCompression = 1;
        c()->limits.s3tcSupported = 1;
        c()->options.textureAutoCompress = c()->options.textureAutoCompressAlpha = 0;
        compressed_ = reinterpret_cast<Compressed2D>(icdLookupProc("glCompressedTexImage2DARB"));
        ASSERT_NE(compressed_, nullptr);
        glBindTexture(GL_TEXTURE_2D, 1);
    }
    TexObject* Bound() { return c()->textures.units[0].bound[kTexTarget2D]; }
    TexLevel* Level(int32_t level) { return texLevelOf(c(), Bound(), level); }
    using Compressed2D = void (*)(GLenum, GLint, GLenum, GLsizei, GLsizei, GLint, GLsizei, const void*);
    Compressed2D compressed_ = nullptr;
};

}  // namespace

// glTexImage2D into DXT1 with one-bit alpha: a 1 x 2048 RGBA image, and an
// RGB image whose rows are padded (alignment 4) or tight (alignment 1) or
// padded at alignment 2 for an odd width all give the blocks of the tight
// image.
TEST_F(DxtLevels, ClientImagesEncodedIntoOneBitAlphaBlocks) {
    constexpr GLenum kTarget = GL_COMPRESSED_RGBA_S3TC_DXT1_EXT;
    Rgba tall(2048 * 4);
    for (size_t y = 0; y < 2048; ++y) {
        tall[y * 4] = (y / 4) % 2 ? 255 : 0;
        tall[y * 4 + 2] = (y / 4) % 2 ? 0 : 255;
        tall[y * 4 + 3] = y % 4 == 1 ? 0 : 255;
    }
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glTexImage2D(GL_TEXTURE_2D, 0, GLint(kTarget), 1, 2048, 0, GL_RGBA, GL_UNSIGNED_BYTE, tall.data());
    ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    ASSERT_NE(Level(0), nullptr);
    ASSERT_EQ(Level(0)->formatId, kTexelIdDxt1);
    const auto expected = EncodeDxt1(tall, 1, 2048, GL_RGBA, kTarget);
    ASSERT_EQ(Level(0)->storageBytes, expected.size());
    EXPECT_EQ(std::memcmp(Level(0)->data, expected.data(), expected.size()), 0);

    // 2 x 2 RGB, and 1 x 2 RGB where alignment 2 pads each 3-byte row to 4.
    struct Row {
        const char* what;
        int32_t w, h, alignment;
    };
    const Row rows[] = {{"2 x 2, alignment 4", 2, 2, 4}, {"2 x 2, alignment 1", 2, 2, 1},
                        {"1 x 2, alignment 2", 1, 2, 2}, {"1 x 2, alignment 1", 1, 2, 1}};
    const uint8_t colours[4][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        const size_t rowBytes = (size_t(r.w) * 3 + size_t(r.alignment) - 1) / size_t(r.alignment) * size_t(r.alignment);
        std::vector<uint8_t> client(rowBytes * size_t(r.h), 0x5A);
        std::vector<uint8_t> tight;
        for (int32_t y = 0; y < r.h; ++y)
            for (int32_t x = 0; x < r.w; ++x) {
                std::memcpy(&client[size_t(y) * rowBytes + size_t(x) * 3], colours[y * 2 + x], 3);
                tight.insert(tight.end(), colours[y * 2 + x], colours[y * 2 + x] + 3);
            }
        glPixelStorei(GL_UNPACK_ALIGNMENT, r.alignment);
        glTexImage2D(GL_TEXTURE_2D, 0, GLint(kTarget), r.w, r.h, 0, GL_RGB, GL_UNSIGNED_BYTE, client.data());
        ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        const auto want = EncodeDxt1(tight, r.w, r.h, GL_RGB, kTarget);
        EXPECT_EQ(std::memcmp(Level(0)->data, want.data(), want.size()), 0);
    }
}

// Turning levels back: four bytes a texel in the order of the row the
// chooser gives for GL_RGB8 or GL_RGBA8, the decoded colours (transparent
// black from DXT1's three-colour code 3, DXT5's alpha), and the texture
// state marked changed.
TEST_F(DxtLevels, LevelsTurnedBackIntoTexels) {
    const uint8_t alphaCodes[16] = {2, 6, 7, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    const auto dxt5 = Join(AlphaBlock(200, 100, alphaCodes), ColourBlock(0xF800, 0x001F, 0x000000E4));
    compressed_(GL_TEXTURE_2D, 0, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 4, 4, 0, 16, dxt5.data());
    ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    gcClearValidation(c());
    ASSERT_TRUE(texUncompressDxt5Level(c(), Bound(), 0));
    TexLevel* r = Level(0);
    EXPECT_EQ(r->internalFormat, GLenum(GL_RGBA8));
    EXPECT_EQ(r->storageBytes, 64u);
    EXPECT_EQ(r->bytesPerTexel, 4);
    EXPECT_EQ(r->compressed, 0);
    EXPECT_EQ(Bound()->texelFormat, r->format);
    EXPECT_TRUE(Marked(VALIDATE_TEXTURE));
    const bool bgra = r->format->storeFormat == GL_BGRA;
    const auto* t = static_cast<const uint8_t*>(r->data);
    // Texels 0-3: colour codes 0, 1, 2, 3 of red -> blue; alpha codes 2,
    // 6, 7, 0 of the eight-value mode 200 -> 100.
    const uint8_t want[4][4] = {{255, 0, 0, 185}, {0, 0, 255, 128}, {170, 0, 85, 114}, {85, 0, 170, 200}};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(t[i * 4 + (bgra ? 2 : 0)], want[i][0]);
        EXPECT_EQ(t[i * 4 + 1], want[i][1]);
        EXPECT_EQ(t[i * 4 + (bgra ? 0 : 2)], want[i][2]);
        EXPECT_EQ(t[i * 4 + 3], want[i][3]);
    }
    EXPECT_FALSE(texUncompressDxt5Level(c(), Bound(), 0)) << "no longer blocks";

    // A 2 x 2 DXT1 level in the three-colour mode (blue <= red): texels
    // (0, 0), (1, 0), (0, 1), (1, 1) are block texels 0, 1, 4, 5, with
    // codes 0, 2, 1, 3.
    const auto dxt1 = ColourBlock(0x001F, 0xF800, 0 | 2u << 2 | 1u << 8 | 3u << 10);
    compressed_(GL_TEXTURE_2D, 1, GL_COMPRESSED_RGB_S3TC_DXT1_EXT, 2, 2, 0, 8, dxt1.data());
    ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    ASSERT_TRUE(texUncompressDxt1Level(c(), Bound(), 1));
    r = Level(1);
    EXPECT_EQ(r->internalFormat, GLenum(GL_RGB8));
    EXPECT_EQ(r->storageBytes, 16u);
    const auto* p = static_cast<const uint8_t*>(r->data);
    const bool bgr = r->format->storeFormat == GL_BGRA;
    EXPECT_EQ(p[bgr ? 0 : 2], 255) << "code 0: blue";
    EXPECT_EQ(p[3], 255);
    EXPECT_EQ(p[4 + (bgr ? 2 : 0)], 127) << "code 2: the midpoint";
    EXPECT_EQ(p[4 + (bgr ? 0 : 2)], 127);
    EXPECT_EQ(p[8 + (bgr ? 2 : 0)], 255) << "code 1: red";
    const uint8_t black[4] = {0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(p + 12, black, 4), 0) << "texel (1, 1), code 3: transparent black";
}

// With the average option on, a level encoded from a client image takes the
// image's own average (row sums shifted by log2 width, their total by log2
// height), alpha 255 for an opaque target or a three-byte source; a source
// the pixel path converts first averages the same. Half of each row is
// (200, 100, 40, 255) and half (100, 50, 20, 0).
TEST_F(DxtLevels, EncodedLevelsTakeTheSourceImagesAverage) {
    struct Row {
        const char* what;
        GLenum target, format, type;
        uint8_t expect[4];
    };
    const Row rows[] = {
        {"DXT1 from RGBA", GL_COMPRESSED_RGB_S3TC_DXT1_EXT, GL_RGBA, GL_UNSIGNED_BYTE, {150, 75, 30, 255}},
        {"DXT1 alpha from RGB", GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, GL_RGB, GL_UNSIGNED_BYTE, {150, 75, 30, 255}},
        {"DXT3 from BGRA", GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, GL_BGRA, GL_UNSIGNED_BYTE, {150, 75, 30, 127}},
        {"DXT5 from RGBA", GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, GL_RGBA, GL_UNSIGNED_BYTE, {150, 75, 30, 127}},
        {"DXT5 from converted words", GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, GL_RGBA, GL_UNSIGNED_INT_8_8_8_8_REV,
         {150, 75, 30, 127}},
    };
    const uint8_t a[4] = {200, 100, 40, 255}, b[4] = {100, 50, 20, 0};
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    for (const bool option : {true, false}) {
        c()->textures.levelAverages = option ? 1 : 0;
        for (const Row& r : rows) {
            SCOPED_TRACE(testing::Message() << r.what << (option ? "" : ", option off"));
            const bool three = r.format == GL_RGB, bgr = r.format == GL_BGRA;
            Rgba image;
            for (int32_t n = 0; n < 16; ++n) {
                const uint8_t* t = n % 4 < 2 ? a : b;
                image.insert(image.end(), {bgr ? t[2] : t[0], t[1], bgr ? t[0] : t[2]});
                if (!three) image.push_back(t[3]);
            }
            glTexImage2D(GL_TEXTURE_2D, 0, GLint(r.target), 4, 4, 0, r.format, r.type, image.data());
            ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
            ASSERT_NE(Level(0), nullptr);
            ASSERT_NE(Level(0)->compressed, 0) << "stored as blocks";
            EXPECT_EQ(Level(0)->averageValid, option ? 1 : 0);
            if (!option) continue;
            for (int k = 0; k < 4; ++k) EXPECT_EQ(Level(0)->average[k], r.expect[k]) << "component " << k;
        }
    }
}
