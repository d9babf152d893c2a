// GDI's rectangles, focus rectangles, clip regions, DIBs and DrawTextA on
// the screen's DC reach the display driver: the board draws them into the
// primary, where the pixels are read back.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "display/driver/tests/draw_fixture.h"
#include "platform/user/dib.h"
#include "platform/user/gdi_draw.h"
#include "platform/user/gdi_text.h"
#include "platform/user/region.h"

namespace hlxq::testing {
namespace {

// GDI calls run in the client process and the pixels are read back afterwards. Untouched pixels
// are compared with the seed's formula, so Seeded must stay in step with Seed().
class GdiWindowPaint : public DrawTest {
protected:
    // The pixel Seed() left at (x, y).
    static uint32_t Seeded(int32_t x, int32_t y) { return (uint32_t(x) * 0x9E3779B1u) ^ (uint32_t(y) * 0x85EBCA77u); }
};

TEST_F(GdiWindowPaint, ScreenDCPrimitivesReachTheBoard) {
    Seed();
    Cp()->clearLog();
    client_.run([&] {
        HDC screen = GetDC(0);
        // GDI colours hold red in the low byte and the primary holds it in bits 16-23, so
        // 0x000000FF here reads back as 0x00FF0000.
        HBRUSH red = CreateSolidBrush(0x000000FF), blue = CreateSolidBrush(0x00FF0000);
        const RECT filled{10, 10, 20, 14}, focus{30, 30, 36, 34}, wide{40, 40, 70, 70};
        EXPECT_TRUE(FillRect(screen, &filled, red));
        EXPECT_TRUE(DrawFocusRect(screen, &focus));
        HRGN clip = CreateRectRgn(50, 50, 54, 52);
        EXPECT_EQ(SelectClipRgn(screen, clip), SIMPLEREGION);
        EXPECT_TRUE(FillRect(screen, &wide, blue));
        // A null region lifts the clip; the DIB and the text below lie outside it and would
        // otherwise vanish.
        EXPECT_EQ(SelectClipRgn(screen, 0), SIMPLEREGION);

        // A 2 x 1 bottom-up 24-bit DIB, red then blue, doubled.
        BITMAPINFO info{};
        info.bmiHeader = {sizeof(BITMAPINFOHEADER), 2, 1, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
        // Pixels are stored blue, green, red, and the six bytes of the row are padded to a
        // multiple of four.
        const uint8_t bits[8] = {0, 0, 0xFF, 0xFF, 0, 0, 0, 0};
        // This mode repeats pixels without blending, so the doubled colours stay pure: red at x
        // 100 and 101, blue at 102 and 103.
        SetStretchBltMode(screen, COLORONCOLOR);
        // The result counts source scan lines, hence 1 although two rows are drawn.
        EXPECT_EQ(StretchDIBits(screen, 100, 100, 4, 2, 0, 0, 2, 1, bits, &info, DIB_RGB_COLORS, SRCCOPY), 1);

        SetBkMode(screen, TRANSPARENT);
        SetTextColor(screen, 0x0000FF00);
        RECT box{200, 200, 300, 230};
        // DT_VCENTER takes effect only together with DT_SINGLELINE.
        EXPECT_GT(DrawTextA(screen, "Gamma", -1, &box, DT_SINGLELINE | DT_CENTER | DT_VCENTER), 0);
        for (HGDIOBJ o : {HGDIOBJ(red), HGDIOBJ(blue), HGDIOBJ(clip)}) DeleteObject(o);
        ReleaseDC(0, screen);
    });
    EXPECT_FALSE(Cp()->packets().empty()) << "the board drew";
    EXPECT_EQ(ScreenPixel(10, 10), 0x00FF0000u);
    EXPECT_EQ(ScreenPixel(19, 13), 0x00FF0000u);
    EXPECT_EQ(ScreenPixel(20, 13), Seeded(20, 13));
    EXPECT_EQ(ScreenPixel(30, 30), Seeded(30, 30) ^ 0x00FFFFFFu) << "x + y even: inverted";
    EXPECT_EQ(ScreenPixel(31, 30), Seeded(31, 30));
    EXPECT_EQ(ScreenPixel(35, 33), Seeded(35, 33) ^ 0x00FFFFFFu);
    // 32 + 32 is even too, so it is the one-pixel frame and not the dot pattern that spares this
    // pixel.
    EXPECT_EQ(ScreenPixel(32, 32), Seeded(32, 32)) << "inside the frame";
    EXPECT_EQ(ScreenPixel(50, 50), 0x000000FFu);
    EXPECT_EQ(ScreenPixel(53, 51), 0x000000FFu);
    EXPECT_EQ(ScreenPixel(54, 50), Seeded(54, 50)) << "outside the clip region";
    // Inside the blue rectangle but outside the clip region.
    EXPECT_EQ(ScreenPixel(40, 40), Seeded(40, 40));
    EXPECT_EQ(ScreenPixel(101, 101) & 0x00FFFFFF, 0x00FF0000u);
    EXPECT_EQ(ScreenPixel(102, 100) & 0x00FFFFFF, 0x000000FFu);
    // The scan goes 10 pixels beyond the text box on each side to catch text that spills out. Only
    // pure green counts, and the low threshold avoids depending on exact glyph shapes.
    int green = 0, outside = 0;
    for (int32_t y = 190; y < 240; ++y)
        for (int32_t x = 190; x < 310; ++x) {
            const bool in = x >= 200 && x < 300 && y >= 200 && y < 230;
            (in ? green : outside) += ScreenPixel(x, y) == 0x0000FF00u;
        }
    EXPECT_GT(green, 20);
    EXPECT_EQ(outside, 0);
}

}  // namespace
}  // namespace hlxq::testing
