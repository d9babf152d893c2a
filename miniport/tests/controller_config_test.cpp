// Instance enable and disable, and the whole-configuration check and apply.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "miniport/tests/controller_recorder.h"
#include "miniport/tests/vsl_fixture.h"

namespace hlxqm::testing {
namespace {

using vslesc::VslConfigEntry;

// The default machine (CRT 0, TV 1 with nothing attached, DFP 2) with
// instance 0 enabled and showing 1024 x 768 at 32 bpp.
class ConfigTest : public VslTest {
protected:
    void SetUp() override {
        VslTest::SetUp();
        ASSERT_EQ(Load(), 0u);
        ASSERT_EQ(Initialize(), 1u);
        ASSERT_EQ(hooks_->enableInstance(&H(), 0), 1u);
        H().instances[0].currentMode = {0, 1024, 768, 32, 60};
        H().instances[0].pitch = 1024;
    }
    static VslConfigEntry Entry(uint32_t controller, uint32_t displays, uint32_t width = 1024, uint32_t height = 768) {
        VslConfigEntry e{};
        e.size = sizeof(e);
        e.controller = controller;
        e.displays = displays;
        e.width = width;
        e.height = height;
        e.refresh = 60;
        return e;
    }
    uint32_t Validate(const std::vector<VslConfigEntry>& entries) {
        return hooks_->validateConfiguration(&H(), 0, entries.data(), static_cast<uint32_t>(entries.size()));
    }
};

TEST_F(ConfigTest, BadConfigurationsAreRefused) {
    VslConfigEntry offsetView = Entry(0, 0x1);
    offsetView.x = 100;
    offsetView.right = 1024;
    offsetView.bottom = 768;
    VslConfigEntry negative = Entry(0, 0x1, 800, 600);
    negative.y = -1;
    struct Case {
        const char* what;
        std::vector<VslConfigEntry> entries;
        uint32_t status;
    };
    const std::vector<Case> kCases = {
        {"one display in two entries", {Entry(0, 0x1), Entry(1, 0x1)}, 6},
        {"a view larger than the mode", {Entry(0, 0x1, 1280, 1024)}, 6},
        {"a panning window that does not hold the view", {offsetView}, 6},
        {"a negative origin", {negative}, 6},
        {"a display bit at the display count", {Entry(0, 0x8)}, 6},
        {"a display bit far beyond it", {Entry(0, 0x80000000)}, 6},
        {"a controller beyond the count", {Entry(2, 0x1)}, 6},
        {"more entries than controllers", {Entry(0, 0x1), Entry(1, 0x4), Entry(0, 0x2)}, 6},
        {"no entry", {}, 6},
        {"analog and digital on one controller", {Entry(0, 0x5)}, 0},
        {"both controllers", {Entry(0, 0x4), Entry(1, 0x1)}, 0},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Validate(c.entries), c.status);
    }
}

TEST_F(ConfigTest, SwitchingIsRefusedWhileAnOverlayIsReserved) {
    H().rules2 |= 0x40000000;  // no display switching with an overlay allocated
    H().controllers[0].flags |= ctlflag::kInUse;
    H().controllers[0].streamFlags = 1;
    EXPECT_EQ(Validate({Entry(0, 0x4)}), 9u);
    // Expansion starts on where the controller supports it; a request that
    // keeps displays and expansion and moves only the view is accepted.
    VslConfigEntry sameDisplaysNewOrigin = Entry(0, 0x5, 800, 600);
    sameDisplaysNewOrigin.x = 100;
    sameDisplaysNewOrigin.expansion = 1;
    EXPECT_EQ(Validate({sameDisplaysNewOrigin}), 0u);
    VslConfigEntry expansionOff = sameDisplaysNewOrigin;
    expansionOff.expansion = 0;
    EXPECT_EQ(Validate({expansionOff}), 9u);
}

// Only a controller that can expand asks about expansion: with controller 0
// expanding, an entry that leaves controller 1 as it is passes either lock.
TEST_F(ConfigTest, ExpansionIsAskedOnlyOfAControllerThatHasIt) {
    struct Lock {
        const char* what;
        uint32_t rule, streamFlags, instanceFlags;
    };
    const Lock kLocks[] = {
        {"an overlay reserved", maprule::kNoSwitchWithOverlay2, 1, 0},
        {"exclusive mode", maprule::kNoSwitchInExclusiveMode2, 0, instflag::kExclusive},
    };
    Hvsl& h = H();
    h.controllers[0].flags |= ctlflag::kInUse;
    ASSERT_EQ(h.controllers[0].flags & ctlflag::kExpansion, ctlflag::kExpansion);
    ASSERT_EQ(h.controllers[1].flags & ctlflag::kInUse, 0u);
    VslConfigEntry keep = Entry(0, h.controllers[0].displays);
    keep.expansion = 1;
    for (const Lock& l : kLocks) {
        SCOPED_TRACE(l.what);
        h.rules2 |= l.rule;
        h.controllers[0].streamFlags |= l.streamFlags;
        h.instances[0].flags |= l.instanceFlags;
        EXPECT_EQ(Validate({keep, Entry(1, 0, 0, 0)}), 0u);
        EXPECT_EQ(Validate({Entry(1, 0, 0, 0)}), 0u);
        EXPECT_EQ(Validate({keep, Entry(1, 0x2, 800, 600)}), 9u);
        h.rules2 &= ~l.rule;
        h.controllers[0].streamFlags &= ~l.streamFlags;
        h.instances[0].flags &= ~l.instanceFlags;
    }
}

// Each controller's own capability word says whether an entry may ask it to
// expand, and whether an accepted entry switches that controller's expansion.
TEST_F(ConfigTest, EachControllerExpandsByItsOwnCapability) {
    Hvsl& h = H();
    VslControllerObject& o = h.controllerObjects[0];
    const uint32_t caps = o.ControllerCaps & ~ctlcaps::kExpansion, caps2 = o.ControllerCaps2 & ~ctlcaps::kExpansion;
    struct Case {
        const char* what;
        uint32_t caps, caps2;
        uint32_t status;  // of controller 1 asked to expand
    };
    const Case kCases[] = {
        {"only controller 0 expands", caps | ctlcaps::kExpansion, caps2, 6},
        {"only controller 1 expands", caps, caps2 | ctlcaps::kExpansion, 0},
    };
    o.OperationMask |= 0x4;  // the expansion switch
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        o.ControllerCaps = c.caps;
        o.ControllerCaps2 = c.caps2;
        hooks_->initControllerAdjustments(&h, &h.controllers[0]);
        hooks_->initControllerAdjustments(&h, &h.controllers[1]);
        const uint32_t expanding = c.status == 0 ? ctlflag::kExpansion : 0u;
        ASSERT_EQ(h.controllers[1].flags & ctlflag::kExpansion, expanding);
        std::vector<VslConfigEntry> entries = {Entry(0, 0x4), Entry(1, 0x1)};
        entries[1].expansion = 1;
        EXPECT_EQ(Validate(entries), c.status);
        entries[1].expansion = 0;
        ASSERT_EQ(hooks_->applyConfiguration(&h, 0, entries.data(), 2), 0u);
        EXPECT_EQ(h.controllers[1].flags & ctlflag::kExpansion, 0u);
        EXPECT_EQ(h.controllers[1].adjustmentValues[1], 0u);
        entries[1].expansion = 1;
        EXPECT_EQ(hooks_->applyConfiguration(&h, 0, entries.data(), 2), c.status);
        EXPECT_EQ(h.controllers[1].flags & ctlflag::kExpansion, expanding);
    }
}

