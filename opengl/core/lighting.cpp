/*
 * Implements the light, light model, material, colour material and fog commands on the current
 * context. The integer and scalar forms convert or check their argument and then go through the
 * float-vector form, which does the validating and storing. A store is followed by whatever is
 * derived from it, such as eye-space light values, material products or the fog scale. Dirty bits
 * and validation groups then record what changed, so that later validation can pick it up.
 * Derivations read the stored records, so the store has to come first.
 */
#include "opengl/core/lighting.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

#include "opengl/core/enables.h"
#include "opengl/core/errors.h"
#include "opengl/core/matrix_math.h"
#include "opengl/core/matrix_stack.h"
#include "opengl/core/transform.h"
#include "opengl/core/vertex_blend.h"
#include "opengl/dispatch/cell.h"
#include "opengl/shell/glcontext.h"
#include "opengl/swpipe/color_helpers.h"
#include "opengl/swpipe/swpipe.h"

namespace {

// Fills a hook word that has nothing installed, so that after gcInitLightingState both hooks can
// be called without a null test.
void NoHook(GLContext*) {}

bool InsideBegin(const GLContext* c) { return c->beginState == kBeginInside; }
bool Enabled(const GLContext* c, uint32_t bit) { return (c->gl.enables & bit) != 0; }
bool FragmentProgramOn(const GLContext* c) { return (c->gl.en.enableFlags2 & kEnable2FragmentProgram) != 0; }

// A parameter a fragment program reads changed.
void MarkFragmentParameters(GLContext* c) {
    if (!FragmentProgramOn(c)) return;
    gcMarkGroup(c, VALIDATE_FRAGMENT_PROGRAM);
    c->gl.lighting.fragmentDirty |= kFragmentDirtyParameters;
}

// Both callers run this just before ColorMaterialHook. Keep that order, because colour material
// takes its values from the current colour.
void SyncCurrentAttributes(GLContext* c) {
    if (c->backend.syncCurrentAttributes) c->backend.syncCurrentAttributes(c);
}

void ColorMaterialHook(GLContext* c) {
    if (c->gl.lighting.colorMaterialHook) c->gl.lighting.colorMaterialHook(c);
}

// The block can be null, so gcLightfv tests the pointer before it indexes a light.
LightRecord* Lights(GLContext* c) { return static_cast<LightRecord*>(c->blocks.lightRecords); }

// Caps the context's own limit at kGcMaxLights, so a larger limit cannot carry an index past that
// constant. With a limit below the constant, the limit decides.
uint32_t LightCount(const GLContext* c) {
    return c->limits.maxLights < kGcMaxLights ? c->limits.maxLights : kGcMaxLights;
}

// ORs the bits in, so changes still pending on a light are kept.
void OrEveryLight(GLContext* c, uint32_t bits) {
    for (uint32_t i = 0; i < LightCount(c); ++i) c->gl.lighting.lightDirty[i] |= bits;
}

bool Gen1HwVertexPath(const GLContext* c) { return c->generation == 1 && c->options.hwVertexPathEnabled; }

// The modelview top of vertex unit 0; null before the stacks exist, which the
// callers read as the identity.
MatrixStackEntry* ModelviewTop(GLContext* c) { return c->transform.modelviewStacks[0].top; }

// Transforms the position by the modelview in force when the light is set, as GL requires, so
// later matrix changes leave the stored eye position alone. Without a stack the position is copied
// unchanged, and with vertex blending on the blended transform replaces the single matrix.
void EyePosition(GLContext* c, LightRecord& l) {
    const float* p = l.position;
    const MatrixStackEntry* top = ModelviewTop(c);
    if (!top) {
        std::memcpy(l.eyePosition, p, sizeof l.eyePosition);
        return;
    }
    if (gcVertexBlendOn(c)) return gcBlendedModelviewTransform(c, l.eyePosition, p);
    gcTransformFull(l.eyePosition, p[0], p[1], p[2], p[3], &top->matrix);
}

// The spot direction taken to eye space as a plane through the light, so a
// positional light's direction follows the modelview's inverse transpose.
void EyeSpotDirection(GLContext* c, uint32_t index, const LightRecord& l) {
    const float* d = l.spotDirection;
    const float* p = l.position;
    // Chooses the fourth plane term so that the light's position lies on the plane. For direction
    // (0, 0, -1) and position (0, 0, 5, 1), e is 5, and the plane gives -5 + 5 = 0 at the light. A
    // directional light has w = 0, where the division would fail, so e is 0.
    const float e = p[3] == 0.0f ? 0.0f : -(d[0] * p[0] + d[1] * p[1] + d[2] * p[2]) / p[3];
    float plane[4] = {d[0], d[1], d[2], e};
    if (MatrixStackEntry* top = ModelviewTop(c)) {
        float eye[4];
        if (gcVertexBlendOn(c)) {
            gcBlendedInverseTransform(c, eye, plane);
        } else {
            // The inverse is brought up to date only on demand, so inverseTranspose must not be
            // read while inverseStale is set.
            if (top->inverseStale) gcUpdateMatrixInverse(c, top);
            gcTransformFull(eye, plane[0], plane[1], plane[2], plane[3], &top->inverseTranspose);
        }
        std::memcpy(plane, eye, sizeof plane);
    }
    SwDerivedLight* derived = swDerivedLight(c, index);
    // Without a derived record the eye-space direction is dropped; the direction as passed is
    // already in the light record.
    if (!derived) return;
    // The backend word is filled by gcInstallHubDefaults; while it is null the plain normaliser
    // does the work.
    NormalizeProc normalize = c->backend.normalizeVector ? c->backend.normalizeVector : &gcVec3Normalize;
    normalize(derived->spotDirection, plane);
}

// Number of values glLight reads for a pname, and whether they are a colour.
struct ParamShape {
    GLenum pname;
    // Bounds how many integers are read from the caller's array, so a pname with one value never
    // reads a second.
    uint8_t count;
    // Selects the signed-integer colour mapping over a plain cast.
    bool colour;
};
// Keep this in step with the cases of gcLightfv. A pname handled there but absent here would not
// be refused: the integer form would pass it on as zeros. The same holds for the other three
// tables and their float-vector forms.
constexpr ParamShape kLightParams[] = {
    {GL_AMBIENT, 4, true},          {GL_DIFFUSE, 4, true},          {GL_SPECULAR, 4, true},
    {GL_POSITION, 4, false},        {GL_SPOT_DIRECTION, 3, false},   {GL_SPOT_EXPONENT, 1, false},
    {GL_SPOT_CUTOFF, 1, false},      {GL_CONSTANT_ATTENUATION, 1, false}, {GL_LINEAR_ATTENUATION, 1, false},
    {GL_QUADRATIC_ATTENUATION, 1, false},
};
constexpr ParamShape kLightModelParams[] = {
    {GL_LIGHT_MODEL_LOCAL_VIEWER, 1, false}, {GL_LIGHT_MODEL_TWO_SIDE, 1, false},
    {GL_LIGHT_MODEL_AMBIENT, 4, true},      {GL_LIGHT_MODEL_COLOR_CONTROL, 1, false},
};
constexpr ParamShape kMaterialParams[] = {
    {GL_AMBIENT, 4, true},  {GL_DIFFUSE, 4, true},   {GL_SPECULAR, 4, true},         {GL_EMISSION, 4, true},
    {GL_SHININESS, 1, false}, {GL_AMBIENT_AND_DIFFUSE, 4, true}, {GL_COLOR_INDEXES, 3, false},
};
constexpr ParamShape kFogParams[] = {
    {GL_FOG_INDEX, 1, false}, {GL_FOG_DENSITY, 1, false}, {GL_FOG_START, 1, false},
    {GL_FOG_END, 1, false},   {GL_FOG_MODE, 1, false},    {GL_FOG_COLOR, 4, true},
    {GL_FOG_COORDINATE_SOURCE, 1, false},
};

// The array size is deduced from the table, so adding a row needs no separate count.
template <size_t N>
const ParamShape* ShapeOf(const ParamShape (&table)[N], GLenum pname) {
    for (const ParamShape& s : table)
        if (s.pname == pname) return &s;
    return nullptr;
}

// The integer forms: colours by the signed-integer mapping, everything else
// plainly. An unknown pname converts nothing; the float path refuses it.
template <size_t N>
void IntsToFloats(const ParamShape (&table)[N], GLenum pname, const GLint* in, float* out) {
    const ParamShape* shape = ShapeOf(table, pname);
    if (!shape) return;
    for (uint32_t i = 0; i < shape->count; ++i)
        out[i] = shape->colour ? swIntToColor(in[i]) : static_cast<float>(in[i]);
}

bool IsScalar(GLenum pname, std::initializer_list<GLenum> scalars) {
    for (GLenum s : scalars)
        if (s == pname) return true;
    return false;
}

// The scalar forms of the commands GL refuses between glBegin and glEnd:
// there the refusal comes first, whatever the pname; elsewhere a pname
// that takes more than one value is refused. True when refused.
bool RefuseScalar(GLenum pname, std::initializer_list<GLenum> scalars) {
    // With no current context the begin test is skipped, but the pname is still checked.
    const GLContext* c = gcCurrentContext();
    if (c && InsideBegin(c)) {
        gcSetError(GL_INVALID_OPERATION);
        return true;
    }
    if (IsScalar(pname, scalars)) return false;
    gcSetError(GL_INVALID_ENUM);
    return true;
}

// GL enumerants passed through a float parameter, converted toward zero.
GLenum EnumOf(float v) {
    // The negated range also catches NaN, which fails both comparisons, and keeps values out of
    // the cast that no GLenum can hold, where the conversion would be undefined. For example,
    // 9729.0 becomes GL_LINEAR, while -1.0 becomes 0.
    if (!(v >= 0.0f && v < 4294967296.0f)) return 0;
    return static_cast<GLenum>(v);
}

}  // namespace

