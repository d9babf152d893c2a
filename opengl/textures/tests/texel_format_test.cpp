// The texel-format table and the internal-format chooser, read against the
// layouts they must describe.
#include "opengl/textures/texel_format.h"

#include <gtest/gtest.h>

#include <set>

#include "include/gl_kvl.h"
#include "opengl/core/tests/core_fixture.h"

namespace {

// A context as the chooser reads it: desktop depth, the 32-bit option and
// the generation's two texel flags.
struct ChooserContext {
    // Declared ahead of the constructor, whose body writes settings through it. Each
    // ChooserContext has its own, so settings made for one row do not reach the next.
    BareContext c;
    ChooserContext(int32_t colorBits, bool keep32, bool bgra, bool floats = false, bool s3tc = true) {
        c->formatRecord.colorBits = colorBits;
        c->options.keepTextures32 = keep32;
        c->limits.textureBgraPreferred = bgra;
        c->limits.floatTexturesSupported = floats;
        c->options.optTextureCompression = s3tc;
        // The chip flag is always set here, so the s3tc argument alone decides whether blocks may
        // be chosen. A test of a chip without them has to clear the flag after construction.
        c->limits.s3tcSupported = 1;
    }
    // Leaving out base sends the chooser's base format to a local that is dropped, so the chooser
    // gets a valid address to write to either way. The result is null for an internal format it
    // does not know.
    const TexelFormat* pick(GLenum internal, GLenum type, GLenum* base = nullptr) {
        GLenum ignored = 0;
        return texChooseTexelFormat(c.get(), internal, type, base ? base : &ignored);
    }
};

}  // namespace

// Collects the ids in a set, where a duplicate would collapse and leave the size short of
// kTexelFormatCount. The ids have a gap before the highest, so an id must not be taken for a row's
// position; the second half looks its rows up with texTexelFormatById.
TEST(TexelFormats, TableHoldsFortyTwoDistinctLayouts) {
    std::set<int32_t> ids;
    for (const TexelFormat& row : kTexelFormats) ids.insert(row.id);
    EXPECT_EQ(ids.size(), kTexelFormatCount);
    EXPECT_EQ(ids.count(41), 0u) << "no layout has id 41";
    EXPECT_EQ(*ids.rbegin(), 42);
    // The expected fields of one layout, in the order the initialisers below use. block is 0 for
    // plain texels and 4 for the S3TC layouts, and bits is the cost of one texel: a 16-byte DXT5
    // block over 4 x 4 texels gives 128 / 16 = 8.
    struct Row {
        int32_t id;
        int32_t block, r, g, b, a, l, i, depth, bits;
        GLenum storeFormat, storeType;
        int32_t align;
    };
    // Values of the layouts themselves: an RGBX texel reports its fourth
    // byte as alpha, BGRX does not; blocks average 4 or 8 bits a texel.
    const Row rows[] = {
        {3, 0, 0, 0, 0, 8, 8, 0, 0, 16, kPixFormatLuminanceAlphaPair, GL_UNSIGNED_BYTE, 1},
        {4, 0, 5, 6, 5, 0, 0, 0, 0, 16, GL_RGB, kPixType565, 2},
        {6, 0, 5, 5, 5, 1, 0, 0, 0, 16, GL_RGBA, kPixType1555, 2},
        {8, 0, 8, 8, 8, 0, 0, 0, 0, 32, GL_BGRA, GL_UNSIGNED_BYTE, 1},
        {10, 0, 8, 8, 8, 8, 0, 0, 0, 32, GL_RGBA, GL_UNSIGNED_BYTE, 1},
        {11, 4, 5, 6, 5, 0, 0, 0, 0, 4, GL_COMPRESSED_RGB_S3TC_DXT1_EXT, GL_UNSIGNED_BYTE, 1},
        {13, 4, 5, 6, 5, 8, 0, 0, 0, 8, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, GL_UNSIGNED_BYTE, 1},
        {15, 0, 0, 0, 0, 0, 0, 0, 32, 32, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, 2},
        {28, 0, 16, 16, 16, 16, 0, 0, 0, 64, GL_RGBA, GL_UNSIGNED_SHORT, 1},
        {40, 0, 0, 0, 0, 16, 16, 0, 0, 32, kPixFormatLuminanceAlphaPair, kPixTypeHalfFloat, 1},
        {42, 0, 10, 10, 10, 2, 0, 0, 0, 32, GL_BGRA, GL_UNSIGNED_INT_2_10_10_10_REV, 1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.id);
        const TexelFormat* f = texTexelFormatById(r.id);
        // A missing id ends the test here, before the null pointer is read by the checks that
        // follow.
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->blockSize, r.block);
        EXPECT_EQ(f->redBits, r.r);
        EXPECT_EQ(f->greenBits, r.g);
        EXPECT_EQ(f->blueBits, r.b);
        EXPECT_EQ(f->alphaBits, r.a);
        EXPECT_EQ(f->luminanceBits, r.l);
        EXPECT_EQ(f->intensityBits, r.i);
        EXPECT_EQ(f->depthBits, r.depth);
        EXPECT_EQ(f->bitsPerTexel, r.bits);
        EXPECT_EQ(f->storeFormat, r.storeFormat);
        EXPECT_EQ(f->storeType, r.storeType);
        EXPECT_EQ(f->rowAlignment, r.align);
        // Checked for the listed rows only. Id 14, which the chooser gives for GL_DU8DV8_KVL, is
        // not among them.
        EXPECT_NE(f->fetch2D, nullptr) << "every layout but the bump map's has a fetch";
    }
}

