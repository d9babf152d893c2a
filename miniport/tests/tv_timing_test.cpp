// The TV object's timing engine and encoder programming on the encoder core:
// the pixel search that locks the desktop to the TV frame, the modes it
// refuses, the locked mode, the deferred mode set, the adjustments, power,
// output and load detection.
#include "miniport/tests/tv_fixture.h"

namespace hlxqm::testing {
namespace {

class TvTimingTest : public TvObjectTest {
protected:
    void SetUpTv(const platform::board::BoardConfig& config = BoardWithOutputs(0x0D, 0x09)) {
        ASSERT_EQ(Load(config), 0u);
        ASSERT_EQ(Enable(Adapter(), &tv_), 1u);
    }
    TvContext& T() { return tv_.context.tv; }
    uint32_t SetStandard(uint32_t bit) { return tv_.object.setters65[69 - 65](&tv_.context, static_cast<int32_t>(bit), 0); }
    // A mode set as VSL makes it on the encoder core: programmed at the commit.
    uint32_t SetMode(uint32_t width, uint32_t height) {
        const VslModeRecord mode{0, width, height, 32, 60};
        const uint32_t r = tv_.object.SetDisplayMode(&tv_.context, &mode, 0, &RecordTiming, &asked_);
        tv_.object.AfterSetMode(&tv_.context, 0);
        return r;
    }
    void Commit() { tv_.object.CommitAdjustments(&tv_.context); }
    Instance tv_;
    TimingRequests asked_;
};

// The controller totals start from the nominal ones of the mode and move
// outwards (V within 2 lines, H within 40 pixels) until one desktop frame
// lasts exactly one TV frame; the encoder PLL is the 12 x subcarrier clock
// from the 27 MHz crystal. Worked by hand from the searches' rules.
TEST_F(TvTimingTest, ThePixelSearchLocksTheDesktopToTheTvFrame) {
    struct Case {
        const char* what;
        uint32_t standard;
        uint32_t width, height;
        uint32_t h, v;
        uint32_t feedback, reference, post;
        uint32_t encoderPll;  // clock register 0x21
    };
    const Case kCases[] = {
        {"NTSC 640x480", 0x1, 640, 480, 794, 600, 514, 81, 2, 0x1580AF16},
        {"NTSC 720x480", 0x1, 720, 480, 863, 590, 685, 101, 2, 0x1580AF16},
        {"NTSC 800x600", 0x1, 800, 600, 981, 740, 556, 115, 1, 0x1580AF16},
        {"PAL 640x480", 0x8, 640, 480, 837, 624, 737, 127, 2, 0x1381D34F},
        {"PAL 720x576", 0x8, 720, 576, 878, 730, 762, 107, 2, 0x1381D34F},
        {"PAL 800x600", 0x8, 800, 600, 1099, 740, 375, 83, 1, 0x1381D34F},
    };
    for (const Case& k : kCases) {
        SCOPED_TRACE(k.what);
        SetUpTv();
        if (k.standard != 0x1) SetStandard(k.standard);
        asked_ = {};
        ASSERT_EQ(SetMode(k.width, k.height), 1u);
        Commit();
        EXPECT_EQ(T().mode.hTotal, k.h);
        EXPECT_EQ(T().mode.vTotal, k.v);
        ASSERT_EQ(asked_.records.size(), 1u);
        const TimingAdjustmentRecord& r = asked_.records[0];
        EXPECT_EQ(r.hTotal, k.h / 8 - 1);
        EXPECT_EQ(r.hSyncStart, 0u);  // the encoder core keeps the controller's sync
        EXPECT_EQ(r.vTotal, k.v - 1);
        EXPECT_EQ(r.referenceDivider, k.reference);
        EXPECT_EQ(r.feedbackDivider, k.feedback);
        EXPECT_EQ(r.reserved[2], 3 * k.post);  // bytes per pixel of the 3-byte format, by the post divider
        EXPECT_EQ(board_->pll(0x21), k.encoderPll);
        Unload();
    }
}

// The code builder leaves the restart search its offsets in the table's
// status block: s1 = ((t16 - t15) / 2 - 2) x t0 + t7 + t5 + t1 - t2, s2 = t0
// and s3 = t0 - t8, in encoder clocks. NTSC low resolution: 40 x 2730 + 482;
// PAL low resolution: 61 x 3405 + 622.
TEST_F(TvTimingTest, TheCodeTableCarriesTheRestartOffsets) {
    struct Case {
        const char* what;
        TvTimingSet set;
        uint32_t s1, s2, s3;
    };
    const Case kCases[] = {
        {"NTSC",
         {{2730, 200, 28, 37, 108, 200, 2280, 110, 2170, 6, 12, 18, 18, 42, 20, 440, 525, 2, 525, 6, 0}},
         109682, 2730, 560},
        {"PAL",
         {{3405, 250, 28, 50, 120, 320, 2767, 80, 2627, 5, 10, 15, 18, 54, 38, 498, 625, 2, 625, 9, 0}},
         208327, 3405, 778},
    };
    SetUpTv();
    for (const Case& k : kCases) {
        SCOPED_TRACE(k.what);
        TvCodeTable table{};
        ASSERT_EQ(hooks_->tvBuildTimingCodes(&T(), &table, k.set), 0);
        EXPECT_EQ(table.status[1], k.s1);
        EXPECT_EQ(table.status[2], k.s2);
        EXPECT_EQ(table.status[3], k.s3);
    }
}

TEST_F(TvTimingTest, ModesTheEngineCannotTimeProgramNothing) {
    struct Case {
        const char* what;
        uint32_t width;
        int32_t verticalSize;  // lines taken off the vertical total, in pairs
    };
    const Case kCases[] = {
        {"a width not a multiple of 8", 644, 0},
        // 640x480 in 490 lines leaves fewer than 20 blank lines to restart the encoder on.
        {"no line left to restart on", 640, 55},
    };
    for (const Case& k : kCases) {
        SCOPED_TRACE(k.what);
        SetUpTv();
        SetMode(640, 480);
        Commit();
        asked_ = {};
        board_->clearLog();
        if (k.verticalSize) {
            tv_.object.SetSize(&tv_.context, k.verticalSize, 0);
        } else {
            SetMode(k.width, 480);
            board_->clearLog();
            Commit();
        }
        EXPECT_EQ(EncoderWrites(), 0u);
        EXPECT_TRUE(asked_.records.empty());
        Unload();
    }
}

TEST_F(TvTimingTest, TheLockedModeHoldsTheScalerAndIgnoresPictureAdjustments) {
    SetUpTv();
    SetMode(640, 480);
    Commit();
    ASSERT_EQ(tv_.object.setters65[0](&tv_.context, 1, 0), 1u);
    EXPECT_EQ(T().mode.locked, 1u);
    EXPECT_EQ(T().engine.tapCount, 2u);
    EXPECT_EQ(T().engine.filterModeWord, 63u);
    EXPECT_EQ(T().engine.verticalOffset, 32u);
    EXPECT_EQ(T().mode.vTotal, 525u);  // the overscan total, not searched
    EXPECT_EQ(Reg(539), 0x1200140u);
    EXPECT_EQ(Reg(538), 0x1FF07FFu);

    board_->clearLog();
    const TvModeRecord before = T().mode;
    tv_.object.setters47[2](&tv_.context, 40, 0);  // saturation
    tv_.object.setters47[3](&tv_.context, 40, 0);  // contrast
    tv_.object.set55(&tv_.context, 0, 0);          // timing variant
    tv_.object.setters57[0](&tv_.context, 3, 0);   // 0x200
    tv_.object.setters57[1](&tv_.context, 4, 0);   // 0x400
    tv_.object.set63(&tv_.context, 0, 0);          // overscan
    EXPECT_EQ(EncoderWrites(), 0u);
    EXPECT_EQ(std::memcmp(&before, &T().mode, sizeof before), 0);
    // The second contrast id acts while locked.
    tv_.object.setters57[2](&tv_.context, 40, 0);
    EXPECT_GT(EncoderWrites(), 0u);
    EXPECT_EQ(T().mode.contrast, 40u);

    // Unlocked, the searched total is back and the filter follows it.
    tv_.object.setters65[0](&tv_.context, 0, 0);
    EXPECT_EQ(T().mode.vTotal, 600u);
    EXPECT_EQ(T().engine.filterModeWord, 16u);
}

TEST_F(TvTimingTest, OnTheEncoderCoreTheCommitProgramsTheMode) {
    SetUpTv();
    Poke(35, 0xFFFF);
    board_->clearLog();
    const VslModeRecord mode{0, 640, 480, 32, 60};
    EXPECT_EQ(tv_.object.SetDisplayMode(&tv_.context, &mode, 0, &RecordTiming, &asked_), 1u);
    EXPECT_EQ(EncoderWrites(), 0u);
    EXPECT_TRUE(asked_.records.empty());
    tv_.object.AfterSetMode(&tv_.context, 0);
    Commit();
    EXPECT_EQ(asked_.records.size(), 1u);
    EXPECT_EQ(Reg(35), 0u);  // encoder register 0xE4 lives outside the block
    // Powered up at the end: p2 (NTSC), the core's 0x600 and p5 in bit 31.
    EXPECT_EQ(Reg(512), 0x80000608u);
    // A second commit without a mode set in between does nothing.
    board_->clearLog();
    Commit();
    EXPECT_EQ(EncoderWrites(), 0u);
}

TEST_F(TvTimingTest, ContrastFiftyOnTheEncoderCoreClearsTheFineGain) {
    SetUpTv();
    Poke(538, 0xFFFFFFFF);
    Poke(539, 0xFFFFFFFF);
    tv_.object.setters47[3](&tv_.context, 50, 0);
    // Gain 256: coarse contrast x 256 / 50 in 0x7A's low field, saturation
    // 100 of it in the high field; 0x79's fine fields cleared.
    EXPECT_EQ(Reg(539), 0xFE00FE00u | 256u << 16 | 256u);
    EXPECT_EQ(Reg(538) & 0x1FF07FFu, 0u);
    tv_.object.setters47[3](&tv_.context, 75, 0);
    EXPECT_EQ((Reg(538) >> 16) & 0x1FF, 25u * 511 / 50);
    EXPECT_EQ(Reg(538) & 0x7FF, 25u * 2047 / 50);
}

TEST_F(TvTimingTest, PositionStepsMoveThePictureStartAndStopAtTheLimits) {
    struct Case {
        const char* what;
        uint32_t standard;
        int32_t vertical, horizontal;
        int32_t firstLine, lines, start, width;
        bool programmed;
    };
    const Case kCases[] = {
        {"unchanged", 0x1, 0, 0, 20, 440, 110, 2170, false},
        {"three steps up", 0x1, -3, 0, 14, 446, 110, 2170, true},
        {"PAL down past the limit", 0x8, 6, 0, 44, 492, 80, 2627, false},
        // The encoder core's pair (206, 211) lies right of NTSC's start of 110.
        {"right within the limit", 0x1, 0, 6, 20, 440, 170, 2110, true},
        {"left past the limit", 0x1, 0, -1, 20, 440, 110, 2170, false},
    };
    for (const Case& k : kCases) {
        SCOPED_TRACE(k.what);
        SetUpTv();
        if (k.standard != 0x1) SetStandard(k.standard);
        SetMode(640, 480);
        Commit();
        board_->clearLog();
        tv_.object.SetPosition(&tv_.context, k.vertical, k.horizontal);
        EXPECT_EQ(T().timing.t[14], k.firstLine);
        EXPECT_EQ(T().timing.t[15], k.lines);
        EXPECT_EQ(T().timing.t[7], k.start);
        EXPECT_EQ(T().timing.t[8], k.width);
        EXPECT_EQ(EncoderWrites() > 0, k.programmed);
        Unload();
    }
}

// A mode set starts from the loaded set; the position VSL re-applies
// before the commit moves it again.
TEST_F(TvTimingTest, APositionReappliedAfterAModeSetHolds) {
    SetUpTv();
    SetMode(640, 480);
    Commit();
    tv_.object.SetPosition(&tv_.context, -3, 0);
    ASSERT_EQ(T().timing.t[14], 14);
    SetMode(640, 480);
    EXPECT_EQ(T().timing.t[14], 20);
    tv_.object.SetPosition(&tv_.context, -3, 0);
    Commit();
    EXPECT_EQ(T().timing.t[14], 14);
    EXPECT_EQ(T().timing.t[15], 446);
}

TEST_F(TvTimingTest, PowerStatesOneToFourActAndFiveAndSixDoNothing) {
    struct Case {
        uint32_t state;
        uint32_t power, dac;  // encoder registers 0x10 and 0xA0 after
    };
    // Before: 0x10 all ones, 0xA0 0x00FFFF08.
    const Case kCases[] = {
        {1, 0xBFFFFF0C, 0x00FFFF00},
        {2, 0x40000613, 0x07FFFF48},
        {3, 0x40000613, 0x07FFFF48},
        {4, 0x40000613, 0x07FFFF48},
        {5, 0xFFFFFFFF, 0x00FFFF08},
        {6, 0xFFFFFFFF, 0x00FFFF08},
    };
    for (const Case& k : kCases) {
        SCOPED_TRACE(k.state);
        SetUpTv();
        Poke(512, 0xFFFFFFFF);
        Poke(547, 0x00FFFF08);
        board_->clearLog();
        tv_.object.SetPowerState(&tv_.context, k.state);
        EXPECT_EQ(Reg(512), k.power);
        EXPECT_EQ(Reg(547), k.dac);
        if (k.state >= 5) {
            EXPECT_EQ(EncoderWrites(), 0u);
        }
        Unload();
    }
}

TEST_F(TvTimingTest, DetectionFindsTheConnectorsAndPutsEverythingBack) {
    struct Case {
        const char* what;
        uint32_t loads;
        uint32_t connected, connector, scratch;
    };
    const Case kCases[] = {
        {"none", 0, 0, 0, 0},
        {"composite", 1, 1, 1, 0x10},
        {"S-video", 2, 1, 2, 0x20},
        {"both: S-video wins", 3, 1, 2, 0x30},
    };
    const uint32_t kTouched[] = {547, 546, 512, 31, 160, 254, 102, 103, 104};
    for (const Case& k : kCases) {
        SCOPED_TRACE(k.what);
        auto config = BoardWithOutputs(0x0D, 0x09);
        config.tvConnectors = k.loads;
        if (k.loads == 0) config.outputsAttached = 0x09;
        SetUpTv(config);
        std::vector<uint32_t> before;
        for (uint32_t d : kTouched) before.push_back(Reg(d));
        EXPECT_EQ(tv_.object.DetectDisplay(&tv_.context), k.connected);
        EXPECT_EQ(T().connector, k.connector);
        EXPECT_EQ(Reg(8) & 0x30, k.scratch);
        for (size_t i = 0; i < std::size(kTouched); ++i) EXPECT_EQ(Reg(kTouched[i]), before[i]) << kTouched[i];
        // The connector shows while the output is on.
        uint32_t info[6] = {};
        tv_.object.GetConnectorInfo(&tv_.context, info);
        EXPECT_EQ(info[2], 0u);
        tv_.object.EnableOutput(&tv_.context, 1);
        tv_.object.GetConnectorInfo(&tv_.context, info);
        EXPECT_EQ(info[2], k.connector);
        EXPECT_EQ(Reg(8) & (1u << 18), 1u << 18);
        EXPECT_EQ(Reg(9) & 0x404u, 0x404u);  // on, and driven by the second controller
        tv_.object.DisableOutput(&tv_.context, 1);
        tv_.object.GetConnectorInfo(&tv_.context, info);
        EXPECT_EQ(info[2], 0u);
        EXPECT_EQ(Reg(9) & 0x404u, 0u);
        Unload();
    }
}

// Through VSL: the default machine's TV is found, and connected when a set hangs on it.
TEST_F(TvTimingTest, VslFindsTheTvAndItsLoad) {
    for (uint32_t attached : {0x09u, 0x0Du}) {
        SCOPED_TRACE(attached);
        ASSERT_EQ(Load(BoardWithOutputs(0x0D, attached)), 0u);
        ASSERT_EQ(Initialize(), 1u);
        ASSERT_EQ(H().displayCount, 3u);
        EXPECT_EQ(H().displays[1].object->DisplayType, dtype::kTv);
        EXPECT_STREQ(H().displays[1].object->DisplayObjectName, "TV_GDO");
        EXPECT_EQ((H().connectedMask >> 1) & 1, attached == 0x0D ? 1u : 0u);
        Unload();
    }
}

}  // namespace
}  // namespace hlxqm::testing
