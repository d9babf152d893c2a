#include "opengl/shell/video_memory.h"

#include "opengl/shell/command_buffer.h"
#include "opengl/shell/device.h"
#include "opengl/shell/drawable.h"
#include "opengl/shell/glcontext.h"
#include "opengl/shell/memory.h"

namespace {

// Allocation kinds: the second byte of `flags`, with the pool bits in the first.
constexpr uint32_t kKindBlock = 0x600;
constexpr uint32_t kKindSharedHeap = 0x700;

// Pool of the caller → placement: local only, AGP only, or either.
uint32_t BlockFlags(uint32_t kind, uint32_t pool) {
    switch (pool) {
    case 0: return 0x10021 | kind;
    case 1: return 0x400022 | kind;
    default: return 0x20 | kind;
    }
}

uint32_t AllocLinearBlock(DeviceRecord* device, VideoBlock* block, uint32_t kind, uint32_t tiling,
                          uint32_t alignment) {
    rqm::RqmAllocRequest request{};
    request.flags = BlockFlags(kind, block->pool);
    request.type = tiling;
    request.bpp = 8;
    request.width = 1;
    request.height = block->size;
    request.pitchAlignment = 1;
    request.heightAlignment = 1;
    request.baseAlignment = alignment;
    rqm::RqmBlockDescription reply{};
    uint32_t status = icdMemServiceAlloc(device, &request, &reply);
    if (status == 0) {
        block->blockId = reply.handle;
        block->cpuAddress = reply.clientAddress;
        block->gpuAddress = reply.gpu;
    }
    return status;
}

uint32_t FreeBlockNow(DeviceRecord* device, uint32_t blockId) {
    rqm::RqmBlockOp request{};
    request.flags = kMemFreeNow;
    request.block = blockId;
    return icdMemServiceFree(device, &request);
}

uint32_t DescribeBlock(DeviceRecord* device, uint32_t blockId, rqm::RqmBlockDescription* reply) {
    rqm::RqmBlockOp request{};
    request.block = blockId;
    return icdMemServiceQuery(device, &request, reply);
}

bool IsLostAnswer(uint32_t status) { return status == kQsMemBlockMoved || status == kQsMemBlockLost; }

// Tiling codes from what a temporary surface allows.
uint32_t SurfaceTiling(uint32_t bits) {
    if (bits & kTileMacroAllowed) return (bits & kTileMicroAllowed) ? 4 : (bits & kTileThirdAllowed) ? 8 : 2;
    return (bits & kTileMicroAllowed) ? 3 : (bits & kTileThirdAllowed) ? 7 : 1;
}

struct SurfaceKindRow {
    int32_t kind;
    uint32_t bitsPerPixel;
};
constexpr SurfaceKindRow kSurfaceKinds[] = {
    {kSurface1555, 16}, {kSurface565, 16}, {kSurface4444, 16},
    {kSurface8888, 32}, {kSurface8Alt, 8}, {kSurfaceOverlay8, 8},
};

// Pool of a temporary surface: the first flags, and the answer that earns one retry with the second.
struct SurfacePoolRow {
    uint32_t pool;
    uint32_t flags;
    uint32_t retryOn;
    uint32_t retryFlags;
};
constexpr SurfacePoolRow kSurfacePools[] = {
    {0, 0x21, kQsMemNoFreeSurface, 0x2E},
    {1, 0x22, kQsMemNoAgpSurface, 0x23},
    {2, 0x23, 0, 0},
};

// The caller's lock kinds 0, 1, 2 travel as modes 2, 1, 4.
constexpr uint32_t kLockModes[] = {2, 1, 4};

}  // namespace

bool icdAllocBlock(DeviceRecord* device, VideoBlock* block) {
    return AllocLinearBlock(device, block, kKindBlock, 1, 16) == 0;
}

bool icdFreeBlock(DeviceRecord* device, VideoBlock* block) { return FreeBlockNow(device, block->blockId) == 0; }

bool icdAllocObjectBufferMemory(GLContext* context, VideoBlock* block) {
    return AllocLinearBlock(&context->device, block, kKindBlock, 1, 0) == 0;
}

bool icdFreeObjectBufferMemory(GLContext* context, VideoBlock* block) {
    if (block->releaseStampLow || block->releaseStampHigh) {
        CommandBuffer& cb = context->cb;
        const uint32_t keptLow = cb.lastSubmitStampLow, keptHigh = cb.lastSubmitStampHigh;
        cb.lastSubmitStampLow = block->releaseStampLow;
        cb.lastSubmitStampHigh = block->releaseStampHigh;
        icdWaitForLastSubmit(context);
        cb.lastSubmitStampLow = keptLow;
        cb.lastSubmitStampHigh = keptHigh;
    }
    return FreeBlockNow(&context->device, block->blockId) == 0;
}

bool icdIsBlockLost(GLContext* context, VideoBlock* block) {
    rqm::RqmBlockDescription reply{};
    return IsLostAnswer(DescribeBlock(&context->device, block->blockId, &reply));
}

