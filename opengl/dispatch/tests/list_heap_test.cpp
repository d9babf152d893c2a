// The list heap: unit and region sizes, release of empty regions, merging
// of freed neighbours, reallocation in place, and a long random sequence of
// allocations, frees and reallocations checked against the invariants of a
// first-fit allocator after every step.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <random>

#include "opengl/dispatch/dlist/list_store.h"

namespace {

// An allocation's header is the one unit right in front of its bytes, and `size` counts that
// header too, so a 1-byte block reads as 2. `p` must come from the heap and not be null.
uint32_t UnitsOf(const void* p) { return (static_cast<const ListHeapUnit*>(p) - 1)->size; }

class ListHeapTest : public testing::Test {
protected:
    void SetUp() override { heap_ = dlHeapCreate(); }
    void TearDown() override { dlHeapDestroy(heap_); }

    // Regions form a ring through the heap's sentinel, linked by 32-bit words instead of pointers,
    // so the walk ends when it meets the sentinel's own word and an empty heap counts 0.
    uint32_t RegionCount() const {
        uint32_t n = 0;
        for (uint32_t r = heap_->sentinel.next; r != dlWordOf(&heap_->sentinel); r = dlAt<ListHeapRegion>(r)->next) ++n;
        return n;
    }
    // Free blocks of the region holding `p`, in list order.
    std::vector<std::pair<uintptr_t, uint32_t>> FreeBlocks(const void* p) const {
        // The header's `link` has two uses: in an allocated block it names the region, in a free
        // one the next free block. So `p` must still be allocated here; a freed block would lead
        // to the wrong kind of object.
        const auto* region = dlAt<ListHeapRegion>((static_cast<const ListHeapUnit*>(p) - 1)->link);
        std::vector<std::pair<uintptr_t, uint32_t>> blocks;
        for (uint32_t b = region->head.link; b != dlWordOf(&region->head); b = dlAt<ListHeapUnit>(b)->link)
            blocks.emplace_back(b, dlAt<ListHeapUnit>(b)->size);
        return blocks;
    }

    ListHeap* heap_ = nullptr;
};

TEST_F(ListHeapTest, RequestsTakeTheirUnitsAndTheFirstRegionFitsTheInitialSize) {
    ASSERT_NE(heap_, nullptr);
    EXPECT_EQ(dlHeapAlloc(heap_, 0), nullptr);
    EXPECT_EQ(heap_->total, 0u);
    struct Row {
        uint32_t bytes, units;
    };
    // Units are one for the header plus the bytes rounded up to eights: 9 bytes take 2 + 1 = 3,
    // and 16380 take 2048 + 1 = 2049.
    for (const Row& row : {Row{1, 2}, Row{8, 2}, Row{9, 3}, Row{16380, 2049}}) {
        void* p = dlHeapAlloc(heap_, row.bytes);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(UnitsOf(p), row.units) << row.bytes << " bytes";
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 8, 0u);
    }
    // Everything so far lies in the one smallest region.
    EXPECT_EQ(RegionCount(), 1u);
    // A region costs its capacity times 8 plus a 32-byte header: 16,384 units make 131,072 + 32.
    // The four blocks need only 2,056 of those units.
    EXPECT_EQ(heap_->total, 131104u);
    EXPECT_EQ(heap_->total, kListHeapInitialSize);
}

TEST_F(ListHeapTest, ALargeRequestGetsARegionOfExactlyItsSizeAndEmptyRegionsGo) {
    void* small = dlHeapAlloc(heap_, 100);
    // 20,000 units: a region of that capacity, not of the smallest one.
    void* big = dlHeapAlloc(heap_, (20000 - 1) * 8);
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(UnitsOf(big), 20000u);
    EXPECT_EQ(RegionCount(), 2u);
    EXPECT_EQ(heap_->total, 131104u + 20000u * 8 + 32);
    dlHeapFree(heap_, big);
    EXPECT_EQ(RegionCount(), 1u);
    EXPECT_EQ(heap_->total, 131104u);
    dlHeapFree(heap_, small);
    EXPECT_EQ(RegionCount(), 0u);
    EXPECT_EQ(heap_->total, 0u);
    // `current` must fall back to the sentinel, or it would go on naming a region that has been
    // released.
    EXPECT_EQ(heap_->current, dlWordOf(&heap_->sentinel));
    // The heap works again after it emptied.
    void* again = dlHeapAlloc(heap_, 8);
    EXPECT_NE(again, nullptr);
    dlHeapFree(heap_, again);
}

