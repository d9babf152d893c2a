// DrvStretchBlt: the source block is bound as a texture and the target block
// as the render target; each clip rectangle gets one scissored rectangle
// mapping the whole source rectangle onto the whole target rectangle,
// sampled by the nearest texel. Masks, halftoning, shrinking outside
// COLORONCOLOR, mirrored targets and sources outside video memory go to
// EngStretchBlt over the punt surfaces.
#include "display/driver/stretch.h"

#include <algorithm>

#include "display/driver/alpha.h"
#include "display/driver/bitblt.h"
#include "display/driver/draw_queue.h"
#include "display/driver/offscreen.h"
#include "display/driver/punt.h"
#include "display/driver/rotation.h"

namespace hlxq {

namespace {

// Scales one video-memory block onto another with the 3D engine, or hands the stretch to
// EngStretchBlt. bInitStretch picks the set-up, draw and finish routines for the chip group into
// the PDEV's periphery slots. DrvStretchBlt decides whether they can serve a call, then runs
// set-up once, draw for each batch of clip rectangles and finish once; the 3D state written by
// set-up has to last across the batches. A refused set-up leaves the queue unwritten, so the call
// can still go to bPuntStretch.
constexpr uint32_t kNoFormat = 0xFFFFFFFF;
constexpr uint32_t kScissorOn = 0x10000000;

// Ties a chip group to its own set-up and finish; vStretchDraw is common to the groups listed. A
// group without a row makes bInitStretch fail.
struct StretchRow {
    ChipGroup group;
    bool (*setup)(PDEV*, const OffscreenBlock*, const OffscreenBlock*, const RECTL&, const RECTL&);
    void (*finish)(PDEV*);
};
constexpr StretchRow kStretchRows[] = {
    {ChipGroup::A, bStretchSetupA, vBlendEndA},
    {ChipGroup::B, bStretchSetupB, vStretchFinishB},
    {ChipGroup::Image, bStretchSetupB, vStretchFinishB},
};

// Takes two dwords of the reservation, header and value, and returns the advanced cursor, which
// the caller must keep.
uint32_t* put(uint32_t* c, uint32_t reg, uint32_t value) {
    *c++ = ulType0(reg);
    *c++ = value;
    return c;
}

// The words both set-ups take from the two blocks.
struct StretchTerms {
    uint32_t dstOffset, dstPitch, dstSize, srcOffset, srcSize, srcPitch, texFormat, dstFormat;
};
// Derives the register values from the blocks before queue space is taken, so an unusable format
// on either side fails with nothing to undo.
bool bTerms(const OffscreenBlock* src, const OffscreenBlock* dst, StretchTerms* t) {
    const uint32_t tex = ulTexFormatCode(uint32_t(src->formatCode));
    if (tex == kNoFormat || dst->formatField == kNoFormat) return false;
    const bool dstMacro = dst->flags & kObMacroTiled, srcMacro = src->flags & kObMacroTiled;
    // The shift keeps the low 22 bits, an offset in 1 KiB units, and pushes the pitch bits out at
    // the top: a field of 0x400 becomes byte offset 0x100000.
    t->dstOffset = dst->pitchOffset << 10;
    t->dstPitch = dst->pitchPixels | (dstMacro ? 0x10000 : 0);
    // Sizes are stored less one, height in the high half: 1024 x 768 gives 0x02FF03FF.
    t->dstSize = (dst->height - 1) << 16 | (dst->width - 1);
    t->srcOffset = (src->pitchOffset << 10) | (srcMacro ? 4 : 0);
    t->srcSize = (src->height - 1) << 16 | (src->width - 1);
    // The pitch field starts at bit 22, so shifting by 16 leaves it multiplied by 64. A field of
    // 64 yields 4096, and 4064 is written.
    t->srcPitch = ((src->pitchOffset >> 16) & 0x3FC0) - 32;
    t->texFormat = tex | 0x80;
    t->dstFormat = dst->formatField;
    return true;
}

// Carries the arguments of one DrvStretchBlt call through the punt's void pointer. It holds the
// caller's pointers, not copies, so it is good for the length of that call.
struct StretchCall {
    SURFOBJ* dst;
    SURFOBJ* src;
    SURFOBJ* mask;
    CLIPOBJ* pco;
    XLATEOBJ* pxlo;
    COLORADJUSTMENT* pca;
    POINTL* htOrg;
    RECTL* prclDst;
    RECTL* prclSrc;
    POINTL* maskAt;
    uint32_t mode;
};

// Draws on the surfaces the punt hands in, not on c->dst and c->src; the rectangles and the other
// arguments are the caller's originals.
BOOL engineStretch(SURFOBJ* trg, SURFOBJ* src, void* context) {
    auto* c = static_cast<StretchCall*>(context);
    return EngStretchBlt(trg, src, c->mask, c->pco, c->pxlo, c->pca, c->htOrg, c->prclDst, c->prclSrc, c->maskAt,
                         c->mode);
}

BOOL bPuntStretch(PDEV* pdev, StretchCall& c) {
    const RECTL area = rclFallbackArea(c.dst, c.pco, *c.prclDst);
    // A mirrored source may run right to left, so the punt gets an ordered rectangle.
    // engineStretch still passes the original one, which keeps the mirroring.
    const RECTL source = rclOrdered(*c.prclSrc);
    return bPuntTwo(pdev, c.dst, c.src, area, source, engineStretch, &c);
}

}  // namespace

bool bInitStretch(PDEV* pdev) {
    PeripherySlots& p = pdev->periphery;
    // Cleared first, so a family without a row is left with null slots, and DrvStretchBlt reads a
    // null set-up as no acceleration.
    p.pfnStretchSetup = nullptr;
    p.pfnStretchDraw = nullptr;
    p.pfnStretchFinish = nullptr;
    p.cStretchRectDwords = 0;
    const ChipGroup group = ChipGroupOf(pdev->ulFamily);
    for (const StretchRow& r : kStretchRows) {
        if (r.group != group) continue;
        p.pfnStretchSetup = r.setup;
        p.pfnStretchDraw = vStretchDraw;
        p.pfnStretchFinish = r.finish;
        p.cStretchRectDwords = kStretchRectDwords;
        return true;
    }
    return false;
}

void vTermStretch(PDEV* pdev) {
    pdev->periphery.pfnStretchSetup = nullptr;
    pdev->periphery.pfnStretchDraw = nullptr;
    pdev->periphery.pfnStretchFinish = nullptr;
}

bool bStretchSetupB(PDEV* pdev, const OffscreenBlock* src, const OffscreenBlock* dst, const RECTL&, const RECTL&) {
    StretchTerms t;
    if (!bTerms(src, dst, &t)) return false;
    // 25 register writes of two dwords each; a write added to the table needs two more here.
    uint32_t* c = pEnterQueue(pdev, 50);
    if (!c) return false;
    const uint32_t writes[][2] = {
        {0x5C5, 15},          {0x57D, 0},          {0x5C8, 0x40000},    {0x70E, 0x1010},     {0xB31, 0},
        {0x705, 0},           {0x70F, t.dstFormat}, {0x710, t.dstOffset}, {0x712, t.dstPitch}, {0x9B0, 0},
        {0x711, t.dstSize},   {0x713, 0x1800001F}, {0x715, 0x91000000}, {0x716, t.texFormat}, {0xB02, 0},
        {0x717, t.srcOffset}, {0x741, t.srcSize},  {0x742, t.srcPitch}, {0xBC0, 0x2800},     {0xBC1, 0x10000},
        {0xBC2, 0x2800},      {0xBC3, 0x10000},    {0x82C, 0x1100},     {0x822, 0},          {0x823, 2},
    };
    for (const auto& w : writes) c = put(c, w[0], w[1]);
    vLeaveQueue(pdev, c);
    return true;
}

bool bStretchSetupA(PDEV* pdev, const OffscreenBlock* src, const OffscreenBlock* dst, const RECTL&, const RECTL&) {
    StretchTerms t;
    if (!bTerms(src, dst, &t)) return false;
    // Three pairs (6), a run of 13 registers with its header (14), a run of two (3) and two pairs
    // (4) make 27.
    uint32_t* c = pEnterQueue(pdev, 27);
    if (!c) return false;
    c = put(c, 0x5C5, 15), c = put(c, 0x57D, 0), c = put(c, 0x5C8, 0x40000);
    // One header covers consecutive registers from 0x70E, its upper half holding the count less
    // one (0xC for 13), so the order of these words decides which register gets which value.
    const uint32_t block[13] = {0x1012,     t.dstFormat, t.dstOffset, t.dstSize, t.dstPitch, 0x1800001F, 0x20101,
                                0x91000000, t.texFormat, t.srcOffset, 0x2800,    0,          0};
    *c++ = 0xC070E;
    for (uint32_t w : block) *c++ = w;
    *c++ = 0x10741;
    *c++ = t.srcSize;
    *c++ = t.srcPitch;
    c = put(c, 0x705, 0), c = put(c, 0x9B0, 0);
    vLeaveQueue(pdev, c);
    return true;
}

// Writes 20 dwords a rectangle: 5 for the scissor and 15 for the draw packet, matching
// kStretchRectDwords. The source and target rectangles arrive already turned, whereas the clip
// rectangles are still logical and are turned here. The budget must cover count rectangles.
void vStretchDraw(PDEV* pdev, const OffscreenBlock* src, const OffscreenBlock* dst, const RECTL& s, const RECTL& d,
                  uint32_t budget, const RECTL* rects, uint32_t count) {
    uint32_t* c = pEnterQueue(pdev, budget);
    if (!c) return;
    // Has to be in scope before the first float conversion and until the last, as kernel code must
    // save the floating-point state before using it.
    FloatSave fp;
    const bool turned = bRotatedBlock(src) && bRotatedBlock(dst);
    RotRectFn rot = turned ? RotRect(pdev) : nullptr;
    int32_t dw = 0, dh = 0;
    if (rot) vSurfaceSize(dst, &dw, &dh);
    // Top right, top left and bottom left, each as target x, y and source x, y; the rectangle's
    // fourth corner follows from these three.
    const float v[3][4] = {{float(d.right), float(d.top), float(s.right), float(s.top)},
                           {float(d.left), float(d.top), float(s.left), float(s.top)},
                           {float(d.left), float(d.bottom), float(s.left), float(s.bottom)}};
    for (uint32_t i = 0; i < count; ++i) {
        RECTL clip = rects[i];
        if (rot) rot(&clip, dw, dh);
        // The scissor's far corner is inclusive, hence the - 1 below: a clip of (10, 20, 110, 70)
        // gives the words 0x0014000A and 0x0045006D.
        c = put(c, 0x9BC, kScissorOn);
        *c++ = 0x10736;
        *c++ = uint32_t(clip.top) << 16 | (uint32_t(clip.left) & 0xFFFF);
        *c++ = uint32_t(clip.bottom - 1) << 16 | (uint32_t(clip.right - 1) & 0xFFFF);
        *c++ = 0xC00D2500;
        *c++ = 0x80;
        *c++ = 0x30138;
        for (const auto& p : v)
            for (float f : p) *c++ = ulFloatWord(f);
    }
    vLeaveQueue(pdev, c);
}

// Seven pairs that switch the scissor off again and reset part of the state bStretchSetupB wrote.
void vStretchFinishB(PDEV* pdev) {
    uint32_t* c = pEnterQueue(pdev, 14);
    if (!c) return;
    const uint32_t writes[][2] = {{0x9BC, 0}, {0x70E, 0}, {0xB31, 0}, {0xBC0, 0}, {0xBC1, 0}, {0xBC2, 0x1000}, {0xBC3, 0}};
    for (const auto& w : writes) c = put(c, w[0], w[1]);
    vLeaveQueue(pdev, c);
}

}  // namespace hlxq

