// The span-proc chain: how swPickSpanProcs builds it from RasterFlags, how
// a span runs through it (plain procs until one produces a mask, masked
// procs after), and the clip, stipple and shading stages.
#include <algorithm>

#include "opengl/core/blend_spans.h"
#include "opengl/core/enables.h"
#include "opengl/shell/glcontext.h"
#include "opengl/swpipe/chain_builder.h"
#include "opengl/swpipe/fog.h"
#include "opengl/swpipe/raster.h"
#include "opengl/swpipe/span_wide.h"
#include "opengl/swpipe/swpipe.h"
#include "opengl/textures/blend_ops.h"

namespace {

// The early (before shading) or late (after the alpha test) depth and
// stencil group; false when no span can pass, so the chain ends there.
bool AddDepthStencil(GLContext* c, SwChainBuilder& b) {
    const uint32_t flags = c->swr.rasterFlags[0];
    if (flags & kSwRfStencil) {
        b.add(&swSpanStencilTest, &swSpanStencilTestMasked);
        if (!(flags & kSwRfDepth)) b.add(&swSpanStencilDepthPass, &swSpanStencilDepthPassMasked);
        else b.add(&swSpanDepthStencil, &swSpanDepthStencilMasked);
        return !c->swr.stencilTablesMissing && c->swr.stencil.tables[kSwStencilTest];
    }
    if (flags & kSwRfDepth) {
        if (c->swr.depth.function == GL_NEVER) return false;
        b.add(&swSpanDepthTest, &swSpanDepthTestMasked);
    }
    return true;
}

void DiscardSpan(GLContext*) {}

// The live pixels of a span of n pixels, as mask words.
void FillMask(uint32_t* mask, int32_t n, uint32_t word) {
    for (int32_t w = 0; w * 32 < n; ++w) {
        const int32_t count = std::min(32, n - w * 32);
        mask[w] = count == 32 ? word : word & (~0u << (32 - count));
    }
}

// Runs entries [from, to) in the plain chain until one answers true, then
// in the masked chain; *masked says which chain the run ends in. False when
// the span died.
bool RunEntries(GLContext* c, uint32_t from, uint32_t to, bool* masked) {
    const SwSpanChain& ch = c->swr.chain;
    SwSpan& s = c->swr.span;
    uint32_t k = from;
    if (!*masked) {
        for (; k < to; ++k)
            if (ch.plain[k](c)) break;
        if (k >= to) return true;
        *masked = true;
        if (s.dead) return false;
        ++k;
    }
    for (; k < to; ++k)
        if (ch.masked[k](c)) return false;
    return !s.dead;
}

// What the span's target holds at its pixels, for the blend stage. The
// unmasked list only sees spans wholly inside the clip box; a masked span
// may start left of it (a row reaching past the window's edge), so only its
// live pixels are read and the dead ones read as zero.
template <bool Masked>
bool FetchDestColors(GLContext* c) {
    SwSpan& s = c->swr.span;
    const SwColorBuffer* t = s.target;
    const int32_t n = std::clamp(s.length, 0, kSwSpanMax);
    if (!t || !t->storePixel || !t->fetchPixel) {
        std::fill_n(&s.destColors[0][0], 4 * n, 0.0f);
        return false;
    }
    for (int32_t i = 0; i < n; ++i) {
        if (Masked && !(s.mask[i >> 5] & (0x80000000u >> (i & 31)))) {
            std::fill_n(s.destColors[i], 4, 0.0f);
            continue;
        }
        t->fetchPixel(s.target, s.x + i, s.y, s.destColors[i]);
    }
    return false;
}

bool ZeroDestColors(GLContext* c) {
    SwSpan& s = c->swr.span;
    std::fill_n(&s.destColors[0][0], 4 * std::clamp(s.length, 0, kSwSpanMax), 0.0f);
    return false;
}

// The store after the blend stage: the colours are blended already, so the
// pixel store must not blend them again.
template <bool Masked>
bool StoreBlended(GLContext* c) {
    uint32_t& flags = c->swr.rasterFlags[0];
    const uint32_t saved = flags;
    flags &= ~kSwRfBlend;
    if (Masked) swStoreSpanMasked(c);
    else swFlushCurrentSpan(c);
    flags = saved;
    return false;
}

}  // namespace

bool swStoreBlendedSpan(GLContext* context) { return StoreBlended<false>(context); }
bool swStoreBlendedSpanMasked(GLContext* context) { return StoreBlended<true>(context); }

