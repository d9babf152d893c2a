/*
 * Answers the heap, block, tile and client-memory requests of the private escape, which arrive as
 * raw buffers with their sizes. A typical handler checks the sizes, copies the request into a
 * local record, resolves client, then heap, then block, does the work through the pool, tile and
 * view functions, and copies a locally built reply out. The first step that fails ends the call
 * with its code. Handlers share the adapter's memory state (client list, counters) and each
 * client's cached display block, which a free fills and a later primary allocation takes or drops.
 * A block is named by a heap handle and a block handle, so its heap must exist first.
 */
#include "display/rqm/heap_escape.h"

#include <algorithm>
#include <cstring>

#include "display/rqm/block.h"
#include "display/rqm/display_surface.h"
#include "display/rqm/heap.h"
#include "display/rqm/pool.h"
#include "display/rqm/rqm_os.h"
#include "display/rqm/tile_memory.h"
#include "display/rqm/views.h"
#include "include/kvl_escape.h"
#include "platform/core/current.h"
#include "platform/core/lowmem.h"

namespace rqm {

// The client's view of the same records.
static_assert(sizeof(RqmHeapRecord) == sizeof(MemHeapRequest));
// The record is copied as raw bytes, so the layouts must agree. Of the heap record, just the size
// and this one offset are checked at build time; other fields can be reordered without an error
// here.
static_assert(offsetof(RqmHeapRecord, handle) == offsetof(MemHeapRequest, heap));
static_assert(sizeof(RqmPoolDescription) == sizeof(MemHeapInfo));

namespace {
// Stands in a view for "no address chosen". A later open of the same heap may replace it with a
// real address.
constexpr uint32_t kAnyAddress = 0xFFFFFFFF;
}  // namespace

// Opens a matching heap or makes a new one, and answers with its flags, handle and reference
// count. On input the handle field is not a handle: it carries the wanted view address when
// kHeapGivenAddress is set.
uint32_t RqmCreateHeap(RqmAdapter* adapter, RqmMemClient* client, const void* in, uint32_t inSize, void* out,
                       uint32_t outSize) {
    if (!in || inSize != sizeof(RqmHeapRecord)) return kMemBadInput;
    if (!out || outSize != sizeof(RqmHeapRecord)) return kMemBadOutput;
    RqmHeapRecord request;
    // The size word tested and the fields used later all come from this one copy, so they cannot
    // disagree.
    std::memcpy(&request, in, sizeof(request));
    if (request.size != sizeof(RqmHeapRecord)) return kMemBadInput;
    if (!client) return kMemNoClient;

    uint32_t flags = request.flags & 0xFFFFF;
    uint32_t category = flags & kHeapCategoryMask;
    // Each category but 0x100 and 0x300 needs a process view and is folded into 0x200 below, so
    // lookup and creation see three categories at most.
    bool wantsView = category != 0x100 && category != 0x300;
    uint32_t address = 0;
    uint32_t process = 0;
    if (wantsView) {
        flags = (flags & ~kHeapCategoryMask) | 0x200;
        if (flags & kHeapGivenAddress) {
            // A caller may choose the address just for a local-only heap, and not while adapter
            // flag 0x4 is set.
            if (!(flags & kHeapLocalOnly) || (adapter->flags & 0x4)) return kMemInUse;
            address = request.handle;
        } else {
            address = kAnyAddress;
        }
        process = RqmCallerProcess(client);
        // A view belongs to a process, so without one the request ends before any heap is looked
        // up or made.
        if (!process) return kMemNoView;
    }
    RqmHeap* heap = nullptr;
    if (!(flags & kHeapAlwaysNew)) {
        uint32_t viewBits = wantsView ? kHeapOwnView : 0;
        // For a heap without a view `process` is still 0 here, so the caller's process is fetched
        // for the search, and again for the creation below.
        heap = RqmFindHeap(adapter, flags, client, process ? process : RqmCallerProcess(client), viewBits);
        if (heap) {
            // A reference taken here needs its own release later; an open with kHeapOpenNoRef
            // takes none and must not be paired with one.
            if (!(flags & kHeapOpenNoRef)) ++heap->references;
            if (heap->view && heap->view->userAddress == kAnyAddress) heap->view->userAddress = address;
        }
    }
    if (!heap) {
        // Requests that may just open end here. This also holds together with kHeapAlwaysNew,
        // which skips the search and so leaves `heap` null.
        if (flags & (kHeapOpenOnly | kHeapOpenNoRef)) return kMemNoHeap;
        bool noView = false;
        heap = RqmCreateHeapRecord(adapter, flags, client, address,
                                   process ? process : RqmCallerProcess(client), wantsView, &noView);
        if (!heap) return noView ? kMemNoView : kMemNoHeap;
    }
    // Starts zeroed, so fields not set below go out as 0 and not as stack contents.
    RqmHeapRecord reply{};
    reply.size = sizeof(RqmHeapRecord);
    reply.flags = heap->flags;
    reply.handle = heap->handle;
    reply.references = heap->references;
    std::memcpy(out, &reply, sizeof(reply));
    // Runs on each success, for an opened heap as well as a new one. RqmDestroyHeap makes the
    // counterpart call with 2.
    RqmCountClient(request.flags & kHeapUsageMask, 1, client->pdev);
    return kMemOk;
}

// Gives up one reference by way of RqmReleaseHeap; the heap itself ends with the last one.
uint32_t RqmDestroyHeap(RqmAdapter* adapter, RqmMemClient* client, const void* in, uint32_t inSize) {
    if (!in || inSize != sizeof(RqmHeapRecord)) return kMemBadInput;
    RqmHeapRecord request;
    std::memcpy(&request, in, sizeof(request));
    if (request.size != sizeof(RqmHeapRecord)) return kMemBadInput;
    if (!client) return kMemNoClient;
    RqmHeap* heap = RqmLookupHeap(adapter, client, request.handle);
    if (!heap) return kMemNoHeap;
    // Read before the release, because the heap record may be gone after it.
    uint32_t usage = heap->flags & kHeapUsageMask;
    RqmReleaseHeap(adapter, heap, client);
    RqmCountClient(usage, 2, client->pdev);
    return kMemOk;
}

namespace {

// Looks up the placement bit for the kind of memory a region lies in. The kind indexes a
// five-entry table and must be 0 to 4; a null region or one without info adds no bit.
uint32_t kindBitOf(RqmRegion* region, const uint32_t bits[5]) {
    return region && Info(region) ? bits[Info(region)->kind] : 0;
}

}  // namespace

// Builds the pool description from live pool figures. It needs a client and the adapter's memory
// state, but changes neither.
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
    // The fixed 0x1800 is joined by one entry from each table. A ring in kind 1 and an indirect
    // buffer in kind 2 give 0x1800 | 0x2 | 0x40 = 0x1842.
    d.placement = 0x1800 | kindBitOf(ringRegion, kRingBits) | kindBitOf(indirect, kIndirectBits);
    // Bytes whose release is still deferred count as free, and the callers below add the
    // reclaimable ones. The pageable pool further down reports its plain free bytes instead.
    auto freeOf = [&](uint32_t kind) { return RqmPoolFreeBytes(adapter, kind) + RqmPoolDeferredBytes(adapter, kind); };
    d.localTotal = RqmPoolTotalBytes(adapter, kKindLocal);
    d.localFree = freeOf(kKindLocal) + RqmReclaimableBytes(adapter, 1);
    d.localGpu = RqmPoolLowestGpuAddress(adapter, kKindLocal);
    d.agpTotal = RqmPoolTotalBytes(adapter, kKindAgp);
    d.agpFree = freeOf(kKindAgp) + RqmReclaimableBytes(adapter, 2);
    d.agpGpu = RqmPoolLowestGpuAddress(adapter, kKindAgp);
    d.gartTotal = RqmPoolTotalBytes(adapter, kKindPciGart);
    d.gartFree = freeOf(kKindPciGart) + RqmReclaimableBytes(adapter, 3);
    d.gartGpu = RqmPoolLowestGpuAddress(adapter, kKindPciGart);
    d.contigTotal = RqmPoolTotalBytes(adapter, kKindContig);
    d.contigFree = freeOf(kKindContig) + RqmReclaimableBytes(adapter, 4);
    d.contigGpu = RqmPoolLowestGpuAddress(adapter, kKindContig);
    // Splits a 64-bit bus address into low and high words: 0x120000000 becomes {0x20000000, 1}.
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
    // Without a ring its size and address stay 0 from the initialisation; `ringRegion` is read
    // just when a range was found. The indirect buffer is handled the same way.
    if (ring) {
        d.ringSize = ring->size;
        d.ringGpu = ringRegion->blockChipAddress + ring->offset;
    }
    if (indirect) {
        d.indirectSize = indirect->size;
        d.indirectGpu = indirect->blockChipAddress;
    }
    // The unit the manager places blocks in by number: the local-memory slot.
    d.localSlots = RqmSlotCount(adapter);
    // The first entry is the sum of all three counters, the others are single ones: counters {2,
    // 3, 1} are reported as {6, 3, 1}.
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
    // The field has 16 bits. Without the limit a count of 65536 would be reported as 0.
    d.stateCount = uint16_t(state->heapCount > 0xFFFF ? 0xFFFF : state->heapCount);
    // Stops at `unwritten`, so the caller's bytes from there on keep their old contents although
    // the buffer must have the full size.
    std::memcpy(out, &d, offsetof(RqmPoolDescription, unwritten));
    return kMemOk;
}