// Runs the chooser once per row on a fresh context and checks both results, the layout's id and
// the base format. Unknown formats and the layouts that must never come out are tried afterwards.
TEST(TexelFormats, ChooserFollowsTypeDepthAndGeneration) {
    struct Row {
        const char* what;
        int32_t colorBits;
        bool keep32, bgra, floats, s3tc;
        GLenum internal, type;
        int32_t id;
        GLenum base;
    };
    // Unsized formats follow the desktop depth and the 32-bit option: GL_RGB bytes give 8 at 32
    // bits with the option on, but 4 without it or at 16 bits. Sized ones such as GL_RGBA8 ignore
    // both. The bgra flag picks 7 or 8 over 9 or 10, except that GL_BGRA gives 7 even with it off.
    // Component counts 3 and 4 report GL_RGB and GL_RGBA as base. With compression off, DXT1 RGB
    // of 4-4-4-4 texels falls back to GL_RGB and ends at 4, as the plain GL_RGB row does.
    const Row rows[] = {
        {"RGB bytes, 16-bit desktop", 16, true, true, false, true, GL_RGB, GL_UNSIGNED_BYTE, 4, GL_RGB},
        {"RGB bytes, 32-bit, keep 32", 32, true, true, false, true, GL_RGB, GL_UNSIGNED_BYTE, 8, GL_RGB},
        {"RGB bytes, 32-bit, keep 32, RGBA order", 32, true, false, false, true, 3, GL_UNSIGNED_BYTE, 10, GL_RGB},
        {"RGB bytes, 32-bit, convert to 16", 32, false, true, false, true, GL_RGB, GL_UNSIGNED_BYTE, 4, GL_RGB},
        {"RGB 5-6-5 takes the general rule", 32, true, true, false, true, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, 8, GL_RGB},
        {"RGB of 4-4-4-4 texels", 32, true, true, false, true, GL_RGB, GL_UNSIGNED_SHORT_4_4_4_4, 4, GL_RGB},
        {"RGBA 1-5-5-5 reversed, 32-bit", 32, true, true, false, true, GL_RGBA, GL_UNSIGNED_SHORT_1_5_5_5_REV, 6, GL_RGBA},
        {"RGBA 1-5-5-5 reversed, 16-bit", 16, true, true, false, true, GL_RGBA, GL_UNSIGNED_SHORT_1_5_5_5_REV, 6, GL_RGBA},
        {"RGBA 3-3-2", 32, true, true, false, true, 4, GL_UNSIGNED_BYTE_3_3_2, 5, GL_RGBA},
        {"RGBA bytes, 16-bit desktop", 16, true, true, false, true, GL_RGBA, GL_UNSIGNED_BYTE, 5, GL_RGBA},
        {"RGBA8 blue first", 32, false, true, false, true, GL_RGBA8, GL_UNSIGNED_BYTE, 7, GL_RGBA},
        {"RGBA8 red first", 16, false, false, false, true, GL_RGBA8, GL_UNSIGNED_BYTE, 9, GL_RGBA},
        {"RGB8 blue first", 32, false, true, false, true, GL_RGB8, GL_FLOAT, 8, GL_RGB},
        {"RGB8 red first", 32, false, false, false, true, GL_RGB8, GL_FLOAT, 10, GL_RGB},
        {"BGRA everywhere", 16, false, false, false, true, GL_BGRA, GL_UNSIGNED_BYTE, 7, GL_RGBA},
        {"RGBA16 without float textures", 32, true, true, false, true, GL_RGBA16, GL_UNSIGNED_SHORT, 7, GL_RGBA},
        {"RGBA16 with float textures", 32, true, true, true, true, GL_RGBA16, GL_UNSIGNED_SHORT, 27, GL_RGBA},
        {"RGBA float32 without float textures", 32, true, false, false, true, GL_RGBA_FLOAT32_KVL, GL_FLOAT, 9, GL_RGBA},
        {"RGB float16 with float textures", 32, true, false, true, true, GL_RGB_FLOAT16_KVL, GL_FLOAT, 36, GL_RGB},
        {"RGB10 with float textures", 32, true, false, true, true, GL_RGB10, GL_FLOAT, 42, GL_RGB},
        {"luminance 16", 32, true, false, true, true, GL_LUMINANCE16, GL_UNSIGNED_SHORT, 29, GL_LUMINANCE},
        {"DXT1 RGBA with compression", 32, true, true, false, true, GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, GL_UNSIGNED_BYTE, 11, GL_RGBA},
        {"DXT1 RGB without compression", 32, true, true, false, false, GL_COMPRESSED_RGB_S3TC_DXT1_EXT, GL_UNSIGNED_SHORT_4_4_4_4, 4, GL_RGB},
        {"generic RGBA with compression", 32, true, true, false, true, GL_COMPRESSED_RGBA, GL_UNSIGNED_BYTE, 13, GL_RGBA},
        {"generic RGBA without compression", 32, true, true, false, false, GL_COMPRESSED_RGBA, GL_UNSIGNED_BYTE, 7, GL_RGBA},
        {"S3 RGB is DXT1 whatever the option", 32, true, true, false, false, GL_RGB_S3TC, GL_UNSIGNED_BYTE, 11, GL_RGB},
        {"S3 RGBA4 is DXT3", 32, true, true, false, false, GL_RGBA4_S3TC, GL_UNSIGNED_BYTE, 12, GL_RGBA},
        {"depth 24", 32, true, true, false, true, GL_DEPTH_COMPONENT24, GL_UNSIGNED_INT, 15, GL_DEPTH_COMPONENT},
        {"offset pair", 32, true, true, false, true, GL_DU8DV8_KVL, GL_BYTE, 14, GL_DUDV_KVL},
        {"intensity", 32, true, true, false, true, GL_INTENSITY4, GL_UNSIGNED_BYTE, 2, GL_INTENSITY},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        ChooserContext c(r.colorBits, r.keep32, r.bgra, r.floats, r.s3tc);
        // No row expects a base of 0, so the check below passes only if the chooser wrote one.
        GLenum base = 0;
        const TexelFormat* f = c.pick(r.internal, r.type, &base);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->id, r.id);
        EXPECT_EQ(base, r.base);
    }
    ChooserContext c(32, true, true);
    // A marker that is no base format, so a write on the failing path would show.
    GLenum base = 0x1234;
    EXPECT_EQ(c.pick(GL_RGBA32F_ARB + 100, GL_FLOAT, &base), nullptr);
    EXPECT_EQ(c.pick(5, GL_UNSIGNED_BYTE, &base), nullptr) << "component counts stop at 4";
    EXPECT_EQ(base, 0x1234u) << "an unknown format leaves the base format alone";
    // The blue-first high-precision layouts are in the table but never chosen.
    ChooserContext wide(32, true, true, true);
    // Sweeps each value below 0x9000 with floatTexturesSupported and the blue-first flag both on,
    // the settings under which a blue-first high-precision layout would be likeliest to appear.
    // Only GL_UNSIGNED_BYTE is tried as the type.
    for (GLenum internal = 0; internal < 0x9000; ++internal) {
        const TexelFormat* f = wide.pick(internal, GL_UNSIGNED_BYTE);
        // Values that are no known internal format give null and are passed over.
        if (!f) continue;
        for (int32_t never : {17, 18, 25, 26, 33, 34}) EXPECT_NE(f->id, never) << std::hex << internal;
    }
}