// Compares bytes, not float values, so 0.0 and -0.0 count as different. The record is exactly 23
// floats, as its size assertion checks, so no padding can upset the result.
uint8_t gcMaterialsEqual(const GLContext* context) {
    return std::memcmp(&context->gl.frontMaterial, &context->gl.backMaterial, sizeof(MaterialRecord)) == 0;
}

// Gen1 two-sided lighting serves both faces with one material when they are
// equal; colour material on one face only makes them differ per vertex.
void gcRecomputeFrontBackEqual(GLContext* context) {
    const GcState& g = context->gl;
    // With colour material off neither face follows the vertex colour, and with GL_FRONT_AND_BACK
    // both follow it alike. Only in those cases is comparing the two records worthwhile.
    const bool shared = !Enabled(context, kEnableColorMaterial) || g.colorMaterialFace == GL_FRONT_AND_BACK;
    context->gl.lighting.frontBackMaterialsEqual =
        (Enabled(context, kEnableLighting) && g.lightModelTwoSide && shared) ? gcMaterialsEqual(context) : 0;
}

// Resets the lighting words but carries the two hooks and the in-primitive table across, because
// those are installed procedures and not GL state. Null hooks become NoHook; a null inPrimitive
// stays null, and gcMaterialfv tests for it.
void gcInitLightingState(GLContext* context) {
    GcLightingState& l = context->gl.lighting;
    const LightingHook colorMaterial = l.colorMaterialHook ? l.colorMaterialHook : &NoHook;
    const LightingHook material = l.materialHook ? l.materialHook : &NoHook;
    const SwInPrimitiveProcs* inPrimitive = l.inPrimitive;
    l = GcLightingState{};
    l.colorMaterialHook = colorMaterial;
    l.materialHook = material;
    l.inPrimitive = inPrimitive;
}

