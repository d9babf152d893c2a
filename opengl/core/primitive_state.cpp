#include "opengl/core/primitive_state.h"

#include <xmmintrin.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <iterator>

#include "include/gl_kvl.h"
#include "opengl/core/errors.h"
#include "opengl/shell/capture.h"
#include "opengl/core/state_entry.h"
#include "opengl/dispatch/cell.h"
#include "opengl/shell/glcontext.h"
#include "opengl/textures/stipple.h"

namespace {

// Extension slots of the entry points (the ARB names share the EXT slots).
constexpr uint32_t kSlotPointParameterfEXT = 493, kSlotPointParameterfvEXT = 494;
constexpr uint32_t kSlotPointParameteriNV = 495, kSlotPointParameterivNV = 496;

// Truncation toward zero that stays defined for any float (saturating; a NaN
// reads 0). The conversion instruction answers 0x80000000 for every value it
// cannot hold, so only the positive overflow and the NaN need a select.
int32_t TruncToInt(float v) {
    const int32_t r = _mm_cvtt_ss2si(_mm_set_ss(v));
    const int32_t saturated = v >= 2147483648.0f ? INT32_MAX : r;
    return v != v ? 0 : saturated;
}

// trunc(v + 0.5) for v >= 0, as the sum in double precision would give it,
// without leaving float: below 2^24 the fraction v - trunc(v) is exact, and
// above that v is whole.
int32_t RoundHalfUp(float v) {
    const int32_t whole = TruncToInt(v);
    return whole + ((whole != INT32_MAX) & (v - static_cast<float>(whole) >= 0.5f));
}

// A size clamped to [min, max] and otherwise snapped to the nearest step of
// the granularity above min. Every outcome is formed and one selected: a
// width that changes between calls would otherwise mispredict between them.
float Snap(float size, float min, float max, float granularity) {
    const float inside = std::min(std::max(size, min), max);
    const float step = min + granularity * static_cast<float>(RoundHalfUp((inside - min) / granularity));
    float snapped = granularity > 0.0f ? step : inside;
    snapped = size >= max ? max : snapped;
    return size <= min ? min : snapped;
}

// The limit's integer form at or beyond a limit, else trunc(width + 0.5);
// never above the largest. One conversion serves all three cases: the width
// clamped to the limits is the limit itself outside them, and only the
// inside case rounds.
int32_t AliasedLineWidth(float width, float min, float max) {
    const float w = std::min(std::max(width, min), max);
    const int32_t whole = TruncToInt(w);
    const bool inside = (width > min) & (width < max);
    const int32_t aliased = whole + (inside & (whole != INT32_MAX) & (w - static_cast<float>(whole) >= 0.5f));
    return std::min(aliased, TruncToInt(max));
}

// The integer size a rasteriser uses for a clamped point-size limit, as a float.
float SnappedLimit(float v) { return v < 1.0f ? 1.0f : static_cast<float>(RoundHalfUp(v)); }

// The derived size is the point size held to the limits and attenuated:
// either, once it can change the size, sends points down the derived path.
// The largest limit left at its default holds nothing: an aliased point
// wider than it is drawn as wide as it is given.
void UpdateDerivedFlag(const GLContext* c, GcPointState& p) {
    const float* k = p.distanceAttenuation;
    const bool attenuated = !(k[0] == 1.0f && k[1] == 0.0f && k[2] == 0.0f);
    const bool held = p.size < p.sizeMin || (p.size > p.sizeMax && p.sizeMax < c->limits.aliasedPointMax);
    p.flags = attenuated || held ? p.flags | kPointFlagAttenuated : p.flags & ~kPointFlagAttenuated;
}

void StorePointMin(GLContext* c, float v) {
    GcPointState& p = c->gl.point;
    PrimitiveExtras& x = c->gl.prim;
    p.sizeMin = std::max(std::min(v, x.pointSizeMaxSnapped), c->limits.aliasedPointMin);
    x.pointSizeMinInt = TruncToInt(p.sizeMin);
    x.pointSizeMinSnapped = SnappedLimit(p.sizeMin);
}

void StorePointMax(GLContext* c, float v) {
    GcPointState& p = c->gl.point;
    PrimitiveExtras& x = c->gl.prim;
    p.sizeMax = std::min(std::max(v, x.pointSizeMinSnapped), c->limits.aliasedPointMax);
    x.pointSizeMaxInt = TruncToInt(p.sizeMax);
    x.pointSizeMaxSnapped = SnappedLimit(p.sizeMax);
}

// The vector form, which every point-parameter entry ends in. Unknown names
// are GL_INVALID_VALUE here, not GL_INVALID_ENUM.
void PointParameter(GLenum pname, const float* v) {
    GLContext* c = gcStateContext();
    if (!c) return;
    if (!v) return gcSetError(GL_INVALID_VALUE);
    GcPointState& p = c->gl.point;
    switch (pname) {
        case GL_POINT_SIZE_MIN:
            if (v[0] < 0.0f) return gcSetError(GL_INVALID_VALUE);
            StorePointMin(c, v[0]);
            break;
        case GL_POINT_SIZE_MAX:
            if (v[0] < 0.0f) return gcSetError(GL_INVALID_VALUE);
            StorePointMax(c, v[0]);
            break;
        case GL_POINT_FADE_THRESHOLD_SIZE:
            if (v[0] < 0.0f) return gcSetError(GL_INVALID_VALUE);
            p.fadeThreshold = v[0];
            break;
        case GL_POINT_DISTANCE_ATTENUATION:
            std::copy(v, v + 3, p.distanceAttenuation);
            break;
        case GL_POINT_SPRITE_R_MODE_NV:
            // A refused mode still marks the group.
            if (v[0] == GL_ZERO || v[0] == GL_S || v[0] == GL_R) p.spriteRMode = static_cast<GLenum>(v[0]);
            else gcSetError(GL_INVALID_VALUE);
            break;
        case GL_POINT_QUAD_MODE_KVL:
            if (v[0] == GL_POINT_QUAD_MODE_OFF_KVL) p.flags &= ~kPointFlagPrivateMode;
            else if (v[0] == GL_POINT_QUAD_MODE_ON_KVL) p.flags |= kPointFlagPrivateMode;
            else gcSetError(GL_INVALID_VALUE);
            return;
        default: return gcSetError(GL_INVALID_VALUE);
    }
    UpdateDerivedFlag(c, p);
    gcMarkGroup(c, VALIDATE_POINT);
}

// The scalar forms take every name that has one value.
void PointParameterScalar(GLenum pname, float value) {
    switch (pname) {
        case GL_POINT_QUAD_MODE_KVL:
        case GL_POINT_SIZE_MIN:
        case GL_POINT_SIZE_MAX:
        case GL_POINT_FADE_THRESHOLD_SIZE:
        case GL_POINT_SPRITE_R_MODE_NV: {
            // Room for the vector form's widest name, which these never pass.
            const float v[3] = {value, 0.0f, 0.0f};
            return PointParameter(pname, v);
        }
        default: break;
    }
    if (gcStateContext()) gcSetError(GL_INVALID_VALUE);
}

// The word each hint target stores its mode in, and the group it marks.
struct HintRow {
    GLenum target;
    GLenum GcState::*word;
    GLenum PrimitiveExtras::*extraWord;
    uint8_t group;
};
constexpr uint8_t kNoGroup = 0xFF;
constexpr HintRow kHints[] = {
    {GL_PERSPECTIVE_CORRECTION_HINT, &GcState::perspectiveHint, nullptr, kNoGroup},
    {GL_POINT_SMOOTH_HINT, &GcState::pointSmoothHint, nullptr, VALIDATE_POINT},
    {GL_LINE_SMOOTH_HINT, &GcState::lineSmoothHint, nullptr, VALIDATE_LINE},
    {GL_POLYGON_SMOOTH_HINT, &GcState::polygonSmoothHint, nullptr, VALIDATE_POLYGON},
    {GL_FOG_HINT, &GcState::fogHint, nullptr, kNoGroup},
    {GL_CLIP_VOLUME_CLIPPING_HINT_EXT, &GcState::clipVolumeHint, nullptr, kNoGroup},
    {GL_TEXTURE_COMPRESSION_HINT_ARB, nullptr, &PrimitiveExtras::textureCompressionHint, kNoGroup},
    {GL_GENERATE_MIPMAP_HINT_SGIS, nullptr, &PrimitiveExtras::generateMipmapHint, kNoGroup},
};

}  // namespace

