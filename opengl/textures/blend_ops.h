// Software blending of one pixel: the factor ops besides the six of the
// state core (opengl/core/blend_procs.h), the equation ops, the per-pixel
// blend and the two forms of the blend stage. Colours are in the colour
// buffer's units; the context's colour ranges and their reciprocals scale
// them, and the constant blend colour is in [0, 1].
#pragma once

#include "opengl/swpipe/raster_state.h"

// RGB factor ops.
SwBlendFactor pixBlendSrcAlpha, pixBlendOneMinusSrcAlpha, pixBlendDstAlpha, pixBlendOneMinusDstAlpha,
    pixBlendSrcAlphaSaturate, pixBlendConstantColor, pixBlendOneMinusConstantColor, pixBlendConstantAlpha,
    pixBlendOneMinusConstantAlpha;

// Alpha factor ops.
SwBlendFactor pixBlendAlphaZero, pixBlendAlphaOne, pixBlendAlphaSrcAlpha, pixBlendAlphaOneMinusSrcAlpha,
    pixBlendAlphaDstAlpha, pixBlendAlphaOneMinusDstAlpha, pixBlendAlphaConstant, pixBlendAlphaOneMinusConstant;

// Equation ops, over all four components.
SwBlendEquation pixBlendEquationAdd, pixBlendEquationSubtract, pixBlendEquationReverseSubtract, pixBlendEquationMin,
    pixBlendEquationMax;

// The per-pixel blend: both terms weighed, combined by the equation, each
// component then held to [0, its range].
SwBlendEquation pixBlendSpan;

// The blend stage reading the stored pixel at the fragment's position
// through the record's single-pixel fetch, then blending into `out`.
void pixBlendFetchDest(GLContext* context, SwColorBuffer* record, const SwFragment* fragment, float* out);
// The blend stage of a source-only blend (both destination factors GL_ZERO
// under GL_FUNC_ADD): the fragment colour weighed by the source ops alone;
// nothing read, combined or clamped.
void pixBlendSkipDestFetch(GLContext* context, SwColorBuffer* record, const SwFragment* fragment, float* out);
