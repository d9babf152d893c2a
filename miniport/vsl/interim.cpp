// The layer's entry points while the display abstraction layer is being
// built: the context and its objects are the layer's own; what the layer
// cannot answer yet comes from the stand-in's interim view of the board.
#include "miniport/vsl/board_answers.h"
#include "miniport/vsl/context.h"
#include "miniport/vsl/controller_config.h"
#include "miniport/vsl/mode_table.h"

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
    return BoardAnswerEscape(kInterimBoardView, hvsl, request, requestLength, reply, replyLength, replyLengthOut);
}

}  // namespace hlxqm
