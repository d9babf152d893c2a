// The HCU controller object: one object serves both CRTCs of an adapter
// instance. VSL knows it only through `HcuEnable` (from the miniport's enable
// list) and the operation record the enable function fills.
#pragma once

#include <cstddef>
#include <cstdint>

#include "miniport/core/extension.h"
#include "miniport/hcu/crtc_timing.h"
#include "miniport/vsl/records.h"

namespace hlxqm {

struct HcuContext;
struct VslControllerObject;

// What VSL hands the object about the adapter (copied whole into the context).
struct HcuAdapterRecord {
    uint32_t chipFamily;
    uint32_t deviceId;
    uint32_t revision;
    uint32_t referenceFrequency;  // 10 kHz units
    uint32_t memorySize;
    uint32_t flags;
    volatile uint32_t* registers;
    const uint8_t* rom;
    uint32_t romLength;
    uint32_t biosTable;           // offset of the BIOS table in the ROM, 0 for none
    uint32_t memoryBusWidth;      // bits: 32, 64, 128 or 256; 0 when unknown (counted as 32)
    uint32_t memoryType;          // the adapter's memory-type code (four characters, little-endian)
};

// Operation forms of the controller object. Every operation takes the
// object's context first.
using HcuEnableFn = uint32_t (*)(LibraryCell* handle, HcuContext* context, const HcuAdapterRecord* adapter,
                                 VslControllerObject* object);
using HcuDisableFn = void (*)(HcuContext*);
using HcuControllerFn = uint32_t (*)(HcuContext*, uint32_t controller);
// Whether the controller can drive the display types of `types` together
// (the expansion bit included); nonzero when it can.
using HcuDeviceMappingFn = uint32_t (*)(HcuContext*, uint32_t controller, uint32_t types);
// Next entry of the object's own mode list; `restart` starts over. 0 past the end.
using HcuEnumerateFn = uint32_t (*)(HcuContext*, uint32_t restart, VslModeRecord* out);
using HcuModeTimingFn = uint32_t (*)(HcuContext*, const VslModeRecord* mode, VslCrtcTiming* out);
// `list`: the display timing list (kHcuDisplayTimingEntries entries), or null.
using HcuValidateFn = uint32_t (*)(HcuContext*, uint32_t controller, const VslModeRecord* mode,
                                   const HcuDisplayTimingEntry* list);
// Mode sets: `offset` is where the picture starts in video memory, `pitch`
// its line length in pixels; `timings` the per-display timing list (up to
// kHcuDisplayTimingEntries entries, may be null).
using HcuModeExFn = uint32_t (*)(HcuContext*, uint32_t controller, const VslModeRecord* mode, uint32_t offset,
                                 uint32_t pitch, uint32_t displayTypes, const HcuDisplayTimingEntry* timings);
using HcuSetOffsetFn = uint32_t (*)(HcuContext*, uint32_t controller, uint32_t offset);
using HcuBandwidthFn = uint32_t (*)(HcuContext*, uint32_t controller, const VslModeRecord* mode, HcuFixed* out);
// The load of a mode; `timing` (may be null) gives its clock and horizontal
// figures, else the object's own timing for the mode does.
using HcuModeBandwidthFn = uint32_t (*)(HcuContext*, const VslModeRecord* mode, const VslCrtcTiming* timing,
                                        HcuFixed* out);
// The timing of a CRTC's mode in pixels and lines: with `fromMode` set the
// object's own timing for `mode`, else the timing the CRTC runs now.
using HcuModeTimingRecordFn = uint32_t (*)(HcuContext*, uint32_t controller, uint32_t fromMode,
                                           const VslModeRecord* mode, VslCrtcTiming* out);
// What `OvAlloc` is told of the overlay source. The object takes the HD
// constants by the source's width in pixels, so the caller converts its
// line length first.
struct HcuOverlaySource {
    uint32_t bytesPerLine;  // the caller's line length; the object does not read it
    uint32_t width;         // pixels per source line
    uint32_t format;        // overlay format code
};
static_assert(sizeof(HcuOverlaySource) == 12);
static_assert(offsetof(HcuOverlaySource, width) == 4);
static_assert(offsetof(HcuOverlaySource, format) == 8);

// Slots whose bodies are not built yet keep one form: (context, controller, in, out).
using HcuOp = uint32_t (*)(HcuContext*, uint32_t controller, const void* in, void* out);

// The operation record, native and in slot order. `Size` is a stamp VSL
// writes (384) and the enable function checks; the words the object never
// fills stay null.
struct VslControllerObject {
    uint32_t Size;
    uint32_t Version;
    uint32_t ControllerCount;
    uint32_t ControllerAttributes[2];
    uint32_t ControllerCaps;
    uint32_t ControllerCaps2;
    uint32_t OperationMask;
    uint32_t OperationMask2;
    const char* ObjectName;
    HcuFixed AvailableBandwidth;
    HcuFixed AvailableBandwidthAlt;
    HcuOp GetHTimeLimits;  // never filled by this object
    HcuOp unusedLimits[2];
    HcuBandwidthFn GetDisplayBandwidth;
    HcuBandwidthFn GetOverlayBandwidth;
    HcuBandwidthFn GetOverlayBandwidthAlt;
    HcuOp unusedFigures1;
    HcuOp GetHTimeDisplayFigures;  // never filled by this object
    HcuOp unusedFigures3, unusedFigures4;
    HcuOp GetHTimeExtraFigures;  // never filled by this object
    HcuOp AdjustHTimeFigures;    // never filled by this object
    HcuDisableFn Disable;
    HcuEnableFn Enable;
    HcuEnumerateFn EnumerateModes;
    HcuOp GetCrtcLine;
    HcuOp GetDefaultGammaRamp;
    HcuOp GetDefaultGamma16Ramp;
    HcuOp GetTextCursorBlinkRange;
    HcuOp GetOvBrightnessRange;
    HcuOp GetBiosTable;
    HcuOp GetBiosInfoBlock;
    HcuOp GetDisplayOffset;  // out HcuDisplayOffsetRecord
    HcuOp unusedAfterOffset;
    HcuOp IsModeInTable;
    HcuOp SetAdjustmentTimings;
    HcuControllerFn PreModeSet;
    HcuControllerFn PostModeSet;
    HcuOp SetDfpSize;
    HcuOp SetGammaRamp;
    HcuOp SetGamma16Ramp;
    HcuModeExFn SetMode;
    HcuOp SetPaletteEntries;
    HcuOp SetTextCursorBlink;
    HcuOp SetOvBrightness;
    HcuSetOffsetFn SetDisplayOffset;
    HcuControllerFn EnableOverlay;
    HcuOp GetCrtcTimings;
    HcuOp IsCrtcActive;
    HcuOp SetBiosDisplayState;
    HcuModeExFn SetModeExtended;
    HcuDeviceMappingFn IsDeviceMappingSupported;
    HcuOp GetOvGammaRange, SetOvGamma;
    HcuOp GetOvContrastRange, SetOvContrast;
    HcuOp GetOvSaturationRange, SetOvSaturation;
    HcuOp GetOvHueRange, SetOvHue;
    HcuOp GetValueARange, SetValueA, GetValueBRange, SetValueB;  // never filled by this object
    HcuOp GetCrc;
    HcuOp AccessRegister;
    HcuModeTimingFn GetModeTiming;
    HcuValidateFn ValidateMode;
    HcuOp OvAlloc, OvFree;
    HcuOp GetPalette;
    HcuOp GetSystemBIOSInfo;
    HcuOp GetOvAlphaRange, SetOvAlpha;
    HcuOp GetEcodriveStates, SetEcodriveState, SelectEcodriveState;
    HcuOp SetGPIOState;
    HcuOp GetClockInfo, SetClockInfo;
    HcuModeBandwidthFn GetModeBandwidth, GetModeBandwidth2;
    HcuModeTimingRecordFn GetModeTimingRecord;
    HcuOp EnableSetEvent;
    HcuOp GetBiosDisplayRequest;
    HcuOp GetCrtc2Offset, SetCrtc2Offset;
    HcuOp SetCrtcPitchAdjust;
    HcuOp GetTmdsReducedBlanking, SetTmdsReducedBlanking;
    HcuOp GetTmdsCoherentMode, SetTmdsCoherentMode;
};
constexpr uint32_t kControllerObjectStamp = 384;
constexpr uint32_t kHcuObjectVersion = 0x00731100;

// OperationMask bits.
namespace opmask {
constexpr uint32_t kTextCursor = 0x1, kOvBrightness = 0x2, kScaler = 0x4, kOvGamma = 0x8, kOvContrast = 0x10,
                   kOvSaturation = 0x20, kOvHue = 0x40, kGetCrc = 0x200, kGetModeTiming = 0x800,
                   kSetModeExtended = 0x2000, kDeviceMapping = 0x4000, kGamma16 = 0x10000,
                   kGetCrtcTimings = 0x40000, kEnableOverlay = 0x400000, kSetDfpSize = 0x800000,
                   kSetDisplayOffset = 0x2000000, kBiosTables = 0xC000000, kBandwidth = 0x10000000,
                   kGamma8 = 0x40000000;
// The register access, the second overlay bandwidth figure, the two BIOS
// block reads one by one, and the horizontal-time operations.
constexpr uint32_t kAccessRegister = 0x400, kOverlayBandwidthAlt = 0x1000, kBiosInfoBlock = 0x4000000,
                   kBiosTable = 0x8000000, kHTime = 0x20000000;
}
namespace opmask2 {
constexpr uint32_t kValidateMode = 0x1, kOvAlloc = 0x2, kSystemBiosInfo = 0x8, kOvAlpha = 0x10, kEcodrive = 0x20,
                   kGpioState = 0x40, kClockInfo = 0x80, kSetClockInfo = 0x100, kModeBandwidth2 = 0x200,
                   kModeBandwidth = 0x400, kSetEvent = 0x800, kBiosDisplayRequest = 0x1000,
                   kGetCrtc2Offset = 0x2000, kSetCrtc2Offset = 0x4000, kPitchAdjust = 0x8000,
                   kReducedBlanking = 0x30000, kCoherentMode = 0xC0000;
}

// One CRTC as the last mode set left it.
struct HcuCrtcState {
    VslModeRecord mode;
    uint32_t displayTypes;
    uint32_t offset;
    uint32_t programmed;
    VslCrtcTiming timing;
    // The timing written in CRTC units, and the scan word the offset record
    // reports (horizontal total characters x refresh).
    HcuCrtcTiming crtcTiming;
    uint32_t scanWord;
    // Set when the CRTC was shut down: its palette must be loaded again.
    uint32_t paletteReload;
    // LT40 form: the mode's 16-bit format flags (0x200, 0x800) and the
    // refresh its timing gives (HcuFloat, Hz), from which the timing
    // read-back computes the pixel clock.
    uint32_t formatFlags;
    uint32_t refreshFactor;
};

// GetDisplayOffset out: nine words. Words 2-4 are the caller's.
struct HcuDisplayOffsetRecord {
    uint32_t offset;
    uint32_t scanWord;
    uint32_t untouched[3];
    uint32_t flags;  // bit 0: the display memory is tiled
    uint32_t tileWidth;   // bytes
    uint32_t tileHeight;  // lines
    uint32_t pitchAdjust;
};
static_assert(sizeof(HcuDisplayOffsetRecord) == 36);
constexpr uint32_t kHcuOffsetTiled = 0x1;

struct HcuPllEntry {
    uint32_t maxClock;  // 10 kHz units; 0xFFFFFFFF unbounded
    uint32_t control;
};

// One pixel-PLL setting, kept per CRTC once programmed.
struct PllDividers {
    uint16_t referenceDivider;
    uint16_t feedbackDivider;
    uint16_t fraction;  // tenths
    uint8_t postDivider;
    uint32_t control;   // PLL control value, bits 8-15 written
    uint32_t flags;     // bit 0: the PLL runs at half the clock
};
constexpr uint32_t kPllHalfClock = 0x1;

// The BIOS PLL block as read at enable (clocks in 10 kHz units); the pixel
// PLL's limits are given from version 10 on.
struct HcuPllBlock {
    uint32_t version;
    uint32_t defaultMemoryClock, defaultEngineClock;
    uint32_t referenceFrequency, referenceDivider;
    uint32_t minOutput, maxOutput;
    uint32_t pixelReference;
    uint32_t minComparison, maxComparison;
    uint32_t minVco, maxVco;
};

// What the enable step read from the video BIOS (ROM offsets validated: a
// block that does not lie wholly inside the image counts as missing, 0).
struct HcuBiosHeader {
    uint32_t version, byte4, byte5, length;
    uint32_t word52, word54, word56;
    uint32_t lcdTable, powerTable, memoryClockTable;
};
// PLL block fields beyond `HcuPllBlock`: the memory PLL's limits and the
// version-10/11 words kept as read.
struct HcuPllBlockMore {
    uint32_t word40, minMemoryPll, maxMemoryPll;
    uint32_t byte50, byte51;
    uint32_t word70, dwords72[4], word88, dwords90[5];
};
struct HcuBiosLcd {
    uint32_t present;
    uint32_t panelWidth, panelHeight, panelFormat, panelOptions;
    uint32_t panelData;  // byte +37 low, word +62 above it
    uint8_t panelRecord[2];
    uint32_t powerSequenceDelay, referenceDivider, postDividerIndex, feedbackDivider;
    uint32_t panelFlags, panelControl;
    uint32_t refreshByte, refreshSet;
    uint16_t panelModes[25];  // ROM offsets of records inside the image, 0 ends
};
struct HcuBiosPower {
    uint32_t version, ecodriveTable, gpioTable;
};
constexpr uint32_t kHcuGpioEntries = 29;
struct HcuBiosState {
    HcuBiosHeader header;
    HcuPllBlockMore pll;
    uint32_t infoPresent;
    uint8_t info[10];
    HcuBiosLcd lcd;
    HcuBiosPower power;
    uint32_t gpioSaved[kHcuGpioEntries];
    uint32_t gpioSavedCount;
};

// One Ecodrive power state as the object keeps it.
struct HcuPowerState {
    uint32_t flags, memoryClock, engineClock, refreshCode, gpioRegister, gpioBit;
    uint32_t dynamicBits;
};
constexpr uint32_t kHcuPowerStates = 6;
struct HcuClockState {
    uint32_t maxMemory, minMemory, maxEngine, minEngine;
    uint32_t defaultMemory, defaultEngine, memory, engine;
    uint32_t relation;  // 0 independent; 1 memory from the engine PLL; 2 engine from the memory PLL
    uint32_t requestedMemory, requestedEngine, requested;
    uint32_t current, selected, count;
    HcuPowerState states[kHcuPowerStates + 1];  // 1..count
    uint16_t sequence[8];
    uint32_t sequenceCount;
};

// Overlay colour state: the six adjustment values as loaded at enable
// (brightness, gamma, contrast, saturation, hue, alpha), the factors the
// matrix is built from (HcuFloat), and what the allocation recorded.
struct HcuOverlayColour {
    int32_t values[6];
    uint32_t contrast, saturation, brightness, gamma;  // HcuFloat
    uint32_t hueStep, hueNegative;
    uint32_t crtc;
    uint32_t hd;  // source of 720 or more
};

// Palette shadows and gamma ramps of the two CRTCs' lookup tables.
struct HcuPaletteEntry {
    uint8_t red, green, blue, spare;
};
struct HcuGamma16Entry {
    uint16_t red, green, blue, spare;
};
static_assert(sizeof(HcuPaletteEntry) == 4 && sizeof(HcuGamma16Entry) == 8);
constexpr uint32_t kHcuLutEntries = 256;
struct HcuLookupTables {
    HcuPaletteEntry palette[2][kHcuLutEntries];
    uint32_t paletteNotLoaded[2];
    HcuPaletteEntry ramp[2][kHcuLutEntries];
    HcuGamma16Entry ramp16[kHcuLutEntries];
};

// The TMDS timing minima of one transmitter, in the order of their options.
constexpr uint32_t kHcuTmdsMinima = 10, kHcuDigitalCrts = 15;
struct HcuTmdsMinima {
    uint16_t maxClock, hFrontPorch, hBackPorch, hSyncWidth, hBlankWidth;
    uint16_t vFrontPorch, vBackPorch, vSyncWidth, vBlankWidth, minRefresh;
};
static_assert(sizeof(HcuTmdsMinima) == kHcuTmdsMinima * 2);
struct HcuDigitalCrt {
    uint16_t width, height;
};

// The object's private context (VSL reserves 9,216 bytes for it).
struct HcuContext {
    volatile uint32_t* registers;
    LibraryCell* handle;
    uint32_t ChipCaps, ChipFlags, ChipFlags2;
    HcuAdapterRecord adapter;
    HcuCrtcState crtc[2];
    uint32_t rules;
    uint32_t hooks;
    uint32_t features;
    uint32_t testEnvironment, debugValue;
    uint32_t biosControl;  // "V9_ENABLEVBIOSANDSBIOSCONTROL" equals 1
    uint32_t maxEcpFrequency, maxTmdsFrequency, maxTmdsPllOutFrequency, hdtvSignalFormat;
    uint32_t tmdsTransmitterSetting;
    uint32_t displayFifo[2];
    uint32_t displayOffsetMask[2];
    uint32_t referenceDividerMask, referenceDividerShift;
    uint32_t referenceDivider, maxDacFrequency;
    uint32_t biosInfoFlags;
    HcuPllEntry tmdsPllList[8];
    uint32_t tmdsPllCount;
    HcuPllEntry pllList[8];
    uint32_t pllCount;
    uint32_t enumPosition;
    uint32_t maxExpansionWidth, maxExpansionHeight;
    uint32_t minMemoryEfficiency;  // HcuFloat
    // The object record's two available-bandwidth figures, which follow the
    // memory clock (null until the enable function names them).
    HcuFixed* availableBandwidth[2];
    uint32_t overlaySourceFormat;
    uint32_t reducedBlanking;
    uint32_t coherentMode[2];  // [0] decided at enable (reported), [1] in force
    uint32_t featureSet;
    uint32_t fracFeedbackLimit;
    const char* banner;
    uint32_t words512[2];
    HcuPllBlock pllBlock;
    PllDividers pllDividers[2];  // what each CRTC's pixel PLL was last given
    // The LCD table's panel flags (bit 7: the panel fixes its reference
    // divider) and that divider; zero until the LCD table is read.
    uint32_t lcdPanelFlags, lcdReferenceDivider;
    // Display-load mode of each CRTC (2 and 3: heavy load); 0 until set.
    uint32_t displayLoadMode[2];
    // Timing sources: the panel sizes `SetDfpSize` stores ([0] DFP, [1]
    // DFPx); the CRTC timing register words (0x200, 0x204, 0x208, 0x20C) as
    // the mode set wrote them and as they stand after adjustments.
    uint32_t dfpPanelWidth[2], dfpPanelHeight[2];
    uint32_t modeSetTimingWords[2][4], timingWords[2][4];
    HcuBiosState bios;
    HcuClockState clocks;
    // Overlay colour, lookup tables and TMDS options.
    HcuOverlayColour overlay;
    HcuLookupTables lut;
    HcuTmdsMinima tmdsMinima[2];  // [0] internal transmitter, [1] external
    HcuDigitalCrt digitalCrts[kHcuDigitalCrts];
    uint32_t digitalCrtCount;
    // Who holds the hot keys off (bit 30 of the third scratch register):
    // an allocated overlay, the display driver's exclusive mode.
    uint32_t hotKeyOverlayMark, hotKeyExclusiveMark;
};
constexpr uint32_t kHcuContextLimit = 9216;
static_assert(sizeof(HcuContext) <= kHcuContextLimit);

// Fills `object` for the adapter; 1 when the object is ready, 0 when it refuses.
uint32_t HcuEnable(LibraryCell* handle, HcuContext* context, const HcuAdapterRecord* adapter,
                   VslControllerObject* object);

// Argument records of the slots that keep the general form (context,
// controller, in, out): what VSL hands them and what they fill.
struct HcuEventRequest {  // EnableSetEvent in
    uint32_t event, value;
};
struct HcuPaletteRequest {  // SetPaletteEntries in: 4-byte {red, green, blue, -} entries
    const void* entries;
    uint32_t first, count;
};
struct HcuEcodriveState {  // one power state, 32 bytes
    uint32_t kind;  // 0x10: suits every display
    uint32_t memoryClock, engineClock, refreshRate;
    uint32_t zero[4];
};
static_assert(sizeof(HcuEcodriveState) == 32);
constexpr uint32_t kMaxEcodriveStates = 6;
struct HcuEcodriveTable {  // GetEcodriveStates out
    uint32_t current, count;
    HcuEcodriveState states[kMaxEcodriveStates];
};
struct HcuEcodriveQuery {  // SelectEcodriveState in; out a VslCrtcTiming
    uint32_t state, displayTypes;
    VslModeRecord mode;
};
struct HcuBiosDisplayRequest {  // GetBiosDisplayRequest out; in the request kind
    uint32_t size;  // 8
    uint32_t displayTypes;
};
struct HcuPanelSize {  // SetDfpSize in
    uint32_t width, height, displayType;
};
struct HcuValueRange {  // range getters of run-time values out; their setters take the value
    uint32_t value, lower, upper, step;
};
struct HcuRegisterAccess {  // AccessRegister in: dword indexes into the register file
    uint32_t flags;  // 0x2: write (value << shift) | (old & ~mask), then read back
    uint32_t index, mask, value, shift, readBackIndex;
};
// The register file the controller object reaches: 64 KB.
constexpr uint32_t kHcuRegisterDwords = 0x10000 / 4;
constexpr uint32_t kHcuBiosBlockBytes = 512;
struct HcuBiosBlock {  // GetBiosInfoBlock out (in: none) and GetBiosTable out (in: the table kind)
    uint32_t length;
    uint8_t bytes[kHcuBiosBlockBytes];
};

}  // namespace hlxqm
