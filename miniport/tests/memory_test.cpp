// Pools, the PCI GART pool and the AGP aperture.
#include <algorithm>

#include "miniport/tests/miniport_fixture.h"

namespace hlxqm::testing {
namespace {

// Fixture for the pool, GART and AGP tests. Most of them load the miniport, drive it through
// Ioctl, and check either the reply or what the vp port emulation recorded.
class MemoryTest : public MiniportTest {
protected:
    // The reply holds a 32-bit pointer, not a copy of the descriptor, so the result refers to the
    // miniport's own structure. Call it again after each Load. The status check is an EXPECT, so a
    // failed query still goes on to convert the reply.
    const kvl::RqmPoolDescriptor* Descriptor() {
        auto r = Ioctl(kvl::IOCTL_KVL_QUERY_POOL_DESCRIPTOR, 0, 4);
        EXPECT_EQ(r.status, 0u);
        return Ulong32ToPtr<const kvl::RqmPoolDescriptor>(Word(r.bytes, 0));
    }
};

TEST_F(MemoryTest, GartPoolSizeHalvesOnEachFailedAllocation) {
    struct Case {
        std::set<uint32_t> failing;
        uint32_t size;
    };
    // With 0x2800 configured, the first try rounds up to 0x3000. If that fails, half of 0x2800 is
    // 0x1400, which rounds to 0x2000. If that fails too, 0xA00 is less than a page and the size
    // ends up 0.
    const Case cases[] = {{{}, 0x3000}, {{0x3000}, 0x2000}, {{0x3000, 0x2000}, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        // The pool is sized during start-up, so each case needs its own load with its settings in
        // place beforehand.
        vp::Unload();
        vp::ResetSettings();
        SetDword("MHPinitialPCIGartPoolSize", 0x2800);
        vp::Settings().failAllocationSizes = c.failing;
        ASSERT_EQ(Load(), 0u);
        ASSERT_EQ(vp::Instances()[0].findStatus, 0u);
        const auto* d = Descriptor();
        ASSERT_NE(d, nullptr);
        uint32_t size = 0;
        // Reading at byte offset 80 instead of through a member also pins the descriptor's layout.
        std::memcpy(&size, reinterpret_cast<const uint8_t*>(d) + 80, 4);
        EXPECT_EQ(size, c.size);
        // The ready flag is expected even for size 0: running out of GART pool fails neither the
        // load nor the descriptor.
        EXPECT_TRUE(d->flags & kvl::kPoolDescriptorGartReady);
    }
}

TEST_F(MemoryTest, ApertureAlignmentIsOnePage) {
    ASSERT_EQ(Load(), 0u);
    auto r = Ioctl(kvl::IOCTL_KVL_QUERY_APERTURE_ALIGNMENT, 0, 4);
    EXPECT_EQ(Word(r.bytes, 0), 4096u);
}

TEST_F(MemoryTest, GartBlockAtUsedPagesIsRefusedUntouched) {
    ASSERT_EQ(Load(), 0u);
    uint32_t size = 0x2000;
    // A 4-byte input carries just a size and leaves the placement to the miniport; the 8-byte form
    // below adds a wanted chip address.
    auto first = Ioctl(kvl::IOCTL_KVL_ALLOCATE_GART_BLOCK, &size, 4, 32);
    ASSERT_EQ(first.status, 0u);
    kvl::GartBlock block{};
    std::memcpy(&block, first.bytes.data(), 32);
    const GartState& g = Extension()->f.gart;
    // Copies the table, one 32-bit entry per page, because g.table is live and would otherwise be
    // compared with itself.
    std::vector<uint32_t> before(reinterpret_cast<const uint32_t*>(g.table),
                                 reinterpret_cast<const uint32_t*>(g.table) + g.totalPages);
    // Asks for one page at the start of the two-page block just allocated, so the range is already
    // in use. Status 87 is ERROR_INVALID_PARAMETER.
    uint32_t again[2] = {0x1000, block.blockChipAddress};
    EXPECT_EQ(Ioctl(kvl::IOCTL_KVL_ALLOCATE_GART_BLOCK, again, 8, 32).status, 87u);
    std::vector<uint32_t> after(reinterpret_cast<const uint32_t*>(g.table),
                                reinterpret_cast<const uint32_t*>(g.table) + g.totalPages);
    EXPECT_EQ(before, after);
    // Freeing it works once; a second free or a made-up block is refused.
    EXPECT_EQ(Ioctl(kvl::IOCTL_KVL_FREE_GART_BLOCK, &block, 32, 0).status, 0u);
    EXPECT_EQ(Ioctl(kvl::IOCTL_KVL_FREE_GART_BLOCK, &block, 32, 0).status, 87u);
}

TEST_F(MemoryTest, FreesOnlyBlocksThisMiniportHandedOut) {
    ASSERT_EQ(Load(), 0u);
    uint32_t size = 64;
    auto a = Ioctl(kvl::IOCTL_KVL_ALLOCATE_POOL, &size, 4, 4);
    uint32_t block = Word(a.bytes, 0);
    ASSERT_NE(block, 0u);
    // The device extension is a real, mapped address that the pool call never returned, so a
    // refusal has to come from the miniport's own bookkeeping and not from a bad pointer.
    uint32_t stranger = PtrToUlong32(Extension());
    EXPECT_EQ(Ioctl(kvl::IOCTL_KVL_FREE_POOL, &stranger, 4, 0).status, 87u);
    EXPECT_EQ(Ioctl(kvl::IOCTL_KVL_FREE_POOL, &block, 4, 0).status, 0u);
    // The successful free must also drop the block from the bookkeeping, or this repeat would be
    // accepted.
    EXPECT_EQ(Ioctl(kvl::IOCTL_KVL_FREE_POOL, &block, 4, 0).status, 87u);
    EXPECT_EQ(Ioctl(kvl::IOCTL_KVL_FREE_PAGED_BLOCK, &stranger, 4, 0).status, 87u);
}

TEST_F(MemoryTest, DisabledAgpHasNoMemorySizes) {
    SetDword("DisableAGP", 1);
    ASSERT_EQ(Load(), 0u);
    // 122 is ERROR_INSUFFICIENT_BUFFER. The same 20-byte buffer succeeds in the next test, so the
    // status here reflects the disabled AGP and not the buffer length.
    EXPECT_EQ(Ioctl(kvl::IOCTL_KVL_QUERY_MEMORY_SIZES, 0, 20).status, 122u);
}

TEST_F(MemoryTest, MisalignedAgpReservationFallsBackToTheNextSize) {
    // Shifts one reservation by a page, so the first size tried is rejected and the next, 32 MB,
    // gets an aligned base.
    vp::Settings().agpBaseMisalign = 0x1000;
    vp::Settings().agpMisalignedReservations = 1;
    ASSERT_EQ(Load(), 0u);
    const auto* d = Descriptor();
    EXPECT_EQ(d->pools[kvl::kPoolAgp].size, 32u << 20);
    // One live reservation means the misaligned one was released before the retry.
    EXPECT_EQ(vp::Record().liveAllocationsByTag.at("agp"), 1);
    auto sizes = Ioctl(kvl::IOCTL_KVL_QUERY_MEMORY_SIZES, 0, 20);
    EXPECT_EQ(sizes.status, 0u);
    EXPECT_EQ(Word(sizes.bytes, 12), 32u << 20);
}

TEST_F(MemoryTest, UnloadLeavesNothingAllocated) {
    ASSERT_EQ(Load(), 0u);
    // Guards against a vacuous pass: the zero below means something only if loading allocated
    // memory.
    EXPECT_GT(vp::LiveAllocations(), 0);
    vp::Unload();
    EXPECT_EQ(vp::LiveAllocations(), 0);
}


// The scratch record is a common block: a 256-byte head before the caller's
// bytes records the buffer's physical address, start and total size.
TEST_F(MemoryTest, ScratchBlockCarriesItsHead) {
    ASSERT_EQ(Load(), 0u);
    const auto* d = Descriptor();
    ASSERT_NE(d, nullptr);
    const kvl::GartBlock& scratch = d->pools[kvl::kPoolScratch];
    ASSERT_EQ(scratch.size, 8192u);
    // The descriptor gives the address of the caller's bytes, so the head starts 256 bytes lower,
    // both virtually and on the chip.
    const auto* head = Ulong32ToPtr<const uint32_t>(scratch.virtualAddress - 256);
    EXPECT_EQ(head[0], scratch.chipAddressLow - 256);
    EXPECT_EQ(head[1], scratch.chipAddressHigh);
    EXPECT_EQ(head[2], scratch.virtualAddress - 256);
    // 8192 caller bytes plus the 256-byte head.
    EXPECT_EQ(head[3], 8448u);
    const auto& requests = vp::Record().poolRequests;
    EXPECT_EQ(std::count_if(requests.begin(), requests.end(),
                            [](const vp::PoolRequest& r) { return r.tag == "common" && r.bytes == 8448; }),
              1);
}

TEST_F(MemoryTest, FailedStartGivesTheCommonBuffersBack) {
    SetDword("DisableMultiAdapter", 1);
    ASSERT_EQ(Load(platform::board::BoardBuilder().noLegacyDecoding().with([](auto& c) {
        c.bios.lengthBlocks = 16;
    }).config()), 0u);
    // Load reports 0 although initialization failed, so the failure has to be read from
    // initResult.
    ASSERT_FALSE(vp::Instances()[0].initResult);
    // Looks for the key itself, so a tag whose count drops to zero must have left the map. No
    // Unload has run: the failed start does the freeing.
    EXPECT_EQ(vp::Record().liveAllocationsByTag.count("common"), 0u);
    EXPECT_EQ(vp::LiveAllocations(), 0);
}

// GART pages come from non-paged cache-aligned pool below 2 GB of memory.
struct GartPoolCase {
    const char* what;
    bool windows2000;
    const char* routine;
};
constexpr GartPoolCase kGartPools[] = {
    {"video port pool", false, "VideoPortAllocatePool"},
    {"kernel pool", true, "ExAllocatePoolWithTag"},
};

TEST_F(MemoryTest, GartBlocksComeFromCacheAlignedPool) {
    for (const auto& c : kGartPools) {
        SCOPED_TRACE(c.what);
        // Chosen before Load; refusing it makes the miniport take GART pages from the kernel
        // routine.
        vp::Settings().accept84 = !c.windows2000;
        ASSERT_EQ(Load(), 0u);
        size_t before = vp::Record().poolRequests.size();
        uint32_t size = 0x2000;
        ASSERT_EQ(Ioctl(kvl::IOCTL_KVL_ALLOCATE_GART_BLOCK, &size, 4, 32).status, 0u);
        const auto& requests = vp::Record().poolRequests;
        // Exactly one new request, so back() below is the GART block's own.
        ASSERT_EQ(requests.size(), before + 1);
        EXPECT_EQ(requests.back().routine, c.routine);
        EXPECT_EQ(requests.back().type, 4u);  // non-paged, cache-aligned
        EXPECT_EQ(requests.back().bytes, 0x2000u);
        EXPECT_EQ(requests.back().tag, "MT61");
        // Rebuilds the fixture by hand between cases. The final SetUp leaves a live fixture for
        // the framework's own TearDown.
        TearDown();
        SetUp();
    }
}

// The initial GART pool size is rounded up to whole pages for each try and
// halved from the value before rounding: 0x2100 tries 12 KB, then 8 KB, and
// 0x840 ends the attempts.
TEST_F(MemoryTest, GartPoolTriesEndBelowOnePage) {
    SetDword("MHPinitialPCIGartPoolSize", 0x2100);
    vp::Settings().failAllocationSizes = {0x3000, 0x2000};
    ASSERT_EQ(Load(), 0u);
    std::vector<uint32_t> tries;
    // Type 4 picks the GART tries out of the other start-up requests, in the order they were made.
    for (const auto& r : vp::Record().poolRequests)
        if (r.type == 4) tries.push_back(r.bytes);
    EXPECT_EQ(tries, (std::vector<uint32_t>{0x3000, 0x2000}));
    EXPECT_EQ(Descriptor()->pools[kvl::kPoolPciGart].size, 0u);
}

// IX1 and LT44 report where their memory sits in the chip's address space in
// register 82 (64 KB units). The supported-device list refuses those families,
// so the extension is switched to one after start-up.
TEST_F(MemoryTest, LocalPoolStartsAtRegister82OnIx1AndLt44) {
    ASSERT_EQ(Load(), 0u);
    HwDeviceExtension* e = Extension();
    const kvl::GartBlock& local = e->f.descriptor->pools[kvl::kPoolLocal];
    // 0x1234 units of 64 KB is 0x1234 << 16, or 0x12340000.
    board_->pokeRegister(82, 0x1234);
    for (uint32_t family : {22u, 23u}) {
        e->f.chipFamily = family;
        // Runs the hook directly, since a reload would meet the device list again. It rewrites the
        // record in place, so the reference local sees each result.
        hooks_->recordLocalPool(e);
        EXPECT_EQ(local.chipAddressLow, 0x12340000u) << family;
        EXPECT_EQ(local.chipAddressHigh, 0u) << family;
        EXPECT_EQ(local.blockChipAddress, 0x12340000u) << family;
        EXPECT_EQ(local.size, e->f.memorySize) << family;
        EXPECT_EQ(local.virtualAddress, PtrToUlong32(e->f.fbMapped)) << family;
    }
    // Register 82 still holds 0x1234 here, so matching the frame buffer start shows that this
    // family ignores it.
    e->f.chipFamily = 44;
    hooks_->recordLocalPool(e);
    EXPECT_EQ(local.chipAddressLow, static_cast<uint32_t>(e->f.frameBuffer.start));
    EXPECT_EQ(local.blockChipAddress, static_cast<uint32_t>(e->f.frameBuffer.start));
}

// SET_AV_MEMORY_STATE takes the AGP base from word 3 unless both parts are
// placed, and resets what the bus capabilities no longer allow.
struct AvStateCase {
    const char* what;
    uint32_t pending, applied;
    uint32_t agpPlaced, commonPlaced;  // before
    uint32_t base, agpSum, agpPlacedAfter, commonSum, commonPlacedAfter;
};
constexpr uint32_t kOldBase = 0x0BAD0000, kNewBase = 0x12340000;
// Applied value 3 keeps both parts, 1 keeps the common buffer and zeroes AGP, and 0 zeroes both. A
// pending test puts both sums back to their initial values and clears the placed marks. The first
// row has nothing applied yet stays unchanged, because both parts being placed is decided first.
constexpr AvStateCase kAvStates[] = {
    {"both placed: nothing", 0, 0, 1, 1, kOldBase, 0x50000, 1, 0x1000, 1},
    {"nothing applied", 0, 0, 1, 0, kNewBase, 0, 0, 0, 0},
    {"AGP and common buffer applied", 0, 3, 1, 0, kNewBase, 0x50000, 1, 0x1000, 0},
    {"only the common buffer applied", 0, 1, 0, 1, kNewBase, 0, 0, 0x1000, 1},
    {"test pending", 1, 3, 1, 0, kNewBase, 0x100000, 0, 0x2000, 0},
};

TEST_F(MemoryTest, AvMemoryStateTakesTheAgpBase) {
    // The words alone: without AVLib nothing is placed behind them.
    SetDword("DisableAVLIB", 1);
    ASSERT_EQ(Load(), 0u);
    for (const auto& c : kAvStates) {
        SCOPED_TRACE(c.what);
        HwDeviceExtension* e = Extension();
        e->f.busCaps.pending = c.pending;
        e->f.busCaps.applied = c.applied;
        kvl::AVMemoryState& m = e->f.avMemory;
        // The miniport is loaded once for the whole table, so each row must wipe what the previous
        // one left.
        m = kvl::AVMemoryState{};
        // Initial and current sums differ, so the results tell kept (0x50000), restored (0x100000)
        // and cleared (0) apart.
        m.agpSumInitial = 0x100000, m.agpSum = 0x50000, m.agpBase = kOldBase, m.agpPlaced = c.agpPlaced;
        m.commonSumInitial = 0x2000, m.commonSum = 0x1000, m.commonPlaced = c.commonPlaced;
        uint32_t in[13] = {};
        in[3] = kNewBase;
        auto set = Ioctl(kvl::IOCTL_KVL_SET_AV_MEMORY_STATE, in, 52, 0);
        EXPECT_EQ(set.status, 0u);
        EXPECT_EQ(set.information, 0u);  // no output to fill
        auto got = Ioctl(kvl::IOCTL_KVL_GET_AV_MEMORY_STATE, 0, 52);
        // Word takes a byte offset: 12 is word 3, the same slot the base was passed in.
        EXPECT_EQ(Word(got.bytes, 12), c.base);
        EXPECT_EQ(Word(got.bytes, 8), c.agpSum);
        EXPECT_EQ(Word(got.bytes, 16), c.agpPlacedAfter);
        EXPECT_EQ(Word(got.bytes, 24), c.commonSum);
        EXPECT_EQ(Word(got.bytes, 32), c.commonPlacedAfter);
    }
}

}  // namespace
}  // namespace hlxqm::testing
