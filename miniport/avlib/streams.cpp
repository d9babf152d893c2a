// The capture stream. Event routines hang off the capture port's interrupt
// sources through short-form clients; transfers go straight to the DMA
// engine's channel 0 with the caller's own completion routine.
#include "miniport/avlib/streams.h"

#include "miniport/avlib/context.h"
#include "miniport/avlib/frame.h"

using namespace avlib;

namespace {

// Manages one capture stream through the AvStreamState in the context. AVLibStreamOpen gives out
// the handle, and AVLibStreamControl refuses a request that does not carry it. An events request
// stores the caller's routine and registers sources with AvStreamInterruptClient as callback; when
// a source fires, that client reads its address register, works out the field and calls the stored
// routine. AvStartStreams must run before the first open, because it seeds the counter that
// handles are made from.
constexpr uint32_t kCaptureSourcesWanted = 0x7500;
constexpr uint32_t kDmaCanMoveToMemory = 0x10;
constexpr uint32_t kCaptureControl = 0x950;
constexpr uint32_t kFieldStatus = 0x970;
constexpr uint32_t kFieldPolarity = 0x20;

// Port flags the stream reads.
constexpr uint32_t kPortEventsAllowed = 0x1, kPortSingleField = 0x10, kPortVbi = 0x20, kPortFieldSource = 0x40,
                   kPortFlipFix = 0x1000, kPortFieldModeA = 0x2000, kPortFieldModeB = 0x4000;
// Field kinds.
constexpr uint32_t kField10 = 0x10, kField20 = 0x20, kField40 = 0x40;

bool StreamsOff(const AVLibContext* ctx) { return AvFeatureOff(ctx, kAvOffStreams); }

// The counter and the handle given out are the same number: from 0x696A the first handle is
// 0x696C, then 0x696E. At 0xFFFFFFFE or 0xFFFFFFFF a step of 2 would wrap to 0 or 1, so it
// restarts at kAvStreamWrapHandle; 0 must not come out because it marks a closed stream.
uint32_t NextHandle(AvStreamState& s) {
    const uint32_t counter = s.handleCounter;
    s.handleCounter = counter == 0xFFFFFFFFu || counter == 0xFFFFFFFEu ? kAvStreamWrapHandle : counter + 2;
    return s.handleCounter;
}

// A short-form registration of the stream's client: its handle, or 0.
uint32_t RegisterSource(AVLibContext* ctx, uint32_t source) {
    AVLibInterruptRequest q{};
    q.operation = kIrqRegister;
    q.sourceId = source;
    q.kind = 1;
    q.callback = &AvStreamInterruptClient;
    q.userContext = ctx;
    if (AVLibRequestInterrupt(ctx, &q) != kStatusSuccess || q.status != kIrqDone) return 0;
    return q.handle;
}

// The handle is zeroed whatever the engine answers, so a second call for the same slot does
// nothing. That lets the drop functions run over slots that were never registered.
void UnregisterSource(AVLibContext* ctx, uint32_t source, uint32_t& handle) {
    if (handle == 0) return;
    AVLibInterruptRequest q{};
    q.operation = kIrqUnregister;
    q.sourceId = source;
    q.handle = handle;
    AVLibRequestInterrupt(ctx, &q);
    handle = 0;
}

void DropVideo(AVLibContext* ctx) {
    AvStreamState& s = ctx->streams;
    for (uint32_t i = 0; i < 4; ++i) UnregisterSource(ctx, kAvStreamVideoSources[i], s.videoHandles[i]);
    s.videoRoutine = nullptr;
    s.videoContext = nullptr;
}

void DropVbi(AVLibContext* ctx) {
    AvStreamState& s = ctx->streams;
    for (uint32_t i = 0; i < 2; ++i) UnregisterSource(ctx, kAvStreamVbiSources[i], s.vbiHandles[i]);
    s.vbiRoutine = nullptr;
    s.vbiContext = nullptr;
}

// Registers source i of the video sources; false (routine dropped) when
// the interrupt engine refuses it. Registrations made before stay.
bool RegisterVideo(AVLibContext* ctx, uint32_t i) {
    AvStreamState& s = ctx->streams;
    s.videoHandles[i] = RegisterSource(ctx, kAvStreamVideoSources[i]);
    if (s.videoHandles[i] != 0) return true;
    s.videoRoutine = nullptr;
    s.videoContext = nullptr;
    return false;
}

uint32_t VideoEvents(AVLibContext* ctx, const AVLibStreamRequest* r) {
    AvStreamState& s = ctx->streams;
    const AvCapturePort& port = ctx->capture.port;
    auto routine = reinterpret_cast<AVLibStreamEventRoutine>(r->routine);
    if (routine == nullptr) {
        DropVideo(ctx);
        return kStatusSuccess;
    }
    if (!(port.flags & kPortSingleField)) return kStatusNoContext;
    // With kPortFieldSource set, source 0x4000 alone carries the video events; otherwise slots 1
    // to 3 do. Each path refuses a second registration while its own handles are set, so a caller
    // must send a null routine before installing another.
    if (port.flags & kPortFieldSource) {
        if (s.videoHandles[0] != 0) return kStatusNoContext;
        // Stored before the source is registered, because an interrupt may arrive as soon as the
        // registration is made and the client drops events that find no routine.
        s.videoRoutine = routine;
        s.videoContext = r->context;
        if (!RegisterVideo(ctx, 0)) return kStatusNoContext;
        AvWriteRegister(ctx, kCaptureControl, (AvReadRegister(ctx, kCaptureControl) & ~3u) | 1u);
        return kStatusSuccess;
    }
    if (s.videoHandles[1] | s.videoHandles[2] | s.videoHandles[3]) return kStatusNoContext;
    s.videoRoutine = routine;
    s.videoContext = r->context;
    // Bits 0, 8 and 16 of port.start choose sources 0x100, 0x200 and 0x400: a start of 0x10001
    // registers 0x100 and 0x400, but only 0x400 when kPortFlipFix is set. If no source is chosen,
    // nothing is registered and the request still succeeds.
    const bool wanted[4] = {false, (port.start & 0x1) && !(port.flags & kPortFlipFix), (port.start & 0x100) != 0,
                            (port.start & 0x10000) != 0};
    for (uint32_t i = 1; i < 4; ++i)
        if (wanted[i] && !RegisterVideo(ctx, i)) return kStatusNoContext;
    return kStatusSuccess;
}

uint32_t VbiEvents(AVLibContext* ctx, const AVLibStreamRequest* r) {
    AvStreamState& s = ctx->streams;
    auto routine = reinterpret_cast<AVLibStreamEventRoutine>(r->routine);
    if (routine == nullptr) {
        DropVbi(ctx);
        return kStatusSuccess;
    }
    if (!(ctx->capture.port.flags & kPortVbi) || s.vbiHandles[0] || s.vbiHandles[1]) return kStatusNoContext;
    s.vbiRoutine = routine;
    s.vbiContext = r->context;
    for (uint32_t i = 0; i < 2; ++i) {
        s.vbiHandles[i] = RegisterSource(ctx, kAvStreamVbiSources[i]);
        if (s.vbiHandles[i] == 0) {
            DropVbi(ctx);  // the pair goes together
            return kStatusNoContext;
        }
    }
    return kStatusSuccess;
}

uint32_t EventRoutines(AVLibContext* ctx, const AVLibStreamRequest* r) {
    // A null routine means removal, so it passes without a context and whatever the port flags
    // say; installing one needs both a context and kPortEventsAllowed.
    if (r->routine != nullptr && (r->context == nullptr || !(ctx->capture.port.flags & kPortEventsAllowed)))
        return kStatusNoContext;
    // One request may name both kinds. Video goes first and a refusal there ends the request
    // before VBI is touched, while a VBI refusal leaves the video routine installed. With neither
    // flag the request succeeds and changes nothing.
    if (r->flags & kStreamFlagVideo) {
        const uint32_t result = VideoEvents(ctx, r);
        if (result != kStatusSuccess) return result;
    }
    if (r->flags & kStreamFlagVbi) return VbiEvents(ctx, r);
    return kStatusSuccess;
}

uint32_t Transfer(AVLibContext* ctx, const AVLibStreamRequest* r) {
    if (!(r->flags & kStreamFlagTransfer) || r->routine == nullptr || r->context == nullptr || r->byteCount == 0 ||
        r->source == 0 || r->destination == 0)
        return kStatusNoContext;
    DmaRequest q{};
    q.operation = kDmaSubmit;
    q.kind = kDmaFromLocal;
    q.flags = kDmaUsualFlags;
    q.completion = reinterpret_cast<DmaRoutine>(r->routine);
    q.userContext = r->context;
    q.source = r->source;
    q.destination = r->destination;
    q.byteCount = r->byteCount;
    // A refusal in the status word means no completion will come: the caller must hear it.
    if (AVLibDmaRequest(ctx, &q) != kStatusSuccess || q.status != kDmaDone) return kStatusNoContext;
    return kStatusSuccess;
}

// Adjusting needs a base word, and nothing sets one.
uint32_t Adjust(const AVLibStreamRequest* r) {
    if (r->source == 0 || r->destination == 0) return kStatusNoContext;
    return kStatusNotSupported;
}

// The field kind of a buffer event: 0x40 with the flip fix, else the mode
// bit's kind, else the other one.
uint32_t BufferField(uint32_t flags, uint32_t modeBit, uint32_t modeField, uint32_t otherField) {
    if (flags & kPortFlipFix) return kField40;
    return (flags & modeBit) ? modeField : otherField;
}

}  // namespace

