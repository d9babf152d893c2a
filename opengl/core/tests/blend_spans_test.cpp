// The span blend forms against the per-pixel blend, the fast forms' clamp,
// the masked form's mask walk, where the span chain puts them, what a
// blended draw leaves in each buffer, and the alpha-test table.
#include "opengl/core/blend_spans.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "opengl/core/blend_procs.h"
#include "opengl/core/enables.h"
#include "opengl/core/errors.h"
#include "opengl/core/raster_ops.h"
#include "opengl/swpipe/tests/raster_fixture.h"
#include "opengl/textures/blend_ops.h"

namespace {

using hlxtest::kBias;
using hlxtest::RasterContext;
using hlxtest::SurfaceShape;

SurfaceShape Argb(int32_t width = 8, int32_t height = 4) {
    SurfaceShape s;
    s.width = width;
    s.height = height;
    s.alpha = true;
    return s;
}

void SetBlend(RasterContext& r, GLenum srcRgb, GLenum dstRgb, GLenum srcAlpha, GLenum dstAlpha,
              GLenum equation = GL_FUNC_ADD) {
    r->gl.blend = GcBlendState{srcRgb, srcAlpha, dstRgb, dstAlpha, equation, {0, 0, 0, 0}};
    r.Enable(kEnableBlend);
    r.Validate();
}

// Distance in floats between two non-negative values.
int64_t Ulps(float a, float b) {
    int32_t ia, ib;
    std::memcpy(&ia, &a, 4);
    std::memcpy(&ib, &b, 4);
    return std::llabs(static_cast<int64_t>(ia) - ib);
}

struct FastRow {
    const char* name;
    GLenum src, dst;
    SwSpanProc proc;
};
const FastRow kFastRows[] = {
    {"src alpha, one minus src alpha", GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, &gcSpanBlendSrcAlphaOneMinusSrcAlpha},
    {"one minus src alpha, src alpha", GL_ONE_MINUS_SRC_ALPHA, GL_SRC_ALPHA, &gcSpanBlendOneMinusSrcAlphaSrcAlpha},
    {"src alpha, zero", GL_SRC_ALPHA, GL_ZERO, &gcSpanBlendSrcAlphaZero},
    {"src alpha, one", GL_SRC_ALPHA, GL_ONE, &gcSpanBlendSrcAlphaOne},
};

}  // namespace

// Over a full span of random colours in range, each fast form gives what
// the per-pixel blend gives for the same pair on all four components, to
// within one float step; the general form gives it exactly.
TEST(BlendSpans, FastFormsMatchThePerPixelBlendOverRandomColours) {
    std::mt19937 random(2026);
    std::uniform_real_distribution<float> unit(0.0f, 255.0f);
    for (const FastRow& row : kFastRows) {
        SCOPED_TRACE(row.name);
        RasterContext r(Argb());
        SetBlend(r, row.src, row.dst, row.src, row.dst);
        EXPECT_EQ(gcPickSpanBlendProc(r.get()), row.proc);
        SwSpan& s = r->swr.span;
        s.length = kSwSpanMax;
        std::vector<std::array<float, 4>> expected(kSwSpanMax), source(kSwSpanMax);
        for (int32_t i = 0; i < kSwSpanMax; ++i) {
            for (int k = 0; k < 4; ++k) {
                s.colors[i][k] = source[i][k] = unit(random);
                s.destColors[i][k] = unit(random);
            }
            pixBlendSpan(r.get(), s.colors[i], s.destColors[i], expected[i].data());
        }
        EXPECT_FALSE(row.proc(r.get()));
        int64_t worst = 0;
        for (int32_t i = 0; i < kSwSpanMax; ++i)
            for (int k = 0; k < 4; ++k) worst = std::max(worst, Ulps(s.colors[i][k], expected[i][k]));
        EXPECT_LE(worst, 1);
        for (int32_t i = 0; i < kSwSpanMax; ++i) std::copy_n(source[i].data(), 4, s.colors[i]);
        EXPECT_FALSE(gcSpanApplyPixelProc(r.get()));
        for (int32_t i = 0; i < kSwSpanMax; ++i)
            for (int k = 0; k < 4; ++k) ASSERT_EQ(s.colors[i][k], expected[i][k]) << i << " " << k;
    }
}

