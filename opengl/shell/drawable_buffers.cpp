/*
 * Gives a drawable's colour, back, depth, stencil, accumulation and overlay buffers their storage,
 * and keeps that storage in step with window size and screen layout. Setup installs function
 * pointers in each buffer and has to come first. A resize then calls each buffer's allocate, which
 * takes video memory or falls back to host memory. The display driver's reply supplies the
 * address, pitch and tiling, and relocation asks for that description again when surfaces may have
 * moved. Resizing and relocation end by marking the bound contexts, so that drawing picks up the
 * new storage.
 */
#include "opengl/shell/drawable_buffers.h"

#include <algorithm>

#include "opengl/core/errors.h"
#include "opengl/shell/adapter.h"
#include "opengl/shell/attach.h"
#include "opengl/shell/buffer_access.h"
#include "opengl/shell/context_list.h"
#include "opengl/shell/device.h"
#include "opengl/shell/errorlog.h"
#include "opengl/shell/glcontext.h"
#include "opengl/shell/hardware_lock.h"
#include "opengl/shell/monitors.h"
#include "opengl/shell/overlay.h"
#include "opengl/shell/presentation.h"
#include "opengl/shell/swap.h"
#include "opengl/shell/video_memory.h"
#include "platform/core/win32.h"
#include "platform/user/system_events.h"

