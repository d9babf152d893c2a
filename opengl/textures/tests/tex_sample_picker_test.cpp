// The sampling chain the validation pass installs for a unit, through the
// GL entries of a host-path context.
#include <gtest/gtest.h>

#include <vector>

#include "include/gl_kvl.h"
#include "opengl/shell/glcontext.h"
#include "opengl/shell/proc_address.h"
#include "opengl/swpipe/tests/host_path_fixture.h"
#include "opengl/textures/tex_sample.h"

namespace {

class SamplePicker : public hlxtest::HostPathTest {
protected:
    // An 8 x 8 RGBA chain whose level i is grey 60 i, sampled with
    // GL_LINEAR_MIPMAP_LINEAR and GL_REPLACE.
    void GreyChain() {
        for (int32_t i = 0; i < 4; ++i) {
            std::vector<uint8_t> texels(size_t(64 >> (2 * i)) * 4, uint8_t(60 * i));
            glTexImage2D(GL_TEXTURE_2D, i, GL_RGBA8, 8 >> i, 8 >> i, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
        }
        glEnable(GL_TEXTURE_2D);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
        ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    }
    // The red the unit samples at the centre at squared scale rho2, after
    // validation (the host path's colours run 0..255); -1 without a sampler.
    float GreyAt(float rho2) {
        Validate();
        if (!Current()) return -1.0f;
        float color[4] = {0.0f, 0.0f, 0.0f, 1.0f};
        Words().sample(context(), color, 0.5f, 0.5f, 0.0f, rho2);
        return color[0];
    }
    void SetUp() override {
        HostPathTest::SetUp();
        ASSERT_TRUE(StartHost());
    }
    // An 8 x 8 RGBA mipmap chain on GL_TEXTURE_2D of unit 0.
    void Chain(GLenum target = GL_TEXTURE_2D, int32_t levels = 4) {
        std::vector<uint8_t> texels(8 * 8 * 4, 0x40);
        for (int32_t i = 0; i < levels; ++i)
            glTexImage2D(target, i, GL_RGBA8, 8 >> i, 8 >> i, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
        glEnable(target);
    }
    void Validate() {
        glBegin(GL_TRIANGLES);
        glEnd();
    }
    TexUnitSampling& Words() { return context()->textures.sampling[0]; }
    TexObject* Current() { return context()->textures.current[0]; }
};

}  // namespace

// Each row: the two filters and the chain they give.
TEST_F(SamplePicker, FiltersChooseTheChain) {
    Chain();
    struct Row {
        GLenum min, mag;
        TexSampleProc sample;
        TexLodProc lod;
        TexLodProjectiveProc lodProjective;
        TexFilterProc minProc, magProc;
        float switchOver;  // 0: not looked at
    };
    const Row rows[] = {
        {GL_NEAREST, GL_NEAREST, &texSampleSameFilter, &texLodZero, &texLodZeroProjective, &texFilterNearest,
         &texFilterNearest, 0.0f},
        {GL_LINEAR, GL_NEAREST, &texSampleMinMag, &texComputeLod, &texComputeLodProjective, &texFilterLinear,
         &texFilterNearest, 1.0f},
        {GL_LINEAR_MIPMAP_NEAREST, GL_LINEAR, &texSampleMipmapped, &texComputeLod, &texComputeLodProjective,
         &texFilterLinearMipmapNearest, &texFilterLinear, 2.0f},
        {GL_NEAREST_MIPMAP_NEAREST, GL_LINEAR, &texSampleMipmapped, &texComputeLod, &texComputeLodProjective,
         &texFilterNearestMipmapNearest, &texFilterLinear, 2.0f},
        {GL_LINEAR_MIPMAP_NEAREST, GL_NEAREST, &texSampleMipmapped, &texComputeLod, &texComputeLodProjective,
         &texFilterLinearMipmapNearest, &texFilterNearest, 1.0f},
        {GL_NEAREST_MIPMAP_LINEAR, GL_LINEAR, &texSampleMipmapped, &texComputeLod, &texComputeLodProjective,
         &texFilterNearestMipmapLinear, &texFilterLinear, 1.0f},
        {GL_LINEAR_MIPMAP_LINEAR, GL_LINEAR, &texSampleMipmapped, &texComputeLod, &texComputeLodProjective,
         &texFilterLinearMipmapLinear, &texFilterLinear, 1.0f},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << std::hex << r.min << " " << r.mag);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GLint(r.min));
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GLint(r.mag));
        Validate();
        ASSERT_NE(Current(), nullptr);
        EXPECT_EQ(Words().sample, r.sample);
        EXPECT_EQ(Words().sampleNormalised, r.sample);
        EXPECT_EQ(Words().lod, r.lod);
        EXPECT_EQ(Words().lodProjective, r.lodProjective);
        EXPECT_EQ(Current()->sampleProc, r.sample);
        EXPECT_EQ(Current()->minFilterProc, r.minProc);
        EXPECT_EQ(Current()->magFilterProc, r.magProc);
        EXPECT_EQ(Current()->levelSampleLinear, &texSampleLinear2D);
        EXPECT_EQ(Current()->levelSampleNearest, &texSampleNearest2D);
        if (r.switchOver != 0.0f) {
            EXPECT_EQ(Current()->switchOver, r.switchOver);
        }
    }
}

