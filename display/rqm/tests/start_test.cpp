// The queue start at surface enable: where the ring and the indirect-buffer
// pool are placed, the ring registers it programs, a second enable on a
// started adapter, and what a client process leaves behind when it ends.
#include "display/rqm/start.h"

#include "display/rqm/engine_setup.h"
#include "display/rqm/pool.h"
#include "display/rqm/tests/queue_fixture.h"

namespace rqm {
namespace {

using testing::QueueServerTest;
using testing::QueueSetup;

class QueueStart : public QueueServerTest {
protected:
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
    RqmSurfaceRecord s{};
    s.size = 148;
    s.devices[0] = kDev;
    s.display = 2;
    s.chipFamily = 44;
    s.engineVersion = 0x510;
    auto* other = static_cast<uint32_t*>(lowmem::Alloc(4096, "test-creator"));
    s.creatorWord = PtrToUlong32(other);
    uint32_t areas[52] = {};
    void* second = nullptr;
    ASSERT_EQ(RqmInitSurface(adapter, &s, 148, areas, 208, &second), 1u);
    EXPECT_EQ(second, other);
    EXPECT_EQ(MemState(adapter)->surfaceEnables, 2u);
    EXPECT_TRUE(board->writesTo(0x700 / 4).empty());
    EXPECT_TRUE(board->writesTo(0x714 / 4).empty());
    EXPECT_EQ(board->readRegister(0x700 / 4), ringBefore);
    EXPECT_EQ(areas[48], 208u);
    // Wrong record sizes are refused.
    EXPECT_EQ(RqmInitSurface(adapter, &s, 147, areas, 208, &second), 0u);
    EXPECT_EQ(RqmInitSurface(adapter, &s, 148, areas, 207, &second), 0u);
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
    RqmSurfaceRecord s{};
    s.size = 148;
    s.devices[0] = kDev;
    s.display = 2;
    s.chipFamily = 44;
    s.engineVersion = 0x510;
    auto* other = static_cast<uint32_t*>(lowmem::Alloc(4096, "test-creator"));
    s.creatorWord = PtrToUlong32(other);
    uint32_t areas[52] = {};
    void* second = nullptr;
    ASSERT_EQ(RqmInitSurface(adapter, &s, 148, areas, 208, &second), 1u);
    EXPECT_EQ(state->registerWindows[0], q->registers);
    EXPECT_EQ(state->registerWindows[1], device->queues[1] ? device->queues[1]->registers : nullptr);
    EXPECT_NE(state->registerWindows[0], nullptr);
    lowmem::Free(other);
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
