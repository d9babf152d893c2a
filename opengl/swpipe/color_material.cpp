/*
 * Makes the material follow the current colour. swPickColorMaterialProcs chooses an apply proc
 * from the mode and a target from the face, then installs the one-face or both-face proc as the
 * current-colour proc. That proc finishes the vertices already given, writes the colour into the
 * material, and rebuilds the values derived from it: scene colour, material alpha and light
 * products. The pick has to run again when the mode or face changes, because the procs read its
 * stored choices.
 */
#include "opengl/swpipe/color_material.h"

#include "opengl/core/enables.h"
#include "opengl/core/errors.h"
#include "opengl/hw/hub_color.h"
#include "opengl/shell/glcontext.h"
#include "opengl/swpipe/swpipe.h"

namespace {

struct ApplyRow {
    GLenum mode;
    SwColorMaterialApply apply;
};
constexpr ApplyRow kApplyProcs[] = {
    {GL_AMBIENT, &swColorMaterialAmbient},
    {GL_DIFFUSE, &swColorMaterialDiffuse},
    {GL_SPECULAR, &swColorMaterialSpecular},
    {GL_EMISSION, &swColorMaterialEmission},
    {GL_AMBIENT_AND_DIFFUSE, &swColorMaterialAmbientDiffuse},
};

// The face is told by address, so a copy of the back material would count as the front.
uint32_t FaceOf(const GLContext* c, const MaterialRecord* m) { return m == &c->gl.backMaterial ? 1u : 0u; }

void Copy4(float* out, const float* in) {
    for (int i = 0; i < 4; ++i) out[i] = in[i];
}

// c x the light's colour of `row` into every enabled light's product of the face.
void Products(GLContext* c, uint32_t face, uint32_t row) {
    const float* colour = c->gl.currentColor;
    // Lights outside this list keep the products they had.
    for (SwDerivedLight* d = c->swLight.enabledLights; d; d = d->next) {
        const LightRecord& l = *d->light;
        const float* lightColor = row == kSwProductRowAmbient   ? l.ambient
                                  : row == kSwProductRowDiffuse ? l.diffuse
                                                                : l.specular;
        // With a colour of 0.5 and a light of 0.8 the product is 0.4; the colour is not clamped
        // here.
        for (int i = 0; i < 3; ++i) d->products[face][row][i] = colour[i] * lightColor[i];
    }
}

void SceneColor(GLContext* c, const MaterialRecord* m, SwMaterialRecord* d) {
    const float* a = c->gl.lightModelAmbient;
    // Emission is stored already scaled by the colour range, so the light model's ambient must be
    // in framebuffer units too: 0.5 x 51 + 10 gives 35.5.
    for (int i = 0; i < 3; ++i) d->sceneColor[i] = m->ambient[i] * a[i] + m->emission[i];
}

void MaterialAlpha(GLContext* c, SwMaterialRecord* d) {
    float alpha = c->gl.currentColor[3];
    // Only the derived alpha is clamped; the material keeps the colour as given. An alpha of 1.5
    // with a range of 255 gives 255.
    alpha = alpha <= 0.0f ? 0.0f : (alpha >= 1.0f ? 1.0f : alpha);
    d->materialAlpha = alpha * c->limits.framebufferColorRange[3];
}

// Vertices already given in the open primitive keep the material they were
// given with.
void FinishGivenVertices(GLContext* c) {
    if (c->beginState != kBeginInside || !(c->gl.enables & kEnableLighting)) return;
    // This must come before the material changes, or the pending vertices would be lit with the
    // new one.
    if (c->sw.pendingFinisher) c->sw.pendingFinisher(c);
}

void Follow(GLContext* c) {
    if (!(c->gl.enables & kEnableLighting)) swUpdateUnlitColor(c);
}

}  // namespace

