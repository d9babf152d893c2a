#include "opengl/gen1/tcl_state.h"

#include <GL/gl.h>

#include <cfloat>
#include <cstring>

#include "opengl/core/enables.h"
#include "opengl/gen1/gen1_state.h"
#include "opengl/gen1/patch_list.h"
#include "opengl/gen1/state_emit.h"
#include "opengl/gen1/tcl_matrices.h"
#include "opengl/shell/glcontext.h"
#include "opengl/swpipe/lighting.h"

namespace {

constexpr uint32_t kUserClipPlanes = 6;
constexpr uint32_t kAllClipPlanes = (1u << kUserClipPlanes) - 1;
// Registers of the control block and the material.
constexpr uint32_t kMaterialEmission = 0x884;
constexpr uint32_t kMaterialAmbient = 0x888;
constexpr uint32_t kLightingControl = 0x894;
constexpr uint32_t kStreamForm = 0x8000;  // the header writes one register many times
constexpr uint32_t kControlBlockWords = 12 + 7;
constexpr uint32_t kLightWords = 23;
constexpr uint32_t kLightScalarWords = 5;

uint32_t Bits(float f) {
    uint32_t w;
    std::memcpy(&w, &f, 4);
    return w;
}

bool Room(GLContext* c, uint32_t words) {
    gen1ReserveCommandSpace(c, words, 0);
    return c->cb.cursor && c->cb.end - c->cb.cursor >= static_cast<ptrdiff_t>(words);
}

// Selects a vector (0x880) or scalar (0x882) slot and streams the words
// through the data register that follows it.
void MemoryWrite(GLContext* c, uint32_t slotRegister, uint32_t slotWord, const uint32_t* words, uint32_t count) {
    if (!Room(c, count + 3)) return;
    uint32_t* out = c->cb.cursor;
    out[0] = slotRegister;
    out[1] = slotWord;
    out[2] = ((count - 1) << 16) | kStreamForm | (slotRegister + 1);
    std::memcpy(out + 3, words, count * 4);
    c->cb.cursor = out + 3 + count;
}

void VectorWrite(GLContext* c, uint32_t slotWord, const float* v, uint32_t count) {
    uint32_t words[kLightWords];
    std::memcpy(words, v, count * 4);
    MemoryWrite(c, gen1reg::kTclVectorSlot, slotWord, words, count);
}

void WriteRegisters(GLContext* c, uint32_t first, const uint32_t* values, uint32_t count) {
    if (!Room(c, count + 1)) return;
    uint32_t* out = c->cb.cursor;
    out[0] = gen1Header(first, count);
    std::memcpy(out + 1, values, count * 4);
    c->cb.cursor = out + 1 + count;
}

void WriteTclControl(GLContext* c) {
    const uint32_t value = gen1Backend(c)->shadow.tclControl;
    WriteRegisters(c, gen1reg::kTclControl, &value, 1);
}

void MarkTclControl(GLContext* c) { gen1Backend(c)->registerDirty |= gen1dirty::kTclControl; }

// Which material colours colour material replaces by the current colour.
struct Tracked {
    bool ambient, diffuse, specular, emission;
    uint32_t code;  // the lighting control word's field
};
Tracked TrackedColors(const GLContext* c) {
    if (!(c->gl.enables & kEnableColorMaterial)) return {false, false, false, false, 0};
    switch (c->gl.colorMaterialMode) {
    case GL_AMBIENT: return {true, false, false, false, 1};
    case GL_DIFFUSE: return {false, true, false, false, 2};
    case GL_SPECULAR: return {false, false, true, false, 4};
    case GL_EMISSION: return {false, false, false, true, 5};
    default: return {true, true, false, false, 3};  // GL_AMBIENT_AND_DIFFUSE
    }
}

const LightRecord* Lights(const GLContext* c) { return static_cast<const LightRecord*>(c->blocks.lightRecords); }

// Two-sided, local viewer and separate specular in bits 0-2, the tracked
// colours in bits 4-6, the enabled lights in bits 8-15.
uint32_t LightingControl(const GLContext* c, const Tracked& t) {
    const GcState& g = c->gl;
    uint32_t word = (g.lightModelTwoSide ? 1u : 0) | (g.lightModelLocalViewer ? 2u : 0) |
                    (g.lightModelSeparateSpecular ? 4u : 0) | t.code << 4;
    return word | (g.en.lightEnables & 0xFF) << 8;
}

// One light: its ambient, diffuse and specular terms (the light x material
// products, or the light's own colour where the vertex colour stands for
// the material), eye position, eye-space spot direction and attenuation;
// then its scalars: spot exponent, spot cosine (-1 without a spot), the
// material's shininess, the range (always the largest float) and the
// reciprocal of the constant attenuation.
void EmitLight(GLContext* c, const SwDerivedLight& d, uint32_t index, const Tracked& t) {
    const LightRecord& l = *d.light;
    float v[kLightWords];
    const float* terms[3] = {t.ambient ? l.ambient : d.products[0][0], t.diffuse ? l.diffuse : d.products[0][1],
                             t.specular ? l.specular : d.products[0][2]};
    for (uint32_t k = 0; k < 3; ++k) std::memcpy(v + 4 * k, terms[k], 16);
    std::memcpy(v + 12, d.eyePosition, 16);
    std::memcpy(v + 16, d.spotDirection, 16);
    v[20] = d.constantAttenuation;
    v[21] = d.linearAttenuation;
    v[22] = d.quadraticAttenuation;
    VectorWrite(c, (tclmem::kLight0 + index) | tclmem::kLightFlag, v, kLightWords);
    const uint32_t s[kLightScalarWords] = {Bits(d.spot ? d.spotExponent : 0.0f), Bits(d.spot ? d.spotCosine : -1.0f),
                                           Bits(c->gl.frontMaterial.shininess), Bits(FLT_MAX),
                                           Bits(d.constantReciprocal)};
    MemoryWrite(c, gen1reg::kTclScalarSlot, (tclmem::kLightScalars0 + index) | tclmem::kLightFlag, s,
                kLightScalarWords);
}

// The material (with a tracked colour the chip rebuilds the scene colour
// from emission, ambient and diffuse; otherwise the scene vector carries
// the emission), the lighting control word, the scene and ambient vectors
// and every enabled light.
void EmitLightingBlock(GLContext* c) {
    const GcState& g = c->gl;
    const Tracked t = TrackedColors(c);
    const MaterialRecord& m = g.frontMaterial;
    uint32_t material[12];
    std::memcpy(material, m.emission, 16);
    std::memcpy(material + 4, m.ambient, 16);
    std::memcpy(material + 8, m.diffuse, 16);
    if (t.code)
        WriteRegisters(c, kMaterialEmission, material, 12);
    else
        WriteRegisters(c, kMaterialAmbient, material + 4, 8);
    const uint32_t control = LightingControl(c, t);
    WriteRegisters(c, kLightingControl, &control, 1);
    VectorWrite(c, tclmem::kSceneVector | tclmem::kStateFlag, c->swLight.materials[0].sceneColor, 4);
    VectorWrite(c, tclmem::kAmbientVector | tclmem::kStateFlag, t.code ? g.currentColor : g.lightModelAmbient, 4);
    const LightRecord* lights = Lights(c);
    if (!lights) return;
    for (const SwDerivedLight* d = c->swLight.enabledLights; d; d = d->next) {
        const ptrdiff_t index = d->light - lights;
        if (index >= 0 && index < 8) EmitLight(c, *d, static_cast<uint32_t>(index), t);
    }
}

// (0, first, second, 0): the fog factor is first + second x eye z (EXP and
// EXP2 take the exponent of it); the sign follows the projection's
// direction.
void EmitFogVector(GLContext* c) {
    const GcFogState& f = c->gl.fog;
    const float sign = gen1Backend(c)->tcl.fogSign ? -1.0f : 1.0f;
    float v[4] = {0, 0, 0, 0};
    switch (f.mode) {
    case GL_EXP: v[2] = sign * f.density; break;
    case GL_EXP2: v[2] = -f.density * f.density; break;
    default:
        v[1] = f.end * f.scale;
        v[2] = sign * f.scale;
        break;
    }
    VectorWrite(c, tclmem::kFogVector | tclmem::kStateFlag, v, 4);
}

void EmitClipPlane(GLContext* c, uint32_t i) {
    if (!c->view.eyeClipPlanes) return;
    VectorWrite(c, (tclmem::kClipPlane0 + i) | tclmem::kStateFlag, c->view.eyeClipPlanes[i], 4);
}

}  // namespace