namespace {

// Allocation flags: colour-type buffers, and the two depth forms.
constexpr uint32_t kColorFlags = 0x4010621;
constexpr uint32_t kOwnColorFlags = 0x4010C21;
constexpr uint32_t kSharedBackFlags = 0x4010D21;
constexpr uint32_t kOwnDepthFlags = 0x10821;
constexpr uint32_t kSharedDepthFlags = 0x10921;
// Options a surface may be granted, dropped one by one as the display driver refuses them.
constexpr uint32_t kScreenSharedOption = 0x80000000;
constexpr uint32_t kDepthOptionA = 0x100000;
// Two bits, 0x100000 and 0x40000, which are requested, dropped and tested together.
constexpr uint32_t kGen3DepthOptionA = 0x140000;
constexpr uint32_t kDepthOptionB = 0x200000;
constexpr uint32_t kDepthOptionC = 0x8000000;
// Tested in the flags of a reply, not of a request, so sharing a bit with kGen3DepthOptionA causes
// no clash.
constexpr uint32_t kReplyDirectAccess = 0x40000;
constexpr uint32_t kReply16BitIs565 = 0x400000;

// Option-dropping requests stop after this many answers, whatever the driver says.
constexpr int kMaxRetries = 64;

// With two or more monitors the state is 0, which turns off the screen-sized back buffer paths, as
// they are taken only for state 1.
uint32_t FastSwapStateOf(const DrawablePrivate* d) {
    return icdGetSystemMetrics(SM_CMONITORS) < 2 ? icdWindowFastSwapState(d) : 0;
}

// 24 bits give 4 because such pixels are stored in 32 bits. Other sizes round up to whole bytes:
// 16 gives 15 / 8 + 1 = 2, and 8 gives 1.
int32_t BytesPerPixel(int32_t bits) { return bits == 24 ? 4 : (bits - 1) / 8 + 1; }

// The base alignment of a surface: its pixel size times a multisample
// tuning value (the colour layout, or the depth sample multiplier); 0, the
// display driver's default, while the value is unset.
constexpr int kTuningSampleMultiplier = 4;
constexpr int kTuningColourLayout = 5;
// The pixel size is the stored one, so 24 bits with a tuning value of 4 align to 4 * 4 = 16.
// Testing the sign before the unsigned cast makes a negative value yield 0 instead of a huge
// alignment.
uint32_t SurfaceAlignment(int32_t bits, int32_t tuning) {
    return tuning > 0 ? static_cast<uint32_t>(BytesPerPixel(bits)) * static_cast<uint32_t>(tuning) : 0;
}
int32_t Log2(int32_t bytes) { return bytes >= 4 ? 2 : bytes >= 2 ? 1 : 0; }

// 24 is recorded as 32, so that later readers of bitsPerPixel, such as the allocation request, see
// the stored size.
void SetFormat(DrawableBuffer* b, int32_t bits) {
    b->bitsPerPixel = bits == 24 ? 32 : bits;
    b->bytesPerPixel = BytesPerPixel(bits);
    b->log2BytesPerPixel = Log2(b->bytesPerPixel);
}

// address2 is the start of the surface, address the window's top left pixel in it. With a pitch of
// 4096 and 4-byte pixels, a window at left 20, top 10 starts 10 * 4096 + 20 * 4 = 41040 bytes in.
// The signed cast lets a negative left or top move the address backwards. address2, pitchBytes and
// bytesPerPixel have to be set before the call.
void WindowAddress(const DrawablePrivate* d, DrawableBuffer* b) {
    const RECT& w = d->owner->windowRect;
    b->address = b->address2 + static_cast<intptr_t>(w.top) * b->pitchBytes +
                 static_cast<intptr_t>(w.left) * b->bytesPerPixel;
}

// The back buffer of a lone window on one monitor is the screen-sized
// fast-swap surface even when it is the drawable's own.
bool IsFastSwapBack(const DrawableBuffer* b, const DrawablePrivate* d) {
    return b == d->back && FastSwapStateOf(d) == 1;
}

// A failed query leaves the last known size in place, and SetRequestExtent and SetSize go on using
// it.
void RefreshScreenSize(DrawablePrivate* d) {
    uint32_t w = 0, h = 0, bits = 0;
    if (icdQueryScreenSize(d, &w, &h, &bits) == 0) {
        d->owner->screenWidth = w;
        d->owner->screenHeight = h;
    }
}

// The block a buffer's description is asked for: the screen is block 0.
uint32_t BlockOf(const DrawableBuffer* b) { return b->screenFormat ? 0 : static_cast<uint32_t>(b->memoryHandle); }

// Returns the driver's status, 0 for success; callers read the reply only in that case.
uint32_t DescribeBlock(DrawablePrivate* d, uint32_t block, rqm::RqmBlockDescription* reply) {
    rqm::RqmBlockOp request{};
    request.block = block;
    return icdMemServiceQuery(&d->device, &request, reply);
}

uint32_t FreeBlockNow(DrawablePrivate* d, uint32_t block) {
    rqm::RqmBlockOp request{};
    request.flags = kMemFreeNow;
    request.block = block;
    return icdMemServiceFree(&d->device, &request);
}

// The secondary display's screen is described through the device's second DC.
struct SecondaryDisplay {
    // Swaps the device's two DCs for the lifetime of the object, because DescribeBlock works on
    // the device and takes no argument that picks a display. Without a second DC nothing is
    // swapped. The destructor repeats the swap, so an early return in the user's code also
    // restores the order.
    SecondaryDisplay(DrawablePrivate* d, bool active) : d_(d), active_(active && d->device.secondaryDC) {
        if (active_) d_->device.primaryDC = Exchange();
    }
    ~SecondaryDisplay() {
        if (active_) d_->device.primaryDC = Exchange();
    }
    HDC Exchange() {
        HDC first = d_->device.primaryDC;
        d_->device.primaryDC = d_->device.secondaryDC;
        d_->device.secondaryDC = first;
        return d_->device.primaryDC;
    }
    DrawablePrivate* d_;
    bool active_;
};

using Allocate = int32_t (*)(DrawableBuffer*, int32_t, int32_t, int32_t, int32_t, DrawablePrivate*, uint32_t);
using Free = bool (*)(DrawableBuffer*, DrawablePrivate*);
using Access = void (*)(DrawableBuffer*, DrawablePrivate*);
using Init = void (*)(DrawableBuffer*, DrawablePrivate*, int32_t);
using Fill = void (*)(DrawableBuffer*, DrawablePrivate*, uint32_t, int32_t, int32_t, int32_t, int32_t);

// Lets callers run endAccess without a null test for kinds that have nothing to undo.
void NoAccess(DrawableBuffer*, DrawablePrivate*) {}

// One buffer kind: the operations an init installs.
struct BufferKind {
    // 1 for storage of the drawable's own, 0 for the screen and for surfaces placed in it. It
    // helps decide the extent requested, whether a resize frees the storage and where the drawing
    // address starts.
    uint8_t ownStorage;
    uint8_t screenFormat;
    uint8_t depthFormat;  // 24 bits are kept as 32; 16 bits are kind 4, others 6
    uint8_t paired;
    Allocate allocate;
    Free free;
    Access beginAccess, endAccess;
    Init fallbackInit;
    Fill fill;  // colour kinds fill through the context; depth kinds have no fill
};

// Adapts icdInitHostBuffer, which takes no drawable, to the Init signature.
void HostFallback(DrawableBuffer* b, DrawablePrivate*, int32_t bits) { icdInitHostBuffer(b, bits); }

// The screen is described instead of allocated, and freeing it does nothing. It has no fallback
// init, since the visible screen cannot be replaced by host memory.
constexpr BufferKind kScreenKind = {0, 1, 0, 0, &icdDescribeScreenBuffer, &icdKeepBuffer,
                                    &icdBeginScreenAccess, &icdEndScreenAccess, nullptr, &icdFillBuffer};
constexpr BufferKind kVideoKind = {1, 0, 0, 0, &icdAllocVideoBuffer, &icdFreeVideoBuffer,
                                   &icdBeginVideoAccess, &NoAccess, &HostFallback, &icdFillBuffer};
// Differs from kVideoKind only in ownStorage: the same allocator then asks for a screen-sized
// surface and points the buffer at the window inside it.
constexpr BufferKind kSharedKind = {0, 0, 0, 0, &icdAllocVideoBuffer, &icdFreeVideoBuffer,
                                    &icdBeginVideoAccess, &NoAccess, &HostFallback, &icdFillBuffer};
constexpr BufferKind kDepthKind = {1, 0, 1, 0, &icdAllocDepthBuffer, &icdFreeDepthBuffer,
                                   &icdBeginVideoAccess, &NoAccess, &HostFallback, nullptr};
constexpr BufferKind kSharedDepthKind = {0, 0, 1, 0, &icdAllocDepthBuffer, &icdFreeDepthBuffer,
                                         &icdBeginVideoAccess, &NoAccess, &HostFallback, nullptr};
// depthFormat stays 0 because ApplyKind tests paired first and gives both halves a 4-byte format.
constexpr BufferKind kPairedKind = {1, 0, 0, 1, &icdAllocDepthBuffer, &icdFreeDepthBuffer,
                                    &icdBeginVideoAccess, &NoAccess, &HostFallback, nullptr};
constexpr BufferKind kSharedPairedKind = {0, 0, 0, 1, &icdAllocDepthBuffer, &icdFreeDepthBuffer,
                                          &icdBeginVideoAccess, &NoAccess, &HostFallback, nullptr};

// 1555 is chosen only when a mode record exists and has alpha bits; otherwise 16-bit colour is
// 565.
int32_t ColorSurfaceKind(const DrawablePrivate* d, int32_t bits) {
    if (bits == 16) return d->modes && d->modes->alphaBits ? kSurface1555 : kSurface565;
    if (bits == 8) return kSurface8;
    return kSurface8888;
}

// Resets the buffer and installs the kind's operations. The handle is cleared, not freed, so a
// buffer that holds storage has to be freed before an init runs, as icdReallocBuffer does. self is
// kept in reinit, which lets a buffer that fell back to host memory return to its former kind.
void ApplyKind(DrawableBuffer* b, DrawablePrivate* d, int32_t bits, const BufferKind& k, Init self) {
    b->width = b->height = 0;
    b->address = b->address2 = nullptr;
    b->memoryHandle = 0;
    b->videoBacked = b->present = 0;
    b->layoutOptionA = b->layoutOptionB = 0;
    b->ownStorage = k.ownStorage;
    // A surface of the drawable's own is never overlapped by another
    // window; the screen and the screen-shared surfaces are.
    b->unclipped = k.ownStorage;
    b->screenFormat = k.screenFormat;
    b->allocate = k.allocate;
    b->free = k.free;
    b->beginAccess = k.beginAccess;
    b->endAccess = k.endAccess;
    b->fallbackInit = k.fallbackInit;
    b->fill = k.fill;
    b->isLost = &icdBufferLost;
    b->reinit = self;
    b->pairedWith = nullptr;
    if (k.paired) {
        // Each half keeps its own bit count, 24 or 8, while a point takes 4 bytes because one
        // 32-bit surface holds both.
        b->bitsPerPixel = bits;
        b->bytesPerPixel = 4;
        b->log2BytesPerPixel = 2;
        b->surfaceKind = kSurface8888;
    } else if (k.depthFormat) {
        SetFormat(b, bits);
        b->surfaceKind = bits == 16 ? kSurface565 : kSurface8888;
    } else if (!k.screenFormat) {
        // Screen buffers get no format here; icdFillBufferFromReply takes it from the driver's
        // description.
        SetFormat(b, bits);
        b->surfaceKind = ColorSurfaceKind(d, bits);
    }
}

// Depth and stencil of one 32-bit surface point at each other.
void InitPaired(DrawableBuffer* b, DrawablePrivate* d, int32_t bits, const BufferKind& k, Init self,
                DrawableBuffer* partner) {
    // ApplyKind clears this buffer's link, so both directions are set after it. Initialising depth
    // and then stencil therefore leaves the two linked, although the second init cleared one side.
    ApplyKind(b, d, bits, k, self);
    b->pairedWith = partner;
    partner->pairedWith = b;
}

// A surface of the window's size (kept split in a 4096-wide one when too
// wide), or, for one the screen is placed in, of the screen's.
void SetRequestExtent(rqm::RqmAllocRequest* request, const DrawablePrivate* d, bool windowSized, int32_t width,
                      int32_t height) {
    if (windowSized) {
        if (width > kSplitWidth) {
            width = kSplitSurfaceWidth;
            height += 1;
        }
        request->width = static_cast<uint32_t>(width);
        request->height = static_cast<uint32_t>(height);
    } else {
        // A size still at 0 becomes 1, so the request never has an empty extent.
        request->width = d->owner->screenWidth ? d->owner->screenWidth : 1;
        request->height = d->owner->screenHeight ? d->owner->screenHeight : 1;
    }
}

// Colour-type surfaces: layout by generation, options dropped as refused.
uint32_t AllocBufferSurface(int32_t width, int32_t height, uint32_t mask, DrawableBuffer* b, DrawablePrivate* d,
                            rqm::RqmBlockDescription* reply) {
    const bool wide = width > kSplitWidth || height > kSplitWidth;
    uint32_t tiling = 1;
    // Generation 3 keeps layout 2 for fast swapping even on wide surfaces; without fast swapping,
    // an extent above kSplitWidth takes layout 1.
    switch (d->adapter.generation) {
    case 1:
    case 2: tiling = 2; break;
    case 3: tiling = d->fastSwap ? 2 : wide ? 1 : 2; break;
    default: tiling = 1; break;
    }
    const bool fastSwapBack = IsFastSwapBack(b, d);
    // Storage of the drawable's own that the host draws into is linear; a
    // surface the screen is placed in keeps the screen's layout.
    if (d->hostDrawn && b->ownStorage && !fastSwapBack) tiling = 1;
    rqm::RqmAllocRequest request{};
    request.flags = kColorFlags;
    // Colour in the drawable's own storage and back buffers have flag sets of their own. Other
    // roles, such as a stencil buffer of a colour kind, keep kColorFlags.
    if (mask == kBufferRoleColor && b->ownStorage) request.flags = kOwnColorFlags;
    if (mask == kBufferRoleBack) request.flags = d->privateBackBuffer ? kOwnColorFlags : kSharedBackFlags;
    if (tiling != 1 && !b->ownStorage) request.flags |= kScreenSharedOption;
    request.bpp = static_cast<uint32_t>(b->bitsPerPixel);
    request.baseAlignment = SurfaceAlignment(b->bitsPerPixel, d->multisampleTuning[kTuningColourLayout]);
    SetRequestExtent(&request, d, b->ownStorage && !fastSwapBack, width, height);
    // A pbuffer the chip reads as a texture keeps a texture's layout: narrow
    // rows aligned to 32 texels, linear, and the mip chain below the base
    // level. The third generation's texel layout is not known yet.
    if (d->renderTexture && d->adapter.generation != 3) {
        // A row of 32 texels at 4 bytes is 128 bytes, so it gets the pitch alignment and layout 1.
        // At 64 texels the row is exactly 256 bytes and this test leaves it alone.
        if (request.width * static_cast<uint32_t>(b->bytesPerPixel) < 256) {
            request.pitchAlignment = 32;
            tiling = 1;
        }
        if (d->mipmapped && request.height > 1) {
            // Twice the height is enough for levels that halve: below a base of 64 rows come 32 +
            // 16 + 8 + 4 + 2 + 1 = 63 more. A height of 1 is not doubled.
            request.height *= 2;
            tiling = 1;
        }
    }
    uint32_t status = 0;
    // A refusal changes one thing before the next request: answer 17 drops the shared option,
    // while kQsMemFailed or 203 in layout 2 moves to layout 1. A shared surface that starts in
    // layout 2 is thus asked for at most three times. Other answers, or a failure in layout 1, go
    // back to the caller.
    for (int tries = 0; tries < kMaxRetries; ++tries) {
        request.type = tiling;
        status = icdMemServiceAlloc(&d->device, &request, reply);
        if (status == 0) return 0;
        if (status == 17 && (request.flags & kScreenSharedOption)) {
            request.flags &= ~kScreenSharedOption;
        } else if ((status == kQsMemFailed || status == 203) && (tiling == 2 || tiling == 4)) {
            tiling = tiling == 2 ? 1 : 2;
        } else {
            return status;
        }
    }
    return status;
}

// AllocDepthSurface searches its table of these in order and drops one entry for each refusal. bit
// may hold more than one bit, as the first option of generation 3 does.
struct DepthOption {
    uint32_t bit;
    uint32_t droppedOn;  // the answer that makes the request try again without it
};

// The depth levels of a mipmapped pbuffer lie below its base level: the
// second generation keeps each level at least 4096 bytes, the others
// double the height.
void MipmappedDepthExtent(rqm::RqmAllocRequest* request, const DrawablePrivate* d, int32_t bits) {
    const uint32_t width = request->width, height = request->height;
    if (d->adapter.generation != 2) {
        if (height > 1) request->height = height * 2;
        return;
    }
    const uint64_t bytes = static_cast<uint64_t>(BytesPerPixel(bits));
    uint32_t levels = 1;
    // Counts the halvings down to 1: a longest side of 64 gives 7 levels, from 64 to 1.
    for (uint32_t side = std::max(width, height); side > 1; side >>= 1) ++levels;
    uint64_t total = 0;
    for (uint32_t i = 0; i < levels; ++i) {
        const uint64_t w = std::max<uint32_t>(width >> i, 1), h = std::max<uint32_t>(height >> i, 1);
        // For 64 by 64 at 2 bytes per pixel the base level takes 8192 bytes, and each of the six
        // smaller levels is raised to 4096, so the total is 8192 + 6 * 4096 = 32768.
        total += std::max<uint64_t>(4096, bytes * w * h);
    }
    // The request takes an extent and not a byte count, so the total is turned back into rows of
    // the base width: 32768 / (2 * 64) = 256 in the example above. The width must not be 0 here.
    request->height = static_cast<uint32_t>(total / (bytes * width));
}

// Starts with the full set of options for the chip generation and gives one up for each refusal
// that names it. The layout options left on the buffer tell later code what was granted in the
// end.
uint32_t AllocDepthSurface(int32_t width, int32_t height, DrawableBuffer* b, DrawablePrivate* d,
                           rqm::RqmBlockDescription* reply, uint32_t* granted) {
    // A paired surface has 32 bits per point whichever half asks, while bitsPerPixel holds only
    // that half's 24 or 8.
    const int32_t bits = b->pairedWith ? 32 : b->bitsPerPixel;
    const uint32_t fiveOrSix = bits == 16 ? 5 : 6;
    uint32_t options = 0, tiling = 1;
    uint32_t optionA = kDepthOptionA;
    switch (d->adapter.generation) {
    case 1: options = kDepthOptionA | kDepthOptionC; tiling = fiveOrSix; break;
    case 2: options = kDepthOptionA | kDepthOptionB | kDepthOptionC; tiling = fiveOrSix; break;
    case 3:
        optionA = kGen3DepthOptionA;
        options = kGen3DepthOptionA | kDepthOptionB;
        tiling = bits == 16 ? 8 : 4;
        break;
    case 4: tiling = fiveOrSix; break;
    default: break;
    }
    if (tiling != 1 && !b->ownStorage) options |= kScreenSharedOption;
    const DepthOption kOptions[] = {
        {optionA, kQsMemTileType1Missing},
        {kDepthOptionB, kQsMemTileType2Missing},
        {kDepthOptionC, kQsMemNoFreeSurface},
        {kScreenSharedOption, 17},
    };
    rqm::RqmAllocRequest request{};
    request.type = tiling;
    request.bpp = static_cast<uint32_t>(bits);
    request.baseAlignment = SurfaceAlignment(bits, d->multisampleTuning[kTuningSampleMultiplier]);
    SetRequestExtent(&request, d, b->ownStorage, width, height);
    if (d->mipmapped && d->adapter.generation != 3) MipmappedDepthExtent(&request, d, bits);
    uint32_t status = 0;
    // Flags and slot are rebuilt for each request because they depend on the options still left. A
    // matching refusal has to clear an option that is set, so four options allow at most five
    // requests; a refusal that matches no remaining option ends the search.
    for (int tries = 0; tries < kMaxRetries; ++tries) {
        request.flags = (b->ownStorage ? kOwnDepthFlags : kSharedDepthFlags) | options;
        request.slot = (options & kDepthOptionC) ? 1 : 0;
        status = icdMemServiceAlloc(&d->device, &request, reply);
        if (status == 0) break;
        bool dropped = false;
        for (const DepthOption& o : kOptions) {
            if (status == o.droppedOn && (options & o.bit)) {
                options &= ~o.bit;
                dropped = true;
                break;
            }
        }
        if (!dropped) return status;
    }
    if (status != 0) return status;
    *granted = options;
    b->layoutOptionB = (options & kDepthOptionB) ? 1 : 0;
    // Compared with the whole mask because the option may be two bits. On generations that never
    // ask for it, options lacks the bits and the result is 0.
    b->layoutOptionA = (options & optionA) == optionA ? 1 : 0;
    // A granted first option on the second generation holds only when the
    // reply's tile memory matches the surface's pitch.
    if (d->adapter.generation == 2 && b->layoutOptionA) {
        const uint32_t bytes = static_cast<uint32_t>(BytesPerPixel(bits));
        const uint32_t* words = reinterpret_cast<const uint32_t*>(reply);
        // With a pitch of 4096, 4-byte points and an aligned height of 1024, the expected value is
        // 1024 * 1024 / 64 = 16384. On a mismatch the option is cleared, so icdAllocDepthBuffer
        // does not call generationProc for this surface.
        if (words[14] != reply->pitch / bytes * reply->alignedHeight / 64) b->layoutOptionA = 0;
    }
    return 0;
}

// Makes the second half of a pair use the surface of the first. The pixel format stays out because
// the bit counts differ, and the size because SetSize follows. Both halves then hold the same
// handle, so a free through one has to clear the other, as icdFreeDepthBuffer does.
void CopyPairedSurface(DrawableBuffer* b, const DrawableBuffer* from) {
    b->memoryHandle = from->memoryHandle;
    b->tiling = from->tiling;
    b->baseTiling = from->baseTiling;
    b->address = from->address;
    b->address2 = from->address2;
    b->pitchBytes = from->pitchBytes;
    b->pitchPixels = from->pitchPixels;
    b->gpuOffset = from->gpuOffset;
    b->baseGpuOffset = from->baseGpuOffset;
    for (int i = 0; i < 7; ++i) b->replyWords[i] = from->replyWords[i];
    b->alignedHeight = from->alignedHeight;
    b->directAccess = from->directAccess;
    b->layoutOptionA = from->layoutOptionA;
    b->layoutOptionB = from->layoutOptionB;
    b->videoBacked = from->videoBacked;
    b->present = from->present;
}

// Only storage of the drawable's own follows the window's size; a surface placed in the screen
// stays, and KeepStorage moves its address. Once one half of a pair has been freed here, the other
// has no handle left and is skipped.
void FreeIfResized(DrawableBuffer* b, DrawablePrivate* d, int32_t width, int32_t height) {
    if (b->memoryHandle && b->ownStorage && (b->width != width || b->height != height)) b->free(b, d);
}

// Storage kept for the size asked: a screen-placed buffer only follows the window.
bool KeepStorage(DrawableBuffer* b, DrawablePrivate* d, uint32_t mask, uint32_t state) {
    // Has to run after FreeIfResized: a handle that is still set then means that the storage fits
    // the size asked for.
    if (!b->memoryHandle) return false;
    if (!b->ownStorage || (state == 1 && mask == kBufferRoleBack)) WindowAddress(d, b);
    return true;
}

// For own storage this records the size asked for, not the driver's aligned one, because
// FreeIfResized compares it with the next request.
void SetSize(DrawableBuffer* b, const DrawablePrivate* d, int32_t width, int32_t height) {
    if (b->ownStorage) {
        b->width = width;
        b->height = height;
    } else {
        b->width = static_cast<int32_t>(d->owner->screenWidth);
        b->height = static_cast<int32_t>(d->owner->screenHeight);
    }
}

// Video memory refused: host memory, with video memory tried again at the next resize.
int32_t FallBack(DrawableBuffer* b, int32_t x, int32_t y, int32_t width, int32_t height, DrawablePrivate* d,
                 uint32_t mask) {
    // The bit count and reinit are saved first because the host init may overwrite them.
    const int32_t bits = b->bitsPerPixel;
    Init reinit = b->reinit;
    b->free(b, d);
    if (b->fallbackInit) b->fallbackInit(b, d, bits);
    b->reinit = reinit;
    if (!b->allocate || !b->allocate(b, x, y, width, height, d, mask)) return kBufferNoStorage;
    b->width = width;
    b->height = height;
    // Set only after the host allocation, which went through the same pointer. The next allocate
    // call then frees the host memory and tries the video kind again, even when the size has not
    // changed.
    b->allocate = &icdReallocBuffer;
    return kBufferInHostMemory;
}

bool HasLayerPlanes(const PixelFormatRecord* f) { return f && f->layerCountsByte >= 1; }

// A layer-plane buffer is an 8-bit video buffer that shows the process's
// overlay plane instead of storage of its own: it has nothing to free.
void InitOverlayBuffer(DrawableBuffer* b, DrawablePrivate* d) {
    // The video init comes first because it would overwrite the three fields set after it.
    icdInitVideoBuffer(b, d, 8);
    b->surfaceKind = kSurfaceOverlay8;
    b->allocate = &icdAliasOverlaySurface;
    b->free = &icdKeepBuffer;
}

// Only 24-bit depth with 8-bit stencil fills one 32-bit point; InitDepthAndStencil gives other
// formats unpaired kinds.
bool FormatPairsDepthAndStencil(const PixelFormatRecord* f) {
    return f && f->haveStencil && f->depthBits == 24 && f->stencilBits == 8;
}

void InitDepthAndStencil(DrawablePrivate* d, const PixelFormatRecord* f) {
    if (FormatPairsDepthAndStencil(f)) {
        if (d->privateDepthBuffer) {
            icdInitPairedDepth(d->depth, d, 24);
            icdInitPairedStencil(d->stencil, d, 8);
        } else {
            icdInitSharedPairedDepth(d->depth, d, 24);
            icdInitSharedPairedStencil(d->stencil, d, 8);
        }
        return;
    }
    if (f && f->haveDepth) {
        if (d->privateDepthBuffer) {
            icdInitDepthBuffer(d->depth, d, f->depthBits);
        } else {
            icdInitSharedDepthBuffer(d->depth, d, f->depthBits);
        }
    }
    // Stencil gets a buffer of its own only when the format has no depth. It takes a colour-type
    // kind, so icdAllocVideoBuffer allocates it.
    if (f && f->haveStencil && !f->haveDepth) {
        if (d->privateDepthBuffer) {
            icdInitVideoBuffer(d->stencil, d, f->stencilBits);
        } else {
            icdInitSharedBuffer(d->stencil, d, f->stencilBits);
        }
    }
}

// The vertex ring's placement follows the buffer drawn into: tried first
// in the alternate memory kind only while that buffer is in video memory,
// and not when it was described without the first layout option.
void UpdateDmaPlacement(DrawablePrivate* d) {
    // Without a mode record the colour buffer counts as the one drawn into. When that is the
    // screen, videoBacked is 0 even though present is set, because describing the screen does not
    // set videoBacked.
    const DrawableBuffer* drawn = d->modes && d->modes->doubleBuffer ? d->back : d->color;
    if (!drawn) return;
    d->dmaPlacement[0] = drawn->videoBacked;
    d->dmaPlacement[1] = drawn->present;
    d->dmaPlacement[2] = drawn->layoutOptionA;
}

// The contexts drawing to the drawable pick their buffers again before the
// next primitive: the software rasteriser's records follow the storage and
// its format. A context inside glBegin keeps its BeginState; its glEnd
// draws into the buffers it picked, and the next primitive validates.
// The contexts bound to the drawable learn where its colour surfaces are
// now, so that the chip is given only buffers it can draw into.
void DescribeToBoundContexts(DrawablePrivate* d) {
    // Entries without a GL context, or whose context has another drawable current, are passed
    // over.
    for (RenderingContextRecord* r = d->owner ? d->owner->boundContexts : nullptr; r; r = r->nextBound)
        if (r->glContext && r->glContext->drawable == d) hwDescribeDrawableSurfaces(r->glContext);
}

void MarkBoundContexts(DrawablePrivate* d) {
    DescribeToBoundContexts(d);
    for (RenderingContextRecord* r = d->owner ? d->owner->boundContexts : nullptr; r; r = r->nextBound) {
        GLContext* c = r->glContext;
        if (!c) continue;
        const uint32_t begin = c->beginState;
        gcMarkGroup(c, VALIDATE_DRAW_SURFACE);
        // The colour records' stores were picked for the old storage; a
        // buffer given storage only now would keep the store that drops
        // everything.
        gcMarkGroup(c, VALIDATE_BUFFERS);
        if (begin == kBeginInside) c->beginState = begin;
    }
}

// GL_LEFT and GL_RIGHT count as front because in OpenGL they cover both the front and the back
// buffer of that side. GL_BACK and GL_NONE give false.
bool DrawsToFront(GLenum buffer) {
    switch (buffer) {
    case GL_FRONT_LEFT:
    case GL_FRONT_RIGHT:
    case GL_FRONT:
    case GL_LEFT:
    case GL_RIGHT:
    case GL_FRONT_AND_BACK: return true;
    default: return false;
    }
}

}  // namespace

