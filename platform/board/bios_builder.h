// Builds video BIOS images for the simulated board and for tests. A BiosSpec
// names every field and table of the image; BuildBiosImage lays the blocks
// out and reports where each one landed, so a test can vary any field before
// building or patch any byte afterwards.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "include/vbios.h"

namespace platform::board {

// Table entry encoders; each returns the entry's bytes.
namespace bios {
using Bytes = std::vector<uint8_t>;
// Register tables.
Bytes RegWrite(uint32_t reg, uint32_t value);
Bytes RegMasked(uint32_t reg, uint32_t andMask, uint32_t orValue);
Bytes RegDelay(uint16_t units);
// PLL (register-init) table.
Bytes PllWrite(uint32_t pll, uint32_t value);
Bytes PllUpdateByte(uint32_t pll, uint8_t lane, uint8_t keepMask, uint8_t newBits);
Bytes PllCommand(uint8_t command);
// Memory sequences (init and probe).
Bytes SeqCommand(uint8_t command, uint16_t data);
Bytes SeqWaitReady();
// Board-table entries.
Bytes BoardRegWrite(uint32_t reg, uint32_t value);
Bytes BoardRegMasked(uint32_t reg, uint32_t andMask, uint32_t orValue);
Bytes BoardDelay(uint16_t microseconds);
Bytes BoardPllMasked(uint32_t pll, uint32_t andMask, uint32_t orValue);
Bytes BoardI2c(uint8_t first, uint8_t second);
Bytes Join(std::initializer_list<Bytes> parts);
// Memory-clock scripts: a sequence word (kinds 2 and 5), a PLL or PHY write
// (kinds 3 and 6), a register write by dword index (kind 4), and the ends.
Bytes ScriptWord(uint8_t command, uint16_t value);
Bytes ScriptIndexed(uint8_t index, uint32_t andMask, uint32_t orValue);
Bytes ScriptRegister(uint16_t dwordIndex, uint32_t andMask, uint32_t orValue);
Bytes ScriptEnd8();
Bytes ScriptEnd16();
}  // namespace bios

struct BiosBoardBlock {
    uint8_t i2cDevice = 0x70;
    uint8_t i2cEngine = 4;
    bool active = true;
    std::vector<uint8_t> entries;  // without the 0xFFFF end marker
};

// A register table: version byte and entries; the zero end header is added
// unless `terminate` is false (to build a table with no end).
struct BiosRegisterTable {
    uint8_t version = 0;
    std::vector<uint8_t> entries;
    bool terminate = true;
};

// One panel-mode record with the timing records it names (a timing with a
// pixel clock of 0 is not written and its offset stays 0).
struct BiosPanelMode {
    uint16_t width = 0, height = 0;
    uint8_t flags = vbios::kPanelModeUsable;
    vbios::BiosTimingRecord timing{};
    vbios::BiosTimingRecord panelTiming{};
    vbios::BiosTimingRecord alternativeTiming{};
    // The panel object's view of the record: its pixel clock (byte 9) and, raw as stored, the
    // horizontal total, display end and sync start in characters (9 bits at
    // 17, 19, 21), the sync width (6 bits at 23), the vertical total and
    // display end (11 bits at 24, 26) and the vertical sync start (11 bits)
    // with the sync width above them at 28.
    uint16_t pixelClock = 0;
    uint16_t hTotal = 0, hDisplayEnd = 0, hSyncStart = 0;
    uint8_t hSyncWidth = 0;
    uint16_t vTotal = 0, vDisplayEnd = 0, vSync = 0;
};

// One step of the external TMDS transmitter's GPIO power sequence: GPIO
// value = value | (old & mask), then `delay` milliseconds.
struct BiosPowerStep {
    uint32_t mask = 0xFFFFFFFF, value = 0;
    uint16_t delay = 0;
};

// The LCD table's fields (panel-mode offsets are filled in by the builder).
struct BiosLcdSpec {
    uint16_t panelWidth = 1400, panelHeight = 1050;
    uint16_t panelFormat = 0;
    uint8_t panelOptions = 0;
    uint8_t panelDataLow = 0;
    uint16_t panelDataHigh = 0;
    uint8_t panelRecord[3] = {0, 0, 0};  // written and named only when nonzero
    uint16_t powerSequenceDelay = 0;
    uint16_t referenceDivider = 0;
    uint8_t postDividerIndex = 0;
    uint16_t feedbackDivider = 0;
    uint8_t panelFlags = 0;
    uint16_t panelControl = 0;
    uint8_t refreshCode = 0;
    std::vector<BiosPanelMode> modes;  // at most 25 are named
};

// One script item of a memory-clock range: its kind (2-6) and raw bytes,
// end marker included.
struct BiosScript {
    uint8_t kind = 2;
    std::vector<uint8_t> bytes;
};
struct BiosMemoryRange {
    uint16_t lowest = 0, limit = 0;  // lowest <= clock < limit
    std::vector<BiosScript> scripts;
};

struct BiosSpec {
    bool present = true;
    std::string signature = vbios::kSignature;  // written at kSignatureOffset
    uint8_t lengthBlocks = 0;                   // 0: the image's size in 512-byte blocks
    uint8_t tableVersion = 8;
    uint16_t tableLength = 96;
    uint16_t biosWord = 0x0100;
    std::string memoryType = "SGD1";
    // Clock block (10 kHz units for clocks 0 and 1).
    uint16_t clock0 = 27500;
    uint16_t clock1 = 30000;
    uint16_t clock2 = 2700;
    uint32_t clock3 = 40000;
    uint32_t clock4 = 35000;
    uint16_t referenceDivider = 12;
    uint16_t referenceFrequency = 2700;
    // The pixel PLLs' part of the clock block: its version (0, 10 or 11; the
    // pixel-PLL limits below are written from 10 on), the pixel reference
    // divider, the PLL output range, and the limits of the divider search.
    uint8_t pllBlockVersion = 10;
    uint16_t pixelReferenceDivider = 12;
    uint32_t minPllOutput = 12500;
    uint32_t maxPllOutput = 35000;
    uint16_t pixelReference = 2700;
    uint32_t minComparison = 20, maxComparison = 1350;
    uint32_t minVco = 12500, maxVco = 35000;

