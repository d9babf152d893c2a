// The controller escape functions: what a controller can drive and shows,
// configurations and display assignments, the mode-table walks, gamma, the
// timing read-back and the overlay adjustments.
#include <algorithm>
#include <iterator>

#include "miniport/vsl/controller_config.h"
#include "miniport/vsl/controller_glue.h"
#include "miniport/vsl/display_mapping.h"
#include "miniport/vsl/display_records.h"
#include "miniport/vsl/escape_functions.h"
#include "miniport/vsl/gamma.h"
#include "miniport/vsl/mode_set.h"
#include "miniport/vsl/mode_table.h"
#include "miniport/vsl/overlay_adjustments.h"

namespace hlxqm {

namespace {

using namespace vslesc;

// Turns an EscapeCall into reads or changes of the shared Hvsl state and returns a status code.
// Handlers about one controller pick its record with call.index(), while configuration and gamma
// handlers work on call.instance(). Setting a configuration, gamma or overlay adjustment is handed
// to Vsl functions, so the code here unpacks the input and shapes the reply. Mode listing spans
// many calls, and its cursor stays in the Hvsl between them. The display trial runs its checks in
// a fixed order, from index ranges to mode matching, because later steps index arrays with values
// the earlier ones have checked.
constexpr uint32_t kBrightnessId = 1;  // overlay adjustment record 0
// Row numbers in a controller's adjustmentRanges. The blink row also indexes adjustmentValues, so
// a range and its current value share one row number.
constexpr uint32_t kRowBlink = 0, kRowExpansion = 1;
constexpr uint32_t kOpBlink = 0x1, kOpExpansion = 0x4, kOpCrtcActive = 0x20000;
constexpr uint32_t kExpansionType = 0x20000000;
constexpr uint32_t kModeFlag14 = 0x4000;
constexpr uint32_t kNoDisplays = 0x44, kOwnDisplayBit = 0x80000000;

// Capability bits of a CRTC and the display types they stand for.
struct CapsType {
    uint32_t caps, type;
};
constexpr CapsType kSupportedTypes[] = {
    {0x1, dtype::kCrt}, {0x2, dtype::kLcd},   {0x4, dtype::kTv},  {0x8, dtype::kDfp},   {0x10, dtype::kCv},
    {0x20, dtype::kCrt2}, {0x40, dtype::kDfpx}, {0x80, 0x80},      {0x100, 0x100},
};

VslControllerRecord& controllerOf(EscapeCall& call) { return call.h->controllers[call.index()]; }

// Record 0 belongs to id 1, so this answers for kBrightnessId. Both info queries test it first and
// leave brightness at zero when the record is not active.
bool brightnessActive(const Hvsl* h) { return h->overlayAdjustments[0].flags & ovladj::kActive; }

EscapeRange rangeOf(const AdjustmentRange& r) { return {r.value, r.lower, r.upper, r.step}; }

// The view origin from the display start offset: linear, since the object
// reports no tile size; (0, 0) below 8 bpp or without a pitch.
void originFromOffset(uint32_t offset, uint32_t bitsPerPixel, uint32_t pitch, int32_t* x, int32_t* y) {
    *x = *y = 0;
    if (bitsPerPixel < 8 || pitch == 0) return;
    // Pitch counts pixels here, not bytes. At four bytes per pixel and a pitch of 1024, offset
    // 4116 is pixel 1029, which gives x = 5 and y = 1.
    const uint32_t pixel = offset / VslBytesPerPixel(bitsPerPixel);
    *x = static_cast<int32_t>(pixel % pitch);
    *y = static_cast<int32_t>(pixel / pitch);
}

// A mode-table walk: continues when the request is the next position with
// the same filter, controller and instance, else starts at the table start.
// `matches` says whether an entry counts; `ends` whether the walk stops there.
template <class Match, class Ends>
const VslModeTableEntry* walkTo(Hvsl* h, VslModeWalk& walk, uint32_t n, uint32_t filter, uint32_t c,
                                uint32_t instance, Match matches, Ends ends) {
    // Position 0 restarts the walk even when everything else agrees, so a caller can begin a new
    // listing at any time.
    const bool resume = walk.started && n != 0 && n == walk.position && filter == walk.filter &&
                        c == walk.controller && instance == walk.instance;
    // On a resumed walk the n matches before the cursor are already counted, so the first match
    // from the cursor on is number n. A fresh walk must count them again from zero.
    uint32_t seen = resume ? n : 0;
    uint32_t i = resume ? walk.cursor : 0;
    // The key is stored with started cleared before the scan. If the scan finds nothing, the walk
    // stays unstarted and the next request begins at the top of the table.
    walk = VslModeWalk{0, filter, c, instance, 0, 0};
    const VslModeTableEntry* table = VslModeEntries(h);
    const uint32_t count = VslModeCount(h);
    for (; table != nullptr && i < count; ++i) {
        const VslModeTableEntry& e = table[i];
        // Tested before the match, so the entry that ends the walk is not returned even if it
        // would also match.
        if (ends(e)) break;
        if (!matches(e)) continue;
        // For n = 2 on a fresh walk, two matches pass and the third is returned, leaving position
        // 3 and the cursor one past that entry. A following request for 3 resumes there without
        // rescanning.
        if (seen++ == n) {
            walk.position = n + 1;
            walk.cursor = i + 1;
            walk.started = 1;
            return &e;
        }
    }
    return nullptr;
}

// An entry holds separate display masks for the two controllers, so a display may be allowed for a
// mode on one and not on the other.
uint32_t displayMaskFor(const VslModeTableEntry& e, uint32_t c) { return c == 0 ? e.DisplayMask0 : e.DisplayMask1; }

}  // namespace

uint32_t EscGetSupportedDisplays(EscapeCall& call) {
    const uint32_t caps = VslControllerCaps(controllerOf(call));
    uint32_t types = 0;
    // Capabilities 0x5 match the rows for 0x1 and 0x4 and give kCrt | kTv. Capability bits without
    // a row are dropped.
    for (const CapsType& row : kSupportedTypes)
        if (caps & row.caps) types |= row.type;
    call.reply(SupportedDisplays{sizeof(SupportedDisplays), types, {}});
    return kVslOk;
}

uint32_t EscGetControllerInfo(EscapeCall& call) {
    Hvsl* h = call.h;
    VslControllerRecord& c = controllerOf(call);
    ControllerInfo info{};
    info.size = sizeof(info);
    // One bit per display: a count of 3 gives 0x7. The clamp to kMaxDisplays bounds the shift.
    info.displays = (1u << std::min(h->displayCount, kMaxDisplays)) - 1;
    // In this state a display stays in the mask only if its object carries kOwnDisplayBit. With
    // three displays of which only display 1 has it, 0x7 shrinks to 0x2.
    if ((c.displayTypes & kNoDisplays) && c.pitch != 0)
        for (uint32_t i = 0; i < h->displayCount; ++i)
            if (!(h->displays[i].object->DisplayAdjustmentMask & kOwnDisplayBit)) info.displays &= ~(1u << i);
    // The object reports no scan rate through its display-offset operation: 0.
    info.scanRate = 0;
    // Expansion needs both the operation bit and the controller capability. If either is absent
    // the range stays all zero, which is how the caller sees that it is not offered.
    if ((c.ops->OperationMask & kOpExpansion) && (VslControllerCaps(c) & ctlcaps::kExpansion))
        info.expansion = rangeOf(c.adjustmentRanges[kRowExpansion]);
    if (brightnessActive(h)) {
        AdjustmentRange r{};
        // A failed lookup leaves the brightness range at zero and does not fail the whole query.
        if (VslGetOverlayAdjustmentRange(h, &c, kBrightnessId, &r) == 0) info.brightness = rangeOf(r);
    }
    if (c.ops->OperationMask & kOpBlink) info.blinkRate = rangeOf(c.adjustmentRanges[kRowBlink]);
    info.desktopWidth = c.desktopWidth;
    info.desktopHeight = c.desktopHeight;
    call.reply(info);
    return kVslOk;
}

// This query also has a side effect: it refreshes the controller's displayWindow when the
// controller is in use and the instance is not exclusive.
uint32_t EscGetControllerDisplayInfo(EscapeCall& call) {
    Hvsl* h = call.h;
    VslControllerRecord& c = controllerOf(call);
    const uint32_t index = call.index();
    const VslInstanceRecord& inst = h->instances[call.instance()];
    ControllerDisplayInfo info{};
    info.size = sizeof(info);
    info.controller = index;
    info.width = c.currentMode.width;
    info.height = c.currentMode.height;
    info.refresh = c.currentMode.refreshRate;
    if (c.flags & ctlflag::kViewportPanned) {
        info.panLeft = c.viewport.left, info.panTop = c.viewport.top;
        info.panRight = c.viewport.right, info.panBottom = c.viewport.bottom;
    }
    info.displays = c.displays;
    info.fixedView = (c.flags & ctlflag::kSizeLimited) ? 1 : 0;
    // A video window starts at the origin: its view is stored as (0, 0, w, h).
    if ((c.flags & ctlflag::kInUse) && !(inst.flags & instflag::kExclusive)) {
        // The origin stays (0, 0) if neither source below applies, as for a video window or a
        // surface offset under the frame buffer base.
        int32_t x = 0, y = 0;
        const bool videoWindow = (c.flags & ctlflag::kVideoWindow) != 0;
        // The object's own read-back is preferred over the computed origin. Both the mask bit and
        // the pointer are needed before the call.
        if (!videoWindow && (c.ops->OperationMask2 & opmask2::kGetCrtc2Offset) && c.ops->GetCrtc2Offset) {
            uint32_t xy[2] = {};
            c.ops->GetCrtc2Offset(c.handle, index, nullptr, xy);
            x = static_cast<int32_t>(xy[0]), y = static_cast<int32_t>(xy[1]);
        } else if (!videoWindow && c.surfaceOffset >= inst.frameBufferBase) {
            // The surface offset includes the frame buffer base, which has to come off before the
            // division. The test in the branch condition keeps this unsigned subtraction from
            // wrapping.
            originFromOffset(c.surfaceOffset - inst.frameBufferBase, c.currentMode.bitsPerPixel, c.pitch, &x, &y);
        }
        info.x = x, info.y = y;
        // Right and bottom are exclusive edges: x = 100 with a width of 1024 stores a right edge
        // of 1124.
        c.displayWindow = {x, y, x + static_cast<int32_t>(info.width), y + static_cast<int32_t>(info.height)};
    }
    if (brightnessActive(h)) VslGetOverlayAdjustment(h, &c, kBrightnessId, &info.brightness);
    info.blinkRate = c.adjustmentValues[kRowBlink];
    info.expansion = (c.ops->OperationMask & kOpExpansion) && (VslControllerCaps(c) & ctlcaps::kExpansion) &&
                     (c.flags & ctlflag::kExpansion);
    // The tests short-circuit in this order, so the operation runs only if the object announces it
    // and supplies the pointer.
    if ((c.ops->OperationMask & kOpCrtcActive) && c.ops->IsCrtcActive &&
        c.ops->IsCrtcActive(c.handle, index, nullptr, nullptr))
        info.status |= kStatusExpanding;
    if (c.currentMode.flags & 0x1) info.status |= kStatusInterlaced;
    if (c.currentMode.flags & kModeFlag14) info.status |= kStatusModeFlag14;
    if (c.flags & ctlflag::kVideoWindow) info.status |= kStatusVideoWindow;
    call.reply(info);
    return kVslOk;
}

uint32_t EscSetConfig(EscapeCall& call) {
    Hvsl* h = call.h;
    // Integer division counts whole entries after the header; a trailing partial entry is ignored.
    const uint32_t count = (call.inSize - sizeof(VslEscapeHeader)) / sizeof(VslConfigEntry);
    // The spare slot lets an oversized request reach the check with a count of kMaxControllers +
    // 1. Without it the list would be cut to a length that could pass.
    VslConfigEntry entries[kMaxControllers + 1] = {};
    const uint32_t taken = std::min<uint32_t>(count, std::size(entries));
    std::memcpy(entries, call.in + sizeof(VslEscapeHeader), taken * sizeof(VslConfigEntry));
    // More entries than controllers is a bad configuration: the check refuses any count above two.
    const uint32_t status = VslApplyConfiguration(h, call.instance(), entries, taken);
    // Sent whatever the status, and read after the attempt, so the caller learns which controllers
    // the instance holds even when the configuration was refused.
    call.reply(SetConfigReply{sizeof(SetConfigReply), h->instanceControllers[call.instance()]});
    return status;
}

// Decodes entries the same way as EscSetConfig, so both judge the same list, but it applies
// nothing and answers through the status alone.
uint32_t EscValidateConfig(EscapeCall& call) {
    const uint32_t count = (call.inSize - sizeof(VslEscapeHeader)) / sizeof(VslConfigEntry);
    VslConfigEntry entries[kMaxControllers + 1] = {};
    const uint32_t taken = std::min<uint32_t>(count, std::size(entries));
    std::memcpy(entries, call.in + sizeof(VslEscapeHeader), taken * sizeof(VslConfigEntry));
    return VslValidateConfiguration(call.h, call.instance(), entries, taken);
}

uint32_t EscEnumModes(EscapeCall& call) {
    Hvsl* h = call.h;
    const uint32_t c = call.index();
    const VslModeRecord& current = h->controllers[c].currentMode;
    const uint32_t n = call.p(1), filter = call.p(2);
    // Zero in width, height or depth means the controller's current value, so a caller can list
    // the refresh rates of the running mode by passing only a position and a display filter.
    const uint32_t width = call.p(3) ? call.p(3) : current.width;
    const uint32_t height = call.p(4) ? call.p(4) : current.height;
    const uint32_t depth = call.p(5) ? call.p(5) : current.bitsPerPixel;
    const VslModeTableEntry* e = walkTo(
        h, h->enumModeWalk, n, filter, c, call.instance(),
        [&](const VslModeTableEntry& m) {
            // The entry must serve every display in the filter: filter 0x3 rejects a mode whose
            // mask is 0x1. Filter 0 accepts any mask.
            return m.Mode.width == width && m.Mode.height == height && m.Mode.bitsPerPixel == depth &&
                   (m.ControllerMask & (1u << c)) && (displayMaskFor(m, c) & filter) == filter;
        },
        // The table runs from the widest mode down.
        [&](const VslModeTableEntry& m) { return m.Mode.width < width; });
    // Also marks the end of the list: callers count n up from 0 until this status comes back.
    if (e == nullptr) return kVslOutOfRange;
    call.reply(ValueReply{sizeof(ValueReply), e->Mode.refreshRate});
    return kVslOk;
}

uint32_t EscGetGamma(EscapeCall& call) {
    // The entries go straight into the output after its first word, which this function does not
    // write.
    VslGetGammaShort(call.h, call.instance(), reinterpret_cast<VslGammaShortEntry*>(call.out + 4));
    return kVslOk;
}

uint32_t EscSetGamma(EscapeCall& call) {
    VslGammaShortEntry table[kGammaEntries];
    std::memcpy(table, call.in + kGammaPayloadOffset, sizeof(table));
    // The flag is set before the setter runs, so the setter already sees an instance marked
    // kSaveGamma.
    call.h->instances[call.instance()].flags |= instflag::kSaveGamma;
    VslSetGammaShort(call.h, call.instance(), table);
    return kVslOk;
}

uint32_t EscGetGammaTable(EscapeCall& call) {
    // Zeroed first, so an entry the helper leaves alone reaches the caller as zero and not as
    // stack contents.
    VslGammaEntry table[kGammaEntries] = {};
    VslGetGammaTable(call.h, call.instance(), table);
    std::memcpy(call.out + 4, table, sizeof(table));
    return kVslOk;
}

uint32_t EscSetGammaTable(EscapeCall& call) {
    VslGammaEntry table[kGammaEntries];
    std::memcpy(table, call.in + kGammaPayloadOffset, sizeof(table));
    call.h->instances[call.instance()].flags |= instflag::kSaveGamma;
    VslSetGammaTable(call.h, call.instance(), table);
    return kVslOk;
}

// Tries a display assignment: the rules, then one mode per controller.
uint32_t EscTryDisplays(EscapeCall& call) {
    Hvsl* h = call.h;
    const uint32_t count = (call.inSize - sizeof(VslEscapeHeader)) / sizeof(DisplayAssignEntry);
    const uint32_t controllers = std::min(h->controllerCount, kMaxControllers);
    const uint32_t valid = (1u << std::min(h->displayCount, kMaxDisplays)) - 1;
    // Pending limit changes are worked out first, so the checks below do not run on outdated
    // limits.
    if (h->stateFlags & vslstate::kRecomputeLimits) VslRecomputeDisplayLimits(h);
    // Copies an entry out by memcpy, so its place in the input needs no particular alignment.
    auto entry = [&](uint32_t i) {
        DisplayAssignEntry e;
        std::memcpy(&e, call.in + sizeof(VslEscapeHeader) + i * sizeof(e), sizeof(e));
        return e;
    };
    // The whole list is checked before any entry is used, because the next loop indexes the
    // controller arrays and reads display records by these values.
    for (uint32_t i = 0; i < count; ++i) {
        const DisplayAssignEntry e = entry(i);
        if (e.controller >= controllers || (e.displays & ~valid)) return kVslBadIndex;
    }
    uint32_t types[kMaxControllers] = {}, masks[kMaxControllers] = {}, named = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const DisplayAssignEntry e = entry(i);
        const VslControllerRecord& r = h->controllers[e.controller];
        types[e.controller] |= VslTypesOfDisplays(h, e.displays) | ((r.flags & ctlflag::kExpansion) ? kExpansionType : 0);
        // Entries for the same controller add up: displays 0x1 and 0x4 in two entries give the
        // mask 0x5.
        masks[e.controller] |= e.displays;
        named |= 1u << e.controller;
    }
    // The combination check gets display types only. The expansion bit added above stays in types
    // for the check made per controller.
    uint32_t plain[kMaxControllers] = {types[0] & dtype::kAll, types[1] & dtype::kAll};
    if (!VslConfigurationAllowed(h, plain)) return kVslBadIndex;
    VslModeRecord targets[kMaxControllers] = {};
    const bool locked = VslDisplaySwitchingLocked(h);
    for (uint32_t c = 0; c < controllers; ++c) {
        if (!(named & (1u << c))) continue;
        if (!VslEntryTypesAllowed(h, c, types[c]) || !VslCheckPanelLimit(h, masks[c])) return kVslBadIndex;
        // Picks the mode to aim for. An enabled instance that owns the controller supplies its own
        // mode; for an unassigned controller the calling instance's mode stands in. A later
        // instance in the loop overrides an earlier one, and a target no instance sets stays zero.
        for (uint32_t k = 0; k < kMaxInstances; ++k) {
            if (!(h->instances[k].flags & instflag::kEnabled)) continue;
            if (h->instanceControllers[k] & (1u << c)) targets[c] = h->instances[k].currentMode;
            else if (!(h->controllers[c].flags & ctlflag::kAssigned)) targets[c] = h->instances[call.instance()].currentMode;
        }
        // A lock refuses only a change: naming the displays the controller already drives still
        // passes.
        if (locked && masks[c] != h->controllers[c].displays) return kVslSwitchRefused;
    }
    const uint32_t all = plain[0] | plain[1];
    constexpr uint32_t kAnalog = dtype::kCrt | dtype::kCrt2;
    // Judged on both controllers together, so a CRT on one and a TV on the other is refused as
    // well as both on one.
    if ((h->rules1 & maprule::kNoCrtAndTvActive1) && (all & dtype::kTv) && (all & kAnalog)) return kVslBadIndex;
    if ((h->rules2 & maprule::kNoCvAndTvActive2) && (all & dtype::kTv) && (all & dtype::kCv)) return kVslBadIndex;
    // Catches an empty list and a list whose entries all name no display.
    if ((masks[0] | masks[1]) == 0) return kVslBadIndex;
    VslModeRecord chosen[kMaxControllers] = {};
    const bool found = VslMatchModes(h, named, targets, masks, 0, chosen) != 0;
    // The first output word holds the total size, so only the rest is available for results.
    // Results that do not fit are left out without an error.
    const uint32_t room = (call.outSize - 4) / sizeof(DisplayAssignResult);
    uint32_t written = 0;
    for (uint32_t c = 0; c < controllers && written < room; ++c) {
        if (!(named & (1u << c))) continue;
        DisplayAssignResult r{sizeof(r), c, 0, 0, 0, 0};
        // Without a match the named controllers are still listed, with a zero mode, and the status
        // tells the caller that no modes were found.
        if (found) r.width = chosen[c].width, r.height = chosen[c].height, r.refresh = chosen[c].refreshRate;
        std::memcpy(call.out + 4 + written * sizeof(r), &r, sizeof(r));
        ++written;
    }
    const uint32_t size = 4 + written * static_cast<uint32_t>(sizeof(DisplayAssignResult));
    std::memcpy(call.out, &size, 4);
    call.setReturned(size);
    return found ? kVslOk : kVslUnsupported;
}

