// The texture environment procs of the host path and the combine evaluator.
#include "opengl/textures/tex_env_procs.h"

#include <algorithm>

#include "opengl/shell/glcontext.h"
#include "opengl/textures/tex_sample.h"
#include "opengl/textures/texture_params.h"

namespace {

// Each proc merges one filtered texel into a fragment colour in place, and texEnvProcFor picks the
// proc from a mode-by-format table, giving null for a pair outside it. The plain procs work
// directly on the colour, scaling the texel by the buffer limits wherever it is added or stored
// rather than multiplied in. The combine procs widen the texel to a full RGBA colour and hand it
// to texEnvCombineEvaluate, which resolves sources, applies operands, combines, scales and clamps.
// The environment colour and combine settings come from the active unit's record, so that unit
// must be set before a proc runs.
const EnvRecord& ActiveEnv(const GLContext* c) { return c->textures.units[texActiveUnit(c)].env[0]; }

// Every component above its limit is set to the limit (only the GL_ADD
// procs clamp, and only from above).
void ClampAbove(float* color, const float* m) {
    for (int k = 0; k < 4; ++k) color[k] = std::min(color[k], m[k]);
}

// The texel widened to a colour in colour-buffer units, by base format.
enum Widen { kWidenAlpha, kWidenRgb, kWidenRgba, kWidenLuminance, kWidenLuminanceAlpha, kWidenIntensity };

// Luminance and intensity are read from t[0] and alpha from t[3]. Formats without alpha get the
// full limit m[3], so they count as opaque, while an alpha texel gets black RGB. With limits of
// 255, a luminance texel of 0.5 becomes 127.5, 127.5, 127.5, 255.
void WidenTexel(Widen form, const float* t, const float* m, float* out) {
    switch (form) {
    case kWidenAlpha: out[0] = out[1] = out[2] = 0.0f; out[3] = t[3] * m[3]; break;
    case kWidenLuminance:
    case kWidenLuminanceAlpha:
        out[0] = out[1] = out[2] = t[0] * m[0];
        out[3] = form == kWidenLuminance ? m[3] : t[3] * m[3];
        break;
    case kWidenRgb:
    case kWidenRgba:
        for (int k = 0; k < 3; ++k) out[k] = t[k] * m[k];
        out[3] = form == kWidenRgb ? m[3] : t[3] * m[3];
        break;
    case kWidenIntensity: out[0] = out[1] = out[2] = out[3] = t[0] * m[0]; break;
    }
}

// The format is a template argument, so each instantiation has the plain TexEnvProc signature and
// can sit in the table. The evaluator works in colour-buffer units, which is why the texel is
// widened and scaled first.
template <Widen Form>
void Combine(GLContext* c, float* color, const float* texel) {
    const float* m = texEnvLimits(c);
    float t[4];
    WidenTexel(Form, texel, m, t);
    const EnvRecord& e = ActiveEnv(c);
    // Primary and previous are both the colour that entered this unit.
    float in[4];
    // The evaluator writes its result to color, so it reads the incoming colour from this copy
    // instead.
    std::copy_n(color, 4, in);
    texEnvCombineEvaluate(c, &e, in, e.color, t, in, color);
}

// One of the three colour arguments a combine function reads.
struct Argument {
    float rgb[3];
    float alpha;
};

// The colour a source names; null for a source the host path has no value for.
const float* Source(GLenum source, const float* primary, const float* constant, const float* texture,
                    const float* previous) {
    switch (source) {
    case GL_TEXTURE: return texture;
    case GL_CONSTANT: return constant;
    case GL_PRIMARY_COLOR: return primary;
    case GL_PREVIOUS: return previous;
    default: return nullptr;
    }
}

// Complements are taken against the component's limit rather than 1, because sources are already
// in buffer units: with a limit of 255, a source of 55 gives 200. The alpha operands spread the
// source's alpha over all three components and complement it against the alpha limit, which may
// differ from the RGB limits.
bool RgbOperand(GLenum operand, const float* src, const float* m, float* out) {
    switch (operand) {
    case GL_SRC_COLOR: for (int k = 0; k < 3; ++k) out[k] = src[k]; return true;
    case GL_ONE_MINUS_SRC_COLOR: for (int k = 0; k < 3; ++k) out[k] = m[k] - src[k]; return true;
    case GL_SRC_ALPHA: for (int k = 0; k < 3; ++k) out[k] = src[3]; return true;
    case GL_ONE_MINUS_SRC_ALPHA: for (int k = 0; k < 3; ++k) out[k] = m[3] - src[3]; return true;
    default: return false;
    }
}

// Alpha arguments accept just the two alpha operands; a colour operand here returns false and
// makes the evaluator give up.
bool AlphaOperand(GLenum operand, const float* src, const float* m, float* out) {
    switch (operand) {
    case GL_SRC_ALPHA: *out = src[3]; return true;
    case GL_ONE_MINUS_SRC_ALPHA: *out = m[3] - src[3]; return true;
    default: return false;
    }
}

}  // namespace

