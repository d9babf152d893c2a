// Generated mipmap levels: GL_GENERATE_MIPMAP on, a base image specified,
// then the software rebuild that residency runs before a draw. Each level
// must hold the 2 x 2 block averages of the one below, through the max
// level included, on every face of a cube map, and as blocks for a
// compressed texture.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "include/gl_kvl.h"
#include "opengl/core/tests/gl_entry_fixture.h"
#include "opengl/tests/recording_block_codec.h"
#include "opengl/textures/residency.h"
#include "opengl/textures/tex_image.h"
#include "opengl/textures/texture_objects.h"

using hlxtest::recordingBlockCodec;

namespace {

using Rgba = std::array<float, 4>;  // in 0..255

class MipmapChain : public hlxtest::GlEntryTest {
protected:
    void SetUp() override {
        GlEntryTest::SetUp();
        recordingBlockCodec().Reset();
        ASSERT_TRUE(Start());
    }
    void TearDown() override {
        recordingBlockCodec().Reset();
        GlEntryTest::TearDown();
    }
    TexObject* Bound(uint32_t index = kTexTarget2D) { return c()->textures.units[0].bound[index]; }
    // Texel (x, y) of a level of the object's current level array, 0..255.
    Rgba Texel(TexObject* t, int32_t level, int32_t x, int32_t y) {
        const TexLevel* r = texLevelOf(c(), t, level);
        Rgba v{0, 0, 0, 1};
        EXPECT_TRUE(r && r->data && r->fetch) << "level " << level;
        if (!r || !r->data || !r->fetch) return v;
        r->fetch(c(), r, t, 0, y + r->border, x + r->border, v.data());
        for (float& k : v) k *= 255.0f;
        return v;
    }
    static void ExpectNear(const Rgba& got, const Rgba& want, float tolerance) {
        for (int k = 0; k < 4; ++k) EXPECT_NEAR(got[k], want[k], tolerance) << "component " << k;
    }
};

// Texel (i, j) of a 4 x 4 image with every component distinct.
std::array<uint8_t, 4> Distinct(int i, int j) {
    return {uint8_t(10 * i + 40 * j), uint8_t(200 - 10 * i), uint8_t(17 * j + 3 * i), uint8_t(255 - 20 * (i + j))};
}

}  // namespace

TEST_F(MipmapChain, EachLevelAveragesTwoByTwoBlocksOfTheOneBelow) {
    glBindTexture(GL_TEXTURE_2D, 1);
    glTexParameteri(GL_TEXTURE_2D, GL_GENERATE_MIPMAP, GL_TRUE);
    std::vector<uint8_t> image;
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i)
            for (uint8_t v : Distinct(i, j)) image.push_back(v);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, image.data());
    // Unpack modes in force while the chain is built must not reach its scratch image.
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 9);
    TexObject* t = Bound();
    ASSERT_NE(t, nullptr);
    texRegenerateMipmaps(c(), t);
    Rgba all{0, 0, 0, 0};
    for (int b = 0; b < 2; ++b)
        for (int a = 0; a < 2; ++a) {
            Rgba want{0, 0, 0, 0};
            for (int j = 2 * b; j < 2 * b + 2; ++j)
                for (int i = 2 * a; i < 2 * a + 2; ++i)
                    for (int k = 0; k < 4; ++k) want[k] += Distinct(i, j)[k] / 4.0f;
            SCOPED_TRACE(testing::Message() << "level 1 texel " << a << "," << b);
            ExpectNear(Texel(t, 1, a, b), want, 0.51f);
            for (int k = 0; k < 4; ++k) all[k] += want[k] / 4.0f;
        }
    SCOPED_TRACE("level 2");
    ExpectNear(Texel(t, 2, 0, 0), all, 1.01f);
    EXPECT_EQ(texLevelOf(c(), t, 2)->innerWidth, 1);
}

