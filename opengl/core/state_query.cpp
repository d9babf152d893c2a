#include "opengl/core/state_query.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <initializer_list>

#include "include/gl_kvl.h"
#include "opengl/core/enables.h"
#include "opengl/core/errors.h"
#include "opengl/core/raster_pos.h"
#include "opengl/core/viewport.h"
#include "opengl/dispatch/cell.h"
#include "opengl/shell/glcontext.h"
#include "opengl/textures/texture_params.h"
#include "opengl/textures/textures.h"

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


GLuint BoundName(GLContext* c, uint32_t targetIndex) {
    const TexObject* o = c->textures.units[texActiveUnit(c)].bound[targetIndex];
    return o ? o->name : 0;
}

const MatrixStack& ModelviewStack(const GLContext* c) {
    return c->transform.modelviewStacks[c->transform.currentVertexUnit % kMatrixVertexUnits];
}
const MatrixStack& TextureStack(const GLContext* c, uint32_t unit) {
    return c->transform.textureStacks[unit % kMatrixTextureUnits];
}
int32_t StackDepth(const MatrixStack& s) { return s.depth + 1; }

// The back end first gathers what the board has written; a result is
// reported once: the read clears it.
bool TakeOcclusionResult(GLContext* c, QueryValues& v) {
    if (c->backend.occlusionTestResult && c->backend.occlusionTestResult(c)) c->occlusionTestResult = 1;
    const int32_t result = static_cast<int32_t>(c->occlusionTestResult);
    c->occlusionTestResult = 0;
    return v.Bools({result != 0});
}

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
        case GL_MODELVIEW: return &ModelviewStack(c);
        case GL_PROJECTION: return &c->transform.projectionStack;
        case GL_TEXTURE: return &TextureStack(c, textureUnit);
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
    GL_POINT_SMOOTH, GL_LINE_SMOOTH, GL_LINE_STIPPLE, GL_POLYGON_SMOOTH, GL_POLYGON_STIPPLE, GL_CULL_FACE,
    GL_LIGHTING, GL_COLOR_MATERIAL, GL_FOG, GL_DEPTH_TEST, GL_STENCIL_TEST, GL_NORMALIZE, GL_ALPHA_TEST,
    GL_DITHER, GL_BLEND, GL_INDEX_LOGIC_OP, GL_COLOR_LOGIC_OP, GL_SCISSOR_TEST,
    GL_TEXTURE_GEN_S, GL_TEXTURE_GEN_T, GL_TEXTURE_GEN_R, GL_TEXTURE_GEN_Q, GL_AUTO_NORMAL,
    GL_MAP1_COLOR_4, GL_MAP1_INDEX, GL_MAP1_NORMAL, GL_MAP1_TEXTURE_COORD_1, GL_MAP1_TEXTURE_COORD_2,
    GL_MAP1_TEXTURE_COORD_3, GL_MAP1_TEXTURE_COORD_4, GL_MAP1_VERTEX_3, GL_MAP1_VERTEX_4,
    GL_MAP2_COLOR_4, GL_MAP2_INDEX, GL_MAP2_NORMAL, GL_MAP2_TEXTURE_COORD_1, GL_MAP2_TEXTURE_COORD_2,
    GL_MAP2_TEXTURE_COORD_3, GL_MAP2_TEXTURE_COORD_4, GL_MAP2_VERTEX_3, GL_MAP2_VERTEX_4,
    GL_TEXTURE_1D, GL_TEXTURE_2D, GL_POLYGON_OFFSET_POINT, GL_POLYGON_OFFSET_LINE,
    GL_CLIP_PLANE0, GL_CLIP_PLANE1, GL_CLIP_PLANE2, GL_CLIP_PLANE3, GL_CLIP_PLANE4, GL_CLIP_PLANE5,
    GL_LIGHT0, GL_LIGHT1, GL_LIGHT2, GL_LIGHT3, GL_LIGHT4, GL_LIGHT5, GL_LIGHT6, GL_LIGHT7,
    GL_POLYGON_OFFSET_FILL, GL_RESCALE_NORMAL, GL_TEXTURE_3D,
    GL_VERTEX_ARRAY, GL_NORMAL_ARRAY, GL_COLOR_ARRAY, GL_INDEX_ARRAY, GL_TEXTURE_COORD_ARRAY, GL_EDGE_FLAG_ARRAY,
    GL_MULTISAMPLE_ARB, GL_SAMPLE_ALPHA_TO_COVERAGE_ARB, GL_SAMPLE_ALPHA_TO_ONE_ARB, GL_SAMPLE_COVERAGE_ARB,
    GL_OCCLUSION_TEST_HP, GL_TEXTURE_CUBE_MAP, GL_TEXTURE_RECTANGLE_KVL,
    GL_VERTEX_PROGRAM_ARB, GL_VERTEX_SHADER_EXT, GL_FRAGMENT_PROGRAM_KVL, GL_FRAGMENT_SHADER_KVL,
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
    Q(GL_CURRENT_COLOR, (SyncCurrent(c), v.Normalized({c->gl.currentColor[0], c->gl.currentColor[1],
                                             c->gl.currentColor[2], c->gl.currentColor[3]}))),
    Q(GL_CURRENT_INDEX, v.Floats({c->gl.currentIndex})),
    Q(GL_CURRENT_TEXTURE_COORDS, (texActiveUnit(c) == 0 ? SyncCurrent(c) : void(),
               v.FloatArray(QUERY_FLOAT, c->gl.currentTexCoord[texActiveUnit(c)], 4))),
    Q(GL_CURRENT_RASTER_COLOR, c->formatRecord.colorIndexMode ? v.Floats({1, 1, 1, 1}) : v.FbColor(c->gl.raster.color)),
    Q(GL_CURRENT_RASTER_INDEX, v.Floats({c->formatRecord.colorIndexMode ? c->gl.raster.index : 1.0f})),
    Q(GL_CURRENT_RASTER_POSITION_VALID, v.Bools({c->gl.raster.valid != 0})),
    Q(GL_CURRENT_NORMAL,
      (SyncCurrent(c), v.Normalized({c->gl.cur.normal[0], c->gl.cur.normal[1], c->gl.cur.normal[2]}))),
    Q(GL_CURRENT_RASTER_TEXTURE_COORDS, v.FloatArray(QUERY_FLOAT, c->rasterState.vertex.texCoord[texActiveUnit(c)], 4)),
    Q(GL_CURRENT_RASTER_POSITION, RasterPosition(c, v)),
    Q(GL_CURRENT_RASTER_DISTANCE, v.Floats({c->rasterState.vertex.eyeDistance})),
    Q(GL_CURRENT_FOG_COORDINATE, v.Floats({c->gl.cur.fogCoord})),
    Q(GL_CURRENT_WEIGHT_ARB, Weights(c, v)),
    Q(GL_EDGE_FLAG, v.Bools({c->gl.currentEdgeFlag != 0})),
    Q(GL_CURRENT_SECONDARY_COLOR, v.Normalized({c->gl.currentSecondaryColor[0], c->gl.currentSecondaryColor[1],
                            c->gl.currentSecondaryColor[2], 0.0f})),

    // Points and lines.
    Q(GL_POINT_SIZE, v.Floats({c->gl.point.size})),
    Q(GL_POINT_SIZE_RANGE, v.Floats({c->limits.pointSizeMin, c->limits.pointSizeMax})),
    Q(GL_POINT_SIZE_GRANULARITY, v.Floats({c->limits.pointSizeGranularity})),
    Q(GL_LINE_WIDTH, v.Floats({c->gl.line.width})),
    Q(GL_LINE_WIDTH_RANGE, v.Floats({c->limits.lineWidthMin, c->limits.lineWidthMax})),
    Q(GL_LINE_WIDTH_GRANULARITY, v.Floats({c->limits.lineWidthGranularity})),
    Q(GL_LINE_STIPPLE_PATTERN, v.Ints({c->gl.line.stipplePattern})),
    Q(GL_LINE_STIPPLE_REPEAT, v.Ints({c->gl.line.stippleRepeat})),
    Q(GL_POINT_SIZE_MIN, v.Floats({c->gl.point.sizeMin})),
    Q(GL_POINT_SIZE_MAX, v.Floats({c->gl.point.sizeMax})),
    Q(GL_POINT_FADE_THRESHOLD_SIZE, v.Floats({c->gl.point.fadeThreshold})),
    Q(GL_POINT_DISTANCE_ATTENUATION, v.FloatArray(QUERY_FLOAT, c->gl.point.distanceAttenuation, 3)),
    Q(GL_ALIASED_POINT_SIZE_RANGE, v.Floats({c->limits.aliasedPointMin, c->limits.aliasedPointMax})),
    Q(GL_ALIASED_LINE_WIDTH_RANGE, v.Floats({c->limits.aliasedLineMin, c->limits.aliasedLineMax})),

    // Display lists.
    Q(GL_MAX_LIST_NESTING, v.Ints({64})),
    Q(GL_LIST_INDEX, v.Ints({0})),

    // Polygons.
    Q(GL_POLYGON_MODE, v.Ints({I(c->gl.polygon.frontMode), I(c->gl.polygon.backMode)})),
    Q(GL_CULL_FACE_MODE, v.Ints({I(c->gl.polygon.cullFace)})),
    Q(GL_FRONT_FACE, v.Ints({I(c->gl.polygon.frontFace)})),
    Q(GL_POLYGON_OFFSET_UNITS, v.Floats({c->gl.prim.polygonOffsetUnits})),
    Q(GL_POLYGON_OFFSET_FACTOR, v.Floats({c->gl.prim.polygonOffsetFactor})),
    Q(GL_POINT_QUAD_MODE_KVL, v.Ints({I((c->gl.point.flags & kPointFlagPrivateMode) ? GL_POINT_QUAD_MODE_ON_KVL
                                                                                     : GL_POINT_QUAD_MODE_OFF_KVL)})),

    // Lighting and fog.
    Q(GL_LIGHT_MODEL_LOCAL_VIEWER, v.Bools({c->gl.lightModelLocalViewer != 0})),
    Q(GL_LIGHT_MODEL_TWO_SIDE, v.Bools({c->gl.lightModelTwoSide != 0})),
    Q(GL_LIGHT_MODEL_AMBIENT, Unscaled(c, c->gl.lightModelAmbient, v)),
    Q(GL_SHADE_MODEL, v.Ints({I(c->gl.shadeModel)})),
    Q(GL_COLOR_MATERIAL_FACE, v.Ints({I(c->gl.colorMaterialFace)})),
    Q(GL_COLOR_MATERIAL_PARAMETER, v.Ints({I(c->gl.colorMaterialMode)})),
    Q(GL_FOG_INDEX, v.Floats({c->gl.fog.index})),
    Q(GL_FOG_DENSITY, v.Floats({c->gl.fog.density})),
    Q(GL_FOG_START, v.Floats({c->gl.fog.start})),
    Q(GL_FOG_END, v.Floats({c->gl.fog.end})),
    Q(GL_FOG_MODE, v.Ints({I(c->gl.fog.mode)})),
    Q(GL_FOG_COLOR, v.FbColor(c->gl.fog.color)),
    Q(GL_LIGHT_MODEL_COLOR_CONTROL,
      v.Ints({I(c->gl.lightModelSeparateSpecular ? GL_SEPARATE_SPECULAR_COLOR : GL_SINGLE_COLOR)})),

    // Depth, stencil, alpha, blend, logic op, masks.
    Q(GL_DEPTH_WRITEMASK, v.Bools({c->gl.depthMask != 0})),
    Q(GL_DEPTH_CLEAR_VALUE, v.Normalized({static_cast<float>(c->gl.depthClear)})),
    Q(GL_DEPTH_FUNC, v.Ints({I(c->gl.depthFunction)})),
    Q(GL_DEPTH_RANGE, v.Normalized({static_cast<float>(c->view.depthNear), static_cast<float>(c->view.depthFar)})),
    Q(GL_ACCUM_CLEAR_VALUE, v.FloatArray(QUERY_NORMALIZED, c->gl.rop.accumClearColor, 4)),
    Q(GL_STENCIL_CLEAR_VALUE, v.Ints({static_cast<int32_t>(c->gl.rop.clearStencil)})),
    Q(GL_INDEX_CLEAR_VALUE, v.Floats({c->gl.rop.clearIndex})),
    Q(GL_COLOR_CLEAR_VALUE, v.FloatArray(QUERY_NORMALIZED, c->gl.rop.clearColor, 4)),
    Q(GL_SAMPLE_COVERAGE_INVERT_ARB, v.Bools({c->gl.rop.sampleCoverageInvert != 0})),
    Q(GL_STENCIL_FUNC, v.Ints({I(c->gl.stencil[0].function)})),
    Q(GL_STENCIL_VALUE_MASK, v.Ints({static_cast<int32_t>(c->gl.stencil[0].valueMask)})),
    Q(GL_STENCIL_FAIL, v.Ints({I(c->gl.stencil[0].fail)})),
    Q(GL_STENCIL_PASS_DEPTH_FAIL, v.Ints({I(c->gl.stencil[0].depthFail)})),
    Q(GL_STENCIL_PASS_DEPTH_PASS, v.Ints({I(c->gl.stencil[0].depthPass)})),
    Q(GL_STENCIL_REF, v.Ints({c->gl.stencil[0].reference})),
    Q(GL_STENCIL_WRITEMASK, v.Ints({static_cast<int32_t>(c->gl.stencil[0].writeMask)})),
    Q(GL_ALPHA_TEST_FUNC, v.Ints({I(c->gl.alphaFunction)})),
    Q(GL_ALPHA_TEST_REF, v.Floats({c->gl.alphaReference})),
    Q(GL_BLEND_DST, v.Ints({I(c->gl.blend.dstRgb)})),
    Q(GL_BLEND_SRC, v.Ints({I(c->gl.blend.srcRgb)})),
    Q(GL_LOGIC_OP_MODE, v.Ints({I(c->gl.logicOp)})),
    Q(GL_INDEX_WRITEMASK, v.Ints({static_cast<int32_t>(c->gl.indexMask)})),
    Q(GL_COLOR_WRITEMASK, v.Bools({c->gl.colorMask[0] != 0, c->gl.colorMask[1] != 0, c->gl.colorMask[2] != 0,
                       c->gl.colorMask[3] != 0})),
    Q(GL_BLEND_COLOR_EXT, v.FloatArray(QUERY_FLOAT, c->gl.blend.color, 4)),
    Q(GL_BLEND_EQUATION_EXT, v.Floats({static_cast<float>(c->gl.blend.equation)})),
    Q(GL_SAMPLE_COVERAGE_VALUE_ARB, v.Floats({c->gl.sampleCoverageValue})),
    Q(GL_BLEND_DST_RGB_EXT, v.Ints({I(c->gl.blend.dstRgb)})),
    Q(GL_BLEND_SRC_RGB_EXT, v.Ints({I(c->gl.blend.srcRgb)})),
    Q(GL_BLEND_DST_ALPHA_EXT, v.Ints({I(c->gl.blend.dstAlpha)})),
    Q(GL_BLEND_SRC_ALPHA_EXT, v.Ints({I(c->gl.blend.srcAlpha)})),
    Q(GL_STENCIL_BACK_FUNC_KVL, v.Ints({I(c->gl.stencil[1].function)})),
    Q(GL_STENCIL_BACK_FAIL_KVL, v.Ints({I(c->gl.stencil[1].fail)})),
    Q(GL_STENCIL_BACK_PASS_DEPTH_FAIL_KVL, v.Ints({I(c->gl.stencil[1].depthFail)})),
    Q(GL_STENCIL_BACK_PASS_DEPTH_PASS_KVL, v.Ints({I(c->gl.stencil[1].depthPass)})),

    // Buffers and the pixel format.
    Q(GL_VIEWPORT, Box(c, &gcGetViewportBox, v)),
    Q(GL_SCISSOR_BOX, Box(c, &gcGetScissorBox, v)),
    Q(GL_FEEDBACK_BUFFER_SIZE, v.Ints({c->gl.select.feedbackSize})),
    Q(GL_SELECTION_BUFFER_SIZE, v.Ints({c->gl.select.selectSize})),

    // Matrices.
    Q(GL_MATRIX_MODE, v.Ints({I(c->transform.matrixMode)})),
    Q(GL_MODELVIEW_STACK_DEPTH, v.Ints({StackDepth(ModelviewStack(c))})),
    Q(GL_PROJECTION_STACK_DEPTH, v.Ints({StackDepth(c->transform.projectionStack)})),
    Q(GL_TEXTURE_STACK_DEPTH, v.Ints({StackDepth(TextureStack(c, c->transform.textureMatrixUnit))})),
    Q(GL_MODELVIEW_MATRIX, Matrix(ModelviewStack(c), false, v)),
    Q(GL_PROJECTION_MATRIX, Matrix(c->transform.projectionStack, false, v)),
    Q(GL_TEXTURE_MATRIX, Matrix(TextureStack(c, c->transform.textureMatrixUnit), false, v)),
    Q(GL_TRANSPOSE_MODELVIEW_MATRIX_ARB, Matrix(ModelviewStack(c), true, v)),
    Q(GL_TRANSPOSE_PROJECTION_MATRIX_ARB, Matrix(c->transform.projectionStack, true, v)),
    Q(GL_TRANSPOSE_TEXTURE_MATRIX_ARB, Matrix(TextureStack(c, c->transform.textureMatrixUnit), true, v)),
    Q(GL_SELECTED_TEXTURE_TRANSFORM_SGIS, v.Ints({static_cast<int32_t>(c->transform.textureMatrixUnit)})),
    Q(GL_CURRENT_MATRIX_STACK_DEPTH_ARB, ModeStack(c, c->transform.textureMatrixUnit) &&
                  v.Ints({StackDepth(*ModeStack(c, c->transform.textureMatrixUnit))})),
    Q(GL_CURRENT_MATRIX_ARB, ModeStack(c, c->transform.textureMatrixUnit) &&
                  Matrix(*ModeStack(c, c->transform.textureMatrixUnit), false, v)),
    Q(GL_TRANSPOSE_CURRENT_MATRIX_ARB, ModeStack(c, texActiveUnit(c)) && Matrix(*ModeStack(c, texActiveUnit(c)), true, v)),
    Q(GL_AUX_BUFFERS, v.Ints({c->formatRecord.auxBuffers})),
    Q(GL_DRAW_BUFFER, v.Ints({I(c->gl.drawBufferRequested)})),
    Q(GL_READ_BUFFER, v.Ints({I(c->readBuffer)})),
    Q(GL_INDEX_MODE, v.Bools({c->formatRecord.colorIndexMode != 0})),
    Q(GL_RGBA_MODE, v.Bools({c->formatRecord.rgbaMode != 0})),
    Q(GL_DOUBLEBUFFER, v.Bools({c->formatRecord.doubleBuffer != 0})),
    Q(GL_STEREO, v.Bools({false})),
    // Colour sum is an enable, but the query table answers it, with the two
    // vertex-program switches no program front end stores yet.
    Q(GL_COLOR_SUM_EXT, v.Bools({false})),
    Q(GL_VERTEX_PROGRAM_POINT_SIZE_ARB, v.Bools({false})),
    Q(GL_VERTEX_PROGRAM_TWO_SIDE_ARB, v.Bools({false})),
    Q(GL_RENDER_MODE, v.Ints({I(c->gl.renderMode)})),
    Q(GL_INDEX_BITS, v.Ints({c->formatRecord.colorIndexMode ? c->formatRecord.colorBits : 0})),
    Q(GL_RED_BITS, v.Ints({c->formatRecord.redBits})),
    Q(GL_GREEN_BITS, v.Ints({c->formatRecord.greenBits})),
    Q(GL_BLUE_BITS, v.Ints({c->formatRecord.blueBits})),
    Q(GL_ALPHA_BITS, v.Ints({c->formatRecord.alphaBits})),
    Q(GL_DEPTH_BITS, v.Ints({DepthBits(c)})),
    Q(GL_SAMPLE_BUFFERS_ARB, v.Bools({Multisampled(c)})),
    Q(GL_SAMPLES_ARB, v.Ints({Samples(c)})),
    Q(GL_STENCIL_BITS, v.Ints({c->formatRecord.stencilBits})),
    Q(GL_ACCUM_RED_BITS, v.Ints({c->formatRecord.accumRedBits})),
    Q(GL_ACCUM_GREEN_BITS, v.Ints({c->formatRecord.accumGreenBits})),
    Q(GL_ACCUM_BLUE_BITS, v.Ints({c->formatRecord.accumBlueBits})),
    Q(GL_ACCUM_ALPHA_BITS, v.Ints({c->formatRecord.accumAlphaBits})),
    Q(GL_FEEDBACK_BUFFER_TYPE, v.Ints({I(c->gl.feedbackType)})),

    // Hints.
    Q(GL_PERSPECTIVE_CORRECTION_HINT, v.Ints({I(c->gl.perspectiveHint)})),
    Q(GL_POINT_SMOOTH_HINT, v.Ints({I(c->gl.pointSmoothHint)})),
    Q(GL_LINE_SMOOTH_HINT, v.Ints({I(c->gl.lineSmoothHint)})),
    Q(GL_POLYGON_SMOOTH_HINT, v.Ints({I(c->gl.polygonSmoothHint)})),
    Q(GL_FOG_HINT, v.Ints({I(c->gl.fogHint)})),
    Q(GL_CLIP_VOLUME_CLIPPING_HINT_EXT, v.Ints({I(c->gl.clipVolumeHint)})),
    Q(GL_GENERATE_MIPMAP_HINT_SGIS, v.Ints({I(c->gl.prim.generateMipmapHint)})),
    Q(GL_TEXTURE_COMPRESSION_HINT_ARB, v.Ints({I(c->gl.prim.textureCompressionHint)})),

    // Pixel store.
    Q(GL_UNPACK_SWAP_BYTES, v.Bools({c->textures.unpack.swapBytes != 0})),
    Q(GL_UNPACK_LSB_FIRST, v.Bools({c->textures.unpack.lsbFirst != 0})),
    Q(GL_UNPACK_ROW_LENGTH, v.Ints({c->textures.unpack.rowLength})),
    Q(GL_UNPACK_SKIP_ROWS, v.Ints({c->textures.unpack.skipRows})),
    Q(GL_UNPACK_SKIP_PIXELS, v.Ints({c->textures.unpack.skipPixels})),
    Q(GL_UNPACK_ALIGNMENT, v.Ints({c->textures.unpack.alignment})),
    Q(GL_PACK_SWAP_BYTES, v.Bools({c->textures.pack.swapBytes != 0})),
    Q(GL_PACK_LSB_FIRST, v.Bools({c->textures.pack.lsbFirst != 0})),
    Q(GL_PACK_ROW_LENGTH, v.Ints({c->textures.pack.rowLength})),
    Q(GL_PACK_SKIP_ROWS, v.Ints({c->textures.pack.skipRows})),
    Q(GL_PACK_SKIP_PIXELS, v.Ints({c->textures.pack.skipPixels})),
    Q(GL_PACK_ALIGNMENT, v.Ints({c->textures.pack.alignment})),
    Q(GL_PACK_SKIP_IMAGES, v.Ints({c->textures.pack.skipImages})),
    Q(GL_PACK_IMAGE_HEIGHT, v.Ints({c->textures.pack.imageHeight})),
    Q(GL_UNPACK_SKIP_IMAGES, v.Ints({c->textures.unpack.skipImages})),
    Q(GL_UNPACK_IMAGE_HEIGHT, v.Ints({c->textures.unpack.imageHeight})),

    // Stacks.
    Q(GL_ATTRIB_STACK_DEPTH, v.Ints({Depth(c->gl.attribStackTop, c->blocks.attribStack, sizeof(void*))})),
    Q(GL_CLIENT_ATTRIB_STACK_DEPTH,
      v.Ints({Depth(c->gl.clientAttribStackTop, c->blocks.clientAttribStack, sizeof(void*))})),
    Q(GL_NAME_STACK_DEPTH, v.Ints({Depth(c->gl.nameStackTop, c->blocks.nameStack, sizeof(uint32_t))})),

    // Limits.
    Q(GL_MAX_EVAL_ORDER, v.Ints({static_cast<int32_t>(c->limits.maxEvalOrder)})),
    Q(GL_MAX_LIGHTS, v.Ints({static_cast<int32_t>(c->limits.maxLights)})),
    Q(GL_MAX_CLIP_PLANES, v.Ints({static_cast<int32_t>(c->limits.maxClipPlanes)})),
    Q(GL_MAX_TEXTURE_SIZE, v.Ints({static_cast<int32_t>(c->limits.maxTextureSize)})),
    Q(GL_MAX_3D_TEXTURE_SIZE, v.Ints({static_cast<int32_t>(c->limits.maxTextureSize3D)})),
    Q(GL_MAX_CUBE_MAP_TEXTURE_SIZE, v.Ints({static_cast<int32_t>(c->limits.maxCubeMapSize)})),
    Q(GL_MAX_RECTANGLE_TEXTURE_SIZE_KVL, v.Ints({static_cast<int32_t>(c->limits.maxRectangleSize)})),
    Q(GL_MAX_TEXTURE_LOD_BIAS, v.Floats({c->limits.maxLodBias})),
    Q(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, v.Floats({static_cast<float>(c->limits.maxAnisotropy)})),
    Q(GL_MAX_PIXEL_MAP_TABLE, v.Ints({static_cast<int32_t>(c->limits.maxPixelMapTable)})),
    Q(GL_MAX_ATTRIB_STACK_DEPTH, v.Ints({static_cast<int32_t>(c->limits.maxAttribStackDepth)})),
    Q(GL_MAX_MODELVIEW_STACK_DEPTH, v.Ints({static_cast<int32_t>(c->limits.maxModelviewStackDepth)})),
    Q(GL_MAX_NAME_STACK_DEPTH, v.Ints({static_cast<int32_t>(c->limits.maxNameStackDepth)})),
    Q(GL_MAX_PROJECTION_STACK_DEPTH, v.Ints({static_cast<int32_t>(c->limits.maxProjectionStackDepth)})),
    Q(GL_MAX_TEXTURE_STACK_DEPTH, v.Ints({static_cast<int32_t>(c->limits.maxTextureStackDepth)})),
    Q(GL_MAX_VIEWPORT_DIMS, v.Ints({static_cast<int32_t>(c->limits.maxViewportWidth),
                      static_cast<int32_t>(c->limits.maxViewportHeight)})),
    Q(GL_MAX_CLIENT_ATTRIB_STACK_DEPTH, v.Ints({static_cast<int32_t>(c->limits.maxClientAttribStackDepth)})),
    Q(GL_MAX_ELEMENTS_VERTICES, v.Ints({0x7FFFFFFF})),
    // The draws split no index list, so no index count is too large.
    Q(GL_MAX_ELEMENTS_INDICES, v.Ints({0x7FFFFFFF})),
    Q(GL_ACTIVE_VERTEX_UNITS_ARB, v.Ints({static_cast<int32_t>(c->transform.activeVertexUnits)})),
    Q(GL_MAX_TEXTURES_SGIS, v.Ints({static_cast<int32_t>(c->limits.maxTextureUnits)})),
    Q(GL_MAX_TEXTURE_COORD_SETS_SGIS, v.Ints({static_cast<int32_t>(c->limits.maxTextureUnits)})),
    Q(GL_MAX_TEXTURE_UNITS, v.Ints({static_cast<int32_t>(c->limits.maxTextureUnits)})),
    Q(GL_NUM_COMPRESSED_TEXTURE_FORMATS_ARB, v.Ints({4})),
    Q(GL_COMPRESSED_TEXTURE_FORMATS_ARB,
      v.Ints({GL_COMPRESSED_RGB_S3TC_DXT1_EXT, GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, GL_COMPRESSED_RGBA_S3TC_DXT3_EXT,
              GL_COMPRESSED_RGBA_S3TC_DXT5_EXT})),
    Q(GL_MAX_VERTEX_UNITS_ARB, v.Ints({static_cast<int32_t>(c->limits.maxVertexUnits)})),
    Q(GL_MAX_VERTEX_STREAMS_KVL, v.Ints({static_cast<int32_t>(c->arrays.streamCount)})),
    Q(GL_SUBPIXEL_BITS, v.Ints({static_cast<int32_t>(c->limits.subPixelBits)})),
    Q(GL_MAX_PN_TRIANGLES_TESSELATION_LEVEL_KVL, v.Ints({static_cast<int32_t>(c->limits.maxPnTriangleLevel)})),
    Q(GL_PROGRAM_ERROR_POSITION_ARB, v.Ints({c->programs.errorPosition})),
    Q(GL_OCCLUSION_TEST_RESULT_HP, TakeOcclusionResult(c, v)),
    Q(GL_VERTEX_SHADER_BINDING_EXT,
      v.Ints({c->programs.boundVertexShader ? static_cast<int32_t>(c->programs.boundVertexShader->name) : 0})),

    // Textures.
    Q(GL_TEXTURE_BINDING_1D, v.Ints({static_cast<int32_t>(BoundName(c, kTexTarget1D))})),
    Q(GL_TEXTURE_BINDING_2D, v.Ints({static_cast<int32_t>(BoundName(c, kTexTarget2D))})),
    Q(GL_TEXTURE_BINDING_3D, v.Ints({static_cast<int32_t>(BoundName(c, kTexTarget3D))})),
    Q(GL_TEXTURE_BINDING_CUBE_MAP, v.Ints({static_cast<int32_t>(BoundName(c, kTexTargetCube))})),
    Q(GL_TEXTURE_BINDING_RECTANGLE_KVL, v.Ints({static_cast<int32_t>(BoundName(c, kTexTargetRectangle))})),
    Q(GL_SELECTED_TEXTURE_SGIS, v.Ints({static_cast<int32_t>(texActiveUnit(c))})),
    Q(GL_SELECTED_TEXTURE_COORD_SET_SGIS, v.Ints({static_cast<int32_t>(c->arrays.clientActiveTexture)})),
    Q(GL_ACTIVE_TEXTURE_ARB, v.Ints({static_cast<int32_t>(GL_TEXTURE0 + texActiveUnit(c))})),
    Q(GL_CLIENT_ACTIVE_TEXTURE_ARB, v.Ints({static_cast<int32_t>(GL_TEXTURE0 + c->arrays.clientActiveTexture)})),

    // Vertex arrays.
    Q(GL_VERTEX_ARRAY_SIZE, v.Ints({VertexDesc(c).size})),
    Q(GL_VERTEX_ARRAY_TYPE, v.Ints({I(VertexDesc(c).type)})),
    Q(GL_VERTEX_ARRAY_STRIDE, v.Ints({VertexDesc(c).stride})),
    Q(GL_VERTEX_ARRAY_COUNT_EXT, v.Ints({VertexDesc(c).elementCount})),
    Q(GL_NORMAL_ARRAY_TYPE, v.Ints({I(NormalDesc(c).type)})),
    Q(GL_NORMAL_ARRAY_STRIDE, v.Ints({NormalDesc(c).stride})),
    Q(GL_NORMAL_ARRAY_COUNT_EXT, v.Ints({NormalDesc(c).elementCount})),
    Q(GL_COLOR_ARRAY_SIZE, v.Ints({Desc(c, kArrayColor).size})),
    Q(GL_COLOR_ARRAY_TYPE, v.Ints({I(Desc(c, kArrayColor).type)})),
    Q(GL_COLOR_ARRAY_STRIDE, v.Ints({Desc(c, kArrayColor).stride})),
    Q(GL_COLOR_ARRAY_COUNT_EXT, v.Ints({Desc(c, kArrayColor).elementCount})),
    Q(GL_INDEX_ARRAY_TYPE, v.Ints({I(c->arrays.index.type)})),
    Q(GL_INDEX_ARRAY_STRIDE, v.Ints({c->arrays.index.stride})),
    Q(GL_INDEX_ARRAY_COUNT_EXT, v.Ints({c->arrays.index.count})),
    Q(GL_TEXTURE_COORD_ARRAY_SIZE, v.Ints({TexCoordDesc(c).size})),
    Q(GL_TEXTURE_COORD_ARRAY_TYPE, v.Ints({I(TexCoordDesc(c).type)})),
    Q(GL_TEXTURE_COORD_ARRAY_STRIDE, v.Ints({TexCoordDesc(c).stride})),
    Q(GL_TEXTURE_COORD_ARRAY_COUNT_EXT, v.Ints({TexCoordDesc(c).elementCount})),
    Q(GL_EDGE_FLAG_ARRAY_STRIDE, v.Ints({Desc(c, kArrayEdgeFlag).stride})),
    Q(GL_EDGE_FLAG_ARRAY_COUNT_EXT, v.Ints({Desc(c, kArrayEdgeFlag).elementCount})),
    Q(GL_ARRAY_ELEMENT_LOCK_FIRST_EXT, v.Ints({c->arrays.lockFirst})),
    Q(GL_ARRAY_ELEMENT_LOCK_COUNT_EXT, v.Ints({c->arrays.lockCount})),
    Q(GL_FOG_COORDINATE_ARRAY_TYPE_EXT, v.Ints({I(Desc(c, kArrayFogCoord).type)})),
    Q(GL_FOG_COORDINATE_ARRAY_STRIDE_EXT, v.Ints({Desc(c, kArrayFogCoord).stride})),
    Q(GL_SECONDARY_COLOR_ARRAY_SIZE_EXT, v.Ints({Desc(c, kArraySecondaryColor).size})),
    Q(GL_SECONDARY_COLOR_ARRAY_TYPE_EXT, v.Ints({I(Desc(c, kArraySecondaryColor).type)})),
    Q(GL_SECONDARY_COLOR_ARRAY_STRIDE_EXT, v.Ints({Desc(c, kArraySecondaryColor).stride})),
    Q(GL_WEIGHT_ARRAY_TYPE_ARB, v.Ints({I(Desc(c, kArrayWeights).type)})),
    Q(GL_WEIGHT_ARRAY_STRIDE_ARB, v.Ints({Desc(c, kArrayWeights).stride})),
    Q(GL_WEIGHT_ARRAY_SIZE_ARB, v.Ints({Desc(c, kArrayWeights).size})),
    Q(GL_ELEMENT_ARRAY_TYPE_KVL, v.Ints({I(Desc(c, kArrayElement).type)})),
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

