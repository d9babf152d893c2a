// Block transfers: the hooks that decide between the 2D engine (device fills
// and copies through the drawing queue) and the engine fallback.
#pragma once

#include "display/driver/driver.h"
#include "platform/core/rop.h"

namespace hlxq {

// Type-3 opcodes of the 2D engine.
constexpr uint32_t kOpFill = 0x9A;
constexpr uint32_t kOpCopy = 0x9B;
// The single-rectangle reservation: the largest packet, with an 8 x 8 brush
// of 32-bit pixels.
constexpr uint32_t kSingleRectDwords = 72;
// Complex clips reserve at most this much at a time.
constexpr uint32_t kClipReservationDwords = 1024;
// A count and 50 rectangles per enumeration batch.
constexpr uint32_t kClipBatchRects = 50;
constexpr uint32_t kClipBatchBytes = 4 + kClipBatchRects * sizeof(RECTL);

// The enumeration order a same-block copy needs so that no rectangle reads
// what an earlier one wrote.
uint32_t ulCopyDirection(const RECTL& trg, const POINTL& src);
// The reservation of a complex clip: min(1024, what the queue allows).
uint32_t ulClipReservation(const PDEV* pdev);

}  // namespace hlxq

extern "C" {
BOOL DrvBitBlt(SURFOBJ* psoTrg, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclTrg,
               POINTL* pptlSrc, POINTL* pptlMask, BRUSHOBJ* pbo, POINTL* pptlBrush, ROP4 rop4);
BOOL DrvCopyBits(SURFOBJ* psoDst, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclDst, POINTL* pptlSrc);
}