uint32_t AvStartStreams(AVLibContext* ctx) {
    AvStreamState& s = ctx->streams;
    s = AvStreamState{};
    s.handleCounter = kAvStreamFirstCounter;
    return kAvStarted;
}

uint32_t AVLibStreamOpen(AVLibContext* ctx, void* request) {
    auto* r = static_cast<AVLibStreamOpenRequest*>(request);
    if (ctx == nullptr || r == nullptr) return kStatusInvalidHandle;
    if (StreamsOff(ctx)) return kStatusUnsuccessful;
    AvStreamState& s = ctx->streams;
    switch (r->operation) {
    // A query needs no open handle. A capability the engines do not confirm leaves its bit clear
    // and the query still succeeds, so callers must look at the bits and not at the result.
    case kStreamQuery: {
        if (r->stream != 0) return kStatusNoContext;
        r->capability = 0;
        DmaRequest dma{};
        dma.operation = kDmaCapabilities;
        if (AVLibDmaRequest(ctx, &dma) == kStatusSuccess && dma.status == kDmaDone && (dma.kind & kDmaFromLocal) &&
            (dma.flags & kDmaCanMoveToMemory))
            r->capability |= kStreamCanMoveVideo;
        AVLibInterruptRequest irq{};
        irq.operation = kIrqReadGroup0;
        // The wanted mask 0x7500 is sources 0x100, 0x400, 0x1000, 0x2000 and 0x4000 together; one
        // of them in the group is enough.
        if (AVLibRequestInterrupt(ctx, &irq) == kStatusSuccess && irq.status == kIrqDone &&
            (irq.sourceId & kCaptureSourcesWanted))
            r->capability |= kStreamHasCaptureSources;
        return kStatusSuccess;
    }
    case kStreamOpen:
        if (r->stream != 0 || s.handle != 0) return kStatusNoContext;
        s.handle = NextHandle(s);
        r->handle = s.handle;
        return kStatusSuccess;
    case kStreamClose:
        // A closed stream's handle is 0, so a request carrying 0 would match it; zero is therefore
        // refused as well.
        if (r->handle == 0 || r->handle != s.handle) return kStatusInvalidHandle;
        // A driver that closes with its routines still in place would be
        // called after it let go of them: the stream takes them down.
        DropVideo(ctx);
        DropVbi(ctx);
        s.handle = 0;
        r->handle = 0;
        return kStatusSuccess;
    default:
        return kStatusSuccess;
    }
}