// Every name a query answers, to its row or to the enable table, in an
// open-addressed hash built at compile time: a glGet of any name costs one
// multiply and, on average, under two probes instead of two binary searches.
struct NameSlot {
    uint16_t name;  // 0: empty; every answered name fits 16 bits
    uint16_t what;  // row index in kRows, or kAnswerEnable
};
constexpr uint16_t kAnswerEnable = 0xFFFF;
constexpr uint32_t kNameHashBits = 10;  // about 300 names: a third of the slots
constexpr uint32_t NameHash(GLenum name) { return (name * 0x9E3779B1u) >> (32 - kNameHashBits); }

struct NameTable {
    NameSlot slots[1u << kNameHashBits] = {};
    bool fits = true;
};

constexpr void Insert(NameTable& t, GLenum name, uint16_t what) {
    if (name == 0 || name > 0xFFFF) {
        t.fits = false;
        return;
    }
    uint32_t k = NameHash(name);
    while (t.slots[k].name != 0) k = (k + 1) & ((1u << kNameHashBits) - 1);
    t.slots[k] = {static_cast<uint16_t>(name), what};
}

constexpr NameTable BuildNameTable() {
    NameTable t;
    for (size_t i = 0; i < kRows.size(); ++i) Insert(t, kRows[i].name, static_cast<uint16_t>(i));
    for (GLenum e : kEnableNames) Insert(t, e, kAnswerEnable);
    return t;
}
constexpr NameTable kNameTable = BuildNameTable();
static_assert(kNameTable.fits && kRows.size() < kAnswerEnable);
static_assert(2 * (kRows.size() + std::size(kEnableNames)) < (1u << kNameHashBits), "keep the probes short");

