// Texture environment and combine on an RGBA8 colour buffer (every limit
// 255): the fixed modes by base format, and the combine evaluator's
// sources, operands, functions, scales and clamps.
#include <gtest/gtest.h>

#include <array>

#include "include/gl_kvl.h"
#include "opengl/swpipe/tests/raster_fixture.h"
#include "opengl/textures/tex_env_procs.h"
#include "opengl/textures/tex_sample.h"
#include "opengl/textures/texture_params.h"

namespace {

using hlxtest::RasterContext;
using hlxtest::SurfaceShape;
using Color = std::array<float, 4>;

// Each test asks texEnvProcFor for the procedure of a mode and base format, runs it on one
// fragment colour in place and compares the result with values worked out by hand. Texels are
// given in 0..1, while fragments, environment colours and results are in colour-buffer units,
// 0..255 here. A procedure takes no settings as arguments: blend and combine find theirs in the
// environment record of a texture unit in the context, so that record must be filled before the
// call.
SurfaceShape Rgba8() {
    SurfaceShape s;
    s.alpha = true;
    return s;
}

// EXPECT rather than ASSERT, so that one run reports every wrong component. The match is within a
// few units in the last place, which suits results of a product or a single sum.
void ExpectColor(const Color& got, const Color& want) {
    for (int k = 0; k < 4; ++k) EXPECT_FLOAT_EQ(got[k], want[k]) << "component " << k;
}

}  // namespace

TEST(TexEnvProcs, FixedModesByBaseFormat) {
    struct Row {
        const char* name;
        GLenum mode, format;
        Color texel, fragment, want;
    };
    // Luminance and intensity are read from texel component 0 and alpha from component 3; the
    // other components hold values that must not show in the result. For example, luminance alpha
    // {0.2, 0, 0, 0.6} gives 0.2 x 255 = 51 in RGB and 0.6 x 255 = 153 in alpha, and modulate with
    // GL_ALPHA ignores the 0.9s and only halves alpha, 200 to 100.
    const Row kRows[] = {
        {"modulate rgb", GL_MODULATE, GL_RGB, {0.5f, 1, 0, 0.3f}, {200, 100, 50, 255}, {100, 100, 0, 255}},
        {"modulate alpha", GL_MODULATE, GL_ALPHA, {0.9f, 0.9f, 0.9f, 0.5f}, {200, 100, 50, 200}, {200, 100, 50, 100}},
        {"decal rgba alpha 0", GL_DECAL, GL_RGBA, {1, 1, 1, 0}, {200, 100, 50, 40}, {200, 100, 50, 40}},
        {"decal rgba alpha 1", GL_DECAL, GL_RGBA, {0.2f, 0.4f, 0.6f, 1}, {200, 100, 50, 40}, {51, 102, 153, 40}},
        {"decal luminance", GL_DECAL, GL_LUMINANCE, {0.1f, 0, 0, 0}, {200, 100, 50, 40}, {200, 100, 50, 40}},
        {"decal rgb replaces", GL_DECAL, GL_RGB, {0.2f, 0.4f, 0.6f, 0}, {200, 100, 50, 40}, {51, 102, 153, 40}},
        {"add luminance clamps", GL_ADD, GL_LUMINANCE, {1, 0, 0, 0}, {200, 0, 10, 90}, {255, 255, 255, 90}},
        {"add rgba", GL_ADD, GL_RGBA, {0.2f, 0, 0, 0.5f}, {100, 20, 30, 200}, {151, 20, 30, 100}},
        {"replace intensity", GL_REPLACE, GL_INTENSITY, {0.5f, 0, 0, 0}, {1, 2, 3, 4}, {127.5f, 127.5f, 127.5f, 127.5f}},
        {"replace luminance alpha", GL_REPLACE, GL_LUMINANCE_ALPHA, {0.2f, 0, 0, 0.6f}, {1, 2, 3, 4},
         {51, 51, 51, 153}},
        {"modulate intensity", GL_MODULATE, GL_INTENSITY, {0.5f, 0, 0, 0}, {200, 100, 50, 40}, {100, 50, 25, 20}},
    };
    RasterContext r(Rgba8());
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.name);
        const TexEnvProc proc = texEnvProcFor(row.mode, row.format);
        // A null procedure must end the test here, as the next step calls through it.
        ASSERT_NE(proc, nullptr);
        // The procedure overwrites the colour it is given, so it works on a copy of the row's
        // fragment.
        Color c = row.fragment;
        proc(r.get(), c.data(), row.texel.data());
        ExpectColor(c, row.want);
    }
    // A pair with no procedure answers null, not a fallback, so a caller has to test the result.
    EXPECT_EQ(texEnvProcFor(GL_DECAL, GL_DEPTH_COMPONENT), nullptr);
    EXPECT_EQ(texEnvProcFor(0x8503, GL_RGBA), nullptr);
}

