#include "opengl/gen1/points.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "opengl/core/enables.h"
#include "opengl/core/primitive_state.h"
#include "opengl/gen1/gen1_state.h"
#include "opengl/gen1/host_prims.h"
#include "opengl/gen1/inline_emit.h"
#include "opengl/gen1/patch_list.h"
#include "opengl/shell/glcontext.h"
#include "opengl/shell/video_memory.h"
#include "opengl/swpipe/point.h"

namespace {

using namespace gen1point;

// Words of the override (and of the restore): the viewport packet, the two
// set-up words, the enable word, and the disc's five unit words.
constexpr uint32_t kViewportWords = 7;
constexpr uint32_t kBracketWords = kViewportWords + 3 + 2;
constexpr uint32_t kDiscWords = 6;

// The colour record a vertex is sent with: primary, back and secondary
// blocks, as the emitters read them.
struct PointColor {
    float words[12];
};

PointColor ColorOf(const SwVertex* v) {
    PointColor c;
    std::memcpy(c.words, gen1VertexColor(v), sizeof c.words);
    return c;
}

// Writes the identity transform through the viewport emitter (so that the
// window-origin patch covers it as it covers the context's own).
uint32_t* IdentityViewport(GLContext* c, uint32_t* out) {
    ViewportState& v = c->view;
    const float scale[3] = {v.viewportScale[0], v.viewportScale[1], v.viewportScale[2]};
    const float centre[3] = {v.viewportCenterUnbiased[0], v.viewportCenterUnbiased[1], v.viewportCenter[2]};
    v.viewportScale[0] = v.viewportScale[1] = v.viewportScale[2] = 1.0f;
    v.viewportCenterUnbiased[0] = v.viewportCenterUnbiased[1] = v.viewportCenter[2] = 0.0f;
    out = hwEmitViewport(c, out);
    std::copy(scale, scale + 3, v.viewportScale);
    v.viewportCenterUnbiased[0] = centre[0];
    v.viewportCenterUnbiased[1] = centre[1];
    v.viewportCenter[2] = centre[2];
    return out;
}

// The override around one point, and its restore; the overrides go out
// again when a flush came between (the new buffer starts from the full
// state, which is the context's own).
struct Bracket {
    GLContext* c;
    bool disc;
    bool open = false;
    const uint32_t* batch = nullptr;

    uint32_t Words() const { return kBracketWords + (disc ? kDiscWords : 0); }

    uint32_t* Write(uint32_t* out, bool override) const {
        const RegisterShadow& s = gen1Backend(c)->shadow;
        out = override ? IdentityViewport(c, out) : hwEmitViewport(c, out);
        uint32_t setup = s.setupControl, setup2 = s.setupControl2, enable = s.enableControl;
        if (override) {
            setup = (setup & ~kSetupClear) | kSetupSet;
            setup2 = (setup2 & ~kSetup2Clear) | kSetup2Set | (disc ? kSetup2DiscSet : 0);
            enable &= ~kEnableClear;
            if (disc) enable = (enable & ~kEnableDiscClear) | kEnableDiscSet;
        }
        out[0] = gen1Header(gen1reg::kSetupControl, 2);
        out[1] = setup;
        out[2] = setup2;
        out[3] = gen1Header(gen1reg::kEnableControl, 1);
        out[4] = enable;
        out += 5;
        if (disc) {
            out[0] = gen1Header(kDiscUnitRegister, 5);
            for (uint32_t k = 0; k < 5; ++k) out[1 + k] = override ? kDiscUnitWords[k] : s.unit[2][k];
            if (override) out[3] = c->discTexture->gpuAddress & ~0x1Fu;
            out += kDiscWords;
        }
        return out;
    }

