// Blocks: placement of a block request (pool kinds, direction, alignments,
// size), block records from slabs, and giving a block's memory up.
#pragma once

#include <cstdint>

#include "display/rqm/pool.h"

namespace rqm {

// Block request fields the manager reads (function 0x600402's record).
struct RqmBlockRequest {
    uint32_t flags;
    uint32_t heap;
    uint32_t slot;
    uint32_t type;
    uint32_t bpp;
    uint32_t width;
    uint32_t height;
    uint32_t pitchAlignment;
    uint32_t heightAlignment;
    uint32_t baseAlignment;  // or the GPU address of a fixed placement
    uint32_t colourKey;
};

// Kind mask and placement bits for RqmPoolAlloc in *allocFlags; 0, or 102.
uint32_t RqmPlaceBlock(const RqmMemClient* client, uint32_t requestFlags, uint32_t* allocFlags);
uint32_t RqmBlockAlignment(uint32_t requestFlags, uint32_t type, uint32_t requested);
uint32_t RqmPitchAlignment(uint32_t requestFlags, uint32_t type, uint32_t requested);
uint32_t RqmHeightAlignment(uint32_t requestFlags, uint32_t type, uint32_t bpp, uint32_t tilingClass,
                            uint32_t requested);
uint32_t RqmSurfaceSize(uint32_t width, uint32_t height, uint32_t bpp, uint32_t pitchAlignment,
                        uint32_t heightAlignment, uint32_t* pitch, uint32_t* alignedHeight);

// Allocation with the retries of a short pool; null with *error set (10-16).
RqmMemBlock* RqmAllocBlockMemory(RqmAdapter* adapter, RqmMemClient* client, RqmHeap* heap, const RqmWindow* window,
                                 uint32_t allocFlags, const RqmBlockRequest& request, uint32_t* error);
RqmMemBlock* RqmBuildBlock(RqmAdapter* adapter, RqmHeap* heap, RqmMemClient* client, void* cpu, RqmRange* range,
                           RqmRegion* region, const RqmBlockRequest& request, uint32_t size, uint32_t pitch,
                           uint32_t alignedHeight, uint32_t baseAlignment);
void RqmFreeBlockNow(RqmAdapter* adapter, RqmHeap* heap, RqmMemClient* client, RqmMemBlock* block);
// Gives back the slabs that hold no record (when a heap ends).
void RqmFreeEmptySlabs(RqmAdapter* adapter);

}  // namespace rqm
