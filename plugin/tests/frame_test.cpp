// Clears with the scissor cache, capture, background images, buffer
// regions and fog from the scene, on the window's OpenGL context.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "plugin/capabilities.h"
#include "plugin/extensions.h"
#include "plugin/tests/plugin_fixture.h"
#include "plugin/textures.h"

namespace {

using plugintest::PluginWindowTest;

// Runs whole-frame operations on a real window and judges them by what OpenGL holds afterwards:
// scissor box, pixels, texture levels and fog state. The fixture gives each test a viewport of
// kWidth by kHeight, and the window and GL calls are made inside InHost. The window keeps its own
// records of GL state, such as scissorCache, clearColor and units. Several tests change OpenGL
// directly to set the two apart, or compare them after a call. Scene, settings and capabilities
// are reached through pointers and globals, which have to be put back when a test ends.
class FrameWindow : public PluginWindowTest {
protected:
    void SetUp() override {
        PluginWindowTest::SetUp();
        // A fatal failure in the base SetUp only returns from that function, so without this check
        // the code below would go on to use a window that may not exist.
        if (HasFatalFailure()) return;
        InHost([&] {
            w_->SetViewport(0, 0, kWidth, kHeight);
            // Passing through kFlagZBuffer makes the following call with 0 a real change, whatever
            // flags the window began with.
            w_->SetRenderFlags(kFlagZBuffer);
            w_->SetRenderFlags(0);
        });
    }
    void TearDown() override {
        SetCOREInterface(nullptr);
        // A test switches fog off in this global table; putting it back here also covers a test
        // that stops early.
        CapabilityTable[kCapFog] = 1;
        PluginWindowTest::TearDown();
    }
    // x, y, width and height, with y counted up from the bottom. The query writes four values, so
    // the vector must already hold four.
    std::vector<GLint> Scissor() {
        std::vector<GLint> v(4);
        glGetIntegerv(GL_SCISSOR_BOX, v.data());
        return v;
    }
    // The back buffer's pixel at window (x, y), y up, as RGBA bytes.
    std::vector<uint8_t> Pixel(int x, int y) {
        std::vector<uint8_t> p(4);
        glReadBuffer(GL_BACK);
        glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p.data());
        return p;
    }
};

TEST_F(FrameWindow, ClearsTakeTheScissorOfTheirRectangle) {
    struct Case {
        const char* name;
        RECT rect;
        bool cleared;
        // Rectangles run down from the top and include both edges. For {10, 20, 30, 60} that gives
        // x 10, y 160 - 60 = 100, width 30 - 10 + 1 = 21 and height 60 - 20 + 1 = 41. Cutting
        // comes first: {150, 100, 260, 400} ends at 200 and 160, which gives (150, 0, 51, 61).
        GLint scissor[4];  // while clearing: (x0, y0, w, h), y up
    };
    // Viewport right 200, bottom 160.
    const Case cases[] = {
        {"inside", {10, 20, 30, 60}, true, {10, 100, 21, 41}},
        {"over the top left", {-5, -5, 30, 60}, true, {0, 100, 31, 61}},
        {"over the bottom right", {150, 100, 260, 400}, true, {150, 0, 51, 61}},
        {"left of the viewport", {-50, 10, -10, 20}, false, {}},
        {"below it", {10, 170, 20, 190}, false, {}},
    };
    InHost([&] {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            glClearColor(0, 0, 0, 0);
            // With the scissor test off the black clear reaches the whole buffer, so no red from
            // the previous row is left to be read.
            glDisable(GL_SCISSOR_TEST);
            glClear(GL_COLOR_BUFFER_BIT);
            glEnable(GL_SCISSOR_TEST);
            glScissor(1, 2, 3, 4);  // stands for the window's whole-viewport scissor
            // The cache is made to agree with the box just set. As this box differs from the
            // whole-viewport one, the restore has to write to OpenGL, and an untouched scissor
            // stays recognisable.
            w_->scissorCache[0] = 1;
            w_->scissorCache[1] = 2;
            w_->scissorCache[2] = 3;
            w_->scissorCache[3] = 4;
            // glClearColor above went past the window. No colour has a component of -1, so the
            // window's record cannot already equal the red asked for next.
            w_->clearColor[0] = -1;
            w_->SetColor(3, 1, 0, 0);
            w_->ClearArea(&c.rect, 0);
            if (!c.cleared) {
                EXPECT_EQ(Scissor(), (std::vector<GLint>{1, 2, 3, 4})) << "an empty rectangle touched the scissor";
                // These rows carry no scissor box, so the pixel checks below have nothing to work
                // from.
                continue;
            }
            // One more than the viewport's size each way, because edges 0 to kWidth are both
            // included.
            EXPECT_EQ(Scissor(), (std::vector<GLint>{0, 0, kWidth + 1, kHeight + 1})) << "not restored";
            const GLint* s = c.scissor;
            EXPECT_EQ(Pixel(s[0] + 1, s[1] + 1)[0], 255) << "inside the rectangle";
            // Looks to the right of the rectangle, or to its left when the right side leaves the
            // viewport: the first row reads x = 10 + 21 + 2 = 33, while the bottom right row would
            // reach 203 and reads 150 - 2 = 148 instead.
            EXPECT_EQ(Pixel(s[0] + s[2] + 2 < kWidth ? s[0] + s[2] + 2 : s[0] - 2, s[1] + 1)[0], 0) << "beside it";
        }
    });
}

