// Tile memory: the small on-chip memory the chip uses per block in three
// types, handed out in ranges of up to three sub-pools carved from the
// pageable pool at the first surface enable.
#pragma once

#include <cstdint>

#include "display/rqm/rqm.h"

namespace rqm {

// One sub-pool: the special region that holds it and how it is cut.
struct RqmTileSubPool {
    RqmRegion* region;
    uint32_t alignment;
    uint32_t divisor;       // bytes of the sub-pool per tile entry
    uint32_t allowPartial;  // a short pool gives its free tail instead
};

// Hung on the memory state; sub-pool 0 serves type 1, 1 type 2, 2 type 4.
struct RqmTilePools {
    uint32_t entryWidth;   // pixels
    uint32_t entryHeight;  // rows
    uint32_t count;
    RqmTileSubPool* subPools[3];
    RqmRange* range;
    RqmRegion* region;
};

// One tile-memory range of a block, linked from the block.
struct RqmTileReservation {
    RqmTileReservation* next;
    RqmRange* range;        // the record's storage
    RqmRegion* region;
    RqmRange* tileRange;    // the sub-pool range
    RqmRegion* tileRegion;
    uint32_t type;          // 1, 2 or 4
    uint32_t size;
    uint32_t entriesTimes4;
    uint32_t offset;        // in the sub-pool
};

// 0 on success; 1 on failure or when the pools exist already.
uint32_t RqmSetUpTilePools(RqmAdapter* adapter, HANDLE device, uint32_t chipFamily, uint32_t revision,
                           bool largeTileMemory);
// 1, or 0 when the block already holds that type or memory is short.
uint32_t RqmReserveTileMemory(RqmAdapter* adapter, RqmMemClient* client, RqmMemBlock* block, bool useGiven,
                              uint32_t bpp, uint32_t pitch, uint32_t height, uint32_t type);
void RqmReleaseTileMemory(RqmAdapter* adapter, RqmMemClient* client, RqmMemBlock* block);
// The block's reservation of a type, or null.
const RqmTileReservation* RqmTileReservationOf(const RqmMemBlock* block, uint32_t type);

}  // namespace rqm
