// Sub-images and compressed images through the GL entries of a current
// Gen3 context: the range rule with borders, storage and target checks in
// order, block images and their sizes, block sub-images, the read-back of
// blocks, and the entries that refuse every call.
#include "opengl/textures/tex_subimage.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "include/gl_kvl.h"
#include "opengl/core/tests/gl_entry_fixture.h"
#include "opengl/shell/proc_address.h"
#include "opengl/textures/dxt_codec.h"
#include "opengl/textures/tex_compressed.h"
#include "opengl/textures/texture_objects.h"
#include "platform/opengl32/gl_exports.h"

namespace {

using Compressed2D = void (*)(GLenum, GLint, GLenum, GLsizei, GLsizei, GLint, GLsizei, const void*);
using CompressedSub2D = void (*)(GLenum, GLint, GLint, GLint, GLsizei, GLsizei, GLenum, GLsizei, const void*);
using Compressed1D = void (*)(GLenum, GLint, GLenum, GLsizei, GLint, GLsizei, const void*);
using CompressedSub3D = void (*)(GLenum, GLint, GLint, GLint, GLint, GLsizei, GLsizei, GLsizei, GLenum, GLsizei,
                                 const void*);
using GetCompressed = void (*)(GLenum, GLint, void*);
using TexSub3D = void (*)(GLenum, GLint, GLint, GLint, GLint, GLsizei, GLsizei, GLsizei, GLenum, GLenum,
                          const void*);

// DXT1 packs a 4 x 4 block of texels into 8 bytes and DXT5 into 16, and the image sizes in these
// tests follow from that: 16 x 16 is 16 blocks, so 128 bytes as DXT1 and 256 as DXT5.
constexpr GLenum kDxt1 = GL_COMPRESSED_RGB_S3TC_DXT1_EXT;
constexpr GLenum kDxt5 = GL_COMPRESSED_RGBA_S3TC_DXT5_EXT;

// F has to match the entry's real signature, since the cast checks nothing. A name the lookup does
// not know would only show up at the call, which is why SetUp tests the three pointers it keeps.
template <typename F>
F Proc(const char* name) {
    return reinterpret_cast<F>(icdLookupProc(name));
}

// Holds the block entries shared by the tests, looked up after Start has succeeded. Entries that
// one test alone needs are fetched there through Proc.
class SubImages : public hlxtest::GlEntryTest {
protected:
    void SetUp() override {
        GlEntryTest::SetUp();
        ASSERT_TRUE(Start());
        compressed_ = Proc<Compressed2D>("glCompressedTexImage2DARB");
        compressedSub_ = Proc<CompressedSub2D>("glCompressedTexSubImage2DARB");
        getCompressed_ = Proc<GetCompressed>("glGetCompressedTexImageARB");
        ASSERT_TRUE(compressed_ && compressedSub_ && getCompressed_);
    }
    // The object bound on unit 0 for a kTexTarget index, read straight from the context, so
    // looking at it goes through no GL entry and cannot disturb the error a test is about to read.
    TexObject* Bound(uint32_t index) { return c()->textures.units[0].bound[index]; }
    GLint LevelInt(GLenum target, GLint level, GLenum pname) {
        // A query that is refused and writes nothing returns -1, which no expected size or flag
        // here equals.
        GLint v = -1;
        glGetTexLevelParameteriv(target, level, pname, &v);
        return v;
    }
    Compressed2D compressed_ = nullptr;
    CompressedSub2D compressedSub_ = nullptr;
    GetCompressed getCompressed_ = nullptr;
};

}  // namespace

