// The layer's context: sizing, initialisation over the real enable lists,
// rule words and options.
#include <string>
#include <vector>

#include "miniport/tests/controller_recorder.h"
#include "miniport/tests/vsl_fixture.h"

namespace hlxqm::testing {
namespace {

TEST_F(VslTest, ContextSizeIsFixedWhateverTheBoard) {
    for (const char* profile : {"HLX 5300", "HLX 1500"}) {
        SCOPED_TRACE(profile);
        ASSERT_EQ(Load(BoardWithOutputs(0x0D, 0x09, profile)), 0u);
        uint32_t hvslSize = 0;
        VslMemoryRequirements list{};
        list.size = sizeof(list);
        list.entries[8] = {77, 99};
        EXPECT_EQ(hooks_->vslContextSize(&hvslSize, &list), 95292u);
        EXPECT_EQ(hvslSize, 62524u);
        EXPECT_EQ(list.count, 9u);
        for (uint32_t i = 0; i < 9; ++i) {
            EXPECT_EQ(list.entries[i].size, i < 2 ? 9216u : 2048u) << i;
            EXPECT_EQ(list.entries[i].address, 0u) << i;
        }
        vp::Unload();
        platform::board::RemoveBoard();
    }
}

TEST_F(VslTest, DefaultMachineHasCrtTvAndDfpInEnableOrder) {
    ASSERT_EQ(Load(), 0u);
    ASSERT_EQ(Initialize(), 1u);
    Hvsl& h = H();
    EXPECT_EQ(h.size, 62524u);
    EXPECT_STREQ(h.banner, "[KVL LIB=VSL.LIB,73.11]");
    // No mode set yet; detection found displays newly connected, so the
    // last-connected value is due to be written.
    EXPECT_EQ(h.stateFlags, 0x81u);
    EXPECT_EQ(h.controllerCount, 2u);
    ASSERT_EQ(h.displayCount, 3u);
    const uint32_t kTypes[] = {dtype::kCrt, dtype::kTv, dtype::kDfp};
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(h.displays[i].index, i);
        EXPECT_EQ(h.displays[i].object->DisplayType, kTypes[i]) << i;
        EXPECT_EQ(h.displays[i].controller, kNoController);
        // Each display got its own block of the memory list, after the controller blocks.
        uint32_t at = PtrToUlong32(h.displays[i].context);
        EXPECT_GE(at, list_.entries[2 + i].address) << i;
        EXPECT_LT(at, list_.entries[2 + i].address + 8) << i;
    }
    EXPECT_GE(PtrToUlong32(h.controllers[0].handle), list_.entries[0].address);
    EXPECT_LT(PtrToUlong32(h.controllers[0].handle), list_.entries[0].address + 8);
    EXPECT_EQ(h.displayTypes, 0x0Du);
    EXPECT_EQ(h.connectedMask, 0x5u);  // nothing attached to the TV output
    EXPECT_EQ(h.bootMask, 0x5u);       // no output was in use at start-up
    for (uint32_t i = 0; i < 3; ++i)
        EXPECT_EQ(h.displays[i].flags & dspflag::kRecordLargestMode, i == 1 ? 0u : dspflag::kRecordLargestMode);
    EXPECT_EQ(h.dpmsState, 1u);
    EXPECT_EQ(h.enabledInstances, 0u);
    EXPECT_EQ(h.frameBufferSize, Extension()->f.memorySize);
    EXPECT_EQ(h.bandwidthCheck, 1u);
    EXPECT_EQ(h.hTimeCheck, 1u);
    for (uint32_t c = 0; c < 2; ++c) EXPECT_EQ(h.controllers[c].flags & ctlflag::kInUse, 0u) << c;
}

// The controller object's adapter record names the PLLs' crystal: the
// default board's BIOS PLL block gives 27 MHz.
TEST_F(VslTest, TheObjectAdapterNamesThePllCrystal) {
    ASSERT_EQ(Load(), 0u);
    ASSERT_EQ(Initialize(), 1u);
    EXPECT_EQ(H().objectAdapter.referenceFrequency, 2700u);
}

TEST_F(VslTest, ABoardWithoutOutputsFailsAndReleasesTheControllerObject) {
    ASSERT_EQ(Load(BoardWithOutputs(0, 0)), 0u);
    EXPECT_EQ(Initialize(), 0u);
    EXPECT_EQ(H().displayCount, 0u);
    EXPECT_EQ(H().controllerCount, 0u);
    EXPECT_EQ(H().controllerObjectCount, 0u);
}

// One row per rule value: the word it lands in and whether the bit is set.
struct RuleCase {
    const char* name;
    int value;  // -1: missing
    uint32_t Hvsl::*word;
    uint32_t bit;
    bool set;
};
const RuleCase kRuleCases[] = {
    {"VSLRULE_DISABLEHTIME", 1, &Hvsl::rules1, 0x100, true},
    {"VSLRULE_DISABLEHTIME", 2, &Hvsl::rules1, 0x100, false},
    {"VSLRULE_RESTRICTDISPLAYSBASEDONPANELRES", -1, &Hvsl::rules1, 0x200000, true},
    {"VSLRULE_RESTRICTDISPLAYSBASEDONPANELRES", 0, &Hvsl::rules1, 0x200000, false},
    {"VSLRULE_RESTRICTDISPLAYSBASEDONPANELRES", 2, &Hvsl::rules1, 0x200000, false},
    {"VSLRULE_NOCVANDTVACTIVESIMULTANEOUSLY", -1, &Hvsl::rules2, 0x4000000, true},
    {"VSLRULE_ENABLEDRIVERMODEPRUNNING", 1, &Hvsl::rules3, 0x1000000, true},
    {"VSLRULE_NOCRTANDDFPONSAMECONTROLLER", 1, &Hvsl::rules3, 0x40000, true},
    {"VSLRULE_SETEXTTMDSONPRIMARYCONTROLLER", 1, &Hvsl::rules4, 0x1, true},
};

TEST_F(VslTest, RuleValuesOfOneSetTheirBitAndMissingOnesTakeTheDefault) {
    for (const RuleCase& c : kRuleCases) {
        SCOPED_TRACE(::testing::Message() << c.name << " = " << c.value);
        ASSERT_EQ(Load(), 0u);
        if (c.value >= 0) SetDword(c.name, static_cast<uint32_t>(c.value));
        ASSERT_EQ(Initialize(), 1u);
        EXPECT_EQ((H().*c.word & c.bit) != 0, c.set);
        vp::Unload();
        platform::board::RemoveBoard();
        platform::RegistryDeleteValue(HKEY_LOCAL_MACHINE, DeviceKey(), c.name);
    }
}

TEST_F(VslTest, ARuleValueOfAnotherSizeTakesTheDefault) {
    ASSERT_EQ(Load(), 0u);
    SetBinary("VSLRULE_RESTRICTDISPLAYSBASEDONPANELRES", {0, 0, 0});
    SetBinary("VSLRULE_DISABLEBANDWIDTH", {1, 0, 0});
    ASSERT_EQ(Initialize(), 1u);
    EXPECT_NE(H().rules1 & 0x200000, 0u);
    EXPECT_EQ(H().rules1 & 0x200, 0u);
    EXPECT_EQ(H().bandwidthCheck, 1u);
}

TEST_F(VslTest, DisabledChecksFollowTheirRules) {
    ASSERT_EQ(Load(), 0u);
    SetDword("VSLRULE_DISABLEHTIME", 1);
    SetDword("VSLRULE_DISABLEBANDWIDTH", 1);
    ASSERT_EQ(Initialize(), 1u);
    EXPECT_EQ(H().hTimeCheck, 0u);
    EXPECT_EQ(H().bandwidthCheck, 0u);
}

TEST_F(VslTest, OptionsAndManufacturerFix) {
    ASSERT_EQ(Load(), 0u);
    ASSERT_EQ(Initialize(), 1u);
    EXPECT_EQ(H().optimumFrequency, 250u);
    EXPECT_EQ(H().ddcWriteRetries, 0u);
    for (uint8_t b : H().manufacturerFix) ASSERT_EQ(b, 0);

    SetDword("VSLOPTION_OPTIMUMFREQUENCY", 300);
    SetDword("VSLOPTION_RETRYDDCWRITETIMES", 3);
    std::vector<uint8_t> fix(120);
    for (size_t i = 0; i < fix.size(); ++i) fix[i] = static_cast<uint8_t>(i + 1);
    SetBinary("VSL_Display_ManufacturerFix0", fix);
    ASSERT_EQ(Initialize(), 1u);
    EXPECT_EQ(H().optimumFrequency, 300u);
    EXPECT_EQ(H().ddcWriteRetries, 3u);
    EXPECT_EQ(std::vector<uint8_t>(H().manufacturerFix, H().manufacturerFix + 120), fix);

    // Longer than the record: not read at all.
    SetBinary("VSL_Display_ManufacturerFix0", std::vector<uint8_t>(121, 0x55));
    ASSERT_EQ(Initialize(), 1u);
    EXPECT_EQ(H().manufacturerFix[0], 0);
}

TEST_F(VslTest, ALcdPanelBelowSixtyHertzKeepsCrtAndLcdApart) {
    // This board's family has no panel even with one fitted: without a panel
    // below 60 Hz the rule stays as the registry has it.
    ASSERT_EQ(Load(BoardWithOutputs(0x0B, 0x0B)), 0u);
    ASSERT_EQ(Initialize(), 1u);
    ASSERT_EQ(H().displayCount, 2u);
    EXPECT_NE(H().displays[1].object->DisplayType, dtype::kLcd);
    EXPECT_EQ(H().rules1 & vslrule::kNoCrtAndLcdOnSameController1, 0u);
}

}  // namespace
}  // namespace hlxqm::testing

