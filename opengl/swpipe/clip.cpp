#include "opengl/swpipe/clip.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

#include "opengl/core/enables.h"
#include "opengl/core/matrix_stack.h"
#include "opengl/shell/glcontext.h"
#include "opengl/swpipe/copiers.h"
#include "opengl/swpipe/swpipe.h"
#include "opengl/swpipe/transform.h"
#include "opengl/textures/textures.h"

namespace {

constexpr uint32_t kListLength = 84;
constexpr uint32_t kUserPlanes = 6, kFrustumPlanes = 6;

// Frustum planes in code-bit order, applied to clip coordinates.
constexpr double kFrustum[kFrustumPlanes][4] = {
    {1, 0, 0, 1}, {-1, 0, 0, 1}, {0, 1, 0, 1}, {0, -1, 0, 1}, {0, 0, 1, 1}, {0, 0, -1, 1},
};

inline float Lerp(float inside, float outside, float t) { return inside + t * (outside - inside); }

inline void Lerp4(float* out, const float* outside, const float* inside, float t, int n = 4) {
    for (int k = 0; k < n; ++k) out[k] = Lerp(inside[k], outside[k], t);
}

template <uint32_t U, uint32_t K>
void Interp(SwVertex* out, const SwVertex* outside, const SwVertex* inside, float t) {
    constexpr uint32_t kSet = K % 5;
    Lerp4(out->clip, outside->clip, inside->clip, t);
    if constexpr (kSet >= 1) Lerp4(out->color, outside->color, inside->color, t);
    if constexpr (kSet == 2 || kSet == 4) Lerp4(out->backColor, outside->backColor, inside->backColor, t);
    if constexpr (kSet >= 3) Lerp4(out->secondaryColor, outside->secondaryColor, inside->secondaryColor, t, 3);
    if constexpr (kSet == 4)
        Lerp4(out->backSecondaryColor, outside->backSecondaryColor, inside->backSecondaryColor, t, 3);
    if constexpr (K >= 5) {
        // Per-pixel fog interpolates the fog coordinate or the eye-space z
        // across the piece, so a new vertex needs them as well as the factor.
        out->fog = Lerp(inside->fog, outside->fog, t);
        out->fogCoord = Lerp(inside->fogCoord, outside->fogCoord, t);
        Lerp4(out->eye, outside->eye, inside->eye, t);
    }
    for (uint32_t u = 0; u < U; ++u) Lerp4(out->texCoord[u], outside->texCoord[u], inside->texCoord[u], t);
    out->flags = kSwClipCodeMask;
}

template <size_t... I>
constexpr std::array<SwClipInterpProc, sizeof...(I)> InterpTable(std::index_sequence<I...>) {
    return {{&Interp<I / 10, I % 10>...}};
}
constexpr std::array<SwClipInterpProc, kSwClipInterpCount> kInterp =
    InterpTable(std::make_index_sequence<kSwClipInterpCount>{});

struct Plane {
    double e[4];
    bool user;  // applied to the eye position, else to the clip position
};

double Value(const Plane& p, const SwVertex* v) {
    const float* x = p.user ? v->eye : v->clip;
    return p.e[0] * x[0] + p.e[1] * x[1] + p.e[2] * x[2] + p.e[3] * x[3];
}

struct Clipper {
    GLContext* c;
    SwClipInterpProc interp;
    uint32_t poolNext;

    SwVertex* NewVertex(const SwVertex* outside, const SwVertex* inside, double t, bool user,
                        uint32_t prevFlags) {
        TransformState& x = c->transform;
        if (!x.clipVertexPool || poolNext >= x.clipVertexCount) return nullptr;
        SwVertex* v = &x.clipVertexPool[poolNext++];
        const float ft = static_cast<float>(t);
        interp(v, outside, inside, ft);
        if (user) Lerp4(v->eye, outside->eye, inside->eye, ft);
        v->flags = (prevFlags & ~kSwClipCodeMask) | (v->flags & kSwClipCodeMask);
        v->faceColor = v->color;
        return v;
    }

