// The controller object's enable function: rules and hooks from the
// registry, per-family limits and capability words, and the choice of
// implementation (or none) for every operation slot.
#include "miniport/hcu/hcu.h"

#include <cstring>
#include <iterator>

#include "include/vbios.h"
#include "miniport/core/detect.h"
#include "miniport/core/services.h"
#include "miniport/displays/hcu_float.h"
#include "miniport/displays/shared.h"
#include "miniport/hcu/bandwidth.h"
#include "miniport/hcu/modeset.h"
#include "miniport/hcu/bios_tables.h"
#include "miniport/hcu/clocks.h"
#include "miniport/hcu/overlay_colour.h"
#include "miniport/hcu/palette.h"
#include "miniport/hcu/pll.h"
#include "miniport/hcu/slots.h"
#include "miniport/hcu/tmds.h"
#include "miniport/hcu/timing.h"

namespace hlxqm {

namespace {

namespace rule {
// Bits of c->rules, each matching one row of kRuleTable; only the bits tested in this file have a
// name here. kTmdsBits covers the six internal and external TMDS rows, 0x100000 to 0x2000000, so
// it includes kReducedBlanking.
constexpr uint32_t kRmxSupport = 0x10, kRestrictTmdsFreq = 0x20, kV9UseOriSetmode = 0x80,
                   kForceSingleController = 0x100, kKt51TvPllWa = 0x400, kIncreaseMinMemEff = 0x10000,
                   kFracFbDivSupport = 0x80000, kReducedBlanking = 0x100000, kTmdsBits = 0x3F00000,
                   kDisableTmdsReducedBlanking = 0x20000000, kTmdsiCoherentMode = 0x40000000;
}
namespace hook {
// Bits of c->hooks, one for each row of kHookTable. Bits 0x8 and 0x400000 belong to no row.
constexpr uint32_t kGamma = 0x1, kGamma16 = 0x2, kBandwidth = 0x4, kTextCursor = 0x10, kSetAdjustmentTimings = 0x20,
                   kSetDfpSize = 0x40, kGetCrtcTimings = 0x80, kGetCrtcLine = 0x100, kEnableOverlay = 0x200,
                   kSetDisplayOffset = 0x400, kValidateMode = 0x800, kBiosTables = 0x1000,
                   kSetModeExtended = 0x2000, kGetCrc = 0x4000, kGetModeTiming = 0x8000,
                   kOvBrightness = 0x10000, kOvGamma = 0x20000, kOvContrast = 0x40000, kOvSaturation = 0x80000,
                   kOvHue = 0x100000, kOvAlloc = 0x200000, kDeviceMapping = 0x800000, kSystemBiosInfo = 0x1000000,
                   kOvAlpha = 0x2000000, kEcodrive = 0x4000000, kGpioState = 0x8000000, kClockInfo = 0x10000000,
                   kSetEvent = 0x20000000, kCoherentMode = 0x40000000;
}

// A rule is known by its bit, not by its place: the rows are not in bit order, for example 0x20000
// stands before 0x4000. A new row needs a bit that no other row uses.
constexpr OptionRow kRuleTable[] = {
    {"HCURULE_UseBiosToSetModePLL", 0x1, 0},
    {"HCURULE_DfpAutoCenter", 0x2, 0},
    {"HCURULE_HIGHDISPRI", 0x8, 0},
    {"HCURULE_RMXSupport", 0x10, 0},
    {"HCURULE_RestrictTMDSFreq", 0x20, 0},
    {"HDTVRULE_HDTVCONNECTED", 0x40, 0},
    {"HCURULE_V9UseOriSetmode", 0x80, 0},
    {"HCURULE_ForceSingleController", 0x100, 0},
    {"HCURULE_DisableGPIOPowerSaveMode", 0x200, 0},
    {"HCURULE_KT51TVPLLWA", 0x400, 0},
    {"HCURULE_DisableHotKeyIfOverlayAllocated", 0x800, 0},
    {"HCURULE_DisableHotKeyIfDDExclusiveMode", 0x1000, 0},
    {"HCURULE_ENABLEDYNAMICCLOCKSETTING", 0x2000, 0},
    {"HCURULE_ENABLERMXFILTER", 0x20000, 0},
    {"HCURULE_ENABLETILEDMEMORYCALCULATION", 0x4000, 0},
    {"HCURULE_FlickerWA", 0x8000, 0},
    {"HCURULE_IncreaseMinMemEff", 0x10000, 0},
    {"HCURULE_DISABLEEXPAT1280WITHCRT", 0x40000, 0},
    {"HCURULE_FracFbDivSupport", 0x80000, 1},
    {"HCURULE_IntTMDSReduceBlankTiming", 0x100000, 0},
    {"HCURULE_IntTMDSReduceRefreshRate", 0x200000, 0},
    {"HCURULE_IntTMDSUseMinimumTiming", 0x400000, 0},
    {"HCURULE_ExtTMDSReduceBlankTiming", 0x800000, 0},
    {"HCURULE_ExtTMDSReduceRefreshRate", 0x1000000, 0},
    {"HCURULE_ExtTMDSUseMinimumTiming", 0x2000000, 0},
    {"HCURULE_OldOverlayBrightnessRange", 0x4000000, 0},
    {"HCURULE_OldOverlayGammaRange", 0x8000000, 0},
    {"HCURULE_UseCVCentredTimings", 0x10000000, 0},
    {"HCURULE_DisableTMDSReducedBlanking", 0x20000000, 0},
    {"HCURULE_TMDSiCoherentMode", 0x40000000, 1},
};
// Stops the build when a row is dropped or added without a look at the count.
static_assert(std::size(kRuleTable) == 30);

constexpr OptionRow kHookTable[] = {
    {"HCUHOOK_GammaCorrection", hook::kGamma, 0},
    {"HCUHOOK_Gamma16Correction", hook::kGamma16, 1},
    {"HCUHOOK_CalculateBandwidth", hook::kBandwidth, 1},
    {"HCUHOOK_TextCursorBlinkingAdjustment", hook::kTextCursor, 1},
    {"HCUHOOK_SetAdjustmentTimings", hook::kSetAdjustmentTimings, 1},
    {"HCUHOOK_SetDfpSize", hook::kSetDfpSize, 1},
    {"HCUHOOK_GetCrtcTimings", hook::kGetCrtcTimings, 1},
    {"HCUHOOK_GetCrtcLine", hook::kGetCrtcLine, 1},
    {"HCUHOOK_EnableOverlay", hook::kEnableOverlay, 0},
    {"HCUHOOK_SetDisplayOffset", hook::kSetDisplayOffset, 0},
    {"HCUHOOK_ValidateMode", hook::kValidateMode, 1},
    {"HCUHOOK_GetBiosTables", hook::kBiosTables, 1},
    {"HCUHOOK_SetModeExtended", hook::kSetModeExtended, 1},
    {"HCUHOOK_GetCrc", hook::kGetCrc, 1},
    {"HCUHOOK_GetModeTiming", hook::kGetModeTiming, 1},
    {"HCUHOOK_OvBrightnessAdjustment", hook::kOvBrightness, 1},
    {"HCUHOOK_OvGammaAdjustment", hook::kOvGamma, 1},
    {"HCUHOOK_OvContrastAdjustment", hook::kOvContrast, 1},
    {"HCUHOOK_OvSaturationAdjustment", hook::kOvSaturation, 1},
    {"HCUHOOK_OvHueAdjustment", hook::kOvHue, 1},
    {"HCUHOOK_OvAlloc", hook::kOvAlloc, 1},
    {"HCUHOOK_IsDeviceMappingSupported", hook::kDeviceMapping, 1},
    {"HCUHOOK_GetSystemBIOSInfo", hook::kSystemBiosInfo, 1},
    {"HCUHOOK_OvAlphaAdjustment", hook::kOvAlpha, 1},
    {"HCUHOOK_EcodriveSupport", hook::kEcodrive, 1},
    {"HCUHOOK_SetGPIOState", hook::kGpioState, 1},
    {"HCUGetClockInfo", hook::kClockInfo, 1},
    {"HCUHOOK_EnableHCUSetEvent", hook::kSetEvent, 1},
    {"HCUHOOK_TMDSiCoherentMode", hook::kCoherentMode, 1},
};
static_assert(std::size(kHookTable) == 29);

// The maximum clock of a list's last entry, so that no pixel clock lies above the whole list.
constexpr uint32_t kUnbounded = 0xFFFFFFFFu;
// Caps both list readers, so the arrays passed to them (pllList and tmdsPllList) must hold at
// least this many entries.
constexpr uint32_t kMaxPllEntries = 8;

// First family step: name, ECP default and TMDS PLL defaults.
struct FamilyRow {
    uint32_t family;
    const char* name;
    uint32_t ecpDefault;
    bool ecpDefaultAlsoForZero;  // an option of 0 keeps the default too
    // Only the first tmdsDefaultCount entries count: MT61 fills one that covers every clock, IX1
    // none.
    HcuPllEntry tmdsDefaults[2];
    uint32_t tmdsDefaultCount;
    // A starting value: familyFirstStep adds revision bits to it, and for PZ3 revision 1 replaces
    // it.
    uint32_t features;
    // The starting value of c->ChipFlags2; the second step ORs the chipFlags2Add of the capability
    // row into it.
    uint32_t chipFlags2;
    uint32_t tmdsTransmitter;
};
// Entries go by rising maximum clock: clocks up to 12000 take 0xA1B, higher ones fall to the
// unbounded entry with 0xA3F.
constexpr HcuPllEntry kLt40Tmds[2] = {{12000, 0xA1B}, {kUnbounded, 0xA3F}};
constexpr HcuPllEntry kKt51Tmds[2] = {{15000, 0xA1B}, {kUnbounded, 0xA3F}};
// Each family stands here once and needs a row in kFamilyCaps too, because HcuEnable returns 0
// when either table lacks it.
constexpr FamilyRow kFamilies[] = {
    {family::LT40, "V9 HCU", 17500, false, {kLt40Tmds[0], kLt40Tmds[1]}, 2, 0xD, 0, 0},
    {family::LT41, "LT41", 16600, false, {kLt40Tmds[0], kLt40Tmds[1]}, 2, 0xC, 0, 0x28},
    {family::PZ1, "KVL PZ1", 16600, false, {kLt40Tmds[0], kLt40Tmds[1]}, 2, 0x100C, 0, 0x28},
    {family::KT51, "KT51", 20000, false, {kKt51Tmds[0], kKt51Tmds[1]}, 2, 0, 0x200, 0},
    {family::IX1, "KVL IX1", 17500, false, {}, 0, 0xD0C, 0x2, 0},
    {family::LT44, "KVL LT44", 17500, false, {kLt40Tmds[0], kLt40Tmds[1]}, 2, 0xD0C, 0x2, 0},
    {family::LT42, "LT42", 16600, true, {kKt51Tmds[0], kKt51Tmds[1]}, 2, 0xC, 0x200, 0x88},
    {family::PZ2, "KVL PZ2", 16600, true, {kKt51Tmds[0], kKt51Tmds[1]}, 2, 0x600C, 0x200, 0x88},
    {family::MT61, "MT61", 17500, false, {{kUnbounded, 0xB01D7}, {}}, 1, 0x1000, 0x200, 0x88},
    {family::KT52, "KT52", 20000, false, {{15500, 0x81B}, {kUnbounded, 0x83F}}, 2, 0, 0x4000, 0x77},
    {family::PZ3, "KVL PZ3", 20000, false, {kKt51Tmds[0], kKt51Tmds[1]}, 2, 0x6000, 0, 0x88},
};

// Second family step: capability words.
struct FamilyCapsRow {
    uint32_t family;
    // Taken when the adapter's revision is exactly 1, chipCapsOther for any other value. The two
    // differ only for LT42 and PZ2.
    uint32_t chipCaps;       // revision 1 value first where it differs
    uint32_t chipCapsOther;  // other revisions
    // Replaces c->ChipFlags instead of adding to it, except on LT40, where the present value
    // stays.
    uint32_t chipFlags;
    uint32_t chipFlags2Add;
    // Announces slots that familySecondStep fills for the same families, so a bit here and its
    // slot assignment there must change together.
    uint32_t operationMask2Add;
    // Name of the registry value read into c->featureSet; null leaves that field alone.
    const char* featureSetName;
    bool biosLcdTable;
    bool pitchAdjust;
};
constexpr FamilyCapsRow kFamilyCaps[] = {
    {family::LT40, 0x26, 0x26, 0, 0, 0, nullptr, false, true},
    {family::LT41, 0x10BE, 0x10BE, 0x10, 0, 0, nullptr, false, true},
    {family::PZ1, 0x400030FF, 0x400030FF, 0x10, 0x10, opmask2::kBiosDisplayRequest, "PZ1_REGASICFEATURESET", true,
     true},
    {family::KT51, 0x1A3B043E, 0x1A3B043E, 0x410, 0, 0, nullptr, false, true},
    {family::IX1, 0xA00400FF, 0xA00400FF, 0x20, 0x10, 0, "PZ1_REGASICFEATURESET", true, true},
    {family::LT44, 0xA00400FF, 0xA00400FF, 0x20, 0x10, 0, "PZ1_REGASICFEATURESET", true, true},
    {family::LT42, 0x21001CBE, 0x212014BE, 0x410, 0x1, 0, nullptr, false, true},
    {family::PZ2, 0x21C03CFF, 0x21E03CFF, 0x410, 0x11, opmask2::kBiosDisplayRequest, "PZ2_REGASICFEATURESET", true,
     true},
    {family::MT61, 0x283B04BE, 0x283B04BE, 0x45E, 0, opmask2::kGetCrtc2Offset | opmask2::kSetCrtc2Offset, nullptr,
     false, false},
    {family::KT52, 0x2020043E, 0x2020043E, 0x410, 0, 0, nullptr, false, false},
    {family::PZ3, 0x20E0347F, 0x20E0347F, 0x410, 0x10, 0, "PZ2_REGASICFEATURESET", true, false},
};

// The byte offset 0x050 turned into an index of 32-bit words, because the register pointer
// advances in words.
constexpr uint32_t kCrtcGeneralControl = 0x050 / 4;
constexpr uint32_t kCrtcEnable = 1u << 25;
constexpr uint32_t kMt61CvDacCaps = 0x4000000;

// The families are compared one by one; an empty list gives false.
bool isOneOf(uint32_t family, std::initializer_list<uint32_t> families) {
    for (uint32_t f : families)
        if (f == family) return true;
    return false;
}

// A PLL list value: 8-byte entries of two big-endian words {maximum pixel
// clock, control value}; the first 8 entries of a longer list count; false
// when shorter than one entry.
bool readPllList(LibraryCell* handle, const char* name, HcuPllEntry* out, uint32_t* count) {
    // Room for exactly eight entries of 8 bytes; a longer value is read only as far as this.
    uint8_t bytes[kMaxPllEntries * 8] = {};
    uint32_t size = 0;
    // On failure `out` and `count` stay as they were, so callers set the count to 0 beforehand and
    // then fill in defaults.
    if (ReadRegistryValuePrefix(handle, name, bytes, sizeof(bytes), &size) != 1 || size < 8) return false;
    // Bytes after the last whole entry are dropped: a size of 20 gives 20 / 8 = 2 entries. The cap
    // is needed because the loop below would otherwise index past the buffer.
    uint32_t n = size / 8 > kMaxPllEntries ? kMaxPllEntries : size / 8;
    auto be = [&](uint32_t at) {
        return uint32_t{bytes[at]} << 24 | uint32_t{bytes[at + 1]} << 16 | uint32_t{bytes[at + 2]} << 8 | bytes[at + 3];
    };
    // The bytes 00 00 2E E0 00 00 0A 1B become {12000, 0xA1B}, whatever the byte order of the
    // processor.
    for (uint32_t i = 0; i < n; ++i) out[i] = {be(i * 8), be(i * 8 + 4)};
    *count = n;
    return true;
}

// The BIOS TMDS table's PLL list: {u32 control value, u16 maximum pixel
// clock} entries after the table head, the last one unbounded. False when
// the ROM has no such table, it lists nothing or its entries run past the image.
bool readBiosTmdsPllList(const HcuAdapterRecord& adapter, HcuPllEntry* out, uint32_t* count) {
    const uint8_t* table = GetBiosTmdsTable(adapter.rom, adapter.romLength, ReadBiosTableDirectory(&adapter));
    if (table == nullptr) return false;
    vbios::TmdsInfoHead head{};
    // Copied out byte by byte because a table in the ROM image need not be aligned for the
    // structure.
    std::memcpy(&head, table, sizeof(head));
    // Capped before the length check, so only the entries that will be read have to fit in the
    // image.
    uint32_t n = head.PllCount > kMaxPllEntries ? kMaxPllEntries : head.PllCount;
    uint32_t at = static_cast<uint32_t>(table - adapter.rom) + sizeof(head);
    // The test of `at` against the image length has to come first: it keeps the unsigned
    // subtraction after it from wrapping to a huge value.
    if (n == 0 || at > adapter.romLength || n * sizeof(vbios::TmdsPllEntry) > adapter.romLength - at) return false;
    for (uint32_t i = 0; i < n; ++i) {
        vbios::TmdsPllEntry e{};
        std::memcpy(&e, adapter.rom + at + i * sizeof(e), sizeof(e));
        // The ROM entry holds the control word first and the clock second, the list the other way
        // round. The last entry taken loses its own maximum and becomes unbounded, and in a table
        // of more than eight entries that is the eighth.
        out[i] = {i + 1 == n ? kUnbounded : e.MaxPixelClock, e.Control};
    }
    *count = n;
    return true;
}

// Fills the context and the object's first fields from the family row, then corrects them by
// revision and registry. It tests c->rules and overwrites the defaults for masks and shifts, so
// HcuEnable must set both before the call.
void familyFirstStep(HcuContext* c, VslControllerObject* o, const FamilyRow& f) {
    uint32_t revision = c->adapter.revision;
    uint32_t family = f.family;
    o->ObjectName = f.name;
    o->ControllerCount = family == family::LT40 ? 1 : 2;
    if (c->rules & rule::kForceSingleController) o->ControllerCount = 1;
    uint32_t ecp = 0;
    // An absent or zero value leaves the family's default in force.
    bool haveEcp = ReadDword(c->handle, "HCUOPTION_MaxECPFreq", &ecp) && ecp != 0;
    c->maxEcpFrequency = haveEcp ? ecp : f.ecpDefault;
    // Plain assignments, so the revision and rule bits below must be ORed in after them.
    c->features = f.features;
    c->ChipFlags2 = f.chipFlags2;
    c->tmdsTransmitterSetting = f.tmdsTransmitter;
    // Early LT41 and PZ1 chips get feature bit 0x1 and the transmitter setting 0x88 in place of
    // the row's 0x28.
    if (isOneOf(family, {family::LT41, family::PZ1}) && revision < 2) {
        c->features |= 0x1;
        c->tmdsTransmitterSetting = 0x88;
    }
    // Gives later revisions the same transmitter setting on request, but without feature bit 0x1.
    if (isOneOf(family, {family::LT41, family::PZ1}) && ReadDwordOption(c->handle, "LT41_QB7M") != 0)
        c->tmdsTransmitterSetting = 0x88;
    if (isOneOf(family, {family::LT42, family::PZ2}) && revision == 1) c->features |= 0x20;
    if (family == family::KT51) {
        if (c->rules & rule::kKt51TvPllWa) c->features |= 0x80;
        if (revision == 2) c->features |= 0x40;
    }
    if (family == family::MT61) {
        c->displayFifo[0] = 128;
        c->displayFifo[1] = 124;
        // One bit wider than the 0x7FFFFFF that HcuEnable sets for the other families.
        c->displayOffsetMask[0] = c->displayOffsetMask[1] = 0xFFFFFFF;
        // Adds 0x2000 to the row's 0x200 by replacing the whole word.
        if (revision == 1) c->ChipFlags2 = 0x2200;
        // Holds only until the second step, which replaces it with 0x45E or 0x45F; both still
        // contain bit 0x2.
        c->ChipFlags = 0x2;
        // The same ten-bit field as the default 0x3FF, moved up to bit 18. A divider of 12
        // therefore sits in the register as 12 << 18 = 0x300000.
        c->referenceDividerMask = 0xFFC0000;
        c->referenceDividerShift = 18;
    }
    if (family == family::KT52 && revision == 1) c->features |= 0x1000;
    // Replaces the row's 0x6000 and so adds only bit 0x1000.
    if (family == family::PZ3 && revision == 1) c->features = 0x7000;
    // TMDS PLL control list: the registry, then the BIOS table (not on
    // LT40), then the family's defaults; IX1 has no TMDS transmitter.
    c->tmdsPllCount = 0;
    // The sources are tried from left to right and the first that succeeds ends the search. The
    // body runs only when all the sources allowed for the family have failed.
    if (family != family::IX1 && !readPllList(c->handle, "HCUOPTION_TmdsPllCntl", c->tmdsPllList, &c->tmdsPllCount) &&
        (family == family::LT40 || !readBiosTmdsPllList(c->adapter, c->tmdsPllList, &c->tmdsPllCount))) {
        for (uint32_t i = 0; i < f.tmdsDefaultCount; ++i) c->tmdsPllList[i] = f.tmdsDefaults[i];
        c->tmdsPllCount = f.tmdsDefaultCount;
    }
    // The registry is asked first, so IX1 can still get a list from there; without one its count
    // stays at the 0 set in HcuEnable. The other families fall back to two entries split at 25000.
    if (!readPllList(c->handle, "HCUOPTION_PllCntl", c->pllList, &c->pllCount) && family != family::IX1) {
        // This one KT51 device differs from the rest only in the control value above 25000.
        bool kt51Fast = family == family::KT51 && c->adapter.deviceId == 0x6E12;
        c->pllList[0] = {25000, 0xA700};
        c->pllList[1] = {kUnbounded, kt51Fast ? 0xBC00u : 0xBF00u};
        c->pllCount = 2;
    }
}

// Makes sure that at least one gamma pair is installed: the 8-bit pair goes in when its own hook
// is on or when the 16-bit hook is off. With both hooks on, both pairs are offered.
void installGamma(HcuContext* c, VslControllerObject* o) {
    bool gamma16 = (c->hooks & hook::kGamma16) != 0;
    if ((c->hooks & hook::kGamma) || !gamma16) {
        o->GetDefaultGammaRamp = &HcuGetDefaultGammaRamp;
        o->SetGammaRamp = &HcuSetGammaRamp;
        o->OperationMask |= opmask::kGamma8;
    }
    if (gamma16) {
        o->GetDefaultGamma16Ramp = &HcuGetDefaultGamma16Ramp;
        o->SetGamma16Ramp = &HcuSetGamma16Ramp;
        o->OperationMask |= opmask::kGamma16;
    }
}

// Runs from installHooks and, for the PZ line, a second time from familySecondStep. The repeat
// writes the same pointers and mask bits but calls HcuSetAvailableBandwidth again with the
// capability words then in place.
void installBandwidth(HcuContext* c, VslControllerObject* o) {
    o->OperationMask |= opmask::kBandwidth;
    HcuSetAvailableBandwidth(c, o);
    o->GetModeBandwidth = &HcuGetModeBandwidth;
    o->OperationMask2 |= opmask2::kModeBandwidth;
    o->GetDisplayBandwidth = &HcuGetDisplayBandwidth;
    o->GetOverlayBandwidth = &HcuGetOverlayBandwidth;
    o->GetModeBandwidth2 = &HcuGetModeBandwidth2;
    o->OperationMask2 |= opmask2::kModeBandwidth2;
    o->GetModeTimingRecord = &HcuGetModeTimingRecord;
    // Both overlay bandwidth slots share one body.
    o->GetOverlayBandwidthAlt = &HcuGetOverlayBandwidth;
}

// A hook that installs a pair of slots and announces them.
struct HookPair {
    // Members are named by pointer to member, so one loop can fill any slot and set bits in either
    // operation mask.
    uint32_t hook;
    HcuOp VslControllerObject::*first;
    // Null when the hook fills a single slot; secondBody then goes unused.
    HcuOp VslControllerObject::*second;
    // Null when the slot is filled without being announced in a mask, as for kGetCrtcLine.
    uint32_t VslControllerObject::*maskWord;
    uint32_t mask;
    HcuOp firstBody = &HcuNeutral;
    HcuOp secondBody = &HcuNeutral;
};
constexpr HookPair kOverlayPairs[] = {
    {hook::kOvBrightness, &VslControllerObject::GetOvBrightnessRange, &VslControllerObject::SetOvBrightness,
     &VslControllerObject::OperationMask, opmask::kOvBrightness, &HcuGetOvBrightnessRange, &HcuSetOvBrightness},
    {hook::kOvContrast, &VslControllerObject::GetOvContrastRange, &VslControllerObject::SetOvContrast,
     &VslControllerObject::OperationMask, opmask::kOvContrast, &HcuGetOvContrastRange, &HcuSetOvContrast},
    {hook::kOvSaturation, &VslControllerObject::GetOvSaturationRange, &VslControllerObject::SetOvSaturation,
     &VslControllerObject::OperationMask, opmask::kOvSaturation, &HcuGetOvSaturationRange, &HcuSetOvSaturation},
    {hook::kOvHue, &VslControllerObject::GetOvHueRange, &VslControllerObject::SetOvHue,
     &VslControllerObject::OperationMask, opmask::kOvHue, &HcuGetOvHueRange, &HcuSetOvHue},
    {hook::kOvGamma, &VslControllerObject::GetOvGammaRange, &VslControllerObject::SetOvGamma,
     &VslControllerObject::OperationMask, opmask::kOvGamma, &HcuGetOvGammaRange, &HcuSetOvGamma},
};
constexpr HookPair kLaterPairs[] = {
    {hook::kOvAlpha, &VslControllerObject::GetOvAlphaRange, &VslControllerObject::SetOvAlpha,
     &VslControllerObject::OperationMask2, opmask2::kOvAlpha, &HcuGetOvAlphaRange, &HcuSetOvAlpha},
    {hook::kTextCursor, &VslControllerObject::GetTextCursorBlinkRange, &VslControllerObject::SetTextCursorBlink,
     &VslControllerObject::OperationMask, opmask::kTextCursor, &HcuGetTextCursorBlinkRange, &HcuSetTextCursorBlink},
    {hook::kSetDfpSize, &VslControllerObject::SetDfpSize, nullptr, &VslControllerObject::OperationMask,
     opmask::kSetDfpSize, &HcuSetDfpSize},
    {hook::kGetCrc, &VslControllerObject::GetCrc, nullptr, &VslControllerObject::OperationMask, opmask::kGetCrc,
     &HcuGetCrc},
    {hook::kGetCrtcLine, &VslControllerObject::GetCrtcLine, nullptr, nullptr, 0, &HcuGetCrtcLine},
};

// Leaves slots and mask bits untouched for every row whose hook is off. A row must name its first
// slot, since that pointer is used without a test, while the second slot and the mask word may be
// null.
void installPairs(HcuContext* c, VslControllerObject* o, const HookPair* rows, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        const HookPair& p = rows[i];
        if (!(c->hooks & p.hook)) continue;
        o->*p.first = p.firstBody;
        if (p.second) o->*p.second = p.secondBody;
        if (p.maskWord) o->*p.maskWord |= p.mask;
    }
}

// Needs c->hooks and c->rules complete. It runs before familySecondStep, which adds the slots that
// depend on the family and may take back the scaler bit set here.
void installHooks(HcuContext* c, VslControllerObject* o) {
    installGamma(c, o);
    if (c->hooks & hook::kBandwidth) installBandwidth(c, o);
    installPairs(c, o, kOverlayPairs, std::size(kOverlayPairs));
    if (c->hooks & hook::kOvAlloc) {
        o->OvAlloc = &HcuOvAlloc;
        o->OvFree = &HcuOvFree;
        o->OperationMask2 |= opmask2::kOvAlloc;
        c->overlaySourceFormat = 6;
    }
    installPairs(c, o, kLaterPairs, std::size(kLaterPairs));
    if (c->hooks & hook::kEnableOverlay) {
        o->EnableOverlay = &HcuNothing;
        o->OperationMask |= opmask::kEnableOverlay;
    }
    if (c->hooks & hook::kSetDisplayOffset) {
        o->SetDisplayOffset = &HcuSetDisplayOffsetNothing;
        o->OperationMask |= opmask::kSetDisplayOffset;
    }
    if (c->hooks & hook::kBiosTables) {
        o->GetBiosTable = &HcuGetBiosTable;
        o->GetBiosInfoBlock = &HcuGetBiosInfoBlock;
        o->OperationMask |= opmask::kBiosTables;
    }
    if (c->hooks & hook::kGetModeTiming) {
        o->GetModeTiming = &HcuGetModeTiming;
        o->OperationMask |= opmask::kGetModeTiming;
    }
    if (c->hooks & hook::kValidateMode) {
        o->ValidateMode = &HcuValidateMode;
        o->OperationMask2 |= opmask2::kValidateMode;
    }
    if (c->hooks & hook::kDeviceMapping) {
        o->IsDeviceMappingSupported = &HcuDeviceMappingSupported;
        o->OperationMask |= opmask::kDeviceMapping;
    }
    // HcuEnable turns this rule on for every family but LT40, so the registry decides it for LT40
    // alone. The capability bit is lost if this runs before ControllerCaps gets its starting
    // value.
    if (c->rules & rule::kRmxSupport) {
        o->ControllerCaps |= 0x1;
        o->OperationMask |= opmask::kScaler;
    }
    if (c->hooks & hook::kClockInfo) {
        o->GetClockInfo = &HcuGetClockInfo;
        o->OperationMask2 |= opmask2::kClockInfo;
    }
    if (c->hooks & hook::kSetEvent) {
        o->EnableSetEvent = &HcuEnableSetEvent;
        o->OperationMask2 |= opmask2::kSetEvent;
    }
}

// Sets the three slots and their mask bit together, so the object never announces a partly filled
// Ecodrive interface.
void installEcodrive(VslControllerObject* o) {
    o->GetEcodriveStates = &HcuGetEcodriveStates;
    o->SetEcodriveState = &HcuSetEcodriveState;
    o->SelectEcodriveState = &HcuSelectEcodriveState;
    o->OperationMask2 |= opmask2::kEcodrive;
}

// Installs what depends on the family and fills the capability words. It reads c->bios, c->hooks
// and c->rules, so it must follow the BIOS tables and both option tables; tmdsSwitches in turn
// tests the ChipFlags it assigns.
void familySecondStep(HcuContext* c, VslControllerObject* o, const FamilyCapsRow& f) {
    uint32_t family = f.family;
    bool lt40 = family == family::LT40;
    if (!lt40) {
        o->ControllerAttributes[1] = 1;
        // Both values contain bit 0x400, which HcuEnable clears again when
        // HCUOPTION_NOBWCALFORMODETABLE is 1.
        o->ControllerCaps2 = isOneOf(family, {family::KT51, family::MT61}) ? 0x30718 : 0x10718;
        o->SetAdjustmentTimings = &HcuSetAdjustmentTimings;
        o->IsCrtcActive = &HcuIsCrtcActive;
        o->SetBiosDisplayState = &HcuSetBiosDisplayState;
        o->AccessRegister = &HcuAccessRegister;
        // PZ1, IX1 and LT44 announce 0x800000 on top of the 0x28400 common to all families but
        // LT40.
        o->OperationMask |= isOneOf(family, {family::PZ1, family::IX1, family::LT44}) ? 0x828400 : 0x28400;
    } else {
        o->IsCrtcActive = &HcuIsCrtcActiveLt40;
        o->OperationMask |= 0x20000;
    }
    // True only on LT40 with the rule set. ChipCaps and ChipFlags then keep their present values,
    // and LT40's own routines go into the mode-set, timing read-back and adjustment slots.
    bool originalSetMode = lt40 && (c->rules & rule::kV9UseOriSetmode);
    if (!originalSetMode) {
        c->ChipCaps = c->adapter.revision == 1 ? f.chipCaps : f.chipCapsOther;
        // With the fractional feedback rule MT61 gets bit 0x1 on top of its row's 0x45E. LT40
        // keeps what it has, and the others take the row.
        c->ChipFlags = family == family::MT61 && (c->rules & rule::kFracFbDivSupport) ? 0x45F
                       : lt40                                                       ? c->ChipFlags
                                                                                    : f.chipFlags;
    }
    // Must follow the assignment of ChipCaps above, which would wipe the added bit; the same holds
    // for the IX1 line below.
    if (family == family::MT61 && ReadCvUsesDac2(c->handle, 1) == 1) c->ChipCaps |= kMt61CvDacCaps;
    if (family == family::IX1 && c->bios.lcd.panelFormat == 2) c->ChipCaps |= 0x100;
    if (family == family::MT61 && (c->rules & rule::kFracFbDivSupport)) c->fracFeedbackLimit = 37000;
    // Without the rule LT40 gets the general routine whatever its hook says; with the rule the
    // hook decides, and the LT40 routine is used.
    if (lt40 && !originalSetMode) o->SetAdjustmentTimings = &HcuSetAdjustmentTimings;
    if (lt40 && originalSetMode && (c->hooks & hook::kSetAdjustmentTimings))
        o->SetAdjustmentTimings = &HcuSetAdjustmentTimingsLt40;
    // LT40 with the rule takes its own mode-set form and timing read-back.
    if (c->hooks & hook::kSetModeExtended) {
        o->SetModeExtended = originalSetMode ? &HcuSetModeLt40 : &HcuSetModeGeneral;
        o->OperationMask |= opmask::kSetModeExtended;
    }
    if (c->hooks & hook::kGetCrtcTimings) {
        o->GetCrtcTimings = originalSetMode ? &HcuGetCrtcTimingsLt40 : &HcuGetCrtcTimings;
        o->OperationMask |= opmask::kGetCrtcTimings;
    }
    // ORed, because the first step has already stored family and revision bits in this word.
    c->ChipFlags2 |= f.chipFlags2Add;
    o->OperationMask2 |= f.operationMask2Add;
    bool pzLine = isOneOf(family, {family::PZ1, family::PZ2, family::PZ3});
    // A panel without a scaler takes the scaler bit back.
    if (pzLine && (c->bios.lcd.panelOptions & vbios::kLcdNoScaler)) o->ControllerCaps &= ~0x1u;
    // The matching mask bit comes from operationMask2Add in the rows of these two families.
    if (isOneOf(family, {family::PZ1, family::PZ2})) o->GetBiosDisplayRequest = &HcuGetBiosDisplayRequest;
    if (pzLine && (c->hooks & hook::kSystemBiosInfo)) {
        o->GetSystemBIOSInfo = &HcuGetSystemBiosInfo;
        o->OperationMask2 |= opmask2::kSystemBiosInfo;
    }
    if (isOneOf(family, {family::PZ1, family::IX1, family::LT44, family::PZ2, family::PZ3}) &&
        (c->hooks & hook::kGpioState)) {
        o->SetGPIOState = &HcuSetGpioState;
        o->OperationMask2 |= opmask2::kGpioState;
    }
    if (pzLine && (c->hooks & hook::kEcodrive)) {
        // This PZ3 device gets neither the slots nor the mask bit, though HcuEnable still builds
        // its Ecodrive table.
        if (family == family::PZ3 && c->adapter.deviceId == 0x6E27) o->OperationMask2 &= ~opmask2::kEcodrive;
        else installEcodrive(o);
    }
    if (family == family::MT61) {
        // Announced by the two offset bits in MT61's capability row.
        o->GetCrtc2Offset = &HcuGetCrtc2Offset;
        o->SetCrtc2Offset = &HcuSetCrtc2Offset;
    }
    if (f.featureSetName) c->featureSet = ReadDwordOption(c->handle, f.featureSetName);
    if (f.pitchAdjust) {
        o->SetCrtcPitchAdjust = &HcuSetCrtcPitchAdjust;
        o->OperationMask2 |= opmask2::kPitchAdjust;
    }
    // installHooks called HcuSetAvailableBandwidth before this step had assigned the capability
    // words, so it is called again for LT41, LT42, LT44, IX1 and the PZ line. With the bandwidth
    // hook off nothing is repeated.
    bool recompute = !isOneOf(family, {family::LT40, family::KT51, family::KT52, family::MT61});
    if (recompute && (c->hooks & hook::kBandwidth)) {
        HcuSetAvailableBandwidth(c, o);
        if (pzLine) installBandwidth(c, o);
    }
}

// The default is 8 / 10 = 0.8, worked out in HcuFloat arithmetic. With the rule on, a registry
// percentage replaces it: 70 gives 70 / 100 = 0.7.
void minimumMemoryEfficiency(HcuContext* c) {
    c->minMemoryEfficiency = FloatDiv(FloatFromUnsigned(8), FloatFromUnsigned(10));
    uint32_t percent = 0;
    if (!(c->rules & rule::kIncreaseMinMemEff) || !ReadDword(c->handle, "HCUOPTION_MinMemEff", &percent)) return;
    HcuFloat v = FloatDiv(FloatFromUnsigned(percent), FloatFromUnsigned(100));
    // A setting of 100 percent is ignored and leaves 0.8 in force.
    if (FloatCompare(v, c->minMemoryEfficiency) != 0 && FloatCompare(v, kFloatOne) != 0) c->minMemoryEfficiency = v;
}

// The BIOS blocks, among them the PLL block's clocks and pixel-PLL limits.
// The clock read-back needs the crystal; an adapter record without one
// takes the block's.
void biosPllBlock(HcuContext* c) {
    // Must come first, since the lines below copy from the PLL block.
    HcuReadBiosTables(c);
    c->referenceDivider = c->pllBlock.referenceDivider;
    c->maxDacFrequency = c->pllBlock.maxOutput;
    // Changes the context's own copy; the caller's adapter record keeps its zero.
    if (c->adapter.referenceFrequency == 0) c->adapter.referenceFrequency = c->pllBlock.referenceFrequency;
}

// Overrides the values biosPllBlock has just stored, so it has to run after it.
void referenceDivider(HcuContext* c) {
    uint32_t v = 0;
    if (ReadDword(c->handle, "HCUOPTION_RefDiv", &v)) {
        // A value of 0 keeps the BIOS divider, and because the value exists HCUOPTION_SlowerEdge
        // is not looked at either.
        if (v != 0) c->referenceDivider = v;
    } else if (ReadDwordOption(c->handle, "HCUOPTION_SlowerEdge") != 0) {
        c->referenceDivider = 12;
    }
    uint32_t dac = ReadDwordOption(c->handle, "HCUOPTION_MaxDACFreq");
    // A result of 0 leaves the BIOS limit in place.
    if (dac != 0) c->maxDacFrequency = dac;
}

void tmdsLimits(HcuContext* c) {
    // 165 MHz in 10 kHz units, the single-link limit of DVI.
    c->maxTmdsFrequency = 16500;
    uint32_t v = 0;
    // Without the rule the registry value is not even read, and the default stands.
    if ((c->rules & rule::kRestrictTmdsFreq) && ReadDword(c->handle, "HCUOPTION_MaxTMDSFreq", &v))
        c->maxTmdsFrequency = v;
    c->maxTmdsPllOutFrequency = ReadDwordOption(c->handle, "HCUOPTION_MaxTmdsPllOutFreq");
    c->hdtvSignalFormat = ReadDwordOption(c->handle, "HDTVRULE_SIGNALFORMAT");
}

// Settles the two optional TMDS interfaces. It must follow familySecondStep, which assigns the
// ChipFlags bits 0x10 and 0x40 tested here.
void tmdsSwitches(HcuContext* c, VslControllerObject* o) {
    if (c->rules & rule::kDisableTmdsReducedBlanking) {
        // Drops all six internal and external TMDS rules, not just the blanking ones, and clears
        // the chip flag, so the slots of the other branch stay out.
        c->rules &= ~rule::kTmdsBits;
        c->ChipFlags &= ~0x10u;
    } else if (c->ChipFlags & 0x10) {
        c->reducedBlanking = (c->rules & rule::kReducedBlanking) ? 1 : 0;
        o->GetTmdsReducedBlanking = &HcuGetTmdsReducedBlanking;
        o->SetTmdsReducedBlanking = &HcuSetTmdsReducedBlanking;
        o->OperationMask2 |= opmask2::kReducedBlanking;
    }
    // Both controllers start in coherent mode, and chips without the switch keep this value.
    c->coherentMode[0] = c->coherentMode[1] = 1;
    // Among the capability rows only MT61's carries flag 0x40. There the rule bit decides the
    // starting state for both controllers.
    if ((c->ChipFlags & 0x40) && (c->hooks & hook::kCoherentMode)) {
        c->coherentMode[0] = c->coherentMode[1] = (c->rules & rule::kTmdsiCoherentMode) ? 1 : 0;
        o->GetTmdsCoherentMode = &HcuGetTmdsCoherentMode;
        o->SetTmdsCoherentMode = &HcuSetTmdsCoherentMode;
        o->OperationMask2 |= opmask2::kCoherentMode;
    }
}

}  // namespace

