// SwapBuffers as an application calls it through the system OpenGL library:
// what the drawable's back buffer holds in video memory is what the display
// then scans out at the window's place.
#include <gtest/gtest.h>

#include <cstring>

#include "opengl/tests/wgl_window_fixture.h"

namespace {

// Fills the back buffer's memory by CPU, swaps, and reads single pixels back from block 0, which
// stands for the screen. The fixture leaves its context not current, so the test makes it current
// before looking up the back buffer. The window sits at 0, 0, so window and screen coordinates
// agree.
class SwapBuffersThroughTheLibrary : public hlxtest::WglWindowTest {
protected:
    uint32_t screenPixel(int x, int y) {
        const auto* primary = fake_.block(0);
        // Matches neither the colours nor the 0 expected outside the window, so a missing block
        // fails each comparison.
        if (!primary) return 0xDEADBEEF;
        uint32_t v = 0;
        std::memcpy(&v,
                    Ulong32ToPtr<uint8_t>(primary->reply.clientAddress) + static_cast<size_t>(y) * primary->reply.pitch +
                        static_cast<size_t>(x) * 4,
                    4);
        return v;
    }
};

TEST_F(SwapBuffersThroughTheLibrary, ShowsTheBackBufferOnTheScreen) {
    ASSERT_TRUE(wglMakeCurrent(dc_, context_));
    const auto* back = backBlock();
    ASSERT_NE(back, nullptr) << "the first make-current gives the back buffer its storage";
    ASSERT_EQ(back->reply.height, 480u);
    // The second colour proves that a later swap replaces what the first one showed.
    const uint32_t colours[] = {0xFF204080, 0xFF00FF00};
    for (uint32_t colour : colours) {
        SCOPED_TRACE(colour);
        uint8_t* pixels = Ulong32ToPtr<uint8_t>(back->reply.clientAddress);
        for (uint32_t y = 0; y < 480; ++y) {
            // Rows are a pitch apart in bytes, which need not equal 640 x 4.
            auto* row = reinterpret_cast<uint32_t*>(pixels + static_cast<size_t>(y) * back->reply.pitch);
            for (uint32_t x = 0; x < 640; ++x) row[x] = colour;
        }
        EXPECT_TRUE(SwapBuffers(dc_));
        EXPECT_EQ(screenPixel(0, 0), colour);
        EXPECT_EQ(screenPixel(320, 240), colour);
        // The window's last pixel; the two checks below sit one column and one row past its edges.
        EXPECT_EQ(screenPixel(639, 479), colour);
        EXPECT_EQ(screenPixel(640, 0), 0u) << "outside the window";
        EXPECT_EQ(screenPixel(0, 480), 0u) << "outside the window";
    }
}

}  // namespace