void gen1ResetTclState(GLContext* context) {
    Gen1Tcl& t = gen1Backend(context)->tcl;
    std::memset(t.control897, 0, sizeof t.control897);
    t.control89B = 0;
    std::memset(t.packed, 0, sizeof t.packed);
    for (uint32_t& s : t.scalars) s = Bits(1.0f);
    t.clipPlanesChanged = kAllClipPlanes;
    t.fogSign = 0;
}

void gen1EmitTclState(GLContext* context) {
    if (!Room(context, kControlBlockWords)) return;
    Gen1Backend* b = gen1Backend(context);
    const Gen1Tcl& t = b->tcl;
    const RegisterShadow& s = b->shadow;
    uint32_t* out = context->cb.cursor;
    const uint32_t block[] = {gen1Header(gen1reg::kTclOutput, 11),
                              s.tclOutput[0], s.tclOutput[1], t.control897[0], t.control897[1], s.tclControl,
                              t.texCoordSources, t.control89B, t.packed[0], t.packed[1], t.packed[2], t.packed[3],
                              gen1reg::kTclScalarSlot, tclmem::kControlScalars | tclmem::kStateFlag,
                              (3u << 16) | kStreamForm | gen1reg::kTclScalarData,
                              t.scalars[0], t.scalars[1], t.scalars[2], t.scalars[3]};
    static_assert(sizeof block / 4 == kControlBlockWords);
    std::memcpy(out, block, sizeof block);
    context->cb.cursor = out + kControlBlockWords;
    const uint32_t enables = context->gl.enables;
    if (enables & kEnableLighting) EmitLightingBlock(context);
    if (enables & kEnableFog) EmitFogVector(context);
    for (uint32_t i = 0; i < kUserClipPlanes; ++i)
        if (context->gl.en.clipPlaneEnables & (1u << i)) EmitClipPlane(context, i);
    gen1EmitStoredTransform(context);
}

