// Drawing calls with an application's own coordinates at the ends of the
// ints, on a memory DC and on a window's DC (whose origin is added to
// them, and which draws through the display driver): what lies on the
// surface is drawn, cut to it, and nothing else changes; a path that
// reaches beyond the device space is refused.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/core/win32.h"
#include "platform/engine/engine_control.h"
#include "platform/testing/test_machine.h"
#include "platform/tests/gdi_canvas.h"
#include "platform/user/dib.h"
#include "platform/user/gdi.h"
#include "platform/user/gdi_draw.h"
#include "platform/user/gdi_text.h"
#include "platform/videoport/vport.h"

namespace {

using platform::testing::GdiCanvas;

// What a white pixel of a canvas reads as, with the top byte zero. It also serves as a colour for
// GDI calls, since white is the same in either byte order.
constexpr uint32_t kWhite = 0x00FFFFFF;

// A black 2x2 DIB, bottom-up.
struct BlackDib {
    BITMAPINFO info{};
    // All zero, which is black. At 32 bits a pixel the rows need no padding, so four values hold
    // the whole image.
    uint32_t pixels[4] = {};
    BlackDib() {
        info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        info.bmiHeader.biWidth = 2;
        // A positive height makes the rows run from the bottom up.
        info.bmiHeader.biHeight = 2;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
    }
};

// Takes edges, not a size, so a region can span the ints although its height would not fit in one.
// The region is deleted here; the stock brush is not ours to delete.
BOOL blackRegion(HDC dc, int l, int t, int r, int b) {
    HRGN region = CreateRectRgn(l, t, r, b);
    const BOOL ok = FillRgn(dc, region, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    DeleteObject(region);
    return ok;
}

// One call drawing in black on `dc` (`source`: a 16x16 black memory DC);
// `ink` the DC rectangle it blackens, cut to the DC's area (empty: none);
// `ok` what it returns.
struct Case {
    const char* what;
    // A plain function pointer, so the lambdas in the table may capture nothing.
    BOOL (*draw)(HDC dc, HDC source);
    // Given uncut, often with INT32_MAX as an edge; `placed` cuts it to the area at hand, so one
    // table serves the 64x32 bitmaps and the 200x100 window.
    RECT ink;
    bool ok;
};

// A negative width covers the columns left of x: PatBlt at 10 with INT32_MIN inks columns 0 to 9.
// BitBlt draws only where the source has pixels, so 16 columns placed at 3 end at 19, however wide
// the call; StretchBlt spreads the same 16 columns over the full width and inks up to the edge. A
// row with empty ink and `ok` true is a call that succeeds without showing anything.
const Case kCases[] = {
    {"PatBlt past the right end", [](HDC dc, HDC) { return PatBlt(dc, INT32_MAX - 2, 0, 10, 10, BLACKNESS); }, {},
     true},
    {"PatBlt to past the right end", [](HDC dc, HDC) { return PatBlt(dc, 5, 2, INT32_MAX, 3, BLACKNESS); },
     {5, 2, INT32_MAX, 5}, true},
    {"PatBlt of the smallest width", [](HDC dc, HDC) { return PatBlt(dc, 10, 4, INT32_MIN, 2, BLACKNESS); },
     {0, 4, 10, 6}, true},
    {"PatBlt backwards from the right end",
     [](HDC dc, HDC) { return PatBlt(dc, INT32_MAX, 1, INT32_MIN, 2, BLACKNESS); },
     {0, 1, INT32_MAX, 3}, true},
    {"PatBlt backwards past the left end", [](HDC dc, HDC) { return PatBlt(dc, INT32_MIN + 5, 0, -10, 4, BLACKNESS); },
     {}, true},
    {"BitBlt past the right end",
     [](HDC dc, HDC s) { return BitBlt(dc, INT32_MAX - 3, 0, 10, 10, s, 0, 0, SRCCOPY); }, {}, true},
    {"BitBlt from past the source's end",
     [](HDC dc, HDC s) { return BitBlt(dc, 3, 3, 4, 4, s, INT32_MAX - 1, INT32_MAX, SRCCOPY); }, {}, true},
    {"BitBlt to past the right end",
     [](HDC dc, HDC s) { return BitBlt(dc, 3, 0, INT32_MAX, 2, s, 0, 0, SRCCOPY); }, {3, 0, 19, 2}, true},
    {"BitBlt backwards of the smallest width",
     [](HDC dc, HDC s) { return BitBlt(dc, 12, 5, INT32_MIN, 3, s, 12, 0, SRCCOPY); }, {0, 5, 12, 8}, true},
    {"StretchBlt to past the right end",
     [](HDC dc, HDC s) { return StretchBlt(dc, 2, 0, INT32_MAX, 4, s, 0, 0, 16, 16, SRCCOPY); },
     {2, 0, INT32_MAX, 4}, true},
    {"StretchBlt mirrored from the right end",
     [](HDC dc, HDC s) { return StretchBlt(dc, INT32_MAX, 0, INT32_MIN, 5, s, 0, 0, 16, 16, SRCCOPY); },
     {0, 0, INT32_MAX, 5}, true},
    {"StretchBlt from a source past its end",
     [](HDC dc, HDC s) { return StretchBlt(dc, 0, 0, 8, 8, s, INT32_MAX - 4, 0, INT32_MAX, 16, SRCCOPY); }, {}, true},
    {"StretchBlt past the bottom end",
     [](HDC dc, HDC s) { return StretchBlt(dc, 0, INT32_MAX - 1, 8, 8, s, 0, 0, 16, 16, SRCCOPY); }, {}, true},
    {"StretchBlt through a scratch, too wide for one",
     [](HDC dc, HDC s) { return StretchBlt(dc, 0, 0, INT32_MIN, 4, s, 0, 0, 16, 16, SRCAND); }, {}, false},
    {"AlphaBlend to past the right end",
     [](HDC dc, HDC s) {
         // Both widths are INT32_MAX, so nothing is scaled and the 16 source columns land on 4 to
         // 19. A constant alpha of 255 without per-pixel alpha copies the black as it is.
         return AlphaBlend(dc, 4, 6, INT32_MAX, 2, s, 0, 0, INT32_MAX, 2, BLENDFUNCTION{AC_SRC_OVER, 0, 255, 0});
     },
     {4, 6, 20, 8}, true},
    {"TransparentBlt past the right end",
     [](HDC dc, HDC s) { return TransparentBlt(dc, INT32_MAX - 1, 0, 4, 4, s, 0, 0, 4, 4, kWhite); }, {}, true},
    {"FillRect as wide as the ints",
     [](HDC dc, HDC) {
         // The width, 2^32 - 1, does not fit in an int, so it cannot be had by subtracting the
         // edges as ints.
         const RECT r{INT32_MIN, 1, INT32_MAX, 3};
         return FillRect(dc, &r, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
     },
     {0, 1, INT32_MAX, 3}, true},
    {"FrameRect of the whole plane",
     [](HDC dc, HDC) {
         // The frame is one pixel thick and lies at the ends of the plane, so the call succeeds
         // but none of it is seen.
         const RECT r{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX};
         return BOOL(FrameRect(dc, &r, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH))));
     },
     {}, true},
    {"FrameRect whose top shows",
     [](HDC dc, HDC) {
         // Only the top edge, row 2, crosses the area. The left edge is at column -5, the others
         // far away.
         const RECT r{-5, 2, INT32_MAX, INT32_MAX};
         return BOOL(FrameRect(dc, &r, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH))));
     },
     {0, 2, INT32_MAX, 3}, true},
    {"FillRgn as tall as the ints", [](HDC dc, HDC) { return blackRegion(dc, -5, INT32_MIN, 3, INT32_MAX); },
     {0, 0, 3, INT32_MAX}, true},
    {"FillRgn past the bottom end", [](HDC dc, HDC) { return blackRegion(dc, 0, INT32_MAX - 1, 9, INT32_MAX); }, {},
     true},
    {"a clip region as wide as the ints",
     [](HDC dc, HDC) {
         HRGN clip = CreateRectRgn(INT32_MIN, INT32_MIN, INT32_MAX, 4);
         SelectClipRgn(dc, clip);
         // Larger than any area used here, so in height only the clip region, which ends at row 4,
         // limits the ink.
         const BOOL ok = PatBlt(dc, 0, 0, 1 << 20, 1 << 20, BLACKNESS);
         // SelectClipRgn works with a copy of the region, so the clip is taken off the DC
         // separately from deleting `clip`.
         SelectClipRgn(dc, 0);
         DeleteObject(clip);
         return ok;
     },
     {0, 0, INT32_MAX, 4}, true},
    {"ExtTextOutA filling a rectangle as wide as the ints, text past the end",
     [](HDC dc, HDC) {
         // ETO_OPAQUE fills the rectangle with the background colour, so that has to be black for
         // the expected ink.
         SetBkColor(dc, 0);
         SetTextColor(dc, 0);
         const RECT r{INT32_MIN, 6, INT32_MAX, 8};
         const BOOL ok = ExtTextOutA(dc, INT32_MAX, INT32_MAX, ETO_OPAQUE | ETO_CLIPPED, &r, "Hi", 2, nullptr);
         SetBkColor(dc, kWhite);
         return ok;
     },
     {0, 6, INT32_MAX, 8}, true},
    {"TextOutA past the right end",
     [](HDC dc, HDC) {
         SetTextColor(dc, 0);
         return TextOutA(dc, INT32_MAX - 2, 0, "Hi", 2);
     },
     {}, true},
    {"DrawTextA centred in a rectangle as wide as the ints, at its bottom",
     [](HDC dc, HDC) {
         SetTextColor(dc, 0);
         // Centred between the two ends, the text lies around column 0, where it could be seen; it
         // is the bottom at INT32_MAX that keeps it out of sight.
         RECT r{INT32_MIN, 0, INT32_MAX, INT32_MAX};
         return BOOL(DrawTextA(dc, "Hi", 2, &r, DT_CENTER | DT_BOTTOM | DT_SINGLELINE) != 0);
     },
     {}, true},
    {"DrawTextA measuring at the ends",
     [](HDC dc, HDC) {
         // DT_CALCRECT only measures. The two lines need more than the one pixel left before the
         // end, so the right and bottom edges must stop at INT32_MAX and not wrap round to
         // negative values.
         RECT r{INT32_MAX - 1, INT32_MAX - 1, INT32_MAX, INT32_MAX};
         return BOOL(DrawTextA(dc, "Hi\nHo", 5, &r, DT_CALCRECT) != 0 && r.right == INT32_MAX &&
                     r.bottom == INT32_MAX);
     },
     {}, true},
    {"LineTo past the right end",
     [](HDC dc, HDC) {
         // The line starts on the surface, yet the expected ink is empty: a refused line is not
         // drawn in part.
         MoveToEx(dc, 0, 0, nullptr);
         return LineTo(dc, INT32_MAX, 0);
     },
     {}, false},
    {"LineTo from past the left end",
     [](HDC dc, HDC) {
         // Here the current position is the far point, so the start of a line counts as well as
         // its end.
         MoveToEx(dc, INT32_MIN, 3, nullptr);
         return LineTo(dc, 5, 3);
     },
     {}, false},
    {"Polygon with a far corner",
     [](HDC dc, HDC) {
         // Two corners are on the surface, but one far corner is enough to have the whole polygon
         // refused.
         const POINT points[] = {{0, 0}, {INT32_MIN, INT32_MAX}, {10, 10}};
         return Polygon(dc, points, 3);
     },
     {}, false},
    {"Polyline to the ends", [](HDC dc, HDC) {
         const POINT points[] = {{INT32_MAX, INT32_MAX}, {0, 0}};
         return Polyline(dc, points, 2);
     },
     {}, false},
    {"Ellipse of the whole plane", [](HDC dc, HDC) { return Ellipse(dc, INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX); },
     {}, false},
    {"StretchDIBits to past the right end",
     [](HDC dc, HDC) {
         BlackDib dib;
         // The result is a count of scan lines, so any value but 0 means success.
         return BOOL(StretchDIBits(dc, 1, 0, INT32_MAX, 3, 0, 0, 2, 2, dib.pixels, &dib.info, DIB_RGB_COLORS,
                                   SRCCOPY) != 0);
     },
     {1, 0, INT32_MAX, 3}, true},
    {"StretchDIBits from rows past the ints",
     [](HDC dc, HDC) {
         BlackDib dib;
         // The first source row is INT32_MIN, far from the two rows there are; the call must
         // return 0.
         return BOOL(StretchDIBits(dc, 0, 0, 4, 4, 0, INT32_MIN, 2, 1, dib.pixels, &dib.info, DIB_RGB_COLORS,
                                   SRCCOPY) != 0);
     },
     {}, false},
    {"CreateDIBitmap of the tallest bottom-up height",
     [](HDC dc, HDC) {
         BITMAPINFOHEADER h{};
         h.biSize = sizeof h;
         h.biWidth = 1;
         // A negative height means rows from the top down. The count of rows would be 2^31, one
         // more than an int can hold, so no bitmap may be made.
         h.biHeight = INT32_MIN;
         h.biPlanes = 1;
         h.biBitCount = 32;
         // No bits are passed and nothing is to be initialised, so only the header decides the
         // outcome.
         const HBITMAP b = CreateDIBitmap(dc, &h, 0, nullptr, nullptr, DIB_RGB_COLORS);
         if (b) DeleteObject(b);
         return BOOL(b != 0);
     },
     {}, false},
    {"GetDIBits sizing the tallest bottom-up height",
     [](HDC dc, HDC s) {
         BlackDib dib;
         dib.info.bmiHeader.biWidth = 16;
         dib.info.bmiHeader.biHeight = INT32_MIN;
         // With no buffer and no lines asked for, the call only fills in the header. So here the
         // height refused by CreateDIBitmap above is expected to succeed.
         return BOOL(GetDIBits(dc, static_cast<HBITMAP>(GetCurrentObject(s, OBJ_BITMAP)), 0, 0, nullptr, &dib.info,
                               DIB_RGB_COLORS) == 1);
     },
     {}, true},
    {"GradientFill with a far vertex",
     [](HDC dc, HDC) {
         // Both vertices are black, so a gradient drawn in part would show up as wrong pixels.
         TRIVERTEX v[] = {{0, 0, 0, 0, 0, 0}, {INT32_MAX, 8, 0, 0, 0, 0}};
         GRADIENT_RECT mesh{0, 1};
         return GradientFill(dc, v, 2, &mesh, 1, GRADIENT_FILL_RECT_H);
     },
     {}, false},
};

