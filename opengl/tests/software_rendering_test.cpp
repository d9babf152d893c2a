// The host path as an application meets it: the fast-paths-off option in
// the display device's private key, a window with a double-buffered format,
// gl* calls through the system OpenGL library. What the calls draw lands in
// the drawable's back buffer in video memory and, after SwapBuffers, on the
// screen at the window's place.
#include <gtest/gtest.h>

#include <cstring>

#include "opengl/shell/options.h"
#include "opengl/tests/wgl_window_fixture.h"
#include "platform/registry/registry.h"

namespace {

class SoftwareRendering : public hlxtest::WglWindowTest {
protected:
    void SetUp() override {
        platform::RegistrySetDword(HKEY_LOCAL_MACHINE, fake_.registryPath + "\\OpenGL\\Private", optname::kFastPathsOff, 1);
        WglWindowTest::SetUp();
        ASSERT_TRUE(wglMakeCurrent(dc_, context_));
    }
    static uint32_t Read(const hlxtest::FakeEscapeService::Block* b, int x, int y) {
        if (!b) return 0xDEADBEEF;
        uint32_t v = 0;
        std::memcpy(&v, Ulong32ToPtr<uint8_t>(b->reply.clientAddress) + static_cast<size_t>(y) * b->reply.pitch +
                            static_cast<size_t>(x) * 4, 4);
        return v;
    }
    // GL rows count from the bottom; the surfaces' from the top.
    uint32_t backPixel(int x, int y) { return Read(backBlock(), x, 479 - y) & 0xFFFFFF; }
    uint32_t screenPixel(int x, int y) { return Read(fake_.block(0), x, 479 - y) & 0xFFFFFF; }
    static void PixelOrtho() {
        glViewport(0, 0, 640, 480);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(0, 640, 0, 480, -1, 1);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
    }
};

TEST_F(SoftwareRendering, TriangleLandsInTheBackBufferThenOnTheScreen) {
    PixelOrtho();
    glClearColor(0x12 / 255.0f, 0x34 / 255.0f, 0x56 / 255.0f, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    glColor3f(1, 0, 0);
    glBegin(GL_TRIANGLES);
    glVertex2f(100, 100);
    glVertex2f(300, 100);
    glVertex2f(100, 300);
    glEnd();
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_EQ(backPixel(150, 150), 0xFF0000u) << "inside the triangle";
    EXPECT_EQ(backPixel(290, 290), 0x123456u) << "outside it: the clear colour";
    EXPECT_EQ(backPixel(10, 10), 0x123456u);
    EXPECT_TRUE(SwapBuffers(dc_));
    EXPECT_EQ(screenPixel(150, 150), 0xFF0000u);
    EXPECT_EQ(screenPixel(10, 10), 0x123456u);
}

// An array draw leaves its vertices in the host batch; the next glBegin
// starts an empty primitive, so a strip after it joins nothing of the array.
TEST_F(SoftwareRendering, ArrayDrawThenStripDrawsEachAlone) {
    PixelOrtho();
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    static const GLfloat kLeft[3][2] = {{50, 50}, {150, 50}, {50, 150}};
    glColor3f(1, 0, 0);
    glEnableClientState(GL_VERTEX_ARRAY);
    glVertexPointer(2, GL_FLOAT, 0, kLeft);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    glDisableClientState(GL_VERTEX_ARRAY);
    glColor3f(0, 1, 0);
    glBegin(GL_TRIANGLE_STRIP);
    glVertex2f(400, 50);
    glVertex2f(500, 50);
    glVertex2f(400, 150);
    glEnd();
    EXPECT_EQ(backPixel(70, 70), 0xFF0000u) << "the array's triangle";
    EXPECT_EQ(backPixel(420, 70), 0x00FF00u) << "the strip's triangle";
    EXPECT_EQ(backPixel(250, 60), 0u) << "between them: no triangle joins the two";
}

// A triangle blended over the cleared buffer: a quarter of its red, three
// quarters of what was there (0x20, 0x40, 0x80), each rounded to nearest.
TEST_F(SoftwareRendering, BlendedTriangleMixesWithTheBuffer) {
    PixelOrtho();
    glClearColor(0x20 / 255.0f, 0x40 / 255.0f, 0x80 / 255.0f, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glColor4f(1, 0, 0, 0.25f);
    glBegin(GL_TRIANGLES);
    glVertex2f(100, 100);
    glVertex2f(300, 100);
    glVertex2f(100, 300);
    glEnd();
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_EQ(backPixel(150, 150), 0x583060u) << std::hex << backPixel(150, 150);
    EXPECT_EQ(backPixel(290, 290), 0x204080u) << "outside it: the clear colour";
}

class SoftwareRenderingFront : public SoftwareRendering {};
TEST_F(SoftwareRenderingFront, FrontBufferDrawsOnTheScreen) {
    PixelOrtho();
    glDrawBuffer(GL_FRONT);
    glClearColor(0, 0, 1, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    glColor3f(0, 1, 0);
    glBegin(GL_TRIANGLES);
    glVertex2f(100, 100);
    glVertex2f(300, 100);
    glVertex2f(100, 300);
    glEnd();
    glFlush();
    EXPECT_EQ(screenPixel(150, 150), 0x00FF00u);
    EXPECT_EQ(screenPixel(10, 10), 0x0000FFu);
}
}

