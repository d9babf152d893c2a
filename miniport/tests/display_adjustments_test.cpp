// Display adjustments and monitor records over a recording test object, and
// the connection test of a display that must be driven to be detected.
#include <array>
#include <string>
#include <vector>

#include "miniport/tests/vsl_fixture.h"

namespace hlxqm::testing {
namespace {

// Puts a fake display in the place of display 0 and runs the driver's adjustment, registry and
// monitor-record hooks on it. The callbacks of the fake are plain function pointers without state,
// so they append to the global gCalls, and the tests compare that list together with the stored
// values and flags. SetUp loads and initializes the driver, swaps the object and fetches its
// ranges before each test. A test that expects setters to run must also attach the display to a
// controller, both in the controller's display mask and in the display's own record.
std::vector<std::string> gCalls;
// Read each time GetMonitorInfo runs, so a test can change the answer between two calls. SetUp
// restores both values.
bool gMonitorInfoAnswers = true;
uint32_t gMonitorWord0 = 1;

// Brightness {50, 0, 100, 5}; vertical/horizontal position {0, -10, 10, 1};
// size {100, 50, 150, 10}; TV format {1, 0, 0x7, 0}.
class AdjustableDisplay {
public:
    explicit AdjustableDisplay(uint32_t type) {
        object_.Size = kDisplayObjectStamp;
        object_.DisplayType = type;
        object_.DisplayObjectName = "V9 TEST";
        // The bit number is also the index into the record's adjustments: 0 brightness, 4 and 5
        // position, 6 and 7 size, 14 TV format. An index whose bit is clear is not offered.
        object_.DisplayAdjustmentMask = 0x1 | 0x10 | 0x20 | 0x40 | 0x80 | 0x4000 | adjmask::kMonitorInfo;
        object_.DisplayOperationMask = dispop::kBeginAdjustments | dispop::kCommitAdjustments;
        object_.ranges[0] = [](DisplayContext*, AdjustmentRange* r) -> uint32_t {
            r[0] = {50, 0, 100, 5};
            return 1;
        };
        // One call fills two neighbouring ranges, vertical first, so the caller must pass room for
        // both.
        object_.ranges[21 - 17] = [](DisplayContext*, AdjustmentRange* r) -> uint32_t {
            r[0] = {0, -10, 10, 1};
            r[1] = {0, -10, 10, 1};
            return 1;
        };
        object_.ranges[22 - 17] = [](DisplayContext*, AdjustmentRange* r) -> uint32_t {
            r[0] = {100, 50, 150, 10};
            r[1] = {100, 50, 150, 10};
            return 1;
        };
        // For the format the third number is a mask of the offered bits, not an upper bound.
        object_.ranges[34 - 17] = [](DisplayContext*, AdjustmentRange* r) -> uint32_t {
            r[0] = {1, 0, 0x7, 0};
            return 1;
        };
        object_.setters47[0] = [](DisplayContext*, int32_t v, int32_t) -> uint32_t {
            gCalls.push_back("brightness " + std::to_string(v));
            return 1;
        };
        // Both directions arrive in one call, so a change to either one passes the other along
        // unchanged.
        object_.SetPosition = [](DisplayContext*, int32_t v, int32_t hpos) -> uint32_t {
            gCalls.push_back("position " + std::to_string(v) + " " + std::to_string(hpos));
            return 1;
        };
        object_.SetSize = [](DisplayContext*, int32_t v, int32_t hsize) -> uint32_t {
            gCalls.push_back("size " + std::to_string(v) + " " + std::to_string(hsize));
            return 1;
        };
        object_.setters65[69 - 65] = [](DisplayContext*, int32_t v, int32_t) -> uint32_t {
            gCalls.push_back("format " + std::to_string(v));
            // Differs from the 1 of the other setters, so a test can tell that the result came
            // from here.
            return 7;
        };
        object_.BeginAdjustments = [](DisplayContext*) -> uint32_t {
            gCalls.push_back("begin");
            return 1;
        };
        object_.CommitAdjustments = [](DisplayContext*) -> uint32_t {
            gCalls.push_back("commit");
            return 1;
        };
        object_.GetMonitorInfo = [](DisplayContext*, void* out) -> uint32_t {
            if (!gMonitorInfoAnswers) return 0;
            uint32_t words[3] = {gMonitorWord0, 2, 3};
            std::memcpy(out, words, sizeof(words));
            return 1;
        };
        object_.DisableOutput = [](DisplayContext*, uint32_t c) -> uint32_t {
            gCalls.push_back("off " + std::to_string(c));
            return 1;
        };
        object_.DetectDisplay = [](DisplayContext*) -> uint32_t {
            gCalls.push_back("detect");
            return 1;
        };
    }
    VslDisplayObject object_{};
};

// d_ points into the driver's own table and display_ supplies the object, so display_ has to
// outlive every hook call made with d_.
class AdjustmentTest : public VslTest {
protected:
    void SetUp() override {
        VslTest::SetUp();
        gCalls.clear();
        gMonitorInfoAnswers = true;
        gMonitorWord0 = 1;
        ASSERT_EQ(Load(), 0u);
        ASSERT_EQ(Initialize(), 1u);
        // Display 0 becomes the test object; display 2 stays the machine's DFP.
        d_ = &H().displays[0];
        // The swap comes after Initialize, which has set up the machine's own displays. Clearing
        // the values and ranges drops what the former object left there before the new ranges are
        // fetched.
        d_->object = &display_.object_;
        d_->flags = 0;
        d_->controller = kNoController;
        std::memset(d_->adjustments, 0, sizeof(d_->adjustments));
        std::memset(d_->ranges, 0, sizeof(d_->ranges));
        // The mask has 22 bits, one for each stored adjustment.
        hooks_->getAdjustmentRanges(&H(), d_, 0, 0x3FFFFF);
    }
    std::vector<uint32_t> Values() { return std::vector<uint32_t>(d_->adjustments, d_->adjustments + 22); }
    AdjustableDisplay display_{dtype::kCrt};
    VslDisplayRecord* d_ = nullptr;
};

TEST_F(AdjustmentTest, RangesGiveTheDefaults) {
    EXPECT_EQ(d_->adjustments[0], 50u);
    EXPECT_EQ(static_cast<int32_t>(d_->ranges[5].lower), -10);
    EXPECT_EQ(d_->adjustments[6], 100u);
    EXPECT_EQ(d_->adjustments[7], 100u);
    EXPECT_EQ(d_->adjustments[14], 1u);
    EXPECT_EQ(d_->adjustments[1], 0u);  // not offered
}

// 73 lies between the steps 70 and 75 and goes down to 70. -40 becomes the lower bound and 500 the
// upper one. Setters run in index order between begin and commit.
TEST_F(AdjustmentTest, AppliedValuesAreLimitedAndRoundedToTheStep) {
    H().controllers[0].displays = 0x1;
    d_->controller = 0;
    std::vector<uint32_t> v = Values();
    v[0] = 73;                          // down to the step: 70
    v[5] = static_cast<uint32_t>(-40);  // below the range: -10
    v[6] = 500;                         // above the range: 150
    EXPECT_EQ(hooks_->applyDisplayAdjustments(&H(), d_, v.data()), 1u);
    EXPECT_EQ(d_->adjustments[0], 70u);
    EXPECT_EQ(static_cast<int32_t>(d_->adjustments[5]), -10);
    EXPECT_EQ(d_->adjustments[6], 150u);
    const std::vector<std::string> kCalls = {"begin", "brightness 70", "position 0 -10", "size 150 100", "commit"};
    EXPECT_EQ(gCalls, kCalls);
    // Nothing changed: no setter runs.
    gCalls.clear();
    // The list still asks for 73, -40 and 500. They are limited first and then equal the stored
    // values, so only the batch calls remain.
    hooks_->applyDisplayAdjustments(&H(), d_, v.data());
    const std::vector<std::string> kBatchOnly = {"begin", "commit"};
    EXPECT_EQ(gCalls, kBatchOnly);
}

TEST_F(AdjustmentTest, TvFormatSetterGivesTheResult) {
    H().controllers[0].displays = 0x1;
    d_->controller = 0;
    std::vector<uint32_t> v = Values();
    // One of the three offered format bits, so the value passes unchanged.
    v[14] = 4;
    EXPECT_EQ(hooks_->applyDisplayAdjustments(&H(), d_, v.data()), 7u);
}

TEST_F(AdjustmentTest, WithoutAControllerValuesAreOnlyKept) {
    // SetUp left the display without a controller, so there is no picture to change. The call
    // succeeds, the value is stored, and flag 0x80 is set.
    std::vector<uint32_t> v = Values();
    v[0] = 20;
    EXPECT_EQ(hooks_->applyDisplayAdjustments(&H(), d_, v.data()), 1u);
    EXPECT_TRUE(gCalls.empty());
    EXPECT_EQ(d_->adjustments[0], 20u);
    EXPECT_TRUE(d_->flags & 0x80);
}

TEST_F(AdjustmentTest, CrtBesideAPanelIsNotMovedWithoutExpansion) {
    // Display 2 is the DFP; with the CRT on one controller the picture
    // cannot move unless the controller expands the panel's picture.
    H().controllers[0].displays = 0x5;
    H().controllers[0].flags &= ~ctlflag::kExpansion;
    d_->controller = 0;
    std::vector<uint32_t> v = Values();
    v[4] = 3;
    v[6] = 120;
    hooks_->applyDisplayAdjustments(&H(), d_, v.data());
    EXPECT_EQ(d_->adjustments[4], 3u);  // stored
    for (const std::string& c : gCalls) {
        // rfind with position 0 matches only at the start of the string, so this says that no
        // recorded call begins with the word.
        EXPECT_EQ(c.rfind("position", 0), std::string::npos) << c;
        EXPECT_EQ(c.rfind("size", 0), std::string::npos) << c;
    }
}

TEST_F(AdjustmentTest, CrtBesideAPanelMovesOnlyWhereItsOwnControllerCan) {
    // The second CRTC's capability word lacks the bit the first one has: a
    // CRT beside the DFP on controller 1 stays put even with expansion on.
    ASSERT_GE(H().controllerCount, 2u);
    // These two checks guard the setup: were the capability words alike, the test would no longer
    // tell which of them is consulted.
    ASSERT_TRUE(H().controllers[1].ops->ControllerCaps & 0x2);
    ASSERT_FALSE(H().controllers[1].ops->ControllerCaps2 & 0x2);
    H().controllers[1].displays = 0x5;
    H().controllers[1].flags |= ctlflag::kExpansion;
    d_->controller = 1;
    std::vector<uint32_t> v = Values();
    v[4] = 3;
    hooks_->applyDisplayAdjustments(&H(), d_, v.data());
    EXPECT_EQ(d_->adjustments[4], 3u);  // stored
    for (const std::string& c : gCalls) EXPECT_EQ(c.rfind("position", 0), std::string::npos) << c;
}

// The check refuses where applying would adjust: 52 is not a multiple of 5 and fails here,
// although applying it would round it to 50. Each case changes a single value in a list of
// defaults.
TEST_F(AdjustmentTest, CheckRefusesWhatTheDisplayCannotTake) {
    struct Case {
        const char* what;
        uint32_t bit, value, valid;
    };
    const Case kCases[] = {
        {"defaults", 0, 50, 1},
        {"off the step", 0, 52, 0},
        {"above the range", 0, 105, 0},
        {"below the range", 5, static_cast<uint32_t>(-11), 0},
        {"an adjustment not offered", 1, 1, 0},
        {"two format bits", 14, 0x3, 0},
        {"a format outside the offered ones", 14, 0x8, 0},
        {"one offered format", 14, 0x4, 1},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        std::vector<uint32_t> v = Values();
        v[c.bit] = c.value;
        EXPECT_EQ(hooks_->checkAdjustments(&H(), d_, v.data()), c.valid);
    }
}

// The value's name is "VSL" followed by the object's name, and its content must be exactly 128
// bytes, 32 words. One byte less and the whole value is dropped.
TEST_F(AdjustmentTest, SavedValuesOfTheWrongLengthGiveTheDefaults) {
    std::vector<uint8_t> saved(128, 0);
    saved[0] = 85;
    SetBinary("VSLV9 TEST", std::vector<uint8_t>(saved.begin(), saved.begin() + 127));
    uint32_t out[32] = {};
    hooks_->loadDisplayAdjustments(&H(), d_, out);
    EXPECT_EQ(out[0], 50u);
    EXPECT_EQ(out[6], 100u);
    // Clears the bit so that the second load takes up the new value.
    d_->flags &= ~0x400u;
    SetBinary("VSLV9 TEST", saved);
    hooks_->loadDisplayAdjustments(&H(), d_, out);
    EXPECT_EQ(out[0], 85u);
    // A saved 0 is returned as it is, though the range starts at 50; loading does not limit
    // values.
    EXPECT_EQ(out[6], 0u);
}

// The name carries width, height, a 0 and the refresh rate after the display's name; the colour
// depth of 32 is not in it. The first five words go to adjustments 4, 5, 6, 7 and 18.
TEST_F(AdjustmentTest, ModeValuesFillPositionSizeAndSync) {
    const uint32_t kSaved[6] = {2, 3, 110, 120, 1, 0};
    std::vector<uint8_t> bytes(24);
    std::memcpy(bytes.data(), kSaved, 24);
    SetBinary("VSLV9 TEST1024x768x0x75", bytes);
    const VslModeRecord mode{0, 1024, 768, 32, 75};
    hooks_->loadModeAdjustments(&H(), d_, &mode);
    EXPECT_EQ(d_->adjustments[4], 2u);
    EXPECT_EQ(d_->adjustments[5], 3u);
    EXPECT_EQ(d_->adjustments[6], 110u);
    EXPECT_EQ(d_->adjustments[7], 120u);
    EXPECT_EQ(d_->adjustments[18], 1u);
    // Another mode has no values: back to the defaults.
    const VslModeRecord other{0, 800, 600, 32, 60};
    hooks_->loadModeAdjustments(&H(), d_, &other);
    EXPECT_EQ(d_->adjustments[4], 0u);
    EXPECT_EQ(d_->adjustments[6], 100u);
}

// A registry monitor record: words 0-2, 5, 6 and 8 set, entries from word 9.
std::vector<uint8_t> MonitorRecord(const std::vector<std::array<uint32_t, 4>>& entries) {
    // 193 words make 772 bytes: 9 in front and room for 46 entries of 4. Entries that would not
    // fit are left out.
    std::vector<uint32_t> w(193, 0);
    w[0] = 1600, w[1] = 1200, w[2] = 1, w[5] = 1, w[6] = 1, w[8] = 1;
    for (size_t i = 0; i < entries.size() && 9 + 4 * i + 3 < w.size(); ++i)
        for (size_t k = 0; k < 4; ++k) w[9 + 4 * i + k] = entries[i][k];
    std::vector<uint8_t> bytes(772);
    std::memcpy(bytes.data(), w.data(), 772);
    return bytes;
}

TEST_F(AdjustmentTest, InstallationMonitorRecordIsUsedOnlyWhenSound) {
    struct Case {
        const char* what;
        std::vector<uint8_t> record;
        bool used;
    };
    std::vector<uint8_t> noWord6 = MonitorRecord({{800, 600, 60, 0}});
    // Byte 24 is the low byte of word 6, which was 1.
    noWord6[24] = 0;
    // In the refused pair, 1300 is above word 1 (1200) and the 1700 before it above word 0 (1600).
    // That first entry ends in 1700, while in the last case it ends in 0 and the entry behind it
    // is ignored.
    const std::vector<Case> kCases = {
        {"one entry", MonitorRecord({{800, 600, 60, 0}}), true},
        {"no entry", MonitorRecord({}), false},
        {"word 6 missing", noWord6, false},
        // Wider than word 1 while the word before it exceeds word 0.
        {"an entry beyond the limits", MonitorRecord({{1024, 768, 60, 1700}, {1300, 1024, 60, 0}}), false},
        {"entries after the end are not read", MonitorRecord({{800, 600, 60, 0}, {9999, 1, 1, 9999}}), true},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        SetBinary("VSL_CRT_INFRegInfo", c.record);
        // Flag 0x800 must come from this refresh and not from the case before.
        d_->flags = 0;
        hooks_->refreshDisplayInfo(&H(), d_);
        EXPECT_EQ((d_->flags & 0x800) != 0, c.used);
    }
}

TEST_F(AdjustmentTest, OperatingSystemRecordChangesAreReported) {
    // Stores the first answer, against which the later refreshes compare.
    hooks_->refreshDisplayInfo(&H(), d_);
    EXPECT_TRUE(d_->flags & 0x10000);  // usable ranges
    EXPECT_EQ(hooks_->refreshMonitorRecord(&H(), d_), 0u);
    gMonitorWord0 = 5;
    EXPECT_EQ(hooks_->refreshMonitorRecord(&H(), d_), 1u);
    gMonitorInfoAnswers = false;
    // Losing the record counts as one change. The refresh after it finds it still gone and reports
    // none.
    EXPECT_EQ(hooks_->refreshMonitorRecord(&H(), d_), 1u);
    EXPECT_EQ(d_->flags & (0x10000 | 0x20), 0u);
    EXPECT_TRUE(d_->flags & 0x8000);
    EXPECT_EQ(hooks_->refreshMonitorRecord(&H(), d_), 0u);
}

TEST_F(AdjustmentTest, InactiveDisplayIsSwitchedOffAfterATestOnABusyController) {
    display_.object_.DisplayProperties = dprop::kDriveForDetection;
    display_.object_.IsModeSupported = [](DisplayContext*, const VslModeRecord*, uint32_t) -> uint32_t { return 1; };
    // Leaves no idle controller, so the test picture has to borrow one that is in use.
    for (uint32_t c = 0; c < H().controllerCount; ++c) {
        H().controllers[c].flags |= ctlflag::kInUse;
        H().controllers[c].currentMode = {0, 1024, 768, 32, 60};
    }
    // Only the DFP is active; the display under test belongs to no controller and must not stay
    // on.
    H().controllers[0].displays = 0x4;
    EXPECT_EQ(hooks_->redetectDisplay(&H(), d_), 1u);
    ASSERT_FALSE(gCalls.empty());
    // The last call has to be the switch-off; which controller it names is left open.
    EXPECT_EQ(gCalls.back().rfind("off", 0), 0u);
    EXPECT_TRUE(d_->flags & dspflag::kConnected);
}

}  // namespace
}  // namespace hlxqm::testing
