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
    uint8_t Reserved3[2];
    uint16_t ReferenceClockBlock;  // 16: the multimedia reference clock at +8
    uint8_t Reserved3a[2];
    uint16_t MemoryTypeBlock;      // 20: 12 bytes; bytes 8-11 the memory-type id
    uint8_t Reserved4[8];
    uint16_t BiosWord;             // 30
    uint8_t Reserved5[16];
    uint16_t ClockBlock;           // 48: 110 bytes
    uint8_t Reserved6[2];
    uint16_t Word52;               // 52
    uint16_t InfoBlock;            // 54: 10 bytes, flags in byte 8; the "$KVL" hardware table
    uint16_t CvBlock;              // 56: 12 bytes; the multimedia table, length and revision before it
    uint8_t Reserved6b[6];
    uint16_t LcdTable;             // 64: 114 bytes
    uint16_t PowerTable;           // 66: the power-table header, 25 bytes
    uint8_t Reserved6c[2];
    uint16_t PllTable;             // 70: the register-init table
    uint16_t MemoryConfigTable;    // 72
    uint8_t Reserved7[4];
    uint16_t RegisterTable2;       // 78: the memory-init tables follow it
    uint16_t DisplayDirectory;     // 80: the display-table directory, 0 for none
    uint8_t Reserved8[6];
    uint16_t BoardTable;           // 88: used when Length >= 90
    uint16_t MemoryClockTable;     // 90: used when Length >= 92
    uint8_t Reserved9[2];
    uint16_t ExtensionBlock;       // 94: used when Length >= 96
};
static_assert(sizeof(BiosTable) == 96);
static_assert(offsetof(BiosTable, Length) == 6);
static_assert(offsetof(BiosTable, RegisterTable1) == 12);
static_assert(offsetof(BiosTable, ReferenceClockBlock) == 16);
static_assert(offsetof(BiosTable, MemoryTypeBlock) == 20);
static_assert(offsetof(BiosTable, BiosWord) == 30);
static_assert(offsetof(BiosTable, ClockBlock) == 48);
static_assert(offsetof(BiosTable, InfoBlock) == 54);
static_assert(offsetof(BiosTable, CvBlock) == 56);
static_assert(offsetof(BiosTable, LcdTable) == 64);
static_assert(offsetof(BiosTable, PowerTable) == 66);
static_assert(offsetof(BiosTable, MemoryClockTable) == 90);
static_assert(offsetof(BiosTable, PllTable) == 70);
static_assert(offsetof(BiosTable, MemoryConfigTable) == 72);
static_assert(offsetof(BiosTable, RegisterTable2) == 78);
static_assert(offsetof(BiosTable, DisplayDirectory) == 80);
static_assert(offsetof(BiosTable, BoardTable) == 88);
static_assert(offsetof(BiosTable, ExtensionBlock) == 94);

constexpr uint32_t kBoardTableMinLength = 90;
constexpr uint32_t kMemoryClockTableMinLength = 92;
// A BIOS table of version 0 or 1 describes nothing.
constexpr uint8_t kBiosTableMinVersion = 2;
constexpr uint32_t kExtensionMinLength = 96;

struct MemoryTypeBlock {
    uint8_t Reserved[8];
    char TypeId[4];                // "DGD1", "SGD1", "DGN1", ...
};
static_assert(sizeof(MemoryTypeBlock) == 12);