// The chain runs through the max level, the bound the completeness walk
// uses, so the texture is complete (and resident) with max level 2.
TEST_F(MipmapChain, TheMaxLevelIsGeneratedToo) {
    glBindTexture(GL_TEXTURE_2D, 1);
    glTexParameteri(GL_TEXTURE_2D, GL_GENERATE_MIPMAP, GL_TRUE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 2);
    std::vector<uint8_t> image(8 * 8 * 4);
    for (size_t k = 0; k < image.size(); k += 4) {
        image[k] = 200, image[k + 1] = 100, image[k + 2] = 50, image[k + 3] = 255;
    }
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 8, 8, 0, GL_RGBA, GL_UNSIGNED_BYTE, image.data());
    TexObject* t = Bound();
    ASSERT_NE(t, nullptr);
    texRegenerateMipmaps(c(), t);
    for (int level = 1; level <= 2; ++level) {
        SCOPED_TRACE(testing::Message() << "level " << level);
        ExpectNear(Texel(t, level, 0, 0), {200, 100, 50, 255}, 0.51f);
    }
    const TexLevel* third = texLevelOf(c(), t, 3);
    EXPECT_TRUE(!third || !third->data) << "level 3 lies beyond the max level";
    const GLuint name = 1;
    GLboolean resident = GL_FALSE;
    EXPECT_EQ(glAreTexturesResident(1, &name, &resident), GL_TRUE);
    EXPECT_EQ(resident, GL_TRUE);
}

// A one-texel axis weighs its single texel alone: clamping wrap modes do
// not blend in the border colour.
TEST_F(MipmapChain, OneTexelAxesIgnoreTheBorderColour) {
    glBindTexture(GL_TEXTURE_2D, 1);
    glTexParameteri(GL_TEXTURE_2D, GL_GENERATE_MIPMAP, GL_TRUE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP);
    const float border[4] = {1, 1, 1, 1};
    glTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, border);
    const uint8_t row[4 * 4] = {0, 0, 0, 255, 40, 80, 120, 255, 100, 0, 0, 255, 0, 100, 0, 255};
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 4, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, row);
    TexObject* t = Bound();
    ASSERT_NE(t, nullptr);
    texRegenerateMipmaps(c(), t);
    ExpectNear(Texel(t, 1, 0, 0), {20, 40, 60, 255}, 0.51f);
    ExpectNear(Texel(t, 1, 1, 0), {50, 50, 0, 255}, 0.51f);
    ExpectNear(Texel(t, 2, 0, 0), {35, 45, 30, 255}, 1.01f);
}

TEST_F(MipmapChain, CubeMapFacesEachGetTheirOwnLevels) {
    glBindTexture(GL_TEXTURE_CUBE_MAP, 1);
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_GENERATE_MIPMAP, GL_TRUE);
    for (int f = 0; f < 6; ++f) {
        std::vector<uint8_t> image(4 * 4 * 4);
        for (size_t k = 0; k < image.size(); k += 4) {
            image[k] = uint8_t(40 * f), image[k + 1] = uint8_t(255 - 40 * f), image[k + 2] = 7, image[k + 3] = 255;
        }
        glTexImage2D(GLenum(GL_TEXTURE_CUBE_MAP_POSITIVE_X + f), 0, GL_RGBA8, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                     image.data());
    }
    TexObject* t = Bound(kTexTargetCube);
    ASSERT_NE(t, nullptr);
    texRegenerateMipmaps(c(), t);
    for (int f = 0; f < 6; ++f) {
        SCOPED_TRACE(testing::Message() << "face " << f);
        t->levels = t->faceLevels[1 + f];
        ExpectNear(Texel(t, 2, 0, 0), {float(40 * f), float(255 - 40 * f), 7, 255}, 0.51f);
    }
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// Levels of a block texture are blocks again, made by the encoder: an 8 x 8
// image, red on the left half and blue on the right, keeps two-colour
// blocks down to 2 x 2, then one purple texel.
TEST_F(MipmapChain, BlockTexturesEncodeEveryLevel) {
    c()->options.optTextureCompression = 1;
    if (!texS3tcEnabled(c())) GTEST_SKIP() << "no S3TC on this chip";
    glBindTexture(GL_TEXTURE_2D, 1);
    glTexParameteri(GL_TEXTURE_2D, GL_GENERATE_MIPMAP, GL_TRUE);
    std::vector<uint8_t> image;
    for (int j = 0; j < 8; ++j)
        for (int i = 0; i < 8; ++i) {
            const uint8_t v[4] = {uint8_t(i < 4 ? 255 : 0), 0, uint8_t(i < 4 ? 0 : 255), 255};
            image.insert(image.end(), v, v + 4);
        }
    glTexImage2D(GL_TEXTURE_2D, 0, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 8, 8, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 image.data());
    TexObject* t = Bound();
    ASSERT_NE(t, nullptr);
    const uint32_t before = recordingBlockCodec().encodes;
    texRegenerateMipmaps(c(), t);
    EXPECT_EQ(recordingBlockCodec().encodes - before, 3u) << "levels 1, 2 and 3";
    for (int level = 1; level <= 3; ++level) ASSERT_EQ(texLevelOf(c(), t, level)->formatId, kTexelIdDxt5) << level;
    ExpectNear(Texel(t, 1, 0, 3), {255, 0, 0, 255}, 0.51f);
    ExpectNear(Texel(t, 1, 3, 0), {0, 0, 255, 255}, 0.51f);
    ExpectNear(Texel(t, 2, 0, 1), {255, 0, 0, 255}, 0.51f);
    ExpectNear(Texel(t, 2, 1, 1), {0, 0, 255, 255}, 0.51f);
    // 127.5 as a 5-bit field: 15 or 16, widened to 123 or 132.
    ExpectNear(Texel(t, 3, 0, 0), {127.5f, 0, 127.5f, 255}, 4.6f);
}

