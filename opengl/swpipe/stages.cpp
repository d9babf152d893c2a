#include "opengl/swpipe/stages.h"

#include <xmmintrin.h>

#include <cmath>

#include "opengl/core/enables.h"
#include "opengl/core/matrix_stack.h"
#include "opengl/shell/glcontext.h"
#include "opengl/swpipe/batch.h"
#include "opengl/swpipe/copiers.h"
#include "opengl/swpipe/swpipe.h"
#include "opengl/swpipe/transform.h"
#include "opengl/textures/texgen.h"

namespace {

// e as the float nearest it, raised by the run-time power function.
constexpr float kE = 2.7182817459106445f;

template <typename F>
void ForUnprocessed(SwVertexBatch* b, F f) {
    const uint32_t end = b->firstUnprocessed + b->unprocessedCount;
    for (uint32_t i = b->firstUnprocessed; i < end; ++i) f(b->vertices[i]);
}

// The whole run through the matrix's block form where it has one, several
// points a step: the per-point form's results, but that a lane the type
// leaves alone (w of an affine point, z of a two-component one) may come
// out +0 where the per-point form gives -0.
template <uint32_t N>
void Eye(GLContext* c, SwVertexBatch* b) {
    const MatrixRecord& m = c->transform.modelviewStacks[0].top->matrix;
    const TransformProc proc = swTransformProcOf(m, N);
    const TransformBlockProc block = proc ? gcTransformBlockOf(proc) : nullptr;
    if (block && b->unprocessedCount) {
        SwVertex& first = b->vertices[b->firstUnprocessed];
        block(first.eye, sizeof(SwVertex), first.object, sizeof(SwVertex), b->unprocessedCount, &m);
        ForUnprocessed(b, [](SwVertex& v) { v.flags |= kSwValidEye; });
        return;
    }
    ForUnprocessed(b, [&](SwVertex& v) {
        swTransformPoint(m, N, v.eye, v.object);
        v.flags |= kSwValidEye;
    });
}

float Clamp01(float f) { return f < 0.0f ? 0.0f : f > 1.0f ? 1.0f : f; }

enum class FogSource { Depth, Coord };

template <FogSource S>
float Distance(GLContext* c, SwVertex& v) {
    if constexpr (S == FogSource::Depth) {
        if (!(v.flags & kSwValidEye)) swComplete(c, &v, kSwValidEye);
        return std::fabs(v.eye[2]);
    } else {
        return std::fabs(v.fogCoord);
    }
}

template <FogSource S, typename F>
void Fog(GLContext* c, SwVertexBatch* b, F factor) {
    const GcFogState& fog = c->gl.fog;
    ForUnprocessed(b, [&](SwVertex& v) {
        v.fog = Clamp01(factor(fog, Distance<S>(c, v)));
        v.flags |= kSwValidFog;
    });
}

float Linear(const GcFogState& f, float d) { return (f.end - d) * f.scale; }
float Exp(const GcFogState& f, float d) { return std::pow(kE, -(f.density * d)); }
float Exp2(const GcFogState& f, float d) {
    const float x = f.density * d;
    return std::pow(kE, -(x * x));
}

void TexCoords(GLContext* c, SwVertexBatch* b, bool projective) {
    const uint32_t units = swTextureUnitCount(c);
    ForUnprocessed(b, [&](SwVertex& v) {
        texRunCoordProcs(c, &v);
        for (uint32_t u = 0; u < units && projective; ++u) {
            if (c->rasterState.texCoordProcs[u] && v.texCoord[u][3] != 1.0f) b->projective[u][0] = 1;
        }
        v.flags |= kSwValidTexCoords;
    });
}

void Normals(GLContext* c, SwVertexBatch* b) {
    ForUnprocessed(b, [&](SwVertex& v) { swTransformNormal(c, &v); });
}

// The stages the VertexNeeds word asks for, in their order. A group with
// every vertex outside one user plane stops after the user-clip stage,
// its user clip AND non-zero: the caller draws nothing. Otherwise the AND
// is cleared (also with no user plane on, when no stage wrote it).
void Run(GLContext* c, SwVertexBatch* b, uint32_t eyeIndex, bool pn) {
    const uint32_t needs = c->sw.vertexNeeds;
    if (needs & kSwValidEye) {
        if (b->eyeTransform[eyeIndex]) b->eyeTransform[eyeIndex](c, b);
        if (c->gl.en.clipPlaneEnables && b->userClipProc) {
            b->userClipProc(c, b);
            if (b->userClipAnd & kSwClipCodeMask) return;
        }
    }
    b->userClipAnd = 0;
    if (pn) return;
    if ((needs & kSwValidWindow) && b->windowProc) b->windowProc(c, b);
    if ((needs & kSwValidEyeNormal) && b->normalProc) b->normalProc(c, b);
    if ((needs & kSwValidFog) && b->fogProc) b->fogProc(c, b);
    if (needs & kSwValidTexCoords) {
        if (swGeneration(c) == 2) swGenTexCoordsProjective(c, b);
        else swGenTexCoords(c, b);
    }
    if (needs & kSwValidFrontColor) swLightFront(c, b);
}

}  // namespace

