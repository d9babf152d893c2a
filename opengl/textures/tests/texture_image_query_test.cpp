// Texture images and texture-coordinate generation read back through the
// exports: round trips through glTexImage2D in several client layouts, a
// level held as S3TC blocks, the refusals in their order, and the level and
// parameter rows whose conversions are easy to get wrong.
#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "include/gl_kvl.h"
#include "opengl/core/matrix_stack.h"
#include "opengl/core/tests/gl_entry_fixture.h"
#include "opengl/shell/proc_address.h"
#include "opengl/textures/image_procs.h"
#include "opengl/textures/texel_format.h"
#include "opengl/textures/textures.h"
#include "platform/opengl32/gl_exports.h"

namespace {

constexpr uint8_t kUntouched = 0xA5;

class TexImageQuery : public hlxtest::GlEntryTest {
protected:
    void SetUp() override {
        GlEntryTest::SetUp();
        ASSERT_TRUE(Start());
    }
    // A 2 x 2 RGBA level: red, green / blue, white (bottom row first).
    void RgbaLevel() {
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, kTexels);
        ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    }
    static constexpr uint8_t kTexels[16] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
};

TEST_F(TexImageQuery, RoundTripsThroughTheClientLayouts) {
    RgbaLevel();
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    uint8_t rgba[16];
    std::memset(rgba, kUntouched, sizeof rgba);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    EXPECT_EQ(std::memcmp(rgba, kTexels, sizeof rgba), 0);

    uint8_t bgra[16];
    glGetTexImage(GL_TEXTURE_2D, 0, GL_BGRA, GL_UNSIGNED_BYTE, bgra);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    for (int p = 0; p < 4; ++p) {
        SCOPED_TRACE(p);
        EXPECT_EQ(bgra[4 * p + 0], kTexels[4 * p + 2]);
        EXPECT_EQ(bgra[4 * p + 1], kTexels[4 * p + 1]);
        EXPECT_EQ(bgra[4 * p + 2], kTexels[4 * p + 0]);
        EXPECT_EQ(bgra[4 * p + 3], kTexels[4 * p + 3]);
    }

    // Red in the top five bits, green in the middle six, blue in the low five.
    uint16_t packed[4] = {};
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, packed);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    EXPECT_EQ(packed[0], 0xF800);
    EXPECT_EQ(packed[1], 0x07E0);
    EXPECT_EQ(packed[2], 0x001F);
    EXPECT_EQ(packed[3], 0xFFFF);
}

using Compressed2D = void (*)(GLenum, GLint, GLenum, GLsizei, GLsizei, GLint, GLsizei, const void*);
using TexImage3D = void (*)(GLenum, GLint, GLint, GLsizei, GLsizei, GLsizei, GLint, GLenum, GLenum, const void*);

// A DXT1 block, colour 0 red and colour 1 blue (colour 0 the larger: four
// colours), its first row of texels index 1, the rest index 0.
TEST_F(TexImageQuery, BlockLevelIsDecodedBeforeTheRead) {
    const uint8_t block[8] = {0x00, 0xF8, 0x1F, 0x00, 0x55, 0x00, 0x00, 0x00};
    reinterpret_cast<Compressed2D>(icdLookupProc("glCompressedTexImage2DARB"))(
        GL_TEXTURE_2D, 0, GL_COMPRESSED_RGB_S3TC_DXT1_EXT, 4, 4, 0, sizeof block, block);
    ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    uint8_t texels[4][4][4];
    std::memset(texels, kUntouched, sizeof texels);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            SCOPED_TRACE(testing::Message() << x << "," << y);
            const std::array<uint8_t, 4> want = y == 0 ? std::array<uint8_t, 4>{0, 0, 255, 255}
                                                       : std::array<uint8_t, 4>{255, 0, 0, 255};
            EXPECT_EQ(std::memcmp(texels[y][x], want.data(), 4), 0);
        }

    // The decode buffer cannot be had: out of memory, nothing written.
    static void* (*plain)(size_t, size_t);
    plain = c()->ws.alloc;
    c()->ws.alloc = [](size_t count, size_t size) -> void* { return size * count >= 256 ? nullptr : plain(count, size); };
    std::memset(texels, kUntouched, sizeof texels);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels);
    c()->ws.alloc = plain;
    EXPECT_EQ(glGetError(), GLenum(GL_OUT_OF_MEMORY));
    EXPECT_EQ(texels[0][0][0], kUntouched);
}

