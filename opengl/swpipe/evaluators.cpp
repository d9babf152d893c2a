// Evaluators: map definition and grids, the Bernstein evaluation, automatic
// normals, the evaluation procedures and the mesh generators.
#include "opengl/swpipe/evaluators.h"

#include <cstring>
#include <initializer_list>

#include "opengl/core/enables.h"
#include "opengl/core/errors.h"
#include "opengl/core/matrix_math.h"
#include "opengl/dispatch/cell.h"
#include "opengl/shell/glcontext.h"
#include "opengl/swpipe/raster.h"
#include "opengl/swpipe/raster_clip.h"
#include "opengl/textures/texture_params.h"

namespace {

// Map indexes within the nine targets of a dimension.
constexpr uint32_t kMapColor = 0, kMapNormal = 2, kMapVertex3 = 7, kMapVertex4 = 8;
// Turns a map index into its bit in map1Enables or map2Enables. Both masks use the same order as
// the maps' records, so index 7 is bit 0x80.
constexpr uint32_t Bit(uint32_t index) { return 1u << index; }

// ---------------------------------------------------------------------------
// Issuing through the back-end table. The cells are read at every call: a
// Begin may install other entries while a mesh runs.

using VectorProc = void (*)(const GLfloat* v);

// The table is returned by reference, so a caller that fetches it again for the next call sees
// cells replaced in between. Without a back-end table the context's own immediate table serves.
const DispatchTable& Table(const GLContext* c) { return c->backendDispatch ? *c->backendDispatch : c->immediateTable; }

// An empty cell drops the call silently. The entry receives only the vector and no context, so v
// has to hold as many floats as the slot's entry reads.
void Issue(GLContext* c, uint32_t slot, const float* v) {
    const auto proc = reinterpret_cast<VectorProc>(Table(c).cells[slot]);
    if (proc) proc(v);
}
void IssueBegin(GLContext* c, GLenum mode) {
    const auto proc = reinterpret_cast<GlExtProc_InternalBegin>(Table(c).cells[kSlot_InternalBegin]);
    if (proc) proc(mode);
}
void IssueEnd(GLContext* c) {
    const auto proc = reinterpret_cast<Gl11Proc_End>(Table(c).cells[kSlot_End]);
    if (proc) proc();
}

// The texture-coordinate maps in the order they are looked for: the first
// enabled one is evaluated.
struct TexCoordRow {
    // Index into the map records, and the bit tested in the enable mask.
    uint32_t index;  // map index
    uint32_t slot;
    // Bit set in an EvalPointRecord when this map supplied the coordinate, so that a replay picks
    // the same slot again.
    uint32_t flag;
    int32_t size;
};
// The order of the rows is the priority: the map with the most components comes first. With the
// two- and four-component maps both enabled, the row of index 6 is met first and the one of index
// 4 is not evaluated.
constexpr TexCoordRow kTexCoordRows[] = {
    {6, kSlot_TexCoord4fv, kEvalPointTexCoord4, 4},
    {5, kSlot_TexCoord3fv, kEvalPointTexCoord3, 3},
    {4, kSlot_TexCoord2fv, kEvalPointTexCoord2, 2},
    {3, kSlot_TexCoord1fv, kEvalPointTexCoord1, 1},
};

// A map's record and points: a map without its block (the set-up could not
// have one) is still GL's default map of one point.
struct Map1View {
    // A copy of the record, so that View1 and View2 can substitute the default's order and
    // component count without touching the context.
    EvalMap1Desc desc;
    const float* points;
};
struct Map2View {
    EvalMap2Desc desc;
    const float* points;
};
// The order is forced to 1 along with the substitute point, because the evaluation reads
// components x order floats and the default holds just one point. The domain stays that of the
// record, so a view without a block passes through the same domain test as the others.
Map1View View1(const GLContext* c, uint32_t index) {
    Map1View m{c->eval.map1[index], c->eval.points1[index]};
    if (!m.points) {
        m.points = swEvalDefaultPoint(index, &m.desc.components);
        m.desc.order = 1;
    }
    return m;
}
// Two-dimensional counterpart of View1: both orders drop to 1, since one point is all there is to
// read in either direction.
Map2View View2(const GLContext* c, uint32_t index) {
    Map2View m{c->eval.map2[index], c->eval.points2[index]};
    if (!m.points) {
        m.points = swEvalDefaultPoint(index, &m.desc.components);
        m.desc.uOrder = m.desc.vOrder = 1;
    }
    return m;
}

// ---------------------------------------------------------------------------
// Basis values.

const SwBasisCache& Basis(SwBasisCache& cache, int32_t order, float t, bool deriv) {
    // A hit needs the same order and exactly the same parameter. Values computed with derivatives
    // also serve a request without them, but not the other way round. Callers empty a cache by
    // setting order to 0, which no valid map has; the order is compared first, so the unset t and
    // haveDeriv of an empty cache are not read. Maps of equal order and domain thus share one
    // computation per point.
    if (cache.order == order && cache.t == t && (!deriv || cache.haveDeriv)) return cache;
    if (deriv) swBernsteinBasisDeriv(order, t, cache.values, cache.deriv);
    else swBernsteinBasis(order, t, cache.values);
    cache.order = order;
    cache.t = t;
    cache.haveDeriv = deriv;
    return cache;
}

// Raises the basis in b from `have` values to `order` values.
void RaiseBasis(float* b, int32_t have, int32_t order, float t) {
    // Each pass adds one order in place: new b[j] = (1 - t) b[j] + t b[j - 1]. The top entry is
    // written first and j runs downwards, so b[j - 1] still holds the lower order's value when it
    // is read; running upwards would mix the two. Example: t = 0.25, from {0.75, 0.25} to order 3
    // gives b[2] = 0.0625, b[1] = 0.1875 + 0.1875 = 0.375, b[0] = 0.5625, which again add up to 1.
    const float s = 1.0f - t;
    for (int32_t k = have; k < order; ++k) {
        b[k] = t * b[k - 1];
        for (int32_t j = k - 1; j >= 1; --j) b[j] = s * b[j] + t * b[j - 1];
        b[0] = s * b[0];
    }
}

// ---------------------------------------------------------------------------
// The current values an evaluation puts back.

struct KeptCurrent {
    // Copies of the context's current normal, of the texture coordinate of unit 0 and of
    // colorCopy. The current colour is not among them: the bodies issue it again through the table
    // instead.
    float normal[4];
    float texCoord[4];
    float unlit[4];
};

// The back end's hook, when there is one, has to run before the copies are taken, so that what is
// put back later is the state as it stands after the hook.
void Keep(GLContext* c, KeptCurrent& k) {
    if (c->backend.syncCurrentAttributes) c->backend.syncCurrentAttributes(c);
    std::memcpy(k.normal, c->gl.cur.normal, sizeof k.normal);
    std::memcpy(k.texCoord, c->gl.currentTexCoord[0], sizeof k.texCoord);
    std::memcpy(k.unlit, c->gl.colorCopy, sizeof k.unlit);
}

// Writes straight into the context without issuing anything, so the normals and coordinates an
// evaluation sent do not remain as GL's current values, as GL requires of evaluators.
void PutBack(GLContext* c, const KeptCurrent& k) {
    std::memcpy(c->gl.cur.normal, k.normal, sizeof k.normal);
    std::memcpy(c->gl.currentTexCoord[0], k.texCoord, sizeof k.texCoord);
    std::memcpy(c->gl.colorCopy, k.unlit, sizeof k.unlit);
}

// The colour an evaluated colour replaces, issued again after the vertex.
void KeepColor(GLContext* c, float* kept) {
    // Must run before the evaluated colour is issued, as it reads the current colour the
    // evaluation is about to replace. kept needs room for four floats.
    std::memcpy(kept, c->gl.currentColor, 4 * sizeof(float));
    c->gl.cur.colorChanged = 1;
}

// Without a record this does nothing, which is why callers may pass a null field along with a null
// record. Flags are only added here, so whoever reuses a record has to clear them first, as Point2
// does.
void Store(EvalPointRecord* record, uint32_t flag, float* field, const float* v, int32_t n) {
    if (!record) return;
    record->flags |= flag;
    for (int32_t k = 0; k < n; ++k) field[k] = v[k];
}

// ---------------------------------------------------------------------------
// Evaluation bodies.

void Body1(GLContext* c, float u) {
    // The attributes go out first and the vertex last, because a vertex takes the attributes
    // current when it is issued. Normal and texture coordinate are left changed; swEvalCoord1Proc
    // and MeshFrame restore them around this body.
    const uint32_t enabled = c->gl.en.map1Enables;
    SwBasisCache cache;
    // Marks the cache empty. All maps of this point share it, so a colour map and a vertex map of
    // the same order and domain compute the basis once.
    cache.order = 0;
    float value[4];
    float kept[4];
    bool colour = false;
    if (enabled & Bit(kMapColor)) {
        const Map1View m = View1(c, kMapColor);
        if (swEvalMap1(m.desc, m.points, u, &cache, value)) {
            // The old colour is saved only when the map really evaluated; otherwise nothing was
            // replaced and nothing needs issuing again.
            KeepColor(c, kept);
            Issue(c, kSlot_Color4fv, value);
            colour = true;
        }
    }
    for (const TexCoordRow& r : kTexCoordRows) {
        if (!(enabled & Bit(r.index))) continue;
        const Map1View m = View1(c, r.index);
        if (swEvalMap1(m.desc, m.points, u, &cache, value)) Issue(c, r.slot, value);
        // The first enabled map ends the search even if it could not be evaluated; a map with
        // fewer components does not step in for it.
        break;
    }
    if (enabled & Bit(kMapNormal)) {
        const Map1View m = View1(c, kMapNormal);
        if (swEvalMap1(m.desc, m.points, u, &cache, value)) Issue(c, kSlot_Normal3fv, value);
    }
    // The four-component map wins when both are enabled. Zero can stand for "no vertex map"
    // because index 0 is the colour map. In that case the attributes are still issued, but no
    // vertex.
    const uint32_t vertexMap = (enabled & Bit(kMapVertex4)) ? kMapVertex4 : (enabled & Bit(kMapVertex3)) ? kMapVertex3 : 0;
    if (vertexMap) {
        const Map1View m = View1(c, vertexMap);
        if (swEvalMap1(m.desc, m.points, u, &cache, value))
            Issue(c, vertexMap == kMapVertex4 ? kSlot_Vertex4fv : kSlot_Vertex3fv, value);
    }
    // Comes after the vertex, which has by then been issued with the evaluated colour; earlier, it
    // would give the vertex the old colour.
    if (colour) Issue(c, kSlot_Color4fv, kept);
}

// The surface normal from P and its derivatives: Pu x Pv, with a
// four-component vertex the derivatives of its projection first
// (Pu' = w Pu - Pu.w P, the factor 1 / w² dropped as the normal is
// normalised anyway).
void AutoNormal(const float* p, float* du, float* dv, int32_t size, float* normal) {
    // Overwrites the first three components of du and dv. The fourth ones and p are only read, so
    // working in place is sound. Example for x: p.x = 2, w = 2, du.x = 1, du.w = 1 gives 2 * 1 - 1
    // * 2 = 0, since x / w does not change in that direction. The dropped factor is positive, so
    // the normal keeps its side.
    if (size == 4) {
        for (int k = 0; k < 3; ++k) {
            du[k] = p[3] * du[k] - du[3] * p[k];
            dv[k] = p[3] * dv[k] - dv[3] * p[k];
        }
    }
    // The order of the factors decides which side the normal points to: swapping du and dv would
    // turn it round. Parallel or zero derivatives give a zero vector here.
    normal[0] = du[1] * dv[2] - du[2] * dv[1];
    normal[1] = du[2] * dv[0] - du[0] * dv[2];
    normal[2] = du[0] * dv[1] - du[1] * dv[0];
}

// The result goes through a separate buffer, so the procedure does not have to cope with input and
// output being the same array. The back end's routine is preferred, with the core one as fallback.
void Normalize(const GLContext* c, float* n) {
    const NormalizeProc proc = c->backend.normalizeVector ? c->backend.normalizeVector : &gcVec3Normalize;
    float out[3];
    proc(out, n);
    n[0] = out[0];
    n[1] = out[1];
    n[2] = out[2];
}

}  // namespace