void swAddColorSpanStages(GLContext* context, SwChainBuilder& b) {
    SwRasterState& r = context->swr;
    const uint32_t flags = r.rasterFlags[0];
    if (flags & kSwRfSmooth) {
        b.add(&swSpanShadeRgbaSmooth, &swSpanShadeRgbaSmooth);
        if (flags & kSwRfSecondary) b.add(&swSpanShadeSecondarySmooth, &swSpanShadeSecondarySmooth);
    } else {
        b.add(&swSpanShadeRgbaFlat, &swSpanShadeRgbaFlat);
        if (flags & kSwRfSecondary) b.add(&swSpanShadeSecondaryFlat, &swSpanShadeSecondaryFlat);
    }
    if (swAnyUnitSamples(context)) b.add(&swSpanTexture, &swSpanTextureMasked);
    if (flags & kSwRfSecondary) b.add(&swSpanColorSum, &swSpanColorSum);
    // GL_NICEST fogs each pixel by its own distance; otherwise the vertices'
    // factors are interpolated. The hint is read here, at the chain's build.
    r.fogValue = kSwFogValueFactor;
    if (!(flags & kSwRfFog)) return;
    if (context->gl.fogHint == GL_NICEST) {
        r.fogValue = context->gl.fog.coordSource == GL_FOG_COORDINATE ? kSwFogValueCoord : kSwFogValueEyeZ;
        b.add(&swFogSpanPerPixel, &swFogSpanPerPixelMasked);
    } else {
        b.add(&swFogSpanFactor, &swFogSpanFactorMasked);
    }
}

void swPickSpanProcs(GLContext* context) {
    SwRasterState& r = context->swr;
    const uint32_t flags = r.rasterFlags[0];
    SwSpanChain& chain = r.chain;
    chain.n = chain.m = 0;
    SwChainBuilder b{chain.plain, chain.masked, &chain.n, kSwChainMax};
    chain.process = r.bothBuffers ? &swProcessSpanBothBuffers : &swProcessSpan;
    if (!r.span.viewportInside) b.add(&swSpanClip, &swSpanNull);
    if (flags & kSwRfPolygonStipple) b.add(&swSpanPolygonStipple, &swSpanPolygonStippleMasked);
    bool live = true;
    if (!(flags & kSwRfAlphaTest)) live = AddDepthStencil(context, b);
    swAddColorSpanStages(context, b);
    if (flags & kSwRfAlphaTest) {
        b.add(&swSpanAlphaTest, &swSpanAlphaTestMasked);
        live = AddDepthStencil(context, b);
    }
    chain.m = chain.n;
    if (r.draw && r.draw->storePixel && context->drawBuffer != GL_NONE) {
        // Blending is a span stage of its own: the stored colours are read,
        // blended in, and the result stored as it is.
        if ((flags & kSwRfBlend) && r.span.destColors) {
            // A blend whose factors read no destination (the single-fragment
            // stage skips the fetch then too) blends with zeros instead.
            if (r.blendProc == &pixBlendSkipDestFetch) b.add(&ZeroDestColors, &ZeroDestColors);
            else b.add(&FetchDestColors<false>, &FetchDestColors<true>);
            b.add(gcPickSpanBlendProc(context), &gcSpanApplyPixelProcMasked);
            b.add(&swStoreBlendedSpan, &swStoreBlendedSpanMasked);
        } else {
            b.add(r.draw->storeSpan, r.draw->storeSpanMasked);
        }
    } else {
        b.add(&swSpanNull, &swSpanNull);
    }
    if (!r.bothBuffers) chain.m = chain.n;
    swPickWideSpanProcs(context);
    if (!live) chain.process = &DiscardSpan;
}

void swProcessSpan(GLContext* context) {
    context->swr.span.dead = 0;
    bool masked = false;
    RunEntries(context, 0, context->swr.chain.n, &masked);
}

void swProcessSpanBothBuffers(GLContext* context) {
    SwRasterState& r = context->swr;
    SwSpan& s = r.span;
    s.dead = 0;
    bool masked = false;
    if (!RunEntries(context, 0, r.chain.m, &masked)) return;
    // The tail stores into each buffer; the colours it may change are put
    // back before the second buffer.
    static_assert(sizeof(float[4]) == 16);
    const int32_t n = std::min(s.length, kSwSpanMax);
    float(*saved)[4] = reinterpret_cast<float(*)[4]>(context->blocks.spanColors[2]);
    if (saved) std::copy_n(&s.colors[0][0], 4 * n, &saved[0][0]);
    s.target = &r.front;
    bool frontMasked = masked;
    RunEntries(context, r.chain.m, r.chain.n, &frontMasked);
    if (saved) std::copy_n(&saved[0][0], 4 * n, &s.colors[0][0]);
    s.target = &r.back;
    RunEntries(context, r.chain.m, r.chain.n, &masked);
}

