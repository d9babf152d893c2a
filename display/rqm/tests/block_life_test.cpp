// Block lifetime in the memory manager: shared per-client surfaces and their
// aliases, eviction that moves or loses blocks, moving back, saving around a
// mode switch, tile memory and display surfaces.
#include <cstring>

#include "display/rqm/block_access.h"
#include "display/rqm/display_surface.h"
#include "display/rqm/tests/memory_fixture.h"
#include "display/rqm/tile_memory.h"
#include "include/kvl_escape.h"

namespace rqm {
namespace {

using testing::FakeMiniport;

struct BlockLife : testing::MemoryFixture {
    void SetUp() override {
        MemoryFixture::SetUp();
        RqmHeapRecord h;
        ASSERT_EQ(create(0x100, &h), kMemOk);
        heap = RqmLookupHeap(adapter, client, h.handle);
        ASSERT_NE(heap, nullptr);
    }
    // Function 0x600402 on the test heap.
    uint32_t alloc(uint32_t flags, RqmBlockDescription* d, uint32_t bpp = 32, uint32_t width = 64,
                   uint32_t height = 64, uint32_t type = 0, uint32_t base = 0, uint32_t key = 0) {
        RqmAllocRequest r{};
        r.size = sizeof r;
        r.flags = flags;
        r.heap = heap->handle;
        r.type = type;
        r.bpp = bpp;
        r.width = width;
        r.height = height;
        r.baseAlignment = base;
        r.colourKey = key;
        *d = {};
        return RqmAllocBlock(adapter, client, &r, sizeof r, d, sizeof *d);
    }
    uint32_t op(uint32_t (*fn)(RqmAdapter*, RqmMemClient*, const void*, uint32_t, void*, uint32_t), uint32_t block,
                RqmBlockDescription* d) {
        RqmBlockOp o{};
        o.size = sizeof o;
        o.heap = heap->handle;
        o.block = block;
        return fn(adapter, client, &o, sizeof o, d, sizeof *d);
    }
    uint32_t free(uint32_t block) {
        RqmBlockOp o{};
        o.size = sizeof o;
        o.heap = heap->handle;
        o.block = block;
        return RqmFreeBlock(adapter, client, &o, sizeof o);
    }
    RqmMemBlock* block(uint32_t handle) { return RqmFindBlock(heap, handle); }
    void makePrimary(uint32_t width, uint32_t height) {
        RqmBlockDescription d;
        ASSERT_EQ(alloc(0x101, &d, 32, width, height), kMemOk);
        RqmSetPrimaryBlock(adapter, &creator, block(d.handle), nullptr);
    }
    static void fill(RqmMemBlock* b, uint8_t seed) {
        auto* p = static_cast<uint8_t*>(b->cpu);
        for (uint32_t i = 0; i < b->size; ++i) p[i] = uint8_t(seed + i * 7);
    }
    static bool holds(const RqmMemBlock* b, uint8_t seed) {
        auto* p = static_cast<const uint8_t*>(b->cpu);
        for (uint32_t i = 0; i < b->size; ++i)
            if (p[i] != uint8_t(seed + i * 7)) return false;
        return true;
    }

