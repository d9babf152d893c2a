// Software texture sampling: level of detail, object sample procs, filters
// and level samplers.
#include "opengl/textures/tex_sample.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "include/gl_kvl.h"
#include "opengl/shell/glcontext.h"
#include "opengl/swpipe/raster_state.h"
#include "opengl/swpipe/sw_vertex.h"
#include "opengl/textures/texture_params.h"

namespace {

// Unit-word bit: the unit's own coordinates are in texels.
constexpr uint32_t kUnitRectangle = 0x1000000;

// Toward zero, held where every int64 result is exact and far outside any
// level (a NaN reads as 0), so no conversion overflows.
int64_t Trunc(float u) {
    if (!(u == u)) return 0;
    return int64_t(std::clamp(u, -4.0e18f, 4.0e18f));
}

bool IsMirrorClamp(GLenum mode) {
    return mode == GL_MIRROR_CLAMP_KVL || mode == GL_MIRROR_CLAMP_KVL_OLD;
}
bool IsMirrorClampToEdge(GLenum mode) {
    return mode == GL_MIRROR_CLAMP_TO_EDGE_KVL || mode == GL_MIRROR_CLAMP_TO_EDGE_KVL_OLD;
}

// The mirrored-repeat position of u: within [0, n], reflected on odd periods.
float Mirrored(float u, int32_t n) {
    const float g = u / float(n);
    const float k = std::floor(g);
    const float a = g - k;
    return (int64_t(k) & 1) ? float(n) * (1.0f - a) : float(n) * a;
}

// Down to the next integer, held as Trunc holds.
int64_t Floor(float u) {
    if (!(u == u)) return 0;
    return int64_t(std::floor(std::clamp(u, -4.0e18f, 4.0e18f)));
}

// Nearest: one index per coordinate, the texel whose span holds u (floor,
// not toward zero: u in (-1, 0) lies in the texel before the first, which
// GL_REPEAT wraps to the last and GL_CLAMP_TO_BORDER reads as the border).
// GL_CLAMP_TO_BORDER keeps indices that lie outside; they are held to
// [-1, n] so a bordered level reads its border texel and an unbordered
// fetch the border colour, never past the storage.
int32_t WrapNearest(GLenum mode, float u, int32_t n) {
    if (n <= 0) return 0;  // an empty level: the fetch answers with the border
    if (mode == GL_REPEAT) return int32_t(Floor(u) & (n - 1));
    int64_t i;
    if (IsMirrorClamp(mode) || IsMirrorClampToEdge(mode)) {
        i = Trunc(u);
        i = i < 0 ? -i : i;
    } else if (mode == GL_MIRRORED_REPEAT) {
        if (!(u == u)) u = 0.0f;
        i = Trunc(Mirrored(std::clamp(u, -4.0e18f, 4.0e18f), n));
    } else {
        i = Floor(u);
    }
    if (mode == GL_CLAMP_TO_BORDER) return int32_t(std::clamp<int64_t>(i, -1, n));
    return int32_t(std::clamp<int64_t>(i, 0, n - 1));
}

struct LinearTaps {
    int32_t i0, i1;
    float a;  // weight of i1
};

LinearTaps WrapLinear(GLenum mode, float u, int32_t n) {
    if (n <= 0) return {0, 0, 0.0f};
    if (!(u == u)) u = 0.0f;
    u = std::clamp(u, -4.0e18f, 4.0e18f);
    if (mode == GL_REPEAT) {
        const float v = u - 0.5f;
        const float f = std::floor(v);
        const int32_t i0 = int32_t(int64_t(f) & (n - 1));
        return {i0, (i0 + 1) & (n - 1), v - f};
    }
    if (IsMirrorClamp(mode) || IsMirrorClampToEdge(mode)) u = std::fabs(u);
    else if (mode == GL_MIRRORED_REPEAT) u = Mirrored(u, n);
    // Outside [-1, n + 1] every tap reads the border anyway.
    u = mode == GL_CLAMP_TO_BORDER ? std::clamp(u, -1.0f, float(n) + 1.0f) : std::clamp(u, 0.0f, float(n));
    const float v = u - 0.5f;
    const float f = std::floor(v);
    int32_t i0 = int32_t(f), i1 = i0 + 1;
    if (mode == GL_CLAMP_TO_EDGE || IsMirrorClampToEdge(mode) || mode == GL_MIRRORED_REPEAT) {
        i0 = std::max(i0, 0);
        i1 = std::min(i1, n - 1);
    } else if (IsMirrorClamp(mode)) {
        i0 = std::max(i0, 0);
    }
    return {i0, i1, v - f};
}

// Which components of a texel the base format gives meaning to.
struct Components {
    bool c[4];
};
Components ComponentsOf(GLenum baseFormat) {
    switch (baseFormat) {
    case GL_ALPHA: return {{false, false, false, true}};
    case GL_RGB: return {{true, true, true, false}};
    case GL_LUMINANCE:
    case GL_INTENSITY: return {{true, false, false, false}};
    case GL_LUMINANCE_ALPHA: return {{true, false, false, true}};
    default: return {{true, true, true, true}};
    }
}

// out = sum of weight[k] x taps[k] over the base format's components.
void Blend(GLenum baseFormat, const float (*taps)[4], const float* weights, int count, float* out) {
    const Components m = ComponentsOf(baseFormat);
    for (int k = 0; k < 4; ++k) {
        if (!m.c[k]) continue;
        float sum = 0.0f;
        for (int i = 0; i < count; ++i) sum += weights[i] * taps[i][k];
        out[k] = sum;
    }
}

uint32_t UnitWord(const GLContext* c, uint32_t unit) { return unit < kSwMaxUnits ? c->swr.rasterFlags[unit] : 0; }

TexObject* CurrentTexture(GLContext* c) { return c->textures.current[texActiveUnit(c)]; }

const TexLevel* Level(const TexObject* t, int32_t i) { return t->levels[i]; }
const TexLevel* BaseLevel(const TexObject* t) { return Level(t, t->params.baseLevel); }

// The active unit's environment (the sampler runs with its unit active);
// the object's word serves a sampler called without a picked unit.
void Environment(GLContext* c, const TexObject* t, float* color, const float* texel) {
    const uint32_t unit = texActiveUnit(c);
    const TexEnvProc env = unit < kGcMaxTextureUnits && c->textures.sampling[unit].env ? c->textures.sampling[unit].env
                                                                                      : t->envOp;
    if (env) env(c, color, texel);
}

// rho2 moved by the active unit's LOD bias (lambda + bias is rho2 x
// 4^bias), then held to the object's LOD range (a NaN to its lower end).
// The bias comes before the magnification test and the clamp, as the
// bias is added to lambda before either.
float ClampRho2(const GLContext* c, const TexObject* t, float rho2) {
    const uint32_t unit = texActiveUnit(c);
    const float bias = unit < kGcMaxTextureUnits ? c->textures.units[unit].env[0].lodBias : 0.0f;
    if (bias != 0.0f) rho2 *= std::exp2(2.0f * bias);
    float x = rho2 > t->minLodScale ? rho2 : t->minLodScale;
    return x < t->maxLodScale ? x : t->maxLodScale;
}

// log2 of sqrt(x) for x > 1, by a bit count and one division: exact at
// powers of two, linear between.
float Lambda(float x) {
    const int k = std::ilogb(x);  // halvings of trunc(x) before it reaches 1
    const float p = std::ldexp(1.0f, k);
    return 0.5f * (float(k) + (x - p) / p);
}

void Sample(GLContext* c, const TexObject* t, const TexLevel* level, bool linear, float s, float tc, float r,
            float* texel) {
    // A level without texels (never specified, its storage lost, or a
    // layout the host cannot read) answers the border colour: completeness
    // should keep sampling off it, and its fetch word may be empty.
    if (!level->fetch || !level->data) {
        const Components m = ComponentsOf(t->baseFormat);
        for (int k = 0; k < 4; ++k)
            if (m.c[k]) texel[k] = t->params.borderColor[k];
        return;
    }
    (linear ? t->levelSampleLinear : t->levelSampleNearest)(c, t, level, s, tc, r, texel);
}

// One level, coordinates scaled to its interior sizes.
void SampleScaled(GLContext* c, const TexObject* t, int32_t index, bool linear, float s, float tc, float r,
                  float* texel) {
    const TexLevel* L = Level(t, index);
    Sample(c, t, L, linear, s * L->innerWidthF, tc * L->innerHeightF, r * L->innerDepthF, texel);
}

template <bool Linear>
void MipmapNearest(GLContext* c, const TexObject* t, float lambda, float s, float tc, float r, float* texel) {
    const int32_t B = t->params.baseLevel;
    const float q = t->lodClampMax;
    int32_t d;
    if (lambda <= 0.5f) d = B;
    else if (float(B) + lambda > q + 0.5f) d = int32_t(q);
    else d = int32_t(std::ceil(float(B) + lambda + 0.5f)) - 1;
    SampleScaled(c, t, d, Linear, s, tc, r, texel);
}

template <bool Linear>
void MipmapLinear(GLContext* c, const TexObject* t, float lambda, float s, float tc, float r, float* texel) {
    const float f = float(t->params.baseLevel) + lambda;
    const float q = t->lodClampMax;
    if (f >= q) return SampleScaled(c, t, int32_t(q), Linear, s, tc, r, texel);
    const int32_t d = int32_t(std::floor(f));
    const float w = f - float(d);
    float taps[2][4] = {{texel[0], texel[1], texel[2], texel[3]}, {texel[0], texel[1], texel[2], texel[3]}};
    SampleScaled(c, t, d + 1, Linear, s, tc, r, taps[1]);
    SampleScaled(c, t, d, Linear, s, tc, r, taps[0]);
    const float weights[2] = {1.0f - w, w};
    Blend(t->baseFormat, taps, weights, 2, texel);
}

const TexLevel* LodTextureBase(const GLContext* c, uint32_t unit, const TexObject** texture) {
    const TexObject* t = unit < kGcMaxTextureUnits ? c->textures.current[unit] : nullptr;
    *texture = t;
    const int32_t b = t ? t->params.baseLevel : -1;
    return t && t->levels && b >= 0 && b < int32_t(c->limits.maxTextureLevels) ? BaseLevel(t) : nullptr;
}

// One axis of the projective central difference over two pixels.
float Difference(float v, float dv, float gPlus, float gMinus) { return (v + dv) * gPlus - (v - dv) * gMinus; }
float Reciprocal(float v) { return v != 0.0f ? 1.0f / v : 0.0f; }

bool IsNonMipmap(GLenum filter) { return filter == GL_NEAREST || filter == GL_LINEAR; }

}  // namespace

