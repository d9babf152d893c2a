// Desktop drawing through GDI: PatBlt and BitBlt reach the driver's block
// transfer hooks, a window DC draws only where the window shows, and
// compatible bitmaps become the driver's device bitmaps.
#include <cstring>

#include "display/driver/bitblt.h"
#include "display/driver/offscreen.h"
#include "display/driver/tests/driver_fixture.h"
#include "platform/board/command_processor.h"
#include "platform/core/win32.h"
#include "platform/user/dib.h"

namespace hlxq::testing {
namespace {

namespace board = platform::board;

// Draws through GDI from the client process, then checks the result three ways: packets sent to
// the 2D engine, blits drawn by the software engine, and pixels in the primary surface. SetUp
// brings the display up and registers the window class that Popup needs. The logs accumulate, so a
// test clears them just before the calls it wants to count. An empty engine blit log next to the
// expected packets shows that the driver did the drawing itself.
LRESULT CALLBACK NoOpProc(HWND, UINT, WPARAM, LPARAM) { return 0; }

class Desktop : public DisplayDriverTest {
protected:
    void SetUp() override {
        DisplayDriverTest::SetUp();
        // A fatal failure inside BringUp returns only from BringUp, so this wrapper is what stops
        // SetUp from going on without a display.
        ASSERT_NO_FATAL_FAILURE(BringUp());
        client_.run([] {
            WNDCLASSA wc{};
            wc.lpfnWndProc = NoOpProc;
            wc.lpszClassName = "Plain";
            RegisterClassA(&wc);
        });
    }
    // All 32 bits are returned, the unused top byte included, so an inverted pixel reads back with
    // 0xFF there.
    uint32_t Pixel(int x, int y) { return PrimaryPixel(x, y); }
    // Type-3 packets of the 2D engine with this opcode since the log was cleared.
    static std::vector<board::CpPacket> Packets(uint32_t opcode) {
        // Packets may still be queued when a drawing call returns; waiting for idle first keeps
        // the counts from depending on timing.
        board::CurrentCommandProcessor()->waitIdle();
        std::vector<board::CpPacket> out;
        for (const auto& p : board::CurrentCommandProcessor()->packets())
            if (p.header >> 30 == 3 && ((p.header >> 8) & 0xFF) == opcode) out.push_back(p);
        return out;
    }
    // The rectangle is in screen coordinates with right and bottom exclusive. A plain WS_POPUP has
    // no frame, so client point (0, 0) is the window's top left corner.
    static HWND Popup(RECT r) {
        return CreateWindowExA(0, "Plain", "", WS_POPUP | WS_VISIBLE, r.left, r.top, r.right - r.left,
                               r.bottom - r.top, 0, 0, 0, nullptr);
    }
};

TEST_F(Desktop, PatBltOnTheScreenIsADeviceFill) {
    board::CurrentCommandProcessor()->clearLog();
    eng::ClearBltLog();
    client_.run([] {
        HDC screen = GetDC(0);
        HBRUSH brush = CreateSolidBrush(0x00996633);
        SelectObject(screen, brush);
        EXPECT_TRUE(PatBlt(screen, 10, 20, 100, 50, PATCOPY));
        // DSTINVERT needs no brush but still has to arrive as a fill packet, which makes two in
        // all. It flips pixel (10, 20) alone, so (11, 20) keeps the brush colour.
        EXPECT_TRUE(PatBlt(screen, 10, 20, 1, 1, DSTINVERT));
        ReleaseDC(0, screen);
        DeleteObject(brush);
    });
    auto fills = Packets(kOpFill);
    ASSERT_EQ(fills.size(), 2u);
    EXPECT_EQ(fills[0].words.back(), 0x00640032u) << "100 x 50";
    EXPECT_TRUE(eng::BltLog().empty());
    EXPECT_EQ(Pixel(10, 20), 0x00336699u ^ 0xFFFFFFFFu);
    EXPECT_EQ(Pixel(11, 20), 0x00336699u) << "the brush's RGB in the screen's 8:8:8 order";
    EXPECT_EQ(Pixel(110, 20), 0u);
}

// A window under two others: its DC draws around them; raised, it draws
// its whole client area.
TEST_F(Desktop, WindowDCDrawsOnlyWhereTheWindowShows) {
    const RECT client{100, 100, 500, 500};
    HWND lower = 0;
    client_.run([&] {
        lower = Popup(client);
        Popup({200, 200, 300, 300});
        Popup({350, 350, 450, 450});
        HDC dc = GetDC(lower);
        SelectObject(dc, CreateSolidBrush(0x000000FF));
        eng::ClearCallLog();
        // The fill starts outside the client area on purpose: it covers 50 to 550 on the screen
        // and must be cut to 100 to 500.
        EXPECT_TRUE(PatBlt(dc, -50, -50, 500, 500, PATCOPY));
        ReleaseDC(lower, dc);
    });
    // The visible part splits into horizontal bands: one rectangle for y 100-200, two beside the
    // first popup, one for 300-350, two beside the second popup and one for 450-500, which makes
    // 7.
    EXPECT_TRUE(eng::CallLogHas("CLIPOBJ_cEnumStart(direction 4) = 7 rectangles"));
    struct Probe {
        int x, y;
        bool red;
    };
    // Most probes sit on either side of an edge: x 199 and 300 are the last and first red columns
    // around the popup spanning 200 to 300.
    const Probe probes[] = {
        {100, 100, true}, {499, 499, true}, {99, 100, false}, {500, 300, false}, {250, 250, false},
        {199, 250, true}, {300, 250, true}, {400, 400, false}, {349, 400, true}, {450, 449, true},
    };
    for (const Probe& p : probes) EXPECT_EQ(Pixel(p.x, p.y), p.red ? 0x00FF0000u : 0u) << p.x << "," << p.y;

    client_.run([&] {
        // The two flags make the zero position and size ignored, so only the stacking order
        // changes.
        SetWindowPos(lower, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
        HDC dc = GetDC(lower);
        SelectObject(dc, CreateSolidBrush(0x0000FF00));
        EXPECT_TRUE(PatBlt(dc, 0, 0, 400, 400, PATCOPY));
        ReleaseDC(lower, dc);
    });
    EXPECT_EQ(Pixel(250, 250), 0x0000FF00u) << "raised above both";
    EXPECT_EQ(Pixel(400, 400), 0x0000FF00u);
}

// Bitmaps made compatible with the screen: the driver keeps the large
// ones; copies among them and the screen go through its hooks.
TEST_F(Desktop, CompatibleBitmapsAreDeviceBitmaps) {
    client_.run([&] {
        HDC screen = GetDC(0);
        HBITMAP small = CreateCompatibleBitmap(screen, 4, 4);
        platform::BitmapStorage storage;
        EXPECT_TRUE(platform::GetBitmapStorage(small, &storage)) << "8 x 8 or less stays with GDI";

        eng::ClearCallLog();
        HBITMAP large = CreateCompatibleBitmap(screen, 64, 32);
        ASSERT_NE(large, 0u);
        EXPECT_TRUE(eng::CallLogHas("DrvCreateDeviceBitmap(display 0, 64 x 32, format 6) = 0x"));
        // The bits pointer obtained for the small bitmap is read from this same variable further
        // down, so the refused call has to leave it alone.
        EXPECT_FALSE(platform::GetBitmapStorage(large, &storage)) << "its pixels are the driver's";

        HDC memory = CreateCompatibleDC(screen);
        SelectObject(memory, large);
        SelectObject(memory, CreateSolidBrush(0x00123456));
        board::CurrentCommandProcessor()->clearLog();
        eng::ClearBltLog();
        EXPECT_TRUE(PatBlt(memory, 0, 0, 64, 32, PATCOPY));
        EXPECT_TRUE(BitBlt(screen, 600, 500, 64, 32, memory, 0, 0, SRCCOPY));
        EXPECT_EQ(Packets(kOpFill).size(), 1u);
        EXPECT_EQ(Packets(kOpCopy).size(), 1u);
        EXPECT_TRUE(eng::BltLog().empty()) << "both on the 2D engine";
        // COLORREF keeps red in the low byte and the screen keeps blue there, so 0x00123456 reads
        // back as 0x00563412.
        EXPECT_EQ(Pixel(600, 500), 0x00563412u);
        EXPECT_EQ(Pixel(663, 531), 0x00563412u);

        // Read back through the driver.
        std::vector<uint8_t> info(sizeof(BITMAPINFOHEADER) + 16);
        auto* bi = reinterpret_cast<BITMAPINFO*>(info.data());
        bi->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        // With no buffer and a zero bit count, GetDIBits only fills in the header, which the
        // second call then uses as the format to deliver.
        ASSERT_NE(GetDIBits(screen, large, 0, 0, nullptr, bi, DIB_RGB_COLORS), 0);
        std::vector<uint32_t> rows(64 * 32);
        EXPECT_EQ(GetDIBits(screen, large, 0, 32, rows.data(), bi, DIB_RGB_COLORS), 32);
        EXPECT_EQ(rows[5], 0x00563412u);

        // A memory bitmap of GDI's own: a host source, which the driver
        // uploads itself.
        HDC plain = CreateCompatibleDC(screen);
        SelectObject(plain, small);
        SelectObject(plain, CreateSolidBrush(0x00ABCDEF));
        EXPECT_TRUE(PatBlt(plain, 0, 0, 4, 4, PATCOPY));
        EXPECT_EQ(static_cast<uint32_t*>(storage.bits)[0], 0x00EFCDABu) << "drawn by the engine in GDI's storage";
        // The fill of the small bitmap was the engine's work, so its log entry is dropped before
        // the copy is checked.
        eng::ClearBltLog();
        EXPECT_TRUE(BitBlt(screen, 700, 500, 4, 4, plain, 0, 0, SRCCOPY));
        ASSERT_EQ(eng::BltLog().size(), 0u);
        EXPECT_EQ(Pixel(703, 503), 0x00EFCDABu);

        // A bitmap still selected into a DC cannot be deleted, so both memory DCs go before their
        // bitmaps.
        DeleteDC(plain);
        DeleteDC(memory);
        eng::ClearCallLog();
        EXPECT_TRUE(DeleteObject(large));
        EXPECT_TRUE(eng::CallLogHas("EngDeleteSurface"));
        DeleteObject(small);
        ReleaseDC(0, screen);
    });
}

}  // namespace
}  // namespace hlxq::testing
