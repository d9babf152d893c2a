/*
 * Keeps a context's viewport, depth range, scissor box and user clip planes, and derives the
 * window-space values from them. An entry point checks its arguments, stores them, recomputes what
 * depends on them through a back-end hook or the generic routine here, and marks the validation
 * groups affected. On a supersampled drawable, boxes are scaled to the sample grid before they are
 * stored and scaled back when queried. Clip planes are transformed when they are set, so the
 * matrices current at that moment decide their place.
 */
#include "opengl/core/viewport.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "opengl/core/enables.h"
#include "opengl/core/errors.h"
#include "opengl/core/lighting.h"
#include "opengl/core/matrix_stack.h"
#include "opengl/core/vertex_blend.h"
#include "opengl/dispatch/cell.h"
#include "opengl/hw/deferred_stream.h"
#include "opengl/shell/glcontext.h"
#include "opengl/shell/sample_grid.h"

namespace {

// Bits 0 to 5, numbered like the 1u << i that gcClipPlane sets for plane i.
constexpr uint32_t kAllClipPlanes = 0x3F;

ViewportState& View(GLContext* c) { return c->view; }

int32_t DrawableHeight(const GLContext* c) {
    int32_t w, h;
    gcDrawableSize(c, &w, &h);
    return h;
}
int32_t DrawableWidth(const GLContext* c) {
    int32_t w, h;
    gcDrawableSize(c, &w, &h);
    return w;
}

// A fragment program can read the depth range as a state parameter, so a new range makes its
// parameters stale. With programs off there is nothing to mark.
void MarkFragmentProgram(GLContext* c) {
    if (!(c->gl.en.enableFlags2 & kEnable2FragmentProgram)) return;
    gcMarkGroup(c, VALIDATE_FRAGMENT_PROGRAM);
    c->gl.lighting.fragmentDirty |= kFragmentDirtyParameters;
}

// Tests the projection stack alone. Callers go on to use modelview stack 0 as well, so the stacks
// have to be set up together.
bool StacksReady(GLContext* c) { return c->transform.projectionStack.top != nullptr; }

struct Box {
    int32_t x, y, width, height;
};

// The correction that pulls a supersampled viewport back inside the chip's
// coordinate range: x by a (right edge beyond the limit), y by b (bottom
// edge below 0 on a drawable as tall as the limit).
void ApplyCorrection(GLContext* c, float a, float b) {
    ViewportState& v = View(c);
    MatrixRecord& k = v.viewportCorrection;
    // With a limit of 4096, a grid box at x = 1096 and 4000 wide ends 1000 too far right, so a =
    // 0.75 and the stored width is 3000. m[0] = 1.333 and m[12] = 0.333 then take the left edge -1
    // to -1 and the old 0.5, which lies on the limit, to 1. The picture keeps its place in the
    // narrower viewport.
    k = MatrixRecord{};
    k.m[0] = 1.0f / a;
    k.m[5] = 1.0f / (1.0f - b);
    k.m[10] = k.m[15] = 1.0f;
    k.m[12] = (1.0f - a) / a;
    // In y the top edge is the fixed one: with b = 0.25, m[5] = 1.333 and m[13] = -0.333 take 1 to
    // 1 and -0.5, where y = 0 lay, to -1.
    k.m[13] = -b / (1.0f - b);
    k.type = MATRIX_GENERAL;
    v.viewportCorrected = 1;
    // Before the stacks exist the correction is only recorded in the state, not multiplied into a
    // matrix.
    if (!StacksReady(c)) return;

    TransformState& x = c->transform;
    const MatrixStackEntry* projection = x.projectionStack.top;
    for (uint32_t i = 0; i < gcVertexUnitLimit(c); ++i) {
        MatrixStackEntry* top = x.modelviewStacks[i].top;
        if (!top) continue;
        // A copy, because the product is written back into p and the projection entry must keep
        // its own matrix.
        MatrixRecord p = projection->matrix;
        gcMatrixMultiply(&p, &top->matrix, &p);          // projection x modelview
        gcMatrixMultiply(&top->combined, &p, &k);        // correction x that
        gcUpdateCombinedMatrix(c, &top->combined);
    }
    // Makes gcClipPlane compute the projection's inverse again before its next use. The planes are
    // all marked dirty along with it, because clip space itself has changed.
    x.projectionStack.top->inverseStale = 1;
    c->validation.sub.clipPlanesDirty = kAllClipPlanes;
    gcMarkGroup(c, VALIDATE_CLIP_PLANES);
    gcMarkGroup(c, VALIDATE_TRANSFORM);
    c->validation.transformDirty |= kTransformDirtyModelview | kTransformDirtyProjection;
}

// A supersampled viewport in grid units, corrected where its right or bottom
// edge leaves the chip's range. A zero grid size takes no correction (the
// factors would divide by it), and no size is ever stored negative.
Box SupersampledViewport(GLContext* c, const Box& in) {
    const DrawablePrivate* d = c->drawable;
    POINT origin{};
    uint32_t width = 0, height = 0;
    if (d->queryGeometry) d->queryGeometry(const_cast<DrawablePrivate*>(d), &origin, &width, &height);
    const float sx = d->scale[0], sy = d->scale[1];
    const float limit = c->viewportCoordLimit;
    const auto L = static_cast<int32_t>(limit);
    const auto H = static_cast<int32_t>(height);
    // The casts cut towards zero: -3 at a scale of 1.5 becomes -4, not -5.
    Box g{static_cast<int32_t>(in.x * sx), static_cast<int32_t>(in.y * sy), static_cast<int32_t>(in.width * sx),
          static_cast<int32_t>(in.height * sy)};
    const bool bottomOut = g.y < 0 && H == L;
    // Nothing to correct; viewportCorrected stays at the 0 that gcViewport stored before the call.
    if (!bottomOut && g.x + g.width <= L) return g;

    float a = 1.0f, b = 0.0f;
    if (static_cast<float>(g.x + g.width) > limit) {
        const float over = static_cast<float>(g.x + g.width) - limit;
        // A box that starts beyond the limit makes a negative: x = 5000 and width 100 against 4096
        // give over = 1004 and a = -9.04. The width is then raised to 0 below and no correction is
        // applied.
        if (g.width > 0) a = 1.0f - over / static_cast<float>(g.width);
        g.width = static_cast<int32_t>(static_cast<float>(g.width) - over);
    }
    if (bottomOut) {
        // y = -500 and height = 2000 give b = 0.25, leaving y = 0 and height = 1500.
        if (g.height > 0) b = static_cast<float>(-g.y) / static_cast<float>(g.height);
        g.height += g.y;
        g.y = 0;
    }
    g.width = std::max(g.width, 0);
    g.height = std::max(g.height, 0);
    if (g.width > 0 && g.height > 0 && a > 0.0f && b < 1.0f) ApplyCorrection(c, a, b);
    return g;
}

void StoreViewport(GLContext* c, const Box& b) {
    c->viewport[0] = b.x;
    c->viewport[1] = b.y;
    c->viewport[2] = b.width;
    c->viewport[3] = b.height;
}

// A back end's own computeScissorBox replaces the generic computation, so scissorRect and the
// drawable's clip bound are then its concern.
void ComputeScissor(GLContext* c) {
    if (c->backend.computeScissorBox) c->backend.computeScissorBox(c);
    else gcComputeScissorBox(c);
}

}  // namespace

