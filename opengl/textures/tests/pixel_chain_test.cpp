// Stage chains and row runners on host-memory surfaces: rectangles drawn
// zoomed, mirrored and clipped, the byte writers' tables, rows wider than
// the scratch spans and the zoom-step array, reads of colour and depth,
// copies, and memory conversions. Each transfer is set up the way the
// rectangle commands do it: set-up, store modes, clip, layout, chain, runner.
#include "opengl/textures/pixel_chain.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "opengl/core/enables.h"
#include "opengl/swpipe/tests/raster_fixture.h"
#include "opengl/textures/pixel_layout.h"
#include "opengl/textures/pixel_state.h"
#include "opengl/textures/pixel_transfer.h"
#include "opengl/textures/textures.h"

namespace {

using hlxtest::kBias;
using hlxtest::RasterContext;
using hlxtest::SurfaceShape;

// The defaults give a 32-bit colour surface with no depth buffer and no separate stencil; fields
// not set here keep the defaults of SurfaceShape.
SurfaceShape Shape(int32_t width, int32_t height, int32_t bits = 32, int32_t depth = 0, bool stencil = false) {
    SurfaceShape s;
    s.width = width;
    s.height = height;
    s.colorBits = bits;
    s.depthBits = depth;
    s.separateStencil = stencil;
    return s;
}

// Owns a raster context and runs whole pixel transfers on it. Tests that change enables or
// transfer scales call Refresh before the next Draw, because the byte tables and validated pixel
// state are derived from them; Raster and Zoom write their values straight into the context.
class PixelHost {
public:
    explicit PixelHost(const SurfaceShape& shape) : c(shape) {
        // The window epsilon of the bias, as the first make-current sets it.
        c->windowEpsilon = std::ldexp(1.0f, -11);
        // Derived from the epsilon above, so the two must change together: 0.5 - 2^-11 =
        // 0.49951171875.
        c->gl.conv.windowHalfMinusEpsilon = 0.5f - c->windowEpsilon;
        pixInitPixelTransfer(c.get());
        // Rows are packed with no padding, so a two-pixel GL_RGB row is exactly 6 bytes and the
        // tests can use plain arrays as images.
        c->textures.unpack.alignment = c->textures.pack.alignment = 1;
        Refresh();
        Raster(0, 0);
    }
    // The body runs before the member c is destroyed, so the context still exists while its pixel
    // maps are freed.
    ~PixelHost() { pixFreePixelMaps(c.get()); }

    // What validation derives before a rectangle command runs.
    void Refresh() {
        c.Validate();
        pixBuildUbyteTables(c.get());
        pixValidatePixelState(c.get());
    }
    // Places the raster position directly in window coordinates, with no vertex transform. kBias
    // is added because the context stores window positions biased, and valid is set by hand.
    void Raster(float x, float y) {
        GcRasterPosition& r = c->gl.raster;
        r.window[0] = x + kBias;
        r.window[1] = y + kBias;
        r.window[2] = 0.0f;
        r.valid = 1;
    }
    void Zoom(float x, float y) {
        c->pixelTransfer.zoomX = x;
        c->pixelTransfer.zoomY = y;
    }
    // Each step works on the descriptor left by the one before, so the order is fixed: the clip
    // may end the draw, the address and chain come next, and the runner is picked from the
    // finished descriptor.
    void Draw(int32_t width, int32_t height, GLenum format, GLenum type, const void* pixels) {
        PixelXferDesc d{};
        pixSetupDrawPixels(c.get(), &d, width, height, format, type, pixels);
        pixSetupUnpack(c.get(), &d, false);
        // A rectangle that is clipped away returns here, leaving stages at the value of the
        // previous draw, or -1 if there was none.
        if (!pixClipDrawRect(c.get(), &d)) return;
        pixStoreAddress(&d);
        // The two trailing null pointers are the reader and writer, which the chain builder fills
        // in where an end of the transfer is the framebuffer.
        PixelChainRequest q{kPixFromMemory, kPixToFramebuffer, kPixPurposeDraw, 1, nullptr, nullptr};
        pixBuildStageChain(c.get(), &d, &q);
        stages = d.stageCount;
        pixPickDrawRunner(&d)(c.get(), &d);
    }
    // The counterpart of Draw: the framebuffer is the source and the address worked out after the
    // clip is the client's. Client pixels outside the drawable are not written.
    void Read(int32_t x, int32_t y, int32_t width, int32_t height, GLenum format, GLenum type, void* pixels) {
        PixelXferDesc d{};
        pixSetupReadPixels(c.get(), &d, x, y, width, height, format, type, pixels);
        if (!pixClipReadRect(c.get(), &d)) return;
        pixDestAddress(&d);
        PixelChainRequest q{kPixFromFramebuffer, kPixToMemory, kPixPurposeRead, 1, nullptr, nullptr};
        pixBuildStageChain(c.get(), &d, &q);
        // Kept so that a test can check which span reader the chain builder chose.
        reader = q.reader;
        pixPickReadRunner(&d)(c.get(), &d);
    }
    // Red of drawable pixel (x, y) of a 32-bit surface.
    uint32_t Red(int32_t x, int32_t y) const { return (c.Color(x, y) >> 16) & 0xFF; }