// ---------------------------------------------------------------------------

void swBernsteinBasis(int32_t order, float t, float* values) {
    // Order counts control points, so it is the degree plus one, and values needs room for that
    // many floats. Order 1 is the constant 1. Example: order 3 at t = 0.5 starts as {0.5, 0.5} and
    // is raised to {0.25, 0.5, 0.25}.
    values[0] = 1.0f;
    if (order <= 1) return;
    values[0] = 1.0f - t;
    values[1] = t;
    RaiseBasis(values, 2, order, t);
}

void swBernsteinBasisDeriv(int32_t order, float t, float* values, float* deriv) {
    // A single control point is a constant, so its derivative is zero. The general path below
    // needs at least order 2, because it builds on the basis one order lower.
    if (order <= 1) {
        values[0] = 1.0f;
        deriv[0] = 0.0f;
        return;
    }
    // The derivative of a basis is made of differences of the basis one order lower, so that one
    // is computed first. The factor order - 1 is left out: deriv is proportional to the
    // derivative, which is enough for a normal that gets normalised. Example: order 3, t = 0.25
    // has the lower basis {0.75, 0.25} and gives {-0.75, 0.5, 0.25}; the full derivative is twice
    // that.
    swBernsteinBasis(order - 1, t, values);
    const int32_t n = order;
    deriv[0] = -values[0];
    for (int32_t j = 1; j < n - 1; ++j) deriv[j] = values[j - 1] - values[j];
    deriv[n - 1] = values[n - 2];
    // Only now may values be raised to the full order, since the differences above read the lower
    // one from the same array.
    RaiseBasis(values, n - 1, n, t);
}