TEST_F(ConfigTest, RefusedConfigurationChangesNothing) {
    const uint32_t before = H().controllers[0].displays;
    const uint32_t controllers = H().instanceControllers[0];
    EXPECT_EQ(hooks_->applyConfiguration(&H(), 0, nullptr, 0), 6u);
    std::vector<VslConfigEntry> bad = {Entry(0, 0x1), Entry(1, 0x1)};
    EXPECT_EQ(hooks_->applyConfiguration(&H(), 0, bad.data(), 2), 6u);
    EXPECT_EQ(H().controllers[0].displays, before);
    EXPECT_EQ(H().instanceControllers[0], controllers);
}

TEST_F(ConfigTest, AppliedConfigurationIsKeptInTheMaps) {
    VslConfigEntry dfp = Entry(0, 0x4);
    dfp.left = 0, dfp.top = 0, dfp.right = 1024, dfp.bottom = 768;
    std::vector<VslConfigEntry> entries = {dfp, Entry(1, 0x1, 800, 600)};
    ASSERT_EQ(hooks_->applyConfiguration(&H(), 0, entries.data(), 2), 0u);
    Hvsl& h = H();
    EXPECT_EQ(h.instanceControllers[0], 0x3u);
    EXPECT_EQ(h.controllers[0].displays, 0x4u);
    EXPECT_EQ(h.controllers[1].displays, 0x1u);
    EXPECT_EQ(h.selectedMask, 0x5u);
    EXPECT_EQ(h.controllers[1].displayWindow.right, 800);
    EXPECT_EQ(h.controllers[1].displayWindow.bottom, 600);
    // The panning window is kept for the settings walk.
    EXPECT_EQ(h.viewLockData[0][2], 1024);
    EXPECT_TRUE(h.stateFlags & vslstate::kWriteViewLock);
    const VslDisplayMap expected{{3, 0x4, 0x1, 0, 0, 0}};
    EXPECT_EQ(std::memcmp(h.currentMap.bytes, expected.bytes, 3), 0);
    // Same displays, same types: the next selection finds this layout.
    EXPECT_EQ(std::memcmp(h.objectData[0][0x09].bytes, expected.bytes, 3), 0);
    EXPECT_EQ(std::memcmp(h.selectObjectData[0][0x09].bytes, expected.bytes, 3), 0);
}