// Falls back to the front buffer's limits when no draw buffer is set. The pointer refers to
// storage inside the buffer record, so it follows whichever buffer is current at the call.
const float* texEnvLimits(const GLContext* context) {
    const SwRasterState& r = context->swr;
    return r.draw ? r.draw->limitf : r.front.limitf;
}

void texEnvCombineEvaluate(GLContext* context, const EnvRecord* e, const float* primary, const float* constant,
                           const float* texture, const float* previous, float* out) {
    const float* m = texEnvLimits(context);
    const float* rgbSource[3];
    const float* alphaSource[3];
    // All three sources are resolved for RGB and alpha whatever the function needs, so an
    // unsupported third source stops even GL_REPLACE, which reads one argument. Nothing has been
    // written to out at this point.
    for (int i = 0; i < 3; ++i) {
        rgbSource[i] = Source(e->sourceRgb[i], primary, constant, texture, previous);
        alphaSource[i] = Source(e->sourceAlpha[i], primary, constant, texture, previous);
        if (!rgbSource[i] || !alphaSource[i]) return;
    }
    Argument a[3];
    for (int i = 0; i < 3; ++i)
        if (!RgbOperand(e->operandRgb[i], rgbSource[i], m, a[i].rgb) ||
            !AlphaOperand(e->operandAlpha[i], alphaSource[i], m, &a[i].alpha))
            return;

    float rgb[3];
    bool dot3 = false;
    switch (e->combineRgb) {
    case GL_REPLACE: for (int k = 0; k < 3; ++k) rgb[k] = a[0].rgb[k]; break;
    // The product of two values in buffer units must be divided by the limit once to stay in those
    // units: 128 * 128 / 255 is about 64.
    case GL_MODULATE: for (int k = 0; k < 3; ++k) rgb[k] = a[0].rgb[k] * a[1].rgb[k] / m[k]; break;
    case GL_ADD: for (int k = 0; k < 3; ++k) rgb[k] = a[0].rgb[k] + a[1].rgb[k]; break;
    // Half the limit is the zero point of the signed sum: 200 + 100 - 127.5 = 172.5.
    case GL_ADD_SIGNED: for (int k = 0; k < 3; ++k) rgb[k] = a[0].rgb[k] + a[1].rgb[k] - m[k] * 0.5f; break;
    case GL_INTERPOLATE:
        // Argument 2 is the weight of argument 0 against argument 1. With a limit of 255,
        // arguments 255, 0 and 64 give 64.
        for (int k = 0; k < 3; ++k) rgb[k] = (a[1].rgb[k] * (m[k] - a[2].rgb[k]) + a[0].rgb[k] * a[2].rgb[k]) / m[k];
        break;
    case GL_SUBTRACT: for (int k = 0; k < 3; ++k) rgb[k] = a[0].rgb[k] - a[1].rgb[k]; break;
    case GL_DOT3_RGB:
    case GL_DOT3_RGBA: {
        float s = 0.0f;
        // Both arguments are centred on half the limit, and only one is divided by it, so the sum
        // stays in buffer units. For 127.5, 127.5, 255 in both arguments the sum is 0.5 * 127.5 =
        // 63.75, which the later scale of 4 brings to 255.
        for (int k = 0; k < 3; ++k) s += ((a[0].rgb[k] - m[k] * 0.5f) / m[k]) * (a[1].rgb[k] - m[k] * 0.5f);
        rgb[0] = rgb[1] = rgb[2] = s;
        dot3 = true;
        break;
    }
    default: return;
    }
    std::copy_n(rgb, 3, out);

    float alpha = 0.0f;
    // GL_DOT3_RGBA puts the dot product in alpha too and ignores combineAlpha, though the alpha
    // sources and operands still had to resolve above.
    if (e->combineRgb == GL_DOT3_RGBA) {
        alpha = rgb[0];
    } else {
        const float ma = m[3];
        switch (e->combineAlpha) {
        case GL_REPLACE: alpha = a[0].alpha; break;
        case GL_MODULATE: alpha = a[1].alpha * (a[0].alpha / ma); break;
        case GL_ADD: alpha = a[0].alpha + a[1].alpha; break;
        case GL_ADD_SIGNED: alpha = a[0].alpha + a[1].alpha - ma * 0.5f; break;
        case GL_INTERPOLATE: alpha = (a[1].alpha * (ma - a[2].alpha) + a[0].alpha * a[2].alpha) / ma; break;
        case GL_SUBTRACT: alpha = a[0].alpha - a[1].alpha; break;
        default: return;  // RGB stays as computed, unscaled; the store clamps it
        }
    }
    out[3] = alpha;

    // The dot products carry their own scale of 4; GL_RGB_SCALE does not apply to them.
    const float rgbScale = dot3 ? 4.0f : e->rgbScale;
    // GL_DOT3_RGB takes the fixed scale for RGB alone; its alpha comes from combineAlpha and keeps
    // the record's own scale.
    const float alphaScale = e->combineRgb == GL_DOT3_RGBA ? 4.0f : e->alphaScale;
    for (int k = 0; k < 3; ++k) out[k] *= rgbScale;
    out[3] *= alphaScale;
    // Clamping comes after scaling, so a sum above the limit can still be brought back by no scale
    // below 1 being lost early, and negative results of subtraction or dot products end at 0.
    for (int k = 0; k < 4; ++k) out[k] = std::max(std::min(out[k], m[k]), 0.0f);
}

