// The ListHeap: large regions from a private Win32 heap, carved first fit
// into 8-byte units from a rover, with the largest free block remembered
// after a failed walk so that requests that cannot fit skip the region.
#include <cstring>
#include <new>
#include <thread>

#include "opengl/core/errors.h"
#include "opengl/dispatch/dlist/list_store.h"
#include "opengl/shell/memory.h"
#include "platform/core/memory.h"

namespace {

using Unit = ListHeapUnit;

// Regions and blocks refer to each other by 32-bit words, which these helpers turn into pointers
// and back. One unit heads each block, and its size counts that unit too. The link of a free block
// leads to the next free block by address; the link of an allocated block names its region.
Unit* U(uint32_t word) { return dlAt<Unit>(word); }
ListHeapRegion* R(uint32_t word) { return dlAt<ListHeapRegion>(word); }
uint32_t W(const void* p) { return dlWordOf(p); }

// The units start right after the region record, so the list head inside the record lies below
// every block.
Unit* FirstUnit(ListHeapRegion* region) { return reinterpret_cast<Unit*>(region + 1); }

uint32_t RegionBytes(const ListHeapRegion* region) { return region->capacity * kListHeapUnit + kListHeapRegionHead; }

// Sharing contexts call into one heap from several threads; the hold is
// short (a walk of one free list), so spinning with a yield is enough.
struct HeapHold {
    explicit HeapHold(ListHeap* h) : heap(h) {
        uint32_t expected = 0;
        while (!heap->busy.compare_exchange_weak(expected, 1, std::memory_order_acquire)) {
            // A failed exchange writes the value it saw into expected. Without the reset, the next
            // try would swap 1 for 1 and enter while another thread holds the heap.
            expected = 0;
            std::this_thread::yield();
        }
    }
    ~HeapHold() { heap->busy.store(0, std::memory_order_release); }
    ListHeap* heap;
};

// The free block F after which `block` belongs in address order, searched
// from the region's rover.
Unit* FreeBefore(ListHeapRegion* region, Unit* block) {
    // The rover must be on the free list, or this walk would start from stale links.
    Unit* f = U(region->rover);
    for (;;) {
        Unit* next = U(f->link);
        if (f < block && block < next) return f;
        // The wrap-around: f is the highest block (or the head) and the
        // block lies beyond it or below the lowest.
        if (f >= next && (block > f || block < next)) return f;
        f = next;
    }
}

void* AllocLocked(ListHeap* heap, uint32_t units, bool* failed);

// Expects the hold to be taken already. The freed block joins a free neighbour on either side, so
// two free blocks never stay adjacent.
void FreeLocked(ListHeap* heap, void* pointer) {
    // The region is found through the block's own header, so the pointer must be one this heap
    // handed out and has not freed since.
    Unit* block = static_cast<Unit*>(pointer) - 1;
    ListHeapRegion* region = R(block->link);
    region->count -= 1;
    Unit* f = FreeBefore(region, block);
    Unit* fnext = U(f->link);
    if (block + block->size == fnext) {
        block->size += fnext->size;
        block->link = fnext->link;
    } else {
        block->link = f->link;
    }
    Unit* merged = block;
    if (f + f->size == block && f != &region->head) {
        f->size += block->size;
        f->link = block->link;
        merged = f;
    } else {
        f->link = W(block);
    }
    // If largest named the block just absorbed from above, its old header still holds the smaller
    // size, so this test moves largest to the merged block.
    if (region->largest && U(region->largest)->size < merged->size) region->largest = W(merged);
    // The block before the freed one is still on the list whichever way the merge went, whereas
    // the old rover may have been absorbed.
    region->rover = W(f);
    if (region->count > 0) {
        heap->current = W(region);
        return;
    }
    // The region is about to go back to Win32, so current must leave it first. The sentinel keeps
    // the ring from becoming empty.
    if (heap->current == W(region)) heap->current = region->previous;
    R(region->previous)->next = region->next;
    R(region->next)->previous = region->previous;
    heap->total -= RegionBytes(region);
    HeapFree(heap->heap, 0, region);
}

// Tries each region once around the ring, starting at current, and adds a region only when all
// refuse. The caller must hold the heap.
void* AllocLocked(ListHeap* heap, uint32_t units, bool* failed) {
    ListHeapRegion* start = R(heap->current);
    ListHeapRegion* region = start;
    do {
        if (void* p = dlHeapRegionAlloc(heap, region, units)) {
            region->count += 1;
            return p;
        }
        region = R(region->next);
    } while (region != start);
    const uint32_t capacity = units > kListHeapRegionUnits ? units : kListHeapRegionUnits;
    // The sum is done in 64 bits: 0x20000000 units of 8 bytes make 2^32, which would wrap to 0 in
    // 32 bits.
    const uint64_t bytes = uint64_t{capacity} * kListHeapUnit + kListHeapRegionHead;
    void* raw = bytes > 0xFFFFFFF0u ? nullptr : HeapAlloc(heap->heap, 0, static_cast<SIZE_T>(bytes));
    if (!raw) {
        *failed = true;
        return nullptr;
    }
    auto* fresh = static_cast<ListHeapRegion*>(raw);
    heap->total += static_cast<uint32_t>(bytes);
    ListHeapRegion* after = R(heap->current);
    fresh->next = after->next;
    fresh->previous = W(after);
    R(after->next)->previous = W(fresh);
    after->next = W(fresh);
    Unit* all = FirstUnit(fresh);
    // The zero-sized head and one block of the full capacity form a circular list. That block
    // holds at least the units asked for, so the allocation below finds room.
    fresh->head.link = W(all);
    fresh->head.size = 0;
    all->link = W(&fresh->head);
    all->size = capacity;
    fresh->rover = W(&fresh->head);
    fresh->largest = 0;
    fresh->capacity = capacity;
    fresh->count = 0;
    void* p = dlHeapRegionAlloc(heap, fresh, units);
    fresh->count += 1;
    return p;
}

}  // namespace

