// Software blending through the colour store: every factor and equation on
// an 8-bit-per-channel ARGB buffer and a 5:6:5 buffer (no alpha: the stored
// alpha reads as full), the picker's choice of stage and ops, and the
// source-only blend that never reads the colour buffer.
#include "opengl/textures/blend_ops.h"

#include <gtest/gtest.h>

#include "opengl/core/blend_procs.h"
#include "opengl/core/enables.h"
#include "opengl/swpipe/tests/raster_fixture.h"

namespace {

using hlxtest::kBias;
using hlxtest::RasterContext;
using hlxtest::SurfaceShape;

// Four by four pixels with stored alpha, so factors that read the destination alpha see what the
// test put there.
SurfaceShape Argb8888() {
    SurfaceShape s;
    s.width = s.height = 4;
    s.colorBits = 32;
    s.alpha = true;
    return s;
}
// Alpha stays at the shape's default here. Red and blue run from 0 to 31 and green from 0 to 63,
// yet the source alpha in the 5:6:5 cases is still out of 255: 51 weighs as 0.2.
SurfaceShape Rgb565() {
    SurfaceShape s;
    s.width = s.height = 4;
    s.colorBits = 16;
    return s;
}

// The context's colour ranges, as the colour-buffer set-up gives them.
void UseBufferRanges(RasterContext& r) {
    GcConversions& conv = r->gl.conv;
    for (int k = 0; k < 4; ++k) {
        conv.colorRange[k] = r->swr.front.limitf[k];
        // The reciprocal must be kept in step with the range, and a limit of 0 would make it
        // infinite.
        conv.colorRangeInverse[k] = 1.0f / conv.colorRange[k];
    }
}

// Writes the blend state straight into the context, then enables and validates, because the blend
// procs are chosen during validation. It may be called again on the same context, and each call
// replaces the whole state, the constant colour included.
void SetBlend(RasterContext& r, GLenum srcRgb, GLenum dstRgb, GLenum srcAlpha, GLenum dstAlpha, GLenum equation,
              const float* constant = nullptr) {
    GcBlendState& b = r->gl.blend;
    b.srcRgb = srcRgb;
    b.dstRgb = dstRgb;
    b.srcAlpha = srcAlpha;
    b.dstAlpha = dstAlpha;
    b.equation = equation;
    // A null constant clears all four components, so a constant from an earlier call can't leak
    // into the next blend.
    for (int k = 0; k < 4; ++k) b.color[k] = constant ? constant[k] : 0.0f;
    r.Enable(kEnableBlend);
    r.Validate();
    UseBufferRanges(r);
}

// One pixel of `colour` (buffer units) at (0, 0) through the span chain.
void DrawPixel(RasterContext& r, const float* colour) {
    // Window coordinates carry a bias, so kBias stands for pixel 0. With a length of 1 and zero
    // colour steps, the chain handles exactly one fragment with the colour as given.
    SwSpan& s = r->swr.span;
    s.x = s.y = kBias;
    s.length = 1;
    for (int k = 0; k < 4; ++k) {
        s.color[k] = colour[k];
        s.dcolor[k] = 0.0f;
    }
    // The target is taken at draw time from the current draw record, which is the same record
    // whose fetch the counting test replaces.
    s.target = r->swr.draw;
    r->swr.chain.process(r.get());
}

// Alpha comes first here, while source arrays run red, green, blue, alpha: {200, 100, 50, 255}
// stored unchanged is Argb(255, 200, 100, 50). Nothing is masked, so a component above 255 would
// spill into its neighbour.
uint32_t Argb(uint32_t a, uint32_t r, uint32_t g, uint32_t b) { return a << 24 | r << 16 | g << 8 | b; }
// The caller must keep red and blue within 31 and green within 63, since larger values run into
// the next field.
uint32_t Rgb(uint32_t r, uint32_t g, uint32_t b) { return r << 11 | g << 5 | b; }

// One row of the table. For transparency at a fifth, source alpha 51 weighs 51/255 = 0.2, so red
// is 200 * 0.2 + 10 * 0.8 = 48 and alpha is 51 * 0.2 + 40 * 0.8 = 42.2, stored as 42.
struct BlendCase {
    const char* name;
    bool sixteen;  // 5:6:5, else ARGB 8:8:8:8
    GLenum srcRgb, dstRgb, srcAlpha, dstAlpha, equation;
    // Fractions from 0 to 1, unlike the source. With a constant red of 0.5, source 200 over stored
    // 100 gives 100 + 50 = 150.
    float constant[4];
    float source[4];  // buffer units
    // Packed pixel words in the layout that the sixteen flag selects, built with Rgb or Argb.
    uint32_t stored, expected;
};

// Expected values from the blend equations of OpenGL 1.3 and its imaging
// subset, each result rounded to nearest by the store.
const BlendCase kCases[] = {
    {"transparency, opaque source gives the source", false, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_SRC_ALPHA,
     GL_ONE_MINUS_SRC_ALPHA, GL_FUNC_ADD, {}, {200, 100, 50, 255}, Argb(40, 10, 20, 30), Argb(255, 200, 100, 50)},
    {"transparency at a fifth", false, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA,
     GL_FUNC_ADD, {}, {200, 100, 50, 51}, Argb(40, 10, 20, 30), Argb(42, 48, 36, 34)},
    {"one, one saturates", false, GL_ONE, GL_ONE, GL_ONE, GL_ONE, GL_FUNC_ADD, {}, {200, 10, 50, 100},
     Argb(100, 100, 20, 250), Argb(200, 255, 30, 255)},
    {"subtract goes no lower than 0", false, GL_ONE, GL_ONE, GL_ONE, GL_ONE, GL_FUNC_SUBTRACT, {}, {200, 10, 50, 100},
     Argb(150, 100, 20, 30), Argb(0, 100, 0, 20)},
    {"reverse subtract below 0 gives 0", false, GL_ONE, GL_ONE, GL_ONE, GL_ONE, GL_FUNC_REVERSE_SUBTRACT, {},
     {200, 10, 50, 100}, Argb(150, 100, 20, 30), Argb(50, 0, 10, 0)},
    {"min ignores the factors", false, GL_ZERO, GL_ZERO, GL_ZERO, GL_ZERO, GL_MIN, {}, {200, 10, 50, 100},
     Argb(150, 100, 20, 30), Argb(100, 100, 10, 30)},
    {"max ignores the factors", false, GL_SRC_ALPHA, GL_ZERO, GL_ZERO, GL_ONE_MINUS_DST_ALPHA, GL_MAX, {},
     {200, 10, 50, 100}, Argb(150, 100, 20, 30), Argb(150, 200, 20, 50)},
    {"saturate leaves alpha unweighted", false, GL_SRC_ALPHA_SATURATE, GL_ONE, GL_SRC_ALPHA_SATURATE, GL_ZERO,
     GL_FUNC_ADD, {}, {200, 100, 40, 128}, Argb(200, 10, 20, 30), Argb(128, 53, 42, 39)},
    {"saturate takes the source alpha when it is the smaller", false, GL_SRC_ALPHA_SATURATE, GL_ZERO, GL_ONE, GL_ZERO,
     GL_FUNC_ADD, {}, {200, 100, 40, 51}, Argb(0, 10, 20, 30), Argb(51, 40, 20, 8)},
    {"constant colour", false, GL_CONSTANT_COLOR, GL_ONE_MINUS_CONSTANT_COLOR, GL_CONSTANT_COLOR,
     GL_ONE_MINUS_CONSTANT_COLOR, GL_FUNC_ADD, {0.5f, 0.25f, 1.0f, 0.2f}, {200, 100, 40, 128},
     Argb(200, 100, 20, 30), Argb(186, 150, 40, 40)},
    {"constant alpha", false, GL_CONSTANT_ALPHA, GL_ONE_MINUS_CONSTANT_ALPHA, GL_CONSTANT_ALPHA,
     GL_ONE_MINUS_CONSTANT_ALPHA, GL_FUNC_ADD, {0.5f, 0.25f, 1.0f, 0.2f}, {200, 100, 40, 128},
     Argb(200, 100, 20, 30), Argb(186, 120, 36, 32)},
    {"destination colour modulates", false, GL_DST_COLOR, GL_ZERO, GL_DST_COLOR, GL_ZERO, GL_FUNC_ADD, {},
     {200, 100, 40, 128}, Argb(64, 128, 255, 0), Argb(32, 100, 100, 0)},
    {"one minus destination alpha", false, GL_ONE_MINUS_DST_ALPHA, GL_DST_ALPHA, GL_ONE_MINUS_DST_ALPHA,
     GL_DST_ALPHA, GL_FUNC_ADD, {}, {200, 100, 40, 128}, Argb(51, 100, 20, 30), Argb(113, 180, 84, 38)},
    {"source colour", false, GL_SRC_COLOR, GL_ONE_MINUS_SRC_COLOR, GL_SRC_COLOR, GL_ONE_MINUS_SRC_COLOR,
     GL_FUNC_ADD, {}, {255, 0, 102, 255}, Argb(51, 100, 20, 30), Argb(255, 255, 20, 59)},
    {"one minus destination colour", false, GL_ONE_MINUS_DST_COLOR, GL_ONE, GL_ONE, GL_ZERO, GL_FUNC_ADD, {},
     {200, 100, 40, 128}, Argb(0, 51, 255, 0), Argb(128, 211, 255, 40)},
    {"5:6:5 opaque transparency gives the source", true, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_SRC_ALPHA,
     GL_ONE_MINUS_SRC_ALPHA, GL_FUNC_ADD, {}, {20, 40, 10, 255}, Rgb(10, 50, 15), Rgb(20, 40, 10)},
    {"5:6:5 one, one saturates per channel", true, GL_ONE, GL_ONE, GL_ONE, GL_ONE, GL_FUNC_ADD, {}, {20, 40, 10, 255},
     Rgb(20, 10, 25), Rgb(31, 50, 31)},
    {"5:6:5 stored alpha reads as full", true, GL_DST_ALPHA, GL_ZERO, GL_ONE, GL_ZERO, GL_FUNC_ADD, {},
     {20, 40, 10, 100}, Rgb(10, 50, 15), Rgb(20, 40, 10)},
    {"5:6:5 reverse subtract", true, GL_ONE, GL_ONE, GL_ONE, GL_ONE, GL_FUNC_REVERSE_SUBTRACT, {}, {20, 40, 10, 255},
     Rgb(10, 50, 15), Rgb(0, 10, 5)},
    {"5:6:5 min", true, GL_ONE_MINUS_SRC_ALPHA, GL_ZERO, GL_ONE, GL_ZERO, GL_MIN, {}, {20, 40, 10, 255},
     Rgb(10, 50, 15), Rgb(10, 40, 10)},
    {"5:6:5 one minus source alpha at a fifth", true, GL_ONE_MINUS_SRC_ALPHA, GL_SRC_ALPHA, GL_ONE, GL_ZERO,
     GL_FUNC_ADD, {}, {20, 40, 10, 51}, Rgb(10, 50, 15), Rgb(18, 42, 11)},
};

}  // namespace

