// Submission of a client's indirect buffer. Without a tracked window the
// buffer runs once with clipping off and the full scissor; the timestamps
// follow, then the clip state goes back to off.
#include "display/rqm/submit.h"

#include "display/rqm/heap.h"
#include "display/rqm/hwlock.h"
#include "display/rqm/pool.h"
#include "display/rqm/queue.h"
#include "display/rqm/timestamps.h"
#include "display/rqm/views.h"

namespace rqm {
namespace {

bool FamilyMt(const RqmDevice* d) { return d->chipFamily == 44 || d->chipFamily == 45; }

// One pass of the buffer without a clip list: clip off, full scissor, the
// family's sync words, the buffer.
void EmitUnclippedPass(RqmDevice* d, RqmQueue* q, uint32_t gpu, uint32_t dwords) {
    RqmQsAcquireLock(q);
    uint32_t* c = RqmQsReserve(q, 16);
    *c++ = d->params[kClipHeader];
    *c++ = d->params[kClipOff];
    *c++ = kScissorHeader;
    *c++ = 0;
    *c++ = kFullScissor;
    if (FamilyMt(d)) {
        *c++ = 0x00000D0B;
        *c++ = 15;
    } else {
        for (uint32_t w : kQueueHeader) *c++ = w;
    }
    *c++ = kIndirectHeader;
    *c++ = gpu;
    *c++ = dwords;
    if (FamilyMt(d)) {
        *c++ = 0x00001393;
        *c++ = 0;
    }
    RqmQsCommit(nullptr, q, &c);
}

void FinishSubmission(void* client, RqmDevice* d, RqmContext* ctx, RqmQueue* q, uint32_t flags) {
    RqmQsEmitTimestamps(client, q, &ctx->wait.event, (flags & (kTsPairA | kTsPairB)) | kTsPairB, nullptr);
    RqmQsAcquireLock(q);
    uint32_t* c = RqmQsReserve(q, 5);
    *c++ = d->params[kClipHeader];
    *c++ = d->params[kClipOff];
    *c++ = kScissorHeader;
    *c++ = 0;
    *c++ = kFullScissor;
    RqmQsCommit(client, q, &c);
}

void SubmitToQueue(void* client, QsRequest* r, RqmDevice* d, RqmQueue* q, RqmContext* ctx, uint32_t gpu,
                   uint32_t dwords, uint32_t flags) {
    if ((r->flags & kQsReqPrologue) && q->lastContext == ctx) {
        gpu += r->gpuAddress;
        dwords -= r->gpuAddress / 4;
    }
    q->lastContext = ctx;
    if (d->state & kDeviceSuspended) return;
    EmitUnclippedPass(d, q, gpu, dwords);
    FinishSubmission(client, d, ctx, q, flags);
}

}  // namespace

uint32_t RqmQsSubmitBuffer(RqmAdapter* adapter, void* client, QsRequest* r) {
    if (!client || r->size != sizeof(QsRequest)) return kQsBadRecord;
    if ((r->flags & kQsReqPrologue) && (r->gpuAddress % 8 != 0 || r->bytes % 4 != 0)) return kQsMisaligned;
    // A prologue longer than the buffer would leave a negative count.
    if ((r->flags & kQsReqPrologue) && r->gpuAddress > r->bytes) return kQsMisaligned;
    if (!r->context) return kQsNoContext;
    RqmDevice* d = RqmQsDevice(adapter);
    RqmContext* ctx = d ? RqmQsFindContext(d, r->context, RqmQsCallerProcess(adapter, client)) : nullptr;
    if (!ctx) return kQsInvalid;
    uint32_t flags = r->flags;
    if (!(flags & kQsReqQueueMask)) flags |= kQsReqQueue0;
    for (int i = 0; i < 2; ++i) {
        if (!(flags & (i == 0 ? kQsReqQueue0 : kQsReqQueue1))) continue;
        RqmQueue* q = d->queues[i];
        if (!q || !(q->flags & kQueueRunning)) return kQsUnavailable;
    }
    if (r->buffer >= kBufferSlots) return kQsInvalid;
    RqmBufferSlot& slot = ctx->slots[r->buffer];
    if (!slot.range || !slot.region || slot.range->size < r->bytes) return kQsInvalid;
    RqmQsRefreshContextHeap(adapter, client, ctx);
    if (ctx->state & kCtxWindowPending) ctx->state &= ~kCtxWindowPending;  // no window is tracked yet
    if (ctx->state & kCtxWindowChanged) {
        if ((flags & kQsReqUsesWindow) && !(flags & kQsReqAcceptsWindowChange)) return kQsWindowChanged;
        ctx->state &= ~kCtxWindowChanged;
    }
    if ((d->caps & kOptRefuseUnservedFlags) && (flags & kQsReqUnserved)) return kQsUnsupported;

    uint32_t answer = kQsOk;
    if (slot.cpu) {
        bool keep = (flags & 0x1) != 0;
        if (!keep) {
            bool listed = false;
            for (RqmBufferLink* l = ctx->buffers; l; l = l->next) listed = listed || l->slot == r->buffer;
            if (!listed) return kQsBufferUnknown;
            RqmQsAcquireLock(d->queues[0]);
        }
        uint32_t dwords = r->bytes / 4;
        if (dwords & 1) {
            static_cast<uint32_t*>(slot.cpu)[dwords] = kFiller;
            ++dwords;
        }
        if (r->bytes) {
            if ((d->caps & kOptDisableQSMultiTimestamp) && (flags & (kTsPairA | kTsPairB)))
                flags = (flags & ~(kTsPairA | kTsPairB)) | kTsPairB;
            if (!(flags & kTsPairB)) flags |= kTsPairA;
            if (!(d->state & kDeviceSuspended)) RqmQsNextTimestampLocked(d);
            uint32_t gpu = GpuOf(slot.region, slot.cpu);
            for (int i = 1; i >= 0; --i) {
                if (flags & (i == 0 ? kQsReqQueue0 : kQsReqQueue1))
                    SubmitToQueue(client, r, d, d->queues[i], ctx, gpu, dwords, flags);
            }
            uint64_t issued = RqmQsIssued(d);
            r->stampLow = static_cast<uint32_t>(issued);
            r->stampHigh = static_cast<uint32_t>(issued >> 32);
        }
        if (!keep) {
            uint32_t size = slot.range->size;
            ctx->bytes = ctx->bytes >= size ? ctx->bytes - size : 0;
            // The queue bits name whose written-back stamps may free it: a
            // buffer that ran on queue 1 alone is not done when queue 0 is.
            RqmPoolDefer(DeviceHandle(adapter), adapter, slot.region, slot.range,
                         (flags & kQsReqQueueMask) | kDeferSecondStamp, r->stampLow, r->stampHigh, nullptr, nullptr);
            for (RqmBufferLink** p = &ctx->buffers; *p; p = &(*p)->next) {
                if ((*p)->slot == r->buffer) {
                    RqmBufferLink* l = *p;
                    *p = l->next;
                    RqmFreeMem(nullptr, nullptr, nullptr, l, 0);
                    break;
                }
            }
            slot = {};
        }
    }
    if (!(d->state & kDeviceSuspended) && (d->state & kDeviceSynchronous)) {
        for (int i = 0; i < 2; ++i)
            if (flags & (i == 0 ? kQsReqQueue0 : kQsReqQueue1)) RqmQsFlush(client, d->queues[i]);
    }
    r->fastSwapState = RqmQsServer(d)->swapClients;
    return answer;
}

}  // namespace rqm
