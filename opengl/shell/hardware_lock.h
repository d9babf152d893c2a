// The hardware lock of the shared ring, the direct ring and the shared
// buffer slots: what a client may do once the display driver shared its
// control area, ring, completed stamps and slots with the process (the
// device open registers them; without that every path here answers that it
// cannot run and the callers submit by escape).
#pragma once

#include <cstdint>

struct DeviceRecord;
struct QsRequest;
struct QsSlot;

// What the submission hands the generation's ring writer; the writer fills
// the stamp of the batch it wrote.
struct RingWriterRequest {
    uint32_t flags;
    uint32_t gpuAddress;
    uint32_t dwords;
    uint32_t clipWords[2];
    uint32_t reserved;
    uint32_t stampLow, stampHigh;
};

// Shared control area, byte offsets the client uses.
constexpr uint32_t kCtlLockWord = 0x00;
constexpr uint32_t kCtlReadIndex = 0x40;
constexpr uint32_t kCtlWriteIndex = 0x44;
constexpr uint32_t kCtlReservedHead = 0x4C;  // dwords every wrap skips at the ring's start
// The display driver's register view (queueState), byte offsets.
constexpr uint32_t kRegSaved130 = 0x130;
constexpr uint32_t kRegWriteIndex = 0x714;
constexpr uint32_t kRegBusy = 0x7B8;  // bit 31 while the display driver works the ring

constexpr uint32_t kRingFiller = 0x80000000;
constexpr uint32_t kRingLongNop = 0xFFFD1000;  // a NOP of 16383 dwords in all
constexpr uint32_t kRingNop = 0xC0001000;      // | (r << 16): a NOP of r + 2 dwords
constexpr uint32_t kRingLongNopDwords = 16383;

// How long any wait on the GPU or on another client of the shared areas may
// last before its caller takes its fallback (escape submission, no slot,
// the kernel's drain): the bound in force for the process.
constexpr uint32_t kHardwareWaitMs = 2000;
extern uint32_t icdHardwareWaitMs;

// Submits the request's batch through the ring writer under the hardware
// lock. 0: written (or no bytes), stamp in the request; 4: no shared areas
// or no ring writer; 1: the writer failed; else the failed 0x6003F2 status.
uint32_t icdAcquireHardwareLock(DeviceRecord* device, QsRequest* request);
// Where `dwords` (+ 2) may be written in the ring, wrapping and waiting for
// room; null when the GPU made no room within the bound.
uint32_t* icdRingReserve(DeviceRecord* device, uint32_t dwords);
// A slot now owned by this client whose last batch the GPU finished, or null.
QsSlot* icdClaimSharedSlot(DeviceRecord* device);
// Hands a slot back (owner word to 0).
void icdReleaseSharedSlot(QsSlot* slot);
// The slot's shared stamp.
void icdStoreSlotStamp(QsSlot* slot, uint64_t stamp);
uint64_t icdSlotStamp(const QsSlot* slot);
// Whether a completed stamp has reached `wanted` (high words signed, low unsigned).
bool icdStampReached(uint64_t done, uint64_t wanted);
// The second completed stamp (what slot reuse and ring waits compare with);
// 0 without shared areas.
uint64_t icdSecondCompletedStamp(const DeviceRecord* device);
// Spins, within the bound, until the second completed stamp reaches `stamp`;
// false when it did not.
bool icdWaitSecondStamp(DeviceRecord* device, uint64_t stamp);
// Waits until the hardware has consumed the client's work (the drain);
// returns the last status.
uint32_t icdReleaseHardwareLock(DeviceRecord* device);