// Levels are specified one by one, so the chain may find a level larger
// than the one it starts from, or faces of a cube map whose sizes differ;
// a texture is loaded however incomplete. The scratch image takes the
// largest level sampled, a level whose size cannot take the samples of the
// one below ends the chain, and every face still gets the chain its own
// levels allow.
TEST_F(MipmapChain, LevelsOfOtherSizesStayInsideTheScratchImage) {
    struct Case {
        const char* name;
        GLenum target;
        uint32_t index;
        // Level `level` of `face` is size x size texels of `value`.
        struct Image {
            GLenum face;
            GLint level;
            GLsizei size;
            uint8_t value;
        } images[6];
        GLenum checkedFace;  // whose level 1 is the average of its level 0
    };
    const Case cases[] = {
        {"4 x 4 level 0, 64 x 64 level 1", GL_TEXTURE_2D, kTexTarget2D,
         {{GL_TEXTURE_2D, 0, 4, 0x40}, {GL_TEXTURE_2D, 1, 64, 0x80}},
         GL_TEXTURE_2D},
        {"cube map with a 1 x 1 +X face", GL_TEXTURE_CUBE_MAP, kTexTargetCube,
         {{GL_TEXTURE_CUBE_MAP_POSITIVE_X, 0, 1, 0x80},
          {GL_TEXTURE_CUBE_MAP_NEGATIVE_X, 0, 64, 0x40},
          {GL_TEXTURE_CUBE_MAP_POSITIVE_Y, 0, 64, 0x40},
          {GL_TEXTURE_CUBE_MAP_NEGATIVE_Y, 0, 64, 0x40},
          {GL_TEXTURE_CUBE_MAP_POSITIVE_Z, 0, 64, 0x40},
          {GL_TEXTURE_CUBE_MAP_NEGATIVE_Z, 0, 64, 0x40}},
         GL_TEXTURE_CUBE_MAP_NEGATIVE_X},
    };
    GLuint name = 10;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        glBindTexture(k.target, ++name);
        glTexParameteri(k.target, GL_GENERATE_MIPMAP, GL_TRUE);
        for (const auto& image : k.images) {
            if (!image.size) continue;
            const std::vector<uint8_t> texels(size_t(image.size) * size_t(image.size) * 4, image.value);
            glTexImage2D(image.face, image.level, GL_RGBA8, image.size, image.size, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                         texels.data());
        }
        ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        TexObject* t = Bound(k.index);
        ASSERT_NE(t, nullptr);
        t->mipmapsStale = 1;
        texRegenerateMipmaps(c(), t);
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        TexLevel** const current = t->levels;
        t->levels = t->faceLevels[texFaceIndex(k.checkedFace)];
        ExpectNear(Texel(t, 1, 0, 0), {64, 64, 64, 64}, 0.51f);
        t->levels = current;
    }
}
