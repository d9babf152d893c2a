// The board's multimedia description: the hardware and multimedia tables
// (registry first, then the video BIOS, then a default), the memory and core
// clocks, decoder and tuner detection, and the child devices named from what
// was found.
#include "miniport/avlib/tables.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <iterator>

#include "include/vbios.h"
#include "miniport/avlib/context.h"
#include "miniport/avlib/frame.h"

namespace {

// Fills the context's hardware and multimedia tables, reference clock and clock figures, then
// turns them into detected parts and child names. AVLibReadTables takes each table and the
// reference clock from the first source that has it, with Found keeping track, and writes the
// results to the registry. The one-argument AVLibDetectHardware reads the multimedia table, so it
// must run later; it leaves the detected word in the context and the decoder type in the registry.
// AVLibGetChildDescriptor needs both, because the word decides which children exist and the type
// names the decoder child.
constexpr const char* kOptionsKey = "AVLIB";

// The written template: what a board without virtual tables is told to use.
constexpr uint8_t kTemplateHardware[] = {0x02, 0x34, 0x01, 0x02};
constexpr uint8_t kTemplateMultimedia[] = {0x06, 0x18, 0x06, 0x80, 0x29, 0x66, 0x02, 0x01, 0x00, 0x06, 0x00, 0x07};
constexpr uint32_t kTemplateHardwareRevision = 2, kTemplateMultimediaRevision = 1;
constexpr uint32_t kTemplateReferenceClock = 0x2E31;

// No table from anywhere: no I2C lines, no video-input bus.
constexpr uint8_t kDefaultHardware[] = {0x0F, 0x00, 0x00, 0x00};
constexpr uint32_t kDefaultHardwareRevision = 2;

// A table word is read only when the BIOS table's Length reaches past it.
constexpr uint32_t kHardwareTableMinExtent = 54, kMultimediaTableMinExtent = 56;

// PLL registers and the PLL block's words.
constexpr uint32_t kPllFeedback = 0x0A, kPllMemorySource = 0x12, kPllCoreSource = 0x0D;
constexpr uint32_t kPllIndexBits = 0x1F;
constexpr uint32_t kMemoryReference = 38, kMemoryDivider = 40, kCoreReference = 26, kCoreDivider = 28;
constexpr uint32_t kCoreFollowsMemory = 7;
constexpr uint32_t kNoPllBlock = 0xDAB;

// Detection.
constexpr uint32_t kProbeAnswer = 0xFF;
constexpr uint8_t kCodeProbedDecoder = 0x70, kCodeFromTable = 0x76, kCodeNoAnswer = 0xFF, kCodeDecoderOnly = 0x78;
// 31 is every bit of the five-bit tuner field in a revision 1 table; detectedWord treats it like
// tuner 0.
constexpr uint32_t kNoTuner = 31;
// Audio 15 rules out the audio child when there is a tuner; without a tuner only audio 9 brings
// one.
constexpr uint32_t kAudioNone = 15, kAudioWithoutTuner = 9;
constexpr uint32_t kListedTuners[] = {1, 2, 6, 8, 12, 15, 29};

// Children.
constexpr uint32_t kChildCount = 7;
constexpr uint32_t kChildOther = 4;
constexpr uint32_t kMoreChildren = 234, kNoChildHere = 123, kNoMoreChildren = 1248;
constexpr uint32_t kNameChars = 8, kVersionChars = 2;
constexpr uint32_t kDescriptorBytes = (kNameChars + kVersionChars + 1) * 2;  // 22
constexpr uint32_t kPhilipsXpVersion = 1296;

struct ChildRow {
    uint32_t needs;
    const char* name;  // null: named by the decoder type
    uint32_t uid;
};
// A row's place is the child's offset from the first index, so reordering rows changes which index
// names which child. A name here must hold kNameChars characters, because the descriptor copy
// takes exactly eight without looking for a terminator.
constexpr ChildRow kChildren[kChildCount] = {
    {kAvHwTuner, "NTkvlvtu", 0x80000003},
    {kAvHwDecoder | kAvHwDecoder6, nullptr, 0},
    {kAvHwDecoderOption, "NTkvlvra", 0x80000009},
    {kAvHwAudio, "NTkvlvxs", 0x80000005},
    {kAvHwCompanion, "NTkvlvmd", 0x80000007},
    {kAvHwListedTuner, "NTkvlvpd", 0x8000000C},
    {kAvHwOtherTuner, "NTkvlvtt", 0x8000000D},
};

// The decoder child by "Decoder Type"; a null name is the Philips name.
struct DecoderRow {
    uint32_t type;
    const char* name;
    uint32_t uid;
};
// These are the four types that detectedWord accepts. Types 2 and 3 share one name and uid and so
// show up as the same child.
constexpr DecoderRow kDecoders[] = {
    {2, "NTkvlvbt", 0x80000004},
    {3, "NTkvlvbt", 0x80000004},
    {6, "NTkvlvrv", 0x80000008},
    {7, nullptr, 0x8000000B},
};

uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

bool biosWord(const AVLibContext* ctx, uint32_t offset, uint32_t* value) {
    uint8_t b[2];
    if (!AvReadBios(ctx, offset, b, sizeof b)) return false;
    *value = le16(b);
    return true;
}

bool biosByte(const AVLibContext* ctx, uint32_t offset, uint32_t* value) {
    uint8_t b = 0;
    if (!AvReadBios(ctx, offset, &b, 1)) return false;
    *value = b;
    return true;
}

// The BIOS table the image's header names, and its Length; false without one.
bool biosTable(const AVLibContext* ctx, uint32_t* table, uint32_t* extent) {
    // Follows two pointers: a fixed word gives the header, and a word in the header gives the
    // table. Zero at either step means there is none, so offset 0 is not followed.
    uint32_t header = 0;
    if (!biosWord(ctx, vbios::kBiosHeaderPointer, &header) || header == 0) return false;
    if (!biosWord(ctx, header + vbios::kHeaderTableWord, table) || *table == 0) return false;
    return biosWord(ctx, *table + offsetof(vbios::BiosTable, Length), extent);
}

// The word at table + at, as a block offset (0: none).
uint32_t tableBlock(const AVLibContext* ctx, uint32_t table, uint32_t at) {
    uint32_t block = 0;
    return biosWord(ctx, table + at, &block) ? block : 0;
}

// ---- tables ----

struct Found {
    // One flag for each part, so a virtual hardware table from the registry can stand beside a
    // multimedia table from the BIOS.
    bool hardware, multimedia, reference;
};

void setHardware(AVLibContext* ctx, const uint8_t* data, uint32_t length, uint32_t revision) {
    // Clearing first keeps bytes of a longer earlier table from showing behind a shorter one. The
    // caller must keep length within the array and must not pass data that points into it.
    std::memset(ctx->hardwareTable, 0, sizeof ctx->hardwareTable);
    std::memcpy(ctx->hardwareTable, data, length);
    ctx->hardwareTableLength = length;
    ctx->hardwareTableRevision = revision;
}

void setMultimedia(AVLibContext* ctx, const uint8_t* data, uint32_t length, uint32_t revision) {
    std::memset(ctx->multimediaTable, 0, sizeof ctx->multimediaTable);
    std::memcpy(ctx->multimediaTable, data, length);
    ctx->multimediaTableLength = length;
    ctx->multimediaTableRevision = revision;
}

// One virtual table: its data (non-empty, at most 40 bytes) and revision.
bool readVirtualTable(AVLibContext* ctx, const char* key, const char* revisionName, const char* dataName,
                      uint8_t (&data)[kAvTableBytes], uint32_t* length, uint32_t* revision) {
    *length = kAvTableBytes;
    if (!AvReadRegistry(ctx, key, dataName, data, length, false) || *length == 0) return false;
    *revision = 0;
    // An absent revision does not reject the table: it starts at 0, and the result of this second
    // read is not looked at.
    AvReadRegistryDword(ctx, key, revisionName, revision);
    return true;
}

void writeTemplate(AVLibContext* ctx) {
    // Once this value exists, later reads find it 0 and stop there, so the template is not written
    // again and edits to it survive; it takes effect when the value is made nonzero.
    AvWriteRegistryDword(ctx, kAvConfigKey, "EnableVirtualTables", 0);
    AvWriteRegistryDword(ctx, kAvHardwareInfoKey, "Virtual Hardware Table Revision", kTemplateHardwareRevision);
    AvWriteRegistry(ctx, kAvHardwareInfoKey, "Virtual Hardware Table Data", kTemplateHardware,
                    sizeof kTemplateHardware);
    AvWriteRegistryDword(ctx, kAvMultimediaKey, "Virtual Multimedia Table Revision", kTemplateMultimediaRevision);
    AvWriteRegistry(ctx, kAvMultimediaKey, "Virtual Multimedia Table Data", kTemplateMultimedia,
                    sizeof kTemplateMultimedia);
    AvWriteRegistryDword(ctx, kAvFrequencyKey, "Virtual Reference Clock", kTemplateReferenceClock);
}

// The registry's virtual tables replace the BIOS's when switched on; a board
// that has never been told gets the template to edit.
void readVirtualTables(AVLibContext* ctx, Found* found) {
    uint32_t enable = 0;
    if (!AvReadRegistryDword(ctx, kAvConfigKey, "EnableVirtualTables", &enable)) {
        writeTemplate(ctx);
        return;
    }
    if (enable == 0) return;
    uint8_t data[kAvTableBytes];
    uint32_t length = 0, revision = 0;
    if (readVirtualTable(ctx, kAvHardwareInfoKey, "Virtual Hardware Table Revision", "Virtual Hardware Table Data",
                         data, &length, &revision)) {
        setHardware(ctx, data, length, revision);
        found->hardware = true;
    }
    if (readVirtualTable(ctx, kAvMultimediaKey, "Virtual Multimedia Table Revision", "Virtual Multimedia Table Data",
                         data, &length, &revision)) {
        setMultimedia(ctx, data, length, revision);
        found->multimedia = true;
    }
    uint32_t clock = 0;
    if (AvReadRegistryDword(ctx, kAvFrequencyKey, "Virtual Reference Clock", &clock)) {
        ctx->referenceClock = clock & 0xFFFF;
        found->reference = true;
    }
}

// "$KVL", revision, block length (header included), then the table.
bool readBiosHardware(AVLibContext* ctx, uint32_t block) {
    uint8_t head[vbios::kKvlHeaderBytes];
    if (block == 0 || !AvReadBios(ctx, block, head, sizeof head)) return false;
    if (std::memcmp(head, vbios::kKvlSignature, 4) != 0) return false;
    const uint32_t length = head[vbios::kKvlLengthByte];
    // The block length counts the header, so it must be larger than the header for at least one
    // table byte to follow. These bounds also keep the subtraction below from wrapping and the
    // read within data.
    if (length < 1 || length > kAvTableBytes || length <= vbios::kKvlHeaderBytes) return false;
    uint8_t data[kAvTableBytes];
    const uint32_t bytes = length - vbios::kKvlHeaderBytes;
    if (!AvReadBios(ctx, block + vbios::kKvlHeaderBytes, data, bytes)) return false;
    setHardware(ctx, data, bytes, head[vbios::kKvlRevisionByte]);
    return true;
}

// Revision at M - 2, length at M - 1, the table from M.
bool readBiosMultimedia(AVLibContext* ctx, uint32_t m) {
    uint32_t length = 0, revision = 0;
    // An m below 2 covers the missing block, 0, and keeps m - 2 from wrapping.
    if (m < 2 || !biosByte(ctx, m - 1, &length) || !biosByte(ctx, m - 2, &revision)) return false;
    if (length < 1 || length > vbios::kMultimediaTableMaxBytes) return false;
    uint8_t data[kAvTableBytes];
    if (!AvReadBios(ctx, m, data, length)) return false;
    setMultimedia(ctx, data, length, revision);
    return true;
}

void readBiosTables(AVLibContext* ctx, Found* found) {
    uint32_t table = 0, extent = 0;
    if (!biosTable(ctx, &table, &extent)) return;
    // Only what the registry did not supply is read here. A table that fails its checks leaves its
    // flag false, and AVLibReadTables then falls back: default bytes for hardware, an empty
    // multimedia table.
    if (!found->hardware && extent >= kHardwareTableMinExtent)
        found->hardware = readBiosHardware(ctx, tableBlock(ctx, table, offsetof(vbios::BiosTable, InfoBlock)));
    if (!found->multimedia && extent >= kMultimediaTableMinExtent)
        found->multimedia = readBiosMultimedia(ctx, tableBlock(ctx, table, offsetof(vbios::BiosTable, CvBlock)));
    if (!found->reference) {
        const uint32_t p = tableBlock(ctx, table, offsetof(vbios::BiosTable, ReferenceClockBlock));
        uint32_t clock = 0;
        if (p && biosWord(ctx, p + vbios::kReferenceClockWord, &clock)) {
            ctx->referenceClock = clock;
            found->reference = true;
        }
    }
}

// ---- clocks ----

uint32_t readPll(const AVLibContext* ctx, uint32_t index) {
    return ctx->hooks.readPll ? ctx->hooks.readPll(ctx->hwDeviceExtension, index & kPllIndexBits) : 0;
}

// Sources 1-4 divide by 1, 2, 4, 8; every other source runs undivided.
uint32_t postDivider(uint32_t source) { return (source >= 1 && source <= 4) ? 1u << (source - 1) : 1u; }

// Reference times feedback times ten, over post times divider: 2700, 200, 2 and 12 in parameter
// order give 5400000 / 24 = 225000. A zero divider yields 0 instead of a division fault.
uint32_t clockOf(uint32_t reference, uint32_t feedback, uint32_t post, uint32_t divider) {
    const uint64_t divisor = uint64_t{post} * divider;
    if (divisor == 0) return 0;
    return static_cast<uint32_t>(uint64_t{reference} * feedback * 10 / divisor);
}

struct SourceReport {
    uint32_t source, value;
};
// Sources 1 to 4 have no row and take the caller's fallback, 2 for memory and 1 for core. A core
// source of 7 reports 2 as well, since the core then takes the memory clock.
constexpr SourceReport kMemorySourceReports[] = {{0, 0xDAB3}, {5, 0xDABA}, {6, 0xDAB6}, {7, 0xDABB}};
constexpr SourceReport kCoreSourceReports[] = {{0, 0xDAB4}, {5, 0xDAB5}, {6, 0xDAB6}, {7, 2}};

uint32_t reportOf(const SourceReport* rows, size_t count, uint32_t source, uint32_t otherwise) {
    for (size_t i = 0; i < count; ++i)
        if (rows[i].source == source) return rows[i].value;
    return otherwise;
}

void readClocks(AVLibContext* ctx) {
    uint32_t table = 0, extent = 0, memorySource = kNoPllBlock, coreSource = kNoPllBlock;
    ctx->memoryClock = ctx->coreClock = 0;
    const uint32_t b = biosTable(ctx, &table, &extent) ? tableBlock(ctx, table, offsetof(vbios::BiosTable, ClockBlock))
                                                       : 0;
    uint8_t block[sizeof(vbios::ClockBlock)];
    // The last word needed starts at byte 40, so 42 bytes are read. If there is no block or the
    // read fails, both clocks stay 0.
    if (b && AvReadBios(ctx, b, block, kMemoryDivider + 2)) {
        const uint32_t feedback = readPll(ctx, kPllFeedback);
        // Two multipliers share the register: bits 8 to 15 for memory and 16 to 23 for core, each
        // doubled. A value of 0x00645000 gives fm = 2 * 80 = 160 and fc = 2 * 100 = 200.
        const uint32_t fm = 2 * ((feedback >> 8) & 0xFF), fc = 2 * ((feedback >> 16) & 0xFF);
        const uint32_t ms = readPll(ctx, kPllMemorySource) & 7;
        ctx->memoryClock = clockOf(le16(block + kMemoryReference), fm, postDivider(ms), le16(block + kMemoryDivider));
        const uint32_t cs = readPll(ctx, kPllCoreSource) & 7;
        // Core source 7 copies the memory clock, so that one has to be worked out first.
        ctx->coreClock = cs == kCoreFollowsMemory
                             ? ctx->memoryClock
                             : clockOf(le16(block + kCoreReference), fc, postDivider(cs), le16(block + kCoreDivider));
        memorySource = reportOf(kMemorySourceReports, std::size(kMemorySourceReports), ms, 2);
        coreSource = reportOf(kCoreSourceReports, std::size(kCoreSourceReports), cs, 1);
    }
    if (!ctx->options.outDebugRegistry) return;
    AvWriteRegistryDword(ctx, kOptionsKey, "Mem Clk", ctx->memoryClock);
    AvWriteRegistryDword(ctx, kOptionsKey, "Core Clk", ctx->coreClock);
    AvWriteRegistryDword(ctx, kOptionsKey, "Mem Clk Source", memorySource);
    AvWriteRegistryDword(ctx, kOptionsKey, "Core Clk Source", coreSource);
}

void writeTables(AVLibContext* ctx) {
    AvWriteRegistryDword(ctx, kAvHardwareInfoKey, "Hardware Table Length", ctx->hardwareTableLength);
    AvWriteRegistryDword(ctx, kAvHardwareInfoKey, "Hardware Table Revision", ctx->hardwareTableRevision);
    AvWriteRegistry(ctx, kAvHardwareInfoKey, "Hardware Table Data", ctx->hardwareTable, ctx->hardwareTableLength);
    AvWriteRegistryDword(ctx, kAvMultimediaKey, "Multimedia Table Length", ctx->multimediaTableLength);
    // With no multimedia table only the length of 0 is written; data and revision values from an
    // earlier run are left, so a reader must check the length first.
    if (ctx->multimediaTableLength == 0) return;
    AvWriteRegistry(ctx, kAvMultimediaKey, "Multimedia Table Data", ctx->multimediaTable, ctx->multimediaTableLength);
    AvWriteRegistryDword(ctx, kAvMultimediaKey, "Multimedia Table Revision", ctx->multimediaTableRevision);
}

// The Philips decoder child's name: the option's text, else by OS version.
void setPhilipsName(AVLibContext* ctx) {
    uint16_t* name = ctx->tables.philipsName;
    std::memset(name, 0, sizeof ctx->tables.philipsName);
    const char* text = ctx->options.philipsEnumId[0] ? ctx->options.philipsEnumId
                       : ctx->osVersion >= kPhilipsXpVersion ? "phildecN"
                                                             : "phildec";
    // Stops one short of the array so that the zero from the memset ends the name. The cast keeps
    // characters above 0x7F from being sign-extended into the 16-bit name.
    for (uint32_t i = 0; i + 1 < kAvPhilipsNameChars && text[i]; ++i) name[i] = static_cast<unsigned char>(text[i]);
}

// ---- detection ----

struct TableFields {
    uint32_t tuner, decoder, audio;
    bool tunerFlag, decoderOption;
};

// The fields of a multimedia table by its revision; false for a table that
// cannot be read.
bool tableFields(const uint8_t* table, uint32_t tableBytes, uint32_t length, uint32_t revision, TableFields* f) {
    if (revision > 1 || length < 1 || length > kAvTableBytes || table == nullptr) return false;
    // The copy is zero-padded, so fields past the end of a short table read as 0. A revision 1
    // table of five bytes has no byte 5, so its decoder is 0, which detectedWord rejects.
    uint8_t t[kAvTableBytes] = {};
    std::memcpy(t, table, std::min(length, tableBytes));
    // Revision 0 gives the tuner a whole byte and has neither flag; revision 1 places the fields
    // differently, so the same bytes mean other parts. A first byte of 0x42 is tuner 2 under
    // revision 1 but tuner 66 under revision 0.
    if (revision == 0) {
        *f = TableFields{t[0], t[2] & 7u, t[3] & 0xFu, false, false};
    } else {
        *f = TableFields{t[0] & 0x1Fu, t[5] & 0xFu, t[1] & 0xFu, (t[3] & 0x80) != 0, (t[4] & 0x60) != 0};
    }
    return true;
}

bool isListedTuner(uint32_t tuner) {
    return std::find(std::begin(kListedTuners), std::end(kListedTuners), tuner) != std::end(kListedTuners);
}

// The detected word from the part types; false for a decoder it does not
// know (the word stays 0).
bool detectedWord(const TableFields& f, uint32_t* word) {
    *word = 0;
    // Types 2, 3 and 6 bring a companion, type 7 does not. Decoder 3 with flagged tuner 2 and
    // audio 15 gives decoder, tuner, listed tuner and companion, without audio.
    bool companion = false;
    switch (f.decoder) {
    case 2:
    case 3: *word |= kAvHwDecoder, companion = true; break;
    case 6:
        *word |= kAvHwDecoder6 | (f.decoderOption ? kAvHwDecoderOption : 0);
        companion = true;
        break;
    case 7: *word |= kAvHwDecoder; break;
    default: return false;
    }
    const uint32_t tuner = f.tuner == kNoTuner ? 0 : f.tuner;
    if (tuner != 0) {
        *word |= kAvHwTuner;
        // A listed tuner without the flag sets neither the listed nor the other bit, so of the
        // tuner children only the first applies.
        if (!isListedTuner(tuner)) *word |= kAvHwOtherTuner;
        else if (f.tunerFlag) *word |= kAvHwListedTuner;
        if (f.audio != kAudioNone) *word |= kAvHwAudio;
    } else if (f.audio == kAudioWithoutTuner) {
        *word |= kAvHwAudio;
    }
    if (companion) *word |= kAvHwCompanion;
    return true;
}

// ---- children ----

// "PnP ID Version": at most two characters, "xx" when absent or longer.
void versionText(AVLibContext* ctx, char (&text)[kVersionChars]) {
    char buffer[2 * (kVersionChars + 1)] = {};
    uint32_t size = sizeof buffer;
    text[0] = text[1] = 'x';
    if (!AvReadRegistry(ctx, kAvConfigKey, "PnP ID Version", buffer, &size, true)) return;
    const uint32_t chars = static_cast<uint32_t>(strnlen(buffer, size));
    if (chars > kVersionChars) return;
    text[0] = chars > 0 ? buffer[0] : 0;
    text[1] = chars > 1 ? buffer[1] : 0;
}

uint32_t decoderTypeSetting(AVLibContext* ctx) {
    uint32_t value = 0, size = sizeof value;
    // AVLibDetectHardware stores this value as 16 bits, hence the mask. An absent value gives 0,
    // which matches no decoder row.
    if (!AvReadRegistry(ctx, kAvConfigKey, "Decoder Type", &value, &size, false)) return 0;
    return value & 0xFFFF;
}

const DecoderRow* decoderRow(uint32_t type) {
    for (const DecoderRow& row : kDecoders)
        if (row.type == type) return &row;
    return nullptr;
}

void putDescriptor(uint8_t* descriptor, uint32_t capacity, const void* bytes, uint32_t length) {
    if (descriptor) std::memcpy(descriptor, bytes, std::min(capacity, length));
}

}  // namespace

