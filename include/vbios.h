// Layout of the board's video BIOS image as the miniport and its ASIC library
// read it: the option-ROM header, the BIOS header, the 96-byte BIOS table that
// points at every other block, and the blocks themselves. Multi-byte values
// are little-endian; most blocks sit at odd offsets, so the records are packed.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vbios {

constexpr uint16_t kRomMagic = 0xAA55;
constexpr uint32_t kRomBlock = 512;            // unit of the length byte
constexpr uint32_t kRomLengthOffset = 2;
constexpr uint32_t kSignatureOffset = 0x30;    // anywhere in the first 256 bytes is accepted
constexpr char kSignature[] = "HLX-VBIOS";     // the maker's 9-character BIOS signature
constexpr uint32_t kSignatureLength = 9;
static_assert(sizeof(kSignature) == kSignatureLength + 1);
constexpr uint32_t kBiosHeaderPointer = 0x48;  // u16: offset of the BIOS header
constexpr uint32_t kHeaderTableWord = 6;       // BIOS header + 6, u16: offset of the BIOS table

#pragma pack(push, 1)

// The BIOS table. Every block offset is a 16-bit word of the image.
struct BiosTable {
    uint8_t Version;
    uint8_t Reserved1[5];
    uint16_t Length;               // bytes of this table that are valid
    uint8_t Reserved2[4];
    uint16_t RegisterTable1;       // 12
    uint8_t Reserved3[6];
    uint16_t MemoryTypeBlock;      // 20: 12 bytes; bytes 8-11 the memory-type id
    uint8_t Reserved4[8];
    uint16_t BiosWord;             // 30
    uint8_t Reserved5[16];
    uint16_t ClockBlock;           // 48: 110 bytes
    uint8_t Reserved6[20];
    uint16_t PllTable;             // 70: the register-init table
    uint16_t MemoryConfigTable;    // 72
    uint8_t Reserved7[4];
    uint16_t RegisterTable2;       // 78: the memory-init tables follow it
    uint16_t DisplayDirectory;     // 80: the display-table directory, 0 for none
    uint8_t Reserved8[6];
    uint16_t BoardTable;           // 88: used when Length >= 90
    uint8_t Reserved9[4];
    uint16_t ExtensionBlock;       // 94: used when Length >= 96
};
static_assert(sizeof(BiosTable) == 96);
static_assert(offsetof(BiosTable, Length) == 6);
static_assert(offsetof(BiosTable, RegisterTable1) == 12);
static_assert(offsetof(BiosTable, MemoryTypeBlock) == 20);
static_assert(offsetof(BiosTable, BiosWord) == 30);
static_assert(offsetof(BiosTable, ClockBlock) == 48);
static_assert(offsetof(BiosTable, PllTable) == 70);
static_assert(offsetof(BiosTable, MemoryConfigTable) == 72);
static_assert(offsetof(BiosTable, RegisterTable2) == 78);
static_assert(offsetof(BiosTable, DisplayDirectory) == 80);
static_assert(offsetof(BiosTable, BoardTable) == 88);
static_assert(offsetof(BiosTable, ExtensionBlock) == 94);

constexpr uint32_t kBoardTableMinLength = 90;
constexpr uint32_t kExtensionMinLength = 96;

struct MemoryTypeBlock {
    uint8_t Reserved[8];
    char TypeId[4];                // "DGD1", "SGD1", "DGN1", ...
};
static_assert(sizeof(MemoryTypeBlock) == 12);

// The clock block: reference and default clocks in 10 kHz units.
struct ClockBlock {
    uint8_t Reserved1[8];
    uint16_t Clock0;               // 8: engine clock
    uint16_t Clock1;               // 10: memory clock
    uint8_t Reserved2[2];
    uint16_t Clock2;               // 14
    uint8_t Reserved3[18];
    uint32_t Clock4;               // 34
    uint16_t ReferenceFrequency;   // 38: the memory and engine PLLs' reference clock
    uint16_t ReferenceDivider;     // 40: their reference divider
    uint8_t Reserved4[4];
    uint32_t Clock3;               // 46
    uint8_t Reserved5[60];
};
static_assert(sizeof(ClockBlock) == 110);
static_assert(offsetof(ClockBlock, Clock0) == 8);
static_assert(offsetof(ClockBlock, Clock1) == 10);
static_assert(offsetof(ClockBlock, Clock2) == 14);
static_assert(offsetof(ClockBlock, Clock4) == 34);
static_assert(offsetof(ClockBlock, ReferenceFrequency) == 38);
static_assert(offsetof(ClockBlock, ReferenceDivider) == 40);
static_assert(offsetof(ClockBlock, Clock3) == 46);

