#include "opengl/shell/command_buffer.h"

#include <cstring>

#include "opengl/hw/deferred_stream.h"
#include "opengl/shell/attach.h"
#include "opengl/shell/capture.h"
#include "opengl/shell/context_list.h"
#include "opengl/shell/errorlog.h"
#include "opengl/shell/front_buffer.h"
#include "opengl/shell/geometry.h"
#include "opengl/shell/glcontext.h"
#include "opengl/shell/hardware_lock.h"
#include "opengl/shell/null_submission.h"
#include "opengl/shell/overlay.h"
#include "opengl/shell/swap.h"
#include "opengl/shell/video_memory.h"
#include "platform/kernel/sync.h"

uint32_t allocBufferRetryMs = kAllocBufferRetryMs;

namespace {

constexpr uint32_t kWaitBoundMs = 2000;

uint32_t BatchBytes(const CommandBuffer& cb) {
    return static_cast<uint32_t>(reinterpret_cast<uint8_t*>(cb.cursor) - reinterpret_cast<uint8_t*>(cb.start)) &
           ~3u;
}

RenderingContextRecord* OwnerOf(GLContext* context) {
    return static_cast<RenderingContextRecord*>(context->ws.owner);
}

DrawableRecord* DrawableOf(GLContext* context) {
    return context->drawable ? context->drawable->owner : nullptr;
}

void AttachWindow(GLContext* context) {
    DrawableRecord* drawable = DrawableOf(context);
    RenderingContextRecord* owner = OwnerOf(context);
    QsWindowRecord window{};
    window.size = sizeof window;
    window.flags = drawable && drawable->hasOverlay ? kQsWindowOverlay : 0;
    window.window = owner ? owner->window : 0;
    icdServiceQuery32(&context->device, &window);
    context->windowAttached = 1;
}

// Places `start` by the shadow policy for a new block at `block`.
void ApplyShadowPolicy(CommandBuffer& cb, uint8_t* block) {
    if (!cb.shadowArea) {
        cb.shadowActive = 0;
        cb.start = reinterpret_cast<uint32_t*>(block);
        return;
    }
    if (cb.shadowActive && cb.shadowDisabledByBackend) {
        icdFree(cb.shadowArea);
        cb.shadowArea = nullptr;
        cb.shadowActive = 0;
        cb.start = reinterpret_cast<uint32_t*>(block);
        return;
    }
    if (cb.shadowActive && cb.directWriteHint) {
        cb.unhintedBatches = 0;
        if (++cb.hintedBatches > 3) cb.shadowActive = 0;
    } else if (!cb.shadowActive && !cb.directWriteHint) {
        cb.hintedBatches = 0;
        if (++cb.unhintedBatches > 3) cb.shadowActive = 1;
    }
    if (!cb.shadowActive) {
        cb.start = reinterpret_cast<uint32_t*>(block);
        return;
    }
    cb.shadowTarget = block;
    uint8_t* area = cb.shadowArea;
    // Same cache sets for source and destination would make the copy thrash.
    if (((reinterpret_cast<uintptr_t>(area) ^ reinterpret_cast<uintptr_t>(block)) & 0x7C0) == 0) area += 64;
    cb.start = reinterpret_cast<uint32_t*>(area);
}

void UseBlock(GLContext* context, uint32_t handle, uint8_t* block, uint32_t bytes) {
    CommandBuffer& cb = context->cb;
    cb.blockId = handle;
    cb.blockSize = bytes;
    ApplyShadowPolicy(cb, block);
    cb.cursor = cb.start;
    cb.end = reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(cb.start) + (bytes & ~3u) - kBlockTailReserve);
    context->blockFresh = 1;
    context->uploadSinceBlock = 0;
}

bool UseHostBlock(GLContext* context) {
    auto* block = static_cast<uint8_t*>(icdAllocZeroed(kCommandBlockBytes));
    if (!block) return false;
    context->cb.fromKernel = 0;
    UseBlock(context, 0, block, kCommandBlockBytes);
    return true;
}

void CopyToShadowTarget(const CommandBuffer& cb) {
    size_t bytes = static_cast<size_t>(reinterpret_cast<uint8_t*>(cb.cursor) - reinterpret_cast<uint8_t*>(cb.start));
    std::memcpy(cb.shadowTarget, cb.start, bytes & ~size_t{3});
}

void ComputeFreeSpace(GLContext* context) {
    if (context->backend.emitFullState) {
        context->fullStateFlag = 1;
        context->backend.emitFullState(context);
        context->freeSpace = icdComputeFreeSpace(context->cb.cursor, context->cb.end);
    } else {
        context->freeSpace = 0;
    }
}

}  // namespace

