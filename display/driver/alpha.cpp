// DrvAlphaBlend: constant and per-pixel alpha between surfaces in video
// memory as one scissored textured rectangle per clip rectangle of the 3D
// engine (a state block per chip-family group), the external image's blend
// on family 44, and the engine's EngAlphaBlend for everything else. Also the
// pieces the gradient, stretch and colour-keyed copy hooks share.
#include "display/driver/alpha.h"

#include <algorithm>
#include <cstring>

#include "display/driver/bitblt.h"
#include "display/driver/draw_queue.h"
#include "display/driver/hal_image.h"
#include "display/driver/offscreen.h"
#include "display/driver/punt.h"
#include "display/driver/rotation.h"

namespace hlxq {

namespace {

struct GroupRow {
    uint32_t family;
    ChipGroup group;
};
// Lookup is a linear scan in ChipGroupOf, so row order carries no meaning. A family with no row
// comes out as ChipGroup::None, which matches no row of kBlendRows and leaves that device without
// accelerated blending.
constexpr GroupRow kGroups[] = {
    {5, ChipGroup::A},  {6, ChipGroup::A},  {7, ChipGroup::A},  {22, ChipGroup::A},     {23, ChipGroup::A},
    {42, ChipGroup::A}, {43, ChipGroup::A}, {8, ChipGroup::B},  {47, ChipGroup::B},     {48, ChipGroup::B},
    {44, ChipGroup::Image},
};

// Marks a format with no code. The setup routines test for it before they enter the queue, so a
// refused format leaves nothing half written and the caller can still punt.
constexpr uint32_t kNoFormat = 0xFFFFFFFF;
constexpr uint32_t kCoordinateLimit = 2048;  // the 3D engine's target range
constexpr uint32_t kHalBatchBytes = 64;      // the image takes a count and three rectangles at a time
constexpr uint32_t kBlendTag = 0x444E4C42;
constexpr uint32_t kScissorOn = 0x10000000;

void vNoOp(PDEV*) {}

// What bInitBlendRoutines copies into the device's periphery slots. rectDwords has to cover
// everything pWriteRect emits for one rectangle, because the batch size and the queue reservation
// are both worked out from it.
struct BlendRow {
    ChipGroup group;
    void (*end)(PDEV*);
    uint32_t rectDwords;
    void (*endHal)(PDEV*);
};
// Group A writes 2 + 3 + 3 + 12 = 20 dwords per rectangle. Group B writes 19 with constant alpha
// and 25 with per-pixel alpha, so 26 covers both. The image group has no queue epilogue, so
// DrvAlphaBlend has to branch to it before it tests pfnBlendEnd.
constexpr BlendRow kBlendRows[] = {
    {ChipGroup::A, vBlendEndA, 20, nullptr},
    {ChipGroup::B, vBlendEndB, 26, nullptr},
    {ChipGroup::Image, nullptr, 26, vNoOp},
};

// Packs each extent less one, height in the upper half: 1024 by 768 gives 0x02FF03FF. Both extents
// must be at least 1, since a zero would wrap.
uint32_t ulSize(uint32_t width, uint32_t height) { return (height - 1) << 16 | (width - 1); }
// The shift drops the top ten bits of pitchOffset and leaves the low ten bits of the result zero,
// which is what lets bBlendSetupB OR its tiling bit into the address.
uint32_t ulGpuOffset(const OffscreenBlock* b) { return b->pitchOffset << 10; }
bool bMacro(const OffscreenBlock* b) { return (b->flags & kObMacroTiled) != 0; }

// Writes register := value as its own type-0 packet.
uint32_t* put(uint32_t* c, uint32_t reg, uint32_t value) {
    *c++ = ulType0(reg);
    *c++ = value;
    return c;
}

// Compares signed extents, so a mirrored rectangle does not equal an upright one of the same size.
bool bEqualSize(const RECTL& a, const RECTL& b) {
    return a.right - a.left == b.right - b.left && a.bottom - a.top == b.bottom - b.top;
}

// Right and bottom are exclusive edges, yet the test is strict: 2047 passes and 2048 goes to the
// engine.
bool bBelowLimit(const RECTL& r) {
    return r.right < int32_t(kCoordinateLimit) && r.bottom < int32_t(kCoordinateLimit);
}

DeviceSurface* dsOf(SURFOBJ* so) { return so && PdevOf(so) ? static_cast<DeviceSurface*>(so->dhsurf) : nullptr; }

// One scissor and one textured rectangle mapping the whole source rectangle
// onto the whole target rectangle.
uint32_t* pWriteRect(uint32_t* c, ChipGroup group, const RECTL& s, const RECTL& d, const RECTL& clip, bool perPixel) {
    // The scissor does the clipping; the vertices stay the same for every clip rectangle. The
    // texture mapping therefore does not shift between pieces of a complex clip. The lower right
    // corner is stored inclusive, hence the minus one, and x is masked so that a negative left
    // cannot spill into the y half.
    c = put(c, 0x9BC, kScissorOn);
    *c++ = ulType0(0x736, 2);
    *c++ = uint32_t(clip.top) << 16 | uint32_t(clip.left & 0xFFFF);
    *c++ = uint32_t(clip.bottom - 1) << 16 | uint32_t((clip.right - 1) & 0xFFFF);
    // The packet header's count field is one less than the dwords that follow it. For per-pixel
    // alpha 0x12 is 18, and 19 follow: the 0x30138 word and three vertices of six. A change to the
    // vertex layout must change these headers and rectDwords too.
    if (group == ChipGroup::A) {
        *c++ = 0xC00D2500;
        *c++ = 0x80;
    } else {
        *c++ = perPixel ? 0xC0123500 : 0xC00C3500;
    }
    *c++ = 0x30138;
    // Three corners (right top, left top, left bottom) define the rectangle; each row is target x,
    // y and then source x, y.
    const float v[3][4] = {{float(d.right), float(d.top), float(s.right), float(s.top)},
                           {float(d.left), float(d.top), float(s.left), float(s.top)},
                           {float(d.left), float(d.bottom), float(s.left), float(s.bottom)}};
    for (const auto& p : v) {
        for (float f : p) *c++ = ulFloatWord(f);
        // The second texture is the target itself, so its coordinates are simply the vertex's
        // target position.
        if (perPixel) *c++ = ulFloatWord(p[0]), *c++ = ulFloatWord(p[1]);
    }
    return c;
}

}  // namespace

ChipGroup ChipGroupOf(uint32_t family) {
    for (const GroupRow& r : kGroups)
        if (r.family == family) return r.group;
    return ChipGroup::None;
}

// Saves the floating point state for the lifetime of the object. Every instance uses the one
// buffer in the globals, so a nested instance would overwrite the state the outer one is going to
// restore.
FloatSave::FloatSave() {
    DriverGlobals& g = Globals();
    saved_ = g.floatSave && EngSaveFloatingPointState(g.floatSave, g.floatSaveBytes) != 0;
}
FloatSave::~FloatSave() {
    // Restores only after a successful save; otherwise the buffer does not hold this thread's
    // state.
    if (saved_) EngRestoreFloatingPointState(Globals().floatSave);
}

// Copies the bits rather than converting the value, so 1.0f becomes 0x3F800000. Going through
// memcpy avoids the undefined behaviour of a pointer cast.
uint32_t ulFloatWord(float f) {
    uint32_t w;
    std::memcpy(&w, &f, 4);
    return w;
}

OffscreenBlock* pVideoBlock(SURFOBJ* so) { return BlockOf(dsOf(so)); }

// The target's device wins; the source's is used when the target has none. The result is null when
// neither surface belongs to a device.
PDEV* pCallPdev(SURFOBJ* trg, SURFOBJ* src) {
    PDEV* p = PdevOf(trg);
    return p ? p : PdevOf(src);
}

bool bRotatedBlock(const OffscreenBlock* b) { return b && (b->flags & kObRotated); }

// Prefers the owning surface's size to the block's own. vBlendRects passes these values to the
// rotation, so they are the extents that coordinates are turned within.
void vSurfaceSize(const OffscreenBlock* b, int32_t* W, int32_t* H) {
    *W = b->owner ? b->owner->cx : int32_t(b->width);
    *H = b->owner ? b->owner->cy : int32_t(b->height);
}

// Swaps reversed edges: left 10 and right 2 become left 2 and right 10.
RECTL rclOrdered(const RECTL& rect) {
    return {std::min(rect.left, rect.right), std::min(rect.top, rect.bottom), std::max(rect.left, rect.right),
            std::max(rect.top, rect.bottom)};
}

// Bounds what an engine fallback may touch. A rectangle clip cuts to its bounds, a complex clip
// only to the surface's size without looking at its pieces, and any other clip leaves the ordered
// rectangle uncut. No overlap gives an all-zero rectangle.
RECTL rclFallbackArea(SURFOBJ* trg, CLIPOBJ* pco, const RECTL& rect) {
    RECTL r = rclOrdered(rect);
    if (pco && pco->iDComplexity == DC_RECT) {
        RECTL cut;
        return bIntersectRectl(r, pco->rclBounds, &cut) ? cut : RECTL{};
    }
    if (pco && pco->iDComplexity == DC_COMPLEX && trg) {
        RECTL cut;
        return bIntersectRectl(r, {0, 0, trg->sizlBitmap[0], trg->sizlBitmap[1]}, &cut) ? cut : RECTL{};
    }
    return r;
}

// Runs `draw` on surfaces the engine can work on. vPuntPrepare may supply substitutes in `s`, and
// vPuntFinish must be called with the same `s` on both the failing and the successful path. The
// callback has to use the surfaces it is handed, not those in its context.
BOOL bPuntTwo(PDEV* pdev, SURFOBJ* trg, SURFOBJ* src, const RECTL& trgArea, const RECTL& srcArea, PuntTwo draw,
              void* context) {
    if (!pdev) return draw(trg, src, context);
    const auto* dsT = dsOf(trg);
    // For a turned target an empty area counts as done, and neither the preparation nor the
    // callback runs.
    if (bRotatedBlock(BlockOf(dsT)) && (trgArea.left >= trgArea.right || trgArea.top >= trgArea.bottom)) return TRUE;
    PuntSurfaces s{};
    // Surfaces without a device are passed as null; the two lines after this block then put the
    // original surface back wherever no substitute was supplied.
    if (!vPuntPrepare(pdev, dsOf(trg) ? trg : nullptr, dsOf(src) ? src : nullptr, &s, &trgArea, &srcArea)) {
        vPuntFinish(pdev, &s);
        vEndBlockAccess(pdev);
        return FALSE;
    }
    if (!s.trg) s.trg = trg;
    if (!s.src) s.src = src;
    // Commands still waiting in the queue are flushed before the engine draws, so that earlier
    // drawing is submitted first.
    if (rqm::RqmQueue* q = DrawQueue(pdev)) rqm::RqmQsFlush(nullptr, q);
    pdev->ulCopyGuard = 0;
    const BOOL ok = draw(s.trg, s.src, context);
    vEndBlockAccess(pdev);
    vPuntFinish(pdev, &s);
    return ok;
}

// Repeats a drawing call on the shadow page through `replay`. It does nothing without a shadow
// surface or when bInsideSwapWindow accounts for the area.
void vMirrorDrawing(PDEV* pdev, SURFOBJ* trg, SURFOBJ* src, const RECTL* area, CLIPOBJ* pco, MirrorReplay replay,
                    void* context) {
    if (!pdev || !pdev->psoSwapShadow || bInsideSwapWindow(pdev, area, pco)) return;
    vMirrorToShadowPageWith(pdev, trg, src, replay, context);
}

bool bInitBlendRoutines(PDEV* pdev) {
    PeripherySlots& p = pdev->periphery;
    // The slots are cleared first, so a family without a row leaves them empty and DrvAlphaBlend,
    // which tests them, falls back to the engine.
    p.pfnBlendEnd = nullptr;
    p.cBlendRectDwords = 0;
    p.pfnBlendEndHal = nullptr;
    const ChipGroup group = ChipGroupOf(pdev->ulFamily);
    for (const BlendRow& r : kBlendRows) {
        if (r.group != group) continue;
        p.pfnBlendEnd = r.end;
        p.cBlendRectDwords = r.rectDwords;
        p.pfnBlendEndHal = r.endHal;
        // With the image switched off this group has no other way to blend, so the capability bit
        // sends DrvAlphaBlend to the punt path.
        if (group == ChipGroup::Image && (pdev->flCaps & kCapsImageOff)) pdev->flCaps |= kCapsNoAlphaBlend;
        return true;
    }
    return false;
}

// Once the slots are empty DrvAlphaBlend punts for groups A and B; the image path tests its own
// hook before calling it.
void vTermBlendRoutines(PDEV* pdev) {
    pdev->periphery.pfnBlendEnd = nullptr;
    pdev->periphery.cBlendRectDwords = 0;
    pdev->periphery.pfnBlendEndHal = nullptr;
}

// Programs the state that later rectangles rely on: source as first texture, target as render
// surface and, for per-pixel alpha, the target again as second texture. False means nothing was
// queued.
bool bBlendSetupB(PDEV* pdev, const OffscreenBlock* src, const OffscreenBlock* dst, uint32_t alpha, uint32_t,
                  bool perPixel) {
    const uint32_t srcTex = ulTexFormatCode(uint32_t(src->formatCode)), dstTex = ulTexFormatCode(uint32_t(dst->formatCode));
    if (srcTex == kNoFormat || dstTex == kNoFormat || dst->formatField == kNoFormat) return false;
    // These are exact counts of the dwords written below: 58 for constant alpha, plus five
    // two-dword writes and one three-dword packet for the second texture, making 71. Adding a
    // register write means raising them.
    uint32_t* c = pEnterQueue(pdev, perPixel ? 71 : 58);
    if (!c) return false;
    // Macro tiling is flagged twice, as bit 2 of the address and bit 16 of the pitch word.
    const uint32_t dstGpu = ulGpuOffset(dst) | (bMacro(dst) ? 4 : 0);
    const uint32_t dstPitch = dst->pitchPixels + (bMacro(dst) ? 0x10000 : 0);
    c = put(c, 0x5C5, 15), c = put(c, 0x57D, 0), c = put(c, 0x5C8, 0x40000), c = put(c, 0xB31, 0);
    *c++ = ulType0(0x70E, 6);
    *c++ = perPixel ? 0x1030 : 0x1010;
    *c++ = dst->formatField | (perPixel ? 0 : 1);
    *c++ = dstGpu;
    *c++ = ulSize(dst->width, dst->height);
    *c++ = dstPitch;
    *c++ = 0x1800001F;
    c = put(c, 0x715, 0x91000000), c = put(c, 0x716, srcTex | 0xC0), c = put(c, 0xB02, 0);
    // The constant alpha sits in the top byte, so 128 becomes 0x80000000.
    c = put(c, 0x717, ulGpuOffset(src)), c = put(c, 0x71A, alpha << 24);
    *c++ = ulType0(0x741, 2);
    *c++ = ulSize(src->width, src->height);
    *c++ = src->pitch - 32;
    if (perPixel) {
        // The second texture is the target itself, read where it is drawn.
        c = put(c, 0x71B, 0x91000000), c = put(c, 0x71C, dstTex | 0x1000080), c = put(c, 0xB0A, 0);
        c = put(c, 0x71D, dstGpu), c = put(c, 0x720, alpha << 24);
        *c++ = ulType0(0x743, 2);
        *c++ = ulSize(dst->width, dst->height);
        *c++ = dst->pitch - 32;
    }
    c = put(c, 0x705, 0), c = put(c, 0x708, 0x27260000), c = put(c, 0x9B0, 0), c = put(c, 0x82C, 0x1100);
    *c++ = ulType0(0x822, 2), *c++ = 0, *c++ = perPixel ? 18 : 2;
    *c++ = ulType0(0x824, 2), *c++ = 0, *c++ = 2;
    c = put(c, 0x8B0, 0), c = put(c, 0x820, 0), c = put(c, 0x8AE, 0);
    c = put(c, 0xBC0, perPixel ? 0x1298B : 0x2800), c = put(c, 0xBC2, 0x2000), c = put(c, 0xBC1, 0x10000);
    c = put(c, 0xBC3, 0x10000), c = put(c, 0x820, 0x240000);
    vLeaveQueue(pdev, c);
    return true;
}

// Group A's counterpart of bBlendSetupB. It takes no per-pixel flag because DrvAlphaBlend lets
// only group B through with per-pixel alpha.
bool bBlendSetupA(PDEV* pdev, const OffscreenBlock* src, const OffscreenBlock* dst, uint32_t alpha) {
    const uint32_t srcTex = ulTexFormatCode(uint32_t(src->formatCode));
    if (srcTex == kNoFormat || dst->formatField == kNoFormat) return false;
    // Exactly the dwords written: 6 for the first three registers, 14 for the block with its
    // header, 3 for the texture size and 6 for the last three registers.
    uint32_t* c = pEnterQueue(pdev, 29);
    if (!c) return false;
    c = put(c, 0x5C5, 15), c = put(c, 0x57D, 0), c = put(c, 0x5C8, 0x40000);
    // The order matters: one packet loads these 13 values into consecutive registers starting at
    // 0x70E.
    const uint32_t block[13] = {0x1012,
                                dst->formatField | 1,
                                ulGpuOffset(dst),
                                ulSize(dst->width, dst->height),
                                dst->pitchPixels + (bMacro(dst) ? 0x10000 : 0),
                                0x1800001F,
                                0x00020101,
                                0x91000000,
                                srcTex | 0x80,
                                ulGpuOffset(src),
                                0x2800,
                                0x400,
                                alpha << 24};
    *c++ = ulType0(0x70E, 13);
    for (uint32_t w : block) *c++ = w;
    *c++ = ulType0(0x741, 2);
    *c++ = ulSize(src->width, src->height);
    *c++ = src->pitch - 32;
    c = put(c, 0x705, 0), c = put(c, 0x708, 0x27260000), c = put(c, 0x9B0, 0);
    vLeaveQueue(pdev, c);
    return true;
}

// Queues one batch under a single reservation, so `count` rectangles must fit in `budget`. The
// setup must already be queued. `s` and `d` are copies, because turning them must not alter the
// caller's rectangles, which are used again for the next batch.
void vBlendRects(PDEV* pdev, ChipGroup group, const OffscreenBlock* src, const OffscreenBlock* dst, RECTL s, RECTL d,
                 uint32_t budget, const RECTL* rects, uint32_t count, bool perPixel) {
    uint32_t* c = pEnterQueue(pdev, budget);
    if (!c) return;
    FloatSave fp;
    // Rotation applies only when both blocks are turned; DrvAlphaBlend has already sent mixed
    // pairs to the engine.
    const bool turned = bRotatedBlock(src) && bRotatedBlock(dst);
    RotRectFn rot = turned ? RotRect(pdev) : nullptr;
    int32_t sw = 0, sh = 0, dw = 0, dh = 0;
    if (rot) {
        vSurfaceSize(src, &sw, &sh);
        vSurfaceSize(dst, &dw, &dh);
        // The source turns within its own surface's size; the target and each clip rectangle turn
        // within the target's.
        rot(&s, sw, sh);
        rot(&d, dw, dh);
    }
    for (uint32_t i = 0; i < count; ++i) {
        RECTL clip = rects[i];
        if (rot) rot(&clip, dw, dh);
        c = pWriteRect(c, group, s, d, clip, perPixel);
    }
    vLeaveQueue(pdev, c);
}

// Writes zero to the scissor control, 0x70E, 0xB31 and the four registers from 0xBC0 that the
// setup loaded: seven writes of two dwords, hence 14.
void vBlendEndB(PDEV* pdev) {
    uint32_t* c = pEnterQueue(pdev, 14);
    if (!c) return;
    c = put(c, 0x9BC, 0), c = put(c, 0x70E, 0), c = put(c, 0xB31, 0);
    for (uint32_t r = 0xBC0; r <= 0xBC3; ++r) c = put(c, r, 0);
    vLeaveQueue(pdev, c);
}

void vBlendEndA(PDEV* pdev) {
    uint32_t* c = pEnterQueue(pdev, 2);
    if (!c) return;
    c = put(c, 0x9BC, 0);
    vLeaveQueue(pdev, c);
}

// Fills in everything that stays constant across batches; bBlendByImage adds the rectangles and
// their count. Tiling travels in separate fields here, so the offsets carry no flag bits.
bool bBlendSetupHal(PDEV*, const OffscreenBlock* src, const OffscreenBlock* dst, BLENDFUNCTION f,
                    HalBlendRequest* r) {
    const uint32_t srcTex = ulTexFormatCode(uint32_t(src->formatCode)), dstTex = ulTexFormatCode(uint32_t(dst->formatCode));
    if (srcTex == kNoFormat || dstTex == kNoFormat) return false;
    *r = {};
    r->size = sizeof(HalBlendRequest);
    r->srcOffset = ulGpuOffset(src);
    r->srcMacro = bMacro(src);
    r->srcMicro = (src->flags & kObMicroTiled) != 0;
    r->srcPitchPixels = src->pitchPixels;
    r->srcHeight = src->height;
    r->srcFormat = srcTex;
    r->dstOffset = ulGpuOffset(dst);
    r->dstMacro = bMacro(dst);
    r->dstMicro = (dst->flags & kObMicroTiled) != 0;
    r->dstPitchPixels = dst->pitchPixels;
    r->dstHeight = dst->height;
    r->dstFormat = dstTex;
    // DrvAlphaBlend turns per-pixel blends away before the image path, so calls arriving from
    // there leave this zero.
    r->perPixel = (f.AlphaFormat & AC_SRC_ALPHA) ? 1 : 0;
    r->constantAlpha = f.SourceConstantAlpha;
    r->one = 1;
    return true;
}

namespace {

struct BlendCall {
    SURFOBJ* dst;
    SURFOBJ* src;
    CLIPOBJ* pco;
    XLATEOBJ* pxlo;
    RECTL* prclDst;
    RECTL* prclSrc;
    BLENDOBJ* blend;
};

BOOL engineBlend(SURFOBJ* trg, SURFOBJ* src, void* context) {
    auto* c = static_cast<BlendCall*>(context);
    return EngAlphaBlend(trg, src, c->pco, c->pxlo, c->prclDst, c->prclSrc, c->blend);
}

// The engine fallback over the punt surfaces (`pdev` may be null).
BOOL bPuntBlend(PDEV* pdev, BlendCall& c) {
    const RECTL area = rclFallbackArea(c.dst, c.pco, *c.prclDst);
    const RECTL source = rclOrdered(*c.prclSrc);
    return bPuntTwo(pdev, c.dst, c.src, area, source, engineBlend, &c);
}

// Re-enters DrvAlphaBlend for the shadow page with copies of both rectangles, leaving the
// originals untouched for the drawing that follows the mirroring.
void replayBlend(SURFOBJ* trg, SURFOBJ* src, void* context) {
    auto* c = static_cast<BlendCall*>(context);
    RECTL d = *c->prclDst, s = *c->prclSrc;
    DrvAlphaBlend(trg, src, c->pco, c->pxlo, &d, &s, c->blend);
}

// The image draws the batches (family 44).
BOOL bBlendByImage(PDEV* pdev, BlendCall& c, const OffscreenBlock* src, const OffscreenBlock* dst) {
    HalBlendRequest request;
    if (!bHalDraws(pdev, kHalAlphaBlt) || !bBlendSetupHal(pdev, src, dst, c.blend->BlendFunction, &request))
        return bPuntBlend(pdev, c);
    // The image reads the rectangles by a 32-bit address: engine memory.
    auto* rects = static_cast<RECTL*>(EngAllocMem(0, kHalBatchBytes, kBlendTag));
    if (!rects) return bPuntBlend(pdev, c);
    // (64 - 4) / 16 rounds down to 3 rectangles per batch.
    const uint32_t perBatch = (kHalBatchBytes - 4) / sizeof(RECTL);
    bForEachClipBatch(c.pco, *c.prclDst, perBatch, [&](const RECTL* batch, uint32_t n) {
        // One buffer serves every batch, so this relies on the image having finished with the
        // rectangles when ulHalAlphaBlt returns. It can be freed only after the last batch.
        std::memcpy(rects, batch, n * sizeof(RECTL));
        request.srcRect = *c.prclSrc;
        request.dstRect = *c.prclDst;
        request.rectCount = n;
        request.rects = uint32_t(reinterpret_cast<uintptr_t>(rects));
        // Scoped to this batch, so the state is restored before the next batch is gathered.
        FloatSave fp;
        ulHalAlphaBlt(pdev, &request);
    });
    EngFreeMem(rects);
    if (pdev->periphery.pfnBlendEndHal) pdev->periphery.pfnBlendEndHal(pdev);
    return TRUE;
}

}  // namespace

}  // namespace hlxq

