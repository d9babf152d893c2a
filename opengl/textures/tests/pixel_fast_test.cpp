// The fast-path row converters: which table row a source finds, the words
// they make (blue low, alpha high), scale and bias through byte tables,
// the source's row addressing under the unpack modes, and the staging
// copies' 32-byte row starts.
#include "opengl/textures/pixel_fast.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "opengl/swpipe/tests/raster_fixture.h"
#include "opengl/textures/pixel_state.h"

namespace {

using hlxtest::RasterContext;

PixelXferDesc Source(GLenum format, const void* pixels, int32_t width, int32_t height, int32_t alignment = 1) {
    PixelXferDesc d{};
    d.width = width;
    d.height = height;
    d.source.format = format;
    d.source.type = GL_UNSIGNED_BYTE;
    d.source.base = static_cast<uint8_t*>(const_cast<void*>(pixels));
    d.source.rowLength = width;
    d.source.alignment = alignment;
    return d;
}

struct Fast {
    RasterContext r;
    Fast() { pixSetTransferDefaults(r.get()); }
    std::vector<uint32_t> Convert(const PixelXferDesc& d, bool transfer, size_t words, int32_t stride) {
        const FastPixelConverter* row = pixFindFastConverter(pixFastPixelConverters, kFastPixelConverterCount, &d, transfer);
        EXPECT_NE(row, nullptr);
        std::vector<uint32_t> out(words, 0xDEADBEEF);
        if (row) row->convert(r.get(), &d, row, stride, out.data());
        return out;
    }
};

}  // namespace

TEST(PixelFast, PlainRowsMakeArgbWords) {
    Fast f;
    const uint8_t rgb[6] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66};
    PixelXferDesc d = Source(GL_RGB, rgb, 2, 1);
    EXPECT_EQ(pixFindFastConverter(pixFastPixelConverters, kFastPixelConverterCount, &d, false),
              &pixFastPixelConverters[1]);
    EXPECT_EQ(f.Convert(d, false, 2, 8), (std::vector<uint32_t>{0xFF112233u, 0xFF445566u}));
    const uint8_t bytes[4] = {0x11, 0x22, 0x33, 0x44};
    EXPECT_EQ(f.Convert(Source(GL_RGBA, bytes, 1, 1), false, 1, 4)[0], 0x44112233u);
    EXPECT_EQ(f.Convert(Source(GL_BGRA, bytes, 1, 1), false, 1, 4)[0], 0x44332211u);
    EXPECT_EQ(f.Convert(Source(GL_BGR, bytes, 1, 1), false, 1, 4)[0], 0xFF332211u);
}

// Red scale 2 doubles red and holds it at 255; alpha bias -1 empties the
// alpha of RGBA sources, while RGB sources still write 255.
TEST(PixelFast, ScaleAndBiasThroughByteTables) {
    Fast f;
    f.r->pixelTransfer.redScale = 2.0f;
    f.r->pixelTransfer.alphaBias = -1.0f;
    uint8_t tables[4 * 256];
    pixBuildByteScaleBiasTables(f.r.get(), tables, 4);
    EXPECT_EQ(tables[100], 200);
    EXPECT_EQ(tables[200], 255);
    EXPECT_EQ(tables[256 + 77], 77);
    EXPECT_EQ(tables[768 + 255], 0);
    const uint8_t rgba[4] = {100, 1, 2, 200};
    EXPECT_EQ(f.Convert(Source(GL_RGBA, rgba, 1, 1), true, 1, 4)[0], 0x00C80102u);
    EXPECT_EQ(f.Convert(Source(GL_BGRA, rgba, 1, 1), true, 1, 4)[0], 0x00040164u) << "blue 2 reads as red";
    EXPECT_EQ(f.Convert(Source(GL_RGB, rgba, 1, 1), true, 1, 4)[0], 0xFFC80102u);
}

