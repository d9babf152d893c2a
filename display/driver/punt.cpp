// The engine fallback over punt surfaces.
#include "display/driver/punt.h"

#include <algorithm>

#include "display/driver/bitblt.h"
#include "display/driver/draw_queue.h"
#include "display/driver/offscreen.h"
#include "display/driver/swap_clients.h"
#include "display/rqm/block_access.h"
#include "display/rqm/engine_setup.h"

namespace hlxq {

namespace {

constexpr uint32_t kObTiled = kObMacroTiled | kObMicroTiled;
// The 2D engine's default surface: where drawing lands that names no other.
constexpr uint32_t kRegSurfaceBase = 0x5B8;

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

int64_t areaOf(const RECTL& r) {
    return r.right > r.left && r.bottom > r.top ? int64_t(r.right - r.left) * (r.bottom - r.top) : 0;
}

int64_t overlap(const RECTL& a, const RECT& w) {
    RECTL r{std::max(a.left, w.left), std::max(a.top, w.top), std::min(a.right, w.right), std::min(a.bottom, w.bottom)};
    return areaOf(r);
}

// The pitch-offset word of a page of the primary: tiled as the primary block is.
uint32_t pageWord(const OffscreenBlock* b, uint32_t pitch, uint32_t gpu) {
    return rqm::RqmPitchOffsetWord(pitch, (b->flags & kObMacroTiled) ? 2 : 1, gpu);
}

// The engine's default surface moves; nothing may still draw on the old one.
void vSetSurfaceBase(PDEV* pdev, uint32_t word) {
    rqm::RqmQueue* q = DrawQueue(pdev);
    if (!q) return;
    if (uint32_t* c = pEnterQueue(pdev, 2)) {
        *c++ = Type0(kRegSurfaceBase * 4);
        *c++ = word;
        vLeaveQueue(pdev, c);
    }
    rqm::RqmQsFlush(nullptr, q);
}

}  // namespace

void vBracketBlock(PDEV* pdev, const OffscreenBlock* b) {
    // Only a tiled block other than the primary's needs its surface register
    // for the CPU to see it linear; a failed begin leaves it unbracketed and
    // the drawing goes on.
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

bool bInsideSwapWindow(PDEV* pdev, const RECTL* prcl, CLIPOBJ* pco) {
    const SwapClientRecord* w = pdev->pSwapClients;
    const bool simple = !pco || pco->iDComplexity != DC_COMPLEX;
    if (!w || (!prcl && (!pco || pco->iDComplexity == DC_TRIVIAL))) return false;
    const uint32_t n = std::min(w->rectCount, kSwapClientRects);
    if (!simple) {
        int64_t clip = 0, covered = 0;
        CLIPOBJ_cEnumStart(pco, FALSE, CT_RECTANGLES, CD_ANY, 0);
        uint32_t buffer[kClipBatchBytes / 4];
        auto* batch = reinterpret_cast<ENUMRECTS*>(buffer);
        for (bool more = true; more;) {
            more = CLIPOBJ_bEnum(pco, sizeof(buffer), buffer);
            for (uint32_t i = 0; i < batch->c && i < kClipBatchRects; ++i) {
                clip += areaOf(batch->arcl[i]);
                for (uint32_t k = 0; k < n; ++k) covered += overlap(batch->arcl[i], w->rects[k]);
            }
        }
        return clip == covered;
    }
    const RECTL area = pco && pco->iDComplexity == DC_RECT ? pco->rclBounds : *prcl;
    const int64_t size = areaOf(area);
    if (n == 1) return overlap(area, w->rects[0]) == size;
    int64_t sum = 0;
    for (uint32_t k = 0; k < n; ++k) {
        sum += overlap(area, w->rects[k]);
        if (sum == size) return true;
    }
    return false;
}

void vMirrorToShadowPage(PDEV* pdev, SURFOBJ* psoTrg, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco,
                         XLATEOBJ* pxlo, RECTL* prclTrg, POINTL* pptlSrc, POINTL* pptlMask, BRUSHOBJ* pbo,
                         POINTL* pptlBrush, ROP4 rop4) {
    SURFOBJ* shadow = pdev->psoSwapShadow;
    if (!shadow || !psoTrg || psoTrg->hsurf != pdev->hsurfPrimary || !pdev->primary ||
        !(pdev->primary->flags & kDsVideo))
        return;
    auto* b = static_cast<OffscreenBlock*>(pdev->primary->storage);
    if (!b) return;
    const OffscreenBlock saved = *b;
    const RECTL rect = *prclTrg;
    const POINTL source = pptlSrc ? *pptlSrc : POINTL{};

    b->gpu = pdev->ulShadowOffset;
    b->cpu = static_cast<uint8_t*>(shadow->pvBits);
    b->handle = pdev->ulShadowHandle;
    b->pitchOffset = pageWord(b, static_cast<uint32_t>(shadow->lDelta), pdev->ulShadowOffset);
    vSetSurfaceBase(pdev, b->pitchOffset);
    // The nested call must not mirror again.
    pdev->psoSwapShadow = nullptr;
    DrvBitBlt(shadow, psoSrc && psoSrc->hsurf == psoTrg->hsurf ? shadow : psoSrc, psoMask, pco, pxlo, prclTrg, pptlSrc, pptlMask, pbo,
              pptlBrush, rop4);
    pdev->psoSwapShadow = shadow;
    b->gpu = saved.gpu;
    b->cpu = saved.cpu;
    b->handle = saved.handle;
    b->pitchOffset = saved.pitchOffset;
    *prclTrg = rect;
    if (pptlSrc) *pptlSrc = source;
    vSetSurfaceBase(pdev, pageWord(b, b->pitch, b->gpu));
}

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