void texEnvNoOp(GLContext*, float*, const float*) {}

void texEnvAlphaModulate(GLContext*, float* color, const float* texel) { color[3] *= texel[3]; }

void texEnvModulateRgb(GLContext*, float* color, const float* texel) {
    for (int k = 0; k < 3; ++k) color[k] *= texel[k];
}

// A colour in buffer units times a texel in [0, 1] stays in buffer units, so the modulate procs
// need no limits: 200 * 0.5 = 100.
void texEnvModulateRgba(GLContext*, float* color, const float* texel) {
    for (int k = 0; k < 4; ++k) color[k] *= texel[k];
}

void texEnvModulateLuminance(GLContext*, float* color, const float* texel) {
    for (int k = 0; k < 3; ++k) color[k] *= texel[0];
}

void texEnvModulateLuminanceAlpha(GLContext*, float* color, const float* texel) {
    for (int k = 0; k < 3; ++k) color[k] *= texel[0];
    color[3] *= texel[3];
}

void texEnvModulateIntensity(GLContext*, float* color, const float* texel) {
    for (int k = 0; k < 4; ++k) color[k] *= texel[0];
}

// The texel's alpha weighs the texel against the fragment, whose own alpha is kept. With a limit
// of 255, a texel component of 1 at alpha 0.25 over 100 gives 63.75 + 75 = 138.75.
void texEnvDecalRgba(GLContext* c, float* color, const float* texel) {
    const float* m = texEnvLimits(c);
    const float at = texel[3];
    for (int k = 0; k < 3; ++k) color[k] = at * (texel[k] * m[k]) + (1.0f - at) * color[k];
}

