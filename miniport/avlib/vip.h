// AVLib's VIP host bus, its devices and FIFO streams.
#pragma once

#include <cstdint>

struct AVLibContext;

struct AvVipState {
    uint32_t reserved;
};

uint32_t AvStartVip(AVLibContext* ctx);
// The SPDIF copy buffers in the placed memory.
void AvVipBuildSpdifBuffers(AVLibContext* ctx);
// AVLibService's request types 1, 2 and 10 (directory) and 3-9 (transport).
uint32_t AVLibVipDirectory(AVLibContext* ctx, void* request);
uint32_t AVLibVipTransport(AVLibContext* ctx, void* request);

// True when the board has the VIP bus: VIP kind 2 in the hardware table and
// the chip reporting the host (0xE4 bit 13).
bool AvVipPresent(const AVLibContext* ctx);
// Private interface D00A's operations.
uint32_t AVLibVipOpen(AVLibContext* ctx, void* request);
uint32_t AVLibVipLock(AVLibContext* ctx, void* request);