// What the view placement gave the controller: the start offsets it was
// told to show, through either the offset slot or a mode set.
struct OffsetAsked {
    uint32_t offset, calls, recordCalls;
};
OffsetAsked& Asked() {
    static OffsetAsked asked;
    return asked;
}
// The object reports tiled display memory with the usual geometry.
uint32_t tiledRecord(HcuContext*, uint32_t, const void*, void* out) {
    auto* r = static_cast<HcuDisplayOffsetRecord*>(out);
    r->flags = kHcuOffsetTiled;
    r->tileWidth = 256;
    r->tileHeight = 8;
    ++Asked().recordCalls;
    return 1;
}
uint32_t recordSetOffset(HcuContext*, uint32_t, uint32_t offset) {
    Asked().offset = offset;
    ++Asked().calls;
    return 1;
}
uint32_t recordModeSet(HcuContext*, uint32_t, const VslModeRecord*, uint32_t offset, uint32_t, uint32_t,
                       const HcuDisplayTimingEntry*) {
    Asked().offset = offset;
    ++Asked().calls;
    return 1;
}

// On a tiled desktop the layer places a view origin by the tile geometry
// the controller object reports: 256-byte tiles of 8 lines, a pitch of 1024
// pixels, the origin at (8, 10): line 2 of the second tile row, x bytes in.
TEST_F(ConfigTest, ATiledViewOriginIsPlacedByTheObjectsTileGeometry) {
    struct Case {
        uint32_t bitsPerPixel, offset;
    };
    const Case kCases[] = {
        {16, 256 * 2 + 8 * 2 + 2 * 1024 * 8 * 1},
        {32, 256 * 2 + 8 * 4 + 4 * 1024 * 8 * 1},
    };
    VslControllerObject* o = H().controllers[0].ops;
    const VslControllerObject saved = *o;
    o->GetDisplayOffset = &tiledRecord;
    o->SetDisplayOffset = &recordSetOffset;
    o->SetModeExtended = &recordModeSet;
    o->OperationMask |= opmask::kSetDisplayOffset | opmask::kSetModeExtended;
    o->OperationMask2 &= ~opmask2::kSetCrtc2Offset;  // the object does not place the view itself
    H().instances[0].flags |= instflag::kTiledView;
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.bitsPerPixel);
        Asked() = {};
        H().instances[0].currentMode = {0, 1024, 768, c.bitsPerPixel, 60};
        VslConfigEntry view = Entry(0, 0x1, 800, 600);
        view.x = 8;
        view.y = 10;
        ASSERT_EQ(hooks_->applyConfiguration(&H(), 0, &view, 1), 0u);
        ASSERT_GE(Asked().recordCalls, 1u);
        ASSERT_GE(Asked().calls, 1u);
        EXPECT_EQ(Asked().offset, H().instances[0].frameBufferBase + c.offset);
    }
    *o = saved;
}

TEST_F(VslTest, SecondInstanceNeedsASecondControllerAndDisplay) {
    // One monitor: the second instance has nothing to show.
    auto board = BoardWithOutputs(0x0D, 0x01);
    board.ddc.port[0] = platform::board::DdcMonitor{};  // the DFP's port answers nothing
    ASSERT_EQ(Load(board), 0u);
    ASSERT_EQ(Initialize(), 1u);
    ASSERT_EQ(hooks_->enableInstance(&H(), 0), 1u);
    EXPECT_EQ(H().connectedMask, 0x1u);
    EXPECT_EQ(hooks_->enableInstance(&H(), 1), 6u);
    EXPECT_EQ(H().enabledInstances, 1u);
    EXPECT_EQ(H().instances[1].flags & 0x10, 0u);
    // No instance beyond the controller count.
    H().controllerCount = 1;
    EXPECT_EQ(hooks_->enableInstance(&H(), 1), 5u);
    EXPECT_EQ(hooks_->enableInstance(&H(), 2), 5u);
}

