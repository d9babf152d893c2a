// The shell's heap wrappers, the window-system procedure table that every
// GLContext carries at its head, and the window-system error code.
#pragma once

#include <cstddef>
#include <cstdint>

struct GLContext;

// Zero-filled block of `size` bytes, or null. Blocks lie in platform memory
// (below 4 GiB), so a 32-bit record word can carry their address.
void* icdAllocZeroed(size_t size);
// Zero-filled block of count x size bytes; null when the product overflows.
void* icdAlloc(size_t count, size_t size);
// realloc semantics: contents kept up to the smaller size, new bytes not
// initialised; on failure null and the old block stays valid.
void* icdRealloc(void* block, size_t size);
// Releases a block from any of the three; null is accepted.
void icdFree(void* block);

// SetLastError(0xC0070000 | code).
void icdSetLastError(uint32_t code);
constexpr uint32_t kIcdErrorBase = 0xC0070000;
constexpr uint32_t kIcdErrAny = 0;
constexpr uint32_t kIcdErrAccessDenied = 5;
constexpr uint32_t kIcdErrInvalidHandle = 6;
constexpr uint32_t kIcdErrNoMemory = 8;
constexpr uint32_t kIcdErrInvalidParameter = 87;
constexpr uint32_t kIcdErrInvalidPixelFormat = 2000;

// Copied into the first words of every GLContext and of the no-context record,
// so code holding only a context can allocate, free and log.
struct WindowSystemProcs {
    void* (*allocZeroed)(size_t size);
    void* (*alloc)(size_t count, size_t size);
    void* (*realloc)(void* block, size_t size);
    void (*free)(void* block);
    void (*warning)(const char* message);
    void (*error)(const char* message);
    void* (*drawablePrivateOf)(GLContext* context);
    void* owner;  // RenderingContextRecord of the context being built
};

// The one static instance; context creation writes `owner` under the DriverLock.
extern WindowSystemProcs icdWindowSystemProcs;

// DrawablePrivate of the drawable bound to the context's owner record
// (implemented by the drawable layer).
void* icdDrawablePrivateOf(GLContext* context);