// Only the additive form lowers a sum above the range, and it raises
// nothing; the others leave their results as they come (a = 1 here, so
// each is exactly source, destination or their sum).
TEST(BlendSpans, OnlyTheAdditiveFormClampsToTheRange) {
    struct Row {
        SwSpanProc proc;
        float source[4], dest[4], expected[4];
    };
    const Row kRows[] = {
        {&gcSpanBlendSrcAlphaOne, {200, 100, 0, 255}, {100, 100, 30, 255}, {255, 200, 30, 255}},
        {&gcSpanBlendSrcAlphaOne, {10, 0, 20, 255}, {0, 0, 0, 0}, {10, 0, 20, 255}},
        {&gcSpanBlendOneMinusSrcAlphaSrcAlpha, {1, 2, 3, 255}, {300, 400, 500, 600}, {300, 400, 500, 600}},
        {&gcSpanBlendSrcAlphaOneMinusSrcAlpha, {1, 2, 3, 255}, {300, 400, 500, 600}, {1, 2, 3, 255}},
        {&gcSpanBlendSrcAlphaZero, {40, 50, 60, 255}, {300, 400, 500, 600}, {40, 50, 60, 255}},
    };
    RasterContext r(Argb());
    SwSpan& s = r->swr.span;
    for (size_t n = 0; n < std::size(kRows); ++n) {
        SCOPED_TRACE(n);
        const Row& row = kRows[n];
        s.length = 1;
        std::copy_n(row.source, 4, s.colors[0]);
        std::copy_n(row.dest, 4, s.destColors[0]);
        EXPECT_FALSE(row.proc(r.get()));
        // a is 255 times the float reciprocal of 255: one within rounding.
        for (int k = 0; k < 4; ++k) EXPECT_NEAR(s.colors[0][k], row.expected[k], 1e-3) << k;
    }
}

// A masked span of 33 pixels under (GL_ONE, GL_ONE): 10 + 20 where the
// mask bit is set (the first pixel of a word in bit 31), 10 elsewhere; the
// second word's bits past pixel 32 belong to no pixel.
TEST(BlendSpans, MaskedFormBlendsOnlyLivePixels) {
    struct Row {
        uint32_t words[2];
        uint64_t blended;  // bit i: pixel i
    };
    const Row kRows[] = {
        {{0xFFFFFFFFu, 0}, 0xFFFFFFFFull},
        {{0x80000001u, 0x80000000u}, 1ull | 1ull << 31 | 1ull << 32},
        {{0, 0x80000000u}, 1ull << 32},
        {{0x40000000u, 0x7FFFFFFFu}, 1ull << 1},
    };
    RasterContext r(Argb());
    SetBlend(r, GL_ONE, GL_ONE, GL_ONE, GL_ONE);
    SwSpan& s = r->swr.span;
    for (size_t n = 0; n < std::size(kRows); ++n) {
        const Row& row = kRows[n];
        SCOPED_TRACE(n);
        s.length = 33;
        s.mask[0] = row.words[0];
        s.mask[1] = row.words[1];
        for (int32_t i = 0; i < 33; ++i)
            for (int k = 0; k < 4; ++k) {
                s.colors[i][k] = 10.0f;
                s.destColors[i][k] = 20.0f;
            }
        EXPECT_FALSE(gcSpanApplyPixelProcMasked(r.get()));
        for (int32_t i = 0; i < 33; ++i)
            EXPECT_EQ(s.colors[i][0], (row.blended >> i) & 1 ? 30.0f : 10.0f) << "pixel " << i;
    }
}

