// Pbuffers as an application sees them: the entry points through
// wglGetProcAddress with a context current on a window, the attribute
// rules and their error codes, the handle's life, level and face
// selection, render-to-texture binding, and a destroy racing a bind.
#include "opengl/shell/pbuffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <optional>
#include <thread>
#include <vector>

#include "include/gl_kvl.h"
#include "include/kvl_escape.h"
#include "include/rqm_records.h"
#include "opengl/gen1/tex_storage.h"
#include "opengl/shell/drawable.h"
#include "opengl/shell/glcontext.h"
#include "opengl/tests/fake_escape_service.h"
#include "opengl/tests/pixel_format_pick.h"
#include "platform/core/lowmem.h"
#include "platform/core/win32.h"
#include "platform/opengl32/gl_exports.h"
#include "platform/opengl32/opengl32.h"
#include "platform/testing/test_machine.h"

namespace {

using CreatePbuffer = HPBUFFERARB (*)(HDC, int, int, int, const int*);
using GetPbufferDC = HDC (*)(HPBUFFERARB);
using ReleasePbufferDC = int (*)(HPBUFFERARB, HDC);
using DestroyPbuffer = BOOL (*)(HPBUFFERARB);
using QueryPbuffer = BOOL (*)(HPBUFFERARB, int, int*);
using BindTexImage = BOOL (*)(HPBUFFERARB, int);
using ReleaseTexImage = BOOL (*)(HPBUFFERARB, int);
using SetPbufferAttrib = BOOL (*)(HPBUFFERARB, const int*);

constexpr DWORD kUntouched = 0xABCDu;

class Pbuffers : public testing::Test {
protected:
    void SetUp() override {
        WNDCLASSA wc{};
        wc.lpfnWndProc = [](HWND, UINT, WPARAM, LPARAM) -> LRESULT { return 0; };
        wc.lpszClassName = "PbufferTest";
        RegisterClassA(&wc);
        window_ = CreateWindowExA(0, "PbufferTest", "", WS_POPUP, 0, 0, 100, 100, 0, 0, 0, nullptr);
        dc_ = GetDC(window_);
        ASSERT_NE(platform::OpenGlLoadDriver(dc_), nullptr);
        format_ = hlxtest::SetFirstDoubleBufferedRgba(dc_);
        ASSERT_NE(format_, 0);
        context_ = wglCreateContext(dc_);
        ASSERT_NE(context_, HGLRC{0});
        ASSERT_TRUE(wglMakeCurrent(dc_, context_));
        create = reinterpret_cast<CreatePbuffer>(wglGetProcAddress("wglCreatePbufferARB"));
        getDc = reinterpret_cast<GetPbufferDC>(wglGetProcAddress("wglGetPbufferDCARB"));
        releaseDc = reinterpret_cast<ReleasePbufferDC>(wglGetProcAddress("wglReleasePbufferDCARB"));
        destroy = reinterpret_cast<DestroyPbuffer>(wglGetProcAddress("wglDestroyPbufferARB"));
        query = reinterpret_cast<QueryPbuffer>(wglGetProcAddress("wglQueryPbufferARB"));
        bind = reinterpret_cast<BindTexImage>(wglGetProcAddress("wglBindTexImageARB"));
        release = reinterpret_cast<ReleaseTexImage>(wglGetProcAddress("wglReleaseTexImageARB"));
        setAttrib = reinterpret_cast<SetPbufferAttrib>(wglGetProcAddress("wglSetPbufferAttribARB"));
        ASSERT_TRUE(create && getDc && releaseDc && destroy && query && bind && release && setAttrib);
    }
    void TearDown() override {
        wglMakeCurrent(0, 0);
        for (HGLRC c : pbufferContexts_) wglDeleteContext(c);
        if (context_) wglDeleteContext(context_);
        ReleaseDC(window_, dc_);
        DestroyWindow(window_);
        platform::OpenGlUnloadDriver();
    }

    HPBUFFERARB make(int width, int height, std::vector<int> attributes) {
        attributes.push_back(0);
        return create(dc_, format_, width, height, attributes.data());
    }
    int queried(HPBUFFERARB p, int attribute) {
        int value = -1;
        EXPECT_EQ(query(p, attribute, &value), TRUE) << std::hex << attribute;
        return value;
    }
    // The drawable as a context current on the pbuffer sees it (the loaded
    // driver keeps its own lists); the window's context is current again after.
    DrawablePrivate* drawableOf(HPBUFFERARB p) {
        const HDC dc = getDc(p);
        const HGLRC c = wglCreateContext(dc);
        if (!c) return nullptr;
        pbufferContexts_.push_back(c);
        if (!wglMakeCurrent(dc, c)) return nullptr;
        DrawablePrivate* d = gcCurrentContext()->drawable;
        EXPECT_TRUE(wglMakeCurrent(dc_, context_));
        return d;
    }
    static GLuint bound2D() {
        GLint name = -1;
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &name);
        return static_cast<GLuint>(name);
    }