// Each texel component is its own weight between the fragment and the environment colour. That
// colour is used without scaling, so the record must hold it in buffer units. A texel of 0.25 over
// 200 with an environment value of 100 gives 150 + 25 = 175.
void texEnvBlendRgb(GLContext* c, float* color, const float* texel) {
    const float* cc = ActiveEnv(c).color;
    for (int k = 0; k < 3; ++k) color[k] = (1.0f - texel[k]) * color[k] + texel[k] * cc[k];
}

void texEnvBlendRgba(GLContext* c, float* color, const float* texel) {
    texEnvBlendRgb(c, color, texel);
    color[3] *= texel[3];
}

void texEnvBlendLuminance(GLContext* c, float* color, const float* texel) {
    const float* cc = ActiveEnv(c).color;
    const float l = texel[0];
    for (int k = 0; k < 3; ++k) color[k] = l * cc[k] + (1.0f - l) * color[k];
}

void texEnvBlendLuminanceAlpha(GLContext* c, float* color, const float* texel) {
    texEnvBlendLuminance(c, color, texel);
    color[3] *= texel[3];
}

// Intensity blends alpha towards the environment's alpha as well, where the other blend procs
// multiply alpha or leave it.
void texEnvBlendIntensity(GLContext* c, float* color, const float* texel) {
    const float* cc = ActiveEnv(c).color;
    const float i = texel[0];
    for (int k = 0; k < 4; ++k) color[k] = i * cc[k] + (1.0f - i) * color[k];
}

void texEnvReplaceAlpha(GLContext* c, float* color, const float* texel) { color[3] = texEnvLimits(c)[3] * texel[3]; }

// Also serves GL_DECAL for GL_RGB textures, which have no alpha to weigh by; the fragment's alpha
// is kept.
void texEnvReplaceRgb(GLContext* c, float* color, const float* texel) {
    const float* m = texEnvLimits(c);
    for (int k = 0; k < 3; ++k) color[k] = texel[k] * m[k];
}

void texEnvReplaceRgba(GLContext* c, float* color, const float* texel) {
    const float* m = texEnvLimits(c);
    for (int k = 0; k < 4; ++k) color[k] = texel[k] * m[k];
}

void texEnvReplaceLuminance(GLContext* c, float* color, const float* texel) {
    const float* m = texEnvLimits(c);
    for (int k = 0; k < 3; ++k) color[k] = texel[0] * m[k];
}

void texEnvReplaceLuminanceAlpha(GLContext* c, float* color, const float* texel) {
    texEnvReplaceLuminance(c, color, texel);
    color[3] = texel[3] * texEnvLimits(c)[3];
}

void texEnvReplaceIntensity(GLContext* c, float* color, const float* texel) {
    const float* m = texEnvLimits(c);
    for (int k = 0; k < 4; ++k) color[k] = texel[0] * m[k];
}

void texEnvAddRgb(GLContext* c, float* color, const float* texel) {
    const float* m = texEnvLimits(c);
    for (int k = 0; k < 3; ++k) color[k] += texel[k] * m[k];
    ClampAbove(color, m);
}

// Only RGB is added; alpha is multiplied. With a limit of 255, 200 plus a texel of 0.5 reaches
// 327.5 and is clamped to 255.
void texEnvAddRgba(GLContext* c, float* color, const float* texel) {
    const float* m = texEnvLimits(c);
    for (int k = 0; k < 3; ++k) color[k] += texel[k] * m[k];
    color[3] *= texel[3];
    ClampAbove(color, m);
}

void texEnvAddLuminance(GLContext* c, float* color, const float* texel) {
    const float* m = texEnvLimits(c);
    for (int k = 0; k < 3; ++k) color[k] += texel[0] * m[k];
    ClampAbove(color, m);
}

void texEnvAddLuminanceAlpha(GLContext* c, float* color, const float* texel) {
    const float* m = texEnvLimits(c);
    for (int k = 0; k < 3; ++k) color[k] += texel[0] * m[k];
    color[3] *= texel[3];
    ClampAbove(color, m);
}

