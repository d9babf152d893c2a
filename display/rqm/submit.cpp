// Submission of a client's indirect buffer. Without a tracked window the
// buffer runs once with clipping off and the full scissor; with one, once
// per pass over the chosen clip list. The timestamps follow, then the clip
// state goes back to off.
#include "display/rqm/submit.h"

#include "display/rqm/heap.h"
#include "display/rqm/hwlock.h"
#include "display/rqm/pool.h"
#include "display/rqm/queue.h"
#include "display/rqm/rqm_os.h"
#include "display/rqm/timestamps.h"
#include "display/rqm/views.h"
#include "display/rqm/window_tracking.h"

#include <algorithm>

namespace rqm {
namespace {

// Runs a client's indirect buffer on one or both queues and, unless the request keeps it, hands
// its memory to the deferred free. RqmQsSubmitBuffer checks the request and passes each selected
// queue to SubmitToQueue, which picks a clip list, emits the passes and closes with timestamps.
// The emit helpers share one cursor into reserved queue space: each sequence acquires the lock,
// reserves, writes and commits, and must stay within its reserved count. State bits in the context
// carry the window binding between submissions and decide whether clipping applies.
bool FamilyMt(const RqmDevice* d) { return d->chipFamily == 44 || d->chipFamily == 45; }

// The sync words before the buffer, the buffer, and the family's tail.
void WriteBuffer(const RqmDevice* d, uint32_t*& c, uint32_t gpu, uint32_t dwords) {
    // The family branch writes 7 words in all. Callers leave 11 for this function in their
    // reservations, so a longer sequence here means raising every one of those counts.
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
}

uint32_t Low(int32_t v) { return static_cast<uint32_t>(v); }

// Clip-rectangle slot `k` of a pass, in the device's register encoding.
void WriteClipRect(const RqmDevice* d, uint32_t*& c, uint32_t k, const RqmClipRect& r) {
    // Right and bottom are exclusive in the rectangle and inclusive in the register, hence the
    // minus 1. Clamping them to 1 first keeps a zero or negative edge at 0 instead of wrapping.
    // Each slot takes three words, and its register index steps by 2.
    const uint32_t mask = d->params[kClipMask], shift = d->params[kClipShift], offset = d->params[kClipOffset];
    *c++ = (d->params[kClipFirstRegister] + 2 * k) | 0x10000;
    *c++ = ((Low(std::max(r.left, 0)) & mask) | (Low(std::max(r.top, 0)) << shift)) + offset;
    *c++ = ((Low(std::max(r.bottom, 1) - 1) << shift) | (Low(std::max(r.right, 1) - 1) & mask)) + offset;
}

// Unlike the clip slots, the far edges go out without the minus 1. Left 10, top 20, right 110,
// bottom 70 gives 0x0014000A and 0x0046006E.
void WriteScissor(uint32_t*& c, const RqmClipRect& r) {
    *c++ = kScissorHeader;
    *c++ = (Low(std::max(r.top, 0)) << 16) | (Low(std::max(r.left, 0)) & 0xFFFF);
    *c++ = (Low(std::max(r.bottom, 1)) << 16) | (Low(std::max(r.right, 1)) & 0xFFFF);
}

// One pass of the buffer without a clip list: clip off, full scissor, the
// family's sync words, the buffer.
void EmitUnclippedPass(RqmDevice* d, RqmQueue* q, uint32_t gpu, uint32_t dwords) {
    RqmQsAcquireLock(q);
    // Five clip and scissor words plus the 11 left for WriteBuffer.
    uint32_t* c = RqmQsReserve(q, 16);
    *c++ = d->params[kClipHeader];
    *c++ = d->params[kClipOff];
    *c++ = kScissorHeader;
    *c++ = 0;
    *c++ = kFullScissor;
    WriteBuffer(d, c, gpu, dwords);
    RqmQsCommit(nullptr, q, &c);
}

// The list a submission replays its buffer through, and how.
struct ClipChoice {
    // Null means no clipping: EmitPasses then runs the buffer once.
    const RqmClipNode* list = nullptr;
    // A pass with a single rectangle left uses kClipVisible instead.
    uint32_t value = 0;        // clip-control value of the passes
    uint32_t slots = 1;        // rectangles per pass
    bool multi = false;        // rectangles go to the clip registers, no scissor
    // Set only when the sprites were really taken down, so that FinishSubmission redraws exactly
    // those.
    WNDOBJ* spritesDown = nullptr;
};

// Needs an attached window with both lists present, otherwise the default choice stands. The
// subtractive list wins when it is requested, not disabled, the first visible node has more than
// one rectangle, and either the list is preferred or multi-clip was not requested. In the other
// cases the visible list is used, through several slots if allowed and one rectangle at a time if
// not.
ClipChoice ChooseClipList(RqmDevice* d, RqmContext* ctx, uint32_t flags) {
    ClipChoice c;
    c.value = d->params[kClipVisible];
    auto* w = (ctx->state & kCtxWindowAttached) ? static_cast<RqmWindowRecord*>(ctx->window) : nullptr;
    if (!w || !w->visible || !w->subtractive) return c;
    const bool subtractive = (flags & kQsReqSubtractiveClip) && !(d->caps & kOptDisableQSSubtractiveClipping) &&
                             w->visible->count > 1 && (w->subtractive->preferred || !(flags & kQsReqMultiClip));
    if (subtractive) {
        c = {w->subtractive, d->params[kClipSubtractive], d->params[kClipPerSubtractive], true, nullptr};
    } else {
        c.list = w->visible;
        if ((flags & kQsReqMultiClip) && !(d->caps & kOptDisableQSMultiClip))
            c = {w->visible, d->params[kClipMulti], d->params[kClipPerMulti], true, nullptr};
    }
    // Zero slots would stop EmitPasses from advancing through a node, and the upper bound limits
    // each pass's reservation.
    c.slots = std::clamp<uint32_t>(c.slots, 1, 8);
    // The engine must not draw sprites into the window while passes replay.
    if ((w->flags & kWindowSprites) && RqmOs().controlSprites && RqmOs().controlSprites(w->wndobj, ECS_TEARDOWN))
        c.spritesDown = w->wndobj;
    return c;
}

void EmitPasses(RqmDevice* d, RqmQueue* q, const ClipChoice& choice, uint32_t flags, uint32_t gpu,
                uint32_t dwords) {
    if (!choice.list) return EmitUnclippedPass(d, q, gpu, dwords);
    if (flags & kQsReqClipSync) {
        RqmQsAcquireLock(q);
        uint32_t* c = RqmQsReserve(q, 8);
        for (uint32_t w : {0x00000C97u, 15u, 0x000005C8u, 0x00030000u, 0x00000086u, 0u, 0x000005C8u, 4u}) *c++ = w;
        RqmQsCommit(nullptr, q, &c);
    }
    const uint32_t slots = choice.slots;
    for (const RqmClipNode* node = choice.list; node; node = node->next) {
        // Every node starts a new pass, so rectangles of two nodes never share one. A node with a
        // count of 0 emits nothing.
        for (uint32_t i = 0; i < node->count;) {
            const uint32_t left = node->count - i;
            RqmQsAcquireLock(q);
            uint32_t* c;
            if (choice.multi) {
                c = RqmQsReserve(q, 3 * slots + 13);
                *c++ = d->params[kClipHeader];
                *c++ = left == 1 ? d->params[kClipVisible] : choice.value;
                // The last rectangle fills the slots left over.
                const uint32_t used = std::min(left, slots);
                // With 4 slots and 6 rectangles, the first pass takes 0 to 3 and the second takes
                // 4, 5, 5, 5. Repeating the last one overwrites what the previous pass left in the
                // spare slots.
                for (uint32_t k = 0; k < slots; ++k) WriteClipRect(d, c, k, node->rects[i + std::min(k, used - 1)]);
                i += used;
            } else {
                // Three words more than the multi case, for the scissor. Slots is 1 on this path,
                // so 19 words are reserved.
                c = RqmQsReserve(q, 3 * slots + 16);
                WriteScissor(c, node->rects[i]);
                *c++ = d->params[kClipHeader];
                *c++ = d->params[kClipVisible];
                for (uint32_t k = 0; k < slots; ++k) WriteClipRect(d, c, k, node->rects[i]);
                ++i;
            }
            WriteBuffer(d, c, gpu, dwords);
            RqmQsCommit(nullptr, q, &c);
        }
    }
}

void FinishSubmission(void* client, RqmDevice* d, RqmContext* ctx, RqmQueue* q, uint32_t flags,
                      WNDOBJ* spritesDown) {
    // Pair B is always written here, whatever the request asked for. The stamps go in after the
    // last pass so that they follow the buffer's work in the queue.
    RqmQsEmitTimestamps(client, q, &ctx->wait.event, (flags & (kTsPairA | kTsPairB)) | kTsPairB, nullptr);
    RqmQsAcquireLock(q);
    uint32_t* c = RqmQsReserve(q, 5);
    *c++ = d->params[kClipHeader];
    *c++ = d->params[kClipOff];
    *c++ = kScissorHeader;
    *c++ = 0;
    *c++ = kFullScissor;
    RqmQsCommit(client, q, &c);
    if (spritesDown && RqmOs().controlSprites) RqmOs().controlSprites(spritesDown, ECS_REDRAW);
}

void SubmitToQueue(void* client, QsRequest* r, RqmDevice* d, RqmQueue* q, RqmContext* ctx, uint32_t gpu,
                   uint32_t dwords, uint32_t flags) {
    // With the prologue flag, gpuAddress holds the prologue's length in bytes, which is skipped
    // when this queue last ran the same context. A length of 64 in a 256-byte buffer starts 64
    // bytes later and sends 48 dwords instead of 64. The multiple-of-8 check keeps the count even
    // after the skip. The arguments are copies, so each queue decides for itself.
    if ((r->flags & kQsReqPrologue) && q->lastContext == ctx) {
        gpu += r->gpuAddress;
        dwords -= r->gpuAddress / 4;
    }
    q->lastContext = ctx;
    if (d->state & kDeviceSuspended) return;
    ClipChoice choice = ChooseClipList(d, ctx, flags);
    EmitPasses(d, q, choice, flags, gpu, dwords);
    FinishSubmission(client, d, ctx, q, flags, choice.spritesDown);
}

// A pending window handle is bound now when it is tracked; the client
// re-tracks a window that is not.
uint32_t BindPendingWindow(RqmAdapter* adapter, void* client, RqmContext* ctx) {
    if (!(ctx->state & kCtxWindowPending)) return kQsOk;
    if (!ctx->windowHandle) {
        ctx->state &= ~kCtxWindowPending;
        return kQsOk;
    }
    RqmWindowRecord* w = RqmFindWindow(adapter, ctx->windowHandle, false);
    // The pending bit stays set, so the next submission looks the window up again.
    if (!w) return kQsWindowUnknown;
    ctx->window = w;
    ctx->state &= ~kCtxWindowPending;
    // A window of another process is recorded but not attached, and ChooseClipList ignores it.
    if (w->owner == RqmQsCallerProcess(adapter, client)) ctx->state |= kCtxWindowAttached;
    return kQsOk;
}

}  // namespace

// Every refusal returns before any pass is emitted or the buffer is released.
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
    // Both requested queues are checked up front, so a request for two never runs on just one.
    for (int i = 0; i < 2; ++i) {
        if (!(flags & (i == 0 ? kQsReqQueue0 : kQsReqQueue1))) continue;
        RqmQueue* q = d->queues[i];
        if (!q || !(q->flags & kQueueRunning)) return kQsUnavailable;
    }
    if (r->buffer >= kBufferSlots) return kQsInvalid;
    RqmBufferSlot& slot = ctx->slots[r->buffer];
    if (!slot.range || !slot.region || slot.range->size < r->bytes) return kQsInvalid;
    RqmQsRefreshContextHeap(adapter, client, ctx);
    if (uint32_t bound = BindPendingWindow(adapter, client, ctx); bound != kQsOk) return bound;
    if (ctx->state & kCtxWindowChanged) {
        // The changed bit survives this refusal, so repeating the same request is refused again. A
        // request that accepts the change, or does not use the window, clears it.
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
            // Without pair B, pair A is set here and FinishSubmission adds B, so both are written.
            // B alone stays alone.
            if (!(flags & kTsPairB)) flags |= kTsPairA;
            // Advanced once per call, not per queue, and before any emission; the value read after
            // the loop is the stamp the client gets.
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
            // Stops at 0 rather than wrapping if the slot is larger than the recorded total.
            ctx->bytes = ctx->bytes >= size ? ctx->bytes - size : 0;
            // The queue bits name whose written-back stamps may free it: a
            // buffer that ran on queue 1 alone is not done when queue 0 is.
            RqmPoolDefer(DeviceHandle(adapter), adapter, slot.region, slot.range,
                         (flags & kQsReqQueueMask) | kDeferSecondStamp, r->stampLow, r->stampHigh, nullptr, nullptr);
            // Walking the address of each link lets the head be unlinked like any other entry.
            for (RqmBufferLink** p = &ctx->buffers; *p; p = &(*p)->next) {
                if ((*p)->slot == r->buffer) {
                    RqmBufferLink* l = *p;
                    *p = l->next;
                    RqmFreeMem(nullptr, nullptr, nullptr, l, 0);
                    break;
                }
            }
            // Cleared last, since the deferral above needs its region and range. Submitting this
            // index again before it is refilled answers kQsInvalid.
            slot = {};
        }
    }
    // A synchronous device flushes each queue used before the call returns.
    if (!(d->state & kDeviceSuspended) && (d->state & kDeviceSynchronous)) {
        for (int i = 0; i < 2; ++i)
            if (flags & (i == 0 ? kQsReqQueue0 : kQsReqQueue1)) RqmQsFlush(client, d->queues[i]);
    }
    r->fastSwapState = RqmQsServer(d)->swapClients;
    return answer;
}

}  // namespace rqm
