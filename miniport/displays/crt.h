// The analog-output object: a monitor on the primary DAC ("V9 CRT"), a
// monitor on the second DAC ("V9 CRT2") and component video to an HDTV
// ("V9 CV"). Its state lives in the display context VSL supplies.
#pragma once

#include <cstdint>

#include "miniport/hcu/pll.h"
#include "miniport/vsl/records.h"

namespace hlxqm {

struct TimingAdjustmentRecord;
using VslTimingCallback = uint32_t (*)(void* vsl, uint32_t controller, const TimingAdjustmentRecord* adjustment);

// Registers (and PLL registers) an operation changed, to be put back.
struct CrtSavedRegisters {
    struct Entry {
        uint16_t offset;  // register byte offset, or PLL index
        uint16_t pll;     // 1: a PLL register
        uint32_t value;
    } entries[24];
    uint32_t count;
};

// The analog object's part of the display context.
struct CrtState {
    PllAccess pll;
    uint32_t familyFlags;   // crtfamily::
    uint32_t boardFlags;    // crtboard::
    uint32_t outputState;   // crtout::
    uint32_t capability;    // crtcap::
    uint32_t dacReference, dac2Control;
    uint32_t newDacLayout;  // 0 on LT40
    uint32_t exclusiveTypes;
    uint32_t maxDac2Clock;  // 10 kHz, the TV-DAC path's limit
    uint32_t connectorTable;  // ROM offset, 0 for none
    uint32_t connectorItem;   // the display's item; valid with `hasConnectorItem`
    uint32_t hasConnectorItem;
    uint32_t cvConnectorItem, cvHasConnectorItem;  // the item of the display the CV shares its DAC with
    // The CV.
    uint32_t signalFormat;
    int32_t brightness, contrast, saturation;
    uint32_t adapterAddress, adapterMask;
    uint32_t centredRule;  // "GXORULE_UseCVCentredTimings"
    VslModeRecord cvMode;
    // The controller's timing read at the mode set.
    uint32_t hTotal, hDisplayEnd, hSyncStart, hSyncWidth, hPolarity;
    uint32_t vTotal, vDisplayEnd, vSyncStart, vSyncWidth, vPolarity, compositeSync;
    // Position and size last asked for (0: centred, as the mode set left it).
    int32_t vPosition, hPosition, vSize, hSize;
    VslTimingCallback callback;
    void* vsl;
    CrtSavedRegisters ddcSaved;
};

namespace crtfamily {
constexpr uint32_t kTvDacPath = 0x2000000, kCvOnDac2 = 0x4000000;
}
namespace crtboard {
constexpr uint32_t kDac2GpioMt61 = 0x8, kHdtvTable = 0x100, kDac2GpioKt52 = 0x200;
}
namespace crtout {
constexpr uint32_t kCentred = 0x2, kDac2On = 0x10;
}
namespace crtcap {
constexpr uint32_t kReportDac = 0x1, kConnectorTable = 0x2, kNewDacPower = 0x4, kComponentVideo = 0x8,
                   kContrast9 = 0x200, kDacPowerD04 = 0x800, kHdtvGpio = 0x1000;
}

}  // namespace hlxqm
