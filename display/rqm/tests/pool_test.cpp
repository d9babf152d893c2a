/*
 * Exercises the range allocator behind the adapter's memory pools against a fake miniport. A
 * request names its pool kinds as a mask, and the ranges it gets move between a region's lists as
 * they are allocated, deferred, reclaimed and freed. Some kinds also call the miniport on the way:
 * AGP to commit memory, pageable and GART to grow by whole regions. Most tests therefore check
 * three things together: the placement, the requests sent, and that the lists still add up to the
 * region.
 */
#include <gtest/gtest.h>

#include "display/rqm/adapter.h"
#include "display/rqm/pool.h"
#include "display/rqm/pool_growth.h"
#include "display/rqm/tests/fake_miniport.h"

namespace rqm {
namespace {

using testing::FakeMiniport;
using testing::PoolLayout;

constexpr HANDLE kDev = FakeMiniport::kDevice;
constexpr uint32_t kLocal = 1u << kKindLocal;
constexpr uint32_t kAgp = 1u << kKindAgp;
constexpr uint32_t kGart = 1u << kKindPciGart;
constexpr uint32_t kPageable = 1u << kKindPageable;

// Each test gets its own miniport and a newly created adapter, so offsets, byte totals and request
// counts start from the same state every time.
struct Pools : ::testing::Test {
    explicit Pools(PoolLayout layout = {}) : m(layout) {}
    void SetUp() override {
        RqmAdapter* a = nullptr;
        ASSERT_NE(RqmCreateAdapter(&a, kDev, 4096), 0u);
        adapter = a;
    }
    RqmRegion* local() { return &adapter->pools[kKindLocal]; }
    // Gives the distance from the region's CPU base, so it means something only for a pointer that
    // came from this same region.
    uint32_t offsetOf(RqmRegion* r, void* p) { return PtrToUlong32(p) - r->virtualAddress; }
    // Every list total equals the sum of its nodes and the three add up to the region.
    void expectConsistent(RqmRegion* r) {
        RqmRegionInfo* info = Info(r);
        uint64_t all = 0;
        // The lists are circular with the head embedded in the region's info: a walk ends on
        // returning to the head, and the head's own size field holds the list's total.
        for (int l = 0; l < 3; ++l) {
            uint64_t sum = 0;
            uint32_t lastEnd = 0;
            for (RqmRange* n = info->lists[l].next; n != &info->lists[l]; n = n->next) {
                sum += n->size;
                // Only the free list is held to address order. A node may begin exactly where the
                // one before it ends, as AGP nodes of different commitment do.
                if (l == kListFree) {
                    EXPECT_GE(n->offset, lastEnd) << "free list out of order or overlapping";
                    lastEnd = n->offset + n->size;
                }
            }
            EXPECT_EQ(sum, info->lists[l].size) << "list " << l;
            all += sum;
        }
        EXPECT_EQ(all, r->size);
    }
    FakeMiniport m;
    RqmAdapter* adapter = nullptr;
};

TEST_F(Pools, AdapterCreationRegistersEveryKindAndKeepsAPageableRegion) {
    for (uint32_t k = 0; k < kPoolKinds; ++k) EXPECT_TRUE(Info(&adapter->pools[k])->flags & kRegionRegistered);
    EXPECT_EQ(Info(local())->flags & 0x1F, 0x19u);
    EXPECT_EQ(Info(&adapter->pools[kKindPageable])->flags & 0x1F, 0x06u);
    // The first grown pageable region holds the never-freed 1-byte range.
    EXPECT_EQ(RqmPoolTotalBytes(adapter, kKindPageable), 0x40000u);
    // The 1-byte range counts as 32 because ordinary sizes are rounded up to a multiple of 32.
    EXPECT_EQ(RqmPoolUsedBytes(adapter, kKindPageable), 32u);
    // A second instance finds the pools set up.
    RqmAdapter* again = nullptr;
    EXPECT_EQ(RqmCreateAdapter(&again, kDev, 4096), 1u);
    EXPECT_EQ(again, adapter);
    EXPECT_EQ(RqmPoolTotalBytes(adapter, kKindPageable), 0x40000u);
}

TEST_F(Pools, PermanentAgpPrefixIsACommittedRangeFirst) {
    RqmRegionInfo* info = Info(&adapter->pools[kKindAgp]);
    RqmRange* first = info->lists[kListFree].next;
    EXPECT_EQ(first->offset, 0u);
    EXPECT_EQ(first->size, 0x100000u);
    EXPECT_EQ(first->flags, kRangeCommitted);
    EXPECT_EQ(first->next->offset, 0x100000u);
    EXPECT_EQ(first->next->flags, kRangeUncommitted);
    expectConsistent(&adapter->pools[kKindAgp]);
}

TEST_F(Pools, RefusedRequests) {
    // Starts as a non-null junk value, so the null check after the call proves that a refusal
    // clears the caller's range pointer.
    RqmRange* range = reinterpret_cast<RqmRange*>(1);
    EXPECT_EQ(RqmPoolAlloc(adapter, kDev, kLocal | kAllocTop | kAllocBottom, 64, 1, nullptr, &range, nullptr), nullptr);
    EXPECT_EQ(range, nullptr);
    EXPECT_EQ(RqmPoolAlloc(adapter, kDev, kLocal, 0, 1, nullptr, &range, nullptr), nullptr);
    EXPECT_EQ(RqmPoolAlloc(nullptr, kDev, kLocal, 64, 1, nullptr, &range, nullptr), nullptr);
    // 17 MB is more than the whole 16 MB local pool.
    EXPECT_EQ(RqmPoolAlloc(adapter, kDev, kLocal, 17u << 20, 1, nullptr, &range, nullptr), nullptr);
    expectConsistent(local());
}

TEST_F(Pools, OrdinaryRangesRoundTo32BytesAndPlaceFromTheBottomByDefault) {
    RqmRange* range = nullptr;
    RqmRegion* region = nullptr;
    void* a = RqmPoolAlloc(adapter, kDev, kLocal, 1, 1, nullptr, &range, &region);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(region, local());
    EXPECT_EQ(range->size, 32u);
    EXPECT_EQ(offsetOf(region, a), 0u);
    // A range carries only the low 8 bits of its region's id, hence the mask on the id it is
    // compared with.
    EXPECT_EQ((range->flags & kRangeIdMask) >> kRangeIdShift, Info(region)->id & 0xFF);
    void* b = RqmPoolAlloc(adapter, kDev, kLocal, 100, 1, nullptr, nullptr, nullptr);
    EXPECT_EQ(offsetOf(region, b), 32u);
    // 100 bytes round up to 128, so the range starts 128 bytes below the 16 MB end; the range
    // before it, placed from the bottom, starts right after the first 32 bytes.
    void* top = RqmPoolAlloc(adapter, kDev, kLocal | kAllocTop, 100, 1, nullptr, nullptr, nullptr);
    EXPECT_EQ(offsetOf(region, top), (16u << 20) - 128);
    expectConsistent(region);
}

TEST_F(Pools, AlignmentFollowsTheGpuAddress) {
    // Leave the first free node at offset 0x1020.
    void* pad = RqmPoolAlloc(adapter, kDev, kLocal, 0x1020, 1, nullptr, nullptr, nullptr);
    ASSERT_NE(pad, nullptr);
    RqmRange* range = nullptr;
    void* a = RqmPoolAlloc(adapter, kDev, kLocal, 64, 4096, nullptr, &range, nullptr);
    ASSERT_NE(a, nullptr);
    // The next multiple of 4096 at or above 0x1020 is 0x2000, which leaves 0x1020 to 0x2000 as a
    // free node of its own.
    EXPECT_EQ(offsetOf(local(), a), 0x2000u);
    // The padding stays free and usable.
    void* small = RqmPoolAlloc(adapter, kDev, kLocal, 32, 1, nullptr, nullptr, nullptr);
    EXPECT_EQ(offsetOf(local(), small), 0x1020u);
    // Top placement rounds down with any alignment.
    void* t = RqmPoolAlloc(adapter, kDev, kLocal | kAllocTop, 64, 3000, nullptr, nullptr, nullptr);
    uint32_t off = offsetOf(local(), t);
    // 3000 is not a power of two, so masking low bits could not give this result. The highest
    // multiple that still leaves room for 64 bytes below 16 MB is 5592 * 3000 = 16776000. The two
    // bounds that follow say the same: the range fits, and one step higher would not.
    EXPECT_EQ(off % 3000, 0u);
    EXPECT_LE(off + 64, 16u << 20);
    EXPECT_GT(off + 64 + 3000, 16u << 20);
    expectConsistent(local());
}

TEST_F(Pools, WindowKeepsTheRangeInsideAndLeavesTheRestFree) {
    RqmWindow w{0x100000, 0x100000 + 4096};
    void* a = RqmPoolAlloc(adapter, kDev, kLocal | kAllocTop, 1024, 1, &w, nullptr, nullptr);
    ASSERT_NE(a, nullptr);
    // Top placement counts from the window's end, not the region's: 0x101000 - 0x400 = 0x100C00.
    EXPECT_EQ(offsetOf(local(), a), 0x100000u + 4096 - 1024);
    RqmWindow tooSmall{0x200000, 0x200000 + 512};
    EXPECT_EQ(RqmPoolAlloc(adapter, kDev, kLocal, 1024, 1, &tooSmall, nullptr, nullptr), nullptr);
    expectConsistent(local());
    EXPECT_EQ(RqmPoolFreeBytes(adapter, kKindLocal), (16u << 20) - 1024);
}

TEST_F(Pools, FreeMergesNeighboursBackIntoOneRange) {
    RqmRange* r[3];
    RqmRegion* g = nullptr;
    for (auto& x : r) ASSERT_NE(RqmPoolAlloc(adapter, kDev, kLocal, 4096, 1, nullptr, &x, &g), nullptr);
    // The order 0, 2, 1 matters: the first free leaves a separate node, the second joins the free
    // space above it, and the last has free neighbours on both sides and must join all of them
    // into one node.
    EXPECT_EQ(RqmPoolFree(adapter, kDev, g, r[0]), 1u);
    EXPECT_EQ(RqmPoolFree(adapter, kDev, g, r[2]), 1u);
    EXPECT_EQ(RqmPoolFree(adapter, kDev, g, r[1]), 1u);
    RqmRange* head = &Info(g)->lists[kListFree];
    ASSERT_EQ(head->next->next, head);
    EXPECT_EQ(head->next->size, 16u << 20);
    // The range is already gone here, so the call must be turned down for its null region.
    EXPECT_EQ(RqmPoolFree(adapter, kDev, nullptr, r[0]), 0u);
}

TEST_F(Pools, FreeAtFindsTheRangeThatHoldsTheAddress) {
    auto* p = static_cast<uint8_t*>(RqmPoolAlloc(adapter, kDev, kLocal, 4096, 1, nullptr, nullptr, nullptr));
    // An address inside the range is enough; it need not be the start.
    EXPECT_EQ(RqmPoolFreeAt(adapter, kDev, p + 100), 1u);
    EXPECT_EQ(RqmPoolUsedBytes(adapter, kKindLocal), 0u);
    uint32_t outside = 0;
    // An address that no pool holds also returns 1, so the result does not tell a caller that
    // anything was freed.
    EXPECT_EQ(RqmPoolFreeAt(adapter, kDev, &outside), 1u);
}

TEST_F(Pools, AgpCommitsWholeChunksAndDecommitsOnFree) {
    // Use up the permanent prefix first so the next range needs commitment.
    RqmRange* prefix = nullptr;
    RqmRegion* g = nullptr;
    ASSERT_NE(RqmPoolAlloc(adapter, kDev, kAgp, 0x100000, 1, nullptr, &prefix, &g), nullptr);
    // The prefix is committed from the start, so taking all of it sends no commit request.
    EXPECT_EQ(m.count(kvl::IOCTL_KVL_COMMIT_AGP_MEMORY), 0u);
    RqmRange* r = nullptr;
    void* p = RqmPoolAlloc(adapter, kDev, kAgp, 1, 1, nullptr, &r, &g);
    ASSERT_NE(p, nullptr);
    auto commits = m.sentOf(kvl::IOCTL_KVL_COMMIT_AGP_MEMORY);
    ASSERT_EQ(commits.size(), 1u);
    // One byte commits a whole chunk: it starts at 1 MB, right behind the prefix, and is 1 MB
    // long.
    EXPECT_EQ(commits[0].in, (std::vector<uint32_t>{0x100000, 0x100000}));
    EXPECT_EQ(Words(adapter).committedAgp, 0x100000u);
    // The rest of the node stays uncommitted above the committed chunk.
    RqmRange* head = &Info(g)->lists[kListFree];
    // The list is circular and in address order, so the node before the head is the one with the
    // highest offset.
    RqmRange* rest = head->prev;
    EXPECT_EQ(rest->flags, kRangeUncommitted);
    EXPECT_EQ(rest->offset, 0x200000u);
    expectConsistent(g);

    EXPECT_EQ(RqmPoolFree(adapter, kDev, g, r), 1u);
    auto decommits = m.sentOf(kvl::IOCTL_KVL_DECOMMIT_AGP_MEMORY);
    ASSERT_EQ(decommits.size(), 1u);
    EXPECT_EQ(decommits[0].in, (std::vector<uint32_t>{0x100000, 0x100000}));
    // The counter covers only memory committed on request; the permanent prefix is not part of it,
    // so it returns to zero.
    EXPECT_EQ(Words(adapter).committedAgp, 0u);
    expectConsistent(g);
}

TEST_F(Pools, RefusedCommitmentFailsTheAllocationAndChangesNothing) {
    m.refuse = [](uint32_t code, const uint32_t*) { return code == kvl::IOCTL_KVL_COMMIT_AGP_MEMORY; };
    // This succeeds although commits are refused, because the prefix needs none. It also forces
    // the next request into uncommitted space.
    ASSERT_NE(RqmPoolAlloc(adapter, kDev, kAgp, 0x100000, 1, nullptr, nullptr, nullptr), nullptr);
    uint32_t freeBefore = RqmPoolFreeBytes(adapter, kKindAgp);
    EXPECT_EQ(RqmPoolAlloc(adapter, kDev, kAgp, 64, 1, nullptr, nullptr, nullptr), nullptr);
    // The refused request must not leave a range behind as used or lost, so the free total has to
    // match the one taken before it.
    EXPECT_EQ(RqmPoolFreeBytes(adapter, kKindAgp), freeBefore);
    EXPECT_EQ(Words(adapter).committedAgp, 0u);
    expectConsistent(&adapter->pools[kKindAgp]);
}

TEST_F(Pools, RangesOfDifferentCommitmentAreNotMergedButCanBeSpanned) {
    RqmRegion* g = &adapter->pools[kKindAgp];
    RqmRange* head = &Info(g)->lists[kListFree];
    // Committed prefix [0, 1 MB) touches the uncommitted rest at 1 MB.
    ASSERT_EQ(head->next->next->offset, head->next->offset + head->next->size);
    // The differing flags are what keep these two adjoining nodes apart.
    EXPECT_NE(head->next->flags, head->next->next->flags);
    RqmRange* r = nullptr;
    void* p = RqmPoolAlloc(adapter, kDev, kAgp, 0x180000, 1, nullptr, &r, &g);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(r->offset, 0u);
    // The 1.5 MB range takes the whole 1 MB prefix and the first 0.5 MB of the uncommitted node
    // behind it.
    EXPECT_EQ(r->size, 0x180000u);
    expectConsistent(g);
}

TEST_F(Pools, DeferredRangesComeBackByTheirTimestamps) {
    RqmRegion* g = nullptr;
    struct Deferred {
        uint32_t condition;
        uint32_t stamp;
        RqmRange* range;
    };
    // Oldest at the tail: reclaim walks 10, 20, 30, 40.
    Deferred d[] = {{kDeferFirstStamp, 10, nullptr},
                    {kDeferSecondStamp, 20, nullptr},
                    {kDeferFirstStamp, 30, nullptr},
                    {kDeferSecondStamp, 40, nullptr}};
    for (auto& x : d) {
        ASSERT_NE(RqmPoolAlloc(adapter, kDev, kLocal, 4096, 1, nullptr, &x.range, &g), nullptr);
        ASSERT_EQ(RqmPoolDefer(kDev, adapter, g, x.range, x.condition, x.stamp, 0, nullptr, nullptr), 1u);
    }
    EXPECT_EQ(RqmPoolDeferredBytes(adapter, kKindLocal), 4u * 4096);
    expectConsistent(g);
    // Pair B at 15 stops the walk at the bit-17 range of 20: the bit-16 range of
    // 30 stays deferred though pair A has passed it.
    EXPECT_EQ(RqmPoolReclaim(adapter, kDev, kLocal, 15, 100, 0xFFFFFFFF), 1u);
    EXPECT_EQ(RqmPoolDeferredBytes(adapter, kKindLocal), 3u * 4096);
    // A bit-16 range ahead of pair A is passed over, not a stop.
    EXPECT_EQ(RqmPoolReclaim(adapter, kDev, kLocal, 100, 25, 0xFFFFFFFF), 1u);
    EXPECT_EQ(RqmPoolDeferredBytes(adapter, kKindLocal), 1u * 4096);
    // Both stamps at their highest free everything left.
    EXPECT_EQ(RqmPoolReclaim(adapter, kDev, kLocal, ~0ull >> 1, ~0ull >> 1, 0xFFFFFFFF), 1u);
    EXPECT_EQ(RqmPoolDeferredBytes(adapter, kKindLocal), 0u);
    // With nothing left to free the result is 0, so the return value tells whether the call
    // reclaimed a range.
    EXPECT_EQ(RqmPoolReclaim(adapter, kDev, kLocal, ~0ull >> 1, ~0ull >> 1, 0xFFFFFFFF), 0u);
    expectConsistent(g);
}

TEST_F(Pools, ReclaimHonoursTheConditionFilterAndCallsBack) {
    RqmRegion* g = nullptr;
    RqmRange* r = nullptr;
    ASSERT_NE(RqmPoolAlloc(adapter, kDev, kLocal, 4096, 1, nullptr, &r, &g), nullptr);
    // Static because the callback is a lambda without captures and could not reach an ordinary
    // local. It is set to 0 separately since the initial value would not be restored if the test
    // ran again in the same process.
    static int calls;
    calls = 0;
    auto cb = [](RqmAdapter*, RqmRegion*, RqmRange*, HANDLE, void* arg) { calls += *static_cast<int*>(arg); };
    int weight = 5;
    // The extra bit 0x2 is a second condition beside the stamp: stamp 1 has long passed at 9, yet
    // the range is held until the reclaim's last argument names that bit.
    ASSERT_EQ(RqmPoolDefer(kDev, adapter, g, r, kDeferFirstStamp | 0x2, 1, 0, cb, &weight), 1u);
    EXPECT_EQ(RqmPoolReclaim(adapter, kDev, kLocal, 9, 9, 0), 0u);  // bit 1 not named
    EXPECT_EQ(RqmPoolReclaim(adapter, kDev, kLocal, 9, 9, 0x2), 1u);
    // The callback adds what its argument points to, so 5 shows both that it ran exactly once and
    // that the caller's pointer was handed through.
    EXPECT_EQ(calls, 5);
}

TEST_F(Pools, TrimCutsTheTail) {
    RqmRegion* g = nullptr;
    RqmRange* r = nullptr;
    ASSERT_NE(RqmPoolAlloc(adapter, kDev, kLocal, 0x10000, 1, nullptr, &r, &g), nullptr);
    // Trimming can only shrink: a size above the current one is refused, and the current size
    // itself is accepted without a change.
    EXPECT_EQ(RqmPoolTrim(adapter, kDev, g, r, 0x20000, true), 0u);
    EXPECT_EQ(RqmPoolTrim(adapter, kDev, g, r, 0x10000, true), 1u);
    EXPECT_EQ(RqmPoolTrim(adapter, kDev, g, r, 0x1000, true), 1u);
    EXPECT_EQ(RqmPoolUsedBytes(adapter, kKindLocal), 0x1000u);
    // With false as the last argument the call returns 1 but the used total stays at 0x1000.
    EXPECT_EQ(RqmPoolTrim(adapter, kDev, g, r, 0x800, false), 1u);
    EXPECT_EQ(RqmPoolUsedBytes(adapter, kKindLocal), 0x1000u);
    expectConsistent(g);
}

TEST_F(Pools, GeneralAllocatorHeadersDecideTheFree) {
    int client = 0;
    HANDLE dev = kDev;
    // Freeing null counts as success.
    EXPECT_EQ(RqmFreeMem(&client, adapter, &dev, nullptr, 0), 1u);
    void* pooled = RqmAllocMem(&client, adapter, &dev, 1, 100, 0);
    ASSERT_NE(pooled, nullptr);
    // The word three places before the returned pointer marks where the block came from, and the
    // free goes by it. What the caller passes decides the source: client and adapter give a pool
    // block, a device alone a direct one, and nothing at all an engine one.
    EXPECT_EQ(static_cast<uint32_t*>(pooled)[-3], 0xAB6F2C5Eu);
    uint32_t usedBefore = RqmPoolUsedBytes(adapter, kKindPageable);
    EXPECT_EQ(RqmFreeMem(&client, adapter, &dev, pooled, 0), 1u);
    // The 100 bytes and the header in front of them round up to 128 in the pool.
    EXPECT_EQ(RqmPoolUsedBytes(adapter, kKindPageable), usedBefore - 128);
    void* direct = RqmAllocMem(nullptr, nullptr, &dev, 1, 100, 0);
    ASSERT_NE(direct, nullptr);
    EXPECT_EQ(static_cast<uint32_t*>(direct)[-3], 0xABCD1234u);
    // The refused free leaves the block as it was, so the next call can still free it once the
    // device is given.
    EXPECT_EQ(RqmFreeMem(nullptr, nullptr, nullptr, direct, 0), 0u);  // needs the device
    EXPECT_EQ(RqmFreeMem(nullptr, nullptr, &dev, direct, 0), 1u);
    void* engine = RqmAllocMem(nullptr, nullptr, nullptr, 1, 100, 0);
    ASSERT_NE(engine, nullptr);
    EXPECT_EQ(static_cast<uint32_t*>(engine)[-3], 0xDEADBEEFu);
    EXPECT_EQ(RqmFreeMem(nullptr, nullptr, nullptr, engine, 0), 1u);
    // Pointing at the fifth word keeps the header word that the free looks at inside the array,
    // where it is zero and matches none of the marks.
    uint32_t stranger[8] = {};
    EXPECT_EQ(RqmFreeMem(&client, adapter, &dev, &stranger[4], 0), 0u);
}

TEST_F(Pools, PageableGrowthHalvesUntilItGivesUp) {
    Options(adapter)->growthSize[kKindPageable] = 16 * 4096;
    std::vector<uint32_t> asked;
    // Turns down every paged block and notes the size asked for, so the whole series of attempts
    // can be compared.
    m.refuse = [&](uint32_t code, const uint32_t* in) {
        if (code != kvl::IOCTL_KVL_ALLOCATE_PAGED_BLOCK) return false;
        asked.push_back(in[0]);
        return true;
    };
    EXPECT_EQ(RqmPoolGrow(kDev, adapter, kKindPageable, 3 * 4096), 0u);
    // The growth size of 16 pages is halved to 8 and then 4. The next half, 2 pages, could not
    // hold the 3 that are needed, so growth stops there. Each request asks for 31 bytes more than
    // the pages.
    EXPECT_EQ(asked, (std::vector<uint32_t>{16 * 4096 + 31, 8 * 4096 + 31, 4 * 4096 + 31}));
}

TEST_F(Pools, PageableAllocationGrowsThenReleasesTheEmptyRegion) {
    RqmRange* r = nullptr;
    RqmRegion* g = nullptr;
    // 0x50000 is larger than the whole first region of 0x40000, so a new region must be grown, and
    // it comes out at exactly the requested size.
    void* p = RqmPoolAlloc(adapter, kDev, kPageable, 0x50000, 1, nullptr, &r, &g);
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(Info(g)->flags & kRegionGrown);
    EXPECT_EQ(RqmPoolTotalBytes(adapter, kKindPageable), 0x40000u + 0x50000u);
    EXPECT_EQ(RqmPoolFree(adapter, kDev, g, r), 1u);
    // Only the emptied region is given back; the first one stays, as its 1-byte range is never
    // freed.
    EXPECT_EQ(RqmPoolTotalBytes(adapter, kKindPageable), 0x40000u);
    EXPECT_EQ(m.count(kvl::IOCTL_KVL_FREE_PAGED_BLOCK), 1u);
}

TEST_F(Pools, ReleasedGartRegionLeavesAPlaceholderThatGrowthReuses) {
    // Two grown regions; the first, emptied, is not the last of the chain.
    RqmRange* r1 = nullptr;
    RqmRange* r2 = nullptr;
    RqmRegion* g1 = nullptr;
    RqmRegion* g2 = nullptr;
    ASSERT_NE(RqmPoolAlloc(adapter, kDev, kGart, 3u << 20, 1, nullptr, &r1, &g1), nullptr);
    ASSERT_NE(RqmPoolAlloc(adapter, kDev, kGart, 3u << 20, 1, nullptr, &r2, &g2), nullptr);
    ASSERT_NE(g1, g2);
    // Read before the free, since the release turns this region's record into a placeholder.
    uint32_t gart1 = g1->blockChipAddress;
    EXPECT_EQ(RqmPoolFree(adapter, kDev, g1, r1), 1u);
    EXPECT_EQ(Info(g1)->flags, kRegionPlaceholder);
    // The placeholder keeps its place in the chain, so the second region can still be reached
    // through it.
    EXPECT_EQ(NextRegion(g1), g2);
    // A growth of exactly that size asks for the same GART address.
    ASSERT_NE(RqmPoolAlloc(adapter, kDev, kGart, 3u << 20, 1, nullptr, &r1, &g1), nullptr);
    auto asks = m.sentOf(kvl::IOCTL_KVL_ALLOCATE_GART_BLOCK);
    // Two requests come from the first two allocations and the third from the regrowth, the only
    // one of interest here.
    ASSERT_EQ(asks.size(), 3u);
    EXPECT_EQ(asks[2].in, (std::vector<uint32_t>{3u << 20, gart1}));
    EXPECT_EQ(g1->blockChipAddress, gart1);
}

TEST_F(Pools, CarvingMakesASpecialRegionAndMergesBack) {
    RqmRegion* carved = nullptr;
    ASSERT_EQ(RqmPoolCarve(adapter, kDev, kKindLocal, kAllocBottom, 0x100000, 4096, &carved), 1u);
    ASSERT_NE(carved, nullptr);
    RqmRegionInfo* info = Info(carved);
    EXPECT_TRUE(info->flags & kRegionSpecial);
    EXPECT_TRUE(info->flags & kRegionDerived);
    EXPECT_EQ(info->parentId, Info(local())->id);
    EXPECT_TRUE(Info(local())->flags & kRegionSplit);
    EXPECT_EQ(carved->size, 0x100000u);
    EXPECT_EQ(carved->blockChipAddress, FakeMiniport::kLocalGpu);
    // The pool is now three regions in a row: the original one, shrunk to nothing because the
    // carve began at its start, the carved 1 MB, and the remaining 15 MB.
    RqmRegion* tail = NextRegion(carved);
    ASSERT_NE(tail, nullptr);
    EXPECT_EQ(tail->size, (16u << 20) - 0x100000);
    EXPECT_EQ(local()->size, 0u);
    // Ordinary requests never use the special region; sub-pool requests with
    // a matching selector do, without rounding to 32 bytes.
    EXPECT_EQ(RqmPoolAlloc(adapter, kDev, kLocal | kAllocSubPool | (1u << 16), 1, 1, nullptr, nullptr, nullptr),
              nullptr);
    // The carve does not set a selector, which is why the request above was refused; the same
    // request succeeds once this bit is added.
    info->flags |= kRegionSelector16;
    RqmRange* one = nullptr;
    RqmRegion* where = nullptr;
    ASSERT_NE(RqmPoolAlloc(adapter, kDev, kLocal | kAllocSubPool | (1u << 16), 1, 1, nullptr, &one, &where), nullptr);
    EXPECT_EQ(where, carved);
    EXPECT_EQ(one->size, 1u);
    void* ordinary = RqmPoolAlloc(adapter, kDev, kLocal, 64, 1, nullptr, nullptr, &where);
    ASSERT_NE(ordinary, nullptr);
    // The original region is empty and the carved one is closed to ordinary requests, so only the
    // tail is left.
    EXPECT_EQ(where, tail);
    // The carved region counts as used in full, although just one byte of it is allocated.
    EXPECT_EQ(RqmPoolUsedBytes(adapter, kKindLocal), 0x100000u + 64);
    EXPECT_EQ(RqmPoolMergeBack(adapter, carved), 0u);  // not entirely free
    EXPECT_EQ(RqmPoolFree(adapter, kDev, carved, one), 1u);
    EXPECT_EQ(RqmPoolMergeBack(adapter, carved), 1u);
    EXPECT_EQ(NextRegion(local()), tail);
    // The carved megabyte returns to the original region only. The tail remains a separate region,
    // so the pool does not become one 16 MB region again.
    EXPECT_EQ(local()->size, 0x100000u);
    expectConsistent(local());
}

TEST_F(Pools, CarvingTheHighestRangeLeavesAnEmptyTail) {
    RqmRegion* carved = nullptr;
    ASSERT_EQ(RqmPoolCarve(adapter, kDev, kKindLocal, kAllocTop, 0x100000, 4096, &carved), 1u);
    RqmRegion* tail = NextRegion(carved);
    ASSERT_NE(tail, nullptr);
    // A carve that reaches the end of the pool still puts a tail region in the chain, with size 0,
    // so code walking the chain must accept empty regions.
    EXPECT_EQ(tail->size, 0u);
    EXPECT_EQ(carved->blockChipAddress, (16u << 20) - 0x100000);
    // A carve cannot be combined with the sub-pool flag.
    EXPECT_EQ(RqmPoolCarve(adapter, kDev, kKindLocal, kAllocSubPool, 4096, 1, &carved), 0u);
}

TEST_F(Pools, TailAndLargestFree) {
    RqmRegion* g = nullptr;
    ASSERT_NE(RqmPoolAlloc(adapter, kDev, kLocal, 0x1000, 1, nullptr, nullptr, nullptr), nullptr);
    // The first 0x1000 bytes are in use and the start must be a multiple of 0x10000, so the space
    // between them is not counted.
    EXPECT_EQ(RqmPoolLargestFree(kDev, adapter, kLocal, 0x10000, nullptr, &g), (16u << 20) - 0x10000);
    EXPECT_EQ(g, local());
    RqmRange* r = nullptr;
    void* t = RqmPoolAllocTail(adapter, kDev, kLocal, &r, &g);
    ASSERT_NE(t, nullptr);
    // The tail allocation has no such alignment and begins right behind the used range, taking
    // everything up to the end; a second one finds nothing.
    EXPECT_EQ(r->offset, 0x1000u);
    EXPECT_EQ(RqmPoolFreeBytes(adapter, kKindLocal), 0u);
    EXPECT_EQ(RqmPoolAllocTail(adapter, kDev, kLocal, &r, &g), nullptr);
}

TEST_F(Pools, FindersAndQueries) {
    RqmRange* r = nullptr;
    RqmRegion* g = nullptr;
    void* p = RqmPoolAlloc(adapter, kDev, kLocal, 4096, 1, nullptr, &r, &g);
    // The tag is set directly on the range; the finder then returns the CPU address of the range
    // that carries it, and only from the kinds in its mask.
    r->flags |= 0x80000;
    EXPECT_EQ(RqmPoolFindTagged(adapter, 0x1F, 0x80000), PtrToUlong32(p));
    EXPECT_EQ(RqmPoolFindTagged(adapter, kAgp, 0x80000), 0u);
    EXPECT_EQ(RqmPoolFindRegionById(adapter, 0x1F, Info(g)->id), g);
    EXPECT_EQ(RqmPoolHoldsRange(adapter, g, r), 1u);
    EXPECT_EQ(RqmPoolTotalBytes(adapter, 5), 0u);
    EXPECT_EQ(RqmPoolLowestGpuAddress(adapter, kKindAgp), FakeMiniport::kAgpGpu);
    EXPECT_EQ(RqmPoolCpuBase(adapter, kKindLocal), local()->virtualAddress);
}

}  // namespace
}  // namespace rqm