uint32_t icdComputeFreeSpace(const uint32_t* cursor, const uint32_t* end) {
    // Signed: a cursor inside the 64-word reserve leaves no room at all.
    int64_t words = static_cast<int64_t>(end - cursor) - 64;
    if (words < 0) words = 0;
    if (words > kMaxFreeSpaceWords) words = kMaxFreeSpaceWords;
    return static_cast<uint32_t>(words) * 2;
}

void icdQueueFence(GLContext* context, FenceRecord* fence) {
    if (fence->pending) return;
    fence->next = context->cb.pendingFences;
    context->cb.pendingFences = fence;
    fence->pending = 1;
}

namespace {

// Ring-slot mode: the block is a shared slot. A new slot replaces the one in
// use; without one the old slot is kept once the GPU has finished it. When
// no slot can be had the context takes a kernel block for this batch, so a
// flush always ends with a block (the next one tries the slots again).
bool UseSharedSlot(GLContext* context) {
    CommandBuffer& cb = context->cb;
    DeviceRecord& device = context->device;
    QsSlot* slot = icdClaimSharedSlot(&device);
    if (slot) {
        if (cb.ringSlot && cb.ringSlot != slot) icdReleaseSharedSlot(cb.ringSlot);
        cb.ringSlot = slot;
    } else if (cb.ringSlot && !icdWaitSecondStamp(&device, icdSlotStamp(cb.ringSlot))) {
        icdReleaseSharedSlot(cb.ringSlot);
        cb.ringSlot = nullptr;
    }
    if (!cb.ringSlot) return false;
    cb.fromKernel = 1;
    UseBlock(context, cb.ringSlot->buffer, Ulong32ToPtr<uint8_t>(cb.ringSlot->address), cb.ringSlot->bytes);
    return true;
}

}  // namespace

bool icdAcquireCommandBlock(GLContext* context) {
    DeviceRecord& device = context->device;
    if ((context->options.ringMode & 1) && UseSharedSlot(context)) return true;
    QsRequest request{};
    request.size = sizeof request;
    request.flags = device.waitForRetire ? kQsReqWaitRetire : 0;
    request.bytes = kCommandBlockBytes;
    context->cb.fromKernel = 1;
    uint32_t status = icdServiceCall(&device, &request);
    if (status == kQsUnavailable && UseHostBlock(context)) return true;
    if (status == kQsOk) {
        UseBlock(context, request.newBuffer, static_cast<uint8_t*>(Ulong32ToPtr(request.address)), request.bytes);
        return true;
    }
    // Busy or stale: ask again for a bounded time, then write into host
    // memory (dropped at the next flush) rather than hang the application.
    const DrawablePrivate* drawable = context->drawable;
    const bool sleep = (drawable && drawable->adapter.sleepFlag) || !device.sleepNotNeeded;
    const DWORD sleepMs = drawable && drawable->throttleSleepMs > 0 ? static_cast<DWORD>(drawable->throttleSleepMs) : 1;
    const DWORD started = GetTickCount();
    while (GetTickCount() - started < allocBufferRetryMs) {
        if (sleep) Sleep(sleepMs);
        request = QsRequest{};
        request.size = sizeof request;
        request.bytes = kCommandBlockBytes;
        context->cb.fromKernel = 1;
        status = icdServiceCall(&device, &request);
        if (status == kQsOk) {
            UseBlock(context, request.newBuffer, static_cast<uint8_t*>(Ulong32ToPtr(request.address)), request.bytes);
            return true;
        }
        if ((status == kQsUnavailable || status == kQsStaleDc) && UseHostBlock(context)) return true;
    }
    icdLogErrorF("no command block from the kernel (status 0x%x); using host memory", status);
    return UseHostBlock(context);
}

