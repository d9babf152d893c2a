/*
 * Turns one side of a pixel transfer, given as format, type, base and store modes, into pixel
 * sizes, row and image strides and the address of the first pixel. Constant tables supply the
 * components per format, the bytes per type and the formats a type pairs with. Both entry points
 * share one layout routine and then rewrite the descriptor's four flags. The order inside matters:
 * strides build on the pixel size, and the offset builds on the strides.
 */
#include "opengl/textures/pixel_layout.h"

#include "include/gl_kvl.h"
#include "opengl/textures/pixel_xfer.h"

namespace {

struct FormatRow {
    GLenum format;
    uint32_t components;
};
// Every format not listed has one component.
constexpr FormatRow kFormats[] = {
    {kPixFormatLuminanceAlphaPair, 2},
    {GL_RGB, 3},
    {GL_BGR, 3},
    {GL_RGBA, 4},
    {GL_BGRA, 4},
    {GL_ABGR_EXT, 4},
    {GL_LUMINANCE_ALPHA, 2},
    {GL_DUDV_KVL, 2},  // the bump-map offset pair
};

// The packed flag overrides the format table: a packed pixel counts as one component, so GL_RGBA
// in a 4-4-4-4 type takes 2 bytes, not 8.
struct TypeRow {
    GLenum type;
    uint32_t elementBytes;
    bool packed;  // the whole pixel is one element
};
constexpr TypeRow kTypes[] = {
    {GL_BYTE, 1, false},
    {GL_UNSIGNED_BYTE, 1, false},
    {GL_BITMAP, 1, false},
    {GL_UNSIGNED_BYTE_3_3_2, 1, true},
    {GL_UNSIGNED_BYTE_2_3_3_REV, 1, true},
    {kPixType565, 2, true},
    {kPixTypeX555, 2, true},
    {kPixType1555, 2, true},
    {kPixType4444, 2, true},
    {kPixTypeHalfFloat, 2, false},
    {GL_SHORT, 2, false},
    {GL_UNSIGNED_SHORT, 2, false},
    {GL_UNSIGNED_SHORT_4_4_4_4, 2, true},
    {GL_UNSIGNED_SHORT_5_5_5_1, 2, true},
    {GL_UNSIGNED_SHORT_5_6_5, 2, true},
    {GL_UNSIGNED_SHORT_5_6_5_REV, 2, true},
    {GL_UNSIGNED_SHORT_4_4_4_4_REV, 2, true},
    {GL_UNSIGNED_SHORT_1_5_5_5_REV, 2, true},
    {GL_INT, 4, false},
    {GL_UNSIGNED_INT, 4, false},
    {GL_FLOAT, 4, false},
    {GL_UNSIGNED_INT_8_8_8_8, 4, true},
    {GL_UNSIGNED_INT_10_10_10_2, 4, true},
    {GL_UNSIGNED_INT_8_8_8_8_REV, 4, true},
    {GL_UNSIGNED_INT_2_10_10_10_REV, 4, true},
};

const TypeRow* FindType(GLenum type) {
    for (const TypeRow& row : kTypes)
        if (row.type == type) return &row;
    return nullptr;
}

// Distances saturate at kPixUnaddressable instead of wrapping.
size_t Mul(size_t a, size_t b) {
    // The saturated value survives later sums, and products with anything but 0, so one overflow
    // carries through to the final stride or offset.
    size_t r;
    return __builtin_mul_overflow(a, b, &r) ? kPixUnaddressable : r;
}
size_t Add(size_t a, size_t b) {
    size_t r;
    return __builtin_add_overflow(a, b, &r) ? kPixUnaddressable : r;
}
// Store-mode counts are never negative; a descriptor a clip moved is not either.
size_t Count(int32_t v) { return v > 0 ? static_cast<size_t>(v) : 0; }

void LayOut(PixelImageSide& s) {
    const TypeRow* t = FindType(s.type);
    // An unknown type gets 0 bytes, which makes the pixel size, the strides and the offset 0 as
    // well and leaves firstPixel equal to base.
    s.elementBytes = t ? t->elementBytes : 0;
    s.components = pixComponentsPerFormat(s.format, s.type);
    s.pixelBytes = s.elementBytes * s.components;
    const bool bitmap = s.type == GL_BITMAP;

    // Bitmap rows hold one bit per pixel, rounded up to whole bytes: a row length of 13 gives 2
    // bytes. Five GL_RGB byte pixels give 15.
    size_t stride = bitmap ? Count(s.rowLength) / 8 + (Count(s.rowLength) % 8 ? 1 : 0)
                           : Mul(Count(s.rowLength), s.pixelBytes);
    const size_t alignment = Count(s.alignment);
    // Rounds up, so 15 bytes at alignment 4 become 16. Testing the alignment first also keeps the
    // remainder from dividing by 0.
    if (alignment > 1 && stride != kPixUnaddressable && stride % alignment)
        stride = Add(stride, alignment - stride % alignment);
    s.rowStride = stride;
    s.imageStride = Mul(stride, Count(s.imageHeight));

    // One-byte elements have nothing to swap.
    const bool swaps = s.swapBytes && s.elementBytes > 1;
    s.byteAligned = (bitmap && s.skipPixels % 8) || swaps ? 0 : 1;

    size_t offset;
    if (bitmap) {
        // The pixel skip splits into whole bytes and bits: 19 skipped pixels move the address by 2
        // bytes and leave a bitOffset of 3. skipImages plays no part for bitmaps.
        offset = Add(Mul(stride, Count(s.skipRows)), Count(s.skipPixels) / 8);
        s.bitOffset = static_cast<uint32_t>(Count(s.skipPixels) % 8);
    } else {
        offset = Add(Add(Mul(s.imageStride, Count(s.skipImages)), Mul(stride, Count(s.skipRows))),
                     Mul(Count(s.skipPixels), s.pixelBytes));
    }
    // Formed as an integer: the client's base plus skips it asked for is an
    // address only the transfer may dereference, and only inside its image.
    s.firstPixel = reinterpret_cast<uint8_t*>(reinterpret_cast<uintptr_t>(s.base) + offset);
}

void SetFlags(PixelXferDesc* d, GLenum type) {
    d->alphaZero = 0;
    d->clampNeeded = type == GL_FLOAT || type == kPixTypeHalfFloat ? 0 : 1;
    d->fbScaled = 1;
    d->rawValues = 0;
}

// Which pixel formats each pixel type may pair with.
struct TypePairsRow {
    GLenum type;
    PixelTypePairs pairs;
};
constexpr TypePairsRow kTypePairs[] = {
    {GL_BYTE, PixelTypePairs::Any},
    {GL_UNSIGNED_BYTE, PixelTypePairs::Any},
    {GL_SHORT, PixelTypePairs::Any},
    {GL_UNSIGNED_SHORT, PixelTypePairs::Any},
    {GL_INT, PixelTypePairs::Any},
    {GL_UNSIGNED_INT, PixelTypePairs::Any},
    {GL_FLOAT, PixelTypePairs::Any},
    {GL_BITMAP, PixelTypePairs::ColorIndex},
    {GL_UNSIGNED_BYTE_3_3_2, PixelTypePairs::Rgb},
    {GL_UNSIGNED_BYTE_2_3_3_REV, PixelTypePairs::Rgb},
    {GL_UNSIGNED_SHORT_5_6_5, PixelTypePairs::Rgb},
    {GL_UNSIGNED_SHORT_5_6_5_REV, PixelTypePairs::Rgb},
    {GL_UNSIGNED_SHORT_4_4_4_4, PixelTypePairs::Rgba},
    {GL_UNSIGNED_SHORT_5_5_5_1, PixelTypePairs::Rgba},
    {GL_UNSIGNED_INT_8_8_8_8, PixelTypePairs::Rgba},
    {GL_UNSIGNED_INT_10_10_10_2, PixelTypePairs::Rgba},
    {GL_UNSIGNED_SHORT_4_4_4_4_REV, PixelTypePairs::Rgba},
    {GL_UNSIGNED_SHORT_1_5_5_5_REV, PixelTypePairs::Rgba},
    {GL_UNSIGNED_INT_8_8_8_8_REV, PixelTypePairs::Rgba},
    {GL_UNSIGNED_INT_2_10_10_10_REV, PixelTypePairs::Rgba},
};

}  // namespace

