// The context's DMA buffer: a block the GPU reads directly, used as the
// vertex ring. The kernel queue service lends it (allocate) and takes it back
// (free); when the service refuses, a block of host memory stands in, marked
// by the GPU address kHwLocalDmaAddress.
#pragma once

#include <cstdint>

struct GLContext;

// The GPU address that marks a host-memory block.
constexpr uint32_t kHwLocalDmaAddress = 0xF0000000u;
constexpr uint32_t kHwDmaSizeStep = 0x4000;    // the requested size grows by 16 KB
constexpr uint32_t kHwDmaSizeLimit = 0x40000;  // the first generation's ceiling

// Placement flags of an allocate request.
constexpr uint32_t kHwDmaPlaceAlternate = 0x2000;  // first try, when the drawable allows it
constexpr uint32_t kHwDmaPlaceDefault = 0x4000;
constexpr uint32_t kHwDmaPlaceLarge = 0x14000;     // the device asks for large buffers
// Release codes of a free request.
constexpr uint32_t kHwDmaUnused = 0;
constexpr uint32_t kHwDmaRetired = 8;
constexpr uint32_t kHwDmaRetiredWithFlag = 8 | 0x200;

struct DmaBufferRecord {
    uint32_t* start;   // host address
    uint32_t* end;     // start + size in whole words
    uint32_t* cursor;  // the ring's write position
    uint32_t size;     // bytes granted, or allocated locally
    uint32_t handle;   // the service's; meaningless for a local block
    uint32_t gpuAddress;
    uint8_t fromKernel;       // 0: a local block
    uint32_t requestedSize;   // bytes asked at the next acquire
    uint32_t sizeLimit;       // the requested size never grows past this
    DmaBufferRecord* ring;    // the record reserveRingSpace works on
};

// Ends with a block (the service's, a local one, or, when even host memory
// fails, an empty record that no reservation can use). Returns true.
bool hwAcquireDmaBuffer(GLContext* context);
// Gives the block back unused (context teardown).
void hwReleaseDmaBuffer(GLContext* context);
// Gives the block back after its contents were submitted.
void hwRetireDmaBuffer(GLContext* context);
// Gives back the block a record describes (a service block by a free
// request with `code`, stamped with the last submission when `retire`; a
// local block to the heap) and empties the record.
void hwGiveBackDmaRecord(GLContext* context, DmaBufferRecord* record, uint32_t code, bool retire);
// Room for `commandWords` in the command buffer and `ringWords` at the ring
// cursor, flushing (and so renewing the block) when short: the GPU address of
// the cursor, or 0 when the room cannot be had.
uint32_t hwReserveRingSpace(GLContext* context, uint32_t commandWords, uint32_t ringWords);

// How long an acquire keeps resending while the service answers busy or an
// unexpected code, before it falls back to host memory.
constexpr uint32_t kHwDmaRetryMs = 2000;
extern uint32_t hwDmaRetryMs;
