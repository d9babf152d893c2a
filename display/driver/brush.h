// Brush realization and dithering: the realized-brush record that the 2D
// packets copy verbatim, and the 8 x 8 dithers of the fixed 8-bit palette.
#pragma once

#include "display/driver/driver.h"

namespace hlxq {

// DrvDitherColor modes and result.
constexpr uint32_t DM_MONOCHROME = 2;
constexpr uint32_t DCR_DRIVER = 1;
// iHatch flag of a brush the engine wants dithered; the colour is in bits 0-23.
constexpr uint32_t RB_DITHERCOLOR = 0x80000000u;

// Realized-brush words (dwords of the record).
constexpr uint32_t kRbMask = 0, kRbWidth = 1, kRbHeight = 2, kRbEndIndex = 3, kRbStartIndex = 4;
constexpr uint32_t kRbBackground = 5, kRbForeground = 6, kRbPattern = 7;
constexpr uint32_t kRbHeaderBytes = 32;
// Control-word AND masks that select the brush type.
constexpr uint32_t kRbColourMask = 0xFFFFFFAF;
constexpr uint32_t kRbMonoMask = 0xFFFFFF0F;
// A mono brush's packet dwords start two before the pattern, at the colours.
constexpr int32_t kRbMonoStart = -2;

// One run of the dither: `count` of the 64 positions take vertex `code`.
struct DitherPair {
    uint32_t count;
    uint32_t code;
};

// `ulComputeDither`: up to four pairs whose counts add up to 64; the number
// of pairs written.
uint32_t ulComputeDither(uint32_t rgb, DitherPair* pairs);
// `vFillDither`: the 64 palette indices of the pairs.
void vFillDither(uint8_t* pattern, const DitherPair* pairs, uint32_t count);
// `vDitherBrush`: the colour's dither into a realized brush's pattern; word 0 cleared.
void vDitherBrush(PDEV* pdev, uint32_t* rbrush, uint32_t rgb);

// The most dwords a pattern operand takes: 64 pattern dwords and the origin.
constexpr uint32_t kMaxBrushOperandDwords = 65;
// The pattern operand of a 2D packet whose ROP is `rop3`: nothing when the
// ROP ignores the pattern; the colour of a solid brush (control bit 5
// cleared); a realized brush's dwords and its origin word (control ANDed
// with the brush's mask, bit 31 set). False when there is no brush or it
// cannot be realized.
bool bBrushOperand(BRUSHOBJ* pbo, const POINTL* origin, uint8_t rop3, uint32_t* control, uint32_t* words,
                   uint32_t* count);

}  // namespace hlxq

extern "C" {
BOOL DrvRealizeBrush(BRUSHOBJ* pbo, SURFOBJ* psoTarget, SURFOBJ* psoPattern, SURFOBJ* psoMask, XLATEOBJ* pxlo,
                     uint32_t iHatch);
uint32_t DrvDitherColor(void* dhpdev, uint32_t iMode, uint32_t rgb, uint32_t* pul);
}
