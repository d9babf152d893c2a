// The engine fallback over punt surfaces.
#include "display/driver/punt.h"

#include <algorithm>
#include <initializer_list>

#include "display/driver/bitblt.h"
#include "display/driver/draw_queue.h"
#include "display/driver/offscreen.h"
#include "display/driver/rotation.h"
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

constexpr uint32_t kTurnedTag = 0x4E525554;

// The part of `area` on the logical surface; empty when none.
RECTL rclOnSurface(const DeviceSurface* ds, const RECTL* area) {
    if (!area) return {0, 0, ds->cx, ds->cy};
    return {std::max(area->left, 0), std::max(area->top, 0), std::min(area->right, ds->cx),
            std::min(area->bottom, ds->cy)};
}

bool bEmpty(const RECTL& r) { return r.left >= r.right || r.top >= r.bottom; }

// A rotated surface in a logical-layout buffer: the rows are
// (width x bytes + 255) & ~255 bytes. The buffer is the rotated primary's
// own where it is large enough (the shadow, or the second buffer for a
// source beside a rotated target), else one of this call's. The shadow,
// when the board reaches it, is filled and written back by the 3D engine
// (the copy routines fall back to the CPU, after a drain, where it cannot
// be used); the other buffers are the CPU's.
SURFOBJ* pTurnedPunt(PDEV* pdev, DeviceSurface* ds, SURFOBJ* punt, const RECTL* a1, const RECTL* a2,
                     PuntSurfaces::Turned* t, RotBuffer which) {
    const int32_t pitch = (ds->cx * int32_t(pdev->cBytesPerPixel) + 255) & ~255;
    uint8_t* buffer = pRotationBuffer(pdev, which, uint32_t(pitch), uint32_t(ds->cy));
    const bool own = buffer == nullptr;
    if (own) buffer = static_cast<uint8_t*>(EngAllocMem(0, uint32_t(pitch) * uint32_t(ds->cy), kTurnedTag));
    if (!buffer) return nullptr;
    const uint32_t gpu = !own && which == RotBuffer::Target && pdev->pRotShadow ? pdev->pRotShadow->gpu : 0;
    *t = {ds, buffer, pitch, rclOnSurface(ds, a1), own, gpu};
    const RECTL first = rclOnSurface(ds, a1);
    if (!bEmpty(first)) vRotCopyFromSurface(pdev, {first.left, first.top}, first, ds, pitch, buffer, gpu, true);
    const RECTL second = a2 ? rclOnSurface(ds, a2) : RECTL{};
    if (!bEmpty(second)) vRotCopyFromSurface(pdev, {second.left, second.top}, second, ds, pitch, buffer, gpu, true);
    punt->pvScan0 = punt->pvBits = buffer;
    punt->lDelta = pitch;
    punt->sizlBitmap[0] = ds->cx;
    punt->sizlBitmap[1] = ds->cy;
    punt->cjBits = uint32_t(pitch) * uint32_t(ds->cy);
    return punt;
}

// A driver-managed surface laid out turned.
bool bTurned(const SURFOBJ* so) {
    const auto* ds = so ? static_cast<const DeviceSurface*>(so->dhsurf) : nullptr;
    if (!ds || !(ds->flags & kDsVideo)) return false;
    const auto* b = static_cast<const OffscreenBlock*>(ds->storage);
    return b && (b->flags & kObRotated);
}