TEST_F(VslTest, SecondInstanceTakesTheFreeController) {
    ASSERT_EQ(Load(), 0u);
    ASSERT_EQ(Initialize(), 1u);
    ASSERT_EQ(hooks_->enableInstance(&H(), 0), 1u);
    ASSERT_EQ(hooks_->enableInstance(&H(), 1), 1u);
    Hvsl& h = H();
    EXPECT_EQ(h.enabledInstances, 2u);
    EXPECT_EQ(h.instanceControllers[0] & h.instanceControllers[1], 0u);
    EXPECT_NE(h.instanceControllers[1], 0u);
    const uint32_t c1 = h.instanceControllers[1] == 0x2 ? 1 : 0;
    EXPECT_NE(h.controllers[c1].displays, 0u);
    EXPECT_EQ(h.controllers[0].displays & h.controllers[1].displays, 0u);
    hooks_->disableInstance(&h, 1, 0);
    EXPECT_EQ(h.enabledInstances, 1u);
    EXPECT_EQ(h.instanceControllers[1], 0u);
    EXPECT_EQ(h.controllers[c1].displays, 0u);
}

inline constexpr char kSetBrightness[] = "SetBrightness";
inline constexpr char kSetTextCursorBlink[] = "SetTextCursorBlink";
inline constexpr char kSetEcodriveState[] = "SetEcodriveState";

// Overlay brightness 0 .. 100 in steps of 5; text-cursor blink rate 1 .. 10.
void OfferBrightnessAndBlink(Hvsl& h) {
    VslOverlayAdjustment& brightness = h.overlayAdjustments[0];
    brightness.flags |= 0x1;
    brightness.range = {50, 0, 100, 5};
    brightness.set = &RecordingSlot<kSetBrightness, 4>;
    VslControllerObject& o = h.controllerObjects[0];
    o.OperationMask |= 0x1;
    o.SetTextCursorBlink = &RecordingSlot<kSetTextCursorBlink, 4>;
    h.controllers[0].adjustmentRanges[0] = {3, 1, 10, 1};
    h.controllers[0].adjustmentValues[0] = 3;
}

// A configuration carries the overlay brightness and the cursor blink rate of
// each controller: values outside what the controller offers refuse it, an
// accepted one reaches the controller object.
TEST_F(ConfigTest, BrightnessAndBlinkRateAreCheckedAndApplied) {
    OfferBrightnessAndBlink(H());
    struct Case {
        uint32_t brightness, blinkRate, status;
    };
    const Case kCases[] = {
        {75, 4, 0}, {0, 1, 0}, {100, 10, 0},
        {101, 4, 6}, {72, 4, 6},  // above the range; off the step
        {75, 0, 6}, {75, 11, 6},  // the blink rate outside 1 .. 10
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(::testing::Message() << c.brightness << " " << c.blinkRate);
        VslConfigEntry e = Entry(0, 0x1);
        e.brightness = c.brightness;
        e.blinkRate = c.blinkRate;
        EXPECT_EQ(Validate({e}), c.status);
    }
    // An offered value adjustment whose range leaves out 0 refuses every
    // configuration: the entry has no word for it.
    H().controllerObjects[0].OperationMask |= 0x80;
    H().controllers[0].adjustmentRanges[2] = {5, 5, 9, 1};
    VslConfigEntry fine = Entry(0, 0x1);
    fine.brightness = 75;
    fine.blinkRate = 4;
    EXPECT_EQ(Validate({fine}), 6u);
    H().controllerObjects[0].OperationMask &= ~0x80u;

    ControllerRecorder::Get() = {};
    ASSERT_EQ(hooks_->applyConfiguration(&H(), 0, &fine, 1), 0u);
    auto brightness = ControllerRecorder::Get().Of(kSetBrightness);
    ASSERT_EQ(brightness.size(), 1u);
    EXPECT_EQ(brightness[0].controller, 0u);
    EXPECT_EQ(InWord(brightness[0], 0), 75u);
    auto blink = ControllerRecorder::Get().Of(kSetTextCursorBlink);
    ASSERT_EQ(blink.size(), 1u);
    EXPECT_EQ(InWord(blink[0], 0), 4u);
    EXPECT_EQ(H().controllers[0].adjustmentValues[0], 4u);
    // A refused configuration programs neither.
    ControllerRecorder::Get() = {};
    VslConfigEntry bad = fine;
    bad.brightness = 101;
    EXPECT_EQ(hooks_->applyConfiguration(&H(), 0, &bad, 1), 6u);
    EXPECT_TRUE(ControllerRecorder::Get().calls.empty());
}