void swRunDeferredStagesXy(GLContext* c, SwVertexBatch* b) { Run(c, b, 0, false); }
void swRunDeferredStagesXyz(GLContext* c, SwVertexBatch* b) { Run(c, b, 1, false); }
void swRunDeferredStagesXyzw(GLContext* c, SwVertexBatch* b) { Run(c, b, 2, false); }
void swRunDeferredStagesPnXy(GLContext* c, SwVertexBatch* b) { Run(c, b, 0, true); }
void swRunDeferredStagesPnXyz(GLContext* c, SwVertexBatch* b) { Run(c, b, 1, true); }
void swRunDeferredStagesPnXyzw(GLContext* c, SwVertexBatch* b) { Run(c, b, 2, true); }

const SwBatchProc swDeferredStageTable[kSwSizeMaskCount] = {
    nullptr,
    &swRunDeferredStagesXy,
    &swRunDeferredStagesXyz,
    &swRunDeferredStagesXyz,
    &swRunDeferredStagesXyzw,
    &swRunDeferredStagesXyzw,
    &swRunDeferredStagesXyzw,
    &swRunDeferredStagesXyzw,
};
const SwBatchProc swDeferredStageTablePn[kSwSizeMaskCount] = {
    nullptr,
    &swRunDeferredStagesPnXy,
    &swRunDeferredStagesPnXyz,
    &swRunDeferredStagesPnXyz,
    &swRunDeferredStagesPnXyzw,
    &swRunDeferredStagesPnXyzw,
    &swRunDeferredStagesPnXyzw,
    &swRunDeferredStagesPnXyzw,
};

void swEyeTransform2(GLContext* c, SwVertexBatch* b) { Eye<2>(c, b); }
void swEyeTransform3(GLContext* c, SwVertexBatch* b) { Eye<3>(c, b); }
void swEyeTransform4(GLContext* c, SwVertexBatch* b) { Eye<4>(c, b); }

// The AND takes every vertex's codes, also 0: one vertex inside every plane
// keeps the group.
void swUserClipCodes(GLContext* c, SwVertexBatch* b) {
    ForUnprocessed(b, [&](SwVertex& v) {
        const uint32_t code = swUserPlaneCodes(c, v.eye);
        v.flags |= code;
        b->userClipOr |= code;
        b->userClipAnd &= code;
    });
}

void swWindowCoords(GLContext* c, SwVertexBatch* b) {
    const ViewportState& vp = c->view;
    ForUnprocessed(b, [&](SwVertex& v) {
        if (v.flags & kSwClipCodeMask) return;
        const float r = 1.0f / v.clip[3];
        for (int k = 0; k < 3; ++k) v.window[k] = v.clip[k] * vp.viewportScale[k] * r + vp.viewportCenter[k];
        v.window[3] = r;
        v.flags |= kSwValidWindow;
    });
}

