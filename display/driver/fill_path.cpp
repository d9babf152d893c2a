// Polygon fill and paint.
#include "display/driver/fill_path.h"

#include <algorithm>

#include "display/driver/bitblt.h"
#include "display/driver/brush.h"
#include "display/driver/draw_queue.h"
#include "display/driver/offscreen.h"
#include "display/driver/punt.h"
#include "display/driver/rotation.h"
#include "display/rqm/pool.h"

namespace hlxq {

// Fills polygons and paints clip regions with the 2D engine, and hands what that engine cannot
// draw to the graphics engine or to a punt surface. For a fill, each path line becomes an edge in
// a pending list ordered by first scanline and column; the scan converter moves edges into an
// active list as it reaches their scanline, pairs them up, and writes one span packet per visible
// pair. The edge array lives only for the call, and the fill state packet must go into the queue
// ahead of the first span. A paint needs no edges: one packet carries the brush and the rectangle.
// Both entry points turn the mix into a ROP3 through this table.
const uint8_t MixRop3Table[17] = {0xFF, 0x00, 0x05, 0x0A, 0x0F, 0x50, 0x55, 0x5A, 0x5F,
                                  0xA0, 0xA5, 0xAA, 0xAF, 0xF0, 0xF5, 0xFA, 0xFF};

namespace {

constexpr uint32_t kCapsNoFillPath = 0x4;
constexpr uint32_t kCapsNoPaint = 0x10;
constexpr uint32_t kControlTarget = 0x2;
constexpr uint32_t kType3 = 0xC0000000u;
constexpr uint32_t kEdgeTag = 0x45444745;  // 'EDGE'
constexpr uint32_t kFillReservation = 256;
constexpr uint32_t kPaintDwords = 71;
// Path coordinates are 28.4 fixed point, so this range is -2048 to 2047 15/16 pixels.
constexpr int32_t kFixMin = -0x8000, kFixMax = 0x7FFF;
// Ends both edge lists. It is at least as large as the scanline or column of a real edge, so the
// list walks stop on it without testing for null.
constexpr int32_t kSentinel = 0x7FFFFFFF;

// R2 mixes run from 1 to 16. Entry 0 of the table repeats entry 16, so an index masked with 0xF
// still finds the right ROP3 for 16.
bool bValidMix(uint32_t r2) { return r2 >= 1 && r2 <= 16; }

// The kDsVideo flag decides what storage points to: an OffscreenBlock when set, a SURFOBJ when
// clear. Test it before either cast; blockOf and dibOf never both give a result for one surface.
const OffscreenBlock* blockOf(SURFOBJ* pso) {
    auto* ds = static_cast<DeviceSurface*>(pso->dhsurf);
    return ds && (ds->flags & kDsVideo) ? static_cast<const OffscreenBlock*>(ds->storage) : nullptr;
}

// The DIB of a device bitmap the memory manager moved to system memory.
SURFOBJ* dibOf(SURFOBJ* pso) {
    auto* ds = static_cast<DeviceSurface*>(pso->dhsurf);
    return ds && !(ds->flags & kDsVideo) ? static_cast<SURFOBJ*>(ds->storage) : nullptr;
}

// The mask keeps the sign bits of a negative y out of the x half: x 5, y -1 packs to 0x0005FFFF.
uint32_t xy(int32_t x, int32_t y) { return uint32_t(x) << 16 | (uint32_t(y) & 0xFFFF); }

// The carry of `steps` error increments: whole columns the x moves.
void vStepEdgeDda(int32_t* error, int32_t increment, int32_t dy, int32_t steps, int32_t* x, int32_t direction) {
    // The product is taken in 64 bits because steps times increment can exceed 32.
    int64_t sum = int64_t(steps) * increment + *error;
    if (sum >= 0) {
        // Gives the same result as adding the increment step by step and subtracting dy at each
        // carry, and leaves the error between -dy and -1. With error -1, increment 3, dy 10 and 4
        // steps the sum is 11, so x moves 2 and the error becomes -9.
        const uint64_t g = uint64_t(sum) / uint64_t(dy) + 1;
        *x += int32_t(g) * direction;
        sum -= int64_t(g) * dy;
    }
    *error = int32_t(uint32_t(uint64_t(sum)));
}

// Each active edge one scanline on; those with none left leave the list.
// The sentinel is the one entry without a successor.
void vAdvanceEdges(FillEdge* active) {
    // prev stays put when an edge is unlinked, so the edge that takes its place is also advanced
    // in this pass.
    FillEdge* prev = active;
    while (prev->next->next) {
        FillEdge* e = prev->next;
        if (--e->scans <= 0) {
            prev->next = e->next;
            continue;
        }
        // xStep and errorInc were worked out per sixteenth of a scanline in sixteenths of a pixel.
        // The slope is the same ratio in whole pixels per whole scanline, so they serve here
        // unchanged.
        e->x += e->xStep;
        e->error += e->errorInc;
        if (e->error >= 0) {
            e->error -= e->errorAdj;
            e->x += e->xDir;
        }
        prev = e;
    }
}

// Edges can cross between scanlines, so the order by x has to be restored before new edges are
// merged or spans paired. Bubble sort suits a list that is nearly in order, and the strict
// comparison leaves edges with equal x in place, which also lets the loop end.
void vSortActiveEdges(FillEdge* active) {
    for (bool swapped = true; swapped;) {
        swapped = false;
        // Goes on only while two real edges follow prev; the sentinel must stay last.
        for (FillEdge* prev = active; prev->next->next && prev->next->next->next; prev = prev->next) {
            FillEdge* a = prev->next;
            FillEdge* b = a->next;
            if (b->x < a->x) {
                a->next = b->next;
                b->next = a;
                prev->next = b;
                swapped = true;
            }
        }
    }
}

// Moves the pending edges of scanline y into the active list by x.
void vMergeNewEdges(FillEdge* pending, FillEdge* active, int32_t y) {
    // The pending edges of one scanline are already in x order, so the search resumes from the
    // last insertion instead of the head. This relies on the active list being sorted too.
    FillEdge* at = active;
    while (pending->next->first == y) {
        FillEdge* e = pending->next;
        pending->next = e->next;
        while (at->next->x < e->x) at = at->next;
        e->next = at->next;
        at->next = e;
        at = e;
    }
}

// The caller owns the edge array. used counts only the slots linked into the pending list, so a
// slot whose edge was dropped is filled again by the next line.
struct EdgeBuild {
    FillEdge* edges;
    uint32_t used, capacity;
    FillEdge* pending;
    RECTL clip;
};

bool bEdge(EdgeBuild& b, POINTFIX p0, POINTFIX p1) {
    if (b.used >= b.capacity) return false;
    bool ok = true;
    // A null result with ok still true means the line adds nothing to the fill; only ok set to
    // false, or a full array, refuses the path.
    if (pAddEdge(&b.edges[b.used], b.pending, p0, p1, b.clip, &ok)) ++b.used;
    return ok;
}

// Every line of the path into the pending list; false at a refused edge.
bool bBuildEdgeList(PATHOBJ* ppo, EdgeBuild& b) {
    PATHOBJ_vEnumStart(ppo);
    // Both points outlive a batch, so a subpath that the enumeration splits over several batches
    // continues from its last point.
    POINTFIX first{}, current{};
    for (bool more = true; more;) {
        PATHDATA pd{};
        more = PATHOBJ_bEnum(ppo, &pd) != 0;
        for (uint32_t i = 0; i < pd.count && pd.pptfx; ++i) {
            const POINTFIX p = pd.pptfx[i];
            if (i == 0 && (pd.flags & PD_BEGINSUBPATH)) {
                first = current = p;
                continue;
            }
            if (!bEdge(b, current, p)) return false;
            current = p;
        }
        // Closes the subpath. If the path already returned to its first point, this line has no
        // height and pAddEdge drops it.
        if ((pd.flags & PD_ENDSUBPATH) && !bEdge(b, current, first)) return false;
    }
    return true;
}


// Spans over reservations of min(256, the queue's limit); a new one when
// fewer than 3 dwords remain.
class SpanWriter {
public:
    // There is no destructor that releases a reservation: after a successful open, the user must
    // end with close or cancel.
    explicit SpanWriter(PDEV* pdev) : pdev_(pdev), size_(std::min(kFillReservation, ulClipReservation(pdev))) {}
    bool open() {
        start_ = cursor_ = pEnterQueue(pdev_, size_);
        return start_ != nullptr;
    }
    // Returned by reference so that dwords the caller writes directly advance the same cursor and
    // count against the space left for spans.
    uint32_t*& cursor() { return cursor_; }
    void cancel() {
        rqm::RqmQsCancel(DrawQueue(pdev_));
        start_ = cursor_ = nullptr;
    }
    bool span(int32_t y, int32_t left, int32_t right) {
        // Ends the full reservation and takes another. After a 4-dword state packet, 256 dwords
        // hold exactly 84 spans, and the 85th opens a new reservation. The state packet is not
        // repeated there. If no reservation can be had, start_ is null and a later close does
        // nothing.
        if (size_ - uint32_t(cursor_ - start_) < 3) {
            vLeaveQueue(pdev_, cursor_);
            if (!open()) return false;
        }
        *cursor_++ = kSpanHeader;
        *cursor_++ = 0x10000 | (uint32_t(y) & 0xFFFF);
        *cursor_++ = uint32_t(right) << 16 | (uint32_t(left) & 0xFFFF);
        return true;
    }
    void close() {
        if (start_) vLeaveQueue(pdev_, cursor_);
        start_ = cursor_ = nullptr;
    }

private:
    PDEV* pdev_;
    uint32_t size_;
    uint32_t* start_ = nullptr;
    uint32_t* cursor_ = nullptr;
};

// Walks the scanlines, one span packet per visible span.
bool bScanConvert(SpanWriter& w, FillEdge* pending, FillEdge* active, const RECTL& clip, bool winding) {
    int32_t y = pending->next->first;
    while (true) {
        // With no active edge left, y jumps straight to the next pending scanline, or the walk
        // ends when there is none. Otherwise y rises by one, so no pending edge's first scanline
        // is passed over.
        if (active->next->next == nullptr) {
            if (pending->next->first == kSentinel) return true;
            y = pending->next->first;
        }
        if (active->next->next && active->next->next->next) vSortActiveEdges(active);
        vMergeNewEdges(pending, active, y);
        for (FillEdge* e = active->next; e->next;) {
            FillEdge* end = e->next;
            // Winding mode extends the span until the directions cancel out; alternate mode takes
            // the very next edge. For windings 1, 1, -1, -1 winding mode gives one span from the
            // first edge to the fourth, alternate mode gives two.
            if (winding) {
                int32_t sum = e->winding;
                while (end->next && (sum += end->winding) != 0) end = end->next;
            }
            // An edge without a partner draws nothing.
            if (!end->next) break;
            // Only the columns are clipped here; pAddEdge has already cut the scanlines to the
            // clip.
            const int32_t left = std::max(e->x, clip.left), right = std::min(end->x, clip.right);
            if (left < right && !w.span(y, left, right)) return false;
            e = end->next;
        }
        vAdvanceEdges(active);
        ++y;
    }
}

// Only a rotated target has a fallback of the driver's own, through the
// rotation shadow over the path's pixel bounds; any other is the engine's
// to draw by other means.
BOOL bFallbackFill(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, BRUSHOBJ* pbo, POINTL* org, MIX mix, uint32_t options) {
    auto* ds = static_cast<DeviceSurface*>(pso->dhsurf);
    auto* pdev = ds ? static_cast<PDEV*>(ds->pdev) : nullptr;
    const OffscreenBlock* block = blockOf(pso);
    if (!pdev || !block || !(block->flags & kObRotated)) return FALSE;
    struct Args {
        PATHOBJ* ppo;
        CLIPOBJ* pco;
        BRUSHOBJ* pbo;
        POINTL* org;
        MIX mix;
        uint32_t options;
    } args{ppo, pco, pbo, org, mix, options};
    return bPuntDraw(pdev, pso, pco, rclPathBounds(ppo), [](SURFOBJ* punt, void* c) {
        auto* a = static_cast<Args*>(c);
        return EngFillPath(punt, a->ppo, a->pco, a->pbo, a->org, a->mix, a->options);
    }, &args);
}

}  // namespace

// Rounds outward to whole pixels, with right and bottom exclusive: x from 8 to 40 gives 0 to 3. A
// path without points gives an empty rectangle. It restarts the path's enumeration, so do not call
// it in the middle of another one.
RECTL rclPathBounds(PATHOBJ* ppo) {
    int32_t l = INT32_MAX, t = INT32_MAX, r = INT32_MIN, btm = INT32_MIN;
    PATHOBJ_vEnumStart(ppo);
    for (bool more = true; more;) {
        PATHDATA pd{};
        more = PATHOBJ_bEnum(ppo, &pd) != 0;
        for (uint32_t i = 0; i < pd.count && pd.pptfx; ++i) {
            l = std::min(l, pd.pptfx[i].x);
            t = std::min(t, pd.pptfx[i].y);
            r = std::max(r, pd.pptfx[i].x);
            btm = std::max(btm, pd.pptfx[i].y);
        }
    }
    if (l > r) return {0, 0, 0, 0};
    return {l >> 4, t >> 4, (r + 15) >> 4, (btm + 15) >> 4};
}

// Sets up one line as an edge and links it into the pending list. The caller must set ok to true
// first, as it is written only on refusal. The x stored is the first column at or right of the
// line, which makes a span's left edge inclusive and its right edge exclusive.
FillEdge* pAddEdge(FillEdge* e, FillEdge* pending, POINTFIX p0, POINTFIX p1, const RECTL& clip, bool* ok) {
    if (p0.x < kFixMin || p0.x > kFixMax || p1.x < kFixMin || p1.x > kFixMax) {
        *ok = false;
        return nullptr;
    }
    if (p0.y == p1.y) return nullptr;
    // The direction has to be taken before the swap below, which makes every edge run downwards.
    e->winding = p1.y > p0.y ? 1 : -1;
    if (p1.y < p0.y) std::swap(p0, p1);
    const int32_t dy = p1.y - p0.y;
    int32_t dx = p1.x - p0.x;
    if (dx >= 0) {
        // Both start values round x up to the next unit. Going right, any fraction carries at
        // once, hence -1; going left, x moves only after a whole unit has built up, hence -dy.
        e->error = -1;
        e->xDir = 1;
    } else {
        e->error = -dy;
        e->xDir = -1;
        dx = -dx;
    }
    if (dx >= dy) {
        e->xStep = (dx / dy) * e->xDir;
        e->errorInc = dx % dy;
    } else {
        e->xStep = 0;
        e->errorInc = dx;
    }
    e->errorAdj = dy;
    // Rounds the start up to a scanline and treats the end as exclusive, so edges that meet at a
    // point never share a scanline. For y from 8 to 40 with clip top 0, first is 1 and scans is 2.
    const int32_t firstFix = std::max((p0.y + 15) & ~15, clip.top * 16);
    e->first = firstFix / 16;
    e->scans = std::min(clip.bottom, (p1.y + 15) / 16) - e->first;
    if (e->scans <= 0) return nullptr;
    int32_t x = p0.x;
    // Moves x down from the line's real start to the first scanline, including the part cut off by
    // the clip top.
    if (firstFix > p0.y) {
        const int32_t k = firstFix - p0.y;
        x += k * e->xStep;
        vStepEdgeDda(&e->error, e->errorInc, dy, k, &x, e->xDir);
    }
    e->x = (x + 15) >> 4;
    // Counts the sixteenths x can still move before its column changes, and charges them to the
    // error before it is scaled to pixels. For a line from (8,8) to (88,40), x is 28 at scanline
    // 1, so the column is 2 and toColumn is 4. The error goes from -1 to -129 and then -9, and the
    // next advance gives column 5 for a true x of 4.25.
    const int32_t toColumn = e->xDir > 0 ? ((x + 15) & ~15) - x : (x - 1) & 15;
    e->error = int32_t(int64_t(e->error) - int64_t(toColumn) * dy) >> 4;
    FillEdge* at = pending;
    while (at->next->first < e->first || (at->next->first == e->first && at->next->x < e->x)) at = at->next;
    e->next = at->next;
    at->next = e;
    return e;
}

}  // namespace hlxq

