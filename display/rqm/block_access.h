// Block access: the surface registers that make a block of local memory
// look linear to the CPU while a client or the driver accesses it, bound
// and released by the begin and end of access (functions 0x600407/0x600408).
#pragma once

#include <cstdint>

#include "display/rqm/rqm.h"

namespace rqm {

constexpr uint32_t kMemNoRegister = 17;
constexpr uint32_t kMemOutsideLocal = 107;
constexpr uint32_t kMemOtherMode = 208;

// Tiling class and surface-register count by chip family, both register
// sets empty, and the tile-memory configuration of the device.
void RqmInitBlockAccess(RqmMemState* state, RqmDevice* device, uint32_t chipFamily);

// After a mode change: every register of both sets written again from the
// stored entries.
void RqmReloadSurfaceRegisters(RqmAdapter* adapter);
// 1 when the set's CPU-access mask still holds the beyond-count bits.
uint32_t RqmSurfaceRegistersReady(RqmAdapter* adapter, uint32_t set);

// 0, or 17, 107, 208.
uint32_t RqmBindSurfaceRegister(RqmAdapter* adapter, RqmMemClient* client, RqmMemBlock* block, uint32_t flags,
                                uint32_t mode, uint32_t pitch, uint32_t height, uint32_t gpu);
// 1 when nothing was left to release or registers were released.
uint32_t RqmReleaseSurfaceRegisters(RqmAdapter* adapter, RqmMemClient* client, RqmMemBlock* block, uint32_t flags);

// The escape functions: begin (0x600407) and end (0x600408) of access.
uint32_t RqmBeginBlockAccess(RqmAdapter* adapter, RqmMemClient* client, const void* in, uint32_t inSize);
uint32_t RqmEndBlockAccess(RqmAdapter* adapter, RqmMemClient* client, const void* in, uint32_t inSize);

}  // namespace rqm
