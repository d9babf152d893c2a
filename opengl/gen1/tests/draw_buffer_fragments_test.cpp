// Pixels the host paths draw on a first-generation context land in the
// buffers glDrawBuffer names, also when the change reaches the back end only
// as a new choice of buffers (no full validation in between): front and back
// in host memory, tiled, so that glDrawPixels goes through the fragment
// path rather than the CPU writers.
#include <gtest/gtest.h>

#include <GL/gl.h>

#include "opengl/core/viewport.h"
#include "opengl/gen1/tests/gen1_fixture.h"
#include "opengl/shell/drawable.h"
#include "opengl/swpipe/raster.h"
#include "opengl/tests/host_buffers.h"
#include "opengl/textures/sw_buffers.h"

namespace {

constexpr uint32_t kUntouched = 0x5A5A5A5A;
constexpr int32_t kX = 5, kY = 9;

class Gen1DrawBufferFragments : public hlxtest::Gen1Test {
protected:
    void SetUp() override {
        Gen1Test::SetUp();
        ASSERT_TRUE(StartGen1());
        ASSERT_TRUE(c()->formatRecord.doubleBuffer);
        gcDrawableSize(c(), &w_, &h_);
        DrawablePrivate* d = c()->drawable;
        DrawableBuffer* front = swFrontSurface(d);
        ASSERT_NE(front, nullptr);
        icdInitHostBuffer(front, 32);
        ASSERT_TRUE(icdAllocHostBuffer(front, w_, h_, d));
        ASSERT_TRUE(hlxtest::UseTiledHostBuffers(c(), {front, d->back}, &w_, &h_));
        // As the real road leaves a context made current on a drawable
        // whose storage is in place: the fragment procedures picked for the
        // back buffer by a full validation.
        c()->backend.validateState(c());
        c()->backend.pickFramebufferAccessProcs(c());
    }
    // Window pixel (x, y) of a surface, through the back end's (tiled)
    // addressing.
    uint32_t* Pixel(DrawableBuffer* s, int32_t x, int32_t y) {
        const int32_t row = gcDrawableFlipped(c()) ? h_ - 1 - y : y;
        return reinterpret_cast<uint32_t*>(
            swPixelAddress(c(), s, x + c()->limits.windowBiasX, row + c()->limits.windowBiasY));
    }
    uint32_t* Front() { return Pixel(swFrontSurface(c()->drawable), kX, kY); }
    uint32_t* Back() { return Pixel(c()->drawable->back, kX, kY); }
    int32_t w_ = 0, h_ = 0;
};

// Each row follows the one before it, without a full validation between.
TEST_F(Gen1DrawBufferFragments, DrawPixelsFollowsTheDrawBuffer) {
    struct Step {
        GLenum buffer;
        bool front, back;
    } const steps[] = {
        {GL_BACK, false, true},  {GL_FRONT_AND_BACK, true, true}, {GL_BACK, false, true},
        {GL_NONE, false, false}, {GL_BACK, false, true},          {GL_FRONT, true, false},
    };
    // Red 0x11, green 0x22, blue 0x33, alpha 0x44: blue first in the surface.
    const GLubyte rgba[4] = {0x11, 0x22, 0x33, 0x44};
    constexpr uint32_t kDrawn = 0x44112233;
    for (const Step& k : steps) {
        SCOPED_TRACE(testing::Message() << std::hex << k.buffer);
        *Front() = *Back() = kUntouched;
        glDrawBuffer(k.buffer);
        glRasterPos2i(kX, kY);
        glDrawPixels(1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        EXPECT_EQ(*Front(), k.front ? kDrawn : kUntouched);
        EXPECT_EQ(*Back(), k.back ? kDrawn : kUntouched);
    }
}

}  // namespace
