// Local memory mapped for the external image: one heap per process whose
// view shows all local memory, moved behind a spacer when another process's
// view sits at the same address, and closed again by process.
#include "display/rqm/tests/memory_fixture.h"
#include "display/rqm/views.h"

namespace rqm {
namespace {

using testing::FakeMiniport;

struct LocalImage : testing::MemoryFixture {};

TEST_F(LocalImage, EachProcessGetsAnAddressOfItsOwn) {
    m.pid = 100;
    uint32_t first = RqmMapLocalForProcess(&creator, adapter, nullptr, 0, 0, true);
    ASSERT_NE(first, 0u);
    m.pid = 200;
    size_t shares = m.count(kvl::IOCTL_VIDEO_SHARE_VIDEO_MEMORY);
    uint32_t second = RqmMapLocalForProcess(&creator, adapter, nullptr, 0, 0, true);
    ASSERT_NE(second, 0u);
    EXPECT_NE(second, first) << "moved behind a spacer";
    // Unmap, spacer, map again: two more shares; the spacer was unmapped.
    EXPECT_EQ(m.count(kvl::IOCTL_VIDEO_SHARE_VIDEO_MEMORY), shares + 3);
    EXPECT_EQ(state->heapCount, 2u);

    EXPECT_EQ(RqmUnmapLocalForProcess(&creator, adapter, second, 0xFFFFFFFF), 1u);
    EXPECT_EQ(state->heapCount, 1u);
    EXPECT_EQ(RqmUnmapLocalForProcess(&creator, adapter, second, 0xFFFFFFFF), 0u) << "nothing left of process 200";
    m.pid = 100;
    EXPECT_EQ(RqmUnmapLocalForProcess(&creator, adapter, first, 0xFFFFFFFF), 1u);
    EXPECT_EQ(state->heapCount, 0u);
    EXPECT_EQ(m.count(kvl::IOCTL_VIDEO_UNSHARE_VIDEO_MEMORY), m.count(kvl::IOCTL_VIDEO_SHARE_VIDEO_MEMORY));
}

TEST_F(LocalImage, SameAddressKeptWhenTheMiniportPlacesViews) {
    adapter->flags |= 0x4;
    m.pid = 100;
    uint32_t first = RqmMapLocalForProcess(&creator, adapter, nullptr, 0, 0, true);
    m.pid = 200;
    EXPECT_EQ(RqmMapLocalForProcess(&creator, adapter, nullptr, 0, 0, true), first);
}

// With a block, the answer is where an address inside it lies in the
// process that has a client heap open.
TEST_F(LocalImage, AddressOfABlockInTheProcess) {
    RqmHeapRecord h;
    ASSERT_EQ(create(0x211, &h), kMemOk);
    RqmHeap* heap = RqmLookupHeap(adapter, client, h.handle);
    RqmMemBlock* b = localBlock(heap);
    ASSERT_NE(b, nullptr);
    const auto* inside = static_cast<const uint8_t*>(b->cpu) + 100;
    const RqmMapping& local = heap->view->maps[kKindLocal];
    uint32_t expected = local.userAddress + (PtrToUlong32(inside) - local.kernelBase);
    EXPECT_EQ(RqmMapLocalForProcess(&creator, adapter, inside, 0, 0, false), expected);
    EXPECT_EQ(RqmMapLocalForProcess(&creator, adapter, nullptr, PtrToUlong32(b), 0, false), expected - 100);
    EXPECT_EQ(RqmMapLocalForProcess(&creator, adapter, nullptr, 0x1234, 0, false), 0u) << "no such block";
    EXPECT_EQ(heap->references, 1u) << "opened without a reference";
}

}  // namespace
}  // namespace rqm