// The chain's blend stage: the masked list always takes the general masked
// form; the unmasked list the fast form of the pair, and the general form
// for another pair, a separate alpha pair or another equation (the fast
// forms weigh alpha by the colour pair and add).
TEST(BlendSpans, ChainTakesTheFormOfTheBlendState) {
    struct Row {
        const char* name;
        GLenum srcRgb, dstRgb, srcAlpha, dstAlpha, equation;
        SwSpanProc plain;
    };
    const Row kRows[] = {
        {"transparency", GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_FUNC_ADD,
         &gcSpanBlendSrcAlphaOneMinusSrcAlpha},
        {"additive", GL_SRC_ALPHA, GL_ONE, GL_SRC_ALPHA, GL_ONE, GL_FUNC_ADD, &gcSpanBlendSrcAlphaOne},
        {"modulate by alpha", GL_SRC_ALPHA, GL_ZERO, GL_SRC_ALPHA, GL_ZERO, GL_FUNC_ADD, &gcSpanBlendSrcAlphaZero},
        {"reversed", GL_ONE_MINUS_SRC_ALPHA, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_SRC_ALPHA, GL_FUNC_ADD,
         &gcSpanBlendOneMinusSrcAlphaSrcAlpha},
        {"one, one", GL_ONE, GL_ONE, GL_ONE, GL_ONE, GL_FUNC_ADD, &gcSpanApplyPixelProc},
        {"separate alpha pair", GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ZERO, GL_FUNC_ADD,
         &gcSpanApplyPixelProc},
        {"subtract", GL_SRC_ALPHA, GL_ONE, GL_SRC_ALPHA, GL_ONE, GL_FUNC_REVERSE_SUBTRACT, &gcSpanApplyPixelProc},
        {"max", GL_SRC_ALPHA, GL_ONE, GL_SRC_ALPHA, GL_ONE, GL_MAX, &gcSpanApplyPixelProc},
    };
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.name);
        RasterContext r(Argb());
        SetBlend(r, row.srcRgb, row.dstRgb, row.srcAlpha, row.dstAlpha, row.equation);
        const SwSpanChain& ch = r->swr.chain;
        int found = -1;
        for (uint32_t k = 0; k < ch.n; ++k)
            if (ch.masked[k] == &gcSpanApplyPixelProcMasked) found = static_cast<int>(k);
        ASSERT_GE(found, 0);
        EXPECT_EQ(ch.plain[found], row.plain);
        EXPECT_EQ(ch.plain[found + 1], &swStoreBlendedSpan);
    }
}

