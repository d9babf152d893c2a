// ASIC initialisation from the BIOS tables, checked on the register write log.
#include <gtest/gtest.h>

#include <algorithm>

#include "miniport/bil/tests/bil_fixture.h"

namespace {

using namespace biltest;
using namespace platform::board::bios;

// The tests here run the ASIC initialisation on a simulated board and judge it by return code,
// logged register writes and final register and PLL values. Each test finishes its board
// configuration before it builds a BilBench, because the constructor reads it and zeroes the
// record; control flags and override clocks are therefore set between the constructor and the run.
// Most tests go through bringUp, while those that count accesses call the steps themselves so that
// they can clear the log in between. Wrote tells whether the log holds a write to a register,
// whatever the value.
bool Wrote(const Board& b, uint32_t reg) { return !b.writesTo(reg).empty(); }

TEST(BilInitializeAsic, DefaultBoardComesUp) {
    BilBench bench(BoardBuilder().config());
    ASSERT_EQ(bench.bringUp(), BIL_OK);
    EXPECT_EQ(bench.rec.MemorySize, 128u << 20);
    EXPECT_EQ(bench.rec.MemoryBusWidth, 256u);
    // The chip counts as set up by us now; the next power-up runs the tables again.
    EXPECT_EQ(bench.rec.BilControlFlags & BIL_CTL_NO_FULL_INIT, 0u);
    // The mask covers bits 25 and 26, so this wants bit 25 set and bit 26 clear.
    EXPECT_EQ(bench.board.peekRegister(20) & 0x06000000u, 0x02000000u);
}

TEST(BilRegisterTable, RegisterTwentyAlsoLandsInShadowAndTwelveIsSkipped) {
    BilBench bench(BoardBuilder().with([](BoardConfig& c) {
        c.bios.registerTable1.entries = Join({RegWrite(20, 0x11), RegWrite(12, 0x99), RegMasked(20, 0xFFFF00FF, 0x2200)});
    }).config());
    ASSERT_EQ(bench.bringUp(), BIL_OK);
    // Register 254 receives a copy of what goes to register 20. More than two copies are accepted,
    // since only the first two are compared.
    auto shadow = bench.board.writesTo(254);
    ASSERT_GE(shadow.size(), 2u);
    EXPECT_EQ(shadow[0], 0x11u);
    // The masked entry works on the value already there: 0x11 & 0xFFFF00FF keeps 0x11, and OR
    // 0x2200 gives 0x2211. The shadow must hold this merged value, not the raw operand 0x2200.
    EXPECT_EQ(shadow[1], 0x2211u);
    EXPECT_EQ(bench.board.writesTo(20)[0], 0x11u);
    EXPECT_FALSE(Wrote(bench.board, 12));
}

// Register 24 serves as a probe: had the version been checked after the first entry, its write
// would be in the log.
TEST(BilRegisterTable, BadVersionFailsBeforeAnyEntry) {
    BilBench bench(BoardBuilder().with([](BoardConfig& c) {
        c.bios.registerTable1.version = 1;
        c.bios.registerTable1.entries = RegWrite(24, 5);
    }).config());
    EXPECT_EQ(bench.bringUp(), BIL_FAILED);
    EXPECT_FALSE(Wrote(bench.board, 24));
}

TEST(BilRegisterTable, TableWithoutEndWithinLimitIsBadRecord) {
    BilBench bench(BoardBuilder().with([](BoardConfig& c) {
        // With 1400 entries and no end marker, the walk has to stop at its own limit. The result
        // differs from the one for a bad version, so callers can tell the two apart.
        for (int i = 0; i < 1400; ++i) {
            auto e = RegWrite(30, i);
            c.bios.registerTable1.entries.insert(c.bios.registerTable1.entries.end(), e.begin(), e.end());
        }
        c.bios.registerTable1.terminate = false;
    }).config());
    EXPECT_EQ(bench.bringUp(), BIL_BAD_RECORD);
}

TEST(BilRegisterTable, OffsetOutsideTheImageIsARefusedReadNotACrash) {
    BoardConfig config = BoardBuilder().config();
    auto image = platform::board::BuildBiosImage(config.bios);
    // The word at table + 12 locates the first register table. It is patched in the finished
    // image, and romOverride makes the board use those bytes instead of building its own.
    image.patch16(image.table + 12, 0xFFF0);
    config.romOverride = true;
    config.romImage = image.bytes;
    BilBench bench(config);
    EXPECT_EQ(bench.bringUp(), BIL_BAD_RECORD);
}

TEST(BilPllTable, BadVersionRestoresClockRegisters) {
    BilBench bench(BoardBuilder().with([](BoardConfig& c) {
        c.bios.pllVersion = 2;
        // The first register table runs before the PLL table, so all three registers have already
        // been overwritten when the bad PLL version is found.
        c.bios.registerTable1.entries = Join({RegWrite(8, 1), RegWrite(9, 2), RegWrite(20, 3)});
        c.registers[8] = 0x88;
        c.registers[9] = 0x99;
        c.registers[20] = 0x2020;
    }).config());
    EXPECT_EQ(bench.bringUp(), BIL_FAILED);
    EXPECT_EQ(bench.board.peekRegister(8), 0x88u);
    EXPECT_EQ(bench.board.peekRegister(9), 0x99u);
    EXPECT_EQ(bench.board.peekRegister(20), 0x2020u);
    // The final value alone could mean that register 8 was never touched. The last logged write
    // shows that the table's 1 was undone by writing 0x88 back.
    EXPECT_EQ(bench.board.writesTo(8).back(), 0x88u);
}

TEST(BilPllTable, ProgramsEntriesAndCommands) {
    BilBench bench(BoardBuilder().with([](BoardConfig& c) {
        c.bios.pllTable = Join({PllWrite(13, 0x0204), PllCommand(2), PllUpdateByte(12, 2, 0x0F, 0x30)});
        c.plls[12] = 0x00FF0000;
    }).config());
    uint64_t before = bench.board.now();
    ASSERT_EQ(bench.bringUp(), BIL_OK);
    EXPECT_EQ(bench.board.pll(13), 0x0204u);
    // Only byte lane 2 changes, from 0xFF to 0x3F; the other three lanes stay zero.
    EXPECT_EQ(bench.board.pll(12), 0x003F0000u);
    // The PLL command shows up only as elapsed board time. This is a lower bound because other
    // steps may stall as well.
    EXPECT_GE(bench.board.now() - before, 5000u);
}

// One adapter kind and whether the two register tables are expected to run on it while
// BIL_CTL_NO_FULL_INIT is set.
struct FullInitCase {
    bool legacy;
    bool tablesRun;
};
constexpr FullInitCase kFullInit[] = {{false, true}, {true, false}};

TEST(BilInitializeAsic, DisableFullAdapterInitHoldsOnlyForLegacyAdapters) {
    for (const auto& c : kFullInit) {
        SCOPED_TRACE(c.legacy);
        BoardBuilder builder;
        // The builder decodes legacy ranges unless told otherwise, and BilBench turns that setting
        // into BIL_ADAPTER_LEGACY.
        if (!c.legacy) builder.noLegacyDecoding();
        BilBench bench(builder.config());
        bench.rec.BilControlFlags = BIL_CTL_NO_FULL_INIT;
        ASSERT_EQ(bench.bringUp(), BIL_OK);
        EXPECT_EQ(Wrote(bench.board, 24), c.tablesRun);  // first register table
        EXPECT_EQ(Wrote(bench.board, 25), c.tablesRun);  // second register table
        EXPECT_TRUE(Wrote(bench.board, 26));             // memory-init tables are forced
        EXPECT_TRUE(Wrote(bench.board, 27));
    }
}

// Each case pairs a board state with the flag that forbids handling it; the initialisation must
// then refuse before it programs anything.
TEST(BilInitializeAsic, RefusalsTouchNoRegister) {
    struct Case {
        const char* name;
        bool legacy;
        bool pllsInReset;
        ULONG flags;
    };
    const Case cases[] = {
        {"no legacy decoding, multi-adapter off", false, false, BIL_CTL_NO_MULTI_ADAPTER},
        {"PLLs in reset, memory init off", true, true, BIL_CTL_NO_MEM_INIT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BoardBuilder builder;
        if (!c.legacy) builder.noLegacyDecoding();
        // config() hands out the builder's own configuration, so this assignment is still there
        // when the bench is built from the next call.
        builder.config().pllsInReset = c.pllsInReset;
        BilBench bench(builder.config());
        bench.rec.BilControlFlags = c.flags;
        ASSERT_EQ(BilInitialize(&bench.rec), BIL_OK);
        // Clearing after BilInitialize leaves only the accesses of the ASIC step in the log.
        bench.board.clearLog();
        EXPECT_EQ(BilInitializeAsic(&bench.rec, bench.rec.RegisterBase, &kFrameBufferStart), BIL_FAILED);
        auto writes = bench.board.writeLog();
        // Reading a PLL means writing its number to register 2, so a check of the PLL state may
        // leave such writes. An empty log passes too.
        EXPECT_TRUE(std::all_of(writes.begin(), writes.end(), [](const auto& a) { return a.index == 2; }))
            << "only the PLL index may move";
    }
}

TEST(BilInitializeAsic, MissingRegisterSetFailsWithoutAccess) {
    BilBench bench(BoardBuilder().config());
    ASSERT_EQ(bench.initialize(), BIL_OK);
    bench.board.clearLog();
    EXPECT_EQ(BilInitializeAsic(&bench.rec, nullptr, &kFrameBufferStart), BIL_FAILED);
    // The access log is checked rather than the write log, so even a read would fail the test.
    EXPECT_TRUE(bench.board.accessLog().empty());
}

TEST(BilInitializeAsic, ReadyBitThatNeverComesTimesOut) {
    BilBench bench(BoardBuilder().config());
    // Bit 4 of register 84 is held at zero, so the poll can end only by running out of tries.
    bench.board.forceBits(84, 0x10, 0);
    EXPECT_EQ(bench.bringUp(), BIL_FAILED);
    // The record starts zeroed, so zero here means the failed run never got as far as storing a
    // memory size.
    EXPECT_EQ(bench.rec.MemorySize, 0u);
}

// Builds a board whose table has one active and one inactive block. They use different registers
// and I2C bytes, so each effect can be traced to its block.
BoardConfig WithBoardTable(uint8_t version) {
    return BoardBuilder().with([&](BoardConfig& c) {
        c.bios.hasBoardTable = true;
        c.bios.boardTableVersion = version;
        c.bios.boardBlocks = {
            {0x70, 4, true, Join({BoardRegWrite(30, 0x1234), BoardI2c(0x11, 0x22), BoardPllMasked(7, 0, 0x55),
                                  BoardRegMasked(31, 0, 0x10), BoardDelay(40)})},
            {0x72, 4, false, Join({BoardRegWrite(32, 1), BoardI2c(0x33, 0x44)})},
        };
    }).config();
}

TEST(BilBoardTable, AppliesActiveBlocksOnly) {
    BilBench bench(WithBoardTable(2));
    ASSERT_EQ(bench.bringUp(), BIL_OK);
    // Comparing the whole list also proves that the entry was applied exactly once.
    EXPECT_EQ(bench.board.writesTo(30), std::vector<uint32_t>{0x1234});
    EXPECT_EQ(bench.board.peekRegister(31), 0x10u);
    EXPECT_EQ(bench.board.pll(7), 0x55u);
    EXPECT_FALSE(Wrote(bench.board, 32));
    // A transfer is logged as the device byte followed by its data, and the inactive block's 0x33,
    // 0x44 must not appear.
    EXPECT_EQ(bench.board.i2cLog(), (std::vector<std::vector<uint8_t>>{{0x70, 0x11, 0x22}}));
}

// Unlike a register table with a bad version, an old board table is skipped and bring-up still
// succeeds.
TEST(BilBoardTable, OldVersionChangesNothing) {
    BilBench bench(WithBoardTable(1));
    ASSERT_EQ(bench.bringUp(), BIL_OK);
    EXPECT_FALSE(Wrote(bench.board, 30));
    EXPECT_TRUE(bench.board.i2cLog().empty());
}

TEST(BilBoardTable, I2cEngineThatNeverFinishesFailsTheStep) {
    BilBench bench(WithBoardTable(2));
    bench.board.forceBits(36, 7, 0);
    EXPECT_EQ(bench.bringUp(), BIL_FAILED);
}

TEST(BilClockOverride, ReprogramsPllsFromOverrideClocks) {
    BilBench bench(BoardBuilder().with([](BoardConfig& c) {
        // These are the values the override has to change: the low four bits of PLL 13 go from 2
        // to 3, and bit 12 joins bits 11 and 13 in PLL 12.
        c.bios.pllTable = Join({PllWrite(13, 0x0102), PllWrite(12, 0x2800)});
    }).config());
    bench.rec.BilControlFlags = BIL_CTL_CLOCK_OVERRIDE;
    bench.rec.OverrideClock0 = 10000;  // 100 MHz: two doublings reach the VCO floor
    bench.rec.OverrideClock1 = 12000;
    ASSERT_EQ(bench.bringUp(), BIL_OK);
    EXPECT_EQ(bench.rec.ClockWord0, 10000u);
    EXPECT_EQ(bench.board.pll(13) & 0xF, 3u);
    EXPECT_EQ(bench.board.pll(12) & 0x3800, 0x3800u);
    EXPECT_EQ(bench.board.writesTo(94).back(), 0u);
}

// The clock block holds the reference clock of the engine and memory PLLs
// at byte 38 and their reference divider at byte 40; a clock's feedback byte
// is ((1 << s) x divider x clock / reference) >> 1 for its s doublings.
TEST(BilClockOverride, FeedbackBytesComeFromTheReferenceClockAndItsDivider) {
    BoardConfig config = BoardBuilder().with([](BoardConfig& c) {
        c.bios.pllTable = Join({PllWrite(13, 0x0102), PllWrite(12, 0x2800)});
    }).config();
    auto image = platform::board::BuildBiosImage(config.bios);
    // The clock block is patched after the build so that reference and divider are known numbers
    // for the calculation below.
    image.patch16(image.clockBlock + 38, 2700);  // 27 MHz in 10 kHz units
    image.patch16(image.clockBlock + 40, 12);
    config.romOverride = true;
    config.romImage = image.bytes;
    BilBench bench(config);
    bench.rec.BilControlFlags = BIL_CTL_CLOCK_OVERRIDE;
    bench.rec.OverrideClock0 = 10000;  // two doublings: (4 x 12 x 10000 / 2700) >> 1 = 88
    bench.rec.OverrideClock1 = 12000;
    ASSERT_EQ(bench.bringUp(), BIL_OK);
    // The shift binds tighter than the mask, so this is the byte in bits 8 to 15. The division
    // truncates first: 480000 / 2700 gives 177, and halving that gives 88.
    EXPECT_EQ(bench.board.pll(13) >> 8 & 0xFF, 88u);
    EXPECT_EQ(bench.board.pll(13) & 0xF, 3u);
}

}  // namespace
