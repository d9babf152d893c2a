// The texture environment on the host path: after a unit's sampler has
// filtered a texel, the unit's environment proc merges it into the fragment
// colour in place. One proc per pair of environment mode and base format;
// the GL_COMBINE procs widen the texel to a full colour and share one
// evaluator.
//
// Fragment colours are in the colour buffer's units (0 up to each
// component's limit, the alpha limit 255 on a buffer without alpha bits);
// texels are floats, in [0, 1] for fixed-point layouts. The unit whose
// environment record is read is the context's active unit, which the span
// stage sets before it samples.
#pragma once

#include "include/gl_dispatch.h"
#include "opengl/textures/textures.h"

// The proc of a mode and a base format (texEnvProcFor, opengl/textures/tex_sample.h)
// is chosen from the table of these procs.

// The colour buffer's component limits the environment works in.
const float* texEnvLimits(const GLContext* context);

// Evaluates the unit's combine functions on the four colours (each RGBA in
// colour-buffer units) into `out`. A source, operand or RGB function the
// host path has no value for leaves `out` as it was; an alpha function
// outside its list leaves `out` with the unscaled RGB results and its old
// alpha.
void texEnvCombineEvaluate(GLContext* context, const EnvRecord* record, const float* primary, const float* constant,
                           const float* texture, const float* previous, float* out);

// The procs of the table, by mode then base format.
void texEnvNoOp(GLContext* context, float* color, const float* texel);
void texEnvAlphaModulate(GLContext* context, float* color, const float* texel);
void texEnvModulateRgb(GLContext* context, float* color, const float* texel);
void texEnvModulateRgba(GLContext* context, float* color, const float* texel);
void texEnvModulateLuminance(GLContext* context, float* color, const float* texel);
void texEnvModulateLuminanceAlpha(GLContext* context, float* color, const float* texel);
void texEnvModulateIntensity(GLContext* context, float* color, const float* texel);
void texEnvDecalRgba(GLContext* context, float* color, const float* texel);
void texEnvBlendRgb(GLContext* context, float* color, const float* texel);
void texEnvBlendRgba(GLContext* context, float* color, const float* texel);
void texEnvBlendLuminance(GLContext* context, float* color, const float* texel);
void texEnvBlendLuminanceAlpha(GLContext* context, float* color, const float* texel);
void texEnvBlendIntensity(GLContext* context, float* color, const float* texel);
void texEnvReplaceAlpha(GLContext* context, float* color, const float* texel);
void texEnvReplaceRgb(GLContext* context, float* color, const float* texel);
void texEnvReplaceRgba(GLContext* context, float* color, const float* texel);
void texEnvReplaceLuminance(GLContext* context, float* color, const float* texel);
void texEnvReplaceLuminanceAlpha(GLContext* context, float* color, const float* texel);
void texEnvReplaceIntensity(GLContext* context, float* color, const float* texel);
void texEnvAddRgb(GLContext* context, float* color, const float* texel);
void texEnvAddRgba(GLContext* context, float* color, const float* texel);
void texEnvAddLuminance(GLContext* context, float* color, const float* texel);
void texEnvAddLuminanceAlpha(GLContext* context, float* color, const float* texel);
void texEnvAddIntensity(GLContext* context, float* color, const float* texel);
void texEnvCombineAlpha(GLContext* context, float* color, const float* texel);
void texEnvCombineRgb(GLContext* context, float* color, const float* texel);
void texEnvCombineRgba(GLContext* context, float* color, const float* texel);
void texEnvCombineLuminance(GLContext* context, float* color, const float* texel);
void texEnvCombineLuminanceAlpha(GLContext* context, float* color, const float* texel);
void texEnvCombineIntensity(GLContext* context, float* color, const float* texel);