// ---------------------------------------------------------------------------
// Block functions.

namespace {

constexpr uint32_t kReqFixedSlot = 1u << 27;
// With this flag baseAlignment holds the GPU address the block must start at, not an alignment.
constexpr uint32_t kReqFixedAddress = 1u << 29;
constexpr uint32_t kCategoryPrimary = 5;

// The category is bits 8 to 15 of the flags: 0x530 gives 5, the primary surface.
uint32_t categoryOf(uint32_t flags) { return (flags >> 8) & 0xFF; }

// Lost outranks moved: a block with both marks is reported as lost.
uint32_t blockState(const RqmMemBlock* b) {
    if (b->flags & kBlockLost) return kMemBlockLost;
    if (b->flags & kBlockMoved) return kMemBlockMoved;
    return kMemOk;
}

// A request record of the caller: its size, the reply room when the
// function describes a block, then the record's own size word; 0 or the answer.
template <class Record>
uint32_t takeRequest(const void* in, uint32_t inSize, Record* r, bool describes, const void* out, uint32_t outSize) {
    if (!in || inSize != sizeof(Record)) return kMemBadInput;
    // Checked before any work is done, so a call cannot change a block and then find no room for
    // the reply.
    if (describes && (!out || outSize != sizeof(RqmBlockDescription))) return kMemBadOutput;
    std::memcpy(r, in, sizeof(Record));
    return r->size == sizeof(Record) ? kMemOk : kMemBadInput;
}

// The caller's heap by handle; 0 or the answer.
uint32_t namedHeap(RqmAdapter* adapter, RqmMemClient* client, uint32_t handle, RqmHeap** heap) {
    // Handlers that come through here may use MemState(adapter) afterwards without testing it
    // again.
    if (!client || !MemState(adapter)) return kMemNoClient;
    *heap = RqmLookupCallerHeap(adapter, client, handle);
    return *heap ? kMemOk : kMemNoHeap;
}

// The caller's heap and block a 48-byte request names; 0 or the answer.
uint32_t namedBlock(RqmAdapter* adapter, RqmMemClient* client, const RqmBlockOp& r, RqmHeap** heap,
                    RqmMemBlock** block) {
    if (uint32_t e = namedHeap(adapter, client, r.heap, heap)) return e;
    *block = RqmFindBlock(*heap, r.block);
    return *block ? kMemOk : kMemNoBlock;
}

// Rounds up to a multiple of `a`, which need not be a power of two; 0 and 1 leave the value alone.
// For 1000 and 256 the result is 1024. The sum v + a - 1 must fit in 32 bits.
uint32_t alignTo(uint32_t v, uint32_t a) { return a > 1 ? (v + a - 1) / a * a : v; }

// The primary surface's fixed place: the bottom of usable local memory for
// display 1, the top for display 2.
uint32_t primaryAddress(const RqmMemState* state, uint32_t key, uint32_t size, uint32_t base) {
    // With localHigh 0x8000000, size 0x300000 and base 0x1000, display 2 starts at 0x7D00000. The
    // size must be final by now, since it moves that start.
    return key == 2 ? state->localHigh - alignTo(size, base) : state->localLow;
}

// The client's cached display block when it has the shape asked for (its
// cache mark is then cleared); otherwise every client of the display drops
// its own heap's blocks and its cached block.
RqmMemBlock* takeCachedDisplayBlock(RqmAdapter* adapter, RqmMemClient* client, const RqmBlockRequest& req,
                                    uint32_t size, uint32_t pitch, uint32_t rows) {
    RqmMemBlock* c = client->cachedDisplayBlock;
    // RqmAllocBlock has set kReqFixedAddress before it calls this, so the GPU address must match
    // as well as the shape.
    if (c && c->size == size && c->bpp == req.bpp && c->pitch == pitch && c->alignedHeight == rows &&
        c->accessMode == req.type && (!(req.flags & kReqFixedAddress) || c->gpu == req.baseAlignment)) {
        client->cachedDisplayBlock = nullptr;
        c->sharing &= ~kSharingCached;
        return c;
    }
    for (RqmMemClient* o = MemState(adapter)->clients; o; o = o->next) {
        // Clients of this display that hold no cached block are passed over and keep their own
        // blocks. The requesting client is in the list too.
        if (o->key != client->key || !o->cachedDisplayBlock) continue;
        RqmMemBlock* cached = o->cachedDisplayBlock;
        for (RqmMemBlock* b = o->heap.blocks; b;) {
            // Taken before the free, which may end `b`.
            RqmMemBlock* next = b->next;
            if (b != cached) RqmFreeBlockNow(adapter, &o->heap, o, b);
            b = next;
        }
        // The pointer is cleared before its block is freed, so it never names a freed block. The
        // block is freed through cached->heap, which can be a different heap from the client's
        // own.
        o->cachedDisplayBlock = nullptr;
        RqmFreeBlockNow(adapter, cached->heap, o, cached);
    }
    return nullptr;
}

// Surfaces of these categories have one source block per client; further requests get aliases of
// it.
bool sharedPerClient(uint32_t category) { return category == 9 || category == 10 || category == 13; }

// The primary block a shared per-client surface takes its size from: the
// client's own, or for a client that is not active the active one's of the
// same display; a primary held only as a cached display block does not count.
const RqmMemBlock* sizingPrimary(RqmAdapter* adapter, RqmMemClient* client) {
    RqmMemClient* c = (client->flags & kClientActive) ? client : RqmFindActiveClient(adapter, client->key);
    const RqmMemBlock* p = c ? c->primaryBlock : nullptr;
    // Null makes RqmAllocBlock answer kMemNoPrimarySurface, as there is no size to take over.
    if (!p || (p->sharing & kSharingCached) || (p->flags & kBlockLost)) return nullptr;
    return p;
}

// A shared per-client surface: an alias in the requested heap of the source
// block in the client's own heap, which is made on the first request.
RqmMemBlock* sharedBlock(RqmAdapter* adapter, RqmMemClient* client, RqmHeap* heap, uint32_t allocFlags,
                         const RqmBlockRequest& req, uint32_t* error) {
    const uint32_t cat = categoryOf(req.flags);
    RqmMemBlock* source = nullptr;
    // Aliases are skipped because they can lie in this same heap when the caller names it. Lost
    // blocks are skipped too, so a lost source is replaced by a new one.
    for (RqmMemBlock* b = client->heap.blocks; b && !source; b = b->next)
        if (categoryOf(b->flags) == cat && !(b->flags & kBlockLost) && (b->sharing & kSharingKindMask) != kSharingAlias)
            source = b;
    if (!source) {
        // The comma expression stores the code and returns null. This type check applies just when
        // the source has to be made, not when one is found.
        if (cat == 10 && req.type != 1) return *error = 203, nullptr;
        if (client->heap.magic != kHeapMagic) return *error = 209, nullptr;
        RqmBlockRequest own = req;
        // Bits 4 to 7 are forced to 3 for the source: flags 0xA10 become 0xA30. The category is
        // untouched, so the search above finds the block next time.
        own.flags = (own.flags & ~0xF0u) | 0x30;
        source = RqmAllocBlockMemory(adapter, client, &client->heap, nullptr, allocFlags, own, error);
        if (!source) return nullptr;
        source->sharing = (source->sharing & ~kSharingKindMask) | kSharingSource;
        if (cat == 10 && !RqmBindDisplaySurface(adapter, client, source, req.colourKey)) {
            // An unbound source must not stay in the heap, or the next request would find it and
            // alias it.
            RqmFreeBlockNow(adapter, &client->heap, client, source);
            return *error = 210, nullptr;
        }
    }
    return RqmMakeAlias(adapter, client, heap, source, req, error);
}

}  // namespace

