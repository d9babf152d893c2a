// The DirectX transport on capture port 0: interrupt notifications for the
// display and video-port events, overlay and video-port flips, field
// polarity and autoflip positions, and transfers of captured lines from
// video memory into the capture driver's buffers over DMA channel 0.
//
// Transfers move waiting -> queued -> in DMA -> done -> reported. Callers
// (passive or dispatch level) and the interrupt client and DMA completion
// (DPC level) change the three tables, so one spin lock covers them; it is
// never held across a call into the DMA engine or a client's callback.
#include "miniport/avlib/capture.h"

#include <cstring>
#include <initializer_list>

#include "miniport/avlib/context.h"
#include "miniport/avlib/frame.h"

using namespace avlib;

namespace {

constexpr uint32_t kDxOk = 0;

// Capture registers.
constexpr uint32_t kVideo0 = 0x920, kVideo1 = 0x924, kVideo0Even = 0x928, kVideo1Even = 0x92C;
constexpr uint32_t kVbi0 = 0x93C, kVbi1 = 0x940;
constexpr uint32_t kCaptureMode = 0x958;
constexpr uint32_t kFieldStatus = 0x970, kStatusField = 0x10, kStatusPolarity = 0x20;
constexpr uint32_t kOverlayBuffers[] = {0x440, 0x444, 0x448, 0x44C};

// Interrupt sources.
constexpr uint32_t kDisplayVsync = 0x1;
constexpr uint32_t kBuffer0 = 0x100, kBuffer1 = 0x200, kBuffer2 = 0x400, kBuffer3 = 0x800;
constexpr uint32_t kVbiField0 = 0x1000, kVbiField1 = 0x2000;
// The capture clients' handles, by source.
constexpr uint32_t kCaptureSources[kAvCaptureSources] = {kBuffer0, kBuffer1, kBuffer2, kBuffer3, kVbiField0, kVbiField1};
// Start-word bit of each buffer event.
constexpr uint32_t kBufferEvents[4][2] = {{kBuffer0, 0x1}, {kBuffer1, 0x100}, {kBuffer2, 0x10000}, {kBuffer3, 0x1000000}};

// DMA request of a transfer.
constexpr uint32_t kTransferDmaFlags = kDmaUsualFlags;
constexpr uint32_t kCaptureCapabilities = 0x11;
constexpr uint32_t kMaxDmaLine = 4096;
constexpr uint32_t kPage = 4096;
constexpr uint32_t kMaxListEntries = kAvDmaListBytes / 8 - 1;
// Value of dmaAvailable before the engine has been queried. AskDmaOnce replaces it with 1 or 0,
// and AvStartCapture puts it back.
constexpr uint32_t kAsked = 255;
constexpr uint32_t kVbiHeightForMove = 41;

// ---- the context ----

AVLibContext* ContextOf(void* hwDeviceExtension) {
    // The context has to point back at the same extension, so an extension that yields some other
    // adapter's context is refused like one that yields none.
    AVLibContext* ctx = AvContextOfExtension(hwDeviceExtension);
    return ctx && ctx->hwDeviceExtension == hwDeviceExtension ? ctx : nullptr;
}

// Holds the transfer lock for a scope and restores the caller's IRQL on the way out, including on
// early return and continue. A spin lock cannot be taken twice by its holder, so code inside the
// scope must not call Dispatch, ReleaseWaiting or CancelTransfer, which take it themselves.
// Copying is deleted because a second destructor would release the lock again.
class TransferLock {
public:
    explicit TransferLock(AvCaptureState& c) : c_(c) { KeAcquireSpinLock(&c_.lock, &old_); }
    ~TransferLock() { KeReleaseSpinLock(&c_.lock, old_); }
    TransferLock(const TransferLock&) = delete;
    TransferLock& operator=(const TransferLock&) = delete;

private:
    AvCaptureState& c_;
    KIRQL old_ = PASSIVE_LEVEL;
};

// The disableSwFlipFix option acts on the register writes in FlipOne through this test.
// EventValues and the fieldWise choice in Transfer look at the port flag alone, so the option does
// not change them.
bool FlipFixOn(const AVLibContext* ctx) {
    return (ctx->capture.port.flags & kAvPortFlipFix) && !ctx->options.disableSwFlipFix;
}

// A local offset as the chip addresses it: an address inside the
// frame-buffer mapping is taken relative to its base, a value below the
// memory size is one already. False for anything else.
bool LocalOffset(const AVLibContext* ctx, uint64_t value, uint32_t* offset) {
    const auto base = reinterpret_cast<uintptr_t>(ctx->frameBuffer);
    // The comparison with base comes first so that the unsigned subtraction cannot wrap. With a
    // memory size of 0x2000000, both base + 0x1000 and the plain value 0x1000 give offset 0x1000.
    if (ctx->frameBuffer && value >= base && value - base < ctx->localMemorySize) {
        *offset = static_cast<uint32_t>(value - base);
        return true;
    }
    if (value < ctx->localMemorySize) {
        *offset = static_cast<uint32_t>(value);
        return true;
    }
    return false;
}

bool PhysicalOf(const AVLibContext* ctx, uint64_t value, uint32_t* physical) {
    uint32_t offset = 0;
    if (!LocalOffset(ctx, value, &offset)) return false;
    *physical = static_cast<uint32_t>(ctx->frameBufferPhysical + offset);
    return true;
}

// ---- interrupt clients ----

void CaptureClient(void* user, AVLibInterruptInfo* info);

uint32_t RequestInterrupt(AVLibContext* ctx, AVLibInterruptRequest* r) {
    // A routine set in the capture state takes the place of the library's own interrupt door.
    // AvStartCapture resets the state, so a replacement has to be set after it.
    auto door = ctx->capture.requestInterrupt ? ctx->capture.requestInterrupt : &AVLibRequestInterrupt;
    return door(ctx, r);
}

// The library's capture client on `source`, once; only for a source the
// chip has.
void RegisterClient(AVLibContext* ctx, uint32_t source, uint32_t* handle) {
    // A nonzero handle means the client is already registered, which makes repeated calls
    // harmless. The handle is stored only after a successful registration, so a failed attempt is
    // tried again at the next call.
    if (*handle) return;
    AVLibInterruptRequest q{};
    q.operation = kIrqReadGroup0;
    if (RequestInterrupt(ctx, &q) != 0 || q.status != kIrqDone || !(q.sourceId & source)) return;
    AVLibInterruptRequest r{};
    r.operation = kIrqRegister;
    r.sourceId = source;
    r.kind = 1;
    r.callback = &CaptureClient;
    r.userContext = ctx;
    if (RequestInterrupt(ctx, &r) == 0 && r.status == kIrqDone) *handle = r.handle;
}

void UnregisterClient(AVLibContext* ctx, uint32_t source, uint32_t* handle) {
    if (*handle == 0) return;
    AVLibInterruptRequest r{};
    r.operation = kIrqUnregister;
    r.sourceId = source;
    r.handle = *handle;
    RequestInterrupt(ctx, &r);
    *handle = 0;
}

// Handle i belongs to kCaptureSources[i], so the two arrays must keep the same order. A source
// outside the table gives null, and SetClient passes the result on to code that dereferences it,
// so callers must stay with the listed sources.
uint32_t* CaptureHandle(AVLibContext* ctx, uint32_t source) {
    for (uint32_t i = 0; i < kAvCaptureSources; ++i)
        if (kCaptureSources[i] == source) return &ctx->capture.captureHandles[i];
    return nullptr;
}

void SetClient(AVLibContext* ctx, uint32_t source, bool on) {
    uint32_t* handle = CaptureHandle(ctx, source);
    if (on) RegisterClient(ctx, source, handle);
    else UnregisterClient(ctx, source, handle);
}

// The capture clients follow the video-port vsync bit and the port.
void RegisterCaptureClients(AVLibContext* ctx) {
    AvCaptureState& c = ctx->capture;
    // Without the video-port vsync bit no capture client is wanted, so each one is dropped
    // whatever the port is doing.
    if (!(c.dxSources & kDxIrqVideoPortVsync)) {
        for (uint32_t source : kCaptureSources) SetClient(ctx, source, false);
        return;
    }
    SetClient(ctx, kVbiField0, false);
    SetClient(ctx, kVbiField1, false);
    // Each buffer client follows its own start bit. A start word of 0x101 registers buffers 0 and
    // 1 and drops buffers 2 and 3.
    for (const auto& event : kBufferEvents) SetClient(ctx, event[0], (c.port.start & event[1]) != 0);
    // The VBI interrupts serve as the field signal only while no start bit is set. Otherwise the
    // clients removed just above stay off, and the buffer events alone drive CaptureClient.
    if (c.port.start != 0) return;
    if (c.port.vbiCount == 1) {
        SetClient(ctx, kVbiField0, true);
    } else if (c.port.vbiCount == 2 || c.port.vbiCount == 3) {
        SetClient(ctx, kVbiField1, true);
        SetClient(ctx, kVbiField0, true);
    }
    if (c.port.flags & kAvPortVbiPairs) SetClient(ctx, kVbiField1, true);
}

void CallDx(AVLibContext* ctx, uint32_t flag) {
    AvCaptureState& c = ctx->capture;
    // Callback and data are copied first, so the null test and the call use the same values even
    // if AVLibDxEnableIrq clears the fields in between. The flag is ORed into the record, so bits
    // already there are kept.
    DxIrqCallback callback = c.dxCallback;
    DxIrqData* data = c.dxCallbackData;
    if (callback == nullptr || data == nullptr) return;
    data->flags |= flag;
    callback(data);
}

void ReleaseWaiting(AVLibContext* ctx);
void Dispatch(AVLibContext* ctx);

// The video and VBI values an event stands for.
void EventValues(uint32_t source, uint32_t flags, uint32_t* a, uint32_t* v) {
    // A VBI source leaves the video value as the caller set it, which is kAvNoIndex in
    // CaptureClient. With no port flags, buffers 0 to 3 give video values 0, 1, 2, 3. With the
    // flip fix they give 0, 0, 1, 1, and the second value tells the two fields of each pair apart.
    switch (source) {
    case kBuffer0: *a = 0, *v = 0; break;
    case kVbiField0: *v = 0; break;
    case kBuffer1: *a = (flags & kAvPortFlipFix) ? 0 : 1, *v = 1; break;
    case kBuffer2: *a = (flags & (kAvPortFieldModes | kAvPortFlipFix)) ? 1 : 2, *v = 0; break;
    case kBuffer3: *a = (flags & kAvPortFlipFix) ? 1 : 3, *v = 1; break;
    case kVbiField1: *v = 1; break;
    default: break;
    }
}

void CaptureClient(void* user, AVLibInterruptInfo* info) {
    auto* ctx = static_cast<AVLibContext*>(user);
    if (ctx == nullptr || info == nullptr) return;
    const uint32_t source = info->sourceId;
    if (source == kDisplayVsync) {
        CallDx(ctx, kDxIrqDisplayVsync);
        return;
    }
    AvCapturePort& port = ctx->capture.port;
    uint32_t a = kAvNoIndex, v = 0;
    EventValues(source, port.flags, &a, &v);
    {
        TransferLock lock(ctx->capture);
        // The source names the field when video buffers exist and bits 7 and 8 of the mode
        // register do not read 1. In the other cases the field status bit decides.
        if (port.videoCount != 0 && ((AvReadRegister(ctx, kCaptureMode) >> 7) & 3) != 1) {
            port.currentField = (source == kBuffer0 || source == kBuffer2 || source == kVbiField0) ? 0 : 1;
        } else {
            port.currentField = (AvReadRegister(ctx, kFieldStatus) & kStatusField) ? 1 : 0;
        }
        if (port.flags & kAvPortSingleField) {
            port.currentVideo = a;
            port.currentVbi = v;
        } else {
            port.currentVideo = kAvNoIndex;
            port.currentVbi = a;
        }
    }
    // This has to follow the update above, because ReleaseWaiting acts on the new currentField. It
    // also has to run after the lock scope ends, since it takes the same lock.
    ReleaseWaiting(ctx);
    CallDx(ctx, kDxIrqVideoPortVsync);
}

// ---- transfers ----

bool AskDmaOnce(AVLibContext* ctx) {
    AvCaptureState& c = ctx->capture;
    // The engine is queried while the value is still kAsked, and a refusal is remembered just like
    // a success. Both capability bits of 0x11 and transfers from local memory are required.
    if (c.dmaAvailable == kAsked) {
        DmaRequest r{};
        r.operation = kDmaCapabilities;
        const bool ok = AVLibDmaRequest(ctx, &r) == 0 && r.status == kDmaDone && (r.kind & kDmaFromLocal) &&
                        (r.flags & kCaptureCapabilities) == kCaptureCapabilities;
        c.dmaAvailable = ok ? 1 : 0;
    }
    return c.dmaAvailable == 1;
}

AvTransferEntry* FreeEntry(AvTransferEntry* table, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i)
        if (table[i].state == 0) return &table[i];
    return nullptr;
}

