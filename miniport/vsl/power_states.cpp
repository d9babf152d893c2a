// TMDS options, power states, Ecodrive, the palette, the debug log and the
// TV-output request.
#include "miniport/vsl/power_states.h"

#include <cstdio>
#include <cstring>
#include <iterator>

#include "miniport/core/interrupt.h"
#include "miniport/vsl/mode_set.h"

namespace hlxqm {

namespace {

// Carries out power, Ecodrive, palette and TV requests by calling operations that controller and
// display objects may or may not offer. Display power requests end in switchDisplay, whichever
// entry point they come through. Ecodrive requests run from VslSwitchPowerState through
// VslSelectEcodriveState and, where the mode has to fit the state, negotiate. VslInitTmdsOptions
// and VslInitEcodrive must run before the calls that change those settings, since they fill the
// records that later calls search. State is shared through the Hvsl context, and controller 0
// stands for the whole adapter in Ecodrive and the run-time values.
constexpr uint32_t kValuePresent = 0x1, kValueNotFromRegistry = 0x2, kValueReprogramsPanels = 0x4,
                   kValueAppliedAtStart = 0x8;
// The video port's power states: 1 on, 2 standby, 3 suspend, 4 off, 5 hibernate, 6 shutdown.
constexpr uint32_t kStateOn = 1, kLowestState = 1, kHighestState = 6;
constexpr uint32_t kEcodriveEnabled = 0x1, kColourDepthReduction = 0x10000;
constexpr uint32_t kStateSuitsAll = 0x10;
constexpr uint32_t kSetPowerStateBit = 0x40000000;
constexpr uint32_t kLockedOverscan = 16;  // adjustment 0x10000 of the TV object

namespace msg {
constexpr uint32_t kDepthReduced = 0x10001, kStateLost = 0x11001, kRestoreDepth32 = 0x12001, kRestoredDepth = 0x12002,
                   kParametersAsked = 0x13001, kParametersAnswered = 0x13002, kRefreshScreen = 0x12007;
}
namespace rule {
// The digit at the end of each name is the rules word the bit is tested in: 2 for rules2, 3 for
// rules3. Testing one against the other word would read an unrelated rule.
constexpr uint32_t kEnableLog2 = 0x8000000, kDisableEcodrive2 = 0x80000, kEcodriveOnByDefault2 = 0x100000;
constexpr uint32_t kEcodriveForceRefresh3 = 0x4, kEcodriveDisregardDisplay3 = 0x800, kEcodriveSuspend3 = 0x100000,
                   kEcodriveDepthReduction3 = 0x8000000;
}

// The two run-time values, with the controller-object slots behind them.
struct ValueRow {
    // `get` and `set` are pointers to members, resolved against controller 0's object at start. A
    // row's position also picks its slot in controllerValues and tmdsValues, so both arrays need
    // room for each row added.
    uint32_t id;
    uint32_t mask2;
    HcuOp VslControllerObject::*get;
    HcuOp VslControllerObject::*set;
    uint32_t flags;
    const char* name;
};
constexpr ValueRow kValueRows[] = {
    {1, 0x10000, &VslControllerObject::GetTmdsReducedBlanking, &VslControllerObject::SetTmdsReducedBlanking,
     kValuePresent | kValueReprogramsPanels | kValueAppliedAtStart, "TMDSiReducedBlanking"},
    {2, 0x40000, &VslControllerObject::GetTmdsCoherentMode, &VslControllerObject::SetTmdsCoherentMode,
     kValuePresent | kValueAppliedAtStart, "TMDSiCoherentMode"},
};

// Step 0 means any value in the range; it never divides.
bool valueFits(const VslControllerValue& v, uint32_t x) {
    // The value itself must be a multiple of the step, not its distance from the minimum: with min
    // 1, max 9 and step 4, 4 and 8 pass but 5 does not.
    return x >= v.min && x <= v.max && (v.step == 0 || x % v.step == 0);
}

// Null when there is no controller or its object is not attached, so callers need a single test
// before using `ops`.
VslControllerRecord* controller0(Hvsl* h) {
    return h->controllerCount > 0 && h->controllers[0].ops ? &h->controllers[0] : nullptr;
}
uint32_t mask2Of(Hvsl* h) {
    VslControllerRecord* c = controller0(h);
    // A mask of 0 makes each later capability test fail, which covers the case of no controller.
    return c ? c->ops->OperationMask2 : 0;
}

void post(Hvsl* h, uint32_t code) { PostDisplayDriverMessage(h->device, code, 0, nullptr); }

void setEvent(const VslControllerRecord& c, uint32_t event, uint32_t value) {
    // An event is dropped without notice when the controller does not take events; callers get no
    // result to check.
    if (!(c.ops->OperationMask2 & opmask2::kSetEvent) || c.ops->EnableSetEvent == nullptr) return;
    HcuEventRequest request{event, value};
    c.ops->EnableSetEvent(c.handle, c.index, &request, nullptr);
}

// Switches one display through its power operation or its output operations.
void switchDisplay(VslDisplayRecord& d, uint32_t state, uint32_t controller) {
    const VslDisplayObject* o = d.object;
    // A display with its own power operation receives the exact state. The others know only on and
    // off, so states 2 to 6 all disable the output, and kPoweredDown is kept for this second group
    // alone.
    if ((o->DisplayAdjustmentMask & kSetPowerStateBit) && o->SetPowerState) {
        o->SetPowerState(d.context, state);
    } else if (state == kStateOn) {
        d.flags &= ~dspflag::kPoweredDown;
        if (o->EnableOutput) o->EnableOutput(d.context, controller);
    } else {
        d.flags |= dspflag::kPoweredDown;
        if (o->DisableOutput) o->DisableOutput(d.context, controller);
    }
}

bool stateSuitsAll(const Hvsl* h, uint32_t state) {
    // States count from 1 and the array from 0. The range test comes first, so state 0 cannot turn
    // into a huge index.
    return state >= 1 && state <= kMaxEcodriveStates && (h->ecodriveStates[state - 1].kind & kStateSuitsAll);
}

// Answers 7 when the state cannot take the mode, and also when the controller has no such
// operation. Controller 0 must exist; VslSelectEcodriveState checks that before it gets here. The
// timing is required by the call and then dropped.
uint32_t askState(Hvsl* h, uint32_t state, uint32_t types, const VslModeRecord& mode) {
    VslControllerRecord* c = controller0(h);
    HcuEcodriveQuery query{state, types, mode};
    VslCrtcTiming timing{};
    return c->ops->SelectEcodriveState ? c->ops->SelectEcodriveState(c->handle, 0, &query, &timing) : 7;
}

uint32_t setState(Hvsl* h, uint32_t state) {
    VslControllerRecord* c = controller0(h);
    // Callers count only 1 as success, so the 0 for a missing operation reads as a failure.
    return c && c->ops->SetEcodriveState ? c->ops->SetEcodriveState(c->handle, 0, &state, nullptr) : 0;
}

// The walk from `state` upwards for a state the mode fits; `state` becomes
// the one it stopped at (the last state when none takes the mode). 9 when a
// state takes the mode only at 16 bpp, else 1.
uint32_t negotiate(Hvsl* h, uint32_t* state, uint32_t types, const VslModeRecord& mode) {
    // The 16 bpp trial belongs to each step of the walk, so a lower state at reduced depth wins
    // over a higher one at full depth. Starting at 2 with a 32 bpp mode that state 2 takes only at
    // 16 bpp, the result is 9 with `state` 2, and state 3 is not asked.
    for (uint32_t s = *state; s <= h->ecodriveStateCount; ++s) {
        *state = s;
        if (stateSuitsAll(h, s)) return 1;
        uint32_t r = askState(h, s, types, mode);
        if (r != 7) return 1;
        if (mode.bitsPerPixel == 32 && (h->ecodriveOptions & kColourDepthReduction)) {
            VslModeRecord reduced = mode;
            reduced.bitsPerPixel = 16;
            if (askState(h, s, types, reduced) != 7) {
                post(h, msg::kDepthReduced);
                post(h, msg::kRestoreDepth32);
                return 9;
            }
        }
    }
    return 1;
}

bool sameView(const VslModeRecord& a, const VslModeRecord& b) {
    // Depth is left out on purpose of the comparison, because a depth reduction changes nothing
    // else about the mode.
    return a.width == b.width && a.height == b.height && a.refreshRate == b.refreshRate;
}

VslDisplayRecord* firstOfType(Hvsl* h, uint32_t type) {
    for (uint32_t i = 0; i < h->displayCount; ++i)
        if (h->displays[i].object->DisplayType & type) return &h->displays[i];
    return nullptr;
}

constexpr uint8_t kVideoParametersGuid[16] = {0x61, 0x20, 0xC6, 0x02, 0x97, 0x10, 0xD1, 0x11,
                                              0x92, 0x0F, 0x00, 0xA0, 0x24, 0xDF, 0x15, 0x6E};
constexpr uint32_t kVpGet = 1, kVpSet = 2, kVpTvMode = 0x1, kVpWinGraphics = 0x1, kVpTvPlayback = 0x2;

}  // namespace

void VslInitTmdsOptions(Hvsl* h) {
    VslControllerRecord* c = controller0(h);
    for (uint32_t i = 0; i < std::size(kValueRows); ++i) {
        const ValueRow& row = kValueRows[i];
        VslControllerValue& v = h->controllerValues[i];
        // Cleared before the capability test, so a value the controller lacks has no kValuePresent
        // and VslSetControllerValue answers 2 for it.
        v = VslControllerValue{};
        if (c == nullptr || !(c->ops->OperationMask2 & row.mask2) || !(c->ops->*row.get) || !(c->ops->*row.set))
            continue;
        v = {row.flags, row.id, 0, 0, 0, 0, &h->tmdsValues[i], row.name, c->ops->*row.get, c->ops->*row.set};
        HcuValueRange range{};
        // The hardware supplies the current value and its range first; the range must be in place
        // before valueFits can judge the saved value below.
        v.getter(c->handle, 0, nullptr, &range);
        v.value = range.value, v.min = range.lower, v.max = range.upper, v.step = range.step;
        *v.applied = v.value;
        v.flags |= kValueNotFromRegistry;
        char name[96];
        std::snprintf(name, sizeof(name), "VSL%s%s", c->ops->ObjectName ? c->ops->ObjectName : "", v.name);
        uint32_t saved = 0, size = 4;
        // A saved value counts only if it is exactly four bytes and inside the range. Otherwise
        // the hardware's own value stays and the flag remains set, which makes
        // nextControllerValueSetting hand it out for saving.
        if (ReadRegistryValue(h->device, name, &saved, &size) == 1 && size == 4 && valueFits(v, saved)) {
            v.value = *v.applied = saved;
            v.flags &= ~kValueNotFromRegistry;
        }
        if (v.flags & kValueAppliedAtStart) v.setter(c->handle, 0, &v.value, nullptr);
    }
}

uint32_t VslSetControllerValue(Hvsl* h, uint32_t id, uint32_t value) {
    VslControllerValue* v = nullptr;
    for (VslControllerValue& r : h->controllerValues)
        if ((r.flags & kValuePresent) && r.id == id) v = &r;
    if (v == nullptr) return 2;
    if (!valueFits(*v, value)) return 3;
    // A present value means that VslInitTmdsOptions found controller 0 with its object, and `c` is
    // used without a test on that basis.
    VslControllerRecord* c = controller0(h);
    v->setter(c->handle, 0, &value, nullptr);
    // Marks the new value for saving; nextControllerValueSetting tests the same bit and clears it.
    v->flags |= kValueNotFromRegistry;
    v->value = *v->applied = value;
    if (!(v->flags & kValueReprogramsPanels)) return 0;
    // The values belong to the internal transmitter, which drives the DFP
    // alone; the external one (DFPx) does not see them.
    uint32_t done = 0;
    for (uint32_t i = 0; i < h->displayCount; ++i) {
        const VslDisplayRecord& d = h->displays[i];
        // `done` has one bit for each controller, so one that drives several matching displays is
        // reprogrammed once. The range test stands before the shift to keep the bit number valid.
        if (!(d.flags & dspflag::kActive) || !(d.object->DisplayType & dtype::kDfp) ||
            d.controller >= h->controllerCount || (done & (1u << d.controller)))
            continue;
        done |= 1u << d.controller;
        VslControllerRecord& r = h->controllers[d.controller];
        VslReprogramController(h, &r);
    }
    return 0;
}

// Holds the last state accepted by VslSetDpmsState. VslSetDisplayDpms and VslSetChildDpms change
// single displays and leave it as it is.
uint32_t VslGetDpmsState(Hvsl* h) { return h->dpmsState; }

// A state outside 1-6 is refused: the video port knows no other.
uint32_t VslSetDpmsState(Hvsl* h, uint32_t state) {
    if (state < kLowestState || state > kHighestState) return 0;
    // Reaches only displays on controllers in use, and VslSetDisplayDpms then skips inactive ones.
    // The result is 1 even if no display was switched.
    for (uint32_t c = 0; c < h->controllerCount; ++c) {
        const VslControllerRecord& r = h->controllers[c];
        if (!(r.flags & ctlflag::kInUse)) continue;
        for (uint32_t i = 0; i < h->displayCount; ++i)
            if (r.displays & (1u << i)) VslSetDisplayDpms(h, i, state);
    }
    h->dpmsState = state;
    return 1;
}

void VslSetDisplayDpms(Hvsl* h, uint32_t display, uint32_t state) {
    if (display >= h->displayCount) return;
    VslDisplayRecord& d = h->displays[display];
    if (!(d.flags & dspflag::kActive)) return;
    // Unlike setDisplayPower, this path demands an active display, uses the display's own
    // controller and records the state in powerState. It does not check the range of `state`.
    switchDisplay(d, state, d.controller);
    d.powerState = state;
}

uint32_t VslSetChildDpms(Hvsl* h, uint32_t instance, uint32_t state, uint32_t display) {
    if (instance >= kMaxInstances || display >= h->displayCount) return 1;
    uint32_t mask = h->instanceControllers[instance];
    for (uint32_t c = 0; c < h->controllerCount; ++c) {
        const VslControllerRecord& r = h->controllers[c];
        // The display must hang on a controller in use that belongs to the instance. The loop
        // stops at the first match, so the display is switched once; the result is 1 whether or
        // not there was one.
        if ((mask & (1u << c)) && (r.flags & ctlflag::kInUse) && (r.displays & (1u << display))) {
            VslSetDisplayDpms(h, display, state);
            break;
        }
    }
    return 1;
}

namespace {

// A display switched on or off, its outputs driven through `controller`.
// Power-on waits for the BIOS's request where controller 0 takes requests.
void setDisplayPower(Hvsl* h, uint32_t controller, uint32_t state, uint32_t display) {
    if (display >= h->displayCount) return;
    VslDisplayRecord& d = h->displays[display];
    VslControllerRecord* c = controller0(h);
    // Only switching on depends on the BIOS. A display whose type is not in the returned request
    // stays as it is, while switching off goes straight ahead.
    if (state == kStateOn && c && (c->ops->OperationMask2 & opmask2::kBiosDisplayRequest) &&
        c->ops->GetBiosDisplayRequest) {
        uint32_t kind = 1;
        // The first field tells the callee the size of the structure, and the types start at 0, so
        // an operation that fills in nothing lets no display be switched on.
        HcuBiosDisplayRequest request{sizeof(request), 0};
        c->ops->GetBiosDisplayRequest(c->handle, 0, &kind, &request);
        if (!(request.displayTypes & d.object->DisplayType)) return;
    }
    switchDisplay(d, state, controller);
}

}  // namespace

// The second argument is ignored and controller 0 is used. State comes before display here, the
// reverse of VslSetDisplayPowerStateByIndex; as both are plain integers, the compiler does not
// catch a swap.
void VslSetDisplayPowerState(Hvsl* h, uint32_t, uint32_t state, uint32_t display) {
    setDisplayPower(h, 0, state, display);
}

void VslSetDisplayPowerStateByIndex(Hvsl* h, uint32_t controller, uint32_t display, uint32_t state) {
    if (controller >= h->controllerCount) return;
    setDisplayPower(h, controller, state, display);
}

void VslSetAdapterPowerState(Hvsl* h, uint32_t state) {
    auto gpio = [&] {
        for (uint32_t c = 0; c < h->controllerCount; ++c) {
            const VslControllerRecord& r = h->controllers[c];
            // Each controller that has the operation gets the adapter's state under its own index.
            if ((r.ops->OperationMask2 & opmask2::kGpioState) && r.ops->SetGPIOState)
                r.ops->SetGPIOState(r.handle, c, &state, nullptr);
        }
    };
    if (state == kStateOn) gpio();
    // The display objects have no adapter-power operation in their table, so
    // no display takes part here.
    if (state != kStateOn) gpio();
    VslControllerRecord* c = controller0(h);
    // Event 5 goes out only on leaving the on state, after the GPIO calls, and only while Ecodrive
    // is enabled in the options.
    if (state != kStateOn && c && (h->rules3 & rule::kEcodriveSuspend3) && (h->ecodriveOptions & kEcodriveEnabled))
        setEvent(*c, 5, 0);
}

void VslSetControllerEventFlag(Hvsl* h, uint32_t instance) {
    if (instance >= kMaxInstances) return;
    // The flag is set even when there is no controller 0 to receive event 1, so the instance's
    // state does not depend on event support.
    h->instances[instance].flags |= instflag::kExclusive;
    if (VslControllerRecord* c = controller0(h)) setEvent(*c, 1, 0);
}

void VslClearControllerEventFlag(Hvsl* h, uint32_t instance) {
    if (instance >= kMaxInstances) return;
    h->instances[instance].flags &= ~instflag::kExclusive;
    if (VslControllerRecord* c = controller0(h)) setEvent(*c, 2, 0);
}

uint32_t VslSetInstancePowerFlag(Hvsl* h, uint32_t instance, uint32_t on) {
    if (instance >= h->controllerCount || instance >= kMaxInstances) return 0;
    VslInstanceRecord& r = h->instances[instance];
    r.flags = on ? (r.flags | instflag::kTiledView) : (r.flags & ~instflag::kTiledView);
    uint32_t mask = h->instanceControllers[instance];
    // The event goes to each controller of this instance, and `on` is passed as its value.
    for (uint32_t c = 0; c < h->controllerCount; ++c)
        if (mask & (1u << c)) setEvent(h->controllers[c], 6, on);
    return 1;
}

void VslInitEcodrive(Hvsl* h) {
    h->ecodrivePresent = 0;
    VslControllerRecord* c = controller0(h);
    if ((h->rules2 & rule::kDisableEcodrive2) || c == nullptr || !(c->ops->OperationMask2 & opmask2::kEcodrive) ||
        c->ops->GetEcodriveStates == nullptr)
        return;
    HcuEcodriveTable table{};
    c->ops->GetEcodriveStates(c->handle, 0, nullptr, &table);
    // A table with no states or no current state leaves ecodrivePresent at 0, and
    // VslSwitchPowerState then refuses requests with 2.
    if (table.count == 0 || table.current == 0) return;
    h->ecodrivePresent = 1;
    // The count is held to the size of the local array because negotiate and stateSuitsAll index
    // it by state number.
    h->ecodriveStateCount = table.count < kMaxEcodriveStates ? table.count : kMaxEcodriveStates;
    h->ecodriveCurrent = table.current;
    std::memcpy(h->ecodriveStates, table.states, sizeof(h->ecodriveStates));
    h->ecodriveOptions = 0;
    // A longer value counts by its first four bytes; a shorter one is missing.
    uint32_t options = 0, length = 0;
    if (ReadRegistryValuePrefix(h->device, "VSLEcodriveOptions", &options, sizeof(options), &length) == 1 &&
        length >= sizeof(options)) {
        h->ecodriveOptions = options;
    } else {
        // The rules only supply a first value. It is written back at once, so at later starts the
        // stored options win over the rules.
        if (h->rules2 & rule::kEcodriveOnByDefault2) h->ecodriveOptions |= kEcodriveEnabled;
        if (h->rules3 & rule::kEcodriveDepthReduction3) h->ecodriveOptions |= kColourDepthReduction;
        WriteRegistryValue(h->device, "VSLEcodriveOptions", &h->ecodriveOptions, 4);
    }
    h->ecodriveRequested = h->ecodriveCurrent;
}

uint32_t VslSelectEcodriveState(Hvsl* h, uint32_t s, uint32_t types, const VslModeRecord* mode, uint32_t modeSet,
                                uint32_t severalActive, uint32_t queryOnly, uint32_t* changed) {
    uint32_t ignored = 0;
    if (changed == nullptr) changed = &ignored;
    *changed = 0;
    // After this test `s` is at least 1 and controller 0 exists, which askState relies on.
    if (s == 0 || s > h->ecodriveStateCount || controller0(h) == nullptr) return 8;
    // Recorded before the checks below, so a refused request is remembered too. negotiate may
    // raise `s` afterwards, but this field keeps the state that was asked for.
    h->ecodriveRequested = s;
    bool disregard = (h->rules3 & rule::kEcodriveDisregardDisplay3) != 0;
    uint32_t result = 0;
    // The first match decides. State 1 passes even with Ecodrive disabled, so the way back to it
    // stays open; 2 to 5 are refusals, for a mode set, several displays, no LCD and Ecodrive
    // turned off.
    if (s == h->ecodriveCurrent && queryOnly) result = 6;
    else if (s == 1) result = 1;
    else if (!(h->ecodriveOptions & kEcodriveEnabled)) result = 5;
    else if (stateSuitsAll(h, s)) result = 1;
    else if (modeSet) result = 2;
    else if (severalActive && !disregard) result = 3;
    else if ((types & dtype::kLcd) || disregard)
        result = (mask2Of(h) & opmask2::kEcodrive) && mode ? negotiate(h, &s, types, *mode) : 1;
    else result = 4;

    // 9 leaves the hardware alone: the state follows at the mode set the
    // display driver makes at 16 bpp.
    if (result == 1) {
        // negotiate may have ended at the state already in force, in which case the result stays 1
        // with nothing changed.
        if (s != h->ecodriveCurrent && (mask2Of(h) & opmask2::kEcodrive)) {
            result = setState(h, s);
            *changed = 1;
            // `queryOnly` holds back the record of the new state, not the SetEcodriveState call
            // above it.
            if (result == 1 && !queryOnly) h->ecodriveCurrent = s;
        }
    } else if (result != 6 && result != 8 && result != 9 && h->ecodriveCurrent != 1) {
        // A refused request falls back to state 1. Asking for 3 while in 2 with only a CRT gives
        // 4, sets state 1 and reports a change, and the caller still sees 4.
        if (setState(h, 1) == 1) {
            *changed = 1;
            if (!queryOnly) {
                if (result != 5) post(h, msg::kStateLost);
                h->ecodriveCurrent = 1;
            }
        }
    }
    return result;
}

void VslAdjustDepthForEcodrive(Hvsl* h, uint32_t instance, const VslModeRecord* mode) {
    if (instance >= kMaxInstances || mode == nullptr) return;
    VslInstanceRecord& r = h->instances[instance];
    const VslModeRecord& current = r.currentMode;
    // First half of the handover: with a reduction due and the instance at 32 bpp, a mode of the
    // same size and refresh turns "due" into "reduced". A later call that finds 16 bpp and state 1
    // posts kRestoredDepth.
    if (h->ecodriveCurrent != 1 && (r.flags & instflag::kDepthReductionDue) && sameView(*mode, current) &&
        current.bitsPerPixel == 32) {
        r.flags = (r.flags | instflag::kDepthReduced) & ~instflag::kDepthReductionDue;
        return;
    }
    if (!(r.flags & instflag::kDepthReduced)) return;
    if (h->ecodriveCurrent == 1 && sameView(*mode, current) && current.bitsPerPixel == 16)
        post(h, msg::kRestoredDepth);
    // Cleared whether or not the message went out, so one reduction is announced as restored once
    // at most.
    r.flags &= ~instflag::kDepthReduced;
}

uint32_t VslSwitchPowerState(Hvsl* h, uint32_t instance, uint32_t reporting, const VslPowerStateRequest* request) {
    if (request == nullptr || h->ecodrivePresent == 0) return 2;
    if (instance == 1) return 7;
    if (instance >= kMaxInstances || h->controllerCount == 0 || !(h->controllers[0].flags & ctlflag::kInUse)) return 2;
    bool otherInUse = false;
    for (uint32_t c = 1; c < h->controllerCount; ++c) otherInUse |= (h->controllers[c].flags & ctlflag::kInUse) != 0;
    const VslControllerRecord& c0 = h->controllers[0];
    uint32_t types = 0, displays = 0;
    for (uint32_t i = 0; i < h->displayCount; ++i)
        if (c0.displays & (1u << i)) {
            types |= h->displays[i].object->DisplayType;
            ++displays;
        }
    VslModeRecord mode = c0.currentMode;
    // Has to be read before VslSelectEcodriveState, which overwrites the field with the new
    // request.
    uint32_t previouslyRequested = h->ecodriveRequested;
    uint32_t changed = 0;
    // Another controller in use is passed as `modeSet`, so for most states it ends in refusal 2;
    // more than one display on controller 0 is passed as `severalActive`.
    uint32_t result = VslSelectEcodriveState(h, request->state, types, &mode, otherInUse ? 1 : 0, displays > 1 ? 1 : 0,
                                             reporting, &changed);
    VslInstanceRecord& r = h->instances[instance];
    // Leaves a mark for VslAdjustDepthForEcodrive, which completes the step when the mode changes.
    if (result == 9) r.flags = (r.flags | instflag::kDepthReductionDue) & ~instflag::kDepthReduced;
    if (result != 1 && result != 9 && reporting) {
        // The message is kept back when the same state is refused again, so repeated requests do
        // not repeat it.
        if (result != 5 && result != 6 && previouslyRequested != request->state) post(h, msg::kStateLost);
        return 7;
    }
    if (!changed) return 0;
    if (h->rules3 & rule::kEcodriveForceRefresh3) {
        // State 1 posts 0x12007 and any other state 0x12008; under this rule no mode is set here.
        post(h, h->ecodriveCurrent == 1 ? msg::kRefreshScreen : msg::kRefreshScreen + 1);
        return 0;
    }
    // The flag covers just the reset and the mode set, and must be cleared afterwards so that
    // later mode sets are not forced as well.
    h->stateFlags |= vslstate::kForcedReapply;
    VslResetInstance(h, instance);
    VslModeRecord current = r.currentMode;
    VslSetModeEx(h, instance, &current, r.frameBufferBase, r.pitch, 1);
    h->stateFlags &= ~vslstate::kForcedReapply;
    return 0;
}

uint32_t VslSetPalette(Hvsl* h, uint32_t instance, const void* clut, uint32_t first, uint32_t count) {
    // Subtracting avoids a sum that could wrap: first 250 with count 10 is refused because 10 is
    // more than 6. First 256 is accepted only with count 0.
    if (instance >= kMaxInstances || clut == nullptr || first > 256 || count > 256 - first) return 0;
    uint32_t mask = h->instanceControllers[instance];
    HcuPaletteRequest request{clut, first, count};
    for (uint32_t c = 0; c < h->controllerCount; ++c) {
        const VslControllerRecord& r = h->controllers[c];
        // The palette reaches only controllers running at 8 bpp; the result is 1 even if none is.
        if ((mask & (1u << c)) && (r.flags & ctlflag::kInUse) && r.currentMode.bitsPerPixel == 8 &&
            r.ops->SetPaletteEntries)
            r.ops->SetPaletteEntries(r.handle, c, &request, nullptr);
    }
    return 1;
}

uint32_t VslGetActiveDisplayMask(Hvsl* h, uint32_t instance) {
    if (instance >= kMaxInstances) return 0;
    uint32_t mask = h->instanceControllers[instance], displays = 0;
    // Joins the display masks of the instance's controllers, where bit i is display i. Neither
    // kInUse nor the displays' own active flag is tested.
    for (uint32_t c = 0; c < h->controllerCount; ++c)
        if (mask & (1u << c)) displays |= h->controllers[c].displays;
    return displays;
}

void VslSetPanelSize(Hvsl* h, uint32_t width, uint32_t height, uint32_t displayType) {
    HcuPanelSize size{width, height, displayType};
    for (uint32_t c = 0; c < h->controllerCount; ++c) {
        const VslControllerRecord& r = h->controllers[c];
        // The size is offered to each controller with the operation; `displayType` travels along
        // in the request and selects nothing here.
        if ((r.ops->OperationMask & opmask::kSetDfpSize) && r.ops->SetDfpSize)
            r.ops->SetDfpSize(r.handle, c, &size, nullptr);
    }
}

void VslLog(Hvsl* h, uint32_t, uint32_t code, uint32_t count, const uint32_t* values) {
    if (!(h->rules2 & rule::kEnableLog2)) return;
    uint32_t record[64] = {};
    // One of the 64 words holds the count, which leaves 63 for values. Three values make a message
    // of 4 * 4 = 16 bytes; null `values` sends the count 0 alone.
    uint32_t n = count < 63 ? count : 63;
    if (values == nullptr) n = 0;
    record[0] = n;
    for (uint32_t i = 0; i < n; ++i) record[1 + i] = values[i];
    PostDisplayDriverMessage(h->device, code, 4 * (n + 1), record);
}

int32_t VslHandleVideoParameters(Hvsl* h, uint32_t instance, VslVideoParameters* p) {
    if (p == nullptr || std::memcmp(p->Guid, kVideoParametersGuid, sizeof(kVideoParametersGuid)) != 0) return -1;
    // Taken before the branches below overwrite the caller's structure, so the log shows the
    // request as it came in.
    uint32_t asked[3] = {p->dwCommand, p->dwFlags, p->dwMode};
    VslLog(h, instance, msg::kParametersAsked, 3, asked);
    int32_t result = -1;
    // Without a TV or CV display a get still succeeds, with no flags set, while a set returns -1.
    if (!(h->displayTypes & (dtype::kTv | dtype::kCv))) {
        if (p->dwCommand == kVpGet) {
            p->dwFlags = 0;
            result = 1;
        }
    } else if (p->dwCommand == kVpGet) {
        // The answer to a get is fixed and does not reflect tvMode as left by an earlier set.
        p->dwFlags = kVpTvMode;
        p->dwMode = kVpWinGraphics;
        p->dwTVStandard = 1;  // NTSC M
        p->dwAvailableModes = kVpWinGraphics | kVpTvPlayback;
        p->dwAvailableTVStandard = 0x8001;  // NTSC M and Windows VGA
        result = 1;
    } else if (p->dwCommand == kVpSet) {
        if ((p->dwFlags & kVpTvMode) && (p->dwMode & (kVpTvPlayback | kVpWinGraphics))) {
            // Playback wins when both mode bits are given: dwMode 3 yields locked 1 and tvMode 2,
            // while dwMode 1 yields 0 and 1.
            uint32_t locked = (p->dwMode & kVpTvPlayback) ? 1 : 0;
            h->tvMode = locked ? 2 : 1;
            VslDisplayRecord* tv = firstOfType(h, dtype::kTv);
            bool offered = tv && (tv->object->DisplayAdjustmentMask & (1u << kLockedOverscan));
            // The adjustment is stored and sent only if the TV object offers it and the TV has a
            // valid controller; tvMode changes regardless.
            if (offered && tv->controller < kMaxControllers && tv->object->setters65[0]) {
                tv->adjustments[kLockedOverscan] = locked;
                tv->object->setters65[0](tv->context, static_cast<int32_t>(locked), 0);
            }
        }
        result = 1;
    }
    uint32_t answered[3] = {static_cast<uint32_t>(result), p->dwFlags, p->dwMode};
    VslLog(h, instance, msg::kParametersAnswered, 3, answered);
    return result;
}

}  // namespace hlxqm
