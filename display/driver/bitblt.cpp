// Block transfers: the checks that pick the 2D engine or the engine
// fallback, and the device fill and copy packets with their clip walk.
#include "display/driver/bitblt.h"

#include <algorithm>

#include "display/driver/draw_queue.h"
#include "display/driver/host_transfer.h"
#include "display/driver/offscreen.h"
#include "display/driver/punt.h"
#include "display/driver/stroke.h"
#include "display/driver/rotation.h"

namespace hlxq {

namespace {

constexpr uint32_t kControlSource = 0x1;
constexpr uint32_t kControlTarget = 0x2;
constexpr uint32_t kControlPatternBrush = 0x20;
constexpr uint32_t kControlRealizedBrush = 0x80000000u;
constexpr uint32_t kType3 = 0xC0000000u;
constexpr uint32_t kRegWaitUntil = 0x5C8;
constexpr uint32_t kWaitEngineIdle = 0x10000;
// Realized brush words: the control AND mask, the end and start indexes of
// the brush dwords, which follow from word 7 on.
constexpr uint32_t kRbControlMask = 0, kRbEnd = 3, kRbStart = 4, kRbFirstDword = 7;
constexpr int32_t kRbLowestStart = -2;
constexpr uint32_t kMaxOperandDwords = kSingleRectDwords;

OffscreenBlock* blockOf(const DeviceSurface* ds) {
    return ds && (ds->flags & kDsVideo) ? static_cast<OffscreenBlock*>(ds->storage) : nullptr;
}

enum class Route { Punt, Device, HostSource, MonoExpand, Rotated };

bool bRotatedTarget(const BltCall& c) {
    const OffscreenBlock* b = blockOf(c.dsTrg);
    return b && (b->flags & kObRotated);
}

bool bRotatedSource(const BltCall& c) {
    const OffscreenBlock* b = blockOf(c.dsSrc);
    return b && (b->flags & kObRotated);
}

bool bNonTrivialXlate(const BltCall& c) { return c.pxlo && !(c.pxlo->flXlate & XO_TRIVIAL); }

// The checks on a driver-managed target, in order; the first that applies
// decides.
struct RouteRow {
    bool (*applies)(const BltCall& c);
    Route route;
};
constexpr RouteRow kRoutes[] = {
    {[](const BltCall& c) { return (c.pdev->flCaps & kCapsDisableDrvBitBlt) || !blockOf(c.dsTrg); }, Route::Punt},
    {[](const BltCall& c) { return (blockOf(c.dsTrg)->flags & kObTypeBit9) && (c.pdev->flCaps2 & 0x2000); },
     Route::Punt},
    {[](const BltCall& c) { return ((c.rop4 >> 8) & 0xFF) != c.rop3; }, Route::Punt},
    {[](const BltCall& c) { return (blockOf(c.dsTrg)->flags & kObRotated) != 0; }, Route::Rotated},
    // A turned source read by a target in the plain layout: the engine reads
    // it through a logical-layout copy, the 2D engine would copy it unturned.
    {[](const BltCall& c) { return bRotatedSource(c) && platform::RopUsesSource(c.rop3); }, Route::Punt},
    {[](const BltCall& c) {
         return bNonTrivialXlate(c) && ((c.pdev->flCaps & kCapsNoHostTransfers) || !c.src || !c.pptlSrc);
     },
     Route::Punt},
    {[](const BltCall& c) { return bNonTrivialXlate(c) && c.src->iBitmapFormat == BMF_1BPP; }, Route::MonoExpand},
    {[](const BltCall& c) { return bNonTrivialXlate(c); }, Route::HostSource},
    {[](const BltCall& c) { return !platform::RopUsesSource(c.rop3); }, Route::Device},
    {[](const BltCall& c) { return !c.src || !c.pptlSrc; }, Route::Punt},
    {[](const BltCall& c) { return blockOf(c.dsSrc) != nullptr; }, Route::Device},
    {[](const BltCall&) { return true; }, Route::HostSource},
};

uint32_t xy(int32_t x, int32_t y) { return static_cast<uint32_t>(x) << 16 | (static_cast<uint32_t>(y) & 0xFFFF); }

bool intersect(const RECTL& a, const RECTL& b, RECTL* out) { return bIntersectRectl(a, b, out); }

// What every packet of one call starts with after its header.
struct Operand {
    uint32_t opcode;
    bool copy;
    uint32_t words[kMaxOperandDwords];  // control, pitch-offsets, pattern operand
    uint32_t count;
};

// Builds the control word and operand; false when a pattern brush has no
// realization.
bool bBuildOperand(const BltCall& c, Operand* op) {
    const bool copy = platform::RopUsesSource(c.rop3);
    uint32_t control = c.pdev->ulBltControl | uint32_t(c.rop3) << 16 | kControlTarget;
    op->opcode = copy ? kOpCopy : kOpFill;
    op->copy = copy;
    op->count = 1;
    if (copy) {
        control |= kControlSource;
        op->words[op->count++] = blockOf(c.dsSrc)->pitchOffset;
    }
    op->words[op->count++] = blockOf(c.dsTrg)->pitchOffset;
    if (platform::RopUsesPattern(c.rop3)) {
        if (!c.pbo) return false;
        if (c.pbo->iSolidColor != kBrushNotSolid) {
            control &= ~kControlPatternBrush;
            op->words[op->count++] = c.pbo->iSolidColor;
        } else {
            const auto* rb = static_cast<const uint32_t*>(c.pbo->pvRbrush ? c.pbo->pvRbrush
                                                                           : BRUSHOBJ_pvGetRbrush(c.pbo));
            // The indexes are signed: a mono brush starts two words early, at
            // its colours. Header, operand, origin and one rectangle must fit
            // the reservation.
            const int32_t start = rb ? int32_t(rb[kRbStart]) : 0, end = rb ? int32_t(rb[kRbEnd]) : 0;
            if (!rb || start < kRbLowestStart || end < start ||
                uint32_t(end - start) > kSingleRectDwords - 4 - op->count - 1)
                return false;
            control = (control & rb[kRbControlMask]) | kControlRealizedBrush;
            for (int32_t i = start; i < end; ++i) op->words[op->count++] = rb[int32_t(kRbFirstDword) + i];
            const POINTL org = c.pptlBrush ? *c.pptlBrush : POINTL{0, 0};
            op->words[op->count++] = (8 - (uint32_t(org.y) & 7)) << 8 | (8 - (uint32_t(org.x) & 7));
        }
    }
    op->words[0] = control;
    return true;
}

// Packets over queue reservations: each reservation starts a packet with
// the operand; rectangles follow until fewer than 3 dwords remain.
class PacketWriter {
public:
    PacketWriter(PDEV* pdev, const Operand& op, uint32_t reservation) : pdev_(pdev), op_(op), reserve_(reservation) {}
    ~PacketWriter() { close(); }

