// The RQM start at surface enable: the memory state, the areas of local
// memory the driver keeps for itself, the queue buffers, and the queues on
// the chip with the command processor's microcode.
#include "display/rqm/start.h"

#include <cstring>

#include "display/rqm/block.h"
#include "display/rqm/block_access.h"
#include "display/rqm/client_api.h"
#include "display/rqm/dma_ring.h"
#include "display/rqm/engine_setup.h"
#include "display/rqm/heap.h"
#include "display/rqm/heap_escape.h"
#include "display/rqm/pool.h"
#include "display/rqm/pool_growth.h"
#include "display/rqm/queue.h"
#include "display/rqm/rqm_os.h"
#include "display/rqm/tile_memory.h"
#include "display/rqm/timestamps.h"

namespace rqm {
namespace {

// RqmInitSurface compares both sizes for equality, so a caller built with a longer or shorter
// record is refused. DescribeAreas also writes the area size into word 48 of its record.
constexpr uint32_t kSurfaceRecordBytes = 148;
constexpr uint32_t kAreaRecordBytes = 208;
constexpr uint32_t kMB = 1u << 20;
// Area i carries tag bit 28 + i, so the four areas use bits 28 to 31. DescribeAreas spells out the
// same bits in its own table, and the two have to change together.
constexpr uint32_t kTagAreaFirst = 28;
// Block request flags of the start's own areas: pool code (1 local, 2 AGP,
// 3 PCI GART) in bits 0-3, category in bits 8-15, bit 16 bottom placement.
constexpr uint32_t kPoolCodeAgp = 2;
constexpr uint32_t kPoolCodePciGart = 3;
constexpr uint32_t kReservedAreaFlags = 0x601;  // local, category 6
constexpr uint32_t kPrimaryAreaFlags = 0x401;   // local, category 4
// Bits 0-3 are zero here, so SetUpPools can OR in the area's own pool code or the substitute one.
constexpr uint32_t kAreaFlags = 0x10600;        // category 6, from the bottom
// Register 0x358: family 22's extra reserved local memory, in 128 KB units.
constexpr uint32_t kRegChipReserved = 0x358 * 4;

enum class Group { First, Second, Third, None };

// Picks the microcode table, the parameter block in RqmStartQueue and the reserved head in
// RqmSetUpQueues. A family not listed gets None, which means no microcode, kParamsA and a reserved
// head of 0.
Group FamilyGroup(uint32_t family) {
    switch (family) {
        case 5: case 6: case 7: case 22: case 23: case 24: case 42: case 43: return Group::First;
        case 8: case 47: case 48: return Group::Second;
        case 44: case 45: return Group::Third;
        default: return Group::None;
    }
}

constexpr uint32_t kParamsA[12] = {2492, 0x10000000, 0x70000000, 0x76000000, 0, 1846, 2047, 16, 0, 1, 3, 3223};
constexpr uint32_t kParamsB[12] = {4340, 0xFFFE, 0xFFFE, 2, 0xFFFF, 4332, 8191, 13, 0xB405A0, 4, 4, 5011};

// The chip's microcode: the first four entries of each table are fixed; the
// board records the loads and does not run them, so the rest are placeholders.
struct MicrocodeTable {
    // Two words per entry: the low word at the even index, the high word after it. LoadMicrocode
    // depends on this layout.
    uint32_t words[kMicrocodeEntries * 2];
};
// Entries 0 and 1 have a low word alone, while entries 2 and 3 share the high word cHigh. In
// kTableA entry 2 is words[4] = 179 with words[5] = 8, and entry 3 is 183 with the same 8.
constexpr MicrocodeTable MakeTable(uint32_t a, uint32_t b, uint32_t c, uint32_t cHigh, uint32_t d) {
    MicrocodeTable t{};
    t.words[0] = a;
    t.words[2] = b;
    t.words[4] = c;
    t.words[5] = cHigh;
    t.words[6] = d;
    t.words[7] = cHigh;
    return t;
}
constexpr MicrocodeTable kTableA = MakeTable(0x4200E000, 0x4000E000, 179, 8, 183);
constexpr MicrocodeTable kTableB = MakeTable(0x21007000, 0x20007000, 185, 4, 189);
constexpr MicrocodeTable kTableC = MakeTable(0x21007000, 0x20007000, 180, 4, 184);

// One bit chooses the pool kind and another the end of the pool: local memory is filled from the
// top, the other kinds from the bottom.
uint32_t Placement(uint32_t kind) { return (1u << kind) | (kind == kKindLocal ? kAllocTop : kAllocBottom); }

// The tag is set on the range itself, so later code can find or free the allocation through
// RqmPoolFindTagged without keeping a pointer. On failure the out parameters are left as they
// were.
void* AllocTagged(RqmAdapter* adapter, HANDLE device, uint32_t flags, uint32_t size, uint32_t align,
                  const RqmWindow* window, uint32_t tag, RqmRange** rangeOut = nullptr,
                  RqmRegion** regionOut = nullptr) {
    RqmRange* range = nullptr;
    RqmRegion* region = nullptr;
    void* p = RqmPoolAlloc(adapter, device, flags, size, align, window, &range, &region);
    if (!p) return nullptr;
    range->flags |= tag;
    if (rangeOut) *rangeOut = range;
    if (regionOut) *regionOut = region;
    return p;
}

// Does nothing when no range carries the tag, so undo paths may call it without knowing how far
// placement got.
void FreeTagged(RqmAdapter* adapter, HANDLE device, uint32_t tag) {
    RqmRange* range = nullptr;
    RqmRegion* region = nullptr;
    if (RqmPoolFindTagged(adapter, kAllocKindMask, tag, &range, &region)) RqmPoolFree(adapter, device, region, range);
}

// Ring of queue 0: the option's kind first, then the fallbacks.
bool PlaceRing0(RqmAdapter* adapter, RqmDevice* d, HANDLE device, uint32_t avail, uint32_t* ringKind) {
    RqmOptions* o = Options(adapter);
    // A ring that still has its tag is kept as it is. Whoever wants it moved must free it by tag
    // first, as RqmInitQueues does.
    if (RqmPoolFindTagged(adapter, kAllocKindMask, kTagRing0)) return true;
    uint32_t kind = RqmCorrectLocation(o->ringLocation, avail);
    // With neither AGP nor PCI GART reported, the correction above turns the usual kinds into
    // local. This overrides it, and local is then reached through the last fallback below, which
    // needs the option itself to be PCI GART.
    if (!(avail & (kAvailAgp | kAvailPciGart))) kind = kKindPciGart;
    bool tried[3] = {};
    for (int attempt = 0; attempt < 3; ++attempt) {
        // Keeps kind within the bounds of tried, because RqmCorrectLocation passes kinds of 5 and
        // above through unchanged.
        if (kind > kKindPciGart) kind = kKindLocal;
        tried[kind] = true;
        if (kind == kKindLocal) o->wptrDelay = 0xD000F000;
        RqmRegion* region = nullptr;
        if (AllocTagged(adapter, device, Placement(kind), o->ringSize, 64, nullptr, kTagRing0, nullptr, &region)) {
            d->queues[0]->control->alignment = 16;
            // The flag follows the caching of the region the ring landed in. Placement can set it
            // but not clear it, which is why ClearQueueBuffers drops it before a ring is placed
            // again.
            if (!(region->cached & 1)) d->queues[0]->flags |= kQueuePadReturnsLast;
            *ringKind = kind;
            return true;
        }
        // A kind already tried is not tried again. An option of AGP that fails moves to PCI GART
        // if kAvailAgp is set and then gives up, since local is open only to an option of PCI
        // GART.
        if (!tried[kKindAgp] && (avail & kAvailAgpFallback)) kind = kKindAgp;
        else if (!tried[kKindPciGart] && (avail & kAvailAgp)) kind = kKindPciGart;
        else if (!tried[kKindLocal] && o->ringLocation == kKindPciGart) kind = kKindLocal;
        else return false;
    }
    return false;
}

bool PlaceRing1(RqmAdapter* adapter, RqmDevice* d, HANDLE device, uint32_t ringKind) {
    RqmQueue* q = d->queues[1];
    // A missing second queue, or a ring already in place, counts as success.
    if (!q || RqmPoolFindTagged(adapter, kAllocKindMask, kTagRing1)) return true;
    // The kind follows from where ring 0 went: PCI GART beside a local ring 0, otherwise AGP.
    // There is no fallback, and a failure makes RqmPlaceQueueBuffers give up ring 0 as well.
    uint32_t kind = ringKind == kKindLocal ? kKindPciGart : kKindAgp;
    RqmRegion* region = nullptr;
    if (!AllocTagged(adapter, device, (1u << kind) | kAllocBottom, Options(adapter)->ringSize, 64, nullptr, kTagRing1,
                     nullptr, &region))
        return false;
    q->control->alignment = 16;
    if (!(region->cached & 1)) q->flags |= kQueuePadReturnsLast;
    return true;
}

// Carves a whole region out of a pool instead of taking a range from one. The caller ignores the
// result, so a start goes on without an indirect pool when no kind has room.
bool PlaceIndirectPool(RqmAdapter* adapter, RqmDevice* d, HANDLE device, uint32_t avail) {
    if (RqmPoolFindRegionByFlags(adapter, kAllocKindMask, kRegionIndirectPool | kRegionSpecial)) return true;
    RqmOptions* o = Options(adapter);
    uint32_t kind = RqmCorrectLocation(o->indirectLocation, avail);
    bool tried[3] = {};
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (kind > kKindPciGart) kind = kKindLocal;
        tried[kind] = true;
        uint32_t size = o->indirectPoolSize;
        // In local memory and AGP the pool takes at most half of what is free, leaving room for
        // later allocations. PCI GART is asked for the full option size.
        if (kind != kKindPciGart) {
            uint32_t half = RqmPoolFreeBytes(adapter, kind) / 2;
            if (size > half) size = half;
        }
        size &= ~4095u;
        uint32_t minimum = kind == kKindLocal ? kMB : 2 * kMB;
        RqmRegion* carved = nullptr;
        // Halves the size until a carve succeeds. The minimum is compared after the carve, so one
        // size below it is still tried: 8 MB in local memory goes 8, 4, 2, 1 MB and last 512 KB.
        // The kind is its own argument here, so its bits are masked out of the placement flags.
        while (size && !RqmPoolCarve(adapter, device, kind, Placement(kind) & ~kAllocKindMask, size, 4096, &carved) &&
               size >= minimum)
            size = (size / 2) & ~4095u;
        if (carved) {
            Info(carved)->flags |= kRegionIndirectPool | kRegionSelector16;
            // DescribeAreas and RqmInitQueues reach the pool through this pointer. It has to be
            // cleared together with the id once the region is merged back.
            d->indirectRegion = carved;
            d->indirectRegionId = Info(carved)->id;
            if (!(carved->cached & 1)) d->queues[0]->flags |= kQueueIndirectUncached;
            return true;
        }
        // Unlike ring 0, the indirect pool may end in local memory whatever the option says.
        if (!tried[kKindAgp] && (avail & kAvailAgpFallback)) kind = kKindAgp;
        else if (!tried[kKindPciGart] && (avail & kAvailAgp)) kind = kKindPciGart;
        else if (!tried[kKindLocal]) kind = kKindLocal;
        else return false;
    }
    return false;
}

void LoadMicrocode(RqmQueue* q, uint32_t family) {
    // A family without a table loads nothing, and the queue still starts.
    const uint32_t* table = RqmMicrocodeTable(family);
    if (!table) return;
    RqmQsFlush(nullptr, q);
    QueueWrite(q, 0x7D0, 0x401F0000);
    // This register is written once, before the loop, and no entry carries a position of its own.
    // The order of the writes alone tells the entries apart, with the high word ahead of the low
    // word.
    QueueWrite(q, 0x7D4, 0);
    for (uint32_t i = 0; i < kMicrocodeEntries; ++i) {
        QueueWrite(q, 0x7DC, table[2 * i + 1]);
        QueueWrite(q, 0x7E0, table[2 * i]);
    }
}

// An area description entry: {bus low + offset, bus high, CPU, size, region GPU, offset, kind}.
void Describe(uint32_t* entry, RqmRegion* region, RqmRange* range) {
    // An entry is seven words. It is cleared first, so a null region leaves it all zero.
    std::memset(entry, 0, 28);
    if (!region) return;
    uint32_t offset = range ? range->offset : 0;
    entry[0] = region->chipAddressLow + offset;
    entry[1] = region->chipAddressHigh;
    entry[4] = RegionGpu(region);
    entry[6] = Info(region) ? Info(region)->kind : 0;
    // With a range the entry covers just that part of the region: for an offset of 0x2000 both the
    // bus and the CPU address move up by 0x2000. Without one it covers the whole region, as for
    // the indirect pool.
    if (range) {
        entry[2] = region->virtualAddress + offset;
        entry[3] = range->size;
        entry[5] = offset;
    } else {
        entry[2] = region->virtualAddress;
        entry[3] = region->size;
    }
}

void DescribeAreas(RqmAdapter* adapter, void* areas) {
    auto* w = static_cast<uint32_t*>(areas);
    std::memset(w, 0, kAreaRecordBytes);
    // The order fixes the layout the caller reads: the primary area in words 0-6, the four tagged
    // areas in words 7-34, then the indirect pool from word 35. An area that was not found keeps
    // its zero entry.
    const uint32_t tags[5] = {kTagPrimary, 1u << 28, 1u << 29, 1u << 30, 1u << 31};
    for (int i = 0; i < 5; ++i) {
        RqmRange* range = nullptr;
        RqmRegion* region = nullptr;
        if (RqmPoolFindTagged(adapter, kAllocKindMask, tags[i], &range, &region)) Describe(w + 7 * i, region, range);
    }
    RqmDevice* d = Device(adapter);
    if (d && d->indirectRegion) Describe(w + 35, d->indirectRegion, nullptr);
    w[48] = kAreaRecordBytes;
}

// The queues' register windows as the device holds them now: a surface
// enable after a mode change finds them mapped anew.
void TakeRegisterWindows(RqmMemState* state, RqmDevice* d) {
    // Has to run before SetUpPools, because ReserveLocalAreas reads the chip's report through
    // window 0. A missing queue leaves null, which ChipReservedBytes takes as zero units.
    for (int i = 0; i < 2; ++i) state->registerWindows[i] = d->queues[i] ? d->queues[i]->registers : nullptr;
}

// Forgets where the rings were: a queue keeps no size, fetch word, free
// count or cursor of a ring that was freed, whether or not placement finds
// a new one.
void ClearQueueBuffers(RqmDevice* d) {
    for (RqmQueue* q : d->queues) {
        if (!q) continue;
        q->cursor = nullptr;
        q->ringBase = nullptr;
        q->ringDwords = 0;
        q->fetchWord = 0;
        q->freeDwords = 0;
        q->uncommitted = 0;
        q->alignMask = 0;
        // The next ring may land in a cached region, and placement does not clear this flag.
        q->flags &= ~kQueuePadReturnsLast;
    }
}

// Takes back what a failed SetUpPools may have left, whichever step it stopped at.
void UndoPools(RqmAdapter* adapter, RqmDevice* d, HANDLE device, RqmMemState* state, RqmMemClient* client) {
    if (d->waitTemplate.event && RqmDdiLevel() >= 0x510) {
        RqmDeleteEvent(&d->waitTemplate.event);
        d->waitParams.event = 0;
    }
    FreeTagged(adapter, device, kTagRing0);
    RqmHeap* own = &state->ownHeap;
    // Without the magic the heap was not set up, and its block list must not be walked. The loop
    // below takes the head each time, so it relies on RqmFreeBlockNow unlinking the block it
    // frees.
    if (own->magic != kHeapMagic) return;
    while (own->blocks) RqmFreeBlockNow(adapter, own, client, own->blocks);
    std::memset(own, 0, sizeof *own);
}

// The one event the device's waits sleep on, which the miniport sets from
// its DPC when a timestamp's software interrupt arrives. Without it (the
// option's default, an older engine, or a miniport that refuses the
// registration) the waits spin.
void CreateWaitEvent(RqmDevice* d, HANDLE device) {
    // An event that already exists is kept. RqmInitSurface sets the disabling option itself when
    // the DDI level is below 0x510.
    if (d->waitTemplate.event || RqmDdiLevel() < 0x510 || (d->caps & kOptDisablePK3TSInterrupt)) return;
    if (!RqmCreateEvent(&d->waitTemplate.event)) return;
    // A refused registration deletes the event again, since nothing would set it and a wait on it
    // would not be woken.
    if (!RqmRegisterInterruptEvent(&device, &d->waitTemplate.event, d->waitTemplate.boost)) {
        RqmDeleteEvent(&d->waitTemplate.event);
        return;
    }
    // Copied after the registration succeeded, so waitParams does not hold an event the miniport
    // refused.
    d->waitParams.event = d->waitTemplate.event;
    if (RqmServer* s = RqmQsServer(d)) s->interruptValue = 1;
}

// The local size of the area the chip keeps for itself below 128 MB, by
// family; 0 for a family without one.
uint32_t ChipReservedBytes(uint32_t family, volatile uint32_t* queue0Registers) {
    switch (family) {
        case 5: case 6: case 8: case 42: case 44: case 47: return 0x8000;
        case 22: {
            // Family 22 keeps more behind it, in 128 KB units the chip reports.
            uint32_t units = queue0Registers ? RqmReadRegister(queue0Registers, kRegChipReserved) & 0x1FFFF : 0;
            // Computed in 64 bits because the shift can pass 32: one unit gives 0x2B000 bytes,
            // while 0x8000 units alone make 4 GB. A sum that does not fit becomes 0, which
            // ReserveLocalAreas treats as a failure.
            uint64_t bytes = 0xB000 + (uint64_t(units) << 17);
            return bytes > 0xFFFFFFFFu ? 0 : uint32_t(bytes);
        }
        case 7: case 23: case 24: case 43: case 45: case 48: return 0xB000;
        default: return 0;
    }
}

// The areas of local memory that are not the driver's to use: the ranges the
// miniport chained on the adapter record, or else the chip's own area near
// the end of the first 128 MB. The chain goes back to the miniport once read.
bool ReserveLocalAreas(RqmAdapter* adapter, RqmMemState* state, RqmMemClient* client, const RqmSurfaceRecord* s) {
    const RqmRegion* local = &adapter->pools[kKindLocal];
    const uint32_t localBase = local->blockChipAddress;
    if (adapter->chainHead) {
        // One range that cannot be reserved does not end the walk. The rest is still reserved and
        // the chain still handed back before the failure is reported.
        bool all = true;
        // A bound on the walk: the chain lives in the miniport's memory.
        uint32_t link = adapter->chainHead;
        for (uint32_t n = 0; link && n < 4096; ++n) {
            const auto* r = Ulong32ToPtr<const kvl::ReservedRangeLink>(link);
            // Offsets in the chain count from the start of local memory, while windows are in chip
            // addresses. The window is exactly as long as the range, so the allocation can land
            // nowhere else.
            RqmWindow window{localBase + r->offset, localBase + r->offset + r->size};
            if (r->size && !RqmReserveArea(adapter, &state->ownHeap, client, &window, 1, kReservedAreaFlags, r->size))
                all = false;
            link = r->next;
        }
        HANDLE device = s->devices[0];
        RqmFreePoolChain(&device);
        // The links are the miniport's memory and gone now: a later start
        // must not walk them again.
        adapter->chainHead = 0;
        return all;
    }
    uint32_t size = ChipReservedBytes(s->chipFamily, state->registerWindows[0]);
    // A family without a known area, or a size that overflowed, fails the whole start when there
    // is no chain.
    if (!size) return false;
    // The area ends at 128 MB, or at the end of local memory if that comes first. With 64 MB and
    // family 7 the window is the last 0xB000 bytes below base + 64 MB. The test after it keeps end
    // - size from dropping below the base.
    uint32_t end = localBase + (local->size < 128 * kMB ? local->size : 128 * kMB);
    if (size > end - localBase) return false;
    RqmWindow window{end - size, end};
    return RqmReserveArea(adapter, &state->ownHeap, client, &window, 1, kReservedAreaFlags, size) != nullptr;
}

// Tags the range of an own-heap block so the area description finds it.
bool Tagged(RqmMemBlock* b, uint32_t tag) {
    // Accepts null so that a reservation can be passed straight in, and a failed one comes out as
    // false.
    if (!b) return false;
    b->range->flags |= tag;
    return true;
}

// The order matters: areas with a fixed position are reserved first, then the primary, the queue
// buffers and the areas that may go anywhere. A freely placed block could otherwise sit where a
// fixed one must go. Failures return at once, and RqmInitSurface calls UndoPools.
bool SetUpPools(RqmAdapter* adapter, RqmMemState* state, RqmMemClient* client, const RqmSurfaceRecord* s) {
    RqmDevice* d = Device(adapter);
    HANDLE device = s->devices[0];
    RqmInitEmbeddedHeap(adapter, &state->ownHeap, s->display);
    // The heap setup's result is not returned here, so the magic tells whether it worked.
    if (state->ownHeap.magic != kHeapMagic) return false;
    state->defaultAlignment = 4096;
    RqmRegion* local = &adapter->pools[kKindLocal];
    uint32_t localBase = local->blockChipAddress;
    if (!ReserveLocalAreas(adapter, state, client, s)) return false;

    // Rounded up to whole 4 KB pages: 5000 bytes become 8192. Zero stays zero and reserves
    // nothing.
    uint32_t primary = (s->primaryBytes + 4095) & ~4095u;
    if (primary) {
        // A window of exactly the primary's size pins it to the very start of local memory.
        RqmWindow bottom{localBase, localBase + primary};
        if (!Tagged(RqmReserveArea(adapter, &state->ownHeap, client, &bottom, 1, kPrimaryAreaFlags, primary),
                    kTagPrimary))
            return false;
    }
    if (!RqmPlaceQueueBuffers(d, device, d->queueWords, s->availability)) return false;
    for (uint32_t i = 0; i < 4; ++i) {
        const auto& a = s->areas[i];
        if (!a.size) continue;
        const uint32_t tag = 1u << (kTagAreaFirst + i);
        const uint32_t alignment = a.alignment ? a.alignment : 1;
        RqmMemBlock* b =
            RqmReserveArea(adapter, &state->ownHeap, client, nullptr, alignment, a.poolFlags | kAreaFlags, a.size);
        // AGP and PCI GART stand in for each other.
        const uint32_t code = a.poolFlags & 0xF;
        // An AGP area (code 2) that finds no room is tried once more with code 3, and the reverse.
        // The second request is built from kAreaFlags and the new code alone, without the area's
        // other flags. Areas with another code have no second try.
        if (!b && (code == kPoolCodeAgp || code == kPoolCodePciGart)) {
            const uint32_t other = code == kPoolCodeAgp ? kPoolCodePciGart : kPoolCodeAgp;
            b = RqmReserveArea(adapter, &state->ownHeap, client, nullptr, alignment, kAreaFlags | other, a.size);
        }
        if (!Tagged(b, tag)) return false;
    }
    d->waitTemplate.event = 0;
    // Limits of usable local memory.
    RqmRange* range = nullptr;
    RqmRegion* region = nullptr;
    // A probe: 1 MB taken from the bottom shows where free local memory begins after the
    // reservations. The address is read before the block is freed again.
    void* low = RqmPoolAlloc(adapter, device, (1u << kKindLocal) | kAllocBottom, kMB, 1, nullptr, &range, &region);
    if (!low) return false;
    state->localLow = GpuOf(region, low);
    RqmPoolFree(adapter, device, region, range);
    void* high = RqmPoolAlloc(adapter, device, (1u << kKindLocal) | kAllocTop, kMB, 1, nullptr, &range, &region);
    if (!high) return false;
    // The probe from the top returns the start of its block, so its 1 MB is added to get the upper
    // limit.
    state->localHigh = GpuOf(region, high) + kMB;
    RqmPoolFree(adapter, device, region, range);
    const uint32_t kinds[3] = {kKindLocal, kKindAgp, kKindPciGart};
    // Taken after both probes are freed, so the figures hold what the start keeps and not the
    // probes.
    for (int i = 0; i < 3; ++i) state->startBytes[i] = RqmPoolUsedBytes(adapter, kinds[i]);
    state->primaryCount = 0;
    state->parkedCount = 0;
    return true;
}

}  // namespace