void gcInitPrimitiveState(GLContext* context) {
    PrimitiveExtras& x = context->gl.prim;
    x = PrimitiveExtras{};
    const GcPointState& p = context->gl.point;
    x.pointSizeMinInt = TruncToInt(p.sizeMin);
    x.pointSizeMinSnapped = SnappedLimit(p.sizeMin);
    x.pointSizeMaxInt = TruncToInt(p.sizeMax);
    x.pointSizeMaxSnapped = SnappedLimit(p.sizeMax);
    x.textureCompressionHint = x.generateMipmapHint = GL_DONT_CARE;
}

void gcFillPrimitiveDispatch(DispatchTable& table) {
    auto cell = [&table](uint32_t slot, auto proc) { table.cells[slot] = dispCell(proc); };
    cell(kSlot_PointSize, &gcPointSize);
    cell(kSlot_LineWidth, &gcLineWidth);
    cell(kSlot_LineStipple, &gcLineStipple);
    cell(kSlot_PolygonMode, &gcPolygonMode);
    cell(kSlot_PolygonStipple, &gcPolygonStipple);
    cell(kSlot_PolygonOffset, &gcPolygonOffset);
    cell(kSlot_CullFace, &gcCullFace);
    cell(kSlot_FrontFace, &gcFrontFace);
    cell(kSlot_ShadeModel, &gcShadeModel);
    cell(kSlot_Hint, &gcHint);
    cell(kSlotPointParameterfEXT, &gcPointParameterfEXT);
    cell(kSlotPointParameterfvEXT, &gcPointParameterfvEXT);
    cell(kSlotPointParameteriNV, &gcPointParameteriNV);
    cell(kSlotPointParameterivNV, &gcPointParameterivNV);
}

