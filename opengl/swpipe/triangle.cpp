// Triangle set-up and fill: plane-equation gradients, a fixed-point walk of
// the two edges (integer x and a 31-bit fraction) and one span per row
// handed to the span chain. With half a pixel added to every vertex, pixel
// (i, j) is covered when its centre lies above the lowest vertex
// (exclusive) and up to the highest (inclusive), right of the left edge
// (exclusive) and up to the right edge (inclusive): two triangles sharing
// an edge cover each centre on it once.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "opengl/shell/glcontext.h"
#include "opengl/swpipe/copiers.h"
#include "opengl/swpipe/fog.h"
#include "opengl/swpipe/raster.h"
#include "opengl/swpipe/sw_vertex.h"
#include "opengl/swpipe/swpipe.h"
#include "opengl/textures/tex_sample.h"

namespace {

constexpr double kFraction = 2147483648.0;  // 2^31

// A vertex as the fill works on it: biased by half a pixel, depth at the
// 32-bit scale; the vertex record itself is never written.
struct Corner {
    float x, y;
    double z;
    const SwVertex* v;
};

// Texture value j of a vertex (five per unit: s, t, r and q times 1 / w,
// then rho squared times q as the set-up found it for this triangle).
float TextureCornerValue(const SwRasterState& r, const SwVertex* v, uint32_t j) {
    const uint32_t unit = j / 5, k = j % 5;
    if (k < 4) return v->texCoord[unit][k] * v->window[3];
    for (int i = 0; i < 3; ++i)
        if (r.values.lodVertex[i] == v) return r.values.lodValue[i][unit];
    return 0.0f;
}

// Value k of a vertex from the colour blocks of the triangle's face, in the
// colour buffer's units.
float CornerValue(const SwRasterState& r, const SwVertex* v, uint32_t k) {
    if (k == kSwValFog) return swFogVertexValue(&r, v);
    if (k < kSwValSecondary) return (r.colorFace ? v->backColor : v->color)[k] * r.colorScale[k];
    if (k >= kSwValTexture) return TextureCornerValue(r, v, k - kSwValTexture);
    const uint32_t i = k - kSwValSecondary;
    return (r.colorFace ? v->backSecondaryColor : v->secondaryColor)[i] * r.colorScale[i];
}

double EdgeSlope(const Corner& a, const Corner& b) {
    return a.y == b.y ? 0.0 : static_cast<double>(a.x - b.x) / static_cast<double>(a.y - b.y);
}

uint32_t ClampDepth(double z) {
    if (!(z > 0.0)) return 0;
    if (z >= 4294967295.0) return 0xFFFFFFFFu;
    return static_cast<uint32_t>(z);
}

// Slopes and edge positions beyond 2^30 pixels (or not numbers) are never
// walked; held to +-2^30 their little and big steps fit a 32-bit word.
double HoldToStepRange(double v) {
    constexpr double kLimit = 1073741824.0;
    if (std::isnan(v)) return 0.0;
    return std::clamp(v, -kLimit, kLimit);
}

int32_t ClampStep(double dz) { return static_cast<int32_t>(std::clamp(dz, -2147483647.0, 2147483647.0)); }

// Loads every value at the left walker's first pixel and its increments
// for a little and a big step; (dx, dy) lead from the vertex to that pixel's centre.
void SetupLeftValues(SwRasterState& r, const Corner& from, double dx, double dy) {
    SwInterpolants& v = r.values;
    const auto little = static_cast<float>(r.left.little);
    const bool bigRight = r.left.big > r.left.little;
    for (uint32_t k = 0; k < kSwValCount; ++k) {
        if (!v.active[k]) continue;
        v.value[k] = CornerValue(r, from.v, k) + static_cast<float>(dx) * v.ddx[k] + static_cast<float>(dy) * v.ddy[k];
        v.little[k] = v.ddy[k] + little * v.ddx[k];
        v.big[k] = bigRight ? v.little[k] + v.ddx[k] : v.little[k] - v.ddx[k];
    }
    // Depth runs down the edge in double and is clamped per span, not in
    // truncated 32-bit steps: those drift by up to a unit a row (several
    // units of a 24-bit buffer down a tall triangle, so neighbours sharing an
    // edge disagree), and a start a rounding beyond the full scale would wrap
    // to the near plane.
    v.z = from.z + dx * v.dzdx + dy * v.dzdy;
    v.zLittle = r.left.little * static_cast<double>(v.dzdx) + v.dzdy;
    v.zBig = bigRight ? v.zLittle + v.dzdx : v.zLittle - v.dzdx;
}

// One step of a walker; true when it took the big step.
bool Step(SwEdge& e) {
    const uint32_t sum = e.frac + e.fracInc;
    if (sum & 0x80000000u) {
        e.x += e.big;
        e.frac = sum & 0x7FFFFFFFu;
        return true;
    }
    e.x += e.little;
    e.frac = sum;
    return false;
}

// The values a row step moves, listed once per walk rather than tested
// one by one at every row.
struct ActiveValues {
    uint8_t index[kSwValCount];
    uint32_t count;
    bool textured;  // any texture unit's values
};

ActiveValues ListActive(const SwInterpolants& v) {
    ActiveValues a{};
    for (uint32_t k = 0; k < kSwValCount; ++k)
        if (v.active[k]) a.index[a.count++] = static_cast<uint8_t>(k);
    a.textured = a.count && a.index[a.count - 1] >= kSwValTexture;
    return a;
}

void StepLeft(SwRasterState& r, const ActiveValues& active) {
    const bool big = Step(r.left);
    SwInterpolants& v = r.values;
    const float* inc = big ? v.big : v.little;
    for (uint32_t i = 0; i < active.count; ++i) {
        const uint32_t k = active.index[i];
        v.value[k] += inc[k];
    }
    v.z += big ? v.zBig : v.zLittle;
}

// Hands pixels [x, x + length) of row y to the chain, the values taken
// from the left-edge pixel `left`. A held segment has one depth for all its
// pixels: the row's depth beyond the buffer's range there, clamped.
void Handoff(GLContext* c, int32_t y, int32_t x, int32_t length, int32_t left, bool held, bool textured) {
    SwRasterState& r = c->swr;
    SwSpan& s = r.span;
    const SwInterpolants& v = r.values;
    const auto offset = static_cast<float>(x - left);
    s.x = x;
    s.y = y;
    s.length = length;
    s.z = ClampDepth(v.z + (x - left) * static_cast<double>(v.dzdx));
    s.dz = held ? 0 : ClampStep(v.dzdx);
    s.dz32 = static_cast<int32_t>(static_cast<uint32_t>(s.dz) << 5);
    if (r.rasterFlags[0] & kSwRfSmooth) {
        for (int k = 0; k < 4; ++k) s.color[k] = v.value[kSwValColor + k] + offset * v.ddx[kSwValColor + k];
        for (int k = 0; k < 3; ++k)
            s.secondary[k] = v.value[kSwValSecondary + k] + offset * v.ddx[kSwValSecondary + k];
    }
    if (v.active[kSwValFog]) s.fog = v.value[kSwValFog] + offset * v.ddx[kSwValFog];
    const uint32_t textureUnits = textured ? std::min(swTextureUnitCount(c), kSwMaxUnits) : 0;
    for (uint32_t u = 0; u < textureUnits; ++u) {
        const uint32_t k0 = kSwValTexture + 5 * u;
        if (!v.active[k0]) continue;
        for (uint32_t k = 0; k < 5; ++k) {
            s.texture[u][k] = v.value[k0 + k] + offset * v.ddx[k0 + k];
            s.dtexture[u][k] = v.ddx[k0 + k];
        }
    }
    s.target = r.draw;
    r.chain.process(c);
}

// An offset triangle's depth may leave the buffer's range part way along a
// row (the vertices carry the offset, unclamped): the pixels beyond either
// end go to the chain as held segments at that end's value, the rest
// interpolated, so no depth wraps round the 32-bit scale.
void HandoffClamped(GLContext* c, int32_t y, int32_t x, int32_t length, int32_t left, bool textured) {
    const SwInterpolants& v = c->swr.values;
    const double dz = v.dzdx;
    const double z0 = v.z + (x - left) * dz;
    if (dz == 0.0 || std::isnan(z0)) return Handoff(c, y, x, length, left, true, textured);
    constexpr double kTop = 4294967295.0;
    // Pixels i with 0 <= z0 + i dz <= top.
    const double a = ((dz > 0.0 ? 0.0 : kTop) - z0) / dz, b = ((dz > 0.0 ? kTop : 0.0) - z0) / dz;
    const auto lo = static_cast<int32_t>(std::clamp(std::ceil(a), 0.0, static_cast<double>(length)));
    const auto hi = static_cast<int32_t>(std::clamp(std::floor(b) + 1.0, static_cast<double>(lo), static_cast<double>(length)));
    if (lo > 0) Handoff(c, y, x, lo, left, true, textured);
    if (hi > lo) Handoff(c, y, x + lo, hi - lo, left, false, textured);
    if (length > hi) Handoff(c, y, x + hi, length - hi, left, true, textured);
}

// Hands the row to the chain in pieces no longer than the span arrays;
// a piece wholly outside the clip box's columns is skipped.
void EmitRow(GLContext* c, int32_t y, bool textured) {
    SwRasterState& r = c->swr;
    const int32_t* box = c->view.scissorRect;
    const bool clamped = (r.rasterFlags[0] & kSwRfDepthOffset) != 0;
    const int32_t left = r.left.x, end = r.right.x;
    for (int32_t x = left; x < end; x += kSwSpanMax) {
        const int32_t length = std::min(end - x, kSwSpanMax);
        if (x + length <= box[0] || x >= box[2]) continue;
        if (clamped) HandoffClamped(c, y, x, length, left, textured);
        else Handoff(c, y, x, length, left, false, textured);
    }
}

// Texture coordinates over w for each unit that samples, and rho squared
// from the unit's projective level-of-detail proc at each vertex (the unit
// active meanwhile), times q, as a fifth coordinate. The gradient factors
// are the fill's, rounded to floats once.
void SetupTexture(GLContext* c, const Corner* v, float fx1, float fx2, float fy1, float fy2) {
    SwRasterState& r = c->swr;
    SwInterpolants& in = r.values;
    for (int i = 0; i < 3; ++i) in.lodVertex[i] = v[i].v;
    auto gradients = [&](uint32_t k) {
        const float va = CornerValue(r, v[0].v, k), vb = CornerValue(r, v[1].v, k), vc = CornerValue(r, v[2].v, k);
        in.ddx[k] = (va - vc) * fx1 - (vb - vc) * fx2;
        in.ddy[k] = (vb - vc) * fy1 - (va - vc) * fy2;
        in.active[k] = 1;
    };
    uint32_t& active = c->gl.en.activeTexture;
    const uint32_t saved = active;
    for (uint32_t u = 0; u < std::min(swTextureUnitCount(c), kSwMaxUnits); ++u) {
        if (!swUnitSamples(c, u)) continue;
        active = u;
        const uint32_t k0 = kSwValTexture + 5 * u;
        for (uint32_t k = 0; k < 4; ++k) gradients(k0 + k);
        TexLodGradients g{};
        for (uint32_t k = 0; k < 4; ++k) {
            g.dx[k] = in.ddx[k0 + k];
            g.dy[k] = in.ddy[k0 + k];
        }
        const TexLodProjectiveProc lod = c->textures.sampling[u].lodProjective;
        for (int i = 0; i < 3; ++i) {
            float coords[4];
            for (uint32_t k = 0; k < 4; ++k) coords[k] = CornerValue(r, v[i].v, k0 + k);
            const float rho2 = lod ? lod(c, u, &g, coords[0], coords[1], coords[2], coords[3]) : 0.0f;
            in.lodValue[i][u] = rho2 * coords[3];
        }
        gradients(k0 + 4);
    }
    active = saved;
}

void FillPart(GLContext* c, int32_t first, int32_t end) {
    if (first < end) swFillRows(c, first, end);
}

// The vertex a flat triangle takes its colour from: the provoking word
// when it names one of the three, else the last.
const SwVertex* Provoking(const GLContext* c, const SwVertex* p, const SwVertex* q, const SwVertex* r) {
    const SwVertex* v = c->sw.provoking;
    return v == p || v == q || v == r ? v : r;
}

// Completes what a vertex lacks of `request`. The vertices are the batch's
// own; completing them is the lazy per-vertex work, not a change the caller sees.
void Complete(GLContext* c, const SwVertex* v, uint32_t request) {
    if (!(request & ~v->flags)) return;
    const SwCompletionProc proc = c->sw.completionProcs[swSizeCode(v)];
    if (proc) proc(c, const_cast<SwVertex*>(v), request);
}

// The per-triangle step both filled-face procs share: zero area and culled
// faces draw nothing; the face picks the colour blocks with two-sided lighting.
void FilledTriangle(GLContext* c, const SwVertex* p, const SwVertex* q, const SwVertex* r, bool smooth) {
    SwRasterState& s = c->swr;
    const float area = (p->window[0] - r->window[0]) * (q->window[1] - r->window[1]) -
                       (p->window[1] - r->window[1]) * (q->window[0] - r->window[0]);
    // Zero area draws nothing; nor does a vertex at w = 0 or with a
    // coordinate that is not finite (no clip code can catch a NaN), whose
    // area is not a finite number.
    if (area == 0.0f || !std::isfinite(area)) return;
    const uint8_t face = s.facing[std::signbit(area) ? 0 : 1];
    if (face == s.cullSelector) return;
    // These procs stand only where both faces fill; a face drawn as points
    // or outlines belongs to swTriangleByPolygonMode.
    if (s.polygonModes[face] != (GL_FILL & 0xF)) return;
    s.colorFace = (s.rasterFlags[0] & kSwRfTwoSided) ? face : 0;
    const uint32_t faceWord = s.faceWords[s.colorFace];
    const uint32_t needs = c->sw.vertexNeeds;
    if (smooth) {
        for (const SwVertex* v : {p, q, r}) Complete(c, v, needs | faceWord);
    } else {
        Complete(c, Provoking(c, p, q, r), faceWord & 0x1B);
        for (const SwVertex* v : {p, q, r}) Complete(c, v, needs);
    }
    if (s.fillProc) s.fillProc(c, p, q, r);
    s.colorFace = 0;
}

}  // namespace

