// Software blending of one pixel. Every product is formed in the
// processor's extended precision and stored as a float; no term is clamped,
// so a subtraction may go below zero until the per-pixel blend's final
// clamp.
#include "opengl/textures/blend_ops.h"

#include "opengl/core/blend_procs.h"
#include "opengl/shell/glcontext.h"

namespace {

using Wide = long double;

// Multiplying a stored alpha by this turns buffer units into the fraction a factor needs: with an
// alpha range of 255, a stored 51 becomes 0.2.
float AlphaReciprocal(const GLContext* c) { return c->gl.conv.colorRangeInverse[3]; }
// Already a fraction in [0, 1], so the constant ops use it without the reciprocal.
const float* Constant(const GLContext* c) { return c->gl.blend.color; }

// Each of red, green and blue of `out`: the term's component times a
// factor common to the three.
void WeighRgb(const float* term, Wide factor, float* out) {
    // Component 3 is left alone; the separate alpha op fills it.
    for (int i = 0; i < 3; ++i) out[i] = static_cast<float>(factor * term[i]);
}

}  // namespace

// In all the factor ops t is the term being weighed, s the source and d the destination. The same
// op can therefore serve either side of the blend: pixBlendSpan passes the source or the
// destination as t.
void pixBlendSrcAlpha(GLContext* c, const float* t, const float* s, const float*, float* o) {
    const Wide A = AlphaReciprocal(c);
    for (int i = 0; i < 3; ++i) o[i] = static_cast<float>(Wide(t[i]) * s[3] * A);
}

// With an alpha range of 255, a source alpha of 51 gives the factor 1 - 0.2 = 0.8, so a term
// component of 100 becomes 80.
void pixBlendOneMinusSrcAlpha(GLContext* c, const float* t, const float* s, const float*, float* o) {
    WeighRgb(t, 1 - Wide(s[3]) * AlphaReciprocal(c), o);
}

void pixBlendDstAlpha(GLContext* c, const float* t, const float*, const float* d, float* o) {
    const Wide A = AlphaReciprocal(c);
    for (int i = 0; i < 3; ++i) o[i] = static_cast<float>(Wide(t[i]) * d[3] * A);
}

void pixBlendOneMinusDstAlpha(GLContext* c, const float* t, const float*, const float* d, float* o) {
    WeighRgb(t, 1 - Wide(d[3]) * AlphaReciprocal(c), o);
}

// The factor is the smaller of the source alpha and the room left above the destination alpha.
// With a range of 255, alphas of 204 and 153 give 0.8 and 1 - 0.6 = 0.4, so a component of 200
// becomes 80.
void pixBlendSrcAlphaSaturate(GLContext* c, const float* t, const float* s, const float* d, float* o) {
    const Wide A = AlphaReciprocal(c);
    // Rounded to float before the comparison, while the room stays in extended precision; keeping
    // both wide could change the last bit of a result.
    const float sourceAlpha = static_cast<float>(Wide(s[3]) * A);
    const Wide room = 1 - Wide(d[3]) * A;
    const Wide f = sourceAlpha < room ? Wide(sourceAlpha) : room;
    for (int i = 0; i < 3; ++i) o[i] = static_cast<float>(Wide(t[i]) * f);
}

void pixBlendConstantColor(GLContext* c, const float* t, const float*, const float*, float* o) {
    const float* K = Constant(c);
    for (int i = 0; i < 3; ++i) o[i] = static_cast<float>(Wide(K[i]) * t[i]);
}

// Each component has its own factor here, so WeighRgb, which takes one for all three, does not
// fit.
void pixBlendOneMinusConstantColor(GLContext* c, const float* t, const float*, const float*, float* o) {
    const float* K = Constant(c);
    for (int i = 0; i < 3; ++i) o[i] = static_cast<float>((1 - Wide(K[i])) * t[i]);
}

void pixBlendConstantAlpha(GLContext* c, const float* t, const float*, const float*, float* o) {
    const Wide k = Constant(c)[3];
    for (int i = 0; i < 3; ++i) o[i] = static_cast<float>(Wide(t[i]) * k);
}

void pixBlendOneMinusConstantAlpha(GLContext* c, const float* t, const float*, const float*, float* o) {
    WeighRgb(t, 1 - Wide(Constant(c)[3]), o);
}

// Writes the zero without reading the term, and like the other alpha ops touches component 3
// alone.
void pixBlendAlphaZero(GLContext*, const float*, const float*, const float*, float* o) { o[3] = 0.0f; }

void pixBlendAlphaOne(GLContext*, const float* t, const float*, const float*, float* o) { o[3] = t[3]; }