void gcPointSize(GLfloat size) {
    GLContext* c = gcStateContext();
    if (!c) return;
    GcPointState& p = c->gl.point;
    if (size == p.size) return;
    if (!(size > 0.0f)) return gcSetError(GL_INVALID_VALUE);
    p.size = size;
    // No upper clamp: the aliased size is the chip's problem.
    p.aliasedSize = size < 1.0f ? 1 : RoundHalfUp(size);
    const ContextLimits& l = c->limits;
    p.smoothSize = Snap(size, l.pointSizeMin, l.pointSizeMax, l.pointSizeGranularity);
    UpdateDerivedFlag(c, p);
    gcMarkGroup(c, VALIDATE_POINT);
}

void gcPointParameterfvEXT(GLenum pname, const GLfloat* params) { PointParameter(pname, params); }

void gcPointParameterfEXT(GLenum pname, GLfloat param) { PointParameterScalar(pname, param); }

void gcPointParameterivNV(GLenum pname, const GLint* params) {
    if (!params) return PointParameter(pname, nullptr);
    const int count = pname == GL_POINT_DISTANCE_ATTENUATION ? 3 : 1;
    float v[3] = {};
    for (int i = 0; i < count; ++i) v[i] = static_cast<float>(params[i]);
    PointParameter(pname, v);
}

void gcPointParameteriNV(GLenum pname, GLint param) { PointParameterScalar(pname, static_cast<float>(param)); }

void gcLineWidth(GLfloat width) {
    GLContext* c = gcStateContextInline();
    if (!c) return;
    GcLineState& line = c->gl.line;
    // Both tests on the bits. The stored width once passed the second test,
    // so it is positive and no NaN: equal values are equal bits. Positive and
    // no NaN (0 < width <= infinity) is one unsigned range of bits, tested
    // by the offset from the smallest positive width. Formed ahead of the
    // equal test, the offset takes one instruction beside the width instead
    // of a copy and a subtraction after it.
    const uint32_t bits = std::bit_cast<uint32_t>(width);
    const uint32_t fromSmallest = bits - 1u;
    if (bits == std::bit_cast<uint32_t>(line.width)) return;
    if (fromSmallest >= 0x7F800000u) return gcSetError(GL_INVALID_VALUE);
    // The smooth and aliased forms wait for their reader (gcLineWidthForms):
    // a program that changes the width between draws pays the snapping once
    // per reading pass at most, and the forms follow any limit set since.
    line.width = width;
    gcMarkGroupInline(c, VALIDATE_LINE);
}

LineWidthForms gcLineWidthForms(const GLContext* context) {
    const float width = context->gl.line.width;
    const LineLimits& l = context->limits.line;
    return {Snap(width, l.widthMin(), l.widthMax(), l.granularity()),
            AliasedLineWidth(width, l.aliasedMin(), l.aliasedMax())};
}

