// Client contexts of the queue server. Context handles are the records'
// 32-bit addresses, but every use looks the handle up among the calling
// process's contexts, so a stale or foreign handle is refused instead of
// followed.
#pragma once

#include <cstdint>

#include "display/rqm/hwlock.h"
#include "display/rqm/queue_server.h"
#include "display/rqm/rqm.h"

namespace rqm {

// Context state bits.
constexpr uint32_t kCtxValid = 0x1;
constexpr uint32_t kCtxWindowAttached = 0x2;
constexpr uint32_t kCtxWindowPending = 0x4;
constexpr uint32_t kCtxWindowUsed = 0x20;
constexpr uint32_t kCtxWindowChanged = 0x40;
constexpr uint32_t kCtxClient = 0x80;
constexpr uint32_t kCtxDestroying = 0x20000000;
constexpr uint32_t kCtxEventRegistered = 0x40000000;
constexpr uint32_t kCtxOwnerAssigned = 0x80000000;

// The process word of the server's own (kernel) context.
constexpr uint32_t kKernelProcess = 0xFFFFFFFF;

constexpr uint32_t kBufferSlots = 50;

struct RqmBufferSlot {
    void* cpu;
    RqmRange* range;
    RqmRegion* region;
};
struct RqmBufferLink {
    uint32_t slot;
    RqmBufferLink* next;
};

struct RqmContext {
    RqmContext* next;
    uint32_t process;
    RqmHeap* heap;
    RqmProcessView* view;      // the shared areas mapped into the process
    uint32_t localBase;        // client (or kernel) address of local video memory
    uint32_t commandBase;      // ... of the command-buffer pool
    void* window;              // tracked window record (RqmWindowRecord)
    uint32_t heapHandle;
    RqmBufferSlot slots[kBufferSlots];
    uint32_t windowHandle;
    uint32_t heapProcess;
    uint32_t state;
    uint32_t bytes;
    uint32_t controlAddress;
    uint32_t writeBackAddress;
    uint32_t registerAddress;
    uint32_t ringAddress;
    RqmOwnerRecord* owner;
    RqmBufferLink* buffers;
    RqmWaitParams wait;
};

// The client address, in the context's process view, of `cpu` inside `region`; 0 when unmapped.
uint32_t RqmQsClientAddress(const RqmContext* ctx, RqmRegion* region, const void* cpu);
// The context named by `handle` for the calling process; null when absent.
RqmContext* RqmQsFindContext(RqmDevice* device, uint32_t handle, uint32_t process);
RqmMemClient* RqmQsClientOf(RqmAdapter* adapter, void* client);
// When the context's heap has lookup work left (a driver object to make,
// unlocks waiting for a timestamp), looks it up again and brings its process
// view up to date with the regions that came or went, so the addresses the
// client holds stay valid before it writes the ring.
void RqmQsRefreshContextHeap(RqmAdapter* adapter, void* client, RqmContext* ctx);
uint32_t RqmQsCallerProcess(RqmAdapter* adapter, void* client);

uint32_t RqmQsCreateContext(RqmAdapter* adapter, void* client, uint32_t* handleOut, bool kernel = false);
uint32_t RqmQsDestroyContext(RqmAdapter* adapter, void* client, uint32_t handle);
// Ends every context of a process (its heap went with the process).
void RqmQsEndProcess(RqmAdapter* adapter, uint32_t process);
// Ends the client contexts of a heap that is going away.
void RqmQsReapHeapContexts(RqmDevice* device, RqmHeap* heap);
// After the display passed from the client with `oldKey` to another: that
// client's contexts learn that their window changed, and contexts drawing
// through a window that is no longer valid look it up again.
void RqmQsMarkContextsForSwitch(RqmDevice* device, uint32_t oldKey);

}  // namespace rqm