bool swSpanNull(GLContext*) { return false; }

bool swSpanClip(GLContext* context) {
    SwSpan& s = context->swr.span;
    const int32_t left = context->view.scissorRect[0], right = context->view.scissorRect[2];
    if (s.x + s.length <= right && s.x >= left) return false;
    if (left >= s.x + s.length || s.x >= right) {
        s.dead = 1;
        return true;
    }
    if (s.x + s.length > right) s.length = right - s.x;
    if (s.x >= left) return false;
    const int32_t killed = left - s.x;
    FillMask(s.mask, s.length, ~0u);
    for (int32_t w = 0; w * 32 < killed; ++w) {
        const int32_t k = std::min(32, killed - w * 32);
        s.mask[w] &= k == 32 ? 0u : ~0u >> k;
    }
    return true;
}

namespace {
// The stipple word of the span's row, rotated so pixel 0 is in bit 31.
uint32_t StippleWord(GLContext* c) {
    const SwSpan& s = c->swr.span;
    int32_t row = s.y;
    const DrawablePrivate* d = c->drawable;
    if (d && d->flipY) row = d->bufferHeight + c->limits.windowBiasY - s.y - 1;
    const uint32_t word = c->gl.polygon.stipplePacked[static_cast<uint32_t>(row) & 31];
    const uint32_t k = static_cast<uint32_t>(s.x) & 31;
    return k ? (word << k) | (word >> (32 - k)) : word;
}
}  // namespace

bool swSpanPolygonStipple(GLContext* context) {
    SwSpan& s = context->swr.span;
    const uint32_t word = StippleWord(context);
    if (!word) {
        s.dead = 1;
        return true;
    }
    FillMask(s.mask, s.length, word);
    return true;
}

bool swSpanPolygonStippleMasked(GLContext* context) {
    SwSpan& s = context->swr.span;
    const uint32_t word = StippleWord(context);
    bool alive = false;
    for (int32_t w = 0; w * 32 < s.length; ++w) alive = (s.mask[w] &= word) != 0 || alive;
    if (!word || !alive) {
        s.dead = 1;
        return true;
    }
    return false;
}

namespace {
// Entry i = start + i x step for the first N components, by repeated addition.
template <int N>
void ShadeSmooth(int32_t length, const float* start, const float* step, float (*out)[4]) {
    float v[N];
    std::copy_n(start, N, v);
    for (int32_t i = 0; i < length; ++i)
        for (int k = 0; k < N; ++k) {
            out[i][k] = v[k];
            v[k] += step[k];
        }
}
template <int N>
void ShadeFlat(int32_t length, const float* value, float (*out)[4]) {
    for (int32_t i = 0; i < length; ++i) std::copy_n(value, N, out[i]);
}
}  // namespace

bool swSpanShadeRgbaSmooth(GLContext* context) {
    SwSpan& s = context->swr.span;
    ShadeSmooth<4>(s.length, s.color, s.dcolor, s.colors);
    return false;
}

bool swSpanShadeRgbaFlat(GLContext* context) {
    SwSpan& s = context->swr.span;
    ShadeFlat<4>(s.length, s.color, s.colors);
    return false;
}

bool swSpanShadeSecondarySmooth(GLContext* context) {
    SwSpan& s = context->swr.span;
    ShadeSmooth<3>(s.length, s.secondary, s.dsecondary, s.secondaries);
    return false;
}

bool swSpanShadeSecondaryFlat(GLContext* context) {
    SwSpan& s = context->swr.span;
    ShadeFlat<3>(s.length, s.secondary, s.secondaries);
    return false;
}

bool swSpanColorSum(GLContext* context) {
    SwSpan& s = context->swr.span;
    const float* limit = context->swr.draw ? context->swr.draw->limitf : context->swr.front.limitf;
    for (int32_t i = 0; i < s.length; ++i)
        for (int k = 0; k < 3; ++k) s.colors[i][k] = std::min(s.colors[i][k] + s.secondaries[i][k], limit[k]);
    return false;
}
