// Texture parameter and environment defaults, the state-word encoding of
// the defaults, and completeness.
#include "opengl/textures/texture_params.h"

#include <cstdlib>

#include "opengl/core/errors.h"
#include "opengl/shell/glcontext.h"

uint32_t texActiveUnit(const GLContext* context) { return context->gl.en.activeTexture % kGcMaxTextureUnits; }

bool texIsMipmapFilter(GLenum filter) { return filter != GL_NEAREST && filter != GL_LINEAR; }

void texDefaultParameters(TexParameters* p, GLenum wrap) {
    *p = TexParameters{};
    p->wrapS = p->wrapT = p->wrapR = wrap;
    p->minFilter = GL_NEAREST_MIPMAP_LINEAR;
    p->magFilter = GL_LINEAR;
    p->maxLevel = 1000;
    p->minLod = -1000.0f;
    p->maxLod = 1000.0f;
    p->compareFunc = GL_LEQUAL;
    p->depthMode = GL_LUMINANCE;
}

uint32_t texPackColor(const float rgba[4]) {
    constexpr int kShifts[4] = {16, 8, 0, 24};
    uint32_t packed = 0;
    for (int k = 0; k < 4; ++k) packed |= uint32_t(rgba[k] * 255.0f) << kShifts[k];
    return packed;
}

void texStoreUnitBaseFormat(GLContext* context, const TexObject* texture) {
    uint32_t& word = context->textures.stateWords[texActiveUnit(context)][0];
    word = (word & ~kTexWordBaseFormatMask) | (uint32_t(texture->baseFormatCode) << kTexWordBaseFormatShift);
}

void texMarkUnitParameters(GLContext* context, uint32_t unit) {
    if (!(context->gl.en.textureEnables[unit] & kTexTargetEnableBits)) return;
    gcMarkGroup(context, VALIDATE_TEXTURE);
    context->validation.sub.textureParamsDirty |= 1u << unit;
}

void texDefaultEnvRecord(EnvRecord* e) {
    *e = EnvRecord{};
    e->mode = e->combineRgb = e->combineAlpha = GL_MODULATE;
    e->sourceRgb[0] = e->sourceAlpha[0] = GL_TEXTURE;
    e->sourceRgb[1] = e->sourceAlpha[1] = GL_PREVIOUS;
    e->sourceRgb[2] = e->sourceAlpha[2] = GL_CONSTANT;
    e->operandRgb[0] = e->operandRgb[1] = GL_SRC_COLOR;
    e->operandRgb[2] = GL_SRC_ALPHA;
    e->operandAlpha[0] = e->operandAlpha[1] = e->operandAlpha[2] = GL_SRC_ALPHA;
    e->rgbScale = e->alphaScale = 1.0f;
    e->bumpTarget = GL_TEXTURE0;
}

void texResetStateWords(uint32_t* words) {
    // First word: mode MODULATE, both combine functions MODULATE, both
    // scales 1, sources TEXTURE and PREVIOUS; nothing in use or compared.
    constexpr uint32_t kFirst = (1u << 1) | (1u << 7) | (1u << 11) | (1u << 13) | (1u << 17) | (3u << 26);
    // Second word: bump target unit 0, RGB source 2 CONSTANT, alpha sources
    // TEXTURE, PREVIOUS, CONSTANT, operands SRC_COLOR, SRC_COLOR, SRC_ALPHA.
    constexpr uint32_t kSecond = (1u << 3) | (3u << 11) | (1u << 15) | (2u << 23);
    constexpr uint32_t kFirstKept = kTexWordBaseFormatMask | 0xC0200000u;
    constexpr uint32_t kSecondKept = 0xF0000000u;
    words[0] = (words[0] & kFirstKept) | kFirst;
    words[1] = (words[1] & kSecondKept) | kSecond;
}

