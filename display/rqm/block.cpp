#include "display/rqm/block.h"

#include <cstring>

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
        case 14:
            return use == 0x40 ? (1u << kKindAgp) | (1u << kKindPciGart)
                               : (1u << kKindAgp) | (1u << kKindLocal) | (1u << kKindPciGart);
        default: return 0;
    }
}

constexpr uint32_t kPoolCodeOfKind[kPoolKinds] = {2, 1, 3, 4, 5};

uint32_t alignUp(uint32_t v, uint32_t a) {
    if (a <= 1) return v;
    if ((a & (a - 1)) == 0) return (v + a - 1) & ~(a - 1);
    return (v + a - 1) / a * a;
}

}  // namespace

uint32_t RqmPlaceBlock(const RqmMemClient* client, uint32_t requestFlags, uint32_t* allocFlags) {
    uint32_t code = requestFlags & 0xF;
    uint32_t kinds = kindsForPoolCode(code, usage(requestFlags));
    if (!kinds) return 102;
    if ((requestFlags & kBlkReqInSlot) && code != 1) return 102;
    bool bottom = requestFlags & kBlkReqPlaceBottom;
    bool top = requestFlags & kBlkReqPlaceTop;
    uint32_t placement;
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

uint32_t RqmBlockAlignment(uint32_t requestFlags, uint32_t type, uint32_t requested) {
    uint32_t byDefault = (requestFlags & kBlkReqCoarseAlignment) ? 4096 : 1024;
    uint32_t a = requested && !(requestFlags & kBlkReqFixedAddress) ? requested : byDefault;
    uint32_t atLeast = 0;
    if (type >= 2 && type <= 6) atLeast = 4096;
    if (type == 8) atLeast = 2048;
    if ((requestFlags & 0xF) == 2 || category(requestFlags) == 5) atLeast = 4096 > atLeast ? 4096 : atLeast;
    return a > atLeast ? a : atLeast;
}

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
    auto type4 = [&] { return (tilingClass & 8) ? (bpp < 9 ? 32u : 16u) : 8u; };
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

uint32_t RqmSurfaceSize(uint32_t width, uint32_t height, uint32_t bpp, uint32_t pitchAlignment,
                        uint32_t heightAlignment, uint32_t* pitch, uint32_t* alignedHeight) {
    uint32_t bits = bpp == 15 ? 16 : bpp;
    uint64_t bytes = (uint64_t(width) * bits) / 8;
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
    RqmRange* range;
    RqmRegion* region;
    uint32_t inUse;
};

namespace {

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
            slab->records[i].slab = slab;
            slab->records[i].next = state->freeBlocks;
            state->freeBlocks = &slab->records[i];
        }
    }
    RqmMemBlock* b = state->freeBlocks;
    state->freeBlocks = b->next;
    RqmBlockSlab* slab = b->slab;
    std::memset(b, 0, sizeof(*b));
    b->slab = slab;
    ++slab->inUse;
    return b;
}

void returnRecord(RqmAdapter* adapter, RqmMemBlock* b) {
    RqmMemState* state = MemState(adapter);
    RqmBlockSlab* slab = b->slab;
    std::memset(b, 0, sizeof(*b));
    b->slab = slab;
    b->next = state->freeBlocks;
    state->freeBlocks = b;
    --slab->inUse;
}

void giveUpMemory(RqmAdapter* adapter, RqmMemClient* client, RqmMemBlock* b) {
    if (b->flags & kBlockLost) return;
    if (b->range && !(b->sharing & kSharingDeferred) && (b->sharing & kSharingKindMask) != kSharingAlias)
        RqmPoolFree(adapter, client ? client->devices[0] : DeviceHandle(adapter), b->region, b->range);
    b->cpu = nullptr;
    b->clientAddress = 0;
    b->gpu = 0;
    b->accessCount = 0;
    b->flags = (b->flags & ~(0xF0u | kBlockRegister)) | kBlockLost;
}

}  // namespace