    platform::testing::TestMachine machine_;
    hlxtest::FakeEscapeService fake_;
    HWND window_ = 0;
    HDC dc_ = 0;
    int format_ = 0;
    HGLRC context_ = 0;
    std::vector<HGLRC> pbufferContexts_;
    CreatePbuffer create = nullptr;
    GetPbufferDC getDc = nullptr;
    ReleasePbufferDC releaseDc = nullptr;
    DestroyPbuffer destroy = nullptr;
    QueryPbuffer query = nullptr;
    BindTexImage bind = nullptr;
    ReleaseTexImage release = nullptr;
    SetPbufferAttrib setAttrib = nullptr;
};

constexpr int kRgba = WGL_TEXTURE_RGBA_ARB;

}  // namespace

TEST_F(Pbuffers, CreationAttributesAndTheirErrors) {
    struct Row {
        const char* what;
        int width, height;
        std::vector<int> attributes;
        DWORD error;  // 0: created
        int reportedWidth;
    };
    const Row rows[] = {
        {"zero width", 0, 16, {}, 13, 0},
        {"negative height", 16, -1, {}, 13, 0},
        {"2D target, width 300", 300, 256, {WGL_TEXTURE_FORMAT_ARB, kRgba, WGL_TEXTURE_TARGET_ARB, WGL_TEXTURE_2D_ARB},
         13, 0},
        {"cube map 128 x 64", 128, 64,
         {WGL_TEXTURE_FORMAT_ARB, kRgba, WGL_TEXTURE_TARGET_ARB, WGL_TEXTURE_CUBE_MAP_ARB}, 13, 0},
        {"1D 256 x 1", 256, 1, {WGL_TEXTURE_FORMAT_ARB, kRgba, WGL_TEXTURE_TARGET_ARB, WGL_TEXTURE_1D_ARB}, 0, 256},
        {"1D with height 2", 256, 2, {WGL_TEXTURE_FORMAT_ARB, kRgba, WGL_TEXTURE_TARGET_ARB, WGL_TEXTURE_1D_ARB}, 13,
         0},
        {"format without target", 64, 64, {WGL_TEXTURE_FORMAT_ARB, kRgba}, 13, 0},
        {"target without format", 64, 64, {WGL_TEXTURE_TARGET_ARB, WGL_TEXTURE_2D_ARB}, 13, 0},
        {"both named as no texture", 64, 64,
         {WGL_TEXTURE_FORMAT_ARB, WGL_NO_TEXTURE_ARB, WGL_TEXTURE_TARGET_ARB, WGL_NO_TEXTURE_ARB}, 0, 64},
        {"a format value that is a target", 64, 64, {WGL_TEXTURE_FORMAT_ARB, WGL_TEXTURE_2D_ARB}, 13, 0},
        {"an unknown target", 64, 64, {WGL_TEXTURE_FORMAT_ARB, kRgba, WGL_TEXTURE_TARGET_ARB, 0x1234}, 13, 0},
        {"a pixel-format attribute", 64, 64, {WGL_COLOR_BITS_ARB, 32}, 13, 0},
        {"mipmap takes any value", 64, 64, {WGL_MIPMAP_TEXTURE_ARB, 77}, 0, 64},
        // The power-of-two test sees the size as clamped so far.
        {"largest, then 2D at 3000", 3000, 16,
         {WGL_PBUFFER_LARGEST_ARB, 1, WGL_TEXTURE_FORMAT_ARB, kRgba, WGL_TEXTURE_TARGET_ARB, WGL_TEXTURE_2D_ARB}, 0,
         2048},
        {"2D at 3000, then largest", 3000, 16,
         {WGL_TEXTURE_FORMAT_ARB, kRgba, WGL_TEXTURE_TARGET_ARB, WGL_TEXTURE_2D_ARB, WGL_PBUFFER_LARGEST_ARB, 1}, 13,
         0},
        {"largest 0 clamps nothing", 3000, 16, {WGL_PBUFFER_LARGEST_ARB, 0}, 0, 3000},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        SetLastError(kUntouched);
        const HPBUFFERARB p = make(r.width, r.height, r.attributes);
        if (r.error) {
            EXPECT_EQ(p, 0u);
            EXPECT_EQ(GetLastError(), r.error);
            continue;
        }
        ASSERT_NE(p, 0u);
        EXPECT_EQ(queried(p, WGL_PBUFFER_WIDTH_ARB), r.reportedWidth);
        EXPECT_EQ(destroy(p), TRUE);
    }
    SetLastError(kUntouched);
    EXPECT_EQ(create(dc_, 999, 16, 16, nullptr), 0u);
    EXPECT_EQ(GetLastError(), 2000u) << "a format the driver does not have";
}