// Returns false and leaves out untouched when the domain has no width, which would divide by zero,
// or when there are no points. On success it writes one float per component of the map and no
// more.
bool swEvalMap1(const EvalMap1Desc& map, const float* points, float u, SwBasisCache* cache, float* out) {
    if (map.uStart == map.uEnd || !points) return false;
    // Maps the domain to 0..1: with a domain of 2 to 4, u = 3 gives t = 0.5. The value is not
    // clamped, so a u outside the domain extrapolates the polynomial.
    const float t = (u - map.uStart) / (map.uEnd - map.uStart);
    const SwBasisCache& b = Basis(*cache, map.order, t, false);
    const int32_t k = map.components;
    for (int32_t c = 0; c < k; ++c) {
        float sum = 0.0f;
        // Control points lie one after another with their components together, so component c of
        // point i is at i * k + c.
        for (int32_t i = 0; i < map.order; ++i) sum += b.values[i] * points[i * k + c];
        out[c] = sum;
    }
    return true;
}

// Same contract as swEvalMap1, with both domains needing a width. Each direction has its own cache
// because order and parameter can differ between u and v; a single one could be refilled for v
// while the u values are still in use.
bool swEvalMap2(const EvalMap2Desc& map, const float* points, float u, float v, SwBasisCache* cacheU,
                SwBasisCache* cacheV, float* out) {
    if (map.uStart == map.uEnd || map.vStart == map.vEnd || !points) return false;
    const float t = (u - map.uStart) / (map.uEnd - map.uStart);
    const float s = (v - map.vStart) / (map.vEnd - map.vStart);
    const SwBasisCache& bu = Basis(*cacheU, map.uOrder, t, false);
    const SwBasisCache& bv = Basis(*cacheV, map.vOrder, s, false);
    const int32_t k = map.components;
    for (int32_t c = 0; c < k; ++c) {
        float sum = 0.0f;
        for (int32_t i = 0; i < map.uOrder; ++i) {
            // The v index varies fastest in the block. With 3 components and a vOrder of 4, point
            // i = 1, j = 2 starts at 1 * 4 * 3 + 2 * 3 = 18. The inner sum collapses a row along
            // v, the outer one combines the rows along u.
            const float* row = points + i * map.vOrder * k + c;
            float inner = 0.0f;
            for (int32_t j = 0; j < map.vOrder; ++j) inner += bv.values[j] * row[j * k];
            sum += bu.values[i] * inner;
        }
        out[c] = sum;
    }
    return true;
}

// Evaluates the point and both partial derivatives in one pass over the control points. The
// derivatives carry the scaling of swBernsteinBasisDeriv and are not divided by the domain's
// width, so they serve for directions and not as exact rates. On failure none of the three outputs
// is written.
bool swEvalMap2Deriv(const EvalMap2Desc& map, const float* points, float u, float v, SwBasisCache* cacheU,
                     SwBasisCache* cacheV, float* out, float* du, float* dv) {
    if (map.uStart == map.uEnd || map.vStart == map.vEnd || !points) return false;
    const float t = (u - map.uStart) / (map.uEnd - map.uStart);
    const float s = (v - map.vStart) / (map.vEnd - map.vStart);
    const SwBasisCache& bu = Basis(*cacheU, map.uOrder, t, true);
    const SwBasisCache& bv = Basis(*cacheV, map.vOrder, s, true);
    const int32_t k = map.components;
    for (int32_t c = 0; c < k; ++c) {
        float sum = 0.0f, sumU = 0.0f, sumV = 0.0f;
        for (int32_t i = 0; i < map.uOrder; ++i) {
            const float* row = points + i * map.vOrder * k + c;
            float inner = 0.0f, innerV = 0.0f;
            for (int32_t j = 0; j < map.vOrder; ++j) {
                inner += bv.values[j] * row[j * k];
                innerV += bv.deriv[j] * row[j * k];
            }
            sum += bu.values[i] * inner;
            // The u derivative pairs the derivative basis of u with the plain one of v; the v
            // derivative below does the reverse. Both reuse the inner sums of the same row.
            sumU += bu.deriv[i] * inner;
            sumV += bu.values[i] * innerV;
        }
        out[c] = sum;
        du[c] = sumU;
        dv[c] = sumV;
    }
    return true;
}