// GL_BLEND takes the environment colour of the active unit, kept in
// colour-buffer units.
TEST(TexEnvProcs, BlendUsesTheActiveUnitsColour) {
    RasterContext r(Rgba8());
    // The field holds a unit index, not a GL_TEXTURE1 style enum; the record filled next must
    // belong to the same unit.
    r->gl.en.activeTexture = 1;
    EnvRecord& e = r->textures.units[1].env[0];
    e.color[0] = 255, e.color[1] = 0, e.color[2] = 100, e.color[3] = 50;
    // RGB goes from fragment to environment colour by the texel: red 0 x 0.5 + 255 x 0.5 = 127.5.
    // With RGBA, alpha is a plain product, 200 x 0.5 = 100.
    Color c{0, 200, 100, 200};
    const Color texel{0.5f, 0.5f, 1.0f, 0.5f};
    texEnvProcFor(GL_BLEND, GL_RGBA)(r.get(), c.data(), texel.data());
    ExpectColor(c, {127.5f, 100, 100, 100});
    // With intensity, alpha is blended as well, towards the environment alpha of 50: 200 x 0.5 +
    // 50 x 0.5 = 125.
    Color i{0, 200, 100, 200};
    texEnvProcFor(GL_BLEND, GL_INTENSITY)(r.get(), i.data(), texel.data());
    ExpectColor(i, {127.5f, 100, 100, 125});
}

namespace {

// The defaults replace the fragment by the texture, with plain operands and scales of 1, so a test
// states only what it changes. Argument 0 is the texture, 1 the previous colour and 2 the
// constant, which is in 0..255.
struct CombineSetup {
    GLenum rgb = GL_REPLACE, alpha = GL_REPLACE;
    std::array<GLenum, 3> sourceRgb{GL_TEXTURE, GL_PREVIOUS, GL_CONSTANT};
    std::array<GLenum, 3> sourceAlpha{GL_TEXTURE, GL_PREVIOUS, GL_CONSTANT};
    std::array<GLenum, 3> operandRgb{GL_SRC_COLOR, GL_SRC_COLOR, GL_SRC_COLOR};
    std::array<GLenum, 3> operandAlpha{GL_SRC_ALPHA, GL_SRC_ALPHA, GL_SRC_ALPHA};
    float rgbScale = 1, alphaScale = 1;
    Color constant{0, 0, 0, 0};
};

void Apply(RasterContext& r, const CombineSetup& s) {
    EnvRecord& e = r->textures.units[0].env[0];
    // The record is shared by all rows of a test, so it goes back to its defaults before the row's
    // settings are laid over it.
    texDefaultEnvRecord(&e);
    e.mode = GL_COMBINE;
    e.combineRgb = s.rgb;
    e.combineAlpha = s.alpha;
    for (int i = 0; i < 3; ++i) {
        e.sourceRgb[i] = s.sourceRgb[i];
        e.sourceAlpha[i] = s.sourceAlpha[i];
        e.operandRgb[i] = s.operandRgb[i];
        e.operandAlpha[i] = s.operandAlpha[i];
    }
    e.rgbScale = s.rgbScale;
    e.alphaScale = s.alphaScale;
    for (int k = 0; k < 4; ++k) e.color[k] = s.constant[k];
}

}  // namespace

