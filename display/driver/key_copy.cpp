// DrvTransparentBlt: the 2D engine copies the source pixels that differ from
// the transparent colour (compared under the device's colour mask), one
// colour-compare packet per clip rectangle; a stretch, a colour translation
// or a host source goes to EngTransparentBlt over the punt surfaces.
#include "display/driver/key_copy.h"

#include <algorithm>
#include <cstdlib>

#include "display/driver/alpha.h"
#include "display/driver/bitblt.h"
#include "display/driver/draw_queue.h"
#include "display/driver/offscreen.h"
#include "display/driver/punt.h"
#include "display/driver/rotation.h"

namespace hlxq {

namespace {

// A call becomes a KeyCall first, so the same arguments can be replayed for mirroring or handed to
// the engine. The hardware path then runs in a fixed order: bKeyCopyBegin checks the pair and
// loads the compare mask, vKeyCopyRects queues packets batch by batch, and vKeyCopyEnd resets the
// scissor. Fallbacks are chosen before the first packet is queued, so no call is drawn half by
// each path.
constexpr uint32_t kKeyCopyHeader = 0xC00A9C00;
constexpr uint32_t kCompareNotEqual = 0x01000004;
constexpr uint32_t kScissorHeader = 0xC0011E00;
constexpr uint32_t kWholePlane = 0x1FFF1FFF;
constexpr uint32_t kComplexBudget = 600;

// Masking y keeps a negative value from sign-extending over x: (3, -1) gives 0x0003FFFF.
uint32_t xy(int32_t x, int32_t y) { return uint32_t(x) << 16 | (uint32_t(y) & 0xFFFF); }

// Borrows the caller's pointers and lives on DrvTransparentBlt's stack, so it must not be kept
// beyond that call.
struct KeyCall {
    SURFOBJ* dst;
    SURFOBJ* src;
    CLIPOBJ* pco;
    XLATEOBJ* pxlo;
    RECTL* prclDst;
    RECTL* prclSrc;
    uint32_t key;
    uint32_t reserved;
};

// Takes the surfaces from its parameters, not from the record, because the punt may substitute
// others.
BOOL engineKeyCopy(SURFOBJ* trg, SURFOBJ* src, void* context) {
    auto* c = static_cast<KeyCall*>(context);
    return EngTransparentBlt(trg, src, c->pco, c->pxlo, c->prclDst, c->prclSrc, c->key, c->reserved);
}

BOOL bPuntKeyCopy(PDEV* pdev, KeyCall& c) {
    const RECTL area = rclFallbackArea(c.dst, c.pco, *c.prclDst);
    const RECTL source = rclOrdered(*c.prclSrc);
    return bPuntTwo(pdev, c.dst, c.src, area, source, engineKeyCopy, &c);
}

void replayKeyCopy(SURFOBJ* trg, SURFOBJ* src, void* context) {
    auto* c = static_cast<KeyCall*>(context);
    // The replay gets copies, so the caller's rectangles stay intact for the real drawing that
    // follows.
    RECTL d = *c->prclDst, s = *c->prclSrc;
    DrvTransparentBlt(trg, src, c->pco, c->pxlo, &d, &s, c->key, c->reserved);
}

}  // namespace

bool bKeyCopyBegin(PDEV* pdev, const OffscreenBlock*, const OffscreenBlock*, const RECTL& s, const RECTL& d,
                   XLATEOBJ* pxlo) {
    // A null translation counts as trivial.
    if (pxlo && !(pxlo->flXlate & XO_TRIVIAL)) return false;
    // Absolute extents let a rectangle with swapped edges match: 100 to 0 is as wide as 0 to 100.
    if (std::abs(s.right - s.left) != std::abs(d.right - d.left) ||
        std::abs(s.bottom - s.top) != std::abs(d.bottom - d.top))
        return false;
    // Failing to get queue space also returns false, which sends the caller to the engine.
    uint32_t* c = pEnterQueue(pdev, 2);
    if (!c) return false;
    *c++ = ulType0(kRegCompareMask);
    *c++ = pdev->ulColorMask;
    vLeaveQueue(pdev, c);
    return true;
}

// The caller must keep count * kKeyCopyDwords within budget, since the loop writes without
// checking.
void vKeyCopyRects(PDEV* pdev, const OffscreenBlock* src, const OffscreenBlock* dst, RECTL s, RECTL d, uint32_t key,
                   uint32_t budget, const RECTL* rects, uint32_t count) {
    uint32_t* c = pEnterQueue(pdev, budget);
    if (!c) return;
    const bool turned = bRotatedBlock(src) && bRotatedBlock(dst);
    RotRectFn rot = turned ? RotRect(pdev) : nullptr;
    int32_t sw = 0, sh = 0, dw = 0, dh = 0;
    if (rot) {
        vSurfaceSize(src, &sw, &sh);
        vSurfaceSize(dst, &dw, &dh);
        // Each rectangle turns within its own surface's size; the clips below lie on the target
        // and use its size.
        rot(&s, sw, sh);
        rot(&d, dw, dh);
    }
    const uint32_t control = (pdev->ulBltControl & 0xAFFFFFFF) | 0x02CC000B;
    // Taken after the turn, so the extents match the turned origins: 100 by 50 packs as
    // 0x00640032.
    const uint32_t size = uint32_t(std::abs(d.right - d.left)) << 16 | (uint32_t(std::abs(d.bottom - d.top)) & 0xFFFF);
    // Every packet repeats the whole copy and differs only in its clip, whose words hold y in the
    // high half, the reverse of xy().
    for (uint32_t i = 0; i < count; ++i) {
        RECTL clip = rects[i];
        if (rot) rot(&clip, dw, dh);
        *c++ = kKeyCopyHeader;
        *c++ = control;
        *c++ = src->pitchOffset;
        *c++ = dst->pitchOffset;
        *c++ = uint32_t(clip.top) << 16 | (uint32_t(clip.left) & 0xFFFF);
        *c++ = uint32_t(clip.bottom) << 16 | (uint32_t(clip.right) & 0xFFFF);
        *c++ = kCompareNotEqual;
        *c++ = key;
        *c++ = 0;
        *c++ = xy(s.left, s.top);
        *c++ = xy(d.left, d.top);
        *c++ = size;
    }
    vLeaveQueue(pdev, c);
}

void vKeyCopyEnd(PDEV* pdev) {
    uint32_t* c = pEnterQueue(pdev, 3);
    if (!c) return;
    *c++ = kScissorHeader;
    *c++ = 0;
    *c++ = kWholePlane;
    vLeaveQueue(pdev, c);
}

}  // namespace hlxq

