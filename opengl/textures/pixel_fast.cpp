/*
 * Turns rectangles of 8-bit RGB, RGBA, BGR and BGRA pixels into 32-bit words with alpha in the top
 * byte, in a single pass, and separately copies pixel rows into a buffer with 32-byte row
 * boundaries. pixFindFastConverter picks a table row by the source's format, type and flags, and
 * that row must then be passed to its converter, because the source stride is computed from its
 * element size and component count. The mapped converters build lookup tables from the context's
 * scale and bias on every call. The row copies use the descriptor's ready-made first pixel and
 * stride instead of deriving them from the skip and alignment modes.
 */
#include "opengl/textures/pixel_fast.h"

#include <cstring>

#include "opengl/shell/glcontext.h"

namespace {

// Where a source row starts and how far apart rows lie, in bytes, from the
// source side's modes and the row's element size and component count.
struct SourceRows {
    // Already past the skipped rows and pixels, so the converters only add the stride.
    const uint8_t* first;
    size_t stride;
};

SourceRows Address(const PixelXferDesc* d, const FastPixelConverter* row) {
    const PixelImageSide& s = d->source;
    const size_t elementBytes = static_cast<size_t>(row->elementBytes);
    const size_t components = static_cast<size_t>(row->components);
    // Counted in elements, not bytes. The width does not stand in for a rowLength of 0, which
    // gives a stride of 0.
    size_t e = static_cast<size_t>(s.rowLength > 0 ? s.rowLength : 0) * components;
    const size_t alignment = static_cast<size_t>(s.alignment > 0 ? s.alignment : 1);
    // Rounds the row up to the alignment and converts back to elements. With rowLength 5, three
    // one-byte components and alignment 4, 15 becomes 16; skipping 2 rows and 1 pixel then starts
    // at base + 3 + 32.
    if (elementBytes < alignment) e = (e * elementBytes + alignment - 1) / alignment * (alignment / elementBytes);
    const size_t skipPixels = static_cast<size_t>(s.skipPixels > 0 ? s.skipPixels : 0);
    const size_t skipRows = static_cast<size_t>(s.skipRows > 0 ? s.skipRows : 0);
    return {s.base + elementBytes * (components * skipPixels + e * skipRows), e * elementBytes};
}

// Red 0x11, green 0x22, blue 0x33 and alpha 0x44 give 0x44112233.
uint32_t Word(uint32_t r, uint32_t g, uint32_t b, uint32_t a) { return a << 24 | r << 16 | g << 8 | b; }

// Byte offsets of red, green, blue and alpha in a source pixel; alpha -1
// for the three-byte forms, which write 255.
template <int Bytes, int R, int G, int B, int A, bool Mapped>
void Convert(GLContext* c, const PixelXferDesc* d, const FastPixelConverter* row, int32_t destStride, uint32_t* dest) {
    // One 256-entry table per channel in the order red, green, blue, alpha; filled and read only
    // when Mapped is set.
    uint8_t tables[4 * 256];
    if (Mapped) pixBuildByteScaleBiasTables(c, tables, 4);
    const SourceRows rows = Address(d, row);
    const uint8_t* src = rows.first;
    const int32_t width = d->width > 0 ? d->width : 0;
    const int32_t height = d->height > 0 ? d->height : 0;
    // The stride arrives in bytes while dest advances in words. It is signed, so a negative stride
    // writes the rows in descending address order.
    const ptrdiff_t destWords = destStride / 4;
    for (int32_t y = 0; y < height; ++y, src += rows.stride, dest += destWords) {
        const uint8_t* p = src;
        for (int32_t x = 0; x < width; ++x, p += Bytes) {
            // The inner test keeps the index at 0 or above when A is -1, since the expression is
            // compiled for that case too.
            uint32_t r = p[R], g = p[G], b = p[B], a = A >= 0 ? p[A >= 0 ? A : 0] : 255;
            if (Mapped) {
                r = tables[r];
                g = tables[256 + g];
                b = tables[512 + b];
                // Three-byte sources keep alpha at 255; alpha scale and bias do not touch it.
                if (A >= 0) a = tables[768 + a];
            }
            dest[x] = Word(r, g, b, a);
        }
    }
}

// BGRA bytes are the word already: each row is a copy.
void CopyBgra(const PixelXferDesc* d, const FastPixelConverter* row, int32_t destStride, uint32_t* dest) {
    // Relies on little-endian storage, where the word 0x44112233 lies in memory as 33 22 11 44:
    // blue, green, red, alpha.
    const SourceRows rows = Address(d, row);
    const uint8_t* src = rows.first;
    // A negative width must become 0 here, or its conversion to size_t would ask memcpy for a huge
    // length.
    const int32_t width = d->width > 0 ? d->width : 0;
    const int32_t height = d->height > 0 ? d->height : 0;
    const ptrdiff_t destWords = destStride / 4;
    for (int32_t y = 0; y < height; ++y, src += rows.stride, dest += destWords)
        std::memcpy(dest, src, static_cast<size_t>(width) * 4);
}

// Copies pixels without changing their bytes and leaves slotExtra bytes unwritten after each one.
// The row count comes from the source's imageHeight, not the descriptor's height.
void CopyRows(uint8_t* dest, const PixelXferDesc* d, size_t slotExtra) {
    const PixelImageSide& s = d->source;
    const size_t pixelBytes = s.pixelBytes;
    const int32_t width = d->width > 0 ? d->width : 0;
    const int32_t rows = s.imageHeight > 0 ? s.imageHeight : 0;
    const uint8_t* src = s.firstPixel;
    for (int32_t y = 0; y < rows; ++y, src += s.rowStride) {
        const uint8_t* p = src;
        for (int32_t x = 0; x < width; ++x, p += pixelBytes) {
            std::memcpy(dest, p, pixelBytes);
            dest += pixelBytes + slotExtra;
        }
        // The next row starts on the next 32-byte boundary.
        const uintptr_t at = reinterpret_cast<uintptr_t>(dest);
        // Rounds the address itself, not the offset from the buffer's start, so the layout depends
        // on where the buffer begins. From an aligned start, five 4-byte slots end at 20 and 12
        // bytes are skipped; the outer remainder turns 32 into 0 for a row that already ends on a
        // boundary.
        dest += (32 - at % 32) % 32;
    }
}

}  // namespace