// Joins two steps: memory from the pool, then a block record on the heap that owns it. A null
// window lets the pool choose the place. Null comes back if the flags are refused, the pool has no
// room or the block cannot be built.
RqmMemBlock* RqmReserveArea(RqmAdapter* adapter, RqmHeap* heap, RqmMemClient* client, const RqmWindow* window,
                            uint32_t alignment, uint32_t poolFlags, uint32_t size) {
    uint32_t allocFlags = 0;
    if (!adapter || !heap || RqmPlaceBlock(client, poolFlags, &allocFlags) != 0) return nullptr;
    HANDLE device = client ? client->devices[0] : DeviceHandle(adapter);
    RqmRange* range = nullptr;
    RqmRegion* region = nullptr;
    void* cpu = RqmPoolAlloc(adapter, device, allocFlags, size, alignment, window, &range, &region);
    if (!cpu) return nullptr;
    // The area is described as one line of 8-bit pixels, so width and pitch both equal the size in
    // bytes.
    RqmBlockRequest request{};
    request.flags = poolFlags;
    request.type = 1;
    request.bpp = 8;
    request.width = size;
    request.height = 1;
    RqmMemBlock* b = RqmBuildBlock(adapter, heap, client, cpu, range, region, request, size, size, 1, alignment);
    // Without a block nothing would own the range, so it goes back to the pool.
    if (!b) RqmPoolFree(adapter, device, region, range);
    return b;
}

