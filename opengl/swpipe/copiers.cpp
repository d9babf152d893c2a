/*
 * Copies the current attributes the state in force needs into a vertex. swPickAttributeCopier
 * chooses a copier and leaves it, a table index and a unit list in the batch; the copiers then run
 * per vertex and read index and list back from the context's own batch, so the pick has to come
 * first. Small attribute sets use a table of functions built at compile time, while higher texture
 * units, blend weights and vertex programs add further copies after the table entry.
 */
#include "opengl/swpipe/copiers.h"

#include <array>
#include <utility>

#include "opengl/core/enables.h"
#include "opengl/programs/programs.h"
#include "opengl/shell/glcontext.h"
#include "opengl/swpipe/batch.h"

namespace {

// An index is a sum of one low part (0 to 3), one colour part (0, 4 or 8) and one texture part (0,
// 12 or 24), so 3 * 3 * 4 gives the 36 entries.
constexpr uint32_t kNormal = 1, kFogCoord = 2, kColor = 4, kColorSecondary = 8, kUnit0 = 12, kUnits01 = 24;

template <uint32_t I>
void CopyFixed(GLContext* c, SwVertex* v) {
    // Peels the index from the top: 23 gives texture 12, rest 11, colour part 8 and low part 3,
    // which means unit 0, both colours, fog coordinate and normal.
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

// Has to be declared before FixedTable takes its address, or the general template would be
// instantiated for 0.
template <>
void CopyFixed<0>(GLContext*, SwVertex*) {}

template <size_t... I>
constexpr std::array<SwCopierProc, sizeof...(I)> FixedTable(std::index_sequence<I...>) {
    return {{&CopyFixed<I>...}};
}
constexpr std::array<SwCopierProc, kSwCopierCount> kFixed = FixedTable(std::make_index_sequence<kSwCopierCount>{});

// With `markProjective` a q other than 1 marks its unit in the batch.
template <bool markProjective = true>
void CopyUnits(GLContext* c, SwVertex* v) {
    // The bound of 8 and the modulo keep a bad list inside the vertex's coordinate sets. The
    // projective byte is only ever set here, so one vertex with q other than 1 marks the unit for
    // the whole batch.
    SwVertexBatch& b = c->sw.batch;
    for (uint32_t i = 0; i < b.copiedUnitCount && i < 8; ++i) {
        const uint32_t u = b.copiedUnits[i] % 8;
        const float* t = c->gl.currentTexCoord[u];
        for (int k = 0; k < 4; ++k) v->texCoord[u][k] = t[k];
        if (markProjective && t[3] != 1.0f) b.projective[u][0] = 1;
    }
}

void CopyWeightsOnly(GLContext* c, SwVertex* v) {
    for (uint32_t i = 0; i < kGcMaxVertexUnits; ++i) v->weights[i] = c->gl.currentWeights[i];
}

// The weights, then the second vertex stream's position and normal when the
// context has more than one stream (a vertex keeps one stream beside
// stream 0, which is its object position and normal).
void CopyWeights(GLContext* c, SwVertex* v) {
    CopyWeightsOnly(c, v);
    // With fewer than two streams the vertex's blendObject and blendNormal are left as they were.
    if (c->arrays.streamCount < 2) return;
    for (int k = 0; k < 4; ++k) v->blendObject[k] = c->gl.streamPositions[1][k];
    for (int k = 0; k < 3; ++k) v->blendNormal[k] = c->gl.streamNormals[1][k];
}

// Highest set bit, so 0b101 gives 2. An empty mask also gives 0, the same as unit 0 alone, so the
// caller tests for empty first.
uint32_t LastBit(uint32_t mask) {
    uint32_t last = 0;
    for (uint32_t u = 0; u < 32; ++u)
        if (mask & (1u << u)) last = u;
    return last;
}


}  // namespace

// An index out of range gets entry 0, which copies nothing; the copiers below wrap it with a
// modulo instead.
SwCopierProc swAttributeCopier(uint32_t index) { return kFixed[index < kSwCopierCount ? index : 0]; }

void swCopyAttributesUnits(GLContext* c, SwVertex* v) {
    kFixed[c->sw.batch.copierIndex % kSwCopierCount](c, v);
    CopyUnits<>(c, v);
}

void swCopyVertexWeights(GLContext* c, SwVertex* v) { CopyWeights(c, v); }

void swCopyAttributesBlend(GLContext* c, SwVertex* v) {
    kFixed[c->sw.batch.copierIndex % kSwCopierCount](c, v);
    CopyWeights(c, v);
}

void swCopyAttributesUnitsBlend(GLContext* c, SwVertex* v) {
    swCopyAttributesUnits(c, v);
    CopyWeights(c, v);
}

// Entry 0 copies nothing, so the fixed entry needs no test of the index.
void swCopyAttributesProgram(GLContext* c, SwVertex* v) {
    kFixed[c->sw.batch.copierIndex % kSwCopierCount](c, v);
    CopyUnits<false>(c, v);
    // The hook is optional and runs last, when the vertex already holds its copied attributes.
    if (c->sw.programCapture) c->sw.programCapture(c, v);
}

void swCopyAttributesProgramWeights(GLContext* c, SwVertex* v) {
    kFixed[c->sw.batch.copierIndex % kSwCopierCount](c, v);
    // Weights alone: unlike the blend copiers, this form does not take the second stream's
    // position and normal.
    CopyWeightsOnly(c, v);
    CopyUnits<false>(c, v);
    if (c->sw.programCapture) c->sw.programCapture(c, v);
}

uint32_t swGeneration(const GLContext* c) {
    return c->drawable ? static_cast<uint32_t>(c->drawable->adapter.generation) : c->generation;
}

namespace {

// What the current vertex program reads: the units whose coordinates it
// reads (the list is kept when it reads none), and the fixed entry of its
// normal, fog coordinate and colours.
void PickProgramCopier(GLContext* c, SwVertexBatch* b) {
    const ProgramObject* p = c->gl.en.activeVertexProgram;
    // Without a program the usage is 0: entry 0 is picked and the earlier unit list stays in
    // force.
    const uint32_t usage = p ? p->inputUsage : 0;
    if (usage & kProgInputTexCoords) {
        b->copiedUnitCount = 0;
        for (uint32_t u = 0; u < swTextureUnitCount(c); ++u)
            if (p->unitUse[u]) b->copiedUnits[b->copiedUnitCount++] = u;
    }
    uint32_t index = 0;
    if (usage & kProgInputNormal) index += kNormal;
    if (usage & kProgInputFogCoord) index += kFogCoord;
    // Entry 8 copies the primary colour as well, so the two colour bits must not both be added.
    // The sum here is at most 11, which leaves all texture coordinates to the unit list.
    if (usage & kProgInputSecondaryColor) index += kColorSecondary;
    else if (usage & kProgInputColor) index += kColor;
    b->copierIndex = index;
    b->copier = (usage & kProgInputWeights) ? &swCopyAttributesProgramWeights : &swCopyAttributesProgram;
}

}  // namespace

void swPickAttributeCopier(GLContext* c, SwVertexBatch* b) {
    const uint32_t enables = c->gl.enables;
    const bool blend = (enables & kEnableVertexBlend) != 0;
    if (c->gl.renderMode == GL_SELECT) {
        // Selection ignores the enables and takes the fixed entry 23; the unit list is not
        // touched.
        b->copierIndex = kNormal + kFogCoord + kColorSecondary + kUnit0;
        b->copier = blend ? &swCopyAttributesBlend : kFixed[b->copierIndex];
        return;
    }
    if (swVertexProgramOn(c)) return PickProgramCopier(c, b);
    uint32_t index = kColor;
    // Lighting replaces the colour with the normal; only unlit vertices take the primary colour,
    // or both colours.
    if (enables & kEnableLighting) index = kNormal;
    else if ((enables & kEnableColorSum) || (c->gl.en.enableFlags2 & kEnable2FragmentLitColors)) index = kColorSecondary;
    if ((enables & kEnableFog) && c->gl.fog.coordSource == GL_FOG_COORDINATE) index += kFogCoord;
    // An OR, because lighting may have set the normal already and a second addition would carry
    // into the fog bit.
    if (enables & kEnablePnTriangles) index |= kNormal;
    const uint32_t units = swUnitsInUse(c);
    b->copiedUnitCount = 0;
    for (uint32_t u = 0; u < 8; ++u)
        if (units & (1u << u)) b->copiedUnits[b->copiedUnitCount++] = u;
    // Sphere, reflection and normal maps generate from the vertex's normal.
    for (uint32_t u = 0; u < 8; ++u)
        if ((units & (1u << u)) && (c->gl.en.textureEnables[u] & c->textures.units[u].normalCoordMask)) index |= kNormal;
    if (!units) {
        b->copierIndex = index;
        b->copier = blend ? &swCopyAttributesBlend : kFixed[index];
        return;
    }
    const uint32_t last = LastBit(units);
    // The table reaches only units 0 and 1, so a higher unit needs the list; generation 2 uses the
    // list for any unit.
    if (last > 1 || swGeneration(c) == 2) {
        b->copierIndex = index;
        b->copier = blend ? &swCopyAttributesUnitsBlend : &swCopyAttributesUnits;
        return;
    }
    // Unit 1 alone also selects the entry that copies unit 0. Unlit with a fog coordinate and unit
    // 1 on gives 4 + 2 + 24 = 30; the largest sum is 35, the last entry.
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
        if (c->textures.samples[u]) mask |= 1u << u;
    return mask;
}