// Pixels of `c` that differ from white outside `ink` or from black inside
// it (`ink` given in the canvas's coordinates); a few of them named.
std::string wrongPixels(const GdiCanvas& c, const RECT& ink) {
    int wrong = 0;
    std::string named;
    for (int y = 0; y < c.height(); ++y)
        for (int x = 0; x < c.width(); ++x) {
            // The right and bottom edges are outside, as GDI rectangles have it: {5, 2, 64, 5}
            // covers columns 5 to 63 and rows 2 to 4.
            const bool inside = x >= ink.left && x < ink.right && y >= ink.top && y < ink.bottom;
            if (c.at(x, y) == (inside ? 0u : kWhite)) continue;
            // Each wrong pixel is counted but only the first four are named, which keeps the
            // message short.
            if (++wrong <= 4) named += " (" + std::to_string(x) + "," + std::to_string(y) + ")";
        }
    // Empty when all is right, so a test compares with "" and a failure prints the pixels.
    return wrong ? std::to_string(wrong) + " wrong:" + named : "";
}

// `ink` cut to a DC area of `width` x `height`, moved by (dx, dy).
RECT placed(const RECT& ink, int width, int height, int dx, int dy) {
    // Cut first and moved afterwards, as INT32_MAX plus an offset would overflow. In the window
    // test {5, 2, INT32_MAX, 5} becomes {5, 2, 200, 5} and then, moved by 30, {35, 32, 230, 35}.
    const RECT r{std::max<LONG>(ink.left, 0), std::max<LONG>(ink.top, 0), std::min<LONG>(ink.right, width),
                 std::min<LONG>(ink.bottom, height)};
    // Nothing left gives a rectangle without pixels, so the whole area is expected to be white.
    if (r.right <= r.left || r.bottom <= r.top) return RECT{0, 0, 0, 0};
    return RECT{r.left + dx, r.top + dy, r.right + dx, r.bottom + dy};
}