// Level of detail.

float texComputeLodProjective(GLContext* context, uint32_t unit, const TexLodGradients* g, float s, float t,
                              float r, float q) {
    const TexObject* texture;
    const TexLevel* B = LodTextureBase(context, unit, &texture);
    if (!B || !g) return 0.0f;
    const bool volume = texture->dimensions == 3;
    float sum[2];
    for (int axis = 0; axis < 2; ++axis) {
        const float* d = axis == 0 ? g->dx : g->dy;
        const float gMinus = Reciprocal(q - d[3]), gPlus = Reciprocal(q + d[3]);
        float U = Difference(s, d[0], gPlus, gMinus);
        float V = Difference(t, d[1], gPlus, gMinus);
        float W = volume ? Difference(r, d[2], gPlus, gMinus) : 0.0f;
        if (!(UnitWord(context, unit) & kUnitRectangle)) {
            U *= B->innerWidthF;
            V *= B->innerHeightF;
            W *= B->innerDepthF;
        }
        sum[axis] = U * U + V * V + W * W;
    }
    return std::max(sum[0], sum[1]) * 0.25f;
}

float texComputeLod(GLContext* context, float s, float t, float r, float q) {
    const uint32_t unit = texActiveUnit(context);
    const TexObject* texture;
    const TexLevel* B = LodTextureBase(context, unit, &texture);
    const SwVertex* a = context->textures.lodLine[0];
    const SwVertex* b = context->textures.lodLine[1];
    if (!B || !a || !b) return 0.0f;
    const float dx = b->window[0] - a->window[0], dy = b->window[1] - a->window[1];
    const float g = Reciprocal(std::sqrt(dx * dx + dy * dy));
    const float iq = Reciprocal(q);
    const float* ca = a->texCoord[unit];
    const float* cb = b->texCoord[unit];
    const float U = B->innerWidthF * ((cb[0] - ca[0]) - s) * iq;
    const float V = B->innerHeightF * ((cb[1] - ca[1]) - t) * iq;
    const float W = texture->dimensions == 3 ? B->innerDepthF * ((cb[2] - ca[2]) - r) * iq : 0.0f;
    return (U * U + V * V + W * W) * g * g;
}

