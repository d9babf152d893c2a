// The engine's software rasteriser: block transfers between engine bitmaps
// (1 to 32 bits per pixel) with any ROP4, a 1-bit mask, solid and pattern
// brushes and colour translation, clipped by a clip object. The ROP3 is
// evaluated bitwise from its byte, as the hardware does, so no ROP has a
// special case.
#include <algorithm>
#include <mutex>

#include "platform/core/pixels.h"
#include "platform/core/rop.h"
#include "platform/engine/engine_state.h"

using namespace platform;
using platform::engine::BltRecord;
using platform::engine::detail::Log;

namespace {

// The BMF_ formats and their pixel sizes.
struct FormatRow {
    uint32_t format;
    uint32_t bits;
};
// Read in both directions, by BitsPerPixel and FormatOfBits, so neither a format nor a size may
// appear twice.
constexpr FormatRow kFormats[] = {
    {BMF_1BPP, 1}, {BMF_4BPP, 4}, {BMF_8BPP, 8}, {BMF_16BPP, 16}, {BMF_24BPP, 24}, {BMF_32BPP, 32},
};

const PixelAccess* pixelsOf(const SURFOBJ* so) {
    // Null for a missing surface as well as for an unknown format, so one test in the callers
    // covers both.
    return so ? PixelAccessOf(engine::detail::BitsPerPixel(so->iBitmapFormat)) : nullptr;
}

uint8_t* rowOf(const SURFOBJ* so, int32_t y) {
    // The offset is signed, so a negative lDelta walks upwards through memory.
    return static_cast<uint8_t*>(so->pvScan0) + ptrdiff_t(y) * so->lDelta;
}

// The source pixels the blit reads, translated to the target's format and
// taken before anything is written, so a source that overlaps the target
// reads as it was.
struct SourceImage {
    std::vector<uint32_t> pixels;
    // Pixels per row. The image holds just the clipped area, so its indexes count from the area's
    // top left corner and not from the target's.
    int32_t width = 0;
};

uint32_t translate(XLATEOBJ* pxlo, uint32_t v) {
    if (!pxlo || (pxlo->flXlate & XO_TRIVIAL)) return v;
    // A value past the end of the table becomes 0 and is not looked up.
    if ((pxlo->flXlate & XO_TABLE) && pxlo->pulXlate) return v < pxlo->cEntries ? pxlo->pulXlate[v] : 0;
    return XLATEOBJ_iXlate(pxlo, v);
}

std::mutex& logLock() {
    // Guards bltLog, which BltLog and ClearBltLog may touch while blits are being recorded.
    static std::mutex* m = new std::mutex();
    return *m;
}
std::vector<BltRecord>& bltLog() {
    static auto* v = new std::vector<BltRecord>();
    return *v;
}

// The arguments of EngBitBlt made regular: the rectangle is ordered, missing points are (0, 0) and
// the ROP4 is cut to 16 bits, so run need not check for these.
struct Blit {
    SURFOBJ* trg;
    SURFOBJ* src;
    SURFOBJ* mask;
    CLIPOBJ* pco;
    XLATEOBJ* pxlo;
    RECTL rect;
    POINTL srcAt, maskAt, brushAt;
    BRUSHOBJ* pbo;
    uint32_t rop4;
};

// Does the transfer. False means that something the ROPs need is missing or has an unusable
// format, and this is settled before any pixel is written.
bool run(const Blit& b) {
    const PixelAccess* tf = pixelsOf(b.trg);
    if (!tf || !b.trg->pvScan0) return false;
    // The low byte is the foreground ROP, the high byte the background one. 0xAACC copies the
    // source where the mask is 1 and keeps the target where it is 0.
    const uint8_t fg = static_cast<uint8_t>(b.rop4), bg = static_cast<uint8_t>(b.rop4 >> 8);
    // Operands are demanded only if a ROP reads them: 0xF0F0 uses the pattern alone, so a fill can
    // pass neither source nor mask.
    const bool masked = fg != bg;
    const bool source = RopUsesSource(fg) || RopUsesSource(bg);
    const bool pattern = RopUsesPattern(fg) || RopUsesPattern(bg);
    const PixelAccess* sf = source ? pixelsOf(b.src) : nullptr;
    const PixelAccess* mf = masked ? pixelsOf(b.mask) : nullptr;
    if (source && (!sf || !b.src->pvScan0)) return false;
    if (masked && (!mf || mf->bits != 1 || !b.mask->pvScan0)) return false;
    if (pattern && !b.pbo) return false;

    // The area: the target rectangle inside the target, and inside the
    // source and the mask where they are read.
    RECTL area = engine::IntersectRects(b.rect, {0, 0, b.trg->sizlBitmap[0], b.trg->sizlBitmap[1]});
    // Turns the bounds of another surface into target coordinates and cuts the area to them. With
    // rect.left = 100, at.x = 20 and a width of 64, dx is -80 and the target columns allowed are
    // 80 to 143.
    auto within = [&](const SURFOBJ* so, POINTL at) {
        const int32_t dx = at.x - b.rect.left, dy = at.y - b.rect.top;
        area = engine::IntersectRects(area, {-dx, -dy, so->sizlBitmap[0] - dx, so->sizlBitmap[1] - dy});
    };
    if (source) within(b.src, b.srcAt);
    if (masked) within(b.mask, b.maskAt);
    // Being clipped away completely counts as success.
    if (engine::EmptyRect(area)) return true;

    std::vector<uint32_t> brush;
    int32_t bw = 1, bh = 1;
    if (pattern) {
        if (b.pbo->iSolidColor != kBrushNotSolid) {
            // A solid colour becomes a 1 x 1 pattern, so the pixel loop treats both kinds of brush
            // alike.
            brush = {b.pbo->iSolidColor};
        } else if (!engine::detail::BrushPattern(b.pbo, &brush, &bw, &bh)) {
            return false;
        }
    }

    SourceImage image;
    if (source) {
        image.width = area.right - area.left;
        image.pixels.resize(size_t(image.width) * size_t(area.bottom - area.top));
        // The area may start inside the rectangle, so the source start moves by the same amount.
        const int32_t sx = b.srcAt.x + area.left - b.rect.left, sy = b.srcAt.y + area.top - b.rect.top;
        for (int32_t y = 0; y < area.bottom - area.top; ++y) {
            const uint8_t* row = rowOf(b.src, sy + y);
            for (int32_t x = 0; x < image.width; ++x)
                image.pixels[size_t(y) * size_t(image.width) + size_t(x)] = translate(b.pxlo, sf->get(row, sx + x));
        }
    }

    // Without a clip the whole area is drawn as one rectangle; a clip object that yields no
    // rectangles draws nothing.
    const std::vector<RECTL> clip =
        !b.pco || b.pco->iDComplexity == DC_TRIVIAL ? std::vector<RECTL>{area} : engine::ClipRects(b.pco);
    for (const RECTL& c : clip) {
        const RECTL r = engine::IntersectRects(area, c);
        if (engine::EmptyRect(r)) continue;
        for (int32_t y = r.top; y < r.bottom; ++y) {
            uint8_t* row = rowOf(b.trg, y);
            const uint8_t* maskRow = masked ? rowOf(b.mask, b.maskAt.y + y - b.rect.top) : nullptr;
            // The remainder of a negative number is negative in C++, so bh is added before the
            // second one. At 3 rows above the brush origin with bh = 8, -3 becomes 5, and the
            // pattern repeats unbroken across the origin.
            const int32_t py = ((y - b.brushAt.y) % bh + bh) % bh;
            for (int32_t x = r.left; x < r.right; ++x) {
                const uint32_t s =
                    source ? image.pixels[size_t(y - area.top) * size_t(image.width) + size_t(x - area.left)] : 0;
                const int32_t px = ((x - b.brushAt.x) % bw + bw) % bw;
                const uint32_t p = pattern ? brush[size_t(py) * size_t(bw) + size_t(px)] : 0;
                // The low byte applies where the mask is 1, the high byte where it is 0.
                const uint8_t rop = masked && !mf->get(maskRow, b.maskAt.x + x - b.rect.left) ? bg : fg;
                // The target pixel is read just before it is replaced, since the ROP may depend on
                // it.
                tf->put(row, x, Rop3(rop, p, s, tf->get(row, x)));
            }
        }
    }
    return true;
}

}  // namespace

