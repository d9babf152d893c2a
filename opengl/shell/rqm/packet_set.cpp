/*
 * Turns a state object into a set of separately allocated packet records, each starting with a
 * count word. Building allocates every record first, then copies runs of register words, loads the
 * two fixed programs and packs the texture and vertex fetch records from the object's fields.
 * Words that are not written keep what the allocation returned, so the host procedure has to
 * supply zeroed memory. The caller owns the finished set, and rqmFreePacketSet also cleans up a
 * partly built one.
 */
#include "opengl/shell/rqm/packet_set.h"

#include <array>
#include <cstring>

namespace {

// Until the fourth generation hands in its own programs, every set loads this
// pass-through microcode: the program blobs of fields 0 and 1 are not read.
constexpr uint32_t kDefaultVertexMicrocode[] = {
    0x2FFF9003, 0x100C1000, 0x10000000, 0x00000000, 0x100DC200, 0x10000000, 0x00000000, 0x100EC400,
    0x20000000, 0x00081000, 0x00243FF8, 0x00000006, 0x00081000, 0x00243FC7, 0x00010006, 0x00081000,
    0x00243A3F, 0x00020006, 0x00082000, 0x00243FF8, 0x00030006, 0x00082000, 0x00243FC7, 0x00040006,
    0x00082000, 0x00243E3F, 0x00050006, 0x10010005, 0x00000040, 0xAF010000, 0x10020005, 0x00000040,
    0xAF010100, 0x10040005, 0x00000040, 0xAF010200, 0x10080005, 0x00000040, 0xAF010300, 0x100FBE3E,
    0x00000040, 0xE3050500, 0x100F8000, 0x00000040, 0xE2020200,
};
constexpr uint32_t kDefaultPixelMicrocode[] = {
    0x00000000, 0x1001C400, 0x20000002, 0x110F8000, 0x00000040, 0xE2000000,
};
// With its count word the longer program fills 46 words of a record, so kRqmMicrocodeSlots must be
// at least 45.
static_assert(std::size(kDefaultVertexMicrocode) == 45 && std::size(kDefaultPixelMicrocode) == 6);

// The value words each register buffer takes, in order.
struct BufferWords {
    uint32_t firstWord;
    uint32_t count;
};
// Words 0, 1 and 30 to 39 go into no buffer; 40 to 159 are covered without gaps. The emitter picks
// a register by buffer and position, so shifting a run sends its values to other registers. No
// count may exceed kRqmRegisterBufferSlots.
constexpr BufferWords kBufferWords[kRqmRegisterBufferCount] = {
    {2, 28},    // groups 1 and 2
    {40, 12},   // group 4
    {52, 13},   // group 5
    {65, 5},    // group 6
    {70, 7},    // group 7
    {77, 23},   // group 8
    {100, 28},  // group 9
    {128, 32},  // group 10
};

// Bits per element of each vertex format.
struct ElementSizeRow {
    uint32_t bits;
    std::array<uint8_t, 14> formats;
    // Unused array entries are 0, which is itself a listed format; without this count the padding
    // of later rows would overwrite format 0's size.
    uint32_t formatCount;
};
constexpr ElementSizeRow kElementSizes[] = {
    {1, {0, 1}, 2},
    {8, {2, 8, 9, 10, 18, 19, 20, 22, 43}, 9},
    {16, {3, 4, 5, 11, 12, 15, 24, 25, 27, 30, 40, 41, 46, 47}, 14},
    {23, {44}, 1},
    {32, {6, 7, 14, 16, 17, 23, 28, 31, 33, 36, 42, 45, 48, 49}, 14},
    {64, {26, 29, 32, 34}, 4},
    {128, {35}, 1},
};
// Formats the chip does not list are taken as one dword per element: a
// stride of such a format then reads as it would for the common 32-bit ones.
constexpr uint32_t kUnlistedFormatBits = 32;
// Must stay a power of two, since rqmVertexElementBits uses it less one as a mask.
constexpr uint32_t kFormatCount = 64;

// Every entry starts at the default and listed formats then replace it, so formats such as 13 and
// 50 stay at 32 and no entry is 0.
constexpr std::array<uint8_t, kFormatCount> BuildElementBits() {
    std::array<uint8_t, kFormatCount> bits{};
    for (uint8_t& b : bits) b = kUnlistedFormatBits;
    for (const ElementSizeRow& row : kElementSizes)
        for (uint32_t i = 0; i < row.formatCount; ++i) bits[row.formats[i]] = uint8_t(row.bits);
    return bits;
}
constexpr std::array<uint8_t, kFormatCount> kElementBits = BuildElementBits();

// Sizes include the count word. The microcode test must precede the range test, which would give
// those records only two words.
uint32_t RecordWords(uint32_t record) {
    if (record < kRqmRegisterBufferCount) return 1 + kRqmRegisterBufferSlots;
    if (record == kRqmPixelMicrocodeRecord || record == kRqmVertexMicrocodeRecord) return 1 + kRqmMicrocodeSlots;
    if (record < kRqmFirstFetchRecord) return 2;
    return kRqmFetchRecordWords;
}

// The result starts at 0, so a read that stores nothing looks like an unset field.
uint32_t Field(const RqmStateObject* object, uint32_t field) {
    uint32_t value = 0;
    rqmGetStateField(object, field, &value);
    return value;
}

void FillMicrocode(uint32_t* record, const uint32_t* words, uint32_t count) {
    record[0] = count;
    std::memcpy(record + 1, words, count * sizeof(uint32_t));
}

// Each sampler has seven fields from 119 on, so sampler 15 starts at 224 and ends at 230, just
// before the vertex fields. A zero first field leaves the record with only its count word set.
void FillTextureFetch(uint32_t* record, const RqmStateObject* object, uint32_t sampler) {
    uint32_t first = Field(object, 119 + 7 * sampler);
    if (first == 0) return;
    record[1] = 1;
    // Forces the two low bits to 3 whatever the field held: 0x1000 and 0x1002 both give 0x1003.
    record[2] = (first & ~3u) | 3;
}

void FillVertexFetch(uint32_t* record, const RqmStateObject* object, uint32_t v) {
    uint32_t base = 231 + 6 * v;
    uint32_t f0 = Field(object, base), address = Field(object, base + 1), stride = Field(object, base + 2);
    uint32_t f3 = Field(object, base + 3), f4 = Field(object, base + 4), format = Field(object, base + 5);
    if (address == 0) return;
    uint32_t bits = rqmVertexElementBits(format);
    // The divisor comes from a table without zeros. A stride of 256 with 32-bit elements gives 64
    // elements, stored below in units of 32 as 2 in bits 22-30; fewer than 32 elements store 0.
    uint32_t elements = stride * 8 / bits;
    record[1] = 1;
    record[2] = 0x00100000 | (((elements >> 5) & 0x1FF) << 22) | ((f0 & 1) << 31);
    // The format takes bits 0-5 and the address starts at bit 12, so only its low 20 bits fit:
    // address 0x12345 with format 6 gives 0x12345006.
    record[3] = (format & 0x3F) | (address << 12);
    // f3 fills bits 0-12, and bits 1-13 of f4 land in bits 14-26: 639 and 479 give 0x3BC27F.
    record[4] = (f3 & 0x1FFF) | ((f4 & 0x3FFE) << 13);
    record[5] = 0x00000D10;  // 1, 2 and 3 in bits 4-6, 7-9 and 10-12
    record[6] = 0x000003C0;
    record[7] = 0;
}

}  // namespace