// --- Lights ---------------------------------------------------------------

void gcLightfv(GLenum light, GLenum pname, const GLfloat* params) {
    // Range checks come before the stores, so a refused call leaves the light and its dirty bits
    // untouched. Spot exponent and cutoff are recorded in lightSpotDirty, the other parameters in
    // lightDirty.
    GLContext* c = gcCurrentContext();
    if (!c) return;
    if (InsideBegin(c)) return gcSetError(GL_INVALID_OPERATION);
    // The subtraction is unsigned, so an enum below GL_LIGHT0 wraps to a huge index and one
    // comparison rejects both ends. GL_LIGHT0 - 1 becomes 0xFFFFFFFF, and with eight lights
    // GL_LIGHT0 + 8 gives index 8, which is also refused.
    const uint32_t index = light - GL_LIGHT0;
    LightRecord* lights = Lights(c);
    if (index >= LightCount(c) || !lights) return gcSetError(GL_INVALID_ENUM);
    LightRecord& l = lights[index];
    uint32_t& dirty = c->gl.lighting.lightDirty[index];
    uint32_t& spotDirty = c->gl.lighting.lightSpotDirty[index];
    const float v = params[0];
    switch (pname) {
    case GL_AMBIENT:
        swScaleColor(c, l.ambient, params);
        dirty |= kLightDirtyAmbient;
        break;
    case GL_DIFFUSE:
        swScaleColor(c, l.diffuse, params);
        dirty |= kLightDirtyDiffuse;
        break;
    case GL_SPECULAR:
        swScaleColor(c, l.specular, params);
        dirty |= kLightDirtySpecular;
        break;
    case GL_POSITION:
        std::memcpy(l.position, params, sizeof l.position);
        // EyePosition reads l.position, so the copy above must come first.
        EyePosition(c, l);
        dirty |= kLightDirtyPosition;
        break;
    case GL_SPOT_DIRECTION:
        l.spotDirection[0] = params[0];
        l.spotDirection[1] = params[1];
        l.spotDirection[2] = params[2];
        // The caller supplies three values for this pname, so the fourth word is set here and
        // params[3] is never read.
        l.spotDirection[3] = 1.0f;
        EyeSpotDirection(c, index, l);
        dirty |= kLightDirtySpotDirection;
        break;
    case GL_SPOT_EXPONENT:
        // Written as a negated range so that NaN is refused as well. The cutoff, attenuation,
        // shininess and fog density checks use the same form.
        if (!(v >= 0.0f && v <= 128.0f)) return gcSetError(GL_INVALID_VALUE);
        l.spotExponent = v;
        spotDirty |= kLightSpotDirtyExponent;
        break;
    case GL_SPOT_CUTOFF:
        // 180 is the special value for a light without a cone; otherwise the half angle must lie
        // in 0 to 90. A cutoff of 120 is therefore an error.
        if (v != 180.0f && !(v >= 0.0f && v <= 90.0f)) return gcSetError(GL_INVALID_VALUE);
        l.spotCutoff = v;
        spotDirty |= kLightSpotDirtyCutoff;
        break;
    case GL_CONSTANT_ATTENUATION:
    case GL_LINEAR_ATTENUATION:
    case GL_QUADRATIC_ATTENUATION: {
        if (!(v >= 0.0f)) return gcSetError(GL_INVALID_VALUE);
        float* word = pname == GL_CONSTANT_ATTENUATION ? &l.constantAttenuation
                      : pname == GL_LINEAR_ATTENUATION ? &l.linearAttenuation
                                                      : &l.quadraticAttenuation;
        *word = v;
        // The three factors share one bit, so a change to one marks them together.
        dirty |= kLightDirtyAttenuation;
        break;
    }
    default:
        return gcSetError(GL_INVALID_ENUM);
    }
    gcMarkGroup(c, VALIDATE_LIGHTING);
    MarkFragmentParameters(c);
}

