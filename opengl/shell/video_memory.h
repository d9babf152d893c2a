// Video-memory blocks, temporary surfaces and client-memory locks: the small
// allocation services over the display driver's memory functions. Each takes
// the DeviceRecord whose heap it uses and answers true on success unless it
// says otherwise.
#pragma once

#include <cstdint>

#include "include/kvl_escape.h"
#include "platform/core/types.h"

struct DeviceRecord;
struct DrawablePrivate;
struct GLContext;
struct SharedHeap;
struct SharedHeapEntry;
struct SharedHeapClient;

// One block as its owner keeps it. `pool`: 0 local, 1 AGP, other either
// (icdLocateBlock reports 4 for neither).
struct VideoBlock {
    uint32_t size;
    uint32_t pool;
    uint32_t cpuAddress;
    uint32_t gpuAddress;
    uint32_t blockId;
    uint32_t extra;
    uint32_t releaseStampLow, releaseStampHigh;
};

// Surface kinds of temporary surfaces and drawable buffers.
constexpr int32_t kSurface8 = 0;
constexpr int32_t kSurface1555 = 3;
constexpr int32_t kSurface565 = 4;
constexpr int32_t kSurface8888 = 6;
constexpr int32_t kSurface8Alt = 7;
constexpr int32_t kSurfaceOverlay8 = 9;
constexpr int32_t kSurface4444 = 15;

// tilingBits of a temporary surface.
constexpr uint32_t kTileMacroAllowed = 0x1;
constexpr uint32_t kTileMicroAllowed = 0x2;
constexpr uint32_t kTileThirdAllowed = 0x4;

struct TempSurface {
    uint32_t gpuOffset;
    uint32_t width, height;
    uint32_t pitchBytes, pitchPixels;
    int32_t surfaceKind;
    uint32_t tilingBits;
    uint32_t blockId;
    uint32_t address;
};

// Free of a temporary surface: mode 0 now, 1 and 2 after the timestamp (a, b).
struct SurfaceFreeRecord {
    TempSurface* surface;
    uint32_t mode;
    uint32_t a, b;
};

struct ClientLockRecord {
    uint32_t mode;  // 0, 1 or 2
    uint32_t byteCount;
    uint32_t clientAddress;
    uint32_t gpuAddress;
    uint32_t limit;
    uint32_t lockId;
};

// A shared-heap block request: the block, and whether it wants the tiled layout.
struct SharedHeapBlockRequest {
    VideoBlock block;
    uint32_t tiled;
};

bool icdAllocBlock(DeviceRecord* device, VideoBlock* block);
bool icdFreeBlock(DeviceRecord* device, VideoBlock* block);
bool icdAllocObjectBufferMemory(GLContext* context, VideoBlock* block);
// Waits for the block's release stamp (when set) before freeing it now.
bool icdFreeObjectBufferMemory(GLContext* context, VideoBlock* block);
bool icdIsBlockLost(GLContext* context, VideoBlock* block);
// Describes the block, restoring it in place when lost; the last answer (0 on success).
uint32_t icdLocateBlock(GLContext* context, VideoBlock* block);
bool icdAllocSurface(DrawablePrivate* drawable, TempSurface* surface, uint32_t pool);
bool icdFreeSurface(DrawablePrivate* drawable, const SurfaceFreeRecord* request);
bool icdAllocSharedHeapBlock(DeviceRecord* device, SharedHeapBlockRequest* request);
bool icdLockClientMemory(DrawablePrivate* drawable, ClientLockRecord* lock);
bool icdUnlockClientMemory(DrawablePrivate* drawable, const uint32_t* lockId);
// A DeviceRecord of its own on a named display device, with its heap open.
bool icdOpenStandaloneDevice(const char* deviceName, DeviceRecord** out);
bool icdOpenDrawableHeap(DrawablePrivate* drawable);
bool icdCloseDrawableHeap(DrawablePrivate* drawable);
bool icdPingDrawableDevice(DrawablePrivate* drawable);

// A command block of its own for a blit or swap: the rectangle drawn (its
// size picks the block size), the options, flags bit 0x2 (request flag
// 0x4000000), and where the submission's stamp goes (may be null).
struct CommandBlockOptions {
    uint8_t attachWindow;  // attach and detach the drawable's window around the submission
    uint8_t frontHint;     // the front-buffer request flag, on devices that take it
};
struct CommandBlockDesc {
    const RECT* rect;
    const CommandBlockOptions* options;
    uint32_t flags;
    uint64_t* stamp;
};
// Writes the commands at `block`; answers the address after the last word.
using CommandBlockFill = uint32_t* (*)(DrawablePrivate* drawable, uint32_t* block, const CommandBlockDesc* desc);

// Video memory the context sub-allocates: superblocks booked in the shared
// heap, each with its address-ordered free ranges.
struct VideoRange {
    VideoRange* next;
    uint32_t address, gpuAddress, bytes;
};
struct VideoSuperblock {
    VideoSuperblock* next;
    VideoRange* freeRanges;
    SharedHeapEntry* heapEntry;
    // The heap client it was booked through, held until the superblock goes:
    // its block lives as long as that client's device heap.
    SharedHeapClient* client;
    uint32_t kind;  // 1 local, 2 AGP
    uint32_t freeBytes;
    uint32_t bytes;
};
struct VideoAllocation {
    VideoSuperblock* superblockRef;  // null when nothing is held
    uint32_t kind, address, gpuAddress, bytes;
};

// 512 KB of vertex space, reused once the GPU passed its stamp.
struct VertexChunk {
    VideoAllocation memory;
    uint32_t reserved;
    uint32_t stampLow, stampHigh;  // 0 while being filled
    uint32_t used;
    uint32_t countdown;
    VertexChunk* next;
    uint32_t reserved2;
};

struct DiscTexture {
    uint32_t blockId, cpuAddress, gpuAddress;
};

constexpr uint32_t kSuperblockMinBytes = 131072;
constexpr uint32_t kVertexChunkBytes = 524288;
constexpr uint32_t kVertexReserveMax = 2048;
constexpr uint32_t kDiscTextureSide = 64;

// True when the block was submitted (or the kernel had none to give and
// nothing was lost); the stamp gets the submission's, 0 on failure.
bool icdSubmitCommandBlock(DrawablePrivate* drawable, CommandBlockFill fill, const CommandBlockDesc* desc);
// Kinds: bit 0 local, bit 1 AGP, 0 both.
bool icdAllocVideoMemory(GLContext* context, VideoAllocation* allocation, uint32_t bytes, uint32_t kinds);
void icdFreeVideoMemory(VideoAllocation* allocation, GLContext* context);
void icdFreeVideoMemoryList(VideoSuperblock** list, GLContext* context);
// Elements of `size` bytes reserved (at most 2048); 0 when no memory.
uint32_t icdReserveVertexSpace(GLContext* context, uint32_t size, uint32_t count, uint32_t* address,
                               uint32_t* gpuAddress, bool* full);
void icdReleaseDeferredChunks(GLContext* context, uint64_t lastSubmitted, uint64_t completed);
void icdReleaseDeferredList(GLContext* context);
bool icdInitDiscTexture(GLContext* context);
void icdFreeDiscTexture(GLContext* context);
