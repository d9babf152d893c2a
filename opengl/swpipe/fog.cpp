// Fog arithmetic of the host path. The factor f of a distance c is
// e^-(density c) (GL_EXP), e^-(density c)^2 (GL_EXP2) or
// (end - c) / (end - start) (GL_LINEAR), held to [0, 1]; a colour moves
// toward the fog colour by 1 - f, an index gains (1 - f) times the fog index.
#include "opengl/swpipe/fog.h"

#include <algorithm>
#include <cmath>

#include "opengl/core/enables.h"
#include "opengl/dispatch/cell.h"
#include "opengl/shell/glcontext.h"
#include "opengl/swpipe/point_services.h"
#include "opengl/swpipe/sw_vertex.h"
#include "opengl/swpipe/swpipe.h"

namespace {

// e as the float nearest it, raised by the power function: the exponential
// of the float argument would round differently.
constexpr float kE = 2.7182817f;

// Not-a-number (an infinite density at distance 0, an infinite distance
// under a zero linear scale) counts as full fog, like the underflow it
// stands for.
float Clamp01(float f) { return f > 1.0f ? 1.0f : f > 0.0f ? f : 0.0f; }

float Factor(const GcFogState& fog, float c) {
    switch (fog.mode) {
    case GL_LINEAR: return Clamp01(fog.scale * (fog.end - c));
    case GL_EXP: return Clamp01(std::pow(kE, -(fog.density * c)));
    default: return Clamp01(std::pow(kE, -(fog.density * fog.density * (c * c))));
    }
}

float Distance(const GLContext* c, const SwVertex* v) { return std::fabs(swFogVertexDistance(c, v)); }

// The blend of one colour in the colour buffer's units.
struct Blend {
    bool rgba;
    float fog[3];  // the fog colour scaled to the colour buffer, or the index in fog[0]
    void operator()(float* color, float f) const {
        if (!rgba) {
            color[0] += (1.0f - f) * fog[0];
            return;
        }
        for (int k = 0; k < 3; ++k) color[k] = f * color[k] + (1.0f - f) * fog[k];
    }
};

Blend ScaledBlend(const GLContext* c) {
    Blend b{c->formatRecord.rgbaMode != 0, {}};
    const GcFogState& fog = c->gl.fog;
    if (!b.rgba) b.fog[0] = fog.index;
    else
        for (int k = 0; k < 3; ++k) b.fog[k] = fog.color[k] * c->swr.colorScale[k];
    return b;
}

// Walks the span's pixels in order with the fog value v: every pixel, or
// (masked) the live ones, while v advances for every pixel.
template <bool Masked, bool PerPixel>
bool FogSpan(GLContext* c) {
    SwSpan& s = c->swr.span;
    const Blend blend = ScaledBlend(c);
    const GcFogState& fog = c->gl.fog;
    float v = s.fog;
    const float dv = s.dfog;
    const int32_t n = std::min(s.length, kSwSpanMax);
    for (int32_t i = 0; i < n; ++i, v += dv) {
        if (Masked && !(s.mask[i / 32] & (0x80000000u >> (i % 32)))) continue;
        const float f = PerPixel ? Factor(fog, std::fabs(v)) : Clamp01(v);
        blend(s.colors[i], f);
    }
    return false;
}

}  // namespace

void swFogCoordfEXT(GLfloat coord) {
    if (GLContext* c = gcCurrentContext()) c->gl.cur.fogCoord = coord;
}
void swFogCoorddEXT(GLdouble coord) { swFogCoordfEXT(static_cast<GLfloat>(coord)); }
void swFogCoordfvEXT(const GLfloat* coord) {
    if (coord) swFogCoordfEXT(coord[0]);
}
void swFogCoorddvEXT(const GLdouble* coord) {
    if (coord) swFogCoordfEXT(static_cast<GLfloat>(coord[0]));
}

void swFillFogDispatch(DispatchTable& table) {
    table.cells[kSlot_FogCoordfEXT] = dispCell(&swFogCoordfEXT);
    table.cells[kSlot_FogCoorddEXT] = dispCell(&swFogCoorddEXT);
    table.cells[kSlot_FogCoordfvEXT] = dispCell(&swFogCoordfvEXT);
    table.cells[kSlot_FogCoorddvEXT] = dispCell(&swFogCoorddvEXT);
}

float swFogVertexValue(const SwRasterState* raster, const SwVertex* vertex) {
    if (raster->fogValue == kSwFogValueCoord) return vertex->fogCoord;
    return raster->fogValue == kSwFogValueEyeZ ? vertex->eye[2] : vertex->fog;
}

float swFogVertexDistance(const GLContext* context, const SwVertex* vertex) {
    return context->gl.fog.coordSource == GL_FOG_COORDINATE ? vertex->fogCoord : vertex->eye[2];
}

float swFogFactorExp(GLContext* context, const SwVertex* vertex) {
    return Factor(context->gl.fog, Distance(context, vertex));
}

float swFogFactorLinear(GLContext* context, const SwVertex* vertex) {
    const GcFogState& fog = context->gl.fog;
    return Clamp01(fog.scale * (fog.end - Distance(context, vertex)));
}

void swFogFragment(GLContext* context, SwFragment* fragment, float value) {
    ScaledBlend(context)(fragment->color, Factor(context->gl.fog, std::fabs(value)));
}

void swFogColor(GLContext* context, float* out, const float* in, float f) {
    // A vertex factor is in [0, 1] already, unless its distance made it
    // not-a-number (an infinite coordinate at density 0): no NaN may reach
    // the colour store's conversion.
    f = Clamp01(f);
    const GcFogState& fog = context->gl.fog;
    if (!context->formatRecord.rgbaMode) {
        out[0] = in[0] + (1.0f - f) * fog.index;
        return;
    }
    for (int k = 0; k < 3; ++k) out[k] = f * in[k] + (1.0f - f) * fog.color[k];
    out[3] = in[3];
}

bool swFogSpanFactor(GLContext* context) { return FogSpan<false, false>(context); }
bool swFogSpanFactorMasked(GLContext* context) { return FogSpan<true, false>(context); }
bool swFogSpanPerPixel(GLContext* context) { return FogSpan<false, true>(context); }
bool swFogSpanPerPixelMasked(GLContext* context) { return FogSpan<true, true>(context); }

// Points fog through what the fog picker installed: nothing while fog is
// off, so the colour goes through unchanged.
void swPointFogFragment(GLContext* context, SwFragment* fragment, float coordinate) {
    if (context->swr.fogFragmentProc) context->swr.fogFragmentProc(context, fragment, coordinate);
}

void swPointFogColor(GLContext* context, float* out, const float* in, float f) {
    if (context->swr.fogColorProc) return context->swr.fogColorProc(context, out, in, f);
    for (int k = 0; k < 4; ++k) out[k] = in[k];
}

void swPickFogProcs(GLContext* context) {
    SwRasterState& r = context->swr;
    if (!(context->gl.enables & kEnableFog)) {
        context->sw.fogProc = nullptr;
        r.fogFragmentProc = nullptr;
        r.fogColorProc = nullptr;
        return;
    }
    context->sw.fogProc = context->gl.fog.mode == GL_LINEAR ? &swFogFactorLinear : &swFogFactorExp;
    r.fogFragmentProc = &swFogFragment;
    r.fogColorProc = &swFogColor;
}
