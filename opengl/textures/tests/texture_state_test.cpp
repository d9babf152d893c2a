// Texture targets and bindings for the attribute stacks and queries, and
// the client bitmap unpack the polygon stipple goes through.
#include "opengl/textures/textures.h"

#include <gtest/gtest.h>

#include <cstring>

#include "include/gl_kvl.h"
#include "opengl/core/tests/core_fixture.h"
#include "opengl/core/tests/gl_entry_fixture.h"
#include "opengl/shell/options.h"
#include "opengl/swpipe/swpipe.h"
#include "opengl/textures/residency.h"
#include "opengl/textures/stipple.h"
#include "platform/registry/registry.h"

namespace {

class TextureTargets : public hlxtest::GlEntryTest {
protected:
    void SetUp() override {
        GlEntryTest::SetUp();
        ASSERT_TRUE(Start());
    }
};

// A context built after the test wrote the display's private options.
class TextureOptions : public hlxtest::GlEntryTest {};

}  // namespace

// The two private switches of the texture code, off unless written: texels
// kept in host memory only (objects get the host family, never a heap
// booking), and level average colours.
TEST_F(TextureOptions, HostMemoryAndLevelAveragesArePrivateSwitches) {
    const std::string key = fake().registryPath + "\\OpenGL\\Private";
    ASSERT_TRUE(Build());
    EXPECT_EQ(c()->textures.hostTextures, 0);
    EXPECT_EQ(c()->textures.levelAverages, 0);
    ASSERT_TRUE(icdDestroyBackendContext(&record_));
    record_.glContext = nullptr;

    platform::RegistrySetDword(HKEY_LOCAL_MACHINE, key, optname::kTextureHostMemory, 1);
    platform::RegistrySetDword(HKEY_LOCAL_MACHINE, key, optname::kTextureLevelAverages, 1);
    ASSERT_TRUE(Start());
    EXPECT_EQ(c()->textures.hostTextures, 1);
    EXPECT_EQ(c()->textures.levelAverages, 1);
    glBindTexture(GL_TEXTURE_2D, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 8, 8, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    const TexObject* t = c()->textures.units[0].bound[kTexTarget2D];
    EXPECT_EQ(t->load, &texLoadHostTexture);
    EXPECT_EQ(t->residency, nullptr);
}

TEST_F(TextureTargets, TargetsMapToTheActiveUnitsBindings) {
    struct Row {
        GLenum target;
        uint32_t index;
    };
    const Row rows[] = {
        {GL_TEXTURE_1D, kTexTarget1D},
        {GL_TEXTURE_2D, kTexTarget2D},
        {GL_PROXY_TEXTURE_1D, kTexTargetProxy1D},
        {GL_PROXY_TEXTURE_2D, kTexTargetProxy2D},
        {GL_TEXTURE_3D, kTexTarget3D},
        {GL_PROXY_TEXTURE_3D, kTexTargetProxy3D},
        {GL_TEXTURE_CUBE_MAP, kTexTargetCube},
        {GL_TEXTURE_CUBE_MAP_POSITIVE_X, kTexTargetCube},
        {GL_TEXTURE_CUBE_MAP_NEGATIVE_Z, kTexTargetCube},
        {GL_PROXY_TEXTURE_CUBE_MAP, kTexTargetProxyCube},
        {GL_TEXTURE_RECTANGLE_KVL, kTexTargetRectangle},
        {GL_PROXY_TEXTURE_RECTANGLE_KVL, kTexTargetProxyRectangle},
        {GL_TEXTURE_BINDING_CUBE_MAP, kTexTargetCount},
        {GL_TEXTURE_BINDING_RECTANGLE_KVL, kTexTargetCount},
        {0x1234, kTexTargetCount},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << std::hex << r.target);
        EXPECT_EQ(texTargetIndex(r.target), r.index);
        TexObject* o = texObjectForTarget(c(), r.target);
        if (r.index == kTexTargetCount) EXPECT_EQ(o, nullptr);
        else EXPECT_EQ(o, c()->textures.defaults[0][r.index]);
    }

    c()->gl.en.activeTexture = 3;
    ASSERT_TRUE(texBindTexture(c(), kTexTarget2D, 12));
    TexObject* twelve = texObjectForTarget(c(), GL_TEXTURE_2D);
    ASSERT_NE(twelve, nullptr);
    EXPECT_EQ(twelve->name, 12u);
    EXPECT_EQ(twelve->params.wrapS, GLenum(GL_REPEAT)) << "a new object starts with the GL defaults";
    EXPECT_EQ(c()->textures.units[0].bound[kTexTarget2D]->name, 0u) << "only the active unit binds";
    c()->gl.en.activeTexture = 0;
    ASSERT_TRUE(texBindTexture(c(), kTexTarget2D, 12));
    EXPECT_EQ(texObjectForTarget(c(), GL_TEXTURE_2D), twelve) << "one object per name";
}

// When no object can be had the binding fails whole: the last good binding
// stays. (The objects no longer come from a fixed pool; the context's
// allocator running dry is what refuses them now.)
TEST_F(TextureTargets, BindingFailsWhole) {
    for (GLuint name = 1; name <= 64; ++name) ASSERT_TRUE(texBindTexture(c(), kTexTarget1D, name));
    static void* (*real)(size_t);
    real = c()->ws.allocZeroed;
    c()->ws.allocZeroed = [](size_t) -> void* { return nullptr; };
    EXPECT_FALSE(texBindTexture(c(), kTexTarget1D, 1000));
    c()->ws.allocZeroed = real;
    EXPECT_EQ(texObjectForTarget(c(), GL_TEXTURE_1D)->name, 64u) << "the last good binding stays";
    EXPECT_FALSE(texBindTexture(c(), kTexTargetCount, 1));
    EXPECT_EQ(gcGetError(), GLenum(GL_OUT_OF_MEMORY));
}