void swColorMaterialAmbient(GLContext* c, MaterialRecord* m, SwMaterialRecord* d) {
    Copy4(m->ambient, c->gl.currentColor);
    // The scene colour reads m->ambient, so the copy above has to come first.
    SceneColor(c, m, d);
    Products(c, FaceOf(c, m), kSwProductRowAmbient);
}

void swColorMaterialDiffuse(GLContext* c, MaterialRecord* m, SwMaterialRecord* d) {
    Copy4(m->diffuse, c->gl.currentColor);
    // Material alpha follows diffuse, which has no part in the scene colour.
    MaterialAlpha(c, d);
    Products(c, FaceOf(c, m), kSwProductRowDiffuse);
}

void swColorMaterialSpecular(GLContext* c, MaterialRecord* m, SwMaterialRecord*) {
    Copy4(m->specular, c->gl.currentColor);
    Products(c, FaceOf(c, m), kSwProductRowSpecular);
}

void swColorMaterialEmission(GLContext* c, MaterialRecord* m, SwMaterialRecord* d) {
    const float* range = c->limits.framebufferColorRange;
    // Unlike the other material colours, emission is scaled here, since no light's colour
    // multiplies it later.
    for (int i = 0; i < 4; ++i) m->emission[i] = c->gl.currentColor[i] * range[i];
    SceneColor(c, m, d);
}

void swColorMaterialAmbientDiffuse(GLContext* c, MaterialRecord* m, SwMaterialRecord* d) {
    Copy4(m->ambient, c->gl.currentColor);
    Copy4(m->diffuse, c->gl.currentColor);
    // Both copies are done by now, and the scene colour is built once for the pair.
    SceneColor(c, m, d);
    MaterialAlpha(c, d);
    const uint32_t face = FaceOf(c, m);
    Products(c, face, kSwProductRowAmbient);
    Products(c, face, kSwProductRowDiffuse);
}

void swColorMaterialOneFace(GLContext* c) {
    FinishGivenVertices(c);
    SwLightState& s = c->swLight;
    // A mode without an apply proc leaves the material alone, but the unlit colour is still
    // updated below.
    if (s.colorMaterialApply && s.colorMaterialTarget)
        s.colorMaterialApply(c, s.colorMaterialTarget, s.colorMaterialTargetDerived);
    Follow(c);
}

void swColorMaterialBothFaces(GLContext* c) {
    FinishGivenVertices(c);
    SwLightState& s = c->swLight;
    if (s.colorMaterialApply) {
        // Each face gets its own material and derived record, and the material's address selects
        // its set of light products.
        s.colorMaterialApply(c, &c->gl.frontMaterial, &s.materials[kSwFaceFront]);
        s.colorMaterialApply(c, &c->gl.backMaterial, &s.materials[kSwFaceBack]);
    }
    Follow(c);
}

void swPickColorMaterialProcs(GLContext* c) {
    SwLightState& s = c->swLight;
    // Cleared first so that a mode missing from the table does not keep the previous proc.
    s.colorMaterialApply = nullptr;
    for (const ApplyRow& r : kApplyProcs)
        if (r.mode == c->gl.colorMaterialMode) s.colorMaterialApply = r.apply;
    switch (c->gl.colorMaterialFace) {
    case GL_FRONT:
        s.colorMaterialTarget = &c->gl.frontMaterial;
        s.colorMaterialTargetDerived = &s.materials[kSwFaceFront];
        hwSetCurrentColorProc(c, &swColorMaterialOneFace);
        break;
    case GL_BACK:
        s.colorMaterialTarget = &c->gl.backMaterial;
        s.colorMaterialTargetDerived = &s.materials[kSwFaceBack];
        hwSetCurrentColorProc(c, &swColorMaterialOneFace);
        break;
    // Any face value other than GL_FRONT or GL_BACK means both; that proc names its materials
    // itself and needs no target.
    default:
        s.colorMaterialTarget = nullptr;
        s.colorMaterialTargetDerived = nullptr;
        hwSetCurrentColorProc(c, &swColorMaterialBothFaces);
        break;
    }
}