    // One plane over the list; the output's count, or 0 when the work ends
    // (a third crossing, or fewer than three vertices left).
    uint32_t ClipOne(const Plane& p, SwVertex** in, uint32_t m, SwVertex** out) {
        uint32_t n = 0, made = 0;
        const SwVertex* prev = in[m - 1];
        double dPrev = Value(p, prev);
        for (uint32_t i = 0; i < m; ++i) {
            SwVertex* cur = in[i];
            const double dCur = Value(p, cur);
            const bool prevIn = !(dPrev < 0.0), curIn = !(dCur < 0.0);
            if (prevIn != curIn) {
                if (++made > 2) return 0;
                const double diff = prevIn ? dPrev - dCur : dCur - dPrev;
                const double t = diff == 0.0 ? 0.0 : (prevIn ? dPrev : dCur) / diff;
                SwVertex* v = prevIn ? NewVertex(cur, prev, t, p.user, prev->flags)
                                     : NewVertex(prev, cur, t, p.user, prev->flags);
                if (!v || n >= kListLength) return 0;
                out[n++] = v;
            }
            if (curIn) {
                if (n >= kListLength) return 0;
                out[n++] = cur;
            }
            prev = cur;
            dPrev = dCur;
        }
        return n >= 3 ? n : 0;
    }
};

// The polygon's window coordinates, x and y held inside the viewport.
void Project(GLContext* c, SwVertex** list, uint32_t m) {
    const ViewportState& vp = c->view;
    const float sx = vp.viewportScale[0], sy = vp.viewportScale[1], sz = vp.viewportScale[2];
    const float cx = vp.viewportCenter[0], cy = vp.viewportCenter[1], cz = vp.viewportCenter[2];
    const float xLow = cx - sx, xHigh = cx + sx;
    const float yLow = sy < 0 ? cy + sy : cy - sy, yHigh = sy < 0 ? cy - sy : cy + sy;
    for (uint32_t i = 0; i < m; ++i) {
        SwVertex* v = list[i];
        const float q = v->clip[3] == 0.0f ? 0.0f : 1.0f / v->clip[3];
        float x = v->clip[0] * q * sx + cx, y = v->clip[1] * q * sy + cy;
        x = x < xLow ? xLow : x > xHigh ? xHigh : x;
        y = y < yLow ? yLow : y > yHigh ? yHigh : y;
        v->window[0] = x;
        v->window[1] = y;
        v->window[2] = v->clip[2] * q * sz + cz;
        v->window[3] = q;
        v->flags |= kSwValidWindow;
    }
}

void SetEdge(SwVertex* v, uint32_t edge) { v->flags = (v->flags & ~kSwFlagEdge) | edge; }

bool Made(const GLContext* c, const SwVertex* v) {
    const TransformState& x = c->transform;
    return x.clipVertexPool && v >= x.clipVertexPool && v < x.clipVertexPool + x.clipVertexCount;
}

// A flat primitive keeps its provoking vertex's colours through the clip:
// every vertex the clipper made carries them, and a piece that lacks the
// provoking vertex itself names one of those as its own (of a triangle's
// three vertices, at most two others survive, so each piece holds one).
void HoldFlatColours(GLContext* c, SwVertex** p, uint32_t m, const SwVertex* held) {
    for (uint32_t i = 0; i < m; ++i) {
        if (!Made(c, p[i])) continue;
        std::memcpy(p[i]->color, held->color, 4 * sizeof p[i]->color);  // front, back and both secondaries
        p[i]->flags |= held->flags & (kSwValidFrontColor | kSwValidBackColor);
    }
}

const SwVertex* PieceProvoking(const GLContext* c, const SwVertex* held, SwVertex* a, SwVertex* b, SwVertex* d) {
    if (held == a || held == b || held == d) return held;
    for (SwVertex* v : {a, b, d})
        if (Made(c, v)) return v;
    return held;
}

// The fan (P0, Pi+1, Pi+2); its inner edges (those to P0) hidden. `held`,
// when not null, is the flat primitive's provoking vertex.
void DrawFan(GLContext* c, SwVertex** p, uint32_t m, const SwVertex* held = nullptr) {
    const SwTriangleProc draw = c->sw.triangleProc;
    if (!draw) return;
    if (held) HoldFlatColours(c, p, m, held);
    if (m == 3) {
        if (held) c->sw.provoking = PieceProvoking(c, held, p[0], p[1], p[2]);
        draw(c, p[0], p[1], p[2]);
        if (held) c->sw.provoking = held;
        return;
    }
    const uint32_t edge0 = p[0]->flags & kSwFlagEdge;
    for (uint32_t i = 0; i + 2 < m; ++i) {
        SwVertex* last = p[i + 2];
        const uint32_t lastEdge = last->flags & kSwFlagEdge;
        const bool first = i == 0, final = i + 3 == m;
        SetEdge(p[0], first ? edge0 : 0);
        if (!final) SetEdge(last, 0);
        if (held) c->sw.provoking = PieceProvoking(c, held, p[0], p[i + 1], last);
        draw(c, p[0], p[i + 1], last);
        SetEdge(last, lastEdge);
    }
    if (held) c->sw.provoking = held;
    SetEdge(p[0], edge0);
}

}  // namespace