uint32_t icdLocateBlock(GLContext* context, VideoBlock* block) {
    rqm::RqmBlockDescription reply{};
    uint32_t status = DescribeBlock(&context->device, block->blockId, &reply);
    if (IsLostAnswer(status)) {
        rqm::RqmBlockOp request{};
        request.block = block->blockId;
        status = icdMemServiceRestore(&context->device, &request, &reply);
    }
    if (status == 0) {
        block->cpuAddress = reply.clientAddress;
        block->gpuAddress = reply.gpu;
        block->pool = (reply.flags & kMemBlockLocal) ? 0 : (reply.flags & kMemBlockAgp) ? 1 : 4;
    }
    return status;
}

bool icdAllocSurface(DrawablePrivate* drawable, TempSurface* surface, uint32_t pool) {
    const SurfaceKindRow* kind = nullptr;
    for (const SurfaceKindRow& row : kSurfaceKinds)
        if (row.kind == surface->surfaceKind) kind = &row;
    const SurfacePoolRow* place = nullptr;
    for (const SurfacePoolRow& row : kSurfacePools)
        if (row.pool == pool) place = &row;
    if (!kind || !place) return false;

    rqm::RqmAllocRequest request{};
    request.type = SurfaceTiling(surface->tilingBits);
    request.bpp = kind->bitsPerPixel;
    request.width = surface->width;
    request.height = surface->height;
    request.pitchAlignment = 256;
    request.flags = place->flags;
    rqm::RqmBlockDescription reply{};
    uint32_t status = icdMemServiceAlloc(&drawable->device, &request, &reply);
    if (status != 0 && place->retryOn && status == place->retryOn) {
        request.flags = place->retryFlags;
        status = icdMemServiceAlloc(&drawable->device, &request, &reply);
    }
    // A failed request leaves the zeroed reply, so the surface reads as empty.
    surface->gpuOffset = reply.gpu;
    surface->pitchBytes = reply.pitch;
    surface->pitchPixels = reply.pitch / (kind->bitsPerPixel / 8);
    surface->blockId = reply.handle;
    surface->address = reply.clientAddress;
    return status == 0;
}

bool icdFreeSurface(DrawablePrivate* drawable, const SurfaceFreeRecord* free) {
    rqm::RqmBlockOp request{};
    switch (free->mode) {
    case 0: request.flags = kMemFreeNow; break;
    case 1: request.flags = kMemFreeAfterStamp; break;
    case 2: request.flags = kMemFreeAfterStampB; break;
    default: return false;
    }
    if (free->mode != 0) {
        request.word4 = free->a;
        request.word5 = free->b;
    }
    request.block = free->surface->blockId;
    return icdMemServiceFree(&drawable->device, &request) == 0;
}

bool icdAllocSharedHeapBlock(DeviceRecord* device, SharedHeapBlockRequest* request) {
    return AllocLinearBlock(device, &request->block, kKindSharedHeap, request->tiled ? 4 : 1, 0) == 0;
}

bool icdLockClientMemory(DrawablePrivate* drawable, ClientLockRecord* lock) {
    if (lock->mode >= sizeof(kLockModes) / sizeof(kLockModes[0])) return false;
    MemLockRequest request{};
    request.mode = kLockModes[lock->mode];
    request.address = lock->clientAddress;
    request.byteCount = lock->byteCount;
    MemLockReply reply{};
    uint32_t status = icdMemServiceLock(&drawable->device, &request, &reply);
    lock->lockId = reply.lockId;
    lock->gpuAddress = reply.gpuAddress;
    lock->limit = reply.limit;
    return status == 0;
}

bool icdUnlockClientMemory(DrawablePrivate* drawable, const uint32_t* lockId) {
    MemLockRequest request{};
    request.mode = 4;
    request.address = *lockId;
    return icdMemServiceUnlock(&drawable->device, &request) == 0;
}

bool icdOpenStandaloneDevice(const char* deviceName, DeviceRecord** out) {
    auto* record = static_cast<DeviceRecord*>(icdAllocZeroed(sizeof(DeviceRecord)));
    if (!record) return false;
    bool ok = icdInitDeviceRecord(deviceName, false, record) == 0;
    if (ok && icdOpenDeviceHeap(record) != 0) {
        icdCloseDevice(record);
        ok = false;
    }
    if (!ok) {
        icdFree(record);
        return false;
    }
    *out = record;
    return true;
}

bool icdOpenDrawableHeap(DrawablePrivate* drawable) {
    uint32_t status = icdOpenDeviceHeap(&drawable->device);
    if (drawable->owner) drawable->owner->cursorHideCount = 0;
    return status == 0;
}

bool icdCloseDrawableHeap(DrawablePrivate* drawable) { return icdCloseDeviceHeap(&drawable->device) == 0; }

bool icdPingDrawableDevice(DrawablePrivate* drawable) {
    icdPingService(&drawable->device);
    return true;
}