// The last level mipmapping reaches: the max level, held to the base and
// to level 0's largest log2 size. The max LOD bounds lambda instead.
TEST_F(SamplePicker, LastLevelFollowsLevelRange) {
    Chain();
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    struct Row {
        GLint base, maxLevel;
        float maxLod;
        float q;
    };
    const Row rows[] = {
        {0, 1000, 1000.0f, 3.0f},  // level 0's log2 size
        {1, 1000, 1.5f, 3.0f},     // a fractional max LOD leaves the level limit
        {0, 2, 1000.0f, 2.0f},
        {2, 1000, -5.0f, 3.0f},    // nor does a max LOD below the base
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.base << " " << r.maxLevel << " " << r.maxLod);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, r.base);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, r.maxLevel);
        glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAX_LOD, r.maxLod);
        Validate();
        ASSERT_NE(Current(), nullptr);
        EXPECT_FLOAT_EQ(Current()->lodClampMax, r.q);
    }
}

// A rectangle texture: texel-space filters for the unit's own word, and the
// normalised word scales first.
TEST_F(SamplePicker, RectangleUnitsAddressTexels) {
    std::vector<uint8_t> texels(64 * 16 * 4, 0x40);
    glTexImage2D(GL_TEXTURE_RECTANGLE_KVL, 0, GL_RGBA8, 64, 16, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    glTexParameteri(GL_TEXTURE_RECTANGLE_KVL, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glEnable(GL_TEXTURE_RECTANGLE_KVL);
    Validate();
    ASSERT_NE(Current(), nullptr);
    EXPECT_NE(context()->swr.rasterFlags[0] & 0x1000000u, 0u);
    EXPECT_EQ(Words().sample, &texSampleSameFilter);
    EXPECT_EQ(Words().sampleNormalised, &texSampleRect);
    EXPECT_EQ(Current()->magFilterProc, &texFilterLinearRect);
}

// Depth and bump-map textures have no host texel fetch: on the host path
// the unit still resolves, leaves every fragment's colour as it is, and
// nothing calls an empty word.
TEST_F(SamplePicker, BumpTexturesSampleNothingOnTheHostPath) {
    struct Row {
        const char* name;
        GLenum internal, format, type;
    };
    const Row rows[] = {
        {"DUDV", GL_DUDV_KVL, GL_DUDV_KVL, GL_BYTE},
    };
    std::vector<uint16_t> texels(4 * 4, 0x4040);
    glEnable(GL_TEXTURE_2D);
    GLuint name = 30;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        glBindTexture(GL_TEXTURE_2D, ++name);
        glTexImage2D(GL_TEXTURE_2D, 0, GLint(r.internal), 4, 4, 0, r.format, r.type, texels.data());
        ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        Validate();
        ASSERT_NE(Current(), nullptr);
        ASSERT_NE(Words().sample, nullptr);
        float color[4] = {10.0f, 20.0f, 30.0f, 40.0f};
        Words().sample(context(), color, 0.5f, 0.5f, 0.0f, 1.0f);
        Words().sampleNormalised(context(), color, 0.5f, 0.5f, 0.0f, 1.0f);
        EXPECT_EQ(color[0], 10.0f);
        EXPECT_EQ(color[1], 20.0f);
        EXPECT_EQ(color[2], 30.0f);
        EXPECT_EQ(color[3], 40.0f);
        EXPECT_EQ(Words().lodProjective(context(), 0, nullptr, 0.5f, 0.5f, 0.0f, 1.0f), 0.0f);
    }
}

// A 2 x 1 depth texture, depths 0.25 and 0.75, replacing a fragment of
// colour (10, 20, 30, 77): the depth goes out as the depth texture mode
// says, compared to r first when comparison is on. Linear filtering compares
// each tap and averages the results (half of the taps pass midway), and
// outside the texture the border colour's first component is the depth.
TEST_F(SamplePicker, DepthTexturesSampleByModeAndComparison) {
    const uint16_t depths[2] = {0x4000, 0xC000};
    glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT, 2, 1, 0, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT, depths);
    ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_BORDER);
    const float border[4] = {0.6f, 0.0f, 0.0f, 0.0f};
    glTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, border);
    struct Row {
        const char* what;
        GLenum mode, compare, func, filter;
        float fail, s, r;
        float rgba[4];
    };
    const float q = 0.25f * 255.0f, h = 0.5f * 255.0f, t = 0.75f * 255.0f;
    const Row rows[] = {
        {"luminance", GL_LUMINANCE, GL_NONE, GL_LEQUAL, GL_NEAREST, 0.0f, 0.25f, 0.0f, {q, q, q, 77}},
        {"intensity", GL_INTENSITY, GL_NONE, GL_LEQUAL, GL_NEAREST, 0.0f, 0.75f, 0.0f, {t, t, t, t}},
        {"alpha", GL_ALPHA, GL_NONE, GL_LEQUAL, GL_NEAREST, 0.0f, 0.25f, 0.0f, {10, 20, 30, q}},
        {"border", GL_LUMINANCE, GL_NONE, GL_LEQUAL, GL_NEAREST, 0.0f, -1.0f, 0.0f, {153, 153, 153, 77}},
        {"lequal fails", GL_LUMINANCE, GL_COMPARE_R_TO_TEXTURE, GL_LEQUAL, GL_NEAREST, 0.0f, 0.25f, 0.5f,
         {0, 0, 0, 77}},
        {"lequal passes", GL_LUMINANCE, GL_COMPARE_R_TO_TEXTURE, GL_LEQUAL, GL_NEAREST, 0.0f, 0.75f, 0.5f,
         {255, 255, 255, 77}},
        {"gequal passes", GL_INTENSITY, GL_COMPARE_R_TO_TEXTURE, GL_GEQUAL, GL_NEAREST, 0.0f, 0.25f, 0.5f,
         {255, 255, 255, 255}},
        {"fail value", GL_ALPHA, GL_COMPARE_R_TO_TEXTURE, GL_LEQUAL, GL_NEAREST, 0.25f, 0.25f, 0.5f, {10, 20, 30, q}},
        {"linear taps", GL_LUMINANCE, GL_COMPARE_R_TO_TEXTURE, GL_LEQUAL, GL_LINEAR, 0.0f, 0.5f, 0.5f,
         {h, h, h, 77}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        glTexParameteri(GL_TEXTURE_2D, GL_DEPTH_TEXTURE_MODE, GLint(r.mode));
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, GLint(r.compare));
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_FUNC, GLint(r.func));
        glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_FAIL_VALUE_ARB, r.fail);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GLint(r.filter));
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GLint(r.filter));
        ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        Validate();
        ASSERT_NE(Words().sample, nullptr);
        float color[4] = {10.0f, 20.0f, 30.0f, 77.0f};
        Words().sample(context(), color, r.s, 0.5f, r.r, 1.0f);
        for (int k = 0; k < 4; ++k) EXPECT_NEAR(color[k], r.rgba[k], 0.05f) << k;
    }
}

