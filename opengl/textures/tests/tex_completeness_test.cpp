// Which textures a host-path unit samples, through the GL entries: the level
// range restored by glPopAttrib, a level whose storage was lost, volume and
// cube chains, and a level the sampler reaches without texels.
#include <gtest/gtest.h>

#include <cfloat>
#include <cstdlib>
#include <vector>

#include "include/gl_kvl.h"
#include "opengl/shell/glcontext.h"
#include "opengl/shell/proc_address.h"
#include "opengl/swpipe/tests/host_path_fixture.h"
#include "opengl/textures/tex_sample.h"

namespace {

using TexImage3D = void (*)(GLenum, GLint, GLint, GLsizei, GLsizei, GLsizei, GLint, GLenum, GLenum, const void*);

class Completeness : public hlxtest::HostPathTest {
protected:
    void SetUp() override {
        HostPathTest::SetUp();
        ASSERT_TRUE(StartHost());
    }
    void TearDown() override {
        if (realAlloc_) context()->ws.alloc = realAlloc_;
        HostPathTest::TearDown();
    }
    // Levels 0 .. levels - 1 of an 8 x 8 RGBA chain on GL_TEXTURE_2D of unit 0.
    void Chain(int32_t levels) {
        std::vector<uint8_t> texels(8 * 8 * 4, 0x40);
        for (int32_t i = 0; i < levels; ++i)
            glTexImage2D(GL_TEXTURE_2D, i, GL_RGBA8, 8 >> i, 8 >> i, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
        glEnable(GL_TEXTURE_2D);
    }
    void Validate() {
        glBegin(GL_TRIANGLES);
        glEnd();
    }
    TexObject* Current() { return context()->textures.current[0]; }
    TexObject* Bound(uint32_t index) { return context()->textures.units[0].bound[index]; }
    // Allocations of at least `bytes` fail until the test ends.
    void FailAllocationsFrom(size_t bytes) {
        realAlloc_ = context()->ws.alloc;
        failFrom() = bytes;
        context()->ws.alloc = [](size_t n, size_t size) -> void* {
            return n * size >= failFrom() ? nullptr : std::calloc(n, size);
        };
    }
    void AllocateAgain() {
        context()->ws.alloc = realAlloc_;
        realAlloc_ = nullptr;
    }

private:
    static size_t& failFrom() {
        static size_t bytes = 0;
        return bytes;
    }
    void* (*realAlloc_)(size_t, size_t) = nullptr;
};

}  // namespace

// glPopAttrib(GL_TEXTURE_BIT) puts back a level range and LOD bounds the way
// glTexParameter sets them: 8-4-2 is complete up to max level 2 only, so
// once the default max level is restored it is not sampled, and the LOD
// bound sampling reads follows the restored minimum LOD.
TEST_F(Completeness, PopAttribJudgesTheRestoredLevelRangeAgain) {
    Chain(3);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    glPushAttrib(GL_TEXTURE_BIT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 2);
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MIN_LOD, 2.0f);
    Validate();
    ASSERT_NE(Current(), nullptr);
    EXPECT_FLOAT_EQ(Current()->minLodScale, 16.0f);  // (2^2)^2

    glPopAttrib();
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    Validate();
    EXPECT_EQ(Current(), nullptr) << "level 3 (1 x 1) is missing under max level 1000";
    EXPECT_EQ(Bound(kTexTarget2D)->minLodScale, -FLT_MAX) << "min LOD -1000: no lower bound";
    GLboolean resident = GL_TRUE;
    const GLuint name = Bound(kTexTarget2D)->name;
    EXPECT_EQ(glAreTexturesResident(1, &name, &resident), GL_FALSE);

    // And back: the 1 x 1 level makes it complete again.
    const uint8_t texel[4] = {};
    glTexImage2D(GL_TEXTURE_2D, 3, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, texel);
    Validate();
    EXPECT_NE(Current(), nullptr);
}

// A level the mipmap filters reach without texels (here past the checked
// range) is never fetched from: it reads as the border colour.
TEST_F(Completeness, LevelWithoutTexelsSamplesTheBorder) {
    Chain(3);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST_MIPMAP_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 2);
    const float border[4] = {0.25f, 0.5f, 0.75f, 1.0f};
    glTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, border);
    Validate();
    TexObject* t = Current();
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(t->levels[3]->fetch, nullptr);
    t->lodClampMax = 3.0f;  // as a stale level range would leave it
    float texel[4] = {};
    t->minFilterProc(context(), t, 10.0f, 0.5f, 0.5f, 0.0f, texel);
    for (int k = 0; k < 4; ++k) EXPECT_FLOAT_EQ(texel[k], border[k]) << k;
}

