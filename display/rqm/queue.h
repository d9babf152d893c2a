// The command queues: reservation with the queue header, wrap with NOP
// padding, free-space accounting, commit and publication of the write index,
// the watched-register check and the idle wait.
#pragma once

#include <cstdint>

#include "display/rqm/rqm.h"
#include "platform/engine/engine.h"

namespace rqm {

// Queue flag bits beyond running (0x1) and registers mapped (0x2).
constexpr uint32_t kQueueIdle = 0x4;
constexpr uint32_t kQueueSecondCursorOn = 0x10;  // the second controller shows its hardware cursor
constexpr uint32_t kQueueHeaderDue = 0x40;
constexpr uint32_t kQueueHeaderOpen = 0x80;
constexpr uint32_t kQueueReservationOpen = 0x100;
constexpr uint32_t kQueuePadReturnsLast = 0x200;
constexpr uint32_t kQueueIndirectUncached = 0x400;
constexpr uint32_t kQueueWatchedChanged = 0x800;

// Register byte offsets of the ring.
constexpr uint32_t kRegRingBase = 0x700;
constexpr uint32_t kRegRingControl = 0x704;
constexpr uint32_t kRegReadIndexAddress = 0x70C;
constexpr uint32_t kRegReadIndex = 0x710;
constexpr uint32_t kRegWriteIndex = 0x714;
constexpr uint32_t kRegWptrDelay = 0x718;
constexpr uint32_t kRegRingMode = 0x740;
constexpr uint32_t kRegScratchMask = 0x770;
constexpr uint32_t kRegScratchAddress = 0x774;
constexpr uint32_t kRegFetchStatus = 0x7C0;
// Bits of the fetch status: busy, and stopped on a packet it could not run
// (latched until the ring is programmed again).
constexpr uint32_t kFetchBusy = 0x40000000u;
constexpr uint32_t kFetchFaulted = 0x20000000u;
constexpr uint32_t kRegEngineStatus = 0xE40;
constexpr uint32_t kRegSaved130 = 0x130;
constexpr uint32_t kRegInterruptEnable = 0x40;
constexpr uint32_t kRegScratchPairA = 0x15E0;
constexpr uint32_t kRegScratchPairB = 0x15E8;
// The register aperture the miniport maps for each queue: 64 KiB.
constexpr uint32_t kRegisterApertureDwords = 0x10000 / 4;

constexpr uint32_t kQueueHeaderDwords = 6;
constexpr uint32_t kQueueHeader[kQueueHeaderDwords] = {0x000005C5, 0x0000000F, 0x0000057D,
                                                       0x00000000, 0x000005C8, 0x00040000};
constexpr uint32_t kFiller = 0x80000000u;
constexpr uint32_t kNopBase = 0xC0001000u;     // type-3 NOP; (body - 1) << 16 added
constexpr uint32_t kLongNop = 0xFFFD1000u;     // a NOP of 0x3FFF dwords
constexpr uint32_t kLongNopDwords = 0x3FFF;

// Registers are reached through the register view the miniport mapped, with
// the bus accessors: the view has no memory behind it.
inline uint32_t RqmReadRegister(volatile uint32_t* block, uint32_t byteOffset) {
    return READ_REGISTER_ULONG(block + byteOffset / 4);
}
inline void RqmWriteRegister(volatile uint32_t* block, uint32_t byteOffset, uint32_t value) {
    WRITE_REGISTER_ULONG(block + byteOffset / 4, value);
}
inline uint32_t QueueRead(const RqmQueue* q, uint32_t byteOffset) { return RqmReadRegister(q->registers, byteOffset); }
inline void QueueWrite(RqmQueue* q, uint32_t byteOffset, uint32_t value) {
    RqmWriteRegister(q->registers, byteOffset, value);
}

// The device a queue belongs to: kept in the queue's reserved word (records
// lie below 4 GiB), never in the control record that clients see.
inline RqmDevice* QueueDevice(const RqmQueue* q) { return Ulong32ToPtr<RqmDevice>(q->reserved); }
inline void SetQueueDevice(RqmQueue* q, RqmDevice* d) { q->reserved = PtrToUlong32(d); }

// GPU address of a region's first byte: regions without a chip window
// (contiguous pages) are reached by their bus address.
inline uint32_t RegionGpu(const RqmRegion* r) {
    return r->blockChipAddress != 0xFFFFFFFFu ? r->blockChipAddress : r->chipAddressLow;
}
inline uint32_t GpuOf(const RqmRegion* r, const void* cpu) {
    return RegionGpu(r) + (PtrToUlong32(cpu) - r->virtualAddress);
}

// Shared words are read and written atomically: the GPU and clients change them.
inline uint32_t LoadShared(const uint32_t* w) { return __atomic_load_n(w, __ATOMIC_ACQUIRE); }
inline void StoreShared(uint32_t* w, uint32_t v) { __atomic_store_n(w, v, __ATOMIC_RELEASE); }
inline bool CasShared(uint32_t* w, uint32_t expected, uint32_t desired) {
    return __atomic_compare_exchange_n(w, &expected, desired, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
}
void RqmPause();
// A steady clock for the driver's bounded waits.
int64_t RqmMicroseconds();
// Reads the queue's status register at `byteOffset` until none of `bits` is
// set. A chip that keeps them set (a command processor stopped with work
// unread stays busy) must not hang the driver: after the stall time it logs
// one line naming `what` and answers false, and the caller carries on.
bool RqmQsWaitBitsClear(RqmQueue* q, uint32_t byteOffset, uint32_t bits, const char* what);

// True when the queue's command processor stopped on a packet it could not
// run: its ring never moves again until the queue is restarted. A fetcher
// that is not there (the single chip's second one, on a board built without
// it) reads all ones: nothing answered, so nothing stopped either.
inline bool RqmQsFaulted(const RqmQueue* q) {
    const uint32_t status = QueueRead(q, kRegFetchStatus);
    return status != 0xFFFFFFFFu && (status & kFetchFaulted) != 0;
}

// Opens (or extends) a reservation of n dwords; returns where to write them.
uint32_t* RqmQsReserve(RqmQueue* q, uint32_t n);
// Closes the reservation at the cursor, pads and publishes the write index.
void RqmQsCommit(void* object, RqmQueue* q, uint32_t** cursor);
// As commit, but publishes only into the control record.
uint32_t* RqmQsPad(RqmQueue* q, uint32_t* cursor);
void RqmQsCancel(RqmQueue* q);
// Waits until everything committed ran and the engine is idle; false when
// the command processor had stopped and the queue was restarted instead.
bool RqmQsFlush(void* object, RqmQueue* q);
bool RqmQsWaitIdle(void* object, RqmQueue* q);
// Writes the idle-synchronisation sequence into every queue of the device.
void RqmQsSyncIdle(RqmDevice* device);
void RqmQsWrap(RqmQueue* q, uint32_t n);
// Capture (true) or compare; a mismatch sets kQueueWatchedChanged.
void RqmQsCheckWatchedRegisters(RqmQueue* q, bool capture);
// The read index as the GPU last left it (write-back or register).
uint32_t RqmQsReadIndex(RqmQueue* q, bool fromRegister);
// Free dwords between the write and the read index right now.
uint32_t RqmQsRoom(RqmQueue* q);

}  // namespace rqm