uint32_t EscGetNextMode(EscapeCall& call) {
    Hvsl* h = call.h;
    const uint32_t c = call.index();
    const uint32_t n = call.p(0), filter = call.p(1);
    // With no display filter the list covers 8-bit modes whatever the current depth; with a filter
    // it follows the controller's current depth.
    const uint32_t depth = filter == 0 ? 8 : h->controllers[c].currentMode.bitsPerPixel;
    // Uses its own walk record, so calls to EscEnumModes in between do not disturb this cursor.
    // The walk has no early end and may scan the whole table.
    const VslModeTableEntry* e = walkTo(
        h, h->nextModeWalk, n, filter, c, call.instance(),
        [&](const VslModeTableEntry& m) {
            // Odd-aspect modes are left out only when a filter is given; an unfiltered walk
            // returns them too.
            return m.Mode.bitsPerPixel == depth && (m.ControllerMask & (1u << c)) &&
                   (displayMaskFor(m, c) & filter) == filter && (filter == 0 || !(m.Mode.flags & modeflag::kOddAspect));
        },
        [](const VslModeTableEntry&) { return false; });
    if (e == nullptr) return kVslOutOfRange;
    call.reply(NextModeReply{sizeof(NextModeReply), c, e->Mode.width, e->Mode.height, e->Mode.refreshRate, 0});
    return kVslOk;
}

