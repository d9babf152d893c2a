// What the core puts into the BIL record and takes back: the bridge scan's
// results, the options BIL answers to, the BIOS clock words, and the second
// register set's start-up.
#include <algorithm>

#include "miniport/tests/miniport_fixture.h"

namespace hlxqm::testing {
namespace {

constexpr uint32_t kDisableDma = 0x40000;        // feature word 1
constexpr uint32_t kDisableBorealis = 0x20000;   // feature word 2

class BilRecordTest : public MiniportTest {
protected:
    uint32_t FeatureWord(uint32_t index) {
        auto r = Ioctl(kvl::IOCTL_KVL_QUERY_FEATURE_FLAGS, 0, 8);
        EXPECT_EQ(r.status, 0u);
        return Word(r.bytes, 4 * index);
    }
    static platform::board::BoardConfig WithHostBridge(uint16_t vendor, uint16_t device, uint8_t revision) {
        auto c = DefaultBoard();
        c.hostBridge.vendor = vendor;
        c.hostBridge.device = device;
        c.hostBridge.revision = revision;
        return c;
    }
    // Configuration writes to the host bridge at `offset`.
    size_t HostBridgeWrites(uint32_t offset) {
        const auto& w = vp::Record().busWrites;
        uint32_t slot = board_->config().hostBridge.slot;
        return std::count_if(w.begin(), w.end(), [&](const vp::BusWrite& b) {
            return b.bus == 0 && b.slot == slot && b.offset == offset;
        });
    }
};

// Only a dual-chip board has a second register set for BIL to start; a
// single-chip board keeps DisableBorealis clear, which the display driver
// reads as "the second command queue is there".
TEST_F(BilRecordTest, SecondRegisterSetIsStartedOnlyOnDualChipBoards) {
    ASSERT_EQ(Load(), 0u);
    ASSERT_TRUE(vp::Instances()[0].initResult);
    EXPECT_EQ(FeatureWord(1) & kDisableBorealis, 0u);
    for (const auto& a : board_->accessLog()) EXPECT_EQ(a.chip, 0u) << a.index;
    TearDown();
    SetUp();
    ASSERT_EQ(Load(platform::board::BoardBuilder("HLX 5300 DC").with([](auto& c) { c.bios.lengthBlocks = 16; }).config()),
              0u);
    ASSERT_TRUE(vp::Instances()[0].initResult);
    EXPECT_EQ(FeatureWord(1) & kDisableBorealis, 0u);
    // BIL's first look at a chip: the BIOS scratch register.
    auto log = board_->accessLog();
    EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const platform::board::RegisterAccess& a) {
        return a.chip == 1 && a.index == 128 && !a.write;
    }));
}

// The scan at detection leaves its findings in the record for BIL's later steps.
TEST_F(BilRecordTest, BridgeScanResultsSurviveTheRecordSetUp) {
    auto config = WithHostBridge(0x1106, 0x0305, 1);
    config.hostBridge.slot = 3;
    ASSERT_EQ(Load(config), 0u);
    const BilRecord& r = Extension()->bil;
    EXPECT_EQ(r.HostBridgeSlot, 3u);
    EXPECT_EQ(r.HostBridgeHeader[0] | r.HostBridgeHeader[1] << 8, 0x1106);
    EXPECT_EQ(r.HostBridgeHeader[2] | r.HostBridgeHeader[3] << 8, 0x0305);
    EXPECT_EQ(r.BilControlFlags & 0x6000u, 0x6000u);  // a VIA part, not on the fast-write list
    EXPECT_EQ(r.BilStateFlags & 1u, 1u);
    EXPECT_EQ(r.Initialized, 1u);
}

struct ChipsetFixCase {
    const char* what;
    uint16_t vendor, device;
    const char* option;  // nullptr: none
    bool dmaDisabled;
    size_t aliWrites;    // host-bridge dword 0x40
};
constexpr ChipsetFixCase kChipsetFixes[] = {
    {"bridge that cannot do DMA", 0x8086, 0x2500, nullptr, true, 0},
    {"the same with the fixes off", 0x8086, 0x2500, "DisableChipsetFixs", false, 0},
    {"ALi bridge fix", 0x10B9, 0x1541, nullptr, false, 1},
    {"ALi fixes off", 0x10B9, 0x1541, "DisableALIFix", false, 0},
    {"every fix off", 0x10B9, 0x1541, "DisableChipsetFixs", false, 0},
};

