/*
 * Exercises heaps against the fake miniport: they are created, shared, refused and released, and
 * clients, primary entries and the pool description are checked on the same adapter state. Tests
 * act as different processes by changing m.pid, make chosen requests fail through m.refuse, and
 * end a process with m.endProcess, which runs its driver object callbacks. After a release or a
 * failure they check heap counts, mapped regions or pool use, so a leak shows up as a number that
 * did not go back.
 */
#include <gtest/gtest.h>

#include "display/rqm/tests/memory_fixture.h"

namespace rqm {
namespace {

using testing::FakeMiniport;

// An adapter with its memory state and one active client of display 1.
struct Heaps : testing::MemoryFixture {};

TEST_F(Heaps, IdenticalRequestsOfOneProcessShareAHeap) {
    RqmHeapRecord first, second, third;
    ASSERT_EQ(create(0x200, &first), kMemOk);
    EXPECT_EQ(first.size, 32u);
    EXPECT_EQ(first.references, 1u);
    EXPECT_TRUE(first.flags & kHeapOwnView);
    ASSERT_EQ(create(0x200, &second), kMemOk);
    EXPECT_EQ(second.handle, first.handle);
    EXPECT_EQ(second.references, 2u);
    // Opening without a reference shares it too.
    ASSERT_EQ(create(0x200 | kHeapOpenNoRef, &third), kMemOk);
    EXPECT_EQ(third.handle, first.handle);
    EXPECT_EQ(third.references, 2u);
    // Another process gets its own heap and view.
    m.pid = 200;
    ASSERT_EQ(create(0x200, &third), kMemOk);
    EXPECT_NE(third.handle, first.handle);
    // Four successful requests, yet two heaps: the three from process 100 share one.
    EXPECT_EQ(state->heapCount, 2u);
}

TEST_F(Heaps, OneViewPerProcessAndKinds) {
    RqmHeapRecord a, b;
    ASSERT_EQ(create(0x200, &a), kMemOk);
    size_t shares = m.count(kvl::IOCTL_VIDEO_SHARE_VIDEO_MEMORY);
    EXPECT_EQ(shares, 1u);
    ASSERT_EQ(create(0x200 | kHeapAlwaysNew, &b), kMemOk);  // its own heap; view bits differ (private)
    EXPECT_NE(a.handle, b.handle);
    EXPECT_EQ(destroy(b.handle), kMemOk);
    EXPECT_EQ(destroy(a.handle), kMemOk);
    // Every mapping made was unmapped again.
    EXPECT_EQ(m.count(kvl::IOCTL_VIDEO_UNSHARE_VIDEO_MEMORY), m.count(kvl::IOCTL_VIDEO_SHARE_VIDEO_MEMORY));
    // The requests themselves are compared in pairs, so a page lock left behind shows even if the
    // heap state looks empty.
    EXPECT_EQ(m.count(kvl::IOCTL_KVL_UNLOCK_USER_PAGES), m.count(kvl::IOCTL_KVL_LOCK_USER_PAGES));
    EXPECT_EQ(state->totalMappedRegions, 0u);
}

TEST_F(Heaps, RequestChecks) {
    // The first field is the record's own size word. It is checked apart from the length
    // arguments: 28 in the record is refused below although the length passed is 32.
    RqmHeapRecord in{32, 0x200, 0, 0, {}}, out{};
    EXPECT_EQ(RqmCreateHeap(adapter, client, &in, 31, &out, 32), kMemBadInput);
    EXPECT_EQ(RqmCreateHeap(adapter, client, &in, 32, &out, 31), kMemBadOutput);
    EXPECT_EQ(RqmCreateHeap(adapter, nullptr, &in, 32, &out, 32), kMemNoClient);
    in.size = 28;
    EXPECT_EQ(RqmCreateHeap(adapter, client, &in, 32, &out, 32), kMemBadInput);
    // Only an existing heap wanted, and none to open.
    EXPECT_EQ(create(0x200 | kHeapAlwaysNew | kHeapOpenOnly, &out), kMemNoHeap);
    EXPECT_EQ(create(0x200 | kHeapOpenOnly, &out), kMemNoHeap);
    // A given view address needs local-only mapping and the miniport's bit 2 clear.
    EXPECT_EQ(create(0x200 | kHeapGivenAddress, &out, 0x10000000), kMemInUse);
    adapter->flags |= 0x4;
    // Local-only mapping is now given, so the bit set above is what refuses the address.
    EXPECT_EQ(create(0x200 | kHeapGivenAddress | kHeapLocalOnly, &out, 0x10000000), kMemInUse);
    adapter->flags &= ~0x4u;
    EXPECT_EQ(create(0x100 | kHeapGivenAddress, &out, 0x10000000), kMemOk);  // no view: flag ignored
    // No process id, no view.
    m.refuse = [](uint32_t code, const uint32_t*) { return code == kvl::IOCTL_KVL_QUERY_PROCESS_ID; };
    EXPECT_EQ(create(0x200, &out), kMemNoView);
    EXPECT_EQ(destroy(0x7777), kMemNoHeap);
    EXPECT_EQ(RqmDestroyHeap(adapter, client, &in, 16), kMemBadInput);
}

TEST_F(Heaps, InactiveClientCannotMakeAHeapOfItsProcess) {
    RqmDeactivateClient(adapter, &creator);
    RqmHeapRecord out;
    EXPECT_EQ(create(0x200, &out), kMemNoHeap);
    EXPECT_EQ(state->heapCount, 0u);
    EXPECT_EQ(RqmPoolUsedBytes(adapter, kKindPageable), pageableBaseline);
    // Creation failure released the view it had made.
    EXPECT_EQ(state->totalMappedRegions, 0u);
}

// A heap that maps into its process needs the process view: when a kind's
// mapping is refused the view cannot be made, and the request answers "no
// process view" with nothing left behind.
TEST_F(Heaps, AViewThatCannotBeMadeAnswersNoView) {
    for (uint32_t refused : {kvl::IOCTL_VIDEO_SHARE_VIDEO_MEMORY, kvl::IOCTL_KVL_LOCK_USER_PAGES}) {
        SCOPED_TRACE(::testing::Message() << std::hex << refused);
        // The code is captured by value because refuse stays set after the loop ends; a reference
        // to the loop variable would dangle.
        m.refuse = [refused](uint32_t code, const uint32_t*) { return code == refused; };
        RqmHeapRecord out{};
        EXPECT_EQ(create(0x200, &out), kMemNoView);
        // The second pass starts from what the first left, so these checks also keep the two
        // passes independent.
        EXPECT_EQ(state->heapCount, 0u);
        EXPECT_EQ(state->totalMappedRegions, 0u);
        EXPECT_EQ(RqmPoolUsedBytes(adapter, kKindPageable), pageableBaseline);
    }
    m.refuse = nullptr;
    RqmHeapRecord out{};
    // Success once nothing is refused shows that the failures came from the refusal and left
    // nothing in the way.
    EXPECT_EQ(create(0x200, &out), kMemOk);
}

TEST_F(Heaps, LastReleaseFreesTheHeapOnceEvenWhenItsProcessEndsLater) {
    RqmHeapRecord h;
    ASSERT_EQ(create(0x200, &h), kMemOk);
    RqmHeap* heap = RqmLookupHeap(adapter, client, h.handle);
    ASSERT_NE(heap, nullptr);
    // Puts a block in the local pool, so that the later check for 0 used bytes has something to
    // prove.
    ASSERT_NE(localBlock(heap), nullptr);
    EXPECT_NE(RqmPoolUsedBytes(adapter, kKindLocal), 0u);
    EXPECT_EQ(destroy(h.handle), kMemOk);
    EXPECT_EQ(state->heapCount, 0u);
    EXPECT_EQ(RqmPoolUsedBytes(adapter, kKindLocal), 0u);
    // The heap's driver object went with the heap, so ending the process below has no callback to
    // run. One left over would reach a heap already freed.
    EXPECT_TRUE(m.objects.empty());
    m.endProcess(100);
    EXPECT_EQ(state->heapCount, 0u);
    EXPECT_EQ(RqmLookupHeap(adapter, client, h.handle), nullptr);
}

TEST_F(Heaps, ProcessEndFreesItsHeapsAndBlocks) {
    RqmHeapRecord mine, other;
    ASSERT_EQ(create(0x200, &mine), kMemOk);
    RqmHeap* heap = RqmLookupHeap(adapter, client, mine.handle);
    // The test does not free these two blocks; the end of the process has to take them along with
    // the heap.
    ASSERT_NE(localBlock(heap), nullptr);
    ASSERT_NE(localBlock(heap), nullptr);
    m.pid = 300;
    ASSERT_EQ(create(0x200, &other), kMemOk);
    // m.pid is still 300 here, so the cleanup for process 100 runs while the miniport reports
    // another process. It has to go by what the driver object was given, not by who is calling.
    m.endProcess(100);
    EXPECT_EQ(state->heapCount, 1u);
    EXPECT_EQ(RqmLookupHeap(adapter, client, mine.handle), nullptr);
    EXPECT_NE(RqmLookupHeap(adapter, client, other.handle), nullptr);
    EXPECT_EQ(RqmPoolUsedBytes(adapter, kKindLocal), 0u);
    m.endProcess(300);
    EXPECT_EQ(state->heapCount, 0u);
    EXPECT_EQ(RqmPoolUsedBytes(adapter, kKindPageable), pageableBaseline);
}

TEST_F(Heaps, ClientsAndPrimaryEntries) {
    HANDLE devices[2] = {kDev, 0};
    uint32_t secondWord = 0;
    void* second = nullptr;
    // Clients are looked up by the address of the caller's word, as &secondWord in the calls below
    // shows.
    ASSERT_TRUE(RqmCreateClient(adapter, devices, 8, 1, &secondWord, nullptr, &second));
    EXPECT_FALSE(RqmCreateClient(adapter, devices, 8, 1, &secondWord, nullptr, &second));  // same handle
    // The block lives on the stack, so the client has to forget it before the test ends.
    RqmMemBlock block{};
    block.size = 0x500000;
    block.width = 1280;
    block.height = 1024;
    RqmSetPrimaryBlock(adapter, &creator, &block, nullptr);
    EXPECT_EQ(state->primarySize[1], 0x500000u);
    EXPECT_EQ(state->primaryCount, 1u);
    EXPECT_EQ(client->primaryDesc[2], 1280u);
    // Another client of the same display keeps the entry when this one forgets its block.
    RqmSetPrimaryBlock(adapter, &creator, nullptr, nullptr);
    EXPECT_EQ(state->primarySize[1], 0x500000u);
    EXPECT_EQ(client->primaryBlock, nullptr);
    bool exists = false, sole = false;
    RqmIsSoleActiveClient(adapter, &creator, &exists, &sole);
    EXPECT_TRUE(exists);
    EXPECT_FALSE(sole);
    // One switch changes both clients: creator loses kClientActive, and the second becomes the one
    // found for display 1.
    EXPECT_EQ(RqmSwitchActiveClient(adapter, &creator, &secondWord), RqmFindClient(adapter, &secondWord));
    EXPECT_FALSE(client->flags & kClientActive);
    EXPECT_EQ(RqmFindActiveClient(adapter, 1), RqmFindClient(adapter, &secondWord));
    EXPECT_EQ(RqmFindBestClient(adapter, 1), RqmFindClient(adapter, &secondWord));
    RqmDestroyClient(adapter, &secondWord);
    EXPECT_EQ(RqmFindClient(adapter, &secondWord), nullptr);
    // The same call as before now clears the entry. The client's block was already null, so the
    // difference is the second client, which kept the entry alive until it was destroyed.
    RqmSetPrimaryBlock(adapter, &creator, nullptr, nullptr);
    EXPECT_EQ(state->primarySize[1], 0u);
    EXPECT_EQ(state->primaryCount, 0u);
}

TEST_F(Heaps, PoolDescription) {
    RqmPoolDescription d{};
    // The output length is tested at its edge: 207 is refused and 208 accepted.
    EXPECT_EQ(RqmQueryHeaps(adapter, client, &d, 207), kMemBadOutput);
    EXPECT_EQ(RqmQueryHeaps(adapter, nullptr, &d, 208), kMemNoClient);
    ASSERT_EQ(RqmQueryHeaps(adapter, client, &d, 208), kMemOk);
    EXPECT_EQ(d.size, 208u);
    EXPECT_EQ(d.placement, 0x1800u);
    EXPECT_EQ(d.localTotal, 16u << 20);
    EXPECT_EQ(d.localFree, 16u << 20);
    EXPECT_EQ(d.agpTotal, 16u << 20);
    EXPECT_EQ(d.agpGpu, FakeMiniport::kAgpGpu);
    EXPECT_EQ(d.gartGpu, FakeMiniport::kGartGpu);
    EXPECT_EQ(d.localCpu, adapter->pools[kKindLocal].virtualAddress);
    EXPECT_EQ(d.pageableTotal, 0x40000u);
    EXPECT_EQ(d.controllers, 1u);
    EXPECT_EQ(d.localSlots, 1u) << "no chip family: one slot";
    EXPECT_EQ(d.tag7C, 0x7Cu);
    // A range tagged as the ring names its kind and place.
    RqmRange* r = nullptr;
    RqmRegion* g = nullptr;
    // The kinds are passed as a bit mask, here AGP alone, so the ring's GPU address can be checked
    // against that pool's base.
    ASSERT_NE(RqmPoolAlloc(adapter, kDev, 1u << kKindAgp, 0x10000, 64, nullptr, &r, &g), nullptr);
    // This flag is what makes the next query report the range as the ring.
    r->flags |= 0x80000;
    ASSERT_EQ(RqmQueryHeaps(adapter, client, &d, 208), kMemOk);
    // The ring adds its bits to the placement word and leaves the earlier 0x1800 in place.
    EXPECT_EQ(d.placement, 0x1800u | 0x201u);
    EXPECT_EQ(d.ringSize, 0x10000u);
    // The offset is relative to the pool: a ring at offset 0x1000 would be reported at 0x40001000.
    EXPECT_EQ(d.ringGpu, FakeMiniport::kAgpGpu + r->offset);
}

}  // namespace
}  // namespace rqm
