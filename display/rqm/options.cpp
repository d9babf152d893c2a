/*
 * Fills the adapter's option record from a fixed table: each row's index is put to the miniport,
 * and the answer, or the row's default, is stored where the row says. A value can become a 32-bit
 * field, switch on flag bits, be parsed from text as the chip family, or go nowhere.
 * RqmReadOptions does this once per adapter and leaves an existing record alone. Text answers
 * arrive in two-byte characters, so narrow has to run before RqmParseOptionNumber can read them.
 */
#include "display/rqm/options.h"

#include <cstddef>
#include <cstring>

#include "display/rqm/rqm_os.h"

namespace rqm {
namespace {

constexpr uint32_t kDword = 1;
constexpr uint32_t kString = 2;
// Ends the table walk, so no real row may use this index.
constexpr uint32_t kEndIndex = 53;

// Flag and AllFlags are stored by the same code; they differ only in the mask their rows carry.
enum class Goes : uint8_t { Field, Flag, AllFlags, Family, Nothing };

struct OptionRow {
    uint32_t index;
    const char* name;
    uint32_t defaultValue;
    uint32_t type;
    Goes goes;
    uint32_t where;  // field byte offset, or flag bit
};

// Each macro supplies two initialisers, the destination kind and its place. A field named here
// must be 32 bits wide, because four bytes are copied to its offset.
#define FIELD(f) Goes::Field, offsetof(RqmOptions, f)
#define FLAG(bit) Goes::Flag, (1u << (bit))

// The miniport keeps the same rows; index order, ended by index 53.
constexpr OptionRow kOptionTable[] = {
    {0, "QSringBufferSizeBytes", 0, kDword, FIELD(ringSize)},
    {1, "QSindirectBufferSizeBytes", 0, kDword, FIELD(indirectPoolSize)},
    {2, "WmAgpPK3BufferSize", 0, kDword, FIELD(commandBufferTotal)},
    {3, "AgpSize", 0, kDword, FIELD(initialSize[kKindAgp])},
    {4, "MHPinitialPageablePoolSize", 0x40000, kDword, FIELD(initialSize[kKindPageable])},
    {5, "MHPinitialPCIGartPoolSize", 0, kDword, FIELD(initialSize[kKindPciGart])},
    {6, "MHPcommitMultiplier", 0x100, kDword, FIELD(commitMultiplier)},
    {7, "MSFagpPoolSizeBytes", 0, kDword, FIELD(growthSize[kKindAgp])},
    {8, "MSFpageablePoolSizeBytes", 0x4000, kDword, FIELD(growthSize[kKindPageable])},
    {9, "MSFPCIGartPoolSizeBytes", 0x100000, kDword, FIELD(growthSize[kKindPciGart])},
    {10, "DisableQSAll", 0, kDword, Goes::AllFlags, 0xFFFFFFFF},
    {11, "DisableQSListsLocal", 0, kDword, FLAG(0)},
    {12, "DisableQSListsNonlocal", 0, kDword, FLAG(1)},
    {13, "DisableQSContext", 1, kDword, FLAG(2)},
    {14, "DisableQSMultiTimestamp", 0, kDword, FLAG(4)},
    {15, "DisableQSFreeUnusedMem", 0, kDword, FLAG(6)},
    {16, "DisableQSBorealis", 0, kDword, FLAG(5)},
    {17, "DisableQSIndirectSubmit", 0, kDword, FLAG(7)},
    {18, "DisableQSEntirely", 0, kDword, FLAG(31)},
    {19, "DisableQSMCRedefine", 0, kDword, FLAG(9)},
    {20, "DisableQSMultiClip", 0, kDword, FLAG(21)},
    {21, "DisableQSSubtractiveClipping", 0, kDword, FLAG(22)},
    {22, "DisableQSLockMemory", 0, kDword, FLAG(23)},
    {23, "WmRptrWriteBackSize", 7, kDword, FIELD(rptrWriteBackSize)},
    {24, "DisableRptrWriteBack", 0, kDword, Goes::Flag, (1u << 10) | (1u << 25)},
    {25, "DisableTimeStampWriteBack", 0, kDword, Goes::Flag, (1u << 13) | (1u << 25) | (1u << 20)},
    {26, "DisableBitBltThrottleWriteBack", 0, kDword, FLAG(15)},
    {27, "DisablePixelCachePurgeWriteBack", 0, kDword, FLAG(16)},
    {28, "Disable3DScratch0WriteBack", 0, kDword, FLAG(17)},
    {29, "Disable3DScratch1WriteBack", 0, kDword, FLAG(18)},
    {30, "DisableGetScratchRegisters", 0, kDword, FLAG(19)},
    {31, "QSringBufferLocation", 0, kDword, FIELD(ringLocation)},
    {32, "QSindirectBufferLocation", 0, kDword, FIELD(indirectLocation)},
    {33, "DisableAGPPK3", 0, kDword, FLAG(12)},
    {34, "WmWptrDelayClocks", 0, kDword, FIELD(wptrDelay)},
    {35, "CPMaxFetchReadRequest", 2, kDword, FIELD(fetchReadLimit)},
    {36, "DisableNoWaitSubmit", 0, kDword, FLAG(11)},
    {37, "DisableContiguousPk3", 0, kDword, FLAG(14)},
    {38, "DbgRingDumpLocation", 0, kString, Goes::Nothing, 0},
    {39, "DbgRingDumpDRVfileName", 0, kString, Goes::Nothing, 0},
    {40, "DbgRingDumpFileSize", 0x200000, kDword, Goes::Nothing, 0},
    {41, "EmuChipFamily", 0, kString, Goes::Family, 0},
    {42, "DisableCpResync", 0, kDword, FLAG(20)},
    {43, "DisablePK3TSInterrupt", 1, kDword, FLAG(24)},
    {44, "QSPK3TSTimeout", 0, kDword, FIELD(tsTimeout)},
    {45, "QSPK3TSPollingCount", 0, kDword, FIELD(tsPollingCount)},
    {46, "QSPK3TSWaitRetryCount", 3, kDword, FIELD(tsWaitRetryCount)},
    {47, "QSPK3TSPollAheadCount", 2, kDword, FIELD(tsPollAheadCount)},
    {48, "QSPK3TSPriorityBoost", 1, kDword, FIELD(tsPriorityBoost)},
    {49, "DRM_nbufs", 0xFFFFFFFF, kDword, FIELD(nbufs)},
    {50, "DRM_bufsize", 0, kDword, FIELD(bufSize)},
    {51, "DRM_timeout", 4000, kDword, FIELD(lockTimeout)},
    {kEndIndex, nullptr, 0, 0, Goes::Nothing, 0},
};
#undef FIELD
#undef FLAG

// Narrows a UTF-16 text in place to its low bytes, up to the first zero.
void narrow(uint8_t text[80]) {
    // The 80 bytes hold at most 40 characters, so the second half of the result stays zero and the
    // text is terminated. The bytes 30 00 78 00 become 30 78, which is "0x".
    uint8_t out[80] = {};
    for (int i = 0; i < 40; ++i) {
        uint8_t low = text[2 * i];
        if (low == 0) break;
        out[i] = low;
    }
    std::memcpy(text, out, 80);
}

// The 99 is above both the octal, decimal and hexadecimal bases, so a character that is no digit
// stops the parser.
int digitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return 99;
}

}  // namespace

