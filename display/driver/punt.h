// The engine fallback: a drawing the hardware paths reject is handed to the
// engine's own routine over engine bitmaps that describe the video memory,
// once the CPU may touch that memory (tiled blocks bracketed, the drawing
// queue drained).
#pragma once

#include "display/driver/driver.h"

namespace hlxq {

// The surfaces the engine routine gets in place of driver-managed ones.
struct PuntSurfaces {
    SURFOBJ* trg;
    SURFOBJ* src;
};

// `vPuntPrepare`: a surface in video memory becomes the matching punt
// surface over its block (bracketed when tiled), a device bitmap held in
// system memory its DIB; a source that is the target shares the target's.
// False for a rotated block, whose fallback is not built yet.
bool vPuntPrepare(PDEV* pdev, SURFOBJ* trg, SURFOBJ* src, PuntSurfaces* out);
// `vEndBlockAccess`: releases the bracketed blocks, last first.
void vEndBlockAccess(PDEV* pdev);

// The whole fallback of a block transfer: prepare, drain the queue, forget
// the copy-hazard record, EngBitBlt with every other argument unchanged,
// release; the engine's result.
BOOL bPuntBitBlt(PDEV* pdev, SURFOBJ* psoTrg, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo,
                 RECTL* prclTrg, POINTL* pptlSrc, POINTL* pptlMask, BRUSHOBJ* pbo, POINTL* pptlBrush, ROP4 rop4);

}  // namespace hlxq