// Works out size and place first, then tries the cached display block for a primary, and allocates
// last. Shared surfaces go through sharedBlock, the rest straight to RqmAllocBlockMemory.
uint32_t RqmAllocBlock(RqmAdapter* adapter, RqmMemClient* client, const void* in, uint32_t inSize, void* out,
                       uint32_t outSize) {
    RqmAllocRequest r;
    RqmHeap* heap = nullptr;
    if (uint32_t e = takeRequest(in, inSize, &r, true, out, outSize)) return e;
    if (uint32_t e = namedHeap(adapter, client, r.heap, &heap)) return e;
    RqmMemState* state = MemState(adapter);

    uint32_t allocFlags = 0;
    if (uint32_t e = RqmPlaceBlock(client, r.flags, &allocFlags)) return e;
    RqmBlockRequest req{r.flags, r.heap, r.slot, r.type, r.bpp, r.width, r.height,
                        r.pitchAlignment, r.heightAlignment, r.baseAlignment, r.colourKey};
    const bool shared = sharedPerClient(categoryOf(req.flags));
    if (shared) {
        const RqmMemBlock* primary = sizingPrimary(adapter, client);
        if (!primary) return kMemNoPrimarySurface;
        // The caller's width and height are replaced by the primary's, and a fixed place is
        // dropped, because the surface follows the primary.
        req.width = primary->width;
        req.height = primary->height;
        req.flags &= ~(kReqFixedSlot | kReqFixedAddress);
    }
    uint32_t pitch = 0, rows = 0;
    uint32_t size = RqmSurfaceSize(req.width, req.height, req.bpp,
                                   RqmPitchAlignment(req.flags, req.type, req.pitchAlignment),
                                   RqmHeightAlignment(req.flags, req.type, req.bpp, state->tilingClass & 0xFF,
                                                      req.heightAlignment),
                                   &pitch, &rows);
    // Must come before the primary case below, which overwrites req.baseAlignment with an address.
    uint32_t base = RqmBlockAlignment(req.flags, req.type, req.baseAlignment);
    if (categoryOf(req.flags) == kCategoryPrimary) {
        size = RqmPrimarySize(size, pitch, state->tilingClass & 0xFF);
        if (!(req.flags & kReqFixedAddress)) {
            // The slot flag is cleared so that the address alone decides the place.
            req.flags = (req.flags | kReqFixedAddress) & ~kReqFixedSlot;
            req.baseAlignment = primaryAddress(state, client->key, size, base);
        }
        // A hit ends the call here: the block stays in the heap it was made in, and is described
        // with that heap, not the one requested.
        if (RqmMemBlock* cached = takeCachedDisplayBlock(adapter, client, req, size, pitch, rows)) {
            RqmBlockDescription reply;
            RqmDescribeBlock(adapter, client, &reply, cached, cached->heap);
            std::memcpy(out, &reply, sizeof(reply));
            return kMemOk;
        }
    }
    RqmWindow window{};
    const RqmWindow* within = nullptr;
    RqmRegion* local = &adapter->pools[kKindLocal];
    if (req.flags & kReqFixedSlot) {
        RqmDevice* d = Device(adapter);
        uint32_t slot = RqmSlotSize(local->size, d ? d->chipFamily : 0);
        // The window is one slot long: slot 2 with a slot size of 0x100000 covers local base +
        // 0x200000 up to + 0x300000.
        window = {local->blockChipAddress + req.slot * slot, local->blockChipAddress + (req.slot + 1) * slot};
        within = &window;
    }
    if (req.flags & kReqFixedAddress) {
        // Comes after the slot case and replaces its window if both flags are set. The range has
        // to be cleared of other blocks before the allocation.
        window = {req.baseAlignment, req.baseAlignment + size};
        within = &window;
        if (!RqmEvictRange(adapter, client, window.low, window.high)) return kMemFailed;
    }
    uint32_t error = 0;
    RqmMemBlock* b = shared ? sharedBlock(adapter, client, heap, allocFlags, req, &error)
                            : RqmAllocBlockMemory(adapter, client, heap, within, allocFlags, req, &error);
    // A failure that left no code still answers non-zero, so kMemOk is never returned without a
    // block.
    if (!b) return error ? error : kMemFailed;
    RqmBlockDescription reply;
    if (!RqmDescribeBlock(adapter, client, &reply, b, heap)) {
        // Without a reply the caller would have no handle to free the block with, so it is given
        // back.
        RqmFreeBlockNow(adapter, heap, client, b);
        return kMemFailed;
    }
    std::memcpy(out, &reply, sizeof(reply));
    return kMemOk;
}