// The first clear leaves the whole-viewport box both in OpenGL and in the cache. The box is then
// changed behind the window's back, and its survival shows that the second clear relied on the
// cache alone.
TEST_F(FrameWindow, TheWholeViewportScissorIsSetOnce) {
    InHost([&] {
        w_->ClearArea(nullptr, 0);
        EXPECT_EQ(Scissor(), (std::vector<GLint>{0, 0, kWidth + 1, kHeight + 1}));
        glScissor(7, 7, 7, 7);  // unknown to the window
        w_->ClearArea(nullptr, 0);
        EXPECT_EQ(Scissor(), (std::vector<GLint>{7, 7, 7, 7})) << "the cached scissor was set again";
    });
}

TEST_F(FrameWindow, CaptureSizeIsWhatTheCaptureWrites) {
    InHost([&] {
        int32_t size = 0;
        // With no buffer the call only answers the size: 4 bytes a pixel plus the 40-byte header,
        // 200 x 160 x 4 + 40 = 128040.
        EXPECT_EQ(w_->CaptureScreen(nullptr, &size), 1);
        EXPECT_EQ(size, kWidth * kHeight * 4 + 40);
        // A buffer of exactly the answered size (ASan watches its end).
        std::vector<uint8_t> buffer(static_cast<size_t>(size));
        glClearColor(0, 0, 1, 0);
        glDisable(GL_SCISSOR_TEST);
        glClear(GL_COLOR_BUFFER_BIT);
        int32_t written = 0;
        auto* header = reinterpret_cast<BITMAPINFOHEADER*>(buffer.data());
        EXPECT_EQ(w_->CaptureScreen(header, &written), 1);
        EXPECT_EQ(written, size);
        EXPECT_EQ(header->biSize, 40u);
        EXPECT_EQ(header->biWidth, kWidth);
        EXPECT_EQ(header->biHeight, kHeight);
        EXPECT_EQ(header->biBitCount, 32);
        EXPECT_EQ(header->biSizeImage, static_cast<DWORD>(kWidth * kHeight * 4));
        EXPECT_EQ(header->biXPelsPerMeter, GetDeviceCaps(dc_, LOGPIXELSX));
        // Blue, green, red, alpha.
        EXPECT_EQ(buffer[40 + 0], 255);
        EXPECT_EQ(buffer[40 + 2], 0);
        // The first byte of the last pixel, so the capture filled the buffer to its end.
        EXPECT_EQ(buffer[buffer.size() - 4], 255);
    });
}