ListHeap* dlHeapCreate() {
    void* raw = icdAllocZeroed(sizeof(ListHeap));
    if (!raw) return nullptr;
    auto* heap = new (raw) ListHeap{};
    // A maximum size of 0 lets the Win32 heap grow as regions are added.
    heap->heap = HeapCreate(0, kListHeapInitialSize, 0);
    if (!heap->heap) {
        heap->~ListHeap();
        icdFree(raw);
        return nullptr;
    }
    // The sentinel is a ring of one, so current names a valid region before the first allocation.
    heap->sentinel.next = heap->sentinel.previous = W(&heap->sentinel);
    heap->sentinel.rover = W(&heap->sentinel.head);
    heap->sentinel.head.link = W(&heap->sentinel.head);
    heap->current = W(&heap->sentinel);
    return heap;
}

// Destroying the Win32 heap releases all regions at once, and every block still handed out dies
// with them. No hold is taken, so no other thread may be using the heap.
void dlHeapDestroy(ListHeap* heap) {
    if (!heap) return;
    HeapDestroy(heap->heap);
    heap->~ListHeap();
    icdFree(heap);
}

void* dlHeapRegionAlloc(ListHeap* heap, ListHeapRegion* region, uint32_t units) {
    if (region->capacity < units) return nullptr;
    // A largest of 0 means unknown and forces the walk.
    if (region->largest && U(region->largest)->size < units) return nullptr;
    Unit* rover = U(region->rover);
    Unit* previous = rover;
    Unit* largest = nullptr;
    for (Unit* b = U(rover->link);; previous = b, b = U(b->link)) {
        if (b->size >= units) {
            // The block is about to be used or cut, so its size no longer bounds the region.
            if (W(b) == region->largest) region->largest = 0;
            if (b->size == units) {
                previous->link = b->link;
            } else {
                // The low end is handed out and the rest stays free: 3 units from a block of 10
                // leave 7, starting at b + 3.
                Unit* rest = b + units;
                rest->link = b->link;
                rest->size = b->size - units;
                previous->link = W(rest);
            }
            // The next search starts at the link after previous, which is the remainder when the
            // block was split.
            region->rover = W(previous);
            b->link = W(region);
            b->size = units;
            heap->current = W(region);
            return b + 1;
        }
        if (!largest || b->size > largest->size) largest = b;
        // The rover is visited last, so the whole list has been seen and largest is exact. In a
        // full region it is the zero-sized head.
        if (b == rover) {
            region->largest = W(largest);
            return nullptr;
        }
    }
}

