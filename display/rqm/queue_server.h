// The queue server: its per-device record, its start on the first client
// context and its stop after the last, the shared indirect buffers, the
// capability record and context control.
#pragma once

#include <cstdint>

#include "display/rqm/hwlock.h"
#include "display/rqm/rqm.h"
#include "include/kvl_escape.h"

namespace rqm {

struct RqmContext;


// Device state bits.
constexpr uint32_t kDeviceSuspended = 0x2;
constexpr uint32_t kDeviceSynchronous = 0x4;
constexpr uint32_t kDeviceStarted = 0x8;

constexpr uint32_t kSharedBuffersMax = 64;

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

// The device's server record, made on first use.
RqmServer* RqmQsServer(RqmDevice* device);
RqmDevice* RqmQsDevice(RqmAdapter* adapter);
inline bool RqmQsQueueRunning(const RqmQueue* q) { return q && (q->flags & kQueueRunning); }

// The server's records come from the memory manager, zero-filled.
void* RqmQsAllocRecord(uint32_t bytes);
void RqmQsFreeRecord(void* record);

// Start before the first client context; kQsUnavailable when switched off.
uint32_t RqmQsStartServer(RqmAdapter* adapter, void* client, RqmDevice* device);
// Stop once only the kernel context (or no context) is left.
void RqmQsStopServer(RqmAdapter* adapter, void* client, RqmDevice* device);

uint32_t RqmQsGetCaps(RqmAdapter* adapter, void* client, QsCaps* caps);
// Context control: the 32-byte QsWindowRecord (suspend, resume, synchronous
// submission, the context's window).
uint32_t RqmQsQueryContext(RqmAdapter* adapter, void* client, QsWindowRecord* record);
uint32_t RqmQsFlushQueues(RqmAdapter* adapter);
void RqmQsSetSwapClientCount(RqmAdapter* adapter, uint32_t count);

}  // namespace rqm
