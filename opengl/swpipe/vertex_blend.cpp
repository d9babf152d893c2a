#include "opengl/swpipe/vertex_blend.h"

#include "opengl/core/matrix_stack.h"
#include "opengl/core/vertex_arrays.h"
#include "opengl/shell/glcontext.h"
#include "opengl/swpipe/batch.h"
#include "opengl/swpipe/stages.h"
#include "opengl/swpipe/transform.h"
#include "opengl/swpipe/vertex_entries.h"

namespace {

// The blended clip position and its frustum codes; none for a vertex no
// unit takes part in (its clip position is all zeros).
template <uint32_t N>
uint32_t BlendClip(GLContext* c, SwVertex& v) {
    swBlendClipPosition(c, &v, N);
    return swBlendTakesPart(c, &v) ? swFrustumCodes(v.clip) : 0u;
}

template <uint32_t N>
void Store(const GLfloat* p) {
    GLContext* c = gcCurrentContext();
    SwVertexBatch& b = c->sw.batch;
    if (!b.vertices) return;
    if (b.vertexCount >= kSwBatchGroup) swFlushBatch(c);
    SwVertex& v = b.vertices[b.vertexCount];
    b.vertexCount += b.advance;
    b.transformIndex |= N == 2 ? 1u : N == 3 ? 2u : 4u;
    v.flags = c->gl.currentEdgeFlag | (N - 1) << kSwSizeCodeShift | kSwValidClip;
    b.copier(c, &v);
    v.object[0] = p[0];
    v.object[1] = p[1];
    v.object[2] = N >= 3 ? p[2] : 0.0f;
    v.object[3] = N == 4 ? p[3] : 1.0f;
    const uint32_t codes = BlendClip<N>(c, v);
    v.flags |= codes;
    v.faceColor = v.color;
    b.clipOr |= codes;
    b.clipAnd &= codes;
}

template <uint32_t N>
void Eye(GLContext* c, SwVertexBatch* b) {
    const uint32_t end = b->firstUnprocessed + b->unprocessedCount;
    for (uint32_t i = b->firstUnprocessed; i < end; ++i) {
        SwVertex& v = b->vertices[i];
        swBlendEyePosition(c, &v, N);
        v.flags |= kSwValidEye;
    }
}

// As the plain range transform: each fetched vertex of the run as the
// entry would store it (the edge flag from the edge-flag array when it is
// enabled, else the current one).
template <uint32_t N>
void Range(GLContext* c, SwVertexBatch* b) {
    b->transformIndex = N == 2 ? 1u : N == 3 ? 2u : 4u;
    b->clipOr = b->userClipOr = 0;
    b->clipAnd = b->userClipAnd = ~0u;
    const bool edgeArray = (c->arrays.enabledArrays & kArrayBitEdgeFlag) != 0;
    for (uint32_t i = b->destStart; i < b->destStart + b->vertexCount; ++i) {
        SwVertex& v = b->vertices[i];
        if constexpr (N < 3) v.object[2] = 0.0f;
        if constexpr (N < 4) v.object[3] = 1.0f;
        const uint32_t codes = BlendClip<N>(c, v);
        const uint32_t edge = edgeArray ? (v.flags & kSwFlagEdge) : c->gl.currentEdgeFlag;
        v.flags = edge | (N - 1) << kSwSizeCodeShift | kSwValidClip | codes;
        v.faceColor = v.color;
        b->clipOr |= codes;
        b->clipAnd &= codes;
    }
}

const SwBatchProc kBlendEyeTransforms[3] = {&swBlendEyeTransform2, &swBlendEyeTransform3, &swBlendEyeTransform4};

}  // namespace

void swVertex2fvBlend(const GLfloat* v) { Store<2>(v); }
void swVertex3fvBlend(const GLfloat* v) { Store<3>(v); }
// A w of exactly 1 is the three-component vertex, as on the plain path.
void swVertex4fvBlend(const GLfloat* v) {
    if (v[3] == 1.0f) return Store<3>(v);
    Store<4>(v);
}

void swBlendEyeTransform2(GLContext* c, SwVertexBatch* b) { Eye<2>(c, b); }
void swBlendEyeTransform3(GLContext* c, SwVertexBatch* b) { Eye<3>(c, b); }
void swBlendEyeTransform4(GLContext* c, SwVertexBatch* b) { Eye<4>(c, b); }

// Every enabled unit's inverse is brought up to date once for the group;
// the per-vertex sum then finds them fresh.
void swBlendNormals(GLContext* c, SwVertexBatch* b) {
    const uint32_t units = gcVertexUnitLimit(c);
    for (uint32_t i = 0; i < units; ++i) {
        if (!((c->transform.vertexUnitMask >> i) & 1u)) continue;
        MatrixStackEntry* e = c->transform.modelviewStacks[i].top;
        if (e && e->inverseStale) gcUpdateMatrixInverse(c, e);
    }
    const uint32_t end = b->firstUnprocessed + b->unprocessedCount;
    for (uint32_t i = b->firstUnprocessed; i < end; ++i) swTransformNormalBlend(c, &b->vertices[i]);
}

void swBlendClipTransformRangeXy(GLContext* c, SwVertexBatch* b) { Range<2>(c, b); }
void swBlendClipTransformRangeXyz(GLContext* c, SwVertexBatch* b) { Range<3>(c, b); }
void swBlendClipTransformRangeXyzw(GLContext* c, SwVertexBatch* b) { Range<4>(c, b); }

const SwBatchProc swBlendRangeTransforms[kSwSizeMaskCount] = {
    nullptr,
    &swBlendClipTransformRangeXy,
    &swBlendClipTransformRangeXyz,
    &swBlendClipTransformRangeXyz,
    &swBlendClipTransformRangeXyzw,
    &swBlendClipTransformRangeXyzw,
    &swBlendClipTransformRangeXyzw,
    &swBlendClipTransformRangeXyzw,
};

void swPickVertexProcsBlend(GLContext* c) {
    swInstallVertexProcs(c, {&swVertex2fvBlend, &swVertex3fvBlend, &swVertex4fvBlend, &swWindowCoords,
                             swBlendRangeTransforms, kBlendEyeTransforms, &swBlendNormals});
}