TEST(PixelFast, OnlyPlainUnsignedBytesFindARow) {
    const uint8_t bytes[4] = {};
    struct Case {
        const char* name;
        void (*change)(PixelXferDesc&);
    };
    const Case cases[] = {
        {"swap bytes", [](PixelXferDesc& d) { d.source.swapBytes = 1; }},
        {"LSB first", [](PixelXferDesc& d) { d.source.lsbFirst = 1; }},
        {"unsigned short", [](PixelXferDesc& d) { d.source.type = GL_UNSIGNED_SHORT; }},
        {"luminance", [](PixelXferDesc& d) { d.source.format = GL_LUMINANCE; }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        PixelXferDesc d = Source(GL_RGBA, bytes, 1, 1);
        k.change(d);
        EXPECT_EQ(pixFindFastConverter(pixFastPixelConverters, kFastPixelConverterCount, &d, false), nullptr);
    }
    const PixelXferDesc d = Source(GL_RGBA, bytes, 1, 1);
    EXPECT_EQ(pixFindFastConverter(pixFastPixelConverters, 0, &d, false), nullptr);
    EXPECT_EQ(pixFindFastConverter(pixFastPixelConverters, kFastPixelConverterCount, &d, true),
              &pixFastPixelConverters[4]);
}

// Five RGB pixels make 15-byte rows: alignment 8 puts them 16 apart; skip
// rows and pixels move the start; the destination stride is in bytes.
TEST(PixelFast, SourceRowsFollowTheUnpackModes) {
    Fast f;
    std::vector<uint8_t> image(48);
    for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i);
    PixelXferDesc d = Source(GL_RGB, image.data(), 5, 2, 8);
    d.width = 1;
    std::vector<uint32_t> out = f.Convert(d, false, 4, 8);
    EXPECT_EQ(out[0], 0xFF000102u);
    EXPECT_EQ(out[2], 0xFF101112u) << "row 1 starts at byte 16";
    EXPECT_EQ(out[1], 0xDEADBEEFu) << "stride 8 bytes leaves the second word";
    d.source.skipRows = 1;
    d.source.skipPixels = 2;
    d.height = 1;
    EXPECT_EQ(f.Convert(d, false, 1, 4)[0], 0xFF161718u) << "16 + 2 x 3 bytes in";
}

// Three RGB pixels padded fill three 4-byte slots, the fourth byte of each
// untouched; the next row starts 32 bytes on. Tight rows pack the bytes.
TEST(PixelFast, StagingCopies) {
    const uint8_t image[2][9] = {{1, 2, 3, 4, 5, 6, 7, 8, 9}, {11, 12, 13, 14, 15, 16, 17, 18, 19}};
    PixelXferDesc d{};
    d.width = 3;
    d.source.firstPixel = const_cast<uint8_t*>(&image[0][0]);
    d.source.rowStride = 9;
    d.source.pixelBytes = 3;
    d.source.elementBytes = 1;
    d.source.imageHeight = 2;
    alignas(32) uint8_t padded[64];
    std::fill(std::begin(padded), std::end(padded), 0xEE);
    pixCopyRowsPadded(padded, &d);
    const uint8_t firstRow[12] = {1, 2, 3, 0xEE, 4, 5, 6, 0xEE, 7, 8, 9, 0xEE};
    EXPECT_TRUE(std::equal(firstRow, firstRow + 12, padded));
    EXPECT_EQ(padded[12], 0xEE);
    EXPECT_EQ(padded[32], 11);
    EXPECT_EQ(padded[36], 14);
    alignas(32) uint8_t tight[64];
    std::fill(std::begin(tight), std::end(tight), 0xEE);
    pixCopyRowsTight(tight, &d);
    EXPECT_TRUE(std::equal(image[0], image[0] + 9, tight));
    EXPECT_EQ(tight[9], 0xEE);
    EXPECT_TRUE(std::equal(image[1], image[1] + 9, tight + 32));
}
