// Run-time TMDS values, display and adapter power, Ecodrive states, the
// palette, the log and the TV-output request, over the layer's own context
// with recording object slots.
#include <string>
#include <vector>

#include "miniport/tests/controller_recorder.h"
#include "miniport/tests/vsl_fixture.h"
#include "platform/kernel/process.h"
#include "platform/kernel/sync.h"

namespace hlxqm::testing {
namespace {

// Calls the layer through its hook table and compares three things with expected values: the calls
// recorded by replaced object slots, the messages posted, and the fields of the context. A test
// writes its registry values, calls Load(), and then in most cases Start(), which initializes the
// layer, empties the recorders and plugs recording functions into the slots. A replaced slot goes
// together with the mask bit that announces it. Controller calls and display calls are kept in two
// separate records, which a test empties between steps when it wants to compare a whole log.
inline constexpr char kEnableOutput[] = "EnableOutput";
inline constexpr char kDisableOutput[] = "DisableOutput";
inline constexpr char kSetPowerState[] = "SetPowerState";
inline constexpr char kLockOverscan[] = "LockOverscan";
inline constexpr char kEnableSetEvent[] = "EnableSetEvent";
inline constexpr char kSetPaletteEntries[] = "SetPaletteEntries";
inline constexpr char kSetEcodriveState[] = "SetEcodriveState";
inline constexpr char kSetGpioState[] = "SetGPIOState";
inline constexpr char kSetReducedBlanking[] = "SetTmdsReducedBlanking";

// Answers with default 1, lowest 0, highest 2 and step 1, whatever the controller. The saved-value
// test rests on these numbers: a saved 3 lies above 2 and falls back to 1, while 0 and 2 are
// taken.
uint32_t reducedBlankingRange(HcuContext*, uint32_t, const void*, void* out) {
    *static_cast<HcuValueRange*>(out) = {1, 0, 2, 1};
    return 1;
}

// Start() is a step of its own because it writes into the context behind H(), which Load() must
// have set up first, and because registry values have to be in place before that.
class VslPowerTest : public VslTest {
protected:
    // Controller 0 in use on instance 0, driving the CRT (0) and the DFP (2);
    // the CRT switches by its output slots, the DFP by its power slot.
    void Start() {
        ASSERT_EQ(Initialize(), 1u);
        // Emptied after Initialize(), so that what a test counts begins here. Tests that repeat
        // Load() and Start() in a loop depend on this when they expect exactly one call per round.
        ControllerRecorder::Get() = {};
        DisplayCalls().clear();
        Hvsl& h = H();
        // A bit mask of controllers: 0x1 is controller 0 alone, and 0x3 in later tests is
        // controllers 0 and 1.
        h.instanceControllers[0] = 0x1;
        h.controllers[0].flags |= ctlflag::kInUse;
        h.controllers[0].displays = 0x5;
        // The link is kept on both sides: mask 0x5 on the controller has bits 0 and 2, and
        // displays 0 and 2 name controller 0 in return.
        for (uint32_t d : {0u, 2u}) {
            h.displays[d].flags |= dspflag::kActive;
            h.displays[d].controller = 0;
        }
        // The slot's name is a template argument, which a string literal cannot be, hence the
        // named arrays at the top. The log shows the name followed by the argument: the controller
        // for the output slots, the state for the power slot.
        h.displays[0].object->EnableOutput = &RecordingDisplaySlot<kEnableOutput>;
        h.displays[0].object->DisableOutput = &RecordingDisplaySlot<kDisableOutput>;
        // This mask bit decides the route. Without it a display is switched by EnableOutput and
        // DisableOutput; with it, by SetPowerState.
        h.displays[0].object->DisplayAdjustmentMask &= ~adjmask::kSetPowerState;
        h.displays[2].object->SetPowerState = &RecordingDisplaySlot<kSetPowerState>;
        h.displays[2].object->DisplayAdjustmentMask |= adjmask::kSetPowerState;
        VslControllerObject& o = h.controllerObjects[0];
        // The number is how many input bytes are kept with the call. An event has two words, its
        // number and its value, so 8 bytes let InWord() read words 0 and 1.
        o.EnableSetEvent = &RecordingSlot<kEnableSetEvent, 8>;
        o.OperationMask2 |= opmask2::kSetEvent;
        ListenForMessages();
    }
};

TEST_F(VslPowerTest, DpmsReachesTheDisplaysOfActiveControllersOnly) {
    ASSERT_EQ(Load(), 0u);
    Start();
    ASSERT_EQ(hooks_->setDpmsState(&H(), 4), 1u);
    // The CRT goes through its output slots with its controller, the DFP through its power slot.
    EXPECT_EQ(DisplaySlotLog(), (std::vector<std::string>{"DisableOutput 0", "SetPowerState 4"}));
    // Besides the new state the display carries a powered-down flag, which goes up with state 4
    // and must come down again with state 1.
    EXPECT_EQ(H().displays[0].flags & dspflag::kPoweredDown, dspflag::kPoweredDown);
    EXPECT_EQ(H().displays[0].powerState, 4u);
    EXPECT_EQ(H().displays[1].powerState, 1u);  // the TV is on no controller
    EXPECT_EQ(H().dpmsState, 4u);

    DisplayCalls().clear();
    ASSERT_EQ(hooks_->setDpmsState(&H(), 1), 1u);
    EXPECT_EQ(DisplaySlotLog(), (std::vector<std::string>{"EnableOutput 0", "SetPowerState 1"}));
    EXPECT_EQ(H().displays[0].flags & dspflag::kPoweredDown, 0u);

    // Hibernate and shutdown power the displays down as off does.
    for (uint32_t state : {5u, 6u}) {
        SCOPED_TRACE(state);
        DisplayCalls().clear();
        ASSERT_EQ(hooks_->setDpmsState(&H(), state), 1u);
        EXPECT_EQ(DisplaySlotLog(),
                  (std::vector<std::string>{"DisableOutput 0", "SetPowerState " + std::to_string(state)}));
        EXPECT_EQ(H().displays[0].powerState, state);
        EXPECT_EQ(H().dpmsState, state);
        // Back to on, so that the next round starts from the same state and the last one leaves
        // dpmsState at 1 for the refusal check below.
        ASSERT_EQ(hooks_->setDpmsState(&H(), 1), 1u);
    }

    // Not a power state: nothing happens.
    DisplayCalls().clear();
    // 7 and 0 are the neighbours of the accepted range 1 to 6. A refused state returns 0 and
    // leaves dpmsState as it was.
    EXPECT_EQ(hooks_->setDpmsState(&H(), 7), 0u);
    EXPECT_EQ(hooks_->setDpmsState(&H(), 0), 0u);
    EXPECT_TRUE(DisplayCalls().empty());
    EXPECT_EQ(H().dpmsState, 1u);

    // An inactive controller's displays are left alone; without controllers only the state is kept.
    H().controllers[0].flags &= ~ctlflag::kInUse;
    EXPECT_EQ(hooks_->setDpmsState(&H(), 3), 1u);
    H().controllerCount = 0;
    EXPECT_EQ(hooks_->setDpmsState(&H(), 2), 1u);
    // The record was last emptied before the refused states, so this one check also covers the
    // call with the inactive controller and the call without controllers.
    EXPECT_TRUE(DisplayCalls().empty());
    EXPECT_EQ(H().dpmsState, 2u);
}

TEST_F(VslPowerTest, DisplayPowerOnWaitsForTheBiosRequest) {
    ASSERT_EQ(Load(), 0u);
    Start();
    VslControllerObject& o = H().controllerObjects[0];
    o.OperationMask2 |= opmask2::kBiosDisplayRequest;
    // The slot is a plain function pointer, so the lambda may capture nothing. It names the DFP as
    // the only display type requested.
    o.GetBiosDisplayRequest = [](HcuContext*, uint32_t, const void*, void* out) -> uint32_t {
        static_cast<HcuBiosDisplayRequest*>(out)->displayTypes = dtype::kDfp;
        return 1;
    };
    // The last argument is the display and the one before it the state. Of the three calls the
    // first is dropped because the CRT is not in the request, the second reaches the DFP's power
    // slot, and the third switches the CRT off without needing a request.
    hooks_->setDisplayPowerState(&H(), 0, 1, 0);  // the CRT is not requested
    hooks_->setDisplayPowerState(&H(), 0, 1, 2);
    hooks_->setDisplayPowerState(&H(), 0, 4, 0);  // power-off asks nothing
    EXPECT_EQ(DisplaySlotLog(), (std::vector<std::string>{"SetPowerState 1", "DisableOutput 0"}));
    EXPECT_EQ(H().displays[0].powerState, 1u);  // not stored by this path
}

TEST_F(VslPowerTest, AdapterPowerOrdersGpioAndSignalsSuspend) {
    SetDword("VSLRULE_ECODRIVESUSPENDSUPPORT", 1);
    ASSERT_EQ(Load(), 0u);
    Start();
    VslControllerObject& o = H().controllerObjects[0];
    o.OperationMask2 |= opmask2::kGpioState;
    // Set on object 0, yet the recorded calls also carry controller 1: each power change reaches
    // both controllers through this slot.
    o.SetGPIOState = &RecordingSlot<kSetGpioState, 4>;
    hooks_->setAdapterPowerState(&H(), 1);
    H().ecodriveOptions = 1;
    hooks_->setAdapterPowerState(&H(), 3);
    const auto& calls = ControllerRecorder::Get().calls;
    // Two GPIO calls for state 1, two for state 3, then one event: 2 + 2 + 1 = 5. Event 5 must
    // come last, after the GPIO state of both controllers has been set.
    ASSERT_EQ(calls.size(), 5u);
    for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(calls[i].slot, kSetGpioState) << i;
    EXPECT_EQ(InWord(calls[0], 0), 1u);
    EXPECT_EQ(calls[1].controller, 1u);
    EXPECT_EQ(InWord(calls[2], 0), 3u);
    EXPECT_EQ(calls[4].slot, kEnableSetEvent);
    EXPECT_EQ(InWord(calls[4], 0), 5u);
}

TEST_F(VslPowerTest, EventFlagsAndTheInstancePowerFlag) {
    ASSERT_EQ(Load(), 0u);
    Start();
    H().instanceControllers[0] = 0x3;
    hooks_->setControllerEventFlag(&H(), 0);
    EXPECT_EQ(H().instances[0].flags & instflag::kExclusive, instflag::kExclusive);
    EXPECT_EQ(hooks_->setInstancePowerFlag(&H(), 0, 1), 1u);
    EXPECT_EQ(H().instances[0].flags & instflag::kTiledView, instflag::kTiledView);
    EXPECT_EQ(hooks_->setInstancePowerFlag(&H(), 2, 1), 0u);  // not below the controller count
    // Copied before the flag is cleared below, so that later call adds nothing here. The three
    // events are one from the event flag and two from the power flag, one per controller of mask
    // 0x3; the refused instance 2 sends none.
    auto events = ControllerRecorder::Get().Of(kEnableSetEvent);
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(InWord(events[0], 0), 1u);
    // Event 6 with the flag's value on each controller of the instance.
    for (uint32_t i : {1u, 2u}) {
        EXPECT_EQ(InWord(events[i], 0), 6u);
        EXPECT_EQ(InWord(events[i], 1), 1u);
        EXPECT_EQ(events[i].controller, i - 1);
    }
    hooks_->setInstancePowerFlag(&H(), 0, 0);
    EXPECT_EQ(H().instances[0].flags & instflag::kTiledView, 0u);
}

TEST_F(VslPowerTest, EcodriveStateSelection) {
    // The two rules make up the default options: enabled is bit 0 and colour depth reduction is
    // bit 16, so 0x1 + 0x10000 = 0x10001.
    SetDword("VSLRULE_ECODRIVEOPTIONENABLEDBYDEFAULT", 1);
    SetDword("VSLRULE_ECODRIVEOPTIONCOLORDEPTHREDUCTION", 1);
    ASSERT_EQ(Load(), 0u);
    Start();
    VslControllerObject& o = H().controllerObjects[0];
    o.OperationMask2 |= opmask2::kEcodrive;
    o.GetEcodriveStates = &ThreeEcodriveStates;
    o.SelectEcodriveState = &RefuseDeepModes;
    o.SetEcodriveState = &RecordingSlot<kSetEcodriveState, 4>;
    hooks_->initEcodrive(&H());
    ASSERT_EQ(H().ecodrivePresent, 1u);
    EXPECT_EQ(H().ecodriveStateCount, 3u);
    EXPECT_EQ(H().ecodriveOptions, 0x10001u);
    // With nothing saved beforehand, initEcodrive() writes the defaults back to the registry, so
    // the value must exist afterwards.
    auto saved = platform::RegistryGetValue(HKEY_LOCAL_MACHINE, DeviceKey(), "VSLEcodriveOptions");
    ASSERT_TRUE(saved.has_value());
    EXPECT_EQ(Word(saved->data, 0), 0x10001u);
    // Reading the messages also removes them. This drops those left from initialization, so that
    // the first row sees its own only.
    Messages();

    // One row per request, in order: the state it leaves current and what the hardware was asked.
    struct Row {
        // The first six columns are the request, in the order in which selectEcodriveState() takes
        // them; bpp goes in through the mode record.
        uint32_t state, types, bpp, modeSet, several, query;
        uint32_t result, current;
        int32_t programmed;  // -1: nothing
        std::vector<uint32_t> messages;
    };
    // The rows form a chain, because ecodriveCurrent carries over. It starts at 1; requests 0 and
    // 4 lie outside states 1 to 3 and give 8. State 3 is then programmed, and the mode set brings
    // it back to 1. The next two requests are refused at 1, so nothing is programmed. State 2 is
    // entered at 16 bpp and left again for 1, and the last row stays at 1 until the depth has
    // changed. Reordering rows changes what later ones must expect.
    const Row kRows[] = {
        {0, dtype::kLcd, 32, 0, 0, 0, 8, 1, -1, {}},
        {4, dtype::kLcd, 32, 0, 0, 0, 8, 1, -1, {}},
        {1, dtype::kLcd, 32, 0, 0, 1, 6, 1, -1, {}},              // already there, query only
        {3, dtype::kCrt, 32, 0, 1, 0, 1, 3, 3, {}},               // suits every display
        {2, dtype::kCrt, 32, 1, 0, 0, 2, 1, 1, {0x11001}},        // mode set: back to full power
        {2, dtype::kCrt, 32, 0, 1, 0, 3, 1, -1, {}},              // several displays, already at 1
        {2, dtype::kCrt, 16, 0, 0, 0, 4, 1, -1, {}},              // no panel: refused
        {2, dtype::kLcd, 16, 0, 0, 0, 1, 2, 2, {}},               // the panel's mode fits state 2
        {1, dtype::kLcd, 32, 0, 0, 0, 1, 1, 1, {}},
        // Fits only at 16 bpp: the display driver is told, the hardware waits for its mode set.
        {2, dtype::kLcd, 32, 0, 0, 0, 9, 1, -1, {0x10001, 0x12001}},
    };
    for (const Row& r : kRows) {
        SCOPED_TRACE(::testing::Message() << r.state << " types " << r.types << " bpp " << r.bpp);
        ControllerRecorder::Get().calls.clear();
        VslModeRecord mode{0, 1024, 768, r.bpp, 60};
        // Neither 0 nor 1, so the check below also proves that the hook writes the result on every
        // path, refusals included.
        uint32_t changed = 7;
        EXPECT_EQ(hooks_->selectEcodriveState(&H(), r.state, r.types, &mode, r.modeSet, r.several, r.query, &changed),
                  r.result);
        EXPECT_EQ(H().ecodriveCurrent, r.current);
        auto set = ControllerRecorder::Get().Of(kSetEcodriveState);
        EXPECT_EQ(changed, set.empty() ? 0u : 1u);
        if (r.programmed < 0) {
            EXPECT_TRUE(set.empty());
        } else {
            ASSERT_EQ(set.size(), 1u);
            EXPECT_EQ(InWord(set[0], 0), uint32_t(r.programmed));
        }
        EXPECT_EQ(Messages(), r.messages);
    }
    // No state takes the mode and none suits every display: the walk ends
    // at the last state, which is selected all the same.
    H().ecodriveStates[2].kind = 0;
    // Bit 16 is left out, so the depth may not be lowered to make state 2 fit. At 32 bpp the walk
    // goes from state 2 on to 3 and posts no depth messages.
    H().ecodriveOptions = 0x1;
    {
        ControllerRecorder::Get().calls.clear();
        uint32_t changed = 0;
        VslModeRecord deep{0, 1024, 768, 32, 60};
        EXPECT_EQ(hooks_->selectEcodriveState(&H(), 2, dtype::kLcd, &deep, 0, 0, 0, &changed), 1u);
        auto set = ControllerRecorder::Get().Of(kSetEcodriveState);
        ASSERT_EQ(set.size(), 1u);
        EXPECT_EQ(InWord(set[0], 0), 3u);
        EXPECT_EQ(H().ecodriveCurrent, 3u);
        EXPECT_EQ(changed, 1u);
        EXPECT_TRUE(Messages().empty());
    }
    // With Ecodrive off every state but 1 is refused, silently.
    H().ecodriveOptions = 0;
    H().ecodriveCurrent = 3;
    uint32_t changed = 0;
    // The same request, state 2 on a panel at 16 bpp, succeeded in the rows above, so the refusal
    // here comes from the cleared options alone. The current state still falls back from 3 to 1.
    VslModeRecord mode{0, 1024, 768, 16, 60};
    EXPECT_EQ(hooks_->selectEcodriveState(&H(), 2, dtype::kLcd, &mode, 0, 0, 0, &changed), 5u);
    EXPECT_EQ(H().ecodriveCurrent, 1u);
    EXPECT_TRUE(Messages().empty());
}

TEST_F(VslPowerTest, EcodriveOptionsCountByTheirFirstFourBytes) {
    SetDword("VSLRULE_ECODRIVEOPTIONENABLEDBYDEFAULT", 1);
    SetDword("VSLRULE_ECODRIVEOPTIONCOLORDEPTHREDUCTION", 1);
    struct Case {
        std::vector<uint8_t> value;  // empty: missing
        uint32_t options;
        std::vector<uint8_t> saved;  // the value afterwards
    };
    // 0x10001 as it is stored, lowest byte first.
    const std::vector<uint8_t> kDefaults = {0x01, 0x00, 0x01, 0x00};
    // A saved word wins over both rules: 0x1 stays 0x1 without the depth bit. The eight-byte value
    // counts by its first four bytes and keeps its tail, whereas the two-byte value is replaced by
    // the defaults.
    const Case kCases[] = {
        {{}, 0x10001, kDefaults},
        {{0x01, 0, 0, 0}, 0x1, {0x01, 0, 0, 0}},
        {{0x01, 0, 0, 0, 0xEE, 0xEE, 0xEE, 0xEE}, 0x1, {0x01, 0, 0, 0, 0xEE, 0xEE, 0xEE, 0xEE}},
        {{0x01, 0}, 0x10001, kDefaults},  // no whole word: as missing
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.value.size());
        // The round before has left a saved value behind. Without the deletion the missing case
        // would depend on its place in the table.
        platform::RegistryDeleteValue(HKEY_LOCAL_MACHINE, DeviceKey(), "VSLEcodriveOptions");
        if (!c.value.empty()) SetBinary("VSLEcodriveOptions", c.value);
        ASSERT_EQ(Load(), 0u);
        Start();
        VslControllerObject& o = H().controllerObjects[0];
        o.OperationMask2 |= opmask2::kEcodrive;
        o.GetEcodriveStates = &ThreeEcodriveStates;
        hooks_->initEcodrive(&H());
        ASSERT_EQ(H().ecodrivePresent, 1u);
        EXPECT_EQ(H().ecodriveOptions, c.options);
        auto saved = platform::RegistryGetValue(HKEY_LOCAL_MACHINE, DeviceKey(), "VSLEcodriveOptions");
        ASSERT_TRUE(saved.has_value());
        EXPECT_EQ(saved->data, c.saved);
        // The next round calls Load() again, so the layer and its board have to go first.
        vp::Unload();
        platform::board::RemoveBoard();
    }
}

// The controllers that `SetModeExtended` programmed, in order.
std::vector<uint32_t>& ProgrammedControllers() {
    // A slot is a plain function pointer and cannot carry a list of its own, so the recorder and
    // the test share this one. It lasts for the whole run and must be cleared before use.
    static std::vector<uint32_t> programmed;
    return programmed;
}
uint32_t RecordModeSet(HcuContext*, uint32_t controller, const VslModeRecord*, uint32_t, uint32_t, uint32_t,
                       const HcuDisplayTimingEntry*) {
    ProgrammedControllers().push_back(controller);
    return 1;
}

TEST_F(VslPowerTest, ReducedBlankingReprogramsOnlyTheInternalTransmittersPanel) {
    ASSERT_EQ(Load(), 0u);
    Start();
    Hvsl& h = H();
    // Controller 0 drives the CRT and the DFP; controller 1 a panel on the
    // external transmitter (the TV's record standing in for it).
    h.displays[1].object->DisplayType = dtype::kDfpx;
    h.displays[1].flags |= dspflag::kActive;
    h.displays[1].controller = 1;
    h.controllers[1].flags |= ctlflag::kInUse;
    h.controllers[1].displays = 0x2;
    // Both controllers get the same valid mode, so that controller 1 is passed over for its
    // external transmitter and not for want of a mode to set again.
    for (uint32_t c : {0u, 1u}) h.controllers[c].currentMode = {0, 1024, 768, 32, 60};
    VslControllerObject& o = h.controllerObjects[0];
    // 0x10000 announces the reduced blanking slots and 0x40000 the coherent mode slots.
    o.OperationMask2 |= 0x10000 | 0x40000;
    o.GetTmdsReducedBlanking = o.GetTmdsCoherentMode = &reducedBlankingRange;
    o.SetTmdsReducedBlanking = o.SetTmdsCoherentMode = &RecordingSlot<kSetReducedBlanking, 4>;
    o.SetModeExtended = &RecordModeSet;
    o.OperationMask |= opmask::kSetModeExtended;
    hooks_->initTmdsOptions(&h);
    // Cleared after initTmdsOptions(), so that only mode sets caused by the two calls below are
    // counted.
    ProgrammedControllers().clear();
    // Value 2 is coherent mode and value 1 reduced blanking; 0 is the new setting and also the
    // code for success.
    ASSERT_EQ(hooks_->setControllerValue(&h, 2, 0), 0u);  // coherent mode re-programs nothing
    EXPECT_TRUE(ProgrammedControllers().empty());
    ASSERT_EQ(hooks_->setControllerValue(&h, 1, 0), 0u);
    // One entry although controller 0 drives two displays: the mode is set once per controller.
    EXPECT_EQ(ProgrammedControllers(), (std::vector<uint32_t>{0}));
    EXPECT_EQ(h.controllers[0].currentMode.width, 1024u);
}

TEST_F(VslPowerTest, DepthReductionIsRememberedAcrossTheNextModeSet) {
    ASSERT_EQ(Load(), 0u);
    Start();
    VslInstanceRecord& r = H().instances[0];
    r.currentMode = {0, 1024, 768, 32, 60};
    // The reduction is due, the view is still at 32 bpp and the request asks for 16. The call
    // turns the due flag into the reduced flag, which is what a later return to state 1 looks for.
    r.flags |= instflag::kDepthReductionDue;
    H().ecodriveCurrent = 2;
    VslModeRecord request{0, 1024, 768, 16, 60};
    hooks_->adjustDepthForEcodrive(&H(), 0, &request);
    EXPECT_EQ(r.flags & (instflag::kDepthReductionDue | instflag::kDepthReduced), instflag::kDepthReduced);
    // Back at full power, the same view at 16 bpp tells the display driver to restore the depth.
    H().ecodriveCurrent = 1;
    r.currentMode.bitsPerPixel = 16;
    Messages();
    hooks_->adjustDepthForEcodrive(&H(), 0, &request);
    EXPECT_EQ(r.flags & instflag::kDepthReduced, 0u);
    EXPECT_EQ(Messages(), (std::vector<uint32_t>{0x12002}));
}

TEST_F(VslPowerTest, ReducedBlankingTakesOnlyAValidSavedValue) {
    struct Case {
        int saved;  // -1 missing
        uint32_t value, flags;
    };
    // A missing value and the out-of-range 3 both give the default 1 with flags 0xF; 2 and 0 are
    // taken with 0xD. The difference is bit 0x2, absent when the value came from the registry and
    // set again once setControllerValue() changes it.
    const Case kCases[] = {{-1, 1, 0xF}, {3, 1, 0xF}, {2, 2, 0xD}, {0, 0, 0xD}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.saved);
        ASSERT_EQ(Load(), 0u);
        Start();
        VslControllerObject& o = H().controllerObjects[0];
        if (c.saved >= 0) {
            // The registry name contains the controller object's own name, so it can be built only
            // after Load(). It must be written before initTmdsOptions(), which reads it.
            std::string name = std::string("VSL") + o.ObjectName + "TMDSiReducedBlanking";
            platform::RegistrySetDword(HKEY_LOCAL_MACHINE, DeviceKey(), name, c.saved);
        }
        o.OperationMask2 |= 0x10000;
        o.GetTmdsReducedBlanking = &reducedBlankingRange;
        o.SetTmdsReducedBlanking = &RecordingSlot<kSetReducedBlanking, 4>;
        hooks_->initTmdsOptions(&H());
        const VslControllerValue& v = H().controllerValues[0];
        EXPECT_EQ(v.id, 1u);
        EXPECT_EQ(v.value, c.value);
        EXPECT_EQ(H().tmdsValues[0], c.value);
        EXPECT_EQ(v.flags, c.flags);
        auto set = ControllerRecorder::Get().Of(kSetReducedBlanking);
        ASSERT_EQ(set.size(), 1u);  // applied at start
        EXPECT_EQ(InWord(set[0], 0), c.value);
        // Three outcomes: 3 for a value outside the range, 2 for an unknown id and 0 for success.
        EXPECT_EQ(hooks_->setControllerValue(&H(), 1, 3), 3u);
        EXPECT_EQ(hooks_->setControllerValue(&H(), 7, 0), 2u);  // no such value
        EXPECT_EQ(hooks_->setControllerValue(&H(), 1, 0), 0u);
        EXPECT_EQ(H().tmdsValues[0], 0u);
        EXPECT_EQ(H().controllerValues[0].flags & 0x2, 0x2u);
        if (c.saved >= 0)
            platform::RegistryDeleteValue(HKEY_LOCAL_MACHINE, DeviceKey(),
                                          std::string("VSL") + o.ObjectName + "TMDSiReducedBlanking");
        vp::Unload();
        platform::board::RemoveBoard();
    }
}

