// Desktop lines, shapes, regions, patterned brushes, mode changes and the
// palette through GDI: each call reaches the driver's path, paint and
// palette hooks and the 2D engine draws it, or the engine's mode change
// goes through its hand-over.
#include <cstring>

#include "display/driver/bitblt.h"
#include "display/driver/fill_path.h"
#include "display/driver/host_transfer.h"
#include "display/driver/stroke.h"
#include "display/driver/tests/driver_fixture.h"
#include "platform/board/command_processor.h"
#include "platform/core/win32.h"
#include "platform/user/display.h"
#include "platform/user/gdi_draw.h"
#include "platform/user/region.h"

namespace hlxq::testing {
namespace {

namespace board = platform::board;

constexpr uint32_t kRed = 0x00FF0000;  // screen pixel of COLORREF 0x000000FF

class DesktopShapes : public DisplayDriverTest {
protected:
    void SetUp() override {
        DisplayDriverTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(BringUp());
        board::CurrentCommandProcessor()->clearLog();
        eng::ClearBltLog();
    }
    uint32_t Pixel(int x, int y) { return PrimaryPixel(x, y) & 0x00FFFFFF; }
    static std::vector<board::CpPacket> Packets(uint32_t opcode) {
        board::CurrentCommandProcessor()->waitIdle();
        std::vector<board::CpPacket> out;
        for (const auto& p : board::CurrentCommandProcessor()->packets())
            if (p.header >> 30 == 3 && ((p.header >> 8) & 0xFF) == opcode) out.push_back(p);
        return out;
    }
    // Runs `draw` on the screen DC of the client process with a red pen.
    template <typename Draw>
    void OnScreen(Draw draw) {
        client_.run([&] {
            HDC screen = GetDC(0);
            HPEN pen = CreatePen(PS_SOLID, 1, 0x000000FF);
            HGDIOBJ old = SelectObject(screen, pen);
            draw(screen);
            SelectObject(screen, old);
            DeleteObject(pen);
            ReleaseDC(0, screen);
        });
    }
};

TEST_F(DesktopShapes, LinesArePolylinePackets) {
    OnScreen([](HDC dc) {
        MoveToEx(dc, 10, 10, nullptr);
        EXPECT_TRUE(LineTo(dc, 20, 10));
        const POINT points[] = {{30, 30}, {40, 30}, {40, 35}};
        EXPECT_TRUE(Polyline(dc, points, 3));
    });
    const auto lines = Packets(kOpPolyline);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].header, 0xC0069500u) << "a line is 8 dwords";
    EXPECT_TRUE(eng::BltLog().empty()) << "nothing drawn by the engine";
    EXPECT_EQ(Pixel(10, 10), kRed);
    EXPECT_EQ(Pixel(19, 10), kRed);
    EXPECT_EQ(Pixel(20, 10), 0u) << "the end point is left out";
    EXPECT_EQ(Pixel(40, 30), kRed);
    EXPECT_EQ(Pixel(40, 34), kRed);
    EXPECT_EQ(Pixel(40, 35), 0u);
}

// Circles of 1 and 2 pixels are the driver's small-circle packets with
// their masks (one row bit for diameter 1, two rows of two for 2); an
// 11-pixel circle is past that path: the engine draws its outline on the
// punt surface.
TEST_F(DesktopShapes, SmallCirclesTakeTheCirclePath) {
    struct Case {
        int diameter;
        uint32_t mask;
    };
    constexpr Case kCases[] = {{1, 0x80}, {2, 0xC000C0}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.diameter);
        board::CurrentCommandProcessor()->clearLog();
        OnScreen([&](HDC dc) {
            SelectObject(dc, GetStockObject(NULL_BRUSH));
            EXPECT_TRUE(Ellipse(dc, 100, 100, 100 + c.diameter, 100 + c.diameter));
        });
        const auto circles = Packets(kOpHostData);
        ASSERT_EQ(circles.size(), 1u);
        EXPECT_EQ(circles[0].words[0], ((Pdev()->ulBltControl | 0xCC0000) & 0xFBFFDFFF) | 0x0300100A);
        EXPECT_EQ(circles[0].words.back(), c.mask);
        EXPECT_EQ(Pixel(100 + c.diameter - 1, 100 + c.diameter - 1), kRed);
        EXPECT_EQ(Pixel(100 + c.diameter, 100), 0u);
    }
    board::CurrentCommandProcessor()->clearLog();
    OnScreen([](HDC dc) {
        SelectObject(dc, GetStockObject(NULL_BRUSH));
        EXPECT_TRUE(Ellipse(dc, 200, 200, 211, 211));
    });
    EXPECT_TRUE(Packets(kOpHostData).empty());
    EXPECT_TRUE(Packets(kOpPolyline).empty());
    EXPECT_EQ(Pixel(205, 200), kRed) << "top of the outline";
}

