// Substitute identification blocks, overlay adjustments, raw DDC access and
// the power-state switch, over the layer's own context.
#include <numeric>
#include <vector>

#include "miniport/tests/controller_recorder.h"
#include "miniport/tests/vsl_fixture.h"

namespace hlxqm::testing {
namespace {

using platform::board::DdcEvent;
using Kind = DdcEvent::Kind;

constexpr uint32_t kCrt = 0, kTv = 1, kCrtPort = 2;

uint8_t Sum(const EdidRecord& e) {
    return static_cast<uint8_t>(std::accumulate(e.bytes, e.bytes + 128, 0u));
}
std::vector<uint8_t> Bytes(const EdidRecord& e, size_t from, size_t n) {
    return std::vector<uint8_t>(e.bytes + from, e.bytes + from + n);
}

// The 1280 x 1024 at 60 Hz timing of the display-timing standard.
constexpr VslCrtcTiming kSxga60{0, 1688, 1280, 1328, 112, 1066, 1024, 1025, 3, 10800, 0, 0, 0, 0, {0, 0}};

uint32_t panelTiming(DisplayContext*, const VslModeRecord*, VslCrtcTiming* out) {
    *out = kSxga60;
    return 1;
}
// A component-video output that shows 640 x 480 and 1280 x 720, progressive only.
uint32_t cvSupports(DisplayContext*, const VslModeRecord* m, uint32_t) {
    return m->flags == 0 && ((m->width == 640 && m->height == 480) || (m->width == 1280 && m->height == 720));
}

class SubstituteEdidTest : public VslTest {};

TEST_F(SubstituteEdidTest, TvBlockIsTheFixedTemplate) {
    ASSERT_EQ(Load(), 0u);
    ASSERT_EQ(Initialize(), 1u);
    EdidRecord e{};
    VslModeRecord svga{0, 800, 600, 32, 60};
    ASSERT_NE(hooks_->makeTvEdid(&H(), &H().displays[kTv], &svga, &e), 0u);
    EXPECT_EQ(e.length, 128u);
    EXPECT_EQ(e.version, 0x0103u);
    EXPECT_EQ(Bytes(e, 0, 12),
              (std::vector<uint8_t>{0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x41, 0xD0, 0xFE, 0x09}));
    EXPECT_EQ(Bytes(e, 18, 2), (std::vector<uint8_t>{0x01, 0x03}));
    EXPECT_EQ(e.bytes[24], 0xF0u);
    EXPECT_EQ(e.bytes[35], 0x21u);
    EXPECT_EQ(e.bytes[36], 0x00u);
    EXPECT_EQ(Sum(e), 0u);
    VslModeRecord xga{0, 1024, 768, 32, 60};
    hooks_->makeTvEdid(&H(), &H().displays[kTv], &xga, &e);
    EXPECT_EQ(e.bytes[36], 0x08u);
    EXPECT_EQ(Sum(e), 0u);
}

TEST_F(SubstituteEdidTest, SelectedTvWithTheRuleGetsTheBlockBeforeTheFirstModeSet) {
    SetDword("VSLRULE_GetTVFakeEDID", 1);
    ASSERT_EQ(Load(), 0u);
    ASSERT_EQ(Initialize(), 1u);
    H().selectedMask |= 1u << kTv;
    H().displays[kTv].largestMode = {0, 800, 600, 32, 60};
    uint8_t block[128] = {};
    ASSERT_EQ(hooks_->getDisplayEdid(&H(), 0, kTv, block, 128), 1u);
    EXPECT_EQ(block[8], 0x41u);
    EXPECT_EQ(H().displays[kTv].edid.length, 128u);
    // Not selected: no block.
    H().selectedMask &= ~(1u << kTv);
    H().displays[kTv].edid = EdidRecord{};
    EXPECT_EQ(hooks_->getDisplayEdid(&H(), 0, kTv, block, 128), 0u);
}

// "TVDisableModes" bit 0 takes 1024 x 768 from the TV, yet the layer keeps
// the largest accepted width and height apart: 1024 from 1024 x 480 and 768
// from 512 x 768, both still TV modes. So the made-up block goes on offering
// 1024 x 768 (byte 36 = 0x08), as the block's rule reads that pair.
TEST_F(SubstituteEdidTest, TheTvsLargestModeCountsWidthAndHeightApart) {
    SetDword("VSLRULE_GetTVFakeEDID", 1);
    SetDword("TVDisableModes", 1);
    ASSERT_EQ(Load(), 0u);
    ASSERT_EQ(Initialize(), 1u);
    VslDisplayRecord& tv = H().displays[kTv];
    ASSERT_EQ(tv.object->DisplayType & dtype::kAll, dtype::kTv);
    const VslModeRecord refused{0, 1024, 768, 32, 60}, wide{0, 1024, 480, 32, 60}, tall{0, 512, 768, 32, 60};
    EXPECT_EQ(tv.object->IsModeSupported(tv.context, &refused, 0), 0u);
    EXPECT_EQ(tv.object->IsModeSupported(tv.context, &wide, 0), 1u);
    EXPECT_EQ(tv.object->IsModeSupported(tv.context, &tall, 0), 1u);
    EXPECT_EQ(tv.largestMode.width, 1024u);
    EXPECT_EQ(tv.largestMode.height, 768u);
    H().selectedMask |= 1u << kTv;
    uint8_t block[128] = {};
    ASSERT_EQ(hooks_->getDisplayEdid(&H(), 0, kTv, block, 128), 1u);
    EXPECT_EQ(block[36], 0x08u);
}

TEST_F(SubstituteEdidTest, PanelBlockListsTheSizesThePanelHolds) {
    ASSERT_EQ(Load(), 0u);
    ASSERT_EQ(Initialize(), 1u);
    VslDisplayRecord& d = H().displays[kCrt];  // any display object will do for the panel's timing
    d.object->DisplayOperationMask |= dispop::kDisplayModeTiming;
    d.object->GetDisplayModeTiming = &panelTiming;
    EdidRecord e{};
    VslModeRecord panel{0, 1400, 1050, 32, 60};
    ASSERT_NE(hooks_->makeLcdEdid(&H(), &d, &panel, &e), 0u);
    EXPECT_EQ(e.length, 256u);
    EXPECT_EQ(Bytes(e, 8, 4), (std::vector<uint8_t>{0x36, 0x7F, 0x00, 0x00}));
    EXPECT_EQ(Bytes(e, 20, 3), (std::vector<uint8_t>{0x01, 0x40, 0x30}));
    EXPECT_EQ(Bytes(e, 38, 12),
              (std::vector<uint8_t>{0x31, 0x40, 0x45, 0x40, 0x61, 0x40, 0x71, 0x40, 0x81, 0x40, 0x00, 0x00}));
    EXPECT_EQ(e.bytes[35], 0x21u);
    EXPECT_EQ(e.bytes[36], 0x08u);
    // Not one of the six sizes: the panel's own timing leads the descriptors.
    EXPECT_EQ(e.bytes[24], 0xF2u);
    EXPECT_EQ(Bytes(e, 54, 12),
              (std::vector<uint8_t>{0x30, 0x2A, 0x00, 0x98, 0x51, 0x00, 0x2A, 0x40, 0x30, 0x70, 0x13, 0x00}));
    EXPECT_EQ(Sum(e), 0u);

    VslModeRecord xga{0, 1024, 768, 32, 60};
    hooks_->makeLcdEdid(&H(), &d, &xga, &e);
    EXPECT_EQ(e.bytes[10], 3u);  // the third size names the product
    EXPECT_EQ(e.bytes[24], 0xF0u);
    EXPECT_EQ(Bytes(e, 54, 2), (std::vector<uint8_t>{0, 0}));
    EXPECT_EQ(Bytes(e, 38, 8), (std::vector<uint8_t>{0x31, 0x40, 0x45, 0x40, 0x61, 0x40, 0, 0}));
    EXPECT_EQ(Sum(e), 0u);
}

TEST_F(SubstituteEdidTest, ComponentVideoBlockOffersWhatTheOutputAccepts) {
    ASSERT_EQ(Load(), 0u);
    ASSERT_EQ(Initialize(), 1u);
    VslDisplayRecord& d = H().displays[kCrt];
    d.object->IsModeSupported = &cvSupports;
    d.object->DisplayOperationMask |= dispop::kDisplayModeTiming;
    d.object->GetDisplayModeTiming = &panelTiming;
    EdidRecord e{};
    VslModeRecord hd{0, 1920, 1080, 32, 60};
    ASSERT_NE(hooks_->makeCvEdid(&H(), &d, &hd, &e), 0u);
    EXPECT_EQ(Bytes(e, 8, 4), (std::vector<uint8_t>{0x36, 0x7F, 0x00, 0x00}));
    EXPECT_EQ(e.bytes[35], 0u);
    EXPECT_EQ(e.bytes[36], 0u);
    // Each of the six sizes keeps its slot; only 640 x 480 is accepted at 60 Hz.
    EXPECT_EQ(Bytes(e, 38, 12), (std::vector<uint8_t>{0x31, 0x40, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    // Descriptors for 1280 x 720 and 640 x 480, the accepted modes in order.
    EXPECT_EQ(e.bytes[54], 0x30u);
    EXPECT_EQ(e.bytes[72], 0x30u);
    EXPECT_EQ(e.bytes[90], 0x00u);
    EXPECT_EQ(e.bytes[24], 0xF2u);
    EXPECT_EQ(Sum(e), 0u);
}

TEST_F(SubstituteEdidTest, DetailedTimingFlags) {
    ASSERT_EQ(Load(), 0u);
    struct Row {
        uint16_t flags;
        uint8_t byte17;
    };
    constexpr Row kRows[] = {{0, 0x00}, {0x10, 0x18}, {0x14, 0x1A}, {0x18, 0x1A}, {0x12, 0x98}, {0x2, 0x80}};
    for (const Row& r : kRows) {
        VslCrtcTiming t = kSxga60;
        t.flags = r.flags;
        t.left = t.right = 8;
        t.top = t.bottom = 2;
        uint8_t out[18] = {};
        hooks_->encodeDetailedTiming(&t, out);
        EXPECT_EQ(out[17], r.byte17) << r.flags;
        EXPECT_EQ(out[15], 8u);
        EXPECT_EQ(out[16], 2u);
    }
}

class OverlayAdjustmentTest : public VslTest {
protected:
    void Start() {
        ASSERT_EQ(Initialize(), 1u);
        ControllerRecorder::Get() = {};
        ControllerRecorder::Get().range = {0, -10, 10, 2};
        VslControllerObject& o = H().controllerObjects[0];
        o.OperationMask |= opmask::kOvHue | opmask::kOvGamma;
        o.GetOvHueRange = &RecordingSlot<kHueRange, 0>;
        o.SetOvHue = &RecordingSlot<kSetHue, 4>;
        o.GetOvGammaRange = &RecordingSlot<kGammaRange, 0>;
        o.SetOvGamma = &RecordingSlot<kSetGamma, 4>;
        hooks_->initOverlayAdjustments(&H());
        H().controllers[0].displays = 1u << kCrt;
    }
    static constexpr char kHueRange[] = "GetOvHueRange";
    static constexpr char kSetHue[] = "SetOvHue";
    static constexpr char kGammaRange[] = "GetOvGammaRange";
    static constexpr char kSetGamma[] = "SetOvGamma";
};

TEST_F(OverlayAdjustmentTest, TypeIndexOfMasks) {
    ASSERT_EQ(Load(), 0u);
    struct Row {
        uint32_t mask, index;
    };
    constexpr Row kRows[] = {{0x11, 0}, {0x10, 4}, {0x06, 1}, {0x44, 6}, {0x0C, 2}, {0x28, 3}, {0x20, 5}, {0x01, 0}};
    for (const Row& r : kRows) EXPECT_EQ(hooks_->overlayTypeIndex(r.mask), r.index) << r.mask;
}

TEST_F(OverlayAdjustmentTest, ValuesOutsideTheRangeAreRefused) {
    SetDword("VSLV9 CRTDefaultOvlYUVHue", 4);
    SetDword("VSLOvlYUVGamma", 3);  // not a multiple of the step
    ASSERT_EQ(Load(), 0u);
    Start();
    VslControllerRecord& c = H().controllers[0];
    uint32_t v = 99;
    ASSERT_EQ(hooks_->getOverlayAdjustment(&H(), &c, 5, &v), 0u);
    EXPECT_EQ(v, 4u);  // the CRT's saved default
    EXPECT_EQ(hooks_->getOverlayAdjustment(&H(), &c, 2, &v), 0u);
    EXPECT_EQ(v, 0u);
    EXPECT_EQ(hooks_->setOverlayAdjustment(&H(), &c, 5, static_cast<uint32_t>(-12)), 6u);
    EXPECT_EQ(hooks_->setOverlayAdjustment(&H(), &c, 5, 3), 6u);
    EXPECT_EQ(hooks_->setOverlayAdjustment(&H(), &c, 7, 0), 2u);  // no such adjustment
    hooks_->getOverlayAdjustment(&H(), &c, 5, &v);
    EXPECT_EQ(v, 4u);
    EXPECT_TRUE(ControllerRecorder::Get().Of(kSetHue).empty());
    EXPECT_EQ(hooks_->setOverlayAdjustment(&H(), &c, 5, static_cast<uint32_t>(-10)), 0u);
    hooks_->getOverlayAdjustment(&H(), &c, 5, &v);
    EXPECT_EQ(static_cast<int32_t>(v), -10);
    AdjustmentRange r{};
    ASSERT_EQ(hooks_->getOverlayAdjustmentRange(&H(), &c, 5, &r), 0u);
    EXPECT_EQ(r.value, 4);
    EXPECT_EQ(r.lower, -10);

    // An RGB overlay shows the range default whatever was set.
    c.streamFlags = 0x3;
    hooks_->getOverlayAdjustment(&H(), &c, 5, &v);
    EXPECT_EQ(v, 0u);
    hooks_->getOverlayAdjustmentRange(&H(), &c, 5, &r);
    EXPECT_EQ(r.value, 0);
    ControllerRecorder::Get().calls.clear();
    EXPECT_EQ(hooks_->setOverlayAdjustment(&H(), &c, 5, 6), 0u);
    auto set = ControllerRecorder::Get().Of(kSetHue);
    ASSERT_EQ(set.size(), 1u);
    EXPECT_EQ(InWord(set[0], 0), 0u);
}

// The saved per-type values: a value shorter than the 128 slots gives way to
// the type defaults and is marked to be written again; a longer one is
// present and gives its first 128 slots.
TEST_F(OverlayAdjustmentTest, SavedPerTypeValuesNeedAllSlotsAndMayRunLonger) {
    ASSERT_EQ(Load(), 0u);
    Start();
    struct Case {
        uint32_t slots;
        bool taken;
    };
    constexpr Case kCases[] = {{127, false}, {128, true}, {130, true}, {1024, true}};
    for (const Case& k : kCases) {
        SCOPED_TRACE(k.slots);
        std::vector<uint8_t> bytes(k.slots * 4);
        for (uint32_t j = 0; j < k.slots; ++j) {
            const uint32_t v = 1000 + j;
            std::memcpy(&bytes[j * 4], &v, 4);
        }
        SetBinary("VSLOvlYUVHue", bytes);
        hooks_->initOverlayAdjustments(&H());
        const VslOverlayAdjustment& hue = H().overlayAdjustments[3];
        ASSERT_EQ(hue.id, 5u);
        EXPECT_EQ(hue.values[0], k.taken ? 1000u : 0u);
        EXPECT_EQ(hue.values[127], k.taken ? 1127u : 0u);
        EXPECT_EQ((hue.flags & ovladj::kChanged) != 0, !k.taken);
    }
}

class DdcAccessTest : public VslTest {};

TEST_F(DdcAccessTest, TransactionsReadWhatTheMonitorHolds) {
    ASSERT_EQ(Load(), 0u);
    ASSERT_EQ(Initialize(), 1u);
    VslDisplayRecord& crt = H().displays[kCrt];
    const uint8_t pointer[2] = {0xA0, 0x00};
    uint32_t count = 0;
    ASSERT_EQ(hooks_->ddcTransaction(&H(), &crt, 5, 1, 2, pointer, &count, nullptr), 1u);
    const uint8_t readAddress[1] = {0xA1};
    uint8_t bytes[8] = {};
    count = 8;
    board_->clearDdcLog();
    ASSERT_EQ(hooks_->ddcTransaction(&H(), &crt, 5, 0, 1, readAddress, &count, bytes), 1u);
    EXPECT_EQ(count, 8u);
    EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 8),
              (std::vector<uint8_t>{0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00}));
    // One byte read back is not acknowledged.
    count = 1;
    board_->clearDdcLog();
    ASSERT_EQ(hooks_->ddcTransaction(&H(), &crt, 5, 0, 1, readAddress, &count, bytes), 1u);
    std::vector<DdcEvent> log = board_->ddcLog(kCrtPort);
    size_t reads = 0;
    for (const DdcEvent& e : log)
        if (e.kind == Kind::Read) {
            ++reads;
            EXPECT_FALSE(e.ack);
        }
    EXPECT_EQ(reads, 1u);
    // A data-line read of an idle bus reads high.
    count = 1;
    ASSERT_EQ(hooks_->ddcTransaction(&H(), &crt, 3, 0, 0, nullptr, &count, bytes), 1u);
    EXPECT_EQ(bytes[0], 1u);
}

TEST_F(DdcAccessTest, RefusedTransactionsTouchNoBus) {
    ASSERT_EQ(Load(), 0u);
    ASSERT_EQ(Initialize(), 1u);
    VslDisplayRecord& crt = H().displays[kCrt];
    std::vector<uint8_t> bytes(300, 0xA0);
    uint32_t count = 300;
    board_->clearDdcLog();
    EXPECT_EQ(hooks_->ddcTransaction(&H(), &crt, 5, 0, 300, bytes.data(), &count, bytes.data()), 0u);
    EXPECT_EQ(count, 0u);
    EXPECT_TRUE(board_->ddcLog(kCrtPort).empty());
    count = 0;
    EXPECT_EQ(hooks_->ddcTransaction(&H(), &crt, 9, 0, 0, nullptr, &count, nullptr), 0u);
    // An address nobody answers ends the transaction with a stop and a failure.
    const uint8_t nobody[1] = {0x50};
    board_->clearDdcLog();
    EXPECT_EQ(hooks_->ddcTransaction(&H(), &crt, 5, 0, 1, nobody, &count, nullptr), 0u);
    auto log = board_->ddcLog(kCrtPort);
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back().kind, Kind::Stop);
}

// The master's own line changes, {level, line}, passed on to the board.
struct LineChange {
    uint32_t level, line;
    bool operator==(const LineChange&) const = default;
};
std::vector<LineChange>& LineChanges() {
    static std::vector<LineChange> changes;
    return changes;
}
DisplayLineWriteFn& BoardLineWrite() {
    static DisplayLineWriteFn write;
    return write;
}
void recordLine(DisplayContext* context, uint32_t level, uint32_t line) {
    LineChanges().push_back({level, line});
    BoardLineWrite()(context, level, line);
}

// A monitor holding the clock after the bus reset: the transaction fails,
// still tries its stop, and leaves no line pulled low.
TEST_F(DdcAccessTest, AHeldClockAfterTheBusResetEndsWithAStopAttempt) {
    ASSERT_EQ(Load(), 0u);
    ASSERT_EQ(Initialize(), 1u);
    VslDisplayRecord& crt = H().displays[kCrt];
    BoardLineWrite() = crt.object->WriteDdcLine;
    crt.object->WriteDdcLine = &recordLine;
    LineChanges().clear();
    board_->holdDdcLines(kCrtPort, false, true);
    const uint8_t pointer[2] = {0xA0, 0x00};
    uint32_t count = 0;
    EXPECT_EQ(hooks_->ddcTransaction(&H(), &crt, 5, 1, 2, pointer, &count, nullptr), 0u);
    board_->holdDdcLines(kCrtPort, false, false);
    // Reset: clock low, released, data released, clock low, released; then
    // the stop's clock low, data low, clock released, and data let go.
    const std::vector<LineChange> expected = {{0, 1}, {1, 1}, {1, 0}, {0, 1}, {1, 1},
                                              {0, 1}, {0, 0}, {1, 1}, {1, 0}};
    EXPECT_EQ(LineChanges(), expected);
    uint8_t level[1] = {};
    count = 1;
    ASSERT_EQ(hooks_->ddcTransaction(&H(), &crt, 3, 0, 0, nullptr, &count, level), 1u);
    EXPECT_EQ(level[0], 1u);
    crt.object->WriteDdcLine = BoardLineWrite();
}

// A data line held low fails the start after eleven tries of 13 us each
// (no further settle wait after releasing data), then the stop runs.
TEST_F(DdcAccessTest, AHeldDataLineFailsTheStartInElevenThirteenMicrosecondTries) {
    ASSERT_EQ(Load(), 0u);
    ASSERT_EQ(Initialize(), 1u);
    VslDisplayRecord& crt = H().displays[kCrt];
    board_->holdDdcLines(kCrtPort, true, false);
    const uint8_t pointer[2] = {0xA0, 0x00};
    uint32_t count = 0;
    const uint64_t before = board_->now();
    EXPECT_EQ(hooks_->ddcTransaction(&H(), &crt, 5, 0, 2, pointer, &count, nullptr), 0u);
    // Clock released (10), 11 x 13, then the stop's four line changes (4 x 10).
    EXPECT_EQ(board_->now() - before, 10u + 11 * 13 + 40);
    board_->holdDdcLines(kCrtPort, false, false);
}

TEST_F(VslTest, PowerStateSwitchNeedsStatesAndTheFirstInstance) {
    ASSERT_EQ(Load(), 0u);
    ASSERT_EQ(Initialize(), 1u);
    VslPowerStateRequest request{8, 2};
    EXPECT_EQ(hooks_->switchPowerState(&H(), 0, 1, &request), 2u);  // no power states
    H().ecodrivePresent = 1;
    H().ecodriveStateCount = 3;
    H().ecodriveCurrent = 1;
    EXPECT_EQ(hooks_->switchPowerState(&H(), 1, 1, &request), 7u);
    EXPECT_EQ(hooks_->switchPowerState(&H(), 0, 1, &request), 2u);  // controller 0 idle
    H().controllers[0].flags |= ctlflag::kInUse;
    // Ecodrive switched off: refused.
    EXPECT_EQ(hooks_->switchPowerState(&H(), 0, 1, &request), 7u);
}

}  // namespace
}  // namespace hlxqm::testing