const uint32_t* RqmMicrocodeTable(uint32_t chipFamily) {
    switch (FamilyGroup(chipFamily)) {
        case Group::First: return kTableC.words;
        case Group::Second: return kTableB.words;
        case Group::Third: return kTableA.words;
        default: return nullptr;
    }
}

// Maps a wanted kind to one the machine has: AGP becomes PCI GART if that alone is present, and
// the reverse. With neither, kinds below 5 become local. Local itself comes back unchanged, as
// does a kind of 5 or more, which the placement loops then turn into local.
uint32_t RqmCorrectLocation(uint32_t kind, uint32_t avail) {
    bool agp = avail & kAvailAgp, gart = avail & kAvailPciGart;
    if (gart && !agp && kind == kKindAgp) return kKindPciGart;
    if (agp && !gart && kind == kKindPciGart) return kKindAgp;
    if (!agp && !gart && kind < 5) return kKindLocal;
    return kind;
}

// Returns 1 on success and 0 on failure, the reverse of RqmInitQueues. Buffers still tagged from
// before are kept, so a call after a partial release fills in what is missing.
uint32_t RqmPlaceQueueBuffers(RqmDevice* d, HANDLE device, const uint32_t words[4], uint32_t avail) {
    RqmAdapter* adapter = d->adapter;
    uint32_t ringKind = kKindLocal;
    if (!PlaceRing0(adapter, d, device, avail, &ringKind)) return 0;
    if (!PlaceRing1(adapter, d, device, ringKind)) {
        FreeTagged(adapter, device, kTagRing0);
        return 0;
    }
    PlaceIndirectPool(adapter, d, device, avail);
    RqmSetUpQueues(adapter, device, words);
    // RqmSetUpQueues returns 1 on every path, so the lookup of ring 0 gives the answer.
    return RqmPoolFindTagged(adapter, kAllocKindMask, kTagRing0) ? 1 : 0;
}

