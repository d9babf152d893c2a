// BIL start-up, PLL access and the bridge scan.
#include <gtest/gtest.h>

#include "miniport/bil/access.h"
#include "miniport/bil/tests/bil_fixture.h"

namespace {

using namespace biltest;
using platform::board::Family;

// These tests call the BIL entry points one at a time: start-up, PLL and memory-controller access,
// the bridge scan, the BIOS information and the clock dividers. Most take a fresh BilBench, adjust
// the board or the record, make one call and compare the record, the write log or the
// configuration space. Where a test changes a record field that BilInitialize reads, it does so
// after the constructor and before that call. Refused calls are checked by comparing the whole
// record with a copy taken just before.
TEST(BilInitialize, RefusesWrongRecordSizeUntouched) {
    BilBench bench(BoardBuilder().config());
    for (ULONG size : {779u, 781u, 0u}) {
        SCOPED_TRACE(size);
        bench.rec.RecordSize = size;
        BilRecord before = bench.rec;
        EXPECT_EQ(BilInitialize(&bench.rec), BIL_BAD_RECORD);
        EXPECT_EQ(std::memcmp(&before, &bench.rec, sizeof before), 0);
    }
    EXPECT_EQ(BilInitialize(nullptr), BIL_BAD_RECORD);
}

TEST(BilInitialize, SecondCallAnswersAlreadyInitialized) {
    BilBench bench(BoardBuilder().config());
    ASSERT_EQ(bench.initialize(), BIL_OK);
    BilRecord before = bench.rec;
    EXPECT_EQ(bench.initialize(), BIL_ALREADY_INITIALIZED);
    // The second call must not derive anything again, so the record has to match byte for byte.
    EXPECT_EQ(std::memcmp(&before, &bench.rec, sizeof before), 0);
}

struct FamilyCase {
    ULONG family;
    ULONG interfaceKind, channelKind, asicClass;
};
// Columns are family, interface kind, channel kind and class. Each class from 1 to 8 appears once,
// so a mix-up between two families shows.
constexpr FamilyCase kFamilies[] = {
    {BIL_FAMILY_MT61, 1, 1, 8}, {BIL_FAMILY_LT40, 1, 1, 3}, {BIL_FAMILY_LT41, 1, 2, 4},
    {BIL_FAMILY_IX1, 3, 2, 5},  {BIL_FAMILY_LT44, 3, 2, 6}, {BIL_FAMILY_PZ2, 2, 1, 2},
    {BIL_FAMILY_KT52, 1, 1, 7}, {BIL_FAMILY_KT51, 1, 1, 1},
};

TEST(BilInitialize, DerivesKindsAndClassFromFamily) {
    for (const auto& c : kFamilies) {
        SCOPED_TRACE(c.family);
        BilBench bench(BoardBuilder().config());
        // Only the record's family is changed; the board stays the default one, as these values
        // are derived from the record.
        bench.rec.ChipFamily = c.family;
        ASSERT_EQ(bench.initialize(), BIL_OK);
        EXPECT_EQ(bench.rec.Initialized, 1u);
        EXPECT_EQ(bench.rec.MemoryInterfaceKind, c.interfaceKind);
        EXPECT_EQ(bench.rec.MemoryChannelKind, c.channelKind);
        EXPECT_EQ(bench.rec.AsicClass, c.asicClass);
    }
}

TEST(BilInitialize, UnknownFamilySetsOnlyTheName) {
    BilBench bench(BoardBuilder().config());
    bench.rec.ChipFamily = 9;
    EXPECT_EQ(bench.initialize(), BIL_BAD_RECORD);
    EXPECT_EQ(bench.rec.Initialized, 0u);
    EXPECT_EQ(bench.rec.AsicClass, 0u);
    // The name is filled in even though the family is refused, so a set name is no sign of a
    // usable record; Initialized is.
    ASSERT_NE(bench.rec.Name, nullptr);
    EXPECT_STREQ(bench.rec.Name, "[KVL LIB=BIL.LIB,IA32,6.0022]");
}

TEST(BilPllAccess, ReadLeavesIndexRegisterAsFound) {
    BilBench bench(BoardBuilder().config());
    ASSERT_EQ(bench.initialize(), BIL_OK);
    bench.board.setPll(12, 0x12345678);
    bench.board.writeRegister(2, 0x1C5);  // other bits, a stale index and the write bit
    // The index write keeps bits 6 and 8 but drops the write bit.
    bench.board.clearLog();
    EXPECT_EQ(BilReadPll(&bench.rec, bench.rec.RegisterBase, 12), 0x12345678u);
    // From 0x1C5, dropping the index 5 and the write bit 0x80 leaves 0x140; adding index 12 gives
    // 0x14C. The second write puts the old value back, stale write bit included.
    EXPECT_EQ(bench.board.writesTo(2), (std::vector<uint32_t>{0x14C, 0x1C5}));
    EXPECT_EQ(bench.board.peekRegister(2), 0x1C5u);
}

TEST(BilPllAccess, WriteSetsIndexAndWriteBitBeforeTheValue) {
    BilBench bench(BoardBuilder().config());
    ASSERT_EQ(bench.initialize(), BIL_OK);
    bench.board.writeRegister(2, 0x105);
    bench.board.clearLog();
    BilWritePll(&bench.rec, bench.rec.RegisterBase, 13, 0xCAFE);
    std::vector<std::pair<uint32_t, uint32_t>> writes;
    // The complete log is used because the order across registers 2 and 3 matters, which writesTo
    // for a single register cannot show.
    for (const auto& a : bench.board.writeLog()) writes.emplace_back(a.index, a.value);
    // 0x105 keeps its bit 8, takes index 13 in place of 5 and gains the write bit 0x80, which
    // makes 0x18D. The value follows in register 3, and then the index register is restored.
    EXPECT_EQ(writes, (std::vector<std::pair<uint32_t, uint32_t>>{{2, 0x18D}, {3, 0xCAFE}, {2, 0x105}}));
    EXPECT_EQ(bench.board.pll(13), 0xCAFEu);
    // PLL 5 was selected beforehand; a value written before the index had changed would have
    // landed there.
    EXPECT_EQ(bench.board.pll(5), 0u);
}

TEST(BilPllAccess, SteppingOneMt61AddsTheDummyAccess) {
    BilBench bench(BoardBuilder().config());
    ASSERT_EQ(bench.initialize(), BIL_OK);
    // The bench starts with stepping 3, which does without the extra access.
    bench.rec.Stepping = 1;
    bench.board.writeRegister(2, 0x105);
    bench.board.clearLog();
    BilWritePll(&bench.rec, bench.rec.RegisterBase, 13, 0xCAFE);
    // The first two writes are the normal select and restore. The extra access then selects index
    // 0 with bit 8 kept, 0x100, and restores 0x105 once more.
    EXPECT_EQ(bench.board.writesTo(2), (std::vector<uint32_t>{0x18D, 0x105, 0x100, 0x105}));
    EXPECT_EQ(bench.board.peekRegister(2), 0x105u);
}

TEST(BilPllAccess, UpdateByteKeepsOtherLanes) {
    BilBench bench(BoardBuilder().config());
    ASSERT_EQ(bench.initialize(), BIL_OK);
    bench.board.setPll(12, 0xAABBCCDD);
    BilUpdatePllByte(&bench.rec, bench.rec.RegisterBase, 12, 1, 0x20, 0xC7);
    // Lane 1 is bits 8 to 15. The last argument is the mask of bits to keep and the one before it
    // is ORed in: 0xCC & 0xC7 is 0xC4, with 0x20 it is 0xE4, so the result is 0xAABBE4DD.
    EXPECT_EQ(bench.board.pll(12), 0xAABB0000u | ((0xCCu & 0xC7) | 0x20) << 8 | 0xDD);
}

TEST(BilMcAccess, WriteSetsTheWriteBitInTheIndex) {
    BilBench bench(BoardBuilder().config());
    ASSERT_EQ(bench.initialize(), BIL_OK);
    BilWriteMc(&bench.rec, bench.rec.RegisterBase, 12, 0x02000000);
    // The write bit is 0x100 here, not 0x80 as for the PLLs, so index 12 becomes 0x10C. It is also
    // the last write to register 126: the index is not put back afterwards.
    EXPECT_EQ(bench.board.writesTo(126).back(), 0x10Cu);
    EXPECT_EQ(BilReadMc(&bench.rec, bench.rec.RegisterBase, 12), 0x02000000u);
}

BoardConfig WithHostBridge(uint16_t vendor, uint16_t device, uint8_t revision, bool masked = false) {
    return BoardBuilder()
        .with([&](BoardConfig& c) {
            c.hostBridge.vendor = vendor;
            c.hostBridge.device = device;
            c.hostBridge.revision = revision;
            c.hostBridge.idMaskSet = masked;
        })
        .config();
}

// Configuration space is little-endian, so the bytes 0x86, 0x80 read as 0x8086. The vendor id sits
// at 0 and the device id at 2.
uint16_t HeaderWord(const UCHAR* h, int at) { return static_cast<uint16_t>(h[at] | (h[at + 1] << 8)); }

TEST(BilFindBridges, FindsHostBridgeAtSlotZeroAndAgpBridge) {
    BilBench bench(BoardBuilder().config());
    ASSERT_EQ(BilFindBridges(&bench.rec), BIL_OK);
    EXPECT_EQ(bench.rec.HostBridgeSlot, 0u);
    EXPECT_EQ(HeaderWord(bench.rec.HostBridgeHeader, 0), 0x8086);
    EXPECT_EQ(HeaderWord(bench.rec.HostBridgeHeader, 2), 0x2550);
    EXPECT_EQ(bench.rec.AgpBridgeSlot, 1u);
    // Byte 10 of a PCI header is the subclass, and 4 marks a PCI-to-PCI bridge.
    EXPECT_EQ(bench.rec.AgpBridgeHeader[10], 4);
}

TEST(BilFindBridges, MissingBridgeIsNotSlotZero) {
    BilBench bench(BoardBuilder().with([](BoardConfig& c) { c.agpBridge.present = false; }).config());
    // Stale bytes are planted so that the zeros expected below prove the header was cleared, not
    // just left alone.
    std::memset(bench.rec.AgpBridgeHeader, 0x5A, 16);
    ASSERT_EQ(BilFindBridges(&bench.rec), BIL_OK);
    // Slot 0 is a valid slot, the host bridge's own, so a missing bridge needs a separate value.
    EXPECT_EQ(bench.rec.AgpBridgeSlot, BIL_NO_SLOT);
    for (UCHAR b : bench.rec.AgpBridgeHeader) EXPECT_EQ(b, 0);
}

TEST(BilFindBridges, ViaBridgeIdsAreReadWithTheMaskBitClear) {
    BilBench bench(WithHostBridge(0x1106, 0x0691, 200, true));
    ASSERT_EQ(BilFindBridges(&bench.rec), BIL_OK);
    EXPECT_EQ(HeaderWord(bench.rec.HostBridgeHeader, 0), 0x1106);
    EXPECT_EQ(HeaderWord(bench.rec.HostBridgeHeader, 2), 0x0691);
    uint32_t fc = 0;
    bench.board.pciRead(0, 0, 0xFC, &fc, 4);
    // The scan has to clear this mask bit to see the real ids, and must set it again afterwards.
    EXPECT_EQ(fc & 1, 1u);
    // What anyone else reads now is the substitute id again.
    uint16_t device = 0;
    bench.board.pciRead(0, 0, 2, &device, 2);
    EXPECT_EQ(device, 0xB000);
}

// A host bridge and what the check should make of it. An agpRateLimit of 4 is the bench's starting
// value, so it means the limit was left alone.
struct BridgeCase {
    const char* name;
    uint16_t vendor, device;
    uint8_t revision;
    ULONG result;
    ULONG agpRateLimit;
    ULONG bridgeFlags;
    bool fastWriteOff;
    bool tweaked;  // bit 6 of host config dword 0xAC
};
constexpr BridgeCase kBridges[] = {
    {"fast-write list", 0x8086, 0x2550, 1, BIL_OK, 4, 0, false, false},
    {"not on the list", 0x8086, 0x7190, 1, BIL_OK, 4, 0, true, false},
    {"DMA must go", 0x8086, 0x2500, 1, BIL_FAILED, 4, 0, true, false},
    {"VIA 0391 early", 0x1106, 0x0391, 1, BIL_OK, 2, 0, true, true},
    {"VIA 0691 early", 0x1106, 0x0691, 100, BIL_OK, 1, 0, true, true},
    {"Intel 3575 rev 0", 0x8086, 0x3575, 0, BIL_OK, 1, 2, true, false},
    {"Intel 3340", 0x8086, 0x3340, 3, BIL_OK, 4, 2, true, false},
};

TEST(BilCheckHostBridge, AppliesTheRowOfTheBridge) {
    for (const auto& c : kBridges) {
        SCOPED_TRACE(c.name);
        BilBench bench(WithHostBridge(c.vendor, c.device, c.revision));
        // The check works on the header stored by the scan, so the scan has to come first.
        ASSERT_EQ(BilFindBridges(&bench.rec), BIL_OK);
        EXPECT_EQ(BilCheckHostBridge(&bench.rec), c.result);
        EXPECT_EQ(bench.rec.AgpRateLimit, c.agpRateLimit);
        EXPECT_EQ(bench.rec.BilBridgeFlags, c.bridgeFlags);
        EXPECT_EQ((bench.rec.BilControlFlags & BIL_CTL_NO_AGP_FAST_WRITE) != 0, c.fastWriteOff);
        // The VIA flag depends on the vendor alone, so the table has no column for it.
        EXPECT_EQ((bench.rec.BilControlFlags & BIL_CTL_VIA_HOST) != 0, c.vendor == 0x1106);
        uint32_t ac = 0;
        bench.board.pciRead(0, 0, 0xAC, &ac, 4);
        EXPECT_EQ((ac & 0x40) != 0, c.tweaked);
    }
}

TEST(BilCheckHostBridge, ChipsetFixesOffTouchesNothing) {
    // This is the bridge that makes the check fail in the table above; with the fixes switched off
    // it passes.
    BilBench bench(WithHostBridge(0x8086, 0x2500, 1));
    ASSERT_EQ(BilFindBridges(&bench.rec), BIL_OK);
    bench.rec.BilControlFlags = BIL_CTL_NO_CHIPSET_FIXES;
    EXPECT_EQ(BilCheckHostBridge(&bench.rec), BIL_OK);
    // Exact equality shows that no flag was added, not even the one that turns fast writes off.
    EXPECT_EQ(bench.rec.BilControlFlags, BIL_CTL_NO_CHIPSET_FIXES);
}

TEST(BilReadBiosInfo, TakesWordsClocksAndMemoryType) {
    BilBench bench(BoardBuilder().with([](BoardConfig& c) {
        c.bios.biosWord = 0xBEEF;
        c.bios.memoryType = "DGD1";
        c.bios.clock0 = 25000;
        // The value needs more than 16 bits, so a read of only one word would lose the leading 1.
        c.bios.clock4 = 0x12345;
    }).config());
    ASSERT_EQ(bench.initialize(), BIL_OK);
    ASSERT_EQ(BilReadBiosInfo(&bench.rec, bench.rec.RomHeaderOffset), BIL_OK);
    EXPECT_EQ(bench.rec.BiosWord, 0xBEEFu);
    EXPECT_EQ(std::memcmp(&bench.rec.MemoryTypeId, "DGD1", 4), 0);
    EXPECT_EQ(bench.rec.ClockWord0, 25000u);
    EXPECT_EQ(bench.rec.ClockWord4, 0x12345u);
}

struct DualViewCase {
    uint8_t version;
    bool allowed;
    uint16_t tableLength;
    bool forbidden;
};
// Word 94 occupies bytes 94 and 95, so 96 is the shortest length that holds it; 95 would cut it in
// half. Version 9 shows that eight is a minimum, not an exact match.
constexpr DualViewCase kDualView[] = {
    {8, false, 96, true}, {8, true, 96, false}, {7, false, 96, false}, {9, false, 96, true},
    // A table shorter than 96 bytes has no extension block, whatever word 94 says.
    {8, false, 90, false}, {8, false, 95, false},
};

TEST(BilReadBiosInfo, DualViewBitNeedsTableVersionEightAndTheExtensionBlock) {
    for (const auto& c : kDualView) {
        SCOPED_TRACE(testing::Message() << int(c.version) << " " << c.allowed << " " << c.tableLength);
        BilBench bench(BoardBuilder().with([&](BoardConfig& b) {
            b.bios.tableVersion = c.version;
            b.bios.dualViewAllowed = c.allowed;
            b.bios.tableLength = c.tableLength;
        }).config());
        ASSERT_EQ(bench.initialize(), BIL_OK);
        ASSERT_EQ(BilReadBiosInfo(&bench.rec, bench.rec.RomHeaderOffset), BIL_OK);
        EXPECT_EQ((bench.rec.BilControlFlags & BIL_CTL_NO_DUAL_VIEW) != 0, c.forbidden);
    }
}

TEST(BilReadBiosInfo, OffsetsOutsideTheImageFail) {
    BilBench bench(BoardBuilder().config());
    ASSERT_EQ(bench.initialize(), BIL_OK);
    // The offset itself lies inside the image, but the table starting there would run past the
    // end.
    EXPECT_EQ(BilReadBiosInfo(&bench.rec, bench.rec.RomSize - 40), BIL_FAILED);
    auto rom = bench.board.romImage();
    // A clock-block pointer beyond the image.
    BilRecord rec = bench.rec;
    std::vector<UCHAR> image(rom.begin(), rom.end());
    // Bytes 48 and 49 hold the clock-block offset, low byte first, so it becomes 0xFFF0. RomSize
    // still fits because the patched image has the same length.
    image[rec.RomHeaderOffset + 48] = 0xF0;
    image[rec.RomHeaderOffset + 49] = 0xFF;
    rec.RomBase = image.data();
    EXPECT_EQ(BilReadBiosInfo(&rec, rec.RomHeaderOffset), BIL_FAILED);
}

TEST(BilClockDividers, NoRecordedPllGivesCountZero) {
    BilBench bench(BoardBuilder().config());
    BilClockDividers d;
    // The fill pattern shows which words the query writes and which it leaves as they were.
    std::memset(&d, 0x77, sizeof d);
    BilQueryInitialClockDividers(&bench.rec, &d);
    // A RecordedPll10 of zero counts as nothing recorded, and word 0 then reports no entries.
    EXPECT_EQ(d.Words[0], 0u);
    bench.rec.RecordedPll10 = 0x00123456;
    BilQueryInitialClockDividers(&bench.rec, &d);
    EXPECT_EQ(d.Words[0], 1u);
    EXPECT_EQ(d.Words[1], 0x8000003Fu);
    EXPECT_EQ(d.Words[2], 0x000A0002u);
    EXPECT_EQ(d.Words[5], 0x00123456u);
    // Word 3 still holds the fill, so callers cannot rely on the query to set every word.
    EXPECT_EQ(d.Words[3], 0x77777777u);
}

TEST(BilClockDividers, RestoreWritesBiosValueOnlyWhenDividersRose) {
    BilBench bench(BoardBuilder().config());
    bench.rec.ChipFamily = BIL_FAMILY_KT52;
    ASSERT_EQ(bench.initialize(), BIL_OK);
    bench.rec.BiosPll10 = 0x00050500;
    bench.rec.RecordedPll10 = 0x00050500;
    // Both bytes are 4 against the BIOS value's 5, so the PLL is left alone and the record takes
    // over the current value.
    bench.board.setPll(10, 0x00040400);  // at or below the BIOS values
    BilRestoreClockDividers(&bench.rec);
    EXPECT_EQ(bench.board.pll(10), 0x00040400u);
    EXPECT_EQ(bench.rec.RecordedPll10, 0x00040400u);
    // One risen byte is enough: bits 16 to 23 went from 5 to 6 while bits 8 to 15 are still lower,
    // and the complete BIOS value is written back.
    bench.board.setPll(10, 0x00060400);
    BilRestoreClockDividers(&bench.rec);
    EXPECT_EQ(bench.board.pll(10), 0x00050500u);
    EXPECT_EQ(bench.rec.RecordedPll10, 0x00050500u);
}

}  // namespace