    RqmHeap* heap = nullptr;
};

// Category-9 requests share one source block in the client's own heap,
// sized from the primary; the source lives until its last alias goes.
TEST_F(BlockLife, SharedSurfacesAreAliasesOfOneSource) {
    RqmBlockDescription a, b;
    EXPECT_EQ(alloc(0x901, &a), 202u) << "no primary to size it";
    ASSERT_NO_FATAL_FAILURE(makePrimary(320, 200));
    ASSERT_EQ(alloc(0x901, &a, 32, 1, 1), kMemOk);
    ASSERT_EQ(alloc(0x901, &b, 32, 7, 7), kMemOk);
    EXPECT_NE(a.handle, b.handle);
    EXPECT_EQ(a.gpu, b.gpu);
    EXPECT_EQ(a.width, 320u);
    EXPECT_EQ(a.height, 200u);
    EXPECT_EQ(a.regionOffset, b.regionOffset);
    RqmMemBlock* source = client->heap.blocks;
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(source->gpu, a.gpu);
    EXPECT_EQ(source->flags & 0xF0, 0x30u);
    EXPECT_EQ(source->next, nullptr) << "one source for both";

    RqmBlockDescription c;
    EXPECT_EQ(alloc(0x901, &c, 16), 207u) << "bits per pixel differ from the source";
    EXPECT_EQ(alloc(0x901, &c, 32, 1, 1, 3), 203u) << "access mode differs";

    ASSERT_EQ(free(a.handle), kMemOk);
    EXPECT_EQ(client->heap.blocks, source);
    EXPECT_FALSE(source->flags & kBlockLost);
    ASSERT_EQ(free(b.handle), kMemOk);
    EXPECT_EQ(client->heap.blocks, nullptr) << "the last alias took the source";
}

// Evicting a source block loses its aliases, which keep their records.
TEST_F(BlockLife, EvictedSourceLosesItsAliases) {
    ASSERT_NO_FATAL_FAILURE(makePrimary(64, 64));
    RqmBlockDescription a;
    ASSERT_EQ(alloc(0x901, &a), kMemOk);
    RqmMemBlock* source = client->heap.blocks;
    ASSERT_EQ(RqmEvictRange(adapter, client, source->gpu, source->gpu + 1), 1u);
    RqmBlockDescription q;
    EXPECT_EQ(op(RqmQueryBlock, a.handle, &q), kMemBlockLost);
    EXPECT_EQ(q.gpu, 0u);
    EXPECT_EQ(free(a.handle), kMemOk);
}

// A movable block keeps its contents when evicted into non-local memory;
// it answers "moved" until brought back, and then is local again.
TEST_F(BlockLife, MovableBlocksMoveOutAndBack) {
    RqmBlockDescription d, q;
    ASSERT_EQ(alloc(0x121, &d), kMemOk);
    RqmMemBlock* b = block(d.handle);
    fill(b, 3);
    EXPECT_EQ(op(RqmMoveBackBlock, d.handle, &q), kMemNotMoved);
    ASSERT_EQ(RqmEvictBlock(adapter, client, heap, b, nullptr), 1u);
    EXPECT_TRUE(b->flags & kBlockMoved);
    EXPECT_EQ(b->flags & 0xF0, 0u);
    EXPECT_EQ(b->flags & 0xF, 2u) << "AGP first";
    EXPECT_TRUE(holds(b, 3));
    EXPECT_EQ(RqmPoolUsedBytes(adapter, kKindLocal), 0u);
    EXPECT_EQ(op(RqmQueryBlock, d.handle, &q), kMemBlockMoved);

    ASSERT_EQ(op(RqmMoveBackBlock, d.handle, &q), kMemOk);
    EXPECT_EQ(q.flags & 0xF, 1u);
    EXPECT_FALSE(q.flags & kBlockMoved);
    EXPECT_LT(q.gpu, FakeMiniport::kLocalGpu + (16u << 20));
    EXPECT_TRUE(holds(b, 3));

    // A block that is not movable loses its memory and cannot come back.
    RqmBlockDescription plain;
    ASSERT_EQ(alloc(0x101, &plain), kMemOk);
    RqmEvictBlock(adapter, client, heap, block(plain.handle), nullptr);
    EXPECT_TRUE(block(plain.handle)->flags & kBlockLost);
    EXPECT_EQ(op(RqmMoveBackBlock, plain.handle, &q), kMemNotMovedLost);
}

// A retry whose reclaim frees too little still runs the eviction pass: a
// deferred range too small for the request comes back first, then the
// display drivers' bitmaps make the room.
RqmMemBlock* g_evictable = nullptr;
RqmHeap* g_evictableHeap = nullptr;
RqmMemClient* g_evictingClient = nullptr;
int g_passes = 0;
int32_t evictOne(void*) {
    ++g_passes;
    if (g_evictable) RqmFreeBlockNow(g_evictingClient->adapter, g_evictableHeap, g_evictingClient, g_evictable);
    g_evictable = nullptr;
    return 1;
}

// Freeing at once with the wrong heap named still frees the block from the
// heap that holds it; a block no heap holds is left alone.
TEST_F(BlockLife, FreeingAtOnceFindsTheHeapThatHoldsTheBlock) {
    RqmHeapRecord other;
    ASSERT_EQ(create(0x100, &other), kMemOk);
    RqmHeap* second = RqmLookupHeap(adapter, client, other.handle);
    ASSERT_NE(second, nullptr);
    ASSERT_NE(second, heap);
    RqmBlockDescription d;
    ASSERT_EQ(alloc(0x121, &d), kMemOk);
    RqmMemBlock* b = block(d.handle);
    ASSERT_NE(b, nullptr);

    RqmFreeBlockNow(adapter, second, client, b);
    EXPECT_EQ(block(d.handle), nullptr);
    for (RqmMemBlock* x = second->blocks; x; x = x->next) EXPECT_NE(x, b);

    // The record is back on the free list and in no heap: freeing it again
    // must not put it on the list twice.
    RqmFreeBlockNow(adapter, heap, client, b);
    RqmFreeBlockNow(adapter, second, client, b);
    EXPECT_NE(b->next, b);
    RqmBlockDescription again;
    ASSERT_EQ(alloc(0x121, &again), kMemOk);
    ASSERT_EQ(alloc(0x121, &d), kMemOk);
    EXPECT_NE(block(again.handle), block(d.handle));
}

TEST_F(BlockLife, EvictionFollowsAReclaimThatFreedTooLittle) {
    // One queue whose write-back says timestamp 10 has passed.
    auto* d = static_cast<RqmDevice*>(lowmem::Alloc(sizeof(RqmDevice), "device"));
    auto* q = static_cast<RqmQueue*>(lowmem::Alloc(sizeof(RqmQueue), "queue"));
    auto* wb = static_cast<RqmWriteBack*>(lowmem::Alloc(sizeof(RqmWriteBack), "write-back"));
    wb->pairA[0] = wb->pairB[0] = 10;
    q->writeBack = wb;
    d->queues[0] = q;
    Words(adapter).device = PtrToUlong32(d);

    RqmBlockDescription big;
    ASSERT_EQ(alloc(0x101 | kBlkReqPlaceBottom, &big, 32, 128, 128), kMemOk);  // 64 KB
    RqmRange* smallRange = nullptr;
    RqmRegion* region = nullptr;
    ASSERT_NE(RqmPoolAlloc(adapter, kDev, 1u << kKindLocal | kAllocBottom, 4096, 4096, nullptr, &smallRange, &region),
              nullptr);
    RqmRange* rest = nullptr;
    RqmRegion* restRegion = nullptr;
    ASSERT_NE(RqmPoolAlloc(adapter, kDev, 1u << kKindLocal | kAllocBottom, RqmPoolFreeBytes(adapter, kKindLocal), 1,
                           nullptr, &rest, &restRegion),
              nullptr);
    ASSERT_EQ(RqmPoolFreeBytes(adapter, kKindLocal), 0u);
    ASSERT_EQ(RqmPoolDefer(kDev, adapter, region, smallRange, 1u << 16, 5, 0, nullptr, nullptr), 1u);

    g_evictable = block(big.handle);
    g_evictableHeap = heap;
    g_evictingClient = client;
    g_passes = 0;
    client->pdev = this;
    RqmSetEvictionPass(evictOne);
    RqmBlockDescription wanted;
    EXPECT_EQ(alloc(0x101, &wanted, 32, 128, 64), kMemOk) << "32 KB fits once the bitmap left";
    EXPECT_EQ(g_passes, 1);
    EXPECT_EQ(RqmPoolDeferredBytes(adapter, kKindLocal), 0u) << "the deferred range came back first";
    RqmSetEvictionPass(nullptr);
    client->pdev = nullptr;
    Words(adapter).device = 0;
    lowmem::Free(wb);
    lowmem::Free(q);
    lowmem::Free(d);
}

// A fixed placement evicts what lies on its range: a movable block moves to
// local memory above the range.
TEST_F(BlockLife, FixedPlacementMovesWhatOverlaps) {
    RqmBlockDescription first, fixed;
    ASSERT_EQ(alloc(0x121 | kBlkReqPlaceBottom, &first), kMemOk);
    const uint32_t at = first.gpu;
    ASSERT_EQ(alloc(0x101 | (1u << 29), &fixed, 32, 64, 64, 0, at), kMemOk);
    EXPECT_EQ(fixed.gpu, at);
    RqmMemBlock* moved = block(first.handle);
    EXPECT_TRUE(moved->flags & kBlockMoved);
    EXPECT_EQ(moved->flags & 0xF, 1u);
    EXPECT_GE(moved->gpu, at + fixed.pitch * fixed.alignedHeight);
}

// A fixed placement over a movable block that has nowhere to go fails with
// 1: the block it had to evict loses its contents (it is lost), and no block
// is made.
TEST_F(BlockLife, FixedPlacementOverABlockThatCannotMoveFails) {
    RqmBlockDescription movable, fixed, q;
    ASSERT_EQ(alloc(0x121 | kBlkReqPlaceBottom, &movable), kMemOk);
    // Every pool the block could move to is full, local memory above it too,
    // and the growing pools may not grow.
    Options(adapter)->growthSize[kKindPciGart] = Options(adapter)->growthSize[kKindPageable] = 0;
    for (uint32_t kind : {kKindLocal, kKindAgp, kKindPciGart, kKindPageable})
        for (uint32_t size = 1u << 24; size >= 4096;) {
            RqmRange* range = nullptr;
            RqmRegion* region = nullptr;
            if (!RqmPoolAlloc(adapter, kDev, 1u << kind | kAllocBottom, size, 1, nullptr, &range, &region)) size /= 2;
        }
    RqmMemBlock* before = heap->blocks;
    EXPECT_EQ(alloc(0x101 | (1u << 29), &fixed, 32, 64, 64, 0, movable.gpu), kMemFailed);
    EXPECT_EQ(heap->blocks, before) << "no block made";
    EXPECT_EQ(op(RqmQueryBlock, movable.handle, &q), kMemBlockLost);
}

// A query describes the block and then says what became of it: 205 for a
// lost block (whether or not it moved first), 202 for a moved one, 0 for one
// in place.
TEST_F(BlockLife, QueryAnswersLostAndMovedBlocks) {
    RqmBlockDescription first, fixed, q;
    ASSERT_EQ(alloc(0x121 | kBlkReqPlaceBottom, &first), kMemOk);
    EXPECT_EQ(op(RqmQueryBlock, first.handle, &q), 0u);
    ASSERT_EQ(alloc(0x101 | (1u << 29), &fixed, 32, 64, 64, 0, first.gpu), kMemOk);
    q = {};
    EXPECT_EQ(op(RqmQueryBlock, first.handle, &q), 202u);
    EXPECT_EQ(q.handle, first.handle) << "the moved block is still described";
    EXPECT_NE(q.gpu, first.gpu);
    EXPECT_TRUE(q.flags & kBlockMoved);

    struct Case {
        const char* what;
        uint32_t state, answer;
    };
    const Case kCases[] = {
        {"in place", 0, 0},
        {"moved", kBlockMoved, 202},
        {"lost", kBlockLost, 205},
        {"lost after a move", kBlockLost | kBlockMoved, 205},
    };
    RqmMemBlock* b = block(first.handle);
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        b->flags = (b->flags & ~(kBlockLost | kBlockMoved)) | c.state;
        q = {};
        EXPECT_EQ(op(RqmQueryBlock, first.handle, &q), c.answer);
        EXPECT_EQ(q.handle, first.handle);
    }
}

// Movable blocks are saved only while the adapter asks for it, and come
// back into their current memory.
TEST_F(BlockLife, MovableBlocksSurviveAModeSwitch) {
    RqmBlockDescription d;
    ASSERT_EQ(alloc(0x121, &d), kMemOk);
    RqmMemBlock* b = block(d.handle);
    fill(b, 9);
    RqmSaveMovableBlocks(adapter, kDev);
    EXPECT_EQ(heap->savedBlocks, nullptr) << "adapter flag bit 1 clear";
    adapter->flags |= 0x2;
    RqmSaveMovableBlocks(adapter, kDev);
    EXPECT_NE(heap->savedBlocks, nullptr);
    std::memset(b->cpu, 0, b->size);
    RqmRestoreMovableBlocks(adapter, kDev);
    EXPECT_TRUE(holds(b, 9));
    EXPECT_EQ(heap->savedBlocks, nullptr);
    EXPECT_FALSE(adapter->flags & 0x2);
}

// Request bit 31 binds a surface register at once, bit 28 marks the block;
// a block that cannot hold a register is not left behind.
TEST_F(BlockLife, EarlyRegisterAndEndOfAccessMark) {
    RqmInitBlockAccess(state, nullptr, 44);
    RqmBlockDescription d;
    ASSERT_EQ(alloc(0x101 | (1u << 31) | (1u << 28), &d, 32, 64, 64, 2), kMemOk);
    EXPECT_TRUE(d.flags & kBlockRegister);
    EXPECT_TRUE(d.flags & (1u << 28));
    EXPECT_EQ(block(d.handle)->accessCount, 1u);
    RqmMemBlock* before = heap->blocks;
    EXPECT_EQ(alloc(0x102 | (1u << 31), &d, 32, 64, 64, 2), 17u) << "AGP has no surface registers";
    EXPECT_EQ(heap->blocks, before);
}

// Tile memory by family: a 64 x 64 block at 32 bits per pixel on family 44
// needs (64 / 4) x (64 / 4) = 256 bytes of sub-pool 0, whose divisor 16 gives
// 16 entries (64 in the reply).
TEST_F(BlockLife, TileMemoryOfABlock) {
    RqmBlockDescription d;
    EXPECT_EQ(alloc(0x101 | (1u << 20), &d), 14u) << "no tile pools yet";
    EXPECT_EQ(heap->blocks, nullptr);
    ASSERT_EQ(RqmSetUpTilePools(adapter, kDev, 44, 0, true), 0u);
    EXPECT_EQ(RqmSetUpTilePools(adapter, kDev, 44, 0, true), 1u) << "already there";
    ASSERT_EQ(alloc(0x101 | (1u << 20) | (1u << 21), &d), kMemOk);
    EXPECT_EQ(d.tiles[0][0], 0u);
    EXPECT_EQ(d.tiles[0][1], 64u);
    EXPECT_EQ(d.tiles[0][2], 256u);
    EXPECT_EQ(d.tiles[1][1], 256u) << "sub-pool 1 divides by 4";
    EXPECT_EQ(d.tiles[2][2], 0u) << "no type 4 asked for";
    RqmMemBlock* b = block(d.handle);
    EXPECT_EQ(RqmReserveTileMemory(adapter, client, b, false, 0, 0, 0, 1), 0u) << "type 1 held already";
    // Sub-pool 1 gives its free tail to a request larger than itself.
    EXPECT_EQ(RqmReserveTileMemory(adapter, client, b, true, 32, 8192, 2048, 4), 0u) << "sub-pool 2 takes no part";
    RqmReleaseTileMemory(adapter, client, b);
    ASSERT_EQ(RqmReserveTileMemory(adapter, client, b, true, 32, 8192, 2048, 2), 1u);
    EXPECT_EQ(RqmTileReservationOf(b, 2)->size, 0x14000u);
    // Freeing the block gives its tile memory back.
    ASSERT_EQ(free(d.handle), kMemOk);
    ASSERT_EQ(alloc(0x101 | (1u << 20), &d), kMemOk);
    EXPECT_EQ(d.tiles[0][0], 0u);
}

TEST(TilePools, FamiliesAndConfigurations) {
    struct Case {
        uint32_t family, revision;
        bool large;
        uint32_t result, count, size1;
        uint32_t partial1;
    };
    const Case kCases[] = {
        {44, 0, true, 0, 3, 0x14000, 1},
        {44, 0, false, 0, 3, 0xA000, 1},  // the small configuration halves the sub-pools
        {45, 1, true, 0, 3, 0x14000, 0},  // revision 1: no partial ranges
        {8, 0, true, 0, 2, 0x14000, 1},
        {42, 0, true, 0, 1, 0, 0},
        {50, 0, true, 0, 0, 0, 0},
        {99, 0, true, 1, 0, 0, 0},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.family);
        struct Fixture : testing::MemoryFixture {
            void TestBody() override {}
        } f;
        f.SetUp();
        EXPECT_EQ(RqmSetUpTilePools(f.adapter, testing::MemoryFixture::kDev, c.family, c.revision, c.large),
                  c.result);
        auto* pools = static_cast<RqmTilePools*>(f.state->tilePools);
        if (c.result) {
            EXPECT_EQ(pools, nullptr);
            continue;
        }
        ASSERT_NE(pools, nullptr);
        EXPECT_EQ(pools->count, c.count);
        if (c.count > 1) {
            EXPECT_EQ(pools->subPools[1]->region->size, c.size1);
            EXPECT_EQ(pools->subPools[1]->allowPartial, c.partial1);
        }
    }
}

