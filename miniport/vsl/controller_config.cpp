// Instance enable and disable, and the whole-configuration check and apply.
#include "miniport/vsl/controller_config.h"

#include <cstring>

#include "miniport/core/interrupt.h"
#include "miniport/vsl/controller_glue.h"
#include "miniport/vsl/display_mapping.h"
#include "miniport/vsl/display_output.h"
#include "miniport/vsl/display_records.h"
#include "miniport/vsl/escape_functions.h"
#include "miniport/vsl/gamma.h"
#include "miniport/vsl/mode_set.h"
#include "miniport/vsl/overlay_adjustments.h"
#include "miniport/vsl/persistence.h"
#include "miniport/vsl/power_states.h"

namespace hlxqm {

namespace {

using vslesc::VslConfigEntry;

constexpr uint32_t kExpansionType = 0x20000000;
constexpr uint32_t kEventSecondInstanceOn = 3, kEventSecondInstanceOff = 4;
constexpr uint32_t kNotifyEnabled = 1, kNotifyDisabling = 2;
// VslApplyConfiguration treats a nonzero answer from the validation as a refusal and passes it on,
// so kStatusOk has to stay 0.
constexpr uint32_t kStatusOk = 0, kStatusBad = 6, kStatusSwitchRefused = 9;
constexpr uint32_t kSpanningMode = 0x04, kAssignmentChanged = 0x12006;
constexpr uint32_t kBrightnessRecord = 0;
constexpr uint32_t kRowBlink = 0, kRowExpansion = 1;

// Sends a fixed record of 17 dwords, 68 bytes, whose first dword holds that size. Only the
// instance and the type are filled in; the other dwords go out as zero.
void notify(Hvsl* h, uint32_t instance, uint32_t type) {
    uint32_t record[17] = {};
    record[0] = sizeof(record);
    record[2] = instance;
    record[3] = type;
    HandleVslNotification(h->device, record);
}

// Tells controller 0's object when a second instance comes or goes.
void secondInstanceEvent(Hvsl* h, uint32_t event) {
    const VslControllerRecord& c0 = h->controllers[0];
    // The capability bit and the function pointer are tested together before the call, as for the
    // other optional entries of the controller object in this code.
    if (h->controllerCount > 0 && (c0.ops->OperationMask2 & opmask2::kSetEvent) && c0.ops->EnableSetEvent) {
        uint32_t in[2] = {event, 0};
        c0.ops->EnableSetEvent(c0.handle, 0, in, nullptr);
    }
}

uint32_t typeMaskOf(const Hvsl* h, uint32_t displays, bool expansion) {
    return VslTypesOfDisplays(h, displays) | (expansion ? kExpansionType : 0);
}

// Union of the display masks of the instance's controllers. VslEnableInstance takes 0 to mean that
// the selection found nothing to show and goes on to its fallbacks.
uint32_t instanceDisplays(const Hvsl* h, uint32_t instance) {
    uint32_t m = 0;
    for (uint32_t c = 0; c < h->controllerCount; ++c)
        if (h->instanceControllers[instance] & (1u << c)) m |= h->controllers[c].displays;
    return m;
}

// A controller of the other instance as it was before it gave this instance
// a display, so that an enable that fails afterwards can put it back.
struct Split {
    uint32_t controller = kMaxControllers;  // kMaxControllers: nothing was taken
    uint32_t owner = kMaxInstances;         // the instance the whole controller was taken from
    VslControllerRecord record{};
    VslDisplayRecord displays[kMaxDisplays]{};
    HcuFixed available{}, availableAlt{};
};

// Must run before the controller is touched. It leaves owner unset: takeSecondController fills it
// in, while a controller that merely gives up some displays stays with its instance, and undoSplit
// then has no ownership to return.
void saveSplit(const Hvsl* h, uint32_t c, Split* s) {
    s->controller = c;
    s->record = h->controllers[c];
    std::memcpy(s->displays, h->displays, sizeof(s->displays));
    s->available = h->controllers[c].ops->AvailableBandwidth;
    s->availableAlt = h->controllers[c].ops->AvailableBandwidthAlt;
}

// Shows the former displays again at the former mode, then returns the
// controller, the display records and the object's free bandwidth to what
// they were; the re-program tells the core as the split did.
void undoSplit(Hvsl* h, Split* s) {
    // Nothing was taken, or it has been put back already: the last line of this function resets
    // the marker, so callers need not check first.
    if (s->controller == kMaxControllers) return;
    VslControllerRecord& r = h->controllers[s->controller];
    // A controller that was idle has no picture to bring back, so restoring its record below is
    // enough.
    if (s->record.flags & ctlflag::kInUse) {
        VslModeRecord mode = s->record.currentMode;
        VslReleaseController(h, &r);
        r.flags |= ctlflag::kModeSetInProgress;
        VslProgramController(h, &mode, &r, s->record.displays, s->record.surfaceOffset, s->record.pitch);
    }
    // The whole record is written back after the programming, because the release and the
    // programming both work on it. This also returns kModeSetInProgress, set just above, to its
    // saved state.
    r = s->record;
    if (s->owner < kMaxInstances) h->instanceControllers[s->owner] |= 1u << s->controller;
    s->owner = kMaxInstances;
    std::memcpy(h->displays, s->displays, sizeof(s->displays));
    // The free bandwidth is restored after the re-programming, so the saved figures are the ones
    // that remain in the object.
    r.ops->AvailableBandwidth = s->available;
    r.ops->AvailableBandwidthAlt = s->availableAlt;
    s->controller = kMaxControllers;
}

// A controller keeps only `kept`. One that shows a mode is programmed again
// with its mode, start and pitch, which switches the other displays off and
// tells the core of the change; an idle one just forgets them. False when
// the controller object refused the mode.
bool keepDisplays(Hvsl* h, VslControllerRecord& r, uint32_t kept) {
    if (!(r.flags & ctlflag::kInUse)) {
        r.displays = kept;
        return true;
    }
    // The mode is copied first, because the record that holds it is handed to both the release and
    // the programming.
    VslModeRecord mode = r.currentMode;
    VslReleaseController(h, &r);
    r.flags |= ctlflag::kModeSetInProgress;
    const bool accepted = VslProgramController(h, &mode, &r, kept, r.surfaceOffset, r.pitch) != 0;
    r.flags &= ~ctlflag::kModeSetInProgress;
    return accepted;
}

// Every controller is used: the other instance, enabled alone, may show its
// desktop on both (two displays that cannot share a controller, such as the
// two analog outputs of a board of two connectors). Unless it spans its
// desktop across them, it gives up its last controller with the displays
// that controller drives, so the second desktop has a monitor of its own; the
// core's retry after 3 has no controller of this instance to configure.
uint32_t takeSecondController(Hvsl* h, uint32_t instance, Split* split) {
    if (instance >= kMaxInstances) return 3;
    // This works for exactly two instances, 0 and 1; the test above keeps the subtraction from
    // wrapping.
    const uint32_t other = 1 - instance;
    const uint32_t owned = h->instanceControllers[other];
    // The other instance must own at least two controllers. Clearing the lowest set bit leaves 0
    // for none or one: owned 3 gives 3 & 2 = 2 and passes, owned 2 gives 2 & 1 = 0 and is refused.
    if (!(h->instances[other].flags & instflag::kEnabled) || (owned & (owned - 1)) == 0) return 3;
    if (h->instances[other].currentMode.flags & kSpanningMode) return 3;
    // Searches downwards for the highest controller owned. With two controllers and owned 3, c
    // goes from 2 to 1, finds bit 1 set and stops there.
    uint32_t c = h->controllerCount;
    while (c-- > 0 && !(owned & (1u << c))) {
    }
    VslControllerRecord& r = h->controllers[c];
    // The refusals up to here have changed nothing; from the next line on, a failure has to go
    // through undoSplit.
    if (c == 0 || r.displays == 0) return 3;
    saveSplit(h, c, split);
    split->owner = other;
    h->instanceControllers[other] &= ~(1u << c);
    // The controller keeps its display mask, which is what gives the new instance its monitor.
    // VslEnableInstance sets kAssigned again once the enable has succeeded.
    r.flags &= ~ctlflag::kAssigned;
    h->instanceControllers[instance] = 1u << c;
    return 1;
}

// A free controller for the instance, and one connected display for it.
// When a display had to be taken from the other instance, `split` holds how
// its controller was.
uint32_t assignByHand(Hvsl* h, uint32_t instance, Split* split) {
    // Returns 1 when a controller and a display were found, 2 when no display can be had, or the
    // answer of takeSecondController when every controller is in use. The first choice is a
    // controller that no instance owns.
    uint32_t used = h->instanceControllers[0] | h->instanceControllers[1];
    uint32_t free = kMaxControllers;
    for (uint32_t c = 0; c < h->controllerCount && free == kMaxControllers; ++c)
        if (!(used & (1u << c))) free = c;
    // Failing that, one that shows no mode will do.
    for (uint32_t c = 0; c < h->controllerCount && free == kMaxControllers; ++c)
        if (!(h->controllers[c].flags & ctlflag::kInUse)) free = c;
    if (free == kMaxControllers) return takeSecondController(h, instance, split);
    // Displays in the masks of the other controllers count as taken, whether or not those
    // controllers show a mode at the moment.
    uint32_t driven = 0;
    for (uint32_t c = 0; c < h->controllerCount; ++c)
        if (c != free) driven |= h->controllers[c].displays;
    uint32_t placed = VslTypesOfDisplays(h, driven);
    for (uint32_t i = 0; i < h->displayCount; ++i) {
        if (!(h->connectedMask & (1u << i)) || (driven & (1u << i))) continue;
        // The candidate's type must be allowed on the free controller next to the types already
        // placed elsewhere. The first display that passes, in index order, is taken.
        if (!VslSingleTypeAllowed(h, free, h->displays[i].object->DisplayType, placed)) continue;
        // Only the records change here; nothing is programmed until a mode is set or a
        // configuration applied.
        h->instanceControllers[instance] = 1u << free;
        h->controllers[free].displays = 1u << i;
        return 1;
    }
    // Every connected display is already shown, typically because the first
    // instance came up alone and mirrors all of them on one controller. Such
    // a controller gives up the display the reduction rule picks (never a
    // panel), so the second desktop has an output of its own: the core's
    // retry after 2 finds none either. The controller is programmed again
    // with what it keeps, so its instance's record never changes unannounced;
    // one whose object refuses that keeps all its displays.
    for (uint32_t c = 0; c < h->controllerCount; ++c) {
        if (c == free || !(h->controllers[c].flags & ctlflag::kAssigned)) continue;
        const uint32_t kept = VslReduceControllerDisplays(h, 0, c);
        // What the reduction does not keep is given away: displays 0b111 with kept 0b101 gives
        // 0b010. If everything is kept, this controller has nothing to offer.
        const uint32_t given = h->controllers[c].displays & ~kept;
        if (given == 0) continue;
        // The given displays are taken out of the driven mask for this check, since they would
        // otherwise count as placed on their old controller while being tested for the new one.
        if (!VslSingleTypeAllowed(h, free, VslTypesOfDisplays(h, given), VslTypesOfDisplays(h, driven & ~given)))
            continue;
        // Saved before the re-programming, so a refusal can be undone and the next controller
        // tried. After a success the copy stays with the caller, which may still fail to find a
        // common depth.
        saveSplit(h, c, split);
        if (!keepDisplays(h, h->controllers[c], kept)) {
            undoSplit(h, split);
            continue;
        }
        h->instanceControllers[instance] = 1u << free;
        h->controllers[free].displays = given;
        return 1;
    }
    return 2;
}

// A colour depth both instances' controllers can show together. The
// bandwidth check weighs each controller's mode with the timing of its
// displays, so it is given their display masks (it finds their types itself).
uint32_t chooseCommonDepth(Hvsl* h, uint32_t instance) {
    // Builds one mode per controller and tries depths from the deepest down. Returns 1 at the
    // first that passes the bandwidth check, and 0 if none does or the instance has no controller.
    VslModeRecord modes[kMaxControllers] = {};
    uint32_t displays[kMaxControllers] = {};
    uint32_t last = kMaxControllers;
    for (uint32_t c = 0; c < h->controllerCount; ++c) {
        const VslControllerRecord& r = h->controllers[c];
        // Ownership is tested before kInUse. A controller just taken from the other instance may
        // still be marked in use with its old mode, and it has to be weighed with the 640x480 at
        // 60 Hz trial mode instead.
        if (h->instanceControllers[instance] & (1u << c)) {
            modes[c] = VslModeRecord{0, 640, 480, 0, 60};
            displays[c] = r.displays;
            last = c;
        } else if (r.flags & ctlflag::kInUse) {
            modes[c] = r.currentMode;
            displays[c] = r.displays;
        }
    }
    if (last == kMaxControllers) return 0;
    constexpr uint32_t kDepths[] = {32, 24, 16, 8};
    // Only the depth of this instance's controllers varies; those of the other instance are
    // weighed at the depth they show now.
    for (uint32_t depth : kDepths) {
        if (depth == 8 && (h->rules1 & 0x80)) break;  // VSLRULE_RESTRICT8BPPON2NDDRV
        for (uint32_t c = 0; c < h->controllerCount; ++c)
            if (h->instanceControllers[instance] & (1u << c)) modes[c].bitsPerPixel = depth;
        if (!VslCheckBandwidth(h, modes, displays)) continue;
        VslInstanceRecord& inst = h->instances[instance];
        // A default mode that is already set is left alone. Otherwise size and rate come from the
        // trial mode of the instance's last controller, but the depth is 16 or 8 by the rule bit,
        // not the depth that passed.
        if (inst.defaultModeSet == 0)
            inst.defaultMode = VslModeRecord{0, modes[last].width, modes[last].height,
                                             (h->rules1 & 0x80) ? 16u : 8u, modes[last].refreshRate};
        return 1;
    }
    return 0;
}

bool overlayReserved(const Hvsl* h) {
    for (uint32_t c = 0; c < h->controllerCount; ++c)
        if (h->controllers[c].streamFlags & 1) return true;
    return false;
}

}  // namespace

// Two independent rules, either of which locks switching: one while a controller has its overlay
// bit set, the other while an enabled instance is in exclusive mode. An exclusive flag on a
// disabled instance does not count.
bool VslDisplaySwitchingLocked(const Hvsl* h) {
    if ((h->rules2 & maprule::kNoSwitchWithOverlay2) && overlayReserved(h)) return true;
    if (h->rules2 & maprule::kNoSwitchInExclusiveMode2)
        for (const VslInstanceRecord& inst : h->instances)
            if ((inst.flags & instflag::kEnabled) && (inst.flags & instflag::kExclusive)) return true;
    return false;
}

namespace {

bool switchingLocked(const Hvsl* h) { return VslDisplaySwitchingLocked(h); }

bool expansionOnSomewhere(const Hvsl* h) {
    for (uint32_t c = 0; c < h->controllerCount; ++c)
        if ((h->controllers[c].flags & ctlflag::kInUse) && (h->controllers[c].flags & ctlflag::kExpansion)) return true;
    return false;
}

}  // namespace

// Tells whether a set of display types may share controller c, first by the board rules and then
// by the controller object. An object that lacks the mapping check has no say, and the rules alone
// decide.
uint32_t VslEntryTypesAllowed(Hvsl* h, uint32_t c, uint32_t types) {
    // The rules compare display types only; the object also sees the expansion bit.
    const uint32_t t = types & dtype::kAll;
    constexpr uint32_t kAnalog = dtype::kCrt | dtype::kCrt2, kDigital = dtype::kLcd | dtype::kDfp | dtype::kDfpx,
                       kAnyDfp = dtype::kDfp | dtype::kDfpx;
    if ((h->rules1 & maprule::kNoTvAndLcdOnCrtc1) && (t & dtype::kTv) && (t & kDigital)) return false;
    if ((h->rules1 & maprule::kNoCrtAndLcd1) && (t & kAnalog) && (t & kDigital)) return false;
    if ((h->rules3 & maprule::kNoCrtAndDfp3) && (t & kAnalog) && (t & kAnyDfp)) return false;
    if ((h->rules1 & maprule::kNoTvAndCrt1) && (t & dtype::kTv) && (t & kAnalog)) return false;
    // This pair is refused whatever the rules say; the refusals above depend on a rule bit.
    if ((t & dtype::kDfp) && (t & dtype::kLcd)) return false;
    const VslControllerRecord& r = h->controllers[c];
    // The object gets the unmasked types, because its answer may depend on whether the picture is
    // expanded.
    if ((r.ops->OperationMask & opmask::kDeviceMapping) && r.ops->IsDeviceMappingSupported &&
        r.ops->IsDeviceMappingSupported(r.handle, c, types) == 0)
        return false;
    return true;
}

namespace {

bool entryTypesAllowed(Hvsl* h, uint32_t c, uint32_t t) { return VslEntryTypesAllowed(h, c, t); }

// The view of an entry inside the instance's desktop, and the panning window around it.
bool viewFits(const VslConfigEntry& e, const VslModeRecord& current) {
    // Negative origins are refused first, so the unsigned conversions below see no wrapped left or
    // top value.
    if (e.x < 0 || e.y < 0 || e.left < 0 || e.top < 0) return false;
    // The sums are 64 bits wide so that a huge size cannot wrap: x 16 with width 0xFFFFFFF0 would
    // come to 0 in 32 bits and seem to fit.
    uint64_t right = static_cast<uint64_t>(e.x) + e.width, bottom = static_cast<uint64_t>(e.y) + e.height;
    if (right > current.width || bottom > current.height) return false;
    // Right and bottom were not tested for a sign. A negative one turns into at least 0x80000000
    // here and so exceeds any ordinary desktop size.
    if (static_cast<uint32_t>(e.right) > current.width || static_cast<uint32_t>(e.bottom) > current.height)
        return false;
    // Four zeros mean that there is no panning window, and the view alone decides.
    if (e.left == 0 && e.top == 0 && e.right == 0 && e.bottom == 0) return true;
    // The window must contain the view on all sides: a view at x 100 that is 800 wide needs left
    // at most 100 and right at least 900.
    if (e.left > e.x || e.top > e.y || static_cast<uint64_t>(e.right) < right ||
        static_cast<uint64_t>(e.bottom) < bottom)
        return false;
    return static_cast<uint32_t>(e.right - e.left) >= e.width && static_cast<uint32_t>(e.bottom - e.top) >= e.height;
}

bool brightnessActive(const Hvsl* h) { return h->overlayAdjustments[kBrightnessRecord].flags & ovladj::kActive; }

bool adjustmentOffered(const VslControllerRecord& r, uint32_t row) {
    return r.ops->OperationMask & kControllerAdjustmentBits[row];
}

// What an entry asks of the controller adjustments: its blink rate, its
// expansion where the controller can expand, 0 for the others.
bool adjustmentsFit(const VslControllerRecord& r, const VslConfigEntry& e) {
    // On a controller that cannot expand, the expansion row is checked as 0. The request itself is
    // refused separately in VslValidateConfiguration.
    const bool expands = VslControllerCaps(r) & ctlcaps::kExpansion;
    const uint32_t values[4] = {e.blinkRate, expands ? e.expansion : 0, 0, 0};
    for (uint32_t row = 0; row < 4; ++row) {
        if (!adjustmentOffered(r, row)) continue;
        const AdjustmentRange& a = r.adjustmentRanges[row];
        // The value is read as signed before widening, so 0xFFFFFFFF is compared with the range as
        // -1.
        const int64_t v = static_cast<int32_t>(values[row]);
        // Steps are counted from 0: with a step of 5, 10 passes and 12 does not. A step of 0 means
        // no step rule and must be tested first, as the remainder would divide by zero.
        if (v < a.lower || v > a.upper || (a.step != 0 && v % a.step != 0)) return false;
    }
    return true;
}

// The controller's current adjustments with the entry's blink rate and expansion.
void applyEntryAdjustments(Hvsl* h, VslControllerRecord& r, const VslConfigEntry& e) {
    // Starts from the values in force, because the call below takes all four rows and those the
    // entry does not mention must stay as they are.
    uint32_t values[4];
    std::memcpy(values, r.adjustmentValues, sizeof(values));
    if (adjustmentOffered(r, kRowBlink)) values[kRowBlink] = e.blinkRate;
    if (adjustmentOffered(r, kRowExpansion) && (VslControllerCaps(r) & ctlcaps::kExpansion))
        values[kRowExpansion] = e.expansion;
    VslApplyControllerAdjustments(h, &r, values);
}

// Turns the view's origin into the start offset in the instance's frame buffer. The tiled
// calculation is used only in a tiled view and for an entry that has displays.
uint32_t startOffset(Hvsl* h, uint32_t instance, const VslConfigEntry& e, const VslControllerRecord& c) {
    const VslInstanceRecord& inst = h->instances[instance];
    const uint32_t bpp = inst.currentMode.bitsPerPixel;
    const uint32_t x = static_cast<uint32_t>(e.x), y = static_cast<uint32_t>(e.y);
    uint32_t offset = ((inst.flags & instflag::kTiledView) && e.displays != 0)
                          ? VslDisplayStartOffset(c, x, y, inst.pitch, bpp)
                          : VslLinearOffset(x, y, inst.pitch, bpp);
    // At 24 bits per pixel the offset is rounded down to a multiple of 24, so 100 becomes 96. The
    // base is added afterwards and takes no part in the rounding.
    if (bpp == 24) offset -= offset % 24;
    return offset + inst.frameBufferBase;
}

}  // namespace

// Byte offset of a pixel in a surface laid out in tiles of tw bytes by th lines, with the pitch in
// pixels. A depth below 8 or a zero pitch gives 0.
uint32_t VslTiledPositionToOffset(uint32_t tw, uint32_t th, uint32_t bitsPerPixel, uint32_t pitch, uint32_t x,
                                  uint32_t y) {
    if (bitsPerPixel < 8 || pitch == 0) return 0;
    const uint32_t bp = VslBytesPerPixel(bitsPerPixel);
    // Whole tiles in one line of the surface. A zero tile size, or a line shorter than one tile,
    // falls back to the plain linear offset.
    const uint32_t n = (tw == 0) ? 0 : bp * pitch / tw;
    if (tw == 0 || th == 0 || n == 0) return (x + y * pitch) * bp;
    const uint32_t t = tw * th;
    // Line within the tile, byte within that line, tiles to the left, then full tile rows above.
    // With tw 64, th 8, 4 bytes per pixel and pitch 1024, the pixel at x 20, y 10 gives 128 + 16 +
    // 512 + 32768 = 33424.
    return tw * (y % th) + (x * bp) % tw + t * ((x * bp) / tw) + bp * pitch * th * (y / th);
}

// Lifts the large desktop restriction when at most one display is connected. Clearing the rule bit
// means that a later call does nothing unless the bit has been set again.
void VslApplyLargeDesktopRule(Hvsl* h) {
    constexpr uint32_t kRestrictLargeDesktop2 = 0x8000;
    uint32_t connected = 0;
    for (uint32_t m = h->connectedMask; m; m &= m - 1) ++connected;
    if (connected > 1 || !(h->rules2 & kRestrictLargeDesktop2)) return;
    h->rules2 &= ~kRestrictLargeDesktop2;
    h->stateFlags |= vslstate::kWriteRestrictLargeDesktop;
    // Called after the rule bit is cleared, so the default modes are computed without the
    // restriction.
    VslComputeDefaultModes(h);
    // Marks the default mode of instance 0 as set, which keeps chooseCommonDepth from replacing
    // it.
    h->instances[0].defaultModeSet = 1;
}

// Returns 1 on success. Otherwise 5 is an instance out of range, 7 the panel rule for the primary,
// 2 too many displays or none left to give, 6 fewer connected displays than enabled instances, 3
// no controller to be had, and 4 no common colour depth. Displays come from the regular selection,
// then the current map, then assignByHand.
uint32_t VslEnableInstance(Hvsl* h, uint32_t instance) {
    // An instance needs a controller of its own, so on a board with one controller instance 1 is
    // refused here.
    if (instance >= h->controllerCount || instance >= kMaxInstances) return 5;
    if ((h->rules3 & maprule::kForceLcdOnPrimary3) && instance != 0 && VslLcdSharesController(h)) return 7;
    if ((h->rules3 & maprule::kRestrict2Active3) && VslCountConnectedDisplays(h) > 2 && VslHasDualDisplayController(h))
        return 2;
    VslInstanceRecord& inst = h->instances[instance];
    // The core enables an instance again when it validates the first mode:
    // the instance is chosen afresh, not counted twice.
    if (inst.flags & instflag::kEnabled) {
        inst.flags &= ~instflag::kEnabled;
        // The count is lowered here because it is raised again below; without this, enabling an
        // instance twice would make one instance look like two.
        if (h->enabledInstances > 0) h->enabledInstances--;
        for (uint32_t c = 0; c < h->controllerCount; ++c)
            if (h->instanceControllers[instance] & (1u << c)) h->controllers[c].flags &= ~ctlflag::kAssigned;
        h->instanceControllers[instance] = 0;
    }
    VslReadLastDisplays(h);
    // The count and the flag are set before the selection, so it runs with this instance counted
    // as enabled. The failing paths below have to take both back.
    h->enabledInstances++;
    inst.flags |= instflag::kEnabled;
    VslSelectDisplays(h, instance);
    VslApplyLargeDesktopRule(h);

    uint32_t result = 1;
    Split split;
    // A controller that was selected without a display is of no use to the instance and is
    // dropped, which leaves it open to the fallbacks.
    for (uint32_t c = 0; c < h->controllerCount; ++c)
        if ((h->instanceControllers[instance] & (1u << c)) && h->controllers[c].displays == 0)
            h->instanceControllers[instance] &= ~(1u << c);
    if (instanceDisplays(h, instance) == 0) {
        uint32_t controllers = 0, displays[kMaxControllers] = {};
        if (VslCheckCurrentMap(h, instance, &controllers, displays)) {
            h->instanceControllers[instance] = controllers;
            for (uint32_t c = 0; c < h->controllerCount; ++c)
                if (controllers & (1u << c)) h->controllers[c].displays = displays[c];
        } else if (VslCountConnectedDisplays(h) < h->enabledInstances) {
            // Leaves at once with the count and the flag taken back; there is no controller to
            // release and no event to send.
            h->enabledInstances--;
            inst.flags &= ~instflag::kEnabled;
            return 6;
        } else {
            result = assignByHand(h, instance, &split);
        }
    }
    // With a single instance there is no other mode to agree with, so the depth check is skipped.
    if (result == 1 && h->enabledInstances == 2 && !chooseCommonDepth(h, instance)) {
        // The display masks are cleared before undoSplit, not after: the controller taken may be
        // the very one being cleared, and its restored displays would be lost.
        for (uint32_t c = 0; c < h->controllerCount; ++c)
            if (h->instanceControllers[instance] & (1u << c)) h->controllers[c].displays = 0;
        h->instanceControllers[instance] = 0;
        undoSplit(h, &split);
        result = 4;
    }
    if (result == 1) {
        for (uint32_t c = 0; c < h->controllerCount; ++c)
            if (h->instanceControllers[instance] & (1u << c)) h->controllers[c].flags |= ctlflag::kAssigned;
        VslLoadDriverGamma(h, instance);
        notify(h, instance, kNotifyEnabled);
        // The other instance's display driver hears that its controller's
        // displays were re-assigned, as after the mode set's assignment.
        if (split.controller != kMaxControllers)
            PostDisplayDriverMessage(h->device, vslmsg::kControllerAssigned, 0, nullptr);
    } else {
        h->enabledInstances--;
        inst.flags &= ~instflag::kEnabled;
    }
    // The count is read after a failure has been rolled back, so a second instance that could not
    // be enabled sends no event.
    if (h->enabledInstances == 2) secondInstanceEvent(h, kEventSecondInstanceOn);
    return result;
}

// With keep nonzero the hardware is left as it is: no output is switched off, no controller
// blanked and the BIOS state is not updated. The records are cleared either way. A disabled or
// out-of-range instance is ignored.
void VslDisableInstance(Hvsl* h, uint32_t instance, uint32_t keep) {
    if (instance >= kMaxInstances || !(h->instances[instance].flags & instflag::kEnabled)) return;
    VslInstanceRecord& inst = h->instances[instance];
    // Sent before anything is changed, while the instance's records still describe what it shows.
    notify(h, instance, kNotifyDisabling);
    inst.flags &= ~(instflag::kEnabled | instflag::kModeSet);
    for (uint32_t c = 0; c < h->controllerCount; ++c) {
        if (!(h->instanceControllers[instance] & (1u << c))) continue;
        VslControllerRecord& r = h->controllers[c];
        for (uint32_t i = 0; i < h->displayCount; ++i) {
            if (!(r.displays & (1u << i))) continue;
            VslDisplayRecord& d = h->displays[i];
            // Looks at kActive, so it has to come before the flag is cleared below.
            if (!keep && (d.flags & dspflag::kActive)) VslDisableDisplayOutput(h, &d);
            d.controller = kNoController;
            d.flags &= ~dspflag::kActive;
        }
        // Blanked while the record still names its displays and flags, which are wiped next.
        if (!keep) VslBlankController(h, &r);
        r.displays = r.displayTypes = 0;
        r.flags &= ~(ctlflag::kInUse | ctlflag::kAssigned);
    }
    inst.currentMode = inst.previousMode = VslModeRecord{};
    h->instanceControllers[instance] = 0;
    if (!keep) VslUpdateBiosDisplayState(h, 0, 0);
    // The old count is kept so that the event goes out only on the step from two instances to one.
    uint32_t was = h->enabledInstances;
    if (h->enabledInstances > 0) h->enabledInstances--;
    if (was == 2) secondInstanceEvent(h, kEventSecondInstanceOff);
}

// Checks a proposed configuration without applying any of it. Malformed input is refused at once;
// later failures are noted and the checks go on, with the first status returned.
uint32_t VslValidateConfiguration(Hvsl* h, uint32_t instance, const VslConfigEntry* entries, uint32_t count) {
    if (instance >= kMaxInstances || entries == nullptr || count < 1 || count > h->controllerCount) return kStatusBad;
    // One bit per existing display: a count of 3 gives 0b111.
    const uint32_t valid = (1u << h->displayCount) - 1;
    // This pass covers all entries before the real checks start, because those use the controller
    // number as an array index.
    for (uint32_t i = 0; i < count; ++i) {
        if (entries[i].controller >= h->controllerCount) return kStatusBad;
        // A display bit at or above the display count is refused before any display is looked at.
        if (entries[i].displays & ~valid) return kStatusBad;
    }
    uint32_t result = kStatusOk;
    auto fail = [&](uint32_t status) {
        if (result == kStatusOk) result = status;
    };
    uint32_t proposed[kMaxControllers] = {};
    for (uint32_t i = 0; i < count; ++i) {
        const VslControllerRecord& r = h->controllers[entries[i].controller];
        // Entries that name the same controller are merged, so the rule for the whole
        // configuration sees the union of their types.
        proposed[entries[i].controller] |= typeMaskOf(h, entries[i].displays, r.flags & ctlflag::kExpansion);
    }
    uint32_t plain[kMaxControllers] = {proposed[0] & dtype::kAll, proposed[1] & dtype::kAll};
    if (!VslConfigurationAllowed(h, plain)) fail(kStatusBad);

    const VslModeRecord& current = h->instances[instance].currentMode;
    uint32_t seen = 0, allTypes = 0;
    VslModeRecord modes[kMaxControllers] = {};
    uint32_t masks[kMaxControllers] = {};
    for (uint32_t i = 0; i < count; ++i) {
        const VslConfigEntry& e = entries[i];
        const uint32_t c = e.controller;
        const VslControllerRecord& r = h->controllers[c];
        // Here the expansion bit is the one the entry asks for, whereas the pass above took the
        // controller's present state.
        const uint32_t t = typeMaskOf(h, e.displays, e.expansion != 0);
        allTypes |= t;
        // A controller assigned elsewhere cannot be claimed; one that is unassigned can.
        if ((r.flags & ctlflag::kAssigned) && !(h->instanceControllers[instance] & (1u << c))) fail(kStatusBad);
        // A display may appear in one entry only, since two controllers cannot drive it at once.
        if (e.displays & seen) fail(kStatusBad);
        seen |= e.displays;
        if (!entryTypesAllowed(h, c, t) || !VslCheckPanelLimit(h, e.displays)) fail(kStatusBad);
        if (e.expansion && !(VslControllerCaps(r) & ctlcaps::kExpansion)) fail(kStatusBad);
        if (e.width > current.width || e.height > current.height) fail(kStatusBad);
        // An entry without displays leaves its mode and mask zero, so it adds no load to the mode
        // check after the loop.
        if (e.displays != 0) {
            modes[c] = VslModeRecord{0, e.width, e.height, current.bitsPerPixel, e.refresh};
            masks[c] = e.displays;
            if (!viewFits(e, current)) fail(kStatusBad);
        }
        if (brightnessActive(h) && !VslCheckOverlayValue(h, &r, kBrightnessRecord, e.brightness)) fail(kStatusBad);
        if (!adjustmentsFit(r, e)) fail(kStatusBad);
        // While switching is locked, an entry passes only if it leaves the displays and the
        // expansion as they are. Changes of position or brightness, for instance, are not stopped
        // by this test.
        if (switchingLocked(h)) {
            // An idle controller counts as showing nothing, even if its record still lists
            // displays.
            uint32_t now = (r.flags & ctlflag::kInUse) ? r.displays : 0;
            bool expansionDiffers =
                (VslControllerCaps(r) & ctlcaps::kExpansion) && (e.expansion != 0) != expansionOnSomewhere(h);
            // A failure noted earlier takes precedence over the switching refusal.
            if (e.displays != now || expansionDiffers) return result == kStatusOk ? kStatusSwitchRefused : result;
        }
    }
    // Has to wait for the loop to end, as it weighs the modes of all controllers together.
    if (seen != 0 && !VslCheckModesExact(h, modes, masks)) fail(kStatusBad);
    constexpr uint32_t kAnalog = dtype::kCrt | dtype::kCrt2;
    // These two rules look at the types of all entries together, so they also bar the pair on
    // separate controllers; VslEntryTypesAllowed covers one controller at a time.
    if ((h->rules1 & maprule::kNoCrtAndTvActive1) && (allTypes & dtype::kTv) && (allTypes & kAnalog)) fail(kStatusBad);
    if ((h->rules2 & maprule::kNoCvAndTvActive2) && (allTypes & dtype::kTv) && (allTypes & dtype::kCv))
        fail(kStatusBad);
    return result;
}

// Validates first and changes nothing on a refusal. One pass over the entries then claims and
// releases controllers, and a second fills in their records and programs them. After that the
// display records, idle controllers, saved maps and BIOS state are brought into line with the
// result.
uint32_t VslApplyConfiguration(Hvsl* h, uint32_t instance, const VslConfigEntry* entries, uint32_t count) {
    if (uint32_t status = VslValidateConfiguration(h, instance, entries, count)) return status;
    VslInstanceRecord& inst = h->instances[instance];
    bool reprogram[kMaxControllers] = {};
    bool tellBios = false, anyReprogrammed = false;
    // This pass finishes before any programming starts, so a display that moves between two
    // controllers has been let go by the old one before the new one is set up.
    for (uint32_t i = 0; i < count; ++i) {
        const VslConfigEntry& e = entries[i];
        VslControllerRecord& r = h->controllers[e.controller];
        h->instanceControllers[instance] |= 1u << e.controller;
        r.flags |= ctlflag::kAssigned;
        const bool expansion = e.expansion != 0;
        if (expansion != ((r.flags & ctlflag::kExpansion) != 0)) {
            reprogram[e.controller] = true;
            r.expansionChanged = 1;
        }
        // Any difference in size, rate, origin or displays calls for a full re-program, and the
        // entry can also demand one by flag.
        if (e.width != r.currentMode.width || e.height != r.currentMode.height ||
            e.refresh != r.currentMode.refreshRate || e.x != r.displayWindow.left || e.y != r.displayWindow.top ||
            e.displays != r.displays || (e.flags & vslesc::kConfigReprogram))
            reprogram[e.controller] = true;
        if (reprogram[e.controller]) VslReleaseController(h, &r);
    }
    inst.previousMode = inst.currentMode;
    for (uint32_t i = 0; i < count; ++i) {
        const VslConfigEntry& e = entries[i];
        const uint32_t c = e.controller;
        VslControllerRecord& r = h->controllers[c];
        VslModeRecord mode{};
        // An entry with no width or no height keeps an all-zero mode, which also rules out a
        // panning window below.
        if (e.width != 0 && e.height != 0)
            mode = VslModeRecord{inst.currentMode.flags & 0xA00, e.width, e.height, inst.currentMode.bitsPerPixel,
                                 e.refresh};
        if (e.keepView) {
            r.sizeLimitWidth = e.width, r.sizeLimitHeight = e.height;
            r.flags |= ctlflag::kSizeLimited;
        } else {
            r.flags &= ~ctlflag::kSizeLimited;
        }
        // The view is what the controller shows of the desktop; a panning
        // window is the viewport it may roam, else the viewport is the desktop.
        r.displayWindow = {e.x, e.y, e.x + static_cast<int32_t>(mode.width), e.y + static_cast<int32_t>(mode.height)};
        const int32_t window[4] = {e.left, e.top, e.right, e.bottom};
        const bool panning = (e.left | e.top | e.right | e.bottom) != 0 && mode.width != 0 && mode.height != 0;
        if (panning) {
            r.flags |= ctlflag::kViewportPanned;
            r.viewport = {e.left, e.top, e.right, e.bottom};
            // The stored window is compared first, so the write flag is raised only when something
            // has changed. The branch without panning does the same against four zeros.
            if (std::memcmp(h->viewLockData[c], window, sizeof(window)) != 0) {
                std::memcpy(h->viewLockData[c], window, sizeof(window));
                h->stateFlags |= vslstate::kWriteViewLock;
            }
        } else {
            r.flags &= ~ctlflag::kViewportPanned;
            r.viewport = {0, 0, static_cast<int32_t>(inst.currentMode.width), static_cast<int32_t>(inst.currentMode.height)};
            const int32_t zero[4] = {};
            if (std::memcmp(h->viewLockData[c], zero, sizeof(zero)) != 0) {
                std::memset(h->viewLockData[c], 0, sizeof(h->viewLockData[c]));
                h->stateFlags |= vslstate::kWriteViewLock;
            }
        }
        r.desktopWidth = inst.currentMode.width, r.desktopHeight = inst.currentMode.height;
        r.pitch = inst.pitch;
        uint32_t offset = inst.frameBufferBase;
        // Such an object takes the view's x and y itself, so the offset stays at the frame buffer
        // base. For the others the origin is folded into the offset.
        if (r.ops->OperationMask2 & opmask2::kSetCrtc2Offset) {
            // A controller about to be re-programmed is skipped, because it receives its start
            // with the programming below.
            if (!reprogram[c] && r.ops->SetCrtc2Offset) {
                uint32_t xy[2] = {static_cast<uint32_t>(e.x), static_cast<uint32_t>(e.y)};
                r.ops->SetCrtc2Offset(r.handle, c, xy, nullptr);
            }
        } else {
            offset = startOffset(h, instance, e, r);
            if (!reprogram[c] && (r.ops->OperationMask & opmask::kSetDisplayOffset) && r.ops->SetDisplayOffset) {
                r.ops->SetDisplayOffset(r.handle, c, offset);
                // In a tiled view the object may also need the view's line, passed in a call of
                // its own after the offset.
                if ((inst.flags & instflag::kTiledView) && (r.ops->OperationMask2 & opmask2::kPitchAdjust) &&
                    r.ops->SetCrtcPitchAdjust) {
                    uint32_t y = static_cast<uint32_t>(e.y);
                    r.ops->SetCrtcPitchAdjust(r.handle, c, &y, nullptr);
                }
            }
        }
        if (brightnessActive(h)) VslApplyOverlayValue(h, &r, kBrightnessRecord, e.brightness);
        // Unlike the start offset, the adjustments are applied whether or not the controller is
        // re-programmed.
        applyEntryAdjustments(h, r, e);
        if (reprogram[c]) {
            r.flags |= ctlflag::kModeSetInProgress;
            VslProgramController(h, &mode, &r, e.displays, offset, inst.pitch);
            r.flags &= ~ctlflag::kModeSetInProgress;
            // The configuration's records stand whatever the programming answered.
            r.displays = e.displays;
            r.currentMode = mode;
            if (e.displays != 0) r.flags |= ctlflag::kInUse;
            else r.flags &= ~ctlflag::kInUse;
            anyReprogrammed = true;
        }
        // Refresh rates are remembered only for a spanning desktop, and marked for writing only
        // when a nonzero rate differs from the stored one.
        if ((inst.currentMode.flags & kSpanningMode) && e.refresh != 0 && e.refresh != h->refreshRateData[c]) {
            h->refreshRateData[c] = e.refresh;
            h->stateFlags |= vslstate::kWriteRefreshRates;
        }
        if (e.flags & vslesc::kConfigTellBios) tellBios = true;
    }
    uint32_t selectedTypes = 0;
    for (uint32_t i = 0; i < h->displayCount; ++i) {
        // The owner of each display is worked out afresh from the masks of all controllers,
        // including those that had no entry. A display that no controller lists is switched off.
        VslDisplayRecord& d = h->displays[i];
        d.controller = kNoController;
        for (uint32_t c = 0; c < h->controllerCount; ++c)
            if (h->controllers[c].displays & (1u << i)) d.controller = c;
        if (d.controller == kNoController) {
            VslDisableDisplayOutput(h, &d);
        } else {
            selectedTypes |= d.object->DisplayType & dtype::kAll;
            h->stateFlags |= vslstate::kWriteLastSelected;
        }
        if (d.object->DisplayProperties & dprop::kDetectAfterEdid) {
            // Updates the connected mask as well, which the map key below is built from.
            VslRedetectDisplay(h, &d);
            if (d.flags & dspflag::kConnected) h->connectedMask |= 1u << i;
            else h->connectedMask &= ~(1u << i);
        }
    }
    // Goes over all controllers, so one that was idle before and had no entry is blanked too.
    for (uint32_t c = 0; c < h->controllerCount; ++c) {
        VslControllerRecord& r = h->controllers[c];
        if (r.flags & ctlflag::kInUse) continue;
        VslBlankController(h, &r);
        // Controller 0 alone may run a power state that two controllers could not.
        if (c == 1 && (h->controllers[0].flags & ctlflag::kInUse)) {
            VslPowerStateRequest request{sizeof(request), h->ecodriveRequested};
            VslSwitchPowerState(h, instance, 0, &request);
        }
        // A dropped controller is free again; the instance's only one stays its own.
        if ((h->instanceControllers[instance] & (1u << c)) && h->instanceControllers[instance] != (1u << c)) {
            // With 0b11 owned and controller 1 idle, 0b01 remains. With only 0b10 owned, the
            // instance keeps it although it is idle, so that it is not left without a controller.
            h->instanceControllers[instance] &= ~(1u << c);
            r.flags &= ~ctlflag::kAssigned;
        }
        if (h->enabledInstances == 1 && h->controllerCount > 1 && (inst.currentMode.flags & kSpanningMode))
            PostDisplayDriverMessage(h->device, kAssignmentChanged, 0, nullptr);
    }
    // The map tables have one half for a single instance and one for two.
    const uint32_t n = h->enabledInstances > 1 ? 1 : 0;
    uint32_t key = selectedTypes;
    // Unless the selection scheme rule is set, the key covers the connected types as well as the
    // selected ones, so the same selection is stored apart for different sets of attached
    // displays.
    if (!(h->rules1 & maprule::kSelectionScheme1)) key |= VslTypesOfDisplays(h, h->connectedMask);
    h->currentMapEntry = &h->objectData[n][key];
    if (!(h->rules3 & maprule::kLcdOnCrtc1Always3)) {
        VslCaptureDisplayMap(h, &h->objectData[n][key]);
        if (h->enabledInstances == 2) VslMirrorMapForOneInstance(h, key, h->objectData);
    }
    // This second table is keyed by the selected types alone, and is written even when the rule
    // above skips the first.
    VslCaptureDisplayMap(h, &h->selectObjectData[n][selectedTypes]);
    uint32_t selected = 0;
    for (uint32_t c = 0; c < h->controllerCount; ++c) selected |= h->controllers[c].displays;
    uint32_t selectedCount = 0;
    for (uint32_t m = selected; m; m &= m - 1) ++selectedCount;
    if (h->enabledInstances == 2 && selectedCount > 1)
        VslMirrorMapForOneInstance(h, selectedTypes, h->selectObjectData);
    // Cleared first, so that nothing of the previous map survives the capture.
    h->currentMap = VslDisplayMap{};
    VslCaptureDisplayMap(h, &h->currentMap);
    h->selectedMask = selected;
    // The BIOS state is updated only if a controller was re-programmed; a single entry with the
    // flag is enough to pass 1 as the last argument.
    if (anyReprogrammed) VslUpdateBiosDisplayState(h, 0, tellBios ? 1 : 0);
    return kStatusOk;
}

}  // namespace hlxqm
