// The controller object's timing adjustments on the board: what a display
// object's adjustment record does to a programmed CRTC's timing registers
// and pixel clock, the requests it refuses or leaves alone, and the LT40
// form.
#include <cstdlib>
#include <cstring>

#include "miniport/displays/shared.h"
#include "miniport/tests/hcu_object_fixture.h"

namespace hlxqm::testing {
namespace {

// 1024 x 768 at 60 Hz from the built-in table: total 1344 (167 characters
// in the register), display 1024, sync at 1048 (131 characters) 17
// characters wide, negative; 806 lines (805), sync at 771 (770) 6 lines
// wide, negative; 65 MHz.
constexpr uint32_t kH = 0x007F00A7, kHSync = 0x00910418, kV = 0x02FF0325, kVSync = 0x00860302;

TimingAdjustmentRecord Request(uint16_t hTotal, uint16_t hSync, uint16_t vTotal, uint16_t vSync, uint8_t flags = 0) {
    TimingAdjustmentRecord r{};
    r.hTotal = hTotal;
    r.hSyncStart = hSync;
    r.vTotal = vTotal;
    r.vSyncStart = vSync;
    r.flags = flags;
    return r;
}

class HcuAdjustTest : public HcuObjectTest {
protected:
    void Start(uint32_t familyCode = family::MT61) { EnableObject(DefaultBoard(), familyCode, 0); }
    uint32_t Reg(uint32_t byteOffset) { return board_->peekRegister(byteOffset / 4); }
    void SetMode(uint32_t crtc, VslModeRecord mode = {0, 1024, 768, 32, 60}) {
        ASSERT_EQ(hooks_->setModeGeneral(&context_, crtc, &mode, 0, mode.width, dtype::kCrt, nullptr), 1u);
    }
    uint32_t Adjust(const TimingAdjustmentRecord& r, uint32_t crtc = 0) {
        return object_.SetAdjustmentTimings(&context_, crtc, &r, nullptr);
    }
    void ExpectTiming(uint32_t crtc, uint32_t h, uint32_t hSync, uint32_t v, uint32_t vSync) {
        const uint32_t base = crtc ? 0x300 : 0x200;
        EXPECT_EQ(Reg(base), h);
        EXPECT_EQ(Reg(base + 4), hSync);
        EXPECT_EQ(Reg(base + 8), v);
        EXPECT_EQ(Reg(base + 12), vSync);
    }
    // The clock the PLL runs, within the divider search's first tolerance
    // grown a little (the search accepts 25/10000 and widens from there).
    void ExpectClock(uint32_t crtc, uint32_t clock) {
        const uint32_t got = hooks_->getPixelClock(&context_, crtc);
        EXPECT_LE(std::abs(static_cast<int>(got) - static_cast<int>(clock)), static_cast<int>(clock / 200))
            << "clock " << got << " for " << clock;
    }
};

TEST_F(HcuAdjustTest, InstalledByFamilyAndRule) {
    Start();
    EXPECT_EQ(object_.SetAdjustmentTimings, hooks_->setAdjustmentTimings);
    Start(family::LT40);
    EXPECT_EQ(object_.SetAdjustmentTimings, hooks_->setAdjustmentTimings);
    // LT40's own mode set takes its own adjustment, and only with the hook.
    SetDword("HCURULE_V9UseOriSetmode", 1);
    Reenable(family::LT40);
    EXPECT_EQ(object_.SetAdjustmentTimings, hooks_->setAdjustmentTimingsLt40);
    SetDword("HCUHOOK_SetAdjustmentTimings", 0);
    Reenable(family::LT40);
    EXPECT_EQ(object_.SetAdjustmentTimings, nullptr);
}

TEST_F(HcuAdjustTest, NewTotalsAndSyncStartsKeepTheSyncInside) {
    // Each row starts from the mode set. A new total keeps the refresh:
    // clock = 60 x (v total + 1) x (h total + 1) / 1250; 0 means the PLL
    // was left alone.
    struct Case {
        const char* what;
        TimingAdjustmentRecord r;
        uint32_t h, hSync, v, vSync;
        uint32_t clock;
    };
    const Case kCases[] = {
        {"shorter line", Request(160, 0, 0, 0), 0x007F00A0, kHSync, kV, kVSync, 6228},  // 60 x 806 x 161
        {"line ending with the sync", Request(148, 0, 0, 0), 0x007F0094, kHSync, kV, kVSync, 5764},
        {"line ending inside the sync", Request(147, 0, 0, 0), kH, kHSync, kV, kVSync, 0},
        {"sync moved on", Request(0, 1100, 0, 0), kH, 0x0091044C, kV, kVSync, 0},
        {"sync ending at the total", Request(0, 1200, 0, 0), kH, 0x009104B0, kV, kVSync, 0},
        {"sync past the total", Request(0, 1208, 0, 0), kH, kHSync, kV, kVSync, 0},
        {"taller frame", Request(0, 0, 820, 0), kH, kHSync, 0x02FF0334, kVSync, 6620},  // 60 x 821 x 168
        {"frame ending with the sync", Request(0, 0, 776, 0), kH, kHSync, 0x02FF0308, kVSync, 6265},
        {"frame ending inside the sync", Request(0, 0, 775, 0), kH, kHSync, kV, kVSync, 0},
        {"vertical sync at the end", Request(0, 0, 0, 799), kH, kHSync, kV, 0x0086031F, 0},
        {"vertical sync past the end", Request(0, 0, 0, 800), kH, kHSync, kV, kVSync, 0},
        // A sync start checked against the new total given with it.
        {"sync and a shorter line", Request(150, 1000, 0, 0), 0x007F0096, 0x009103E8, kV, kVSync, 5841},
        {"a refused field leaves the other", Request(140, 0, 830, 0), kH, kHSync, 0x02FF033E, kVSync, 6701},
    };
    for (const Case& k : kCases) {
        SCOPED_TRACE(k.what);
        Start();
        SetMode(0);
        ExpectTiming(0, kH, kHSync, kV, kVSync);
        const uint32_t dividers = board_->pll(0x07);
        EXPECT_EQ(Adjust(k.r), 1u);
        ExpectTiming(0, k.h, k.hSync, k.v, k.vSync);
        if (k.clock) ExpectClock(0, k.clock);
        else EXPECT_EQ(board_->pll(0x07), dividers);
    }
}

TEST_F(HcuAdjustTest, RestoreFlagsPutBackWhatTheModeSetProgrammed) {
    Start();
    SetMode(1);
    ASSERT_EQ(Adjust(Request(160, 1100, 820, 790), 1), 1u);
    ExpectTiming(1, 0x007F00A0, 0x0091044C, 0x02FF0334, 0x00860316);
    // The horizontal total alone, then the rest; the clock follows the totals.
    ASSERT_EQ(Adjust(Request(0, 0, 0, 0, adjflag::kRestoreHTotal), 1), 1u);
    ExpectTiming(1, kH, 0x0091044C, 0x02FF0334, 0x00860316);
    ExpectClock(1, 6620);  // 60 x 821 x 168 / 1250
    ASSERT_EQ(Adjust(Request(0, 0, 0, 0, adjflag::kRestoreVTotal | adjflag::kRestoreHSync | adjflag::kRestoreVSync),
                     1),
              1u);
    ExpectTiming(1, kH, kHSync, kV, kVSync);
    ExpectClock(1, 6499);  // 60 x 806 x 168 / 1250
    EXPECT_EQ(context_.timingWords[1][0], kH);
}

TEST_F(HcuAdjustTest, RequestsThatChangeNothing) {
    struct Case {
        const char* what;
        uint32_t crtc;
        VslModeRecord mode;
        const char* rule;
        uint32_t result;
    };
    const Case kCases[] = {
        // Small modes keep their timing; 640 x 480 is adjusted (see below).
        {"320 x 240", 0, {0x4002, 320, 240, 32, 60}, nullptr, 1},
        {"a CRTC without a mode", 1, {0, 1024, 768, 32, 60}, nullptr, 0},
        {"no such CRTC", 2, {0, 1024, 768, 32, 60}, nullptr, 0},
        {"the BIOS programs the PLL", 0, {0, 1024, 768, 32, 60}, "HCURULE_UseBiosToSetModePLL", 1},
    };
    for (const Case& k : kCases) {
        SCOPED_TRACE(k.what);
        Start();
        if (k.rule) {
            SetDword(k.rule, 1);
            Reenable(family::MT61);
        }
        SetMode(0, k.mode);
        const uint32_t before[5] = {Reg(0x200), Reg(0x204), Reg(0x208), Reg(0x20C), board_->pll(0x07)};
        EXPECT_EQ(Adjust(Request(160, 0, 820, 0), k.crtc), k.result);
        const uint32_t after[5] = {Reg(0x200), Reg(0x204), Reg(0x208), Reg(0x20C), board_->pll(0x07)};
        EXPECT_EQ(std::memcmp(before, after, sizeof(before)), 0);
    }
    // 640 x 480 (sync ends at character 94): a total of 96 is taken.
    SetDword("HCURULE_UseBiosToSetModePLL", 0);
    Start();
    SetMode(0, {0, 640, 480, 32, 60});
    EXPECT_EQ(Adjust(Request(96, 0, 0, 0)), 1u);
    EXPECT_EQ(Reg(0x200) & 0x3FF, 96u);
    EXPECT_EQ(Adjust(TimingAdjustmentRecord{}), 1u);
}

TEST_F(HcuAdjustTest, ClockAloneAndNamedDividers) {
    Start();
    SetMode(0);
    // A clock alone reprograms the PLL and leaves the timing.
    TimingAdjustmentRecord r{};
    r.pixelClock = 7000;
    ASSERT_EQ(Adjust(r), 1u);
    ExpectTiming(0, kH, kHSync, kV, kVSync);
    ExpectClock(0, 7000);
    // New totals with the caller's dividers: they go into the PLL as given
    // (MT61 keeps the reference divider at bit 18).
    r = Request(160, 0, 0, 0);
    r.referenceDivider = 12;
    r.feedbackDivider = 100;
    ASSERT_EQ(Adjust(r), 1u);
    EXPECT_EQ((board_->pll(0x03) >> 18) & 0x3FF, 12u);
    EXPECT_EQ(board_->pll(0x07) & 0x7FF, 100u);
    // In test environments 2 and 3 the PLL stays, the timing changes.
    SetDword("VSLTestEnvr", 2);
    Reenable(family::MT61);
    SetMode(0);
    const uint32_t dividers = board_->pll(0x07);
    ASSERT_EQ(Adjust(Request(160, 0, 0, 0)), 1u);
    EXPECT_EQ(Reg(0x200), 0x007F00A0u);
    EXPECT_EQ(board_->pll(0x07), dividers);
}

TEST_F(HcuAdjustTest, NativePanelClockTakesTheBiosPanelDividers) {
    // The LCD table fixes reference divider 6, feedback divider 0x123 and
    // post-divider index 3 (divider 8, written back as code 3).
    platform::board::BoardConfig config = DefaultBoard();
    config.bios.hasLcdTable = true;
    config.bios.lcd.referenceDivider = 6;
    config.bios.lcd.feedbackDivider = 0x123;
    config.bios.lcd.postDividerIndex = 3;
    EnableObject(config, family::PZ2, 128);
    SetMode(0);
    TimingAdjustmentRecord r{};
    r.pixelClock = 6000;
    r.flags = adjflag::kNativePanelClock;
    ASSERT_EQ(Adjust(r), 1u);
    EXPECT_EQ(board_->pll(0x03) & 0x3FF, 6u);
    EXPECT_EQ(board_->pll(0x07) & 0x7FF, 0x123u);
    EXPECT_EQ((board_->pll(0x07) >> 16) & 7, 3u);
    ExpectTiming(0, kH, kHSync, kV, kVSync);
    // Without the flag the clock asked for is searched.
    r.flags = 0;
    ASSERT_EQ(Adjust(r), 1u);
    ExpectClock(0, 6000);
}

TEST_F(HcuAdjustTest, Lt40FormScalesTheVerticalSyncAndTakesTheModesSyncWidth) {
    Start(family::LT40);
    SetDword("HCURULE_V9UseOriSetmode", 1);
    Reenable(family::LT40);
    SetMode(0);
    ASSERT_EQ(Reg(0x20C), kVSync);
    // 806 lines to 821: the sync start follows, 770 x 820 / 805 = 784.
    ASSERT_EQ(Adjust(Request(0, 0, 820, 0)), 1u);
    EXPECT_EQ(Reg(0x208), 0x02FF0334u);
    EXPECT_EQ(Reg(0x20C), 0x00860310u);
    const uint32_t got = hooks_->getPixelClock(&context_, 0);
    EXPECT_LE(std::abs(static_cast<int>(got) - 6620), 6620 / 100) << got;
    // A new sync start takes the width of the mode's built-in timing (17).
    board_->pokeRegister(0x204 / 4, (Reg(0x204) & ~0x3F0000u) | 3u << 16);
    ASSERT_EQ(Adjust(Request(0, 1100, 0, 0)), 1u);
    EXPECT_EQ(Reg(0x204), 0x0091044Cu);
    // The second CRTC is not this form's.
    EXPECT_EQ(Adjust(Request(160, 0, 0, 0), 1), 0u);
}

// What the display object was handed with its mode: VSL's way back to the
// controller.
struct Callback {
    VslTimingCallback call;
    void* vsl;
    uint32_t controller;
};
Callback gCallback;

class HcuAdjustThroughVslTest : public VslTest {};

TEST_F(HcuAdjustThroughVslTest, DisplayAdjustmentReachesTheControllerDrivingIt) {
    ASSERT_EQ(Load(), 0u);
    ASSERT_EQ(Initialize(), 1u);
    Give(0, 0, 0x1);
    VslDisplayObject* o = H().displays[0].object;
    o->DisplayOperationMask &= ~dispop::kSetModeExtended;
    o->SetDisplayMode = [](DisplayContext*, const VslModeRecord*, uint32_t controller, VslTimingCallback call,
                           void* vsl) -> uint32_t {
        gCallback = {call, vsl, controller};
        return 1;
    };
    gCallback = {};
    const VslModeRecord mode{0, 1024, 768, 32, 60};
    ASSERT_NE(hooks_->setModeEx(&H(), 0, &mode, 0, 1024, 1), 0u);
    ASSERT_NE(gCallback.call, nullptr);
    EXPECT_EQ(gCallback.controller, 0u);
    // The sync of 1024 x 768 ends at character 148: a total of 160 is taken.
    const TimingAdjustmentRecord r = Request(160, 0, 0, 0);
    EXPECT_EQ(gCallback.call(gCallback.vsl, 0, &r), 1u);
    EXPECT_EQ(board_->peekRegister(0x200 / 4) & 0x3FF, 160u);
    // A controller not in use, one that does not exist, and no record.
    EXPECT_EQ(gCallback.call(gCallback.vsl, 1, &r), 0u);
    EXPECT_EQ(gCallback.call(gCallback.vsl, 7, &r), 0u);
    EXPECT_EQ(gCallback.call(gCallback.vsl, 0, nullptr), 0u);
}

}  // namespace
}  // namespace hlxqm::testing