// The range rule on a 4 x 4 level with a border of 1 (6 x 6 stored): an
// empty rectangle may sit on the far edge, not past it; offsets reach down
// to -border; the checks before it keep their order.
TEST_F(SubImages, RangesCountTheBorder) {
    // The sizes given include the border, so the inner level is 4 x 4 and offsets count from its
    // first texel: on each axis the stored texels run from -1 to 4 and the far edge is 5.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 6, 6, 1, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    // 144 bytes, as much as the largest accepted rectangle reads: 6 x 6 texels of 4 bytes.
    const uint8_t texel[4 * 6 * 6] = {};
    struct Row {
        const char* name;
        GLenum target;
        GLint level, x, y;
        GLsizei w, h;
        GLenum format, type;
        GLenum error;
    };
    constexpr GLenum kUb = GL_UNSIGNED_BYTE;
    // On x, offset plus width may reach 5. An empty rectangle at 5 fits and one at 6 does not; 2 +
    // 4 = 6 is too far as well. Rows with two things wrong pin the order of the checks: level 12
    // has no storage either, yet gives the level's error, and the packed type gives its own error
    // before the stencil format can.
    const Row rows[] = {
        {"whole level with its border", GL_TEXTURE_2D, 0, -1, -1, 6, 6, GL_BGRA, kUb, GL_NO_ERROR},
        {"empty at width - border", GL_TEXTURE_2D, 0, 5, 0, 0, 1, GL_BGRA, kUb, GL_NO_ERROR},
        {"empty one further", GL_TEXTURE_2D, 0, 6, 0, 0, 1, GL_BGRA, kUb, GL_INVALID_VALUE},
        {"below -border", GL_TEXTURE_2D, 0, -2, 0, 1, 1, GL_BGRA, kUb, GL_INVALID_VALUE},
        {"past the far edge", GL_TEXTURE_2D, 0, 2, 2, 4, 1, GL_BGRA, kUb, GL_INVALID_VALUE},
        {"negative height", GL_TEXTURE_2D, 0, 0, 0, 1, -1, GL_BGRA, kUb, GL_INVALID_VALUE},
        {"empty width skips the y check", GL_TEXTURE_2D, 0, 0, 9, 0, 1, GL_BGRA, kUb, GL_NO_ERROR},
        {"no storage at level 1", GL_TEXTURE_2D, 1, 0, 0, 1, 1, GL_BGRA, kUb, GL_INVALID_OPERATION},
        {"level 12 before storage", GL_TEXTURE_2D, 12, 0, 0, 1, 1, GL_BGRA, kUb, GL_INVALID_VALUE},
        {"a proxy", GL_PROXY_TEXTURE_2D, 0, 0, 0, 1, 1, GL_BGRA, kUb, GL_INVALID_ENUM},
        {"a 1D object", GL_TEXTURE_1D, 0, 0, 0, 1, 1, GL_BGRA, kUb, GL_INVALID_ENUM},
        {"depth pixels into colour", GL_TEXTURE_2D, 0, 0, 0, 1, 1, GL_DEPTH_COMPONENT, kUb, GL_INVALID_OPERATION},
        {"stencil pixels", GL_TEXTURE_2D, 0, 0, 0, 1, 1, GL_STENCIL_INDEX, kUb, GL_INVALID_ENUM},
        {"packed type before format", GL_TEXTURE_2D, 0, 0, 0, 1, 1, GL_STENCIL_INDEX, GL_UNSIGNED_SHORT_5_6_5,
         GL_INVALID_OPERATION},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        glTexSubImage2D(r.target, r.level, r.x, r.y, r.w, r.h, r.format, r.type, texel);
        // Reading the error also clears it, so each row starts with none pending.
        EXPECT_EQ(glGetError(), r.error);
    }
    // The call is valid outside a begin/end pair, so the error comes from the pair. It is read
    // after End because glGetError is itself refused inside the pair.
    Begin();
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 1, 1, GL_BGRA, GL_UNSIGNED_BYTE, texel);
    End();
    EXPECT_EQ(glGetError(), GLenum(GL_INVALID_OPERATION));

    // 1D and 3D take the same rule on their own axes.
    glTexImage1D(GL_TEXTURE_1D, 0, GL_RGBA8, 8, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    // Eight texels without a border: 8 + 0 sits on the far edge, while 7 + 2 = 9 in the next call
    // runs past it.
    glTexSubImage1D(GL_TEXTURE_1D, 0, 8, 0, GL_BGRA, GL_UNSIGNED_BYTE, texel);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    glTexSubImage1D(GL_TEXTURE_1D, 0, 7, 2, GL_BGRA, GL_UNSIGNED_BYTE, texel);
    EXPECT_EQ(glGetError(), GLenum(GL_INVALID_VALUE));
    auto sub3D = Proc<TexSub3D>("glTexSubImage3D");
    // No 3D image exists yet, so even a rectangle that would fit any volume is refused, with the
    // same error as the empty 2D level above.
    sub3D(GL_TEXTURE_3D, 0, 0, 0, 0, 1, 1, 1, GL_BGRA, GL_UNSIGNED_BYTE, texel);
    EXPECT_EQ(glGetError(), GLenum(GL_INVALID_OPERATION)) << "no storage";
    using TexImage3D = void (*)(GLenum, GLint, GLint, GLsizei, GLsizei, GLsizei, GLint, GLenum, GLenum, const void*);
    Proc<TexImage3D>("glTexImage3D")(GL_TEXTURE_3D, 0, GL_RGBA8, 2, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    // The volume is two slices deep: one slice at z 1 ends at 2 and fits, one at z 2 ends at 3 and
    // does not.
    sub3D(GL_TEXTURE_3D, 0, 0, 0, 1, 2, 2, 1, GL_BGRA, GL_UNSIGNED_BYTE, texel);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    sub3D(GL_TEXTURE_3D, 0, 0, 0, 2, 2, 2, 1, GL_BGRA, GL_UNSIGNED_BYTE, texel);
    EXPECT_EQ(glGetError(), GLenum(GL_INVALID_VALUE));
}

// Sub-images mark the sub-image group while a target is enabled, and tell
// the object the rectangle written.
TEST_F(SubImages, MarksAndChangedRegion) {
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 8, 8, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    // Static, so that the lambda below can reach it without a capture. It outlives the test body,
    // hence the clear before use.
    static std::vector<std::vector<int32_t>> changes;
    changes.clear();
    // Installed after the image is defined, so the list holds nothing but the sub-images that
    // follow.
    Bound(kTexTarget2D)->levelChanged = [](GLContext*, TexObject*, uint32_t level, uint32_t face, int32_t x,
                                           int32_t y, int32_t z, int32_t w, int32_t h, int32_t d) -> uint32_t {
        changes.push_back({int32_t(level), int32_t(face), x, y, z, w, h, d});
        return 1;
    };
    const uint8_t texels[64] = {};
    // Drops the marks left by defining the image; otherwise they could be taken for marks of the
    // sub-image.
    gcClearValidation(c());
    glTexSubImage2D(GL_TEXTURE_2D, 0, 2, 3, 4, 2, GL_BGRA, GL_UNSIGNED_BYTE, texels);
    EXPECT_FALSE(Marked(VALIDATE_TEXTURE_IMAGE)) << "no target enabled";
    glEnable(GL_TEXTURE_2D);
    // Cleared again so that nothing glEnable marks is counted against the sub-image.
    gcClearValidation(c());
    glTexSubImage2D(GL_TEXTURE_2D, 0, 2, 3, 4, 2, GL_BGRA, GL_UNSIGNED_BYTE, texels);
    // The sub-image shows in the second word alone; bit 0x200 of the first word has to stay clear.
    EXPECT_EQ(c()->validation.dirtyGroups2 & 0x4u, 0x4u);
    EXPECT_EQ(c()->validation.dirtyGroups & 0x200u, 0u);
    // Two entries, because the call made with no target enabled still reached the object although
    // it marked nothing. The second is level 0, face 0, origin (2, 3, 0) and size 4 x 2 x 1: a 2D
    // rectangle is reported as one slice deep.
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_EQ(changes[1], (std::vector<int32_t>{0, 0, 2, 3, 0, 4, 2, 1}));
}

// glCompressedTexImage2D: capability, target, format, border, size, level
// and object, in that order; a stored image reads back byte for byte.
TEST_F(SubImages, CompressedImagesCheckInOrderAndReadBack) {
    uint8_t blocks[256];
    // Multiplying by 7, which is odd, gives 256 different byte values, so a block that is moved or
    // swapped cannot compare equal.
    for (uint32_t i = 0; i < sizeof blocks; ++i) blocks[i] = uint8_t(i * 7 + 3);
    struct Row {
        const char* name;
        GLenum target;
        GLint level;
        GLenum format;
        GLsizei w, h;
        GLint border;
        GLsizei size;
        GLenum error;
    };
    // Refused rows keep their other arguments right where they can, so that the error has one
    // cause: width 12 comes with 96 bytes, the proper size of 3 x 4 blocks. A 2 x 2 level still
    // takes one whole block. The cube row is wrong in both shape and format, and the shape's error
    // shows which is checked first.
    const Row rows[] = {
        {"16 x 16 DXT1 of 128 bytes", GL_TEXTURE_2D, 0, kDxt1, 16, 16, 0, 128, GL_NO_ERROR},
        {"256 bytes", GL_TEXTURE_2D, 0, kDxt1, 16, 16, 0, 256, GL_INVALID_VALUE},
        {"a border", GL_TEXTURE_2D, 0, kDxt1, 16, 16, 1, 128, GL_INVALID_OPERATION},
        {"2 x 2 DXT1 takes 8", GL_TEXTURE_2D, 1, kDxt1, 2, 2, 0, 8, GL_NO_ERROR},
        {"2 x 2 DXT5 takes 16", GL_TEXTURE_2D, 1, kDxt5, 2, 2, 0, 16, GL_NO_ERROR},
        {"1D target", GL_TEXTURE_1D, 0, kDxt1, 16, 16, 0, 128, GL_INVALID_ENUM},
        {"proxy target", GL_PROXY_TEXTURE_2D, 0, kDxt1, 16, 16, 0, 128, GL_INVALID_ENUM},
        {"rectangle target", GL_TEXTURE_RECTANGLE_KVL, 0, kDxt1, 16, 16, 0, 128, GL_INVALID_ENUM},
        {"cube face not square before the format", GL_TEXTURE_CUBE_MAP_POSITIVE_Z, 0, GL_RGBA8, 16, 8, 0, 64,
         GL_INVALID_VALUE},
        {"plain internal format", GL_TEXTURE_2D, 0, GL_RGBA8, 16, 16, 0, 128, GL_INVALID_ENUM},
        {"level 12", GL_TEXTURE_2D, 12, kDxt1, 16, 16, 0, 128, GL_INVALID_VALUE},
        {"width 12", GL_TEXTURE_2D, 0, kDxt1, 12, 16, 0, 96, GL_INVALID_VALUE},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        compressed_(r.target, r.level, r.format, r.w, r.h, r.border, r.size, blocks);
        EXPECT_EQ(glGetError(), r.error);
    }
    // Several refused rows aimed at level 0 after the first one stored it; the size, the width and
    // the bytes read back show that they left it alone.
    EXPECT_EQ(LevelInt(GL_TEXTURE_2D, 0, GL_TEXTURE_COMPRESSED_IMAGE_SIZE), 128);
    EXPECT_EQ(LevelInt(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH), 16);
    // One byte more than the image, filled with 0xEE, to catch a read-back that writes too far.
    uint8_t back[129];
    std::memset(back, 0xEE, sizeof back);
    getCompressed_(GL_TEXTURE_2D, 0, back);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    EXPECT_EQ(std::memcmp(back, blocks, 128), 0);
    EXPECT_EQ(back[128], 0xEE) << "nothing past the image";

    glTexImage2D(GL_TEXTURE_2D, 2, GL_RGBA8, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    // Level 2 was asked for as plain GL_RGBA8, so it has no compressed image to give. Level 3 was
    // never stored and is no error, while level 12 is outside the range.
    getCompressed_(GL_TEXTURE_2D, 2, back);
    EXPECT_EQ(glGetError(), GLenum(GL_INVALID_OPERATION));
    getCompressed_(GL_TEXTURE_2D, 3, back);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR)) << "a level without storage gives nothing";
    getCompressed_(GL_TEXTURE_2D, 12, back);
    EXPECT_EQ(glGetError(), GLenum(GL_INVALID_VALUE));

    // The same arguments stored an image in the first row above, so the refusal comes from the
    // option. The plain entry is held to it too when it is asked for an S3TC internal format.
    c()->options.optTextureCompression = 0;
    compressed_(GL_TEXTURE_2D, 0, kDxt1, 16, 16, 0, 128, blocks);
    EXPECT_EQ(glGetError(), GLenum(GL_INVALID_ENUM));
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB_S3TC, 4, 4, 0, GL_RGB, GL_UNSIGNED_BYTE, nullptr);
    EXPECT_EQ(glGetError(), GLenum(GL_INVALID_ENUM));
    // The option alone is not enough: the chip must sample the blocks.
    c()->options.optTextureCompression = 1;
    c()->limits.s3tcSupported = 0;
    compressed_(GL_TEXTURE_2D, 0, kDxt1, 16, 16, 0, 128, blocks);
    EXPECT_EQ(glGetError(), GLenum(GL_INVALID_ENUM));
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB_S3TC, 4, 4, 0, GL_RGB, GL_UNSIGNED_BYTE, nullptr);
    EXPECT_EQ(glGetError(), GLenum(GL_INVALID_ENUM));
}