// Holds four bytes a pixel whatever depth the header claims, so a reader that took an 8, 16 or
// 24-bit header for 32 bits would still stay within the buffer.
std::vector<uint8_t> Dib(int32_t w, int32_t h, int bits) {
    std::vector<uint8_t> b(40 + static_cast<size_t>(w * h * 4), 0x80);
    auto* header = reinterpret_cast<BITMAPINFOHEADER*>(b.data());
    *header = {};
    header->biSize = 40;
    header->biWidth = w;
    header->biHeight = h;
    header->biPlanes = 1;
    header->biBitCount = static_cast<WORD>(bits);
    return b;
}

TEST_F(FrameWindow, BackgroundImagesAreThirtyTwoBitOnly) {
    InHost([&] {
        // The marker stands in place of a bitmap: the size is recorded and no texture is made.
        EXPECT_EQ(w_->SetBackgroundImage(64, 32, kBackgroundSizesOnly), 1);
        EXPECT_EQ(w_->backgroundWidth, 64);
        EXPECT_EQ(w_->backgroundTexture, 0u);
        const auto good = Dib(8, 4, 32);
        EXPECT_EQ(w_->SetBackgroundImage(64, 32, reinterpret_cast<const BITMAPINFOHEADER*>(good.data())), 1);
        const GLuint background = w_->backgroundTexture;
        ASSERT_NE(background, 0u);
        GLint width = 0;
        // Asks the texture bound now, so this also relies on SetBackgroundImage leaving its
        // texture bound. The 8 is the bitmap's own width, not the 64 passed as the size.
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
        EXPECT_EQ(width, 8);
        for (int bits : {8, 16, 24}) {
            const auto other = Dib(8, 4, bits);
            // A refusal must come before the old texture is given up, or the window would lose its
            // background to a bitmap it cannot use.
            EXPECT_EQ(w_->SetBackgroundImage(64, 32, reinterpret_cast<const BITMAPINFOHEADER*>(other.data())), 0);
            EXPECT_EQ(w_->backgroundTexture, background) << bits << "-bit: the old background stays";
        }
        // Drawing it leaves the filters as they were and the unit's record
        // naming what is bound.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        w_->ClearArea(nullptr, 1);
        GLint minFilter = 0;
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &minFilter);
        EXPECT_EQ(minFilter, GL_LINEAR);
        // The record is compared with the real binding, not with a fixed name, so either texture
        // may be bound after drawing as long as the two agree.
        EXPECT_EQ(static_cast<GLuint>(Integer(GL_TEXTURE_BINDING_2D)), w_->units[0].name);
        EXPECT_EQ(Integer(GL_MATRIX_MODE), GL_MODELVIEW);
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    });
}