uint32_t AvStartTables(AVLibContext* ctx) {
    ctx->interfaces.fieldMode = 1;
    setPhilipsName(ctx);
    AVLibReadTables(ctx);
    return kAvStarted;
}

void AVLibReadTables(AVLibContext* ctx) {
    // Lengths of 0 mark both tables as absent, so a repeated call does not keep results of the
    // last one; the multimedia length stays 0 if no source has a table.
    ctx->hardwareTableLength = ctx->multimediaTableLength = 0;
    ctx->hardwareTableRevision = ctx->multimediaTableRevision = 0;
    ctx->referenceClock = 0;
    Found found{};
    readVirtualTables(ctx, &found);
    readBiosTables(ctx, &found);
    if (!found.hardware) setHardware(ctx, kDefaultHardware, sizeof kDefaultHardware, kDefaultHardwareRevision);
    // The bus kind is byte 3 of the hardware table, read only when the table reaches it. Any value
    // other than the two known kinds becomes kAvBusNone.
    const uint32_t bus = ctx->hardwareTableLength > 3 ? ctx->hardwareTable[3] : 0;
    ctx->tables.vipKind = (bus == kAvBusOther || bus == kAvBusVip) ? bus : kAvBusNone;
    readClocks(ctx);
    writeTables(ctx);
    if (!found.reference) ctx->referenceClock = kAvDefaultReferenceClock;
    char text[5];
    AvReferenceClockText(ctx->referenceClock, text);
    AvWriteRegistry(ctx, kAvFrequencyKey, "Reference Clock", text, sizeof text);
}

