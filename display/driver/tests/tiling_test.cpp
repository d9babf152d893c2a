// The primary's layout switch on a running display: what the controllers
// show and what the CPU reads stay the same picture across every switch,
// drawing on a tiled primary (2D engine and engine fallbacks through the
// CPU's linear view) shows as on a linear one, the display and size checks,
// the full-screen client mode's switch and the display flags.
#include <gtest/gtest.h>

#include "display/driver/display_settings.h"
#include "display/driver/tests/draw_fixture.h"
#include "display/driver/tiling.h"
#include "include/display_services.h"
#include "include/vsl_escape.h"
#include "platform/board/scanout.h"
#include "platform/board/tiling.h"
#include "platform/core/win32.h"
#include "platform/user/gdi_draw.h"

namespace hlxq::testing {
namespace {

namespace board = platform::board;

// The display comes up macro-tiled, as the surface's enable makes it; each
// test starts from there (enabling again switches to the current layout).
class PrimaryTiling : public DrawTest {
protected:
    void SetUp() override {
        DrawTest::SetUp();
        BindRqmServices();
        ASSERT_EQ(Pdev()->flStatus & kStatusTiling, kStatusMacroTiled);
        ASSERT_TRUE(bEnableTiling(Pdev(), false));
        Idle();
    }
    static board::Board* Board() { return board::CurrentBoard(); }
    static std::vector<uint8_t> Shown() {
        Idle();
        board::ScanoutPicture p = board::ReadScanout(*Board());
        EXPECT_TRUE(p.on) << p.why;
        return p.rgb;
    }
    uint32_t Layout() { return Pdev()->flStatus & kStatusTiling; }
    // The switch run by this program's copy of the driver code, whose
    // memory services must be bound as the loaded driver's are.
    void Switch(uint32_t state) {
        BindRqmServices();
        vSwitchTiling(Pdev(), state);
        Idle();
    }
    // The layout bits of the first controller's offset control (0x8000
    // macro, 0x2000 micro).
    static uint32_t ScanLayout() { return Board()->peekRegister(0x228 / 4) & 0xA000; }
    // A surface register of the board that shows the CPU the primary linear.
    bool PrimaryRegisterBound(board::TileLayout layout) {
        for (uint32_t i = 0; i < board::surfreg::kCount; ++i) {
            const board::SurfaceWindows::Window w = Board()->surfaceWindows()->window(i);
            if (w.span && w.layout == layout && w.pitch == Primary()->pitch &&
                w.span >= uint64_t{Primary()->pitch} * kHeight)
                return true;
        }
        return false;
    }
    // A conversion through strips copies each band of lines out and back;
    // through the temporary block it is two copies in all.
    static bool ConvertedByStrips() { return Packets({0x92}).size() > 2; }
    // Drawing that the 2D engine does and drawing the engine falls back on
    // (a halftone stretch and a keyed-off mask through the CPU's view).
    void Draw() {
        client_.run([] {
            HDC screen = GetDC(0);
            HBRUSH band = CreateSolidBrush(0x00C08020);
            SelectObject(screen, band);
            EXPECT_TRUE(PatBlt(screen, 10, 20, 300, 200, PATCOPY));
            EXPECT_TRUE(PatBlt(screen, 60, 70, 333, 41, DSTINVERT));
            EXPECT_TRUE(BitBlt(screen, 300, 100, 257, 90, screen, 5, 15, SRCCOPY));
            SetStretchBltMode(screen, HALFTONE);
            EXPECT_TRUE(StretchBlt(screen, 700, 500, 150, 97, screen, 0, 0, 300, 200, SRCCOPY));
            DeleteObject(band);
            ReleaseDC(0, screen);
        });
        Idle();
    }
};

TEST_F(PrimaryTiling, EnablingTurnsMacroTilingOn) {
    EXPECT_EQ(Layout(), kStatusMacroTiled);
    EXPECT_TRUE(Pdev()->flStatus & kStatusTilingSwitched);
    EXPECT_EQ(Primary()->flags & (kObMacroTiled | kObMicroTiled), kObMacroTiled);
    EXPECT_EQ(Primary()->pitchOffset >> 30, 1u) << "bit 30: macro";
    EXPECT_EQ(ScanLayout(), 0x8000u);
    EXPECT_TRUE(Board()->peekRegister(0x228 / 4) & 0x200);
    EXPECT_TRUE(PrimaryRegisterBound(board::TileLayout::Macro));
    // Where flCaps3 keeps the primary linear, only a forced enable tiles it.
    Switch(0);
    Pdev()->flCaps3 |= kCaps3NoPrimaryTiling;
    EXPECT_FALSE(bEnableTiling(Pdev(), false));
    EXPECT_EQ(Layout(), 0u);
    EXPECT_TRUE(bEnableTiling(Pdev(), true));
    EXPECT_EQ(Layout(), kStatusMacroTiled);
    vDisableTiling(Pdev(), false);
    EXPECT_EQ(Layout(), kStatusMacroTiled);
    vDisableTiling(Pdev(), true);
    EXPECT_EQ(Layout(), 0u);
}

// Each switch, by the temporary block or (while panning refuses it) in
// place by strips, leaves the picture and the CPU's view as they were; the
// register the CPU sees the primary through follows the layout.
TEST_F(PrimaryTiling, EverySwitchKeepsThePicture) {
    Seed();
    ASSERT_NO_FATAL_FAILURE(Draw());
    const std::vector<uint8_t> before = Shown();
    const auto reference = Snapshot();
    const struct Step {
        const char* name;
        uint32_t state;
        bool strips;
        uint32_t scan;
        board::TileLayout layout;
    } steps[] = {
        {"macro to linear", 0, false, 0, board::TileLayout::Linear},
        {"linear to micro", kStatusMicroTiled, false, 0x2000, board::TileLayout::Micro},
        {"micro to both", kStatusTiling, false, 0xA000, board::TileLayout::MacroMicro},
        {"both to macro by strips", kStatusMacroTiled, true, 0x8000, board::TileLayout::Macro},
        {"macro to linear by strips", 0, true, 0, board::TileLayout::Linear},
        {"linear to macro", kStatusMacroTiled, false, 0x8000, board::TileLayout::Macro},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        Cp()->clearLog();
        if (s.strips) Pdev()->flStatus |= 0x80;  // panning: no room for the temporary block's view
        Switch(s.state);
        Pdev()->flStatus &= ~0x80u;
        if (s.strips) vProgramScanout(Pdev(), s.state);  // the panning views moved the start; put it back
        EXPECT_EQ(Layout(), s.state);
        EXPECT_EQ(ScanLayout(), s.scan);
        EXPECT_EQ(ConvertedByStrips(), s.strips);
        if (s.layout != board::TileLayout::Linear) {
            EXPECT_TRUE(PrimaryRegisterBound(s.layout));
        }
        EXPECT_TRUE(Shown() == before);
        ExpectScreenEquals(*reference);
    }
}

// The same drawing on a tiled primary and on a linear one shows the same picture.
TEST_F(PrimaryTiling, DrawingOnATiledPrimaryShowsAsOnALinearOne) {
    Seed();
    ASSERT_NO_FATAL_FAILURE(Draw());
    EXPECT_TRUE(Cp()->faults().empty());
    const std::vector<uint8_t> tiled = Shown();
    Switch(0);
    ASSERT_EQ(Layout(), 0u);
    Seed();
    ASSERT_NO_FATAL_FAILURE(Draw());
    EXPECT_TRUE(Shown() == tiled);
}

// Switching to the layout the primary has converts nothing, yet bit 16 of
// the offset control is cleared for the switch and put back.
TEST_F(PrimaryTiling, SwitchingToTheCurrentLayoutOnlyHoldsBit16) {
    const uint32_t control = Board()->peekRegister(0x228 / 4);
    Board()->writeRegister(0x228 / 4, control | 0x10000);
    Cp()->clearLog();
    Board()->clearLog();
    Switch(kStatusMacroTiled);
    EXPECT_TRUE(Packets({0x92}).empty());
    const std::vector<uint32_t> writes = Board()->writesTo(0x228 / 4);
    ASSERT_GE(writes.size(), 2u);
    EXPECT_FALSE(writes.front() & 0x10000);
    EXPECT_TRUE(writes.back() & 0x10000);
    EXPECT_EQ(Board()->peekRegister(0x228 / 4), control | 0x10000);
}

// A primary whose display address is not a multiple of 4 KB is not
// macro-tiled; a refused layout leaves the controllers showing it linear.
TEST_F(PrimaryTiling, MisplacedOrRefusedPrimariesStayLinear) {
    Switch(0);
    auto* b = const_cast<OffscreenBlock*>(Primary());
    const uint32_t shown = b->regionOffset;  // the display address
    b->regionOffset += 0x400;
    Cp()->clearLog();
    Switch(kStatusMacroTiled);
    b->regionOffset = shown;
    EXPECT_EQ(Layout(), 0u);
    EXPECT_EQ(b->flags & kObMacroTiled, 0u);
    EXPECT_TRUE(Packets({0x92}).empty());

    Pdev()->flCaps |= kCapsDisableTiling;
    Board()->writeRegister(0x228 / 4, Board()->peekRegister(0x228 / 4) | 0x8000);
    Switch(kStatusMacroTiled);
    Pdev()->flCaps &= ~kCapsDisableTiling;
    EXPECT_EQ(Layout(), 0u);
    EXPECT_EQ(ScanLayout(), 0u);
    EXPECT_EQ(Board()->peekRegister(0x224 / 4), shown | 0x80000000u);
}

// Which modes, depths and chips may be tiled.
TEST_F(PrimaryTiling, TheDisplayCheckFollowsChipDepthAndModeSize) {
    const struct Case {
        const char* name;
        uint32_t family, bytes, width, height, controllers, state;
        bool allowed;
    } cases[] = {
        {"1600 x 1200", 44, 4, 1600, 1200, 1, kStatusMacroTiled, true},
        {"1600 x 1201", 44, 4, 1600, 1201, 1, kStatusMacroTiled, false},
        {"1601 x 1200", 44, 4, 1601, 1200, 1, kStatusMacroTiled, false},
        {"2048 x 1152", 44, 4, 2048, 1152, 1, kStatusMacroTiled, true},
        {"1280 x 1024 on both controllers", 44, 4, 1280, 1024, 3, kStatusMacroTiled, true},
        {"1280 x 1025 on both controllers", 44, 4, 1280, 1025, 3, kStatusMacroTiled, false},
        {"1280 x 1025 on one controller", 44, 4, 1280, 1025, 1, kStatusMacroTiled, true},
        {"the size rule is family 44's", 8, 4, 1601, 1200, 1, kStatusMacroTiled, true},
        {"three bytes a pixel", 44, 3, 1024, 768, 1, kStatusMacroTiled, false},
        {"one byte on family 44", 44, 1, 1024, 768, 1, kStatusMacroTiled, true},
        {"one byte elsewhere", 8, 1, 1024, 768, 1, kStatusMacroTiled, false},
        {"micro on family 44", 44, 2, 1024, 768, 1, kStatusMicroTiled, true},
        {"micro elsewhere", 8, 4, 1024, 768, 1, kStatusMicroTiled, false},
        {"micro at one byte", 44, 1, 1024, 768, 1, kStatusMicroTiled, false},
        {"linear is always allowed", 44, 3, 1601, 1201, 3, 0, true},
    };
    PDEV* pdev = Pdev();
    const PDEV saved = *pdev;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pdev->ulFamily = c.family;
        pdev->cBytesPerPixel = c.bytes;
        pdev->cxScreen = c.width;
        pdev->cyScreen = c.height;
        pdev->flControllers = c.controllers;
        EXPECT_EQ(bTilingAllowedForDisplays(pdev, c.state), c.allowed);
    }
    *pdev = saved;
    EXPECT_TRUE(bModeExceeds(1600, 1201, 1600, 1200));
    EXPECT_FALSE(bModeExceeds(1600, 1200, 1600, 1200));
    EXPECT_FALSE(bModeExceeds(2048, 1152, 1600, 1200));
}

// A display that reports itself busy (status bits 0-1 of its controller's
// description) refuses tiling; a failed query does not.
TEST_F(PrimaryTiling, ADisplayThatObjectsRefusesTiling) {
    const struct {
        uint32_t status;
        bool fails, allowed;
    } rows[] = {{0x1, false, false}, {0x2, false, false}, {0x4, false, true}, {0x3, true, true}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.status);
        Script(kvl::IOCTL_KVL_VSL_ESCAPE, [r](const uint8_t* in, uint32_t, uint32_t) {
            std::vector<uint32_t> reply(19, 0);
            reply[0] = 76;
            reply[16] = r.status;
            uint32_t function = 0;
            std::memcpy(&function, in + 4, 4);
            if (r.fails || function != vslesc::VSLESC_CONTROLLER_GET_DISPLAY_INFO) return Status(87);
            return Words(reply);
        });
        EXPECT_EQ(bTilingAllowedForDisplays(Pdev(), kStatusMacroTiled), r.allowed);
    }
}

