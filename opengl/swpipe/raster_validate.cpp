#include <algorithm>
#include <cmath>
#include <iterator>

#include "opengl/core/blend_procs.h"
#include "opengl/core/blend_spans.h"
#include "opengl/core/enables.h"
#include "opengl/core/errors.h"
#include "opengl/core/no_op.h"
#include "opengl/core/selection.h"
#include "opengl/core/viewport.h"
#include "opengl/hw/validate.h"
#include "opengl/shell/glcontext.h"
#include "opengl/swpipe/copiers.h"
#include "opengl/swpipe/feedback.h"
#include "opengl/swpipe/first_primitive.h"
#include "opengl/swpipe/polygon_mode.h"
#include "opengl/swpipe/raster.h"
#include "opengl/swpipe/swpipe.h"
#include "opengl/textures/stipple.h"
#include "opengl/textures/tex_sample.h"
#include "opengl/textures/textures.h"

namespace {

// The state core's dirty bits as the software groups read them. Raster
// state that the core files under second-word groups (scissor, blend,
// alpha test, stencil, write masks, draw buffer, drawable surface) counts
// as a raster change.
constexpr uint32_t kDirtyRaster = kDirtyGeneral;
constexpr uint32_t kDirtyLine = 0x2;
constexpr uint32_t kDirtyPolygon = 0x4 | 0x4000;  // polygon and cull groups
constexpr uint32_t kDirtyPoint = 0x8;
constexpr uint32_t kDirtyPixel = 0x10;
constexpr uint32_t kDirtyLighting = 0x20;
constexpr uint32_t kDirtyTexGen = 0x8000;
constexpr uint32_t kDirty2Depth = 0x1;
constexpr uint32_t kDirty2Raster = 0x2 | 0x8 | 0x10 | 0x20 | 0x40 | 0x100 | 0x200;

bool On(const GLContext* c, uint32_t bit) { return (c->gl.enables & bit) != 0; }

const DrawableBuffer* FrontSurface(const GLContext* c) { return swContextFrontSurface(c); }

// A draw buffer whose surface other windows may overlap needs the per-pixel
// visible-rectangle test.
bool DrawSurfaceShared(const GLContext* c) {
    if (!c->drawable) return false;
    const DrawableBuffer* s = nullptr;
    if (c->drawBuffer == GL_FRONT || c->drawBuffer == GL_FRONT_AND_BACK) s = FrontSurface(c);
    else if (c->drawBuffer == GL_BACK) s = swContextBackSurface(c);
    return s && !s->unclipped;
}

bool AnyColorMaskOff(const GLContext* c) {
    const uint8_t* m = c->gl.colorMask;
    return !m[0] || !m[1] || !m[2] || (!m[3] && c->formatRecord.alphaMask != 0);
}

uint32_t ContextRasterFlags(const GLContext* c) {
    uint32_t f = kSwRfRgba;
    const bool logicOp = On(c, kEnableColorLogicOp) || (On(c, kEnableIndexLogicOp) && c->layerContext);
    if (logicOp) f = kSwRfRgba | kSwRfLogicOp;
    // Blending is an RGBA matter: a colour-index context stores its indexes as they are.
    else if (On(c, kEnableBlend) && c->formatRecord.rgbaMode) f = kSwRfRgba | kSwRfBlend | kSwRfAlphaNeeded;
    if (On(c, kEnableAlphaTest)) f |= kSwRfAlphaTest | kSwRfAlphaNeeded;
    if (c->formatRecord.alphaMask) f |= kSwRfAlphaNeeded;
    if (AnyColorMaskOff(c)) f |= kSwRfMaskedColor;
    if (c->gl.shadeModel == GL_SMOOTH) f |= kSwRfSmooth | kSwRfSmooth2;
    if (On(c, kEnableDepthTest) && swHasDepthBuffer(c)) {
        f |= kSwRfDepth | kSwRfDepth2;
        const float factor = c->gl.prim.polygonOffsetFactor, units = c->gl.prim.polygonOffsetUnits;
        if (On(c, kEnablePolygonOffsetFill) && (factor != 0.0f || units != 0.0f)) f |= kSwRfDepthOffset;
    }
    if (On(c, kEnableCullFace)) f |= kSwRfCull;
    const DrawableBuffer* front = FrontSurface(c);
    if (On(c, kEnableDither) && front && front->bytesPerPixel < 3) f |= kSwRfDither;
    if (On(c, kEnablePolygonStipple)) f |= kSwRfPolygonStipple;
    if (On(c, kEnableLineStipple)) f |= kSwRfLineStipple;
    if (On(c, kEnableStencilTest) && swHasStencilBuffer(c)) f |= kSwRfStencil;
    if (On(c, kEnableLighting)) {
        if (c->gl.lightModelTwoSide) f |= kSwRfTwoSided;
        if (c->gl.lightModelSeparateSpecular) f |= kSwRfSecondary;
    }
    const uint32_t fragmentSecondary = kEnable2TextureEnv | kEnable2FragmentLitColors;
    if (On(c, kEnableColorSum) || (c->gl.en.enableFlags2 & fragmentSecondary)) f |= kSwRfSecondary;
    if (On(c, kEnableFog)) f |= kSwRfFog;
    if (DrawSurfaceShared(c)) f |= kSwRfClipRects;
    return f;
}

// The host pipeline's per-vertex work, counting coordinates on the units
// the raster flags mark textured.
void ComputeVertexNeeds(GLContext* c) {
    SwRasterState& r = c->swr;
    uint32_t textured = 0;
    for (uint32_t u = 0; u < swTextureUnitCount(c); ++u) {
        if (r.rasterFlags[u] & kSwRfTextured) textured |= 1u << u;
    }
    uint32_t lightingMode[3];
    c->sw.vertexNeeds = c->hwValidation.vertexNeeds = hwHostVertexNeeds(c, textured, lightingMode);
    r.faceWords[0] = lightingMode[0];
    r.faceWords[1] = lightingMode[1];
    // Points and lines ask for the front lit colour through this word when
    // two-sided lighting keeps 0x1 out of VertexNeeds.
    c->sw.firstFace = lightingMode[0];
    c->sw.lightingFaces = lightingMode[2];
}

// Points, lines, triangles and spans write wherever the box lets them, and
// a draw buffer's surface may hold less of the window than the drawable
// has (the screen under a window partly off it, a buffer left behind by a
// resize): the box is held to the surfaces drawn into. A record without
// storage yet is left to the draw that attaches it.
void HoldToDrawSurfaces(const GLContext* c, int32_t* box) {
    const SwRasterState& r = c->swr;
    const SwColorBuffer* drawn[] = {r.draw, r.bothBuffers ? &r.front : nullptr};
    for (const SwColorBuffer* colour : drawn)
        if (colour && colour->head.surface && colour->head.surface->address) swHoldToColourSurface(c, colour, box);
    box[2] = std::max(box[2], box[0]);
    box[3] = std::max(box[3], box[1]);
}

void ComputeScissor(GLContext* c) {
    if (c->backend.computeScissorBox) c->backend.computeScissorBox(c);
    else gcComputeScissorBox(c);
    // Only while the host rasteriser draws: every validation on its road
    // comes here when the window moves, while the chip's short validation
    // keeps the box it has, which a held box would leave stale.
    if (c->hwValidation.useHostRaster) HoldToDrawSurfaces(c, c->view.scissorRect);
    // The viewport, as the window transform places it, inside the clip box:
    // every span of geometry the clipper kept then stays in it.
    const ViewportState& v = c->view;
    const float sx = std::fabs(v.viewportScale[0]), sy = std::fabs(v.viewportScale[1]);
    const int32_t* box = v.scissorRect;
    c->swr.span.viewportInside = v.viewportCenter[0] - sx >= static_cast<float>(box[0]) &&
                                 v.viewportCenter[0] + sx <= static_cast<float>(box[2]) &&
                                 v.viewportCenter[1] - sy >= static_cast<float>(box[1]) &&
                                 v.viewportCenter[1] + sy <= static_cast<float>(box[3]);
}

// The nine evaluator map kinds in enum order from GL_MAP1_COLOR_4; the
// two-dimensional targets follow the same order from GL_MAP2_COLOR_4.
constexpr int32_t kMapComponents[] = {4, 1, 3, 1, 2, 3, 4, 3, 4};
static_assert(GL_MAP1_VERTEX_4 - GL_MAP1_COLOR_4 + 1 == std::size(kMapComponents));
static_assert(GL_MAP2_VERTEX_4 - GL_MAP2_COLOR_4 == GL_MAP1_VERTEX_4 - GL_MAP1_COLOR_4);

void RunSlot(GLContext* c, BackendProc slot) {
    if (slot) slot(c);
}

// The colour stores, the stencil tables and the single-fragment procedures,
// all chosen from the raster flags.
void PickFragmentStages(GLContext* c) {
    SwRasterState& r = c->swr;
    if (r.front.pick) r.front.pick(c, &r.front);
    if (c->formatRecord.doubleBuffer && r.back.pick) r.back.pick(c, &r.back);
    if (swHasStencilBuffer(c) && r.stencil.pick) r.stencil.pick(c, &r.stencil);
    RunSlot(c, c->backend.pickFramebufferAccessProcs);
}

bool RasterDirty(const ValidationState& v) { return (v.dirtyGroups & kDirtyRaster) || (v.dirtyGroups2 & kDirty2Raster); }

}  // namespace