void gcLightiv(GLenum light, GLenum pname, const GLint* params) {
    float v[4] = {};
    IntsToFloats(kLightParams, pname, params, v);
    gcLightfv(light, pname, v);
}

void gcLightf(GLenum light, GLenum pname, GLfloat param) {
    // The list lets through only pnames with one value. A vector pname such as GL_POSITION would
    // make gcLightfv read four floats from the address of a single one.
    if (RefuseScalar(pname, {GL_SPOT_EXPONENT, GL_SPOT_CUTOFF, GL_CONSTANT_ATTENUATION, GL_LINEAR_ATTENUATION,
                             GL_QUADRATIC_ATTENUATION}))
        return;
    gcLightfv(light, pname, &param);
}

// A plain cast is enough, because no pname that gcLightf accepts is a colour.
void gcLighti(GLenum light, GLenum pname, GLint param) { gcLightf(light, pname, static_cast<float>(param)); }

// --- Light model ----------------------------------------------------------

void gcLightModelfv(GLenum pname, const GLfloat* params) {
    GLContext* c = gcCurrentContext();
    if (!c) return;
    if (InsideBegin(c)) return gcSetError(GL_INVALID_OPERATION);
    GcState& g = c->gl;
    GcLightingState& l = g.lighting;
    const bool lighting = Enabled(c, kEnableLighting);
    switch (pname) {
    case GL_LIGHT_MODEL_LOCAL_VIEWER: {
        const uint8_t on = params[0] != 0.0f;
        // Setting a value that is already in force returns before the group is marked, so repeated
        // calls cause no revalidation. The other cases here do the same.
        if (g.lightModelLocalViewer == on) return;
        g.lightModelLocalViewer = on;
        break;
    }
    case GL_LIGHT_MODEL_TWO_SIDE: {
        const uint8_t on = params[0] != 0.0f;
        if (g.lightModelTwoSide == on) return;
        g.lightModelTwoSide = on;
        l.lightingDirty |= kLightingDirtySetup;
        // The path flag needs both two-sided mode and lighting, while switching two-sided mode off
        // clears it whether lighting is on or not.
        if (on && lighting) l.lightingPathFlags |= kLightingPathTwoSided;
        else l.lightingPathFlags &= ~kLightingPathTwoSided;
        // Reads lightModelTwoSide, so it has to follow the store above.
        if (Gen1HwVertexPath(c)) gcRecomputeFrontBackEqual(c);
        break;
    }
    case GL_LIGHT_MODEL_AMBIENT: {
        float scaled[4];
        swScaleColor(c, scaled, params);
        // The stored ambient is already scaled, so the comparison must use the scaled copy and not
        // params.
        if (std::memcmp(scaled, g.lightModelAmbient, sizeof scaled) == 0) return;
        std::memcpy(g.lightModelAmbient, scaled, sizeof scaled);
        l.lightingDirty |= kLightingDirtySceneColor;
        MarkFragmentParameters(c);
        break;
    }
    case GL_LIGHT_MODEL_COLOR_CONTROL: {
        // Any value but GL_SINGLE_COLOR counts as separate specular colour.
        const GLenum value = EnumOf(params[0]);
        const uint8_t separate = value != GL_SINGLE_COLOR;
        if (g.lightModelSeparateSpecular == separate) return;
        g.lightModelSeparateSpecular = separate;
        // With lighting off, a request for separate specular is stored but leaves the path flag
        // alone. A return to GL_SINGLE_COLOR is acted on either way, though the flag stays set
        // while colour sum is enabled, since that needs the secondary colour too.
        if (lighting || value == GL_SINGLE_COLOR) {
            if (separate) l.lightingPathFlags |= kLightingPathSecondaryColor;
            else if (!Enabled(c, kEnableColorSum)) l.lightingPathFlags &= ~kLightingPathSecondaryColor;
        }
        break;
    }
    default:
        return gcSetError(GL_INVALID_ENUM);
    }
    gcMarkGroup(c, VALIDATE_LIGHTING);
}