// Pieces of the physical list the engine builds for a system range: a new
// piece at every page end and, in line mode, at every line end. The page
// offsets of an address are the same in both views of it.
uint64_t ListPieces(uintptr_t base, uint32_t bytes, uint32_t width, uint32_t systemPitch, bool lines) {
    uint64_t pieces = 0;
    // A contiguous range needs one piece for each page it touches. An address 3840 bytes into a
    // page with 1000 bytes to move gives (3840 + 1000 + 4095) / 4096 = 2.
    if (!lines) {
        const uint64_t first = base % kPage;
        return (first + bytes + kPage - 1) / kPage;
    }
    // Each line is counted on its own, because a line never shares a piece with the next. A
    // 1440-byte line starting 3000 bytes into a page crosses the page end and counts as 2. The
    // loop stops once the limit is passed, so the result is then just "too many" and not the full
    // count.
    for (uint32_t done = 0; done < bytes; done += width) {
        const uint64_t at = base + uint64_t{done / width} * systemPitch;
        pieces += (at % kPage + width + kPage - 1) / kPage;
        if (pieces > kMaxListEntries) break;
    }
    return pieces;
}

// The DMA request for a queued transfer into its in-DMA entry.
DmaRequest TransferRequest(AVLibContext* ctx, const AvTransferEntry& e, AvTransferInDma* slot);

