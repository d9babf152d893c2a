// The colour store at 8 (3:3:2), 16 (5:6:5), 24 and 32 bits: ordered
// dither, packing with clamping, write masks, GL_NONE, the sixteen logic
// ops, visible-rectangle clipping of spans and clears, and GL_FRONT_AND_BACK.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <vector>

#include "opengl/core/enables.h"
#include "opengl/swpipe/raster.h"
#include "opengl/swpipe/tests/raster_fixture.h"

namespace {

using hlxtest::kBias;
using hlxtest::RasterContext;
using hlxtest::SurfaceShape;

SurfaceShape Bits(int32_t bits, int32_t w = 8, int32_t h = 8) {
    SurfaceShape s;
    s.colorBits = bits;
    s.width = w;
    s.height = h;
    return s;
}

// Stores one span of `n` pixels of `colour` (buffer units) at (x, y) through the chain.
void Span(RasterContext& r, int32_t x, int32_t y, int32_t n, const float* colour) {
    SwSpan& s = r->swr.span;
    s.x = x + kBias;
    s.y = y + kBias;
    s.length = n;
    for (int k = 0; k < 4; ++k) {
        s.color[k] = colour[k];
        s.dcolor[k] = 0.0f;
    }
    s.target = r->swr.draw;
    r->swr.chain.process(r.get());
}

}  // namespace

// Red 10.5 (buffer units) on 5:6:5 with dither: the 4 x 4 matrix decides
// between 10 and 11 (10.5 + (D - 7.5) / 16 rounds to 11 from D = 8 on).
TEST(ColorStore, SixteenBitDitherFollowsTheMatrix) {
    RasterContext r(Bits(16, 4, 4));
    r.Enable(kEnableDither);
    r.Validate();
    ASSERT_TRUE(r->swr.rasterFlags[0] & kSwRfDither);
    const float colour[4] = {10.5f, 0, 0, 255};
    for (int32_t y = 0; y < 4; ++y) Span(r, 0, y, 4, colour);
    const uint32_t kExpected[4][4] = {{10, 11, 10, 11}, {11, 10, 11, 10}, {10, 11, 10, 11}, {11, 10, 11, 10}};
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 4; ++x) EXPECT_EQ(r.Color(x, y) >> 11, kExpected[y][x]) << x << "," << y;
}

// Dither is a 16- and 8-bit matter: 24 and 32 bits round to nearest.
// (Green stays clear of a half: where the nearest integer is a tie the
// depths' stores differ, as the block test below shows.)
TEST(ColorStore, DeepBuffersNeverDither) {
    for (int32_t bits : {24, 32}) {
        RasterContext r(Bits(bits, 4, 4));
        r.Enable(kEnableDither);
        r.Validate();
        EXPECT_FALSE(r->swr.rasterFlags[0] & kSwRfDither);
        const float colour[4] = {10.4f, 10.6f, 200.49f, 255};
        for (int32_t y = 0; y < 4; ++y) Span(r, 0, y, 4, colour);
        for (int32_t y = 0; y < 4; ++y)
            for (int32_t x = 0; x < 4; ++x) EXPECT_EQ(r.Color(x, y) & 0xFFFFFF, 0x0A0BC8u) << bits;
    }
}

