// The software path's buffer records as the pixel paths keep them: the head
// every colour, depth and stencil record starts with, the depth record with
// its per-pixel test, the linear addressing of host-memory surfaces, the
// lock procedures that bracket software access to a drawable's buffers and
// the visible-rectangle test.
#pragma once

#include <cstddef>
#include <cstdint>

#include "include/gl_dispatch.h"
#include "opengl/shell/drawable.h"

struct GLContext;
struct SwBuffer;

using SwBufferProc = void (*)(SwBuffer* record);
// Compares an incoming depth (already at the buffer's precision) with the
// stored element; true when it passes, and the write forms store it then.
using SwDepthCompareProc = bool (*)(uint32_t z, void* element);

// Buffer bits of the lock masks and of the drawing-buffers word.
constexpr uint32_t kSwBufferFront = 0x1;
constexpr uint32_t kSwBufferBack = 0x4;
constexpr uint32_t kSwBufferAccum = 0x10;
constexpr uint32_t kSwBufferDepth = 0x20;
constexpr uint32_t kSwBufferStencil = 0x40;

struct SwBuffer {
    GLContext* context;
    DrawableBuffer* surface;  // null while the drawable has no such buffer
    uintptr_t words[2];
    SwBufferProc attach, detach;
};

struct SwDepthBuffer {
    SwBuffer head;
    int32_t bits;         // 16, 24 (stencil in byte 3 of the element) or 32
    int32_t shift;        // low bits dropped from a 32-bit depth
    int32_t elementSize;  // bytes
    // The fragment z of depth 1.0, before the shift. A format without a
    // depth buffer keeps the value make-current gives it.
    uint32_t fullScale;
    GLenum function;      // the context's GL_DEPTH_FUNC as last synchronised
    uint32_t compareIndex;
    SwDepthCompareProc compare;
    // Compares and writes like `compare` at window (x, y).
    bool (*test)(SwDepthBuffer* record, int32_t x, int32_t y, uint32_t z);
    void (*functionChanged)(SwDepthBuffer* record, uint32_t index);
    // Writes the context's clear depth into every element of the clip box
    // under the depth write mask (the stencil byte of a 24-bit element stays).
    void (*clear)(SwDepthBuffer* record);
};

// Zeroes the head and installs the attach and detach procedures that do nothing.
void swInitBufferRecord(SwBuffer* record);
// Builds the depth record for the context's drawable: GL_LESS, the per-pixel
// test, the function-changed hook and the element layout (16, 24 or 32 bits).
void swInitDepthBuffer(SwDepthBuffer* record, GLContext* context);
// Copies the context's GL_DEPTH_FUNC into the record.
void swSyncDepthFunc(SwDepthBuffer* record);

// The address of window pixel (x, y) of a linear surface: window
// coordinates carry the chip's bias, rows follow the surface's pitch.
inline uint8_t* swLinearAddress(int32_t biasX, int32_t biasY, const DrawableBuffer* surface, int32_t x, int32_t y) {
    const ptrdiff_t element = surface->bytesPerPixel;
    return surface->address + (static_cast<ptrdiff_t>(y - biasY) * surface->pitchPixels + (x - biasX)) * element;
}
// Through the back end's pixelAddress (colour) or screenPixelAddress (depth
// and stencil) word, or the linear form when the word is empty.
uint8_t* swPixelAddress(GLContext* context, const DrawableBuffer* surface, int32_t x, int32_t y);
uint8_t* swScreenPixelAddress(GLContext* context, const DrawableBuffer* surface, int32_t x, int32_t y);

// Enter the drawable lock and run the begin-access hooks of the buffers in
// `mask` (front, back, accumulation, depth, stencil); the unlock runs the
// end-access hooks and leaves the lock.
void swLockBuffers(GLContext* context, uint32_t mask);
void swUnlockBuffers(GLContext* context, uint32_t mask);
// The same for the context's drawing-buffers word, and the pairs for the
// draw buffer alone and for it with the depth buffer.
void swLockDrawBuffers(GLContext* context);
void swUnlockDrawBuffers(GLContext* context);
void swLockDrawBufferOnly(GLContext* context);
void swUnlockDrawBufferOnly(GLContext* context);
void swLockDrawAndDepth(GLContext* context);
void swUnlockDrawAndDepth(GLContext* context);

// Whether window pixel (x, y), moved to drawable coordinates, lies in one
// of the drawable's visible rectangles (half-open); false when there are none.
bool pixPointInClipRects(GLContext* context, int32_t x, int32_t y);
