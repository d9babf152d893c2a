// The software blend picker and the colour-factor ops of the state core.
#include "opengl/core/blend_procs.h"


#include "opengl/core/enables.h"
#include "opengl/shell/glcontext.h"
#include "opengl/textures/blend_ops.h"

namespace {

using Wide = long double;

// One row serves a GL factor on both sides of the blend, so the picker can take the RGB op and the
// alpha op from different rows when the two pairs differ.
struct FactorRow {
    GLenum factor;
    SwBlendFactorOp rgb, alpha;
    bool rgbReadsDest, alphaReadsDest;  // on the source side the destination must be fetched
};

// GL_SRC_ALPHA_SATURATE reaches only the source words: the entry points
// refuse it as a destination factor.
constexpr FactorRow kFactors[] = {
    {GL_ZERO, &pixBlendZero, &pixBlendAlphaZero, false, false},
    {GL_ONE, &pixBlendOne, &pixBlendAlphaOne, false, false},
    {GL_SRC_COLOR, &pixBlendSrcColor, &pixBlendAlphaSrcAlpha, false, false},
    {GL_ONE_MINUS_SRC_COLOR, &pixBlendOneMinusSrcColor, &pixBlendAlphaOneMinusSrcAlpha, false, false},
    {GL_SRC_ALPHA, &pixBlendSrcAlpha, &pixBlendAlphaSrcAlpha, false, false},
    {GL_ONE_MINUS_SRC_ALPHA, &pixBlendOneMinusSrcAlpha, &pixBlendAlphaOneMinusSrcAlpha, false, false},
    {GL_DST_ALPHA, &pixBlendDstAlpha, &pixBlendAlphaDstAlpha, true, true},
    {GL_ONE_MINUS_DST_ALPHA, &pixBlendOneMinusDstAlpha, &pixBlendAlphaOneMinusDstAlpha, true, true},
    {GL_DST_COLOR, &pixBlendDstColor, &pixBlendAlphaDstAlpha, true, true},
    {GL_ONE_MINUS_DST_COLOR, &pixBlendOneMinusDstColor, &pixBlendAlphaOneMinusDstAlpha, true, true},
    {GL_SRC_ALPHA_SATURATE, &pixBlendSrcAlphaSaturate, &pixBlendAlphaOne, true, false},
    {GL_CONSTANT_COLOR, &pixBlendConstantColor, &pixBlendAlphaConstant, false, false},
    {GL_ONE_MINUS_CONSTANT_COLOR, &pixBlendOneMinusConstantColor, &pixBlendAlphaOneMinusConstant, false, false},
    {GL_CONSTANT_ALPHA, &pixBlendConstantAlpha, &pixBlendAlphaConstant, false, false},
    {GL_ONE_MINUS_CONSTANT_ALPHA, &pixBlendOneMinusConstantAlpha, &pixBlendAlphaOneMinusConstant, false, false},
};

struct EquationRow {
    GLenum equation;
    SwBlendEquationOp op;
};

constexpr EquationRow kEquations[] = {
    {GL_FUNC_ADD, &pixBlendEquationAdd},
    {GL_FUNC_SUBTRACT, &pixBlendEquationSubtract},
    {GL_FUNC_REVERSE_SUBTRACT, &pixBlendEquationReverseSubtract},
    {GL_MIN, &pixBlendEquationMin},
    {GL_MAX, &pixBlendEquationMax},
};

// Linear search. Null means the factor has no row, and the picker then leaves the op already
// installed as it is.
const FactorRow* FindFactor(GLenum factor) {
    for (const FactorRow& row : kFactors)
        if (row.factor == factor) return &row;
    return nullptr;
}

const EquationRow* FindEquation(GLenum equation) {
    for (const EquationRow& row : kEquations)
        if (row.equation == equation) return &row;
    return nullptr;
}

// Here k is 0 to 2. Colours are held in the buffer's units, so a product of two of them must be
// divided once by the range.
float RangeInverse(const GLContext* c, int k) { return c->gl.conv.colorRangeInverse[k]; }

}  // namespace

// Leaves the output untouched, so the caller has to seed it with the source colour first.
void gcBlendPixelNoOp(GLContext*, const float*, const float*, float*) {}

