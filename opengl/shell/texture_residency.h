// Texture residency through the shared heap, as the texture code calls it:
// the per-context heap client that contexts sharing texture objects share.
//
// The shared heap is not built yet (shell/texture_residency_interim.cpp):
// the client is its reference count only.
#pragma once

#include <atomic>
#include <cstdint>

#include "opengl/shell/shared_heap.h"

struct GLContext;

// One per context, or per group of contexts that share texture objects.
// The first word is the reference count; the last holder frees it.
struct SharedHeapClient {
    std::atomic<int32_t> refCount;
    SharedHeap heap;
};

// Gives the context a client of its own (count 1); false when no memory.
bool icdOpenSharedHeapClient(GLContext* context);
// Drops the context's reference to its client and clears the context's
// pointer; the holder that drops the last reference frees the client.
void icdTextureFreeShared(GLContext* context);
