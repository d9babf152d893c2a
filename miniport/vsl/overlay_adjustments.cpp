// Overlay colour adjustments: brightness, contrast, saturation and hue per
// display type; gamma and alpha single.
#include "miniport/vsl/overlay_adjustments.h"

#include <cstdio>
#include <cstring>
#include <iterator>

namespace hlxqm {

namespace {

// Keeps a table of overlay adjustments built from controller 0's operations, fills it from the
// registry and sends its values to a controller when a stream is reserved or a value is set.
// VslInitOverlayAdjustments has to run first, since it gives the rows their storage and marks the
// supported ones active; the other calls skip or refuse inactive rows. A per-type row keeps a
// value for each combination of display types, so the value in use follows the displays on the
// controller. While a stream is RGB, the range's own value is sent and the stored ones stay
// untouched.
constexpr uint32_t kStreamRgb = 0x2, kStreamReserved = 0x1;
constexpr uint32_t kTypeSlots = kOverlayTypeSlots;
constexpr uint32_t kSavedValueSlots = 1024;  // the longest saved value read: 4 KiB

// The member pointers let one loop test and bind all adjustments: mask picks which of the object's
// two mask words holds bit, and range and set name the operations to copy.
struct OverlayRow {
    uint32_t id;
    const char* name;
    uint32_t VslControllerObject::*mask;
    uint32_t bit;
    HcuOp VslControllerObject::*range;
    HcuOp VslControllerObject::*set;
    uint32_t flags;
};
// A row's position here is the record number used by VslCheckOverlayValue and
// VslApplyOverlayValue, and it differs from the id: Gamma has id 2 but record 4.
constexpr OverlayRow kRows[] = {
    {1, "Brightness", &VslControllerObject::OperationMask, opmask::kOvBrightness,
     &VslControllerObject::GetOvBrightnessRange, &VslControllerObject::SetOvBrightness,
     ovladj::kActive | ovladj::kPerType},
    {3, "Contrast", &VslControllerObject::OperationMask, opmask::kOvContrast, &VslControllerObject::GetOvContrastRange,
     &VslControllerObject::SetOvContrast, ovladj::kActive | ovladj::kPerType},
    {4, "Saturation", &VslControllerObject::OperationMask, opmask::kOvSaturation,
     &VslControllerObject::GetOvSaturationRange, &VslControllerObject::SetOvSaturation,
     ovladj::kActive | ovladj::kPerType},
    {5, "Hue", &VslControllerObject::OperationMask, opmask::kOvHue, &VslControllerObject::GetOvHueRange,
     &VslControllerObject::SetOvHue, ovladj::kActive | ovladj::kPerType},
    {2, "Gamma", &VslControllerObject::OperationMask, opmask::kOvGamma, &VslControllerObject::GetOvGammaRange,
     &VslControllerObject::SetOvGamma, ovladj::kActive},
    {6, "Alpha", &VslControllerObject::OperationMask2, opmask2::kOvAlpha, &VslControllerObject::GetOvAlphaRange,
     &VslControllerObject::SetOvAlpha, ovladj::kActive | ovladj::kResetAtReservation},
};
// The initialisation loop indexes both arrays with one counter, so their lengths must agree.
static_assert(std::size(kRows) == sizeof(Hvsl::overlayAdjustments) / sizeof(VslOverlayAdjustment));

// Step 0 takes any value in the range.
bool inRange(const AdjustmentRange& r, uint32_t value) {
    // Values travel as unsigned but are compared signed: 0xFFFFFFF6 is -10. Steps count from zero,
    // not from the lower bound, so with step 10 the value -20 passes and -25 fails.
    int64_t v = static_cast<int32_t>(value);
    return v >= r.lower && v <= r.upper && (r.step <= 0 || v % r.step == 0);
}

bool readDword(Hvsl* h, const char* name, uint32_t* out) {
    uint32_t v = 0, size = 4;
    // Any size but four bytes counts as missing, and the caller's variable keeps its old content.
    if (ReadRegistryValue(h->device, name, &v, &size) != 1 || size != 4) return false;
    *out = v;
    return true;
}

// The combined type bits of the controller's displays, used directly as a slot number; a
// controller with no display gives slot 0.
uint32_t controllerTypes(const Hvsl* h, const VslControllerRecord* c) {
    uint32_t types = 0;
    for (uint32_t i = 0; i < h->displayCount; ++i)
        if (c->displays & (1u << i)) types |= h->displays[i].object->DisplayType;
    return types & dtype::kAll;
}

// A controller driving two kinds of display uses a slot of its own, apart from the slots of either
// kind alone.
uint32_t* slotOf(const Hvsl* h, const VslOverlayAdjustment& r, const VslControllerRecord* c) {
    return (r.flags & ovladj::kPerType) ? &r.values[controllerTypes(h, c)] : r.values;
}

// Turns the public id into a record number. The index is left alone when no active row has the id.
const VslOverlayAdjustment* byId(const Hvsl* h, uint32_t id, uint32_t* index) {
    for (uint32_t i = 0; i < std::size(h->overlayAdjustments); ++i) {
        const VslOverlayAdjustment& r = h->overlayAdjustments[i];
        if ((r.flags & ovladj::kActive) && r.id == id) {
            *index = i;
            return &r;
        }
    }
    return nullptr;
}

void initPerType(Hvsl* h, VslOverlayAdjustment& r) {
    // Defaults are indexed by type bit number, the same number VslOverlayTypeIndex returns: DFP,
    // type 0x8, is entry 3.
    for (uint32_t t = 0; t < kMaxDisplays; ++t) {
        uint32_t v = VslReadOverlayTypeDefault(h, 1u << t, r.name, 1, static_cast<uint32_t>(r.range.value));
        bool valid = v != static_cast<uint32_t>(r.range.value) && inRange(r.range, v);
        r.defaults[t] = valid ? v : static_cast<uint32_t>(r.range.value);
    }
    char name[96];
    VslMakeOverlayValueName(name, nullptr, 1, r.name);
    // A value longer than the slots (written by a driver that keeps more of
    // them) is present: its first slots are taken. The registry service
    // refuses a value longer than the buffer, hence the room to spare.
    uint32_t saved[kSavedValueSlots];
    uint32_t size = sizeof(saved);
    if (ReadRegistryValue(h->device, name, saved, &size) == 1 && size >= kTypeSlots * 4) {
        std::memcpy(r.values, saved, kTypeSlots * 4);
        // Leaves kChanged clear, since the values now match the registry.
        return;
    }
    // With no usable saved value, each combination starts from the default of the one type that
    // represents it.
    for (uint32_t j = 0; j < kTypeSlots; ++j) r.values[j] = r.defaults[VslOverlayTypeIndex(j)];
    r.flags |= ovladj::kChanged;
}

void initSingle(Hvsl* h, VslOverlayAdjustment& r) {
    *r.values = static_cast<uint32_t>(r.range.value);
    r.flags |= ovladj::kChanged;
    char name[96];
    VslMakeOverlayValueName(name, nullptr, 1, r.name);
    uint32_t v = 0;
    // A saved value outside the range is ignored: the range's own value stays and the row remains
    // marked as changed.
    if (readDword(h, name, &v) && inRange(r.range, v)) {
        *r.values = v;
        r.flags &= ~ovladj::kChanged;
    }
}

}  // namespace

// The order of the tests decides mixed masks: LCD with CRT gives 1. CRT2 counts only without CRT,
// so both together give 0, as does an empty mask.
uint32_t VslOverlayTypeIndex(uint32_t m) {
    if (m & dtype::kLcd) return 1;
    if (m & dtype::kCv) return 6;
    if (m & dtype::kTv) return 2;
    if (m & dtype::kDfp) return 3;
    if (m & dtype::kDfpx) return 5;
    if ((m & dtype::kCrt2) && !(m & dtype::kCrt)) return 4;
    return 0;
}

// The buffer must hold 96 bytes; a longer name is cut. Without a display name, Brightness with
// ovlYuv set gives VSLOvlYUVBrightness; with one, the name and "Default" come after VSL.
void VslMakeOverlayValueName(char* buffer, const char* displayName, uint32_t ovlYuv, const char* adjustment) {
    std::snprintf(buffer, 96, "VSL%s%s%s%s", displayName ? displayName : "", displayName ? "Default" : "",
                  ovlYuv ? "OvlYUV" : "", adjustment ? adjustment : "");
}

uint32_t VslReadOverlayTypeDefault(Hvsl* h, uint32_t displayType, const char* adjustment, uint32_t ovlYuv,
                                   uint32_t fallback) {
    for (uint32_t i = 0; i < h->displayCount; ++i) {
        const VslDisplayObject* o = h->displays[i].object;
        if (!(o->DisplayType & displayType) || o->DisplayObjectName == nullptr) continue;
        char name[96];
        VslMakeOverlayValueName(name, o->DisplayObjectName, ovlYuv, adjustment);
        uint32_t v = fallback;
        // The first named display of the type settles the answer: if its value is missing, later
        // displays are not tried.
        return readDword(h, name, &v) ? v : fallback;
    }
    return fallback;
}

void VslInitOverlayAdjustments(Hvsl* h) {
    // Controller 0 stands for all of them: its operations are later called with other controllers'
    // handles. With no controller the rows stay inactive.
    const VslControllerRecord* c = h->controllerCount ? &h->controllers[0] : nullptr;
    uint32_t perType = 0, single = 0;
    for (uint32_t i = 0; i < std::size(kRows); ++i) {
        const OverlayRow& row = kRows[i];
        VslOverlayAdjustment& r = h->overlayAdjustments[i];
        r = VslOverlayAdjustment{};
        bool isPerType = row.flags & ovladj::kPerType;
        uint32_t* defaults = isPerType ? h->overlayTypeDefaults[perType] : nullptr;
        uint32_t* values = isPerType ? h->overlayTypeValues[perType] : &h->overlaySingleValues[single];
        // Counted before the support test, so a row's storage does not shift when an earlier
        // adjustment is unsupported: Hue is always the fourth per-type block.
        isPerType ? ++perType : ++single;
        if (c == nullptr || !(c->ops->*row.mask & row.bit) || !(c->ops->*row.range) || !(c->ops->*row.set)) continue;
        r = {row.flags, row.id, {}, defaults, values, row.name, c->ops->*row.range, c->ops->*row.set};
        // The range must be known before the second loop, which takes defaults from it and checks
        // saved values against it.
        r.getRange(c->handle, 0, nullptr, &r.range);
        // A single row has no default array; its default is the value field of its own range.
        if (!isPerType) r.defaults = reinterpret_cast<uint32_t*>(&r.range.value);
    }
    for (VslOverlayAdjustment& r : h->overlayAdjustments) {
        if (!(r.flags & ovladj::kActive)) continue;
        if (r.flags & ovladj::kPerType) initPerType(h, r);
        else initSingle(h, r);
    }
}

uint32_t VslCheckOverlayValue(Hvsl* h, const VslControllerRecord*, uint32_t record, uint32_t value) {
    if (record >= std::size(h->overlayAdjustments)) return 0;
    const VslOverlayAdjustment& r = h->overlayAdjustments[record];
    return (r.flags & ovladj::kActive) && inRange(r.range, value) ? 1 : 0;
}

// The range is not tested here; VslSetOverlayAdjustment calls VslCheckOverlayValue first.
void VslApplyOverlayValue(Hvsl* h, VslControllerRecord* c, uint32_t record, uint32_t value) {
    if (record >= std::size(h->overlayAdjustments)) return;
    VslOverlayAdjustment& r = h->overlayAdjustments[record];
    if (!(r.flags & ovladj::kActive)) return;
    // The requested value is dropped for an RGB stream, so the stored one is still there for the
    // next stream that is not RGB.
    if (c->streamFlags & kStreamRgb) {
        uint32_t neutral = static_cast<uint32_t>(r.range.value);
        r.set(c->handle, c->index, &neutral, nullptr);
        return;
    }
    r.set(c->handle, c->index, &value, nullptr);
    uint32_t* slot = slotOf(h, r, c);
    // Reapplying passes the slot's own value, and this test keeps that from marking the row as
    // changed.
    if (*slot != value) {
        *slot = value;
        r.flags |= ovladj::kChanged;
    }
}

void VslReapplyOverlayValues(Hvsl* h, VslControllerRecord* c) {
    if (!(c->streamFlags & kStreamReserved)) return;
    for (uint32_t i = 0; i < std::size(h->overlayAdjustments); ++i) {
        const VslOverlayAdjustment& r = h->overlayAdjustments[i];
        if (r.flags & ovladj::kActive) VslApplyOverlayValue(h, c, i, *slotOf(h, r, c));
    }
}

void VslResetOverlayValues(Hvsl* h) {
    for (VslOverlayAdjustment& r : h->overlayAdjustments) {
        // Of the rows in the table only Alpha carries the reset flag. Just the stored value
        // changes here; VslReapplyOverlayValues sends it to the controller.
        if (!(r.flags & ovladj::kActive) || !(r.flags & ovladj::kResetAtReservation)) continue;
        if (r.flags & ovladj::kPerType) {
            for (uint32_t j = 0; j < kTypeSlots; ++j) r.values[j] = r.defaults[VslOverlayTypeIndex(j)];
        } else {
            *r.values = *r.defaults;
        }
    }
}

// Returns 2 for a null controller or an id with no active row, 6 for a value out of range, and 0
// when applied.
uint32_t VslSetOverlayAdjustment(Hvsl* h, VslControllerRecord* c, uint32_t id, uint32_t value) {
    uint32_t index = 0;
    if (c == nullptr || byId(h, id, &index) == nullptr) return 2;
    if (!VslCheckOverlayValue(h, c, index, value)) return 6;
    VslApplyOverlayValue(h, c, index, value);
    return 0;
}

uint32_t VslGetOverlayAdjustmentRange(Hvsl* h, const VslControllerRecord* c, uint32_t id, AdjustmentRange* out) {
    uint32_t index = 0;
    const VslOverlayAdjustment* r = c && out ? byId(h, id, &index) : nullptr;
    if (r == nullptr) return 2;
    *out = r->range;
    // The range's single default is replaced by the one for the displays on this controller. An
    // RGB stream keeps the range's own, which is the value it is sent.
    if ((r->flags & ovladj::kPerType) && !(c->streamFlags & kStreamRgb))
        out->value = static_cast<int32_t>(r->defaults[VslOverlayTypeIndex(controllerTypes(h, c))]);
    return 0;
}

uint32_t VslGetOverlayAdjustment(Hvsl* h, const VslControllerRecord* c, uint32_t id, uint32_t* out) {
    uint32_t index = 0;
    const VslOverlayAdjustment* r = c && out ? byId(h, id, &index) : nullptr;
    if (r == nullptr) return 2;
    *out = (c->streamFlags & kStreamRgb) ? static_cast<uint32_t>(r->range.value) : *slotOf(h, *r, c);
    return 0;
}

}  // namespace hlxqm
