// Copies into textures on the first generation's chip: the board's 2D
// engine really moves the pixels, from a test-filled read buffer into the
// texture's video copy, and glGetTexImage reads them back through the way
// home into the host image. What the fast path leaves alone the general
// path copies, and both give the same texels.
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "include/gl_kvl.h"
#include "opengl/core/viewport.h"
#include "opengl/gen1/tests/blit_board.h"
#include "opengl/gen1/tests/gen1_fixture.h"
#include "opengl/gen1/tex_fast.h"
#include "opengl/gen1/tex_storage.h"
#include "opengl/shell/command_buffer.h"
#include "opengl/shell/drawable.h"
#include "opengl/shell/proc_address.h"
#include "opengl/shell/shared_heap.h"
#include "opengl/shell/video_memory.h"
#include "opengl/swpipe/raster_state.h"
#include "opengl/textures/residency.h"
#include "opengl/textures/sw_buffers.h"
#include "opengl/textures/texture_objects.h"
#include "opengl/textures/textures.h"

namespace {

constexpr uint32_t kSurfaceGpu = 0x30000000;
constexpr uint8_t kOld = 0x5A;
constexpr int32_t kSize = 16;

using Texels = std::vector<uint8_t>;

SwColorBuffer* ReadRecord(GLContext* c) { return c->swr.read ? c->swr.read : &c->swr.front; }

class Gen1TexFast : public hlxtest::Gen1Test {
protected:
    void SetUp() override {
        Gen1Test::SetUp();
        ASSERT_TRUE(StartGen1());
        // The board's blits write linear memory.
        b()->texMicroTiling = 0;
        b()->texMacroTiling = 0;
        // Levels reach the video copy by CPU writes; the board runs no
        // host-data blits.
        b()->texCpuUpload = 1;
        gcDrawableSize(c(), &width_, &height_);
        ASSERT_TRUE(gcDrawableFlipped(c()));
        ASSERT_TRUE(ReadRecord(c())->hasAlpha) << "the window has alpha bits";
        surface_ = ReadRecord(c())->head.surface;
        ASSERT_NE(surface_, nullptr);
        // One image for both paths: the chip blits from it, the general
        // path reads it through the surface's address.
        board_.FillSurface(kSurfaceGpu, width_, height_);
        surface_->surfaceKind = kSurface8888;
        surface_->bitsPerPixel = 32;
        surface_->bytesPerPixel = 4;
        surface_->log2BytesPerPixel = 2;
        surface_->width = width_;
        surface_->height = height_;
        surface_->pitchPixels = width_;
        surface_->pitchBytes = width_ * 4;
        surface_->address = surface_->address2 = const_cast<uint8_t*>(board_.Pixel(0, 0));
        surface_->gpuOffset = kSurfaceGpu;
        surface_->videoBacked = 1;
        surface_->ownStorage = 1;
        surface_->tiling = 0;
        // The general path reads only pixels on the drawable's buffers.
        c()->drawable->bufferWidth = width_;
        c()->drawable->bufferHeight = height_;
        board_.Attach(fake());
    }
    // A bound 2D texture of kSize x kSize RGBA8 texels of kOld, with
    // `levels` levels; resident (as a draw would make it) when asked.
    TexObject* Texture(GLuint* name, bool resident, int32_t levels = 1) {
        glGenTextures(1, name);
        glBindTexture(GL_TEXTURE_2D, *name);
        if (levels > 1) glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
        Texels texels(kSize * kSize * 4, kOld);
        for (int32_t l = 0, s = kSize; l < levels; ++l, s /= 2)
            glTexImage2D(GL_TEXTURE_2D, l, GL_RGBA8, s, s, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
        TexObject* t = texObjectForTarget(c(), GL_TEXTURE_2D);
        if (resident) {
            EXPECT_EQ(t->load(c(), t, t->loadArgument), 1u);
            EXPECT_EQ(texResidencyState(t), kResidencyResident);
        }
        return t;
    }
    Texels Read(GLuint name, GLint level = 0) {
        glBindTexture(GL_TEXTURE_2D, name);
        const int32_t s = kSize >> level;
        Texels out(size_t(s) * size_t(s) * 4, 0);
        glGetTexImage(GL_TEXTURE_2D, level, GL_BGRA, GL_UNSIGNED_BYTE, out.data());
        return out;
    }
    // What the window holds at GL pixel (x, y), in the texture's BGRA order:
    // the test surface keeps its rows from the top.
    Texels Window(int32_t x, int32_t y) const {
        return {uint8_t(x), uint8_t(height_ - 1 - y), 0x77, 0xEE};
    }
    static Texels At(const Texels& image, int32_t x, int32_t y, int32_t width = kSize) {
        const size_t k = (size_t(y) * size_t(width) + size_t(x)) * 4;
        return {image[k], image[k + 1], image[k + 2], image[k + 3]};
    }

    hlxtest::BlitBoard board_;
    DrawableBuffer* surface_ = nullptr;
    int32_t width_ = 0, height_ = 0;
};

// glCopyTexSubImage2D into a resident texture: one blit (no CPU copy), and
// after glGetTexImage the same texels as the general path's copy into a
// texture of the same contents, the window's pixels where the rectangle
// fell, clipped to the window, the old texels elsewhere.
TEST_F(Gen1TexFast, CopySubImageMatchesTheGeneralPath) {
    struct Case {
        const char* name;
        GLint xoffset, yoffset, x, y;
        GLsizei width, height;
        int32_t skipX, skipY;  // texels the clip leaves out at the left and bottom
    } const cases[] = {
        {"inside", 2, 3, 5, 7, 8, 4, 0, 0},
        {"whole level", 0, 0, 100, 50, kSize, kSize, 0, 0},
        {"one row", 4, 15, 9, 0, 12, 1, 0, 0},
        {"clipped at the left and bottom", 1, 2, -3, -2, 8, 8, 3, 2},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        GLuint fast = 0, general = 0;
        TexObject* t = Texture(&fast, true);
        const size_t blits = board_.blits();
        glCopyTexSubImage2D(GL_TEXTURE_2D, 0, k.xoffset, k.yoffset, k.x, k.y, k.width, k.height);
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        EXPECT_EQ(texResidencyState(t), kResidencyAhead) << "the video copy is ahead of the host image";
        const Texels got = Read(fast);
        EXPECT_GT(board_.blits(), blits) << "the board moved the pixels";
        EXPECT_EQ(texResidencyState(t), kResidencyResident) << "the read-back brought the host image level";

        Texture(&general, false);
        c()->backend.texImageFast = nullptr;
        glCopyTexSubImage2D(GL_TEXTURE_2D, 0, k.xoffset, k.yoffset, k.x, k.y, k.width, k.height);
        c()->backend.texImageFast = &gen1TexImageFast;
        EXPECT_EQ(Read(general), got);

        for (int32_t ty = 0; ty < kSize; ++ty)
            for (int32_t tx = 0; tx < kSize; ++tx) {
                const int32_t i = tx - k.xoffset, j = ty - k.yoffset;
                const bool copied = i >= k.skipX && i < k.width && j >= k.skipY && j < k.height;
                const Texels want = copied ? Window(k.x + i, k.y + j) : Texels(4, kOld);
                ASSERT_EQ(At(got, tx, ty), want) << tx << "," << ty;
            }
        glDeleteTextures(1, &fast);
        glDeleteTextures(1, &general);
    }
    EXPECT_EQ(board_.unresolved(), 0u);
}

// The words of one copy, worked from the blit's layout: the 3D engine's
// caches first, the read buffer's rows upside down into the texture one
// row a packet (the window keeps its rows from the top), and the texture
// caches after.
TEST_F(Gen1TexFast, CopyWritesOneReversedBlitIntoTheLevel) {
    GLuint name = 0;
    TexObject* t = Texture(&name, true);
    const uint32_t texture = t->levels[0]->residentGpuAddress;
    const size_t first = board_.submitted();
    glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 2, 3, 5, 7, 8, 3);
    icdFlushCommandBuffer(c());
    const hlxtest::Gen1Stream s = board_.SubmittedSince(first);
    // GL rows 7-9 are the surface's rows 472-470.
    const std::vector<uint32_t> want = {
        0xC97, 3, 0x5C8, 0x30000,
        0x51B, 0x52CC36FB,  // copy, linear source, 32-bit, no clip word
        0x56B, kSurfaceGpu, 0x56C, uint32_t(width_) * 4, 0x5C1, 0,
        0x501, texture, 0x502, 64, 0x5C0, 0,
        0x1B, (5u << 16) | 470, (2u << 16) | 5, (8u << 16) | 1,
        0x1B, (5u << 16) | 471, (2u << 16) | 4, (8u << 16) | 1,
        0x1B, (5u << 16) | 472, (2u << 16) | 3, (8u << 16) | 1,
        0xD0B, 0xF, 0x5C8, 0x10000,
    };
    std::vector<uint32_t> got;
    for (const hlxtest::Gen1Item& i : s.items) {
        if (i.kind == hlxtest::Gen1Item::Write) {
            got.push_back(i.reg);
            got.push_back(i.value);
        } else if (i.kind == hlxtest::Gen1Item::Packet) {
            got.push_back(i.value);
            got.insert(got.end(), i.words.begin(), i.words.end());
        }
    }
    // From the first of the copy's words on: the flush may put state first.
    size_t at = 0;
    while (at + 1 < got.size() && !(got[at] == 0xC97 && got[at + 1] == 3)) at += 2;
    got.erase(got.begin(), got.begin() + static_cast<ptrdiff_t>(at));
    if (got.size() > want.size()) got.resize(want.size());
    EXPECT_EQ(got, want);
}

// A cube map's faces lie one after another in its video copy: a copy into
// one face lands in that face alone, and the way home brings every face back.
TEST_F(Gen1TexFast, CopyIntoACubeFaceWritesThatFace) {
    GLuint cube = 0;
    glGenTextures(1, &cube);
    glBindTexture(GL_TEXTURE_CUBE_MAP, cube);
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    const Texels texels(kSize * kSize * 4, kOld);
    for (GLenum f = 0; f < 6; ++f)
        glTexImage2D(GL_TEXTURE_CUBE_MAP_POSITIVE_X + f, 0, GL_RGBA8, kSize, kSize, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                     texels.data());
    TexObject* t = texObjectForTarget(c(), GL_TEXTURE_CUBE_MAP);
    ASSERT_EQ(t->load(c(), t, t->loadArgument), 1u);
    const size_t blits = board_.blits();
    glCopyTexSubImage2D(GL_TEXTURE_CUBE_MAP_NEGATIVE_Y, 0, 3, 4, 30, 40, 5, 6);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    EXPECT_EQ(texResidencyState(t), kResidencyAhead);
    for (GLenum f = 0; f < 6; ++f) {
        SCOPED_TRACE(f);
        Texels got(kSize * kSize * 4, 0);
        glGetTexImage(GL_TEXTURE_CUBE_MAP_POSITIVE_X + f, 0, GL_BGRA, GL_UNSIGNED_BYTE, got.data());
        const bool copied = GL_TEXTURE_CUBE_MAP_POSITIVE_X + f == GL_TEXTURE_CUBE_MAP_NEGATIVE_Y;
        EXPECT_EQ(At(got, 3, 4), copied ? Window(30, 40) : Texels(4, kOld));
        EXPECT_EQ(At(got, 7, 9), copied ? Window(34, 45) : Texels(4, kOld));
        EXPECT_EQ(At(got, 8, 9), Texels(4, kOld));
    }
    EXPECT_GT(board_.blits(), blits);
    EXPECT_EQ(board_.unresolved(), 0u);
}

// glCopyTexImage2D of the level's own size and format keeps the resident
// copy and takes the blit; a new size gives the copy back, and the general
// path fills the new level.
TEST_F(Gen1TexFast, CopyImageBlitsOnlyIntoTheLevelItKeeps) {
    GLuint name = 0;
    TexObject* t = Texture(&name, true);
    size_t blits = board_.blits();
    glCopyTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 20, 30, kSize, kSize, 0);
    EXPECT_EQ(texResidencyState(t), kResidencyAhead);
    Texels got = Read(name);
    EXPECT_GT(board_.blits(), blits);
    EXPECT_EQ(At(got, 0, 0), Window(20, 30));
    EXPECT_EQ(At(got, 15, 15), Window(35, 45));

