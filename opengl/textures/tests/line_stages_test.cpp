// The line chain's stages called directly on host-memory buffers: the clip
// box, stipple, stencil and depth tests with their plain and masked forms,
// the 8-bit index and 5:6:5 stores, and the drivers that run a chain for
// one buffer, for both buffers and for wide lines.
#include "opengl/textures/line_stages.h"

#include <gtest/gtest.h>

#include <vector>

#include "opengl/core/enables.h"
#include "opengl/swpipe/tests/raster_fixture.h"

namespace {

using hlxtest::kBias;
using hlxtest::RasterContext;
using hlxtest::SurfaceShape;

SurfaceShape Shape(int32_t colorBits, int32_t depthBits = 0, bool separateStencil = false, bool doubleBuffer = false) {
    SurfaceShape s;
    s.colorBits = colorBits;
    s.depthBits = depthBits;
    s.separateStencil = separateStencil;
    s.doubleBuffer = doubleBuffer;
    return s;
}

struct Path {
    int32_t stepX, stepY, carryX, carryY;
    uint32_t error, errorStep;
};
constexpr Path kRight{1, 0, 1, 1, 0, 0};         // horizontal, left to right
constexpr Path kDiagonal{1, 1, 1, 1, 0, 0};      // one right and one up per pixel
constexpr Path kHalfSlope{1, 0, 1, 1, 0, 0x40000000u};  // up one pixel every second step

// A line span of n pixels from (x, y) before the bias.
void SetLine(RasterContext& r, int32_t x, int32_t y, int32_t n, const Path& p = kRight) {
    SwSpan& s = r->swr.span;
    s.x = x + kBias;
    s.y = y + kBias;
    s.length = n;
    s.stepX = p.stepX;
    s.stepY = p.stepY;
    s.carryX = p.carryX;
    s.carryY = p.carryY;
    s.error = p.error;
    s.errorStep = p.errorStep;
    s.dead = 0;
    s.target = r->swr.draw;
}

void SetBox(RasterContext& r, int32_t left, int32_t top, int32_t right, int32_t bottom) {
    int32_t* box = r->view.scissorRect;
    box[0] = left + kBias;
    box[1] = top + kBias;
    box[2] = right + kBias;
    box[3] = bottom + kBias;
}

void Colour(RasterContext& r, int32_t i, float red, float green = 0, float blue = 0) {
    float* c = r->swr.span.colors[i];
    c[0] = red;
    c[1] = green;
    c[2] = blue;
    c[3] = 255;
}

void Chain(RasterContext& r, std::vector<std::pair<SwSpanProc, SwSpanProc>> entries, uint32_t head = 0,
           uint32_t tail = ~0u) {
    SwLineChain& c = r->swr.lineChain;
    c.count = static_cast<uint32_t>(entries.size());
    for (uint32_t k = 0; k < c.count; ++k) {
        c.plain[k] = entries[k].first;
        c.masked[k] = entries[k].second;
    }
    c.head = head;
    c.tail = tail == ~0u ? c.count - 1 : tail;
}

uint32_t Rgb(uint32_t r, uint32_t g, uint32_t b) { return r << 11 | g << 5 | b; }

}  // namespace

// A line with both ends in the clip box passes without touching the mask;
// one whose last pixel leaves the box (found from its carries) is tested
// pixel by pixel.
TEST(LineStages, ClipBoxTestsOnlyLinesLeavingIt) {
    RasterContext r(Shape(16));
    r.Validate();
    SetBox(r, 1, 0, 9, 3);
    uint32_t* mask = r->swr.span.mask;
    mask[0] = 0x12345678;
    SetLine(r, 1, 0, 8);
    EXPECT_FALSE(swLineSpanClip(r.get()));
    EXPECT_EQ(mask[0], 0x12345678u) << "inside: the mask stays as it was";

    // Half slope from (1, 0): rows 0, 0, 1, 1, 2, 2, 3, 3; row 3 is outside.
    SetLine(r, 1, 0, 8, kHalfSlope);
    EXPECT_TRUE(swLineSpanClip(r.get()));
    EXPECT_EQ(mask[0], 0xFC000000u);
    EXPECT_FALSE(r->swr.span.dead);

    // Starting left of the box: the first pixel is killed.
    SetLine(r, 0, 1, 4);
    EXPECT_TRUE(swLineSpanClip(r.get()));
    EXPECT_EQ(mask[0], 0x70000000u);
    mask[0] = 0x50000000;  // a test before killed pixels 0 and 2
    EXPECT_FALSE(swLineSpanClipMasked(r.get()));
    EXPECT_EQ(mask[0], 0x50000000u & 0x70000000u);

    SetLine(r, 0, 5, 4);
    EXPECT_TRUE(swLineSpanClip(r.get()));
    EXPECT_TRUE(r->swr.span.dead) << "wholly outside";
}

