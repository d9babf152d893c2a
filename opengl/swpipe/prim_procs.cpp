/*
 * Cuts a batch's run of vertices into points, lines and triangles for the ten GL primitive modes
 * and hands each to the context's current procs. A table entry wraps the run, in order or through
 * an index list, and one shared template checks its length, takes the lock, runs the mode's
 * decomposition and resets the proc slots. The decompositions set the provoking vertex before each
 * primitive, since later stages read it from the context, and in the edged set they also restart
 * the stipple and force edge flags so that inner edges stay hidden. The last function picks the
 * filled, edged or PN tables from the GL state.
 */
#include "opengl/swpipe/prim_procs.h"

#include "opengl/core/enables.h"
#include "opengl/shell/glcontext.h"
#include "opengl/swpipe/pn_tess.h"
#include "opengl/swpipe/transform.h"

namespace {

// The vertices of one primitive sequence: the run in order, or the run's
// vertices in index-list order.
struct Run {
    SwVertex* base;
    const uint32_t* indices;  // null: in order
    uint32_t count;
    // Indices count from `base`, not from the start of the batch: with firstVertex 2, index 3 is
    // the batch's slot 5. Nothing here checks the range.
    SwVertex* operator[](uint32_t i) const { return base + (indices ? indices[i] : i); }
};

// The bits that keep a vertex from being drawn directly. Callers OR them to see whether any vertex
// has one, and AND them to see whether all vertices share one.
uint32_t Masked(const SwVertex* v) { return v->flags & kSwRejectMask; }

// A point has no clipped form, so a single reject bit drops it. The test comes first so that a
// dropped point is never completed.
void Point(GLContext* c, SwVertex* a) {
    if (Masked(a)) return;
    swComplete(c, a, kSwValidFrontColor | c->sw.firstFace);
    if (c->sw.pointProc) c->sw.pointProc(c, a);
}

void Line(GLContext* c, SwVertex* a, SwVertex* b) {
    SwPipeState& s = c->sw;
    // With codes 01 and 10 the OR is 11 and the AND 0, so the line goes to the clipped proc; with
    // 01 and 11 the AND is 01, both ends fail the same test and nothing is drawn. Only the
    // unclipped path completes the colours here.
    const uint32_t orFlags = Masked(a) | Masked(b);
    if (!orFlags) {
        const uint32_t request = kSwValidFrontColor | s.firstFace;
        swComplete(c, a, request);
        swComplete(c, b, request);
        if (s.lineProc) s.lineProc(c, a, b);
    } else if (!(Masked(a) & Masked(b)) && s.clippedLineProc) {
        s.clippedLineProc(c, a, b);
    }
}

// Sorts by reject bits as Line does, but completes no vertex: the triangle procs receive them as
// they are. The clipped proc is given the OR of the whole flag words, not just of the reject bits.
void Triangle(GLContext* c, SwVertex* a, SwVertex* b, SwVertex* d) {
    SwPipeState& s = c->sw;
    const uint32_t orFlags = Masked(a) | Masked(b) | Masked(d);
    if (!orFlags) {
        if (s.triangleProc) s.triangleProc(c, a, b, d);
    } else if (!(Masked(a) & Masked(b) & Masked(d)) && s.clippedTriangleProc)
        s.clippedTriangleProc(c, a, b, d, a->flags | b->flags | d->flags);
}

// A triangle with each listed vertex's edge flag forced for the call and put
// back after it.
struct EdgeForce {
    SwVertex* v;
    bool on;
};
// An edge flag governs the edge that starts at its vertex, in the order the triangle is passed:
// the flag of `b` shows or hides b-d. All old bits are read before any is changed, so a vertex
// listed twice still gets its own back. Only the edge bit is restored; other flags set during the
// call, such as completed attributes, stay.
template <size_t N>
void TriangleWithEdges(GLContext* c, SwVertex* a, SwVertex* b, SwVertex* d, const EdgeForce (&force)[N]) {
    uint32_t saved[N];
    for (size_t i = 0; i < N; ++i) saved[i] = force[i].v->flags & kSwFlagEdge;
    for (size_t i = 0; i < N; ++i) force[i].v->flags = (force[i].v->flags & ~kSwFlagEdge) | (force[i].on ? kSwFlagEdge : 0);
    Triangle(c, a, b, d);
    for (size_t i = N; i-- > 0;) force[i].v->flags = (force[i].v->flags & ~kSwFlagEdge) | saved[i];
}

void StippleRestart(GLContext* c) { c->sw.lineStippleRestart = 0; }

void Points(GLContext* c, const Run& r) {
    for (uint32_t i = 0; i < r.count; ++i) Point(c, r[i]);
}

// An odd vertex at the end is ignored: five vertices give two lines. Each line starts its own
// stipple pattern, while strips and loops let it run on from segment to segment.
void Lines(GLContext* c, const Run& r) {
    for (uint32_t i = 0; i + 1 < r.count; i += 2) {
        c->sw.provoking = r[i + 1];
        StippleRestart(c);
        Line(c, r[i], r[i + 1]);
    }
}

void StripSegments(GLContext* c, const Run& r, uint32_t from) {
    for (uint32_t i = from; i + 1 < r.count; ++i) {
        c->sw.provoking = r[i + 1];
        Line(c, r[i], r[i + 1]);
    }
}

void LineStrip(GLContext* c, const Run& r, uint32_t flags) {
    if (!(flags & kSwBatchContinuing)) StippleRestart(c);
    StripSegments(c, r, 0);
}

// A continuing group holds the loop's first vertex in slot 0 and the last
// group's last vertex in slot 1; only the primitive's last group closes it.
void LineLoop(GLContext* c, const Run& r, uint32_t flags) {
    const bool continuing = (flags & kSwBatchContinuing) != 0;
    if (!continuing) StippleRestart(c);
    // Starting at 1 skips the pair of slots 0 and 1, which are not neighbours in a continuing
    // group; from 0 a false segment would cut across the loop.
    StripSegments(c, r, continuing ? 1 : 0);
    if (flags & kSwBatchFlushing) return;
    // The closing segment ends at the loop's first vertex, which therefore provokes it.
    c->sw.provoking = r[0];
    Line(c, r[r.count - 1], r[0]);
}

// Separate triangles keep the edge flags their vertices came with, unlike those of strips and
// fans.
void Triangles(GLContext* c, const Run& r, bool edged) {
    for (uint32_t i = 0; i + 2 < r.count; i += 3) {
        c->sw.provoking = r[i + 2];
        if (edged) StippleRestart(c);
        Triangle(c, r[i], r[i + 1], r[i + 2]);
    }
}

// Triangles of strips and fans show all three edges in the edged set.
void Shown(GLContext* c, SwVertex* a, SwVertex* b, SwVertex* d, bool edged) {
    if (!edged) return Triangle(c, a, b, d);
    const EdgeForce force[3] = {{a, true}, {b, true}, {d, true}};
    TriangleWithEdges(c, a, b, d, force);
}

void TriangleStrip(GLContext* c, const Run& r, bool edged) {
    for (uint32_t i = 0; i + 2 < r.count; ++i) {
        c->sw.provoking = r[i + 2];
        if (edged) StippleRestart(c);
        // Odd triangles swap their first two vertices to keep the winding of the even ones:
        // vertices 0 to 3 give (0,1,2) and (2,1,3). The third stays last, so the provoking vertex
        // is unaffected.
        if (i & 1) Shown(c, r[i + 1], r[i], r[i + 2], edged);
        else Shown(c, r[i], r[i + 1], r[i + 2], edged);
    }
}

void TriangleFan(GLContext* c, const Run& r, bool edged) {
    for (uint32_t i = 2; i < r.count; ++i) {
        c->sw.provoking = r[i];
        if (edged) StippleRestart(c);
        Shown(c, r[0], r[i - 1], r[i], edged);
    }
}

void Quads(GLContext* c, const Run& r, bool edged) {
    for (uint32_t i = 0; i + 3 < r.count; i += 4) {
        SwVertex *v0 = r[i], *v1 = r[i + 1], *v2 = r[i + 2], *v3 = r[i + 3];
        c->sw.provoking = v3;
        // The quad is split along v1-v3 and v3 provokes both halves, so a flat quad has one
        // colour. The edged form hides that diagonal twice, as v1-v3 in the first half and as
        // v3-v1 in the second.
        if (!edged) {
            Triangle(c, v0, v1, v3);
            Triangle(c, v1, v2, v3);
            continue;
        }
        StippleRestart(c);
        TriangleWithEdges(c, v0, v1, v3, {EdgeForce{v1, false}});
        StippleRestart(c);
        TriangleWithEdges(c, v1, v2, v3, {EdgeForce{v3, false}});
    }
}

void QuadStrip(GLContext* c, const Run& r, bool edged) {
    for (uint32_t k = 0; 2 * k + 3 < r.count; ++k) {
        // The outline runs a, b, e, d, because a strip's vertices come in pairs: six vertices give
        // the quads (0,1,3,2) and (2,3,5,4). Both halves share the diagonal a-e, end in the
        // provoking e and keep the same winding.
        SwVertex *a = r[2 * k], *b = r[2 * k + 1], *d = r[2 * k + 2], *e = r[2 * k + 3];
        c->sw.provoking = e;
        if (!edged) {
            Triangle(c, a, b, e);
            Triangle(c, d, a, e);
            continue;
        }
        StippleRestart(c);
        TriangleWithEdges(c, a, b, e, {EdgeForce{a, true}, EdgeForce{b, true}, EdgeForce{e, false}});
        StippleRestart(c);
        TriangleWithEdges(c, d, a, e, {EdgeForce{d, true}, EdgeForce{e, true}, EdgeForce{a, false}});
    }
}

// The first vertex provokes the whole polygon, so it is set once, not per triangle as in a fan.
void PolygonFilled(GLContext* c, const Run& r) {
    c->sw.provoking = r[0];
    for (uint32_t i = 2; i < r.count; ++i) Triangle(c, r[0], r[i - 1], r[i]);
}

// The outline of the whole polygon: the fan's inner edges (to V0) hidden. A
// group that more vertices follow (a flush) also hides its last triangle's
// closing edge; only the primitive's last group closes back to V0.
void PolygonEdged(GLContext* c, const Run& r, uint32_t flags) {
    c->sw.provoking = r[0];
    const bool continuing = (flags & kSwBatchContinuing) != 0;
    const bool more = (flags & kSwBatchFlushing) != 0;
    // A lone triangle has no inner edge, so its own edge flags serve unchanged.
    if (r.count == 3 && !continuing && !more) {
        StippleRestart(c);
        return Triangle(c, r[0], r[1], r[2]);
    }
    SwVertex* v0 = r[0];
    const uint32_t v0Edge = v0->flags & kSwFlagEdge;
    uint32_t i = 2;
    if (!continuing) {
        StippleRestart(c);
        // In the first triangle V0-V1 is a true outline edge, so V0 keeps its flag here and only
        // the edge from V2 back to V0 is hidden.
        TriangleWithEdges(c, v0, r[1], r[2], {EdgeForce{r[2], false}});
        i = 3;
    }
    // From here on the edge leaving V0 is an inner one. A pentagon gives (0,1,2), (0,2,3) and
    // (0,3,4), which show 0-1 and 1-2, then 2-3, then 3-4 and 4-0.
    v0->flags &= ~kSwFlagEdge;
    for (; i < r.count; ++i) {
        StippleRestart(c);
        const bool last = i + 1 == r.count && !more;
        if (last) Triangle(c, v0, r[i - 1], r[i]);
        else TriangleWithEdges(c, v0, r[i - 1], r[i], {EdgeForce{r[i], false}});
    }
    v0->flags |= v0Edge;
}

// While PN triangles are on, the deferred stages stop after the eye
// position and user clip codes: a vertex drawn as it is (a mode the
// tessellator does not take, or a triangle without a scratch) gets the
// rest of what the state needs here, window position included.
void FinishForDrawing(GLContext* c, SwVertex* v) {
    const uint32_t needs = c->sw.vertexNeeds;
    if (needs & ~v->flags) swComplete(c, v, needs);
}

// PN triangles: each triangle, its third vertex provoking, tessellated into
// the context's scratch and drawn sub-triangle by sub-triangle, with no
// clip test of its own. Without a scratch that holds the level it is drawn
// as it is.
void PnTriangle(GLContext* c, SwVertex* a, SwVertex* b, SwVertex* d) {
    c->sw.provoking = d;
    const int32_t level = swPnHostLevel(c);
    // A negative level means no usable scratch. The vertices are then finished first, because
    // Triangle completes none itself.
    if (level < 0) {
        for (SwVertex* v : {a, b, d}) FinishForDrawing(c, v);
        return Triangle(c, a, b, d);
    }
    PnTessScratch& s = c->pnScratch;
    uint32_t vertices = 0, triangles = 0;
    swPnTessellateTriangle(c, level, a, b, d, s.vertices, s.triples, &vertices, &triangles);
    swPnDrawTessellated(c, s.vertices, s.triples, vertices, triangles);
}

void PnTriangles(GLContext* c, const Run& r) {
    for (uint32_t i = 0; i + 2 < r.count; i += 3) PnTriangle(c, r[i], r[i + 1], r[i + 2]);
}

void PnTriangleStrip(GLContext* c, const Run& r) {
    for (uint32_t i = 0; i + 2 < r.count; ++i) {
        if (i & 1) PnTriangle(c, r[i + 1], r[i], r[i + 2]);
        else PnTriangle(c, r[i], r[i + 1], r[i + 2]);
    }
}

void PnTriangleFan(GLContext* c, const Run& r) {
    for (uint32_t i = 2; i < r.count; ++i) PnTriangle(c, r[0], r[i - 1], r[i]);
}

// The values follow GL's own numbering from GL_POINTS to GL_POLYGON. The tables below are indexed
// by it, so their entries must keep this order.
enum Mode : uint32_t { kPoints, kLines, kLineLoop, kLineStrip, kTriangles, kTriStrip, kTriFan, kQuads, kQuadStrip, kPolygon };

constexpr uint32_t kLeast[kSwModeCount] = {1, 2, 2, 2, 3, 3, 3, 4, 4, 3};

template <uint32_t M, bool Edged, bool Pn = false>
void Draw(GLContext* c, SwVertexBatch* b, const Run& r) {
    // Two slots of a continuing loop are carried over, so three is the least count that brings a
    // new vertex. Too short a run returns before the lock is taken, which keeps the two lock calls
    // paired.
    const uint32_t least = M == kLineLoop && (b->batchFlags & kSwBatchContinuing) ? 3 : kLeast[M];
    if (r.count < least) return;
    SwPipeState& s = c->sw;
    if (s.beginLock) s.beginLock(c);
    if constexpr (Pn && M != kTriangles && M != kTriStrip && M != kTriFan) {
        for (uint32_t i = 0; i < r.count; ++i) FinishForDrawing(c, r[i]);
    }
    // The PN branches must stand before the plain ones, whose conditions match the same modes.
    if constexpr (M == kPoints) Points(c, r);
    else if constexpr (M == kLines) Lines(c, r);
    else if constexpr (M == kLineLoop) LineLoop(c, r, b->batchFlags);
    else if constexpr (M == kLineStrip) LineStrip(c, r, b->batchFlags);
    else if constexpr (Pn && M == kTriangles) PnTriangles(c, r);
    else if constexpr (Pn && M == kTriStrip) PnTriangleStrip(c, r);
    else if constexpr (Pn && M == kTriFan) PnTriangleFan(c, r);
    else if constexpr (M == kTriangles) Triangles(c, r, Edged);
    else if constexpr (M == kTriStrip) TriangleStrip(c, r, Edged);
    else if constexpr (M == kTriFan) TriangleFan(c, r, Edged);
    else if constexpr (M == kQuads) Quads(c, r, Edged);
    else if constexpr (M == kQuadStrip) QuadStrip(c, r, Edged);
    else if constexpr (Edged) PolygonEdged(c, r, b->batchFlags);
    else PolygonFilled(c, r);
    if (s.endLock) s.endLock(c);
    // A proc that was replaced in its slot during the draw is put back for the next batch; a null
    // first proc leaves its slot alone.
    if (s.firstPointProc) s.pointProc = s.firstPointProc;
    if (s.firstLineProc) s.lineProc = s.firstLineProc;
    if (s.firstTriangleProc) s.triangleProc = s.firstTriangleProc;
}

template <uint32_t M, bool Edged, bool Pn = false>
void Sequential(GLContext* c, SwVertexBatch* b) {
    Draw<M, Edged, Pn>(c, b, Run{b->vertices + b->firstVertex, nullptr, b->drawCount});
}

// The count is the length of the index list; the batch's drawCount plays no part.
template <uint32_t M, bool Edged, bool Pn = false>
void Indexed(GLContext* c, SwVertexBatch* b, uint32_t n, const uint32_t* indices) {
    Draw<M, Edged, Pn>(c, b, Run{b->vertices + b->firstVertex, indices, n});
}

}  // namespace

