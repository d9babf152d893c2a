// Enable flags: glEnable, glDisable and glIsEnabled. Each capability is one
// bit of an enable word; switching it marks the validation groups that read
// it, and a few capabilities also re-pick procedures, switch programs or call
// back-end hooks. Every other part of the driver reads the words directly.
#pragma once

#include <cstdint>

#include "include/gl_dispatch.h"

struct GLContext;
struct ProgramObject;

// Bits of the first enable word (GcState::enables).
constexpr uint32_t kEnableAlphaTest = 1u << 0;
constexpr uint32_t kEnableBlend = 1u << 1;
constexpr uint32_t kEnableIndexLogicOp = 1u << 2;
constexpr uint32_t kEnableColorLogicOp = 1u << 3;
// kEnableDither (bit 4) is in gl_state.h with the defaults.
constexpr uint32_t kEnableLighting = 1u << 5;
constexpr uint32_t kEnableColorMaterial = 1u << 6;
constexpr uint32_t kEnablePointSmooth = 1u << 7;
constexpr uint32_t kEnablePointSprite = 1u << 8;
constexpr uint32_t kEnableLineSmooth = 1u << 9;
constexpr uint32_t kEnableLineStipple = 1u << 10;
constexpr uint32_t kEnablePolygonSmooth = 1u << 11;
constexpr uint32_t kEnablePolygonStipple = 1u << 12;
constexpr uint32_t kEnableCullFace = 1u << 13;
constexpr uint32_t kEnablePolygonOffsetPoint = 1u << 14;
constexpr uint32_t kEnablePolygonOffsetLine = 1u << 15;
constexpr uint32_t kEnablePolygonOffsetFill = 1u << 16;
// kEnableMultisample (bit 17) is in gl_state.h with the defaults.
constexpr uint32_t kEnableSampleAlphaToCoverage = 1u << 18;
constexpr uint32_t kEnableSampleAlphaToOne = 1u << 19;
constexpr uint32_t kEnableSampleCoverage = 1u << 20;
constexpr uint32_t kEnableDepthTest = 1u << 21;
constexpr uint32_t kEnableFog = 1u << 22;
constexpr uint32_t kEnableScissorTest = 1u << 23;
constexpr uint32_t kEnableStencilTest = 1u << 24;
constexpr uint32_t kEnableNormalize = 1u << 25;
constexpr uint32_t kEnableAutoNormal = 1u << 26;
constexpr uint32_t kEnableVertexBlend = 1u << 27;
constexpr uint32_t kEnableColorSum = 1u << 28;
constexpr uint32_t kEnableRescaleNormal = 1u << 29;
constexpr uint32_t kEnableWeightSumUnity = 1u << 30;
constexpr uint32_t kEnablePnTriangles = 1u << 31;

// Bits of the second enable word (EnableState::enableFlags2).
constexpr uint32_t kEnable2WeightArray = 1u << 0;
constexpr uint32_t kEnable2TextureEnv = 1u << 1;          // set by the texture environment
constexpr uint32_t kEnable2VertexProgramAny = 1u << 2;    // ARB program or EXT shader
constexpr uint32_t kEnable2VertexProgram = 1u << 3;
constexpr uint32_t kEnable2VertexShader = 1u << 4;
constexpr uint32_t kEnable2FragmentAny = 1u << 5;         // fragment program or shader
constexpr uint32_t kEnable2FragmentLitColors = 1u << 6;   // the fragment path reads the lit colours
constexpr uint32_t kEnable2FragmentProgram = 1u << 7;
constexpr uint32_t kEnable2FragmentProperty0 = 1u << 8;   // copies of the bound program's bytes 0, 2, 1
constexpr uint32_t kEnable2FragmentProperty2 = 1u << 9;
constexpr uint32_t kEnable2FragmentProperty1 = 1u << 10;
constexpr uint32_t kEnable2FragmentShader = 1u << 11;
constexpr uint32_t kEnable2FragmentShaderFlag = 1u << 12;

// Bits of a texture unit's enable word.
constexpr uint32_t kTexEnable1D = 1u << 0;
constexpr uint32_t kTexEnable2D = 1u << 1;
constexpr uint32_t kTexEnableGenS = 1u << 2;  // T, R, Q follow
constexpr uint32_t kTexEnable3D = 1u << 6;
constexpr uint32_t kTexEnableCubeMap = 1u << 7;
constexpr uint32_t kTexEnable85B3 = 1u << 8;
constexpr uint32_t kTexEnableTargets = kTexEnable1D | kTexEnable2D | kTexEnable3D | kTexEnableCubeMap | kTexEnable85B3;

constexpr uint32_t kEnableTextureUnits = 8;

struct EnableState {
    uint32_t enableFlags2;
    uint32_t textureEnables[kEnableTextureUnits];
    uint32_t lightEnables;      // bit i: GL_LIGHTi
    uint32_t clipPlaneEnables;  // bit i: GL_CLIP_PLANEi
    uint16_t map1Enables, map2Enables;
    // Bit 0 while the unit has any texture target on; two words per unit
    // because the back ends keep a second word of their own beside it.
    uint32_t textureUnitEnabled[2 * kEnableTextureUnits];
    uint32_t textureUnitsInUse;  // one more than the highest unit that ever had a target on
    uint32_t activeTexture;      // the unit the texture enables act on
    const ProgramObject* activeVertexProgram;
};

// Creation defaults (everything off; GL_DITHER and multisampling are set by
// the context defaults).
void gcInitEnableState(GLContext* context);
// Puts glEnable, glDisable and glIsEnabled into a template DispatchTable.
void gcFillEnableDispatch(DispatchTable& table);

// What glIsEnabled gives for `cap`, without recording anything: false when
// `cap` is no capability, else true with the value in *value (for glGet).
bool gcIsEnabledState(const GLContext* context, GLenum cap, bool* value);

// The Gen1 colour-form step for the enables as they stand (after a pop
// restored them): the lit set while lighting or colour material is on, the
// plain set otherwise.
void gcPickColorVariantForState(GLContext* context);

// The entry points (the context is the calling thread's current one).
void gcEnable(GLenum cap);
void gcDisable(GLenum cap);
GLboolean gcIsEnabled(GLenum cap);
