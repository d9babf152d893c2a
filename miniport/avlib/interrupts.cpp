// Interrupt sources and clients: not built yet, so nothing starts and no
// source is ever claimed.
#include "miniport/avlib/interrupts.h"

#include "include/avlib.h"
#include "miniport/avlib/context.h"

uint32_t AvStartInterrupts(AVLibContext*) { return kAvNotStarted; }
BOOLEAN AVLibServiceInterrupt(AVLibContext*) { return FALSE; }
void AVLibMaskInterrupts(AVLibContext*, uint32_t) {}
void AVLibReplayDmaSources(AVLibContext*) {}
uint32_t AVLibRegisterInterrupt(AVLibContext* ctx, void* registration) {
    return ctx && registration ? avlib::kStatusUnsuccessful : avlib::kStatusNoContext;
}