    RasterContext c;
    int32_t stages = -1;
    PixSpanProc reader = nullptr;
};

// An RGBA image whose pixel (i, j) has red = 10 * j + i + 1.
std::vector<uint8_t> Numbered(int32_t width, int32_t height) {
    std::vector<uint8_t> v(static_cast<size_t>(width) * height * 4);
    for (int32_t j = 0; j < height; ++j)
        for (int32_t i = 0; i < width; ++i) {
            uint8_t* p = &v[(static_cast<size_t>(j) * width + i) * 4];
            // The value wraps at 256, so in row 0 column 254 holds 255, column 255 holds 0 and
            // column 256 holds 1. Rows share values once an image is wider than 10: column 10 of
            // row 0 and column 0 of row 1 both hold 11.
            p[0] = static_cast<uint8_t>(10 * j + i + 1);
            p[1] = p[2] = 0;
            p[3] = 255;
        }
    return v;
}

}  // namespace

TEST(PixelChain, ZoomedMirroredAndClippedRectangles) {
    // Expected red per drawable pixel of rows 0-3, columns 0-7 (0: untouched).
    struct Case {
        const char* name;
        float x, y, zx, zy;
        int32_t width, height;
        // Entries left out of an initialiser are zero, so a short row also states that the
        // remaining pixels stay untouched.
        uint32_t red[4][8];
    };
    // In the mirrored case the raster position is 5, so source columns 0, 1, 2 land on drawable
    // columns 4, 3, 2 and read 3, 2, 1 from the left. In the case starting at -2, source columns 0
    // and 1 fall outside and column 2, red 3, lands on drawable column 0.
    const Case cases[] = {
        {"unzoomed", 1, 1, 1, 1, 3, 2, {{0}, {0, 1, 2, 3}, {0, 11, 12, 13}}},
        {"zoom 2 doubles", 1, 0, 2, 2, 2, 2, {{0, 1, 1, 2, 2}, {0, 1, 1, 2, 2}, {0, 11, 11, 12, 12}, {0, 11, 11, 12, 12}}},
        // Pixel centres x + 0.5 fall in the odd source columns; the rows'
        // epsilon puts the first row's centre in source row 0.
        {"zoom 0.5 drops every other column and row", 0, 0, 0.5f, 0.5f, 4, 4, {{2, 4}, {22, 24}}},
        {"zoom 0 draws nothing", 1, 1, 0, 1, 3, 2, {}},
        {"(-1, 1) mirrors left of the raster position", 5, 0, -1, 1, 3, 1, {{0, 0, 3, 2, 1}}},
        {"starting left of the clip box", -2, 0, 1, 1, 4, 1, {{3, 4}}},
        {"zoom 3 by 1 rows", 0, 0, 3, 1, 2, 1, {{1, 1, 1, 2, 2, 2}}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // A new surface for each case, so pixels drawn by one case cannot satisfy or spoil the
        // next.
        PixelHost h(Shape(8, 8));
        h.Raster(k.x, k.y);
        h.Zoom(k.zx, k.zy);
        const std::vector<uint8_t> image = Numbered(k.width, k.height);
        h.Draw(k.width, k.height, GL_RGBA, GL_UNSIGNED_BYTE, image.data());
        for (int32_t y = 0; y < 4; ++y)
            for (int32_t x = 0; x < 8; ++x) EXPECT_EQ(h.Red(x, y), k.red[y][x]) << x << ", " << y;
        // No case reaches beyond row 3, so row 4 shows any row drawn too far.
        for (int32_t x = 0; x < 8; ++x) EXPECT_EQ(h.Red(x, 4), 0u);
    }
}

TEST(PixelChain, TopDownDrawablesDrawUpright) {
    SurfaceShape s = Shape(8, 8);
    s.flipY = true;
    PixelHost h(s);
    // Buffer row 5 from the top; a positive y zoom goes down the buffer rows.
    h.Raster(2, 5);
    const std::vector<uint8_t> image = Numbered(1, 3);
    h.Draw(1, 3, GL_RGBA, GL_UNSIGNED_BYTE, image.data());
    EXPECT_EQ(h.Red(2, 4), 1u);
    EXPECT_EQ(h.Red(2, 3), 11u);
    EXPECT_EQ(h.Red(2, 2), 21u);
    EXPECT_EQ(h.Red(2, 5), 0u);
}

TEST(PixelChain, ByteImagesGoThroughTheTablesWithoutStages) {
    PixelHost h(Shape(8, 8, 16));
    const uint8_t white[] = {255, 255, 255, 255, 255, 255};
    h.Draw(2, 1, GL_RGB, GL_UNSIGNED_BYTE, white);
    EXPECT_EQ(h.stages, 0) << "the byte writer reads the client row in place";
    EXPECT_EQ(h.c.Color(0, 0), 0xFFFFu) << "0xFF reaches 31, 63, 31 without dither";

    // Red scale 2, bias 0: 100 -> 200, 200 -> 255 through the modify tables.
    PixelHost s(Shape(8, 8));
    s.c->pixelTransfer.redScale = 2.0f;
    // The scale is built into the byte tables, so they must be rebuilt before the draw. 200 * 2 =
    // 400 then clamps to 255.
    s.Refresh();
    const uint8_t reds[] = {100, 0, 0, 255, 200, 0, 0, 255};
    s.Draw(2, 1, GL_RGBA, GL_UNSIGNED_BYTE, reds);
    EXPECT_EQ(s.Red(0, 0), 200u);
    EXPECT_EQ(s.Red(1, 0), 255u);
}

TEST(PixelChain, FailingAlphaTestLeavesPixelsAndStencilIsMasked) {
    PixelHost h(Shape(8, 8, 32, 16, true));
    h.c.Enable(kEnableAlphaTest);
    h.c->gl.alphaFunction = GL_GREATER;
    h.c->gl.alphaReference = 0.5f;
    h.c.FillColor(0x123456);
    // Must follow the alpha test settings, so that validation sees them before the draw.
    h.Refresh();
    const float pixels[] = {1, 1, 1, 0.25f, 1, 1, 1, 1};
    h.Draw(2, 1, GL_RGBA, GL_FLOAT, pixels);
    EXPECT_EQ(h.c.Color(0, 0), 0x123456u) << "alpha 0.25 fails GL_GREATER 0.5";
    EXPECT_EQ(h.c.Color(1, 0), 0xFFFFFFu);

    h.c.Disable(kEnableAlphaTest);
    h.Refresh();
    // Stencil values keep their low 8 bits and are not clamped: 0x1FF becomes 0xFF and 0x102
    // becomes 0x02. The float 300 below becomes 300 - 256 = 44, where clamping would give 255.
    const uint16_t shorts[] = {0x1FF, 0x102};
    h.Draw(2, 1, GL_STENCIL_INDEX, GL_UNSIGNED_SHORT, shorts);
    EXPECT_EQ(h.c.Stencil(0, 0), 0xFF);
    EXPECT_EQ(h.c.Stencil(1, 0), 0x02);
    const float floats[] = {300.0f};
    h.Raster(3, 0);
    h.Draw(1, 1, GL_STENCIL_INDEX, GL_FLOAT, floats);
    EXPECT_EQ(h.c.Stencil(3, 0), 300 & 0xFF);
}

TEST(PixelChain, RowsWiderThanTheScratchSpansAndTheStackSteps) {
    // 1,500 source pixels tripled over a 4,096-wide surface.
    PixelHost h(Shape(4096, 2));
    h.Zoom(3, 1);
    const std::vector<uint8_t> image = Numbered(1500, 1);
    // The zoomed row would be 4,500 columns, so the surface edge cuts it. Column 4095 shows source
    // pixel 1365, whose red is 1366 & 0xFF = 86, and is the only visible column of that pixel's
    // three.
    h.Draw(1500, 1, GL_RGBA, GL_UNSIGNED_BYTE, image.data());
    for (int32_t x : {0, 2, 3, 2999, 4094, 4095})
        EXPECT_EQ(h.Red(x, 0), static_cast<uint32_t>((x / 3 + 1) & 0xFF)) << x;

    // Float spans of 3,000 pixels (48 KB a span) at zoom 1.5: 2,731 zoom steps.
    PixelHost f(Shape(4096, 2));
    f.Zoom(1.5f, 1);
    std::vector<float> row(3000 * 4);
    for (int32_t i = 0; i < 3000; ++i) {
        // Multiples of 1/255 convert back to the same byte, so the checks below can compare
        // exactly.
        row[4 * i] = static_cast<float>(i % 256) / 255.0f;
        row[4 * i + 3] = 1.0f;
    }
    f.Draw(3000, 1, GL_RGBA, GL_FLOAT, row.data());
    EXPECT_GT(f.stages, 0);
    // Source pixel i covers the columns whose centres lie in [1.5 i, 1.5 i + 1.5).
    for (int32_t x : {0, 1, 2, 3, 1000, 4094, 4095}) {
        // Column 1 has its centre at 1.5, exactly on a boundary, and belongs to source pixel 1.
        // Column 4095 gives 4095.5 / 1.5 = 2730.33, so pixel 2730 and red 2730 % 256 = 170.
        const int32_t i = static_cast<int32_t>((x + 0.5) / 1.5);
        EXPECT_EQ(f.Red(x, 0), static_cast<uint32_t>(i % 256)) << x;
    }
}

TEST(PixelChain, AWideRowWithoutMemoryDrawsNothing) {
    PixelHost h(Shape(4096, 1));
    h.Zoom(1, 1);
    std::vector<float> row(3000 * 4, 1.0f);
    // Replaced only after the host is built, so its own set-up is unaffected. A span of 3,000
    // float RGBA pixels needs 48,000 bytes, and the draw must report the failed allocation without
    // touching the surface.
    h.c->ws.alloc = [](size_t, size_t) -> void* { return nullptr; };
    // Cleared first, so that the error checked below can only come from this draw.
    h.c->pendingError = GL_NO_ERROR;
    h.Draw(3000, 1, GL_RGBA, GL_FLOAT, row.data());
    EXPECT_EQ(h.c->pendingError, static_cast<GLenum>(GL_OUT_OF_MEMORY));
    EXPECT_EQ(h.Red(0, 0), 0u);
    // A working allocator goes back in before h is torn down.
    h.c->ws.alloc = [](size_t n, size_t size) { return std::calloc(n, size); };
}

TEST(PixelChain, ReadsLeaveClippedBytesAndReadDepthAsUnsignedInts) {
    PixelHost h(Shape(8, 8, 32, 24));
    // Colours are packed as 0xRRGGBB, so column 2 holds 0x210080: red 0x21, blue 0x80.
    for (int32_t x = 0; x < 8; ++x) h.c.SetColor(x, 2, static_cast<uint32_t>(0x10 * x + 1) << 16 | 0x80);
    uint8_t client[4 * 4];
    std::memset(client, 0xEE, sizeof client);
    // Starting at x = -1, client pixel 0 lies outside the drawable and client pixels 1 to 3 take
    // columns 0 to 2. That is why byte 4 is column 0's red, 0x01, and byte 12 is column 2's, 0x21.
    h.Read(-1, 2, 4, 1, GL_RGBA, GL_UNSIGNED_BYTE, client);
    EXPECT_EQ(client[0], 0xEE) << "the pixel left of the drawable keeps its bytes";
    EXPECT_EQ(client[3], 0xEE);
    EXPECT_EQ(client[4], 0x01);
    EXPECT_EQ(client[4 + 2], 0x80);
    EXPECT_EQ(client[4 + 3], 0xFF);
    EXPECT_EQ(client[12], 0x21);

    uint8_t grey[2];
    h.c.SetColor(0, 3, 0x404040);
    h.Read(0, 3, 1, 1, GL_LUMINANCE, GL_UNSIGNED_BYTE, grey);
    // 0x40 + 0x40 + 0x40 = 0xC0, a plain sum with no weights.
    EXPECT_EQ(grey[0], 0xC0) << "luminance sums red, green and blue";

    h.c.FillDepth(0x00ABCDEF);
    uint32_t depth[2] = {};
    h.Read(0, 0, 2, 1, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, depth);
    EXPECT_EQ(h.reader, &pixReadDepthRaw);
    // The 24-bit depth moves to the top of the 32-bit result, 0xABCDEF << 8, with the low byte
    // zero.
    EXPECT_EQ(depth[0], 0xABCDEF00u);
}

TEST(PixelChain, CopiesReadEachRowBeforeDrawingIt) {
    PixelHost h(Shape(8, 8));
    for (int32_t x = 0; x < 3; ++x) h.c.SetColor(x, 0, static_cast<uint32_t>(x + 1) << 16);
    PixelXferDesc d{};
    h.Raster(4, 2);
    h.Zoom(2, 1);
    // The pixel pointer is null because the source is the framebuffer; its position is given by
    // readX and readY below, with the same bias as the raster position.
    pixSetupDrawPixels(h.c.get(), &d, 3, 1, GL_RGBA, GL_FLOAT, nullptr);
    d.readX = kBias;
    d.readY = kBias;
    ASSERT_TRUE(pixClipDrawRect(h.c.get(), &d));
    d.source.format = GL_RGBA;
    d.source.type = GL_FLOAT;
    d.dest.format = GL_RGBA;
    d.fbScaled = 1;
    // Both ends are the framebuffer, so the builder has to supply a reader as well as a writer.
    PixelChainRequest q{kPixFromFramebuffer, kPixToFramebuffer, kPixPurposeCopy, 1, nullptr, nullptr};
    pixBuildStageChain(h.c.get(), &d, &q);
    ASSERT_NE(q.reader, nullptr);
    ASSERT_NE(q.writer, nullptr);
    pixPickCopyRunner(&d)(h.c.get(), &d);
    // At zoom 2 from column 4, source pixel 0 covers columns 4 and 5 and pixel 1 covers 6 and 7.
    // Pixel 2 would cover 8 and 9, which the clip removes.
    const uint32_t expected[] = {0, 0, 0, 0, 1, 1, 2, 2};
    for (int32_t x = 0; x < 8; ++x) EXPECT_EQ(h.Red(x, 2), expected[x]) << x;
}

TEST(PixelChain, MemoryConversions) {
    PixelHost h(Shape(8, 8));
    struct Case {
        const char* name;
        GLenum sourceFormat, sourceType, destFormat, destType;
        // A negative count means the number of stages is not checked.
        int32_t expectedStages;
        std::vector<uint8_t> expected;
    };
    const uint8_t texel[] = {0x10, 0x20, 0x30, 0x40, 0xA5, 0x3C, 0xF0, 0x81};
    // In the 4:4:4:4 case each component keeps its top four bits and is not rounded: 0x3C gives 3,
    // though 60 / 17 is about 3.5. The second texel is the 16-bit value 0x8A3F, alpha highest,
    // then red, green and blue, stored low byte first as 0x3F, 0x8A.
    const Case cases[] = {
        {"same layout", GL_RGBA, GL_UNSIGNED_BYTE, GL_RGBA, GL_UNSIGNED_BYTE, 0,
         {0x10, 0x20, 0x30, 0x40, 0xA5, 0x3C, 0xF0, 0x81}},
        {"red and blue exchanged", GL_RGBA, GL_UNSIGNED_BYTE, GL_BGRA, GL_UNSIGNED_BYTE, 1,
         {0x30, 0x20, 0x10, 0x40, 0xF0, 0x3C, 0xA5, 0x81}},
        {"to 4:4:4:4", GL_RGBA, GL_UNSIGNED_BYTE, GL_RGBA, kPixType4444, 1, {0x23, 0x41, 0x3F, 0x8A}},
        {"through floats", GL_RGBA, GL_UNSIGNED_BYTE, GL_RGB, GL_UNSIGNED_BYTE, -1,
         {0x10, 0x20, 0x30, 0xA5, 0x3C, 0xF0}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // Four extra bytes of 0xEE follow the expected image, so a write past its end shows up.
        std::vector<uint8_t> out(k.expected.size() + 4, 0xEE);
        PixelXferDesc d{};
        d.width = 2;
        d.height = 1;
        d.source.format = k.sourceFormat;
        d.source.type = k.sourceType;
        d.source.base = const_cast<uint8_t*>(texel);
        d.dest.format = k.destFormat;
        d.dest.type = k.destType;
        d.dest.base = out.data();
        pixSetupUnpack(h.c.get(), &d, true);
        // The destination layout is given by hand and must be in place before pixDestAddress uses
        // it. Alignment 1 and a row length equal to the width keep the output free of padding, so
        // it compares byte for byte.
        d.dest.alignment = 1;
        d.dest.rowLength = 2;
        d.dest.imageHeight = 1;
        pixStoreAddress(&d);
        pixDestAddress(&d);
        PixelChainRequest q{kPixFromMemory, kPixToMemory, kPixPurposeConvert, 0, nullptr, nullptr};
        pixBuildStageChain(h.c.get(), &d, &q);
        if (k.expectedStages >= 0) {
            EXPECT_EQ(d.stageCount, k.expectedStages);
        }
        pixPickConvertRunner(&d)(h.c.get(), &d);
        EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + k.expected.size()), k.expected);
        EXPECT_EQ(out[k.expected.size()], 0xEE) << "nothing past the image";
    }
}