// The square traced twice fills by the winding rule and not by the
// alternate one; both reach the driver's scan converter.
TEST_F(DesktopShapes, PolygonsFillThroughSpans) {
    const POINT twice[] = {{102, 102}, {110, 102}, {110, 110}, {102, 110},
                           {102, 102}, {110, 102}, {110, 110}, {102, 110}};
    struct Case {
        int mode;
        uint32_t inside;
    };
    constexpr Case kCases[] = {{ALTERNATE, 0u}, {WINDING, 0x000000FFu}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.mode);
        board::CurrentCommandProcessor()->clearLog();
        OnScreen([&](HDC dc) {
            SelectObject(dc, GetStockObject(NULL_PEN));
            HBRUSH blue = CreateSolidBrush(0x00FF0000);
            SelectObject(dc, blue);
            SetPolyFillMode(dc, c.mode);
            EXPECT_TRUE(Polygon(dc, twice, 8));
            SelectObject(dc, GetStockObject(WHITE_BRUSH));
            DeleteObject(blue);
        });
        EXPECT_FALSE(Packets(kOpFillState).empty());
        EXPECT_EQ(Pixel(102, 102), c.inside);
        EXPECT_EQ(Pixel(109, 109), c.inside);
        EXPECT_EQ(Pixel(110, 109), 0u);
        EXPECT_EQ(Pixel(101, 105), 0u);
    }
    EXPECT_TRUE(eng::BltLog().empty());
}

// A region of two rectangles is painted through the paint hook, clipped
// to exactly its rectangles.
TEST_F(DesktopShapes, RegionsArePainted) {
    OnScreen([](HDC dc) {
        HRGN a = CreateRectRgn(50, 50, 60, 60), b = CreateRectRgn(55, 58, 70, 62), both = CreateRectRgn(0, 0, 0, 0);
        ASSERT_EQ(CombineRgn(both, a, b, RGN_OR), COMPLEXREGION);
        HBRUSH red = CreateSolidBrush(0x000000FF);
        eng::ClearCallLog();
        EXPECT_TRUE(FillRgn(dc, both, red));
        for (HGDIOBJ o : {HGDIOBJ(a), HGDIOBJ(b), HGDIOBJ(both), HGDIOBJ(red)}) DeleteObject(o);
    });
    EXPECT_FALSE(Packets(kOpFill).empty());
    const struct {
        int x, y;
        bool red;
    } kProbes[] = {{50, 50, true}, {59, 59, true}, {69, 61, true}, {60, 57, false}, {54, 61, false}, {70, 60, false},
                   {55, 62, false}};
    for (const auto& p : kProbes) EXPECT_EQ(Pixel(p.x, p.y), p.red ? kRed : 0u) << p.x << "," << p.y;
}

// A hatch brush is realized by the driver and drawn by the 2D engine: one
// row in eight of the horizontal hatch, the rest white.
TEST_F(DesktopShapes, HatchBrushesAreRealized) {
    OnScreen([](HDC dc) {
        HBRUSH hatch = CreateHatchBrush(HS_HORIZONTAL, 0x000000FF);
        SelectObject(dc, hatch);
        EXPECT_TRUE(PatBlt(dc, 0, 0, 16, 8, PATCOPY));
        SelectObject(dc, GetStockObject(WHITE_BRUSH));
        DeleteObject(hatch);
    });
    EXPECT_TRUE(eng::BltLog().empty()) << "no engine fallback";
    int redRows = 0, whiteRows = 0;
    for (int y = 0; y < 8; ++y) {
        redRows += Pixel(0, y) == kRed && Pixel(15, y) == kRed;
        whiteRows += Pixel(0, y) == 0x00FFFFFF && Pixel(15, y) == 0x00FFFFFF;
    }
    EXPECT_EQ(redRows, 1);
    EXPECT_EQ(whiteRows, 7);
}

// The driver's list decides which modes are taken; the change asserts the
// old PDEV off before the new one comes up and hands over to it.
TEST_F(DesktopShapes, ChangeDisplaySettingsGoesThroughTheHandOver) {
    DEVMODEA mode{};
    mode.dmSize = sizeof mode;
    mode.dmFields = DM_BITSPERPEL;
    mode.dmBitsPerPel = 8;
    LONG answer = 1;
    int bits = 0;
    eng::ClearCallLog();
    client_.run([&] {
        EXPECT_EQ(ChangeDisplaySettingsExA(nullptr, &mode, 0, CDS_TEST, nullptr), DISP_CHANGE_SUCCESSFUL);
        mode.dmPelsWidth = 1281;
        mode.dmFields = DM_PELSWIDTH;
        EXPECT_EQ(ChangeDisplaySettingsExA(nullptr, &mode, 0, 0, nullptr), DISP_CHANGE_BADMODE);
        EXPECT_EQ(ChangeDisplaySettingsExA("\\\\.\\DISPLAY9", &mode, 0, 0, nullptr), DISP_CHANGE_BADPARAM);
        EXPECT_EQ(ChangeDisplaySettingsExA(nullptr, &mode, 0, 0x100, nullptr), DISP_CHANGE_BADFLAGS);
        mode.dmFields = DM_BITSPERPEL;
        answer = ChangeDisplaySettingsExA(nullptr, &mode, 0, 0, nullptr);
        HDC screen = GetDC(0);
        bits = GetDeviceCaps(screen, BITSPIXEL);
        ReleaseDC(0, screen);
    });
    ASSERT_EQ(answer, DISP_CHANGE_SUCCESSFUL) << LogText();
    EXPECT_EQ(bits, 8);
    EXPECT_EQ(Pdev()->iBitmapFormat, BMF_8BPP);
    const auto log = eng::CallLog();
    auto at = [&](const std::string& text) {
        for (size_t i = 0; i < log.size(); ++i)
            if (log[i].rfind(text, 0) == 0) return static_cast<long>(i);
        return -1L;
    };
    const long off = at("DrvAssertMode(display 0, FALSE) = 1"), enable = at("DrvEnablePDEV(display 0)"),
               reset = at("DrvResetPDEV(display 0) = 1"), disable = at("DrvDisablePDEV(display 0)");
    ASSERT_GE(off, 0) << LogText();
    EXPECT_LT(off, enable) << "the checks before made no PDEV";
    EXPECT_LT(enable, reset);
    EXPECT_LT(reset, disable);

    client_.run([&] { answer = ChangeDisplaySettingsExA(nullptr, nullptr, 0, 0, nullptr); });
    EXPECT_EQ(answer, DISP_CHANGE_SUCCESSFUL);
    EXPECT_EQ(Pdev()->iBitmapFormat, BMF_32BPP) << "a null mode goes back";
}

