// Render to texture as an application meets it: a pbuffer drawn through its
// own context, bound as the window context's texture, sampled by a
// textured quad in the window on the host path, released, drawn again and
// bound again.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "include/gl_kvl.h"
#include "opengl/shell/options.h"
#include "opengl/tests/pixel_format_pick.h"
#include "opengl/tests/wgl_window_fixture.h"
#include "platform/registry/registry.h"

namespace {

using CreatePbuffer = HPBUFFERARB (*)(HDC, int, int, int, const int*);
using GetPbufferDC = HDC (*)(HPBUFFERARB);
using DestroyPbuffer = BOOL (*)(HPBUFFERARB);
using TexImage = BOOL (*)(HPBUFFERARB, int);

constexpr uint32_t kRed = 0xFF0000, kGreen = 0x00FF00, kBlue = 0x0000FF, kBlack = 0;

class RenderTexture : public hlxtest::WglWindowTest {
protected:
    void SetUp() override {
        platform::RegistrySetDword(HKEY_LOCAL_MACHINE, fake_.registryPath + "\\OpenGL\\Private", optname::kFastPathsOff, 1);
        WglWindowTest::SetUp();
        ASSERT_TRUE(wglMakeCurrent(dc_, context_));
        create_ = reinterpret_cast<CreatePbuffer>(wglGetProcAddress("wglCreatePbufferARB"));
        getDc_ = reinterpret_cast<GetPbufferDC>(wglGetProcAddress("wglGetPbufferDCARB"));
        destroy_ = reinterpret_cast<DestroyPbuffer>(wglGetProcAddress("wglDestroyPbufferARB"));
        bind_ = reinterpret_cast<TexImage>(wglGetProcAddress("wglBindTexImageARB"));
        release_ = reinterpret_cast<TexImage>(wglGetProcAddress("wglReleaseTexImageARB"));
        ASSERT_TRUE(create_ && getDc_ && destroy_ && bind_ && release_);
        const int attributes[] = {WGL_TEXTURE_FORMAT_ARB, WGL_TEXTURE_RGBA_ARB, WGL_TEXTURE_TARGET_ARB,
                                  WGL_TEXTURE_2D_ARB, 0};
        pbuffer_ = create_(dc_, hlxtest::FirstDoubleBufferedRgba(dc_), kSize, kSize, attributes);
        ASSERT_NE(pbuffer_, 0u);
        pbufferDc_ = getDc_(pbuffer_);
        pbufferContext_ = wglCreateContext(pbufferDc_);
        ASSERT_NE(pbufferContext_, 0u);
    }
    void TearDown() override {
        wglMakeCurrent(0, 0);
        if (pbufferContext_) wglDeleteContext(pbufferContext_);
        if (pbuffer_) destroy_(pbuffer_);
        WglWindowTest::TearDown();
    }

    // Draws into the pbuffer's `buffer`: `below` over rows 0 to 7 (GL's
    // bottom half), `above` over the rest. The window's context is current after.
    void Draw(GLenum buffer, uint32_t below, uint32_t above) {
        ASSERT_TRUE(wglMakeCurrent(pbufferDc_, pbufferContext_));
        Ortho(kSize, kSize);
        glDrawBuffer(buffer);
        glClearColor(Red(above), Green(above), Blue(above), 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        glColor3f(Red(below), Green(below), Blue(below));
        glRectf(0, 0, kSize, kSize / 2);
        glFinish();
        ASSERT_TRUE(wglMakeCurrent(dc_, context_));
    }
    // Binds the pbuffer's `buffer` on unit 0 over texture 3 and draws the
    // 64 x 64 window corner with it, then releases it.
    void Sample(int buffer) {
        Ortho(640, 480);
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);
        glBindTexture(GL_TEXTURE_2D, 3);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
        glEnable(GL_TEXTURE_2D);
        ASSERT_EQ(bind_(pbuffer_, buffer), TRUE);
        glBegin(GL_QUADS);
        glTexCoord2f(0, 0);
        glVertex2f(0, 0);
        glTexCoord2f(1, 0);
        glVertex2f(64, 0);
        glTexCoord2f(1, 1);
        glVertex2f(64, 64);
        glTexCoord2f(0, 1);
        glVertex2f(0, 64);
        glEnd();
        glFinish();
        EXPECT_EQ(release_(pbuffer_, buffer), TRUE);
        glDisable(GL_TEXTURE_2D);
    }
    // Window pixel (x, y), GL's rows, from the back buffer.
    uint32_t Pixel(int x, int y) {
        const hlxtest::FakeEscapeService::Block* b = backBlock();
        if (!b) return 0xDEADBEEF;
        uint32_t v = 0;
        std::memcpy(&v, Ulong32ToPtr<uint8_t>(b->reply.clientAddress) + static_cast<size_t>(479 - y) * b->reply.pitch +
                            static_cast<size_t>(x) * 4, 4);
        return v & 0xFFFFFF;
    }