// Handles count from 1 in the process; a released DC is gone for good, and
// a destroyed handle is unknown.
TEST_F(Pbuffers, HandleLifeAndDcRelease) {
    const HPBUFFERARB a = make(32, 16, {});
    const HPBUFFERARB b = make(8, 8, {});
    ASSERT_NE(a, 0u);
    EXPECT_EQ(b, a + 1);
    const HDC dc = getDc(a);
    ASSERT_NE(dc, HDC{0});
    EXPECT_NE(dc, getDc(b));
    EXPECT_NE(dc, dc_);
    EXPECT_EQ(queried(a, WGL_PBUFFER_WIDTH_ARB), 32);
    EXPECT_EQ(queried(a, WGL_PBUFFER_HEIGHT_ARB), 16);
    const DrawablePrivate* d = drawableOf(a);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->owner->dcKind, kDcPbuffer);
    EXPECT_EQ(d->isPbuffer, 1);
    EXPECT_EQ(d->owner->width, 32u);
    EXPECT_EQ(d->flipY, 1) << "no texture target";

    EXPECT_EQ(releaseDc(a, dc), TRUE);
    EXPECT_EQ(getDc(a), HDC{0});
    SetLastError(kUntouched);
    EXPECT_EQ(releaseDc(a, dc), FALSE);
    EXPECT_EQ(GetLastError(), 1425u);
    EXPECT_EQ(queried(a, WGL_PBUFFER_LOST_ARB), 0) << "no drawable, nothing lost";

    SetLastError(kUntouched);
    EXPECT_EQ(destroy(a), TRUE);
    EXPECT_EQ(GetLastError(), 1425u) << "the destroy found the DC released";
    SetLastError(kUntouched);
    EXPECT_EQ(destroy(a), FALSE);
    EXPECT_EQ(GetLastError(), 6u);
    int value = 55;
    EXPECT_EQ(query(a, WGL_PBUFFER_WIDTH_ARB, &value), FALSE);
    EXPECT_EQ(value, 55);
    EXPECT_EQ(getDc(a), HDC{0});
    const BOOL answers[] = {releaseDc(a, 0), bind(a, WGL_FRONT_LEFT_ARB), release(a, WGL_FRONT_LEFT_ARB)};
    for (BOOL answer : answers) EXPECT_EQ(answer, FALSE);
    SetLastError(kUntouched);
    EXPECT_EQ(bind(a, WGL_FRONT_LEFT_ARB), FALSE);
    EXPECT_EQ(GetLastError(), 6u);
    EXPECT_EQ(destroy(b), TRUE);
}

TEST_F(Pbuffers, QueriesAnswerTheTextureAttributesButNotTheFormat) {
    const HPBUFFERARB p = make(64, 64, {WGL_TEXTURE_FORMAT_ARB, kRgba, WGL_TEXTURE_TARGET_ARB, WGL_TEXTURE_2D_ARB,
                                        WGL_MIPMAP_TEXTURE_ARB, 1});
    ASSERT_NE(p, 0u);
    EXPECT_EQ(queried(p, WGL_TEXTURE_TARGET_ARB), WGL_TEXTURE_2D_ARB);
    EXPECT_EQ(queried(p, WGL_MIPMAP_TEXTURE_ARB), 1);
    EXPECT_EQ(queried(p, WGL_MIPMAP_LEVEL_ARB), 0);
    EXPECT_EQ(queried(p, WGL_CUBE_MAP_FACE_ARB), WGL_TEXTURE_CUBE_MAP_POSITIVE_X_ARB);
    EXPECT_EQ(queried(p, WGL_PBUFFER_LOST_ARB), 0);
    int value = 9;
    EXPECT_EQ(query(p, WGL_TEXTURE_FORMAT_ARB, &value), FALSE);
    EXPECT_EQ(query(p, WGL_COLOR_BITS_ARB, &value), FALSE);
    EXPECT_EQ(value, 9);
    EXPECT_EQ(query(p, WGL_PBUFFER_WIDTH_ARB, nullptr), FALSE);
    EXPECT_EQ(destroy(p), TRUE);
}