    // Rectangles of a rotated target (and source) are turned as they are
    // written; everything before works on the logical ones.
    void turn(const BltCall* c) { turn_ = c; }

    bool add(RECTL r, POINTL src) {
        if (start_ && room() < 3) close();
        if (!start_ && !open()) return false;
        if (turn_) vTurn(&r, &src);
        if (op_.copy) *cursor_++ = xy(src.x, src.y);
        *cursor_++ = xy(r.left, r.top);
        *cursor_++ = static_cast<uint32_t>(r.right - r.left) << 16 | (static_cast<uint32_t>(r.bottom - r.top) & 0xFFFF);
        ++rects_;
        return true;
    }
    void close() {
        if (!start_) return;
        const auto total = static_cast<uint32_t>(cursor_ - start_);
        start_[0] = kType3 | (total - 2) << 16 | op_.opcode << 8;
        vLeaveQueue(pdev_, cursor_);
        start_ = cursor_ = nullptr;
    }
    uint32_t rects() const { return rects_; }

private:
    uint32_t room() const { return reserve_ - static_cast<uint32_t>(cursor_ - start_); }
    void vTurn(RECTL* r, POINTL* src) const {
        const RotRectFn rot = RotRect(turn_->pdev);
        RECTL from{src->x, src->y, src->x + (r->right - r->left), src->y + (r->bottom - r->top)};
        rot(r, turn_->dsTrg->cx, turn_->dsTrg->cy);
        if (op_.copy && turn_->dsSrc) {
            rot(&from, turn_->dsSrc->cx, turn_->dsSrc->cy);
            *src = {from.left, from.top};
        }
    }
    bool open() {
        start_ = pEnterQueue(pdev_, reserve_);
        if (!start_) return false;
        cursor_ = start_ + 1;
        for (uint32_t i = 0; i < op_.count; ++i) *cursor_++ = op_.words[i];
        return true;
    }
    PDEV* pdev_;
    const Operand& op_;
    uint32_t reserve_;
    uint32_t* start_ = nullptr;
    uint32_t* cursor_ = nullptr;
    uint32_t rects_ = 0;
    const BltCall* turn_ = nullptr;
};

POINTL sourceFor(const BltCall& c, const RECTL& r) {
    if (!c.pptlSrc) return {0, 0};
    return {r.left + c.pptlSrc->x - c.prclTrg->left, r.top + c.pptlSrc->y - c.prclTrg->top};
}

bool inside(const RECTL& r, POINTL p) { return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom; }

// A copy that reads where the previous same-block copy wrote waits for the
// engine first: the engine may still be writing there.
void vGuardCopy(PDEV* pdev, const RECTL& clipped, POINTL src) {
    if (pdev->ulCopyGuard && inside(pdev->rclLastCopy, src)) {
        if (uint32_t* c = pEnterQueue(pdev, 2)) {
            *c++ = Type0(kRegWaitUntil * 4);
            *c++ = kWaitEngineIdle;
            vLeaveQueue(pdev, c);
        }
    }
    pdev->ulCopyGuard = 1;
    pdev->rclLastCopy = clipped;
}

// The device fill or copy: the clip walk, one rectangle or packets of many.
BOOL bDeviceBlt(const BltCall& c) {
    Operand op{};
    if (!bBuildOperand(c, &op)) return bPunt(c);
    const bool sameBlock = op.copy && blockOf(c.dsSrc) == blockOf(c.dsTrg);
    const RECTL& trg = *c.prclTrg;
    if (!c.pco || c.pco->iDComplexity != DC_COMPLEX) {
        RECTL r = trg;
        if (c.pco && c.pco->iDComplexity == DC_RECT && !intersect(trg, c.pco->rclBounds, &r)) return TRUE;
        const POINTL src = sourceFor(c, r);
        if (sameBlock) {
            vGuardCopy(c.pdev, r, src);
        } else {
            c.pdev->ulCopyGuard = 0;
        }
        PacketWriter w(c.pdev, op, kSingleRectDwords);
        if (bRotatedTarget(c)) w.turn(&c);
        return w.add(r, src) ? TRUE : FALSE;
    }
    c.pdev->ulCopyGuard = 0;
    const uint32_t direction = sameBlock ? ulCopyDirection(trg, *c.pptlSrc) : CD_ANY;
    CLIPOBJ_cEnumStart(c.pco, FALSE, CT_RECTANGLES, direction, 0);
    PacketWriter w(c.pdev, op, ulClipReservation(c.pdev));
    if (bRotatedTarget(c)) w.turn(&c);
    uint32_t buffer[kClipBatchBytes / 4];
    auto* batch = reinterpret_cast<ENUMRECTS*>(buffer);
    for (bool more = true; more;) {
        more = CLIPOBJ_bEnum(c.pco, sizeof(buffer), buffer);
        const uint32_t kept = ulClipRectList(batch->arcl, trg, std::min<uint32_t>(batch->c, kClipBatchRects));
        for (uint32_t i = 0; i < kept; ++i)
            if (!w.add(batch->arcl[i], sourceFor(c, batch->arcl[i]))) return FALSE;
    }
    return TRUE;
}

// A rotated target: fills, copies between rotated blocks, same-format and
// 8-bit source copies from host bitmaps and mono expansion, their
// rectangles turned as they are written; the brush origin turned first.
// The rest goes to the engine on a logical-layout copy of the area.
BOOL bRotatedBlt(const BltCall& call) {
    BltCall c = call;
    POINTL origin = c.pptlBrush ? *c.pptlBrush : POINTL{0, 0};
    if (platform::RopUsesPattern(c.rop3) && c.pbo && c.pptlBrush) {
        if (!bRotateBrushOrigin(c.pdev, c.dsTrg, c.prclTrg, c.pbo, c.pco, &origin)) return bPunt(call);
        c.pptlBrush = &origin;
    }
    if (bNonTrivialXlate(c)) {
        const bool host = !(c.pdev->flCaps & kCapsNoHostTransfers) && c.src && c.pptlSrc;
        if (host && c.src->iBitmapFormat == BMF_1BPP) return bRotatedMonoExpandBlt(c);
        if (host && c.src->iBitmapFormat == BMF_8BPP && (c.pxlo->flXlate & XO_TABLE)) return bRotatedXlate8Blt(c);
        return bPunt(call);
    }
    if (!platform::RopUsesSource(c.rop3)) return bDeviceBlt(c);
    if (!c.src || !c.pptlSrc) return bPunt(call);
    if (const OffscreenBlock* s = blockOf(c.dsSrc)) return s->flags & kObRotated ? bDeviceBlt(c) : bPunt(call);
    const SURFOBJ* src = c.dsSrc ? static_cast<const SURFOBJ*>(c.dsSrc->storage) : c.src;
    const RotUploadFn upload = RotUpload(c.pdev);
    const OffscreenBlock* b = blockOf(c.dsTrg);
    const RECTL& t = *c.prclTrg;
    const RECTL logical{0, 0, c.dsTrg->cx, c.dsTrg->cy};
    const RECTL source{c.pptlSrc->x, c.pptlSrc->y, c.pptlSrc->x + (t.right - t.left), c.pptlSrc->y + (t.bottom - t.top)};
    if ((c.pdev->flCaps & kCapsNoHostTransfers) || c.rop3 != 0xCC || !upload || !src || !src->pvScan0 ||
        src->iBitmapFormat != c.pdev->iBitmapFormat || t.left >= t.right || t.top >= t.bottom ||
        t.left < 0 || t.top < 0 || t.right > logical.right || t.bottom > logical.bottom || source.left < 0 ||
        source.top < 0 || source.right > src->sizlBitmap[0] || source.bottom > src->sizlBitmap[1])
        return bPunt(call);
    c.pdev->ulCopyGuard = 0;
    const bool ok = bWalkClip(c.pco, t, CD_ANY, [&](const RECTL& r) {
        RECTL turned = r;
        RotRect(c.pdev)(&turned, c.dsTrg->cx, c.dsTrg->cy);
        return upload(c.pdev, b->pitchOffset, static_cast<const uint8_t*>(src->pvScan0), src->lDelta,
                      r.left + c.pptlSrc->x - t.left, r.top + c.pptlSrc->y - t.top, turned.left, turned.top,
                      turned.right, turned.bottom);
    });
    return ok ? TRUE : FALSE;
}

}  // namespace

OffscreenBlock* BlockOf(const DeviceSurface* ds) { return blockOf(ds); }

bool bIntersectRectl(const RECTL& a, const RECTL& b, RECTL* out) {
    *out = {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
            std::min(a.bottom, b.bottom)};
    return out->left < out->right && out->top < out->bottom;
}

BOOL bPunt(const BltCall& c) {
    return bPuntBitBlt(c.pdev, c.trg, c.src, c.mask, c.pco, c.pxlo, c.prclTrg, c.pptlSrc, c.pptlMask, c.pbo,
                       c.pptlBrush, c.rop4);
}

uint32_t ulCopyDirection(const RECTL& trg, const POINTL& src) {
    const bool left = src.x < trg.left, above = src.y < trg.top;
    if (left && above) return CD_LEFTUP;
    if (left) return CD_LEFTDOWN;
    if (above) return CD_RIGHTUP;
    return CD_RIGHTDOWN;
}

uint32_t ulReservationLimit(const PDEV* pdev) {
    const QueueDescriptor* d = pdev->pQueue[0];
    const uint32_t limit = d && d->reserveLimit ? d->reserveLimit : kClipReservationDwords;
    return std::max(limit, kSingleRectDwords);
}

uint32_t ulClipReservation(const PDEV* pdev) { return std::min(kClipReservationDwords, ulReservationLimit(pdev)); }

}  // namespace hlxq

