// The display objects and their contract with VSL: one operation table per
// display instance, filled by the object's enable function, and the context
// block VSL supplies (private to the object).
#pragma once

#include <cstdint>

#include "miniport/core/extension.h"
#include "miniport/displays/crt.h"
#include "miniport/displays/tv.h"
#include "miniport/displays/dfp.h"
#include "miniport/displays/lcd.h"
#include "miniport/hcu/hcu.h"
#include "miniport/vsl/records.h"

namespace hlxqm {

struct VslDisplayObject;

// The instance list the CRT and DFP objects walk across sibling calls.
struct DisplayInstanceList {
    uint32_t count;
    uint32_t cursor;
    struct Entry {
        uint32_t size;  // 16
        uint32_t type;
        uint32_t status;  // 0 untried, 1 unavailable, 2 enabled
        uint32_t reserved;
    } entries[3];
};
constexpr uint32_t kInstanceUnavailable = 1, kInstanceEnabled = 2;

// The context block of one display instance (VSL reserves 2,048 bytes).
struct DisplayContext {
    volatile uint32_t* registers;
    LibraryCell* handle;
    const uint8_t* rom;
    uint32_t romLength;
    uint32_t displayType;
    uint32_t chipFamily, revision;
    uint32_t hooks, rules;
    uint32_t controller;
    uint32_t ddcPort;  // GPIO DDC port 1-4, 0 for none
    uint32_t testEnvironment;
    uint32_t biosControl;
    DisplayInstanceList* instances;
    DisplayInstanceList ownInstances;  // in the first instance's context only
    uint32_t powerState;
    VslModeRecord mode;
    const char* banner;
    // Each context belongs to one object, so the objects' own parts share
    // the block: the TV's alone fills most of what the display block leaves.
    union {
        CrtState crt;  // the analog-output object's part
        TvContext tv;  // the TV object's part
        DfpState dfp;  // the digital object's part
        LcdState lcd;  // the panel object's part
    };
};
constexpr uint32_t kDisplayContextLimit = 2048;
static_assert(sizeof(DisplayContext) <= kDisplayContextLimit);

// The chip's registers as every display object reaches them, by byte offset;
// a context without registers reads 0 and writes nothing.
uint32_t DisplayReadRegister(const DisplayContext* c, uint32_t offset);
void DisplayWriteRegister(DisplayContext* c, uint32_t offset, uint32_t value);
void DisplayChangeRegister(DisplayContext* c, uint32_t offset, uint32_t clear, uint32_t set);

// Sets up one instance of an object's list: 1 with the table filled, 0 when
// that display is unavailable. `position` is the entry's place in the list.
using DisplayInstanceSetUp = uint32_t (*)(LibraryCell* handle, DisplayContext* c, const HcuAdapterRecord* a,
                                          VslDisplayObject* table, uint32_t type, uint32_t position);
// An object's enable: the context's list (made from `types` in the first
// instance's context) tried from its cursor; the first available entry is
// enabled, with the object's part of the context cleared before each try.
uint32_t EnableDisplayInstance(LibraryCell* handle, DisplayContext* c, const HcuAdapterRecord* a,
                               VslDisplayObject* o, const uint32_t* types, uint32_t count, DisplayInstanceSetUp setUp);
// A sibling's enable: a fresh context that goes on with the previous one's list.
uint32_t EnableSiblingInstance(LibraryCell* handle, DisplayContext* next, DisplayContext* previous,
                               const HcuAdapterRecord* a, VslDisplayObject* o, DisplayInstanceSetUp setUp);

using DisplayEnableFn = uint32_t (*)(LibraryCell* handle, DisplayContext* context, const HcuAdapterRecord* adapter,
                                     VslDisplayObject* object);
using DisplayFn = uint32_t (*)(DisplayContext*);
using DisplayControllerFn = uint32_t (*)(DisplayContext*, uint32_t controller);
using DisplayBlankFn = uint32_t (*)(DisplayContext*, uint32_t controller, uint32_t blank);
using DisplayRangeFn = uint32_t (*)(DisplayContext*, AdjustmentRange* out);
using DisplaySetFn = uint32_t (*)(DisplayContext*, int32_t value, int32_t second);
using DisplayDataFn = uint32_t (*)(DisplayContext*, void* out);
using DisplayLineReadFn = uint32_t (*)(DisplayContext*, uint32_t line);
using DisplayLineWriteFn = void (*)(DisplayContext*, uint32_t level, uint32_t line);
using DisplayModeFn = uint32_t (*)(DisplayContext*, const VslModeRecord* mode, uint32_t controller);
// The object's way back into VSL during a mode set: (VSL handle, controller, timing-adjustment record).
struct TimingAdjustmentRecord;  // miniport/displays/shared.h
using VslTimingCallback = uint32_t (*)(void* vsl, uint32_t controller, const TimingAdjustmentRecord* adjustment);
using DisplaySetModeFn = uint32_t (*)(DisplayContext*, const VslModeRecord* mode, uint32_t controller,
                                      VslTimingCallback callback, void* vsl);
using DisplaySetModeExFn = uint32_t (*)(DisplayContext*, const VslModeRecord* mode, uint32_t controller,
                                        VslTimingCallback callback, void* vsl, uint32_t path);
using DisplaySiblingFn = uint32_t (*)(LibraryCell* handle, DisplayContext* next, DisplayContext* previous,
                                      const HcuAdapterRecord* adapter, VslDisplayObject* object);
using DisplayModesFn = uint32_t (*)(DisplayContext*, VslModeRecord* out, uint32_t capacity);
using DisplayModeTimingFn = uint32_t (*)(DisplayContext*, const VslModeRecord* mode, VslCrtcTiming* out);
using DisplayModeExFn = uint32_t (*)(DisplayContext*, const VslModeRecord* mode, const VslCrtcTiming* timing,
                                     uint32_t controller);
using DisplayCommandFn = uint32_t (*)(DisplayContext*, const void* in, void* out);
using DisplayRatesFn = uint32_t (*)(DisplayContext*, uint32_t* out, uint32_t count);
// The display's identification block, handed over whole (a copy the object may keep).
using DisplayEdidFn = uint32_t (*)(DisplayContext*, EdidRecord edid);

// The operation table, native and in slot order (data words 0-13, slots
// 14-94). `Size` is a stamp VSL writes (380) and the enable function checks.
struct VslDisplayObject {
    uint32_t Size;
    uint32_t Version;
    uint32_t DisplayType;
    uint32_t ConnectedAtEnable;
    uint32_t DisplayProperties;
    uint32_t ExclusiveDisplayTypes;
    uint32_t DisplayFeatures;
    uint32_t ObjectSpecific;
    uint32_t DisplayAdjustmentMask;
    uint32_t DisplayOperationMask;
    uint32_t HotplugSource;
    const char* DisplayObjectName;
    uint32_t DefaultRefreshRate;
    uint32_t DongleAddressRange;
    DisplayBlankFn BlankDisplay;                  // 14
    DisplayFn QueryReady;                         // 15
    DisplayEnableFn EnableDisplayObject;          // 16
    DisplayRangeFn ranges[19];                    // 17-35: range getters by slot
    DisplayDataFn GetEmulatedEdid;                // 36
    DisplayControllerFn SelectDdcConnector;       // 37
    DisplayFn PreDdcQuery;                        // 38
    DisplayLineReadFn ReadDdcLine;                // 39
    DisplayLineWriteFn WriteDdcLine;              // 40
    DisplayControllerFn PostDdcQuery;             // 41
    DisplayDataFn GetMonitorInfo;                 // 42
    DisplayFn DetectDisplay;                      // 43
    DisplayModeFn IsModeSupported;                // 44
    DisplayControllerFn AfterSetMode;             // 45
    DisplayFn Reserved46;                         // 46
    DisplaySetFn setters47[4];                    // 47-50
    DisplayControllerFn DisableOutput;            // 51
    DisplayControllerFn EnableOutput;             // 52
    DisplaySetFn SetPosition;                     // 53
    DisplaySetFn SetSize;                         // 54
    DisplaySetFn set55;                           // 55
    DisplayControllerFn SetPowerState;            // 56
    DisplaySetFn setters57[4];                    // 57-60
    DisplayFn reserved61;                         // 61
    DisplaySetModeFn SetDisplayMode;              // 62
    DisplaySetFn set63;                           // 63
    DisplayFn unused64;                           // 64
    DisplaySetFn setters65[6];                    // 65-70
    DisplayEdidFn InitializeDevice;               // 71
    DisplayFn QueryHotplug;                       // 72
    DisplayFn BeginAdjustments;                   // 73
    DisplayFn CommitAdjustments;                  // 74
    DisplayFn tv75;                               // 75
    DisplayCommandFn ObjectCommand;               // 76
    DisplaySiblingFn EnableSibling;               // 77
    DisplayFn unused78[5];                        // 78-82
    DisplayRatesFn GetRefreshRates;               // 83
    DisplayControllerFn SetRefreshRate;           // 84
    DisplayRangeFn GetFrameModulationRange;       // 85
    DisplaySetFn SetFrameModulation;              // 86
    DisplayDataFn GetConnectorInfo;               // 87
    DisplayFn reserved88;                         // 88
    DisplayCommandFn DongleControl;               // 89
    DisplayFn unused90;                           // 90
    DisplayModesFn GetDisplayModes;               // 91
    DisplayModeTimingFn GetDisplayModeTiming;     // 92
    DisplayModeExFn IsModeSupportedEx;            // 93
    DisplaySetModeExFn SetDisplayModeExtended;    // 94
};
constexpr uint32_t kDisplayObjectStamp = 380;

// DisplayAdjustmentMask bits beyond the adjustments 0-21.
namespace adjmask {
constexpr uint32_t kQueryHotplug = 0x400000, kInitializeDevice = 0x800000, kBlankDisplay = 0x4000000,
                   kEmulatedEdid = 0x8000000, kMonitorInfo = 0x10000000, kAfterSetMode = 0x20000000,
                   kSetPowerState = 0x40000000;
}
// DisplayOperationMask bits.
namespace dispop {
constexpr uint32_t kBeginAdjustments = 0x1, kCommitAdjustments = 0x2, kObjectCommand = 0x8,
                   kSelectDdcConnector = 0x10, kPreDdcQuery = 0x20, kReadDdcLine = 0x40, kWriteDdcLine = 0x80,
                   kPostDdcQuery = 0x100, kEnableSibling = 0x200, kGetRefreshRates = 0x400,
                   kSetRefreshRate = 0x800, kConnectorInfo = 0x8000, kDongleControl = 0x20000,
                   kDisplayModes = 0x80000, kDisplayModeTiming = 0x100000, kModeSupportedEx = 0x200000,
                   kSetModeExtended = 0x400000;
constexpr uint32_t kDdcLines = kPreDdcQuery | kReadDdcLine | kWriteDdcLine | kPostDdcQuery;
}  // namespace dispop
// DisplayProperties bits.
namespace dprop {
constexpr uint32_t kDriveForDetection = 0x1, kDetectAfterEdid = 0x2, kExclusiveValid = 0x4, kFixedEdid = 0x8;
}

uint32_t CrtEnable(LibraryCell* handle, DisplayContext* context, const HcuAdapterRecord* adapter,
                   VslDisplayObject* object);
uint32_t LcdEnable(LibraryCell* handle, DisplayContext* context, const HcuAdapterRecord* adapter,
                   VslDisplayObject* object);
uint32_t TvEnable(LibraryCell* handle, DisplayContext* context, const HcuAdapterRecord* adapter,
                  VslDisplayObject* object);
uint32_t DfpEnable(LibraryCell* handle, DisplayContext* context, const HcuAdapterRecord* adapter,
                   VslDisplayObject* object);

}  // namespace hlxqm