// The slot of `name`, or null for a name no query answers.
const NameSlot* Lookup(GLenum name) {
    if (name == 0 || name > 0xFFFF) return nullptr;
    for (uint32_t k = NameHash(name);; k = (k + 1) & ((1u << kNameHashBits) - 1)) {
        const NameSlot& slot = kNameTable.slots[k];
        if (slot.name == name) return &slot;
        if (slot.name == 0) return nullptr;
    }
}

const QueryRow* Find(GLenum name) {
    const NameSlot* slot = Lookup(name);
    return slot && slot->what != kAnswerEnable ? &kRows[slot->what] : nullptr;
}

bool IsEnableName(GLenum name) {
    const NameSlot* slot = Lookup(name);
    return slot && slot->what == kAnswerEnable;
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

bool FloatIsTrue(float f) { return f != 0.0f || f != f; }  // a NaN reads TRUE

// One converter per requested type, each going by the kind straight from the
// value's own type: an integer asked as an integer is copied, never widened
// to double and back.
void ToInt(const GLContext* c, QueryKind kind, const void* values, int32_t* out, uint32_t n) {
    const auto* f = static_cast<const float*>(values);
    switch (kind) {
        case QUERY_INT:
            for (uint32_t k = 0; k < n; ++k) out[k] = static_cast<const int32_t*>(values)[k];
            break;
        case QUERY_BOOL:
            for (uint32_t k = 0; k < n; ++k) out[k] = static_cast<const uint8_t*>(values)[k];
            break;
        case QUERY_FLOAT:
            for (uint32_t k = 0; k < n; ++k) out[k] = RoundToInt(f[k]);
            break;
        case QUERY_NORMALIZED:
            for (uint32_t k = 0; k < n; ++k) out[k] = NormalizedToInt(f[k]);
            break;
        case QUERY_FB_COLOR:
            for (uint32_t k = 0; k < n; ++k) out[k] = NormalizedToInt(f[k] * RangeInverse(c, k));
            break;
    }
}

template <typename Out>
void ToFloating(const GLContext* c, QueryKind kind, const void* values, Out* out, uint32_t n) {
    const auto* f = static_cast<const float*>(values);
    switch (kind) {
        case QUERY_INT:
            for (uint32_t k = 0; k < n; ++k) out[k] = static_cast<Out>(static_cast<const int32_t*>(values)[k]);
            break;
        case QUERY_BOOL:
            for (uint32_t k = 0; k < n; ++k) out[k] = static_cast<const uint8_t*>(values)[k];
            break;
        case QUERY_FLOAT:
        case QUERY_NORMALIZED:
            for (uint32_t k = 0; k < n; ++k) out[k] = f[k];
            break;
        case QUERY_FB_COLOR:
            for (uint32_t k = 0; k < n; ++k) out[k] = f[k] * RangeInverse(c, k);
            break;
    }
}

void ToBool(QueryKind kind, const void* values, GLboolean* out, uint32_t n) {
    const auto* f = static_cast<const float*>(values);
    const auto* i = static_cast<const int32_t*>(values);
    const auto* b = static_cast<const uint8_t*>(values);
    for (uint32_t k = 0; k < n; ++k) {
        switch (kind) {
            case QUERY_INT: out[k] = i[k] != 0; break;
            case QUERY_BOOL: out[k] = b[k] != 0; break;
            case QUERY_FLOAT: out[k] = FloatIsTrue(f[k]); break;
            case QUERY_NORMALIZED:
            case QUERY_FB_COLOR: out[k] = f[k] != 0.0f; break;  // the colour unscaled
        }
    }
}

// Inline where the caller names the type (the four entry points), so each
// query converts without a second dispatch on the type.
template <QueryType Type>
inline void ConvertTo(GLContext* context, QueryKind kind, const void* values, void* out, uint32_t n) {
    if (kind == QUERY_FB_COLOR) n = 4;
    if constexpr (Type == kQueryTypeInt) ToInt(context, kind, values, static_cast<int32_t*>(out), n);
    if constexpr (Type == kQueryTypeFloat) ToFloating(context, kind, values, static_cast<float*>(out), n);
    if constexpr (Type == kQueryTypeDouble) ToFloating(context, kind, values, static_cast<double*>(out), n);
    if constexpr (Type == kQueryTypeBool) ToBool(kind, values, static_cast<GLboolean*>(out), n);
}

template <QueryType Type>
void GetValues(GLenum pname, void* out) {
    GLContext* c = gcCurrentContext();
    if (!c) return;
    if (c->beginState == kBeginInside) return gcSetError(GL_INVALID_OPERATION);
    const NameSlot* slot = Lookup(pname);
    if (!slot) return gcSetError(GL_INVALID_ENUM);
    QueryValues v;  // every gather sets kind and n; only the first n values are read
    if (slot->what == kAnswerEnable) {
        AskIsEnabled(c, pname, v);
    } else if (!kRows[slot->what].gather(c, v)) {
        return;
    }
    if (!out) return;
    ConvertTo<Type>(c, v.kind, v.f, out, v.n);
}

}  // namespace

