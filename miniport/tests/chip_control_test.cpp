// Engine reset and clock dividers, raw chip-register access and the AGP
// bridge switch, checked against the board's register and PCI state.
#include <algorithm>

#include "miniport/tests/miniport_fixture.h"

namespace hlxqm::testing {
namespace {

namespace pb = platform::board;

class ChipControlTest : public MiniportTest {
protected:
    uint32_t BridgeControl() {
        uint32_t v = 0;
        board_->pciRead(0, pci::SlotNumber(1, 0), 0x70, &v, 4);
        return v;
    }
    // The chip mirrors its PCI identity at I/O index 0xF00; a test can make
    // it read another maker's vendor id there.
    void MirrorIdentity(uint16_t vendor) { board_->forceBits(0xF00 / 4, 0xFFFF, vendor); }
    vp::IoctlResult Access(uint32_t ops, uint32_t index, uint32_t value, uint32_t mask) {
        uint32_t req[4] = {ops, index, value, mask};
        return Ioctl(kvl::IOCTL_KVL_ACCESS_CHIP_REGISTER, req, 16, 4);
    }
};

TEST_F(ChipControlTest, PowerUpPulsesSoftResetAndRestoresClocksWithBit16) {
    ASSERT_EQ(Load(), 0u);
    board_->setPll(13, 0x00000042);
    board_->clearLog();
    auto r = Ioctl(kvl::IOCTL_KVL_POWER_UP_CHIP, 0, 0);
    EXPECT_EQ(r.status, 0u);
    EXPECT_EQ(board_->writesTo(60), (std::vector<uint32_t>{0x79, 0}));
    EXPECT_EQ(board_->writesTo(464), (std::vector<uint32_t>{0}));
    EXPECT_EQ(board_->pll(13), 0x00010042u);
    // Every reset write is read back before the next one.
    auto log = board_->accessLog();
    auto first = std::find_if(log.begin(), log.end(), [](auto& a) { return a.write && a.index == 60; });
    ASSERT_NE(first, log.end());
    ASSERT_NE(first + 1, log.end());
    EXPECT_FALSE((first + 1)->write);
    EXPECT_EQ((first + 1)->index, 60u);
    // The PLL index register is left with its access bit clear.
    EXPECT_EQ(board_->writesTo(2).back() & 0x80, 0u);
    EXPECT_EQ(board_->peekRegister(2) & 0x80, 0u);
}

TEST_F(ChipControlTest, ClockDividerRecordNeedsThirtyTwoBytes) {
    ASSERT_EQ(Load(), 0u);
    EXPECT_EQ(Ioctl(kvl::IOCTL_KVL_QUERY_CLOCK_DIVIDERS, 0, 31).status, 122u);
    auto r = Ioctl(kvl::IOCTL_KVL_QUERY_CLOCK_DIVIDERS, 0, 32);
    EXPECT_EQ(r.status, 0u);
    EXPECT_EQ(r.information, 32u);
    EXPECT_EQ(Ioctl(kvl::IOCTL_KVL_RESTORE_CLOCK_DIVIDERS, 0, 0).status, 0u);
}

TEST_F(ChipControlTest, ChipRegisterAccessSizesMustBeExact) {
    ASSERT_EQ(Load(), 0u);
    struct Row { uint32_t in, out; };
    constexpr Row kRows[] = {{15, 4}, {17, 4}, {16, 3}, {16, 5}, {0, 4}};
    for (const auto& r : kRows) {
        SCOPED_TRACE(::testing::Message() << r.in << "/" << r.out);
        EXPECT_EQ(Ioctl(kvl::IOCTL_KVL_ACCESS_CHIP_REGISTER, r.in, r.out).status, 87u);
    }
}

TEST_F(ChipControlTest, ChipRegisterOperationsRunInOrderThroughTheIndexPair) {
    ASSERT_EQ(Load(), 0u);
    constexpr uint32_t kIndex = 0x1234 * 4;  // a byte offset the index port takes
    const uint32_t reg = kIndex / 4;
    board_->pokeRegister(reg, 0xFFFF00FF);
    // Read-modify-write: clear the mask, OR the value; the result is what was written.
    auto rmw = Access(0x4, kIndex, 0x5500, 0xFF00FF00);
    ASSERT_EQ(rmw.status, 0u);
    EXPECT_EQ(rmw.information, 4u);
    EXPECT_EQ(Word(rmw.bytes, 0), 0x00FF55FFu);
    EXPECT_EQ(board_->peekRegister(reg), 0x00FF55FFu);
    // All three: the plain write wins, and the read returns it.
    auto all = Access(0x7, kIndex, 0xA5A5A5A5, 0);
    EXPECT_EQ(Word(all.bytes, 0), 0xA5A5A5A5u);
    EXPECT_EQ(board_->peekRegister(reg), 0xA5A5A5A5u);
    auto none = Access(0, kIndex, 1, 0);
    EXPECT_EQ(none.status, 0u);
    EXPECT_EQ(Word(none.bytes, 0), 0u);
}

TEST_F(ChipControlTest, ChipRegisterAccessTouchesNothingWithoutOurVendorId) {
    ASSERT_EQ(Load(), 0u);
    MirrorIdentity(0x1002);
    const uint32_t reg = 0x1234;
    board_->pokeRegister(reg, 7);
    auto r = Access(0x2, reg * 4, 0xDEAD, 0);
    EXPECT_EQ(r.status, 0u);
    EXPECT_EQ(Word(r.bytes, 0), 0u);
    EXPECT_EQ(board_->peekRegister(reg), 7u);
}

TEST_F(ChipControlTest, BridgePulseLeavesTheControlBitSetAndReportsNothing) {
    ASSERT_EQ(Load(), 0u);
    uint32_t one = 1;
    auto r = Ioctl(kvl::IOCTL_KVL_ADJUST_AGP_BRIDGE, &one, 4, 4);
    EXPECT_EQ(r.status, 0u);
    EXPECT_EQ(r.information, 0u);
    EXPECT_TRUE(BridgeControl() & 0x200);
    EXPECT_EQ(Ioctl(kvl::IOCTL_KVL_ADJUST_AGP_BRIDGE, &one, 4, 3).status, 122u);
}

TEST_F(ChipControlTest, BridgeCalibrationFixOnlyOnAgp3SignallingOfTheAffectedChipset) {
    struct Row {
        const char* what;
        bool agp3, disableAgp, disableFix;
        uint32_t result;
        bool controlBit;
    };
    const Row kRows[] = {
        {"AGP 2 signalling", false, false, false, 0, false},
        {"AGP 3 signalling", true, false, false, 1, true},
        {"AGP disabled", true, true, false, 0, false},
        {"fix disabled", true, false, true, 0, false},
    };
    for (const auto& r : kRows) {
        SCOPED_TRACE(r.what);
        vp::Unload();
        vp::ResetSettings();
        platform::board::RemoveBoard();
        SetDword("DisableAGP", r.disableAgp);
        SetDword("DisableAgp8xCalibrationFix", r.disableFix);
        auto cfg = DefaultBoard();
        // The host bridge's AGP status (capability + 4) with bit 3: AGP 3.0 signalling.
        if (r.agp3) cfg.hostBridge.configDwords[0xA4] = 0x1F00021F;
        cfg.agpBridge.configDwords[0x70] = r.disableFix ? 0x200 : 0;
        ASSERT_EQ(Load(cfg), 0u);
        board_->pokeRegister(680, 0xFFFFFFFF);
        uint32_t request = 0;
        auto res = Ioctl(kvl::IOCTL_KVL_ADJUST_AGP_BRIDGE, &request, 4, 4);
        EXPECT_EQ(res.status, 0u);
        EXPECT_EQ(res.information, 4u);
        EXPECT_EQ(Word(res.bytes, 0), r.result);
        EXPECT_EQ((BridgeControl() & 0x200) != 0, r.controlBit);
        EXPECT_EQ(board_->peekRegister(680), r.result ? ~0x12000u : 0xFFFFFFFFu);
    }
}

}  // namespace
}  // namespace hlxqm::testing
