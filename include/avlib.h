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

}  // namespace avlib