// A quad of (0, 1, 0.5, 0.5) over stored (200, 101, 0) and, in the back
// buffer, (0, 1, 255) under (GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA): each
// buffer blends with what it holds, a = 127.5 / 255 = 0.5, and the store
// rounds by adding one half and truncating. A scissor that starts inside
// the span puts the rest through the masked list.
TEST(BlendSpans, BlendedDrawMixesWithEachBuffersOwnColour) {
    struct Row {
        const char* name;
        int32_t scissorLeft;
    };
    for (const Row& row : {Row{"unmasked", 0}, Row{"masked by the scissor", 2}}) {
        SCOPED_TRACE(row.name);
        SurfaceShape shape;
        shape.width = 8;
        shape.height = 4;
        shape.doubleBuffer = true;
        RasterContext r(shape);
        r.FillColor(0xC86500);
        r.FillColor(0x0001FF, true);
        r->drawBuffer = GL_FRONT_AND_BACK;
        if (row.scissorLeft) r.Scissor(row.scissorLeft, 0, 8, 4);
        SetBlend(r, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        r.Rect(0, 0, 8, 4, 0.5f, 0.0f, 1.0f, 0.5f, 0.5f);
        // Front: R 0.5 x 200 = 100, G 127.5 + 50.5 = 178, B 63.75 -> 64.
        // Back: R 0, G 127.5 + 0.5 = 128, B 63.75 + 127.5 = 191.25 -> 191.
        EXPECT_EQ(r.Color(5, 2), 0x64B240u);
        EXPECT_EQ(r.Color(5, 2, true), 0x0080BFu);
        EXPECT_EQ(r.Color(0, 2), row.scissorLeft ? 0xC86500u : 0x64B240u);
    }
}

// Each of the eight functions at references 0, 0.5 and 1: with the default
// 256 entries and an alpha range of 255 the integer references are 0, 127
// and 255, and entry i passes when i compares so with the reference.
TEST(AlphaTable, EachFunctionAtEachReference) {
    struct Ref {
        float value;
        int32_t integer;
    };
    const Ref kRefs[] = {{0.0f, 0}, {0.5f, 127}, {1.0f, 255}};
    struct Function {
        GLenum function;
        bool (*holds)(int32_t i, int32_t r);
    };
    const Function kFunctions[] = {
        {GL_NEVER, [](int32_t, int32_t) { return false; }},
        {GL_LESS, [](int32_t i, int32_t r) { return i < r; }},
        {GL_EQUAL, [](int32_t i, int32_t r) { return i == r; }},
        {GL_LEQUAL, [](int32_t i, int32_t r) { return i <= r; }},
        {GL_GREATER, [](int32_t i, int32_t r) { return i > r; }},
        {GL_NOTEQUAL, [](int32_t i, int32_t r) { return i != r; }},
        {GL_GEQUAL, [](int32_t i, int32_t r) { return i >= r; }},
        {GL_ALWAYS, [](int32_t, int32_t) { return true; }},
    };
    RasterContext r(Argb());
    r.Enable(kEnableAlphaTest);
    for (const Function& f : kFunctions)
        for (const Ref& ref : kRefs) {
            SCOPED_TRACE(testing::Message() << std::hex << f.function << " at " << ref.value);
            r->gl.alphaFunction = f.function;
            r->gl.alphaReference = ref.value;
            r->gl.rasterOpsChanged |= kRasterOpsAlpha;
            r.Validate();
            const uint8_t* table = r->swr.alphaTable;
            ASSERT_NE(table, nullptr);
            ASSERT_EQ(r->swr.alphaTableBytes, 256u);
            for (int32_t i = 0; i < 256; ++i) ASSERT_EQ(table[i], f.holds(i, ref.integer) ? 1 : 0) << "entry " << i;
        }
}

// The table is filled again only when the alpha state changed: a pass
// with nothing changed keeps it as it is (a stray entry stays), a change
// of the reference refills it.
TEST(AlphaTable, RefilledOnlyWhenTheAlphaStateChanged) {
    RasterContext r(Argb());
    r.Enable(kEnableAlphaTest);
    r->gl.alphaFunction = GL_GREATER;
    r->gl.alphaReference = 0.0f;
    r.Validate();
    uint8_t* table = r->swr.alphaTable;
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table[0], 0);
    table[0] = 7;
    r->gl.rasterOpsChanged = 0;
    r.Validate();
    EXPECT_EQ(r->swr.alphaTable, table);
    EXPECT_EQ(table[0], 7);
    r->gl.alphaReference = 1.0f;
    r->gl.rasterOpsChanged |= kRasterOpsAlpha;
    r.Validate();
    EXPECT_EQ(r->swr.alphaTable, table);
    EXPECT_EQ(table[0], 0);
    EXPECT_EQ(table[255], 0);
}

namespace {
void* NoBlock(size_t) { return nullptr; }
}  // namespace