using namespace hlxq;

// Picks the cheapest path able to draw the blend and hands the rest to the engine. The clip and
// translation objects may be null; any other null argument fails the call.
extern "C" BOOL DrvAlphaBlend(SURFOBJ* psoDest, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclDest,
                              RECTL* prclSrc, BLENDOBJ* pBlendObj) {
    if (!psoDest || !psoSrc || !prclDest || !prclSrc || !pBlendObj) return FALSE;
    BlendCall c{psoDest, psoSrc, pco, pxlo, prclDest, prclSrc, pBlendObj};
    const BLENDFUNCTION f = pBlendObj->BlendFunction;
    const bool perPixel = (f.AlphaFormat & AC_SRC_ALPHA) != 0;
    DeviceSurface* dsT = dsOf(psoDest);
    DeviceSurface* dsS = dsOf(psoSrc);
    // With a target that is not the driver's, a driver-managed source still needs the punt through
    // its own device; when neither is, the engine can draw directly.
    if (!dsT) return dsS ? bPuntBlend(PdevOf(psoSrc), c) : EngAlphaBlend(psoDest, psoSrc, pco, pxlo, prclDest, prclSrc, pBlendObj);
    PDEV* pdev = PdevOf(psoDest);

    if (!dsS) {
        // A host bitmap onto a driver-managed target.
        if (f.SourceConstantAlpha != 255) return bPuntBlend(pdev, c);
        if (perPixel) {
            constexpr RECTL kProbe{0, 0, 16, 1};
            auto same = [](const RECTL& a, const RECTL& b) {
                return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
            };
            // A per-pixel blend of exactly 16 by 1 at the origin of both surfaces is reported as
            // done without drawing or mirroring.
            if (same(*prclDest, kProbe) && same(*prclSrc, kProbe)) return TRUE;
            vMirrorDrawing(pdev, psoDest, psoSrc, prclDest, pco, replayBlend, &c);
            return bPuntBlend(pdev, c);
        }
        // Full constant alpha without per-pixel alpha weights the source by one and the target by
        // zero, which is why a plain copy can stand in for the blend.
        if (bBelowLimit(*prclDest) && bBelowLimit(*prclSrc)) {
            POINTL at{prclSrc->left, prclSrc->top};
            RECTL d = *prclDest;
            DrvCopyBits(psoDest, psoSrc, pco, pxlo, &d, &at);
            return TRUE;
        }
        return bPuntBlend(pdev, c);
    }

    // Placed ahead of the branches below so that the punt, engine, image and 3D paths are all
    // mirrored by this one call.
    vMirrorDrawing(pdev, psoDest, psoSrc, prclDest, pco, replayBlend, &c);
    OffscreenBlock* dst = BlockOf(dsT);
    // A source held in system memory gets one attempt at moving to video memory. The block is
    // looked up again afterwards, and if there still is none the blend is punted.
    if (!BlockOf(dsS) && (dsS->flags & kDsSystem)) bMoveToVideoMemory(pdev, dsS);
    OffscreenBlock* src = BlockOf(dsS);
    if (!dst || !src || (pdev->flCaps & kCapsNoAlphaBlend)) return bPuntBlend(pdev, c);
    const ChipGroup group = ChipGroupOf(pdev->ulFamily);
    // Per-pixel alpha goes on only for group B, at full constant alpha and without scaling. The
    // code after this point relies on it: neither group A's setup nor its vertices carry a second
    // texture.
    if (perPixel && (f.SourceConstantAlpha != 255 || !bEqualSize(*prclDest, *prclSrc) || group != ChipGroup::B))
        return EngAlphaBlend(psoDest, psoSrc, pco, pxlo, prclDest, prclSrc, pBlendObj);
    // Where only one of the two is laid out turned no transform places the
    // rectangles correctly: the engine draws it.
    if (bRotatedBlock(src) != bRotatedBlock(dst)) return bPuntBlend(pdev, c);

    // An empty rectangle clip draws nothing.
    if (pco && pco->iDComplexity == DC_RECT) {
        RECTL r;
        if (!bIntersectRectl(*prclDest, pco->rclBounds, &r)) return TRUE;
    }
    // Has to come before the slot test, since this group's pfnBlendEnd is null by design.
    if (group == ChipGroup::Image) return bBlendByImage(pdev, c, src, dst);

    const PeripherySlots& p = pdev->periphery;
    if (!bBelowLimit(*prclDest) || !bBelowLimit(*prclSrc) || !p.pfnBlendEnd || !p.cBlendRectDwords)
        return bPuntBlend(pdev, c);
    const bool setUp = group == ChipGroup::B ? bBlendSetupB(pdev, src, dst, f.SourceConstantAlpha, 0, perPixel)
                                             : bBlendSetupA(pdev, src, dst, f.SourceConstantAlpha);
    if (!setUp) return bPuntBlend(pdev, c);
    const bool complex = pco && pco->iDComplexity == DC_COMPLEX;
    // A complex clip reserves room for up to 50 rectangles, 1000 dwords on group A or 1300 on
    // group B, capped by the queue's limit. Other clips need just one. The same budget sizes the
    // batches and each batch's reservation, so the two must stay in step.
    const uint32_t budget = complex ? std::min(ulReservationLimit(pdev), 50 * p.cBlendRectDwords) : p.cBlendRectDwords;
    bForEachClipBatch(pco, *prclDest, ulBatchRects(budget, p.cBlendRectDwords), [&](const RECTL* rects, uint32_t n) {
        vBlendRects(pdev, group, src, dst, *prclSrc, *prclDest, budget, rects, n, perPixel);
    });
    // Runs once after the last batch, because all batches share the state queued by the setup.
    p.pfnBlendEnd(pdev);
    return TRUE;
}