// Does not restore normal and texture coordinate itself: swEvalCoord2Proc does so around one point
// and MeshFrame around a whole mesh. A non-null record collects what was issued, so that
// swEvalReplayPoint can send the point again without evaluating it.
void swEvalCoord2Body(GLContext* c, float u, float v, EvalPointRecord* record) {
    const uint32_t enabled = c->gl.en.map2Enables;
    SwBasisCache cacheU, cacheV;
    cacheU.order = cacheV.order = 0;
    float vertex[4], value[4];
    uint32_t vertexMap = 0;
    // wanted is the map the enables ask for; vertexMap is set to it only after a successful
    // evaluation, so the vertex array is not issued unfilled.
    const uint32_t wanted = (enabled & Bit(kMapVertex4)) ? kMapVertex4 : (enabled & Bit(kMapVertex3)) ? kMapVertex3 : 0;
    // With automatic normals an enabled normal map is ignored, and without a vertex map no normal
    // is issued at all. The vertex has to be evaluated this early because the normal is derived
    // from it, yet it is issued last, after the other attributes.
    if (c->gl.enables & kEnableAutoNormal) {
        if (wanted) {
            const Map2View m = View2(c, wanted);
            float du[4], dv[4];
            // This fills both caches with derivatives included, and the colour and texture maps
            // below still hit them when order and parameter agree.
            if (swEvalMap2Deriv(m.desc, m.points, u, v, &cacheU, &cacheV, vertex, du, dv)) {
                vertexMap = wanted;
                float normal[3];
                AutoNormal(vertex, du, dv, m.desc.components, normal);
                Normalize(c, normal);
                Issue(c, kSlot_Normal3fv, normal);
                Store(record, kEvalPointNormal, record ? record->normal : nullptr, normal, 3);
            }
        }
    } else {
        if (enabled & Bit(kMapNormal)) {
            const Map2View m = View2(c, kMapNormal);
            if (swEvalMap2(m.desc, m.points, u, v, &cacheU, &cacheV, value)) {
                Issue(c, kSlot_Normal3fv, value);
                Store(record, kEvalPointNormal, record ? record->normal : nullptr, value, 3);
            }
        }
        if (wanted) {
            const Map2View m = View2(c, wanted);
            if (swEvalMap2(m.desc, m.points, u, v, &cacheU, &cacheV, vertex)) vertexMap = wanted;
        }
    }
    float kept[4];
    bool colour = false;
    if (enabled & Bit(kMapColor)) {
        const Map2View m = View2(c, kMapColor);
        if (swEvalMap2(m.desc, m.points, u, v, &cacheU, &cacheV, value)) {
            KeepColor(c, kept);
            Issue(c, kSlot_Color4fv, value);
            Store(record, kEvalPointColor, record ? record->color : nullptr, value, 4);
            colour = true;
        }
    }
    for (const TexCoordRow& r : kTexCoordRows) {
        if (!(enabled & Bit(r.index))) continue;
        const Map2View m = View2(c, r.index);
        // A map writes only its own components, so the rest keep 0, 0, 1. All four are copied to
        // the record, and the prefill keeps unset floats out of it.
        float coord[4] = {0.0f, 0.0f, 0.0f, 1.0f};
        if (swEvalMap2(m.desc, m.points, u, v, &cacheU, &cacheV, coord)) {
            Issue(c, r.slot, coord);
            Store(record, r.flag, record ? record->texCoord : nullptr, coord, 4);
        }
        break;
    }
    if (vertexMap) {
        const bool four = vertexMap == kMapVertex4;
        Issue(c, four ? kSlot_Vertex4fv : kSlot_Vertex3fv, vertex);
        Store(record, four ? kEvalPointVertex4 : kEvalPointVertex3, record ? record->vertex : nullptr, vertex,
              four ? 4 : 3);
    }
    // Not put in the record: a replay saves and issues again the colour that is current at its own
    // time.
    if (colour) Issue(c, kSlot_Color4fv, kept);
}

// Wraps a single point so that the attributes it issues do not outlive it. A mesh calls the body
// directly and pays for Keep and PutBack once.
void swEvalCoord1Proc(GLContext* c, float u) {
    KeptCurrent k;
    Keep(c, k);
    Body1(c, u);
    PutBack(c, k);
}

void swEvalCoord2Proc(GLContext* c, float u, float v) {
    KeptCurrent k;
    Keep(c, k);
    swEvalCoord2Body(c, u, v, nullptr);
    PutBack(c, k);
}

// The flags say which fields of the record are filled; the others are not read. The vertex again
// follows all attributes. At most one texture flag is set by an evaluation, so the loop issues one
// coordinate at the most. The caller restores normal and texture coordinate, as with the body.
void swEvalReplayPoint(GLContext* c, const EvalPointRecord* record) {
    float kept[4];
    const bool colour = (record->flags & kEvalPointColor) != 0;
    if (colour) {
        KeepColor(c, kept);
        Issue(c, kSlot_Color4fv, record->color);
    }
    for (const TexCoordRow& r : kTexCoordRows)
        if (record->flags & r.flag) Issue(c, r.slot, record->texCoord);
    if (record->flags & kEvalPointNormal) Issue(c, kSlot_Normal3fv, record->normal);
    if (record->flags & kEvalPointVertex4) Issue(c, kSlot_Vertex4fv, record->vertex);
    else if (record->flags & kEvalPointVertex3) Issue(c, kSlot_Vertex3fv, record->vertex);
    if (colour) Issue(c, kSlot_Color4fv, kept);
}

// ---------------------------------------------------------------------------
// Meshes.

namespace {

float GridParameter(int64_t i, int32_t n, float start, float end) {
    // The last grid line returns the end itself, so that rounding cannot leave a gap between
    // patches meeting there. Indexes outside 0 to n are accepted and extrapolate. Example: n = 10
    // over 0 to 2 gives 3 * 2 / 10 = 0.6 for i = 3. n must not be 0, which the grid defaults and
    // the checks in MapGrid1 and MapGrid2 ensure.
    if (i == n) return end;
    // Multiplied before the division: i × (end − start) / n, as the grid is
    // defined, not i times a rounded step.
    return start + static_cast<float>(i) * (end - start) / static_cast<float>(n);
}
float GridU1(const GLContext* c, int64_t i) {
    const EvalState& e = c->eval;
    return GridParameter(i, e.grid1Un, e.grid1UStart, e.grid1UEnd);
}
float GridU2(const GLContext* c, int64_t i) {
    const EvalState& e = c->eval;
    return GridParameter(i, e.grid2Un, e.grid2UStart, e.grid2UEnd);
}
float GridV2(const GLContext* c, int64_t j) {
    const EvalState& e = c->eval;
    return GridParameter(j, e.grid2Vn, e.grid2VStart, e.grid2VEnd);
}

// The generators' frame: current values kept, pending state validated, put
// back at the end.
class MeshFrame {
public:
    // Built before the mesh's first Begin. The state is marked valid only after the back end's
    // hook has run, and a state other than the pending one is left alone.
    explicit MeshFrame(GLContext* c) : c_(c) {
        Keep(c, kept_);
        if (c->beginState == kBeginNeedsValidation) {
            if (c->backend.validateState) c->backend.validateState(c);
            c->beginState = kBeginOutsideValid;
        }
    }
    // Runs when the generator returns, hence after its last End, so no vertex of the mesh is
    // issued with the restored values.
    ~MeshFrame() { PutBack(c_, kept_); }

private:
    GLContext* c_;
    KeptCurrent kept_;
};

// The counter is 64 bits wide because i2 may be the largest 32-bit integer, where a 32-bit counter
// would overflow on its last increment. With i1 > i2 the Begin and End pair is still issued,
// without points.
void Mesh1(GLContext* c, GLenum primitive, int32_t i1, int32_t i2) {
    MeshFrame frame(c);
    IssueBegin(c, primitive);
    for (int64_t i = i1; i <= i2; ++i) Body1(c, GridU1(c, i));
    IssueEnd(c);
}

// The flags are cleared because the meshes reuse a record for row after row and the evaluation
// only adds bits; a stale one would make a replay send an old attribute.
void Point2(GLContext* c, int64_t i, int64_t j, EvalPointRecord* record) {
    if (record) record->flags = 0;
    swEvalCoord2Body(c, GridU2(c, i), GridV2(c, j), record);
}

}  // namespace