// A generic compressed format the context keeps as plain texels (no S3TC
// here, or a format never stored in blocks) reads back as those texels, as
// many bytes as the level's compressed image size says and no more.
TEST_F(SubImages, GenericCompressedLevelsKeptAsTexelsReadBack) {
    // With S3TC and both automatic compression options off, the generic formats below have to be
    // kept as texels.
    c()->options.optTextureCompression = 0;
    c()->options.textureAutoCompress = c()->options.textureAutoCompressAlpha = 0;
    struct Row {
        GLenum internal, format;
        GLsizei size;
        GLint bytes;
    };
    // Both sizes come to 16 bytes: 2 x 2 texels of 4 bytes, and 4 x 4 of one byte.
    constexpr Row kRows[] = {
        {GL_COMPRESSED_RGBA, GL_BGRA, 2, 16},
        {GL_COMPRESSED_ALPHA, GL_ALPHA, 4, 16},
    };
    for (const Row& r : kRows) {
        SCOPED_TRACE(testing::Message() << std::hex << r.internal);
        std::vector<uint8_t> texels(size_t(r.bytes));
        for (size_t i = 0; i < texels.size(); ++i) texels[i] = uint8_t(0x40 + i);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexImage2D(GL_TEXTURE_2D, 0, GLint(r.internal), r.size, r.size, 0, r.format, GL_UNSIGNED_BYTE,
                     texels.data());
        ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        // The level says it is not compressed, yet the compressed size query still gives its byte
        // count, which is what a caller needs to size the read-back buffer.
        EXPECT_EQ(LevelInt(GL_TEXTURE_2D, 0, GL_TEXTURE_COMPRESSED), 0);
        EXPECT_EQ(LevelInt(GL_TEXTURE_2D, 0, GL_TEXTURE_COMPRESSED_IMAGE_SIZE), r.bytes);
        std::vector<uint8_t> back(size_t(r.bytes) + 1, 0xEE);
        getCompressed_(GL_TEXTURE_2D, 0, back.data());
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        EXPECT_EQ(std::memcmp(back.data(), texels.data(), texels.size()), 0);
        EXPECT_EQ(back.back(), 0xEE) << "nothing past the image";
    }
}

