// The controller object's view of the video BIOS: the tables read at enable
// (information header, PLL block, information block, LCD table, power
// tables), the BIOS scratch registers that tell the BIOS which displays are
// active, the BIOS calls about them, and the GPIO power table.
#pragma once

#include <cstdint>

#include "include/vbios.h"
#include "miniport/hcu/hcu.h"

namespace hlxqm {

// Enable step: every BIOS block the object keeps, into `c->bios`,
// `c->pllBlock` and the LCD fields the PLL code uses. The LCD table is read
// only for the families that have one (PZ1, IX1, LT44, PZ2, PZ3).
void HcuReadBiosTables(HcuContext* c);

// `size` bytes at ROM offset `offset`, or null when the offset is 0 or the
// bytes do not lie wholly inside the image.
const uint8_t* HcuRomBlock(const HcuContext* c, uint32_t offset, uint32_t size);
// A BIOS timing record at `offset`; 0 (out untouched) when it is missing.
uint32_t HcuReadBiosTiming(const HcuContext* c, uint32_t offset, vbios::BiosTimingRecord* out);
// The first usable panel-mode record for `width` x `height` (height doubled
// for 320- and 400-wide modes): 1 with `out` filled (may be null), else 0.
uint32_t HcuFindPanelMode(const HcuContext* c, uint32_t width, uint32_t height, vbios::LcdPanelMode* out);

// Slots (context, controller, in, out).
// out HcuBiosBlock: the 10-byte information block.
uint32_t HcuGetBiosInfoBlock(HcuContext* c, uint32_t controller, const void* in, void* out);
// in: the table kind (u32, may be null for kind 0); out HcuBiosBlock.
uint32_t HcuGetBiosTable(HcuContext* c, uint32_t controller, const void* in, void* out);
// in: five words {descriptor count, descriptor 0, descriptor 1, flags, notify}.
uint32_t HcuSetBiosDisplayState(HcuContext* c, uint32_t controller, const void* in, void* out);
// in: the display flags (u32); out: the boot displays word.
uint32_t HcuGetSystemBiosInfo(HcuContext* c, uint32_t controller, const void* in, void* out);
// in: the request kind (u32); out HcuBiosDisplayRequest.
uint32_t HcuGetBiosDisplayRequest(HcuContext* c, uint32_t controller, const void* in, void* out);
// The second argument is a status passed through when nonzero; in: the power state (u32).
uint32_t HcuSetGpioState(HcuContext* c, uint32_t status, const void* in, void* out);

// Video BIOS functions the object calls.
constexpr uint32_t kBiosDisplayState = 0xA08B, kBiosSystemInfo = 0xA08F;
constexpr uint32_t kBiosDisplayWord = 0x8000, kBiosHotKey = 0x8100;

}  // namespace hlxqm
