// Client image layout: component and element sizes, the first-pixel
// address, row and image strides and the descriptor flags, with distances
// far beyond 32 bits.
#include "opengl/textures/pixel_layout.h"

#include <gtest/gtest.h>

#include "include/gl_kvl.h"
#include "opengl/textures/pixel_xfer.h"

namespace {

// Never dereferenced: the layout only forms addresses.
uint8_t* const kBase = reinterpret_cast<uint8_t*>(uintptr_t{0x10000});

// Works on integers, so the distance is unsigned and modular: if base plus a huge distance passes
// the top of a 64-bit address space, the subtraction still gives back the distance that was added.
// The overflow rows further down depend on this.
uint64_t Offset(const PixelImageSide& s) {
    return reinterpret_cast<uintptr_t>(s.firstPixel) - reinterpret_cast<uintptr_t>(kBase);
}

// Value-initialisation leaves the skips, the swap flag and every computed field at 0, so a test
// sets only what its row varies. With imageHeight 1 the image stride equals the row stride until a
// test raises it.
PixelImageSide Side(GLenum format, GLenum type, int32_t rowLength, int32_t alignment) {
    PixelImageSide s{};
    s.format = format;
    s.type = type;
    s.base = kBase;
    s.rowLength = rowLength;
    s.imageHeight = 1;
    s.alignment = alignment;
    return s;
}

}  // namespace

TEST(PixelLayout, ComponentsAndElementSizesFollowTheTables) {
    struct Row {
        GLenum format, type;
        uint32_t components, elementBytes;
    };
    // Components times element bytes gives the pixel size: GL_BGR with GL_SHORT is 3 x 2 = 6
    // bytes. An unlisted format such as 0x1234 counts as one component, while an unknown type has
    // element size 0 and leaves the component count to the format.
    const Row rows[] = {
        {GL_RGB, GL_UNSIGNED_BYTE, 3, 1},
        {GL_BGR, GL_SHORT, 3, 2},
        {GL_RGBA, GL_FLOAT, 4, 4},
        {GL_BGRA, GL_UNSIGNED_INT, 4, 4},
        {GL_ABGR_EXT, GL_BYTE, 4, 1},
        {GL_LUMINANCE_ALPHA, GL_UNSIGNED_SHORT, 2, 2},
        {kPixFormatLuminanceAlphaPair, GL_UNSIGNED_BYTE, 2, 1},
        {GL_DUDV_KVL, GL_BYTE, 2, 1},
        {GL_LUMINANCE, GL_INT, 1, 4},
        {GL_COLOR_INDEX, GL_BITMAP, 1, 1},
        {GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, 1, 4},
        {0x1234, GL_UNSIGNED_BYTE, 1, 1},
        // Packed types are one element whatever the format.
        {GL_RGBA, GL_UNSIGNED_INT_8_8_8_8, 1, 4},
        {GL_BGRA, GL_UNSIGNED_INT_2_10_10_10_REV, 1, 4},
        {GL_RGB, GL_UNSIGNED_BYTE_3_3_2, 1, 1},
        {GL_RGB, GL_UNSIGNED_BYTE_2_3_3_REV, 1, 1},
        {GL_RGB, GL_UNSIGNED_SHORT_5_6_5_REV, 1, 2},
        {GL_RGBA, GL_UNSIGNED_SHORT_1_5_5_5_REV, 1, 2},
        {GL_BGRA, kPixType565, 1, 2},
        {GL_BGRA, kPixTypeX555, 1, 2},
        {GL_BGRA, kPixType1555, 1, 2},
        {GL_BGRA, kPixType4444, 1, 2},
        // The half type is not packed: it counts components by format.
        {GL_RGBA, kPixTypeHalfFloat, 4, 2},
        {GL_RGBA, 0x1409, 4, 0},  // unknown type
        {GL_RGBA, 4, 4, 0},       // code 4 is not used
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << std::hex << r.format << " " << r.type);
        // The type is passed along with the format because a packed type overrides the format's
        // count: GL_RGBA gives 4 with GL_FLOAT but 1 with GL_UNSIGNED_INT_8_8_8_8.
        EXPECT_EQ(pixComponentsPerFormat(r.format, r.type), r.components);
        EXPECT_EQ(pixBytesPerType(r.type), r.elementBytes);
    }
}

