// The depth, stencil and alpha tests of the fragments the host draws on a
// first-generation context follow the state as it changes, also when the
// change reaches the back end through its ordinary passes (no full
// validation in between): a tiled back buffer in host memory sends
// glDrawPixels through the fragment path.
#include <gtest/gtest.h>

#include <GL/gl.h>

#include "opengl/core/errors.h"
#include "opengl/core/viewport.h"
#include "opengl/gen1/tests/gen1_fixture.h"
#include "opengl/shell/drawable.h"
#include "opengl/tests/host_buffers.h"
#include "opengl/textures/sw_buffers.h"

namespace {

constexpr uint32_t kUntouched = 0x5A5A5A5A;
constexpr int32_t kX = 7, kY = 4;

class Gen1HostFragmentTests : public hlxtest::Gen1Test {
protected:
    void SetUp() override {
        Gen1Test::SetUp();
        ASSERT_TRUE(StartGen1());
        // Depth and stencil share one buffer: 24 bits of depth, 8 of stencil.
        ASSERT_EQ(c()->formatRecord.depthBits, 24);
        ASSERT_EQ(c()->formatRecord.stencilBits, 8);
        ASSERT_TRUE(hlxtest::UseTiledHostBuffers(c(), {c()->drawable->back}, &w_, &h_));
        glDrawBuffer(GL_BACK);
        // Every test off, as a full validation sees them.
        c()->validation.dirtyGroups |= kDirtyGeneral;
        c()->validation.dirtyGroups2 |= kDirtyFullRevalidate;
        c()->backend.validateState(c());
        ASSERT_EQ(c()->generation, 1u);
    }
    uint32_t* Back() {
        const int32_t row = gcDrawableFlipped(c()) ? h_ - 1 - kY : kY;
        return reinterpret_cast<uint32_t*>(swPixelAddress(c(), c()->drawable->back, kX + c()->limits.windowBiasX,
                                                          row + c()->limits.windowBiasY));
    }
    int32_t w_ = 0, h_ = 0;
};

// Each step follows the one before it. Alpha 0x44 is 68/255, about 0.27.
TEST_F(Gen1HostFragmentTests, DrawPixelsFollowsTheTestsAsTheyChange) {
    struct Step {
        const char* what;
        void (*change)();
        bool drawn;
    } const steps[] = {
        {"depth on, never", [] { glEnable(GL_DEPTH_TEST); glDepthFunc(GL_NEVER); }, false},
        {"depth always", [] { glDepthFunc(GL_ALWAYS); }, true},
        {"depth never, off", [] { glDepthFunc(GL_NEVER); glDisable(GL_DEPTH_TEST); }, true},
        {"alpha on, above 0.5", [] { glEnable(GL_ALPHA_TEST); glAlphaFunc(GL_GREATER, 0.5f); }, false},
        {"alpha below 0.5", [] { glAlphaFunc(GL_LESS, 0.5f); }, true},
        {"alpha above 0.5, off", [] { glAlphaFunc(GL_GREATER, 0.5f); glDisable(GL_ALPHA_TEST); }, true},
        {"stencil on, never", [] { glEnable(GL_STENCIL_TEST); glStencilFunc(GL_NEVER, 0, 0xFF); }, false},
        {"stencil always", [] { glStencilFunc(GL_ALWAYS, 0, 0xFF); }, true},
        {"stencil never, off", [] { glStencilFunc(GL_NEVER, 0, 0xFF); glDisable(GL_STENCIL_TEST); }, true},
    };
    // Red 0x11, green 0x22, blue 0x33, alpha 0x44: blue first in the surface.
    const GLubyte rgba[4] = {0x11, 0x22, 0x33, 0x44};
    constexpr uint32_t kDrawn = 0x44112233;
    for (const Step& k : steps) {
        SCOPED_TRACE(k.what);
        *Back() = kUntouched;
        k.change();
        glRasterPos2i(kX, kY);
        glDrawPixels(1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        EXPECT_EQ(*Back(), k.drawn ? kDrawn : kUntouched);
    }
}

}  // namespace