uint32_t pixComponentsPerFormat(GLenum format, GLenum type) {
    const TypeRow* t = FindType(type);
    if (t && t->packed) return 1;
    for (const FormatRow& row : kFormats)
        if (row.format == format) return row.components;
    return 1;
}

uint32_t pixBytesPerType(GLenum type) {
    const TypeRow* t = FindType(type);
    return t ? t->elementBytes : 0;
}

void pixStoreAddress(PixelXferDesc* descriptor) {
    LayOut(descriptor->source);
    SetFlags(descriptor, descriptor->source.type);
}

void pixDestAddress(PixelXferDesc* descriptor) {
    LayOut(descriptor->dest);
    SetFlags(descriptor, descriptor->dest.type);
}

size_t pixRowBytes(const PixelImageSide& side, int32_t width) {
    // Counts from the bit offset that the layout left in the side and rounds up: 13 pixels
    // starting at bit 3 give (3 + 13 + 7) / 8 = 2 bytes.
    if (side.type == GL_BITMAP) return (side.bitOffset + Count(width) + 7) / 8;
    return Mul(Count(width), side.pixelBytes);
}

PixelTypePairs pixTypePairs(GLenum type) {
    // The driver's own type codes are not in this table, so they yield None just as unknown types
    // do.
    for (const TypePairsRow& row : kTypePairs)
        if (row.type == type) return row.pairs;
    return PixelTypePairs::None;
}

bool pixTypeTakesFormat(PixelTypePairs pairs, GLenum format) {
    switch (pairs) {
        // The three-component packed types name their fields red first:
        // GL_BGR has no packed form.
        case PixelTypePairs::Rgb: return format == GL_RGB;
        case PixelTypePairs::Rgba: return format == GL_RGBA || format == GL_ABGR_EXT || format == GL_BGRA;
        // None lands here too and is accepted, so an unknown type has to be told apart by the
        // caller beforehand.
        default: return true;
    }
}