// The codes have a gap: 4 gives 3 and 7 gives 4. A code outside the table, such as 5, gives 1.
int32_t icdTilingOfLayout(uint32_t layoutCode) {
    struct Row {
        uint32_t code;
        int32_t tiling;
    };
    constexpr Row kLayouts[] = {{1, 0}, {2, 1}, {3, 2}, {4, 3}, {7, 4}, {8, 5}};
    for (const Row& r : kLayouts)
        if (r.code == layoutCode) return r.tiling;
    return 1;
}

// Turns a driver reply into the buffer's fields, both after an allocation and when a buffer is
// relocated. A screen buffer takes its size and pixel format from the reply; other buffers keep
// theirs and take the handle. videoBacked is left as it was.
void icdFillBufferFromReply(DrawablePrivate* d, DrawableBuffer* b, const rqm::RqmBlockDescription& reply) {
    const auto* words = reinterpret_cast<const uint32_t*>(&reply);
    if (b->screenFormat) {
        b->memoryHandle = 0;
        b->bitsPerPixel = static_cast<int32_t>(reply.bpp);
        b->bytesPerPixel = BytesPerPixel(b->bitsPerPixel);
        b->log2BytesPerPixel = Log2(b->bytesPerPixel);
        b->width = static_cast<int32_t>(reply.width);
        b->height = static_cast<int32_t>(reply.height);
        b->surfaceKind = reply.bpp == 16 ? ((reply.flags & kReply16BitIs565) ? kSurface565 : kSurface1555)
                                         : kSurface8888;
    } else {
        b->memoryHandle = reply.handle;
    }
    b->tiling = b->baseTiling = icdTilingOfLayout(reply.accessMode);
    b->gpuOffset = b->baseGpuOffset = reply.gpu;
    b->pitchBytes = static_cast<int32_t>(reply.pitch);
    // bytesPerPixel has to be right by now, which for the screen means the block above has run. A
    // pitch of 4096 with 4-byte pixels gives 1024.
    b->pitchPixels = b->bytesPerPixel ? b->pitchBytes / b->bytesPerPixel : 0;
    constexpr int kKeptWords[7] = {10, 13, 15, 16, 18, 19, 21};
    for (int i = 0; i < 7; ++i) b->replyWords[i] = words[kKeptWords[i]];
    b->directAccess = (reply.flags & kReplyDirectAccess) ? 1 : 0;
    b->present = 1;
    b->address2 = Ulong32ToPtr<uint8_t>(reply.clientAddress);
    // Only a screen-sized surface holds the window at its screen place; one
    // of the window's size starts at the window's corner, or at the pbuffer
    // level drawn into.
    if (b->ownStorage && !IsFastSwapBack(b, d)) {
        // The larger height counts rows added by alignment. The product is formed in 64 bits and
        // capped at INT32_MAX, so that the cast cannot turn a large surface into a negative size.
        const uint64_t rows = std::max(reply.height, reply.alignedHeight);
        b->sizeBytes = static_cast<int32_t>(std::min<uint64_t>(uint64_t(reply.pitch) * rows, INT32_MAX));
        b->address = b->address2 + b->levelOffset;
    } else {
        WindowAddress(d, b);
    }
}

