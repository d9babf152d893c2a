// A window whose back buffer gets storage only at a resize: the contexts
// drawing to it had picked stores that drop everything while the buffer
// had none, and must pick them again for the new storage, or what the host
// draws never reaches it.
#include <gtest/gtest.h>

#include <GL/gl.h>

#include "opengl/core/errors.h"
#include "opengl/core/viewport.h"
#include "opengl/gen1/tests/gen1_fixture.h"
#include "opengl/shell/context_list.h"
#include "opengl/shell/drawable.h"
#include "opengl/shell/drawable_buffers.h"
#include "opengl/swpipe/raster.h"

namespace {

constexpr uint32_t kUntouched = 0x5A5A5A5A;

class Gen1StorageAtResize : public hlxtest::Gen1Test {
protected:
    void SetUp() override {
        Gen1Test::SetUp();
        ASSERT_TRUE(StartGen1());
        ASSERT_TRUE(c()->formatRecord.doubleBuffer);
        icdBindContext(&record_, &record_.drawable->boundContexts);
        bound_ = true;
        gcDrawableSize(c(), &w_, &h_);
        // The window's back buffer has no storage yet; the stores picked
        // for it take nothing.
        ASSERT_EQ(c()->drawable->back->address, nullptr);
        ASSERT_EQ(c()->swr.back.storePixel, nullptr);
    }
    void TearDown() override {
        if (bound_) icdUnbindContext(&record_, &record_.drawable->boundContexts);
        Gen1Test::TearDown();
    }
    uint32_t* Pixel(int32_t x, int32_t y) {
        const int32_t row = gcDrawableFlipped(c()) ? h_ - 1 - y : y;
        return reinterpret_cast<uint32_t*>(
            swPixelAddress(c(), c()->drawable->back, x + c()->limits.windowBiasX, row + c()->limits.windowBiasY));
    }
    int32_t w_ = 0, h_ = 0;
    bool bound_ = false;
};

// The resize asks the bound context to pick its buffers' stores again, and
// a glDrawPixels after it (the host's fragment path into the chip's tiled
// layout) lands in the new storage.
TEST_F(Gen1StorageAtResize, DrawPixelsReachesTheNewStorage) {
    DrawablePrivate* d = c()->drawable;
    ASSERT_TRUE(icdResizeDrawableBuffers(d, d->bufferX, d->bufferY, w_, h_));
    ASSERT_NE(d->back->address, nullptr);
    EXPECT_TRUE(Marked(VALIDATE_BUFFERS));
    EXPECT_TRUE(Marked(VALIDATE_DRAW_SURFACE));
    d->back->directAccess = 0;

    glViewport(0, 0, w_, h_);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, w_, 0, h_, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glDisable(GL_DITHER);
    glDrawBuffer(GL_BACK);
    constexpr int32_t kX = 6, kY = 3;
    *Pixel(kX, kY) = kUntouched;
    // Red 0x11, green 0x22, blue 0x33, alpha 0x44: blue first in the surface.
    const GLubyte rgba[4] = {0x11, 0x22, 0x33, 0x44};
    glRasterPos2i(kX, kY);
    glDrawPixels(1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    EXPECT_EQ(*Pixel(kX, kY), 0x44112233u);
    EXPECT_NE(c()->swr.back.storePixel, nullptr);
}

}  // namespace