// scale is part of the test because callers use it afterwards without testing it again.
bool gcDrawableSupersampled(const GLContext* context) {
    const DrawablePrivate* d = context->drawable;
    return d && (d->fsaaMode == 1 || d->fsaaMode == 2) && d->supersampled && d->scale;
}

// At least one plane is allocated even for a limit of 0. If only one of the two allocations
// succeeds, the result is false but that array stays in the state, still to be released by
// gcFreeClipPlanes.
bool gcAllocClipPlanes(GLContext* context) {
    ViewportState& v = View(context);
    const uint32_t n = std::max(context->limits.maxClipPlanes, 1u);
    v.eyeClipPlanes = static_cast<float(*)[4]>(context->ws.alloc(n, sizeof(float[4])));
    v.clipSpacePlanes = static_cast<float(*)[4]>(context->ws.alloc(n, sizeof(float[4])));
    return v.eyeClipPlanes && v.clipSpacePlanes;
}

void gcFreeClipPlanes(GLContext* context) {
    ViewportState& v = View(context);
    context->ws.free(v.eyeClipPlanes);
    context->ws.free(v.clipSpacePlanes);
    // gcClipPlane and gcGetClipPlane test eyeClipPlanes and return early once it is null.
    v.eyeClipPlanes = v.clipSpacePlanes = nullptr;
}