TEST(ColourKey, BoundsPerFormat) {
    struct Case {
        uint32_t bpp, key, low, high;
    };
    const Case kCases[] = {
        {16, 0xF800, 0x3E000000, 0x3E000000 | 0x1F03C1F},
        {16, 0x001F, 0x3E0, 0x3E0 | 0x1F03C1F},
        {15, 0x7C00, 0x3E000000, 0x3E000000 | 0x1F07C1F},
        {32, 0xFF0000, 0x3FC00000, 0x3FC00000 | 0x300C03},
        {32, 0x0000FF, 0x3FC, 0x3FC | 0x300C03},
        {8, 0xFF, 0, 0},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.bpp);
        uint32_t low = 1, high = 1;
        RqmColourKeyBounds(c.bpp, c.key, &low, &high);
        EXPECT_EQ(low, c.low);
        EXPECT_EQ(high, c.high);
    }
}

// A category-10 request makes a display surface: the controller is asked
// (its refusal leaves no block), and the last alias's free unbinds it. The
// display registers are checked on the board.
TEST_F(BlockLife, DisplaySurfaceBindsAndUnbinds) {
    ASSERT_NO_FATAL_FAILURE(makePrimary(128, 64));
    RqmBlockDescription d;
    EXPECT_EQ(alloc(0xA01, &d, 16, 0, 0, 2, 0, 0xF800), 203u) << "display surfaces are type 1";
    m.refuse = [](uint32_t code, const uint32_t*) { return code == kvl::IOCTL_KVL_VSL_CONTROLLER_COMMAND; };
    EXPECT_EQ(alloc(0xA01, &d, 16, 0, 0, 1, 0, 0xF800), 210u);
    EXPECT_EQ(client->heap.blocks, nullptr);
    m.refuse = nullptr;
    ASSERT_EQ(alloc(0xA01, &d, 16, 0, 0, 1, 0, 0xF800), kMemOk);
    auto cmd = m.sentOf(kvl::IOCTL_KVL_VSL_CONTROLLER_COMMAND);
    ASSERT_EQ(cmd.size(), 2u);
    EXPECT_EQ(cmd[1].in, (std::vector<uint32_t>{d.pitch, d.alignedHeight, 6}));
    EXPECT_EQ(d.width, 128u);
    EXPECT_EQ(client->surfaceBinding.block, client->heap.blocks);
    EXPECT_EQ(client->surfaceBinding.colourKey, 0xF800u);
    EXPECT_EQ(client->surfaceBinding.format[0], 4u);

    ASSERT_EQ(free(d.handle), kMemOk);
    EXPECT_EQ(m.count(kvl::IOCTL_KVL_VSL_CLEAR_CONTROLLER_STATE), 1u);
    EXPECT_EQ(client->surfaceBinding.block, nullptr);
    EXPECT_EQ(client->heap.blocks, nullptr);
}