// A free ends in one of three ways: parked, cached for the display, or really freed, with its
// range optionally deferred first. The first two return before the request's condition bits are
// looked at.
uint32_t RqmFreeBlock(RqmAdapter* adapter, RqmMemClient* client, const void* in, uint32_t inSize) {
    RqmBlockOp r;
    RqmHeap* heap = nullptr;
    RqmMemBlock* b = nullptr;
    if (uint32_t e = takeRequest(in, inSize, &r, false, nullptr, 0)) return e;
    if (uint32_t e = namedBlock(adapter, client, r, &heap, &b)) return e;
    RqmMemState* state = MemState(adapter);
    // Pageable client memory is parked: it stays until an allocation of its
    // pool runs short.
    if ((heap->flags & kHeapCategoryMask) == 0x100 && (heap->flags & kHeapUsageMask) == 0x10 &&
        (b->flags & 0xF) != 1 && (b->flags & 0xF0) != 0x50) {
        // 5 in bits 4 to 7 is the parked mark: 0x130 becomes 0x150. A block that already has it
        // fails the test above, so it is counted once and goes on to the steps below.
        b->flags = (b->flags & ~0xF0u) | 0x50;
        ++state->parkedCount;
        return kMemOk;
    }
    // The display's surface is kept for the next one of the same shape.
    if (categoryOf(b->flags) == kCategoryPrimary && !(b->flags & kBlockLost)) {
        // One block is kept per client. If the place is taken, this one goes on to be freed.
        if (!client->cachedDisplayBlock) {
            client->cachedDisplayBlock = b;
            b->sharing |= kSharingCached;
            return kMemOk;
        }
    }
    uint32_t condition = r.flags & 0x3;
    if (condition) {
        // An alias stands on its source's memory, so a deferred release is refused for it.
        if ((b->sharing & kSharingKindMask) == kSharingAlias) return kMemInUse;
        if (b->range && !(b->flags & kBlockLost)) {
            HANDLE device = client->devices[0];
            if (!RqmPoolDefer(device, adapter, b->region, b->range, condition, r.word4, r.word5, nullptr, nullptr))
                return kMemFailed;
            // Set before the free below, so the block is already marked when RqmFreeBlockNow gets
            // it.
            b->sharing |= kSharingDeferred;
        }
    }
    RqmFreeBlockNow(adapter, heap, client, b);
    return kMemOk;
}