// While both controllers ran, the power state asked for could not be
// taken; a configuration that leaves controller 0 alone takes it.
TEST_F(ConfigTest, LeavingControllerOneOutReappliesTheRequestedPowerState) {
    Hvsl& h = H();
    VslControllerObject& o = h.controllerObjects[0];
    o.OperationMask2 |= opmask2::kEcodrive;
    o.GetEcodriveStates = &ThreeEcodriveStates;
    o.SetEcodriveState = &RecordingSlot<kSetEcodriveState, 4>;
    hooks_->initEcodrive(&h);
    ASSERT_EQ(h.ecodrivePresent, 1u);
    h.ecodriveOptions |= 0x1;
    std::vector<VslConfigEntry> both = {Entry(0, 0x4), Entry(1, 0x1)};
    ASSERT_EQ(hooks_->applyConfiguration(&h, 0, both.data(), 2), 0u);
    ASSERT_EQ(h.controllers[1].flags & ctlflag::kInUse, ctlflag::kInUse);
    h.ecodriveRequested = 3;
    ASSERT_EQ(h.ecodriveCurrent, 1u);

    ControllerRecorder::Get() = {};
    std::vector<VslConfigEntry> dfpAlone = {Entry(0, 0x4), Entry(1, 0, 0, 0)};
    ASSERT_EQ(hooks_->applyConfiguration(&h, 0, dfpAlone.data(), 2), 0u);
    EXPECT_EQ(h.controllers[1].flags & ctlflag::kInUse, 0u);
    auto set = ControllerRecorder::Get().Of(kSetEcodriveState);
    ASSERT_EQ(set.size(), 1u);
    EXPECT_EQ(InWord(set[0], 0), 3u);
    EXPECT_EQ(h.ecodriveCurrent, 3u);

    // Controller 1 staying in use leaves the power state alone.
    h.ecodriveRequested = 2;
    ASSERT_EQ(hooks_->applyConfiguration(&h, 0, both.data(), 2), 0u);
    ControllerRecorder::Get() = {};
    ASSERT_EQ(hooks_->applyConfiguration(&h, 0, both.data(), 2), 0u);
    EXPECT_TRUE(ControllerRecorder::Get().Of(kSetEcodriveState).empty());
}

// A display that changes controllers shows the position, size and sync it
// keeps for the mode, whichever controller the configuration names first.
TEST_F(ConfigTest, ADisplayMovedToAnotherControllerReloadsItsModeAdjustments) {
    Hvsl& h = H();
    const VslDisplayRecord& crt = h.displays[0];
    auto saveForMode = [&](uint32_t position) {
        SetBinary("VSLV9 CRT1024x768x0x60", std::vector<uint8_t>{static_cast<uint8_t>(position), 0, 0, 0, 1, 0, 0,
                                                                  0, 2, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0, 5, 0, 0, 0});
    };
    auto apply = [&](std::vector<VslConfigEntry> entries) {
        return hooks_->applyConfiguration(&h, 0, entries.data(), static_cast<uint32_t>(entries.size()));
    };
    ASSERT_EQ(apply({Entry(0, 0x4), Entry(1, 0x1)}), 0u);
    ASSERT_EQ(crt.controller, 1u);
    // Positions the CRT takes, whether its object offers them or not.
    h.displays[0].ranges[4] = h.displays[0].ranges[5] = {0, -100, 100, 1};
    struct Move {
        const char* what;
        std::vector<VslConfigEntry> entries;
        uint32_t controller;
    };
    const std::vector<Move> kMoves = {
        {"to controller 0, named first", {Entry(0, 0x5), Entry(1, 0, 0, 0)}, 0},
        {"back to controller 1, named second", {Entry(0, 0x4), Entry(1, 0x1)}, 1},
        {"to controller 0, named second", {Entry(1, 0, 0, 0), Entry(0, 0x5)}, 0},
    };
    uint32_t position = 7;
    for (const Move& m : kMoves) {
        SCOPED_TRACE(m.what);
        saveForMode(position);
        ASSERT_EQ(apply(m.entries), 0u);
        EXPECT_EQ(crt.controller, m.controller);
        EXPECT_EQ(crt.adjustments[4], position);
        EXPECT_EQ(crt.adjustments[5], 1u);
        position += 10;
    }
}

