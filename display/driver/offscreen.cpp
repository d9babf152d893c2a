// Off-screen blocks: the driver's record of each piece of video memory that
// holds a surface, taken from the memory manager through the PDEV's bitmap
// heap, with pitch, height and alignment decided here.
#include "display/driver/offscreen.h"

#include <cstring>

#include "display/rqm/block.h"
#include "display/rqm/client_api.h"
#include "display/rqm/engine_setup.h"
#include "display/rqm/heap.h"
#include "display/rqm/heap_escape.h"
#include "display/rqm/pool.h"

namespace hlxq {

namespace {

// pAllocSurfaceBlock settles pitch, height and alignment, pAllocBlock turns them into a memory
// manager request, and pAllocBlockRecord stores the reply in a record. Most records join the
// PDEV's list, which eviction, the block check and heap teardown walk. vFreeBlock returns the
// memory and then lets vDropBlockRecord unlink and free the record. bCreateBitmapHeap has to
// succeed before blocks can come from the bitmap heap, and bDestroyBitmapHeap empties the list
// before it gives the heap up.
constexpr uint32_t kMaxTexTiled = 8;
constexpr uint32_t kBitmapHeapFlags = 0x341;
constexpr uint32_t kFreeAtOnce = 4;
constexpr uint32_t kFreeAfterStamp = 1;

// Freeing and checking work the heap out again from the block's flags, so flags and hSecondHeap
// must still give the answer they gave at allocation. Without a second heap, kObSecondHeap falls
// back to the bitmap heap.
uint32_t heapOf(const PDEV* pdev, uint32_t flags) {
    if ((flags & kObSecondHeap) && !(flags & kObPrimary) && pdev->hSecondHeap) return pdev->hSecondHeap;
    return pdev->hBitmapHeap;
}

// Memory class (low byte of the class word).
uint32_t memoryClass(const PDEV* pdev, uint32_t flags) {
    if (flags & kObMemoryClass14) return 14;
    // heapRecord is filled by bCreateBitmapHeap from the memory manager's heap query, so this
    // choice means nothing before that has run.
    if (flags & kObMemoryClassByHeap) return pdev->heapRecord[5] ? 2 : 3;
    return 1;
}

// Request kind (bits 8-15 of the class word); the texture class also sets bits 20-21.
uint32_t requestKind(uint32_t flags) {
    // The order is the priority when several flags are set: kObDeviceBitmap with kObKind4 gives 2,
    // not 4. Flags matching none give 6.
    if (flags & kObTextureClass) return 0x08;
    if (flags & kObKind3) return 3;
    if (flags & kObDeviceBitmap) return 2;
    if (flags & kObPrimary) return 5;
    if (flags & kObKind4) return 4;
    if (flags & kObKind1) return 1;
    return 6;
}

// The texture class overrides both tiling flags, and macro wins over micro. ulBlockPitchOffset
// differs: there both flags together form a type of their own.
uint32_t tilingKind(uint32_t flags, uint32_t bytesPerPixel) {
    if (flags & kObTextureClass) return bytesPerPixel == 4 ? 6 : 5;
    if (flags & kObMacroTiled) return 2;
    if (flags & kObMicroTiled) return 3;
    return 1;
}

void linkBlock(PDEV* pdev, OffscreenBlock* b) {
    b->prev = nullptr;
    b->next = pdev->pBlockList;
    if (pdev->pBlockList) pdev->pBlockList->prev = b;
    pdev->pBlockList = b;
}

// A block that is not on the list has no neighbours and is not the head, so unlinking it changes
// nothing.
void unlinkBlock(PDEV* pdev, OffscreenBlock* b) {
    if (b->prev) b->prev->next = b->next;
    else if (pdev->pBlockList == b) pdev->pBlockList = b->next;
    if (b->next) b->next->prev = b->prev;
    b->prev = b->next = nullptr;
}

// Primary and kind 4 blocks stay off the list, which keeps eviction, the block check and heap
// teardown away from them. Linking and unlinking must use this same test.
bool listed(uint32_t flags) { return !(flags & (kObPrimary | kObKind4)); }

uint32_t freeRequest(PDEV* pdev, uint32_t heap, uint32_t handle, uint64_t stamp) {
    rqm::RqmBlockOp op{};
    op.size = sizeof(op);
    // Stamp 0 frees at once; any other value is passed on in two halves, so 0x100000002 becomes
    // word4 = 2 and word5 = 1.
    op.flags = stamp ? kFreeAfterStamp : kFreeAtOnce;
    op.heap = heap;
    op.block = handle;
    op.word4 = static_cast<uint32_t>(stamp);
    op.word5 = static_cast<uint32_t>(stamp >> 32);
    return rqm::RqmFreeBlock(pdev->adapter, MemClient(pdev), &op, sizeof(op));
}

}  // namespace

rqm::RqmMemClient* MemClient(const PDEV* pdev) {
    return pdev->adapter && pdev->rqmClient ? rqm::RqmQsClientOf(pdev->adapter, pdev->rqmClient) : nullptr;
}

// The alignment must be a power of two, because the mask relies on it: 1000 to 256 gives 1255 &
// ~255 = 1024. A value within one alignment of 2^32 wraps.
uint32_t ulAlignUp(uint32_t value, uint32_t alignment) { return (value + alignment - 1) & ~(alignment - 1); }

// 0 means the pitch is too large to tile, and callers then keep their linear pitch. 5000 becomes
// 5120, and 16320, the largest accepted, becomes 16384.
uint32_t ulTiledPitch(uint32_t pitch) { return pitch > 16320 ? 0 : ulAlignUp(pitch, 256); }

bool bTilingAllowed(PDEV* pdev, uint32_t pitch, uint32_t flags) {
    rqm::RqmMemState* state = pdev->adapter ? rqm::MemState(pdev->adapter) : nullptr;
    // The memory manager reports surface tiling through its tiling class.
    if (!state || !(state->tilingClass & 0xFF)) return false;
    if (pitch < 16) return false;
    // The limit of eight applies to the texture class; other surfaces pass whatever the count.
    return !(flags & kObTextureClass) || pdev->cTexTiled < kMaxTexTiled;
}

uint32_t ulBlockPitchOffset(const OffscreenBlock* b) {
    uint32_t type = 1;
    if ((b->flags & kObMacroTiled) && (b->flags & kObMicroTiled)) type = 4;
    else if (b->flags & kObMacroTiled) type = 2;
    else if (b->flags & kObMicroTiled) type = 3;
    // The word is built from the block's address as well as its pitch and tiling, so it must be
    // computed again whenever the block moves.
    return rqm::RqmPitchOffsetWord(b->pitch, type, b->gpu);
}

OffscreenBlock* pAllocSurfaceBlock(PDEV* pdev, uint32_t pitch, uint32_t height, uint32_t bytesPerPixel,
                                   uint32_t flags) {
    // ulPitchMask is used as an alignment minus one, so it has to be a power of two less 1.
    const uint32_t a = pdev->ulPitchMask;
    // A pitch that may not be changed cannot be raised to the tiled step, so macro tiling is
    // dropped with it.
    if (flags & kObNoPitchAlign) {
        flags &= ~kObMacroTiled;
    } else if (flags & kObDeviceBitmap) {
        pitch = (pitch + a) & ~a;
    } else if (flags & kObPrimaryClass) {
        if (bytesPerPixel == 3) {
            // Pixels are aligned here, not bytes, so the pitch stays a whole number of 3-byte
            // pixels. With mask 63, a pitch of 2400 is 800 pixels, which become 832, giving 2496.
            pitch = ((pitch / 3 + a) & ~a) * 3;
        } else {
            pitch = (pitch + a) & ~a;
            if (bytesPerPixel == 2 || bytesPerPixel == 4) {
                height = ulAlignUp(height, 8);
                uint32_t tiled = ulTiledPitch(pitch);
                // The pitch takes the 256-byte step whether or not the block ends up macro tiled:
                // 1366 pixels at 4 bytes are 5464, with mask 63 then 5504, then 5632.
                if (tiled && !(pdev->flCaps & kCapsDisableTiling)) pitch = tiled;
                if (pdev->ulTilingState) flags |= kObMacroTiled;
            }
        }
    } else {
        pitch = (pitch + a) & ~a;
        if (!(pdev->flCaps & kCapsDisableTiling) && (flags & kObTextureClass)) {
            uint32_t tiled = ulTiledPitch(pitch);
            // Pitch and flag change together. If tiling is refused, the linear pitch from above
            // stands.
            if (tiled && bTilingAllowed(pdev, tiled, flags)) {
                pitch = tiled;
                flags |= kObMacroTiled;
            }
        }
    }
    if (flags & kObMacroTiled) height = ulAlignUp(height, 8);
    // The mask is the base alignment minus one, and later tests override earlier ones. A
    // macro-tiled kind 3 block gets 0x1FFF (8192 bytes), but a primary class flag brings it back
    // to 0xFFF (4096).
    uint32_t mask = 0x3FF;
    if (flags & kObMacroTiled) mask = 0xFFF;
    if (flags & kObKind3) mask = 0x1FFF;
    if (flags & kObPrimaryClass) mask = 0xFFF;
    return pAllocBlock(pdev, flags, pitch, height, bytesPerPixel, mask);
}

OffscreenBlock* pAllocBlock(PDEV* pdev, uint32_t flags, uint32_t pitch, uint32_t height, uint32_t bytesPerPixel,
                            uint32_t mask) {
    // bytesPerPixel divides the pitch below, so 0 has to be refused here.
    if (!pdev->adapter || !bytesPerPixel) return nullptr;
    const bool primary = flags & kObPrimary;
    const uint32_t heap = heapOf(pdev, flags);
    uint32_t cls = memoryClass(pdev, flags);
    // Class and kind share one word: a device bitmap in class 1 gives 0x201, or 0x800201 from the
    // second heap. A texture in class 1 gives 0x300801.
    uint32_t word = cls | (requestKind(flags) << 8);
    if (flags & kObTextureClass) word |= 0x300800;
    if (flags & kObClassBit16) word |= 0x10000;
    if (heap == pdev->hSecondHeap && heap && cls == 1) word |= 0x800000;

    rqm::RqmAllocRequest r{};
    r.size = sizeof(r);
    r.flags = word;
    r.heap = heap;
    r.type = tilingKind(flags, bytesPerPixel);
    r.bpp = bytesPerPixel * 8;
    // The primary is requested at screen size with its alignment fields left 0, whatever pitch and
    // height were passed. Others turn the aligned pitch back into pixels: 2496 at 3 bytes asks for
    // 832.
    r.width = primary ? pdev->cxScreen : pitch / bytesPerPixel;
    r.height = primary ? pdev->cyScreen : height;
    r.pitchAlignment = primary ? 0 : 1;
    r.heightAlignment = primary ? 0 : 1;
    r.baseAlignment = primary ? 0 : mask + 1;
    rqm::RqmBlockDescription reply{};
    if (rqm::RqmAllocBlock(pdev->adapter, MemClient(pdev), &r, sizeof(r), &reply, sizeof(reply)) != 0)
        return nullptr;
    if (primary) std::memcpy(&pdev->primaryReply, &reply, sizeof(reply));
    OffscreenBlock* b = pAllocBlockRecord(pdev, heap, reply, pitch, height, bytesPerPixel, flags);
    // A null record needs no cleanup here, since pAllocBlockRecord has already given the block
    // back.
    if (b && listed(flags)) linkBlock(pdev, b);
    return b;
}

// The pitch and height arguments are ignored: the record takes both from the reply, which says
// what was really allocated. The caller owns the record and links it if needed.
OffscreenBlock* pAllocBlockRecord(PDEV* pdev, uint32_t heap, const rqm::RqmBlockDescription& reply, uint32_t,
                                  uint32_t, uint32_t bytesPerPixel, uint32_t flags) {
    auto* b = static_cast<OffscreenBlock*>(
        rqm::RqmAllocMem(nullptr, nullptr, &pdev->ownerWord, 1, sizeof(OffscreenBlock), kOffscreenTag));
    if (!b) {
        // Heap 0: the block is someone else's (a derived surface's) to free.
        if (heap) freeRequest(pdev, heap, reply.handle, 0);
        return nullptr;
    }
    std::memset(b, 0, sizeof(*b));
    // Bit 9 follows the access mode in the reply, so whatever the caller passed in that bit is
    // overwritten.
    b->flags = (reply.accessMode & 0xF) == 2 ? flags | kObTypeBit9 : flags & ~kObTypeBit9;
    b->bytesPerPixel = bytesPerPixel;
    b->cpu = Ulong32ToPtr<uint8_t>(reply.cpu);
    b->pitch = reply.pitch;
    b->width = reply.width;
    b->height = reply.height;
    b->pitchPixels = bytesPerPixel ? reply.pitch / bytesPerPixel : 0;
    b->placement[0] = reply.tiles[0][0];
    b->placement[1] = reply.tiles[0][1] / 4;
    b->placement[2] = reply.tiles[0][2];
    b->handle = reply.handle;
    b->gpu = reply.gpu;
    b->regionOffset = reply.regionOffset;
    b->size = reply.alignedHeight * reply.pitch;
    b->state = kObValid;
    // This reads flags, pitch and gpu from the record, so it must come after they are set.
    b->pitchOffset = ulBlockPitchOffset(b);
    b->releaseStamp = 0;
    return b;
}

// Only the place changes; handle, pitch and size stay as they were. The pitch and offset word
// contains the address and is rebuilt last.
void vTakeBlockPlace(OffscreenBlock* b, const rqm::RqmBlockDescription& reply) {
    b->cpu = Ulong32ToPtr<uint8_t>(reply.cpu);
    b->gpu = reply.gpu;
    b->regionOffset = reply.regionOffset;
    b->pitchOffset = ulBlockPitchOffset(b);
}

void vLinkBlock(PDEV* pdev, OffscreenBlock* b) { linkBlock(pdev, b); }

void vFreeBlock(PDEV* pdev, OffscreenBlock* b) {
    if (!b || b->state != kObValid) return;
    // A record without a handle owns no memory, so just the record goes. A nonzero releaseStamp
    // makes the memory manager free the block by stamp instead of at once.
    if (b->handle) freeRequest(pdev, heapOf(pdev, b->flags), b->handle, b->releaseStamp);
    vDropBlockRecord(pdev, b);
}

// This drops the record without freeing its video memory; callers that own the memory use
// vFreeBlock. The pointer is dead afterwards, so a loop over the list must read `next` first.
void vDropBlockRecord(PDEV* pdev, OffscreenBlock* b) {
    if (!b || b->state != kObValid) return;
    if (listed(b->flags)) unlinkBlock(pdev, b);
    // A surface still naming the record (a heap torn down or a lost block
    // under a live bitmap) must not reach the freed record later.
    if (b->owner && !(b->owner->flags & kDsPrimary) && b->owner->storage == b) b->owner->storage = nullptr;
    b->state = 0;
    rqm::RqmFreeMem(nullptr, nullptr, &pdev->ownerWord, b, kOffscreenTag);
}

// Second heap blocks, blocks without an owner and those of a primary surface are left in place.
// The first failed move ends the walk, and bitmaps already moved stay in system memory.
bool bEvictDeviceBitmaps(PDEV* pdev) {
    for (OffscreenBlock* b = pdev->pBlockList; b;) {
        OffscreenBlock* next = b->next;
        if ((b->flags & kObInUse) && !(b->flags & kObSecondHeap) && b->owner && !(b->owner->flags & kDsPrimary)) {
            if (!bMoveToSystemMemory(pdev, b->owner)) return false;
        }
        b = next;
    }
    return true;
}

bool bCreateBitmapHeap(PDEV* pdev) {
    // The handle is cleared first, so a failure at any later step leaves 0, which
    // bDestroyBitmapHeap takes as nothing to destroy.
    pdev->hBitmapHeap = 0;
    rqm::RqmMemClient* client = MemClient(pdev);
    if (!client) return false;
    uint32_t heap[52] = {};
    if (rqm::RqmQueryHeaps(pdev->adapter, client, heap, sizeof(heap)) != 0) return false;
    std::memcpy(pdev->heapRecord, heap, sizeof(heap));
    rqm::RqmHeapRecord request{};
    request.size = sizeof(request);
    request.flags = kBitmapHeapFlags;
    rqm::RqmHeapRecord reply{};
    if (rqm::RqmCreateHeap(pdev->adapter, client, &request, sizeof(request), &reply, sizeof(reply)) != 0) return false;
    // The reply is kept whole because RqmDestroyHeap is later given this record, not just the
    // handle.
    std::memcpy(pdev->bitmapHeapRecord, &reply, sizeof(reply));
    pdev->hBitmapHeap = reply.handle;
    return pdev->hBitmapHeap != 0;
}

// Blocks go before the heap that holds them. The loop ends because vFreeBlock unlinks the head
// each time, which requires every listed block to be in state kObValid.
bool bDestroyBitmapHeap(PDEV* pdev) {
    while (pdev->pBlockList) vFreeBlock(pdev, pdev->pBlockList);
    if (!pdev->hBitmapHeap) return true;
    uint32_t result = rqm::RqmDestroyHeap(pdev->adapter, MemClient(pdev), pdev->bitmapHeapRecord,
                                          sizeof(pdev->bitmapHeapRecord));
    // On failure the handle stays, so the heap still counts as existing and the call can be
    // repeated.
    if (result == 0) pdev->hBitmapHeap = 0;
    return result == 0;
}

// The result counts lost blocks, not those moved back. Query errors other than moved or lost leave
// the block as it is.
uint32_t ulCheckBlocks(PDEV* pdev) {
    uint32_t freed = 0;
    for (OffscreenBlock* b = pdev->pBlockList; b;) {
        OffscreenBlock* next = b->next;
        rqm::RqmBlockOp op{};
        op.size = sizeof(op);
        op.heap = heapOf(pdev, b->flags);
        op.block = b->handle;
        rqm::RqmBlockDescription reply{};
        uint32_t r = rqm::RqmQueryBlock(pdev->adapter, MemClient(pdev), &op, sizeof(op), &reply, sizeof(reply));
        if (r == rqm::kMemBlockMoved) {
            r = rqm::RqmMoveBackBlock(pdev->adapter, MemClient(pdev), &op, sizeof(op), &reply, sizeof(reply));
            // Back in local memory, but maybe at another place: packets and CPU
            // copies must name the new one.
            if (r == 0) vTakeBlockPlace(b, reply);
            else r = rqm::kMemBlockLost;
        }
        if (r == rqm::kMemBlockLost) {
            // Owner and storage are examined before vFreeBlock, because the record is gone after
            // it and its owner link with it.
            DeviceSurface* owner = b->owner;
            const bool bitmap = owner && !(owner->flags & kDsPrimary) && owner->storage == b;
            vFreeBlock(pdev, b);
            // The engine keeps drawing on the bitmap: its pixels are gone, but
            // it goes on in system memory rather than naming freed memory.
            if (bitmap) {
                owner->storage = nullptr;
                bMoveToSystemMemory(pdev, owner);
            }
            ++freed;
        }
        b = next;
    }
    return freed;
}

// Resuming only activates the client again; bitmaps that were evicted are not brought back here.
bool bSuspendBlocks(PDEV* pdev, bool resume) {
    const bool client = pdev->adapter && pdev->rqmClient;
    if (resume) {
        if (client) rqm::RqmActivateClient(pdev->adapter, pdev->rqmClient);
        return true;
    }
    bool ok = bEvictDeviceBitmaps(pdev);
    // What the display's clients can lose leaves video memory before the
    // device lets the display go.
    if (ok && client) rqm::RqmEvictClientBlocks(pdev->adapter, pdev->rqmClient);
    // The client is deactivated even when eviction failed; the return value alone tells the caller
    // that bitmaps may remain in video memory.
    if (client) rqm::RqmDeactivateClient(pdev->adapter, pdev->rqmClient);
    return ok;
}

}  // namespace hlxq