uint32_t RqmQueryBlock(RqmAdapter* adapter, RqmMemClient* client, const void* in, uint32_t inSize, void* out,
                       uint32_t outSize) {
    RqmBlockOp r;
    RqmHeap* heap = nullptr;
    if (uint32_t e = takeRequest(in, inSize, &r, true, out, outSize)) return e;
    if (uint32_t e = namedHeap(adapter, client, r.heap, &heap)) return e;
    RqmMemBlock* b;
    // Block 0 asks for the client's primary. The heap handle must be valid even then, as it was
    // resolved above.
    if (r.block == 0) {
        b = client->primaryBlock;
        if (!b) return kMemNoPrimary;
    } else {
        b = RqmFindBlock(heap, r.block);
        if (!b) return kMemNoBlock;
    }
    RqmBlockDescription reply;
    const bool described = RqmDescribeBlock(adapter, client, &reply, b, heap);
    if (described) {
        // Replaces the described address with the one in the client's view, or 0 for a block
        // without a CPU address.
        reply.clientAddress = b->cpu ? RqmClientAddress(adapter, heap, client, b->region, b->cpu) : 0;
        std::memcpy(out, &reply, sizeof(reply));
    }
    // A lost or moved block says so even when it could not be described.
    if (uint32_t state = blockState(b)) return state;
    return described ? kMemOk : kMemFailed;
}