// Enabling an instance reads its saved gamma table again: the control
// panel's last table is what its first mode set loads; with one component
// missing the table is the identity ramp.
TEST_F(VslTest, EnableLoadsTheSavedGammaTable) {
    ASSERT_EQ(Load(), 0u);
    ASSERT_EQ(Initialize(), 1u);
    struct Case {
        uint32_t components;
        bool saved;
    };
    const Case kCases[] = {{3, true}, {2, false}};
    const char* kNames[] = {"VSLDriverGammaData_Index0Red", "VSLDriverGammaData_Index0Green",
                            "VSLDriverGammaData_Index0Blue"};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.components);
        for (uint32_t k = 0; k < 3; ++k) {
            std::vector<uint8_t> bytes(512, 0);
            if (k < c.components)
                for (uint32_t i = 0; i < 256; ++i) {
                    const uint16_t v = static_cast<uint16_t>((k == 1 ? 255 - i : i) * 256);
                    std::memcpy(bytes.data() + 2 * i, &v, 2);
                }
            else
                bytes.resize(2);
            SetBinary(kNames[k], bytes);
        }
        hooks_->disableInstance(&H(), 0, 0);
        ASSERT_EQ(hooks_->enableInstance(&H(), 0), 1u);
        const VslGammaEntry* t = H().instances[0].normalGamma;
        for (uint32_t i : {0u, 1u, 200u, 255u}) {
            EXPECT_EQ(t[i].red, c.saved ? i * 256 : i * 257) << i;
            EXPECT_EQ(t[i].green, c.saved ? (255 - i) * 256 : i * 257) << i;
        }
    }
}

uint32_t RefuseMode(HcuContext*, uint32_t, const VslModeRecord*, uint32_t, uint32_t, uint32_t,
                    const HcuDisplayTimingEntry*) {
    return 0;
}

// The default machine with instance 0 alone, mirroring the CRT and the DFP
// on controller 0 at 1024 x 768: no connected display is free for a second
// instance, so enabling one splits controller 0.
class SplitTest : public VslTest {
protected:
    void SetUp() override {
        VslTest::SetUp();
        ASSERT_EQ(Load(), 0u);
        ASSERT_EQ(Initialize(), 1u);
        Hvsl& h = H();
        ASSERT_EQ(hooks_->enableInstance(&h, 0), 1u);
        ASSERT_EQ(h.instanceControllers[0], 0x1u);
        ASSERT_EQ(h.controllers[0].displays, 0x5u);
        const VslModeRecord first{0, 1024, 768, 32, 60};
        ASSERT_NE(hooks_->setModeEx(&h, 0, &first, 0, 1024, 1), 0u);
        ASSERT_EQ(Hcu().crtc[0].displayTypes & dtype::kAll, dtype::kCrt | dtype::kDfp);
        ListenForMessages();
        Messages();
        before_ = h.controllers[0];
        std::memcpy(displaysBefore_, h.displays, sizeof(displaysBefore_));
        availableBefore_ = h.controllers[0].ops->AvailableBandwidth;
    }
    HcuContext& Hcu() { return *H().controllers[0].handle; }
    // A refused enable leaves instance 1 off and controller 0 and every
    // display as they were before it.
    void ExpectNothingTaken() {
        Hvsl& h = H();
        EXPECT_EQ(h.enabledInstances, 1u);
        EXPECT_EQ(h.instances[1].flags & instflag::kEnabled, 0u);
        EXPECT_EQ(h.instanceControllers[1], 0u);
        EXPECT_EQ(h.controllers[1].displays, 0u);
        const VslControllerRecord& r = h.controllers[0];
        EXPECT_EQ(r.displays, before_.displays);
        EXPECT_EQ(r.flags, before_.flags);
        EXPECT_EQ(r.displayTypes, before_.displayTypes);
        EXPECT_EQ(0, std::memcmp(&r.currentMode, &before_.currentMode, sizeof(r.currentMode)));
        EXPECT_EQ(0, std::memcmp(&r.previousMode, &before_.previousMode, sizeof(r.previousMode)));
        EXPECT_EQ(r.surfaceOffset, before_.surfaceOffset);
        EXPECT_EQ(r.pitch, before_.pitch);
        EXPECT_EQ(0, std::memcmp(r.heldBandwidth, before_.heldBandwidth, sizeof(r.heldBandwidth)));
        EXPECT_EQ(0, std::memcmp(&r.ops->AvailableBandwidth, &availableBefore_, sizeof(availableBefore_)));
        for (uint32_t k = 0; k < h.displayCount; ++k) {
            SCOPED_TRACE(k);
            EXPECT_EQ(h.displays[k].controller, displaysBefore_[k].controller);
            EXPECT_EQ(h.displays[k].flags, displaysBefore_[k].flags);
        }
    }
    VslControllerRecord before_{};
    VslDisplayRecord displaysBefore_[kMaxDisplays]{};
    HcuFixed availableBefore_{};
};

