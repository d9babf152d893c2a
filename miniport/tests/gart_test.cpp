// The PCI GART: where its aperture lands beside the frame buffer and the AGP
// aperture, when the chip's GART is switched on, the chip addresses of GART
// blocks, and the address walk and memory sizes the display driver asks for.
#include "miniport/tests/miniport_fixture.h"

namespace hlxqm::testing {
namespace {

using platform::board::BoardBuilder;
using platform::board::BoardConfig;

constexpr uint32_t MB = 1u << 20;
constexpr uint32_t kGartAperture = 64 * MB;  // after the GART window is reset
constexpr uint32_t kAgpBus = 0xE0000000u;    // where the port's AGP reservations start
constexpr uint32_t kGartControl = 116, kGartTable = 118, kGartBase = 119, kGartEnd = 120;

class Gart : public MiniportTest {
protected:
    kvl::RqmPoolDescriptor* Descriptor() {
        auto r = Ioctl(kvl::IOCTL_KVL_QUERY_POOL_DESCRIPTOR, 0, 4);
        EXPECT_EQ(r.status, 0u);
        return Ulong32ToPtr<kvl::RqmPoolDescriptor>(Word(r.bytes, 0));
    }
    // ALLOCATE_GART_BLOCK with {size} or {size, chip address}.
    bool Allocate(uint32_t size, kvl::GartBlock* out, uint32_t chip = 0) {
        uint32_t in[2] = {size, chip};
        auto r = Ioctl(kvl::IOCTL_KVL_ALLOCATE_GART_BLOCK, in, chip ? 8 : 4, 32);
        if (r.status != 0) return false;
        std::memcpy(out, r.bytes.data(), sizeof(*out));
        return true;
    }
    // What the display driver does with a grown region: a copy of its record
    // in pool memory, appended to the PCI GART pool's chain.
    kvl::GartBlock* Link(kvl::GartBlock* tail, const kvl::GartBlock& block) {
        uint32_t size = sizeof(kvl::GartBlock);
        auto r = Ioctl(kvl::IOCTL_KVL_ALLOCATE_POOL, &size, 4, 4);
        auto* copy = Ulong32ToPtr<kvl::GartBlock>(Word(r.bytes, 0));
        EXPECT_NE(copy, nullptr);
        *copy = block;
        copy->next = 0;
        tail->next = PtrToUlong32(copy);
        return copy;
    }
    uint32_t Entry(uint32_t page) { return reinterpret_cast<const uint32_t*>(Extension()->f.gart.table)[page]; }
    static BoardConfig DualChipBoard(uint16_t firstId = 0x7D10, uint16_t secondId = 0x7D11) {
        return BoardBuilder("HLX 5300 DC")
            .with([=](BoardConfig& c) {
                c.bios.lengthBlocks = 16;
                c.subSystemId = firstId;
                c.secondChipDeviceId = c.secondChipSubSystemId = secondId;
            })
            .config();
    }
};

// The frame buffer lies at 0xD0000000 (128 MB); where the AGP aperture
// (64 MB) lies decides the place: above the higher region when the aperture
// ends by 0xEA0FFFFF, else 256 MB below it, else 256 MB below the lower
// region when the window below the higher one would reach into it.
struct PlacementCase {
    const char* what;
    uint32_t agpShift;  // added to the port's AGP base
    uint32_t base;
};
constexpr PlacementCase kPlacements[] = {
    {"above the AGP aperture", 0, 0xE4000000u},
    {"below the AGP aperture, just past the frame buffer's end", 0x08000000u, 0xD8000000u},
    {"below the AGP aperture would reach into the frame buffer", 0x04000000u, 0xC0000000u},
};

TEST_F(Gart, ApertureIsPlacedBesideFrameBufferAndAgp) {
    for (const auto& c : kPlacements) {
        SCOPED_TRACE(c.what);
        vp::Settings().agpBaseMisalign = c.agpShift;
        ASSERT_EQ(Load(), 0u);
        ASSERT_EQ(Descriptor()->pools[kvl::kPoolAgp].chipAddressLow, kAgpBus + c.agpShift);
        EXPECT_EQ(board_->peekRegister(kGartBase), c.base);
        EXPECT_EQ(board_->peekRegister(kGartEnd), c.base + kGartAperture - 1);
        EXPECT_EQ(board_->peekRegister(kGartTable), static_cast<uint32_t>(Extension()->f.gart.tablePhysical));
        EXPECT_EQ(board_->peekRegister(kGartControl) & 1, 1u);
        TearDown();
        SetUp();
    }
}

// A pairable dual-chip board shares one aperture: the GART aperture is the
// AGP aperture, and the chip that leads the pair keeps its GART off.
struct DualChipCase {
    const char* what;
    uint16_t firstId, secondId;
    bool disableAgp;
    uint32_t chip;  // the board chip behind the primary register set
    bool gartOn;
    uint32_t base;
    bool dmaOff;
};
constexpr DualChipCase kDualChip[] = {
    {"the primary function's chip follows", 0x7D10, 0x7D11, false, 0, true, kAgpBus, false},
    {"the second chip leads and becomes the primary set", 0x7D11, 0x7D10, false, 1, false, kAgpBus, false},
    {"no AGP aperture: no GART aperture, no DMA", 0x7D10, 0x7D11, true, 0, false, 0, true},
};

TEST_F(Gart, DualChipBoardSharesTheAgpAperture) {
    for (const auto& c : kDualChip) {
        SCOPED_TRACE(c.what);
        if (c.disableAgp) SetDword("DisableAGP", 1);
        ASSERT_EQ(Load(DualChipBoard(c.firstId, c.secondId)), 0u);
        ASSERT_TRUE(vp::Instances().at(0).initResult);
        ASSERT_EQ(Extension()->f.adapterFlags & 0x48u, 0x48u);
        ASSERT_FALSE(HasAny(Extension(), ff::DisableBorealis));
        EXPECT_EQ(Extension()->f.gart.apertureBase, c.base);
        EXPECT_EQ((board_->peekRegister(kGartControl, c.chip) & 1) != 0, c.gartOn);
        if (c.gartOn) {
            EXPECT_EQ(board_->peekRegister(kGartBase, c.chip), c.base);
            EXPECT_EQ(board_->peekRegister(kGartEnd, c.chip), c.base + kGartAperture - 1);
        } else {
            EXPECT_TRUE(board_->writesTo(kGartBase, c.chip).empty());
        }
        auto flags = Ioctl(kvl::IOCTL_KVL_QUERY_FEATURE_FLAGS, 0, 4);
        EXPECT_EQ((Word(flags.bytes, 0) & ff::DisableDMA.mask) != 0, c.dmaOff);
        if (!c.dmaOff) {
            // The top window sits at the end of the shared aperture; blocks start at its base.
            auto apertures = Ioctl(kvl::IOCTL_KVL_QUERY_APERTURES, 0, 16);
            EXPECT_EQ(Word(apertures.bytes, 4), 1u);
            EXPECT_EQ(Word(apertures.bytes, 8), c.base + kGartAperture - 0x1001000u);
            kvl::GartBlock block{};
            ASSERT_TRUE(Allocate(0x1000, &block));
            EXPECT_EQ(block.blockChipAddress, c.base);
        }
        TearDown();
        SetUp();
    }
}

// A block without an address goes after every region of the PCI GART pool's
// chain, also after a freed region the display driver keeps in the chain as
// a placeholder for its GART address; a request of that placeholder's size
// at its address gets it back.
TEST_F(Gart, BlocksFollowThePoolChain) {
    ASSERT_EQ(Load(), 0u);
    kvl::RqmPoolDescriptor* d = Descriptor();
    ASSERT_EQ(d->pools[kvl::kPoolPciGart].size, 0u) << "no initial PCI GART pool";
    const uint32_t base = board_->peekRegister(kGartBase);
    ASSERT_NE(base, 0u);

    kvl::GartBlock a{}, b{}, c{}, again{};
    ASSERT_TRUE(Allocate(0x2000, &a));
    EXPECT_EQ(a.blockChipAddress, base);
    kvl::GartBlock* placeholder = Link(&d->pools[kvl::kPoolPciGart], a);
    ASSERT_TRUE(Allocate(0x1000, &b));
    EXPECT_EQ(b.blockChipAddress, base + 0x2000);
    Link(placeholder, b);

    ASSERT_EQ(Ioctl(kvl::IOCTL_KVL_FREE_GART_BLOCK, &a, 32, 0).status, 0u);
    EXPECT_EQ(Entry(0), 0u);
    EXPECT_EQ(Entry(1), 0u);
    ASSERT_TRUE(Allocate(0x1000, &c));
    EXPECT_EQ(c.blockChipAddress, base + 0x3000);
    EXPECT_EQ(Entry(2), b.chipAddressLow);
    EXPECT_EQ(Entry(3), c.chipAddressLow) << "the chip finds the block's page where its address points";
    EXPECT_EQ(Entry(1), 0u);

    ASSERT_TRUE(Allocate(0x2000, &again, placeholder->blockChipAddress));
    EXPECT_EQ(again.blockChipAddress, base);
    EXPECT_EQ(Entry(0), again.chipAddressLow);
    EXPECT_EQ(Entry(1), again.chipAddressLow + 0x1000);
}

// The walk only steps onto valid addresses; address 0 never is one, so a
// stride that would wrap there leaves the walk where it was.
TEST_F(Gart, AddressWalkStepsOnlyOntoValidAddresses) {
    ASSERT_EQ(Load(), 0u);
    uint32_t size = 64;
    uint32_t block = Word(Ioctl(kvl::IOCTL_KVL_ALLOCATE_POOL, &size, 4, 4).bytes, 0);
    ASSERT_NE(block, 0u);
    struct Case {
        const char* what;
        uint32_t start, stride, count;
    };
    const Case cases[] = {
        {"a stride that wraps onto address 0", 0xFFFFF000u, 0x1000, 2},
        {"a wrap onto 0 from a valid block", block, 0u - block, 3},
        {"steps within a valid block", block, 4, 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        uint32_t in[5] = {c.start, 0, c.stride, 0, c.count};
        EXPECT_EQ(Ioctl(kvl::IOCTL_KVL_CHECK_ADDRESS_RANGE, in, 20, 0).status, 0u);
    }
}

// The walk's count is the caller's and the port is held while it runs: the
// largest count comes back at once whether the walk stands still on a valid
// address, steps off the valid memory, or runs inside it in small steps.
TEST_F(Gart, AddressWalkOfTheLargestCountComesBack) {
    ASSERT_EQ(Load(), 0u);
    uint32_t size = 64;
    uint32_t block = Word(Ioctl(kvl::IOCTL_KVL_ALLOCATE_POOL, &size, 4, 4).bytes, 0);
    ASSERT_NE(block, 0u);
    const uint32_t strides[] = {0, 1, 4, 0x1000, 0x80000000u, 0u - 4};
    for (uint32_t stride : strides) {
        SCOPED_TRACE(stride);
        uint32_t in[5] = {block, 0, stride, 0, 0xFFFFFFFFu};
        EXPECT_EQ(Ioctl(kvl::IOCTL_KVL_CHECK_ADDRESS_RANGE, in, 20, 0).status, 0u);
    }
}

// The display driver's AGP heap starts at the pool's first byte and spans
// the AGP pool's chain.
TEST_F(Gart, MemorySizesSpanTheAgpPool) {
    ASSERT_EQ(Load(), 0u);
    kvl::RqmPoolDescriptor* d = Descriptor();
    auto r = Ioctl(kvl::IOCTL_KVL_QUERY_MEMORY_SIZES, 0, 20);
    ASSERT_EQ(r.status, 0u);
    EXPECT_EQ(r.information, 20u);
    const uint32_t expected[5] = {0, 0, 0, 64 * MB, 0};
    for (uint32_t i = 0; i < 5; ++i) EXPECT_EQ(Word(r.bytes, 4 * i), expected[i]) << "word " << i;
    kvl::GartBlock extra{};
    extra.size = 4 * MB;
    Link(&d->pools[kvl::kPoolAgp], extra);
    EXPECT_EQ(Word(Ioctl(kvl::IOCTL_KVL_QUERY_MEMORY_SIZES, 0, 20).bytes, 12), 68 * MB);
    d->pools[kvl::kPoolAgp].next = 0;
}

}  // namespace
}  // namespace hlxqm::testing