void gcSetDepthRange(GLContext* context, double nearValue, double farValue) {
    // A NaN fails both comparisons and is stored as given.
    auto clamp01 = [](double v) { return v < 0.0 ? 0.0 : v > 1.0 ? 1.0 : v; };
    ViewportState& v = View(context);
    v.depthNear = clamp01(nearValue);
    v.depthFar = clamp01(farValue);
    // Runs on each call, whether or not the range has changed. The clamped values decide, so a
    // request for (2, 5) is stored as (1, 1) and begins the stream too.
    if (context->drawable && context->drawable->deferredStreamSwitch) {
        if (v.depthNear == 1.0 && v.depthFar == 1.0) hwBeginDeferredStream(context);
        else hwEndDeferredStream(context);
    }
    const double max = context->limits.depthMax;
    // With depthMax = 65535 and the range 0 to 1, both values are 32767.5, so ndc z = -1 lands on
    // 0 and +1 on 65535. A near value above the far one gives a negative scale, which reverses
    // depth.
    v.viewportScale[2] = static_cast<float>(max * 0.5 * (v.depthFar - v.depthNear));
    v.viewportCenter[2] = static_cast<float>(max * 0.5 * (v.depthNear + v.depthFar));
    gcMarkGroup(context, VALIDATE_VIEWPORT);
    gcMarkGroup(context, VALIDATE_DEPTH);
}

void gcReapplyDepthRange(GLContext* context) {
    // The stored values are already clamped, so they pass through unchanged while the z scale and
    // centre follow the present limits.depthMax.
    gcSetDepthRange(context, View(context).depthNear, View(context).depthFar);
}

void gcUpdateViewportTransform(GLContext* context) {
    ViewportState& v = View(context);
    // x and y are kept as the application gave them, anywhere in the int
    // range: every sum with them is taken in 64 bits, and a window rectangle
    // beyond the int range is held at its ends.
    const int64_t x = context->viewport[0], y = context->viewport[1];
    const int64_t width = context->viewport[2], height = context->viewport[3];
    auto held = [](int64_t value) {
        return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
    };
    float sx = static_cast<float>(width) * 0.5f, sy = static_cast<float>(height) * 0.5f;
    if (!gcDrawableSupersampled(context)) {
        // An edge within a pixel of the limit is pulled onto it exactly.
        const float limit = context->viewportCoordLimit;
        // With a limit of 2047.5, x = 1000 and width 1048 end at 2048, so sx becomes (2047.5 -
        // 1000) * 0.5 = 523.75 instead of 524. Supersampled boxes were already cut to the limit in
        // SupersampledViewport.
        auto nearLimit = [limit](float edge) { return edge > limit - 1.0f && edge < limit + 1.0f; };
        if (nearLimit(static_cast<float>(x + width))) sx = (limit - static_cast<float>(x)) * 0.5f;
        if (nearLimit(static_cast<float>(y + height))) sy = (limit - static_cast<float>(y)) * 0.5f;
    }
    const int64_t biasX = context->limits.windowBiasX, biasY = context->limits.windowBiasY;
    const float drawableHeight = static_cast<float>(DrawableHeight(context));
    v.viewportScale[0] = sx;
    v.viewportCenter[0] = static_cast<float>(x + biasX) + sx;
    // On 600 rows, y = 100 and height 200 give scale -100 and centre 400 - windowEpsilon, before
    // bias. The viewport's top edge then lies near row 300 and its bottom edge near row 500,
    // counted from the top.
    if (gcDrawableFlipped(context)) {
        v.viewportScale[1] = -sy;
        v.viewportCenter[1] =
            (drawableHeight - context->windowEpsilon) - (static_cast<float>(y) + sy) + static_cast<float>(biasY);
    } else {
        v.viewportScale[1] = sy;
        v.viewportCenter[1] = static_cast<float>(y + biasY) + sy;
    }
    v.viewportRect[0] = held(x + biasX);
    v.viewportRect[2] = held(x + biasX + width);
    // These rows count from the top whether or not the drawable is flipped, so the same box gives
    // 300 and 500 before bias.
    v.viewportRect[1] = held(DrawableHeight(context) + biasY - y - height);
    v.viewportRect[3] = held(DrawableHeight(context) + biasY - y);
    for (int i = 0; i < 4; ++i) v.viewportRectf[i] = static_cast<float>(v.viewportRect[i]);
    if (StacksReady(context)) gcUpdateCombinedMatrix(context, &context->transform.modelviewStacks[0].top->combined);
    // Cancels the bias added above, which requires windowBiasXf and windowBiasYf to equal
    // limits.windowBiasX and windowBiasY.
    v.viewportCenterUnbiased[0] = v.viewportCenter[0] - context->windowBiasXf;
    v.viewportCenterUnbiased[1] = v.viewportCenter[1] - context->windowBiasYf;
}