namespace {

// Lost, moved and in-use blocks refuse access requests.
uint32_t usable(const RqmMemBlock* b) {
    // State comes first, so a lost block with accesses open is reported as lost and not as in use.
    if (uint32_t state = blockState(b)) return state;
    return b->accessCount ? kMemInUse : kMemOk;
}

}  // namespace

uint32_t RqmReserveTiles(RqmAdapter* adapter, RqmMemClient* client, const void* in, uint32_t inSize, void* out,
                         uint32_t outSize) {
    RqmBlockOp r;
    RqmHeap* heap = nullptr;
    RqmMemBlock* b = nullptr;
    if (uint32_t e = takeRequest(in, inSize, &r, true, out, outSize)) return e;
    if (uint32_t e = namedBlock(adapter, client, r, &heap, &b)) return e;
    if (uint32_t e = usable(b)) return e;
    struct TileRow {
        uint32_t bit, type, error;
    };
    // Rows are tried in this order, each with its own error code. Flags 0x28 ask for type 4 first,
    // then type 2.
    static constexpr TileRow kTiles[] = {{0x100000, 1, kMemNoTiles1}, {0x8, 4, kMemNoTiles4}, {0x20, 2, kMemNoTiles2}};
    // The request names a width; the reservation takes the pitch it gives.
    const bool useGiven = r.flags & (1u << 30);
    // Bytes per row, with 15 bits per pixel stored as 16: a width of 1024 gives 1024 * 16 / 8 =
    // 2048. The product is formed in 64 bits and capped at the call, so a huge width cannot wrap
    // to a small pitch.
    const uint64_t pitch = uint64_t(r.word5) * (r.word4 == 15 ? 16 : r.word4) / 8;
    for (const TileRow& t : kTiles)
        if ((r.flags & t.bit) &&
            !RqmReserveTileMemory(adapter, client, b, useGiven, r.word4, uint32_t(std::min<uint64_t>(pitch, 0xFFFFFFFF)),
                                  r.word6, t.type))
            return t.error;
    RqmBlockDescription reply;
    if (!RqmDescribeBlock(adapter, client, &reply, b, heap)) {
        // Undoes the reservation, since the caller is told that the call failed.
        RqmReleaseTileMemory(adapter, client, b);
        return kMemFailed;
    }
    std::memcpy(out, &reply, sizeof(reply));
    return kMemOk;
}