namespace {

// The request as sent: the window flag of devices that check windows, and
// no bytes once the display configuration changed under the process.
void PrepareSubmit(const DeviceRecord* device, QsRequest* request) {
    if (device->caps.flags & kCapAllSubmitsFlag) request->flags |= kQsReqUsesWindow;
    if (icdDisplayConfigChanged) request->bytes = 0;
}

// One submission under the DriverLock. A refused batch (invalid, window
// changed, stale DC) goes once more after the drawable checked its memory
// and the display configuration: a batch drawn into lost memory or for a
// changed display is sent empty, otherwise it says the change was taken in.
// A batch the kernel could not place while the front buffer was in use
// (0x800000) goes again once, inside the front buffer's access bracket and
// with the front-buffer flag cleared; the second answer stands, so a kernel
// that keeps answering either cannot keep the caller here.
uint32_t SubmitLocked(DeviceRecord* device, DrawablePrivate* drawable, QsRequest* request, bool frontRetry) {
    QsRequest local = *request;
    icdEnsureThreadRecord();
    IcdDriverLock lock;
    PrepareSubmit(device, &local);
    uint32_t status = icdSubmitToKernel(device, &local);
    if (status == kQsInvalid || status == kQsWindowChanged || status == kQsStaleDc) {
        local = *request;
        const bool lost = drawable && icdCheckLostBuffers(drawable, false);
        if (lost) local.bytes = 0;
        else local.flags |= kQsReqAcceptsWindowChange;
        if (drawable && icdRevalidateDisplayConfig(drawable)) local.bytes = 0;
        PrepareSubmit(device, &local);
        status = icdSubmitToKernel(device, &local);
    } else if (status == kQsFrontBufferBusy && frontRetry) {
        icdFrontBufferBeginAccess(drawable);
        local = *request;
        local.flags &= ~kQsReqFrontBuffer;
        status = SubmitLocked(device, drawable, &local, false);
        icdReleaseHardwareLock(device);
        icdFrontBufferEndAccess(drawable);
    }
    *request = local;
    return status;
}

// The batch through the direct ring when the context may use it, else (or
// when the ring could not take it) by escape.
uint32_t SubmitBatch(GLContext* context, QsRequest* request) {
    CommandBuffer& cb = context->cb;
    if (cb.ringSlot && (context->options.ringMode & 2)) {
        request->gpuAddress = cb.ringSlot->gpuAddress;
        request->address = PtrToUlong32(cb.shadowActive ? cb.shadowTarget : reinterpret_cast<uint8_t*>(cb.start));
        if (icdAcquireHardwareLock(&context->device, request) == 0) return 0;
    }
    return icdSubmitRequestLocked(&context->device, context->drawable, request);
}

}  // namespace

uint32_t icdSubmitRequestLocked(DeviceRecord* device, DrawablePrivate* drawable, QsRequest* request) {
    return SubmitLocked(device, drawable, request, true);
}

namespace {

// A layer context drawing into the overlay plane's front shows it at once:
// the batch ends with a copy of the plane's front into the surface the
// scaler shows, over the drawable's window.
void AppendOverlayFrontCopy(GLContext* context, DrawableRecord* record) {
    if (!context->layerContext || !record->overlaySwap) return;
    if (context->drawBuffer != GL_FRONT && context->drawBuffer != GL_FRONT_AND_BACK) return;
    DrawablePrivate* d = &record->priv;
    DrawableBuffer* shown = &icdOverlayPlaneBuffers()->buffers[kOverlaySurface];
    if (!d->blitEmitter || !d->overlayBuffers || !shown->memoryHandle) return;
    IcdDriverLock nested;
    SurfaceDesc source{}, destination{};
    icdDescribeBuffer(d, &d->overlayBuffers[0], &source);
    icdDescribeBuffer(d, shown, &destination);
    const auto w = static_cast<LONG>(record->width), h = static_cast<LONG>(record->height);
    auto place = [&](const DrawableBuffer* b) {
        return b->ownStorage ? RECT{0, 0, w, h}
                             : RECT{record->origin.x, record->origin.y, record->origin.x + w, record->origin.y + h};
    };
    RECT from = place(&d->overlayBuffers[0]), to = place(shown);
    if (!icdClipCopyRects(&from, &to, d->overlayBuffers[0].width, d->overlayBuffers[0].height) ||
        !icdClipCopyRects(&to, &from, shown->width, shown->height))
        return;
    source.rect = from;
    destination.rect = to;
    context->cb.cursor = d->blitEmitter(d, context->cb.cursor, &source, &destination);
}

}  // namespace

namespace {

uint32_t FlushCommandBuffer(GLContext* context);

}  // namespace

uint32_t icdFlushCommandBuffer(GLContext* context) {
    // Set-aside words go with this submission, so that they never outlive
    // the vertex ring and the window patches they rely on; a capture that
    // ran short of room goes on in the side buffer afterwards.
    const bool capturing = hwDeferredStreamBeforeFlush(context);
    const uint32_t result = FlushCommandBuffer(context);
    hwResumeDeferredStream(context, capturing);
    return result;
}

