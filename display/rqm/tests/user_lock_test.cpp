// Locked client memory: the page area's ranges, the lock records of a heap,
// unlocking at once, after a timestamp and at the heap's end, and the
// escape's checks of the caller's buffer.
#include "display/rqm/tests/memory_fixture.h"
#include "display/rqm/timestamps.h"
#include "display/rqm/views.h"
#include "platform/core/current.h"

namespace rqm {
namespace {

using testing::FakeMiniport;

constexpr uint32_t kAreaBase = 0xE0000000;
constexpr uint32_t kAreaPages = 16;

struct UserLocks : testing::MemoryFixture {
    void SetUp() override {
        MemoryFixture::SetUp();
        state->pageAreaPresent = 1;
        state->pageAreaBase = kAreaBase;
        state->pageAreaPages = kAreaPages;
        state->pagePhysicalList = 1;
        RqmHeapRecord h;
        ASSERT_EQ(create(0x100, &h), kMemOk);
        heap = h.handle;
        buffer = static_cast<uint8_t*>(lowmem::Alloc(0x10000, "caller-buffer", platform::CurrentPid()));
        ASSERT_NE(buffer, nullptr);
    }
    void TearDown() override { lowmem::Free(buffer); }

    uint32_t lock(uint32_t offset, uint32_t bytes, uint32_t flags, RqmLockReply* reply, uint32_t extend = 0) {
        RqmLockRequest r{sizeof r, flags, heap, PtrToUlong32(buffer) + offset, extend, bytes, {}};
        *reply = {};
        return RqmLockUserMemory(adapter, client, &r, sizeof r, reply, sizeof *reply);
    }
    uint32_t unlock(uint32_t id, uint32_t flags, uint64_t stamp = 0) {
        RqmLockRequest r{sizeof r, flags, heap, id, uint32_t(stamp), uint32_t(stamp >> 32), {}};
        return RqmUnlockUserMemory(adapter, client, &r, sizeof r);
    }
    uint32_t freePages() const {
        uint32_t n = 0;
        for (RqmPageRange* p = state->freePages; p; p = p->next) n += p->pages;
        return n;
    }
    uint32_t freeRanges() const {
        uint32_t n = 0;
        for (RqmPageRange* p = state->freePages; p; p = p->next) ++n;
        return n;
    }

    uint32_t heap = 0;
    uint8_t* buffer = nullptr;
};

// 4,097 bytes in page-area mode take two pages of the area, first fit by
// address; unlocking gives them back and the free ranges merge again.
TEST_F(UserLocks, PageAreaRangesAreTakenAndMerged) {
    RqmLockReply a, b;
    ASSERT_EQ(lock(0, 4097, 2, &a), kMemOk);
    auto sent = m.sentOf(kvl::IOCTL_KVL_LOCK_PAGES_PHYSICAL);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].in, (std::vector<uint32_t>{PtrToUlong32(buffer), 0, 0, 4097, 2, 0, kAreaBase}));
    EXPECT_EQ(a.size, 32u);
    EXPECT_EQ(a.lockId, 1u);
    EXPECT_EQ(a.address, kAreaBase);
    EXPECT_EQ(a.bytes, 4097u);
    EXPECT_EQ(freePages(), kAreaPages - 2);

    // A buffer that starts inside a page touches one page more.
    ASSERT_EQ(lock(0x2800, 4096, 2, &b), kMemOk);
    EXPECT_EQ(b.lockId, 2u);
    EXPECT_EQ(m.sentOf(kvl::IOCTL_KVL_LOCK_PAGES_PHYSICAL)[1].in[5], 2u) << "next page index";
    EXPECT_EQ(freePages(), kAreaPages - 4);

    ASSERT_EQ(unlock(a.lockId, 4), kMemOk);
    EXPECT_EQ(freeRanges(), 2u);
    EXPECT_EQ(unlock(a.lockId, 4), 112u) << "gone";
    ASSERT_EQ(unlock(b.lockId, 4), kMemOk);
    EXPECT_EQ(freeRanges(), 1u);
    EXPECT_EQ(freePages(), kAreaPages);
    EXPECT_EQ(m.count(kvl::IOCTL_KVL_UNLOCK_PAGES_PHYSICAL), 2u);
}

