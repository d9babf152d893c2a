/*
 * Carves per-chip sub-pools of tile memory and lends ranges of them to memory blocks. Setup picks
 * a table row by chip family, carves a region for each sub-pool and hangs the result on the memory
 * state; until it has run, a reservation answers 0. Reserving turns a surface's geometry into an
 * entry count, takes a range of that size and links a record of it to the block. Release walks
 * that list and returns both the tile range and the record's own storage.
 */
#include "display/rqm/tile_memory.h"

#include <cstring>

#include "display/rqm/pool.h"
#include "display/rqm/pool_growth.h"

namespace rqm {
namespace {

constexpr uint32_t kPageableBottom = 0x90000010;  // pageable kind, bottom placement, zero fill

struct SubPoolRow {
    uint32_t size, alignment, divisor, allowPartial;
};
struct TileFamilyRow {
    uint32_t families[5];  // 0 ends the list
    uint32_t entryWidth, entryHeight;
    uint32_t count;
    SubPoolRow subPools[3];
};
constexpr TileFamilyRow kTileFamilies[] = {
    {{5, 42, 43}, 8, 8, 1, {{0x8000, 16, 2, 0}}},
    {{6, 7, 22, 23, 24}, 4, 2, 1, {{0x28000, 32, 32, 0}}},
    {{8}, 4, 4, 2, {{0x20000, 16, 16, 0}, {0x14000, 16, 4, 1}}},
    {{47, 48}, 4, 4, 1, {{0x20000, 16, 16, 0}}},
    {{44, 45}, 4, 4, 3, {{0x20000, 32, 16, 0}, {0x14000, 32, 4, 1}, {0x20000, 32, 16, 0}}},
    {{50}, 0, 0, 0, {}},
};

// Sub-pool i answers to request bit 17, 16, 18 and marks its region so.
constexpr uint32_t kSelectorBit[3] = {1u << 17, 1u << 16, 1u << 18};
constexpr uint32_t kRegionMark[3] = {kRegionSelector17, kRegionSelector16, kRegionSelector18};

int subPoolOfType(uint32_t type) {
    switch (type) {
        case 1: return 0;
        case 2: return 1;
        case 4: return 2;
        default: return -1;
    }
}

// Zeros padding a row's list are skipped, so family 0 finds no row.
const TileFamilyRow* familyRow(uint32_t family) {
    for (const TileFamilyRow& r : kTileFamilies)
        for (uint32_t f : r.families)
            if (f && f == family) return &r;
    return nullptr;
}

void* pageable(RqmAdapter* adapter, HANDLE device, uint32_t size, RqmRange** range, RqmRegion** region) {
    return RqmPoolAlloc(adapter, device, kPageableBottom, size, 4, nullptr, range, region);
}

// A null range is accepted, so a failure path can call this whether or not the record was
// allocated.
void freeRecord(RqmAdapter* adapter, HANDLE device, RqmRange* range, RqmRegion* region) {
    if (range) RqmPoolFree(adapter, device, region, range);
}

}  // namespace

uint32_t RqmSetUpTilePools(RqmAdapter* adapter, HANDLE device, uint32_t chipFamily, uint32_t revision,
                           bool largeTileMemory) {
    RqmMemState* state = MemState(adapter);
    // Pools left by a setup that failed halfway count as existing too, so a later call does not
    // retry the missing sub-pools.
    if (!state || state->tilePools) return 1;
    // Family 50 has a row without sub-pools: setup succeeds with a count of 0, and reservations
    // then stop at the null sub-pool pointers.
    const TileFamilyRow* row = familyRow(chipFamily);
    if (!row) return 1;
    RqmRange* range = nullptr;
    RqmRegion* region = nullptr;
    auto* pools = static_cast<RqmTilePools*>(pageable(adapter, device, sizeof(RqmTilePools), &range, &region));
    if (!pools) return 1;
    std::memset(pools, 0, sizeof(*pools));
    pools->range = range;
    pools->region = region;
    pools->entryWidth = row->entryWidth;
    pools->entryHeight = row->entryHeight;
    for (uint32_t i = 0; i < row->count; ++i) {
        // A copy, because the size and the partial flag are adjusted per chip below while the
        // table is constant.
        SubPoolRow sp = row->subPools[i];
        const bool twoFamily = chipFamily == 44 || chipFamily == 45;
        // Without large tile memory these families get half of each sub-pool, for example 0x14000
        // becomes 0xA000.
        if (twoFamily && !largeTileMemory) sp.size /= 2;
        // The first revision of these chips cannot use a partial range.
        if (twoFamily && i == 1 && revision == 1) sp.allowPartial = 0;
        RqmRange* spRange = nullptr;
        RqmRegion* spRegion = nullptr;
        auto* sub = static_cast<RqmTileSubPool*>(pageable(adapter, device, 16, &spRange, &spRegion));
        RqmRegion* carved = nullptr;
        if (sub && RqmPoolCarve(adapter, device, kKindPageable, kAllocBottom | kAllocZero, sp.size, 1, &carved)) {
            Info(carved)->flags |= kRegionMark[i];
            *sub = {carved, sp.alignment, sp.divisor, sp.allowPartial};
            pools->subPools[i] = sub;
            // Updated after each success, so the count is right even if a later sub-pool fails.
            pools->count = i + 1;
            continue;
        }
        freeRecord(adapter, device, spRange, spRegion);
        // What was carved stays hung on the state: its sub-pools remain usable.
        state->tilePools = pools;
        return 1;
    }
    state->tilePools = pools;
    return 0;
}

const RqmTileReservation* RqmTileReservationOf(const RqmMemBlock* block, uint32_t type) {
    for (auto* r = static_cast<const RqmTileReservation*>(block->tileReservations); r; r = r->next)
        if (r->type == type) return r;
    return nullptr;
}

uint32_t RqmReserveTileMemory(RqmAdapter* adapter, RqmMemClient* client, RqmMemBlock* block, bool useGiven,
                              uint32_t bpp, uint32_t pitch, uint32_t height, uint32_t type) {
    int i = subPoolOfType(type);
    // A block holds at most one reservation per type, which is why a lookup can stop at the first
    // match.
    if (i < 0 || RqmTileReservationOf(block, type)) return 0;
    RqmMemState* state = MemState(adapter);
    auto* pools = state ? static_cast<RqmTilePools*>(state->tilePools) : nullptr;
    if (!pools || !pools->subPools[i] || !pools->entryWidth || !pools->entryHeight) return 0;
    const RqmTileSubPool& sp = *pools->subPools[i];
    uint32_t width, rows;
    if (useGiven) {
        uint32_t bits = bpp == 15 ? 16 : bpp;
        if (!bits) return 0;
        // The pitch is in bytes and is widened to 64 bits so that the multiplication cannot
        // overflow: 5120 bytes at 32 bpp give 1280 pixels.
        width = uint32_t(uint64_t(pitch) * 8 / bits);
        rows = height;
    } else {
        uint32_t bits = block->bpp == 15 ? 16 : block->bpp;
        if (!bits) return 0;
        width = uint32_t(uint64_t(block->pitch) * 8 / bits);
        rows = block->alignedHeight;
    }
    // Both divisions round down, so a surface smaller than one entry yields 0 and is refused. With
    // 4 x 4 entries, 1280 x 1024 gives 256 * 320 = 81920.
    uint64_t entries = uint64_t(rows / pools->entryHeight) * (width / pools->entryWidth);
    if (!entries || entries > 0xFFFFFFFFu) return 0;
    HANDLE device = ClientDevice(adapter, client);
    const uint32_t flags = (1u << kKindPageable) | kAllocSubPool | kAllocBottom | kSelectorBit[i];
    RqmRange* tileRange = nullptr;
    RqmRegion* tileRegion = nullptr;
    void* tile = RqmPoolAlloc(adapter, device, flags, uint32_t(entries), sp.alignment, nullptr, &tileRange, &tileRegion);
    // The tail may be shorter than requested, so the record below takes its size from the range
    // and not from the entry count.
    if (!tile && sp.allowPartial) tile = RqmPoolAllocTail(adapter, device, flags, &tileRange, &tileRegion);
    if (!tile) return 0;
    RqmRange* range = nullptr;
    RqmRegion* region = nullptr;
    auto* r = static_cast<RqmTileReservation*>(pageable(adapter, device, sizeof(RqmTileReservation), &range, &region));
    if (!r) {
        // Without a record nothing could release the tile range later, so it goes back at once.
        RqmPoolFree(adapter, device, tileRegion, tileRange);
        return 0;
    }
    std::memset(r, 0, sizeof(*r));
    r->range = range;
    r->region = region;
    r->tileRange = tileRange;
    r->tileRegion = tileRegion;
    r->type = type;
    r->size = tileRange->size;
    r->offset = tileRange->offset;
    // With a divisor of 16, a range of 81920 gives 5120 * 4 = 20480.
    r->entriesTimes4 = (sp.divisor ? tileRange->size / sp.divisor : 0) * 4;
    // Appends at the tail, relying on the cleared next pointer to end the list.
    RqmTileReservation** at = reinterpret_cast<RqmTileReservation**>(&block->tileReservations);
    while (*at) at = &(*at)->next;
    *at = r;
    return 1;
}

void RqmReleaseTileMemory(RqmAdapter* adapter, RqmMemClient* client, RqmMemBlock* block) {
    HANDLE device = ClientDevice(adapter, client);
    auto* r = static_cast<RqmTileReservation*>(block->tileReservations);
    block->tileReservations = nullptr;
    while (r) {
        // The record lives in the storage being freed, so its link, and below its range and
        // region, are copied out before it is cleared.
        RqmTileReservation* next = r->next;
        RqmPoolFree(adapter, device, r->tileRegion, r->tileRange);
        RqmRange* range = r->range;
        RqmRegion* region = r->region;
        std::memset(r, 0, sizeof(*r));
        freeRecord(adapter, device, range, region);
        r = next;
    }
}

}  // namespace rqm