int32_t swMapTargetComponents(GLenum target) {
    for (const GLenum first : {GLenum{GL_MAP1_COLOR_4}, GLenum{GL_MAP2_COLOR_4}}) {
        if (target >= first && target - first < std::size(kMapComponents)) return kMapComponents[target - first];
    }
    return -1;
}

bool swHasDepthBuffer(const GLContext* context) {
    const DrawablePrivate* d = context->drawable;
    return d && d->depth && d->depth->address && context->formatRecord.depthBits > 0;
}

bool swStencilInDepth(const DrawablePrivate* d) {
    if (!d || !d->depth || !d->depth->address) return false;
    // A stencil buffer paired with the depth buffer has the depth buffer's
    // storage, not a byte buffer of its own.
    return d->depth->depthBits == 24 || (d->stencil && d->stencil->pairedWith == d->depth);
}

bool swHasStencilBuffer(const GLContext* context) {
    const DrawablePrivate* d = context->drawable;
    if (!d || context->formatRecord.stencilBits <= 0) return false;
    return swStencilInDepth(d) || (d->stencil && d->stencil->address);
}

void swComputeRasterFlags(GLContext* context) {
    SwRasterState& r = context->swr;
    swAttachRasterBuffers(context);
    const uint32_t flags = ContextRasterFlags(context);
    for (uint32_t u = 0; u < swTextureUnitCount(context); ++u) {
        r.rasterFlags[u] = 0;
        texResolveUnitTexture(context, u);
    }
    r.rasterFlags[0] |= flags;
    for (int i = 0; i < 4; ++i) {
        const float fb = context->limits.framebufferColorRange[i];
        r.colorScale[i] = r.front.limitf[i] / (fb != 0.0f ? fb : 1.0f);
    }
    const double depthMax = context->limits.depthMax > 0.0f ? context->limits.depthMax : 1.0;
    r.depthScale = 4294967295.0 / depthMax;
    RunSlot(context, context->backend.pickBufferProcs);
}

