// Interrupt sources and clients: not built yet, so nothing starts and no
// source is ever claimed.
#include "miniport/avlib/interrupts.h"

#include "miniport/avlib/context.h"

uint32_t AvStartInterrupts(AVLibContext*) { return kAvNotStarted; }
BOOLEAN AVLibServiceInterrupt(AVLibContext*) { return FALSE; }
void AVLibMaskInterrupts(AVLibContext*, uint32_t) {}
void AVLibReplayDmaSources(AVLibContext*) {}
// Status 8: the library's interrupts are not available.
uint32_t AVLibRequestInterrupt(AVLibContext*, AVLibInterruptRequest* request) {
    if (request) request->status = 8;
    return 0;
}