void swEvalMesh1Point(GLContext* c, int32_t i1, int32_t i2) { Mesh1(c, GL_POINTS, i1, i2); }
void swEvalMesh1Line(GLContext* c, int32_t i1, int32_t i2) { Mesh1(c, GL_LINE_STRIP, i1, i2); }

// Each grid point is visited once, so there is nothing to keep or replay, and a single Begin
// covers them all.
void swEvalMesh2Point(GLContext* c, int32_t i1, int32_t i2, int32_t j1, int32_t j2) {
    MeshFrame frame(c);
    IssueBegin(c, GL_POINTS);
    for (int64_t i = i1; i <= i2; ++i)
        for (int64_t j = j1; j <= j2; ++j) Point2(c, i, j, nullptr);
    IssueEnd(c);
}

// Each strip's far points are kept by column and replayed as the next
// strip's near points; columns past the cache are evaluated twice.
void swEvalMesh2Fill(GLContext* c, int32_t i1, int32_t i2, int32_t j1, int32_t j2) {
    // Strips run between grid lines i and i + 1, with j going down. For i from 0 to 2 and j from 0
    // to 1 the first strip is (0,1) (1,1) (0,0) (1,0); the second replays (1,1), evaluates (2,1),
    // replays (1,0) and evaluates (2,0). With i1 >= i2 nothing is issued.
    MeshFrame frame(c);
    EvalPointRecord cache[kEvalColumnCache];
    for (int64_t i = i1; i < i2; ++i) {
        IssueBegin(c, GL_TRIANGLE_STRIP);
        uint64_t column = 0;
        for (int64_t j = j2; j >= j1; --j, ++column) {
            const bool kept = column < kEvalColumnCache;
            // The replay has to come before the next evaluation, which overwrites the same record
            // with the point of line i + 1. The first strip has no earlier one to take points
            // from.
            if (i != i1 && kept) swEvalReplayPoint(c, &cache[column]);
            else Point2(c, i, j, nullptr);
            Point2(c, i + 1, j, kept ? &cache[column] : nullptr);
        }
        IssueEnd(c);
    }
}

// One three-point strip per grid point of each row (up to the next column,
// down to the point, across to the next row), then the last row along v.
// The points reached across are kept by column for the next row.
void swEvalMesh2Line(GLContext* c, int32_t i1, int32_t i2, int32_t j1, int32_t j2) {
    // Example for i and j from 0 to 1: column 0 draws (0,1) (0,0) (1,0), column 1 draws (0,1)
    // (1,1), and the closing line draws (1,1) (1,0). Each of the four edges is drawn once. The
    // last column has no next one, so its strip has two points.
    MeshFrame frame(c);
    EvalPointRecord cache[kEvalColumnCache];
    for (int64_t i = i1; i < i2; ++i) {
        const bool firstRow = i == i1;
        uint64_t column = 0;
        for (int64_t j = j1; j <= j2; ++j, ++column) {
            IssueBegin(c, GL_LINE_STRIP);
            if (j < j2) {
                // The record of the next column still holds this row's point, because it is
                // overwritten only when the loop gets to that column.
                if (!firstRow && column + 1 < kEvalColumnCache) swEvalReplayPoint(c, &cache[column + 1]);
                else Point2(c, i, j + 1, nullptr);
            }
            if (!firstRow && column != 0 && column < kEvalColumnCache) swEvalReplayPoint(c, &cache[column]);
            else Point2(c, i, j, nullptr);
            // Written after both replays of this strip; from here on the record belongs to row i +
            // 1.
            Point2(c, i + 1, j, column < kEvalColumnCache ? &cache[column] : nullptr);
            IssueEnd(c);
        }
    }
    // With i1 == i2 the loop above has not run and the cache holds nothing, so the only line is
    // evaluated at i1.
    const bool rows = i1 < i2;
    const int64_t last = rows ? i2 : i1;
    IssueBegin(c, GL_LINE_STRIP);
    for (int64_t j = j2; j >= j1; --j) {
        // The cache was filled counting up from j1, while this line runs down from j2, so the
        // column is derived from j rather than counted.
        const uint64_t column = static_cast<uint64_t>(j - j1);
        if (rows && column < kEvalColumnCache) swEvalReplayPoint(c, &cache[column]);
        else Point2(c, last, j, nullptr);
    }
    IssueEnd(c);
}

// ---------------------------------------------------------------------------
// Map definition.

void swCopyMapPoints1f(int32_t components, int32_t order, int32_t stride, const float* source, float* destination) {
    // The stride counts floats, not bytes. Tightly packed points are copied in one go. Otherwise,
    // with 3 components and a stride of 5, source floats 0 to 2 and 5 to 7 land in destination 0
    // to 5.
    if (stride == components) {
        std::memcpy(destination, source, sizeof(float) * size_t(components) * size_t(order));
        return;
    }
    for (int32_t i = 0; i < order; ++i, source += stride)
        for (int32_t k = 0; k < components; ++k) *destination++ = source[k];
}

// The stride counts doubles here. There is no block copy even for packed points, since each value
// has to be narrowed to float.
void swCopyMapPoints1d(int32_t components, int32_t order, int32_t stride, const double* source, float* destination) {
    for (int32_t i = 0; i < order; ++i, source += stride)
        for (int32_t k = 0; k < components; ++k) *destination++ = static_cast<float>(source[k]);
}