// Under the lock: the transfer's bytes are where the caller wants them.
void MarkDone(AvTransferInDma& slot) {
    // Only the line's width is copied, so the bytes between lines in the caller's buffer keep
    // their contents. With width 1440, system pitch 2048 and 2880 bytes, the two lines are copied
    // at offsets 0 and 2048. The loop relies on bytes being a multiple of width, which Transfer
    // ensures.
    if (slot.copyBuffer && slot.destination) {
        // The engine wrote the copy buffer a line every system pitch; the caller's buffer has the same layout.
        for (uint32_t done = 0, line = 0; done < slot.bytes; done += slot.width, ++line)
            std::memcpy(slot.destination + uint64_t{line} * slot.systemPitch,
                        slot.copyBuffer + uint64_t{line} * slot.systemPitch, slot.width);
    }
    slot.state = kAvTransferDone;
}

// The DMA completion routine. A completion that arrives before its submit
// returned is kept until the submitter learns the id.
void TransferDone(void* user, uint32_t* dmaId) {
    auto* ctx = static_cast<AVLibContext*>(user);
    if (ctx == nullptr || dmaId == nullptr) return;
    AvCaptureState& c = ctx->capture;
    {
        TransferLock lock(c);
        AvTransferInDma* slot = nullptr;
        for (AvTransferInDma& s : c.inDma)
            if (s.state == kAvTransferInDma && s.dmaId == *dmaId) slot = &s;
        if (slot == nullptr) {
            // The array is used as a ring with as many places as there are in-DMA entries.
            // SubmitNext looks the id up once its submit has returned.
            c.earlyDone[c.earlyCount++ % kAvTransfersInDma] = *dmaId;
            return;
        }
        MarkDone(*slot);
    }
    // The lock is already released here, as the callback may call back into the transfer
    // functions. The finished entry stays occupied until TransferStatus reports it, so this
    // dispatch helps when another entry is free and the engine had earlier refused a transfer for
    // lack of room.
    CallDx(ctx, kDxIrqTransferDone);
    Dispatch(ctx);
}

bool TakeEarlyDone(AvCaptureState& c, uint32_t dmaId) {
    for (uint32_t& id : c.earlyDone)
        if (id == dmaId) {
            // The id is cleared once it is used, so that a later request with the same number is
            // not mistaken for a finished one.
            id = 0;
            return true;
        }
    return false;
}

DmaRequest TransferRequest(AVLibContext* ctx, const AvTransferEntry& e, AvTransferInDma* slot) {
    DmaRequest r{};
    r.operation = kDmaSubmit;
    r.kind = kDmaFromLocal;
    r.flags = kTransferDmaFlags;
    // Line mode is requested separately for each side. Width 1440 with system pitch 1440 and local
    // pitch 2048 sets only the local flag, as the system side is contiguous.
    if (e.width != e.systemPitch) r.flags |= kDmaSystemLines;
    if (e.localPitch != e.width || ctx->options.useWidthAndPitchAlways) r.flags |= kDmaLocalLines;
    r.completion = &TransferDone;
    r.userContext = ctx;
    r.source = e.source;
    // With a copy buffer the engine writes to that buffer and MarkDone moves the lines on to the
    // caller. Without one the engine works directly on the caller's memory list.
    if (slot->copyBuffer) r.destination = reinterpret_cast<uintptr_t>(slot->copyBuffer);
    else r.mdl = e.list;
    r.byteCount = e.bytes;
    r.localPitch = e.localPitch;
    r.systemPitch = e.systemPitch;
    r.lineWidth = e.width;
    return r;
}