// The saturate row shows a factor that needs both colours: with source alpha 128 and stored alpha
// 200 the weight is min(128, 255 - 200) / 255, about 0.216, so red becomes 43.1 + 10, stored as
// 53. Alpha takes a weight of 1 and stays 128.
TEST(BlendOps, FactorsAndEquationsThroughTheStore) {
    for (const BlendCase& t : kCases) {
        // A new context for every row keeps state and pixels of one case out of the next.
        RasterContext r(t.sixteen ? Rgb565() : Argb8888());
        r.SetColor(0, 0, t.stored);
        SetBlend(r, t.srcRgb, t.dstRgb, t.srcAlpha, t.dstAlpha, t.equation, t.constant);
        DrawPixel(r, t.source);
        EXPECT_EQ(r.Color(0, 0), t.expected) << t.name << std::hex << ": got 0x" << r.Color(0, 0);
    }
}

namespace {

// The hook has the plain signature of the fetch it replaces, so its counter and the real function
// are kept outside it.
thread_local int t_fetches;
thread_local void (*t_realFetch)(SwColorBuffer*, int32_t, int32_t, float*);

// The draw record's single-pixel fetch, counted.
void CountingFetch(SwColorBuffer* record, int32_t x, int32_t y, float* out) {
    ++t_fetches;
    t_realFetch(record, x, y, out);
}

// The same factor pair serves both colour and alpha; reads tells whether a fetch is expected.
struct FetchCase {
    GLenum src, dst, equation;
    bool reads;
};

// Zero factors alone don't spare the fetch: the same pair reads under GL_FUNC_SUBTRACT and GL_MIN.
// GL_SRC_ALPHA_SATURATE reads because its weight depends on the stored alpha.
const FetchCase kFetchCases[] = {
    {GL_ZERO, GL_ZERO, GL_FUNC_ADD, false},
    {GL_SRC_ALPHA, GL_ZERO, GL_FUNC_ADD, false},
    {GL_CONSTANT_COLOR, GL_ZERO, GL_FUNC_ADD, false},
    {GL_ZERO, GL_ZERO, GL_FUNC_SUBTRACT, true},
    {GL_DST_COLOR, GL_ZERO, GL_FUNC_ADD, true},
    {GL_SRC_ALPHA_SATURATE, GL_ZERO, GL_FUNC_ADD, true},
    {GL_ONE, GL_ONE, GL_FUNC_ADD, true},
    {GL_ZERO, GL_ZERO, GL_MIN, true},
};

}  // namespace