// Only the low six bits count, so 66 reads as format 2 and gives 8.
uint32_t rqmVertexElementBits(uint32_t format) { return kElementBits[format & (kFormatCount - 1)]; }

RqmPacketSet* rqmBuildPacketSet(RqmMemory memory, const RqmStateObject* object) {
    auto* set = static_cast<RqmPacketSet*>(memory.alloc(memory.host, sizeof(RqmPacketSet)));
    if (!set) return nullptr;
    for (uint32_t r = 0; r < kRqmPacketRecordCount; ++r) {
        set->records[r] = static_cast<uint32_t*>(memory.alloc(memory.host, RecordWords(r) * sizeof(uint32_t)));
        if (!set->records[r]) {
            // Records not yet allocated must read as null here, because the free skips only null
            // pointers.
            rqmFreePacketSet(memory, set);
            return nullptr;
        }
    }
    for (uint32_t b = 0; b < kRqmRegisterBufferCount; ++b) {
        uint32_t* record = set->records[b];
        record[0] = kBufferWords[b].count;
        std::memcpy(record + 1, object->valueWords + kBufferWords[b].firstWord, kBufferWords[b].count * sizeof(uint32_t));
    }
    FillMicrocode(set->records[kRqmPixelMicrocodeRecord], kDefaultPixelMicrocode, std::size(kDefaultPixelMicrocode));
    FillMicrocode(set->records[kRqmVertexMicrocodeRecord], kDefaultVertexMicrocode, std::size(kDefaultVertexMicrocode));
    set->records[9][0] = 1;
    set->records[11][0] = 1;
    // Unbound fetch records get the count word too, so they all have the same content and
    // interning can share one entry among them.
    for (uint32_t r = kRqmFirstFetchRecord; r < kRqmPacketRecordCount; ++r) set->records[r][0] = kRqmFetchCountWord;
    for (uint32_t s = 0; s < 16; ++s) FillTextureFetch(set->records[kRqmTextureFetchRecord + s], object, s);
    for (uint32_t v = 0; v < 16; ++v) FillVertexFetch(set->records[kRqmVertexFetchRecord + v], object, v);
    return set;
}

void rqmFreePacketSet(RqmMemory memory, RqmPacketSet* set) {
    if (!set) return;
    for (uint32_t* record : set->records)
        if (record) memory.free(memory.host, record);
    memory.free(memory.host, set);
}