// The pending entry next in sequence (numbers without one are skipped).
AvTransferEntry* NextPending(AvCaptureState& c) {
    AvTransferEntry* best = nullptr;
    for (AvTransferEntry& e : c.queue) {
        if (e.state != kAvTransferPending) continue;
        // Entries are ranked by their distance from nextToRun. With nextToRun at 5 and entries 7
        // and 6 pending, the distances are 2 and 1, so 6 runs first. The caller must hold the
        // lock.
        if (best == nullptr || e.sequence - c.nextToRun < best->sequence - c.nextToRun) best = &e;
    }
    return best;
}

AvTransferInDma* FreeInDma(AvCaptureState& c) {
    for (AvTransferInDma& s : c.inDma)
        if (s.state == 0) return &s;
    return nullptr;
}

void CancelDma(AVLibContext* ctx, uint32_t dmaId) {
    DmaRequest r{};
    r.operation = kDmaCancel;
    r.requestId = dmaId;
    AVLibDmaRequest(ctx, &r);
}

bool DmaStillKnows(AVLibContext* ctx, uint32_t dmaId) {
    DmaRequest r{};
    r.operation = kDmaState;
    r.requestId = dmaId;
    AVLibDmaRequest(ctx, &r);
    return r.status == kDmaDone;
}

// Tells Dispatch how to go on. kNothing means there was no pending entry or no free in-DMA entry,
// kMore means look for the next one, and kStop means the engine had no room and nobody asked for
// another look meanwhile.
enum class Submitted { kNothing, kMore, kStop };

// One pending transfer to the engine. The entry is marked as being
// submitted, so that a cancel or an early completion finds it, and the
// submit itself runs without the lock.
Submitted SubmitNext(AVLibContext* ctx) {
    AvCaptureState& c = ctx->capture;
    AvTransferEntry* entry;
    AvTransferInDma* slot;
    DmaRequest r;
    {
        TransferLock lock(c);
        // Cleared under the lock before the tables are searched, so a request that arrives after
        // this search sets it again and is noticed by Dispatch.
        c.dispatchAgain = 0;
        entry = NextPending(c);
        slot = entry ? FreeInDma(c) : nullptr;
        if (slot == nullptr) return Submitted::kNothing;
        // Moves past numbers that cancelled transfers left unused. If the engine has no room, the
        // entry goes back to pending with this same number and is first in line next time.
        c.nextToRun = entry->sequence;
        // CancelTransfer matches only pending entries in the queue, so from here on a cancel finds
        // the in-DMA entry instead. Neither entry may be reused until the second locked section
        // below has settled them.
        entry->state = kAvTransferSubmitting;
        const uint32_t index = static_cast<uint32_t>(slot - c.inDma);
        slot->id = entry->id;
        slot->sequence = entry->sequence;
        slot->dmaId = 0;
        slot->state = kAvTransferSubmitting;
        slot->copyBuffer = c.copyBuffers[index];
        slot->destination =
            slot->copyBuffer ? static_cast<uint8_t*>(MmMapLockedPagesSpecifyCache(static_cast<PMDL>(entry->list),
                                                                                   KernelMode, MmCached, nullptr, 0, 0))
                             : nullptr;
        slot->bytes = entry->bytes;
        slot->width = entry->width;
        slot->systemPitch = entry->systemPitch;
        r = TransferRequest(ctx, *entry, slot);
    }
    const bool accepted = AVLibDmaRequest(ctx, &r) == 0 && r.status == kDmaDone;
    // A table the engine refuses at its start is gone at once.
    const bool alive = accepted && DmaStillKnows(ctx, r.requestId);
    uint32_t cancel = 0;
    bool doneAlready = false;
    Submitted next = Submitted::kMore;
    {
        TransferLock lock(c);
        // A transfer that finished during the submit may no longer be known to the engine, so an
        // early completion counts as success even when alive is false. The id is also taken out of
        // the ring when the transfer was cancelled meanwhile.
        const bool early = accepted && TakeEarlyDone(c, r.requestId);
        const bool retry = !accepted && (r.status == kDmaNoSlot || r.status == kDmaNoInterrupt);
        if (accepted && (alive || early)) {
            *entry = AvTransferEntry{};
            ++c.nextToRun;
            if (slot->state == kAvTransferCancelled) {
                // A cancel that came during the submit could not name a DMA id yet, so it is
                // carried out here. If the transfer has already completed there is nothing left to
                // cancel. The call itself waits until the lock is released.
                if (!early) cancel = r.requestId;
                *slot = AvTransferInDma{};
            } else {
                slot->dmaId = r.requestId;
                slot->state = kAvTransferInDma;
                if (early) {
                    MarkDone(*slot);
                    doneAlready = true;
                }
            }
        } else if (retry && slot->state != kAvTransferCancelled) {
            // The engine has no room now: the transfer stays queued for the next completion.
            entry->state = kAvTransferPending;
            *slot = AvTransferInDma{};
            // Another caller asked for a look during this submit, perhaps because room came free,
            // so the same transfer is tried again at once. Otherwise the loop ends and a later
            // dispatch picks it up.
            next = c.dispatchAgain ? Submitted::kMore : Submitted::kStop;
        } else {
            // A transfer the engine cannot run is dropped rather than holding up the ones behind it.
            *entry = AvTransferEntry{};
            *slot = AvTransferInDma{};
            ++c.nextToRun;
        }
    }
    // TransferDone only noted the id of an early completion and returned without notifying the
    // client, so the notice is given here.
    if (doneAlready) CallDx(ctx, kDxIrqTransferDone);
    if (cancel) CancelDma(ctx, cancel);
    return next;
}

