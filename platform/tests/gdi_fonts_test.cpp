// Fonts, text metrics and DrawTextA on memory DCs: sizes and weights pick
// the face and size drawn, and DrawTextA places its lines in the rectangle
// by its flags.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/core/lasterror.h"
#include "platform/core/win32.h"
#include "platform/engine/engine_control.h"
#include "platform/testing/test_machine.h"
#include "platform/tests/gdi_canvas.h"
#include "platform/user/gdi.h"
#include "platform/user/gdi_draw.h"
#include "platform/user/gdi_text.h"

namespace {

using platform::testing::GdiCanvas;

// Checks text output by comparing measured sizes with drawn pixels. The tests select fonts, modes
// or flags for a GdiCanvas DC, take sizes from the metrics and extent calls, then draw and read
// the ink back or let DrawTextA measure. Many expected values are derived from those measurements,
// so they do not depend on one face's exact widths. These two constants are pixel values as
// GdiCanvas::at returns them, 0x00RRGGBB, while GDI calls take a COLORREF with red in the low
// byte.
constexpr uint32_t kWhite = 0x00FFFFFF, kBlack = 0;

// machine_ is a member, so it exists before SetUp resets the engine settings and lasts until the
// test body is done.
class GdiFonts : public ::testing::Test {
protected:
    void SetUp() override { platform::engine::ResetSettings(); }
    platform::testing::TestMachine machine_;
};

// Only height, weight and pitch vary between calls, so a difference between two fonts comes from
// one of these. The sign of the height matters: negative asks for an em size, positive for a whole
// cell.
HFONT Font(int height, int weight, DWORD pitch = DEFAULT_PITCH) {
    return CreateFontA(height, 0, 0, 0, weight, 0, 0, 0, ANSI_CHARSET, 0, 0, 0, pitch, "Any");
}

TEST_F(GdiFonts, SizesWeightsAndPitchPickTheFace) {
    GdiCanvas c(200, 40);
    TEXTMETRICA system{}, big{}, cell{};
    ASSERT_TRUE(GetTextMetricsA(c.dc(), &system));
    EXPECT_EQ(system.tmHeight, system.tmAscent + system.tmDescent);
    // Cell height less internal leading is the em size, the same sum used for the 20 pixel font
    // below.
    EXPECT_EQ(system.tmHeight - system.tmInternalLeading, 13) << "the system font: 13 pixels per em";
    EXPECT_EQ(system.tmWeight, FW_NORMAL);

    HFONT em20 = Font(-20, FW_NORMAL), cell20 = Font(20, FW_NORMAL);
    const HGDIOBJ first = SelectObject(c.dc(), em20);
    EXPECT_EQ(first, GetStockObject(SYSTEM_FONT)) << "the previous font: the system font";
    EXPECT_EQ(GetObjectType(em20), OBJ_FONT);
    ASSERT_TRUE(GetTextMetricsA(c.dc(), &big));
    EXPECT_EQ(big.tmHeight - big.tmInternalLeading, 20) << "a negative height is the em";
    SelectObject(c.dc(), cell20);
    ASSERT_TRUE(GetTextMetricsA(c.dc(), &cell));
    // The cell includes the leading, so this font must fit within 20 pixels; the lower bound of 18
    // keeps a much too small face from passing.
    EXPECT_LE(cell.tmHeight, 20) << "a positive height is the cell";
    EXPECT_GE(cell.tmHeight, 18);

    // The bold face is wider than the regular one at the same size, and
    // the fixed-pitch face gives every character one width.
    SIZE regular{}, bold{}, narrow{}, wide{};
    SelectObject(c.dc(), em20);
    ASSERT_TRUE(GetTextExtentPoint32A(c.dc(), "Settings", 8, &regular));
    HFONT heavy = Font(-20, FW_BOLD), mono = Font(-20, FW_NORMAL, FIXED_PITCH);
    SelectObject(c.dc(), heavy);
    ASSERT_TRUE(GetTextExtentPoint32A(c.dc(), "Settings", 8, &bold));
    TEXTMETRICA heavyMetrics{};
    ASSERT_TRUE(GetTextMetricsA(c.dc(), &heavyMetrics));
    EXPECT_EQ(heavyMetrics.tmWeight, FW_BOLD);
    EXPECT_GT(bold.cx, regular.cx);
    SelectObject(c.dc(), mono);
    ASSERT_TRUE(GetTextExtentPoint32A(c.dc(), "iiii", 4, &narrow));
    ASSERT_TRUE(GetTextExtentPoint32A(c.dc(), "WWWW", 4, &wide));
    // In a proportional face four i's would be far narrower than four W's, so equal widths show
    // the fixed-pitch face was picked.
    EXPECT_EQ(narrow.cx, wide.cx);

    // Drawn: the bold string leaves more ink.
    GdiCanvas a(120, 30), b(120, 30);
    SelectObject(a.dc(), em20);
    SelectObject(b.dc(), heavy);
    ASSERT_TRUE(TextOutA(a.dc(), 0, 0, "Settings", 8));
    ASSERT_TRUE(TextOutA(b.dc(), 0, 0, "Settings", 8));
    // Only fully black pixels count, and the margin of 20 keeps a chance difference of a few
    // pixels from passing as bold.
    EXPECT_GT(b.count(kBlack), a.count(kBlack) + 20);

    // A deleted font leaves the DC on the system font.
    ASSERT_TRUE(DeleteObject(mono));
    TEXTMETRICA after{};
    ASSERT_TRUE(GetTextMetricsA(c.dc(), &after));
    EXPECT_EQ(after.tmHeight, system.tmHeight);
    EXPECT_EQ(GetObjectType(mono), 0u);
    for (HFONT f : {em20, cell20, heavy}) DeleteObject(f);
    EXPECT_EQ(CreateFontIndirectA(nullptr), 0u);
}

// An opaque mode fills the glyph cells even when ExtTextOutA clips them,
// and only inside the rectangle.
TEST_F(GdiFonts, ClippedOpaqueTextFillsItsCellsInsideTheRectangle) {
    GdiCanvas c(60, 20);
    // Red as a COLORREF, read back as 0x00FF0000. The background mode is left at its default,
    // opaque, so the cells get filled with it.
    SetBkColor(c.dc(), 0x000000FF);
    const RECT box{0, 0, 10, 20};
    ASSERT_TRUE(ExtTextOutA(c.dc(), 0, 0, ETO_CLIPPED, &box, "MMMM", 4, nullptr));
    // Both the red cells and the black glyphs count as not white here, so the right edge shows
    // where either of them stops.
    const RECT red = c.inkBounds(kWhite);
    EXPECT_EQ(red.left, 0);
    EXPECT_EQ(red.right, 10) << "cut at the rectangle";
    EXPECT_EQ(c.at(0, 0), 0x00FF0000u) << "the cell's corner is background";
    SetBkMode(c.dc(), TRANSPARENT);
    GdiCanvas t(60, 20);
    SetBkMode(t.dc(), TRANSPARENT);
    ASSERT_TRUE(ExtTextOutA(t.dc(), 0, 0, ETO_CLIPPED, &box, "MMMM", 4, nullptr));
    // In transparent mode no cell is filled, yet the glyphs still reach column 9, so the clip and
    // not the string's end sets the right edge.
    EXPECT_EQ(t.count(0x00FF0000), 0);
    EXPECT_EQ(t.inkBounds(kWhite).right, 10);
}

struct PlaceCase {
    const char* name;
    UINT format;
    // Where the ink lies in the 100 x 40 rectangle at (10, 10): -1 left or
    // top, 0 centred, 1 right or bottom.
    int across, down;
};
// The last row leaves out DT_SINGLELINE, so DT_VCENTER has no effect and the line stays at the
// top, while DT_RIGHT still applies.
constexpr PlaceCase kPlaces[] = {
    {"left top", DT_SINGLELINE, -1, -1},
    {"centre", DT_SINGLELINE | DT_CENTER | DT_VCENTER, 0, 0},
    {"right bottom", DT_SINGLELINE | DT_RIGHT | DT_BOTTOM, 1, 1},
    {"vcentre needs one line", DT_RIGHT | DT_VCENTER, 1, -1},
};

TEST_F(GdiFonts, DrawTextPlacesItsLineByTheFlags) {
    for (const PlaceCase& p : kPlaces) {
        SCOPED_TRACE(p.name);
        GdiCanvas c(120, 60);
        SetBkMode(c.dc(), TRANSPARENT);
        SIZE extent{};
        ASSERT_TRUE(GetTextExtentPoint32A(c.dc(), "Hi", 2, &extent));
        RECT r{10, 10, 110, 50};
        // A length of -1 means the string ends at its null. The result is the line's height,
        // wherever the flags place the line.
        EXPECT_EQ(DrawTextA(c.dc(), "Hi", -1, &r, p.format), extent.cy);
        const RECT ink = c.inkBounds(kWhite);
        // The cell's expected corner. For a string 14 pixels wide, left is 10, centred 10 + (100 -
        // 14) / 2 = 53, and right 110 - 14 = 96; top follows the same pattern over the 40 pixel
        // height.
        const int left = p.across < 0 ? 10 : p.across == 0 ? 10 + (100 - extent.cx) / 2 : 110 - extent.cx;
        const int top = p.down < 0 ? 10 : p.down == 0 ? 10 + (40 - extent.cy) / 2 : 50 - extent.cy;
        // The ink lies inside the string's cell at its place.
        EXPECT_GE(ink.left, left);
        EXPECT_LE(ink.right, left + extent.cx);
        EXPECT_GE(ink.top, top);
        EXPECT_LE(ink.bottom, top + extent.cy);
        // The bounds above would also accept ink shifted right inside the cell, so the H must
        // start within its first three columns.
        EXPECT_LT(ink.left, left + 3);
    }
}

TEST_F(GdiFonts, DrawTextBreaksLinesAndMeasures) {
    GdiCanvas c(200, 100);
    TEXTMETRICA tm{};
    ASSERT_TRUE(GetTextMetricsA(c.dc(), &tm));
    SIZE word{};
    ASSERT_TRUE(GetTextExtentPoint32A(c.dc(), "Gamma", 5, &word));
    struct LineCase {
        const char* text;
        UINT format;
        int width;  // the rectangle's
        int lines;
    };
    // Widths are multiples of one measured word. Two words and a space do not fit in word.cx * 2,
    // so three words take three lines; word.cx * 3 holds two words on one. A "\r\n" pair counts as
    // one break, and DT_SINGLELINE ignores breaks.
    const LineCase kLines[] = {
        {"Gamma Gamma Gamma", DT_WORDBREAK, word.cx * 2, 3},
        {"Gamma Gamma", DT_WORDBREAK, word.cx * 3, 1},
        {"Gamma\nGamma", 0, 200, 2},
        {"Gamma\r\nGamma\nGamma", 0, 200, 3},
        {"Gamma\nGamma", DT_SINGLELINE, 200, 1},
        {"Gammaaaaaaaaaaaaaaa", DT_WORDBREAK, word.cx, 1},  // too long: a line of its own
    };
    for (const LineCase& l : kLines) {
        SCOPED_TRACE(l.text);
        // The rectangle starts one pixel high, so the bottom checked below can only come from
        // DT_CALCRECT moving it.
        RECT r{5, 5, 5 + l.width, 6};
        EXPECT_EQ(DrawTextA(c.dc(), l.text, -1, &r, l.format | DT_CALCRECT), l.lines * tm.tmHeight);
        EXPECT_EQ(r.bottom, 5 + l.lines * tm.tmHeight);
        EXPECT_EQ(r.left, 5);
    }
    EXPECT_EQ(c.count(kWhite), 200 * 100) << "measuring draws nothing";
    RECT r{0, 0, 300, 0};
    ASSERT_EQ(DrawTextA(c.dc(), "Gamma", 5, &r, DT_CALCRECT | DT_SINGLELINE), tm.tmHeight);
    // For a single line the measured rectangle also shrinks in width, here from 300 to the word's
    // own extent.
    EXPECT_EQ(r.right, word.cx);
    EXPECT_EQ(DrawTextA(c.dc(), nullptr, 1, &r, 0), 0);
    EXPECT_EQ(DrawTextA(c.dc(), "x", 1, nullptr, 0), 0);
    EXPECT_EQ(DrawTextA(0x12345, "x", 1, &r, 0), 0);
}

TEST_F(GdiFonts, DrawTextPrefixesTabsAndClipping) {
    GdiCanvas c(120, 30);
    TEXTMETRICA tm{};
    ASSERT_TRUE(GetTextMetricsA(c.dc(), &tm));
    SIZE plain{}, amp{}, spaced{};
    ASSERT_TRUE(GetTextExtentPoint32A(c.dc(), "File", 4, &plain));
    ASSERT_TRUE(GetTextExtentPoint32A(c.dc(), "&File", 5, &amp));
    // An a, seven spaces and a b: the expanded tab must put the b at character 8.
    ASSERT_TRUE(GetTextExtentPoint32A(c.dc(), "a       b", 9, &spaced));
    struct Measure {
        const char* text;
        UINT format;
        int width;
    };
    // A lone & is a marker and takes no width; DT_NOPREFIX measures it as a character, and &&
    // yields one literal &, hence amp.cx for both.
    const Measure kMeasures[] = {
        {"&File", 0, plain.cx},
        {"&File", DT_NOPREFIX, amp.cx},
        {"&&File", 0, amp.cx},
        {"a\tb", DT_EXPANDTABS, spaced.cx},
    };
    for (const Measure& m : kMeasures) {
        SCOPED_TRACE(m.text);
        RECT r{0, 0, 500, 0};
        DrawTextA(c.dc(), m.text, -1, &r, m.format | DT_CALCRECT | DT_SINGLELINE);
        EXPECT_EQ(r.right, m.width);
    }
    // The marked character is underlined one pixel under the baseline.
    RECT r{0, 0, 120, 30};
    SetBkMode(c.dc(), TRANSPARENT);
    ASSERT_TRUE(DrawTextA(c.dc(), "&File", -1, &r, DT_SINGLELINE));
    SIZE f{};
    GetTextExtentPoint32A(c.dc(), "F", 1, &f);
    int underline = 0;
    // None of the letters in "File" descends below the baseline, so the black pixels in this row
    // are the underline alone and must add up to the width of the F.
    for (int x = 0; x < 120; ++x) underline += c.at(x, tm.tmAscent + 1) == kBlack;
    EXPECT_EQ(underline, f.cx);
    // Clipped to the rectangle unless DT_NOCLIP.
    GdiCanvas clipped(120, 30), free(120, 30);
    RECT narrow{0, 0, 8, 30};
    DrawTextA(clipped.dc(), "Wide text", -1, &narrow, DT_SINGLELINE);
    DrawTextA(free.dc(), "Wide text", -1, &narrow, DT_SINGLELINE | DT_NOCLIP);
    // The background is white on white, so only glyph ink counts: it reaches the rectangle's edge
    // at 8 and stops, while the DT_NOCLIP copy runs on past 30.
    EXPECT_EQ(clipped.inkBounds(kWhite).right, 8);
    EXPECT_GT(free.inkBounds(kWhite).right, 30);
}

}  // namespace
