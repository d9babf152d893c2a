// The line chain: swPickLineProcs builds it from RasterFlags out of the
// pixel paths' line stages, the span chain's colour stages and the stages
// below, which follow the line's path: depth with stencil, the general
// colour store and the coverage of antialiased lines. Depth and stencil
// elements are looked up under each pixel: the buffers may be tiled.
#include <algorithm>
#include <cmath>

#include "opengl/core/enables.h"
#include "opengl/core/no_op.h"
#include "opengl/core/primitive_state.h"
#include "opengl/core/selection.h"
#include "opengl/programs/coverage_index.h"
#include "opengl/shell/glcontext.h"
#include "opengl/swpipe/chain_builder.h"
#include "opengl/swpipe/feedback.h"
#include "opengl/swpipe/first_primitive.h"
#include "opengl/swpipe/line.h"
#include "opengl/swpipe/polygon_mode.h"
#include "opengl/swpipe/raster.h"
#include "opengl/swpipe/sw_vertex.h"
#include "opengl/swpipe/swpipe.h"
#include "opengl/textures/line_stages.h"
#include "opengl/textures/line_walk.h"
#include "opengl/textures/sw_buffers.h"

namespace {

bool On(const GLContext* c, uint32_t bit) { return (c->gl.enables & bit) != 0; }

// The depth and stencil group; false when no pixel can pass (depth
// function GL_NEVER without stencil), so nothing is drawn.
bool AddDepthStencil(GLContext* c, SwChainBuilder& b) {
    const uint32_t flags = c->swr.rasterFlags[0];
    if (flags & kSwRfStencil) {
        b.add(&swLineSpanStencilTest, &swLineSpanStencilTestMasked);
        if (flags & kSwRfDepth) b.add(&swLineSpanDepthStencil, &swLineSpanDepthStencilMasked);
        else b.add(&swLineSpanStencilDepthPass, &swLineSpanStencilDepthPassMasked);
        return true;
    }
    if (flags & kSwRfDepth) {
        if (c->swr.depth.function == GL_NEVER) return false;
        b.add(&swLineSpanDepthTest, &swLineSpanDepthTestMasked);
    }
    return true;
}

void DiscardLineSpan(GLContext*) {}

void DiscardEverything(GLContext* c) {
    c->swr.lineChain.process = &DiscardLineSpan;
    swSetPickedLineProc(c, &gcNoOp2);
}

bool AnyUnitTextured(const GLContext* c) {
    for (uint32_t u = 0; u < kSwMaxUnits; ++u)
        if (c->swr.rasterFlags[u] & kSwRfTextured) return true;
    return false;
}

// The store stage pair: the fast stores serve plain writes of 8-bit index
// and 16-bit RGB buffers; write masks, blending, logic op and shared
// surfaces take the general store.
void AddStore(GLContext* c, SwChainBuilder& b) {
    const SwRasterState& r = c->swr;
    const uint32_t flags = r.rasterFlags[0];
    const SwColorBuffer* d = r.draw;
    if (!d || !d->storePixel || c->drawBuffer == GL_NONE) {
        b.add(&swSpanNull, &swSpanNull);
        return;
    }
    const bool general = d->keepMask != 0 || (flags & (kSwRfClipRects | kSwRfBlend | kSwRfLogicOp));
    const int32_t bytes = d->head.surface ? d->head.surface->bytesPerPixel : 0;
    // An antialiased line's coverage changes each pixel's colour (its index's
    // low bits) even when the line is flat-shaded.
    const bool varies = (flags & (kSwRfSmooth | kSwRfFog)) || AnyUnitTextured(c) || On(c, kEnableLineSmooth);
    const bool dither = (flags & kSwRfDither) != 0;
    const bool rgba = c->formatRecord.rgbaMode != 0;
    if (general) {
        b.add(&swLineSpanStore, &swLineSpanStoreMasked);
    } else if (!rgba && bytes == 1) {
        if (varies && dither) b.add(&swLineSpanStoreIndex8SmoothDither, &swLineSpanStoreIndex8SmoothDitherMasked);
        else if (varies) b.add(&swLineSpanStoreIndex8Smooth, &swLineSpanStoreIndex8SmoothMasked);
        else if (dither) b.add(&swLineSpanStoreIndex8FlatDither, &swLineSpanStoreIndex8FlatDitherMasked);
        else b.add(&swLineSpanStoreIndex8Flat, &swLineSpanStoreIndex8FlatMasked);
    } else if (rgba && bytes == 2) {
        if (dither) b.add(&swLineSpanStoreRgb16Dither, &swLineSpanStoreRgb16DitherMasked);
        else if (varies) b.add(&swLineSpanStoreRgb16Smooth, &swLineSpanStoreRgb16SmoothMasked);
        else b.add(&swLineSpanStoreRgb16Flat, &swLineSpanStoreRgb16FlatMasked);
    } else {
        b.add(&swLineSpanStore, &swLineSpanStoreMasked);
    }
}

// A wide line into both colour buffers: each run through the both-buffer
// driver, the stipple restarted for every run so all runs share its pattern.
void ProcessWideBothBuffers(GLContext* c) {
    SwSpan& s = c->swr.span;
    const int32_t x0 = s.x, y0 = s.y, bit0 = s.stippleBit, count0 = s.stippleCount;
    const uint32_t error0 = s.error;
    const int32_t runs = std::max(s.widthCount, 1);
    for (int32_t w = 0; w < runs; ++w) {
        s.x = x0 + (s.yMajor ? w : 0);
        s.y = y0 + (s.yMajor ? 0 : w);
        s.error = error0;
        s.stippleBit = bit0;
        s.stippleCount = count0;
        swProcessLineSpanBothBuffers(c);
    }
    s.x = x0;
    s.y = y0;
    s.error = error0;
}

// Without its buffers or tables the test cannot run: the span is dropped.
bool StencilReady(GLContext* c, bool depth) {
    const SwRasterState& r = c->swr;
    const SwStencilBuffer& st = r.stencil;
    bool ready = !r.stencilTablesMissing && st.head.surface && st.head.surface->address &&
                 st.tables[kSwStencilDepthPass] && (!depth || st.tables[kSwStencilDepthFail]);
    if (depth) ready = ready && r.depth.head.surface && r.depth.head.surface->address && r.depthCompare;
    if (!ready) c->swr.span.dead = 1;
    return ready;
}

template <bool Masked>
bool DepthStencilStage(GLContext* c) {
    if (!StencilReady(c, true)) return true;
    SwRasterState& r = c->swr;
    const SwSpan& s = r.span;
    SwStencilBuffer& st = r.stencil;
    const SwLineElement stencil{c, st.head.surface, st.byteOffset};
    const SwLineElement depth{c, r.depth.head.surface, 0};
    const uint32_t top = (1u << st.bits) - 1;
    const int32_t shift = r.depth.shift;
    const SwDepthCompareProc compare = r.depthCompare;
    const uint8_t* pass = st.tables[kSwStencilDepthPass];
    const uint8_t* fail = st.tables[kSwStencilDepthFail];
    return swRunLineTest<Masked>(
        c,
        [&](int32_t w, int32_t k, const SwLineWalk& p) {
            const bool passed = compare(swSpanDepthAt(s.z, s.dz, s.dz32, shift, w, k), depth.At(p));
            uint8_t* element = stencil.At(p);
            const uint32_t v = *element & top;
            *element = passed ? pass[v] : fail[v];
            return passed;
        },
        [](bool) {});
}

template <bool Masked>
bool StencilDepthPassStage(GLContext* c) {
    if (!StencilReady(c, false)) return true;
    SwStencilBuffer& st = c->swr.stencil;
    const SwLineElement stencil{c, st.head.surface, st.byteOffset};
    const uint32_t top = (1u << st.bits) - 1;
    const uint8_t* pass = st.tables[kSwStencilDepthPass];
    swRunLineTest<Masked>(
        c,
        [&](int32_t, int32_t, const SwLineWalk& p) {
            uint8_t* element = stencil.At(p);
            *element = pass[*element & top];
            return true;
        },
        [](bool) {});
    return false;
}

template <bool Masked>
bool StoreStage(GLContext* c) {
    const SwSpan& s = c->swr.span;
    SwColorBuffer* r = s.target;
    if (!r || !r->storePixel) return false;
    const int32_t n = swLinePixelCount(s);
    SwLineWalk walk(s);
    SwFragment f{0, 0, 0, {}};
    for (int32_t i = 0; i < n; ++i, walk.Step()) {
        if (Masked && !(s.mask[i >> 5] & (0x80000000u >> (i & 31)))) continue;
        f.x = walk.x;
        f.y = walk.y;
        std::copy_n(s.colors[i], 4, f.color);
        r->storePixel(r, &f);
    }
    return false;
}

template <bool Masked>
bool CoverageStage(GLContext* c) {
    SwSpan& s = c->swr.span;
    const float hw = c->swr.line.smoothWidth * 0.5f - 0.5f;
    const float lastAlong = s.lineLength - 0.5f;
    const bool stipple = (c->swr.rasterFlags[0] & kSwRfLineStipple) != 0;
    const uint32_t pattern = c->gl.line.stipplePattern;
    const bool rgba = c->formatRecord.rgbaMode != 0;
    float along = s.along, across = s.across;
    return swRunLineTest<Masked>(
        c,
        [&](int32_t w, int32_t k, const SwLineWalk&) {
            float coverage = 1.0f;
            if (across > hw) coverage = hw - across + 1.0f;
            else if (across < -hw) coverage = hw + across + 1.0f;
            if (coverage < 0.0f) return false;
            if (along < 0.5f) coverage *= along + 0.5f;
            else if (along > lastAlong) coverage *= lastAlong - along + 1.0f;
            if (coverage < 0.0f) return false;
            if (stipple) {
                const float p = s.stipplePosition + (along > 0.5f ? along : 0.5f);
                const float g = std::floor(p), f = p - g;
                const auto b0 = (pattern >> (static_cast<uint32_t>(g * s.stippleScale) & 15u)) & 1u;
                const auto b1 = (pattern >> (static_cast<uint32_t>((g + 1.0f) * s.stippleScale) & 15u)) & 1u;
                coverage *= (1.0f - f) * static_cast<float>(b0) + f * static_cast<float>(b1);
            }
            if (!(coverage > 0.0f)) return false;
            float* colour = s.colors[w * 32 + k];
            if (rgba) colour[3] *= coverage;
            else colour[0] = swCoverageToIndex(colour[0], coverage);
            return true;
        },
        [&](bool carried) {
            along += carried ? s.alongCarry : s.alongStep;
            across += carried ? s.acrossCarry : s.acrossStep;
        });
}

}  // namespace