namespace platform::engine::detail {

uint32_t BitsPerPixel(uint32_t format) {
    for (const FormatRow& r : kFormats)
        if (r.format == format) return r.bits;
    // 0 marks an unknown format.
    return 0;
}

// Does no clipping, so x and y must lie inside the surface. An unknown format writes nothing.
void PutPixel(SURFOBJ* so, int32_t x, int32_t y, uint32_t value) {
    if (const PixelAccess* f = pixelsOf(so)) f->put(rowOf(so, y), x, value);
}

}  // namespace platform::engine::detail

namespace platform::engine {

uint32_t FormatOfBits(uint32_t bitsPerPixel) {
    for (const FormatRow& r : kFormats)
        if (r.bits == bitsPerPixel) return r.format;
    return 0;
}

}  // namespace platform::engine

extern "C" BOOL EngBitBlt(SURFOBJ* psoTrg, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo,
                          RECTL* prclTrg, POINTL* pptlSrc, POINTL* pptlMask, BRUSHOBJ* pbo, POINTL* pptlBrush,
                          ROP4 rop4) {
    BOOL ok = FALSE;
    BltRecord record;
    record.rop4 = rop4 & 0xFFFF;
    if (psoTrg && prclTrg) {
        const RECTL& r = *prclTrg;
        // A flipped rectangle is put in order, not mirrored: the source point then belongs to its
        // top left corner.
        Blit b{psoTrg, psoSrc, psoMask, pco, pxlo,
               {std::min(r.left, r.right), std::min(r.top, r.bottom), std::max(r.left, r.right),
                std::max(r.top, r.bottom)},
               pptlSrc ? *pptlSrc : POINTL{0, 0}, pptlMask ? *pptlMask : POINTL{0, 0},
               pptlBrush ? *pptlBrush : POINTL{0, 0}, pbo, rop4 & 0xFFFF};
        ok = run(b) ? TRUE : FALSE;
        record.target = psoTrg->hsurf;
        record.targetScan0 = psoTrg->pvScan0;
        record.targetDelta = psoTrg->lDelta;
        // The log keeps the rectangle as the caller gave it, before ordering and clipping.
        record.rect = r;
    }
    if (psoSrc) {
        record.source = psoSrc->hsurf;
        record.sourceScan0 = psoSrc->pvScan0;
    }
    // Failed calls are recorded too, including those without a target or rectangle, whose fields
    // keep their defaults.
    record.drawn = ok;
    {
        std::lock_guard<std::mutex> g(logLock());
        bltLog().push_back(record);
    }
    Log("EngBitBlt(0x%X <- 0x%X, rop4 0x%04X, (%d, %d, %d, %d)) = %d", record.target, record.source, record.rop4,
        record.rect.left, record.rect.top, record.rect.right, record.rect.bottom, ok);
    return ok;
}

extern "C" BOOL EngCopyBits(SURFOBJ* psoDst, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclDst,
                            POINTL* pptlSrc) {
    // ROP 0xCC in both bytes copies the source and reads neither mask nor brush.
    return EngBitBlt(psoDst, psoSrc, nullptr, pco, pxlo, prclDst, pptlSrc, nullptr, nullptr, nullptr, 0xCCCC);
}

namespace platform::engine {

std::vector<BltRecord> BltLog() {
    std::lock_guard<std::mutex> g(logLock());
    // Returns a copy made under the lock, so later blits do not change what the caller holds.
    return bltLog();
}

void ClearBltLog() {
    std::lock_guard<std::mutex> g(logLock());
    bltLog().clear();
}

}  // namespace platform::engine