// A 4 x 4 x 2 level held as DXT1 blocks: the first slice red, the second
// blue, colours a block holds exactly. Each slice reads back whole, and
// nothing past the two slices is touched.
TEST_F(TexImageQuery, EverySliceOfABlockVolumeIsDecoded) {
    uint8_t image[2][16][4];
    for (int k = 0; k < 16; ++k) {
        const uint8_t red[4] = {255, 0, 0, 255}, blue[4] = {0, 0, 255, 255};
        std::memcpy(image[0][k], red, 4);
        std::memcpy(image[1][k], blue, 4);
    }
    reinterpret_cast<TexImage3D>(icdLookupProc("glTexImage3D"))(GL_TEXTURE_3D, 0, GL_COMPRESSED_RGB_S3TC_DXT1_EXT, 4, 4,
                                                                 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, image);
    ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    GLint depth = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_3D, 0, GL_TEXTURE_DEPTH, &depth);
    ASSERT_EQ(depth, 2);
    uint8_t texels[2 * 4 * 4 * 4 + 4];
    std::memset(texels, kUntouched, sizeof texels);
    glGetTexImage(GL_TEXTURE_3D, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    const uint8_t red[4] = {255, 0, 0, 255}, blue[4] = {0, 0, 255, 255};
    for (int z = 0; z < 2; ++z)
        for (int k = 0; k < 16; ++k) {
            SCOPED_TRACE(testing::Message() << "slice " << z << " texel " << k);
            EXPECT_EQ(std::memcmp(texels + (z * 16 + k) * 4, z == 0 ? red : blue, 4), 0);
        }
    EXPECT_EQ(texels[2 * 4 * 4 * 4], kUntouched);
}