// Sizes in 64 bits: the one spare byte of uncompressed rows, blocks of at
// least 4 x 4, doubled with alpha, and sizes past 2^32 that must not wrap.
// Blocks are chosen only when the option is on and the chip samples them;
// otherwise the format is chosen again under the unsized rule. The S3 forms
// are blocks whatever either says.
TEST(TexelFormats, S3tcNeedsTheOptionAndTheChip) {
    struct Row {
        bool option, chip;
        GLenum internal;
        int32_t id;
    };
    // The fallback ids are those of the unsized formats on this 32-bit, blue-first context: 8 for
    // RGB and 7 for RGBA. The last row has the chip flag off and still expects a block layout.
    constexpr Row kRows[] = {
        {true, true, GL_COMPRESSED_RGB_S3TC_DXT1_EXT, 11},
        {true, false, GL_COMPRESSED_RGB_S3TC_DXT1_EXT, 8},
        {false, true, GL_COMPRESSED_RGB_S3TC_DXT1_EXT, 8},
        {true, true, GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, 12},
        {true, false, GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, 7},
        {true, true, GL_COMPRESSED_RGBA, 13},
        {true, false, GL_COMPRESSED_RGBA, 7},
        {true, false, GL_RGB_S3TC, 11},
    };
    for (const Row& r : kRows) {
        SCOPED_TRACE(testing::Message() << std::hex << r.internal << " option " << r.option << " chip " << r.chip);
        ChooserContext c(32, true, true, false, r.option);
        // Must follow the constructor, which sets this flag to 1.
        c.c->limits.s3tcSupported = r.chip;
        // The gate is checked apart from the choice because the two can differ: for GL_RGB_S3TC it
        // is false here while the id is still 11.
        EXPECT_EQ(texS3tcEnabled(c.c.get()), r.option && r.chip);
        const TexelFormat* f = c.pick(r.internal, GL_UNSIGNED_BYTE);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->id, r.id);
    }
}