// Brings the display driver up for each test and unloads it afterwards. machine_ is a member, so
// it exists before SetUp and is destroyed only after TearDown.
class GdiExtremeCoordinates : public ::testing::Test {
protected:
    void SetUp() override {
        bool ok = false;
        const std::string summary = platform::engine::BringUpSummary(&ok);
        // A fatal failure in SetUp keeps the test body from running without a driver.
        ASSERT_TRUE(ok) << summary;
    }
    void TearDown() override {
        platform::engine::UnloadDriver();
        platform::engine::SetIoctlDoor(nullptr);
        platform::vport::Unload();
    }
    platform::testing::TestMachine machine_;
};

TEST_F(GdiExtremeCoordinates, AMemoryDCDrawsOnlyWhatLandsOnItsBitmap) {
    GdiCanvas source(16, 16, 0);
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        // A new canvas for each case, so ink from one cannot hide or spoil the next.
        GdiCanvas canvas(64, 32);
        // A BOOL may be any nonzero value for success, hence the comparison with FALSE.
        EXPECT_EQ(c.draw(canvas.dc(), source.dc()) != FALSE, c.ok);
        EXPECT_EQ(wrongPixels(canvas, placed(c.ink, 64, 32, 0, 0)), "");
    }
}

// A stretch reaching beyond the device space is cut to the surface before
// it is drawn; what shows samples the source columns it would have: here
// each of 16 columns spans 2^25 pixels, and the canvas shows the boundary
// of columns 7 and 8 at its middle (mirrored: 8 and 7).
TEST_F(GdiExtremeCoordinates, AStretchBeyondTheDeviceSpaceSamplesTheColumnsItCovers) {
    GdiCanvas source(16, 1);
    // Column x gets the grey x + 1, so each column has a value of its own and none is black.
    for (int x = 0; x < 16; ++x) source.set(x, 0, 0x00010101u * uint32_t(x + 1));
    // Forwards, the left edge is at 32 - 2^28, so canvas column 32 lies 2^28 pixels in, which is 8
    // columns of 2^25. From there on source column 8 shows, whose value is 9, and before it column
    // 7 with value 8. Mirrored, the columns run leftwards from 32 + 2^28, and the halves change
    // places.
    const struct {
        const char* what;
        int x, width;
        uint32_t left, right;  // the column shown on each half of the canvas
    } cases[] = {
        {"forwards", -(1 << 28) + 32, 1 << 29, 8, 9},
        {"mirrored", (1 << 28) + 32, -(1 << 29), 9, 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        GdiCanvas canvas(64, 2);
        ASSERT_TRUE(StretchBlt(canvas.dc(), c.x, 0, c.width, 1, source.dc(), 0, 0, 16, 1, SRCCOPY));
        for (int x = 0; x < 64; ++x) EXPECT_EQ(canvas.at(x, 0), 0x00010101u * (x < 32 ? c.left : c.right)) << x;
        // The stretch is one row high, so the second row must stay white.
        for (int x = 0; x < 64; ++x) EXPECT_EQ(canvas.at(x, 1), kWhite) << x;
    }
}

// A bitmap made compatible with the display, which the display driver may
// keep: what reaches its hooks is cut to the bitmap too.
TEST_F(GdiExtremeCoordinates, ADisplayCompatibleBitmapDrawsOnlyWhatLandsOnIt) {
    HDC screen = CreateDCA("DISPLAY", nullptr, nullptr, nullptr);
    ASSERT_NE(screen, 0u);
    GdiCanvas source(16, 16, 0);
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        HDC dc = CreateCompatibleDC(screen);
        HBITMAP bitmap = CreateCompatibleBitmap(screen, 64, 32);
        ASSERT_NE(bitmap, 0u);
        SelectObject(dc, bitmap);
        // A new bitmap is not white by itself, and wrongPixels expects white wherever no ink fell.
        ASSERT_TRUE(PatBlt(dc, 0, 0, 64, 32, WHITENESS));
        EXPECT_EQ(c.draw(dc, source.dc()) != FALSE, c.ok);
        GdiCanvas seen(64, 32);
        // Copied to a canvas, whose pixels wrongPixels can read.
        ASSERT_TRUE(BitBlt(seen.dc(), 0, 0, 64, 32, dc, 0, 0, SRCCOPY));
        EXPECT_EQ(wrongPixels(seen, placed(c.ink, 64, 32, 0, 0)), "");
        // The DC goes first: a bitmap still selected into a DC cannot be deleted.
        DeleteDC(dc);
        DeleteObject(bitmap);
    }
    DeleteDC(screen);
}

