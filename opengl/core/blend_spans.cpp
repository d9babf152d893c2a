// The span blend forms and the alpha-test table of the host rasteriser.
#include "opengl/core/blend_spans.h"

#include <algorithm>

#include "opengl/core/errors.h"
#include "opengl/core/raster_ops.h"
#include "opengl/shell/glcontext.h"

namespace {

int32_t SpanCount(const SwSpan& s) { return std::clamp(s.length, 0, kSwSpanMax); }

void BlendPixel(GLContext* c, float* color, const float* dest) {
    // Seeded with the source: a per-pixel blend that writes nothing (blending
    // off) then leaves the colour as it was.
    float out[4] = {color[0], color[1], color[2], color[3]};
    c->swr.blendPixelProc(c, color, dest, out);
    std::copy_n(out, 4, color);
}

// The fast forms, by the source weight ws(a) and destination weight wd(a)
// of a = source alpha over its range. Formed in double, so the one
// rounding to float is the result's.
template <typename Weights, bool Clamp>
bool BlendSpan(GLContext* c) {
    SwSpan& s = c->swr.span;
    const double inverse = c->gl.conv.colorRangeInverse[3];
    const float* range = c->gl.conv.colorRange;
    const int32_t n = SpanCount(s);
    float(*colors)[4] = s.colors;
    const float(*dest)[4] = s.destColors;
    for (int32_t i = 0; i < n; ++i) {
        // Taken before the alpha below is replaced.
        const double a = colors[i][3] * inverse;
        const double ws = Weights::source(a), wd = Weights::dest(a);
        for (int k = 0; k < 4; ++k) {
            float v = static_cast<float>(ws * colors[i][k] + wd * dest[i][k]);
            if (Clamp && v > range[k]) v = range[k];
            colors[i][k] = v;
        }
    }
    return false;
}

struct SrcAlphaOneMinusSrcAlpha {
    static double source(double a) { return a; }
    static double dest(double a) { return 1.0 - a; }
};
struct OneMinusSrcAlphaSrcAlpha {
    static double source(double a) { return 1.0 - a; }
    static double dest(double a) { return a; }
};
struct SrcAlphaZero {
    static double source(double a) { return a; }
    static double dest(double) { return 0.0; }
};
struct SrcAlphaOne {
    static double source(double a) { return a; }
    static double dest(double) { return 1.0; }
};

struct FastForm {
    GLenum source, dest;
    SwSpanProc proc;
};
constexpr FastForm kFastForms[] = {
    {GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, &gcSpanBlendSrcAlphaOneMinusSrcAlpha},
    {GL_ONE_MINUS_SRC_ALPHA, GL_SRC_ALPHA, &gcSpanBlendOneMinusSrcAlphaSrcAlpha},
    {GL_SRC_ALPHA, GL_ZERO, &gcSpanBlendSrcAlphaZero},
    {GL_SRC_ALPHA, GL_ONE, &gcSpanBlendSrcAlphaOne},
};


}  // namespace

bool gcSpanApplyPixelProc(GLContext* context) {
    SwSpan& s = context->swr.span;
    const int32_t n = SpanCount(s);
    for (int32_t i = 0; i < n; ++i) BlendPixel(context, s.colors[i], s.destColors[i]);
    return false;
}

bool gcSpanApplyPixelProcMasked(GLContext* context) {
    SwSpan& s = context->swr.span;
    const int32_t n = SpanCount(s);
    float(*color)[4] = s.colors;
    const float(*dest)[4] = s.destColors;
    for (int32_t w = 0; w * 32 < n; ++w) {
        const uint32_t word = s.mask[w];
        const int32_t count = std::min(32, n - w * 32);
        // Both cursors step over every pixel, live or not.
        for (int32_t k = 0; k < count; ++k, ++color, ++dest)
            if (word & (0x80000000u >> k)) BlendPixel(context, *color, *dest);
    }
    return false;
}

bool gcSpanBlendSrcAlphaOneMinusSrcAlpha(GLContext* context) {
    return BlendSpan<SrcAlphaOneMinusSrcAlpha, false>(context);
}
bool gcSpanBlendOneMinusSrcAlphaSrcAlpha(GLContext* context) {
    return BlendSpan<OneMinusSrcAlphaSrcAlpha, false>(context);
}
bool gcSpanBlendSrcAlphaZero(GLContext* context) { return BlendSpan<SrcAlphaZero, false>(context); }
bool gcSpanBlendSrcAlphaOne(GLContext* context) { return BlendSpan<SrcAlphaOne, true>(context); }

SwSpanProc gcPickSpanBlendProc(const GLContext* context) {
    const GcBlendState& b = context->gl.blend;
    // The fast forms weigh alpha with the colour pair and add: a separate
    // alpha pair or another equation needs the general form to be right.
    if (b.srcAlpha != b.srcRgb || b.dstAlpha != b.dstRgb || b.equation != GL_FUNC_ADD) return &gcSpanApplyPixelProc;
    for (const FastForm& f : kFastForms)
        if (f.source == b.srcRgb && f.dest == b.dstRgb) return f.proc;
    return &gcSpanApplyPixelProc;
}

void gcBuildAlphaTestTable(GLContext* context) {
    SwRasterState& r = context->swr;
    const GcConversions& v = context->gl.conv;
    const GLenum function = context->gl.alphaFunction;
    const int32_t ref = static_cast<int32_t>(v.colorRange[3] * context->gl.alphaReference * v.alphaTableScale);
    const uint32_t size = v.alphaTableSize;
    // The bit says the alpha state changed; a pass on the chip's path may
    // have cleared it without this build, so the table also keeps what it
    // was built from.
    const bool changed = (context->gl.rasterOpsChanged & kRasterOpsAlpha) != 0;
    if (!changed && r.alphaTable && r.alphaTableBytes == size && r.alphaTableFunction == function &&
        r.alphaTableRef == ref)
        return;
    if (r.alphaTable && r.alphaTableBytes != size) gcFreeAlphaTestTable(context);
    if (!r.alphaTable && size && context->ws.allocZeroed)
        r.alphaTable = static_cast<uint8_t*>(context->ws.allocZeroed(size));
    if (!r.alphaTable) {
        // One error per failure run; alpha-tested pixels are dropped until
        // a later build gets the table.
        if (!r.alphaTableMissing) gcSetError(GL_OUT_OF_MEMORY);
        r.alphaTableMissing = 1;
        return;
    }
    r.alphaTableMissing = 0;
    r.alphaTableBytes = size;
    r.alphaTableFunction = function;
    r.alphaTableRef = ref;
    for (uint32_t i = 0; i < size; ++i)
        r.alphaTable[i] = gcCompareHolds(function - GL_NEVER, static_cast<int32_t>(i), ref) ? 1 : 0;
}

void gcFreeAlphaTestTable(GLContext* context) {
    SwRasterState& r = context->swr;
    if (r.alphaTable && context->ws.free) context->ws.free(r.alphaTable);
    r.alphaTable = nullptr;
    r.alphaTableBytes = 0;
}