namespace {

uint32_t FindRing(RqmAdapter* adapter, int queue, RqmRange** range, RqmRegion** region) {
    return RqmPoolFindTagged(adapter, kAllocKindMask, queue == 0 ? kTagRing0 : kTagRing1, range, region);
}

}  // namespace

uint32_t RqmSetUpQueues(RqmAdapter* adapter, HANDLE, const uint32_t words[4]) {
    RqmDevice* d = Device(adapter);
    // Runs once per placement. RqmInitQueues clears setUp before placing buffers again, or the new
    // rings would not be programmed.
    if (!d || d->setUp) return 1;
    // RqmPlaceQueueBuffers is called with the device's own array, and memcpy must not be given
    // overlapping memory.
    if (words != d->queueWords) std::memcpy(d->queueWords, words, sizeof d->queueWords);
    for (int i = 0; i < 2; ++i) {
        RqmQueue* q = d->queues[i];
        if (!q || !q->registers) continue;
        // A second queue without a command fetcher of its own would program
        // queue 0's ring registers: it stays stopped.
        if (i == 1 && d->queues[0] && q->registers == d->queues[0]->registers) {
            d->caps |= kOptDisableQSBorealis;
            continue;
        }
        RqmRange* range = nullptr;
        RqmRegion* region = nullptr;
        uint32_t cpu = FindRing(adapter, i, &range, &region);
        // A queue without a ring is passed over. RqmStartQueue and RqmReprogramRing do nothing for
        // a queue whose ringBase is null.
        if (!cpu) continue;
        SetQueueDevice(q, d);
        q->ringBase = Ulong32ToPtr<uint32_t>(cpu);
        q->ringDwords = range->size / 4;
        // Ring size in 16-byte units less one, capped at 0x3FFF: a 64 KB ring gives 4095, 256 KB
        // gives exactly 0x3FFF, and anything larger stays there.
        q->fetchWord = range->size / 16 - 1 > 0x3FFF ? 0x3FFF : range->size / 16 - 1;
        q->cursor = q->ringBase;
        RqmQsSetupRing(d, q, GpuOf(region, q->ringBase), range->size);

        RqmQsSetWriteBacks(d, q);

        q->control->reservedHead = FamilyGroup(d->chipFamily) == Group::First ? 2 : 0;
        if (d->caps & (kOptDisableTimeStampWriteBack | kOptDisableRptrWriteBack)) d->caps |= kCapSecondQueueLockless;
        if (!q->control->alignment) q->control->alignment = 16;
        // Works as a mask when the alignment is a power of two: 16 gives 15.
        q->alignMask = q->control->alignment - 1;
        q->freeDwords = 0;
    }
    d->setUp = 1;
    return 1;
}

