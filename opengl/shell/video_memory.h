// Video-memory blocks, temporary surfaces and client-memory locks: the small
// allocation services over the display driver's memory functions. Each takes
// the DeviceRecord whose heap it uses and answers true on success unless it
// says otherwise.
#pragma once

#include <cstdint>

#include "include/kvl_escape.h"

struct DeviceRecord;
struct DrawablePrivate;
struct GLContext;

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