// Levels of a 64 x 4 mipmapped pbuffer with 32-bit colour and depth lie one
// after another with rows of at least 8 pixels: levels 0-2 hold 256, 64 and
// 16 texels, so level 3 starts at colour byte 1344 and is 8 x 1; depth
// levels are rounded up to 256 bytes (1024 + 256 + 256) on the first
// generation and raised to 4096 bytes each on the second. The third
// generation's texel layout is not known yet: only its base level is.
TEST_F(Pbuffers, LevelSelectionPlacesTheBuffers) {
    struct Board {
        uint16_t deviceId;
        int generation;
        BOOL level3;
        int32_t depthOffset;
    };
    for (const Board& b : {Board{0x4C40, 1, TRUE, 1536}, Board{0x4B61, 2, TRUE, 12288}, Board{0x6B21, 3, FALSE, 0}}) {
        SCOPED_TRACE(b.generation);
        fake_.deviceId = b.deviceId;
        const HPBUFFERARB p = make(64, 4, {WGL_TEXTURE_FORMAT_ARB, kRgba, WGL_TEXTURE_TARGET_ARB,
                                           WGL_TEXTURE_2D_ARB, WGL_MIPMAP_TEXTURE_ARB, 1});
        ASSERT_NE(p, 0u);
        DrawablePrivate* d = drawableOf(p);
        ASSERT_NE(d, nullptr);
        ASSERT_EQ(d->adapter.generation, b.generation);
        ASSERT_EQ(d->color->bytesPerPixel, 4);
        ASSERT_EQ(d->depth->bytesPerPixel, 4);

        const int level3[] = {WGL_MIPMAP_LEVEL_ARB, 3, 0};
        SetLastError(kUntouched);
        EXPECT_EQ(setAttrib(p, level3), b.level3);
        if (b.level3) {
            EXPECT_EQ(queried(p, WGL_MIPMAP_LEVEL_ARB), 3);
            EXPECT_EQ(d->color->levelOffset, 1344);
            EXPECT_EQ(d->back->levelOffset, 1344);
            EXPECT_EQ(d->depth->levelOffset, b.depthOffset);
            EXPECT_EQ(d->color->width, 8);
            EXPECT_EQ(d->color->height, 1);
            EXPECT_EQ(d->color->pitchPixels, 8);
            EXPECT_EQ(d->bufferWidth, 8);
            EXPECT_EQ(d->depth->width, 8);
            EXPECT_EQ(d->depth->height, 1);
            // The stencil keeps the full width's pitch in pixels, its bytes the level's row.
            EXPECT_EQ(d->stencil->pitchPixels, 64);
            EXPECT_EQ(d->stencil->pitchBytes, d->stencil->bitsPerPixel * 8 / 8);
        } else {
            EXPECT_EQ(GetLastError(), 13u);
            EXPECT_EQ(queried(p, WGL_MIPMAP_LEVEL_ARB), 0);
        }
        SetLastError(kUntouched);
        const int level7[] = {WGL_MIPMAP_LEVEL_ARB, 7, 0};
        EXPECT_EQ(setAttrib(p, level7), FALSE) << "64 has levels 0-6";
        EXPECT_EQ(GetLastError(), 13u);
        const int level0[] = {WGL_MIPMAP_LEVEL_ARB, 0, 0};
        EXPECT_EQ(setAttrib(p, level0), TRUE);
        EXPECT_EQ(d->color->levelOffset, 0);
        EXPECT_EQ(d->depth->levelOffset, 0);
        EXPECT_EQ(d->bufferWidth, 64);
        EXPECT_EQ(destroy(p), TRUE);
    }
}

TEST_F(Pbuffers, SetAttributeRefusals) {
    const HPBUFFERARB plain = make(64, 64, {});
    ASSERT_NE(plain, 0u);
    struct Row {
        const char* what;
        std::vector<int> list;
        DWORD error;
    };
    const Row rows[] = {
        {"a level above 0 without mipmaps", {WGL_MIPMAP_LEVEL_ARB, 1, 0}, 13},
        {"a face below the first", {WGL_CUBE_MAP_FACE_ARB, 0x207C, 0}, 13},
        {"a face past the last", {WGL_CUBE_MAP_FACE_ARB, 0x2083, 0}, 13},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        SetLastError(kUntouched);
        EXPECT_EQ(setAttrib(plain, r.list.data()), FALSE);
        EXPECT_EQ(GetLastError(), r.error);
    }
    SetLastError(kUntouched);
    EXPECT_EQ(setAttrib(plain, nullptr), FALSE);
    EXPECT_EQ(GetLastError(), 13u);
    const int other[] = {WGL_COLOR_BITS_ARB, 5, WGL_CUBE_MAP_FACE_ARB, 0x2082, 0};
    EXPECT_EQ(setAttrib(plain, other), TRUE) << "other attributes are skipped";
    EXPECT_EQ(queried(plain, WGL_CUBE_MAP_FACE_ARB), 0x2082);
    EXPECT_EQ(destroy(plain), TRUE);
    SetLastError(kUntouched);
    EXPECT_EQ(setAttrib(plain, other), FALSE);
    EXPECT_EQ(GetLastError(), 6u);
}

// A one-row mip chain has no rows below its base level: on a second-
// generation board a 64 x 1 colour buffer of 4-byte pixels is one row of
// 256 bytes, and level 1 (32 x 1) would start at 64 x 4 = 256 and end at
// 256 + 32 x 4 = 384, past the storage. It is refused rather than drawn
// past the buffer; level 0 is still selected.
TEST_F(Pbuffers, ALevelBeyondTheBuffersStorageIsRefused) {
    fake_.deviceId = 0x4B61;
    const HPBUFFERARB p = make(64, 1, {WGL_TEXTURE_FORMAT_ARB, kRgba, WGL_TEXTURE_TARGET_ARB, WGL_TEXTURE_1D_ARB,
                                       WGL_MIPMAP_TEXTURE_ARB, 1});
    ASSERT_NE(p, 0u);
    const int level1[] = {WGL_MIPMAP_LEVEL_ARB, 1, 0};
    const int level0[] = {WGL_MIPMAP_LEVEL_ARB, 0, 0};
    SetLastError(kUntouched);
    EXPECT_EQ(setAttrib(p, level1), FALSE);
    EXPECT_EQ(GetLastError(), 13u);
    EXPECT_EQ(queried(p, WGL_MIPMAP_LEVEL_ARB), 0);
    EXPECT_EQ(setAttrib(p, level0), TRUE);
    EXPECT_EQ(destroy(p), TRUE);
}