// A block sub-image replaces whole blocks only: on a 16 x 16 DXT5 level
// (four 16-byte blocks a row) the 8 x 8 rectangle at (4, 4) is blocks
// (1, 1), (2, 1), (1, 2) and (2, 2): bytes 80-111 and 144-175.
TEST_F(SubImages, BlockSubImagesReplaceTheirBlocks) {
    uint8_t image[256];
    // The patch bytes run from 0x80 to 0xBF and never equal this fill, so a block written in the
    // wrong place stands out.
    std::memset(image, 0x11, sizeof image);
    compressed_(GL_TEXTURE_2D, 0, kDxt5, 16, 16, 0, 256, image);
    ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    uint8_t patch[64];
    for (uint32_t i = 0; i < sizeof patch; ++i) patch[i] = uint8_t(0x80 + i);
    compressedSub_(GL_TEXTURE_2D, 0, 4, 4, 8, 8, kDxt5, 64, patch);
    ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    // The pointer is kept for the rest of the test, which relies on sub-images writing into the
    // level's storage without replacing it.
    const auto* stored = static_cast<const uint8_t*>(Bound(kTexTarget2D)->levels[0]->data);
    for (uint32_t i = 0; i < 256; ++i) {
        SCOPED_TRACE(i);
        // Block (1, 1) is number 4 + 1 = 5 and starts at 5 x 16 = 80; block (1, 2) is number 9 and
        // starts at 144. The patch has two blocks a row, so its second row starts at byte 32.
        if (i >= 80 && i < 112) EXPECT_EQ(stored[i], patch[i - 80]);
        else if (i >= 144 && i < 176) EXPECT_EQ(stored[i], patch[i - 144 + 32]);
        else EXPECT_EQ(stored[i], 0x11);
    }

    struct Row {
        const char* name;
        GLint x, y;
        GLsizei w, h;
        GLenum format;
        GLsizei size;
        GLenum error;
    };
    // Sizes match the rectangle except in the row that tests them: width 6 covers two blocks and
    // passes 32 bytes, so its error is about alignment. Past the edge means 16 + 4 = 20 on a width
    // of 16, while an empty rectangle may sit at 16.
    const Row rows[] = {
        {"offset 2", 2, 0, 4, 4, kDxt5, 16, GL_INVALID_OPERATION},
        {"width 6", 0, 0, 6, 4, kDxt5, 32, GL_INVALID_OPERATION},
        {"another block format", 0, 0, 4, 4, kDxt1, 8, GL_INVALID_OPERATION},
        {"wrong size", 0, 0, 4, 4, kDxt5, 8, GL_INVALID_VALUE},
        {"past the edge", 16, 0, 4, 4, kDxt5, 16, GL_INVALID_VALUE},
        {"empty at the edge", 16, 0, 0, 4, kDxt5, 0, GL_NO_ERROR},
        {"a plain format", 0, 0, 4, 4, GL_RGBA, 16, GL_INVALID_ENUM},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        compressedSub_(GL_TEXTURE_2D, 0, r.x, r.y, r.w, r.h, r.format, r.size, patch);
        EXPECT_EQ(glGetError(), r.error);
    }
    // A plain sub-image of a block level is held to the block rules.
    glTexSubImage2D(GL_TEXTURE_2D, 0, 2, 0, 4, 4, GL_RGBA, GL_UNSIGNED_BYTE, patch);
    EXPECT_EQ(glGetError(), GLenum(GL_INVALID_OPERATION));
    glTexSubImage2D(GL_TEXTURE_2D, 0, 4, 0, 4, 4, GL_RGBA, GL_UNSIGNED_BYTE, patch);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    {
        // Block (1, 0) holds the patch encoded; its neighbours stay.
        uint8_t encoded[16];
        CompressionStats stats{};
        // The expected block is encoded here from the same 64 bytes of RGBA, with the CPU flag
        // taken from the context, because the comparison is byte for byte.
        texEncodeS3tcImage(&stats, patch, encoded, 4, 4, GL_RGBA, kDxt5, (c()->cpuFeatures & 0x10) != 0, false, 0);
        EXPECT_EQ(std::memcmp(stored + 16, encoded, 16), 0);
        // Bytes 15 and 32 are the last of block (0, 0) and the first of block (2, 0), on either
        // side of the block just written.
        EXPECT_EQ(stored[15], 0x11);
        EXPECT_EQ(stored[32], 0x11);
    }
    // 1D and 3D sub-images never write plain texels into blocks.
    compressedSub_(GL_TEXTURE_2D, 0, 0, 0, 4, 4, kDxt5, 16, patch);
    ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    // The rectangle is aligned to blocks, which the public 2D entry accepts, but this path refuses
    // it. Block (0, 0) was given the patch first because the image passed here is all 0x11, the
    // old fill: without that, a wrong write would leave byte 0 looking untouched.
    texSubImage2DInternal(GL_TEXTURE_2D, 0, 0, 0, 4, 4, GL_RGBA, GL_UNSIGNED_BYTE, image);
    EXPECT_EQ(glGetError(), GLenum(GL_INVALID_OPERATION));
    EXPECT_EQ(stored[0], patch[0]);
}