    static void Ortho(int width, int height) {
        glViewport(0, 0, width, height);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(0, width, 0, height, -1, 1);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glDisable(GL_DITHER);
    }
    static float Red(uint32_t c) { return static_cast<float>((c >> 16) & 0xFF) / 255.0f; }
    static float Green(uint32_t c) { return static_cast<float>((c >> 8) & 0xFF) / 255.0f; }
    static float Blue(uint32_t c) { return static_cast<float>(c & 0xFF) / 255.0f; }

    static constexpr int kSize = 16;
    CreatePbuffer create_ = nullptr;
    GetPbufferDC getDc_ = nullptr;
    DestroyPbuffer destroy_ = nullptr;
    TexImage bind_ = nullptr;
    TexImage release_ = nullptr;
    HPBUFFERARB pbuffer_ = 0;
    HDC pbufferDc_ = 0;
    HGLRC pbufferContext_ = 0;
};

}  // namespace

// The quad shows the pbuffer's pixels the right way up (its bottom rows at
// the quad's bottom), from the buffer the bind names; a second bind after
// more drawing shows the new pixels, not the first bind's.
TEST_F(RenderTexture, ABoundPbufferIsSampledAsTheTexture) {
    struct Round {
        GLenum drawn;
        int bound;
        uint32_t below, above;
    };
    const Round kRounds[] = {
        {GL_BACK, WGL_BACK_LEFT_ARB, kRed, kBlue},
        {GL_FRONT, WGL_FRONT_LEFT_ARB, kGreen, kRed},
        {GL_BACK, WGL_BACK_LEFT_ARB, kBlue, kGreen},
    };
    for (const Round& r : kRounds) {
        SCOPED_TRACE(r.drawn == GL_BACK ? "back" : "front");
        Draw(r.drawn, r.below, r.above);
        Sample(r.bound);
        // Texels of 4 x 4 window pixels each: texel rows 0-7 cover window rows 0-31.
        EXPECT_EQ(Pixel(2, 2), r.below);
        EXPECT_EQ(Pixel(61, 29), r.below);
        EXPECT_EQ(Pixel(2, 33), r.above);
        EXPECT_EQ(Pixel(61, 61), r.above);
        EXPECT_EQ(Pixel(70, 10), kBlack) << "outside the quad";
    }
}


namespace {

using SetPbufferAttrib = BOOL (*)(HPBUFFERARB, const int*);

// Pbuffers made on the board `deviceId`, drawn through their own context
// and read back, while bound, through the window context's texture queries.
class RenderTextureImages : public hlxtest::WglWindowTest {
protected:
    void SetUp() override {
        platform::RegistrySetDword(HKEY_LOCAL_MACHINE, fake_.registryPath + "\\OpenGL\\Private", optname::kFastPathsOff, 1);
        WglWindowTest::SetUp();
        ASSERT_TRUE(wglMakeCurrent(dc_, context_));
        create_ = reinterpret_cast<CreatePbuffer>(wglGetProcAddress("wglCreatePbufferARB"));
        getDc_ = reinterpret_cast<GetPbufferDC>(wglGetProcAddress("wglGetPbufferDCARB"));
        destroy_ = reinterpret_cast<DestroyPbuffer>(wglGetProcAddress("wglDestroyPbufferARB"));
        bind_ = reinterpret_cast<TexImage>(wglGetProcAddress("wglBindTexImageARB"));
        release_ = reinterpret_cast<TexImage>(wglGetProcAddress("wglReleaseTexImageARB"));
        setAttrib_ = reinterpret_cast<SetPbufferAttrib>(wglGetProcAddress("wglSetPbufferAttribARB"));
        ASSERT_TRUE(create_ && getDc_ && destroy_ && bind_ && release_ && setAttrib_);
    }
    void TearDown() override {
        Drop();
        WglWindowTest::TearDown();
    }