// Fills the context and the operation table in a fixed order: rules, first family step, base
// slots, BIOS blocks, hooks, second family step, then the TMDS and clock steps. Later steps read
// or override what earlier ones stored, so moving one can lose bits. Returns 1 on success and 0
// when an argument, the object's stamp or the chip family is not accepted.
uint32_t HcuEnable(LibraryCell* handle, HcuContext* c, const HcuAdapterRecord* adapter, VslControllerObject* o) {
    // Checked before anything is written, so a refused call leaves context and object as they
    // were.
    if (o == nullptr || c == nullptr || adapter == nullptr || o->Size != kControllerObjectStamp) return 0;
    // The list readers leave a count alone when they fail, so a count from an earlier enable would
    // otherwise survive.
    c->pllCount = c->tmdsPllCount = c->features = 0;
    c->handle = handle;
    c->testEnvironment = ReadDwordOption(handle, "VSLTestEnvr");
    // The debug value is read only in test environments 2 and 3, and is 0 in any other.
    c->debugValue = (c->testEnvironment == 2 || c->testEnvironment == 3) ? ReadDwordOption(handle, "VSLIKOS_Debug") : 0;
    // A copy, so later corrections such as the reference frequency stay inside the context.
    c->adapter = *adapter;
    c->registers = adapter->registers;
    // These point into the controller object, so it must stay at its address for as long as the
    // context is used.
    c->availableBandwidth[0] = &o->AvailableBandwidth;
    c->availableBandwidth[1] = &o->AvailableBandwidthAlt;
    // Must precede familyFirstStep, which tests the rules for controller count and KT51 features.
    c->rules = ReadOptionTable(handle, kRuleTable, RowRule::NonzeroSets);
    c->biosControl = ReadBiosControlOption(handle);
    // Defaults for every family; familyFirstStep replaces this and the two reference divider
    // fields for MT61, so they have to be set before it.
    c->displayOffsetMask[0] = c->displayOffsetMask[1] = 0x7FFFFFF;
    c->referenceDividerMask = 0x3FF;
    c->referenceDividerShift = 0;

    const FamilyRow* f = nullptr;
    for (const FamilyRow& r : kFamilies)
        if (r.family == adapter->chipFamily) f = &r;
    const FamilyCapsRow* caps = nullptr;
    for (const FamilyCapsRow& r : kFamilyCaps)
        if (r.family == adapter->chipFamily) caps = &r;
    // An unknown family ends here with the context partly filled, but with nothing yet written to
    // the object.
    if (f == nullptr || caps == nullptr) return 0;
    familyFirstStep(c, o, *f);
    // Records whether the CRTC enable bit was set when the driver took over. With no register
    // mapping the attribute is left as it is.
    if (f->family == family::LT40 && c->adapter.registers)
        o->ControllerAttributes[0] =
            (VideoPortReadRegisterUlong(const_cast<volatile ULONG*>(c->adapter.registers + kCrtcGeneralControl)) &
             kCrtcEnable)
                ? 1
                : 0;
    // Every family but LT40 has the scaler.
    if (f->family != family::LT40) c->rules |= rule::kRmxSupport;

    c->maxExpansionWidth = 1280;
    c->maxExpansionHeight = 1024;
    o->Version = kHcuObjectVersion;
    c->banner = "[KVL LIB=HCU.LIB,73.11]";
    c->words512[0] = c->words512[1] = 512;
    // A plain assignment: capability bits set before this line would be lost, so every step that
    // adds some comes later.
    o->ControllerCaps = 0x6E;
    o->Disable = &HcuDisable;
    o->Enable = &HcuEnable;
    o->EnumerateModes = &HcuEnumerateModes;
    o->GetDisplayOffset = &HcuGetDisplayOffset;
    o->IsModeInTable = &HcuIsModeInTable;
    o->PreModeSet = o->PostModeSet = &HcuNothing;
    o->SetMode = &HcuSetMode;
    o->SetPaletteEntries = &HcuSetPaletteEntries;
    HcuInitLookupTables(c);
    HcuLoadOverlayDefaults(c);
    HcuNeutralOverlayFactors(c);
    // The BIOS values go in first and the registry overrides in referenceDivider after them;
    // familySecondStep also needs the panel data.
    biosPllBlock(c);
    referenceDivider(c);
    // Two BIOS information flags are passed on as capabilities: 0x1 becomes 0x1000 and 0x8 becomes
    // 0x4000.
    if (c->biosInfoFlags & 0x1) o->ControllerCaps |= 0x1000;
    if (c->biosInfoFlags & 0x8) o->ControllerCaps |= 0x4000;
    tmdsLimits(c);
    minimumMemoryEfficiency(c);
    // Read under a different row rule from the one used for the rules table, so the two tables
    // need not treat the same registry value alike.
    c->hooks = ReadOptionTable(handle, kHookTable, RowRule::OneSets);
    installHooks(c, o);
    familySecondStep(c, o, *caps);
    // None of the three values contains bit 0x1, so a scaler bit taken back by familySecondStep
    // stays cleared.
    o->ControllerCaps |= f->family == family::LT40 ? 0x20400
                         : isOneOf(f->family, {family::KT51, family::MT61}) ? 0x30710
                                                                             : 0x10710;
    if (ReadDwordOption(handle, "HCUOPTION_NOBWCALFORMODETABLE") == 1) {
        // Must come after the OR above, since all three family values contain 0x400 and would set
        // it again.
        o->ControllerCaps &= ~0x400u;
        o->ControllerCaps2 &= ~0x400u;
    }
    HcuReadTmdsOptions(c);
    tmdsSwitches(c, o);
    // Comes before the question whether clock programming is offered, so that the answer can rest
    // on the limits just read.
    HcuReadClockLimits(c);
    if (HcuClockProgrammingOffered(c)) {
        o->SetClockInfo = &HcuSetClockInfo;
        o->OperationMask2 |= opmask2::kSetClockInfo;
    }
    // The Ecodrive table is built whenever the PZ line's Ecodrive hook is on,
    // slots installed or not (PZ3 0x6E27 keeps the table without the slots).
    // The hook is on by default, so other families are left out: their
    // enable reads no clock PLLs. Features bit 0x4000 without the hook gets
    // the short set-up.
    const bool ecodriveHook = (c->hooks & hook::kEcodrive) != 0;
    // With the hook off, feature bit 0x4000 decides. PZ2 and PZ3 have it in their rows and get the
    // short set-up; PZ1 does not and gets none.
    if (ecodriveHook && isOneOf(f->family, {family::PZ1, family::PZ2, family::PZ3})) HcuSetUpEcodrive(c, 1);
    else if ((c->features & 0x4000) && !ecodriveHook) HcuSetUpEcodrive(c, 0);
    return 1;
}

}  // namespace hlxqm
