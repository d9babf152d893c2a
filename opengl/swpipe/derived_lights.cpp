// The lighting records derived from the GL state: the enabled-light list
// with its spot tables, attenuation and infinite-light vectors, the per-face
// scene colours, specular tables and material alphas, the light x material
// products, and the object-space vectors that follow the modelview.
#include <cmath>
#include <cstring>

#include "opengl/core/enables.h"
#include "opengl/core/errors.h"
#include "opengl/core/matrix_stack.h"
#include "opengl/shell/glcontext.h"
#include "opengl/swpipe/swpipe.h"

namespace {

// The state core stores the spot cutoff as given; 180 means no spot.
constexpr float kNoSpotCutoff = 180.0f;
constexpr float kDegreesToRadians = 0.017453292f;
// Passed for both faces on a full validation, when everything derived from the materials is
// rebuilt.
constexpr uint32_t kAllMaterialBits = 0x3F;
// Changes that touch the per-face record. The specular colour is absent because it enters only the
// light products.
constexpr uint32_t kDerivedBits = kSwProductAmbient | kSwProductDiffuse | kSwProductEmission |
                                  kSwProductShininess | kSwProductIndexes;
// The three colours that are multiplied with a light's; emission, shininess and indexes have no
// part in the products.
constexpr uint32_t kProductBits = kSwProductAmbient | kSwProductDiffuse | kSwProductSpecular;

bool Enabled(const GLContext* c, uint32_t bit) { return (c->gl.enables & bit) != 0; }

// The block may be null; swValidateLights tests it before reading a light.
LightRecord* Lights(GLContext* c) { return static_cast<LightRecord*>(c->blocks.lightRecords); }

uint32_t LightCount(const GLContext* c) {
    return c->limits.maxLights < kSwMaxLights ? c->limits.maxLights : kSwMaxLights;
}

// The group's bit may lie in either of two dirty words, and b.word says which.
bool LightingDirty(const GLContext* c) {
    const GroupBit b = gcGroupBit(VALIDATE_LIGHTING);
    const uint32_t word = b.word == 1 ? c->validation.dirtyGroups : c->validation.dirtyGroups2;
    return (word & b.bit) != 0;
}

// A backend's own routine takes precedence over the generic one.
NormalizeProc Normalize(const GLContext* c) {
    return c->backend.normalizeVector ? c->backend.normalizeVector : &gcVec3Normalize;
}

const MaterialRecord& Material(const GLContext* c, uint32_t face) {
    return face == kSwFaceFront ? c->gl.frontMaterial : c->gl.backMaterial;
}

// Keeps a table for `exponent`, taking a new reference only when it changed.
void TakeTable(GLContext* c, PowerTable** table, float* cached, float exponent) {
    // A null table is looked up even when the exponent matches, so a fresh or freed record, or one
    // whose last lookup gave nothing, tries again.
    if (*table && *cached == exponent) return;
    *cached = exponent;
    // The old reference is given back before the new table is requested.
    gcReleasePowerTable(c, *table);
    *table = gcFindPowerTable(c, &c->blocks.powerTableCache, exponent);
}

void DeriveLight(GLContext* c, SwDerivedLight& d, const LightRecord& l) {
    // Kept as a pointer, since swUpdateLightProducts later reads the light's colours through it.
    d.light = &l;
    std::memcpy(d.eyePosition, l.eyePosition, sizeof d.eyePosition);
    // Compares the bits, so only exactly 180 counts as no spot. A light that stops being a spot
    // keeps its table until swFreeLightState.
    d.spot = std::memcmp(&l.spotCutoff, &kNoSpotCutoff, sizeof(float)) != 0;
    if (d.spot) {
        // Kept as a cosine, which can be compared with a dot product of unit vectors: a cutoff of
        // 60 degrees gives 0.5.
        d.spotCosine = std::cos(l.spotCutoff * kDegreesToRadians);
        TakeTable(c, &d.spotTable, &d.spotExponent, l.spotExponent);
        d.spotThreshold = d.spotTable ? d.spotTable->e : 0.0f;
        d.spotScale = d.spotTable ? d.spotTable->g : 0.0f;
    }
    // The reciprocal always follows the constant term; a zero denominator
    // counts as no attenuation rather than an infinite colour.
    d.constantAttenuation = l.constantAttenuation;
    d.constantReciprocal = l.constantAttenuation != 0.0f ? 1.0f / l.constantAttenuation : 1.0f;
    d.linearAttenuation = l.linearAttenuation;
    d.quadraticAttenuation = l.quadraticAttenuation;
    // Colour index mode lights with one intensity per light. The weights add up to 1, so white (1,
    // 1, 1) gives 1.
    if (c->formatRecord.colorIndexMode) {
        d.indexSpecular = 0.3f * l.specular[0] + 0.59f * l.specular[1] + 0.11f * l.specular[2];
        d.indexDiffuse = 0.3f * l.diffuse[0] + 0.59f * l.diffuse[1] + 0.11f * l.diffuse[2];
    }
    // In GL a position with w = 0 is a direction.
    const bool directional = l.eyePosition[3] == 0.0f;
    // With an infinite viewer, no spot and a directional light, both vectors are the same for
    // every vertex and can be computed once here.
    if (!c->gl.lightModelLocalViewer && !d.spot && directional) {
        const NormalizeProc normalize = Normalize(c);
        normalize(d.lightEye, l.eyePosition);
        d.lightEye[3] = 0.0f;
        // The half vector is the light direction plus the viewer direction (0, 0, 1): light (1, 0,
        // 0) gives (1, 0, 1), about (0.707, 0, 0.707) once normalised.
        const float h[3] = {d.lightEye[0], d.lightEye[1], d.lightEye[2] + 1.0f};
        normalize(d.halfEye, h);
        d.halfEye[3] = 0.0f;
        d.perVertex = 0;
        return;
    }
    d.perVertex = 1;
    // The half vector or the spot may still vary, but the direction to the light does not.
    if (c->swLight.lightVectorOption && directional) {
        Normalize(c)(d.lightEye, l.eyePosition);
        d.lightEye[3] = 0.0f;
    }
}

// Compares bytes, so 0.0 and -0.0 count as different.
void RecomputeMaterialsEqual(GLContext* c) {
    c->swLight.materialsEqual =
        std::memcmp(&c->gl.frontMaterial, &c->gl.backMaterial, sizeof(MaterialRecord)) == 0;
}

// element i = v . (S[4i] .. S[4i + 3]): the inverse modelview applied to a
// direction, from the stored transpose of the inverse.
void ToObject(float* out, const float* v, const float* s) {
    // Also fills the fourth element, which the caller sets back to 0.
    for (int i = 0; i < 4; ++i) out[i] = v[0] * s[4 * i] + v[1] * s[4 * i + 1] + v[2] * s[4 * i + 2];
}

}  // namespace