void pixConvertRgbaToArgb(GLContext* c, const PixelXferDesc* d, const FastPixelConverter* r, int32_t s, uint32_t* o) {
    Convert<4, 0, 1, 2, 3, false>(c, d, r, s, o);
}
void pixConvertRgbToArgb(GLContext* c, const PixelXferDesc* d, const FastPixelConverter* r, int32_t s, uint32_t* o) {
    Convert<3, 0, 1, 2, -1, false>(c, d, r, s, o);
}
void pixConvertBgraToArgb(GLContext*, const PixelXferDesc* d, const FastPixelConverter* r, int32_t s, uint32_t* o) {
    CopyBgra(d, r, s, o);
}
void pixConvertBgrToArgb(GLContext* c, const PixelXferDesc* d, const FastPixelConverter* r, int32_t s, uint32_t* o) {
    Convert<3, 2, 1, 0, -1, false>(c, d, r, s, o);
}
void pixConvertRgbaToArgbMapped(GLContext* c, const PixelXferDesc* d, const FastPixelConverter* r, int32_t s,
                                uint32_t* o) {
    Convert<4, 0, 1, 2, 3, true>(c, d, r, s, o);
}
void pixConvertRgbToArgbMapped(GLContext* c, const PixelXferDesc* d, const FastPixelConverter* r, int32_t s,
                               uint32_t* o) {
    Convert<3, 0, 1, 2, -1, true>(c, d, r, s, o);
}
// Unlike the unmapped BGRA form this cannot copy whole rows, since each byte goes through its
// channel's table.
void pixConvertBgraToArgbMapped(GLContext* c, const PixelXferDesc* d, const FastPixelConverter* r, int32_t s,
                                uint32_t* o) {
    Convert<4, 2, 1, 0, 3, true>(c, d, r, s, o);
}
void pixConvertBgrToArgbMapped(GLContext* c, const PixelXferDesc* d, const FastPixelConverter* r, int32_t s,
                               uint32_t* o) {
    Convert<3, 2, 1, 0, -1, true>(c, d, r, s, o);
}

