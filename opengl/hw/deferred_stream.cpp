#include "opengl/hw/deferred_stream.h"

#include <cstring>

#include "opengl/shell/command_buffer.h"
#include "opengl/shell/errorlog.h"
#include "opengl/shell/glcontext.h"

namespace {

// Words a full-state emission may differ by between the side buffer and a
// fresh main block: the side buffer stops this much short, so that what it
// captured always fits into a fresh block after that block's own full state.
constexpr uint32_t kFullStateSlackWords = 256;
// Room behind the side buffer's end, as behind a command block's.
constexpr uint32_t kSideTailBytes = kBlockTailReserve;

uint32_t* SideStart(GLContext* context) {
    const auto raw = reinterpret_cast<uintptr_t>(context->deferredSideBuffer);
    return reinterpret_cast<uint32_t*>((raw + kDeferredSideAlign - 1) & ~uintptr_t{kDeferredSideAlign - 1});
}

// The five words the capture trades with the command buffer.
void Exchange(GLContext* context) {
    CommandBuffer& cb = context->cb;
    DeferredStreamWords& s = context->deferredStream;
    std::swap(cb.start, s.start);
    std::swap(cb.cursor, s.cursor);
    std::swap(cb.end, s.end);
    std::swap(cb.lastFlushed, s.batchStart);
    std::swap(context->freeSpace, s.freeSpace);
}

size_t Words(const uint32_t* from, const uint32_t* to) {
    return from && to > from ? static_cast<size_t>(to - from) : 0;
}

// The whole hardware state written again into the stream now being
// written: the register words the other stream set are not in this one's
// chip state (the chip runs the main stream's words before the captured
// ones, and the captured ones leave their own state behind).
void RestateHardware(GLContext* context) {
    if (!context->backend.emitFullState || !context->cb.cursor) return;
    context->fullStateFlag = 1;
    context->backend.emitFullState(context);
    context->freeSpace = icdComputeFreeSpace(context->cb.cursor, context->cb.end);
}

// Appends the pending words (or, with `keep` false, drops them) and hands
// back the set-aside DMA buffer; `restate` writes the full state behind
// appended words for the main stream's words that follow.
void Append(GLContext* context, bool restate, bool keep);

}  // namespace

void hwBeginDeferredStream(GLContext* context) {
    if (!context->options.deferredStream || context->deferredStreamBytes[0]) return;
    if (context->deferredStreamBytes[1]) hwFlushDeferredStream(context);
    if (!context->deferredSideBuffer) {
        context->deferredSideBuffer = context->ws.allocZeroed(kDeferredSideBytes + kDeferredSideAlign + kSideTailBytes);
        if (!context->deferredSideBuffer) return;
    }
    CommandBuffer& cb = context->cb;
    DeferredStreamWords& s = context->deferredStream;
    const size_t mainWords = cb.start ? Words(cb.start, cb.end) : (kCommandBlockBytes - kBlockTailReserve) / 4;
    s.start = s.cursor = SideStart(context);
    s.end = s.start + kDeferredSideBytes / 4;
    s.batchStart = s.cursor;
    s.freeSpace = 0;
    Exchange(context);
    if (context->backend.beginDeferredStreamHook) context->backend.beginDeferredStreamHook(context);
    if (context->backend.beginDeferredStreamHook2) context->backend.beginDeferredStreamHook2(context);
    icdResetCommandSpace(context, 0);
    // Never capture more than a fresh main block takes behind its own full
    // state: the words are appended whole or not at all.
    const size_t head = Words(cb.start, cb.cursor);
    const size_t usable = mainWords > head + kFullStateSlackWords ? mainWords - head - kFullStateSlackWords : 0;
    if (usable < Words(cb.start, cb.end)) cb.end = cb.start + usable;
    if (context->backend.emitFullState) context->freeSpace = icdComputeFreeSpace(cb.cursor, cb.end);
    context->deferredStreamBytes[0] = 1;
}

void hwEndDeferredStream(GLContext* context) {
    if (!context->deferredStreamBytes[0]) return;
    Exchange(context);
    if (context->backend.endDeferredStreamHook) context->backend.endDeferredStreamHook(context);
    context->deferredStreamBytes[0] = 0;
    context->deferredStreamBytes[1] = 1;
    RestateHardware(context);
}

void hwFlushDeferredStream(GLContext* context) { Append(context, true, true); }

namespace {

void Append(GLContext* context, bool restate, bool keep) {
    if (context->deferredStreamBytes[0] || !context->deferredStreamBytes[1]) return;
    context->deferredStreamBytes[1] = 0;
    DeferredStreamWords& s = context->deferredStream;
    CommandBuffer& cb = context->cb;
    const size_t words = Words(s.start, s.cursor);
    uint32_t* placed = nullptr;
    if (keep && words != 0 && words <= kDeferredSideBytes / 4 && !context->options.deferredStreamDiscard && cb.cursor) {
        // Appended only where they fit: a main buffer short of room is
        // submitted first, and the words open the next one.
        if (Words(cb.cursor, cb.end) < words) icdFlushCommandBuffer(context);
        if (cb.cursor && Words(cb.cursor, cb.end) >= words) {
            std::memcpy(cb.cursor, s.start, words * 4);
            placed = cb.cursor;
            cb.cursor += words;
            if (context->backend.emitFullState) context->freeSpace = icdComputeFreeSpace(cb.cursor, cb.end);
        } else {
            icdLogErrorF("deferred stream: %zu captured words dropped, no room in the command buffer", words);
        }
    }
    if (context->backend.deferredStreamAppended)
        context->backend.deferredStreamAppended(context, s.start, static_cast<uint32_t>(words), placed);
    s.cursor = s.start;
    hwGiveBackDmaRecord(context, &s.setAsideDma, context->device.dmaRetireFlag ? kHwDmaRetiredWithFlag : kHwDmaRetired,
                        true);
    if (placed && restate) RestateHardware(context);
}

}  // namespace

void hwFinishDeferredStream(GLContext* context) {
    if (!context->deferredStreamBytes[0]) return;
    hwEndDeferredStream(context);
    hwFlushDeferredStream(context);
}

void hwFreeDeferredStream(GLContext* context) {
    // Nothing is submitted after this. A capture still running holds the
    // main buffer's words: they go back before the command buffer is handed
    // back with them; what the side buffer held is dropped.
    if (context->deferredStreamBytes[0] && context->deferredStream.start) {
        Exchange(context);
        if (context->backend.endDeferredStreamHook) context->backend.endDeferredStreamHook(context);
        context->deferredStreamBytes[1] = 1;
    }
    context->deferredStreamBytes[0] = 0;
    Append(context, false, false);
    if (context->deferredSideBuffer) context->ws.free(context->deferredSideBuffer);
    context->deferredSideBuffer = nullptr;
    context->deferredStreamBytes[0] = context->deferredStreamBytes[1] = 0;
    context->deferredStream = DeferredStreamWords{};
}

bool hwDeferredStreamBeforeFlush(GLContext* context) {
    const bool capturing = context->deferredStreamBytes[0] != 0;
    if (capturing) hwEndDeferredStream(context);
    // The submission follows at once, and its next buffer starts from the
    // full state anyway.
    Append(context, false, true);
    return capturing;
}

void hwResumeDeferredStream(GLContext* context, bool wasCapturing) {
    if (wasCapturing) hwBeginDeferredStream(context);
}