// The window's DC adds its origin on the screen to every coordinate; the
// screen around the window is read back too, and must stay as it was.
TEST_F(GdiExtremeCoordinates, AWindowsDCDrawsOnlyInsideTheWindow) {
    WNDCLASSA wc{};
    wc.lpfnWndProc = &DefWindowProcA;
    wc.lpszClassName = "GdiExtreme";
    ASSERT_NE(RegisterClassA(&wc), 0);
    constexpr int kX = 100, kY = 50, kW = 200, kH = 100, kMargin = 30;
    // A popup without a border, so the window's drawing area is its full 200x100 and starts at
    // (100, 50).
    HWND w = CreateWindowExA(0, "GdiExtreme", "", WS_POPUP | WS_VISIBLE, kX, kY, kW, kH, 0, 0, 0, nullptr);
    ASSERT_NE(w, 0u);
    HDC screen = CreateDCA("DISPLAY", nullptr, nullptr, nullptr);
    ASSERT_NE(screen, 0u);
    GdiCanvas source(16, 16, 0);
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        // Whitens the screen from its corner to (330, 180), which takes in the window and a margin
        // of 30 on each side.
        ASSERT_TRUE(PatBlt(screen, 0, 0, kX + kW + kMargin, kY + kH + kMargin, WHITENESS));
        HDC dc = GetDC(w);
        ASSERT_NE(dc, 0u);
        EXPECT_EQ(c.draw(dc, source.dc()) != FALSE, c.ok);
        ReleaseDC(w, dc);
        GdiCanvas seen(kW + 2 * kMargin, kH + 2 * kMargin);
        // Reads from (70, 20) on, so the window's corner is at (30, 30) of `seen`. That is why the
        // ink is moved by the margin, and ink outside the window counts as wrong.
        ASSERT_TRUE(BitBlt(seen.dc(), 0, 0, seen.width(), seen.height(), screen, kX - kMargin, kY - kMargin, SRCCOPY));
        EXPECT_EQ(wrongPixels(seen, placed(c.ink, kW, kH, kMargin, kMargin)), "");
    }

    // A clip as large as the ints meets the window's one monitor where the window is.
    std::vector<RECT> met;
    HDC dc = GetDC(w);
    const RECT everything{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX};
    ASSERT_TRUE(EnumDisplayMonitors(
        dc, &everything,
        [](HMONITOR, HDC, RECT* r, LPARAM data) {
            // The callback is a plain function and cannot capture, so the list reaches it through
            // the LPARAM.
            reinterpret_cast<std::vector<RECT>*>(data)->push_back(*r);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&met)));
    ASSERT_EQ(met.size(), 1u);
    // With a DC given, the rectangles come in its coordinates, so the window's corner is (0, 0)
    // and not (100, 50).
    EXPECT_EQ(met[0].left, 0);
    EXPECT_EQ(met[0].top, 0);
    EXPECT_EQ(met[0].right, kW);
    EXPECT_EQ(met[0].bottom, kH);
    ReleaseDC(w, dc);
    DeleteDC(screen);
    DestroyWindow(w);
}

}  // namespace
