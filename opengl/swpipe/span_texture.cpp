// The span chain's texturing stage: for each unit that samples, the
// perspective division of the interpolated coordinates, the cube-map face
// choice and the unit's sample proc, which filters a texel and merges it
// into the fragment colour through the unit's environment.
#include <cmath>

#include "opengl/shell/glcontext.h"
#include "opengl/swpipe/copiers.h"
#include "opengl/swpipe/point_services.h"
#include "opengl/swpipe/raster.h"
#include "opengl/textures/tex_sample.h"

namespace {

// The cube face of direction (s, t, r) by its major axis, and the face's
// coordinates; a zero direction picks a face and keeps the coordinates.
struct CubeFace {
    uint32_t face;  // +X 0, -X 1, +Y 2, -Y 3, +Z 4, -Z 5
    float sc, tc, major;
};
CubeFace PickCubeFace(float s, float t, float r) {
    const float as = std::fabs(s), at = std::fabs(t), ar = std::fabs(r);
    if (ar >= as && ar >= at) return r >= 0.0f ? CubeFace{4, s, -t, ar} : CubeFace{5, -s, -t, ar};
    if (as >= at) return s >= 0.0f ? CubeFace{0, -r, -t, as} : CubeFace{1, r, -t, as};
    return t >= 0.0f ? CubeFace{2, s, r, at} : CubeFace{3, s, -r, at};
}

// Samples the texture at projected (s, t, r) into `color` through the
// unit's sample proc; a cube map samples the face its direction points at.
// The caller restores the texture's own level array after a cube map.
void SampleAt(GLContext* c, TexObject* texture, TexSampleProc sample, float* color, float s, float t, float r,
              float lod) {
    if (texture->targetKind == kTexTargetCube) {
        const CubeFace f = PickCubeFace(s, t, r);
        if (texture->faceLevels[1 + f.face]) texture->levels = texture->faceLevels[1 + f.face];
        if (f.major != 0.0f) {
            s = (f.sc / f.major + 1.0f) * 0.5f;
            t = (f.tc / f.major + 1.0f) * 0.5f;
        }
    }
    sample(c, color, s, t, r, lod);
}

// Textures one unit's pixels; with `masked` only the live ones, though the
// coordinates step over every pixel.
void TextureUnit(GLContext* c, uint32_t unit, bool masked) {
    SwSpan& span = c->swr.span;
    TexObject* texture = c->textures.current[unit];
    const TexSampleProc sample = c->textures.sampling[unit].sample;
    if (!texture || !sample) return;
    TexLevel** const levels = texture->levels;
    float v[5];
    for (int k = 0; k < 5; ++k) v[k] = span.texture[unit][k];
    const float* step = span.dtexture[unit];
    for (int32_t i = 0; i < span.length; ++i) {
        const bool live = !masked || (span.mask[i >> 5] & (0x80000000u >> (i & 31))) != 0;
        if (live) {
            // A q of 0 has no point at infinity to sample: the coordinates go as they are.
            const float w = v[3] != 0.0f ? 1.0f / v[3] : 1.0f;
            SampleAt(c, texture, sample, span.colors[i], v[0] * w, v[1] * w, v[2] * w, v[4] * w);
        }
        for (int k = 0; k < 5; ++k) v[k] += step[k];
    }
    texture->levels = levels;
}

bool TextureSpan(GLContext* c, bool masked) {
    uint32_t& active = c->gl.en.activeTexture;
    const uint32_t saved = active;
    for (uint32_t u = 0; u < swTextureUnitCount(c) && u < kSwMaxUnits; ++u) {
        if (!swUnitSamples(c, u)) continue;
        active = u;
        TextureUnit(c, u, masked);
    }
    active = saved;
    return false;
}

}  // namespace

bool swUnitSamples(const GLContext* context, uint32_t unit) {
    if (unit >= kSwMaxUnits || !(context->swr.rasterFlags[unit] & kSwRfTextured)) return false;
    const TexObject* t = context->textures.current[unit];
    if (!t) return false;
    // A cube map's own level array holds no texels; its faces do, all alike.
    TexLevel* const* levels = t->targetKind == kTexTargetCube ? t->faceLevels[1] : t->levels;
    if (!levels) return false;
    // Bump-map textures have neither a texel fetch nor an environment on the
    // host path: such a unit leaves the fragment as it is. A depth texture
    // meets the environment as its depth texture mode's format.
    const int32_t base = t->params.baseLevel;
    const TexLevel* level = base >= 0 && base < t->levelCount ? levels[base] : nullptr;
    if (!level || !level->fetch || !level->format) return false;
    return texEnvProcFor(context->textures.units[unit].env[0].mode, texSampledFormat(t, level->baseFormat)) != nullptr;
}

bool swAnyUnitSamples(const GLContext* context) {
    for (uint32_t u = 0; u < swTextureUnitCount(context) && u < kSwMaxUnits; ++u)
        if (swUnitSamples(context, u)) return true;
    return false;
}

void swTextureFragment(GLContext* context, uint32_t unit, float* color, float s, float t, float r, float rho2) {
    TexObject* texture = context->textures.current[unit];
    const TexSampleProc sample = context->textures.sampling[unit].sample;
    if (!texture || !sample) return;
    TexLevel** const levels = texture->levels;
    SampleAt(context, texture, sample, color, s, t, r, rho2);
    texture->levels = levels;
}

bool swSpanTexture(GLContext* context) { return TextureSpan(context, false); }

bool swSpanTextureMasked(GLContext* context) { return TextureSpan(context, true); }

void swPointSampleUnit(GLContext* context, uint32_t unit, float* color, float s, float t, float r, float rho2) {
    if (!swUnitSamples(context, unit)) return;
    TexObject* texture = context->textures.current[unit];
    const TexSampleProc sample = context->textures.sampling[unit].sample;
    if (!sample) return;
    uint32_t& active = context->gl.en.activeTexture;
    const uint32_t saved = active;
    active = unit;
    TexLevel** const levels = texture->levels;
    SampleAt(context, texture, sample, color, s, t, r, rho2);
    texture->levels = levels;
    active = saved;
}