void RqmStartQueue(RqmAdapter* adapter, void* client, RqmQueue* q, uint32_t start) {
    RqmDevice* d = Device(adapter);
    if (!q || !q->ringBase) return;
    RqmQsFlush(client, q);
    if (!start) {
        // The mode is switched off before the read index is taken. Both shared indices are then
        // set to that value, so the stopped ring counts as empty.
        RqmQsSetRingMode(d, q, 0);
        q->flags &= ~kQueueRunning;
        uint32_t r = QueueRead(q, kRegReadIndex);
        StoreShared(&q->control->readIndex, r);
        StoreShared(q->writeIndex, r);
        q->freeDwords = 0;
        return;
    }
    // kDeviceStarted decides the mode, so callers have to set that bit before starting the queues.
    RqmQsSetRingMode(d, q, (d->state & kDeviceStarted) ? 8 : 2);
    q->freeDwords = 0;
    uint32_t r = QueueRead(q, kRegReadIndex);
    StoreShared(&q->control->readIndex, r);
    StoreShared(q->writeIndex, r);
    // Writing resumes where the chip stopped reading. With the write index equal to the read
    // index, old ring contents are not fetched again.
    q->cursor = q->ringBase + r;
    QueueWrite(q, kRegWriteIndex, r);
    // Microcode, parameters and timestamps are set up when the queue was not running. Stopping
    // clears the flag, so a stop and start loads them again, while a start on a running queue just
    // brings the indices into line.
    if (!(q->flags & kQueueRunning)) {
        LoadMicrocode(q, d->chipFamily);
        Group g = FamilyGroup(d->chipFamily);
        std::memcpy(d->params, g == Group::Third ? kParamsB : kParamsA, sizeof d->params);
        RqmServer* s = RqmQsServer(d);
        if (s) s->interruptValue = 1;
        // A fresh timestamp is issued and stored both in the control block and in the write-back
        // area. The two agree from the start, and no older value left there can be taken for
        // progress.
        RqmQsNextTimestampLocked(d);
        uint64_t t = RqmQsIssued(d);
        SetStamp(q->control->lastPairA, t);
        SetStamp(q->control->lastPairB, t);
        SetStamp(q->writeBack->pairA, t);
        SetStamp(q->writeBack->pairB, t);
        RqmQsRestoreScratch(q);
    }
    q->flags |= kQueueRunning;
    QueueWrite(q, kRegWriteIndex, LoadShared(q->writeIndex));
    RqmQsFlush(client, q);
}