void swTriangleFlat(GLContext* context, const SwVertex* p, const SwVertex* q, const SwVertex* r) {
    FilledTriangle(context, p, q, r, false);
}

void swTriangleSmooth(GLContext* context, const SwVertex* p, const SwVertex* q, const SwVertex* r) {
    FilledTriangle(context, p, q, r, true);
}

void swSetupEdge(SwEdge* edge, double x, double slope) {
    // A nearly horizontal edge (2^-20 high and a few thousand pixels wide)
    // has a slope, and an x beyond its rows, that no 32-bit word holds. Such
    // an edge spans at most one row centre: its first x lies between its
    // ends and its step is never used, so both are held to a range whose
    // steps still convert.
    x = HoldToStepRange(x);
    slope = HoldToStepRange(slope);
    // Floor rather than truncation: the same columns for negative x as the
    // truncating form gives for positive x.
    const double fx = std::floor(x);
    edge->x = static_cast<int32_t>(fx);
    auto frac = static_cast<uint64_t>((x - fx) * kFraction);
    if (frac >= 0x80000000u) {
        edge->x += 1;
        frac &= 0x7FFFFFFFu;
    }
    edge->frac = static_cast<uint32_t>(frac);
    edge->little = static_cast<int32_t>(slope);
    if (slope >= 0.0) {
        edge->big = edge->little + 1;
        edge->fracInc = static_cast<uint32_t>((slope - edge->little) * kFraction);
    } else {
        edge->big = edge->little - 1;
        edge->fracInc = static_cast<uint32_t>(static_cast<int32_t>((edge->little - slope) * -kFraction));
    }
}

