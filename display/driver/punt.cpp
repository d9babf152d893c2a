// The engine fallback over punt surfaces.
#include "display/driver/punt.h"

#include "display/driver/draw_queue.h"
#include "display/driver/offscreen.h"
#include "display/rqm/block_access.h"

namespace hlxq {

namespace {

constexpr uint32_t kObTiled = kObMacroTiled | kObMicroTiled;

// Only a tiled block other than the primary's needs its surface register
// for the CPU to see it linear; a failed begin leaves it unbracketed and the
// drawing goes on.
void vBracketBlock(PDEV* pdev, const OffscreenBlock* b) {
    if (!(b->flags & kObTiled) || (pdev->primary && pdev->primary->storage == b) || !pdev->adapter) return;
    for (rqm::RqmAccessRequest& r : pdev->BlockAccess) {
        if (r.block) continue;
        r = {};
        r.size = sizeof(r);
        r.block = b->handle;
        if (rqm::RqmBeginBlockAccess(pdev->adapter, MemClient(pdev), &r, sizeof(r)) != 0) r.block = 0;
        return;
    }
}

// A punt surface over a block's memory.
SURFOBJ* pPointPunt(SURFOBJ* punt, const OffscreenBlock* b) {
    punt->pvScan0 = punt->pvBits = b->cpu;
    punt->lDelta = static_cast<int32_t>(b->pitch);
    punt->sizlBitmap[0] = static_cast<int32_t>(b->width);
    punt->sizlBitmap[1] = static_cast<int32_t>(b->height);
    punt->cjBits = b->pitch * b->height;
    return punt;
}

// The surface the engine may draw on for one driver-managed surface; null
// when there is none.
SURFOBJ* pSubstitute(PDEV* pdev, SURFOBJ* so, SURFOBJ* punt) {
    auto* ds = static_cast<DeviceSurface*>(so->dhsurf);
    if (ds->flags & kDsVideo) {
        auto* b = static_cast<OffscreenBlock*>(ds->storage);
        if (!b || (b->flags & kObRotated)) return nullptr;
        vBracketBlock(pdev, b);
        return pPointPunt(punt, b);
    }
    return static_cast<SURFOBJ*>(ds->storage);
}

}  // namespace

bool vPuntPrepare(PDEV* pdev, SURFOBJ* trg, SURFOBJ* src, PuntSurfaces* out) {
    out->trg = trg;
    out->src = src;
    if (trg && trg->dhsurf) {
        out->trg = pSubstitute(pdev, trg, pdev->psoPuntTrg);
        if (!out->trg) return false;
    }
    if (src && src->dhsurf) {
        out->src = trg && src->dhsurf == trg->dhsurf ? out->trg : pSubstitute(pdev, src, pdev->psoPuntSrc);
        if (!out->src) return false;
    }
    return true;
}

void vEndBlockAccess(PDEV* pdev) {
    for (int i = 2; i >= 0; --i) {
        rqm::RqmAccessRequest& r = pdev->BlockAccess[i];
        if (!r.block) continue;
        rqm::RqmEndBlockAccess(pdev->adapter, MemClient(pdev), &r, sizeof(r));
        r.block = 0;
    }
}

BOOL bPuntBitBlt(PDEV* pdev, SURFOBJ* psoTrg, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo,
                 RECTL* prclTrg, POINTL* pptlSrc, POINTL* pptlMask, BRUSHOBJ* pbo, POINTL* pptlBrush, ROP4 rop4) {
    PuntSurfaces s;
    if (!vPuntPrepare(pdev, psoTrg, psoSrc, &s)) {
        vEndBlockAccess(pdev);
        return FALSE;
    }
    if (rqm::RqmQueue* q = DrawQueue(pdev)) rqm::RqmQsFlush(nullptr, q);
    pdev->ulCopyGuard = 0;
    BOOL ok = EngBitBlt(s.trg, s.src, psoMask, pco, pxlo, prclTrg, pptlSrc, pptlMask, pbo, pptlBrush, rop4);
    vEndBlockAccess(pdev);
    return ok;
}

}  // namespace hlxq