float texLodZeroProjective(GLContext*, uint32_t, const TexLodGradients*, float, float, float, float) { return 0.0f; }
float texLodZero(GLContext*, float, float, float, float) { return 0.0f; }

// Object sample procs.

void texSampleSameFilter(GLContext* context, float* color, float s, float t, float r, float) {
    const TexObject* texture = CurrentTexture(context);
    if (!texture) return;
    float texel[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    texture->magFilterProc(context, texture, 0.0f, s, t, r, texel);
    Environment(context, texture, color, texel);
}

void texSampleMinMag(GLContext* context, float* color, float s, float t, float r, float rho2) {
    const TexObject* texture = CurrentTexture(context);
    if (!texture) return;
    float texel[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    const float x = ClampRho2(context, texture, rho2);
    (x <= texture->switchOver ? texture->magFilterProc : texture->minFilterProc)(context, texture, 0.0f, s, t, r,
                                                                                 texel);
    Environment(context, texture, color, texel);
}

void texSampleMipmapped(GLContext* context, float* color, float s, float t, float r, float rho2) {
    const TexObject* texture = CurrentTexture(context);
    if (!texture) return;
    float texel[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    const float x = ClampRho2(context, texture, rho2);
    if (x <= texture->switchOver) texture->magFilterProc(context, texture, 0.0f, s, t, r, texel);
    else texture->minFilterProc(context, texture, Lambda(x), s, t, r, texel);
    Environment(context, texture, color, texel);
}

void texSampleRect(GLContext* context, float* color, float s, float t, float r, float rho2) {
    const uint32_t unit = texActiveUnit(context);
    const TexObject* texture = context->textures.current[unit];
    const TexSampleProc own = context->textures.sampling[unit].sample;
    if (!texture || !own) return;
    const TexLevel* B = BaseLevel(texture);
    own(context, color, s * B->innerWidthF, t * B->innerHeightF, r * B->innerDepthF, rho2);
}

void texSampleNothing(GLContext*, float*, float, float, float, float) {}

// Filters.

void texFilterNearest(GLContext* context, const TexObject* texture, float, float s, float t, float r, float* texel) {
    SampleScaled(context, texture, texture->params.baseLevel, false, s, t, r, texel);
}
void texFilterLinear(GLContext* context, const TexObject* texture, float, float s, float t, float r, float* texel) {
    SampleScaled(context, texture, texture->params.baseLevel, true, s, t, r, texel);
}
void texFilterNearestRect(GLContext* context, const TexObject* texture, float, float s, float t, float r,
                          float* texel) {
    Sample(context, texture, BaseLevel(texture), false, s, t, r, texel);
}
void texFilterLinearRect(GLContext* context, const TexObject* texture, float, float s, float t, float r,
                         float* texel) {
    Sample(context, texture, BaseLevel(texture), true, s, t, r, texel);
}
void texFilterNearestMipmapNearest(GLContext* context, const TexObject* texture, float lambda, float s, float t,
                                   float r, float* texel) {
    MipmapNearest<false>(context, texture, lambda, s, t, r, texel);
}
void texFilterLinearMipmapNearest(GLContext* context, const TexObject* texture, float lambda, float s, float t,
                                  float r, float* texel) {
    MipmapNearest<true>(context, texture, lambda, s, t, r, texel);
}
void texFilterNearestMipmapLinear(GLContext* context, const TexObject* texture, float lambda, float s, float t,
                                  float r, float* texel) {
    MipmapLinear<false>(context, texture, lambda, s, t, r, texel);
}
void texFilterLinearMipmapLinear(GLContext* context, const TexObject* texture, float lambda, float s, float t,
                                 float r, float* texel) {
    MipmapLinear<true>(context, texture, lambda, s, t, r, texel);
}

// Level samplers.

void texSampleNearest1D(GLContext* context, const TexObject* texture, const TexLevel* level, float s, float,
                        float, float* texel) {
    const int32_t i = WrapNearest(texture->params.wrapS, s, level->innerWidth);
    level->fetch(context, level, texture, 0, 0, i, texel);
}

void texSampleNearest2D(GLContext* context, const TexObject* texture, const TexLevel* level, float s, float t,
                        float, float* texel) {
    const int32_t i = WrapNearest(texture->params.wrapS, s, level->innerWidth);
    const int32_t j = WrapNearest(texture->params.wrapT, t, level->innerHeight);
    level->fetch(context, level, texture, 0, j, i, texel);
}

void texSampleNearest3D(GLContext* context, const TexObject* texture, const TexLevel* level, float s, float t,
                        float r, float* texel) {
    const int32_t i = WrapNearest(texture->params.wrapS, s, level->innerWidth);
    const int32_t j = WrapNearest(texture->params.wrapT, t, level->innerHeight);
    const int32_t k = WrapNearest(texture->params.wrapR, r, level->innerDepth);
    level->fetch(context, level, texture, k, j, i, texel);
}

void texSampleLinear1D(GLContext* context, const TexObject* texture, const TexLevel* level, float s, float,
                       float, float* texel) {
    const LinearTaps u = WrapLinear(texture->params.wrapS, s, level->innerWidth);
    float taps[2][4] = {};
    level->fetch(context, level, texture, 0, 0, u.i0, taps[0]);
    level->fetch(context, level, texture, 0, 0, u.i1, taps[1]);
    const float weights[2] = {1.0f - u.a, u.a};
    Blend(texture->baseFormat, taps, weights, 2, texel);
}

void texSampleLinear2D(GLContext* context, const TexObject* texture, const TexLevel* level, float s, float t,
                       float, float* texel) {
    const LinearTaps u = WrapLinear(texture->params.wrapS, s, level->innerWidth);
    const LinearTaps v = WrapLinear(texture->params.wrapT, t, level->innerHeight);
    float taps[4][4] = {};
    level->fetch(context, level, texture, 0, v.i0, u.i0, taps[0]);
    level->fetch(context, level, texture, 0, v.i0, u.i1, taps[1]);
    level->fetch(context, level, texture, 0, v.i1, u.i0, taps[2]);
    level->fetch(context, level, texture, 0, v.i1, u.i1, taps[3]);
    const float weights[4] = {(1.0f - u.a) * (1.0f - v.a), u.a * (1.0f - v.a), (1.0f - u.a) * v.a, u.a * v.a};
    Blend(texture->baseFormat, taps, weights, 4, texel);
}

void texSampleLinear3D(GLContext* context, const TexObject* texture, const TexLevel* level, float s, float t,
                       float r, float* texel) {
    const LinearTaps u = WrapLinear(texture->params.wrapS, s, level->innerWidth);
    const LinearTaps v = WrapLinear(texture->params.wrapT, t, level->innerHeight);
    const LinearTaps w = WrapLinear(texture->params.wrapR, r, level->innerDepth);
    float taps[8][4] = {};
    float weights[8];
    for (int k = 0; k < 8; ++k) {
        const bool si = k & 1, ti = k & 2, ri = k & 4;
        level->fetch(context, level, texture, ri ? w.i1 : w.i0, ti ? v.i1 : v.i0, si ? u.i1 : u.i0, taps[k]);
        weights[k] = (si ? u.a : 1.0f - u.a) * (ti ? v.a : 1.0f - v.a) * (ri ? w.a : 1.0f - w.a);
    }
    Blend(texture->baseFormat, taps, weights, 8, texel);
}

// Depth level samplers. Each tap's depth is compared first, with the
// comparison on: 1 where the reference r (held to [0, 1]) passes against the
// stored depth, the fail value where it does not, so linear filtering
// averages the results rather than comparing an averaged depth. The
// filtered value then goes out as the depth texture mode's components.

namespace {

float DepthTap(const TexParameters& p, float r, float depth) {
    if (p.compareMode != GL_COMPARE_R_TO_TEXTURE) return depth;
    const float reference = std::clamp(r, 0.0f, 1.0f);
    const bool pass = p.compareFunc == GL_GEQUAL ? reference >= depth : reference <= depth;
    return pass ? 1.0f : p.compareFailValue;
}

void PutDepth(GLenum mode, float v, float* texel) {
    switch (mode) {
    case GL_INTENSITY: texel[0] = texel[1] = texel[2] = texel[3] = v; return;
    case GL_ALPHA:
        texel[0] = texel[1] = texel[2] = 0.0f;
        texel[3] = v;
        return;
    default:
        texel[0] = texel[1] = texel[2] = v;
        texel[3] = 1.0f;
        return;
    }
}

template <int Dims, bool Linear>
void SampleDepth(GLContext* c, const TexObject* texture, const TexLevel* level, float s, float t, float r,
                 float* texel) {
    const TexParameters& p = texture->params;
    float taps[4][4] = {};
    float v = 0.0f;
    if (!Linear) {
        const int32_t i = WrapNearest(p.wrapS, s, level->innerWidth);
        const int32_t j = Dims == 2 ? WrapNearest(p.wrapT, t, level->innerHeight) : 0;
        level->fetch(c, level, texture, 0, j, i, taps[0]);
        v = DepthTap(p, r, taps[0][0]);
    } else {
        const LinearTaps u = WrapLinear(p.wrapS, s, level->innerWidth);
        const LinearTaps w = Dims == 2 ? WrapLinear(p.wrapT, t, level->innerHeight) : LinearTaps{0, 0, 0.0f};
        level->fetch(c, level, texture, 0, w.i0, u.i0, taps[0]);
        level->fetch(c, level, texture, 0, w.i0, u.i1, taps[1]);
        if (Dims == 2) {
            level->fetch(c, level, texture, 0, w.i1, u.i0, taps[2]);
            level->fetch(c, level, texture, 0, w.i1, u.i1, taps[3]);
        }
        const float weights[4] = {(1.0f - u.a) * (1.0f - w.a), u.a * (1.0f - w.a), (1.0f - u.a) * w.a, u.a * w.a};
        for (int k = 0; k < (Dims == 2 ? 4 : 2); ++k) v += weights[k] * DepthTap(p, r, taps[k][0]);
    }
    PutDepth(p.depthMode, v, texel);
}

}  // namespace

void texSampleDepthNearest1D(GLContext* context, const TexObject* texture, const TexLevel* level, float s, float t,
                             float r, float* texel) {
    SampleDepth<1, false>(context, texture, level, s, t, r, texel);
}
void texSampleDepthNearest2D(GLContext* context, const TexObject* texture, const TexLevel* level, float s, float t,
                             float r, float* texel) {
    SampleDepth<2, false>(context, texture, level, s, t, r, texel);
}
void texSampleDepthLinear1D(GLContext* context, const TexObject* texture, const TexLevel* level, float s, float t,
                            float r, float* texel) {
    SampleDepth<1, true>(context, texture, level, s, t, r, texel);
}
void texSampleDepthLinear2D(GLContext* context, const TexObject* texture, const TexLevel* level, float s, float t,
                            float r, float* texel) {
    SampleDepth<2, true>(context, texture, level, s, t, r, texel);
}

GLenum texSampledFormat(const TexObject* texture, GLenum levelBaseFormat) {
    return levelBaseFormat == GL_DEPTH_COMPONENT ? texture->params.depthMode : levelBaseFormat;
}

// The picker.

namespace {

struct FilterRow {
    GLenum filter;
    TexFilterProc proc, rectangle;
};
constexpr FilterRow kFilters[] = {
    {GL_NEAREST, &texFilterNearest, &texFilterNearestRect},
    {GL_LINEAR, &texFilterLinear, &texFilterLinearRect},
    {GL_NEAREST_MIPMAP_NEAREST, &texFilterNearestMipmapNearest, &texFilterNearestMipmapNearest},
    {GL_LINEAR_MIPMAP_NEAREST, &texFilterLinearMipmapNearest, &texFilterLinearMipmapNearest},
    {GL_NEAREST_MIPMAP_LINEAR, &texFilterNearestMipmapLinear, &texFilterNearestMipmapLinear},
    {GL_LINEAR_MIPMAP_LINEAR, &texFilterLinearMipmapLinear, &texFilterLinearMipmapLinear},
};

TexFilterProc FilterFor(GLenum filter, bool rectangle, TexFilterProc previous) {
    for (const FilterRow& row : kFilters)
        if (row.filter == filter) return rectangle ? row.rectangle : row.proc;
    return previous;
}

struct LevelSamplers {
    TexLevelSampleProc nearest, linear;
};
constexpr LevelSamplers kLevelSamplers[] = {
    {&texSampleNearest1D, &texSampleLinear1D},
    {&texSampleNearest2D, &texSampleLinear2D},
    {&texSampleNearest3D, &texSampleLinear3D},
};
// Depth textures are one- or two-dimensional.
constexpr LevelSamplers kDepthLevelSamplers[] = {
    {&texSampleDepthNearest1D, &texSampleDepthLinear1D},
    {&texSampleDepthNearest2D, &texSampleDepthLinear2D},
    {&texSampleDepthNearest2D, &texSampleDepthLinear2D},
};

// The last level mipmapping reaches: the max level held to level 0's
// largest log2 size; never below the base or above the levels completeness
// has checked (the base level's own chain, depth included for a volume).
// GL_TEXTURE_MAX_LOD bounds lambda (the rho2 clamp), not this limit: folded
// in here, a fractional max LOD would end the blend between the two levels
// around it and read the lower level alone.
void StoreLevelLimit(TexObject* t, const TexLevel* B) {
    const TexParameters& p = t->params;
    const int32_t highest = t->log2BaseSize;
    float q = float(std::max(p.maxLevel, p.baseLevel));
    q = std::clamp(q, 0.0f, float(highest));
    const int32_t chain = std::max({B->log2Width, B->log2Height, t->dimensions == 3 ? B->log2Depth : 0});
    q = std::clamp(q, float(p.baseLevel), float(p.baseLevel + chain));
    t->log2MaxSize = highest;
    t->lodClampMax = q;
}

// The base level exists and its layout can be read on the host.
bool Fetchable(const GLContext* c, const TexObject* t) {
    const int32_t b = t->params.baseLevel;
    if (!t->levels || b < 0 || b >= int32_t(c->limits.maxTextureLevels)) return false;
    const TexLevel* B = t->levels[b];
    return B && B->fetch && B->data && B->format && B->format->fetch2D;
}

}  // namespace

void texPickSampleProcs(GLContext* context) {
    TextureState& s = context->textures;
    const uint32_t units = std::min<uint32_t>(context->limits.maxTextureUnits, kGcMaxTextureUnits);
    for (uint32_t u = 0; u < units; ++u) {
        TexObject* t = s.current[u];
        if (!t) continue;
        TexUnitSampling& w = s.sampling[u];
        if (!Fetchable(context, t)) {
            // The bump-map layout has no host texel fetch: the unit leaves
            // each fragment's colour as it is.
            w = {&texLodZero, &texLodZeroProjective, &texSampleNothing, &texSampleNothing, nullptr};
            continue;
        }
        const TexLevel* B = BaseLevel(t);
        const GLenum minF = t->params.minFilter, magF = t->params.magFilter;
        const bool same = IsNonMipmap(minF) && minF == magF;
        w.lod = same ? &texLodZero : &texComputeLod;
        w.lodProjective = same ? &texLodZeroProjective : &texComputeLodProjective;
        const TexSampleProc sample =
            same ? &texSampleSameFilter : IsNonMipmap(minF) ? &texSampleMinMag : &texSampleMipmapped;
        if (!same)
            t->switchOver = magF == GL_LINEAR && (minF == GL_NEAREST_MIPMAP_NEAREST || minF == GL_LINEAR_MIPMAP_NEAREST)
                                ? 2.0f
                                : 1.0f;
        StoreLevelLimit(t, B);
        t->baseFormat = B->baseFormat;
        if (TexEnvProc env = texEnvProcFor(s.units[u].env[0].mode, texSampledFormat(t, t->baseFormat))) {
            t->envOp = env;
            w.env = env;
        }
        const int32_t dims = std::clamp(t->dimensions, 1, 3);
        const LevelSamplers& samplers =
            (t->baseFormat == GL_DEPTH_COMPONENT ? kDepthLevelSamplers : kLevelSamplers)[dims - 1];
        t->levelSampleNearest = samplers.nearest;
        t->levelSampleLinear = samplers.linear;
        const bool rectangle = (UnitWord(context, u) & kUnitRectangle) != 0;
        t->minFilterProc = FilterFor(minF, rectangle, t->minFilterProc);
        t->magFilterProc = FilterFor(magF, rectangle, t->magFilterProc);
        t->sampleProc = sample;
        w.sample = sample;
        w.sampleNormalised = rectangle ? &texSampleRect : sample;
    }
    if (context->backend.validateTextures) s.texturesUsable = context->backend.validateTextures(context) ? 1 : 0;
}