// Display flags: 0x2 while the primary may be macro-tiled, 0x4 macro, 0x10 micro.
TEST_F(PrimaryTiling, DisplayFlagsReportTheLayout) {
    EXPECT_EQ(ulDisplayFlags(Pdev()), 0x2u | 0x4u);
    Pdev()->flCaps |= kCapsDisableTiling;
    EXPECT_EQ(ulDisplayFlags(Pdev()), 0x4u);
    Pdev()->flCaps &= ~kCapsDisableTiling;
    Switch(kStatusMicroTiled);
    EXPECT_EQ(ulDisplayFlags(Pdev()), 0x2u | 0x10u);
}

// The full-screen client mode switches the primary to the layout its flags
// ask for (bit 31 macro, bit 30 micro) with the picture kept; leaving puts
// back the layout saved at entry when something switched it meanwhile.
TEST_F(PrimaryTiling, TheClientModeSwitchesTheLayout) {
    Script(kvl::IOCTL_KVL_VSL_SET_CONTROLLER_FLAG, [](auto...) { return Status(0); });
    Seed();
    const std::vector<uint8_t> before = Shown();
    ASSERT_EQ(Private(kDsScanoutTiling, {8, 1u | 1u << 30}, nullptr, 0), 0);
    EXPECT_EQ(Layout(), kStatusMicroTiled);
    EXPECT_EQ(ScanLayout(), 0x2000u);
    EXPECT_TRUE(Shown() == before);
    // A mode switch's return asks for macro tiling while the client runs.
    Switch(kStatusMacroTiled);
    ASSERT_EQ(Layout(), kStatusMacroTiled);
    ASSERT_EQ(Private(kDsScanoutTiling, {8, 0}, nullptr, 0), 0);
    EXPECT_EQ(Layout(), kStatusMicroTiled);
    EXPECT_TRUE(Shown() == before);

    // A layout the displays refuse is not served.
    Pdev()->flCaps |= kCapsDisableTiling;
    EXPECT_EQ(Private(kDsScanoutTiling, {8, 1u | 1u << 31}, nullptr, 0), 2);
    EXPECT_EQ(Layout(), kStatusMicroTiled);
    Pdev()->flCaps &= ~kCapsDisableTiling;
}

