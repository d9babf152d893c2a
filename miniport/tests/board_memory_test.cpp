// What the miniport finds of the board's memory and how it sets up the AGP
// link, seen as the display driver (pool descriptor) and the chipset (the
// bridge's and the adapter's AGP command registers) see it.
#include "miniport/tests/miniport_fixture.h"

namespace hlxqm::testing {
namespace {

constexpr uint32_t MB = 1u << 20;
constexpr uint32_t kHostBridgeSlot = 0;
constexpr uint32_t kBridgeAgpStatus = 0xA4, kBridgeAgpCommand = 0xA8;
constexpr uint32_t kAdapterAgpCommand = 0x60;
constexpr uint32_t kAgpEnable = 0x100, kAgpSideBand = 0x200;

class BoardMemory : public MiniportTest {
protected:
    kvl::RqmPoolDescriptor* Descriptor() {
        auto r = Ioctl(kvl::IOCTL_KVL_QUERY_POOL_DESCRIPTOR, 0, 4);
        uint32_t address = Word(r.bytes, 0);
        return address ? Ulong32ToPtr<kvl::RqmPoolDescriptor>(address) : nullptr;
    }
    uint32_t BridgeCommand() { return Config(0, kHostBridgeSlot, kBridgeAgpCommand); }
    uint32_t AdapterCommand() { return Config(1, 0, kAdapterAgpCommand); }
    uint32_t Config(uint32_t bus, uint32_t slot, uint32_t offset) {
        uint32_t v = 0;
        board_->pciRead(bus, slot, offset, &v, 4);
        return v;
    }
};

// A posted four-channel board is sized from the configuration the video
// BIOS left in the controller, matched against the BIOS size entries.
struct SizeCase {
    const char* what;
    uint8_t sizeCode, configuration;
    bool legacy;  // without legacy decoding nobody posted it: sized from the BIOS block
    uint32_t bytes, busWidth;
};
constexpr SizeCase kSizes[] = {
    {"four channels of 32 MB", 64, 0x2A, true, 128 * MB, 256},
    {"four channels of 16 MB", 32, 0x2A, true, 64 * MB, 256},
    {"channels 1 and 2", 64, 0x29, true, 128 * MB, 128},
    {"channel 1 alone", 32, 0x28, true, 64 * MB, 64},
    {"no legacy decoding: the memory-information block", 64, 0x2A, false, 128 * MB, 256},
};

TEST_F(BoardMemory, LocalPoolHoldsTheInstalledMemory) {
    for (const auto& c : kSizes) {
        SCOPED_TRACE(c.what);
        auto config = DefaultBoard();
        config.bios.sizeEntries = {{c.sizeCode, c.configuration}};
        config.bios.memoryInfoConfiguration = c.configuration;
        config.bios.memoryInfoSizeMB = static_cast<uint16_t>(c.bytes / MB);
        config.installedBytes = c.bytes;
        config.legacyDecoding = c.legacy;
        ASSERT_EQ(Load(config), 0u);
        auto* d = Descriptor();
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->pools[kvl::kPoolLocal].size, c.bytes);
        EXPECT_EQ(Extension()->bil.MemoryBusWidth, c.busWidth);
        EXPECT_EQ(board_->readRegister(62), c.bytes);
        TearDown();
        SetUp();
    }
}

TEST_F(BoardMemory, FrameBufferLocationSpansTheAperture) {
    ASSERT_EQ(Load(), 0u);
    const auto& fb = Extension()->f.frameBuffer;
    uint32_t start = static_cast<uint32_t>(fb.start);
    // High half: the last 64 KB unit of the aperture; low half: the first.
    EXPECT_EQ(board_->readRegister(82), ((start + fb.length - 1) & 0xFFFF0000u) | (start >> 16));
}

// AGP 2.0 signalling: the highest rate both ends speak, not above AgpLevel.
// AGP 3.0 signalling (bridge status bit 3): 8x only when asked for, else 4x.
struct RateCase {
    const char* what;
    uint32_t bridgeStatus, adapterStatus, agpLevel;
    uint32_t rateBits;
    uint8_t rate, mode;
};
constexpr RateCase kRates[] = {
    {"both ends 1x-4x", 0x1F000217, 0x1F000217, 8, 4, 4, 2},
    {"level 2", 0x1F000217, 0x1F000217, 2, 2, 2, 2},
    {"adapter 1x-2x", 0x1F000217, 0x1F000213, 8, 2, 2, 2},
    {"bridge 1x only", 0x1F000211, 0x1F000217, 8, 1, 1, 2},
    // Rate bits name the speeds an end supports: never a speed one end lacks.
    {"adapter 1x and 4x, bridge 1x-2x", 0x1F000213, 0x1F000215, 8, 1, 1, 2},
    {"3.0 bridge, level 8", 0x1F00021B, 0x1F000217, 8, 2, 8, 3},
    {"3.0 bridge, level 4", 0x1F00021B, 0x1F000217, 4, 1, 4, 3},
    {"3.0 bridge without 8x", 0x1F000219, 0x1F000217, 8, 1, 4, 3},
};

TEST_F(BoardMemory, AgpRateIsAgreedByBothEnds) {
    for (const auto& c : kRates) {
        SCOPED_TRACE(c.what);
        auto config = DefaultBoard();
        config.hostBridge.configDwords[kBridgeAgpStatus] = c.bridgeStatus;
        config.adapterAgpStatus = c.adapterStatus;
        SetDword("AgpLevel", c.agpLevel);
        ASSERT_EQ(Load(config), 0u);
        EXPECT_EQ(BridgeCommand() & 0x3FF, c.rateBits | kAgpSideBand | kAgpEnable);
        EXPECT_EQ(AdapterCommand() & 0x3FF, c.rateBits | kAgpSideBand | kAgpEnable);
        EXPECT_EQ(Extension()->f.agpRate, c.rate);
        EXPECT_EQ(Extension()->f.agpMode, c.mode);
        auto* d = Descriptor();
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->agpRate, c.rate);
        TearDown();
        SetUp();
    }
}

