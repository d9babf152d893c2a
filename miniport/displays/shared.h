// Routines the display objects share with the controller object: option and
// hook-table readers, refresh-rate codes, level quantising, video-BIOS
// helpers. ROM reads are bounds-checked against the image length.
#pragma once

#include <cstddef>
#include <cstdint>

#include "miniport/core/extension.h"
#include "miniport/hcu/hcu.h"
#include "miniport/hcu/pll.h"
#include "miniport/vsl/records.h"

namespace hlxqm {

// One row of a hook or rule table: {value name, bit, default}.
struct OptionRow {
    const char* name;
    uint32_t bit;
    uint32_t defaultOn;
};

// How a table's row reads its value.
enum class RowRule : uint8_t {
    OneSets,      // a 4-byte value of 1 sets the bit, any other value clears it
    NonzeroSets,  // a 4-byte value sets the bit when nonzero, clears it when zero
};
// The word a table gives: each row's bit from its 4-byte value, or its
// default when the value is missing or of another size.
uint32_t ReadOptionTable(LibraryCell* handle, const OptionRow* rows, uint32_t count, RowRule rule);
template <uint32_t N>
uint32_t ReadOptionTable(LibraryCell* handle, const OptionRow (&rows)[N], RowRule rule) {
    return ReadOptionTable(handle, rows, N, rule);
}

// DWORD registry value; false (and `value` untouched) when missing or not 4 bytes.
bool ReadDword(LibraryCell* handle, const char* name, uint32_t* value);
// DWORD registry value, 0 when absent.
uint32_t ReadDwordOption(LibraryCell* handle, const char* name);
// "V9_ENABLEVBIOSANDSBIOSCONTROL" equals 1.
uint32_t ReadBiosControlOption(LibraryCell* handle);
// "GXORule_CvUsesDacx" when it is 0 or 1, else `defaultValue`.
uint32_t ReadCvUsesDac2(LibraryCell* handle, uint32_t defaultValue);

constexpr uint32_t kRefreshCodeCount = 18;
// Hz of a refresh code (taken modulo 256); 0 for codes 18 and above.
uint32_t RefreshRateFromCode(uint32_t code);
// 1 << index of the rate, with the index stored; 0 (index untouched) for a rate not in the table.
uint32_t RefreshRateToCode(uint32_t hz, uint32_t* index);
// Whether the mode's refresh rate has a code whose bit is in `rateSet`.
uint32_t RefreshRateInSet(uint32_t rateSet, const VslModeRecord* mode);

// 0-4: the largest level whose threshold (0, 51, 102, 153, 204) is at most value + 25.
uint32_t QuantiseLevel(uint32_t value);

// Video-BIOS display power call (EAX 0xA08E); action bit 0 on, bit 7 from a DPMS request.
void BiosDisplayDevicePower(LibraryCell* handle, uint32_t displayType, uint32_t action);

// The BIOS table directory (ROM offsets, 0 for none).
struct BiosTableDirectory {
    uint32_t connectorTable, tmdsTable, externalTmdsTable, emulatedEdid, cvTable, lcdTable;
};
// The directory the adapter's ROM names through its BIOS table; all zero when
// the ROM has none or it lies outside the image.
BiosTableDirectory ReadBiosTableDirectory(const HcuAdapterRecord* adapter);
// The BIOS TMDS information table when the directory names one whose revision
// byte is above 3 and whose head lies inside the image.
const uint8_t* GetBiosTmdsTable(const uint8_t* rom, uint32_t romLength, const BiosTableDirectory& directory);
// 12 bytes at the offset word at byte 56 of the BIOS table; size 0 and 0 when there is none.
uint32_t GetBiosHdtvTable(const HcuAdapterRecord* adapter, uint8_t out[12], uint32_t* size);

// The controller object's built-in timing of the mode's width, height and
// refresh; null when the table has none.
const VslCrtcTiming* FindBuiltInTiming(const VslModeRecord* mode);
// The modes of the component-video table (standard or centred), at most
// `capacity` of them; the count copied.
uint32_t ListCvModes(VslModeRecord* out, uint32_t capacity);
uint32_t ListCvCentredModes(VslModeRecord* out, uint32_t capacity);
// The component-video timing of the entry whose width, height and refresh
// equal the mode's; 0 (out untouched) when none.
uint32_t FindCvTiming(const VslModeRecord* mode, VslCrtcTiming* out);
uint32_t FindCvCentredTiming(const VslModeRecord* mode, VslCrtcTiming* out);

// A timing change a display object asks of the controller (through VSL's
// callback), zeroed before it is filled. Totals and sync starts are the
// CRTC register fields: horizontal total in characters minus 1, horizontal
// sync start in pixels (characters x 8 plus the offset), vertical total and
// sync start in lines minus 1; 0 leaves a field as it is. The dividers name
// a pixel-PLL setting the caller computed itself (both 0: none).
#pragma pack(push, 1)
struct TimingAdjustmentRecord {
    uint16_t hTotal;
    uint16_t hSyncStart;
    uint16_t vTotal;
    uint16_t vSyncStart;
    uint16_t referenceDivider;
    uint16_t feedbackDivider;
    uint8_t reserved[3];
    uint16_t pixelClock;  // 10 kHz
    uint8_t flags;
    uint8_t spare[3];
};
#pragma pack(pop)
static_assert(sizeof(TimingAdjustmentRecord) == 21);
static_assert(offsetof(TimingAdjustmentRecord, vTotal) == 4 && offsetof(TimingAdjustmentRecord, vSyncStart) == 6);
static_assert(offsetof(TimingAdjustmentRecord, referenceDivider) == 8 &&
              offsetof(TimingAdjustmentRecord, feedbackDivider) == 10);
static_assert(offsetof(TimingAdjustmentRecord, pixelClock) == 15 && offsetof(TimingAdjustmentRecord, flags) == 17);
// TimingAdjustmentRecord flags: put back what the mode set programmed (the
// horizontal and vertical totals, the two sync positions); the clock is the
// panel's native one (its BIOS dividers serve).
namespace adjflag {
constexpr uint8_t kRestoreHTotal = 0x1, kRestoreVTotal = 0x2, kRestoreHSync = 0x4, kRestoreVSync = 0x8,
                  kNativePanelClock = 0x10;
}

// PLL 0x33 bit 0 cleared and PLL 0x30 bits 0-1 set: the panel link PLL off.
void PowerDownPanelPll(HcuContext* c);
// The same through a display object's own PLL access.
void PowerDownPanelPllAt(const PllAccess& access);

// Bandwidth bookkeeping after a memory-clock change. With `enable`, both
// available figures keep the load in use while the total moves from the one
// at `memoryClock` to the one at the clock the PLL runs now.
void RescaleAvailableBandwidth(HcuContext* c, uint32_t enable, uint32_t memoryClock);
// The same for the CRTC `entry`, when it holds a programmed mode.
void RescaleForModeEntry(HcuContext* c, uint32_t entry, uint32_t memoryClock);
// Whether `memoryClock` feeds the displays: the modes given (either may be
// null; `mode` on the first CRTC, `secondMode` on the second), or without
// modes the load already in use. 1 for clock 0.
uint32_t MemoryClockFits(HcuContext* c, uint32_t memoryClock, const VslModeRecord* mode,
                         const VslModeRecord* secondMode);
// A 32-bit mode of 1600 wide, 1200 high or above 60 Hz on a dual-channel
// memory at 100 MHz or less.
uint32_t NeedsHighBandwidth(const HcuContext* c, uint32_t memoryClock, const VslModeRecord* mode);
// {count, pending}: a pending mark is cleared and counted.
void ResetCounter(uint32_t record[2]);

// Installed where an object has nothing to do.
uint32_t DisplayNoOp(struct DisplayContext*);

}  // namespace hlxqm
