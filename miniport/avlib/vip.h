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