// Starts from the whole drawable and narrows it when the test is on. A box of (-10, 20, 50, 30) on
// 640 x 480 gives left 0, bottom 20, right 40, top 50; a flipped drawable turns the last pair into
// bottom 430 and top 460.
void gcComputeScissorBox(GLContext* context) {
    ViewportState& v = View(context);
    const int32_t dw = DrawableWidth(context), dh = DrawableHeight(context);
    int32_t left = 0, bottom = 0, right = dw, top = dh;
    if (context->gl.enables & kEnableScissorTest) {
        // The box is kept as the application gave it, anywhere in the int
        // range, so its far edges are summed in 64 bits before the clamp.
        const int64_t x = v.scissor[0], y = v.scissor[1];
        const int64_t w = v.scissor[2], h = v.scissor[3];
        const int64_t farX = x + w, farY = y + h;
        if (farX > 0 && farY > 0 && w > 0 && h > 0 && x < dw && y < dh) {
            left = static_cast<int32_t>(std::max<int64_t>(x, 0));
            bottom = static_cast<int32_t>(std::max<int64_t>(y, 0));
            right = static_cast<int32_t>(std::min<int64_t>(farX, dw));
            top = static_cast<int32_t>(std::min<int64_t>(farY, dh));
        } else {
            // After a flip, bottom and top are both dh, so the box stays empty.
            left = bottom = right = top = 0;
        }
    }
    if (gcDrawableFlipped(context)) {
        const int32_t newBottom = dh - top, newTop = dh - bottom;
        bottom = newBottom;
        top = newTop;
    }
    // The drawable is told before the bias is added: it gets an origin and a size in its own
    // pixels, with y already flipped.
    if (context->drawable && context->drawable->setClipBound)
        context->drawable->setClipBound(context->drawable, left, bottom, right - left, top - bottom);
    const int32_t bx = context->limits.windowBiasX, by = context->limits.windowBiasY;
    v.scissorRect[0] = left + bx;
    v.scissorRect[1] = bottom + by;
    v.scissorRect[2] = right + bx;
    v.scissorRect[3] = top + by;
}

float gcWindowToDrawableX(const GLContext* context, float x) { return x - context->windowBiasXf; }

// The inverse of the placement in gcUpdateViewportTransform: on 600 flipped rows, y = 100 was put
// at 500 - windowEpsilon + bias, and the subtraction brings 100 back.
float gcWindowToDrawableY(const GLContext* context, float y) {
    const float unbiased = y - context->windowBiasYf;
    if (!gcDrawableFlipped(context)) return unbiased;
    return static_cast<float>(DrawableHeight(context)) - context->windowEpsilon - unbiased;
}