    // Room for `words` of drawing and the restore behind them.
    bool Room(uint32_t words) {
        const uint32_t need = words + 2 * Words();
        gen1ReserveCommandSpace(c, need, 2);
        CommandBuffer& cb = c->cb;
        if (!cb.cursor || cb.end - cb.cursor < static_cast<ptrdiff_t>(need)) return false;
        if (!open || cb.lastFlushed != batch) {
            cb.cursor = Write(cb.cursor, true);
            open = true;
            batch = cb.lastFlushed;
        }
        return true;
    }

    void Close() {
        if (!open) return;
        c->cb.cursor = Write(c->cb.cursor, false);
        open = false;
    }
};

// The point's place in the chip's window space (the identity transform
// takes it as it is): the host's window position less the window bias.
void Centre(const GLContext* c, const SwVertex* v, float* x, float* y) {
    const ViewportState& view = c->view;
    *x = v->window[0] - (view.viewportCenter[0] - view.viewportCenterUnbiased[0]);
    *y = v->window[1] - (view.viewportCenter[1] - view.viewportCenterUnbiased[1]);
}

// The vertex at (x, y) with the point's depth, its own coordinates, or the
// sprite's (s, t) on every unit that replaces them.
void Place(const GLContext* c, SwVertex* at, float x, float y, bool sprite, float s, float t) {
    at->clip[0] = x;
    at->clip[1] = y;
    at->clip[2] = at->window[2];
    at->clip[3] = 1.0f;
    if (!sprite) return;
    const uint32_t mask = c->textures.coordReplaceMask;
    for (uint32_t u = 0; u < 8 && (mask >> u); ++u) {
        if (!((mask >> u) & 1u)) continue;
        at->texCoord[u][0] = s;
        at->texCoord[u][1] = t;
    }
}

constexpr float kCornerST[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};

// One four-vertex fan of side `size`; the disc form sends each corner's
// (s, t) on the disc texture behind it.
void Quad(GLContext* c, const SwVertex* v, float size, bool disc, bool sprite) {
    const Gen1InlineLayout base = gen1InlineLayout(c);
    Gen1InlineLayout layout = base;
    if (disc) {
        layout.words += 2;
        layout.format |= kFormatExtraPair;
    }
    Bracket bracket{c, disc};
    if (!bracket.Room(3 + 4 * layout.words)) return;
    c->cb.cursor = gen1InlineHeader(c->cb.cursor, layout, 4, gen1prim::kTriangleFan);
    float x, y;
    Centre(c, v, &x, &y);
    const float h = size * 0.5f;
    const float corner[4][2] = {{x - h, y - h}, {x + h, y - h}, {x + h, y + h}, {x - h, y + h}};
    const PointColor color = ColorOf(v);
    SwVertex at = *v;
    for (int k = 0; k < 4; ++k) {
        Place(c, &at, corner[k][0], corner[k][1], sprite, kCornerST[k][0], kCornerST[k][1]);
        base.emit(c, &at, color.words);
        if (disc) {
            std::memcpy(c->cb.cursor, kCornerST[k], 2 * sizeof(float));
            c->cb.cursor += 2;
        }
    }
    bracket.Close();
}

// The share of a pixel's four samples, at (dx, dy) from the centre in
// quarter steps, that lies strictly inside the disc.
float Coverage(float left, float bottom, float r2) {
    int inside = 0;
    for (float sy : {0.25f, 0.75f})
        for (float sx : {0.25f, 0.75f}) {
            const float dx = left + sx, dy = bottom + sy;
            if (dx * dx + dy * dy < r2) ++inside;
        }
    return 0.25f * static_cast<float>(inside);
}

// n rows of n one-pixel points over the disc, each row one packet, each
// point's alpha the point's alpha times its coverage.
void Grid(GLContext* c, const SwVertex* v, int64_t n, bool sprite) {
    if (n < 1) n = 1;
    const Gen1InlineLayout layout = gen1InlineLayout(c);
    const auto count = static_cast<uint32_t>(std::min<int64_t>(n, kGen1InlinePacketVertices));
    const float half = static_cast<float>(count) * 0.5f, r2 = half * half;
    float x, y;
    Centre(c, v, &x, &y);
    x -= half;
    y -= half;
    PointColor color = ColorOf(v);
    const float alpha = color.words[3];
    SwVertex at = *v;
    Bracket bracket{c, false};
    for (uint32_t i = 0; i < count; ++i) {
        if (!bracket.Room(3 + count * layout.words)) break;
        c->cb.cursor = gen1InlineHeader(c->cb.cursor, layout, count, gen1prim::kPoints);
        for (uint32_t j = 0; j < count; ++j) {
            const float fj = static_cast<float>(j), fi = static_cast<float>(i), fn = static_cast<float>(count);
            color.words[3] = alpha * Coverage(fj - half, fi - half, r2);
            Place(c, &at, x + fj + 0.5f, y + fi + 0.5f, sprite, fj / fn, fi / fn);
            layout.emit(c, &at, color.words);
        }
    }
    bracket.Close();
}

// The integer size a grid takes from a real one.
int64_t GridSize(float size) {
    if (!(size >= 1.0f)) return 1;
    return static_cast<int64_t>(std::min(size, 4096.0f));
}

// The context's size held to the range it answers for the kind of point
// (GL_ALIASED_POINT_SIZE_RANGE for squares, GL_POINT_SIZE_RANGE for
// smooth points): glPointSize stores the size unclamped.
float ContextSize(const GLContext* c, bool smooth) {
    const ContextLimits& l = c->limits;
    const float high = smooth ? l.pointSizeMax : std::floor(l.aliasedPointMax);
    const auto size = static_cast<float>(c->gl.point.aliasedSize);
    return size < high ? size : std::max(high, 1.0f);
}

// The host pipeline's size; a point of one pixel or less is one pixel.
bool AttenuatedSize(GLContext* c, const SwVertex* v, float* size) {
    *size = swAttenuatedPointSize(c, v);
    if (*size * 0.5f > 0.5f) return true;
    gen1OnePixelPoint(c, v);
    return false;
}

bool DiscReady(GLContext* c) { return c->discTexture && c->discTexture->gpuAddress; }

}  // namespace

