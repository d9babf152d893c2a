// Lines, polygons, ellipses, regions and brushes on memory DCs, drawn by the
// engine's software forms: the pixels follow the engine's rules (a line has
// its start and not its end; a fill covers the pixels whose top-left corner
// is inside), and bad arguments are refused without drawing.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/core/lasterror.h"
#include "platform/core/win32.h"
#include "platform/engine/engine_control.h"
#include "platform/testing/test_machine.h"
#include "platform/user/gdi.h"
#include "platform/user/gdi_draw.h"
#include "platform/user/region.h"

namespace {

namespace eng = platform::engine;

// Pixels are compared in the form Canvas::at returns them, 0x00RRGGBB. A COLORREF puts red in the
// low byte instead, so a pen made with 0x000000FF reads back as 0x00FF0000.
constexpr uint32_t kWhite = 0x00FFFFFF;

// A 32-bit memory DC of w x h, white.
class Canvas {
public:
    // The screen DC serves just as the model for the memory DC and goes at once. CreateBitmap gets
    // no bits, so the contents are undefined until the WHITENESS blit; the tests' pixel counts
    // rely on that white ground.
    Canvas(int w, int h) : w_(w), h_(h) {
        HDC screen = CreateDCA("DISPLAY", nullptr, nullptr, nullptr);
        dc_ = CreateCompatibleDC(screen);
        DeleteDC(screen);
        bitmap_ = CreateBitmap(w, h, 1, 32, nullptr);
        SelectObject(dc_, bitmap_);
        PatBlt(dc_, 0, 0, w, h, WHITENESS);
    }
    ~Canvas() {
        // The DC goes first, because GDI does not delete a bitmap that is still selected into a
        // DC.
        DeleteDC(dc_);
        DeleteObject(bitmap_);
    }
    HDC dc() const { return dc_; }
    uint32_t at(int x, int y) const {
        platform::BitmapStorage s;
        EXPECT_TRUE(platform::GetBitmapStorage(bitmap_, &s));
        uint32_t v = 0;
        // The pixel is read straight from the bitmap's memory: at(3, 2) takes the four bytes at 2
        // * stride + 12. Nothing checks the range, so x and y must lie inside the bitmap.
        std::memcpy(&v, static_cast<const uint8_t*>(s.bits) + y * s.stride + x * 4, 4);
        // The top byte is no part of the colour and is dropped, so comparisons do not depend on
        // what drawing leaves there.
        return v & 0x00FFFFFF;
    }
    // The pixels of one colour.
    int count(uint32_t colour) const {
        // The colour has to have a zero top byte, as at() masks it off; with that byte set, no
        // pixel would match.
        int n = 0;
        for (int y = 0; y < h_; ++y)
            for (int x = 0; x < w_; ++x) n += at(x, y) == colour;
        return n;
    }

private:
    int w_, h_;
    HDC dc_ = 0;
    HBITMAP bitmap_ = 0;
};

class GdiShapes : public ::testing::Test {
protected:
    // Runs before each test's body, so engine settings changed by one test do not reach the next.
    void SetUp() override { eng::ResetSettings(); }
    // As a member it is built before SetUp and outlives every Canvas, which are locals of the test
    // bodies.
    platform::testing::TestMachine machine_;
};

TEST_F(GdiShapes, LinesIncludeTheirStartAndNotTheirEnd) {
    Canvas c(16, 8);
    HPEN red = CreatePen(PS_SOLID, 1, 0x000000FF);
    SelectObject(c.dc(), red);
    // A start value of -1 shows that MoveToEx really stored the old position, which is (0, 0) in a
    // new DC.
    POINT previous{-1, -1};
    ASSERT_TRUE(MoveToEx(c.dc(), 1, 1, &previous));
    EXPECT_EQ(previous.x, 0);
    ASSERT_TRUE(LineTo(c.dc(), 6, 1));
    for (int x = 1; x < 6; ++x) EXPECT_EQ(c.at(x, 1), 0x00FF0000u) << x;
    EXPECT_EQ(c.at(6, 1), kWhite) << "the end point is the next line's start";
    EXPECT_EQ(c.at(0, 1), kWhite);
    // The position is (6, 1) although that pixel was not drawn, so a following LineTo would begin
    // there.
    ASSERT_TRUE(MoveToEx(c.dc(), 0, 0, &previous));
    EXPECT_EQ(previous.x, 6) << "LineTo moved the position";
    EXPECT_EQ(previous.y, 1);

    // Three points, two lines: (2,4)-(6,4) then down to (6,7).
    const POINT corner[] = {{2, 4}, {6, 4}, {6, 7}};
    ASSERT_TRUE(Polyline(c.dc(), corner, 3));
    EXPECT_EQ(c.at(2, 4), 0x00FF0000u);
    EXPECT_EQ(c.at(6, 4), 0x00FF0000u) << "the corner starts the second line";
    EXPECT_EQ(c.at(6, 6), 0x00FF0000u);
    EXPECT_EQ(c.at(6, 7), kWhite);
    // The first line gives x = 1 to 5, the second x = 2 to 5 in row 4, and the third y = 4 to 6 in
    // column 6: 12 pixels with none shared.
    EXPECT_EQ(c.count(0x00FF0000), 5 + 4 + 3);

    SelectObject(c.dc(), GetStockObject(NULL_PEN));
    // The line would run along row 0 from (0, 0), where the last MoveToEx left the position;
    // Polyline neither uses nor moves it. The call succeeds even though the count stays at 12.
    EXPECT_TRUE(LineTo(c.dc(), 15, 0));
    EXPECT_EQ(c.count(0x00FF0000), 12) << "a null pen draws nothing";
    DeleteObject(red);
}

// A square traced twice: every edge is crossed twice, so the alternate
// rule leaves the inside empty and the winding rule (count 2) fills it.
TEST_F(GdiShapes, PolygonFillModes) {
    // The fifth point closes the first loop, and Polygon itself joins the last point (2, 10) to
    // (2, 2) to close the second.
    const POINT twice[] = {{2, 2}, {10, 2}, {10, 10}, {2, 10}, {2, 2}, {10, 2}, {10, 10}, {2, 10}};
    struct Case {
        int mode;
        int filled;
    };
    // The filled pixels run from 2 to 9 in both directions, so the winding case gives 64.
    constexpr Case kCases[] = {{ALTERNATE, 0}, {WINDING, 8 * 8}};
    for (const Case& k : kCases) {
        SCOPED_TRACE(k.mode);
        Canvas c(12, 12);
        // Without this the default black pen would overwrite some of the fill's pixels and spoil
        // the count.
        SelectObject(c.dc(), GetStockObject(NULL_PEN));
        HBRUSH blue = CreateSolidBrush(0x00FF0000);
        SelectObject(c.dc(), blue);
        // The return value is the previous mode. It is ALTERNATE in both cases because each one
        // has a new Canvas and so a new DC.
        EXPECT_EQ(SetPolyFillMode(c.dc(), k.mode), ALTERNATE);
        EXPECT_EQ(GetPolyFillMode(c.dc()), k.mode);
        ASSERT_TRUE(Polygon(c.dc(), twice, 8));
        EXPECT_EQ(c.count(0x000000FF), k.filled);
        if (k.filled) {
            EXPECT_EQ(c.at(2, 2), 0x000000FFu);
            EXPECT_EQ(c.at(9, 9), 0x000000FFu);
            EXPECT_EQ(c.at(10, 9), kWhite) << "the right edge's pixels are outside";
        }
        DeleteObject(blue);
    }
}

// The pen outlines a filled polygon: a 4 x 4 square at (1, 1) has 16 brush
// pixels, and the closed outline's 16 pen pixels cover its top and left
// edges and the column and row just past it.
TEST_F(GdiShapes, PolygonOutlineClosesTheFigure) {
    Canvas c(8, 8);
    HBRUSH blue = CreateSolidBrush(0x00FF0000);
    SelectObject(c.dc(), blue);
    const POINT square[] = {{1, 1}, {5, 1}, {5, 5}, {1, 5}};
    // No pen is selected, so the DC's default black one draws. The outline covers 7 of the 16
    // filled pixels, 4 in row 1 and 3 more in column 1, which leaves 9 blue. Its other 9 pixels
    // lie in row 5 and column 5, outside the fill.
    ASSERT_TRUE(Polygon(c.dc(), square, 4));
    EXPECT_EQ(c.count(0), 16) << "black pen: 4 lines of 4";
    EXPECT_EQ(c.count(0x000000FF), 9) << "the 3 x 3 inside the outline";
    EXPECT_EQ(c.at(1, 4), 0u) << "the closing line from (1, 5) up to (1, 1)";
    DeleteObject(blue);
}

TEST_F(GdiShapes, EllipseKeepsInsideItsBox) {
    Canvas c(20, 20);
    SelectObject(c.dc(), GetStockObject(NULL_BRUSH));
    // The box leaves out its right and bottom edges, so the circle's pixels lie between 4 and 13;
    // that is why the corners checked below use 13 and not 14.
    ASSERT_TRUE(Ellipse(c.dc(), 4, 4, 14, 14));
    EXPECT_EQ(c.at(9, 4), 0u) << "top of the circle";
    EXPECT_EQ(c.at(4, 9), 0u) << "left of the circle";
    for (POINT corner : {POINT{4, 4}, POINT{13, 4}, POINT{4, 13}, POINT{13, 13}})
        EXPECT_EQ(c.at(corner.x, corner.y), kWhite) << corner.x << "," << corner.y;
    EXPECT_EQ(c.at(9, 9), kWhite) << "the null brush leaves the inside";
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(c.at(i, 3), kWhite) << "above the box";
        EXPECT_EQ(c.at(3, i), kWhite) << "left of the box";
    }
}