namespace {
void FromGrid(const GLContext* c, const int32_t* box, int32_t out[4]) {
    for (int i = 0; i < 4; ++i) out[i] = box[i];
    if (!gcDrawableSupersampled(c)) return;
    // The 0 asks for grid to application units, the 1 in gcScissor for the opposite direction.
    // Origin and size are converted as separate pairs.
    icdScaleToSampleGrid(c->drawable, box[0], box[1], &out[0], &out[1], 0, c->drawable->scale);
    icdScaleToSampleGrid(c->drawable, box[2], box[3], &out[2], &out[3], 0, c->drawable->scale);
}
}  // namespace

void gcGetViewportBox(const GLContext* context, int32_t out[4]) { FromGrid(context, context->viewport, out); }

void gcGetScissorBox(const GLContext* context, int32_t out[4]) { FromGrid(context, context->view.scissor, out); }

void gcViewport(GLint x, GLint y, GLsizei width, GLsizei height) {
    GLContext* c = gcStateContext();
    if (!c) return;
    if (width < 0 || height < 0) return gcSetError(GL_INVALID_VALUE);
    ViewportState& v = View(c);
    // Cleared first, since SupersampledViewport sets it again when it applies a correction.
    v.viewportCorrected = 0;
    const int32_t* stored = c->viewport;
    const bool same = x == stored[0] && y == stored[1] && width == stored[2] && height == stored[3];
    if (!(c->options.hwVertexPathEnabled && same)) {
        // Oversized requests are cut down without an error, and before any scaling to the grid. x
        // and y are left alone.
        Box b{x, y, std::min<int32_t>(width, static_cast<int32_t>(c->limits.maxViewportWidth)),
              std::min<int32_t>(height, static_cast<int32_t>(c->limits.maxViewportHeight))};
        if (gcDrawableSupersampled(c)) b = SupersampledViewport(c, b);
        StoreViewport(c, b);
        // The hook stands in for the generic transform, so a back end that sets it has to bring
        // the derived viewport values up to date itself.
        if (c->backend.viewportChanged) c->backend.viewportChanged(c, 0);
        else gcUpdateViewportTransform(c);
    }
    gcMarkGroup(c, VALIDATE_VIEWPORT);
}

void gcDepthRange(GLclampd nearValue, GLclampd farValue) {
    GLContext* c = gcStateContext();
    if (!c) return;
    gcSetDepthRange(c, nearValue, farValue);
    gcMarkGeneralChange(c);
    gcMarkGroup(c, VALIDATE_DEPTH);
    MarkFragmentProgram(c);
}

void gcScissor(GLint x, GLint y, GLsizei width, GLsizei height) {
    GLContext* c = gcStateContext();
    if (!c) return;
    if (width < 0 || height < 0) return gcSetError(GL_INVALID_VALUE);
    // Scaled before the comparison below, because the stored box is in grid units as well.
    if (gcDrawableSupersampled(c)) {
        const float* scale = c->drawable->scale;
        icdScaleToSampleGrid(c->drawable, width, height, &width, &height, 1, scale);
        icdScaleToSampleGrid(c->drawable, x, y, &x, &y, 1, scale);
    }
    int32_t* s = View(c).scissor;
    // An unchanged box ends here. A change of the scissor enable or of the drawable's size
    // therefore needs its own call of the computation.
    if (x == s[0] && y == s[1] && width == s[2] && height == s[3]) return;
    s[0] = x;
    s[1] = y;
    s[2] = width;
    s[3] = height;
    gcMarkGroup(c, VALIDATE_SCISSOR);
    // The effective box is computed before the back end hears of the change.
    ComputeScissor(c);
    if (c->backend.scissorChanged) c->backend.scissorChanged(c, 0);
}