bool swLineSpanDepthStencil(GLContext* context) { return DepthStencilStage<false>(context); }
bool swLineSpanDepthStencilMasked(GLContext* context) { return DepthStencilStage<true>(context); }
bool swLineSpanStencilDepthPass(GLContext* context) { return StencilDepthPassStage<false>(context); }
bool swLineSpanStencilDepthPassMasked(GLContext* context) { return StencilDepthPassStage<true>(context); }
bool swLineSpanStore(GLContext* context) { return StoreStage<false>(context); }
bool swLineSpanStoreMasked(GLContext* context) { return StoreStage<true>(context); }
bool swLineSpanCoverage(GLContext* context) { return CoverageStage<false>(context); }
bool swLineSpanCoverageMasked(GLContext* context) { return CoverageStage<true>(context); }

void swPickLineProcs(GLContext* context) {
    swNeedWindowCoordinates(context);
    // GL_LINE faces draw their edges through the line proc picked below,
    // offset or not as the line offset enable says.
    swPickPolygonModeProcs(context);
    if (context->gl.renderMode == GL_SELECT) return swSetPickedLineProc(context, &gcSelectLine);
    if (context->gl.renderMode == GL_FEEDBACK) return swSetPickedLineProc(context, &swFeedbackLine);
    SwRasterState& r = context->swr;
    const uint32_t flags = r.rasterFlags[0];
    const LineWidthForms width = gcLineWidthForms(context);
    r.line.width = std::max(width.aliased, 1);
    r.line.smoothWidth = width.smooth;
    const bool smooth = On(context, kEnableLineSmooth);
    const bool wide = !smooth && r.line.width > 1;
    swSetPickedLineProc(context, smooth ? &swDrawLineSmooth : &swDrawLine);

    SwLineChain& chain = r.lineChain;
    chain.count = chain.head = chain.tail = 0;
    SwChainBuilder b{chain.plain, chain.masked, &chain.count, kSwLineChainMax};
    if (!smooth && (flags & kSwRfLineStipple)) b.add(&swLineSpanStipple, &swLineSpanStippleMasked);
    chain.head = chain.count;
    b.add(&swLineSpanClip, &swLineSpanClipMasked);
    // Aliased lines test depth and stencil before the colours are made,
    // whatever the alpha test. A chain no pixel can pass discards every
    // span, and segments go to the empty proc without being set up.
    if (!smooth && !AddDepthStencil(context, b)) return DiscardEverything(context);
    swAddColorSpanStages(context, b);
    if (smooth) {
        b.add(&swLineSpanCoverage, &swLineSpanCoverageMasked);
        if (!AddDepthStencil(context, b)) return DiscardEverything(context);
    }
    if (flags & kSwRfAlphaTest) b.add(&swSpanAlphaTest, &swSpanAlphaTestMasked);
    chain.tail = chain.count;
    AddStore(context, b);
    if (!r.bothBuffers) chain.tail = chain.count;
    if (wide && r.bothBuffers) chain.process = &ProcessWideBothBuffers;
    else if (wide) chain.process = chain.head ? &swProcessLineSpanWideMasked : &swProcessLineSpanWide;
    else if (r.bothBuffers) chain.process = &swProcessLineSpanBothBuffers;
    else if (!smooth && chain.count == 3) chain.process = &swProcessLineSpanSimple;
    else chain.process = &swProcessLineSpan;
}
