// The host tessellator: control nets built per triangle, the grid walked
// with weights stepped in extended precision, each sample evaluated by
// repeated barycentric reduction, and the sub-triangles drawn through the
// host pipeline's own triangle procs.
#include "opengl/swpipe/pn_tess.h"

#include <cmath>
#include <cstring>

#include "include/gl_kvl.h"
#include "opengl/core/enables.h"
#include "opengl/core/matrix_stack.h"
#include "opengl/shell/glcontext.h"
#include "opengl/swpipe/copiers.h"
#include "opengl/swpipe/raster_state.h"
#include "opengl/swpipe/stages.h"
#include "opengl/swpipe/transform.h"

namespace {

using Wide = long double;

// The edge-point factor: the tessellator's own constant, a little short of
// one third.
constexpr float kEdgeFactor = 0.3333f;
constexpr uint32_t kSizeCodeFour = 3u << kSwSizeCodeShift;

struct Vec3 {
    float v[3];
};

Vec3 Of(const float* p) { return {{p[0], p[1], p[2]}}; }
float Dot(const Vec3& a, const Vec3& b) { return a.v[0] * b.v[0] + a.v[1] * b.v[1] + a.v[2] * b.v[2]; }
float Length(const Vec3& a) { return std::sqrt(Dot(a, a)); }
Vec3 Sub(const Vec3& a, const Vec3& b) { return {{a.v[0] - b.v[0], a.v[1] - b.v[1], a.v[2] - b.v[2]}}; }
Vec3 Add(const Vec3& a, const Vec3& b) { return {{a.v[0] + b.v[0], a.v[1] + b.v[1], a.v[2] + b.v[2]}}; }
Vec3 Scale(const Vec3& a, float s) { return {{a.v[0] * s, a.v[1] * s, a.v[2] * s}}; }

// The point a third of the way from corner i towards corner j, projected
// into corner i's tangent plane: Pi + 0.3333 (e - (e.Ni) Ni) with e = Pj - Pi.
Vec3 EdgePoint(const Vec3& pi, const Vec3& ni, const Vec3& pj) {
    const Vec3 e = Sub(pj, pi);
    return Add(pi, Scale(Sub(e, Scale(ni, Dot(e, ni))), kEdgeFactor));
}

// The normal halfway along edge i-j: the corners' sum reflected in the plane
// normal to the edge. Where that has no direction (a zero sum, or a
// zero-length edge with a zero sum) the corners' sum normalised, and corner
// i's own normal when the sum is zero too: every sample stays finite.
Vec3 MidEdgeNormal(const Vec3& pi, const Vec3& ni, const Vec3& pj, const Vec3& nj) {
    const Vec3 e = Sub(pj, pi);
    const Vec3 s = Add(ni, nj);
    const float le = Length(e);
    if (le > 0.0f) {
        const Vec3 unit = Scale(e, 1.0f / le);
        const Vec3 h = Sub(s, Scale(unit, 2.0f * Dot(s, unit)));
        const float lh = Length(h);
        if (lh > 0.0f) return Scale(h, 1.0f / lh);
    }
    const float ls = Length(s);
    if (ls > 0.0f) return Scale(s, 1.0f / ls);
    return ni;
}

// The cubic net in rows by the power of corner 1: P1; b120 b021; b210 b111
// b012; P0 b201 b102 P2. The quadratic normal net: N1; N110 N011; N0 N101 N2.
struct Nets {
    Vec3 cubic[10];
    Vec3 quadratic[6];
};

void BuildNets(const SwVertex* v0, const SwVertex* v1, const SwVertex* v2, Nets* nets) {
    const Vec3 p0 = Of(v0->object), p1 = Of(v1->object), p2 = Of(v2->object);
    const Vec3 n0 = Of(v0->normal), n1 = Of(v1->normal), n2 = Of(v2->normal);
    const Vec3 b210 = EdgePoint(p0, n0, p1), b120 = EdgePoint(p1, n1, p0);
    const Vec3 b021 = EdgePoint(p1, n1, p2), b012 = EdgePoint(p2, n2, p1);
    const Vec3 b201 = EdgePoint(p0, n0, p2), b102 = EdgePoint(p2, n2, p0);
    Vec3 b111;
    for (int k = 0; k < 3; ++k) {
        const Wide edges = static_cast<Wide>(b210.v[k]) + b120.v[k] + b021.v[k] + b012.v[k] + b201.v[k] + b102.v[k];
        const Wide corners = static_cast<Wide>(p0.v[k]) + p1.v[k] + p2.v[k];
        b111.v[k] = static_cast<float>(0.25L * edges - corners / 6.0L);
    }
    const Vec3 cubic[10] = {p1, b120, b021, b210, b111, b012, p0, b201, b102, p2};
    std::memcpy(nets->cubic, cubic, sizeof cubic);
    const Vec3 quadratic[6] = {n1, MidEdgeNormal(p0, n0, p1, n1), MidEdgeNormal(p1, n1, p2, n2),
                               n0, MidEdgeNormal(p2, n2, p0, n0), n2};
    std::memcpy(nets->quadratic, quadratic, sizeof quadratic);
}

// One barycentric reduction of a triangular net of `rows` rows: point k of
// row r becomes w1·(r, k) + w0·(r + 1, k) + w2·(r + 1, k + 1).
template <int Rows>
void Reduce(const Wide (*in)[3], Wide (*out)[3], Wide w0, Wide w1, Wide w2) {
    int from = 0, to = 0;
    for (int r = 0; r + 1 < Rows; ++r) {
        const int below = from + r + 1;
        for (int k = 0; k <= r; ++k, ++to)
            for (int a = 0; a < 3; ++a)
                out[to][a] = w1 * in[from + k][a] + w0 * in[below + k][a] + w2 * in[below + k + 1][a];
        from = below;
    }
}

template <int Rows>
void Evaluate(const Vec3* net, Wide w0, Wide w1, Wide w2, float* out) {
    constexpr int kPoints = Rows * (Rows + 1) / 2;
    Wide a[kPoints][3], b[kPoints][3];
    for (int i = 0; i < kPoints; ++i)
        for (int k = 0; k < 3; ++k) a[i][k] = net[i].v[k];
    Wide(*in)[3] = a;
    Wide(*out3)[3] = b;
    if constexpr (Rows == 4) {
        Reduce<4>(in, out3, w0, w1, w2);
        Reduce<3>(out3, in, w0, w1, w2);
        Reduce<2>(in, out3, w0, w1, w2);
    } else {
        Reduce<3>(in, out3, w0, w1, w2);
        Reduce<2>(out3, in, w0, w1, w2);
        out3 = in;
    }
    for (int k = 0; k < 3; ++k) out[k] = static_cast<float>(out3[0][k]);
}

// w0·a0 + w1·a1 + w2·a2 for `count` words.
void Blend(float* out, const float* a0, const float* a1, const float* a2, int count, Wide w0, Wide w1, Wide w2) {
    for (int k = 0; k < count; ++k) out[k] = static_cast<float>(w0 * a0[k] + w1 * a1[k] + w2 * a2[k]);
}

void NormalizeIfLong(float* n) {
    const float length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    if (!(length > 0.0f)) return;
    for (int k = 0; k < 3; ++k) n[k] /= length;
}

struct Inputs {
    const SwVertex* v[3];
    Nets nets;
    bool cubicPoints, quadraticNormals;
    uint32_t texUnits;     // the units whose coordinates are written
    uint32_t vertexUnits;  // the weights written
};

void WriteSample(const Inputs& in, SwVertex* out, Wide w0, Wide w1, Wide w2) {
    const SwVertex *a = in.v[0], *b = in.v[1], *c = in.v[2];
    if (in.cubicPoints) Evaluate<4>(in.nets.cubic, w0, w1, w2, out->object);
    else Blend(out->object, a->object, b->object, c->object, 3, w0, w1, w2);
    out->object[3] = 1.0f;
    if (in.quadraticNormals) Evaluate<3>(in.nets.quadratic, w0, w1, w2, out->normal);
    else Blend(out->normal, a->normal, b->normal, c->normal, 3, w0, w1, w2);
    NormalizeIfLong(out->normal);
    out->normal[3] = 0.0f;
    // The second vertex stream, linearly: blending from it reads these.
    Blend(out->blendObject, a->blendObject, b->blendObject, c->blendObject, 4, w0, w1, w2);
    Blend(out->blendNormal, a->blendNormal, b->blendNormal, c->blendNormal, 3, w0, w1, w2);
    for (uint32_t u = 0; u < 8; ++u)
        if (in.texUnits & (1u << u)) Blend(out->texCoord[u], a->texCoord[u], b->texCoord[u], c->texCoord[u], 4, w0, w1, w2);
    Blend(out->color, a->color, b->color, c->color, 4, w0, w1, w2);
    Blend(out->backColor, a->backColor, b->backColor, c->backColor, 4, w0, w1, w2);
    Blend(out->secondaryColor, a->secondaryColor, b->secondaryColor, c->secondaryColor, 3, w0, w1, w2);
    Blend(out->backSecondaryColor, a->backSecondaryColor, b->backSecondaryColor, c->backSecondaryColor, 3, w0, w1, w2);
    out->secondaryColor[3] = out->backSecondaryColor[3] = 0.0f;
    Blend(out->weights, a->weights, b->weights, c->weights, static_cast<int>(in.vertexUnits), w0, w1, w2);
    out->fog = static_cast<float>(w0 * a->fog + w1 * b->fog + w2 * c->fog);
    out->fogCoord = static_cast<float>(w0 * a->fogCoord + w1 * b->fogCoord + w2 * c->fogCoord);
    out->faceColor = out->color;
    out->flags = 0;
}

// Clip position of a new vertex: unit 0's modelview-projection, or with
// vertex blending the weighted sum over the units that take part, each
// reading its own vertex stream.
void ClipPosition(GLContext* c, SwVertex* v) {
    const TransformState& x = c->transform;
    if (!(c->gl.enables & kEnableVertexBlend)) {
        const MatrixStackEntry* top = x.modelviewStacks[0].top;
        if (top) swTransformPoint(top->combined, 4, v->clip, v->object);
        return;
    }
    float clip[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    const uint32_t units = gcVertexUnitLimit(c);
    for (uint32_t i = 0; i < units; ++i) {
        const MatrixStackEntry* e = x.modelviewStacks[i].top;
        if (!e || !((x.vertexUnitMask >> i) & 1u) || v->weights[i] == 0.0f) continue;
        float t[4];
        swTransformPoint(e->combined, 4, t, x.blendStreamSource[i] ? v->blendObject : v->object);
        for (int k = 0; k < 4; ++k) clip[k] += v->weights[i] * t[k];
    }
    std::memcpy(v->clip, clip, sizeof clip);
}

}  // namespace

void swPnAllocTessScratch(GLContext* c) {
    PnTessScratch& s = c->pnScratch;
    s = PnTessScratch{};
    uint32_t limit = c->limits.maxPnTriangleLevel;
    if (limit > kPnLevelCount - 1) limit = kPnLevelCount - 1;
    const uint32_t vertices = (limit + 2) * (limit + 3) / 2, triples = (limit + 2) * (limit + 2);
    s.vertexBlock = c->ws.allocZeroed(vertices * sizeof(SwVertex) + alignof(SwVertex));
    s.triples = static_cast<PnIndexTable*>(c->ws.alloc(triples, sizeof(PnIndexTable)));
    if (!s.vertexBlock || !s.triples) return swPnFreeTessScratch(c);
    const auto at = (reinterpret_cast<uintptr_t>(s.vertexBlock) + alignof(SwVertex) - 1) & ~uintptr_t{alignof(SwVertex) - 1};
    s.vertices = reinterpret_cast<SwVertex*>(at);
    s.vertexCapacity = vertices;
    s.tripleCapacity = triples;
}

void swPnFreeTessScratch(GLContext* c) {
    PnTessScratch& s = c->pnScratch;
    if (s.vertexBlock) c->ws.free(s.vertexBlock);
    if (s.triples) c->ws.free(s.triples);
    s = PnTessScratch{};
}

int32_t swPnHostLevel(const GLContext* c) {
    const float f = c->gl.pnTessellationLevel;
    int32_t level = f >= 0.0f && f < static_cast<float>(kPnLevelCount) ? static_cast<int32_t>(f) : 0;
    const uint32_t n = static_cast<uint32_t>(level) + 1;
    const PnTessScratch& s = c->pnScratch;
    if (!s.vertices || !s.triples || (n + 1) * (n + 2) / 2 > s.vertexCapacity || n * n > s.tripleCapacity) return -1;
    return level;
}

void swPnTessellateTriangle(GLContext* c, int32_t level, const SwVertex* v0, const SwVertex* v1, const SwVertex* v2,
                            SwVertex* vertices, PnIndexTable* triples, uint32_t* vertexCount, uint32_t* triangleCount) {
    *vertexCount = 0;
    *triangleCount = 0;
    Inputs in{{v0, v1, v2}, {}, c->gl.pnPointMode != GL_PN_TRIANGLES_POINT_MODE_LINEAR_KVL,
              c->gl.pnNormalMode != GL_PN_TRIANGLES_NORMAL_MODE_LINEAR_KVL, swUnitsInUse(c), gcVertexUnitLimit(c)};
    if (in.vertexUnits > 8) in.vertexUnits = 8;
    BuildNets(v0, v1, v2, &in.nets);
    const int32_t n = level + 1;
    const Wide step = 1.0f / static_cast<float>(n);
    Wide w1 = 1.0L;
    for (int32_t i = 0; i <= n; ++i) {
        Wide w0 = i * step;
        Wide w2 = 1.0L - i * step - w1;
        for (int32_t j = 0; j <= i; ++j) {
            WriteSample(in, &vertices[(*vertexCount)++], w0, w1, w2);
            w0 -= step;
            w2 += step;
        }
        w1 -= step;
    }
    // Row i starts at sample i(i + 1)/2; each strip between rows r and r + 1
    // alternates a step along the lower row and one along the upper.
    for (uint32_t r = 0; r < static_cast<uint32_t>(n); ++r) {
        uint32_t a = (r + 1) * (r + 2) / 2, b = r * (r + 1) / 2;
        uint32_t nextLower = a + 1, nextUpper = b + 1;
        for (uint32_t t = 0; t <= 2 * r; ++t) {
            const uint32_t d = (t & 1) ? nextUpper++ : nextLower++;
            triples[(*triangleCount)++] = PnIndexTable{{a, b, d}};
            if (t & 1) b = d;
            else a = d;
        }
    }
}

void swPnCompleteClipVertices(GLContext* c, SwVertex* a, SwVertex* b, SwVertex* d) {
    SwPipeState& s = c->sw;
    uint32_t required = s.vertexNeeds;
    if (c->swr.rasterFlags[0] & kSwRfSmooth) {
        required |= s.lightingFaces;
    } else {
        auto* provoking = const_cast<SwVertex*>(s.provoking);
        const uint32_t lit = s.vertexNeeds | s.lightingFaces;
        if (provoking && (lit & ~provoking->flags)) s.completionProcs[swSizeCode(provoking)](c, provoking, lit);
    }
    for (SwVertex* v : {a, b, d})
        if (required & ~v->flags) s.completionProcs[swSizeCode(v)](c, v, required);
}

void swPnDrawTessellated(GLContext* c, SwVertex* vertices, const PnIndexTable* triples, uint32_t vertexCount,
                         uint32_t triangleCount) {
    SwPipeState& s = c->sw;
    const uint32_t savedNeeds = s.vertexNeeds;
    s.vertexNeeds |= kSwValidEye | kSwValidEyeNormal;
    s.batch.deferredStageTable = swDeferredStageTable;
    const uint32_t edge = c->gl.currentEdgeFlag & kSwFlagEdge;
    for (uint32_t i = 0; i < vertexCount; ++i) {
        SwVertex* v = &vertices[i];
        ClipPosition(c, v);
        v->flags = swFrustumCodes(v->clip) | edge | kSizeCodeFour | kSwValidClip;
        // The triangle procs read window positions that the deferred stages
        // give the batch's own vertices.
        if (s.vertexNeeds & kSwValidWindow) swProjectVertex(c, v);
    }
    for (uint32_t t = 0; t < triangleCount; ++t) {
        const PnIndexTable& tri = triples[t];
        if (tri.v[0] >= vertexCount || tri.v[1] >= vertexCount || tri.v[2] >= vertexCount) continue;
        SwVertex *a = &vertices[tri.v[0]], *b = &vertices[tri.v[1]], *d = &vertices[tri.v[2]];
        s.lineStippleRestart = 0;
        s.provoking = d;
        const uint32_t orFlags = (a->flags | b->flags | d->flags) & kSwRejectMask;
        const uint32_t andFlags = a->flags & b->flags & d->flags & kSwRejectMask;
        if (!orFlags) {
            if (s.triangleProc) s.triangleProc(c, a, b, d);
        } else if (!andFlags && s.clippedTriangleProc) {
            swPnCompleteClipVertices(c, a, b, d);
            s.clippedTriangleProc(c, a, b, d, orFlags);
        }
    }
    s.vertexNeeds = savedNeeds;
    s.batch.deferredStageTable = swDeferredStageTablePn;
}
