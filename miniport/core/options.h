// Option tables and bus capabilities.
#pragma once

#include "miniport/core/extension.h"

namespace hlxqm {

void ReadOptionTables(HwDeviceExtension* e);
void FreeOptionRecords(HwDeviceExtension* e);
// A DWORD value of the device key (exactly 4 bytes), else `fallback`.
uint32_t ReadDwordOption(HwDeviceExtension* e, const char16_t* name, uint32_t fallback, bool* present = nullptr);
// RQM option `index`: the registry value when present, else the default.
uint32_t GetRqmOption(const HwDeviceExtension* e, uint32_t index);
void ApplyBusCaps(HwDeviceExtension* e);

uint32_t QueryFeatureFlags(HwDeviceExtension* e, VIDEO_REQUEST_PACKET* p);
uint32_t QueryWmOptions(HwDeviceExtension* e, VIDEO_REQUEST_PACKET* p);
uint32_t QueryOptionDwords(HwDeviceExtension* e, VIDEO_REQUEST_PACKET* p);
uint32_t QueryRqmOption(HwDeviceExtension* e, VIDEO_REQUEST_PACKET* p);
uint32_t QueryBusCaps(HwDeviceExtension* e, VIDEO_REQUEST_PACKET* p);
uint32_t SetBusCaps(HwDeviceExtension* e, VIDEO_REQUEST_PACKET* p);

namespace rqm {
constexpr uint32_t MHPinitialPCIGartPoolSize = 5, MHPcommitMultiplier = 6, AgpSize = 3, CPMaxFetchReadRequest = 35,
                   DisableAGPPK3 = 33;
}

}  // namespace hlxqm