// A negative level stores a chain of block levels from one buffer, each
// level's blocks after the last; other negative levels are refused.
TEST_F(SubImages, NegativeLevelsStoreABlockChain) {
    // The DXT1 blocks of an 8 x 8, a 4 x 4 and a 2 x 2 level: four blocks, one and one.
    uint8_t chain[32 + 8 + 8];
    for (uint32_t i = 0; i < sizeof chain; ++i) chain[i] = uint8_t(i + 1);
    // Level -2 stands for levels 0 to 2, with 8 x 8 as the size of level 0.
    texCompressedImage2D(c(), GL_TEXTURE_2D, -2, kDxt1, 8, 8, 0, GL_RGB_S3TC, GL_UNSIGNED_BYTE, chain, 0);
    ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    TexObject* t = Bound(kTexTarget2D);
    const uint32_t sizes[] = {32, 8, 8};
    // Offset of the current level in the chain: 0, then 32, then 40.
    uint32_t at = 0;
    for (int32_t l = 0; l < 3; ++l) {
        SCOPED_TRACE(l);
        ASSERT_NE(t->levels[l]->data, nullptr);
        EXPECT_EQ(t->levels[l]->width, 8 >> l);
        EXPECT_EQ(t->levels[l]->storageBytes, sizes[l]);
        EXPECT_EQ(std::memcmp(t->levels[l]->data, chain + at, sizes[l]), 0);
        at += sizes[l];
    }
    // The chain ends at the level the negative number names, although a 1 x 1 level could still
    // follow.
    EXPECT_EQ(t->levels[3]->data, nullptr);
    texCompressedImage2D(c(), GL_TEXTURE_2D, -1, GL_RGBA8, 8, 8, 0, GL_RGBA, GL_UNSIGNED_BYTE, chain, 0);
    EXPECT_EQ(glGetError(), GLenum(GL_INVALID_VALUE)) << "plain client data has no chain layout";
    // This chain would end at level 12, which is refused as a positive level too.
    texCompressedImage2D(c(), GL_TEXTURE_2D, -12, kDxt1, 8, 8, 0, GL_RGB_S3TC, GL_UNSIGNED_BYTE, chain, 0);
    EXPECT_EQ(glGetError(), GLenum(GL_INVALID_VALUE)) << "past the last level";
}

