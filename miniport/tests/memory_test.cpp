// Pools, the PCI GART pool and the AGP aperture.
#include "miniport/tests/miniport_fixture.h"

namespace hlxqm::testing {
namespace {

class MemoryTest : public MiniportTest {
protected:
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
    const Case cases[] = {{{}, 0x3000}, {{0x3000}, 0x2000}, {{0x3000, 0x2000}, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        vp::Unload();
        vp::ResetSettings();
        SetDword("MHPinitialPCIGartPoolSize", 0x2800);
        vp::Settings().failAllocationSizes = c.failing;
        ASSERT_EQ(Load(), 0u);
        ASSERT_EQ(vp::Instances()[0].findStatus, 0u);
        const auto* d = Descriptor();
        ASSERT_NE(d, nullptr);
        uint32_t size = 0;
        std::memcpy(&size, reinterpret_cast<const uint8_t*>(d) + 80, 4);
        EXPECT_EQ(size, c.size);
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
    auto first = Ioctl(kvl::IOCTL_KVL_ALLOCATE_GART_BLOCK, &size, 4, 32);
    ASSERT_EQ(first.status, 0u);
    kvl::GartBlock block{};
    std::memcpy(&block, first.bytes.data(), 32);
    const GartState& g = Extension()->f.gart;
    std::vector<uint32_t> before(reinterpret_cast<const uint32_t*>(g.table),
                                 reinterpret_cast<const uint32_t*>(g.table) + g.totalPages);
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
    uint32_t stranger = PtrToUlong32(Extension());
    EXPECT_EQ(Ioctl(kvl::IOCTL_KVL_FREE_POOL, &stranger, 4, 0).status, 87u);
    EXPECT_EQ(Ioctl(kvl::IOCTL_KVL_FREE_POOL, &block, 4, 0).status, 0u);
    EXPECT_EQ(Ioctl(kvl::IOCTL_KVL_FREE_POOL, &block, 4, 0).status, 87u);
    EXPECT_EQ(Ioctl(kvl::IOCTL_KVL_FREE_PAGED_BLOCK, &stranger, 4, 0).status, 87u);
}

TEST_F(MemoryTest, DisabledAgpHasNoMemorySizes) {
    SetDword("DisableAGP", 1);
    ASSERT_EQ(Load(), 0u);
    EXPECT_EQ(Ioctl(kvl::IOCTL_KVL_QUERY_MEMORY_SIZES, 0, 20).status, 122u);
}

TEST_F(MemoryTest, MisalignedAgpReservationFallsBackToTheNextSize) {
    vp::Settings().agpBaseMisalign = 0x1000;
    vp::Settings().agpMisalignedReservations = 1;
    ASSERT_EQ(Load(), 0u);
    const auto* d = Descriptor();
    EXPECT_EQ(d->pools[kvl::kPoolAgp].size, 32u << 20);
    EXPECT_EQ(vp::Record().liveAllocationsByTag.at("agp"), 1);
    auto sizes = Ioctl(kvl::IOCTL_KVL_QUERY_MEMORY_SIZES, 0, 20);
    EXPECT_EQ(sizes.status, 0u);
    EXPECT_EQ(Word(sizes.bytes, 12), 32u << 20);
}

TEST_F(MemoryTest, UnloadLeavesNothingAllocated) {
    ASSERT_EQ(Load(), 0u);
    EXPECT_GT(vp::LiveAllocations(), 0);
    vp::Unload();
    EXPECT_EQ(vp::LiveAllocations(), 0);
}

}  // namespace
}  // namespace hlxqm::testing
