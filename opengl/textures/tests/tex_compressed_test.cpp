// S3TC block images as an application reaches them through the exports:
// which calls take the block formats and with which error the others are
// refused, the sizes of block data, the formats the context lists, and what
// DXT1's transparent code reads as in each of its two formats.
#include "opengl/textures/tex_compressed.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "include/gl_kvl.h"
#include "opengl/core/tests/gl_entry_fixture.h"
#include "opengl/shell/proc_address.h"
#include "opengl/textures/texel_format.h"
#include "opengl/textures/texture_objects.h"
#include "platform/opengl32/gl_exports.h"

namespace {

using Compressed2D = void (*)(GLenum, GLint, GLenum, GLsizei, GLsizei, GLint, GLsizei, const void*);
using CompressedSub2D = void (*)(GLenum, GLint, GLint, GLint, GLsizei, GLsizei, GLenum, GLsizei, const void*);
using TexImage3D = void (*)(GLenum, GLint, GLint, GLsizei, GLsizei, GLsizei, GLint, GLenum, GLenum, const void*);

// One DXT1 block in three-colour mode (colour 0 not above colour 1): white
// and black endpoints, every texel code 3, the transparent one.
constexpr uint8_t kTransparentBlock[8] = {0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

class TexCompressed : public hlxtest::GlEntryTest {
protected:
    void SetUp() override {
        GlEntryTest::SetUp();
        ASSERT_TRUE(Start());
        ASSERT_TRUE(texS3tcEnabled(c()));
    }
    TexObject* Bound(uint32_t index) { return c()->textures.units[0].bound[index]; }
    static void Image2D(GLenum format, GLsizei w, GLsizei h, GLsizei bytes, const void* data) {
        reinterpret_cast<Compressed2D>(icdLookupProc("glCompressedTexImage2DARB"))(GL_TEXTURE_2D, 0, format, w, h, 0,
                                                                                   bytes, data);
    }
    static void SubImage2D(GLint x, GLint y, GLsizei w, GLsizei h, GLenum format, GLsizei bytes, const void* data) {
        reinterpret_cast<CompressedSub2D>(icdLookupProc("glCompressedTexSubImage2DARB"))(GL_TEXTURE_2D, 0, x, y, w,
                                                                                         h, format, bytes, data);
    }
    static std::vector<GLint> ListedFormats() {
        GLint count = -1;
        glGetIntegerv(GL_NUM_COMPRESSED_TEXTURE_FORMATS, &count);
        std::vector<GLint> formats(size_t(std::max(count, 0)) + 1, -1);
        glGetIntegerv(GL_COMPRESSED_TEXTURE_FORMATS, formats.data());
        EXPECT_EQ(formats.back(), -1) << "more formats written than counted";
        formats.pop_back();
        return formats;
    }
};

}  // namespace

// An empty image is zero bytes of blocks: a whole image or a sub-image of
// 0 x 0 with an image size of 0 is no error, and a sub-image of nothing
// changes nothing. Sizes still have to match the blocks a non-empty image
// covers.
TEST_F(TexCompressed, BlockDataIsAsLongAsTheBlocksCoveringTheImage) {
    std::vector<uint8_t> blocks(64 * 16, 0x5A);
    Image2D(GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 16, 16, 16 * 16, blocks.data());
    ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    struct Row {
        const char* what;
        GLsizei w, h, bytes;
        GLenum error;
    };
    const Row subRows[] = {
        {"0 x 0, 0 bytes", 0, 0, 0, GL_NO_ERROR},
        {"4 x 0, 0 bytes", 4, 0, 0, GL_NO_ERROR},
        {"0 x 0, one block's bytes", 0, 0, 16, GL_INVALID_VALUE},
        {"4 x 4, one block", 4, 4, 16, GL_NO_ERROR},
        {"8 x 4, one block's bytes", 8, 4, 16, GL_INVALID_VALUE},
    };
    const std::vector<uint8_t> zeros(64, 0);
    for (const Row& r : subRows) {
        SCOPED_TRACE(r.what);
        SubImage2D(4, 4, r.w, r.h, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, r.bytes, zeros.data());
        EXPECT_EQ(glGetError(), r.error);
    }
    // Only the one 4 x 4 sub-image wrote: block (1, 1) of the 4 x 4 blocks.
    const auto* held = static_cast<const uint8_t*>(Bound(kTexTarget2D)->levels[0]->data);
    for (int b = 0; b < 16; ++b)
        for (int k = 0; k < 16; ++k) EXPECT_EQ(held[16 * b + k], b == 5 ? 0 : 0x5A) << "block " << b;

    const Row imageRows[] = {
        {"0 x 0, 0 bytes", 0, 0, 0, GL_NO_ERROR},
        {"0 x 0, one block's bytes", 0, 0, 8, GL_INVALID_VALUE},
        {"2 x 2, one block", 2, 2, 8, GL_NO_ERROR},
        {"8 x 8, four blocks", 8, 8, 32, GL_NO_ERROR},
        {"8 x 8, three blocks' bytes", 8, 8, 24, GL_INVALID_VALUE},
    };
    for (const Row& r : imageRows) {
        SCOPED_TRACE(r.what);
        Image2D(GL_COMPRESSED_RGB_S3TC_DXT1_EXT, r.w, r.h, r.bytes, blocks.data());
        EXPECT_EQ(glGetError(), r.error);
    }
}

// DXT1 blocks hold two formats. A sub-image names the level's own format:
// the opaque form into the one with one-bit alpha (or the other way round)
// is GL_INVALID_OPERATION, as DXT3 into DXT5 is, and writes nothing.
TEST_F(TexCompressed, SubImagesNameTheLevelsOwnFormat) {
    struct Row {
        GLenum level, sub;
        GLsizei blockBytes;
        GLenum error;
    };
    const Row rows[] = {
        {GL_COMPRESSED_RGB_S3TC_DXT1_EXT, GL_COMPRESSED_RGB_S3TC_DXT1_EXT, 8, GL_NO_ERROR},
        {GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, 8, GL_NO_ERROR},
        {GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, GL_COMPRESSED_RGB_S3TC_DXT1_EXT, 8, GL_INVALID_OPERATION},
        {GL_COMPRESSED_RGB_S3TC_DXT1_EXT, GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, 8, GL_INVALID_OPERATION},
        {GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 16, GL_INVALID_OPERATION},
    };
    const std::vector<uint8_t> fill(4 * 16, 0x33), zeros(16, 0);
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << std::hex << "level 0x" << r.level << ", sub-image 0x" << r.sub);
        Image2D(r.level, 8, 8, 4 * r.blockBytes, fill.data());
        ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        SubImage2D(4, 0, 4, 4, r.sub, r.blockBytes, zeros.data());
        EXPECT_EQ(glGetError(), r.error);
        const auto* held = static_cast<const uint8_t*>(Bound(kTexTarget2D)->levels[0]->data);
        EXPECT_EQ(held[r.blockBytes], r.error ? 0x33 : 0) << "the second block";
    }
}

