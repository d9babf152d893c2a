// Row converters of the chips' pixel fast paths: 8-bit RGB, RGBA, BGR and
// BGRA client images straight to 32-bit words (blue in bits 0-7, green
// 8-15, red 16-23, alpha 24-31), plain or through byte scale-and-bias
// tables, with no span buffers; and the copies of client rows into a
// staging area whose rows start on 32-byte boundaries.
#pragma once

#include <cstddef>
#include <cstdint>

#include "opengl/textures/pixel_xfer.h"

struct FastPixelConverter;

using FastConvertProc = void (*)(GLContext* context, const PixelXferDesc* descriptor, const FastPixelConverter* row,
                                 int32_t destStride, uint32_t* destination);

// One row of the converter table: the source it accepts and what it makes.
struct FastPixelConverter {
    GLenum format;
    GLenum type;
    uint8_t lsbFirst;
    uint8_t swapBytes;
    uint8_t spare[2];
    int32_t elementBytes;
    int32_t components;
    FastConvertProc convert;
    int32_t destBytes;
    uint8_t transfer;  // applies the pixel-transfer scale and bias
    uint8_t spare2[3];
};

constexpr uint32_t kFastPixelConverterCount = 8;
using FastPixelConverterTable = FastPixelConverter[kFastPixelConverterCount];
// RGBA, RGB, BGRA, BGR plain, then the same four through the tables.
extern const FastPixelConverterTable pixFastPixelConverters;

void pixConvertRgbaToArgb(GLContext*, const PixelXferDesc*, const FastPixelConverter*, int32_t, uint32_t*);
void pixConvertRgbToArgb(GLContext*, const PixelXferDesc*, const FastPixelConverter*, int32_t, uint32_t*);
void pixConvertBgraToArgb(GLContext*, const PixelXferDesc*, const FastPixelConverter*, int32_t, uint32_t*);
void pixConvertBgrToArgb(GLContext*, const PixelXferDesc*, const FastPixelConverter*, int32_t, uint32_t*);
void pixConvertRgbaToArgbMapped(GLContext*, const PixelXferDesc*, const FastPixelConverter*, int32_t, uint32_t*);
void pixConvertRgbToArgbMapped(GLContext*, const PixelXferDesc*, const FastPixelConverter*, int32_t, uint32_t*);
void pixConvertBgraToArgbMapped(GLContext*, const PixelXferDesc*, const FastPixelConverter*, int32_t, uint32_t*);
void pixConvertBgrToArgbMapped(GLContext*, const PixelXferDesc*, const FastPixelConverter*, int32_t, uint32_t*);

// The first of `count` rows that takes the descriptor's source format,
// type, LSB-first and swap modes with the given transfer flag; null when
// none does.
const FastPixelConverter* pixFindFastConverter(const FastPixelConverter* table, uint32_t count,
                                               const PixelXferDesc* descriptor, bool transfer);
// Four 256-byte tables (red, green, blue, alpha) of the transfer's scale
// and bias on byte values, held to 0..255.
void pixBuildByteScaleBiasTables(GLContext* context, uint8_t* destination, int32_t channels);
// The source side's rows (its image height of them, `width` pixels each)
// into a staging area that starts 32-byte aligned, each row starting on
// the next 32-byte boundary: pixels back to back, or each followed by
// `elementBytes` untouched bytes.
void pixCopyRowsPadded(uint8_t* destination, const PixelXferDesc* descriptor);
void pixCopyRowsTight(uint8_t* destination, const PixelXferDesc* descriptor);