// Regions of two rectangles fill exactly those; the union does not count
// the overlap twice (an inverting brush would show it).
TEST_F(GdiShapes, RegionsFillTheirRectangles) {
    Canvas c(16, 16);
    // CombineRgn writes into a region that already exists, so the target starts as an empty
    // rectangle.
    HRGN a = CreateRectRgn(1, 1, 5, 5), b = CreateRectRgn(3, 3, 9, 6), both = CreateRectRgn(0, 0, 0, 0);
    EXPECT_EQ(CombineRgn(both, a, b, RGN_OR), COMPLEXREGION);
    HBRUSH green = CreateSolidBrush(0x0000FF00);
    ASSERT_TRUE(FillRgn(c.dc(), both, green));
    // The first rectangle has 4 x 4 pixels and the second 6 x 3; they share x = 3 to 4 and y = 3
    // to 4, four pixels, which gives 30.
    EXPECT_EQ(c.count(0x0000FF00), 16 + 18 - 4);
    EXPECT_EQ(c.at(8, 5), 0x0000FF00u);
    EXPECT_EQ(c.at(9, 5), kWhite);
    // This point is just below the first rectangle and left of the second, so a fill of the
    // union's bounding box would fail here.
    EXPECT_EQ(c.at(1, 5), kWhite);

    SelectObject(c.dc(), green);
    HRGN far = CreateRectRgn(10, 10, 12, 11);
    ASSERT_TRUE(PaintRgn(c.dc(), far));
    EXPECT_EQ(c.count(0x0000FF00), 30 + 2) << "PaintRgn takes the DC's brush";

    EXPECT_EQ(CombineRgn(both, a, b, 6), ERROR) << "no such mode";
    EXPECT_FALSE(FillRgn(c.dc(), 0x12345, green));
    for (HGDIOBJ o : {HGDIOBJ(a), HGDIOBJ(b), HGDIOBJ(both), HGDIOBJ(far), HGDIOBJ(green)}) DeleteObject(o);
}