TEST_F(ListHeapTest, FreedNeighboursMergeInEitherOrder) {
    for (bool lowFirst : {true, false}) {
        void* keep = dlHeapAlloc(heap_, 8);  // keeps the region alive
        void* a = dlHeapAlloc(heap_, 40);
        void* b = dlHeapAlloc(heap_, 56);
        // Without this fence the pair would also merge with the free rest of the region behind it,
        // and neither the extra block nor its size of 14 units could be seen.
        void* fence = dlHeapAlloc(heap_, 8);
        ASSERT_EQ(static_cast<uint8_t*>(a) + 48, b) << "first fit places them side by side";
        const auto before = FreeBlocks(keep).size();
        dlHeapFree(heap_, lowFirst ? a : b);
        dlHeapFree(heap_, lowFirst ? b : a);
        const auto blocks = FreeBlocks(keep);
        EXPECT_EQ(blocks.size(), before + 1);
        bool found = false;
        for (const auto& [at, units] : blocks)
            if (at == reinterpret_cast<uintptr_t>(a) - 8) found = units == 6 + 8;
        EXPECT_TRUE(found) << "one free block of 6 + 8 units where a began";
        dlHeapFree(heap_, fence);
        dlHeapFree(heap_, keep);
        EXPECT_EQ(RegionCount(), 0u);
    }
}

TEST_F(ListHeapTest, ReallocKeepsThePointerWhenItCanAndTheContentsAlways) {
    auto* p = static_cast<uint8_t*>(dlHeapAlloc(heap_, 64));
    for (int i = 0; i < 64; ++i) p[i] = static_cast<uint8_t>(i);
    EXPECT_EQ(dlHeapRealloc(heap_, p, 60), p) << "same unit count";
    EXPECT_EQ(dlHeapRealloc(heap_, p, 24), p) << "shrinking";
    EXPECT_EQ(UnitsOf(p), 4u);
    // The freed tail lies right behind: growing takes it back in place.
    EXPECT_EQ(dlHeapRealloc(heap_, p, 200), p);
    EXPECT_EQ(UnitsOf(p), 26u);
    // The blocker takes the first free units behind `p`, so 4000 bytes cannot be had in place and
    // the contents have to be copied.
    void* blocker = dlHeapAlloc(heap_, 8);
    auto* moved = static_cast<uint8_t*>(dlHeapRealloc(heap_, p, 4000));
    ASSERT_NE(moved, nullptr);
    EXPECT_NE(moved, p);
    // Only 24 bytes are certain: the shrink gave up the bytes past them, even though the block
    // grew again later.
    for (int i = 0; i < 24; ++i) EXPECT_EQ(moved[i], i);
    // Unlike the C library's realloc, a null pointer does not allocate. A size of 0 frees the
    // block, which the final total of 0 confirms.
    EXPECT_EQ(dlHeapRealloc(heap_, nullptr, 8), nullptr);
    EXPECT_EQ(dlHeapRealloc(heap_, moved, 0), nullptr);
    dlHeapFree(heap_, blocker);
    EXPECT_EQ(heap_->total, 0u);
}

