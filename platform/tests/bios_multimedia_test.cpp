// The BIOS builder's multimedia blocks, read back the way the miniport finds
// them: the BIOS table through the header at [0x48], then its words 54, 56
// and 16.
#include <gtest/gtest.h>

#include <cstring>

#include "include/vbios.h"
#include "platform/board/bios_builder.h"

namespace {

using platform::board::BiosImage;
using platform::board::BiosSpec;
using platform::board::BuildBiosImage;

// Follows two 16-bit offsets, first to the header and from there to the table. `word` is a byte
// offset into the table, which is why callers pass offsetof; a result of 0 means the table names
// no such block.
uint16_t TableWord(const BiosImage& img, uint32_t word) {
    const uint32_t table = img.read16(img.read16(vbios::kBiosHeaderPointer) + vbios::kHeaderTableWord);
    return img.read16(table + word);
}

TEST(BiosMultimediaBlocks, TablesLandWhereTheTableWordsPoint) {
    BiosSpec biosSetup;
    biosSetup.hasHardwareTable = true;
    biosSetup.hardwareTableRevision = 3;
    biosSetup.hardwareTable = {0x82, 0x34, 0x5A, 0x02};
    biosSetup.hasMultimediaTable = true;
    biosSetup.multimediaTableRevision = 1;
    biosSetup.multimediaTable = {6, 0x18, 6, 0x80, 0x29, 0x66, 2, 1, 0, 6, 0, 7, 0x11};
    biosSetup.hasReferenceClock = true;
    biosSetup.referenceClock = 0x2E31;
    const BiosImage img = BuildBiosImage(biosSetup);
    const auto& b = img.bytes;

    const uint32_t t = TableWord(img, offsetof(vbios::BiosTable, InfoBlock));
    ASSERT_NE(t, 0u);
    EXPECT_EQ(t, img.hardwareTable);
    EXPECT_EQ(std::memcmp(&b[t], "$KVL", 4), 0);
    EXPECT_EQ(b[t + vbios::kKvlRevisionByte], 3);
    // The length counts the six bytes ahead of the payload as well, 6 + 4 = 10, so the payload
    // runs from t + 6 up to t + 10.
    EXPECT_EQ(b[t + vbios::kKvlLengthByte], 6 + 4);
    EXPECT_EQ(std::vector<uint8_t>(&b[t + 6], &b[t + 10]), biosSetup.hardwareTable);
    // The information block's flags byte is the table's byte 2.
    vbios::InfoBlock info;
    std::memcpy(&info, &b[t], sizeof info);
    // Payload byte 2 lies at block offset 6 + 2 = 8. The unary plus hands the macro a promoted
    // copy, so no reference to the member itself is bound.
    EXPECT_EQ(+info.Flags, 0x5A);

    const uint32_t m = TableWord(img, offsetof(vbios::BiosTable, CvBlock));
    ASSERT_NE(m, 0u);
    EXPECT_EQ(m, img.multimediaTable);
    // Unlike the information block's word, this one points straight at the payload: revision and
    // length sit in the two bytes before it, and the length counts the payload alone, 13.
    EXPECT_EQ(b[m - 2], 1);
    EXPECT_EQ(b[m - 1], 13);
    EXPECT_EQ(std::vector<uint8_t>(&b[m], &b[m + 13]), biosSetup.multimediaTable);

    const uint32_t p = TableWord(img, offsetof(vbios::BiosTable, ReferenceClockBlock));
    ASSERT_NE(p, 0u);
    EXPECT_EQ(img.read16(p + vbios::kReferenceClockWord), 0x2E31);
}

TEST(BiosMultimediaBlocks, WithoutTablesTheWordsStayClear) {
    BiosSpec biosSetup;
    biosSetup.infoFlags = vbios::kInfoClockProgramming;
    const BiosImage img = BuildBiosImage(biosSetup);
    EXPECT_EQ(TableWord(img, offsetof(vbios::BiosTable, CvBlock)), 0u);
    EXPECT_EQ(TableWord(img, offsetof(vbios::BiosTable, ReferenceClockBlock)), 0u);
    EXPECT_EQ(img.hardwareTable, 0u);
    // Word 54 still names the plain information block.
    const uint32_t info = TableWord(img, offsetof(vbios::BiosTable, InfoBlock));
    ASSERT_NE(info, 0u);
    EXPECT_NE(std::memcmp(&img.bytes[info], "$KVL", 4), 0);
    // Offset 8 is where a hardware table's byte 2 would fall, so readers find the flags in the
    // same place in either form.
    EXPECT_EQ(img.bytes[info + 8], vbios::kInfoClockProgramming);
}

TEST(BiosMultimediaBlocks, ShortTablesArePaddedToTheirBlockSizes) {
    // The information block is 10 bytes and the multimedia block 12 to its
    // other readers; short tables must not leave those reads past the block.
    BiosSpec biosSetup;
    biosSetup.hasHardwareTable = true;
    biosSetup.hardwareTable = {0x0F};
    biosSetup.hasMultimediaTable = true;
    biosSetup.multimediaTable = {4};
    biosSetup.hasReferenceClock = true;
    const BiosImage img = BuildBiosImage(biosSetup);
    // The length byte records the size given, 6 + 1 = 7, and leaves the padding out.
    EXPECT_EQ(img.bytes[img.hardwareTable + vbios::kKvlLengthByte], 7);
    // The extra 2 covers the multimedia block's own revision and length bytes, which precede the
    // address its word holds.
    EXPECT_GE(img.multimediaTable, img.hardwareTable + sizeof(vbios::InfoBlock) + 2);
    EXPECT_EQ(img.bytes[img.multimediaTable - 1], 1);
    EXPECT_GE(img.referenceClockBlock, img.multimediaTable + 12);
    // The spec turns the clock on without setting a value, so 15000 is the default.
    EXPECT_EQ(img.read16(img.referenceClockBlock + vbios::kReferenceClockWord), 15000);
}

}  // namespace
