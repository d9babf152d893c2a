// Point rasterisation: the procs swPickPointProcs chooses from, each turning
// one vertex into fragments for the context's fragment proc. A point never
// leaves its vertex changed: colours are scaled into the fragment, and the
// fog wrapper puts the colour pointer back before it returns.
#include "opengl/swpipe/point.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "opengl/core/enables.h"
#include "opengl/core/primitive_state.h"
#include "opengl/programs/coverage_index.h"
#include "opengl/shell/glcontext.h"
#include "opengl/swpipe/copiers.h"
#include "opengl/swpipe/point_services.h"
#include "opengl/swpipe/transform.h"
#include "opengl/textures/pixel_xfer.h"
#include "opengl/textures/textures.h"

namespace {

// Window coordinates of a point the clipper kept can still lie far outside
// the drawable (a viewport larger than it); held to +-2^30 they truncate
// without overflow, and such pixels are clipped anyway. A NaN reads 0.
int64_t Trunc(double v) {
    if (std::isnan(v)) return 0;
    return static_cast<int64_t>(std::clamp(v, -1073741824.0, 1073741824.0));
}

bool ColorIndex(const GLContext* c) { return !c->formatRecord.rgbaMode; }

const float* FaceColor(const SwVertex* v) { return v->faceColor ? v->faceColor : v->color; }

// The colour, secondary colour and depth every point starts from: the
// current face's colours in the colour buffer's units, the window depth at
// the 32-bit scale.
struct PointStart {
    SwFragment fragment;
    float secondary[3];
};

PointStart Setup(const GLContext* c, const SwVertex* v) {
    const SwRasterState& r = c->swr;
    PointStart p{};
    // The secondary colour follows its face's primary colour block.
    const float* color = FaceColor(v);
    for (int k = 0; k < 4; ++k) p.fragment.color[k] = color[k] * r.colorScale[k];
    if (r.rasterFlags[0] & kSwRfSecondary)
        for (int k = 0; k < 3; ++k) p.secondary[k] = color[8 + k] * r.colorScale[k];
    p.fragment.z = pixFragmentDepth(r.depthScale * static_cast<double>(v->window[2]));
    return p;
}

// The secondary colour added with each sum held to the component's largest value.
void ColorSum(const GLContext* c, float* color, const float* secondary) {
    if (!(c->swr.rasterFlags[0] & kSwRfSecondary)) return;
    for (int k = 0; k < 3; ++k)
        color[k] = std::min(color[k] + secondary[k], c->limits.framebufferColorRange[k] * c->swr.colorScale[k]);
}

float Reciprocal(float q) { return q == 0.0f ? 0.0f : 1.0f / q; }

// Each textured unit samples at the vertex's projected coordinates at the
// finest level: a point has no footprint to pick a coarser one by.
void TextureAtCentre(GLContext* c, const SwVertex* v, float* color) {
    const uint32_t saved = c->gl.en.activeTexture;
    for (uint32_t u = 0; u < swTextureUnitCount(c); ++u) {
        if (!(c->swr.rasterFlags[u] & kSwRfTextured)) continue;
        const float* tc = v->texCoord[u];
        const float w = Reciprocal(tc[3]);
        c->gl.en.activeTexture = u;
        swPointSampleUnit(c, u, color, tc[0] * w, tc[1] * w, tc[2] * w, 1.0f);
    }
    c->gl.en.activeTexture = saved;
}

// A sprite fragment's texturing: units with coordinate replacement take the
// fragment's place in the square, counted from 0 at its lower-left pixel in
// steps of 1/size; the others the vertex's projected coordinates.
void TextureSprite(GLContext* c, const SwVertex* v, float* color, float column, float row, float size) {
    const uint32_t saved = c->gl.en.activeTexture;
    for (uint32_t u = 0; u < swTextureUnitCount(c); ++u) {
        if (!(c->swr.rasterFlags[u] & kSwRfTextured)) continue;
        const float* tc = v->texCoord[u];
        const float w = Reciprocal(tc[3]);
        c->gl.en.activeTexture = u;
        if (c->textures.units[u].env[0].coordReplace)
            swPointSampleUnit(c, u, color, column * w / size, row * w / size, tc[2] * w, 1.0f);
        else
            swPointSampleUnit(c, u, color, tc[0] * w, tc[1] * w, tc[2] * w, 1.0f);
    }
    c->gl.en.activeTexture = saved;
}

void Emit(GLContext* c, const SwFragment& f) { swEmitFragment(c, &f); }

// The fog coordinate of a smooth point: the vertex's own, or its eye depth.
float FogCoordinate(GLContext* c, const SwVertex* v) {
    if (c->gl.fog.coordSource == GL_FOG_COORDINATE_EXT) return v->fogCoord;
    if (!(v->flags & kSwValidEye)) {
        const SwCompletionProc proc = c->sw.completionProcs[swSizeCode(v)];
        if (proc) proc(c, const_cast<SwVertex*>(v), kSwValidEye);
    }
    return v->eye[2];
}

// Rows and columns [first, first + count) held to the clip box's `lo`..`hi`.
struct Range {
    int64_t begin, end;
};
Range Clipped(int64_t first, int64_t count, int32_t lo, int32_t hi) {
    return {std::max<int64_t>(first, lo), std::min<int64_t>(first + count, hi)};
}

// An aliased square of width m: odd widths centre on the pixel holding the
// vertex, even ones on the pixel corner nearest it.
void Square(GLContext* c, const SwVertex* v, int64_t m, bool textured, bool sprite) {
    if (m < 1) return;
    PointStart p = Setup(c, v);
    const int64_t h = m >> 1;
    const double bias = (m & 1) ? 0.0 : 0.5;
    const int64_t x0 = Trunc(v->window[0] + bias) - h, y0 = Trunc(v->window[1] + bias) - h;
    if (textured && !sprite) TextureAtCentre(c, v, p.fragment.color);
    if (!ColorIndex(c)) ColorSum(c, p.fragment.color, p.secondary);
    // Only pixels inside the clip box can be stored: a size beyond the
    // drawable walks no more than the box.
    const int32_t* box = c->view.scissorRect;
    const Range rows = Clipped(y0, m, box[1], box[3]), cols = Clipped(x0, m, box[0], box[2]);
    SwFragment f = p.fragment;
    for (int64_t y = rows.begin; y < rows.end; ++y) {
        for (int64_t x = cols.begin; x < cols.end; ++x) {
            f.x = static_cast<int32_t>(x);
            f.y = static_cast<int32_t>(y);
            if (sprite) {
                for (int k = 0; k < 4; ++k) f.color[k] = p.fragment.color[k];
                TextureSprite(c, v, f.color, static_cast<float>(x - x0), static_cast<float>(y - y0),
                              static_cast<float>(m));
            }
            Emit(c, f);
        }
    }
}

void OnePixel(GLContext* c, const SwVertex* v, bool textured) {
    PointStart p = Setup(c, v);
    if (textured) TextureAtCentre(c, v, p.fragment.color);
    if (!ColorIndex(c)) ColorSum(c, p.fragment.color, p.secondary);
    p.fragment.x = static_cast<int32_t>(Trunc(v->window[0]));
    p.fragment.y = static_cast<int32_t>(Trunc(v->window[1]));
    Emit(c, p.fragment);
}

// The width an attenuated aliased point is drawn at: below 1 nothing, and
// 2.9 two pixels.
int64_t AttenuatedWidth(GLContext* c, const SwVertex* v) { return Trunc(swAttenuatedPointSize(c, v)); }

// Coverage of pixel (i, j) by a disc of radius R at (cx, cy): the share of
// the 16 samples on a 4 x 4 grid inside it or on its rim.
float Coverage(int64_t i, int64_t j, double cx, double cy, double r2) {
    int count = 0;
    for (int b = 0; b < 4; ++b) {
        const double dy = static_cast<double>(j) + 0.125 + 0.25 * b - cy;
        for (int a = 0; a < 4; ++a) {
            const double dx = static_cast<double>(i) + 0.125 + 0.25 * a - cx;
            count += dx * dx + dy * dy <= r2;
        }
    }
    return static_cast<float>(count) * 0.0625f;
}

enum class SmoothKind { kRgba, kIndex, kSprite };

// An antialiased point of size S: every pixel of the disc's bounding square
// with any covered sample, its alpha (or the index's low bits) carrying the
// coverage. Texturing, the colour sum and fog run once for the point, but
// a sprite's texturing runs per pixel.
void Smooth(GLContext* c, const SwVertex* v, float size, SmoothKind kind) {
    if (!(size > 0.0f)) return;
    PointStart p = Setup(c, v);
    SwFragment& base = p.fragment;
    if (kind == SmoothKind::kRgba) TextureAtCentre(c, v, base.color);
    if (kind != SmoothKind::kIndex) ColorSum(c, base.color, p.secondary);
    if (c->swr.rasterFlags[0] & kSwRfFog) swPointFogFragment(c, &base, FogCoordinate(c, v));
    const double cx = v->window[0], cy = v->window[1];
    const double radius = size * 0.5;
    const int64_t x0 = Trunc(cx - radius), y0 = Trunc(cy - radius);
    const int32_t* box = c->view.scissorRect;
    const Range rows = Clipped(y0, Trunc(cy + radius) - y0 + 1, box[1], box[3]);
    const Range cols = Clipped(x0, Trunc(cx + radius) - x0 + 1, box[0], box[2]);
    const double r2 = radius * radius;
    SwFragment f = base;
    for (int64_t y = rows.begin; y < rows.end; ++y) {
        for (int64_t x = cols.begin; x < cols.end; ++x) {
            const float coverage = Coverage(x, y, cx, cy, r2);
            if (coverage == 0.0f) continue;
            f.x = static_cast<int32_t>(x);
            f.y = static_cast<int32_t>(y);
            for (int k = 0; k < 4; ++k) f.color[k] = base.color[k];
            if (kind == SmoothKind::kIndex) {
                f.color[0] = swCoverageToIndex(base.color[0], coverage);
            } else {
                if (kind == SmoothKind::kSprite)
                    TextureSprite(c, v, f.color, static_cast<float>(x - x0), static_cast<float>(y - y0), size);
                f.color[3] = coverage * f.color[3];
            }
            Emit(c, f);
        }
    }
}

// The walk indices 0 .. count - 1 whose pixel first + step * index lies in
// [low, high), for a step of +1 or -1.
Range WalkInside(int64_t first, int64_t step, int64_t count, int64_t low, int64_t high) {
    int64_t begin = step > 0 ? low - first : first - high + 1;
    int64_t end = step > 0 ? high - first : first - low + 1;
    begin = std::max<int64_t>(begin, 0);
    end = std::min(end, count);
    if (end < begin) end = begin;
    return {begin, end};
}

// One square of the smooth point-quad mode (four corners from `q`): the
// disc of diameter W inscribed in it, 16 samples a pixel. Unclipped, the
// walk runs from corner 0 over the pixels whose left and lower edges lie
// inside the square; clipped, from the first corner the clipper kept,
// toward the inside, over W pixels each way.
void QuadSmooth(GLContext* c, SwVertex* q) {
    uint32_t any = 0;
    for (int k = 0; k < 4; ++k) any |= q[k].flags & kSwRejectMask;
    int start = 0;
    if (any) {
        while (start < 4 && (q[start].flags & kSwRejectMask)) ++start;
        // Every corner outside some plane: the square has no corner to
        // start from, and nothing is drawn.
        if (start == 4) return;
    }
    SwVertex* s = &q[start];
    swComplete(c, s, kSwValidWindow);
    double width;
    int64_t x0, y0, columns, rows;
    int64_t stepX = 1, stepY = 1;
    // Sprite s and t of the pixel at column c, row r are sA + sB·c and
    // tA + tB·r steps of 1/W on from the start corner's: counted upward in
    // clip space, whichever way the rows run, and at the pixel's lower-left
    // edge, so that s and t run from 0 at the left and lower sides as on the
    // corners of the plain quad.
    int64_t sA = 0, sB = 1, tA = 0, tB = 1;
    // Corner 0 is the lower left in clip space; on a drawable whose rows
    // run down it is the upper left in window rows.
    const double lowX = std::min(q[0].window[0], q[2].window[0]), highX = std::max(q[0].window[0], q[2].window[0]);
    const double lowY = std::min(q[0].window[1], q[2].window[1]), highY = std::max(q[0].window[1], q[2].window[1]);
    if (!any) {
        width = highX - lowX;
        x0 = Trunc(lowX + 0.5);
        y0 = Trunc(lowY + 0.5);
        columns = rows = 0;
        while (lowX + static_cast<double>(columns) < highX && columns <= (1 << 20)) ++columns;
        while (lowY + static_cast<double>(rows) < highY && rows <= (1 << 20)) ++rows;
        if (c->view.viewportScale[0] < 0.0f) sA = columns - 1, sB = -1;
        if (c->view.viewportScale[1] < 0.0f) tA = rows - 1, tB = -1;
    } else {
        width = std::fabs((static_cast<double>(q[1].clip[0]) - q[0].clip[0]) * c->view.viewportScale[0] / q[0].clip[3]);
        stepX = (start == 0 || start == 3) ? 1 : -1;
        stepY = (start == 0 || start == 1) ? 1 : -1;
        sB = stepX, sA = stepX > 0 ? 0 : -1;
        tB = stepY, tA = stepY > 0 ? 0 : -1;
        if (c->view.viewportScale[0] < 0.0f) stepX = -stepX;
        if (c->view.viewportScale[1] < 0.0f) stepY = -stepY;
        // From a right or upper corner the first pixel is the one inside
        // the square, left of (below) the corner: the same pixels as a walk
        // from the opposite corner.
        // Rounded as the unclipped walk's first pixel, so that a corner a
        // rounding error short of a pixel edge starts on the same pixel.
        x0 = Trunc(s->window[0] + 0.5) - (stepX < 0 ? 1 : 0);
        y0 = Trunc(s->window[1] + 0.5) - (stepY < 0 ? 1 : 0);
        // The width comes back from clip units with a rounding error: a
        // whole number of pixels a hair short still counts whole.
        columns = rows = Trunc(width + 1.0 / 1024.0);
    }
    // A corner whose clip position overflowed leaves the square without a
    // size: nothing is drawn.
    if (!(width > 0.0) || !std::isfinite(width) || columns <= 0 || rows <= 0) return;
    const double k = width * 0.5;
    const double k2 = k * k;
    const SwRasterState& r = c->swr;
    SwFragment base{};
    const float* color = FaceColor(s);
    for (int i = 0; i < 4; ++i) base.color[i] = color[i] * r.colorScale[i];
    base.z = pixFragmentDepth(r.depthScale * static_cast<double>(s->window[2]));
    bool textured = false;
    for (uint32_t u = 0; u < swTextureUnitCount(c); ++u) textured = textured || (r.rasterFlags[u] & kSwRfTextured);
    // Only pixels inside the clip box can be stored: the walk visits those
    // alone, so a square whose far corner overflowed (a width of millions of
    // pixels or more) costs no more than the box.
    const bool sprites = (c->gl.enables & kEnablePointSprite) != 0;
    const int32_t* box = c->view.scissorRect;
    const Range rowRange = WalkInside(y0, stepY, rows, box[1], box[3]);
    const Range columnRange = WalkInside(x0, stepX, columns, box[0], box[2]);
    SwFragment f = base;
    for (int64_t row = rowRange.begin; row < rowRange.end; ++row) {
        const int64_t y = y0 + stepY * row;
        for (int64_t column = columnRange.begin; column < columnRange.end; ++column) {
            const int64_t x = x0 + stepX * column;
            const float coverage = Coverage(column, row, k, k, k2);
            if (coverage == 0.0f) continue;
            f.x = static_cast<int32_t>(x);
            f.y = static_cast<int32_t>(y);
            for (int i = 0; i < 4; ++i) f.color[i] = base.color[i];
            if (textured) {
                const uint32_t saved = c->gl.en.activeTexture;
                for (uint32_t u = 0; u < swTextureUnitCount(c); ++u) {
                    if (!(r.rasterFlags[u] & kSwRfTextured)) continue;
                    const float* tc = s->texCoord[u];
                    const float w = Reciprocal(tc[3]);
                    c->gl.en.activeTexture = u;
                    // Coordinates are replaced only while sprites are on.
                    if (sprites && c->textures.units[u].env[0].coordReplace) {
                        const float wd = static_cast<float>(width);
                        const float sc = (any ? tc[0] : 0.0f) + static_cast<float>(sA + sB * column) / wd;
                        const float tt = (any ? tc[1] : 0.0f) + static_cast<float>(tA + tB * row) / wd;
                        const float rr = any ? tc[2] : q[3].texCoord[u][2];
                        swPointSampleUnit(c, u, f.color, sc * w, tt * w, rr * w, 1.0f);
                    } else {
                        swPointSampleUnit(c, u, f.color, tc[0] * w, tc[1] * w, tc[2] * w, 1.0f);
                    }
                }
                c->gl.en.activeTexture = saved;
            }
            f.color[3] = coverage * f.color[3];
            Emit(c, f);
        }
    }
}

}  // namespace