    blits = board_.blits();
    glCopyTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 40, 10, 8, 8, 0);
    EXPECT_NE(texResidencyState(t), kResidencyAhead);
    got.assign(8 * 8 * 4, 0);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_BGRA, GL_UNSIGNED_BYTE, got.data());
    EXPECT_EQ(board_.blits(), blits);
    EXPECT_EQ(At(got, 0, 0, 8), Window(40, 10));
    EXPECT_EQ(At(got, 7, 7, 8), Window(47, 17));
}

// Where the blit would give other texels than GL's copy, or could lose
// what the host image holds, the general path copies: no blit, the host
// image never left behind, and the window's pixels where GL puts them.
TEST_F(Gen1TexFast, RefusalsTakeTheGeneralPath) {
    struct Case {
        const char* name;
        void (*before)(GLContext* c, TexObject* t);
        GLint level;
        bool colorOnly;  // the texels are the window's own bytes
    } const cases[] = {
        {"not resident", [](GLContext* c, TexObject* t) { t->unload(c, t); }, 0, true},
        {"red scale", [](GLContext*, TexObject*) { glPixelTransferf(GL_RED_SCALE, 0.5f); }, 0, false},
        {"colour map", [](GLContext*, TexObject*) { glPixelTransferi(GL_MAP_COLOR, GL_TRUE); }, 0, false},
        {"software rendering", [](GLContext* c, TexObject*) { c->options.fastPathsOff = 1; }, 0, true},
        {"window without alpha", [](GLContext* c, TexObject*) { ReadRecord(c)->hasAlpha = 0; }, 0, false},
        {"upload pending",
         [](GLContext*, TexObject*) {
             const uint8_t texel[4] = {1, 2, 3, 4};
             glTexSubImage2D(GL_TEXTURE_2D, 0, 15, 15, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, texel);
         },
         0, true},
        {"automatic mipmaps of the base level",
         [](GLContext*, TexObject*) { glTexParameteri(GL_TEXTURE_2D, GL_GENERATE_MIPMAP, GL_TRUE); }, 0, true},
        {"level the layout did not place",
         [](GLContext* c, TexObject* t) {
             glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
             t->unload(c, t);
             t->load(c, t, t->loadArgument);
         },
         1, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        GLuint name = 0;
        TexObject* t = Texture(&name, true, 2);
        k.before(c(), t);
        const size_t blits = board_.blits();
        glCopyTexSubImage2D(GL_TEXTURE_2D, k.level, 0, 0, 3, 4, 2, 2);
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        EXPECT_NE(texResidencyState(t), kResidencyAhead);
        const Texels got = Read(name, k.level);
        EXPECT_EQ(board_.blits(), blits);
        if (k.colorOnly) {
            EXPECT_EQ(At(got, 1, 1, kSize >> k.level), Window(4, 5));
        }
        glPixelTransferf(GL_RED_SCALE, 1.0f);
        glPixelTransferi(GL_MAP_COLOR, GL_FALSE);
        c()->options.fastPathsOff = 0;
        ReadRecord(c())->hasAlpha = 1;
        glDeleteTextures(1, &name);
    }
}

// Levels the blit cannot write as the window holds them: other texel
// layouts, a texture with a border (never resident on this chip), 3D and
// rectangle textures.
TEST_F(Gen1TexFast, OtherTexturesTakeTheGeneralPath) {
    const Texels texels(18 * 18 * 4 * 2, kOld);
    struct Case {
        const char* name;
        GLenum target, internalFormat;
        GLsizei size;
        GLint border;
    } const cases[] = {
        {"16-bit texels", GL_TEXTURE_2D, GL_LUMINANCE8_ALPHA8, kSize, 0},
        {"bordered", GL_TEXTURE_2D, GL_RGBA8, kSize + 2, 1},
        {"3D", GL_TEXTURE_3D, GL_RGBA8, kSize, 0},
        {"rectangle", GL_TEXTURE_RECTANGLE_KVL, GL_RGBA8, kSize, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        GLuint name = 0;
        glGenTextures(1, &name);
        glBindTexture(k.target, name);
        glTexParameteri(k.target, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        if (k.target == GL_TEXTURE_3D)
            reinterpret_cast<PFNGLTEXIMAGE3DPROC>(icdLookupProc("glTexImage3D"))(
                k.target, 0, GLint(k.internalFormat), k.size, k.size, 2, k.border, GL_RGBA, GL_UNSIGNED_BYTE,
                texels.data());
        else
            glTexImage2D(k.target, 0, GLint(k.internalFormat), k.size, k.size, k.border, GL_RGBA, GL_UNSIGNED_BYTE,
                         texels.data());
        TexObject* t = texObjectForTarget(c(), k.target);
        ASSERT_NE(t, nullptr);
        t->load(c(), t, t->loadArgument);
        const size_t blits = board_.blits();
        if (k.target == GL_TEXTURE_3D)
            reinterpret_cast<PFNGLCOPYTEXSUBIMAGE3DPROC>(icdLookupProc("glCopyTexSubImage3D"))(k.target, 0, 0, 0, 1, 3,
                                                                                               4, 2, 2);
        else glCopyTexSubImage2D(k.target, 0, 0, 0, 3, 4, 2, 2);
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        EXPECT_EQ(board_.blits(), blits);
        EXPECT_NE(texResidencyState(t), kResidencyAhead);
        // The general path put the window's pixel at the copy's first texel:
        // inside the border, and in slice 1 of the 3D texture (the image
        // pointer the fast path moved to the slice is given back before the
        // general path runs).
        if (k.internalFormat == GL_RGBA8) {
            Texels got(size_t(kSize) * kSize * 2 * 4, 0);
            glGetTexImage(k.target, 0, GL_BGRA, GL_UNSIGNED_BYTE, got.data());
            size_t first = k.target == GL_TEXTURE_3D ? size_t(kSize) * kSize * 4 : 0;
            if (k.border) first = (size_t(k.size) + 1) * 4;
            EXPECT_EQ(Texels(got.begin() + ptrdiff_t(first), got.begin() + ptrdiff_t(first) + 4), Window(3, 4));
        }
        glDeleteTextures(1, &name);
    }
    // A proxy never reaches a copy.
    glCopyTexImage2D(GL_PROXY_TEXTURE_2D, 0, GL_RGBA8, 0, 0, kSize, kSize, 0);
    EXPECT_EQ(glGetError(), GLenum(GL_INVALID_ENUM));
}

// The way home reads the level from its tiled place: texel bytes written
// into the video copy at addresses worked from the tile layouts come back
// into the host image at their rows and columns, and a glTexSubImage2D after
// the fast copy keeps both.
TEST_F(Gen1TexFast, ReadBackFollowsTheTileLayout) {
    struct Point {
        uint32_t column, row, address;  // column and address in bytes
    };
    struct Case {
        const char* name;
        GLenum internalFormat;
        GLsizei width, height;
        uint32_t flags;  // the level's offset word flags
        std::vector<Point> points;
    } const cases[] = {
        // 16-bit, 8 wide: pitch 32, two rows side by side in 16-byte groups.
        {"micro", GL_LUMINANCE8_ALPHA8, 8, 4, 8, {{0, 0, 0}, {2, 1, 18}, {15, 3, 63}, {14, 2, 46}}},
        // 32-bit, 256 wide: pitch 1024, tiles of 8 rows x 256 bytes, four a
        // row; in the second band neighbours swap.
        {"macro", GL_RGBA8, 256, 16, 4, {{0, 0, 0}, {300, 3, 2860}, {0, 8, 10240}, {256, 9, 8448}, {1023, 15, 14335}}},
        {"linear", GL_RGBA8, 16, 4, 0, {{0, 0, 0}, {8, 1, 72}, {63, 3, 255}}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        GLuint name = 0;
        glGenTextures(1, &name);
        glBindTexture(GL_TEXTURE_2D, name);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        const bool pairs = k.internalFormat == GL_LUMINANCE8_ALPHA8;
        const GLenum type = GL_UNSIGNED_BYTE;
        const GLenum format = pairs ? GL_LUMINANCE_ALPHA : GL_BGRA;
        const uint32_t bytes = pairs ? 2 : 4;
        Texels image(size_t(k.width) * size_t(k.height) * bytes, 0);
        glTexImage2D(GL_TEXTURE_2D, 0, GLint(k.internalFormat), k.width, k.height, 0, format, type, image.data());
        TexObject* t = texObjectForTarget(c(), GL_TEXTURE_2D);
        ASSERT_EQ(t->levels[0]->bitsPerTexel, int32_t(bytes * 8));
        ASSERT_EQ(t->load(c(), t, t->loadArgument), 1u);
        uint32_t& offsetWord = gen1TexHw(t)->words[gen1TexLevelOffsetWord(0)];
        offsetWord = (offsetWord & ~31u) | k.flags;
        uint8_t* video = t->levels[0]->residentCpuAddress;
        for (size_t i = 0; i < k.points.size(); ++i) video[k.points[i].address] = uint8_t(0xA0 + i);
        t->residency->contentState = kResidencyAhead;
        glGetTexImage(GL_TEXTURE_2D, 0, format, type, image.data());
        const size_t rowBytes = size_t(k.width) * bytes;
        for (size_t i = 0; i < k.points.size(); ++i)
            EXPECT_EQ(image[k.points[i].row * rowBytes + k.points[i].column], uint8_t(0xA0 + i)) << i;
        EXPECT_EQ(texResidencyState(t), kResidencyResident);
        glDeleteTextures(1, &name);
    }

    GLuint name = 0;
    TexObject* t = Texture(&name, true);
    glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 10, 20, 8, kSize);
    const uint8_t texel[4] = {1, 2, 3, 4};
    glTexSubImage2D(GL_TEXTURE_2D, 0, 12, 5, 1, 1, GL_BGRA, GL_UNSIGNED_BYTE, texel);
    EXPECT_EQ(texResidencyState(t), kResidencyDirty) << "the sub-image goes to the video copy next";
    const Texels got = Read(name);
    EXPECT_EQ(At(got, 7, 9), Window(17, 29));
    EXPECT_EQ(At(got, 12, 5), Texels({1, 2, 3, 4}));
    EXPECT_EQ(At(got, 13, 5), Texels(4, kOld));
}

// A video copy ahead of the host image is brought home before its memory
// goes: when another level is specified anew, when the filter drops the
// copy to lay it out again, and when the object is unloaded.
TEST_F(Gen1TexFast, AVideoCopyAheadIsReadBackBeforeItGoes) {
    struct Case {
        const char* name;
        void (*then)(GLContext* c, TexObject* t);
    } const cases[] = {
        {"level 1 specified anew",
         [](GLContext*, TexObject*) {
             const Texels texels(8 * 8 * 4, 0x11);
             glTexImage2D(GL_TEXTURE_2D, 1, GL_RGBA8, 8, 8, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
         }},
        {"unloaded", [](GLContext* c, TexObject* t) { t->unload(c, t); }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        GLuint name = 0;
        TexObject* t = Texture(&name, true, 2);
        glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 2, 3, 50, 60, 4, 4);
        ASSERT_EQ(texResidencyState(t), kResidencyAhead);
        k.then(c(), t);
        EXPECT_EQ(At(Read(name), 2, 3), Window(50, 60));
        glDeleteTextures(1, &name);
    }
}

// The host images of the levels from the base up to the one asked, sent
// through temporary surfaces the board copies from; the surfaces are freed
// once the chip is done. Cube maps and a video copy ahead of the host are
// refused.
TEST_F(Gen1TexFast, HostLevelsGoToTheVideoCopyByBlits) {
    GLuint name = 0;
    TexObject* t = Texture(&name, true, 3);
    ASSERT_GE(t->laidOutLevels, 3);
    for (int32_t l = 0; l < 3; ++l) {
        auto* host = static_cast<uint8_t*>(t->levels[l]->data);
        const int32_t s = kSize >> l;
        for (int32_t k = 0; k < s * s * 4; ++k) host[k] = uint8_t(k * 3 + l);
    }
    const size_t blocks = fake().liveBlocks(), blits = board_.blits();
    ASSERT_TRUE(c()->backend.copyTextureImage(c(), t, 1));
    EXPECT_EQ(board_.blits(), blits + 2);
    EXPECT_EQ(fake().liveBlocks(), blocks) << "the temporary surfaces are freed";
    // Levels 0 and 1 now hold the host's texels at pitch max(row, 32); level 2 kept the old ones.
    uint32_t offset = 0;
    for (int32_t l = 0; l < 3; ++l) {
        const int32_t s = kSize >> l;
        const uint8_t* video = t->levels[l]->residentCpuAddress;
        const auto* host = static_cast<const uint8_t*>(t->levels[l]->data);
        ASSERT_EQ(video, t->levels[0]->residentCpuAddress + offset);
        const int32_t pitch = std::max(s * 4, 32);
        for (int32_t y = 0; y < s; ++y) {
            const bool sent = l < 2;
            EXPECT_EQ(std::memcmp(video + y * pitch, host + y * s * 4, size_t(s) * 4) == 0, sent) << l << " " << y;
        }
        offset += uint32_t(pitch * s);
    }

    t->residency->contentState = kResidencyAhead;
    EXPECT_FALSE(c()->backend.copyTextureImage(c(), t, 1));
    t->residency->contentState = kResidencyResident;
    GLuint cube = 0;
    glGenTextures(1, &cube);
    glBindTexture(GL_TEXTURE_CUBE_MAP, cube);
    EXPECT_FALSE(c()->backend.copyTextureImage(c(), texObjectForTarget(c(), GL_TEXTURE_CUBE_MAP), 0));
    EXPECT_EQ(board_.blits(), blits + 2);
}

// A chip that does not finish within the wait's bound answers for no level
// it was to copy: the copy is left to the general path, the temporary
// surfaces freed all the same.
TEST_F(Gen1TexFast, HostLevelsOnAnUnfinishedChipGoTheGeneralWay) {
    GLuint name = 0;
    TexObject* t = Texture(&name, true, 3);
    ASSERT_GE(t->laidOutLevels, 2);
    glFinish();
    const size_t blocks = fake().liveBlocks(), waits = fake().count(kQsWaitTimestamp1);
    fake().answerNext(kQsWaitTimestamp1, {kQsUnavailable});
    EXPECT_FALSE(c()->backend.copyTextureImage(c(), t, 1));
    EXPECT_EQ(fake().count(kQsWaitTimestamp1), waits + 1);
    EXPECT_EQ(fake().liveBlocks(), blocks);
    EXPECT_TRUE(c()->backend.copyTextureImage(c(), t, 1)) << "a chip that finishes again is used";
}

}  // namespace