TEST_F(VslPowerTest, PaletteGoesToEightBitControllersWithinTheTable) {
    ASSERT_EQ(Load(), 0u);
    Start();
    H().instanceControllers[0] = 0x3;
    H().controllers[1].flags |= ctlflag::kInUse;
    H().controllers[0].currentMode = {0, 1024, 768, 8, 60};
    // Controller 1 is in use and on the same instance, so its 32 bpp mode is what keeps the
    // palette from it.
    H().controllers[1].currentMode = {0, 1024, 768, 32, 60};
    H().controllerObjects[0].SetPaletteEntries = &RecordingSlot<kSetPaletteEntries, sizeof(HcuPaletteRequest)>;
    std::vector<uint8_t> entries(256 * 4, 0x11);
    // The table has 256 entries: 250 + 6 = 256 just fits and 250 + 7 = 257 does not. A start of
    // 300 is refused even with a count of 0. Only the first call may reach the slot.
    EXPECT_EQ(hooks_->setPalette(&H(), 0, entries.data(), 250, 6), 1u);
    EXPECT_EQ(hooks_->setPalette(&H(), 0, entries.data(), 250, 7), 0u);
    EXPECT_EQ(hooks_->setPalette(&H(), 0, entries.data(), 300, 0), 0u);
    auto calls = ControllerRecorder::Get().Of(kSetPaletteEntries);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].controller, 0u);
    HcuPaletteRequest r{};
    std::memcpy(&r, calls[0].in.data(), sizeof(r));
    EXPECT_EQ(r.first, 250u);
    EXPECT_EQ(r.count, 6u);
    EXPECT_EQ(hooks_->getActiveDisplayMask(&H(), 0), 0x5u);
}

