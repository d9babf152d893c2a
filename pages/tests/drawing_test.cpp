// The background tint and the drawing helpers.
#include <gtest/gtest.h>

#include "pages/common/drawing.h"

namespace {

// COLORREF keeps red in the lowest byte and blue in the third, so Rgb(192, 96, 0) is 0x0060C0.
constexpr COLORREF Rgb(int r, int g, int b) { return static_cast<COLORREF>(r | (g << 8) | (b << 16)); }

TEST(Tint, GreyRampsScaleWithTheFace) {
    struct Case {
        const char* name;
        COLORREF face;
        // Gives the wanted value for channel 0 red, 1 green, 2 blue. The lambdas capture nothing,
        // which is what lets them convert to a plain function pointer.
        int (*expected)(int grey, int channel);
    };
    // A face channel of 192 is neutral: grey 100 over 96 gives 50, and grey 193 over 255 gives
    // 256, held at 255.
    const Case cases[] = {
        {"classic face keeps the picture", Rgb(192, 192, 192), [](int g, int) { return g; }},
        {"dark face halves the greys", Rgb(96, 96, 96), [](int g, int) { return g / 2; }},
        // Past white the entry stops at white, never wraps to a dark grey.
        {"white face clamps", Rgb(255, 255, 255), [](int g, int) { return std::min(g * 255 / 192, 255); }},
        {"each channel by its own face channel", Rgb(192, 96, 0),
         [](int g, int channel) { return channel == 0 ? g : channel == 1 ? g / 2 : 0; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (int grey = 0; grey < 256; ++grey) {
            RGBQUAD out = pages::TintEntry(RGBQUAD{BYTE(grey), BYTE(grey), BYTE(grey), 0}, c.face);
            ASSERT_EQ(out.rgbRed, c.expected(grey, 0)) << grey;
            ASSERT_EQ(out.rgbGreen, c.expected(grey, 1)) << grey;
            ASSERT_EQ(out.rgbBlue, c.expected(grey, 2)) << grey;
        }
    }
    EXPECT_EQ(pages::TintChannel(255, 255), 255);
}

TEST(Tint, ColoursStay) {
    // RGBQUAD lists blue, green, red, so the first entry is pure red. The last is one step off
    // grey in red and must still stay; tinted as a grey, its 200 would become 100.
    const RGBQUAD colours[] = {{0, 0, 255, 0}, {10, 20, 30, 0}, {200, 200, 199, 0}};
    for (const RGBQUAD& c : colours) {
        RGBQUAD out = pages::TintEntry(c, Rgb(96, 96, 96));
        EXPECT_EQ(out.rgbRed, c.rgbRed);
        EXPECT_EQ(out.rgbGreen, c.rgbGreen);
        EXPECT_EQ(out.rgbBlue, c.rgbBlue);
    }
}

}  // namespace
