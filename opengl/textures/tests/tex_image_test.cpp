// Texture images through the GL entries of a current Gen3 context: the
// descriptor a level's transfer is handed, the level sizes and stored
// texels, what the object and the units are told, proxies, the entry gate,
// every image entry reachable through the exports or the procedure
// addresses, and what the level queries read back of the levels made.
#include "opengl/textures/tex_image.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "include/gl_kvl.h"
#include "opengl/core/tests/gl_entry_fixture.h"
#include "opengl/shell/proc_address.h"
#include "opengl/tests/recording_textures.h"
#include "opengl/textures/tex_compressed.h"
#include "opengl/textures/texture_objects.h"
#include "platform/opengl32/gl_exports.h"

namespace {

struct LevelChange {
    uint32_t level, face;
    int32_t x, y, z, width, height, depth;
    bool operator==(const LevelChange&) const = default;
};
std::vector<LevelChange> g_changes;

uint32_t RecordLevelChanged(GLContext*, TexObject*, uint32_t level, uint32_t face, int32_t x, int32_t y, int32_t z,
                            int32_t width, int32_t height, int32_t depth) {
    g_changes.push_back(LevelChange{level, face, x, y, z, width, height, depth});
    return 1;
}

// An entry as wglGetProcAddress hands it out.
template <typename F>
F Proc(const char* name) {
    return reinterpret_cast<F>(icdLookupProc(name));
}

uint32_t g_validations;
void CountValidation(GLContext*) { ++g_validations; }

uint32_t g_redispatched;
void OtherTexImage2D(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const GLvoid*) {
    ++g_redispatched;
}

class TexImage : public hlxtest::GlEntryTest {
protected:
    void SetUp() override {
        GlEntryTest::SetUp();
        ASSERT_TRUE(Start());
        ASSERT_EQ(c()->generation, 3u);
        g_changes.clear();
        pixConvertLog().clear();
    }
    void TearDown() override {
        pixConvertLog().clear();
        GlEntryTest::TearDown();
    }
    TexObject* Bound(uint32_t index) { return c()->textures.units[0].bound[index]; }
    GLint LevelInt(GLenum target, GLint level, GLenum pname) {
        GLint v = -1;
        glGetTexLevelParameteriv(target, level, pname, &v);
        return v;
    }
};

}  // namespace