void swCopyMapPoints2f(int32_t components, int32_t uOrder, int32_t vOrder, int32_t uStride, int32_t vStride,
                       const float* source, float* destination) {
    // Packed means both strides match the block's own layout: with 3 components and a vOrder of 4,
    // a vStride of 3 and a uStride of 12.
    if (vStride == components && uStride == components * vOrder) {
        std::memcpy(destination, source, sizeof(float) * size_t(components) * size_t(uOrder) * size_t(vOrder));
        return;
    }
    for (int32_t i = 0; i < uOrder; ++i)
        for (int32_t j = 0; j < vOrder; ++j) {
            // The source may run along u or v fastest, as the strides say; the destination comes
            // out with v fastest, the layout swEvalMap2 reads. The products are formed in
            // ptrdiff_t so that large strides do not overflow 32 bits.
            const float* point = source + ptrdiff_t(i) * uStride + ptrdiff_t(j) * vStride;
            for (int32_t k = 0; k < components; ++k) *destination++ = point[k];
        }
}

void swCopyMapPoints2d(int32_t components, int32_t uOrder, int32_t vOrder, int32_t uStride, int32_t vStride,
                       const double* source, float* destination) {
    for (int32_t i = 0; i < uOrder; ++i)
        for (int32_t j = 0; j < vOrder; ++j) {
            const double* point = source + ptrdiff_t(i) * uStride + ptrdiff_t(j) * vStride;
            for (int32_t k = 0; k < components; ++k) *destination++ = static_cast<float>(point[k]);
        }
}