using namespace hlxq;

// Fills a path of lines on a video-memory surface with spans of the 2D
// engine; FALSE sends it back to the engine.
extern "C" BOOL DrvFillPath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, BRUSHOBJ* pbo, POINTL* pptlBrushOrg, MIX mix,
                            uint32_t flOptions) {
    if (!ppo || ppo->cCurves <= 2) return TRUE;
    if (!pso) return FALSE;
    if (!pso->dhsurf) return EngFillPath(pso, ppo, pco, pbo, pptlBrushOrg, mix, flOptions);
    if (SURFOBJ* dib = dibOf(pso)) return EngFillPath(dib, ppo, pco, pbo, pptlBrushOrg, mix, flOptions);
    auto* pdev = static_cast<PDEV*>(static_cast<DeviceSurface*>(pso->dhsurf)->pdev);
    const OffscreenBlock* block = blockOf(pso);
    const uint32_t fg = mix & 0xFF, bg = (mix >> 8) & 0xFF;
    // A fill has one ROP3, so differing foreground and background mixes cannot be drawn here. Mix
    // 0x0D0D gives 13 for both and ROP3 0xF0.
    if (!pdev || !block || fg != bg || !bValidMix(fg) || (block->flags & kObRotated))
        return bFallbackFill(pso, ppo, pco, pbo, pptlBrushOrg, mix, flOptions);
    if (pdev->psoSwapShadow && pdev->primary == pso->dhsurf) {
        const RECTL bounds = rclPathBounds(ppo);
        if (!bInsideSwapWindow(pdev, &bounds, nullptr))
            EngFillPath(pdev->psoSwapShadow, ppo, pco, pbo, pptlBrushOrg, mix, flOptions);
    }
    // The edge builder joins points with straight lines and the span walk clips to a single
    // rectangle, so flagged paths, such as those with Bezier curves, and complex clips are turned
    // away.
    if (ppo->fl != 0 || (pdev->flCaps & kCapsNoFillPath) || (pco && pco->iDComplexity == DC_COMPLEX) ||
        !DrawQueue(pdev))
        return bFallbackFill(pso, ppo, pco, pbo, pptlBrushOrg, mix, flOptions);

    const uint8_t rop3 = MixRop3Table[fg];
    const RECTL clip = pco && pco->iDComplexity == DC_RECT ? pco->rclBounds
                                                            : RECTL{0, 0, pso->sizlBitmap[0], pso->sizlBitmap[1]};
    // One slot per curve. Closing lines can need more than that, in which case bEdge refuses and
    // the path falls back.
    const uint32_t capacity = ppo->cCurves;
    auto* edges = static_cast<FillEdge*>(
        rqm::RqmAllocMem(nullptr, nullptr, &pdev->ownerWord, 1, capacity * uint32_t(sizeof(FillEdge)), kEdgeTag));
    if (!edges) return bFallbackFill(pso, ppo, pco, pbo, pptlBrushOrg, mix, flOptions);
    FillEdge pendingHead{}, pendingEnd{}, activeHead{}, activeEnd{};
    pendingEnd.first = kSentinel;
    pendingEnd.x = kSentinel;
    pendingHead.next = &pendingEnd;
    activeEnd.x = kSentinel;
    activeHead.next = &activeEnd;
    EdgeBuild build{edges, 0, capacity, &pendingHead, clip};
    // Every exit from here on must pass through this to free the edge array.
    auto done = [&](BOOL result) {
        rqm::RqmFreeMem(nullptr, nullptr, &pdev->ownerWord, edges, kEdgeTag);
        return result;
    };
    if (!bBuildEdgeList(ppo, build)) {
        done(FALSE);
        return bFallbackFill(pso, ppo, pco, pbo, pptlBrushOrg, mix, flOptions);
    }
    if (pendingHead.next == &pendingEnd) return done(TRUE);

    // Kept in a local until the brush has been set up, since bBrushOperand can change it.
    uint32_t control = pdev->ulBltControl | uint32_t(rop3) << 16 | kControlTarget;
    uint32_t operand[kMaxBrushOperandDwords];
    uint32_t count = 0;
    SpanWriter w(pdev);
    if (!w.open()) return done(FALSE);
    if (!bBrushOperand(pbo, pptlBrushOrg, rop3, &control, operand, &count)) {
        w.cancel();
        done(FALSE);
        return bFallbackFill(pso, ppo, pco, pbo, pptlBrushOrg, mix, flOptions);
    }
    uint32_t*& c = w.cursor();
    *c++ = kType3 | (count + 2 - 1) << 16 | kOpFillState << 8;
    *c++ = control;
    *c++ = block->pitchOffset;
    for (uint32_t i = 0; i < count; ++i) *c++ = operand[i];
    const bool ok = bScanConvert(w, &pendingHead, &activeHead, clip, (flOptions & FP_WINDINGMODE) != 0);
    w.close();
    pdev->ulCopyGuard = 0;
    return done(ok ? TRUE : FALSE);
}

