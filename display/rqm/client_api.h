// The queue server's client side: RqmEscape (functions 0x600000-0x60FFFF of
// the private escape) and RqmQsEscape (escapes 0xF000-0xF00B), client
// contexts, indirect command buffers, the shared indirect buffers, the
// capability record, context control, and the start and stop of the server.
#pragma once

#include <cstdint>

#include "display/rqm/hwlock.h"
#include "display/rqm/rqm.h"
#include "include/kvl_escape.h"

namespace rqm {

// Raw answers; the escape sends r XOR 0x7FFFFFFF unless a function is marked raw.
constexpr uint32_t kQsResultMask = 0x7FFFFFFF;
constexpr uint32_t kQsInvalid = 1;
constexpr uint32_t kQsWindowChanged = 3;
constexpr uint32_t kQsUnsupported = 4;
constexpr uint32_t kQsContextFailed = 0x70;
constexpr uint32_t kQsSlotsFull = 0xA0;
constexpr uint32_t kQsOutOfMemory = 0x100;
constexpr uint32_t kQsBufferUnknown = 0x400;
constexpr uint32_t kQsMisaligned = 0x20000;
constexpr uint32_t kQsQueue1Disabled = 0x2000000;

// Device state bits.
constexpr uint32_t kDeviceSuspended = 0x2;
constexpr uint32_t kDeviceSynchronous = 0x4;
constexpr uint32_t kDeviceStarted = 0x8;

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

constexpr uint32_t kBufferSlots = 50;
constexpr uint32_t kSharedBuffersMax = 64;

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
    void* window;              // tracked window record (none yet)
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

struct RqmSharedBuffer {
    uint32_t handle;
    uint32_t kernelAddress;
    uint32_t size;
    uint32_t gpu;
};

// The queue server's own state, hung on RqmDevice::server.
struct RqmServer {
    RqmContext* contexts;
    RqmContext* kernelContext;
    RqmOwnerRecord** owners;
    uint32_t ownerCapacity;
    RqmSharedBuffer shared[kSharedBuffersMax];
    uint32_t interruptValue;     // the word after the interrupt packet header
    uint32_t swapClients;        // reported to clients at QsRequest offset 56 and grant offset 1652
    void* lastClient;            // client object of the last escape (engine serialises them)
};

RqmServer* RqmQsServer(RqmDevice* device);
RqmDevice* RqmQsDevice(RqmAdapter* adapter);
// The client address, in the context's process view, of `cpu` inside `region`; 0 when unmapped.
uint32_t RqmQsClientAddress(const RqmContext* ctx, RqmRegion* region, const void* cpu);
// The context named by `handle` for the calling process; null when absent.
RqmContext* RqmQsFindContext(RqmDevice* device, uint32_t handle, uint32_t process);
RqmMemClient* RqmQsClientOf(RqmAdapter* adapter, void* client);
uint32_t RqmQsCallerProcess(RqmAdapter* adapter, void* client);

// Private-escape door: functions 0x600000-0x60FFFF; returns the escape's answer.
int32_t RqmEscape(RqmAdapter* adapter, void* client, uint32_t function, uint32_t inSize, const void* in,
                  uint32_t outSize, void* out);
// Escapes 0xF000-0xF00B.
int32_t RqmQsEscape(RqmAdapter* adapter, void* client, uint32_t escape, const void* in, uint32_t inSize, void* out,
                    uint32_t outSize);

uint32_t RqmQsCreateContext(RqmAdapter* adapter, void* client, uint32_t* handleOut, bool kernel = false);
uint32_t RqmQsDestroyContext(RqmAdapter* adapter, void* client, uint32_t handle);
uint32_t RqmQsAllocBuffer(RqmAdapter* adapter, void* client, QsRequest* request);
uint32_t RqmQsFreeBuffer(RqmAdapter* adapter, void* client, QsRequest* request);
uint32_t RqmQsGetCaps(RqmAdapter* adapter, void* client, QsCaps* caps);
uint32_t RqmQsQueryContext(RqmAdapter* adapter, void* client, uint32_t* record);
uint32_t RqmQsFlushQueues(RqmAdapter* adapter);
// Ends every context of a process (its heap went with the process).
void RqmQsEndProcess(RqmAdapter* adapter, uint32_t process);
void RqmQsSetSwapClientCount(RqmAdapter* adapter, uint32_t count);

}  // namespace rqm