// Destination factors both GL_ZERO under GL_FUNC_ADD need nothing stored,
// unless the source factor itself reads the destination.
TEST(BlendOps, SourceOnlyBlendsNeverReadTheBuffer) {
    for (const FetchCase& t : kFetchCases) {
        RasterContext r(Argb8888());
        // A grey that is not zero makes any share of the destination show up in the results
        // checked below.
        r.SetColor(0, 0, Argb(255, 90, 90, 90));
        SetBlend(r, t.src, t.dst, t.src, t.dst, t.equation);
        SwColorBuffer* record = r->swr.draw;
        // The real fetch must be saved before the hook goes in; saved afterwards, the hook would
        // call itself without end.
        t_realFetch = record->fetchPixel;
        record->fetchPixel = &CountingFetch;
        t_fetches = 0;
        const float colour[4] = {200, 100, 50, 102};
        DrawPixel(r, colour);
        // Only whether a fetch took place matters, not how many there were.
        EXPECT_EQ(t_fetches > 0, t.reads) << std::hex << t.src << " " << t.dst << " " << t.equation;
        if (t.src == GL_ZERO && t.dst == GL_ZERO && t.equation == GL_FUNC_ADD) {
            EXPECT_EQ(r.Color(0, 0), 0u) << "nothing of either colour remains";
        }
        if (t.src == GL_SRC_ALPHA && t.dst == GL_ZERO) {
            // Alpha is weighed by itself too: 102 * 0.4 = 40.8, stored as 41, while 200, 100 and
            // 50 give 80, 40 and 20.
            EXPECT_EQ(r.Color(0, 0), Argb(41, 80, 40, 20)) << "the source weighed by its alpha (0.4)";
        }
    }
}

