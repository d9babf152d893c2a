// BIL start-up: the record check, the family table and the BIOS summary.
#include <cstring>

#include "include/vbios.h"
#include "miniport/bil/access.h"

namespace {

// Prepares a record for use and fills it with what later steps need to know about the chip and its
// BIOS. BilInitialize checks the record and derives the interface, channel and class numbers from
// the chip family; the clock, memory and power code branches on them. BilReadBiosInfo follows
// offsets in the BIOS table to the memory type and clocks and copies them into the record.
constexpr char kBanner[] = "[KVL LIB=BIL.LIB,IA32,6.0022]";

struct FamilyRow {
    ULONG family;
    ULONG interfaceKind;
    ULONG channelKind;
    ULONG asicClass;
};

constexpr FamilyRow kFamilies[] = {
    {BIL_FAMILY_LT40, 1, 1, 3}, {BIL_FAMILY_LT41, 1, 2, 4}, {BIL_FAMILY_PZ1, 2, 2, 4},
    {BIL_FAMILY_KT51, 1, 1, 1}, {BIL_FAMILY_IX1, 3, 2, 5},  {BIL_FAMILY_LT44, 3, 2, 6},
    {BIL_FAMILY_LT42, 1, 1, 2}, {BIL_FAMILY_PZ2, 2, 1, 2},  {BIL_FAMILY_MT61, 1, 1, 8},
    {BIL_FAMILY_KT52, 1, 1, 7}, {BIL_FAMILY_PZ3, 2, 1, 7},
};

}  // namespace

ULONG BilInitialize(BilRecord* record) {
    if (!record || record->RecordSize != BIL_RECORD_SIZE) return BIL_BAD_RECORD;
    if (record->Initialized) return BIL_ALREADY_INITIALIZED;
    record->Name = kBanner;
    for (const auto& row : kFamilies) {
        if (row.family != record->ChipFamily) continue;
        record->MemoryInterfaceKind = row.interfaceKind;
        record->MemoryChannelKind = row.channelKind;
        record->AsicClass = row.asicClass;
        // Set only on a family match, so a record refused for an unknown family can be corrected
        // and passed in again.
        record->Initialized = 1;
        return BIL_OK;
    }
    return BIL_BAD_RECORD;
}

ULONG BilReadBiosInfo(BilRecord* record, ULONG tableOffset) {
    if (!record || !record->Port) return BIL_FAILED;
    if (record->RegisterBase) BilReadReg(record, record->RegisterBase, 960);  // wakes the register decoder
    UCHAR table[sizeof(vbios::BiosTable)];
    vbios::MemoryTypeBlock type;
    vbios::ClockBlock clocks;
    // Words 20 and 48 of the table hold the ROM offsets of the two blocks. No record field is
    // stored below until all the reads have succeeded.
    if (BilReadRom(record, table, tableOffset, sizeof table) != BIL_OK ||
        BilReadRom(record, &type, BilTableWord(table, 20), sizeof type) != BIL_OK ||
        BilReadRom(record, &clocks, BilTableWord(table, 48), sizeof clocks) != BIL_OK)
        return BIL_FAILED;
    // An image without an extension block places no restriction on dual view;
    // a table too short to hold the block's word has none, whatever word 94 reads.
    USHORT extension = BilTableWord(table, 6) >= vbios::kExtensionMinLength ? BilTableWord(table, 94) : 0;
    USHORT extensionWord = 0x100;
    if (extension && !BilRomU16(record, extension, &extensionWord)) return BIL_FAILED;

    record->BiosWord = BilTableWord(table, 30);
    std::memcpy(&record->MemoryTypeId, type.TypeId, 4);
    record->ClockWord0 = clocks.Clock0;
    record->ClockWord1 = clocks.Clock1;
    record->ClockWord2 = clocks.Clock2;
    record->ClockWord4 = clocks.Clock4;
    record->ClockWord3 = clocks.Clock3;
    // When the table's first byte is 8 or more, an extension word of 0x0020 has bit 8 clear and
    // bars dual view; 0x0120 allows it.
    if (table[0] >= 8 && !((extensionWord >> 8) & 1)) record->BilControlFlags |= BIL_CTL_NO_DUAL_VIEW;
    return BIL_OK;
}

