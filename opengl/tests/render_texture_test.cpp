// Render to texture as an application meets it: a pbuffer drawn through its
// own context, bound as the window context's texture, sampled by a
// textured quad in the window on the host path, released, drawn again and
// bound again.
#include <gtest/gtest.h>

#include <cstring>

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

