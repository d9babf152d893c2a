// The software pipeline's lighting services as the core calls them: the
// derived light record the core writes the eye-space spot direction into,
// the in-primitive procedure record, and recording stand-ins of the lighting
// re-pick and the material-product recompute (the real lighting code comes
// with the software pipeline).
#pragma once

#include <cstdint>

#include "include/gl_dispatch.h"

struct GLContext;

// One light's derived record; the core writes only the spot direction.
struct SwDerivedLight {
    float spotDirection[4];  // eye space, normalised
    uint8_t lightingPath[256];
};
static_assert(sizeof(SwDerivedLight) == 272);

// The procedures a primitive in progress needs; installed by the vertex-proc
// pickers while the software pipeline owns the primitive.
struct SwInPrimitiveProcs {
    void (*material)(GLContext* context, GLenum face, GLenum pname, const GLfloat* params);
};

// Material-product bits of swUpdateMaterialProducts (not the core's materialDirty order).
constexpr uint32_t kSwProductAmbient = 0x1;
constexpr uint32_t kSwProductDiffuse = 0x2;
constexpr uint32_t kSwProductSpecular = 0x4;
constexpr uint32_t kSwProductEmission = 0x8;
constexpr uint32_t kSwProductShininess = 0x10;
constexpr uint32_t kSwProductIndexes = 0x20;

constexpr uint32_t kSwFaceFront = 0;
constexpr uint32_t kSwFaceBack = 1;

// The derived record of light i (null before the state is created).
SwDerivedLight* swDerivedLight(GLContext* context, uint32_t light);
// Re-picks the colour procedures (unlit or lit, colour-material face and mode).
void swPickLightingProcs(GLContext* context);
// Recomputes the front (kSwFaceFront) or back material-light products for the changed bits.
void swUpdateMaterialProducts(GLContext* context, uint32_t face, uint32_t changed);

// What the stand-ins saw, in call order.
struct SwLightingCall {
    enum Kind : uint32_t { kPickLighting, kUpdateProducts } kind;
    uint32_t face, changed;
};
struct SwLightingLog {
    uint32_t count;
    SwLightingCall calls[16];  // the first 16
    void clear() { count = 0; }
};
SwLightingLog& swLightingLog();
