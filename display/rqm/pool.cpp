/*
 * Hands out ranges of memory from chains of regions, one chain per pool kind, and takes them back
 * at once or when a timestamp passes. Each region has a free, a used and a deferred ring, and each
 * ring's head holds the total bytes on it. RqmPoolAlloc moves a range from free to used,
 * RqmPoolFree moves it back, and RqmPoolDefer parks it until RqmPoolReclaim finds its stamp
 * reached. The free ring is kept in offset order so that neighbours can merge. RqmAllocMem,
 * RqmFreeMem and RqmPoolDeviceAddress take the adapter's memory lock around their pool calls; the
 * pool functions themselves do not.
 */
#include "display/rqm/pool.h"

#include <cstring>

#include "display/rqm/pool_growth.h"
#include "display/rqm/rqm_os.h"

namespace rqm {

// ---------------------------------------------------------------------------
// Lists.

void RqmListInit(RqmRange* head, int list, uint32_t kind) {
    // An empty list is a head linked to itself, so insertion and removal need no null tests. The
    // list number sits in the upper 16 bits of the flags.
    head->next = head;
    head->prev = head;
    head->flags = (uint32_t(list) << 16) | kind;
    head->size = 0;
    head->offset = kSentinelOffset;
}

// The head's total drops by the node's present size, so a node resized while on the list needs the
// total corrected separately.
void RqmListUnlink(RqmRange* head, RqmRange* node) {
    node->prev->next = node->next;
    node->next->prev = node->prev;
    node->next = node->prev = nullptr;
    head->size -= node->size;
}

// Passing the head as the position puts the node at the front.
void RqmListInsertAfter(RqmRange* head, RqmRange* at, RqmRange* node) {
    node->prev = at;
    node->next = at->next;
    at->next->prev = node;
    at->next = node;
    head->size += node->size;
}

void RqmListPushHead(RqmRange* head, RqmRange* node) { RqmListInsertAfter(head, head, node); }

// Returns the node that survives merging, which need not be the one passed in. With 0x0-0x1000 and
// 0x2000-0x3000 free and equal flags, inserting 0x1000-0x2000 leaves one node of 0x3000 bytes at
// offset 0 and frees two records.
RqmRange* RqmFreeListInsert(RqmAdapter* adapter, RqmRegionInfo* info, RqmRange* node) {
    RqmRange* head = &info->lists[kListFree];
    RqmRange* at = head;
    while (at->next != head && at->next->offset < node->offset) at = at->next;
    RqmListInsertAfter(head, at, node);
    RqmRange* prev = node->prev;
    // The flags must match too, which keeps committed and uncommitted memory in separate nodes
    // even when they touch.
    if (prev != head && prev->offset + prev->size == node->offset && prev->flags == node->flags) {
        // Sizes move between nodes of the same list: the total stays.
        prev->next = node->next;
        node->next->prev = prev;
        prev->size += node->size;
        RqmNodeFree(adapter, node);
        node = prev;
    }
    RqmRange* next = node->next;
    if (next != head && node->offset + node->size == next->offset && node->flags == next->flags) {
        node->next = next->next;
        next->next->prev = node;
        node->size += next->size;
        RqmNodeFree(adapter, next);
    }
    return node;
}

// ---------------------------------------------------------------------------
// Node pools: page-sized slabs cut into records, never returned.

namespace {

// Falls back to 4096 when the parameters are absent or hold no page size.
uint32_t pageSize(RqmAdapter* adapter) {
    RqmPoolParams* pp = PoolParams(adapter);
    return pp && pp->pageSize ? pp->pageSize : 4096;
}

template <typename T>
T* carveNodes(RqmAdapter* adapter, HANDLE device, uint32_t pages, T* list) {
    // On failure the old list comes back unchanged, so callers need only test whether it is empty.
    // The first word of each record serves as its link while it is free, and a remainder too short
    // for a record is left unused.
    uint32_t bytes = pages * pageSize(adapter);
    auto* raw = static_cast<uint8_t*>(RqmAllocPagedBlock(&device, bytes, true));
    if (!raw) return list;
    for (uint32_t i = 0; i + sizeof(T) <= bytes; i += sizeof(T)) {
        T* n = reinterpret_cast<T*>(raw + i);
        *reinterpret_cast<T**>(n) = list;
        list = n;
    }
    return list;
}

}  // namespace

RqmRange* RqmNodeAlloc(RqmAdapter* adapter, HANDLE device) {
    RqmPoolParams* pp = PoolParams(adapter);
    if (!pp) return nullptr;
    if (!pp->freeRanges) pp->freeRanges = carveNodes(adapter, device, 1, pp->freeRanges);
    RqmRange* n = pp->freeRanges;
    if (!n) return nullptr;
    // The slab code writes its link into the first word, so this works only while next is the
    // first member of the range record.
    pp->freeRanges = n->next;
    std::memset(n, 0, sizeof(*n));
    return n;
}

// The record must already be off its list: its links are wiped before it joins the free records.
void RqmNodeFree(RqmAdapter* adapter, RqmRange* node) {
    RqmPoolParams* pp = PoolParams(adapter);
    std::memset(node, 0, sizeof(*node));
    node->next = pp->freeRanges;
    pp->freeRanges = node;
}

RqmDeferredRange* RqmDeferredAlloc(RqmAdapter* adapter, HANDLE device) {
    RqmPoolParams* pp = PoolParams(adapter);
    if (!pp) return nullptr;
    if (!pp->freeDeferred) pp->freeDeferred = carveNodes(adapter, device, 1, pp->freeDeferred);
    RqmDeferredRange* n = pp->freeDeferred;
    if (!n) return nullptr;
    // A deferred record begins with an embedded range, so its free link is read through a cast of
    // the first word.
    pp->freeDeferred = *reinterpret_cast<RqmDeferredRange**>(n);
    std::memset(n, 0, sizeof(*n));
    return n;
}

void RqmDeferredFree(RqmAdapter* adapter, RqmDeferredRange* node) {
    RqmPoolParams* pp = PoolParams(adapter);
    std::memset(node, 0, sizeof(*node));
    *reinterpret_cast<RqmDeferredRange**>(node) = pp->freeDeferred;
    pp->freeDeferred = node;
}

// Succeeds when both lists have records, even if one of the new slabs could not be had but older
// records remained.
bool RqmNodePoolsPrime(RqmAdapter* adapter, HANDLE device, uint32_t rangePages, uint32_t deferredPages) {
    RqmPoolParams* pp = PoolParams(adapter);
    pp->freeRanges = carveNodes(adapter, device, rangePages, pp->freeRanges);
    pp->freeDeferred = carveNodes(adapter, device, deferredPages, pp->freeDeferred);
    return pp->freeRanges && pp->freeDeferred;
}

// ---------------------------------------------------------------------------
// Registration and the idle check.

bool RqmRegisterRegion(RqmAdapter* adapter, HANDLE device, RqmRegion* region, uint32_t kind, uint32_t initialFlags,
                       bool grown, RqmRegionInfo* info) {
    RqmPoolParams* pp = PoolParams(adapter);
    if (!Info(region)) {
        // The caller's info block is used only when the region has none; without one a block is
        // allocated here.
        if (!info) info = static_cast<RqmRegionInfo*>(RqmAllocPagedBlock(&device, sizeof(RqmRegionInfo), true));
        if (!info) return false;
        region->reserved = PtrToUlong32(info);
    }
    info = Info(region);
    // A region already registered, or one that is disabled, is reported as success and left alone.
    if (info->flags & (kRegionRegistered | kRegionDisabled)) return true;
    info->kind = kind;
    info->flags |= kKindAttributes[kind];
    for (int l = 0; l < 3; ++l) RqmListInit(&info->lists[l], l, kind);
    if (region->size) {
        if (kind == kKindAgp) {
            // The commit chunk is shared by the whole adapter and shrinks to fit a small AGP
            // region. The size is then cut to whole chunks: with a chunk of 0x100000, a region of
            // 0x280000 becomes 0x200000.
            if (region->size < pp->commitChunk) pp->commitChunk = region->size;
            region->size -= region->size % pp->commitChunk;
        }
        RqmRange* whole = RqmNodeAlloc(adapter, device);
        if (!whole) return false;
        whole->flags = initialFlags;
        whole->size = region->size;
        whole->offset = 0;
        RqmListPushHead(&info->lists[kListFree], whole);
        // Widened to 64 bits so that the page count times the page size cannot wrap. Only an AGP
        // region that was not grown starts with committed memory.
        uint64_t permanent = uint64_t(adapter->agpCommittedPages) * pp->pageSize;
        if (kind == kKindAgp && !grown && permanent) {
            if (permanent > region->size) permanent = region->size;
            RqmRange* head = &info->lists[kListFree];
            if (permanent >= region->size) {
                whole->flags = kRangeCommitted;
            } else {
                RqmRange* committed = RqmNodeAlloc(adapter, device);
                if (!committed) return false;
                committed->flags = kRangeCommitted;
                committed->offset = 0;
                committed->size = uint32_t(permanent);
                // The miniport commits exactly one chunk, so the rest starts there.
                head->size -= whole->size;
                whole->offset = pp->commitChunk;
                whole->size = region->size - pp->commitChunk;
                // The node changes size while on the list, so its old size was taken from the
                // total and the new one is added by hand. The committed node adds its own size
                // when pushed.
                head->size += whole->size;
                RqmListPushHead(head, committed);
            }
        }
    }
    // Set last: if a node record could not be had above, the region stays unregistered and
    // RqmRegionUsable turns it down.
    info->flags |= kRegionRegistered;
    info->id = pp->nextRegionId++;
    return true;
}

// Ordinary and special regions never serve the same request. Without the sub-pool flag only
// ordinary ones pass; with it, only special ones whose selector matches one of the request's bits
// 16 to 18.
bool RqmRegionUsable(const RqmRegion* region, uint32_t flags) {
    const RqmRegionInfo* info = Info(region);
    if (!info || !(info->flags & kRegionRegistered) || (info->flags & kRegionDisabled)) return false;
    bool special = info->flags & kRegionSpecial;
    if (!(flags & kAllocSubPool)) return !special;
    if (!special) return false;
    return ((flags & (1u << 16)) && (info->flags & kRegionSelector16)) ||
           ((flags & (1u << 17)) && (info->flags & kRegionSelector17)) ||
           ((flags & (1u << 18)) && (info->flags & kRegionSelector18));
}

// The region may be gone when this returns, so callers do it last. A grown region is released only
// when its free list covers its whole size, which means that used or deferred ranges keep it
// alive.
void RqmIdleCheck(RqmAdapter* adapter, HANDLE device, RqmRegion* region) {
    RqmRegionInfo* info = Info(region);
    if (info->flags & kRegionSpecial) return;
    if (info->kind == kKindAgp && !RqmAgpDecommit(adapter, device, region)) return;
    if ((info->flags & kRegionGrown) && !(info->flags & kRegionSplit) &&
        info->lists[kListFree].size == region->size && region->virtualAddress)
        RqmReleaseGrownRegion(adapter, device, region);
}

// Turns an offset in one region into an offset from the first AGP region. For a region at
// 0x5000000, a first region at 0x4000000 and an offset of 0x1000, the result is 0x1001000.
uint32_t RqmAgpPoolOffset(RqmAdapter* adapter, RqmRegion* region, uint32_t offset) {
    return offset + (region->blockChipAddress - adapter->pools[kKindAgp].blockChipAddress);
}

// ---------------------------------------------------------------------------
// Allocation.

namespace {

// Uses division, so the alignment need not be a power of two: 100 aligned to 32 gives 128. The
// result is cut to 32 bits.
uint32_t alignUp(uint64_t v, uint32_t a) { return uint32_t((v + a - 1) / a * a); }

// Splits a free node at offset cut; the part [cut, end) becomes a new node
// after it. Returns false when no node record can be had.
bool splitFree(RqmAdapter* adapter, HANDLE device, RqmRegionInfo* info, RqmRange* node, uint32_t cut) {
    // The cut must lie inside the node. A node at 0 of 0x3000 bytes cut at 0x1000 keeps 0x1000
    // bytes, and the new one gets 0x2000.
    RqmRange* tail = RqmNodeAlloc(adapter, device);
    if (!tail) return false;
    tail->flags = node->flags;
    tail->offset = cut;
    tail->size = node->offset + node->size - cut;
    node->size -= tail->size;
    RqmRange* head = &info->lists[kListFree];
    head->size -= tail->size;  // re-added by the insertion
    RqmListInsertAfter(head, node, tail);
    return true;
}

// Clips a node to the window [lo, hi) (offsets): the parts outside become
// free nodes of their own. False when the node lies wholly outside or a
// split could not be made.
bool clipToWindow(RqmAdapter* adapter, HANDLE device, RqmRegionInfo* info, RqmRange*& node, uint64_t lo,
                  uint64_t hi) {
    // A node spanning 0 to 0x4000 with a window of 0x1000 to 0x2000 ends up as three free nodes,
    // and the reference is moved to the middle one.
    uint64_t start = node->offset, end = uint64_t(node->offset) + node->size;
    if (end <= lo || start >= hi) return false;
    if (start < lo) {
        if (!splitFree(adapter, device, info, node, uint32_t(lo))) return false;
        node = node->next;  // the part inside the window
    }
    end = uint64_t(node->offset) + node->size;
    if (end > hi) {
        if (!splitFree(adapter, device, info, node, uint32_t(hi))) return false;
    }
    return true;
}

// First fit from either end of the region. Touching free nodes are gathered into a run, because
// differing flags can keep them apart; if the run is long enough its nodes are committed and
// merged, the excess on both sides is split off, and the rest moves to the used list.
void* tryRegion(RqmAdapter* adapter, HANDLE device, RqmRegion* region, uint32_t flags, uint32_t size,
                uint32_t alignment, const RqmWindow* window, RqmRange** rangeOut) {
    RqmRegionInfo* info = Info(region);
    const bool top = flags & kAllocTop;
    const bool special = info->flags & kRegionSpecial;
    // Ordinary regions hand out multiples of 32 bytes, special ones the exact size. Rounding near
    // the 32-bit limit wraps to a small number, which the next line catches.
    const uint32_t need = special ? size : alignUp(size, 32);
    if (need < size) return nullptr;
    const uint32_t align = alignment ? alignment : 1;
    // Alignment applies to the address and not to the offset, so the base that fits the kind is
    // added before rounding and taken off again later.
    const uint64_t base = info->kind <= kKindPciGart ? region->blockChipAddress : region->chipAddressLow;
    uint64_t lo = 0, hi = region->size;
    if (window) {
        // The window is given in GPU addresses and becomes offsets here: for a region at
        // 0x1000000, the window 0x1001000 to 0x1003000 becomes 0x1000 to 0x3000.
        uint64_t gpu = region->blockChipAddress;
        lo = window->low > gpu ? window->low - gpu : 0;
        hi = window->high > gpu ? window->high - gpu : 0;
        if (hi > region->size) hi = region->size;
        if (lo >= hi) return nullptr;
    }
    RqmRange* head = &info->lists[kListFree];
    auto step = [&](RqmRange* n) { return top ? n->prev : n->next; };
    RqmRange* c = top ? head->prev : head->next;
    while (c != head) {
        if (window && !clipToWindow(adapter, device, info, c, lo, hi)) {
            c = step(c);
            continue;
        }
        // Build the run in the scan direction.
        uint64_t runLow = c->offset, runHigh = uint64_t(c->offset) + c->size, total = c->size;
        RqmRange* last = c;
        // The run ends at the first gap, or at a neighbour that cannot be clipped to the window.
        for (RqmRange* n = step(c); n != head; n = step(n)) {
            bool touches = top ? uint64_t(n->offset) + n->size == runLow : n->offset == runHigh;
            if (!touches) break;
            if (window && !clipToWindow(adapter, device, info, n, lo, hi)) break;
            if (top) runLow = n->offset; else runHigh = uint64_t(n->offset) + n->size;
            total += n->size;
            last = n;
        }
        uint64_t start, padding;
        if (!top) {
            // The padding lies below the block. With base 0, a run starting at 0x1100 and an
            // alignment of 0x1000, the start is 0x2000 and the padding 0xF00.
            start = alignUp(runLow + base, align);
            padding = start - (runLow + base);
        } else {
            // Without this test the subtraction below would wrap when the run ends lower than the
            // size needed.
            if (runHigh + base < need) {
                c = step(last);
                continue;
            }
            // From the top the padding lies above the block. With base 0, a run ending at 0x5000,
            // a need of 0x1800 and an alignment of 0x1000, the last position is 0x3800, the start
            // 0x3000 and the padding 0x800.
            uint64_t lastPos = runHigh + base - need;
            start = lastPos / align * align;
            padding = lastPos % align;
        }
        if (total < need + padding) {
            // Skips the whole run, since starting at a later node of it would leave no more room.
            c = step(last);
            continue;
        }
        // Walk the run, committing and merging what the need takes.
        uint64_t remaining = need + padding;
        bool refused = false;
        RqmRange* first = c;
        RqmRange* n = c;
        while (true) {
            // The last node may be needed only in part: 0x3000 bytes from two nodes of 0x2000 take
            // 0x2000 and then 0x1000. An uncommitted AGP node is asked to commit just that part.
            uint32_t take = uint32_t(remaining < n->size ? remaining : n->size);
            if (info->kind == kKindAgp && (n->flags & kRangeUncommitted) &&
                !RqmAgpCommit(adapter, device, region, n, take, top)) {
                refused = true;
                break;
            }
            remaining -= take;
            if (n != first) {
                // Unlinked by hand, because the bytes stay on the free list inside the first node
                // and the head's total must not change.
                n->prev->next = n->next;
                n->next->prev = n->prev;
                first->size += n->size;
                // From the top the run grows downwards, so the merged node starts where the lower
                // neighbour did.
                if (top) first->offset = n->offset;
                RqmRange* gone = n;
                n = first;
                RqmNodeFree(adapter, gone);
            }
            if (remaining == 0) break;
            n = step(first);
            if (n == head) break;
        }
        if (refused) {
            // The nodes merged so far stay free as one larger node, and the search goes on behind
            // it.
            c = step(c);
            continue;
        }
        RqmRange* r = first;
        uint64_t offsetStart = start - base;
        if (offsetStart < r->offset) return nullptr;
        if (offsetStart > r->offset) {
            // The part below the start becomes a free node in front of the range: padding when
            // allocating from the bottom, the unused lower end when allocating from the top.
            // Failing here leaves the merged node free.
            RqmRange* low = RqmNodeAlloc(adapter, device);
            if (!low) return nullptr;
            low->flags = r->flags;
            low->offset = r->offset;
            low->size = uint32_t(offsetStart - r->offset);
            r->offset = uint32_t(offsetStart);
            r->size -= low->size;
            head->size -= low->size;
            RqmListInsertAfter(head, r->prev, low);
        }
        if (r->size > need) {
            // Without a node record the range keeps the excess bytes.
            RqmRange* up = RqmNodeAlloc(adapter, device);
            if (up) {
                up->flags = r->flags;
                up->offset = r->offset + need;
                up->size = r->size - need;
                r->size = need;
                head->size -= up->size;
                RqmListInsertAfter(head, r, up);
            }
        }
        // Must follow both splits, so that the size leaving the free total is the size entering
        // the used one.
        RqmListUnlink(head, r);
        RqmListPushHead(&info->lists[kListUsed], r);
        // Only the low eight bits of the region's id fit into the range's flags.
        r->flags |= (info->id & 0xFF) << kRangeIdShift;
        void* cpu = Ulong32ToPtr(region->virtualAddress + r->offset);
        // A region without a CPU mapping has a zero virtual address, and there is nothing to clear
        // through.
        if ((flags & kAllocZero) && region->virtualAddress) std::memset(cpu, 0, r->size);
        *rangeOut = r;
        return cpu;
    }
    return nullptr;
}

}  // namespace

// Tries the requested kinds from the lowest bit up and finishes one before starting the next. Both
// results are null on failure.
void* RqmPoolAlloc(RqmAdapter* adapter, HANDLE device, uint32_t flags, uint32_t size, uint32_t alignment,
                   const RqmWindow* window, RqmRange** rangeOut, RqmRegion** regionOut) {
    RqmRange* dummyRange;
    RqmRegion* dummyRegion;
    if (!rangeOut) rangeOut = &dummyRange;
    if (!regionOut) regionOut = &dummyRegion;
    *rangeOut = nullptr;
    *regionOut = nullptr;
    if (!adapter || size == 0 || (flags & kAllocTop && flags & kAllocBottom) || !PoolParams(adapter)) return nullptr;
    if (!(flags & (kAllocTop | kAllocBottom))) flags |= kAllocBottom;
    for (uint32_t k = 0; k < kPoolKinds; ++k) {
        if (!(flags & (1u << k))) continue;
        bool grew = false;
        while (true) {
            for (RqmRegion* r = &adapter->pools[k]; r; r = NextRegion(r)) {
                // A cheap first test only: enough free bytes in total may still lie in pieces that
                // are too small.
                if (!RqmRegionUsable(r, flags) || Info(r)->lists[kListFree].size < size) continue;
                if (void* p = tryRegion(adapter, device, r, flags, size, alignment, window, rangeOut)) {
                    *regionOut = r;
                    return p;
                }
            }
            // Each kind may grow once and is then searched a second time. A sub-pool request does
            // not grow anything.
            if (grew || (flags & kAllocSubPool) || !RqmPoolGrow(device, adapter, k, size)) break;
            grew = true;
        }
    }
    return nullptr;
}

// ---------------------------------------------------------------------------
// Free, defer, reclaim, trim.

uint32_t RqmPoolFree(RqmAdapter* adapter, HANDLE device, RqmRegion* region, RqmRange* range) {
    if (!adapter || !region || !range || !Info(region)) return 0;
    RqmRegionInfo* info = Info(region);
    // The range must really be on this region's used list, as the unlink does not check;
    // RqmPoolHoldsRange can tell beforehand.
    RqmListUnlink(&info->lists[kListUsed], range);
    // Bits left over from use would make the flags differ from those of free neighbours and stop
    // them from merging.
    range->flags &= kRangeKeptOnFree;
    RqmFreeListInsert(adapter, info, range);
    RqmIdleCheck(adapter, device, region);
    return 1;
}

RqmRange* RqmPoolFindRange(RqmAdapter* adapter, uint32_t kindMask, const void* cpu, RqmRegion** regionOut) {
    uint32_t a = PtrToUlong32(cpu);
    for (uint32_t k = 0; k < kPoolKinds; ++k) {
        if (!(kindMask & (1u << k))) continue;
        for (RqmRegion* r = &adapter->pools[k]; r; r = NextRegion(r)) {
            RqmRegionInfo* info = Info(r);
            if (!info || !(info->flags & kRegionRegistered) || !r->virtualAddress) continue;
            // The lower bound is tested first, so the subtraction cannot wrap. An address inside a
            // range is found as well as its start, while the end is excluded.
            if (a < r->virtualAddress || a - r->virtualAddress >= r->size) continue;
            uint32_t off = a - r->virtualAddress;
            RqmRange* head = &info->lists[kListUsed];
            for (RqmRange* n = head->next; n != head; n = n->next) {
                if (off >= n->offset && off - n->offset < n->size) {
                    if (regionOut) *regionOut = r;
                    return n;
                }
            }
        }
    }
    return nullptr;
}

// An address in no used range answers 1, as there is nothing to free. That includes a range
// already deferred, because only the used lists are searched.
uint32_t RqmPoolFreeAt(RqmAdapter* adapter, HANDLE device, const void* cpu) {
    RqmRegion* region = nullptr;
    RqmRange* range = RqmPoolFindRange(adapter, kAllocKindMask, cpu, &region);
    if (!range) return 1;
    return RqmPoolFree(adapter, device, region, range);
}

namespace {
uint64_t stamp(uint32_t low, uint32_t high) { return (uint64_t(high) << 32) | low; }
}  // namespace

uint32_t RqmPoolDefer(HANDLE device, RqmAdapter* adapter, RqmRegion* region, RqmRange* range, uint32_t condition,
                      uint32_t stampLow, uint32_t stampHigh, RqmDeferCallback callback, void* argument) {
    if (!adapter || !region || !range) return 0;
    // The record is obtained before the range leaves the used list, so a failure changes nothing.
    RqmDeferredRange* d = RqmDeferredAlloc(adapter, device);
    if (!d) return 0;
    RqmRegionInfo* info = Info(region);
    RqmListUnlink(&info->lists[kListUsed], range);
    // The link's copy of the size keeps the deferred total right. The range itself is on no list
    // until it is reclaimed.
    d->link.flags = range->flags;
    d->link.size = range->size;
    d->link.offset = range->offset;
    d->range = range;
    d->callback = callback;
    d->argument = argument;
    d->condition = condition;
    d->stampLow = stampLow;
    d->stampHigh = stampHigh;
    RqmRange* head = &info->lists[kListDeferred];
    RqmRange* at = head;
    uint64_t mine = stamp(stampLow, stampHigh);
    // Keeps the list newest first. With stamps 9 and 5 present, 7 goes between them, and an equal
    // stamp goes in front of the one already there.
    while (at->next != head) {
        auto* other = reinterpret_cast<RqmDeferredRange*>(at->next);
        if (stamp(other->stampLow, other->stampHigh) <= mine) break;
        at = at->next;
    }
    RqmListInsertAfter(head, at, &d->link);
    return 1;
}

uint32_t RqmPoolReclaimRegion(RqmAdapter* adapter, HANDLE device, RqmRegion* region, uint64_t second,
                              uint64_t first, uint32_t filter) {
    RqmRegionInfo* info = Info(region);
    if (!info) return 0;
    RqmRange* head = &info->lists[kListDeferred];
    // A condition bit outside the filter holds the range back: one waiting on both queues is not
    // freed by a pass whose filter names only one.
    const uint32_t allowed = filter | kDeferFirstStamp | kDeferSecondStamp;
    bool freed = false;
    // Starts at the tail, where the oldest stamps are. The neighbour is remembered first because a
    // released record is wiped.
    for (RqmRange* n = head->prev; n != head;) {
        auto* d = reinterpret_cast<RqmDeferredRange*>(n);
        RqmRange* towardsHead = n->prev;
        uint64_t ts = stamp(d->stampLow, d->stampHigh);
        bool passes = (d->condition & ~allowed) == 0;
        bool release = false;
        // An entry of this sort that is not yet due does not end the walk, since the entries
        // behind it may wait on the other stamp. One with neither stamp bit is left on the list.
        if (d->condition & kDeferFirstStamp) {
            release = passes && first >= ts;
        } else if (d->condition & kDeferSecondStamp) {
            if (second < ts) break;  // everything newer waits too
            release = passes;
        }
        if (release) {
            RqmListUnlink(head, n);
            RqmRange* range = d->range;
            range->flags &= kRangeKeptOnFree;
            RqmFreeListInsert(adapter, info, range);
            if (d->callback) d->callback(adapter, region, range, device, d->argument);
            RqmDeferredFree(adapter, d);
            freed = true;
        }
        n = towardsHead;
    }
    // Done once after the walk, because the check can release the region whose list is being read.
    if (freed) RqmIdleCheck(adapter, device, region);
    return freed ? 1 : 0;
}

uint32_t RqmPoolReclaim(RqmAdapter* adapter, HANDLE device, uint32_t kindMask, uint64_t second, uint64_t first,
                        uint32_t filter) {
    uint32_t any = 0;
    for (uint32_t k = 0; k < kPoolKinds; ++k) {
        if (!(kindMask & (1u << k))) continue;
        RqmRegion* r = &adapter->pools[k];
        while (r) {
            // A reclaim can release the region it frees into: step first.
            RqmRegion* next = NextRegion(r);
            if (Info(r) && (Info(r)->flags & kRegionRegistered))
                any |= RqmPoolReclaimRegion(adapter, device, r, second, first, filter);
            r = next;
        }
    }
    return any;
}

uint32_t RqmPoolTrim(RqmAdapter* adapter, HANDLE device, RqmRegion* region, RqmRange* range, uint32_t newSize,
                     bool freeTail) {
    if (!adapter || !region || !range) return 0;
    // A trim cannot enlarge: an equal size succeeds with nothing to do, and a larger one is
    // refused.
    if (newSize >= range->size) return newSize == range->size ? 1 : 0;
    RqmRange* tail = RqmNodeAlloc(adapter, device);
    if (!tail) return 0;
    RqmRegionInfo* info = Info(region);
    tail->flags = range->flags & kRangeKeptOnFree;
    // Cutting a range at 0x1000 from 0x4000 to 0x1000 bytes gives a tail at 0x2000 of 0x3000
    // bytes.
    tail->offset = range->offset + newSize;
    tail->size = range->size - newSize;
    range->size = newSize;
    RqmRange* used = &info->lists[kListUsed];
    // The tail leaves the used total here, and the insertion below counts it again on whichever
    // list receives it.
    used->size -= tail->size;
    if (freeTail) {
        RqmFreeListInsert(adapter, info, tail);
        RqmIdleCheck(adapter, device, region);
    } else {
        RqmListInsertAfter(used, range, tail);
    }
    return 1;
}

// ---------------------------------------------------------------------------
// Lookups.

uint32_t RqmPoolFindTagged(RqmAdapter* adapter, uint32_t kindMask, uint32_t tagBits, RqmRange** rangeOut,
                           RqmRegion** regionOut) {
    for (uint32_t k = 0; k < kPoolKinds; ++k) {
        if (!(kindMask & (1u << k))) continue;
        for (RqmRegion* r = &adapter->pools[k]; r; r = NextRegion(r)) {
            RqmRegionInfo* info = Info(r);
            if (!info || !(info->flags & kRegionRegistered)) continue;
            RqmRange* head = &info->lists[kListUsed];
            for (RqmRange* n = head->next; n != head; n = n->next) {
                // Every requested bit must be set. The answer is the CPU address as a 32-bit
                // number, or 0 when no used range matches.
                if ((n->flags & tagBits) == tagBits) {
                    if (rangeOut) *rangeOut = n;
                    if (regionOut) *regionOut = r;
                    return r->virtualAddress + n->offset;
                }
            }
        }
    }
    return 0;
}

RqmRegion* RqmPoolFindRegionById(RqmAdapter* adapter, uint32_t kindMask, uint32_t id) {
    for (uint32_t k = 0; k < kPoolKinds; ++k) {
        if (!(kindMask & (1u << k))) continue;
        for (RqmRegion* r = &adapter->pools[k]; r; r = NextRegion(r)) {
            RqmRegionInfo* info = Info(r);
            // Compares the full id, not the eight bits kept in a range's flags.
            if (info && (info->flags & kRegionRegistered) && info->id == id) return r;
        }
    }
    return nullptr;
}

RqmRegion* RqmPoolFindRegionByFlags(RqmAdapter* adapter, uint32_t kindMask, uint32_t flagBits) {
    for (uint32_t k = 0; k < kPoolKinds; ++k) {
        if (!(kindMask & (1u << k))) continue;
        for (RqmRegion* r = &adapter->pools[k]; r; r = NextRegion(r)) {
            RqmRegionInfo* info = Info(r);
            // Registration is not required here, unlike in the lookup by id.
            if (info && (info->flags & flagBits) == flagBits) return r;
        }
    }
    return nullptr;
}

// Compares pointers only and does not read the range, so even a pointer to a record already given
// back can be tested.
uint32_t RqmPoolHoldsRange(RqmAdapter*, RqmRegion* region, RqmRange* range) {
    RqmRegionInfo* info = region ? Info(region) : nullptr;
    if (!info || !range) return 0;
    RqmRange* head = &info->lists[kListUsed];
    for (RqmRange* n = head->next; n != head; n = n->next)
        if (n == range) return 1;
    return 0;
}

// ---------------------------------------------------------------------------
// Per-kind queries.

namespace {
template <typename F>
void eachRegistered(RqmAdapter* adapter, uint32_t kind, F f) {
    // A null adapter or an unknown kind visits no region, so the queries built on this answer 0.
    if (!adapter || kind >= kPoolKinds) return;
    for (RqmRegion* r = &adapter->pools[kind]; r; r = NextRegion(r)) {
        RqmRegionInfo* info = Info(r);
        if (info && (info->flags & kRegionRegistered)) f(r, info);
    }
}
}  // namespace

uint32_t RqmPoolTotalBytes(RqmAdapter* adapter, uint32_t kind) {
    uint32_t sum = 0;
    eachRegistered(adapter, kind, [&](RqmRegion* r, RqmRegionInfo* i) {
        if (!(i->flags & kRegionDisabled)) sum += r->size;
    });
    return sum;
}

uint32_t RqmPoolFreeBytes(RqmAdapter* adapter, uint32_t kind) {
    uint32_t sum = 0;
    eachRegistered(adapter, kind, [&](RqmRegion*, RqmRegionInfo* i) {
        // Special regions are left out of the free bytes, because an ordinary request cannot draw
        // on them.
        if (!(i->flags & (kRegionDisabled | kRegionSpecial))) sum += i->lists[kListFree].size;
    });
    return sum;
}

uint32_t RqmPoolUsedBytes(RqmAdapter* adapter, uint32_t kind) {
    uint32_t sum = 0;
    eachRegistered(adapter, kind, [&](RqmRegion* r, RqmRegionInfo* i) {
        // A special region counts as used in full, however much of it is free inside: one of
        // 0x200000 bytes adds 0x200000.
        if (i->flags & kRegionSpecial) sum += r->size;
        else if (!(i->flags & kRegionDisabled)) sum += i->lists[kListUsed].size;
    });
    return sum;
}

uint32_t RqmPoolDeferredBytes(RqmAdapter* adapter, uint32_t kind) {
    uint32_t sum = 0;
    eachRegistered(adapter, kind, [&](RqmRegion*, RqmRegionInfo* i) {
        if (!(i->flags & (kRegionDisabled | kRegionSpecial))) sum += i->lists[kListDeferred].size;
    });
    return sum;
}

uint32_t RqmPoolLowestGpuAddress(RqmAdapter* adapter, uint32_t kind) {
    uint32_t low = 0;
    bool any = false;
    eachRegistered(adapter, kind, [&](RqmRegion* r, RqmRegionInfo*) {
        // The separate marker lets a region at address 0 count as the lowest, instead of looking
        // like no region found yet.
        if (r->size && (!any || r->blockChipAddress < low)) {
            low = r->blockChipAddress;
            any = true;
        }
    });
    return low;
}

uint64_t RqmPoolLowestBusAddress(RqmAdapter* adapter, uint32_t kind) {
    uint64_t low = 0;
    bool any = false;
    eachRegistered(adapter, kind, [&](RqmRegion* r, RqmRegionInfo*) {
        uint64_t b = stamp(r->chipAddressLow, r->chipAddressHigh);
        if (r->size && (!any || b < low)) {
            low = b;
            any = true;
        }
    });
    return low;
}

uint32_t RqmPoolCpuBase(RqmAdapter* adapter, uint32_t kind) {
    uint32_t base = 0;
    eachRegistered(adapter, kind, [&](RqmRegion* r, RqmRegionInfo*) {
        // Takes the first region that has both a size and a CPU mapping, not the lowest address.
        if (!base && r->size) base = r->virtualAddress;
    });
    return base;
}

// ---------------------------------------------------------------------------
// General-purpose allocator.

namespace {
constexpr uint32_t kPoolMagic0 = 0x31A879FD;
constexpr uint32_t kPoolMagic1 = 0xAB6F2C5E;
constexpr uint32_t kMiniportMagic = 0xABCD1234;
constexpr uint32_t kEngineMagic = 0xDEADBEEF;

// Stands in front of each block from RqmAllocMem, so that RqmFreeMem can tell where the block came
// from. Range and region are filled in for pool blocks only.
struct MemHeader {
    uint32_t w0;
    uint32_t kind;
    uint32_t range;
    uint32_t region;
};
// The allocation adds a literal 16 to the size, which must match the step from header to payload.
static_assert(sizeof(MemHeader) == 16);

// An adapter without a memory state is simply not locked.
void lock(RqmAdapter* a) {
    if (RqmMemState* s = MemState(a)) RqmAcquireLock(s);
}
void unlock(RqmAdapter* a) {
    if (RqmMemState* s = MemState(a)) RqmReleaseLock(s);
}
}  // namespace

void* RqmAllocMem(void* client, RqmAdapter* adapter, const HANDLE* device, uint32_t flags, uint32_t size,
                  uint32_t) {
    // Keeps the size plus the header from wrapping to a small number.
    if (size > 0xFFFFFFFFu - 16) return nullptr;
    MemHeader* h = nullptr;
    // The pool serves the request only when client, adapter and device are all given; otherwise a
    // paged block is used, and its marker records whether there was a device handle.
    if (client && adapter && device) {
        RqmRange* range = nullptr;
        RqmRegion* region = nullptr;
        lock(adapter);
        h = static_cast<MemHeader*>(RqmPoolAlloc(adapter, *device, (flags & 1) ? 0x90000010 : 0x80000010, size + 16,
                                                 1, nullptr, &range, &region));
        unlock(adapter);
        if (!h) return nullptr;
        *h = {kPoolMagic0, kPoolMagic1, PtrToUlong32(range), PtrToUlong32(region)};
    } else {
        h = static_cast<MemHeader*>(RqmAllocPagedBlock(device, size + 16, flags == 1));
        if (!h) return nullptr;
        *h = {0, device && *device ? kMiniportMagic : kEngineMagic, 0, 0};
    }
    return h + 1;
}

uint32_t RqmFreeMem(void*, RqmAdapter* adapter, const HANDLE* device, void* p, uint32_t) {
    if (!p) return 1;
    MemHeader* h = static_cast<MemHeader*>(p) - 1;
    switch (h->kind) {
        case kPoolMagic1: {
            if (!adapter || !device) return 0;
            RqmRange* range = Ulong32ToPtr<RqmRange>(h->range);
            RqmRegion* region = Ulong32ToPtr<RqmRegion>(h->region);
            // Wiped before the block is freed, since the memory may belong to someone else or be
            // gone afterwards. The range and region pointers have to be read out first.
            std::memset(h, 0, sizeof(*h));
            lock(adapter);
            uint32_t ok = RqmPoolFree(adapter, *device, region, range);
            unlock(adapter);
            return ok;
        }
        case kMiniportMagic:
            // Refused before the marker is cleared, so the block can still be freed later with a
            // valid handle.
            if (!device || !*device) return 0;
            h->kind = 0;
            return RqmFreePagedBlock(device, h);
        case kEngineMagic:
            h->kind = 0;
            RqmOs().freeMem(h);
            return 1;
        default:
            return 0;
    }
}

// The device address of a pointer into the pools: the engine reaches a
// range at its region's GPU address plus the pointer's offset in the
// region. Pageable regions have no device address (0xFFFFFFFF), so their
// pointers answer 0 like a pointer no region holds.
uint32_t RqmPoolDeviceAddress(RqmAdapter* adapter, uint32_t kindMask, const void* cpu) {
    if (!adapter || !cpu) return 0;
    lock(adapter);
    RqmRegion* region = nullptr;
    // Only used ranges are searched, so a pointer into free or deferred memory answers 0 as well.
    RqmRange* range = RqmPoolFindRange(adapter, kindMask, cpu, &region);
    uint32_t address = 0;
    // Worked out under the lock, while the region is known to exist. For a region mapped at
    // 0xA0000000 with GPU address 0x10000000, the pointer 0xA0002000 gives 0x10002000.
    if (range && region->blockChipAddress != 0xFFFFFFFF)
        address = region->blockChipAddress + (PtrToUlong32(cpu) - region->virtualAddress);
    unlock(adapter);
    return address;
}

}  // namespace rqm