using namespace hlxq;

// Draws a block transfer with the 2D engine, or hands it to the engine.
extern "C" BOOL DrvBitBlt(SURFOBJ* psoTrg, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo,
                          RECTL* prclTrg, POINTL* pptlSrc, POINTL* pptlMask, BRUSHOBJ* pbo, POINTL* pptlBrush,
                          ROP4 rop4) {
    if (!psoTrg || !prclTrg) return FALSE;
    BltCall c{psoTrg, psoSrc, psoMask, pco, pxlo, prclTrg, pptlSrc, pptlMask, pbo, pptlBrush, rop4 & 0xFFFF,
              nullptr, static_cast<DeviceSurface*>(psoTrg->dhsurf),
              psoSrc ? static_cast<DeviceSurface*>(psoSrc->dhsurf) : nullptr, static_cast<uint8_t>(rop4)};
    if (!c.dsTrg && !c.dsSrc)
        return EngBitBlt(psoTrg, psoSrc, psoMask, pco, pxlo, prclTrg, pptlSrc, pptlMask, pbo, pptlBrush, rop4);
    c.pdev = static_cast<PDEV*>((c.dsTrg ? c.dsTrg : c.dsSrc)->pdev);
    // An empty target rectangle clips every rectangle of the walk away:
    // nothing to draw, as with an empty rectangle clip.
    const bool empty = prclTrg->left >= prclTrg->right || prclTrg->top >= prclTrg->bottom;
    if (!c.dsTrg) {
        if ((c.pdev->flCaps & kCapsDisableDrvBitBlt) || !DrawQueue(c.pdev)) return bPunt(c);
        return empty ? TRUE : bDownloadBlt(c);
    }
    if (!(c.pdev->flStatus & kStatusSurfaceEnabled)) return FALSE;
    // While a swap client flips pages, what it does not cover goes to its
    // second page first.
    if (c.pdev->psoSwapShadow && !bInsideSwapWindow(c.pdev, prclTrg, pco))
        vMirrorToShadowPage(c.pdev, psoTrg, psoSrc, psoMask, pco, pxlo, prclTrg, pptlSrc, pptlMask, pbo, pptlBrush,
                            rop4);
    Route route = Route::Punt;
    for (const RouteRow& row : kRoutes) {
        if (row.applies(c)) {
            route = row.route;
            break;
        }
    }
    if (route == Route::Punt || !DrawQueue(c.pdev)) return bPunt(c);
    if (empty) return TRUE;
    switch (route) {
        case Route::Device: return bDeviceBlt(c);
        case Route::HostSource: return bHostSourceBlt(c);
        case Route::MonoExpand: return bMonoExpandBlt(c);
        case Route::Rotated: return bRotatedBlt(c);
        default: return bPunt(c);
    }
}

// A source copy: DrvBitBlt with ROP4 0xCCCC.
extern "C" BOOL DrvCopyBits(SURFOBJ* psoDst, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclDst,
                            POINTL* pptlSrc) {
    return DrvBitBlt(psoDst, psoSrc, nullptr, pco, pxlo, prclDst, pptlSrc, nullptr, nullptr, nullptr, 0xCCCC);
}
