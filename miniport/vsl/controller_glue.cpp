// Controller objects on VSL's side, controller adjustments and the video window.
#include "miniport/vsl/controller_glue.h"

#include <cstdio>
#include <cstring>

#include "miniport/core/interrupt.h"
#include "miniport/vsl/controller_config.h"
#include "miniport/vsl/mode_set.h"

namespace hlxqm {

namespace {

// The padded start in VslObjectBlock can use up to seven bytes of a block, so a block of at least
// this size still has one byte left after rounding up.
constexpr uint32_t kRecordAlignment = 8;
constexpr uint32_t kGetVgaExpansionAtBoot1 = 0x8000;
constexpr uint32_t kIsCrtcActiveMask = 0x20000;
constexpr uint32_t kLockedOverscan = 16;  // the TV object's adjustment 0x10000
constexpr uint32_t kDepthMessage = 0x2400C;
constexpr uint32_t kRowExpansion = 1;

}  // namespace

// Each call zeroes the block again, so calling it for an object that is already running would wipe
// that object's state. An address of 0x1003 with size 0x100 gives 0x1008, and the 0xFB bytes from
// there on are cleared.
void* VslObjectBlock(const Hvsl* h, uint32_t entry) {
    if (entry >= h->memoryList.count || entry >= 9) return nullptr;
    uint32_t address = h->memoryList.entries[entry].address;
    uint32_t size = h->memoryList.entries[entry].size;
    if (address == 0 || size < kRecordAlignment) return nullptr;
    uint32_t aligned = (address + kRecordAlignment - 1) & ~(kRecordAlignment - 1);
    std::memset(Ulong32ToPtr(aligned), 0, size - (aligned - address));
    return Ulong32ToPtr(aligned);
}

namespace {

bool canExpand(const VslControllerRecord& c) { return (VslControllerCaps(c) & ctlcaps::kExpansion) != 0; }

// The result points into h->displays, so changes made through it reach the record itself. With
// several TVs the lowest index wins.
VslDisplayRecord* firstTv(Hvsl* h) {
    for (uint32_t i = 0; i < h->displayCount; ++i)
        if (h->displays[i].object->DisplayType & dtype::kTv) return &h->displays[i];
    return nullptr;
}

// Hands the TV's locked-overscan value to its setter.
void setLockedOverscan(VslDisplayRecord& tv, uint32_t value) {
    // The value is recorded even when the object has no setter, because VslEnterVideoWindow reads
    // the recorded value to decide whether it has anything to change.
    tv.adjustments[kLockedOverscan] = value;
    if (tv.object->setters65[0]) tv.object->setters65[0](tv.context, static_cast<int32_t>(value), 0);
}

// Both conditions count: the TV must hang on this very controller, and its object must offer the
// locked-overscan adjustment, bit 16 of its mask.
bool tvTakesWindow(const VslDisplayRecord& tv, uint32_t controller) {
    return tv.controller == controller && (tv.object->DisplayAdjustmentMask & (1u << kLockedOverscan));
}

// Zero in a request field means "keep what the controller shows now".
uint32_t pick(uint32_t asked, uint32_t current) { return asked ? asked : current; }

}  // namespace

// The object count also picks the memory block and the table slot. It rises once `enable` has
// succeeded, so a failed attempt leaves the slot to be used again by the next call.
uint32_t VslEnableControllerObject(Hvsl* h, HcuEnableFn enable) {
    uint32_t n = h->controllerObjectCount;
    if (n >= kControllerBlocks) return 0;
    auto* context = static_cast<HcuContext*>(VslObjectBlock(h, n));
    if (context == nullptr) return 0;
    VslControllerObject* table = &h->controllerObjects[n];
    *table = VslControllerObject{};
    // The stamp goes in before `enable` runs, so the object's enable routine finds it in the table
    // it is handed.
    table->Size = kControllerObjectStamp;
    if (enable(h->device, context, &h->objectAdapter, table) == 0) return 0;
    h->controllerObjectCount++;
    // The loop also stops at kMaxControllers, so an object may end up with fewer records than the
    // controllers it reports.
    for (uint32_t c = 0; c < table->ControllerCount && h->controllerCount < kMaxControllers; ++c) {
        VslControllerRecord& r = h->controllers[h->controllerCount];
        r = VslControllerRecord{};
        // The index counts across all controller objects. If one object has already added two
        // records, the next object's first controller gets index 2.
        r.index = h->controllerCount++;
        r.flags = table->ControllerAttributes[c & 1] ? ctlflag::kInUse : 0;
        r.handle = context;
        // Records point into h->controllerObjects, so the tables must stay where they are. This
        // pointer must be set before the adjustments are initialised, as they go through it.
        r.ops = table;
        VslInitControllerAdjustments(h, &r);
    }
    return 1;
}

// Records are dropped from the end of the list without moving the others, so the object to release
// has to be the one whose records were added last.
void VslDisableControllerObject(Hvsl* h, VslControllerObject* object) {
    HcuContext* context = nullptr;
    // The search runs over the whole array, not just the counted part. Every record of one object
    // carries the same handle, so it does not matter which match is kept.
    for (const VslControllerRecord& r : h->controllers)
        if (r.ops == object) context = r.handle;
    // Clamped to the records that exist, so the subtraction below cannot wrap when the object
    // reports more controllers than were recorded.
    uint32_t count = object->ControllerCount < h->controllerCount ? object->ControllerCount : h->controllerCount;
    h->controllerCount -= count;
    if (object->Disable) object->Disable(context);
}

void VslGetControllerAdjustmentRanges(Hvsl*, VslControllerRecord* c) {
    const VslControllerObject* o = c->ops;
    // Row 1, expansion, has no getter because its range follows from the controller's capabilities
    // and is filled in below.
    HcuOp getters[4] = {o->GetTextCursorBlinkRange, nullptr, o->GetValueARange, o->GetValueBRange};
    for (uint32_t row = 0; row < 4; ++row) {
        AdjustmentRange& r = c->adjustmentRanges[row];
        // A row the object does not support keeps an all-zero range, whose default value is
        // therefore 0.
        r = AdjustmentRange{};
        if (!(o->OperationMask & kControllerAdjustmentBits[row])) continue;
        if (row == kRowExpansion) {
            if (canExpand(*c)) r = {1, 0, 1, 1};
        } else if (getters[row]) {
            getters[row](c->handle, c->index, nullptr, &r);
        }
    }
}

void VslInitControllerAdjustments(Hvsl* h, VslControllerRecord* c) {
    // Ranges come first: their `value` fields are the defaults used when nothing usable is saved,
    // and applying clamps against them.
    VslGetControllerAdjustmentRanges(h, c);
    char name[96];
    VslControllerAdjustmentName(c, name, sizeof(name));
    uint32_t values[4] = {}, size = sizeof(values);
    // Saved values count only as a complete set of four, 16 bytes. After a failed or short read
    // every row is refilled, so saved and default values do not mix.
    if (ReadRegistryValue(h->device, name, values, &size) != 1 || size != sizeof(values))
        for (uint32_t row = 0; row < 4; ++row) values[row] = static_cast<uint32_t>(c->adjustmentRanges[row].value);
    // Under this rule the controller's present activity replaces the saved expansion setting.
    if ((h->rules1 & kGetVgaExpansionAtBoot1) && (c->ops->OperationMask & kIsCrtcActiveMask) && c->ops->IsCrtcActive)
        values[kRowExpansion] = c->ops->IsCrtcActive(c->handle, c->index, nullptr, nullptr);
    // A new record holds zeros, so a wanted value of 0 would look unchanged and be skipped. The
    // flag forces each supported row through its setter once.
    c->flags |= ctlflag::kApplyAllAdjustments;
    VslApplyControllerAdjustments(h, c, values);
    c->flags &= ~ctlflag::kApplyAllAdjustments;
}

void VslControllerAdjustmentName(const VslControllerRecord* c, char* buffer, uint32_t size) {
    // An object without a name gives "VSL_Index0" for controller 0. The index is cut to its last
    // digit, so 12 would be saved under "_Index2".
    std::snprintf(buffer, size, "VSL%s_Index%u", c->ops->ObjectName ? c->ops->ObjectName : "", c->index % 10);
}

void VslApplyControllerAdjustments(Hvsl*, VslControllerRecord* c, const uint32_t values[4]) {
    const VslControllerObject* o = c->ops;
    HcuOp setters[4] = {o->SetTextCursorBlink, nullptr, o->SetValueA, o->SetValueB};
    for (uint32_t row = 0; row < 4; ++row) {
        if (!(o->OperationMask & kControllerAdjustmentBits[row])) continue;
        // The comparison uses the value as asked for, before clamping. A request beyond the range
        // differs from the stored result and is therefore applied again each time.
        if (values[row] == c->adjustmentValues[row] && !(c->flags & ctlflag::kApplyAllAdjustments)) continue;
        c->flags |= ctlflag::kAdjustmentChanged;
        const AdjustmentRange& r = c->adjustmentRanges[row];
        // Values are taken as signed and widened to 64 bits before clamping: 0xFFFFFFFF is -1 and
        // rises to a lower limit of 0.
        int64_t v = static_cast<int32_t>(values[row]);
        if (v < r.lower) v = r.lower;
        if (v > r.upper) v = r.upper;
        // Rounds toward zero to a multiple of the step, so 13 with step 4 becomes 12. A zero step
        // skips the division.
        if (r.step > 0) v = v / r.step * r.step;
        uint32_t value = static_cast<uint32_t>(v);
        c->adjustmentValues[row] = value;
        if (row == kRowExpansion) {
            // Expansion calls no setter; it is kept as a flag on the controller record.
            if (canExpand(*c)) c->flags = value ? (c->flags | ctlflag::kExpansion) : (c->flags & ~ctlflag::kExpansion);
        } else if (setters[row]) {
            setters[row](c->handle, c->index, &value, nullptr);
        }
    }
}

uint32_t VslCheckVideoWindow(Hvsl* h, const vslesc::VideoWindowRequest* q) {
    if (q == nullptr || q->size != sizeof(vslesc::VideoWindowRequest)) return 4;
    if (q->controller >= h->controllerCount || q->instance >= kMaxInstances) return 6;
    VslControllerRecord& c = h->controllers[q->controller];
    if (!(c.flags & ctlflag::kAssigned) || !(h->instanceControllers[q->instance] & (1u << q->controller))) return 6;
    // An active window does not end the check. The request is still tested in full, and 7 takes
    // the place of 0 if it passes.
    uint32_t noted = (c.flags & ctlflag::kVideoWindow) ? 7 : 0;
    if (q->flags & vslesc::kWindowNeedsTv) {
        const VslDisplayRecord* tv = firstTv(h);
        if (tv && !tvTakesWindow(*tv, q->controller)) return 7;
    }
    const VslModeRecord& now = c.currentMode;
    VslModeRecord window = now;
    if (!(q->flags & vslesc::kWindowCurrentMode)) {
        // A request that names neither a size, a depth, a refresh rate nor a flag is refused
        // instead of being read as the current mode.
        if (q->width == 0 && q->height == 0 && q->refresh == 0 && q->bitsPerPixel == 0 && q->flags == 0) return 6;
        window = {now.flags, pick(q->width, now.width), pick(q->height, now.height),
                  pick(q->bitsPerPixel, now.bitsPerPixel), pick(q->refresh, now.refreshRate)};
    }
    const VslModeRecord& desktop = h->instances[q->instance].currentMode;
    if (window.width > desktop.width || window.height > desktop.height) return 6;
    // The window must share the desktop's depth. The mode check then sees all controllers
    // together, with the proposed window standing in for this one's current mode.
    if (window.bitsPerPixel == desktop.bitsPerPixel) {
        VslModeRecord modes[kMaxControllers] = {};
        uint32_t masks[kMaxControllers] = {};
        for (uint32_t i = 0; i < h->controllerCount; ++i) {
            modes[i] = h->controllers[i].currentMode;
            masks[i] = h->controllers[i].displays;
        }
        modes[q->controller] = window;
        return VslCheckModesExact(h, modes, masks) ? noted : 6;
    }
    // The display driver hears about an 8-bit desktop once; the state flag holds back repeats. The
    // request is refused either way.
    if (desktop.bitsPerPixel == 8 && !(h->stateFlags & vslstate::kColourDepthMessage)) {
        h->stateFlags |= vslstate::kColourDepthMessage;
        PostDisplayDriverMessage(h->device, kDepthMessage, 0, nullptr);
    }
    return 6;
}

uint32_t VslEnterVideoWindow(Hvsl* h, const vslesc::VideoWindowRequest* q) {
    uint32_t status = VslCheckVideoWindow(h, q);
    if (status != 0 && status != 7) return status;
    VslControllerRecord& c = h->controllers[q->controller];
    if (c.flags & ctlflag::kVideoWindow) return 7;
    const VslModeRecord& now = c.currentMode;
    // A copy, so the window's mode does not depend on what releasing the controller does to its
    // record.
    VslModeRecord window = now;
    if (!(q->flags & vslesc::kWindowCurrentMode))
        window = {now.flags, pick(q->width, now.width), pick(q->height, now.height),
                  pick(q->bitsPerPixel, now.bitsPerPixel), pick(q->refresh, now.refreshRate)};
    // Releasing clears the fixed-view and panning flags; leaving needs what they said.
    const uint32_t view = c.flags & (ctlflag::kSizeLimited | ctlflag::kViewportPanned);
    VslReleaseController(h, &c);
    // VslLeaveVideoWindow takes a non-zero limit as the sign that the view was size-limited, so
    // leftover limits are cleared here.
    if (!(view & ctlflag::kSizeLimited)) c.sizeLimitWidth = c.sizeLimitHeight = 0;
    // The position is enough to save; leaving takes width and height from the previous mode.
    c.savedLeft = c.displayWindow.left;
    c.savedTop = c.displayWindow.top;
    c.displayWindow = {0, 0, static_cast<int32_t>(window.width), static_cast<int32_t>(window.height)};
    // An all-zero rectangle marks a view that was not panned, which leaving tests for.
    c.savedViewport = (view & ctlflag::kViewportPanned) ? c.viewport : VslRect{};
    c.viewport = VslRect{};
    c.flags |= ctlflag::kVideoWindow | ctlflag::kModeSetInProgress;
    VslProgramController(h, &window, &c, c.displays, c.surfaceOffset, c.pitch);
    c.flags &= ~ctlflag::kModeSetInProgress;
    if (q->flags & vslesc::kWindowNeedsTv) {
        VslDisplayRecord* tv = firstTv(h);
        // The flag is set only if the value really changed, so leaving does not unlock an overscan
        // that was already locked.
        if (tv && tv->adjustments[kLockedOverscan] != 1) {
            setLockedOverscan(*tv, 1);
            c.flags |= ctlflag::kWindowLockedOverscan;
        }
    }
    return 0;
}

uint32_t VslLeaveVideoWindow(Hvsl* h, const vslesc::VideoWindowLeave* q) {
    if (q == nullptr || q->size != sizeof(vslesc::VideoWindowLeave)) return 4;
    if (q->controller >= h->controllerCount || q->instance >= kMaxInstances) return 6;
    VslControllerRecord& c = h->controllers[q->controller];
    // Ownership is checked for assigned controllers only; an unassigned one can leave its window
    // through any valid instance number.
    if ((c.flags & ctlflag::kAssigned) && !(h->instanceControllers[q->instance] & (1u << q->controller))) return 6;
    if (!(c.flags & ctlflag::kVideoWindow)) return 7;
    const VslInstanceRecord& instance = h->instances[q->instance];
    // Copied before the release, since the mode is needed afterwards for the rectangle, the offset
    // and the programming.
    VslModeRecord previous = c.previousMode;
    VslReleaseController(h, &c);
    if (c.sizeLimitWidth || c.sizeLimitHeight) c.flags |= ctlflag::kSizeLimited;
    c.displayWindow = {c.savedLeft, c.savedTop, c.savedLeft + static_cast<int32_t>(previous.width),
                       c.savedTop + static_cast<int32_t>(previous.height)};
    const VslRect& saved = c.savedViewport;
    if (saved.left || saved.top || saved.right || saved.bottom) {
        c.viewport = saved;
        c.flags |= ctlflag::kViewportPanned;
    } else {
        c.flags &= ~ctlflag::kViewportPanned;
        c.viewport.right = static_cast<int32_t>(instance.currentMode.width);
        c.viewport.bottom = static_cast<int32_t>(instance.currentMode.height);
    }
    uint32_t offset = c.surfaceOffset;
    if (!(c.ops->OperationMask2 & opmask2::kSetCrtc2Offset)) {
        // Back where the mode set placed the view, in the same arithmetic.
        offset = VslDisplayStartOffset(c, static_cast<uint32_t>(c.displayWindow.left),
                                       static_cast<uint32_t>(c.displayWindow.top), c.pitch, previous.bitsPerPixel);
        // Rounds down to 24 bytes, eight whole 3-byte pixels: 300 becomes 288. This precedes
        // adding the frame buffer base, so the rounding is relative to the surface.
        if (instance.currentMode.bitsPerPixel == 24) offset -= offset % 24;
        offset += instance.frameBufferBase;
    }
    if (c.flags & ctlflag::kWindowLockedOverscan)
        if (VslDisplayRecord* tv = firstTv(h)) setLockedOverscan(*tv, 0);
    c.flags |= ctlflag::kModeSetInProgress;
    VslProgramController(h, &previous, &c, c.displays, offset, c.pitch);
    // The window flag stays set through release and programming and falls once the old mode is
    // back.
    c.flags &= ~(ctlflag::kModeSetInProgress | ctlflag::kVideoWindow | ctlflag::kWindowLockedOverscan);
    return 0;
}

uint32_t VslLinearOffset(uint32_t x, uint32_t y, uint32_t pitch, uint32_t bitsPerPixel) {
    // The pitch is in pixels, so the sum is scaled once at the end: x 10, y 2, pitch 1024 at 15
    // bits gives 2058 * 2 = 4116.
    return (y * pitch + x) * VslBytesPerPixel(bitsPerPixel);
}

uint32_t VslDisplayStartOffset(const VslControllerRecord& c, uint32_t x, uint32_t y, uint32_t pitch,
                               uint32_t bitsPerPixel) {
    const VslControllerObject* o = c.ops;
    if (o == nullptr || o->GetDisplayOffset == nullptr) return VslLinearOffset(x, y, pitch, bitsPerPixel);
    // The object tells whether its display memory is tiled and the tile
    // geometry; the position's offset is the layer's own arithmetic.
    HcuDisplayOffsetRecord r{};
    o->GetDisplayOffset(c.handle, c.index, nullptr, &r);
    // The record starts zeroed, so an object that reports nothing gets linear arithmetic.
    if (!(r.flags & kHcuOffsetTiled)) return VslLinearOffset(x, y, pitch, bitsPerPixel);
    return VslTiledPositionToOffset(r.tileWidth, r.tileHeight, bitsPerPixel, pitch, x, y);
}

uint32_t VslDecodeTwoWayChoice(uint32_t code, uint32_t* out) {
    // On failure `out` is left untouched.
    if (out == nullptr || (code != 1 && code != 2)) return 0;
    *out = code - 1;
    return 1;
}

}  // namespace hlxqm