void gcLineStipple(GLint factor, GLushort pattern) {
    GLContext* c = gcStateContext();
    if (!c) return;
    GcLineState& line = c->gl.line;
    if (static_cast<uint16_t>(factor) == static_cast<uint16_t>(line.stippleRepeat) && pattern == line.stipplePattern)
        return;
    line.stippleRepeat = std::clamp(factor, 1, 256);
    line.stipplePattern = pattern;
    gcMarkGroup(c, VALIDATE_LINE);
}

void gcPolygonMode(GLenum face, GLenum mode) {
    GLContext* c = gcStateContext();
    if (!c) return;
    switch (mode) {
        case GL_POINT: gcMarkGroup(c, VALIDATE_POINT); break;
        case GL_LINE: gcMarkGroup(c, VALIDATE_LINE); break;
        case GL_FILL: break;
        default: return gcSetError(GL_INVALID_ENUM);
    }
    // A bad face keeps the mark the mode made.
    GcPolygonState& p = c->gl.polygon;
    switch (face) {
        case GL_FRONT: p.frontMode = mode; break;
        case GL_BACK: p.backMode = mode; break;
        case GL_FRONT_AND_BACK: p.frontMode = p.backMode = mode; break;
        default: return gcSetError(GL_INVALID_ENUM);
    }
    gcMarkGroup(c, VALIDATE_POLYGON);
}

void gcPolygonStipple(const GLubyte* mask) {
    GLContext* c = gcStateContext();
    if (!c) return;
    if (!gcUnpackClientImage2D(c, 32, 32, GL_COLOR_INDEX, GL_BITMAP, mask, c->gl.polygon.stipple)) return;
    gcPackPolygonStipple(c);
    gcMarkGroup(c, VALIDATE_POLYGON);
}

void gcPolygonOffset(GLfloat factor, GLfloat units) {
    GLContext* c = gcStateContext();
    if (!c) return;
    c->gl.prim.polygonOffsetFactor = factor;
    c->gl.prim.polygonOffsetUnits = units;
    gcMarkGroup(c, VALIDATE_POLYGON);
}

void gcCullFace(GLenum mode) {
    GLContext* c = gcStateContext();
    if (!c) return;
    if (mode == c->gl.polygon.cullFace) return;
    if (mode != GL_FRONT && mode != GL_BACK && mode != GL_FRONT_AND_BACK) return gcSetError(GL_INVALID_ENUM);
    c->gl.polygon.cullFace = mode;
    gcMarkGroup(c, VALIDATE_POLYGON);
    gcMarkGroup(c, VALIDATE_CULL);
}

void gcFrontFace(GLenum mode) {
    GLContext* c = gcStateContext();
    if (!c) return;
    if (mode == c->gl.polygon.frontFace) return;
    if (mode != GL_CW && mode != GL_CCW) return gcSetError(GL_INVALID_ENUM);
    c->gl.polygon.frontFace = mode;
    gcMarkGroup(c, VALIDATE_CULL);
    gcMarkGroup(c, VALIDATE_POLYGON);
}

void gcShadeModel(GLenum mode) {
    GLContext* c = gcStateContext();
    if (!c) return;
    if (mode == c->gl.shadeModel) return;
    if (mode != GL_FLAT && mode != GL_SMOOTH) return gcSetError(GL_INVALID_ENUM);
    c->gl.shadeModel = mode;
    gcMarkGroup(c, VALIDATE_MASKS);
    gcMarkGeneralChange(c);
}

void gcHint(GLenum target, GLenum mode) {
    GLContext* c = gcStateContext();
    if (!c) return;
    // The mode is checked first, whatever the target.
    if (mode < GL_DONT_CARE || mode > GL_NICEST) return gcSetError(GL_INVALID_ENUM);
    const HintRow* row = std::find_if(std::begin(kHints), std::end(kHints),
                                      [target](const HintRow& r) { return r.target == target; });
    if (row == std::end(kHints)) return gcSetError(GL_INVALID_ENUM);
    if (row->word) c->gl.*(row->word) = mode;
    else c->gl.prim.*(row->extraWord) = mode;
    if (row->group != kNoGroup) gcMarkGroup(c, row->group);
    // The capture tools count clip-volume hint changes.
    if (target == GL_CLIP_VOLUME_CLIPPING_HINT_EXT) icdQuillBumpHintSerial(c);
}
