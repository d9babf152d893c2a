// Presentation: nothing to present answers 0; the first frame a window
// presents shows its clear colour; partial damage sends a swap hint over
// the damaged and exposed parts.
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <optional>
#include <vector>

#include "platform/core/win32.h"
#include "plugin/capabilities.h"
#include "plugin/extensions.h"
#include "plugin/tests/plugin_fixture.h"

namespace {

using plugintest::PluginWindowTest;

// The tests fill the back buffer, set up damage and exposure, call UpdateScreen and look at its
// answer, the front buffer and the swap hints sent. RecordHint stands in for the driver's hint
// procedure and collects its calls in g_hints, which must be emptied before each presentation that
// is checked. Damage is given through AddDamageRect, and exposure comes from the window's update
// region.
std::vector<std::vector<int32_t>> g_hints;
void RecordHint(int32_t x, int32_t y, int32_t width, int32_t height) { g_hints.push_back({x, y, width, height}); }

class Presenting : public PluginWindowTest {
protected:
    void SetUp() override {
        PluginWindowTest::SetUp();
        if (HasFatalFailure()) return;
        g_hints.clear();
        InHost([&] {
            w_->SetViewport(0, 0, kWidth, kHeight);
            // A new window may start with a pending update region; validating it makes sure that
            // only what a test sets up counts as exposed.
            ValidateRect(windowHandle_, nullptr);
        });
    }
    // The back buffer filled with one colour, scissor or not.
    void Fill(float r, float g, float b) {
        glDisable(GL_SCISSOR_TEST);
        glClearColor(r, g, b, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        glEnable(GL_SCISSOR_TEST);
    }
    // Reads what was presented, then points reading at the back buffer again.
    std::vector<int> FrontPixel(int x, int y) {
        uint8_t p[4] = {};
        glReadBuffer(GL_FRONT);
        glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
        glReadBuffer(GL_BACK);
        return {p[0], p[1], p[2]};
    }

    // Built before SetUp and destroyed after TearDown, it takes back the hint procedure and the
    // capability entry that a test replaces.
    plugintest::ProcessStateGuard state_;
};

TEST_F(Presenting, NothingExposedOrDamagedPresentsNothing) {
    InHost([&] {
        Fill(1, 0, 0);
        w_->ResetDamage();
        EXPECT_EQ(w_->UpdateScreen(), 0);
        EXPECT_EQ(w_->clearOnSwap, 1) << "kept for the first real presentation";
        EXPECT_EQ(FrontPixel(5, 5), (std::vector<int>{0, 0, 0})) << "nothing was swapped";
    });
}

TEST_F(Presenting, TheFirstFrameShowsTheClearColourAndLaterOnesTheDrawing) {
    InHost([&] {
        w_->SetColor(3, 0, 0, 1);  // clear colour: blue
        w_->AddDamageRect(nullptr);
        Fill(1, 0, 0);
        EXPECT_NE(w_->UpdateScreen(), 0);
        // The red drawing is in the back buffer, yet blue is shown: while clearOnSwap is 1, the
        // window clears before it swaps.
        EXPECT_EQ(FrontPixel(5, 5), (std::vector<int>{0, 0, 255}));
        EXPECT_EQ(w_->clearOnSwap, 0);
        Fill(0, 1, 0);
        // No damage is added for this frame, so the earlier damage still counts after a
        // presentation.
        EXPECT_NE(w_->UpdateScreen(), 0);
        EXPECT_EQ(FrontPixel(5, 5), (std::vector<int>{0, 255, 0}));
        EXPECT_TRUE(glIsEnabled(GL_SCISSOR_TEST)) << "the window's clears scissor again";
    });
}

TEST_F(Presenting, PartialDamageHintsTheSwap) {
    struct Case {
        const char* name;
        RECT damage;
        std::optional<RECT> exposed;
        int32_t hintsUsable;
        // Edges are inclusive and y counts from the bottom: (10, 20, 50, 60) gives width 50 - 10 +
        // 1 = 41, height 60 - 20 + 1 = 41 and y 160 - 60 = 100. An exposed corner widens the
        // rectangle to (0, 0, 50, 60). With the lowest bottom, y would pass INT32_MAX and the
        // height would pass INT32_MIN, so each stops at its limit.
        std::vector<std::vector<int32_t>> hints;  // (x, y up, width, height)
    };
    // Viewport right 200, bottom 160.
    const Case cases[] = {
        {"damage alone", {10, 20, 50, 60}, std::nullopt, 1, {{10, 100, 41, 41}}},
        {"with an exposed corner", {10, 20, 50, 60}, RECT{0, 0, 5, 5}, 1, {{0, 100, 51, 61}}},
        {"damage over the viewport", {0, 0, kWidth, kHeight}, std::nullopt, 1, {}},
        {"hints switched off", {10, 20, 50, 60}, std::nullopt, 0, {}},
        // A host's rectangle may hold any words: the hint saturates.
        {"damage with the lowest bottom", {10, 20, 50, INT32_MIN}, std::nullopt, 1,
         {{10, INT32_MAX, 41, INT32_MIN}}},
    };
    InHost([&] {
        gProcs.addSwapHintRect = &RecordHint;
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            g_hints.clear();
            CapabilityTable[kCapSwapHints] = c.hintsUsable;
            ValidateRect(windowHandle_, nullptr);
            if (c.exposed) InvalidateRect(windowHandle_, &*c.exposed, FALSE);
            w_->ResetDamage();
            w_->AddDamageRect(&c.damage);
            // A frame is presented in every case; hints change only what is told to the driver.
            EXPECT_NE(w_->UpdateScreen(), 0);
            EXPECT_EQ(g_hints, c.hints);
        }
    });
}

}  // namespace
