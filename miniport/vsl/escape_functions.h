// What the escape dispatcher hands each escape function, and the functions
// of the three families (adapter, controller, display).
#pragma once

#include <cstdint>
#include <cstring>

#include "include/vsl_escape.h"
#include "miniport/vsl/context.h"

namespace hlxqm {

// One escape call: the input is read only within its size (a word past the
// end reads as 0) and the output written only within its size.
struct EscapeCall {
    Hvsl* h;
    vslesc::VslEscapeHeader head;
    const uint8_t* in;
    uint32_t inSize;
    uint8_t* out;
    uint32_t outSize;
    uint32_t* returned;  // never null

    uint32_t word(uint32_t offset) const {
        uint32_t v = 0;
        if (offset + 4 <= inSize) std::memcpy(&v, in + offset, 4);
        return v;
    }
    // p0 is the payload's first (size) word at byte 16; p1 at byte 20.
    uint32_t p(uint32_t k) const { return word(16 + 4 * k); }
    uint32_t index() const { return head.index; }
    uint32_t instance() const { return head.instance; }
    // Copies a whole reply record (the checks made sure it fits).
    template <class T>
    void reply(const T& record) const {
        std::memcpy(out, &record, sizeof(T) <= outSize ? sizeof(T) : outSize);
    }
    void zeroOutput(uint32_t bytes) const { std::memset(out, 0, bytes <= outSize ? bytes : outSize); }
    void setReturned(uint32_t bytes) const { *returned = bytes; }
};

using EscapeFn = uint32_t (*)(EscapeCall& call);

// Adapter functions.
uint32_t EscGetVersion(EscapeCall& call);
uint32_t EscGetInfo(EscapeCall& call);
uint32_t EscGetDisplaySelection(EscapeCall& call);
uint32_t EscGetInstanceControllers(EscapeCall& call);
uint32_t EscGetRegistryPath(EscapeCall& call);
uint32_t EscGetNextSetting(EscapeCall& call);
uint32_t EscGetSavedDisplayMap(EscapeCall& call);
uint32_t EscGetInstanceNames(EscapeCall& call);
uint32_t EscEnumDisplays(EscapeCall& call);
uint32_t EscQueryCapability(EscapeCall& call);
uint32_t EscSetOption(EscapeCall& call);
uint32_t EscGetEcodriveTable(EscapeCall& call);
uint32_t EscGetEcodriveState(EscapeCall& call);
uint32_t EscSetEcodriveState(EscapeCall& call);
uint32_t EscGetEcodriveOptions(EscapeCall& call);
uint32_t EscSetEcodriveOptions(EscapeCall& call);
uint32_t EscGetOverlayStatus(EscapeCall& call);
uint32_t EscPostMessage(EscapeCall& call);
uint32_t EscGetClockInfo(EscapeCall& call);
uint32_t EscSetClockInfo(EscapeCall& call);
uint32_t EscGetDigitalOutputStatus(EscapeCall& call);
uint32_t EscCallControllerService(EscapeCall& call);
uint32_t EscGetControllerValue(EscapeCall& call);
uint32_t EscSetControllerValue(EscapeCall& call);

// Controller functions (the header's index is the controller).
uint32_t EscGetSupportedDisplays(EscapeCall& call);
uint32_t EscGetControllerInfo(EscapeCall& call);
uint32_t EscGetControllerDisplayInfo(EscapeCall& call);
uint32_t EscSetConfig(EscapeCall& call);
uint32_t EscEnumModes(EscapeCall& call);
uint32_t EscValidateConfig(EscapeCall& call);
uint32_t EscGetGamma(EscapeCall& call);
uint32_t EscSetGamma(EscapeCall& call);
uint32_t EscTryDisplays(EscapeCall& call);
uint32_t EscGetNextMode(EscapeCall& call);
uint32_t EscGetControllerDetails(EscapeCall& call);
uint32_t EscGetGammaTable(EscapeCall& call);
uint32_t EscSetGammaTable(EscapeCall& call);
uint32_t EscGetOverlayAdjustmentRange(EscapeCall& call);
uint32_t EscGetOverlayAdjustment(EscapeCall& call);
uint32_t EscSetOverlayAdjustment(EscapeCall& call);
uint32_t EscControllerPrivateRequest(EscapeCall& call);

// Display functions (the header's index is the display).
uint32_t EscGetDisplayInfo(EscapeCall& call);
uint32_t EscGetAdjustmentCaps(EscapeCall& call);
uint32_t EscGetAdjustments(EscapeCall& call);
uint32_t EscSetAdjustments(EscapeCall& call);
uint32_t EscGetDisplayDetails(EscapeCall& call);
uint32_t EscGetDisplayStatus(EscapeCall& call);
uint32_t EscSetOverride(EscapeCall& call);
uint32_t EscDisplayPrivateRequest(EscapeCall& call);
uint32_t EscGetAdjustmentRange(EscapeCall& call);
uint32_t EscGetAdjustment(EscapeCall& call);
uint32_t EscSetAdjustment(EscapeCall& call);
uint32_t EscGetPanelRefreshRates(EscapeCall& call);
uint32_t EscGetPanelRefresh(EscapeCall& call);
uint32_t EscSetPanelRefresh(EscapeCall& call);
uint32_t EscGetEdid(EscapeCall& call);
uint32_t EscDdcTransaction(EscapeCall& call);
uint32_t EscGetConnectorKind(EscapeCall& call);
uint32_t EscGetSharingDisplays(EscapeCall& call);
uint32_t EscGetObjectInfo(EscapeCall& call);
uint32_t EscSetObjectInfo(EscapeCall& call);

}  // namespace hlxqm