void swPointQuadSmooth(GLContext* context, SwVertexBatch* batch) {
    SwPipeState& s = context->sw;
    if (s.beginLock) s.beginLock(context);
    for (uint32_t i = 0; i + 4 <= batch->drawCount; i += 4) QuadSmooth(context, &batch->vertices[batch->firstVertex + i]);
    if (s.endLock) s.endLock(context);
}

void swFragmentPlain(SwColorBuffer* record, const SwFragment* fragment) {
    GLContext* c = record->head.context;
    const int32_t* box = c->view.scissorRect;
    if (fragment->x < box[0] || fragment->x >= box[2] || fragment->y < box[1] || fragment->y >= box[3]) return;
    if (c->swr.fragmentStore) c->swr.fragmentStore(record, fragment);
}

void swEmitFragment(GLContext* context, const SwFragment* fragment) {
    SwRasterState& r = context->swr;
    SwColorBuffer* record = r.draw ? r.draw : &r.front;
    if (!r.fragmentProc || r.fragmentProc == r.fragmentStore) swFragmentPlain(record, fragment);
    else r.fragmentProc(record, fragment);
}

float swAttenuatedPointSize(GLContext* context, const SwVertex* v) {
    const GcPointState& p = context->gl.point;
    if (!(v->flags & kSwValidEye)) {
        const SwCompletionProc proc = context->sw.completionProcs[swSizeCode(v)];
        if (proc) proc(context, const_cast<SwVertex*>(v), kSwValidEye);
    }
    // The distance from the eye along its axis, whichever side of it the
    // point lies: a point behind the eye is as far from it as one in front.
    const float d = std::fabs(v->eye[2]);
    const float* k = p.distanceAttenuation;
    const float denominator = k[0] + k[1] * d + k[2] * d * d;
    // The coefficients are stored as given, so the denominator may be
    // negative (or not a number): the root of its reciprocal has no value,
    // and such a point is drawn at the smallest size there is.
    const float smallest = std::max(p.sizeMin, context->limits.aliasedPointMin);
    if (!(denominator >= 0.0f)) return smallest;
    const float factor =
        denominator == 0.0f ? static_cast<float>(Trunc(context->limits.aliasedPointMax)) : 1.0f / denominator;
    const float size = std::sqrt(factor) * p.size;
    if (std::isnan(size)) return smallest;
    if (size < p.sizeMin) return p.sizeMin;
    if (size > p.sizeMax) return p.sizeMax;
    return size;
}