// Hands pending transfers to free in-DMA entries in sequence order. One
// dispatcher at a time keeps the order; another caller asks it to look again.
void Dispatch(AVLibContext* ctx) {
    AvCaptureState& c = ctx->capture;
    {
        TransferLock lock(c);
        // The running dispatcher may be in the middle of a submit without the lock. A second one
        // could then hand a later transfer to the engine first, so the newcomer leaves a mark and
        // returns.
        if (c.dispatching) {
            c.dispatchAgain = 1;
            return;
        }
        c.dispatching = 1;
    }
    for (;;) {
        const Submitted s = SubmitNext(ctx);
        if (s == Submitted::kMore) continue;
        TransferLock lock(c);
        // A caller may have queued work or freed an entry after SubmitNext looked and before this
        // lock was taken. Testing the mark under the same lock that clears dispatching keeps that
        // request from being lost.
        if (s == Submitted::kNothing && c.dispatchAgain) continue;
        c.dispatching = 0;
        return;
    }
}

void ReleaseWaiting(AVLibContext* ctx) {
    AvCaptureState& c = ctx->capture;
    {
        TransferLock lock(c);
        // Waiting transfers are whole-frame ones that arrived during field 0, and they are let go
        // when field 1 becomes current.
        if (c.port.currentField != 1) return;
        for (AvTransferEntry& w : c.waiting) {
            if (w.state != kAvTransferPending) continue;
            AvTransferEntry* q = FreeEntry(c.queue, kAvTransferQueue);
            // With the queue full, the remaining entries stay in the waiting table until a later
            // event for field 1.
            if (q == nullptr) break;
            *q = w;
            // The number is given at release and not at request time. A transfer that had to wait
            // therefore runs after those queued directly in the meantime.
            q->sequence = c.nextSequence++;
            w = AvTransferEntry{};
        }
    }
    Dispatch(ctx);
}

// Flag 0x80: the transfer leaves whichever table holds it.
uint32_t CancelTransfer(AVLibContext* ctx, uint32_t id) {
    AvCaptureState& c = ctx->capture;
    uint32_t dmaId = 0;
    {
        TransferLock lock(c);
        bool found = false;
        // The tables are searched in the order waiting, queue, in DMA, and the first match ends
        // the search. If a caller uses one id for several transfers, one call removes one of them.
        for (AvTransferEntry* table : {c.waiting, c.queue}) {
            const uint32_t count = table == c.waiting ? kAvTransferWaits : kAvTransferQueue;
            for (uint32_t i = 0; i < count && !found; ++i) {
                if (table[i].state == kAvTransferPending && table[i].id == id) {
                    table[i] = AvTransferEntry{};
                    found = true;
                }
            }
        }
        for (AvTransferInDma& s : c.inDma) {
            if (found) break;
            if (s.state == 0 || s.state == kAvTransferCancelled || s.id != id) continue;
            if (s.state == kAvTransferSubmitting) {
                // SubmitNext is working with this entry outside the lock, so it is only marked
                // here and SubmitNext clears it. Clearing it now would let another transfer take
                // the entry while the submit is still running.
                s.state = kAvTransferCancelled;
            } else {
                // Only a transfer the engine is running needs a DMA cancel. One that is already
                // done is just dropped and will not be reported by TransferStatus.
                if (s.state == kAvTransferInDma) dmaId = s.dmaId;
                s = AvTransferInDma{};
            }
            found = true;
        }
        if (!found) return kDxFailure;
    }
    if (dmaId) CancelDma(ctx, dmaId);
    Dispatch(ctx);
    return kDxOk;
}

// The line bytes and the lines of a transfer; false when the surface or
// the line range makes no sense.
bool Geometry(const DxSurface& s, const DxTransferIn& in, uint32_t* width, uint32_t* lines) {
    const uint64_t w = uint64_t{s.bitCount / 8} * s.width;
    if (w == 0 || s.pitch <= 0 || w > static_cast<uint32_t>(s.pitch) || in.endLine < in.startLine || in.endLine >= s.height) return false;
    *width = static_cast<uint32_t>(w);
    *lines = in.endLine - in.startLine + 1;
    return true;
}