VslVideoParameters Parameters(uint32_t command, uint32_t flags = 0, uint32_t mode = 0) {
    VslVideoParameters p{};
    // The request counts only if all 16 bytes match; the TV test flips one bit of the last byte
    // and gets -1.
    const uint8_t guid[16] = {0x61, 0x20, 0xC6, 0x02, 0x97, 0x10, 0xD1, 0x11,
                              0x92, 0x0F, 0x00, 0xA0, 0x24, 0xDF, 0x15, 0x6E};
    std::memcpy(p.Guid, guid, 16);
    p.dwCommand = command;
    p.dwFlags = flags;
    p.dwMode = mode;
    return p;
}

TEST_F(VslPowerTest, TvOutputParametersOnABoardWithATvOutput) {
    SetDword("VSLRULE_EnableLog", 1);
    ASSERT_EQ(Load(), 0u);
    Start();
    auto get = Parameters(1);
    ASSERT_EQ(hooks_->handleVideoParameters(&H(), 0, &get), 1);
    EXPECT_EQ(get.dwFlags, 1u);
    EXPECT_EQ(get.dwMode, 1u);
    EXPECT_EQ(get.dwTVStandard, 1u);
    // A mask of the modes on offer: 1 for the desktop and 2 for playback, together 3.
    EXPECT_EQ(get.dwAvailableModes, 3u);
    EXPECT_EQ(get.dwAvailableTVStandard, 0x8001u);
    EXPECT_EQ(Messages(), (std::vector<uint32_t>{0x13001, 0x13002}));

    // TV playback locks the TV's overscan when the TV is on a controller and offers the adjustment.
    VslDisplayRecord& tv = H().displays[1];
    tv.controller = 1;
    // Bit 16 of the mask belongs to adjustments[16], read below, and to the first slot of
    // setters65. Both the bit and the setter are needed for the lock to be recorded.
    tv.object->DisplayAdjustmentMask |= 0x10000;
    tv.object->setters65[0] = &RecordingDisplaySetter<kLockOverscan>;
    auto play = Parameters(2, 1, 2);
    EXPECT_EQ(hooks_->handleVideoParameters(&H(), 0, &play), 1);
    EXPECT_EQ(H().tvMode, 2u);
    EXPECT_EQ(tv.adjustments[16], 1u);
    auto desktop = Parameters(2, 1, 1);
    EXPECT_EQ(hooks_->handleVideoParameters(&H(), 0, &desktop), 1);
    EXPECT_EQ(H().tvMode, 1u);
    // Mode 2 sets the lock to 1 and the return to mode 1 sets it to 0, one setter call for each
    // change.
    EXPECT_EQ(DisplaySlotLog(), (std::vector<std::string>{"LockOverscan 1", "LockOverscan 0"}));

    auto other = Parameters(3);
    EXPECT_EQ(hooks_->handleVideoParameters(&H(), 0, &other), -1);
    auto wrong = Parameters(1);
    wrong.Guid[15] ^= 1;
    EXPECT_EQ(hooks_->handleVideoParameters(&H(), 0, &wrong), -1);
    EXPECT_EQ(hooks_->handleVideoParameters(&H(), 0, nullptr), -1);
}

TEST_F(VslPowerTest, WithoutTvOutputOnlyTheQuerySucceeds) {
    ASSERT_EQ(Load(BoardWithOutputs(0x09, 0x09)), 0u);
    ASSERT_EQ(Initialize(), 1u);
    // Makes sure the board really has neither a TV nor a component-video output; otherwise the
    // results below would say nothing.
    ASSERT_EQ(H().displayTypes & (dtype::kTv | dtype::kCv), 0u);
    // The flags start at 0x55 so that the 0 expected afterwards must have been written by the
    // query.
    auto get = Parameters(1, 0x55);
    EXPECT_EQ(hooks_->handleVideoParameters(&H(), 0, &get), 1);
    EXPECT_EQ(get.dwFlags, 0u);
    // The same request that starts playback on a board with a TV output; here it gives -1.
    auto set = Parameters(2, 1, 2);
    EXPECT_EQ(hooks_->handleVideoParameters(&H(), 0, &set), -1);
}

}  // namespace
}  // namespace hlxqm::testing