void gcLightModeliv(GLenum pname, const GLint* params) {
    float v[4] = {};
    IntsToFloats(kLightModelParams, pname, params, v);
    gcLightModelfv(pname, v);
}

void gcLightModelf(GLenum pname, GLfloat param) {
    if (RefuseScalar(pname, {GL_LIGHT_MODEL_LOCAL_VIEWER, GL_LIGHT_MODEL_TWO_SIDE, GL_LIGHT_MODEL_COLOR_CONTROL}))
        return;
    gcLightModelfv(pname, &param);
}

void gcLightModeli(GLenum pname, GLint param) { gcLightModelf(pname, static_cast<float>(param)); }

// --- Material -------------------------------------------------------------

namespace {

// What one material pname changes: the core's sub-dirty bits and the
// software pipeline's product bits (two different words, never mixed).
struct MaterialEffect {
    GLenum pname;
    // ORed into the dirty word of each light, because ambient, diffuse and specular terms combine
    // the light's colour with the material's.
    uint32_t lightBits;
    uint32_t materialBits;
    // Set for ambient and emission, the two material colours that enter the scene colour: emission
    // plus material ambient times light model ambient.
    uint32_t lightingBits;
    // Handed straight to swUpdateMaterialProducts and not kept in a dirty word.
    uint32_t productBits;
};
// This table also decides which pnames glMaterial accepts. A new one needs a row here, a case in
// StoreMaterial and a shape in kMaterialParams. The GL_AMBIENT_AND_DIFFUSE row is the union of the
// two single rows.
constexpr MaterialEffect kMaterialEffects[] = {
    {GL_AMBIENT, kLightDirtyAmbient, kMaterialDirtyAmbient, kLightingDirtySceneColor, kSwProductAmbient},
    {GL_DIFFUSE, kLightDirtyDiffuse, kMaterialDirtyDiffuse, 0, kSwProductDiffuse},
    {GL_SPECULAR, kLightDirtySpecular, kMaterialDirtySpecular, 0, kSwProductSpecular},
    {GL_EMISSION, 0, kMaterialDirtyEmission, kLightingDirtySceneColor, kSwProductEmission},
    {GL_SHININESS, 0, kMaterialDirtyShininess, 0, kSwProductShininess},
    {GL_AMBIENT_AND_DIFFUSE, kLightDirtyAmbient | kLightDirtyDiffuse, kMaterialDirtyAmbient | kMaterialDirtyDiffuse,
     kLightingDirtySceneColor, kSwProductAmbient | kSwProductDiffuse},
    {GL_COLOR_INDEXES, 0, 0, 0, kSwProductIndexes},
};

const MaterialEffect* EffectOf(GLenum pname) {
    for (const MaterialEffect& e : kMaterialEffects)
        if (e.pname == pname) return &e;
    return nullptr;
}

void StoreMaterial(GLContext* c, MaterialRecord& m, GLenum pname, const GLfloat* p) {
    switch (pname) {
    case GL_AMBIENT: std::memcpy(m.ambient, p, sizeof m.ambient); break;
    case GL_DIFFUSE: std::memcpy(m.diffuse, p, sizeof m.diffuse); break;
    case GL_SPECULAR: std::memcpy(m.specular, p, sizeof m.specular); break;
    case GL_EMISSION: swScaleColor(c, m.emission, p); break;
    case GL_SHININESS: m.shininess = p[0]; break;
    case GL_AMBIENT_AND_DIFFUSE:
        std::memcpy(m.ambient, p, sizeof m.ambient);
        std::memcpy(m.diffuse, p, sizeof m.diffuse);
        break;
    case GL_COLOR_INDEXES:
        // The caller's order is ambient, diffuse, specular, but the record keeps specular before
        // diffuse. The words are therefore assigned one by one, and a block copy would swap the
        // last two.
        m.ambientIndex = p[0];
        m.diffuseIndex = p[1];
        m.specularIndex = p[2];
        break;
    default: break;
    }
}

}  // namespace