// A cube-map pbuffer has six faces of buffers; choosing a face points the
// drawable's buffers at it.
TEST_F(Pbuffers, CubeFacesHaveTheirOwnBuffers) {
    const HPBUFFERARB p =
        make(32, 32, {WGL_TEXTURE_FORMAT_ARB, kRgba, WGL_TEXTURE_TARGET_ARB, WGL_TEXTURE_CUBE_MAP_ARB});
    ASSERT_NE(p, 0u);
    DrawablePrivate* d = drawableOf(p);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->cubeMap, 1);
    EXPECT_EQ(d->renderTexture, 1);
    EXPECT_EQ(d->flipY, 0) << "a render texture keeps the texture's row order";
    EXPECT_EQ(d->color, d->colorFaces);
    const int face3[] = {WGL_CUBE_MAP_FACE_ARB, 0x2080, 0};
    EXPECT_EQ(setAttrib(p, face3), TRUE);
    EXPECT_EQ(d->currentFace, 3);
    EXPECT_EQ(d->color, d->colorFaces + 3);
    EXPECT_EQ(d->depth, d->depthFaces + 3);
    for (int f = 0; f < 6; ++f) {
        SCOPED_TRACE(f);
        EXPECT_EQ(d->colorFaces[f].width, 32);
        EXPECT_NE(d->colorFaces[f].address2, nullptr);
    }
    EXPECT_EQ(destroy(p), TRUE);
}

// The unit's texture goes back, with the parameters set while the image
// was bound, and a second bind before the release is refused.
TEST_F(Pbuffers, BindAndReleaseRestoreTheUnitsTexture) {
    const HPBUFFERARB p = make(64, 64, {WGL_TEXTURE_FORMAT_ARB, kRgba, WGL_TEXTURE_TARGET_ARB, WGL_TEXTURE_2D_ARB});
    ASSERT_NE(p, 0u);
    glBindTexture(GL_TEXTURE_2D, 5);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    EXPECT_EQ(bind(p, 0x1234), FALSE) << "no such buffer";
    EXPECT_EQ(bound2D(), 5u) << "a refused bind changes nothing";

    ASSERT_EQ(bind(p, WGL_FRONT_LEFT_ARB), TRUE);
    const GLuint image = bound2D();
    EXPECT_NE(image, 5u);
    EXPECT_NE(image, 0u);
    GLint filter = 0;
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &filter);
    EXPECT_EQ(filter, GL_NEAREST) << "the image takes the saved object's parameters";
    GLint width = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
    EXPECT_EQ(width, 64);
    EXPECT_EQ(bind(p, WGL_FRONT_LEFT_ARB), FALSE) << "bound already";
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);

    EXPECT_EQ(release(p, WGL_FRONT_LEFT_ARB), TRUE);
    EXPECT_EQ(bound2D(), 5u);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &filter);
    EXPECT_EQ(filter, GL_NEAREST) << "parameters set on the image come back";

    ASSERT_EQ(bind(p, WGL_BACK_LEFT_ARB), TRUE);
    EXPECT_EQ(bound2D(), image) << "the pbuffer keeps its image object";
    EXPECT_EQ(release(p, WGL_BACK_LEFT_ARB), TRUE);

    const HPBUFFERARB plain = make(16, 16, {});
    EXPECT_EQ(bind(plain, WGL_FRONT_LEFT_ARB), FALSE) << "no texture target";
    EXPECT_EQ(release(plain, WGL_FRONT_LEFT_ARB), FALSE);
    EXPECT_EQ(destroy(plain), TRUE);
    EXPECT_EQ(destroy(p), TRUE);
    EXPECT_EQ(bound2D(), 5u);
}

