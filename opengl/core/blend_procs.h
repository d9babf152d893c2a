// The software blend state: the picker that turns the GL blend state into
// the raster state's blend words, and the RGB factor ops of GL_ZERO, GL_ONE
// and the four colour factors. The other factor ops, the equation ops and
// the per-pixel and per-fragment blends are the pixel paths'
// (opengl/textures/blend_ops.h).
#pragma once

#include "opengl/swpipe/raster_state.h"

// Installs the blend stage, the per-pixel blend and the five ops from the
// blend enable, factors and equation; with blending off only the stage and
// the per-pixel blend change.
void gcPickBlendProcs(GLContext* context);

// The per-pixel blend while blending is off: writes nothing.
SwBlendEquation gcBlendPixelNoOp;

// RGB factor ops; `term` is the colour weighed.
SwBlendFactor pixBlendZero, pixBlendOne, pixBlendSrcColor, pixBlendOneMinusSrcColor, pixBlendDstColor,
    pixBlendOneMinusDstColor;