// GL_TEXTURE_MIN_LOD = GL_TEXTURE_MAX_LOD between two levels under
// GL_LINEAR_MIPMAP_LINEAR, however far the texture minifies: the two levels
// around that LOD blend by its fraction. Level i of the chain is grey 60 i.
TEST_F(SamplePicker, FractionalLodClampBlendsTheLevelsAroundIt) {
    ASSERT_NO_FATAL_FAILURE(GreyChain());
    struct Row {
        float lod;
        float grey;
    };
    const Row rows[] = {{0.5f, 30.0f}, {1.5f, 90.0f}, {2.5f, 150.0f}, {3.0f, 180.0f}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.lod);
        glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MIN_LOD, r.lod);
        glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAX_LOD, r.lod);
        EXPECT_NEAR(GreyAt(1.0e6f), r.grey, 0.01f);
    }
}

// The unit's LOD bias moves lambda before the magnification test and the
// level choice: sampled at rho2 4 (lambda 1) on the grey 60 i chain.
TEST_F(SamplePicker, UnitLodBiasMovesLambda) {
    ASSERT_NO_FATAL_FAILURE(GreyChain());
    struct Row {
        float bias;
        float grey;
    };
    const Row rows[] = {{0.0f, 60.0f}, {1.0f, 120.0f}, {0.5f, 90.0f}, {-1.0f, 0.0f}, {16.0f, 180.0f}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.bias);
        glTexEnvf(GL_TEXTURE_FILTER_CONTROL, GL_TEXTURE_LOD_BIAS, r.bias);
        EXPECT_NEAR(GreyAt(4.0f), r.grey, 0.01f);
    }
}

