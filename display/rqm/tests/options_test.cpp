/*
 * Checks how the adapter's options are read from the registry through the fake miniport. Each test
 * stores values by row index, has them read, and compares the resulting option record with the
 * defaults. The record is filled once per adapter and then kept, so values must be stored before
 * the first read, and a test that needs another set of values needs a new FakeMiniport.
 */
#include <gtest/gtest.h>

#include "display/rqm/options.h"
#include "display/rqm/tests/fake_miniport.h"

namespace rqm {
namespace {

using testing::FakeMiniport;

// Uses EXPECT because the gtest ASSERT macros return without a value and so cannot stand in a
// function that returns a pointer.
RqmOptions* readOptions(FakeMiniport& m) {
    EXPECT_EQ(RqmReadOptions(m.adapter, FakeMiniport::kDevice), 1u);
    return Options(m.adapter);
}

TEST(RqmOptions, EmptyRegistryGivesTheDefaults) {
    FakeMiniport m;
    RqmOptions* o = readOptions(m);
    ASSERT_NE(o, nullptr);
    // Bits 24 and 2 are the two flags that are on by default; rows 13 and 43 clear them when set
    // to 0.
    EXPECT_EQ(o->flags, 0x01000004u);
    EXPECT_EQ(o->commitMultiplier, 0x100u);
    EXPECT_EQ(o->initialSize[kKindPageable], 0x40000u);
    EXPECT_EQ(o->growthSize[kKindPageable], 0x4000u);
    EXPECT_EQ(o->growthSize[kKindPciGart], 0x100000u);
    EXPECT_EQ(o->rptrWriteBackSize, 7u);
    EXPECT_EQ(o->fetchReadLimit, 2u);
    EXPECT_EQ(o->tsWaitRetryCount, 3u);
    EXPECT_EQ(o->tsPollAheadCount, 2u);
    EXPECT_EQ(o->tsPriorityBoost, 1u);
    EXPECT_EQ(o->nbufs, 0xFFFFFFFFu);
    EXPECT_EQ(o->lockTimeout, 4000u);
    EXPECT_EQ(o->emuChipFamily, 0u);
    // Every row is asked for, by index, up to the end row.
    EXPECT_EQ(m.count(kvl::IOCTL_KVL_QUERY_RQM_OPTION), 52u);
}

TEST(RqmOptions, FlagOptionsSetTheirBits) {
    struct Case {
        uint32_t index;
        uint32_t bits;
    };
    // The option's bits are added to the defaults, so row 24 gives 0x400 + 0x02000000 + 0x01000004
    // = 0x03000404. Row 10 sets the whole word.
    constexpr Case kCases[] = {
        {10, 0xFFFFFFFF},                               // DisableQSAll
        {18, 0x80000000u | 0x01000004u},                // DisableQSEntirely
        {24, (1u << 10) | (1u << 25) | 0x01000004u},    // DisableRptrWriteBack
        {25, (1u << 13) | (1u << 25) | (1u << 20) | 0x01000004u},
        {33, (1u << 12) | 0x01000004u},                 // DisableAGPPK3
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.index);
        FakeMiniport m;
        m.setDword(c.index, 1);
        EXPECT_EQ(readOptions(m)->flags, c.bits);
    }
}

TEST(RqmOptions, DefaultOnFlagsClearWhenSetToZero) {
    FakeMiniport m;
    m.setDword(13, 0);  // DisableQSContext
    m.setDword(43, 0);  // DisablePK3TSInterrupt
    EXPECT_EQ(readOptions(m)->flags, 0u);
}

TEST(RqmOptions, ValueOfTheWrongTypeKeepsTheDefault) {
    FakeMiniport m;
    m.setString(51, "100", 2);    // DRM_timeout stored as a string
    m.setDword(6, 0x20);          // MHPcommitMultiplier
    m.setDword(41, 42);           // EmuChipFamily stored as a DWORD
    // Only the row with the mismatched type falls back: the well-typed multiplier in the same read
    // still takes effect.
    RqmOptions* o = readOptions(m);
    EXPECT_EQ(o->lockTimeout, 4000u);
    EXPECT_EQ(o->commitMultiplier, 0x20u);
    EXPECT_EQ(o->emuChipFamily, 0u);
}

TEST(RqmOptions, EmuChipFamilyIsParsedByItsPrefix) {
    struct Case {
        const char* text;
        uint32_t family;
    };
    // The prefix picks the base: 0x2A is 2 * 16 + 10 and 052 is 5 * 8 + 2, both 42. Parsing stops
    // at the first character that is no digit of that base, so "42abc" still gives 42, while "09"
    // is octal with no valid digit after the zero and gives 0.
    constexpr Case kCases[] = {{"0x2A", 42}, {"0X2a", 42}, {"052", 42}, {"42", 42}, {"x42", 0},
                               {"42abc", 42}, {"0x", 0}, {"09", 0}, {"", 0}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(RqmParseOptionNumber(c.text), c.family);
        FakeMiniport m;
        m.setString(41, c.text);
        EXPECT_EQ(readOptions(m)->emuChipFamily, c.family);
    }
}

TEST(RqmOptions, ReadOnceThenKept) {
    FakeMiniport m;
    readOptions(m);
    size_t asked = m.sent.size();
    m.setDword(10, 1);
    EXPECT_EQ(RqmReadOptions(m.adapter, FakeMiniport::kDevice), 1u);
    // No new request was sent, so the value stored for row 10 after the first read cannot reach
    // the flags.
    EXPECT_EQ(m.sent.size(), asked);
    EXPECT_EQ(Options(m.adapter)->flags, 0x01000004u);
}

TEST(RqmOptions, RefusedQueriesGiveDefaults) {
    FakeMiniport m;
    m.setDword(51, 10);
    m.refuse = [](uint32_t code, const uint32_t*) { return code == kvl::IOCTL_KVL_QUERY_RQM_OPTION; };
    EXPECT_EQ(readOptions(m)->lockTimeout, 4000u);
}

}  // namespace
}  // namespace rqm