// The answers before anything is locked; none of these reaches the miniport.
TEST_F(UserLocks, RefusedRequests) {
    struct Case {
        const char* what;
        uint32_t offset, bytes, flags;
        uint32_t answer;
    };
    const Case kCases[] = {
        {"no mode", 0, 16, 0, 102},
        {"flag 4 alone", 0, 16, 4, 102},
        {"flag 4 with a mode", 0, 16, 6, 106},
        {"empty", 0, 0, 2, 104},
        {"past the caller's buffer", 0xF000, 0x2000, 2, 104},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        RqmLockReply r;
        EXPECT_EQ(lock(c.offset, c.bytes, c.flags, &r), c.answer);
    }
    RqmLockReply r;
    void* foreign = lowmem::Alloc(4096, "other-process", platform::CurrentPid() + 1);
    RqmLockRequest other{32, 2, heap, PtrToUlong32(foreign), 0, 64, {}};
    EXPECT_EQ(RqmLockUserMemory(adapter, client, &other, 32, &r, 32), kMemBadInput) << "not the caller's memory";
    lowmem::Free(foreign);
    RqmLockRequest wraps{32, 2, heap, 0xFFFFF000, 0, 0x2000, {}};
    EXPECT_EQ(RqmLockUserMemory(adapter, client, &wraps, 32, &r, 32), kMemBadInput);
    // The caller's own pages, but one read-only and one given back: the GPU
    // could not write into either.
    lowmem::MarkCommitted(buffer + 0x1000, 0x1000, true, false);
    EXPECT_EQ(lock(0x800, 0x1000, 2, &r), kMemBadInput) << "a read-only page";
    lowmem::MarkCommitted(buffer + 0x1000, 0x1000, true, true);
    ASSERT_TRUE(lowmem::Decommit(buffer + 0x3000, 0x1000));
    EXPECT_EQ(lock(0x2800, 0x1000, 2, &r), kMemBadInput) << "a page not committed";
    ASSERT_TRUE(lowmem::Commit(buffer + 0x3000, 0x1000));
    EXPECT_EQ(lock(0, 16, 2, &r, 77), 104u) << "no lock 77 to extend";
    state->pageAreaPresent = 0;
    EXPECT_EQ(lock(0, 16, 2, &r), 116u);
    heap = 0x999;
    EXPECT_EQ(lock(0, 16, 1, &r), kMemNoHeap);
    EXPECT_EQ(m.count(kvl::IOCTL_KVL_LOCK_PAGES_PHYSICAL), 0u);
    // A refused lock gives its pages back.
    heap = 0;
    RqmHeapRecord h;
    ASSERT_EQ(create(0x100, &h), kMemOk);
    heap = h.handle;
    state->pageAreaPresent = 1;
    m.refuse = [](uint32_t code, const uint32_t*) { return code == kvl::IOCTL_KVL_LOCK_PAGES_PHYSICAL; };
    EXPECT_EQ(lock(0, 16, 2, &r), 104u) << "the status preset 87";
    EXPECT_EQ(freePages(), kAreaPages);
}

// An extended lock adds a segment; one unlock ends both runs.
TEST_F(UserLocks, ExtendingALock) {
    RqmLockReply a, b;
    ASSERT_EQ(lock(0, 4096, 1, &a), kMemOk);
    ASSERT_EQ(lock(0, 4096, 1, &b, a.lockId), kMemOk);
    EXPECT_EQ(b.lockId, a.lockId);
    auto sent = m.sentOf(kvl::IOCTL_KVL_LOCK_PAGES_PHYSICAL);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_NE(sent[1].in[1], 0u) << "names the miniport's lock";
    ASSERT_EQ(unlock(a.lockId, 4), kMemOk);
    EXPECT_EQ(m.count(kvl::IOCTL_KVL_UNLOCK_PAGES_PHYSICAL), 1u);
}

// A deferred unlock waits for its timestamp on the pair it names: a heap
// lookup drops it only when every queue has written that pair back.
TEST_F(UserLocks, DeferredUnlockWaitsForItsPair) {
    // Records the library reaches by 32-bit address live below 4 GiB.
    struct Queue0 {
        RqmWriteBack wb;
        RqmQueue queue;
        RqmDevice device;
    };
    auto* q0 = static_cast<Queue0*>(lowmem::Alloc(sizeof(Queue0), "queue-0"));
    RqmWriteBack& wb = q0->wb;
    q0->queue.writeBack = &wb;
    q0->device.queues[0] = &q0->queue;
    Words(adapter).device = PtrToUlong32(&q0->device);

    RqmLockReply first, second;
    ASSERT_EQ(lock(0, 64, 2, &first), kMemOk);
    ASSERT_EQ(lock(0x1000, 64, 2, &second), kMemOk);
    ASSERT_EQ(unlock(first.lockId, 1, 50), kMemOk);
    ASSERT_EQ(unlock(second.lockId, 2, 50), kMemOk);
    EXPECT_EQ(unlock(99, 2, 50), 112u);
    RqmHeap* h = RqmLookupHeap(adapter, client, heap);
    EXPECT_TRUE(h->flags & kHeapUnlocksWaiting);

    SetStamp(wb.pairA, 50);
    SetStamp(wb.pairB, 49);
    h = RqmLookupHeap(adapter, client, heap);
    ASSERT_NE(h->locks, nullptr);
    EXPECT_EQ(h->locks->id, second.lockId) << "the first pair passed: only the first lock went";
    EXPECT_EQ(h->locks->next, nullptr);
    EXPECT_TRUE(h->flags & kHeapUnlocksWaiting);

    SetStamp(wb.pairB, 50);
    h = RqmLookupHeap(adapter, client, heap);
    EXPECT_EQ(h->locks, nullptr);
    EXPECT_FALSE(h->flags & kHeapUnlocksWaiting);
    EXPECT_EQ(freePages(), kAreaPages);
    Words(adapter).device = 0;
    lowmem::Free(q0);
}

// A heap's end unlocks whatever it still holds.
TEST_F(UserLocks, HeapEndUnlocks) {
    RqmLockReply a;
    ASSERT_EQ(lock(0, 64, 2, &a), kMemOk);
    ASSERT_EQ(destroy(heap), kMemOk);
    auto sent = m.sentOf(kvl::IOCTL_KVL_UNLOCK_PAGES_PHYSICAL);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].in[0], 0x700u) << "the miniport's lock handle";
    EXPECT_EQ(freePages(), kAreaPages);
}

}  // namespace
}  // namespace rqm
