// The accumulation buffer: the record a context with an accumulation buffer
// gets when its buffers are set up, the memory it hangs on the drawable's
// accumulation buffer, the glAccum entry and the six operations on four
// signed 16-bit components a pixel.
#pragma once

#include <cstdint>

#include "include/gl_dispatch.h"

struct DispatchTable;
struct DrawableBuffer;
struct DrawablePrivate;
struct GLContext;
struct SwAccumBuffer;
struct SwBuffer;

// Process feature bit: the accumulation buffer is one of the drawable's own
// surfaces, worked on by the pixel paths' span operations.
constexpr uint32_t kFeatureAccumSurface = 0x40000;

// What the attach hangs on the accumulation buffer: the memory's address
// and size in bytes (0 when the allocation failed). Platform memory lies
// below 4 GiB, so the address fits the 32-bit word.
struct HwAccumMemory {
    uint32_t address;
    uint32_t size;
};
static_assert(sizeof(HwAccumMemory) == 8);

// Bytes of one accumulation pixel: red, green, blue, alpha, signed 16 bits each.
constexpr uint32_t kHwAccumPixelBytes = 8;

// Fills the context's accumulation buffer record: its procedures, scales
// and operations. Called by make-current when the context's format has an
// accumulation buffer.
void hwInitAccumBuffer(SwBuffer* record, GLContext* context);

// The record's resize word: gives the buffer at least width x height
// pixels of memory (through the drawable's resize procedure), rows `width`
// pixels apart. Always true: a failed allocation leaves size 0, which the
// operations take as no memory.
bool hwAccumEnsureMemory(SwBuffer* record, int32_t x, int32_t y, int32_t width, int32_t height, uint32_t bit);
// The record's attach word: binds the record and, when the buffer has no
// memory record yet, allocates one with the drawable's size through the
// drawable's allocation procedure and makes hwAccumDetach the buffer's release.
void hwAccumAttach(SwBuffer* record, DrawableBuffer* buffer, GLContext* context);
// The buffer's release: frees the memory and its record through the
// drawable's free procedure and leaves the buffer without memory.
bool hwAccumDetach(DrawableBuffer* buffer, DrawablePrivate* drawable);
// The memory record the attach hung on `buffer`, or null.
const HwAccumMemory* hwAccumMemoryOf(const DrawableBuffer* buffer);

// The generic glAccum.
void hwAccum(GLenum op, GLfloat value);
// Puts hwAccum into a template DispatchTable.
void hwFillAccumDispatch(DispatchTable& table);

// The operations of the default set. Each works on the context's clip box
// only; the Alt forms use 128-bit integer SIMD and differ from the plain
// ones in rounding (to nearest, ties to even) and, for GL_MULT, saturation.
void hwAccumClear(SwAccumBuffer* record);
void hwAccumAccumulate(SwAccumBuffer* record, float value);
void hwAccumLoad(SwAccumBuffer* record, float value);
void hwAccumReturn(SwAccumBuffer* record, float value);
void hwAccumMult(SwAccumBuffer* record, float value);
void hwAccumMultAlt(SwAccumBuffer* record, float value);
void hwAccumAdd(SwAccumBuffer* record, float value);
void hwAccumAddAlt(SwAccumBuffer* record, float value);
