// Records AVLib shares with the outside multimedia drivers and with the
// miniport's private request. Records that carry routine pointers or
// addresses are native 64-bit records in their documented field order; the
// size words the library checks are stamps the caller writes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace avlib {

// NTSTATUS values AVLib answers outside drivers with.
constexpr uint32_t kStatusSuccess = 0;
constexpr uint32_t kStatusUnsuccessful = 0xC0000001u;
constexpr uint32_t kStatusInvalidParameter = 0xC000000Du;
constexpr uint32_t kStatusNotSupported = 0xC00000BBu;
constexpr uint32_t kStatusNoContext = 0xC00000C2u;

// IOCTL 0x23212C's buffer: a wire record with 32-bit pointer words (the
// caller's memory lies below 4 GiB).
struct PrivateRequestBlock {
    uint32_t command;
    uint32_t inputSize;
    uint32_t input;
    uint32_t outputSize;
    uint32_t output;
};
static_assert(sizeof(PrivateRequestBlock) == 20);
static_assert(offsetof(PrivateRequestBlock, output) == 16);

// ---- VIP host bus ----
// Completion of a FIFO stream (reason 1 done, 2 stopped) and the
// notification routine of a transport handle.
typedef void (*AVLibVipRoutine)(uint32_t transferId, void* context, uint32_t reason, uint32_t bytes);

// Request of the VIP directory and transport (and of AVLibService).
struct AVLibVipRequest {
    uint32_t type;        // 1 find, 2 open, 10 close; 3 read, 4 write, 5/6 FIFO read/write stream, 7 notification, 8 stop, 9 status
    uint32_t identity;    // vendor id << 16 | device id
    uint32_t handle;      // in: the caller's previous handle (open); out: the new one
    uint32_t flags;       // kVip* flags; out for open: the transport capability word
    uint32_t status;      // out; in for streams: kVipStreamNoCompletionMark
    uint32_t value;       // single access value; out for find: register 4 with its halves swapped
    void* context;        // completion or notification context (streams, notification)
    void* data;           // byte buffer (block access) or memory descriptor list (streams)
    uint32_t byteCount;   // in; out: bytes moved
    uint32_t address;     // register address or FIFO port; device index for find and open
    uint32_t timeout;     // streams: 100-ns units; out for stop: 1 when the FIFO channel is idle
    uint32_t transferId;  // out for streams, in for stop and status
    AVLibVipRoutine routine;  // completion (streams) or notification routine
};
static_assert(sizeof(AVLibVipRequest) == 64);
static_assert(offsetof(AVLibVipRequest, context) == 24);
static_assert(offsetof(AVLibVipRequest, transferId) == 52);
static_assert(offsetof(AVLibVipRequest, routine) == 56);

// Request of the VIP access interface (find, open, close).
struct AVLibVipAccessRequest {
    uint32_t operation;     // 0 find, 1 open, 2 close
    uint32_t identity;      // vendor id << 16 | device id
    uint32_t handle;        // in: previous value; out: the new handle
    uint32_t cleared;       // cleared on open
    uint32_t reserved;
    uint32_t status;        // 0 done, 1 not found, 2 no free slot, 3 bad request
    uint32_t config;        // out for find: high half of the device's register 4
    uint32_t deviceIndex;   // in for open, out for find
};
static_assert(sizeof(AVLibVipAccessRequest) == 32);
static_assert(offsetof(AVLibVipAccessRequest, deviceIndex) == 28);

// Request of the VIP bus-ownership protocol.
struct AVLibVipLockRequest {
    uint32_t command;       // 3-9
    uint32_t reserved0;
    uint32_t handle;
    uint32_t stateBefore;   // out: the bus state before the command
    uint32_t ownership;     // out for command 9
    uint32_t status;        // 0 done, 1 unknown handle, 3 refused, 5 busy
    uint32_t reserved[4];
};
static_assert(sizeof(AVLibVipLockRequest) == 40);
static_assert(offsetof(AVLibVipLockRequest, status) == 20);

