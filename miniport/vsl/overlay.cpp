// The overlay stream a controller reserves for the display driver.
#include "miniport/vsl/context.h"
#include "miniport/vsl/display_output.h"
#include "miniport/vsl/mode_set.h"
#include "miniport/vsl/overlay_adjustments.h"

namespace hlxqm {

namespace {

// Reserves and releases an overlay stream on one controller, with the colour adjustments following
// it. Reservation tests capability, format, bandwidth and the object's own allocation, then
// records the grant in streamFlags, streamBandwidth and streamTable[0]. Release works from those
// same fields, so it gives back what was recorded and not a fresh calculation. Controllers with
// the shared-overlay capability are marked and unmarked together.
constexpr uint32_t kStreamReserved = 0x1, kStreamRgb = 0x2;
constexpr uint32_t kOvAllocMask2 = 0x2;

struct OverlayFormat {
    uint32_t code;
    uint32_t bitsPerPixel;
};
constexpr OverlayFormat kFormats[] = {{1, 16}, {2, 16}, {3, 12}, {4, 9}, {5, 9}, {6, 16}, {7, 16}, {8, 32}};
const OverlayFormat* formatOf(uint32_t code) {
    // An unlisted code, 0 included, gives null, which makes the reservation refuse.
    for (const OverlayFormat& f : kFormats)
        if (f.code == code) return &f;
    return nullptr;
}

}  // namespace

// Every check runs before the object allocates anything, so a refusal
// changes nothing. A panel running at its alternate refresh goes back to its
// normal rate while the stream is shown.
uint32_t VslReserveOverlay(Hvsl* h, uint32_t controller, uint32_t bytesPerLine, uint32_t lines, uint32_t format) {
    if (h == nullptr || controller >= h->controllerCount) return 0;
    VslControllerRecord& r = h->controllers[controller];
    VslControllerObject* o = r.ops;
    uint32_t caps = VslControllerCaps(r);
    const OverlayFormat* f = formatOf(format);
    // A controller already reserved is refused too, so a caller must release the stream before
    // asking for another size or format.
    if (!(caps & (ctlcaps::kOwnOverlay | ctlcaps::kSharedOverlay)) || (r.streamFlags & kStreamReserved) || !f)
        return 0;
    // The width in pixels comes from the line's bytes: 1920 bytes in format 3 are 15360 bits, and
    // at 12 bits a pixel that makes 1280. A remainder is dropped.
    VslModeRecord stream{0, bytesPerLine * 8 / f->bitsPerPixel, lines, f->bitsPerPixel, 0};
    HcuFixed required{};
    bool bandwidth = (o->OperationMask & opmask::kBandwidth) && o->GetDisplayBandwidth;
    if (bandwidth) {
        o->GetDisplayBandwidth(r.handle, controller, &stream, &required);
        if (h->bandwidthCheck && !HcuFixedAtLeast(o->AvailableBandwidth, required)) return 0;
    }
    // Nothing after this step can refuse, so a successful allocation never needs undoing here. An
    // object without the operation skips it.
    if ((o->OperationMask2 & kOvAllocMask2) && o->OvAlloc) {
        const HcuOverlaySource source{bytesPerLine, stream.width, format};
        if (o->OvAlloc(r.handle, controller, &source, nullptr) == 0) return 0;
    }
    VslResetOverlayValues(h);
    for (uint32_t k = 0; k < h->displayCount; ++k)
        if ((r.displays >> k & 1) && (h->displays[k].flags & dspflag::kAlternateRefresh))
            VslSetPanelRefresh(h, &h->displays[k], 0);
    if (bandwidth) {
        // Never below zero when the check is off; the release gives back what was taken.
        r.streamBandwidth = HcuFixedTake(o->AvailableBandwidth, required);
    }
    h->streamTable[0] = {1, controller, {stream.width, stream.height, stream.bitsPerPixel, 0}};
    // Must be set before VslReapplyOverlayValues below, which returns at once for a controller
    // without this bit.
    r.streamFlags |= kStreamReserved;
    // Marking the other sharing controllers makes a reservation on them fail until this one is
    // released.
    if (caps & ctlcaps::kSharedOverlay) {
        if ((o->OperationMask & opmask::kEnableOverlay) && o->EnableOverlay) o->EnableOverlay(r.handle, controller);
        for (uint32_t c = 0; c < h->controllerCount; ++c)
            if (c != controller && (VslControllerCaps(h->controllers[c]) & ctlcaps::kSharedOverlay))
                h->controllers[c].streamFlags |= kStreamReserved;
    }
    // Formats 6 to 8 count as RGB. The bit has to be settled before the values are reapplied,
    // because it decides whether stored or neutral values are sent.
    if (format >= 6) r.streamFlags |= kStreamRgb;
    else r.streamFlags &= ~kStreamRgb;
    VslReapplyOverlayValues(h, &r);
    return 1;
}

void VslReleaseOverlay(Hvsl* h, uint32_t controller) {
    if (h == nullptr || controller >= h->controllerCount) return;
    VslControllerRecord& r = h->controllers[controller];
    VslControllerObject* o = r.ops;
    // Without this test a repeated release would free the overlay again.
    if (r.streamFlags & kStreamReserved) {
        r.streamFlags &= ~(kStreamReserved | kStreamRgb);
        if (VslControllerCaps(r) & ctlcaps::kSharedOverlay)
            for (uint32_t c = 0; c < h->controllerCount; ++c)
                if (c != controller && (VslControllerCaps(h->controllers[c]) & ctlcaps::kSharedOverlay))
                    h->controllers[c].streamFlags &= ~kStreamReserved;
        if (o->OperationMask & opmask::kBandwidth) {
            o->AvailableBandwidth = HcuFixedAdd(o->AvailableBandwidth, r.streamBandwidth);
            // Cleared once returned, so the same share cannot be added back twice.
            r.streamBandwidth = HcuFixed{};
        }
        h->streamTable[0] = VslStreamEntry{};
        if ((o->OperationMask2 & kOvAllocMask2) && o->OvFree) o->OvFree(r.handle, controller, nullptr, nullptr);
        // A panel that may use its alternate rate and is the controller's only kind of display returns to it.
        const uint32_t types = VslGetDisplayTypes(h, r.displays, 0) & dtype::kAll;
        for (uint32_t k = 0; k < h->displayCount; ++k) {
            VslDisplayRecord& d = h->displays[k];
            // A panel sharing the controller with a CRT fails the comparison, as types then holds
            // both kinds, and it keeps its normal rate.
            if ((r.displays >> k & 1) && (d.flags & dspflag::kAlternateAllowed) &&
                (d.object->DisplayType & dtype::kAll) == types)
                VslSetPanelRefresh(h, &d, 1);
        }
    }
    h->stateFlags &= ~vslstate::kColourDepthMessage;
}

// Gives 1 also for a controller marked only because a sharing one holds the stream.
uint32_t VslIsOverlayReserved(const Hvsl* h, uint32_t controller) {
    if (h == nullptr || controller >= h->controllerCount) return 0;
    return h->controllers[controller].streamFlags & kStreamReserved;
}

}  // namespace hlxqm