void* dlHeapAlloc(ListHeap* heap, uint32_t bytes) {
    if (bytes == 0) return nullptr;
    bool failed = false;
    void* p;
    {
        HeapHold hold(heap);
        p = AllocLocked(heap, dlHeapUnits(bytes), &failed);
    }
    // The error is raised once the hold is released.
    if (failed) gcSetError(GL_OUT_OF_MEMORY);
    return p;
}

void dlHeapFree(ListHeap* heap, void* pointer) {
    if (!pointer) return;
    HeapHold hold(heap);
    FreeLocked(heap, pointer);
}

// Resizes in place when it can, otherwise moves the block. Unlike the C realloc, a null pointer
// yields null and allocates nothing. When a move fails, null is returned and the old block stays
// valid.
void* dlHeapRealloc(ListHeap* heap, void* pointer, uint32_t bytes) {
    if (!pointer) return nullptr;
    if (bytes == 0) {
        dlHeapFree(heap, pointer);
        return nullptr;
    }
    const uint32_t units = dlHeapUnits(bytes);
    bool failed = false;
    void* result = pointer;
    {
        HeapHold hold(heap);
        Unit* block = static_cast<Unit*>(pointer) - 1;
        ListHeapRegion* region = R(block->link);
        const uint32_t old = block->size;
        if (units == old) return pointer;
        Unit* f = FreeBefore(region, block);
        Unit* after = U(f->link);
        const bool adjacent = block + old == after && after != &region->head;
        if (units < old) {
            // Shrinking from 5 units to 3 frees a tail of 2, which takes over a free block right
            // above it along with any rover or largest that named it.
            Unit* tail = block + units;
            tail->size = old - units;
            if (adjacent) {
                tail->size += after->size;
                tail->link = after->link;
                if (region->rover == W(after)) region->rover = W(tail);
                if (region->largest == W(after)) region->largest = W(tail);
            } else {
                tail->link = f->link;
            }
            f->link = W(tail);
            if (region->largest && U(region->largest)->size < tail->size) region->largest = W(tail);
            block->size = units;
            heap->current = W(region);
            return pointer;
        }
        // Growing from 4 units to 7 with 6 free units above leaves a rest of 3 at block + 7;
        // growing to 10 uses up the neighbour.
        if (adjacent && old + after->size >= units) {
            if (region->largest == W(after)) region->largest = 0;
            if (old + after->size == units) {
                f->link = after->link;
                // The neighbour leaves the free list here, so a rover on it moves to the next
                // entry.
                if (region->rover == W(after)) region->rover = after->link;
            } else {
                Unit* rest = block + units;
                const uint32_t next = after->link;
                rest->size = old + after->size - units;
                rest->link = next;
                f->link = W(rest);
                if (region->rover == W(after)) region->rover = W(rest);
            }
            block->size = units;
            heap->current = W(region);
            return pointer;
        }
        result = AllocLocked(heap, units, &failed);
        if (result) {
            // One unit of old is the header, so only old - 1 units are payload. The new block is
            // larger, so they fit.
            std::memcpy(result, pointer, (old - 1) * kListHeapUnit);
            // The hold is not recursive: calling dlHeapFree here would spin forever.
            FreeLocked(heap, pointer);
        }
    }
    if (failed) gcSetError(GL_OUT_OF_MEMORY);
    return result;
}