// 0xAAAA with repeat 1 kills every other pixel from the first (bit 0 of the
// pattern is clear); repeat 3 kills runs of three; the bit and the counter
// run on into the next line.
TEST(LineStages, StippleFollowsPatternAndRepeat) {
    RasterContext r(Shape(16));
    r.Validate();
    SwSpan& s = r->swr.span;
    r->gl.line.stipplePattern = 0xAAAA;
    r->gl.line.stippleRepeat = 1;
    s.stippleBit = s.stippleCount = 0;
    SetLine(r, 0, 0, 8);
    EXPECT_TRUE(swLineSpanStipple(r.get()));
    EXPECT_EQ(s.mask[0], 0x55000000u);
    EXPECT_EQ(s.stippleBit, 8);

    r->gl.line.stippleRepeat = 3;
    s.stippleBit = s.stippleCount = 0;
    SetLine(r, 0, 0, 11);
    EXPECT_TRUE(swLineSpanStipple(r.get()));
    EXPECT_EQ(s.mask[0], 0x1C600000u) << "killed 0-2 and 6-8, alive 3-5 and 9-10";
    EXPECT_EQ(s.stippleBit, 3);
    EXPECT_EQ(s.stippleCount, 2);
    SetLine(r, 0, 1, 4);
    EXPECT_TRUE(swLineSpanStipple(r.get()));
    EXPECT_EQ(s.mask[0], 0x80000000u) << "the third pixel of bit 3's run, then bit 4's";

    // The masked form counts killed pixels too.
    s.stippleBit = s.stippleCount = 0;
    r->gl.line.stippleRepeat = 1;
    SetLine(r, 0, 0, 4);
    s.mask[0] = 0xA0000000;  // pixels 0 and 2 alive, both on clear pattern bits
    EXPECT_TRUE(swLineSpanStippleMasked(r.get()));
    EXPECT_EQ(s.mask[0], 0u);
    s.mask[0] = 0x50000000;
    s.stippleBit = 0;
    EXPECT_FALSE(swLineSpanStippleMasked(r.get()));
    EXPECT_EQ(s.mask[0], 0x50000000u);

    r->gl.line.stipplePattern = 0;
    SetLine(r, 0, 0, 4);
    EXPECT_TRUE(swLineSpanStipple(r.get()));
    EXPECT_TRUE(s.dead);
    r->gl.line.stipplePattern = 0xFFFF;
    SetLine(r, 0, 0, 40);
    EXPECT_FALSE(swLineSpanStipple(r.get())) << "nothing killed";
}