// Reading stops at the first character that is no digit of the base, and what was read so far
// counts: "0x1F" gives 31, "017" gives 15, "12ab" gives 12 and "089" gives 0. Values past 32 bits
// wrap.
uint32_t RqmParseOptionNumber(const char* text) {
    uint32_t base = 10;
    int i = 0;
    if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        i = 2;
    } else if (text[0] == '0') {
        base = 8;
        i = 1;
    } else if (text[0] < '1' || text[0] > '9') {
        return 0;
    }
    uint32_t value = 0;
    // The limit of 80 is the length of the record's text, so an unterminated text is not read past
    // its end.
    for (; i < 80 && text[i]; ++i) {
        int d = digitValue(text[i]);
        if (d >= int(base)) break;
        value = value * base + uint32_t(d);
    }
    return value;
}

uint32_t RqmReadOptions(RqmAdapter* adapter, HANDLE device) {
    // An existing record counts as success and is not read again.
    if (Options(adapter)) return 1;
    auto* options = static_cast<RqmOptions*>(RqmAllocPagedBlock(&device, sizeof(RqmOptions), true));
    if (!options) return 0;
    Words(adapter).options = PtrToUlong32(options);
    for (const OptionRow* row = kOptionTable; row->index != kEndIndex; ++row) {
        kvl::RqmOptionRecord record;
        // An answer counts only when the query succeeded, the option is present and its type
        // matches the row. Text found where a number is expected therefore gives the default.
        bool counted = RqmQueryOption(&device, row->index, &record) && record.present && record.type == row->type;
        uint32_t value = row->defaultValue;
        if (counted) {
            if (row->type == kString) narrow(record.string);
            else value = record.value;
        } else {
            std::memset(record.string, 0, sizeof(record.string));
            if (row->index == 38) std::memcpy(record.string, "c:\\", 3);
            if (row->index == 39) std::memcpy(record.string, "DRVRNG", 6);
        }
        switch (row->goes) {
            case Goes::Field:
                std::memcpy(reinterpret_cast<uint8_t*>(options) + row->where, &value, 4);
                break;
            case Goes::Flag:
            case Goes::AllFlags:
                // Bits are only switched on here, so rows may share one: options 24 and 25 both
                // carry bit 25, and a zero in one does not undo the other.
                if (value) options->flags |= row->where;
                break;
            case Goes::Family:
                if (counted) {
                    // A text filling all 80 bytes would have no terminator, so the last byte is
                    // forced to zero.
                    record.string[79] = 0;
                    options->emuChipFamily = RqmParseOptionNumber(reinterpret_cast<const char*>(record.string));
                }
                break;
            case Goes::Nothing:
                break;
        }
    }
    // Queries that fail do not fail the call; their rows simply took the defaults.
    return 1;
}

}  // namespace rqm
