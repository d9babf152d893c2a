/*
 * Gets video and AGP memory from the memory service and hands it out in three sizes. Single
 * blocks, temporary surfaces and client-memory locks go straight to the service, one request each.
 * Smaller allocations are carved first-fit from superblocks, pinned bookings in the shared heap
 * that hang on the context's list. Vertex chunks are such allocations, filled front to back,
 * stamped when the command buffer is submitted, and reused or freed once the GPU's completed stamp
 * has caught up. Command blocks take another path: the kernel lends the memory, a callback fills
 * it, and it is submitted under a 64-bit stamp.
 */
#include "opengl/shell/video_memory.h"

#include <algorithm>
#include <cstring>

#include "opengl/shell/attach.h"
#include "opengl/shell/command_buffer.h"
#include "opengl/shell/device.h"
#include "opengl/shell/drawable.h"
#include "opengl/shell/errorlog.h"
#include "opengl/shell/glcontext.h"
#include "opengl/shell/hardware_lock.h"
#include "opengl/shell/make_current.h"
#include "opengl/shell/memory.h"
#include "opengl/shell/shared_heap.h"
#include "opengl/shell/texture_residency.h"
#include "platform/core/win32.h"

namespace {

// Allocation kinds: the second byte of `flags`, with the pool bits in the first.
constexpr uint32_t kKindBlock = 0x600;
constexpr uint32_t kKindSharedHeap = 0x700;

// Pool of the caller → placement: local only, AGP only, or either.
uint32_t BlockFlags(uint32_t kind, uint32_t pool) {
    // With kind 0x600, pool 0 gives 0x10621, pool 1 gives 0x400622 and any other pool 0x620, which
    // leaves the choice to the service.
    switch (pool) {
    case 0: return 0x10021 | kind;
    case 1: return 0x400022 | kind;
    default: return 0x20 | kind;
    }
}

// `grantedFlags`, when given, gets the reply's pool flags.
uint32_t AllocLinearBlock(DeviceRecord* device, VideoBlock* block, uint32_t kind, uint32_t tiling,
                          uint32_t alignment, uint32_t* grantedFlags = nullptr) {
    // The service allocates surfaces, so a run of bytes is asked for as one 8-bit pixel per row
    // and `size` rows, with pitch and height alignment 1 so that no padding is added.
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
    // A refused request leaves the block as the caller passed it. The granted pool is not written
    // to the block here either; a caller that cares reads it from `grantedFlags`.
    if (status == 0) {
        block->blockId = reply.handle;
        block->cpuAddress = reply.clientAddress;
        block->gpuAddress = reply.gpu;
        if (grantedFlags) *grantedFlags = reply.flags;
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

// Both answers mean the block no longer sits where it was recorded. icdIsBlockLost reports that,
// and icdLocateBlock has the block restored.
bool IsLostAnswer(uint32_t status) { return status == kQsMemBlockMoved || status == kQsMemBlockLost; }

// Tiling codes from what a temporary surface allows.
uint32_t SurfaceTiling(uint32_t bits) {
    // Micro wins over the third kind when both are allowed. With macro the codes are 4, 8 or 2,
    // without it 3, 7 or 1; macro plus third, for example, gives 8.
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
    // 0 here means the pool has no second try.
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
    // Tiling code 1 is the one SurfaceTiling gives when no tiling is allowed, so the block is
    // linear; its base is aligned to 16.
    return AllocLinearBlock(device, block, kKindBlock, 1, 16) == 0;
}

bool icdFreeBlock(DeviceRecord* device, VideoBlock* block) { return FreeBlockNow(device, block->blockId) == 0; }

bool icdAllocObjectBufferMemory(GLContext* context, VideoBlock* block) {
    return AllocLinearBlock(&context->device, block, kKindBlock, 1, 0) == 0;
}

bool icdFreeObjectBufferMemory(GLContext* context, VideoBlock* block) {
    // A block with a release stamp may still be in use by the GPU, so the free waits for that
    // stamp; a stamp of zero in both halves skips the wait. The wait takes its target from the
    // command buffer's last-submit stamp, so the block's stamp is put there for the call and the
    // real one is put back. Leaving it would make later waits aim at the wrong submission.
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

// Just the two lost answers count. A query that fails in some other way reads as not lost.
bool icdIsBlockLost(GLContext* context, VideoBlock* block) {
    rqm::RqmBlockDescription reply{};
    return IsLostAnswer(DescribeBlock(&context->device, block->blockId, &reply));
}

// Refreshes where a block lives, restoring it first when the service says it moved or was lost. On
// failure the block keeps its old addresses and pool, so check the status before using them.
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
        // 4 stands for neither pool reported. BlockFlags treats it like any value above 1, so
        // allocating again from this record would accept either pool.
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
    // An unknown surface kind or pool fails before anything is requested, and the surface is left
    // untouched.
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
    // One retry at most, and just for the answer the table names: pool 0 refused with
    // kQsMemNoFreeSurface asks again with 0x2E. Other failures, and pool 2, give up at once.
    if (status != 0 && place->retryOn && status == place->retryOn) {
        request.flags = place->retryFlags;
        status = icdMemServiceAlloc(&drawable->device, &request, &reply);
    }
    // A failed request leaves the zeroed reply, so the surface reads as empty.
    surface->gpuOffset = reply.gpu;
    surface->pitchBytes = reply.pitch;
    // The reply's pitch is in bytes. A pitch of 1024 makes 256 pixels at 32 bits, 512 at 16 bits
    // and 1024 at 8 bits.
    surface->pitchPixels = reply.pitch / (kind->bitsPerPixel / 8);
    surface->blockId = reply.handle;
    surface->address = reply.clientAddress;
    return status == 0;
}

// Mode 0 frees at once; modes 1 and 2 hand the record's two words to the service as the stamp to
// wait for. An unknown mode returns false with the surface still allocated.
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

// The shared heap's own backing block. A request for pool 0 or 1 keeps its number, since the
// placement flags already fixed it; a tiled request uses code 4.
bool icdAllocSharedHeapBlock(DeviceRecord* device, SharedHeapBlockRequest* request) {
    uint32_t granted = 0;
    VideoBlock& block = request->block;
    if (AllocLinearBlock(device, &block, kKindSharedHeap, request->tiled ? 4 : 1, 0, &granted) != 0) return false;
    // A request for either pool learns which one it got.
    if (block.pool > 1) block.pool = (granted & kMemBlockLocal) ? 0 : (granted & kMemBlockAgp) ? 1 : block.pool;
    return true;
}

bool icdLockClientMemory(DrawablePrivate* drawable, ClientLockRecord* lock) {
    // Keeps the index inside kLockModes; kind 3 and above fail without a call to the service.
    if (lock->mode >= sizeof(kLockModes) / sizeof(kLockModes[0])) return false;
    MemLockRequest request{};
    request.mode = kLockModes[lock->mode];
    request.address = lock->clientAddress;
    request.byteCount = lock->byteCount;
    MemLockReply reply{};
    uint32_t status = icdMemServiceLock(&drawable->device, &request, &reply);
    // The reply is copied on failure as well, so these fields mean something only when the result
    // is true.
    lock->lockId = reply.lockId;
    lock->gpuAddress = reply.gpuAddress;
    lock->limit = reply.limit;
    return status == 0;
}

bool icdUnlockClientMemory(DrawablePrivate* drawable, const uint32_t* lockId) {
    MemLockRequest request{};
    request.mode = 4;
    // Unlocking passes the lock's id in the field that carries the client address when locking.
    request.address = *lockId;
    return icdMemServiceUnlock(&drawable->device, &request) == 0;
}

// Builds a device record that belongs to no drawable. On success the caller owns it through
// `*out`; on failure the record is freed and `*out` is not written.
bool icdOpenStandaloneDevice(const char* deviceName, DeviceRecord** out) {
    auto* record = static_cast<DeviceRecord*>(icdAllocZeroed(sizeof(DeviceRecord)));
    if (!record) return false;
    bool ok = icdInitDeviceRecord(deviceName, false, record) == 0;
    // The device must be initialised before its heap can be opened. If the heap fails, the device
    // is closed before its record is freed; if the initialisation itself fails, there is nothing
    // to close here.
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
    // The owner's count restarts whether or not the heap opened.
    if (drawable->owner) drawable->owner->cursorHideCount = 0;
    return status == 0;
}

bool icdCloseDrawableHeap(DrawablePrivate* drawable) { return icdCloseDeviceHeap(&drawable->device) == 0; }

bool icdPingDrawableDevice(DrawablePrivate* drawable) {
    icdPingService(&drawable->device);
    return true;
}

namespace {

// "Capabilities" bit: the board's video memory is reached through AGP only.
constexpr uint32_t kFeatureAgpOnly = 0x10000;

// On NT 4 the first-generation boards let a submitted command block be
// taken back by the kernel before its fetcher has read it; submitting waits
// for the hardware to drain there. Identities as the device reports them.
constexpr uint32_t kNt4DrainBoards[] = {0x4C40, 0x4C41, 0x4C44, 0x4C45, 0x4C50, 0x4C51};
constexpr uint32_t kOsClassNt4 = 16;

// Both must hold: the NT 4 class and a listed board. A listed board on another system class, or an
// unlisted one on NT 4, goes without the extra step after submitting.
bool DrainsAfterSubmit(const DeviceRecord* device) {
    return icdProcess().osClass == kOsClassNt4 &&
           std::find(std::begin(kNt4DrainBoards), std::end(kNt4DrainBoards), device->deviceIdentity) !=
               std::end(kNt4DrainBoards);
}

// Room doubles for each side over 2048 pixels: 1024 x 768 gets 8192 bytes, 2560 x 1600 gets 16384
// and 2560 x 2100 gets 32768. Exactly 2048 does not count as over, and no rectangle gets the
// smallest size.
uint32_t CommandBlockBytes(const RECT* r) {
    const bool wide = r && r->right - r->left > 2048;
    const bool high = r && r->bottom - r->top > 2048;
    return wide && high ? 32768 : wide || high ? 16384 : 8192;
}



// The shared heap calls back through these two to keep `heapEntry` in step with the booking.
// FreeSuperblock relies on it: a null entry means there is no booking left to remove.
void SuperblockEvicted(void* arg) { static_cast<VideoSuperblock*>(arg)->heapEntry = nullptr; }
void SuperblockRemoved(void* arg, SharedHeapEntry* entry) { static_cast<VideoSuperblock*>(arg)->heapEntry = entry; }

// A new superblock of at least `bytes`, booked in the shared heap and
// pinned there; null when neither allowed pool has the memory.
VideoSuperblock* NewSuperblock(GLContext* context, uint32_t bytes, uint32_t kinds) {
    // Held to the end of the function, since shared-heap work runs under this lock and the client
    // must not go away between the booking and the reference taken on it below.
    IcdDriverLock lock;
    SharedHeapClient* client = context->heapClient;
    if (!client || !client->heap.view) return nullptr;
    SharedHeap* heap = &client->heap;
    auto* sb = static_cast<VideoSuperblock*>(icdAllocZeroed(sizeof(VideoSuperblock)));
    auto* range = static_cast<VideoRange*>(icdAllocZeroed(sizeof(VideoRange)));
    if (!sb || !range || !icdSharedHeapAddEntry(heap, &SuperblockEvicted, &SuperblockRemoved, sb, &sb->heapEntry)) {
        icdFree(sb);
        icdFree(range);
        return nullptr;
    }
    // Small requests still take a full minimum superblock, so that later allocations can be carved
    // from the rest of it.
    const uint32_t size = std::max(bytes, kSuperblockMinBytes);
    uint32_t kind = 0;
    // Local memory is tried first, and AGP only if local is not allowed or not granted. The kind
    // that succeeded is kept, because icdAllocVideoMemory matches it against the kinds a caller
    // accepts.
    if ((kinds & 1) && icdSharedHeapMakeResident(heap, sb->heapEntry, size, 1)) kind = 1;
    else if ((kinds & 2) && icdSharedHeapMakeResident(heap, sb->heapEntry, size, 2)) kind = 2;
    if (!kind) {
        icdSharedHeapRemoveEntry(heap, sb->heapEntry);
        icdFree(sb);
        icdFree(range);
        return nullptr;
    }
    // This reference keeps the heap open for as long as the superblock lives, even if the context
    // moves to another client. FreeSuperblock gives it back.
    icdRetainHeapClient(client);
    sb->client = client;
    sb->kind = kind;
    sb->bytes = sb->freeBytes = size;
    // The new superblock starts as one free range over its whole size. The range copies the heap's
    // placement, and allocations carved from it copy it again, which is why the entry is pinned
    // below: a move would leave those copies pointing at the old place.
    range->address = sb->heapEntry->placement[0];
    range->gpuAddress = sb->heapEntry->placement[1];
    range->bytes = size;
    sb->freeRanges = range;
    sb->heapEntry->contentState = 1;
    sb->heapEntry->pinned = 1;
    return sb;
}

// The booking goes through the client the superblock came from, which may
// no longer be the context's: a context that joined another client keeps
// its earlier one open through its superblocks until the last goes.
void FreeSuperblock(GLContext* context, VideoSuperblock* sb) {
    if (SharedHeapClient* client = sb->client) {
        IcdDriverLock lock;
        // The booking has to go before the reference does, because dropping the last reference
        // closes the heap it is booked in.
        if (sb->heapEntry) icdSharedHeapRemoveEntry(&client->heap, sb->heapEntry);
        icdReleaseHeapClient(context, client);
    }
    for (VideoRange* r = sb->freeRanges; r;) {
        VideoRange* next = r->next;
        icdFree(r);
        r = next;
    }
    icdFree(sb);
}

// Puts bytes back into the free list, which is kept in address order so that neighbours can be
// found and merged. With 0-99 and 200-299 free, returning 100-199 first extends the lower range to
// 0-199, then absorbs the upper one, leaving a single range of 300 bytes.
void ReturnRange(VideoSuperblock* sb, uint32_t address, uint32_t gpuAddress, uint32_t bytes) {
    VideoRange* before = nullptr;
    VideoRange* after = sb->freeRanges;
    while (after && after->address < address) {
        before = after;
        after = after->next;
    }
    if (before && before->address + before->bytes == address) {
        before->bytes += bytes;
        if (after && before->address + before->bytes == after->address) {
            before->bytes += after->bytes;
            before->next = after->next;
            icdFree(after);
        }
        return;
    }
    // Joining the front of the next range moves its start down, so both of its addresses change
    // along with its size.
    if (after && address + bytes == after->address) {
        after->address = address;
        after->gpuAddress = gpuAddress;
        after->bytes += bytes;
        return;
    }
    auto* range = static_cast<VideoRange*>(icdAllocZeroed(sizeof(VideoRange)));
    // Without a record these bytes cannot be handed out again by themselves. FreeHeld has already
    // counted them in `freeBytes`, so the superblock is still freed when the rest comes back.
    if (!range) {
        icdLogErrorF("video memory: no record for a freed range of %u bytes", bytes);
        return;
    }
    range->address = address;
    range->gpuAddress = gpuAddress;
    range->bytes = bytes;
    range->next = after;
    (before ? before->next : sb->freeRanges) = range;
}

// The first free range of at least `bytes`, and the range before it.
bool FirstFit(VideoSuperblock* sb, uint32_t bytes, VideoRange** before, VideoRange** found) {
    // The list is singly linked, so the predecessor is reported too; the caller needs it to unlink
    // a range it uses up. It is null when the range is the list's head.
    VideoRange* previous = nullptr;
    for (VideoRange* r = sb->freeRanges; r; previous = r, r = r->next) {
        if (r->bytes >= bytes) {
            *before = previous;
            *found = r;
            return true;
        }
    }
    return false;
}

uint32_t RoundUp32(uint32_t bytes) { return (bytes + 31) & ~31u; }

// Takes up to `count` elements of `size` bytes from the chunk and returns how many it got, which
// may be fewer. With 0 the out values are not written. `full` tells the caller that the request
// was cut short or that less than 8192 bytes remain.
uint32_t ReserveFrom(VertexChunk* chunk, uint32_t size, uint32_t count, uint32_t* address, uint32_t* gpuAddress,
                     bool* full) {
    const uint32_t n = std::min({(kVertexChunkBytes - chunk->used) / size, kVertexReserveMax, count});
    if (n == 0) return 0;
    *address = chunk->memory.address + chunk->used;
    *gpuAddress = chunk->memory.gpuAddress + chunk->used;
    // The next reservation starts on a 32-byte step: three elements of 12 bytes take 36 bytes and
    // advance `used` by 64.
    chunk->used += RoundUp32(size * n);
    *full = n < count || kVertexChunkBytes - std::min(chunk->used, kVertexChunkBytes) < 8192;
    return n;
}

// Frees what the allocation holds once the GPU has finished this context's
// work, then touches the drawable so the CPU sees what the GPU wrote. Words
// written since the last flush go first, unless `flushFirst` is false: the
// flush's own deferred release runs inside the flush and must not start
// another.
void FreeHeld(VideoAllocation* allocation, GLContext* context, bool flushFirst) {
    VideoSuperblock* sb = allocation->superblockRef;
    // Cleared before anything else, so a second call on the same allocation does nothing, even one
    // that comes out of the flush below.
    allocation->superblockRef = nullptr;
    if (!sb) return;
    if (flushFirst && !context->destroying && context->cb.cursor != context->cb.lastFlushed)
        icdFlushCommandBuffer(context);
    // The bytes may be counted as free only after this wait; otherwise the next allocation could
    // overwrite memory the GPU is still reading.
    icdWaitAndProbeDrawable(context);
    sb->freeBytes += allocation->bytes;
    // The last allocation to leave takes the superblock with it. It is unlinked from the context's
    // list first, and its free ranges go with it, so this one need not be merged in.
    if (sb->freeBytes >= sb->bytes) {
        VideoSuperblock** link = &context->superblocks;
        while (*link && *link != sb) link = &(*link)->next;
        if (*link) *link = sb->next;
        FreeSuperblock(context, sb);
        return;
    }
    ReturnRange(sb, allocation->address, allocation->gpuAddress, allocation->bytes);
}

// The caller has already taken the chunk off the list. The totals drop by the same fixed size that
// icdReserveVertexSpace added.
void FreeChunk(GLContext* context, VertexChunk* chunk, bool flushFirst) {
    CommandBuffer& cb = context->cb;
    cb.chunkBytes -= kVertexChunkBytes;
    --cb.chunkCount;
    FreeHeld(&chunk->memory, context, flushFirst);
    icdFree(chunk);
}

}  // namespace

// Borrows a command block from the kernel, lets `fill` write it, and submits what was written.
// False means nothing was accepted and the caller has to draw some other way.
bool icdSubmitCommandBlock(DrawablePrivate* drawable, CommandBlockFill fill, const CommandBlockDesc* desc) {
    if (!drawable || !fill || !desc) return false;
    // Zeroed up front, so a stamp of 0 after a failure means there is nothing to wait for.
    if (desc->stamp) *desc->stamp = 0;
    DeviceRecord* device = &drawable->device;
    const uint32_t size = CommandBlockBytes(desc->rect);
    QsRequest block{};
    block.bytes = size;
    uint32_t status = icdServiceCall(device, &block);
    const DWORD started = GetTickCount();
    // The unsigned difference stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10 is 32
    // ms. The service answers in the request record itself, so each try starts from a fresh one.
    while (status == kQsMemBusy && GetTickCount() - started < icdHardwareWaitMs) {
        block = QsRequest{};
        block.bytes = size;
        status = icdServiceCall(device, &block);
    }
    // Renewing the DCs helps later calls; this one still returns false below.
    if (status == kQsStaleDc) icdRecreateDeviceDCs(device);
    // Refused outright, busy past the bound, or no kernel memory: the
    // caller's copy form draws instead of losing the copy.
    if (status != 0) {
        if (status == kQsMemBusy) icdLogErrorF("command block: kernel busy for %u ms", icdHardwareWaitMs);
        return false;
    }
    auto* start = Ulong32ToPtr<uint32_t>(block.address);
    // `fill` returns the address just past its last word, so the submitted length is what was
    // written and not the size asked for.
    uint32_t* end = fill(drawable, start, desc);
    const uint32_t bytes = static_cast<uint32_t>(reinterpret_cast<uint8_t*>(end) - reinterpret_cast<uint8_t*>(start));
    const bool attach = desc->options && desc->options->attachWindow;
    if (attach) {
        QsWindowRecord window{};
        window.window = drawable->owner ? drawable->owner->window : 0;
        icdServiceQuery32(device, &window);
    }
    QsRequest submit{};
    submit.size = sizeof submit;
    if (desc->options && desc->options->frontHint && (device->caps.flags & kCapFrontSubmit))
        submit.flags |= kQsReqFrontBuffer;
    if (desc->flags & 0x2) submit.flags |= 0x4000000;
    submit.buffer = block.newBuffer;
    submit.bytes = bytes;
    status = icdSubmitRequestLocked(device, drawable, &submit);
    if (DrainsAfterSubmit(device)) icdReleaseHardwareLock(device);
    if (attach) icdServiceNotify(device);
    // kQsUnavailable counts as done too, so the caller does not draw the copy a second time. The
    // stamp joins two 32-bit halves: high 1 and low 5 give 0x100000005.
    const bool ok = status == 0 || status == kQsUnavailable;
    if (ok && desc->stamp) *desc->stamp = (uint64_t{submit.stampHigh} << 32) | submit.stampLow;
    return ok;
}

// Carves `bytes` from the first superblock that fits, or from a new one. In `kinds`, bit 1 is
// local and bit 2 is AGP, with 0 meaning either. A board reached through AGP only is forced to 2,
// and the context's options can then take that away as well, in which case the call fails.
bool icdAllocVideoMemory(GLContext* context, VideoAllocation* allocation, uint32_t bytes, uint32_t kinds) {
    if (!context || !allocation || bytes == 0) return false;
    if (icdProcess().featureFlags & kFeatureAgpOnly) kinds = 2;
    else if (kinds == 0) kinds = 3;
    if (!context->options.videoMemLocalAllowed) kinds &= ~1u;
    if (!context->options.videoMemAgpAllowed) kinds &= ~2u;
    if (kinds == 0) return false;
    // A superblock with enough free bytes may still hold them in pieces too
    // small: the search goes on to the next one.
    VideoSuperblock* sb = context->superblocks;
    VideoRange* before = nullptr;
    VideoRange* r = nullptr;
    for (; sb; sb = sb->next) {
        if (!(kinds & sb->kind) || sb->freeBytes < bytes) continue;
        if (FirstFit(sb, bytes, &before, &r)) break;
    }
    if (!sb) {
        sb = NewSuperblock(context, bytes, kinds);
        if (!sb) return false;
        // Placed at the head, so the next search tries the emptiest superblock first. Its one
        // range is at least `bytes` long, so the fit below finds it.
        sb->next = context->superblocks;
        context->superblocks = sb;
        if (!FirstFit(sb, bytes, &before, &r)) return false;
    }
    *allocation = VideoAllocation{sb, sb->kind, r->address, r->gpuAddress, bytes};
    // The allocation takes the front of the range. From a range at 0x1000 of 0x400 bytes, a
    // request for 0x100 gets 0x1000 and leaves 0x300 bytes at 0x1100. A range used up entirely is
    // unlinked, so no empty records stay in the list.
    sb->freeBytes -= bytes;
    r->address += bytes;
    r->gpuAddress += bytes;
    r->bytes -= bytes;
    if (r->bytes == 0) {
        (before ? before->next : sb->freeRanges) = r->next;
        icdFree(r);
    }
    return true;
}

void icdFreeVideoMemory(VideoAllocation* allocation, GLContext* context) { FreeHeld(allocation, context, true); }

// Frees whole superblocks without waiting for the GPU or looking at what is still allocated in
// them. The GPU must be done with them, and allocations that point into them must not be used or
// freed afterwards.
void icdFreeVideoMemoryList(VideoSuperblock** list, GLContext* context) {
    while (*list) {
        VideoSuperblock* sb = *list;
        *list = sb->next;
        FreeSuperblock(context, sb);
    }
}

// Finds room for vertices in the current chunk, then in an old chunk the GPU has finished with,
// then in a new one. The result can be smaller than `count`, so the caller has to come back for
// the rest; 0 means no memory or an element that fits no chunk.
uint32_t icdReserveVertexSpace(GLContext* context, uint32_t size, uint32_t count, uint32_t* address,
                               uint32_t* gpuAddress, bool* full) {
    // An element of no size cannot be placed.
    if (size == 0 || count == 0) return 0;
    CommandBuffer& cb = context->cb;
    DeviceRecord& device = context->device;
    // The GPU's progress is read from the registered area through a volatile pointer, so that
    // chunks finished since the last look can be reused.
    if ((device.areasRegistered & 1) && device.completedStamps) {
        const auto* stamps = static_cast<const volatile uint32_t*>(device.completedStamps);
        device.completedStampLow = stamps[0];
        device.completedStampHigh = stamps[1];
    }
    if (cb.currentChunk) {
        const uint32_t n = ReserveFrom(cb.currentChunk, size, count, address, gpuAddress, full);
        if (n > 0) return n;
    }
    const uint64_t completed = (uint64_t{device.completedStampHigh} << 32) | device.completedStampLow;
    VertexChunk* chunk = cb.chunkList;
    while (chunk) {
        const uint64_t stamp = (uint64_t{chunk->stampHigh} << 32) | chunk->stampLow;
        // A zero stamp marks a chunk whose vertices have not been tied to a submission yet, so it
        // must not be overwritten however far the GPU has got.
        if (chunk != cb.currentChunk && stamp != 0 && icdStampReached(completed, stamp)) break;
        chunk = chunk->next;
    }
    if (!chunk) {
        chunk = static_cast<VertexChunk*>(icdAllocZeroed(sizeof(VertexChunk)));
        if (!chunk) return 0;
        if (!icdAllocVideoMemory(context, &chunk->memory, kVertexChunkBytes, 0)) {
            icdFree(chunk);
            return 0;
        }
        chunk->next = cb.chunkList;
        cb.chunkList = chunk;
        cb.chunkBytes += kVertexChunkBytes;
        ++cb.chunkCount;
    }
    // Back to unstamped: the chunk is being filled again, and the next icdReleaseDeferredChunks
    // gives it a new stamp and a new countdown.
    chunk->stampLow = chunk->stampHigh = 0;
    chunk->used = 0;
    cb.currentChunk = chunk;
    return ReserveFrom(chunk, size, count, address, gpuAddress, full);
}

// Run at a flush: ties the chunks filled since the last one to that submission, then frees those
// that have lain idle. A finished chunk loses one count per call and goes at the tenth, unless
// icdReserveVertexSpace takes it again first. A chunk stamped 500 keeps its count of 10 while
// `completed` is below 500.
void icdReleaseDeferredChunks(GLContext* context, uint64_t lastSubmitted, uint64_t completed) {
    CommandBuffer& cb = context->cb;
    for (VertexChunk* c = cb.chunkList; c; c = c->next) {
        if (c->stampLow == 0 && c->stampHigh == 0) {
            c->stampLow = static_cast<uint32_t>(lastSubmitted);
            c->stampHigh = static_cast<uint32_t>(lastSubmitted >> 32);
            c->countdown = 10;
        }
    }
    // The chunk just stamped may now be read by the GPU, so the next reservation must not go on
    // writing to it without checking its stamp.
    cb.currentChunk = nullptr;
    VertexChunk** link = &cb.chunkList;
    while (*link) {
        VertexChunk* c = *link;
        const uint64_t stamp = (uint64_t{c->stampHigh} << 32) | c->stampLow;
        if (icdStampReached(completed, stamp) && --c->countdown == 0) {
            *link = c->next;
            FreeChunk(context, c, false);
            // `*link` already names the following chunk, so the link must not advance here or that
            // chunk would be skipped.
            continue;
        }
        link = &c->next;
    }
}

void icdReleaseDeferredList(GLContext* context) {
    CommandBuffer& cb = context->cb;
    // Each chunk leaves the list before it is freed. Freeing may flush, and the flush walks this
    // same list in icdReleaseDeferredChunks, so a chunk still on it could be freed twice. Reading
    // the head anew each round allows for chunks that the flush removed.
    while (VertexChunk* c = cb.chunkList) {
        cb.chunkList = c->next;
        FreeChunk(context, c, true);
    }
    cb.currentChunk = nullptr;
}

// Builds the context's antialiased disc once; later calls return at once. The context gets the
// pointer only after the texels are written.
bool icdInitDiscTexture(GLContext* context) {
    if (context->discTexture) return true;
    auto* disc = static_cast<DiscTexture*>(icdAllocZeroed(sizeof(DiscTexture)));
    if (!disc) return false;
    VideoBlock block{};
    // One byte per texel. The loops below write 64 x 64 with literal bounds, so a change of
    // kDiscTextureSide has to be made there too.
    block.size = kDiscTextureSide * kDiscTextureSide;
    block.pool = 0;
    if (!icdAllocBlock(&context->device, &block)) {
        icdFree(disc);
        context->discTexture = nullptr;
        return false;
    }
    disc->blockId = block.blockId;
    disc->cpuAddress = block.cpuAddress;
    disc->gpuAddress = block.gpuAddress;
    auto* texels = Ulong32ToPtr<uint8_t>(block.cpuAddress);
    // 8 x 8 samples per pixel against the disc of radius 32 at the centre.
    for (int32_t r = 0; r < 64; ++r) {
        for (int32_t c = 0; c < 64; ++c) {
            int32_t inside = 0;
            for (int32_t i = 0; i < 8; ++i)
                for (int32_t j = 0; j < 8; ++j) {
                    const float x = static_cast<float>(c - 32) + static_cast<float>(j) / 8.0f;
                    const float y = static_cast<float>(r - 32) + static_cast<float>(i) / 8.0f;
                    if (x * x + y * y < 1024.0f) ++inside;
                }
            // The count of samples inside, 0 to 64, becomes coverage: 32 gives 128, and 64 would
            // give 256, which does not fit a byte and is held at 255. The corner texel at row 0,
            // column 0 has no sample inside and gets 0.
            texels[r * 64 + c] = static_cast<uint8_t>(std::min(inside * 4, 255));
        }
    }
    context->discTexture = disc;
    return true;
}

// Freeing needs just the block's id, so a record with nothing else set will do. There is no wait
// here: the GPU must have finished drawing with the texture.
void icdFreeDiscTexture(GLContext* context) {
    DiscTexture* disc = context->discTexture;
    if (!disc) return;
    VideoBlock block{};
    block.blockId = disc->blockId;
    icdFreeBlock(&context->device, &block);
    icdFree(disc);
    context->discTexture = nullptr;
}