void gcMaterialfv(GLenum face, GLenum pname, const GLfloat* params) {
    GLContext* c = gcCurrentContext();
    if (!c) return;
    // glMaterial is legal between glBegin and glEnd, so its argument checks come first.
    const MaterialEffect* effect = EffectOf(pname);
    if ((face != GL_FRONT && face != GL_BACK && face != GL_FRONT_AND_BACK) || !effect)
        return gcSetError(GL_INVALID_ENUM);
    if (pname == GL_SHININESS && !(params[0] >= 0.0f && params[0] <= 128.0f)) return gcSetError(GL_INVALID_VALUE);

    GcState& g = c->gl;
    GcLightingState& l = g.lighting;
    // Inside a primitive the group is not marked; the in-primitive procedure is told instead. It
    // runs before the stores below, so the records still hold the old material when it is called.
    if (InsideBegin(c)) {
        if (l.inPrimitive && l.inPrimitive->material) l.inPrimitive->material(c, face, pname, params);
    } else {
        gcMarkGroup(c, VALIDATE_LIGHTING);
    }
    const bool back = face != GL_FRONT, front = face != GL_BACK;
    if (back) StoreMaterial(c, g.backMaterial, pname, params);
    if (front) StoreMaterial(c, g.frontMaterial, pname, params);
    OrEveryLight(c, effect->lightBits);
    l.materialDirty |= effect->materialBits;
    l.lightingDirty |= effect->lightingBits;

    // The products are updated after the stores, so the records already hold the new values.
    if (back) swUpdateMaterialProducts(c, kSwFaceBack, effect->productBits);
    if (front) swUpdateMaterialProducts(c, kSwFaceFront, effect->productBits);
    // A tracked component has to follow the current colour and not the value just written, so the
    // hook runs again after the store.
    if (Enabled(c, kEnableColorMaterial)) {
        SyncCurrentAttributes(c);
        ColorMaterialHook(c);
    }
    // Set for each accepted pname, including those such as GL_SHININESS whose table row has no
    // lighting bits.
    l.lightingDirty |= kLightingDirtySetup;
    if (c->generation == 1 && c->options.hwVertexPathEnabled && Enabled(c, kEnableLighting) && g.lightModelTwoSide)
        gcRecomputeFrontBackEqual(c);
}

void gcMaterialiv(GLenum face, GLenum pname, const GLint* params) {
    float v[4] = {};
    IntsToFloats(kMaterialParams, pname, params, v);
    gcMaterialfv(face, pname, v);
}

void gcMaterialf(GLenum face, GLenum pname, GLfloat param) {
    // Shininess is the only material pname with a single value; any other would read past param.
    // There is no begin test, because glMaterial is legal inside a primitive.
    if (pname != GL_SHININESS) return gcSetError(GL_INVALID_ENUM);
    gcMaterialfv(face, pname, &param);
}