// A block format has no room for a border: an explicit one is refused with
// GL_INVALID_OPERATION by every entry that specifies a level, and the level
// already there stays as it was. (A generic compressed request with a
// border is kept as plain texels instead: image_procs_test.cpp.)
TEST_F(TexImageQuery, BorderedBlockLevelsAreRefused) {
    const uint8_t block[8] = {0x00, 0xF8, 0x1F, 0x00, 0x00, 0x00, 0x00, 0x00};
    reinterpret_cast<Compressed2D>(icdLookupProc("glCompressedTexImage2DARB"))(
        GL_TEXTURE_2D, 0, GL_COMPRESSED_RGB_S3TC_DXT1_EXT, 4, 4, 0, sizeof block, block);
    ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    // 6 x 6 x 6 texels: a 4 x 4 x 4 image inside a border.
    std::vector<uint8_t> image(6 * 6 * 6 * 4, 0x80);
    std::vector<uint8_t> blocks(64, 0);
    struct Row {
        const char* what;
        void (*call)(const uint8_t* image, const uint8_t* blocks);
        GLenum target;  // where the level left as it was is looked at
    };
    const Row rows[] = {
        {"glTexImage2D DXT1",
         [](const uint8_t* i, const uint8_t*) {
             glTexImage2D(GL_TEXTURE_2D, 0, GL_COMPRESSED_RGB_S3TC_DXT1_EXT, 6, 6, 1, GL_RGBA, GL_UNSIGNED_BYTE, i);
         },
         GL_TEXTURE_2D},
        {"glTexImage2D DXT5",
         [](const uint8_t* i, const uint8_t*) {
             glTexImage2D(GL_TEXTURE_2D, 0, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 6, 6, 1, GL_RGBA, GL_UNSIGNED_BYTE, i);
         },
         GL_TEXTURE_2D},
        {"glCopyTexImage2D DXT1",
         [](const uint8_t*, const uint8_t*) {
             glCopyTexImage2D(GL_TEXTURE_2D, 0, GL_COMPRESSED_RGB_S3TC_DXT1_EXT, 0, 0, 6, 6, 1);
         },
         GL_TEXTURE_2D},
        {"glCopyTexImage2D DXT3",
         [](const uint8_t*, const uint8_t*) {
             glCopyTexImage2D(GL_TEXTURE_2D, 0, GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, 0, 0, 6, 6, 1);
         },
         GL_TEXTURE_2D},
        {"glCopyTexImage1D DXT5",
         [](const uint8_t*, const uint8_t*) {
             glCopyTexImage1D(GL_TEXTURE_1D, 0, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 0, 0, 6, 1);
         },
         GL_TEXTURE_1D},
        {"glTexImage1D DXT1",
         [](const uint8_t* i, const uint8_t*) {
             glTexImage1D(GL_TEXTURE_1D, 0, GL_COMPRESSED_RGB_S3TC_DXT1_EXT, 6, 1, GL_RGBA, GL_UNSIGNED_BYTE, i);
         },
         GL_TEXTURE_1D},
        {"glTexImage2D no image",
         [](const uint8_t*, const uint8_t*) {
             glTexImage2D(GL_TEXTURE_2D, 0, GL_COMPRESSED_RGB_S3TC_DXT1_EXT, 6, 6, 1, GL_RGBA, GL_UNSIGNED_BYTE,
                          nullptr);
         },
         GL_TEXTURE_2D},
        {"glCompressedTexImage2DARB",
         [](const uint8_t*, const uint8_t* b) {
             reinterpret_cast<Compressed2D>(icdLookupProc("glCompressedTexImage2DARB"))(
                 GL_TEXTURE_2D, 0, GL_COMPRESSED_RGB_S3TC_DXT1_EXT, 6, 6, 1, 32, b);
         },
         GL_TEXTURE_2D},
        {"glTexImage3D DXT1",
         [](const uint8_t* i, const uint8_t*) {
             reinterpret_cast<TexImage3D>(icdLookupProc("glTexImage3D"))(
                 GL_TEXTURE_3D, 0, GL_COMPRESSED_RGB_S3TC_DXT1_EXT, 6, 6, 6, 1, GL_RGBA, GL_UNSIGNED_BYTE, i);
         },
         GL_TEXTURE_3D},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        r.call(image.data(), blocks.data());
        // A 1D level takes no block format at all, with a border or without.
        EXPECT_EQ(glGetError(), r.target == GL_TEXTURE_1D ? GLenum(GL_INVALID_ENUM) : GLenum(GL_INVALID_OPERATION));
        GLint width = -1;
        glGetTexLevelParameteriv(r.target, 0, GL_TEXTURE_WIDTH, &width);
        EXPECT_EQ(width, r.target == GL_TEXTURE_2D ? 4 : 0);
        uint8_t texels[4 * 4 * 4 + 4];
        std::memset(texels, kUntouched, sizeof texels);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels);
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        EXPECT_EQ(texels[0], 255);
        EXPECT_EQ(texels[4 * 4 * 4], kUntouched);
    }
}