bool swComputeFaceState(GLContext* context) {
    SwRasterState& r = context->swr;
    const GcPolygonState& p = context->gl.polygon;
    if (On(context, kEnableCullFace)) {
        if (p.cullFace == GL_FRONT_AND_BACK) return false;
        r.cullSelector = p.cullFace == GL_FRONT ? 0 : 1;
    } else {
        r.cullSelector = 2;
    }
    // Window y grows upwards, so a counter-clockwise triangle has a
    // non-negative area; a top-down drawable mirrors y and swaps the faces.
    const bool ccw = p.frontFace == GL_CCW;
    const bool flipped = gcDrawableFlipped(context);
    const uint8_t negativeFace = (ccw != flipped) ? 1 : 0;
    r.facing[0] = negativeFace;
    r.facing[1] = 1 - negativeFace;
    r.polygonModes[0] = static_cast<uint8_t>(p.frontMode & 0xF);
    r.polygonModes[1] = static_cast<uint8_t>(p.backMode & 0xF);
    return true;
}

void swNeedWindowCoordinates(GLContext* context) {
    context->sw.vertexNeeds |= kSwValidWindow;
    context->hwValidation.vertexNeeds |= kSwValidWindow;
}

void swPickTriangleProcs(GLContext* context) {
    SwRasterState& r = context->swr;
    swNeedWindowCoordinates(context);
    if (!swComputeFaceState(context)) {
        r.fillProc = nullptr;
        swSetPickedTriangleProc(context, &gcNoOp2);
        return;
    }
    // Selection and feedback take every triangle as it is.
    SwTriangleProc picked = &gcSelectTriangle;
    r.fillProc = nullptr;
    // The offset state reaches the point and outline slots through this
    // picker too: glPolygonOffset marks only the polygon group.
    swPickPolygonModeProcs(context);
    if (context->gl.renderMode == GL_FEEDBACK) {
        picked = &swFeedbackTriangle;
    } else if (context->gl.renderMode == GL_RENDER) {
        const uint8_t fill = GL_FILL & 0xF;
        if (r.polygonModes[0] == fill && r.polygonModes[1] == fill)
            picked = (r.rasterFlags[0] & kSwRfSmooth2) ? &swTriangleSmooth : &swTriangleFlat;
        else
            picked = &swTriangleByPolygonMode;
        const bool offset = swPolygonOffsetActive(context, kEnablePolygonOffsetFill);
        if (context->gl.enables & kEnablePolygonSmooth)
            r.fillProc = offset ? &swFillTriangleAntialiasedOffset : &swFillTriangleAntialiased;
        else
            r.fillProc = offset ? &swFillTriangleOffset : &swFillTriangle;
    }
    swSetPickedTriangleProc(context, picked);
}