void swPointOnePixel(GLContext* context, const SwVertex* v) { OnePixel(context, v, false); }
void swPointOnePixelTextured(GLContext* context, const SwVertex* v) { OnePixel(context, v, true); }
void swPointAliased(GLContext* context, const SwVertex* v) {
    Square(context, v, context->gl.point.aliasedSize, true, false);
}
void swPointAliasedAttenuated(GLContext* context, const SwVertex* v) {
    Square(context, v, AttenuatedWidth(context, v), true, false);
}
void swPointAliasedSprite(GLContext* context, const SwVertex* v) {
    Square(context, v, AttenuatedWidth(context, v), true, true);
}
void swPointSmooth(GLContext* context, const SwVertex* v) {
    Smooth(context, v, context->gl.point.smoothSize, SmoothKind::kRgba);
}
void swPointSmoothIndex(GLContext* context, const SwVertex* v) {
    Smooth(context, v, context->gl.point.smoothSize, SmoothKind::kIndex);
}
void swPointSmoothAttenuated(GLContext* context, const SwVertex* v) {
    Smooth(context, v, swAttenuatedPointSize(context, v), SmoothKind::kRgba);
}
void swPointSmoothAttenuatedIndex(GLContext* context, const SwVertex* v) {
    Smooth(context, v, swAttenuatedPointSize(context, v), SmoothKind::kIndex);
}
void swPointSmoothSprite(GLContext* context, const SwVertex* v) {
    Smooth(context, v, swAttenuatedPointSize(context, v), SmoothKind::kSprite);
}
// Colour-index sprites have no texture to replace coordinates of.
void swPointSmoothSpriteIndex(GLContext* context, const SwVertex* v) { swPointSmoothAttenuatedIndex(context, v); }

