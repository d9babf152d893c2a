// Lines drawn through the gl* exports on the first generation's host road
// into a depth buffer (with its stencil byte) in the chip's tiled layout:
// no element lies a fixed step from its neighbour, so every depth and
// stencil element a line tests or writes must be the one under its pixel.
// Wide lines along the window's edges spill rows and columns outside it,
// where no element exists. The tiled storage sits between sentinel words,
// so a write beyond it shows.
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <cstring>
#include <vector>

#include "opengl/gen1/tests/gen1_fixture.h"
#include "opengl/shell/drawable.h"
#include "opengl/shell/glcontext.h"
#include "opengl/shell/options.h"
#include "opengl/tests/host_buffers.h"
#include "platform/registry/registry.h"

namespace {

constexpr uint32_t kSentinel = 0x5EC0FFEEu;
constexpr size_t kMarginWords = 4096;

// Ends in GL window coordinates (pixel centres), the width, and the count
// of window pixels the line covers, worked by hand from the diamond rule
// and the wide line's runs of `width` rows (columns) centred on it.
struct LineCase {
    const char* name;
    float x0, y0, x1, y1;
    float width;
    int32_t pixels;
};

class Gen1TiledDepthLines : public hlxtest::Gen1Test {
protected:
    void SetUp() override {
        Gen1Test::SetUp();
        const std::string key = fake().registryPath + "\\OpenGL\\Private";
        platform::RegistryDeleteTree(HKEY_LOCAL_MACHINE, key);
        platform::RegistrySetDword(HKEY_LOCAL_MACHINE, key, optname::kFastPathsOff, 1);
        ASSERT_TRUE(StartGen1());
        ASSERT_EQ(c()->options.fastPathsOff, 1);
        ASSERT_GT(c()->formatRecord.stencilBits, 0);
        ASSERT_TRUE(hlxtest::UseTiledHostBuffers(c(), {c()->drawable->depth}, &w_, &h_));
        // Whole tiles: 64-pixel rows of tiles, 16-row bands.
        ASSERT_EQ(w_ % 64, 0);
        ASSERT_EQ(h_ % 16, 0);
        // The tiled depth storage moved between the sentinel words.
        DrawableBuffer* z = c()->drawable->depth;
        saved_ = *z;
        memory_.assign(static_cast<size_t>(w_) * h_ + 2 * kMarginWords, kSentinel);
        z->address = z->address2 = reinterpret_cast<uint8_t*>(&memory_[kMarginWords]);
        z->width = w_;
        z->height = h_;
        z->pitchPixels = w_;
        z->pitchBytes = w_ * 4;
        z->sizeBytes = w_ * h_ * 4;
        gcMarkGroup(c(), VALIDATE_DRAW_SURFACE);
    }
    void TearDown() override {
        if (c() && c()->drawable && c()->drawable->depth && !memory_.empty()) *c()->drawable->depth = saved_;
        Gen1Test::TearDown();
    }
    int32_t SentinelsHit() const {
        int32_t hit = 0;
        for (size_t i = 0; i < kMarginWords; ++i) {
            hit += memory_[i] != kSentinel;
            hit += memory_[memory_.size() - 1 - i] != kSentinel;
        }
        return hit;
    }
    // Clears colour black, depth to 1 and stencil to 0, then draws the line red at z = 0.
    void Draw(const LineCase& l) {
        glClearColor(0, 0, 0, 0);
        glClearDepth(1.0);
        glClearStencil(0);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
        glLineWidth(l.width);
        glColor3f(1, 0, 0);
        glBegin(GL_LINES);
        glVertex2f(l.x0, l.y0);
        glVertex2f(l.x1, l.y1);
        glEnd();
        glFinish();
    }
    // Whether the line coloured back-buffer pixel (x, y), y counted up the window.
    bool Red(int32_t x, int32_t y) {
        const DrawableBuffer* b = c()->drawable->back;
        const int32_t row = gcDrawableFlipped(c()) ? h_ - 1 - y : y;
        uint32_t v;
        std::memcpy(&v, b->address + (static_cast<size_t>(row) * b->pitchPixels + x) * 4, 4);
        return (v & 0xFFFFFF) == 0xFF0000u;
    }
    // The depth element under window pixel (x, y), found by the machine's
    // own tiled addressing: depth in the low 24 bits, stencil in the top byte.
    uint32_t Element(int32_t x, int32_t y) {
        GLContext* k = c();
        const int32_t row = gcDrawableFlipped(k) ? h_ - 1 - y : y;
        const auto* p = static_cast<const uint8_t*>(k->backend.screenPixelAddress(
            k, k->drawable->depth, x + k->limits.windowBiasX, row + k->limits.windowBiasY));
        uint32_t v;
        std::memcpy(&v, p, 4);
        return v;
    }
    int32_t w_ = 0, h_ = 0;

private:
    DrawableBuffer saved_{};
    std::vector<uint32_t> memory_;
};

constexpr LineCase kLines[] = {
    // Pixels 20..119 across, rows -2..6 of which 0..6 lie in the window.
    {"wide along the bottom edge", 20.5f, 2.5f, 120.5f, 2.5f, 9, 100 * 7},
    // Rows h-7..h+1, of which h-7..h-1 lie in the window (h = 480).
    {"wide along the top edge", 20.5f, 477.5f, 120.5f, 477.5f, 9, 100 * 7},
    // Rows 10..89, columns -3..5 of which 0..5 lie in the window.
    {"wide along the left edge", 1.5f, 10.5f, 1.5f, 90.5f, 9, 80 * 6},
    // Columns w-6..w+2, of which w-6..w-1 lie in the window (w = 640).
    {"wide along the right edge", 638.5f, 10.5f, 638.5f, 90.5f, 9, 80 * 6},
    // Rows 7..206 of a line of slope 2, two columns wide: row 7 + k lights
    // the walk's column 3 + floor(k / 2) and the one to its right.
    {"steep across tile rows", 3.5f, 7.5f, 103.5f, 207.5f, 2, 200 * 2},
    // One pixel on each of rows 10..409 of column 300: every tile row and band.
    {"thin down the window", 300.5f, 10.5f, 300.5f, 410.5f, 1, 400},
};

struct TestSetting {
    const char* name;
    bool stencil, depth;
};
constexpr TestSetting kSettings[] = {
    {"stencil", true, false},
    {"depth", false, true},
    {"stencil and depth", true, true},
};

// Every pixel the line coloured took the line's depth (0.5 for z = 0) or
// stencil reference; every other pixel kept the cleared values; nothing
// beyond the tiled storage was written.
TEST_F(Gen1TiledDepthLines, LinesTestAndWriteTheElementsUnderTheirPixels) {
    ASSERT_EQ(w_, 640);
    ASSERT_EQ(h_, 480);
    const size_t n = static_cast<size_t>(w_) * h_;
    for (const TestSetting& s : kSettings)
        for (const LineCase& l : kLines) {
            SCOPED_TRACE(testing::Message() << l.name << ", " << s.name);
            if (s.stencil) {
                glEnable(GL_STENCIL_TEST);
                glStencilFunc(GL_ALWAYS, 1, 0xFF);
                glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
            }
            if (s.depth) {
                glEnable(GL_DEPTH_TEST);
                glDepthFunc(GL_LESS);
            }
            Draw(l);
            EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
            glDisable(GL_STENCIL_TEST);
            glDisable(GL_DEPTH_TEST);
            EXPECT_EQ(SentinelsHit(), 0) << "written beyond the depth buffer";
            int32_t lit = 0, stencilRight = 0, depthRight = 0;
            for (int32_t y = 0; y < h_; ++y)
                for (int32_t x = 0; x < w_; ++x) {
                    const bool on = Red(x, y);
                    lit += on;
                    const uint32_t e = Element(x, y), depth = e & 0xFFFFFF;
                    // Window depth 0.5 of the 24-bit scale, rounded either way.
                    const bool half = depth == 0x7FFFFF || depth == 0x800000;
                    stencilRight += (e >> 24) == (on && s.stencil ? 1u : 0u);
                    depthRight += on && s.depth ? half : depth == 0xFFFFFF;
                }
            EXPECT_EQ(lit, l.pixels);
            EXPECT_EQ(stencilRight, static_cast<int32_t>(n)) << "stencil elements off the line's pixels";
            EXPECT_EQ(depthRight, static_cast<int32_t>(n)) << "depth elements off the line's pixels";
        }
}

}  // namespace