// The listed formats are those an application may pick to compress any
// image into: DXT1 with one-bit alpha is taken by every block entry but not
// listed, and while blocks cannot be stored nothing is listed at all.
TEST_F(TexCompressed, ListedFormatsAreTheGeneralPurposeOnes) {
    const std::vector<GLint> listed = ListedFormats();
    EXPECT_EQ(listed, (std::vector<GLint>{GL_COMPRESSED_RGB_S3TC_DXT1_EXT, GL_COMPRESSED_RGBA_S3TC_DXT3_EXT,
                                          GL_COMPRESSED_RGBA_S3TC_DXT5_EXT}));
    Image2D(GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, 4, 4, 8, kTransparentBlock);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR)) << "taken though not listed";
    c()->options.optTextureCompression = 0;
    EXPECT_TRUE(ListedFormats().empty());
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// DXT1's transparent code reads as transparent black in the format with
// one-bit alpha, and as opaque black in the opaque format, whose texels all
// have alpha 1: read back as 4:4:4:4 the texel is 0x0000 and 0x000F.
TEST_F(TexCompressed, TransparentCodeReadsByTheLevelsFormat) {
    struct Row {
        GLenum format;
        uint16_t texel;
    };
    for (const Row& r : {Row{GL_COMPRESSED_RGB_S3TC_DXT1_EXT, 0x000F}, Row{GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, 0x0000}}) {
        SCOPED_TRACE(testing::Message() << std::hex << "0x" << r.format);
        Image2D(r.format, 1, 1, 8, kTransparentBlock);
        ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        uint16_t texel[2] = {0xA5A5, 0xA5A5};
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_SHORT_4_4_4_4, texel);
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        EXPECT_EQ(texel[0], r.texel);
        EXPECT_EQ(texel[1], 0xA5A5);
        uint8_t rgba[4] = {};
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
        EXPECT_EQ(rgba[3], r.texel ? 255 : 0);
    }
}