// A level whose new storage cannot be had loses its old texels with its
// description: it reads back as empty and the texture is not sampled.
TEST_F(Completeness, LevelLostToMemoryIsNoLongerSampled) {
    std::vector<uint8_t> texels(16 * 16 * 4, 0x40);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 16, 16, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glEnable(GL_TEXTURE_2D);
    Validate();
    ASSERT_NE(Current(), nullptr);

    FailAllocationsFrom(16 * 16 * 4);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB8, 16, 16, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    EXPECT_EQ(glGetError(), GLenum(GL_OUT_OF_MEMORY));
    AllocateAgain();

    const TexLevel* level = Bound(kTexTarget2D)->levels[0];
    EXPECT_EQ(level->data, nullptr);
    EXPECT_EQ(level->fetch, nullptr);
    for (GLenum pname : {GL_TEXTURE_WIDTH, GL_TEXTURE_HEIGHT}) {
        GLint v = -1;
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, pname, &v);
        EXPECT_EQ(v, 0) << std::hex << pname;
    }
    Validate();
    EXPECT_EQ(Current(), nullptr);
}

// A volume's chain runs until width, height and depth are all 1, and the
// mipmap filters may reach its last level: log2 of the largest axis.
TEST_F(Completeness, VolumeChainRunsUntilEveryAxisIsOne) {
    const auto image3D = reinterpret_cast<TexImage3D>(icdLookupProc("glTexImage3D"));
    ASSERT_NE(image3D, nullptr);
    struct Row {
        const char* name;
        GLsizei w, h, d;
        int32_t levels;
        bool complete;
        float lastLevel;
    };
    const Row rows[] = {
        {"1 x 1 x 4, levels 0-1", 1, 1, 4, 2, false, 0.0f},
        {"2 x 1 x 8, levels 0-3", 2, 1, 8, 4, true, 3.0f},
        {"4 x 4 x 1, levels 0-2", 4, 4, 1, 3, true, 2.0f},
    };
    std::vector<uint8_t> texels(8 * 8 * 8 * 4, 0x40);
    glEnable(GL_TEXTURE_3D);
    GLuint name = 10;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        glBindTexture(GL_TEXTURE_3D, ++name);
        glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
        for (int32_t i = 0; i < r.levels; ++i) {
            const auto half = [i](GLsizei v) { return v >> i > 0 ? v >> i : 1; };
            image3D(GL_TEXTURE_3D, i, GL_RGBA8, half(r.w), half(r.h), half(r.d), 0, GL_RGBA, GL_UNSIGNED_BYTE,
                    texels.data());
        }
        ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        Validate();
        ASSERT_EQ(Current() != nullptr, r.complete);
        if (!r.complete) continue;
        EXPECT_FLOAT_EQ(Current()->lodClampMax, r.lastLevel);
        float color[4] = {};
        context()->textures.sampling[0].sample(context(), color, 0.5f, 0.5f, 0.5f, 1.0e6f);
    }
}

// A cube map is sampled only when its six faces' base levels are alike:
// one size (square), one border and one internal format. Checking it
// leaves the object's current level array where the image calls put it.
TEST_F(Completeness, CubeFacesMustMatchEachOther) {
    struct Row {
        const char* name;
        GLsizei oddSize;     // of face -Z
        GLenum oddInternal;  // of face -Z
        bool complete;
    };
    const Row rows[] = {
        {"six 8 x 8 RGBA8 faces", 8, GL_RGBA8, true},
        {"-Z 4 x 4", 4, GL_RGBA8, false},
        {"-Z RGB8", 8, GL_RGB8, false},
    };
    std::vector<uint8_t> texels(8 * 8 * 4, 0x40);
    glEnable(GL_TEXTURE_CUBE_MAP);
    GLuint name = 20;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        glBindTexture(GL_TEXTURE_CUBE_MAP, ++name);
        glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        for (GLenum face = GL_TEXTURE_CUBE_MAP_POSITIVE_X; face < GL_TEXTURE_CUBE_MAP_NEGATIVE_Z; ++face)
            glTexImage2D(face, 0, GL_RGBA8, 8, 8, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
        glTexImage2D(GL_TEXTURE_CUBE_MAP_NEGATIVE_Z, 0, GLint(r.oddInternal), r.oddSize, r.oddSize, 0, GL_RGBA,
                     GL_UNSIGNED_BYTE, texels.data());
        // +X specified last: its array is the current one.
        glTexImage2D(GL_TEXTURE_CUBE_MAP_POSITIVE_X, 0, GL_RGBA8, 8, 8, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
        ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        TexObject* cube = Bound(kTexTargetCube);
        TexLevel** const before = cube->levels;
        Validate();
        EXPECT_EQ(Current() != nullptr, r.complete);
        EXPECT_EQ(cube->levels, before);
    }
}
