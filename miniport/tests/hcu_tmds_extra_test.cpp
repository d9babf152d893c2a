// The second CRTC's frame CRC and LCD power sequence, and the LCD power-off
// the video BIOS does when it has the displays under its control.
#include <vector>

#include "miniport/tests/hcu_object_fixture.h"

namespace hlxqm::testing {
namespace {

class HcuCrtc2Test : public HcuObjectTest {
protected:
    void SetUp() override {
        HcuObjectTest::SetUp();
        EnableObject(DefaultBoard(), family::MT61, 128);
    }
    uint32_t Reg(uint32_t byteOffset) { return board_->peekRegister(byteOffset / 4); }
    void Poke(uint32_t byteOffset, uint32_t v) { board_->pokeRegister(byteOffset / 4, v); }
    uint32_t Crc(uint32_t crtc, uint32_t flags) { return object_.GetCrc(&context_, crtc, &flags, nullptr); }
    // CRTC 1 scanning 800-pixel lines, 525 a frame (480 shown), from the
    // crystal: a frame lasts 800 x 525 / 27 MHz = 15.6 ms.
    void RunCrtc2() {
        Poke(0x3F8, 1u << 25 | 6u << 8);
        Poke(0x300, 99);
        Poke(0x308, 479u << 16 | 524);
        board_->setPll(0x2A, 0);
        board_->setPll(0x2D, 0);
    }
    bool Touched(uint32_t byteOffset) {
        for (const platform::board::RegisterAccess& a : board_->accessLog())
            if (a.index == byteOffset / 4) return true;
        return false;
    }
};

TEST_F(HcuCrtc2Test, CrcOfTheSecondCrtcUsesItsOwnWords) {
    RunCrtc2();
    ASSERT_NE(object_.GetCrc, nullptr);
    Poke(0x07C, 0x20);  // the palette select beside the enable stays
    Poke(0x058, 0);
    // The words as the chip holds them: bits 0-9 and 16-25 of the first, 0-9 of the second.
    board_->forceBits(0xD70 / 4, 0xFFFFFFFF, 0x02AB0155);
    board_->forceBits(0xD74 / 4, 0xFFFFFFFF, 0xFC0003C3);
    board_->clearLog();
    EXPECT_EQ(Crc(1, 1), 1u);  // armed only
    EXPECT_EQ(Reg(0x07C), 0x20u | 1u << 19);
    uint64_t start = board_->now();
    // 0x155 | 0x2AB << 10 | 0x3C3 << 20
    EXPECT_EQ(Crc(1, 2), 0x3C3AAD55u);
    EXPECT_GE(board_->now() - start, 800ull * 525 * 100 / 2700);  // at least a frame went by
    EXPECT_EQ(Reg(0x07C), 0x20u);
    EXPECT_EQ(Reg(0x058), 0u);
    EXPECT_FALSE(Touched(0x058));
    EXPECT_FALSE(Touched(0xD18));
    EXPECT_FALSE(Touched(0xD1C));
    EXPECT_FALSE(Touched(0x05C));
}

TEST_F(HcuCrtc2Test, CrcWaitsOnTheSecondCrtcEndAfterAHundredMilliseconds) {
    RunCrtc2();
    struct Case {
        const char* name;
        uint32_t reg, clear, set;
        uint32_t flags;
    } cases[] = {
        {"vertical status held low", 0x3FC / 4, 1, 0, 3},
        {"vertical status held high", 0x3FC / 4, 0, 1, 2},
        {"line counter held at 5", 0x310 / 4, 0xFFF0000, 5u << 16, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        board_->forceBits(c.reg, c.clear, c.set);
        Poke(0x07C, 1u << 19);
        uint64_t start = board_->now();
        EXPECT_EQ(Crc(1, c.flags), 0u);
        uint64_t waited = board_->now() - start;
        EXPECT_GE(waited, 99000u);
        EXPECT_LE(waited, 101000u);
        EXPECT_EQ(Reg(0x07C) & (1u << 19), 0u);
        board_->forceBits(c.reg, 0, 0);
    }
}

TEST_F(HcuCrtc2Test, LcdBlankingOnTheSecondCrtcClearsItsPixelFormat) {
    Poke(0x2D0, 0);
    Poke(0x050, 0x03000600);
    Poke(0x3F8, 0x02000300);
    Poke(0x28C, 0x02000010);
    Poke(0x290, 0x02000020);
    board_->clearLog();
    hooks_->lcdPowerSequence(&context_, 1, 0x1234, 0, 0, 0);
    std::vector<uint32_t> general2 = board_->writesTo(0x3F8 / 4);
    ASSERT_EQ(general2.size(), 2u);
    EXPECT_EQ(general2[0], 0x02000000u);  // bits 8-11 cleared for the moment
    EXPECT_EQ(Reg(0x3F8), 0x02000300u);
    EXPECT_TRUE(board_->writesTo(0x050 / 4).empty());
    EXPECT_EQ(Reg(0x050), 0x03000600u);
    EXPECT_EQ(Reg(0x28C), 0x02000010u);
}

TEST_F(HcuCrtc2Test, BiosControlTurnsTheLcdOffThroughTheBios) {
    for (uint32_t crtc : {0u, 1u}) {
        SCOPED_TRACE(crtc);
        Poke(0x2D0, 0x00800001);
        size_t before = vp::Record().int10Log.size();
        board_->clearLog();
        hooks_->lcdPowerSequence(&context_, crtc, 0x1234, 0x80, 5, 1);
        ASSERT_EQ(vp::Record().int10Log.size(), before + 1);
        const vp::Int10Call& call = vp::Record().int10Log.back();
        EXPECT_EQ(call.eax, 0xA08Eu);
        EXPECT_EQ(call.ecx, 0x100u);  // the LCD's bit, action 0 (off)
        // The BIOS does it all: the panel register and the PLLs are the driver's no longer.
        EXPECT_EQ(Reg(0x2D0), 0x00800001u);
        EXPECT_TRUE(board_->writesTo(0x2D0 / 4).empty());
        EXPECT_TRUE(board_->writesTo(0x008 / 4).empty());
    }
}

TEST_F(HcuCrtc2Test, BiosControlIsTheOptionEqualToOne) {
    struct Case {
        uint32_t value, control;
    };
    const Case cases[] = {{1, 1}, {2, 0}, {0, 0}};
    for (const Case& k : cases) {
        SetDword("V9_ENABLEVBIOSANDSBIOSCONTROL", k.value);
        Reenable(family::MT61);
        EXPECT_EQ(context_.biosControl, k.control) << k.value;
    }
}

}  // namespace
}  // namespace hlxqm::testing
