// The span chain: how it is built from the raster state, the clip stage's
// mask words, the polygon stipple, and the switch from plain to masked procs.
#include <gtest/gtest.h>

#include <cstring>

#include "opengl/core/enables.h"
#include "opengl/swpipe/raster.h"
#include "opengl/swpipe/span_wide.h"
#include "opengl/swpipe/tests/raster_fixture.h"

namespace {

using hlxtest::kBias;
using hlxtest::RasterContext;
using hlxtest::SurfaceShape;

void SetSpan(RasterContext& r, int32_t x, int32_t y, int32_t n) {
    SwSpan& s = r->swr.span;
    s.x = x + kBias;
    s.y = y + kBias;
    s.length = n;
    s.dead = 0;
    s.target = r->swr.draw;
}

}  // namespace

// A span starting 3 pixels left of the clip box: the first three pixels
// are killed (0x1FFFFFFF), a 40-pixel span uses two words with only 8 bits
// of the second; a span wholly outside is dead at once.
TEST(SpanChain, ClipStageWritesTheMaskWords) {
    RasterContext r(SurfaceShape{64, 8});
    r.Scissor(10, 0, 40, 8);
    r.Validate();
    ASSERT_EQ(r->swr.chain.plain[0], &swSpanClip) << "the viewport reaches past the scissor box";
    struct Row {
        int32_t x, length;
        bool answer, dead;
        int32_t newLength;
        uint32_t word0, word1;
    };
    const Row kRows[] = {
        {7, 40, true, false, 40, 0x1FFFFFFFu, 0xFF000000u},
        {7, 32, true, false, 32, 0x1FFFFFFFu, 0},
        {12, 8, false, false, 8, 0, 0},
        {40, 20, false, false, 10, 0, 0},
        {0, 10, true, true, 10, 0, 0},
        {50, 4, true, true, 4, 0, 0},
    };
    for (const Row& row : kRows) {
        SCOPED_TRACE(testing::Message() << "x " << row.x << " length " << row.length);
        SetSpan(r, row.x, 0, row.length);
        std::memset(r->blocks.spanMask, 0, 8);
        EXPECT_EQ(swSpanClip(r.get()), row.answer);
        EXPECT_EQ(r->swr.span.dead != 0, row.dead);
        EXPECT_EQ(r->swr.span.length, row.newLength);
        if (!row.answer || row.dead) continue;
        EXPECT_EQ(r->blocks.spanMask[0], row.word0);
        if (row.length > 32) {
            EXPECT_EQ(r->blocks.spanMask[1], row.word1);
        }
    }
}

// Through the whole chain: the clipped span stores only its visible pixels.
TEST(SpanChain, ClippedSpanStoresTheVisiblePart) {
    RasterContext r(SurfaceShape{64, 2});
    r.Scissor(10, 0, 40, 2);
    r.Validate();
    SetSpan(r, 7, 1, 40);
    for (int k = 0; k < 4; ++k) r->swr.span.color[k] = 255.0f;
    r->swr.chain.process(r.get());
    for (int32_t i = 0; i < 64; ++i) EXPECT_EQ(r.Color(i, 1), (i >= 10 && i < 47) ? 0xFFFFFFu : 0u) << i;
}

// The polygon stipple: row y mod 32, rotated by x mod 32; a zero row kills
// the span; a top-down drawable counts rows from its top.
TEST(SpanChain, PolygonStippleSelectsRowAndColumn) {
    for (bool flip : {false, true}) {
        SurfaceShape surface{64, 32};
        surface.flipY = flip;
        RasterContext r(surface);
        r.Enable(kEnablePolygonStipple);
        for (int32_t row = 0; row < 32; ++row) {
            // Row k has pixel k (from the left of a 32-pixel group) on, row 5 none.
            const uint32_t word = row == 5 ? 0 : 0x80000000u >> row;
            for (int b = 0; b < 4; ++b) r->gl.polygon.stipple[row * 4 + b] = static_cast<uint8_t>(word >> (24 - 8 * b));
        }
        r.Validate();
        r.Rect(0, 0, 64, 32, 0.5f);
        for (int32_t j = 0; j < 32; ++j) {
            const int32_t row = flip ? 31 - j : j;
            for (int32_t i = 0; i < 64; ++i)
                ASSERT_EQ(r.Color(i, j), (row != 5 && i % 32 == row) ? 0xFFFFFFu : 0u) << flip << ": " << i << "," << j;
        }
    }
}