void gen1TclEmitLighting(GLContext* context) {
    gen1DeriveSpecularState(context);
    if (context->gl.enables & kEnableLighting) EmitLightingBlock(context);
}

void gen1TclEmitFog(GLContext* context) {
    gen1DeriveFogState(context);
    uint32_t& control = gen1Backend(context)->shadow.tclControl;
    control &= ~kTclFogMask;
    if (context->gl.enables & kEnableFog) {
        const GLenum mode = context->gl.fog.mode;
        control |= mode == GL_EXP ? kTclFogExp : mode == GL_EXP2 ? kTclFogExp2 : kTclFogLinear;
        EmitFogVector(context);
    }
    MarkTclControl(context);
}

void gen1TclEmitCulling(GLContext* context) {
    gen1DeriveCullState(context);
    // The T&L unit culls by window winding: the front face's winding for
    // GL_FRONT, the other one for GL_BACK.
    uint32_t bits = kTclCullNone;
    if (context->gl.enables & kEnableCullFace) {
        const GLenum face = context->gl.polygon.cullFace;
        const bool frontClockwise = context->gl.polygon.frontFace == GL_CW;
        const uint32_t front = frontClockwise ? kTclCullClockwise : kTclCullCounterClockwise;
        const uint32_t back = frontClockwise ? kTclCullCounterClockwise : kTclCullClockwise;
        bits = face == GL_FRONT ? front : face == GL_BACK ? back : front | back;
    }
    uint32_t& control = gen1Backend(context)->shadow.tclControl;
    control = (control & ~kTclCullMask) | bits;
    MarkTclControl(context);
}

void gen1TclEmitUserClipPlanes(GLContext* context) {
    Gen1Backend* b = gen1Backend(context);
    uint32_t& changed = context->validation.sub.clipPlanesDirty;
    const uint32_t planes = (changed | b->tcl.clipPlanesChanged) & kAllClipPlanes;
    uint32_t& control = b->shadow.tclControl;
    for (uint32_t i = 0; i < kUserClipPlanes; ++i) {
        if (!(planes & (1u << i))) continue;
        if (context->gl.en.clipPlaneEnables & (1u << i)) {
            control |= kTclClipPlane0 << i;
            EmitClipPlane(context, i);
        } else {
            control &= ~(kTclClipPlane0 << i);
        }
    }
    WriteTclControl(context);
    changed = 0;
    b->tcl.clipPlanesChanged = 0;
}
