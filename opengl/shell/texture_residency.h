// Texture residency through the shared heap, as the texture code calls it:
// the per-context heap client that contexts sharing texture objects share,
// making a texture resident, giving its memory back, and dropping a
// context's bookings. Every operation runs under the DriverLock.
#pragma once

#include <atomic>
#include <cstdint>

#include "opengl/shell/shared_heap.h"

struct GLContext;

// One context holding a client.
struct SharedHeapHolder {
    GLContext* context;
    SharedHeapHolder* next;
};

// One per context, or per group of contexts that share texture objects.
// The first word is the reference count; the last holder closes the heap
// and frees it. `holders` lists the contexts holding it, so that a context
// that leaves can hand its bookings to one that stays.
struct SharedHeapClient {
    std::atomic<int32_t> refCount;
    SharedHeap heap;
    SharedHeapHolder* holders;
};

// What the texture code hands with a make-resident request: an optional
// procedure run with the texture once memory is granted, and the entry's
// evict and remove procedures.
struct ResidencyCallbacks {
    void (*afterAllocation)(void* texture);
    SharedHeapEvictProc onEvict;
    SharedHeapRemoveProc setEntry;
};

// Gives the context a client of its own (count 1) and opens the heap for it;
// false when no memory or the heap cannot be opened.
bool icdOpenSharedHeapClient(GLContext* context);
// Drops the context's reference to the client and clears the context's
// pointer; the context's bookings go to a context that still holds the
// client, and the holder that drops the last reference drops them, closes
// the heap and frees the client.
void icdTextureFreeShared(GLContext* context);
// Makes the context a holder of `client` (contexts that share texture
// objects) and drops its reference to its own. The context's superblocks
// keep their own client open until they go; its texture bookings there go
// to a holder that stays, or go with the client.
void icdTextureShareClient(GLContext* context, SharedHeapClient* client);
// Another reference to the client, for what was booked through it and
// outlives the context's hold (its superblocks).
void icdRetainHeapClient(SharedHeapClient* client);
// Drops such a reference; the last one closes the heap and frees the client.
void icdReleaseHeapClient(GLContext* context, SharedHeapClient* client);
// Removes every booking the context made, freeing its memory.
void icdTextureDropContextEntries(GLContext* context);
// True when the texture holds `size` bytes of video memory from a pool the
// flags allow (local first, then AGP), evicting idle memory when needed.
// A texture without a booking gets one through `entry`, its residency word.
bool icdTextureMakeResident(GLContext* context, const ResidencyCallbacks* request, uint32_t size, bool allowLocal,
                            bool allowAgp, void* texture, SharedHeapEntry** entry);
// Frees the entry's memory; the booking stays.
void icdTextureRelease(GLContext* context, SharedHeapEntry* entry);
// Frees the video memory of every booking the context made (the bookings
// stay), as after a suspend or a display change, when it may be gone.
void texReleaseSharedHeapEntries(GLContext* context);
// The residency hook of the lost-memory checks: textures report no loss.
bool icdResidencyNeverLost();
