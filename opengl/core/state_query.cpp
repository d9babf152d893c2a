#include "opengl/core/state_query.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <initializer_list>

#include "opengl/core/enables.h"
#include "opengl/core/errors.h"
#include "opengl/core/raster_pos.h"
#include "opengl/core/viewport.h"
#include "opengl/dispatch/cell.h"
#include "opengl/shell/glcontext.h"
#include "opengl/textures/bitmap_fakes.h"
#include "opengl/textures/texture_fakes.h"

namespace {

// What one name gathers.
struct QueryValues {
    QueryKind kind;
    uint32_t n;
    union {
        float f[kQueryMaxValues];
        int32_t i[kQueryMaxValues];
        uint8_t b[kQueryMaxValues];
    };

    bool Floats(std::initializer_list<float> values) { return Put(QUERY_FLOAT, values, f); }
    bool Normalized(std::initializer_list<float> values) { return Put(QUERY_NORMALIZED, values, f); }
    bool Ints(std::initializer_list<int32_t> values) { return Put(QUERY_INT, values, i); }
    bool Bools(std::initializer_list<bool> values) {
        kind = QUERY_BOOL;
        n = 0;
        for (bool value : values) b[n++] = value ? 1 : 0;
        return true;
    }
    bool FloatArray(QueryKind k, const float* values, uint32_t count) {
        kind = k;
        n = count;
        std::copy(values, values + count, f);
        return true;
    }
    bool FbColor(const float* color) { return FloatArray(QUERY_FB_COLOR, color, 4); }

private:
    template <typename T, typename Dst>
    bool Put(QueryKind k, std::initializer_list<T> values, Dst* dst) {
        kind = k;
        n = 0;
        for (T value : values) dst[n++] = value;
        return true;
    }
};

// Gathers the values of a name; false writes nothing (and records nothing).
using Gather = bool (*)(GLContext* c, QueryValues& v);

struct QueryRow {
    GLenum name;
    Gather gather;
};

constexpr int32_t I(GLenum e) { return static_cast<int32_t>(e); }

const VertexArrayDesc& Desc(const GLContext* c, uint32_t id) { return c->arrays.arrayDescs[id]; }
const VertexArrayDesc& VertexDesc(const GLContext* c) {
    return Desc(c, kArrayVertex0 + c->arrays.clientActiveVertexStream);
}
const VertexArrayDesc& NormalDesc(const GLContext* c) {
    return Desc(c, kArrayNormal0 + c->arrays.clientActiveVertexStream);
}
const VertexArrayDesc& TexCoordDesc(const GLContext* c) {
    return Desc(c, kArrayTexCoord0 + c->arrays.clientActiveTexture % kGcMaxTextureUnits);
}

float RangeInverse(const GLContext* c, uint32_t component) {
    const float range = c->limits.framebufferColorRange[component & 3];
    return range != 0.0f ? 1.0f / range : 1.0f;
}

// A colour kept in framebuffer units, brought back to [0, 1] and read as a
// normalised value.
bool Unscaled(const GLContext* c, const float* color, QueryValues& v) {
    v.kind = QUERY_NORMALIZED;
    v.n = 4;
    for (uint32_t k = 0; k < 4; ++k) v.f[k] = color[k] * RangeInverse(c, k);
    return true;
}

void SyncCurrent(GLContext* c) {
    if (c->backend.syncCurrentAttributes) c->backend.syncCurrentAttributes(c);
}

uint32_t ActiveUnit(const GLContext* c) { return c->gl.en.activeTexture % kGcMaxTextureUnits; }

GLuint BoundName(GLContext* c, uint32_t targetIndex) {
    const TexObject* o = c->textures.units[ActiveUnit(c)].bound[targetIndex];
    return o ? o->name : 0;
}

const MatrixStack& ModelviewStack(const GLContext* c) {
    return c->transform.modelviewStacks[c->transform.currentVertexUnit % kMatrixVertexUnits];
}
const MatrixStack& TextureStack(const GLContext* c, uint32_t unit) {
    return c->transform.textureStacks[unit % kMatrixTextureUnits];
}
int32_t StackDepth(const MatrixStack& s) { return s.depth + 1; }

bool Matrix(const MatrixStack& s, bool transpose, QueryValues& v) {
    if (!s.top) return false;
    if (!transpose) return v.FloatArray(QUERY_FLOAT, s.top->matrix.m, 16);
    MatrixRecord t{};
    gcMatrixTranspose(&t, &s.top->matrix);
    return v.FloatArray(QUERY_FLOAT, t.m, 16);
}

// The stack glMatrixMode selects; null for the program-matrix modes and
// anything else (those answers write nothing).
const MatrixStack* ModeStack(const GLContext* c, uint32_t textureUnit) {
    switch (c->transform.matrixMode) {
        case kGlModelview: return &ModelviewStack(c);
        case kGlProjection: return &c->transform.projectionStack;
        case kGlTexture: return &TextureStack(c, textureUnit);
        default: return nullptr;
    }
}

bool Box(const GLContext* c, void (*get)(const GLContext*, int32_t*), QueryValues& v) {
    int32_t box[4] = {};
    get(c, box);
    return v.Ints({box[0], box[1], box[2], box[3]});
}

bool RasterPosition(const GLContext* c, QueryValues& v) {
    float p[4] = {};
    gcCurrentRasterPosition(c, p);
    return v.FloatArray(QUERY_FLOAT, p, 4);
}

bool Weights(const GLContext* c, QueryValues& v) {
    const uint32_t n = c->transform.activeVertexUnits;
    if (n == 0 || n > kGcMaxVertexUnits) return false;
    return v.FloatArray(QUERY_FLOAT, c->gl.currentWeights, n);
}

// Two applications get a 16-bit depth buffer reported on the first
// generation whatever the pixel format holds.
int32_t DepthBits(GLContext* c) {
    const bool gen1 = (c->drawable ? static_cast<uint32_t>(c->drawable->adapter.generation) : c->generation) == 1;
    return gen1 && pixMatchActiveWindowClass(c) ? 16 : c->formatRecord.depthBits;
}

// Multisampling in the application's sense: the drawable renders to a
// sample grid (fsaaMode 3 or 4); the x factor is the sample count.
bool Multisampled(const GLContext* c) {
    const DrawablePrivate* d = c->drawable;
    return d && d->supersampled && (d->fsaaMode == 3 || d->fsaaMode == 4);
}
int32_t Samples(const GLContext* c) {
    return Multisampled(c) && c->drawable->scale ? static_cast<int32_t>(c->drawable->scale[0]) : 0;
}

int32_t Depth(const void* top, const void* base, size_t entry) {
    if (!top || !base) return 0;
    return static_cast<int32_t>((static_cast<const uint8_t*>(top) - static_cast<const uint8_t*>(base)) /
                                static_cast<ptrdiff_t>(entry));
}

// The enable names: one boolean, answered as glIsEnabled answers them so
// that the capability words have one reader.
constexpr GLenum kEnableNames[] = {
    0x0B10, 0x0B20, 0x0B24, 0x0B41, 0x0B42, 0x0B44, 0x0B50, 0x0B57, 0x0B60, 0x0B71, 0x0B90, 0x0BA1,
    0x0BC0, 0x0BD0, 0x0BE2, 0x0BF1, 0x0BF2, 0x0C11, 0x0C60, 0x0C61, 0x0C62, 0x0C63, 0x0D80,
    0x0D90, 0x0D91, 0x0D92, 0x0D93, 0x0D94, 0x0D95, 0x0D96, 0x0D97, 0x0D98,  // GL_MAP1_*
    0x0DB0, 0x0DB1, 0x0DB2, 0x0DB3, 0x0DB4, 0x0DB5, 0x0DB6, 0x0DB7, 0x0DB8,  // GL_MAP2_*
    0x0DE0, 0x0DE1, 0x2A01, 0x2A02,
    0x3000, 0x3001, 0x3002, 0x3003, 0x3004, 0x3005,                          // clip planes
    0x4000, 0x4001, 0x4002, 0x4003, 0x4004, 0x4005, 0x4006, 0x4007,          // lights
    0x8037, 0x803A, 0x806F, 0x8074, 0x8075, 0x8076, 0x8077, 0x8078, 0x8079,
    0x809D, 0x809E, 0x809F, 0x80A0, 0x8165, 0x8513, 0x85B3,
    0x8620, 0x8780, 0x8804, 0x8920,  // vertex program, vertex shader, fragment program, fragment shader
};
static_assert(std::size(kEnableNames) == 79);

bool AskIsEnabled(GLContext* c, GLenum name, QueryValues& v) {
    bool value = false;
    gcIsEnabledState(c, name, &value);
    return v.Bools({value});
}

#define Q(name, ...) QueryRow{name, [](GLContext* c, QueryValues& v) -> bool { (void)c; return __VA_ARGS__; }}

// The names answered from state that exists so far, each once. The table is
// sorted at compile time and searched by halving.
constexpr QueryRow kRowsUnsorted[] = {
    // Current values.
    Q(0x0B00, (SyncCurrent(c), v.Normalized({c->gl.currentColor[0], c->gl.currentColor[1],
                                             c->gl.currentColor[2], c->gl.currentColor[3]}))),
    Q(0x0B01, v.Floats({c->gl.currentIndex})),
    Q(0x0B03, (ActiveUnit(c) == 0 ? SyncCurrent(c) : void(),
               v.FloatArray(QUERY_FLOAT, c->gl.currentTexCoord[ActiveUnit(c)], 4))),
    Q(0x0B04, c->formatRecord.colorIndexMode ? v.Floats({1, 1, 1, 1}) : v.FbColor(c->gl.raster.color)),
    Q(0x0B05, v.Floats({c->formatRecord.colorIndexMode ? c->gl.raster.index : 1.0f})),
    Q(0x0B08, v.Bools({c->gl.raster.valid != 0})),
    Q(0x0B02, (SyncCurrent(c), v.Normalized({c->gl.cur.normal[0], c->gl.cur.normal[1], c->gl.cur.normal[2]}))),
    Q(0x0B06, v.FloatArray(QUERY_FLOAT, c->rasterState.vertex.texCoord[ActiveUnit(c)], 4)),
    Q(0x0B07, RasterPosition(c, v)),
    Q(0x0B09, v.Floats({c->rasterState.vertex.eyeDistance})),
    Q(0x8453, v.Floats({c->gl.cur.fogCoord})),
    Q(0x86A8, Weights(c, v)),
    Q(0x0B43, v.Bools({c->gl.currentEdgeFlag != 0})),
    Q(0x8459, v.Normalized({c->gl.currentSecondaryColor[0], c->gl.currentSecondaryColor[1],
                            c->gl.currentSecondaryColor[2], 0.0f})),

    // Points and lines.
    Q(0x0B11, v.Floats({c->gl.point.size})),
    Q(0x0B12, v.Floats({c->limits.pointSizeMin, c->limits.pointSizeMax})),
    Q(0x0B13, v.Floats({c->limits.pointSizeGranularity})),
    Q(0x0B21, v.Floats({c->gl.line.width})),
    Q(0x0B22, v.Floats({c->limits.lineWidthMin, c->limits.lineWidthMax})),
    Q(0x0B23, v.Floats({c->limits.lineWidthGranularity})),
    Q(0x0B25, v.Ints({c->gl.line.stipplePattern})),
    Q(0x0B26, v.Ints({c->gl.line.stippleRepeat})),
    Q(0x8126, v.Floats({c->gl.point.sizeMin})),
    Q(0x8127, v.Floats({c->gl.point.sizeMax})),
    Q(0x8128, v.Floats({c->gl.point.fadeThreshold})),
    Q(0x8129, v.FloatArray(QUERY_FLOAT, c->gl.point.distanceAttenuation, 3)),
    Q(0x846D, v.Floats({c->limits.aliasedPointMin, c->limits.aliasedPointMax})),
    Q(0x846E, v.Floats({c->limits.aliasedLineMin, c->limits.aliasedLineMax})),

    // Display lists.
    Q(0x0B31, v.Ints({64})),
    Q(0x0B33, v.Ints({0})),

    // Polygons.
    Q(0x0B40, v.Ints({I(c->gl.polygon.frontMode), I(c->gl.polygon.backMode)})),
    Q(0x0B45, v.Ints({I(c->gl.polygon.cullFace)})),
    Q(0x0B46, v.Ints({I(c->gl.polygon.frontFace)})),
    Q(0x2A00, v.Floats({c->gl.prim.polygonOffsetUnits})),
    Q(0x8038, v.Floats({c->gl.prim.polygonOffsetFactor})),
    Q(0x60B3, v.Ints({(c->gl.point.flags & kPointFlagPrivateMode) ? 0x60B5 : 0x60B4})),

    // Lighting and fog.
    Q(0x0B51, v.Bools({c->gl.lightModelLocalViewer != 0})),
    Q(0x0B52, v.Bools({c->gl.lightModelTwoSide != 0})),
    Q(0x0B53, Unscaled(c, c->gl.lightModelAmbient, v)),
    Q(0x0B54, v.Ints({I(c->gl.shadeModel)})),
    Q(0x0B55, v.Ints({I(c->gl.colorMaterialFace)})),
    Q(0x0B56, v.Ints({I(c->gl.colorMaterialMode)})),
    Q(0x0B61, v.Floats({c->gl.fog.index})),
    Q(0x0B62, v.Floats({c->gl.fog.density})),
    Q(0x0B63, v.Floats({c->gl.fog.start})),
    Q(0x0B64, v.Floats({c->gl.fog.end})),
    Q(0x0B65, v.Ints({I(c->gl.fog.mode)})),
    Q(0x0B66, v.FbColor(c->gl.fog.color)),
    Q(0x81F8, v.Ints({0x81F9 + (c->gl.lightModelSeparateSpecular ? 1 : 0)})),

    // Depth, stencil, alpha, blend, logic op, masks.
    Q(0x0B72, v.Bools({c->gl.depthMask != 0})),
    Q(0x0B73, v.Normalized({static_cast<float>(c->gl.depthClear)})),
    Q(0x0B74, v.Ints({I(c->gl.depthFunction)})),
    Q(0x0B70, v.Normalized({static_cast<float>(c->view.depthNear), static_cast<float>(c->view.depthFar)})),
    Q(0x0B80, v.FloatArray(QUERY_NORMALIZED, c->gl.rop.accumClearColor, 4)),
    Q(0x0B91, v.Ints({static_cast<int32_t>(c->gl.rop.clearStencil)})),
    Q(0x0C20, v.Floats({c->gl.rop.clearIndex})),
    Q(0x0C22, v.FloatArray(QUERY_NORMALIZED, c->gl.rop.clearColor, 4)),
    Q(0x80AB, v.Bools({c->gl.rop.sampleCoverageInvert != 0})),
    Q(0x0B92, v.Ints({I(c->gl.stencil[0].function)})),
    Q(0x0B93, v.Ints({static_cast<int32_t>(c->gl.stencil[0].valueMask)})),
    Q(0x0B94, v.Ints({I(c->gl.stencil[0].fail)})),
    Q(0x0B95, v.Ints({I(c->gl.stencil[0].depthFail)})),
    Q(0x0B96, v.Ints({I(c->gl.stencil[0].depthPass)})),
    Q(0x0B97, v.Ints({c->gl.stencil[0].reference})),
    Q(0x0B98, v.Ints({static_cast<int32_t>(c->gl.stencil[0].writeMask)})),
    Q(0x0BC1, v.Ints({I(c->gl.alphaFunction)})),
    Q(0x0BC2, v.Floats({c->gl.alphaReference})),
    Q(0x0BE0, v.Ints({I(c->gl.blend.dstRgb)})),
    Q(0x0BE1, v.Ints({I(c->gl.blend.srcRgb)})),
    Q(0x0BF0, v.Ints({I(c->gl.logicOp)})),
    Q(0x0C21, v.Ints({static_cast<int32_t>(c->gl.indexMask)})),
    Q(0x0C23, v.Bools({c->gl.colorMask[0] != 0, c->gl.colorMask[1] != 0, c->gl.colorMask[2] != 0,
                       c->gl.colorMask[3] != 0})),
    Q(0x8005, v.FloatArray(QUERY_FLOAT, c->gl.blend.color, 4)),
    Q(0x8009, v.Floats({static_cast<float>(c->gl.blend.equation)})),
    Q(0x80AA, v.Floats({c->gl.sampleCoverageValue})),
    Q(0x80C8, v.Ints({I(c->gl.blend.dstRgb)})),
    Q(0x80C9, v.Ints({I(c->gl.blend.srcRgb)})),
    Q(0x80CA, v.Ints({I(c->gl.blend.dstAlpha)})),
    Q(0x80CB, v.Ints({I(c->gl.blend.srcAlpha)})),
    Q(0x8800, v.Ints({I(c->gl.stencil[1].function)})),
    Q(0x8801, v.Ints({I(c->gl.stencil[1].fail)})),
    Q(0x8802, v.Ints({I(c->gl.stencil[1].depthFail)})),
    Q(0x8803, v.Ints({I(c->gl.stencil[1].depthPass)})),

    // Buffers and the pixel format.
    Q(0x0BA2, Box(c, &gcGetViewportBox, v)),
    Q(0x0C10, Box(c, &gcGetScissorBox, v)),
    Q(0x0DF1, v.Ints({c->gl.select.feedbackSize})),
    Q(0x0DF4, v.Ints({c->gl.select.selectSize})),

    // Matrices.
    Q(0x0BA0, v.Ints({I(c->transform.matrixMode)})),
    Q(0x0BA3, v.Ints({StackDepth(ModelviewStack(c))})),
    Q(0x0BA4, v.Ints({StackDepth(c->transform.projectionStack)})),
    Q(0x0BA5, v.Ints({StackDepth(TextureStack(c, c->transform.textureMatrixUnit))})),
    Q(0x0BA6, Matrix(ModelviewStack(c), false, v)),
    Q(0x0BA7, Matrix(c->transform.projectionStack, false, v)),
    Q(0x0BA8, Matrix(TextureStack(c, c->transform.textureMatrixUnit), false, v)),
    Q(0x84E3, Matrix(ModelviewStack(c), true, v)),
    Q(0x84E4, Matrix(c->transform.projectionStack, true, v)),
    Q(0x84E5, Matrix(TextureStack(c, c->transform.textureMatrixUnit), true, v)),
    Q(0x835E, v.Ints({static_cast<int32_t>(c->transform.textureMatrixUnit)})),
    Q(0x8640, ModeStack(c, c->transform.textureMatrixUnit) &&
                  v.Ints({StackDepth(*ModeStack(c, c->transform.textureMatrixUnit))})),
    Q(0x8641, ModeStack(c, c->transform.textureMatrixUnit) &&
                  Matrix(*ModeStack(c, c->transform.textureMatrixUnit), false, v)),
    Q(0x88B7, ModeStack(c, ActiveUnit(c)) && Matrix(*ModeStack(c, ActiveUnit(c)), true, v)),
    Q(0x0C00, v.Ints({c->formatRecord.auxBuffers})),
    Q(0x0C01, v.Ints({I(c->gl.drawBufferRequested)})),
    Q(0x0C02, v.Ints({I(c->readBuffer)})),
    Q(0x0C30, v.Bools({c->formatRecord.colorIndexMode != 0})),
    Q(0x0C31, v.Bools({c->formatRecord.rgbaMode != 0})),
    Q(0x0C32, v.Bools({c->formatRecord.doubleBuffer != 0})),
    Q(0x0C33, v.Bools({false})),
    Q(0x0C40, v.Ints({I(c->gl.renderMode)})),
    Q(0x0D51, v.Ints({c->formatRecord.colorIndexMode ? c->formatRecord.colorBits : 0})),
    Q(0x0D52, v.Ints({c->formatRecord.redBits})),
    Q(0x0D53, v.Ints({c->formatRecord.greenBits})),
    Q(0x0D54, v.Ints({c->formatRecord.blueBits})),
    Q(0x0D55, v.Ints({c->formatRecord.alphaBits})),
    Q(0x0D56, v.Ints({DepthBits(c)})),
    Q(0x80A8, v.Bools({Multisampled(c)})),
    Q(0x80A9, v.Ints({Samples(c)})),
    Q(0x0D57, v.Ints({c->formatRecord.stencilBits})),
    Q(0x0D58, v.Ints({c->formatRecord.accumRedBits})),
    Q(0x0D59, v.Ints({c->formatRecord.accumGreenBits})),
    Q(0x0D5A, v.Ints({c->formatRecord.accumBlueBits})),
    Q(0x0D5B, v.Ints({c->formatRecord.accumAlphaBits})),
    Q(0x0DF2, v.Ints({I(c->gl.feedbackType)})),

    // Hints.
    Q(0x0C50, v.Ints({I(c->gl.perspectiveHint)})),
    Q(0x0C51, v.Ints({I(c->gl.pointSmoothHint)})),
    Q(0x0C52, v.Ints({I(c->gl.lineSmoothHint)})),
    Q(0x0C53, v.Ints({I(c->gl.polygonSmoothHint)})),
    Q(0x0C54, v.Ints({I(c->gl.fogHint)})),
    Q(0x80F0, v.Ints({I(c->gl.clipVolumeHint)})),
    Q(0x8192, v.Ints({I(c->gl.prim.generateMipmapHint)})),
    Q(0x84EF, v.Ints({I(c->gl.prim.textureCompressionHint)})),

    // Pixel store.
    Q(0x0CF0, v.Bools({c->textures.unpack.swapBytes != 0})),
    Q(0x0CF1, v.Bools({c->textures.unpack.lsbFirst != 0})),
    Q(0x0CF2, v.Ints({c->textures.unpack.rowLength})),
    Q(0x0CF3, v.Ints({c->textures.unpack.skipRows})),
    Q(0x0CF4, v.Ints({c->textures.unpack.skipPixels})),
    Q(0x0CF5, v.Ints({c->textures.unpack.alignment})),
    Q(0x0D00, v.Bools({c->textures.pack.swapBytes != 0})),
    Q(0x0D01, v.Bools({c->textures.pack.lsbFirst != 0})),
    Q(0x0D02, v.Ints({c->textures.pack.rowLength})),
    Q(0x0D03, v.Ints({c->textures.pack.skipRows})),
    Q(0x0D04, v.Ints({c->textures.pack.skipPixels})),
    Q(0x0D05, v.Ints({c->textures.pack.alignment})),
    Q(0x806B, v.Ints({c->textures.pack.skipImages})),
    Q(0x806C, v.Ints({c->textures.pack.imageHeight})),
    Q(0x806D, v.Ints({c->textures.unpack.skipImages})),
    Q(0x806E, v.Ints({c->textures.unpack.imageHeight})),

    // Stacks.
    Q(0x0BB0, v.Ints({Depth(c->gl.attribStackTop, c->blocks.attribStack, sizeof(void*))})),
    Q(0x0BB1, v.Ints({Depth(c->gl.clientAttribStackTop, c->blocks.clientAttribStack, sizeof(void*))})),
    Q(0x0D70, v.Ints({Depth(c->gl.nameStackTop, c->blocks.nameStack, sizeof(uint32_t))})),

    // Limits.
    Q(0x0D30, v.Ints({static_cast<int32_t>(c->limits.maxEvalOrder)})),
    Q(0x0D31, v.Ints({static_cast<int32_t>(c->limits.maxLights)})),
    Q(0x0D32, v.Ints({static_cast<int32_t>(c->limits.maxClipPlanes)})),
    Q(0x0D33, v.Ints({static_cast<int32_t>(c->limits.maxTextureSize)})),
    Q(0x0D34, v.Ints({static_cast<int32_t>(c->limits.maxPixelMapTable)})),
    Q(0x0D35, v.Ints({static_cast<int32_t>(c->limits.maxAttribStackDepth)})),
    Q(0x0D36, v.Ints({static_cast<int32_t>(c->limits.maxModelviewStackDepth)})),
    Q(0x0D37, v.Ints({static_cast<int32_t>(c->limits.maxNameStackDepth)})),
    Q(0x0D38, v.Ints({static_cast<int32_t>(c->limits.maxProjectionStackDepth)})),
    Q(0x0D39, v.Ints({static_cast<int32_t>(c->limits.maxTextureStackDepth)})),
    Q(0x0D3A, v.Ints({static_cast<int32_t>(c->limits.maxViewportWidth),
                      static_cast<int32_t>(c->limits.maxViewportHeight)})),
    Q(0x0D3B, v.Ints({static_cast<int32_t>(c->limits.maxClientAttribStackDepth)})),
    Q(0x80E8, v.Ints({0x7FFFFFFF})),
    Q(0x86A5, v.Ints({static_cast<int32_t>(c->transform.activeVertexUnits)})),
    Q(0x835F, v.Ints({static_cast<int32_t>(c->limits.maxTextureUnits)})),
    Q(0x83B6, v.Ints({static_cast<int32_t>(c->limits.maxTextureUnits)})),
    Q(0x84E2, v.Ints({static_cast<int32_t>(c->limits.maxTextureUnits)})),
    Q(0x86A2, v.Ints({4})),
    Q(0x86A3, v.Ints({0x83F0, 0x83F1, 0x83F2, 0x83F3})),
    Q(0x86A4, v.Ints({static_cast<int32_t>(c->limits.maxVertexUnits)})),
    Q(0x876B, v.Ints({static_cast<int32_t>(c->arrays.streamCount)})),
    Q(0x8781, v.Ints({c->programs.boundVertexShader ? static_cast<int32_t>(c->programs.boundVertexShader->name) : 0})),

    // Textures.
    Q(0x8068, v.Ints({static_cast<int32_t>(BoundName(c, kTexTarget1D))})),
    Q(0x8069, v.Ints({static_cast<int32_t>(BoundName(c, kTexTarget2D))})),
    Q(0x806A, v.Ints({static_cast<int32_t>(BoundName(c, kTexTarget3D))})),
    Q(0x8514, v.Ints({static_cast<int32_t>(BoundName(c, kTexTargetCube))})),
    Q(0x85B4, v.Ints({static_cast<int32_t>(BoundName(c, kTexTargetRectangle))})),
    Q(0x835C, v.Ints({static_cast<int32_t>(ActiveUnit(c))})),
    Q(0x835D, v.Ints({static_cast<int32_t>(c->arrays.clientActiveTexture)})),
    Q(0x84E0, v.Ints({static_cast<int32_t>(0x84C0 + ActiveUnit(c))})),
    Q(0x84E1, v.Ints({static_cast<int32_t>(0x84C0 + c->arrays.clientActiveTexture)})),

    // Vertex arrays.
    Q(0x807A, v.Ints({VertexDesc(c).size})),
    Q(0x807B, v.Ints({I(VertexDesc(c).type)})),
    Q(0x807C, v.Ints({VertexDesc(c).stride})),
    Q(0x807D, v.Ints({VertexDesc(c).elementCount})),
    Q(0x807E, v.Ints({I(NormalDesc(c).type)})),
    Q(0x807F, v.Ints({NormalDesc(c).stride})),
    Q(0x8080, v.Ints({NormalDesc(c).elementCount})),
    Q(0x8081, v.Ints({Desc(c, kArrayColor).size})),
    Q(0x8082, v.Ints({I(Desc(c, kArrayColor).type)})),
    Q(0x8083, v.Ints({Desc(c, kArrayColor).stride})),
    Q(0x8084, v.Ints({Desc(c, kArrayColor).elementCount})),
    Q(0x8085, v.Ints({I(c->arrays.index.type)})),
    Q(0x8086, v.Ints({c->arrays.index.stride})),
    Q(0x8087, v.Ints({c->arrays.index.count})),
    Q(0x8088, v.Ints({TexCoordDesc(c).size})),
    Q(0x8089, v.Ints({I(TexCoordDesc(c).type)})),
    Q(0x808A, v.Ints({TexCoordDesc(c).stride})),
    Q(0x808B, v.Ints({TexCoordDesc(c).elementCount})),
    Q(0x808C, v.Ints({Desc(c, kArrayEdgeFlag).stride})),
    Q(0x808D, v.Ints({Desc(c, kArrayEdgeFlag).elementCount})),
    Q(0x81A8, v.Ints({c->arrays.lockFirst})),
    Q(0x81A9, v.Ints({c->arrays.lockCount})),
    Q(0x8454, v.Ints({I(Desc(c, kArrayFogCoord).type)})),
    Q(0x8455, v.Ints({Desc(c, kArrayFogCoord).stride})),
    Q(0x845A, v.Ints({Desc(c, kArraySecondaryColor).size})),
    Q(0x845B, v.Ints({I(Desc(c, kArraySecondaryColor).type)})),
    Q(0x845C, v.Ints({Desc(c, kArraySecondaryColor).stride})),
    Q(0x86A9, v.Ints({I(Desc(c, kArrayWeights).type)})),
    Q(0x86AA, v.Ints({Desc(c, kArrayWeights).stride})),
    Q(0x86AB, v.Ints({Desc(c, kArrayWeights).size})),
    Q(0x8769, v.Ints({I(Desc(c, kArrayElement).type)})),
};
#undef Q

template <size_t N>
constexpr std::array<QueryRow, N> Sorted(const QueryRow (&rows)[N]) {
    std::array<QueryRow, N> out{};
    std::copy(rows, rows + N, out.begin());
    std::sort(out.begin(), out.end(), [](const QueryRow& a, const QueryRow& b) { return a.name < b.name; });
    return out;
}
constexpr auto kRows = Sorted(kRowsUnsorted);

constexpr bool Disjoint() {
    for (size_t k = 1; k < kRows.size(); ++k)
        if (kRows[k - 1].name == kRows[k].name) return false;
    for (GLenum e : kEnableNames)
        for (const QueryRow& r : kRows)
            if (r.name == e) return false;
    return true;
}
static_assert(Disjoint(), "a name is answered twice");

const QueryRow* Find(GLenum name) {
    auto it = std::lower_bound(kRows.begin(), kRows.end(), name,
                               [](const QueryRow& r, GLenum key) { return r.name < key; });
    return it != kRows.end() && it->name == name ? &*it : nullptr;
}

static_assert(std::is_sorted(std::begin(kEnableNames), std::end(kEnableNames)));

bool IsEnableName(GLenum name) {
    return std::binary_search(std::begin(kEnableNames), std::end(kEnableNames), name);
}

// Float to integer, half away from zero, saturating where a 32-bit integer
// cannot hold the value (NaN reads 0).
int32_t RoundToInt(double v) {
    const double r = v >= 0.0 ? v + 0.5 : v - 0.5;
    if (!(r == r)) return 0;
    if (r >= 2147483647.0) return 0x7FFFFFFF;
    if (r <= -2147483648.0) return static_cast<int32_t>(0x80000000u);
    return static_cast<int32_t>(r);
}

constexpr double kNormalizedScale = static_cast<double>(4294964992.0f) * 0.5;

int32_t NormalizedToInt(double v) {
    const double r = std::floor(v * kNormalizedScale);
    if (!(r == r)) return 0;
    return static_cast<int32_t>(std::clamp(r, -2147483648.0, 2147483647.0));
}

template <typename Out>
void Store(Out* out, uint32_t k, double asFloat, int32_t asInt, bool asBool, QueryType type) {
    switch (type) {
        case kQueryTypeFloat: reinterpret_cast<float*>(out)[k] = static_cast<float>(asFloat); break;
        case kQueryTypeDouble: reinterpret_cast<double*>(out)[k] = asFloat; break;
        case kQueryTypeInt: reinterpret_cast<int32_t*>(out)[k] = asInt; break;
        case kQueryTypeBool: reinterpret_cast<GLboolean*>(out)[k] = asBool ? 1 : 0; break;
    }
}

}  // namespace

