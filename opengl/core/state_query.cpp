/*
 * Answers the glGet family: a name is looked up, its value gathered or read in place, and the
 * result converted to the type the caller asked for. A table of rows and a list of enable names
 * are the source; at compile time they are turned into a hash of all names and a direct index for
 * the core range, both holding positions in the sorted rows. GetValues takes what Lookup finds and
 * either converts a context field directly or has a QueryValues filled for ConvertTo. Pointer
 * queries go their own way through a switch.
 */
#include "opengl/core/state_query.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <cstddef>
#include <initializer_list>
#include <type_traits>
#include <utility>

#include "include/gl_kvl.h"
#include "opengl/core/enables.h"
#include "opengl/core/errors.h"
#include "opengl/core/raster_pos.h"
#include "opengl/core/viewport.h"
#include "opengl/dispatch/cell.h"
#include "opengl/shell/glcontext.h"
#include "opengl/textures/sw_buffers.h"
#include "opengl/textures/texture_params.h"
#include "opengl/textures/textures.h"

namespace {

// What one name gathers.
struct QueryValues {
    // Names the union member that holds the values: i for QUERY_INT, b for QUERY_BOOL, f for the
    // other kinds. Reading with the wrong kind would misread the bits.
    QueryKind kind;
    // Count of values set; 0 is a valid answer and makes the converters write nothing, as for the
    // compressed formats when S3TC is off.
    uint32_t n;
    // The members share one address, which lets GetValues pass v.f to the converters whatever the
    // kind.
    union {
        float f[kQueryMaxValues];
        int32_t i[kQueryMaxValues];
        uint8_t b[kQueryMaxValues];
    };