// A plane is stored in eye space, using the inverse transpose of the modelview matrix current now;
// later matrix changes do not move it. With a modelview that shifts z by -5, the plane (0, 0, 1,
// 0) becomes (0, 0, 1, 5).
void gcClipPlane(GLenum plane, const GLdouble* equation) {
    GLContext* c = gcStateContext();
    if (!c) return;
    if (plane < GL_CLIP_PLANE0 || plane - GL_CLIP_PLANE0 >= c->limits.maxClipPlanes) return gcSetError(GL_INVALID_ENUM);
    ViewportState& v = View(c);
    if (!equation || !v.eyeClipPlanes || !StacksReady(c)) return;
    const uint32_t i = plane - GL_CLIP_PLANE0;
    // A display list stores the equation at 4-byte alignment: read it bytewise.
    GLdouble e[4];
    std::memcpy(e, equation, sizeof e);
    const float p[4] = {static_cast<float>(e[0]), static_cast<float>(e[1]), static_cast<float>(e[2]),
                        static_cast<float>(e[3])};
    if (gcVertexBlendOn(c)) {
        gcBlendedInverseTransform(c, v.eyeClipPlanes[i], p);
    } else {
        MatrixStackEntry* modelview = c->transform.modelviewStacks[0].top;
        // Inverses are computed lazily: a matrix change only sets inverseStale, so the flag must
        // be tested before inverseTranspose is read.
        if (modelview->inverseStale) gcUpdateMatrixInverse(c, modelview);
        modelview->inverseTranspose.transform4(v.eyeClipPlanes[i], p, &modelview->inverseTranspose);
    }
    if (c->options.hwVertexPathEnabled) {
        MatrixStackEntry* projection = c->transform.projectionStack.top;
        if (projection->inverseStale) gcUpdateMatrixInverse(c, projection);
        // A projection without an inverse leaves the clip-space plane at its earlier value, while
        // the eye-space plane is still updated and marked dirty.
        if (projection->inverseTranspose.invertible)
            projection->inverseTranspose.transform4(v.clipSpacePlanes[i], v.eyeClipPlanes[i],
                                                    &projection->inverseTranspose);
    }
    c->validation.sub.clipPlanesDirty |= 1u << i;
    gcMarkGroup(c, VALIDATE_CLIP_PLANES);
    gcMarkGeneralChange(c);
}

void gcGetClipPlane(GLenum plane, GLdouble* equation) {
    GLContext* c = gcStateContext();
    if (!c) return;
    if (plane < GL_CLIP_PLANE0 || plane - GL_CLIP_PLANE0 >= c->limits.maxClipPlanes) return gcSetError(GL_INVALID_ENUM);
    const ViewportState& v = View(c);
    if (!equation || !v.eyeClipPlanes) return;
    // Answers the eye-space plane, not the equation as passed in. The values went through float,
    // so 0.1 comes back as the nearest float widened to double.
    for (int k = 0; k < 4; ++k) equation[k] = v.eyeClipPlanes[plane - GL_CLIP_PLANE0][k];
}

void gcFillViewportDispatch(DispatchTable& table) {
    table.cells[kSlot_Viewport] = dispCell(&gcViewport);
    table.cells[kSlot_DepthRange] = dispCell(&gcDepthRange);
    table.cells[kSlot_Scissor] = dispCell(&gcScissor);
    table.cells[kSlot_ClipPlane] = dispCell(&gcClipPlane);
    table.cells[kSlot_GetClipPlane] = dispCell(&gcGetClipPlane);
}

bool gcDrawableFlipped(const GLContext* c) { return c->drawable && c->drawable->flipY; }

void gcDrawableSize(const GLContext* c, int32_t* width, int32_t* height) {
    *width = *height = 0;
    DrawablePrivate* d = c->drawable;
    if (!d) return;
    *width = d->bufferWidth;
    *height = d->bufferHeight;
    // One zero dimension is enough to ask for the window's geometry, which then replaces both.
    // Without queryGeometry the buffer values stand.
    if ((*width && *height) || !d->queryGeometry) return;
    POINT origin{};
    uint32_t w = 0, h = 0;
    d->queryGeometry(d, &origin, &w, &h);
    *width = static_cast<int32_t>(w);
    *height = static_cast<int32_t>(h);
}
