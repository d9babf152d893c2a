// The DFP and LCD objects: their real operation tables (hook and rule
// tables, instance enumeration, siblings, DDC lines on the GPIO ports) over
// interim bodies until each object is built: connection follows the board's
// output sense, modes are limited by size only, adjustments answer neutrally.
// The analog object is in crt.cpp, the TV object in tv*.cpp.
#include <cstring>
#include <iterator>

#include "miniport/core/detect.h"
#include "miniport/displays/displays.h"
#include "miniport/displays/shared.h"

namespace hlxqm {

namespace {

constexpr uint32_t kObjectVersion = 0x00731100;
// The board's output sense: bits 0-6 the fitted outputs by display type,
// bits 8-14 the outputs with a load attached.
constexpr uint32_t kOutputSenseRegister = 0x3FF0 / 4;
constexpr uint32_t kAttachedShift = 8;

// DDC GPIO registers by port 1-4 and their bits.
constexpr uint32_t kDdcPortRegisters[] = {0x068 / 4, 0x064 / 4, 0x060 / 4, 0x06C / 4};
constexpr uint32_t kDataOut = 0x1, kClockOut = 0x2, kDataIn = 0x100, kClockIn = 0x200, kDataEnable = 0x10000,
                   kClockEnable = 0x20000;

struct DisplayKind {
    uint32_t type;
    const char* name;
    uint32_t ddcPort;
    uint32_t maxWidth, maxHeight;
};
constexpr DisplayKind kKinds[] = {
    {dtype::kDfp, "V9 DFP", 1, 1280, 1024},
    {dtype::kDfpx, "V9 DFPx", 0, 1280, 1024}, {dtype::kLcd, "V9 LCD", 0, 1400, 1050},
};
const DisplayKind& kindOf(uint32_t type) {
    for (const DisplayKind& k : kKinds)
        if (k.type == type) return k;
    return kKinds[0];
}

// The LCD's panel mode until the BIOS panel tables are read.
constexpr VslModeRecord kPanelMode{0, 1400, 1050, 0, 60};

namespace dfphook {
constexpr uint32_t kBlank = 0x1, kInitialize = 0x4, kHotplug = 0x8, kPreDdc = 0x10, kReadLine = 0x20,
                   kWriteLine = 0x40, kPostDdc = 0x80, kSibling = 0x100, kConnector = 0x200,
                   kFrameModulation = 0x400, kModeSupportedEx = 0x800;
}
constexpr OptionRow kDfpHooks[] = {
    {"DFPHOOK_BLANK", dfphook::kBlank, 1},
    {"DFPHOOK_DDC_I2C_PreDDCQuery", dfphook::kPreDdc, 1},
    {"DFPHOOK_DDC_I2C_ReadLine", dfphook::kReadLine, 1},
    {"DFPHOOK_DDC_I2C_WriteLine", dfphook::kWriteLine, 1},
    {"DFPHOOK_DDC_I2C_PostDDCQuery", dfphook::kPostDdc, 1},
    {"DFPHOOK_InitializeDevice", dfphook::kInitialize, 1},
    {"DFPHOOK_DeviceHotPluggable", dfphook::kHotplug, 1},
    {"DFPHOOK_EnableSibling", dfphook::kSibling, 1},
    {"DFPHOOK_SetDisplayConnector", dfphook::kConnector, 1},
    {"DFPHOOK_FrameModulation", dfphook::kFrameModulation, 1},
    {"DFPHOOK_IsModeSupportedEx", dfphook::kModeSupportedEx, 1},
};
static_assert(std::size(kDfpHooks) == 11);
constexpr OptionRow kDfpRules[] = {
    {"DFPRULE_UseEmulatedEdid", 0x1, 0},
    {"DFPRULE_HotplugSupported", 0x2, 1},
};
constexpr uint32_t kHotplugSupported = 0x2;

namespace lcdhook {
constexpr uint32_t kBlank = 0x1, kDpms = 0x100, kPanelModes = 0x200, kReadDdcInfo = 0x400, kSetModeExtended = 0x800;
}
constexpr OptionRow kLcdHooks[] = {
    {"LCDHOOK_BLANK", lcdhook::kBlank, 1},
    {"LCDHOOK_DPMS", lcdhook::kDpms, 1},
    {"LCDHOOK_GETPANELMODES", lcdhook::kPanelModes, 1},
    {"LCDHOOK_READDDCINFO", lcdhook::kReadDdcInfo, 1},
    {"LCDHOOK_SetModeExtended", lcdhook::kSetModeExtended, 1},
};
constexpr OptionRow kLcdRules[] = {
    {"V9LCD_FOLLOWLIDSTATE", 0x1, 0},
    {"V9LCD_USEVBIOSVESADPMS", 0x2, 0},
    {"V9LCD_USEPANELBLANKDELAY", 0x4, 0},
    {"V9LCD_ENABLESSJITTERDISPLAYPATH", 0x8, 0},
};

// ---- registers ----

uint32_t readRegister(const DisplayContext* c, uint32_t index) {
    if (c->registers == nullptr) return 0;
    return VideoPortReadRegisterUlong(const_cast<volatile ULONG*>(c->registers + index));
}
void writeRegister(DisplayContext* c, uint32_t index, uint32_t value) {
    if (c->registers) VideoPortWriteRegisterUlong(const_cast<volatile ULONG*>(c->registers + index), value);
}
uint32_t outputSense(const DisplayContext* c) { return readRegister(c, kOutputSenseRegister); }

// ---- shared bodies ----

uint32_t ddcRegister(const DisplayContext* c) { return kDdcPortRegisters[(c->ddcPort - 1) & 3]; }

// Both lines released: outputs low, output enables off.
uint32_t preDdcQuery(DisplayContext* c) {
    if (c->ddcPort == 0) return 0;
    uint32_t r = ddcRegister(c);
    writeRegister(c, r, readRegister(c, r) & ~(kDataOut | kClockOut | kDataEnable | kClockEnable));
    return 1;
}
uint32_t postDdcQuery(DisplayContext* c, uint32_t) { return preDdcQuery(c); }
uint32_t readDdcLine(DisplayContext* c, uint32_t line) {
    if (c->ddcPort == 0) return 1;
    return (readRegister(c, ddcRegister(c)) & (line ? kClockIn : kDataIn)) ? 1 : 0;
}
// An enabled output with its value cleared pulls the line low; a released line floats high.
void writeDdcLine(DisplayContext* c, uint32_t level, uint32_t line) {
    if (c->ddcPort == 0) return;
    uint32_t r = ddcRegister(c);
    uint32_t enable = line ? kClockEnable : kDataEnable;
    uint32_t v = readRegister(c, r) & ~(line ? kClockOut : kDataOut);
    writeRegister(c, r, level ? (v & ~enable) : (v | enable));
}
uint32_t selectDdcConnector(DisplayContext*, uint32_t attempt) { return attempt == 0; }

uint32_t detectDisplay(DisplayContext* c) {
    return (outputSense(c) >> kAttachedShift & c->displayType) ? 1 : 0;
}
uint32_t isModeSupported(DisplayContext* c, const VslModeRecord* mode, uint32_t) {
    const DisplayKind& k = kindOf(c->displayType);
    return mode && mode->width <= k.maxWidth && mode->height <= k.maxHeight;
}
uint32_t blankDisplay(DisplayContext*, uint32_t, uint32_t) { return 1; }
uint32_t disableOutput(DisplayContext* c, uint32_t) {
    c->powerState = 4;
    return 1;
}
uint32_t enableOutput(DisplayContext* c, uint32_t) {
    c->powerState = 1;
    return 1;
}
uint32_t setPowerState(DisplayContext* c, uint32_t state) {
    c->powerState = state;
    return 1;
}
uint32_t setDisplayMode(DisplayContext* c, const VslModeRecord* mode, uint32_t controller, VslTimingCallback, void*) {
    if (mode == nullptr) return 0;
    c->mode = *mode;
    c->controller = controller;
    return 1;
}
uint32_t setDisplayModeExtended(DisplayContext* c, const VslModeRecord* mode, uint32_t controller,
                                VslTimingCallback callback, void* vsl, uint32_t) {
    return setDisplayMode(c, mode, controller, callback, vsl);
}
uint32_t neutralRange(DisplayContext*, AdjustmentRange* out) {
    if (out) *out = AdjustmentRange{};
    return 0;
}
uint32_t neutralSet(DisplayContext*, int32_t, int32_t) { return 0; }
uint32_t neutralCall(DisplayContext*) { return 0; }
uint32_t queryHotplug(DisplayContext* c) { return detectDisplay(c); }
uint32_t initializeDevice(DisplayContext*, EdidRecord) { return 0; }
uint32_t panelModes(DisplayContext* c, VslModeRecord* out, uint32_t capacity) {
    if (out == nullptr || capacity == 0) return 0;
    out[0] = c->panelMode;
    return 1;
}
uint32_t panelModeTiming(DisplayContext*, const VslModeRecord*, VslCrtcTiming*) { return 0; }
uint32_t modeSupportedEx(DisplayContext* c, const VslModeRecord* mode, const VslCrtcTiming*, uint32_t controller) {
    return isModeSupported(c, mode, controller);
}
uint32_t refreshRates(DisplayContext* c, uint32_t* out, uint32_t count) {
    if (out == nullptr || count == 0) return 0;
    out[0] = c->panelMode.refreshRate;
    return 1;
}
uint32_t setRefreshRate(DisplayContext*, uint32_t) { return 1; }

// ---- common set-up ----

bool typeFitted(DisplayContext* c, uint32_t type) {
    uint32_t any = 0;
    // "EnableAllDevices" (any 4-byte value) enables what the board does not list.
    if (ReadDword(c->handle, "EnableAllDevices", &any)) return true;
    return (outputSense(c) & type) != 0;
}

void baseContext(LibraryCell* handle, DisplayContext* c, const HcuAdapterRecord* a, uint32_t type) {
    c->handle = handle;
    c->registers = a->registers;
    c->rom = a->rom;
    c->romLength = a->romLength;
    c->chipFamily = a->chipFamily;
    c->revision = a->revision;
    c->displayType = type;
    c->controller = 0;
    c->ddcPort = kindOf(type).ddcPort;
    c->testEnvironment = ReadDwordOption(handle, "VSLTestEnvr");
    c->biosControl = ReadBiosControlOption(handle);
    c->powerState = 1;
}

void baseTable(DisplayContext* c, VslDisplayObject* o, uint32_t version) {
    o->Version = version;
    o->DisplayType = c->displayType;
    o->DisplayObjectName = kindOf(c->displayType).name;
    o->QueryReady = &neutralCall;
    o->DetectDisplay = &detectDisplay;
    o->IsModeSupported = &isModeSupported;
    o->DisableOutput = &disableOutput;
    o->EnableOutput = &enableOutput;
    o->SetDisplayMode = &setDisplayMode;
}

void installDdcLines(DisplayContext* c, VslDisplayObject* o, uint32_t hooks, const uint32_t bits[4]) {
    // A test environment drives no DDC lines.
    if (c->testEnvironment == 1 || c->ddcPort == 0) return;
    if (hooks & bits[0]) o->PreDdcQuery = &preDdcQuery, o->DisplayOperationMask |= dispop::kPreDdcQuery;
    if (hooks & bits[1]) o->ReadDdcLine = &readDdcLine, o->DisplayOperationMask |= dispop::kReadDdcLine;
    if (hooks & bits[2]) o->WriteDdcLine = &writeDdcLine, o->DisplayOperationMask |= dispop::kWriteDdcLine;
    if (hooks & bits[3]) o->PostDdcQuery = &postDdcQuery, o->DisplayOperationMask |= dispop::kPostDdcQuery;
}

// ---- instance enumeration ----

constexpr uint32_t kDfpInstances[] = {dtype::kDfp, dtype::kDfpx};

template <size_t N>
void buildInstances(DisplayContext* c, const uint32_t (&types)[N]) {
    DisplayInstanceList& l = c->ownInstances;
    l.count = N;
    l.cursor = 0;
    for (size_t i = 0; i < N; ++i) l.entries[i] = {16, types[i], 0, 0};
    c->instances = &l;
}

// The next fitted entry from the cursor; every tried entry is passed.
const DisplayInstanceList::Entry* nextInstance(DisplayContext* c, uint32_t* position) {
    DisplayInstanceList* l = c->instances;
    while (l && l->cursor < l->count) {
        DisplayInstanceList::Entry& e = l->entries[l->cursor];
        *position = l->cursor++;
        if (!typeFitted(c, e.type)) {
            e.status = kInstanceUnavailable;
            continue;
        }
        e.status = kInstanceEnabled;
        return &e;
    }
    return nullptr;
}

// Fills the table for the instance at `position` of the object's list.
using FillFn = void (*)(DisplayContext* c, VslDisplayObject* o, uint32_t position);

// Enables the next fitted instance of the list the context holds.
uint32_t walk(LibraryCell* handle, DisplayContext* c, const HcuAdapterRecord* a, VslDisplayObject* o, FillFn fill) {
    uint32_t position = 0;
    DisplayInstanceList* list = c->instances;
    baseContext(handle, c, a, list ? list->entries[0].type : 0);
    c->instances = list;
    const DisplayInstanceList::Entry* e = nextInstance(c, &position);
    if (e == nullptr) return 0;
    baseContext(handle, c, a, e->type);
    c->instances = list;
    fill(c, o, position);
    return 1;
}

// One more instance of the same object, in a new context that shares the list.
template <FillFn fill>
uint32_t sibling(LibraryCell* handle, DisplayContext* next, DisplayContext* previous, const HcuAdapterRecord* a,
                 VslDisplayObject* o) {
    if (o == nullptr || next == nullptr || previous == nullptr || o->Size != kDisplayObjectStamp) return 0;
    std::memset(next, 0, sizeof(DisplayContext));
    next->instances = previous->instances;
    return walk(handle, next, a, o, fill);
}

void fillDfp(DisplayContext* c, VslDisplayObject* o, uint32_t position) {
    c->hooks = ReadOptionTable(c->handle, kDfpHooks, RowRule::OneSets);
    c->rules = ReadOptionTable(c->handle, kDfpRules, RowRule::OneSets);
    c->banner = "[KVL LIB=V9DFP.LIB,73.11.0]";
    baseTable(c, o, kObjectVersion);
    o->EnableDisplayObject = &DfpEnable;
    o->DisplayProperties &= ~dprop::kDriveForDetection;
    if (c->hooks & dfphook::kBlank) {
        o->BlankDisplay = &blankDisplay;
        o->DisplayAdjustmentMask |= adjmask::kBlankDisplay;
    }
    constexpr uint32_t kLines[4] = {dfphook::kPreDdc, dfphook::kReadLine, dfphook::kWriteLine, dfphook::kPostDdc};
    installDdcLines(c, o, c->hooks, kLines);
    if (c->hooks & dfphook::kInitialize) {
        o->InitializeDevice = &initializeDevice;
        o->DisplayAdjustmentMask |= adjmask::kInitializeDevice;
    }
    if ((c->hooks & dfphook::kHotplug) && (c->rules & kHotplugSupported)) {
        o->QueryHotplug = &queryHotplug;
        o->DisplayAdjustmentMask |= adjmask::kQueryHotplug;
        o->DisplayFeatures = 2;
        o->HotplugSource = c->displayType == dtype::kDfp ? 0x10000000u : 0x20020000u;
    }
    if (c->hooks & dfphook::kConnector) {
        o->SelectDdcConnector = &selectDdcConnector;
        o->DisplayOperationMask |= dispop::kSelectDdcConnector;
    }
    if (c->hooks & dfphook::kFrameModulation) {
        o->GetFrameModulationRange = &neutralRange;
        o->SetFrameModulation = &neutralSet;
        o->DisplayAdjustmentMask |= 0x200000;
    }
    if (c->hooks & dfphook::kModeSupportedEx) {
        o->IsModeSupportedEx = &modeSupportedEx;
        o->DisplayOperationMask |= dispop::kModeSupportedEx;
    }
    // Only the instance of the list's first entry offers a sibling.
    if ((c->hooks & dfphook::kSibling) && position == 0) {
        o->EnableSibling = &sibling<&fillDfp>;
        o->DisplayOperationMask |= dispop::kEnableSibling;
    }
}

}  // namespace

uint32_t DfpEnable(LibraryCell* handle, DisplayContext* c, const HcuAdapterRecord* a, VslDisplayObject* o) {
    if (o == nullptr || c == nullptr || a == nullptr || o->Size != kDisplayObjectStamp) return 0;
    if (c->instances == nullptr) buildInstances(c, kDfpInstances);
    return walk(handle, c, a, o, &fillDfp);
}

uint32_t LcdEnable(LibraryCell* handle, DisplayContext* c, const HcuAdapterRecord* a, VslDisplayObject* o) {
    if (o == nullptr || c == nullptr || a == nullptr || o->Size != kDisplayObjectStamp) return 0;
    baseContext(handle, c, a, dtype::kLcd);
    if (!typeFitted(c, dtype::kLcd)) return 0;
    c->hooks = ReadOptionTable(handle, kLcdHooks, RowRule::OneSets);
    c->rules = ReadOptionTable(handle, kLcdRules, RowRule::OneSets);
    c->banner = "[KVL LIB=V9LCD.LIB,73.11.0]";
    c->panelMode = kPanelMode;
    baseTable(c, o, kObjectVersion);
    o->EnableDisplayObject = &LcdEnable;
    o->DefaultRefreshRate = kPanelMode.refreshRate;
    o->DisplayProperties |= dprop::kDetectAfterEdid;
    if (c->hooks & lcdhook::kBlank) {
        o->BlankDisplay = &blankDisplay;
        o->DisplayAdjustmentMask |= adjmask::kBlankDisplay;
    }
    if (c->hooks & lcdhook::kDpms) {
        o->SetPowerState = &setPowerState;
        o->DisplayAdjustmentMask |= adjmask::kSetPowerState;
    }
    if (c->hooks & lcdhook::kPanelModes) {
        o->GetDisplayModes = &panelModes;
        o->GetDisplayModeTiming = &panelModeTiming;
        o->DisplayOperationMask |= dispop::kDisplayModes | dispop::kDisplayModeTiming;
    }
    if (c->hooks & lcdhook::kSetModeExtended) {
        o->SetDisplayModeExtended = &setDisplayModeExtended;
        o->DisplayOperationMask |= dispop::kSetModeExtended;
    }
    o->GetRefreshRates = &refreshRates;
    o->SetRefreshRate = &setRefreshRate;
    o->DisplayOperationMask |= dispop::kGetRefreshRates | dispop::kSetRefreshRate;
    return 1;
}

}  // namespace hlxqm