    // The fillers all return true so that a row can use the call as its whole gather expression. A
    // list must not be longer than kQueryMaxValues, as the copy goes by the list's length alone.
    bool Floats(std::initializer_list<float> values) { return Put(QUERY_FLOAT, values, f); }
    bool Normalized(std::initializer_list<float> values) { return Put(QUERY_NORMALIZED, values, f); }
    bool Ints(std::initializer_list<int32_t> values) { return Put(QUERY_INT, values, i); }
    bool Bools(std::initializer_list<bool> values) {
        kind = QUERY_BOOL;
        n = 0;
        for (bool value : values) b[n++] = value ? 1 : 0;
        return true;
    }
    // Copies rather than points, so the source may be a temporary such as the transposed matrix.
    bool FloatArray(QueryKind k, const float* values, uint32_t count) {
        kind = k;
        n = count;
        std::copy(values, values + count, f);
        return true;
    }
    // Left in framebuffer units here; the converters apply RangeInverse for QUERY_FB_COLOR.
    // Unscaled, by contrast, scales while gathering and hands on a plain normalised value.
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

// A row either gathers its values or, for a name that reports one field of
// the context as it stands (gather null), names that field: the query then
// converts it in place, with no call and no copy into a gathering buffer.
struct QueryRow {
    GLenum name;
    // Null marks a field row; GetValues tests this first and then uses kind and offset, which
    // gathering rows leave zero.
    Gather gather;
    QueryKind kind;    // field rows: the field's kind
    uint32_t offset;   // field rows: where the field lies in the GLContext
};

// The kind a field row reports its field as, checked against the field's
// type: QUERY_INT reads one 32-bit integer or enumerant, QUERY_FLOAT one float.
template <typename T, QueryKind Kind>
constexpr QueryKind FieldKind() {
    // Stops a flag byte or a double from being read as four bytes; such members need a gathering
    // row. An unsigned 32-bit field passes and is read as signed, so 0xFFFFFFFF reports as -1.
    static_assert(Kind == QUERY_INT ? std::is_integral_v<T> && sizeof(T) == 4 : std::is_same_v<T, float>,
                  "a field row reads one 32-bit integer or enumerant, or one float");
    return Kind;
}

// Braced lists of int32_t reject an unsigned value as narrowing, so enumerants and unsigned names
// are cast here.
constexpr int32_t I(GLenum e) { return static_cast<int32_t>(e); }

const VertexArrayDesc& Desc(const GLContext* c, uint32_t id) { return c->arrays.arrayDescs[id]; }
const VertexArrayDesc& VertexDesc(const GLContext* c) {
    return Desc(c, kArrayVertex0 + c->arrays.clientActiveVertexStream);
}
const VertexArrayDesc& NormalDesc(const GLContext* c) {
    return Desc(c, kArrayNormal0 + c->arrays.clientActiveVertexStream);
}
const VertexArrayDesc& TexCoordDesc(const GLContext* c) {
    // The remainder keeps the index among the texture-coordinate arrays when the client unit is
    // too large: a client unit equal to kGcMaxTextureUnits reads unit 0.
    return Desc(c, kArrayTexCoord0 + c->arrays.clientActiveTexture % kGcMaxTextureUnits);
}

// Factor that takes a colour component from framebuffer units to [0, 1]. A range of 255 gives
// 1/255, so a stored 51 reads about 0.2; a zero range gives 1, which avoids dividing by zero and
// leaves the value as it is. The mask keeps component within four entries.
float RangeInverse(const GLContext* c, uint32_t component) {
    const float range = c->limits.framebufferColorRange[component & 3];
    return range != 0.0f ? 1.0f / range : 1.0f;
}

// A colour kept in framebuffer units, brought back to [0, 1] and read as a
// normalised value.
bool Unscaled(const GLContext* c, const float* color, QueryValues& v) {
    // Tagged as normalised, not QUERY_FB_COLOR, or the converters would scale it a second time.
    v.kind = QUERY_NORMALIZED;
    v.n = 4;
    for (uint32_t k = 0; k < 4; ++k) v.f[k] = color[k] * RangeInverse(c, k);
    return true;
}

// Lets the back end bring the current attributes up to date in the context. Rows call it on the
// left of a comma, so it finishes before the values are copied; without the hook the context's own
// values are the answer.
void SyncCurrent(GLContext* c) {
    if (c->backend.syncCurrentAttributes) c->backend.syncCurrentAttributes(c);
}


GLuint BoundName(GLContext* c, uint32_t targetIndex) {
    // The active unit chooses the texture unit and the target index the binding; no bound object
    // answers name 0.
    const TexObject* o = c->textures.units[texActiveUnit(c)].bound[targetIndex];
    return o ? o->name : 0;
}

// The remainder keeps currentVertexUnit within the stacks, so a unit equal to kMatrixVertexUnits
// answers from stack 0. TextureStack does the same for its units.
const MatrixStack& ModelviewStack(const GLContext* c) {
    return c->transform.modelviewStacks[c->transform.currentVertexUnit % kMatrixVertexUnits];
}
const MatrixStack& TextureStack(const GLContext* c, uint32_t unit) {
    return c->transform.textureStacks[unit % kMatrixTextureUnits];
}
// The stored depth counts from zero while GL counts the matrices: a stack holding only its first
// matrix stores 0 and reports 1.
int32_t StackDepth(const MatrixStack& s) { return s.depth + 1; }

// The back end first gathers what the board has written; a result is
// reported once: the read clears it.
bool TakeOcclusionResult(GLContext* c, QueryValues& v) {
    // The hook can only raise the stored result; false from it leaves an earlier hit standing.
    if (c->backend.occlusionTestResult && c->backend.occlusionTestResult(c)) c->occlusionTestResult = 1;
    const int32_t result = static_cast<int32_t>(c->occlusionTestResult);
    // Cleared after the copy, so the value just taken is still reported and a second query reads
    // false unless a new result arrives.
    c->occlusionTestResult = 0;
    return v.Bools({result != 0});
}

// Copies the 16 floats of the top matrix as stored, or their transpose built in a local record. A
// stack with no top answers nothing, and the caller's memory is then left as it was.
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
    // The rows call this twice, first as a null test and then to reach the stack, so it must stay
    // free of side effects. The texture unit comes from the caller and matters only in GL_TEXTURE
    // mode.
    switch (c->transform.matrixMode) {
        case GL_MODELVIEW: return &ModelviewStack(c);
        case GL_PROJECTION: return &c->transform.projectionStack;
        case GL_TEXTURE: return &TextureStack(c, textureUnit);
        default: return nullptr;
    }
}

bool Box(const GLContext* c, void (*get)(const GLContext*, int32_t*), QueryValues& v) {
    // Starts as zeros so that a getter that writes nothing still gives a defined answer.
    int32_t box[4] = {};
    get(c, box);
    return v.Ints({box[0], box[1], box[2], box[3]});
}

bool RasterPosition(const GLContext* c, QueryValues& v) {
    float p[4] = {};
    // Goes through raster_pos because the position is reported in drawable coordinates, with the
    // clip w as the fourth value.
    gcCurrentRasterPosition(c, p);
    return v.FloatArray(QUERY_FLOAT, p, 4);
}

bool Weights(const GLContext* c, QueryValues& v) {
    const uint32_t n = c->transform.activeVertexUnits;
    // The count of weights is the count of active vertex units. Outside 1 to kGcMaxVertexUnits
    // nothing is answered, which bounds the copy out of currentWeights.
    if (n == 0 || n > kGcMaxVertexUnits) return false;
    return v.FloatArray(QUERY_FLOAT, c->gl.currentWeights, n);
}

// The depth record decides: two applications asking a first-generation
// drawable for more than 24 bits get, and are told, 16.
int32_t DepthBits(GLContext* c) { return swReportedDepthBits(c); }

// Multisampling in the application's sense: the drawable renders to a
// sample grid (fsaaMode 3 or 4); the x factor is the sample count.
bool Multisampled(const GLContext* c) {
    const DrawablePrivate* d = c->drawable;
    // All three must hold: a drawable, its supersampled flag and a sample-grid mode. Without a
    // drawable the answer is false.
    return d && d->supersampled && (d->fsaaMode == 3 || d->fsaaMode == 4);
}
int32_t Samples(const GLContext* c) {
    return Multisampled(c) && c->drawable->scale ? static_cast<int32_t>(c->drawable->scale[0]) : 0;
}

// Counts entries from a pointer distance in bytes: a top 12 bytes past the base with 4-byte
// entries gives 3. With either pointer null it reports an empty stack.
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
// Pins the length of the list, so a name added or dropped by accident stops the build; change the
// number together with the list.
static_assert(std::size(kEnableNames) == 79);

bool AskIsEnabled(GLContext* c, GLenum name, QueryValues& v) {
    bool value = false;
    gcIsEnabledState(c, name, &value);
    return v.Bools({value});
}

// Builds a gathering row. The lambda captures nothing, so it converts to the plain function
// pointer of Gather and the table can stay constexpr. The expression is variadic because the
// commas inside its braces would otherwise split it into several macro arguments.
#define Q(name, ...) QueryRow{name, [](GLContext* c, QueryValues& v) -> bool { (void)c; return __VA_ARGS__; }, {}, 0}
// Builds a field row from a member path such as gl.point.size: decltype gives the type FieldKind
// checks, and offsetof the distance GetValues adds to the context pointer. An FI row on a float
// member fails to compile.
#define FIELD(name, kind, field)                                                                       \
    QueryRow {                                                                                         \
        name, nullptr, FieldKind<std::remove_cvref_t<decltype(std::declval<GLContext&>().field)>, kind>(), \
            static_cast<uint32_t>(offsetof(GLContext, field))                                          \
    }
#define FI(name, field) FIELD(name, QUERY_INT, field)
#define FF(name, field) FIELD(name, QUERY_FLOAT, field)

// The names answered from state that exists so far, each once. The table is
// sorted at compile time and searched by halving.
constexpr QueryRow kRowsUnsorted[] = {
    // Current values.
    Q(GL_CURRENT_COLOR, (SyncCurrent(c), v.Normalized({c->gl.currentColor[0], c->gl.currentColor[1],
                                             c->gl.currentColor[2], c->gl.currentColor[3]}))),
    FF(GL_CURRENT_INDEX, gl.currentIndex),
    Q(GL_CURRENT_TEXTURE_COORDS, (texActiveUnit(c) == 0 ? SyncCurrent(c) : void(),
               v.FloatArray(QUERY_FLOAT, c->gl.currentTexCoord[texActiveUnit(c)], 4))),
    Q(GL_CURRENT_RASTER_COLOR, c->formatRecord.colorIndexMode ? v.Floats({1, 1, 1, 1}) : v.FbColor(c->gl.raster.color)),
    Q(GL_CURRENT_RASTER_INDEX, v.Floats({c->formatRecord.colorIndexMode ? c->gl.raster.index : 1.0f})),
    Q(GL_CURRENT_RASTER_POSITION_VALID, v.Bools({c->gl.raster.valid != 0})),
    Q(GL_CURRENT_NORMAL,
      (SyncCurrent(c), v.Normalized({c->gl.cur.normal[0], c->gl.cur.normal[1], c->gl.cur.normal[2]}))),
    Q(GL_CURRENT_RASTER_TEXTURE_COORDS, v.FloatArray(QUERY_FLOAT, c->rasterState.vertex.texCoord[texActiveUnit(c)], 4)),
    Q(GL_CURRENT_RASTER_POSITION, RasterPosition(c, v)),
    FF(GL_CURRENT_RASTER_DISTANCE, rasterState.vertex.eyeDistance),
    FF(GL_CURRENT_FOG_COORDINATE, gl.cur.fogCoord),
    Q(GL_CURRENT_WEIGHT_ARB, Weights(c, v)),
    Q(GL_EDGE_FLAG, v.Bools({c->gl.currentEdgeFlag != 0})),
    Q(GL_CURRENT_SECONDARY_COLOR, v.Normalized({c->gl.currentSecondaryColor[0], c->gl.currentSecondaryColor[1],
                            c->gl.currentSecondaryColor[2], 0.0f})),

    // Points and lines.
    FF(GL_POINT_SIZE, gl.point.size),
    Q(GL_POINT_SIZE_RANGE, v.Floats({c->limits.pointSizeMin, c->limits.pointSizeMax})),
    FF(GL_POINT_SIZE_GRANULARITY, limits.pointSizeGranularity),
    FF(GL_LINE_WIDTH, gl.line.width),
    Q(GL_LINE_WIDTH_RANGE, v.Floats({c->limits.line.widthMin(), c->limits.line.widthMax()})),
    Q(GL_LINE_WIDTH_GRANULARITY, v.Floats({c->limits.line.granularity()})),
    Q(GL_LINE_STIPPLE_PATTERN, v.Ints({c->gl.line.stipplePattern})),
    FI(GL_LINE_STIPPLE_REPEAT, gl.line.stippleRepeat),
    FF(GL_POINT_SIZE_MIN, gl.point.sizeMin),
    FF(GL_POINT_SIZE_MAX, gl.point.sizeMax),
    FF(GL_POINT_FADE_THRESHOLD_SIZE, gl.point.fadeThreshold),
    Q(GL_POINT_DISTANCE_ATTENUATION, v.FloatArray(QUERY_FLOAT, c->gl.point.distanceAttenuation, 3)),
    Q(GL_ALIASED_POINT_SIZE_RANGE, v.Floats({c->limits.aliasedPointMin, c->limits.aliasedPointMax})),
    Q(GL_ALIASED_LINE_WIDTH_RANGE, v.Floats({c->limits.line.aliasedMin(), c->limits.line.aliasedMax()})),

    // Evaluator grids.
    FI(GL_MAP1_GRID_SEGMENTS, eval.grid1Un),
    Q(GL_MAP1_GRID_DOMAIN, v.Floats({c->eval.grid1UStart, c->eval.grid1UEnd})),
    Q(GL_MAP2_GRID_SEGMENTS, v.Ints({c->eval.grid2Un, c->eval.grid2Vn})),
    Q(GL_MAP2_GRID_DOMAIN,
      v.Floats({c->eval.grid2UStart, c->eval.grid2UEnd, c->eval.grid2VStart, c->eval.grid2VEnd})),

    // Display lists.
    Q(GL_MAX_LIST_NESTING, v.Ints({64})),
    Q(GL_LIST_INDEX, v.Ints({I(c->compilingList ? c->compilingList->name : 0)})),
    Q(GL_LIST_BASE, v.Ints({I(c->listBase)})),
    Q(GL_LIST_MODE, v.Ints({I(c->listMode)})),

    // Polygons.
    Q(GL_POLYGON_MODE, v.Ints({I(c->gl.polygon.frontMode), I(c->gl.polygon.backMode)})),
    FI(GL_CULL_FACE_MODE, gl.polygon.cullFace),
    FI(GL_FRONT_FACE, gl.polygon.frontFace),
    FF(GL_POLYGON_OFFSET_UNITS, gl.prim.polygonOffsetUnits),
    FF(GL_POLYGON_OFFSET_FACTOR, gl.prim.polygonOffsetFactor),
    Q(GL_POINT_QUAD_MODE_KVL, v.Ints({I((c->gl.point.flags & kPointFlagPrivateMode) ? GL_POINT_QUAD_MODE_ON_KVL
                                                                                     : GL_POINT_QUAD_MODE_OFF_KVL)})),

    // Lighting and fog.
    Q(GL_LIGHT_MODEL_LOCAL_VIEWER, v.Bools({c->gl.lightModelLocalViewer != 0})),
    Q(GL_LIGHT_MODEL_TWO_SIDE, v.Bools({c->gl.lightModelTwoSide != 0})),
    Q(GL_LIGHT_MODEL_AMBIENT, Unscaled(c, c->gl.lightModelAmbient, v)),
    FI(GL_SHADE_MODEL, gl.shadeModel),
    FI(GL_COLOR_MATERIAL_FACE, gl.colorMaterialFace),
    FI(GL_COLOR_MATERIAL_PARAMETER, gl.colorMaterialMode),
    FF(GL_FOG_INDEX, gl.fog.index),
    FF(GL_FOG_DENSITY, gl.fog.density),
    FF(GL_FOG_START, gl.fog.start),
    FF(GL_FOG_END, gl.fog.end),
    FI(GL_FOG_MODE, gl.fog.mode),
    Q(GL_FOG_COLOR, v.FbColor(c->gl.fog.color)),
    Q(GL_LIGHT_MODEL_COLOR_CONTROL,
      v.Ints({I(c->gl.lightModelSeparateSpecular ? GL_SEPARATE_SPECULAR_COLOR : GL_SINGLE_COLOR)})),

    // Depth, stencil, alpha, blend, logic op, masks.
    Q(GL_DEPTH_WRITEMASK, v.Bools({c->gl.depthMask != 0})),
    Q(GL_DEPTH_CLEAR_VALUE, v.Normalized({static_cast<float>(c->gl.depthClear)})),
    FI(GL_DEPTH_FUNC, gl.depthFunction),
    Q(GL_DEPTH_RANGE, v.Normalized({static_cast<float>(c->view.depthNear), static_cast<float>(c->view.depthFar)})),
    Q(GL_ACCUM_CLEAR_VALUE, v.FloatArray(QUERY_NORMALIZED, c->gl.rop.accumClearColor, 4)),
    FI(GL_STENCIL_CLEAR_VALUE, gl.rop.clearStencil),
    FF(GL_INDEX_CLEAR_VALUE, gl.rop.clearIndex),
    Q(GL_COLOR_CLEAR_VALUE, v.FloatArray(QUERY_NORMALIZED, c->gl.rop.clearColor, 4)),
    Q(GL_SAMPLE_COVERAGE_INVERT_ARB, v.Bools({c->gl.rop.sampleCoverageInvert != 0})),
    FI(GL_STENCIL_FUNC, gl.stencil[0].function),
    FI(GL_STENCIL_VALUE_MASK, gl.stencil[0].valueMask),
    FI(GL_STENCIL_FAIL, gl.stencil[0].fail),
    FI(GL_STENCIL_PASS_DEPTH_FAIL, gl.stencil[0].depthFail),
    FI(GL_STENCIL_PASS_DEPTH_PASS, gl.stencil[0].depthPass),
    FI(GL_STENCIL_REF, gl.stencil[0].reference),
    FI(GL_STENCIL_WRITEMASK, gl.stencil[0].writeMask),
    FI(GL_ALPHA_TEST_FUNC, gl.alphaFunction),
    FF(GL_ALPHA_TEST_REF, gl.alphaReference),
    FI(GL_BLEND_DST, gl.blend.dstRgb),
    FI(GL_BLEND_SRC, gl.blend.srcRgb),
    FI(GL_LOGIC_OP_MODE, gl.logicOp),
    FI(GL_INDEX_WRITEMASK, gl.indexMask),
    Q(GL_COLOR_WRITEMASK, v.Bools({c->gl.colorMask[0] != 0, c->gl.colorMask[1] != 0, c->gl.colorMask[2] != 0,
                       c->gl.colorMask[3] != 0})),
    Q(GL_BLEND_COLOR_EXT, v.FloatArray(QUERY_FLOAT, c->gl.blend.color, 4)),
    Q(GL_BLEND_EQUATION_EXT, v.Floats({static_cast<float>(c->gl.blend.equation)})),
    FF(GL_SAMPLE_COVERAGE_VALUE_ARB, gl.sampleCoverageValue),
    FI(GL_BLEND_DST_RGB_EXT, gl.blend.dstRgb),
    FI(GL_BLEND_SRC_RGB_EXT, gl.blend.srcRgb),
    FI(GL_BLEND_DST_ALPHA_EXT, gl.blend.dstAlpha),
    FI(GL_BLEND_SRC_ALPHA_EXT, gl.blend.srcAlpha),
    FI(GL_STENCIL_BACK_FUNC_KVL, gl.stencil[1].function),
    FI(GL_STENCIL_BACK_FAIL_KVL, gl.stencil[1].fail),
    FI(GL_STENCIL_BACK_PASS_DEPTH_FAIL_KVL, gl.stencil[1].depthFail),
    FI(GL_STENCIL_BACK_PASS_DEPTH_PASS_KVL, gl.stencil[1].depthPass),

    // Buffers and the pixel format.
    Q(GL_VIEWPORT, Box(c, &gcGetViewportBox, v)),
    Q(GL_SCISSOR_BOX, Box(c, &gcGetScissorBox, v)),
    FI(GL_FEEDBACK_BUFFER_SIZE, gl.select.feedbackSize),
    FI(GL_SELECTION_BUFFER_SIZE, gl.select.selectSize),

    // Matrices.
    FI(GL_MATRIX_MODE, transform.matrixMode),
    Q(GL_MODELVIEW_STACK_DEPTH, v.Ints({StackDepth(ModelviewStack(c))})),
    Q(GL_PROJECTION_STACK_DEPTH, v.Ints({StackDepth(c->transform.projectionStack)})),
    Q(GL_TEXTURE_STACK_DEPTH, v.Ints({StackDepth(TextureStack(c, c->transform.textureMatrixUnit))})),
    Q(GL_MODELVIEW_MATRIX, Matrix(ModelviewStack(c), false, v)),
    Q(GL_PROJECTION_MATRIX, Matrix(c->transform.projectionStack, false, v)),
    Q(GL_TEXTURE_MATRIX, Matrix(TextureStack(c, c->transform.textureMatrixUnit), false, v)),
    Q(GL_TRANSPOSE_MODELVIEW_MATRIX_ARB, Matrix(ModelviewStack(c), true, v)),
    Q(GL_TRANSPOSE_PROJECTION_MATRIX_ARB, Matrix(c->transform.projectionStack, true, v)),
    Q(GL_TRANSPOSE_TEXTURE_MATRIX_ARB, Matrix(TextureStack(c, c->transform.textureMatrixUnit), true, v)),
    FI(GL_SELECTED_TEXTURE_TRANSFORM_SGIS, transform.textureMatrixUnit),
    Q(GL_CURRENT_MATRIX_STACK_DEPTH_ARB, ModeStack(c, c->transform.textureMatrixUnit) &&
                  v.Ints({StackDepth(*ModeStack(c, c->transform.textureMatrixUnit))})),
    Q(GL_CURRENT_MATRIX_ARB, ModeStack(c, c->transform.textureMatrixUnit) &&
                  Matrix(*ModeStack(c, c->transform.textureMatrixUnit), false, v)),
    Q(GL_TRANSPOSE_CURRENT_MATRIX_ARB, ModeStack(c, texActiveUnit(c)) && Matrix(*ModeStack(c, texActiveUnit(c)), true, v)),
    FI(GL_AUX_BUFFERS, formatRecord.auxBuffers),
    FI(GL_DRAW_BUFFER, gl.drawBufferRequested),
    FI(GL_READ_BUFFER, readBuffer),
    Q(GL_INDEX_MODE, v.Bools({c->formatRecord.colorIndexMode != 0})),
    Q(GL_RGBA_MODE, v.Bools({c->formatRecord.rgbaMode != 0})),
    Q(GL_DOUBLEBUFFER, v.Bools({c->formatRecord.doubleBuffer != 0})),
    Q(GL_STEREO, v.Bools({false})),
    // Colour sum is an enable, but the query table answers it, with the two
    // vertex-program switches no program front end stores yet.
    Q(GL_COLOR_SUM_EXT, v.Bools({false})),
    Q(GL_VERTEX_PROGRAM_POINT_SIZE_ARB, v.Bools({false})),
    Q(GL_VERTEX_PROGRAM_TWO_SIDE_ARB, v.Bools({false})),
    FI(GL_RENDER_MODE, gl.renderMode),
    Q(GL_INDEX_BITS, v.Ints({c->formatRecord.colorIndexMode ? c->formatRecord.colorBits : 0})),
    FI(GL_RED_BITS, formatRecord.redBits),
    FI(GL_GREEN_BITS, formatRecord.greenBits),
    FI(GL_BLUE_BITS, formatRecord.blueBits),
    FI(GL_ALPHA_BITS, formatRecord.alphaBits),
    Q(GL_DEPTH_BITS, v.Ints({DepthBits(c)})),
    Q(GL_SAMPLE_BUFFERS_ARB, v.Bools({Multisampled(c)})),
    Q(GL_SAMPLES_ARB, v.Ints({Samples(c)})),
    FI(GL_STENCIL_BITS, formatRecord.stencilBits),
    FI(GL_ACCUM_RED_BITS, formatRecord.accumRedBits),
    FI(GL_ACCUM_GREEN_BITS, formatRecord.accumGreenBits),
    FI(GL_ACCUM_BLUE_BITS, formatRecord.accumBlueBits),
    FI(GL_ACCUM_ALPHA_BITS, formatRecord.accumAlphaBits),
    FI(GL_FEEDBACK_BUFFER_TYPE, gl.feedbackType),

    // Hints.
    FI(GL_PERSPECTIVE_CORRECTION_HINT, gl.perspectiveHint),
    FI(GL_POINT_SMOOTH_HINT, gl.pointSmoothHint),
    FI(GL_LINE_SMOOTH_HINT, gl.lineSmoothHint),
    FI(GL_POLYGON_SMOOTH_HINT, gl.polygonSmoothHint),
    FI(GL_FOG_HINT, gl.fogHint),
    FI(GL_CLIP_VOLUME_CLIPPING_HINT_EXT, gl.clipVolumeHint),
    FI(GL_GENERATE_MIPMAP_HINT_SGIS, gl.prim.generateMipmapHint),
    FI(GL_TEXTURE_COMPRESSION_HINT_ARB, gl.prim.textureCompressionHint),

    // Pixel store.
    Q(GL_UNPACK_SWAP_BYTES, v.Bools({c->textures.unpack.swapBytes != 0})),
    Q(GL_UNPACK_LSB_FIRST, v.Bools({c->textures.unpack.lsbFirst != 0})),
    FI(GL_UNPACK_ROW_LENGTH, textures.unpack.rowLength),
    FI(GL_UNPACK_SKIP_ROWS, textures.unpack.skipRows),
    FI(GL_UNPACK_SKIP_PIXELS, textures.unpack.skipPixels),
    FI(GL_UNPACK_ALIGNMENT, textures.unpack.alignment),
    Q(GL_PACK_SWAP_BYTES, v.Bools({c->textures.pack.swapBytes != 0})),
    Q(GL_PACK_LSB_FIRST, v.Bools({c->textures.pack.lsbFirst != 0})),
    FI(GL_PACK_ROW_LENGTH, textures.pack.rowLength),
    FI(GL_PACK_SKIP_ROWS, textures.pack.skipRows),
    FI(GL_PACK_SKIP_PIXELS, textures.pack.skipPixels),
    FI(GL_PACK_ALIGNMENT, textures.pack.alignment),
    FI(GL_PACK_SKIP_IMAGES, textures.pack.skipImages),
    FI(GL_PACK_IMAGE_HEIGHT, textures.pack.imageHeight),
    FI(GL_UNPACK_SKIP_IMAGES, textures.unpack.skipImages),
    FI(GL_UNPACK_IMAGE_HEIGHT, textures.unpack.imageHeight),

    // Pixel transfer.
    Q(GL_MAP_COLOR, v.Bools({c->pixelTransfer.mapColor != 0})),
    Q(GL_MAP_STENCIL, v.Bools({c->pixelTransfer.mapStencil != 0})),
    FI(GL_INDEX_SHIFT, pixelTransfer.indexShift),
    FI(GL_INDEX_OFFSET, pixelTransfer.indexOffset),
    FF(GL_RED_SCALE, pixelTransfer.redScale),
    FF(GL_RED_BIAS, pixelTransfer.redBias),
    FF(GL_GREEN_SCALE, pixelTransfer.greenScale),
    FF(GL_GREEN_BIAS, pixelTransfer.greenBias),
    FF(GL_BLUE_SCALE, pixelTransfer.blueScale),
    FF(GL_BLUE_BIAS, pixelTransfer.blueBias),
    FF(GL_ALPHA_SCALE, pixelTransfer.alphaScale),
    FF(GL_ALPHA_BIAS, pixelTransfer.alphaBias),
    FF(GL_DEPTH_SCALE, pixelTransfer.depthScale),
    FF(GL_DEPTH_BIAS, pixelTransfer.depthBias),
    FF(GL_ZOOM_X, pixelTransfer.zoomX),
    FF(GL_ZOOM_Y, pixelTransfer.zoomY),
    // The map sizes, in the order of the maps.
    FI(GL_PIXEL_MAP_I_TO_I_SIZE, pixelTransfer.maps[0].size),
    FI(GL_PIXEL_MAP_S_TO_S_SIZE, pixelTransfer.maps[1].size),
    FI(GL_PIXEL_MAP_I_TO_R_SIZE, pixelTransfer.maps[2].size),
    FI(GL_PIXEL_MAP_I_TO_G_SIZE, pixelTransfer.maps[3].size),
    FI(GL_PIXEL_MAP_I_TO_B_SIZE, pixelTransfer.maps[4].size),
    FI(GL_PIXEL_MAP_I_TO_A_SIZE, pixelTransfer.maps[5].size),
    FI(GL_PIXEL_MAP_R_TO_R_SIZE, pixelTransfer.maps[6].size),
    FI(GL_PIXEL_MAP_G_TO_G_SIZE, pixelTransfer.maps[7].size),
    FI(GL_PIXEL_MAP_B_TO_B_SIZE, pixelTransfer.maps[8].size),
    FI(GL_PIXEL_MAP_A_TO_A_SIZE, pixelTransfer.maps[9].size),

    // Stacks.
    Q(GL_ATTRIB_STACK_DEPTH, v.Ints({Depth(c->gl.attribStackTop, c->blocks.attribStack, sizeof(void*))})),
    Q(GL_CLIENT_ATTRIB_STACK_DEPTH,
      v.Ints({Depth(c->gl.clientAttribStackTop, c->blocks.clientAttribStack, sizeof(void*))})),
    Q(GL_NAME_STACK_DEPTH, v.Ints({Depth(c->gl.nameStackTop, c->blocks.nameStack, sizeof(uint32_t))})),

    // Limits.
    FI(GL_MAX_EVAL_ORDER, limits.maxEvalOrder),
    FI(GL_MAX_LIGHTS, limits.maxLights),
    FI(GL_MAX_CLIP_PLANES, limits.maxClipPlanes),
    FI(GL_MAX_TEXTURE_SIZE, limits.maxTextureSize),
    FI(GL_MAX_3D_TEXTURE_SIZE, limits.maxTextureSize3D),
    FI(GL_MAX_CUBE_MAP_TEXTURE_SIZE, limits.maxCubeMapSize),
    FI(GL_MAX_RECTANGLE_TEXTURE_SIZE_KVL, limits.maxRectangleSize),
    FF(GL_MAX_TEXTURE_LOD_BIAS, limits.maxLodBias),
    Q(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, v.Floats({static_cast<float>(c->limits.maxAnisotropy)})),
    FI(GL_MAX_PIXEL_MAP_TABLE, limits.maxPixelMapTable),
    FI(GL_MAX_ATTRIB_STACK_DEPTH, limits.maxAttribStackDepth),
    FI(GL_MAX_MODELVIEW_STACK_DEPTH, limits.maxModelviewStackDepth),
    FI(GL_MAX_NAME_STACK_DEPTH, limits.maxNameStackDepth),
    FI(GL_MAX_PROJECTION_STACK_DEPTH, limits.maxProjectionStackDepth),
    FI(GL_MAX_TEXTURE_STACK_DEPTH, limits.maxTextureStackDepth),
    Q(GL_MAX_VIEWPORT_DIMS, v.Ints({static_cast<int32_t>(c->limits.maxViewportWidth),
                      static_cast<int32_t>(c->limits.maxViewportHeight)})),
    FI(GL_MAX_CLIENT_ATTRIB_STACK_DEPTH, limits.maxClientAttribStackDepth),
    Q(GL_MAX_ELEMENTS_VERTICES, v.Ints({0x7FFFFFFF})),
    // The draws split no index list, so no index count is too large.
    Q(GL_MAX_ELEMENTS_INDICES, v.Ints({0x7FFFFFFF})),
    FI(GL_ACTIVE_VERTEX_UNITS_ARB, transform.activeVertexUnits),
    FI(GL_MAX_TEXTURES_SGIS, limits.maxTextureUnits),
    FI(GL_MAX_TEXTURE_COORD_SETS_SGIS, limits.maxTextureUnits),
    FI(GL_MAX_TEXTURE_UNITS, limits.maxTextureUnits),
    // The specific formats an application may pick to compress any image
    // into, so none while blocks cannot be stored. DXT1 with one-bit alpha
    // is taken but not listed: its alpha is all or nothing, no format for
    // images in general.
    Q(GL_NUM_COMPRESSED_TEXTURE_FORMATS_ARB, v.Ints({texS3tcEnabled(c) ? 3 : 0})),
    Q(GL_COMPRESSED_TEXTURE_FORMATS_ARB,
      texS3tcEnabled(c) ? v.Ints({GL_COMPRESSED_RGB_S3TC_DXT1_EXT, GL_COMPRESSED_RGBA_S3TC_DXT3_EXT,
                                  GL_COMPRESSED_RGBA_S3TC_DXT5_EXT})
                        : v.Ints({})),
    FI(GL_MAX_VERTEX_UNITS_ARB, limits.maxVertexUnits),
    FI(GL_MAX_VERTEX_STREAMS_KVL, arrays.streamCount),
    FI(GL_SUBPIXEL_BITS, limits.subPixelBits),
    FI(GL_MAX_PN_TRIANGLES_TESSELATION_LEVEL_KVL, limits.maxPnTriangleLevel),
    FI(GL_PROGRAM_ERROR_POSITION_ARB, programs.errorPosition),
    Q(GL_OCCLUSION_TEST_RESULT_HP, TakeOcclusionResult(c, v)),
    FI(GL_PIXEL_COUNTER_BITS_NV, limits.pixelCounterBits),
    FI(GL_CURRENT_OCCLUSION_QUERY_ID_NV, activeQueryName),
    Q(GL_VERTEX_SHADER_BINDING_EXT,
      v.Ints({c->programs.boundVertexShader ? static_cast<int32_t>(c->programs.boundVertexShader->name) : 0})),

    // Textures.
    Q(GL_TEXTURE_BINDING_1D, v.Ints({static_cast<int32_t>(BoundName(c, kTexTarget1D))})),
    Q(GL_TEXTURE_BINDING_2D, v.Ints({static_cast<int32_t>(BoundName(c, kTexTarget2D))})),
    Q(GL_TEXTURE_BINDING_3D, v.Ints({static_cast<int32_t>(BoundName(c, kTexTarget3D))})),
    Q(GL_TEXTURE_BINDING_CUBE_MAP, v.Ints({static_cast<int32_t>(BoundName(c, kTexTargetCube))})),
    Q(GL_TEXTURE_BINDING_RECTANGLE_KVL, v.Ints({static_cast<int32_t>(BoundName(c, kTexTargetRectangle))})),
    Q(GL_SELECTED_TEXTURE_SGIS, v.Ints({static_cast<int32_t>(texActiveUnit(c))})),
    FI(GL_SELECTED_TEXTURE_COORD_SET_SGIS, arrays.clientActiveTexture),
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
    FI(GL_INDEX_ARRAY_TYPE, arrays.index.type),
    FI(GL_INDEX_ARRAY_STRIDE, arrays.index.stride),
    FI(GL_INDEX_ARRAY_COUNT_EXT, arrays.index.count),
    Q(GL_TEXTURE_COORD_ARRAY_SIZE, v.Ints({TexCoordDesc(c).size})),
    Q(GL_TEXTURE_COORD_ARRAY_TYPE, v.Ints({I(TexCoordDesc(c).type)})),
    Q(GL_TEXTURE_COORD_ARRAY_STRIDE, v.Ints({TexCoordDesc(c).stride})),
    Q(GL_TEXTURE_COORD_ARRAY_COUNT_EXT, v.Ints({TexCoordDesc(c).elementCount})),
    Q(GL_EDGE_FLAG_ARRAY_STRIDE, v.Ints({Desc(c, kArrayEdgeFlag).stride})),
    Q(GL_EDGE_FLAG_ARRAY_COUNT_EXT, v.Ints({Desc(c, kArrayEdgeFlag).elementCount})),
    FI(GL_ARRAY_ELEMENT_LOCK_FIRST_EXT, arrays.lockFirst),
    FI(GL_ARRAY_ELEMENT_LOCK_COUNT_EXT, arrays.lockCount),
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
#undef FI
#undef FF
#undef FIELD

// Sorts a copy of the rows by name during compilation. Equal names end up side by side, which
// Disjoint depends on, and the lookup tables store indexes into this sorted array, never into
// kRowsUnsorted.
template <size_t N>
constexpr std::array<QueryRow, N> Sorted(const QueryRow (&rows)[N]) {
    std::array<QueryRow, N> out{};
    std::copy(rows, rows + N, out.begin());
    std::sort(out.begin(), out.end(), [](const QueryRow& a, const QueryRow& b) { return a.name < b.name; });
    return out;
}
constexpr auto kRows = Sorted(kRowsUnsorted);

// Proves that a name has one answer only: sorted rows are compared with their neighbours, then
// each enable name with every row. A name repeated inside kEnableNames is not looked for; both
// entries would lead to the same answer.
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
// Not a row index but a mark that gcIsEnabledState answers the name; the assertion on kRows.size()
// keeps real indexes below it.
constexpr uint16_t kAnswerEnable = 0xFFFF;
// Ten bits give 1024 slots, and the probe mask and the hash shift are both derived from this
// number.
constexpr uint32_t kNameHashBits = 10;  // about 300 names: a third of the slots
// The product wraps at 32 bits and its top ten bits are the slot, so the result lies in 0 to 1023.
// For name 0x806F the wrapped product is 1457931199, and shifting it right by 22 gives slot 347.
constexpr uint32_t NameHash(GLenum name) { return (name * 0x9E3779B1u) >> (32 - kNameHashBits); }

struct NameTable {
    NameSlot slots[1u << kNameHashBits] = {};
    // Turned false by Insert for a name it cannot store; the assertion after the table is built
    // makes that a compile error.
    bool fits = true;
};

constexpr void Insert(NameTable& t, GLenum name, uint16_t what) {
    // Zero marks an empty slot and the slot holds 16 bits, so neither 0 nor anything above 0xFFFF
    // can be entered.
    if (name == 0 || name > 0xFFFF) {
        t.fits = false;
        return;
    }
    // On a collision the entry moves to the next free slot, wrapping from 1023 to 0. Lookup must
    // step the same way, or it would miss the moved entries.
    uint32_t k = NameHash(name);
    while (t.slots[k].name != 0) k = (k + 1) & ((1u << kNameHashBits) - 1);
    t.slots[k] = {static_cast<uint16_t>(name), what};
}

constexpr NameTable BuildNameTable() {
    NameTable t;
    // The index stored is the row's place in kRows, so the table has to be built from the sorted
    // array. Disjoint has ruled out shared names, so rows and enable names can go in one after the
    // other without either hiding the other.
    for (size_t i = 0; i < kRows.size(); ++i) Insert(t, kRows[i].name, static_cast<uint16_t>(i));
    for (GLenum e : kEnableNames) Insert(t, e, kAnswerEnable);
    return t;
}
constexpr NameTable kNameTable = BuildNameTable();
static_assert(kNameTable.fits && kRows.size() < kAnswerEnable);
// More than half of the slots stay empty, which also guarantees that every probe loop meets an
// empty slot and ends. With 79 enable names there is room for 432 rows.
static_assert(2 * (kRows.size() + std::size(kEnableNames)) < (1u << kNameHashBits), "keep the probes short");

// Second mark beside kAnswerEnable, one below it; row indexes have to stay under both.
constexpr uint16_t kAnswerNone = 0xFFFE;

// The core state names (0x0B00-0x0DFF, most of what programs ask) answered
// by a direct index: one range test and one load, no probing.
constexpr GLenum kDenseFirst = 0x0B00;
// 0x300 entries from 0x0B00 end at 0x0DFF. BuildDenseTable and Lookup use the same bound, so names
// outside fall through to the hash.
constexpr uint32_t kDenseCount = 0x300;
struct DenseTable {
    uint16_t what[kDenseCount] = {};
};

constexpr DenseTable BuildDenseTable() {
    DenseTable t;
    // Filled first because a zeroed cell would mean row 0, and an unknown name in the range would
    // then be answered from that row.
    for (uint16_t& w : t.what) w = kAnswerNone;
    // The subtraction is unsigned: a name below 0x0B00 wraps to a huge number and fails the same
    // comparison that rejects names past the end.
    for (size_t i = 0; i < kRows.size(); ++i)
        if (kRows[i].name - kDenseFirst < kDenseCount) t.what[kRows[i].name - kDenseFirst] = static_cast<uint16_t>(i);
    for (GLenum e : kEnableNames)
        if (e - kDenseFirst < kDenseCount) t.what[e - kDenseFirst] = kAnswerEnable;
    return t;
}
constexpr DenseTable kDenseTable = BuildDenseTable();
static_assert(kRows.size() < kAnswerNone);

// What answers `name`: a row index, kAnswerEnable, or kAnswerNone for a
// name no query answers.
inline uint16_t Lookup(GLenum name) {
    // 0x0B44, GL_CULL_FACE, goes to cell 0x44, which holds kAnswerEnable. The cell settles the
    // matter for this range, including kAnswerNone, so the hash is not tried after it.
    if (name - kDenseFirst < kDenseCount) return kDenseTable.what[name - kDenseFirst];
    // Name 0 must be stopped here: it would compare equal to an empty slot and return that slot's
    // zero as row 0.
    if (name == 0 || name > 0xFFFF) return kAnswerNone;
    for (uint32_t k = NameHash(name);; k = (k + 1) & ((1u << kNameHashBits) - 1)) {
        const NameSlot& slot = kNameTable.slots[k];
        if (slot.name == name) return slot.what;
        // An empty slot proves the name absent, since Insert would have used it. This holds
        // because nothing is removed from the table.
        if (slot.name == 0) return kAnswerNone;
    }
}

const QueryRow* Find(GLenum name) {
    const uint16_t what = Lookup(name);
    // Both marks lie above the last row, so an enable name and an unknown one alike give null.
    return what < kRows.size() ? &kRows[what] : nullptr;
}

bool IsEnableName(GLenum name) { return Lookup(name) == kAnswerEnable; }

// Float to integer, half away from zero, saturating where a 32-bit integer
// cannot hold the value (NaN reads 0).
int32_t RoundToInt(double v) {
    // Moves the value half a unit away from zero and lets the cast cut off the fraction: 2.5
    // becomes 3.0 and gives 3, -2.5 becomes -3.0 and gives -3, 2.4 becomes 2.9 and gives 2.
    const double r = v >= 0.0 ? v + 0.5 : v - 0.5;
    if (!(r == r)) return 0;
    // Both limits are tested before the cast, whose result is undefined for a double outside the
    // range of int32_t.
    if (r >= 2147483647.0) return 0x7FFFFFFF;
    if (r <= -2147483648.0) return static_cast<int32_t>(0x80000000u);
    return static_cast<int32_t>(r);
}

// 2147482496, the integer for 1.0: half of the scale selection uses for hit depths, and a little
// short of the largest int32_t.
constexpr double kNormalizedScale = static_cast<double>(4294964992.0f) * 0.5;

// Maps [-1, 1] onto the integers, rounding down: 1.0 gives 2147482496, 0.5 gives 1073741248 and
// -1.0 gives -2147482496. Values outside that range keep growing until the clamp holds them at the
// int32_t limits.
int32_t NormalizedToInt(double v) {
    const double r = std::floor(v * kNormalizedScale);
    // NaN has to leave before the clamp, which would pass it on to an undefined cast.
    if (!(r == r)) return 0;
    return static_cast<int32_t>(std::clamp(r, -2147483648.0, 2147483647.0));
}

bool FloatIsTrue(float f) { return f != 0.0f || f != f; }  // a NaN reads TRUE

// One converter per requested type, each going by the kind straight from the
// value's own type: an integer asked as an integer is copied, never widened
// to double and back.
void ToInt(const GLContext* c, QueryKind kind, const void* values, int32_t* out, uint32_t n) {
    // Only the float cases read through f; the integer and boolean cases cast values to their own
    // type.
    const auto* f = static_cast<const float*>(values);
    switch (kind) {
        case QUERY_INT:
            for (uint32_t k = 0; k < n; ++k) out[k] = static_cast<const int32_t*>(values)[k];
            break;
        case QUERY_BOOL:
            for (uint32_t k = 0; k < n; ++k) out[k] = static_cast<const uint8_t*>(values)[k];
            break;
        case QUERY_FLOAT:
            // Plain floats round to the nearest integer, while normalised ones below are spread
            // over the integer range: 1.0 gives 1 here and 2147482496 there.
            for (uint32_t k = 0; k < n; ++k) out[k] = RoundToInt(f[k]);
            break;
        case QUERY_NORMALIZED:
            for (uint32_t k = 0; k < n; ++k) out[k] = NormalizedToInt(f[k]);
            break;
        case QUERY_FB_COLOR:
            // Brought to [0, 1] first so that it takes the same mapping as a normalised value. k
            // also picks the channel's range, so the first value must belong to channel 0.
            for (uint32_t k = 0; k < n; ++k) out[k] = NormalizedToInt(f[k] * RangeInverse(c, k));
            break;
    }
}

template <typename Out>
void ToFloating(const GLContext* c, QueryKind kind, const void* values, Out* out, uint32_t n) {
    const auto* f = static_cast<const float*>(values);
    switch (kind) {
        case QUERY_INT:
            // A float cannot hold every 32-bit integer: 0x7FFFFFFF becomes 2147483648.0 as a float
            // and stays exact as a double.
            for (uint32_t k = 0; k < n; ++k) out[k] = static_cast<Out>(static_cast<const int32_t*>(values)[k]);
            break;
        case QUERY_BOOL:
            for (uint32_t k = 0; k < n; ++k) out[k] = static_cast<const uint8_t*>(values)[k];
            break;
        case QUERY_FLOAT:
        case QUERY_NORMALIZED:
            // Normalised values are already floats in GL's own scale, so they need no mapping
            // here, unlike in ToInt.
            for (uint32_t k = 0; k < n; ++k) out[k] = f[k];
            break;
        case QUERY_FB_COLOR:
            for (uint32_t k = 0; k < n; ++k) out[k] = f[k] * RangeInverse(c, k);
            break;
    }
}

void ToBool(QueryKind kind, const void* values, GLboolean* out, uint32_t n) {
    // The three pointers view the same memory, but b steps one byte per value and i and f four, so
    // the kind must choose the pointer.
    const auto* f = static_cast<const float*>(values);
    const auto* i = static_cast<const int32_t*>(values);
    const auto* b = static_cast<const uint8_t*>(values);
    for (uint32_t k = 0; k < n; ++k) {
        switch (kind) {
            case QUERY_INT: out[k] = i[k] != 0; break;
            case QUERY_BOOL: out[k] = b[k] != 0; break;
            case QUERY_FLOAT: out[k] = FloatIsTrue(f[k]); break;
            // RangeInverse is left out for a framebuffer colour: scaling does not matter to a test
            // against zero.
            case QUERY_NORMALIZED:
            case QUERY_FB_COLOR: out[k] = f[k] != 0.0f; break;  // the colour unscaled
        }
    }
}

// Inline where the caller names the type (the four entry points), so each
// query converts without a second dispatch on the type.
template <QueryType Type>
inline void ConvertTo(GLContext* context, QueryKind kind, const void* values, void* out, uint32_t n) {
    // A framebuffer colour has four channels whatever count the caller gave, so out needs room for
    // four values.
    if (kind == QUERY_FB_COLOR) n = 4;
    if constexpr (Type == kQueryTypeInt) ToInt(context, kind, values, static_cast<int32_t*>(out), n);
    if constexpr (Type == kQueryTypeFloat) ToFloating(context, kind, values, static_cast<float*>(out), n);
    if constexpr (Type == kQueryTypeDouble) ToFloating(context, kind, values, static_cast<double*>(out), n);
    if constexpr (Type == kQueryTypeBool) ToBool(kind, values, static_cast<GLboolean*>(out), n);
}

// One field of a field row converted in place: the same conversions as the
// converters above give a single QUERY_INT or QUERY_FLOAT value.
template <QueryType Type>
inline void ConvertField(QueryKind kind, const void* field, void* out) {
    int32_t i;
    float f;
    // Both views are loaded and the kind picks one afterwards; memcpy does this without reading
    // the field through a pointer of the wrong type.
    std::memcpy(&i, field, sizeof i);
    std::memcpy(&f, field, sizeof f);
    // The FI and FF rows give only two kinds, so whatever is not an integer is a float.
    const bool isInt = kind == QUERY_INT;
    if constexpr (Type == kQueryTypeInt) *static_cast<int32_t*>(out) = isInt ? i : RoundToInt(f);
    if constexpr (Type == kQueryTypeFloat) *static_cast<float*>(out) = isInt ? static_cast<float>(i) : f;
    if constexpr (Type == kQueryTypeDouble) *static_cast<double*>(out) = isInt ? static_cast<double>(i) : f;
    if constexpr (Type == kQueryTypeBool) *static_cast<GLboolean*>(out) = isInt ? i != 0 : FloatIsTrue(f);
}

// The path shared by the four typed entries: reject, look up, then convert a field, ask the enable
// reader or run a gathering row. Each early exit but the field row's leaves out unwritten.
template <QueryType Type>
void GetValues(GLenum pname, void* out) {
    GLContext* c = gcCurrentContext();
    // Without a current context there is no state to read, and the call ends quietly.
    if (!c) return;
    if (c->beginState == kBeginInside) return gcSetError(GL_INVALID_OPERATION);
    const uint16_t what = Lookup(pname);
    if (what == kAnswerNone) return gcSetError(GL_INVALID_ENUM);
    QueryValues v;  // every gather sets kind and n; only the first n values are read
    if (what == kAnswerEnable) {
        AskIsEnabled(c, pname, v);
    } else {
        const QueryRow& row = kRows[what];
        if (!row.gather) {
            // The offset was taken from the start of GLContext, so it is added in bytes. The field
            // is converted where it lies and v stays unused.
            if (out) ConvertField<Type>(row.kind, reinterpret_cast<const uint8_t*>(c) + row.offset, out);
            return;
        }
        // False means the state has no answer, such as a matrix query in a mode without a stack;
        // the call ends without an error.
        if (!row.gather(c, v)) return;
    }
    // Tested after gathering, so a null out does not skip what a gather does on the way: an
    // occlusion result is still taken and cleared.
    if (!out) return;
    // v.f stands for the start of the union here; the converter casts it to the type that v.kind
    // names.
    ConvertTo<Type>(c, v.kind, v.f, out, v.n);
}

}  // namespace

void gcConvertQueryValues(GLContext* context, QueryKind kind, const void* values, QueryType type, void* out,
                          uint32_t n) {
    // For callers that know the type only at run time; each case turns it into the template
    // argument.
    switch (type) {
        case kQueryTypeInt: return ConvertTo<kQueryTypeInt>(context, kind, values, out, n);
        case kQueryTypeFloat: return ConvertTo<kQueryTypeFloat>(context, kind, values, out, n);
        case kQueryTypeDouble: return ConvertTo<kQueryTypeDouble>(context, kind, values, out, n);
        case kQueryTypeBool: return ConvertTo<kQueryTypeBool>(context, kind, values, out, n);
    }
}

// The run-time form of the four entries below; both end in the same GetValues.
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

// Find gives null for enable names, so they need a test of their own. Neither call touches the
// context.
bool gcQueryKnowsName(GLenum pname) { return IsEnableName(pname) || Find(pname) != nullptr; }

namespace {

// An array bound to an object buffer has no client pointer to give.
const void* ClientPointer(const VertexArrayDesc& d) { return d.buffer ? nullptr : d.pointer; }

}  // namespace

// Pointer names have no row, as none of the query kinds carries a pointer. This switch is their
// only answer, and gcQueryKnowsName does not report them.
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
        // Returns before the store, so an unknown name leaves *out as it was.
        default: return gcSetError(GL_INVALID_ENUM);
    }
    // Null is stored like any other answer, for instance for an array bound to a buffer object.
    // The const goes because the GL signature hands out plain void pointers.
    if (out) *out = const_cast<void*>(p);
}

void gcFillQueryDispatch(DispatchTable& t) {
    t.cells[kSlot_GetBooleanv] = dispCell(&gcGetBooleanv);
    t.cells[kSlot_GetDoublev] = dispCell(&gcGetDoublev);
    t.cells[kSlot_GetFloatv] = dispCell(&gcGetFloatv);
    t.cells[kSlot_GetIntegerv] = dispCell(&gcGetIntegerv);
    t.cells[kSlot_GetPointerv] = dispCell(&gcGetPointerv);
    // The EXT name gets a slot of its own with the same routine behind it.
    t.cells[340] = dispCell(&gcGetPointerv);  // glGetPointervEXT
}