// Like the other inits it passes its own address as self, so that reinit restores the same kind.
// bits has no effect on the screen kind.
void icdInitScreenBuffer(DrawableBuffer* b, DrawablePrivate* d, int32_t bits) {
    ApplyKind(b, d, bits, kScreenKind, &icdInitScreenBuffer);
}
// Sets up the same operations as the primary screen; icdDescribeScreenBuffer tells the secondary
// one by comparing the buffer with d->frontSecondary.
void icdInitSecondaryScreenBuffer(DrawableBuffer* b, DrawablePrivate* d, int32_t bits) {
    ApplyKind(b, d, bits, kScreenKind, &icdInitSecondaryScreenBuffer);
}
void icdInitVideoBuffer(DrawableBuffer* b, DrawablePrivate* d, int32_t bits) {
    ApplyKind(b, d, bits, kVideoKind, &icdInitVideoBuffer);
}
void icdInitSharedBuffer(DrawableBuffer* b, DrawablePrivate* d, int32_t bits) {
    ApplyKind(b, d, bits, kSharedKind, &icdInitSharedBuffer);
}
void icdInitDepthBuffer(DrawableBuffer* b, DrawablePrivate* d, int32_t bits) {
    ApplyKind(b, d, bits, kDepthKind, &icdInitDepthBuffer);
}
void icdInitSharedDepthBuffer(DrawableBuffer* b, DrawablePrivate* d, int32_t bits) {
    ApplyKind(b, d, bits, kSharedDepthKind, &icdInitSharedDepthBuffer);
}
// Depth and stencil must both exist, since the link is written into each of them.
void icdInitPairedDepth(DrawableBuffer* b, DrawablePrivate* d, int32_t bits) {
    InitPaired(b, d, bits, kPairedKind, &icdInitPairedDepth, d->stencil);
}
void icdInitPairedStencil(DrawableBuffer* b, DrawablePrivate* d, int32_t bits) {
    InitPaired(b, d, bits, kPairedKind, &icdInitPairedStencil, d->depth);
}
void icdInitSharedPairedDepth(DrawableBuffer* b, DrawablePrivate* d, int32_t bits) {
    InitPaired(b, d, bits, kSharedPairedKind, &icdInitSharedPairedDepth, d->stencil);
}
void icdInitSharedPairedStencil(DrawableBuffer* b, DrawablePrivate* d, int32_t bits) {
    InitPaired(b, d, bits, kSharedPairedKind, &icdInitSharedPairedStencil, d->depth);
}