TEST(PixelLayout, SidesAreLaidOutByTheStoreModes) {
    struct Row {
        const char* name;
        GLenum format, type;
        int32_t rowLength, alignment, imageHeight;
        int32_t skipPixels, skipRows, skipImages;
        uint32_t swap;
        uint32_t pixelBytes;
        size_t rowStride, imageStride;
        // A byte distance from kBase, not an address.
        uint64_t firstPixel;
        // byteAligned is 0 in two separate cases: a bitmap that starts inside a byte, where
        // bitOffset is nonzero, and swapped elements wider than one byte, where bitOffset stays 0.
        uint32_t byteAligned, bitOffset;
    };
    // The bitmap skipping 11 pixels and 2 rows has 10-bit rows of 2 bytes, so it starts at 2 x 2 +
    // 11 / 8 = 5 bytes, bit 11 % 8 = 3. In the 3D row a row is 16 x 4 = 64 bytes and an image 8 x
    // 64 = 512. An unknown type has pixel size 0, so its strides and its skips all come to 0.
    const Row rows[] = {
        {"RGB bytes, stride 15 raised to the alignment", GL_RGB, GL_UNSIGNED_BYTE, 5, 4, 1, 0, 0, 0, 0, 3, 16, 16,
         0, 1, 0},
        {"alignment 8", GL_RGB, GL_UNSIGNED_BYTE, 5, 8, 2, 0, 0, 0, 0, 3, 16, 32, 0, 1, 0},
        {"a stride already aligned stays", GL_RGBA, GL_UNSIGNED_BYTE, 4, 8, 1, 0, 0, 0, 0, 4, 16, 16, 0, 1, 0},
        {"bitmap row of 10 bits", GL_COLOR_INDEX, GL_BITMAP, 10, 1, 1, 0, 0, 0, 0, 1, 2, 2, 0, 1, 0},
        {"bitmap skips 11 pixels, 2 rows", GL_COLOR_INDEX, GL_BITMAP, 10, 1, 1, 11, 2, 0, 0, 1, 2, 2, 5, 0, 3},
        {"bitmap skips whole bytes", GL_COLOR_INDEX, GL_BITMAP, 10, 1, 1, 16, 0, 0, 0, 1, 2, 2, 2, 1, 0},
        {"bitmaps skip no images", GL_COLOR_INDEX, GL_BITMAP, 10, 4, 8, 0, 0, 3, 0, 1, 4, 32, 0, 1, 0},
        {"packed word swapped", GL_RGBA, GL_UNSIGNED_INT_8_8_8_8, 4, 4, 1, 0, 0, 0, 1, 4, 16, 16, 0, 0, 0},
        {"one-byte elements ignore the swap", GL_LUMINANCE, GL_UNSIGNED_BYTE, 3, 1, 1, 0, 0, 0, 1, 1, 3, 3, 0, 1,
         0},
        {"shorts swapped", GL_LUMINANCE, GL_SHORT, 3, 2, 1, 0, 0, 0, 1, 2, 6, 6, 0, 0, 0},
        {"3D skips: 2 images of 8 rows of 64, 1 row, 3 pixels", GL_RGBA, GL_UNSIGNED_BYTE, 16, 4, 8, 3, 1, 2, 0, 4,
         64, 512, 1024 + 64 + 12, 1, 0},
        {"unknown type", GL_RGBA, 0x1409, 7, 1, 2, 1, 1, 0, 0, 0, 0, 0, 0, 1, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        PixelXferDesc d{};
        // Assigns the whole side, so it has to come before the individual modes below, which it
        // would otherwise reset.
        d.source = Side(r.format, r.type, r.rowLength, r.alignment);
        d.source.imageHeight = r.imageHeight;
        d.source.skipPixels = r.skipPixels;
        d.source.skipRows = r.skipRows;
        d.source.skipImages = r.skipImages;
        d.source.swapBytes = r.swap;
        pixStoreAddress(&d);
        const PixelImageSide& s = d.source;
        EXPECT_EQ(s.pixelBytes, r.pixelBytes);
        EXPECT_EQ(s.rowStride, r.rowStride);
        EXPECT_EQ(s.imageStride, r.imageStride);
        EXPECT_EQ(Offset(s), r.firstPixel);
        EXPECT_EQ(s.byteAligned, r.byteAligned);
        EXPECT_EQ(s.bitOffset, r.bitOffset);
    }
}

TEST(PixelLayout, TheSideLaidOutLastSetsTheFlags) {
    struct Row {
        GLenum sourceType, destType;
        // The clamp flag follows the type of the side just laid out: 1 for unsigned bytes and
        // 5:6:5, 0 for float and half float. Each call overwrites it, as the first row shows by
        // going from 1 back to 0.
        uint8_t clampAfterSource, clampAfterDest;
    };
    const Row rows[] = {
        {GL_UNSIGNED_BYTE, GL_FLOAT, 1, 0},
        {GL_FLOAT, GL_UNSIGNED_BYTE, 0, 1},
        {GL_UNSIGNED_BYTE, kPixTypeHalfFloat, 1, 0},
        {kPixTypeHalfFloat, kPixType565, 0, 1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << std::hex << r.sourceType << " to " << r.destType);
        PixelXferDesc d{};
        // Set beforehand so that the zeros expected below prove that the layout call clears them;
        // fbScaled goes the other way, from 0 to 1.
        d.alphaZero = d.rawValues = 1;
        d.source = Side(GL_RGBA, r.sourceType, 4, 4);
        d.dest = Side(GL_BGRA, r.destType, 4, 4);
        pixStoreAddress(&d);
        EXPECT_EQ(d.clampNeeded, r.clampAfterSource);
        EXPECT_EQ(d.alphaZero, 0);
        EXPECT_EQ(d.rawValues, 0);
        EXPECT_EQ(d.fbScaled, 1);
        EXPECT_EQ(d.dest.firstPixel, nullptr) << "only the source side is laid out";
        pixDestAddress(&d);
        EXPECT_EQ(d.clampNeeded, r.clampAfterDest);
        EXPECT_EQ(d.dest.firstPixel, kBase);
    }
}

TEST(PixelLayout, DistancesBeyond32BitsDoNotWrap) {
    struct Row {
        const char* name;
        GLenum format, type;
        int32_t rowLength, imageHeight, skipRows, skipImages;
        size_t rowStride, imageStride;
        uint64_t firstPixel;
    };
    // Expected values use ull factors so that they are themselves computed in 64 bits. INT32_MAX
    // squared times 16 is about 2^66, so the image stride becomes kPixUnaddressable, yet the first
    // pixel stays at 0 because no image is skipped. In the last row the image stride, about 2^55,
    // still fits, but skipping INT32_MAX images does not.
    const Row rows[] = {
        // 512 x 512 x 512 RGBA floats: the last image starts at 2^31 - 2^22.
        {"512^3 float RGBA", GL_RGBA, GL_FLOAT, 512, 512, 0, 511, 8192, 1ull << 22, (1ull << 31) - (1ull << 22)},
        {"one image past it", GL_RGBA, GL_FLOAT, 512, 512, 0, 512, 8192, 1ull << 22, 1ull << 31},
        // 1024^3 RGBA bytes: 2^32 bytes, which 32 bits wrap to 0.
        {"1024^3 RGBA bytes", GL_RGBA, GL_UNSIGNED_BYTE, 1024, 1024, 0, 1024, 4096, 1ull << 22, 1ull << 32},
        {"row length 2^30 floats", GL_RGBA, GL_FLOAT, 1 << 30, 1, 3, 0, 1ull << 34, 1ull << 34, 3ull << 34},
        {"an image no word holds", GL_RGBA, GL_FLOAT, INT32_MAX, INT32_MAX, 0, 0, 16ull * INT32_MAX,
         kPixUnaddressable, 0},
        {"skips that no word holds", GL_RGBA, GL_FLOAT, INT32_MAX, 1 << 20, 0, INT32_MAX, 16ull * INT32_MAX,
         (16ull * INT32_MAX) << 20, kPixUnaddressable},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        PixelXferDesc d{};
        // Goes through the destination side, so pixDestAddress gets the same stride and skip
        // checks that the source side has above.
        d.dest = Side(r.format, r.type, r.rowLength, 4);
        d.dest.imageHeight = r.imageHeight;
        d.dest.skipRows = r.skipRows;
        d.dest.skipImages = r.skipImages;
        pixDestAddress(&d);
        EXPECT_EQ(d.dest.rowStride, r.rowStride);
        EXPECT_EQ(d.dest.imageStride, r.imageStride);
        EXPECT_EQ(Offset(d.dest), r.firstPixel);
    }
}

TEST(PixelLayout, RowBytesCoverTheRowFromItsFirstPixel) {
    PixelXferDesc d{};
    d.source = Side(GL_RGB, GL_UNSIGNED_SHORT, 10, 8);
    pixStoreAddress(&d);
    // Ten pixels of 3 x 2 bytes make 60, where the row stride under alignment 8 would be 64.
    EXPECT_EQ(pixRowBytes(d.source, 10), 60u) << "without the alignment padding";
    EXPECT_EQ(pixRowBytes(d.source, 0), 0u);

    d.source = Side(GL_COLOR_INDEX, GL_BITMAP, 32, 1);
    d.source.skipPixels = 7;
    // Side() replaced the computed fields too, so the new side must be laid out before its row
    // bytes are asked for. Skipping 7 pixels starts the row at bit 7: one pixel ends at bit 8 and
    // fits in 1 byte, two end at bit 9 and need 2.
    pixStoreAddress(&d);
    EXPECT_EQ(pixRowBytes(d.source, 1), 1u);
    EXPECT_EQ(pixRowBytes(d.source, 2), 2u) << "a bitmap row starting at bit 7 spills into the next byte";
}