// Checks a request completely, then stores it in the waiting table or the queue. Success means
// accepted and not yet moved: the client learns of the end through the transfer-done callback and
// collects the id with AVLibDxGetTransferStatus.
uint32_t Transfer(AVLibContext* ctx, const DxTransferIn& in, DxTransferOut* out) {
    AvCaptureState& c = ctx->capture;
    if (!AskDmaOnce(ctx)) return kDxFailure;
    if (in.flags & kDxTransferCancel) return CancelTransfer(ctx, in.transferId);
    if (in.surface == nullptr || in.destination == nullptr) return kDxFailure;
    const DxSurface& s = *in.surface;
    auto* list = static_cast<PMDL>(in.destination);
    uint8_t* system = static_cast<uint8_t*>(MmMapLockedPagesSpecifyCache(list, KernelMode, MmCached, nullptr, 0, 0));
    uint32_t w = 0, n = 0;
    if (system == nullptr || s.videoPortId != 0 || !Geometry(s, in, &w, &n)) return kDxFailure;
    const uint64_t listBytes = MmGetMdlByteCount(list);
    if (listBytes < uint64_t{w} * n) return kDxFailure;
    const auto pitch = static_cast<uint32_t>(s.pitch);
    const uint32_t half = s.height / 2;
    const AvCapturePort& port = c.port;

    uint32_t polarity = port.currentField ? 1 : 0;
    uint32_t moved = n;
    bool fieldWise = false;
    const bool vbi = s.fourCC == kDxFourCCVbi;
    if (vbi) {
        if ((port.flags & kAvPortSingleField) || port.videoCount != 3) polarity ^= 1;
    } else {
        fieldWise = (port.flags & kAvPortFlipFix) || (s.overlayFlags & kDxOverlayFieldWise);
        if (ctx->interfaces.transferLineLimit && n > kAvTransferLineLimit) moved = kAvTransferLineLimit;
    }
    // A field-wise transfer of more than half the surface needs both fields, so during field 0 it
    // is held back until field 1. With height 480, a request for 480 lines waits and one for 240
    // lines does not.
    const bool waits = fieldWise && half < n && port.currentField == 0;

    AvTransferEntry e{};
    e.bytes = w * moved;
    e.id = in.transferId;
    e.list = list;
    e.width = w;
    // The caller's buffer is taken to use the surface pitch if it has room for that, and to be
    // packed otherwise. For 240 lines of 1440 bytes and pitch 2048, a list of 491520 bytes gives
    // 2048 per line, while one of 345600 bytes gives 1440.
    e.systemPitch = listBytes / n >= pitch ? pitch : w;
    e.localPitch = pitch;
    uint64_t source = uint64_t{pitch} * in.startLine;
    if (vbi && (port.flags & kAvPortVbiPairs) && port.currentField && s.height > kVbiHeightForMove &&
        !ctx->options.disableSwFlipFix)
        source += uint64_t{half} * pitch;
    if (fieldWise && half >= n) {
        e.localPitch = pitch * 2;
        if (polarity && ctx->interfaces.fieldMode == 1) source += pitch;
    }
    uint32_t offset = 0;
    if (!LocalOffset(ctx, s.surfaceOffset, &offset)) return kDxFailure;
    source += offset;
    // Every line read lies in video memory, every byte written in the caller's
    // buffer (or the copy buffer), and the engine can run the table.
    const uint64_t lastLine = uint64_t{moved - 1};
    const bool systemLines = e.width != e.systemPitch;
    const bool lineMode = systemLines || e.localPitch != w || ctx->options.useWidthAndPitchAlways;
    const uint64_t span = lastLine * e.systemPitch + w;
    // The sum is formed in 64 bits, so large pitches and line numbers cannot wrap past the memory
    // size. The last line counts with its width and not its full pitch, so a transfer may end
    // exactly at the end of memory.
    if (source == 0 || source + lastLine * e.localPitch + w > ctx->localMemorySize) return kDxFailure;
    if (lineMode && w > kMaxDmaLine) return kDxFailure;
    if (c.copyBuffers[0] && span > kAvCopyBufferBytes) return kDxFailure;
    // Which in-DMA entry will run the transfer is not known until dispatch, so the list must fit
    // with each copy buffer's page offset. The first buffer stands for the rest because
    // AvCaptureBuildCopyBuffers sets them together or clears them together.
    for (uint32_t i = 0; i < kAvTransfersInDma; ++i) {
        const auto base = reinterpret_cast<uintptr_t>(c.copyBuffers[0] ? c.copyBuffers[i] : system);
        if (ListPieces(base, e.bytes, w, e.systemPitch, systemLines) > kMaxListEntries) return kDxFailure;
    }
    e.source = static_cast<uint32_t>(source);
    e.state = kAvTransferPending;

    out->bufferPolarity = polarity;
    {
        TransferLock lock(c);
        AvTransferEntry* place = waits ? FreeEntry(c.waiting, kAvTransferWaits) : FreeEntry(c.queue, kAvTransferQueue);
        if (place == nullptr) return kDxFailure;
        // A waiting transfer gets no number here, since ReleaseWaiting numbers it when it moves it
        // to the queue.
        if (!waits) e.sequence = c.nextSequence++;
        *place = e;
    }
    if (!waits) Dispatch(ctx);
    return kDxOk;
}

// Reports one finished transfer per call, in table order and not in order of completion, and fails
// when there is none. A client should call it until it fails, because unreported transfers keep
// their in-DMA entries occupied.
uint32_t TransferStatus(AVLibContext* ctx, DxTransferStatusOut* out) {
    AvCaptureState& c = ctx->capture;
    {
        TransferLock lock(c);
        AvTransferInDma* done = nullptr;
        for (AvTransferInDma& s : c.inDma)
            if (s.state == kAvTransferDone) {
                done = &s;
                break;
            }
        if (done == nullptr) return kDxFailure;
        out->transferId = done->id;
        *done = AvTransferInDma{};
    }
    // The entry just freed may be what a pending transfer was waiting for.
    Dispatch(ctx);
    return kDxOk;
}

// ---- flips ----

// The first of `registers` that holds `address`, or 0.
uint32_t RegisterHolding(AVLibContext* ctx, const uint32_t* registers, uint32_t count, uint32_t address) {
    for (uint32_t i = 0; i < count; ++i)
        if (AvReadRegister(ctx, registers[i]) == address) return registers[i];
    return 0;
}