uint32_t RqmReleaseTiles(RqmAdapter* adapter, RqmMemClient* client, const void* in, uint32_t inSize, uint32_t outSize) {
    if (!in || inSize != sizeof(RqmBlockOp)) return kMemBadInput;
    // There is no reply, so any output size is refused. The input size is tested before this to
    // make kMemBadInput win when both are wrong.
    if (outSize) return kMemBadOutput;
    RqmBlockOp r;
    if (uint32_t e = takeRequest(in, inSize, &r, false, nullptr, 0)) return e;
    RqmHeap* heap = nullptr;
    RqmMemBlock* b = nullptr;
    if (uint32_t e = namedBlock(adapter, client, r, &heap, &b)) return e;
    if (uint32_t e = usable(b)) return e;
    RqmReleaseTileMemory(adapter, client, b);
    return kMemOk;
}

uint32_t RqmMoveBackBlock(RqmAdapter* adapter, RqmMemClient* client, const void* in, uint32_t inSize, void* out,
                          uint32_t outSize) {
    RqmBlockOp r;
    RqmHeap* heap = nullptr;
    RqmMemBlock* b = nullptr;
    if (uint32_t e = takeRequest(in, inSize, &r, true, out, outSize)) return e;
    if (uint32_t e = namedBlock(adapter, client, r, &heap, &b)) return e;
    // blockState is not consulted, because a moved block is what this function is for and would be
    // refused with kMemBlockMoved. The codes of the move are passed on as they are.
    if (uint32_t e = RqmMoveBlockToLocal(adapter, b, heap, client)) return e;
    RqmBlockDescription reply;
    if (!RqmDescribeBlock(adapter, client, &reply, b, heap)) return kMemFailed;
    std::memcpy(out, &reply, sizeof(reply));
    return kMemOk;
}