void RqmReprogramRing(RqmDevice* d, RqmQueue* q) {
    if (!d || !d->adapter || !q || !q->ringBase) return;
    // A queue that is neither of the device's two gives -1 and is left alone, since no ring tag
    // belongs to it.
    int i = q == d->queues[0] ? 0 : q == d->queues[1] ? 1 : -1;
    RqmRange* range = nullptr;
    RqmRegion* region = nullptr;
    if (i < 0 || !FindRing(d->adapter, i, &range, &region)) return;
    RqmQsSetupRing(d, q, GpuOf(region, q->ringBase), range->size);
    // Valid indices run from 0 to ringDwords - 1. For a 64 KB ring, 16384 or more is outside, and
    // both indices go back to 0.
    if (QueueRead(q, kRegReadIndex) >= q->ringDwords) {
        QueueWrite(q, kRegReadIndex, 0);
        QueueWrite(q, kRegWriteIndex, 0);
    }
}

void RqmStartQueues(RqmAdapter* adapter, void* client, uint32_t start) {
    RqmDevice* d = Device(adapter);
    if (!d) return;
    // The DMA state goes off before the queues stop and comes on after both have started, so it is
    // not on while a queue is being switched.
    if (!start) RqmDmaSetState(d, 0);
    RqmStartQueue(adapter, client, d->queues[0], start);
    RqmStartQueue(adapter, client, d->queues[1], start);
    if (start) RqmDmaSetState(d, 1);
}

