// The generic GL state a context carries: current vertex values, lighting,
// rasterisation, fragment operations and the conversion constants the entry
// points read instead of dividing. The GLContext embeds one GcState; the
// per-light records live in the context's lightRecords block.
#pragma once

#include <cstddef>
#include <cstdint>

#include "include/gl_dispatch.h"
#include "opengl/core/select_state.h"
#include "opengl/core/enables.h"
#include "opengl/core/current_values.h"
#include "opengl/core/lighting.h"
#include "opengl/core/primitive_state.h"
#include "opengl/core/raster_ops.h"

// Texture units the state keeps current coordinates for (the largest chip has 8).
constexpr uint32_t kGcMaxTextureUnits = 8;
constexpr uint32_t kGcMaxVertexUnits = 4;
// Vertex streams the stream enums can name; a generation offers fewer.
constexpr uint32_t kGcMaxVertexStreams = 8;

// One light, all floats. Colours are in framebuffer units; the position and
// spot direction as the application passed them, with the eye-space position
// beside.
struct LightRecord {
    float ambient[4];
    float diffuse[4];
    float specular[4];
    float position[4];
    float eyePosition[4];
    float spotDirection[4];  // fourth word 1.0
    float spotCutoff;
    float constantAttenuation, linearAttenuation, quadraticAttenuation;
    float spotExponent;
};
static_assert(sizeof(LightRecord) == 116);
static_assert(offsetof(LightRecord, spotCutoff) == 96);
static_assert(offsetof(LightRecord, spotExponent) == 112);

// One face's material. Ambient, diffuse and specular as passed; emission in
// framebuffer units.
struct MaterialRecord {
    float ambient[4];
    float diffuse[4];
    float specular[4];
    float emission[4];
    float shininess;
    float lighting[3];  // the lighting path's words: 0, 0, 1.0 at start
    float ambientIndex, specularIndex, diffuseIndex;
};
static_assert(sizeof(MaterialRecord) == 23 * 4);

struct GcRasterPosition {
    float window[4];  // x, y, z, w
    float color[4];
    float index;
    uint8_t valid;
};

struct GcPointState {
    float size, smoothSize;
    int32_t aliasedSize;
    uint32_t flags;
    GLenum spriteRMode;
    float sizeMin, sizeMax;
    float fadeThreshold;
    float distanceAttenuation[3];
};

// The smooth and aliased forms of the width are not kept here: readers take
// them from gcLineWidthForms, under the limits in force when they read.
struct GcLineState {
    float width;
    uint16_t stipplePattern;
    int32_t stippleRepeat;
};

struct GcPolygonState {
    GLenum frontMode, backMode;
    GLenum cullFace;
    GLenum frontFace;
    uint8_t stipple[128];
    uint32_t stipplePacked[32];  // one word per row
};

struct GcStencilFace {
    GLenum function;
    int32_t reference;
    uint32_t valueMask, writeMask;
    GLenum fail, depthFail, depthPass;
};

struct GcFogState {
    GLenum mode;
    float density, start, end;
    float scale;  // 1 / (end - start), 0 when they are equal
    float color[4];
    float index;
    GLenum coordSource;
};

struct GcBlendState {
    GLenum srcRgb, srcAlpha, dstRgb, dstAlpha;
    GLenum equation;
    float color[4];
};

// Enable bits of the capabilities the defaults touch; everything else starts off.
constexpr uint32_t kEnableDither = 1u << 4;
constexpr uint32_t kEnableMultisample = 1u << 17;

// Conversion tables and constants derived from the colour ranges.
struct GcConversions {
    float ubyteToFloat[256];   // i / 255
    float byteToFloat[256];    // (2i - 255) / 255; read through byteToFloatCenter
    const float* byteToFloatCenter;  // entry 128: signed c reads (2c + 1) / 255
    uint32_t alphaTableSize;
    float alphaTableScale;
    float colorRange[4];           // colour-buffer maximum of each component
    float colorRangeInverse[4];
    float framebufferRangeInverse[4];
    float rangeQuotient[4];        // colorRange / framebuffer colour range
    uint32_t indexRangeMask, indexRangeMaskCopy;
    float windowHalfMinusEpsilon;  // 0.5 - windowEpsilon
};

struct GcState {
    // Current vertex values.
    float currentColor[4];
    float currentIndex;
    float currentSecondaryColor[4], currentSecondaryColorCopy[4];
    float currentTexCoord[kGcMaxTextureUnits][4];
    float currentWeights[kGcMaxVertexUnits];
    // The vertex streams' current positions and normals, by stream index.
    // Stream 0's position is the vertex itself and its normal the current
    // normal (cur.normal), so row 0 is no stream's: the hardware vertex
    // set's position slot reads it as its current value.
    float streamPositions[kGcMaxVertexStreams][4];
    float streamNormals[kGcMaxVertexStreams][3];
    uint32_t currentEdgeFlag;  // kEdgeFlagBit (the vertex flags' edge bit) or 0
    float colorCopy[4];  // the lit and pixel paths' copy of the current colour or index
    GcRasterPosition raster;
    GcCurrentExtras cur;

    // Lighting.
    float lightModelAmbient[4];
    uint8_t lightModelLocalViewer, lightModelTwoSide, lightModelSeparateSpecular;
    MaterialRecord frontMaterial, backMaterial;
    GLenum colorMaterialFace, colorMaterialMode;
    GcLightingState lighting;
    GLenum shadeModel;

    GLenum perspectiveHint, pointSmoothHint, lineSmoothHint, polygonSmoothHint, fogHint, clipVolumeHint;
    GcFogState fog;
    GcPointState point;
    GcLineState line;
    GcPolygonState polygon;

    // Fragment operations.
    GcStencilFace stencil[2];  // front, back
    uint8_t depthMask;
    GLenum depthFunction;
    double depthClear;
    GLenum renderMode;
    GLenum alphaFunction;
    float alphaReference;
    GcBlendState blend;
    GLenum logicOp;
    uint8_t colorMask[4];
    uint8_t deferredColorMask;
    uint32_t indexMask;

    GLenum pnPointMode, pnNormalMode;
    float pnTessellationLevel;
    GLenum drawBufferRequested;
    float sampleCoverageValue;
    GLenum feedbackType;
    uint8_t feedbackByte;
    uint32_t* nameStackTop;
    GcSelectState select;
    void** attribStackTop;
    void** clientAttribStackTop;
    uint32_t rasterOpsChanged;
    uint32_t enables;  // enableFlags: one bit per capability (opengl/core/enables.h)
    EnableState en;
    RasterOpState rop;
    PrimitiveExtras prim;

    GcConversions conv;
};
