// The pixel-transfer descriptor: one record describes every rectangle the
// driver moves (glDrawPixels, glReadPixels, glCopyPixels, texture uploads,
// read-backs and copies from the framebuffer): both ends, the rectangle, the
// zoom, the window positions and, once a chain is built, the procedures
// that move one row. It lives on the caller's stack for one transfer.
//
// Here: the record, the set-ups that fill a side from the pixel-store modes
// or from a framebuffer rectangle, the draw and read set-ups, and the
// clipping of a draw rectangle to the clip box and of a read rectangle to
// the drawable.
#pragma once

#include <cstdint>

#include "include/gl_dispatch.h"
#include "opengl/textures/pixel_layout.h"

// A window depth times the depth scale as the fragments' 32-bit depth:
// held to [0, 2^32 - 1], a NaN (from a NaN raster or image depth) at 0.
inline uint32_t pixFragmentDepth(double scaled) {
    if (!(scaled > 0.0)) return 0;
    return scaled < 4294967295.0 ? static_cast<uint32_t>(scaled) : 0xFFFFFFFFu;
}

struct GLContext;
struct PixelXferDesc;

// Every stage converts one row of `width` pixels from one span to the next.
using PixSpanProc = void (*)(GLContext* context, PixelXferDesc* descriptor, const void* in, void* out);

constexpr uint32_t kPixMaxStages = 13;

struct PixelXferDesc {
    PixelImageSide source;  // the end rows are read from
    PixelImageSide dest;    // the end rows are written to
    float zoomX, zoomY;
    int32_t width, height;  // in source pixels; clipping reduces them
    int32_t depth;          // images of a 3D transfer
    uint8_t volume;         // the image is three-dimensional: the unpack or pack modes' skipped
                            // images and image height apply; set before the store-mode set-ups
    float readX, readY;     // first framebuffer pixel read, in buffer coordinates
    float rasterX, rasterY;
    int32_t startCol, startRow;
    int32_t endCol;
    int32_t columns, rows;
    uint8_t overlap;
    int32_t rowsFromStart, rowsFromEnd;
    int32_t yStep, xStep;
    float zoomXStep;
    int32_t fragmentZ;
    float startDrawY, endDrawY;
    int32_t startDelay, endDelay;
    int32_t startReadY, endReadY;
    uint16_t* zoomSteps;
    int32_t stageCount;
    PixSpanProc spanReader;
    PixSpanProc stages[kPixMaxStages];
    PixSpanProc spanRender;
    // Set by pixStoreAddress and pixDestAddress.
    uint8_t alphaZero;    // expansion to RGBA ends by setting alpha to 0
    uint8_t clampNeeded;  // values are clamped to [0, 1] before packing
    uint8_t fbScaled;     // span colours are in framebuffer scale
    uint8_t rawValues;    // values pass without normalisation
};

// A framebuffer end: four floats a pixel in RGBA mode, one otherwise, no
// image address, no swapping.
void pixFramebufferSide(const GLContext* context, PixelImageSide& side);
// The source side's store modes from the unpack modes, or tight ones
// (alignment 1, no skips, row length = width) when `packed` is set. The
// descriptor's width and height stand in for a row length or image height
// of 0. Skipped images and image height are the third dimension's modes:
// unless the descriptor's `volume` is set they are 0 and the height, so a
// 2D image is read from where its first row lies. Answers the row length
// used.
int32_t pixSetupUnpack(GLContext* context, PixelXferDesc* descriptor, bool packed);
// The destination side's store modes from the pack modes, likewise (the
// skipped images and image height again only for a `volume`).
void pixSetupPack(GLContext* context, PixelXferDesc* descriptor);
// Everything but the source's store modes for drawing a client image at the
// raster position: zoom (y negated on a top-down drawable, whose rows run
// down the screen), steps, depth of the fragments and a framebuffer
// destination of floats.
void pixSetupDrawPixels(GLContext* context, PixelXferDesc* descriptor, GLsizei width, GLsizei height, GLenum format,
                        GLenum type, const GLvoid* pixels);
// The read path's set-up: the window rectangle at (x, y) in buffer
// coordinates, the client destination with the pack modes, and a
// framebuffer source of floats.
void pixSetupReadPixels(GLContext* context, PixelXferDesc* descriptor, GLint x, GLint y, GLsizei width,
                        GLsizei height, GLenum format, GLenum type, GLvoid* pixels);
// Clips a draw rectangle to the clip box: skips the source pixels and rows
// that land outside it and sets the first destination column and row and
// their counts. False when nothing is drawn (a zero zoom included).
bool pixClipDrawRect(GLContext* context, PixelXferDesc* descriptor);
// Source side and geometry for copying the framebuffer rectangle at window
// (x, y) into texture storage.
void pixSetupFramebufferSource(GLContext* context, PixelXferDesc* descriptor, int32_t x, int32_t y, int32_t width,
                               int32_t height);
// Clips a read rectangle to the drawable, moving the destination skips so
// that pixels outside it keep their places; false when nothing is left.
bool pixClipReadRect(GLContext* context, PixelXferDesc* descriptor);