// The two roads a user gets: by default the surface comes up macro-tiled;
// with capability word 3 bit 0x8 (the miniport's "keep the primary linear")
// it stays linear. Either way the controllers show what the CPU wrote, a
// switch away leaves the primary linear and the way back restores the layout.
class TilingRoads : public DisplayDriverTest {
protected:
    static board::Board* Board() { return board::CurrentBoard(); }
    const OffscreenBlock* Primary() { return static_cast<const OffscreenBlock*>(Pdev()->primary->storage); }
    int32_t AssertMode(bool enable) {
        auto assertMode = reinterpret_cast<PFN_DrvAssertMode>(eng::Hook(INDEX_DrvAssertMode));
        return assertMode(Pdev(), enable ? TRUE : FALSE);
    }
    bool AnyRegisterBound() {
        for (uint32_t i = 0; i < board::surfreg::kCount; ++i)
            if (Board()->surfaceWindows()->window(i).span) return true;
        return false;
    }
    // Pixels written through the CPU's view, at tile corners and the
    // screen's last pixel, read back from the scan-out.
    void ExpectShownAsWritten(const char* when, bool write = true) {
        SCOPED_TRACE(when);
        struct Dot {
            uint32_t x, y, rgb;
        };
        const uint32_t w = Pdev()->cxScreen, h = Pdev()->cyScreen;
        const Dot dots[] = {{255, 71, 0x102030}, {256, 72, 0x405060}, {100, 599, 0x708090}, {700, h - 8, 0xA0B0C0},
                            {w - 1, h - 1, 0xD0E0F0}};  // clear of the pointer at the top left
        const OffscreenBlock* b = Primary();
        if (write)
            for (const Dot& d : dots) std::memcpy(b->cpu + size_t(d.y) * b->pitch + 4 * d.x, &d.rgb, 4);
        board::ScanoutPicture p = board::ReadScanout(*Board());
        ASSERT_TRUE(p.on) << p.why;
        for (const Dot& d : dots) {
            const uint8_t* px = &p.rgb[(size_t(d.y) * p.width + d.x) * 3];
            EXPECT_EQ(uint32_t(px[0]) << 16 | uint32_t(px[1]) << 8 | px[2], d.rgb) << d.x << ", " << d.y;
        }
    }
};

