// AVLib around mode changes and power transitions: capture parked,
// interrupts masked and DMA idle between the first begin and the last end.
#pragma once

#include <cstdint>

struct AVLibContext;

struct AvRestoreEntry {
    uint32_t offset;  // 0: empty
    uint32_t mask, value, condition;
};

struct AvPowerState {
    uint32_t saveCount;
    uint32_t interruptsSuspended;
    AvRestoreEntry entries[2];
};

// AVLibNotifyState (declared in avlib.h), state codes 1-9: begin 1, 3, 5, 7,
// 8; end 2, 4, 6, 9.
void AVLibSaveState(AVLibContext* ctx, uint32_t code);
void AVLibRestoreState(AVLibContext* ctx);
void AVLibWaitDmaIdle(AVLibContext* ctx);