void gcConvertQueryValues(GLContext* context, QueryKind kind, const void* values, QueryType type, void* out,
                          uint32_t n) {
    switch (type) {
        case kQueryTypeInt: return ConvertTo<kQueryTypeInt>(context, kind, values, out, n);
        case kQueryTypeFloat: return ConvertTo<kQueryTypeFloat>(context, kind, values, out, n);
        case kQueryTypeDouble: return ConvertTo<kQueryTypeDouble>(context, kind, values, out, n);
        case kQueryTypeBool: return ConvertTo<kQueryTypeBool>(context, kind, values, out, n);
    }
}

void gcGetValues(GLenum pname, void* out, QueryType type) {
    switch (type) {
        case kQueryTypeInt: return GetValues<kQueryTypeInt>(pname, out);
        case kQueryTypeFloat: return GetValues<kQueryTypeFloat>(pname, out);
        case kQueryTypeDouble: return GetValues<kQueryTypeDouble>(pname, out);
        case kQueryTypeBool: return GetValues<kQueryTypeBool>(pname, out);
    }
}

void gcGetBooleanv(GLenum pname, GLboolean* out) { GetValues<kQueryTypeBool>(pname, out); }
void gcGetIntegerv(GLenum pname, GLint* out) { GetValues<kQueryTypeInt>(pname, out); }
void gcGetFloatv(GLenum pname, GLfloat* out) { GetValues<kQueryTypeFloat>(pname, out); }
void gcGetDoublev(GLenum pname, GLdouble* out) { GetValues<kQueryTypeDouble>(pname, out); }