// A 1D level held as blocks with border rows above and below its image
// (no entry makes one now, but a level laid out so must still read back):
// the image row is decoded from the blocks that hold it, and the read stays
// inside what was decoded.
TEST_F(TexImageQuery, ABorderedBlockRowIsReadFromItsOwnRow) {
    c()->options.optTextureCompression = 1;
    ASSERT_TRUE(texS3tcEnabled(c()));
    TexObject* t = c()->textures.units[0].bound[kTexTarget1D];
    ASSERT_NE(t, nullptr);
    ASSERT_NE(t->allocLevel(c(), t, 0, GL_COMPRESSED_RGB_S3TC_DXT1_EXT, 6, 3, 3, 1, 1), nullptr);
    TexLevel* r = t->levels[0];
    ASSERT_EQ(r->formatId, kTexelIdDxt1);
    // Colour 0 white (not above colour 1: three colours), every index 0.
    const uint8_t white[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0};
    for (uint64_t at = 0; at + 8 <= r->storageBytes; at += 8)
        std::memcpy(static_cast<uint8_t*>(r->data) + at, white, 8);
    uint8_t texels[6 * 4 + 4];
    std::memset(texels, kUntouched, sizeof texels);
    glGetTexImage(GL_TEXTURE_1D, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    for (int k = 0; k < 6 * 4; ++k) EXPECT_EQ(texels[k], 0xFF) << "component " << k;
    EXPECT_EQ(texels[6 * 4], kUntouched);
}

// Reading one face must not move the object off the face array other
// contexts sharing it draw from, not even while the read runs.
TEST_F(TexImageQuery, CubeFaceReadLeavesTheObjectsFaceArray) {
    const uint8_t red[4] = {255, 0, 0, 255}, green[4] = {0, 255, 0, 255};
    glBindTexture(GL_TEXTURE_CUBE_MAP, 5);
    glTexImage2D(GL_TEXTURE_CUBE_MAP_POSITIVE_X, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, red);
    glTexImage2D(GL_TEXTURE_CUBE_MAP_NEGATIVE_Z, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, green);
    ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    static TexObject* cube;
    static TexLevel** seen;
    static PixConvertLevelImageProc plain;
    cube = texObjectForTarget(c(), GL_TEXTURE_CUBE_MAP);
    ASSERT_NE(cube, nullptr);
    TexLevel** const before = cube->levels;
    seen = nullptr;
    plain = c()->imageProcs.convertImageFetchProc;
    c()->imageProcs.convertImageFetchProc = [](GLContext* ctx, const TexLevel* r, PixelXferDesc* d, int32_t t) {
        seen = cube->levels;
        plain(ctx, r, d, t);
    };
    uint8_t texel[4];
    std::memset(texel, kUntouched, sizeof texel);
    glGetTexImage(GL_TEXTURE_CUBE_MAP_POSITIVE_X, 0, GL_RGBA, GL_UNSIGNED_BYTE, texel);
    c()->imageProcs.convertImageFetchProc = plain;
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    EXPECT_EQ(std::memcmp(texel, red, 4), 0);
    EXPECT_EQ(seen, before);
    EXPECT_EQ(cube->levels, before);
}

// Integer forms of float parameters: truncated toward zero, saturated at
// the ends of the 32-bit range; the float forms as set.
TEST_F(TexImageQuery, FloatParametersInTheIntegerForm) {
    struct Row {
        GLenum pname;
        GLfloat set;
        GLint asInt;
    };
    const Row rows[] = {
        {GL_TEXTURE_MIN_LOD, -1000.0f, -1000},
        {GL_TEXTURE_MAX_LOD, 1e10f, INT_MAX},
        {GL_TEXTURE_MIN_LOD, -1e10f, INT_MIN},
        {GL_TEXTURE_MAX_LOD, 2.5f, 2},
        {GL_TEXTURE_MIN_LOD, -2.5f, -2},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << std::hex << r.pname << " " << r.set);
        glTexParameterf(GL_TEXTURE_2D, r.pname, r.set);
        ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        GLint i = 7;
        glGetTexParameteriv(GL_TEXTURE_2D, r.pname, &i);
        EXPECT_EQ(i, r.asInt);
        GLfloat f = 7.0f;
        glGetTexParameterfv(GL_TEXTURE_2D, r.pname, &f);
        EXPECT_EQ(f, r.set);
    }
}

using Bytes = std::array<uint8_t, 4>;

// Every component within `slack` of the one wanted.
::testing::AssertionResult Near(const uint8_t* got, const Bytes& want, int slack) {
    for (int k = 0; k < 4; ++k)
        if (std::abs(int(got[k]) - int(want[k])) > slack)
            return ::testing::AssertionFailure() << "component " << k << ": " << int(got[k]) << " for "
                                                 << int(want[k]);
    return ::testing::AssertionSuccess();
}

