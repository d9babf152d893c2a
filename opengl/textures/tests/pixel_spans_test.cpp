// The framebuffer ends of the pixel paths on host-memory surfaces: writers
// drawing the rows a source row covers (unit, zoomed, mirrored), the byte
// writers' tables, stencil stores masked to the stencil bits, and the
// colour, depth and stencil readers.
#include "opengl/textures/pixel_spans.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "opengl/swpipe/tests/raster_fixture.h"
#include "opengl/textures/pixel_state.h"

namespace {

using hlxtest::kBias;
using hlxtest::RasterContext;
using hlxtest::SurfaceShape;

// A writer's descriptor for the source row at drawable row `row` covering
// the destination columns from `col`.
PixelXferDesc Row(int32_t col, int32_t row, int32_t width, float zoomY = 1.0f, int32_t rows = 1) {
    // Fields not assigned below stay value-initialised, so a caller of a zooming writer has to
    // point zoomSteps at its own array, which must outlive the write.
    PixelXferDesc d{};
    d.width = width;
    d.columns = width;
    d.startCol = col + kBias;
    d.endCol = col + kBias + width;
    d.xStep = 1;
    // Only the vertical direction follows the zoom. A test that mirrors horizontally has to set
    // xStep itself.
    d.yStep = zoomY > 0 ? 1 : -1;
    d.zoomY = zoomY;
    d.startRow = row + kBias;
    // The raster position sits at the centre of the row, half a unit above startRow: row 3 gives
    // startRow kBias + 3 and rasterY kBias + 3.5.
    d.rasterY = static_cast<float>(row + kBias) + 0.5f;
    d.rows = rows;
    return d;
}

SurfaceShape Shape(int32_t bits, bool alpha = false, int32_t depth = 0, bool stencil = false) {
    SurfaceShape s;
    s.colorBits = bits;
    s.alpha = alpha;
    s.depthBits = depth;
    s.separateStencil = stencil;
    return s;
}

}  // namespace

TEST(PixelSpans, UnitWritersDrawOneColumnPerSourcePixel) {
    RasterContext c(Shape(32));
    const float span[] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255};
    // Three pixels from column 2 cover columns 2 to 4, so column 5 and row 4 are checked below for
    // spill.
    PixelXferDesc d = Row(2, 3, 3);
    pixWriteRgba(c.get(), &d, span, nullptr);
    EXPECT_EQ(c.Color(2, 3), 0xFF0000u);
    EXPECT_EQ(c.Color(3, 3), 0x00FF00u);
    EXPECT_EQ(c.Color(4, 3), 0x0000FFu);
    EXPECT_EQ(c.Color(5, 3), 0u);
    EXPECT_EQ(c.Color(2, 4), 0u);
    EXPECT_EQ(d.rows, 0);
    // Adding the zoom of 1 to rasterY takes it from 3.5 to 4.5 past the bias, which lies in row 4.
    EXPECT_EQ(d.startRow, kBias + 4) << "the cursor moves to the row the next source row starts on";

    // Mirrored: leftwards and downwards.
    PixelXferDesc m = Row(10, 8, 2, -1.0f);
    m.xStep = -1;
    m.rasterY = static_cast<float>(8 + kBias) + 0.5f;
    pixWriteRgba(c.get(), &m, span, nullptr);
    EXPECT_EQ(c.Color(10, 8), 0xFF0000u);
    EXPECT_EQ(c.Color(9, 8), 0x00FF00u);
    EXPECT_EQ(c.Color(11, 8), 0u);
    // With a y zoom of -1 the raster position goes from 8.5 to 7.5, so the next source row starts
    // on row 7.
    EXPECT_EQ(m.startRow, kBias + 7);
}