// The first four rows serve transfers without scale and bias, the last four the mapped ones.
const FastPixelConverterTable pixFastPixelConverters = {
    {GL_RGBA, GL_UNSIGNED_BYTE, 0, 0, {}, 1, 4, &pixConvertRgbaToArgb, 4, 0, {}},
    {GL_RGB, GL_UNSIGNED_BYTE, 0, 0, {}, 1, 3, &pixConvertRgbToArgb, 4, 0, {}},
    {GL_BGRA, GL_UNSIGNED_BYTE, 0, 0, {}, 1, 4, &pixConvertBgraToArgb, 4, 0, {}},
    {GL_BGR, GL_UNSIGNED_BYTE, 0, 0, {}, 1, 3, &pixConvertBgrToArgb, 4, 0, {}},
    {GL_RGBA, GL_UNSIGNED_BYTE, 0, 0, {}, 1, 4, &pixConvertRgbaToArgbMapped, 4, 1, {}},
    {GL_RGB, GL_UNSIGNED_BYTE, 0, 0, {}, 1, 3, &pixConvertRgbToArgbMapped, 4, 1, {}},
    {GL_BGRA, GL_UNSIGNED_BYTE, 0, 0, {}, 1, 4, &pixConvertBgraToArgbMapped, 4, 1, {}},
    {GL_BGR, GL_UNSIGNED_BYTE, 0, 0, {}, 1, 3, &pixConvertBgrToArgbMapped, 4, 1, {}},
};

// Returns the first match as a pointer into the caller's table, or null when no row fits.
// Alignment and skips play no part in the match; the converter applies them.
const FastPixelConverter* pixFindFastConverter(const FastPixelConverter* table, uint32_t count,
                                               const PixelXferDesc* descriptor, bool transfer) {
    const PixelImageSide& s = descriptor->source;
    for (uint32_t i = 0; i < count; ++i) {
        const FastPixelConverter& row = table[i];
        if (row.format == s.format && row.type == s.type && row.lsbFirst == (s.lsbFirst != 0) &&
            row.swapBytes == (s.swapBytes != 0) && row.transfer == (transfer ? 1 : 0))
            return &row;
    }
    return nullptr;
}

void pixBuildByteScaleBiasTables(GLContext* context, uint8_t* destination, int32_t channels) {
    const PixelTransferState& t = context->pixelTransfer;
    const float scale[4] = {t.redScale, t.greenScale, t.blueScale, t.alphaScale};
    const float bias[4] = {t.redBias, t.greenBias, t.blueBias, t.alphaBias};
    for (int32_t c = 0; c < channels && c < 4; ++c) {
        for (int j = 0; j < 256; ++j) {
            // Bias is in units of full intensity, hence the 255. With scale 2 and bias -0.25,
            // entry 100 is 200 - 63.75 = 136.25, stored as 136; entry 20 falls below zero and
            // stores 0, and entry 200 reaches 336.25 and stores 255. Fractions are cut off, not
            // rounded.
            const auto v = static_cast<float>(static_cast<long double>(scale[c]) * j +
                                              static_cast<long double>(bias[c]) * 255);
            // A NaN fails both tests and would truncate to nothing sensible: 0.
            destination[256 * c + j] = v > 255.0f ? 255 : v >= 0.0f ? static_cast<uint8_t>(v) : 0;
        }
    }
}

// Each pixel's slot is one element wider than the pixel, so three-byte RGB takes 4 bytes, the last
// left as it was.
void pixCopyRowsPadded(uint8_t* destination, const PixelXferDesc* descriptor) {
    CopyRows(destination, descriptor, descriptor->source.elementBytes);
}

// Pixels lie back to back within a row, but each new row still starts on a 32-byte boundary.
void pixCopyRowsTight(uint8_t* destination, const PixelXferDesc* descriptor) {
    CopyRows(destination, descriptor, 0);
}