// The horizontal hatch sets one whole row in eight; a 2 x 2 pattern repeats
// from the surface's origin.
TEST_F(GdiShapes, HatchAndPatternBrushes) {
    Canvas c(16, 16);
    HBRUSH hatch = CreateHatchBrush(HS_HORIZONTAL, 0x000000FF);
    ASSERT_NE(hatch, 0u);
    SelectObject(c.dc(), hatch);
    // Eight rows are one full period of the hatch, so exactly one red row must appear whichever
    // row the pattern puts it in.
    ASSERT_TRUE(PatBlt(c.dc(), 0, 0, 16, 8, PATCOPY));
    int redRows = 0;
    for (int y = 0; y < 8; ++y) {
        int red = 0;
        for (int x = 0; x < 16; ++x) red += c.at(x, y) == 0x00FF0000;
        EXPECT_TRUE(red == 0 || red == 16) << "row " << y;
        redRows += red == 16;
    }
    EXPECT_EQ(redRows, 1);
    // The count takes in the lower eight rows, which the blit did not touch: 256 pixels less the
    // 16 red ones.
    EXPECT_EQ(c.count(kWhite), 16 * 16 - 16) << "the hatch draws white between its lines";

    const uint32_t tile[4] = {0x00112233, 0x00445566, 0x00778899, 0x00AABBCC};  // rows top-down, 0x00RRGGBB
    HBITMAP bits = CreateBitmap(2, 2, 1, 32, tile);
    HBRUSH pattern = CreatePatternBrush(bits);
    ASSERT_NE(pattern, 0u);
    SelectObject(c.dc(), pattern);
    // The tile entry is (y % 2) * 2 + x % 2, counted from the surface and not from this rectangle.
    // So (3, 9) gives entry 3, where a pattern starting at the rectangle's corner would give entry
    // 0.
    ASSERT_TRUE(PatBlt(c.dc(), 3, 9, 5, 4, PATCOPY));
    EXPECT_EQ(c.at(3, 9), tile[3]) << "odd x, odd y";
    EXPECT_EQ(c.at(4, 9), tile[2]);
    EXPECT_EQ(c.at(4, 10), tile[0]);
    EXPECT_EQ(c.at(7, 12), tile[1]);
    EXPECT_EQ(c.at(8, 12), kWhite);
    DeleteObject(hatch);
    DeleteObject(pattern);
    DeleteObject(bits);
}

