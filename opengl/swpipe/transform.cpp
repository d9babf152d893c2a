/*
 * Fills in the parts of a software-pipeline vertex that were not computed on arrival, driven by
 * the valid bits in its flags word. swComplete picks a proc by vertex size, and that proc passes
 * the size and the plain or blended eye and normal steps to Complete, which runs the missing steps
 * in dependency order. Clip tests use the same word: they OR their codes into it, and projection
 * declines a vertex that has any, so codes must be set before window coordinates are requested.
 * swPickTransformProcs chooses the procs from the current enables and has to run again when vertex
 * blending or the user planes change.
 */
#include "opengl/swpipe/transform.h"

#include <cmath>

#include "opengl/core/enables.h"
#include "opengl/core/matrix_stack.h"
#include "opengl/core/raster_pos.h"
#include "opengl/dispatch/cell.h"
#include "opengl/shell/glcontext.h"
#include "opengl/swpipe/copiers.h"
#include "opengl/swpipe/raster_clip.h"
#include "opengl/swpipe/swpipe.h"
#include "opengl/swpipe/vertex_entries.h"
#include "opengl/textures/texgen.h"

namespace {

constexpr uint32_t kPlanes = 6;

MatrixStackEntry* ModelviewOf(GLContext* c, uint32_t unit) { return c->transform.modelviewStacks[unit].top; }

// Inverses are updated lazily: a stale one is rebuilt here, so code reading inverseTranspose or
// rescaleFactor gets its entry through this function.
MatrixStackEntry* FreshModelview(GLContext* c, uint32_t unit) {
    MatrixStackEntry* e = ModelviewOf(c, unit);
    if (e && e->inverseStale) gcUpdateMatrixInverse(c, e);
    return e;
}

// The plane constant that takes the normal to eye space with a general
// inverse transpose: the plane through the vertex.
float PlaneConstant(const float* n, const float* p) {
    if (p[3] == 0.0f) return 0.0f;
    const float d = -(n[0] * p[0] + n[1] * p[1] + n[2] * p[2]);
    return p[3] == 1.0f ? d : d / p[3];
}

// The inverse transpose applied to a normal: the general type reads four
// components, the others three.
void NormalThrough(const MatrixStackEntry* e, float* dst, const float* n) {
    const MatrixRecord& it = e->inverseTranspose;
    const bool general = it.type == MATRIX_GENERAL;
    // n[3] matters only for the general type, so callers fill it in just for that case.
    const TransformProc proc = general ? it.transform4 : it.transform3;
    if (proc) return proc(dst, n, &it);
    gcTransformFull(dst, n[0], n[1], n[2], general ? n[3] : 1.0f, &it);
}

NormalizeProc Normalizer(const GLContext* c) {
    return c->backend.normalizeVector ? c->backend.normalizeVector : &gcVec3Normalize;
}

void EyePlain(GLContext* c, SwVertex* v, uint32_t n) {
    swTransformPoint(ModelviewOf(c, 0)->matrix, n, v->eye, v->object);
}

// A blending unit takes part when its bit is in the unit mask; it reads the
// position and normal of its own vertex stream.
bool BlendUnitOn(const GLContext* c, uint32_t unit) { return (c->transform.vertexUnitMask >> unit) & 1u; }
bool ReadsStream1(const GLContext* c, uint32_t unit) { return c->transform.blendStreamSource[unit] != 0; }

void EyeBlend(GLContext* c, SwVertex* v, uint32_t n) { swBlendEyePosition(c, v, n); }

using EyeProc = void (*)(GLContext* c, SwVertex* v, uint32_t n);
using NormalProc = void (*)(GLContext* c, SwVertex* v);

// The completion steps, in their order.
void Complete(GLContext* c, SwVertex* v, uint32_t request, uint32_t n, EyeProc eye, NormalProc normal) {
    // Only bits not yet valid are worked on. The normal step overwrites its own input, so running
    // it twice would transform the normal twice.
    uint32_t missing = request & ~v->flags;
    // Generated coordinates read the eye position or the eye normal, also
    // when the request (a feedback record's) names the coordinates alone.
    if (missing & kSwValidTexCoords) missing |= texGenVertexInputs(c) & ~v->flags;
    if (missing & kSwValidEye) eye(c, v, n);
    if (missing & kSwValidEyeNormal) normal(c, v);
    if (missing & kSwValidWindow) swProjectVertex(c, v);
    if ((missing & kSwValidFog) && c->sw.fogProc) v->fog = c->sw.fogProc(c, v);
    if (missing & kSwValidTexCoords) texRunCoordProcs(c, v);
    if ((missing & kSwValidFrontColor) && c->sw.lightingProc) c->sw.lightingProc(c, 0, v);
    if ((missing & kSwValidBackColor) && c->sw.lightingProc) c->sw.lightingProc(c, 1, v);
    // Records the inputs added for texture generation as well as the request, so later requests
    // for either do no work.
    v->flags |= request | missing;
}

bool UserPlanesOn(const GLContext* c) { return c->gl.en.clipPlaneEnables != 0 && c->view.eyeClipPlanes != nullptr; }

}  // namespace