// Controller 0 gives up the CRT (a panel is the one kept) and is programmed
// again with the DFP alone, so its change is a mode set; the first
// instance's display driver hears that the controllers were re-assigned.
TEST_F(SplitTest, SecondInstanceSplitsAMirroringControllerWithAModeSet) {
    Hvsl& h = H();
    HcuContext& hcu = Hcu();
    hcu.crtc[0] = HcuCrtcState{};  // what the controller object is told from here on

    ASSERT_EQ(hooks_->enableInstance(&h, 1), 1u);
    EXPECT_EQ(h.enabledInstances, 2u);
    EXPECT_EQ(h.instanceControllers[1], 0x2u);
    EXPECT_EQ(h.controllers[1].displays, 0x1u);
    EXPECT_EQ(h.controllers[0].displays, 0x4u);
    // Controller 0 shows the first desktop's mode again, on the DFP alone; the CRT waits, switched off.
    EXPECT_EQ(hcu.crtc[0].programmed, 1u);
    EXPECT_EQ(hcu.crtc[0].mode.width, 1024u);
    EXPECT_EQ(hcu.crtc[0].displayTypes & dtype::kAll, dtype::kDfp);
    EXPECT_EQ(h.controllers[0].currentMode.width, 1024u);
    EXPECT_EQ(h.displays[0].controller, kNoController);
    EXPECT_EQ(h.displays[0].flags & dspflag::kActive, 0u);
    const std::vector<uint32_t> posted = Messages();
    EXPECT_EQ(std::count(posted.begin(), posted.end(), 0x12005u), 1);  // assigned, two instances running

    const VslModeRecord second{0, 1024, 768, 16, 60};
    EXPECT_NE(hooks_->validateMode(&h, 1, &second, 0), 0u);
    EXPECT_EQ(hooks_->setModeEx(&h, 1, &second, 4u << 20, 1024, 1), 0x2u);
    EXPECT_EQ(h.controllers[1].currentMode.width, 1024u);
    EXPECT_EQ(h.controllers[0].currentMode.width, 1024u);
}

// The controller object refuses to show the first desktop on the displays
// controller 0 would keep: the split is abandoned and the enable answers 2
// as when no display can be found.
TEST_F(SplitTest, ARefusedSplitTakesNothing) {
    Hvsl& h = H();
    VslControllerObject* o = h.controllers[0].ops;
    const HcuModeExFn setMode = o->SetMode;
    const HcuModeExFn setModeExtended = o->SetModeExtended;
    o->SetMode = o->SetModeExtended = &RefuseMode;
    EXPECT_EQ(hooks_->enableInstance(&h, 1), 2u);
    o->SetMode = setMode;
    o->SetModeExtended = setModeExtended;
    ExpectNothingTaken();
    const std::vector<uint32_t> posted = Messages();
    EXPECT_EQ(std::count(posted.begin(), posted.end(), 0x12005u), 0);
}

// No colour depth fits both desktops in the bandwidth: the enable answers 4
// and controller 0 shows both its displays again.
TEST_F(SplitTest, ASplitIsUndoneWhenNoDepthFits) {
    Hvsl& h = H();
    for (uint32_t c = 0; c < h.controllerCount; ++c) h.controllers[c].ops->OperationMask |= opmask::kBandwidth;
    h.bandwidthCheck = 1;
    h.controllers[0].ops->AvailableBandwidth = HcuFixed{};
    availableBefore_ = HcuFixed{};
    HcuContext& hcu = Hcu();
    hcu.crtc[0] = HcuCrtcState{};

    EXPECT_EQ(hooks_->enableInstance(&h, 1), 4u);
    ExpectNothingTaken();
    EXPECT_EQ(hcu.crtc[0].mode.width, 1024u);
    EXPECT_EQ(hcu.crtc[0].displayTypes & dtype::kAll, dtype::kCrt | dtype::kDfp);
    const std::vector<uint32_t> posted = Messages();
    EXPECT_EQ(std::count(posted.begin(), posted.end(), 0x12005u), 0);
}

