// Memory pools and the range allocator: regions of five pool kinds, each
// with a free, a used and a deferred range list; first-fit allocation with
// alignment, windows and placement; immediate and timestamp-deferred free.
#pragma once

#include <cstdint>

#include "display/rqm/rqm.h"

namespace rqm {

struct RqmWindow {
    uint32_t low;   // GPU addresses
    uint32_t high;
};

void* RqmPoolAlloc(RqmAdapter* adapter, HANDLE device, uint32_t flags, uint32_t size, uint32_t alignment,
                   const RqmWindow* window, RqmRange** rangeOut, RqmRegion** regionOut);
uint32_t RqmPoolFree(RqmAdapter* adapter, HANDLE device, RqmRegion* region, RqmRange* range);
uint32_t RqmPoolFreeAt(RqmAdapter* adapter, HANDLE device, const void* cpu);
uint32_t RqmPoolDefer(HANDLE device, RqmAdapter* adapter, RqmRegion* region, RqmRange* range, uint32_t condition,
                      uint32_t stampLow, uint32_t stampHigh, RqmDeferCallback callback, void* argument);
uint32_t RqmPoolReclaim(RqmAdapter* adapter, HANDLE device, uint32_t kindMask, uint64_t second, uint64_t first,
                        uint32_t filter);
uint32_t RqmPoolReclaimRegion(RqmAdapter* adapter, HANDLE device, RqmRegion* region, uint64_t second,
                              uint64_t first, uint32_t filter);
uint32_t RqmPoolTrim(RqmAdapter* adapter, HANDLE device, RqmRegion* region, RqmRange* range, uint32_t newSize,
                     bool freeTail);
uint32_t RqmPoolFindTagged(RqmAdapter* adapter, uint32_t kindMask, uint32_t tagBits, RqmRange** rangeOut = nullptr,
                           RqmRegion** regionOut = nullptr);
RqmRange* RqmPoolFindRange(RqmAdapter* adapter, uint32_t kindMask, const void* cpu, RqmRegion** regionOut);
RqmRegion* RqmPoolFindRegionById(RqmAdapter* adapter, uint32_t kindMask, uint32_t id);
RqmRegion* RqmPoolFindRegionByFlags(RqmAdapter* adapter, uint32_t kindMask, uint32_t flagBits);
uint32_t RqmPoolHoldsRange(RqmAdapter* adapter, RqmRegion* region, RqmRange* range);
// The GPU address behind a CPU pointer into a used range of the masked kinds;
// 0 when no region holds it or its region has no device address.
uint32_t RqmPoolDeviceAddress(RqmAdapter* adapter, uint32_t kindMask, const void* cpu);

void* RqmAllocMem(void* client, RqmAdapter* adapter, const HANDLE* device, uint32_t flags, uint32_t size,
                  uint32_t tag);
uint32_t RqmFreeMem(void* client, RqmAdapter* adapter, const HANDLE* device, void* p, uint32_t tag);

uint32_t RqmPoolTotalBytes(RqmAdapter* adapter, uint32_t kind);
uint32_t RqmPoolFreeBytes(RqmAdapter* adapter, uint32_t kind);
uint32_t RqmPoolUsedBytes(RqmAdapter* adapter, uint32_t kind);
uint32_t RqmPoolDeferredBytes(RqmAdapter* adapter, uint32_t kind);
uint32_t RqmPoolLowestGpuAddress(RqmAdapter* adapter, uint32_t kind);
uint64_t RqmPoolLowestBusAddress(RqmAdapter* adapter, uint32_t kind);
uint32_t RqmPoolCpuBase(RqmAdapter* adapter, uint32_t kind);

// ---- building blocks shared with growth, carving and adapter set-up ----
constexpr uint32_t kKindAttributes[kPoolKinds] = {0x1A, 0x19, 0x1A, 0x1A, 0x06};

void RqmListInit(RqmRange* head, int list, uint32_t kind);
void RqmListUnlink(RqmRange* head, RqmRange* node);
void RqmListInsertAfter(RqmRange* head, RqmRange* at, RqmRange* node);  // at may be head
void RqmListPushHead(RqmRange* head, RqmRange* node);
// Ordered insertion into the free list with merging of touching equal-flag
// neighbours; returns the node that holds the bytes afterwards.
RqmRange* RqmFreeListInsert(RqmAdapter* adapter, RqmRegionInfo* info, RqmRange* node);

RqmRange* RqmNodeAlloc(RqmAdapter* adapter, HANDLE device);
void RqmNodeFree(RqmAdapter* adapter, RqmRange* node);
RqmDeferredRange* RqmDeferredAlloc(RqmAdapter* adapter, HANDLE device);
void RqmDeferredFree(RqmAdapter* adapter, RqmDeferredRange* node);
bool RqmNodePoolsPrime(RqmAdapter* adapter, HANDLE device, uint32_t rangePages, uint32_t deferredPages);

// Registers a region (no-op when already registered or disabled).
bool RqmRegisterRegion(RqmAdapter* adapter, HANDLE device, RqmRegion* region, uint32_t kind, uint32_t initialFlags,
                       bool grown, RqmRegionInfo* info = nullptr);
void RqmIdleCheck(RqmAdapter* adapter, HANDLE device, RqmRegion* region);
bool RqmRegionUsable(const RqmRegion* region, uint32_t flags);
// Pool offset of a kind-0 range (from the first non-derived AGP region).
uint32_t RqmAgpPoolOffset(RqmAdapter* adapter, RqmRegion* region, uint32_t offset);

}  // namespace rqm
