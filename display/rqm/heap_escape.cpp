#include "display/rqm/heap_escape.h"

#include <cstring>

#include "display/rqm/heap.h"
#include "display/rqm/pool.h"
#include "display/rqm/rqm_os.h"
#include "display/rqm/views.h"
#include "include/kvl_escape.h"

namespace rqm {

// The client's view of the same records.
static_assert(sizeof(RqmHeapRecord) == sizeof(MemHeapRequest));
static_assert(offsetof(RqmHeapRecord, handle) == offsetof(MemHeapRequest, heap));
static_assert(sizeof(RqmPoolDescription) == sizeof(MemHeapInfo));

namespace {
constexpr uint32_t kAnyAddress = 0xFFFFFFFF;
}  // namespace

uint32_t RqmCreateHeap(RqmAdapter* adapter, RqmMemClient* client, const void* in, uint32_t inSize, void* out,
                       uint32_t outSize) {
    if (!in || inSize != sizeof(RqmHeapRecord)) return kMemBadInput;
    if (!out || outSize != sizeof(RqmHeapRecord)) return kMemBadOutput;
    RqmHeapRecord request;
    std::memcpy(&request, in, sizeof(request));
    if (request.size != sizeof(RqmHeapRecord)) return kMemBadInput;
    if (!client) return kMemNoClient;

    uint32_t flags = request.flags & 0xFFFFF;
    uint32_t category = flags & kHeapCategoryMask;
    bool wantsView = category != 0x100 && category != 0x300;
    uint32_t address = 0;
    uint32_t process = 0;
    if (wantsView) {
        flags = (flags & ~kHeapCategoryMask) | 0x200;
        if (flags & kHeapGivenAddress) {
            if (!(flags & kHeapLocalOnly) || (adapter->flags & 0x4)) return kMemInUse;
            address = request.handle;
        } else {
            address = kAnyAddress;
        }
        process = RqmCallerProcess(client);
        if (!process) return kMemNoView;
    }
    RqmHeap* heap = nullptr;
    if (!(flags & kHeapAlwaysNew)) {
        uint32_t viewBits = wantsView ? kHeapOwnView : 0;
        heap = RqmFindHeap(adapter, flags, client, process ? process : RqmCallerProcess(client), viewBits);
        if (heap) {
            if (!(flags & kHeapOpenNoRef)) ++heap->references;
            if (heap->view && heap->view->userAddress == kAnyAddress) heap->view->userAddress = address;
        }
    }
    if (!heap) {
        if (flags & (kHeapOpenOnly | kHeapOpenNoRef)) return kMemNoHeap;
        heap = RqmCreateHeapRecord(adapter, flags, client, address,
                                   process ? process : RqmCallerProcess(client), wantsView);
        if (!heap) return kMemNoHeap;
    }
    RqmHeapRecord reply{};
    reply.size = sizeof(RqmHeapRecord);
    reply.flags = heap->flags;
    reply.handle = heap->handle;
    reply.references = heap->references;
    std::memcpy(out, &reply, sizeof(reply));
    RqmCountClient(request.flags & kHeapUsageMask, 1, client->pdev);
    return kMemOk;
}

uint32_t RqmDestroyHeap(RqmAdapter* adapter, RqmMemClient* client, const void* in, uint32_t inSize) {
    if (!in || inSize != sizeof(RqmHeapRecord)) return kMemBadInput;
    RqmHeapRecord request;
    std::memcpy(&request, in, sizeof(request));
    if (request.size != sizeof(RqmHeapRecord)) return kMemBadInput;
    if (!client) return kMemNoClient;
    RqmHeap* heap = RqmLookupHeap(adapter, client, request.handle);
    if (!heap) return kMemNoHeap;
    uint32_t usage = heap->flags & kHeapUsageMask;
    RqmReleaseHeap(adapter, heap, client);
    RqmCountClient(usage, 2, client->pdev);
    return kMemOk;
}

namespace {

// Free bytes plus what eviction could give back, by pool code.
uint32_t evictableBytes(RqmAdapter* adapter, uint32_t poolCode) {
    RqmMemState* state = MemState(adapter);
    uint32_t sum = 0;
    for (RqmHeap* h = state->heaps; h && h->magic == kHeapMagic; h = h->next) {
        for (RqmMemBlock* b = h->blocks; b; b = b->next) {
            uint32_t use = b->flags & 0xF0;
            if ((b->flags & 0xF) == poolCode && (use == 0x10 || use == 0x50 || ((b->flags >> 8) & 0xFF) == 2))
                sum += b->size;
        }
    }
    return sum;
}

uint32_t kindBitOf(RqmRegion* region, const uint32_t bits[5]) {
    return region && Info(region) ? bits[Info(region)->kind] : 0;
}

}  // namespace

uint32_t RqmQueryHeaps(RqmAdapter* adapter, RqmMemClient* client, void* out, uint32_t outSize) {
    if (!out || outSize != sizeof(RqmPoolDescription)) return kMemBadOutput;
    if (!client || !MemState(adapter)) return kMemNoClient;
    RqmMemState* state = MemState(adapter);
    RqmPoolDescription d{};
    d.size = sizeof(d);
    static constexpr uint32_t kRingBits[5] = {0x201, 0x2, 0x4, 0x8, 0};
    static constexpr uint32_t kIndirectBits[5] = {0x410, 0x20, 0x40, 0x80, 0};
    RqmRange* ring = nullptr;
    RqmRegion* ringRegion = nullptr;
    RqmPoolFindTagged(adapter, kAllocKindMask, 0x80000, &ring, &ringRegion);
    RqmRegion* indirect = RqmPoolFindRegionByFlags(adapter, kAllocKindMask, kRegionIndirectPool);
    d.placement = 0x1800 | kindBitOf(ringRegion, kRingBits) | kindBitOf(indirect, kIndirectBits);
    auto freeOf = [&](uint32_t kind) { return RqmPoolFreeBytes(adapter, kind) + RqmPoolDeferredBytes(adapter, kind); };
    d.localTotal = RqmPoolTotalBytes(adapter, kKindLocal);
    d.localFree = freeOf(kKindLocal) + evictableBytes(adapter, 1);
    d.localGpu = RqmPoolLowestGpuAddress(adapter, kKindLocal);
    d.agpTotal = RqmPoolTotalBytes(adapter, kKindAgp);
    d.agpFree = freeOf(kKindAgp) + evictableBytes(adapter, 2);
    d.agpGpu = RqmPoolLowestGpuAddress(adapter, kKindAgp);
    d.gartTotal = RqmPoolTotalBytes(adapter, kKindPciGart);
    d.gartFree = freeOf(kKindPciGart) + evictableBytes(adapter, 3);
    d.gartGpu = RqmPoolLowestGpuAddress(adapter, kKindPciGart);
    d.contigTotal = RqmPoolTotalBytes(adapter, kKindContig);
    d.contigFree = freeOf(kKindContig) + evictableBytes(adapter, 4);
    d.contigGpu = RqmPoolLowestGpuAddress(adapter, kKindContig);
    auto bus = [&](uint32_t kind, uint32_t out2[2]) {
        uint64_t b = RqmPoolLowestBusAddress(adapter, kind);
        out2[0] = uint32_t(b);
        out2[1] = uint32_t(b >> 32);
    };
    d.localCpu = RqmPoolCpuBase(adapter, kKindLocal);
    bus(kKindLocal, d.localBus);
    d.agpCpu = RqmPoolCpuBase(adapter, kKindAgp);
    bus(kKindAgp, d.agpBus);
    d.gartCpu = RqmPoolCpuBase(adapter, kKindPciGart);
    bus(kKindPciGart, d.gartBus);
    d.contigCpu = RqmPoolCpuBase(adapter, kKindContig);
    bus(kKindContig, d.contigBus);
    d.stateCounter = state->surfaceEnables;
    if (ring) {
        d.ringSize = ring->size;
        d.ringGpu = ringRegion->blockChipAddress + ring->offset;
    }
    if (indirect) {
        d.indirectSize = indirect->size;
        d.indirectGpu = indirect->blockChipAddress;
    }
    d.localSlots = state->defaultAlignment ? d.localTotal / state->defaultAlignment : 0;
    d.usage[0] = state->usage[0] + state->usage[1] + state->usage[2];
    d.usage[1] = state->usage[1];
    d.usage[2] = state->usage[2];
    d.adapterWord = adapter->agpRate;
    d.pageableTotal = RqmPoolTotalBytes(adapter, kKindPageable);
    d.pageableFree = RqmPoolFreeBytes(adapter, kKindPageable);
    d.pageableCpu = RqmPoolCpuBase(adapter, kKindPageable);
    uint32_t controllers = 0;
    for (RqmMemClient* c = state->clients; c; c = c->next) ++controllers;
    d.controllers = controllers;
    d.tag7C = 0x7C;
    d.stateCount = uint16_t(state->heapCount > 0xFFFF ? 0xFFFF : state->heapCount);
    std::memcpy(out, &d, offsetof(RqmPoolDescription, unwritten));
    return kMemOk;
}

}  // namespace rqm
