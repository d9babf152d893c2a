// The layer's entry points while the display abstraction layer is being
// built: the context, its objects, the mode table, the mode set, the display
// maps, the instance configuration and the escapes are the layer's own.
#include <cstring>

#include "miniport/vsl/context.h"
#include "miniport/vsl/controller_config.h"
#include "miniport/vsl/display_mapping.h"
#include "miniport/vsl/escape.h"
#include "miniport/vsl/gamma.h"
#include "miniport/vsl/mode_set.h"
#include "miniport/vsl/power_states.h"
#include "miniport/vsl/mode_table.h"
#include "miniport/vsl/persistence.h"

namespace hlxqm {

namespace {

// Turns the untyped context handle of the layer's callers into an Hvsl and passes each call to the
// typed function that does the work. Most entry points share their name with that function and
// differ only in parameter types, so the casts choose the overload; without them such a call would
// resolve to the wrapper itself. Modes cross this boundary as five words and are repacked into a
// VslModeRecord. A few functions add their own checks or build their answer here, and some handle
// a null context here while others pass it on to the typed function.
Hvsl* hvslOf(void* hvsl) { return static_cast<Hvsl*>(hvsl); }

// The words are flags, width, height, bits per pixel and refresh rate, in the order of the
// record's fields. The array must hold five words; callers test it for null first.
VslModeRecord modeOf(const uint32_t mode[5]) { return {mode[0], mode[1], mode[2], mode[3], mode[4]}; }

// 52 bytes: mode, display window, viewport.
struct ControllerTiming {
    // Five words of mode and two rectangles of four words: 20 + 16 + 16 = 52 bytes.
    VslModeRecord mode;
    uint32_t window[4];
    uint32_t viewport[4];
};
// VslGetControllerTiming copies the struct out as raw bytes, so a change of its size would overrun
// or shift what the caller reads.
static_assert(sizeof(ControllerTiming) == 52);

}  // namespace

uint32_t VslGetLibraryVersion() { return 1; }

// Either pointer may be null; the total size is returned in any case.
uint32_t VslGetContextSize(uint32_t* hvslSize, VslMemoryRequirements* list) { return VslContextSize(hvslSize, list); }

uint32_t VslInitialize(const VslInitArgs* args) { return VslInitializeContext(args); }

uint32_t VslEnableController(void* hvsl, uint32_t instance) {
    return VslEnableInstance(static_cast<Hvsl*>(hvsl), instance);
}

void VslDisableController(void* hvsl, uint32_t instance, uint32_t keep) {
    VslDisableInstance(static_cast<Hvsl*>(hvsl), instance, keep);
}

uint32_t VslGetCurrentMode(void* hvsl, uint32_t instance, uint32_t mode[5]) {
    // Cleared before the checks, so a bad instance or one without a mode reads as all zeros. The
    // result is 1 on each path, so a caller has to look at the width to tell; `mode` itself must
    // not be null.
    std::memset(mode, 0, 5 * sizeof(uint32_t));
    Hvsl* h = hvslOf(hvsl);
    if (h == nullptr || instance >= kMaxInstances) return 1;
    const VslModeRecord& m = h->instances[instance].currentMode;
    if (!(h->instances[instance].flags & instflag::kModeSet)) return 1;
    // Word 0 stays 0: the mode's flags are not reported.
    mode[1] = m.width;
    mode[2] = m.height;
    mode[3] = m.bitsPerPixel;
    mode[4] = m.refreshRate;
    return 1;
}

uint32_t VslSetModeTable(void* hvsl, const void* table, uint32_t displayMask) {
    return VslSetModeTableShared(hvslOf(hvsl), table, displayMask);
}

uint32_t VslValidateMode(void* hvsl, uint32_t instance, const uint32_t mode[5], uint32_t fromList) {
    // modeOf reads through the pointer, so null has to be refused before the conversion.
    if (mode == nullptr) return 0;
    VslModeRecord m = modeOf(mode);
    // The address of the local record selects the typed overload; changes made to it would not
    // reach the caller's words.
    return VslValidateMode(hvslOf(hvsl), instance, &m, fromList);
}

uint32_t VslGetModeCount(void* hvsl) { return VslModeCount(hvslOf(hvsl)); }

uint32_t VslGetModeList(void* hvsl, uint32_t instance, void* out, uint32_t room) {
    return VslGetModeList(hvslOf(hvsl), instance, static_cast<VslModeRecord*>(out), room);
}

uint32_t VslGetVideoModeList(void* hvsl, uint32_t instance, void* out, uint32_t room) {
    return VslGetVideoModeList(hvslOf(hvsl), instance, static_cast<VideoModeInformation*>(out), room);
}

uint32_t VslGetCurrentVideoModeInformation(void* hvsl, void* out, uint32_t instance) {
    Hvsl* h = hvslOf(hvsl);
    // The typed function is reached only for an instance with a mode set; before the first mode
    // set or after a reset the answer is 0.
    if (h == nullptr || instance >= kMaxInstances || !(h->instances[instance].flags & instflag::kModeSet)) return 0;
    return VslGetCurrentVideoModeInformation(h, static_cast<VideoModeInformation*>(out), instance);
}

uint32_t VslSetMode(void* hvsl, uint32_t instance, const void* request, uint32_t full) {
    // The request is read as a VideoModeInformation, of which the typed function uses ModeIndex to
    // find the table entry.
    return VslSetMode(hvslOf(hvsl), instance, static_cast<const VideoModeInformation*>(request), full);
}

uint32_t VslSetModeEx(void* hvsl, uint32_t instance, const uint32_t mode[5], uint32_t surfaceBase, uint32_t pitch,
                      uint32_t full) {
    if (mode == nullptr) return 0;
    // As in VslValidateMode, a local copy is passed on. Unlike VslSetMode, this entry lets the
    // caller give the surface base and the pitch.
    VslModeRecord m = modeOf(mode);
    return VslSetModeEx(hvslOf(hvsl), instance, &m, surfaceBase, pitch, full);
}

uint32_t VslGetControllerTiming(void* hvsl, void* out, uint32_t controller) {
    // Filled locally so that `out` is written in one piece and only on success; a controller that
    // is out of range or not in use leaves the caller's buffer untouched. A null `out` still gets
    // the status.
    ControllerTiming t{};
    uint32_t ok = VslGetControllerTiming(hvslOf(hvsl), &t.mode, t.window, t.viewport, controller);
    if (ok && out) std::memcpy(out, &t, sizeof(t));
    return ok;
}

void VslResetInstance(void* hvsl, uint32_t instance) { VslResetInstance(hvslOf(hvsl), instance); }

uint32_t VslSetDpmsState(void* hvsl, uint32_t state) { return VslSetDpmsState(static_cast<Hvsl*>(hvsl), state); }

uint32_t VslGetDpmsState(void* hvsl) { return VslGetDpmsState(static_cast<Hvsl*>(hvsl)); }

uint32_t VslSetPalette(void* hvsl, uint32_t instance, const void* clut, uint32_t first, uint32_t count) {
    return VslSetPalette(static_cast<Hvsl*>(hvsl), instance, clut, first, count);
}

uint32_t VslGetGammaTable(void* hvsl, uint32_t instance, void* table) {
    return VslGetGammaTable(static_cast<Hvsl*>(hvsl), instance, static_cast<VslGammaEntry*>(table));
}

uint32_t VslSetGammaTable(void* hvsl, uint32_t instance, const void* table) {
    return VslSetGammaTable(static_cast<Hvsl*>(hvsl), instance, static_cast<const VslGammaEntry*>(table));
}

uint32_t VslQueryGameGamma(void* hvsl, uint32_t instance) {
    return VslQueryGameGamma(static_cast<Hvsl*>(hvsl), instance);
}

uint32_t VslSetGameGamma(void* hvsl, uint32_t instance, uint32_t on) {
    return VslSetGameGamma(static_cast<Hvsl*>(hvsl), instance, on);
}

int32_t VslHandleVideoParameters(void* hvsl, uint32_t instance, void* parameters) {
    // The parameter block is handed on by pointer, not copied.
    return VslHandleVideoParameters(static_cast<Hvsl*>(hvsl), instance, static_cast<VslVideoParameters*>(parameters));
}

uint32_t VslEscape(void* hvsl, const void* request, uint32_t requestLength, void* reply, uint32_t replyLength,
                   uint32_t* replyLengthOut) {
    return VslEscape(static_cast<Hvsl*>(hvsl), request, requestLength, reply, replyLength, replyLengthOut);
}

uint32_t VslReserveOverlay(void* hvsl, uint32_t controller, uint32_t bytesPerLine, uint32_t lines, uint32_t format) {
    return VslReserveOverlay(static_cast<Hvsl*>(hvsl), controller, bytesPerLine, lines, format);
}

void VslReleaseOverlay(void* hvsl, uint32_t controller) { VslReleaseOverlay(static_cast<Hvsl*>(hvsl), controller); }

uint32_t VslIsOverlayReserved(void* hvsl, uint32_t controller) {
    return VslIsOverlayReserved(static_cast<const Hvsl*>(hvsl), controller);
}

void VslSetControllerEventFlag(void* hvsl, uint32_t instance) {
    // With a null context the call does nothing.
    if (hvsl) VslSetControllerEventFlag(static_cast<Hvsl*>(hvsl), instance);
}

void VslClearControllerEventFlag(void* hvsl, uint32_t instance) {
    if (hvsl) VslClearControllerEventFlag(static_cast<Hvsl*>(hvsl), instance);
}

uint32_t VslSetInstancePowerFlag(void* hvsl, uint32_t instance, uint32_t tiling) {
    // A null context gives 0 here, before the typed function is reached.
    return hvsl ? VslSetInstancePowerFlag(static_cast<Hvsl*>(hvsl), instance, tiling) : 0;
}

void VslSaveDisplayMapping(void* hvsl, uint32_t instance) {
    VslSaveDisplayMapping(static_cast<Hvsl*>(hvsl), instance);
}

uint32_t VslAddReservation(void* hvsl, uint32_t controller, uint32_t value, uint32_t* key) {
    return VslAddReservation(hvslOf(hvsl), controller, value, key);
}

uint32_t VslRemoveReservation(void* hvsl, uint32_t controller, uint32_t key) {
    return VslRemoveReservation(hvslOf(hvsl), controller, key);
}

uint32_t VslChangeReservation(void* hvsl, uint32_t controller, uint32_t key, uint32_t value) {
    return VslChangeReservation(hvslOf(hvsl), controller, key, value);
}

uint32_t VslGetLargestReservation(void* hvsl, uint32_t controller) {
    return VslGetLargestReservation(static_cast<const Hvsl*>(hvsl), controller);
}

uint32_t VslValidateChildState(void* hvsl, uint32_t instance) {
    Hvsl* h = hvslOf(hvsl);
    if (h == nullptr || instance >= kMaxInstances) return 0;
    // Inverts the spanned test: 0 while one desktop runs across two controllers of this instance,
    // else 1. With two instances enabled the desktop does not count as spanned, so the answer is
    // 1.
    return VslIsSpannedDesktop(h, instance) ? 0 : 1;
}

// The typed function returns 0 on each of its paths, so the result does not tell whether a
// detection ran.
uint32_t VslRedetectDisplays(void* hvsl, uint32_t instances) { return VslRedetectDisplays(hvslOf(hvsl), instances); }

void VslDetectAfterFullScreen(void* hvsl, uint32_t instance) {
    if (hvsl) VslDetectAfterFullScreen(hvslOf(hvsl), instance);
}

void VslNotifySecondInstance(void* hvsl, uint32_t controller) { VslNotifySecondInstance(hvslOf(hvsl), controller); }

uint32_t VslGetPrimaryDisplays(void* hvsl) { return hvsl ? VslGetPrimaryDisplays(hvslOf(hvsl)) : 0; }

uint32_t VslReduceControllerDisplays(void* hvsl, uint32_t unused, uint32_t controller) {
    // `unused` is passed through unchanged; a null context gives 0.
    return hvsl ? VslReduceControllerDisplays(hvslOf(hvsl), unused, controller) : 0;
}

uint32_t VslGetEnabledInstanceCount(void* hvsl) { return hvsl ? VslGetEnabledInstanceCount(hvslOf(hvsl)) : 0; }

}  // namespace hlxqm
