// How the set of pool regions changes: growth by a new region, release of an
// emptied grown region, AGP commitment in chunks, carving of sub-pools, and
// the two whole-range allocation helpers.
#pragma once

#include <cstdint>

#include "display/rqm/pool.h"

namespace rqm {

uint32_t RqmPoolGrow(HANDLE device, RqmAdapter* adapter, uint32_t kind, uint32_t size);
uint32_t RqmPoolCarve(RqmAdapter* adapter, HANDLE device, uint32_t kind, uint32_t flags, uint32_t size,
                      uint32_t alignment, RqmRegion** carved);
// Merges an entirely free carved region back into its parent; 1 when done.
uint32_t RqmPoolMergeBack(RqmAdapter* adapter, RqmRegion* region);
void* RqmPoolAllocTail(RqmAdapter* adapter, HANDLE device, uint32_t flags, RqmRange** rangeOut,
                       RqmRegion** regionOut);
uint32_t RqmPoolLargestFree(HANDLE device, RqmAdapter* adapter, uint32_t flags, uint32_t alignment,
                            const RqmWindow* window, RqmRegion** regionOut);

// Allocator internals.
bool RqmAgpCommit(RqmAdapter* adapter, HANDLE device, RqmRegion* region, RqmRange* node, uint32_t bytes, bool top);
bool RqmAgpDecommit(RqmAdapter* adapter, HANDLE device, RqmRegion* region);
bool RqmReleaseGrownRegion(RqmAdapter* adapter, HANDLE device, RqmRegion* region);

RqmSpareItem* RqmTakeSpareItem(RqmAdapter* adapter, HANDLE device);
void RqmReturnSpareItem(RqmAdapter* adapter, RqmSpareItem* item);
bool RqmSparePrime(RqmAdapter* adapter, HANDLE device, uint32_t pages);

}  // namespace rqm