    BiosRegisterTable registerTable1;
    BiosRegisterTable registerTable2;
    bool hasRegisterTable2 = true;
    // The memory-init tables that follow the second register table.
    bool hasMemoryInitX = false;
    BiosRegisterTable memoryInitX;
    bool hasMemoryInitY = false;
    BiosRegisterTable memoryInitY;

    uint8_t pllVersion = 0;
    std::vector<uint8_t> pllTable;  // entries, without the 0 end byte
    bool pllTerminate = true;

    // Memory-configuration table.
    uint8_t memoryMultiplier = 1;
    uint8_t memoryConfigVersion = 0;
    std::vector<std::pair<uint8_t, uint8_t>> sizeEntries;  // {size code, configuration}
    std::vector<uint8_t> initSequence;   // raw bytes (head included when wanted)
    std::vector<uint8_t> probeSequence;

    // Board table.
    bool hasBoardTable = false;
    uint8_t boardTableVersion = 2;
    std::vector<BiosBoardBlock> boardBlocks;

    // Extension block.
    bool hasExtension = true;
    uint8_t extensionLength = 9;
    bool dualViewAllowed = true;
    bool extensionNamesInitTables = true;  // X and Y pointers from the extension block
    bool hasMemoryInfo = false;
    uint8_t memoryInfoConfiguration = 0;
    uint16_t memoryInfoSizeMB = 0;

    std::vector<std::string> markers;  // ".BOR", ".MR1", ".MR2"