// The 1D and 3D block entries refuse every call; the 1D and 3D images
// refuse inside glBegin/glEnd first, the sub-images never look.
TEST_F(SubImages, OneAndThreeDimensionalBlockEntriesRefuse) {
    auto image1D = Proc<Compressed1D>("glCompressedTexImage1DARB");
    auto sub3D = Proc<CompressedSub3D>("glCompressedTexSubImage3DARB");
    // One block of DXT1 with a matching size. The data can be null because the call is refused
    // before it matters.
    image1D(GL_TEXTURE_1D, 0, kDxt1, 4, 0, 8, nullptr);
    EXPECT_EQ(glGetError(), GLenum(GL_INVALID_ENUM));
    Begin();
    // The same call as before, now with a different error, which shows that the begin/end check
    // comes ahead of the refusal.
    image1D(GL_TEXTURE_1D, 0, kDxt1, 4, 0, 8, nullptr);
    End();
    EXPECT_EQ(glGetError(), GLenum(GL_INVALID_OPERATION));
    Begin();
    // Inside the pair this one still gives GL_INVALID_ENUM, the error of its plain refusal.
    sub3D(GL_TEXTURE_3D, 0, 0, 0, 0, 4, 4, 4, kDxt1, 32, nullptr);
    End();
    EXPECT_EQ(glGetError(), GLenum(GL_INVALID_ENUM));
}