uint32_t AVLibStreamControl(AVLibContext* ctx, void* request) {
    auto* r = static_cast<AVLibStreamRequest*>(request);
    if (ctx == nullptr || r == nullptr) return kStatusInvalidHandle;
    if (StreamsOff(ctx)) return kStatusUnsuccessful;
    if (r->handle == 0 || r->handle != ctx->streams.handle) return kStatusNoContext;
    switch (r->operation) {
    case kStreamEvents: return EventRoutines(ctx, r);
    case kStreamTransfer: return Transfer(ctx, r);
    case kStreamAdjust: return Adjust(r);
    default: return kStatusNoContext;
    }
}

// Each source has its own address register and field rule. Source 0x100 with port flags 0x2010
// reads register 0x920 and reports kField10 as a video event; without kPortSingleField it would be
// a VBI event. A source not listed here is ignored.
void AvStreamInterruptClient(void* context, AVLibInterruptInfo* info) {
    auto* ctx = static_cast<AVLibContext*>(context);
    if (ctx == nullptr || info == nullptr) return;
    const uint32_t pf = ctx->capture.port.flags;
    const uint32_t videoOrVbi = (pf & kPortSingleField) ? kStreamEventVideo : kStreamEventVbi;
    uint32_t reg = 0, field = 0, kind = 0;
    switch (info->sourceId) {
    case 0x100: reg = 0x920, field = BufferField(pf, kPortFieldModeA, kField10, kField20), kind = videoOrVbi; break;
    case 0x200: reg = 0x928, field = BufferField(pf, kPortFieldModeB, kField20, kField10), kind = videoOrVbi; break;
    case 0x400: reg = 0x924, field = BufferField(pf, kPortFieldModeA, kField10, kField20), kind = videoOrVbi; break;
    case 0x800: reg = 0x924, field = BufferField(pf, kPortFieldModeB, kField20, kField10), kind = videoOrVbi; break;
    case 0x1000: reg = 0x93C, field = kField20, kind = kStreamEventVbi; break;
    case 0x2000: reg = 0x940, field = kField10, kind = kStreamEventVbi; break;
    case 0x4000:
        reg = 0x96C, kind = kStreamEventVideo;
        // The flip fix wins over both mode bits, and mode B over mode A; the status register is
        // read only when none of the three is set.
        if (pf & kPortFlipFix) field = kField40;
        else if (pf & kPortFieldModeB) field = kField20;
        else if (pf & kPortFieldModeA) field = kField10;
        else field = (AvReadRegister(ctx, kFieldStatus) & kFieldPolarity) ? kField20 : kField10;
        break;
    default: return;
    }
    AVLibStreamEvent event{};
    event.size = sizeof(AVLibStreamEvent);
    event.flags = kind | field | kStreamEventHasField;
    const uint32_t address = AvReadRegister(ctx, reg);
    // An address of 0 does not suppress the event: it is delivered without kStreamEventHasAddress,
    // so a routine must test that flag before it uses the address.
    if (address != 0) {
        event.flags |= kStreamEventHasAddress;
        event.address = address;
    }
    const AvStreamState& s = ctx->streams;
    // The event is a local, so a routine that needs it later must copy it before returning. With
    // no matching routine installed the event is dropped.
    if ((event.flags & kStreamEventVideo) && s.videoRoutine) s.videoRoutine(s.videoContext, &event);
    else if ((event.flags & kStreamEventVbi) && s.vbiRoutine) s.vbiRoutine(s.vbiContext, &event);
}
