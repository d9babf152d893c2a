// A turned desktop end to end: the mode comes up with a rotation code, the
// primary lies in the layout the display scans out, and what GDI draws on it
// is the unturned desktop's picture turned: logical (x, y) of the W x H
// desktop at (H - 1 - y, x) for a quarter turn.
#include <cstring>
#include <vector>

#include "display/driver/bitblt.h"
#include "display/driver/offscreen.h"
#include "display/driver/rotation.h"
#include "display/driver/tests/driver_fixture.h"
#include "platform/board/command_processor.h"
#include "platform/core/win32.h"
#include "platform/user/gdi_draw.h"
#include "platform/user/region.h"

namespace hlxq::testing {
namespace {

namespace board = platform::board;

class TurnedDesktop : public DisplayDriverTest {
protected:
    void BringUpTurned(uint32_t code) {
        ChangeMiniportInfo([code](kvl::MiniportInfo& info) { info.rotationAngle = code; });
        ASSERT_NO_FATAL_FAILURE(BringUp());
    }
    const OffscreenBlock* Primary() { return static_cast<const OffscreenBlock*>(Pdev()->primary->storage); }
    uint32_t BlockPixel(const OffscreenBlock* b, int32_t x, int32_t y) {
        board::CurrentCommandProcessor()->waitIdle();
        uint32_t v;
        std::memcpy(&v, b->cpu + ptrdiff_t(y) * b->pitch + 4 * x, 4);
        return v;
    }

