// The adapter escape functions: version and summary, detection, instance
// names and settings, run-time options, power states, overlay status,
// display-driver messages, clocks and the run-time controller values.
#include <algorithm>
#include <cstdio>
#include <iterator>

#include "miniport/core/interrupt.h"
#include "miniport/core/services.h"
#include "miniport/vsl/display_mapping.h"
#include "miniport/vsl/display_records.h"
#include "miniport/vsl/escape.h"
#include "miniport/vsl/escape_functions.h"
#include "miniport/vsl/mode_set.h"
#include "miniport/vsl/overlay_adjustments.h"
#include "miniport/vsl/persistence.h"
#include "miniport/vsl/power_states.h"

namespace hlxqm {

namespace {

using namespace vslesc;

constexpr uint32_t kRuleDisablePrismDetection1 = 0x40000;
constexpr uint32_t kRuleDisableEcodrivePage3 = 0x40000000;
// EscGetInfo adds 1 plus the cell index, so the two cells report 0x56534C01 and 0x56534C02.
constexpr uint32_t kContextIdBase = 0x56534C00;  // "VSL" and the library cell
constexpr uint32_t kOwnValidateMode2 = 0x1;
constexpr uint32_t kEcodriveOptionOn = 0x1, kEcodriveOptionBit16 = 0x10000;

// The run-time options an escape may query or set: p1, the rule word and
// bit, and the stateFlags bit that makes the settings walk save the rule.
struct OptionRow {
    uint32_t which;
    // A pointer to member lets one row format reach any of the rule words as well as stateFlags,
    // so query and set share the same table.
    uint32_t Hvsl::*word;
    uint32_t bit;
    // Zero means that changing the option marks nothing for saving.
    uint32_t saveFlag;
    bool settable;
};
// Option 4 reads a state bit of the layer and is therefore query-only; EscSetOption refuses it.
constexpr OptionRow kOptions[] = {
    {1, &Hvsl::rules1, 0x8, vslstate::kWriteRestrictModes, true},
    {2, &Hvsl::rules2, 0x4000, vslstate::kWriteRestrictLowest, true},
    {3, &Hvsl::rules2, 0x8000, vslstate::kWriteRestrictLargeDesktop, true},
    {4, &Hvsl::stateFlags, vslstate::kLargeDesktopModes, 0, false},
    {5, &Hvsl::rules3, 0x1000000, 0, true},
};

// Returns nullptr for an unknown option number; both callers answer that with kVslBadIndex.
const OptionRow* optionOf(uint32_t which) {
    for (const OptionRow& r : kOptions)
        if (r.which == which) return &r;
    return nullptr;
}

// Messages the layer posts itself: a page may not pose as the layer.
constexpr uint32_t kOwnMessages[] = {0x10001, 0x11001, 0x11002, 0x11003, 0x12001, 0x12002,
                                     0x12005, 0x12006, 0x12007, 0x12008, 0x13001, 0x13002, 0x2400C};

// Bit mask with one bit per controller: two controllers give 0x3, none gives 0.
uint32_t allControllers(const Hvsl* h) {
    uint32_t n = std::min(h->controllerCount, kMaxControllers);
    return (1u << n) - 1;
}

// Yields 1 when the context's device is the second cell of its extension, and 0 otherwise,
// including when the device or extension is null.
uint32_t libraryCellIndex(const Hvsl* h) {
    const HwDeviceExtension* e = h->device ? h->device->extension : nullptr;
    return e && h->device == &e->f.cells[1] ? 1 : 0;
}

// Null when the adapter has no controller, so callers must test the result before using its
// operations.
VslControllerRecord* controller0(Hvsl* h) { return h->controllerCount ? &h->controllers[0] : nullptr; }

}  // namespace

uint32_t EscGetVersion(EscapeCall& call) {
    call.reply(VersionReply{sizeof(VersionReply), kVslEscapeVersion});
    return kVslOk;
}

// The context handle is an id, never the context's address.
uint32_t EscGetInfo(EscapeCall& call) {
    const Hvsl* h = call.h;
    AdapterInfo info{};
    info.size = sizeof(info);
    info.context = kContextIdBase + 1 + libraryCellIndex(h);
    info.controllerCount = h->controllerCount;
    info.displayCount = h->displayCount;
    // The reported counts above are the raw ones, but the loop is capped to stay inside the
    // controller array.
    for (uint32_t c = 0; c < std::min(h->controllerCount, kMaxControllers); ++c)
        if (VslControllerCaps(h->controllers[c]) & ctlcaps::kOwnOverlay) info.overlayControllers++;
    if (h->controllerCount) {
        const VslControllerObject* o = h->controllers[0].ops;
        // Needs both the announced bit and a real function pointer. The field becomes 3 with
        // several controllers, 1 with a single one, and stays 0 when the operation is missing.
        if ((o->OperationMask2 & kOwnValidateMode2) && o->ValidateMode) info.dual = h->controllerCount > 1 ? 3 : 1;
    }
    call.reply(info);
    return kVslOk;
}

uint32_t EscGetDisplaySelection(EscapeCall& call) {
    Hvsl* h = call.h;
    // Detection runs only when the rule allows it and kNoModeSetYet is clear. Otherwise the reply
    // carries the masks already held in the context.
    if (!(h->rules1 & kRuleDisablePrismDetection1) && !(h->stateFlags & vslstate::kNoModeSetYet)) {
        h->connectedMask = VslDetectDisplays(h);
        // Must follow the detection, since the types passed on are derived from the new connected
        // mask.
        VslUpdateBiosDisplayState(h, VslTypesOfDisplays(h, h->connectedMask), 0);
    }
    // The first word is the record's size: five words of 4 bytes make 20.
    const uint32_t words[5] = {20, h->connectedMask, h->detectedMask, 0, 0};
    call.reply(words);
    return kVslOk;
}

uint32_t EscGetInstanceControllers(EscapeCall& call) {
    const Hvsl* h = call.h;
    // Controllers held by either instance are removed from the free mask. With two controllers and
    // instance 0 holding 0x1, instance 0 gets own mask 0x1 and free mask 0x2.
    const uint32_t used = h->instanceControllers[0] | h->instanceControllers[1];
    call.reply(InstanceControllers{sizeof(InstanceControllers), h->instanceControllers[call.instance()],
                                   allControllers(h) & ~used});
    return kVslOk;
}

// Only the size word and the name are written; length and data stay as sent.
uint32_t EscGetRegistryPath(EscapeCall& call) {
    char name[256] = {};
    VslRegistryPath(call.h->device, name);
    const uint32_t size = sizeof(SettingRecord);
    std::memcpy(call.out, &size, 4);
    // Copies the whole 256-byte field; because the buffer began zeroed, the bytes after the path
    // are zero and not stack contents.
    std::memcpy(call.out + offsetof(SettingRecord, name), name, sizeof(name));
    return kVslOk;
}

uint32_t EscGetNextSetting(EscapeCall& call) {
    SettingRecord record{};
    uint32_t status = VslGetNextSetting(call.h, call.instance(), &record);
    // The record is sent back whatever the status; it starts zeroed, so fields the walk did not
    // fill read as zero.
    call.reply(record);
    return status;
}

uint32_t EscGetSavedDisplayMap(EscapeCall& call) {
    const Hvsl* h = call.h;
    const uint32_t displays = call.p(1);
    // Refuses bits for displays that do not exist: with three displays 0x5 passes, while 0x8 >> 3
    // leaves 1 and fails. The test against 32 comes first because shifting a 32-bit value by 32 or
    // more is undefined.
    if (h->displayCount < 32 && (displays >> h->displayCount) != 0) return kVslBadIndex;
    uint32_t types = 0;
    // Collects the type bits of the selected displays and stops early once no higher bit is left
    // in the mask.
    for (uint32_t i = 0; i < h->displayCount && (displays >> i) != 0; ++i)
        if (displays & (1u << i)) types |= h->displays[i].object->DisplayType & dtype::kAll;
    // The combined type mask is the table index. Within an entry each instance takes three bytes,
    // the display bytes beginning at offset 1: instance 0 with controller 0 reads byte 1, instance
    // 1 with controller 1 reads 1 + 3 + 1 = 5.
    const uint8_t byte = h->selectObjectData[0][types].bytes[1 + 3 * call.instance() + call.index()];
    call.reply(SavedDisplayMapReply{sizeof(SavedDisplayMapReply), byte});
    return kVslOk;
}

uint32_t EscGetInstanceNames(EscapeCall& call) {
    const Hvsl* h = call.h;
    // Only an enabled instance has names to report; a disabled one is treated like a bad index.
    if (!(h->instances[call.instance()].flags & instflag::kEnabled)) return kVslBadIndex;
    InstanceNames names{};
    names.size = sizeof(names);
    char key[512] = {};
    CopyDefaultInstanceName(h->device, key);
    // Copies one byte less than the field, so the zero from the cleared record remains as
    // terminator and a longer name is cut.
    std::memcpy(names.keyName, key, sizeof(names.keyName) - 1);
    // Appends the instance as a single digit, so instance 1 becomes "VSLDriver1".
    std::snprintf(names.driverName, sizeof(names.driverName), "VSLDriver%c", '0' + call.instance());
    call.reply(names);
    return kVslOk;
}

// The clone map for the connected displays: per controller, its displays
// and the default mode those displays would give the instance.
uint32_t EscEnumDisplays(EscapeCall& call) {
    Hvsl* h = call.h;
    if (!(h->instances[call.instance()].flags & instflag::kEnabled)) return kVslBadIndex;
    // Rounded down to whole entries; any remainder of the buffer stays zero.
    const uint32_t n = call.outSize / sizeof(EnumDisplaysEntry);
    call.zeroOutput(call.outSize);
    // Replaces the fixed size the dispatcher stored with the whole buffer, which has just been
    // cleared, so unused entries read as zeros.
    call.setReturned(call.outSize);
    VslDisplayMap map{};
    VslBuildDisplayMap(h, &map, 1, VslTypesOfDisplays(h, h->connectedMask), 0);
    // Holds the real display assignment while the controllers carry the proposed one. There must
    // be no early return between the swap and the restore, or the context would keep an assignment
    // that was not set.
    uint32_t lent[kMaxControllers] = {};
    const uint32_t count = std::min(h->controllerCount, kMaxControllers);
    for (uint32_t c = 0; c < count; ++c) {
        lent[c] = h->controllers[c].displays;
        h->controllers[c].displays = map.bytes[1 + c];
    }
    VslComputeDefaultModes(h);
    for (uint32_t c = 0; c < count; ++c) h->controllers[c].displays = lent[c];
    // Read after the computation, so the entries show the mode that results from the proposed
    // displays.
    const VslModeRecord& m = h->instances[call.instance()].defaultMode;
    uint32_t written = 0;
    // Writes the next free slot. Each entry carries the calling instance's mode, whichever
    // controller it describes; the callers test for room first.
    auto entry = [&](uint32_t controller, uint32_t displays) {
        EnumDisplaysEntry e{sizeof(e), controller, displays, m.width, m.height, m.refreshRate, m.bitsPerPixel, {}};
        std::memcpy(call.out + written * sizeof(e), &e, sizeof(e));
        ++written;
    };
    // Controller 0 is taken from bit 0 of byte 0 with its displays in byte 1; controller 1 from
    // bit 1 of byte 3 with its displays in byte 5, the same positions EscGetSavedDisplayMap
    // computes.
    if ((map.bytes[0] & 0x1) && written < n) entry(0, map.bytes[1]);
    if ((map.bytes[3] & 0x2) && written < n) entry(1, map.bytes[5]);
    return kVslOk;
}

uint32_t EscQueryCapability(EscapeCall& call) {
    const OptionRow* row = optionOf(call.p(1));
    if (row == nullptr) return kVslBadIndex;
    call.zeroOutput(sizeof(CapabilityReply));
    // Reduced to 0 or 1, so clients do not depend on which bit holds the option.
    const uint32_t value = (call.h->*row->word & row->bit) ? 1 : 0;
    call.reply(CapabilityReply{sizeof(CapabilityReply), row->which, value, {}});
    return kVslOk;
}

uint32_t EscSetOption(EscapeCall& call) {
    const OptionRow* row = optionOf(call.p(1));
    if (row == nullptr || !row->settable) return kVslBadIndex;
    Hvsl* h = call.h;
    // Any nonzero value turns the option on. Only the row's own bit changes; the other bits of the
    // word belong to other rules.
    if (call.p(2)) h->*row->word |= row->bit;
    else h->*row->word &= ~row->bit;
    // Set after either change, on or off, so that a cleared option is saved as well. For a row
    // without a save flag this changes nothing.
    h->stateFlags |= row->saveFlag;
    return kVslOk;
}

uint32_t EscGetEcodriveTable(EscapeCall& call) {
    const Hvsl* h = call.h;
    if (!h->ecodrivePresent) return kVslUnsupported;
    EcodriveTable t{};
    t.size = sizeof(t);
    t.present = 1;
    t.count = h->ecodriveStateCount;
    // The count above is reported as stored, while the copy is limited to the entries the reply
    // can hold.
    for (uint32_t i = 0; i < std::min<uint32_t>(h->ecodriveStateCount, std::size(t.states)); ++i) {
        const HcuEcodriveState& s = h->ecodriveStates[i];
        EcodriveEntry& e = t.states[i];
        // The two low bits become one value with bit 0 taking priority, so 0x3 gives 1. The next
        // line adds bits 2 to 4 unchanged: 0x0A becomes 2 | 8 = 0x0A.
        e.kind = (s.kind & 0x1) ? 1 : (s.kind & 0x2) ? 2 : 0;
        e.kind |= s.kind & (0x04 | 0x08 | 0x10);
        e.memoryClock = s.memoryClock;
        e.engineClock = s.engineClock;
        // The refresh rate is filled in only for states flagged 0x08; in other entries it remains
        // zero.
        if (e.kind & 0x08) e.refreshRate = s.refreshRate;
    }
    t.pageDisabled = (h->rules3 & kRuleDisableEcodrivePage3) ? 1 : 0;
    call.reply(t);
    return kVslOk;
}

uint32_t EscGetEcodriveState(EscapeCall& call) {
    const Hvsl* h = call.h;
    if (!h->ecodrivePresent) return kVslUnsupported;
    call.reply(EcodriveWords{sizeof(EcodriveWords), h->ecodriveRequested, h->ecodriveCurrent, {}});
    return kVslOk;
}

uint32_t EscSetEcodriveState(EscapeCall& call) {
    // The caller's first two words form the request as sent, and the result of the switch is
    // returned directly.
    const VslPowerStateRequest request{call.p(0), call.p(1)};
    return VslSwitchPowerState(call.h, call.instance(), 1, &request);
}

uint32_t EscGetEcodriveOptions(EscapeCall& call) {
    const Hvsl* h = call.h;
    if (!h->ecodrivePresent) return kVslUnsupported;
    call.reply(EcodriveWords{sizeof(EcodriveWords), (h->ecodriveOptions & kEcodriveOptionOn) ? 1u : 0u,
                             (h->ecodriveOptions & kEcodriveOptionBit16) ? 1u : 0u, {}});
    return kVslOk;
}

uint32_t EscSetEcodriveOptions(EscapeCall& call) {
    Hvsl* h = call.h;
    if (!h->ecodrivePresent) return kVslUnsupported;
    // Rebuilds the whole word, dropping any other bits. The first option accepts any nonzero
    // value, the second looks at bit 0 alone, so a value of 2 leaves it off.
    h->ecodriveOptions = (call.p(1) ? kEcodriveOptionOn : 0) | ((call.p(2) & 1) ? kEcodriveOptionBit16 : 0);
    const VslPowerStateRequest request{32, h->ecodriveRequested};
    // Requests the already requested state again, now with the new options stored. The status is
    // not passed on: the options are kept and marked for saving whatever the switch answers.
    VslSwitchPowerState(h, call.instance(), 0, &request);
    h->stateFlags |= vslstate::kWritePowerOptions;
    return kVslOk;
}

uint32_t EscGetOverlayStatus(EscapeCall& call) {
    const Hvsl* h = call.h;
    OverlayStatus s{};
    s.size = sizeof(s);
    for (uint32_t c = 0; c < std::min(h->controllerCount, kMaxControllers); ++c) {
        const VslControllerRecord& r = h->controllers[c];
        // Skips controllers that the instance does not hold or whose first stream flag is clear.
        // The first one left decides the reply; if there is none, the kind stays 0.
        if (!(h->instanceControllers[call.instance()] & (1u << c)) || !(r.streamFlags & 0x1)) continue;
        s.controller = c;
        if (r.streamFlags & 0x2) {
            s.kind = 2;
        } else {
            s.kind = 1;
            // Gathers active adjustments into a bit mask, so id 3 sets 0x8. Ids of 32 and above
            // have no bit in the word and are left out.
            for (const VslOverlayAdjustment& a : h->overlayAdjustments)
                if ((a.flags & ovladj::kActive) && a.id < 32) s.ids |= 1u << a.id;
        }
        break;
    }
    call.reply(s);
    return kVslOk;
}

// The length must lie within the request and the message limit.
uint32_t EscPostMessage(EscapeCall& call) {
    const uint32_t code = call.p(1), length = call.p(2);
    // The subtraction is unsigned and relies on the row's 316-byte minimum input, which runChecks
    // has enforced by now.
    if (length > kPostMessageLimit || length > call.inSize - offsetof(PostMessageRequest, data)) return kVslBadIndex;
    if (std::find(std::begin(kOwnMessages), std::end(kOwnMessages), code) != std::end(kOwnMessages))
        return kVslBadIndex;
    const uint8_t* data = call.in + offsetof(PostMessageRequest, data);
    // An empty message is posted with a null pointer instead of an address with nothing behind it.
    return PostDisplayDriverMessage(call.h->device, code, length, length ? data : nullptr) ? kVslOk : kVslFailed;
}

// The object's record is copied word by word; the size word and the
// reserved words of the output stay as the caller sent them.
uint32_t EscGetClockInfo(EscapeCall& call) {
    VslControllerRecord* c = controller0(call.h);
    if (c == nullptr || !(c->ops->OperationMask2 & opmask2::kClockInfo) || c->ops->GetClockInfo == nullptr)
        return kVslUnsupported;
    // The first word tells the object the record's size, 20 words of 4 bytes; the rest starts at
    // zero.
    uint32_t record[20] = {80};
    c->ops->GetClockInfo(c->handle, 0, nullptr, record);
    // Passes on just the two low bits of the object's flags.
    const uint32_t relation = ((record[1] & 0x1) ? 1 : 0) | ((record[1] & 0x2) ? 2 : 0);
    std::memcpy(call.out + offsetof(ClockInfo, sourceRelation), &relation, 4);
    // Sixteen bytes move words 2 to 5 of the object's record into the fields from memoryClock on;
    // the next copy moves words 10 to 13 into those from engineClock on.
    std::memcpy(call.out + offsetof(ClockInfo, memoryClock), &record[2], 16);
    std::memcpy(call.out + offsetof(ClockInfo, engineClock), &record[10], 16);
    return kVslOk;
}

uint32_t EscSetClockInfo(EscapeCall& call) {
    Hvsl* h = call.h;
    VslControllerRecord* c = controller0(h);
    // The object announces the operation in OperationMask2, where it fills it.
    if (c == nullptr || !(c->ops->OperationMask2 & opmask2::kSetClockInfo) || c->ops->SetClockInfo == nullptr)
        return kVslUnsupported;
    const uint32_t request[4] = {32, call.p(1) & 1, call.p(2), call.p(3)};
    const uint32_t result = c->ops->SetClockInfo(c->handle, 0, request, nullptr);
    // Results 4 to 6 mean failure, 1 asks for the modes to be set again and 2 is finished as it
    // is. Anything else, such as 0 or 3, is reported as unsupported.
    if (result >= 4 && result <= 6) return kVslFailed;
    if (result != 1 && result != 2) return kVslUnsupported;
    if (result == 2) return kVslOk;
    // New clocks take effect at a mode set: every enabled instance sets its mode again.
    h->stateFlags |= vslstate::kForcedReapply;
    // All enabled instances are reset before the first mode is set again, which is why this is a
    // loop of its own.
    for (uint32_t k = 0; k < kMaxInstances; ++k)
        if (h->instances[k].flags & instflag::kEnabled) VslResetInstance(h, k);
    for (uint32_t k = 0; k < kMaxInstances; ++k) {
        VslInstanceRecord& r = h->instances[k];
        if (!(r.flags & instflag::kEnabled)) continue;
        // Works on a copy, so the mode passed in does not point into the record of the instance
        // being set.
        VslModeRecord mode = r.currentMode;
        // Keeps the instance's present frame buffer base and pitch, so its surface layout is
        // unchanged.
        VslSetModeEx(h, k, &mode, r.frameBufferBase, r.pitch, 1);
    }
    // Cleared once all instances are done, so that later mode sets are not treated as forced.
    h->stateFlags &= ~vslstate::kForcedReapply;
    return kVslOk;
}

uint32_t EscGetDigitalOutputStatus(EscapeCall& call) {
    const Hvsl* h = call.h;
    bool dfp = false;
    // One display of the DFP type is enough. Without one, or without a controller, the reply has
    // no bits set.
    for (uint32_t i = 0; i < h->displayCount; ++i) dfp |= (h->displays[i].object->DisplayType & dtype::kDfp) != 0;
    uint32_t bits = 0;
    if (h->controllerCount && dfp) {
        const uint32_t m2 = h->controllers[0].ops->OperationMask2;
        // Compares with the full constant, so each of its bits must be present in the mask.
        if ((m2 & opmask2::kReducedBlanking) == opmask2::kReducedBlanking) bits |= kDigitalReducedBlanking;
        if ((m2 & opmask2::kCoherentMode) == opmask2::kCoherentMode) bits |= kDigitalCoherentMode;
    }
    call.reply(DigitalOutputStatus{sizeof(DigitalOutputStatus), bits, {}});
    return kVslOk;
}

uint32_t EscCallControllerService(EscapeCall& call) {
    Hvsl* h = call.h;
    VslControllerRecord* c = controller0(h);
    uint32_t status = kVslUnsupported;
    for (const VslControllerValue& v : h->controllerValues) {
        // An entry must be in use, match the requested id and have a getter, and a controller must
        // exist. If no entry qualifies, the status stays kVslUnsupported.
        if (!(v.flags & 0x1) || v.id != call.p(1) || v.getter == nullptr || c == nullptr) continue;
        HcuValueRange range{};
        // Asks the first controller's object for the range at the time of the call, whereas
        // EscGetControllerValue answers from the stored table.
        v.getter(c->handle, 0, nullptr, &range);
        call.reply(range);
        status = kVslOk;
    }
    return status;
}

uint32_t EscGetControllerValue(EscapeCall& call) {
    uint32_t status = kVslUnsupported;
    for (const VslControllerValue& v : call.h->controllerValues) {
        // Needs neither a getter nor a controller, since the value comes from the context.
        if (!(v.flags & 0x1) || v.id != call.p(1)) continue;
        call.reply(ValueReply{sizeof(ValueReply), v.value});
        status = kVslOk;
    }
    return status;
}

uint32_t EscSetControllerValue(EscapeCall& call) {
    return VslSetControllerValue(call.h, call.p(1), call.p(2));
}

}  // namespace hlxqm