const SwBatchProc swFillProcs[kSwModeCount] = {
    &Sequential<kPoints, false>,   &Sequential<kLines, false>,     &Sequential<kLineLoop, false>,
    &Sequential<kLineStrip, false>, &Sequential<kTriangles, false>, &Sequential<kTriStrip, false>,
    &Sequential<kTriFan, false>,   &Sequential<kQuads, false>,     &Sequential<kQuadStrip, false>,
    &Sequential<kPolygon, false>,
};
// For points and the three line modes these behave exactly as the filled procs; the edged flag
// matters from triangles on.
const SwBatchProc swEdgedProcs[kSwModeCount] = {
    &Sequential<kPoints, true>,   &Sequential<kLines, true>,     &Sequential<kLineLoop, true>,
    &Sequential<kLineStrip, true>, &Sequential<kTriangles, true>, &Sequential<kTriStrip, true>,
    &Sequential<kTriFan, true>,   &Sequential<kQuads, true>,     &Sequential<kQuadStrip, true>,
    &Sequential<kPolygon, true>,
};
const SwIndexedProc swFillIndexedProcs[kSwModeCount] = {
    &Indexed<kPoints, false>,   &Indexed<kLines, false>,     &Indexed<kLineLoop, false>,
    &Indexed<kLineStrip, false>, &Indexed<kTriangles, false>, &Indexed<kTriStrip, false>,
    &Indexed<kTriFan, false>,   &Indexed<kQuads, false>,     &Indexed<kQuadStrip, false>,
    &Indexed<kPolygon, false>,
};
const SwIndexedProc swEdgedIndexedProcs[kSwModeCount] = {
    &Indexed<kPoints, true>,   &Indexed<kLines, true>,     &Indexed<kLineLoop, true>,
    &Indexed<kLineStrip, true>, &Indexed<kTriangles, true>, &Indexed<kTriStrip, true>,
    &Indexed<kTriFan, true>,   &Indexed<kQuads, true>,     &Indexed<kQuadStrip, true>,
    &Indexed<kPolygon, true>,
};