TEST_F(BilRecordTest, BridgeWorkaroundsAnswerToTheirOptionsAtDetection) {
    for (const auto& c : kChipsetFixes) {
        SCOPED_TRACE(c.what);
        if (c.option) SetDword(c.option, 1);
        ASSERT_EQ(Load(WithHostBridge(c.vendor, c.device, 1)), 0u);
        EXPECT_EQ(FeatureWord(0) & kDisableDma, c.dmaDisabled ? kDisableDma : 0u);
        EXPECT_EQ(HostBridgeWrites(0x40), c.aliWrites);
        if (c.option) SetDword(c.option, 0);  // the device key outlives the load
        TearDown();
        SetUp();
    }
}

// Options whose control bit BIL keeps as it gets it.
struct ControlCase {
    const char* option;
    uint32_t control;
};
constexpr ControlCase kControls[] = {
    {"DisableAdapterInitSkip", 0x40}, {"DisableTinker", 0x80},      {"DisableSClkHalfSpeed", 0x800},
    {"DisableChipsetFixs", 0x1000},   {"DisableALIFix", 0x8000},    {"DisableProgPCILatency", 0x20000},
    {"DisableRXConfig", 0x40000},
};

TEST_F(BilRecordTest, OptionsReachBilAsControlBits) {
    ASSERT_EQ(Load(), 0u);
    uint32_t without = Extension()->bil.BilControlFlags;
    for (const auto& c : kControls) EXPECT_EQ(without & c.control, 0u) << c.option;
    TearDown();
    SetUp();
    for (const auto& c : kControls) {
        SCOPED_TRACE(c.option);
        SetDword(c.option, 1);
        ASSERT_EQ(Load(), 0u);
        EXPECT_EQ(Extension()->bil.BilControlFlags & c.control, c.control);
        SetDword(c.option, 0);
        TearDown();
        SetUp();
    }
}

TEST_F(BilRecordTest, MemoryInputsComeFromTheCore) {
    SetDword("MemInitLatencyTimer", 0x55);
    ASSERT_EQ(Load(), 0u);
    EXPECT_EQ(Extension()->bil.MemLatencyTimer, 0x55u);
    EXPECT_EQ(Extension()->bil.BilOptionBits & Extension()->f.memoryConfigFlags, Extension()->f.memoryConfigFlags);
    SetDword("MemInitLatencyTimer", 0);
    TearDown();
    SetUp();
    ASSERT_EQ(Load(), 0u);
    EXPECT_EQ(Extension()->bil.MemLatencyTimer, 0u);
}

// DisableMultiAdapter, and DisableXRegisterInit through it, refuse a chip
// the system BIOS did not post through the legacy ranges.
struct RefusalCase {
    const char* option;  // nullptr: none
    bool started;
};
constexpr RefusalCase kRefusals[] = {{nullptr, true}, {"DisableMultiAdapter", false}, {"DisableXRegisterInit", false}};

TEST_F(BilRecordTest, MultiAdapterOptionRefusesABoardWithoutLegacyDecoding) {
    for (const auto& c : kRefusals) {
        SCOPED_TRACE(c.option ? c.option : "no option");
        if (c.option) SetDword(c.option, 1);
        auto config = platform::board::BoardBuilder().noLegacyDecoding().with([](auto& b) { b.bios.lengthBlocks = 16; });
        ASSERT_EQ(Load(config.config()), 0u);
        EXPECT_EQ(vp::Instances()[0].findStatus, 0u);
        EXPECT_EQ(vp::Instances()[0].initResult, c.started);
        if (c.option) SetDword(c.option, 0);
        TearDown();
        SetUp();
    }
}

TEST_F(BilRecordTest, ExtensionKeepsTheFurtherClockWords) {
    ASSERT_EQ(Load(platform::board::BoardBuilder().with([](auto& c) {
        c.bios.lengthBlocks = 16;
        c.bios.clock2 = 0x1357;
        c.bios.clock3 = 0x2468ACE;
    }).config()), 0u);
    EXPECT_EQ(Extension()->f.clockWord2, 0x1357u);
    EXPECT_EQ(Extension()->f.clockWord3, 0x2468ACEu);
}

}  // namespace
}  // namespace hlxqm::testing
