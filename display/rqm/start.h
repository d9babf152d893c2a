// Starting the RQM library at surface enable: the memory state, the own heap,
// the reserved areas, the queue buffers (ring and indirect-buffer pool) and
// the queues on the chip, with the command processor's microcode.
#pragma once

#include <cstddef>
#include <cstdint>

#include "display/rqm/pool.h"
#include "display/rqm/rqm.h"

namespace rqm {

// The 148-byte surface-enable record.
struct RqmSurfaceRecord {
    uint32_t size;              // 148
    HANDLE devices[2];
    uint32_t hdev;
    uint32_t display;           // 1 or 2
    uint32_t chipFamily;
    uint32_t engineVersion;     // 0x500 or 0x510
    uint32_t primaryBytes;
    struct Area {
        uint32_t size;
        uint32_t unused;
        uint32_t alignment;
        uint32_t poolFlags;
    } areas[4];
    // Each 0 or 1: the surface is accelerated, the board has chip feature
    // set A, capability word 2 has bit 1.
    uint32_t placementBits[3];
    uint32_t bitmapFormat;      // the engine's BMF_* code of the primary
    uint32_t availability;      // bit 0 AGP, 1 AGP fallback, 3 PCI GART, 4 non-local queue buffers
    uint32_t creatorWord;       // address of the caller's word that names its memory client
    uint32_t pdev;
    uint32_t reserved[6];
};
static_assert(sizeof(RqmSurfaceRecord) == 148);
static_assert(offsetof(RqmSurfaceRecord, placementBits) == 96);
static_assert(offsetof(RqmSurfaceRecord, availability) == 112);

constexpr uint32_t kAvailAgp = 0x1;
constexpr uint32_t kAvailAgpFallback = 0x2;
constexpr uint32_t kAvailPciGart = 0x8;
constexpr uint32_t kAvailNonLocalQueues = 0x10;

// Tags of the queue buffers' ranges.
constexpr uint32_t kTagRing0 = 1u << 19;
constexpr uint32_t kTagRing1 = 1u << 0;
constexpr uint32_t kTagPrimary = 1u << 18;

uint32_t RqmInitSurface(RqmAdapter* adapter, const RqmSurfaceRecord* surface, uint32_t surfaceSize, void* areas,
                        uint32_t areasSize, void** clientOut);
uint32_t RqmInitQueues(RqmAdapter* adapter, void* client, uint32_t availability);
uint32_t RqmPlaceQueueBuffers(RqmDevice* d, HANDLE device, const uint32_t words[4], uint32_t availability);
uint32_t RqmSetUpQueues(RqmAdapter* adapter, HANDLE device, const uint32_t words[4]);
// Programs a queue's ring registers (base, size, fetch) as the set-up did and
// brings a read index outside the ring back to its start; for a restart after
// a stream that stopped the command processor, which may have rewritten them.
void RqmReprogramRing(RqmDevice* d, RqmQueue* q);
void RqmStartQueue(RqmAdapter* adapter, void* client, RqmQueue* q, uint32_t start);
void RqmStartQueues(RqmAdapter* adapter, void* client, uint32_t start);
// A plain block of `heap` (type and access mode 1, 8 bits per pixel, one row
// of `size` bytes) inside `window` when given, placed by the block request
// flags `poolFlags`; null when the memory or the record cannot be had.
RqmMemBlock* RqmReserveArea(RqmAdapter* adapter, RqmHeap* heap, RqmMemClient* client, const RqmWindow* window,
                            uint32_t alignment, uint32_t poolFlags, uint32_t size);
// Location option corrected by the availability bits.
uint32_t RqmCorrectLocation(uint32_t kind, uint32_t availability);

// The microcode tables' first entries (low, high); the rest are placeholders.
constexpr uint32_t kMicrocodeEntries = 256;
const uint32_t* RqmMicrocodeTable(uint32_t chipFamily);  // 512 words, low first

}  // namespace rqm