    // A few desktop calls inside the top-left 640 x 640 of the screen:
    // fills, an inversion, a copy on the screen, a compatible bitmap, a
    // mono bitmap expanded, and a host copy under a pattern ROP that the
    // engine draws.
    void Draw() {
        client_.run([] {
            HDC screen = GetDC(0);
            HBRUSH back = CreateSolidBrush(0x00204060);
            HBRUSH band = CreateSolidBrush(0x00C08020);
            SelectObject(screen, back);
            EXPECT_TRUE(PatBlt(screen, 0, 0, 640, 640, PATCOPY));
            SelectObject(screen, band);
            EXPECT_TRUE(PatBlt(screen, 10, 20, 100, 50, PATCOPY));
            EXPECT_TRUE(PatBlt(screen, 30, 30, 200, 10, DSTINVERT));
            EXPECT_TRUE(BitBlt(screen, 300, 100, 120, 90, screen, 5, 15, SRCCOPY));

            HDC memory = CreateCompatibleDC(screen);
            HBITMAP compatible = CreateCompatibleBitmap(screen, 64, 48);
            SelectObject(memory, compatible);
            SelectObject(memory, band);
            EXPECT_TRUE(PatBlt(memory, 0, 0, 64, 48, PATCOPY));
            EXPECT_TRUE(PatBlt(memory, 4, 6, 20, 30, DSTINVERT));
            EXPECT_TRUE(BitBlt(screen, 400, 400, 64, 48, memory, 0, 0, SRCCOPY));

            std::vector<uint8_t> monoBits(4 * 32);
            for (size_t i = 0; i < monoBits.size(); ++i) monoBits[i] = uint8_t(i * 37 + 11);
            HBITMAP mono = CreateBitmap(32, 32, 1, 1, monoBits.data());
            HDC monoDc = CreateCompatibleDC(screen);
            SelectObject(monoDc, mono);
            EXPECT_TRUE(BitBlt(screen, 500, 200, 32, 32, monoDc, 0, 0, SRCCOPY));

            std::vector<uint32_t> hostBits(32 * 32);
            for (uint32_t i = 0; i < hostBits.size(); ++i) hostBits[i] = 0x00800000u | (i * 2654435761u >> 8);
            HBITMAP host = CreateBitmap(32, 32, 1, 32, hostBits.data());
            HDC hostDc = CreateCompatibleDC(screen);
            SelectObject(hostDc, host);
            EXPECT_TRUE(BitBlt(screen, 100, 500, 32, 32, hostDc, 0, 0, 0x00B8074A));

            DeleteDC(hostDc);
            DeleteDC(monoDc);
            DeleteDC(memory);
            DeleteObject(host);
            DeleteObject(mono);
            DeleteObject(compatible);
            ReleaseDC(0, screen);
            DeleteObject(band);
            DeleteObject(back);
        });
    }
};

// The mode (the machine's 1280 x 1024) is the scan-out's; the engine draws
// a quarter turn of it, and the primary's buffers are of the logical size.
LRESULT CALLBACK PlainProc(HWND, UINT, WPARAM, LPARAM) { return 0; }

// Lines, circles, fills and paints inside the top-left 640 x 640: each
// hook's accelerated form and its fallback (a circle past the circle path,
// a path fill, lines under a window that makes their clip complex, a
// paint through a region of two rectangles, a hatched paint).
void DrawShapes(platform::testing::TestProcess& client) {
    client.run([] {
        WNDCLASSA wc{};
        wc.lpfnWndProc = PlainProc;
        wc.lpszClassName = "Plain";
        RegisterClassA(&wc);
        HDC screen = GetDC(0);
        HBRUSH back = CreateSolidBrush(0x00204060);
        SelectObject(screen, back);
        EXPECT_TRUE(PatBlt(screen, 0, 0, 640, 640, PATCOPY));
        HPEN pen = CreatePen(PS_SOLID, 1, 0x0000FFFF);
        SelectObject(screen, pen);
        const POINT zigzag[] = {{10, 10}, {60, 60}, {110, 10}, {110, 80}};
        EXPECT_TRUE(Polyline(screen, zigzag, 4));
        SelectObject(screen, GetStockObject(NULL_BRUSH));
        EXPECT_TRUE(Ellipse(screen, 150, 20, 156, 26));
        EXPECT_TRUE(Ellipse(screen, 170, 20, 181, 31));
        EXPECT_TRUE(Ellipse(screen, 200, 20, 260, 50));
        HBRUSH fill = CreateSolidBrush(0x0080FF40);
        SelectObject(screen, fill);
        SelectObject(screen, GetStockObject(NULL_PEN));
        SetPolyFillMode(screen, WINDING);
        const POINT star[] = {{300, 20}, {340, 120}, {250, 60}, {350, 60}, {260, 120}};
        EXPECT_TRUE(Polygon(screen, star, 5));
        HRGN a = CreateRectRgn(20, 200, 80, 260), b = CreateRectRgn(60, 240, 140, 300), both = CreateRectRgn(0, 0, 0, 0);
        CombineRgn(both, a, b, RGN_OR);
        EXPECT_TRUE(FillRgn(screen, both, fill));
        HBRUSH hatch = CreateHatchBrush(HS_DIAGCROSS, 0x000000FF);
        HRGN square = CreateRectRgn(200, 200, 261, 243);
        EXPECT_TRUE(FillRgn(screen, square, hatch));
        ReleaseDC(0, screen);

        HWND under = CreateWindowExA(0, "Plain", "", WS_POPUP | WS_VISIBLE, 300, 300, 200, 200, 0, 0, 0, nullptr);
        CreateWindowExA(0, "Plain", "", WS_POPUP | WS_VISIBLE, 350, 350, 50, 50, 0, 0, 0, nullptr);
        HDC dc = GetDC(under);
        SelectObject(dc, pen);
        const POINT cross[] = {{0, 0}, {199, 199}, {199, 0}, {0, 199}};
        EXPECT_TRUE(Polyline(dc, cross, 4));
        MoveToEx(dc, 0, 100, nullptr);
        EXPECT_TRUE(LineTo(dc, 199, 100));
        ReleaseDC(under, dc);
        for (HGDIOBJ o : {HGDIOBJ(a), HGDIOBJ(b), HGDIOBJ(both), HGDIOBJ(square), HGDIOBJ(hatch), HGDIOBJ(fill),
                          HGDIOBJ(pen), HGDIOBJ(back)})
            DeleteObject(o);
    });
}

TEST_F(TurnedDesktop, PrimaryInTheScanOutLayout) {
    ASSERT_NO_FATAL_FAILURE(BringUpTurned(1));
    PDEV* pdev = Pdev();
    const DeviceSurface* ds = pdev->primary;
    const OffscreenBlock* b = Primary();
    EXPECT_EQ(pdev->cxScreen, 1280u);
    EXPECT_EQ(pdev->cyScreen, 1024u);
    EXPECT_EQ(ds->cx, 1024);
    EXPECT_EQ(ds->cy, 1280);
    EXPECT_EQ(ds->flags & (kDsPrimary | kDsRotated), kDsPrimary | kDsRotated);
    EXPECT_TRUE(b->flags & kObRotated);
    EXPECT_EQ(b->width, 1280u);
    EXPECT_EQ(b->height, 1024u);
    EXPECT_EQ(eng::Display(0)->devmode.dmPelsWidth, 1024u);
    EXPECT_EQ(eng::Display(0)->devmode.dmPelsHeight, 1280u);
    ASSERT_NE(pdev->pvRotScratch, nullptr);
    ASSERT_NE(pdev->pvRotSource, nullptr);
    // 1024 pixels of 4 bytes make 4096-byte rows, 1280 of them.
    EXPECT_NE(pRotationBuffer(pdev, RotBuffer::Target, 4096, 1280), nullptr);
    EXPECT_EQ(pRotationBuffer(pdev, RotBuffer::Target, 4096, 1281), nullptr);
    EXPECT_EQ(pRotationBuffer(pdev, RotBuffer::Source, 4096, 1280), pdev->pvRotSource);
    EXPECT_EQ(pRotationBuffer(pdev, RotBuffer::Source, 4352, 1280), nullptr);
}

// The unturned desktop draws the reference; the turned one must hold the
// same picture turned, in the memory the display scans out.
TEST_F(TurnedDesktop, PictureIsTheUnturnedOneTurned) {
    constexpr int32_t kSide = 640, kLogicalHeight = 1280;
    ASSERT_NO_FATAL_FAILURE(BringUp());
    Draw();
    std::vector<uint32_t> reference(size_t(kSide) * kSide);
    for (int32_t y = 0; y < kSide; ++y)
        for (int32_t x = 0; x < kSide; ++x) reference[size_t(y) * kSide + x] = PrimaryPixel(x, y);
    EXPECT_EQ(reference[0], 0x00604020u);
    EXPECT_EQ(reference[size_t(25) * kSide + 15], 0x002080C0u);

    TearDown();
    SetUp();
    ASSERT_NO_FATAL_FAILURE(BringUpTurned(1));
    Draw();
    EXPECT_TRUE(board::CurrentCommandProcessor()->faults().empty());
    const OffscreenBlock* b = Primary();
    for (int32_t y = 0; y < kSide; ++y)
        for (int32_t x = 0; x < kSide; ++x)
            ASSERT_EQ(BlockPixel(b, kLogicalHeight - 1 - y, x), reference[size_t(y) * kSide + x]) << x << "," << y;
}

// The engine's drawings on a turned screen go through the rotation
// shadow: off family 44 the 3D engine copies the area out and back (0x29
// rectangles), on family 44 the CPU does. Either way the screen holds the
// unturned picture turned: logical (x, y) of the W x H desktop at
// (H - 1 - y, x) for code 1, (W - 1 - x, H - 1 - y) for code 2 and
// (y, W - 1 - x) for code 3.
TEST_F(TurnedDesktop, FallbacksThroughTheShadowByFamily) {
    constexpr int32_t kSide = 640;
    ASSERT_NO_FATAL_FAILURE(BringUp());
    Draw();
    std::vector<uint32_t> reference(size_t(kSide) * kSide);
    for (int32_t y = 0; y < kSide; ++y)
        for (int32_t x = 0; x < kSide; ++x) reference[size_t(y) * kSide + x] = PrimaryPixel(x, y);

    struct Case {
        uint32_t code, family;
        bool threeD;
    } const cases[] = {{1, 44, false}, {1, 42, true}, {1, 8, true}, {2, 5, true}, {3, 43, true}, {3, 44, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "code " << c.code << ", family " << c.family);
        TearDown();
        SetUp();
        ASSERT_NO_FATAL_FAILURE(BringUpTurned(c.code));
        Pdev()->ulFamily = c.family;
        auto* cp = board::CurrentCommandProcessor();
        cp->clearLog();
        Draw();
        ASSERT_TRUE(cp->waitIdle());
        EXPECT_TRUE(cp->faults().empty());
        size_t rectangles = 0;
        for (const board::CpPacket& p : cp->packets()) rectangles += p.header == 0xC00D2900;
        EXPECT_EQ(rectangles > 0, c.threeD) << rectangles;
        const int32_t W = Pdev()->primary->cx, H = Pdev()->primary->cy;
        const OffscreenBlock* b = Primary();
        size_t wrong = 0;
        for (int32_t y = 0; y < kSide; ++y)
            for (int32_t x = 0; x < kSide; ++x) {
                int32_t bx = y, by = W - 1 - x;
                if (c.code == 1) bx = H - 1 - y, by = x;
                if (c.code == 2) bx = W - 1 - x, by = H - 1 - y;
                uint32_t v;
                std::memcpy(&v, b->cpu + ptrdiff_t(by) * b->pitch + 4 * bx, 4);
                if (v != reference[size_t(y) * kSide + x] && ++wrong <= 3)
                    ADD_FAILURE() << x << "," << y << ": 0x" << std::hex << v << ", unturned 0x"
                                  << reference[size_t(y) * kSide + x];
            }
        EXPECT_EQ(wrong, 0u);

        // Read back by the engine (a download under XOR onto a cleared
        // bitmap), the turned screen is the logical picture again.
        HSURF outHandle = EngCreateBitmap(64, 48, 256, BMF_32BPP, BMF_TOPDOWN, nullptr);
        SURFOBJ* out = EngLockSurface(outHandle);
        std::memset(out->pvScan0, 0, 256 * 48);
        SURFOBJ* screen = EngLockSurface(eng::Display(0)->surface);
        RECTL r{0, 0, 64, 48};
        POINTL at{290, 95};
        cp->clearLog();
        eng::ClearBltLog();
        auto hook = reinterpret_cast<PFN_DrvBitBlt>(eng::Hook(INDEX_DrvBitBlt));
        EXPECT_TRUE(hook(out, screen, nullptr, nullptr, nullptr, &r, &at, nullptr, nullptr, nullptr, 0x6666));
        EXPECT_EQ(eng::BltLog().size(), 1u) << "the engine's";
        ASSERT_TRUE(cp->waitIdle());
        rectangles = 0;
        for (const board::CpPacket& p : cp->packets()) rectangles += p.header == 0xC00D2900;
        EXPECT_EQ(rectangles, c.threeD ? 1u : 0u);
        for (int32_t y = 0; y < 48; ++y)
            for (int32_t x = 0; x < 64; ++x)
                ASSERT_EQ(static_cast<const uint32_t*>(out->pvScan0)[y * 64 + x],
                          reference[size_t(at.y + y) * kSide + size_t(at.x + x)])
                    << x << "," << y;
        EngUnlockSurface(screen);
        EngUnlockSurface(out);
        EngDeleteSurface(outHandle);
    }
}

// A paint whose mix is outside the table is the engine's (R2 code 0x11
// reads as 1, black): on a turned screen its logical-layout copy goes back,
// so the rectangle (10, 20, 30, 25) is black at (H - 1 - y, x) and its
// surroundings keep the background.
TEST_F(TurnedDesktop, PaintOutsideTheMixTableLandsTurned) {
    ASSERT_NO_FATAL_FAILURE(BringUpTurned(1));
    SURFOBJ* screen = EngLockSurface(eng::Display(0)->surface);
    BRUSHOBJ* back = eng::CreateSolidBrush(0x00A0B0C0);
    BRUSHOBJ* solid = eng::CreateSolidBrush(0x00FFFFFF);
    CLIPOBJ* clip = EngCreateClip();
    eng::SetClipRects(clip, {{10, 20, 30, 25}});
    POINTL org{0, 0};
    RECTL all{0, 0, 64, 64};
    auto bitblt = reinterpret_cast<PFN_DrvBitBlt>(eng::Hook(INDEX_DrvBitBlt));
    ASSERT_TRUE(bitblt(screen, nullptr, nullptr, nullptr, nullptr, &all, nullptr, nullptr, back, &org, 0xF0F0));
    auto paint = reinterpret_cast<PFN_DrvPaint>(eng::Hook(INDEX_DrvPaint));
    EXPECT_TRUE(paint(screen, clip, solid, &org, 0x1111));
    const int32_t H = Pdev()->primary->cy;
    const OffscreenBlock* b = Primary();
    for (int32_t y = 18; y < 27; ++y)
        for (int32_t x = 8; x < 32; ++x) {
            const bool inside = x >= 10 && x < 30 && y >= 20 && y < 25;
            ASSERT_EQ(BlockPixel(b, H - 1 - y, x), inside ? 0u : 0x00A0B0C0u) << x << "," << y;
        }
    EngDeleteClip(clip);
    eng::DeleteBrush(solid);
    eng::DeleteBrush(back);
    EngUnlockSurface(screen);
}

// The shapes' fallbacks on a turned target go through the rotation shadow,
// and the accelerated forms turn their coordinates and brush origins: the
// turned screen holds the unturned picture turned.
TEST_F(TurnedDesktop, ShapesAreTheUnturnedOnesTurned) {
    constexpr int32_t kSide = 640, kLogicalHeight = 1280;
    ASSERT_NO_FATAL_FAILURE(BringUp());
    DrawShapes(client_);
    std::vector<uint32_t> reference(size_t(kSide) * kSide);
    for (int32_t y = 0; y < kSide; ++y)
        for (int32_t x = 0; x < kSide; ++x) reference[size_t(y) * kSide + x] = PrimaryPixel(x, y);
    EXPECT_EQ(reference[size_t(10) * kSide + 10], 0x00FFFF00u) << "the zigzag starts there";
    EXPECT_EQ(reference[size_t(250) * kSide + 100], 0x0040FF80u) << "inside the second rectangle";

    TearDown();
    SetUp();
    ASSERT_NO_FATAL_FAILURE(BringUpTurned(1));
    board::CurrentCommandProcessor()->clearLog();
    DrawShapes(client_);
    EXPECT_TRUE(board::CurrentCommandProcessor()->faults().empty());
    const OffscreenBlock* b = Primary();
    size_t wrong = 0;
    for (int32_t y = 0; y < kSide; ++y)
        for (int32_t x = 0; x < kSide; ++x)
            if (BlockPixel(b, kLogicalHeight - 1 - y, x) != reference[size_t(y) * kSide + x] && ++wrong <= 5)
                ADD_FAILURE() << x << "," << y << ": 0x" << std::hex << BlockPixel(b, kLogicalHeight - 1 - y, x)
                              << ", unturned 0x" << reference[size_t(y) * kSide + x];
    EXPECT_EQ(wrong, 0u);
}

// A fill of (0, 0, 10, 20) lands turned: on the screen (mode 1280 x 1024,
// logical 1024 x 1280) at (1260, 0, 1280, 10); on a 1024 x 768 device
// bitmap, whose block is 768 x 1024, at (748, 0, 768, 10); on a 200 x 100
// one at (80, 0, 100, 10). Evicted, a bitmap is the engine's picture again.
TEST_F(TurnedDesktop, FillsLandTurnedOnEachSurface) {
    ASSERT_NO_FATAL_FAILURE(BringUpTurned(1));
    PDEV* pdev = Pdev();
    auto create = reinterpret_cast<PFN_DrvCreateDeviceBitmap>(eng::Hook(INDEX_DrvCreateDeviceBitmap));
    struct Bitmap {
        SIZEL size;
        uint32_t handle;
        SURFOBJ* so;
        DeviceSurface* ds;
    } bitmaps[] = {{{1024, 768}, 0, nullptr, nullptr}, {{200, 100}, 0, nullptr, nullptr}};
    for (Bitmap& m : bitmaps) {
        m.handle = create(pdev, m.size, BMF_32BPP);
        ASSERT_NE(m.handle, 0u);
        m.so = EngLockSurface(m.handle);
        m.ds = static_cast<DeviceSurface*>(m.so->dhsurf);
        ASSERT_TRUE(m.ds->flags & kDsVideo);
        EXPECT_EQ(m.ds->cx, m.size.cx);
        EXPECT_EQ(m.ds->cy, m.size.cy);
        const auto* db = static_cast<const OffscreenBlock*>(m.ds->storage);
        EXPECT_TRUE(db->flags & kObRotated);
        EXPECT_EQ(db->width, uint32_t(m.size.cy));
        EXPECT_EQ(db->height, uint32_t(m.size.cx));
    }
    SURFOBJ* screen = EngLockSurface(eng::Display(0)->surface);

    struct Case {
        const char* what;
        SURFOBJ* target;
        RECTL turned;
    } const cases[] = {
        {"the screen", screen, {1260, 0, 1280, 10}},
        {"a 1024 x 768 device bitmap", bitmaps[0].so, {748, 0, 768, 10}},
        {"a 200 x 100 device bitmap", bitmaps[1].so, {80, 0, 100, 10}},
    };
    auto hook = reinterpret_cast<PFN_DrvBitBlt>(eng::Hook(INDEX_DrvBitBlt));
    BRUSHOBJ* clear = eng::CreateSolidBrush(0);
    BRUSHOBJ* solid = eng::CreateSolidBrush(0x00ABCDEF);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto* block = static_cast<const OffscreenBlock*>(static_cast<DeviceSurface*>(c.target->dhsurf)->storage);
        POINTL org{0, 0};
        RECTL all{0, 0, 64, 64};
        ASSERT_TRUE(hook(c.target, nullptr, nullptr, nullptr, nullptr, &all, nullptr, nullptr, clear, &org, 0xF0F0));
        RECTL r{0, 0, 10, 20};
        ASSERT_TRUE(hook(c.target, nullptr, nullptr, nullptr, nullptr, &r, nullptr, nullptr, solid, &org, 0xF0F0));
        const RECTL& t = c.turned;
        for (int32_t y = t.top; y <= t.bottom; ++y)
            for (int32_t x = t.left - 1; x < t.right; ++x) {
                const bool inside = x >= t.left && y < t.bottom;
                ASSERT_EQ(BlockPixel(block, x, y), inside ? 0x00ABCDEFu : 0u) << x << "," << y;
            }
    }

