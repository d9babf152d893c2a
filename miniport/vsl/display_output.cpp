// Display output control and the small per-display queries.
#include "miniport/vsl/display_output.h"

#include <cstdio>
#include <cstring>

#include "miniport/displays/shared.h"

namespace hlxqm {

namespace {

// Switches a display's output through the optional callbacks of its display object and answers
// small questions about it. An operation runs when the object offers it, shown by a mask bit, a
// filled callback pointer or both. The kActive, kHeld and kPoweredDown flags carry the state
// between calls: enabling tests the latter two, disabling looks at kActive of the other displays,
// and holding falls back on enabling and disabling when the object cannot blank. Panel refresh
// rates are kept in words 32 to 34 of the adjustments array.
constexpr uint32_t kRuleDisableSize2 = 0x10, kRuleDisablePosition2 = 0x20;
constexpr uint32_t kPositionBits = 0x30, kSizeBits = 0xC0;
constexpr uint32_t kPositionRangeSlot = 21, kSizeRangeSlot = 22, kFirstRangeSlot = 17;
constexpr uint32_t kRefreshRecordSize = 44;  // {size, current, count, eight rates}

struct RefreshRecord {
    uint32_t size, current, count, rates[8];
};
static_assert(sizeof(RefreshRecord) == kRefreshRecordSize);
// VslGetPanelRefreshRates hands the record out as plain words while VslPanelSupportsRefresh copies
// it into the struct, so both sizes must agree: 11 words of 4 bytes are 44.
static_assert(sizeof(RefreshRecord) == kPanelRefreshWords * 4);

bool panelRefreshOps(const VslDisplayObject* o) {
    return (o->DisplayOperationMask & dispop::kGetRefreshRates) && (o->DisplayOperationMask & dispop::kSetRefreshRate) &&
           o->GetRefreshRates && o->SetRefreshRate;
}

}  // namespace

void VslEnableDisplayOutput(Hvsl*, VslDisplayRecord* d) {
    // A held or powered-down display is still marked active below, but the callback is not made
    // for it.
    if (!(d->flags & (dspflag::kPoweredDown | dspflag::kHeld)) && d->object->EnableOutput)
        d->object->EnableOutput(d->context, d->controller);
    d->flags |= dspflag::kActive;
}

void VslDisableDisplayOutput(Hvsl* h, VslDisplayRecord* d) {
    const VslDisplayObject* o = d->object;
    if ((o->DisplayProperties & dprop::kExclusiveValid) && o->ExclusiveDisplayTypes) {
        // Returning from this loop leaves d's own kActive set as well, so the record keeps
        // matching the output that stays on.
        for (uint32_t i = 0; i < h->displayCount; ++i) {
            const VslDisplayRecord& e = h->displays[i];
            if (&e != d && (e.flags & dspflag::kActive) && (e.object->ExclusiveDisplayTypes & o->DisplayType)) return;
        }
    }
    if (o->DisableOutput) o->DisableOutput(d->context, d->controller);
    d->flags &= ~dspflag::kActive;
}

void VslHoldDisplay(Hvsl* h, VslDisplayRecord* d, uint32_t controller, uint32_t hold) {
    if (!(d->flags & dspflag::kActive)) return;
    const VslDisplayObject* o = d->object;
    if ((o->DisplayAdjustmentMask & adjmask::kBlankDisplay) && o->BlankDisplay) {
        o->BlankDisplay(d->context, controller, hold);
        return;
    }
    // Without a blank callback the hold is a plain disable, which clears kActive. The release must
    // find kActive set again, by a VslEnableDisplayOutput call in between that saw kHeld and left
    // the output alone.
    if (hold) {
        d->flags |= dspflag::kHeld;
        VslDisableDisplayOutput(h, d);
    } else {
        // Cleared before the call, because VslEnableDisplayOutput makes no callback while kHeld is
        // set.
        d->flags &= ~dspflag::kHeld;
        VslEnableDisplayOutput(h, d);
    }
}

uint32_t VslCallControllerTimingAdjust(void* vsl, uint32_t controller, const TimingAdjustmentRecord* adjustment) {
    auto* h = static_cast<Hvsl*>(vsl);
    if (h == nullptr || adjustment == nullptr || controller >= h->controllerCount) return 0;
    const VslControllerRecord& c = h->controllers[controller];
    if (!(c.flags & ctlflag::kInUse) || c.ops->SetAdjustmentTimings == nullptr) return 0;
    return c.ops->SetAdjustmentTimings(c.handle, controller, adjustment, nullptr);
}

void VslSetPanelRefresh(Hvsl*, VslDisplayRecord* d, uint32_t useAlternate) {
    const VslDisplayObject* o = d->object;
    if (!panelRefreshOps(o)) return;
    if (useAlternate == 0) {
        o->SetRefreshRate(d->context, d->adjustments[kNormalRefreshWord]);
        d->flags &= ~dspflag::kAlternateRefresh;
        // The callback's result is not looked at: the current word records the rate asked for.
        d->adjustments[kCurrentRefreshWord] = d->adjustments[kNormalRefreshWord];
    } else if (d->flags & dspflag::kAlternateAllowed) {
        o->SetRefreshRate(d->context, d->adjustments[kAlternateRefreshWord]);
        d->flags |= dspflag::kAlternateRefresh;
        d->adjustments[kCurrentRefreshWord] = d->adjustments[kAlternateRefreshWord];
    }
}

uint32_t VslGetPanelRefreshRates(Hvsl*, const VslDisplayRecord* d, uint32_t out[kPanelRefreshWords]) {
    const VslDisplayObject* o = d->object;
    if (!panelRefreshOps(o)) return 0;
    uint32_t words[kPanelRefreshWords] = {};
    if (!o->GetRefreshRates(d->context, words, kPanelRefreshWords)) return 0;
    std::memcpy(out, words, sizeof(words));
    return 1;
}

uint32_t VslPanelSupportsRefresh(Hvsl*, const VslDisplayRecord* d, uint32_t rate) {
    const VslDisplayObject* o = d->object;
    if (!(o->DisplayOperationMask & dispop::kGetRefreshRates) || o->GetRefreshRates == nullptr) return 0;
    RefreshRecord r{};
    uint32_t words[sizeof(RefreshRecord) / 4] = {};
    if (!o->GetRefreshRates(d->context, words, sizeof(words) / 4)) return 0;
    std::memcpy(&r, words, sizeof(r));
    if (r.current == rate) return 1;
    // The count comes from the object, so it is capped at the eight rates the record has; a count
    // of 12 still compares eight.
    for (uint32_t i = 0; i < r.count && i < 8; ++i)
        if (r.rates[i] == rate) return 1;
    return 0;
}

uint32_t VslFindComponentVideoMode(Hvsl*, const VslDisplayRecord* d, VslModeRecord* out) {
    const VslDisplayObject* o = d->object;
    if (o->DisplayType != dtype::kCv || o->IsModeSupported == nullptr) return 0;
    const VslModeRecord& big = d->largestMode;
    const VslModeRecord kTries[] = {
        {0, 640, 480, 16, 60},
        {0x1, 640, 480, 16, 30},
        {0, big.width, big.height, 16, 60},
        {0x1, big.width, big.height, 16, 30},
    };
    for (const VslModeRecord& m : kTries) {
        *out = m;
        if (o->IsModeSupported(d->context, out, d->controller)) return 1;
    }
    return 0;
}

uint32_t VslGetConnectorCode(Hvsl*, const VslDisplayRecord* d) {
    const VslDisplayObject* o = d->object;
    if (!(o->DisplayOperationMask & dispop::kConnectorInfo) || o->GetConnectorInfo == nullptr) return 0;
    uint32_t info[16] = {};
    o->GetConnectorInfo(d->context, info);
    return info[2];
}

uint32_t VslGetAllControllerDisplays(Hvsl* h) {
    uint32_t mask = 0;
    for (uint32_t c = 0; c < h->controllerCount; ++c) mask |= h->controllers[c].displays;
    // The query has a side effect: it also asks for the last selected displays to be written.
    h->stateFlags |= vslstate::kWriteLastSelected;
    return mask;
}

uint32_t VslReadMaxModeInfo(Hvsl* h, const VslDisplayRecord* d, VslModeRecord* out) {
    char name[96];
    std::snprintf(name, sizeof(name), "VSL%s_MaxModeInfo", d->object->DisplayObjectName ? d->object->DisplayObjectName : "");
    VslModeRecord m{};
    uint32_t size = sizeof(m);
    // The size goes in as the buffer's and comes back as the value's; a value of another size is
    // refused and out is left alone.
    if (ReadRegistryValue(h->device, name, &m, &size) != 1 || size != sizeof(m)) return 0;
    *out = m;
    return 1;
}

void VslApplyAdjustmentRules(Hvsl* h, VslDisplayObject* o) {
    // Mask bits, range and callback go together, so that code testing one of them sees the same
    // answer as code testing another. The range slots count from 17, which puts size at index 5
    // and position at 4.
    if (h->rules2 & kRuleDisableSize2) {
        o->DisplayAdjustmentMask &= ~kSizeBits;
        o->ranges[kSizeRangeSlot - kFirstRangeSlot] = nullptr;
        o->SetSize = nullptr;
    }
    if (h->rules2 & kRuleDisablePosition2) {
        o->DisplayAdjustmentMask &= ~kPositionBits;
        o->ranges[kPositionRangeSlot - kFirstRangeSlot] = nullptr;
        o->SetPosition = nullptr;
    }
}

}  // namespace hlxqm