SwDerivedLight* swDerivedLight(GLContext* context, uint32_t light) {
    auto* base = static_cast<SwDerivedLight*>(context->blocks.derivedLights);
    // Callers take null as the end of the usable lights and stop.
    if (!base || light >= context->limits.maxLights) return nullptr;
    return base + light;
}

void swValidateLights(GLContext* context) {
    // When no lighting state changed, the derived records still hold and only the procs are picked
    // again.
    if (!LightingDirty(context)) return swPickLightProcs(context);
    SwLightState& s = context->swLight;
    const LightRecord* lights = Lights(context);
    // Points at the link to fill next, so the list keeps light order without a special first case:
    // lights 0 and 3 give head, 0, 3, null. Disabled lights are left out, and an early break still
    // ends the list properly.
    SwDerivedLight** link = &s.enabledLights;
    for (uint32_t i = 0; lights && i < LightCount(context); ++i) {
        if (!(context->gl.en.lightEnables & (1u << i))) continue;
        SwDerivedLight* d = swDerivedLight(context, i);
        if (!d) break;
        *link = d;
        link = &d->next;
        DeriveLight(context, *d, lights[i]);
    }
    *link = nullptr;
    swPickLightProcs(context);
    // This and the products below walk the list just built and read what DeriveLight stored, so
    // they must come after the loop.
    swUpdateModelviewDerived(context);
    swUpdateMaterialDerived(context, &context->gl.frontMaterial, &s.materials[kSwFaceFront], kAllMaterialBits);
    swUpdateMaterialDerived(context, &context->gl.backMaterial, &s.materials[kSwFaceBack], kAllMaterialBits);
    swUpdateLightProducts(context, kAllMaterialBits, kAllMaterialBits);
    RecomputeMaterialsEqual(context);
}

void swUpdateModelviewDerived(GLContext* context) {
    if (!Enabled(context, kEnableLighting)) return;
    SwLightState& s = context->swLight;
    TransformState& x = context->transform;
    const uint32_t units = gcVertexUnitLimit(context);
    for (uint32_t u = 0; u < units && u < kSwVertexUnits; ++u) {
        MatrixStackEntry* e = x.modelviewStacks[u].top;
        if (!e) continue;
        // The inverse is brought up to date only when needed; the light loop below relies on this
        // for unit 0.
        if (e->inverseStale) gcUpdateMatrixInverse(context, e);
        const float* S = e->inverseTranspose.m;
        if (s.lightVectorOption) {
            const MatrixStackEntry* p = x.projectionStack.top;
            const float* P = p ? p->matrix.m : nullptr;
            // Elements 3, 7, 11 and 15 are the bottom row of a column-major matrix. glOrtho leaves
            // it (0, 0, 0, 1), glFrustum puts -1 in element 11; no projection counts as affine.
            const bool affine = !P || (P[3] == 0.0f && P[7] == 0.0f && P[11] == 0.0f && P[15] == 1.0f);
            float* v = s.objectViewer[u];
            v[0] = affine ? S[3] : S[3] + S[2];
            v[1] = affine ? S[7] : S[7] + S[6];
            v[2] = affine ? S[11] : S[11] + S[10];
        }
    }
    // Blended vertices mix several modelviews, so vectors taken through unit 0's inverse alone
    // would not fit them.
    if (Enabled(context, kEnableVertexBlend)) return;
    const MatrixStackEntry* e = x.modelviewStacks[0].top;
    if (!e) return;
    for (SwDerivedLight* d = s.enabledLights; d; d = d->next) {
        ToObject(d->lightObject, d->lightEye, e->inverseTranspose.m);
        ToObject(d->halfObject, d->halfEye, e->inverseTranspose.m);
        d->lightObject[3] = d->halfObject[3] = 0.0f;
    }
}

