// The layer's entry points while the display abstraction layer is being
// built: the context and its objects are the layer's own; what the layer
// cannot answer yet comes from the stand-in's interim view of the board.
#include <cstring>

#include "miniport/vsl/board_answers.h"
#include "miniport/vsl/context.h"
#include "miniport/vsl/controller_config.h"
#include "miniport/vsl/display_mapping.h"
#include "miniport/vsl/mode_table.h"
#include "miniport/vsl/persistence.h"

namespace hlxqm {

LibraryCell* BoardAnswerHandle(const void* hvsl) { return static_cast<const Hvsl*>(hvsl)->device; }

uint32_t VslGetLibraryVersion() { return 1; }

uint32_t VslGetContextSize(uint32_t* hvslSize, VslMemoryRequirements* list) { return VslContextSize(hvslSize, list); }

uint32_t VslInitialize(const VslInitArgs* args) { return VslInitializeContext(args); }

uint32_t VslEnableController(void* hvsl, uint32_t instance) {
    return VslEnableInstance(static_cast<Hvsl*>(hvsl), instance);
}

void VslDisableController(void* hvsl, uint32_t instance, uint32_t keep) {
    VslDisableInstance(static_cast<Hvsl*>(hvsl), instance, keep);
}

uint32_t VslGetCurrentMode(void*, uint32_t, uint32_t mode[5]) {
    return BoardAnswerGetCurrentMode(kInterimBoardView, mode);
}

uint32_t VslSetModeTable(void* hvsl, const void* table, uint32_t displayMask) {
    return VslSetModeTableShared(static_cast<Hvsl*>(hvsl), table, displayMask);
}

uint32_t VslValidateMode(void* hvsl, uint32_t, const uint32_t mode[5]) {
    return BoardAnswerValidateMode(kInterimBoardView, hvsl, mode);
}

uint32_t VslGetModeCount(void* hvsl) { return VslModeCount(static_cast<const Hvsl*>(hvsl)); }

uint32_t VslGetModeTable(void* hvsl, uint32_t, void* table, uint32_t room) {
    return BoardAnswerGetModeTable(kInterimBoardView, hvsl, table, room);
}

uint32_t VslSetModeEx(void* hvsl, uint32_t, const uint32_t mode[5], uint32_t surfaceBase, uint32_t pitch, uint32_t) {
    return BoardAnswerSetModeEx(kInterimBoardView, hvsl, mode, surfaceBase, pitch);
}

uint32_t VslSetDpmsState(void* hvsl, uint32_t, uint32_t state) { return BoardAnswerSetDpmsState(hvsl, state); }

uint32_t VslEscape(void* hvsl, const void* request, uint32_t requestLength, void* reply, uint32_t replyLength,
                   uint32_t* replyLengthOut) {
    // The settings walk is the layer's own; the other functions still come from the board view.
    vslesc::VslEscapeHeader head{};
    if (hvsl != nullptr && request != nullptr && requestLength >= sizeof(head)) {
        std::memcpy(&head, request, sizeof(head));
        if (head.code == vslesc::VSLESC_ADAPTER_GET_NEXT_SETTING) {
            if (head.instance >= kMaxInstances) return vslesc::kVslBadIndex;
            if (reply == nullptr || replyLength < sizeof(vslesc::SettingRecord)) return vslesc::kVslShortOutput;
            vslesc::SettingRecord record{};
            uint32_t status = VslGetNextSetting(static_cast<Hvsl*>(hvsl), head.instance, &record);
            std::memcpy(reply, &record, sizeof(record));
            if (replyLengthOut) *replyLengthOut = sizeof(record);
            return status;
        }
    }
    return BoardAnswerEscape(kInterimBoardView, hvsl, request, requestLength, reply, replyLength, replyLengthOut);
}

uint32_t VslReserveOverlay(void* hvsl, uint32_t controller, uint32_t bytesPerLine, uint32_t lines, uint32_t format) {
    return VslReserveOverlay(static_cast<Hvsl*>(hvsl), controller, bytesPerLine, lines, format);
}

void VslReleaseOverlay(void* hvsl, uint32_t controller) { VslReleaseOverlay(static_cast<Hvsl*>(hvsl), controller); }

uint32_t VslIsOverlayReserved(void* hvsl, uint32_t controller) {
    return VslIsOverlayReserved(static_cast<const Hvsl*>(hvsl), controller);
}

namespace {

// Exclusive mode is an instance flag; controller 0's object hears of it as event 1 (on) or 2 (off).
void setExclusive(Hvsl* h, uint32_t instance, bool on) {
    if (h == nullptr || instance >= kMaxInstances) return;
    if (on) h->instances[instance].flags |= instflag::kExclusive;
    else h->instances[instance].flags &= ~instflag::kExclusive;
    const VslControllerRecord& c0 = h->controllers[0];
    if (h->controllerCount > 0 && (c0.ops->OperationMask2 & opmask2::kSetEvent) && c0.ops->EnableSetEvent) {
        uint32_t event[2] = {on ? 1u : 2u, 0};
        c0.ops->EnableSetEvent(c0.handle, 0, event, nullptr);
    }
}

}  // namespace

void VslSetControllerEventFlag(void* hvsl, uint32_t instance) { setExclusive(static_cast<Hvsl*>(hvsl), instance, true); }

void VslClearControllerEventFlag(void* hvsl, uint32_t instance) {
    setExclusive(static_cast<Hvsl*>(hvsl), instance, false);
}

void VslSaveDisplayMapping(void* hvsl, uint32_t instance) {
    VslSaveDisplayMapping(static_cast<Hvsl*>(hvsl), instance);
}

}  // namespace hlxqm
