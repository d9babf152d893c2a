// The controller object's timing sources: the fixed tables, the mode list it
// offers, the mode checks, and the lookups the display objects share.
#include <cstring>
#include <vector>

#include "miniport/displays/shared.h"
#include "miniport/hcu/timing.h"
#include "miniport/tests/hcu_object_fixture.h"
#include "platform/board/bios_builder.h"

namespace hlxqm::testing {
namespace {

struct TableRow {
    VslModeRecord mode;  // bits per pixel 0
    VslCrtcTiming timing;
};
// The rows every board's table must hold exactly.
const TableRow kExampleRows[] = {
    {{0, 640, 480, 0, 60}, {0xC, 800, 640, 656, 96, 525, 480, 490, 2, 2518, 1, 1, 8, 8, {0, 0}}},
    {{0, 1280, 1024, 0, 60}, {0, 1688, 1280, 1328, 112, 1066, 1024, 1025, 3, 10800, 0, 0, 0, 0, {0, 0}}},
    {{0x1081, 1920, 1080, 0, 30}, {0x2, 2432, 1920, 1984, 192, 1119, 1080, 1081, 3, 8164, 0, 0, 0, 0, {0, 0}}},
    {{0x4002, 320, 200, 0, 60}, {0x41, 400, 320, 336, 48, 524, 400, 457, 2, 1259, 0, 0, 0, 0, {0, 0}}},
};

bool sameTiming(const VslCrtcTiming& a, const VslCrtcTiming& b) {
    return std::memcmp(&a, &b, sizeof(a)) == 0;
}

class HcuTimingTest : public HcuObjectTest {
protected:
    void EnableWith(uint32_t familyCode, uint32_t maxPllOutput) {
        platform::board::BoardConfig config = DefaultBoard();
        config.bios.maxPllOutput = maxPllOutput;
        EnableObject(config, familyCode, 128);
    }
    std::vector<VslModeRecord> List() {
        std::vector<VslModeRecord> out;
        VslModeRecord m{};
        for (uint32_t restart = 1; object_.EnumerateModes(&context_, restart, &m); restart = 0) out.push_back(m);
        return out;
    }
    static bool Has(const std::vector<VslModeRecord>& list, uint32_t w, uint32_t h, uint32_t r) {
        for (const VslModeRecord& m : list)
            if (m.width == w && m.height == h && m.refreshRate == r) return true;
        return false;
    }
};

TEST_F(HcuTimingTest, ExampleRowsAndTheirCrtcForm) {
    ASSERT_EQ(Load(), 0u);
    for (const TableRow& row : kExampleRows) {
        SCOPED_TRACE(row.mode.width * 10000 + row.mode.height);
        const HcuBuiltInMode* e =
            hooks_->findTableEntry(hooks_->builtInModes, row.mode.width, row.mode.height, row.mode.refreshRate);
        ASSERT_NE(e, nullptr);
        EXPECT_TRUE(sameTiming(e->timing, row.timing));
        EXPECT_EQ(e->mode.flags, row.mode.flags);
        EXPECT_EQ(e->mode.bitsPerPixel, 0u);
        const VslCrtcTiming* shared = hooks_->findBuiltInTiming(&row.mode);
        EXPECT_EQ(shared, &e->timing);
    }
    // 640 x 480 at 60 in CRTC units: 800/8-1, 640/8-1, 656/8, 96/8;
    // 525-1, 480-1, 490-1, 2; border word 2 -> horizontal A, word 4 -> vertical A.
    HcuCrtcTiming t = HcuConvertTableTiming(kExampleRows[0].timing);
    EXPECT_EQ(t.hTotal, 99);
    EXPECT_EQ(t.hDisplay, 79);
    EXPECT_EQ(t.hSyncStart, 82);
    EXPECT_EQ(t.hSyncWidth, 12);
    EXPECT_EQ(t.vTotal, 524);
    EXPECT_EQ(t.vDisplay, 479);
    EXPECT_EQ(t.vSyncStart, 489);
    EXPECT_EQ(t.vSyncWidth, 2);
    EXPECT_EQ(HcuTimingToVsl(t).hTotal, 800);
    EXPECT_EQ(HcuTimingToVsl(t).vSyncStart, 490);
}

// Sizes and entry counts of the four tables, each ended by width 0, and the
// modes the component-video tables name.
TEST_F(HcuTimingTest, TableCountsEndsAndComponentVideoModes) {
    ASSERT_EQ(Load(), 0u);
    struct Table {
        const HcuBuiltInMode* entries;
        uint32_t count;
    };
    for (Table t : {Table{hooks_->builtInModes, 240}, Table{hooks_->tvModes, 14}, Table{hooks_->cvModes, 15},
                    Table{hooks_->cvCentredModes, 10}}) {
        for (uint32_t i = 0; i < t.count; ++i) {
            EXPECT_NE(t.entries[i].mode.width, 0u) << i;
            EXPECT_GT(t.entries[i].timing.hTotal, t.entries[i].timing.hActive) << i;
            EXPECT_GT(t.entries[i].timing.vTotal, t.entries[i].timing.vActive) << i;
        }
        EXPECT_EQ(t.entries[t.count].mode.width, 0u);
    }
    VslModeRecord modes[16] = {};
    ASSERT_EQ(hooks_->listCvModes(modes, 16), 15u);
    EXPECT_EQ(hooks_->listCvModes(modes, 4), 4u);
    ASSERT_EQ(hooks_->listCvModes(modes, 16), 15u);
    for (const VslModeRecord& m : std::vector<VslModeRecord>(modes, modes + 15))
        EXPECT_EQ(m.flags, m.refreshRate == 30 ? 0x1181u : 0x180u) << m.width << "x" << m.height;
    ASSERT_EQ(hooks_->listCvCentredModes(modes, 16), 10u);
    VslCrtcTiming t{};
    VslModeRecord full{0, 1920, 1080, 32, 30}, small{0, 640, 480, 32, 60}, none{0, 1920, 1080, 32, 60};
    ASSERT_EQ(hooks_->findCvCentredTiming(&full, &t), 1u);
    EXPECT_EQ(t.hActive, 1681);
    EXPECT_EQ(t.vActive, 950);
    ASSERT_EQ(hooks_->findCvCentredTiming(&small, &t), 1u);
    EXPECT_EQ(t.hActive, 576);
    EXPECT_EQ(t.vActive, 432);
    ASSERT_EQ(hooks_->findCvTiming(&small, &t), 1u);
    EXPECT_EQ(t.hActive, 640);
    t = VslCrtcTiming{};
    EXPECT_EQ(hooks_->findCvTiming(&none, &t), 0u);
    EXPECT_EQ(t.hTotal, 0);
}

TEST_F(HcuTimingTest, IsModeInTableAtEveryDepthBut24) {
    EnableWith(family::MT61, 35000);
    struct Case {
        VslModeRecord mode;
        uint32_t inTable;
    } cases[] = {
        {{0, 1280, 1024, 32, 60}, 1}, {{0, 1280, 1024, 24, 60}, 0}, {{0, 1280, 1024, 16, 61}, 0},
        {{0, 720, 480, 8, 59}, 1},    {{0, 1000, 700, 8, 60}, 0},
    };
    for (const Case& k : cases)
        EXPECT_EQ(object_.IsModeInTable(&context_, 0, &k.mode, nullptr), k.inTable) << k.mode.width;
}


// Panel fitting for the DFP: the panel's own timing for a mode of its size,
// centring with borders or expansion for a smaller one.
TEST_F(HcuTimingTest, PanelFittingCentresOrExpandsASmallerMode) {
    EnableWith(family::MT61, 35000);
    struct Case {
        const char* name;
        VslModeRecord mode;
        uint32_t flags, flagsAfter;
        HcuCrtcTiming want;
    } cases[] = {
        // 1280 x 1024 at 60: 1688/1280/1328/112, 1066/1024/1025/3 in CRTC units.
        {"mode equal to the panel",
         {0, 1280, 1024, 32, 60},
         dtype::kDfp | dflag::kExpand,
         dtype::kDfp,
         {0, 210, 159, 166, 0, 14, 1065, 1023, 1024, 3, 10800, 0, 0, 0, 0, {}, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        // H = 160, I = 128, O = 16; n = 767, R = (1024 - 767 - 1) / 2 = 128.
        {"centred",
         {0, 1024, 768, 32, 60},
         dtype::kDfp,
         dtype::kDfp,
         {0, 210, 127, 150, 0, 14, 1065, 767, 896, 3, 10800, 16, 16, 128, 128, {}, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        // The mode's width inside the panel's line: (1688 - 1280 + 1024) / 8 - 1 and so on.
        {"expanded",
         {0, 1024, 768, 32, 60},
         dtype::kDfp | dflag::kExpand,
         dtype::kDfp | dflag::kExpand,
         {0, 178, 127, 134, 0, 14, 809, 767, 768, 3, 10800, 0, 0, 0, 0, {}, 0, 0, 0, 0, 0, 0, 0, 1280, 1024}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        uint32_t flags = k.flags;
        HcuCrtcTiming t{};
        ASSERT_EQ(hooks_->fitPanelTiming(&context_, &k.mode, 1280, 1024, &flags, dtype::kDfp, nullptr, &t), 1u);
        EXPECT_EQ(std::memcmp(&t, &k.want, sizeof(t)), 0)
            << t.hTotal << " " << t.hDisplay << " " << t.hSyncStart << " " << t.vTotal << " " << t.vDisplay << " "
            << t.vSyncStart << " " << int(t.hBorderA) << " " << t.vBorderA << " " << t.expansionWidth;
        EXPECT_EQ(flags, k.flagsAfter);
    }
    // A mode larger than the panel both ways has no timing.
    uint32_t flags = dtype::kDfp;
    HcuCrtcTiming t{};
    VslModeRecord big{0, 1600, 1200, 32, 60};
    EXPECT_EQ(hooks_->fitPanelTiming(&context_, &big, 1280, 1024, &flags, dtype::kDfp, nullptr, &t), 0u);
}

// 1600 x 1200 at 60 (16200: 2160 x 1250 at 60.0 Hz) on a transmitter that
// stops at 14000, with each of the three reductions.
TEST_F(HcuTimingTest, EachTmdsReductionBringsTheClockUnderTheTransmittersLimit) {
    EnableWith(family::MT61, 35000);
    context_.tmdsMinima[0] = HcuTmdsMinima{14000, 48, 80, 32, 160, 3, 6, 4, 35, 500};
    struct Case {
        const char* name;
        uint32_t rules;
        uint16_t hTotal, hSyncStart, hSyncWidth, vTotal, vSyncStart, clock;
    } cases[] = {
        // rmax = 14000 x 100000 / 2700000 = 518 tenths; 2700000 x 518 / 100000.
        {"reduce refresh", 0x200000, 269, 208, 24, 1249, 1200, 13986},
        // h: min(1664, 1648), min(192, 32), min(2160, 1760); v: min(1201, 1203), 3, min(1250, 1235).
        {"minimum timing with blanking", 0x400000 | 0x100000, 219, 206, 4, 1234, 1200, 13041},
        // 8 pixels a pass until 1864 x 1250 x 60 fits 140 MHz; the sync narrows to 32, then
        // moves forward while the front porch is above 48.
        {"reduce blanking", 0x100000, 232, 206, 4, 1249, 1200, 13980},
    };
    VslModeRecord m{0, 1600, 1200, 32, 60};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        context_.rules = (context_.rules & ~0x3F00000u) | k.rules;
        uint32_t flags = dtype::kDfp;
        HcuCrtcTiming t{};
        ASSERT_EQ(hooks_->fitPanelTiming(&context_, &m, 1600, 1200, &flags, dtype::kDfp, nullptr, &t), 1u);
        EXPECT_EQ(t.hTotal, k.hTotal);
        EXPECT_EQ(t.hSyncStart, k.hSyncStart);
        EXPECT_EQ(t.hSyncWidth, k.hSyncWidth);
        EXPECT_EQ(t.vTotal, k.vTotal);
        EXPECT_EQ(t.vSyncStart, k.vSyncStart);
        EXPECT_EQ(t.pixelClock, k.clock);
        EXPECT_LE(t.pixelClock, 14000);
    }
    // The external transmitter's minima and rules are separate: the internal
    // rules leave a DFPx timing alone.
    context_.rules = (context_.rules & ~0x3F00000u) | 0x200000;
    uint32_t flags = dtype::kDfpx;
    HcuCrtcTiming t{};
    ASSERT_EQ(hooks_->fitPanelTiming(&context_, &m, 1600, 1200, &flags, dtype::kDfpx, nullptr, &t), 1u);
    EXPECT_EQ(t.pixelClock, 16200);
}

}  // namespace
}  // namespace hlxqm::testing
