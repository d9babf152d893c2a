// DrvGradientFill: rectangle gradients (and triangles on family 44) drawn by
// the 3D engine or the external image; the rest by EngGradientFill.
#pragma once

#include "display/driver/driver.h"

namespace hlxq {

struct OffscreenBlock;

constexpr uint32_t kGradientRectDwords = 17;
constexpr uint32_t kEdgeLineDwords = 8;

// The three vertices a set-up builds from the corners: A the upper-left,
// C the lower-right, B (C.x, A.y); x and y as floats, colours as
// 0xFF000000 | R8 << 16 | G8 << 8 | B8.
struct GradientVertex {
    float x, y;
    uint32_t colour;
};
struct GradientVertices {
    GradientVertex a, b, c;
};


// The colour word of a corner.
uint32_t ulGradientColour(const TRIVERTEX& v);

// The gradient slots of the surface's family; false for a family without
// them (the surface enable fails).
bool bInitGradient(PDEV* pdev);
void vTermGradient(PDEV* pdev);

bool bGradientSetupA(PDEV* pdev, const OffscreenBlock* block, const TRIVERTEX& U, const TRIVERTEX& L, uint32_t mode,
                     GradientVertices* out);
bool bGradientSetupB(PDEV* pdev, const OffscreenBlock* block, const TRIVERTEX& U, const TRIVERTEX& L, uint32_t mode,
                     GradientVertices* out);
// Draws one batch; `kind` 1 or 2 adds the edge line after each rectangle.
void vGradientDrawA(PDEV* pdev, const OffscreenBlock* block, const GradientVertices& v, uint32_t budget,
                    const RECTL* rects, uint32_t count, uint32_t mode, uint32_t kind);
void vGradientDrawB(PDEV* pdev, const OffscreenBlock* block, const GradientVertices& v, uint32_t budget,
                    const RECTL* rects, uint32_t count, uint32_t mode, uint32_t kind);
void vGradientFinishA(PDEV* pdev);

}  // namespace hlxq

extern "C" {
BOOL DrvGradientFill(SURFOBJ* psoTrg, CLIPOBJ* pco, XLATEOBJ* pxlo, TRIVERTEX* pVertex, uint32_t nVertex, void* pMesh,
                     uint32_t nMesh, RECTL* prclExtents, POINTL* pptlDitherOrg, uint32_t ulMode);
}
