// The engine fallback: a drawing the hardware paths reject is handed to the
// engine's own routine over engine bitmaps that describe the video memory,
// once the CPU may touch that memory (tiled blocks bracketed, the drawing
// queue drained).
#pragma once

#include "display/driver/driver.h"

namespace hlxq {

struct OffscreenBlock;

// The surfaces the engine routine gets in place of driver-managed ones; a
// rotated surface is drawn on in a logical-layout buffer that the call
// fills from it and (for the target) writes back.
struct PuntSurfaces {
    SURFOBJ* trg;
    SURFOBJ* src;
    struct Turned {
        DeviceSurface* surface;  // null: not rotated
        uint8_t* buffer;
        int32_t pitch;
        RECTL area;     // logical coordinates the engine may touch
        bool owned;     // the buffer is this call's, not the rotated primary's
        uint32_t gpu;   // the buffer's GPU offset: 0 when the board cannot reach it
    } turnedTrg, turnedSrc;
};

// `vPuntPrepare`: a surface in video memory becomes the matching punt
// surface over its block (bracketed when tiled), a device bitmap held in
// system memory its DIB; a source that is the target shares the target's.
// A rotated block's punt surface lies over a logical-layout buffer holding
// the areas the call reads and writes (`trgArea`, `srcArea`, logical
// coordinates); false when that buffer cannot be had.
bool vPuntPrepare(PDEV* pdev, SURFOBJ* trg, SURFOBJ* src, PuntSurfaces* out, const RECTL* trgArea = nullptr,
                  const RECTL* srcArea = nullptr);
// After the engine drew: a rotated target's area is written back, the
// call's own buffers freed.
void vPuntFinish(PDEV* pdev, PuntSurfaces* s);
// Brackets a block for CPU access in the next free access record (at most
// three a call): only a tiled block other than the primary's needs it.
void vBracketBlock(PDEV* pdev, const OffscreenBlock* b);
// `vEndBlockAccess`: releases the bracketed blocks, last first.
void vEndBlockAccess(PDEV* pdev);

// The fallback of a path, line or paint: the engine routine `draw` runs on
// the target's punt surface after the queue drained. `area` (logical
// coordinates) is what it may touch; on a rotated target that area, cut to
// the surface and the clip's bounds, goes through the rotation shadow (an
// empty one draws nothing: TRUE). The engine's result.
using PuntDraw = BOOL (*)(SURFOBJ* punt, void* context);
BOOL bPuntDraw(PDEV* pdev, SURFOBJ* pso, CLIPOBJ* pco, const RECTL& area, PuntDraw draw, void* context);

// The whole fallback of a block transfer: prepare, drain the queue, forget
// the copy-hazard record, EngBitBlt with every other argument unchanged,
// release; the engine's result.
BOOL bPuntBitBlt(PDEV* pdev, SURFOBJ* psoTrg, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo,
                 RECTL* prclTrg, POINTL* pptlSrc, POINTL* pptlMask, BRUSHOBJ* pbo, POINTL* pptlBrush, ROP4 rop4);

// Drawing redirection while a sole swap client flips between the primary and
// its second page: the second page must show the desktop too.
//
// `bInsideSwapWindow`: the drawing area (the clip's bounds for a DC_RECT
// clip, the clip's rectangles for a complex one, else the target rectangle)
// lies wholly inside the first swap client's window rectangles.
bool bInsideSwapWindow(PDEV* pdev, const RECTL* prcl, CLIPOBJ* pco);
// `vMirrorToShadowPage` for DrvBitBlt: replays the block transfer on the
// second page when its target is the primary, the primary block pointed at
// the page for the nested call and the engine's surface base moved there
// and back.
void vMirrorToShadowPage(PDEV* pdev, SURFOBJ* psoTrg, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco,
                         XLATEOBJ* pxlo, RECTL* prclTrg, POINTL* pptlSrc, POINTL* pptlMask, BRUSHOBJ* pbo,
                         POINTL* pptlBrush, ROP4 rop4);
// The same for any drawing: `replay` runs with the second page as target
// (and as source when the source is the primary) and must not mirror again.
void vMirrorToShadowPageWith(PDEV* pdev, SURFOBJ* psoTrg, SURFOBJ* psoSrc,
                             void (*replay)(SURFOBJ* trg, SURFOBJ* src, void* context), void* context);

}  // namespace hlxq