TEST(PixelSpans, ZoomingWritersFillEachPixelsRun) {
    RasterContext c(Shape(32));
    const float span[] = {10, 0, 0, 0, 20, 0, 0, 0, 30, 0, 0, 0};
    // One run length per source pixel: 2 + 1 + 3 fills six columns, 1 to 6, from a three-pixel
    // source.
    std::array<uint16_t, 3> steps{2, 1, 3};
    PixelXferDesc d = Row(1, 1, 3, 2.0f, 4);
    d.zoomSteps = steps.data();
    pixWriteRgbaZoom(c.get(), &d, span, nullptr);
    // Indexed by drawable column. Columns 0 and 7 lie just outside the runs and must stay clear.
    const uint32_t expected[] = {0, 10, 10, 20, 30, 30, 30, 0};
    for (int32_t y : {1, 2})
        for (int32_t x = 0; x < 8; ++x) EXPECT_EQ(c.Color(x, y) >> 16, expected[x]) << x << ", " << y;
    EXPECT_EQ(c.Color(1, 3), 0u) << "two destination rows for a y zoom of 2";
    // The raster position goes from 1.5 to 3.5, which covers rows 1 and 2 and leaves two of the
    // four rows to draw.
    EXPECT_EQ(d.rows, 2);

    // A source row below one destination row writes nothing.
    PixelXferDesc s = Row(1, 6, 3, 0.25f, 3);
    // From 6.5 a zoom of 0.25 reaches only 6.75, still inside row 6, so no row is covered and the
    // count stays at 3.
    s.zoomSteps = steps.data();
    pixWriteRgbaZoom(c.get(), &s, span, nullptr);
    EXPECT_EQ(s.rows, 3);
    EXPECT_EQ(c.Color(1, 6), 0u);

    // A cursor already past the row's target (going up) writes nothing
    // either, rather than the rows left.
    PixelXferDesc past = Row(1, 9, 3, 1.0f, 4);
    past.zoomSteps = steps.data();
    // The target is 7.5 + 1 = 8.5, row 8, while startRow is already 9. The distance is -1, and a
    // writer that took it for a large count would fill all four remaining rows, 9 to 12, which the
    // loop below checks.
    past.rasterY = static_cast<float>(7 + kBias) + 0.5f;
    pixWriteRgbaZoom(c.get(), &past, span, nullptr);
    EXPECT_EQ(past.rows, 4);
    for (int32_t y = 9; y < 13; ++y) EXPECT_EQ(c.Color(1, y), 0u) << y;
}

TEST(PixelSpans, ByteWritersTakeTheCurrentTables) {
    RasterContext c(Shape(32, true));
    std::vector<float> red(256), green(256), blue(256), alpha(256);
    // Each table has a different shape, so a component looked up in the wrong one gives a wrong
    // byte. Alpha is 128 at entry 255 alone, which tells that entry from the others.
    for (int i = 0; i < 256; ++i) {
        red[i] = static_cast<float>(i);
        green[i] = static_cast<float>(255 - i);
        blue[i] = static_cast<float>(i / 2);
        alpha[i] = i == 255 ? 128.0f : 7.0f;
    }
    // The context is handed bare pointers into the local vectors, so these must stay alive and
    // unresized until both writes are done.
    PixelLookupTables& t = c->pixelDerived.tables;
    t.curRed = red.data();
    t.curGreen = green.data();
    t.curBlue = blue.data();
    t.curAlpha = alpha.data();
    const uint8_t rgb[] = {200, 100, 50};
    PixelXferDesc d = Row(0, 0, 1);
    pixFindDirectWriter(PixDirectWriter::RgbBytes, false)(c.get(), &d, rgb, nullptr);
    // Red 200 stays 0xC8, green 100 becomes 155 (0x9B), blue 50 becomes 25 (0x19), and the absent
    // alpha becomes 128 (0x80).
    EXPECT_EQ(c.Color(0, 0), 0x80C89B19u) << "GL_RGB takes alpha from entry 255 of the alpha table";
    const uint8_t rgba[] = {1, 2, 4, 9};
    d = Row(1, 0, 1);
    pixFindDirectWriter(PixDirectWriter::RgbaBytes, false)(c.get(), &d, rgba, nullptr);
    // Here alpha comes from the source byte: 9 looks up 7. Green 2 becomes 253 (0xFD) and blue 4
    // becomes 2.
    EXPECT_EQ(c.Color(1, 0), 0x0701FD02u);
}

TEST(PixelSpans, StencilWritesAreMaskedAndSkipTheTests) {
    RasterContext c(Shape(32, false, 16, true));
    c.Enable(kEnableStencilTest);
    // GL_NEVER fails every fragment, so any value that reaches the stencil buffer shows that the
    // write did not go through the test.
    c->gl.stencil[0].function = GL_NEVER;
    c.Validate();
    const float values[] = {300.0f, 7.0f, 255.0f};
    PixelXferDesc d = Row(2, 2, 3);
    pixWriteStencil(c.get(), &d, values, nullptr);
    // 300 does not fit in eight bits; the mask keeps 300 - 256 = 44 where clamping would give 255.
    EXPECT_EQ(c.Stencil(2, 2), 300 & 0xFF);
    EXPECT_EQ(c.Stencil(3, 2), 7);
    EXPECT_EQ(c.Stencil(4, 2), 255);
    EXPECT_EQ(c.Color(2, 2), 0u) << "no fragment";

    // Outside the clip box nothing is stored.
    c.Scissor(0, 0, 3, 16);
    c.Validate();
    d = Row(2, 5, 3);
    pixWriteStencil(c.get(), &d, values, nullptr);
    EXPECT_EQ(c.Stencil(2, 5), 300 & 0xFF);
    EXPECT_EQ(c.Stencil(3, 5), 0);
}