void gcMateriali(GLenum face, GLenum pname, GLint param) { gcMaterialf(face, pname, static_cast<float>(param)); }

void gcColorMaterial(GLenum face, GLenum mode) {
    GLContext* c = gcCurrentContext();
    if (!c) return;
    if (InsideBegin(c)) return gcSetError(GL_INVALID_OPERATION);
    const bool faceOk = face == GL_FRONT || face == GL_BACK || face == GL_FRONT_AND_BACK;
    const bool modeOk = mode == GL_AMBIENT || mode == GL_DIFFUSE || mode == GL_SPECULAR || mode == GL_EMISSION ||
                        mode == GL_AMBIENT_AND_DIFFUSE;
    if (!faceOk || !modeOk) return gcSetError(GL_INVALID_ENUM);
    GcState& g = c->gl;
    GcLightingState& l = g.lighting;
    // Face and mode are stored even while colour material is disabled, so they are in place when
    // it is enabled. The work below is needed only while it is on.
    g.colorMaterialFace = face;
    g.colorMaterialMode = mode;
    if (Enabled(c, kEnableColorMaterial)) {
        // Comes after the stores, so the choice of procedures sees the new face and mode.
        swPickLightingProcs(c);
        SyncCurrentAttributes(c);
        ColorMaterialHook(c);
        gcMarkGroup(c, VALIDATE_LIGHTING);
        l.lightingDirty |= kLightingDirtySceneColor;
        l.materialDirty = kMaterialDirtyAll;
        OrEveryLight(c, kLightDirtyAmbient | kLightDirtyDiffuse | kLightDirtySpecular);
        l.lightingDirty |= kLightingDirtySetup;
        // Tracking one face makes the materials differ per vertex, so GL_FRONT or GL_BACK gives 0
        // without a comparison. GL_FRONT_AND_BACK compares the records after the hook has run.
        if (Enabled(c, kEnableLighting) && g.lightModelTwoSide && c->options.hwVertexPathEnabled)
            l.frontBackMaterialsEqual = face == GL_FRONT_AND_BACK ? gcMaterialsEqual(c) : 0;
    }
    MarkFragmentParameters(c);
}

// --- Fog ------------------------------------------------------------------

namespace {

// Derives two forms of the stored fog colour: one rescaled to the colour-buffer range and one in
// bytes. Alpha is left out of both.
void DeriveFogColor(GLContext* c) {
    GcState& g = c->gl;
    const GcConversions& conv = g.conv;
    for (int i = 0; i < 3; ++i) {
        g.lighting.fogColorScaled[i] = g.fog.color[i] * conv.rangeQuotient[i];
        const float byte = g.fog.color[i] * conv.framebufferRangeInverse[i] * 255.0f;
        // Clamps before the cast, since converting a float outside the byte range is undefined;
        // NaN fails the first test and gives 0. The cast truncates, so 127.5 becomes 127.
        g.lighting.fogColorBytes[i] = static_cast<uint8_t>(byte > 0.0f ? (byte < 255.0f ? byte : 255.0f) : 0.0f);
    }
}

uint32_t IndexMask(const GLContext* c) {
    if (c->gl.conv.indexRangeMask) return c->gl.conv.indexRangeMask;
    const int32_t bits = c->formatRecord.colorBits;
    // Eight colour bits give (1 << 8) - 1 = 255. Counts of 0 or less, or of 32 and up, take the
    // full mask, because a shift by 32 or more is undefined.
    return bits <= 0 || bits >= 32 ? ~0u : (1u << bits) - 1;
}

// The float converted toward zero, as an integer; 0 where no int32 holds it.
int32_t TruncToInt(float v) {
    if (!(v > -2147483648.0f && v < 2147483648.0f)) return 0;
    return static_cast<int32_t>(v);
}

}  // namespace