// Tile geometry: 256-byte tiles of 8 lines; the pitch in pixels.
TEST_F(VslTest, TiledOffsetsAndTheirDegenerateGeometries) {
    ASSERT_EQ(Load(), 0u);
    struct Case {
        uint32_t tw, th, bpp, pitch, x, y, offset;
    };
    const Case kCases[] = {
        // 4 bytes per pixel, 16 tiles a row of 2,048 bytes each: row 1 of the
        // second tile row, 24 bytes into the second tile.
        {256, 8, 32, 1024, 70, 9, 256 * 1 + 24 + 2048 * 1 + 4 * 1024 * 8 * 1},
        {256, 8, 32, 1024, 0, 0, 0},
        // No tile size: linear.
        {0, 8, 32, 1024, 70, 9, (70 + 9 * 1024) * 4},
        {256, 0, 32, 1024, 70, 9, (70 + 9 * 1024) * 4},
        // Fewer bytes a row than one tile: linear.
        {256, 8, 8, 16, 3, 2, 3 + 2 * 16},
        // Below 8 bpp or without a pitch: the origin.
        {256, 8, 4, 1024, 70, 9, 0},
        {256, 8, 32, 0, 70, 9, 0},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(::testing::Message() << c.tw << " " << c.th << " " << c.bpp << " " << c.pitch);
        EXPECT_EQ(hooks_->tiledPositionToOffset(c.tw, c.th, c.bpp, c.pitch, c.x, c.y), c.offset);
    }
}

// The display timing list a mode set hands the controller object, kept
// before the object proper programs the mode.
HcuModeExFn& RealModeSet() {
    static HcuModeExFn real = nullptr;
    return real;
}
std::vector<HcuDisplayTimingEntry>& SeenList() {
    static std::vector<HcuDisplayTimingEntry> seen;
    return seen;
}
uint32_t keepListModeSet(HcuContext* c, uint32_t crtc, const VslModeRecord* m, uint32_t offset, uint32_t pitch,
                         uint32_t types, const HcuDisplayTimingEntry* list) {
    if (list) SeenList().assign(list, list + kHcuDisplayTimingEntries);
    return RealModeSet()(c, crtc, m, offset, pitch, types, list);
}

// A timing taken from a monitor's EDID names that monitor (manufacturer id
// and product code in the entry's third and fourth words), so that the
// controller object can recognise a digital CRT among the flat panels.
TEST_F(ConfigTest, AnEdidTimingNamesItsMonitorInTheTimingList) {
    constexpr uint32_t kDfp = 2;
    Hvsl& h = H();
    ASSERT_TRUE(h.displays[kDfp].flags & dspflag::kEdidParsed);
    // The panel's own mode (its block's detailed timing).
    const VslModeRecord native{0, 1280, 1024, 32, 60};
    ASSERT_NE(h.displays[kDfp].largestMode.width, 0u);
    VslControllerObject* o = h.controllers[0].ops;
    const VslControllerObject saved = *o;
    RealModeSet() = o->SetModeExtended;
    o->SetModeExtended = &keepListModeSet;
    o->OperationMask |= opmask::kSetModeExtended;
    SeenList().clear();
    h.instances[0].currentMode = {0, native.width, native.height, 32, 60};
    h.instances[0].pitch = native.width;
    const VslConfigEntry dfpOnly = Entry(0, 1u << kDfp, native.width, native.height);
    ASSERT_EQ(hooks_->applyConfiguration(&h, 0, &dfpOnly, 1), 0u);
    *o = saved;
    ASSERT_EQ(SeenList().size(), kHcuDisplayTimingEntries);
    const HcuDisplayTimingEntry& e = SeenList()[kDfp];
    ASSERT_TRUE(HcuTimingEntryCounts(e));
    EXPECT_EQ(e.reserved[0], h.displays[kDfp].monitor.ManufacturerId);
    EXPECT_EQ(e.reserved[1], h.displays[kDfp].monitor.ProductCode);
    EXPECT_EQ(e.reserved[2], h.displays[kDfp].monitor.EdidVersion);
    EXPECT_NE(e.reserved[0], 0u);
    // Displays not in the mode set leave their entry empty.
    EXPECT_FALSE(HcuTimingEntryCounts(SeenList()[0]));
    EXPECT_EQ(SeenList()[0].reserved[0], 0u);
}

}  // namespace
}  // namespace hlxqm::testing