// Compares texLevelBytes with sizes worked out by hand for plain and block layouts, including
// volumes.
TEST(TexelFormats, LevelBytes) {
    struct Row {
        int32_t id, width, height, depth;
        uint64_t bytes;
    };
    // Plain texels: id 9 at 3 x 5 takes 3 * 4 * 5 + 1 = 61, the extra byte being added once for
    // the level and not per row or slice. Blocks round each side up to whole blocks, count every
    // slice and add no byte: id 12 at 8 x 8 x 2 takes 2 * 2 * 16 * 2 = 128. The last two rows
    // guard the width of the arithmetic: 2147483649 is past a signed 32-bit integer, and
    // 4294967297 would wrap to 1 in an unsigned one.
    const Row rows[] = {
        {9, 3, 5, 1, 61},
        {7, 66, 66, 3, 66ull * 4 * 66 * 3 + 1},
        {13, 2, 2, 1, 16},
        {11, 16, 16, 1, 128},
        {11, 1, 1, 1, 8},
        {12, 8, 8, 2, 128},
        {11, 6, 6, 1, 32},   // 2 x 2 whole blocks
        {13, 5, 9, 1, 96},   // 2 x 3 blocks of 16 bytes
        {19, 512, 512, 512, 2147483649ull},
        {7, 1024, 1024, 1024, 4294967297ull},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.id << " " << r.width << "x" << r.height << "x" << r.depth);
        EXPECT_EQ(texLevelBytes(texTexelFormatById(r.id), r.width, r.height, r.depth), r.bytes);
    }
}