// An 8 x 8 image of one colour, level 0 of a texture that makes its own
// mipmaps. No draw follows: the levels above must exist when read all the
// same, each in the base format's components (luminance and intensity
// read as red, alpha alone as alpha).
TEST_F(TexImageQuery, GeneratedLevelsReadBackBeforeAnyDraw) {
    struct Row {
        GLenum internalFormat;
        Bytes want;
        int slack;  // block colours are held in 5:6:5
    };
    constexpr Row rows[] = {
        {GL_RGBA8, {200, 100, 48, 150}, 1},        {GL_LUMINANCE8, {200, 0, 0, 255}, 1},
        {GL_ALPHA8, {0, 0, 0, 150}, 1},
        {GL_INTENSITY8, {200, 0, 0, 255}, 1},      {GL_LUMINANCE8_ALPHA8, {200, 0, 0, 150}, 1},
        {GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, {200, 100, 48, 150}, 4},
    };
    std::vector<uint8_t> image;
    for (int k = 0; k < 64; ++k) image.insert(image.end(), {200, 100, 48, 150});
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << std::hex << r.internalFormat);
        GLuint name = 0;
        glGenTextures(1, &name);
        glBindTexture(GL_TEXTURE_2D, name);
        glTexParameteri(GL_TEXTURE_2D, GL_GENERATE_MIPMAP, GL_TRUE);
        glTexImage2D(GL_TEXTURE_2D, 0, GLint(r.internalFormat), 8, 8, 0, GL_RGBA, GL_UNSIGNED_BYTE, image.data());
        for (GLint level : {1, 3}) {
            SCOPED_TRACE(level);
            uint8_t out[16 * 4];
            std::memset(out, kUntouched, sizeof out);
            glGetTexImage(GL_TEXTURE_2D, level, GL_RGBA, GL_UNSIGNED_BYTE, out);
            EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
            const int texels = (8 >> level) * (8 >> level);
            for (int k = 0; k < texels; ++k) EXPECT_TRUE(Near(out + 4 * k, r.want, r.slack)) << "texel " << k;
        }
        glDeleteTextures(1, &name);
    }
}

using TexImage1D = void (*)(GLenum, GLint, GLint, GLsizei, GLint, GLenum, GLenum, const void*);

// One object, its level 0 given again in another format: the chain the
// first image had built is laid out afresh in the new format, whichever
// entry takes the new image, and the levels above read the new colour.
TEST_F(TexImageQuery, ANewBaseImageRebuildsTheChainInItsFormat) {
    struct Row {
        const char* what;
        GLenum target;
        GLenum first, second;
        Bytes want;
        int slack;
    };
    constexpr Row rows[] = {
        {"2D, then blocks", GL_TEXTURE_2D, GL_INTENSITY8, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, {200, 100, 48, 150}, 4},
        {"2D, then generic blocks", GL_TEXTURE_2D, GL_LUMINANCE8, GL_COMPRESSED_RGB_ARB, {200, 100, 48, 255}, 4},
        {"1D", GL_TEXTURE_1D, GL_INTENSITY8, GL_RGBA8, {200, 100, 48, 150}, 1},
    };
    std::vector<uint8_t> image;
    for (int k = 0; k < 64; ++k) image.insert(image.end(), {200, 100, 48, 150});
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        GLuint name = 0;
        glGenTextures(1, &name);
        glBindTexture(r.target, name);
        glTexParameteri(r.target, GL_GENERATE_MIPMAP, GL_TRUE);
        uint8_t out[16 * 4];
        for (GLenum format : {r.first, r.second}) {
            if (r.target == GL_TEXTURE_1D)
                glTexImage1D(GL_TEXTURE_1D, 0, GLint(format), 8, 0, GL_RGBA, GL_UNSIGNED_BYTE, image.data());
            else
                glTexImage2D(GL_TEXTURE_2D, 0, GLint(format), 8, 8, 0, GL_RGBA, GL_UNSIGNED_BYTE, image.data());
            ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
            // Reading a level builds the chain of the image in place.
            glGetTexImage(r.target, 1, GL_RGBA, GL_UNSIGNED_BYTE, out);
        }
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        EXPECT_TRUE(Near(out, r.want, r.slack));
        glDeleteTextures(1, &name);
    }
}