// Texture generation that reads the normal needs the modelview's inverse:
// before it runs, the first modelview whose inverse is stale gets it, and
// only that one; without such a coordinate nothing is computed.
TEST_F(TextureTargets, NormalBasedGenerationBringsTheModelviewInverseUpToDate) {
    struct Row {
        uint32_t enables, normalMask;
        bool computed;
    };
    constexpr Row kRows[] = {
        {kTexEnableGenS, 0x4, true},
        {kTexEnableGenS << 3, 0x3C, true},
        {kTexEnableGenS, 0x8, false},
        {0, 0x3C, false},
    };
    TransformState& x = c()->transform;
    for (const Row& r : kRows) {
        SCOPED_TRACE(testing::Message() << std::hex << r.enables << " " << r.normalMask);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glScalef(2.0f, 4.0f, 8.0f);
        MatrixStackEntry* first = x.modelviewStacks[0].top;
        MatrixStackEntry* second = x.modelviewStacks[1].top;
        ASSERT_EQ(first->inverseStale, 1);
        second->inverseStale = 1;
        c()->gl.en.textureEnables[1] = r.enables;
        c()->textures.units[1].normalCoordMask = r.normalMask;
        swEnsureModelviewInverse(c());
        EXPECT_EQ(first->inverseStale, r.computed ? 0 : 1);
        EXPECT_EQ(second->inverseStale, 1) << "one inverse a pass";
        if (r.computed) {
            // The inverse transpose of a scale is the reciprocal scale.
            EXPECT_FLOAT_EQ(first->inverseTranspose.m[0], 0.5f);
            EXPECT_FLOAT_EQ(first->inverseTranspose.m[5], 0.25f);
            EXPECT_FLOAT_EQ(first->inverseTranspose.m[10], 0.125f);
        }
        c()->gl.en.textureEnables[1] = 0;
        c()->textures.units[1].normalCoordMask = 0;
        second->inverseStale = 0;
    }
}

TEST(ClientBitmap, UnpackFollowsTheUnpackModes) {
    BareContext c;
    // Three rows of 12 pixels; each source row padded to the alignment.
    struct Row {
        const char* modes;
        int32_t alignment, rowLength, skipRows, skipPixels;
        uint8_t lsbFirst;
        uint8_t source[12];
        uint8_t expected[4];  // two rows of 12 bits, most significant first
    };
    const Row rows[] = {
        {"alignment 1", 1, 0, 0, 0, 0, {0xAB, 0xC0, 0x12, 0x30}, {0xAB, 0xC0, 0x12, 0x30}},
        {"alignment 4", 4, 0, 0, 0, 0, {0xAB, 0xC0, 0, 0, 0x12, 0x30}, {0xAB, 0xC0, 0x12, 0x30}},
        {"skip a row", 1, 0, 1, 0, 0, {0xFF, 0xF0, 0xAB, 0xC0, 0x12, 0x30}, {0xAB, 0xC0, 0x12, 0x30}},
        {"skip 4 pixels", 1, 0, 0, 4, 0, {0x0A, 0xBC, 0x01, 0x23}, {0xAB, 0xC0, 0x12, 0x30}},
        {"row length 16", 1, 16, 0, 0, 0, {0xAB, 0xCF, 0x12, 0x3F}, {0xAB, 0xC0, 0x12, 0x30}},
        {"lsb first", 1, 0, 0, 0, 1, {0xD5, 0x03, 0x48, 0x0C}, {0xAB, 0xC0, 0x12, 0x30}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.modes);
        PixelStoreModes& m = c->textures.unpack;
        m = PixelStoreModes{};
        m.alignment = r.alignment;
        m.rowLength = r.rowLength;
        m.skipRows = r.skipRows;
        m.skipPixels = r.skipPixels;
        m.lsbFirst = r.lsbFirst;
        uint8_t out[5] = {0, 0, 0, 0, 0x77};
        ASSERT_TRUE(gcUnpackClientImage2D(c.get(), 12, 2, GL_COLOR_INDEX, GL_BITMAP, r.source, out));
        EXPECT_EQ(std::memcmp(out, r.expected, 4), 0)
            << std::hex << int{out[0]} << " " << int{out[1]} << " " << int{out[2]} << " " << int{out[3]};
        EXPECT_EQ(out[4], 0x77) << "wrote past the packed image";
    }
    uint8_t sink[4] = {};
    const uint8_t source[4] = {};
    EXPECT_FALSE(gcUnpackClientImage2D(c.get(), 8, 1, GL_COLOR_INDEX, GL_UNSIGNED_BYTE, source, sink))
        << "bitmaps only";
    EXPECT_FALSE(gcUnpackClientImage2D(c.get(), -1, 1, GL_COLOR_INDEX, GL_BITMAP, source, sink));
    EXPECT_FALSE(gcUnpackClientImage2D(c.get(), 8, 1, GL_COLOR_INDEX, GL_BITMAP, nullptr, sink));
}