void swValidateState(GLContext* context) {
    ValidationState& v = context->validation;
    BackendProcs& b = context->backend;
    const uint32_t d1 = v.dirtyGroups, d2 = v.dirtyGroups2;
    const bool raster = RasterDirty(v);
    const bool depth = (d2 & kDirty2Depth) != 0;
    SwRasterState& r = context->swr;
    // Cheap enough for every pass, and the stores blend through what it picks.
    gcPickBlendProcs(context);
    if (raster || (d1 & (kDirtyLighting | kDirtyTexGen))) {
        ComputeVertexNeeds(context);
        PickFragmentStages(context);
        swValidateLights(context);
        swPickLightingProcs(context);
        texPickSampleProcs(context);
        texPickTexGenProcs(context);
        swPickFogProcs(context);
        swPickClipInterpolateProcs(context);
        swPickShadeModelProcs(context);
        RunSlot(context, b.pickBitmapProc);
        if (r.rasterFlags[0] & kSwRfAlphaTest) gcBuildAlphaTestTable(context);
        ComputeScissor(context);
    }
    if (d1 & kDirtyPolygon) {
        if (b.packPolygonStipple) b.packPolygonStipple(context);
        else gcPackPolygonStipple(context);
    }
    if (depth) RunSlot(context, b.pickDepthTestProc);
    if (b.pickVertexPath) b.pickVertexPath(context);
    if (b.pickVertexEmitter) b.pickVertexEmitter(context);
    if (raster || depth || (d1 & (kDirtyLighting | kDirtyPolygon))) {
        RunSlot(context, b.pickVertexTransformProcs);
        RunSlot(context, b.pickSpanProcs);
        RunSlot(context, b.pickTriangleProcs);
    }
    if (raster || (d1 & (kDirtyLighting | kDirtyPoint))) RunSlot(context, b.pickPointProcs);
    // The line chain reads the depth function (GL_NEVER draws nothing).
    if (raster || depth || (d1 & (kDirtyLighting | kDirtyLine))) RunSlot(context, b.pickLineProcs);
    if (raster || (d1 & (kDirtyPixel | kDirtyLighting))) RunSlot(context, b.validatePixelState);
    if (raster || (d1 & kDirtyLighting)) RunSlot(context, b.pickArrayProcs);
}

void swValidateFragmentState(GLContext* context) {
    const ValidationState& v = context->validation;
    const bool raster = RasterDirty(v);
    if (!raster && !(v.dirtyGroups2 & kDirty2Depth)) return;
    swComputeRasterFlags(context);
    gcPickBlendProcs(context);
    if (raster) {
        PickFragmentStages(context);
        if (context->swr.rasterFlags[0] & kSwRfAlphaTest) gcBuildAlphaTestTable(context);
    }
    // Turning the depth test on or off is a raster change: the compare
    // follows the flag as well as the function.
    RunSlot(context, context->backend.pickDepthTestProc);
    // The pixel operations choose their writers from the flags.
    if (raster) RunSlot(context, context->backend.validatePixelState);
}
