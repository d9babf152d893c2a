// The gamma ramp and the display status reports of the private escape.
#pragma once

#include <cstdint>

#include "display/driver/driver.h"
#include "include/kvl_escape.h"

namespace hlxq {

// One entry of the miniport's gamma table.
struct GammaRampEntry {
    uint16_t red, green, blue, reserved;
};
static_assert(sizeof(GammaRampEntry) == 8);
constexpr uint32_t kGammaEntries = 256;
static_assert(sizeof(GammaRampEntry) * kGammaEntries == 2048);

// The chip's status (dword 10) and the control word read with it (dword 9).
constexpr uint32_t kRegDisplayControl = 9;
constexpr uint32_t kRegDisplayStatus = 10;

// Reads (and, with `acknowledge`, clears) the chip's display status bits
// into `reply`. Always 0.
uint32_t ulDisplayStatusEscape(PDEV* pdev, DisplayStatusReply* reply, bool acknowledge);
// Asks the video BIOS for its status bit. Always 0.
uint32_t ulBiosStatusEscape(PDEV* pdev, DisplayStatusReply* reply);

}  // namespace hlxq

extern "C" int32_t DrvIcmSetDeviceGammaRamp(void* dhpdev, uint32_t format, void* ramp);