void AvReferenceClockText(uint32_t clock, char (&text)[5]) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    char digits[8];
    uint32_t n = 0;
    // Masking to 16 bits limits the text to four digits, which with the terminator fills the five
    // bytes. Digits come out lowest first and are then reversed; 0x5B becomes 5B, a zero byte and
    // two question marks, and 0 still yields one digit.
    clock &= 0xFFFF;
    do {
        digits[n++] = kDigits[clock & 0xF];
        clock >>= 4;
    } while (clock);
    uint32_t i = 0;
    while (n) text[i++] = digits[--n];
    text[i++] = 0;
    while (i < sizeof text) text[i++] = '?';
}

uint32_t AVLibDetectHardware(AVLibContext* ctx, const AvDetectionInput* supplied, AvDetection* out) {
    *out = AvDetection{};
    // The probe never finds an answering part on these boards: its code is
    // always "no answer", which sends detection to the multimedia table.
    out->code = supplied ? supplied->code : kProbeAnswer;
    const uint32_t probe = supplied ? supplied->probe : kProbeAnswer;
    TableFields f{};
    switch (out->code) {
    // The probe value carries the tuner in its low four bits and an audio choice in bit 4: 0x12
    // gives tuner 2, decoder 2, audio 4, and 0x02 the same with audio 3.
    case kCodeProbedDecoder: f = TableFields{probe & 0xF, 2, (probe & 0x10) ? 4u : 3u, false, false}; break;
    case kCodeFromTable:
    case kCodeNoAnswer: {
        const bool read = supplied ? tableFields(supplied->table, supplied->tableBytes, supplied->length,
                                                 supplied->revision, &f)
                                   : tableFields(ctx->multimediaTable, kAvTableBytes, ctx->multimediaTableLength,
                                                 ctx->multimediaTableRevision, &f);
        if (!read) return 0;
        break;
    }
    case kCodeDecoderOnly: f = TableFields{probe & 0xF, 2, 0, false, false}; break;
    default: return 0;
    }
    out->decoderType = f.decoder;
    out->tunerType = f.tuner;
    out->audioType = f.audio;
    detectedWord(f, &out->detected);
    return 1;
}