// The clock block: reference and default clocks in 10 kHz units. Its first
// byte is the pixel-PLL version (limits from 10 on, more fields from 11).
struct ClockBlock {
    uint8_t Reserved1[8];
    uint16_t Clock0;               // 8: default memory clock
    uint16_t Clock1;               // 10: default engine clock
    uint8_t Reserved2[2];
    uint16_t Clock2;               // 14
    uint8_t Reserved3[6];
    uint32_t MaxPixelClock;        // 22: the pixel PLLs' highest output, the DAC's speed
    uint8_t Reserved3b[8];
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
static_assert(offsetof(ClockBlock, MaxPixelClock) == 22);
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


// Information block (BIOS table word 54): byte 8 holds the flags.
struct InfoBlock {
    uint8_t Reserved[8];
    uint8_t Flags;                 // bit 0: clock programming; bit 3: a second feature bit
    uint8_t Reserved2;
};
static_assert(sizeof(InfoBlock) == 10);
constexpr uint8_t kInfoClockProgramming = 0x1, kInfoFeature3 = 0x8;

// The multimedia blocks. The hardware table at word 54 is a block T: "$KVL",
// a revision byte, the block's length (header included, 1-40), then the
// table. The multimedia table at word 56 starts at M with its revision at
// M - 2 and its length at M - 1. The reference-clock block at word 16 holds
// the multimedia reference clock (10 kHz units) at +8. A table is read only
// when the BIOS table's Length reaches past its word.
constexpr char kKvlSignature[] = "$KVL";
constexpr uint32_t kKvlRevisionByte = 4, kKvlLengthByte = 5, kKvlHeaderBytes = 6;
constexpr uint32_t kMultimediaTableMaxBytes = 40;
constexpr uint32_t kReferenceClockWord = 8;

// LCD table (BIOS table word 64), 114 bytes.
constexpr uint32_t kLcdPanelModeSlots = 25;
struct LcdTable {
    uint8_t Reserved1[25];
    uint16_t PanelWidth;           // 25
    uint16_t PanelHeight;          // 27
    uint16_t PanelFormat;          // 29
    uint8_t Reserved2[4];
    uint8_t PanelOptions;          // 35: bit 4 no scaler
    uint8_t Reserved3;
    uint8_t PanelDataLow;          // 37: with PanelDataHigh one 24-bit value
    uint16_t PanelRecord;          // 38: a 3-byte record, bytes 1 and 2 used
    uint8_t Reserved4[4];
    uint16_t PowerSequenceDelay;   // 44: milliseconds
    uint16_t ReferenceDivider;     // 46: fixed panel clock
    uint8_t PostDividerIndex;      // 48
    uint16_t FeedbackDivider;      // 49
    uint8_t PanelFlags;            // 51: bit 7 fixed panel clock, bit 0 no alternative timing
    uint16_t PanelControl;         // 52
    uint8_t Reserved5[7];
    uint8_t RefreshCode;           // 61
    uint16_t PanelDataHigh;        // 62
    uint16_t PanelModes[kLcdPanelModeSlots];  // 64: offsets of panel-mode records, 0 ends
};
static_assert(sizeof(LcdTable) == 114);
static_assert(offsetof(LcdTable, PanelWidth) == 25);
static_assert(offsetof(LcdTable, PanelOptions) == 35);
static_assert(offsetof(LcdTable, PowerSequenceDelay) == 44);
static_assert(offsetof(LcdTable, FeedbackDivider) == 49);
static_assert(offsetof(LcdTable, PanelFlags) == 51);
static_assert(offsetof(LcdTable, RefreshCode) == 61);
static_assert(offsetof(LcdTable, PanelModes) == 64);
constexpr uint8_t kLcdNoScaler = 0x10;
constexpr uint8_t kLcdFixedClock = 0x80, kLcdNoAlternative = 0x01;

// Panel-mode record, 31 bytes: one mode the panel shows, with the timing
// record of the mode itself, the panel timing that shows it expanded, and
// an alternative panel timing for modes also driven on a CRT (offsets of
// timing records, read by the controller object), and the panel's own view
// of the mode (pixel clock and CRTC fields inline, read by the panel object).
struct LcdPanelMode {
    uint16_t Width;
    uint16_t Height;               // doubled for 320- and 400-wide modes
    uint8_t Flags;                 // bit 1 usable; bit 3 an alternative timing is given
    uint16_t Timing;               // 5: the mode's own timing record
    uint16_t PanelTiming;          // 7: the panel timing for the expanded mode, 0 for none
    uint16_t PixelClock;           // 9: 10 kHz
    uint16_t AlternativeTiming;    // 11
    uint8_t Reserved1[4];
    uint16_t HTotal;               // 17: 9-bit characters - 1
    uint16_t HDisplayEnd;          // 19: 9-bit characters - 1
    uint16_t HSyncStart;           // 21: 9-bit characters
    uint8_t HSyncWidth;            // 23: 6-bit characters
    uint16_t VTotal;               // 24: 11-bit lines - 1
    uint16_t VDisplayEnd;          // 26: 11-bit lines - 1
    uint16_t VSync;                // 28: 11-bit start - 1, the sync width above
    uint8_t Reserved2;
};
static_assert(sizeof(LcdPanelMode) == 31);
static_assert(offsetof(LcdPanelMode, Timing) == 5);
static_assert(offsetof(LcdPanelMode, PixelClock) == 9);
static_assert(offsetof(LcdPanelMode, AlternativeTiming) == 11);
static_assert(offsetof(LcdPanelMode, HTotal) == 17);
static_assert(offsetof(LcdPanelMode, HSyncWidth) == 23);
static_assert(offsetof(LcdPanelMode, VSync) == 28);
constexpr uint8_t kPanelModeUsable = 0x2, kPanelModeAlternative = 0x8;

// Timing record as the BIOS keeps it, 32 bytes.
struct BiosTimingRecord {
    uint16_t PixelClock;           // 10 kHz
    uint8_t Reserved1[2];
    uint16_t HTotal;               // 4: bits 0-8 characters, 9-15 border
    uint16_t HDisplay;             // 6: bits 0-8 characters, 9-15 border
    uint16_t HSync;                // 8: bits 0-8 start, 9-11 offset, 12-15 clock code
    uint8_t HSyncWidth;            // 10
    uint16_t VTotal;               // 11: bits 0-10 lines, 11-15 sync width
    uint16_t VDisplay;             // 13
    uint16_t VSyncStart;           // 15
    uint8_t Flags;                 // 17
    uint8_t Extra;                 // 18
    uint16_t PanelScaler;          // 19
    uint8_t Reserved2[11];
};
static_assert(sizeof(BiosTimingRecord) == 32);
static_assert(offsetof(BiosTimingRecord, VTotal) == 11);
static_assert(offsetof(BiosTimingRecord, PanelScaler) == 19);

// Power-table header (BIOS table word 66), 25 bytes.
struct PowerTableHeader {
    uint8_t Version;
    uint8_t Reserved1[16];
    uint16_t EcodriveTable;        // 17: version above 2
    uint16_t GpioPowerTable;       // 19: version above 3
    uint16_t PanelDdcTable;        // 21: version above 4
    uint8_t Reserved2[2];
};
static_assert(sizeof(PowerTableHeader) == 25);
static_assert(offsetof(PowerTableHeader, EcodriveTable) == 17);

// Ecodrive state table: a 5-byte head and up to four 16-byte states (69 bytes read).
struct EcodriveTableHead {
    uint8_t Version;
    uint8_t Reserved;
    uint8_t StateCount;
    uint16_t SequenceWords;        // 3: memory-controller sequence list, 0 for none
};
static_assert(sizeof(EcodriveTableHead) == 5);
struct EcodriveStateEntry {
    uint16_t Flags;
    uint32_t MemoryClock;          // 2
    uint32_t EngineClock;          // 6
    uint8_t RefreshCode;           // 10
    uint16_t GpioRegister;         // 11: dword index
    uint8_t GpioBit;               // 13
    uint8_t Reserved[2];
};
static_assert(sizeof(EcodriveStateEntry) == 16);
constexpr uint32_t kEcodriveTableBytes = 69;

// GPIO power table: a count byte (below 30) and 10-byte entries.
struct GpioPowerEntry {
    uint16_t RegisterOffset;       // bytes
    uint32_t AndMask;
    uint32_t OrValue;
};
static_assert(sizeof(GpioPowerEntry) == 10);
constexpr uint32_t kGpioPowerTableBytes = 303;
constexpr uint32_t kGpioPowerEntriesMax = 29;

// Memory-clock table: range entries {kMemoryRange, u16 lowest clock, u16
// limit clock}, each followed by script items {kind 2-6, u16 script offset};
// 0xFF or any kind outside 1-6 ends it.
constexpr uint8_t kMemoryRange = 1;
constexpr uint8_t kMemoryTableEnd = 0xFF;
namespace script {
constexpr uint8_t kSequence = 2, kPll = 3, kRegister = 4, kFinalSequence = 5, kPhy = 6;
}

#pragma pack(pop)

// Markers searched for in the first 1,024 ROM bytes.
constexpr char kMarkerBorealis[] = ".BOR";
constexpr char kMarkerMr1[] = ".MR1";
constexpr char kMarkerMr2[] = ".MR2";

}  // namespace vbios