// Checks both sizes and writes the reply's size word; the input is not read and the other 36 bytes
// of the output stay as they were.
uint32_t RqmNoOperation(const void* in, uint32_t inSize, void* out, uint32_t outSize) {
    if (!in || inSize != kNoOperationIn) return kMemBadInput;
    if (!out || outSize != kNoOperationOut) return kMemBadOutput;
    uint32_t size = kNoOperationOut;
    std::memcpy(out, &size, 4);
    return kMemOk;
}

// ---------------------------------------------------------------------------
// Locked client memory.

namespace {

// The buffer a lock names must be memory of the calling process: not empty,
// not wrapping, committed, writable and its own (the GPU may write into what
// it locks). Anything else never reaches the miniport.
bool callerMemory(uint32_t address, uint32_t bytes) {
    // The sum is formed in 64 bits to catch a wrap. 0xFFFFF000 plus 0x1000 ends exactly at 4 GB
    // and passes; one byte more is refused.
    if (!address || !bytes || uint64_t(address) + bytes > 0x100000000ull) return false;
    return lowmem::IsOwnedBy(platform::CurrentPid(), Ulong32ToPtr<void>(address), bytes, lowmem::Access::Write);
}

}  // namespace

uint32_t RqmLockUserMemory(RqmAdapter* adapter, RqmMemClient* client, const void* in, uint32_t inSize, void* out,
                           uint32_t outSize) {
    if (!in || inSize != sizeof(RqmLockRequest)) return kMemBadInput;
    if (!out || outSize != sizeof(RqmLockReply)) return kMemBadOutput;
    RqmLockRequest r;
    std::memcpy(&r, in, sizeof r);
    if (r.size != sizeof r) return kMemBadInput;
    if (!callerMemory(r.address, r.word5)) return kMemBadInput;
    uint32_t words[4] = {};
    // Locking also works without a client, through the adapter's own device. Unlocking does not:
    // it answers kMemNoClient.
    HANDLE device = client ? client->devices[0] : DeviceHandle(adapter);
    uint32_t answer = RqmLockUserPages(&device, adapter, client, r.heap, r.address, r.word4, r.word5, r.flags, words);
    RqmLockReply reply{};
    reply.size = sizeof reply;
    reply.lockId = words[0];
    reply.address = words[1];
    reply.bytes = words[2];
    reply.mode = words[3];
    // The reply is written even when the lock failed; the words start at 0, so values the call did
    // not set read as 0.
    std::memcpy(out, &reply, sizeof reply);
    return answer;
}

uint32_t RqmUnlockUserMemory(RqmAdapter* adapter, RqmMemClient* client, const void* in, uint32_t inSize) {
    if (!in || inSize != sizeof(RqmLockRequest)) return kMemBadInput;
    RqmLockRequest r;
    std::memcpy(&r, in, sizeof r);
    if (r.size != sizeof r) return kMemBadInput;
    if (!client || !MemState(adapter)) return kMemNoClient;
    // Bit 0x4 unlocks at once and wins over the two condition bits: flags 0x6 do not defer.
    if (r.flags & 0x4) return RqmUnlockUserPages(adapter, client, r.heap, r.address);
    if (r.flags & 0x3) return RqmDeferUnlock(adapter, client, r.heap, r.address, r.word4, r.word5, r.flags & 0x3);
    // With none of the three bits set nothing is unlocked.
    return 102;
}

}  // namespace rqm