    // A pbuffer of the board with a context of its own.
    void Make(uint16_t deviceId, int size, std::vector<int> attributes) {
        Drop();
        fake_.deviceId = deviceId;
        attributes.push_back(0);
        pbuffer_ = create_(dc_, hlxtest::FirstDoubleBufferedRgba(dc_), size, size, attributes.data());
        ASSERT_NE(pbuffer_, 0u);
        pbufferContext_ = wglCreateContext(getDc_(pbuffer_));
        ASSERT_NE(pbufferContext_, 0u);
    }
    void Drop() {
        wglMakeCurrent(0, 0);
        if (pbufferContext_) wglDeleteContext(pbufferContext_);
        if (pbuffer_) destroy_(pbuffer_);
        pbufferContext_ = 0;
        pbuffer_ = 0;
        wglMakeCurrent(dc_, context_);
    }
    // Selects `attribute` = `value` (a level or a face) while the pbuffer's
    // context is current, then clears its front buffer there to `colour`.
    void ClearAt(int attribute, int value, uint32_t colour) {
        const int select[] = {attribute, value, 0};
        ASSERT_TRUE(wglMakeCurrent(getDc_(pbuffer_), pbufferContext_));
        ASSERT_EQ(setAttrib_(pbuffer_, select), TRUE);
        glDrawBuffer(GL_FRONT);
        glDisable(GL_DITHER);
        glClearColor(float((colour >> 16) & 0xFF) / 255.0f, float((colour >> 8) & 0xFF) / 255.0f,
                     float(colour & 0xFF) / 255.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        glFinish();
        ASSERT_TRUE(wglMakeCurrent(dc_, context_));
    }
    // The colours of an image of the bound texture, one per texel.
    static std::vector<uint32_t> Texels(GLenum target, int level, int side) {
        std::vector<uint32_t> texels(static_cast<size_t>(side) * static_cast<size_t>(side), 0xDEADBEEF);
        glGetTexImage(target, level, GL_BGRA, GL_UNSIGNED_BYTE, texels.data());
        for (uint32_t& t : texels) t &= 0xFFFFFF;
        return texels;
    }

    CreatePbuffer create_ = nullptr;
    GetPbufferDC getDc_ = nullptr;
    DestroyPbuffer destroy_ = nullptr;
    TexImage bind_ = nullptr;
    TexImage release_ = nullptr;
    SetPbufferAttrib setAttrib_ = nullptr;
    HPBUFFERARB pbuffer_ = 0;
    HGLRC pbufferContext_ = 0;
};

constexpr uint32_t kFaceColours[6] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0x00FFFF, 0xFF00FF};

}  // namespace

// A mipmapped pbuffer bound as a texture gives every level the pbuffer
// has, each as it was drawn: 16 x 16 down to 1 x 1 in its own colour.
TEST_F(RenderTextureImages, EveryLevelOfAMipmappedPbuffer) {
    for (const uint16_t board : {uint16_t{0x4C40}, uint16_t{0x4B61}}) {
        SCOPED_TRACE(board);
        Make(board, 16,
             {WGL_TEXTURE_FORMAT_ARB, WGL_TEXTURE_RGBA_ARB, WGL_TEXTURE_TARGET_ARB, WGL_TEXTURE_2D_ARB,
              WGL_MIPMAP_TEXTURE_ARB, 1});
        // Level 0 last again: drawing follows the selection back to the
        // full size.
        for (int level : {1, 2, 3, 4, 0}) ClearAt(WGL_MIPMAP_LEVEL_ARB, level, kFaceColours[level]);
        glBindTexture(GL_TEXTURE_2D, 3);
        ASSERT_EQ(bind_(pbuffer_, WGL_FRONT_LEFT_ARB), TRUE);
        for (int level = 0; level < 5; ++level) {
            SCOPED_TRACE(level);
            const int side = 16 >> level;
            GLint width = 0;
            glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_WIDTH, &width);
            EXPECT_EQ(width, side);
            EXPECT_EQ(Texels(GL_TEXTURE_2D, level, side),
                      std::vector<uint32_t>(static_cast<size_t>(side * side), kFaceColours[level]));
        }
        EXPECT_EQ(release_(pbuffer_, WGL_FRONT_LEFT_ARB), TRUE);
    }
}

// Each face of a cube-map pbuffer keeps what was drawn into it: a bound
// cube shows six colours, not the last face's six times.
TEST_F(RenderTextureImages, CubeFacesKeepTheirOwnPixels) {
    for (const uint16_t board : {uint16_t{0x6B21}, uint16_t{0x4C40}, uint16_t{0x4B61}}) {
        SCOPED_TRACE(board);
        Make(board, 8, {WGL_TEXTURE_FORMAT_ARB, WGL_TEXTURE_RGBA_ARB, WGL_TEXTURE_TARGET_ARB, WGL_TEXTURE_CUBE_MAP_ARB});
        for (int f = 0; f < 6; ++f) ClearAt(WGL_CUBE_MAP_FACE_ARB, WGL_TEXTURE_CUBE_MAP_POSITIVE_X_ARB + f, kFaceColours[f]);
        glBindTexture(GL_TEXTURE_CUBE_MAP, 5);
        ASSERT_EQ(bind_(pbuffer_, WGL_FRONT_LEFT_ARB), TRUE);
        for (int f = 0; f < 6; ++f) {
            SCOPED_TRACE(f);
            EXPECT_EQ(Texels(GLenum(GL_TEXTURE_CUBE_MAP_POSITIVE_X + f), 0, 8), std::vector<uint32_t>(64, kFaceColours[f]));
        }
        EXPECT_EQ(release_(pbuffer_, WGL_FRONT_LEFT_ARB), TRUE);
    }
}