void swPointFogWrapper(GLContext* context, const SwVertex* v) {
    // The fogged copy keeps the secondary colour behind the primary, where
    // the point reads it.
    float fogged[12];
    const float* color = FaceColor(v);
    swPointFogColor(context, fogged, color, v->fog);
    for (int k = 4; k < 12; ++k) fogged[k] = color[k];
    auto* vertex = const_cast<SwVertex*>(v);
    float* const saved = vertex->faceColor;
    vertex->faceColor = fogged;
    if (context->sw.pointFogInner) context->sw.pointFogInner(context, v);
    vertex->faceColor = saved;
}

SwPointProc swPickRenderPointProc(GLContext* context) {
    const uint32_t enables = context->gl.enables;
    const bool smooth = (enables & kEnablePointSmooth) != 0;
    const bool sprite = (enables & kEnablePointSprite) && context->textures.coordReplaceMask != 0;
    const bool index = ColorIndex(context);
    SwPointProc p;
    bool aliased = !smooth;
    if (sprite) {
        p = !smooth ? &swPointAliasedSprite : index ? &swPointSmoothSpriteIndex : &swPointSmoothSprite;
    } else if (context->gl.point.flags & kPointFlagAttenuated) {
        p = !smooth ? &swPointAliasedAttenuated : index ? &swPointSmoothAttenuatedIndex : &swPointSmoothAttenuated;
    } else if (smooth && !(enables & kEnablePointSprite)) {
        p = index ? &swPointSmoothIndex : &swPointSmooth;
    } else {
        // Smoothing with sprites on but no unit replacing coordinates draws
        // aliased points too.
        aliased = true;
        bool textured = false;
        for (uint32_t u = 0; u < swTextureUnitCount(context); ++u)
            textured = textured || (context->swr.rasterFlags[u] & kSwRfTextured) != 0;
        if (context->gl.point.aliasedSize == 1) p = textured ? &swPointOnePixelTextured : &swPointOnePixel;
        else p = &swPointAliased;
    }
    // Aliased points are fogged through their vertex colour; the smooth
    // ones fog their fragments themselves.
    if (aliased && (context->swr.rasterFlags[0] & kSwRfFog)) {
        context->sw.pointFogInner = p;
        p = &swPointFogWrapper;
    }
    return p;
}