// Chooses the kind of each buffer from the pixel format and the sort of DC. Video kinds have no
// storage until their allocate is called, normally from icdResizeDrawableBuffers. Without a
// format, colour is taken as 32 bits and no back, depth or stencil buffer is set up.
void icdSetUpDrawableBuffers(DrawableRecord* record, const PixelFormatRecord* f) {
    DrawablePrivate* d = &record->priv;
    const int32_t colorBits = f ? f->colorBits : 32;
    if (record->dcKind != kDcWindow) {
        icdInitVideoBuffer(d->color, d, colorBits);
        d->front = nullptr;
        d->offscreenColorAllocated = 1;
    } else if (d->offscreenFront) {
        d->front = d->frontPrimary;
        icdInitScreenBuffer(d->frontPrimary, d, colorBits);
        icdInitSecondaryScreenBuffer(d->frontSecondary, d, colorBits);
        icdInitVideoBuffer(d->color, d, colorBits);
        // With a single-buffered format the off-screen colour buffer counts as in use at once, so
        // the first resize gives it storage. With a back buffer it waits at 0 until
        // icdEnsureDrawableBuffers allocates it.
        d->offscreenColorAllocated = f && !f->doubleBuffer ? 1 : 0;
    } else {
        d->front = d->color;
        icdInitScreenBuffer(d->color, d, colorBits);
        d->offscreenColorAllocated = 0;
    }
    if (f && f->doubleBuffer) {
        if (d->privateBackBuffer) {
            icdInitVideoBuffer(d->back, d, colorBits);
        } else {
            icdInitSharedBuffer(d->back, d, colorBits);
        }
    }
    icdInitVideoBuffer(d->resolve, d, colorBits);
    if (HasLayerPlanes(f) && d->overlayBuffers) {
        for (int i = 0; i < 2; ++i) InitOverlayBuffer(&d->overlayBuffers[i], d);
    }
    // The accumulation buffer is set up in host memory from the start. Its pixel size is the sum
    // of its channels, so four channels of 16 bits give 64.
    if (f && f->haveAccum)
        icdInitHostBuffer(d->accum, f->accumRedBits + f->accumGreenBits + f->accumBlueBits + f->accumAlphaBits);
    InitDepthAndStencil(d, f);
}

