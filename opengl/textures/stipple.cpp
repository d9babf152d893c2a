/*
 * Turns client bitmaps, read bit by bit under the context's unpack modes, into tightly packed rows
 * with the leftmost pixel in the top bit, and separately folds the context's 128 stipple bytes
 * into 32 row words.
 */
#include "opengl/textures/stipple.h"

#include <cstring>

#include "opengl/shell/glcontext.h"

bool gcUnpackClientImage2D(GLContext* context, GLsizei width, GLsizei height, GLenum format, GLenum type,
                           const void* source, void* destination) {
    (void)format;  // a bitmap is one bit per pixel whatever the format says
    if (type != GL_BITMAP || width < 0 || height < 0 || !source || !destination) return false;
    const PixelStoreModes& m = context->textures.unpack;
    const int64_t rowPixels = m.rowLength > 0 ? m.rowLength : width;
    const int64_t alignBits = (m.alignment > 0 ? m.alignment : 1) * 8;
    // Each source row is padded to the alignment, counted in bits.
    const int64_t rowBits = (rowPixels + alignBits - 1) / alignBits * alignBits;
    const auto* in = static_cast<const uint8_t*>(source);
    auto* out = static_cast<uint8_t*>(destination);
    const int64_t outRowBytes = (static_cast<int64_t>(width) + 7) / 8;
    // The loop only ORs in set bits, so the buffer must start at zero; this also clears the unused
    // low bits ending each row.
    std::memset(out, 0, static_cast<size_t>(outRowBytes * height));
    for (int64_t y = 0; y < height; ++y) {
        // Skipped pixels count in bits, so a row may start inside a byte.
        const int64_t rowStart = (y + m.skipRows) * rowBits + m.skipPixels;
        for (int64_t x = 0; x < width; ++x) {
            const int64_t bit = rowStart + x;
            const uint8_t byte = in[bit >> 3];
            const int shift = m.lsbFirst ? static_cast<int>(bit & 7) : 7 - static_cast<int>(bit & 7);
            if ((byte >> shift) & 1) out[y * outRowBytes + (x >> 3)] |= static_cast<uint8_t>(0x80u >> (x & 7));
        }
    }
    return true;
}

void gcPackPolygonStipple(GLContext* context) {
    GcPolygonState& p = context->gl.polygon;
    for (int row = 0; row < 32; ++row) {
        const uint8_t* b = &p.stipple[row * 4];
        // Shifts make the word independent of host byte order: 80 00 00 01 becomes 0x80000001.
        p.stipplePacked[row] = uint32_t{b[0]} << 24 | uint32_t{b[1]} << 16 | uint32_t{b[2]} << 8 | b[3];
    }
}