void gen1OnePixelPoint(GLContext* context, const SwVertex* vertex) { gen1DrawHostPoint(context, vertex); }

void gen1DrawSquarePoint(GLContext* c, const SwVertex* v) { Quad(c, v, ContextSize(c, false), false, false); }

void gen1DrawSmoothPointGrid(GLContext* c, const SwVertex* v) { Grid(c, v, GridSize(ContextSize(c, true)), false); }

void gen1DrawSmoothPointTextured(GLContext* c, const SwVertex* v) {
    if (!DiscReady(c)) return gen1DrawSmoothPointGrid(c, v);
    Quad(c, v, ContextSize(c, true), true, false);
}

void gen1DrawAttenuatedPoint(GLContext* c, const SwVertex* v) {
    float size;
    if (AttenuatedSize(c, v, &size)) Quad(c, v, size, false, false);
}

void gen1DrawAttenuatedSmoothPointGrid(GLContext* c, const SwVertex* v) {
    float size;
    if (AttenuatedSize(c, v, &size)) Grid(c, v, GridSize(size), false);
}

void gen1DrawAttenuatedSmoothPointTextured(GLContext* c, const SwVertex* v) {
    float size;
    if (!AttenuatedSize(c, v, &size)) return;
    if (!DiscReady(c)) return Grid(c, v, GridSize(size), false);
    Quad(c, v, size, true, false);
}

void gen1DrawSpritePoint(GLContext* c, const SwVertex* v) {
    float size;
    if (AttenuatedSize(c, v, &size)) Quad(c, v, size, false, true);
}

void gen1DrawSmoothSpritePointGrid(GLContext* c, const SwVertex* v) {
    float size;
    if (AttenuatedSize(c, v, &size)) Grid(c, v, GridSize(size), true);
}