// The chain order the raster state asks for.
TEST(SpanChain, BuiltInTheOrderTheStateNeeds) {
    SurfaceShape surface{8, 8};
    surface.depthBits = 24;
    struct Row {
        const char* name;
        uint32_t enables;
        std::vector<SwSpanProc> plain;
    };
    const std::vector<Row> kRows = {
        {"plain", 0, {&swSpanShadeRgbaSmooth, &swFlushCurrentSpan}},
        {"depth first, then shading", kEnableDepthTest, {&swSpanDepthTest, &swSpanShadeRgbaSmooth, &swFlushCurrentSpan}},
        {"stencil and depth", kEnableDepthTest | kEnableStencilTest,
         {&swSpanStencilTest, &swSpanDepthStencil, &swSpanShadeRgbaSmooth, &swFlushCurrentSpan}},
        {"alpha test moves depth after it", kEnableDepthTest | kEnableAlphaTest,
         {&swSpanShadeRgbaSmooth, &swSpanAlphaTest, &swSpanDepthTest, &swFlushCurrentSpan}},
        {"stipple before the tests", kEnablePolygonStipple | kEnableStencilTest,
         {&swSpanPolygonStipple, &swSpanStencilTest, &swSpanStencilDepthPass, &swSpanShadeRgbaSmooth, &swFlushCurrentSpan}},
        {"colour sum", kEnableColorSum,
         {&swSpanShadeRgbaSmooth, &swSpanShadeSecondarySmooth, &swSpanColorSum, &swFlushCurrentSpan}},
    };
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.name);
        RasterContext r(surface);
        // The plain forms, which the rows name; the vector forms take their
        // places (a colour stage may join the store) and are compared with
        // them byte for byte in their own test.
        r->swr.spanWidth = kSwSpanWidthPlain;
        r.Enable(row.enables);
        r.Validate();
        const SwSpanChain& ch = r->swr.chain;
        ASSERT_EQ(ch.n, row.plain.size());
        // The store stage is the draw record's span store (its whole-pixel
        // form here: nothing blends and every colour bit is written).
        for (uint32_t k = 0; k < ch.n; ++k)
            EXPECT_EQ(ch.plain[k], row.plain[k] == &swFlushCurrentSpan ? r->swr.draw->storeSpan : row.plain[k]) << k;
        EXPECT_EQ(ch.m, ch.n);
        EXPECT_EQ(ch.process, &swProcessSpan);
    }
}

// The whole-pixel span store serves only a buffer written in full without
// blend or logic op; anything that reads or keeps stored bits takes the
// per-pixel store.
TEST(SpanChain, WholePixelStoreOnlyWhereNothingIsKeptOrRead) {
    struct Row {
        const char* name;
        int32_t bits;
        void (*change)(RasterContext&);
        bool whole;
    };
    const Row kRows[] = {
        {"16 bits", 16, [](RasterContext&) {}, true},
        {"16 bits dithered", 16, [](RasterContext& r) { r.Enable(kEnableDither); }, true},
        {"24 bits", 24, [](RasterContext&) {}, true},
        {"32 bits", 32, [](RasterContext&) {}, true},
        {"green masked", 32, [](RasterContext& r) { r->gl.colorMask[1] = 0; }, false},
        {"logic op", 16, [](RasterContext& r) { r.Enable(kEnableColorLogicOp); }, false},
        {"blend", 32, [](RasterContext& r) { r.Enable(kEnableBlend); }, false},
    };
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.name);
        SurfaceShape surface{8, 8};
        surface.colorBits = row.bits;
        RasterContext r(surface);
        row.change(r);
        r.Validate();
        const SwSpanChain& ch = r->swr.chain;
        ASSERT_GT(ch.n, 0u);
        const SwSpanProc store = ch.plain[ch.n - 1];
        EXPECT_EQ(store != &swFlushCurrentSpan && store != &swStoreBlendedSpan, row.whole);
    }
}