namespace {

bool OrderValid(GLint order) { return order >= 1 && order <= kEvalMaxOrder; }

// The checks every map definition makes, in their order; the map's index
// and component count when they pass.
bool CheckMap(GLContext* c, GLenum target, GLenum base, bool domainsValid, bool ordersValid,
              std::initializer_list<GLint> strides, uint32_t* index, int32_t* components) {
    // The order of the tests decides which error is reported when several things are wrong: the
    // state of the context first, then the target, then domain, orders and strides. index and
    // components are written only when all of them pass.
    if (c->beginState == kBeginInside || texActiveUnit(c) != 0) {
        gcSetError(GL_INVALID_OPERATION);
        return false;
    }
    // Relies on the nine targets of a dimension having consecutive values from base, in the order
    // of the records; the difference is the index.
    if (target < base || target >= base + kEvalTargetCount) {
        gcSetError(GL_INVALID_ENUM);
        return false;
    }
    if (!domainsValid || !ordersValid) {
        gcSetError(GL_INVALID_VALUE);
        return false;
    }
    // A stride must cover at least one point, so it is compared with the component count, which is
    // known only once the target has been accepted.
    const int32_t k = swMapTargetComponents(target);
    for (GLint stride : strides)
        if (stride < k) {
            gcSetError(GL_INVALID_VALUE);
            return false;
        }
    *index = target - base;
    *components = k;
    return true;
}

// A block for `count` floats: the map's own when it holds as many already,
// else a new one. The old block is let go only once the new one is filled,
// so a failed allocation leaves the map as it was.
float* BlockFor(GLContext* c, float* current, size_t currentCount, size_t count) {
    // Only the total matters: orders 2 x 6 and 3 x 4 have the same number of points and reuse the
    // block. A reused block is overwritten in place by the caller's copy.
    if (current && currentCount == count) return current;
    return static_cast<float*>(c->ws.alloc(count, sizeof(float)));
}

// The comparison keeps a reused block from being freed while the map still points to it. slot
// refers to the context's own pointer.
void Commit(GLContext* c, float*& slot, float* block) {
    if (slot != block && slot) c->ws.free(slot);
    slot = block;
}

// Check, get a block, fill it, then switch the map over. The copy callback is given the component
// count because it is known only after the target has been checked.
template <typename Copy>
void Define1(GLContext* c, GLenum target, float u1, float u2, GLint stride, GLint order, Copy copy) {
    uint32_t index = 0;
    int32_t k = 0;
    if (!CheckMap(c, target, GL_MAP1_COLOR_4, u1 != u2, OrderValid(order), {stride}, &index, &k)) return;
    EvalState& e = c->eval;
    const EvalMap1Desc& old = e.map1[index];
    const size_t count = size_t(k) * size_t(order);
    // old refers to the live record, so the size of the present block must be taken before the
    // record is replaced at the end; afterwards it would describe the new map.
    float* block = BlockFor(c, e.points1[index], size_t(old.components) * size_t(old.order), count);
    if (!block) return gcSetError(GL_OUT_OF_MEMORY);
    copy(k, block);
    Commit(c, e.points1[index], block);
    e.map1[index] = EvalMap1Desc{k, order, u1, u2};
}

// Follows the steps of Define1 with two domains, two orders and two strides. A failed check or
// allocation returns before the record, the pointer or the old points are changed.
template <typename Copy>
void Define2(GLContext* c, GLenum target, float u1, float u2, GLint uStride, GLint uOrder, float v1, float v2,
             GLint vStride, GLint vOrder, Copy copy) {
    uint32_t index = 0;
    int32_t k = 0;
    if (!CheckMap(c, target, GL_MAP2_COLOR_4, u1 != u2 && v1 != v2, OrderValid(uOrder) && OrderValid(vOrder),
                  {uStride, vStride}, &index, &k))
        return;
    EvalState& e = c->eval;
    const EvalMap2Desc& old = e.map2[index];
    const size_t count = size_t(k) * size_t(uOrder) * size_t(vOrder);
    float* block =
        BlockFor(c, e.points2[index], size_t(old.components) * size_t(old.uOrder) * size_t(old.vOrder), count);
    if (!block) return gcSetError(GL_OUT_OF_MEMORY);
    copy(k, block);
    Commit(c, e.points2[index], block);
    e.map2[index] = EvalMap2Desc{k, uOrder, vOrder, u1, u2, v1, v2};
}

// The domain is narrowed to float before it is tested. Two doubles that become the same float,
// such as 1.0 and 1.0 + 1e-12, are refused as an empty domain, which keeps the division in
// swEvalMap1 away from zero.
template <typename T>
void Map1(GLenum target, T u1, T u2, GLint stride, GLint order, const T* points) {
    GLContext* c = gcCurrentContext();
    if (!c) return;
    Define1(c, target, static_cast<float>(u1), static_cast<float>(u2), stride, order, [&](int32_t k, float* block) {
        // Null points give a map of zeros instead of an error. The trailing void() makes this
        // return agree with the lambda's other path, as memset itself returns a pointer.
        if (!points) return std::memset(block, 0, sizeof(float) * size_t(k) * size_t(order)), void();
        if constexpr (sizeof(T) == sizeof(float)) swCopyMapPoints1f(k, order, stride, points, block);
        else swCopyMapPoints1d(k, order, stride, points, block);
    });
}

// Like Map1: domains narrowed before the test, null points taken as zeros, and the copy routine
// chosen at compile time by the size of T.
template <typename T>
void Map2(GLenum target, T u1, T u2, GLint uStride, GLint uOrder, T v1, T v2, GLint vStride, GLint vOrder,
          const T* points) {
    GLContext* c = gcCurrentContext();
    if (!c) return;
    Define2(c, target, static_cast<float>(u1), static_cast<float>(u2), uStride, uOrder, static_cast<float>(v1),
            static_cast<float>(v2), vStride, vOrder, [&](int32_t k, float* block) {
                if (!points)
                    return std::memset(block, 0, sizeof(float) * size_t(k) * size_t(uOrder) * size_t(vOrder)), void();
                if constexpr (sizeof(T) == sizeof(float))
                    swCopyMapPoints2f(k, uOrder, vOrder, uStride, vStride, points, block);
                else swCopyMapPoints2d(k, uOrder, vOrder, uStride, vStride, points, block);
            });
}

template <typename T>
void MapGrid1(GLint un, T u1, T u2) {
    GLContext* c = gcStateContext();
    if (!c) return;
    // A count of zero would make GridParameter divide by zero. The grid's ends may be equal,
    // unlike a map's domain, because they are not divided by.
    if (un <= 0) return gcSetError(GL_INVALID_VALUE);
    EvalState& e = c->eval;
    e.grid1Un = un;
    e.grid1UStart = static_cast<float>(u1);
    e.grid1UEnd = static_cast<float>(u2);
}

template <typename T>
void MapGrid2(GLint un, T u1, T u2, GLint vn, T v1, T v2) {
    GLContext* c = gcStateContext();
    if (!c) return;
    // Both counts are tested before a field is written, so a refused call leaves the whole grid as
    // it was.
    if (un < 1 || vn < 1) return gcSetError(GL_INVALID_VALUE);
    EvalState& e = c->eval;
    e.grid2Un = un;
    e.grid2UStart = static_cast<float>(u1);
    e.grid2UEnd = static_cast<float>(u2);
    e.grid2Vn = vn;
    e.grid2VStart = static_cast<float>(v1);
    e.grid2VEnd = static_cast<float>(v2);
}

// The procedure is looked up in the context at each call. Before swInstallEvalProcs has run it is
// null and the call has no effect.
void EvalCoord1(float u) {
    GLContext* c = gcCurrentContext();
    if (c && c->eval.evalCoord1Proc) c->eval.evalCoord1Proc(c, u);
}
void EvalCoord2(float u, float v) {
    GLContext* c = gcCurrentContext();
    if (c && c->eval.evalCoord2Proc) c->eval.evalCoord2Proc(c, u, v);
}
template <typename T>
void EvalCoord1s(T u) {
    EvalCoord1(static_cast<float>(u));
}
// A null array is ignored without an error.
template <typename T>
void EvalCoord1v(const T* u) {
    if (u) EvalCoord1(static_cast<float>(u[0]));
}
template <typename T>
void EvalCoord2s(T u, T v) {
    EvalCoord2(static_cast<float>(u), static_cast<float>(v));
}
template <typename T>
void EvalCoord2v(const T* p) {
    if (p) EvalCoord2(static_cast<float>(p[0]), static_cast<float>(p[1]));
}

// Turns the grid index into a parameter with the helper the meshes use, so a point issued this way
// meets the mesh point of the same index exactly.
void EvalPoint1(GLint i) {
    GLContext* c = gcCurrentContext();
    if (c && c->eval.evalCoord1Proc) c->eval.evalCoord1Proc(c, GridU1(c, i));
}
void EvalPoint2(GLint i, GLint j) {
    GLContext* c = gcCurrentContext();
    if (c && c->eval.evalCoord2Proc) c->eval.evalCoord2Proc(c, GridU2(c, i), GridV2(c, j));
}

// The meshes' prologue: refused inside a primitive, pending state validated.
GLContext* MeshPrologue() { return swOutsidePrimitiveValidated(); }

struct Mesh1Row {
    GLenum mode;
    void (*generate)(GLContext* context, int32_t i1, int32_t i2);
};
// There is no row for GL_FILL: a one-dimensional mesh has no area, and that mode ends as
// GL_INVALID_ENUM in EvalMesh1.
constexpr Mesh1Row kMesh1Rows[] = {{GL_POINT, &swEvalMesh1Point}, {GL_LINE, &swEvalMesh1Line}};

struct Mesh2Row {
    GLenum mode;
    void (*generate)(GLContext* context, int32_t i1, int32_t i2, int32_t j1, int32_t j2);
};
constexpr Mesh2Row kMesh2Rows[] = {
    {GL_POINT, &swEvalMesh2Point}, {GL_LINE, &swEvalMesh2Line}, {GL_FILL, &swEvalMesh2Fill}};

// The mode is looked at only after the prologue has handed over a context, so a call the prologue
// refuses does not also report a bad mode.
void EvalMesh1(GLenum mode, GLint i1, GLint i2) {
    GLContext* c = MeshPrologue();
    if (!c) return;
    for (const Mesh1Row& r : kMesh1Rows)
        if (r.mode == mode) return r.generate(c, i1, i2);
    gcSetError(GL_INVALID_ENUM);
}

void EvalMesh2(GLenum mode, GLint i1, GLint i2, GLint j1, GLint j2) {
    GLContext* c = MeshPrologue();
    if (!c) return;
    for (const Mesh2Row& r : kMesh2Rows)
        if (r.mode == mode) return r.generate(c, i1, i2, j1, j2);
    gcSetError(GL_INVALID_ENUM);
}

}  // namespace

// Takes the context from the caller and expects points already packed as floats. The stride is
// therefore not used for copying, but it still goes through CheckMap and must be at least the
// component count.
void swMap1Internal(GLContext* c, GLenum target, float uStart, float uEnd, GLint stride, GLint order,
                    const float* points) {
    Define1(c, target, uStart, uEnd, stride, order, [&](int32_t k, float* block) {
        const size_t bytes = sizeof(float) * size_t(k) * size_t(order);
        if (points) std::memcpy(block, points, bytes);
        else std::memset(block, 0, bytes);
    });
}