// A level without alpha may be held four bytes a texel; what the fourth
// byte got from an RGBA image is no alpha of the level's: it reads 1.
TEST_F(TexImageQuery, ColourLevelsWithoutAlphaReadFullAlpha) {
    constexpr GLenum formats[] = {GL_RGB8, GL_RGB16, GL_RGB};
    constexpr uint8_t texel[4] = {200, 100, 48, 60};
    for (GLenum f : formats) {
        SCOPED_TRACE(testing::Message() << std::hex << f);
        glTexImage2D(GL_TEXTURE_2D, 0, GLint(f), 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, texel);
        uint8_t bytes[4];
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, bytes);
        EXPECT_EQ(bytes[3], 255);
        float floats[4];
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_FLOAT, floats);
        EXPECT_EQ(floats[3], 1.0f);
        uint8_t alpha = 0;
        glGetTexImage(GL_TEXTURE_2D, 0, GL_ALPHA, GL_UNSIGNED_BYTE, &alpha);
        EXPECT_EQ(alpha, 255);
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    }
}

// Depth levels read back as depth values, at the precision each keeps;
// a depth level is not read as colours nor a colour level as depth.
TEST_F(TexImageQuery, DepthLevelsReadBackAsDepth) {
    struct Row {
        GLenum internalFormat;
        float tolerance;
    };
    constexpr Row rows[] = {
        {GL_DEPTH_COMPONENT, 1.0f / 65535},
        {GL_DEPTH_COMPONENT16, 1.0f / 65535},
        {GL_DEPTH_COMPONENT24, 1e-6f},
        {GL_DEPTH_COMPONENT32, 1e-6f},
    };
    constexpr float depths[4] = {0.0f, 0.25f, 0.6f, 1.0f};
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << std::hex << r.internalFormat);
        glTexImage2D(GL_TEXTURE_2D, 0, GLint(r.internalFormat), 4, 1, 0, GL_DEPTH_COMPONENT, GL_FLOAT, depths);
        float out[4] = {-1, -1, -1, -1};
        glGetTexImage(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT, GL_FLOAT, out);
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        for (int k = 0; k < 4; ++k) EXPECT_NEAR(out[k], depths[k], r.tolerance) << k;
        uint16_t shorts[4] = {};
        glGetTexImage(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT, shorts);
        EXPECT_EQ(shorts[1], 16384);
        EXPECT_EQ(shorts[3], 65535);

        uint8_t colours[16];
        std::memset(colours, kUntouched, sizeof colours);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, colours);
        EXPECT_EQ(glGetError(), GLenum(GL_INVALID_OPERATION));
        EXPECT_EQ(colours[0], kUntouched);
    }
    RgbaLevel();
    float depth = -1;
    glGetTexImage(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT, GL_FLOAT, &depth);
    EXPECT_EQ(glGetError(), GLenum(GL_INVALID_OPERATION));
    EXPECT_EQ(depth, -1);
}

// Red, green, blue and transparent white as 5:5:5:1 shorts, given in
// either byte order, into a 5:5:5:1 level and an 8-bit one: the full
// five-bit values are full bytes.
TEST_F(TexImageQuery, PackedShortsInEitherByteOrder) {
    constexpr uint16_t shorts[4] = {0xF801, 0x07C1, 0x003F, 0xFFFE};
    constexpr uint8_t want[16] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 0};
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    for (GLenum internal : {GL_RGBA, GL_RGB5_A1, GL_RGBA8}) {
        for (GLint swap : {0, 1}) {
            SCOPED_TRACE(testing::Message() << std::hex << internal << " swap " << swap);
            uint16_t image[4];
            for (int k = 0; k < 4; ++k) image[k] = swap ? uint16_t(shorts[k] >> 8 | shorts[k] << 8) : shorts[k];
            glPixelStorei(GL_UNPACK_SWAP_BYTES, swap);
            glTexImage2D(GL_TEXTURE_2D, 0, GLint(internal), 2, 2, 0, GL_RGBA, GL_UNSIGNED_SHORT_5_5_5_1, image);
            glPixelStorei(GL_UNPACK_SWAP_BYTES, 0);
            uint8_t out[16];
            std::memset(out, kUntouched, sizeof out);
            glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, out);
            EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
            for (int k = 0; k < 16; ++k) EXPECT_EQ(out[k], want[k]) << k;
        }
    }
}