uint32_t FlipOne(AVLibContext* ctx, const DxFlipVideoPortIn& in, bool video) {
    const AvCapturePort& port = ctx->capture.port;
    const uint32_t origin = in.videoPort->originOffset;
    const uint32_t compared = in.current->surfaceOffset + origin;
    const uint32_t pairFlag = video ? kAvPortVideoPairs : kAvPortVbiPairs;
    const bool paired = (port.flags & pairFlag) != 0;
    uint32_t reg;
    if (video) {
        static constexpr uint32_t kOrder[] = {kVideo0, kVideo0Even, kVideo1, kVideo1Even};
        // A paired port picks the register from the current field. Otherwise the registers are
        // searched for the current surface's address, and finding none counts as success without a
        // write.
        reg = paired ? (port.currentField ? kVideo0 : kVideo0Even) : RegisterHolding(ctx, kOrder, 4, compared);
    } else {
        static constexpr uint32_t kOrder[] = {kVbi0, kVbi1};
        reg = paired ? (port.currentField ? kVbi0 : kVbi1) : RegisterHolding(ctx, kOrder, 2, compared);
    }
    if (reg == 0) return kDxOk;
    if (!FlipFixOn(ctx)) {
        AvWriteRegister(ctx, reg,
                        static_cast<uint32_t>(in.target->surfaceOffset + origin + ctx->frameBufferPhysical));
        return kDxOk;
    }
    uint32_t current = 0, target = 0;
    if (!PhysicalOf(ctx, uint64_t{in.current->surfaceOffset} + origin, &current) ||
        !PhysicalOf(ctx, uint64_t{in.target->surfaceOffset} + origin, &target))
        return kDxFailure;
    if (!paired) return kDxOk;
    if (video) {
        // The distance between the two registers is read before either is written, since it could
        // not be recovered afterwards. With 0x1000 and 0x1800 the gap is 0x800, so a new base of
        // 0x5000 puts the even field at 0x5800.
        const uint32_t gap = AvReadRegister(ctx, kVideo0Even) - AvReadRegister(ctx, kVideo0);
        AvWriteRegister(ctx, kVideo0, current);
        AvWriteRegister(ctx, kVideo0Even, current + gap);
        return kDxOk;
    }
    const uint32_t half = in.current->height / 2;
    // The second field starts halfway down the surface, so each half must hold all the VBI lines.
    // With height 24 and pitch 2048 the second register lies 12 * 2048 = 24576 bytes after the
    // first.
    if (half < in.videoPort->vbiHeight) return kDxFailure;
    AvWriteRegister(ctx, kVbi0, current);
    AvWriteRegister(ctx, kVbi1, current + half * static_cast<uint32_t>(in.current->pitch));
    return kDxOk;
}

// ---- operation frame ----

template <typename In, typename Out>
struct Call {
    AVLibContext* ctx;
    In* in;
    Out* out;
};

// The context and the records an operation needs; false for any missing.
template <typename In, typename Out>
bool Take(void* ext, void* input, void* output, bool needIn, bool needOut, Call<In, Out>* call) {
    call->ctx = ContextOf(ext);
    call->in = static_cast<In*>(input);
    call->out = static_cast<Out*>(output);
    return call->ctx && (!needIn || call->in) && (!needOut || call->out);
}

}  // namespace

uint32_t AvStartCapture(AVLibContext* ctx) {
    AvCaptureState& c = ctx->capture;
    // The port description outlives the restart, while the client handles, tables and copy buffers
    // are reset. This must not run while interrupts or transfers are active, because the lock
    // itself is wiped and initialised anew.
    const AvCapturePort port = c.port;
    c = AvCaptureState{};
    c.port = port;
    c.port.currentVideo = c.port.currentVbi = kAvNoIndex;
    KeInitializeSpinLock(&c.lock);
    c.dmaAvailable = kAsked;
    ctx->interfaces.transferLineLimit = 0;
    return kAvStarted;
}

void AvCaptureBuildCopyBuffers(AVLibContext* ctx) {
    AvCaptureState& c = ctx->capture;
    // Memory kinds count from 1 and placements from 0, so kind 4 is found at index 3.
    const AvPlacement& area = ctx->placements[kAvMemCapture - 1];
    // An area too small for a full set of copy buffers is not used at all, since each in-DMA entry
    // owns the buffer with its own index.
    const bool room = area.address && uint64_t{area.size} >= uint64_t{kAvCopyBufferBytes} * kAvTransfersInDma;
    const bool use = ctx->options.useAgpMemcpyForVidCap && room;
    {
        TransferLock lock(c);
        for (uint32_t i = 0; i < kAvTransfersInDma; ++i)
            c.copyBuffers[i] = use ? area.address + uint64_t{kAvCopyBufferBytes} * i : nullptr;
    }
    ctx->interfaces.transferLineLimit = 0;
    if (ctx->options.outDebugRegistry) {
        // The value is first written as 0 and then replaced if the buffers are in use, so an old
        // value from an earlier start does not remain.
        AvWriteRegistryDword(ctx, "AVLIB", "ROUsingAGPMemcpyForVidCap", 0);
        if (use) AvWriteRegistryDword(ctx, "AVLIB", "ROUsingAGPMemcpyForVidCap", ctx->options.useAgpMemcpyForVidCap);
    }
}

void AvCapturePortChanged(AVLibContext* ctx) {
    // A new port description can change which buffer and VBI events matter, so the clients are
    // chosen again. With no DirectX sources enabled there is nothing to adjust.
    if (ctx != nullptr && ctx->capture.dxSources) RegisterCaptureClients(ctx);
}

uint32_t AVLibDxGetIrqInfo(void* ext, void* input, void* output) {
    Call<void, DxGetIrqInfoOut> call;
    if (!Take(ext, input, output, false, true, &call)) return kDxFailure;
    call.out->flags = 1;
    return kDxOk;
}

uint32_t AVLibDxEnableIrq(void* ext, void* input, void* output) {
    Call<DxEnableIrqIn, void> call;
    if (!Take(ext, input, output, true, false, &call)) return kDxFailure;
    AVLibContext* ctx = call.ctx;
    AvCaptureState& c = ctx->capture;
    const DxEnableIrqIn& in = *call.in;
    // Switching everything off needs no callback, so a source word of 0 is accepted with null
    // pointers.
    if (in.sources && (in.callback == nullptr || in.callbackData == nullptr)) return kDxFailure;
    const uint32_t before = c.dxSources;
    // The callback is stored before any client is registered, so an interrupt that follows at once
    // already finds it.
    c.dxSources = in.sources;
    c.dxCallback = in.sources ? in.callback : nullptr;
    c.dxCallbackData = in.sources ? in.callbackData : nullptr;
    if (in.sources & kDxIrqDisplayVsync) RegisterClient(ctx, kDisplayVsync, &c.vsyncHandle);
    else UnregisterClient(ctx, kDisplayVsync, &c.vsyncHandle);
    // The capture clients are rebuilt only when the video-port bit changes. Changes of the port
    // itself reach them through AvCapturePortChanged.
    if ((before ^ in.sources) & kDxIrqVideoPortVsync) RegisterCaptureClients(ctx);
    return kDxOk;
}