// A volume deeper than it is wide and high is mipmap-complete only with
// levels down to 1 x 1 x 1; with them, mipmapping reaches the last one
// (log2 of the depth) and no further, however far it minifies.
TEST_F(SamplePicker, DeepVolumeStaysOnCheckedLevels) {
    using TexImage3D = void (*)(GLenum, GLint, GLint, GLsizei, GLsizei, GLsizei, GLint, GLenum, GLenum, const void*);
    const auto image3D = reinterpret_cast<TexImage3D>(icdLookupProc("glTexImage3D"));
    ASSERT_NE(image3D, nullptr);
    std::vector<uint8_t> texels(4 * 4, 0x40);
    image3D(GL_TEXTURE_3D, 0, GL_RGBA8, 1, 1, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    glEnable(GL_TEXTURE_3D);
    Validate();
    EXPECT_EQ(Current(), nullptr) << "levels 1 x 1 x 2 and 1 x 1 x 1 are missing";
    image3D(GL_TEXTURE_3D, 1, GL_RGBA8, 1, 1, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    image3D(GL_TEXTURE_3D, 2, GL_RGBA8, 1, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    Validate();
    ASSERT_NE(Current(), nullptr);
    EXPECT_EQ(Current()->lodClampMax, 2.0f);
    EXPECT_EQ(Current()->levelSampleLinear, &texSampleLinear3D);
    float color[4] = {};
    Words().sample(context(), color, 0.5f, 0.5f, 0.5f, 1.0e6f);
}
