// The power sequences on a simulated board's register file: what a
// power-down changes and saves, what the power-up puts back, and the groups
// captured once and re-applied after every power-up.
#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "miniport/bil/tests/bil_fixture.h"

namespace {

using namespace biltest;

// A brought-up chip of `asicClass` with known PLL values.
struct PowerBench : BilBench {
    explicit PowerBench(ULONG asicClass, ULONG interfaceKind = 1) : BilBench(BoardBuilder().config()) {
        ok = bringUp() == BIL_OK;
        rec.AsicClass = asicClass;
        rec.MemoryInterfaceKind = interfaceKind;
        rec.Stepping = 3;
        for (uint32_t i : {1u, 8u, 13u, 15u, 18u, 20u, 21u, 22u, 31u, 45u, 52u, 53u}) board.setPll(i, 0x11111111u * (i % 7 + 1));
        board.pokeRegister(834, 0x00000311);
        board.pokeRegister(832, 0xFFFFFFFF);
    }
    std::vector<uint32_t> plls(std::initializer_list<uint32_t> list) const {
        std::vector<uint32_t> v;
        for (uint32_t i : list) v.push_back(board.pll(i));
        return v;
    }
    bool ok = false;
};

constexpr std::initializer_list<uint32_t> kDeepPlls = {13, 18, 53, 52, 8, 45, 31};

// Standby leaves the PLLs a deep power-down slows alone and makes the
// standby clock step (PLL 20 bit 20), never the deep one.
TEST(BilPower, StandbyLeavesTheDeepPllsAlone) {
    PowerBench b(2);
    ASSERT_TRUE(b.ok);
    const auto before = b.plls(kDeepPlls);
    BilPowerDown(&b.rec, BIL_POWER_STANDBY);
    EXPECT_EQ(b.plls(kDeepPlls), before);
    EXPECT_TRUE(b.board.pll(20) & 0x100000);
    EXPECT_TRUE(b.rec.Save.PowerSave & BIL_CHANGED_STANDBY_CLOCK);
    EXPECT_FALSE(b.rec.Save.PowerSave & BIL_CHANGED_DEEP_CLOCK);
    EXPECT_EQ(b.rec.BilPowerState, BIL_POWER_STANDBY);
    EXPECT_EQ(b.rec.BilPreviousPowerState, 0u);
}

// Off, then on: the deep PLLs change on the way down and come back on the
// way up; the registers an off saves are written back.
TEST(BilPower, OffAndOnRestoresTheSavedRegisters) {
    PowerBench b(2);
    ASSERT_TRUE(b.ok);
    const auto before = b.plls(kDeepPlls);
    b.board.pokeRegister(5, 0x5555);
    b.board.pokeRegister(1401, 0x1401);
    BilPowerDown(&b.rec, BIL_POWER_OFF);
    EXPECT_NE(b.plls({13, 8, 45}), std::vector<uint32_t>({before[0], before[4], before[5]}));
    EXPECT_TRUE(b.rec.Save.PowerSave & BIL_CHANGED_DEEP_CLOCK);
    // Whatever the chip holds while off, the way back writes the saved values.
    b.board.pokeRegister(5, 0);
    b.board.pokeRegister(1401, 0);
    BilPowerUpSequence(&b.rec);
    EXPECT_EQ(b.board.pll(13), before[0]);
    EXPECT_EQ(b.board.pll(8), before[4]);
    EXPECT_EQ(b.board.pll(45), before[5]);
    EXPECT_EQ(b.board.peekRegister(5), 0x5555u);
    EXPECT_EQ(b.board.peekRegister(1401), 0x1401u);
    EXPECT_EQ(b.rec.Save.PowerSave & (BIL_SAVE_PLL13 | BIL_SAVE_PLL8 | BIL_SAVE_REG4 | BIL_SAVE_REG1400), 0u);
    EXPECT_EQ(b.rec.BilPowerState, BIL_POWER_ON);
}

// The once-only groups keep their first values: a second power-down does
// not capture them again, and every power-up re-applies the first capture.
TEST(BilPower, SecondPowerDownKeepsTheOnceOnlyValues) {
    PowerBench b(2, 2);
    ASSERT_TRUE(b.ok);
    BilPowerDown(&b.rec, BIL_POWER_OFF);
    const BilSaveArea first = b.rec.Save;
    EXPECT_TRUE(first.PowerSave & (BIL_SAVE_PLL21 | BIL_SAVE_PLL1 | BIL_SAVE_BUS | BIL_SAVE_REG834));
    BilPowerUpSequence(&b.rec);
    EXPECT_EQ(b.board.pll(21), first.Pll21);
    EXPECT_EQ(b.board.pll(20), first.Pll20);
    EXPECT_EQ(b.board.peekRegister(834), first.Reg834);
    b.board.setPll(21, 0x12345678);
    b.board.setPll(20, 0x00000001);
    b.board.pokeRegister(834, 0x1);
    BilPowerDown(&b.rec, BIL_POWER_OFF);
    EXPECT_EQ(b.rec.Save.Pll21, first.Pll21);
    EXPECT_EQ(b.rec.Save.Pll20, first.Pll20);
    EXPECT_EQ(b.rec.Save.Pll1, first.Pll1);
    EXPECT_EQ(b.rec.Save.Reg834, first.Reg834);
    EXPECT_EQ(b.rec.Save.Reg13, first.Reg13);
    BilPowerUpSequence(&b.rec);
    EXPECT_EQ(b.board.pll(21), first.Pll21);
    EXPECT_EQ(b.board.pll(20), first.Pll20);
    EXPECT_EQ(b.board.peekRegister(834), first.Reg834);
}

// Class 3 only records the code and sets the display power bits.
TEST(BilPower, ClassThreeOnlyRecords) {
    PowerBench b(3);
    ASSERT_TRUE(b.ok);
    b.board.pokeRegister(161, 0x4);
    b.board.pokeRegister(169, 0);
    const auto before = b.plls({1, 8, 13, 18, 20, 21, 31, 45});
    const uint32_t r832 = b.board.peekRegister(832);
    BilPowerDown(&b.rec, BIL_POWER_OFF);
    EXPECT_EQ(b.plls({1, 8, 13, 18, 20, 21, 31, 45}), before);
    EXPECT_EQ(b.board.peekRegister(832), r832);
    EXPECT_EQ(b.board.peekRegister(169) & 3, 3u);
    EXPECT_EQ(b.rec.BilPowerState, BIL_POWER_OFF);
}

// An engine whose busy bit never clears does not hold the sequence.
TEST(BilPower, BusyEngineDoesNotHang) {
    PowerBench b(7);
    ASSERT_TRUE(b.ok);
    b.board.forceBits(912, 0, 0x80000000u);
    const auto started = std::chrono::steady_clock::now();
    BilPowerDown(&b.rec, BIL_POWER_OFF);
    BilPowerUpSequence(&b.rec);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
    EXPECT_EQ(b.rec.BilPowerState, BIL_POWER_ON);
}

// The adapter's latency timer (configuration byte 13) goes to 0xFF unless
// DisableProgPCILatency is set.
TEST(BilPower, LatencyTimerFollowsTheOption) {
    for (bool disabled : {false, true}) {
        SCOPED_TRACE(disabled);
        PowerBench b(2);
        ASSERT_TRUE(b.ok);
        auto f = b.board.adapterFunctions().front();
        uint32_t dword = 0x00004000;
        b.board.pciWrite(f.first, f.second, 12, &dword, 4);
        if (disabled) b.rec.BilControlFlags |= BIL_CTL_NO_PCI_LATENCY;
        EXPECT_EQ(BilPowerUp(&b.rec), BIL_OK);
        b.board.pciRead(f.first, f.second, 12, &dword, 4);
        EXPECT_EQ((dword >> 8) & 0xFF, disabled ? 0x40u : 0xFFu);
    }
}

TEST(BilPower, MissingRegisterBaseDoesNothing) {
    BilRecord r{};
    r.RecordSize = BIL_RECORD_SIZE;
    BilPowerDown(&r, BIL_POWER_OFF);
    BilPowerUpSequence(&r);
    EXPECT_EQ(r.BilPowerState, 0u);
    EXPECT_EQ(BilPowerUp(&r), BIL_FAILED);
    BilPowerDown(nullptr, BIL_POWER_OFF);
}

}  // namespace
