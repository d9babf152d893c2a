// The queue start at surface enable: where the ring and the indirect-buffer
// pool are placed, the ring registers it programs, a second enable on a
// started adapter, and what a client process leaves behind when it ends.
#include "display/rqm/start.h"

#include <algorithm>

#include "display/rqm/engine_setup.h"
#include "display/rqm/pool.h"
#include "display/rqm/tests/queue_fixture.h"

namespace rqm {
namespace {

using testing::QueueServerTest;
using testing::QueueSetup;

class QueueStart : public QueueServerTest {
protected:
    // A surface enable for display 2 on the started adapter; its creator
    // word is `creatorWord`.
    uint32_t enableAnotherSurface(uint32_t* creatorWord, uint32_t areas[52], void** clientOut, uint32_t size = 148,
                                  uint32_t areasSize = 208) {
        RqmSurfaceRecord s{};
        s.size = 148;
        s.devices[0] = kDev;
        s.display = 2;
        s.chipFamily = 44;
        s.engineVersion = 0x510;
        s.creatorWord = PtrToUlong32(creatorWord);
        return RqmInitSurface(adapter, &s, size, areas, areasSize, clientOut);
    }
    uint32_t ringKind() {
        RqmRegion* region = nullptr;
        EXPECT_NE(RqmPoolFindTagged(adapter, kAllocKindMask, kTagRing0, nullptr, &region), 0u);
        return region ? Info(region)->kind : 99;
    }
};

TEST_F(QueueStart, ProgramsTheRingAndStartsTheProcessor) {
    EXPECT_TRUE(q->flags & kQueueRunning);
    EXPECT_EQ(q->ringDwords, 0x100000u / 4);
    EXPECT_EQ(board->readRegister(0x704 / 4) & 0x3F, 17u);  // log2(1 MB) - 3
    EXPECT_EQ(board->readRegister(0x704 / 4) & (1u << 27), 0u);  // read index written back
    EXPECT_EQ(board->readRegister(0x740 / 4) >> 28, 2u);          // server not started yet
    EXPECT_EQ(board->readRegister(0x770 / 4), 0xFFu);
    EXPECT_EQ(q->control->alignment, 16u);
    EXPECT_EQ(q->alignMask, 15u);
    EXPECT_EQ(q->control->reservedHead, 0u);
    // Clients map the control record: it shows no kernel links.
    EXPECT_EQ(q->control->deviceLink, 0u);
    EXPECT_EQ(q->control->writeBackLink, 0u);
    // The microcode went to the chip: the load header, then high and low words per entry.
    auto mc = cp->microcode();
    ASSERT_EQ(mc.size(), 2u + 2 * 256);
    EXPECT_EQ(mc[0].value, 0x401F0000u);
    EXPECT_EQ(mc[2].value, 0u);
    EXPECT_EQ(mc[3].value, 0x4200E000u);
    EXPECT_EQ(mc[6].value, 8u);
    EXPECT_EQ(mc[7].value, 179u);
    EXPECT_EQ(mc[9].value, 183u);
    // The first client context starts the server: ring mode 8.
    createContext();
    EXPECT_EQ(board->readRegister(0x740 / 4) >> 28, 8u);
    EXPECT_TRUE(cp->waitIdle());
    EXPECT_TRUE(cp->faults().empty());
}

TEST_F(QueueStart, RingPlacementFollowsTheUsablePools) {
    struct Case { const char* name; uint32_t location; uint32_t availability; uint32_t kind; };
    const Case kCases[] = {
        {"AGP as asked", 0, kAvailAgp | kAvailPciGart | kAvailNonLocalQueues, kKindAgp},
        {"only PCI GART usable", 0, kAvailPciGart | kAvailNonLocalQueues, kKindPciGart},
        {"PCI GART asked, only AGP usable", 2, kAvailAgp | kAvailNonLocalQueues, kKindAgp},
        {"local memory asked", 1, kAvailAgp | kAvailPciGart, kKindLocal},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        QueueSetup s;
        s.availability = c.availability;
        s.options = [&](testing::FakeMiniport& m) { m.setDword(31, c.location); };
        build(s);
        EXPECT_EQ(ringKind(), c.kind);
        if (c.kind == kKindLocal) {
            RqmRange* range = nullptr;
            RqmRegion* region = nullptr;
            RqmPoolFindTagged(adapter, kAllocKindMask, kTagRing0, &range, &region);
            EXPECT_GT(range->offset, region->size / 2);  // from the top
        }
    }
}

TEST_F(QueueStart, TheIndirectPoolIsCarvedFromHalfTheFreeAgp) {
    QueueSetup s;
    s.layout.agp = 6u << 20;
    s.options = [](testing::FakeMiniport& m) {
        m.setDword(31, 2);          // ring in PCI GART, AGP left alone
        m.setDword(1, 8u << 20);    // an 8 MB indirect pool asked
    };
    build(s);
    ASSERT_NE(device->indirectRegion, nullptr);
    EXPECT_EQ(Info(device->indirectRegion)->kind, kKindAgp);
    EXPECT_EQ(device->indirectRegion->size, 3u << 20);
}

TEST_F(QueueStart, ASecondSurfaceEnableOnlyAddsAClient) {
    board->clearLog();
    uint32_t ringBefore = board->readRegister(0x700 / 4);
    auto* other = static_cast<uint32_t*>(lowmem::Alloc(4096, "test-creator"));
    uint32_t areas[52] = {};
    void* second = nullptr;
    ASSERT_EQ(enableAnotherSurface(other, areas, &second), 1u);
    EXPECT_EQ(second, other);
    EXPECT_EQ(MemState(adapter)->surfaceEnables, 2u);
    EXPECT_TRUE(board->writesTo(0x700 / 4).empty());
    EXPECT_TRUE(board->writesTo(0x714 / 4).empty());
    EXPECT_EQ(board->readRegister(0x700 / 4), ringBefore);
    EXPECT_EQ(areas[48], 208u);
    // Wrong record sizes are refused.
    EXPECT_EQ(enableAnotherSurface(other, areas, &second, 147, 208), 0u);
    EXPECT_EQ(enableAnotherSurface(other, areas, &second, 148, 207), 0u);
    lowmem::Free(other);
}

TEST_F(QueueStart, AnEndedClientProcessLeavesNoContextAndFreesTheLockWord) {
    uint32_t ctx = createContext();
    LockRegisterRequest r{};
    r.size = sizeof r;
    r.context = ctx;
    r.lockEvent = 0x44;
    ASSERT_EQ(escape(kQsClientAreasFn, &r, sizeof r, &r, sizeof r), 0x7FFFFFFF);
    QsRequest b = request(ctx);
    ASSERT_EQ(alloc(b, 4096), 0x7FFFFFFF);
    *q->lockWord = 0x80000000u | r.lockId;  // the process dies holding the word
    size_t heapsBefore = 0;
    for (RqmHeap* h = MemState(adapter)->heaps; h; h = h->next) ++heapsBefore;
    ASSERT_GE(heapsBefore, 1u);

    mini->endProcess(mini->pid);

    RqmServer* s = RqmQsServer(device);
    for (RqmContext* c = s->contexts; c; c = c->next) EXPECT_NE(c->process, mini->pid);
    EXPECT_EQ(RqmQsFindContext(device, ctx, mini->pid), nullptr);
    size_t heapsAfter = 0;
    for (RqmHeap* h = MemState(adapter)->heaps; h; h = h->next) ++heapsAfter;
    EXPECT_LT(heapsAfter, heapsBefore);
    EXPECT_EQ(dereferenced.size(), 1u);
    RqmQsAcquireLock(q);
    EXPECT_EQ(*q->lockWord, 1u);
}

TEST_F(QueueStart, QueueBuffersWithoutNonLocalUseSwitchWriteBacksOffAndKeepTheOptionBits) {
    uint32_t before = device->caps;
    uint32_t ringGpu = board->readRegister(0x700 / 4);
    ASSERT_EQ(RqmInitQueues(adapter, client, kAvailAgp | kAvailPciGart), 0u);
    EXPECT_EQ(device->caps, before | 0x7A400u);
    EXPECT_EQ(board->readRegister(0x770 / 4), 0u);
    EXPECT_NE(board->readRegister(0x704 / 4) & (1u << 27), 0u);
    EXPECT_EQ(board->readRegister(0x700 / 4), ringGpu);  // the ring did not move
}

// A move whose new placement fails leaves the queues stopped, and without
// the freed rings' size, fetch word, free count or cursor.
TEST_F(QueueStart, AFailedMoveLeavesNoStaleRingBehind) {
    ASSERT_NE(q->ringDwords, 0u);
    ASSERT_EQ(ringKind(), kKindAgp);
    // No pool can hold a ring this large, and PCI GART cannot grow.
    Options(adapter)->ringSize = 64u << 20;
    mini->refuse = [](uint32_t code, const uint32_t*) { return code == kvl::IOCTL_KVL_ALLOCATE_GART_BLOCK; };
    EXPECT_EQ(RqmInitQueues(adapter, client, kAvailPciGart | kAvailNonLocalQueues), 1u);
    for (RqmQueue* queue : device->queues) {
        if (!queue) continue;
        EXPECT_FALSE(queue->flags & kQueueRunning);
        EXPECT_EQ(queue->ringBase, nullptr);
        EXPECT_EQ(queue->cursor, nullptr);
        EXPECT_EQ(queue->ringDwords, 0u);
        EXPECT_EQ(queue->fetchWord, 0u);
        EXPECT_EQ(queue->freeDwords, 0);
    }
    EXPECT_EQ(RqmPoolFindTagged(adapter, kAllocKindMask, kTagRing0), 0u);
}

// A later surface enable takes the queues' register windows as they are now.
TEST_F(QueueStart, ALaterSurfaceEnableTakesTheRegisterWindowsAgain) {
    RqmMemState* state = MemState(adapter);
    state->registerWindows[0] = nullptr;
    state->registerWindows[1] = nullptr;
    auto* other = static_cast<uint32_t*>(lowmem::Alloc(4096, "test-creator"));
    uint32_t areas[52] = {};
    void* second = nullptr;
    ASSERT_EQ(enableAnotherSurface(other, areas, &second), 1u);
    EXPECT_EQ(state->registerWindows[0], q->registers);
    EXPECT_EQ(state->registerWindows[1], device->queues[1] ? device->queues[1]->registers : nullptr);
    EXPECT_NE(state->registerWindows[0], nullptr);
    lowmem::Free(other);
}

// The start's reserved areas of local memory are blocks of the memory
// manager's own heap: category 6, local memory (pool code 1).
class ReservedAreas : public QueueStart {
protected:
    struct Area {
        uint32_t gpu, size;
        bool operator==(const Area&) const = default;
    };
    std::vector<Area> reservedAreas() {
        std::vector<Area> v;
        for (RqmMemBlock* b = MemState(adapter)->ownHeap.blocks; b; b = b->next)
            if (((b->flags >> 8) & 0xFF) == 6 && (b->flags & 0xF) == 1) v.push_back({b->gpu, b->size});
        return v;
    }
    static constexpr uint32_t kLocalEnd = testing::kLocalGpu + (16u << 20);
    // True when a block of the own heap of that category holds the range.
    bool ownBlockHolds(const RqmRange* range, uint32_t category) {
        for (RqmMemBlock* b = MemState(adapter)->ownHeap.blocks; b; b = b->next)
            if (b->range == range && ((b->flags >> 8) & 0xFF) == category) return true;
        return false;
    }
    // A rig whose adapter record carries the miniport's chain of two ranges
    // {offset, size}.
    QueueSetup withChain(uint32_t offset0, uint32_t size0, uint32_t offset1, uint32_t size1) {
        links = static_cast<kvl::ReservedRangeLink*>(lowmem::Alloc(2 * sizeof(kvl::ReservedRangeLink), "test-chain"));
        links[0] = {PtrToUlong32(&links[1]), offset0, size0};
        links[1] = {0, offset1, size1};
        QueueSetup s;
        s.options = [this](testing::FakeMiniport& m) { m.adapter->chainHead = PtrToUlong32(links); };
        return s;
    }
    void TearDown() override {
        QueueStart::TearDown();
        if (links) lowmem::Free(links);
    }
    kvl::ReservedRangeLink* links = nullptr;
};

TEST_F(ReservedAreas, TheChipsAreaEndsTheLocalMemoryAndGrowsOnFamily22) {
    struct Case {
        uint32_t family, register358, size;
    } const cases[] = {
        {22, 3, 0xB000 + (3u << 17)},
        {22, 0x20000, 0xB000},  // only the low 17 bits count
        {22, 0, 0xB000},
        {44, 3, 0x8000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.family << " " << c.register358);
        QueueSetup s;
        s.family = c.family;
        s.options = [&](testing::FakeMiniport&) { board->pokeRegister(0x358, c.register358); };
        build(s);
        EXPECT_EQ(reservedAreas(), (std::vector<Area>{{kLocalEnd - c.size, c.size}}));
        EXPECT_EQ(mini->count(kvl::IOCTL_KVL_FREE_POOL_CHAIN), 0u);
    }
}

// The miniport's chain of reserved ranges takes the place of the chip's area;
// it goes back to the miniport once read.
TEST_F(ReservedAreas, TheMiniportsChainIsReservedThenReleased) {
    build(withChain(0x600000, 0x10000, 0x700000, 0x2000));
    auto areas = reservedAreas();
    std::sort(areas.begin(), areas.end(), [](const Area& a, const Area& b) { return a.gpu < b.gpu; });
    EXPECT_EQ(areas, (std::vector<Area>{{testing::kLocalGpu + 0x600000, 0x10000},
                                        {testing::kLocalGpu + 0x700000, 0x2000}}));
    EXPECT_EQ(mini->count(kvl::IOCTL_KVL_FREE_POOL_CHAIN), 1u);
    EXPECT_EQ(adapter->chainHead, 0u);  // the released links are never read again
    // The driver's own area at the bottom is a block of the own heap too.
    RqmRange* range = nullptr;
    RqmRegion* region = nullptr;
    ASSERT_NE(RqmPoolFindTagged(adapter, kAllocKindMask, kTagPrimary, &range, &region), 0u);
    EXPECT_EQ(GpuOf(region, Ulong32ToPtr<void>(region->virtualAddress + range->offset)), testing::kLocalGpu);
    EXPECT_TRUE(ownBlockHolds(range, 4));
}

// The surface record's areas name their pool by code (2 AGP, 3 PCI GART),
// and one that AGP cannot hold goes to PCI GART instead.
TEST_F(ReservedAreas, TheSurfaceRecordsAreasGoWhereTheirPoolCodesSay) {
    QueueSetup s;
    s.layout.agp = 4u << 20;
    s.areas[0] = {0x1000, 0, 0x1000, 2};
    s.areas[1] = {0x1000, 0, 0x1000, 3};
    s.areas[3] = {6u << 20, 0, 0x1000, 2};
    build(s);
    constexpr uint32_t kKinds[4] = {kKindAgp, kKindPciGart, 99, kKindPciGart};
    for (uint32_t i : {0u, 1u, 3u}) {
        SCOPED_TRACE(i);
        RqmRange* range = nullptr;
        RqmRegion* region = nullptr;
        ASSERT_NE(RqmPoolFindTagged(adapter, kAllocKindMask, 1u << (28 + i), &range, &region), 0u);
        EXPECT_EQ(Info(region)->kind, kKinds[i]);
        EXPECT_EQ(range->size, s.areas[i].size);
        EXPECT_TRUE(ownBlockHolds(range, 6));
    }
}

// A start that fails gives back every block of the own heap: a chained range
// outside local memory fails it after the first range was reserved.
TEST_F(ReservedAreas, AFailedStartGivesTheOwnHeapsBlocksBack) {
    ASSERT_FALSE(rigBuild(withChain(0x600000, 0x10000, 0x2000000, 0x1000)));
    ASSERT_NE(MemState(adapter), nullptr);
    EXPECT_EQ(MemState(adapter)->ownHeap.blocks, nullptr);
    EXPECT_NE(MemState(adapter)->ownHeap.magic, kHeapMagic);
    EXPECT_EQ(RqmPoolUsedBytes(adapter, kKindLocal), 0u);
    EXPECT_EQ(mini->count(kvl::IOCTL_KVL_FREE_POOL_CHAIN), 1u);
}

TEST(EngineSetupWords, FetchFieldPitchOffsetAndColourFormat) {
    EXPECT_EQ(RqmFetchField(3, 0), 0xC0000u);
    EXPECT_EQ(RqmFetchField(4, 1), 0u);
    EXPECT_EQ(RqmFetchField(4, 2), 0x40000u);
    EXPECT_EQ(RqmFetchField(4, 4), 0x80000u);
    EXPECT_EQ(RqmPitchOffsetWord(5120, 4, 0x100000), (((5120u & 0x3FC0) | (3u << 14)) << 16) | 0x400u);
    struct Row { uint32_t bpp, code; };
    constexpr Row kRows[] = {{8, 2}, {15, 3}, {16, 4}, {32, 6}, {24, 0}};
    for (const Row& r : kRows) EXPECT_EQ(RqmColourFormatCode(r.bpp), r.code) << r.bpp;
    // Location codes corrected by what is usable.
    EXPECT_EQ(RqmCorrectLocation(0, kAvailPciGart), 2u);
    EXPECT_EQ(RqmCorrectLocation(2, kAvailAgp), 0u);
    EXPECT_EQ(RqmCorrectLocation(0, 0), 1u);
    EXPECT_EQ(RqmCorrectLocation(2, kAvailAgp | kAvailPciGart), 2u);
}

}  // namespace
}  // namespace rqm