// A failing pixel takes the stencil-fail value and dies; a passing one
// keeps its value; the masked form leaves killed pixels alone. Both a byte
// buffer and the top byte of a 24-bit depth element, along a diagonal.
TEST(LineStages, StencilFailWritesTheFailValue) {
    for (const SurfaceShape& shape : {Shape(16, 0, true), Shape(16, 24)}) {
        RasterContext r(shape);
        r.Enable(kEnableStencilTest);
        r->gl.stencil[0] = GcStencilFace{GL_EQUAL, 5, 0xFF, 0xFF, GL_INCR, GL_KEEP, GL_KEEP};
        r.Validate();
        r.FillStencil(0);
        for (int32_t i = 0; i < 4; ++i) {
            if (shape.separateStencil) r.stencil_.address[i * r.stencil_.pitchPixels + i] = i == 2 ? 5 : 0;
        }
        if (!shape.separateStencil) {
            const uint32_t v = 5u << 24 | 0x123456;
            std::memcpy(r.depth_.address + (2 * r.depth_.pitchPixels + 2) * 4, &v, 4);
        }
        SwSpan& s = r->swr.span;
        SetLine(r, 0, 0, 4, kDiagonal);
        EXPECT_TRUE(swLineSpanStencilTest(r.get()));
        EXPECT_EQ(s.mask[0], 0x20000000u);
        EXPECT_EQ(r.Stencil(0, 0), 1);
        EXPECT_EQ(r.Stencil(1, 1), 1);
        EXPECT_EQ(r.Stencil(2, 2), 5);
        EXPECT_EQ(r.Stencil(3, 3), 1);
        EXPECT_EQ(r.Stencil(1, 0), 0) << "off the path";
        if (!shape.separateStencil) {
            EXPECT_EQ(r.Depth(2, 2) & 0xFFFFFF, 0x123456u);
        }

        s.mask[0] = 0x30000000;  // pixels 2 and 3 alive
        EXPECT_FALSE(swLineSpanStencilTestMasked(r.get()));
        EXPECT_EQ(s.mask[0], 0x20000000u);
        EXPECT_EQ(r.Stencil(0, 0), 1) << "killed before: untouched";
        EXPECT_EQ(r.Stencil(3, 3), 2);
    }
}

// Depth along a diagonal: each pixel compares at its own element; when all
// fail the chain ends before the store.
TEST(LineStages, DepthFailuresStopTheStore) {
    RasterContext r(Shape(16, 16));
    r.Enable(kEnableDepthTest);
    r.Validate();
    ASSERT_NE(r->swr.depthCompare, nullptr);
    SwSpan& s = r->swr.span;
    Chain(r, {{&swLineSpanDepthTest, &swLineSpanDepthTestMasked},
              {&swLineSpanStoreRgb16Flat, &swLineSpanStoreRgb16FlatMasked}});
    r->swr.lineChain.process = &swProcessLineSpan;

    r.FillDepth(0);
    SetLine(r, 0, 0, 4, kDiagonal);
    s.z = 0x80000000u;
    s.dz = s.dz32 = 0;
    Colour(r, 0, 31, 63, 31);
    r->swr.lineChain.process(r.get());
    EXPECT_TRUE(s.dead);
    for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(r.Color(i, i), 0u) << i;

    // Elements on the path at (0, 0) and (1, 1) pass (0xFFFF); (2, 2) and
    // (3, 3) hold 0x0100 and fail; z rises by 0x100 a pixel from 0x0800.
    r.FillDepth(0x0100);
    for (int32_t i = 0; i < 2; ++i) {
        const uint16_t v = 0xFFFF;
        std::memcpy(r.depth_.address + (i * r.depth_.pitchPixels + i) * 2, &v, 2);
    }
    SetLine(r, 0, 0, 4, kDiagonal);
    s.z = 0x08000000u;
    s.dz = 0x01000000;
    s.dz32 = 0x20000000;
    r->swr.lineChain.process(r.get());
    EXPECT_FALSE(s.dead);
    EXPECT_EQ(r.Color(0, 0), 0xFFFFu);
    EXPECT_EQ(r.Color(1, 1), 0xFFFFu);
    EXPECT_EQ(r.Color(2, 2), 0u);
    EXPECT_EQ(r.Depth(0, 0), 0x0800u);
    EXPECT_EQ(r.Depth(1, 1), 0x0900u);
    EXPECT_EQ(r.Depth(2, 2), 0x0100u);
}