// With a mipmap lookup chosen, the background carries every level down to
// 1 x 1, each texel the box average of the texels above it (a side that is
// not a power of two first scaled to the power of two below it), and it
// draws with them; without one it has a single level.
TEST_F(FrameWindow, BackgroundImagesCarryTheirMipmaps) {
    struct Case {
        const char* name;
        int32_t mmLookup;
        int32_t width, height;
        // Sizes from level 0 downwards; a side that has reached 1 stays there while the other goes
        // on halving.
        std::vector<std::pair<GLint, GLint>> levels;
    };
    const Case cases[] = {
        {"4 x 2, nearest mipmaps", 1, 4, 2, {{4, 2}, {2, 1}, {1, 1}}},
        {"6 x 3, linear mipmaps", 2, 6, 3, {{4, 2}, {2, 1}, {1, 1}}},
        {"1 x 8, nearest mipmaps", 1, 1, 8, {{1, 8}, {1, 4}, {1, 2}, {1, 1}}},
        {"4 x 2 without mipmaps", 0, 4, 2, {{4, 2}}},
    };
    // The setting is global. A failed ASSERT inside the lambda returns from the lambda only, so
    // the line that restores it after InHost is still reached.
    const int32_t saved = gSettings.mmLookup;
    InHost([&] {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            gSettings.mmLookup = c.mmLookup;
            // Byte k of pixel i is 100 + 10 i + k.
            auto bitmap = Dib(c.width, c.height, 32);
            // The largest byte of the 4 x 2 bitmap is 100 + 70 + 3 = 173. Pixels 16 and 17 of the
            // 6 x 3 one pass 255 and wrap, but its averages are not checked.
            for (size_t i = 0; i < static_cast<size_t>(c.width * c.height); ++i)
                for (size_t k = 0; k < 4; ++k) bitmap[40 + i * 4 + k] = static_cast<uint8_t>(100 + 10 * i + k);
            ASSERT_EQ(w_->SetBackgroundImage(c.width, c.height, reinterpret_cast<const BITMAPINFOHEADER*>(bitmap.data())),
                      1);
            glBindTexture(GL_TEXTURE_2D, w_->backgroundTexture);
            // Goes one level past the list on purpose: that level must answer 0 x 0, which shows
            // that the chain ends where expected.
            for (size_t level = 0; level <= c.levels.size(); ++level) {
                SCOPED_TRACE(level);
                GLint width = 0, height = 0;
                glGetTexLevelParameteriv(GL_TEXTURE_2D, static_cast<GLint>(level), GL_TEXTURE_WIDTH, &width);
                glGetTexLevelParameteriv(GL_TEXTURE_2D, static_cast<GLint>(level), GL_TEXTURE_HEIGHT, &height);
                const std::pair<GLint, GLint> expected = level < c.levels.size() ? c.levels[level] : std::pair{0, 0};
                EXPECT_EQ(width, expected.first);
                EXPECT_EQ(height, expected.second);
            }
            if (c.mmLookup && c.width == 4) {
                // Level 1: pixels 0, 1, 4, 5 and 2, 3, 6, 7; level 2: all eight.
                uint8_t one[2 * 4] = {}, last[4] = {};
                // Read back in the bitmap's own byte order, so byte k here compares with byte k
                // there. Rows of 8 and 4 bytes need no padding under the default pack alignment of
                // 4.
                glGetTexImage(GL_TEXTURE_2D, 1, GL_BGRA_EXT, GL_UNSIGNED_BYTE, one);
                glGetTexImage(GL_TEXTURE_2D, 2, GL_BGRA_EXT, GL_UNSIGNED_BYTE, last);
                for (int k = 0; k < 4; ++k) {
                    // Pixels 0, 1, 4 and 5 average to index 2.5, hence 100 + 25 + k; 2, 3, 6 and 7
                    // to 4.5, hence 145 + k; all eight to 3.5, hence 135 + k. The tolerance of 1
                    // allows for rounding.
                    EXPECT_NEAR(one[k], 125 + k, 1) << k;
                    EXPECT_NEAR(one[4 + k], 145 + k, 1) << k;
                    EXPECT_NEAR(last[k], 135 + k, 1) << k;
                }
            }
            // Drawn in the middle of the cleared viewport: texels, not the
            // white of a texture the filter finds incomplete.
            glClearColor(0, 0, 0, 0);
            w_->ClearArea(nullptr, 1);
            std::vector<uint8_t> middle(7 * 7 * 4);
            glReadBuffer(GL_BACK);
            glReadPixels(kWidth / 2 - 3, kHeight / 2 - 3, 7, 7, GL_RGBA, GL_UNSIGNED_BYTE, middle.data());
            int texels = 0, white = 0;
            for (size_t i = 0; i < middle.size(); i += 4) {
                // The range leaves out both the black of the clear and full white, so what it
                // counts came from the bitmap. One such pixel among the 49 is enough.
                texels += middle[i] >= 100 && middle[i] < 250;
                white += middle[i] == 255 && middle[i + 1] == 255 && middle[i + 2] == 255;
            }
            EXPECT_GT(texels, 0);
            EXPECT_EQ(white, 0);
            EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        }
    });
    gSettings.mmLookup = saved;
}

