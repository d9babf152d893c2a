// A drawable's buffers: the kind each one is (screen, offscreen video
// surface, screen-shared surface, depth, paired depth and stencil, host
// memory), its storage in video memory with the host-memory fallback, and
// keeping the storage sized to the window.
#pragma once

#include <cstdint>

#include "include/rqm_records.h"
#include "opengl/shell/drawable.h"

// Role masks of `allocate`.
constexpr uint32_t kBufferRoleColor = 1;
constexpr uint32_t kBufferRoleBack = 4;
constexpr uint32_t kBufferRoleAccum = 16;
constexpr uint32_t kBufferRoleDepth = 32;
constexpr uint32_t kBufferRoleStencil = 64;
constexpr uint32_t kBufferRoleResolve = 0;

// Windows wider than this are kept split in a 4096-pixel-wide surface.
constexpr int32_t kSplitWidth = 2656;
constexpr int32_t kSplitSurfaceWidth = 4096;

// Chooses every buffer's kind from the format and the drawable's options; allocates nothing.
void icdSetUpDrawableBuffers(DrawableRecord* record, const PixelFormatRecord* format);
// Sizes every buffer for the window at (x, y); false when a buffer got no storage at all.
bool icdResizeDrawableBuffers(DrawablePrivate* drawable, int32_t x, int32_t y, int32_t width, int32_t height);
// Gives an offscreen front its storage on first need; the colour buffer's allocation result, 0 when nothing was done.
int32_t icdEnsureDrawableBuffers(DrawablePrivate* drawable);
// Drops an offscreen front kept in host memory that no bound context draws to.
void icdReleaseOffscreenColor(DrawablePrivate* drawable);
bool icdFreeDrawableBuffers(DrawablePrivate* drawable);
// The display mode's size and depth (both monitors' extent for a spanning window); 0 on success.
uint32_t icdQueryScreenSize(DrawablePrivate* drawable, uint32_t* width, uint32_t* height, uint32_t* bits);
// After a display change: every buffer's storage is described again, lost ones reallocated.
void icdRelocateDrawableBuffers(DrawablePrivate* drawable);
void icdRelocateBuffer(DrawableBuffer* buffer, DrawablePrivate* drawable);

// Buffer kinds (an init sets the operations and the format, and allocates nothing).
void icdInitScreenBuffer(DrawableBuffer* buffer, DrawablePrivate* drawable, int32_t bits);
void icdInitSecondaryScreenBuffer(DrawableBuffer* buffer, DrawablePrivate* drawable, int32_t bits);
void icdInitVideoBuffer(DrawableBuffer* buffer, DrawablePrivate* drawable, int32_t bits);
void icdInitSharedBuffer(DrawableBuffer* buffer, DrawablePrivate* drawable, int32_t bits);
void icdInitDepthBuffer(DrawableBuffer* buffer, DrawablePrivate* drawable, int32_t bits);
void icdInitSharedDepthBuffer(DrawableBuffer* buffer, DrawablePrivate* drawable, int32_t bits);
void icdInitPairedDepth(DrawableBuffer* buffer, DrawablePrivate* drawable, int32_t bits);
void icdInitPairedStencil(DrawableBuffer* buffer, DrawablePrivate* drawable, int32_t bits);
void icdInitSharedPairedDepth(DrawableBuffer* buffer, DrawablePrivate* drawable, int32_t bits);
void icdInitSharedPairedStencil(DrawableBuffer* buffer, DrawablePrivate* drawable, int32_t bits);

// Buffer operations the kinds install.
int32_t icdAllocVideoBuffer(DrawableBuffer* buffer, int32_t x, int32_t y, int32_t width, int32_t height,
                            DrawablePrivate* drawable, uint32_t mask);
int32_t icdReallocBuffer(DrawableBuffer* buffer, int32_t x, int32_t y, int32_t width, int32_t height,
                         DrawablePrivate* drawable, uint32_t mask);
int32_t icdAllocDepthBuffer(DrawableBuffer* buffer, int32_t x, int32_t y, int32_t width, int32_t height,
                            DrawablePrivate* drawable, uint32_t mask);
int32_t icdDescribeScreenBuffer(DrawableBuffer* buffer, int32_t x, int32_t y, int32_t width, int32_t height,
                                DrawablePrivate* drawable, uint32_t mask);
bool icdFreeVideoBuffer(DrawableBuffer* buffer, DrawablePrivate* drawable);
bool icdFreeDepthBuffer(DrawableBuffer* buffer, DrawablePrivate* drawable);
bool icdKeepBuffer(DrawableBuffer* buffer, DrawablePrivate* drawable);
bool icdBufferLost(DrawableBuffer* buffer, DrawablePrivate* drawable);
void icdBeginScreenAccess(DrawableBuffer* buffer, DrawablePrivate* drawable);
void icdEndScreenAccess(DrawableBuffer* buffer, DrawablePrivate* drawable);
void icdBeginVideoAccess(DrawableBuffer* buffer, DrawablePrivate* drawable);

// Every successful allocation and describe ends here.
void icdFillBufferFromReply(DrawablePrivate* drawable, DrawableBuffer* buffer, const rqm::RqmBlockDescription& reply);
// Layout code of an allocation reply → the buffer's `tiling`.
int32_t icdTilingOfLayout(uint32_t layoutCode);
