// The layer's entry points while the display abstraction layer is being
// built: the context, its objects, the mode table and the mode set are the
// layer's own; what the layer cannot answer yet comes from the stand-in's
// interim view of the board.
#include <cstring>

#include "miniport/vsl/board_answers.h"
#include "miniport/vsl/context.h"
#include "miniport/vsl/mode_set.h"
#include "miniport/vsl/mode_table.h"

namespace hlxqm {

namespace {

Hvsl* hvslOf(void* hvsl) { return static_cast<Hvsl*>(hvsl); }

VslModeRecord modeOf(const uint32_t mode[5]) { return {mode[0], mode[1], mode[2], mode[3], mode[4]}; }

// 52 bytes: mode, display window, viewport.
struct ControllerTiming {
    VslModeRecord mode;
    uint32_t window[4];
    uint32_t viewport[4];
};
static_assert(sizeof(ControllerTiming) == 52);

}  // namespace

LibraryCell* BoardAnswerHandle(const void* hvsl) { return static_cast<const Hvsl*>(hvsl)->device; }

uint32_t VslGetLibraryVersion() { return 1; }

uint32_t VslGetContextSize(uint32_t* hvslSize, VslMemoryRequirements* list) { return VslContextSize(hvslSize, list); }

uint32_t VslInitialize(const VslInitArgs* args) { return VslInitializeContext(args); }

// Controller enable and its display selection are not built yet: an instance
// gets the first controller no instance uses and the first connected display
// no controller drives.
uint32_t VslEnableController(void* hvsl, uint32_t instance) {
    Hvsl* h = hvslOf(hvsl);
    if (h == nullptr || instance >= h->controllerCount || instance >= kMaxInstances) return 5;
    VslInstanceRecord& inst = h->instances[instance];
    if (inst.flags & instmode::kEnabled) return 1;
    uint32_t used = 0;
    for (uint32_t i = 0; i < kMaxInstances; ++i) used |= h->instanceControllers[i];
    for (uint32_t c = 0; c < h->controllerCount; ++c) {
        if (used >> c & 1) continue;
        for (uint32_t k = 0; k < h->displayCount; ++k) {
            VslDisplayRecord& d = h->displays[k];
            if (!(h->connectedMask >> k & 1) || d.controller != kNoController) continue;
            d.controller = c;
            h->controllers[c].displays = 1u << k;
            h->controllers[c].flags |= ctlmode::kAssigned;
            h->instanceControllers[instance] = 1u << c;
            inst.flags |= instmode::kEnabled;
            h->enabledInstances++;
            return 1;
        }
        return 2;
    }
    return 3;
}

void VslDisableController(void*, uint32_t, uint32_t) {}

uint32_t VslGetCurrentMode(void* hvsl, uint32_t instance, uint32_t mode[5]) {
    std::memset(mode, 0, 5 * sizeof(uint32_t));
    Hvsl* h = hvslOf(hvsl);
    if (h == nullptr || instance >= kMaxInstances) return 1;
    const VslModeRecord& m = h->instances[instance].currentMode;
    if (!(h->instances[instance].flags & instmode::kModeSet)) return 1;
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
    if (mode == nullptr) return 0;
    VslModeRecord m = modeOf(mode);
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
    if (h == nullptr || instance >= kMaxInstances || !(h->instances[instance].flags & instmode::kModeSet)) return 0;
    return VslGetCurrentVideoModeInformation(h, static_cast<VideoModeInformation*>(out), instance);
}

uint32_t VslSetMode(void* hvsl, uint32_t instance, const void* request, uint32_t full) {
    return VslSetMode(hvslOf(hvsl), instance, static_cast<const VideoModeInformation*>(request), full);
}

uint32_t VslSetModeEx(void* hvsl, uint32_t instance, const uint32_t mode[5], uint32_t surfaceBase, uint32_t pitch,
                      uint32_t full) {
    if (mode == nullptr) return 0;
    VslModeRecord m = modeOf(mode);
    return VslSetModeEx(hvslOf(hvsl), instance, &m, surfaceBase, pitch, full);
}

uint32_t VslGetControllerTiming(void* hvsl, void* out, uint32_t controller) {
    ControllerTiming t{};
    uint32_t ok = VslGetControllerTiming(hvslOf(hvsl), &t.mode, t.window, t.viewport, controller);
    if (ok && out) std::memcpy(out, &t, sizeof(t));
    return ok;
}

void VslResetInstance(void* hvsl, uint32_t instance) { VslResetInstance(hvslOf(hvsl), instance); }

// The TV-output parameters are not built yet: the request is refused.
uint32_t VslHandleVideoParameters(void*, uint32_t, void*) { return 0xFFFFFFFFu; }

uint32_t VslSetDpmsState(void* hvsl, uint32_t, uint32_t state) { return BoardAnswerSetDpmsState(hvsl, state); }

uint32_t VslEscape(void* hvsl, const void* request, uint32_t requestLength, void* reply, uint32_t replyLength,
                   uint32_t* replyLengthOut) {
    return BoardAnswerEscape(kInterimBoardView, hvsl, request, requestLength, reply, replyLength, replyLengthOut);
}

}  // namespace hlxqm