// A cube face's sub-image checks and writes that face's level, whichever
// face was written last.
TEST_F(SubImages, CubeFacesKeepTheirOwnLevels) {
    const uint8_t texel[4] = {1, 2, 3, 4};
    glTexImage2D(GL_TEXTURE_CUBE_MAP_POSITIVE_X, 0, GL_RGBA8, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    // The smaller face is written last on purpose: the texel at (3, 3) fits the 4 x 4 face but not
    // this one, so checking against the wrong face would fail.
    glTexImage2D(GL_TEXTURE_CUBE_MAP_NEGATIVE_Y, 0, GL_RGBA8, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    glTexSubImage2D(GL_TEXTURE_CUBE_MAP_POSITIVE_X, 0, 3, 3, 1, 1, GL_BGRA, GL_UNSIGNED_BYTE, texel);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR)) << "+X is 4 x 4, whatever -Y is";
    const TexObject* cube = Bound(kTexTargetCube);
    // Texel (3, 3) of a row of 4 is number 3 x 4 + 3 = 15, at 4 bytes each. The BGRA bytes are
    // expected in storage in the order they were passed.
    EXPECT_EQ(std::memcmp(static_cast<const uint8_t*>(cube->faceLevels[1][0]->data) + 15 * 4, texel, 4), 0);
    // The cube object exists and two of its faces have images, but storage is looked up for the
    // face that is named.
    glTexSubImage2D(GL_TEXTURE_CUBE_MAP_POSITIVE_Z, 0, 0, 0, 1, 1, GL_BGRA, GL_UNSIGNED_BYTE, texel);
    EXPECT_EQ(glGetError(), GLenum(GL_INVALID_OPERATION)) << "+Z has no storage";
}