void gcConvertQueryValues(GLContext* context, QueryKind kind, const void* values, QueryType type, void* out,
                          uint32_t n) {
    const auto* f = static_cast<const float*>(values);
    const auto* i = static_cast<const int32_t*>(values);
    const auto* b = static_cast<const uint8_t*>(values);
    if (kind == QUERY_FB_COLOR) n = 4;
    for (uint32_t k = 0; k < n; ++k) {
        switch (kind) {
            case QUERY_FLOAT:
                Store(out, k, f[k], RoundToInt(f[k]), f[k] != 0.0f || f[k] != f[k], type);
                break;
            case QUERY_INT: Store(out, k, static_cast<double>(i[k]), i[k], i[k] != 0, type); break;
            case QUERY_BOOL: Store(out, k, b[k], b[k], b[k] != 0, type); break;
            case QUERY_NORMALIZED: Store(out, k, f[k], NormalizedToInt(f[k]), f[k] != 0.0f, type); break;
            case QUERY_FB_COLOR: {
                const float scaled = f[k] * RangeInverse(context, k);
                Store(out, k, scaled, NormalizedToInt(scaled), f[k] != 0.0f, type);
                break;
            }
        }
    }
}

void gcGetValues(GLenum pname, void* out, QueryType type) {
    GLContext* c = gcCurrentContext();
    if (!c) return;
    if (c->beginState == kBeginInside) return gcSetError(kGlInvalidOperation);
    QueryValues v{};
    if (IsEnableName(pname)) {
        AskIsEnabled(c, pname, v);
    } else if (const QueryRow* row = Find(pname)) {
        if (!row->gather(c, v)) return;
    } else {
        return gcSetError(kGlInvalidEnum);
    }
    if (!out) return;
    gcConvertQueryValues(c, v.kind, v.f, type, out, v.n);
}

