// Fixed-function lighting of the host vertex pipeline: the records derived
// from the lights, materials and light model (one per enabled light, one per
// face), the per-vertex lighting procs and their pickers, and colour
// material. Every colour here is in framebuffer units except the material
// ambient, diffuse and specular and the current colour, which stay in GL
// units; a product of the two is therefore in framebuffer units.
#pragma once

#include <cstdint>

#include "include/gl_dispatch.h"
#include "opengl/core/power_tables.h"

struct GLContext;
struct LightRecord;
struct MaterialRecord;
struct SwVertex;

constexpr uint32_t kSwMaxLights = 8;
constexpr uint32_t kSwVertexUnits = 4;

// Product rows of a light, per face.
constexpr uint32_t kSwProductRowAmbient = 0;
constexpr uint32_t kSwProductRowDiffuse = 1;
constexpr uint32_t kSwProductRowSpecular = 2;

// One enabled light as the lighting procs read it (SwLightRecord).
struct SwDerivedLight {
    float products[2][3][4];       // [face][ambient, diffuse, specular]: light colour x material colour
    const LightRecord* light;
    float constantAttenuation, linearAttenuation, quadraticAttenuation;
    float spotExponent;            // of spotTable
    float eyePosition[4];
    float spotDirection[4];        // eye space, normalised; the core writes it with GL_SPOT_DIRECTION
    float spotCosine;
    float constantReciprocal;      // 1 / constant attenuation; 1 when that is 0
    float halfEye[4], lightEye[4];        // infinite light and viewer: H and L in eye space
    float halfObject[4], lightObject[4];  // the same in object space (modelview of unit 0)
    float indexSpecular, indexDiffuse;    // colour-index luminances
    SwDerivedLight* next;          // next enabled light
    PowerTable* spotTable;
    float spotThreshold, spotScale;
    uint8_t spot;                  // cutoff is not 180
    uint8_t perVertex;             // needs per-vertex L and H: spot, positional, or local viewer
};
// The state core allocates 272 bytes per light.
static_assert(sizeof(SwDerivedLight) <= 272);

// One face's derived material (SwMaterialRecord).
struct SwMaterialRecord {
    float sceneColor[4];           // light-model ambient x material ambient + emission
    float shininess;               // of specularTable
    PowerTable* specularTable;
    float specularThreshold, specularScale;
    float materialAlpha;           // diffuse alpha x alpha range, clamped
    float specularMinusAmbientIndex, diffuseMinusAmbientIndex;
};

// face 0 writes the vertex's front colour, 1 its back colour.
using SwLightProc = void (*)(GLContext* context, uint32_t face, SwVertex* vertex);
using SwColorMaterialApply = void (*)(GLContext* context, MaterialRecord* material, SwMaterialRecord* derived);

struct SwLightState {
    SwDerivedLight* enabledLights;
    SwMaterialRecord materials[2];  // front, back
    SwLightProc lightProc;          // the completion procs call it
    SwLightProc lightProcX87;       // the raster-position procs' form
    SwColorMaterialApply colorMaterialApply;
    // The one face colour material feeds; null material for GL_FRONT_AND_BACK.
    MaterialRecord* colorMaterialTarget;
    SwMaterialRecord* colorMaterialTargetDerived;
    uint8_t materialsEqual;
    // Set by a back end that wants object-space light and viewer vectors.
    uint8_t lightVectorOption;
    float objectViewer[kSwVertexUnits][3];
};

// The enabled-light list, the derived records and the products, rebuilt
// when the lighting group is dirty; always ends by picking the lighting procs.
void swValidateLights(GLContext* context);
// Installs the lighting proc words for the lights, light model, enables and CPU.
void swPickLightProcs(GLContext* context);
// Scene colour, specular table, material alpha and index differences of
// one face for the changed bits (the material-product bits of swpipe.h).
void swUpdateMaterialDerived(GLContext* context, const MaterialRecord* material, SwMaterialRecord* derived,
                             uint32_t changed);
// The light x material products of every enabled light for the faces' bits.
void swUpdateLightProducts(GLContext* context, uint32_t frontBits, uint32_t backBits);

// Drops the power-table references of the derived records (context teardown).
void swFreeLightState(GLContext* context);

// The lighting procs, by light kinds and CPU form.
void swLightGeneral(GLContext* context, uint32_t face, SwVertex* vertex);
void swLightInfiniteEye(GLContext* context, uint32_t face, SwVertex* vertex);
void swLightInfiniteObject(GLContext* context, uint32_t face, SwVertex* vertex);
void swLightGeneralSse(GLContext* context, uint32_t face, SwVertex* vertex);
void swLightInfiniteEyeSse(GLContext* context, uint32_t face, SwVertex* vertex);
void swLightInfiniteObjectSse(GLContext* context, uint32_t face, SwVertex* vertex);
void swLightGeneral3dnow(GLContext* context, uint32_t face, SwVertex* vertex);
void swLightInfiniteEye3dnow(GLContext* context, uint32_t face, SwVertex* vertex);
void swLightInfiniteObject3dnow(GLContext* context, uint32_t face, SwVertex* vertex);
void swLightGeneralSeparateSpecular(GLContext* context, uint32_t face, SwVertex* vertex);
void swLightInfiniteEyeSeparateSpecular(GLContext* context, uint32_t face, SwVertex* vertex);
void swLightInfiniteObjectSeparateSpecular(GLContext* context, uint32_t face, SwVertex* vertex);
// The lighting proc of an unlit state.
void swNoLight(GLContext* context, uint32_t face, SwVertex* vertex);

// The light vector from a vertex's eye position to the light (w compared with zero).
void swLightVector(float* out, const float* vertex, const float* light);
// v / |v| by the bit-pattern estimate and two Newton steps; zero stays zero.
void swNormalizeFast(float* out, const float* v);