// Fills the clip region with a brush: one paint packet for a rectangle,
// DrvBitBlt for anything else the 2D engine can draw.
extern "C" BOOL DrvPaint(SURFOBJ* pso, CLIPOBJ* pco, BRUSHOBJ* pbo, POINTL* pptlBrushOrg, MIX mix) {
    if (!pso) return FALSE;
    const uint32_t fg = mix & 0xFF, bg = (mix >> 8) & 0xFF;
    // Only R2 mixes index the table; anything else is the engine's.
    if (!bValidMix(fg) || !bValidMix(bg)) {
        // A null target below implies a non-null dhsurf, so the device surface can be read without
        // another test.
        SURFOBJ* target = pso->dhsurf ? dibOf(pso) : pso;
        if (target) return EngPaint(target, pco, pbo, pptlBrushOrg, mix);
        auto* pdev = static_cast<PDEV*>(static_cast<DeviceSurface*>(pso->dhsurf)->pdev);
        PuntSurfaces punt{};
        if (!pdev) return FALSE;
        if (!vPuntPrepare(pdev, pso, nullptr, &punt)) {
            vPuntFinish(pdev, &punt);
            vEndBlockAccess(pdev);
            return FALSE;
        }
        // Drawing already queued is sent on before the engine paints the punt surface.
        if (rqm::RqmQueue* q = DrawQueue(pdev)) rqm::RqmQsFlush(nullptr, q);
        pdev->ulCopyGuard = 0;
        const BOOL ok = EngPaint(punt.trg, pco, pbo, pptlBrushOrg, mix);
        vEndBlockAccess(pdev);
        // A turned target is painted in its logical-layout copy: it goes back.
        vPuntFinish(pdev, &punt);
        return ok;
    }
    // The background ROP3 goes in the high byte: mix 0x0D0D gives 0xF0F0.
    const ROP4 rop4 = uint32_t(MixRop3Table[bg]) << 8 | MixRop3Table[fg & 0xF];
    RECTL bounds = pco && pco->iDComplexity != DC_TRIVIAL ? pco->rclBounds
                                                           : RECTL{0, 0, pso->sizlBitmap[0], pso->sizlBitmap[1]};
    if (!pso->dhsurf) return EngBitBlt(pso, nullptr, nullptr, pco, nullptr, &bounds, nullptr, nullptr, pbo,
                                       pptlBrushOrg, rop4);
    if (SURFOBJ* dib = dibOf(pso))
        return EngBitBlt(dib, nullptr, nullptr, pco, nullptr, &bounds, nullptr, nullptr, pbo, pptlBrushOrg, rop4);
    auto* pdev = static_cast<PDEV*>(static_cast<DeviceSurface*>(pso->dhsurf)->pdev);
    const OffscreenBlock* block = blockOf(pso);
    auto viaBitBlt = [&] {
        return DrvBitBlt(pso, nullptr, nullptr, pco, nullptr, &bounds, nullptr, nullptr, pbo, pptlBrushOrg, rop4);
    };
    const bool rotated = block && (block->flags & kObRotated);
    // Refusals are drawn by the engine on the punt surface; a rotated
    // target's through the rotation shadow over the paint's area.
    struct Args {
        CLIPOBJ* pco;
        RECTL* bounds;
        BRUSHOBJ* pbo;
        POINTL* org;
        ROP4 rop4;
    } args{pco, &bounds, pbo, pptlBrushOrg, rop4};
    auto fallback = [&] {
        return bPuntDraw(pdev, pso, pco, bounds, [](SURFOBJ* punt, void* c) {
            auto* a = static_cast<Args*>(c);
            return EngBitBlt(punt, nullptr, nullptr, a->pco, nullptr, a->bounds, nullptr, nullptr, a->pbo, a->org,
                             a->rop4);
        }, &args);
    };
    if (fg != bg || !pdev || !block || (pco && pco->iDComplexity == DC_COMPLEX)) return viaBitBlt();
    if ((pdev->flCaps & kCapsNoPaint) || !DrawQueue(pdev)) return fallback();
    if (pco && pco->iDComplexity == DC_RECT && (bounds.left >= bounds.right || bounds.top >= bounds.bottom))
        return TRUE;
    // The turned origin goes into a copy, which leaves the caller's point as it was for the shadow
    // paint and the fallback.
    POINTL origin = pptlBrushOrg ? *pptlBrushOrg : POINTL{0, 0};
    const POINTL* brushOrigin = pptlBrushOrg;
    if (rotated && pbo && pptlBrushOrg) {
        if (!bRotateBrushOrigin(pdev, static_cast<const DeviceSurface*>(pso->dhsurf), &bounds, pbo, pco, &origin))
            return fallback();
        brushOrigin = &origin;
    }
    if (pdev->psoSwapShadow && pdev->primary == pso->dhsurf && !bInsideSwapWindow(pdev, nullptr, pco))
        EngPaint(pdev->psoSwapShadow, pco, pbo, pptlBrushOrg, mix);
    uint32_t control = uint32_t(MixRop3Table[fg]) << 16 | pdev->ulBltControl | kControlTarget;
    uint32_t operand[kMaxBrushOperandDwords];
    uint32_t count = 0;
    uint32_t* start = pEnterQueue(pdev, kPaintDwords);
    if (!start) return fallback();
    // A paint without a brush is allowed and adds no operand dwords.
    if (pbo && !bBrushOperand(pbo, brushOrigin, MixRop3Table[fg], &control, operand, &count)) {
        rqm::RqmQsCancel(DrawQueue(pdev));
        return fallback();
    }
    RECTL rect = bounds;
    // The turn comes before width and height are taken, because a quarter turn swaps them.
    if (rotated) {
        const auto* ds = static_cast<const DeviceSurface*>(pso->dhsurf);
        RotRect(pdev)(&rect, ds->cx, ds->cy);
    }
    // The packet takes 5 dwords plus the operand, so the reservation of 71 leaves room for 66
    // operand dwords. The header's count field is the dwords after it less one: 4 for a one-dword
    // operand.
    uint32_t* c = start;
    *c++ = kType3 | (count + 4 - 1) << 16 | kOpFill << 8;
    *c++ = control;
    *c++ = block->pitchOffset;
    for (uint32_t i = 0; i < count; ++i) *c++ = operand[i];
    *c++ = xy(rect.left, rect.top);
    *c++ = xy(rect.right - rect.left, rect.bottom - rect.top);
    vLeaveQueue(pdev, c);
    pdev->ulCopyGuard = 0;
    return TRUE;
}
