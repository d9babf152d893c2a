// Frame-buffer sizing on each board profile, and the probing edge cases.
#include <gtest/gtest.h>

#include "miniport/bil/memory.h"
#include "miniport/bil/tests/bil_fixture.h"

namespace {

using namespace biltest;
// Board sizes and expected results are multiples of this, so 128 * MB stands for 0x08000000 bytes.
constexpr uint32_t MB = 1u << 20;

// What one board must report after bring-up: size is in bytes and width in bits, compared with
// MemorySize and MemoryBusWidth in the record.
struct ProfileCase {
    const char* profile;
    uint32_t size;
    uint32_t width;
};
// One board per sizing variant: class 8 (BIOS block), default probe, two-channel
// probe, read-back of the size register, class 1 two-bank probe.
constexpr ProfileCase kProfiles[] = {
    {"HLX 5300", 128 * MB, 256}, {"HLX 5100", 128 * MB, 256}, {"HLX 1500", 32 * MB, 64},
    {"HLX 1700", 32 * MB, 64},   {"HLX 1900", 64 * MB, 64},   {"HLX 2500", 64 * MB, 128},
};

// Each profile gets a fresh bench inside the loop, so registers and record fields left by one
// board cannot help the next one pass.
TEST(BilSizing, EachVariantFindsTheInstalledMemory) {
    for (const auto& c : kProfiles) {
        SCOPED_TRACE(c.profile);
        BilBench bench(BoardBuilder(c.profile).config());
        ASSERT_EQ(bench.bringUp(), BIL_OK);
        EXPECT_EQ(bench.rec.MemorySize, c.size);
        EXPECT_EQ(bench.rec.MemoryBusWidth, c.width);
        // Outside family LT44, register 62 must hold the plain byte count, equal to the record's
        // size. An LT44 board keeps 0x0F000000 there, the same value the register-decoding test
        // below pokes in before it expects 64 MB.
        EXPECT_EQ(bench.board.peekRegister(62), bench.board.config().family == platform::board::Family::LT44
                                                    ? 0x0F000000u : c.size);
    }
}

TEST(BilSizing, ProbingTakesTheFirstPassingSizeEntry) {
    BilBench bench(BoardBuilder("HLX 1500").with([](BoardConfig& c) {
        // Both figures drop together, so all 16 MB sit in the first bank and nothing is left to
        // answer in the second.
        c.installedBytes = c.bankBytes[0] = 16 * MB;
    }).config());
    ASSERT_EQ(bench.bringUp(), BIL_OK);
    EXPECT_EQ(bench.rec.MemorySize, 16 * MB);
    // The second bank answered nothing: its configuration byte is cleared.
    EXPECT_EQ(bench.board.peekRegister(80) & 0xFF000000u, 0u);
}

// The same profile reports 64 MB on 128 bits without the option. Keeping one bank halves both, to
// 32 MB on 64 bits, and must leave the low two bits of register 80 clear.
TEST(BilSizing, ConfigOptionOneKeepsTheFirstBank) {
    BilBench bench(BoardBuilder("HLX 2500").config());
    bench.rec.MemoryConfigOption = 1;
    ASSERT_EQ(bench.bringUp(), BIL_OK);
    EXPECT_EQ(bench.rec.MemorySize, 32 * MB);
    EXPECT_EQ(bench.rec.MemoryBusWidth, 64u);
    EXPECT_EQ(bench.board.peekRegister(80) & 3, 0u);
}

// The core's "MemInitLatencyTimer" value goes to register 85 after sizing; 0 leaves it alone.
TEST(BilSizing, LatencyTimerIsWrittenWhenGiven) {
    // The two values cover both branches: 0x55 must be the last value written to register 85,
    // while 0 must cause no write at all.
    for (ULONG timer : {0x55u, 0u}) {
        SCOPED_TRACE(timer);
        BilBench bench(BoardBuilder("HLX 2500").config());
        bench.rec.MemLatencyTimer = timer;
        // Cleared just before bring-up, so the log holds only writes made by the code under test.
        bench.board.clearLog();
        ASSERT_EQ(bench.bringUp(), BIL_OK);
        auto writes = bench.board.writesTo(85);
        if (timer) {
            // This must be an ASSERT: back() on an empty vector is undefined, so the test has to
            // stop here when nothing was written.
            ASSERT_FALSE(writes.empty());
            EXPECT_EQ(writes.back(), timer);
        } else {
            EXPECT_TRUE(writes.empty());
        }
    }
}

// The same option on the default board: what remains is one 64-bit channel with its 32 MB.
TEST(BilSizing, ConfigOptionOneOnFourChannelsKeepsChannelOne) {
    BilBench bench(BoardBuilder().config());
    bench.rec.MemoryConfigOption = 1;
    ASSERT_EQ(bench.bringUp(), BIL_OK);
    EXPECT_EQ(bench.rec.MemorySize, 32 * MB);
    EXPECT_EQ(bench.rec.MemoryBusWidth, 64u);
}

// With memory initialisation switched off, the size has to come from what the board already holds.
// The result must match that of a full bring-up of this profile, 64 MB on 128 bits.
TEST(BilSizing, StrapsGiveBothBanks) {
    // Register 80 is preset in the board's configuration, so the value is there before any BIL
    // code runs.
    BilBench bench(BoardBuilder("HLX 2500").with([](BoardConfig& c) { c.registers[80] = 0x00002201; }).config());
    bench.rec.BilControlFlags = BIL_CTL_NO_MEM_INIT;
    ASSERT_EQ(bench.bringUp(), BIL_OK);
    EXPECT_EQ(bench.rec.MemorySize, 64 * MB);
    EXPECT_EQ(bench.rec.MemoryBusWidth, 128u);
}

// This profile gives 32 MB on 64 bits in the table at the top; with half the data lines, both
// figures halve.
TEST(BilSizing, ThirtyTwoBitBusHalvesTheProbedSize) {
    BilBench bench(BoardBuilder("HLX 1700").with([](BoardConfig& c) {
        c.bus32 = true;
        c.installedBytes = 16 * MB;
    }).config());
    ASSERT_EQ(bench.bringUp(), BIL_OK);
    EXPECT_EQ(bench.rec.MemorySize, 16 * MB);
    EXPECT_EQ(bench.rec.MemoryBusWidth, 32u);
}

TEST(BilSizing, Class8WithZeroFirstSizeCodeFindsNothingAndRestoresClocks) {
    BilBench bench(BoardBuilder().with([](BoardConfig& c) {
        // Without the information block, sizing must fall back on the size entries, and the only
        // one given here has size code 0.
        c.bios.hasMemoryInfo = false;
        c.bios.sizeEntries = {{0, 0x2A}};
        c.bios.registerTable1.entries = platform::board::bios::RegWrite(24, 1);
        c.registers[20] = 0x00010020;
        // The low half is recognisable on purpose. The first write is expected as 0x04000254,
        // which keeps 0x0254 and changes the high half from 0x0001 to 0x0400; at the end the
        // register must hold this starting value again.
        c.registers[254] = 0x00010254;
    }).config());
    EXPECT_EQ(bench.bringUp(), BIL_BAD_RECORD);
    EXPECT_EQ(bench.rec.MemorySize, 0u);
    // Sizing ran with its own clock values and put the saved ones back.
    EXPECT_EQ(bench.board.writesTo(254).front(), 0x04000254u);
    // These read the registers' final contents, not the log, so they hold only if the restore also
    // happens on the failing path.
    EXPECT_EQ(bench.board.peekRegister(20), 0x00010020u);
    EXPECT_EQ(bench.board.peekRegister(254), 0x00010254u);
}

TEST(BilSizing, Class8FirstSizeEntryWithoutInformationBlock) {
    BilBench bench(BoardBuilder().with([](BoardConfig& c) {
        c.bios.hasMemoryInfo = false;
        c.bios.sizeEntries = {{32, 0x29}};  // a pair of channels: 1 MB per code unit each
    }).config());
    ASSERT_EQ(bench.bringUp(), BIL_OK);
    // Size code 32 at 1 MB per unit gives 32 MB per channel. Two channels make 64 MB, and two
    // 64-bit halves make the 128-bit width.
    EXPECT_EQ(bench.rec.MemorySize, 64 * MB);
    EXPECT_EQ(bench.rec.MemoryBusWidth, 128u);
}

TEST(BilSizing, LimitAndApertureClampTheSize) {
    BilBench limited(BoardBuilder().config());
    // Set before bring-up because sizing happens inside it. The expected size is the limit itself:
    // the found memory is cut down, not refused.
    limited.rec.MemorySizeLimit = 64 * MB;
    ASSERT_EQ(limited.bringUp(), BIL_OK);
    EXPECT_EQ(limited.rec.MemorySize, 64 * MB);
}

TEST(BilSizing, ReadMemorySizeDecodesTheSizeRegister) {
    BilBench bench(BoardBuilder("HLX 1900").config());
    // Only initialize runs here, not bringUp, so BilReadMemorySize works directly on the register
    // values poked below.
    ASSERT_EQ(bench.initialize(), BIL_OK);
    bench.board.pokeRegister(62, 0x0F000000);
    bench.board.pokeRegister(82, 0x0000D000);
    EXPECT_EQ(BilReadMemorySize(&bench.rec, bench.rec.RegisterBase), 64 * MB);
    // The expected value equals the low half of register 82 moved up by 16 bits: 0xD000 becomes
    // 0xD0000000.
    EXPECT_EQ(bench.board.peekRegister(143), 0xD0000000u);
    bench.board.pokeRegister(80, 8);
    // The call is repeated for its side effect on the record: the width must follow the new value
    // of register 80, so the returned size is not looked at.
    BilReadMemorySize(&bench.rec, bench.rec.RegisterBase);
    EXPECT_EQ(bench.rec.MemoryBusWidth, 32u);
}

// The memory-configuration table's version byte (the byte before the size
// entries) decides whether the probing paths may run; the init sequence's
// own version only decides whether the sequence is usable.
struct VersionCase {
    const char* profile;
    // 0 allows probing; the nonzero values used here, 1 and 2, must stop it on the boards that
    // probe.
    uint8_t tableVersion;
    uint8_t initVersion;  // second byte of the init sequence's head
    uint32_t size;        // 0: nothing found, initialisation fails
};
// In these rows the two versions are crossed: when one is zero the other is not. A board that
// sized by the wrong byte would therefore fail where success is expected, and the other way round.
constexpr VersionCase kVersions[] = {
    // Default probe, two-channel probe, class 1 two-bank probe.
    {"HLX 1500", 0, 1, 32 * MB}, {"HLX 1500", 1, 0, 0},
    {"HLX 1700", 0, 1, 32 * MB}, {"HLX 1700", 1, 0, 0},
    {"HLX 2500", 0, 1, 64 * MB}, {"HLX 2500", 2, 0, 0},
    // Sizes from the BIOS's memory-information block do not probe.
    {"HLX 5300", 1, 0, 128 * MB},
};

TEST(BilSizing, OnlyVersionZeroTablesAreProbed) {
    for (const auto& c : kVersions) {
        // The versions are converted to int because a uint8_t would be streamed as a character.
        SCOPED_TRACE(::testing::Message() << c.profile << " table version " << int{c.tableVersion}
                                          << ", init sequence version " << int{c.initVersion});
        BilBench bench(BoardBuilder(c.profile).with([&](BoardConfig& b) {
            b.bios.memoryConfigVersion = c.tableVersion;
            b.bios.initSequence[1] = c.initVersion;
        }).config());
        // Byte 1 is a version only when byte 0 is the 0x01 that opens a head. Without this check
        // the line above could have overwritten an ordinary command byte.
        ASSERT_EQ(bench.board.config().bios.initSequence[0], 0x01) << "the init sequence has a head";
        // An expected size of 0 doubles as the mark for a bring-up that must fail.
        EXPECT_EQ(bench.bringUp(), c.size ? BIL_OK : BIL_BAD_RECORD);
        EXPECT_EQ(bench.rec.MemorySize, c.size);
    }
}

TEST(BilMemoryTest, SizeBelowOneMegabyteWritesNothingAndPasses) {
    BilBench bench(BoardBuilder().config());
    ASSERT_EQ(bench.initialize(), BIL_OK);
    UCHAR end[BIL_SEQUENCE_LENGTH];
    std::memset(end, 0xFF, sizeof end);
    // The first byte is 0, not the 0x01 that opens the sequences further down, and the rest is
    // 0xFF, the byte that closes them.
    end[0] = 0;
    bench.board.clearLog();
    // 512 * 1024 is half a megabyte, below the smallest step tested. The result 1 means passed,
    // and the empty log shows that it passed without touching register 1.
    EXPECT_EQ(BilTestMemorySize(&bench.rec, bench.rec.RegisterBase, 512 * 1024, 0x21, 8, 0x5A5A5A5A, end), 1u);
    EXPECT_TRUE(bench.board.writesTo(1).empty());
}

TEST(BilMemorySequence, WaitThatNeverEndsGivesUp) {
    BilBench bench(BoardBuilder().config());
    ASSERT_EQ(bench.initialize(), BIL_OK);
    // Holds the low four bits of register 84 at 0, so the condition that the wait command looks
    // for cannot come true.
    bench.board.forceBits(84, 0xF, 0);
    // 0x01 and 0x00 form the head with version 0, 0x0F is the wait, and 0xFF ends the sequence.
    // The wait must end in BIL_FAILED instead of looping forever.
    const UCHAR seq[BIL_SEQUENCE_LENGTH] = {0x01, 0x00, 0x0F, 0xFF};
    EXPECT_EQ(BilRunMemorySequence(&bench.rec, bench.rec.RegisterBase, seq), BIL_FAILED);
}

TEST(BilMemorySequence, CommandsMergeIntoTheSequencerRegister) {
    BilBench bench(BoardBuilder("HLX 1500").config());
    ASSERT_EQ(bench.initialize(), BIL_OK);
    bench.board.pokeRegister(86, 0xABCD0000);
    // Command 0x7E carries the word 0x1234, low byte first. Merged into 0xABCD0000 it gives
    // 0xABCD1234; the mask leaves 0x2BCD1234, and the command in the top byte makes it 0x7FCD1234.
    // The comparison with a one-element vector also demands exactly one write.
    const UCHAR seq[BIL_SEQUENCE_LENGTH] = {0x01, 0x00, 0x7E, 0x34, 0x12, 0x0F, 0xFF};
    EXPECT_EQ(BilRunMemorySequence(&bench.rec, bench.rec.RegisterBase, seq), BIL_OK);
    // Class 3 masks bits 28 and 31 of the merged word.
    EXPECT_EQ(bench.board.writesTo(86), std::vector<uint32_t>{(0x7Eu << 24) | (0xABCD1234u & 0x6FFFFFFFu)});
}

}  // namespace
