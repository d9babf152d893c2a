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

struct OffscreenBlock;

// One DrvBitBlt call's arguments and what the checks derive from them.
struct BltCall {
    SURFOBJ* trg;
    SURFOBJ* src;
    SURFOBJ* mask;
    CLIPOBJ* pco;
    XLATEOBJ* pxlo;
    RECTL* prclTrg;
    POINTL* pptlSrc;
    POINTL* pptlMask;
    BRUSHOBJ* pbo;
    POINTL* pptlBrush;
    ROP4 rop4;
    PDEV* pdev;
    DeviceSurface* dsTrg;
    DeviceSurface* dsSrc;
    uint8_t rop3;
};

// The block of a surface in video memory, else null.
OffscreenBlock* BlockOf(const DeviceSurface* ds);
// The intersection; false when it is empty.
bool bIntersectRectl(const RECTL& a, const RECTL& b, RECTL* out);
// The engine fallback of the call, with its arguments unchanged.
BOOL bPunt(const BltCall& c);

// The clip walk: `each(rect)` for every non-empty piece of `trg` the clip
// leaves, in `direction` for a complex clip; stops when `each` returns false
// and returns false then.
template <class Each>
bool bWalkClip(CLIPOBJ* pco, const RECTL& trg, uint32_t direction, Each&& each) {
    if (!pco || pco->iDComplexity == DC_TRIVIAL) return trg.left < trg.right && trg.top < trg.bottom ? each(trg) : true;
    RECTL r;
    if (pco->iDComplexity == DC_RECT) return bIntersectRectl(trg, pco->rclBounds, &r) ? each(r) : true;
    CLIPOBJ_cEnumStart(pco, FALSE, CT_RECTANGLES, direction, 0);
    uint32_t buffer[kClipBatchBytes / 4];
    auto* batch = reinterpret_cast<ENUMRECTS*>(buffer);
    for (bool more = true; more;) {
        more = CLIPOBJ_bEnum(pco, sizeof(buffer), buffer);
        for (uint32_t i = 0; i < batch->c && i < kClipBatchRects; ++i)
            if (bIntersectRectl(batch->arcl[i], trg, &r) && !each(r)) return false;
    }
    return true;
}

// The queue descriptor's reservation limit: the most one packet may take.
uint32_t ulReservationLimit(const PDEV* pdev);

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