uint32_t EscGetControllerDetails(EscapeCall& call) {
    VslControllerRecord& c = controllerOf(call);
    ControllerDetails details{};
    details.size = sizeof(details);
    // The zeroed record goes out first, so a controller without timing read-back still answers
    // with a valid size. The second reply replaces it on success.
    call.reply(details);
    if (!(c.ops->OperationMask & opmask::kGetCrtcTimings) || c.ops->GetCrtcTimings == nullptr) return kVslUnsupported;
    uint32_t timing[8] = {};
    c.ops->GetCrtcTimings(c.handle, call.index(), nullptr, timing);
    // The words alternate between directions: both totals come first, then both display sizes,
    // then the clock. Hence vTotal is word 1 and hDisplay word 2.
    details.hTotal = timing[0], details.hDisplay = timing[2], details.vTotal = timing[1];
    details.vDisplay = timing[3], details.pixelClock = timing[4];
    call.reply(details);
    return kVslOk;
}

uint32_t EscGetOverlayAdjustmentRange(EscapeCall& call) {
    AdjustmentRange r{};
    const uint32_t status = VslGetOverlayAdjustmentRange(call.h, &controllerOf(call), call.p(1), &r);
    // The reply is written only on success; otherwise the helper's status is the whole answer.
    if (status == kVslOk) call.reply(RangeReply{sizeof(RangeReply), rangeOf(r), {}});
    return status;
}

uint32_t EscGetOverlayAdjustment(EscapeCall& call) {
    uint32_t value = 0;
    const uint32_t status = VslGetOverlayAdjustment(call.h, &controllerOf(call), call.p(1), &value);
    if (status == kVslOk) call.reply(ValueReply{sizeof(ValueReply), value});
    return status;
}

uint32_t EscSetOverlayAdjustment(EscapeCall& call) {
    return VslSetOverlayAdjustment(call.h, &controllerOf(call), call.p(1), call.p(2));
}

// The controller object offers no private request operation: not supported.
uint32_t EscControllerPrivateRequest(EscapeCall& call) {
    call.setReturned(0);
    return kVslUnsupported;
}

}  // namespace hlxqm
