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

// The short-form request the library's own engines use (operations 1
// register, 2 unregister, 3 and 4 read the group-0 and group-1 available-id
// words). Clients are called as callback(user context, &info).
struct AVLibInterruptInfo {
    uint32_t sourceId;
    uint32_t handle;
    uint32_t callCount;
};
using AVLibInterruptCallback = void (*)(void* userContext, AVLibInterruptInfo* info);
struct AVLibInterruptRequest {
    uint32_t operation;
    uint32_t handle;
    uint32_t status;
    uint32_t sourceId;
    uint32_t kind;
    AVLibInterruptCallback callback;
    void* userContext;
};
uint32_t AVLibRequestInterrupt(AVLibContext* ctx, AVLibInterruptRequest* request);
