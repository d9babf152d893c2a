// Mode validation, the per-instance mode list and the mode set.
#include "miniport/vsl/mode_set.h"

#include <cstdio>
#include <cstring>

#include "miniport/core/interrupt.h"
#include "miniport/core/services.h"
#include "miniport/vsl/controller_glue.h"
#include "miniport/vsl/ddc_access.h"
#include "miniport/vsl/display_output.h"
#include "miniport/vsl/display_records.h"
#include "miniport/vsl/display_adjustments.h"
#include "miniport/vsl/edid.h"
#include "miniport/vsl/gamma.h"
#include "miniport/vsl/power_states.h"

namespace hlxqm {

namespace {

// Rule bits of this file, by rule word.
constexpr uint32_t kNoForceBoot1 = 0x40, kRestrict8bppOn2nd1 = 0x80, kDisplaysRestrictModes1 = 0x8,
                   kRestrictByPanel1 = 0x200000, kSavePanLock1 = 0x40000000;
constexpr uint32_t kRestrictLowest2 = 0x4000, kRestrictLargeDesktop2 = 0x8000, kDynamicBandwidthEnum2 = 0x20000,
                   kDoNotLowerView2 = 0x40000;
constexpr uint32_t kNo1400PanelRule3 = 0x10, kNoCustomRefresh3 = 0x40, kBandwidthModeEnum3 = 0x100,
                   kEnumRestrictModes3 = 0x200, kMatchEdidFirst3 = 0x400, kLcdResolutionMessage3 = 0x4000,
                   kRegistryAccess3 = 0x80000, kDfpResolutionMessage3 = 0x400000, kModePruning3 = 0x1000000,
                   kConfigChangeMessage3 = 0x20000000, kDynamicFixedDisplayModes3 = 0x80000000;

// The display types whose largest mode is treated as a fixed panel size by the expansion,
// panel-limit and native-timing code below.
constexpr uint32_t kFixedPanelTypes = dtype::kLcd | dtype::kDfp | dtype::kDfpx;
// Added to a set of display types, next to the real type bits, when a controller with expansion on
// drives a fixed panel. Code that compares types masks with dtype::kAll first, which would
// otherwise be upset by extra bits.
constexpr uint32_t kExpansionTypeBit = 0x20000000;
// Where the search for the smallest display in fitsDisplayLimits starts. An instance that drives
// no display is therefore held to 4096 by 4096.
constexpr uint32_t kLimitStart = 4096;
// Display flags of the mode set: assigned by a mode set, adjustments to reload.
constexpr uint32_t kDisplayModeSet = 0x1000, kReloadAdjustments = 0x200;
// Controller-object bits the mode set consults.
constexpr uint32_t kOpModeSetBrackets = 0x80000000u, kOpBiosDisplayState = 0x8000;
// The order a free display is chosen in when a controller is given to an instance.
constexpr uint32_t kAssignOrder[] = {dtype::kLcd, dtype::kCrt, dtype::kTv, dtype::kDfp, dtype::kCrt2, dtype::kDfpx,
                                     dtype::kCv};
// The order a display type is preferred in when several types ask for one timing.
constexpr uint32_t kTimingOrder[] = {dtype::kLcd, dtype::kDfp, dtype::kDfpx, dtype::kTv, dtype::kCv, dtype::kCrt,
                                     dtype::kCrt2};

// The range test comes first because a shift by 32 or more is undefined in C++; an index that high
// simply counts as not set.
bool bit(uint32_t mask, uint32_t i) { return i < 32 && (mask >> i & 1); }

// Flags are left out on purpose of the comparison: a request carries request flags and a stored
// mode may carry others, yet both name the same mode.
bool sameMode(const VslModeRecord& a, const VslModeRecord& b) {
    return a.width == b.width && a.height == b.height && a.bitsPerPixel == b.bitsPerPixel &&
           a.refreshRate == b.refreshRate;
}
bool sameSizeDepth(const VslModeRecord& a, const VslModeRecord& b) {
    return a.width == b.width && a.height == b.height && a.bitsPerPixel == b.bitsPerPixel;
}
// True only when all wanted displays are in the mask, and also when none is wanted. With wanted
// 0b011, mask 0b111 passes and 0b001 fails.
bool covers(uint32_t mask, uint32_t wanted) { return (mask & wanted) == wanted; }

// A table entry holds two display masks: controller 0 reads the first, any other index the second.
uint32_t entryMask(const VslModeTableEntry& e, uint32_t controller) {
    return controller == 0 ? e.DisplayMask0 : e.DisplayMask1;
}

// Bytes a desktop of the mode takes; the depth rounds up to whole bytes.
uint64_t desktopBytes(const VslModeRecord& m) { return uint64_t{(m.bitsPerPixel + 7) / 8} * m.width * m.height; }

bool fitsMemory(const Hvsl* h, const VslInstanceRecord& inst, const VslModeRecord& m) {
    // The instance may use the shared pool plus the extra memory it already holds. The sum and the
    // product are 64 bits wide. A 1280x1024 desktop at 32 bits needs 4 * 1280 * 1024 = 5242880
    // bytes.
    return desktopBytes(m) <= uint64_t{h->frameBufferSizeForViews} + inst.memoryShare;
}

// The table entry of a mode: exact, or (with `sameSizeCounts`) an entry of
// the same size and depth at the place the mode would go. `at` gets the
// place either way.
bool lookUp(const Hvsl* h, const VslModeRecord& m, bool sameSizeCounts, uint32_t* at) {
    if (VslFindMode(h, &m, at)) return true;
    // The place for a mode smaller than the whole table can lie one past the last entry, so it is
    // checked before the entry is read.
    if (!sameSizeCounts || *at >= VslModeCount(h)) return false;
    return sameSizeDepth(VslModeEntries(h)[*at].Mode, m);
}

// Only enabled instances count as owners. Instance 0 is also the answer when nobody owns the
// controller, so the result can be used as an index without a check but does not prove ownership.
uint32_t owningInstance(const Hvsl* h, uint32_t controller) {
    for (uint32_t i = 0; i < kMaxInstances; ++i)
        if ((h->instances[i].flags & instflag::kEnabled) && bit(h->instanceControllers[i], controller)) return i;
    return 0;
}

uint32_t enabledInstances(const Hvsl* h) {
    uint32_t n = 0;
    for (const VslInstanceRecord& i : h->instances) n += (i.flags & instflag::kEnabled) ? 1 : 0;
    return n;
}

void notify(Hvsl* h, VslNotification* n) {
    // The receiver gets the size with each notification, so callers need to fill only the other
    // fields.
    n->size = sizeof(*n);
    HandleVslNotification(h->device, n);
}

void notifyInstance(Hvsl* h, uint32_t type, uint32_t instance) {
    VslNotification n{};
    n.type = type;
    n.instance = instance;
    notify(h, &n);
}

// Word 5 of notifications 5 and 6, taken before the controller changes.
uint32_t changeFlags(const Hvsl* h, const VslControllerRecord& c, const VslModeRecord& mode, uint32_t displayMask) {
    // Bit 0x2 means the size changes, 0x1 that an expanding controller will show less than a
    // panel's full size, 0x4 that a scaler change is pending. Going from 1024x768 to 800x600 on an
    // expanded 1024x768 panel gives 0x3.
    uint32_t flags = 0;
    if (mode.width != c.currentMode.width || mode.height != c.currentMode.height) flags |= 0x2;
    if (c.flags & ctlflag::kExpansion) {
        for (uint32_t k = 0; k < h->displayCount; ++k) {
            const VslDisplayRecord& d = h->displays[k];
            if (bit(displayMask, k) && (d.object->DisplayType & kFixedPanelTypes) &&
                (mode.width < d.largestMode.width || mode.height < d.largestMode.height))
                flags |= 0x1;
        }
    }
    if (c.pendingScaler & 1) flags |= 0x4;
    return flags;
}

// Notifications 5 and 6: what is about to change, or changed, on a controller.
void notifyController(Hvsl* h, uint32_t type, const VslControllerRecord& c, const VslModeRecord& mode,
                      uint32_t displayMask, uint32_t flags) {
    VslNotification n{};
    n.type = type;
    n.controller = c.index;
    n.instance = owningInstance(h, c.index);
    const VslInstanceRecord& inst = h->instances[n.instance];
    const VslModeRecord& now = inst.currentMode;
    const VslModeRecord& before = inst.previousMode;
    // Compares the instance's two stored modes, not the controller's. VslSetModeEx moves
    // currentMode to previousMode before it programs anything, so both notifications see the same
    // pair. A change of refresh alone does not count.
    if (now.width != before.width || now.height != before.height || now.bitsPerPixel != before.bitsPerPixel)
        n.modeChanged = 1;
    n.flags = flags;
    n.desktopWidth = c.desktopWidth;
    n.desktopHeight = c.desktopHeight;
    // Without displays the controller is being switched off, and the mode in the notification
    // stays zero.
    if (displayMask) n.mode = mode;
    notify(h, &n);
}

// Gives the figures the controller holds back to its object.
void giveBackBandwidth(VslControllerRecord* c) {
    VslControllerObject* o = c->ops;
    // The first two held figures came from the main pool and the third from the alternate pool, so
    // each must go back to its own.
    o->AvailableBandwidth = HcuFixedAdd(HcuFixedAdd(o->AvailableBandwidth, c->heldBandwidth[0]), c->heldBandwidth[1]);
    o->AvailableBandwidthAlt = HcuFixedAdd(o->AvailableBandwidthAlt, c->heldBandwidth[2]);
    // Clearing them makes a second call add nothing. VslReprogramController depends on this: it
    // releases the controller, and VslProgramController then gives back once more.
    for (HcuFixed& f : c->heldBandwidth) f = HcuFixed{};
}

void postMessage(Hvsl* h, uint32_t code) { PostDisplayDriverMessage(h->device, code, 0, nullptr); }

// The refresh a request asks for, from its flags, and whether the refresh is only an upper bound.
void resolveRefresh(const Hvsl* h, VslModeRecord* m, uint32_t* matchFlags) {
    // The flags are tested in this order, so a fixed 60 Hz wins over the default and the default
    // over the kept rate. Keeping a rate of 0 takes the optimum frequency. With none of the flags,
    // the given rate becomes an upper limit for the match.
    if (m->flags & reqflag::kAt60) m->refreshRate = 60;
    else if (m->flags & reqflag::kDefaultRefresh) m->refreshRate = h->optimumFrequency;
    else if (m->flags & reqflag::kKeepRefresh) m->refreshRate = m->refreshRate ? m->refreshRate : h->optimumFrequency;
    else *matchFlags |= matchflag::kRefreshBound;
    // A request below 640x480 lets VslMatchModes go down to 320x200; otherwise its fallback is
    // 640x480.
    if (m->width < 640 || m->height < 480) *matchFlags |= matchflag::kSmall;
}

bool isRestrict8bpp(const Hvsl* h, uint32_t instance, const VslModeRecord& m) {
    // Instance 0 is exempt, and only 8 bits per pixel is affected.
    return (h->rules1 & kRestrict8bppOn2nd1) && instance != 0 && m.bitsPerPixel == 8;
}

// Collects the displays of all controllers given to the instance, whether or not they are in use.
uint32_t instanceDisplays(const Hvsl* h, uint32_t instance) {
    uint32_t mask = 0;
    for (uint32_t c = 0; c < h->controllerCount; ++c)
        if (bit(h->instanceControllers[instance], c)) mask |= h->controllers[c].displays;
    return mask;
}

// Request flag 0x40: the mode must fit the smallest display of the instance's controllers.
bool fitsDisplayLimits(const Hvsl* h, uint32_t instance, const VslModeRecord& m) {
    uint32_t w = kLimitStart, ht = kLimitStart;
    uint32_t mask = instanceDisplays(h, instance);
    for (uint32_t k = 0; k < h->displayCount; ++k) {
        const VslModeRecord& big = h->displays[k].largestMode;
        // Width and height are replaced as a pair whenever either is smaller, so the limit is the
        // size of one real display. From 1600x1200 and 1280x1024 the second remains, and a
        // 1400x1050 request is refused.
        if (bit(mask, k) && (big.width < w || big.height < ht)) {
            w = big.width;
            ht = big.height;
        }
    }
    return m.width <= w && m.height <= ht;
}

// A CRT without an identification block that a request at the default refresh
// would drive beyond what is known to be safe gets 60 Hz.
bool hasCrtWithoutEdid(const Hvsl* h, uint32_t mask) {
    for (uint32_t k = 0; k < h->displayCount; ++k) {
        const VslDisplayRecord& d = h->displays[k];
        if (bit(mask, k) && (d.object->DisplayType & (dtype::kCrt | dtype::kCrt2)) && !(d.flags & dspflag::kEdidParsed))
            return true;
    }
    return false;
}

// The desktop mode and displays each controller is asked for. Controllers of
// other instances keep what they show.
bool buildTargets(Hvsl* h, uint32_t instance, const VslModeRecord& m, const VslModeTableEntry& entry,
                  VslModeRecord targets[kMaxControllers], uint32_t masks[kMaxControllers], uint32_t refreshes[2]) {
    uint32_t own = h->instanceControllers[instance];
    VslModeRecord half{};
    uint32_t stacked = 0;
    bool large = entry.Mode.flags & modeflag::kLargeDesktop;
    if (large) {
        // A large desktop takes half of its picture on each of the first two controllers, so the
        // instance must own both.
        if (h->controllerCount < 2 || (own & 0x3) != 0x3) return false;
        if (!VslSplitLargeDesktopMode(h, &m, &half, &stacked)) return false;
    }
    for (uint32_t c = 0; c < kMaxControllers; ++c) {
        // Controllers that do not exist or show nothing keep a zero mode and mask, which the
        // matching and bandwidth code skips.
        targets[c] = VslModeRecord{};
        masks[c] = 0;
        if (c >= h->controllerCount) continue;
        const VslControllerRecord& r = h->controllers[c];
        if (bit(own, c)) {
            // Each controller of a large desktop gets the half size: 2560x1024 asks both for
            // 1280x1024.
            targets[c] = large ? half : m;
            masks[c] = r.displays;
            // Applied only to requests for the default refresh and only under the rule; a request
            // that names its rate is kept.
            if ((m.flags & reqflag::kDefaultRefresh) && (h->rules3 & kMatchEdidFirst3) &&
                hasCrtWithoutEdid(h, r.displays))
                targets[c].refreshRate = 60;
            // Comes after the 60 Hz rule, so a rate stored for this desktop size wins over it.
            // Zero means that none is stored.
            if (large && refreshes && refreshes[c]) targets[c].refreshRate = refreshes[c];
        } else if (r.flags & ctlflag::kInUse) {
            // Another instance's running controller is listed with its present mode because the
            // bandwidth test has to weigh the whole adapter.
            targets[c] = r.currentMode;
            masks[c] = r.displays;
        }
    }
    return true;
}

// The refresh a controller falls back to, and the fallback mode.
uint32_t defaultRefresh(const Hvsl* h, uint32_t mask) {
    uint32_t types = VslGetDisplayTypes(h, mask, 0) & dtype::kAll;
    // Applies only when component video is the sole type; together with another type the search
    // below goes on.
    if (types == dtype::kCv) return 29;
    for (uint32_t k = 0; k < h->displayCount; ++k) {
        const VslDisplayRecord& d = h->displays[k];
        // A panel slower than 60 Hz sets the fallback rate: with a default of 50 the answer is 50
        // rather than 60.
        if (bit(mask, k) && (d.object->DisplayType & dtype::kAll) == dtype::kLcd && d.defaultRefresh && d.defaultRefresh < 60)
            return d.defaultRefresh;
    }
    return 60;
}

// The lowest mode matching is willing to settle for on a controller. The comparison ignores depth,
// so matchOne checks the depth itself.
struct Fallback {
    uint32_t width, height, refresh;
    bool is(const VslModeRecord& m) const {
        return m.width == width && m.height == height && m.refreshRate == refresh;
    }
};

// One controller's matching from table position `from`; `first` allows the
// direct hit of the request. The chosen entry's index in `chosen`.
bool matchOne(Hvsl* h, uint32_t c, VslModeRecord want, uint32_t displays, uint32_t matchFlags, uint32_t from,
              bool first, const Fallback& fallback, uint32_t* chosen) {
    const VslModeTableEntry* table = VslModeEntries(h);
    uint32_t count = VslModeCount(h);
    const VslControllerRecord& r = h->controllers[c];
    // `want` is a copy, so the limit shapes this search without changing the caller's target. A
    // limit of 0 leaves that direction free.
    if (r.flags & ctlflag::kSizeLimited) {
        if (r.sizeLimitWidth && want.width > r.sizeLimitWidth) want.width = r.sizeLimitWidth;
        if (r.sizeLimitHeight && want.height > r.sizeLimitHeight) want.height = r.sizeLimitHeight;
    }
    uint32_t at = 0;
    // Later attempts skip this hit: they follow a failed bandwidth test, and taking the same entry
    // again would stop the walk from moving down.
    if (first && VslFindMode(h, &want, &at) && covers(entryMask(table[at], c), displays)) {
        *chosen = at;
        return true;
    }
    auto notAbove = [&](const VslModeRecord& e) { return e.width <= want.width && e.height <= want.height; };
    // With a bounded refresh, a requested rate of 0 means no limit, so the first entry of the
    // right size and depth serves.
    bool bounded = matchFlags & matchflag::kRefreshBound;
    uint32_t i = from;
    // First scan: the same size and depth at a rate not above the request. It ends at the first
    // smaller entry, and `i` stays there as the start of the two scans for smaller modes.
    for (; i < count; ++i) {
        const VslModeRecord& e = table[i].Mode;
        bool sameSize = e.width == want.width && e.height == want.height;
        if (!sameSize && notAbove(e)) break;
        if (sameSize && e.bitsPerPixel == want.bitsPerPixel &&
            (e.refreshRate <= want.refreshRate || (bounded && want.refreshRate == 0)) &&
            covers(entryMask(table[i], c), displays)) {
            *chosen = i;
            return true;
        }
    }
    // With mode pruning on, a size the displays cannot show is refused instead of being replaced
    // by a smaller one.
    if ((h->rules3 & kModePruning3) && !(matchFlags & matchflag::kNoPruning)) return false;
    // Exact requests and those that must keep the view accept a lower refresh but not a smaller
    // size.
    if (matchFlags & (matchflag::kExact | matchflag::kKeepView)) return false;
    // A candidate keeps the depth, is no larger in either direction and is supported by all the
    // displays. Entries with an odd aspect are not offered as substitutes.
    auto lower = [&](const VslModeTableEntry& e) {
        return e.Mode.bitsPerPixel == want.bitsPerPixel && !(e.Mode.flags & modeflag::kOddAspect) &&
               covers(entryMask(e, c), displays) && notAbove(e.Mode);
    };
    // The fallback mode ends this scan without being taken: a larger mode at
    // a lower refresh is preferred to it.
    for (uint32_t k = i; k < count; ++k) {
        if (fallback.is(table[k].Mode) && table[k].Mode.bitsPerPixel == want.bitsPerPixel) break;
        if (lower(table[k]) && table[k].Mode.refreshRate == want.refreshRate) {
            *chosen = k;
            return true;
        }
    }
    // Widens the last scan: for a request at 50 Hz no smaller mode at exactly 50 was found, so
    // rates up to 60 are now accepted. Requests of 60 or more keep their rate as the limit.
    if (want.refreshRate < 60) want.refreshRate = 60;
    for (uint32_t k = i; k < count; ++k) {
        if (lower(table[k]) && table[k].Mode.refreshRate <= want.refreshRate) {
            *chosen = k;
            return true;
        }
    }
    return false;
}

bool matchable(const Hvsl* h, uint32_t controllerMask, uint32_t c, const uint32_t masks[kMaxControllers],
               const VslModeRecord targets[kMaxControllers]) {
    // Skips controllers outside the mask and those with no display or no mode asked for, so idle
    // slots cannot make a match fail.
    return c < h->controllerCount && bit(controllerMask, c) && masks[c] != 0 && targets[c].width != 0;
}

// The figures a mode needs on a controller, display and second, weighed
// with `timing` (may be null: the object's own timing of the mode). A timing
// the object cannot weigh falls back to its own; a figure it cannot form is 0.
void modeFigures(const VslControllerRecord& r, const VslModeRecord& m, const VslCrtcTiming* timing,
                 HcuFixed* display, HcuFixed* second) {
    const VslControllerObject* o = r.ops;
    *display = HcuFixed{};
    *second = HcuFixed{};
    // The result of the retry is not tested: when the object cannot weigh its own timing either,
    // the figure stays 0 and adds nothing to the sums.
    if (!VslModeBandwidth(r, m, timing, display) && timing) VslModeBandwidth(r, m, nullptr, display);
    // The second figure is optional. Without the operation bit or the function it stays 0, and a
    // supplied timing is dropped on a retry just as for the first.
    if ((o->OperationMask2 & opmask2::kModeBandwidth2) && o->GetModeBandwidth2 &&
        !o->GetModeBandwidth2(r.handle, &m, timing, second) && timing)
        o->GetModeBandwidth2(r.handle, &m, nullptr, second);
}

// What the mode the controller runs now takes, weighed with the timing its
// CRTC was programmed with (an EDID or registry timing loads the memory by
// its own clock, not the table's).
void currentFigures(const VslControllerRecord& r, HcuFixed* display, HcuFixed* second) {
    VslCrtcTiming t{};
    modeFigures(r, r.currentMode, VslCurrentTiming(r, &t), display, second);
}

// What `mode` would take on the controller, weighed with the timing the
// displays of `displayMask` show it with.
void targetFigures(Hvsl* h, const VslControllerRecord& r, const VslModeRecord& mode, uint32_t displayMask,
                   HcuFixed* display, HcuFixed* second) {
    VslCrtcTiming t{};
    // The lookup is not strict, so a display without a matching EDID timing can still answer from
    // its other sources. If none does, the controller object's own timing is weighed.
    bool timed = VslGetDisplayTiming(h, VslGetDisplayTypes(h, displayMask, 0), &mode, &t, 0) != 0;
    modeFigures(r, mode, timed ? &t : nullptr, display, second);
}

// The timings the displays of a controller show a mode with, one entry per
// display with its type, for the controller object; displays not driven
// leave their entry zero (it does not count).
void timingList(const Hvsl* h, const VslControllerRecord& r, uint32_t mask,
                HcuDisplayTimingEntry (&list)[kHcuDisplayTimingEntries]) {
    // Display k uses list entry k, so the list must have at least as many entries as there are
    // displays.
    static_assert(kMaxDisplays <= kHcuDisplayTimingEntries);
    for (HcuDisplayTimingEntry& e : list) e = HcuDisplayTimingEntry{};
    for (uint32_t k = 0; k < kMaxDisplays; ++k) {
        // VslProgramController clears the timings before it looks them up, so a zero width marks a
        // display for which none was found.
        if (!bit(mask, k) || r.timings[k].mode.width == 0) continue;
        list[k].displayTypes = VslGetDisplayTypes(h, 1u << k, 0);
        // These words identify the monitor when the timing came from its EDID; for a registry
        // timing or the display object's own they are zero.
        list[k].reserved[0] = r.timingIdentity[k].manufacturerId;
        list[k].reserved[1] = r.timingIdentity[k].productCode;
        list[k].reserved[2] = r.timingIdentity[k].edidVersion;
        list[k].timing = r.timings[k].timing;
    }
}

// The power state the adapter runs the new mode in: the one last asked for,
// when the mode and the displays allow it. Another controller in use counts
// as a mode set over several controllers. A state the mode fits only at a
// lower depth is taken; marking the instance for the reduction is the
// power-state switch's part, so that its own re-set of the mode can carry it out.
void choosePowerState(Hvsl* h, const VslControllerRecord& c, const VslModeRecord& mode, uint32_t displayMask,
                      uint32_t types) {
    bool otherInUse = false;
    for (uint32_t i = 0; i < h->controllerCount; ++i)
        if (i != c.index && (h->controllers[i].flags & ctlflag::kInUse)) otherInUse = true;
    uint32_t displays = 0;
    // Each round clears the lowest set bit, so the loop runs once per display: 0b1010 becomes
    // 0b1000, then 0, and counts 2.
    for (uint32_t m = displayMask; m; m &= m - 1) ++displays;
    uint32_t changed = 0;
    VslSelectEcodriveState(h, h->ecodriveRequested, types, &mode, otherInUse ? 1 : 0, displays > 1 ? 1 : 0, 0,
                           &changed);
}

// The display's saved adjustments, with the per-mode position, size and sync
// when the mode changed, programmed again after the new mode.
void reloadAdjustments(Hvsl* h, VslDisplayRecord& d, const VslModeRecord& mode) {
    uint32_t values[kSavedAdjustmentWords] = {};
    VslLoadDisplayAdjustments(h, &d, values);
    // The values kept for this mode replace the general ones only where kModeAdjustmentMask names
    // them. The flag is cleared once they are read, so setting the same mode again uses the
    // general values.
    if (d.flags & kReloadAdjustments) {
        VslLoadModeAdjustments(h, &d, &mode);
        for (uint32_t b = 0; b < kAdjustmentCount; ++b)
            if (kModeAdjustmentMask & (1u << b)) values[b] = d.adjustments[b];
        d.flags &= ~kReloadAdjustments;
    }
    VslApplyDisplayAdjustments(h, &d, values);
}

// Takes a display off the controller it was on before `keep` uses it. A display that is
// unattached, already on `keep` or has an index out of range is left alone. d.controller is not
// changed here; the caller sets the new value.
void detachFromOtherController(Hvsl* h, VslDisplayRecord& d, uint32_t keep) {
    if (d.controller == kNoController || d.controller == keep || d.controller >= h->controllerCount) return;
    VslControllerRecord& other = h->controllers[d.controller];
    // The hold comes first, while the display still belongs to the old controller.
    VslHoldDisplay(h, &d, other.index, 1);
    other.displays &= ~(1u << d.index);
    // A controller without displays gives up its bandwidth, so the new mode can draw on it.
    if (other.displays == 0) VslReleaseController(h, &other);
    d.flags |= kReloadAdjustments;
}

bool wantsResolutionMessage(const Hvsl* h, const VslDisplayRecord& d) {
    uint32_t type = d.object->DisplayType;
    return (type == dtype::kLcd && (h->rules3 & kLcdResolutionMessage3)) ||
           ((type & (dtype::kDfp | dtype::kDfpx)) && (h->rules3 & kDfpResolutionMessage3));
}

void readSizedValue(Hvsl* h, const char* kind, const VslModeRecord& m, void* out, uint32_t bytes) {
    char name[64];
    // The size is part of the name: kind ViewLock at 2560x1024 reads "VSLViewLock2560x1024x0x0".
    std::snprintf(name, sizeof(name), "VSL%s%ux%ux0x0", kind, m.width, m.height);
    std::memset(out, 0, bytes);
    uint32_t size = bytes;
    // A read can fail or deliver too few bytes after touching the buffer, so it is cleared again.
    // Callers take all zeros as no stored value.
    if (ReadRegistryValue(h->device, name, out, &size) != 1 || size < bytes) std::memset(out, 0, bytes);
}

void writeInstallFlag(Hvsl* h) {
    if (!(h->rules3 & kRegistryAccess3)) return;
    uint32_t value = 0, size = sizeof(value);
    // Any existing value counts, whatever it holds, so the flag is written once and later mode
    // sets leave it alone.
    if (ReadRegistryValue(h->device, "VSLInstallFlag", &value, &size) == 1) return;
    value = 1;
    WriteRegistryValue(h->device, "VSLInstallFlag", &value, sizeof(value));
}

void callSetEvent(Hvsl* h, uint32_t event) {
    if (h->controllerCount == 0) return;
    VslControllerRecord& c0 = h->controllers[0];
    // Events go through the object of controller 0 only, and only when it both announces and
    // supplies the operation.
    if (!(c0.ops->OperationMask2 & opmask2::kSetEvent) || c0.ops->EnableSetEvent == nullptr) return;
    // The object reads {event, value}; these events carry no value.
    HcuEventRequest request{event, 0};
    c0.ops->EnableSetEvent(c0.handle, 0, &request, nullptr);
}

// Steps 3-8 of the mode set and of validation share the request's checks.
struct Prepared {
    VslModeRecord mode;
    uint32_t matchFlags;
    uint32_t entry;
};

// The display driver hears that a controller was given to an instance.
void postAssignment(Hvsl* h) {
    // The message tells whether the instance is the only one enabled.
    postMessage(h, enabledInstances(h) < 2 ? vslmsg::kControllerAssignedAlone : vslmsg::kControllerAssigned);
}

// Gives the first controller no instance owns to `instance`, with one display to show. `post` is
// false for trial assignments and for mode sets that may still be refused, so that the display
// driver is not told too early.
uint32_t assign(Hvsl* h, uint32_t instance, bool post) {
    if (instance >= kMaxInstances) return 0;
    // `owned` holds the controllers any instance has, `driven` the displays any controller shows,
    // including controllers without an owner.
    uint32_t owned = 0, driven = 0;
    for (uint32_t i = 0; i < kMaxInstances; ++i) owned |= h->instanceControllers[i];
    for (uint32_t c = 0; c < h->controllerCount; ++c) driven |= h->controllers[c].displays;
    for (uint32_t c = 0; c < h->controllerCount; ++c) {
        if (bit(owned, c)) continue;
        for (uint32_t type : kAssignOrder) {
            // One display per type: the first of it, when no controller drives it.
            for (uint32_t k = 0; k < h->displayCount; ++k) {
                VslDisplayRecord& d = h->displays[k];
                if ((d.object->DisplayType & dtype::kAll) != type) continue;
                // A driven display ends the search of its type, and the next type is tried. With
                // an LCD already driven and a CRT free, the second controller gets the CRT.
                if (bit(driven, k)) break;
                // Ownership, the controller's display mask and the display's back reference change
                // together. SavedAssignment covers these same three, so a new record changed here
                // has to be added there too.
                h->instanceControllers[instance] |= 1u << c;
                h->controllers[c].displays = 1u << k;
                d.controller = c;
                if (post) postAssignment(h);
                return 1;
            }
        }
        // Only the first free controller is considered; when no display is free for it, another
        // would find none either.
        return 0;
    }
    return 0;
}

// A copy of the links between instances, controllers and displays, used to undo an assignment
// after a trial or a refused mode set.
struct SavedAssignment {
    uint32_t instanceControllers[kMaxInstances];
    uint32_t controllerDisplays[kMaxControllers];
    uint32_t displayControllers[kMaxDisplays];
};
SavedAssignment saveAssignment(const Hvsl* h) {
    SavedAssignment s{};
    for (uint32_t i = 0; i < kMaxInstances; ++i) s.instanceControllers[i] = h->instanceControllers[i];
    for (uint32_t c = 0; c < kMaxControllers; ++c) s.controllerDisplays[c] = h->controllers[c].displays;
    for (uint32_t k = 0; k < kMaxDisplays; ++k) s.displayControllers[k] = h->displays[k].controller;
    return s;
}
// Puts back the links only. Flags, modes and hardware are not touched, so it has to run before
// anything is programmed.
void restoreAssignment(Hvsl* h, const SavedAssignment& s) {
    for (uint32_t i = 0; i < kMaxInstances; ++i) h->instanceControllers[i] = s.instanceControllers[i];
    for (uint32_t c = 0; c < kMaxControllers; ++c) h->controllers[c].displays = s.controllerDisplays[c];
    for (uint32_t k = 0; k < kMaxDisplays; ++k) h->displays[k].controller = s.displayControllers[k];
}

uint32_t validate(Hvsl* h, uint32_t instance, const VslModeRecord* request, uint32_t fromList) {
    VslInstanceRecord& inst = h->instances[instance];
    VslModeRecord m = *request;
    uint32_t matchFlags = 0;
    // While a required mode is pending, that mode alone is accepted, and its refresh is compared
    // as it stands rather than resolved from the request flags.
    bool pending = inst.requiredModePending && !(h->rules1 & kNoForceBoot1);
    if (pending) {
        if (!sameMode(m, inst.requiredMode)) return 0;
    } else {
        if (isRestrict8bpp(h, instance, m)) {
            // The refusal leaves a trace: the same mode at 16 bits becomes the required one, which
            // VslGetRequiredMode reports. 1024x768 at 8 bits is refused, and 1024x768 at 16 bits
            // with the same refresh is then the one to ask for.
            inst.requiredMode = m;
            inst.requiredMode.bitsPerPixel = 16;
            inst.requiredModePending = 1;
            return 0;
        }
        resolveRefresh(h, &m, &matchFlags);
        if (m.flags & reqflag::kExactFit) {
            // The flag also stops the matching below from choosing a smaller size for a
            // controller.
            matchFlags |= matchflag::kExact;
            if (!fitsDisplayLimits(h, instance, m)) return 0;
        }
    }
    uint32_t at = 0;
    // A request from the mode list may have a refresh that is not in the table; an entry of the
    // same size and depth is then enough.
    if (!lookUp(h, m, fromList != 0, &at)) return 0;
    const VslModeTableEntry& entry = VslModeEntries(h)[at];
    if (entry.Mode.flags & modeflag::kDisplayObject) {
        // A mode contributed by a display object needs a connected display that supports it on
        // each controller of the instance.
        for (uint32_t c = 0; c < h->controllerCount; ++c)
            if (bit(h->instanceControllers[instance], c) && !(entryMask(entry, c) & h->connectedMask)) return 0;
    }
    VslModeRecord targets[kMaxControllers], chosen[kMaxControllers];
    uint32_t masks[kMaxControllers];
    if (!buildTargets(h, instance, m, entry, targets, masks, nullptr)) return 0;
    uint32_t own = h->instanceControllers[instance];
    // List requests may be matched to a nearby entry per controller; others must be in the table
    // as they are and fit the bandwidth.
    if (fromList) {
        if (h->rules2 & kDoNotLowerView2) matchFlags |= matchflag::kKeepView;
        if (!VslMatchModes(h, own, targets, masks, matchFlags, chosen)) return 0;
    } else if (!VslCheckModesExact(h, targets, masks)) {
        return 0;
    }
    // Success returns the instance's controller mask, not just 1. Memory is tested with the
    // desktop size, even if a controller would show a smaller mode.
    return fitsMemory(h, inst, m) ? own : 0;
}

void setViewport(VslControllerRecord& c, uint32_t l, uint32_t t, uint32_t r, uint32_t b) {
    c.viewport.left = static_cast<int32_t>(l);
    c.viewport.top = static_cast<int32_t>(t);
    c.viewport.right = static_cast<int32_t>(r);
    c.viewport.bottom = static_cast<int32_t>(b);
}

// Where the controller's picture starts: the desktop position of the display
// window's top-left corner.
uint32_t surfaceOffsetOf(const VslControllerRecord& c, const VslInstanceRecord& inst, const VslModeRecord& desktop) {
    const VslControllerObject* o = c.ops;
    uint32_t left = static_cast<uint32_t>(c.displayWindow.left), top = static_cast<uint32_t>(c.displayWindow.top);
    // This kind of object receives the window's corner separately through SetCrtc2Offset in
    // VslProgramController, so adding it here would move the picture twice.
    if (o->OperationMask2 & opmask2::kSetCrtc2Offset) return inst.frameBufferBase;
    return inst.frameBufferBase + VslDisplayStartOffset(c, left, top, inst.pitch, desktop.bitsPerPixel);
}

}  // namespace

uint32_t VslGetDisplayTypes(const Hvsl* h, uint32_t displayMask, uint32_t edidFlag) {
    uint32_t types = 0;
    for (uint32_t k = 0; k < h->displayCount; ++k)
        if (bit(displayMask, k)) types |= h->displays[k].object->DisplayType;
    // A nonzero `edidFlag` adds the expansion bit. Extra bits the objects keep in DisplayType come
    // along too, so callers that compare mask with dtype::kAll.
    return types | (edidFlag ? kExpansionTypeBit : 0);
}

uint32_t VslCheckPanelLimit(Hvsl* h, uint32_t displayMask) {
    bool byPanel = h->rules1 & kRestrictByPanel1;
    bool no1400 = h->rules3 & kNo1400PanelRule3;
    // With neither rule on, any combination of displays passes.
    if (!byPanel && !no1400) return 1;
    const VslDisplayRecord* panel = nullptr;
    // Only the first fixed panel in the mask is used as the yardstick; without one there is
    // nothing to compare.
    for (uint32_t k = 0; k < h->displayCount && !panel; ++k)
        if (bit(displayMask, k) && (h->displays[k].object->DisplayType & kFixedPanelTypes)) panel = &h->displays[k];
    if (panel == nullptr) return 1;
    uint32_t w = panel->largestMode.width, ht = panel->largestMode.height;
    // A 1400x1050 panel counts as 1280x1024 here, so a display whose largest mode is 1280x1024 can
    // still share with it. The other rule turns this allowance off.
    if (w == 1400 && ht == 1050 && byPanel && !no1400) {
        w = 1280;
        ht = 1024;
    }
    for (uint32_t k = 0; k < h->displayCount; ++k) {
        const VslDisplayRecord& d = h->displays[k];
        // A display fails only when it is smaller in both directions. Next to a 1600x1200 panel,
        // 1280x1024 gives 0 while 1920x1080 passes.
        if (&d != panel && bit(displayMask, k) && d.largestMode.width < w && d.largestMode.height < ht) return 0;
    }
    return 1;
}

uint32_t VslSplitLargeDesktopMode(const Hvsl* h, const VslModeRecord* mode, VslModeRecord* half, uint32_t* stacked) {
    *half = *mode;
    // The flags describe the large desktop, not its half; the half's own are filled in from its
    // table entry below.
    half->flags = 0;
    *stacked = mode->width < mode->height ? 1 : 0;
    // A taller desktop is split top and bottom, any other left and right: 1280x2048 and 2560x1024
    // both give 1280x1024, with `stacked` 1 and 0.
    if (*stacked) half->height = mode->height / 2;
    else half->width = mode->width / 2;
    uint32_t at = 0;
    // `half` has been written even when this fails, so callers must look at the result before they
    // use it.
    if (!VslFindMode(h, half, &at)) return 0;
    half->flags = VslModeEntries(h)[at].Mode.flags;
    return 1;
}

uint32_t VslCheckBandwidth(Hvsl* h, const VslModeRecord targets[kMaxControllers],
                           const uint32_t masks[kMaxControllers]) {
    // One controller object that cannot weigh modes makes the sum meaningless, so the check passes
    // without a test.
    for (uint32_t c = 0; c < h->controllerCount; ++c)
        if (!(h->controllers[c].ops->OperationMask & opmask::kBandwidth)) return 1;
    if (h->controllerCount == 0) return 1;
    // The figures of controller 0's object stand for the whole adapter; both controllers are
    // weighed against this one budget.
    const VslControllerObject* o0 = h->controllers[0].ops;
    HcuFixed limit = o0->AvailableBandwidth, limit2 = o0->AvailableBandwidthAlt;
    // What the running modes take now, weighed afresh, counts as free.
    for (uint32_t c = 0; c < h->controllerCount; ++c) {
        const VslControllerRecord& r = h->controllers[c];
        if (!(r.flags & ctlflag::kInUse)) continue;
        HcuFixed display{}, second{};
        currentFigures(r, &display, &second);
        // If 300 are left and the running mode takes 200, the new set may use 500. Without this a
        // controller could be refused a mode merely because its old one is still running.
        limit = HcuFixedAdd(limit, display);
        limit2 = HcuFixedAdd(limit2, second);
    }
    HcuFixed sum{}, sum2{};
    for (uint32_t c = 0; c < h->controllerCount; ++c) {
        // Adds up the modes asked for, on this instance's controllers and on those that keep
        // running for others.
        if (targets[c].width == 0 || masks[c] == 0) continue;
        HcuFixed display{}, second{};
        targetFigures(h, h->controllers[c], targets[c], masks[c], &display, &second);
        sum = HcuFixedAdd(sum, display);
        sum2 = HcuFixedAdd(sum2, second);
    }
    // Set from the rules at initialisation; when off, any sum passes.
    if (!h->bandwidthCheck) return 1;
    // The horizontal-time check needs operations no controller object offers yet.
    return HcuFixedAtLeast(limit, sum) && HcuFixedAtLeast(limit2, sum2);
}

uint32_t VslCheckModesExact(Hvsl* h, const VslModeRecord targets[kMaxControllers],
                            const uint32_t masks[kMaxControllers]) {
    for (uint32_t c = 0; c < kMaxControllers; ++c) {
        // The full mask includes controllers of other instances, whose current modes must be in
        // the table as well.
        if (!matchable(h, ~0u, c, masks, targets)) continue;
        uint32_t at = 0;
        if (!VslFindMode(h, &targets[c], &at) || !covers(entryMask(VslModeEntries(h)[at], c), masks[c])) return 0;
    }
    return VslCheckBandwidth(h, targets, masks);
}

uint32_t VslMatchModes(Hvsl* h, uint32_t controllerMask, const VslModeRecord targets[kMaxControllers],
                       const uint32_t masks[kMaxControllers], uint32_t matchFlags,
                       VslModeRecord chosen[kMaxControllers]) {
    const VslModeTableEntry* table = VslModeEntries(h);
    uint32_t count = VslModeCount(h);
    Fallback fallback[kMaxControllers] = {};
    uint32_t from[kMaxControllers] = {}, at[kMaxControllers] = {};
    bool any = false;
    for (uint32_t c = 0; c < kMaxControllers; ++c) {
        // Controllers outside the mask or without a target keep this value, so the bandwidth check
        // still counts those that are running.
        chosen[c] = targets[c];
        if (!matchable(h, controllerMask, c, masks, targets)) continue;
        any = true;
        uint32_t r = defaultRefresh(h, masks[c]);
        fallback[c] = (matchFlags & matchflag::kSmall) ? Fallback{320, 200, r} : Fallback{640, 480, r};
        // Only the place matters here, so the result is ignored: it is where this controller's
        // walk down the table begins.
        VslFindMode(h, &targets[c], &from[c]);
    }
    // Nothing to match, but the modes that keep running are still weighed.
    if (!any) return VslCheckBandwidth(h, chosen, masks);
    bool first = true, movedZero = false;
    // Each retry moves one controller down the table, so the walk ends.
    for (uint32_t attempt = 0; attempt <= count * kMaxControllers; ++attempt) {
        for (uint32_t c = 0; c < kMaxControllers; ++c) {
            if (!matchable(h, controllerMask, c, masks, targets)) continue;
            // One controller without any acceptable entry refuses the whole set.
            if (!matchOne(h, c, targets[c], masks[c], matchFlags, from[c], first, fallback[c], &at[c])) return 0;
            chosen[c] = table[at[c]].Mode;
        }
        // From now on the search starts from `from`, not from a direct hit of the request.
        first = false;
        if (VslCheckBandwidth(h, chosen, masks)) return 1;
        // Once controller 0 has been lowered all the way to its fallback and the set still does
        // not fit, the search ends.
        if (movedZero && fallback[0].is(chosen[0])) return 0;
        int move = -1;
        // The highest controller not yet at its fallback is lowered first, so controller 0 keeps
        // its mode the longest.
        for (int c = kMaxControllers - 1; c >= 0 && move < 0; --c)
            if (matchable(h, controllerMask, c, masks, targets) && !fallback[c].is(chosen[c])) move = c;
        if (move < 0) return 0;
        // Moves past the entry that did not fit, and past those with a refresh below the
        // fallback's.
        uint32_t next = at[move] + 1;
        while (next < count && table[next].Mode.refreshRate < fallback[move].refresh) ++next;
        if (next >= count) return 0;
        if (move == 0) movedZero = true;
        // The others resume at their present entry, so one step lowers a single controller.
        for (uint32_t c = 0; c < kMaxControllers; ++c) from[c] = at[c];
        from[move] = next;
    }
    return 0;
}

// A direct assignment is final, so the display driver is told at once.
uint32_t VslAssignController(Hvsl* h, uint32_t instance) { return assign(h, instance, true); }

uint32_t VslValidateMode(Hvsl* h, uint32_t instance, const VslModeRecord* mode, uint32_t fromList) {
    if (h == nullptr || mode == nullptr || instance >= kMaxInstances) return 0;
    if (!(h->instances[instance].flags & instflag::kEnabled)) return 0;
    // Stale limits would give wrong display masks and sizes, so they are recomputed before the
    // mode is judged.
    if (h->stateFlags & vslstate::kRecomputeLimits) VslRecomputeDisplayLimits(h);
    if (h->instanceControllers[instance] != 0) return validate(h, instance, mode, fromList);
    // A trial assignment: the masks are put back whatever the answer.
    SavedAssignment saved = saveAssignment(h);
    // An instance without a controller is judged as if it had been given one. No message is posted
    // because the assignment does not last.
    uint32_t result = assign(h, instance, false) ? validate(h, instance, mode, fromList) : 0;
    restoreAssignment(h, saved);
    return result;
}

uint32_t VslGetModeList(Hvsl* h, uint32_t instance, VslModeRecord* out, uint32_t capacity) {
    if (h == nullptr || out == nullptr || instance >= kMaxInstances) return 0;
    uint32_t count = VslModeCount(h);
    // The room must hold the whole table, even though the filters below may write fewer entries; a
    // smaller buffer gets nothing.
    if (capacity < count) return 0;
    if (h->displayCount) {
        uint32_t pick = h->displayCount - 1;
        // Runs downwards without stopping, so the CRT with the lowest index wins. Without a CRT
        // the last display is used.
        for (uint32_t k = h->displayCount; k-- > 0;)
            if (h->displays[k].object->DisplayType & dtype::kCrt) pick = k;
        VslDisplayRecord& d = h->displays[pick];
        EdidRecord before = d.edid;
        VslRefreshDisplayInfo(h, &d);
        // A different monitor changes which modes the displays support, so the masks are rebuilt
        // before the table is read. Two empty EDIDs count as no change.
        if (!VslSameEdid(&before, &d.edid) && (before.length || d.edid.length)) VslComputeModeDisplayMasks(h);
    }
    VslInstanceRecord& inst = h->instances[instance];
    bool enabled = inst.flags & instflag::kEnabled;
    bool pruning = h->rules3 & kModePruning3;
    // An instance that is not enabled has no controllers yet; it is judged as if instance 0 had
    // the first and another the second.
    uint32_t own = enabled ? h->instanceControllers[instance] : (instance == 0 ? 0x1u : 0x2u);
    uint32_t active = 0, connected = 0;
    for (uint32_t k = 0; k < h->displayCount; ++k) {
        if (h->displays[k].flags & dspflag::kActive) active |= 1u << k;
        if (h->displays[k].flags & dspflag::kConnected) ++connected;
    }
    // With no active display the connected ones are used, then the lowest display lit at boot,
    // then display 0. The expression keeps the lowest set bit: 0b110 becomes 0b010.
    if (active == 0) active = h->connectedMask ? h->connectedMask : (h->bootMask ? h->bootMask & (~h->bootMask + 1) : 1);
    // Under pruning only this instance's own active displays count, unless it has none.
    if (pruning) {
        uint32_t ownActive = active & instanceDisplays(h, instance);
        if (ownActive) active = ownActive;
    }
    bool restricting = (h->rules1 & kDisplaysRestrictModes1) || (h->rules2 & kRestrictLowest2) || pruning ||
                       (h->rules3 & kEnumRestrictModes3);
    bool largeAllowed = (h->rules2 & kRestrictLargeDesktop2) && connected > 1;
    // Three strengths: all active displays must support the mode, or any display at all, or at
    // least one active display.
    auto displayTest = [&](uint32_t mask) {
        if ((h->rules2 & kRestrictLowest2) || pruning) return covers(mask, active);
        if (h->rules3 & kEnumRestrictModes3) return mask != 0;
        return (mask & active) != 0;
    };
    const VslModeTableEntry* table = VslModeEntries(h);
    uint32_t written = 0;
    // Walks from the end, so the list comes out in the reverse of the table's order.
    for (uint32_t i = count; i-- > 0;) {
        const VslModeTableEntry& e = table[i];
        if ((e.ControllerMask & own) == 0 && own != 0) continue;
        if (e.TimingFlags & timingflag::kViewOnly) continue;
        bool shown = false, hidden = false;
        for (uint32_t c = 0; c < h->controllerCount; ++c) {
            if (pruning && !bit(own, c)) continue;
            uint32_t mask = entryMask(e, c);
            // Display-object modes that no connected display supports are hidden; one such
            // controller is enough to drop the mode, whatever the others say.
            if ((h->rules3 & kDynamicFixedDisplayModes3) && (e.Mode.flags & modeflag::kDisplayObject) &&
                !(mask & h->connectedMask)) {
                hidden = true;
                continue;
            }
            if (!restricting) {
                if (e.Mode.flags & modeflag::kLargeDesktop) shown |= largeAllowed;
                else if ((e.Mode.flags & modeflag::kDisplayObject) && e.Mode.refreshRate != 60 &&
                         (h->rules3 & kNoCustomRefresh3) && !(e.Mode.flags & 0x100))
                    hidden = true;
                else shown = true;
            } else if (e.Mode.flags & modeflag::kLargeDesktop) {
                // A large desktop is judged by its half, since that is what each controller would
                // have to show.
                VslModeRecord half{};
                uint32_t stacked = 0, at = 0;
                if (largeAllowed && VslSplitLargeDesktopMode(h, &e.Mode, &half, &stacked) &&
                    VslFindMode(h, &half, &at) && (table[at].ControllerMask & own))
                    shown |= displayTest(entryMask(table[at], c));
            } else {
                shown |= displayTest(mask);
            }
        }
        if (hidden) shown = false;
        bool passes = shown;
        // With both controllers running for a single instance, the mode must fit the bandwidth
        // when both show it.
        if (passes && (h->rules2 & kDynamicBandwidthEnum2) && enabledInstances(h) == 1 && h->controllerCount > 1 &&
            (h->controllers[0].flags & ctlflag::kInUse) && (h->controllers[1].flags & ctlflag::kInUse)) {
            VslModeRecord both[kMaxControllers] = {e.Mode, e.Mode};
            uint32_t masks[kMaxControllers] = {h->controllers[0].displays, h->controllers[1].displays};
            passes = VslCheckBandwidth(h, both, masks);
        }
        if (passes && enabled && (pruning || (h->rules3 & kBandwidthModeEnum3))) {
            // A pending required mode would make VslValidateMode refuse all the others, so it is
            // set aside for the test and put back after it.
            uint32_t held = inst.requiredModePending;
            inst.requiredModePending = 0;
            passes = VslValidateMode(h, instance, &e.Mode, 1) != 0;
            inst.requiredModePending = held;
        }
        // For an instance not yet enabled, modes that only failed the display test are listed too.
        // Hidden modes and those refused by the bandwidth check are not.
        if (passes || (!shown && !enabled && !hidden)) out[written++] = e.Mode;
    }
    return written;
}

uint32_t VslGetRequiredMode(Hvsl* h, uint32_t instance, VslModeRecord* out) {
    if (h == nullptr || out == nullptr || instance >= kMaxInstances) return 0;
    // Reports the stored mode without looking at requiredModePending, so it can also be one that
    // has since been set. The flags word is returned as 0.
    const VslModeRecord& m = h->instances[instance].requiredMode;
    *out = {0, m.width, m.height, m.bitsPerPixel, m.refreshRate};
    return 1;
}

uint32_t VslGetControllerTiming(Hvsl* h, VslModeRecord* mode, uint32_t window[4], uint32_t viewport[4],
                                uint32_t controller) {
    if (h == nullptr || controller >= h->controllerCount) return 0;
    const VslControllerRecord& c = h->controllers[controller];
    // An idle controller gives 0 and leaves the outputs as they were. Each output pointer may be
    // null.
    if (!(c.flags & ctlflag::kInUse)) return 0;
    if (mode) *mode = c.currentMode;
    if (window) std::memcpy(window, &c.displayWindow, sizeof(c.displayWindow));
    if (viewport) {
        // Only a panned controller has a part of the desktop to report; otherwise the viewport is
        // the whole desktop from 0,0.
        if (c.flags & ctlflag::kViewportPanned) std::memcpy(viewport, &c.viewport, sizeof(c.viewport));
        else {
            viewport[0] = viewport[1] = 0;
            viewport[2] = c.desktopWidth;
            viewport[3] = c.desktopHeight;
        }
    }
    return 1;
}

uint32_t VslIsSpannedDesktop(Hvsl* h, uint32_t instance) {
    // Two enabled instances each have their own desktop, so nothing spans then.
    if (h == nullptr || instance >= kMaxInstances || h->controllerCount < 2 || enabledInstances(h) >= 2) return 0;
    const VslInstanceRecord& inst = h->instances[instance];
    uint32_t at = 0;
    if (!VslFindMode(h, &inst.currentMode, &at) || !(VslModeEntries(h)[at].Mode.flags & modeflag::kLargeDesktop))
        return 0;
    uint32_t own = h->instanceControllers[instance], n = 0;
    for (uint32_t c = 0; c < h->controllerCount; ++c) {
        if (!bit(own, c)) continue;
        // One controller of the instance that shows the whole desktop is enough to say no; at
        // least two panned ones are needed for yes.
        if (!(h->controllers[c].flags & ctlflag::kViewportPanned)) return 0;
        ++n;
    }
    return n >= 2;
}

uint32_t VslGetDisplayModeTiming(Hvsl* h, VslDisplayRecord* d, const VslModeRecord* mode, VslModeTimingRecord* out,
                                 uint32_t strict, VslTimingIdentity* identity) {
    // Cleared first and filled only when the timing comes from the EDID, so a caller can tell
    // those timings from the others.
    if (identity) *identity = VslTimingIdentity{};
    const VslTimingIdentity fromEdid = {d->monitor.ManufacturerId, d->monitor.ProductCode, d->monitor.EdidVersion};
    const VslDisplayObject* o = d->object;
    uint32_t type = o->DisplayType;
    VslModeTimingRecord r{};
    r.mode = *mode;
    // A timing stored in the registry comes before the monitor's own data. Both kinds of DFP read
    // the same values, and a second CRT has none.
    if ((type & (dtype::kCrt | dtype::kDfp | dtype::kDfpx)) &&
        VslGetRegistryTiming(h, (type & dtype::kCrt) ? dtype::kCrt : dtype::kDfp, mode, &r.timing)) {
        *out = r;
        return 1;
    }
    bool edid = d->flags & dspflag::kEdidParsed;
    bool crt = type & (dtype::kCrt | dtype::kCrt2);
    // CRT modes below 640 wide or 480 high skip the EDID and go on to the display object.
    if (edid && !(crt && (mode->width < 640 || mode->height < 480))) {
        VslModeTimingRecord found{};
        VslModeRecord filter = *mode;
        if (VslGetEdidDetailedTimings(&d->edid, &d->monitor, &filter, &found, nullptr, 1)) {
            r.timing = found.timing;
            *out = r;
            if (identity) *identity = fromEdid;
            return 1;
        }
        // In a strict lookup an EDID that does not list the mode ends the search instead of
        // letting other sources answer.
        if (strict) return 0;
    }
    if (edid && (type & kFixedPanelTypes)) {
        // A standard mode gets no timing of its own here, so the caller's entry stays empty and
        // the controller object falls back to its own timing.
        if (VslIsEdidStandardMode(h, &d->edid, mode)) return 0;
        VslModeTimingRecord found{};
        // Searches for the panel's full size, with refresh and depth left at 0.
        VslModeRecord native = {0, d->largestMode.width, d->largestMode.height, 0, 0};
        if (native.width && VslGetEdidDetailedTimings(&d->edid, &d->monitor, &native, &found, nullptr, 1)) {
            // The record keeps the requested mode but carries the panel's timing. A 1024x768
            // request on a 1280x1024 panel is thus sent with the 1280x1024 timing.
            r.timing = found.timing;
            *out = r;
            if (identity) *identity = fromEdid;
            return 1;
        }
    }
    if ((o->DisplayOperationMask & dispop::kDisplayModeTiming) && o->GetDisplayModeTiming &&
        o->GetDisplayModeTiming(d->context, mode, &r.timing)) {
        *out = r;
        return 1;
    }
    return 0;
}

uint32_t VslGetDisplayTiming(Hvsl* h, uint32_t displayType, const VslModeRecord* mode, VslCrtcTiming* out,
                             uint32_t strict) {
    if (h == nullptr || mode == nullptr || out == nullptr) return 0;
    displayType &= dtype::kAll;
    VslModeTimingRecord found[kMaxDisplays] = {};
    bool got[kMaxDisplays] = {};
    for (uint32_t k = 0; k < h->displayCount; ++k) {
        VslDisplayRecord& d = h->displays[k];
        if (!(d.object->DisplayType & displayType)) continue;
        got[k] = VslGetDisplayModeTiming(h, &d, mode, &found[k], strict) != 0;
        // A display that is exactly the requested type answers at once; with several types asked
        // for, no single-type display can match here.
        if (got[k] && (d.object->DisplayType & dtype::kAll) == displayType) {
            *out = found[k].timing;
            return 1;
        }
    }
    // For a mix such as LCD and CRT the timing of the type that comes first in kTimingOrder is
    // taken, so the LCD decides whenever it has one.
    for (uint32_t type : kTimingOrder) {
        if (!(type & displayType)) continue;
        for (uint32_t k = 0; k < h->displayCount; ++k) {
            if (got[k] && (h->displays[k].object->DisplayType & type)) {
                *out = found[k].timing;
                return 1;
            }
        }
    }
    return 0;
}

void VslReleaseController(Hvsl*, VslControllerRecord* c) {
    // The test keeps the bandwidth from being given back for a controller that holds none.
    if (!(c->flags & ctlflag::kInUse)) return;
    giveBackBandwidth(c);
    // The current mode, displays, pitch and offset survive, which lets VslReprogramController set
    // the same mode again.
    c->flags &= ~(ctlflag::kInUse | ctlflag::kSizeLimited | ctlflag::kViewportPanned | ctlflag::kVideoWindow);
}

void VslBlankController(Hvsl*, VslControllerRecord* c) {
    // The null mode is sent once; repeated calls find the flag set until a new mode set clears it.
    if (!(c->flags & ctlflag::kBlanked)) {
        if (c->ops->SetMode) c->ops->SetMode(c->handle, c->index, nullptr, 0, 0, 0, nullptr);
        c->flags |= ctlflag::kBlanked;
    }
    // With a zero size the next mode counts as a change of size. The refresh rate is kept.
    c->currentMode.width = c->currentMode.height = c->currentMode.bitsPerPixel = 0;
}

void VslResetInstance(Hvsl* h, uint32_t instance) {
    if (h == nullptr || instance >= kMaxInstances) return;
    VslInstanceRecord& inst = h->instances[instance];
    if (!(inst.flags & instflag::kEnabled)) return;
    // Sent while the instance's controllers are still in use and their records intact.
    notifyInstance(h, vslnote::kInstanceReset, instance);
    for (uint32_t c = 0; c < h->controllerCount; ++c)
        if (bit(h->instanceControllers[instance], c)) VslReleaseController(h, &h->controllers[c]);
    // The instance's extra memory goes back to the pool the views share.
    h->frameBufferSizeForViews += inst.memoryShare;
    // Cleared so that a second reset does not add the same memory to the pool again.
    inst.memoryShare = 0;
    inst.flags &= ~instflag::kModeSet;
}

void VslUpdateBiosDisplayState(Hvsl* h, uint32_t types, uint32_t notifyBios) {
    if (h->controllerCount == 0) return;
    VslControllerRecord& c0 = h->controllers[0];
    if (!(c0.ops->OperationMask & kOpBiosDisplayState) || c0.ops->SetBiosDisplayState == nullptr) return;
    // {count, mask of controller 0, mask of controller 1, display types, tell the BIOS}
    uint32_t state[5] = {h->controllerCount, 0, 0, types, notifyBios};
    for (uint32_t c = 0; c < h->controllerCount; ++c) {
        const VslControllerRecord& r = h->controllers[c];
        // A controller that is not in use reports no displays, whatever its record still lists.
        if (r.flags & ctlflag::kInUse) state[1 + c] = r.displays;
    }
    c0.ops->SetBiosDisplayState(c0.handle, 0, state, nullptr);
}

// Programs one controller and its displays, then updates the records to match. The order matters:
// displays are held, the controller takes the mode, the displays follow, and only then are outputs
// enabled and holds lifted. An empty display mask releases the controller instead. The result is 0
// only when the controller object refused the mode.
uint32_t VslProgramController(Hvsl* h, const VslModeRecord* requested, VslControllerRecord* c, uint32_t displayMask,
                          uint32_t surfaceOffset, uint32_t pitch) {
    VslControllerObject* o = c->ops;
    VslModeRecord mode = requested ? *requested : VslModeRecord{};
    uint32_t owner = owningInstance(h, c->index);
    // The flag is set by VslSetModeEx and VslReprogramController around their calls; other callers
    // send no before and after notifications.
    bool reprogram = c->flags & ctlflag::kModeSetInProgress;
    // Drops bits beyond the known displays: with seven displays the mask is 0x7F. The test avoids
    // a shift by 32.
    displayMask &= (h->displayCount >= 32) ? ~0u : (1u << h->displayCount) - 1;
    // Computed now because the current mode it compares with is overwritten below; the closing
    // notification carries the same value.
    uint32_t flags = changeFlags(h, *c, mode, displayMask);
    if (reprogram) notifyController(h, vslnote::kControllerBefore, *c, mode, displayMask, flags);
    if ((h->instances[owner].flags & instflag::kExclusive) || (h->stateFlags & vslstate::kForcedReapply))
        mode.flags |= reqflag::kExclusiveMark;
    else
        mode.flags &= ~reqflag::kExclusiveMark;
    if ((o->OperationMask & kOpModeSetBrackets) && o->PreModeSet) o->PreModeSet(c->handle, c->index);

    bool messagePosted = false;
    for (uint32_t k = 0; k < h->displayCount; ++k) {
        VslDisplayRecord& d = h->displays[k];
        if (bit(displayMask, k)) {
            // Looks at what the controller showed until now, so it has to come before currentMode
            // changes. The message is meant for a step down from the panel's full size, not for
            // each smaller mode.
            bool showedLargest = d.controller == kNoController ||
                                 (c->currentMode.width == d.largestMode.width &&
                                  c->currentMode.height == d.largestMode.height);
            detachFromOtherController(h, d, c->index);
            if (!messagePosted && wantsResolutionMessage(h, d) && showedLargest &&
                (mode.width < d.largestMode.width || mode.height < d.largestMode.height)) {
                postMessage(h, vslmsg::kResolutionChange);
                messagePosted = true;
            }
            // The display stays held while the controller changes; the matching release comes
            // after its output is enabled.
            VslHoldDisplay(h, &d, c->index, 1);
        } else if (bit(c->displays, k)) {
            // A display that leaves this controller is switched off and unlinked. c->displays
            // still holds the old mask here and is replaced only at the end.
            VslHoldDisplay(h, &d, c->index, 1);
            VslDisableDisplayOutput(h, &d);
            d.controller = kNoController;
            // Wherever it is shown next, its adjustments for that mode are read again.
            d.flags |= kReloadAdjustments;
        }
    }

    uint32_t types = VslGetDisplayTypes(h, displayMask, 0);
    if ((c->flags & ctlflag::kExpansion) && (types & kFixedPanelTypes)) types |= kExpansionTypeBit;
    // Entries of displays no longer driven would otherwise be passed to the controller object with
    // the new ones.
    for (VslModeTimingRecord& t : c->timings) t = VslModeTimingRecord{};
    for (VslTimingIdentity& t : c->timingIdentity) t = VslTimingIdentity{};
    for (uint32_t k = 0; k < h->displayCount; ++k) {
        if (!bit(displayMask, k)) continue;
        VslDisplayRecord& d = h->displays[k];
        types |= VslGetEdidSupportBits(h, &mode, &d);
        VslGetDisplayModeTiming(h, &d, &mode, &c->timings[k], 0, &c->timingIdentity[k]);
    }
    c->displayTypes = types;

    // Whether the controller object took the mode; the records follow the
    // request either way, and a caller that must not keep a refused set undoes it.
    bool accepted = true;
    if (displayMask != 0) {
        // Chosen before the controller takes the mode, from the displays it is about to drive.
        if (h->ecodrivePresent) choosePowerState(h, *c, mode, displayMask, types);
        // Kept for the test further down that decides whether the per-mode adjustments must be
        // read again.
        VslModeRecord before = c->currentMode;
        c->previousMode = c->currentMode;
        HcuDisplayTimingEntry list[kHcuDisplayTimingEntries];
        timingList(h, *c, displayMask, list);
        if ((o->OperationMask & opmask::kSetModeExtended) && o->SetModeExtended)
            accepted = o->SetModeExtended(c->handle, c->index, &mode, surfaceOffset, pitch, types, list) != 0;
        else if (o->SetMode)
            accepted = o->SetMode(c->handle, c->index, &mode, surfaceOffset, pitch, types, list) != 0;
        // Needs a tiled view and an owner that is not exclusive, on top of an object that offers
        // the operation.
        if ((o->OperationMask2 & opmask2::kPitchAdjust) && !(mode.flags & reqflag::kExclusiveMark) &&
            (h->instances[owner].flags & instflag::kTiledView) && o->SetCrtcPitchAdjust)
            o->SetCrtcPitchAdjust(c->handle, c->index, &pitch, nullptr);
        // Objects of this kind got the bare surface base from surfaceOffsetOf, so the window's
        // corner is given here.
        if ((o->OperationMask2 & opmask2::kSetCrtc2Offset) && o->SetCrtc2Offset) {
            uint32_t corner[2] = {static_cast<uint32_t>(c->displayWindow.left), static_cast<uint32_t>(c->displayWindow.top)};
            o->SetCrtc2Offset(c->handle, c->index, corner, nullptr);
        }
        VslLoadControllerGamma(h, owner, c);
        // Set before the bandwidth is counted, because currentFigures weighs the mode in the
        // record.
        c->currentMode = mode;
        c->flags = (c->flags & ~ctlflag::kBlanked) | ctlflag::kInUse;

        // Give back what the controller held, then take what the new mode needs.
        giveBackBandwidth(c);
        HcuFixed display{}, second{};
        currentFigures(*c, &display, &second);
        // When less is left than the mode needs, nothing is taken and the held figure stays 0.
        // What is given back later then equals what was taken, and the pool stays balanced.
        if (HcuFixedAtLeast(o->AvailableBandwidth, display)) {
            o->AvailableBandwidth = HcuFixedSub(o->AvailableBandwidth, display);
            c->heldBandwidth[0] = display;
        }
        if (HcuFixedAtLeast(o->AvailableBandwidthAlt, second)) {
            o->AvailableBandwidthAlt = HcuFixedSub(o->AvailableBandwidthAlt, second);
            c->heldBandwidth[2] = second;
        }

        for (uint32_t k = 0; k < h->displayCount; ++k) {
            if (!bit(displayMask, k)) continue;
            VslDisplayRecord& d = h->displays[k];
            const VslDisplayObject* dob = d.object;
            // A TV that shares an output resource switches off the active displays it excludes,
            // except those in this same set. They are taken off their controllers first, so no
            // controller goes on listing them.
            if (dob->DisplayType == dtype::kTv && (dob->DisplayProperties & dprop::kExclusiveValid)) {
                for (uint32_t j = 0; j < h->displayCount; ++j) {
                    VslDisplayRecord& other = h->displays[j];
                    if (j != k && !bit(displayMask, j) && (other.flags & dspflag::kActive) &&
                        (other.object->DisplayType & dob->ExclusiveDisplayTypes)) {
                        detachFromOtherController(h, other, c->index);
                        VslDisableDisplayOutput(h, &other);
                        other.controller = kNoController;
                    }
                }
            }
            d.controller = c->index;
            d.flags |= kDisplayModeSet;
            // The extended form is used when the object announces it; both get the callback
            // through which a display can adjust the controller's timing.
            if ((dob->DisplayOperationMask & dispop::kSetModeExtended) && dob->SetDisplayModeExtended)
                dob->SetDisplayModeExtended(d.context, &mode, c->index, &VslCallControllerTimingAdjust, h, 0);
            else if (dob->SetDisplayMode)
                dob->SetDisplayMode(d.context, &mode, c->index, &VslCallControllerTimingAdjust, h);
            // A component-video adapter learns the new format over the display's lines.
            if ((dob->DisplayType & dtype::kAll) == dtype::kCv) VslSendAdapterMessage(h, &d);
            // Position, size and sync are kept per mode, so a new size or depth needs them read
            // again. A change of refresh alone does not.
            if (mode.width != before.width || mode.height != before.height ||
                mode.bitsPerPixel != before.bitsPerPixel)
                d.flags |= kReloadAdjustments;
        }
        // A second pass, so that all displays have the new mode before any is adjusted and
        // enabled.
        for (uint32_t k = 0; k < h->displayCount; ++k) {
            if (!bit(displayMask, k)) continue;
            VslDisplayRecord& d = h->displays[k];
            const VslDisplayObject* dob = d.object;
            if ((dob->DisplayAdjustmentMask & adjmask::kAfterSetMode) && dob->AfterSetMode)
                dob->AfterSetMode(d.context, c->index);
            reloadAdjustments(h, d, mode);
            // The panel's alternate refresh changes the controller's rate, so it is tried only
            // when no other display type shares the controller.
            if ((d.flags & dspflag::kAlternateAllowed) && dob->GetRefreshRates && dob->SetRefreshRate &&
                (dob->DisplayType & dtype::kAll) == (VslGetDisplayTypes(h, displayMask, 0) & dtype::kAll) && !(c->streamFlags & 1))
                VslSetPanelRefresh(h, &d, 1);
            VslEnableDisplayOutput(h, &d);
            VslHoldDisplay(h, &d, c->index, 0);
            // Enabling the output can undo a power-down asked for earlier, so the display's
            // recorded power state is applied again.
            if (d.powerState != 0) VslSetDisplayDpms(h, k, d.powerState);
        }
        if ((o->OperationMask & kOpModeSetBrackets) && o->PostModeSet) o->PostModeSet(c->handle, c->index);
        c->pitch = pitch;
        // Stored last, together with pitch and offset; these are what VslReprogramController
        // replays.
        c->displays = displayMask;
        c->surfaceOffset = surfaceOffset;
    } else {
        VslReleaseController(h, c);
        c->displays = 0;
    }
    if (reprogram) notifyController(h, vslnote::kControllerAfter, *c, mode, displayMask, flags);
    // Event 3 reports a desktop spanned over two controllers, 4 one that is not. With more than
    // one instance enabled, VslSetModeEx sends event 3 itself.
    if (enabledInstances(h) == 1) callSetEvent(h, VslIsSpannedDesktop(h, owner) ? 3 : 4);
    if (h->rules3 & kConfigChangeMessage3) postMessage(h, vslmsg::kControllerConfigChanged);
    return accepted ? 1 : 0;
}

// Sets a mode for an instance in two halves. The first checks the request, assigns a controller if
// needed and matches a mode per controller; a refusal there returns 0 with the assignment undone.
// The second updates the records and programs each controller of the instance. Returns the mask of
// those controllers.
uint32_t VslSetModeEx(Hvsl* h, uint32_t instance, const VslModeRecord* request, uint32_t surfaceBase, uint32_t pitch,
                      uint32_t full) {
    if (h == nullptr || request == nullptr || instance >= kMaxInstances) return 0;
    h->stateFlags &= ~(vslstate::kNoModeSetYet | vslstate::kResumeRedetected);
    VslInstanceRecord& inst = h->instances[instance];
    if (!(inst.flags & instflag::kEnabled)) return 0;
    writeInstallFlag(h);
    // Under this rule a required mode left over from validation is dropped and the request is
    // judged on its own.
    if (h->rules1 & kNoForceBoot1) inst.requiredModePending = 0;

    VslModeRecord m = *request;
    uint32_t matchFlags = 0;
    const bool required = inst.requiredModePending != 0;
    // The same test as in validate, so the mode accepted there is also the one accepted here.
    if (required) {
        if (!sameMode(m, inst.requiredMode)) return 0;
    } else {
        if (isRestrict8bpp(h, instance, m)) return 0;
        resolveRefresh(h, &m, &matchFlags);
    }
    uint32_t at = 0;
    if (!lookUp(h, m, full != 0, &at)) return 0;
    VslModeTableEntry entry = VslModeEntries(h)[at];
    // The table's flags travel with the mode into the instance record, next to the request's own.
    m.flags |= entry.Mode.flags;
    // The required mode, the assignment's message and the depth-reduction
    // flags change only once the mode is accepted: a refused set leaves them.
    SavedAssignment saved = saveAssignment(h);
    const bool needsController = h->instanceControllers[instance] == 0;
    if (needsController && !assign(h, instance, false)) return 0;

    uint32_t own = h->instanceControllers[instance];
    bool both = h->controllerCount >= 2 && (own & 0x3) == 0x3;
    bool large = entry.Mode.flags & modeflag::kLargeDesktop;
    uint32_t viewLock[kMaxControllers][4] = {};
    uint32_t refreshes[kMaxControllers] = {};
    // Saved viewports are read only when the instance has both controllers; zeros mean that none
    // is stored.
    if (both && (h->rules1 & kSavePanLock1)) readSizedValue(h, "ViewLock", m, viewLock, sizeof(viewLock));
    if (large) readSizedValue(h, "RefrRate", m, refreshes, sizeof(refreshes));

    VslModeRecord targets[kMaxControllers], chosen[kMaxControllers];
    uint32_t masks[kMaxControllers];
    bool ok = buildTargets(h, instance, m, entry, targets, masks, refreshes);
    // A full set may end at a nearby entry per controller; otherwise the targets are taken as they
    // are or refused.
    if (ok && full) {
        if (h->rules2 & kDoNotLowerView2) matchFlags |= matchflag::kKeepView;
        ok = VslMatchModes(h, own, targets, masks, matchFlags, chosen);
    } else if (ok) {
        ok = VslCheckModesExact(h, targets, masks);
        for (uint32_t c = 0; c < kMaxControllers; ++c) chosen[c] = targets[c];
    }
    // A refused mode changes nothing: no notification, no record, no hardware.
    if (!ok || !fitsMemory(h, inst, m)) {
        restoreAssignment(h, saved);
        return 0;
    }
    if (required) inst.requiredModePending = 0;
    if (needsController) postAssignment(h);
    // Can lower the depth in `m`, so it runs before the mode is stored and before offsets are
    // computed from it.
    if (h->ecodrivePresent) VslAdjustDepthForEcodrive(h, instance, &m);
    for (uint32_t c = 0; c < h->controllerCount; ++c)
        if (bit(own, c)) h->controllers[c].flags |= ctlflag::kAssigned;

    notifyInstance(h, vslnote::kModeSetStarting, instance);
    // Must precede the programming below: the controller notifications compare these two modes to
    // say whether the desktop changed.
    inst.previousMode = inst.currentMode;
    inst.currentMode = {m.flags, m.width, m.height, m.bitsPerPixel, m.refreshRate};
    inst.frameBufferBase = surfaceBase;
    inst.pitch = pitch;

    uint32_t stacked = m.width < m.height ? 1 : 0;
    for (uint32_t c = 0; c < h->controllerCount; ++c) {
        if (!bit(own, c)) continue;
        VslControllerRecord& r = h->controllers[c];
        r.desktopWidth = m.width;
        r.desktopHeight = m.height;
        r.flags &= ~ctlflag::kViewportPanned;
        const uint32_t* lock = viewLock[c];
        // A stored viewport wins over the computed halves; one with any nonzero edge counts as
        // stored.
        if (lock[0] || lock[1] || lock[2] || lock[3]) {
            setViewport(r, lock[0], lock[1], lock[2], lock[3]);
        } else if (large && both) {
            // Each controller shows its half: for 2560x1024, controller 1 gets columns 1280 to
            // 2560; for 1280x2048, rows 1024 to 2048.
            if (stacked) setViewport(r, 0, c * m.height / 2, m.width, (c + 1) * m.height / 2);
            else setViewport(r, c * m.width / 2, 0, (c + 1) * m.width / 2, m.height);
            r.flags |= ctlflag::kViewportPanned;
        } else {
            setViewport(r, 0, 0, m.width, m.height);
        }
        VslModeRecord shown = chosen[c];
        const uint32_t vl = static_cast<uint32_t>(r.viewport.left), vt = static_cast<uint32_t>(r.viewport.top);
        uint32_t vw = static_cast<uint32_t>(r.viewport.right) - vl, vh = static_cast<uint32_t>(r.viewport.bottom) - vt;
        // Centres a mode smaller than its viewport. For 1280x1024 in 1400x1050 the top is (1050 -
        // 1024) / 2 = 13 and the left is 60 before rounding. A mode at least as large starts at
        // the viewport's corner.
        uint32_t top = vt + (vh > shown.height ? (vh - shown.height) / 2 : 0);
        uint32_t left = vl + (vw > shown.width ? (vw - shown.width) / 2 : 0);
        // Rounds up to a multiple of 8 pixels: 60 becomes 64, and the window then runs from 64 to
        // 1344.
        left = (left + 7) & ~7u;
        r.displayWindow.left = static_cast<int32_t>(left);
        r.displayWindow.top = static_cast<int32_t>(top);
        r.displayWindow.right = static_cast<int32_t>(left + shown.width);
        r.displayWindow.bottom = static_cast<int32_t>(top + shown.height);
        // The matched entry comes from the table, so the request's own flags are copied back in;
        // the table's other flags stay.
        shown.flags = (shown.flags & ~reqflag::kOwnFlags) | (inst.currentMode.flags & reqflag::kOwnFlags);
        uint32_t offset = surfaceOffsetOf(r, inst, m);
        // Switches on the before and after notifications in VslProgramController, and is cleared
        // again so that other calls stay silent.
        r.flags |= ctlflag::kModeSetInProgress;
        VslProgramController(h, &shown, &r, r.displays, offset, pitch);
        r.flags &= ~ctlflag::kModeSetInProgress;
    }
    inst.flags |= instflag::kModeSet;
    if (enabledInstances(h) > 1) callSetEvent(h, 3);
    for (uint32_t k = 0; k < h->displayCount; ++k) {
        VslDisplayRecord& d = h->displays[k];
        // Displays that lost their controller, or were lit at boot without getting one, are
        // switched off once the new picture is up.
        if (d.controller == kNoController && (d.flags & dspflag::kActive)) VslDisableDisplayOutput(h, &d);
    }
    // Covers the controllers of all instances, since the BIOS state describes the whole adapter.
    uint32_t activeTypes = 0;
    for (uint32_t c = 0; c < h->controllerCount; ++c)
        if (h->controllers[c].flags & ctlflag::kInUse) activeTypes |= VslGetDisplayTypes(h, h->controllers[c].displays, 0);
    VslUpdateBiosDisplayState(h, activeTypes, 1);
    return own;
}

uint32_t VslSetMode(Hvsl* h, uint32_t instance, const VideoModeInformation* request, uint32_t full) {
    // ModeIndex comes from the caller and is used to index the table, so it is checked against the
    // count.
    if (h == nullptr || request == nullptr || request->ModeIndex >= VslModeCount(h)) return 0;
    const VslModeRecord& m = VslModeEntries(h)[request->ModeIndex].Mode;
    // The surface starts at 0 and the mode's width serves as the pitch; VslSetModeEx is the way to
    // set others.
    return VslSetModeEx(h, instance, &m, 0, m.width, full);
}

void VslReprogramController(Hvsl* h, VslControllerRecord* c) {
    // Comes first so that the old mode's bandwidth is back in the pool. It leaves the mode,
    // displays, offset and pitch in the record, and these are programmed again below.
    VslReleaseController(h, c);
    c->flags |= ctlflag::kModeSetInProgress;
    // A local copy, because VslProgramController overwrites the record's current mode while it
    // works.
    VslModeRecord mode = c->currentMode;
    VslProgramController(h, &mode, c, c->displays, c->surfaceOffset, c->pitch);
    c->flags &= ~ctlflag::kModeSetInProgress;
}

}  // namespace hlxqm