void gcFogfv(GLenum pname, const GLfloat* params) {
    GLContext* c = gcCurrentContext();
    if (!c) return;
    if (InsideBegin(c)) return gcSetError(GL_INVALID_OPERATION);
    GcState& g = c->gl;
    GcFogState& fog = g.fog;
    const float v = params[0];
    switch (pname) {
    case GL_FOG_COORDINATE_SOURCE: {
        const GLenum source = static_cast<GLenum>(TruncToInt(v));
        if (source != GL_FOG_COORDINATE && source != GL_FRAGMENT_DEPTH) return gcSetError(GL_INVALID_ENUM);
        fog.coordSource = source;
        break;
    }
    case GL_FOG_INDEX: {
        // The index wraps into the mask and is not refused. With mask 255, 300.0 becomes 44 and
        // -1.0 becomes 255.
        const uint32_t index = static_cast<uint32_t>(TruncToInt(v)) & IndexMask(c);
        g.lighting.fogIndexByte = static_cast<uint8_t>(index);
        fog.index = static_cast<float>(index);
        break;
    }
    case GL_FOG_DENSITY:
        if (!(v >= 0.0f)) return gcSetError(GL_INVALID_VALUE);
        fog.density = v;
        break;
    case GL_FOG_START:
        fog.start = v;
        break;
    case GL_FOG_END:
        fog.end = v;
        break;
    case GL_FOG_MODE: {
        const GLenum mode = EnumOf(v);
        if (mode != GL_EXP && mode != GL_EXP2 && mode != GL_LINEAR) return gcSetError(GL_INVALID_ENUM);
        fog.mode = mode;
        break;
    }
    case GL_FOG_COLOR: {
        // Clamped to 0 to 1 first, then scaled to framebuffer units. DeriveFogColor reads
        // fog.color, so it comes last.
        float clamped[4];
        swClampColor01(c, clamped, params);
        swScaleColor(c, fog.color, clamped);
        DeriveFogColor(c);
        break;
    }
    default:
        return gcSetError(GL_INVALID_ENUM);
    }
    // Runs after any accepted fog change, so switching to GL_LINEAR picks up a start and end set
    // earlier in another mode. Start 10 and end 60 give 1 / 50 = 0.02. In the other modes the
    // scale keeps its last value.
    if (fog.mode == GL_LINEAR) fog.scale = fog.end == fog.start ? 0.0f : 1.0f / (fog.end - fog.start);
    gcMarkGroup(c, VALIDATE_FOG);
    gcMarkGeneralChange(c);
    MarkFragmentParameters(c);
}

void gcFogiv(GLenum pname, const GLint* params) {
    float v[4] = {};
    IntsToFloats(kFogParams, pname, params, v);
    gcFogfv(pname, v);
}

void gcFogf(GLenum pname, GLfloat param) {
    // GL_FOG_COLOR is the one fog pname left out, since it needs four floats.
    if (RefuseScalar(pname,
                     {GL_FOG_MODE, GL_FOG_DENSITY, GL_FOG_START, GL_FOG_END, GL_FOG_INDEX, GL_FOG_COORDINATE_SOURCE}))
        return;
    gcFogfv(pname, &param);
}

// Enums survive the trip through float, which holds integers exactly up to 2^24: GL_EXP2 is 2049
// and comes back from EnumOf as 2049.
void gcFogi(GLenum pname, GLint param) { gcFogf(pname, static_cast<float>(param)); }

// Writes only the slots of these commands and leaves the rest of the table as it was. Each cell
// must get the function whose signature matches its slot, because callers go through the table.
void gcFillLightingDispatch(DispatchTable& t) {
    t.cells[kSlot_Lightf] = dispCell(&gcLightf);
    t.cells[kSlot_Lightfv] = dispCell(&gcLightfv);
    t.cells[kSlot_Lighti] = dispCell(&gcLighti);
    t.cells[kSlot_Lightiv] = dispCell(&gcLightiv);
    t.cells[kSlot_LightModelf] = dispCell(&gcLightModelf);
    t.cells[kSlot_LightModelfv] = dispCell(&gcLightModelfv);
    t.cells[kSlot_LightModeli] = dispCell(&gcLightModeli);
    t.cells[kSlot_LightModeliv] = dispCell(&gcLightModeliv);
    t.cells[kSlot_Materialf] = dispCell(&gcMaterialf);
    t.cells[kSlot_Materialfv] = dispCell(&gcMaterialfv);
    t.cells[kSlot_Materiali] = dispCell(&gcMateriali);
    t.cells[kSlot_Materialiv] = dispCell(&gcMaterialiv);
    t.cells[kSlot_ColorMaterial] = dispCell(&gcColorMaterial);
    t.cells[kSlot_Fogf] = dispCell(&gcFogf);
    t.cells[kSlot_Fogfv] = dispCell(&gcFogfv);
    t.cells[kSlot_Fogi] = dispCell(&gcFogi);
    t.cells[kSlot_Fogiv] = dispCell(&gcFogiv);
}
