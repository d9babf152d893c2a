// Records of the display driver's command-queue and memory library that the
// GPU, the miniport or user-mode clients see: sizes and offsets are fixed.
#pragma once

#include <cstddef>
#include <cstdint>

namespace rqm {

// Per-queue control record. Queue 0's record is shared with every client
// (mapped into their processes); the GPU writes its read index.
struct RqmQueueControl {
    uint32_t lockWord;            // 0: HwLockWord (queue 0's record)
    uint32_t unused4[15];
    uint32_t readIndex;           // 64: dwords
    uint32_t writeIndex;          // 68: dwords
    uint32_t alignment;           // 72: commit alignment in dwords (16)
    uint32_t reservedHead;        // 76: dwords every wrap skips
    uint32_t flags;               // 80: bit 0 read index written back; bit 31 client touched the ring
    uint32_t unused84;
    uint32_t lastPairA[2];        // 88: low, high
    uint32_t lastPairB[2];        // 96: low, high
    uint32_t issued[2];           // 104: issued-timestamp counter (low, high)
    uint32_t ownerWords[64];      // 112: owners of the shared indirect buffers
    uint32_t bufferStamps[64][2]; // 368: their timestamps (low, high)
    uint32_t deviceLink;          // 880: always 0 towards clients; the driver keeps its links privately
    uint32_t writeBackLink;       // 884: always 0, as above
    uint32_t saved130;            // 888: saved register 0x130
    uint32_t saved130Valid;       // 892
};
static_assert(sizeof(RqmQueueControl) == 896);
static_assert(offsetof(RqmQueueControl, readIndex) == 64);
static_assert(offsetof(RqmQueueControl, writeIndex) == 68);
static_assert(offsetof(RqmQueueControl, alignment) == 72);
static_assert(offsetof(RqmQueueControl, reservedHead) == 76);
static_assert(offsetof(RqmQueueControl, lastPairA) == 88);
static_assert(offsetof(RqmQueueControl, lastPairB) == 96);
static_assert(offsetof(RqmQueueControl, issued) == 104);
static_assert(offsetof(RqmQueueControl, ownerWords) == 112);
static_assert(offsetof(RqmQueueControl, bufferStamps) == 368);
static_assert(offsetof(RqmQueueControl, deviceLink) == 880);
static_assert(offsetof(RqmQueueControl, saved130Valid) == 892);

// GPU-written copies of the scratch registers (0x15E0-0x15FC).
struct RqmWriteBack {
    uint32_t pairA[2];   // 0: first completed timestamp (low, high)
    uint32_t pairB[2];   // 8: second completed timestamp
    uint32_t scratch[4]; // 16: 0x15F0, 0x15F4, 0x15F8, 0x15FC
};
static_assert(sizeof(RqmWriteBack) == 32);
static_assert(offsetof(RqmWriteBack, pairB) == 8);
static_assert(offsetof(RqmWriteBack, scratch) == 16);

// Heap create/destroy request and reply (functions 0x600400/0x600401).
struct RqmHeapRecord {
    uint32_t size;        // 32
    uint32_t flags;       // request: heap flags; reply: the heap's flags
    uint32_t handle;      // request: view address (create) or heap handle (destroy); reply: heap handle
    uint32_t references;  // reply: reference count
    uint32_t reserved[4];
};
static_assert(sizeof(RqmHeapRecord) == 32);
static_assert(offsetof(RqmHeapRecord, handle) == 8);
static_assert(offsetof(RqmHeapRecord, references) == 12);

// Pool description (function 0x600409).
struct RqmPoolDescription {
    uint32_t size;               // 0: 208
    uint32_t placement;          // 4: 0x1800 | ring kind bits | indirect pool kind bits
    uint32_t localTotal;         // 8
    uint32_t localFree;          // 12: free plus deferred plus evictable
    uint32_t localGpu;           // 16
    uint32_t agpTotal;           // 20
    uint32_t agpFree;            // 24
    uint32_t agpGpu;             // 28
    uint32_t gartTotal;          // 32
    uint32_t gartFree;           // 36
    uint32_t gartGpu;            // 40
    uint32_t contigTotal;        // 44
    uint32_t contigFree;         // 48
    uint32_t contigGpu;          // 52
    uint32_t localCpu;           // 56
    uint32_t pad60;
    uint32_t localBus[2];        // 64
    uint32_t agpCpu;             // 72
    uint32_t pad76;
    uint32_t agpBus[2];          // 80
    uint32_t gartCpu;            // 88
    uint32_t pad92;
    uint32_t gartBus[2];         // 96
    uint32_t contigCpu;          // 104
    uint32_t pad108;
    uint32_t contigBus[2];       // 112
    uint32_t stateCounter;       // 120
    uint32_t ringSize;           // 124
    uint32_t ringGpu;            // 128
    uint32_t indirectSize;       // 132
    uint32_t indirectGpu;        // 136
    uint32_t localSlots;         // 140: local total / unit size
    uint32_t zero144[2];         // 144
    uint32_t usage[3];           // 152
    uint32_t adapterWord;        // 164
    uint32_t pageableTotal;      // 168
    uint32_t pageableFree;       // 172
    uint32_t pageableCpu;        // 176
    uint32_t controllers;        // 180
    uint16_t tag7C;              // 184: 0x7C
    uint16_t stateCount;         // 186
    uint32_t unwritten[5];       // 188-207
};
static_assert(sizeof(RqmPoolDescription) == 208);
static_assert(offsetof(RqmPoolDescription, localCpu) == 56);
static_assert(offsetof(RqmPoolDescription, localBus) == 64);
static_assert(offsetof(RqmPoolDescription, agpBus) == 80);
static_assert(offsetof(RqmPoolDescription, contigBus) == 112);
static_assert(offsetof(RqmPoolDescription, stateCounter) == 120);
static_assert(offsetof(RqmPoolDescription, localSlots) == 140);
static_assert(offsetof(RqmPoolDescription, usage) == 152);
static_assert(offsetof(RqmPoolDescription, pageableTotal) == 168);
static_assert(offsetof(RqmPoolDescription, controllers) == 180);
static_assert(offsetof(RqmPoolDescription, tag7C) == 184);
static_assert(offsetof(RqmPoolDescription, stateCount) == 186);

// Block allocation request (function 0x600402).
struct RqmAllocRequest {
    uint32_t size;             // 0: 80
    uint32_t flags;            // 4: pool code, usage, category, placement bits
    uint32_t heap;             // 8
    uint32_t slot;             // 12: slot index for a slot placement
    uint32_t type;             // 16: format class, also the first access mode
    uint32_t bpp;              // 20
    uint32_t width;            // 24: pixels
    uint32_t height;           // 28: rows
    uint32_t pitchAlignment;   // 32: 0 = the manager's default
    uint32_t heightAlignment;  // 36
    uint32_t baseAlignment;    // 40: or the GPU address of a fixed placement
    uint32_t colourKey;        // 44: display surfaces
    uint32_t reserved[8];
};
static_assert(sizeof(RqmAllocRequest) == 80);
static_assert(offsetof(RqmAllocRequest, type) == 16);
static_assert(offsetof(RqmAllocRequest, baseAlignment) == 40);
static_assert(offsetof(RqmAllocRequest, colourKey) == 44);

// The 48-byte request of the block functions 0x600403-0x600406 and 0x60040D. Free:
// {48, condition flags, heap, block, timestamp low, timestamp high}; query,
// move back and release tile memory: {48, -, heap, block}; tile memory:
// {48, flags, heap, block, bpp, width, height}.
struct RqmBlockOp {
    uint32_t size;   // 0: 48
    uint32_t flags;  // 4
    uint32_t heap;   // 8
    uint32_t block;  // 12: handle, or 0 for the client's primary block (query)
    uint32_t word4;  // 16: timestamp low, or bits per pixel
    uint32_t word5;  // 20: timestamp high, or width
    uint32_t word6;  // 24: height
    uint32_t reserved[5];
};
static_assert(sizeof(RqmBlockOp) == 48);
static_assert(offsetof(RqmBlockOp, block) == 12);
static_assert(offsetof(RqmBlockOp, word4) == 16);

// Begin and end of CPU access (0x600407/0x600408) name no heap: the block is
// looked up among all the caller's heaps, so the handle sits in word 2. Zero
// mode, pitch, height and GPU address take the block's own.
struct RqmAccessRequest {
    uint32_t size;   // 0: 48
    uint32_t flags;  // 4
    uint32_t block;  // 8
    uint32_t mode;   // 12: access mode; 1 linear binds no surface register
    uint32_t pitch;  // 16
    uint32_t height; // 20
    uint32_t gpu;    // 24
    uint32_t reserved[5];
};
static_assert(sizeof(RqmAccessRequest) == 48);
static_assert(offsetof(RqmAccessRequest, block) == 8);
static_assert(offsetof(RqmAccessRequest, mode) == 12);
static_assert(offsetof(RqmAccessRequest, gpu) == 24);

// Block description (reply of 0x600402, 0x600404-0x600406).
struct RqmBlockDescription {
    uint32_t size;             // 0: 144
    uint32_t flags;            // 4: block flags
    uint32_t handle;           // 8
    uint32_t clientAddress;    // 12: the block in the caller's process, or 0
    uint32_t cpu;              // 16: kernel CPU address; 0 towards escape callers
    uint32_t accessMode;       // 20
    uint32_t bpp;              // 24
    uint32_t width;            // 28
    uint32_t height;           // 32
    uint32_t pitch;            // 36: bytes
    uint32_t alignedHeight;    // 40: rows
    uint32_t gpu;              // 44
    uint32_t regionOffset;     // 48: offset of the block in its region (an alias: its source's)
    uint32_t tiles[3][3];      // 52: tile memory types 1, 2, 4: {offset, entries x 4, size}
    uint32_t reserved[14];
};
static_assert(sizeof(RqmBlockDescription) == 144);
static_assert(offsetof(RqmBlockDescription, cpu) == 16);
static_assert(offsetof(RqmBlockDescription, pitch) == 36);
static_assert(offsetof(RqmBlockDescription, gpu) == 44);
static_assert(offsetof(RqmBlockDescription, tiles) == 52);

// Lock (0x60040B) and unlock (0x60040C) of client memory.
struct RqmLockRequest {
    uint32_t size;   // 0: 32
    uint32_t flags;  // 4: lock: 1 physical list, 2 page area; unlock: 4 at once, 1 or 2 after a timestamp
    uint32_t heap;   // 8
    uint32_t address;  // 12: lock: the client address; unlock: the lock id
    uint32_t word4;    // 16: lock: the lock to extend (0: a new one); unlock: timestamp low
    uint32_t word5;    // 20: lock: byte count; unlock: timestamp high
    uint32_t reserved[2];
};
static_assert(sizeof(RqmLockRequest) == 32);
static_assert(offsetof(RqmLockRequest, address) == 12);
static_assert(offsetof(RqmLockRequest, word4) == 16);
static_assert(offsetof(RqmLockRequest, word5) == 20);
// Reply of a lock: the lock id and the miniport's lock result words 2-4.
struct RqmLockReply {
    uint32_t size;  // 0: 32
    uint32_t reserved0;
    uint32_t lockId;   // 8
    uint32_t address;  // 12: GPU or physical address of the locked run
    uint32_t bytes;    // 16: bytes locked
    uint32_t mode;     // 20: what the miniport did (1 contiguous run, 2 page area)
    uint32_t reserved[2];
};
static_assert(sizeof(RqmLockReply) == 32);
static_assert(offsetof(RqmLockReply, lockId) == 8);
static_assert(offsetof(RqmLockReply, bytes) == 16);
static_assert(offsetof(RqmLockReply, mode) == 20);

}  // namespace rqm
