// Where panel and component-video timings come from: the centred CV table's
// borders, the largest size the LCD's BIOS timing expands, and the refresh
// of the panel timing a DFP mode is fitted into.
#include <vector>

#include "miniport/hcu/timing.h"
#include "miniport/tests/hcu_object_fixture.h"
#include "platform/board/bios_builder.h"

namespace hlxqm::testing {
namespace {

namespace pb = platform::board;

class HcuPanelTimingTest : public HcuObjectTest {
protected:
    uint32_t Reg(uint32_t byteOffset) { return board_->peekRegister(byteOffset / 4); }
    uint32_t SetMode(const VslModeRecord& m, uint32_t f) {
        return object_.SetModeExtended(&context_, 0, &m, 0x100000, 2048, f, nullptr);
    }
};

// The centred CV entries shrink the picture inside the standard totals and
// carry no border words: 0x200 holds (total / 8 - 1) | (display / 8 - 1)
// << 16 of the centred entry, the border registers stay 0.
TEST_F(HcuPanelTimingTest, CentredComponentVideoShrinksThePictureInsideTheSameTotals) {
    struct Case {
        const char* name;
        VslModeRecord mode;
        uint32_t flags;  // display flags besides the CV type
        uint32_t hTotalDisplay;  // 0x200
    };
    const Case kCases[] = {
        {"640x480 at 60 centred", {0, 640, 480, 32, 60}, dflag::kCentredCv, 94u | 71u << 16},     // 763, 576
        {"720x480 at 60 centred", {0, 720, 480, 32, 60}, dflag::kCentredCv, 106u | 79u << 16},    // 857, 640
        {"1280x720 at 60 centred", {0, 1280, 720, 32, 60}, dflag::kCentredCv, 205u | 143u << 16},  // 1649, 1152
        {"1920x1080 at 30 centred", {0x1181, 1920, 1080, 32, 30}, dflag::kCentredCv, 273u | 209u << 16},  // 2193, 1681
        {"640x480 at 60", {0, 640, 480, 32, 60}, 0, 94u | 79u << 16},                            // 763, 640
    };
    for (const Case& k : kCases) {
        SCOPED_TRACE(k.name);
        EnableObject(DefaultBoard(), family::MT61, 128);
        ASSERT_TRUE(context_.ChipCaps & 0x100000);  // the CV modes keep their own refresh
        ASSERT_EQ(SetMode(k.mode, dtype::kCv | k.flags), 1u);
        EXPECT_EQ(Reg(0x200), k.hTotalDisplay) << std::hex << Reg(0x200);
        EXPECT_EQ(Reg(0x234), 0u) << std::hex << Reg(0x234);
        EXPECT_EQ(Reg(0x238), 0u) << std::hex << Reg(0x238);
        TearDown();
        SetUp();
    }
}

// BIOS timing records: the panel-mode record's own (1280-pixel line, 50
// MHz) and the panel's (1688-pixel line, 108 MHz), in CRTC units.
vbios::BiosTimingRecord OwnTiming() {
    vbios::BiosTimingRecord t{};
    t.PixelClock = 5000;
    t.HTotal = 159;
    t.HDisplay = 124;
    t.HSync = 130;
    t.HSyncWidth = 12;
    t.VTotal = 749 | 3 << 11;
    t.VDisplay = 699;
    t.VSyncStart = 705;
    return t;
}
vbios::BiosTimingRecord PanelTiming() {
    vbios::BiosTimingRecord t{};
    t.PixelClock = 10800;
    t.HTotal = 210;
    t.HDisplay = 174;
    t.HSync = 180;
    t.HSyncWidth = 14;
    t.VTotal = 1065 | 3 << 11;
    t.VDisplay = 1049;
    t.VSyncStart = 1052;
    return t;
}

// The expansion flag goes for a mode above the largest expanded size,
// 1280 x 1024: a mode wider and higher than it (the size the panel fitting
// uses for the same limit). A mode larger in one direction only is expanded.
TEST_F(HcuPanelTimingTest, BiosPanelTimingExpandsUpToTheLargestExpandedSize) {
    struct Case {
        uint16_t width, height;
        bool expanded;
    };
    const Case kCases[] = {
        {1024, 768, true},
        {1400, 900, true},    // wider only
        {1200, 1040, true},   // higher only
        {1344, 1040, false},  // both
    };
    pb::BoardConfig config = DefaultBoard();
    config.bios.hasLcdTable = true;
    config.bios.lcd.panelWidth = 1400;
    config.bios.lcd.panelHeight = 1050;
    config.bios.lcd.refreshCode = 0x40;  // 75 Hz
    for (const Case& k : kCases) {
        pb::BiosPanelMode m;
        m.width = k.width;
        m.height = k.height;
        m.timing = OwnTiming();
        m.panelTiming = PanelTiming();
        config.bios.lcd.modes.push_back(m);
    }
    EnableObject(config, family::IX1, 128);
    for (const Case& k : kCases) {
        SCOPED_TRACE(::testing::Message() << k.width << "x" << k.height);
        const VslModeRecord mode{0, k.width, k.height, 32, 75};
        uint32_t flags = dtype::kLcd | dflag::kExpand;
        HcuCrtcTiming t{};
        ASSERT_EQ(hooks_->getBiosModeTiming(&context_, &mode, &flags, &t), 1u);
        EXPECT_EQ((flags & dflag::kExpand) != 0, k.expanded);
        EXPECT_EQ(t.hTotal, k.expanded ? 210u : 159u);
        EXPECT_EQ(t.pixelClock, k.expanded ? 10800u : 5000u);
    }
}

// One panel-mode record serves both objects: the controller object follows
// its alternative timing's offset (byte 11) for an expanded mode that also
// drives a CRT, while the panel object's pixel clock sits at byte 9; a
// clock written there must not send the controller elsewhere.
TEST_F(HcuPanelTimingTest, TheAlternativeTimingIsNotThePanelsPixelClock) {
    pb::BoardConfig config = DefaultBoard();
    config.bios.hasLcdTable = true;
    config.bios.lcd.panelWidth = 1400;
    config.bios.lcd.panelHeight = 1050;
    config.bios.lcd.refreshCode = 0x40;  // 75 Hz
    pb::BiosPanelMode m;
    m.width = 1024;
    m.height = 768;
    m.flags = vbios::kPanelModeUsable | vbios::kPanelModeAlternative;
    m.timing = OwnTiming();
    m.alternativeTiming = PanelTiming();
    m.alternativeTiming.PixelClock = 9000;
    m.pixelClock = 7875;
    config.bios.lcd.modes.push_back(m);
    EnableObject(config, family::IX1, 128);
    const VslModeRecord mode{0, 1024, 768, 32, 75};
    struct Case {
        const char* what;
        uint32_t types;
        uint16_t clock;
    };
    const Case kCases[] = {{"panel alone: no panel timing, own record", dtype::kLcd, 5000},
                           {"with a CRT: the alternative record", dtype::kLcd | dtype::kCrt, 9000}};
    for (const Case& k : kCases) {
        SCOPED_TRACE(k.what);
        uint32_t flags = k.types | dflag::kExpand;
        HcuCrtcTiming t{};
        ASSERT_EQ(hooks_->getBiosModeTiming(&context_, &mode, &flags, &t), 1u);
        EXPECT_EQ(t.pixelClock, k.clock);
    }
}

// A DFP mode set fits the mode into the panel's 60 Hz timing whatever the
// mode's refresh; the fitting asked directly keeps the mode's refresh.
// 1024 x 768 centred on 1280 x 1024: H = 160, I = 128, O = 16, sync start =
// panel sync start / 8 - 16; at 60 Hz 1328 / 8 - 16 = 150 (width 112 / 8),
// at 75 Hz 1296 / 8 - 16 = 146 (width 144 / 8).
TEST_F(HcuPanelTimingTest, ModeSetTakesThePanelTimingAt60Hz) {
    EnableObject(DefaultBoard(), family::MT61, 128);
    const HcuPanelSize panel{1280, 1024, dtype::kDfp};
    ASSERT_EQ(object_.SetDfpSize(&context_, 0, &panel, nullptr), 1u);
    const VslModeRecord mode{0, 1024, 768, 32, 75};
    ASSERT_EQ(SetMode(mode, dtype::kDfp), 1u);
    EXPECT_EQ(Reg(0x204), 150u << 3 | 14u << 16) << std::hex << Reg(0x204);
    EXPECT_EQ(context_.crtc[0].crtcTiming.pixelClock, 10800u);

    uint32_t flags = dtype::kDfp;
    HcuCrtcTiming t{};
    ASSERT_EQ(hooks_->fitPanelTiming(&context_, &mode, 1280, 1024, &flags, dtype::kDfp, nullptr, &t), 1u);
    EXPECT_EQ(t.hSyncStart, 146u);
    EXPECT_EQ(t.hSyncWidth, 18u);
    EXPECT_EQ(t.pixelClock, 13500u);
}

}  // namespace
}  // namespace hlxqm::testing