// The packed points must have v varying fastest, because they are copied into the block as they
// are. Both strides serve only for the checks.
void swMap2Internal(GLContext* c, GLenum target, float uStart, float uEnd, GLint uStride, GLint uOrder,
                    float vStart, float vEnd, GLint vStride, GLint vOrder, const float* points) {
    Define2(c, target, uStart, uEnd, uStride, uOrder, vStart, vEnd, vStride, vOrder, [&](int32_t k, float* block) {
        const size_t bytes = sizeof(float) * size_t(k) * size_t(uOrder) * size_t(vOrder);
        if (points) std::memcpy(block, points, bytes);
        else std::memset(block, 0, bytes);
    });
}

// The evaluator entries of the back-end table.
void swMap1d(GLenum target, GLdouble u1, GLdouble u2, GLint stride, GLint order, const GLdouble* points) {
    Map1<GLdouble>(target, u1, u2, stride, order, points);
}
void swMap1f(GLenum target, GLfloat u1, GLfloat u2, GLint stride, GLint order, const GLfloat* points) {
    Map1<GLfloat>(target, u1, u2, stride, order, points);
}
void swMap2d(GLenum target, GLdouble u1, GLdouble u2, GLint uStride, GLint uOrder, GLdouble v1, GLdouble v2,
             GLint vStride, GLint vOrder, const GLdouble* points) {
    Map2<GLdouble>(target, u1, u2, uStride, uOrder, v1, v2, vStride, vOrder, points);
}
void swMap2f(GLenum target, GLfloat u1, GLfloat u2, GLint uStride, GLint uOrder, GLfloat v1, GLfloat v2,
             GLint vStride, GLint vOrder, const GLfloat* points) {
    Map2<GLfloat>(target, u1, u2, uStride, uOrder, v1, v2, vStride, vOrder, points);
}
void swMapGrid1d(GLint un, GLdouble u1, GLdouble u2) { MapGrid1<GLdouble>(un, u1, u2); }
void swMapGrid1f(GLint un, GLfloat u1, GLfloat u2) { MapGrid1<GLfloat>(un, u1, u2); }
void swMapGrid2d(GLint un, GLdouble u1, GLdouble u2, GLint vn, GLdouble v1, GLdouble v2) {
    MapGrid2<GLdouble>(un, u1, u2, vn, v1, v2);
}
void swMapGrid2f(GLint un, GLfloat u1, GLfloat u2, GLint vn, GLfloat v1, GLfloat v2) {
    MapGrid2<GLfloat>(un, u1, u2, vn, v1, v2);
}
void swEvalCoord1d(GLdouble u) { EvalCoord1s<GLdouble>(u); }
void swEvalCoord1dv(const GLdouble* u) { EvalCoord1v<GLdouble>(u); }
void swEvalCoord1f(GLfloat u) { EvalCoord1s<GLfloat>(u); }
void swEvalCoord1fv(const GLfloat* u) { EvalCoord1v<GLfloat>(u); }
void swEvalCoord2d(GLdouble u, GLdouble v) { EvalCoord2s<GLdouble>(u, v); }
void swEvalCoord2dv(const GLdouble* u) { EvalCoord2v<GLdouble>(u); }
void swEvalCoord2f(GLfloat u, GLfloat v) { EvalCoord2s<GLfloat>(u, v); }
void swEvalCoord2fv(const GLfloat* u) { EvalCoord2v<GLfloat>(u); }
void swEvalMesh1(GLenum mode, GLint i1, GLint i2) { EvalMesh1(mode, i1, i2); }
void swEvalMesh2(GLenum mode, GLint i1, GLint i2, GLint j1, GLint j2) { EvalMesh2(mode, i1, i2, j1, j2); }
void swEvalPoint1(GLint i) { EvalPoint1(i); }
void swEvalPoint2(GLint i, GLint j) { EvalPoint2(i, j); }

// Until this has run, the glEvalCoord and glEvalPoint entries do nothing. The mesh generators do
// not depend on it, as they call the bodies directly.
void swInstallEvalProcs(GLContext* context) {
    context->eval.evalCoord1Proc = &swEvalCoord1Proc;
    context->eval.evalCoord2Proc = &swEvalCoord2Proc;
}

// Sets just the evaluator cells and leaves the others of the table as they are, so it can be
// combined with other fillers. Each cell must get the entry of its own signature, since callers
// cast it back by slot.
void swFillEvaluatorDispatch(DispatchTable& t) {
    t.cells[kSlot_Map1d] = dispCell(&swMap1d);
    t.cells[kSlot_Map1f] = dispCell(&swMap1f);
    t.cells[kSlot_Map2d] = dispCell(&swMap2d);
    t.cells[kSlot_Map2f] = dispCell(&swMap2f);
    t.cells[kSlot_MapGrid1d] = dispCell(&swMapGrid1d);
    t.cells[kSlot_MapGrid1f] = dispCell(&swMapGrid1f);
    t.cells[kSlot_MapGrid2d] = dispCell(&swMapGrid2d);
    t.cells[kSlot_MapGrid2f] = dispCell(&swMapGrid2f);
    t.cells[kSlot_EvalCoord1d] = dispCell(&swEvalCoord1d);
    t.cells[kSlot_EvalCoord1dv] = dispCell(&swEvalCoord1dv);
    t.cells[kSlot_EvalCoord1f] = dispCell(&swEvalCoord1f);
    t.cells[kSlot_EvalCoord1fv] = dispCell(&swEvalCoord1fv);
    t.cells[kSlot_EvalCoord2d] = dispCell(&swEvalCoord2d);
    t.cells[kSlot_EvalCoord2dv] = dispCell(&swEvalCoord2dv);
    t.cells[kSlot_EvalCoord2f] = dispCell(&swEvalCoord2f);
    t.cells[kSlot_EvalCoord2fv] = dispCell(&swEvalCoord2fv);
    t.cells[kSlot_EvalMesh1] = dispCell(&swEvalMesh1);
    t.cells[kSlot_EvalPoint1] = dispCell(&swEvalPoint1);
    t.cells[kSlot_EvalMesh2] = dispCell(&swEvalMesh2);
    t.cells[kSlot_EvalPoint2] = dispCell(&swEvalPoint2);
}