// The reciprocal from the estimate and one Newton step, r = r0 (2 - w r0).
// A w of exactly 1 (every affine projection) keeps r = 1 so that
// orthographic drawings land on exact window coordinates.
void swWindowCoordsSse(GLContext* c, SwVertexBatch* b) {
    const ViewportState& vp = c->view;
    const __m128 scale = _mm_setr_ps(vp.viewportScale[0], vp.viewportScale[1], vp.viewportScale[2], 0.0f);
    const __m128 center = _mm_setr_ps(vp.viewportCenter[0], vp.viewportCenter[1], vp.viewportCenter[2], 0.0f);
    ForUnprocessed(b, [&](SwVertex& v) {
        if (v.flags & kSwClipCodeMask) return;
        const __m128 w = _mm_set_ss(v.clip[3]);
        float r = 1.0f;
        if (v.clip[3] != 1.0f) {
            const __m128 r0 = _mm_rcp_ss(w);
            r = _mm_cvtss_f32(_mm_mul_ss(r0, _mm_sub_ss(_mm_set_ss(2.0f), _mm_mul_ss(w, r0))));
        }
        const __m128 clip = _mm_load_ps(v.clip);
        _mm_store_ps(v.window, _mm_add_ps(_mm_mul_ps(_mm_mul_ps(clip, scale), _mm_set1_ps(r)), center));
        v.window[3] = r;
        v.flags |= kSwValidWindow;
    });
}

void swTransformNormals(GLContext* c, SwVertexBatch* b) { Normals(c, b); }
void swTransformNormalsNormalize(GLContext* c, SwVertexBatch* b) { Normals(c, b); }
void swTransformNormalsRescale(GLContext* c, SwVertexBatch* b) { Normals(c, b); }

void swFogLinearDepth(GLContext* c, SwVertexBatch* b) { Fog<FogSource::Depth>(c, b, &Linear); }
void swFogLinearCoord(GLContext* c, SwVertexBatch* b) { Fog<FogSource::Coord>(c, b, &Linear); }
void swFogExpDepth(GLContext* c, SwVertexBatch* b) { Fog<FogSource::Depth>(c, b, &Exp); }
void swFogExpCoord(GLContext* c, SwVertexBatch* b) { Fog<FogSource::Coord>(c, b, &Exp); }
void swFogExp2Depth(GLContext* c, SwVertexBatch* b) { Fog<FogSource::Depth>(c, b, &Exp2); }
void swFogExp2Coord(GLContext* c, SwVertexBatch* b) { Fog<FogSource::Coord>(c, b, &Exp2); }

void swGenTexCoords(GLContext* c, SwVertexBatch* b) { TexCoords(c, b, false); }
void swGenTexCoordsProjective(GLContext* c, SwVertexBatch* b) { TexCoords(c, b, true); }

void swLightFront(GLContext* c, SwVertexBatch* b) {
    ForUnprocessed(b, [&](SwVertex& v) {
        if (v.flags & kSwValidFrontColor) return;
        if (c->sw.lightingProc) c->sw.lightingProc(c, 0, &v);
        v.flags |= kSwValidFrontColor;
    });
}

void swFinishPendingVertices(GLContext* c) {
    SwVertexBatch& b = c->sw.batch;
    const uint32_t faces = c->sw.lightingFaces;
    for (uint32_t i = b.finishedIndex; i < b.vertexCount; ++i) {
        SwVertex& v = b.vertices[i];
        if (faces & ~v.flags) swComplete(c, &v, faces);
    }
    b.finishedIndex = b.vertexCount;
    b.batchFlags |= kSwBatchFinished;
}

namespace {

// glMaterial inside glBegin/glEnd runs before the new values are stored, so
// the vertices already given are lit with the material they were given
// with. A program writes its own colours: nothing to finish then.
void MaterialInPrimitive(GLContext* c, GLenum, GLenum, const GLfloat*) {
    if (!c->sw.lightingFaces || swVertexProgramOn(c) || !c->sw.pendingFinisher) return;
    c->sw.pendingFinisher(c);
}

}  // namespace

const SwInPrimitiveProcs swInPrimitiveProcs{&MaterialInPrimitive};