bool gcQueryKnowsName(GLenum pname) { return IsEnableName(pname) || Find(pname) != nullptr; }

namespace {

// An array bound to an object buffer has no client pointer to give.
const void* ClientPointer(const VertexArrayDesc& d) { return d.buffer ? nullptr : d.pointer; }

}  // namespace

void gcGetPointerv(GLenum pname, GLvoid** out) {
    GLContext* c = gcCurrentContext();
    if (!c) return;
    if (c->beginState == kBeginInside) return gcSetError(GL_INVALID_OPERATION);
    const void* p = nullptr;
    switch (pname) {
        case GL_FEEDBACK_BUFFER_POINTER: p = c->gl.select.feedbackBuffer; break;
        case GL_SELECTION_BUFFER_POINTER: p = c->gl.select.selectBuffer; break;
        case GL_VERTEX_ARRAY_POINTER: p = ClientPointer(VertexDesc(c)); break;
        case GL_NORMAL_ARRAY_POINTER: p = ClientPointer(NormalDesc(c)); break;
        case GL_COLOR_ARRAY_POINTER: p = ClientPointer(Desc(c, kArrayColor)); break;
        case GL_INDEX_ARRAY_POINTER: p = c->arrays.index.pointer; break;
        case GL_TEXTURE_COORD_ARRAY_POINTER: p = ClientPointer(TexCoordDesc(c)); break;
        case GL_EDGE_FLAG_ARRAY_POINTER: p = ClientPointer(Desc(c, kArrayEdgeFlag)); break;
        case GL_FOG_COORDINATE_ARRAY_POINTER_EXT: p = ClientPointer(Desc(c, kArrayFogCoord)); break;
        case GL_SECONDARY_COLOR_ARRAY_POINTER_EXT: p = ClientPointer(Desc(c, kArraySecondaryColor)); break;
        case GL_WEIGHT_ARRAY_POINTER_ARB: p = ClientPointer(Desc(c, kArrayWeights)); break;
        case GL_ELEMENT_ARRAY_POINTER_KVL: p = ClientPointer(Desc(c, kArrayElement)); break;
        default: return gcSetError(GL_INVALID_ENUM);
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
