#include "opengl/swpipe/copiers.h"

#include <array>
#include <utility>

#include "opengl/core/enables.h"
#include "opengl/shell/glcontext.h"

namespace {

constexpr uint32_t kNormal = 1, kFogCoord = 2, kColor = 4, kColorSecondary = 8, kUnit0 = 12, kUnits01 = 24;

template <uint32_t I>
void CopyFixed(GLContext* c, SwVertex* v) {
    constexpr uint32_t kTexture = I / kUnit0 * kUnit0;
    constexpr uint32_t kRest = I - kTexture;
    constexpr uint32_t kColorPart = kRest >= kColorSecondary ? kColorSecondary : kRest >= kColor ? kColor : 0;
    constexpr uint32_t kLow = kRest - kColorPart;
    const GcState& g = c->gl;
    if constexpr (kLow & kNormal) {
        for (int k = 0; k < 3; ++k) v->normal[k] = g.cur.normal[k];
    }
    if constexpr (kLow & kFogCoord) v->fogCoord = g.cur.fogCoord;
    if constexpr (kColorPart != 0) {
        for (int k = 0; k < 4; ++k) v->color[k] = g.currentColor[k];
    }
    if constexpr (kColorPart == kColorSecondary) {
        for (int k = 0; k < 3; ++k) v->secondaryColor[k] = g.currentSecondaryColor[k];
    }
    if constexpr (kTexture != 0) {
        for (int k = 0; k < 4; ++k) v->texCoord[0][k] = g.currentTexCoord[0][k];
    }
    if constexpr (kTexture == kUnits01) {
        for (int k = 0; k < 4; ++k) v->texCoord[1][k] = g.currentTexCoord[1][k];
    }
}

template <>
void CopyFixed<0>(GLContext*, SwVertex*) {}

template <size_t... I>
constexpr std::array<SwCopierProc, sizeof...(I)> FixedTable(std::index_sequence<I...>) {
    return {{&CopyFixed<I>...}};
}
constexpr std::array<SwCopierProc, kSwCopierCount> kFixed = FixedTable(std::make_index_sequence<kSwCopierCount>{});

void CopyUnits(GLContext* c, SwVertex* v) {
    SwVertexBatch& b = c->sw.batch;
    for (uint32_t i = 0; i < b.copiedUnitCount && i < 8; ++i) {
        const uint32_t u = b.copiedUnits[i];
        const float* t = c->gl.currentTexCoord[u];
        for (int k = 0; k < 4; ++k) v->texCoord[u][k] = t[k];
        if (t[3] != 1.0f) b.projective[u][0] = 1;
    }
}

// The weights, then the second vertex stream's position and normal when the
// context has more than one stream (a vertex keeps one stream beside
// stream 0, which is its object position and normal).
void CopyWeights(GLContext* c, SwVertex* v) {
    for (uint32_t i = 0; i < kGcMaxVertexUnits; ++i) v->weights[i] = c->gl.currentWeights[i];
    const HwVertexState& streams = c->hwVertex;
    if (streams.streamCount < 2) return;
    for (int k = 0; k < 4; ++k) v->blendObject[k] = streams.streamVertex[1][k];
    for (int k = 0; k < 3; ++k) v->blendNormal[k] = streams.streamNormal[1][k];
}

uint32_t LastBit(uint32_t mask) {
    uint32_t last = 0;
    for (uint32_t u = 0; u < 32; ++u)
        if (mask & (1u << u)) last = u;
    return last;
}


}  // namespace

SwCopierProc swAttributeCopier(uint32_t index) { return kFixed[index < kSwCopierCount ? index : 0]; }

void swCopyAttributesUnits(GLContext* c, SwVertex* v) {
    kFixed[c->sw.batch.copierIndex % kSwCopierCount](c, v);
    CopyUnits(c, v);
}

void swCopyAttributesBlend(GLContext* c, SwVertex* v) {
    kFixed[c->sw.batch.copierIndex % kSwCopierCount](c, v);
    CopyWeights(c, v);
}

void swCopyAttributesUnitsBlend(GLContext* c, SwVertex* v) {
    swCopyAttributesUnits(c, v);
    CopyWeights(c, v);
}

uint32_t swGeneration(const GLContext* c) {
    return c->drawable ? static_cast<uint32_t>(c->drawable->adapter.generation) : c->generation;
}

// A vertex program's inputs are not read here: with the programmable path
// on, the copier is picked as for fixed function (the program front end's
// input words are not built yet).
void swPickAttributeCopier(GLContext* c, SwVertexBatch* b) {
    const uint32_t enables = c->gl.enables;
    const bool blend = (enables & kEnableVertexBlend) != 0;
    if (c->gl.renderMode == GL_SELECT) {
        b->copierIndex = kNormal + kFogCoord + kColorSecondary + kUnit0;
        b->copier = blend ? &swCopyAttributesBlend : kFixed[b->copierIndex];
        return;
    }
    uint32_t index = kColor;
    if (enables & kEnableLighting) index = kNormal;
    else if ((enables & kEnableColorSum) || (c->gl.en.enableFlags2 & kEnable2FragmentLitColors)) index = kColorSecondary;
    if ((enables & kEnableFog) && c->gl.fog.coordSource == GL_FOG_COORDINATE) index += kFogCoord;
    if (enables & kEnablePnTriangles) index |= kNormal;
    const uint32_t units = swUnitsInUse(c);
    b->copiedUnitCount = 0;
    for (uint32_t u = 0; u < 8; ++u)
        if (units & (1u << u)) b->copiedUnits[b->copiedUnitCount++] = u;
    if (!units) {
        b->copierIndex = index;
        b->copier = blend ? &swCopyAttributesBlend : kFixed[index];
        return;
    }
    const uint32_t last = LastBit(units);
    if (last > 1 || swGeneration(c) == 2) {
        b->copierIndex = index;
        b->copier = blend ? &swCopyAttributesUnitsBlend : &swCopyAttributesUnits;
        return;
    }
    index += last == 1 ? kUnits01 : kUnit0;
    b->copierIndex = index;
    b->copier = blend ? &swCopyAttributesBlend : kFixed[index];
}

uint32_t swTextureUnitCount(const GLContext* c) {
    return c->limits.maxTextureUnits < kEnableTextureUnits ? c->limits.maxTextureUnits : kEnableTextureUnits;
}

uint32_t swUnitsInUse(const GLContext* c) {
    uint32_t mask = 0;
    for (uint32_t u = 0; u < swTextureUnitCount(c); ++u)
        if (c->gl.en.textureUnitEnabled[2 * u] & 1) mask |= 1u << u;
    return mask;
}