namespace {

bool EnvironmentAllows(const GLContext* c, const TexLevel* base) {
    const GLenum mode = c->textures.units[texActiveUnit(c)].env[0].mode;
    const bool rgba = c->formatRecord.rgbaMode != 0;
    switch (mode) {
    case GL_BLEND:
    case GL_MODULATE:
    case GL_COMBINE: return rgba;
    case GL_DECAL: return rgba && (base->baseFormat == GL_RGB || base->baseFormat == GL_RGBA);
    default: return true;
    }
}

// Neighbouring levels' average colours differ by no more than the level's
// tolerance (which grows by one bit a level; alpha one bit more).
bool AveragesClose(const TexLevel* lower, const TexLevel* upper, int32_t shift) {
    if (!lower->averageValid || !upper->averageValid) return false;
    int32_t d[4];
    for (int k = 0; k < 4; ++k) d[k] = std::abs(int32_t(upper->average[k]) - int32_t(lower->average[k]));
    return (((d[0] | d[1] | d[2]) >> shift) | (d[3] >> (shift + 1))) == 0;
}

}  // namespace

bool texCheckComplete(GLContext* context, TexObject* t) {
    t->baseComplete = t->mipmapComplete = 0;
    const int32_t levels = int32_t(context->limits.maxTextureLevels);
    const int32_t base = t->params.baseLevel;
    // A base level at or past the level limit has no record to read.
    if (base < 0 || base >= levels || !t->levels) return false;
    const TexLevel* B = t->levels[base];
    if (B->width == 0 || B->height == 0 || B->depth == 0) return false;
    if (!EnvironmentAllows(context, B)) return false;
    t->mipColoursConsistent = 1;
    t->baseComplete = 1;
    if (!texIsMipmapFilter(t->params.minFilter)) return true;

    const int32_t b = B->border;
    int32_t w = B->width - 2 * b, h = B->height - 2 * b, d = B->depth - 2 * b;
    int32_t shift = 3;
    // Sampling reaches the max level itself, so the walk includes it; the
    // chain ends only when every axis, depth too, is down to one texel.
    for (int32_t i = base + 1; i <= t->params.maxLevel && !(w == 1 && h == 1 && d == 1); ++i, ++shift) {
        if (i >= levels) return false;
        w = w > 1 ? w / 2 : 1;
        h = h > 1 ? h / 2 : 1;
        d = d > 1 ? d / 2 : 1;
        const TexLevel* L = t->levels[i];
        if (L->border != b || L->internalFormat != B->internalFormat || L->width != 2 * b + w ||
            L->height != 2 * b + h || L->depth != 2 * b + d)
            return false;
        if (!AveragesClose(t->levels[i - 1], L, shift)) t->mipColoursConsistent = 0;
    }
    t->mipmapComplete = 1;
    return true;
}

bool texCheckCubeComplete(GLContext* context, TexObject* t) {
    // Each face is checked as a texture of its own; then their base levels
    // must be square and alike, or a sample at a face edge reads another
    // size or format. The current array stays where the image calls put it.
    TexLevel** const current = t->levels;
    const int32_t base = t->params.baseLevel;
    const TexLevel* first = nullptr;
    bool complete = true;
    uint8_t consistent = 1;
    for (int32_t f = 1; f < int32_t(kTexMaxFaces) && complete; ++f) {
        if (!t->faceLevels[f]) {
            complete = false;
            break;
        }
        t->levels = t->faceLevels[f];
        complete = texCheckComplete(context, t);
        if (!complete) break;
        consistent &= t->mipColoursConsistent;
        const TexLevel* B = t->levels[base];
        complete = B->width == B->height &&
                   (!first || (B->width == first->width && B->border == first->border &&
                               B->internalFormat == first->internalFormat));
        first = B;
    }
    t->levels = current;
    if (!complete) t->baseComplete = t->mipmapComplete = 0;
    else t->mipColoursConsistent = consistent;
    return complete;
}