    // The memory PLL's lower output limit (clock block +42; the upper is clock3).
    uint32_t minMemoryPllOutput = 20000;
    // Version-11 fields of the clock block (+70 to +109), raw.
    std::vector<uint8_t> pllBlockV11;
    // Information block (table word 54): flags in byte 8.
    bool hasInfoBlock = true;
    uint8_t infoFlags = 0;
    // Multimedia tables. The "$KVL" hardware table takes the information
    // block's place at word 54 (so byte 8, read there as the flags, is the
    // table's byte 2); the multimedia table is named by word 56 with its
    // revision and length in the two bytes before it; the reference-clock
    // block is named by word 16. The length bytes are written from the data;
    // patch them afterwards for out-of-range cases.
    bool hasHardwareTable = false;
    uint8_t hardwareTableRevision = 2;
    std::vector<uint8_t> hardwareTable;
    bool hasMultimediaTable = false;
    uint8_t multimediaTableRevision = 1;
    std::vector<uint8_t> multimediaTable;
    bool hasReferenceClock = false;
    uint16_t referenceClock = 15000;  // 10 kHz units
    // LCD table (word 64).
    bool hasLcdTable = false;
    BiosLcdSpec lcd;
    // Power-table header (word 66) with the Ecodrive state table and the GPIO power table.
    bool hasPowerTable = false;
    uint8_t powerTableVersion = 4;
    bool hasEcodriveTable = false;
    uint8_t ecodriveVersion = 3;
    int ecodriveCount = -1;  // -1: the number of states given
    std::vector<vbios::EcodriveStateEntry> ecodriveStates;
    std::vector<uint8_t> ecodriveSequence;  // raw, 0xFF end included; empty: none named
    // The panel-DDC record (an 11-byte record named at byte 21 of the power
    // table from its version 5 on): its kind (0 none, 1-4 a DDC port, 5 and 6
    // GPIO pins) and, for the pins, the clock and data pin masks.
    bool hasPanelDdc = false;
    uint8_t panelDdcKind = 0;
    uint32_t panelDdcClockMask = 0, panelDdcDataMask = 0;
    bool hasGpioTable = false;
    int gpioCount = -1;  // -1: the number of entries given
    std::vector<vbios::GpioPowerEntry> gpioEntries;
    // Connector table, named by the display-table directory (word 80): one
    // entry of 16-bit items (bit 0 the DAC, bit 4 an external TMDS
    // transmitter, bits 8-11 the DDC port, bits 12-15 the connector type).
    // Empty: no directory. The board fills it from its fitted outputs unless
    // `connectorsFromOutputs` is cleared.
    std::vector<uint16_t> connectorItems;
    bool connectorsFromOutputs = true;
    bool hasConnectorTable = false;  // written even without items
    // Further tables of the display-table directory: the TMDS information
    // table (its revision and maximum pixel clock, no PLL entries), the
    // external transmitter's table (its version and the record naming the
    // power-on and power-off sequences) and an emulated identification
    // block (padded to 256 bytes; empty: none).
    bool hasTmdsTable = false;
    uint8_t tmdsRevision = vbios::kTmdsInfoMinRevision;
    uint16_t tmdsMaxPixelClock = 0;
    bool hasExternalTmdsTable = false;
    uint8_t externalTmdsVersion = 6;
    BiosPowerStep externalPowerOn[3];
    BiosPowerStep externalPowerOff[3];
    std::vector<uint8_t> emulatedEdid;
    // Memory-clock table (word 90).
    bool hasMemoryClockTable = false;
    std::vector<BiosMemoryRange> memoryRanges;
    // TV tables the BIOS header names: the "TV" table (header + 0x32; bytes
    // 10 and 11 the standards, byte 9 bits 2-4 the encoder crystal), the
    // "$TVS" record (signature at header + 58, offset at + 62) and the PLL
    // information (header + 48; reference frequency at 26, divider at 28).
    // The board writes them when it has a TV output unless
    // `tvFromOutputs` is cleared.
    bool hasTvTable = false;
    bool tvFromOutputs = true;
    uint8_t tvTableVersion = 1;
    uint16_t tvTableLength = 12;
    uint8_t tvCrystal = 3;            // 27 MHz
    uint8_t tvStandards1 = 0x21;      // NTSC and PAL
    uint8_t tvStandards2 = 0;
    bool hasTvsRecord = true;         // with the "TV" table
    uint8_t tvsByte5 = 0, tvsConfigRegister = 0;
};

// Where each block landed (0: absent).
struct BiosImage {
    std::vector<uint8_t> bytes;
    uint32_t header = 0;
    uint32_t table = 0;
    uint32_t registerTable1 = 0;
    uint32_t registerTable2 = 0;
    uint32_t memoryInitX = 0;
    uint32_t memoryInitY = 0;
    uint32_t pllTable = 0;
    uint32_t memoryConfig = 0;  // T
    uint32_t initSequence = 0;
    uint32_t probeSequence = 0;
    uint32_t clockBlock = 0;
    uint32_t memoryTypeBlock = 0;
    uint32_t boardTable = 0;
    uint32_t extension = 0;
    uint32_t memoryInfo = 0;
    uint32_t infoBlock = 0;         // the "$KVL" block when a hardware table is given
    uint32_t hardwareTable = 0;     // the "$KVL" block (T)
    uint32_t multimediaTable = 0;   // the table's first byte (M)
    uint32_t referenceClockBlock = 0;
    uint32_t lcdTable = 0;
    std::vector<uint32_t> panelModes;  // one per mode given
    uint32_t powerTable = 0;
    uint32_t ecodriveTable = 0;
    uint32_t gpioTable = 0;
    uint32_t panelDdc = 0;
    uint32_t memoryClockTable = 0;
    uint32_t displayDirectory = 0;
    uint32_t connectorTable = 0;
    uint32_t tmdsTable = 0;
    uint32_t externalTmdsTable = 0;
    uint32_t externalRecord = 0;  // 6 bytes: {0, power-on sequence, power-off sequence}
    uint32_t powerOnSequence = 0, powerOffSequence = 0;  // 31 bytes each
    uint32_t emulatedEdid = 0;
    std::vector<std::vector<uint32_t>> scripts;  // per range, per script item
    uint32_t tvTable = 0;
    uint32_t tvsRecord = 0;
    uint32_t tvPllInfo = 0;

    void patch8(uint32_t offset, uint8_t v);
    void patch16(uint32_t offset, uint16_t v);
    void patch32(uint32_t offset, uint32_t v);
    uint16_t read16(uint32_t offset) const;
};

// An empty image when layout.present is false.
BiosImage BuildBiosImage(const BiosSpec& layout);
// The connector items of a board's fitted outputs (display-type bits): a CRT
// on DDC port 2, a second CRT on port 3, the DFP on port 1 (internal
// transmitter), the DFPx on port 4 (external transmitter).
std::vector<uint16_t> ConnectorItemsFor(uint32_t outputsFitted);

}  // namespace platform::board