SwClipInterpProc swClipInterp(uint32_t index) { return kInterp[index < kSwClipInterpCount ? index : 0]; }

// Units carried: through the highest unit that samples a texture (an
// enabled target whose texture is incomplete samples nothing, so its
// coordinates need not follow); the attribute set from the shading, the
// secondary colour and fog; two-sided lighting carries the back colours for
// polygons.
void swPickClipInterpolateProcs(GLContext* c) {
    uint32_t units = 0;
    const uint32_t limit = swTextureUnitCount(c);
    for (uint32_t u = 0; u < limit; ++u) {
        texResolveUnitTexture(c, u);
        if (c->textures.samples[u]) units = u + 1;
    }
    // The attribute set as the raster flags summarise the state: the sum is
    // not a bit field (flat with a secondary colour carries set 2, as smooth
    // two-sided does).
    const uint32_t flags = c->swr.rasterFlags[0];
    uint32_t k = (flags & kSwRfSmooth) ? 1 : 0;
    if (flags & kSwRfSecondary) k += 2;
    if (flags & kSwRfFog) k += 5;
    const bool twoSided = (flags & kSwRfTwoSided) != 0;
    c->sw.clipInterpLine = kInterp[10 * units + k];
    c->sw.clipInterpPolygon = kInterp[10 * units + k + (twoSided ? 1 : 0)];
}

void swClipTriangle(GLContext* c, SwVertex* a, SwVertex* b, SwVertex* d, uint32_t orFlags) {
    SwVertex* list[3] = {a, b, d};
    swClipPolygonPlanes(c, list, 3, orFlags);
}

void swClipPolygonPlanes(GLContext* c, SwVertex** list, uint32_t count, uint32_t orFlags) {
    const uint32_t codes = (orFlags >> 16) & 0xFFF;
    if (count < 3 || count > kListLength) return;
    if (!codes) return DrawFan(c, list, count);
    const uint32_t need = c->sw.lightingFaces | kSwValidClip;
    for (uint32_t i = 0; i < count; ++i)
        if (need & ~list[i]->flags) swComplete(c, list[i], need);
    Clipper clipper{c, c->sw.clipInterpPolygon ? c->sw.clipInterpPolygon : kInterp[0], 0};
    SwVertex* lists[2][kListLength];
    SwVertex** in = list;
    uint32_t m = count;
    int which = 0;
    auto apply = [&](const Plane& p) {
        SwVertex** out = lists[which];
        m = clipper.ClipOne(p, in, m, out);
        in = out;
        which ^= 1;
        return m != 0;
    };
    for (uint32_t i = 0; i < kUserPlanes; ++i) {
        if (!(codes & (0x40u << i)) || !c->view.eyeClipPlanes) continue;
        const float* e = c->view.eyeClipPlanes[i];
        if (!apply(Plane{{e[0], e[1], e[2], e[3]}, true})) return;
    }
    for (uint32_t i = 0; i < kFrustumPlanes; ++i) {
        if (!(codes & (1u << i))) continue;
        const double* f = kFrustum[i];
        if (!apply(Plane{{f[0], f[1], f[2], f[3]}, false})) return;
    }
    if (c->sw.vertexNeeds & kSwValidWindow) Project(c, in, m);
    SwVertex* const* held = std::find(list, list + count, c->sw.provoking);
    if (c->gl.shadeModel != GL_FLAT || held == list + count) return DrawFan(c, in, m);
    // Its colours, both faces' with two-sided lighting, before they are copied.
    swComplete(c, *held, kSwValidFrontColor | (c->sw.lightingFaces & kSwValidBackColor));
    DrawFan(c, in, m, *held);
}