namespace hlxqm::testing {
namespace {

// An overlay stream is weighed at the first CRTC's running pixel clock:
// 2700 x 100 / (10 x 2) = 13500 with a 100-character line, so a stream of
// 1440 bytes a line needs 13500 x (1440 x 8 + 2048) / 640000 = 286 MB/s.
void RunFirstCrtc(platform::board::Board* board) {
    board->pokeRegister(0x050 / 4, board->peekRegister(0x050 / 4) | 1u << 25);
    board->pokeRegister(0x200 / 4, 99);
    board->setPll(0x07, 100 | 1u << 16);
    board->setPll(0x03, 10);
}

TEST_F(VslTest, OverlayReservationIsExclusiveUntilReleased) {
    ASSERT_EQ(Load(), 0u);
    ASSERT_EQ(Initialize(), 1u);
    RunFirstCrtc(board_);
    VslControllerObject* o = H().controllers[0].ops;
    HcuFixed before = o->AvailableBandwidth;
    EXPECT_EQ(hooks_->isOverlayReserved(&H(), 0), 0u);
    ASSERT_EQ(hooks_->reserveOverlay(&H(), 0, 1440, 576, 6), 1u);
    EXPECT_EQ(hooks_->isOverlayReserved(&H(), 0), 1u);
    EXPECT_EQ(H().controllers[0].streamFlags & 0x2, 0x2u);  // an RGB format
    EXPECT_LT(o->AvailableBandwidth.whole, before.whole);
    EXPECT_EQ(hooks_->reserveOverlay(&H(), 0, 1440, 576, 6), 0u);
    hooks_->releaseOverlay(&H(), 0);
    EXPECT_EQ(hooks_->isOverlayReserved(&H(), 0), 0u);
    EXPECT_EQ(o->AvailableBandwidth.whole, before.whole);
    EXPECT_EQ(o->AvailableBandwidth.parts, before.parts);
    ASSERT_EQ(hooks_->reserveOverlay(&H(), 0, 1440, 576, 3), 1u);
    EXPECT_EQ(H().controllers[0].streamFlags & 0x2, 0u);
}

inline constexpr char kSetSingle[] = "SetSingle";
inline constexpr char kSetPerType[] = "SetPerType";
inline constexpr char kSetKept[] = "SetKept";

// A new overlay stream starts from the defaults of the adjustments marked
// for it (per display type through the type-index rule), keeps the others,
// and the controller is given the values at once.
TEST_F(VslTest, ReservationResetsMarkedOverlayValuesAndAppliesThem) {
    ASSERT_EQ(Load(), 0u);
    ASSERT_EQ(Initialize(), 1u);
    Hvsl& h = H();
    for (VslOverlayAdjustment& r : h.overlayAdjustments) r.flags &= ~0x1u;
    VslOverlayAdjustment& single = h.overlayAdjustments[0];
    single = {0x1 | 0x4, 1, {50, 0, 100, 5}, nullptr, &h.overlaySingleValues[0], "Brightness", nullptr,
              &RecordingSlot<kSetSingle, 4>};
    single.defaults = reinterpret_cast<uint32_t*>(&single.range.value);
    h.overlaySingleValues[0] = 85;
    VslOverlayAdjustment& perType = h.overlayAdjustments[1];
    perType = {0x1 | 0x2 | 0x4, 2, {0, 0, 100, 1}, h.overlayTypeDefaults[0], h.overlayTypeValues[0], "Contrast",
               nullptr, &RecordingSlot<kSetPerType, 4>};
    for (uint32_t t = 0; t < 7; ++t) h.overlayTypeDefaults[0][t] = 10 + t;
    for (uint32_t j = 0; j < 128; ++j) h.overlayTypeValues[0][j] = 99;
    VslOverlayAdjustment& kept = h.overlayAdjustments[2];
    kept = {0x1, 3, {0, 0, 100, 1}, nullptr, &h.overlaySingleValues[1], "Saturation", nullptr,
            &RecordingSlot<kSetKept, 4>};
    h.overlaySingleValues[1] = 77;
    ControllerRecorder::Get() = {};

    ASSERT_EQ(hooks_->reserveOverlay(&h, 0, 1440, 576, 3), 1u);
    EXPECT_EQ(h.overlaySingleValues[0], 50u);
    EXPECT_EQ(h.overlaySingleValues[1], 77u);
    struct TypeCase {
        uint32_t typeMask, defaultIndex;
    };
    const TypeCase kTypes[] = {{dtype::kCrt, 0}, {dtype::kLcd, 1}, {dtype::kTv, 2}, {dtype::kDfp, 3},
                               {dtype::kCrt2, 4}, {dtype::kCrt | dtype::kCrt2, 0}};
    for (const TypeCase& t : kTypes)
        EXPECT_EQ(h.overlayTypeValues[0][t.typeMask], 10 + t.defaultIndex) << t.typeMask;
    auto applied = ControllerRecorder::Get().Of(kSetSingle);
    ASSERT_EQ(applied.size(), 1u);
    EXPECT_EQ(applied[0].controller, 0u);
    EXPECT_EQ(InWord(applied[0], 0), 50u);
    ASSERT_EQ(ControllerRecorder::Get().Of(kSetKept).size(), 1u);
    EXPECT_EQ(InWord(ControllerRecorder::Get().Of(kSetKept)[0], 0), 77u);

    // A refused reservation resets nothing.
    h.overlaySingleValues[0] = 85;
    EXPECT_EQ(hooks_->reserveOverlay(&h, 0, 1440, 576, 3), 0u);
    EXPECT_EQ(h.overlaySingleValues[0], 85u);
}

TEST_F(VslTest, ARefusedReservationChangesNothing) {
    ASSERT_EQ(Load(), 0u);
    ASSERT_EQ(Initialize(), 1u);
    RunFirstCrtc(board_);
    VslControllerObject* o = H().controllers[0].ops;
    HcuFixed before = o->AvailableBandwidth;
    EXPECT_EQ(hooks_->reserveOverlay(&H(), 0, 1440, 576, 9), 0u);  // no such format
    EXPECT_EQ(hooks_->reserveOverlay(&H(), 2, 1440, 576, 6), 0u);  // no such controller
    o->AvailableBandwidth = {1, 0};                                  // less than any stream takes
    EXPECT_EQ(hooks_->reserveOverlay(&H(), 0, 1440, 576, 6), 0u);
    EXPECT_EQ(o->AvailableBandwidth.whole, 1u);
    EXPECT_EQ(hooks_->isOverlayReserved(&H(), 0), 0u);
    EXPECT_EQ(H().streamTable[0].inUse, 0u);
    o->AvailableBandwidth = before;
}


// With the check off an overlay larger than what is free is still reserved;
// the free figure stops at zero, so the check refuses once it is back on,
// and the release restores the figure it had.
TEST_F(VslTest, AnOverlayPastTheFreeBandwidthEmptiesTheFigureWithoutWrapping) {
    ASSERT_EQ(Load(), 0u);
    ASSERT_EQ(Initialize(), 1u);
    RunFirstCrtc(board_);
    VslControllerObject* o = H().controllers[0].ops;
    HcuFixed before = o->AvailableBandwidth;
    o->AvailableBandwidth = {1, 17};
    H().bandwidthCheck = 0;
    ASSERT_EQ(hooks_->reserveOverlay(&H(), 0, 1440, 576, 6), 1u);
    EXPECT_EQ(o->AvailableBandwidth.whole, 0u);
    EXPECT_EQ(o->AvailableBandwidth.parts, 0u);
    hooks_->releaseOverlay(&H(), 0);
    EXPECT_EQ(o->AvailableBandwidth.whole, 1u);
    EXPECT_EQ(o->AvailableBandwidth.parts, 17u);

    ASSERT_EQ(hooks_->reserveOverlay(&H(), 0, 1440, 576, 6), 1u);
    H().bandwidthCheck = 1;
    hooks_->releaseOverlay(&H(), 0);
    o->AvailableBandwidth = {0, 0};
    EXPECT_EQ(hooks_->reserveOverlay(&H(), 0, 1440, 576, 6), 0u);
    o->AvailableBandwidth = before;
}

std::vector<uint32_t>& PanelRates() {
    static std::vector<uint32_t> rates;
    return rates;
}

// The DFP (display 2) as a panel with a normal rate of 60 Hz and an alternate one of 50 Hz.
void MakePanel(VslDisplayRecord& d) {
    d.object->SetRefreshRate = [](DisplayContext*, uint32_t rate) -> uint32_t {
        PanelRates().push_back(rate);
        return 1;
    };
    d.object->GetRefreshRates = [](DisplayContext*, uint32_t*, uint32_t) -> uint32_t { return 1; };
    d.object->DisplayOperationMask |= dispop::kGetRefreshRates | dispop::kSetRefreshRate;
    d.adjustments[32] = 50;
    d.adjustments[33] = 50;
    d.adjustments[34] = 60;
    d.flags |= dspflag::kAlternateRefresh | dspflag::kAlternateAllowed;
}

TEST_F(VslTest, AnOverlayRunsAPanelAtItsNormalRateUntilReleased) {
    ASSERT_EQ(Load(), 0u);
    ASSERT_EQ(Initialize(), 1u);
    Hvsl& h = H();
    VslDisplayRecord& panel = h.displays[2];
    MakePanel(panel);
    PanelRates().clear();
    h.controllers[0].displays = 0x4;
    ASSERT_EQ(hooks_->reserveOverlay(&h, 0, 1440, 576, 3), 1u);
    EXPECT_EQ(PanelRates(), (std::vector<uint32_t>{60}));
    EXPECT_EQ(panel.flags & dspflag::kAlternateRefresh, 0u);
    EXPECT_EQ(panel.adjustments[33], 60u);
    hooks_->releaseOverlay(&h, 0);
    EXPECT_EQ(PanelRates(), (std::vector<uint32_t>{60, 50}));
    EXPECT_EQ(panel.flags & dspflag::kAlternateRefresh, dspflag::kAlternateRefresh);
    EXPECT_EQ(panel.adjustments[33], 50u);

    // Beside a CRT the panel keeps its normal rate after the release.
    h.controllers[0].displays = 0x5;
    ASSERT_EQ(hooks_->reserveOverlay(&h, 0, 1440, 576, 3), 1u);
    hooks_->releaseOverlay(&h, 0);
    EXPECT_EQ(PanelRates(), (std::vector<uint32_t>{60, 50, 60}));
    EXPECT_EQ(panel.flags & dspflag::kAlternateRefresh, 0u);
    // A refused reservation leaves the rate alone.
    MakePanel(panel);
    h.controllers[0].displays = 0x4;
    EXPECT_EQ(hooks_->reserveOverlay(&h, 0, 1440, 576, 9), 0u);
    EXPECT_EQ(PanelRates().size(), 3u);
}

TEST_F(VslTest, RedetectionAfterAResumeNeedsItsRule) {
    for (uint32_t rule : {0u, 1u}) {
        SCOPED_TRACE(rule);
        SetDword("VSLRULE_ENABLEVSLRESUMESUPPORT", rule);
        ASSERT_EQ(Load(), 0u);
        ASSERT_EQ(Initialize(), 1u);
        Hvsl& h = H();
        ASSERT_EQ(hooks_->enableInstance(&h, 0), 1u);
        h.instances[0].defaultModeSet = 1;
        h.bootMask = 0;
        EXPECT_EQ(hooks_->redetectDisplays(&h, 1), 0u);
        EXPECT_EQ(h.enabledInstances, 1u);
        EXPECT_EQ(h.stateFlags & vslstate::kResumeRedetected, rule ? vslstate::kResumeRedetected : 0u);
        // Detection and selection ran: the boot displays are known again and
        // the default modes are to be computed afresh.
        EXPECT_EQ(h.instances[0].defaultModeSet, rule ? 0u : 1u);
        EXPECT_EQ(h.bootMask, rule ? 0x5u : 0u);
        vp::Unload();
        platform::board::RemoveBoard();
    }
}


// Each controller keeps its own list of 20; keys are never 0 nor reused
// while held, and the largest value held is what counts.
TEST_F(VslTest, ReservationListsHoldTwentyPerController) {
    ASSERT_EQ(Load(), 0u);
    ASSERT_EQ(Initialize(), 1u);
    Hvsl& h = H();
    ASSERT_EQ(h.controllerCount, 2u);
    EXPECT_EQ(hooks_->largestReservation(&h, 0), 0u);
    std::vector<uint32_t> keys;
    for (uint32_t i = 0; i < 20; ++i) {
        uint32_t key = 0;
        ASSERT_EQ(hooks_->addReservation(&h, 0, 100 + i, &key), 1u) << i;
        EXPECT_NE(key, 0u);
        for (uint32_t k : keys) EXPECT_NE(k, key);
        keys.push_back(key);
    }
    uint32_t key = 0;
    EXPECT_EQ(hooks_->addReservation(&h, 0, 500, &key), 0u) << "full";
    EXPECT_EQ(hooks_->largestReservation(&h, 0), 119u);
    EXPECT_EQ(hooks_->largestReservation(&h, 1), 0u) << "the other controller's list is its own";

    EXPECT_EQ(hooks_->changeReservation(&h, 0, keys[3], 900), 1u);
    EXPECT_EQ(hooks_->largestReservation(&h, 0), 900u);
    EXPECT_EQ(hooks_->removeReservation(&h, 0, keys[3]), 1u);
    EXPECT_EQ(hooks_->largestReservation(&h, 0), 119u);
    EXPECT_EQ(hooks_->removeReservation(&h, 0, keys[3]), 0u) << "already gone";
    EXPECT_EQ(hooks_->changeReservation(&h, 0, keys[3], 5), 0u);
    EXPECT_EQ(hooks_->removeReservation(&h, 1, keys[4]), 0u) << "a key of another controller";
    EXPECT_EQ(hooks_->removeReservation(&h, 0, 0), 0u);

    // The freed entry takes a new reservation under a key not held.
    ASSERT_EQ(hooks_->addReservation(&h, 0, 1, &key), 1u);
    for (uint32_t i = 0; i < 20; ++i) {
        if (i != 3) {
            EXPECT_NE(keys[i], key) << i;
        }
    }
    // A controller the board lacks, or nowhere to put the key, is refused.
    EXPECT_EQ(hooks_->addReservation(&h, 2, 1, &key), 0u);
    EXPECT_EQ(hooks_->addReservation(&h, 1, 1, nullptr), 0u);
    EXPECT_EQ(hooks_->largestReservation(&h, 2), 0u);
}


// A panel's type word may carry its variant bit beside the LCD bit; every
// rule that asks for an LCD still finds it. Board: CRT (0), LCD (1), DFP (2).
TEST_F(VslTest, APanelWithItsVariantBitIsStillAnLcd) {
    constexpr uint32_t kLcd = 1;
    constexpr uint32_t kTypeWords[] = {dtype::kLcd, dtype::kLcd | 0x10000000};
    SetDword("VSLRULE_GetLCDFakeEDID", 1);
    for (uint32_t type : kTypeWords) {
        SCOPED_TRACE(::testing::Message() << std::hex << type);
        ASSERT_EQ(Load(BoardWithOutputs(0x0B, 0x0B)), 0u);
        ASSERT_EQ(Initialize(), 1u);
        Hvsl& h = H();
        VslDisplayRecord& panel = h.displays[kLcd];
        panel.object->DisplayType = type;

        // A native rate below 60 Hz keeps CRT and LCD apart.
        panel.object->DefaultRefreshRate = 50;
        h.rules1 &= ~vslrule::kNoCrtAndLcdOnSameController1;
        hooks_->applyLcdRefreshRule(&h);
        EXPECT_EQ(h.rules1 & vslrule::kNoCrtAndLcdOnSameController1, vslrule::kNoCrtAndLcdOnSameController1);

        // A selected panel without a block of its own gets the substitute one.
        h.selectedMask |= 1u << kLcd;
        panel.flags &= ~(dspflag::kEdidParsed | dspflag::kEdidFixed);
        panel.largestMode = {0, 1024, 768, 32, 60};
        uint8_t block[128] = {};
        EXPECT_EQ(hooks_->getDisplayEdid(&h, 0, kLcd, block, 128), 1u);
        EXPECT_EQ(block[8], 0x36u);
        EXPECT_EQ(block[9], 0x7Fu);

        // Alone on its controller, the panel returns to its alternate rate when the overlay goes.
        MakePanel(panel);
        PanelRates().clear();
        h.controllers[0].displays = 1u << kLcd;
        ASSERT_EQ(hooks_->reserveOverlay(&h, 0, 1440, 576, 3), 1u);
        hooks_->releaseOverlay(&h, 0);
        EXPECT_EQ(PanelRates(), (std::vector<uint32_t>{60, 50}));
    }
}

}  // namespace
}  // namespace hlxqm::testing