// Deleting the aliasing object, or destroying the pbuffer while bound,
// gives up the binding: the saved object lives on and the pbuffer binds
// again.
TEST_F(Pbuffers, DeletingTheImageOrThePbufferEndsTheBinding) {
    const HPBUFFERARB p = make(32, 32, {WGL_TEXTURE_FORMAT_ARB, kRgba, WGL_TEXTURE_TARGET_ARB, WGL_TEXTURE_2D_ARB});
    ASSERT_NE(p, 0u);
    glBindTexture(GL_TEXTURE_2D, 7);
    ASSERT_EQ(bind(p, WGL_FRONT_LEFT_ARB), TRUE);
    const GLuint image = bound2D();
    glDeleteTextures(1, &image);
    EXPECT_NE(bound2D(), image);
    EXPECT_EQ(glIsTexture(7), GL_TRUE);
    glBindTexture(GL_TEXTURE_2D, 7);
    ASSERT_EQ(bind(p, WGL_FRONT_LEFT_ARB), TRUE) << "the binding was given up";
    EXPECT_NE(bound2D(), 7u);

    EXPECT_EQ(destroy(p), TRUE);
    EXPECT_EQ(bound2D(), 7u) << "the destroy released the binding";

    // Over the unit's default object, which no binding reference keeps:
    // deleting the image must leave the default alive.
    const HPBUFFERARB q = make(32, 32, {WGL_TEXTURE_FORMAT_ARB, kRgba, WGL_TEXTURE_TARGET_ARB, WGL_TEXTURE_2D_ARB});
    ASSERT_NE(q, 0u);
    glBindTexture(GL_TEXTURE_2D, 0);
    ASSERT_EQ(bind(q, WGL_FRONT_LEFT_ARB), TRUE);
    const GLuint second = bound2D();
    glDeleteTextures(1, &second);
    EXPECT_EQ(bound2D(), 0u);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP);
    GLint wrap = 0;
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &wrap);
    EXPECT_EQ(wrap, GL_CLAMP) << "the default object lives on";
    EXPECT_EQ(destroy(q), TRUE);
}

// A destroy on one thread while another binds and releases: the record
// stays until the last entry working on it lets go (under ASan a free
// under the binder shows at once).
TEST_F(Pbuffers, DestroyWaitsForABindInFlight) {
    for (int round = 0; round < 20; ++round) {
        const HPBUFFERARB p =
            make(16, 16, {WGL_TEXTURE_FORMAT_ARB, kRgba, WGL_TEXTURE_TARGET_ARB, WGL_TEXTURE_2D_ARB});
        ASSERT_NE(p, 0u);
        std::atomic<bool> go{false};
        std::thread destroyer([&] {
            while (!go.load()) std::this_thread::yield();
            EXPECT_EQ(destroy(p), TRUE);
        });
        int refused = 0;
        for (int i = 0; i < 40; ++i) {
            if (i == 2) go = true;
            if (bind(p, WGL_FRONT_LEFT_ARB)) {
                release(p, WGL_FRONT_LEFT_ARB);
            } else {
                ++refused;
                EXPECT_EQ(GetLastError(), 6u);
            }
            int width = 0;
            query(p, WGL_PBUFFER_WIDTH_ARB, &width);
        }
        destroyer.join();
        EXPECT_EQ(bind(p, WGL_FRONT_LEFT_ARB), FALSE);
    }
    glBindTexture(GL_TEXTURE_2D, 3);
    EXPECT_EQ(bound2D(), 3u);
}

// A render-texture pbuffer asks video memory for a texture's layout: a
// mipmapped 64 x 64 one keeps its chain below the base level (colour
// 64 x 128, linear; depth 64 x 128 on the first generation, and on the
// second (16384 + 6 x 4096) / (4 x 64) = 160 rows, each level at least
// 4096 bytes); a 32 x 1 one has rows under 256 bytes, aligned to 32.
TEST_F(Pbuffers, RenderTexturesAskForATexturesLayout) {
    struct Board {
        uint16_t deviceId;
        uint32_t depthRows;
    };
    auto requestsOfWidth = [&](uint32_t width) {
        std::vector<rqm::RqmAllocRequest> out;
        for (uint32_t id = 1; id < 0x2000; ++id)
            if (const auto* b = fake_.block(id); b && b->request.width == width) out.push_back(b->request);
        return out;
    };
    for (const Board& b : {Board{0x4C40, 128}, Board{0x4B61, 160}}) {
        SCOPED_TRACE(b.deviceId);
        fake_.deviceId = b.deviceId;
        const HPBUFFERARB p = make(64, 64, {WGL_TEXTURE_FORMAT_ARB, kRgba, WGL_TEXTURE_TARGET_ARB,
                                            WGL_TEXTURE_2D_ARB, WGL_MIPMAP_TEXTURE_ARB, 1});
        ASSERT_NE(p, 0u);
        int colour = 0, depth = 0;
        for (const rqm::RqmAllocRequest& r : requestsOfWidth(64)) {
            if (r.flags == 0x4010C21u) {
                ++colour;
                EXPECT_EQ(r.height, 128u);
                EXPECT_EQ(r.type, 1u);
            } else {
                ++depth;
                EXPECT_EQ(r.height, b.depthRows);
            }
        }
        EXPECT_GE(colour, 2) << "colour and back";
        EXPECT_EQ(depth, 1);
        EXPECT_EQ(destroy(p), TRUE);

        const HPBUFFERARB narrow =
            make(32, 1, {WGL_TEXTURE_FORMAT_ARB, kRgba, WGL_TEXTURE_TARGET_ARB, WGL_TEXTURE_1D_ARB});
        ASSERT_NE(narrow, 0u);
        bool seen = false;
        for (const rqm::RqmAllocRequest& r : requestsOfWidth(32)) {
            if (r.flags != 0x4010C21u) continue;
            seen = true;
            EXPECT_EQ(r.pitchAlignment, 32u);
            EXPECT_EQ(r.type, 1u);
            EXPECT_EQ(r.height, 1u);
        }
        EXPECT_TRUE(seen);
        EXPECT_EQ(destroy(narrow), TRUE);
    }
}