// A display surface whose last alias goes through another client of the
// display (on another device): the controller that shows it is the
// holder's, and the clear request goes to the holder's device.
TEST_F(BlockLife, DisplaySurfaceFreedThroughAnotherClientClearsTheHoldersController) {
    ASSERT_NO_FATAL_FAILURE(makePrimary(128, 64));
    RqmBlockDescription d;
    ASSERT_EQ(alloc(0xA01, &d, 16, 0, 0, 1, 0, 0xF800), kMemOk);
    ASSERT_NE(client->surfaceBinding.block, nullptr);
    uint32_t otherCreator = 0;
    HANDLE devices[2] = {kDev + 1, 0};
    void* handle = nullptr;
    ASSERT_TRUE(RqmCreateClient(adapter, devices, 8, 1, &otherCreator, nullptr, &handle));
    RqmMemClient* other = RqmFindClient(adapter, handle);
    ASSERT_NE(other, nullptr);

    RqmFreeBlockNow(adapter, heap, other, block(d.handle));
    EXPECT_EQ(client->surfaceBinding.block, nullptr) << "unbound";
    auto cleared = m.sentOf(kvl::IOCTL_KVL_VSL_CLEAR_CONTROLLER_STATE);
    EXPECT_EQ(cleared.size(), 1u) << "sent on the holder's device (the fake answers only that one)";
}