TEST(TexEnvCombine, FunctionsOperandsScalesAndClamps) {
    struct Row {
        const char* name;
        CombineSetup setup;
        GLenum format;
        Color texel, fragment, want;
    };
    CombineSetup interpolateA0;
    // Interpolation is a0 x a2 + a1 x (1 - a2), with the constant as a2: 255 yields the texture
    // and 0 the fragment.
    interpolateA0.rgb = interpolateA0.alpha = GL_INTERPOLATE;
    interpolateA0.constant = {255, 255, 255, 255};
    CombineSetup interpolateA1 = interpolateA0;
    interpolateA1.constant = {0, 0, 0, 0};
    CombineSetup dot3;
    dot3.rgb = GL_DOT3_RGB;
    // On unit 0 both names mean the incoming fragment, so the product is the fragment with itself:
    // 4 x (1 - 0.5)² = 1, or 255, for {255, 127.5, 127.5}.
    dot3.sourceRgb = {GL_PRIMARY_COLOR, GL_PREVIOUS, GL_CONSTANT};
    dot3.sourceAlpha = {GL_PRIMARY_COLOR, GL_PREVIOUS, GL_CONSTANT};
    dot3.rgbScale = 2;  // not applied to the dot products
    CombineSetup dot3Rgba = dot3;
    // Red of 191.25 is 0.75, so the product is 4 x 0.25² = 0.25, or 63.75. Applying the scale of 2
    // would give 127.5, which this row would catch; the row before it is at the upper limit either
    // way.
    dot3Rgba.rgb = GL_DOT3_RGBA;
    CombineSetup addSigned;
    addSigned.rgb = addSigned.alpha = GL_ADD_SIGNED;
    // Only RGB is scaled. Green is 102 + 20 - 127.5 = -5.5 and clamps to 0, blue is 132 x 4 = 528
    // and clamps to 255, and alpha stays at 51 + 100 - 127.5 = 23.5.
    addSigned.rgbScale = 4;
    CombineSetup alphaTexture;  // GL_REPLACE of the texture colour
    CombineSetup modulateOneMinus;
    modulateOneMinus.rgb = modulateOneMinus.alpha = GL_MODULATE;
    // Argument 1 takes the fragment's alpha for all of RGB: red is (255 - 51) x 51 / 255 = 40.8.
    // Alpha is 102 x 0.2 = 20.4, doubled by its scale.
    modulateOneMinus.operandRgb = {GL_ONE_MINUS_SRC_COLOR, GL_SRC_ALPHA, GL_SRC_COLOR};
    modulateOneMinus.operandAlpha = {GL_ONE_MINUS_SRC_ALPHA, GL_SRC_ALPHA, GL_SRC_ALPHA};
    modulateOneMinus.alphaScale = 2;
    CombineSetup subtract;
    subtract.rgb = subtract.alpha = GL_SUBTRACT;
    const Row kRows[] = {
        {"interpolate a2 = M gives a0", interpolateA0, GL_RGBA, {0.2f, 0.4f, 0.6f, 0.8f}, {10, 20, 30, 40},
         {51, 102, 153, 204}},
        {"interpolate a2 = 0 gives a1", interpolateA1, GL_RGBA, {0.2f, 0.4f, 0.6f, 0.8f}, {10, 20, 30, 40},
         {10, 20, 30, 40}},
        {"dot3 rgb of (M, M/2, M/2) twice", dot3, GL_RGB, {0, 0, 0, 0}, {255, 127.5f, 127.5f, 60},
         {255, 255, 255, 60}},
        {"dot3 rgba replaces alpha by S x 4", dot3Rgba, GL_RGB, {0, 0, 0, 0}, {191.25f, 127.5f, 127.5f, 60},
         {63.75f, 63.75f, 63.75f, 63.75f}},
        {"add signed x 4 below 0 clamps to 0", addSigned, GL_RGBA, {0, 0.4f, 0.9f, 0.2f}, {10, 20, 30, 100},
         {0, 0, 255, 23.5f}},
        {"alpha texture is black with At x Ma", alphaTexture, GL_ALPHA, {0.9f, 0.9f, 0.9f, 0.5f}, {1, 2, 3, 4},
         {0, 0, 0, 127.5f}},
        {"luminance texture alpha is Ma", alphaTexture, GL_LUMINANCE, {0.2f, 0.9f, 0.9f, 0.1f}, {1, 2, 3, 4},
         {51, 51, 51, 255}},
        {"one-minus operands, modulate, alpha scale", modulateOneMinus, GL_RGBA, {0.2f, 0.4f, 0.6f, 0.6f},
         {100, 100, 100, 51}, {40.8f, 30.6f, 20.4f, 40.8f}},
        {"subtract below zero", subtract, GL_RGBA, {0.2f, 0.4f, 0.6f, 0.2f}, {100, 100, 100, 100}, {0, 2, 53, 0}},
    };
    RasterContext r(Rgba8());
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.name);
        Apply(r, row.setup);
        Color c = row.fragment;
        texEnvProcFor(GL_COMBINE, row.format)(r.get(), c.data(), row.texel.data());
        // The tolerance is absolute because a difference such as 102 - 100 = 2 keeps the rounding
        // of its larger operands.
        for (int k = 0; k < 4; ++k) EXPECT_NEAR(c[k], row.want[k], 1e-3) << "component " << k;
    }
}