// Keeps storage that still fits, otherwise asks for a new surface and falls back to host memory
// when refused. The screen size is refreshed before the request because a shared surface takes its
// extent from it. x and y are only handed on to the fallback.
int32_t icdAllocVideoBuffer(DrawableBuffer* b, int32_t x, int32_t y, int32_t width, int32_t height,
                            DrawablePrivate* d, uint32_t mask) {
    const uint32_t state = FastSwapStateOf(d);
    FreeIfResized(b, d, width, height);
    if (KeepStorage(b, d, mask, state)) return kBufferInVideoMemory;
    RefreshScreenSize(d);
    rqm::RqmBlockDescription reply{};
    uint32_t status = AllocBufferSurface(width, height, mask, b, d, &reply);
    // The screen is being rearranged: a screen-shared surface is asked for
    // again until the display driver settles, but only for the hardware
    // wait; then the buffer goes to host memory like any refusal.
    const DWORD started = GetTickCount();
    // The unsigned subtraction gives the right elapsed time when the tick counter wraps: from
    // 0xFFFFFFF0 to 0x10 is 32 ms.
    while (status == kQsMemBlockMoved && !b->ownStorage && GetTickCount() - started < icdHardwareWaitMs)
        status = AllocBufferSurface(width, height, mask, b, d, &reply);
    if (status == kQsMemBlockMoved && !b->ownStorage)
        icdLogErrorF("buffer surface: screen still moving after %u ms", icdHardwareWaitMs);
    if (status != 0) return FallBack(b, x, y, width, height, d, mask);
    b->videoBacked = 1;
    icdFillBufferFromReply(d, b, reply);
    SetSize(b, d, width, height);
    b->textureDirtyUnits = 0xFFFFFFFFu;
    if (mask == kBufferRoleBack && state == 1) icdSetFastSwapSurface(d);
    return kBufferInVideoMemory;
}

// Stands in as allocate after a fallback to host memory. reinit puts the kind's own allocator back
// into b->allocate, which is why the last call does not return here.
int32_t icdReallocBuffer(DrawableBuffer* b, int32_t x, int32_t y, int32_t width, int32_t height,
                         DrawablePrivate* d, uint32_t mask) {
    IcdDriverLock lock;
    b->free(b, d);
    if (b->reinit) b->reinit(b, d, b->bitsPerPixel);
    return b->allocate(b, x, y, width, height, d, mask);
}

int32_t icdAllocDepthBuffer(DrawableBuffer* b, int32_t x, int32_t y, int32_t width, int32_t height,
                            DrawablePrivate* d, uint32_t mask) {
    const uint32_t state = FastSwapStateOf(d);
    FreeIfResized(b, d, width, height);
    if (KeepStorage(b, d, mask, state)) return kBufferInVideoMemory;
    // Whichever half of a pair is allocated first brings the surface, and the other only copies
    // its fields.
    if (b->pairedWith && b->pairedWith->memoryHandle && b->pairedWith->videoBacked) {
        CopyPairedSurface(b, b->pairedWith);
        SetSize(b, d, width, height);
        return kBufferInVideoMemory;
    }
    RefreshScreenSize(d);
    b->videoBacked = 0;
    rqm::RqmBlockDescription reply{};
    uint32_t granted = 0;
    if (AllocDepthSurface(width, height, b, d, &reply, &granted) != 0) {
        // The link is cut on both sides before the fallback, so that freeing or allocating one
        // half no longer touches the other. icdResizeDrawableBuffers sees the missing link at the
        // next resize and forms the pair again.
        if (DrawableBuffer* partner = b->pairedWith) {
            partner->pairedWith = nullptr;
            b->pairedWith = nullptr;
        }
        return FallBack(b, x, y, width, height, d, mask);
    }
    b->videoBacked = 1;
    icdFillBufferFromReply(d, b, reply);
    b->alignedHeight = static_cast<int32_t>(reply.alignedHeight);
    SetSize(b, d, width, height);
    b->textureDirtyUnits = 0xFFFFFFFFu;
    // Runs last, when the buffer already has its addresses, aligned height and size.
    if (b->layoutOptionA && d->generationProc) d->generationProc(d, b);
    return kBufferInVideoMemory;
}

