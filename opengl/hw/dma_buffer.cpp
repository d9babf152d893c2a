#include "opengl/hw/dma_buffer.h"

#include "opengl/shell/command_buffer.h"
#include "opengl/shell/errorlog.h"
#include "opengl/shell/glcontext.h"
#include "opengl/shell/memory.h"
#include "platform/kernel/sync.h"

uint32_t hwDmaRetryMs = kHwDmaRetryMs;

namespace {

void Take(DmaBufferRecord& d, uint32_t handle, uint32_t* start, uint32_t size, uint32_t gpuAddress) {
    d.handle = handle;
    d.size = size;
    d.start = d.cursor = start;
    d.end = start ? start + size / 4 : nullptr;
    d.gpuAddress = gpuAddress;
}

void Forget(DmaBufferRecord& d) { Take(d, 0, nullptr, 0, 0); }

uint32_t Allocate(GLContext* context, uint32_t placement, QsRequest& request) {
    request = QsRequest{};
    request.flags = placement;
    request.bytes = context->dma.requestedSize;
    return icdServiceCall(&context->device, &request);
}

// The drawable's placement flags allow the alternate memory kind only while
// the second is set and the third clear.
bool AlternateAllowed(const GLContext* context) {
    const DrawablePrivate* drawable = context->drawable;
    if (!drawable) return false;
    const uint8_t* f = drawable->dmaPlacement;
    return f[0] && !(f[1] && !f[2]);
}

// Host memory in place of the service's; when even that fails the record is
// left empty, so every reservation answers 0 and nothing is written. A
// refusal is the service's ordinary answer; anything else is logged once.
void UseLocalBlock(GLContext* context, uint32_t status) {
    DmaBufferRecord& d = context->dma;
    auto* block = static_cast<uint32_t*>(icdAllocZeroed(d.requestedSize));
    d.fromKernel = 0;
    if (!block) {
        icdLogErrorF("no vertex ring: the service answered 0x%x and host memory is short", status);
        Forget(d);
        return;
    }
    if (status != kQsUnavailable) icdLogErrorF("vertex ring in host memory: the service answered 0x%x", status);
    Take(d, 0, block, d.requestedSize, kHwLocalDmaAddress);
}

void GiveBack(GLContext* context, uint32_t code, bool retire) { hwGiveBackDmaRecord(context, &context->dma, code, retire); }

}  // namespace

void hwGiveBackDmaRecord(GLContext* context, DmaBufferRecord* record, uint32_t code, bool retire) {
    DmaBufferRecord& d = *record;
    if (d.fromKernel) {
        if (!d.start) return;
        QsRequest request{};
        request.flags = code;
        request.buffer = d.handle;
        request.bytes = d.size;
        if (retire) {
            request.stampLow = context->cb.lastSubmitStampLow;
            request.stampHigh = context->cb.lastSubmitStampHigh;
        }
        icdServiceCallAlt(&context->device, &request);
    } else {
        icdFree(d.start);
        d.fromKernel = 1;
    }
    Forget(d);
}

namespace {

uint32_t FreeWords(const uint32_t* cursor, const uint32_t* end) {
    return cursor && end > cursor ? static_cast<uint32_t>(end - cursor) : 0;
}

}  // namespace

bool hwAcquireDmaBuffer(GLContext* context) {
    DmaBufferRecord& d = context->dma;
    DeviceRecord& device = context->device;
    d.fromKernel = 1;
    QsRequest request{};
    if (AlternateAllowed(context) && Allocate(context, kHwDmaPlaceAlternate, request) == kQsOk) {
        Take(d, request.newBuffer, Ulong32ToPtr<uint32_t>(request.address), request.bytes, request.gpuAddress);
        return true;
    }
    const uint32_t placement = device.largeDmaBuffers ? kHwDmaPlaceLarge : kHwDmaPlaceDefault;
    // The service answers "busy" while its memory is tied up in submissions
    // not yet retired; this runs under the DriverLock inside a flush, so the
    // wait is bounded and then the ring moves to host memory.
    const DWORD started = GetTickCount();
    uint32_t status = Allocate(context, placement, request);
    while (status == kQsOutOfMemory && GetTickCount() - started < hwDmaRetryMs) {
        Sleep(1);
        status = Allocate(context, placement, request);
    }
    if (status == kQsOk) {
        Take(d, request.newBuffer, Ulong32ToPtr<uint32_t>(request.address), request.bytes, request.gpuAddress);
        return true;
    }
    UseLocalBlock(context, status);
    return true;
}

void hwReleaseDmaBuffer(GLContext* context) { GiveBack(context, kHwDmaUnused, false); }

void hwRetireDmaBuffer(GLContext* context) {
    GiveBack(context, context->device.dmaRetireFlag ? kHwDmaRetiredWithFlag : kHwDmaRetired, true);
}

uint32_t hwReserveRingSpace(GLContext* context, uint32_t commandWords, uint32_t ringWords) {
    DmaBufferRecord* r = context->dma.ring ? context->dma.ring : &context->dma;
    // Every reservation starts on a 64-byte boundary.
    while (r->cursor && r->cursor < r->end && (reinterpret_cast<uintptr_t>(r->cursor) & 63) != 0) *r->cursor++ = 0;
    const CommandBuffer& cb = context->cb;
    if (FreeWords(cb.cursor, cb.end) < commandWords || FreeWords(r->cursor, r->end) < ringWords) {
        if (FreeWords(r->cursor, r->end) < ringWords) {
            // Grow first, so the renewal after the flush asks for enough.
            const uint64_t bytes = uint64_t{ringWords} * 4;
            if (bytes > r->requestedSize) {
                r->requestedSize = bytes < r->sizeLimit
                                       ? static_cast<uint32_t>((bytes + kHwDmaSizeStep - 1) & ~uint64_t{kHwDmaSizeStep - 1})
                                       : r->sizeLimit;
            } else if (r->requestedSize < r->sizeLimit) {
                r->requestedSize += kHwDmaSizeStep;
            }
        }
        icdFlushCommandBuffer(context);
        // A flush with nothing to submit keeps the ring it has; everything
        // in it went with the last submission, so it is renewed here at the
        // grown size.
        if (FreeWords(r->cursor, r->end) < ringWords && r == &context->dma &&
            context->options.hwVertexPathEnabled && context->backend.retireDmaBuffer)
            context->backend.retireDmaBuffer(context);
    }
    if (FreeWords(cb.cursor, cb.end) < commandWords || FreeWords(r->cursor, r->end) < ringWords) return 0;
    return r->gpuAddress + static_cast<uint32_t>(r->cursor - r->start) * 4;
}