// Intensity is the one format whose alpha is added rather than multiplied or kept.
void texEnvAddIntensity(GLContext* c, float* color, const float* texel) {
    const float* m = texEnvLimits(c);
    for (int k = 0; k < 4; ++k) color[k] += texel[0] * m[k];
    ClampAbove(color, m);
}

void texEnvCombineAlpha(GLContext* c, float* color, const float* texel) { Combine<kWidenAlpha>(c, color, texel); }
void texEnvCombineRgb(GLContext* c, float* color, const float* texel) { Combine<kWidenRgb>(c, color, texel); }
void texEnvCombineRgba(GLContext* c, float* color, const float* texel) { Combine<kWidenRgba>(c, color, texel); }
void texEnvCombineLuminance(GLContext* c, float* color, const float* texel) {
    Combine<kWidenLuminance>(c, color, texel);
}
void texEnvCombineLuminanceAlpha(GLContext* c, float* color, const float* texel) {
    Combine<kWidenLuminanceAlpha>(c, color, texel);
}
void texEnvCombineIntensity(GLContext* c, float* color, const float* texel) {
    Combine<kWidenIntensity>(c, color, texel);
}

namespace {

// The positions here and in kEnvFormats are the table's row and column numbers, so a reordered or
// added entry needs the same change in kEnvProcs.
constexpr GLenum kEnvModes[] = {GL_MODULATE, GL_DECAL, GL_BLEND, GL_REPLACE, GL_ADD, GL_COMBINE};
constexpr GLenum kEnvFormats[] = {GL_ALPHA, GL_RGB, GL_RGBA, GL_LUMINANCE, GL_LUMINANCE_ALPHA, GL_INTENSITY};

// By mode (rows) and base format (columns), in the orders above. GL_DECAL
// leaves alpha, luminance and intensity textures without effect.
constexpr TexEnvProc kEnvProcs[6][6] = {
    {&texEnvAlphaModulate, &texEnvModulateRgb, &texEnvModulateRgba, &texEnvModulateLuminance,
     &texEnvModulateLuminanceAlpha, &texEnvModulateIntensity},
    {&texEnvNoOp, &texEnvReplaceRgb, &texEnvDecalRgba, &texEnvNoOp, &texEnvNoOp, &texEnvNoOp},
    {&texEnvAlphaModulate, &texEnvBlendRgb, &texEnvBlendRgba, &texEnvBlendLuminance, &texEnvBlendLuminanceAlpha,
     &texEnvBlendIntensity},
    {&texEnvReplaceAlpha, &texEnvReplaceRgb, &texEnvReplaceRgba, &texEnvReplaceLuminance,
     &texEnvReplaceLuminanceAlpha, &texEnvReplaceIntensity},
    {&texEnvAlphaModulate, &texEnvAddRgb, &texEnvAddRgba, &texEnvAddLuminance, &texEnvAddLuminanceAlpha,
     &texEnvAddIntensity},
    {&texEnvCombineAlpha, &texEnvCombineRgb, &texEnvCombineRgba, &texEnvCombineLuminance,
     &texEnvCombineLuminanceAlpha, &texEnvCombineIntensity},
};

// The array length is deduced from the argument, and -1 marks a value that is not listed.
template <size_t N>
int IndexOf(const GLenum (&list)[N], GLenum v) {
    for (size_t i = 0; i < N; ++i)
        if (list[i] == v) return static_cast<int>(i);
    return -1;
}

}  // namespace

// GL_DECAL with GL_RGBA finds row 1, column 2, which is texEnvDecalRgba. Formats must be base
// formats: a sized one such as GL_RGBA8 is not listed and yields null, as does an unknown mode.
TexEnvProc texEnvProcFor(GLenum mode, GLenum baseFormat) {
    const int row = IndexOf(kEnvModes, mode), column = IndexOf(kEnvFormats, baseFormat);
    return row < 0 || column < 0 ? nullptr : kEnvProcs[row][column];
}
