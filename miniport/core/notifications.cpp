// VSL's notifications to the core: a display configuration change updates
// the connected-display words the display driver reads and wakes it.
#include <bit>
#include <cstring>

#include "include/vsl_escape.h"
#include "miniport/core/avlib_glue.h"
#include "miniport/core/interrupt.h"
#include "miniport/core/services.h"
#include "miniport/vsl/vsl.h"

namespace hlxqm {

namespace {

// Keeps the driver's picture of the connected displays in step with VSL and steers VSL's
// controllers. Everything is asked through escapes whose header carries the target controller, or
// a running index, and the instance's own controller index; a nonzero return counts as a refusal.
// A notification leads to a fresh read of both controllers' masks, a comparison with the stored
// ones and, on a difference, a new walk of the children. The same helpers serve enabling a
// controller, switching displays and revalidating after a partner's mode set. Results are kept in
// the shared record and in the connected mask of each instance.
constexpr uint32_t kDisplayConfigurationChanged = 6;
constexpr uint32_t kTellDisplayDriver = 0x6;
constexpr uint32_t kFlagDisplaysChanged = 0x1, kFlagDualView = 0x4, kFlagModesRevalidated = 0x40;
constexpr uint32_t kPairActive = 0x2;

// VSL's display mask of one controller; 0 when VSL cannot say.
uint32_t controllerDisplays(HwDeviceExtension* e, uint32_t controller) {
    vslesc::VslEscapeHeader request{16, vslesc::VSLESC_CONTROLLER_GET_DISPLAY_INFO, controller, e->f.controllerIndex};
    vslesc::ControllerDisplayInfo info{};
    uint32_t got = 0;
    if (VslEscape(e->f.hvsl[0], &request, sizeof(request), &info, sizeof(info), &got) != 0) return 0;
    return info.displays;
}

// Bit 0: the controller's first display is connected; bit 1: a second one.
uint32_t connectedWord(uint32_t displays) {
    // Only the number of set bits counts, not their position: 0x10 gives 1, 0x11 gives 3 and an
    // empty mask gives 0.
    int n = std::popcount(displays);
    return (n >= 1 ? 1u : 0u) | (n >= 2 ? 2u : 0u);
}

// Writes through the shared record without testing it, so callers check that it exists first. Both
// entries of masks are always filled; a controller beyond the controller count reads as 0, the
// same as one VSL refuses to describe.
void queryConnectedDisplays(HwDeviceExtension* e, uint32_t masks[2]) {
    kvl::SharedStateRecord* s = e->f.shared;
    s->connectedDisplays[0] = s->connectedDisplays[1] = 0;
    s->secondControllerDisplays = 0;
    for (uint32_t c = 0; c < 2; ++c) {
        masks[c] = c < e->f.controllerCount ? controllerDisplays(e, c) : 0;
        s->connectedDisplays[c] = connectedWord(masks[c]);
    }
}

void takeConnectedMasks(HwDeviceExtension* e, const uint32_t masks[2]) {
    FixedPart& f = e->f;
    // The & 1 keeps the index inside the two-entry mask array. A partner that is not active gets 0
    // whatever VSL reports for its controller.
    f.connectedMask = masks[f.controllerIndex & 1];
    HwDeviceExtension* partner = f.partner;
    if (partner)
        partner->f.connectedMask = (partner->f.pairState & kPairActive) ? masks[partner->f.controllerIndex & 1] : 0;
}

void refreshConnectedDisplays(HwDeviceExtension* e, const uint32_t masks[2]) {
    FixedPart& f = e->f;
    HwDeviceExtension* partner = f.partner;
    // The masks are stored before the children are enumerated, so that whatever the enumeration
    // sets off already finds the new values.
    takeConnectedMasks(e, masks);
    VideoPortEnumerateChildren(e, nullptr);
    if (partner && (f.adapterFlags & af::kTwoFunctionBoard)) VideoPortEnumerateChildren(partner, nullptr);
}

void displayConfigurationChanged(HwDeviceExtension* e, const VslNotification& n) {
    FixedPart& f = e->f;
    kvl::SharedStateRecord* s = f.shared;
    if (s == nullptr) return;
    uint32_t masks[2] = {};
    queryConnectedDisplays(e, masks);
    HwDeviceExtension* partner = f.partner;
    bool dualView = (s->sharedFlags & kFlagDualView) != 0;
    // The mark is only raised here, so one left in the shared flags earlier also leads to a
    // refresh below. The partner's mask counts only while the dual-view flag is set.
    if (masks[f.controllerIndex & 1] != f.connectedMask ||
        (dualView && partner && masks[partner->f.controllerIndex & 1] != partner->f.connectedMask))
        s->sharedFlags |= kFlagDisplaysChanged;
    // After a revalidation a difference in the masks can be absorbed. With neither instance active
    // the mark has served its purpose and is dropped, and the change goes through. Otherwise the
    // change is swallowed when the partner has no pair bits besides the active one, or when both
    // masks together hold at most one display. With partner state 0x6, masks 0x1 and 0x4 make 0x5,
    // two displays, so the change stands; 0x1 and 0x1 would swallow it.
    if (s->sharedFlags & kFlagModesRevalidated) {
        uint32_t partnerPair = partner ? partner->f.pairState : 0;
        if (!(f.pairState & kPairActive) && !(partnerPair & kPairActive)) {
            s->sharedFlags &= ~kFlagModesRevalidated;
        } else if ((partnerPair & ~kPairActive) == 0 || std::popcount(masks[0] | masks[1]) <= 1) {
            s->sharedFlags &= ~kFlagDisplaysChanged;
        }
    }
    if (s->sharedFlags & kFlagDisplaysChanged) {
        refreshConnectedDisplays(e, masks);
        s->sharedFlags &= ~kFlagDisplaysChanged;
    }
    // The event does not depend on the outcome above: either of the two notification bits wakes
    // the display driver even when no mask has changed.
    if (f.displayChangeEvent && (n.flags & kTellDisplayDriver)) SignalEvent(e, f.displayChangeEvent);
}

constexpr uint32_t kValidateAttempts = 8;
constexpr uint32_t kMaxControllers = 2;

uint32_t defaultDisplayMask(HwDeviceExtension* e) {
    uint32_t mask = 0;
    return ReadDisplaySelection(e, &mask) ? mask : 0;
}

// What VSL's saved display map gives controller c when `displays` are the
// ones to show; false when VSL refuses.
bool savedDisplays(HwDeviceExtension* e, uint32_t c, uint32_t displays, uint32_t* out) {
    vslesc::SavedDisplayMapRequest request{
        {sizeof(request), vslesc::VSLESC_ADAPTER_GET_SAVED_DISPLAY_MAP, c, e->f.controllerIndex}, 8, displays};
    vslesc::SavedDisplayMapReply reply{};
    uint32_t got = 0;
    if (VslEscape(e->f.hvsl[0], &request, sizeof(request), &reply, sizeof(reply), &got) != 0) return false;
    *out = reply.displays;
    return true;
}

// The entries follow the header directly, and the size in the header tells VSL how many of them
// are in use.
struct ConfigRequest {
    vslesc::VslEscapeHeader head;
    vslesc::VslConfigEntry entries[kMaxControllers];
};

// Controller c's configuration as an entry to send back; false when VSL
// does not show that controller to this instance.
bool readConfig(HwDeviceExtension* e, uint32_t c, vslesc::VslConfigEntry* out) {
    vslesc::VslEscapeHeader request{16, vslesc::VSLESC_CONTROLLER_GET_DISPLAY_INFO, c, e->f.controllerIndex};
    vslesc::ControllerDisplayInfo info{};
    uint32_t got = 0;
    if (VslEscape(e->f.hvsl[0], &request, sizeof(request), &info, sizeof(info), &got) != 0) return false;
    // Relies on the display info starting with the same layout as a config entry, so the two
    // structures must change together. The controller number is then set explicitly.
    std::memcpy(out, &info, sizeof(*out));
    out->controller = c;
    return true;
}

// Writes `count` entries back in one request; false when VSL refuses.
bool writeConfig(HwDeviceExtension* e, ConfigRequest* request, uint32_t count, uint32_t* controllers) {
    request->head = {static_cast<uint32_t>(sizeof(vslesc::VslEscapeHeader) + count * sizeof(vslesc::VslConfigEntry)),
                     vslesc::VSLESC_CONTROLLER_SET_CONFIG, 0, e->f.controllerIndex};
    vslesc::SetConfigReply reply{};
    uint32_t got = 0;
    if (VslEscape(e->f.hvsl[0], request, request->head.size, &reply, sizeof(reply), &got) != 0) return false;
    if (controllers) *controllers = reply.controllers;
    return true;
}

// Reads the configuration of every controller VSL shows this instance,
// adjusts it for VSL's answer and writes all of it back in one request.
// False when VSL refuses.
bool adjustControllers(HwDeviceExtension* e, uint32_t result) {
    // Entries are packed: if VSL shows only controller 1, it lands in entry 0. "First" below
    // therefore means the first visible controller, while answer 3 looks for controller number 1
    // itself. Answer 2 gives the first one its saved map, and answer 7 gives it the default
    // displays and empties the other. Any other answer writes the configuration back as it was
    // read.
    ConfigRequest request{};
    uint32_t count = 0;
    for (uint32_t c = 0; c < e->f.controllerCount && c < kMaxControllers; ++c)
        if (readConfig(e, c, &request.entries[count])) ++count;  // else another instance's
    for (uint32_t i = 0; i < count; ++i) {
        vslesc::VslConfigEntry& r = request.entries[i];
        bool first = i == 0;
        if (result == 2 && first) {
            if (!savedDisplays(e, r.controller, defaultDisplayMask(e), &r.displays)) return false;
            r.flags |= vslesc::kConfigReprogram;
        }
        if (result == 3 && r.controller == 1) r.flags |= vslesc::kConfigReprogram;
        if (result == 7) {
            r.displays = first ? defaultDisplayMask(e) : 0;
            r.flags |= vslesc::kConfigReprogram;
        }
    }
    return writeConfig(e, &request, count, nullptr);
}

}  // namespace

void HandleVslNotification(LibraryCell* handle, const void* notification) {
    HwDeviceExtension* e = handle ? handle->extension : nullptr;
    if (e == nullptr || notification == nullptr) return;
    VslNotification n{};
    std::memcpy(&n, notification, sizeof(n));
    if (n.size < sizeof(n)) return;
    // The display state is brought up to date before AVLib hears of the same notification. Without
    // a running AVLib the handling ends after this step.
    if (n.type == kDisplayConfigurationChanged) displayConfigurationChanged(e, n);
    if (!AvlibRunning(e) || e->avlib.power == nullptr) return;
    // AVLib's state codes by notification type (types 1-6).
    constexpr uint32_t kAvlibCodes[7] = {0, 1, 2, 2, 1, 5, 6};
    // The range test keeps the type inside the table. Types 2 and 3 both become code 2, types 1
    // and 4 both become 1, and 5 and 6 keep their number.
    if (n.type >= 1 && n.type <= 6) e->avlib.power(e->avlib.context, kAvlibCodes[n.type]);
}

}  // namespace hlxqm

