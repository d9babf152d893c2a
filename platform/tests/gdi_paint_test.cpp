// Rectangles, frames, focus rectangles, region combinations and clip
// regions on memory DCs, read back pixel by pixel.
#include <gtest/gtest.h>

#include <string>

#include "platform/core/lasterror.h"
#include "platform/core/win32.h"
#include "platform/engine/engine_control.h"
#include "platform/testing/test_machine.h"
#include "platform/tests/gdi_canvas.h"
#include "platform/user/gdi.h"
#include "platform/user/gdi_draw.h"
#include "platform/user/region.h"

namespace {

using platform::testing::GdiCanvas;

// Draws shapes on small canvases and compares them with pictures written out as text, one
// character per pixel. Tables pair each rectangle, focus rectangle or region mode with its
// expected picture; regions are also checked through PtInRegion, without drawing. Handles such as
// 0x12345 stand for objects that were never created, to exercise the failure results. Rectangles
// and regions are half-open: right and bottom lie just outside the shape.
constexpr uint32_t kWhite = 0x00FFFFFF, kBlack = 0;
// The same red twice: a COLORREF keeps red in the low byte, the canvas's pixels in the third, so
// brushes and pens take kRedRef and the read-back compares with kRed.
constexpr COLORREF kRedRef = 0x000000FF;
constexpr uint32_t kRed = 0x00FF0000;

class GdiPaint : public ::testing::Test {
protected:
    void SetUp() override { platform::engine::ResetSettings(); }
    platform::testing::TestMachine machine_;
};

struct RectCase {
    const char* name;
    RECT rect;
    const char* filled;  // FillRect's picture on a 5 x 4 canvas
    const char* framed;  // FrameRect's
};
// {1, 0, 4, 3} covers columns 1 to 3 and rows 0 to 2. Empty and upside-down rectangles paint
// nothing, though the calls still succeed. In the last row the frame's right and bottom edges fall
// off the canvas, so only its top row and left column show and (4, 3) stays clear.
constexpr RectCase kRects[] = {
    {"3 x 3", {1, 0, 4, 3}, ".###.\n.###.\n.###.\n.....\n", ".###.\n.#.#.\n.###.\n.....\n"},
    {"one row", {0, 2, 5, 3}, ".....\n.....\n#####\n.....\n", ".....\n.....\n#####\n.....\n"},
    {"one column", {2, 0, 3, 4}, "..#..\n..#..\n..#..\n..#..\n", "..#..\n..#..\n..#..\n..#..\n"},
    {"empty", {3, 1, 3, 4}, ".....\n.....\n.....\n.....\n", ".....\n.....\n.....\n.....\n"},
    {"upside down", {1, 3, 4, 1}, ".....\n.....\n.....\n.....\n", ".....\n.....\n.....\n.....\n"},
    {"past the edge", {3, 2, 9, 9}, ".....\n.....\n...##\n...##\n", ".....\n.....\n...##\n...#.\n"},
};

TEST_F(GdiPaint, FillAndFrameRectangles) {
    HBRUSH red = CreateSolidBrush(kRedRef);
    for (const RectCase& c : kRects) {
        SCOPED_TRACE(c.name);
        GdiCanvas filled(5, 4), framed(5, 4);
        EXPECT_TRUE(FillRect(filled.dc(), &c.rect, red));
        EXPECT_TRUE(FrameRect(framed.dc(), &c.rect, red));
        EXPECT_EQ(filled.picture(kRed), c.filled);
        EXPECT_EQ(framed.picture(kRed), c.framed);
    }
    GdiCanvas c(5, 4);
    const RECT all{0, 0, 5, 4};
    EXPECT_FALSE(FillRect(c.dc(), &all, 0x12345));
    EXPECT_FALSE(FillRect(c.dc(), nullptr, red));
    EXPECT_FALSE(FillRect(0x12345, &all, red));
    // 5 x 4 = 20: none of the three refused calls touched a pixel.
    EXPECT_EQ(c.count(kWhite), 20);
    // The DC's own brush is neither used nor replaced.
    HBRUSH black = CreateSolidBrush(0);
    SelectObject(c.dc(), black);
    EXPECT_TRUE(FillRect(c.dc(), &all, red));
    // SelectObject returns the brush it replaces, which shows that FillRect left black selected.
    // The swap also takes black out of the DC before it is deleted.
    EXPECT_EQ(SelectObject(c.dc(), red), black);
    DeleteObject(black);
    DeleteObject(red);
}

TEST_F(GdiPaint, FocusRectanglesInvertEveryOtherPixelAndUndoThemselves) {
    struct FocusCase {
        RECT rect;
        const char* picture;  // black: inverted from white
    };
    // A border pixel is inverted where x + y is even: on the right edge, column 5, that is rows 1
    // and 3. In a single row or column two edges coincide, and inverting both would turn the
    // pixels white again.
    const FocusCase kFocus[] = {
        {{0, 0, 6, 5}, "#.#.#.\n.....#\n#....." "\n.....#\n#.#.#.\n"},
        {{1, 1, 5, 2}, "......\n.#.#..\n......\n......\n......\n"},  // one row: inverted once
        {{1, 1, 2, 5}, "......\n.#....\n......\n.#....\n......\n"},   // one column: x + y even
    };
    for (const FocusCase& f : kFocus) {
        GdiCanvas c(6, 5);
        EXPECT_TRUE(DrawFocusRect(c.dc(), &f.rect));
        EXPECT_EQ(c.picture(kBlack), f.picture);
        // Inverting the same pixels again restores them, so all 6 x 5 = 30 are white.
        EXPECT_TRUE(DrawFocusRect(c.dc(), &f.rect));
        EXPECT_EQ(c.count(kWhite), 30) << "drawn twice, it is gone";
    }
}

// Two overlapping squares: a = [0, 4) x [0, 4), b = [2, 6) x [2, 6).
struct CombineCase {
    int mode;
    // CombineRgn's result: SIMPLEREGION when one rectangle describes the shape, COMPLEXREGION when
    // it takes more.
    int kind;
    const char* picture;  // the region's pixels on 6 x 6, as PtInRegion sees them
};
// The squares share [2, 4) x [2, 4). AND keeps just that, XOR everything but that, and DIFF takes
// it out of a, leaving an L. COPY returns a and ignores b.
constexpr CombineCase kCombine[] = {
    {RGN_AND, SIMPLEREGION, "......\n......\n..##..\n..##..\n......\n......\n"},
    {RGN_OR, COMPLEXREGION, "####..\n####..\n######\n######\n..####\n..####\n"},
    {RGN_XOR, COMPLEXREGION, "####..\n####..\n##..##\n##..##\n..####\n..####\n"},
    {RGN_DIFF, COMPLEXREGION, "####..\n####..\n##....\n##....\n......\n......\n"},
    {RGN_COPY, SIMPLEREGION, "####..\n####..\n####..\n####..\n......\n......\n"},
};

// Renders a region by asking about each of its 36 points, so the shape is checked apart from any
// painting code.
std::string Membership(HRGN r) {
    std::string out;
    for (int y = 0; y < 6; ++y) {
        for (int x = 0; x < 6; ++x) out += PtInRegion(r, x, y) ? '#' : '.';
        out += '\n';
    }
    return out;
}

TEST_F(GdiPaint, RegionsCombineByMode) {
    for (const CombineCase& c : kCombine) {
        SCOPED_TRACE(c.mode);
        // The destination must already be a region, so out starts as an empty one. All three are
        // made anew for each mode because the second combine overwrites a.
        HRGN a = CreateRectRgn(0, 0, 4, 4), b = CreateRectRgn(2, 2, 6, 6), out = CreateRectRgn(0, 0, 0, 0);
        EXPECT_EQ(CombineRgn(out, a, b, c.mode), c.kind);
        EXPECT_EQ(Membership(out), c.picture);
        // Into one of its own operands.
        EXPECT_EQ(CombineRgn(a, a, b, c.mode), c.kind);
        EXPECT_EQ(Membership(a), c.picture);
        for (HRGN r : {a, b, out}) DeleteObject(r);
    }
    HRGN a = CreateRectRgn(0, 0, 2, 2), b = CreateRectRgn(4, 4, 6, 6), out = CreateRectRgn(0, 0, 0, 0);
    EXPECT_EQ(CombineRgn(out, a, b, RGN_AND), NULLREGION) << "apart";
    EXPECT_EQ(CombineRgn(out, a, 0, RGN_COPY), SIMPLEREGION) << "a copy needs no second region";
    // Unlike a copy, a union needs both operands, so the missing one is an error.
    EXPECT_EQ(CombineRgn(out, a, 0, RGN_OR), ERROR);
    EXPECT_FALSE(PtInRegion(0x12345, 0, 0));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    for (HRGN r : {a, b, out}) DeleteObject(r);
}

TEST_F(GdiPaint, FrameRgnPaintsTheBorderOfAnyShape) {
    // An L: a 6 x 2 bar with a 2 x 4 leg under its left end.
    HRGN l = CreateRectRgn(1, 1, 7, 3), leg = CreateRectRgn(1, 3, 3, 7);
    // l is both operand and destination: it now holds the whole L, and leg is still a separate
    // region to delete.
    ASSERT_EQ(CombineRgn(l, l, leg, RGN_OR), COMPLEXREGION);
    HBRUSH red = CreateSolidBrush(kRedRef);
    GdiCanvas thin(8, 8);
    ASSERT_TRUE(FrameRgn(thin.dc(), l, red, 1, 1));
    // The inside corner (2, 2) touches the outside only diagonally: not a border.
    EXPECT_EQ(thin.picture(kRed),
              "........\n"
              ".######.\n"
              ".#.####.\n"
              ".##.....\n"
              ".##.....\n"
              ".##.....\n"
              ".##.....\n"
              "........\n");
    GdiCanvas wide(10, 8);
    HRGN box = CreateRectRgn(1, 1, 9, 7);
    // Vertical edges are 3 wide and horizontal ones 2 high. The 8 x 6 box keeps a hole of 8 - 2 *
    // 3 = 2 by 6 - 2 * 2 = 2 pixels.
    ASSERT_TRUE(FrameRgn(wide.dc(), box, red, 3, 2));
    EXPECT_EQ(wide.picture(kRed),
              "..........\n"
              ".########.\n"
              ".########.\n"
              ".###..###.\n"
              ".###..###.\n"
              ".########.\n"
              ".########.\n"
              "..........\n");
    EXPECT_FALSE(FrameRgn(wide.dc(), box, red, 0, 1));
    EXPECT_FALSE(FrameRgn(wide.dc(), 0x12345, red, 1, 1));
    for (HGDIOBJ o : {HGDIOBJ(l), HGDIOBJ(leg), HGDIOBJ(box), HGDIOBJ(red)}) DeleteObject(o);
}

TEST_F(GdiPaint, ClipRegionsBoundEveryDrawing) {
    GdiCanvas c(8, 4);
    // Two separate pieces: columns 1 and 2 in rows 1 and 2, and column 5 over the full height. A
    // clip kept only as a bounding box would also let columns 3 and 4 through.
    HRGN clip = CreateRectRgn(1, 1, 3, 3), more = CreateRectRgn(5, 0, 6, 4);
    CombineRgn(clip, clip, more, RGN_OR);
    EXPECT_EQ(SelectClipRgn(c.dc(), clip), COMPLEXREGION);
    // The DC keeps a copy: changing the region afterwards changes nothing.
    CombineRgn(clip, more, 0, RGN_COPY);
    HBRUSH red = CreateSolidBrush(kRedRef);
    SelectObject(c.dc(), red);
    ASSERT_TRUE(PatBlt(c.dc(), 0, 0, 8, 4, PATCOPY));
    EXPECT_EQ(c.picture(kRed), ".....#..\n.##..#..\n.##..#..\n.....#..\n");

    // Lines and text keep inside as well.
    GdiCanvas lines(8, 4);
    HRGN left = CreateRectRgn(0, 0, 3, 4);
    SelectClipRgn(lines.dc(), left);
    HPEN pen = CreatePen(PS_SOLID, 1, kRedRef);
    SelectObject(lines.dc(), pen);
    MoveToEx(lines.dc(), 0, 1, nullptr);
    // The line runs across the whole canvas, but only columns 0 to 2 lie inside the clip.
    ASSERT_TRUE(LineTo(lines.dc(), 8, 1));
    EXPECT_EQ(lines.picture(kRed), "........\n###.....\n........\n........\n");

    // A zero region removes the clip, and the same PatBlt now reaches all 8 x 4 = 32 pixels.
    EXPECT_EQ(SelectClipRgn(c.dc(), 0), SIMPLEREGION);
    ASSERT_TRUE(PatBlt(c.dc(), 0, 0, 8, 4, PATCOPY));
    EXPECT_EQ(c.count(kRed), 32) << "no clip: everywhere";
    EXPECT_EQ(SelectClipRgn(c.dc(), 0x12345), ERROR);
    EXPECT_EQ(SelectClipRgn(0x12345, 0), ERROR);
    for (HGDIOBJ o : {HGDIOBJ(clip), HGDIOBJ(more), HGDIOBJ(left), HGDIOBJ(pen), HGDIOBJ(red)}) DeleteObject(o);
}

TEST_F(GdiPaint, DeviceCapsAndPaletteCalls) {
    HDC screen = CreateDCA("DISPLAY", nullptr, nullptr, nullptr);
    GdiCanvas c(2, 2);
    // A display DC and a memory DC must report the same resolution, 96 pixels per inch both ways.
    for (HDC dc : {screen, c.dc()}) {
        EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSX), 96);
        EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSY), 96);
    }
    EXPECT_TRUE(UpdateColors(c.dc()));
    EXPECT_FALSE(UpdateColors(0x12345));
    DeleteDC(screen);
}

}  // namespace
