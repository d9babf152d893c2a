// AVLib's interrupt sources and their clients.
#pragma once

#include <cstdint>

#include "platform/videoport/videoport.h"

struct AVLibContext;

struct AvInterruptState {
    // Set while the library's interrupts are on; the core's hook inverts it.
    uint32_t interruptsOn;
};

// Starts the source table and the client lists; kAvNotStarted until built.
uint32_t AvStartInterrupts(AVLibContext* ctx);
// The service routine: true when one of the library's sources was pending.
BOOLEAN AVLibServiceInterrupt(AVLibContext* ctx);
// allOff: both enable registers to 0; else the enabled masks written back.
void AVLibMaskInterrupts(AVLibContext* ctx, uint32_t allOff);
// Runs the DMA completion sources' handlers as if their interrupts had fired.
void AVLibReplayDmaSources(AVLibContext* ctx);