// Reads the screen's present placement instead of allocating, so position, size and mask are
// ignored. On failure present is cleared, and icdBufferLost then treats the buffer as never
// described.
int32_t icdDescribeScreenBuffer(DrawableBuffer* b, int32_t, int32_t, int32_t, int32_t, DrawablePrivate* d,
                                uint32_t) {
    SecondaryDisplay secondary(d, b == d->frontSecondary);
    rqm::RqmBlockDescription reply{};
    if (DescribeBlock(d, 0, &reply) != 0) {
        b->present = 0;
        return kBufferNoStorage;
    }
    b->present = 1;
    icdFillBufferFromReply(d, b, reply);
    return kBufferInVideoMemory;
}

// Used for storage that the drawable does not own, the screen and the overlay plane, where a free
// has only to report success.
bool icdKeepBuffer(DrawableBuffer*, DrawablePrivate*) { return true; }

// A buffer without a handle counts as freed, so a second call does nothing. If the driver refuses,
// the handle and addresses stay as they were and the result is false.
bool icdFreeVideoBuffer(DrawableBuffer* b, DrawablePrivate* d) {
    if (!b->memoryHandle) return true;
    if (FreeBlockNow(d, static_cast<uint32_t>(b->memoryHandle)) != 0) return false;
    b->memoryHandle = 0;
    b->address = b->address2 = nullptr;
    b->videoBacked = 0;
    return true;
}

bool icdFreeDepthBuffer(DrawableBuffer* b, DrawablePrivate* d) {
    if (!icdFreeVideoBuffer(b, d)) return false;
    b->layoutOptionA = b->layoutOptionB = 0;
    // A pair shares one block, so the partner is cleared without a free of its own; otherwise it
    // would later free a block already given back.
    if (DrawableBuffer* partner = b->pairedWith) {
        partner->memoryHandle = 0;
        partner->address = partner->address2 = nullptr;
        partner->videoBacked = 0;
        partner->layoutOptionA = partner->layoutOptionB = 0;
    }
    return true;
}

// The CPU writes the screen under the cursor: hidden, whatever the
// application's own count, until the access ends.
void icdBeginScreenAccess(DrawableBuffer* b, DrawablePrivate* d) {
    // Described afresh at each access, because the screen's address or pitch may have changed and
    // the window may have moved since the last one.
    icdDescribeScreenBuffer(b, 0, 0, 0, 0, d, kBufferRoleColor);
    if (d->drawableHook) d->drawableHook(d);
    if (!d->owner) return;
    // ShowCursor returns the new display count, and the cursor is hidden once that is below 0.
    // From a count of 2 the calls return 1, 0 and -1, so cursorHideCount grows by 3.
    do {
        ++d->owner->cursorHideCount;
    } while (ShowCursor(FALSE) >= 0);
}

// Shows the cursor once for each hide counted, which in the example of 3 hides brings the
// application's count back from -1 to 2.
void icdEndScreenAccess(DrawableBuffer*, DrawablePrivate* d) {
    if (!d->owner) return;
    for (; d->owner->cursorHideCount > 0; --d->owner->cursorHideCount) ShowCursor(TRUE);
}

void icdBeginVideoAccess(DrawableBuffer* b, DrawablePrivate* d) {
    if (!b->ownStorage && d->drawableHook) d->drawableHook(d);
}

bool icdBufferLost(DrawableBuffer* b, DrawablePrivate* d) {
    // A screen buffer never described holds nothing to lose; comparing its
    // empty words with the screen would call it lost and drop the batch
    // the caller is about to retry.
    if (b->screenFormat && !b->present) return false;
    rqm::RqmBlockDescription reply{};
    const uint32_t status = DescribeBlock(d, BlockOf(b), &reply);
    if (status == kQsMemBlockMoved || status == kQsMemBlockLost) return true;
    // An unexpected error is not taken for a loss, and surfaces other than the screen are judged
    // by the status alone. The screen is block 0 whatever the mode, so a new address, pitch or
    // layout is what shows that it changed.
    if (status != 0 || !b->screenFormat) return false;
    return reply.gpu != b->gpuOffset || static_cast<int32_t>(reply.pitch) != b->pitchBytes ||
           icdTilingOfLayout(reply.accessMode) != b->tiling;
}

uint32_t icdQueryScreenSize(DrawablePrivate* d, uint32_t* width, uint32_t* height, uint32_t* bits) {
    rqm::RqmBlockDescription reply{};
    uint32_t status = DescribeBlock(d, 0, &reply);
    // The failure may come from an outdated display configuration, so that is refreshed and the
    // question put once more. The outputs are written only after a success.
    if (status != 0) {
        icdRevalidateDisplayConfig(d);
        status = DescribeBlock(d, 0, &reply);
        if (status != 0) return status;
    }
    *width = reply.width;
    *height = reply.height;
    *bits = reply.bpp;
    const DrawableRecord* r = d->owner;
    if (r && r->monitorMask == 3) {
        const LONG limit = d->adapter.generation == 3 ? 4096 : 2048;
        const RECT& a = r->primaryPart;
        const RECT& b = r->secondaryPart;
        // The two parts are joined into their bounding box: 0 to 1600 and 1600 to 2880 give a
        // width of 2880, which is cut to 2048, or kept on generation 3, where the limit is 4096.
        const LONG w = (a.right > b.right ? a.right : b.right) - (a.left < b.left ? a.left : b.left);
        const LONG h = (a.bottom > b.bottom ? a.bottom : b.bottom) - (a.top < b.top ? a.top : b.top);
        *width = static_cast<uint32_t>(w < limit ? w : limit);
        *height = static_cast<uint32_t>(h < limit ? h : limit);
    }
    return 0;
}

