// Client image layout: how one end of a pixel-rectangle transfer lies in
// memory (client memory or a texture level's storage). From the format, the
// type and the pixel-store modes it gives the address of the first pixel,
// the distances between rows and images and the sizes of a pixel and of one
// element. Every path that moves a rectangle of pixels lays its sides out
// here: texture images, sub-images and copies, the rectangle paths, the
// block-compression routines and the image-size routines of the core.
//
// Addresses and strides are native words: a level of 1024^3 RGBA texels or
// a row length of 2^30 float pixels lies far beyond 32 bits. A layout whose
// distances cannot be represented at all holds kPixUnaddressable there.
#pragma once

#include <cstddef>
#include <cstdint>

#include "include/gl_dispatch.h"

struct PixelXferDesc;

// The driver's own format and type codes, below every GL enum so that they
// never collide with one; texture storage and read-back use them.
constexpr GLenum kPixFormatLuminanceAlphaPair = 1;  // two components, luminance first
// One 16-bit element each, high bit first.
constexpr GLenum kPixType565 = 0;        // red 5, green 6, blue 5
constexpr GLenum kPixTypeX555 = 1;       // spare bit (written as 1), red 5, green 5, blue 5
constexpr GLenum kPixType1555 = 2;       // alpha 1, red 5, green 5, blue 5
constexpr GLenum kPixType4444 = 3;       // alpha 4, red 4, green 4, blue 4
constexpr GLenum kPixTypeHalfFloat = 5;  // sign 1, exponent 5 (bias 15), mantissa 10; not packed

// Which pixel formats a GL pixel type pairs with: None for an unknown type,
// ColorIndex for GL_BITMAP, Rgb and Rgba for the packed types.
enum class PixelTypePairs : uint8_t { None, Any, ColorIndex, Rgb, Rgba };
PixelTypePairs pixTypePairs(GLenum type);
// Whether a packed type of that kind takes the format (always for Any and
// ColorIndex: their callers check those).
bool pixTypeTakesFormat(PixelTypePairs pairs, GLenum format);

// A stride or offset no native word can hold.
constexpr size_t kPixUnaddressable = SIZE_MAX;

// One end of a transfer. The caller fills format, type, base and the eight
// store-mode words (row length and image height already replaced by the
// width and height when their modes are 0); pixStoreAddress or
// pixDestAddress fills the rest.
struct PixelImageSide {
    GLenum format;
    GLenum type;
    uint8_t* base;
    uint8_t* firstPixel;
    size_t rowStride;
    uint32_t pixelBytes;
    size_t imageStride;
    uint32_t components;
    uint32_t elementBytes;
    uint32_t swapBytes;
    uint32_t lsbFirst;  // GL_BITMAP only
    int32_t skipPixels, skipRows, skipImages;
    int32_t rowLength, imageHeight;
    int32_t alignment;     // 1, 2, 4 or 8
    uint32_t byteAligned;  // 0 when a bit offset or a byte swap needs a conversion stage
    uint32_t bitOffset;    // GL_BITMAP: bit of the first pixel within the byte at firstPixel
};

// Components of one pixel (1-4): 1 for a packed type whatever the format.
uint32_t pixComponentsPerFormat(GLenum format, GLenum type);
// Bytes of one element: 1, 2 or 4, and 0 for a type the driver does not know.
uint32_t pixBytesPerType(GLenum type);
// Lays out the source side and sets the descriptor's four flags, clampNeeded
// from the source type.
void pixStoreAddress(PixelXferDesc* descriptor);
// The same for the destination side; clampNeeded then follows the
// destination type, so the side laid out last decides the flags.
void pixDestAddress(PixelXferDesc* descriptor);
// Bytes one row of `width` pixels of a laid-out side covers from its start.
size_t pixRowBytes(const PixelImageSide& side, int32_t width);