// A new PDEV that cannot come up leaves the old one, asserted again.
TEST_F(DesktopShapes, AFailedModeChangeReassertsTheOldPdev) {
    void* before = Pdev();
    eng::Settings().devInfoBytes = 4;  // the driver refuses a short DEVINFO
    eng::ClearCallLog();
    DEVMODEA mode{};
    mode.dmSize = sizeof mode;
    mode.dmFields = DM_BITSPERPEL;
    mode.dmBitsPerPel = 16;
    LONG answer = 0;
    int bits = 0;
    client_.run([&] {
        answer = ChangeDisplaySettingsExA(nullptr, &mode, 0, 0, nullptr);
        HDC screen = GetDC(0);
        bits = GetDeviceCaps(screen, BITSPIXEL);
        ReleaseDC(0, screen);
    });
    EXPECT_EQ(answer, DISP_CHANGE_FAILED);
    EXPECT_EQ(bits, 32) << "the machine keeps the old mode";
    EXPECT_EQ(Pdev(), before);
    EXPECT_TRUE(eng::CallLogHas("DrvAssertMode(display 0, FALSE) = 1")) << LogText();
    EXPECT_TRUE(eng::CallLogHas("DrvAssertMode(display 0, TRUE) = 1")) << LogText();
    EXPECT_FALSE(eng::CallLogHas("DrvResetPDEV"));
}

// At 8 bits per pixel a realized palette reaches the colour registers
// through DrvSetPalette: all entries on RealizePalette, then only the ones
// SetPaletteEntries changes, each as red, green, blue and a zero byte.
TEST_F(DesktopShapes, PaletteEntriesReachTheColourRegisters) {
    DEVMODEA mode{};
    mode.dmSize = sizeof mode;
    mode.dmFields = DM_BITSPERPEL;
    mode.dmBitsPerPel = 8;
    std::vector<uint8_t> record(4 + 4 * 4);
    auto* lp = reinterpret_cast<LOGPALETTE*>(record.data());
    lp->palVersion = 0x300;
    lp->palNumEntries = 4;
    for (int i = 0; i < 4; ++i) lp->palPalEntry[i] = {uint8_t(i), uint8_t(i * 2), uint8_t(i * 3), 0};
    UINT realized = 0, set = 0;
    size_t before = 0;
    client_.run([&] {
        ASSERT_EQ(ChangeDisplaySettingsExA(nullptr, &mode, 0, 0, nullptr), DISP_CHANGE_SUCCESSFUL);
        before = eng::IoctlCount(kvl::IOCTL_VIDEO_SET_COLOR_REGISTERS);
        HPALETTE palette = CreatePalette(lp);
        HDC screen = GetDC(0);
        SelectPalette(screen, palette, FALSE);
        realized = RealizePalette(screen);
        const PALETTEENTRY one{0x10, 0x20, 0x30, 0x04};
        set = SetPaletteEntries(palette, 2, 1, &one);
        ReleaseDC(0, screen);
        DeleteObject(palette);
    });
    EXPECT_EQ(realized, 4u);
    EXPECT_EQ(set, 1u);
    const auto sent = Sent(kvl::IOCTL_VIDEO_SET_COLOR_REGISTERS);
    ASSERT_EQ(sent.size(), before + 2);
    uint32_t words[3] = {};
    std::memcpy(words, sent[before].input.data(), sizeof words);
    EXPECT_EQ(words[0], 4u) << "four entries from 0";
    EXPECT_EQ(words[2], 0x00030201u) << "entry 1: red 1, green 2, blue 3";
    std::memcpy(words, sent[before + 1].input.data(), sizeof words);
    EXPECT_EQ(words[0], 1u | 2u << 16) << "one entry from 2";
    EXPECT_EQ(words[1], 0x00302010u) << "the flags byte is not a colour";
}

}  // namespace
}  // namespace hlxq::testing