void pixBlendAlphaSrcAlpha(GLContext* c, const float* t, const float* s, const float*, float* o) {
    o[3] = static_cast<float>(Wide(AlphaReciprocal(c)) * t[3] * s[3]);
}

void pixBlendAlphaOneMinusSrcAlpha(GLContext* c, const float* t, const float* s, const float*, float* o) {
    o[3] = static_cast<float>((1 - Wide(AlphaReciprocal(c)) * s[3]) * t[3]);
}

void pixBlendAlphaDstAlpha(GLContext* c, const float* t, const float*, const float* d, float* o) {
    o[3] = static_cast<float>(Wide(AlphaReciprocal(c)) * t[3] * d[3]);
}

void pixBlendAlphaOneMinusDstAlpha(GLContext* c, const float* t, const float*, const float* d, float* o) {
    o[3] = static_cast<float>((1 - Wide(AlphaReciprocal(c)) * d[3]) * t[3]);
}

void pixBlendAlphaConstant(GLContext* c, const float* t, const float*, const float*, float* o) {
    o[3] = static_cast<float>(Wide(Constant(c)[3]) * t[3]);
}

void pixBlendAlphaOneMinusConstant(GLContext* c, const float* t, const float*, const float*, float* o) {
    o[3] = static_cast<float>((1 - Wide(Constant(c)[3])) * t[3]);
}

void pixBlendEquationAdd(GLContext*, const float* s, const float* d, float* o) {
    for (int k = 0; k < 4; ++k) o[k] = s[k] + d[k];
}

// A source term of 100 less a destination term of 150 leaves -50 here; pixBlendSpan raises it to 0
// afterwards.
void pixBlendEquationSubtract(GLContext*, const float* s, const float* d, float* o) {
    for (int k = 0; k < 4; ++k) o[k] = s[k] - d[k];
}

void pixBlendEquationReverseSubtract(GLContext*, const float* s, const float* d, float* o) {
    for (int k = 0; k < 4; ++k) o[k] = d[k] - s[k];
}

// The inputs are the weighed terms, so this is the minimum of the plain colours only when the
// installed factor ops pass them through unscaled.
void pixBlendEquationMin(GLContext*, const float* s, const float* d, float* o) {
    for (int k = 0; k < 4; ++k) o[k] = s[k] < d[k] ? s[k] : d[k];
}

void pixBlendEquationMax(GLContext*, const float* s, const float* d, float* o) {
    for (int k = 0; k < 4; ++k) o[k] = s[k] > d[k] ? s[k] : d[k];
}

// The result is first written by the equation op, which reads only the local terms, so out may be
// the same array as source or destination.
void pixBlendSpan(GLContext* c, const float* source, const float* destination, float* out) {
    const SwRasterState& r = c->swr;
    float s[4], d[4];
    // The terms start uninitialised: the RGB op must fill components 0 to 2 and the alpha op
    // component 3 before the equation reads all four.
    r.blendSrcRgbOp(c, source, source, destination, s);
    r.blendSrcAlphaOp(c, source, source, destination, s);
    r.blendDstRgbOp(c, destination, source, destination, d);
    r.blendDstAlphaOp(c, destination, source, destination, d);
    r.blendEquationOp(c, s, d, out);
    const float* range = c->gl.conv.colorRange;
    for (int k = 0; k < 4; ++k) {
        // With a range of 255, a sum of 300 is held to 255.
        if (out[k] > range[k]) out[k] = range[k];
        else if (out[k] < 0.0f) out[k] = 0.0f;
    }
}

void pixBlendFetchDest(GLContext* c, SwColorBuffer* record, const SwFragment* fragment, float* out) {
    // A record without a fetch (a buffer of no known depth) holds nothing
    // to blend with: black and transparent.
    float stored[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    // A null record is treated like one without a fetch, and the zeros stay.
    if (record && record->fetchPixel) record->fetchPixel(record, fragment->x, fragment->y, stored);
    c->swr.blendPixelProc(c, fragment->color, stored, out);
}

void pixBlendSkipDestFetch(GLContext* c, SwColorBuffer*, const SwFragment* fragment, float* out) {
    // The picker installs this stage only with source ops that read no
    // destination; the zeros stand where one would be.
    static constexpr float kNone[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    const SwRasterState& r = c->swr;
    // The fragment colour is both the term and the source. It goes straight to out, since a
    // destination term weighed by zero would add nothing.
    r.blendSrcRgbOp(c, fragment->color, fragment->color, kNone, out);
    r.blendSrcAlphaOp(c, fragment->color, fragment->color, kNone, out);
}