namespace {

// The weighted sum over the taking-part units of one of their modelview
// matrices applied to the unit's stream; a unit of weight 0 is skipped
// before its matrix is looked at.
void BlendSum(GLContext* c, const SwVertex* v, uint32_t n, MatrixRecord MatrixStackEntry::*matrix, float out[4]) {
    // Weights are used as given, without being scaled to total 1. Weights 0.75 and 0.25 on
    // transformed x values 4 and 8 give 3 + 2 = 5.
    float sum[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    const uint32_t units = gcVertexUnitLimit(c);
    for (uint32_t i = 0; i < units; ++i) {
        if (!BlendUnitOn(c, i) || v->weights[i] == 0.0f) continue;
        const MatrixStackEntry* e = ModelviewOf(c, i);
        if (!e) continue;
        float t[4];
        swTransformPoint(e->*matrix, n, t, ReadsStream1(c, i) ? v->blendObject : v->object);
        for (int k = 0; k < 4; ++k) sum[k] += v->weights[i] * t[k];
    }
    for (int k = 0; k < 4; ++k) out[k] = sum[k];
}

}  // namespace

void swBlendEyePosition(GLContext* c, SwVertex* v, uint32_t n) { BlendSum(c, v, n, &MatrixStackEntry::matrix, v->eye); }

void swBlendClipPosition(GLContext* c, SwVertex* v, uint32_t n) { BlendSum(c, v, n, &MatrixStackEntry::combined, v->clip); }

// Applies the same mask and weight test as BlendSum, so the two must change together. It tells a
// sum that is zero because nothing contributed from one that merely came out as zero.
bool swBlendTakesPart(const GLContext* c, const SwVertex* v) {
    const uint32_t units = gcVertexUnitLimit(c);
    for (uint32_t i = 0; i < units; ++i)
        if (BlendUnitOn(c, i) && v->weights[i] != 0.0f) return true;
    return false;
}

uint32_t swFrustumCodes(const float* p) {
    const float x = p[0], y = p[1], z = p[2], w = p[3];
    uint32_t code = 0;
    // Each side is tested on its own, without dividing by w, so a negative w can set opposite
    // bits: x = 0 with w = -1 is both below 1 and above -1, giving left and right together.
    if (x < -w) code |= kSwClipLeft;
    if (x > w) code |= kSwClipRight;
    if (y < -w) code |= kSwClipBottom;
    if (y > w) code |= kSwClipTop;
    if (z < -w) code |= kSwClipNear;
    if (z > w) code |= kSwClipFar;
    return code;
}

uint32_t swUserPlaneCodes(const GLContext* c, const float* eye) {
    const uint32_t planes = c->gl.en.clipPlaneEnables;
    if (!planes || !c->view.eyeClipPlanes) return 0;
    uint32_t code = 0;
    // Bounded by both the constant and the context's limit, so an enable bit beyond either is
    // ignored.
    for (uint32_t i = 0; i < kPlanes && i < c->limits.maxClipPlanes; ++i) {
        if (!(planes & (1u << i))) continue;
        const float* e = c->view.eyeClipPlanes[i];
        // Negative means outside. Plane (1, 0, 0, -2) and eye position (1, 0, 0, 1) give 1 - 2 =
        // -1, which sets the bit; a sum of exactly 0 does not.
        if (e[0] * eye[0] + e[1] * eye[1] + e[2] * eye[2] + e[3] * eye[3] < 0.0f) code |= kSwClipUserPlane0 << i;
    }
    return code;
}

uint32_t swComputeClipCodes(GLContext*, SwVertex* v) {
    const uint32_t code = swFrustumCodes(v->clip);
    v->flags |= code;
    return code;
}

uint32_t swComputeClipCodesUser(GLContext* c, SwVertex* v) {
    // The plane test reads v->eye, so the eye position must be made valid first.
    swComplete(c, v, kSwValidEye);
    const uint32_t code = swComputeClipCodes(c, v) | swUserPlaneCodes(c, v->eye);
    v->flags |= code;
    return code;
}

void swProjectVertex(GLContext* c, SwVertex* v) {
    if (v->flags & kSwClipCodeMask) return;
    const ViewportState& vp = c->view;
    // With w = 0 the vertex lands on the viewport centre with q = 0 instead of dividing by zero.
    // Otherwise, clip x = 1, w = 2, scale 100 and centre 100 give 0.5 * 100 * 1 + 100 = 150.
    const float q = v->clip[3] == 0.0f ? 0.0f : 1.0f / v->clip[3];
    for (int k = 0; k < 3; ++k) v->window[k] = q * vp.viewportScale[k] * v->clip[k] + vp.viewportCenter[k];
    v->window[3] = q;
    v->flags |= kSwValidWindow;
}

void swTransformNormal(GLContext* c, SwVertex* v) {
    const MatrixStackEntry* e = FreshModelview(c, 0);
    if (!e) return;
    // Must precede NormalThrough, which reads the fourth component for this type. It uses the
    // object position because the normal is still in object space here.
    if (e->inverseTranspose.type == MATRIX_GENERAL) v->normal[3] = PlaneConstant(v->normal, v->object);
    float t[4];
    NormalThrough(e, t, v->normal);
    const uint32_t enables = c->gl.enables;
    // Normalizing takes precedence over rescaling when both are enabled.
    if (enables & kEnableNormalize) {
        Normalizer(c)(v->normal, t);
    } else if (enables & kEnableRescaleNormal) {
        gcVec3Scale(v->normal, t, e->rescaleFactor);
    } else {
        for (int k = 0; k < 3; ++k) v->normal[k] = t[k];
    }
    v->flags |= kSwValidEyeNormal;
}

// Every taking-part unit's inverse is brought up to date, also for a weight of 0.
void swTransformNormalBlend(GLContext* c, SwVertex* v) {
    float acc[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    const uint32_t enables = c->gl.enables;
    const uint32_t units = gcVertexUnitLimit(c);
    for (uint32_t i = 0; i < units; ++i) {
        if (!BlendUnitOn(c, i)) continue;
        const MatrixStackEntry* e = FreshModelview(c, i);
        if (!e || v->weights[i] == 0.0f) continue;
        const bool stream1 = ReadsStream1(c, i);
        const float* normal = stream1 ? v->blendNormal : v->normal;
        // A copy, because scaling and the plane constant change it while later units may still
        // need the stream's original normal.
        float n[4] = {normal[0], normal[1], normal[2], 0.0f};
        // Rescaling is done per unit, since each modelview has its own factor, and is skipped when
        // the final sum is normalized anyway. It comes before the plane constant, which is
        // proportional to the normal and must match its scaled length.
        if ((enables & kEnableRescaleNormal) && !(enables & kEnableNormalize)) gcVec3Scale(n, n, e->rescaleFactor);
        if (e->inverseTranspose.type == MATRIX_GENERAL) n[3] = PlaneConstant(n, stream1 ? v->blendObject : v->object);
        float t[4];
        NormalThrough(e, t, n);
        for (int k = 0; k < 4; ++k) acc[k] += v->weights[i] * t[k];
    }
    // The vertex normal is written only after the loop, since units on the first stream read it as
    // input.
    if (enables & kEnableNormalize) Normalizer(c)(v->normal, acc);
    else
        for (int k = 0; k < 4; ++k) v->normal[k] = acc[k];
    v->flags |= kSwValidEyeNormal;
}

void swCompleteVertex2(GLContext* c, SwVertex* v, uint32_t r) { Complete(c, v, r, 2, &EyePlain, &swTransformNormal); }
void swCompleteVertex3(GLContext* c, SwVertex* v, uint32_t r) { Complete(c, v, r, 3, &EyePlain, &swTransformNormal); }
void swCompleteVertex4(GLContext* c, SwVertex* v, uint32_t r) { Complete(c, v, r, 4, &EyePlain, &swTransformNormal); }
void swCompleteVertexBlend2(GLContext* c, SwVertex* v, uint32_t r) {
    Complete(c, v, r, 2, &EyeBlend, &swTransformNormalBlend);
}
void swCompleteVertexBlend3(GLContext* c, SwVertex* v, uint32_t r) {
    Complete(c, v, r, 3, &EyeBlend, &swTransformNormalBlend);
}
void swCompleteVertexBlend4(GLContext* c, SwVertex* v, uint32_t r) {
    Complete(c, v, r, 4, &EyeBlend, &swTransformNormalBlend);
}
void swCompleteNothing(GLContext*, SwVertex*, uint32_t) {}

void swComplete(GLContext* c, SwVertex* v, uint32_t request) {
    // Skips the indirect call when everything requested is already valid.
    if (request & ~v->flags) c->sw.completionProcs[swSizeCode(v)](c, v, request);
}

// The raster position's clip test, the completion procs, the vertex
// entries (by the CPU picker) and the saved glVertex entries glEnd restores.
void swPickTransformProcs(GLContext* c) {
    RasterState& rs = c->rasterState;
    // The user-plane variant forces an eye position for every vertex it tests, so it is installed
    // only when a plane is enabled and the plane array exists.
    const SwClipTestProc clip = UserPlanesOn(c) ? &swComputeClipCodesUser : &swComputeClipCodes;
    for (SwClipTestProc& test : rs.clipTest) test = clip;
    SwPipeState& s = c->sw;
    const bool blend = (c->gl.enables & kEnableVertexBlend) != 0;
    // Entry i serves vertices of i + 1 components, except entry 0, which does no work.
    s.completionProcs[0] = &swCompleteNothing;
    s.completionProcs[1] = blend ? &swCompleteVertexBlend2 : &swCompleteVertex2;
    s.completionProcs[2] = blend ? &swCompleteVertexBlend3 : &swCompleteVertex3;
    s.completionProcs[3] = blend ? &swCompleteVertexBlend4 : &swCompleteVertex4;
    swPickVertexProcs(c);
    const DispatchTable& t = c->immediateTable;
    // Copied after swPickVertexProcs has run, so the saved entries match what the immediate table
    // holds once picking is done.
    s.savedVertexEntries[0] = t.cells[kSlot_Vertex2fv];
    s.savedVertexEntries[1] = t.cells[kSlot_Vertex3fv];
    s.savedVertexEntries[2] = t.cells[kSlot_Vertex4fv];
}
