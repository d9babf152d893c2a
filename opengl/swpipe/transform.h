// Per-vertex results on demand: the frustum and user-plane clip codes, the
// window mapping of one vertex, the eye-space normal with and without
// vertex blending, the completion procs every consumer reaches through the
// context's table by SizeCode, and the picker that installs them with the
// vertex entries.
#pragma once

#include <cstdint>

#include "opengl/core/matrix_math.h"
#include "opengl/core/transform.h"
#include "opengl/swpipe/sw_vertex.h"

struct GLContext;

// The matrix's own procedure for points of n components; null when it has none.
inline TransformProc swTransformProcOf(const MatrixRecord& m, uint32_t n) {
    return n == 2 ? m.transform2 : n == 3 ? m.transform3 : m.transform4;
}

// m x p for a point of n components (missing z 0, missing w 1), by the
// matrix's own procedure for that size when it has one.
inline void swTransformPoint(const MatrixRecord& m, uint32_t n, float* dst, const float* p) {
    const TransformProc proc = swTransformProcOf(m, n);
    if (proc) return proc(dst, p, &m);
    gcTransformFull(dst, p[0], p[1], n >= 3 ? p[2] : 0.0f, n == 4 ? p[3] : 1.0f, &m);
}

// Frustum codes of clip coordinates (strict: a point on a plane is inside,
// a NaN sets nothing).
uint32_t swFrustumCodes(const float* clip);
// The same of a vertex, also ORed into its flags word.
uint32_t swComputeClipCodes(GLContext* context, SwVertex* vertex);
// The user-plane bits for an eye-space position: one per enabled plane the
// position lies outside of.
uint32_t swUserPlaneCodes(const GLContext* context, const float* eye);
// The frustum codes and those of every enabled user plane (eye position).
uint32_t swComputeClipCodesUser(GLContext* context, SwVertex* vertex);
// Window coordinates and 1/w of a vertex without clip codes; one with codes
// is left alone (the clipper gives its new vertices their own).
void swProjectVertex(GLContext* context, SwVertex* vertex);
// Eye-space normal into the normal field, by the modelview of vertex unit 0
// or the weighted sum over the vertex units.
void swTransformNormal(GLContext* context, SwVertex* vertex);
void swTransformNormalBlend(GLContext* context, SwVertex* vertex);
// Vertex blending's eye and clip positions of a vertex of n components: the
// sum over the units in the unit mask whose weight is not 0 of the weight
// times the unit's modelview (or modelview-projection) matrix times the
// position of the unit's stream; (0, 0, 0, 0) when no unit takes part.
void swBlendEyePosition(GLContext* context, SwVertex* vertex, uint32_t n);
void swBlendClipPosition(GLContext* context, SwVertex* vertex, uint32_t n);
// Whether any unit takes part in the vertex.
bool swBlendTakesPart(const GLContext* context, const SwVertex* vertex);

// Make every result named in `request` (data-valid bits) valid; each result
// is computed once per vertex.
void swCompleteVertex2(GLContext* context, SwVertex* vertex, uint32_t request);
void swCompleteVertex3(GLContext* context, SwVertex* vertex, uint32_t request);
void swCompleteVertex4(GLContext* context, SwVertex* vertex, uint32_t request);
void swCompleteVertexBlend2(GLContext* context, SwVertex* vertex, uint32_t request);
void swCompleteVertexBlend3(GLContext* context, SwVertex* vertex, uint32_t request);
void swCompleteVertexBlend4(GLContext* context, SwVertex* vertex, uint32_t request);
// Entry 0 of the completion table: a vertex the line clipper made is complete.
void swCompleteNothing(GLContext* context, SwVertex* vertex, uint32_t request);

// Completes `vertex` through the context's table by its SizeCode.
void swComplete(GLContext* context, SwVertex* vertex, uint32_t request);
