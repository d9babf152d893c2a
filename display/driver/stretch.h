// DrvStretchBlt: a video-memory source scaled onto a video-memory target as
// one scissored textured rectangle per clip rectangle of the 3D engine; the
// rest by EngStretchBlt.
#pragma once

#include "display/driver/driver.h"

namespace hlxq {

struct OffscreenBlock;

constexpr uint32_t kStretchRectDwords = 20;

// The stretch slots of the surface's family; false for a family without
// them (the surface enable fails).
bool bInitStretch(PDEV* pdev);
void vTermStretch(PDEV* pdev);

// The 3D state (false, nothing written, for a format the engine cannot
// sample or render), the rectangles and the finish of each family group.
bool bStretchSetupA(PDEV* pdev, const OffscreenBlock* src, const OffscreenBlock* dst, const RECTL& s, const RECTL& d);
bool bStretchSetupB(PDEV* pdev, const OffscreenBlock* src, const OffscreenBlock* dst, const RECTL& s, const RECTL& d);
void vStretchDraw(PDEV* pdev, const OffscreenBlock* src, const OffscreenBlock* dst, const RECTL& s, const RECTL& d,
                  uint32_t budget, const RECTL* rects, uint32_t count);
void vStretchFinishB(PDEV* pdev);

}  // namespace hlxq

extern "C" {
BOOL DrvStretchBlt(SURFOBJ* psoDst, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo,
                   COLORADJUSTMENT* pca, POINTL* pptlHTOrg, RECTL* prclDst, RECTL* prclSrc, POINTL* pptlMask,
                   uint32_t iMode);
}
