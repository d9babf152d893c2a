// The controller object's timed bandwidth operations: the timing record of a
// mode or of the running CRTC, the second mode figure, the overlay figures,
// the debug bits and the flicker work-around of the display FIFO, and the
// free bandwidth taken from the memory PLL.
#include <cstring>

#include "miniport/tests/hcu_object_fixture.h"

namespace hlxqm::testing {
namespace {

namespace pb = platform::board;

// Built-in rows in pixels and lines (flags, h total/display/sync start/width,
// v total/display/sync start/width, clock, borders left/right/top/bottom).
constexpr VslCrtcTiming k640x480{0xC, 800, 640, 656, 96, 525, 480, 490, 2, 2518, 1, 1, 8, 8, {}};
constexpr VslCrtcTiming k1280x1024{0, 1688, 1280, 1328, 112, 1066, 1024, 1025, 3, 10800, 0, 0, 0, 0, {}};

bool Same(const VslCrtcTiming& a, const VslCrtcTiming& b) { return std::memcmp(&a, &b, sizeof(a)) == 0; }

class HcuBandwidthExtraTest : public HcuObjectTest {
protected:
    void Start(uint32_t familyCode = family::MT61) { EnableObject(DefaultBoard(), familyCode, 128); }
    uint32_t Reg(uint32_t byteOffset) { return board_->peekRegister(byteOffset / 4); }
    void Poke(uint32_t byteOffset, uint32_t value) { board_->pokeRegister(byteOffset / 4, value); }
    static void ExpectFixed(HcuFixed got, HcuFixed want) {
        EXPECT_EQ(got.whole, want.whole);
        EXPECT_EQ(got.parts, want.parts);
    }
};

// With the flag set the record is the timing of the caller's mode, whether
// or not the CRTC runs anything; without it, the timing the CRTC runs.
TEST_F(HcuBandwidthExtraTest, TimingRecordOfTheCallersModeOrOfTheRunningCrtc) {
    Start();
    ASSERT_NE(object_.GetModeTimingRecord, nullptr);
    const VslModeRecord sxga{0, 1280, 1024, 32, 60};
    VslCrtcTiming t{};
    // Nothing programmed yet: the mode's timing is still known.
    ASSERT_EQ(object_.GetModeTimingRecord(&context_, 0, 1, &sxga, &t), 1u);
    EXPECT_TRUE(Same(t, k1280x1024));
    EXPECT_EQ(object_.GetModeTimingRecord(&context_, 0, 0, &sxga, &t), 0u);

    const VslModeRecord vga{0, 640, 480, 32, 60};
    ASSERT_EQ(object_.SetModeExtended(&context_, 0, &vga, 0x100000, 1024, dtype::kCrt, nullptr), 1u);
    // The CRTC runs 640 x 480; the caller asks for 1280 x 1024.
    t = VslCrtcTiming{};
    ASSERT_EQ(object_.GetModeTimingRecord(&context_, 0, 1, &sxga, &t), 1u);
    EXPECT_TRUE(Same(t, k1280x1024)) << t.hTotal << " " << t.pixelClock;
    // Flag 0: the running timing back in pixels, whatever mode is passed.
    t = VslCrtcTiming{};
    ASSERT_EQ(object_.GetModeTimingRecord(&context_, 0, 0, &sxga, &t), 1u);
    EXPECT_TRUE(Same(t, k640x480)) << t.hTotal << " " << t.hSyncStart << " " << t.vSyncStart << " " << t.pixelClock;

    // A mode without a timing, an idle second CRTC, a third CRTC.
    const VslModeRecord odd{0, 1000, 700, 32, 75};
    EXPECT_EQ(object_.GetModeTimingRecord(&context_, 0, 1, &odd, &t), 0u);
    EXPECT_EQ(object_.GetModeTimingRecord(&context_, 0, 1, nullptr, &t), 0u);
    EXPECT_EQ(object_.GetModeTimingRecord(&context_, 1, 0, &sxga, &t), 0u);
    EXPECT_EQ(object_.GetModeTimingRecord(&context_, 2, 1, &sxga, &t), 0u);
}

// out = (bpp / 8 x p) / 100, p from the caller's timing when it is complete,
// else from the mode's own timing.
TEST_F(HcuBandwidthExtraTest, SecondModeFigureAndTheOverlayFigures) {
    Start();
    ASSERT_NE(object_.GetModeBandwidth2, nullptr);
    VslCrtcTiming fast{};
    fast.hTotal = 1688;
    fast.hActive = 1280;
    fast.pixelClock = 13500;
    VslCrtcTiming noClock = fast;
    noClock.pixelClock = 0;
    struct Case {
        const char* name;
        VslModeRecord mode;
        const VslCrtcTiming* timing;
        uint32_t answer;
        HcuFixed want;
    };
    const Case kCases[] = {
        {"table 1280x1024 32", {0, 1280, 1024, 32, 60}, nullptr, 1, {432, 0}},   // 4 x 10800 / 100
        {"table 640x480 16", {0, 640, 480, 16, 60}, nullptr, 1, {50, 92}},       // 50.36
        {"caller's clock", {0, 1280, 1024, 8, 60}, &fast, 1, {135, 0}},         // 1 x 13500 / 100
        {"caller's timing lacks the clock", {0, 1280, 1024, 8, 60}, &noClock, 1, {108, 0}},
        {"no timing anywhere", {0, 1000, 700, 32, 75}, nullptr, 0, {7, 7}},
        {"zero width", {0, 0, 1024, 32, 60}, &fast, 0, {7, 7}},
    };
    for (const Case& k : kCases) {
        SCOPED_TRACE(k.name);
        HcuFixed out{7, 7};
        EXPECT_EQ(object_.GetModeBandwidth2(&context_, &k.mode, k.timing, &out), k.answer);
        ExpectFixed(out, k.want);
    }
    // Both overlay figures are the constant 27.
    ASSERT_NE(object_.GetOverlayBandwidthAlt, nullptr);
    const VslModeRecord stream{0, 720, 480, 16, 0};
    for (auto slot : {&VslControllerObject::GetOverlayBandwidth, &VslControllerObject::GetOverlayBandwidthAlt}) {
        HcuFixed out{7, 7};
        EXPECT_EQ((object_.*slot)(&context_, 0, &stream, &out), 1u);
        ExpectFixed(out, {27, 0});
    }
}

// "VSLIKOS_Debug" (read in test environments 2 and 3): bit 2 leaves the
// display FIFO alone, bit 1 writes everything but the critical points.
TEST_F(HcuBandwidthExtraTest, DebugBitsKeepTheCriticalPointsOrTheWholeFifo) {
    struct Case {
        uint32_t debug;
        uint32_t single;       // 0x2F0 after the one-CRTC form (LT40)
        uint32_t first, second;  // 0x2F0 and 0x3F0 after the two-CRTC form (MT61)
    };
    // Before: 0x2F0 = 0x00550000, 0x3F0 = 0x00660000. Figures as worked for
    // the landed critical-point tests: 120 on LT40 at 170000 and 32 bpp;
    // 17 and 36 on MT61 with both CRTCs at 10800 and 32 bpp.
    const Case kCases[] = {
        {0, 0x20007F7F | 120u << 16, 0x30000000 | 17u << 16, 0x30000000 | 36u << 16},
        {2, 0x20007F7F, 0x30550000, 0x30660000},
        {4, 0x00550000, 0x00550000, 0x00660000},
        {6, 0x00550000, 0x00550000, 0x00660000},
    };
    for (const Case& k : kCases) {
        SCOPED_TRACE(k.debug);
        SetDword("VSLTestEnvr", 2);
        SetDword("VSLIKOS_Debug", k.debug);
        Start(family::LT40);
        ASSERT_EQ(context_.debugValue, k.debug);
        Poke(0x2F0, 0x00550000);
        hooks_->programDisplayFifo(&context_, 170000, 32);
        EXPECT_EQ(Reg(0x2F0), k.single) << std::hex << Reg(0x2F0);

        Reenable(family::MT61);
        Poke(0x144, 0x3202);
        Poke(0x158, 3u << 20);
        for (uint32_t general : {0x050u, 0x3F8u}) Poke(general, 1u << 25 | 6u << 8);
        board_->setPll(0x03, 10u << 18);
        board_->setPll(0x07, 80 | 1u << 16);
        board_->setPll(0x2B, 10);
        board_->setPll(0x2C, 80 | 1u << 16);
        context_.crtc[0].displayTypes = dtype::kCrt;
        Poke(0x2F0, 0x00550000);
        Poke(0x3F0, 0x00660000);
        hooks_->programDisplayFifo2(&context_);
        EXPECT_EQ(Reg(0x2F0), k.first) << std::hex << Reg(0x2F0);
        EXPECT_EQ(Reg(0x3F0), k.second) << std::hex << Reg(0x3F0);
        TearDown();
        SetUp();
    }
}

// "HCURULE_FlickerWA" on a chip with ChipFlags2 bit 0x200: f = (display
// characters) x bpp, >> 4 below 2000, else 124; dual-channel chips cap it at
// 120 in display-load modes 2 and 3 and also put it in bits 0-6.
TEST_F(HcuBandwidthExtraTest, FlickerWorkAroundFillsTheLowLevels) {
    struct Case {
        const char* name;
        uint32_t horizontal;  // 0x200: display characters - 1 in bits 16-24
        uint32_t format;      // bits 8-11 of 0x050
        uint32_t loadMode;
        bool dualChannel, flags2, rule;
        uint32_t low15;  // bits 0-14 of 0x2F0 after; before: 0x1111
    };
    const Case kCases[] = {
        {"80 chars 32 bpp, load mode 2", 79u << 16, 6, 2, true, true, true, 120u << 8 | 120u},
        {"80 chars 32 bpp, load mode 0", 79u << 16, 6, 0, true, true, true, 124u << 8 | 124u},
        {"40 chars 16 bpp", 39u << 16, 4, 3, true, true, true, 40u << 8 | 40u},  // 640 >> 4
        {"single channel keeps bits 0-6", 39u << 16, 4, 0, false, true, true, 40u << 8 | 0x11u},
        {"no ChipFlags2 bit", 79u << 16, 6, 0, true, false, true, 0x1111},
        {"no rule", 79u << 16, 6, 0, true, true, false, 0x1111},
    };
    for (const Case& k : kCases) {
        SCOPED_TRACE(k.name);
        Start();
        if (k.rule) context_.rules |= 0x8000;
        if (k.flags2) context_.ChipFlags2 |= 0x200;
        else context_.ChipFlags2 &= ~0x200u;
        if (!k.dualChannel) context_.ChipFlags &= ~0x2u;
        context_.displayLoadMode[0] = k.loadMode;
        Poke(0x050, 1u << 25 | k.format << 8);
        Poke(0x200, k.horizontal | 99);
        Poke(0x2F0, 0x1111);
        hooks_->programDisplayFifo2(&context_);
        EXPECT_EQ(Reg(0x2F0) & 0x7FFF, k.low15) << std::hex << Reg(0x2F0);
        EXPECT_EQ(Reg(0x2F0) >> 28, k.dualChannel ? 0x3u : 0x2u);
        TearDown();
        SetUp();
    }
}

// A chip that programs its clocks (ChipCaps 0x1000, PZ2) starts with the
// bandwidth of the memory clock its PLL runs, not the BIOS default.
TEST_F(HcuBandwidthExtraTest, AvailableBandwidthFromTheMemoryPll) {
    pb::BoardConfig config = DefaultBoard();
    // Reference divider 27 on the 2700 crystal, memory feedback 138, post 1:
    // 138 x 2700 x 2 / 27 = 27600.
    config.plls[0x0A] = 27 | 138u << 8 | 150u << 16;
    EnableObject(config, family::PZ2, 128);
    ASSERT_TRUE(context_.ChipCaps & 0x1000);
    // Single-rate on a 128-bit bus: 27600 x 16 x 0.8 / 100 = 3532.8.
    Poke(0x158, 0);
    Reenable(family::PZ2);
    ExpectFixed(object_.AvailableBandwidth, {3532, 205});
    ExpectFixed(object_.AvailableBandwidthAlt, {3532, 205});
    // Another memory clock in the PLL, another figure: feedback 100 gives
    // 20000, and 20000 x 16 x 0.8 / 100 = 2560.
    board_->setPll(0x0A, 27 | 100u << 8 | 150u << 16);
    Reenable(family::PZ2);
    ExpectFixed(object_.AvailableBandwidth, {2560, 0});
}

}  // namespace
}  // namespace hlxqm::testing
