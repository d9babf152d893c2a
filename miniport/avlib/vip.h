// AVLib's VIP host bus: register reads and writes on the bus's devices, the
// device directory, transport and access handles, the bus-ownership
// protocol, and FIFO streams that the DMA engine moves through the four
// FIFO channels.
#pragma once

#include <cstdint>

#include "include/avlib.h"

struct AVLibContext;

constexpr uint32_t kAvVipDevices = 4, kAvVipChannels = 4, kAvVipStreamsPerDevice = 3;
constexpr uint32_t kAvVipTransportSlots = 6, kAvVipAccessSlots = 4;
constexpr uint32_t kAvVipFirstHandle = 105;
// SPDIF copy buffers: one per stream entry, a device's three in a row.
constexpr uint32_t kAvVipCopyBufferBytes = 51200, kAvVipCopyDeviceBytes = 153600;

// One FIFO stream of a device, from its request to its completion.
struct AvVipStream {
    AVLibContext* context;
    uint32_t type;          // 5 read from the FIFO, 6 write to it
    uint32_t port;
    void* mdl;
    uint32_t byteCount;
    uint32_t timeout;       // 100-ns units
    avlib::AVLibVipRoutine routine;
    void* routineContext;
    uint32_t state;         // kAvVipStream*
    uint32_t transferId;    // the DMA request id
    uint32_t channel;
    uint32_t dmaExtra;      // 0 or the flag that holds the start routine back
    uint8_t* copyBuffer;    // write streams: staging in the SPDIF area, or null
    uint32_t dmaKind;
};
constexpr uint32_t kAvVipStreamFree = 0, kAvVipStreamReserved = 1, kAvVipStreamRunning = 2, kAvVipStreamDone = 3,
                   kAvVipStreamCancelled = 4;

struct AvVipDevice {
    uint16_t deviceId, vendorId;
    uint16_t configHigh, configLow;  // register 4
};

struct AvVipTransportSlot {
    uint32_t handle;
    uint32_t device;
    avlib::AVLibVipRoutine routine;
    void* routineContext;
};

struct AvVipAccessSlot {
    uint32_t handle;
    uint32_t device;
};

// What the VIP engine asks of the DMA engine and of the interrupt sources:
// the library's table calls their entry points; tests put a recording table
// in its place.
using AvVipDmaStart = void (*)(void* user, uint32_t* requestId);
struct AvVipDmaSubmit {
    uint32_t kind;        // 128 << channel (from the FIFO) or 2048 << channel (into it)
    uint32_t flags;
    void* source;         // a linear address, when no descriptor list is given
    void* mdl;            // the caller's descriptor list, or null
    uint32_t byteCount;
    AvVipDmaStart start, complete;
    void* user;
};
struct AvVipLinks {
    // Capability word and supported-kinds mask; false when the engine does not answer.
    bool (*capabilities)(AVLibContext* ctx, uint32_t* capability, uint32_t* kinds);
    bool (*submit)(AVLibContext* ctx, const AvVipDmaSubmit& request, uint32_t* requestId);
    // A known request's state word (0x1000000 queued, 0x2000000 running ...).
    bool (*state)(AVLibContext* ctx, uint32_t requestId, uint32_t* state);
    void (*cancel)(AVLibContext* ctx, uint32_t requestId);
    void (*complete)(AVLibContext* ctx, uint32_t requestId);  // completion processing outside the interrupt
    // A DPC-slot client on an interrupt source whose routine does nothing.
    bool (*registerClient)(AVLibContext* ctx, uint32_t source, uint32_t* handle);
    bool (*unregisterClient)(AVLibContext* ctx, uint32_t source, uint32_t handle);
};
extern const AvVipLinks kAvVipLinks;

struct AvVipState {
    const AvVipLinks* links;  // null: kAvVipLinks
    uint32_t started;         // the engine ran its start and found the bus
    uint32_t divider;
    uint32_t capability;      // 0x13 when the DMA engine answered, else 0
    AvVipDevice devices[kAvVipDevices];
    AvVipTransportSlot transport[kAvVipTransportSlots];
    AvVipAccessSlot access[kAvVipAccessSlots];
    uint32_t ownership;       // taken and released only by interlocked exchange
    uint32_t owner;
    uint32_t busState;        // 0-3
    uint32_t busy;            // bit 0: a transport request is on the bus
    uint32_t channelUse[kAvVipChannels];
    uint32_t notifyHandle;    // the library's client on the VIP interrupt source
    AvVipStream streams[kAvVipDevices][kAvVipStreamsPerDevice];
};

// Engine start: finds the host, programs it and enumerates the devices.
uint32_t AvStartVip(AVLibContext* ctx);
// After the memory placement: the SPDIF copy buffers of the write streams.
void AvVipBuildSpdifBuffers(AVLibContext* ctx);

// One bus access of 1, 2 or 4 bytes: 1 done, kVipBadRequest for another
// width, kVipTimedOut when the bus did not answer.
uint32_t AVLibVipRead(AVLibContext* ctx, uint32_t device, uint32_t fifo, uint32_t address, uint32_t width,
                      uint32_t* value);
uint32_t AVLibVipWrite(AVLibContext* ctx, uint32_t device, uint32_t fifo, uint32_t address, uint32_t width,
                       uint32_t value);
// Request types 1, 2 and 10, and 3-9: NTSTATUS results, the outcome in the request's status.
uint32_t AVLibVipDirectory(AVLibContext* ctx, avlib::AVLibVipRequest* request);
uint32_t AVLibVipTransport(AVLibContext* ctx, avlib::AVLibVipRequest* request);
// The access interface: find, open and close handles; the ownership protocol.
uint32_t AVLibVipOpen(AVLibContext* ctx, avlib::AVLibVipAccessRequest* request);
uint32_t AVLibVipLock(AVLibContext* ctx, avlib::AVLibVipLockRequest* request);
// True when the board has the VIP bus: VIP kind 2 in the hardware table and
// the chip reporting the host (0xE4 bit 13). Unlike the engine's own check it
// never switches the engine off (the interface query asks it).
bool AvVipPresent(const AVLibContext* ctx);