// Pbuffers the application never destroyed, one of them bound, go at
// process detach with every DC opened for them.
TEST_F(Pbuffers, ProcessDetachDestroysWhatIsLeft) {
    const HPBUFFERARB a = make(16, 16, {WGL_TEXTURE_FORMAT_ARB, kRgba, WGL_TEXTURE_TARGET_ARB, WGL_TEXTURE_2D_ARB});
    const HPBUFFERARB b = make(16, 16, {});
    ASSERT_NE(a, 0u);
    ASSERT_NE(b, 0u);
    const HDC dcA = getDc(a), dcB = getDc(b);
    EXPECT_EQ(GetObjectType(dcA), DWORD(OBJ_DC));
    glBindTexture(GL_TEXTURE_2D, 4);
    ASSERT_EQ(bind(a, WGL_FRONT_LEFT_ARB), TRUE);
    EXPECT_EQ(releaseDc(b, dcB), TRUE) << "its DC stays open until detach";
    EXPECT_EQ(GetObjectType(dcB), DWORD(OBJ_DC));
    wglMakeCurrent(0, 0);
    wglDeleteContext(context_);
    context_ = 0;
    platform::OpenGlUnloadDriver();
    EXPECT_EQ(GetObjectType(dcA), 0u);
    EXPECT_EQ(GetObjectType(dcB), 0u);
}

// With the largest size asked for, a pbuffer the board cannot hold gets its
// size halved until it fits: 4096 is clamped to 2048, which neither video
// memory (the service refuses blocks wider than 1024) nor host memory (the
// arena is capped below two 2048 x 2048 colour buffers) can hold, and 1024
// is what the application is told. Without it, the refusal is the
// creation's (1450). Nothing a refused try allocated stays.
TEST_F(Pbuffers, LargestHalvesUntilTheBoardHoldsIt) {
    std::vector<uint32_t> widths;
    fake_.setOverride(kQsMemAllocBlock, [&](const hlxtest::EscapeCall& c, void*, int) -> std::optional<int> {
        const uint32_t width = c.inputAs<rqm::RqmAllocRequest>(16).width;
        widths.push_back(width);
        if (width > 1024) return static_cast<int>(kQsMemFailed ^ kQsResultXor);
        return std::nullopt;
    });
    struct ArenaCap {
        ArenaCap() { lowmem::SetLimit(lowmem::BytesReserved() + (32u << 20)); }
        ~ArenaCap() { lowmem::SetLimit(0); }
    };
    const size_t blocksBefore = fake_.liveBlocks();
    {
        ArenaCap cap;
        const HPBUFFERARB p = make(4096, 4096, {WGL_PBUFFER_LARGEST_ARB, 1});
        ASSERT_NE(p, 0u);
        EXPECT_EQ(queried(p, WGL_PBUFFER_WIDTH_ARB), 1024);
        EXPECT_EQ(queried(p, WGL_PBUFFER_HEIGHT_ARB), 1024);
        ASSERT_FALSE(widths.empty());
        EXPECT_EQ(*std::max_element(widths.begin(), widths.end()), 2048u) << "the clamp comes before the first try";
        EXPECT_NE(std::find(widths.begin(), widths.end(), 1024u), widths.end());
        EXPECT_EQ(destroy(p), TRUE);
        EXPECT_EQ(fake_.liveBlocks(), blocksBefore);

        SetLastError(kUntouched);
        EXPECT_EQ(make(2048, 2048, {}), 0u);
        EXPECT_EQ(GetLastError(), 1450u);
        EXPECT_EQ(fake_.liveBlocks(), blocksBefore);
    }
    widths.clear();
    const HPBUFFERARB roomy = make(2048, 2048, {WGL_PBUFFER_LARGEST_ARB, 1});
    ASSERT_NE(roomy, 0u);
    EXPECT_EQ(queried(roomy, WGL_PBUFFER_WIDTH_ARB), 2048) << "host memory holds what video memory refused";
    EXPECT_EQ(destroy(roomy), TRUE);
}