void gcGetBooleanv(GLenum pname, GLboolean* out) { gcGetValues(pname, out, kQueryTypeBool); }
void gcGetIntegerv(GLenum pname, GLint* out) { gcGetValues(pname, out, kQueryTypeInt); }
void gcGetFloatv(GLenum pname, GLfloat* out) { gcGetValues(pname, out, kQueryTypeFloat); }
void gcGetDoublev(GLenum pname, GLdouble* out) { gcGetValues(pname, out, kQueryTypeDouble); }

bool gcQueryKnowsName(GLenum pname) { return IsEnableName(pname) || Find(pname) != nullptr; }

namespace {

// An array bound to an object buffer has no client pointer to give.
const void* ClientPointer(const VertexArrayDesc& d) { return d.buffer ? nullptr : d.pointer; }

}  // namespace

void gcGetPointerv(GLenum pname, GLvoid** out) {
    GLContext* c = gcCurrentContext();
    if (!c) return;
    if (c->beginState == kBeginInside) return gcSetError(kGlInvalidOperation);
    const void* p = nullptr;
    switch (pname) {
        case 0x0DF0: p = c->gl.select.feedbackBuffer; break;
        case 0x0DF3: p = c->gl.select.selectBuffer; break;
        case 0x808E: p = ClientPointer(VertexDesc(c)); break;
        case 0x808F: p = ClientPointer(NormalDesc(c)); break;
        case 0x8090: p = ClientPointer(Desc(c, kArrayColor)); break;
        case 0x8091: p = c->arrays.index.pointer; break;
        case 0x8092: p = ClientPointer(TexCoordDesc(c)); break;
        case 0x8093: p = ClientPointer(Desc(c, kArrayEdgeFlag)); break;
        case 0x8456: p = ClientPointer(Desc(c, kArrayFogCoord)); break;
        case 0x845D: p = ClientPointer(Desc(c, kArraySecondaryColor)); break;
        case 0x86AC: p = ClientPointer(Desc(c, kArrayWeights)); break;
        case 0x876A: p = ClientPointer(Desc(c, kArrayElement)); break;
        default: return gcSetError(kGlInvalidEnum);
    }
    if (out) *out = const_cast<void*>(p);
}

void gcFillQueryDispatch(DispatchTable& t) {
    t.cells[kSlot_GetBooleanv] = dispCell(&gcGetBooleanv);
    t.cells[kSlot_GetDoublev] = dispCell(&gcGetDoublev);
    t.cells[kSlot_GetFloatv] = dispCell(&gcGetFloatv);
    t.cells[kSlot_GetIntegerv] = dispCell(&gcGetIntegerv);
    t.cells[kSlot_GetPointerv] = dispCell(&gcGetPointerv);
    t.cells[340] = dispCell(&gcGetPointerv);  // glGetPointervEXT
}