// Request flags.
constexpr uint32_t kVipWidthMask = 0x7, kVipBlock = 0x8, kVipFifoPort = 0x20, kVipRegister = 0x40,
                   kVipNoStream = 0x80, kVipCallOnStop = 0x100, kVipWaitForStream = 0x200;
// A stream request carrying this value in its status word runs without DMA completion routines.
constexpr uint32_t kVipStreamNoCompletionMark = 0x4C564B;
// Request statuses.
constexpr uint32_t kVipAbsent = 0x80000000u, kVipBadRequest = 0x80000001u, kVipBusBusy = 0x80000002u,
                   kVipNoResource = 0x80000003u, kVipTimedOut = 0x80000005u, kVipNotCapable = 0x80000007u;

// The DMA engine's one command record (operations 1 capabilities, 2 submit,
// 4 cancel or free, 8 state). Routines are called with the user context and
// a pointer to the request id.
using DmaRoutine = void (*)(void* userContext, uint32_t* requestId);
struct DmaRequest {
    uint32_t operation;
    uint32_t requestId;    // out for 2; in for 4 and 8
    uint32_t status;       // out: kDma* status below
    uint32_t flags;        // 1 out: capability word; 2 in: request flags; 8 out: state
    uint32_t kind;         // 1 out: supported kinds; 2 in: the request kind
    DmaRoutine completion;
    DmaRoutine start;
    void* userContext;
    uintptr_t source;      // a local-memory offset (below 0x10000000) or a linear address
    uintptr_t destination;
    void* mdl;             // the system side's memory descriptor list, or null
    uint32_t byteCount;
    uint32_t localPitch;
    uint32_t systemPitch;
    uint32_t lineWidth;
};
static_assert(offsetof(DmaRequest, completion) == 24);
static_assert(offsetof(DmaRequest, source) == 48);
static_assert(offsetof(DmaRequest, byteCount) == 72);
static_assert(sizeof(DmaRequest) == 88);

constexpr uint32_t kDmaCapabilities = 1, kDmaSubmit = 2, kDmaCancel = 4, kDmaState = 8;
// Status words.
constexpr uint32_t kDmaDone = 0, kDmaBadRequest = 1, kDmaNoInterrupt = 2, kDmaNoSlot = 3, kDmaOff = 7;
// Request kinds: channel 0 to and from video memory, channels 1-4 from and to the VIP FIFOs.
constexpr uint32_t kDmaToLocal = 1, kDmaFromLocal = 2;
constexpr uint32_t kDmaFifoRead[4] = {128, 256, 512, 1024};
constexpr uint32_t kDmaFifoWrite[4] = {2048, 4096, 8192, 16384};
constexpr uint32_t kDmaCapabilityWord = 0x30013;
constexpr uint32_t kDmaAllKinds = 0x7F83, kDmaChannel0Kinds = 3;
// Request flags.
constexpr uint32_t kDmaPageByPage = 0x1;
constexpr uint32_t kDmaNotifyCompletion = 0x30000;   // bit 16 or 17
constexpr uint32_t kDmaUsualFlags = 0x10011;
constexpr uint32_t kDmaStateBits = 0x0F000000;
constexpr uint32_t kDmaQuietRestart = 0x10000000;   // no start routine while another table is in flight
constexpr uint32_t kDmaLocalLines = 0x20000000;
constexpr uint32_t kDmaSystemLines = 0x40000000;
// States (operation 8, and the state bits of a table).
constexpr uint32_t kDmaQueued = 0x1000000, kDmaRunning = 0x2000000, kDmaFinished = 0x4000000,
                   kDmaCancelRequested = 0x8000000;
constexpr uint32_t kDmaIdNotFound = 0xC0000008u;  // NTSTATUS of operations 4 and 8

}  // namespace avlib