void AVLibDetectHardware(AVLibContext* ctx) {
    AvDetection d{};
    const uint32_t found = AVLibDetectHardware(ctx, nullptr, &d);
    ctx->tables.detectionCode = d.code;
    ctx->tables.decoderType = d.decoderType;
    ctx->tables.tunerType = d.tunerType;
    ctx->tables.audioType = d.audioType;
    if (AvFeatureOff(ctx, kAvSecondary) || !found) {
        ctx->detectedHardware = 0;
        AvWriteRegistryDword(ctx, kAvConfigKey, "Hardware Detection", 0);
        return;
    }
    // The decoder child is named from this registry value and not from ctx->tables, so it must be
    // written before children are enumerated.
    const uint16_t type = static_cast<uint16_t>(d.decoderType);
    AvWriteRegistry(ctx, kAvConfigKey, "Decoder Type", &type, sizeof type);
    ctx->detectedHardware = d.detected;
}

uint32_t AVLibGetChildDescriptor(void* context, void* enumInfo, uint32_t* type, uint8_t* descriptor, uint32_t* uid) {
    auto* ctx = static_cast<AVLibContext*>(context);
    const auto* info = static_cast<const VIDEO_CHILD_ENUM_INFO*>(enumInfo);
    if (ctx == nullptr || info == nullptr) return kNoMoreChildren;
    // The first nonzero index asked for becomes the base of the child table: if it is 5, then 5 is
    // row 0 and 6 is row 1. Lower indexes are turned away before the subtraction, which would
    // wrap.
    if (ctx->firstChildIndex == 0) ctx->firstChildIndex = info->ChildIndex;
    if (info->ChildIndex < ctx->firstChildIndex) return kNoChildHere;
    const uint32_t position = info->ChildIndex - ctx->firstChildIndex;
    char version[kVersionChars];
    versionText(ctx, version);
    if (position >= kChildCount) return kNoMoreChildren;
    const ChildRow& row = kChildren[position];
    if (!(ctx->detectedHardware & row.needs)) return kNoChildHere;
    const char* name = row.name;
    uint32_t id = row.uid;
    const uint32_t capacity = descriptor ? info->ChildDescriptorSize : 0;
    if (name == nullptr) {
        const DecoderRow* decoder = decoderRow(decoderTypeSetting(ctx));
        if (decoder == nullptr) return kNoChildHere;
        // The decoder row's own uid is 0, so the id must come from the decoder table. A Philips
        // name is copied as it stands, without the version characters.
        id = decoder->uid;
        name = decoder->name;
        if (name == nullptr)
            putDescriptor(descriptor, capacity, ctx->tables.philipsName, sizeof ctx->tables.philipsName);
    }
    if (name) {
        // Eight name characters, two version characters and a zero make 22 bytes; with the default
        // version the tuner child reads NTkvlvtuxx.
        uint16_t wide[kDescriptorBytes / 2] = {};
        for (uint32_t i = 0; i < kNameChars; ++i) wide[i] = static_cast<unsigned char>(name[i]);
        for (uint32_t i = 0; i < kVersionChars; ++i) wide[kNameChars + i] = static_cast<unsigned char>(version[i]);
        putDescriptor(descriptor, capacity, wide, kDescriptorBytes);
    }
    if (type) *type = kChildOther;
    if (uid) *uid = id;
    return kMoreChildren;
}
