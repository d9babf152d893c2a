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
// Binds the record to one of the drawable's buffers for `context`.
using SwBufferAttachProc = void (*)(SwBuffer* record, DrawableBuffer* surface, GLContext* context);
// Follows the drawable to its new rectangle; `bit` names the record as the
// lock masks do. False when the record could not follow (its buffer is then
// not usable until the next resize succeeds).
using SwBufferResizeProc = bool (*)(SwBuffer* record, int32_t x, int32_t y, int32_t width, int32_t height,
                                    uint32_t bit);
// Releases what the record holds of its own when its context goes.
using SwBufferFreeProc = void (*)(SwBuffer* record, GLContext* context);
// Compares an incoming depth (already at the buffer's precision) with the
// stored element; true when it passes, and the write forms store it then.
using SwDepthCompareProc = bool (*)(uint32_t z, void* element);

// Buffer bits of the lock masks and of the drawing-buffers word.
constexpr uint32_t kSwBufferFront = 0x1;
constexpr uint32_t kSwBufferBack = 0x4;
constexpr uint32_t kSwBufferAccum = 0x10;
constexpr uint32_t kSwBufferDepth = 0x20;
constexpr uint32_t kSwBufferStencil = 0x40;

// The head every buffer record starts with. `resize` and `free` are empty
// unless the kind needs them; attach and detach default to storing and
// clearing the context and the surface.
struct SwBuffer {
    GLContext* context;
    uintptr_t spare;
    DrawableBuffer* surface;  // null while the drawable has no such buffer
    SwBufferResizeProc resize;
    SwBufferAttachProc attach;
    SwBufferProc detach;
    SwBufferFreeProc free;
};

// The accumulation record. Each channel's scale turns a colour in the colour
// buffer's units into accumulation units (the reciprocal turns it back).
// The operations take the glAccum value; the clear takes none. The slot
// ahead of them is kept empty.
struct SwAccumBuffer;
using SwAccumOp = void (*)(SwAccumBuffer* record, float value);
using SwAccumClearOp = void (*)(SwAccumBuffer* record);

struct SwAccumBuffer {
    SwBuffer head;
    uint32_t spare;
    float scale[4];
    float reciprocal[4];
    SwAccumOp leadOp;
    SwAccumClearOp clearOp;
    SwAccumOp accumOp, loadOp, returnOp, multOp, addOp;
};
static_assert(offsetof(SwAccumBuffer, head) == 0, "the head's address is the record's");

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
    // Set once when the record is built: a first-generation drawable asked
    // for more than 24 bits by one of the two applications that get 16.
    uint8_t servedAt16;
};

// Zeroes the head's context, spare, surface and resize words and installs
// the default attach and detach; no free op.
void swInitBufferRecord(SwBuffer* record);
// The default attach: stores the context and the drawable's buffer.
void swBufferAttachDefault(SwBuffer* record, DrawableBuffer* surface, GLContext* context);
// The default detach: clears the context and the surface.
void swBufferDetachDefault(SwBuffer* record);
// Calls the free op of every record that has one: first colour, second
// colour, stencil, depth, accumulation, extra colour. At context destruction.
void swFreeBufferRecords(GLContext* context);
// Builds the depth record for the context's drawable: GL_LESS, the per-pixel
// test, the function-changed hook and the element layout (16, 24 or 32 bits).
void swInitDepthBuffer(SwDepthBuffer* record, GLContext* context);
// Copies the context's GL_DEPTH_FUNC into the record.
void swSyncDepthFunc(SwDepthBuffer* record);
// Sets the record's bits, shift and element size for `surface` (the bits
// it describes, else the pixel format's): up to 16 bits 16, up to 24 bits
// 24 with the stencil byte on top, more 32, unless the record was built to
// serve a deep request with 16 bits.
void swSetDepthLayout(SwDepthBuffer* record, const DrawableBuffer* surface, const GLContext* context);
// Whether a depth request of more than 24 bits gets a 16-bit buffer: a
// first-generation drawable and an active window of one of the two
// applications that generation serves with 16 bits.
bool swDeepDepthServedAt16(GLContext* context);
// The depth bits the context reports: the pixel format's, or 16 when the
// depth record serves a deep request with 16 bits.
int32_t swReportedDepthBits(GLContext* context);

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

// Enter the drawable lock, run the begin-access hooks of the buffers in
// `mask` (in the order front, back, depth, stencil, accumulation) and then
// the context's after-access hook; the unlock runs the end-access hooks in
// the same order and leaves the lock.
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
