// Text output and the glyph cache.
#include "display/driver/text.h"

#include <algorithm>
#include <cstring>

#include "display/driver/bitblt.h"
#include "display/driver/draw_queue.h"
#include "display/driver/offscreen.h"
#include "display/driver/punt.h"
#include "display/driver/rotation.h"
#include "display/rqm/pool.h"

namespace hlxq {

namespace {

constexpr uint32_t kCapsNoTextOut = 0x80;
constexpr uint32_t kCapsUncachedText = 0x1000000;
constexpr uint32_t kCaps2NoType2Targets = 0x2000;
constexpr uint32_t kOpaqueHeader = 0xC0009A00;
constexpr uint32_t kGlyphHeader = 0xC0001900;
// The set-up's data forms: packed bit streams, or rows padded to bytes.
constexpr uint32_t kTextPacked = 0x3000000;
constexpr uint32_t kTextBytePadded = 0x4000000;
constexpr uint32_t kWholePlane = 0x1FFF1FFF;
constexpr int32_t kPlaneEdge = 8191;
constexpr uint32_t kCacheTag = 0x48434C47;  // 'GLCH'
constexpr uint32_t kChunkTag = 0x4B4E4843;  // 'CHNK'
constexpr uint32_t kTurnTag = 0x4E525447;   // 'GTRN'
constexpr uint32_t kMinGlyphBudget = 256;

template <typename T>
T* at(uint32_t address) {
    return reinterpret_cast<T*>(uintptr_t{address});
}
uint32_t addressOf(const void* p) { return PtrToUlong32(p); }

bool bEmpty(const RECTL& r) { return r.left >= r.right || r.top >= r.bottom; }
bool bTouches(const RECTL& a, const RECTL& b) {
    return a.left <= b.right && b.left <= a.right && a.top <= b.bottom && b.top <= a.bottom;
}
uint32_t ulRowBytes(int32_t cx) { return uint32_t(cx + 7) / 8; }
uint32_t ulPackedDwords(int32_t cx, int32_t cy) { return uint32_t((int64_t(cx) * cy + 31) / 32); }
uint32_t ulPaddedDwords(int32_t cx, int32_t cy) { return (uint32_t(cy) * ulRowBytes(cx) + 3) / 4; }
uint32_t ulXY(int32_t x, int32_t y) { return uint32_t(y) << 16 | (uint32_t(x) & 0xFFFF); }
bool bBit(const uint8_t* rows, uint32_t pitch, int32_t x, int32_t y) {
    return (rows[size_t(y) * pitch + size_t(x) / 8] >> (7 - x % 8)) & 1;
}

// `vPackGlyphBits`: w x h pixels from (sx, sy) of 1-bpp rows into one bit
// stream, most significant bit first, no fill between rows; `out` holds
// (w x h + 31) / 32 dwords and is zeroed first.
void vPackGlyphBits(uint32_t* out, const uint8_t* rows, uint32_t pitch, int32_t sx, int32_t sy, int32_t w,
                    int32_t h) {
    auto* bytes = reinterpret_cast<uint8_t*>(out);
    std::memset(bytes, 0, size_t(ulPackedDwords(w, h)) * 4);
    uint64_t k = 0;
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x, ++k)
            if (bBit(rows, pitch, sx + x, sy + y)) bytes[k / 8] |= uint8_t(0x80u >> (k % 8));
}

uint32_t ulRotationCode(const PDEV* pdev) { return uint32_t(pdev->RotationTable[kRotCode]); }

// w x h pixels from (sx, sy) of a glyph image turned into the display's
// orientation and packed; *tw x *th the turned size. False when no buffer
// for the turn can be had.
bool bTurnAndPack(PDEV* pdev, const GLYPHBITS* pgb, int32_t sx, int32_t sy, int32_t w, int32_t h, uint32_t* out,
                  int32_t* tw, int32_t* th) {
    const bool quarter = ulRotationCode(pdev) != 2;
    *tw = quarter ? h : w;
    *th = quarter ? w : h;
    const int32_t side = std::max(w, h);
    const uint32_t bytes = uint32_t((side + 31) / 32 * 4) * uint32_t(side);
    auto* turned = static_cast<uint8_t*>(EngAllocMem(FL_ZERO_MEMORY, std::max(bytes, 4u), kTurnTag));
    if (!turned) return false;
    const int32_t pitch = RotMono(pdev)(turned, pgb->aj, int32_t(ulRowBytes(pgb->sizlBitmap.cx)), sx, sy, w, h);
    vPackGlyphBits(out, turned, uint32_t(pitch), 0, 0, *tw, *th);
    EngFreeMem(turned);
    return true;
}

// ---- the queue: reservations that glyph packets fill ----
class Reservation {
public:
    explicit Reservation(PDEV* pdev) : pdev_(pdev) {}
    ~Reservation() { close(); }
    // Room for `need` more dwords: the open reservation, or a new one of
    // max(size, need) after the open one is committed.
    bool room(uint32_t need, uint32_t size) {
        if (start_ && uint32_t(c_ - start_) + need <= size_) return true;
        close();
        size_ = std::max(size, need);
        start_ = c_ = pEnterQueue(pdev_, size_);
        return start_ != nullptr;
    }
    uint32_t*& cursor() { return c_; }
    // Commits what was written; a reservation without a word is cancelled.
    void close() {
        if (!start_) return;
        if (c_ == start_) rqm::RqmQsCancel(DrawQueue(pdev_));
        else vLeaveQueue(pdev_, c_);
        start_ = c_ = nullptr;
    }

private:
    PDEV* pdev_;
    uint32_t size_ = 0;
    uint32_t* start_ = nullptr;
    uint32_t* c_ = nullptr;
};

// The scissor's fields are unsigned: a turned whole-plane rectangle reaches
// below 0, which would wrap to the far end and hide everything.
int32_t lPlane(int32_t v) { return std::clamp(v, 0, kPlaneEdge); }
void vWriteScissor(uint32_t*& c, const RECTL& r) {
    *c++ = kScissorPacketHeader;
    *c++ = ulXY(lPlane(r.left), lPlane(r.top));
    *c++ = ulXY(lPlane(r.right), lPlane(r.bottom));
}

// Bytes into the ring as little-endian dwords, the last one zero-filled.
void vWriteBytes(uint32_t*& c, const uint8_t* bytes, uint32_t count) {
    for (uint32_t i = 0; i < count; i += 4) {
        uint32_t w = 0;
        for (uint32_t j = 0; j < 4 && i + j < count; ++j) w |= uint32_t(bytes[i + j]) << (8 * j);
        *c++ = w;
    }
}

// The clip's rectangles in right-down order, a batch at a time (one batch
// of the bounds for a rectangle clip); stops when `each` answers false.
template <typename Each>
bool bEnumClipBatches(CLIPOBJ* pco, Each&& each) {
    if (pco->iDComplexity != DC_COMPLEX) return each(&pco->rclBounds, 1u);
    CLIPOBJ_cEnumStart(pco, FALSE, CT_RECTANGLES, CD_RIGHTDOWN, 0);
    uint32_t buffer[kClipBatchBytes / 4];
    auto* batch = reinterpret_cast<ENUMRECTS*>(buffer);
    for (bool more = true; more;) {
        more = CLIPOBJ_bEnum(pco, sizeof(buffer), buffer);
        if (!each(batch->arcl, std::min(batch->c, kClipBatchRects))) return false;
    }
    return true;
}

// ---- one call's drawing ----
struct TextRun {
    PDEV* pdev;
    const OffscreenBlock* block;
    int32_t cx, cy;  // the logical surface
    bool rotated;
    GlyphCache* cache;  // null: every glyph from the engine's images
    uint32_t charInc;
    uint32_t limit;  // the queue's reservation limit
    bool placed;     // the first glyph's position was taken
    POINTL pen;
};

// Where a glyph's origin lies: its own position, or with a fixed increment
// the first glyph's and one increment per glyph after it.
POINTL ptlNext(TextRun& run, const GLYPHPOS& gp) {
    if (!run.charInc || !run.placed) run.pen = gp.ptl;
    else run.pen.x += int32_t(run.charInc);
    run.placed = true;
    return run.pen;
}

RECTL rclTurned(const TextRun& run, RECTL r) {
    if (run.rotated) RotRect(run.pdev)(&r, run.cx, run.cy);
    return r;
}

const GLYPHBITS* pImage(const GLYPHPOS& gp) { return gp.pgdf ? gp.pgdf->pgb : nullptr; }

// One glyph as its packet will carry it.
struct GlyphSend {
    RECTL rect;       // target rectangle (rotated layout)
    RECTL touch;      // what the clip test compares, in the same layout
    uint32_t at;      // the packet's position word
    uint32_t sizeWord;
    uint32_t dwords;
    const GlyphEntry* entry;  // cached bits, else the engine's image
    const GLYPHBITS* image;
};

// A cached glyph at `origin`; false for one without ink.
bool bCachedSend(const TextRun& run, const GlyphEntry* e, POINTL origin, GlyphSend* s) {
    if (e->cx == 0) return false;
    const RECTL logical{origin.x + e->x, origin.y + e->y, origin.x + e->x + e->cx, origin.y + e->y + e->cy};
    s->rect = s->touch = rclTurned(run, logical);
    s->at = ulXY(s->rect.left, s->rect.top);
    s->sizeWord = e->sizeWord;
    s->dwords = e->dwords;
    s->entry = e;
    s->image = nullptr;
    return true;
}

// A glyph from the engine's image at `origin`: byte-padded rows (width
// rounded up to 8) unrotated, packed and turned otherwise. The cached
// routines test a turned image against the clip with its width rounded up
// to 8 before the turn, as an unturned one is; the uncached routine with
// the image as it is.
bool bImageSend(const TextRun& run, const GLYPHBITS* g, POINTL origin, GlyphSend* s, bool roundedTouch) {
    if (!g || g->sizlBitmap.cx <= 0 || g->sizlBitmap.cy <= 0) return false;
    const int32_t left = origin.x + g->ptlOrigin.x, top = origin.y + g->ptlOrigin.y;
    const int32_t cx = g->sizlBitmap.cx, cy = g->sizlBitmap.cy;
    s->entry = nullptr;
    s->image = g;
    if (run.rotated) {
        s->rect = rclTurned(run, {left, top, left + cx, top + cy});
        s->touch = roundedTouch ? rclTurned(run, {left, top, left + ((cx + 7) & ~7), top + cy}) : s->rect;
        const bool quarter = ulRotationCode(run.pdev) != 2;
        s->sizeWord = quarter ? uint32_t(cx) << 16 | uint32_t(cy) : uint32_t(cy) << 16 | uint32_t(cx);
        s->dwords = ulPackedDwords(cx, cy);
    } else {
        const int32_t padded = (cx + 7) & ~7;
        s->rect = s->touch = {left, top, left + padded, top + cy};
        s->sizeWord = uint32_t(cy) << 16 | uint32_t(padded & 0xFFF8);
        s->dwords = ulPaddedDwords(cx, cy);
    }
    s->at = ulXY(s->rect.left, s->rect.top);
    return true;
}

// The glyph of `gp` from the cache (added on a miss), or from the engine's
// image when it cannot be cached; false when there is nothing to send.
bool bResolve(TextRun& run, const GLYPHPOS& gp, GlyphSend* s) {
    const POINTL origin = ptlNext(run, gp);
    if (run.cache) {
        const GlyphEntry* e = pFindGlyph(run.cache, gp.hg);
        if (!e) e = pCacheGlyph(run.pdev, run.cache, &gp);
        // Packed cache bits cannot be split into rows: a glyph too large for
        // one packet of a small queue goes from the engine's image instead.
        if (e && e->dwords + 3 <= run.limit) return bCachedSend(run, e, origin, s);
    }
    return bImageSend(run, pImage(gp), origin, s, true);
}

// The glyph packet into the reservation, which has room for it.
bool bWriteGlyph(const TextRun& run, uint32_t*& c, const GlyphSend& s) {
    *c++ = (s.dwords + 1) << 16 | kGlyphHeader;
    *c++ = s.at;
    *c++ = s.sizeWord;
    if (s.entry) {
        std::memcpy(c, const_cast<GlyphEntry*>(s.entry)->bits(), size_t(s.dwords) * 4);
        c += s.dwords;
        return true;
    }
    const GLYPHBITS* g = s.image;
    if (!run.rotated) {
        vWriteBytes(c, g->aj, uint32_t(g->sizlBitmap.cy) * ulRowBytes(g->sizlBitmap.cx));
        return true;
    }
    int32_t tw = 0, th = 0;
    if (!bTurnAndPack(run.pdev, g, 0, 0, g->sizlBitmap.cx, g->sizlBitmap.cy, c, &tw, &th)) {
        // Take the header back: the reservation is committed up to the
        // cursor, and a header without its bits would make the engine read
        // the next packets as glyph data.
        c -= 3;
        return false;
    }
    c += s.dwords;
    return true;
}

// An unrotated image too large for one packet: a packet per row, each
// committed.
bool bWriteGlyphRows(const TextRun& run, const GlyphSend& s) {
    const GLYPHBITS* g = s.image;
    const uint32_t rowBytes = ulRowBytes(g->sizlBitmap.cx), rowDwords = (rowBytes + 3) / 4;
    for (int32_t row = 0; row < g->sizlBitmap.cy; ++row) {
        uint32_t* c = pEnterQueue(run.pdev, rowDwords + 3);
        if (!c) return false;
        *c++ = (rowDwords + 1) << 16 | kGlyphHeader;
        *c++ = ulXY(s.rect.left, s.rect.top + row);
        *c++ = 0x10000 | (rowBytes * 8);
        vWriteBytes(c, g->aj + size_t(row) * rowBytes, rowBytes);
        vLeaveQueue(run.pdev, c);
    }
    return true;
}

uint32_t ulBudget(const TextRun& run, uint32_t glyphs) {
    return std::max(kMinGlyphBudget, std::min(8 * glyphs, run.limit));
}

// Sends one resolved glyph through the reservation; an image larger than
// any reservation goes row by row.
bool bSend(const TextRun& run, Reservation& r, uint32_t budget, const GlyphSend& s) {
    if (s.dwords + 3 > run.limit) {
        r.close();
        return !run.rotated && bWriteGlyphRows(run, s);
    }
    return r.room(s.dwords + 3, budget) && bWriteGlyph(run, r.cursor(), s);
}

// `vTextCached`: every glyph with ink, through reservations of the budget.
bool bTextCached(TextRun& run, const GLYPHPOS* gp, uint32_t count) {
    Reservation r(run.pdev);
    const uint32_t budget = ulBudget(run, count);
    for (uint32_t i = 0; i < count; ++i) {
        GlyphSend s{};
        if (bResolve(run, gp[i], &s) && !bSend(run, r, budget, s)) return false;
    }
    return true;
}

// `vTextCachedClipped`: the glyph list once per clip rectangle; a glyph
// touching the rectangle is drawn behind that rectangle's scissor.
bool bTextCachedClipped(TextRun& run, const GLYPHPOS* gp, uint32_t count, CLIPOBJ* pco) {
    Reservation r(run.pdev);
    const uint32_t budget = ulBudget(run, count);
    const bool placed = run.placed;
    const POINTL pen = run.pen;
    bool ok = bEnumClipBatches(pco, [&](const RECTL* rects, uint32_t n) {
        for (uint32_t k = 0; k < n; ++k) {
            const RECTL clip = rclTurned(run, rects[k]);
            bool scissored = false;
            run.placed = placed;
            run.pen = pen;
            for (uint32_t i = 0; i < count; ++i) {
                GlyphSend s{};
                if (!bResolve(run, gp[i], &s) || !bTouches(s.touch, clip)) continue;
                if (!scissored) {
                    if (!r.room(3 + s.dwords + 3, budget)) return false;
                    vWriteScissor(r.cursor(), clip);
                    scissored = true;
                }
                if (!bSend(run, r, budget, s)) return false;
            }
        }
        return true;
    });
    // Later drawing of every kind is clipped by the scissor: it goes back
    // to the whole plane.
    if (ok && r.room(3, budget)) {
        *r.cursor()++ = kScissorPacketHeader;
        *r.cursor()++ = 0;
        *r.cursor()++ = kWholePlane;
    }
    return ok;
}

// `vTextUncached`: per clip rectangle its scissor, then each touching glyph
// from the engine's image in a packet of its own.
bool bTextUncached(TextRun& run, const GLYPHPOS* gp, uint32_t count, CLIPOBJ* pco) {
    const bool placed = run.placed;
    const POINTL pen = run.pen;
    auto pass = [&](const RECTL& logical) {
        const RECTL clip = rclTurned(run, logical);
        uint32_t* c = pEnterQueue(run.pdev, 3);
        if (!c) return false;
        vWriteScissor(c, clip);
        vLeaveQueue(run.pdev, c);
        run.placed = placed;
        run.pen = pen;
        for (uint32_t i = 0; i < count; ++i) {
            GlyphSend s{};
            if (!bImageSend(run, pImage(gp[i]), ptlNext(run, gp[i]), &s, false) || !bTouches(s.touch, clip)) continue;
            Reservation r(run.pdev);
            if (!bSend(run, r, s.dwords + 3, s)) return false;
        }
        return true;
    };
    bool ok;
    if (!pco || pco->iDComplexity == DC_TRIVIAL) {
        ok = pass({0, 0, kPlaneEdge, kPlaneEdge});
    } else {
        ok = bEnumClipBatches(pco, [&](const RECTL* rects, uint32_t n) {
            for (uint32_t k = 0; k < n; ++k)
                if (!pass(rects[k])) return false;
            return true;
        });
        if (uint32_t* c = pEnterQueue(run.pdev, 3)) {
            *c++ = kScissorPacketHeader;
            *c++ = 0;
            *c++ = kWholePlane;
            vLeaveQueue(run.pdev, c);
        }
    }
    return ok;
}

// ---- the opaque rectangle ----
// Multi-rectangle fill packets over reservations of min(L, 4 x rectangles
// left in the batch + 4) dwords.
class OpaqueWriter {
public:
    OpaqueWriter(PDEV* pdev, const OffscreenBlock* b, uint32_t colour) : pdev_(pdev), block_(b), colour_(colour) {}
    bool add(const RECTL& r, uint32_t leftInBatch) {
        if (start_ && uint32_t(c_ - start_) + 2 >= size_ && !close()) return false;
        if (!start_) {
            size_ = std::min(ulReservationLimit(pdev_), 4 * leftInBatch + 4);
            start_ = c_ = pEnterQueue(pdev_, size_);
            if (!start_) return false;
            ++c_;
            *c_++ = (pdev_->ulBltControl & ~0x20u) | 0xF00002;
            *c_++ = block_->pitchOffset;
            *c_++ = colour_;
        }
        *c_++ = uint32_t(r.left) << 16 | (uint32_t(r.top) & 0xFFFF);
        *c_++ = uint32_t(r.right - r.left) << 16 | uint32_t(r.bottom - r.top);
        return true;
    }
    bool close() {
        if (!start_) return true;
        *start_ = kOpaqueHeader | uint32_t(c_ - start_ - 2) << 16;
        vLeaveQueue(pdev_, c_);
        start_ = c_ = nullptr;
        return true;
    }

private:
    PDEV* pdev_;
    const OffscreenBlock* block_;
    uint32_t colour_;
    uint32_t size_ = 0;
    uint32_t* start_ = nullptr;
    uint32_t* c_ = nullptr;
};

bool bOpaque(const TextRun& run, CLIPOBJ* pco, const RECTL& opaque, uint32_t colour) {
    OpaqueWriter w(run.pdev, run.block, colour);
    auto one = [&](const RECTL& r, uint32_t left) { return bEmpty(r) || w.add(rclTurned(run, r), left); };
    bool ok;
    if (!pco || pco->iDComplexity == DC_TRIVIAL) {
        ok = one(opaque, 1);
    } else {
        ok = bEnumClipBatches(pco, [&](const RECTL* rects, uint32_t n) {
            for (uint32_t k = 0; k < n; ++k) {
                RECTL r{};
                if (bIntersectRectl(rects[k], opaque, &r) && !one(r, n - k)) return false;
            }
            return true;
        });
    }
    return w.close() && ok;
}

// ---- the checks ----
uint32_t ulTurnedDwords(const GLYPHBITS* g) {
    return uint32_t(((int64_t(g->sizlBitmap.cx) * g->sizlBitmap.cy + 7) / 8 + 3) / 4);
}

// A rotated string goes whole to the engine when any of its glyphs, turned
// and packed, would not fit one packet: only the first would be checked
// otherwise, and a later one could not be sent.
bool bRotatedGlyphsFit(STROBJ* pstro, uint32_t limit) {
    auto fits = [&](const GLYPHPOS* gp, uint32_t n) {
        for (uint32_t i = 0; i < n; ++i)
            if (const GLYPHBITS* g = pImage(gp[i]); g && ulTurnedDwords(g) + 3 > limit) return false;
        return true;
    };
    if (pstro->pgp) return fits(pstro->pgp, pstro->cGlyphs);
    bool ok = true;
    STROBJ_vEnumStart(pstro);
    for (bool more = true; more && ok;) {
        uint32_t n = 0;
        GLYPHPOS* gp = nullptr;
        more = STROBJ_bEnum(pstro, &n, &gp) != 0;
        ok = fits(gp, n);
    }
    STROBJ_vEnumStart(pstro);
    return ok;
}

bool bSolid(const BRUSHOBJ* b) { return b && b->iSolidColor != kBrushNotSolid; }

// The engine draws it, on the punt surface over the block (a rotated
// block's over its logical-layout copy of the area the text covers).
BOOL bTextFallback(PDEV* pdev, SURFOBJ* pso, STROBJ* pstro, FONTOBJ* pfo, CLIPOBJ* pco, RECTL* prclExtra,
                   RECTL* prclOpaque, BRUSHOBJ* pboFore, BRUSHOBJ* pboOpaque, POINTL* pptlOrg, MIX mix) {
    if (!(pdev->flStatus & kStatusSurfaceEnabled)) return FALSE;
    const auto* ds = static_cast<const DeviceSurface*>(pso->dhsurf);
    const RECTL box = prclOpaque ? *prclOpaque : pstro->rclBkGround;
    RECTL area{};
    if (!bIntersectRectl(box, {0, 0, ds->cx, ds->cy}, &area)) area = {};
    const auto* b = static_cast<const OffscreenBlock*>(ds->storage);
    if ((b->flags & kObRotated) && bEmpty(area)) return TRUE;
    PuntSurfaces punt{};
    if (!vPuntPrepare(pdev, pso, nullptr, &punt, &area)) {
        vPuntFinish(pdev, &punt);
        vEndBlockAccess(pdev);
        return FALSE;
    }
    if (rqm::RqmQueue* q = DrawQueue(pdev)) rqm::RqmQsFlush(nullptr, q);
    pdev->ulCopyGuard = 0;
    const BOOL ok = EngTextOut(punt.trg, pstro, pfo, pco, prclExtra, prclOpaque, pboFore, pboOpaque, pptlOrg, mix);
    vEndBlockAccess(pdev);
    vPuntFinish(pdev, &punt);
    return ok;
}

// Hands each batch of the string's glyph positions to `draw`.
template <typename Draw>
bool bEachBatch(STROBJ* pstro, Draw&& draw) {
    if (pstro->pgp) return pstro->cGlyphs == 0 || draw(pstro->pgp, pstro->cGlyphs);
    STROBJ_vEnumStart(pstro);
    for (bool more = true; more;) {
        uint32_t n = 0;
        GLYPHPOS* gp = nullptr;
        more = STROBJ_bEnum(pstro, &n, &gp) != 0;
        if (n && gp && !draw(gp, n)) return false;
    }
    return true;
}

}  // namespace