// Only triangles, strips and fans are tessellated. The other seven modes finish their vertices and
// then draw as the filled procs do.
const SwBatchProc swPnProcs[kSwModeCount] = {
    &Sequential<kPoints, false, true>,    &Sequential<kLines, false, true>,     &Sequential<kLineLoop, false, true>,
    &Sequential<kLineStrip, false, true>, &Sequential<kTriangles, false, true>, &Sequential<kTriStrip, false, true>,
    &Sequential<kTriFan, false, true>,    &Sequential<kQuads, false, true>,     &Sequential<kQuadStrip, false, true>,
    &Sequential<kPolygon, false, true>,
};
const SwIndexedProc swPnIndexedProcs[kSwModeCount] = {
    &Indexed<kPoints, false, true>,    &Indexed<kLines, false, true>,     &Indexed<kLineLoop, false, true>,
    &Indexed<kLineStrip, false, true>, &Indexed<kTriangles, false, true>, &Indexed<kTriStrip, false, true>,
    &Indexed<kTriFan, false, true>,    &Indexed<kQuads, false, true>,     &Indexed<kQuadStrip, false, true>,
    &Indexed<kPolygon, false, true>,
};

// PN triangles take precedence over the polygon mode, and one face that is not filled is enough
// for the edged set. swLeavePointQuadMode puts a saved table back only where its own still stands,
// so a choice made here in the meantime survives it.
void swPickPrimitiveTables(GLContext* c) {
    const bool pn = (c->gl.enables & kEnablePnTriangles) != 0;
    const bool edged = c->gl.polygon.frontMode != GL_FILL || c->gl.polygon.backMode != GL_FILL;
    SwVertexBatch& b = c->sw.batch;
    b.sequentialTable[0] = b.sequentialTable[1] = pn ? swPnProcs : edged ? swEdgedProcs : swFillProcs;
    b.indexedTable[0] = b.indexedTable[1] = pn ? swPnIndexedProcs : edged ? swEdgedIndexedProcs : swFillIndexedProcs;
}
