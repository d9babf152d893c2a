// The layer's entry points until the display abstraction layer is built:
// the stand-in answering from the interim view of the board.
#include "miniport/vsl/stand_in.h"

namespace hlxqm {

uint32_t VslGetLibraryVersion() { return 1; }

uint32_t VslGetContextSize(uint32_t* hvslSize, VslMemoryRequirements* list) {
    return StandInContextSize(hvslSize, list);
}

uint32_t VslInitialize(const VslInitArgs* args) { return StandInInitialize(args); }

uint32_t VslEnableController(void* hvsl, uint32_t) { return StandInEnableController(hvsl); }

void VslDisableController(void*, uint32_t, uint32_t) {}

uint32_t VslGetCurrentMode(void*, uint32_t, uint32_t mode[5]) {
    return StandInGetCurrentMode(kInterimBoardView, mode);
}

uint32_t VslSetModeTable(void*, const void*, uint32_t) { return 1; }

uint32_t VslValidateMode(void* hvsl, uint32_t, const uint32_t mode[5]) {
    return StandInValidateMode(kInterimBoardView, hvsl, mode);
}

uint32_t VslGetModeCount(void* hvsl, uint32_t) { return StandInGetModeCount(kInterimBoardView, hvsl); }

uint32_t VslGetModeTable(void* hvsl, uint32_t, void* table, uint32_t room) {
    return StandInGetModeTable(kInterimBoardView, hvsl, table, room);
}

uint32_t VslSetDpmsState(void* hvsl, uint32_t, uint32_t state) { return StandInSetDpmsState(hvsl, state); }

uint32_t VslEscape(void* hvsl, const void* request, uint32_t requestLength, void* reply, uint32_t replyLength,
                   uint32_t* replyLengthOut) {
    return StandInEscape(kInterimBoardView, hvsl, request, requestLength, reply, replyLength, replyLengthOut);
}

}  // namespace hlxqm