using namespace hlxq;

extern "C" BOOL DrvTransparentBlt(SURFOBJ* psoDst, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclDst,
                                  RECTL* prclSrc, uint32_t iTransColor, uint32_t ulReserved) {
    if (!psoDst || !psoSrc || !prclDst || !prclSrc) return FALSE;
    KeyCall c{psoDst, psoSrc, pco, pxlo, prclDst, prclSrc, iTransColor, ulReserved};
    PDEV* pdev = PdevOf(psoDst);
    if (!pdev) return bPuntKeyCopy(PdevOf(psoSrc), c);
    if (!PdevOf(psoSrc)) {
        vMirrorDrawing(pdev, psoDst, psoSrc, prclDst, pco, replayKeyCopy, &c);
        return bPuntKeyCopy(pdev, c);
    }
    if (pdev->flCaps & kCapsNoTransparentBlt) return bPuntKeyCopy(pdev, c);
    vMirrorDrawing(pdev, psoDst, psoSrc, prclDst, pco, replayKeyCopy, &c);
    const OffscreenBlock* dst = pVideoBlock(psoDst);
    const OffscreenBlock* src = pVideoBlock(psoSrc);
    // A pair laid out differently (one turned) has no common placement.
    if (!dst || !src || bRotatedBlock(src) != bRotatedBlock(dst)) return bPuntKeyCopy(pdev, c);
    if (pco && pco->iDComplexity == DC_RECT) {
        RECTL r;
        // An empty intersection leaves nothing to draw, which counts as success.
        if (!bIntersectRectl(*prclDst, pco->rclBounds, &r)) return TRUE;
    }
    if (!bKeyCopyBegin(pdev, src, dst, *prclSrc, *prclDst, pxlo)) return bPuntKeyCopy(pdev, c);
    const bool complex = pco && pco->iDComplexity == DC_COMPLEX;
    // 600 dwords hold 50 packets of 12; without a complex clip, one packet's space is reserved.
    const uint32_t budget = complex ? std::min(ulReservationLimit(pdev), kComplexBudget) : kKeyCopyDwords;
    bForEachClipBatch(pco, *prclDst, ulBatchRects(budget, kKeyCopyDwords), [&](const RECTL* rects, uint32_t n) {
        vKeyCopyRects(pdev, src, dst, *prclSrc, *prclDst, iTransColor, budget, rects, n);
    });
    vKeyCopyEnd(pdev);
    return TRUE;
}
