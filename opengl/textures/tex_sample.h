// Software texture sampling: the level-of-detail procs the primitive
// set-ups call, the object sample procs the span, point and line stages
// call per fragment, the filters and the level samplers under them, and the
// picker that chains them for each unit at validation.
//
// A chain is resolved once per validation so the per-fragment path tests
// no filter mode or dimension count: unit words -> object sample proc ->
// filter -> level sampler -> the level's fetch proc.
#pragma once

#include <cstdint>

#include "opengl/textures/textures.h"

// Chooses each unit's level-of-detail and sample words and the resolved
// texture's filter, level-sampler and environment words. A unit without a
// resolved texture keeps its words; a unit whose texture has no texel
// fetch (the bump-map layout) samples nothing on the host path.
void texPickSampleProcs(GLContext* context);

// Level of detail. The projective forms run per triangle vertex with the
// triangle's gradients; the line form per line end, reading the line from
// context->textures.lodLine (the line set-up points it at the two ends and
// makes the unit active). The zero forms serve textures that need none.
float texComputeLodProjective(GLContext* context, uint32_t unit, const TexLodGradients* gradients, float s,
                              float t, float r, float q);
float texComputeLod(GLContext* context, float s, float t, float r, float q);
float texLodZeroProjective(GLContext* context, uint32_t unit, const TexLodGradients* gradients, float s, float t,
                           float r, float q);
float texLodZero(GLContext* context, float s, float t, float r, float q);

// Object sample procs (the unit is the context's active unit).
void texSampleSameFilter(GLContext* context, float* color, float s, float t, float r, float rho2);
void texSampleMinMag(GLContext* context, float* color, float s, float t, float r, float rho2);
void texSampleMipmapped(GLContext* context, float* color, float s, float t, float r, float rho2);
// Normalised coordinates of a rectangle texture into texel space, then the
// unit's own sample word.
void texSampleRect(GLContext* context, float* color, float s, float t, float r, float rho2);
// A unit that cannot be sampled on the host path: the colour stays.
void texSampleNothing(GLContext* context, float* color, float s, float t, float r, float rho2);

// Filters.
void texFilterNearest(GLContext* context, const TexObject* texture, float lambda, float s, float t, float r,
                      float* texel);
void texFilterLinear(GLContext* context, const TexObject* texture, float lambda, float s, float t, float r,
                     float* texel);
void texFilterNearestRect(GLContext* context, const TexObject* texture, float lambda, float s, float t, float r,
                          float* texel);
void texFilterLinearRect(GLContext* context, const TexObject* texture, float lambda, float s, float t, float r,
                         float* texel);
void texFilterNearestMipmapNearest(GLContext* context, const TexObject* texture, float lambda, float s, float t,
                                   float r, float* texel);
void texFilterLinearMipmapNearest(GLContext* context, const TexObject* texture, float lambda, float s, float t,
                                  float r, float* texel);
void texFilterNearestMipmapLinear(GLContext* context, const TexObject* texture, float lambda, float s, float t,
                                  float r, float* texel);
void texFilterLinearMipmapLinear(GLContext* context, const TexObject* texture, float lambda, float s, float t,
                                 float r, float* texel);

// Level samplers, texel-space coordinates. The linear forms sampled at
// (2k + 1) average a 2 x 2 (x 2) block, which mipmap generation relies on.
void texSampleNearest1D(GLContext* context, const TexObject* texture, const TexLevel* level, float s, float t,
                        float r, float* texel);
void texSampleNearest2D(GLContext* context, const TexObject* texture, const TexLevel* level, float s, float t,
                        float r, float* texel);
void texSampleNearest3D(GLContext* context, const TexObject* texture, const TexLevel* level, float s, float t,
                        float r, float* texel);
void texSampleLinear1D(GLContext* context, const TexObject* texture, const TexLevel* level, float s, float t,
                       float r, float* texel);
void texSampleLinear2D(GLContext* context, const TexObject* texture, const TexLevel* level, float s, float t,
                       float r, float* texel);
void texSampleLinear3D(GLContext* context, const TexObject* texture, const TexLevel* level, float s, float t,
                       float r, float* texel);

// Depth level samplers (a depth texture is 1D or 2D; rectangles take the 2D
// forms): each tap compared to r when the object's comparison is on, the
// filtered result written as the object's depth texture mode gives it.
void texSampleDepthNearest1D(GLContext* context, const TexObject* texture, const TexLevel* level, float s, float t,
                             float r, float* texel);
void texSampleDepthNearest2D(GLContext* context, const TexObject* texture, const TexLevel* level, float s, float t,
                             float r, float* texel);
void texSampleDepthLinear1D(GLContext* context, const TexObject* texture, const TexLevel* level, float s, float t,
                            float r, float* texel);
void texSampleDepthLinear2D(GLContext* context, const TexObject* texture, const TexLevel* level, float s, float t,
                            float r, float* texel);

// The base format the environment sees for a level of the object: a depth
// level's is the object's depth texture mode.
GLenum texSampledFormat(const TexObject* texture, GLenum levelBaseFormat);

// The environment proc of a mode and base format; null for a pair without
// one (the object keeps its previous proc). Owned by the environment code.
TexEnvProc texEnvProcFor(GLenum mode, GLenum baseFormat);
