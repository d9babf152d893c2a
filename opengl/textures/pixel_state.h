// The pixel-transfer state of a context (scales, biases, zoom, index shift
// and offset, the map switches and the ten pixel maps) and what validation
// derives from it for the pixel-rectangle paths: which conversions a
// transfer needs, the colour a source format's missing components take,
// and whether pixels may be written straight to the colour buffer. The
// read colour record it selects is the rasteriser's own.
#pragma once

#include <cstdint>

#include "include/gl_dispatch.h"
#include "opengl/textures/pixel_spans.h"

struct GLContext;

// One pixel map: `size` entries at `table` (integers for the I_TO_I and
// S_TO_S maps, floats in [0, 1] for the others).
struct PixelMap {
    int32_t size;
    void* table;
};

// The ten maps in GL order, indexed by the map's name minus GL_PIXEL_MAP_I_TO_I.
constexpr uint32_t kPixelMapCount = 10;
constexpr uint32_t kPixelMapRToR = 6;  // then G_TO_G, B_TO_B, A_TO_A

struct PixelTransferState {
    float redScale, greenScale, blueScale, alphaScale, depthScale;
    float redBias, greenBias, blueBias, alphaBias, depthBias;
    float zoomX, zoomY;
    int32_t indexShift, indexOffset;
    uint8_t mapColor, mapStencil;
    PixelMap maps[kPixelMapCount];
};

// Tables that do a whole transfer of an unsigned-byte value in one lookup,
// each 256 floats in the colour buffer's units. The unsigned-byte tables
// convert without transfer; the modify and index tables apply the current
// transfer and are rebuilt on use when their valid flag is clear. The `cur`
// words are the ones the byte writers read for the transfer under way.
struct PixelLookupTables {
    float* ubyteRed;
    float* ubyteGreen;
    float* ubyteBlue;
    float* ubyteAlpha;
    float* ubyteIndex;
    const float* curIndex;
    const float* curRed;
    const float* curGreen;
    const float* curBlue;
    const float* curAlpha;
    uint8_t rgbaTablesValid;
    float* modRed;
    float* modGreen;
    float* modBlue;
    float* modAlpha;
    uint8_t indexTableValid;
    float* modIndex;
    uint8_t indexRgbaValid;
    float* indexRed;
    float* indexGreen;
    float* indexBlue;
    float* indexAlpha;
};

// Derived by pixValidatePixelState.
struct PixelDerivedState {
    uint8_t indexProcessing;        // colour indices are shifted, offset or mapped
    uint8_t stencilProcessing;      // stencil indices are shifted, offset or mapped
    uint8_t depthProcessing;        // depths are scaled or biased
    uint8_t cachedConversions[2];   // conversions prepared for the last transfer; cleared with index processing
    uint8_t colorTransfer;          // colours are scaled, biased or mapped
    float defaultColor[4];          // for components a source format lacks, in colour-buffer units
    uint8_t directColorWrite;       // pixels may be stored without the fragment path
    PixelLookupTables tables;
    PixelSpanProcs spanProcs;       // framebuffer readers and writers, filled at the first make-current
    // Where the writers send colour and index fragments: the texturing and
    // fog wrapper, or the plain fragment proc when neither is on.
    void (*fragmentProc)(SwColorBuffer* record, const SwFragment* fragment);
};

// The context's pixel-rectangle workers, installed by the pixel-state
// validation; empty words draw, read and copy nothing. `packed` set means
// the image is tightly packed whatever the unpack modes say.
struct PixelRectProcs {
    void (*drawPixelsProc)(GLContext* context, GLsizei width, GLsizei height, GLenum format, GLenum type,
                           const GLvoid* pixels, int32_t packed);
    void (*readPixelsProc)(GLContext* context, GLint x, GLint y, GLsizei width, GLsizei height, GLenum format,
                           GLenum type, GLvoid* pixels);
    void (*copyPixelsProc)(GLContext* context, GLint x, GLint y, GLsizei width, GLsizei height, GLenum format);
};

// A bitmap as the bitmap-record workers take it (a compiled list keeps the
// same layout): the header, then from the ninth word the bits, rows of
// (width + 7) / 8 bytes, bottom row first, most significant bit first, no
// padding.
struct PixBitmapRecord {
    int32_t width, height;
    float xorig, yorig;
    float xmove, ymove;
    uint32_t unread[2];  // the list's own words; the workers never read them
};
static_assert(sizeof(PixBitmapRecord) == 8 * 4);

// The context's two bitmap workers: one takes a client bitmap under the
// unpack modes, the other a bitmap record and its packed bits (null for a
// bitmap that only moves the raster position).
using PixBitmapProc = void (*)(GLContext* context, GLsizei width, GLsizei height, GLfloat xorig, GLfloat yorig,
                               GLfloat xmove, GLfloat ymove, const GLubyte* bitmap);
using PixBitmapRecordProc = void (*)(GLContext* context, const PixBitmapRecord* record, const GLubyte* bits);
// A back end's bitmap-block emitter: one block of at most 32 x 32 pixels in
// the raster colour. `rowWords` holds `rows` words, the block's last data
// row first; each word holds up to four bytes of its row, the first in bits
// 31-24 (bits 7-0 under the unpack swap-bytes mode), and `msbFirst` says
// whether a byte's leftmost pixel is its most significant bit.
using PixBitmapBlockProc = void (*)(GLContext* context, int32_t x, int32_t y, int32_t left, int32_t right,
                                    int32_t top, int32_t bottom, int32_t rows, float rasterZ,
                                    const uint32_t* rowWords, uint32_t msbFirst);

// Scales and zoom 1, biases, shift and offset 0, the switches off, and every
// map the shared one-entry map of 0 (no table to free).
void pixSetTransferDefaults(GLContext* context);