// With blending off the stage reads and the per-pixel blend writes nothing,
// while the ops of the last blend state stay; GL_MIN and GL_MAX put the
// GL_ONE ops in all four words.
TEST(BlendOps, PickerKeepsOpsWhileOffAndForcesOneUnderMinMax) {
    RasterContext r(Argb8888());
    // Four different factors, so that a mix-up between source and destination or between colour
    // and alpha would pick a wrong op.
    SetBlend(r, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_DST_ALPHA, GL_ZERO, GL_FUNC_SUBTRACT);
    // A reference, so the checks below see what each later validation picks.
    const SwRasterState& s = r->swr;
    EXPECT_EQ(s.blendProc, &pixBlendFetchDest);
    EXPECT_EQ(s.blendPixelProc, &pixBlendSpan);
    EXPECT_EQ(s.blendSrcRgbOp, &pixBlendSrcAlpha);
    EXPECT_EQ(s.blendDstRgbOp, &pixBlendOneMinusSrcAlpha);
    EXPECT_EQ(s.blendSrcAlphaOp, &pixBlendAlphaDstAlpha);
    EXPECT_EQ(s.blendDstAlphaOp, &pixBlendAlphaZero);
    EXPECT_EQ(s.blendEquationOp, &pixBlendEquationSubtract);

    r.Disable(kEnableBlend);
    r.Validate();
    EXPECT_EQ(s.blendProc, &pixBlendFetchDest);
    EXPECT_EQ(s.blendPixelProc, &gcBlendPixelNoOp);
    EXPECT_EQ(s.blendSrcRgbOp, &pixBlendSrcAlpha) << "kept from the last blend state";
    EXPECT_EQ(s.blendEquationOp, &pixBlendEquationSubtract);
    // The 7 in the first component is neither the source's 1 nor the destination's 5, so a write
    // of either would be noticed.
    float out[4] = {7, 7, 7, 7};
    const float source[4] = {1, 2, 3, 4}, destination[4] = {5, 6, 7, 8};
    s.blendPixelProc(r.get(), source, destination, out);
    EXPECT_EQ(out[0], 7.0f);

    for (const GLenum equation : {GLenum{GL_MIN}, GLenum{GL_MAX}}) {
        // This also turns blending back on after the disable above. None of the factors is GL_ONE,
        // so the ops found below can only come from the equation.
        SetBlend(r, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_CONSTANT_ALPHA, GL_DST_ALPHA, equation);
        EXPECT_EQ(s.blendSrcRgbOp, &pixBlendOne);
        EXPECT_EQ(s.blendDstRgbOp, &pixBlendOne);
        EXPECT_EQ(s.blendSrcAlphaOp, &pixBlendAlphaOne);
        EXPECT_EQ(s.blendDstAlphaOp, &pixBlendAlphaOne);
        EXPECT_EQ(s.blendProc, &pixBlendFetchDest);
    }
}

