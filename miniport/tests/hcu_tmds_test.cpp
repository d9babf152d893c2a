// The controller object's TMDS options and switches, frame CRC, register
// access, text-cursor blink, DDC line table and LCD power sequence.
#include "miniport/tests/hcu_object_fixture.h"
#include "platform/board/scanout.h"

namespace hlxqm::testing {
namespace {

// Each test writes its registry options before bringing the controller up, since options are read
// when it is enabled; slots are then called through object_ and their effects checked on the
// simulated board.
class HcuTmdsTest : public HcuObjectTest {
protected:
    // The first call in a test creates the board and later calls re-enable it, so an option
    // changed between two calls takes effect.
    void Start(uint32_t familyCode = family::MT61) {
        if (board_ == nullptr) EnableObject(DefaultBoard(), familyCode, 128);
        else Reenable(familyCode);
    }
    // Offsets are in bytes while the board indexes 32-bit words, so 0x058 becomes word 0x16.
    uint32_t Reg(uint32_t byteOffset) { return board_->readRegister(byteOffset / 4); }
    void Poke(uint32_t byteOffset, uint32_t v) { board_->pokeRegister(byteOffset / 4, v); }
    // The 9s are sentinels: a field the slot fails to fill shows up as 9 instead of a believable
    // 0.
    HcuValueRange Range(HcuOp slot) {
        HcuValueRange r{9, 9, 9, 9};
        EXPECT_EQ(slot(&context_, 0, nullptr, &r), 1u);
        return r;
    }
    // The result is whatever the slot returns: a success flag for the setters, but the digest
    // itself when GetCrc reads.
    static uint32_t Call(HcuOp slot, HcuContext* c, uint32_t value, uint32_t controller = 0) {
        return slot(c, controller, &value, nullptr);
    }
};

TEST_F(HcuTmdsTest, MinimaAreTakenStrictlyInsideTheirLimits) {
    struct Case {
        const char* option;
        uint32_t value;
        uint32_t transmitter;  // 0 internal, 1 external
        // Index into HcuTmdsMinima counted in 16-bit fields: 0 is the clock, 3 the horizontal sync
        // width, 8 the vertical blank width, 9 the refresh rate.
        uint32_t field;        // in option order
        uint16_t expected;
    } cases[] = {
        {"HCUOPTION_IntTMDSMaxTMDSClockSpeed", 16500, 0, 0, 14000},  // the upper bound is exclusive
        {"HCUOPTION_IntTMDSMaxTMDSClockSpeed", 16499, 0, 0, 16499},
        {"HCUOPTION_ExtTMDSMaxTMDSClockSpeed", 20000, 1, 0, 20000},
        {"HCUOPTION_ExtTMDSMaxTMDSClockSpeed", 2500, 1, 0, 16500},
        {"HCUOPTION_IntTMDSMinHorSyncWidth", 8, 0, 3, 32},
        {"HCUOPTION_IntTMDSMinHorSyncWidth", 9, 0, 3, 9},
        {"HCUOPTION_ExtTMDSMinVerBlankWidth", 4095, 1, 8, 4095},
        {"HCUOPTION_IntTMDSMinVerRefreshRate", 700, 0, 9, 700},
        {"HCUOPTION_IntTMDSMinVerRefreshRate", 850, 0, 9, 600},
    };
    // A value outside its limits is replaced by the default, not clamped: 8 for the sync width
    // gives 32, while 9 is taken as it is.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.option) + " " + std::to_string(c.value));
        SetDword(c.option, c.value);
        Start();
        // Walks the structure as an array, which holds as long as its members stay consecutive
        // uint16_t.
        const uint16_t* fields = &context_.tmdsMinima[c.transmitter].maxClock;
        EXPECT_EQ(fields[c.field], c.expected);
        // Without this, an accepted value such as the 4095 blank width would survive into the
        // check of the defaults below.
        platform::RegistryDeleteValue(HKEY_LOCAL_MACHINE, DeviceKey(), c.option);
    }
    // Defaults of both transmitters, and a value of another size is ignored.
    SetBinary("HCUOPTION_IntTMDSMinHorFrontPorch", {40, 0});
    Start();
    const HcuTmdsMinima internal{14000, 32, 64, 32, 128, 1, 28, 3, 32, 600};
    const HcuTmdsMinima external{16500, 32, 64, 32, 128, 1, 28, 3, 32, 600};
    EXPECT_EQ(std::memcmp(&context_.tmdsMinima[0], &internal, sizeof(internal)), 0);
    EXPECT_EQ(std::memcmp(&context_.tmdsMinima[1], &external, sizeof(external)), 0);
}

// Four bytes make one size, width first: 05 00 is 0x0500 = 1280 and 03 84 is 0x0384 = 900.
TEST_F(HcuTmdsTest, DigitalCrtSizesAreBigEndianPairs) {
    SetBinary("HCUOPTION_DigitalCrtInfo", {0x05, 0x00, 0x04, 0x00, 0x06, 0x40, 0x03, 0x84});
    Start();
    ASSERT_EQ(context_.digitalCrtCount, 2u);
    EXPECT_EQ(context_.digitalCrts[0].width, 1280);
    EXPECT_EQ(context_.digitalCrts[0].height, 1024);
    EXPECT_EQ(context_.digitalCrts[1].width, 1600);
    EXPECT_EQ(context_.digitalCrts[1].height, 900);
    SetBinary("HCUOPTION_DigitalCrtInfo", std::vector<uint8_t>(64, 1));  // more than 60 bytes
    Start();
    // An oversized value is dropped whole, neither cut to 15 entries nor leaving the two sizes of
    // the previous start.
    EXPECT_EQ(context_.digitalCrtCount, 0u);
    SetBinary("HCUOPTION_DigitalCrtInfo", std::vector<uint8_t>(60, 2));
    Start();
    EXPECT_EQ(context_.digitalCrtCount, 15u);
}

TEST_F(HcuTmdsTest, SwitchesReportTheirEnableTimeValue) {
    SetDword("HCURULE_IntTMDSReduceBlankTiming", 1);
    Start(family::PZ2);  // ChipFlags 0x10: the reduced-blanking pair
    ASSERT_NE(object_.GetTmdsReducedBlanking, nullptr);
    EXPECT_EQ(Range(object_.GetTmdsReducedBlanking).value, 1u);
    EXPECT_EQ(Range(object_.GetTmdsReducedBlanking).upper, 1u);
    EXPECT_EQ(Call(object_.SetTmdsReducedBlanking, &context_, 0), 1u);
    EXPECT_EQ(context_.rules & 0x100000, 0u);
    // The setter cleared the rule bit, yet the getter still gives 1, because it reports what was
    // read at enable time.
    EXPECT_EQ(Range(object_.GetTmdsReducedBlanking).value, 1u);

    Start();  // MT61: ChipFlags 0x40, the coherent-mode pair
    ASSERT_NE(object_.GetTmdsCoherentMode, nullptr);
    // Bit 28 is the switch; bit 0 is set beside it to show that the setter keeps the neighbouring
    // bits.
    Poke(0x2A4, 0x10000001);
    EXPECT_EQ(Call(object_.SetTmdsCoherentMode, &context_, 0), 1u);
    EXPECT_EQ(Reg(0x2A4), 0x00000001u);
    EXPECT_EQ(Range(object_.GetTmdsCoherentMode).value, 1u);
    EXPECT_EQ(Call(object_.SetTmdsCoherentMode, &context_, 1), 1u);
    EXPECT_EQ(Reg(0x2A4), 0x10000001u);
}

// A 64 x 8 32-bpp picture on CRTC 0, 525 lines a frame.
void ShowPicture(platform::board::Board* b) {
    b->pokeRegister(0x050 / 4, 6u << 8 | 3u << 24);
    // Both halves hold a count less one in units of 8 pixels: (99 + 1) x 8 = 800 in total, (7 + 1)
    // x 8 = 64 shown.
    b->pokeRegister(0x200 / 4, 7u << 16 | 99);  // 800-pixel lines
    b->pokeRegister(0x208 / 4, 7u << 16 | 524);
    b->pokeRegister(0x224 / 4, 0);
    b->pokeRegister(0x22C / 4, 8);
    // The bytes repeat every 256, which is exactly one 64-pixel line, so all eight lines are
    // alike.
    for (uint32_t i = 0; i < 64 * 8 * 4; ++i) b->frameBuffer()[i] = static_cast<uint8_t>(i * 7);
}

TEST_F(HcuTmdsTest, CrcIsTheBoardsDigestTwoFramesAfterArming) {
    Start();
    ShowPicture(board_);
    ASSERT_NE(object_.GetCrc, nullptr);
    // The 30 bits as the board's words hold them while the CRC runs.
    board_->writeRegister(0x058 / 4, 1u << 19);
    uint32_t first = Reg(0xD18), second = Reg(0xD1C);
    // Three 10-bit pieces are packed: bits 0-9 of the first word stay, its bits 16-25 move to
    // 10-19, and bits 0-9 of the second go to 20-29.
    uint32_t digest = (first & 0x3FF) | (first >> 16 & 0x3FF) << 10 | (second & 0x3FF) << 20;
    board_->writeRegister(0x058 / 4, 0);

    // Flag 1 arms, flag 2 waits, reads and disarms, and 3 does both in one call.
    EXPECT_EQ(Call(object_.GetCrc, &context_, 1), 1u);  // armed only
    EXPECT_NE(Reg(0x058) & (1u << 19), 0u);
    uint64_t start = board_->now();
    EXPECT_EQ(Call(object_.GetCrc, &context_, 2), digest);
    // At least a frame of 800-pixel lines, 525 of them, at the CRTC's clock.
    const uint64_t clock = platform::board::ScanoutPixelClock(*board_);
    ASSERT_NE(clock, 0u);
    // The clock is in 10 kHz units and now() in microseconds: at 27 MHz, 420000 pixels x 100 /
    // 2700 = 15555 us.
    EXPECT_GE(board_->now() - start, 800ull * 525 * 100 / clock);
    EXPECT_EQ(Reg(0x058) & (1u << 19), 0u);
    EXPECT_EQ(Call(object_.GetCrc, &context_, 3), digest);
    EXPECT_EQ(Reg(0x058) & (1u << 19), 0u);
    // Not armed: nothing to read.
    EXPECT_EQ(Call(object_.GetCrc, &context_, 2), 0u);
}

TEST_F(HcuTmdsTest, CrcWaitsEndAfterAHundredMilliseconds) {
    Start();
    ShowPicture(board_);
    struct Case {
        const char* name;
        uint32_t reg, clear, set;
        uint32_t flags;
    } cases[] = {
        {"vertical status held low", 0x05C / 4, 1, 0, 3},
        {"vertical status held high", 0x05C / 4, 0, 1, 3},
        {"line counter held at 5", 0x210 / 4, 0xFFF0000, 5u << 16, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        board_->forceBits(c.reg, c.clear, c.set);
        // Armed beforehand, so the check below proves that a timed-out call also switches the CRC
        // off.
        Poke(0x058, 1u << 19);
        uint64_t start = board_->now();
        EXPECT_EQ(Call(object_.GetCrc, &context_, c.flags), 0u);
        uint64_t waited = board_->now() - start;
        EXPECT_GE(waited, 99000u);
        // The narrow window also shows that the call gives up at the first failed wait; a second
        // one would take it to about 200 ms.
        EXPECT_LE(waited, 101000u);
        EXPECT_EQ(Reg(0x058) & (1u << 19), 0u);
        // Releases the forced bits, or the next case would time out on this one's stuck register.
        board_->forceBits(c.reg, 0, 0);
    }
}

TEST_F(HcuTmdsTest, AccessRegisterReadsWritesAndStaysInsideTheFile) {
    Start();
    ASSERT_NE(object_.AccessRegister, nullptr);
    Poke(0x400, 0xAAAA5555);
    Poke(0x404, 0x12345678);
    board_->clearLog();
    HcuRegisterAccess read{0, 0x400 / 4, 0xFFFFFFFF, 0x1, 0, 0x404 / 4};
    // With the write flag 0x2 clear, the result comes from the indexed register, and the mask,
    // value and read-back index have no effect.
    EXPECT_EQ(object_.AccessRegister(&context_, 0, &read, nullptr), 0xAAAA5555u);
    EXPECT_TRUE(board_->writeLog().empty());
    HcuRegisterAccess write{0x2, 0x400 / 4, 0xFF0, 0x3C, 4, 0x404 / 4};
    // A write returns the read-back register, not the one written.
    EXPECT_EQ(object_.AccessRegister(&context_, 0, &write, nullptr), 0x12345678u);
    // The kept part is 0xAAAA5005 and the shifted value 0x3C0.
    EXPECT_EQ(Reg(0x400), 0xAAAA53C5u);  // (0x3C << 4) | (old & ~0xFF0)
    // The file ends at word 0x4000. In the second pair the write index is valid, so an empty log
    // shows that both indices are checked before anything is touched.
    for (auto [index, readBack] : {std::pair{0x4000u, 0u}, std::pair{0u, 0x4000u}, std::pair{0xFFFFFFFFu, 0u}}) {
        board_->clearLog();
        HcuRegisterAccess outside{0x2, index, 0xFFFFFFFF, 1, 0, readBack};
        EXPECT_EQ(object_.AccessRegister(&context_, 0, &outside, nullptr), 0u);
        EXPECT_TRUE(board_->accessLog().empty()) << index << " " << readBack;
    }
}

TEST_F(HcuTmdsTest, TextCursorBlinkRate) {
    Start();
    HcuValueRange r = Range(object_.GetTextCursorBlinkRange);
    EXPECT_EQ(r.value, 0u);
    EXPECT_EQ(r.lower, 0u);
    EXPECT_EQ(r.upper, 3u);
    EXPECT_EQ(r.step, 1u);
    Poke(0x054, 0xFFFFFFF9);
    EXPECT_EQ(Call(object_.SetTextCursorBlink, &context_, 2), 1u);
    // The rate sits in bits 1-2: 2 << 1 = 4 turns the low digit 9 into D, leaving bits 0 and 3
    // alone.
    EXPECT_EQ(Reg(0x054), 0xFFFFFFFDu);
    EXPECT_EQ(Call(object_.SetTextCursorBlink, &context_, 4), 0u);
    EXPECT_EQ(Reg(0x054), 0xFFFFFFFDu);
}

TEST_F(HcuTmdsTest, DdcLineTableHasFourLines) {
    Start();
    // Lines are numbered from 1 and their registers are not in ascending order.
    const uint32_t registers[4] = {0x068, 0x064, 0x060, 0x06C};
    for (uint32_t line = 1; line <= 4; ++line) {
        HcuDdcLine l{};
        ASSERT_EQ(hooks_->getDdcLine(line, &l), 1u);
        EXPECT_EQ(l.reg, registers[line - 1]);
        const uint32_t masks[8] = {l.clockEnable, l.clockOutput, l.clockInput, l.clockInputBit,
                                   l.dataEnable,  l.dataOutput,  l.dataInput,  l.dataInputBit};
        // The four lines share one layout; 8 and 9 are the bit positions of the input masks 0x100
        // and 0x200.
        const uint32_t expected[8] = {0x10000, 1, 0x100, 8, 0x20000, 2, 0x200, 9};
        for (int i = 0; i < 8; ++i) EXPECT_EQ(masks[i], expected[i]) << line << " " << i;
    }
    HcuDdcLine untouched{7, 7, 7, 7, 7, 7, 7, 7, 7};
    EXPECT_EQ(hooks_->getDdcLine(0, &untouched), 0u);
    EXPECT_EQ(hooks_->getDdcLine(5, &untouched), 0u);
    EXPECT_EQ(untouched.reg, 7u);
}

TEST_F(HcuTmdsTest, LcdPowerSequenceWaitsTheDelayAndBlanksThePanel) {
    Start(family::PZ2);  // ChipFlags2 0x10: PLL 0x2D bit 6 held out of the way
    struct Case {
        uint32_t delay;
        uint64_t waitedMs;
    } cases[] = {{0, 200}, {5, 5}};
    // A delay of 0 selects the 200 ms default; any time beyond the delay must stay under 1 ms.
    for (const Case& c : cases) {
        Poke(0x2D0, 0x00800001);
        board_->setPll(0x2D, 0x40);
        uint64_t start = board_->now();
        hooks_->lcdPowerSequence(&context_, 0, 0, 0, c.delay, 0);
        EXPECT_GE(board_->now() - start, c.waitedMs * 1000) << c.delay;
        EXPECT_LT(board_->now() - start, c.waitedMs * 1000 + 1000) << c.delay;
        EXPECT_EQ(Reg(0x2D0), 0u);
        EXPECT_EQ(board_->pll(0x2D) & 0x40, 0x40u);
    }
    // A fixed panel clock: the panel PLL powers down.
    board_->setPll(0x33, 0x1);
    board_->setPll(0x30, 0);
    // PLL 0x33 starts with bit 0 set and 0x30 with its low bits clear, so both changes must come
    // from this call.
    hooks_->lcdPowerSequence(&context_, 0, 0x1234, 0x80, 0, 0);
    EXPECT_EQ(board_->pll(0x33) & 1, 0u);
    EXPECT_EQ(board_->pll(0x30) & 3, 3u);
    // Otherwise the panel is blanked: the outputs drop, the rest comes back.
    Poke(0x28C, 0x02000010);
    Poke(0x290, 0x02000020);
    Poke(0x050, 0x03000600);
    Poke(0x2D4, 0x2000);
    Poke(0x2EC, 0x3);
    board_->setPll(0x08, 0);
    // Drops the writes of the earlier sequences, so the counts below belong to this call alone.
    board_->clearLog();
    hooks_->lcdPowerSequence(&context_, 0, 0x1234, 0, 0, 0);
    std::vector<uint32_t> panel = board_->writesTo(0x28C / 4);
    ASSERT_EQ(panel.size(), 2u);
    // Bit 25 goes off in the first write and returns in the second; the final register value alone
    // would hide the drop.
    EXPECT_EQ(panel[0], 0x00000010u);
    EXPECT_EQ(Reg(0x28C), 0x02000010u);
    EXPECT_EQ(Reg(0x290), 0x02000020u);
    std::vector<uint32_t> general = board_->writesTo(0x050 / 4);
    ASSERT_EQ(general.size(), 2u);
    EXPECT_EQ(general[0], 0x03000000u);
    EXPECT_EQ(Reg(0x050), 0x03000600u);
    // Unlike the registers above, these two are not restored: 0x2D4 loses 0x2000 and 0x2EC loses
    // bit 1 for good.
    EXPECT_EQ(Reg(0x2D4), 0u);
    EXPECT_EQ(Reg(0x2EC), 0x1u);
    EXPECT_EQ(board_->pll(0x08) & 0x40, 0u);
    // Under the BIOS's control one BIOS call does it all.
    uint32_t calls = vp::Record().int10Calls;
    Poke(0x2D0, 0x1);
    board_->clearLog();
    hooks_->lcdPowerSequence(&context_, 0, 0x1234, 0, 0, 1);
    EXPECT_EQ(vp::Record().int10Calls, calls + 1);
    // The panel register keeps its value, since the driver's own power-off steps are skipped.
    EXPECT_EQ(Reg(0x2D0), 0x1u);
}

}  // namespace
}  // namespace hlxqm::testing