RECTL rclGlyphInkBox(const GLYPHBITS* g) {
    const int32_t cx = g->sizlBitmap.cx, cy = g->sizlBitmap.cy;
    const uint32_t pitch = ulRowBytes(cx);
    RECTL box{cx, cy, 0, 0};
    for (int32_t y = 0; y < cy; ++y)
        for (int32_t x = 0; x < cx; ++x)
            if (bBit(g->aj, pitch, x, y)) {
                box.left = std::min(box.left, x);
                box.top = std::min(box.top, y);
                box.right = std::max(box.right, x + 1);
                box.bottom = std::max(box.bottom, y + 1);
            }
    return bEmpty(box) ? RECTL{0, 0, 0, 0} : box;
}

GlyphCache* pCreateGlyphCache(PDEV* pdev) {
    auto* cache = static_cast<GlyphCache*>(
        rqm::RqmAllocMem(nullptr, nullptr, &pdev->ownerWord, 1, sizeof(GlyphCache), kCacheTag));
    if (!cache) return nullptr;
    std::memset(static_cast<void*>(cache), 0, sizeof(GlyphCache));
    cache->pdev = pdev;
    cache->sentinel.hg = kGlyphSentinel;
    for (GlyphEntry*& b : cache->buckets) b = &cache->sentinel;
    return cache;
}