TEST_F(TexImageQuery, RefusalsWriteNothing) {
    RgbaLevel();
    glBindTexture(GL_TEXTURE_RECTANGLE_KVL, 3);
    const GLint limit = GLint(c()->limits.maxTextureLevels);
    struct Row {
        const char* what;
        GLenum target;
        GLint level;
        GLenum format, type, error;
    };
    const Row rows[] = {
        {"unknown target before a bad level", 0x1234, -1, GL_RGBA, GL_UNSIGNED_BYTE, GL_INVALID_ENUM},
        {"proxy 2D", GL_PROXY_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, GL_INVALID_ENUM},
        {"proxy rectangle", GL_PROXY_TEXTURE_RECTANGLE_KVL, 0, GL_RGBA, GL_UNSIGNED_BYTE, GL_INVALID_ENUM},
        {"proxy cube map", GL_PROXY_TEXTURE_CUBE_MAP, 0, GL_RGBA, GL_UNSIGNED_BYTE, GL_INVALID_ENUM},
        {"level at the limit", GL_TEXTURE_2D, limit, GL_RGBA, GL_UNSIGNED_BYTE, GL_INVALID_VALUE},
        {"negative level", GL_TEXTURE_2D, -1, GL_RGBA, GL_UNSIGNED_BYTE, GL_INVALID_VALUE},
        {"colour index", GL_TEXTURE_2D, 0, GL_COLOR_INDEX, GL_UNSIGNED_BYTE, GL_INVALID_ENUM},
        {"bitmap type", GL_TEXTURE_2D, 0, GL_RGBA, GL_BITMAP, GL_INVALID_ENUM},
        {"5_6_5 into RGBA", GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_SHORT_5_6_5, GL_INVALID_OPERATION},
        {"8_8_8_8 into RGB", GL_TEXTURE_2D, 0, GL_RGB, GL_UNSIGNED_INT_8_8_8_8, GL_INVALID_OPERATION},
        {"rectangle level 1", GL_TEXTURE_RECTANGLE_KVL, 1, GL_RGBA, GL_UNSIGNED_BYTE, GL_INVALID_VALUE},
        {"level never made", GL_TEXTURE_2D, 3, GL_RGBA, GL_UNSIGNED_BYTE, GL_NO_ERROR},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        uint8_t out[64];
        std::memset(out, kUntouched, sizeof out);
        glGetTexImage(r.target, r.level, r.format, r.type, out);
        EXPECT_EQ(glGetError(), r.error);
        EXPECT_EQ(out[0], kUntouched);
    }
    // No buffer to write into: nothing happens, and nothing is wrong.
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    uint8_t out[16];
    std::memset(out, kUntouched, sizeof out);
    Begin();
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, out);
    End();
    EXPECT_EQ(glGetError(), GLenum(GL_INVALID_OPERATION));
    EXPECT_EQ(out[0], kUntouched);
}

TEST_F(TexImageQuery, LevelAndParameterRows) {
    // Width 4 plus a border texel at each end.
    uint8_t row[6 * 4];
    for (size_t k = 0; k < sizeof row; ++k) row[k] = uint8_t(k * 9 + 1);
    glTexImage1D(GL_TEXTURE_1D, 0, GL_RGBA, 6, 1, GL_RGBA, GL_UNSIGNED_BYTE, row);
    ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    // One row of six texels, borders included, and not a byte past it.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    uint8_t back[sizeof row + 8];
    std::memset(back, kUntouched, sizeof back);
    glGetTexImage(GL_TEXTURE_1D, 0, GL_RGBA, GL_UNSIGNED_BYTE, back);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    EXPECT_EQ(std::memcmp(back, row, sizeof row), 0);
    EXPECT_EQ(back[sizeof row], kUntouched);
    GLint v = -1;
    glGetTexLevelParameteriv(GL_TEXTURE_1D, 0, GL_TEXTURE_HEIGHT, &v);
    EXPECT_EQ(v, 1);
    glGetTexLevelParameteriv(GL_TEXTURE_1D, 0, GL_TEXTURE_WIDTH, &v);
    EXPECT_EQ(v, 6);

    // Truncated toward zero in the integer form.
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MIN_LOD, -0.7f);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_LOD, &v);
    EXPECT_EQ(v, 0);

    v = -1;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, GLint(c()->limits.maxTextureLevels), GL_TEXTURE_WIDTH, &v);
    EXPECT_EQ(glGetError(), GLenum(GL_INVALID_VALUE));
    glGetTexLevelParameteriv(0x1234, GLint(c()->limits.maxTextureLevels), GL_TEXTURE_WIDTH, &v);
    EXPECT_EQ(glGetError(), GLenum(GL_INVALID_ENUM));
    EXPECT_EQ(v, -1);
}