RqmMemBlock* RqmBuildBlock(RqmAdapter* adapter, RqmHeap* heap, RqmMemClient* client, void* cpu, RqmRange* range,
                           RqmRegion* region, const RqmBlockRequest& request, uint32_t size, uint32_t pitch,
                           uint32_t alignedHeight, uint32_t baseAlignment) {
    RqmMemBlock* b = takeRecord(adapter, client ? client->devices[0] : DeviceHandle(adapter));
    if (!b) return nullptr;
    uint32_t kind = Info(region)->kind;
    uint32_t code = kPoolCodeOfKind[kind];
    uint32_t flags = (request.flags & 0xFFF0) | code;
    uint32_t use = usage(flags);
    if (use == 0) flags |= code == 1 ? 0x30 : 0x40;
    else if ((use == 0x20 || use == 0x30) && code != 1) flags = (flags & ~0xF0u) | 0x40;
    if (category(flags) == 5) flags |= kBlockPrimary | (request.bpp == 16 ? kBlockPrimary16 : 0);
    b->flags = flags;
    b->size = size;
    b->cpu = cpu;
    b->range = range;
    b->region = region;
    b->gpu = region->blockChipAddress + (PtrToUlong32(cpu) - region->virtualAddress);
    b->accessMode = uint16_t(request.type);
    b->bpp = request.bpp;
    b->width = request.width;
    b->height = request.height;
    b->pitch = pitch;
    b->alignedHeight = alignedHeight;
    b->baseAlignment = baseAlignment;
    b->handle = b;
    b->heap = heap;
    b->clientAddress = (request.flags & kBlkReqNoProcessMapping) ? 0 : RqmClientAddress(adapter, heap, client, region, cpu);
    b->next = heap->blocks;
    if (heap->blocks) heap->blocks->prev = b;
    heap->blocks = b;
    range->flags |= (heap->flags & 0xF0) | ((flags >> 8) & 0xFF);
    return b;
}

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
    HANDLE device = client ? client->devices[0] : DeviceHandle(adapter);
    bool reclaimed = false;
    while (size) {
        RqmRange* range = nullptr;
        RqmRegion* region = nullptr;
        void* cpu = RqmPoolAlloc(adapter, device, allocFlags, size, base, window, &range, &region);
        if (cpu) {
            RqmMemBlock* b =
                RqmBuildBlock(adapter, heap, client, cpu, range, region, request, size, pitch, alignedHeight, base);
            if (!b) {
                RqmPoolFree(adapter, device, region, range);
                *error = 16;
            }
            return b;
        }
        if (reclaimed) break;
        reclaimed = true;
        // Deferred ranges of the masked kinds against both queues' write-backs.
        bool any = false;
        if (RqmDevice* d = Device(adapter)) {
            for (RqmQueue* q : d->queues) {
                if (!q || !q->writeBack) continue;
                uint64_t a = (uint64_t(q->writeBack->pairA[1]) << 32) | q->writeBack->pairA[0];
                uint64_t b = (uint64_t(q->writeBack->pairB[1]) << 32) | q->writeBack->pairB[0];
                any |= RqmPoolReclaim(adapter, device, allocFlags & kAllocKindMask, b, a, 0xFFFFFFFF) != 0;
            }
        }
        if (!any) break;
    }
    if (allocFlags & (1u << kKindLocal)) *error = 10;
    else if (allocFlags & (1u << kKindAgp)) *error = 11;
    else if (allocFlags & (1u << kKindPciGart)) *error = 12;
    else *error = 13;
    return nullptr;
}

void RqmFreeEmptySlabs(RqmAdapter* adapter) {
    RqmMemState* state = MemState(adapter);
    if (!state) return;
    for (RqmBlockSlab* slab = state->slabs; slab;) {
        RqmBlockSlab* next = slab->next;
        if (slab->inUse == 0) {
            // Its records leave the free list before the slab goes.
            RqmMemBlock** at = &state->freeBlocks;
            while (*at) {
                if ((*at)->slab == slab) *at = (*at)->next;
                else at = &(*at)->next;
            }
            if (slab->prev) slab->prev->next = slab->next;
            else state->slabs = slab->next;
            if (slab->next) slab->next->prev = slab->prev;
            RqmPoolFree(adapter, DeviceHandle(adapter), slab->region, slab->range);
        }
        slab = next;
    }
}

void RqmFreeBlockNow(RqmAdapter* adapter, RqmHeap* heap, RqmMemClient* client, RqmMemBlock* block) {
    if (!block || block->heap != heap) return;
    RqmMemState* state = MemState(adapter);
    if (client && client->cachedDisplayBlock == block) client->cachedDisplayBlock = nullptr;
    if ((block->flags & 0xF0) == 0x50 && state->parkedCount) --state->parkedCount;
    giveUpMemory(adapter, client, block);
    if (block->prev) block->prev->next = block->next;
    else heap->blocks = block->next;
    if (block->next) block->next->prev = block->prev;
    returnRecord(adapter, block);
}

}  // namespace rqm