// A table that cannot be allocated: GL_OUT_OF_MEMORY once for the failure
// run, alpha-tested quads draw nothing, and the next build that gets the
// memory draws again.
TEST(AlphaTable, UnallocatableTableDropsAlphaTestedPixelsUntilARetrySucceeds) {
    RasterContext r(Argb(4, 4));
    auto* const realAlloc = r->ws.allocZeroed;
    r->ws.allocZeroed = &NoBlock;
    r.Enable(kEnableAlphaTest);
    r->gl.alphaFunction = GL_ALWAYS;
    r->gl.rasterOpsChanged |= kRasterOpsAlpha;
    r.Validate();
    r.Validate();
    EXPECT_EQ(gcGetError(), GLenum(GL_OUT_OF_MEMORY));
    EXPECT_EQ(gcGetError(), GLenum(GL_NO_ERROR));
    r.Rect(0, 0, 4, 4, 0.5f, 1, 1, 1, 1);
    EXPECT_EQ(r.Color(1, 1), 0u);
    r->ws.allocZeroed = realAlloc;
    r.Validate();
    EXPECT_EQ(gcGetError(), GLenum(GL_NO_ERROR));
    r.Rect(0, 0, 4, 4, 0.5f, 1, 1, 1, 1);
    EXPECT_EQ(r.Color(1, 1), 0xFFFFFFFFu);
}

// A blended quad whose viewport reaches past the window: the rows start
// outside the clip box and only the part inside is live. The stored colours
// are read for the live pixels alone (reading the dead ones would run
// before the first row's first byte), and every window pixel blends
// (0, 1, 0.5, 0.5) over (200, 101, 0) as an unclipped quad would:
// R 100, G 127.5 + 50.5 = 178, B 63.75 -> 64.
TEST(BlendSpans, ViewportPastTheWindowReadsOnlyTheWindowsPixels) {
    struct Row {
        const char* name;
        int32_t x0, y0, x1, y1;
        int32_t viewport[4];
    };
    const Row kRows[] = {
        {"past the left edge", -300, 0, 8, 4, {-300, 0, 308, 4}},
        {"far past the left edge", -2000, 0, 8, 4, {-2000, 0, 2008, 4}},
        {"past the right and top edges", 0, 0, 300, 300, {0, 0, 300, 300}},
        {"past every edge", -300, -300, 300, 300, {-300, -300, 600, 600}},
    };
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.name);
        RasterContext r(Argb());
        r.FillColor(0xC86500);
        r.Viewport(row.viewport[0], row.viewport[1], row.viewport[2], row.viewport[3]);
        SetBlend(r, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        ASSERT_FALSE(r->swr.span.viewportInside);
        r.Rect(static_cast<float>(row.x0), static_cast<float>(row.y0), static_cast<float>(row.x1),
               static_cast<float>(row.y1), 0.5f, 0.0f, 1.0f, 0.5f, 0.5f);
        for (int32_t j = 0; j < 4; ++j)
            for (int32_t i = 0; i < 8; ++i) EXPECT_EQ(r.Color(i, j) & 0xFFFFFF, 0x64B240u) << i << ", " << j;
    }
}

// With GL_COLOR_LOGIC_OP on, the logic op replaces blending in RGBA mode:
// (0, 1, 0.5, 0.5) stores as (0, 255, 128, 128), and XOR with the stored
// (200, 101, 0, 0) gives (200, 154, 128, 128), blended or not, through the
// unmasked and the masked list alike.
TEST(BlendSpans, LogicOpReplacesBlending) {
    for (const int32_t scissorLeft : {0, 2}) {
        SCOPED_TRACE(scissorLeft ? "masked by the scissor" : "unmasked");
        RasterContext r(Argb());
        r.FillColor(0x00C86500);
        if (scissorLeft) r.Scissor(scissorLeft, 0, 8, 4);
        r->gl.logicOp = GL_XOR;
        r.Enable(kEnableColorLogicOp);
        SetBlend(r, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        r.Rect(0, 0, 8, 4, 0.5f, 0.0f, 1.0f, 0.5f, 0.5f);
        EXPECT_EQ(r.Color(5, 2), 0x80C89A80u);
        EXPECT_EQ(r.Color(0, 2), scissorLeft ? 0x00C86500u : 0x80C89A80u);
    }
}
