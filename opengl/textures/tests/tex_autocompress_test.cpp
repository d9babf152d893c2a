// Images compressed into blocks as they are specified, when the driver
// options ask for it: which images qualify, which block format each class
// of image takes, the quality grades over the encoder's measures, and a
// level specified again under a grade. The encoder is the test build's
// scripted one.
#include <gtest/gtest.h>

#include <vector>

#include "include/gl_kvl.h"
#include "opengl/core/tests/gl_entry_fixture.h"
#include "opengl/tests/recording_block_codec.h"
#include "opengl/tests/recording_textures.h"
#include "opengl/textures/texture_objects.h"

using hlxtest::recordingBlockCodec;

namespace {

constexpr GLenum kCompressedArb = 0x86A1;      // GL_TEXTURE_COMPRESSED_ARB
constexpr GLenum kCompressedSizeArb = 0x86A0;  // GL_TEXTURE_COMPRESSED_IMAGE_SIZE_ARB
constexpr GLenum kDxt1 = 0x83F0, kDxt5 = 0x83F3;

// Measures of 100 distinct blocks: `errors` and `gradients` of them, and
// `smooth` the smoothness figure the grades bound.
CompressionStats Measures(int32_t errors, int32_t gradients, int32_t smooth) {
    CompressionStats s{};
    s.blocks = 100;
    s.distinctBlocks = 100;
    s.errorBlocks = errors;
    s.gradientBlocks = gradients;
    s.smoothPercent = smooth;
    return s;
}

class AutoCompress : public hlxtest::GlEntryTest {
protected:
    void SetUp() override {
        GlEntryTest::SetUp();
        recordingBlockCodec().Reset();
        ASSERT_TRUE(Start());
        c()->options.optTextureCompression = 1;
        c()->options.textureAutoCompress = 0;
        c()->options.textureAutoCompressAlpha = 0;
        recordingBlockCodec().scripted = true;
        recordingBlockCodec().present = true;
        // Plain images go through a convert word that takes every layout.
        c()->imageProcs.convertImageProc = &recordingConvertImage;
        glBindTexture(GL_TEXTURE_2D, 1);
    }
    void TearDown() override {
        GlEntryTest::TearDown();
        pixConvertLog().clear();
        recordingBlockCodec().Reset();
    }
    void Image(GLint level, GLenum internal, GLenum format, int32_t size, bool withPixels = true) {
        std::vector<uint8_t> pixels(size_t(size) * size * 4, 0x40);
        glTexImage2D(GL_TEXTURE_2D, level, GLint(internal), size, size, 0, format, GL_UNSIGNED_BYTE,
                     withPixels ? pixels.data() : nullptr);
    }
    GLint Level(GLint level, GLenum pname) {
        GLint v = -1;
        glGetTexLevelParameteriv(GL_TEXTURE_2D, level, pname, &v);
        return v;
    }
    TexObject* Bound() { return c()->textures.units[0].bound[kTexTarget2D]; }
};

}  // namespace