namespace {

uint32_t FlushCommandBuffer(GLContext* context) {
    CommandBuffer& cb = context->cb;
    if (!cb.start) return 0;
    IcdDriverLock lock;
    DrawableRecord* drawable = DrawableOf(context);
    const bool nothingWritten = cb.cursor == cb.lastFlushed && cb.fromKernel && cb.submitEnabled &&
                                context->renderEnableLatched && !cb.discardNext;
    if (!drawable || nothingWritten) {
        cb.cursor = cb.start;
    } else {
        // The draw surface decides both: the batch renders into the front
        // when it draws into the drawable's `front` itself (not an offscreen
        // colour buffer standing in for it), and on-screen when that surface
        // has no storage of its own (the screen or a screen-sized shared
        // surface). Without a draw surface nothing is drawn on the screen.
        const DrawableBuffer* surface = context->swr.draw ? context->swr.draw->head.surface : nullptr;
        const bool rendersFront = surface && surface == context->drawable->front;
        const bool onScreen = surface && !surface->ownStorage;
        AppendOverlayFrontCopy(context, drawable);
        cb.cursor[0] = kBatchCloseHeader;
        cb.cursor[1] = 0;
        cb.cursor += 2;
        if (context->backend.flushHookB) context->backend.flushHookB(context, cb.cursor);
        if (context->occlusionTestOpen && context->backend.collectOcclusionTest)
            context->backend.collectOcclusionTest(context);
        const uint32_t batchBytes = BatchBytes(cb);
        if (context->backend.flushHookA) context->backend.flushHookA(context);

        if (onScreen && context->windowAttached == 0) {
            AttachWindow(context);
        } else if (!onScreen && context->windowAttached == 1) {
            icdServiceNotify(&context->device);
            context->windowAttached = 0;
        }
        QsRequest request{};
        request.size = sizeof request;
        request.buffer = cb.blockId;
        request.bytes = batchBytes;
        if (rendersFront && (context->device.caps.flags & kCapFrontSubmit)) request.flags |= kQsReqFrontBuffer;
        if (context->windowAttached && context->blockFresh) {
            if (context->device.attachFlagA) request.flags |= kQsReqWindowAttachedA;
            if (context->device.attachFlagB) request.flags |= kQsReqWindowAttachedB;
        }
        if (cb.fromKernel) {
            if (!cb.submitEnabled || !context->renderEnableLatched) request.bytes = 0;
            if (context->backend.syncCurrentAttributes) context->backend.syncCurrentAttributes(context);
            icdQuillCountWords(context, cb.cursor);
            context->backend.applyWindowPatches(context, 1, 0, 0);
            if (cb.shadowActive) CopyToShadowTarget(cb);
            if (cb.discardNext) {
                request.bytes = 0;
                cb.discardNext = 0;
            }
            if (cb.ringSlot) request.flags |= kQsReqSlotBatch;
            uint32_t status = SubmitBatch(context, &request);
            const int32_t generation = drawable->priv.adapter.generation;
            if (context->drawsBothBuffers && status == 0 && (generation == 1 || generation == 2)) {
                // The second pass rewrites the window patches in the same
                // block: the GPU must be done with the first.
                if (cb.ringSlot)
                    icdWaitSecondStamp(&context->device, (uint64_t{request.stampHigh} << 32) | request.stampLow);
                else
                    icdReleaseHardwareLock(&context->device);
                context->backend.applyWindowPatches(context, 0, 0, 0);
                if (context->windowAttached == 0) AttachWindow(context);
                SubmitBatch(context, &request);
            }
            cb.lastSubmitStampLow = request.stampLow;
            cb.lastSubmitStampHigh = request.stampHigh;
        } else {
            icdFree(cb.shadowActive ? cb.shadowTarget : reinterpret_cast<uint8_t*>(cb.start));
            cb.lastSubmitStampLow = cb.lastSubmitStampHigh = 0;
        }
        for (FenceRecord* f = cb.pendingFences; f;) {
            FenceRecord* next = f->next;
            f->stampLow = cb.lastSubmitStampLow;
            f->stampHigh = cb.lastSubmitStampHigh;
            f->pending = 0;
            f->next = nullptr;
            f = next;
        }
        cb.pendingFences = nullptr;
        const uint64_t lastStamp = (uint64_t{cb.lastSubmitStampHigh} << 32) | cb.lastSubmitStampLow;
        if (context->options.postSubmitWait == 2 && cb.ringSlot)
            icdWaitSecondStamp(&context->device, lastStamp);
        else if (context->options.postSubmitWait != 0)
            icdReleaseHardwareLock(&context->device);
        if (cb.ringSlot) icdStoreSlotStamp(cb.ringSlot, lastStamp);
        icdAcquireCommandBlock(context);
        if (context->options.hwVertexPathEnabled && context->backend.retireDmaBuffer)
            context->backend.retireDmaBuffer(context);
    }
    context->backend.resetPatchList(context, 0);
    if (!context->renderEnableLatched && context->backend.emitStateAfterFlush)
        context->backend.emitStateAfterFlush(context);
    context->backend.resetPatchList(context, 0);
    ComputeFreeSpace(context);
    cb.lastFlushed = cb.cursor;
    icdQuillSetMark(context, cb.cursor);
    context->finishPending = 0;
    context->renderEnableLatched = context->renderEnable;
    if ((context->device.areasRegistered & 1) && context->device.completedStamps) {
        const auto* stamps = static_cast<const uint32_t*>(context->device.completedStamps);
        context->device.completedStampLow = stamps[0];
        context->device.completedStampHigh = stamps[1];
    }
    icdReleaseDeferredChunks(context, (uint64_t{cb.lastSubmitStampHigh} << 32) | cb.lastSubmitStampLow,
                             (uint64_t{context->device.completedStampHigh} << 32) | context->device.completedStampLow);
    return 0;
}

}  // namespace