// Sources, operands and functions the host path has no value for leave the
// fragment as it came; an alpha function outside the list keeps the RGB
// results as computed (unscaled, unclamped) and the old alpha.
TEST(TexEnvCombine, UnsupportedSettingsLeaveTheFragment) {
    struct Row {
        const char* name;
        void (*change)(CombineSetup& s);
        Color want;
    };
    const Color fragment{200, 100, 50, 40};
    // One bad alpha setting also holds back RGB, and the third source counts although GL_ADD uses
    // two. In the last row RGB is the bare sum, 100 + 200 = 300, neither multiplied by 4 nor cut
    // to 255.
    const Row kRows[] = {
        {"GL_ZERO source", [](CombineSetup& s) { s.sourceRgb[1] = GL_ZERO; }, fragment},
        {"GL_TEXTURE1 alpha source", [](CombineSetup& s) { s.sourceAlpha[2] = GL_TEXTURE1; }, fragment},
        {"bad operand", [](CombineSetup& s) { s.operandAlpha[0] = GL_SRC_COLOR; }, fragment},
        {"EXT dot3", [](CombineSetup& s) { s.rgb = GL_DOT3_RGB_EXT; }, fragment},
        {"modulate-add alpha", [](CombineSetup& s) { s.alpha = GL_MODULATE_ADD_KVL; }, {300, 200, 150, 40}},
    };
    RasterContext r(Rgba8());
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.name);
        CombineSetup s;
        // Adding with a scale of 4 changes every component of this fragment, so a combine that ran
        // by mistake cannot pass for an untouched one.
        s.rgb = s.alpha = GL_ADD;
        s.rgbScale = s.alphaScale = 4;
        row.change(s);
        Apply(r, s);
        Color c = fragment;
        const Color texel{100 / 255.0f, 100 / 255.0f, 100 / 255.0f, 0};
        texEnvProcFor(GL_COMBINE, GL_RGBA)(r.get(), c.data(), texel.data());
        for (int k = 0; k < 4; ++k) EXPECT_NEAR(c[k], row.want[k], 1e-3) << "component " << k;
    }
}
