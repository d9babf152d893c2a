/*
 * Turns surface requests into block records backed by pool ranges, and later describes, aliases,
 * moves, evicts, saves and frees those blocks. An allocation computes aligned sizes, takes a pool
 * range, making room in stages when there is none, and links a record from a slab into a heap. The
 * low 16 flag bits steer the code: the pool code in bits 0 to 3, the use in bits 4 to 7 and the
 * category in bits 8 to 15. Losing memory and losing the record are separate steps: giveUpMemory
 * leaves a lost block in its heap, and RqmFreeBlockNow also unlinks it and returns the record.
 */
#include "display/rqm/block.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "display/rqm/block_access.h"
#include "display/rqm/display_surface.h"
#include "display/rqm/tile_memory.h"
#include "display/rqm/views.h"
#include "include/kvl_escape.h"

namespace rqm {
namespace {

uint32_t category(uint32_t flags) { return (flags >> 8) & 0xFF; }
uint32_t usage(uint32_t flags) { return flags & 0xF0; }

// Pool code to kind mask; usage 0x40 never gets local memory.
uint32_t kindsForPoolCode(uint32_t code, uint32_t use) {
    switch (code) {
        case 1: return use == 0x40 ? 0 : 1u << kKindLocal;
        case 2: return 1u << kKindAgp;
        case 3: return 1u << kKindPciGart;
        case 4: return 1u << kKindContig;
        case 5: return 1u << kKindPageable;
        // Code 14 leaves the choice among several kinds to the pool; contiguous and pageable
        // memory are not among them and have to be asked for by codes 4 and 5.
        case 14:
            return use == 0x40 ? (1u << kKindAgp) | (1u << kKindPciGart)
                               : (1u << kKindAgp) | (1u << kKindLocal) | (1u << kKindPciGart);
        default: return 0;
    }
}

// Indexed by kind, the inverse of the single-kind cases above, so the order must follow the values
// of the kKind constants.
constexpr uint32_t kPoolCodeOfKind[kPoolKinds] = {2, 1, 3, 4, 5};

// Powers of two use a mask and other alignments a division: 100 becomes 128 for 64 and 144 for 48.
// The sum is 32-bit, so callers must keep v far enough below the top of the range.
uint32_t alignUp(uint32_t v, uint32_t a) {
    if (a <= 1) return v;
    if ((a & (a - 1)) == 0) return (v + a - 1) & ~(a - 1);
    return (v + a - 1) / a * a;
}

}  // namespace

// Answers 102 for a pool code that yields no kind, or for an in-slot request with a code other
// than 1, and then leaves allocFlags unwritten. On 0 it holds the kind mask joined with one
// placement bit.
uint32_t RqmPlaceBlock(const RqmMemClient* client, uint32_t requestFlags, uint32_t* allocFlags) {
    uint32_t code = requestFlags & 0xF;
    uint32_t kinds = kindsForPoolCode(code, usage(requestFlags));
    if (!kinds) return 102;
    if ((requestFlags & kBlkReqInSlot) && code != 1) return 102;
    bool bottom = requestFlags & kBlkReqPlaceBottom;
    bool top = requestFlags & kBlkReqPlaceTop;
    uint32_t placement;
    // Exactly one placement bit decides by itself; with both or neither the choice is made here.
    // For pool code 1 and category 5, a client with key 1 gets the bottom, while another key or a
    // null client gets the top.
    if (bottom != top) {
        placement = bottom ? kAllocBottom : kAllocTop;
    } else if (kinds & (1u << kKindLocal)) {
        uint32_t cat = category(requestFlags);
        bool byDisplay = cat == 5 || cat == 10 || cat == 12 || cat == 13 || (requestFlags & kBlkReqCoarseAlignment);
        placement = byDisplay && client && client->key == 1 ? kAllocBottom : kAllocTop;
    } else {
        placement = kAllocBottom;
    }
    *allocFlags = kinds | placement;
    return 0;
}

// A request for a fixed address has its own alignment ignored in favour of the default. The result
// is the greater of that choice and a floor set by type, pool code 2 or category 5: type 8 with
// 512 requested from pool code 1 gives 2048.
uint32_t RqmBlockAlignment(uint32_t requestFlags, uint32_t type, uint32_t requested) {
    uint32_t byDefault = (requestFlags & kBlkReqCoarseAlignment) ? 4096 : 1024;
    uint32_t a = requested && !(requestFlags & kBlkReqFixedAddress) ? requested : byDefault;
    uint32_t atLeast = 0;
    if (type >= 2 && type <= 6) atLeast = 4096;
    if (type == 8) atLeast = 2048;
    if ((requestFlags & 0xF) == 2 || category(requestFlags) == 5) atLeast = 4096 > atLeast ? 4096 : atLeast;
    return a > atLeast ? a : atLeast;
}

// A requested alignment wins outright, even if smaller than the table values. Otherwise the
// greater of the category's and the type's value counts: category 7 gives 32 with type 7, but 256
// with type 4.
uint32_t RqmPitchAlignment(uint32_t requestFlags, uint32_t type, uint32_t requested) {
    if (requested) return requested;
    uint32_t byCategory;
    switch (category(requestFlags)) {
        case 1: case 2: case 6: case 12: byCategory = 64; break;
        case 3: byCategory = 16; break;
        case 4: case 5: case 8: case 9: case 10: case 13: byCategory = 256; break;
        case 7: byCategory = 32; break;
        default: byCategory = 1; break;
    }
    if ((requestFlags & kBlkReqCoarseAlignment) && byCategory < 256) byCategory = 256;
    uint32_t byType;
    switch (type) {
        case 2: case 3: case 4: case 6: byType = 256; break;
        case 5: byType = 128; break;
        case 7: byType = 8; break;
        case 8: byType = 64; break;
        default: byType = 1; break;
    }
    return byCategory > byType ? byCategory : byType;
}

uint32_t RqmHeightAlignment(uint32_t requestFlags, uint32_t type, uint32_t bpp, uint32_t tilingClass,
                            uint32_t requested) {
    if (requested) return requested;
    // Bit 3 of the tiling class selects the taller tiles: 32 rows up to 8 bits per pixel, 16 rows
    // above that, and 8 rows when the bit is clear.
    auto type4 = [&] { return (tilingClass & 8) ? (bpp < 9 ? 32u : 16u) : 8u; };
    // Category 5 is settled before the type is looked at, so the type cannot change the height
    // alignment of such a surface.
    if (category(requestFlags) == 5) return (tilingClass & 8) ? type4() : 8;
    switch (type) {
        case 2: case 3: return 8;
        case 4: return type4();
        case 5: case 6: return 16;
        case 7: return 4;
        case 8: return 32;
        default: return 1;
    }
}

// Returns 0 when the surface is empty or its size does not fit 32 bits. 1366 by 768 at 16 bits,
// aligned to 256 and 8, has 2732 bytes per row, a pitch of 2816 and a size of 2162688. A depth of
// 15 is stored in 16 bits.
uint32_t RqmSurfaceSize(uint32_t width, uint32_t height, uint32_t bpp, uint32_t pitchAlignment,
                        uint32_t heightAlignment, uint32_t* pitch, uint32_t* alignedHeight) {
    uint32_t bits = bpp == 15 ? 16 : bpp;
    uint64_t bytes = (uint64_t(width) * bits) / 8;
    // These bounds leave alignUp room to round with alignments up to 65536 without wrapping; on
    // this exit pitch and alignedHeight stay unwritten.
    if (bytes > 0xFFFF0000u || height > 0xFFFF0000u) return 0;
    *pitch = alignUp(uint32_t(bytes), pitchAlignment);
    *alignedHeight = alignUp(height, heightAlignment);
    uint64_t size = uint64_t(*pitch) * *alignedHeight;
    return size > 0xFFFFFFFFu ? 0 : uint32_t(size);
}

// ---------------------------------------------------------------------------
// Block records: 16 KB slabs of 170 records.

struct RqmBlockSlab {
    RqmMemBlock records[kSlabRecords];
    RqmBlockSlab* next;
    RqmBlockSlab* prev;
    // The slab's own pool range and region, kept so that RqmFreeEmptySlabs can give the slab back.
    RqmRange* range;
    RqmRegion* region;
    // Records handed out from this slab; takeRecord and returnRecord keep the count, and a slab is
    // released just when it is 0.
    uint32_t inUse;
};

namespace {

// Pops a record off the shared free list, first adding a whole slab when the list is empty. Null
// means that the pool had no room for a slab.
RqmMemBlock* takeRecord(RqmAdapter* adapter, HANDLE device) {
    RqmMemState* state = MemState(adapter);
    if (!state->freeBlocks) {
        RqmRange* range = nullptr;
        RqmRegion* region = nullptr;
        auto* slab = static_cast<RqmBlockSlab*>(
            RqmPoolAlloc(adapter, device, 0x90000010, sizeof(RqmBlockSlab), 8, nullptr, &range, &region));
        if (!slab) return nullptr;
        slab->range = range;
        slab->region = region;
        slab->next = state->slabs;
        if (state->slabs) state->slabs->prev = slab;
        state->slabs = slab;
        for (uint32_t i = 0; i < kSlabRecords; ++i) {
            // Each record names its slab for good, which is how returnRecord finds the count to
            // lower.
            slab->records[i].slab = slab;
            slab->records[i].next = state->freeBlocks;
            state->freeBlocks = &slab->records[i];
        }
    }
    RqmMemBlock* b = state->freeBlocks;
    state->freeBlocks = b->next;
    RqmBlockSlab* slab = b->slab;
    // Clears what the last user left, including the free-list link; the slab pointer has to be
    // carried across by hand.
    std::memset(b, 0, sizeof(*b));
    b->slab = slab;
    ++slab->inUse;
    return b;
}

// The block must already be out of its heap's list, since the clearing wipes its links. An emptied
// slab stays allocated here.
void returnRecord(RqmAdapter* adapter, RqmMemBlock* b) {
    RqmMemState* state = MemState(adapter);
    RqmBlockSlab* slab = b->slab;
    std::memset(b, 0, sizeof(*b));
    b->slab = slab;
    b->next = state->freeBlocks;
    state->freeBlocks = b;
    --slab->inUse;
}

// Every heap of the memory state: the created heaps, each client's own heap
// (it holds the source blocks of shared surfaces) and the manager's own.
template <class Fn>
void forEachHeap(RqmMemState* state, Fn fn) {
    // The walk stops at the first heap without the magic value, so heaps behind it are not
    // visited.
    for (RqmHeap* h = state->heaps; h && h->magic == kHeapMagic; h = h->next) fn(h);
    for (RqmMemClient* c = state->clients; c; c = c->next) fn(&c->heap);
    fn(&state->ownHeap);
}

// Ask this before reading aliasLink, which has two meanings: on an alias it is the address of the
// source, on another block the number of its aliases.
bool isAlias(const RqmMemBlock* b) { return (b->sharing & kSharingKindMask) == kSharingAlias; }

// The record keeps its size, pool code and category, while the use bits and the register mark go.
// The range and region fields are left to the caller.
void markLost(RqmMemBlock* b) {
    b->cpu = nullptr;
    b->clientAddress = 0;
    b->gpu = 0;
    b->flags = (b->flags & ~(0xF0u | kBlockRegister)) | kBlockLost;
}

// An alias whose source goes: it keeps its record, lost, and no longer
// names the source. The registers and reservations it showed are the source's.
void dropAlias(RqmMemBlock* alias) {
    alias->aliasLink = 0;
    alias->tileReservations = nullptr;
    alias->registerMasks[0] = alias->registerMasks[1] = 0;
    alias->accessCount = 0;
    markLost(alias);
}

// Aliases can sit in other heaps than their source, so each heap is searched. The count is zeroed
// once at the end, not lowered per alias; when a dropped alias is freed later, giveUpMemory
// returns early and does not count it again.
void dropAliasesOf(RqmAdapter* adapter, RqmMemBlock* source) {
    RqmMemState* state = MemState(adapter);
    forEachHeap(state, [&](RqmHeap* h) {
        for (RqmMemBlock* b = h->blocks; b; b = b->next)
            if (isAlias(b) && !(b->flags & kBlockLost) && b->aliasLink == reinterpret_cast<uintptr_t>(source))
                dropAlias(b);
    });
    source->aliasLink = 0;
}

// Takes the memory away from a block but leaves its record in the heap. Calling it again on a lost
// block does nothing.
void giveUpMemory(RqmAdapter* adapter, RqmMemClient* client, RqmMemBlock* b) {
    if (b->flags & kBlockLost) return;
    if (isAlias(b)) {
        // Read before dropAlias clears the link. With two aliases, giving up the first lowers the
        // source's count from 2 to 1, and the second brings it to 0 and frees the source, whose
        // own pass through here then finds no aliases to drop.
        auto* source = reinterpret_cast<RqmMemBlock*>(b->aliasLink);
        dropAlias(b);
        // The last alias takes its source with it.
        if (source && source->aliasLink && --source->aliasLink == 0 && source->heap)
            RqmFreeBlockNow(adapter, source->heap, client, source);
        return;
    }
    if (b->aliasLink) dropAliasesOf(adapter, b);
    // The display surface is unbound first, so that it is not left bound to a range that has gone
    // back to the pool.
    if (category(b->flags) == 10) RqmUnbindDisplaySurface(adapter, client, b);
    // A deferred range is not freed here; the record just forgets it.
    if (b->range && !(b->sharing & kSharingDeferred))
        RqmPoolFree(adapter, client ? client->devices[0] : DeviceHandle(adapter), b->region, b->range);
    b->range = nullptr;
    b->accessCount = 0;
    if (b->registerMasks[0] | b->registerMasks[1]) RqmReleaseSurfaceRegisters(adapter, client, b, 3);
    RqmReleaseTileMemory(adapter, client, b);
    // Last, because it clears the addresses and the register mark, which the releases above would
    // otherwise find already wiped.
    markLost(b);
}

// Frees the parked blocks of the pool code (any code for 14); true when any went.
bool freeParked(RqmAdapter* adapter, RqmMemClient* client, uint32_t poolCode) {
    RqmMemState* state = MemState(adapter);
    if (!state || !state->parkedCount) return false;
    bool any = false;
    for (RqmHeap* h = state->heaps; h && h->magic == kHeapMagic; h = h->next) {
        for (RqmMemBlock* b = h->blocks; b;) {
            // Read before the free, which clears the record and its links.
            RqmMemBlock* next = b->next;
            // Use 0x50 marks a parked block, and parkedCount counts these, which allows the early
            // exit above.
            if ((b->flags & 0xF0) == 0x50 && (poolCode == 14 || (b->flags & 0xF) == poolCode)) {
                RqmFreeBlockNow(adapter, h, client, b);
                any = true;
            }
            b = next;
        }
    }
    return any;
}

}  // namespace

RqmMemBlock* RqmBuildBlock(RqmAdapter* adapter, RqmHeap* heap, RqmMemClient* client, void* cpu, RqmRange* range,
                           RqmRegion* region, const RqmBlockRequest& request, uint32_t size, uint32_t pitch,
                           uint32_t alignedHeight, uint32_t baseAlignment) {
    // Null here is the sole failure of this function, and nothing is linked yet: the pool range
    // still belongs to the caller, who has to free it.
    RqmMemBlock* b = takeRecord(adapter, client ? client->devices[0] : DeviceHandle(adapter));
    if (!b) return nullptr;
    uint32_t kind = Info(region)->kind;
    uint32_t code = kPoolCodeOfKind[kind];
    // The pool code becomes that of the region really obtained, and request bits above 15 are
    // dropped because block flags have meanings of their own there.
    uint32_t flags = (request.flags & 0xFFF0) | code;
    uint32_t use = usage(flags);
    // A missing use becomes 0x30 in local memory and 0x40 elsewhere, and uses 0x20 and 0x30 do not
    // survive outside local memory. A request of 0x2E that lands in AGP memory first becomes 0x22
    // and is stored as 0x42.
    if (use == 0) flags |= code == 1 ? 0x30 : 0x40;
    else if ((use == 0x20 || use == 0x30) && code != 1) flags = (flags & ~0xF0u) | 0x40;
    if (category(flags) == 5) flags |= kBlockPrimary | (request.bpp == 16 ? kBlockPrimary16 : 0);
    b->flags = flags;
    b->size = size;
    b->cpu = cpu;
    b->range = range;
    b->region = region;
    // The block's offset in its region, added to the region's chip address: a block 0x42000 bytes
    // into a region at chip address 0x10000000 gets 0x10042000.
    b->gpu = region->blockChipAddress + (PtrToUlong32(cpu) - region->virtualAddress);
    b->accessMode = uint16_t(request.type);
    b->bpp = request.bpp;
    b->width = request.width;
    b->height = request.height;
    b->pitch = pitch;
    b->alignedHeight = alignedHeight;
    b->baseAlignment = baseAlignment;
    // The handle is the record's own address; RqmFindBlock compares its 32-bit form.
    b->handle = b;
    b->heap = heap;
    b->clientAddress = (request.flags & kBlkReqNoProcessMapping) ? 0 : RqmClientAddress(adapter, heap, client, region, cpu);
    b->next = heap->blocks;
    if (heap->blocks) heap->blocks->prev = b;
    heap->blocks = b;
    // Marks the pool range with the heap's use bits and the block's category; bits already set on
    // the range stay.
    range->flags |= (heap->flags & 0xF0) | ((flags >> 8) & 0xFF);
    return b;
}

namespace {

constexpr uint32_t kReqTile4 = 1u << 19;
constexpr uint32_t kReqTile1 = 1u << 20;
constexpr uint32_t kReqTile2 = 1u << 21;
constexpr uint32_t kReqReleaseAtEnd = 1u << 28;
constexpr uint32_t kReqBindNow = 1u << 31;

// Tile memory, the end-of-access mark and an early surface register for a
// block just placed; 0 or the answer (the block is then freed).
uint32_t finishBlock(RqmAdapter* adapter, RqmMemClient* client, RqmHeap* heap, RqmMemBlock* b,
                     const RqmBlockRequest& request) {
    // One row per tile request: the request bit, the tile type to reserve and the error to answer.
    // With several bits set, the first row that fails decides.
    struct TileRow {
        uint32_t bit, type, error;
    };
    static constexpr TileRow kTiles[] = {{kReqTile1, 1, 14}, {kReqTile4, 4, 18}, {kReqTile2, 2, 15}};
    for (const TileRow& t : kTiles) {
        if ((request.flags & t.bit) && !RqmReserveTileMemory(adapter, client, b, false, 0, 0, 0, t.type)) {
            // Freeing the block also releases tile memory that an earlier row had reserved, so a
            // failure leaves nothing behind.
            RqmFreeBlockNow(adapter, heap, client, b);
            return t.error;
        }
    }
    // Copied here because RqmBuildBlock kept just the low 16 request bits; request and block use
    // the same bit for it.
    if (request.flags & kReqReleaseAtEnd) b->flags |= kReqReleaseAtEnd;
    if (request.flags & kReqBindNow) {
        uint32_t e = RqmBindSurfaceRegister(adapter, client, b, 0, b->accessMode, b->pitch, b->alignedHeight, b->gpu);
        if (e) {
            RqmFreeBlockNow(adapter, heap, client, b);
            return e;
        }
    }
    return 0;
}

}  // namespace

// Returns the linked block, or null with error set; error is not written on success. Null comes
// with 16 for a missing record, the answer of finishBlock, or 10 to 13 when no memory of the
// wanted kinds was found.
RqmMemBlock* RqmAllocBlockMemory(RqmAdapter* adapter, RqmMemClient* client, RqmHeap* heap, const RqmWindow* window,
                                 uint32_t allocFlags, const RqmBlockRequest& request, uint32_t* error) {
    RqmMemState* state = MemState(adapter);
    uint32_t pitchAlign = RqmPitchAlignment(request.flags, request.type, request.pitchAlignment);
    uint32_t heightAlign =
        RqmHeightAlignment(request.flags, request.type, request.bpp, state->tilingClass & 0xFF, request.heightAlignment);
    uint32_t base = RqmBlockAlignment(request.flags, request.type, request.baseAlignment);
    uint32_t pitch = 0, alignedHeight = 0;
    uint32_t size = RqmSurfaceSize(request.width, request.height, request.bpp, pitchAlign, heightAlign, &pitch,
                                   &alignedHeight);
    if (category(request.flags) == 5) size = RqmPrimarySize(size, pitch, state->tilingClass & 0xFF);
    HANDLE device = client ? client->devices[0] : DeviceHandle(adapter);
    bool evicted = false;
    // A size of 0, from an empty or oversized surface, skips the loop and ends in the
    // out-of-memory answers. A retry follows just when something was freed or reclaimed, or after
    // the one eviction pass, so the loop cannot spin without progress.
    while (size) {
        RqmRange* range = nullptr;
        RqmRegion* region = nullptr;
        void* cpu = RqmPoolAlloc(adapter, device, allocFlags, size, base, window, &range, &region);
        if (cpu) {
            RqmMemBlock* b =
                RqmBuildBlock(adapter, heap, client, cpu, range, region, request, size, pitch, alignedHeight, base);
            if (!b) {
                // No record owns the range yet, so it is returned by hand; after finishBlock fails
                // this is not needed, as the block was freed there.
                RqmPoolFree(adapter, device, region, range);
                *error = 16;
                return nullptr;
            }
            if (uint32_t e = finishBlock(adapter, client, heap, b, request)) {
                *error = e;
                return nullptr;
            }
            return b;
        }
        // Parked blocks are the first to go. Request code 14 frees those of each pool code.
        if (freeParked(adapter, client, request.flags & 0xF)) continue;
        // Deferred ranges of the masked kinds against both queues' write-backs;
        // what they give back may still be too little, and the eviction pass
        // below must then run all the same.
        bool any = false;
        if (RqmDevice* d = Device(adapter)) {
            for (RqmQueue* q : d->queues) {
                if (!q || !q->writeBack) continue;
                // The queue reports progress as two 32-bit halves, low word first: the pair 5, 1
                // reads as 0x100000005.
                uint64_t a = (uint64_t(q->writeBack->pairA[1]) << 32) | q->writeBack->pairA[0];
                uint64_t b = (uint64_t(q->writeBack->pairB[1]) << 32) | q->writeBack->pairB[0];
                // The or-assignment still makes the call when an earlier queue gave something
                // back, so both queues get their turn.
                any |= RqmPoolReclaim(adapter, device, allocFlags & kAllocKindMask, b, a, 0xFFFFFFFF) != 0;
            }
        }
        if (any) continue;
        // Once per request: the display drivers move their device bitmaps out.
        if (!evicted && (allocFlags & (1u << kKindLocal)) && (heap->flags & kHeapUsageMask) != 0x40) {
            // Set before the retry, so a pass that frees nothing leads to the error and not to
            // another round.
            evicted = true;
            RqmRunEvictionPass(adapter);
            continue;
        }
        break;
    }
    // With several kinds in the mask the first match names the error, so a code 14 request that
    // includes local memory reports 10.
    if (allocFlags & (1u << kKindLocal)) *error = 10;
    else if (allocFlags & (1u << kKindAgp)) *error = 11;
    else if (allocFlags & (1u << kKindPciGart)) *error = 12;
    else *error = 13;
    return nullptr;
}

// Makes a second record for the source's memory. The source must not be an alias itself, because
// its aliasLink is raised as a count below. The checks come before a record is taken, so a refusal
// has nothing to undo.
RqmMemBlock* RqmMakeAlias(RqmAdapter* adapter, RqmMemClient* client, RqmHeap* heap, RqmMemBlock* source,
                          const RqmBlockRequest& request, uint32_t* error) {
    if (source->bpp != request.bpp) return *error = 207, nullptr;
    if (source->accessMode != request.type) return *error = 203, nullptr;
    if ((request.flags & kReqTile1) && !RqmTileReservationOf(source, 1)) return *error = 14, nullptr;
    if ((request.flags & kReqTile2) && !RqmTileReservationOf(source, 2)) return *error = 15, nullptr;
    if ((request.flags & kReqTile4) && !RqmTileReservationOf(source, 4)) return *error = 18, nullptr;
    if ((request.flags & kReqBindNow) && !(source->flags & kBlockRegister)) return *error = 17, nullptr;
    RqmMemBlock* b = takeRecord(adapter, client ? client->devices[0] : DeviceHandle(adapter));
    if (!b) return *error = 16, nullptr;
    // Copying the source overwrites this record's slab pointer; without putting it back, the later
    // return would lower the count of the source's slab.
    RqmBlockSlab* slab = b->slab;
    *b = *source;
    b->slab = slab;
    b->handle = b;
    b->heap = heap;
    b->prev = b->next = nullptr;
    b->sharing = kSharingAlias;
    b->aliasLink = reinterpret_cast<uintptr_t>(source);
    // The category comes from the new request, while the pool code and use stay those of the
    // shared memory.
    b->flags = (b->flags & ~0xFF00u) | (request.flags & 0xFF00);
    b->clientAddress =
        (request.flags & kBlkReqNoProcessMapping) ? 0 : RqmClientAddress(adapter, heap, client, b->region, b->cpu);
    // Counted once the alias can no longer fail; giveUpMemory takes this count back.
    ++source->aliasLink;
    b->next = heap->blocks;
    if (heap->blocks) heap->blocks->prev = b;
    heap->blocks = b;
    return b;
}

namespace {

std::atomic<RqmEvictionPass> g_evictionPass{nullptr};

}  // namespace

void RqmSetEvictionPass(RqmEvictionPass pass) { g_evictionPass.store(pass); }

void RqmRunEvictionPass(RqmAdapter* adapter) {
    // Loaded once, so a change made during the walk does not mix two callbacks in one pass.
    RqmEvictionPass pass = g_evictionPass.load();
    RqmMemState* state = MemState(adapter);
    if (!pass || !state) return;
    for (RqmMemClient* c = state->clients; c; c = c->next)
        if ((c->flags & kClientActive) && c->pdev) pass(c->pdev);
}

// The reply is cleared first, so the offset of a block without memory and the rows of missing tile
// types read as 0. The answer is 1 in each case.
uint32_t RqmDescribeBlock(RqmAdapter*, RqmMemClient*, RqmBlockDescription* reply, const RqmMemBlock* b, RqmHeap*) {
    *reply = {};
    reply->size = sizeof(*reply);
    reply->flags = b->flags;
    reply->handle = PtrToUlong32(b->handle);
    reply->clientAddress = b->clientAddress;
    reply->cpu = PtrToUlong32(b->cpu);
    reply->accessMode = b->accessMode;
    reply->bpp = b->bpp;
    reply->width = b->width;
    reply->height = b->height;
    reply->pitch = b->pitch;
    reply->alignedHeight = b->alignedHeight;
    reply->gpu = b->gpu;
    // An alias shares its source's CPU address and region, so this is the source's offset.
    if (b->region && b->cpu) reply->regionOffset = PtrToUlong32(b->cpu) - b->region->virtualAddress;
    // The row number is not the tile type: type 4 is reported in row 2.
    static constexpr uint32_t kTileTypes[3] = {1, 2, 4};
    for (uint32_t i = 0; i < 3; ++i) {
        if (const RqmTileReservation* t = RqmTileReservationOf(b, kTileTypes[i])) {
            reply->tiles[i][0] = t->offset;
            reply->tiles[i][1] = t->entriesTimes4;
            reply->tiles[i][2] = t->size;
        }
    }
    return 1;
}

// The handle is compared and not followed, so a stale or made-up one gives null without touching
// the memory it points to.
RqmMemBlock* RqmFindBlock(RqmHeap* heap, uint32_t handle) {
    if (!heap || !handle) return nullptr;
    for (RqmMemBlock* b = heap->blocks; b; b = b->next)
        if (PtrToUlong32(b->handle) == handle) return b;
    return nullptr;
}

namespace {

// Where contents may go when they leave local memory; contiguous memory is not used for this.
constexpr uint32_t kMovableKinds = (1u << kKindAgp) | (1u << kKindPciGart) | (1u << kKindPageable);

// Moves a block's contents to new memory of the kinds asked for; the old
// range is given back. False leaves the block where it was.
bool moveBlock(RqmAdapter* adapter, RqmMemClient* client, RqmHeap* heap, RqmMemBlock* b, uint32_t kinds,
               uint32_t alignment, const RqmWindow* window) {
    if (!b->cpu || !b->range) return false;
    HANDLE device = client ? client->devices[0] : DeviceHandle(adapter);
    RqmRange* range = nullptr;
    RqmRegion* region = nullptr;
    // The new range is obtained while the old one is still held, so a failure changes nothing and
    // the copy has both sides to work with.
    void* cpu = RqmPoolAlloc(adapter, device, kinds | kAllocBottom, b->size, alignment, window, &range, &region);
    if (!cpu) return false;
    std::memcpy(cpu, b->cpu, b->size);
    // A surface register covers the old local address; it cannot follow.
    b->accessCount = 0;
    if (b->registerMasks[0] | b->registerMasks[1]) RqmReleaseSurfaceRegisters(adapter, client, b, 3);
    if (!(b->sharing & kSharingDeferred)) RqmPoolFree(adapter, device, b->region, b->range);
    // The deferred mark belonged to the old range; the new one is owned in the ordinary way and
    // must be freed with the block.
    b->sharing &= ~kSharingDeferred;
    b->cpu = cpu;
    b->range = range;
    b->region = region;
    b->gpu = region->blockChipAddress + (PtrToUlong32(cpu) - region->virtualAddress);
    // The pool code follows the new region, while the use bits are left for the caller to change.
    b->flags = (b->flags & ~0xFu) | kPoolCodeOfKind[Info(region)->kind];
    b->clientAddress = RqmClientAddress(adapter, heap, client, region, cpu);
    range->flags |= (heap->flags & 0xF0) | ((b->flags >> 8) & 0xFF);
    return true;
}

}  // namespace

// Answers 0 just when contents that had to be kept were lost. Blocks whose use is not 0x20 give up
// their memory and still count as success.
uint32_t RqmEvictBlock(RqmAdapter* adapter, RqmMemClient* client, RqmHeap* heap, RqmMemBlock* block,
                       const RqmWindow* window) {
    if (block->flags & kBlockLost) return 1;
    // Aliases hold copies of the old addresses, which a move would leave pointing at the freed
    // range.
    if (!isAlias(block) && block->aliasLink) dropAliasesOf(adapter, block);
    if ((block->flags & 0xF0) == 0x20) {
        // With a window, another place in local memory is tried first at the block's own
        // alignment; after that a non-local kind will do, with no alignment asked for.
        bool moved = window && moveBlock(adapter, client, heap, block, 1u << kKindLocal, block->baseAlignment, window);
        if (!moved) moved = moveBlock(adapter, client, heap, block, kMovableKinds, 1, nullptr);
        if (moved) {
            block->flags = (block->flags & ~0xF0u) | kBlockMoved;
            return 1;
        }
        // Nowhere to go: the place is still freed, but the contents the
        // block's kind promised to keep are gone, and the caller hears of it.
        giveUpMemory(adapter, client, block);
        return 0;
    }
    giveUpMemory(adapter, client, block);
    return 1;
}

// Clears the chip addresses from low up to but not including high. A block at 0xFF000 of 0x1000
// bytes ends at 0x100000 and stays when low is 0x100000, but with 0x2000 bytes it is evicted. The
// answer is 0 if one of the blocks lost contents it had to keep.
uint32_t RqmEvictRange(RqmAdapter* adapter, RqmMemClient* client, uint32_t low, uint32_t high) {
    RqmMemState* state = MemState(adapter);
    if (!state) return 1;
    // Blocks may move within local memory, but just to the part from high to the end of the head
    // region, so they do not land in the span being cleared.
    RqmWindow rest{high, adapter->pools[kKindLocal].blockChipAddress + adapter->pools[kKindLocal].size};
    uint32_t all = 1;
    // Aliases go with their source, which lies on the same span.
    forEachHeap(state, [&](RqmHeap* h) {
        // Reading b->next after the eviction works because a block that is not an alias keeps its
        // record and its place in the list.
        for (RqmMemBlock* b = h->blocks; b; b = b->next)
            if (!(b->flags & kBlockLost) && !isAlias(b) && (b->flags & 0xF) == 1 && b->gpu < high &&
                uint64_t(b->gpu) + b->size > low)
                all &= RqmEvictBlock(adapter, client, h, b, &rest);
    });
    return all;
}

void RqmEvictClientBlocks(RqmAdapter* adapter, const void* clientHandle) {
    RqmMemState* state = MemState(adapter);
    RqmMemClient* client = nullptr;
    // Without a memory state the client stays null, so the return below also guards the later uses
    // of state.
    for (RqmMemClient* c = state ? state->clients : nullptr; c; c = c->next)
        if (c->handle == clientHandle) client = c;
    if (!client) return;
    RqmRunEvictionPass(adapter);
    forEachHeap(state, [&](RqmHeap* h) {
        // Heaps are matched by owner key, so created heaps with the client's key count as well as
        // the client's own.
        if (h->ownerKey != client->key) return;
        for (RqmMemBlock* b = h->blocks; b; b = b->next)
            if ((b->flags & 0xF0) == 0x10 && !isAlias(b)) RqmEvictBlock(adapter, client, h, b, nullptr);
    });
}

// Answers 206 for a block that was not moved out, 204 for a lost one and 16 when local memory has
// no room; in the last case the block stays usable where it is.
uint32_t RqmMoveBlockToLocal(RqmAdapter* adapter, RqmMemBlock* block, RqmHeap* heap, RqmMemClient* client) {
    if (!(block->flags & kBlockMoved)) return (block->flags & kBlockLost) ? 204 : 206;
    if (!(block->flags & 0x1)) {
        if (!moveBlock(adapter, client, heap, block, 1u << kKindLocal, block->baseAlignment, nullptr)) return 16;
    }
    // Back in local memory the block is usable again.
    if ((block->flags & 0xF) == 1) block->flags &= ~kBlockMoved;
    return 0;
}

namespace {

// A movable block's contents kept in system memory across a mode switch.
struct SavedBlock {
    // Links and block addresses are kept as 32-bit values, and data is the start of a tail as long
    // as size says.
    uint32_t next;   // SavedBlock*
    uint32_t block;  // RqmMemBlock*
    uint32_t size;
    uint8_t data[1];
};
// The size without the one-byte array: three 32-bit fields make 12, so saving 4096 bytes takes
// 4108.
constexpr uint32_t kSavedHeader = offsetof(SavedBlock, data);
constexpr uint32_t kSavedTag = 0x76534D51;
constexpr uint32_t kAdapterSaving = 0x2;

}  // namespace

// Does nothing unless the adapter's saving flag is set. Aliases are passed over because their
// source holds the same bytes.
void RqmSaveMovableBlocks(RqmAdapter* adapter, HANDLE device) {
    RqmMemState* state = MemState(adapter);
    if (!state || !(adapter->flags & kAdapterSaving)) return;
    forEachHeap(state, [&](RqmHeap* h) {
        for (RqmMemBlock* b = h->blocks; b; b = b->next) {
            if ((b->flags & 0xF0) != 0x20 || !b->cpu || isAlias(b)) continue;
            auto* saved = static_cast<SavedBlock*>(RqmAllocMem(nullptr, nullptr, &device, 0, kSavedHeader + b->size,
                                                               kSavedTag));
            // A block that cannot be copied is skipped without notice, and the restore then has
            // nothing to fill it with.
            if (!saved) continue;
            saved->block = PtrToUlong32(b);
            saved->size = b->size;
            std::memcpy(saved->data, b->cpu, b->size);
            saved->next = PtrToUlong32(h->savedBlocks);
            h->savedBlocks = saved;
        }
    });
}

void RqmRestoreMovableBlocks(RqmAdapter* adapter, HANDLE device) {
    RqmMemState* state = MemState(adapter);
    if (!state) return;
    forEachHeap(state, [&](RqmHeap* h) {
        auto* saved = static_cast<SavedBlock*>(h->savedBlocks);
        // The list is detached first, so the heap does not keep pointers to copies that are freed
        // below.
        h->savedBlocks = nullptr;
        while (saved) {
            auto* next = Ulong32ToPtr<SavedBlock>(saved->next);
            // May point to a record that is gone; it is compared with the heap's blocks and read
            // just after a match.
            auto* b = Ulong32ToPtr<RqmMemBlock>(saved->block);
            // The block may have gone or shrunk meanwhile; only a live one of the same size is filled.
            for (RqmMemBlock* live = h->blocks; live; live = live->next)
                if (live == b && b->cpu && b->size == saved->size) std::memcpy(b->cpu, saved->data, b->size);
            RqmFreeMem(nullptr, nullptr, &device, saved, kSavedTag);
            saved = next;
        }
    });
    adapter->flags &= ~kAdapterSaving;
}

// A 64 MB pool with chip family 5 has slots of 16 MB and so 4 of them. An empty pool gives a slot
// size of 0, which is answered as 0 slots before the division.
uint32_t RqmSlotCount(RqmAdapter* adapter) {
    RqmDevice* d = Device(adapter);
    uint32_t local = adapter->pools[kKindLocal].size;
    uint32_t slot = RqmSlotSize(local, d ? d->chipFamily : 0);
    return slot ? local / slot : 0;
}

// For tiling classes 4 and 8, pads so that half the surface fills whole 4096-byte pages. With
// pitch 256 and 600 rows the size is 153600 and half is 76800, which lacks 1024 bytes; both halves
// get them, giving 155648. Half is then 304 rows, a multiple of 16, so the second step adds
// nothing.
uint32_t RqmPrimarySize(uint32_t size, uint32_t pitch, uint32_t tilingClass) {
    if (tilingClass != 4 && tilingClass != 8) return size;
    uint32_t half = size / 2;
    if (half % 4096) {
        uint32_t add = 4096 - half % 4096;
        if (pitch && add % pitch) add += pitch;
        size += 2 * add;
    }
    uint32_t rows = pitch ? (size / 2) / pitch : 0;
    if (rows % 16) size += pitch * (16 - rows % 16);
    return size;
}

// Tells whether a mode's surface fits beside what is already set aside. Without a memory state or
// local memory there is nothing to compare with, and the answer is yes.
uint32_t RqmFitsLocal(RqmAdapter* adapter, uint32_t display, uint32_t width, uint32_t height, uint32_t bpp) {
    RqmMemState* state = MemState(adapter);
    if (!state || !adapter->pools[kKindLocal].size) return 1;
    uint32_t pitch = 0, rows = 0;
    uint32_t size = RqmSurfaceSize(width, height, bpp, 256, 8, &pitch, &rows);
    // With pitches rounded to 256, the largest that passes is 16128.
    if (!size || pitch > 16320) return 0;
    uint64_t need = (uint64_t(size) + 4095) & ~uint64_t(4095);
    uint64_t room = adapter->pools[kKindLocal].size;
    // Each deduction is capped at what is left, so the unsigned room stops at 0 and does not wrap.
    room -= std::min<uint64_t>(room, state->startBytes[0]);
    // The display's own primary is not deducted, since the new surface takes its place; a display
    // value other than 1 or 2 has both deducted.
    for (uint32_t key = 1; key <= 2; ++key)
        if (key != display) room -= std::min<uint64_t>(room, state->primarySize[key]);
    return need <= room ? 1 : 0;
}

uint32_t RqmReclaimableBytes(RqmAdapter* adapter, uint32_t poolCode) {
    RqmMemState* state = MemState(adapter);
    uint32_t sum = 0;
    for (RqmHeap* h = state ? state->heaps : nullptr; h && h->magic == kHeapMagic; h = h->next)
        for (RqmMemBlock* b = h->blocks; b; b = b->next) {
            uint32_t use = b->flags & 0xF0;
            // Counts blocks of use 0x10, parked blocks and those of category 2. The pool code must
            // match exactly, and as blocks store the code of their real region, asking for 14
            // finds nothing.
            if ((b->flags & 0xF) == poolCode && (use == 0x10 || use == 0x50 || category(b->flags) == 2))
                sum += b->size;
        }
    return sum;
}

// The listed chip families split local memory into four or two slots; for others the whole of it
// is one slot.
uint32_t RqmSlotSize(uint32_t localBytes, uint32_t chipFamily) {
    switch (chipFamily) {
        case 5: case 8: case 42: case 43: case 44: case 45: case 47: case 48: return localBytes / 4;
        case 6: case 7: case 22: case 23: case 24: return localBytes / 2;
        default: return localBytes;
    }
}

void RqmFreeEmptySlabs(RqmAdapter* adapter) {
    RqmMemState* state = MemState(adapter);
    if (!state) return;
    for (RqmBlockSlab* slab = state->slabs; slab;) {
        RqmBlockSlab* next = slab->next;
        if (slab->inUse == 0) {
            // Its records leave the free list before the slab goes.
            RqmMemBlock** at = &state->freeBlocks;
            // Walks by the address of the link: after a removal the link already names the next
            // record, so it moves on just when a record stays. A record left behind would later be
            // handed out from freed memory.
            while (*at) {
                if ((*at)->slab == slab) *at = (*at)->next;
                else at = &(*at)->next;
            }
            if (slab->prev) slab->prev->next = slab->next;
            else state->slabs = slab->next;
            if (slab->next) slab->next->prev = slab->prev;
            // The range and region are stored inside the slab itself, so nothing may read the slab
            // after this call.
            RqmPoolFree(adapter, DeviceHandle(adapter), slab->region, slab->range);
        }
        slab = next;
    }
}

// The heap whose block list holds the block, or null: a caller may name the
// wrong heap, and a block that is in no heap must be left alone.
static RqmHeap* heapHolding(RqmMemState* state, const RqmMemBlock* block) {
    // Searches the created heaps alone; a block in a client's own heap or the manager's heap is
    // freed just when the caller names that heap.
    for (RqmHeap* h = state->heaps; h && h->magic == kHeapMagic; h = h->next)
        for (const RqmMemBlock* b = h->blocks; b; b = b->next)
            if (b == block) return h;
    return nullptr;
}

// Releases the memory, unlinks the block and returns its record, in that order. A null block is
// ignored, and so is one whose heap cannot be found.
void RqmFreeBlockNow(RqmAdapter* adapter, RqmHeap* heap, RqmMemClient* client, RqmMemBlock* block) {
    if (!block) return;
    RqmMemState* state = MemState(adapter);
    if (block->heap != heap) heap = heapHolding(state, block);
    if (!heap) return;
    if (client && client->cachedDisplayBlock == block) client->cachedDisplayBlock = nullptr;
    // Has to come before giveUpMemory, which clears the use bits that mark the block as parked.
    if ((block->flags & 0xF0) == 0x50 && state->parkedCount) --state->parkedCount;
    giveUpMemory(adapter, client, block);
    // The links are read after giveUpMemory, because freeing the last alias also frees its source,
    // which may have been this block's neighbour in the list.
    if (block->prev) block->prev->next = block->next;
    else heap->blocks = block->next;
    if (block->next) block->next->prev = block->prev;
    returnRecord(adapter, block);
}

}  // namespace rqm
