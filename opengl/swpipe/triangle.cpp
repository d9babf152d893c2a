// Triangle set-up and fill: plane-equation gradients, a fixed-point walk of
// the two edges (integer x and a 31-bit fraction) and one span per row
// handed to the span chain. With half a pixel added to every vertex, pixel
// (i, j) is covered when its centre lies above the lowest vertex
// (exclusive) and up to the highest (inclusive), right of the left edge
// (exclusive) and up to the right edge (inclusive): two triangles sharing
// an edge cover each centre on it once.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "opengl/shell/glcontext.h"
#include "opengl/swpipe/copiers.h"
#include "opengl/swpipe/fog.h"
#include "opengl/swpipe/point.h"
#include "opengl/swpipe/raster.h"
#include "opengl/swpipe/sw_vertex.h"
#include "opengl/swpipe/swpipe.h"
#include "opengl/textures/pixel_xfer.h"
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
void SetupLeftValues(SwRasterState& r, const SwVertex* from, double z, double dx, double dy) {
    SwInterpolants& v = r.values;
    const auto little = static_cast<float>(r.left.little);
    const bool bigRight = r.left.big > r.left.little;
    for (uint32_t k = 0; k < kSwValCount; ++k) {
        if (!v.active[k]) continue;
        v.value[k] = CornerValue(r, from, k) + static_cast<float>(dx) * v.ddx[k] + static_cast<float>(dy) * v.ddy[k];
        v.little[k] = v.ddy[k] + little * v.ddx[k];
        v.big[k] = bigRight ? v.little[k] + v.ddx[k] : v.little[k] - v.ddx[k];
    }
    // Depth runs down the edge in double and is clamped per span, not in
    // truncated 32-bit steps: those drift by up to a unit a row (several
    // units of a 24-bit buffer down a tall triangle, so neighbours sharing an
    // edge disagree), and a start a rounding beyond the full scale would wrap
    // to the near plane.
    v.z = z + dx * v.dzdx + dy * v.dzdy;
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

// Hands pixels [begin, end) of row y to the chain in pieces no longer than
// the span arrays, the values taken from the left walker's pixel; a piece
// wholly outside the clip box's columns is skipped.
void EmitRange(GLContext* c, int32_t y, int32_t begin, int32_t end, bool textured) {
    SwRasterState& r = c->swr;
    const int32_t* box = c->view.scissorRect;
    const bool clamped = (r.rasterFlags[0] & kSwRfDepthOffset) != 0;
    const int32_t left = r.left.x;
    for (int32_t x = begin; x < end; x += kSwSpanMax) {
        const int32_t length = std::min(end - x, kSwSpanMax);
        if (x + length <= box[0] || x >= box[2]) continue;
        if (clamped) HandoffClamped(c, y, x, length, left, textured);
        else Handoff(c, y, x, length, left, false, textured);
    }
}

void EmitRow(GLContext* c, int32_t y, bool textured) { EmitRange(c, y, c->swr.left.x, c->swr.right.x, textured); }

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

// The per-pixel and per-row gradients of every value the fill carries,
// from the area factors fx1, fx2, fy1, fy2; a flat triangle's colours go
// to the span from the provoking vertex `pv`.
void SetupGradients(GLContext* c, const Corner* v, const SwVertex* pv, float fx1, float fx2, float fy1, float fy2) {
    SwRasterState& r = c->swr;
    const uint32_t flags = r.rasterFlags[0];
    const Corner& A = v[0];
    const Corner& B = v[1];
    const Corner& C = v[2];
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

    SetupTexture(c, v, fx1, fx2, fy1, fy2);
}

// The two parts of a triangle sorted by y (A lowest): the long edge A-C is
// on the right when `bLeft`, else on the left; each part loads its edges at
// its first row and hands its rows to `fill`. `slopes` are those of A-C,
// A-B and B-C.
struct PartProcs {
    void (*right)(GLContext* c, double x, double slope);
    void (*leftValues)(GLContext* c, const SwVertex* from, double z, double dx, double dy);
    void (*fill)(GLContext* c, int32_t first, int32_t end, const void* record);
};
void WalkParts(GLContext* c, const Corner* v, const double* slopes, bool bLeft, const PartProcs& procs,
               const void* record) {
    SwRasterState& r = c->swr;
    const Corner& A = v[0];
    const Corner& B = v[1];
    const Corner& C = v[2];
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
        procs.leftValues(c, from.v, from.z, r.left.x + 1 - static_cast<double>(from.x), rowOffset(from, row));
    };
    auto fill = procs.fill;
    const double slopeAC = slopes[0], slopeAB = slopes[1], slopeBC = slopes[2];
    if (bLeft) {
        procs.right(c, A.x + rowOffset(A, rA) * slopeAC, slopeAC);
        if (rA < rB) {
            loadLeft(A, slopeAB, rA);
            fill(c, rA, rB, record);
        }
        if (rB < rC) {
            loadLeft(B, slopeBC, rB);
            fill(c, rB, rC, record);
        }
    } else {
        loadLeft(A, slopeAC, rA);
        if (rA < rB) {
            procs.right(c, A.x + rowOffset(A, rA) * slopeAB, slopeAB);
            fill(c, rA, rB, record);
        }
        if (rB < rC) {
            procs.right(c, B.x + rowOffset(B, rB) * slopeBC, slopeBC);
            fill(c, rB, rC, record);
        }
    }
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

// Moves a walker n rows at once: the same x and fraction the row steps
// reach, and how many of those steps were big. The fraction adds (or, for a
// falling edge, takes away) its increment each row and every crossing of
// 2^31 is one big step.
int64_t AdvanceEdge(SwEdge& e, int64_t n) {
    const int64_t inc = static_cast<int32_t>(e.fracInc);
    const bool falling = e.fracInc & 0x80000000u;
    const int64_t total = static_cast<int64_t>(e.frac) + n * (falling ? inc : static_cast<int64_t>(e.fracInc));
    const int64_t crossings = total >= 0 ? total >> 31 : -((-total + 0x7FFFFFFF) >> 31);
    const int64_t bigSteps = crossings < 0 ? -crossings : crossings;
    e.frac = static_cast<uint32_t>(total - crossings * 0x80000000LL);
    e.x = static_cast<int32_t>(e.x + e.little * (n - bigSteps) + e.big * bigSteps);
    return bigSteps;
}

// Rows above the scissor box are passed over without a step a row once
// there are many of them: a viewport far off the drawable gives triangles of
// up to 2^31 rows, which stepped one by one take minutes. A short run keeps
// the row steps so the rows drawn get exactly the values they always got.
constexpr int32_t kRowsSteppedOneByOne = 4096;

void SkipRows(SwRasterState& r, const ActiveValues& active, int32_t rows) {
    const int64_t big = AdvanceEdge(r.left, rows);
    const int64_t little = rows - big;
    SwInterpolants& v = r.values;
    for (uint32_t i = 0; i < active.count; ++i) {
        const uint32_t k = active.index[i];
        v.value[k] = static_cast<float>(v.value[k] + little * static_cast<double>(v.little[k]) +
                                        big * static_cast<double>(v.big[k]));
    }
    v.z += little * v.zLittle + big * v.zBig;
    AdvanceEdge(r.right, rows);
}

void swFillRows(GLContext* context, int32_t firstRow, int32_t endRow) {
    SwRasterState& r = context->swr;
    const int32_t* box = context->view.scissorRect;
    const ActiveValues active = ListActive(r.values);
    // Nothing at or below the box's end is drawn, here or in a later part of
    // the triangle, whose rows come after these.
    endRow = std::min(endRow, std::max(firstRow, box[3]));
    if (box[1] - firstRow > kRowsSteppedOneByOne && endRow > firstRow) {
        const int32_t skipped = std::min(box[1], endRow) - firstRow;
        SkipRows(r, active, skipped);
        firstRow += skipped;
    }
    for (int32_t y = firstRow; y < endRow; ++y) {
        if (r.right.x - r.left.x > 0 && y >= box[1] && y < box[3]) EmitRow(context, y, active.textured);
        StepLeft(r, active);
        Step(r.right);
    }
}

void swFillTriangle(GLContext* context, const SwVertex* a0, const SwVertex* b0, const SwVertex* c0) {
    SwRasterState& r = context->swr;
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

    SetupGradients(context, v, Provoking(context, a0, b0, c0), fx1, fx2, fy1, fy2);

    const double slopes[3] = {EdgeSlope(A, C), EdgeSlope(A, B), EdgeSlope(B, C)};
    static constexpr PartProcs kAliased = {
        [](GLContext* c, double x, double slope) { swSetupEdge(&c->swr.right, x, slope); },
        [](GLContext* c, const SwVertex* from, double z, double dx, double dy) {
            SetupLeftValues(c->swr, from, z, dx, dy);
        },
        [](GLContext* c, int32_t first, int32_t end, const void*) { swFillRows(c, first, end); },
    };
    WalkParts(context, v, slopes, G < 0.0f, kAliased, nullptr);
}

// Antialiased fill. The edges and rows are walked as above, but the pixels
// along both edges are measured on a P x P grid of samples: the partly
// covered ones are shaded at the middle of their covered samples from plane
// equations and go to the single-fragment proc with alpha times the covered
// share; the run of fully covered pixels between them goes to the span
// chain like an aliased span.

namespace {

double EdgeAt(const SwEdgeEquation& e, double x, double y) { return e.a * x + e.b * y + e.c; }

double PlaneAt(const SwPlaneEquation& p, double x, double y) { return -(p.a * x + p.b * y + p.c); }

void PlaneOf(SwPlaneEquation* plane, const Corner* v, const double* values) {
    const float xs[3] = {v[0].x, v[1].x, v[2].x}, ys[3] = {v[0].y, v[1].y, v[2].y};
    swPlaneEquation(plane, xs, ys, values);
}

// Whether pixel x of row y is left out by the polygon stipple (rows counted
// from the top on a drawable addressed top-down, as the span stage does).
bool Stippled(const GLContext* c, int32_t x, int32_t y) {
    if (!(c->swr.rasterFlags[0] & kSwRfPolygonStipple)) return false;
    int32_t row = y;
    const DrawablePrivate* d = c->drawable;
    if (d && d->flipY) row = d->bufferHeight + c->limits.windowBiasY - y - 1;
    const uint32_t word = c->gl.polygon.stipplePacked[static_cast<uint32_t>(row) & 31];
    return ((word >> (31 - (static_cast<uint32_t>(x) & 31))) & 1) == 0;
}

// One partly covered pixel, shaded at (mx, my), the middle of its covered samples.
void PartialPixel(GLContext* c, const SwSmoothTriangle& t, int32_t x, int32_t y, float coverage, double mx, double my) {
    if (Stippled(c, x, y)) return;
    SwRasterState& r = c->swr;
    const uint32_t flags = r.rasterFlags[0];
    const bool smooth = (flags & kSwRfSmooth) != 0;
    SwFragment f{};
    float secondary[3];
    for (uint32_t k = 0; k < 4; ++k)
        f.color[k] = smooth ? static_cast<float>(PlaneAt(t.planes[kSwValColor + k], mx, my)) : t.flatColor[k];
    for (uint32_t k = 0; k < 3; ++k)
        secondary[k] = smooth && r.values.active[kSwValSecondary + k]
                           ? static_cast<float>(PlaneAt(t.planes[kSwValSecondary + k], mx, my))
                           : t.flatSecondary[k];
    if (t.textured) {
        uint32_t& active = c->gl.en.activeTexture;
        const uint32_t saved = active;
        for (uint32_t u = 0; u < std::min(swTextureUnitCount(c), kSwMaxUnits); ++u) {
            const uint32_t k0 = kSwValTexture + 5 * u;
            if (!r.values.active[k0]) continue;
            active = u;
            float tc[5];
            for (uint32_t k = 0; k < 5; ++k) tc[k] = static_cast<float>(PlaneAt(t.planes[k0 + k], mx, my));
            const float i = tc[3] == 0.0f ? 0.0f : 1.0f / tc[3];
            swTextureFragment(c, u, f.color, tc[0] * i, tc[1] * i, tc[2] * i, tc[4] * i);
        }
        active = saved;
    }
    if (flags & kSwRfSecondary)
        for (int k = 0; k < 3; ++k)
            f.color[k] = std::min(f.color[k] + secondary[k], c->limits.framebufferColorRange[k] * r.colorScale[k]);
    if ((flags & kSwRfFog) && r.fogFragmentProc)
        r.fogFragmentProc(c, &f, static_cast<float>(PlaneAt(t.fogDistance, mx, my)));
    f.color[3] *= coverage;
    f.x = x;
    f.y = y;
    f.z = pixFragmentDepth(t.depthInterpolated ? PlaneAt(t.depth, mx, my) : t.flatDepth);
    swEmitFragment(c, &f);
}

// Coverage of pixel x of row y, with the middle of its covered samples.
struct Measured {
    float f;
    double x, y;
};
Measured Measure(const SwSmoothTriangle& t, int32_t x, int32_t y) {
    Measured m{0.0f, x + 0.5, y + 0.5};
    m.f = swPixelCoverage(t.edges, &m.x, &m.y, &t.coverage);
    return m;
}

// One row: the fringes by coverage, the interior through the span chain.
// Only columns inside the clip box are measured: nothing outside it can be
// stored, and a nearly horizontal edge far off the drawable would otherwise
// have millions of fringe pixels.
void AntialiasedRow(GLContext* c, const SwSmoothTriangle& t, int32_t y, bool textured) {
    const int32_t* box = c->view.scissorRect;
    const int32_t xL = c->swr.left.x, xR = c->swr.right.x;
    const int32_t lo = box[0], hi = box[2];
    if (lo >= hi) return;
    // Draws pixel x while it is covered at all; false at the first pixel
    // that is not.
    auto fringe = [&](int32_t x) {
        const Measured m = Measure(t, x, y);
        if (!(m.f > 0.0f)) return false;
        PartialPixel(c, t, x, y, m.f, m.x, m.y);
        return true;
    };
    // Walks from x by `step` while partly covered, drawing; the first fully
    // covered pixel is returned, INT32_MIN when an uncovered one comes first.
    auto toFull = [&](int32_t x, int32_t step, int32_t stop) {
        for (; step > 0 ? x < stop : x >= stop; x += step) {
            const Measured m = Measure(t, x, y);
            if (m.f == 1.0f) return x;
            if (!(m.f > 0.0f)) break;
            PartialPixel(c, t, x, y, m.f, m.x, m.y);
        }
        return INT32_MIN;
    };
    // Left fringe, leftwards from the left walker's pixel.
    for (int32_t x = std::min(xL, hi - 1); x >= lo && fringe(x); --x) {
    }
    // Rightwards to the first fully covered pixel, the interior's start.
    const int32_t start = toFull(std::max(xL + 1, lo), 1, hi);
    if (start == INT32_MIN) return;
    // Right fringe, rightwards from the right walker, then leftwards from
    // it to the last fully covered pixel, the interior's end. A right
    // walker at or left of the start (the snapped edges and the walkers'
    // centres can differ by a sixteenth) walks from just past the start, so
    // neither the start nor the pixels after it are lost.
    const int32_t from = std::max(xR, start + 1);
    for (int32_t x = from; x < hi && fringe(x); ++x) {
    }
    const int32_t end = toFull(std::min(from - 1, hi - 1), -1, start);
    if (end >= start) EmitRange(c, y, start, end + 1, textured);
}

// Vertex position snapped to the sub-pixel grid.
float Snap(float v, float scale) { return std::trunc(v * scale) / scale; }

}  // namespace

void swEdgeEquation(SwEdgeEquation* edge, const float* p, const float* q, const float* third) {
    // The same equation from either triangle sharing the edge: S is the end
    // with the smaller y (then the smaller x).
    const bool pFirst = p[1] < q[1] || (p[1] == q[1] && p[0] <= q[0]);
    const float* S = pFirst ? p : q;
    const float* L = pFirst ? q : p;
    const double xS = S[0], yS = S[1], xL = L[0], yL = L[1];
    edge->a = yS - yL;
    edge->b = xL - xS;
    edge->c = (yL - yS) * xS - (xL - xS) * yS;
    edge->side = EdgeAt(*edge, third[0], third[1]) > 0.0 ? 1 : 0;
}

void swPlaneEquation(SwPlaneEquation* plane, const float* x, const float* y, const double* values) {
    const double xA = x[0], yA = y[0], xB = x[1], yB = y[1], xC = x[2], yC = y[2];
    const double o = (xB - xA) * (yC - yA) - (yB - yA) * (xC - xA);
    plane->one = 1.0;
    if (o == 0.0 || !std::isfinite(o)) {
        plane->a = plane->b = plane->c = 0.0;
        return;
    }
    const double vA = values[0], vB = values[1], vC = values[2];
    const double gx = ((vB - vA) * (yC - yA) - (vC - vA) * (yB - yA)) / o;
    const double gy = ((vC - vA) * (xB - xA) - (vB - vA) * (xC - xA)) / o;
    plane->a = -gx;
    plane->b = -gy;
    plane->c = gx * (xA - 0.5) + gy * (yA - 0.5) - vA;
}

void swSetupRightEdge(GLContext* context, double x, double slope) { swSetupEdge(&context->swr.right, x, slope); }

void swSetupLeftEdgeValuesAA(GLContext* context, const SwVertex* from, double z, double dx, double dy) {
    // The aliased loader keeps no per-row clamp state (its depth is clamped
    // per span), so the antialiased walk shares it as it is.
    SetupLeftValues(context->swr, from, z, dx, dy);
}

float swPixelCoverage(const SwEdgeEquation* edges, double* x, double* y, const SwCoverage* coverage) {
    const int32_t p = coverage->samples;
    const double step = coverage->step;
    const double x0 = *x + coverage->first, y0 = *y + coverage->first;
    const double x1 = x0 + (p - 1) * step, y1 = y0 + (p - 1) * step;
    // An edge with the grid's four corner samples all on one side (by more
    // than the rounding of the equation) has every sample on that side:
    // wholly outside ends the count, wholly inside needs no per-sample test.
    const SwEdgeEquation* tested[3];
    int32_t count = 0;
    for (int e = 0; e < 3; ++e) {
        const SwEdgeEquation& q = edges[e];
        const double corners[4] = {EdgeAt(q, x0, y0), EdgeAt(q, x1, y0), EdgeAt(q, x0, y1), EdgeAt(q, x1, y1)};
        const double margin =
            1e-9 * (std::fabs(q.a) * std::fabs(x1) + std::fabs(q.b) * std::fabs(y1) + std::fabs(q.c)) + 1e-30;
        int32_t inside = 0, outside = 0;
        for (double v : corners) {
            if (!(std::fabs(v) > margin)) continue;
            (((v > 0.0) == (q.side != 0)) ? inside : outside)++;
        }
        if (outside == 4) return 0.0f;
        if (inside != 4) tested[count++] = &q;
    }
    double minX = 999999.0, minY = 999999.0, maxX = -1.0, maxY = -1.0;
    int32_t covered = 0;
    for (int32_t j = 0; j < p; ++j) {
        const double sy = y0 + j * step;
        for (int32_t i = 0; i < p; ++i) {
            const double sx = x0 + i * step;
            bool inside = true;
            for (int32_t e = 0; e < count && inside; ++e)
                inside = (EdgeAt(*tested[e], sx, sy) > 0.0) == (tested[e]->side != 0);
            if (!inside) continue;
            ++covered;
            minX = std::min(minX, sx);
            maxX = std::max(maxX, sx);
            minY = std::min(minY, sy);
            maxY = std::max(maxY, sy);
        }
    }
    if (covered == 0) return 0.0f;
    *x = (minX + maxX) / 2;
    *y = (minY + maxY) / 2;
    return covered == coverage->total ? 1.0f : static_cast<float>(covered) * coverage->inverseTotal;
}

void swFillAntialiasedRows(GLContext* context, int32_t firstRow, int32_t endRow, const SwSmoothTriangle* triangle) {
    SwRasterState& r = context->swr;
    const int32_t* box = context->view.scissorRect;
    const ActiveValues active = ListActive(r.values);
    for (int32_t y = firstRow; y < endRow; ++y) {
        if (y >= box[1] && y < box[3]) AntialiasedRow(context, *triangle, y, active.textured);
        StepLeft(r, active);
        Step(r.right);
    }
}

void swFillTriangleAntialiased(GLContext* context, const SwVertex* a0, const SwVertex* b0, const SwVertex* c0) {
    SwRasterState& r = context->swr;
    const uint32_t flags = r.rasterFlags[0];
    Corner v[3];
    const SwVertex* in[3] = {a0, b0, c0};
    for (int i = 0; i < 3; ++i)
        v[i] = Corner{in[i]->window[0] + 0.5f, in[i]->window[1] + 0.5f, in[i]->window[2] * r.depthScale, in[i]};
    std::sort(v, v + 3, [](const Corner& p, const Corner& q) { return p.y < q.y; });

    // Snapped copies give the edges, the area, the slopes and the
    // gradients; the rows, the edges' start x and the planes use the
    // positions as they are.
    const float scale = static_cast<float>(1u << std::min<uint32_t>(context->limits.subPixelBits, 16));
    Corner s[3];
    for (int i = 0; i < 3; ++i) s[i] = Corner{Snap(v[i].x, scale), Snap(v[i].y, scale), v[i].z, v[i].v};
    const Corner& A = s[0];
    const Corner& B = s[1];
    const Corner& C = s[2];
    const float G = (B.y - C.y) * (A.x - C.x) - (A.y - C.y) * (B.x - C.x);
    if (G == 0.0f || !std::isfinite(G)) return;
    const float inv = 1.0f / G;
    const float fx1 = (B.y - C.y) * inv, fx2 = (A.y - C.y) * inv;
    const float fy1 = (A.x - C.x) * inv, fy2 = (B.x - C.x) * inv;

    SwSmoothTriangle t{};
    float w[3][2];
    for (int i = 0; i < 3; ++i) {
        w[i][0] = s[i].x - 0.5f;
        w[i][1] = s[i].y - 0.5f;
    }
    swEdgeEquation(&t.edges[0], w[0], w[1], w[2]);
    swEdgeEquation(&t.edges[1], w[1], w[2], w[0]);
    swEdgeEquation(&t.edges[2], w[2], w[0], w[1]);
    const int32_t p = context->gl.polygonSmoothHint == GL_NICEST ? 8 : 4;
    t.coverage.samples = p;
    t.coverage.total = p * p;
    t.coverage.step = 1.0f / static_cast<float>(p);
    t.coverage.inverseTotal = 1.0f / static_cast<float>(p * p);
    t.coverage.first = 0.5f / static_cast<float>(p) - 0.5f;
    t.coverage.last = 0.5f - 0.5f / static_cast<float>(p);

    SetupGradients(context, v, Provoking(context, a0, b0, c0), fx1, fx2, fy1, fy2);
    for (uint32_t k = 0; k < 4; ++k) t.flatColor[k] = r.span.color[k];
    for (uint32_t k = 0; k < 3; ++k) t.flatSecondary[k] = r.span.secondary[k];
    for (uint32_t k = 0; k < kSwValCount; ++k) {
        if (!r.values.active[k]) continue;
        const double values[3] = {CornerValue(r, v[0].v, k), CornerValue(r, v[1].v, k), CornerValue(r, v[2].v, k)};
        PlaneOf(&t.planes[k], v, values);
        if (k >= kSwValTexture) t.textured = 1;
    }
    t.depthInterpolated = (flags & kSwRfDepth2) != 0;
    const double depths[3] = {v[0].z, v[1].z, v[2].z};
    PlaneOf(&t.depth, v, depths);
    t.flatDepth = v[2].z;
    if (flags & kSwRfFog) {
        // Partial pixels are fogged per fragment, by the distance.
        double distances[3];
        for (int i = 0; i < 3; ++i) {
            if (context->gl.fog.coordSource != GL_FOG_COORDINATE) Complete(context, v[i].v, kSwValidEye);
            distances[i] = swFogVertexDistance(context, v[i].v);
        }
        PlaneOf(&t.fogDistance, v, distances);
    }

    static constexpr PartProcs kAntialiased = {
        &swSetupRightEdge,
        &swSetupLeftEdgeValuesAA,
        [](GLContext* c, int32_t first, int32_t end, const void* record) {
            swFillAntialiasedRows(c, first, end, static_cast<const SwSmoothTriangle*>(record));
        },
    };
    const double slopes[3] = {EdgeSlope(A, C), EdgeSlope(A, B), EdgeSlope(B, C)};
    WalkParts(context, v, slopes, G < 0.0f, kAntialiased, &t);
}