// A 70-pixel line (three mask words) whose depth falls from 12 units of
// the buffer to the near plane: a step below one unit a pixel. Under
// GL_LESS against a buffer cleared to 1.0 every pixel passes and lights;
// none walks below 0 within its word, where it would wrap to the far plane.
TEST(LineStages, LineFallingToTheNearPlaneKeepsEveryPixel) {
    constexpr int32_t kLength = 70;
    for (const int32_t bits : {16, 24}) {
        SCOPED_TRACE(testing::Message() << bits << "-bit depth");
        SurfaceShape shape = Shape(16, bits);
        shape.width = kLength;
        RasterContext r(shape);
        r.Enable(kEnableDepthTest);
        r->gl.depthFunction = GL_LESS;
        r.Validate();
        ASSERT_NE(r->swr.depthCompare, nullptr);
        SwSpan& s = r->swr.span;
        Chain(r, {{&swLineSpanDepthTest, &swLineSpanDepthTestMasked},
                  {&swLineSpanStoreRgb16Flat, &swLineSpanStoreRgb16FlatMasked}});
        r.FillDepth(bits == 16 ? 0xFFFFu : 0xFFFFFFu);
        r.FillColor(0);
        SetLine(r, 0, 0, kLength);
        const int32_t unit = 1 << (32 - bits);
        s.z = static_cast<uint32_t>(12 * unit);
        s.dz = -(12 * unit) / kLength;
        s.dz32 = s.dz * 32;
        Colour(r, 0, 31, 63, 31);
        swProcessLineSpan(r.get());
        EXPECT_FALSE(s.dead);
        for (int32_t i = 0; i < kLength; ++i) {
            EXPECT_EQ(r.Color(i, 0), 0xFFFFu) << "pixel " << i;
            EXPECT_LE(r.Depth(i, 0) & ((1u << bits) - 1), 12u) << "pixel " << i;
        }
    }
}

namespace {

struct IndexCase {
    SwSpanProc store;
    float first, second;  // the indexes of pixels 0 and 1
    uint32_t expected[2];
};

}  // namespace

// Index stores write the low byte of the index rounded to nearest, after
// the dither offset (B + 0.5) / 16 - 0.5: 10.6 at window (0, 0) is 10.13125
// (10), at (1, 0) 10.63125 (11).
TEST(LineStages, IndexStoresRoundAndDither) {
    const IndexCase kCases[] = {
        {&swLineSpanStoreIndex8FlatDither, 10.6f, 99.0f, {10, 11}},
        {&swLineSpanStoreIndex8SmoothDither, 10.6f, 10.6f, {10, 11}},
        {&swLineSpanStoreIndex8Flat, 10.6f, 99.0f, {11, 11}},
        {&swLineSpanStoreIndex8Smooth, 10.4f, 300.0f, {10, 300 & 0xFF}},
    };
    for (const IndexCase& t : kCases) {
        RasterContext r(Shape(8));
        r.Validate();
        SetLine(r, 0, 0, 2);
        Colour(r, 0, t.first);
        Colour(r, 1, t.second);
        EXPECT_FALSE(t.store(r.get()));
        EXPECT_EQ(r.Color(0, 0), t.expected[0]);
        EXPECT_EQ(r.Color(1, 0), t.expected[1]);
    }
    RasterContext r(Shape(8));
    r.Validate();
    SetLine(r, 0, 0, 3);
    Colour(r, 0, 7);
    Colour(r, 1, 8);
    Colour(r, 2, 9);
    r->swr.span.mask[0] = 0xA0000000;
    r.FillColor(0xEE);
    swLineSpanStoreIndex8SmoothMasked(r.get());
    EXPECT_EQ(r.Color(0, 0), 7u);
    EXPECT_EQ(r.Color(1, 0), 0xEEu) << "killed: untouched";
    EXPECT_EQ(r.Color(2, 0), 9u) << "the colour of the third pixel, not the second";
}

// 5:6:5 stores round each channel to nearest (with the dither offset when
// dithering) and pack by the record's shifts.
TEST(LineStages, Rgb16StoresRoundDitherAndMask) {
    RasterContext r(Shape(16));
    r.Validate();
    SetLine(r, 0, 0, 2);
    Colour(r, 0, 10.4f, 20.6f, 30.2f);
    Colour(r, 1, 1.0f, 2.0f, 3.0f);
    swLineSpanStoreRgb16Smooth(r.get());
    EXPECT_EQ(r.Color(0, 0), Rgb(10, 21, 30));
    EXPECT_EQ(r.Color(1, 0), Rgb(1, 2, 3));
    swLineSpanStoreRgb16Flat(r.get());
    EXPECT_EQ(r.Color(1, 0), Rgb(10, 21, 30)) << "flat: the first colour everywhere";
    Colour(r, 1, 10.4f, 20.6f, 30.2f);
    swLineSpanStoreRgb16Dither(r.get());
    EXPECT_EQ(r.Color(0, 0), Rgb(10, 20, 30)) << "offset -0.46875";
    EXPECT_EQ(r.Color(1, 0), Rgb(10, 21, 30)) << "offset 0.03125";

    r.FillColor(0x1234);
    r->swr.span.mask[0] = 0x40000000;
    swLineSpanStoreRgb16FlatMasked(r.get());
    EXPECT_EQ(r.Color(0, 0), 0x1234u);
    EXPECT_EQ(r.Color(1, 0), Rgb(10, 21, 30));
    r->swr.span.mask[0] = 0x80000000;
    swLineSpanStoreRgb16DitherMasked(r.get());
    EXPECT_EQ(r.Color(0, 0), Rgb(10, 20, 30));
    swLineSpanStoreRgb16SmoothMasked(r.get());
    EXPECT_EQ(r.Color(0, 0), Rgb(10, 21, 30));
}