// Every region's free list ascends, stays inside the region, never holds
// two touching blocks, and with the live allocations covers the capacity;
// counts and the total agree with what the model holds.
void CheckInvariants(const ListHeap* heap, const std::map<uint8_t*, std::pair<uint32_t, uint8_t>>& live) {
    // Both maps are keyed by the region word and read 0 for a region without live blocks. A failed
    // ASSERT returns from this function alone, so the caller has to ask HasFatalFailure.
    std::map<uint32_t, uint32_t> liveUnits, liveCount;
    for (const auto& [p, info] : live) {
        const auto* unit = reinterpret_cast<const ListHeapUnit*>(p) - 1;
        liveUnits[unit->link] += unit->size;
        liveCount[unit->link] += 1;
        ASSERT_EQ(unit->size, dlHeapUnits(info.first));
        // The ends of each allocation: a neighbour written over them shows.
        const uint32_t edge = info.first < 16 ? info.first : 16;
        // Up to 16 bytes the two scans cover the same bytes; for a block of 300 they check 0 to 15
        // and 284 to 299.
        for (uint32_t i = 0; i < edge; ++i) {
            ASSERT_EQ(p[i], info.second) << "contents lost or overlapped";
            ASSERT_EQ(p[info.first - 1 - i], info.second) << "contents lost or overlapped";
        }
    }
    uint32_t total = 0;
    for (uint32_t r = heap->sentinel.next; r != dlWordOf(&heap->sentinel); r = dlAt<ListHeapRegion>(r)->next) {
        const auto* region = dlAt<ListHeapRegion>(r);
        total += region->capacity * 8 + 32;
        ASSERT_EQ(region->count, liveCount[r]);
        ASSERT_GT(region->count, 0u) << "an empty region stays";
        const uintptr_t lo = r + 32, hi = lo + region->capacity * 8ull;
        uint32_t freeUnits = 0;
        uintptr_t previousEnd = 0;
        for (uint32_t b = region->head.link; b != dlWordOf(&region->head); b = dlAt<ListHeapUnit>(b)->link) {
            const uint32_t size = dlAt<ListHeapUnit>(b)->size;
            ASSERT_GE(b, lo);
            ASSERT_LE(b + size * 8ull, hi);
            // The comparison is strict because a block that begins where the last one ended should
            // have been merged with it.
            ASSERT_GT(b, previousEnd) << "free blocks ascend and are merged";
            previousEnd = b + size * 8ull;
            freeUnits += size;
        }
        ASSERT_EQ(freeUnits + liveUnits[r], region->capacity);
        if (region->largest) {
            // A remembered largest block is a free block of the region (the
            // head when none is left).
            bool listed = region->largest == dlWordOf(&region->head);
            for (uint32_t b = region->head.link; b != dlWordOf(&region->head); b = dlAt<ListHeapUnit>(b)->link)
                listed |= b == region->largest;
            ASSERT_TRUE(listed);
        }
    }
    ASSERT_EQ(total, heap->total);
}

TEST_F(ListHeapTest, ARandomSequenceKeepsTheInvariants) {
    // The fixed seed repeats the operations and sizes, but a block is picked by its place in
    // address order, so which one is freed can differ between runs.
    std::mt19937 rng(1234);
    std::map<uint8_t*, std::pair<uint32_t, uint8_t>> live;
    uint8_t fill = 1;
    auto size = [&] {
        const uint32_t kind = rng() % 10;
        if (kind == 0) return 100000 + rng() % 80000;  // above a smallest region
        if (kind < 3) return 1000 + rng() % 20000;
        return 1 + rng() % 300;
    };
    for (int step = 0; step < 3000; ++step) {
        const uint32_t op = rng() % 10;
        if (op < 5 || live.empty()) {
            const uint32_t bytes = size();
            auto* p = static_cast<uint8_t*>(dlHeapAlloc(heap_, bytes));
            ASSERT_NE(p, nullptr);
            std::memset(p, fill, bytes);
            live[p] = {bytes, fill++};
        } else {
            auto it = live.begin();
            std::advance(it, rng() % live.size());
            uint8_t* p = it->first;
            const auto [bytes, pattern] = it->second;
            // The entry goes before the call, since a free or a move ends the life of `p` as a
            // key; size and pattern were copied out above.
            live.erase(it);
            if (op < 8) {
                dlHeapFree(heap_, p);
            } else {
                const uint32_t grown = size();
                auto* q = static_cast<uint8_t*>(dlHeapRealloc(heap_, p, grown));
                ASSERT_NE(q, nullptr);
                const uint32_t kept = bytes < grown ? bytes : grown;
                for (uint32_t i = 0; i < kept; ++i) ASSERT_EQ(q[i], pattern);
                std::memset(q, fill, grown);
                live[q] = {grown, fill++};
            }
        }
        // Zero is left out as a pattern because memory that happens to be cleared would pass for
        // it.
        if (fill == 0) fill = 1;
        CheckInvariants(heap_, live);
        if (HasFatalFailure()) FAIL() << "at step " << step;
    }
    for (auto& [p, info] : live) dlHeapFree(heap_, p);
    EXPECT_EQ(heap_->total, 0u);
}

}  // namespace