void gcPickBlendProcs(GLContext* context) {
    SwRasterState& r = context->swr;
    // The five ops keep their old values here. That does no harm, as the no-op blend calls none of
    // them, but switching blending on needs a new pick.
    if (!(context->gl.enables & kEnableBlend)) {
        r.blendProc = &pixBlendFetchDest;
        r.blendPixelProc = &gcBlendPixelNoOp;
        return;
    }
    const GcBlendState& b = context->gl.blend;
    // The fetch can go only if both destination weights are zero under GL_FUNC_ADD; GL_MIN and
    // GL_MAX read the destination whatever the factors say.
    r.blendProc = b.dstRgb == GL_ZERO && b.dstAlpha == GL_ZERO && b.equation == GL_FUNC_ADD ? &pixBlendSkipDestFetch
                                                                                            : &pixBlendFetchDest;
    r.blendPixelProc = &pixBlendSpan;
    // A source factor may bring the fetch back: GL_DST_COLOR with GL_ZERO first picks the skip,
    // then rgbReadsDest restores the fetch.
    if (const FactorRow* row = FindFactor(b.srcRgb)) {
        r.blendSrcRgbOp = row->rgb;
        if (row->rgbReadsDest) r.blendProc = &pixBlendFetchDest;
    }
    // The alpha flag is separate because GL_SRC_ALPHA_SATURATE reads the destination for RGB but
    // weighs alpha by one.
    if (const FactorRow* row = FindFactor(b.srcAlpha)) {
        r.blendSrcAlphaOp = row->alpha;
        if (row->alphaReadsDest) r.blendProc = &pixBlendFetchDest;
    }
    // No flag is checked on this side, since a destination factor other than GL_ZERO has already
    // chosen the fetch.
    if (const FactorRow* row = FindFactor(b.dstRgb)) r.blendDstRgbOp = row->rgb;
    if (const FactorRow* row = FindFactor(b.dstAlpha)) r.blendDstAlphaOp = row->alpha;
    if (const EquationRow* row = FindEquation(b.equation)) r.blendEquationOp = row->op;
    // GL_MIN and GL_MAX ignore the factors, so unit weights replace the ops. This has to follow
    // the lookups, which would overwrite them.
    if (b.equation == GL_MIN || b.equation == GL_MAX) {
        r.blendSrcRgbOp = r.blendDstRgbOp = &pixBlendOne;
        r.blendSrcAlphaOp = r.blendDstAlphaOp = &pixBlendAlphaOne;
    }
}

// Like the other RGB ops it writes three components; o[3] is left to the alpha op.
void pixBlendZero(GLContext*, const float*, const float*, const float*, float* o) {
    o[0] = o[1] = o[2] = 0.0f;
}

void pixBlendOne(GLContext*, const float* t, const float*, const float*, float* o) {
    for (int i = 0; i < 3; ++i) o[i] = t[i];
}

// With a range of 255, a term of 200 and a source of 51 give 200 * 51 / 255 = 40.
void pixBlendSrcColor(GLContext* c, const float* t, const float* s, const float*, float* o) {
    for (int i = 0; i < 3; ++i) o[i] = static_cast<float>(Wide(RangeInverse(c, i)) * t[i] * s[i]);
}

void pixBlendOneMinusSrcColor(GLContext* c, const float* t, const float* s, const float*, float* o) {
    // The weight is formed in Wide and rounded to float once, at the end: range 255, source 51 and
    // term 200 give 0.8 * 200 = 160.
    for (int i = 0; i < 3; ++i) o[i] = static_cast<float>((1 - Wide(RangeInverse(c, i)) * s[i]) * t[i]);
}

// Reads d, which is why the GL_DST_COLOR row asks for the destination fetch.
void pixBlendDstColor(GLContext* c, const float* t, const float*, const float* d, float* o) {
    for (int i = 0; i < 3; ++i) o[i] = static_cast<float>(Wide(RangeInverse(c, i)) * t[i] * d[i]);
}

void pixBlendOneMinusDstColor(GLContext* c, const float* t, const float*, const float* d, float* o) {
    for (int i = 0; i < 3; ++i) o[i] = static_cast<float>((1 - Wide(RangeInverse(c, i)) * d[i]) * t[i]);
}