TEST(LineStages, DitherMatrixEntries) {
    const float kRows[4][4] = {{-0.46875f, 0.03125f, -0.34375f, 0.15625f},
                               {0.28125f, -0.21875f, 0.40625f, -0.09375f},
                               {-0.28125f, 0.21875f, -0.40625f, 0.09375f},
                               {0.46875f, -0.03125f, 0.34375f, -0.15625f}};
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) EXPECT_EQ(swLineDither[y * 4 + x], kRows[y][x]) << x << "," << y;
}

// Drawing into both buffers: the same pixels and colours land in each.
TEST(LineStages, BothBuffersReceiveTheSamePixels) {
    for (void (*driver)(GLContext*) : {&swProcessLineSpanBothBuffers, &swProcessLineSpanBothBuffersMasked}) {
        RasterContext r(Shape(16, 0, false, true));
        r.Validate();
        r->gl.line.stipplePattern = 0x0005;  // pixels 0 and 2
        r->gl.line.stippleRepeat = 1;
        r->swr.span.stippleBit = r->swr.span.stippleCount = 0;
        Chain(r, {{&swLineSpanStipple, &swLineSpanStippleMasked},
                  {&swLineSpanStoreRgb16Smooth, &swLineSpanStoreRgb16SmoothMasked}});
        SetLine(r, 0, 1, 4, kHalfSlope);
        for (int32_t i = 0; i < 4; ++i) Colour(r, i, static_cast<float>(i + 1), 0, 0);
        driver(r.get());
        for (const bool back : {false, true}) {
            EXPECT_EQ(r.Color(0, 1, back), Rgb(1, 0, 0)) << back;
            EXPECT_EQ(r.Color(1, 1, back), 0u) << back;
            EXPECT_EQ(r.Color(2, 2, back), Rgb(3, 0, 0)) << back;
            EXPECT_EQ(r.Color(3, 2, back), 0u) << back;
        }
        EXPECT_EQ(r->swr.span.colors[2][0], 3.0f) << "the line's colours stay";
    }
}

// A wide x-major line repeats one row further up per run; the masked
// driver stipples once and gives every run the same pattern.
TEST(LineStages, WideLinesRepeatAcrossTheMajorDirection) {
    RasterContext r(Shape(16));
    r.Validate();
    SwSpan& s = r->swr.span;
    Chain(r, {{&swLineSpanStipple, &swLineSpanStippleMasked},
              {&swLineSpanStoreRgb16Flat, &swLineSpanStoreRgb16FlatMasked}},
          1);
    r->gl.line.stipplePattern = 0x0006;  // pixels 1 and 2
    r->gl.line.stippleRepeat = 1;
    s.stippleBit = s.stippleCount = 0;
    SetLine(r, 0, 0, 4);
    s.widthCount = 3;
    s.yMajor = 0;
    Colour(r, 0, 5, 6, 7);
    swProcessLineSpanWideMasked(r.get());
    EXPECT_EQ(s.stippleBit, 4) << "one line's worth of pattern";
    for (int32_t y = 0; y < 3; ++y) {
        EXPECT_EQ(r.Color(0, y), 0u) << y;
        EXPECT_EQ(r.Color(1, y), Rgb(5, 6, 7)) << y;
        EXPECT_EQ(r.Color(2, y), Rgb(5, 6, 7)) << y;
        EXPECT_EQ(r.Color(3, y), 0u) << y;
    }
    EXPECT_EQ(r.Color(1, 3), 0u) << "three runs only";
    EXPECT_EQ(s.y, kBias) << "the start is put back";

    // A mask the caller set serves every run of a chain without a stipple.
    r.FillColor(0);
    Chain(r, {{&swLineSpanStoreRgb16Flat, &swLineSpanStoreRgb16FlatMasked}});
    SetLine(r, 0, 0, 4);
    s.widthCount = 2;
    s.mask[0] = 0x90000000;  // pixels 0 and 3
    swProcessLineSpanWideMasked(r.get());
    for (int32_t y = 0; y < 2; ++y) {
        EXPECT_EQ(r.Color(0, y), Rgb(5, 6, 7)) << y;
        EXPECT_EQ(r.Color(1, y), 0u) << y;
        EXPECT_EQ(r.Color(3, y), Rgb(5, 6, 7)) << y;
    }

    // y-major: columns side by side, the whole chain run each time.
    r.FillColor(0);
    Chain(r, {{&swLineSpanClip, &swLineSpanClipMasked},
              {&swLineSpanStoreRgb16Flat, &swLineSpanStoreRgb16FlatMasked}});
    SetBox(r, 0, 0, 2, 16);
    SetLine(r, 0, 0, 2, Path{0, 1, 1, 1, 0, 0});
    s.widthCount = 3;
    s.yMajor = 1;
    swProcessLineSpanWide(r.get());
    EXPECT_EQ(r.Color(0, 1), Rgb(5, 6, 7));
    EXPECT_EQ(r.Color(1, 1), Rgb(5, 6, 7));
    EXPECT_EQ(r.Color(2, 1), 0u) << "the third column is outside the box";
}

