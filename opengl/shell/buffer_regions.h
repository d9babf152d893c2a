// GL_KTX_buffer_region: a context's saved rectangles of its front, back,
// depth or stencil buffer, the video-memory storage behind each, and the
// copies between a drawable buffer and that storage (by the generation's
// copy operations where it has them, by the CPU otherwise).
#pragma once

#include <cstdint>

#include <GL/gl.h>

#include "include/rqm_records.h"
#include "opengl/shell/drawable.h"

struct GLContext;
struct DispatchTable;

// The kinds of a region (the `type` byte).
constexpr uint8_t kRegionFront = 1;
constexpr uint8_t kRegionBack = 2;
constexpr uint8_t kRegionDepth = 4;
constexpr uint8_t kRegionStencil = 8;

// The allocation flags of each kind's storage (local video memory).
constexpr uint32_t kRegionFrontFlags = 0x621;
constexpr uint32_t kRegionBackFlags = 0xC21;
constexpr uint32_t kRegionDepthFlags = 0x821;

// One region of a context's list. The handle an application holds is
// `handle`, a token of this context; the record's address never leaves the
// driver, and a handle not in the list is ignored.
struct BufferRegion {
    BufferRegion* next;
    GLuint handle;
    uint8_t type;
    int32_t x, y;            // lower-left origin of the last read, as GL passes it
    int32_t width, height;   // what the last read saved; 0 until one did
    rqm::RqmBlockDescription* storage;  // null while the region has none
};

// The five entry points, on the calling thread's current context.
GLuint icdBufferRegionEnabled();
GLuint icdNewBufferRegion(GLenum type);
void icdDeleteBufferRegion(GLuint region);
void icdReadBufferRegion(GLuint region, GLint x, GLint y, GLsizei width, GLsizei height);
void icdDrawBufferRegion(GLuint region, GLint x, GLint y, GLsizei width, GLsizei height, GLint xDest, GLint yDest);
// Puts them in a generic or compile table.
void icdFillBufferRegionDispatch(DispatchTable& table);

// Context construction and destruction.
void icdClearBufferRegions(GLContext* context);
void icdFreeBufferRegions(GLContext* context);

// Storage of the drawable's window size (0 counts as 1) in the format of
// `buffer`; false leaves the region without storage.
bool icdAllocRegionStorage(DrawablePrivate* drawable, uint32_t kindFlags, const DrawableBuffer* buffer,
                           BufferRegion* region);
bool icdAllocFrontRegionStorage(DrawablePrivate* drawable, const DrawableBuffer* buffer, BufferRegion* region);
bool icdAllocBackRegionStorage(DrawablePrivate* drawable, const DrawableBuffer* buffer, BufferRegion* region);
bool icdAllocDepthRegionStorage(DrawablePrivate* drawable, const DrawableBuffer* buffer, BufferRegion* region);
bool icdAllocStencilRegionStorage(DrawablePrivate* drawable, const DrawableBuffer* buffer, BufferRegion* region);
// False when the region had no storage; else whether the memory service
// freed it. The region is left without storage either way.
bool icdFreeRegionStorage(BufferRegion* region, DrawablePrivate* drawable);
// The storage as the generation's copy operations see it (`rect` left to the caller).
void icdDescribeRegionStorage(const BufferRegion* region, SurfaceDesc* out);
// The tiling code of a storage request for a buffer's `tiling` bits.
uint32_t icdRegionTilingMode(int32_t tilingBits);

// Copies. Buffer rectangles are in window coordinates (top row first),
// storage rectangles in storage coordinates; each copy is clipped to the
// window, the buffer and the storage, the two rectangles moving together.
bool icdReadFrontRegion(DrawablePrivate* drawable, DrawableBuffer* buffer, const RECT* bufferRect,
                        BufferRegion* region, const RECT* storageRect);
bool icdReadBackRegion(DrawablePrivate* drawable, DrawableBuffer* buffer, const RECT* bufferRect,
                       BufferRegion* region, const RECT* storageRect);
void icdReadDepthRegion(DrawablePrivate* drawable, DrawableBuffer* buffer, const RECT* bufferRect,
                        BufferRegion* region, const RECT* storageRect);
bool icdReadStencilRegion(DrawablePrivate* drawable, DrawableBuffer* buffer, const RECT* bufferRect,
                          BufferRegion* region, const RECT* storageRect);
bool icdDrawFrontRegion(DrawablePrivate* drawable, BufferRegion* region, const RECT* storageRect,
                        DrawableBuffer* buffer, const RECT* bufferRect);
bool icdDrawBackRegion(DrawablePrivate* drawable, BufferRegion* region, const RECT* storageRect,
                       DrawableBuffer* buffer, const RECT* bufferRect);
void icdDrawDepthRegion(DrawablePrivate* drawable, BufferRegion* region, const RECT* storageRect,
                        DrawableBuffer* buffer, const RECT* bufferRect);
bool icdDrawStencilRegion(DrawablePrivate* drawable, BufferRegion* region, const RECT* storageRect,
                          DrawableBuffer* buffer, const RECT* bufferRect);