void swUpdateMaterialDerived(GLContext* context, const MaterialRecord* m, SwMaterialRecord* d, uint32_t changed) {
    if (!(changed & kDerivedBits)) return;
    TakeTable(context, &d->specularTable, &d->shininess, m->shininess);
    d->specularThreshold = d->specularTable ? d->specularTable->e : 0.0f;
    d->specularScale = d->specularTable ? d->specularTable->g : 0.0f;
    if (changed & (kSwProductAmbient | kSwProductEmission)) {
        const float* a = context->gl.lightModelAmbient;
        // With model ambient 0.2, material ambient 0.5 and emission 0.1 the result is 0.2 * 0.5 +
        // 0.1 = 0.2. It does not depend on any light.
        for (int i = 0; i < 3; ++i) d->sceneColor[i] = a[i] * m->ambient[i] + m->emission[i];
    }
    if (changed & kSwProductDiffuse) {
        const float range = context->limits.framebufferColorRange[3];
        const float alpha = m->diffuse[3] * range;
        // Scales to the framebuffer's alpha range and clamps: with a range of 255, 0.5 gives 127.5
        // and 1.5 gives 255.
        d->materialAlpha = alpha <= 0.0f ? 0.0f : (alpha >= range ? range : alpha);
    }
    if (changed & kSwProductIndexes) {
        // Stored as offsets from the ambient index, the form in which GL's index lighting equation
        // uses them.
        d->specularMinusAmbientIndex = m->specularIndex - m->ambientIndex;
        d->diffuseMinusAmbientIndex = m->diffuseIndex - m->ambientIndex;
    }
}

// A mask of 0 skips that face. Only enabled lights are updated; one enabled later gets its
// products from the next full validation.
void swUpdateLightProducts(GLContext* context, uint32_t frontBits, uint32_t backBits) {
    const uint32_t bits[2] = {frontBits, backBits};
    for (SwDerivedLight* d = context->swLight.enabledLights; d; d = d->next) {
        const LightRecord& l = *d->light;
        const float* lightColors[3] = {l.ambient, l.diffuse, l.specular};
        for (uint32_t face = 0; face < 2; ++face) {
            const MaterialRecord& m = Material(context, face);
            const float* materialColors[3] = {m.ambient, m.diffuse, m.specular};
            for (uint32_t row = 0; row < 3; ++row) {
                // Rows 0, 1 and 2 are ambient, diffuse and specular, tested as bits 1, 2 and 4.
                if (!(bits[face] & (1u << row))) continue;
                float* p = d->products[face][row];
                for (int i = 0; i < 3; ++i) p[i] = lightColors[row][i] * materialColors[row][i];
            }
        }
    }
}

// The path for a change to one material; face also indexes the material records, so it must be the
// front or back constant.
void swUpdateMaterialProducts(GLContext* context, uint32_t face, uint32_t changed) {
    SwLightState& s = context->swLight;
    swUpdateMaterialDerived(context, &Material(context, face), &s.materials[face], changed);
    if (changed & kProductBits) {
        const uint32_t bits = changed & kProductBits;
        swUpdateLightProducts(context, face == kSwFaceFront ? bits : 0, face == kSwFaceBack ? bits : 0);
    }
    RecomputeMaterialsEqual(context);
}

void swFreeLightState(GLContext* context) {
    SwLightState& s = context->swLight;
    for (SwMaterialRecord& m : s.materials) {
        gcReleasePowerTable(context, m.specularTable);
        m.specularTable = nullptr;
    }
    // Goes through all lights, not the enabled list, because a disabled light can still hold a
    // spot table. Clearing the pointers makes a later TakeTable look the table up again.
    for (uint32_t i = 0; i < LightCount(context); ++i) {
        SwDerivedLight* d = swDerivedLight(context, i);
        if (!d) break;
        gcReleasePowerTable(context, d->spotTable);
        d->spotTable = nullptr;
    }
    s.enabledLights = nullptr;
}