TEST_F(BoardMemory, BridgeWithoutSideBandLeavesAgpOff) {
    auto config = DefaultBoard();
    config.hostBridge.configDwords[kBridgeAgpStatus] = 0x1F000017;
    ASSERT_EQ(Load(config), 0u);
    EXPECT_EQ(Extension()->f.agpRate, 0);
    EXPECT_NE(Extension()->f.featureFlags[0] & 0x100000u, 0u);  // DisableAGP
    // Neither end was touched: the system BIOS's 4x setting stands.
    EXPECT_EQ(AdapterCommand() & 0x3FF, 4u | kAgpEnable);
    auto* d = Descriptor();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->pools[kvl::kPoolAgp].size, 0u);
}

TEST_F(BoardMemory, FastWritesOffSetsTwoXAndClearsFastWriteAtBothEnds) {
    // A 3.0 host bridge that offers 8x and fast writes, but is not one that
    // fast writes are known to work with.
    auto config = DefaultBoard();
    config.hostBridge.vendor = 0x1234;
    config.hostBridge.device = 0x5678;
    config.hostBridge.configDwords[kBridgeAgpStatus] = 0x1F00021B;
    ASSERT_EQ(Load(config), 0u);
    ASSERT_NE(Extension()->f.featureFlags[0] & 0x80000000u, 0u);
    EXPECT_EQ(BridgeCommand() & 0x3FF, 2u | kAgpSideBand | kAgpEnable);
    EXPECT_EQ(AdapterCommand() & 0x3FF, 2u | kAgpSideBand | kAgpEnable);
    EXPECT_EQ(AdapterCommand() & 0x10u, 0u);
}

}  // namespace
}  // namespace hlxqm::testing