// The surface the engine may draw on for one driver-managed surface; null
// when there is none.
SURFOBJ* pSubstitute(PDEV* pdev, SURFOBJ* so, SURFOBJ* punt, const RECTL* a1, const RECTL* a2,
                     PuntSurfaces::Turned* turned, RotBuffer which) {
    auto* ds = static_cast<DeviceSurface*>(so->dhsurf);
    if (ds->flags & kDsVideo) {
        auto* b = static_cast<OffscreenBlock*>(ds->storage);
        if (!b) return nullptr;
        if (b->flags & kObRotated) return pTurnedPunt(pdev, ds, punt, a1, a2, turned, which);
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

// The pitch-offset word of a page of the primary: tiled as the primary block
// is (the controllers show either page with the same layout).
uint32_t pageWord(const OffscreenBlock* b, uint32_t pitch, uint32_t gpu) {
    const bool macro = b->flags & kObMacroTiled, micro = b->flags & kObMicroTiled;
    return rqm::RqmPitchOffsetWord(pitch, macro && micro ? 4 : macro ? 2 : micro ? 3 : 1, gpu);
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

void vMirrorToShadowPageWith(PDEV* pdev, SURFOBJ* psoTrg, SURFOBJ* psoSrc,
                             void (*replay)(SURFOBJ* trg, SURFOBJ* src, void* context), void* context) {
    SURFOBJ* shadow = pdev->psoSwapShadow;
    if (!shadow || !psoTrg || psoTrg->hsurf != pdev->hsurfPrimary || !pdev->primary ||
        !(pdev->primary->flags & kDsVideo))
        return;
    auto* b = static_cast<OffscreenBlock*>(pdev->primary->storage);
    if (!b) return;
    const OffscreenBlock saved = *b;

    b->gpu = pdev->ulShadowOffset;
    b->cpu = static_cast<uint8_t*>(shadow->pvBits);
    b->handle = pdev->ulShadowHandle;
    b->pitchOffset = pageWord(b, static_cast<uint32_t>(shadow->lDelta), pdev->ulShadowOffset);
    vSetSurfaceBase(pdev, b->pitchOffset);
    // The nested call must not mirror again.
    pdev->psoSwapShadow = nullptr;
    replay(shadow, psoSrc && psoSrc->hsurf == psoTrg->hsurf ? shadow : psoSrc, context);
    pdev->psoSwapShadow = shadow;
    b->gpu = saved.gpu;
    b->cpu = saved.cpu;
    b->handle = saved.handle;
    b->pitchOffset = saved.pitchOffset;
    vSetSurfaceBase(pdev, pageWord(b, b->pitch, b->gpu));
}

void vMirrorToShadowPage(PDEV* pdev, SURFOBJ* psoTrg, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco,
                         XLATEOBJ* pxlo, RECTL* prclTrg, POINTL* pptlSrc, POINTL* pptlMask, BRUSHOBJ* pbo,
                         POINTL* pptlBrush, ROP4 rop4) {
    struct Call {
        SURFOBJ* mask;
        CLIPOBJ* pco;
        XLATEOBJ* pxlo;
        RECTL* prclTrg;
        POINTL *pptlSrc, *pptlMask;
        BRUSHOBJ* pbo;
        POINTL* pptlBrush;
        ROP4 rop4;
    } call{psoMask, pco, pxlo, prclTrg, pptlSrc, pptlMask, pbo, pptlBrush, rop4};
    const RECTL rect = *prclTrg;
    const POINTL source = pptlSrc ? *pptlSrc : POINTL{};
    vMirrorToShadowPageWith(
        pdev, psoTrg, psoSrc,
        [](SURFOBJ* trg, SURFOBJ* src, void* context) {
            auto* c = static_cast<Call*>(context);
            DrvBitBlt(trg, src, c->mask, c->pco, c->pxlo, c->prclTrg, c->pptlSrc, c->pptlMask, c->pbo, c->pptlBrush,
                      c->rop4);
        },
        &call);
    *prclTrg = rect;
    if (pptlSrc) *pptlSrc = source;
}

bool vPuntPrepare(PDEV* pdev, SURFOBJ* trg, SURFOBJ* src, PuntSurfaces* out, const RECTL* trgArea,
                  const RECTL* srcArea) {
    out->trg = trg;
    out->src = src;
    out->turnedTrg = out->turnedSrc = {};
    const bool shared = trg && src && src->dhsurf && src->dhsurf == trg->dhsurf;
    if (trg && trg->dhsurf) {
        // A source on the same turned surface reads from the target's buffer.
        out->trg = pSubstitute(pdev, trg, pdev->psoPuntTrg, trgArea, shared ? srcArea : nullptr, &out->turnedTrg,
                               RotBuffer::Target);
        if (!out->trg) return false;
    }
    if (src && src->dhsurf) {
        // A turned source beside an unturned target may use the shadow, and
        // with it the 3D engine; beside a turned target it takes the second
        // buffer.
        const RotBuffer which = bTurned(trg) ? RotBuffer::Source : RotBuffer::Target;
        out->src = shared ? out->trg : pSubstitute(pdev, src, pdev->psoPuntSrc, srcArea, nullptr, &out->turnedSrc,
                                                         which);
        if (!out->src) return false;
    }
    return true;
}

void vPuntFinish(PDEV* pdev, PuntSurfaces* s) {
    PuntSurfaces::Turned& t = s->turnedTrg;
    if (t.surface && !bEmpty(t.area))
        vRotCopyToSurface(pdev, {t.area.left, t.area.top}, t.area, t.surface, t.pitch, t.buffer, t.gpu, true);
    for (PuntSurfaces::Turned* x : {&s->turnedTrg, &s->turnedSrc}) {
        if (x->buffer && x->owned) EngFreeMem(x->buffer);
        *x = {};
    }
}

void vEndBlockAccess(PDEV* pdev) {
    for (int i = 2; i >= 0; --i) {
        rqm::RqmAccessRequest& r = pdev->BlockAccess[i];
        if (!r.block) continue;
        rqm::RqmEndBlockAccess(pdev->adapter, MemClient(pdev), &r, sizeof(r));
        r.block = 0;
    }
}

BOOL bPuntDraw(PDEV* pdev, SURFOBJ* pso, CLIPOBJ* pco, const RECTL& area, PuntDraw draw, void* context) {
    if (!(pdev->flStatus & kStatusSurfaceEnabled)) return FALSE;
    const auto* ds = static_cast<const DeviceSurface*>(pso->dhsurf);
    const auto* block = ds && (ds->flags & kDsVideo) ? static_cast<const OffscreenBlock*>(ds->storage) : nullptr;
    RECTL cut = area;
    if (pco && pco->iDComplexity != DC_TRIVIAL)
        cut = {std::max(cut.left, pco->rclBounds.left), std::max(cut.top, pco->rclBounds.top),
               std::min(cut.right, pco->rclBounds.right), std::min(cut.bottom, pco->rclBounds.bottom)};
    const bool rotated = block && (block->flags & kObRotated);
    if (rotated && bEmpty(rclOnSurface(ds, &cut))) return TRUE;
    PuntSurfaces punt{};
    if (!vPuntPrepare(pdev, pso, nullptr, &punt, rotated ? &cut : nullptr)) {
        vPuntFinish(pdev, &punt);
        vEndBlockAccess(pdev);
        return FALSE;
    }
    if (rqm::RqmQueue* q = DrawQueue(pdev)) rqm::RqmQsFlush(nullptr, q);
    pdev->ulCopyGuard = 0;
    const BOOL ok = draw(punt.trg, context);
    vEndBlockAccess(pdev);
    vPuntFinish(pdev, &punt);
    return ok;
}

BOOL bPuntBitBlt(PDEV* pdev, SURFOBJ* psoTrg, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo,
                 RECTL* prclTrg, POINTL* pptlSrc, POINTL* pptlMask, BRUSHOBJ* pbo, POINTL* pptlBrush, ROP4 rop4) {
    PuntSurfaces s;
    // What the engine may touch: the target rectangle (within the clip's
    // bounds) and the source area it reads.
    RECTL area = prclTrg ? *prclTrg : RECTL{};
    if (prclTrg && pco && pco->iDComplexity != DC_TRIVIAL) {
        area = {std::max(area.left, pco->rclBounds.left), std::max(area.top, pco->rclBounds.top),
                std::min(area.right, pco->rclBounds.right), std::min(area.bottom, pco->rclBounds.bottom)};
    }
    RECTL source{};
    if (prclTrg && pptlSrc) {
        source = {pptlSrc->x + (area.left - prclTrg->left), pptlSrc->y + (area.top - prclTrg->top), 0, 0};
        source.right = source.left + (area.right - area.left);
        source.bottom = source.top + (area.bottom - area.top);
    }
    const bool ok = vPuntPrepare(pdev, psoTrg, psoSrc, &s, prclTrg ? &area : nullptr, pptlSrc ? &source : nullptr);
    if (!ok) {
        vPuntFinish(pdev, &s);
        vEndBlockAccess(pdev);
        return FALSE;
    }
    if (rqm::RqmQueue* q = DrawQueue(pdev)) rqm::RqmQsFlush(nullptr, q);
    pdev->ulCopyGuard = 0;
    BOOL drawn = EngBitBlt(s.trg, s.src, psoMask, pco, pxlo, prclTrg, pptlSrc, pptlMask, pbo, pptlBrush, rop4);
    vEndBlockAccess(pdev);
    vPuntFinish(pdev, &s);
    return drawn;
}

}  // namespace hlxq