using namespace hlxq;

extern "C" BOOL DrvStretchBlt(SURFOBJ* psoDst, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo,
                              COLORADJUSTMENT* pca, POINTL* pptlHTOrg, RECTL* prclDst, RECTL* prclSrc,
                              POINTL* pptlMask, uint32_t iMode) {
    if (!psoDst || !psoSrc || !prclDst || !prclSrc) return FALSE;
    StretchCall c{psoDst, psoSrc, psoMask, pco, pxlo, pca, pptlHTOrg, prclDst, prclSrc, pptlMask, iMode};
    PDEV* pdev = PdevOf(psoDst);
    // The engine takes these unchanged: the caller's own surfaces, no drain.
    if (psoMask || iMode == HALFTONE)
        return EngStretchBlt(psoDst, psoSrc, psoMask, pco, pxlo, pca, pptlHTOrg, prclDst, prclSrc, pptlMask, iMode);
    // Drawing on the primary that is not inside the swap window is repeated on the shadow. A
    // stretch within the primary reads the shadow as well, so source and target stay a matching
    // pair.
    if (pdev && pdev->psoSwapShadow && psoDst->hsurf == pdev->hsurfPrimary && !bInsideSwapWindow(pdev, prclDst, pco)) {
        RECTL d = *prclDst, s = *prclSrc;
        SURFOBJ* shadow = pdev->psoSwapShadow;
        EngStretchBlt(shadow, psoSrc->hsurf == psoDst->hsurf ? shadow : psoSrc, psoMask, pco, pxlo, pca, pptlHTOrg, &d,
                      &s, pptlMask, iMode);
    }
    const OffscreenBlock* dst = pVideoBlock(psoDst);
    const OffscreenBlock* src = pVideoBlock(psoSrc);
    const RECTL& d = *prclDst;
    const RECTL& s = *prclSrc;
    // Unsigned: a source given right to left is wider than any target.
    const bool grows = uint32_t(s.right - s.left) <= uint32_t(d.right - d.left) &&
                       uint32_t(s.bottom - s.top) <= uint32_t(d.bottom - d.top);
    const PeripherySlots& p = pdev ? pdev->periphery : PeripherySlots{};
    // Shrinking is accepted for COLORONCOLOR alone, since the engine samples the nearest texel.
    // Both blocks must be turned or neither: vStretchDraw maps edges to like edges and cannot turn
    // the picture.
    const bool accelerated = dst && d.left < d.right && d.top < d.bottom && (grows || iMode == COLORONCOLOR) &&
                             !(pdev->flCaps & kCapsNoStretch) && src && p.pfnStretchSetup &&
                             bRotatedBlock(src) == bRotatedBlock(dst);
    // A target without a PDEV, such as a memory bitmap, is punted with the source's.
    if (!accelerated) return bPuntStretch(pdev ? pdev : PdevOf(psoSrc), c);
    RECTL area = d;
    // A rectangle clip that misses the target counts as success, before any state is written.
    if (pco && pco->iDComplexity == DC_RECT && !bIntersectRectl(d, pco->rclBounds, &area)) return TRUE;
    // Copies, because the turn works in place and the caller's rectangles must survive for a punt.
    // Each is turned with its own surface's size; d stays logical for the clip enumeration below.
    RECTL sr = s, dr = d;
    if (bRotatedBlock(dst)) {
        RotRectFn rot = RotRect(pdev);
        int32_t w, h;
        vSurfaceSize(src, &w, &h);
        rot(&sr, w, h);
        vSurfaceSize(dst, &w, &h);
        rot(&dr, w, h);
    }
    if (!p.pfnStretchSetup(pdev, src, dst, sr, dr)) return bPuntStretch(pdev, c);
    const bool complex = pco && pco->iDComplexity == DC_COMPLEX;
    const uint32_t per = p.cStretchRectDwords;
    // A complex clip gets room for up to 50 rectangles, 1000 dwords, if the queue allows that
    // much; other clips need one rectangle, 20 dwords.
    const uint32_t budget = complex ? std::min(ulReservationLimit(pdev), per * 50) : per;
    bForEachClipBatch(pco, d, ulBatchRects(budget, per), [&](const RECTL* rects, uint32_t n) {
        p.pfnStretchDraw(pdev, src, dst, sr, dr, budget, rects, n);
    });
    p.pfnStretchFinish(pdev);
    return TRUE;
}