TEST_F(GdiShapes, BadArgumentsAreRefused) {
    Canvas c(8, 8);
    const POINT one[] = {{1, 1}};
    // Clearing the error first ensures that the code read below comes from the refused Polyline,
    // which has one point and so no line to draw.
    SetLastError(0);
    EXPECT_FALSE(Polyline(c.dc(), one, 1));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_FALSE(Polygon(c.dc(), nullptr, 3));
    EXPECT_FALSE(Polyline(0x4321, one, 1));
    EXPECT_EQ(CreatePen(PS_SOLID, 2, 0), 0u) << "only cosmetic pens";
    EXPECT_EQ(CreatePen(3, 1, 0), 0u);
    EXPECT_EQ(CreateHatchBrush(HS_DIAGCROSS + 1, 0), 0u);
    // Zero reports failure. The valid modes are 1 and 2, and the refused call must leave the DC's
    // mode as it was.
    EXPECT_EQ(SetPolyFillMode(c.dc(), 3), 0);
    EXPECT_EQ(GetPolyFillMode(c.dc()), ALTERNATE) << "unchanged";
    HBITMAP big = CreateBitmap(65, 8, 1, 32, nullptr);
    EXPECT_EQ(CreatePatternBrush(big), 0u);
    DeleteObject(big);
    EXPECT_EQ(c.count(kWhite), 64) << "nothing drawn";
}

TEST_F(GdiShapes, PalettesKeepTheirEntries) {
    // LOGPALETTE declares a single entry, so room for four is made by hand: 4 bytes of header and
    // 4 x 4 of entries. The vector zeroes them, which the later check of entry 2 relies on.
    std::vector<uint8_t> record(4 + 4 * 4);
    auto* lp = reinterpret_cast<LOGPALETTE*>(record.data());
    lp->palVersion = 0x300;
    lp->palNumEntries = 4;
    HPALETTE palette = CreatePalette(lp);
    ASSERT_NE(palette, 0u);
    EXPECT_EQ(GetObjectType(palette), OBJ_PAL);
    const PALETTEENTRY two[2] = {{1, 2, 3, 0}, {4, 5, 6, 0}};
    // Starting at entry 3 of 4, one of the two entries fits; it holds 1, 2, 3 when read back. A
    // start at 4 is already past the end and stores nothing.
    EXPECT_EQ(SetPaletteEntries(palette, 3, 2, two), 1u) << "cut at the palette's end";
    EXPECT_EQ(SetPaletteEntries(palette, 4, 1, two), 0u);
    PALETTEENTRY back[4]{};
    EXPECT_EQ(GetPaletteEntries(palette, 0, 4, back), 4u);
    EXPECT_EQ(back[3].peRed, 1);
    EXPECT_EQ(back[3].peBlue, 3);
    EXPECT_EQ(back[2].peRed, 0);
    Canvas c(2, 2);
    EXPECT_EQ(SelectPalette(c.dc(), palette, FALSE), 0u);
    EXPECT_EQ(RealizePalette(c.dc()), 0u) << "a memory DC has no hardware palette";

    lp->palNumEntries = 0;
    EXPECT_EQ(CreatePalette(lp), 0u);
    // The count is made valid again so that the version is the sole reason for the next refusal.
    lp->palNumEntries = 4;
    lp->palVersion = 0x200;
    EXPECT_EQ(CreatePalette(lp), 0u);
    EXPECT_TRUE(DeleteObject(palette));
    EXPECT_EQ(GetPaletteEntries(palette, 0, 4, back), 0u);
}

}  // namespace
