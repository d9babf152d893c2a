// The TV object's set-up (see tv.h): classification of the adapter's
// encoder, the BIOS TV tables, the options, the standards with their
// persistence, the adjustment ranges and the mode rules.
#include "miniport/displays/tv.h"

#include <cstring>
#include <iterator>

#include "miniport/core/detect.h"
#include "miniport/core/services.h"
#include "miniport/displays/displays.h"
#include "miniport/displays/shared.h"

namespace hlxqm {

namespace {

constexpr uint32_t kTvObjectVersion = 1;
constexpr const char* kTvBanner = "[KVL LIB=TV2.LIB,73.3.2.1]";

// ---- chip families ----

bool familyIn(const TvContext* t, std::initializer_list<uint32_t> families) {
    for (uint32_t f : families)
        if (t->family == f) return true;
    return false;
}

}  // namespace

// identifyEncoder rewrites families 9 and 10 to 38 and 39, so for those adapters this answer turns
// from false to true part-way through the enable; code that depends on it has to run after the
// rewrite.
bool TvIsIndirectFamily(const TvContext* t) { return familyIn(t, {38, 39}); }
// An adapter that arrives as family 8 stops matching here, and in TvIsKt51, once identifyEncoder
// has moved it to 37. That happens for boards whose device id is not in kDeviceGroups.
bool TvIsExternalEncoderFamily(const TvContext* t) { return familyIn(t, {1, 2, 3, 5, 8, 21}); }
bool TvIsOnDieFamily(const TvContext* t) { return familyIn(t, {6, 7, 22, 23, 24, 42, 43, 44, 47, 48}); }
bool TvHasOnDieEncoder(const TvContext* t) { return t->family == 4 || TvIsOnDieFamily(t); }
bool TvIsLt40OrKt51(const TvContext* t) { return familyIn(t, {5, 8}); }
bool TvIsKt51(const TvContext* t) { return t->family == 8; }
bool TvIsMt61(const TvContext* t) { return t->family == 44; }
bool TvIsKt52OrPz3(const TvContext* t) { return familyIn(t, {47, 48}); }
bool TvIsLt42Class(const TvContext* t) { return familyIn(t, {42, 43, 47, 48}); }
bool TvIsIntegratedChipset(const TvContext* t) { return familyIn(t, {22, 23, 24}); }
bool TvIsFamily3Or21(const TvContext* t) { return familyIn(t, {3, 21}); }
// Kind 3 is preset by identifyEncoder from the board or family, and kind 1 is set when the bus
// probe answers with id 84. Kind 2, the indirect families, is not an encoder core.
bool TvIsEncoderCore(const TvContext* t) { return t->coreKind == 1 || t->coreKind == 3; }
bool TvIsExternalPath(const TvContext* t) { return (t->flags & tvflag::kExternalPath) != 0; }

TvContext* TvOf(DisplayContext* c) { return &c->tv; }

namespace {

// ---- standards ----

constexpr uint32_t kStandardBits[8] = {0x1, 0x8, 0x1000, 0x8, 0x10, 0x400, 0x2, 0x2000};

// TvBitToStandard: the index a standard bit selects, with the NTSC-J flag.
struct BitStandardRow {
    uint32_t bit;
    uint8_t standard;
    int8_t ntscJ;  // 1 set, 0 clear, -1 leave
};
constexpr BitStandardRow kBitStandards[] = {
    {0x1, 0, 0},    {0x4, 0, 0},    {0x2, 0, 1},    {0x8, 1, -1},   {0x20, 1, -1},   {0x40, 1, -1},
    {0x80, 1, -1},  {0x100, 1, -1}, {0x200, 1, -1}, {0x800, 1, -1}, {0x2000, 1, -1}, {0x10, 4, -1},
    {0x400, 5, -1}, {0x1000, 2, -1},
};

// Matches one exact bit, so a mask with two bits set finds no row and yields 0 with the NTSC-J
// flag left as it was. Bits 0x1 and 0x2 both yield standard 0 and differ only in the flag: 0x2
// sets it, 0x1 clears it.
uint32_t bitToStandard(TvContext* t, uint32_t bit) {
    for (const BitStandardRow& r : kBitStandards) {
        if (r.bit != bit) continue;
        if (r.ntscJ == 1) t->flags |= tvflag::kNtscJ;
        if (r.ntscJ == 0) t->flags &= ~tvflag::kNtscJ;
        return r.standard;
    }
    return 0;
}

// TvBitToBiosCode: {bit, BIOS scan, format 8, format 4}.
struct BiosCodeRow {
    uint32_t bit;
    uint8_t scan, format8, format4;
};
constexpr BiosCodeRow kBiosCodes[] = {
    {0x1, 0x10, 0, 0},          {0x2, 0x50, 0x10, 0},       {0x4, 0x12, 0x20, 0},      {0x8, 0x20, 2, 2},
    {0x10, 0x40, 3, 3},         {0x20, 0x21, 4, 4},         {0x40, 0x22, 5, 5},        {0x80, 0x23, 6, 6},
    {0x100, 0x24, 7, 7},        {0x200, 0x25, 8, 8},        {0x400, 0x26, 0, 0},       {0x800, 0x27, 0xC, 0xC},
    {0x1000, 0x30, 1, 1},       {0x2000, 0x28, 0xA, 0xA},   {0x4000, 0x10, 0xB, 0xB},  {0x8000, 0x10, 0x1B, 0xB},
    {0x10000, 0x10, 0x2B, 0xB}, {0x20000, 0x10, 0x3B, 0xB},
};

// Three sources of the code, tried in order: the scan column when the BIOS scan flag is set, the
// column for format 8 or 4, and otherwise the top byte of the bit itself. That last case gives 0
// for each bit listed in kBiosCodes, since the highest is 0x20000.
uint8_t bitToBiosCode(const TvContext* t, uint32_t bit) {
    if (!t->biosScanFlag && t->biosTvFormat != 8 && t->biosTvFormat != 4) return static_cast<uint8_t>(bit >> 24);
    for (const BiosCodeRow& r : kBiosCodes)
        if (r.bit == bit) return t->biosScanFlag ? r.scan : t->biosTvFormat == 8 ? r.format8 : r.format4;
    // Reached for a bit with no row; 0x10 is the same scan code that bit 0x1 has.
    return t->biosScanFlag ? 0x10 : 0;
}

// ---- the mode table ----

struct TvModeEntry {
    uint16_t width, height;
    uint8_t valid, overscanNtsc, overscanPal, lockedNtsc, lockedPal;
};
constexpr TvModeEntry kTvModes[16] = {
    {320, 200, 1, 0, 0, 0, 0},  {320, 240, 1, 0, 0, 0, 0},  {400, 300, 1, 0, 0, 0, 0},  {512, 384, 1, 0, 0, 0, 0},
    {512, 768, 1, 0, 0, 0, 0},  {640, 350, 1, 0, 0, 0, 0},  {640, 400, 1, 0, 0, 0, 0},  {640, 480, 1, 1, 1, 1, 1},
    {704, 480, 0, 0, 0, 0, 0},  {720, 480, 1, 1, 0, 1, 0},  {720, 576, 1, 0, 1, 0, 1},  {768, 576, 1, 0, 1, 0, 0},
    {800, 600, 1, 1, 1, 0, 0},  {848, 480, 1, 1, 1, 0, 0},  {1024, 480, 1, 0, 0, 0, 0}, {1024, 768, 1, 0, 0, 0, 0},
};

// ---- ROM reads: a table not wholly inside the image is missing ----

bool romHas(const TvContext* t, uint32_t offset, uint32_t bytes) {
    // The subtraction cannot wrap because offset is already known to be below romLength, whereas
    // offset + bytes could. With a 0x10000-byte image, a 2-byte read at 0xFFFF fails because 2
    // exceeds the 1 byte left.
    return t->romBase != nullptr && offset < t->romLength && bytes <= t->romLength - offset;
}
// On failure *out is left alone, here and in rom16, so callers that ignore the result rely on
// having initialised the variable to 0.
bool rom8(const TvContext* t, uint32_t offset, uint32_t* out) {
    if (!romHas(t, offset, 1)) return false;
    *out = t->romBase[offset];
    return true;
}
// Words are stored low byte first and need no alignment: bytes 0x34, 0x12 give 0x1234.
bool rom16(const TvContext* t, uint32_t offset, uint32_t* out) {
    if (!romHas(t, offset, 2)) return false;
    *out = t->romBase[offset] | uint32_t{t->romBase[offset + 1]} << 8;
    return true;
}
// The BIOS pointer table (the header the word at 0x48 names); 0 for none.
uint32_t pointerTable(const TvContext* t) {
    uint32_t p = 0;
    return rom16(t, 0x48, &p) ? p : 0;
}

// Only the low eight bits of the argument count, although some callers pass a whole word. One BIOS
// bit can stand for several standard bits: 0x02 becomes 0xBE8, seven bits that bitToStandard folds
// to standard 1. For an on-die family, byte 0x03 therefore gives 0xBE9.
uint32_t biosStandardsToBits(const TvContext* t, uint32_t byte) {
    const bool external = TvIsExternalEncoderFamily(t), indirect = TvIsIndirectFamily(t);
    const bool onDieLike = TvHasOnDieEncoder(t) || TvIsLt40OrKt51(t);
    uint32_t bits = 0;
    if (byte & 0x01) bits |= 0x1;
    if (byte & 0x02) bits |= external ? 0x2BE8 : 0xBE8;
    if (byte & 0x04) bits |= 0x1000;
    if (byte & 0x08) bits |= 0x400;
    if (byte & 0x10) bits |= 0x2;
    if (byte & 0x20) bits |= t->family == 40 ? 0x10 : 0x8;
    // Bits 0x40 and 0x80 carry the same two standards in opposite order for the on-die and
    // indirect groups: 0x40 means 0x10 for the first and 0x2000 for the second. Families in
    // neither group get nothing from them.
    if (byte & 0x40) bits |= onDieLike ? 0x10 : indirect ? 0x2000 : 0;
    if (byte & 0x80) bits |= onDieLike ? 0x2000 : indirect ? 0x10 : 0;
    return bits;
}

// TvReadBiosTvTable.
bool readBiosTvTable(TvContext* t) {
    const uint32_t p = pointerTable(t);
    if (p == 0) return false;
    uint32_t table = 0, word = 0, byte = 0;
    if (TvIsExternalEncoderFamily(t) || TvHasOnDieEncoder(t)) {
        // Checking all 12 bytes once is what lets the reads up to table + 11 below go without
        // testing their results.
        if (!rom16(t, p + 0x32, &table) || table == 0 || !romHas(t, table, 12)) return false;
        uint32_t signature = 0, length = 0, version = 0;
        rom16(t, table + 1, &signature);
        rom16(t, table + 4, &length);
        if (signature != 0x5654 || length < 12) return false;
        rom8(t, table + 3, &version);
        // An unknown table version is not a failure. Both masks stay 0, which standardRange turns
        // into the full 0x3FFF, and referenceClock keeps the 0 it had from TvEnable's clearing.
        if (version != 1) {
            t->supportedStandards1 = t->supportedStandards2 = 0;
            return true;
        }
        uint32_t b10 = 0, b11 = 0, b9 = 0;
        rom8(t, table + 10, &b10);
        rom8(t, table + 11, &b11);
        rom8(t, table + 9, &b9);
        t->supportedStandards1 = biosStandardsToBits(t, b10);
        t->supportedStandards2 = biosStandardsToBits(t, b11);
        // Bits 2 to 4 of the byte: 0x0C gives 3. The field can hold up to 7, and 5 to 7 are
        // rejected by the return below.
        t->referenceClock = static_cast<uint8_t>((b9 >> 2) & 7);
        return t->referenceClock <= 4;
    }
    uint32_t v = 0;
    // A zero low nibble at this byte ends the read as a failure, before any mask is filled in.
    if (!rom16(t, p + 0x48, &v) || !rom8(t, v + 7, &byte) || (byte & 0xF) == 0) return false;
    if (t->family == 40) {
        if (rom16(t, p + 0x36, &word)) t->supportedStandards2 = biosStandardsToBits(t, word);
        t->supportedStandards1 = 0;
    } else {
        // Looks at byte offsets 0 to 124 of the pointer table, so that the four characters end
        // within its first 128 bytes. The first match ends the search even if its record cannot be
        // read; the masks and the scan flag then stay as they were.
        for (uint32_t i = 0; i + 4 <= 128 && romHas(t, p + i, 4); ++i) {
            if (std::memcmp(t->romBase + p + i, "$TVS", 4) != 0) continue;
            uint32_t r = 0, s1 = 0, s2 = 0, scan = 0;
            if (rom16(t, p + i + 4, &r) && rom16(t, r + 4, &s1) && rom16(t, r + 6, &s2) && rom8(t, r + 8, &scan)) {
                t->supportedStandards1 = biosStandardsToBits(t, s1);
                t->supportedStandards2 = biosStandardsToBits(t, s2);
                // This flag later decides whether recordBiosStandard reports a change through a
                // video BIOS call, and which column bitToBiosCode uses.
                t->biosScanFlag = static_cast<uint8_t>(scan);
            }
            break;
        }
    }
    if (!rom16(t, p + 0x30, &word) || word == 0xFFFF) return false;
    // Two bits, so the value is 0 to 3 and needs no upper check as in the other branch: a word of
    // 0x00C0 gives 3.
    t->referenceClock = static_cast<uint8_t>((word >> 6) & 3);
    return true;
}

// The "$TVS" record of the external-encoder and on-die families.
void readTvsRecord(TvContext* t) {
    const uint32_t p = pointerTable(t);
    if ((t->family == family::KT52 || t->family == family::PZ3) && !(t->flags & tvflag::kOverride)) {
        uint32_t x = 0, b4 = 0, w = 0;
        if (rom16(t, p + 0x50, &x) && x != 0) {
            // This flag is set before the test of the low nibble of the word's high byte, so a
            // value of 1 there clears it again together with the two flags identifyEncoder set.
            if (t->family == family::KT52 && rom8(t, x + 4, &b4) && (b4 & 0x20)) t->flags |= tvflag::kSecondDetectTriple;
            if (rom16(t, x, &w) && ((w >> 8) & 0xF) == 1)
                t->flags &= ~(tvflag::kStrapRouting | tvflag::kSecondDetectPass | tvflag::kSecondDetectTriple);
        }
    }
    if (TvIsMt61(t)) t->flags |= tvflag::kSecondDetectTriple;
    uint32_t record = 0, b5 = 0, b6 = 0;
    // With the override flag readBiosTvTable was skipped, so the pointer table may be missing here
    // and p has to be tested. The record is expected at one fixed place, 58 bytes in, and is not
    // searched for.
    if (p != 0 && romHas(t, p + 58, 4) && std::memcmp(t->romBase + p + 58, "$TVS", 4) == 0 &&
        rom16(t, p + 62, &record) && rom8(t, record + 5, &b5) && rom8(t, record + 6, &b6)) {
        t->biosTvByte = static_cast<uint8_t>(b5);
        t->biosConfigRegister = static_cast<uint8_t>(b6);
        // The top three bits plus one, so 1 to 8: a byte of 0xE0 gives format 8 and 0x60 gives
        // format 4, the two formats bitToBiosCode has columns for.
        t->biosTvFormat = static_cast<uint8_t>(((b5 >> 5) & 7) + 1);
    } else {
        // Zero tells recordBiosStandard that there is no configuration register to write.
        t->biosConfigRegister = 0;
    }
    if (TvIsExternalEncoderFamily(t)) TvWriteMmio(t, 1, 22, TvReadMmio(t, 1, 22) | 0x1000);
}

// TvMemoryClockMHz x 1000 (kHz-ish units as the enable compares them); false
// when the BIOS gives no PLL information or a reference divider of 0.
bool memoryClock(TvContext* t, uint32_t* clock) {
    const uint32_t p = pointerTable(t);
    uint32_t pll = 0, frequency = 0, divider = 0;
    if (p == 0 || !rom16(t, p + 48, &pll) || !rom16(t, pll + 26, &frequency) || !rom16(t, pll + 28, &divider) ||
        divider == 0)
        return false;
    static constexpr uint32_t kPost[8] = {1, 1, 2, 4, 8, 3, 5, 6};
    // Register 2 is written before each read of register 3 to choose what it returns. The masks
    // force the low byte to exactly 0x0A and then 0x0F whatever old held, and old is put back
    // afterwards so the selection is left as it was found.
    const uint32_t old = TvReadMmio(t, 1, 2);
    TvWriteMmio(t, 1, 2, (old & ~0xF5u) | 0x10A);
    const uint32_t feedbackWord = TvReadMmio(t, 1, 3);
    TvWriteMmio(t, 1, 2, (old & ~0xF0u) | 0x10F);
    const uint32_t post = kPost[TvReadMmio(t, 1, 3) & 7];
    TvWriteMmio(t, 1, 2, old);
    const uint64_t feedback = (feedbackWord >> 16) & 0x1FF;
    *clock = static_cast<uint32_t>(uint64_t{frequency} * feedback * 2 * 10 / (uint64_t{post} * divider));
    return true;
}

// TvReadStandardStraps.
void readStandardStraps(TvContext* t) {
    uint32_t standard = tvstd::kNtsc;
    bool ntscJ = false;
    if (TvIsExternalEncoderFamily(t)) {
        const uint32_t code = TvIsKt51(t) ? TvReadMmioByte(t, 42) : (TvReadMmioByte(t, 19) >> 2) & 3;
        switch (code & 0xF) {
        case 2: standard = tvstd::kPal; break;
        case 3: standard = tvstd::kPalM; break;
        case 4: standard = tvstd::kPal60; break;
        case 5: ntscJ = true; break;
        case 6: standard = tvstd::kPalScart; break;
        default: break;
        }
    } else if (TvHasOnDieEncoder(t)) {
        const uint32_t code = TvReadMmioByte(t, t->family == 4 ? 35 : 42);
        // Lets through bytes whose low nibble is 1 to 8, so k below runs from 0 to 7. A byte of 0
        // wraps to 0xFFFFFFFF, has bit 3 set and keeps the NTSC default. Code 5 gives k = 4:
        // standard 0 with NTSC-J.
        if (!((code - 1) & 0x8)) {
            constexpr uint8_t kOnDie[8] = {0, 1, 2, 5, 0, 3, 4, 1};
            const uint32_t k = ((code & 0xF) - 1) & 0xFF;
            if (k < 8) {
                standard = kOnDie[k];
                ntscJ = k == 4;
            }
        }
    } else {
        const uint32_t code = TvReadMmioByte(t, 1161) & 0xF;
        // Must stay the inverse of the last table in writeScratchStandard: standard 3 is written
        // there as 9 and entry 9 here gives 3 back. The on-die pair of tables matches in the same
        // way.
        constexpr uint8_t kOther[10] = {0, 1, 2, 5, 0, 4, 1, 0, 0, 3};
        if (code <= 9) {
            standard = kOther[code];
            ntscJ = code == 4;
        }
    }
    t->standard = static_cast<uint8_t>(standard);
    if (ntscJ) t->flags |= tvflag::kNtscJ;
    else t->flags &= ~tvflag::kNtscJ;
    // The bit keeps NTSC-J apart from NTSC, which t->standard alone does not.
    t->currentStandardBit = TvStandardToBit(ntscJ ? tvstd::kNtscJ : standard);
}

// TvProbeEncoder.
uint32_t probeEncoder(TvContext* t) {
    if (t->flags & tvflag::kVip) {
        for (uint32_t slot = 0; slot < 4; ++slot) {
            t->image.vipSlot = static_cast<uint8_t>(slot);
            uint32_t id = 0;
            if (TvExtReadVip(t, 0, &id) && id == 0x4D541C4E) return 84;
        }
        t->image.vipSlot = 0;
        return 0;
    }
    constexpr uint8_t kPairs[4][2] = {{8, 24}, {12, 28}, {32, 48}, {36, 52}};
    for (const auto& pair : kPairs) {
        t->image.i2cSelect = pair[0];
        t->image.i2cData = pair[1];
        // The id is read three registers above the select register, for example at 11 for the
        // first pair. A value outside the known list counts as no chip, and the next pair is
        // tried.
        const uint32_t id = TvI2cReadByte(t, pair[0] + 3u);
        if (id == 11 || id == 26 || id == 27 || id == 48 || id == 49 || id == 84) return id;
    }
    t->image.i2cSelect = t->image.i2cData = 0;
    return 0;
}

// The device-id groups of the boards whose encoder path is known.
enum class TvGroup : uint8_t { Mt61, Kt51OrLt40, Oldest, CoreLt41, CoreLt42, Other };
struct DeviceGroupRow {
    uint16_t deviceId;
    TvGroup group;
};
constexpr DeviceGroupRow kDeviceGroups[] = {
    {0x6B21, TvGroup::Mt61},     {0x6B31, TvGroup::Mt61},       {0x6A21, TvGroup::Mt61},
    {0x6A31, TvGroup::Mt61},     {0x7D10, TvGroup::Mt61},       {0x7D11, TvGroup::Mt61},
    {0x2A51, TvGroup::Kt51OrLt40}, {0x1A40, TvGroup::Kt51OrLt40}, {0x1A41, TvGroup::CoreLt41},
    {0x1A44, TvGroup::CoreLt41}, {0x1A42, TvGroup::CoreLt42},  {0x1010, TvGroup::Oldest},
    {0x1011, TvGroup::Oldest},
};
// The older board pair whose encoder bus reads back inverted.
constexpr uint16_t kInvertedI2cBoards[2] = {0x2A58, 0x2A59};

// The device id is looked up before the family, and only the low 16 bits of the word take part.
// identifyEncoder then checks that a listed board also has a family that fits its group.
TvGroup groupOf(const TvContext* t) {
    const uint32_t id = t->deviceWord & 0xFFFF;
    for (const DeviceGroupRow& r : kDeviceGroups)
        if (r.deviceId == id) return r.group;
    // Every board of the family the miniport admits carries the encoder core.
    if (TvIsMt61(t)) return TvGroup::Mt61;
    return TvGroup::Other;
}

// TvIdentifyEncoder; false when the enable must fail.
bool identifyEncoder(TvContext* t) {
    t->flags |= tvflag::kStrapRouting;
    t->coreKind = 0;
    if (!(t->flags & tvflag::kOverride)) t->flags |= tvflag::kSecondDetectPass;
    switch (groupOf(t)) {
    case TvGroup::Mt61:
        // A listed device id with a family from another group is a contradiction and ends the
        // enable, as it does in three of the other groups.
        if (!TvIsMt61(t)) return false;
        if (t->adapterWord2 == 1) t->flags |= tvflag::kDummyRead;
        t->encoderId = 84, t->coreKind = 3;
        break;
    case TvGroup::Kt51OrLt40:
        if (!TvIsLt40OrKt51(t)) return false;
        t->flags = (t->flags & ~tvflag::kAvLib) | tvflag::kVip | tvflag::kExternalPath;
        break;
    case TvGroup::Oldest: t->flags |= tvflag::kFastMemory | tvflag::kExternalPath; break;
    case TvGroup::CoreLt41:
        if (!familyIn(t, {6, 7, 22, 23, 24})) return false;
        t->encoderId = 84, t->coreKind = 3;
        break;
    case TvGroup::CoreLt42:
        if (!familyIn(t, {42, 43, 47, 48})) return false;
        t->encoderId = 84, t->coreKind = 3;
        break;
    case TvGroup::Other:
        // Families 9, 10 and 11 are renumbered to 38, 39 and 40, the numbers the rest of the code
        // tests for. Family 8 falls to the last branch, gets kExternalPath and is renumbered just
        // below.
        if (t->family == 4) t->encoderId = 84, t->coreKind = 3;
        else if (t->family == 9) t->family = 38, t->coreKind = 2, t->encoderId = 24;
        else if (t->family == 10) t->family = 39, t->coreKind = 2, t->encoderId = 25;
        else if (t->family == 11) t->family = 40, t->flags |= tvflag::kExternalPath;
        else t->flags |= tvflag::kExternalPath;
        if (t->family == 8) {
            t->family = 37;
            const uint32_t id = t->deviceWord & 0xFFFF;
            // The test sits inside the family 8 branch, so another family with one of these device
            // ids does not get the inversion.
            if (id == kInvertedI2cBoards[0] || id == kInvertedI2cBoards[1]) t->flags |= tvflag::kI2cInvert;
        }
        break;
    }
    TvChooseI2cRegisters(t);
    if (!TvIsExternalEncoderFamily(t) && !TvHasOnDieEncoder(t)) {
        TvWriteMmio(t, 1, 296, TvReadMmio(t, 1, 296) | 0x8000000);
        t->variant = 0;
    }
    if (t->flags & tvflag::kOverride) {
        // With a forced standard both masks shrink to its one bit, so standardRange offers nothing
        // else. The bit must be taken before the next line folds kNtscJ into kNtsc plus a flag, or
        // it would come out as plain NTSC.
        t->supportedStandards1 = t->supportedStandards2 = t->currentStandardBit = TvStandardToBit(t->standard);
        if (t->standard == tvstd::kNtscJ) t->standard = tvstd::kNtsc, t->flags |= tvflag::kNtscJ;
    } else if (!readBiosTvTable(t)) {
        return false;
    }
    if (TvIsExternalEncoderFamily(t) || TvHasOnDieEncoder(t)) readTvsRecord(t);
    if (t->flags & tvflag::kFastMemory) {
        uint32_t clock = 0;
        // Without the BIOS PLL figures the memory clock is unknown and the
        // encoder's FIFO cannot be sized: no TV.
        if (!memoryClock(t, &clock)) return false;
        // The division drops the remainder: a clock of 100999 still counts as 100 and clears the
        // flag, while 101000 keeps it.
        if (clock / 1000 <= 100) t->flags &= ~tvflag::kFastMemory;
    }
    // Families 5 and 8 are left out because kVip was already set for them by their board group.
    // The others read it from the register here, ahead of probeEncoder, which picks its bus by it.
    if (TvIsExternalEncoderFamily(t) && !TvIsLt40OrKt51(t)) {
        if (TvReadMmio(t, 1, 57) & 0x1000) t->flags |= tvflag::kVip;
        else t->flags &= ~tvflag::kVip;
    }
    if (!TvIsIndirectFamily(t) && !TvHasOnDieEncoder(t)) {
        const uint32_t id = probeEncoder(t);
        if (id == 11 || id == 26 || id == 27 || id == 48 || id == 49) t->encoderId = static_cast<uint8_t>(id);
        else if (id == 84) t->encoderId = 27, t->coreKind = 1;
        else t->encoderId = 0;
    }
    // On-die families are not probed, so one whose board matched no group, other than families 4
    // and 44, arrives here with id 0 and is refused.
    if (!TvIsIndirectFamily(t) && t->encoderId == 0) return false;
    if (!(t->flags & tvflag::kOverride)) readStandardStraps(t);
    // This check has to follow both sources of the standard, the forced value and the scratch
    // byte, and the reading of the reference clock.
    if (t->standard == tvstd::kPalCn && (t->referenceClock == 1 || t->referenceClock == 2)) return false;
    // Encoder 26 is tested first, so it gets 400 even when kExternalPath is set too.
    t->codeMemorySize = t->encoderId == 26 ? 400 : (t->flags & tvflag::kExternalPath) ? 424 : 512;
    return true;
}

// TvInitModeRecord.
void initModeRecord(TvContext* t) {
    TvModeRecord& m = t->mode;
    m.horizontalSize = TvDefaultHorizontalSize(t->standard);
    m.pixelClockWord = TvIsEncoderCore(t) ? 1 : (t->highResolution ? 0 : 1);
    m.saturation = TvIsEncoderCore(t) ? 100 : 60;
    m.brightness = t->encoderId == 26 ? 30 : 100;
    m.contrast = TvIsEncoderCore(t) ? 88 : 0;
    m.value1000 = 60;
    m.value2 = 100;
    m.word60 = 60;
    m.value200 = 1;
    m.value400 = 1;
    m.variantValue = 0;
    m.hTotal = m.vTotal = 0;
}

// TvReadCrtcTiming: the controller's current mode, for encoders programmed before any mode set.
void readCrtcTiming(TvContext* t) {
    const uint32_t h = TvReadMmio(t, 1, 128), v = TvReadMmio(t, 1, 130);
    // The field counts units of eight pixels, less one: 79 gives 640 and 99 gives 800, the first
    // width treated as high resolution. The height field is lines less one, so 479 gives 480.
    t->mode.width = (((h >> 16) & 0x1FF) + 1) * 8;
    t->mode.height = ((v >> 16) & 0xFFF) + 1;
    t->highResolution = t->mode.width >= 800;
    TvLoadTimingSet(t);
}

// ---- ranges ----

uint32_t objectKindCode(const TvContext* t) {
    if (TvIsEncoderCore(t)) return 7;
    switch (t->encoderId) {
    case 11: return 3;
    case 24:
    case 25: return 6;
    case 26: return 1;
    case 27: return 2;
    case 48: return 4;
    case 49: return 5;
    case 84: return 7;
    default: return 0;
    }
}

// The range slots take plain function pointers with no room for figures, so each set of figures
// becomes its own instance. As with the other range functions, a null out still returns 1.
template <int32_t Default, int32_t Low, int32_t High>
uint32_t fixedRange(DisplayContext*, AdjustmentRange* out) {
    if (out) *out = {Default, Low, High, 1};
    return 1;
}

uint32_t brightnessRange(DisplayContext* c, AdjustmentRange* out) {
    if (out) *out = {(TvOf(c)->flags & tvflag::kBrightnessMax) ? 100 : 80, 20, 100, 1};
    return 1;
}
uint32_t saturationRange(DisplayContext* c, AdjustmentRange* out) {
    const TvContext* t = TvOf(c);
    if (out) *out = {(TvIsEncoderCore(t) || (t->flags & tvflag::kSaturationMax)) ? 100 : 60, 20, 100, 1};
    return 1;
}
uint32_t contrast2Range(DisplayContext* c, AdjustmentRange* out) {
    if (out) *out = {TvIsEncoderCore(TvOf(c)) ? 88 : 20, 20, 100, 1};
    return 1;
}
// Fills two records, as sizeRange does, so a caller that passes out must provide room for both.
uint32_t positionRange(DisplayContext*, AdjustmentRange* out) {
    if (out) out[0] = {0, -6, 6, 1}, out[1] = {0, -6, 6, 1};
    return 1;
}
uint32_t sizeRange(DisplayContext*, AdjustmentRange* out) {
    if (out) out[0] = {0, -10, 10, 1}, out[1] = {0, -6, 6, 1};
    return 1;
}
uint32_t outputFormatRange(DisplayContext* c, AdjustmentRange* out) {
    const uint32_t code = TvOf(c)->image.scartWord;
    if (out) *out = {code == 1 ? 2 : code == 2 ? 4 : 1, 1, 7, 1};
    return 1;
}

// TvGetStandardRange.
uint32_t standardRange(DisplayContext* c, AdjustmentRange* out) {
    TvContext* t = TvOf(c);
    uint32_t mask = 0x3FFF;
    if (t->supportedStandards2 & 0x3FFF) mask = t->supportedStandards2;
    else if (t->supportedStandards1 & 0x3FFF) mask = t->supportedStandards1;
    t->supportedMask = mask;
    if (out) *out = {static_cast<int32_t>(t->currentStandardBit), 1, static_cast<int32_t>(mask), 1};
    return 1;
}

// TvGetContrastRange: the registry may hold a default per standard.
uint32_t contrastRange(DisplayContext* c, AdjustmentRange* out) {
    TvContext* t = TvOf(c);
    AdjustmentRange r{TvIsEncoderCore(t) ? 88 : 20, 20, 100, 1};
    // Called for its side effect, since the test of the stored standard below needs an up-to-date
    // supportedMask.
    standardRange(c, nullptr);
    uint32_t s = t->standard, last = 0, ntscJ = 0, value = 0;
    const bool read = ReadDword(t->device, "TVLastStandardSet", &last);
    if (read) {
        uint32_t tested = TvStandardToBit(last);
        // The registry stores index 0 for both NTSC and NTSC-J, so the flag decides which bit is
        // tested and currentStandardBit is brought into line.
        if (last == 0 && (t->flags & tvflag::kNtscJ)) t->currentStandardBit = tested = 0x2;
        // A stored standard the adapter does not support is ignored and the current one is kept.
        if (t->supportedMask & tested) s = last;
    }
    if (read && s == 0 && !ReadDword(t->device, "TVNTSCJFlagStatus", &ntscJ)) ntscJ = 0;
    const char* name = nullptr;
    // Standards other than 0 and 1 have no registry name and keep the built-in default of 88 or
    // 20.
    if (s == 0) name = ntscJ ? "TVContrastDefaultNTSCJ" : "TVContrastDefaultNTSC";
    else if (s == 1) name = "TVContrastDefaultPAL";
    if (name && ReadDword(t->device, name, &value)) r.value = static_cast<int32_t>(value);
    if (out) *out = r;
    return 1;
}

// ---- mode rules ----

uint32_t isModeSupported(DisplayContext* c, const VslModeRecord* mode, uint32_t) {
    const TvContext* t = TvOf(c);
    if (mode == nullptr || (mode->refreshRate != 60 && mode->refreshRate != 50)) return 0;
    const int entry = TvFindMode(t, mode->width, mode->height);
    if (entry < 0 || !kTvModes[entry].valid) return 0;
    const TvModeEntry& e = kTvModes[entry];
    if (t->encoderId == 26 && e.height == 480 && (e.width == 720 || e.width == 848)) return 0;
    // Tests the requested size and not the table entry, because on KT51 TvFindMode answers a
    // 1024x768 request with the 512x768 row.
    if (mode->width == 1024 && mode->height == 768) {
        if (TvIsKt51(t) && !(t->flags & tvflag::kKt51Modes)) return 0;
        if (t->disableModes & 1) return 0;
    }
    return 1;
}

// ---- standards and output format ----

void recordBiosStandard(TvContext* t, uint8_t code) {
    if (t->biosScanFlag) {
        VIDEO_X86_BIOS_ARGUMENTS a{};
        a.Eax = 0xA070;
        a.Ebx = 6;
        a.Ecx = code;
        CallVideoBios(t->device, &a);
    } else if (t->biosConfigRegister != 0 && t->device && t->device->extension) {
        // The code is widened to 32 bits because four bytes are written; the bytes above the code
        // go out as zero.
        const uint32_t value = code;
        WriteOwnConfig(t->device->extension, &value, t->biosConfigRegister, 4, nullptr);
    }
}

// The standard's code in the BIOS scratch byte, as each family keeps it.
void writeScratchStandard(TvContext* t) {
    const bool j = t->flags & tvflag::kNtscJ;
    const uint32_t s = t->standard;
    if (TvIsExternalEncoderFamily(t)) {
        constexpr uint8_t kCodes[6] = {1, 2, 3, 6, 0, 4};
        if (s == tvstd::kPalCn || s > 5) return;  // the BIOS has no code for these
        const uint8_t c = (s == 0 && j) ? 5 : kCodes[s];
        // Byte 42 is replaced whole, while byte 19 keeps its low two bits: code 2 over an old
        // value of 0x03 gives (2 << 2) | 3 = 0x0B.
        if (TvIsKt51(t)) TvWriteMmioByte(t, 42, c);
        else TvWriteMmioByte(t, 19, static_cast<uint8_t>((c << 2) | (TvReadMmioByte(t, 19) & 3)));
    } else if (TvHasOnDieEncoder(t)) {
        constexpr uint8_t kCodes[6] = {1, 2, 3, 6, 7, 4};
        if (s > 5) return;
        TvWriteMmioByte(t, t->family == 4 ? 35 : 42, (s == 0 && j) ? 5 : kCodes[s]);
    } else {
        constexpr uint8_t kCodes[6] = {0, 1, 2, 9, 5, 3};
        if (s > 5) return;
        const uint8_t c = (s == 0 && j) ? 4 : kCodes[s];
        // The high nibble of this byte is preserved; the code occupies the low four bits.
        TvWriteMmioByte(t, 1161, static_cast<uint8_t>((TvReadMmioByte(t, 1161) & 0xF0) | c));
    }
}

void applyStandard(TvContext* t, uint32_t index) {
    t->standard = static_cast<uint8_t>(index);
    // Takes the size from index and not from t->standard, because the next call may change
    // kPalScart to kPal.
    t->mode.horizontalSize = TvDefaultHorizontalSize(index);
    TvSetOutputFormatFields(t);
    writeScratchStandard(t);
    t->variant = 0;
    // Overscan has timing sets for NTSC and PAL, the two lowest indexes. That path returns early
    // and so skips the mode tweaks and the saved adjustments.
    if (t->mode.overscan && t->standard <= tvstd::kPal) {
        t->timing = t->timingReference = TvOverscanTimingSet(t->standard);
        return;
    }
    t->timing = t->timingReference = TvFindTimingSet(0, t->standard, t->highResolution);
    TvApplyModeTweaks(t);
    TvReapplySaved(t);
}

// Returns 1 when the first mask holds the bit, 3 when only the second does, and 2 when neither
// does or the request repeats the last one. A repeat touches neither hardware nor registry. The
// masks shape the result, not whether the standard is applied.
uint32_t setStandard(DisplayContext* c, int32_t value, int32_t) {
    TvContext* t = TvOf(c);
    const uint32_t bit = static_cast<uint32_t>(value);
    if (bit == t->lastStandardRequest) return 2;
    t->lastStandardRequest = bit;
    // Comes before applyStandard because it also updates the NTSC-J flag, which
    // writeScratchStandard reads.
    const uint32_t index = bitToStandard(t, bit);
    applyStandard(t, index);
    // Keeps the exact bit asked for: 0x20 and 0x8 both program standard 1, but standardRange
    // reports back the one chosen.
    t->currentStandardBit = bit;
    recordBiosStandard(t, bitToBiosCode(t, bit));
    const uint32_t ntscJ = (t->flags & tvflag::kNtscJ) ? 1 : 0;
    // Both values are needed to restore the choice, since NTSC and NTSC-J share index 0;
    // contrastRange reads them back.
    WriteRegistryValue(t->device, "TVLastStandardSet", &index, 4);
    WriteRegistryValue(t->device, "TVNTSCJFlagStatus", &ntscJ, 4);
    if (bit & t->supportedStandards1) return 1;
    if (bit & t->supportedStandards2) return 3;
    return 2;
}

// ---- the options ----

struct TvOptionRow {
    const char* name;
    uint32_t flag;
};

// Must run after identifyEncoder: family 39 can come from its renumbering, and the TVPZ1Flag
// option clears kStrapRouting, which that function sets. Each test of v follows a successful read,
// so a value left from an earlier option is not used.
void readOptions(TvContext* t) {
    uint32_t v = 0;
    if (TvHasOnDieEncoder(t) && t->family != 4) {
        if (ReadDword(t->device, "LT41_QB7M", &v) && v == 1) t->flags |= tvflag::kQb7m;
        if (ReadDword(t->device, "LT41_9+1", &v) && v == 1) t->flags |= tvflag::kNinePlusOne;
        if (ReadDword(t->device, "TVPZ1Flag", &v)) {
            if (v & 1) t->flags &= ~tvflag::kStrapRouting;
            if (v & 2) t->flags |= tvflag::kPz1Overscan;
        }
    }
    if (t->family == 39) {
        if (ReadDword(t->device, "TVBrightnessToMax", &v) && v == 1) t->flags |= tvflag::kBrightnessMax;
        if (ReadDword(t->device, "TVColorSaturationToMax", &v) && v == 1) t->flags |= tvflag::kSaturationMax;
    }
    if (TvIsKt51(t) && ReadDword(t->device, "TVKT51Flag", &v) && (v & 1)) t->flags |= tvflag::kKt51Modes;
    if (ReadDword(t->device, "TVDisableModes", &v)) t->disableModes = v;
}

// Picks one status bit by family, for instance bit 2 of byte 34 on KT51, where 0x04 gives 1.
// On-die and remaining families report 0 here without reading anything.
uint32_t connectedAtEnable(TvContext* t) {
    if (TvIsIndirectFamily(t)) return (TvReadMmio(t, 1, 291) >> 2) & 1;
    if (TvIsExternalEncoderFamily(t))
        return TvIsKt51(t) ? (TvReadMmioByte(t, 34) >> 2) & 1 : (TvReadMmioByte(t, 18) >> 1) & 1;
    return 0;
}

uint32_t returnsOne(DisplayContext*) { return 1; }
uint32_t doesNothing(DisplayContext*) { return 0; }

// Writes 24 bytes, so out must have room for six 32-bit words. The connector reads as 0 while the
// output is off.
uint32_t connectorInfo(DisplayContext* c, void* out) {
    if (out == nullptr) return 0;
    const TvContext* t = TvOf(c);
    uint32_t info[6] = {};
    // The connector is the record's kind and its code.
    info[0] = info[2] = (t->flags & tvflag::kOutputOn) ? t->connector : 0;
    std::memcpy(out, info, sizeof info);
    return 1;
}

void fillTable(TvContext* t, VslDisplayObject* o, uint32_t overscanOption) {
    o->Version = kTvObjectVersion;
    o->DisplayType = dtype::kTv;
    o->DisplayObjectName = "TV_GDO";
    o->ObjectSpecific = objectKindCode(t);
    if (TvIsMt61(t)) o->DisplayProperties = 4, o->ExclusiveDisplayTypes = 0x50;
    else if (TvIsKt51(t) || TvIsKt52OrPz3(t)) o->DisplayProperties = 4, o->ExclusiveDisplayTypes = 0x10;
    if (TvIsIndirectFamily(t)) o->DisplayProperties |= 1;
    o->DisplayAdjustmentMask = 0x6401DFFF;
    // A core loses bits 0, 1 and 11 of the general mask (0x803) and gains 0x2000 when the overscan
    // option is exactly 1, giving 0x6401F7FC.
    if (TvIsEncoderCore(t)) o->DisplayAdjustmentMask = 0x6401D7FC | (overscanOption == 1 ? 0x2000u : 0u);
    if (t->flags & tvflag::kNoStandardAdjust) o->DisplayAdjustmentMask &= ~0x4000u;
    o->DisplayOperationMask = 0x800B;
    o->ConnectedAtEnable = connectedAtEnable(t);

    o->QueryReady = &returnsOne;
    o->EnableDisplayObject = &TvEnable;
    // The array starts at adjustment 17, hence the subtraction in each index. Slots 27 and 31 to
    // 33 are not assigned here.
    o->ranges[17 - 17] = &brightnessRange;
    o->ranges[18 - 17] = &fixedRange<100, 0, 100>;
    o->ranges[19 - 17] = &saturationRange;
    o->ranges[20 - 17] = &contrastRange;
    o->ranges[21 - 17] = &positionRange;
    o->ranges[22 - 17] = &sizeRange;
    o->ranges[23 - 17] = &fixedRange<1, 0, 1>;
    o->ranges[24 - 17] = &fixedRange<1, 0, 3>;
    o->ranges[25 - 17] = &fixedRange<1, 0, 4>;
    o->ranges[26 - 17] = &contrast2Range;
    o->ranges[28 - 17] = &fixedRange<60, 0, 100>;
    o->ranges[29 - 17] = &fixedRange<0, 0, 1>;
    o->ranges[30 - 17] = &fixedRange<0, 0, 1>;
    o->ranges[34 - 17] = &standardRange;
    o->ranges[35 - 17] = &outputFormatRange;
    o->IsModeSupported = &isModeSupported;
    o->Reserved46 = &doesNothing;
    o->setters65[69 - 65] = &setStandard;
    o->BeginAdjustments = &returnsOne;
    o->tv75 = &returnsOne;
    o->GetConnectorInfo = &connectorInfo;
    TvInstallProgramming(o);
}

}  // namespace

uint32_t TvStandardToBit(uint32_t standard) { return standard < 8 ? kStandardBits[standard] : 0x1; }

int TvFindMode(const TvContext* t, uint32_t width, uint32_t height) {
    // KT51 serves 1024x768 through the 512x768 row. The replacement also keeps it clear of the
    // width 1024 refusal in the loop.
    if (TvIsKt51(t) && width == 1024 && height == 768) width = 512;
    for (int i = 0; i < static_cast<int>(std::size(kTvModes)); ++i) {
        if (kTvModes[i].width != width || kTvModes[i].height != height) continue;
        // Both 1024-wide rows are limited to the indirect and on-die families; for others the mode
        // counts as not found.
        if (width == 1024 && !TvIsIndirectFamily(t) && !TvHasOnDieEncoder(t)) return -1;
        return i;
    }
    return -1;
}

// A negative entry, TvFindMode's answer for an unknown mode, is accepted and gives false.
// Standards other than kNtsc and kPal give false as well.
bool TvModeAllowsOverscan(const TvContext* t, int entry) {
    if (entry < 0) return false;
    return t->standard == tvstd::kNtsc ? kTvModes[entry].overscanNtsc : t->standard == tvstd::kPal ? kTvModes[entry].overscanPal : false;
}
bool TvModeAllowsLocked(const TvContext* t, int entry) {
    if (entry < 0) return false;
    return t->standard == tvstd::kNtsc ? kTvModes[entry].lockedNtsc : t->standard == tvstd::kPal ? kTvModes[entry].lockedPal : false;
}

void TvSetOutputFormatFields(TvContext* t) {
    TvRegisterImage& r = t->image;
    r.outputOnWord = (t->flags & tvflag::kOutputOn) ? 1 : 0;
    r.standardWord = t->standard;
    r.scartWord = t->standard == tvstd::kPalScart ? 1 : 0;
    // SCART is PAL with a separate output word, so the standard is folded only after standardWord
    // and scartWord have recorded the original choice.
    if (t->standard == tvstd::kPalScart) t->standard = tvstd::kPal;
    r.lastWord = TvHasOnDieEncoder(t) ? (TvReadEncoder(t, 0x12) & 1) : 0;
}

// Clears the whole TV context, then fills it in stages that build on each other: adapter facts,
// override settings, encoder, options, timing, defaults. A wrong size stamp or null argument is
// refused before anything is changed.
uint32_t TvEnable(LibraryCell* handle, DisplayContext* c, const HcuAdapterRecord* a, VslDisplayObject* o) {
    if (o == nullptr || c == nullptr || a == nullptr || o->Size != kDisplayObjectStamp) return 0;
    TvContext* t = TvOf(c);
    std::memset(t, 0, sizeof *t);
    c->handle = handle;
    c->registers = a->registers;
    c->rom = a->rom;
    c->romLength = a->romLength;
    c->chipFamily = a->chipFamily;
    c->revision = a->revision;
    c->displayType = dtype::kTv;
    c->banner = kTvBanner;
    t->family = a->chipFamily;
    t->deviceWord = a->deviceId;
    t->adapterWord2 = a->revision;
    t->registerBase = a->registers;
    t->romBase = a->rom;
    t->romLength = a->romLength;
    t->banner = kTvBanner;
    t->displayTable = o;
    t->device = handle;

    uint32_t settings = 0, v = 0;
    if (ReadDword(handle, "TVSettings", &settings)) {
        if (settings & 1) {
            t->flags |= tvflag::kOverride;
            if (settings & 2) t->flags |= tvflag::kSecondDetectTriple;
            // Bits 8 to 15 give the reference clock that readBiosTvTable would otherwise supply:
            // settings of 0x0301 mean override with clock 3.
            t->referenceClock = static_cast<uint8_t>((settings >> 8) & 0xFF);
        }
        if (settings & 0x10000) t->flags |= tvflag::kNoStandardAdjust;
    }
    // Has to precede identifyEncoder, which derives the supported masks from the forced standard.
    // The mask keeps the value within the eight entries of kStandardBits.
    if ((t->flags & tvflag::kOverride) && ReadDword(handle, "TVForceStandard", &v)) t->standard = static_cast<uint8_t>(v & 7);
    if (!identifyEncoder(t)) return 0;
    // A forced standard without a parameter set has nothing to program.
    if (t->standard > tvstd::kPal60) return 0;
    uint32_t overscanOption = 0;
    if (TvIsEncoderCore(t)) ReadDword(handle, "TVEnableOverscan", &overscanOption);
    readOptions(t);
    if (!TvHasOnDieEncoder(t)) readCrtcTiming(t);
    initModeRecord(t);
    TvSetOutputFormatFields(t);
    // The table is built in a local and copied over at the end, so an enable that fails earlier
    // leaves the caller's object as it was. Size is carried across because the copy replaces it
    // and a later TvEnable checks it.
    VslDisplayObject table{};
    table.Size = o->Size;
    fillTable(t, &table, overscanOption);
    *o = table;
    return 1;
}

}  // namespace hlxqm