// One call per image entry, each with a target no entry takes: the code
// shows the entry is the texture code's, not an empty cell.
TEST_F(TexImage, EveryImageEntryIsReachable) {
    using TexImage3D = void (*)(GLenum, GLint, GLint, GLsizei, GLsizei, GLsizei, GLint, GLenum, GLenum, const void*);
    using TexSub3D = void (*)(GLenum, GLint, GLint, GLint, GLint, GLsizei, GLsizei, GLsizei, GLenum, GLenum,
                              const void*);
    using Compressed1D = void (*)(GLenum, GLint, GLenum, GLsizei, GLint, GLsizei, const void*);
    using Compressed2D = void (*)(GLenum, GLint, GLenum, GLsizei, GLsizei, GLint, GLsizei, const void*);
    using Compressed3D = void (*)(GLenum, GLint, GLenum, GLsizei, GLsizei, GLsizei, GLint, GLsizei, const void*);
    using CompressedSub1D = void (*)(GLenum, GLint, GLint, GLsizei, GLenum, GLsizei, const void*);
    using CompressedSub2D = void (*)(GLenum, GLint, GLint, GLint, GLsizei, GLsizei, GLenum, GLsizei, const void*);
    using CompressedSub3D = void (*)(GLenum, GLint, GLint, GLint, GLint, GLsizei, GLsizei, GLsizei, GLenum, GLsizei,
                                     const void*);
    using GetCompressed = void (*)(GLenum, GLint, void*);
    using CopySub3D = void (*)(GLenum, GLint, GLint, GLint, GLint, GLint, GLint, GLsizei, GLsizei);
    constexpr GLenum kNone = 0x1234;
    struct Row {
        const char* name;
        void (*call)(TexImage*);
    };
    static const Row rows[] = {
        {"glTexImage1D", [](TexImage*) { glTexImage1D(kNone, 0, GL_RGBA, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr); }},
        {"glTexImage2D",
         [](TexImage*) { glTexImage2D(kNone, 0, GL_RGBA, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr); }},
        {"glTexImage3D",
         [](TexImage*) {
             Proc<TexImage3D>("glTexImage3D")(kNone, 0, GL_RGBA, 4, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
         }},
        {"glTexImage3DEXT",
         [](TexImage*) {
             Proc<TexImage3D>("glTexImage3DEXT")(kNone, 0, GL_RGBA, 4, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                                                    nullptr);
         }},
        {"glTexSubImage1D",
         [](TexImage*) { glTexSubImage1D(kNone, 0, 0, 4, GL_RGBA, GL_UNSIGNED_BYTE, nullptr); }},
        {"glTexSubImage2D",
         [](TexImage*) { glTexSubImage2D(kNone, 0, 0, 0, 4, 4, GL_RGBA, GL_UNSIGNED_BYTE, nullptr); }},
        {"glTexSubImage3D",
         [](TexImage*) {
             Proc<TexSub3D>("glTexSubImage3D")(kNone, 0, 0, 0, 0, 4, 4, 4, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
         }},
        {"glCompressedTexImage1DARB",
         [](TexImage*) {
             Proc<Compressed1D>("glCompressedTexImage1DARB")(GL_TEXTURE_1D, 0, 0x83F0, 4, 0, 8, nullptr);
         }},
        {"glCompressedTexImage2DARB",
         [](TexImage*) {
             Proc<Compressed2D>("glCompressedTexImage2DARB")(kNone, 0, 0x83F0, 4, 4, 0, 8, nullptr);
         }},
        {"glCompressedTexImage3DARB",
         [](TexImage*) {
             Proc<Compressed3D>("glCompressedTexImage3DARB")(GL_TEXTURE_3D, 0, 0x83F0, 4, 4, 4, 0, 32, nullptr);
         }},
        {"glCompressedTexSubImage1DARB",
         [](TexImage*) {
             Proc<CompressedSub1D>("glCompressedTexSubImage1DARB")(GL_TEXTURE_1D, 0, 0, 4, 0x83F0, 8, nullptr);
         }},
        {"glCompressedTexSubImage2DARB",
         [](TexImage*) {
             Proc<CompressedSub2D>("glCompressedTexSubImage2DARB")(kNone, 0, 0, 0, 4, 4, 0x83F0, 8, nullptr);
         }},
        {"glCompressedTexSubImage3DARB",
         [](TexImage*) {
             Proc<CompressedSub3D>("glCompressedTexSubImage3DARB")(GL_TEXTURE_3D, 0, 0, 0, 0, 4, 4, 4, 0x83F0, 32,
                                                                      nullptr);
         }},
        {"glGetCompressedTexImageARB",
         [](TexImage*) { Proc<GetCompressed>("glGetCompressedTexImageARB")(kNone, 0, nullptr); }},
        {"glCopyTexImage1D", [](TexImage*) { glCopyTexImage1D(kNone, 0, GL_RGBA8, 0, 0, 4, 0); }},
        {"glCopyTexImage2D", [](TexImage*) { glCopyTexImage2D(kNone, 0, GL_RGBA8, 0, 0, 4, 4, 0); }},
        {"glCopyTexSubImage1D", [](TexImage*) { glCopyTexSubImage1D(kNone, 0, 0, 0, 0, 4); }},
        {"glCopyTexSubImage2D", [](TexImage*) { glCopyTexSubImage2D(kNone, 0, 0, 0, 0, 0, 4, 4); }},
        {"glCopyTexSubImage3D",
         [](TexImage*) { Proc<CopySub3D>("glCopyTexSubImage3D")(kNone, 0, 0, 0, 0, 0, 0, 4, 4); }},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // The 3D and ARB names are extensions: the driver hands them out.
        if (std::strstr(r.name, "3D") || std::strstr(r.name, "ARB")) {
            ASSERT_NE(icdLookupProc(r.name), nullptr);
        }
        r.call(this);
        EXPECT_EQ(glGetError(), GLenum(GL_INVALID_ENUM));
    }
}

// The transfer a 4 x 2 RGBA8 image is handed: the client side read with the
// unpack modes, the level's side laid out by its texel format (BGRA 8 on a
// generation that prefers blue first), then what the object and unit hear.
TEST_F(TexImage, ImageTransferDescribesBothSides) {
    c()->imageProcs.convertImageProc = &recordingConvertImage;
    TexObject* t = Bound(kTexTarget2D);
    t->levelChanged = &RecordLevelChanged;
    uint8_t pixels[64] = {};
    glEnable(GL_TEXTURE_2D);
    gcClearValidation(c());
    c()->validation.sub.textureUnitsDirty = 0;

    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 4, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    ASSERT_EQ(pixConvertLog().size(), 1u);
    const PixConvertCall& call = pixConvertLog()[0];
    EXPECT_EQ(call.option, 1);
    const PixelXferDesc& d = call.descriptor;
    EXPECT_EQ(d.source.format, GLenum(GL_RGBA));
    EXPECT_EQ(d.source.type, GLenum(GL_UNSIGNED_BYTE));
    EXPECT_EQ(d.source.firstPixel, pixels);
    EXPECT_EQ(d.source.rowStride, 16u);
    EXPECT_EQ(d.dest.format, GLenum(GL_BGRA));
    EXPECT_EQ(d.dest.type, GLenum(GL_UNSIGNED_BYTE));
    EXPECT_EQ(d.dest.alignment, 1);
    EXPECT_EQ(d.dest.rowLength, 4);
    EXPECT_EQ(d.dest.imageHeight, 2);
    EXPECT_EQ(d.dest.firstPixel, static_cast<uint8_t*>(t->levels[0]->data));
    EXPECT_EQ(d.clampNeeded, 1);
    ASSERT_EQ(g_changes.size(), 1u);
    EXPECT_EQ(g_changes[0], (LevelChange{0, 0, 0, 0, 0, 4, 2, 1}));
    EXPECT_EQ(c()->validation.dirtyGroups & 0x200u, 0x200u);
    EXPECT_EQ(c()->validation.sub.textureUnitsDirty, 1u);

    glPixelStorei(GL_UNPACK_ROW_LENGTH, 5);
    glPixelStorei(GL_UNPACK_SKIP_ROWS, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 4, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    ASSERT_EQ(pixConvertLog().size(), 2u);
    EXPECT_EQ(pixConvertLog()[1].descriptor.source.firstPixel, pixels + 20);
    EXPECT_EQ(pixConvertLog()[1].descriptor.source.rowStride, 20u);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 3);
    EXPECT_EQ(glGetError(), GLenum(GL_INVALID_VALUE));
}

// Without a target enabled nothing is marked; without pixels nothing is
// transferred but the level exists.
TEST_F(TexImage, NullPixelsAllocateAndDisabledUnitsStayClean) {
    c()->imageProcs.convertImageProc = &recordingConvertImage;
    gcClearValidation(c());
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 8, 8, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    EXPECT_TRUE(pixConvertLog().empty());
    EXPECT_NE(Bound(kTexTarget2D)->levels[0]->data, nullptr);
    EXPECT_EQ(LevelInt(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH), 8);
    EXPECT_EQ(c()->validation.dirtyGroups & 0x200u, 0u);
}

// Stored texels through the row copier (RGBA8 is stored blue first here,
// as the client's BGRA bytes are): a 2D image lands at the level's
// start, a bordered 1D image on its border row, sub-images at their offsets
// plus the border, a 3D image slice by slice.
TEST_F(TexImage, TexelsLandWhereTheLevelKeepsThem) {
    uint8_t image[4 * 4 * 4];
    for (uint32_t i = 0; i < sizeof image; ++i) image[i] = uint8_t(i + 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 4, 4, 0, GL_BGRA, GL_UNSIGNED_BYTE, image);
    ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    const TexLevel* r = Bound(kTexTarget2D)->levels[0];
    EXPECT_EQ(std::memcmp(r->data, image, sizeof image), 0);

    // 1D, width 4 plus a border of 1: 6 x 3 x 3 texels; the image is row 1.
    glTexImage1D(GL_TEXTURE_1D, 0, GL_RGBA8, 6, 1, GL_BGRA, GL_UNSIGNED_BYTE, image);
    ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    const TexLevel* line = Bound(kTexTarget1D)->levels[0];
    ASSERT_EQ(line->width, 6);
    ASSERT_EQ(line->height, 3);
    const auto* texels = static_cast<const uint8_t*>(line->data);
    EXPECT_EQ(std::memcmp(texels + 6 * 4, image, 6 * 4), 0);
    EXPECT_EQ(texels[0], 0) << "row 0 is the lower border row";

    // Sub-image of 2 x 1 at (1, 2) of a 4 x 4 image with a border: texel
    // (2, 3) of the stored 6 x 6, on the image's slice.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 6, 6, 1, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
    const uint8_t two[8] = {9, 8, 7, 6, 5, 4, 3, 2};
    glTexSubImage2D(GL_TEXTURE_2D, 0, 1, 2, 2, 1, GL_BGRA, GL_UNSIGNED_BYTE, two);
    ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    r = Bound(kTexTarget2D)->levels[0];
    EXPECT_EQ(std::memcmp(static_cast<const uint8_t*>(r->data) + (3 * 6 + 2) * 4, two, 8), 0);
    // An offset of -border reaches the border texel itself.
    glTexSubImage2D(GL_TEXTURE_2D, 0, -1, -1, 1, 1, GL_BGRA, GL_UNSIGNED_BYTE, two);
    EXPECT_EQ(std::memcmp(r->data, two, 4), 0);

    using TexImage3D = void (*)(GLenum, GLint, GLint, GLsizei, GLsizei, GLsizei, GLint, GLenum, GLenum, const void*);
    Proc<TexImage3D>("glTexImage3D")(GL_TEXTURE_3D, 0, GL_RGBA8, 2, 2, 4, 0, GL_BGRA, GL_UNSIGNED_BYTE, image);
    ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    const TexLevel* volume = Bound(kTexTarget3D)->levels[0];
    EXPECT_EQ(volume->depth, 4);
    EXPECT_EQ(std::memcmp(volume->data, image, 2 * 2 * 4 * 4), 0);
}

// A failing call of each entry changes neither the level nor the marks.
TEST_F(TexImage, RefusedImagesChangeNothing) {
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glTexImage1D(GL_TEXTURE_1D, 0, GL_RGBA8, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    const TexLevel* r = Bound(kTexTarget2D)->levels[0];
    void* before = r->data;
    struct Row {
        const char* name;
        void (*call)();
        GLenum error;
    };
    static const Row rows[] = {
        {"cube face 64 x 32 with a bad format",
         [] {
             glTexImage2D(GL_TEXTURE_CUBE_MAP_POSITIVE_X, 0, GL_RGBA8, 64, 32, 0, 0x1234, GL_UNSIGNED_BYTE, nullptr);
         },
         GL_INVALID_VALUE},
        {"2D width 66 without a border",
         [] { glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 66, 64, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr); },
         GL_INVALID_VALUE},
        {"2D level 12", [] { glTexImage2D(GL_TEXTURE_2D, 12, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr); },
         GL_INVALID_VALUE},
        {"2D into a 1D object",
         [] { glTexImage2D(GL_TEXTURE_1D, 0, GL_RGBA8, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr); },
         GL_INVALID_ENUM},
        {"1D width 3", [] { glTexImage1D(GL_TEXTURE_1D, 0, GL_RGBA8, 3, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr); },
         GL_INVALID_VALUE},
        {"1D type before format",
         [] { glTexImage1D(GL_TEXTURE_1D, 0, GL_RGBA8, 4, 0, GL_RGBA, GL_UNSIGNED_SHORT_5_6_5, nullptr); },
         GL_INVALID_OPERATION},
        {"1D into a 2D object",
         [] { glTexImage1D(GL_TEXTURE_2D, 0, GL_RGBA8, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr); },
         GL_INVALID_ENUM},
        {"RGB S3TC into a 1D object",
         [] { glTexImage2D(GL_TEXTURE_1D, 0, GL_RGB_S3TC, 4, 4, 0, GL_RGB, GL_UNSIGNED_BYTE, nullptr); },
         GL_INVALID_ENUM},
        {"compressed with a border of 2",
         [] {
             glTexImage2D(GL_TEXTURE_2D, 0, GL_COMPRESSED_RGB_S3TC_DXT1_EXT, 4, 4, 2, GL_RGB, GL_UNSIGNED_BYTE,
                          nullptr);
         },
         GL_INVALID_VALUE},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        gcClearValidation(c());
        glEnable(GL_TEXTURE_2D);
        gcClearValidation(c());
        row.call();
        EXPECT_EQ(glGetError(), row.error);
        EXPECT_EQ(r->data, before);
        EXPECT_EQ(r->width, 4);
        EXPECT_EQ(c()->validation.dirtyGroups & 0x200u, 0u);
    }
    Begin();
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 8, 8, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    End();
    EXPECT_EQ(glGetError(), GLenum(GL_INVALID_OPERATION));
    EXPECT_EQ(r->width, 4);
}

// glTexImage3D: block formats go to the block path (S3 formats only with
// the capability), then the plain checks; every size less the border a
// power of two.
TEST_F(TexImage, VolumeImagesCheckEverySize) {
    using TexImage3D = void (*)(GLenum, GLint, GLint, GLsizei, GLsizei, GLsizei, GLint, GLenum, GLenum, const void*);
    auto image3D = Proc<TexImage3D>("glTexImage3D");
    struct Row {
        const char* name;
        GLenum target;
        GLint internal;
        GLsizei w, h, d;
        GLint border;
        GLenum error;
    };
    const Row rows[] = {
        {"4 x 4 x 4", GL_TEXTURE_3D, GL_RGBA8, 4, 4, 4, 0, GL_NO_ERROR},
        {"depth 3", GL_TEXTURE_3D, GL_RGBA8, 4, 4, 3, 0, GL_INVALID_VALUE},
        {"height 6", GL_TEXTURE_3D, GL_RGBA8, 4, 6, 4, 0, GL_INVALID_VALUE},
        {"border 1 with 6 x 6 x 6", GL_TEXTURE_3D, GL_RGBA8, 6, 6, 6, 1, GL_NO_ERROR},
        {"into a 2D object", GL_TEXTURE_2D, GL_RGBA8, 4, 4, 4, 0, GL_INVALID_ENUM},
        {"depth texture on 3D", GL_TEXTURE_3D, GL_DEPTH_COMPONENT16, 4, 4, 4, 0, GL_INVALID_OPERATION},
        {"proxy past the 3D limit", GL_PROXY_TEXTURE_3D, GL_RGBA8, 4096, 4, 4, 0, GL_NO_ERROR},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        image3D(row.target, 0, row.internal, row.w, row.h, row.d, row.border, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        EXPECT_EQ(glGetError(), row.error);
    }
    EXPECT_EQ(Bound(kTexTarget3D)->levels[0]->width, 6);
    EXPECT_EQ(LevelInt(GL_PROXY_TEXTURE_3D, 0, GL_TEXTURE_WIDTH), 0);
    c()->options.optTextureCompression = 0;
    image3D(GL_TEXTURE_3D, 0, GL_RGBA_S3TC, 4, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    EXPECT_EQ(glGetError(), GLenum(GL_INVALID_ENUM));
    image3D(GL_TEXTURE_3D, 0, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 4, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    EXPECT_EQ(glGetError(), GLenum(GL_INVALID_ENUM)) << "without S3TC a block format is no format at all";
    EXPECT_EQ(Bound(kTexTarget3D)->levels[0]->width, 6) << "the level there stays";
}

// A proxy volume is held to the volume limit, as the real target is: on a
// chip whose 3D limit is below its 2D limit, a size between the two reads
// back as refused.
TEST_F(TexImage, ProxyVolumesFollowTheVolumeLimit) {
    using TexImage3D = void (*)(GLenum, GLint, GLint, GLsizei, GLsizei, GLsizei, GLint, GLenum, GLenum, const void*);
    auto image3D = Proc<TexImage3D>("glTexImage3D");
    const uint32_t saved = c()->limits.maxTextureSize3D;
    c()->limits.maxTextureSize3D = 512;
    ASSERT_GT(c()->limits.maxTextureSize, 1024u);
    image3D(GL_PROXY_TEXTURE_3D, 0, GL_RGBA8, 1024, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    EXPECT_EQ(LevelInt(GL_PROXY_TEXTURE_3D, 0, GL_TEXTURE_WIDTH), 0);
    image3D(GL_TEXTURE_3D, 0, GL_RGBA8, 1024, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    EXPECT_EQ(glGetError(), GLenum(GL_INVALID_VALUE));
    image3D(GL_PROXY_TEXTURE_3D, 0, GL_RGBA8, 512, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    EXPECT_EQ(LevelInt(GL_PROXY_TEXTURE_3D, 0, GL_TEXTURE_WIDTH), 512);
    c()->limits.maxTextureSize3D = saved;
}

// Proxies record the level's size and format without storage or error; an
// oversized one reads as all zeros. Cube faces fill their own arrays.
TEST_F(TexImage, ProxiesAndCubeFaces) {
    glTexImage2D(GL_PROXY_TEXTURE_2D, 0, GL_RGBA8, 64, 32, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    EXPECT_EQ(LevelInt(GL_PROXY_TEXTURE_2D, 0, GL_TEXTURE_WIDTH), 64);
    EXPECT_EQ(LevelInt(GL_PROXY_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT), GLint(GL_RGBA8));
    EXPECT_EQ(Bound(kTexTargetProxy2D)->levels[0]->data, nullptr);
    glTexImage2D(GL_PROXY_TEXTURE_2D, 0, GL_RGBA8, 4096, 32, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    EXPECT_EQ(LevelInt(GL_PROXY_TEXTURE_2D, 0, GL_TEXTURE_WIDTH), 0);
    EXPECT_EQ(LevelInt(GL_PROXY_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT), 0);
    glTexImage1D(GL_PROXY_TEXTURE_1D, 0, GL_RGBA8, 16, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    EXPECT_EQ(LevelInt(GL_PROXY_TEXTURE_1D, 0, GL_TEXTURE_WIDTH), 16);
    glTexImage2D(GL_PROXY_TEXTURE_CUBE_MAP, 0, GL_RGBA8, 64, 64, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    EXPECT_EQ(LevelInt(GL_PROXY_TEXTURE_CUBE_MAP, 0, GL_TEXTURE_WIDTH), 64);
    glTexImage2D(GL_PROXY_TEXTURE_CUBE_MAP, 0, GL_RGBA8, 4096, 4096, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    EXPECT_EQ(LevelInt(GL_PROXY_TEXTURE_CUBE_MAP, 0, GL_TEXTURE_WIDTH), 0);

    TexObject* cube = Bound(kTexTargetCube);
    cube->levelChanged = &RecordLevelChanged;
    glTexImage2D(GL_TEXTURE_CUBE_MAP_NEGATIVE_Y, 1, GL_RGBA8, 8, 8, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    EXPECT_NE(cube->faceLevels[4][1]->data, nullptr);
    EXPECT_EQ(cube->faceLevels[0][1]->data, nullptr);
    EXPECT_EQ(cube->faceLevels[3][1]->data, nullptr);
    ASSERT_EQ(g_changes.size(), 1u);
    EXPECT_EQ(g_changes[0], (LevelChange{1, 4, 0, 0, 0, 8, 8, 1}));
}

// Pending validation runs once; the call then goes to another routine the
// context's own table holds, or runs here when the cell is this entry, even
// while validated state still waits to be sent.
TEST_F(TexImage, GateValidatesOnceAndNeverEntersItself) {
    c()->backend.validateState = &CountValidation;
    g_validations = 0;
    c()->validation.pendingEmitGroups = 0x1;  // the counting pass never sends it
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    EXPECT_EQ(g_validations, 1u);
    EXPECT_EQ(Bound(kTexTarget2D)->levels[0]->width, 4);

    c()->validation.pendingEmitGroups = 0;
    c()->beginState = kBeginNeedsValidation;
    g_redispatched = 0;
    const DispatchProc own = c()->immediateTable.cells[kSlot_TexImage2D];
    c()->immediateTable.cells[kSlot_TexImage2D] = reinterpret_cast<DispatchProc>(&OtherTexImage2D);
    texTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 8, 8, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    c()->immediateTable.cells[kSlot_TexImage2D] = own;
    EXPECT_EQ(g_validations, 2u);
    EXPECT_EQ(g_redispatched, 1u);
    EXPECT_EQ(c()->beginState, kBeginOutsideValid);
    EXPECT_EQ(Bound(kTexTarget2D)->levels[0]->width, 4) << "the other routine took the call";

    texImage2DInternal(GL_TEXTURE_2D, 0, GL_RGBA8, 8, 8, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    EXPECT_EQ(Bound(kTexTarget2D)->levels[0]->width, 8);
}

// GL keeps the image state of a cube map per face: a level query of a face
// answers that face's image whichever face was specified last, a face never
// specified answers the initial state (0 x 0, internal format 1), and the
// query leaves the object's current level array where the image paths put
// it. Proxies and the one-array targets answer their only array.
TEST_F(TexImage, LevelQueriesReadTheFaceTheTargetNames) {
    glBindTexture(GL_TEXTURE_CUBE_MAP, 7);
    struct Face {
        GLenum target;
        GLsizei size;  // 0: never specified
        GLenum internal;
    };
    Face faces[] = {
        {GL_TEXTURE_CUBE_MAP_POSITIVE_X, 64, GL_RGBA}, {GL_TEXTURE_CUBE_MAP_NEGATIVE_X, 32, GL_RGBA},
        {GL_TEXTURE_CUBE_MAP_POSITIVE_Y, 0, 1},        {GL_TEXTURE_CUBE_MAP_NEGATIVE_Y, 64, GL_RGB},
        {GL_TEXTURE_CUBE_MAP_POSITIVE_Z, 32, GL_RGB},  {GL_TEXTURE_CUBE_MAP_NEGATIVE_Z, 16, GL_LUMINANCE},
    };
    const auto specify = [](const Face& f) {
        glTexImage2D(f.target, 0, GLint(f.internal), f.size, f.size, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    };
    const auto check = [&](const char* when) {
        SCOPED_TRACE(when);
        const TexObject* cube = Bound(kTexTargetCube);
        TexLevel** const current = cube->levels;
        for (const Face& f : faces) {
            SCOPED_TRACE(testing::Message() << "face 0x" << std::hex << f.target);
            EXPECT_EQ(LevelInt(f.target, 0, GL_TEXTURE_WIDTH), f.size);
            EXPECT_EQ(LevelInt(f.target, 0, GL_TEXTURE_HEIGHT), f.size);
            EXPECT_EQ(LevelInt(f.target, 0, GL_TEXTURE_INTERNAL_FORMAT), GLint(f.internal));
            EXPECT_EQ(LevelInt(f.target, 1, GL_TEXTURE_WIDTH), 0) << "no face has a level 1";
        }
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        EXPECT_EQ(cube->levels, current) << "a query selects no face";
    };
    for (const Face& f : faces)
        if (f.size) specify(f);
    ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    check("each face specified once");
    faces[1] = {GL_TEXTURE_CUBE_MAP_NEGATIVE_X, 8, GL_ALPHA};
    specify(faces[1]);
    ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    check("-X specified again, last but for -Z");

    glTexImage2D(GL_PROXY_TEXTURE_CUBE_MAP, 0, GL_RGBA8, 32, 32, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    EXPECT_EQ(LevelInt(GL_PROXY_TEXTURE_CUBE_MAP, 0, GL_TEXTURE_WIDTH), 32);
    glTexImage1D(GL_TEXTURE_1D, 0, GL_RGBA8, 8, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    EXPECT_EQ(LevelInt(GL_TEXTURE_1D, 0, GL_TEXTURE_WIDTH), 8);
    glTexImage2D(GL_TEXTURE_2D, 1, GL_RGBA8, 16, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    EXPECT_EQ(LevelInt(GL_TEXTURE_2D, 1, GL_TEXTURE_WIDTH), 16);
    EXPECT_EQ(LevelInt(GL_TEXTURE_2D, 1, GL_TEXTURE_HEIGHT), 4);
    using TexImage3D = void (*)(GLenum, GLint, GLint, GLsizei, GLsizei, GLsizei, GLint, GLenum, GLenum, const void*);
    Proc<TexImage3D>("glTexImage3D")(GL_TEXTURE_3D, 0, GL_RGBA8, 4, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    EXPECT_EQ(LevelInt(GL_TEXTURE_3D, 0, GL_TEXTURE_DEPTH), 2);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// A level query names one image: the 1D, 2D and 3D targets, each cube face
// and every proxy answer; the cube map itself has six images and, as
// anything else, records GL_INVALID_ENUM and writes nothing, in both forms.
TEST_F(TexImage, LevelQueriesTakeOnlyTargetsNamingOneImage) {
    glBindTexture(GL_TEXTURE_CUBE_MAP, 7);
    for (GLenum face = GL_TEXTURE_CUBE_MAP_POSITIVE_X; face <= GL_TEXTURE_CUBE_MAP_NEGATIVE_Z; ++face)
        glTexImage2D(face, 0, GL_RGBA8, 16, 16, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glTexImage2D(GL_PROXY_TEXTURE_CUBE_MAP, 0, GL_RGBA8, 16, 16, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glTexImage1D(GL_TEXTURE_1D, 0, GL_RGBA8, 16, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glTexImage1D(GL_PROXY_TEXTURE_1D, 0, GL_RGBA8, 16, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 16, 16, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glTexImage2D(GL_PROXY_TEXTURE_2D, 0, GL_RGBA8, 16, 16, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    using TexImage3D = void (*)(GLenum, GLint, GLint, GLsizei, GLsizei, GLsizei, GLint, GLenum, GLenum, const void*);
    Proc<TexImage3D>("glTexImage3D")(GL_TEXTURE_3D, 0, GL_RGBA8, 16, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    Proc<TexImage3D>("glTexImage3D")(GL_PROXY_TEXTURE_3D, 0, GL_RGBA8, 16, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                                     nullptr);
    ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    struct Case {
        GLenum target;
        GLenum error;
    };
    const Case kCases[] = {
        {GL_TEXTURE_1D, GL_NO_ERROR},
        {GL_TEXTURE_2D, GL_NO_ERROR},
        {GL_TEXTURE_3D, GL_NO_ERROR},
        {GL_TEXTURE_CUBE_MAP_POSITIVE_X, GL_NO_ERROR},
        {GL_TEXTURE_CUBE_MAP_NEGATIVE_X, GL_NO_ERROR},
        {GL_TEXTURE_CUBE_MAP_POSITIVE_Y, GL_NO_ERROR},
        {GL_TEXTURE_CUBE_MAP_NEGATIVE_Y, GL_NO_ERROR},
        {GL_TEXTURE_CUBE_MAP_POSITIVE_Z, GL_NO_ERROR},
        {GL_TEXTURE_CUBE_MAP_NEGATIVE_Z, GL_NO_ERROR},
        {GL_PROXY_TEXTURE_1D, GL_NO_ERROR},
        {GL_PROXY_TEXTURE_2D, GL_NO_ERROR},
        {GL_PROXY_TEXTURE_3D, GL_NO_ERROR},
        {GL_PROXY_TEXTURE_CUBE_MAP, GL_NO_ERROR},
        {GL_TEXTURE_CUBE_MAP, GL_INVALID_ENUM},
        {GL_TEXTURE_BINDING_CUBE_MAP, GL_INVALID_ENUM},
    };
    for (const Case& k : kCases) {
        SCOPED_TRACE(testing::Message() << "target 0x" << std::hex << k.target);
        const GLint answered = k.error == GL_NO_ERROR ? 16 : -1;
        GLint i = -1;
        glGetTexLevelParameteriv(k.target, 0, GL_TEXTURE_WIDTH, &i);
        EXPECT_EQ(glGetError(), k.error);
        EXPECT_EQ(i, answered);
        GLfloat f = -1.0f;
        glGetTexLevelParameterfv(k.target, 0, GL_TEXTURE_WIDTH, &f);
        EXPECT_EQ(glGetError(), k.error);
        EXPECT_EQ(f, GLfloat(answered));
    }
}

// A generic compressed request reads back as what was made of it: a level
// held as blocks answers its specific compressed format, one of those
// GL_COMPRESSED_TEXTURE_FORMATS lists; any other answers an uncompressed
// internal format of the request's base format. No image is given, so no
// converter runs.
TEST_F(TexImage, GenericCompressedRequestsReadAsWhatWasMade) {
    GLint count = 0;
    glGetIntegerv(GL_NUM_COMPRESSED_TEXTURE_FORMATS, &count);
    ASSERT_GT(count, 0);
    std::vector<GLint> compressedFormats(size_t(count), 0);
    glGetIntegerv(GL_COMPRESSED_TEXTURE_FORMATS, compressedFormats.data());
    struct Row {
        GLenum request;
        GLenum format;  // of the (absent) client image
        GLenum base;
    };
    constexpr Row kRows[] = {
        {GL_COMPRESSED_ALPHA, GL_ALPHA, GL_ALPHA},
        {GL_COMPRESSED_LUMINANCE, GL_LUMINANCE, GL_LUMINANCE},
        {GL_COMPRESSED_LUMINANCE_ALPHA, GL_LUMINANCE_ALPHA, GL_LUMINANCE_ALPHA},
        {GL_COMPRESSED_INTENSITY, GL_LUMINANCE, GL_INTENSITY},
        {GL_COMPRESSED_RGB, GL_RGB, GL_RGB},
        {GL_COMPRESSED_RGBA, GL_RGBA, GL_RGBA},
    };
    // With the compression option off nothing is compressed; with it on the
    // colour requests are.
    for (const int32_t option : {1, 0}) {
        c()->options.optTextureCompression = option;
        for (const Row& r : kRows) {
            SCOPED_TRACE(testing::Message() << "option " << option << ", request 0x" << std::hex << r.request);
            for (const GLenum target : {GLenum(GL_TEXTURE_2D), GLenum(GL_PROXY_TEXTURE_2D)}) {
                SCOPED_TRACE(target == GL_TEXTURE_2D ? "2D" : "proxy 2D");
                glTexImage2D(target, 0, GLint(r.request), 16, 16, 0, r.format, GL_UNSIGNED_BYTE, nullptr);
                ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
                const GLint compressed = LevelInt(target, 0, GL_TEXTURE_COMPRESSED);
                const GLint internal = LevelInt(target, 0, GL_TEXTURE_INTERNAL_FORMAT);
                if (compressed) {
                    EXPECT_EQ(compressed, 1);
                    EXPECT_NE(std::find(compressedFormats.begin(), compressedFormats.end(), internal),
                              compressedFormats.end())
                        << "0x" << std::hex << internal;
                } else {
                    EXPECT_EQ(internal, GLint(r.base)) << "0x" << std::hex << internal;
                }
                if (target == GL_TEXTURE_2D && option == 0) {
                    EXPECT_EQ(compressed, 0);
                }
                if (target == GL_TEXTURE_2D && option == 1 && (r.base == GL_RGB || r.base == GL_RGBA)) {
                    EXPECT_EQ(compressed, 1);
                }
            }
        }
    }
}

// GL_ARB_depth_texture adds GL_TEXTURE_DEPTH_SIZE to both forms of the
// level query: the integer form answers what the float form does, without
// an error, and a colour level has no depth bits.
TEST_F(TexImage, DepthSizeAnswersInBothForms) {
    struct Row {
        GLenum internal;
        GLenum format;
        GLint bits;
    };
    constexpr Row kRows[] = {
        {GL_DEPTH_COMPONENT, GL_DEPTH_COMPONENT, 16},
        {GL_DEPTH_COMPONENT16, GL_DEPTH_COMPONENT, 16},
        {GL_DEPTH_COMPONENT24, GL_DEPTH_COMPONENT, 32},
        {GL_RGBA8, GL_RGBA, 0},
    };
    for (const Row& r : kRows) {
        SCOPED_TRACE(testing::Message() << "0x" << std::hex << r.internal);
        glTexImage2D(GL_TEXTURE_2D, 0, GLint(r.internal), 4, 4, 0, r.format, GL_FLOAT, nullptr);
        ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        GLfloat f = -1.0f;
        GLint i = -1;
        glGetTexLevelParameterfv(GL_TEXTURE_2D, 0, GL_TEXTURE_DEPTH_SIZE, &f);
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_DEPTH_SIZE, &i);
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        EXPECT_EQ(f, GLfloat(r.bits));
        EXPECT_EQ(i, r.bits);
    }
}

// Skipped images and image height shape only three-dimensional images: each
// entry taking a 1D or 2D client image stores the same texels with them at
// 3 and 7 as with them at 0, and reads nothing outside an image buffer of
// exactly its size (at 3 x 7 rows the first texel would lie far past it).
TEST_F(TexImage, ImagesBelowThreeDimensionsIgnoreSkippedImagesAndImageHeight) {
    struct Row {
        const char* name;
        TexTargetIndex bound;
        uint32_t face;  // level array: 0, or 1 + the cube face
        GLenum type;    // of the 4 x 4 (or 4 x 1) BGRA client image
        void (*call)(const void* pixels);
    };
    static const Row kRows[] = {
        {"glTexImage1D", kTexTarget1D, 0, GL_UNSIGNED_BYTE,
         [](const void* p) { glTexImage1D(GL_TEXTURE_1D, 0, GL_RGBA8, 4, 0, GL_BGRA, GL_UNSIGNED_BYTE, p); }},
        {"glTexSubImage1D", kTexTarget1D, 0, GL_UNSIGNED_BYTE,
         [](const void* p) {
             glTexImage1D(GL_TEXTURE_1D, 0, GL_RGBA8, 4, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
             glTexSubImage1D(GL_TEXTURE_1D, 0, 0, 4, GL_BGRA, GL_UNSIGNED_BYTE, p);
         }},
        {"glTexImage2D", kTexTarget2D, 0, GL_UNSIGNED_BYTE,
         [](const void* p) { glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 4, 4, 0, GL_BGRA, GL_UNSIGNED_BYTE, p); }},
        {"glTexSubImage2D", kTexTarget2D, 0, GL_UNSIGNED_BYTE,
         [](const void* p) {
             glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 4, 4, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
             glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 4, 4, GL_BGRA, GL_UNSIGNED_BYTE, p);
         }},
        {"glTexImage2D of a cube face", kTexTargetCube, 1, GL_UNSIGNED_BYTE,
         [](const void* p) {
             glTexImage2D(GL_TEXTURE_CUBE_MAP_POSITIVE_X, 0, GL_RGBA8, 4, 4, 0, GL_BGRA, GL_UNSIGNED_BYTE, p);
         }},
        {"glTexImage2D of a rectangle", kTexTargetRectangle, 0, GL_UNSIGNED_BYTE,
         [](const void* p) {
             glTexImage2D(GL_TEXTURE_RECTANGLE_KVL, 0, GL_RGBA8, 4, 4, 0, GL_BGRA, GL_UNSIGNED_BYTE, p);
         }},
        // Float texels are converted before the block encoder reads them.
        {"glTexImage2D encoded into blocks", kTexTarget2D, 0, GL_FLOAT,
         [](const void* p) {
             glTexImage2D(GL_TEXTURE_2D, 0, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 4, 4, 0, GL_BGRA, GL_FLOAT, p);
         }},
        {"glTexSubImage2D encoded into blocks", kTexTarget2D, 0, GL_FLOAT,
         [](const void* p) {
             glTexImage2D(GL_TEXTURE_2D, 0, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 4, 4, 0, GL_BGRA, GL_FLOAT, nullptr);
             glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 4, 4, GL_BGRA, GL_FLOAT, p);
         }},
    };
    auto stored = [&](const Row& r, GLint skipImages, GLint imageHeight) {
        glPixelStorei(GL_UNPACK_SKIP_IMAGES, skipImages);
        glPixelStorei(GL_UNPACK_IMAGE_HEIGHT, imageHeight);
        const bool line = r.bound == kTexTarget1D;
        const size_t texels = line ? 4 : 16;
        std::vector<uint8_t> bytes;
        if (r.type == GL_FLOAT) {
            std::vector<GLfloat> image(texels * 4);
            for (size_t i = 0; i < image.size(); ++i) image[i] = GLfloat(i % 5) / 4.0f;
            r.call(image.data());
        } else {
            std::vector<uint8_t> image(texels * 4);
            for (size_t i = 0; i < image.size(); ++i) image[i] = uint8_t(i * 7 + 1);
            r.call(image.data());
        }
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        glPixelStorei(GL_UNPACK_SKIP_IMAGES, 0);
        glPixelStorei(GL_UNPACK_IMAGE_HEIGHT, 0);
        TexObject* t = Bound(r.bound);
        const TexLevel* level = t->faceLevels[r.face] ? t->faceLevels[r.face][0] : nullptr;
        if (!level || !level->data) return bytes;
        const auto* data = static_cast<const uint8_t*>(level->data);
        bytes.assign(data, data + level->storageBytes);
        return bytes;
    };
    for (const Row& r : kRows) {
        SCOPED_TRACE(r.name);
        const std::vector<uint8_t> plain = stored(r, 0, 0);
        ASSERT_FALSE(plain.empty());
        EXPECT_EQ(stored(r, 3, 7), plain);
    }
}

// A 3D image still takes both: with an image height of 3 and one image
// skipped, a 2 x 2 x 1 image starts on row 3 of the client's rows.
TEST_F(TexImage, VolumeImagesHonourSkippedImagesAndImageHeight) {
    using TexImage3D = void (*)(GLenum, GLint, GLint, GLsizei, GLsizei, GLsizei, GLint, GLenum, GLenum, const void*);
    std::vector<uint8_t> client(2 * 5 * 4);
    for (size_t i = 0; i < client.size(); ++i) client[i] = uint8_t(i + 1);
    glPixelStorei(GL_UNPACK_SKIP_IMAGES, 1);
    glPixelStorei(GL_UNPACK_IMAGE_HEIGHT, 3);
    Proc<TexImage3D>("glTexImage3D")(GL_TEXTURE_3D, 0, GL_RGBA8, 2, 2, 1, 0, GL_BGRA, GL_UNSIGNED_BYTE,
                                     client.data());
    ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    const TexLevel* volume = Bound(kTexTarget3D)->levels[0];
    ASSERT_NE(volume, nullptr);
    ASSERT_EQ(volume->depth, 1);
    EXPECT_EQ(std::memcmp(volume->data, client.data() + 3 * 2 * 4, 2 * 2 * 4), 0);
}