uint32_t AVLibDxSkipNextField(void* ext, void* input, void* output) {
    Call<DxSkipNextFieldIn, void> call;
    return Take(ext, input, output, true, false, &call) ? kDxOk : kDxFailure;
}

uint32_t AVLibDxBobNextField(void* ext, void* input, void* output) {
    Call<DxBobNextFieldIn, void> call;
    return Take(ext, input, output, true, false, &call) ? kDxOk : kDxFailure;
}

uint32_t AVLibDxSetState(void* ext, void* input, void* output) {
    Call<DxSetStateIn, DxSetStateOut> call;
    if (!Take(ext, input, output, true, true, &call) || call.in->surface == nullptr) return kDxFailure;
    const uint32_t flags = call.in->surface->overlayFlags;
    // The call fails if the surface does not say whether it autoflips, and the output is then left
    // unwritten.
    if (!(flags & kDxOverlayAutoflipKnown)) return kDxFailure;
    call.out->softwareAutoflip = (flags & kDxOverlayAutoflip) ? 1 : 0;
    return kDxOk;
}

uint32_t AVLibDxLock(void* ext, void* input, void* output) {
    Call<DxLockIn, DxLockOut> call;
    if (!Take(ext, input, output, true, true, &call) || call.in->surface == nullptr) return kDxFailure;
    call.out->surfacePointer = call.in->surface->lockPointer;
    return kDxOk;
}

uint32_t AVLibDxFlipOverlay(void* ext, void* input, void* output) {
    Call<DxFlipOverlayIn, void> call;
    if (!Take(ext, input, output, true, false, &call) || !call.in->current || !call.in->target) return kDxFailure;
    const DxSurface& target = *call.in->target;
    if (target.overlayFlags & kDxOverlayNoFlip) return kDxOk;
    // The overlay buffer that shows the current surface is found by its register value. If none
    // holds it, nothing is written and the flip still succeeds.
    if (uint32_t reg = RegisterHolding(call.ctx, kOverlayBuffers, 4, call.in->current->overlayOffset))
        AvWriteRegister(call.ctx, reg, target.overlayOffset);
    return kDxOk;
}

uint32_t AVLibDxFlipVideoPort(void* ext, void* input, void* output) {
    Call<DxFlipVideoPortIn, void> call;
    if (!Take(ext, input, output, true, false, &call)) return kDxFailure;
    const DxFlipVideoPortIn& in = *call.in;
    if (!in.videoPort || !in.current || !in.target || in.videoPort->id != 0) return kDxFailure;
    // Video goes first, and if it fails the VBI flip is not attempted. If VBI fails, a video flip
    // already made stays in place.
    if ((in.flags & kDxFlipVideo) && FlipOne(call.ctx, in, true) != kDxOk) return kDxFailure;
    if ((in.flags & kDxFlipVbi) && FlipOne(call.ctx, in, false) != kDxOk) return kDxFailure;
    return kDxOk;
}

uint32_t AVLibDxGetPolarity(void* ext, void* input, void* output) {
    Call<DxVideoPortIn, DxPolarityOut> call;
    if (!Take(ext, input, output, true, true, &call) || !call.in->videoPort || call.in->videoPort->id != 0)
        return kDxFailure;
    call.out->polarity = (AvReadRegister(call.ctx, kFieldStatus) & kStatusPolarity) ? 0 : 1;
    return kDxOk;
}

uint32_t AVLibDxGetCurrentAutoflip(void* ext, void* input, void* output) {
    Call<DxVideoPortIn, DxAutoflipOut> call;
    if (!Take(ext, input, output, true, true, &call) || !call.in->videoPort || call.in->videoPort->id != 0)
        return kDxFailure;
    const AvCapturePort& port = call.ctx->capture.port;
    const bool videoCurrent = port.currentVideo != kAvNoIndex;
    if (videoCurrent) {
        // Gives the buffer that follows the current one, wrapping at the count. With two buffers
        // and index 1 current, next is 2 and becomes 0. A count above 4 is not wrapped. While an
        // index is kAvNoIndex its output field is left untouched, so callers should set it
        // beforehand.
        const uint32_t next = port.currentVideo + 1;
        call.out->videoIndex = next == port.videoCount && port.videoCount <= 4 ? 0 : next;
    }
    if (port.currentVbi != kAvNoIndex) {
        const uint32_t next = port.currentVbi + 1;
        // While video is current, the VBI index wraps only for counts up to 2. Without a current
        // video index it wraps for counts up to 4.
        const uint32_t most = videoCurrent ? 2 : 4;
        call.out->vbiIndex = next == port.vbiCount && port.vbiCount <= most ? 0 : next;
    }
    return kDxOk;
}

uint32_t AVLibDxGetPreviousAutoflip(void* ext, void* input, void* output) {
    Call<DxVideoPortIn, DxAutoflipOut> call;
    if (!Take(ext, input, output, true, true, &call) || !call.in->videoPort || call.in->videoPort->id != 0)
        return kDxFailure;
    const AvCapturePort& port = call.ctx->capture.port;
    if (port.currentVideo != kAvNoIndex) call.out->videoIndex = port.currentVideo;
    if (port.currentVbi != kAvNoIndex) call.out->vbiIndex = port.currentVbi;
    return kDxOk;
}

uint32_t AVLibDxTransfer(void* ext, void* input, void* output) {
    Call<DxTransferIn, DxTransferOut> call;
    // Both records are required even for a cancel, although a cancel writes nothing to the output.
    if (!Take(ext, input, output, true, true, &call)) return kDxFailure;
    return Transfer(call.ctx, *call.in, call.out);
}

uint32_t AVLibDxGetTransferStatus(void* ext, void* input, void* output) {
    Call<void, DxTransferStatusOut> call;
    if (!Take(ext, input, output, false, true, &call)) return kDxFailure;
    return TransferStatus(call.ctx, call.out);
}