uint32_t icdWaitForLastSubmit(GLContext* context) {
    const uint64_t stamp = (uint64_t{context->cb.lastSubmitStampHigh} << 32) | context->cb.lastSubmitStampLow;
    const uint32_t flags = context->device.waitForRetire ? kQsReqWaitRetire : 0;
    const DWORD started = GetTickCount();
    uint32_t status;
    do {
        status = icdWaitForTimestamp(&context->device, flags, stamp);
    } while (status != 0 && status != kQsUnavailable && GetTickCount() - started < kWaitBoundMs);
    return status;
}

bool icdSetupCommandBuffer(GLContext* context) {
    CommandBuffer& cb = context->cb;
    cb.shadowActive = 0;
    cb.shadowArea = nullptr;
    if (context->cpuFeatures & 0x30) {
        cb.shadowArea = static_cast<uint8_t*>(icdAllocZeroed(kShadowAreaBytes));
        cb.shadowActive = cb.shadowArea ? 1 : 0;
    }
    if (!icdAcquireCommandBlock(context)) {
        icdFree(cb.shadowArea);
        cb.shadowArea = nullptr;
        cb.shadowActive = 0;
        return false;
    }
    context->freeSpace = 0;
    context->backend.resetPatchList(context, 0);
    cb.lastFlushed = cb.cursor;
    if (context->options.hwVertexPathEnabled && context->backend.acquireDmaBuffer)
        context->backend.acquireDmaBuffer(context);
    cb.setupDone = 1;
    return true;
}

void icdReleaseCommandBuffer(GLContext* context) {
    CommandBuffer& cb = context->cb;
    hwFreeDeferredStream(context);
    if (cb.commandBufferReady && cb.start) {
        if (cb.ringSlot) {
            icdStoreSlotStamp(cb.ringSlot, 0);
            icdReleaseSharedSlot(cb.ringSlot);
            cb.ringSlot = nullptr;
        } else if (cb.fromKernel) {
            QsRequest request{};
            request.size = sizeof request;
            request.buffer = cb.blockId;
            request.bytes = static_cast<uint32_t>(reinterpret_cast<uint8_t*>(cb.end) -
                                                  reinterpret_cast<uint8_t*>(cb.start)) & ~3u;
            icdServiceCallAlt(&context->device, &request);
        } else {
            icdFree(cb.shadowActive ? cb.shadowTarget : reinterpret_cast<uint8_t*>(cb.start));
            cb.fromKernel = 1;
        }
    }
    if (context->options.hwVertexPathEnabled && context->backend.releaseDmaBuffer)
        context->backend.releaseDmaBuffer(context);
    icdFree(cb.shadowArea);
    cb.shadowArea = nullptr;
    cb.shadowTarget = nullptr;
    cb.shadowActive = 0;
    cb.start = cb.cursor = cb.end = cb.lastFlushed = nullptr;
}

bool icdInitCommandBufferState(GLContext* context) {
    context->windowAttached = 0;
    context->cb.commandBufferReady = 0;
    context->cb.setupDone = 0;
    context->cb.discardNext = 0;
    if (context->options.nullSubmission) icdInstallNullSubmission(&context->device);
    context->cb.commandBufferReady = 1;
    if (context->options.fastPathsOffForced) {
        context->options.fastPathsOff = 1;
        context->options.hwVertexPathEnabled = 0;
    }
    return true;
}

void icdResetCommandSpace(GLContext* context, uint32_t value) {
    context->backend.resetPatchList(context, value);
    ComputeFreeSpace(context);
    context->cb.lastFlushed = context->cb.cursor;
}