// A display list hands a plane's doubles over at 4-byte alignment.
TEST_F(TexImageQuery, TexGenPlanesNeedNoEightByteAlignment) {
    alignas(8) unsigned char storage[40] = {};
    const GLdouble plane[4] = {0.5, -2.0, 0.0, 3.0};
    std::memcpy(storage + 4, plane, sizeof plane);
    glTexGendv(GL_S, GL_OBJECT_PLANE, reinterpret_cast<const GLdouble*>(storage + 4));
    ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    GLdouble d[4] = {};
    glGetTexGendv(GL_S, GL_OBJECT_PLANE, d);
    EXPECT_EQ(d[0], 0.5);
    EXPECT_EQ(d[1], -2.0);
    EXPECT_EQ(d[3], 3.0);
}

TEST_F(TexImageQuery, TexGenReadsBackInEveryForm) {
    glTexGeni(GL_S, GL_TEXTURE_GEN_MODE, GL_SPHERE_MAP);
    const GLfloat object[4] = {1.4f, -2.5f, 0.0f, 3.0f};
    glTexGenfv(GL_T, GL_OBJECT_PLANE, object);
    // An eye plane is kept as the modelview of the call leaves it: the
    // plane times the inverse of a translation by (5, 0, 0).
    glMatrixMode(GL_MODELVIEW);
    glTranslatef(5.0f, 0.0f, 0.0f);
    const GLfloat eye[4] = {1.0f, 0.0f, 0.0f, 0.0f};
    glTexGenfv(GL_R, GL_EYE_PLANE, eye);
    ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));

    GLfloat f[4] = {};
    glGetTexGenfv(GL_S, GL_TEXTURE_GEN_MODE, f);
    EXPECT_EQ(f[0], GLfloat(GL_SPHERE_MAP));
    GLint i[4] = {};
    glGetTexGeniv(GL_S, GL_TEXTURE_GEN_MODE, i);
    EXPECT_EQ(i[0], GLint(GL_SPHERE_MAP));

    glGetTexGeniv(GL_T, GL_OBJECT_PLANE, i);
    EXPECT_EQ(i[0], 1);
    EXPECT_EQ(i[1], -3);  // half away from zero
    EXPECT_EQ(i[3], 3);
    GLdouble d[4] = {};
    glGetTexGendv(GL_T, GL_OBJECT_PLANE, d);
    EXPECT_EQ(d[0], GLdouble(1.4f));
    EXPECT_EQ(d[1], -2.5);

    glGetTexGenfv(GL_R, GL_EYE_PLANE, f);
    EXPECT_FLOAT_EQ(f[0], 1.0f);
    EXPECT_FLOAT_EQ(f[3], -5.0f);

    const GLint sentinel[4] = {7, 7, 7, 7};
    std::memcpy(i, sentinel, sizeof i);
    glGetTexGeniv(GL_S + 4, GL_TEXTURE_GEN_MODE, i);
    EXPECT_EQ(glGetError(), GLenum(GL_INVALID_ENUM));
    glGetTexGeniv(GL_S, GL_TEXTURE_GEN_S, i);
    EXPECT_EQ(glGetError(), GLenum(GL_INVALID_ENUM));
    EXPECT_EQ(std::memcmp(i, sentinel, sizeof i), 0);
}

}  // namespace