// Only the per-pixel blend clamps: the source-only stage hands on a weighed
// colour above the range untouched, and the terms are never clamped before
// the equation (a subtraction of an overshooting term still lands inside).
TEST(BlendOps, OnlyThePerPixelBlendClamps) {
    RasterContext r(Argb8888());
    const float constant[4] = {0, 0, 0, 0.5f};
    SetBlend(r, GL_ONE, GL_ZERO, GL_ONE, GL_ZERO, GL_FUNC_ADD, constant);
    // Stops the test if another stage was picked, as the values below hold only for the
    // source-only one.
    ASSERT_EQ(r->swr.blendProc, &pixBlendSkipDestFetch);
    SwFragment f{kBias, kBias, 0, {300, -20, 10, 400}};
    float out[4];
    r->swr.blendProc(r.get(), r->swr.draw, &f, out);
    EXPECT_EQ(out[0], 300.0f);
    EXPECT_EQ(out[1], -20.0f);
    EXPECT_EQ(out[3], 400.0f);

    // The constant has to be passed again, or the call would clear it and the destination would
    // weigh nothing.
    SetBlend(r, GL_ONE, GL_CONSTANT_ALPHA, GL_ONE, GL_CONSTANT_ALPHA, GL_FUNC_SUBTRACT, constant);
    const float source[4] = {300, -20, 10, 400}, destination[4] = {100, 0, 40, 300};
    r->swr.blendPixelProc(r.get(), source, destination, out);
    // Clamping the source to 255 first would have given 255 - 50 = 205, so 250 shows that the
    // clamp comes after the equation.
    EXPECT_EQ(out[0], 250.0f) << "300 - 50";
    EXPECT_EQ(out[1], 0.0f) << "-20 raised to 0";
    EXPECT_EQ(out[2], 0.0f) << "10 - 20 raised to 0";
    EXPECT_EQ(out[3], 250.0f) << "400 - 150";
    const float big[4] = {600, 100, 10, 10};
    r->swr.blendPixelProc(r.get(), big, destination, out);
    EXPECT_EQ(out[0], 255.0f) << "550 lowered to the range";
}

// A colour-index context ignores GL_BLEND: the index (carried in the first
// component) is stored as it is, not added to what the buffer holds.
TEST(BlendOps, ColourIndexContextsStoreTheIndexUnblended) {
    SurfaceShape shape;
    shape.width = shape.height = 4;
    RasterContext r(shape);
    // Must be set before SetBlend validates, so that the choice of stages is made for an index
    // context.
    r->formatRecord.rgbaMode = 0;
    r.SetColor(0, 0, 0x400000);
    SetBlend(r, GL_ONE, GL_ONE, GL_ONE, GL_ONE, GL_FUNC_ADD);
    EXPECT_FALSE(r->swr.rasterFlags[0] & kSwRfBlend);
    const float index[4] = {5, 0, 0, 0};
    DrawPixel(r, index);
    // Index 5 lands in bits 16 to 23. Had GL_ONE, GL_ONE been applied, the stored 0x40 would have
    // been added and given 0x45. The mask leaves the top byte out of the check.
    EXPECT_EQ(r.Color(0, 0) & 0xFFFFFF, 0x050000u);
}