// A 4 x 4 block written in full at 16 and 24 bits, by span and by clear,
// with dither on and off. The 16-bit whole-pixel forms take the nearest
// integer (ties to even), after adding (D - 7.5) / 16 with dither (D the
// ordered-dither matrix entry); the 16-bit clear without dither is the
// per-pixel store's, truncating after adding one half; the 24-bit span and
// clear take the nearest integer and never dither, even with the dither bit
// set on the buffer. Red 10.53125 meets a tie at D = 7 (10.5: 10), where
// (2D + 1) / 32 and truncation would give 11.
TEST(ColorStore, WholePixelFormsRoundAsTheirDepthSays) {
    enum Path { kSpan, kClear };
    using Block = std::array<std::array<uint8_t, 4>, 4>;
    constexpr uint8_t kRed16[4][4] = {{10, 11, 10, 11}, {11, 10, 11, 10}, {10, 11, 10, 11}, {11, 10, 11, 10}};
    constexpr uint8_t kGreen16[4][4] = {{20, 20, 20, 20}, {21, 20, 21, 20}, {20, 20, 20, 20}, {21, 20, 21, 20}};
    constexpr uint8_t kBlue16[4][4] = {{0, 0, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 0}, {1, 0, 1, 0}};
    auto all = [](uint8_t v) {
        Block a{};
        for (auto& row : a) row.fill(v);
        return a;
    };
    struct Case {
        const char* name;
        int32_t bits;
        Path path;
        bool dither;       // GL_DITHER
        bool forceDither;  // the dither bit set on the buffer whatever validation says
        float colour[3];   // buffer units
        std::array<Block, 3> expected;  // red, green, blue by row and column
    };
    auto block = [](const uint8_t (&m)[4][4]) {
        Block a{};
        for (int j = 0; j < 4; ++j)
            for (int i = 0; i < 4; ++i) a[j][i] = m[j][i];
        return a;
    };
    const Case cases[] = {
        {"16 span dither", 16, kSpan, true, false, {10.53125f, 20.25f, 0.2f}, {block(kRed16), block(kGreen16), block(kBlue16)}},
        {"16 clear dither", 16, kClear, true, false, {10.53125f, 20.25f, 0.2f}, {block(kRed16), block(kGreen16), block(kBlue16)}},
        {"16 span plain", 16, kSpan, false, false, {10.5f, 20.5f, 3.5f}, {all(10), all(20), all(4)}},
        {"16 clear plain", 16, kClear, false, false, {10.5f, 20.5f, 3.5f}, {all(11), all(21), all(4)}},
        {"24 span plain", 24, kSpan, false, false, {10.5f, 11.5f, 200.49f}, {all(10), all(12), all(200)}},
        {"24 span dither", 24, kSpan, true, false, {10.5f, 11.5f, 200.49f}, {all(10), all(12), all(200)}},
        {"24 span dither bit", 24, kSpan, true, true, {10.5f, 11.5f, 200.49f}, {all(10), all(12), all(200)}},
        {"24 clear plain", 24, kClear, false, false, {10.5f, 11.5f, 200.49f}, {all(10), all(12), all(200)}},
        {"24 clear dither", 24, kClear, true, false, {10.5f, 11.5f, 200.49f}, {all(10), all(12), all(200)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RasterContext r(Bits(c.bits, 4, 4));
        if (c.dither) r.Enable(kEnableDither);
        r.Validate();
        ASSERT_EQ((r->swr.rasterFlags[0] & kSwRfDither) != 0, c.dither && c.bits == 16);
        if (c.forceDither) r->swr.rasterFlags[0] |= kSwRfDither;
        const float limits[3] = {c.bits == 16 ? 31.0f : 255.0f, c.bits == 16 ? 63.0f : 255.0f,
                                 c.bits == 16 ? 31.0f : 255.0f};
        if (c.path == kSpan) {
            const float colour[4] = {c.colour[0], c.colour[1], c.colour[2], 255};
            for (int32_t y = 0; y < 4; ++y) Span(r, 0, y, 4, colour);
        } else {
            for (int k = 0; k < 3; ++k) {
                r->gl.rop.clearColor[k] = c.colour[k] / limits[k];
                ASSERT_EQ(r->gl.rop.clearColor[k] * limits[k], c.colour[k]) << "clear colour " << k << " not exact";
            }
            r->swr.draw->clear(r->swr.draw);
        }
        const int32_t shifts[3] = {c.bits == 16 ? 11 : 16, c.bits == 16 ? 5 : 8, 0};
        for (int32_t y = 0; y < 4; ++y)
            for (int32_t x = 0; x < 4; ++x)
                for (int k = 0; k < 3; ++k)
                    EXPECT_EQ((r.Color(x, y) >> shifts[k]) & static_cast<uint32_t>(limits[k]), c.expected[k][y][x])
                        << "component " << k << " at " << x << "," << y;
    }
}

// Packing by component masks at every depth, with components clamped to
// their range before they are shifted (an overshoot never reaches a neighbour).
TEST(ColorStore, PacksEachDepthAndClampsBeforeShifting) {
    struct Row {
        int32_t bits;
        bool alpha;
        float colour[4];
        uint32_t packed;
    };
    const Row kRows[] = {
        {8, false, {7, 3, 3, 255}, 0xEF},           {8, false, {9.6f, -2, 1, 0}, 0xE1},
        {16, false, {31, 0, 31, 0}, 0xF81F},        {16, false, {40, 70, -5, 0}, 0xFFE0},
        {24, false, {0x12, 0x34, 0x56, 0}, 0x123456}, {24, false, {300, 0, 0, 0}, 0xFF0000},
        {32, false, {0x12, 0x34, 0x56, 0x78}, 0x00123456}, {32, true, {0x12, 0x34, 0x56, 0x78}, 0x78123456},
        {32, true, {256, -1, 1e9f, 511}, 0xFFFF00FF},
    };
    for (const Row& row : kRows) {
        SurfaceShape surface = Bits(row.bits, 4, 4);
        surface.alpha = row.alpha;
        RasterContext r(surface);
        r.Validate();
        Span(r, 1, 2, 1, row.colour);
        EXPECT_EQ(r.Color(1, 2), row.packed) << row.bits << " bits " << row.colour[0];
    }
}

// A 24-bit surface keeps rows of (3W + 3) & ~3 bytes, blue first; a
// colour mask without green keeps green.
TEST(ColorStore, TwentyFourBitLayoutAndWriteMask) {
    RasterContext r(Bits(24, 5, 3));
    r.FillColor(0x0A0B0C);
    r->gl.colorMask[1] = 0;
    r.Validate();
    EXPECT_TRUE(r->swr.rasterFlags[0] & kSwRfMaskedColor);
    r.Rect(0, 0, 5, 3, 0.5f, 1.0f, 1.0f, 1.0f);
    const uint8_t* row1 = r.front_.address + ((5 * 3 + 3) & ~3);
    EXPECT_EQ(row1[0], 0xFF) << "blue in byte 0";
    EXPECT_EQ(row1[1], 0x0B) << "green kept";
    EXPECT_EQ(row1[2], 0xFF) << "red in byte 2";
    for (int32_t j = 0; j < 3; ++j)
        for (int32_t i = 0; i < 5; ++i) ASSERT_EQ(r.Color(i, j), 0xFF0BFFu);
}

TEST(ColorStore, DrawBufferNoneKeepsEveryPixel) {
    for (int32_t bits : {8, 16, 24, 32}) {
        RasterContext r(Bits(bits, 4, 4));
        r.FillColor(0x5A);
        r->drawBuffer = GL_NONE;
        r.Validate();
        r.Rect(0, 0, 4, 4, 0.5f);
        for (int32_t j = 0; j < 4; ++j)
            for (int32_t i = 0; i < 4; ++i) ASSERT_EQ(r.Color(i, j), 0x5Au) << bits;
    }
}

// The sixteen logic ops on 5:6:5, source 0xF81F over 0x07E5, and XOR of red
// over 0x00123456 at 32 bits.
TEST(ColorStore, LogicOpsCombineSourceAndStored) {
    const uint32_t s = 0xF81F, d = 0x07E5, all = 0xFFFF;
    struct Row {
        GLenum op;
        uint32_t result;
    };
    const Row kRows[] = {
        {GL_CLEAR, 0},           {GL_AND, s & d},           {GL_AND_REVERSE, s & ~d & all}, {GL_COPY, s},
        {GL_AND_INVERTED, ~s & d}, {GL_NOOP, d},            {GL_XOR, s ^ d},               {GL_OR, s | d},
        {GL_NOR, ~(s | d) & all}, {GL_EQUIV, ~(s ^ d) & all}, {GL_INVERT, ~d & all},        {GL_OR_REVERSE, (s | ~d) & all},
        {GL_COPY_INVERTED, ~s & all}, {GL_OR_INVERTED, (~s | d) & all}, {GL_NAND, ~(s & d) & all}, {GL_SET, all},
    };
    for (const Row& row : kRows) {
        RasterContext r(Bits(16, 4, 4));
        r.FillColor(d);
        r.Enable(kEnableColorLogicOp);
        r->gl.logicOp = row.op;
        r.Validate();
        const float colour[4] = {31, 0, 31, 0};
        Span(r, 0, 0, 4, colour);
        EXPECT_EQ(r.Color(2, 0), row.result) << std::hex << row.op;
    }
    RasterContext r(Bits(32, 4, 4));
    r.FillColor(0x00123456);
    r.Enable(kEnableColorLogicOp | kEnableBlend);
    r->gl.logicOp = GL_XOR;
    r.Validate();
    r.Rect(0, 0, 4, 4, 0.5f, 1, 0, 0);
    EXPECT_EQ(r.Color(1, 1), 0x00ED3456u);
}

// With visible rectangles a span across a boundary writes only the visible
// pixels, each at its own position.
TEST(ColorStore, SpansAcrossAClipBoundaryWriteOnlyVisiblePixels) {
    for (int32_t bits : {16, 24, 32}) {
        RasterContext r(Bits(bits, 16, 4));
        r.SetClipRects({RECT{0, 0, 5, 4}, RECT{9, 1, 16, 3}});
        r.Validate();
        ASSERT_TRUE(r->swr.rasterFlags[0] & kSwRfClipRects);
        r.Rect(0, 0, 16, 4, 0.5f);
        const uint32_t white = bits == 16 ? 0xFFFFu : 0xFFFFFFu;
        for (int32_t j = 0; j < 4; ++j)
            for (int32_t i = 0; i < 16; ++i) {
                const bool visible = i < 5 || (i >= 9 && j >= 1 && j < 3);
                ASSERT_EQ(r.Color(i, j) & white, visible ? white : 0u) << bits << ": " << i << "," << j;
            }
    }
}

// A clear walks the visible rectangles inside the scissor box.
TEST(ColorStore, ScissoredClearOfASharedBufferStaysInBoth) {
    RasterContext r(Bits(32, 12, 8));
    r.SetClipRects({RECT{0, 0, 6, 8}, RECT{6, 4, 12, 8}});
    r.Scissor(2, 2, 8, 4);
    r->gl.rop.clearColor[0] = 0x12 / 255.0f;
    r->gl.rop.clearColor[1] = 0x34 / 255.0f;
    r->gl.rop.clearColor[2] = 0x56 / 255.0f;
    r.Validate();
    r->swr.draw->clear(r->swr.draw);
    for (int32_t j = 0; j < 8; ++j)
        for (int32_t i = 0; i < 12; ++i) {
            const bool visible = i < 6 || j >= 4;
            const bool scissored = i >= 2 && i < 10 && j >= 2 && j < 6;
            ASSERT_EQ(r.Color(i, j), visible && scissored ? 0x00123456u : 0u) << i << "," << j;
        }
}

// GL_FRONT_AND_BACK stores the same fragments into both buffers.
TEST(ColorStore, FrontAndBackStoresBoth) {
    SurfaceShape surface = Bits(16, 4, 4);
    surface.doubleBuffer = true;
    RasterContext r(surface);
    r->drawBuffer = GL_FRONT_AND_BACK;
    r.Validate();
    EXPECT_EQ(r->swr.drawBits, kSwBufferFront | kSwBufferBack);
    r.Rect(0, 0, 4, 2, 0.5f, 0, 1, 0);
    for (bool back : {false, true}) {
        EXPECT_EQ(r.Color(1, 1, back), 0x07E0u);
        EXPECT_EQ(r.Color(1, 3, back), 0u);
    }
}

// A layer-plane context writes under the index write mask, whatever the
// colour write mask says: on 3:3:2 white over 0 with index mask 0x1C and
// every colour mask off sets the green bits alone.
TEST(ColorStore, LayerPlaneWritesUnderTheIndexMask) {
    RasterContext r(Bits(8, 4, 4));
    r->layerContext = 1;
    r->gl.indexMask = 0x1C;
    for (uint8_t& m : r->gl.colorMask) m = 0;
    r.Validate();
    r.Rect(0, 0, 4, 4, 0.5f, 7.0f, 7.0f, 3.0f);
    for (int32_t j = 0; j < 4; ++j)
        for (int32_t i = 0; i < 4; ++i) ASSERT_EQ(r.Color(i, j), 0x1Cu) << i << "," << j;
}

// The span store writes n colours along the row from x through the pixel
// store (here 32-bit XRGB, one half added and truncated); n = 0 writes
// nothing. The chain's flush hands the current span to it.
TEST(ColorStore, SpanStoreWritesEachColourAlongTheRow) {
    RasterContext r(Bits(32, 8, 2));
    r.FillColor(0x010203);
    SwColorBuffer* b = r->swr.draw;
    ASSERT_EQ(b->storeColors, &swStoreSpanColors);
    const float colours[3][4] = {{255, 0, 0, 0}, {0, 127.6f, 0, 0}, {0, 0, 9.4f, 0}};
    EXPECT_FALSE(b->storeColors(b, 2 + kBias, 1 + kBias, colours, 3));
    EXPECT_FALSE(b->storeColors(b, 0 + kBias, 0 + kBias, colours, 0));
    const uint32_t expected[8] = {0x010203, 0x010203, 0xFF0000, 0x008000, 0x000009, 0x010203, 0x010203, 0x010203};
    for (int32_t i = 0; i < 8; ++i) {
        EXPECT_EQ(r.Color(i, 1), expected[i]) << i;
        EXPECT_EQ(r.Color(i, 0), 0x010203u) << i;
    }
}

namespace {
thread_local std::vector<bool> t_blendSeenByValidation;
void RecordBlendAtValidation(GLContext* c) { t_blendSeenByValidation.push_back((c->gl.enables & kEnableBlend) != 0); }
}  // namespace

// GL_RETURN's row store on ARGB with blending on (GL_ONE, GL_ONE over
// 0x10101010): each component is value x its return scale, held to
// [0, 255], and written unblended; GL_BLEND is off for the rows (the back
// end validates with it off, then with it on again) and on afterwards.
TEST(ColorStore, AccumulationReturnStoresScaledClampedUnblendedValues) {
    SurfaceShape shape = Bits(32, 4, 2);
    shape.alpha = true;
    RasterContext r(shape);
    r.FillColor(0x10101010u);
    r->gl.blend = GcBlendState{GL_ONE, GL_ONE, GL_ONE, GL_ONE, GL_FUNC_ADD, {0, 0, 0, 0}};
    r.Enable(kEnableBlend);
    r.Validate();
    SwColorBuffer* b = r->swr.draw;
    ASSERT_EQ(b->returnSpan, &swStoreAccumReturnSpan);
    const float scales[4] = {1.0f, 0.5f, 0.25f, 2.0f};
    std::copy_n(scales, 4, r->swr.accum.reciprocal);
    r->backend.validateState = &RecordBlendAtValidation;
    t_blendSeenByValidation.clear();
    // value 2: factors 2, 1, 0.5, 4.
    const int16_t row[12] = {100, 200, 300, -50, -1, 0, 127, 50, 200, 1000, 0, 100};
    b->returnSpan(b, 0 + kBias, 1 + kBias, row, 2.0f, 3);
    // (200, 200, 150, 0); (0, 0, 63.5 -> 64, 200); (255, 255, 0, 255).
    EXPECT_EQ(r.Color(0, 1), 0x00C8C896u);
    EXPECT_EQ(r.Color(1, 1), 0xC8000040u);
    EXPECT_EQ(r.Color(2, 1), 0xFFFFFF00u);
    EXPECT_EQ(r.Color(3, 1), 0x10101010u);
    EXPECT_EQ(r.Color(0, 0), 0x10101010u);
    EXPECT_TRUE(r->gl.enables & kEnableBlend);
    EXPECT_TRUE(r->swr.rasterFlags[0] & kSwRfBlend);
    EXPECT_EQ(t_blendSeenByValidation, (std::vector<bool>{false, true}));
}
