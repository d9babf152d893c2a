// Blocks: placement of a block request (pool kinds, direction, alignments,
// size), block records from slabs, and giving a block's memory up.
#pragma once

#include <cstdint>

#include "display/rqm/pool.h"
#include "include/rqm_records.h"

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

// Fills a 144-byte description of `block`; 1.
uint32_t RqmDescribeBlock(RqmAdapter* adapter, RqmMemClient* client, RqmBlockDescription* reply,
                          const RqmMemBlock* block, RqmHeap* heap);
// The block of `heap` whose handle is `handle`, or null; only that heap's
// own list is searched, so a handle is never dereferenced before it is found.
RqmMemBlock* RqmFindBlock(RqmHeap* heap, uint32_t handle);
// An alias of `source` in `heap` (a shared per-client surface); null with
// *error 207, 203, 14, 15, 18, 17 or 16.
RqmMemBlock* RqmMakeAlias(RqmAdapter* adapter, RqmMemClient* client, RqmHeap* heap, RqmMemBlock* source,
                          const RqmBlockRequest& request, uint32_t* error);
// Moves a movable block (local memory inside `window` first, else AGP, PCI
// GART or pageable memory; it is then marked moved), otherwise gives its
// memory up (lost). A source block's aliases are lost first. 1, or 0 when a
// movable block found no place and was lost instead.
uint32_t RqmEvictBlock(RqmAdapter* adapter, RqmMemClient* client, RqmHeap* heap, RqmMemBlock* block,
                       const RqmWindow* window);
// Evicts every block whose GPU span overlaps [low, high); 1 when all went.
uint32_t RqmEvictRange(RqmAdapter* adapter, RqmMemClient* client, uint32_t low, uint32_t high);
// Before a client is disabled: the eviction pass, then every discardable
// block of the client's display number leaves video memory.
void RqmEvictClientBlocks(RqmAdapter* adapter, const void* clientHandle);
// Brings a moved block back into local memory: 0, 204 (lost), 206 (not
// moved) or 16 (no room).
uint32_t RqmMoveBlockToLocal(RqmAdapter* adapter, RqmMemBlock* block, RqmHeap* heap, RqmMemClient* client);
// Around a mode switch (saving only while adapter flag bit 1 is set): the
// movable blocks' contents go to system memory and come back.
void RqmSaveMovableBlocks(RqmAdapter* adapter, HANDLE device);
void RqmRestoreMovableBlocks(RqmAdapter* adapter, HANDLE device);
// Local memory size divided by the slot size of slot placement.
uint32_t RqmSlotCount(RqmAdapter* adapter);
// A primary surface's size, grown so each half of a tiled primary starts on
// a page and holds whole 16-row groups.
uint32_t RqmPrimarySize(uint32_t size, uint32_t pitch, uint32_t tilingClass);
// 1 when a primary of that size fits local memory beside what the start
// reserved and the other displays' primaries; an adapter without pools answers 1.
uint32_t RqmFitsLocal(RqmAdapter* adapter, uint32_t display, uint32_t width, uint32_t height, uint32_t bpp);
// Bytes of the blocks of a pool code that eviction could give back.
uint32_t RqmReclaimableBytes(RqmAdapter* adapter, uint32_t poolCode);
// Local memory's slot size for a chip family (slot placement).
uint32_t RqmSlotSize(uint32_t localBytes, uint32_t chipFamily);

// The display driver's device-bitmap eviction, run for each active client's
// PDEV when local memory runs short; TRUE when its bitmaps left video memory.
using RqmEvictionPass = int32_t (*)(void* pdev);
void RqmSetEvictionPass(RqmEvictionPass pass);
// Runs the pass over the active clients.
void RqmRunEvictionPass(RqmAdapter* adapter);

}  // namespace rqm