// Which images are compressed and how: the option of the image's class
// decides; a negative option always keeps the blocks, a grade keeps them
// only when the encoder's measures pass it, grades above 3 never do.
TEST_F(AutoCompress, OptionsAndGradesDecideTheLevelsFormat) {
    struct Row {
        const char* what;
        int32_t rgbOption, rgbaOption;
        GLenum internal, format;
        CompressionStats stats;
        bool encoderPresent, withPixels;
        uint32_t encodes;
        GLint compressed;
        GLint internalRead;  // GL_TEXTURE_INTERNAL_FORMAT
        GLint bytes;         // the compressed image size, when compressed
    };
    const CompressionStats pass = Measures(10, 5, 2), errors11 = Measures(11, 5, 2);
    const Row rows[] = {
        {"RGB, always", -1, 0, GL_RGB, GL_RGB, errors11, true, true, 1, 1, GLint(kDxt1), 32768},
        {"component count 3, always", -1, 0, 3, GL_RGB, errors11, true, true, 1, 1, GLint(kDxt1), 32768},
        {"RGB8, grade 2 passed", 2, 0, GL_RGB8, GL_RGB, pass, true, true, 1, 1, GLint(kDxt1), 32768},
        {"RGB, grade 2 failed", 2, 0, GL_RGB, GL_RGB, errors11, true, true, 1, 0, GL_RGB, 0},
        {"RGB, grade 4", 4, 0, GL_RGB, GL_RGB, pass, true, true, 1, 0, GL_RGB, 0},
        {"RGBA, always", 0, -1, GL_RGBA, GL_RGBA, errors11, true, true, 1, 1, GLint(kDxt5), 65536},
        {"RGBA under the RGB option", -1, 0, GL_RGBA, GL_RGBA, pass, true, true, 0, 0, GL_RGBA, 0},
        {"RGB under the RGBA option", 0, -1, GL_RGB, GL_RGB, pass, true, true, 0, 0, GL_RGB, 0},
        {"luminance", -1, -1, GL_LUMINANCE, GL_LUMINANCE, pass, true, true, 0, 0, GL_LUMINANCE, 0},
        {"no pixels", -1, -1, GL_RGB, GL_RGB, pass, true, false, 0, 0, GL_RGB, 0},
        // Nothing was measured: the object's zeroed measures are no pass.
        {"RGB, grade 2, no pixels", 2, 0, GL_RGB, GL_RGB, pass, true, false, 0, 0, GL_RGB, 0},
        {"no encoder", -1, -1, GL_RGB, GL_RGB, pass, false, true, 0, 0, GL_RGB, 0},
    };
    GLuint name = 10;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        glBindTexture(GL_TEXTURE_2D, ++name);
        c()->options.textureAutoCompress = r.rgbOption;
        c()->options.textureAutoCompressAlpha = r.rgbaOption;
        recordingBlockCodec().encodes = 0;
        recordingBlockCodec().present = r.encoderPresent;
        recordingBlockCodec().stats = r.stats;
        Image(0, r.internal, r.format, 256, r.withPixels);
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        EXPECT_EQ(recordingBlockCodec().encodes, r.encodes);
        EXPECT_EQ(Level(0, kCompressedArb), r.compressed);
        EXPECT_EQ(Level(0, GL_TEXTURE_INTERNAL_FORMAT), r.internalRead);
        EXPECT_EQ(Level(0, GL_TEXTURE_WIDTH), 256);
        if (r.compressed) {
            EXPECT_EQ(Level(0, kCompressedSizeArb), r.bytes);
            const TexLevel* level = texLevelOf(c(), Bound(), 0);
            ASSERT_NE(level, nullptr);
            EXPECT_EQ(static_cast<const uint8_t*>(level->data)[r.bytes - 1], recordingBlockCodec().marker);
        }
        EXPECT_EQ(Bound()->autoCompressed, r.compressed && r.rgbOption > 0 ? 1 : 0);
    }
}

// Without block storage a graded request goes back to the format asked
// for; rectangles, cube faces and bordered images are never compressed.
TEST_F(AutoCompress, ImagesTheEncoderNeverSees) {
    c()->options.textureAutoCompress = -1;
    recordingBlockCodec().stats = Measures(0, 0, 0);
    std::vector<uint8_t> pixels(66 * 66 * 4, 0x40);
    glBindTexture(GL_TEXTURE_RECTANGLE_KVL, 2);
    glTexImage2D(GL_TEXTURE_RECTANGLE_KVL, 0, GL_RGB, 64, 64, 0, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
    glBindTexture(GL_TEXTURE_CUBE_MAP, 3);
    glTexImage2D(GL_TEXTURE_CUBE_MAP_POSITIVE_X, 0, GL_RGB, 64, 64, 0, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 66, 66, 1, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    EXPECT_EQ(recordingBlockCodec().encodes, 0u);
    EXPECT_EQ(Level(0, kCompressedArb), 0);

    c()->options.optTextureCompression = 0;
    c()->options.textureAutoCompress = 1;
    Image(0, GL_RGB, GL_RGB, 64);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    EXPECT_EQ(recordingBlockCodec().encodes, 0u);
    EXPECT_EQ(Level(0, kCompressedArb), 0);
    EXPECT_EQ(Level(0, GL_TEXTURE_INTERNAL_FORMAT), GL_RGB);
}

// Lower levels follow level 0 once it was compressed under a grade;
// specifying a level again under a grade turns the object's block levels
// back and stores the new image as asked.
TEST_F(AutoCompress, SpecifyingAgainUnderAGradeGoesBackToTexels) {
    c()->options.textureAutoCompress = 1;
    recordingBlockCodec().stats = Measures(0, 0, 0);
    Image(1, GL_RGB, GL_RGB, 32);
    EXPECT_EQ(recordingBlockCodec().encodes, 0u) << "a lower level of a plain object stays plain";
    Image(0, GL_RGB, GL_RGB, 64);
    ASSERT_EQ(recordingBlockCodec().encodes, 1u);
    EXPECT_EQ(Bound()->autoCompressed, 1);
    Image(1, GL_RGB, GL_RGB, 32);
    EXPECT_EQ(recordingBlockCodec().encodes, 1u) << "level 1 already had storage";
    EXPECT_EQ(recordingBlockCodec().uncompresses, 1u);
    EXPECT_EQ(Bound()->autoCompressed, 0);
    EXPECT_EQ(Level(1, kCompressedArb), 0);

    // Always compressing never turns back.
    c()->options.textureAutoCompress = -1;
    Image(0, GL_RGB, GL_RGB, 64);
    Image(0, GL_RGB, GL_RGB, 64);
    EXPECT_EQ(recordingBlockCodec().encodes, 3u);
    EXPECT_EQ(recordingBlockCodec().uncompresses, 1u);
    EXPECT_EQ(Level(0, kCompressedArb), 1);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}
