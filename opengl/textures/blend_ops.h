// Software blending of one pixel: the factor ops besides the six of the
// state core (opengl/core/blend_procs.h), the equation ops, the per-pixel
// blend and the two forms of the blend stage. Colours are in the colour
// buffer's units; the context's colour ranges and their reciprocals scale
// them, and the constant blend colour is in [0, 1].
#pragma once

#include "opengl/swpipe/raster_state.h"

// RGB factor ops.
void pixBlendSrcAlpha(GLContext* context, const float* term, const float* source, const float* destination,
                      float* out);
void pixBlendOneMinusSrcAlpha(GLContext* context, const float* term, const float* source, const float* destination,
                              float* out);
void pixBlendDstAlpha(GLContext* context, const float* term, const float* source, const float* destination,
                      float* out);
void pixBlendOneMinusDstAlpha(GLContext* context, const float* term, const float* source, const float* destination,
                              float* out);
void pixBlendSrcAlphaSaturate(GLContext* context, const float* term, const float* source, const float* destination,
                              float* out);
void pixBlendConstantColor(GLContext* context, const float* term, const float* source, const float* destination,
                           float* out);
void pixBlendOneMinusConstantColor(GLContext* context, const float* term, const float* source,
                                   const float* destination, float* out);
void pixBlendConstantAlpha(GLContext* context, const float* term, const float* source, const float* destination,
                           float* out);
void pixBlendOneMinusConstantAlpha(GLContext* context, const float* term, const float* source,
                                   const float* destination, float* out);

// Alpha factor ops.
void pixBlendAlphaZero(GLContext* context, const float* term, const float* source, const float* destination,
                       float* out);
void pixBlendAlphaOne(GLContext* context, const float* term, const float* source, const float* destination,
                      float* out);
void pixBlendAlphaSrcAlpha(GLContext* context, const float* term, const float* source, const float* destination,
                           float* out);
void pixBlendAlphaOneMinusSrcAlpha(GLContext* context, const float* term, const float* source,
                                   const float* destination, float* out);
void pixBlendAlphaDstAlpha(GLContext* context, const float* term, const float* source, const float* destination,
                           float* out);
void pixBlendAlphaOneMinusDstAlpha(GLContext* context, const float* term, const float* source,
                                   const float* destination, float* out);
void pixBlendAlphaConstant(GLContext* context, const float* term, const float* source, const float* destination,
                           float* out);
void pixBlendAlphaOneMinusConstant(GLContext* context, const float* term, const float* source,
                                   const float* destination, float* out);

// Equation ops, over all four components.
void pixBlendEquationAdd(GLContext* context, const float* source, const float* destination, float* out);
void pixBlendEquationSubtract(GLContext* context, const float* source, const float* destination, float* out);
void pixBlendEquationReverseSubtract(GLContext* context, const float* source, const float* destination, float* out);
void pixBlendEquationMin(GLContext* context, const float* source, const float* destination, float* out);
void pixBlendEquationMax(GLContext* context, const float* source, const float* destination, float* out);

// The per-pixel blend: both terms weighed, combined by the equation, each
// component then held to [0, its range].
void pixBlendSpan(GLContext* context, const float* source, const float* destination, float* out);

// The blend stage reading the stored pixel at the fragment's position
// through the record's single-pixel fetch, then blending into `out`.
void pixBlendFetchDest(GLContext* context, SwColorBuffer* record, const SwFragment* fragment, float* out);
// The blend stage of a source-only blend (both destination factors GL_ZERO
// under GL_FUNC_ADD): the fragment colour weighed by the source ops alone;
// nothing read, combined or clamped.
void pixBlendSkipDestFetch(GLContext* context, SwColorBuffer* record, const SwFragment* fragment, float* out);