// A cube map's six faces: the third generation reads them from one
// allocation where its texel layout places the faces apart; until that
// layout is known it allocates each face, as the others do.
TEST_F(Pbuffers, CubeFaceAllocationsPerGeneration) {
    size_t calls = 0;
    fake_.setOverride(kQsMemAllocBlock, [&](const hlxtest::EscapeCall&, void*, int) -> std::optional<int> {
        ++calls;
        return std::nullopt;
    });
    const std::vector<int> cube = {WGL_TEXTURE_FORMAT_ARB, kRgba, WGL_TEXTURE_TARGET_ARB, WGL_TEXTURE_CUBE_MAP_ARB};
    const std::vector<int> flat = {WGL_TEXTURE_FORMAT_ARB, kRgba, WGL_TEXTURE_TARGET_ARB, WGL_TEXTURE_2D_ARB};
    struct Board {
        uint16_t deviceId;
        size_t facesAllocated;
    };
    for (const Board& b : {Board{0x6B21, 6}, Board{0x4C40, 6}, Board{0x4B61, 6}}) {
        SCOPED_TRACE(b.deviceId);
        fake_.deviceId = b.deviceId;
        const size_t blocksBefore = fake_.liveBlocks();
        calls = 0;
        const HPBUFFERARB one = make(32, 32, flat);
        ASSERT_NE(one, 0u);
        const size_t perFace = calls;
        ASSERT_GT(perFace, 0u);
        calls = 0;
        const HPBUFFERARB six = make(32, 32, cube);
        ASSERT_NE(six, 0u);
        EXPECT_EQ(calls, b.facesAllocated * perFace);
        DrawablePrivate* d = drawableOf(six);
        ASSERT_NE(d, nullptr);
        for (int f = 1; f < 6; ++f) {
            SCOPED_TRACE(f);
            EXPECT_NE(d->colorFaces[f].memoryHandle, 0u);
            EXPECT_EQ(d->colorFaces[f].memoryHandle == d->colorFaces[0].memoryHandle, b.facesAllocated == 1);
        }
        EXPECT_EQ(destroy(one), TRUE);
        EXPECT_EQ(destroy(six), TRUE);
        EXPECT_EQ(fake_.liveBlocks(), blocksBefore) << "every face's blocks go with the pbuffer";
    }
}

// A pbuffer whose colour block lost its contents (a mode change) reports
// itself lost; one whose colour buffer is in host memory never does.
TEST_F(Pbuffers, LostFollowsTheColourBlock) {
    const HPBUFFERARB p = make(32, 32, {});
    ASSERT_NE(p, 0u);
    DrawablePrivate* d = drawableOf(p);
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(d->color->videoBacked, 1);
    EXPECT_EQ(queried(p, WGL_PBUFFER_LOST_ARB), 0);
    fake_.loseBlock(static_cast<uint32_t>(d->color->memoryHandle));
    EXPECT_EQ(queried(p, WGL_PBUFFER_LOST_ARB), 1);
    EXPECT_EQ(destroy(p), TRUE);

    fake_.setOverride(kQsMemAllocBlock, [](const hlxtest::EscapeCall&, void*, int) -> std::optional<int> {
        return static_cast<int>(kQsMemFailed ^ kQsResultXor);
    });
    const HPBUFFERARB host = make(32, 32, {});
    ASSERT_NE(host, 0u);
    EXPECT_EQ(queried(host, WGL_PBUFFER_LOST_ARB), 0);
    EXPECT_EQ(destroy(host), TRUE);
}

namespace {

// A first-generation board: its back end keeps parameter words behind
// every texture object.
class Gen1Pbuffers : public Pbuffers {
protected:
    void SetUp() override {
        fake_.deviceId = 0x4C41;
        fake_.caps.deviceIdentity = 0x4C41;
        Pbuffers::SetUp();
    }
    static TexObject* unit0Texture2D() { return gcCurrentContext()->textures.units[0].bound[kTexTarget2D]; }
    static uint32_t controlWord(const TexObject* t) { return gen1TexHw(t)->words[gen1tex::kControl]; }
};

}  // namespace

// The generation's parameter words follow the binding as the parameters
// do: the image samples with the saved object's filters and wraps, and what
// was set on the image comes back to the saved object at the release.
TEST_F(Gen1Pbuffers, TheGenerationsParameterWordsFollowTheBinding) {
    const HPBUFFERARB p = make(64, 64, {WGL_TEXTURE_FORMAT_ARB, kRgba, WGL_TEXTURE_TARGET_ARB, WGL_TEXTURE_2D_ARB});
    ASSERT_NE(p, 0u);
    glBindTexture(GL_TEXTURE_2D, 5);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP);
    TexObject* saved = unit0Texture2D();
    ASSERT_NE(saved, nullptr);
    ASSERT_NE(saved->hwState, nullptr) << "the board's back end keeps words behind each object";
    const uint32_t savedControl = controlWord(saved);

    ASSERT_EQ(bind(p, WGL_FRONT_LEFT_ARB), TRUE);
    TexObject* image = unit0Texture2D();
    ASSERT_NE(image, saved);
    ASSERT_NE(image->hwState, nullptr);
    EXPECT_EQ(controlWord(image), savedControl);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    const uint32_t imageControl = controlWord(image);
    EXPECT_NE(imageControl, savedControl) << "the image's own parameters changed its words";

    EXPECT_EQ(release(p, WGL_FRONT_LEFT_ARB), TRUE);
    ASSERT_EQ(unit0Texture2D(), saved);
    EXPECT_EQ(controlWord(saved), imageControl);
    EXPECT_EQ(destroy(p), TRUE);
}