void vFreeGlyphCache(GlyphCache* cache) {
    if (!cache) return;
    PDEV* pdev = cache->pdev;
    for (GlyphChunk* c = cache->chunks; c;) {
        GlyphChunk* next = at<GlyphChunk>(c->next);
        rqm::RqmFreeMem(nullptr, nullptr, &pdev->ownerWord, c, kChunkTag);
        c = next;
    }
    rqm::RqmFreeMem(nullptr, nullptr, &pdev->ownerWord, cache, kCacheTag);
}

GlyphEntry* pFindGlyph(GlyphCache* cache, HGLYPH hg) {
    GlyphEntry* e = cache->buckets[hg & 0xFF];
    while (e->hg < hg) e = at<GlyphEntry>(e->next);
    return e != &cache->sentinel && e->hg == hg ? e : nullptr;
}

GlyphEntry* pCacheGlyph(PDEV* pdev, GlyphCache* cache, const GLYPHPOS* gp) {
    const GLYPHBITS* g = pImage(*gp);
    if (!g || g->sizlBitmap.cx < 0 || g->sizlBitmap.cy < 0) return nullptr;
    const RECTL ink = rclGlyphInkBox(g);
    const int32_t w = ink.right - ink.left, h = ink.bottom - ink.top;
    const uint32_t dwords = ulPackedDwords(w, h), size = ulGlyphEntryBytes(dwords);
    if (size > kGlyphChunkBytes - sizeof(GlyphChunk)) return nullptr;
    if (cache->bytesLeft < size) {
        auto* chunk = static_cast<GlyphChunk*>(
            rqm::RqmAllocMem(nullptr, nullptr, &pdev->ownerWord, 1, kGlyphChunkBytes, kChunkTag));
        if (!chunk) return nullptr;
        chunk->pdev = addressOf(pdev);
        chunk->next = addressOf(cache->chunks);
        cache->chunks = chunk;
        cache->cursor = reinterpret_cast<uint8_t*>(chunk + 1);
        cache->bytesLeft = kGlyphChunkBytes - sizeof(GlyphChunk);
    }
    auto* e = reinterpret_cast<GlyphEntry*>(cache->cursor);
    e->hg = gp->hg;
    e->x = g->ptlOrigin.x + ink.left;
    e->y = g->ptlOrigin.y + ink.top;
    e->cx = w;
    e->cy = h;
    e->dwords = dwords;
    e->sizeWord = uint32_t(h) << 16 | uint32_t(w);
    // Bits are stored turned only for a desktop that is laid out turned: a
    // rotation code alone (kept when turning is switched off) must not turn
    // text drawn on an unturned target.
    const bool turned = ulRotationCode(pdev) != 0 && !(pdev->flCaps & kCapsNoRotation);
    if (w > 0 && turned && RotMono(pdev)) {
        int32_t tw = 0, th = 0;
        if (!bTurnAndPack(pdev, g, ink.left, ink.top, w, h, e->bits(), &tw, &th)) return nullptr;
        e->sizeWord = uint32_t(th) << 16 | uint32_t(tw);
    } else {
        vPackGlyphBits(e->bits(), g->aj, ulRowBytes(g->sizlBitmap.cx), ink.left, ink.top, w, h);
    }
    cache->cursor += size;
    cache->bytesLeft -= size;
    // Into its bucket before the first entry with a larger handle.
    GlyphEntry*& head = cache->buckets[gp->hg & 0xFF];
    if (head->hg > gp->hg) {
        e->next = addressOf(head);
        head = e;
    } else {
        GlyphEntry* prev = head;
        while (at<GlyphEntry>(prev->next)->hg < gp->hg) prev = at<GlyphEntry>(prev->next);
        e->next = prev->next;
        prev->next = addressOf(e);
    }
    return e;
}

}  // namespace hlxq

