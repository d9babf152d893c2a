// Display adjustments: each adjustment bit has a range getter and a setter in
// fixed slots of the display object's table; position and size are pairs
// whose one getter and one setter serve both bits.
#include "miniport/vsl/display_adjustments.h"

#include <cstdio>
#include <cstring>

#include "miniport/vsl/display_mapping.h"
#include "miniport/vsl/escape_functions.h"
#include "miniport/vsl/persistence.h"

namespace hlxqm {

namespace {

// Keeps a display's adjustment values in its record and programs them through the display object.
// Ranges are queried first, since the defaults, the check and the limiting all use the stored
// ranges. Saved values come from the registry, for the whole display or for one mode, and fall
// back to the defaults or the stored values. An apply stores the limited values, then calls the
// setters that the object's mask, the controller's other displays and the TV output state permit.
constexpr uint32_t kBitVPosition = 4, kBitHPosition = 5, kBitVSize = 6, kBitHSize = 7;
constexpr uint32_t kBitTvFormat = 14, kBitSignalFormat = 15, kBitTvOutput = 16;
constexpr uint32_t kNoSlot = 0;
constexpr uint32_t kAdjustmentsChangedUnassigned = 0x80, kAssignedByModeSet = 0x1000, kAdjustmentsLoaded = 0x400;
constexpr uint32_t kRuleDisableCrtPosWithTv2 = 0x40, kRuleDefaultTvFormat2 = 0x80;
constexpr uint32_t kCapsPositionWithPanel = 0x2;
constexpr uint32_t kFixedPanels = dtype::kLcd | dtype::kDfp | dtype::kDfpx;

// Range and set slots by adjustment bit.
struct AdjustmentSlots {
    uint32_t range, set;
};
// The index is the adjustment bit. Bits 4 and 5 share slots 21 and 53, bits 6 and 7 share 22 and
// 54, and bit 17 has no slot, so both lookups return null for it.
constexpr AdjustmentSlots kSlots[kAdjustmentCount] = {
    {17, 47}, {18, 48}, {19, 49}, {20, 50}, {21, 53}, {21, 53}, {22, 54}, {22, 54},  {23, 55}, {24, 57}, {25, 58},
    {26, 59}, {28, 60}, {29, 63}, {34, 69}, {35, 70}, {30, 65}, {kNoSlot, kNoSlot}, {32, 67}, {33, 68}, {31, 66},
    {85, 86},
};

// The slots from 17 to 35 lie side by side in `ranges`, so slot 21 is `ranges[4]`. Slots outside
// the known ones give null, which the caller skips.
DisplayRangeFn rangeGetter(const VslDisplayObject* o, uint32_t slot) {
    if (slot >= 17 && slot <= 35) return o->ranges[slot - 17];
    return slot == 85 ? o->GetFrameModulationRange : nullptr;
}

DisplaySetFn setter(const VslDisplayObject* o, uint32_t slot) {
    if (slot >= 47 && slot <= 50) return o->setters47[slot - 47];
    if (slot >= 57 && slot <= 60) return o->setters57[slot - 57];
    if (slot >= 65 && slot <= 70) return o->setters65[slot - 65];
    switch (slot) {
        case 53: return o->SetPosition;
        case 54: return o->SetSize;
        case 55: return o->set55;
        case 63: return o->set63;
        case 86: return o->SetFrameModulation;
        default: return nullptr;
    }
}

bool offered(const VslDisplayRecord* d, uint32_t b) { return d->object->DisplayAdjustmentMask & (1u << b); }

// These two values are format bits, not numbers on a scale, so they must not be limited or rounded
// to a step.
bool bitSet(uint32_t b) { return b == kBitTvFormat || b == kBitSignalFormat; }

uint32_t bitCount(uint32_t v) {
    uint32_t n = 0;
    for (; v; v &= v - 1) ++n;
    return n;
}

int32_t limited(const AdjustmentRange& r, int32_t v) {
    if (v < r.lower) v = r.lower;
    if (v > r.upper) v = r.upper;
    // Division rounds toward zero: with range 0 to 100 and step 5, 57 becomes 55 and 103 becomes
    // 100. A step of 0 yields 0 without dividing.
    return r.step == 0 ? 0 : v / r.step * r.step;
}

uint32_t controllerTypes(const Hvsl* h, const VslDisplayRecord* d) {
    // An index outside the controllers yields no types, and with no types neither of the two
    // checks below refuses.
    if (d->controller >= h->controllerCount) return 0;
    return VslTypesOfDisplays(h, h->controllers[d->controller].displays);
}

// A CRT beside a fixed panel moves only when the controller expands the panel's picture.
bool positionAllowed(const Hvsl* h, const VslDisplayRecord* d) {
    const uint32_t t = controllerTypes(h, d);
    if ((t & kFixedPanels) && (t & (dtype::kCrt | dtype::kCrt2))) {
        const VslControllerRecord& c = h->controllers[d->controller];
        if (!((VslControllerCaps(c) & kCapsPositionWithPanel) && (c.flags & ctlflag::kExpansion))) return false;
    }
    // Under this rule a CRT that shares its controller with a TV keeps its position, while the TV
    // itself is still adjustable.
    if ((h->rules2 & kRuleDisableCrtPosWithTv2) && (t & dtype::kTv) && (d->object->DisplayType & dtype::kCrt))
        return false;
    return true;
}

bool sizeAllowed(const Hvsl* h, const VslDisplayRecord* d) {
    const uint32_t t = controllerTypes(h, d);
    // A fixed panel on the controller blocks sizing for all displays there, the CRT beside it
    // included. A TV blocks only the CRT.
    if (t & kFixedPanels) return false;
    return !((t & dtype::kTv) && (d->object->DisplayType & dtype::kCrt));
}

}  // namespace

uint32_t VslPositionAdjustable(const Hvsl* h, const VslDisplayRecord* d) { return positionAllowed(h, d) ? 1 : 0; }

uint32_t VslSizeAdjustable(const Hvsl* h, const VslDisplayRecord* d) { return sizeAllowed(h, d) ? 1 : 0; }

uint32_t VslGetAppliedAdjustmentMask(const Hvsl*, const VslDisplayRecord* d) {
    const VslDisplayObject* o = d->object;
    uint32_t mask = o->DisplayAdjustmentMask & ((1u << kAdjustmentCount) - 1);
    // A nonzero TV output value leaves only bits 14, 15 and 16, so position, size and colour are
    // not programmed in that state.
    if ((o->DisplayType & dtype::kTv) && d->adjustments[kBitTvOutput] != 0)
        mask &= (1u << kBitTvFormat) | (1u << kBitSignalFormat) | (1u << kBitTvOutput);
    return mask;
}

void VslGetAdjustmentRanges(Hvsl*, VslDisplayRecord* d, uint32_t, uint32_t mask) {
    const VslDisplayObject* o = d->object;
    for (uint32_t b = 0; b < kAdjustmentCount; ++b) {
        if (b == kBitHPosition || b == kBitHSize) continue;  // filled with their pair
        uint32_t bits = 1u << b;
        // A pair is handled at its lower bit: position gives the mask 0x30 and size 0xC0, so
        // asking for either half queries both.
        if (b == kBitVPosition || b == kBitVSize) bits |= 1u << (b + 1);
        if (!(mask & bits) || !(o->DisplayAdjustmentMask & bits)) continue;
        DisplayRangeFn get = rangeGetter(o, kSlots[b].range);
        if (get == nullptr) continue;
        // The getter works on copies, so a failed query leaves the stored ranges and values as
        // they were. The second element is stored only for a pair.
        AdjustmentRange r[2] = {d->ranges[b], b + 1 < kAdjustmentCount ? d->ranges[b + 1] : AdjustmentRange{}};
        if (get(d->context, r) == 0) continue;
        d->ranges[b] = r[0];
        d->adjustments[b] = static_cast<uint32_t>(r[0].value);
        if (bits != (1u << b)) {
            d->ranges[b + 1] = r[1];
            d->adjustments[b + 1] = static_cast<uint32_t>(r[1].value);
        }
    }
}

void VslLoadDisplayAdjustments(Hvsl* h, VslDisplayRecord* d, uint32_t out[kSavedAdjustmentWords]) {
    // After the first load the record's own values are the answer, and the registry is not read
    // again while the flag stands.
    if (d->flags & kAdjustmentsLoaded) {
        std::memcpy(out, d->adjustments, kSavedAdjustmentWords * 4);
        return;
    }
    char name[128];
    VslDisplayValueName(d, "", name, sizeof(name));
    uint32_t saved[kSavedAdjustmentWords] = {};
    uint32_t size = sizeof(saved);
    // Only a value of exactly 32 words is accepted. Otherwise the defaults are given, unless
    // values were changed while the display had no controller, in which case those stored values
    // are kept.
    if (ReadRegistryValue(h->device, name, saved, &size) == 1 && size == sizeof(saved)) {
        std::memcpy(out, saved, sizeof(saved));
    } else if (!(d->flags & kAdjustmentsChangedUnassigned)) {
        for (uint32_t b = 0; b < kSavedAdjustmentWords; ++b)
            out[b] = b < kAdjustmentCount ? static_cast<uint32_t>(d->ranges[b].value) : 0;
    } else {
        std::memcpy(out, d->adjustments, kSavedAdjustmentWords * 4);
    }
    // This comes last, so under the rule the default TV format also wins over a saved one.
    if (h->rules2 & kRuleDefaultTvFormat2) out[kBitTvFormat] = static_cast<uint32_t>(d->ranges[kBitTvFormat].value);
    d->flags |= kAdjustmentsLoaded;
}

void VslLoadModeAdjustments(Hvsl* h, VslDisplayRecord* d, const VslModeRecord* mode) {
    char part[64], name[192];
    VslModeNamePart(mode, part, sizeof(part));
    VslDisplayValueName(d, part, name, sizeof(name));
    uint32_t values[6] = {};
    uint32_t size = sizeof(values);
    if (ReadRegistryValue(h->device, name, values, &size) == 1 && size == sizeof(values)) {
        // The six saved words follow the mask's bit order: vertical and horizontal position,
        // vertical and horizontal size, then bits 18 and 19.
        VslCopyAdjustmentValues(d, kModeAdjustmentMask, values, 1);
        return;
    }
    // The query resets both the ranges and the current values, so it supplies the defaults when
    // nothing usable was saved.
    VslGetAdjustmentRanges(h, d, 0, kModeAdjustmentMask);
}

uint32_t VslCheckAdjustments(Hvsl*, const VslDisplayRecord* d, const uint32_t values[kAdjustmentCount]) {
    for (uint32_t b = 0; b < kAdjustmentCount; ++b) {
        const int32_t v = static_cast<int32_t>(values[b]);
        if (!offered(d, b)) {
            // An adjustment the display does not offer must be 0, so a caller can't pass a value
            // that would be silently ignored.
            if (v != 0) return 0;
            continue;
        }
        const AdjustmentRange& r = d->ranges[b];
        if (bitSet(b)) {
            if (bitCount(values[b]) > 1) return 0;
            // For format bits `upper` acts as a mask of accepted bits: with 0x3, the value 0x2
            // passes and 0x4 fails. A value of 0 also fails, except on a CV display.
            if (!(d->object->DisplayType & dtype::kCv) && !(values[b] & static_cast<uint32_t>(r.upper))) return 0;
            continue;
        }
        if (v < r.lower || v > r.upper) return 0;
        // The check refuses what an apply would round: with step 5, 57 fails here but would be
        // stored as 55.
        if (r.step != 0 && v % r.step != 0) return 0;
    }
    return 1;
}

uint32_t VslApplyDisplayAdjustments(Hvsl* h, VslDisplayRecord* d, const uint32_t values[kAdjustmentCount]) {
    uint32_t changed = 0;
    for (uint32_t b = 0; b < kAdjustmentCount; ++b) {
        if (!offered(d, b)) continue;
        const uint32_t v = bitSet(b) ? values[b] : static_cast<uint32_t>(limited(d->ranges[b], static_cast<int32_t>(values[b])));
        if (v == d->adjustments[b]) continue;
        d->adjustments[b] = v;
        changed |= 1u << b;
    }
    // Without a controller the changes are only stored. The flag makes a later load prefer them to
    // the defaults.
    if (changed && d->controller == kNoController) {
        d->flags |= kAdjustmentsChangedUnassigned;
        return 1;
    }
    const VslDisplayObject* o = d->object;
    // After a mode set has assigned the display, unchanged values are programmed too. The flag is
    // cleared at the end, so this happens once.
    const bool forceAll = d->flags & kAssignedByModeSet;
    // This is read after the new values are stored, so a TV output value changed in this same call
    // already decides which bits are programmed.
    const uint32_t allowedBits = VslGetAppliedAdjustmentMask(h, d);
    uint32_t result = 1;
    if ((o->DisplayOperationMask & dispop::kBeginAdjustments) && o->BeginAdjustments) o->BeginAdjustments(d->context);
    for (uint32_t b = 0; b < kAdjustmentCount; ++b) {
        if (b == kBitHPosition || b == kBitHSize) continue;
        uint32_t bits = 1u << b;
        if (b == kBitVPosition || b == kBitVSize) bits |= 1u << (b + 1);
        if (!(o->DisplayAdjustmentMask & bits) || !(allowedBits & bits)) continue;
        if (!(changed & bits) && !forceAll) continue;
        DisplaySetFn set = setter(o, kSlots[b].set);
        if (set == nullptr) continue;
        // A position or size that is refused here stays in the record, so a later apply can still
        // program it.
        if (b == kBitVPosition && !positionAllowed(h, d)) continue;
        if (b == kBitVSize && !sizeAllowed(h, d)) continue;
        const int32_t second = (bits != (1u << b)) ? static_cast<int32_t>(d->adjustments[b + 1]) : 0;
        // The setter of a pair takes both values in one call; other setters get 0 as the second
        // argument.
        uint32_t r = set(d->context, static_cast<int32_t>(d->adjustments[b]), second);
        if (b == kBitTvFormat) result = r;
    }
    if ((o->DisplayOperationMask & dispop::kCommitAdjustments) && o->CommitAdjustments) o->CommitAdjustments(d->context);
    d->flags &= ~kAssignedByModeSet;
    return result;
}

void VslCopyAdjustmentValues(VslDisplayRecord* d, uint32_t mask, uint32_t* values, uint32_t direction) {
    uint32_t k = 0;
    // `k` counts the set bits of the mask and stops at six. With the per-mode mask, bit 18 is
    // therefore the fifth value. Direction 3 does not touch `values`.
    for (uint32_t b = 0; b < kAdjustmentCount && k < 6; ++b) {
        if (!(mask & (1u << b))) continue;
        switch (direction) {
            case 1: d->adjustments[b] = values[k]; break;
            case 2: values[k] = d->adjustments[b]; break;
            case 3: d->adjustments[b] = static_cast<uint32_t>(d->ranges[b].value); break;
            default: break;
        }
        ++k;
    }
}

}  // namespace hlxqm
