// Display output control over a recording test object: outputs on and off,
// held across a mode change, panel refresh rates and the component-video
// fallback modes.
#include <string>
#include <vector>

#include "miniport/tests/vsl_fixture.h"

namespace hlxqm::testing {
namespace {

// What the test object was asked, in order.
std::vector<std::string> gCalls;
uint32_t gAcceptWidth = 0;  // IsModeSupported accepts modes of this width only (0: all)
// The 11 words that GetRefreshRates hands out. SetUp does not clear them, so a test that reads
// rates fills them itself first.
uint32_t gRates[11] = {};

// A display record wired to its own object, whose slots log to gCalls. The lambdas capture
// nothing, so whatever they report or consult lives in the globals above. record_ points at the
// object_ beside it, so a copy would still refer to the first instance's object.
class RecordingDisplay {
public:
    explicit RecordingDisplay(uint32_t type, uint32_t index = 0) {
        object_.Size = kDisplayObjectStamp;
        object_.DisplayType = type;
        object_.EnableOutput = [](DisplayContext*, uint32_t c) -> uint32_t {
            gCalls.push_back("on " + std::to_string(c));
            return 1;
        };
        object_.DisableOutput = [](DisplayContext*, uint32_t c) -> uint32_t {
            gCalls.push_back("off " + std::to_string(c));
            return 1;
        };
        object_.SetRefreshRate = [](DisplayContext*, uint32_t rate) -> uint32_t {
            gCalls.push_back("rate " + std::to_string(rate));
            return 1;
        };
        object_.GetRefreshRates = [](DisplayContext*, uint32_t* out, uint32_t count) -> uint32_t {
            // Bounded by the caller's count as well as by the 11 words held, so a shorter buffer
            // is not overrun.
            for (uint32_t i = 0; i < count && i < 11; ++i) out[i] = gRates[i];
            return 1;
        };
        object_.IsModeSupported = [](DisplayContext*, const VslModeRecord* m, uint32_t) -> uint32_t {
            // Logged before the verdict, so refused modes show up in gCalls too and a test can
            // check the whole order of tries.
            gCalls.push_back("try " + std::to_string(m->width) + "@" + std::to_string(m->refreshRate));
            return gAcceptWidth == 0 || m->width == gAcceptWidth;
        };
        object_.DisplayOperationMask = dispop::kGetRefreshRates | dispop::kSetRefreshRate;
        record_.index = index;
        record_.object = &object_;
        // The "on 1" and "off 1" entries expected from enableDisplayOutput and
        // disableDisplayOutput, which take no controller argument, carry this number.
        record_.controller = 1;
    }
    VslDisplayRecord& record() { return record_; }
    VslDisplayObject& object() { return object_; }

private:
    VslDisplayObject object_{};
    VslDisplayRecord record_{};
};

class DisplayOutputTest : public VslTest {
protected:
    // The globals outlive a single test, so the log and the width filter are reset here. A failed
    // ASSERT in SetUp keeps the test body from running on a layer that is not initialized.
    void SetUp() override {
        VslTest::SetUp();
        gCalls.clear();
        gAcceptWidth = 0;
        ASSERT_EQ(Load(), 0u);
        ASSERT_EQ(Initialize(), 1u);
    }
};

TEST_F(DisplayOutputTest, OutputsSwitchUnlessPoweredDownOrHeld) {
    RecordingDisplay d(dtype::kCrt);
    struct Row {
        uint32_t flags;
        std::vector<std::string> calls;
    };
    // Only the row without flags reaches the object. The other two expect an empty log, yet the
    // loop wants kActive set for them as well: the flag records that the display is enabled, not
    // that its output was switched.
    const Row kRows[] = {{0, {"on 1"}}, {dspflag::kPoweredDown, {}}, {dspflag::kHeld, {}}};
    for (const Row& r : kRows) {
        SCOPED_TRACE(r.flags);
        gCalls.clear();
        // Assigned rather than or-ed, which also drops the kActive left by the row before.
        d.record().flags = r.flags;
        hooks_->enableDisplayOutput(&H(), &d.record());
        EXPECT_EQ(gCalls, r.calls);
        EXPECT_EQ(d.record().flags & dspflag::kActive, dspflag::kActive);
    }
    gCalls.clear();
    // The record comes from the kHeld row, where enabling made no call. Disabling still reaches
    // the object and clears kActive.
    hooks_->disableDisplayOutput(&H(), &d.record());
    EXPECT_EQ(gCalls, std::vector<std::string>{"off 1"});
    EXPECT_EQ(d.record().flags & dspflag::kActive, 0u);
}

// A CRT sharing its connector with an active component-video output keeps it on.
TEST_F(DisplayOutputTest, ASharedConnectorStaysOnWhileItsPartnerIsActive) {
    RecordingDisplay crt(dtype::kCrt);
    // The exclusion is set up from both sides: the CRT names kCv here, and the partner names kCrt
    // below.
    crt.object().DisplayProperties = dprop::kExclusiveValid;
    crt.object().ExclusiveDisplayTypes = dtype::kCv;
    crt.record().flags = dspflag::kActive;
    VslDisplayRecord& cv = H().displays[1];  // stands in as the partner
    // This object belongs to the initialized layer and not to the test, so its types are put back
    // at the end. EXPECT failures do not leave the test, so that line is still reached.
    uint32_t saved = cv.object->ExclusiveDisplayTypes;
    cv.object->ExclusiveDisplayTypes = dtype::kCrt;
    cv.flags |= dspflag::kActive;
    hooks_->disableDisplayOutput(&H(), &crt.record());
    EXPECT_TRUE(gCalls.empty());
    EXPECT_EQ(crt.record().flags & dspflag::kActive, dspflag::kActive);
    // The refused call left the CRT's kActive set, so with the partner now inactive the same call
    // goes through.
    cv.flags &= ~dspflag::kActive;
    hooks_->disableDisplayOutput(&H(), &crt.record());
    EXPECT_EQ(gCalls, std::vector<std::string>{"off 1"});
    cv.object->ExclusiveDisplayTypes = saved;
}

TEST_F(DisplayOutputTest, HoldingBlanksWhereTheObjectCanElseSwitchesOff) {
    RecordingDisplay d(dtype::kCrt);
    d.record().flags = dspflag::kActive;
    // The last two arguments are the controller and hold (1) or release (0). Without a blanking
    // slot, a hold switches the output off and sets kHeld.
    hooks_->holdDisplay(&H(), &d.record(), 1, 1);
    EXPECT_EQ(gCalls, std::vector<std::string>{"off 1"});
    EXPECT_EQ(d.record().flags & dspflag::kHeld, dspflag::kHeld);
    gCalls.clear();
    hooks_->holdDisplay(&H(), &d.record(), 1, 1);  // no longer active: nothing
    EXPECT_TRUE(gCalls.empty());
    // Holding took kActive away, so it is set again by hand before the release, which then
    // switches the output on.
    d.record().flags |= dspflag::kActive;
    hooks_->holdDisplay(&H(), &d.record(), 1, 0);
    EXPECT_EQ(gCalls, std::vector<std::string>{"on 1"});
    EXPECT_EQ(d.record().flags & dspflag::kHeld, 0u);

    gCalls.clear();
    // The blanking path is prepared with both the mask bit and the slot.
    d.object().DisplayAdjustmentMask = adjmask::kBlankDisplay;
    d.object().BlankDisplay = [](DisplayContext*, uint32_t c, uint32_t blank) -> uint32_t {
        gCalls.push_back("blank " + std::to_string(c) + " " + std::to_string(blank));
        return 1;
    };
    hooks_->holdDisplay(&H(), &d.record(), 0, 1);
    // The 0 is the controller passed to holdDisplay, not the record's own 1. A blanked display is
    // not marked kHeld, unlike one that was switched off.
    EXPECT_EQ(gCalls, std::vector<std::string>{"blank 0 1"});
    EXPECT_EQ(d.record().flags & dspflag::kHeld, 0u);
}

TEST_F(DisplayOutputTest, ThePanelRunsAtItsAlternateRateOnlyWhenAllowed) {
    RecordingDisplay lcd(dtype::kLcd);
    lcd.record().adjustments[32] = 50;  // alternate
    lcd.record().adjustments[34] = 60;  // normal
    // Asking for the alternate rate without kAlternateAllowed makes no call at all, not even one
    // for the normal rate.
    hooks_->setPanelRefresh(&H(), &lcd.record(), 1);
    EXPECT_TRUE(gCalls.empty());
    lcd.record().flags |= dspflag::kAlternateAllowed;
    hooks_->setPanelRefresh(&H(), &lcd.record(), 1);
    EXPECT_EQ(gCalls, std::vector<std::string>{"rate 50"});
    // Slot 33 follows the rate last set: 50 here, and 60 after the return to normal.
    EXPECT_EQ(lcd.record().adjustments[33], 50u);
    EXPECT_EQ(lcd.record().flags & dspflag::kAlternateRefresh, dspflag::kAlternateRefresh);
    hooks_->setPanelRefresh(&H(), &lcd.record(), 0);
    EXPECT_EQ(gCalls.back(), "rate 60");
    EXPECT_EQ(lcd.record().adjustments[33], 60u);
    EXPECT_EQ(lcd.record().flags & dspflag::kAlternateRefresh, 0u);
}

TEST_F(DisplayOutputTest, APanelSupportsItsCurrentAndListedRates) {
    RecordingDisplay lcd(dtype::kLcd);
    // Word 0 is the record's size in bytes (11 words of 4), word 1 the current rate, word 2 the
    // number of listed rates, and the list starts at word 3. With a count of 2, only 50 and 75 are
    // listed.
    const uint32_t kRecord[11] = {44, 60, 2, 50, 75, 85};  // 85 lies beyond the count
    std::copy(std::begin(kRecord), std::end(kRecord), gRates);
    struct Row {
        uint32_t rate, supported;
    };
    for (const Row& r : {Row{60, 1}, Row{50, 1}, Row{75, 1}, Row{85, 0}, Row{70, 0}})
        EXPECT_EQ(hooks_->panelSupportsRefresh(&H(), &lcd.record(), r.rate), r.supported) << r.rate;
}

TEST_F(DisplayOutputTest, ComponentVideoFallsBackToInterlacedAndItsLargestMode) {
    RecordingDisplay cv(dtype::kCv);
    cv.record().largestMode = {0, 1280, 720, 32, 60};
    VslModeRecord m{};
    // Both 640-wide tries are refused by this filter, so the search moves on to the record's
    // largest mode and stops at its first form, 1280 at 60 Hz.
    gAcceptWidth = 1280;
    EXPECT_EQ(hooks_->findComponentVideoMode(&H(), &cv.record(), &m), 1u);
    EXPECT_EQ(gCalls, (std::vector<std::string>{"try 640@60", "try 640@30", "try 1280@60"}));
    EXPECT_EQ(m.width, 1280u);
    EXPECT_EQ(m.flags, 0u);
    gCalls.clear();
    // No candidate is 1 wide, so all four tries fail. The function returns 0 but leaves the last
    // candidate in m, so a caller must check the result before using the mode.
    gAcceptWidth = 1;
    EXPECT_EQ(hooks_->findComponentVideoMode(&H(), &cv.record(), &m), 0u);
    EXPECT_EQ(gCalls.size(), 4u);
    EXPECT_EQ(m.flags, 0x1u);  // the last one tried: interlaced at 30 Hz
    EXPECT_EQ(m.refreshRate, 30u);
    RecordingDisplay crt(dtype::kCrt);
    EXPECT_EQ(hooks_->findComponentVideoMode(&H(), &crt.record(), &m), 0u);
}

TEST_F(DisplayOutputTest, SizeAndPositionRulesTakeTheAdjustmentsAway) {
    const VslDisplayObject* crt = H().displays[0].object;
    EXPECT_EQ(crt->DisplayAdjustmentMask & 0xF0, 0xF0u);
    // The rules take effect at the next Initialize, so each one is set before it. The size rule
    // removes bits 0xC0 and the position rule 0x30; the first stays in force for the second run,
    // which leaves 0 of 0xF0.
    SetDword("VSLRULE_DISABLESIZEADJUSTMENT", 1);
    ASSERT_EQ(Initialize(), 1u);
    // Fetched again after each Initialize instead of relying on the pointer from the earlier run.
    crt = H().displays[0].object;
    EXPECT_EQ(crt->DisplayAdjustmentMask & 0xF0, 0x30u);
    EXPECT_EQ(crt->SetSize, nullptr);
    EXPECT_NE(crt->SetPosition, nullptr);
    SetDword("VSLRULE_DISABLEPOSITIONADJUSTMENT", 1);
    ASSERT_EQ(Initialize(), 1u);
    crt = H().displays[0].object;
    EXPECT_EQ(crt->DisplayAdjustmentMask & 0xF0, 0u);
    EXPECT_EQ(crt->SetPosition, nullptr);
}

TEST_F(DisplayOutputTest, TheSavedLargestModeIsExactlyOneRecord) {
    VslModeRecord m{};
    // With no value saved yet, the read reports 0.
    EXPECT_EQ(hooks_->readMaxModeInfo(&H(), &H().displays[0], &m), 0u);
    // Five little-endian words, 20 bytes: 0x40, 6 is 0x640 = 1600 for the width, 0xB0, 4 is 0x4B0
    // = 1200 for the height, and the last word is the 85 Hz rate.
    const std::vector<uint8_t> kRecord = {0, 0, 0, 0, 0x40, 6, 0, 0, 0xB0, 4, 0, 0, 32, 0, 0, 0, 85, 0, 0, 0};
    SetBinary("VSLV9 CRT_MaxModeInfo", kRecord);
    ASSERT_EQ(hooks_->readMaxModeInfo(&H(), &H().displays[0], &m), 1u);
    EXPECT_EQ(m.width, 1600u);
    EXPECT_EQ(m.height, 1200u);
    EXPECT_EQ(m.refreshRate, 85u);
    // One byte short, 19 instead of 20, and the whole record is refused.
    SetBinary("VSLV9 CRT_MaxModeInfo", std::vector<uint8_t>(kRecord.begin(), kRecord.end() - 1));
    EXPECT_EQ(hooks_->readMaxModeInfo(&H(), &H().displays[0], &m), 0u);
}

}  // namespace
}  // namespace hlxqm::testing