using namespace hlxq;

// Draws a string on a video-memory surface with the 2D engine (an opaque
// rectangle first), or hands it to the engine.
extern "C" BOOL DrvTextOut(SURFOBJ* pso, STROBJ* pstro, FONTOBJ* pfo, CLIPOBJ* pco, RECTL* prclExtra,
                           RECTL* prclOpaque, BRUSHOBJ* pboFore, BRUSHOBJ* pboOpaque, POINTL* pptlOrg, MIX mix) {
    if (!pso || !pstro) return FALSE;
    auto* ds = static_cast<DeviceSurface*>(pso->dhsurf);
    if (!ds) return EngTextOut(pso, pstro, pfo, pco, prclExtra, prclOpaque, pboFore, pboOpaque, pptlOrg, mix);
    if (!(ds->flags & kDsVideo)) {
        auto* dib = static_cast<SURFOBJ*>(ds->storage);
        return dib ? EngTextOut(dib, pstro, pfo, pco, prclExtra, prclOpaque, pboFore, pboOpaque, pptlOrg, mix)
                   : FALSE;
    }
    auto* pdev = static_cast<PDEV*>(ds->pdev);
    const auto* block = static_cast<const OffscreenBlock*>(ds->storage);
    if (!pdev || !block) return FALSE;
    const bool rotated = (block->flags & kObRotated) != 0;
    TextRun run{pdev, block, ds->cx, ds->cy, rotated, nullptr, pstro->ulCharInc, ulReservationLimit(pdev), false, {}};
    const bool accelerated = !(pdev->flCaps & kCapsNoTextOut) &&
                             !((block->flags & kObTypeBit9) && (pdev->flCaps2 & kCaps2NoType2Targets)) &&
                             DrawQueue(pdev) && (pdev->flStatus & kStatusSurfaceEnabled) && bSolid(pboFore) &&
                             (!prclOpaque || bSolid(pboOpaque)) &&
                             (!rotated || (RotRect(pdev) && RotMono(pdev) && bRotatedGlyphsFit(pstro, run.limit)));
    if (!accelerated)
        return bTextFallback(pdev, pso, pstro, pfo, pco, prclExtra, prclOpaque, pboFore, pboOpaque, pptlOrg, mix);

    if (pdev->psoSwapShadow && pdev->primary == ds) {
        RECTL box = prclOpaque ? *prclOpaque : pstro->rclBkGround;
        if (!bInsideSwapWindow(pdev, &box, nullptr))
            EngTextOut(pdev->psoSwapShadow, pstro, pfo, pco, prclExtra, prclOpaque, pboFore, pboOpaque, pptlOrg,
                       mix);
    }
    pdev->ulCopyGuard = 0;
    // Whatever the 2D engine could not draw, the engine draws whole: the
    // packets already sent only paint what it paints again.
    auto punt = [&] {
        return bTextFallback(pdev, pso, pstro, pfo, pco, prclExtra, prclOpaque, pboFore, pboOpaque, pptlOrg, mix);
    };
    if (prclOpaque && !bOpaque(run, pco, *prclOpaque, pboOpaque->iSolidColor)) return punt();

    const RECTL& bk = pstro->rclBkGround;
    const bool uncached = !pfo || pfo->cxMax > uint32_t(kMaxCachedGlyphPixels) ||
                          bk.bottom - bk.top > kMaxCachedGlyphPixels || (pdev->flCaps & kCapsUncachedText);
    if (!uncached) {
        auto* cache = static_cast<GlyphCache*>(pfo->pvConsumer);
        if (!cache) {
            cache = pCreateGlyphCache(pdev);
            pfo->pvConsumer = cache;
        }
        // A cache of another PDEV's may hold bits turned for another display.
        run.cache = cache && cache->pdev == pdev ? cache : nullptr;
    }
    const bool padded = !run.cache && !rotated;
    uint32_t* c = pEnterQueue(pdev, 7);
    if (!c) return punt();
    *c++ = kTextSetUpHeader;
    *c++ = (pdev->ulBltControl & 0xF8FFDFFF) | 0xCC1002 | (padded ? kTextBytePadded : kTextPacked) | 8;
    *c++ = block->pitchOffset;
    *c++ = 0;
    *c++ = kWholePlane;
    *c++ = pboFore->iSolidColor;
    *c++ = 0;
    vLeaveQueue(pdev, c);

    const bool trivial = !pco || pco->iDComplexity == DC_TRIVIAL;
    const bool ok = bEachBatch(pstro, [&](const GLYPHPOS* gp, uint32_t n) {
        if (!run.cache) return bTextUncached(run, gp, n, pco);
        return trivial ? bTextCached(run, gp, n) : bTextCachedClipped(run, gp, n, pco);
    });
    return ok ? TRUE : punt();
}

// Forgets a font: its glyph cache goes.
extern "C" void DrvDestroyFont(FONTOBJ* pfo) {
    if (!pfo || !pfo->pvConsumer) return;
    vFreeGlyphCache(static_cast<GlyphCache*>(pfo->pvConsumer));
    pfo->pvConsumer = nullptr;
}
