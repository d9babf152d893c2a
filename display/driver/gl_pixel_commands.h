// The OpenGL driver's pixel commands of escape 0x1100: the hardware colour
// table (0x10011, 0x10012), the screen readback (0x10015) and the desktop
// format class (0x10017).
#pragma once

#include <cstdint>

#include "display/driver/driver.h"
#include "include/kvl_escape.h"

namespace hlxq {

// The colour-table packet: opcode 0x2C, its first body word, then one 5:6:5
// dword per entry.
constexpr uint32_t kColorTablePacket = 0xC0002C00;
constexpr uint32_t kColorTableFirstWord = 2;

// Readback layouts (bits 8-15 of the layout word).
constexpr uint32_t kLayoutMask = 0xFF00;
constexpr uint32_t kLayoutBgra = 0x100;      // 4 bytes, bytes 0 and 2 exchanged
constexpr uint32_t kLayoutBgr = 0x200;       // 3 bytes: source bytes 2, 1, 0
constexpr uint32_t kLayoutCopy32 = 0x400;    // 4 bytes
constexpr uint32_t kLayoutRgb = 0x800;       // 3 bytes: source bytes 0, 1, 2
constexpr uint32_t kLayoutCopy8 = 0x1000;    // 1-byte source pixels
constexpr uint32_t kLayoutTopDown = 0x2000;  // 4 bytes, rows in source order

// One colour entry (bytes b0..b3, b3 zero) as the chip's 5:6:5 table value.
uint32_t ulColorTableEntry(uint32_t entry);

// 0x10011: loads `count - start` entries through the first queue; an
// unusable request is ignored.
void vLoadColorTable(PDEV* pdev, const ColorTableRequest* request);
// 0x10012: the layer-palette form (selector, count), loaded from entry 0.
void vLoadColorTableEscape(PDEV* pdev, const LayerPaletteRequest* request);
// 0x10015: 1 when the rows were read back (or the layout names none), 0 when
// the destination or the source is refused and nothing was written.
uint32_t ulReadbackEscape(PDEV* pdev, const PixelTransferRequest* request);
// 0x10017: the desktop's format class 1-5, 0 for any other format.
uint32_t ulDesktopFormatClass(const PDEV* pdev);

}  // namespace hlxq