// Moves the ring and the indirect pool when the available memory no longer fits where they are.
// Returns 0 when nothing had to move or the move worked, and 1 on failure.
uint32_t RqmInitQueues(RqmAdapter* adapter, void* client, uint32_t avail) {
    RqmDevice* d = Device(adapter);
    RqmOptions* o = Options(adapter);
    if (!d || !o) return 1;
    HANDLE device = DeviceHandle(adapter);
    RqmRegion* ringRegion = nullptr;
    RqmPoolFindTagged(adapter, kAllocKindMask, kTagRing0, nullptr, &ringRegion);
    uint32_t have = (ringRegion ? 1u << Info(ringRegion)->kind : 0) |
                    (d->indirectRegion ? (1u << Info(d->indirectRegion)->kind) << 4 : 0);
    uint32_t usable = (1u << RqmCorrectLocation(kKindPciGart, avail)) | (1u << RqmCorrectLocation(kKindAgp, avail));
    // With neither AGP nor PCI GART, both corrected kinds are local. Taking local away then leaves
    // usable at zero, which means the queues are stopped below and not started again.
    if (o->ringLocation != kKindLocal) usable &= ~(1u << kKindLocal);
    uint32_t ringBit = 1u << RqmCorrectLocation(o->ringLocation, avail);
    uint32_t indirectBit = 1u << RqmCorrectLocation(o->indirectLocation, avail);
    // The ring stays if it is already in the kind the option asks for and that kind is still
    // usable.
    bool moveRing = !((have & ringBit) && (usable & ringBit));
    // The indirect pool's kind is kept in bits 4-7.
    bool moveIndirect = !(((have >> 4) & indirectBit) && (usable & indirectBit));
    if (!usable) {
        moveRing = moveIndirect = true;
        avail &= ~kAvailNonLocalQueues;
    }
    if (!(avail & kAvailNonLocalQueues)) {
        // Write-backs off; the option bits stay.
        d->caps |= 0x7A400;
        for (RqmQueue* q : d->queues) {
            if (!q || !q->ringBase) continue;
            RqmQsClearScratchWriteBack(q);
            RqmQsClearReadIndexWriteBack(q);
        }
    }
    // Past this point the queues are stopped, so a call that changes nothing must leave here.
    if (!moveRing && !moveIndirect) return 0;
    // The chip has to stop using the rings before their memory is freed.
    RqmStartQueues(adapter, client, 0);
    d->state &= ~kDeviceStarted;
    bool moved = false;
    if (moveRing) {
        FreeTagged(adapter, device, kTagRing0);
        // Ring 1's kind depends on ring 0's, so the two are released and placed together.
        if (d->queues[1]) FreeTagged(adapter, device, kTagRing1);
        ClearQueueBuffers(d);
        moved = true;
    }
    if (moveIndirect && d->indirectRegion) {
        RqmRegion* pool = d->indirectRegion;
        RqmRegionInfo* info = Info(pool);
        // A list head that points to itself is empty. Blocks on the deferred list must be
        // reclaimed before the region can be merged back. If that fails the pool stays where it is
        // and the device keeps its pointer.
        bool deferred = info->lists[kListDeferred].next != &info->lists[kListDeferred];
        if (deferred && RqmPoolReclaimRegion(adapter, device, pool, kStampMax, kStampMax, 0x600)) deferred = false;
        if (!deferred && RqmPoolMergeBack(adapter, pool)) {
            d->indirectRegion = nullptr;
            d->indirectRegionId = 0;
            moved = true;
        }
    }
    uint32_t result = 0;
    if (moved) {
        d->setUp = 0;
        // If the indirect pool alone was released, both rings are still tagged and placement keeps
        // them.
        if (!RqmPlaceQueueBuffers(d, device, d->queueWords, avail)) result = 1;
    }
    if (usable) {
        // Set ahead of the start, because RqmStartQueue reads this bit to choose the ring mode.
        d->state |= kDeviceStarted;
        RqmStartQueues(adapter, client, 1);
    }
    return result;
}

