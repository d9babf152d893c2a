// The DMA command ring: the chip's third command fetcher, with a ring of its
// own on registers 0x1F80-0x1FA8. The external image copies small command
// arrays into it, each followed by a 64-bit sequence number the chip writes
// back; buffers the commands reference are released once their number has
// passed.
#pragma once

#include <cstdint>

#include "display/rqm/rqm.h"

namespace rqm {

// Register byte offsets.
constexpr uint32_t kRegDmaEnable = 0x1F80;
constexpr uint32_t kRegDmaDoneHigh = 0x1F84;
constexpr uint32_t kRegDmaBase = 0x1F90;
constexpr uint32_t kRegDmaControl = 0x1F94;
constexpr uint32_t kRegDmaReadIndex = 0x1F9C;
constexpr uint32_t kRegDmaWriteIndex = 0x1FA0;
constexpr uint32_t kRegDmaDoneLow = 0x1FA8;

// Ring packets: register pairs.
constexpr uint32_t kDmaPacketDoneLow = 0x80001FA8;
constexpr uint32_t kDmaPacketDoneHigh = 0x80001F84;
constexpr uint32_t kDmaPacketFiller = 0x80001FB4;

// Ring flags.
constexpr uint32_t kDmaConfigured = 0x1;
constexpr uint32_t kDmaRunning = 0x2;
constexpr uint32_t kDmaStartRequested = 0x40000000;
constexpr uint32_t kDmaEnabled = 0x80000000;

// The ring buffer the first use places (local memory), in dwords.
constexpr uint32_t kDmaRingDwords = 0x4000;
constexpr uint32_t kDmaSlots = 8;

// A buffer whose release waits for a sequence number.
struct RqmDmaSlot {
    void* client;
    RqmRegion* region;
    RqmRange* block;
    uint64_t sequence;
    uint32_t context;  // the context whose byte count the block was taken from
    uint32_t used;
};

struct RqmDmaRing {
    RqmDevice* device;
    volatile uint32_t* registers;
    uint32_t* ring;
    uint32_t writeIndex;   // dwords
    uint32_t size;         // dwords, a power of two
    uint32_t freeDwords;
    uint32_t flags;
    uint32_t usedSlots;
    uint64_t issued;
    uint64_t completed;
    RqmDmaSlot* slots;
    // Kept with the ring: n = log2(size) - 1, the ring's GPU address, and
    // the buffer as it was placed (its dwords before the rounding).
    uint32_t sizeCode;
    uint32_t gpu;
    uint32_t bufferDwords;
    RqmRegion* bufferRegion;
    RqmRange* bufferRange;
    RqmDmaSlot slotStore[kDmaSlots];
};

// Prepares a ring whose buffer exists: the size rounded down to a power of
// two, n, the register aperture of queue 0.
void RqmDmaConfigure(RqmDevice* device);
// Starts (1) or stops (0) the ring; called by the queue start and stop.
void RqmDmaSetState(RqmDevice* device, uint32_t start);
// The first use: places the buffer, sets the enabled flag and performs a
// start that came earlier.
void RqmDmaEnable(RqmDevice* device);
// Copies a command array of `dwords` into the ring with its sequence pairs;
// 0, or 0x1000 when it could never fit, 0x40000 when the ring gave no room
// within the bound.
uint32_t RqmDmaAppend(RqmDmaRing* ring, const uint32_t* commands, uint32_t dwords);
// The completed sequence number as the chip wrote it back.
uint64_t RqmDmaCompleted(RqmDmaRing* ring);
// The service of the image's queue interface: kind 0 submit a DmaRequest,
// 1 wait until idle, 2 wait for a sequence number.
uint32_t RqmDmaService(RqmAdapter* adapter, void* client, uint32_t kind, void* request);

inline RqmDmaRing* DmaRing(const RqmDevice* d) { return d ? static_cast<RqmDmaRing*>(d->dmaRing) : nullptr; }

}  // namespace rqm