// A primary fits when, rounded up to pages with pitch alignment 256 and
// height alignment 8, it stays within local memory less what the start kept
// and the other display's primary, and its pitch within 16,320 bytes.
TEST_F(BlockLife, PrimaryFitsLocalMemory) {
    struct Case {
        uint32_t display, width, height, bpp, startBytes, primary2, fits;
    };
    const Case kCases[] = {
        {1, 1280, 1024, 32, 0, 0, 1},
        {1, 2048, 2048, 32, 0, 0, 1},            // exactly the 16 MB
        {1, 2048, 2048, 32, 4096, 0, 0},         // less what the start kept
        {1, 4032, 4, 32, 0, 0, 1},               // pitch 16,128
        {1, 4033, 4, 32, 0, 0, 0},               // pitch 16,132 aligns to 16,384
        {1, 1280, 1024, 32, 0, 12u << 20, 0},    // display 2's primary leaves 4 MB
        {2, 1280, 1024, 32, 0, 12u << 20, 1},    // its own size does not count
        {1, 1024, 1001, 8, (16u << 20) - 251 * 4096, 0, 0},  // 1001 rows align to 1008: 252 pages
        {1, 1024, 1001, 8, (16u << 20) - 252 * 4096, 0, 1},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height << "x" << c.bpp << " display " << c.display);
        state->startBytes[0] = c.startBytes;
        state->primarySize[1] = 0;
        state->primarySize[2] = c.primary2;
        EXPECT_EQ(RqmFitsLocal(adapter, c.display, c.width, c.height, c.bpp), c.fits);
    }
}

TEST_F(BlockLife, SlotCountFollowsTheFamily) {
    // Without a device the whole local memory is one slot.
    EXPECT_EQ(RqmSlotCount(adapter), 1u);
    EXPECT_EQ(RqmSlotSize(16u << 20, 44), 4u << 20);
    EXPECT_EQ(RqmSlotSize(16u << 20, 23), 8u << 20);
}

}  // namespace
}  // namespace rqm