// The short driver switches to the masked forms after the first kill and
// stops once nothing is left.
TEST(LineStages, ShortDriverSwitchesToMaskedForms) {
    RasterContext r(Shape(16, 16));
    r.Enable(kEnableDepthTest);
    r.Validate();
    SwSpan& s = r->swr.span;
    Chain(r, {{&swLineSpanClip, &swLineSpanClipMasked},
              {&swLineSpanDepthTest, &swLineSpanDepthTestMasked},
              {&swLineSpanStoreRgb16Flat, &swLineSpanStoreRgb16FlatMasked}});
    r.FillDepth(0xFFFF);
    SetBox(r, 2, 0, 16, 16);
    SetLine(r, 0, 0, 5);
    s.z = 0x80000000u;
    s.dz = s.dz32 = 0;
    Colour(r, 0, 1, 2, 3);
    swProcessLineSpanSimple(r.get());
    EXPECT_EQ(r.Color(1, 0), 0u) << "outside the box";
    EXPECT_EQ(r.Color(2, 0), Rgb(1, 2, 3));
    EXPECT_EQ(r.Depth(1, 0), 0xFFFFu) << "the depth test skipped it";
    EXPECT_EQ(r.Depth(4, 0), 0x8000u);

    r.FillColor(0);
    SetBox(r, 8, 0, 16, 16);
    SetLine(r, 0, 0, 5);
    swProcessLineSpanSimple(r.get());
    EXPECT_TRUE(s.dead);
    EXPECT_EQ(r.Color(2, 0), 0u);
}

// With 4 stencil bits the tables hold 16 entries: a stored byte with higher
// bits set (never cleared) is tested by its stencil bits alone.
TEST(LineStages, StencilIndexesOnlyItsBits) {
    RasterContext r(Shape(16, 0, true));
    r.Enable(kEnableStencilTest);
    r->gl.stencil[0] = GcStencilFace{GL_EQUAL, 5, 0xF, 0xF, GL_ZERO, GL_KEEP, GL_KEEP};
    r.Validate();
    SwStencilBuffer& st = r->swr.stencil;
    swFreeStencilTables(&st);
    st.bits = 4;
    swBuildStencilTables(r.get(), &st);
    ASSERT_NE(st.tables[kSwStencilTest], nullptr);
    r.FillStencil(0xF5);
    r.stencil_.address[1] = 0xF3;
    SetLine(r, 0, 0, 2);
    EXPECT_TRUE(swLineSpanStencilTest(r.get()));
    EXPECT_EQ(r->swr.span.mask[0], 0x80000000u);
    EXPECT_EQ(r.Stencil(0, 0), 0xF5);
    EXPECT_EQ(r.Stencil(1, 0), 0) << "GL_ZERO on failure";
}