namespace hlxqm {

// The mask is the second dword of the reply. On failure *mask is left untouched, which is why the
// default-mask helper starts from 0.
bool ReadDisplaySelection(HwDeviceExtension* e, uint32_t* mask) {
    vslesc::VslEscapeHeader request{16, vslesc::VSLESC_ADAPTER_GET_DISPLAY_SELECTION, 0, e->f.controllerIndex};
    uint32_t reply[2] = {}, got = 0;
    if (VslEscape(e->f.hvsl[0], &request, sizeof(request), reply, sizeof(reply), &got) != 0) return false;
    *mask = reply[1];
    return true;
}

// Updates the words and masks only; a caller that wants the system to notice must enumerate the
// children itself afterwards, as the device reset does.
void RefreshConnectedMasks(HwDeviceExtension* e) {
    if (e == nullptr || e->f.shared == nullptr) return;
    uint32_t masks[2] = {};
    queryConnectedDisplays(e, masks);
    takeConnectedMasks(e, masks);
}

uint32_t ValidateControllerModes(HwDeviceExtension* e) {
    if (e == nullptr || e->f.shared == nullptr) return ERROR_INVALID_PARAMETER;
    uint32_t masks[2] = {};
    queryConnectedDisplays(e, masks);
    e->f.connectedMask = masks[e->f.controllerIndex & 1];
    // VSL asks for adjustments until the mode holds; a VSL that never
    // settles is a failure, not a hang.
    for (uint32_t attempt = 0; attempt < kValidateAttempts; ++attempt) {
        // Answer 1 ends the loop with success, 4 and 6 end it with an error, and the rest adjust
        // the configuration and ask again. An answer of 7 followed by 1 thus succeeds on the
        // second pass.
        uint32_t result = VslEnableController(e->f.hvsl[0], e->f.controllerIndex);
        if (result == 1) return 0;
        if (result == 4 || result == 6) return ERROR_INVALID_PARAMETER;
        if (!adjustControllers(e, result)) return ERROR_INVALID_PARAMETER;
    }
    return ERROR_INVALID_PARAMETER;
}

// Works in three stages: look up each controller's saved displays for the forced set, let VSL try
// that assignment, then write the configuration. A failure in the first two stages returns before
// any configuration is written, and *reply is filled only on success.
uint32_t ApplyDisplaySwitch(HwDeviceExtension* e, uint32_t forcedDisplays, uint32_t* reply) {
    if (e == nullptr || reply == nullptr) return ERROR_INVALID_PARAMETER;
    uint32_t count = e->f.controllerCount < kMaxControllers ? e->f.controllerCount : kMaxControllers;
    struct {
        vslesc::VslEscapeHeader head;
        vslesc::DisplayAssignEntry entries[kMaxControllers];
    } assign{};
    for (uint32_t c = 0; c < count; ++c) {
        assign.entries[c] = {sizeof(vslesc::DisplayAssignEntry), c, 0};
        if (!savedDisplays(e, c, forcedDisplays, &assign.entries[c].displays)) return ERROR_INVALID_PARAMETER;
    }
    assign.head = {static_cast<uint32_t>(sizeof(vslesc::VslEscapeHeader) + count * sizeof(vslesc::DisplayAssignEntry)),
                   vslesc::VSLESC_CONTROLLER_TRY_DISPLAYS, 0, e->f.controllerIndex};
    struct {
        uint32_t size;
        vslesc::DisplayAssignResult results[kMaxControllers];
    } tried{};
    uint32_t got = 0;
    if (VslEscape(e->f.hvsl[0], &assign, assign.head.size, &tried, sizeof(tried), &got) != 0)
        return ERROR_INVALID_PARAMETER;
    ConfigRequest request{};
    for (uint32_t c = 0; c < count; ++c) {
        vslesc::VslConfigEntry& r = request.entries[c];
        // Here a controller VSL does not show fails the whole switch, unlike in the adjustment
        // loop, because entry c must line up with assignment c.
        if (!readConfig(e, c, &r)) return ERROR_INVALID_PARAMETER;
        // An unchanged controller still goes back in the request, but without the reprogram flag.
        if (r.displays == assign.entries[c].displays) continue;
        r.displays = assign.entries[c].displays;
        r.flags |= vslesc::kConfigReprogram;
    }
    return writeConfig(e, &request, count, reply) ? 0 : ERROR_INVALID_PARAMETER;
}

bool RevalidatePartnerModes(HwDeviceExtension* e) {
    FixedPart& f = e->f;
    HwDeviceExtension* partner = f.partner;
    if (!(f.adapterFlags & af::kTwoFunctionBoard) || partner == nullptr || f.shared == nullptr) return true;
    if (ValidateControllerModes(partner) != 0) return true;
    uint32_t masks[2] = {};
    queryConnectedDisplays(e, masks);
    f.connectedMask = masks[f.controllerIndex & 1];
    partner->f.connectedMask = masks[partner->f.controllerIndex & 1];
    // Both controllers are disabled before this instance's own is enabled again; the partner's is
    // not re-enabled here. False is returned only when that enable fails, so true also covers the
    // cases where there was nothing to revalidate.
    VslDisableController(f.hvsl[0], f.controllerIndex, 0);
    VslDisableController(partner->f.hvsl[0], partner->f.controllerIndex, 0);
    if (VslEnableController(f.hvsl[0], f.controllerIndex) != 1) return false;
    // Read by the configuration-change handler, which may then absorb the display change that
    // follows.
    f.shared->sharedFlags |= kFlagModesRevalidated;
    return true;
}

}  // namespace hlxqm

namespace hlxqm {

void SaveVslSettings(HwDeviceExtension* e) {
    if (e == nullptr) return;
    // VSL hands out its settings one by one until it has none left; the bound
    // keeps a VSL that never says so from holding the caller forever.
    constexpr uint32_t kMaxSettings = 1024;
    for (uint32_t i = 0; i < kMaxSettings; ++i) {
        vslesc::VslEscapeHeader q{16, vslesc::VSLESC_ADAPTER_GET_NEXT_SETTING, i, e->f.controllerIndex};
        vslesc::SettingRecord r{};
        uint32_t got = 0;
        if (VslEscape(e->f.hvsl[0], &q, sizeof(q), &r, sizeof(r), &got) != 0) return;
        // Terminates the name inside its buffer before it is used as a string. A record whose
        // length exceeds the data buffer is skipped, and the walk goes on with the next index.
        r.name[sizeof(r.name) - 1] = 0;
        if (r.length > sizeof(r.data)) continue;
        WriteRegistryValue(&e->f.cells[0], r.name, r.data, r.length);
    }
}

}  // namespace hlxqm