// The explicit block formats exist while S3TC storage does, and name 2D
// images (faces and volumes too): every image entry refuses them on a 1D
// target, and every entry refuses them with S3TC off, with GL_INVALID_ENUM,
// leaving the level there as it was. A generic compressed request is no
// error anywhere; on a 1D target it is kept as plain texels.
TEST_F(TexCompressed, ExplicitBlockFormatsOnlyWhereBlocksCanBe) {
    const std::vector<uint8_t> image(4 * 4 * 4 * 4, 0x80);
    glTexImage1D(GL_TEXTURE_1D, 0, GL_RGBA, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, image.data());
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, image.data());
    reinterpret_cast<TexImage3D>(icdLookupProc("glTexImage3D"))(GL_TEXTURE_3D, 0, GL_RGBA, 4, 4, 4, 0, GL_RGBA,
                                                                 GL_UNSIGNED_BYTE, image.data());
    ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    struct Row {
        const char* what;
        bool s3tc;
        void (*call)(GLenum internal, const uint8_t* image);
        GLenum target;  // whose level 0 must stay a 4-wide RGBA level
    };
    const Row rows[] = {
        {"glTexImage1D", true,
         [](GLenum f, const uint8_t* i) { glTexImage1D(GL_TEXTURE_1D, 0, GLint(f), 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, i); },
         GL_TEXTURE_1D},
        {"glCopyTexImage1D", true, [](GLenum f, const uint8_t*) { glCopyTexImage1D(GL_TEXTURE_1D, 0, f, 0, 0, 4, 0); },
         GL_TEXTURE_1D},
        {"glTexImage2D without S3TC", false,
         [](GLenum f, const uint8_t* i) {
             glTexImage2D(GL_TEXTURE_2D, 0, GLint(f), 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, i);
         },
         GL_TEXTURE_2D},
        {"glCopyTexImage2D without S3TC", false,
         [](GLenum f, const uint8_t*) { glCopyTexImage2D(GL_TEXTURE_2D, 0, f, 0, 0, 4, 4, 0); }, GL_TEXTURE_2D},
        {"glTexImage3D without S3TC", false,
         [](GLenum f, const uint8_t* i) {
             reinterpret_cast<TexImage3D>(icdLookupProc("glTexImage3D"))(GL_TEXTURE_3D, 0, GLint(f), 4, 4, 4, 0,
                                                                          GL_RGBA, GL_UNSIGNED_BYTE, i);
         },
         GL_TEXTURE_3D},
        {"glTexImage1D without S3TC", false,
         [](GLenum f, const uint8_t* i) { glTexImage1D(GL_TEXTURE_1D, 0, GLint(f), 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, i); },
         GL_TEXTURE_1D},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        c()->options.optTextureCompression = r.s3tc ? 1 : 0;
        for (const GLenum format : {GLenum(GL_COMPRESSED_RGB_S3TC_DXT1_EXT), GLenum(GL_COMPRESSED_RGBA_S3TC_DXT1_EXT),
                                    GLenum(GL_COMPRESSED_RGBA_S3TC_DXT3_EXT), GLenum(GL_COMPRESSED_RGBA_S3TC_DXT5_EXT),
                                    GLenum(GL_RGB_S3TC)}) {
            SCOPED_TRACE(testing::Message() << std::hex << "0x" << format);
            r.call(format, image.data());
            EXPECT_EQ(glGetError(), GLenum(GL_INVALID_ENUM));
            GLint internal = 0, width = 0;
            glGetTexLevelParameteriv(r.target, 0, GL_TEXTURE_INTERNAL_FORMAT, &internal);
            glGetTexLevelParameteriv(r.target, 0, GL_TEXTURE_WIDTH, &width);
            EXPECT_EQ(internal, GL_RGBA);
            EXPECT_EQ(width, 4);
        }
    }
    c()->options.optTextureCompression = 1;
    glTexImage1D(GL_TEXTURE_1D, 0, GL_COMPRESSED_RGBA, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, image.data());
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    GLint compressed = 1, internal = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_1D, 0, GL_TEXTURE_COMPRESSED, &compressed);
    glGetTexLevelParameteriv(GL_TEXTURE_1D, 0, GL_TEXTURE_INTERNAL_FORMAT, &internal);
    EXPECT_EQ(compressed, 0);
    EXPECT_EQ(internal, GL_RGBA);
    uint8_t back[4 * 4] = {};
    glGetTexImage(GL_TEXTURE_1D, 0, GL_RGBA, GL_UNSIGNED_BYTE, back);
    for (uint8_t v : back) EXPECT_EQ(v, 0x80);
}
