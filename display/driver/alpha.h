// Alpha blending, and what the blend, gradient, stretch and colour-keyed
// copy hooks share: the chip-family groups, the clip batches sized to one
// reservation, the floating-point bracket and the engine fallback over the
// punt surfaces.
#pragma once

#include <cstdint>

#include "display/driver/driver.h"

namespace hlxq {

struct OffscreenBlock;

// The drawing groups of the 3D-engine families; family 44 draws blends and
// gradients through the external image.
enum class ChipGroup : uint8_t { None, A, B, Image };
ChipGroup ChipGroupOf(uint32_t family);

constexpr uint32_t kCapsNoTransparentBlt = 0x200;
constexpr uint32_t kCapsNoGradient = 0x400;
constexpr uint32_t kCapsNoAlphaBlend = 0x800;
constexpr uint32_t kCapsNoStretch = 0x20;
constexpr uint32_t kCapsImageOff = 0x2000 | 0x8000;  // bits 13 and 15 switch the image's drawing off

// Rectangles one clip batch of a complex clip may hold: an enumeration
// buffer of (budget / per-rectangle dwords) x 16 bytes, its count word
// included.
constexpr uint32_t ulBatchRects(uint32_t budget, uint32_t perRect) { return budget / perRect - 1; }

// The pieces of `area` the clip leaves, handed to `each(rects, count)` a
// batch at a time: one rectangle for no clip or a trivial one (the area),
// the area cut to the bounds for a DC_RECT clip (nothing when empty), and
// batches of at most `perBatch` enumerated rectangles for a complex one.
// False when the clip leaves nothing of a simple area.
template <class Each>
bool bForEachClipBatch(CLIPOBJ* pco, const RECTL& area, uint32_t perBatch, Each&& each);

// The engine's float save around the 3D writers' vertex arithmetic.
class FloatSave {
public:
    FloatSave();
    ~FloatSave();
    FloatSave(const FloatSave&) = delete;
    FloatSave& operator=(const FloatSave&) = delete;

private:
    bool saved_ = false;
};

// A float as the packet word that carries it.
uint32_t ulFloatWord(float f);
// A type-0 header writing `count` registers from `reg` (dword index).
constexpr uint32_t ulType0(uint32_t reg, uint32_t count = 1) { return (count - 1) << 16 | reg; }

// The block behind a driver-managed surface in video memory, else null.
OffscreenBlock* pVideoBlock(SURFOBJ* so);
// The PDEV of the call: the target's, else the source's.
PDEV* pCallPdev(SURFOBJ* trg, SURFOBJ* src);
bool bRotatedBlock(const OffscreenBlock* b);
// The block's logical surface size (the engine's orientation).
void vSurfaceSize(const OffscreenBlock* b, int32_t* W, int32_t* H);

// The engine fallback of a two-surface hook: the punt surfaces stand for
// the driver-managed ones (a rotated target through the rotation shadow over
// `trgArea`, a rotated source over `srcArea`), the queue is drained, `draw`
// runs, the blocks are released and a rotated target written back. Without a
// PDEV `draw` runs on the caller's surfaces. The engine's result.
using PuntTwo = BOOL (*)(SURFOBJ* trg, SURFOBJ* src, void* context);
BOOL bPuntTwo(PDEV* pdev, SURFOBJ* trg, SURFOBJ* src, const RECTL& trgArea, const RECTL& srcArea, PuntTwo draw,
              void* context);
// The rectangle with its corners in order (left <= right, top <= bottom).
RECTL rclOrdered(const RECTL& rect);
// The target area an engine fallback may touch: the rectangle in order,
// within the clip's bounds (DC_RECT) or the surface (DC_COMPLEX).
RECTL rclFallbackArea(SURFOBJ* trg, CLIPOBJ* pco, const RECTL& rect);

// Replays a drawing on the swap client's second page (`replay` with the page
// as target, and as source when the source is the primary) while the
// drawing is not wholly inside the client's window.
using MirrorReplay = void (*)(SURFOBJ* trg, SURFOBJ* src, void* context);
void vMirrorDrawing(PDEV* pdev, SURFOBJ* trg, SURFOBJ* src, const RECTL* area, CLIPOBJ* pco, MirrorReplay replay,
                    void* context);

// The blend slots of the surface's family; false for a family outside the
// four groups.
bool bInitBlendRoutines(PDEV* pdev);
void vTermBlendRoutines(PDEV* pdev);
// The blend finishes the gradient and stretch rows reuse.
void vBlendEndA(PDEV* pdev);
void vBlendEndB(PDEV* pdev);

// The 3D state of the blends (false, nothing written, for a format the
// engine cannot sample or render).
bool bBlendSetupB(PDEV* pdev, const OffscreenBlock* src, const OffscreenBlock* dst, uint32_t alpha, uint32_t,
                  bool perPixel);
bool bBlendSetupA(PDEV* pdev, const OffscreenBlock* src, const OffscreenBlock* dst, uint32_t alpha);
// One scissored textured rectangle per clip rectangle.
void vBlendRects(PDEV* pdev, ChipGroup group, const OffscreenBlock* src, const OffscreenBlock* dst, RECTL s, RECTL d,
                 uint32_t budget, const RECTL* rects, uint32_t count, bool perPixel);

// The external image's blend request (112 bytes).
using HalBlendRequest = hal::BlendRequest;
bool bBlendSetupHal(PDEV* pdev, const OffscreenBlock* src, const OffscreenBlock* dst, BLENDFUNCTION f,
                    HalBlendRequest* r);

// ---- template body ----

template <class Each>
bool bForEachClipBatch(CLIPOBJ* pco, const RECTL& area, uint32_t perBatch, Each&& each) {
    if (!pco || pco->iDComplexity == DC_TRIVIAL) {
        each(&area, 1u);
        return true;
    }
    if (pco->iDComplexity == DC_RECT) {
        const RECTL& b = pco->rclBounds;
        const RECTL r{area.left > b.left ? area.left : b.left, area.top > b.top ? area.top : b.top,
                      area.right < b.right ? area.right : b.right, area.bottom < b.bottom ? area.bottom : b.bottom};
        if (r.left >= r.right || r.top >= r.bottom) return false;
        each(&r, 1u);
        return true;
    }
    CLIPOBJ_cEnumStart(pco, FALSE, CT_RECTANGLES, CD_ANY, 0);
    uint32_t buffer[1 + 64 * 4];
    const uint32_t rects = perBatch < 64 ? perBatch : 64;
    auto* batch = reinterpret_cast<ENUMRECTS*>(buffer);
    for (bool more = true; more;) {
        more = CLIPOBJ_bEnum(pco, 4 + rects * sizeof(RECTL), buffer);
        const uint32_t n = batch->c < rects ? batch->c : rects;
        if (n) each(batch->arcl, n);
    }
    return true;
}

}  // namespace hlxq

extern "C" {
BOOL DrvAlphaBlend(SURFOBJ* psoDest, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclDest, RECTL* prclSrc,
                   BLENDOBJ* pBlendObj);
}
