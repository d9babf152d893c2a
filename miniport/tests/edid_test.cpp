// Identification-block interpretation against hand-built blocks: the monitor
// summary, the modes a block lists, the monitor's range, detailed timings
// and the per-display mode test.
#include <cstring>
#include <string>
#include <vector>

#include "miniport/tests/vsl_fixture.h"
#include "platform/board/edid_builder.h"

namespace hlxqm::testing {
namespace {

using platform::board::EdidBuilder;
using platform::board::EdidDetailedTiming;

EdidRecord Record(const std::vector<uint8_t>& bytes) {
    EdidRecord e{};
    e.length = bytes.size() >= 256 && bytes[0] == 0x20 ? 256 : 128;
    std::memcpy(e.bytes, bytes.data(), bytes.size() < 256 ? bytes.size() : 256);
    e.version = e.length == 256 ? 0x200 : (uint32_t{bytes[18]} << 8 | bytes[19]);
    return e;
}

VslModeRecord Mode(uint32_t w, uint32_t h, uint32_t refresh, uint32_t bpp = 32) { return {0, w, h, bpp, refresh}; }

// VESA 1280 x 1024 at 60 Hz, 108 MHz, both syncs positive, packed by hand:
// clock 10800 = 0x2A30; active 1280 = 0x500 and blanking 408 = 0x198;
// 1024 = 0x400 lines and 42 = 0x2A; sync 48 / 112 pixels and 1 / 3 lines.
constexpr uint8_t kSxga60[18] = {0x30, 0x2A, 0x00, 0x98, 0x51, 0x00, 0x2A, 0x40, 0x30,
                                 0x70, 0x13, 0x00, 0x78, 0x2D, 0x11, 0x00, 0x00, 0x1E};

class EdidTest : public VslTest {
protected:
    void SetUp() override {
        VslTest::SetUp();
        ASSERT_EQ(Load(), 0u);
        ASSERT_EQ(Initialize(), 1u);
    }
    VslMonitorInfo Parse(const EdidRecord& e, uint32_t* result = nullptr) {
        VslMonitorInfo info{};
        uint32_t r = hooks_->parseMonitorInfo(&H(), &e, &info);
        if (result) *result = r;
        return info;
    }
    uint32_t InEdid(const EdidRecord& e, const VslModeRecord& m, uint32_t type = dtype::kCrt) {
        VslMonitorInfo info = Parse(e);
        return hooks_->isModeInEdid(&H(), &e, &info, type, &m);
    }
};

TEST_F(EdidTest, MonitorSummaryTakesIdsRangeAndName) {
    EdidRecord e = Record(EdidBuilder()
                              .raw(8, 0x22).raw(9, 0x0E).raw(10, 0x34).raw(11, 0x12)
                              .rangeLimits(1, 50, 85, 30, 96, 230)
                              .name(3, "HLX CRT 21")
                              .bytes());
    uint32_t r = 0;
    VslMonitorInfo info = Parse(e, &r);
    ASSERT_EQ(r, 1u);
    EXPECT_STREQ(info.MonitorName, "HLX CRT 21");
    EXPECT_EQ(info.ManufacturerId, 0x0E22u);
    EXPECT_EQ(info.ProductCode, 0x1234u);
    EXPECT_EQ(info.EdidVersion, 0x103u);
    EXPECT_EQ(info.MonitorFlags, 0x1u);
    EXPECT_EQ(info.MinVerticalRate, 50u);
    EXPECT_EQ(info.MaxVerticalRate, 85u);
    EXPECT_EQ(info.MinHorizontalRate, 30u);
    EXPECT_EQ(info.MaxHorizontalRate, 96u);
    EXPECT_EQ(info.MaxPixelClock, 23000u);  // 230 MHz in 10 kHz units
}

struct NameCase {
    const char* what;
    std::vector<uint8_t> payload;  // the 13 bytes after the tag; empty: no name descriptor
    const char* name;
};

TEST_F(EdidTest, MonitorNamesStopAtTheLineFeedOrThirteenCharacters) {
    const NameCase kCases[] = {
        {"no name descriptor", {}, "DDC Display"},
        {"thirteen characters", {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J', 'K', 'L', 'M'}, "ABCDEFGHIJKLM"},
        {"three and a line feed", {'A', 'B', 'C', 0x0A, ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '}, "ABC"},
    };
    for (const NameCase& c : kCases) {
        SCOPED_TRACE(c.what);
        EdidBuilder b;
        if (!c.payload.empty()) b.descriptor(2, 0xFC, c.payload);
        EXPECT_STREQ(Parse(Record(b.bytes())).MonitorName, c.name);
    }
    // A later name descriptor replaces an earlier one.
    EXPECT_STREQ(Parse(Record(EdidBuilder().name(0, "FIRST").name(3, "SECOND").bytes())).MonitorName, "SECOND");
}

struct RangeCase {
    const char* what;
    uint8_t minV, maxV, minH, maxH, clockByte;
    uint32_t flags, maxClock;
};

TEST_F(EdidTest, RangeLimitsAreValidOnlyWhenEachUpperValueReachesItsLower) {
    const RangeCase kCases[] = {
        {"sound", 56, 76, 30, 82, 14, 0x1, 14000},
        {"vertical upside down", 76, 56, 30, 82, 14, 0x0, 14000},
        {"horizontal upside down", 56, 76, 82, 30, 14, 0x0, 14000},
        {"no clock limit", 56, 76, 30, 82, 0xFF, 0x1, 0},
    };
    for (const RangeCase& c : kCases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> p = {c.minV, c.maxV, c.minH, c.maxH, c.clockByte, 0, 0x0A, ' ', ' ', ' ', ' ', ' ', ' '};
        VslMonitorInfo info = Parse(Record(EdidBuilder().descriptor(1, 0xFD, p).bytes()));
        EXPECT_EQ(info.MonitorFlags & 0x1, c.flags);
        EXPECT_EQ(info.MaxPixelClock, c.maxClock);
    }
}

TEST_F(EdidTest, VersionsDecideWhetherThereIsASummary) {
    uint32_t r = 0;
    Parse(Record(EdidBuilder().version(1, 5).bytes()), &r);
    EXPECT_EQ(r, 0u);
    Parse(Record(EdidBuilder().version(3, 0).bytes()), &r);
    EXPECT_EQ(r, 0u);
    Parse(Record(EdidBuilder().version(1, 0).bytes()), &r);
    EXPECT_EQ(r, 1u);
    std::vector<uint8_t> second(256, 0);
    second[0] = 0x20;
    second[1] = 0x22, second[2] = 0x0E, second[3] = 0x01, second[4] = 0x02;
    VslMonitorInfo info = Parse(Record(second), &r);
    EXPECT_EQ(r, 1u);
    EXPECT_EQ(info.ManufacturerId, 0x0E22u);
    EXPECT_EQ(info.ProductCode, 0x0201u);
    EXPECT_EQ(info.EdidVersion, 0x200u);
    EXPECT_STREQ(info.MonitorName, "DDC Display");
    EXPECT_EQ(info.MonitorFlags & 0x1, 0u);
}

// A current monitor's block (version 1, revision 4) is read as revision 3:
// revision 4 keeps the layout of the name, the range limits and the
// standard and detailed timings, so both give one summary and one list.
TEST_F(EdidTest, RevisionFourIsReadAsRevisionThree) {
    EdidDetailedTiming sxga60{10800, 1280, 408, 1024, 42, 48, 112, 1, 3};
    for (uint8_t revision : {3, 4}) {
        SCOPED_TRACE(static_cast<int>(revision));
        EdidRecord e = Record(EdidBuilder()
                                  .version(1, revision)
                                  .standard(0, 1680, 0, 60)  // 16:10 from revision 3 on
                                  .detailed(0, sxga60)
                                  .rangeLimits(1, 50, 85, 30, 96, 230)
                                  .name(2, "HLX LCD 22")
                                  .bytes());
        ASSERT_EQ(e.version, 0x100u + revision);
        uint32_t r = 0;
        VslMonitorInfo info = Parse(e, &r);
        ASSERT_EQ(r, 1u);
        EXPECT_STREQ(info.MonitorName, "HLX LCD 22");
        EXPECT_EQ(info.MonitorFlags, 0x1u);
        EXPECT_EQ(info.MinVerticalRate, 50u);
        EXPECT_EQ(info.MaxVerticalRate, 85u);
        EXPECT_EQ(info.MinHorizontalRate, 30u);
        EXPECT_EQ(info.MaxHorizontalRate, 96u);
        EXPECT_EQ(info.MaxPixelClock, 23000u);

        VslModeTimingRecord out[4] = {};
        VslModeRecord modes[4] = {};
        ASSERT_EQ(hooks_->edidDetailedTimings(&e, &info, nullptr, out, modes, 4), 1u);
        EXPECT_EQ(modes[0].width, 1280u);
        EXPECT_EQ(modes[0].height, 1024u);
        EXPECT_EQ(modes[0].refreshRate, 60u);
        EXPECT_EQ(out[0].timing.hTotal, 1688u);
        EXPECT_EQ(out[0].timing.vTotal, 1066u);
        EXPECT_EQ(out[0].timing.pixelClock, 10800u);
        EXPECT_EQ(modes[1].width, 0u);

        EXPECT_EQ(InEdid(e, Mode(1680, 1050, 60)), 1u);
        EXPECT_EQ(InEdid(e, Mode(1280, 1024, 60)), 1u);
    }
}

// E-EDID 1.4 range limits reach rates above 255: byte 4 of the descriptor
// adds 255 to the vertical maximum (bits 1-0 = 10) or to both vertical
// limits (11), bits 3-2 likewise to the horizontal ones; 01 is reserved and
// adds nothing. A revision 3 block has no offsets, whatever byte 4 holds.
TEST_F(EdidTest, RevisionFourRangeOffsetsAdd255) {
    struct Case {
        const char* what;
        uint8_t revision, offsets;
        uint32_t minV, maxV, minH, maxH, valid;
    };
    // Descriptor bytes: vertical 10 .. 44 Hz, horizontal 20 .. 30 kHz.
    const Case kCases[] = {
        {"no offsets", 4, 0x00, 10, 44, 20, 30, 1},
        {"vertical maximum", 4, 0x02, 10, 299, 20, 30, 1},
        {"both vertical", 4, 0x03, 265, 299, 20, 30, 1},
        {"vertical reserved", 4, 0x01, 10, 44, 20, 30, 1},
        {"horizontal maximum", 4, 0x08, 10, 44, 20, 285, 1},
        {"both horizontal", 4, 0x0C, 10, 44, 275, 285, 1},
        {"horizontal reserved", 4, 0x04, 10, 44, 20, 30, 1},
        {"both maxima", 4, 0x0A, 10, 299, 20, 285, 1},
        {"all four", 4, 0x0F, 265, 299, 275, 285, 1},
        {"revision 3 ignores byte 4", 3, 0x0F, 10, 44, 20, 30, 1},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        const std::vector<uint8_t> p = {10, 44, 20, 30, 23, 0, 0x0A, ' ', ' ', ' ', ' ', ' ', ' '};
        VslMonitorInfo info =
            Parse(Record(EdidBuilder().version(1, c.revision).descriptor(1, 0xFD, p).raw(72 + 4, c.offsets).bytes()));
        EXPECT_EQ(info.MinVerticalRate, c.minV);
        EXPECT_EQ(info.MaxVerticalRate, c.maxV);
        EXPECT_EQ(info.MinHorizontalRate, c.minH);
        EXPECT_EQ(info.MaxHorizontalRate, c.maxH);
        EXPECT_EQ(info.MonitorFlags & 0x1, c.valid);
    }
    // A maximum below its minimum is a sound range only through its offset.
    const std::vector<uint8_t> low = {50, 44, 20, 30, 23, 0, 0x0A, ' ', ' ', ' ', ' ', ' ', ' '};
    for (uint8_t revision : {3, 4}) {
        SCOPED_TRACE(static_cast<int>(revision));
        VslMonitorInfo info =
            Parse(Record(EdidBuilder().version(1, revision).descriptor(1, 0xFD, low).raw(72 + 4, 0x02).bytes()));
        EXPECT_EQ(info.MaxVerticalRate, revision == 4 ? 299u : 44u);
        EXPECT_EQ(info.MonitorFlags & 0x1, revision == 4 ? 1u : 0u);
    }
}

TEST_F(EdidTest, FixTablesAddFlagsAndRegistryRowsNeverTheRangeBit) {
    auto ids = [](uint16_t m, uint16_t p) {
        return Record(EdidBuilder()
                          .raw(8, m & 0xFF).raw(9, m >> 8).raw(10, p & 0xFF).raw(11, p >> 8)
                          .bytes());
    };
    EXPECT_EQ(Parse(ids(0x3834, 0x0BCC)).MonitorFlags, 0x2u);  // built-in: ignore detailed timings
    EXPECT_EQ(Parse(ids(0x4D24, 0x251F)).MonitorFlags, 0x4u);
    EXPECT_EQ(Parse(ids(0x3834, 0x0BCD)).MonitorFlags, 0x0u);
    // The third registry row: flags 0x3 add 0x2 only.
    uint32_t rows[30] = {};
    rows[6] = 0x1111, rows[7] = 0x2222, rows[8] = 0x3;
    std::memcpy(H().manufacturerFix, rows, sizeof(rows));
    EXPECT_EQ(Parse(ids(0x1111, 0x2222)).MonitorFlags, 0x2u);
}

struct ListedCase {
    const char* what;
    VslModeRecord mode;
    uint32_t listed;
};

// No range descriptor: the range gives no decision, so a listed size is
// accepted at its listed refresh or lower.
TEST_F(EdidTest, AnalogBlocksListEstablishedStandardAndDetailedModes) {
    EdidDetailedTiming sxga60{10800, 1280, 408, 1024, 42, 48, 112, 1, 3};
    EdidRecord e = Record(EdidBuilder()
                              .established(0x1000)       // 1024 x 768 interlaced, 43 Hz
                              .standard(0, 1920, 1, 60)  // 1920 x 1440
                              .standard(1, 1680, 0, 60)  // 16:10 from version 1.3 on
                              .detailed(0, sxga60)
                              .bytes());
    const ListedCase kCases[] = {
        {"established at its rate", Mode(1024, 768, 43), 1},
        {"established below its rate", Mode(1024, 768, 40), 1},
        {"established above its rate", Mode(1024, 768, 60), 0},
        {"narrower than a standard timing, above 1600", Mode(1792, 1344, 60), 1},
        {"narrower, but not above 1600", Mode(1600, 1200, 60), 0},
        {"16:10 standard timing", Mode(1680, 1050, 60), 1},
        {"detailed timing at 60 Hz", Mode(1280, 1024, 60), 1},
        {"detailed timing at 75 Hz", Mode(1280, 1024, 75), 0},
        {"unlisted", Mode(800, 600, 60), 0},
    };
    for (const ListedCase& c : kCases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(InEdid(e, c.mode), c.listed);
    }
    // Aspect code 0 meant 1:1 before version 1.3.
    EdidRecord old = Record(EdidBuilder().version(1, 2).standard(0, 1280, 0, 60).bytes());
    EXPECT_EQ(InEdid(old, Mode(1280, 1280, 60)), 1u);
    EXPECT_EQ(InEdid(old, Mode(1280, 800, 60)), 0u);
}

TEST_F(EdidTest, RulesLoosenOrTightenTheAnalogMatch) {
    EdidRecord e = Record(EdidBuilder().established(0x0800).standard(0, 1920, 1, 60).bytes());
    H().rules1 |= vslrule::kResExactMatchInEdid1;
    EXPECT_EQ(InEdid(e, Mode(1792, 1344, 60)), 0u);
    EXPECT_EQ(InEdid(e, Mode(1024, 768, 85)), 0u);
    H().rules2 |= vslrule::kAnalogDdcAllRefresh2;
    EXPECT_EQ(InEdid(e, Mode(1024, 768, 85)), 1u);
}

TEST_F(EdidTest, DigitalEstablishedTimingsAcceptOnlyTheirExactRefresh) {
    EdidRecord e = Record(EdidBuilder().digital(true).established(0x0800).rangeLimits(1, 50, 85, 30, 96, 230).bytes());
    EXPECT_EQ(InEdid(e, Mode(1024, 768, 60), dtype::kDfp), 1u);
    EXPECT_EQ(InEdid(e, Mode(1024, 768, 70), dtype::kDfp), 0u);
}

TEST_F(EdidTest, TheMonitorRangeAcceptsOrRefusesWhateverTheListedRefresh) {
    EdidRecord e = Record(EdidBuilder().established(0x0200).rangeLimits(1, 50, 85, 30, 96, 230).bytes());
    EXPECT_EQ(InEdid(e, Mode(1024, 768, 85)), 1u);  // within the range: listed size at any rate in it
    EXPECT_EQ(InEdid(e, Mode(1024, 768, 90)), 0u);  // outside the vertical range
    H().rules1 |= vslrule::kDisableMonitorRangeLimit1;
    EXPECT_EQ(InEdid(e, Mode(1024, 768, 90)), 0u);  // no decision: 75 Hz is below 90
    EXPECT_EQ(InEdid(e, Mode(1024, 768, 70)), 1u);
}

// The limit is the descriptor's clock plus 2 % rounded down.
TEST_F(EdidTest, PixelClockLimitHasATwoPercentMargin) {
    VslModeRecord m = Mode(1024, 768, 75);
    VslCrtcTiming t{};
    const VslControllerRecord& c = H().controllers[0];
    ASSERT_EQ(c.ops->GetModeTiming(c.handle, &m, &t), 1u);
    uint32_t limit = 1;
    while (limit + limit / 50 < t.pixelClock) ++limit;
    VslMonitorInfo info{};
    info.MonitorFlags = 0x1;
    info.MinVerticalRate = 50, info.MaxVerticalRate = 85, info.MinHorizontalRate = 30, info.MaxHorizontalRate = 96;
    info.MaxPixelClock = limit;
    EXPECT_EQ(hooks_->checkMonitorRange(&H(), dtype::kCrt, &info, &m), 2u);
    info.MaxPixelClock = limit - 1;
    EXPECT_EQ(hooks_->checkMonitorRange(&H(), dtype::kCrt, &info, &m), 3u);
    H().rules3 |= vslrule::kDoNotUseEdidMaxPixelClock3;
    EXPECT_EQ(hooks_->checkMonitorRange(&H(), dtype::kCrt, &info, &m), 2u);
    info.MonitorFlags = 0;
    EXPECT_EQ(hooks_->checkMonitorRange(&H(), dtype::kCrt, &info, &m), 1u);
    // A horizontal range the mode's line rate misses gives no decision either.
    info.MonitorFlags = 0x1;
    info.MinHorizontalRate = 100, info.MaxHorizontalRate = 120;
    EXPECT_EQ(hooks_->checkMonitorRange(&H(), dtype::kCrt, &info, &m), 1u);
}

TEST_F(EdidTest, DetailedTimingsBecomeCrtcTimings) {
    EdidBuilder b;
    std::vector<uint8_t> bytes = b.bytes();
    std::memcpy(&bytes[54], kSxga60, sizeof(kSxga60));
    EdidRecord e = Record(bytes);
    VslModeTimingRecord out[4] = {};
    VslModeRecord modes[4] = {};
    ASSERT_EQ(hooks_->edidDetailedTimings(&e, nullptr, nullptr, out, modes, 4), 1u);
    const VslCrtcTiming& t = out[0].timing;
    EXPECT_EQ(t.flags, 0u);  // digital separate sync, both positive
    EXPECT_EQ(t.hTotal, 1688u);
    EXPECT_EQ(t.hActive, 1280u);
    EXPECT_EQ(t.hSyncStart, 1328u);
    EXPECT_EQ(t.hSyncWidth, 112u);
    EXPECT_EQ(t.vTotal, 1066u);
    EXPECT_EQ(t.vActive, 1024u);
    EXPECT_EQ(t.vSyncStart, 1025u);
    EXPECT_EQ(t.vSyncWidth, 3u);
    EXPECT_EQ(t.pixelClock, 10800u);
    EXPECT_EQ(modes[0].width, 1280u);
    EXPECT_EQ(modes[0].height, 1024u);
    EXPECT_EQ(modes[0].refreshRate, 60u);  // 108 MHz / (1688 x 1066)
    EXPECT_EQ(modes[0].bitsPerPixel, 0u);
    EXPECT_EQ(modes[1].width, 0u);  // the other descriptors are dummies

    VslModeRecord at75 = Mode(1280, 1024, 75), at60 = Mode(1280, 1024, 60);
    EXPECT_EQ(hooks_->edidDetailedTimings(&e, nullptr, &at75, out, nullptr, 1), 0u);
    EXPECT_EQ(hooks_->edidDetailedTimings(&e, nullptr, &at60, out, nullptr, 1), 1u);
    VslMonitorInfo ignore{};
    ignore.MonitorFlags = 0x2;
    EXPECT_EQ(hooks_->edidDetailedTimings(&e, &ignore, nullptr, out, nullptr, 4), 0u);
}

struct SyncCase {
    uint8_t byte17;
    uint16_t flags;
};

TEST_F(EdidTest, SyncFlagsComeFromTheLastDescriptorByte) {
    const SyncCase kCases[] = {
        {0x1E, 0x0},                       // separate, both positive
        {0x18, timing::kNegativeHSync | timing::kNegativeVSync},
        {0x1C, timing::kNegativeHSync},
        {0x00, timing::kNoPolarity},        // analog composite: polarities not given
        {0x9E, timing::kInterlaced},
    };
    for (const SyncCase& c : kCases) {
        SCOPED_TRACE(static_cast<int>(c.byte17));
        EdidDetailedTiming d{10800, 1280, 408, 1024, 42, 48, 112, 1, 3};
        d.flags = c.byte17;
        EdidRecord e = Record(EdidBuilder().detailed(0, d).bytes());
        VslModeTimingRecord out[1] = {};
        ASSERT_EQ(hooks_->edidDetailedTimings(&e, nullptr, nullptr, out, nullptr, 1), 1u);
        EXPECT_EQ(out[0].timing.flags, c.flags);
    }
}

TEST_F(EdidTest, DescriptorsTooSmallOrOfEqualBytesAreSkipped) {
    EdidDetailedTiming small{2000, 300, 100, 200, 20, 8, 16, 1, 2};
    std::vector<uint8_t> bytes = EdidBuilder().detailed(0, small).bytes();
    std::memset(&bytes[72], 0x11, 18);
    EdidRecord e = Record(bytes);
    VslModeTimingRecord out[4] = {};
    EXPECT_EQ(hooks_->edidDetailedTimings(&e, nullptr, nullptr, out, nullptr, 4), 0u);
}

TEST_F(EdidTest, StandardModesAreTheEstablishedAndStandardTimingsExactly) {
    EdidRecord e = Record(EdidBuilder().established(0x0001).standard(0, 1280, 2, 85).bytes());
    const ListedCase kCases[] = {
        {"established", Mode(800, 600, 60), 1},
        {"standard", Mode(1280, 1024, 85), 1},
        {"standard size, other refresh", Mode(1280, 1024, 60), 0},
        {"established size, other refresh", Mode(800, 600, 56), 0},
    };
    for (const ListedCase& c : kCases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(hooks_->isEdidStandardMode(&H(), &e, &c.mode), c.listed);
    }
}

// A second-version block: preferred size at bytes 118-121, one frequency
// range of 50-75 Hz, then sections that claim more than the block holds.
TEST_F(EdidTest, SecondVersionBlocksMatchTheirPreferredSizeAndStopAtTheirEnd) {
    std::vector<uint8_t> b(256, 0);
    b[0] = 0x20;
    b[118] = 1280 & 0xFF, b[119] = 1280 >> 8, b[120] = 1024 & 0xFF, b[121] = 1024 >> 8;
    b[126] = 1 << 2;  // one frequency range
    b[128] = 50 >> 2, b[129] = 75 >> 2, b[132] = (50 & 3) | (75 & 3) << 2;
    EdidRecord e = Record(b);
    EXPECT_EQ(InEdid(e, Mode(1280, 1024, 60)), 1u);
    EXPECT_EQ(InEdid(e, Mode(1280, 1024, 76)), 0u);
    EXPECT_EQ(InEdid(e, Mode(1024, 768, 60)), 0u);
    EXPECT_EQ(InEdid(e, Mode(1280, 1024, 49)), 0u);
    // No ranges: rates of the timing codes; 31 codes and 7 timings run past byte 255.
    b[126] = 0;
    b[127] = 31 << 3 | 7;
    b[128 + 3] = 72;
    EdidRecord codes = Record(b);
    EXPECT_EQ(InEdid(codes, Mode(1280, 1024, 72)), 1u);
    EXPECT_EQ(InEdid(codes, Mode(1280, 1024, 60)), 0u);
}

// A second-version block whose 76-byte luminance table puts the frequency
// ranges at byte 204: six ranges end at byte 252, a seventh would run past
// the block. The one timing code after six ranges says 60 Hz in byte 255,
// which is also the start of the seventh range's bytes.
TEST_F(EdidTest, SecondVersionScanEndsAtASectionPastTheBlock) {
    struct Case {
        const char* what;
        uint8_t ranges, rangeLimits, codes;
        uint32_t listed;
    };
    const Case kCases[] = {
        {"six whole ranges, then the code", 6, 0, 1, 1},
        {"seventh range runs past the block", 7, 0, 1, 0},
        {"range limits run past the block", 6, 1, 1, 0},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> b(256, 0);
        b[0] = 0x20;
        b[118] = 1280 & 0xFF, b[119] = 1280 >> 8, b[120] = 1024 & 0xFF, b[121] = 1024 >> 8;
        b[126] = static_cast<uint8_t>(0x20 | c.ranges << 2 | c.rangeLimits);
        b[127] = static_cast<uint8_t>(c.codes << 3);
        b[128] = 0x80 | 25;  // three bytes per entry: 1 + 75 bytes
        b[255] = 60;
        EdidRecord e = Record(b);
        EXPECT_EQ(InEdid(e, Mode(1280, 1024, 60)), c.listed);
        EXPECT_EQ(InEdid(e, Mode(1280, 1024, 75)), 0u);
    }
}

// A display record over a test object that accepts every mode, so only the
// layer's own rules decide.
class AcceptingDisplay {
public:
    explicit AcceptingDisplay(uint32_t type) {
        object_.Size = kDisplayObjectStamp;
        object_.DisplayType = type;
        object_.IsModeSupported = [](DisplayContext*, const VslModeRecord*, uint32_t) -> uint32_t { return 1; };
        record_.object = &object_;
        record_.controller = kNoController;
    }
    VslDisplayRecord* record() { return &record_; }

private:
    VslDisplayObject object_{};
    VslDisplayRecord record_{};
};

struct SupportCase {
    const char* what;
    VslModeRecord mode;
    uint32_t supported;
};

TEST_F(EdidTest, DigitalOutputsLimitRefreshAndTheWidestModes) {
    AcceptingDisplay dfp(dtype::kDfp);
    // The controller's built-in timings reach 1600 x 1200; wider modes have none.
    const SupportCase kCases[] = {
        {"1600 x 1200 at 60", Mode(1600, 1200, 60), 1},
        {"above 75 Hz", Mode(1024, 768, 85), 0},
        {"75 Hz", Mode(1024, 768, 75), 1},
        {"1600 wide but not 1200 tall", Mode(1600, 1024, 60), 0},
        {"1600 x 1200 at 75", Mode(1600, 1200, 75), 0},
        {"large desktop", {0x4, 1024, 768, 32, 60}, 0},
        {"virtual desktop", {0x20000, 1024, 768, 32, 60}, 0},
    };
    for (const SupportCase& c : kCases) {
        SCOPED_TRACE(c.what);
        VslModeRecord m = c.mode;
        EXPECT_EQ(hooks_->displaySupportsMode(&H(), dfp.record(), &m, 0), c.supported);
    }
    AcceptingDisplay crt(dtype::kCrt);
    VslModeRecord fast = Mode(1024, 768, 85);
    EXPECT_EQ(hooks_->displaySupportsMode(&H(), crt.record(), &fast, 0), 1u);
    EXPECT_EQ(crt.record()->largestMode.width, 1024u);
    EXPECT_EQ(crt.record()->largestMode.refreshRate, 85u);
}

TEST_F(EdidTest, ARestrictedListRemovesModesFromOneDisplay) {
    AcceptingDisplay crt(dtype::kCrt);
    const uint8_t kList[] = {0x08, 0x00, 0x06, 0x00, 0x00, 0x00, 0x00, 0x00};
    std::memcpy(crt.record()->restricted, kList, sizeof(kList));
    crt.record()->restrictedLength = sizeof(kList);
    VslModeRecord svga = Mode(800, 600, 75), xga = Mode(1024, 768, 75);
    EXPECT_EQ(hooks_->displaySupportsMode(&H(), crt.record(), &svga, 0), 0u);
    EXPECT_EQ(hooks_->displaySupportsMode(&H(), crt.record(), &xga, 0), 1u);
}

TEST_F(EdidTest, TheOperatingSystemGetsTheBlockUnlessARuleWithholdsIt) {
    uint8_t buffer[128] = {};
    // Before the first mode set the block read at start is handed out without bus traffic.
    board_->clearDdcLog();
    ASSERT_EQ(hooks_->getDisplayEdid(&H(), 0, 0, buffer, sizeof(buffer)), 1u);
    EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + 128), platform::board::AnalogMonitorEdid());
    EXPECT_TRUE(board_->ddcLog(2).empty());
    EXPECT_EQ(hooks_->getDisplayEdid(&H(), 0, 1, buffer, sizeof(buffer)), 0u);  // the TV has none
    EXPECT_EQ(hooks_->getDisplayEdid(&H(), 0, 0, buffer, 257), 0u);
    EXPECT_EQ(hooks_->getDisplayEdid(&H(), 0, 7, buffer, 128), 0u);
    // After a mode set the lines are read again; the same monitor changes nothing.
    H().stateFlags &= ~vslstate::kNoModeSetYet;
    H().stateFlags &= ~vslstate::kRecomputeLimits;
    std::memset(buffer, 0, sizeof(buffer));
    ASSERT_EQ(hooks_->getDisplayEdid(&H(), 0, 0, buffer, sizeof(buffer)), 1u);
    EXPECT_FALSE(board_->ddcLog(2).empty());
    EXPECT_EQ(H().stateFlags & vslstate::kRecomputeLimits, 0u);
    H().rules3 |= vslrule::kNoEdidToOs3;
    std::memset(buffer, 0, sizeof(buffer));
    EXPECT_EQ(hooks_->getDisplayEdid(&H(), 0, 0, buffer, sizeof(buffer)), 0u);
    EXPECT_EQ(buffer[1], 0);
    EXPECT_EQ(H().displays[0].flags & dspflag::kEdidParsed, dspflag::kEdidParsed);
}

TEST_F(EdidTest, SupportBitsCoverDigitalDisplaysOnly) {
    VslModeRecord native = Mode(1280, 1024, 60), other = Mode(1152, 864, 60);
    // The digital panel lists its native mode and a valid range.
    EXPECT_EQ(hooks_->edidSupportBits(&H(), &native, &H().displays[2]), 0xC000000u);
    EXPECT_EQ(hooks_->edidSupportBits(&H(), &other, &H().displays[2]), 0x4000000u);
    EXPECT_EQ(hooks_->edidSupportBits(&H(), &native, &H().displays[0]), 0u);
}

}  // namespace
}  // namespace hlxqm::testing
