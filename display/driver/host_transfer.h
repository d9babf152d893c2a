// Block transfers between host memory and video memory: uploads from engine
// bitmaps (CPU writes after a drain, or host-data packets the 2D engine
// draws), mono expansion of 1-bpp sources, and downloads through the scratch
// buffer or straight from video memory; and the scratch bitmaps they use.
#pragma once

#include "display/driver/bitblt.h"
#include "display/driver/driver.h"

namespace hlxq {

// Host-data packets (opcode 0x94) and the colour-table load (opcode 0x2C).
constexpr uint32_t kOpHostData = 0x94;
constexpr uint32_t kHostDataHeader = 0xC0009400;
constexpr uint32_t kColorTableLoadHeader = 0xC1002C00;  // the first word, then 256 entries
// A packet's words before its data: header, control, target, two clip
// words, rectangle, size, data count.
constexpr uint32_t kHostDataFixed = 8;
// The mono fixed part: the colours come on top of the above.
constexpr uint32_t kMonoFixed = 10;

// `bCreateScratchBitmaps`: the two engine bitmaps over the scratch buffer
// (a failure sets flCaps 0x40000000 once and leaves the downloads reading
// video memory), then the copy table. Always TRUE.
bool bCreateScratchBitmaps(PDEV* pdev);
// `vDeleteScratchBitmaps`: both bitmaps and the DeviceSurface; clears the
// scratch size.
void vDeleteScratchBitmaps(PDEV* pdev);

// The cases DrvBitBlt hands over, each with its own checks; a case the
// checks reject is drawn by the engine fallback.
// A host source (an engine bitmap, or a device bitmap held in system memory)
// on a target in video memory that is not rotated.
BOOL bHostSourceBlt(const BltCall& c);
// A 1-bpp source through a translation onto video memory.
BOOL bMonoExpandBlt(const BltCall& c);
// The same onto a rotated target: the source area turned once, then sent
// per clipped rectangle turned.
BOOL bRotatedMonoExpandBlt(const BltCall& c);
// An 8-bit source copied onto a rotated target: the area turned once, the
// colour table loaded, the turned rows sent as index rows.
BOOL bRotatedXlate8Blt(const BltCall& c);
// Video memory to an engine bitmap.
BOOL bDownloadBlt(const BltCall& c);

}  // namespace hlxq