// SaveBuffer is tried with both first arguments. Neither call may leave a region behind, so the
// restore has nothing to work from and must answer 0 as well.
TEST_F(FrameWindow, BufferRegionsAnswerZeroWhileUnusable) {
    InHost([&] {
        const RECT r = {0, 0, 10, 10};
        EXPECT_EQ(w_->SaveBuffer(1, 0, 0), 0);
        EXPECT_EQ(w_->SaveBuffer(0, 0, 0), 0);
        EXPECT_EQ(w_->RestoreBuffer(0, 0, 0, &r), 0);
        EXPECT_EQ(w_->backRegion, 0u);
    });
}

TEST_F(FrameWindow, FogComesFromTheScenesFirstActiveFog) {
    InHost([&] {
        // The scene is built from locals joined by raw pointers, so all of them have to outlive
        // the window's use of core.
        SceneCore scene;
        AtmosphericEffect other;
        // Effects are listed so that the wanted one comes last: the first has another class and
        // the second is switched off, and both must be passed over.
        other.classId = {0x1234, 0};
        AtmosphericEffect inactive;
        inactive.active = 0;
        AtmosphericEffect fog;
        fog.color = {0, 0, 1};
        fog.amount[1] = 0.25f;
        fog.background = 1;
        CameraObject camera;
        camera.envRange[0] = 5;
        camera.envRange[1] = 50;
        SceneNode node;
        node.object = &camera;
        Viewport viewport;
        viewport.cameraNode = &node;
        scene.effects[0] = &other;
        scene.effects[1] = &inactive;
        scene.effects[2] = &fog;
        scene.effectCount = 3;
        // The window finds its viewport by its handle: the handle and the viewport share index 0
        // in the two arrays.
        scene.viewportWindows[0] = windowHandle_;
        scene.viewports[0] = &viewport;
        scene.viewportCount = 1;
        w_->core = &scene;
        w_->SetColor(3, 1, 0, 0);
        w_->UpdateSceneFog();
        EXPECT_TRUE(glIsEnabled(GL_FOG));
        GLfloat start = 0, end = 0, colour[4] = {};
        glGetFloatv(GL_FOG_START, &start);
        glGetFloatv(GL_FOG_END, &end);
        glGetFloatv(GL_FOG_COLOR, colour);
        EXPECT_FLOAT_EQ(start, 5);
        EXPECT_FLOAT_EQ(end, 50);
        EXPECT_FLOAT_EQ(colour[2], 1);
        GLfloat clear[4] = {};
        glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
        // The fog's amount of 0.25 mixes the window's red with the fog's blue: red 1 x 0.75 + 0 x
        // 0.25 = 0.75, blue 0 x 0.75 + 1 x 0.25 = 0.25.
        EXPECT_FLOAT_EQ(clear[0], 0.75f);
        EXPECT_FLOAT_EQ(clear[2], 0.25f);
        // The setting off: fog goes and the clear colour is the window's own.
        CapabilityTable[kCapFog] = 0;
        w_->UpdateSceneFog();
        EXPECT_FALSE(glIsEnabled(GL_FOG));
        glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
        // The mix must not have overwritten the window's own colour, or pure red could not come
        // back here.
        EXPECT_FLOAT_EQ(clear[0], 1);
        EXPECT_FLOAT_EQ(clear[2], 0);
        // A viewport without a camera node: no fog.
        CapabilityTable[kCapFog] = 1;
        viewport.cameraNode = nullptr;
        w_->UpdateSceneFog();
        EXPECT_FALSE(glIsEnabled(GL_FOG));
        // Detached before the lambda ends, since the scene is destroyed there and the window lives
        // on until TearDown.
        w_->core = nullptr;
    });
}

}  // namespace