TEST_F(TilingRoads, DefaultIsMacroTiledAndTheOptionKeepsItLinear) {
    struct Road {
        const char* what;
        uint32_t caps3;
        uint32_t layout;  // flStatus bits
        uint32_t scan;    // 0x228's layout bits
        board::TileLayout shown;
    } const roads[] = {
        {"default", 0, kStatusMacroTiled, 0x8000, board::TileLayout::Macro},
        {"kept linear", kCaps3NoPrimaryTiling, 0, 0, board::TileLayout::Linear},
    };
    Script(kvl::IOCTL_VIDEO_RESET_DEVICE, [](auto...) {
        for (uint32_t i = 0; i < board::surfreg::kCount * 4; ++i) board::CurrentBoard()->pokeRegister(0xB04 / 4 + i, 0);
        return Status(0);
    });
    StartMiniport();
    for (const Road& r : roads) {
        SCOPED_TRACE(r.what);
        Script(kvl::IOCTL_KVL_QUERY_FEATURE_FLAGS, [c = r.caps3](auto...) { return Words({0, 0, c, 0}); });
        ASSERT_TRUE(eng::LoadDriver("hlxq"));
        ASSERT_TRUE(eng::EnableDisplay(0)) << LogText();
        ASSERT_EQ(Pdev()->flCaps3 & kCaps3NoPrimaryTiling, r.caps3);
        EXPECT_EQ(Pdev()->flStatus & kStatusTiling, r.layout);
        EXPECT_EQ(Board()->peekRegister(0x228 / 4) & 0xA000, r.scan);
        EXPECT_EQ(board::ReadScanout(*Board()).layout, r.shown);
        EXPECT_EQ(AnyRegisterBound(), r.layout != 0) << "the CPU's linear view of a tiled primary";
        ExpectShownAsWritten("enabled");

        ASSERT_EQ(AssertMode(false), TRUE);
        EXPECT_EQ(Pdev()->flStatus & kStatusTiling, 0u) << "switched away: linear";
        EXPECT_FALSE(AnyRegisterBound());
        ASSERT_EQ(AssertMode(true), TRUE);
        EXPECT_EQ(Pdev()->flStatus & kStatusTiling, r.layout) << "the way back";
        EXPECT_EQ(Board()->peekRegister(0x228 / 4) & 0xA000, r.scan);
        ExpectShownAsWritten("after the way back");
        eng::UnloadDriver();
    }
}

