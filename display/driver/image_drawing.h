// What the blend and gradient hooks ask of the external Direct3D/DirectDraw
// image on family 44: its two drawing entries and the context they take.
#pragma once

#include "display/driver/driver.h"

namespace hlxq {

// `vGDI3DAlphaBlt` (PDEV, context, 112-byte blend request) and
// `vGDI3DGradientFill` (context, 48-byte gradient request).
using ImageAlphaBlt = void (*)(PDEV* pdev, void* context, void* request);
using ImageGradientFill = void (*)(void* context, void* request);

// The bound image's entries; null while no image provides them (the hooks
// then leave the drawing to the engine).
ImageAlphaBlt pfnImageAlphaBlt(PDEV* pdev);
ImageGradientFill pfnImageGradientFill(PDEV* pdev);
// The image's context for this PDEV (null without an image).
void* pImageContext(PDEV* pdev);

}  // namespace hlxq
