// DrvTransparentBlt: colour-keyed copies between surfaces in video memory by
// the 2D engine's colour-compare copy, everything else by the engine.
#pragma once

#include "display/driver/driver.h"

namespace hlxq {

struct OffscreenBlock;

constexpr uint32_t kOpKeyCopy = 0x9C;
constexpr uint32_t kKeyCopyDwords = 12;  // one packet per clip rectangle
constexpr uint32_t kRegCompareMask = 0x573;

// False when the translation is not trivial or the rectangles differ in
// size; else the compare mask is written (register 0x573).
bool bKeyCopyBegin(PDEV* pdev, const OffscreenBlock* src, const OffscreenBlock* dst, const RECTL& s, const RECTL& d,
                   XLATEOBJ* pxlo);
void vKeyCopyRects(PDEV* pdev, const OffscreenBlock* src, const OffscreenBlock* dst, RECTL s, RECTL d, uint32_t key,
                   uint32_t budget, const RECTL* rects, uint32_t count);
void vKeyCopyEnd(PDEV* pdev);

}  // namespace hlxq

extern "C" {
BOOL DrvTransparentBlt(SURFOBJ* psoDst, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclDst,
                       RECTL* prclSrc, uint32_t iTransColor, uint32_t ulReserved);
}
