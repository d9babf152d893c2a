// Lights, light model, material, colour material and fog: the generic entry
// points and the derived words they keep. Light positions and spot
// directions are taken to eye space when they are set, and every colour the
// lighting sums is stored in framebuffer units, so the per-vertex code never
// converts.
#pragma once

#include <cstdint>

#include "include/gl_dispatch.h"

struct GLContext;
struct SwInPrimitiveProcs;

constexpr uint32_t kGcMaxLights = 8;

// lightDirty bits of each light (a material change sets its product's bit in every light).
constexpr uint32_t kLightDirtyAmbient = 0x1;
constexpr uint32_t kLightDirtyDiffuse = 0x2;
constexpr uint32_t kLightDirtySpecular = 0x4;
constexpr uint32_t kLightDirtyPosition = 0x8;
constexpr uint32_t kLightDirtySpotDirection = 0x10;
constexpr uint32_t kLightDirtyAttenuation = 0x20;
// lightSpotDirty bits.
constexpr uint32_t kLightSpotDirtyExponent = 0x1;
constexpr uint32_t kLightSpotDirtyCutoff = 0x2;
// materialDirty bits (the core's own order; the products recompute takes its own).
constexpr uint32_t kMaterialDirtyShininess = 0x1;
constexpr uint32_t kMaterialDirtyEmission = 0x2;
constexpr uint32_t kMaterialDirtyAmbient = 0x4;
constexpr uint32_t kMaterialDirtyDiffuse = 0x8;
constexpr uint32_t kMaterialDirtySpecular = 0x10;
constexpr uint32_t kMaterialDirtyAll = 0x1F;
// lightingDirty bits.
constexpr uint32_t kLightingDirtySceneColor = 0x1;  // light-model ambient or a material colour of the scene colour
constexpr uint32_t kLightingDirtySetup = 0x4;       // two-sided lighting or the material set-up
// fragmentDirty bit: a parameter a fragment program reads changed.
constexpr uint32_t kFragmentDirtyParameters = 0x2;
// lightingPathFlags bits.
constexpr uint32_t kLightingPathFog = 0x1;
constexpr uint32_t kLightingPathTwoSided = 0x2;
constexpr uint32_t kLightingPathSecondaryColor = 0x4;

using LightingHook = void (*)(GLContext* context);

// The lighting and fog words beside the GL values proper: what changed since
// the back end last looked, the lighting-path flags, and the fog colour in
// the forms the span and command paths want.
struct GcLightingState {
    uint32_t lightDirty[kGcMaxLights];
    uint32_t lightSpotDirty[kGcMaxLights];
    uint32_t materialDirty;
    uint32_t lightingDirty;
    uint32_t fragmentDirty;
    uint32_t lightingPathFlags;
    uint8_t frontBackMaterialsEqual;  // Gen1 two-sided lighting: one material serves both faces
    float fogColorScaled[3];          // fog colour in colour-buffer units
    uint8_t fogColorBytes[3];         // fog colour as 0-255 bytes, truncated
    uint8_t fogIndexByte;
    // No-operation until a back end replaces them.
    LightingHook colorMaterialHook;  // after colour-material and material changes
    LightingHook materialHook;
    // The software pipeline's procedures for a primitive in progress; null when it has none.
    const SwInPrimitiveProcs* inPrimitive;
};

// Creation defaults of the words above (hooks to the no-operation procedure).
void gcInitLightingState(GLContext* context);
// Puts the lighting and fog entry points into a template DispatchTable.
void gcFillLightingDispatch(DispatchTable& table);
// 1 when the 23 words of the front and back materials are equal.
uint8_t gcMaterialsEqual(const GLContext* context);
// Gen1: frontBackMaterialsEqual for the state as it stands (0 unless
// two-sided lighting is on and colour material, if on, feeds both faces).
void gcRecomputeFrontBackEqual(GLContext* context);

// The entry points (the context is the calling thread's current one).
void gcLightfv(GLenum light, GLenum pname, const GLfloat* params);
void gcLightiv(GLenum light, GLenum pname, const GLint* params);
void gcLightf(GLenum light, GLenum pname, GLfloat param);
void gcLighti(GLenum light, GLenum pname, GLint param);
void gcLightModelfv(GLenum pname, const GLfloat* params);
void gcLightModeliv(GLenum pname, const GLint* params);
void gcLightModelf(GLenum pname, GLfloat param);
void gcLightModeli(GLenum pname, GLint param);
void gcMaterialfv(GLenum face, GLenum pname, const GLfloat* params);
void gcMaterialiv(GLenum face, GLenum pname, const GLint* params);
void gcMaterialf(GLenum face, GLenum pname, GLfloat param);
void gcMateriali(GLenum face, GLenum pname, GLint param);
void gcColorMaterial(GLenum face, GLenum mode);
void gcFogfv(GLenum pname, const GLfloat* params);
void gcFogiv(GLenum pname, const GLint* params);
void gcFogf(GLenum pname, GLfloat param);
void gcFogi(GLenum pname, GLint param);
