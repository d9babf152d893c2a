// The TV encoder object ("TV_GDO"): composite and S-video output, and RGB on
// a SCART connector for PAL, locked to the desktop. Its state lives in the
// display context VSL supplies; the pieces of the object (set-up and
// standards, timing engine, encoder programming, register access) share
// this header.
#pragma once

#include <cstddef>
#include <cstdint>

#include "miniport/core/extension.h"
#include "miniport/vsl/records.h"

namespace hlxqm {

struct DisplayContext;
struct VslDisplayObject;
struct HcuAdapterRecord;
struct TimingAdjustmentRecord;
using VslTimingCallback = uint32_t (*)(void* vsl, uint32_t controller, const TimingAdjustmentRecord* adjustment);

// One parameter set of a standard: horizontal values in encoder clocks (12
// x the colour subcarrier), vertical ones in lines (see tv_timing.cpp).
struct TvTimingSet {
    int32_t t[21];
};
static_assert(sizeof(TvTimingSet) == 84);

// The current mode and the adjustment values.
struct TvModeRecord {
    uint32_t width, height;
    uint32_t pixelClockWord;  // 1 on encoder cores, else by resolution
    uint32_t word60;
    uint32_t variantValue;    // adjustment 0x100
    uint32_t saturation;      // 0x4
    uint32_t brightness;      // 0x1
    uint32_t contrast;        // 0x8 and 0x800
    uint32_t value200, value400;
    uint32_t horizontalSize;  // 1/10,000 percent of the active line
    uint32_t overscan;        // 0x2000
    uint32_t locked;          // 0x10000
    uint8_t pllReference, pllFeedback, combinedCount, reserved;
    uint16_t hTotal, vTotal;  // controller totals the next search starts from
    int16_t value1000;        // filter strength, 0x1000
    uint16_t value2;          // 0x2
    // Working fields.
    uint32_t verticalSizeSteps;
    uint32_t heightCode;       // line doubling: 0 none, 1-3
    uint32_t doublingWord;
    uint32_t programmedHeight;
    uint32_t hSyncStartSaved;
    uint32_t spare[8];
};
static_assert(sizeof(TvModeRecord) == 116);

// Values the timing engine derives, named by the register they feed.
struct TvEngineFields {
    // Encoder PLL.
    uint32_t encReference, encFeedback, encPost;
    int32_t encError;
    uint16_t encRefLow, encRefHigh, encFbLow, encFbHigh;
    // Pixel PLL and controller totals.
    uint32_t pixFeedback, pixReference, pixPost, pixDoubled;
    uint32_t pixV, pixH;
    int32_t pixResidual;
    uint16_t pixRefLow, pixRefHigh, pixFbLow, pixFbHigh;
    uint16_t pixPostWord, pixDoubledWord;
    // Controller geometry.
    uint16_t hTotalChars, hTotalRemainder, hDisplayChars, vTotalWord, vDisplayWord;
    uint16_t verticalIncrement;
    // Scaler, filter and gain.
    uint32_t filterModeWord;
    uint8_t chromaGainByte, brightnessWord, blendScaleByte, blendEnable;
    uint16_t verticalOffset, verticalOffset26;
    uint16_t coefficientWord, scaledCoefficientWord, firstPhaseWord, lastPhaseWord;
    uint8_t firstPhaseEnable, lastPhaseSign, tapCount, ratioMode;
    uint8_t ratioFlag, sequenceWord, chromaSequenceWord, lockedWord;
    uint16_t lineRateWord, lumaGainWord;
    uint16_t postDividerWord, codeBase;
    // Restart position.
    uint32_t restartFrame, restartLine, restartPixel;
    // Controller words stored with the restart.
    uint16_t hTotalMinus1, widthMinus1, vTotalMinus1, heightMinus1;
    uint16_t widthWord, widthPlus8, widthClockWord, coarseGain;
};

// Register field images and the encoder access state.
struct TvRegisterImage {
    uint8_t power[6];  // p0-p5
    uint8_t brightnessSign, brightnessMagnitude;
    uint8_t gainA, gainB, gainC, gainD, gainE, rgb;
    uint8_t burst, sync, outputMode, ntscWord;
    uint16_t burstAmplitude, levelL1, levelL2;
    int16_t chroma;
    uint8_t routeWord, outputOnWord, standardWord, scartWord;
    uint8_t lastWord, reserved[3];
    // Access state.
    uint8_t vipSlot, i2cSelect, i2cData, i2cReadyMask;
    uint16_t i2cRegisters[6];  // control 0, status, control 1, prescale, address, data
    uint32_t i2cControlImage;
};

// The TV object's part of the display context.
struct TvContext {
    uint32_t family;
    uint32_t deviceWord;
    uint32_t adapterWord2;  // 1: an extra dummy read after indexed accesses
    volatile uint32_t* registerBase;
    const uint8_t* romBase;
    uint32_t romLength;
    const char* banner;
    VslDisplayObject* displayTable;
    VslTimingCallback timingCallback;
    void* timingCallbackData;
    LibraryCell* device;
    uint32_t controller;
    uint8_t encoderId;
    uint8_t referenceClock;
    uint8_t standard;
    uint8_t biosScanFlag;
    uint32_t currentStandardBit;
    uint32_t codeMemorySize;
    uint32_t variant;
    uint32_t highResolution;
    uint8_t connector;
    uint8_t biosTvFormat;
    uint8_t biosConfigRegister;
    uint8_t biosTvByte;
    uint32_t supportedStandards2, supportedStandards1;
    uint32_t lastStandardRequest;
    TvModeRecord mode;
    TvTimingSet timing;
    TvTimingSet timingReference;
    TvEngineFields engine;
    TvRegisterImage image;
    uint32_t coreKind;
    uint32_t supportedMask;
    int32_t savedPosition[2];  // vertical, horizontal
    int32_t savedSize[2];      // vertical, horizontal
    int16_t nominalVTotal, nominalHTotal;
    uint32_t flags;
    uint32_t disableModes;
    uint32_t pixelFormat;      // the controller's bytes per pixel at the mode set
};
constexpr uint32_t kTvContextBudget = 1010;
static_assert(sizeof(TvContext) <= kTvContextBudget);

// TvFlags.
namespace tvflag {
constexpr uint32_t kQb7m = 0x1, kNinePlusOne = 0x2, kBrightnessMax = 0x4, kSaturationMax = 0x8, kStrapRouting = 0x10,
                   kPz1Overscan = 0x20, kKt51Modes = 0x40, kOverride = 0x80, kNoStandardAdjust = 0x100,
                   kOutputOn = 0x200, kNtscJ = 0x2000, kI2cInvert = 0x4000, kAvLib = 0x8000, kVip = 0x10000,
                   kDeferred = 0x20000, kFastMemory = 0x40000, kExternalPath = 0x80000, kDummyRead = 0x100000,
                   kSecondDetectPass = 0x200000, kSecondDetectTriple = 0x400000;
}

// Standards by index, and their bits.
namespace tvstd {
constexpr uint8_t kNtsc = 0, kPal = 1, kPalM = 2, kPalScart = 3, kPalCn = 4, kPal60 = 5, kNtscJ = 6, kNone = 7;
}

// Chip-family tests.
bool TvIsIndirectFamily(const TvContext* t);
bool TvIsExternalEncoderFamily(const TvContext* t);
bool TvIsOnDieFamily(const TvContext* t);
bool TvHasOnDieEncoder(const TvContext* t);
bool TvIsLt40OrKt51(const TvContext* t);
bool TvIsKt51(const TvContext* t);
bool TvIsMt61(const TvContext* t);
bool TvIsKt52OrPz3(const TvContext* t);
bool TvIsLt42Class(const TvContext* t);
bool TvIsIntegratedChipset(const TvContext* t);
bool TvIsFamily3Or21(const TvContext* t);
bool TvIsEncoderCore(const TvContext* t);  // TvCoreKind 1 or 3
bool TvIsExternalPath(const TvContext* t);

uint32_t TvStandardToBit(uint32_t standard);
// The default horizontal size of a standard (1/10,000 percent).
uint32_t TvDefaultHorizontalSize(uint32_t standard);
// The parameter set for (variant, standard, high resolution), and the
// overscan set of NTSC or PAL.
const TvTimingSet& TvFindTimingSet(uint32_t variant, uint32_t standard, uint32_t highResolution);
const TvTimingSet& TvOverscanTimingSet(uint32_t standard);
// Index of the TV mode table entry, or -1.
int TvFindMode(const TvContext* t, uint32_t width, uint32_t height);
// The mode table entry's overscan and locked permissions for the standard.
bool TvModeAllowsOverscan(const TvContext* t, int entry);
bool TvModeAllowsLocked(const TvContext* t, int entry);

// ---- register access ----
constexpr uint32_t kTvPollLimitMicroseconds = 100000;  // every wait gives up after 100 ms of board time
uint32_t TvReadMmio(TvContext* t, uint32_t bank, uint32_t index);
void TvWriteMmio(TvContext* t, uint32_t bank, uint32_t index, uint32_t value);
uint8_t TvReadMmioByte(TvContext* t, uint32_t offset);
void TvWriteMmioByte(TvContext* t, uint32_t offset, uint8_t value);
// The encoder core's dword for an encoder register.
uint32_t TvEncoderDword(uint32_t reg);
uint32_t TvReadEncoder(TvContext* t, uint32_t reg);
void TvWriteEncoder(TvContext* t, uint32_t reg, uint32_t value);
void TvChangeEncoder(TvContext* t, uint32_t reg, uint32_t clear, uint32_t set);
uint32_t TvReadClockIndex(TvContext* t, uint32_t index);
void TvWriteClockIndex(TvContext* t, uint32_t index, uint32_t value);
uint32_t TvReadIndirect292(TvContext* t, uint32_t index);
void TvWriteIndirect292(TvContext* t, uint32_t index, uint32_t value);
uint32_t TvSaveIndirectIndex(TvContext* t);
void TvSelectIndirectBank(TvContext* t, uint32_t controller);
void TvRestoreIndirectIndex(TvContext* t, uint32_t saved);
// Timing-code memory; false when the encoder never reports completion.
bool TvWriteCodeMemory(TvContext* t, uint32_t word, uint32_t address);
bool TvReadCodeMemory(TvContext* t, uint32_t address, uint32_t* word);
// BIOS scratch dwords, through the miniport's masked services.
void TvScratchAnd(TvContext* t, uint32_t index, uint32_t mask);
void TvScratchOr(TvContext* t, uint32_t index, uint32_t mask);
// External encoder buses; false when the bus stayed busy past its bound.
bool TvExtWriteVip(TvContext* t, uint32_t reg, uint32_t value);
bool TvExtReadVip(TvContext* t, uint32_t reg, uint32_t* value);
void TvExtWriteI2c(TvContext* t, uint32_t reg, uint32_t value);
uint32_t TvExtReadI2c(TvContext* t, uint32_t reg);
uint8_t TvI2cReadByte(TvContext* t, uint32_t address);
void TvChooseI2cRegisters(TvContext* t);

// ---- timing engine ----
struct TvCodeTable {
    uint32_t reserved;
    uint32_t horizontalCount;
    uint32_t horizontal[100];
    uint32_t verticalCount;
    uint32_t vertical[99];
    uint32_t status[5];  // the standard; the restart offsets s1, s2 (the line) and s3; a spare word
};
struct TvPllRequest {
    uint32_t crystal, target, comparisonFloor, lowestVco, highestVco, preferredVco, preScale, fixedPost, highestPost;
    int32_t signRule;
    uint32_t onDieLimit;
};
struct TvPllResult {
    uint32_t feedback, reference, post;
    int32_t error;
    uint32_t vco;
};
struct TvPixelResult {
    uint32_t feedback, reference, post, doubled, v, h;
    int32_t residual;
};
void TvPllSearch(const TvContext* t, const TvPllRequest& request, TvPllResult* result);
void TvPixelPllSearch(const TvContext* t, const TvTimingSet& set, const TvPllResult& encoder, TvPixelResult* result);
int TvBuildTimingCodes(const TvContext* t, TvCodeTable* table, const TvTimingSet& set);
uint32_t TvCodeMemoryLayout(const TvContext* t, const TvCodeTable* table);
// 1 on success, -1 on failure (nothing of the context changed but the code table).
int TvComputeTiming(TvContext* t, TvCodeTable* table, const TvTimingSet& set);
uint32_t TvCrystalHz(uint32_t referenceClock);
uint32_t TvEncoderClockHz(uint32_t standard);

// ---- encoder programming ----
void TvLoadTimingSet(TvContext* t);
void TvApplyModeTweaks(TvContext* t);
void TvSetOutputFormatFields(TvContext* t);
int TvProgramMode(TvContext* t);
void TvReapplySaved(TvContext* t);

// The slots the object fills from its programming part.
void TvInstallProgramming(VslDisplayObject* o);

// The TV object's context inside a display context.
TvContext* TvOf(DisplayContext* c);

}  // namespace hlxqm
