/*
 * Changes how much memory the pools own and how it is divided into regions. Growth takes a zeroed
 * item from the spare list, backs it with paged or GART memory, registers it and chains it behind
 * its kind's head region; release undoes that once the region is wholly free. AGP commit and
 * decommit split free nodes so that only part of a node changes state, while carving cuts one
 * region into three that merging can rejoin. The adapter carries the shared state, and range nodes
 * must leave a region's lists before its item is recycled, because the list heads live inside the
 * item.
 */
#include "display/rqm/pool_growth.h"

#include <cstring>

#include "display/rqm/rqm_os.h"
#include "display/rqm/views.h"

namespace rqm {

// ---------------------------------------------------------------------------
// Spare region items.

bool RqmSparePrime(RqmAdapter* adapter, HANDLE device, uint32_t pages) {
    // The block is cut into items that are threaded onto the spare list through nextSpare. Its
    // start address is not kept, so the items stay in circulation through take and return. A
    // remainder too small for a whole item is left unused.
    RqmPoolParams* pp = PoolParams(adapter);
    uint32_t bytes = pages * pp->pageSize;
    auto* raw = static_cast<uint8_t*>(RqmAllocPagedBlock(&device, bytes, true));
    if (!raw) return false;
    for (uint32_t i = 0; i + sizeof(RqmSpareItem) <= bytes; i += sizeof(RqmSpareItem)) {
        auto* item = reinterpret_cast<RqmSpareItem*>(raw + i);
        item->nextSpare = pp->spares;
        pp->spares = item;
    }
    return true;
}

RqmSpareItem* RqmTakeSpareItem(RqmAdapter* adapter, HANDLE device) {
    RqmPoolParams* pp = PoolParams(adapter);
    // An empty list is refilled with one page of items, so null comes back only when that
    // allocation fails.
    if (!pp->spares && !RqmSparePrime(adapter, device, 1)) return nullptr;
    RqmSpareItem* item = pp->spares;
    pp->spares = item->nextSpare;
    std::memset(item, 0, sizeof(*item));
    // The region finds its bookkeeping through this 32-bit address of the info in the same item.
    // Zeroing has just wiped it, so it must be set after the memset.
    item->region.reserved = PtrToUlong32(&item->info);
    return item;
}

void RqmReturnSpareItem(RqmAdapter* adapter, RqmSpareItem* item) {
    RqmPoolParams* pp = PoolParams(adapter);
    // Wipes the region, its info and the list heads in one go. The caller must already have
    // unlinked the region from its chain and moved or freed its range nodes.
    std::memset(item, 0, sizeof(*item));
    item->nextSpare = pp->spares;
    pp->spares = item;
}

namespace {

// Valid only for regions that live in a spare item, since the region's address is taken as the
// item's address. The head regions embedded in adapter->pools must not be passed.
RqmSpareItem* itemOf(RqmRegion* region) { return reinterpret_cast<RqmSpareItem*>(region); }

void appendToChain(RqmAdapter* adapter, uint32_t kind, RqmRegion* region) {
    // The walk starts at the head region embedded in the adapter, so the chain always has at least
    // one element and needs no empty case.
    RqmRegion* r = &adapter->pools[kind];
    while (NextRegion(r)) r = NextRegion(r);
    r->next = PtrToUlong32(region);
    region->next = 0;
}

void unlinkFromChain(RqmAdapter* adapter, uint32_t kind, RqmRegion* region) {
    // Compares successors only, so the embedded head can never be removed. A region that is not in
    // the chain leaves it unchanged.
    for (RqmRegion* r = &adapter->pools[kind]; r; r = NextRegion(r)) {
        if (NextRegion(r) == region) {
            r->next = region->next;
            return;
        }
    }
}

uint32_t growthOption(RqmAdapter* adapter, uint32_t kind) {
    RqmPoolParams* pp = PoolParams(adapter);
    // A nonzero override wins for pageable memory. Otherwise the size comes from the options, and
    // 0, also returned when there are no options, makes RqmPoolGrow refuse.
    if (kind == kKindPageable && pp->pageableGrowthOverride) return pp->pageableGrowthOverride;
    RqmOptions* o = Options(adapter);
    return o ? o->growthSize[kind] : 0;
}

// Uses division rather than a mask, so the unit need not be a power of two but must not be 0. The
// sum is formed in 64 bits and the result cut to 32: 0x1001 with unit 0x1000 gives 0x2000.
uint32_t roundUp(uint64_t v, uint32_t a) { return uint32_t((v + a - 1) / a * a); }

bool growPageable(HANDLE device, RqmSpareItem* item, uint32_t n) {
    // The 31 extra bytes leave room to align the base to 32 and still have n usable bytes: a block
    // at 0x1004 gives base 0x1020, 28 bytes in.
    auto* raw = static_cast<uint8_t*>(RqmAllocPagedBlock(&device, n + 31, true));
    if (!raw) return false;
    uint32_t base = roundUp(PtrToUlong32(raw), 32);
    // The unaligned address is kept because freeing needs it, not the rounded base.
    item->info.raw = raw;
    // Records which way the block is to be freed; RqmReleaseGrownRegion picks its call by this
    // flag.
    item->info.flags |= device ? kRegionPagedBlock : kRegionEngineMemory;
    item->region.chipAddressLow = base;
    item->region.virtualAddress = base;
    item->region.size = n;
    // This value stands for no GPU block address; finishDerived passes it on unchanged instead of
    // adding an offset to it.
    item->region.blockChipAddress = 0xFFFFFFFF;
    return true;
}

bool growGart(RqmAdapter* adapter, HANDLE device, RqmSpareItem* item, uint32_t n, RqmRegion** reused) {
    RqmRegion* placeholder = nullptr;
    for (RqmRegion* r = NextRegion(&adapter->pools[kKindPciGart]); r; r = NextRegion(r)) {
        // Only a placeholder of exactly this size can be reused, as its address range has to fit
        // the new block. RqmPoolGrow may call again with a smaller n, and the search is then
        // repeated for that size.
        if (Info(r)->flags == kRegionPlaceholder && r->size == n) {
            placeholder = r;
            break;
        }
    }
    uint32_t address = placeholder ? placeholder->blockChipAddress : 0xFFFFFFFF;
    if (!RqmAllocGartBlock(&device, n, address, &item->region)) return false;
    *reused = placeholder;
    return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// Growth and release.

uint32_t RqmPoolGrow(HANDLE device, RqmAdapter* adapter, uint32_t kind, uint32_t size) {
    if (kind >= kPoolKinds || size == 0 || !PoolParams(adapter)) return 0;
    // Only the pageable and GART kinds can grow, and only with a nonzero growth size.
    uint32_t g = growthOption(adapter, kind);
    if (g == 0 || (kind != kKindPageable && kind != kKindPciGart)) return 0;
    RqmSpareItem* item = RqmTakeSpareItem(adapter, device);
    if (!item) return 0;
    const uint32_t page = PoolParams(adapter)->pageSize;
    // Starts from the larger of the request and the configured growth size, rounded up to whole
    // pages.
    uint64_t n = roundUp(size > g ? size : g, page);
    bool ok = false;
    RqmRegion* reused = nullptr;
    // Halves the attempt after each failure but never goes below the request. With size 0x3000,
    // growth size 0x10000 and page 0x1000 it tries 0x10000, 0x8000 and 0x4000, then stops because
    // 0x2000 is too small.
    while (n >= size && n >= page) {
        n = roundUp(n, page);
        ok = kind == kKindPageable ? growPageable(device, item, uint32_t(n))
                                   : growGart(adapter, device, item, uint32_t(n), &reused);
        if (ok || n <= page) break;
        n /= 2;
    }
    if (!ok) {
        RqmReturnSpareItem(adapter, item);
        return 0;
    }
    item->info.flags |= kRegionGrown;
    // growGart hands the whole region structure to RqmAllocGartBlock, so the link to info is set
    // again before registration uses it.
    item->region.reserved = PtrToUlong32(&item->info);
    // Registration comes before chaining, so a failure here needs no unlinking.
    if (!RqmRegisterRegion(adapter, device, &item->region, kind, kRangeUncommitted, true)) {
        // Hand the memory back; the region never became visible.
        if (kind == kKindPageable) RqmFreePagedBlock(&device, item->info.raw);
        else RqmFreeGartBlock(&device, &item->region);
        RqmReturnSpareItem(adapter, item);
        return 0;
    }
    // The new block has taken over the placeholder's address, so the placeholder leaves the chain
    // and its item is recycled. Left in place, it could offer the same address to a later growth.
    if (reused) {
        unlinkFromChain(adapter, kind, reused);
        RqmReturnSpareItem(adapter, itemOf(reused));
    }
    appendToChain(adapter, kind, &item->region);
    if (kind <= kKindContig) RqmMarkViewsChanged(adapter, kind, kViewRegionsAdded);
    return 1;
}

bool RqmReleaseGrownRegion(RqmAdapter* adapter, HANDLE device, RqmRegion* region) {
    RqmRegionInfo* info = Info(region);
    // A region without a CPU address, such as a placeholder, is refused, and so is one whose free
    // bytes do not add up to its full size, since something in it is still used or deferred.
    if (!region->virtualAddress || info->lists[kListFree].size != region->size) return false;
    uint32_t kind = info->kind;
    bool placeholder = false;
    if (kind == kKindPageable) {
        if (info->flags & kRegionPagedBlock) {
            // The memory goes first: if this call fails, the region and its lists are still
            // intact.
            if (!RqmFreePagedBlock(&device, info->raw)) return false;
        } else {
            RqmOs().freeMem(info->raw);
        }
    } else if (kind == kKindPciGart) {
        if (!RqmFreeGartBlock(&device, region)) return false;
        // A GART region with others behind it stays in the chain as a placeholder; the last one is
        // removed outright.
        placeholder = NextRegion(region) != nullptr;
    } else {
        return false;
    }
    // The nodes come from a separate node pool and must go back before the item, and the list head
    // with it, is wiped.
    RqmRange* head = &info->lists[kListFree];
    while (head->next != head) {
        RqmRange* n = head->next;
        RqmListUnlink(head, n);
        RqmNodeFree(adapter, n);
    }
    if (placeholder) {
        // Keeps its GART address so the regions behind it keep their order.
        info->flags = kRegionPlaceholder;
        // Size and blockChipAddress are left alone because growGart matches on the one and reuses
        // the other. The plain assignment to flags above matters too, as growGart tests for
        // equality.
        info->id = 0;
        region->cached = 0;
        region->virtualAddress = 0;
    } else {
        unlinkFromChain(adapter, kind, region);
        RqmReturnSpareItem(adapter, itemOf(region));
    }
    if (kind <= kKindContig) RqmMarkViewsChanged(adapter, kind, kViewRegionsRemoved);
    return true;
}

// ---------------------------------------------------------------------------
// AGP commitment.

bool RqmAgpCommit(RqmAdapter* adapter, HANDLE device, RqmRegion* region, RqmRange* node, uint32_t bytes, bool top) {
    // Commits part or all of a free, uncommitted node. On success node describes the committed
    // part, so the caller can go on using it, and the remainder becomes a new uncommitted node
    // beside it.
    RqmRegionInfo* info = Info(region);
    RqmPoolParams* pp = PoolParams(adapter);
    if (!(info->flags & kRegionRegistered) || info->kind != kKindAgp || !(node->flags & kRangeUncommitted))
        return false;
    const uint32_t chunk = pp->commitChunk;
    const uint32_t e = node->size;
    // Whole chunks are committed, capped at the node's size. For a node at 0x10000 of size
    // 0x50000, chunk 0x10000 and bytes 0x12000, d is 0x20000; with top set, node becomes 0x40000
    // to 0x60000 and the rest keeps 0x10000 to 0x40000.
    uint32_t d = roundUp(bytes, chunk);
    if (d > e) d = e;
    RqmRange* rest = nullptr;
    // The node for the remainder is obtained before any memory is committed, so running out of
    // nodes changes nothing.
    if (d < e && !(rest = RqmNodeAlloc(adapter, device))) return false;
    uint32_t poolOffset = RqmAgpPoolOffset(adapter, region, node->offset) + (top ? e - d : 0);
    auto refuse = [&] {
        if (rest) RqmNodeFree(adapter, rest);
        return false;
    };
    if (d % pp->pageSize || poolOffset % pp->pageSize) return refuse();
    // The first agpCommittedPages pages of the pool are permanently committed, and chunks starting
    // below that limit need no request.
    uint64_t permanent = uint64_t(adapter->agpCommittedPages) * pp->pageSize;
    for (uint64_t o = poolOffset; o < uint64_t(poolOffset) + d; o += chunk) {
        if (o < permanent) continue;
        uint32_t in[2] = {uint32_t(o), chunk};
        if (!RqmIoctl(&device, kvl::IOCTL_KVL_COMMIT_AGP_MEMORY, in, 8, nullptr, 0)) return refuse();
    }
    Words(adapter).committedAgp += d;
    if (rest) {
        RqmRange* head = &info->lists[kListFree];
        rest->flags = kRangeUncommitted;
        rest->size = e - d;
        // Splitting must not change the list's byte total. The remainder is taken off here because
        // inserting it adds its size again.
        head->size -= rest->size;
        if (top) {
            rest->offset = node->offset;
            node->offset += e - d;
            node->size = d;
            // The remainder lies below the committed part, so it goes in before node to keep the
            // list ordered by offset.
            RqmListInsertAfter(head, node->prev, rest);
        } else {
            rest->offset = node->offset + d;
            node->size = d;
            RqmListInsertAfter(head, node, rest);
        }
    }
    // The flags change only after every chunk has been committed and the node has been cut to
    // size.
    node->flags = (node->flags | kRangeCommitted) & ~kRangeUncommitted;
    return true;
}

namespace {
uint32_t committedRanges(RqmAdapter* adapter) {
    uint32_t count = 0;
    // Counts ranges in all three lists of the registered AGP regions, whether free, used or
    // deferred. RqmAgpDecommit uses the result to keep the last committed range.
    for (RqmRegion* r = &adapter->pools[kKindAgp]; r; r = NextRegion(r)) {
        RqmRegionInfo* info = Info(r);
        if (!info || !(info->flags & kRegionRegistered)) continue;
        for (int l = 0; l < 3; ++l) {
            RqmRange* head = &info->lists[l];
            for (RqmRange* n = head->next; n != head; n = n->next)
                if (!(n->flags & kRangeUncommitted)) ++count;
        }
    }
    return count;
}
}  // namespace

bool RqmAgpDecommit(RqmAdapter* adapter, HANDLE device, RqmRegion* region) {
    RqmRegionInfo* info = Info(region);
    RqmPoolParams* pp = PoolParams(adapter);
    const uint32_t chunk = pp->commitChunk;
    const uint64_t permanent = uint64_t(adapter->agpCommittedPages) * pp->pageSize;
    RqmRange* head = &info->lists[kListFree];
    for (RqmRange* n = head->next; n != head;) {
        if (n->flags & kRangeUncommitted) {
            n = n->next;
            continue;
        }
        uint32_t p = RqmAgpPoolOffset(adapter, region, n->offset);
        // Chunks are aligned on the pool offset, not on the region offset. With p 0x13000, size
        // 0x30000 and chunk 0x10000, start is 0x20000, lead 0xD000 and whole 0x20000, leaving a
        // tail of 0x3000.
        uint32_t start = roundUp(p, chunk);
        uint32_t lead = start - p;
        // The first test protects the unsigned subtraction in the second from wrapping. A node
        // that holds no complete aligned chunk stays committed.
        if (lead >= n->size || n->size - lead < chunk) {
            n = n->next;
            continue;
        }
        uint32_t whole = (n->size - lead) / chunk * chunk;
        // The part before the first chunk boundary stays committed in a node of its own, placed in
        // front of n.
        if (lead) {
            RqmRange* before = RqmNodeAlloc(adapter, device);
            if (!before) return false;
            before->flags = n->flags;
            before->offset = n->offset;
            before->size = lead;
            n->offset += lead;
            n->size -= lead;
            head->size -= lead;
            RqmListInsertAfter(head, n->prev, before);
        }
        // The tail is shorter than a chunk, so when the walk reaches it the size test skips it.
        if (n->size > whole) {
            RqmRange* after = RqmNodeAlloc(adapter, device);
            if (!after) return false;
            after->flags = n->flags;
            after->offset = n->offset + whole;
            after->size = n->size - whole;
            n->size = whole;
            head->size -= after->size;
            RqmListInsertAfter(head, n, after);
        }
        // The count includes n and the pieces just split off. Below 2, n is the only committed
        // range left and is kept.
        if (committedRanges(adapter) < 2) return true;
        uint32_t po = RqmAgpPoolOffset(adapter, region, n->offset);
        for (uint64_t o = po; o < uint64_t(po) + n->size; o += chunk) {
            if (o < permanent) continue;
            uint32_t in[2] = {uint32_t(o), chunk};
            if (!RqmIoctl(&device, kvl::IOCTL_KVL_DECOMMIT_AGP_MEMORY, in, 8, nullptr, 0)) return false;
        }
        Words(adapter).committedAgp -= n->size;
        n->flags = (n->flags | kRangeUncommitted) & ~kRangeCommitted;
        // Re-insert to merge with touching uncommitted neighbours.
        RqmListUnlink(head, n);
        // Merging may fold n into a neighbour, so the walk continues from the node that the insert
        // returns, not from n.
        n = RqmFreeListInsert(adapter, info, n)->next;
    }
    return true;
}

// ---------------------------------------------------------------------------
// Carving and merging back.

namespace {

// Keeps the target list ordered by offset: the node goes in front of the first one whose offset is
// not smaller.
void moveNode(RqmRange* fromHead, RqmRange* toHead, RqmRange* node) {
    RqmListUnlink(fromHead, node);
    RqmRange* at = toHead;
    while (at->next != toHead && at->next->offset < node->offset) at = at->next;
    RqmListInsertAfter(toHead, at, node);
}

// Re-bases a derived region on its lowest node offset.
void finishDerived(RqmRegion* source, RqmRegion* region, uint32_t fallbackBase) {
    // The nodes arrive with offsets relative to the source. The lowest one becomes the new
    // region's start, and the sum of the three list totals becomes its size.
    RqmRegionInfo* info = Info(region);
    uint32_t base = 0xFFFFFFFF;
    uint32_t size = 0;
    for (int l = 0; l < 3; ++l) {
        RqmRange* head = &info->lists[l];
        size += head->size;
        for (RqmRange* n = head->next; n != head; n = n->next)
            if (n->offset < base) base = n->offset;
    }
    // A region that received no nodes has no lowest offset, so it takes the caller's position and
    // a size of 0.
    if (base == 0xFFFFFFFF) base = fallbackBase;
    for (int l = 0; l < 3; ++l) {
        RqmRange* head = &info->lists[l];
        for (RqmRange* n = head->next; n != head; n = n->next) {
            n->offset -= base;
            // A deferred node points to a separate range with its own offset, and both must move
            // by the same amount.
            if (l == kListDeferred) reinterpret_cast<RqmDeferredRange*>(n)->range->offset -= base;
        }
    }
    region->chipAddressLow = source->chipAddressLow + base;
    region->chipAddressHigh = source->chipAddressHigh;
    region->virtualAddress = source->virtualAddress + base;
    region->blockChipAddress =
        source->blockChipAddress == 0xFFFFFFFF ? 0xFFFFFFFF : source->blockChipAddress + base;
    region->cached = source->cached;
    region->size = size;
    info->flags |= kRegionDerived;
    // RqmPoolMergeBack finds the region to rejoin by this id.
    info->parentId = Info(source)->id;
}

}  // namespace

uint32_t RqmPoolCarve(RqmAdapter* adapter, HANDLE device, uint32_t kind, uint32_t flags, uint32_t size,
                      uint32_t alignment, RqmRegion** carved) {
    if (carved) *carved = nullptr;
    if (kind >= kPoolKinds || size == 0 || (flags & kAllocSubPool)) return 0;
    RqmRange* range = nullptr;
    RqmRegion* source = nullptr;
    // The caller's kind bits are replaced by the one kind asked for, so the range cannot come from
    // another pool.
    uint32_t allocFlags = (flags & ~kAllocKindMask) | (1u << kind);
    if (!RqmPoolAlloc(adapter, device, allocFlags, size, alignment, nullptr, &range, &source)) return 0;
    RqmSpareItem* a = RqmTakeSpareItem(adapter, device);
    RqmSpareItem* b = a ? RqmTakeSpareItem(adapter, device) : nullptr;
    // A null b covers a failure to get either item.
    if (!b || !RqmRegisterRegion(adapter, device, &a->region, kind, kRangeUncommitted, false) ||
        !RqmRegisterRegion(adapter, device, &b->region, kind, kRangeUncommitted, false)) {
        // Give the range back: it must not be handed out twice.
        if (a) RqmReturnSpareItem(adapter, a);
        if (b) RqmReturnSpareItem(adapter, b);
        RqmPoolFree(adapter, device, source, range);
        return 0;
    }
    RqmRegionInfo* s = Info(source);
    // Everything from this offset up leaves the source. Carving 0x2000 bytes at 0x4000 out of a
    // 0x10000-byte region leaves the source 0x4000, the carved region 0x2000 and the region behind
    // it 0xA000.
    const uint32_t cut = range->offset;
    for (int l = 0; l < 3; ++l) {
        RqmRange* head = &s->lists[l];
        for (RqmRange* n = head->next; n != head;) {
            // Taken before the move, which relinks n into another list.
            RqmRange* next = n->next;
            if (n->offset >= cut) {
                if (n == range) {
                    // The range was stamped with the source's id when allocated. It enters the
                    // carved region as free memory, so the stamp is cleared.
                    n->flags &= ~kRangeIdMask;
                    moveNode(head, &a->info.lists[kListFree], n);
                } else {
                    // Nodes above the cut keep their state: free, used and deferred ones go to the
                    // same list of the upper region.
                    moveNode(head, &b->info.lists[l], n);
                }
            }
            n = next;
        }
    }
    finishDerived(source, &a->region, cut);
    finishDerived(source, &b->region, cut + a->region.size);
    a->info.flags |= kRegionSpecial;
    s->flags |= kRegionSplit;
    source->size -= a->region.size + b->region.size;
    // The old successor must be read before source->next is overwritten. The chain then runs
    // source, carved region, upper region, old successor.
    b->region.next = source->next;
    a->region.next = PtrToUlong32(&b->region);
    source->next = PtrToUlong32(&a->region);
    if (carved) *carved = &a->region;
    return 1;
}

uint32_t RqmPoolMergeBack(RqmAdapter* adapter, RqmRegion* region) {
    RqmRegionInfo* info = Info(region);
    if (!info || !(info->flags & kRegionDerived)) return 0;
    RqmRange* head = &info->lists[kListFree];
    // The region must be a single free node covering its whole size, with nothing used or
    // deferred. Otherwise 0 is returned and nothing has changed.
    if (head->next == head || head->next->next != head || head->size != region->size) return 0;
    if (info->lists[kListUsed].next != &info->lists[kListUsed] ||
        info->lists[kListDeferred].next != &info->lists[kListDeferred])
        return 0;
    RqmRegion* parent = nullptr;
    for (RqmRegion* r = &adapter->pools[info->kind]; r; r = NextRegion(r)) {
        RqmRegionInfo* ri = Info(r);
        if (r != region && ri && (ri->flags & kRegionRegistered) && ri->id == info->parentId) parent = r;
    }
    if (!parent) return 0;
    RqmRange* node = head->next;
    // Taken out before the item is recycled, since that wipes the list head.
    RqmListUnlink(head, node);
    // Turns the offset into one relative to the parent: a node at 0 in a region at 0x804000 with
    // the parent at 0x800000 lands at 0x4000.
    node->offset += region->blockChipAddress - parent->blockChipAddress;
    node->flags &= kRangeKeptOnFree;
    parent->size += region->size;
    RqmFreeListInsert(adapter, Info(parent), node);
    // Must come before the item is returned, because info->kind is wiped with it.
    unlinkFromChain(adapter, info->kind, region);
    RqmReturnSpareItem(adapter, itemOf(region));
    return 1;
}

// ---------------------------------------------------------------------------
// Whole-range helpers.

void* RqmPoolAllocTail(RqmAdapter* adapter, HANDLE, uint32_t flags, RqmRange** rangeOut, RqmRegion** regionOut) {
    // Takes the last free node of the first usable region whose free space reaches its end. There
    // is no size request: the caller gets the whole node and reads its length from rangeOut.
    flags = (flags & ~kAllocBottom) | kAllocTop;
    for (uint32_t k = 0; k < kPoolKinds; ++k) {
        if (!(flags & (1u << k))) continue;
        for (RqmRegion* r = &adapter->pools[k]; r; r = NextRegion(r)) {
            if (!RqmRegionUsable(r, flags)) continue;
            RqmRegionInfo* info = Info(r);
            RqmRange* head = &info->lists[kListFree];
            RqmRange* last = head->prev;
            // An empty list has its head as last node. Otherwise the node must end exactly at the
            // region's end, or something else occupies the tail.
            if (last == head || last->offset + last->size != r->size) continue;
            RqmListUnlink(head, last);
            RqmListPushHead(&info->lists[kListUsed], last);
            // Only the low eight bits of the region id fit in the stamp: id 0x123 is stored as
            // 0x23.
            last->flags |= (info->id & 0xFF) << kRangeIdShift;
            void* cpu = Ulong32ToPtr(r->virtualAddress + last->offset);
            if (flags & kAllocZero) std::memset(cpu, 0, last->size);
            if (rangeOut) *rangeOut = last;
            if (regionOut) *regionOut = r;
            return cpu;
        }
    }
    return nullptr;
}

uint32_t RqmPoolLargestFree(HANDLE, RqmAdapter* adapter, uint32_t flags, uint32_t alignment, const RqmWindow* window,
                            RqmRegion** regionOut) {
    // Measures without allocating. An alignment of 0 counts as 1, which also avoids dividing by 0
    // below.
    const uint32_t align = alignment ? alignment : 1;
    uint32_t best = 0;
    if (regionOut) *regionOut = nullptr;
    for (uint32_t k = 0; k < kPoolKinds; ++k) {
        if (!(flags & (1u << k))) continue;
        for (RqmRegion* r = &adapter->pools[k]; r; r = NextRegion(r)) {
            if (!RqmRegionUsable(r, flags)) continue;
            RqmRegionInfo* info = Info(r);
            // Alignment applies to the final address rather than the offset, so the matching base
            // is added before rounding.
            const uint64_t base = k <= kKindPciGart ? r->blockChipAddress : r->chipAddressLow;
            uint64_t lo = 0, hi = r->size;
            if (window) {
                uint64_t gpu = r->blockChipAddress;
                // Converts the window to region offsets, clamped to the region. For a region at
                // 0x1000000, a window from 0x1004000 to 0x1008000 gives 0x4000 to 0x8000; a window
                // entirely below gives hi 0 and rejects every run.
                lo = window->low > gpu ? window->low - gpu : 0;
                hi = window->high > gpu ? window->high - gpu : 0;
                if (hi > r->size) hi = r->size;
            }
            RqmRange* head = &info->lists[kListFree];
            for (RqmRange* n = head->next; n != head; n = n->next) {
                uint64_t runLow = n->offset, runHigh = uint64_t(n->offset) + n->size;
                // Touching free nodes may stay separate because their flags differ, as with
                // committed and uncommitted AGP memory. They are counted here as one run.
                for (RqmRange* m = n->next; m != head && m->offset == runHigh; m = m->next)
                    runHigh += m->size;
                if (runLow < lo) runLow = lo;
                if (runHigh > hi) runHigh = hi;
                if (runHigh <= runLow) continue;
                uint64_t start = (runLow + base + align - 1) / align * align;
                // Bytes lost to alignment. A run from 0x100 to 0x500 with base 0x10 and alignment
                // 0x100 starts at address 0x200, so pad is 0xF0 and 0x310 bytes remain.
                uint64_t pad = start - (runLow + base);
                // Padding that uses up the whole run would make the unsigned result below wrap.
                if (runHigh - runLow <= pad) continue;
                uint64_t got = runHigh - runLow - pad;
                // The strict comparison keeps the first region found when several offer the same
                // size.
                if (got > best) {
                    best = uint32_t(got);
                    if (regionOut) *regionOut = r;
                }
            }
        }
    }
    return best;
}

}  // namespace rqm
