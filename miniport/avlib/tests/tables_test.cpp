// Hardware and multimedia tables (BIOS, virtual tables, default), the
// reference clock, the memory and core clocks, detection and the children.
#include <algorithm>
#include <cstring>

#include "miniport/avlib/tables.h"
#include "miniport/avlib/tests/tables_fixture.h"

namespace avlib_testing {
namespace {

// Checks what a start leaves in the library's context and in the registry. A test usually calls
// LoadWith for a device key without the library's values, then sets registry values or patches the
// BIOS image, starts a context with StartOn or StartOnImage, and compares fields and stored bytes.
// A new start frees the previous context, so a pointer from an earlier start must not be used
// after it. The detection cases pass their own input to AVLibDetectHardware. The children tests
// overwrite detectedHardware after the start, so the children they see do not depend on the
// detection result.
const std::vector<uint8_t> kHardware = {0x82, 0x34, 0x5A, 0x02};
const std::vector<uint8_t> kMultimedia = {0x06, 0x18, 0x06, 0x80, 0x29, 0x66, 0x02, 0x01, 0x00, 0x06, 0x00, 0x07};
// Expected when no hardware table is taken from the BIOS or the registry. Its revision is also
// expected to be 2, like that of the built BIOS table, so the bytes and vipKind tell the two
// apart, not the revision.
const std::vector<uint8_t> kDefaultHardware = {0x0F, 0x00, 0x00, 0x00};

// Copies as many bytes as the context's own length says, so comparing the result checks length and
// content together; a length of 0 gives an empty vector.
std::vector<uint8_t> HardwareOf(const AVLibContext* ctx) {
    return {ctx->hardwareTable, ctx->hardwareTable + ctx->hardwareTableLength};
}
std::vector<uint8_t> MultimediaOf(const AVLibContext* ctx) {
    return {ctx->multimediaTable, ctx->multimediaTable + ctx->multimediaTableLength};
}

// ---- tables from the BIOS ----

struct BiosCase {
    const char* what;
    // Written over the Length field of the BIOS table. The cases put the limits at 54 for the
    // hardware pointer and above 55 for the multimedia pointer: 53 loses both, while 54 and 55
    // keep the hardware table.
    int extent;               // BIOS table Length; -1 keeps 96
    // Goes to byte 5 of the hardware block, after the four signature bytes and the revision. It
    // counts the 6-byte header too, so 6 means a block without data and the default table is used.
    int hardwareLengthByte;   // -1 keeps the built one
    // Goes to the byte just before the multimedia table, which has no signature. 40 is the longest
    // accepted length; 0 and 41 leave the context without a table.
    int multimediaLengthByte;
    bool breakSignature;
    bool hardwareFromBios, multimediaFromBios;
};
constexpr BiosCase kBiosCases[] = {
    {"full table", -1, -1, -1, false, true, true},
    {"extent 54: hardware only", 54, -1, -1, false, true, false},
    {"extent 55: hardware only", 55, -1, -1, false, true, false},
    {"extent 53: neither", 53, -1, -1, false, false, false},
    {"multimedia length 41", -1, -1, 41, false, true, false},
    {"multimedia length 0", -1, -1, 0, false, true, false},
    {"multimedia length 40", -1, -1, 40, false, true, true},
    {"hardware length 41", -1, 41, -1, false, false, true},
    {"hardware block of its header only", -1, 6, -1, false, false, true},
    {"no signature", -1, -1, -1, true, false, true},
};

TEST_F(AvTablesTest, BiosTablesFollowTheExtentSignatureAndLengths) {
    LoadWith();
    for (const BiosCase& c : kBiosCases) {
        SCOPED_TRACE(c.what);
        // The image is rebuilt for each case, so the patches of one case do not carry over into
        // the next.
        image_ = platform::board::BuildBiosImage(BiosWithTables(kHardware, kMultimedia));
        if (c.extent >= 0) image_.patch16(image_.table + offsetof(vbios::BiosTable, Length), c.extent);
        if (c.hardwareLengthByte >= 0) image_.patch8(image_.hardwareTable + 5, c.hardwareLengthByte);
        if (c.multimediaLengthByte >= 0) image_.patch8(image_.multimediaTable - 1, c.multimediaLengthByte);
        // Replaces the '$' of the signature; the rest of the block stays valid, so the signature
        // alone decides this case.
        if (c.breakSignature) image_.patch8(image_.hardwareTable, 'K');
        AVLibContext* ctx = StartOnImage();
        if (c.hardwareFromBios) {
            EXPECT_EQ(HardwareOf(ctx), kHardware);
            EXPECT_EQ(ctx->hardwareTableRevision, 2u);
            EXPECT_EQ(ctx->tables.vipKind, kAvBusVip);
        } else {
            EXPECT_EQ(HardwareOf(ctx), kDefaultHardware);
            EXPECT_EQ(ctx->hardwareTableRevision, 2u);
            EXPECT_EQ(ctx->tables.vipKind, kAvBusNone);
        }
        if (c.multimediaFromBios) {
            // A longer length takes the bytes that follow the table as well.
            const size_t length = c.multimediaLengthByte == 40 ? 40 : kMultimedia.size();
            EXPECT_EQ(ctx->multimediaTableLength, length);
            // With a length byte of 40, the 12 bytes of kMultimedia and the 28 image bytes after
            // them are expected, so the comparison is made with the image rather than with the
            // constant.
            EXPECT_EQ(MultimediaOf(ctx), std::vector<uint8_t>(&image_.bytes[image_.multimediaTable],
                                                               &image_.bytes[image_.multimediaTable + length]));
            EXPECT_EQ(std::vector<uint8_t>(ctx->multimediaTable, ctx->multimediaTable + 12), kMultimedia);
            EXPECT_EQ(ctx->multimediaTableRevision, 1u);
        } else {
            EXPECT_EQ(ctx->multimediaTableLength, 0u);
        }
    }
}

TEST_F(AvTablesTest, TablesAreReportedInTheRegistry) {
    LoadWith();
    StartOn(BiosWithTables(kHardware, kMultimedia));
    EXPECT_EQ(Dword(kAvHardwareInfoKey, "Hardware Table Length"), 4u);
    EXPECT_EQ(Dword(kAvHardwareInfoKey, "Hardware Table Revision"), 2u);
    EXPECT_EQ(Binary(kAvHardwareInfoKey, "Hardware Table Data"), kHardware);
    EXPECT_EQ(Dword(kAvMultimediaKey, "Multimedia Table Length"), 12u);
    EXPECT_EQ(Dword(kAvMultimediaKey, "Multimedia Table Revision"), 1u);
    EXPECT_EQ(Binary(kAvMultimediaKey, "Multimedia Table Data"), kMultimedia);
    // The board has never been told about virtual tables: it gets the template.
    EXPECT_EQ(Dword(kAvConfigKey, "EnableVirtualTables"), 0u);
    EXPECT_EQ(Dword(kAvHardwareInfoKey, "Virtual Hardware Table Revision"), 2u);
    // The template is not a copy of the BIOS table: that one starts 0x82, 0x34, 0x5A, while the
    // virtual one starts 2, 0x34, 1.
    EXPECT_EQ(Binary(kAvHardwareInfoKey, "Virtual Hardware Table Data"), (std::vector<uint8_t>{2, 0x34, 1, 2}));
    EXPECT_EQ(Dword(kAvMultimediaKey, "Virtual Multimedia Table Revision"), 1u);
    EXPECT_EQ(Binary(kAvMultimediaKey, "Virtual Multimedia Table Data"), kMultimedia);
    // The template clock is 0x2E31 (11825) although this BIOS gives 2700, so switching virtual
    // tables on without editing the values would change the clock.
    EXPECT_EQ(Dword(kAvFrequencyKey, "Virtual Reference Clock"), 0x2E31u);
}

TEST_F(AvTablesTest, NoMultimediaTableLeavesItsDataUnwritten) {
    LoadWith();
    platform::board::BiosSpec biosSetup = BiosWithTables(kHardware, kMultimedia);
    biosSetup.hasMultimediaTable = false;
    StartOn(biosSetup);
    // The length is written even when it is 0, so a reader of the key can tell that there is no
    // table; the revision and the data are left out.
    EXPECT_EQ(Dword(kAvMultimediaKey, "Multimedia Table Length"), 0u);
    EXPECT_FALSE(Dword(kAvMultimediaKey, "Multimedia Table Revision").has_value());
    EXPECT_FALSE(Binary(kAvMultimediaKey, "Multimedia Table Data").has_value());
}

// ---- virtual tables ----

TEST_F(AvTablesTest, VirtualTablesOverrideTheBiosOnlyWhenSwitchedOn) {
    LoadWith();
    // Five bytes, one more than the BIOS table, so a length left over from the BIOS would show up
    // in the comparison. The first byte 0x87 also leads to a different vipKind, kAvBusOther.
    const std::vector<uint8_t> virtualHardware = {0x87, 0x00, 0x11, 0x01, 0x99};
    const std::vector<uint8_t> virtualMultimedia = {0x02, 0x0F, 0x07};
    SetBinary(kAvHardwareInfoKey, "Virtual Hardware Table Data", virtualHardware);
    SetDword(kAvHardwareInfoKey, "Virtual Hardware Table Revision", 7);
    SetBinary(kAvMultimediaKey, "Virtual Multimedia Table Data", virtualMultimedia);
    SetDword(kAvMultimediaKey, "Virtual Multimedia Table Revision", 0);
    SetDword(kAvFrequencyKey, "Virtual Reference Clock", 0x1234);

    // The virtual values are already in the key here, so this start shows that their presence
    // alone does not replace the BIOS tables or clock.
    SetDword(kAvConfigKey, "EnableVirtualTables", 0);
    AVLibContext* ctx = StartOn(BiosWithTables(kHardware, kMultimedia));
    EXPECT_EQ(HardwareOf(ctx), kHardware);
    EXPECT_EQ(MultimediaOf(ctx), kMultimedia);
    EXPECT_EQ(ctx->referenceClock, 2700u);

    SetDword(kAvConfigKey, "EnableVirtualTables", 1);
    // The pointer must be taken again: this start frees the context that the first one returned.
    ctx = StartOn(BiosWithTables(kHardware, kMultimedia));
    EXPECT_EQ(HardwareOf(ctx), virtualHardware);
    EXPECT_EQ(ctx->hardwareTableRevision, 7u);
    EXPECT_EQ(ctx->tables.vipKind, kAvBusOther);
    EXPECT_EQ(MultimediaOf(ctx), virtualMultimedia);
    EXPECT_EQ(ctx->multimediaTableRevision, 0u);
    EXPECT_EQ(ctx->referenceClock, 0x1234u);
    // The values the user set stay; no template is written over them.
    EXPECT_EQ(Binary(kAvHardwareInfoKey, "Virtual Hardware Table Data"), virtualHardware);
}

TEST_F(AvTablesTest, AnEmptyVirtualTableLeavesTheBiosTable) {
    LoadWith();
    SetDword(kAvConfigKey, "EnableVirtualTables", 1);
    // An empty value counts as no table, and the choice is made for each table separately:
    // hardware falls back to the BIOS while the two virtual multimedia bytes are used in the same
    // start.
    SetBinary(kAvHardwareInfoKey, "Virtual Hardware Table Data", {});
    SetBinary(kAvMultimediaKey, "Virtual Multimedia Table Data", {0x01, 0x02});
    SetDword(kAvMultimediaKey, "Virtual Multimedia Table Revision", 1);
    AVLibContext* ctx = StartOn(BiosWithTables(kHardware, kMultimedia));
    EXPECT_EQ(HardwareOf(ctx), kHardware);
    EXPECT_EQ(MultimediaOf(ctx), (std::vector<uint8_t>{0x01, 0x02}));
    EXPECT_EQ(ctx->referenceClock, 2700u);  // no virtual clock: the BIOS's
}

// ---- reference clock ----

struct ClockTextCase {
    uint32_t clock;
    // All five bytes are compared: the digits without leading zeros, a 0, then '?' up to the end.
    // 0xABC gives A, B, C, 0, '?', while a four-digit clock leaves no room for padding.
    char text[5];
};
constexpr ClockTextCase kClockTexts[] = {
    {15000, {'3', 'A', '9', '8', 0}},
    {0x2E31, {'2', 'E', '3', '1', 0}},
    {0xABC, {'A', 'B', 'C', 0, '?'}},
    {0x10, {'1', '0', 0, '?', '?'}},
    {0, {'0', 0, '?', '?', '?'}},
    {0xFFFF, {'F', 'F', 'F', 'F', 0}},
};

TEST(AvReferenceClock, TextIsUpperCaseHexPaddedWithQuestionMarks) {
    for (const ClockTextCase& c : kClockTexts) {
        SCOPED_TRACE(c.clock);
        char text[5];
        // The 0x55 fill makes a byte that the function fails to write differ from both the
        // terminating 0 and the '?' padding.
        std::memset(text, 0x55, sizeof text);
        AvReferenceClockText(c.clock, text);
        EXPECT_EQ(std::memcmp(text, c.text, 5), 0) << std::string(text, 5);
    }
}

TEST_F(AvTablesTest, ReferenceClockComesFromTheBiosElseTheDefault) {
    LoadWith();
    StartOn(BiosWithTables(kHardware, kMultimedia));
    EXPECT_EQ(Binary(kAvFrequencyKey, "Reference Clock"), (std::vector<uint8_t>{'A', '8', 'C', 0, '?'}));  // 2700

    platform::board::BiosSpec biosSetup = BiosWithTables(kHardware, kMultimedia);
    biosSetup.hasReferenceClock = false;
    AVLibContext* ctx = StartOn(biosSetup);
    // 15000 is 0x3A98, which gives the four digits of the text below and no padding.
    EXPECT_EQ(ctx->referenceClock, 15000u);
    EXPECT_EQ(Binary(kAvFrequencyKey, "Reference Clock"), (std::vector<uint8_t>{'3', 'A', '9', '8', 0}));
}

// ---- clocks ----

struct ClockCase {
    const char* what;
    // The low three bits of PLL registers 0x12 and 0x0D. Sources 2, 3 and 4 divide by 2, 4 and 8,
    // and core source 7 takes the memory clock; the other sources listed leave the clock
    // undivided.
    uint32_t memorySource, coreSource;
    // Reference times doubled feedback over divider, times 10, then the post divider. Memory: 2700
    // * 128 / 12 * 10 = 288000, and 144000 with source 2. Core: 2700 * 96 / 12 * 10 = 216000, and
    // 54000 with source 3.
    uint32_t memoryClock, coreClock;
    // The values expected under "Mem Clk Source" and "Core Clk Source". They are not the source
    // numbers themselves: memory sources 2 and 4 both report 2.
    uint32_t memoryReport, coreReport;
};
// Feedback 0x40 (memory, doubled 128) and 0x30 (core, doubled 96); both
// references 2700 over divider 12.
constexpr ClockCase kClocks[] = {
    {"undivided", 0, 0, 288000, 216000, 0xDAB3, 0xDAB4},
    {"post 2 and 4", 2, 3, 144000, 54000, 2, 1},
    {"post 8, core follows memory", 4, 7, 36000, 36000, 2, 2},
    {"sources 5", 5, 5, 288000, 216000, 0xDABA, 0xDAB5},
    {"sources 6", 6, 6, 288000, 216000, 0xDAB6, 0xDAB6},
    {"memory source 7", 7, 1, 288000, 216000, 0xDABB, 1},
};

TEST_F(AvTablesTest, ClocksComeFromThePllRegistersAndThePllBlock) {
    LoadWith();
    image_ = platform::board::BuildBiosImage(BiosWithTables(kHardware, kMultimedia));
    // Offsets 38 and 40 hold the memory reference and divider, 26 and 28 those of the core. The
    // patching has to come before StartOnImage, which hands these image bytes to the library.
    image_.patch16(image_.clockBlock + 38, 2700);
    image_.patch16(image_.clockBlock + 40, 12);
    image_.patch16(image_.clockBlock + 26, 2700);
    image_.patch16(image_.clockBlock + 28, 12);
    AVLibContext* ctx = StartOnImage();
    // The option is set after the start, so its effect is seen in the AVLibReadTables calls below,
    // which also pick up the PLL values of each case.
    ctx->options.outDebugRegistry = 1;
    for (const ClockCase& c : kClocks) {
        SCOPED_TRACE(c.what);
        // Byte 1 is the memory feedback 0x40 and byte 2 the core feedback 0x30. The top byte is
        // filled with ones to show that it does not leak into the core's feedback.
        s_pll[0x0A] = 0x00304000 | 0xFF000000u;
        // The 0xF8 sets all the bits above the source field; a result that changes with them would
        // mean the field was not masked to three bits.
        s_pll[0x12] = 0xF8 | c.memorySource;
        s_pll[0x0D] = 0xF8 | c.coreSource;
        AVLibReadTables(ctx);
        EXPECT_EQ(ctx->memoryClock, c.memoryClock);
        EXPECT_EQ(ctx->coreClock, c.coreClock);
        EXPECT_EQ(Dword("AVLIB", "Mem Clk"), c.memoryClock);
        EXPECT_EQ(Dword("AVLIB", "Core Clk"), c.coreClock);
        EXPECT_EQ(Dword("AVLIB", "Mem Clk Source"), c.memoryReport);
        EXPECT_EQ(Dword("AVLIB", "Core Clk Source"), c.coreReport);
    }
}

TEST_F(AvTablesTest, AZeroDivisorOrNoPllBlockLeavesTheClocksAtZero) {
    LoadWith();
    s_pll[0x0A] = 0x00304000;
    image_ = platform::board::BuildBiosImage(BiosWithTables(kHardware, kMultimedia));
    image_.patch16(image_.clockBlock + 38, 2700);
    // Only the memory divider is 0. The memory clock must then be 0 without a division, while the
    // core clock is still worked out as 216000.
    image_.patch16(image_.clockBlock + 40, 0);
    image_.patch16(image_.clockBlock + 26, 2700);
    image_.patch16(image_.clockBlock + 28, 12);
    AVLibContext* ctx = StartOnImage();
    EXPECT_EQ(ctx->memoryClock, 0u);
    EXPECT_EQ(ctx->coreClock, 216000u);

    // A pointer of 0 means there is no PLL block, so both clocks stay 0 and both sources report
    // 0xDAB.
    image_.patch16(image_.table + offsetof(vbios::BiosTable, ClockBlock), 0);
    ctx = StartOnImage();
    ctx->options.outDebugRegistry = 1;
    AVLibReadTables(ctx);
    EXPECT_EQ(ctx->memoryClock, 0u);
    EXPECT_EQ(ctx->coreClock, 0u);
    EXPECT_EQ(Dword("AVLIB", "Mem Clk Source"), 0xDABu);
    EXPECT_EQ(Dword("AVLIB", "Core Clk Source"), 0xDABu);
}

TEST_F(AvTablesTest, BiosPointersOutsideTheImageAreNotFollowed) {
    LoadWith();
    image_ = platform::board::BuildBiosImage(BiosWithTables(kHardware, kMultimedia));
    const uint32_t end = static_cast<uint32_t>(image_.bytes.size());
    // A "$KVL" header in the image's last six bytes naming a 40-byte block.
    const uint32_t t = end - 6, m = end - 8;
    // The 6-byte header just fits in the image, but the block it names would run 34 bytes past the
    // end. A check of the header alone would pass, so the length byte has to be checked against
    // the image size too.
    for (uint32_t i = 0; i < 4; ++i) image_.patch8(t + i, static_cast<uint8_t>("$KVL"[i]));
    image_.patch8(t + 4, 2);
    image_.patch8(t + 5, 40);
    image_.patch16(image_.table + offsetof(vbios::BiosTable, InfoBlock), static_cast<uint16_t>(t));
    // A multimedia table of 40 bytes starting 8 bytes before the end.
    image_.patch8(m - 1, 40);
    image_.patch8(m - 2, 1);
    // Eight of the 40 bytes lie inside the image. The table is expected to be dropped whole, not
    // cut to the part that fits.
    image_.patch16(image_.table + offsetof(vbios::BiosTable, CvBlock), static_cast<uint16_t>(m));
    AVLibContext* ctx = StartOnImage();
    EXPECT_EQ(HardwareOf(ctx), kDefaultHardware);
    EXPECT_EQ(ctx->multimediaTableLength, 0u);
}

// ---- detection ----

struct DetectCase {
    const char* what;
    // With codes 0x70 and 0x78 the answer comes from the probe byte, and the tuner is its low four
    // bits: 0x15 gives 5. Codes 0x76 and 0xFF are run with a multimedia table instead.
    uint8_t code, probe;
    std::vector<uint8_t> table;
    // Handed over as stated, apart from the real size of the buffer. Lengths 0 and 41 and revision
    // 2 are refused, and the result is then 0.
    uint32_t length, revision;
    // A result of 1 means that the input was understood, not that hardware was found: the "unknown
    // decoder" case returns 1 and its part types, with no detected bit.
    uint32_t result, detected, decoder, tuner, audio;
};
const DetectCase kDetections[] = {
    // Decoder 2 with its companion, tuner 5 (not listed), audio 4.
    {"0x70 probe 0x15", 0x70, 0x15, {}, 0, 0, 1, 0x4 | 0x80 | 0x2 | 0x400 | 0x100, 2, 5, 4},
    {"0x70 probe 0x02", 0x70, 0x02, {}, 0, 0, 1, 0x4 | 0x80 | 0x2 | 0x100, 2, 2, 3},
    {"0x78 probe 0x0F", 0x78, 0x0F, {}, 0, 0, 1, 0x4 | 0x80 | 0x2 | 0x100, 2, 15, 0},
    // Revision 1: tuner 31 is none, audio 9 without a tuner, decoder 6 with its option.
    {"0x76 decoder 6", 0x76, 0, {0x1F, 0x09, 0, 0, 0x20, 0x06}, 6, 1, 1, 0x20 | 0x40 | 0x80 | 0x100, 6, 31, 9},
    // Revision 1: listed tuner 2 with its flag, no audio part.
    {"0xFF listed tuner", 0xFF, 0, {0x02, 0x0F, 0, 0x80, 0, 0x03}, 6, 1, 1, 0x4 | 0x80 | 0x2 | 0x200, 3, 2, 15},
    // Revision 0: tuner byte 0, decoder byte 2, audio byte 3; no tuner flag.
    {"0xFF revision 0", 0xFF, 0, {0x08, 0, 0x07, 0x8F}, 4, 0, 1, 0x4 | 0x2, 7, 8, 15},
    {"unknown decoder", 0x76, 0, {0x02, 0x01, 0, 0, 0, 0x04}, 6, 1, 1, 0, 4, 2, 1},
    {"revision 2", 0x76, 0, {0x02, 0x01, 0, 0, 0, 0x02}, 6, 2, 0, 0, 0, 0, 0},
    {"length 0", 0x76, 0, {0x02}, 0, 1, 0, 0, 0, 0, 0},
    {"length 41", 0x76, 0, {0x02}, 41, 1, 0, 0, 0, 0, 0},
    {"other code", 0x71, 0x15, {}, 0, 0, 0, 0, 0, 0, 0},
};

TEST_F(AvTablesTest, DetectionByCodeAndTable) {
    LoadWith();
    AVLibContext* ctx = StartOn(BiosWithTables(kHardware, kMultimedia));
    const uint32_t adapterWord = ctx->detectedHardware;
    for (const DetectCase& c : kDetections) {
        SCOPED_TRACE(c.what);
        // The unused bytes are 0, so a short case table is followed by known values instead of
        // stack contents.
        uint8_t table[20] = {};
        std::copy(c.table.begin(), c.table.end(), table);
        const AvDetectionInput in{table, sizeof table, c.length, c.revision, c.code, c.probe};
        AvDetection out{};
        EXPECT_EQ(AVLibDetectHardware(ctx, &in, &out), c.result);
        EXPECT_EQ(out.detected, c.detected);
        // The code is handed back even when detection fails; the part types are compared just for
        // successful cases.
        EXPECT_EQ(out.code, c.code);
        if (c.result) {
            EXPECT_EQ(out.decoderType, c.decoder);
            EXPECT_EQ(out.tunerType, c.tuner);
            EXPECT_EQ(out.audioType, c.audio);
        }
    }
    EXPECT_EQ(ctx->detectedHardware, adapterWord);  // supplied data changes nothing of the adapter's
}

TEST_F(AvTablesTest, StartDetectionReadsTheMultimediaTable) {
    LoadWith();
    // The template table: tuner 6 (listed, flagged), audio 8, decoder 6 with its option.
    AVLibContext* ctx = StartOn(BiosWithTables(kHardware, kMultimedia));
    // From kMultimedia at revision 1: byte 0 gives tuner 6, byte 1 (0x18) audio 8 and byte 5
    // (0x66) decoder 6, both from their low four bits.
    EXPECT_EQ(ctx->detectedHardware, 0x2u | 0x200 | 0x100 | 0x20 | 0x40 | 0x80);
    // Stored as two bytes, which is why Binary is used here: Dword returns nothing for a value
    // that is not four bytes long.
    EXPECT_EQ(Binary(kAvConfigKey, "Decoder Type"), (std::vector<uint8_t>{6, 0}));
    EXPECT_FALSE(Dword(kAvConfigKey, "Hardware Detection").has_value());
}

TEST_F(AvTablesTest, NothingDetectedOrASecondaryWritesHardwareDetectionZero) {
    struct Case {
        const char* what;
        bool multimedia;
        uint32_t secondary;
    };
    const Case cases[] = {{"no multimedia table", false, 0}, {"secondary adapter", true, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Loading inside the loop clears the values that the previous start wrote, so a "Decoder
        // Type" found below would have to come from this case.
        LoadWith();
        platform::board::BiosSpec biosSetup = BiosWithTables(kHardware, kMultimedia);
        biosSetup.hasMultimediaTable = c.multimedia;
        AVLibContext* ctx = StartOn(biosSetup, 0, 0x510, c.secondary);
        EXPECT_EQ(ctx->detectedHardware, 0u);
        EXPECT_EQ(Binary(kAvConfigKey, "Hardware Detection"), (std::vector<uint8_t>{0, 0, 0, 0}));
        EXPECT_FALSE(Binary(kAvConfigKey, "Decoder Type").has_value());
        // Undoes this case's load before the next one. The test framework calls TearDown again
        // after the last case, so it has to work twice in a row.
        TearDown();
    }
}

// ---- children ----

struct ChildAnswer {
    // In these tests 234 comes with a filled descriptor, 123 means that there is no child at this
    // index, and 1248 means that the index lies past the last position.
    uint32_t result;
    uint32_t type = 0, uid = 0;
    std::vector<uint8_t> descriptor;
};

class AvChildrenTest : public AvTablesTest {
protected:
    // The start runs detection on kMultimedia, which stores decoder type 6 and sets
    // detectedHardware. The chosen bits must therefore be written after it, and a test that needs
    // another decoder calls SetDecoderType after StartWith.
    AVLibContext* StartWith(uint32_t detected, uint32_t osVersion = 0x510) {
        LoadWith();
        AVLibContext* ctx = StartOn(BiosWithTables(kHardware, kMultimedia), 0, osVersion);
        ctx->detectedHardware = detected;
        return ctx;
    }
    ChildAnswer Ask(AVLibContext* ctx, uint32_t index, uint32_t descriptorSize = 256) {
        VIDEO_CHILD_ENUM_INFO info{sizeof info, descriptorSize, index, 0, nullptr};
        // The buffer stays 256 bytes whatever size the call is told, and its 0xEE fill shows how
        // far the library wrote.
        std::vector<uint8_t> buffer(256, 0xEE);
        ChildAnswer a{};
        a.result = AVLibGetChildDescriptor(ctx, &info, &a.type, buffer.data(), &a.uid);
        a.descriptor = buffer;
        return a;
    }
    void SetDecoderType(uint16_t type) {
        SetBinary(kAvConfigKey, "Decoder Type", {static_cast<uint8_t>(type), static_cast<uint8_t>(type >> 8)});
    }
};

// The 22-byte descriptor: eight name characters, two version characters, 0.
std::vector<uint8_t> Wide(const std::string& text, size_t bytes) {
    // Zeros fill whatever the text does not reach, which supplies the high bytes and the
    // terminator: ten characters take 20 of the 22 bytes. Text that does not fit is cut.
    std::vector<uint8_t> out(bytes, 0);
    for (size_t i = 0; i < text.size() && 2 * i < bytes; ++i) out[2 * i] = static_cast<uint8_t>(text[i]);
    return out;
}
std::vector<uint8_t> Head(const std::vector<uint8_t>& v, size_t n) { return {v.begin(), v.begin() + n}; }

struct ChildCase {
    // The position counts from the first index the context was asked for, not from 0; the bit is
    // the one in detectedHardware that makes the child present.
    uint32_t position, bit;
    const char* name;
    uint32_t uid;
};
constexpr ChildCase kChildCases[] = {
    {0, 0x2, "NTkvlvtu", 0x80000003}, {1, 0x4, "NTkvlvbt", 0x80000004}, {2, 0x40, "NTkvlvra", 0x80000009},
    {3, 0x100, "NTkvlvxs", 0x80000005}, {4, 0x80, "NTkvlvmd", 0x80000007}, {5, 0x200, "NTkvlvpd", 0x8000000C},
    {6, 0x400, "NTkvlvtt", 0x8000000D},
};

TEST_F(AvChildrenTest, EachPositionNeedsItsBitAndNamesItsChild) {
    AVLibContext* ctx = StartWith(0);
    SetString(kAvConfigKey, "PnP ID Version", "01");
    SetDecoderType(2);
    // No bit is set yet, so this call finds no child, but index 5 becomes position 0 and the loop
    // can ask for 5 plus the position.
    ASSERT_EQ(Ask(ctx, 5).result, 123u);  // the first call fixes the first index
    for (const ChildCase& c : kChildCases) {
        SCOPED_TRACE(c.name);
        // All other bits are set, to show that none of them stands in for the missing one.
        // Position 1 accepts 0x20 as well as 0x4, so both are cleared there, leaving 0x7DA.
        ctx->detectedHardware = 0x7FE & ~c.bit & ~(c.position == 1 ? 0x20u : 0u);
        EXPECT_EQ(Ask(ctx, 5 + c.position).result, 123u);
        ctx->detectedHardware = c.bit;
        const ChildAnswer a = Ask(ctx, 5 + c.position);
        EXPECT_EQ(a.result, 234u);
        EXPECT_EQ(a.type, 4u);
        EXPECT_EQ(a.uid, c.uid);
        EXPECT_EQ(Head(a.descriptor, 22), Wide(std::string(c.name) + "01", 22));
        EXPECT_EQ(a.descriptor[22], 0xEE);  // nothing past the descriptor
    }
    ctx->detectedHardware = 0x7FE;
    // The list ends after position 6, so positions 7 and 8 answer 1248 even with all the bits set.
    EXPECT_EQ(Ask(ctx, 5 + 7).result, 1248u);
    EXPECT_EQ(Ask(ctx, 5 + 8).result, 1248u);
}

TEST_F(AvChildrenTest, DecoderPositionFollowsDecoderType) {
    struct Case {
        uint16_t decoderType;
        uint32_t result, uid;
        const char* name;
    };
    const Case cases[] = {
        {2, 234, 0x80000004, "NTkvlvbt"}, {3, 234, 0x80000004, "NTkvlvbt"}, {6, 234, 0x80000008, "NTkvlvrv"},
        {4, 123, 0, nullptr},  {5, 123, 0, nullptr}, {1, 123, 0, nullptr}, {8, 123, 0, nullptr},
    };
    AVLibContext* ctx = StartWith(0x20);
    ASSERT_EQ(Ask(ctx, 3).result, 123u);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.decoderType);
        // The type is changed between calls without a new start, so the answer must come from the
        // registry value at the time of the call. An unlisted type such as 4 gives no child
        // although bit 0x20 is set.
        SetDecoderType(c.decoderType);
        const ChildAnswer a = Ask(ctx, 4);
        EXPECT_EQ(a.result, c.result);
        if (c.name) {
            EXPECT_EQ(a.uid, c.uid);
            EXPECT_EQ(Head(a.descriptor, 22), Wide(std::string(c.name) + "xx", 22));
        }
    }
    // A 4-byte value counts by its low 16 bits.
    SetDword(kAvConfigKey, "Decoder Type", 0x10006);
    EXPECT_EQ(Ask(ctx, 4).uid, 0x80000008u);
}

TEST_F(AvChildrenTest, TunerAndPhilipsDecoderThenNothing) {
    AVLibContext* ctx = StartWith(0x6);
    SetDecoderType(7);
    const ChildAnswer tuner = Ask(ctx, 2);
    EXPECT_EQ(tuner.result, 234u);
    EXPECT_EQ(Head(tuner.descriptor, 22), Wide("NTkvlvtuxx", 22));
    const ChildAnswer decoder = Ask(ctx, 3);
    EXPECT_EQ(decoder.result, 234u);
    EXPECT_EQ(decoder.uid, 0x8000000Bu);
    // This name fills 32 bytes and carries no version characters, unlike the 22-byte descriptors
    // of the other children.
    EXPECT_EQ(Head(decoder.descriptor, 32), Wide("phildecN", 32));
    for (uint32_t position = 2; position <= 6; ++position) EXPECT_EQ(Ask(ctx, 2 + position).result, 123u);
    EXPECT_EQ(Ask(ctx, 2 + 7).result, 1248u);
}

TEST_F(AvChildrenTest, PhilipsNameByOsVersionOrOption) {
    // 1295 is 0x50F, one below the 0x510 used elsewhere, so it checks the boundary at which the
    // name loses its final N.
    AVLibContext* ctx = StartWith(0x4, 1295);
    SetDecoderType(7);
    ASSERT_EQ(Ask(ctx, 2).result, 123u);  // position 0: no tuner
    EXPECT_EQ(Head(Ask(ctx, 3).descriptor, 32), Wide("phildec", 32));
    std::strcpy(ctx->options.philipsEnumId, "ABCDEFGHIJKLMNOPQRSTUVWXYZ");
    // Run again because the option was set after the start. The first index 2 is kept, so index 3
    // is still position 1 below.
    AvStartTables(ctx);
    // Set again so that the call below does not depend on what AvStartTables leaves in this field.
    ctx->detectedHardware = 0x4;
    // Sixteen wide characters: fifteen of the option's text and the 0.
    EXPECT_EQ(Head(Ask(ctx, 3).descriptor, 32), Wide("ABCDEFGHIJKLMNO", 32));
}

TEST_F(AvChildrenTest, VersionTextOfMoreThanTwoCharactersIsXx) {
    AVLibContext* ctx = StartWith(0x2);
    struct Case {
        const char* value;
        std::string suffix;
    };
    // A longer text is replaced by "xx", not cut to two characters. A single character is kept,
    // and the second place is then 0.
    const Case cases[] = {{"01", "01"}, {"123", "xx"}, {"7", std::string("7") + '\0'}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        SetString(kAvConfigKey, "PnP ID Version", c.value);
        EXPECT_EQ(Head(Ask(ctx, 9).descriptor, 22), Wide("NTkvlvtu" + c.suffix, 22));
    }
}

TEST_F(AvChildrenTest, AShortDescriptorBufferIsNotOverrun) {
    AVLibContext* ctx = StartWith(0x6);
    SetDecoderType(7);
    // Ten bytes hold five wide characters. The call still answers 234, with the start of the name
    // and no terminator, and byte 10 must keep its fill.
    const ChildAnswer tuner = Ask(ctx, 2, 10);
    EXPECT_EQ(tuner.result, 234u);
    EXPECT_EQ(Head(tuner.descriptor, 10), Head(Wide("NTkvlvtuxx", 22), 10));
    EXPECT_EQ(tuner.descriptor[10], 0xEE);
    const ChildAnswer decoder = Ask(ctx, 3, 20);
    EXPECT_EQ(decoder.descriptor[20], 0xEE);
}

TEST_F(AvChildrenTest, AnIndexBelowTheFirstIsNoChild) {
    AVLibContext* ctx = StartWith(0x7FE);
    EXPECT_EQ(Ask(ctx, 4).result, 234u);
    EXPECT_EQ(ctx->firstChildIndex, 4u);
    // Index 3 lies before the first index 4. An unsigned difference would wrap to a huge position
    // and look like the end of the list, yet 123 is expected here, not 1248.
    EXPECT_EQ(Ask(ctx, 3).result, 123u);
    // Without a context or enumeration data the call must end the enumeration instead of reading
    // through the null pointers.
    EXPECT_EQ(AVLibGetChildDescriptor(nullptr, nullptr, nullptr, nullptr, nullptr), 1248u);
}

}  // namespace
}  // namespace avlib_testing
