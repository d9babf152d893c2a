// Transfers between video memory and system memory: uploads, mono
// expansion and downloads, the scratch bitmaps, and the engine copy into the
// scratch buffer that lets the CPU read video memory without draining the
// queue.
#include "display/driver/host_transfer.h"

#include <algorithm>
#include <cstring>

#include "display/driver/copy_routines.h"
#include "display/driver/draw_queue.h"
#include "display/driver/offscreen.h"
#include "display/driver/punt.h"
#include "display/driver/rotation.h"

namespace hlxq {

namespace {

constexpr uint32_t kCopyHeader = 0xC0059B00;
constexpr uint32_t kRegFlushPixelCache = 0xD0B;
constexpr uint32_t kRegWaitUntil = 0x5C8;
constexpr uint32_t kWaitEngineIdle = 0x10000;
constexpr uint32_t kRegScratch4 = 0x57C;  // written back to the queue's write-back area
constexpr uint32_t kCapsFlushInsteadOfWriteBack = 0x8000;
// The write-back normally lands within microseconds; past this many polls
// the queue is drained instead.
constexpr uint32_t kWriteBackPolls = 1u << 22;

uint32_t xy(int32_t x, int32_t y) { return static_cast<uint32_t>(x) << 16 | (static_cast<uint32_t>(y) & 0xFFFF); }

constexpr uint8_t kSrcCopy = 0xCC;
constexpr uint32_t kScratchDevTag = 0x53435244;
constexpr uint32_t kRotMonoTag = 0x4E4F4D52;
constexpr uint32_t kRegDisplayBase = 0x89;
constexpr uint32_t kControlPatternBrush = 0x20;
constexpr uint32_t kControlRealizedBrush = 0x80000000u;
// Realized brush words: the control AND mask, the end and start indexes of
// the brush dwords, which follow from word 7 on.
constexpr uint32_t kRbControlMask = 0, kRbEnd = 3, kRbStart = 4, kRbFirstDword = 7;
// A small 8-bit rectangle (in dwords of indices) is converted by the CPU.
constexpr uint32_t kSmallXlateDwords = 1024;
// Downloads smaller than this read video memory directly.
constexpr uint32_t kScratchMinBytes = 256;
// The largest pitch a pitch-offset word can name.
constexpr uint32_t kMaxWordPitch = 0x3FC0;

// The control words of the host-data forms.
uint32_t ulColourControl(const PDEV* p, uint8_t rop) {
    return (p->ulBltControl & 0xF400FFF2) | uint32_t(rop) << 16 | 0x04003002;
}
uint32_t ulIndexControl(const PDEV* p, uint8_t rop) {
    return (p->ulBltControl & 0xFC00DFF2) | uint32_t(rop) << 16 | 0x0C001002;
}
uint32_t ulMonoControl(const PDEV* p, uint8_t rop) {
    return (p->ulBltControl & 0xFBFFCFFF) | uint32_t(rop) << 16 | 0x0300000A;
}
uint32_t ulFourBitControl(const PDEV* p, uint8_t rop) {
    return (p->ulBltControl & 0xFBFFFFFF) | uint32_t(rop) << 16 | 0x03000002;
}

uint32_t packXY(int32_t x, int32_t y) { return (uint32_t(x) & 0xFFFF) | uint32_t(y) << 16; }

// The first n entries of a translation table, the rest 0, so that no source
// value reads past what the engine gave; false without a table.
bool bCopyXlate(const XLATEOBJ* pxlo, uint32_t* table, uint32_t n) {
    if (!pxlo || !(pxlo->flXlate & XO_TABLE) || !pxlo->pulXlate) return false;
    for (uint32_t i = 0; i < n; ++i) table[i] = i < pxlo->cEntries ? pxlo->pulXlate[i] : 0;
    return true;
}

bool bTrivial(const XLATEOBJ* pxlo) { return !pxlo || (pxlo->flXlate & XO_TRIVIAL); }

// The bitmap that holds a host source's pixels; null for a source in video
// memory.
SURFOBJ* pHostSurface(SURFOBJ* so, const DeviceSurface* ds) {
    if (!ds) return so;
    return ds->flags & kDsVideo ? nullptr : static_cast<SURFOBJ*>(ds->storage);
}

RECTL rclBounds(const SURFOBJ* so) { return {0, 0, so->sizlBitmap[0], so->sizlBitmap[1]}; }
RECTL rclBlock(const OffscreenBlock* b) { return {0, 0, int32_t(b->width), int32_t(b->height)}; }

bool bContains(const RECTL& outer, const RECTL& r) {
    return r.left >= outer.left && r.top >= outer.top && r.right <= outer.right && r.bottom <= outer.bottom;
}

// The source rectangle that the whole target rectangle reads.
RECTL rclSourceOf(const BltCall& c) {
    const int32_t w = c.prclTrg->right - c.prclTrg->left, h = c.prclTrg->bottom - c.prclTrg->top;
    return {c.pptlSrc->x, c.pptlSrc->y, c.pptlSrc->x + w, c.pptlSrc->y + h};
}

POINTL ptlSourceFor(const BltCall& c, const RECTL& r) {
    return {r.left + c.pptlSrc->x - c.prclTrg->left, r.top + c.pptlSrc->y - c.prclTrg->top};
}

// The target rectangle and the area it reads must lie on their surfaces;
// otherwise the engine, which clips them, draws the call.
bool bInsideSurfaces(const BltCall& c, const RECTL& target, const RECTL& source) {
    return c.prclTrg->left < c.prclTrg->right && c.prclTrg->top < c.prclTrg->bottom &&
           bContains(target, *c.prclTrg) && bContains(source, rclSourceOf(c));
}

void vFlush(PDEV* pdev) {
    if (rqm::RqmQueue* q = DrawQueue(pdev)) rqm::RqmQsFlush(nullptr, q);
}

// One row of `count` pixels of `unit` bytes at `row` as host-data packets of
// at most L dwords; false when the queue refused a reservation.
bool bSendRow(PDEV* pdev, uint32_t control, uint32_t target, const uint8_t* row, int32_t x, int32_t y,
              uint32_t count, uint32_t unit) {
    const uint32_t limit = ulReservationLimit(pdev);
    const uint32_t perPacket = ((limit - kHostDataFixed) * 4) / unit;
    while (count) {
        const uint32_t n = std::min(count, perPacket);
        const uint32_t bytes = n * unit, dwords = (bytes + 3) / 4, total = kHostDataFixed + dwords;
        uint32_t* c = pEnterQueue(pdev, total);
        if (!c) return false;
        *c++ = kHostDataHeader | (total - 2) << 16;
        *c++ = control;
        *c++ = target;
        *c++ = 0;
        *c++ = 0;
        *c++ = packXY(x, y);
        *c++ = n | 1u << 16;
        *c++ = dwords;
        c[dwords - 1] = 0;
        std::memcpy(c, row, bytes);
        vLeaveQueue(pdev, c + dwords);
        row += bytes;
        x += int32_t(n);
        count -= n;
    }
    return true;
}

// Same format, SRCCOPY: the CPU writes video memory once the queue drained.
BOOL bCpuUpload(const BltCall& c, const SURFOBJ* src, OffscreenBlock* b) {
    vBracketBlock(c.pdev, b);
    vFlush(c.pdev);
    const CopyRoutine copy = pfnHostCopy(c.pdev);
    bWalkClip(c.pco, *c.prclTrg, CD_ANY, [&](const RECTL& r) {
        const POINTL s = ptlSourceFor(c, r);
        copy(b->cpu, static_cast<const uint8_t*>(src->pvScan0), int32_t(b->pitch), src->lDelta, s.x, s.y, r.left,
             r.top, r.right, r.bottom, nullptr);
        return true;
    });
    vEndBlockAccess(c.pdev);
    return TRUE;
}

// Same format, any other ROP: each row as host data.
BOOL bHostDataUpload(const BltCall& c, const SURFOBJ* src, const OffscreenBlock* b) {
    const uint32_t control = ulColourControl(c.pdev, c.rop3), bpp = c.pdev->cBytesPerPixel;
    const bool ok = bWalkClip(c.pco, *c.prclTrg, CD_ANY, [&](const RECTL& r) {
        const POINTL s = ptlSourceFor(c, r);
        for (int32_t y = r.top; y < r.bottom; ++y) {
            const uint8_t* row = static_cast<const uint8_t*>(src->pvScan0) +
                                 ptrdiff_t(s.y + (y - r.top)) * src->lDelta + ptrdiff_t(s.x) * bpp;
            if (!bSendRow(c.pdev, control, b->pitchOffset, row, r.left, y, uint32_t(r.right - r.left), bpp))
                return false;
        }
        return true;
    });
    return ok ? TRUE : FALSE;
}

uint32_t ulClientCount(const PDEV* pdev) { return pdev->cClients1 + pdev->cClients2 + pdev->cClients4; }

bool bSmallXlate(const RECTL& r) {
    const uint32_t w = uint32_t(r.right - r.left), h = uint32_t(r.bottom - r.top);
    return uint64_t((w + 3) / 4) * h < kSmallXlateDwords;
}

// 8-bit indices: small SRCCOPY rectangles by the CPU, the others as index
// rows that the engine translates through the colour table, loaded once.
BOOL bXlate8Upload(const BltCall& c, const SURFOBJ* src, OffscreenBlock* b) {
    uint32_t table[256];
    if (!bCopyXlate(c.pxlo, table, 256)) return bPunt(c);
    // Clients may hold the colour table: the packet form is theirs to
    // disturb only when none is counted, and the call is never split
    // between the two forms' outcomes.
    if (ulClientCount(c.pdev)) {
        bool packets = false;
        bWalkClip(c.pco, *c.prclTrg, CD_ANY, [&](const RECTL& r) {
            packets = packets || c.rop3 != kSrcCopy || !bSmallXlate(r);
            return !packets;
        });
        if (packets) return bPunt(c);
    }
    const uint32_t bpp = c.pdev->cBytesPerPixel, control = ulIndexControl(c.pdev, c.rop3);
    bool drained = false, loaded = false;
    const bool ok = bWalkClip(c.pco, *c.prclTrg, CD_ANY, [&](const RECTL& r) {
        const POINTL s = ptlSourceFor(c, r);
        const uint32_t w = uint32_t(r.right - r.left), h = uint32_t(r.bottom - r.top);
        const auto* bits = static_cast<const uint8_t*>(src->pvScan0);
        if (c.rop3 == kSrcCopy && bSmallXlate(r)) {
            if (!drained) {
                vBracketBlock(c.pdev, b);
                vFlush(c.pdev);
                drained = true;
            }
            const CopyRoutine xlate = w * bpp <= 64 || h <= 8 ? c.pdev->copy.pfnXlate8Small : c.pdev->copy.pfnXlate8Large;
            xlate(b->cpu, bits, int32_t(b->pitch), src->lDelta, s.x, s.y, r.left, r.top, r.right, r.bottom, table);
            return true;
        }
        if (!loaded) {
            uint32_t* q = pEnterQueue(c.pdev, 258);
            if (!q) return false;
            *q++ = kColorTableLoadHeader;
            *q++ = 2;
            std::memcpy(q, table, sizeof(table));
            vLeaveQueue(c.pdev, q + 256);
            loaded = true;
        }
        for (uint32_t y = 0; y < h; ++y) {
            const uint8_t* row = bits + ptrdiff_t(s.y + int32_t(y)) * src->lDelta + s.x;
            if (!bSendRow(c.pdev, control, b->pitchOffset, row, r.left, r.top + int32_t(y), w, 1)) return false;
        }
        return true;
    });
    if (drained) vEndBlockAccess(c.pdev);
    return ok ? TRUE : FALSE;
}

// 4-bit indices: one packet of converted pixels, only for an unclipped
// rectangle that fits one reservation.
BOOL bXlate4Upload(const BltCall& c, const SURFOBJ* src, const OffscreenBlock* b) {
    uint32_t table[16];
    const uint32_t bpp = c.pdev->cBytesPerPixel, limit = ulReservationLimit(c.pdev);
    const RECTL& r = *c.prclTrg;
    const uint32_t w = uint32_t(r.right - r.left), h = uint32_t(r.bottom - r.top);
    const uint64_t n = (uint64_t{bpp} * w * h + 3) / 4;
    if ((c.pco && c.pco->iDComplexity != DC_TRIVIAL) || !bCopyXlate(c.pxlo, table, 16) ||
        n + kHostDataFixed > limit)
        return bPunt(c);
    uint32_t* q = pEnterQueue(c.pdev, uint32_t(n) + kHostDataFixed);
    if (!q) return FALSE;
    *q++ = kHostDataHeader | uint32_t(n + 6) << 16;
    *q++ = ulFourBitControl(c.pdev, c.rop3);
    *q++ = b->pitchOffset;
    *q++ = 0;
    *q++ = 0;
    *q++ = packXY(r.left, r.top);
    *q++ = w | h << 16;
    *q++ = uint32_t(n);
    q[n - 1] = 0;
    c.pdev->copy.pfnXlate4(reinterpret_cast<uint8_t*>(q), static_cast<const uint8_t*>(src->pvScan0),
                           int32_t(bpp * w), src->lDelta, c.pptlSrc->x, c.pptlSrc->y, 0, 0, int32_t(w), int32_t(h),
                           table);
    vLeaveQueue(c.pdev, q + n);
    return TRUE;
}

// The pattern operand of a mono packet: nothing, a solid colour, or a
// realized brush with its origin; false when the brush has no realization
// or leaves no room for a row.
bool bMonoOperand(const BltCall& c, uint32_t* control, uint32_t* words, uint32_t* count, uint32_t room) {
    *count = 0;
    if (!platform::RopUsesPattern(c.rop3)) return true;
    if (!c.pbo) return false;
    if (c.pbo->iSolidColor != kBrushNotSolid) {
        *control &= ~kControlPatternBrush;
        words[(*count)++] = c.pbo->iSolidColor;
        return true;
    }
    const auto* rb = static_cast<const uint32_t*>(c.pbo->pvRbrush ? c.pbo->pvRbrush : BRUSHOBJ_pvGetRbrush(c.pbo));
    if (!rb || rb[kRbEnd] < rb[kRbStart] || rb[kRbEnd] - rb[kRbStart] + 1 > room) return false;
    *control = (*control & rb[kRbControlMask]) | kControlRealizedBrush;
    for (uint32_t i = rb[kRbStart]; i < rb[kRbEnd]; ++i) words[(*count)++] = rb[kRbFirstDword + i];
    const POINTL org = c.pptlBrush ? *c.pptlBrush : POINTL{0, 0};
    words[(*count)++] = (8 - (uint32_t(org.y) & 7)) << 8 | (8 - (uint32_t(org.x) & 7));
    return true;
}

// One source row's dwords from the one holding bit `x`; a row whose stride
// ends inside the last dword is padded with zeros.
void vCopyMonoRow(uint32_t* out, const uint8_t* bits, int32_t pitch, int32_t x, int32_t y, uint32_t dwords) {
    const auto* row = bits + ptrdiff_t(y) * pitch;
    const uint32_t first = uint32_t(x >> 5) * 4, stride = uint32_t(std::abs(pitch));
    if (first + dwords * 4 <= stride) {
        vCopy32(reinterpret_cast<uint8_t*>(out), row + first, 0, 0, 0, 0, 0, 0, int32_t(dwords), 1, nullptr);
        return;
    }
    std::memset(out, 0, dwords * 4);
    if (stride > first) std::memcpy(out, row + first, stride - first);
}

// What every mono packet of one call carries besides its rows.
struct MonoPackets {
    PDEV* pdev;
    uint32_t control, target, limit, count;
    uint32_t operand[kSingleRectDwords];
    uint32_t colours[2];
};

// The checks and operand every mono expansion shares: the longest target
// row (`width`) must leave the reservation room; false for the fallback.
bool bMonoSetUp(const BltCall& c, const OffscreenBlock* b, uint32_t width, MonoPackets* m) {
    m->pdev = c.pdev;
    m->limit = ulReservationLimit(c.pdev);
    m->target = b->pitchOffset;
    m->control = ulMonoControl(c.pdev, c.rop3);
    if (!bCopyXlate(c.pxlo, m->colours, 2) || width / 32 + 76 > m->limit) return false;
    // The widest row the call can send, in dwords: a skew of up to 31 pixels.
    const uint32_t widest = (width + 31 + 31) / 32;
    return bMonoOperand(c, &m->control, m->operand, &m->count,
                        std::min<uint32_t>(kSingleRectDwords, m->limit - kMonoFixed - widest));
}

// The rows of source area (s, size of r) as mono packets onto target
// rectangle r, the packet's clip hiding the skew pixels.
bool bSendMono(const MonoPackets& m, const RECTL& r, const uint8_t* bits, int32_t pitch, POINTL s) {
    const uint32_t fixed = kMonoFixed + m.count;
    const int32_t skew = s.x & 31;
    const uint32_t w = uint32_t(r.right - r.left), rowDwords = (uint32_t(skew) + w + 31) / 32;
    const uint32_t perPacket = (m.limit - fixed) / rowDwords;
    for (int32_t y = r.top; y < r.bottom;) {
        const uint32_t rows = std::min(perPacket, uint32_t(r.bottom - y)), n = rows * rowDwords;
        uint32_t* q = pEnterQueue(m.pdev, fixed + n);
        if (!q) return false;
        *q++ = kHostDataHeader | (fixed + n - 2) << 16;
        *q++ = m.control;
        *q++ = m.target;
        *q++ = packXY(r.left, r.top);
        *q++ = packXY(r.right, r.bottom);
        for (uint32_t i = 0; i < m.count; ++i) *q++ = m.operand[i];
        *q++ = m.colours[1];
        *q++ = m.colours[0];
        *q++ = packXY(r.left - skew, y);
        *q++ = rowDwords * 32 | rows << 16;
        *q++ = n;
        for (uint32_t k = 0; k < rows; ++k, q += rowDwords)
            vCopyMonoRow(q, bits, pitch, s.x, s.y + (y - r.top) + int32_t(k), rowDwords);
        vLeaveQueue(m.pdev, q);
        y += int32_t(rows);
    }
    return true;
}

// A rotated source: each clipped rectangle turned back into the target by
// the CPU, from the scratch buffer when the turned area fits it (the engine
// copies it there in its rotated layout), else from video memory after a
// drain.
BOOL bRotatedDownload(const BltCall& c, const OffscreenBlock* b) {
    PDEV* pdev = c.pdev;
    const RotRectFn rot = RotRect(pdev);
    if (!rot || !RotCopy(pdev, kRotCopyOut) || c.trg->iBitmapFormat != pdev->iBitmapFormat || !bTrivial(c.pxlo) ||
        !bInsideSurfaces(c, rclBounds(c.trg), {0, 0, c.dsSrc->cx, c.dsSrc->cy}))
        return bPunt(c);
    pdev->ulCopyGuard = 0;
    const uint32_t bpp = pdev->cBytesPerPixel, align = pdev->ulPitchMask + 1;
    SURFOBJ* scratch = pdev->psoScratch;
    auto* scratchDev = pdev->psoScratchDev ? static_cast<DeviceSurface*>(pdev->psoScratchDev->dhsurf) : nullptr;
    const bool haveScratch = !(pdev->flCaps & kCapsDisableDmaCopy) && scratch && scratchDev && pdev->ulScratchSize;
    auto* target = static_cast<uint8_t*>(c.trg->pvScan0);
    bool direct = false;
    bWalkClip(c.pco, *c.prclTrg, CD_ANY, [&](const RECTL& r) {
        const POINTL s = ptlSourceFor(c, r);
        const int32_t w = r.right - r.left, h = r.bottom - r.top;
        RECTL turned{s.x, s.y, s.x + w, s.y + h};
        rot(&turned, c.dsSrc->cx, c.dsSrc->cy);
        const uint32_t tw = uint32_t(turned.right - turned.left), th = uint32_t(turned.bottom - turned.top);
        const uint32_t pitch = (tw * bpp + align - 1) / align * align;
        const uint64_t bytes = uint64_t((uint32_t(w) * bpp + 3) / 4 * 4) * uint32_t(h);
        if (haveScratch && uint64_t(pitch) * th < pdev->ulScratchSize && pitch <= kMaxWordPitch &&
            bytes >= kScratchMinBytes) {
            vCopyToScratchSync(pdev, b->pitchOffset, {turned.left, turned.top}, {0, 0, int32_t(tw), int32_t(th)},
                               pitch, pdev->ulBltControl | 0xCC0003);
            // The scratch holds the area turned at (0, 0): a surface of the
            // area's logical size.
            scratch->lDelta = int32_t(pitch);
            scratch->sizlBitmap[0] = w;
            scratch->sizlBitmap[1] = h;
            vRotCopyFromSurface(pdev, {r.left, r.top}, {0, 0, w, h}, scratchDev, c.trg->lDelta, target, 0, false);
            return true;
        }
        if (!direct) {
            vBracketBlock(pdev, b);
            direct = true;
        }
        vRotCopyFromSurface(pdev, {r.left, r.top}, {s.x, s.y, s.x + w, s.y + h}, c.dsSrc, c.trg->lDelta, target, 0,
                            false);
        return true;
    });
    if (direct) vEndBlockAccess(pdev);
    return TRUE;
}

}  // namespace

void vCopyNativePlain(PDEV* pdev, uint8_t* dst, int32_t dstPitch, const uint8_t* src, int32_t srcPitch,
                      uint32_t width, uint32_t height) {
    if (!pdev->copy.pfnCopyNativePlain) vFillCopyTable(pdev);
    if (!pdev->copy.pfnCopyNativePlain) return;
    pdev->copy.pfnCopyNativePlain(dst, src, dstPitch, srcPitch, 0, 0, 0, 0, int32_t(width), int32_t(height), nullptr);
}

bool bCreateScratchBitmaps(PDEV* pdev) {
    if (!(pdev->flCaps & kCapsDisableDmaCopy)) {
        HSURF* handles[2] = {&pdev->hsurfScratch, &pdev->hsurfScratchDev};
        SURFOBJ** objects[2] = {&pdev->psoScratch, &pdev->psoScratchDev};
        for (int i = 0; i < 2 && !(pdev->flCaps & kCapsDisableDmaCopy); ++i) {
            // The bits and the width are placeholders: each use rewrites them.
            HSURF h = EngCreateBitmap(int32_t(pdev->cxScreen), int32_t(pdev->cyScreen),
                                      int32_t(pdev->cxScreen * pdev->cBytesPerPixel), pdev->iBitmapFormat,
                                      BMF_TOPDOWN | BMF_NOZEROINIT, pdev->pvScratch);
            SURFOBJ* so = h && EngAssociateSurface(h, pdev->hdev, 0) ? EngLockSurface(h) : nullptr;
            if (!so) {
                if (h) EngDeleteSurface(h);
                pdev->flCaps |= kCapsDisableDmaCopy;
                break;
            }
            *handles[i] = h;
            *objects[i] = so;
        }
        if (pdev->psoScratchDev) {
            auto* ds = static_cast<DeviceSurface*>(
                rqm::RqmAllocMem(nullptr, nullptr, &pdev->ownerWord, 1, sizeof(DeviceSurface), kScratchDevTag));
            if (ds) {
                std::memset(ds, 0, sizeof(*ds));
                ds->pdev = pdev;
                ds->storage = pdev->psoScratch;
                pdev->psoScratchDev->dhsurf = ds;
            } else {
                pdev->flCaps |= kCapsDisableDmaCopy;
            }
        }
        if (pdev->psoScratch) pdev->psoScratch->pvScan0 = pdev->psoScratch->pvBits = pdev->pvScratch;
    }
    vFillCopyTable(pdev);
    return true;
}

void vDeleteScratchBitmaps(PDEV* pdev) {
    if (pdev->psoScratch) EngUnlockSurface(pdev->psoScratch);
    if (pdev->hsurfScratch) EngDeleteSurface(pdev->hsurfScratch);
    pdev->ulScratchSize = 0;
    if (pdev->psoScratchDev) {
        if (void* ds = pdev->psoScratchDev->dhsurf) rqm::RqmFreeMem(nullptr, nullptr, &pdev->ownerWord, ds, kScratchDevTag);
        pdev->psoScratchDev->dhsurf = nullptr;
        EngUnlockSurface(pdev->psoScratchDev);
    }
    if (pdev->hsurfScratchDev) EngDeleteSurface(pdev->hsurfScratchDev);
    pdev->psoScratch = pdev->psoScratchDev = nullptr;
    pdev->hsurfScratch = pdev->hsurfScratchDev = 0;
}

BOOL bHostSourceBlt(const BltCall& c) {
    OffscreenBlock* b = BlockOf(c.dsTrg);
    const SURFOBJ* src = pHostSurface(c.src, c.dsSrc);
    if ((c.pdev->flCaps & kCapsNoHostTransfers) || platform::RopUsesPattern(c.rop3) || !src || !src->pvScan0 ||
        !bInsideSurfaces(c, rclBlock(b), rclBounds(src)))
        return bPunt(c);
    c.pdev->ulCopyGuard = 0;
    if (src->iBitmapFormat == c.pdev->iBitmapFormat) {
        if (!bTrivial(c.pxlo)) return bPunt(c);
        return c.rop3 == kSrcCopy ? bCpuUpload(c, src, b) : bHostDataUpload(c, src, b);
    }
    if (src->iBitmapFormat == BMF_8BPP && c.pxlo && (c.pxlo->flXlate & XO_TABLE)) return bXlate8Upload(c, src, b);
    if (src->iBitmapFormat == BMF_4BPP) return bXlate4Upload(c, src, b);
    return bPunt(c);
}

BOOL bMonoExpandBlt(const BltCall& c) {
    const OffscreenBlock* b = BlockOf(c.dsTrg);
    const SURFOBJ* src = pHostSurface(c.src, c.dsSrc);
    MonoPackets m{};
    if ((c.pdev->flCaps & kCapsNoHostTransfers) || !src || !src->pvScan0 || src->iBitmapFormat != BMF_1BPP ||
        !bInsideSurfaces(c, rclBlock(b), rclBounds(src)) ||
        !bMonoSetUp(c, b, uint32_t(c.prclTrg->right - c.prclTrg->left), &m))
        return bPunt(c);
    c.pdev->ulCopyGuard = 0;
    const bool ok = bWalkClip(c.pco, *c.prclTrg, CD_ANY, [&](const RECTL& r) {
        return bSendMono(m, r, static_cast<const uint8_t*>(src->pvScan0), src->lDelta, ptlSourceFor(c, r));
    });
    return ok ? TRUE : FALSE;
}

BOOL bRotatedMonoExpandBlt(const BltCall& c) {
    const OffscreenBlock* b = BlockOf(c.dsTrg);
    const SURFOBJ* src = pHostSurface(c.src, c.dsSrc);
    const RotMonoFn turn = RotMono(c.pdev);
    const RotRectFn rot = RotRect(c.pdev);
    const RECTL& t = *c.prclTrg;
    const int32_t w = t.right - t.left, h = t.bottom - t.top;
    MonoPackets m{};
    if ((c.pdev->flCaps & kCapsNoHostTransfers) || !turn || !rot || !src || !src->pvScan0 ||
        src->iBitmapFormat != BMF_1BPP || !bInsideSurfaces(c, {0, 0, c.dsTrg->cx, c.dsTrg->cy}, rclBounds(src)) ||
        !bMonoSetUp(c, b, uint32_t(std::max(w, h)), &m))
        return bPunt(c);
    // The whole source area turned once, rows in whole dwords.
    const uint32_t rowBytes = uint32_t((std::max(w, h) + 31) / 32 * 4), rows = uint32_t(std::max(w, h));
    uint8_t* turned = pRotationBuffer(c.pdev, RotBuffer::Source, rowBytes, rows);
    const bool own = turned == nullptr;
    if (own) turned = static_cast<uint8_t*>(EngAllocMem(0, rowBytes * rows, kRotMonoTag));
    if (!turned) return bPunt(c);
    const int32_t pitch = turn(turned, static_cast<const uint8_t*>(src->pvScan0), src->lDelta, c.pptlSrc->x,
                               c.pptlSrc->y, w, h);
    c.pdev->ulCopyGuard = 0;
    const bool ok = bWalkClip(c.pco, t, CD_ANY, [&](const RECTL& r) {
        RECTL area{r.left - t.left, r.top - t.top, r.right - t.left, r.bottom - t.top}, target = r;
        rot(&area, w, h);
        rot(&target, c.dsTrg->cx, c.dsTrg->cy);
        return bSendMono(m, target, turned, pitch, {area.left, area.top});
    });
    if (own) EngFreeMem(turned);
    return ok ? TRUE : FALSE;
}

BOOL bRotatedXlate8Blt(const BltCall& c) {
    const OffscreenBlock* b = BlockOf(c.dsTrg);
    const SURFOBJ* src = pHostSurface(c.src, c.dsSrc);
    const RotRectFn rot = RotRect(c.pdev);
    const uint32_t code = uint32_t(c.pdev->RotationTable[kRotCode]);
    constexpr RotCopyFn kTurn8[] = {vRotCopy8Q1, vRotCopy8Q2, vRotCopy8Q3};
    const RECTL& t = *c.prclTrg;
    const int32_t w = t.right - t.left, h = t.bottom - t.top;
    uint32_t table[256];
    if ((c.pdev->flCaps & kCapsNoHostTransfers) || c.rop3 != kSrcCopy || !rot || code < 1 || code > 3 || !src ||
        !src->pvScan0 || src->iBitmapFormat != BMF_8BPP || ulClientCount(c.pdev) ||
        !bInsideSurfaces(c, {0, 0, c.dsTrg->cx, c.dsTrg->cy}, rclBounds(src)) || !bCopyXlate(c.pxlo, table, 256))
        return bPunt(c);
    // The source area turned once into rows rounded up to whole dwords.
    const int32_t tw = code == 2 ? w : h, th = code == 2 ? h : w, pitch = (tw + 3) & ~3;
    uint8_t* turned = pRotationBuffer(c.pdev, RotBuffer::Source, uint32_t(pitch), uint32_t(th));
    const bool own = turned == nullptr;
    if (own) turned = static_cast<uint8_t*>(EngAllocMem(0, uint32_t(pitch) * uint32_t(th), kRotMonoTag));
    if (!turned) return bPunt(c);
    kTurn8[code - 1](c.pdev, reinterpret_cast<uintptr_t>(turned), reinterpret_cast<uintptr_t>(src->pvScan0), pitch,
                     src->lDelta, c.pptlSrc->x, c.pptlSrc->y, 0, 0, tw, th, false, 0);
    c.pdev->ulCopyGuard = 0;
    bool ok = false;
    if (uint32_t* q = pEnterQueue(c.pdev, 258)) {
        *q++ = kColorTableLoadHeader;
        *q++ = 2;
        std::memcpy(q, table, sizeof(table));
        vLeaveQueue(c.pdev, q + 256);
        const uint32_t control = (c.pdev->ulBltControl & 0xFC00DFF2) | 0x0CCC1002;
        ok = bWalkClip(c.pco, t, CD_ANY, [&](const RECTL& r) {
            RECTL area{r.left - t.left, r.top - t.top, r.right - t.left, r.bottom - t.top}, target = r;
            rot(&area, w, h);
            rot(&target, c.dsTrg->cx, c.dsTrg->cy);
            for (int32_t y = 0; y < target.bottom - target.top; ++y)
                if (!bSendRow(c.pdev, control, b->pitchOffset, turned + ptrdiff_t(area.top + y) * pitch + area.left,
                              target.left, target.top + y, uint32_t(target.right - target.left), 1))
                    return false;
            return true;
        });
    }
    if (own) EngFreeMem(turned);
    return ok ? TRUE : FALSE;
}

BOOL bDownloadBlt(const BltCall& c) {
    PDEV* pdev = c.pdev;
    if ((pdev->flCaps & kCapsNoHostTransfers) || c.rop3 != kSrcCopy || !c.pptlSrc || !c.trg->pvScan0) return bPunt(c);
    uint32_t table[256] = {};
    CopyRoutine copy = nullptr;
    if (c.trg->iBitmapFormat == BMF_1BPP) {
        if (!bCopyXlate(c.pxlo, table, 256)) return bPunt(c);
        copy = pdev->copy.pfnToMono;
    } else if (c.trg->iBitmapFormat == pdev->iBitmapFormat && bTrivial(c.pxlo)) {
        copy = pfnHostCopy(pdev);
    }
    const OffscreenBlock* b = BlockOf(c.dsSrc);
    if (b && (b->flags & kObRotated)) return bRotatedDownload(c, b);
    const SURFOBJ* dib = b ? nullptr : static_cast<const SURFOBJ*>(c.dsSrc->storage);
    if (!copy || (!b && !dib) ||
        !bInsideSurfaces(c, rclBounds(c.trg), b ? rclBlock(b) : rclBounds(dib)))
        return bPunt(c);
    pdev->ulCopyGuard = 0;
    auto* target = static_cast<uint8_t*>(c.trg->pvScan0);
    if (dib) {
        bWalkClip(c.pco, *c.prclTrg, CD_ANY, [&](const RECTL& r) {
            const POINTL s = ptlSourceFor(c, r);
            copy(target, static_cast<const uint8_t*>(dib->pvScan0), c.trg->lDelta, dib->lDelta, s.x, s.y, r.left,
                 r.top, r.right, r.bottom, table);
            return true;
        });
        return TRUE;
    }
    const uint32_t bpp = pdev->cBytesPerPixel;
    const bool scratch = !(pdev->flCaps & kCapsDisableDmaCopy) && !pdev->psoSwapShadow && pdev->psoScratch &&
                         pdev->pvScratch && pdev->ulScratchSize;
    // The primary while a swap client shows its second page: what is on
    // the screen is the page.
    const uint8_t* bits = b->cpu;
    int32_t pitch = int32_t(b->pitch);
    volatile uint32_t* regs = QueueRegisters(pdev, 0);
    if (pdev->psoSwapShadow && pdev->primary && pdev->primary->storage == b && pdev->pInstanceWord &&
        (*pdev->pInstanceWord & 1) && regs && READ_REGISTER_ULONG(regs + kRegDisplayBase) != pdev->ulPrimaryDisplayOffset &&
        pdev->cSwapClients) {
        bits = static_cast<const uint8_t*>(pdev->psoSwapShadow->pvBits);
        pitch = pdev->psoSwapShadow->lDelta;
    }
    bool direct = false;
    bWalkClip(c.pco, *c.prclTrg, CD_ANY, [&](const RECTL& r) {
        const POINTL s = ptlSourceFor(c, r);
        const uint32_t w = uint32_t(r.right - r.left), h = uint32_t(r.bottom - r.top);
        const uint32_t align = pdev->ulPitchMask + 1;
        const uint32_t dense = ((w * bpp + 3) / 4 * 4 / bpp) * bpp;
        const uint32_t scratchPitch = (dense + align - 1) / align * align;
        const uint64_t bytes = uint64_t((w * bpp + 3) / 4 * 4) * h;
        if (scratch && scratchPitch < pdev->ulScratchSize && scratchPitch <= kMaxWordPitch && bytes >= kScratchMinBytes) {
            const uint32_t band = (pdev->ulScratchSize - 1) / scratchPitch;
            SURFOBJ* so = pdev->psoScratch;
            so->lDelta = int32_t(scratchPitch);
            so->sizlBitmap[0] = int32_t(w);
            for (uint32_t y = 0; y < h; y += band) {
                const uint32_t rows = std::min(band, h - y);
                so->sizlBitmap[1] = int32_t(rows);
                vCopyToScratchSync(pdev, b->pitchOffset, {s.x, s.y + int32_t(y)}, {0, 0, int32_t(w), int32_t(rows)},
                                   scratchPitch, pdev->ulBltControl | 0xCC0003);
                copy(target, static_cast<const uint8_t*>(so->pvScan0), c.trg->lDelta, so->lDelta, 0, 0, r.left,
                     r.top + int32_t(y), r.right, r.top + int32_t(y + rows), table);
            }
            return true;
        }
        if (!direct) {
            vBracketBlock(pdev, b);
            vFlush(pdev);
            direct = true;
        }
        copy(target, bits, c.trg->lDelta, pitch, s.x, s.y, r.left, r.top, r.right, r.bottom, table);
        return true;
    });
    if (direct) vEndBlockAccess(pdev);
    return TRUE;
}

void vCopyToScratchSync(PDEV* pdev, uint32_t srcPitchOffset, POINTL src, RECTL scratch, uint32_t scratchPitch,
                        uint32_t control) {
    rqm::RqmQueue* q = DrawQueue(pdev);
    if (!q) return;
    const bool flushOnly = pdev->ulAdapterCaps & kCapsFlushInsteadOfWriteBack;
    uint32_t* c = pEnterQueue(pdev, flushOnly ? 18 : 20);
    if (!c) return;
    const uint32_t scratchWord = ((scratchPitch & 0x3FC0) << 16) | (pdev->ulScratchGpu >> 10);
    const uint32_t w = static_cast<uint32_t>(scratch.right - scratch.left);
    const uint32_t h = static_cast<uint32_t>(scratch.bottom - scratch.top);
    *c++ = kCopyHeader;
    *c++ = control;
    *c++ = srcPitchOffset;
    *c++ = scratchWord;
    *c++ = xy(src.x, src.y);
    *c++ = xy(scratch.left, scratch.top);
    *c++ = w << 16 | h;
    // One pixel back from the scratch to the source point: the engine
    // finishes the first copy before it can read what it wrote.
    *c++ = kCopyHeader;
    *c++ = control;
    *c++ = scratchWord;
    *c++ = srcPitchOffset;
    *c++ = xy(scratch.left, scratch.top);
    *c++ = xy(src.x, src.y);
    *c++ = 0x00010001;
    *c++ = kRegFlushPixelCache;
    *c++ = 0xF;
    *c++ = kRegWaitUntil;
    *c++ = kWaitEngineIdle;
    if (flushOnly) {
        vLeaveQueue(pdev, c);
        rqm::RqmQsFlush(nullptr, q);
        return;
    }
    volatile uint32_t* counter = q->writeBack ? &q->writeBack->scratch[0] : nullptr;
    const uint32_t value = (counter ? *counter : 0) + 1;
    *c++ = kRegScratch4;
    *c++ = value;
    vLeaveQueue(pdev, c);
    for (uint32_t i = 0; counter && *counter != value; ++i) {
        if (i == kWriteBackPolls) {
            rqm::RqmQsFlush(nullptr, q);
            break;
        }
        rqm::RqmPause();
    }
}

}  // namespace hlxq