// Extension block: present when Present is nonzero; Length at least 9 for the
// memory-init table and memory-information pointers to count.
struct ExtensionBlock {
    uint8_t Present;
    uint8_t Flags;                 // bit 0: dual view allowed (the high byte of the first word)
    uint8_t Length;
    uint16_t MemoryInitTableX;
    uint16_t MemoryInitTableY;
    uint16_t MemoryInfoBlock;      // 0: none
};
static_assert(sizeof(ExtensionBlock) == 9);
static_assert(offsetof(ExtensionBlock, MemoryInitTableX) == 3);
static_assert(offsetof(ExtensionBlock, MemoryInfoBlock) == 7);

struct MemoryInfoBlock {
    uint8_t Reserved1;
    uint8_t Configuration;         // bank or channel layout code
    uint8_t Reserved2[3];
    uint16_t SizeMB;
};
static_assert(sizeof(MemoryInfoBlock) == 7);
static_assert(offsetof(MemoryInfoBlock, SizeMB) == 5);

// Memory-configuration table at offset T: three bytes before it, then
// {size code, configuration code} pairs ended by a size code of 0, then the
// init sequence.
struct MemoryConfigHead {          // at T - 3
    uint8_t ProbeSequenceOffset;   // relative to T
    uint8_t SizeMultiplier;        // 0 counts as 1
    uint8_t Version;               // the probing paths require 0
};
static_assert(sizeof(MemoryConfigHead) == 3);

constexpr uint32_t kMemorySequenceLength = 100;
constexpr uint8_t kSequenceEnd = 0xFF;
constexpr uint8_t kSequenceWaitReady = 0x0F;

// Register tables: a version byte (0) before the first entry; each entry
// starts with a 16-bit header whose bits 2-12 name the register.
constexpr uint16_t kRegEntryMasked = 0x4000;   // and-mask, or-value
constexpr uint16_t kRegEntryDelay = 0x8000;    // u16 delay units
constexpr uint32_t kRegisterTableLimit = 8192;

// PLL (register-init) table: a version byte (0 or 1) before it; type bytes.
constexpr uint8_t kPllCommand = 0x80;          // command in bits 0-6
constexpr uint8_t kPllUpdateByte = 0x40;       // {b, lane, keep mask, new bits}
constexpr uint32_t kPllTableLimit = 0x3000;

// Display-table directory: where the tables of the display and controller
// objects lie (ROM offsets, 0 for none).
struct DisplayDirectory {
    uint16_t ConnectorTable;
    uint16_t TmdsTable;
    uint16_t ExternalTmdsTable;
    uint16_t EmulatedEdid;
    uint16_t CvTable;
};
static_assert(sizeof(DisplayDirectory) == 10);

// TMDS information table: the objects read it only from revision 4 on. The
// PLL list follows the head: PllCount entries (at most 8 are read), the
// last one's clock limit standing for every higher clock.
struct TmdsInfoHead {
    uint8_t Revision;
    uint8_t Reserved[5];
    uint16_t MaxPixelClock;        // 6: 10 kHz units
    uint8_t PllCount;              // 8
};
static_assert(sizeof(TmdsInfoHead) == 9);
static_assert(offsetof(TmdsInfoHead, MaxPixelClock) == 6);
struct TmdsPllEntry {
    uint32_t Control;
    uint16_t MaxPixelClock;        // 10 kHz units
};
static_assert(sizeof(TmdsPllEntry) == 6);
constexpr uint8_t kTmdsInfoMinRevision = 4;

// Board table: a 4-byte head, then blocks of a 6-byte head and entries ended by 0xFFFF.
struct BoardTableHead {
    uint8_t Version;               // below 2: nothing to do
    uint8_t Reserved[2];
    uint8_t BlockCount;
};
static_assert(sizeof(BoardTableHead) == 4);

struct BoardBlockHead {
    uint8_t Reserved[2];
    uint8_t I2cDevice;
    uint8_t I2cEngine;             // 4 or 5
    uint8_t Reserved2;
    uint8_t Flags;                 // bit 7: active
};
static_assert(sizeof(BoardBlockHead) == 6);

constexpr uint16_t kBoardBlockEnd = 0xFFFF;
// Entry kinds (header >> 13).
constexpr uint32_t kBoardRegWrite = 0;     // 6 bytes
constexpr uint32_t kBoardRegMasked = 2;    // 10 bytes
constexpr uint32_t kBoardDelay = 4;        // 4 bytes
constexpr uint32_t kBoardPllMasked = 5;    // 10 bytes
constexpr uint32_t kBoardI2cWrite = 6;     // 3 bytes

#pragma pack(pop)

// Markers searched for in the first 1,024 ROM bytes.
constexpr char kMarkerBorealis[] = ".BOR";
constexpr char kMarkerMr1[] = ".MR1";
constexpr char kMarkerMr2[] = ".MR2";

}  // namespace vbios