// Returns false as soon as a buffer gets neither video nor host memory; buffers handled before
// that keep their new storage.
bool icdResizeDrawableBuffers(DrawablePrivate* d, int32_t x, int32_t y, int32_t width, int32_t height) {
    DrawableRecord* record = d->owner;
    const PixelFormatRecord* f = d->modes;
    const bool doubleBuffered = f && f->doubleBuffer;
    d->resizing = 1;
    IcdDriverLock lock;
    // Storage of the old size is given back before anything new is requested, so that old and new
    // surfaces need not fit in video memory together.
    if (d->offscreenColorAllocated) FreeIfResized(d->color, d, width, height);
    if (doubleBuffered) FreeIfResized(d->back, d, width, height);
    FreeIfResized(d->depth, d, width, height);
    FreeIfResized(d->stencil, d, width, height);

    struct Step {
        DrawableBuffer* buffer;
        uint32_t mask;
    };
    // At most six entries are filled: two for front and colour, one back, two overlay and one
    // accumulation.
    Step steps[8] = {};
    int count = 0;
    if (d->offscreenFront) {
        if (record->dcKind == kDcWindow) steps[count++] = {d->frontPrimary, kBufferRoleColor};
        if (d->offscreenColorAllocated) steps[count++] = {d->color, kBufferRoleColor};
    } else {
        steps[count++] = {d->color, kBufferRoleColor};
    }
    if (doubleBuffered) steps[count++] = {d->back, kBufferRoleBack};
    if (HasLayerPlanes(f) && d->overlayBuffers) {
        steps[count++] = {&d->overlayBuffers[0], kBufferRoleColor};
        steps[count++] = {&d->overlayBuffers[1], kBufferRoleBack};
    }
    steps[count++] = {d->accum, kBufferRoleAccum};
    uint32_t videoMask = 0;
    auto run = [&](const Step& s) {
        // A buffer that is absent or has no allocate counts as success and adds nothing to the
        // mask.
        if (!s.buffer || !s.buffer->allocate) return true;
        const int32_t result = s.buffer->allocate(s.buffer, x, y, width, height, d, s.mask);
        if (result == kBufferInVideoMemory) videoMask |= s.mask;
        return result != kBufferNoStorage;
    };
    auto fail = [&] {
        d->resizing = 0;
        return false;
    };
    for (int i = 0; i < count; ++i)
        if (!run(steps[i])) return fail();
    // A missing link means that an earlier allocation failed and split the pair. Both halves are
    // freed before either is initialised, because the inits clear the handles, and the allocation
    // below then tries for one common surface again.
    if (FormatPairsDepthAndStencil(f) && !d->depth->pairedWith) {
        d->depth->free(d->depth, d);
        d->stencil->free(d->stencil, d);
        d->depth->reinit(d->depth, d, 24);
        d->stencil->reinit(d->stencil, d, 8);
        icdResetPresentation(record);
    }
    // Depth goes first, so that a paired stencil buffer finds the finished depth surface and
    // copies it.
    if (!run({d->depth, kBufferRoleDepth}) || !run({d->stencil, kBufferRoleStencil})) return fail();
    d->videoMemoryMask = static_cast<int32_t>(videoMask);
    // The chip clears the depth and stencil buffers it can reach; those in
    // host memory are cleared by the CPU.
    const bool depthOnChip = (videoMask & kBufferRoleDepth) != 0;
    const bool stencilOnChip =
        (videoMask & kBufferRoleStencil) != 0 || (depthOnChip && d->stencil && d->stencil->pairedWith == d->depth);
    // Both flags are cleared first because a buffer may have moved from video to host memory since
    // the last resize.
    d->clearFlags &= ~(kDrawableBackendClearsDepth | kDrawableBackendClearsStencil);
    if (depthOnChip) d->clearFlags |= kDrawableBackendClearsDepth;
    if (stencilOnChip) d->clearFlags |= kDrawableBackendClearsStencil;
    d->resizing = 0;
    // Contexts and presentation are updated only here, when the storage and videoMemoryMask are
    // final.
    MarkBoundContexts(d);
    UpdateDmaPlacement(d);
    icdSelectPresentation(record);
    if (record->dcKind == kDcWindow && d->offscreenColorAllocated && record->repaintFrontProc)
        record->repaintFrontProc(record);
    return true;
}

// Allocates the postponed off-screen colour buffer at the position and size recorded in the
// drawable. kBufferNoStorage is also returned when there is nothing to do, for example when the
// buffer is already allocated, so it does not by itself mean a failure.
int32_t icdEnsureDrawableBuffers(DrawablePrivate* d) {
    IcdDriverLock lock;
    if (!d->offscreenFront || d->offscreenColorAllocated || !d->color->allocate) return kBufferNoStorage;
    const int32_t result =
        d->color->allocate(d->color, d->bufferX, d->bufferY, d->bufferWidth, d->bufferHeight, d, kBufferRoleColor);
    d->offscreenColorAllocated = result != kBufferNoStorage;
    if (result == kBufferInVideoMemory) d->videoMemoryMask |= static_cast<int32_t>(kBufferRoleColor);
    if (result == kBufferInHostMemory) d->videoMemoryMask &= ~static_cast<int32_t>(kBufferRoleColor);
    DescribeToBoundContexts(d);
    DrawableRecord* record = d->owner;
    icdSelectPresentation(record);
    if (record->repaintFrontProc) record->repaintFrontProc(record);
    return result;
}

// Gives back the off-screen colour buffer when it lies in host memory; one in video memory is
// kept. A bound context that draws to the front still needs it and prevents the release. Clearing
// offscreenColorAllocated lets icdEnsureDrawableBuffers allocate it again later.
void icdReleaseOffscreenColor(DrawablePrivate* d) {
    IcdDriverLock lock;
    if (!d->offscreenColorAllocated || d->color->videoBacked) return;
    for (RenderingContextRecord* r = d->owner->boundContexts; r; r = r->nextBound)
        if (r->glContext && DrawsToFront(r->glContext->drawBuffer)) return;
    d->color->free(d->color, d);
    d->offscreenColorAllocated = 0;
    icdSelectPresentation(d->owner);
}

bool icdFreeDrawableBuffers(DrawablePrivate* d) {
    IcdDriverLock lock;
    const DrawableRecord* record = d->owner;
    auto release = [&](DrawableBuffer* b) {
        if (b && b->free) b->free(b, d);
    };
    if (record->dcKind == kDcWindow && d->offscreenFront) release(d->frontPrimary);
    // An off-screen colour buffer that was never given storage is passed over.
    if (!(d->offscreenFront && !d->offscreenColorAllocated)) release(d->color);
    // For a linked pair, freeing depth also clears the stencil's handle, so the stencil's own
    // release finds nothing left to free.
    for (DrawableBuffer* b : {d->back, d->accum, d->depth, d->stencil, d->resolve}) release(b);
    return true;
}

void icdRelocateBuffer(DrawableBuffer* b, DrawablePrivate* d) {
    IcdDriverLock lock;
    struct Role {
        DrawableBuffer* buffer;
        uint32_t mask;
    };
    const Role kRoles[] = {{d->depth, kBufferRoleDepth},
                           {d->stencil, kBufferRoleStencil},
                           {d->back, kBufferRoleBack},
                           {d->color, kBufferRoleColor}};
    // A buffer that can still be described only has its fields refreshed. One that moved or was
    // lost is freed and allocated again with the mask of its role, and a buffer outside the role
    // table keeps its fields. Other errors refresh the display configuration and allow one more
    // try.
    for (int tries = 0; tries < 2; ++tries) {
        rqm::RqmBlockDescription reply{};
        const uint32_t status = DescribeBlock(d, BlockOf(b), &reply);
        if (status == 0) {
            icdFillBufferFromReply(d, b, reply);
            return;
        }
        if (status == kQsMemNoPrimaryBlock) return;
        if (status == kQsMemBlockMoved || status == kQsMemBlockLost) {
            for (const Role& r : kRoles) {
                if (r.buffer != b) continue;
                b->free(b, d);
                b->allocate(b, d->bufferX, d->bufferY, b->width, b->height, d, r.mask);
            }
            return;
        }
        icdRevalidateDisplayConfig(d);
    }
}

void icdRelocateDrawableBuffers(DrawablePrivate* d) {
    if (d->front == d->frontPrimary) icdRelocateBuffer(d->frontPrimary, d);
    if (d->front == d->frontSecondary) {
        // The swap makes block 0 mean the secondary display's screen; without it the reply would
        // describe the primary's.
        SecondaryDisplay secondary(d, true);
        icdRelocateBuffer(d->frontSecondary, d);
    }
    // Host memory does not move with the screen, so only buffers backed by video memory are asked
    // about.
    for (DrawableBuffer* b : {d->color, d->back, d->depth})
        if (b && b->videoBacked) icdRelocateBuffer(b, d);
    if (d->fsaaMode && d->supersampled && d->resolve->videoBacked) icdRelocateBuffer(d->resolve, d);
    MarkBoundContexts(d);
}