    // A switch away from the mode evicts the bitmaps.
    DeviceSurface* small = bitmaps[1].ds;
    auto assertMode = reinterpret_cast<PFN_DrvAssertMode>(eng::Hook(INDEX_DrvAssertMode));
    ASSERT_EQ(assertMode(pdev, FALSE), TRUE);
    ASSERT_TRUE(small->flags & kDsSystem);
    const auto* dib = static_cast<const SURFOBJ*>(small->storage);
    auto logical = [&](int32_t x, int32_t y) {
        return reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(dib->pvScan0) + y * dib->lDelta)[x];
    };
    for (int32_t y = 0; y <= 20; ++y)
        for (int32_t x = 0; x <= 10; ++x)
            ASSERT_EQ(logical(x, y), x < 10 && y < 20 ? 0x00ABCDEFu : 0u) << x << "," << y;

    ASSERT_EQ(assertMode(pdev, TRUE), TRUE);
    EXPECT_TRUE(Primary()->flags & kObRotated);
    eng::DeleteBrush(solid);
    eng::DeleteBrush(clear);
    EngUnlockSurface(screen);
    for (Bitmap& m : bitmaps) {
        EngUnlockSurface(m.so);
        reinterpret_cast<PFN_DrvDeleteDeviceBitmap>(eng::Hook(INDEX_DrvDeleteDeviceBitmap))(m.ds);
        EngDeleteSurface(m.handle);
    }
}

}  // namespace
}  // namespace hlxq::testing
