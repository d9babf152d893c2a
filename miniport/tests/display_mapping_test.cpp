// Display maps: which controller drives which display for which instance,
// built from the types present, applied to the controllers, and chosen at
// instance enable.
#include <array>
#include <cstring>
#include <vector>

#include "miniport/tests/vsl_fixture.h"

namespace hlxqm::testing {
namespace {

using Map = std::array<uint8_t, 6>;

// An initialised HVSL whose displays are replaced by plain objects of the
// given types, so each map follows from the types alone.
class DisplayMapTest : public VslTest {
protected:
    void Use(const std::vector<uint32_t>& types, uint32_t controllers = 2, std::vector<uint32_t> widths = {}) {
        widths.resize(types.size(), 0);
        if (area_ == nullptr) {
            ASSERT_EQ(Load(), 0u);
            ASSERT_EQ(Initialize(), 1u);
        }
        Hvsl& h = H();
        h.displayCount = static_cast<uint32_t>(types.size());
        h.displayTypes = 0;
        for (size_t i = 0; i < types.size(); ++i) {
            objects_[i] = VslDisplayObject{};
            objects_[i].DisplayType = types[i];
            h.displays[i].object = &objects_[i];
            h.displays[i].largestMode = VslModeRecord{0, widths[i], 0, 0, 0};
            h.displayTypes |= types[i];
        }
        h.controllerCount = controllers;
        h.rules1 = h.rules2 = h.rules3 = h.rules4 = 0;
    }
    Map Build(uint32_t instances, uint32_t types) {
        VslDisplayMap m{};
        hooks_->buildDisplayMap(&H(), &m, instances, types, 0);
        Map out;
        std::copy(std::begin(m.bytes), std::end(m.bytes), out.begin());
        return out;
    }
    VslDisplayObject objects_[kMaxDisplays]{};
};

// Displays are numbered in the order the types are listed.
struct MapCase {
    const char* what;
    std::vector<uint32_t> displays;
    uint32_t controllers, instances, types;
    uint32_t rules1, rules3;
    Map expected;
};
const MapCase kMaps[] = {
    // Analog and digital may share the one controller.
    {"one controller CRT+DFP", {dtype::kCrt, dtype::kDfp}, 1, 1, 0x09, 0, 0, {1, 0x3, 0, 0, 0, 0}},
    {"two controllers LCD+CRT", {dtype::kCrt, dtype::kLcd}, 2, 1, 0x03, 0, 0, {1, 0x3, 0, 0, 0, 0}},
    {"CRT kept off the LCD's controller",
     {dtype::kCrt, dtype::kLcd}, 2, 1, 0x03, 0x20000, 0, {3, 0x2, 0x1, 3, 0x2, 0x1}},
    {"CRT kept off the DFP's controller",
     {dtype::kCrt, dtype::kTv, dtype::kDfp}, 2, 1, 0x09, 0, 0x40000, {3, 0x4, 0x1, 3, 0x4, 0x1}},
    // Instance 0 takes the LCD, instance 1 the DFP; the CRT passes beside the LCD.
    {"two instances LCD, DFP, CRT",
     {dtype::kCrt, dtype::kLcd, dtype::kDfp}, 2, 2, 0x0B, 0, 0, {1, 0x3, 0, 2, 0, 0x4}},
    {"one display per step",
     {dtype::kCrt, dtype::kLcd}, 2, 1, 0x03, 0x80000000, 0, {1, 0x2, 0, 0, 0, 0}},
    // Two digital outputs never share a controller.
    {"LCD and DFP split", {dtype::kLcd, dtype::kDfp}, 2, 1, 0x0A, 0, 0, {3, 0x1, 0x2, 3, 0x1, 0x2}},
    {"no types: the CRT alone", {dtype::kTv, dtype::kCrt}, 2, 1, 0, 0, 0, {1, 0x2, 0, 1, 0x2, 0}},
    {"no types: the LCD by rule", {dtype::kCrt, dtype::kLcd}, 2, 1, 0, 0x2000000, 0, {1, 0x2, 0, 1, 0x2, 0}},
    // The mobile map: a CRT no narrower than the panel shares its controller
    // unless a rule keeps them apart; two instances get one display each.
    {"mobile LCD and CRT", {dtype::kCrt, dtype::kLcd}, 2, 1, 0x03, 0x800000, 0, {1, 0x3, 0, 0, 0, 0}},
    {"mobile LCD and CRT apart", {dtype::kCrt, dtype::kLcd}, 2, 1, 0x03, 0x820000, 0, {3, 0x2, 0x1, 0, 0, 0}},
    {"mobile two instances LCD and DFP",
     {dtype::kCrt, dtype::kLcd, dtype::kDfp}, 2, 2, 0x0A, 0x800000, 0, {1, 0x2, 0, 2, 0, 0x4}},
    {"mobile no types: the CRT", {dtype::kLcd, dtype::kCrt}, 2, 1, 0, 0x800000, 0, {1, 0x2, 0, 0, 0, 0}},
};

TEST_F(DisplayMapTest, MapsFollowTheTypesAndRules) {
    for (const MapCase& c : kMaps) {
        SCOPED_TRACE(c.what);
        Use(c.displays, c.controllers);
        H().rules1 = c.rules1;
        H().rules3 = c.rules3;
        EXPECT_EQ(Build(c.instances, c.types), c.expected);
    }
}

TEST_F(DisplayMapTest, MobileCrtNarrowerThanThePanelGoesToTheSecondController) {
    // CRT 1024 wide, LCD 1400: the CRT leaves the panel's controller.
    Use({dtype::kCrt, dtype::kLcd}, 2, {1024, 1400});
    H().rules1 = 0x800000;
    const Map kApart = {3, 0x2, 0x1, 0, 0, 0};
    EXPECT_EQ(Build(1, 0x03), kApart);
    Use({dtype::kCrt, dtype::kLcd}, 2, {1600, 1400});
    H().rules1 = 0x800000;
    const Map kShared = {1, 0x3, 0, 0, 0, 0};
    EXPECT_EQ(Build(1, 0x03), kShared);
}

TEST_F(DisplayMapTest, OneDisplayIsTakenFromACrowdedController) {
    Use({dtype::kCrt, dtype::kLcd, dtype::kTv});
    struct Case {
        uint32_t displays, expected;
    };
    // TV goes first, then the CRT; an LCD stays; a single display is kept.
    const Case kCases[] = {{0x6, 0x2}, {0x3, 0x2}, {0x7, 0x3}, {0x2, 0x2}, {0x0, 0x0}};
    for (const Case& c : kCases) {
        H().controllers[1].displays = c.displays;
        EXPECT_EQ(hooks_->reduceControllerDisplays(&H(), 0, 1), c.expected) << c.displays;
    }
}

TEST_F(DisplayMapTest, OverlappingTriplesDoNotApply) {
    Use({dtype::kCrt, dtype::kDfp});
    Hvsl& h = H();
    h.instances[0].flags = h.instances[1].flags = 0x10;
    h.enabledInstances = 2;
    const VslDisplayMap sameController{{1, 0x1, 0, 1, 0x2, 0}};
    EXPECT_EQ(hooks_->applyDisplayMap(&h, &sameController), 0u);
    const VslDisplayMap sameDisplay{{1, 0x1, 0, 2, 0, 0x1}};
    EXPECT_EQ(hooks_->applyDisplayMap(&h, &sameDisplay), 0u);
    const VslDisplayMap good{{1, 0x1, 0, 2, 0, 0x2}};
    EXPECT_EQ(hooks_->applyDisplayMap(&h, &good), 1u);
    EXPECT_EQ(h.instanceControllers[0], 0x1u);
    EXPECT_EQ(h.instanceControllers[1], 0x2u);
    EXPECT_EQ(h.controllers[0].displays, 0x1u);
    EXPECT_EQ(h.controllers[1].displays, 0x2u);
    // With one instance the second triple is ignored.
    h.instances[1].flags = 0;
    h.enabledInstances = 1;
    EXPECT_EQ(hooks_->applyDisplayMap(&h, &sameController), 1u);
    EXPECT_EQ(h.instanceControllers[1], 0u);
}

// While the lighting maps are built with at most two active displays, the
// mobile map keeps the first two types in reduction order (LCD, then CRT):
// the TV that would take the second controller stays dark.
TEST_F(DisplayMapTest, MobileMapsKeepTwoTypesWhenTwoDisplaysMayBeActive) {
    Use({dtype::kCrt, dtype::kLcd, dtype::kTv});
    H().rules1 = 0x800000;
    const Map kAllThree = {3, 0x3, 0x4, 0, 0, 0};
    EXPECT_EQ(Build(1, 0x07), kAllThree);
    H().rules3 = 0x20000;
    H().stateFlags |= 0x02;
    const Map kTwo = {1, 0x3, 0, 0, 0, 0};
    EXPECT_EQ(Build(1, 0x07), kTwo);
}

// The second controller answers for its own capability word: with the bit
// that keeps CRT2 and TV apart on the first controller only, the TV goes to
// the second controller; with it on both, the TV stays dark.
TEST_F(DisplayMapTest, EachControllerAnswersWithItsOwnCapabilityWord) {
    constexpr uint32_t kNoCrt2WithTv = 0x10000;
    struct Case {
        const char* what;
        uint32_t caps, caps2;
        Map expected;
    };
    const Case kCases[] = {
        {"first controller only", kNoCrt2WithTv, 0, {3, 0x1, 0x2, 3, 0x1, 0x2}},
        {"both controllers", kNoCrt2WithTv, kNoCrt2WithTv, {1, 0x1, 0, 0, 0, 0}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        Use({dtype::kCrt2, dtype::kTv});
        ASSERT_EQ(H().controllers[0].ops, H().controllers[1].ops);
        auto* object = const_cast<VslControllerObject*>(H().controllers[0].ops);
        object->ControllerCaps = (object->ControllerCaps & ~kNoCrt2WithTv) | c.caps;
        object->ControllerCaps2 = (object->ControllerCaps2 & ~kNoCrt2WithTv) | c.caps2;
        EXPECT_EQ(Build(1, dtype::kCrt2 | dtype::kTv), c.expected);
    }
}

// CRT2 and component video leave the board through one output. Each of two
// instances first takes a display of its own, so both light there; with
// one instance the second display of the output stays dark.
TEST_F(DisplayMapTest, DisplaysSharingAnOutputLightOnePerInstance) {
    struct Case {
        uint32_t instances;
        Map expected;
    };
    const Case kCases[] = {
        {2, {1, 0x1, 0, 2, 0, 0x2}},
        {1, {1, 0x1, 0, 0, 0, 0}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.instances);
        Use({dtype::kCrt2, dtype::kCv});
        objects_[0].DisplayProperties = objects_[1].DisplayProperties = dprop::kExclusiveValid;
        objects_[0].ExclusiveDisplayTypes = dtype::kCv;
        objects_[1].ExclusiveDisplayTypes = dtype::kCrt2;
        EXPECT_EQ(Build(c.instances, dtype::kCrt2 | dtype::kCv), c.expected);
    }
}

// The default machine: CRT (0), TV (1, nothing attached), DFP (2).
TEST_F(VslTest, FirstEnableLightsCrtAndDfpOnTheFirstController) {
    ASSERT_EQ(Load(), 0u);
    ASSERT_EQ(Initialize(), 1u);
    ASSERT_EQ(hooks_->enableInstance(&H(), 0), 1u);
    EXPECT_EQ(H().enabledInstances, 1u);
    EXPECT_EQ(H().instanceControllers[0], 0x1u);
    EXPECT_EQ(H().controllers[0].displays, 0x5u);
    EXPECT_EQ(H().controllers[1].displays, 0x0u);
    EXPECT_EQ(H().selectedMask, 0x5u);
}

TEST_F(VslTest, EnablingAnEnabledInstanceAgainCountsItOnce) {
    ASSERT_EQ(Load(), 0u);
    ASSERT_EQ(Initialize(), 1u);
    for (int i = 0; i < 3; ++i) ASSERT_EQ(hooks_->enableInstance(&H(), 0), 1u);
    EXPECT_EQ(H().enabledInstances, 1u);
    EXPECT_EQ(H().instanceControllers[0], 0x1u);
    EXPECT_EQ(H().controllers[0].displays, 0x5u);
}

TEST_F(VslTest, RuleSplitsCrtAndDfpOverBothControllers) {
    SetDword("VSLRULE_NOCRTANDDFPONSAMECONTROLLER", 1);
    ASSERT_EQ(Load(), 0u);
    ASSERT_EQ(Initialize(), 1u);
    ASSERT_EQ(hooks_->enableInstance(&H(), 0), 1u);
    EXPECT_EQ(H().controllers[0].displays, 0x4u);
    EXPECT_EQ(H().controllers[1].displays, 0x1u);
    EXPECT_EQ(H().instanceControllers[0], 0x3u);
    EXPECT_EQ(H().instanceControllers[1], 0x0u);
}

TEST_F(VslTest, SavedSelectionIsAppliedAgainAtTheNextEnable) {
    ASSERT_EQ(Load(), 0u);
    ASSERT_EQ(Initialize(), 1u);
    ASSERT_EQ(hooks_->enableInstance(&H(), 0), 1u);
    // The user drives only the DFP; the save keeps that for these displays.
    H().controllers[0].displays = 0x4;
    hooks_->saveDisplayMapping(&H(), 0);
    // What the settings walk would write, written.
    vslesc::SettingRecord r{};
    while (hooks_->getNextSetting(&H(), 0, &r) == 0)
        SetBinary(r.name, std::vector<uint8_t>(r.data, r.data + r.length));
    hooks_->disableInstance(&H(), 0, 0);
    ASSERT_EQ(Initialize(), 1u);
    ASSERT_EQ(hooks_->enableInstance(&H(), 0), 1u);
    EXPECT_EQ(H().controllers[0].displays, 0x4u);
}

// A mapping saved but not yet written out is newer than the tables in the
// registry: the next selection applies it and writes it back, instead of
// the older saved copy. Connected: CRT (0) and DFP (2), types 0x9.
TEST_F(VslTest, ASavedMappingNotYetWrittenIsTheOneTheNextEnableApplies) {
    ASSERT_EQ(Load(), 0u);
    ASSERT_EQ(Initialize(), 1u);
    ASSERT_EQ(hooks_->enableInstance(&H(), 0), 1u);
    ASSERT_EQ(H().controllers[0].displays, 0x5u);
    H().controllers[0].displays = 0x4;
    hooks_->saveDisplayMapping(&H(), 0);
    ASSERT_EQ(H().stateFlags & 0x0A, 0x0Au);
    hooks_->disableInstance(&H(), 0, 0);
    ASSERT_EQ(hooks_->enableInstance(&H(), 0), 1u);
    EXPECT_EQ(H().controllers[0].displays, 0x4u);
    EXPECT_EQ(H().instanceControllers[0], 0x1u);

    VslDisplayMap saved[kMaxInstances][128]{};
    ASSERT_EQ(hooks_->readChunkedValue(&H(), "VSLObjectData", saved, sizeof(saved)), sizeof(saved));
    const Map kDfpAlone = {1, 0x4, 0, 0, 0, 0};
    Map entry;
    std::copy(std::begin(saved[0][0x9].bytes), std::end(saved[0][0x9].bytes), entry.begin());
    EXPECT_EQ(entry, kDfpAlone);
}

// Saved with two instances, the layout is also kept for one: the
// one-instance entry of the same displays drives both controllers with what
// each instance gave them. Connected: CRT (0) and DFP (2), types 0x9.
TEST_F(VslTest, ATwoInstanceSaveAlsoFillsTheOneInstanceEntry) {
    ASSERT_EQ(Load(), 0u);
    ASSERT_EQ(Initialize(), 1u);
    Give(0, 0, 0x1);
    Give(1, 1, 0x4);
    hooks_->saveDisplayMapping(&H(), 0);
    ASSERT_EQ(H().currentMapEntry, &H().objectData[1][0x9]);
    auto bytes = [](const VslDisplayMap& m) {
        Map out;
        std::copy(std::begin(m.bytes), std::end(m.bytes), out.begin());
        return out;
    };
    const Map kTwo = {1, 0x1, 0, 2, 0, 0x4};
    const Map kOne = {3, 0x1, 0x4, 3, 0x1, 0x4};
    EXPECT_EQ(bytes(H().objectData[1][0x9]), kTwo);
    EXPECT_EQ(bytes(H().objectData[0][0x9]), kOne);
    // With one instance enabled nothing is mirrored.
    H().objectData[0][0x9] = VslDisplayMap{};
    hooks_->disableInstance(&H(), 1, 1);
    hooks_->saveDisplayMapping(&H(), 0);
    const Map kFirstOnly = {1, 0x1, 0, 0, 0, 0};
    EXPECT_EQ(bytes(H().objectData[0][0x9]), kFirstOnly);
}

// With the last-selection scheme the entry in force is what was applied: the
// repaired saved map (kept in currentMap) when it applies, else the table
// entry of the connected displays' types (CRT and DFP: 0x9).
TEST_F(VslTest, TheEntryInForceIsTheMapTheSelectionApplied) {
    SetDword("VSLRULE_USELASTSELECTEDSCHEME", 1);
    ASSERT_EQ(Load(), 0u);
    ASSERT_EQ(Initialize(), 1u);
    ASSERT_EQ(hooks_->enableInstance(&H(), 0), 1u);
    EXPECT_EQ(H().currentMapEntry, &H().objectData[0][0x9]);
    hooks_->disableInstance(&H(), 0, 0);
    // The next start finds its last selection saved and repairs it.
    ASSERT_EQ(Initialize(), 1u);
    ASSERT_EQ(hooks_->enableInstance(&H(), 0), 1u);
    EXPECT_EQ(H().controllers[0].displays, 0x5u);
    EXPECT_EQ(H().currentMapEntry, &H().currentMap);
    const Map inForce = {1, 0x5, 0, 0, 0, 0};
    Map entry;
    std::copy(std::begin(H().currentMapEntry->bytes), std::end(H().currentMapEntry->bytes), entry.begin());
    EXPECT_EQ(entry, inForce);
}

// After full-screen text mode the displays the BIOS lit are selected again:
// the controller is asked with request kind 1 and an 8-byte record, the way
// the object answers (a missing kind gets no answer).
TEST_F(VslTest, FullScreenReselectTakesTheDisplaysTheBiosLit) {
    ASSERT_EQ(Load(), 0u);
    ASSERT_EQ(Initialize(), 1u);
    Hvsl& h = H();
    VslControllerObject& o = h.controllerObjects[0];
    o.OperationMask2 |= opmask2::kBiosDisplayRequest;
    o.GetBiosDisplayRequest = [](HcuContext*, uint32_t, const void* in, void* out) -> uint32_t {
        if (in == nullptr) return 0;
        uint32_t kind = 0;
        std::memcpy(&kind, in, sizeof(kind));
        auto* r = static_cast<HcuBiosDisplayRequest*>(out);
        if (kind == 1 && r != nullptr && r->size == 8) r->displayTypes = dtype::kDfp;
        return kind - 1;
    };
    uint32_t dfp = 0;
    for (uint32_t i = 0; i < h.displayCount; ++i)
        if (h.displays[i].object->DisplayType == dtype::kDfp) dfp |= 1u << i;
    ASSERT_NE(dfp, 0u);
    h.selectedMask = 0;
    hooks_->fullScreenReselect(&h);
    EXPECT_EQ(h.selectedMask, dfp);
}

}  // namespace
}  // namespace hlxqm::testing