// An 800 x 600 desktop with both tilings: 600 rows are not whole 16-row
// bands, yet the CPU's view holds every row, the last ones too, and the
// controllers show what it wrote there.
TEST_F(TilingRoads, ALastPartBandIsInTheCpusViewToo) {
    ASSERT_NO_FATAL_FAILURE(BringUp());
    DEVMODEW mode = eng::DevModeFor(0);
    mode.dmPelsWidth = 800;
    mode.dmPelsHeight = 600;
    ASSERT_TRUE(eng::ChangeMode(0, mode)) << LogText();
    ASSERT_EQ(Pdev()->cyScreen, 600u);
    BindRqmServices();
    vSwitchTiling(Pdev(), kStatusTiling);
    ASSERT_TRUE(board::CurrentCommandProcessor()->waitIdle());
    ASSERT_EQ(Pdev()->flStatus & kStatusTiling, kStatusTiling);
    bool covered = false;
    for (uint32_t i = 0; i < board::surfreg::kCount; ++i) {
        const board::SurfaceWindows::Window w = Board()->surfaceWindows()->window(i);
        covered |= w.layout == board::TileLayout::MacroMicro && w.span >= uint64_t{Primary()->pitch} * 600;
    }
    EXPECT_TRUE(covered);
    ExpectShownAsWritten("both tilings");
    // In place (panning refuses the temporary block): the last band is 8 of 16 lines.
    Pdev()->flStatus |= 0x80;
    vSwitchTiling(Pdev(), kStatusMacroTiled);
    Pdev()->flStatus &= ~0x80u;
    vProgramScanout(Pdev(), kStatusMacroTiled);
    ASSERT_TRUE(board::CurrentCommandProcessor()->waitIdle());
    ASSERT_EQ(Pdev()->flStatus & kStatusTiling, kStatusMacroTiled);
    ExpectShownAsWritten("by strips to macro tiling", false);
}

}  // namespace
}  // namespace hlxq::testing
