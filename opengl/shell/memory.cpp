// Heap wrappers over the process heap: platform memory lies below 4 GiB, so
// every block can be named by a 32-bit record word.
#include "opengl/shell/memory.h"

#include <cstring>

#include "opengl/shell/errorlog.h"
#include "platform/core/win32.h"

void* icdAllocZeroed(size_t size) {
    // A zero size still yields a distinct block that icdFree accepts.
    return HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, size ? size : 1);
}

void* icdAlloc(size_t count, size_t size) {
    if (size != 0 && count > SIZE_MAX / size) return nullptr;
    return icdAllocZeroed(count * size);
}

void* icdRealloc(void* block, size_t size) {
    if (!block) return HeapAlloc(GetProcessHeap(), 0, size ? size : 1);
    return HeapReAlloc(GetProcessHeap(), 0, block, size ? size : 1);
}

void icdFree(void* block) {
    if (block) HeapFree(GetProcessHeap(), 0, block);
}

void icdSetLastError(uint32_t code) { SetLastError(kIcdErrorBase | code); }

WindowSystemProcs icdWindowSystemProcs = {
    icdAllocZeroed, icdAlloc, icdRealloc, icdFree, icdLogError, icdLogError, icdDrawablePrivateOf, nullptr,
};