void swFillRows(GLContext* context, int32_t firstRow, int32_t endRow) {
    SwRasterState& r = context->swr;
    const int32_t* box = context->view.scissorRect;
    const ActiveValues active = ListActive(r.values);
    for (int32_t y = firstRow; y < endRow; ++y) {
        if (r.right.x - r.left.x > 0 && y >= box[1] && y < box[3]) EmitRow(context, y, active.textured);
        StepLeft(r, active);
        Step(r.right);
    }
}

void swFillTriangle(GLContext* context, const SwVertex* a0, const SwVertex* b0, const SwVertex* c0) {
    SwRasterState& r = context->swr;
    const uint32_t flags = r.rasterFlags[0];
    Corner v[3];
    const SwVertex* in[3] = {a0, b0, c0};
    for (int i = 0; i < 3; ++i)
        v[i] = Corner{in[i]->window[0] + 0.5f, in[i]->window[1] + 0.5f, in[i]->window[2] * r.depthScale, in[i]};
    std::sort(v, v + 3, [](const Corner& p, const Corner& q) { return p.y < q.y; });
    const Corner& A = v[0];
    const Corner& B = v[1];
    const Corner& C = v[2];

    const float G = (B.y - C.y) * (A.x - C.x) - (A.y - C.y) * (B.x - C.x);
    const float inv = G != 0.0f ? 1.0f / G : 0.0f;
    const float fx1 = (B.y - C.y) * inv, fx2 = (A.y - C.y) * inv;
    const float fy1 = (A.x - C.x) * inv, fy2 = (B.x - C.x) * inv;

    SwInterpolants& in2 = r.values;
    std::memset(in2.active, 0, sizeof in2.active);
    const bool smooth = (flags & kSwRfSmooth) != 0;
    const bool secondary = (flags & kSwRfSecondary) != 0;
    SwSpan& s = r.span;
    if (smooth) {
        for (uint32_t k = 0; k < 4; ++k) in2.active[kSwValColor + k] = 1;
        if (secondary)
            for (uint32_t k = 0; k < 3; ++k) in2.active[kSwValSecondary + k] = 1;
        for (uint32_t k = 0; k < kSwValCount; ++k) {
            if (!in2.active[k]) continue;
            const float va = CornerValue(r, A.v, k), vb = CornerValue(r, B.v, k), vc = CornerValue(r, C.v, k);
            in2.ddx[k] = (va - vc) * fx1 - (vb - vc) * fx2;
            in2.ddy[k] = (vb - vc) * fy1 - (va - vc) * fy2;
        }
        for (int k = 0; k < 4; ++k) s.dcolor[k] = in2.ddx[kSwValColor + k];
        for (int k = 0; k < 3; ++k) s.dsecondary[k] = secondary ? in2.ddx[kSwValSecondary + k] : 0.0f;
    } else {
        // The provoking vertex's colour, constant over the triangle; a
        // provoking word naming none of the three means the last one.
        const SwVertex* pv = Provoking(context, a0, b0, c0);
        for (uint32_t k = 0; k < 4; ++k) s.color[k] = CornerValue(r, pv, kSwValColor + k);
        for (uint32_t k = 0; k < 3; ++k) s.secondary[k] = CornerValue(r, pv, kSwValSecondary + k);
        for (float& d : s.dcolor) d = 0.0f;
        for (float& d : s.dsecondary) d = 0.0f;
    }
    // The fog value is interpolated whatever the shading.
    if (flags & kSwRfFog) {
        constexpr uint32_t k = kSwValFog;
        in2.active[k] = 1;
        const float va = CornerValue(r, A.v, k), vb = CornerValue(r, B.v, k), vc = CornerValue(r, C.v, k);
        in2.ddx[k] = (va - vc) * fx1 - (vb - vc) * fx2;
        in2.ddy[k] = (vb - vc) * fy1 - (va - vc) * fy2;
        s.dfog = in2.ddx[k];
    }
    if (flags & kSwRfDepth2) {
        in2.dzdx = static_cast<float>((A.z - C.z) * fx1 - (B.z - C.z) * fx2);
        in2.dzdy = static_cast<float>((B.z - C.z) * fy1 - (A.z - C.z) * fy2);
    } else {
        in2.dzdx = in2.dzdy = 0.0f;
    }

    SetupTexture(context, v, fx1, fx2, fy1, fy2);

    // A viewport placed far off the drawable gives window rows beyond the
    // int range; such rows are never inside the scissor box, so they are
    // held at ±2^30 before the conversion, keeping their order.
    auto rowOf = [](float y) {
        return static_cast<int32_t>(std::clamp(std::floor(static_cast<double>(y)), -1073741824.0, 1073741824.0));
    };
    const int32_t rA = rowOf(A.y), rB = rowOf(B.y), rC = rowOf(C.y);
    auto rowOffset = [](const Corner& p, int32_t row) { return row + 1 - static_cast<double>(p.y); };
    auto loadLeft = [&](const Corner& from, double slope, int32_t row) {
        swSetupEdge(&r.left, from.x + rowOffset(from, row) * slope, slope);
        SetupLeftValues(r, from, r.left.x + 1 - static_cast<double>(from.x), rowOffset(from, row));
    };
    const double slopeAC = EdgeSlope(A, C), slopeAB = EdgeSlope(A, B), slopeBC = EdgeSlope(B, C);
    if (G < 0.0f) {
        swSetupEdge(&r.right, A.x + rowOffset(A, rA) * slopeAC, slopeAC);
        if (rA < rB) {
            loadLeft(A, slopeAB, rA);
            FillPart(context, rA, rB);
        }
        if (rB < rC) {
            loadLeft(B, slopeBC, rB);
            FillPart(context, rB, rC);
        }
    } else {
        loadLeft(A, slopeAC, rA);
        if (rA < rB) {
            swSetupEdge(&r.right, A.x + rowOffset(A, rA) * slopeAB, slopeAB);
            FillPart(context, rA, rB);
        }
        if (rB < rC) {
            swSetupEdge(&r.right, B.x + rowOffset(B, rB) * slopeBC, slopeBC);
            FillPart(context, rB, rC);
        }
    }
}