void gen1DrawSmoothSpritePointTextured(GLContext* c, const SwVertex* v) {
    float size;
    if (!AttenuatedSize(c, v, &size)) return;
    if (!DiscReady(c)) return Grid(c, v, GridSize(size), true);
    Quad(c, v, size, true, true);
}

void gen1DrawSmoothSpriteQuads(GLContext* c, SwVertexBatch* batch) {
    const ViewportState& view = c->view;
    for (uint32_t i = 0; i + 4 <= batch->drawCount; i += 4) {
        const SwVertex* q = &batch->vertices[batch->firstVertex + i];
        uint32_t any = 0, all = ~0u;
        for (int k = 0; k < 4; ++k) {
            any |= q[k].flags & kSwRejectMask;
            all &= q[k].flags & kSwRejectMask;
        }
        // A plane every corner lies outside: nothing of the square shows.
        if (all) continue;
        SwVertex centre;
        if (!any) {
            centre = q[0];
            centre.window[0] = 0.5f * (q[0].window[0] + q[2].window[0]);
            centre.window[1] = 0.5f * (q[0].window[1] + q[2].window[1]);
            Grid(c, &centre, GridSize(std::fabs(q[2].window[0] - q[0].window[0])), true);
            continue;
        }
        // Partly clipped: the square runs from the first corner the clipper
        // kept toward the inside; its side comes from the clip-space width
        // through the window scale.
        int start = 0;
        while (start < 4 && (q[start].flags & kSwRejectMask)) ++start;
        if (start == 4 || q[0].clip[3] == 0.0f) continue;
        const float side = std::fabs((q[1].clip[0] - q[0].clip[0]) * view.viewportScale[0] / q[0].clip[3]);
        float stepX = (start == 0 || start == 3) ? 1.0f : -1.0f;
        float stepY = (start == 0 || start == 1) ? 1.0f : -1.0f;
        if (view.viewportScale[0] < 0.0f) stepX = -stepX;
        if (view.viewportScale[1] < 0.0f) stepY = -stepY;
        centre = q[start];
        centre.window[0] = q[start].window[0] + stepX * side * 0.5f;
        centre.window[1] = q[start].window[1] + stepY * side * 0.5f;
        Grid(c, &centre, GridSize(side), true);
    }
}

bool gen1DiscTexturePossible(GLContext* c) {
    if (gen1Backend(c)->smoothPointGrid) return false;
    const uint32_t units = std::min<uint32_t>(c->limits.maxTextureUnits, 3);
    if (units > 1 && (c->gl.en.textureEnables[1] & kTexEnableTargets)) return false;
    if (c->gl.en.textureEnables[0] & kTexEnableTargets) {
        const TexObject* t = c->textures.current[0];
        if (t && t->dimensions > 2) return false;
    }
    return icdInitDiscTexture(c);
}

Gen1PointProc gen1PointProcFor(GLContext* c) {
    const uint32_t enables = c->gl.enables;
    const bool smooth = (enables & kEnablePointSmooth) != 0;
    const bool sprite = (enables & kEnablePointSprite) && c->textures.coordReplaceMask != 0;
    const bool attenuated = (c->gl.point.flags & kPointFlagAttenuated) != 0;
    // The disc is asked for (and made) only where a smooth point may use it.
    if (sprite) {
        if (!smooth) return &gen1DrawSpritePoint;
        return gen1DiscTexturePossible(c) ? &gen1DrawSmoothSpritePointTextured : &gen1DrawSmoothSpritePointGrid;
    }
    if (attenuated) {
        if (!smooth) return &gen1DrawAttenuatedPoint;
        return gen1DiscTexturePossible(c) ? &gen1DrawAttenuatedSmoothPointTextured
                                          : &gen1DrawAttenuatedSmoothPointGrid;
    }
    if (c->gl.point.aliasedSize <= 1) return nullptr;
    if (!smooth) return &gen1DrawSquarePoint;
    return gen1DiscTexturePossible(c) ? &gen1DrawSmoothPointTextured : &gen1DrawSmoothPointGrid;
}