// Takes one of two paths: the first enable builds the state, pools and queue buffers, and a later
// one makes a new client and refreshes what a mode change disturbed. Returns 1 on success and 0 on
// refusal.
uint32_t RqmInitSurface(RqmAdapter* adapter, const RqmSurfaceRecord* s, uint32_t surfaceSize, void* areas,
                        uint32_t areasSize, void** clientOut) {
    if (clientOut) *clientOut = nullptr;
    if (!adapter || !s || surfaceSize != kSurfaceRecordBytes || !areas || areasSize != kAreaRecordBytes) return 0;
    RqmDevice* d = Device(adapter);
    if (!d) return 0;
    RqmMemState* state = MemState(adapter);
    // The started bit shares the tilingClass word and is set at the end of a complete start. A
    // start that failed halfway therefore comes through the full path again.
    if (state && (state->tilingClass & kMemStateStarted)) {
        void* handle = nullptr;
        if (!RqmCreateClient(adapter, s->devices, s->hdev, s->display, Ulong32ToPtr<void>(s->creatorWord), Ulong32ToPtr<void>(s->pdev), &handle)) return 0;
        TakeRegisterWindows(state, d);
        DescribeAreas(adapter, areas);
        // A surface enabled again follows a mode change: what the display's
        // clients may lose goes now, and the chip gets back the surface
        // registers the change cleared.
        RqmEvictClientBlocks(adapter, handle);
        RqmReloadSurfaceRegisters(adapter);
        ++state->surfaceEnables;
        if (clientOut) *clientOut = handle;
        return 1;
    }
    // Lowering the level here makes the next line switch the timestamp interrupt off too, so the
    // order of the two matters.
    if (s->engineVersion == 0x500 && RqmDdiLevel() == 0x510) RqmSetDdiLevel(0x500);
    if (RqmDdiLevel() < 0x510) d->caps |= kOptDisablePK3TSInterrupt;

    HANDLE device = s->devices[0];
    if (!state) {
        RqmRange* range = nullptr;
        RqmRegion* region = nullptr;
        state = static_cast<RqmMemState*>(RqmPoolAlloc(adapter, device,
                                                       (1u << kKindContig) | kAllocBottom | kAllocZero,
                                                       sizeof(RqmMemState), 32, nullptr, &range, &region));
        if (!state) {
            // Second choice when no contiguous memory is left, with the same size and alignment.
            state = static_cast<RqmMemState*>(RqmPoolAlloc(adapter, device, 0x90000010 | kAllocZero,
                                                           sizeof(RqmMemState), 32, nullptr, &range, &region));
            if (!state) return 0;
        }
        std::memset(state, 0, sizeof *state);
        // Stored after the memset, which would wipe them. The state is then recorded on the
        // adapter, so a later call finds and reuses it even if this start fails further on.
        state->range = range;
        state->region = region;
        Words(adapter).memState = PtrToUlong32(state);
    }
    TakeRegisterWindows(state, d);
    RqmInitBlockAccess(state, d, s->chipFamily);
    state->sharedView.references = 1;
    state->views = &state->sharedView;
    state->nextHeapHandle = 1;

    void* handle = nullptr;
    if (!RqmCreateClient(adapter, s->devices, s->hdev, s->display, Ulong32ToPtr<void>(s->creatorWord), Ulong32ToPtr<void>(s->pdev), &handle)) return 0;
    uint32_t apertures[4] = {};
    // Optional: if the query fails, the page fields keep the values they had and the start goes
    // on.
    if (RqmQueryApertures(&device, apertures)) {
        state->pagePhysicalList = apertures[0];
        state->pageAreaPresent = apertures[1];
        state->pageAreaBase = apertures[2];
        state->pageAreaPages = apertures[3];
    }
    RqmMemClient* client = RqmFindClient(adapter, handle);
    if (!SetUpPools(adapter, state, client, s)) {
        UndoPools(adapter, d, device, state, client);
        return 0;
    }
    // Without tile pools the tile-memory requests find none; the start goes on.
    RqmSetUpTilePools(adapter, device, s->chipFamily, d->revision, d->largeTileMemory != 0);
    if (!RqmCreateLock(state)) return 0;
    CreateWaitEvent(d, device);
    DescribeAreas(adapter, areas);
    // Set after the last step that can fail, so a started state has its pools, client and lock.
    state->tilingClass |= kMemStateStarted;
    state->surfaceEnables = 1;
    state->clearedAtStart = 0;
    if (clientOut) *clientOut = handle;
    return 1;
}

}  // namespace rqm