TEST(PixelSpans, DepthReadersScaleTheElementsAndTheSpanFormStopsAtOne) {
    RasterContext c(Shape(32, false, 24));
    const uint32_t elements[] = {0xFFFFFF, 0xFFFFFE, 0x800000, 0};
    for (int32_t i = 0; i < 4; ++i) {
        const uint32_t v = elements[i];
        std::memcpy(c.depth_.address + i * 4, &v, 4);
    }
    PixelXferDesc d{};
    d.readX = kBias;
    d.readY = kBias;
    d.width = 4;
    float plain[4], span[4];
    pixReadDepth(c.get(), &d, nullptr, plain);
    pixReadDepthSpan(c.get(), &d, nullptr, span);
    // The reader has to multiply by this same rounded reciprocal for the exact comparison to hold.
    // In single precision 0xFFFFFE times it rounds to 1.0, while dividing by 16777215 would give
    // about 0.99999994.
    const float inverse = 1.0f / 16777215.0f;
    for (int32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(plain[i], static_cast<float>(elements[i]) * inverse) << i;
        EXPECT_LE(span[i], 1.0f) << i;
        EXPECT_EQ(span[i], std::min(plain[i], 1.0f)) << i;
    }
    uint32_t raw[4];
    pixReadDepthRaw(c.get(), &d, nullptr, raw);
    EXPECT_EQ(raw[0], 0xFFFFFF00u) << "24-bit depths fill the top of the word";
    // The element is shifted up by eight bits: 0x800000 becomes 0x80000000.
    EXPECT_EQ(raw[2], 0x80000000u);
}

TEST(PixelSpans, ColourAndStencilReadersFollowTheSteps) {
    RasterContext c(Shape(32, false, 16, true));
    // Column x holds red 16x and stencil x + 1, so each value read back names the column it came
    // from.
    for (int32_t x = 0; x < 6; ++x) {
        c.SetColor(x, 1, static_cast<uint32_t>(x * 16) << 16);
        c.stencil_.address[1 * c.stencil_.pitchPixels + x] = static_cast<uint8_t>(x + 1);
    }
    PixelXferDesc d{};
    d.readX = kBias;
    d.readY = kBias + 1;
    d.width = 3;
    // Starting at column 0, the steps visit columns 0, 2 and 5. The last step follows the last
    // pixel and does not affect the result.
    std::array<uint16_t, 3> steps{2, 3, 1};
    d.zoomSteps = steps.data();
    float rgba[12];
    pixReadRgbaZoomSteps(c.get(), &d, nullptr, rgba);
    EXPECT_EQ(rgba[0], 0.0f);
    EXPECT_EQ(rgba[4], 32.0f) << "x moved by the first step, 2";
    EXPECT_EQ(rgba[8], 80.0f);
    EXPECT_EQ(rgba[11], 255.0f) << "a buffer without alpha reads full alpha";
    // The descriptor still carries its steps, but the span form ignores them and reads columns 0,
    // 1 and 2.
    pixReadRgbaSpan(c.get(), &d, nullptr, rgba);
    EXPECT_EQ(rgba[4], 16.0f);
    EXPECT_EQ(rgba[8], 32.0f);
    float stencil[3];
    pixReadStencil(c.get(), &d, nullptr, stencil);
    // Columns 2 and 5 hold 3 and 6.
    EXPECT_EQ(stencil[1], 3.0f);
    EXPECT_EQ(stencil[2], 6.0f);
    pixReadStencilSpan(c.get(), &d, nullptr, stencil);
    EXPECT_EQ(stencil[2], 3.0f);

    // A row running off the drawable reads nothing beyond it (the row's
    // padding holds a colour to catch it).
    c.SetColor(16, 1, 0xFF0000u);
    // Columns 14 to 17 are asked for; wide[8] and wide[12] are the reds of columns 16 and 17. The
    // array starts uninitialised, so the zeros have to be written by the reader.
    d.readX = kBias + 14;
    d.width = 4;
    d.zoomSteps = nullptr;
    float wide[16];
    pixReadRgbaSpan(c.get(), &d, nullptr, wide);
    EXPECT_EQ(wide[8], 0.0f);
    EXPECT_EQ(wide[12], 0.0f);
}
