/*
 * Connects the command-queue library to its two kinds of host, a GL context and a drawable. Each
 * has a table of callbacks, and CreateClient puts that table and the host pointer into a record
 * for the library, which passes the pointer back on each call. Command words are reserved first,
 * written by the library, then counted by the advance callback: a context uses its running command
 * buffer, a drawable a separate block per reservation. The icdRqm calls at the end forward to the
 * client stored in the record.
 */
#include "opengl/shell/rqm_host.h"

#include "opengl/shell/adapter.h"
#include "opengl/shell/command_buffer.h"
#include "opengl/shell/device.h"
#include "opengl/shell/drawable.h"
#include "opengl/shell/glcontext.h"
#include "opengl/shell/null_submission.h"
#include "platform/core/win32.h"

namespace {

constexpr uint32_t kRqmHostVersion = kRqmInterfaceVersion;
// Answers of the video-memory callbacks.
constexpr uint32_t kAllocVideoFailed = 16;
constexpr uint32_t kFreeVideoFailed = 17;
// Memory flags of the library's video blocks: kind 1, any other kind.
constexpr uint32_t kVideoFlagsKind1 = 1;
constexpr uint32_t kVideoFlagsOther = 14;
// The largest count whose byte size fits 32 bits: times 4 it is 0xFFFFFFFC, while one more would
// wrap to 0.
constexpr uint32_t kMaxStreamDwords = 0x3FFFFFFF;

// The host word carries no type, so each callback table must be paired with the matching kind of
// host; CreateClient's callers see to that.
GLContext* ContextOf(void* host) { return static_cast<GLContext*>(host); }
DrawablePrivate* DrawableOf(void* host) { return static_cast<DrawablePrivate*>(host); }

// Video memory of either host: a linear block of `bytes` 8-bit pixels.
uint32_t AllocVideo(DeviceRecord* device, uint32_t bytes, uint32_t kind, uint32_t* out) {
    if (!out) return kAllocVideoFailed;
    rqm::RqmAllocRequest request{};
    request.flags = kind == 1 ? kVideoFlagsKind1 : kVideoFlagsOther;
    request.type = 0;
    request.bpp = 8;
    request.width = bytes;
    request.height = 1;
    rqm::RqmBlockDescription reply{};
    // `out` is written only on success and needs room for three words. The third, the handle, is
    // what FreeVideo uses to name the block.
    if (icdMemServiceAlloc(device, &request, &reply) != 0) return kAllocVideoFailed;
    out[0] = reply.clientAddress;
    out[1] = reply.gpu;
    out[2] = reply.handle;
    return 0;
}

uint32_t FreeVideo(DeviceRecord* device, const uint32_t* allocation) {
    if (!allocation) return kFreeVideoFailed;
    rqm::RqmBlockOp request{};
    request.flags = kMemFreeNow;
    request.block = allocation[2];
    return icdMemServiceFree(device, &request) == 0 ? 0 : kFreeVideoFailed;
}

// --- The context's callbacks.
void* ContextAllocHost(void* host, uint32_t bytes) { return ContextOf(host)->ws.alloc(1, bytes); }
uint32_t ContextFreeHost(void* host, void* block) {
    ContextOf(host)->ws.free(block);
    return 0;
}
uint32_t ContextAllocVideo(void* host, uint32_t bytes, uint32_t kind, uint32_t* out) {
    return AllocVideo(&ContextOf(host)->device, bytes, kind, out);
}
uint32_t ContextFreeVideo(void* host, const uint32_t* allocation) {
    return FreeVideo(&ContextOf(host)->device, allocation);
}

// Gives 0 when the cursor is at or past the end, where a plain subtraction cast to size_t would be
// huge.
size_t WordsLeft(const CommandBuffer& cb) { return cb.cursor < cb.end ? static_cast<size_t>(cb.end - cb.cursor) : 0; }

// Room in the command buffer, flushed first when short. A request a fresh
// block cannot hold, or a context without a block, gets null: the library
// would otherwise write past the block.
uint32_t* ContextReserveDwords(void* host, uint32_t count) {
    GLContext* context = ContextOf(host);
    CommandBuffer& cb = context->cb;
    if (!cb.start) return nullptr;
    // The flush can change the block, so start and room are tested again through the reference.
    // The cursor does not move here: a second reservation without an advance gets the same words.
    if (WordsLeft(cb) < count) icdFlushCommandBuffer(context);
    if (!cb.start || WordsLeft(cb) < count) return nullptr;
    return cb.cursor;
}

uint32_t ContextAdvanceDwords(void* host, uint32_t count) {
    CommandBuffer& cb = ContextOf(host)->cb;
    // Clamped to the block: with 10 words left, an advance of 12 moves the cursor by 10.
    cb.cursor += count < WordsLeft(cb) ? count : WordsLeft(cb);
    return 1;
}

uint32_t ContextTestStamp(void* host, uint64_t stamp, uint32_t flushWhenPending) {
    GLContext* context = ContextOf(host);
    // An answer of 1 means the wait call returned 0. After a flush the stamp is not tested again,
    // so the answer is still 0 and the caller has to ask once more.
    if (icdWaitForTimestamp(&context->device, 0, stamp) == 0) return 1;
    if (flushWhenPending) icdFlushCommandBuffer(context);
    return 0;
}

// --- The drawable's callbacks.
void* DrawableAllocHost(void* host, uint32_t bytes) { return DrawableOf(host)->allocArray(1, bytes); }
uint32_t DrawableFreeHost(void* host, void* block) {
    DrawableOf(host)->free(block);
    return 0;
}
uint32_t DrawableAllocVideo(void* host, uint32_t bytes, uint32_t kind, uint32_t* out) {
    return AllocVideo(&DrawableOf(host)->device, bytes, kind, out);
}
uint32_t DrawableFreeVideo(void* host, const uint32_t* allocation) {
    return FreeVideo(&DrawableOf(host)->device, allocation);
}

// A block of its own for each reservation: the kernel's, or host memory when
// the kernel has no command memory. A busy kernel is asked again for as long
// as a context would wait for a command block, then the caller gets null.
uint32_t* DrawableReserveDwords(void* host, uint32_t count) {
    DrawablePrivate* d = DrawableOf(host);
    if (count == 0 || count > kMaxStreamDwords) return nullptr;
    const uint32_t bytes = count * 4;
    // A host block the fourth generation did not take over is dropped.
    if (d->rqmStreamHost) {
        d->free(d->rqmStreamHost);
        d->rqmStreamHost = nullptr;
    }
    QsRequest request{};
    request.bytes = bytes;
    uint32_t status = icdServiceCall(&d->device, &request);
    const DWORD started = GetTickCount();
    // The unsigned difference stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10 is 32
    // ms. Timing starts after the first call, so at least one attempt is made whatever the limit.
    while (status == kQsBusy && GetTickCount() - started < allocBufferRetryMs) {
        Sleep(1);
        // The kernel's answer comes back in the same struct, so it is reset before each retry.
        request = QsRequest{};
        request.bytes = bytes;
        status = icdServiceCall(&d->device, &request);
    }
    uint32_t* block = nullptr;
    // Only this status falls back to host memory, marked by handle 0 and a set rqmStreamHost. A
    // kernel that is still busy, or that reports success with address 0, ends in null.
    if (status == kQsUnavailable) {
        block = static_cast<uint32_t*>(d->allocZeroed(bytes));
        if (!block) return nullptr;
        d->rqmStreamHost = block;
        d->rqmStreamHandle = 0;
    } else if (status == kQsOk && request.address != 0) {
        block = Ulong32ToPtr<uint32_t>(request.address);
        d->rqmStreamHandle = request.newBuffer;
    } else {
        return nullptr;
    }
    d->rqmStreamStart = d->rqmStreamWrite = block;
    d->rqmStreamEnd = block + count;
    return block;
}

uint32_t DrawableAdvanceDwords(void* host, uint32_t count) {
    DrawablePrivate* d = DrawableOf(host);
    // Before the first successful reservation there is no block, and the advance does nothing.
    if (!d->rqmStreamWrite) return 1;
    const size_t left = d->rqmStreamWrite < d->rqmStreamEnd ? static_cast<size_t>(d->rqmStreamEnd - d->rqmStreamWrite) : 0;
    d->rqmStreamWrite += count < left ? count : left;
    return 1;
}

uint32_t DrawableTestStamp(void* host, uint64_t stamp, uint32_t) {
    return icdWaitForTimestamp(&DrawableOf(host)->device, 0, stamp) == 0 ? 1 : 0;
}

// --- Procedures the library keeps but this driver gives nothing to do.
void StateCopied(void*, RqmStateObject*) {}
uint32_t ReturnsOne(void*, uint32_t, uint32_t) { return 1; }
void EmptyHook(void*) {}

// The callbacks that differ between the two hosts; the remaining procedures are shared and set in
// CreateClient.
struct HostProcs {
    RqmAllocHostProc allocHost;
    RqmFreeHostProc freeHost;
    RqmAllocVideoProc allocVideo;
    RqmFreeVideoProc freeVideo;
    RqmReserveDwordsProc reserveDwords;
    RqmAdvanceDwordsProc advanceDwords;
    RqmTestStampProc testStamp;
};
constexpr HostProcs kContextProcs = {&ContextAllocHost,     &ContextFreeHost,      &ContextAllocVideo,
                                     &ContextFreeVideo,     &ContextReserveDwords, &ContextAdvanceDwords,
                                     &ContextTestStamp};
constexpr HostProcs kDrawableProcs = {&DrawableAllocHost,     &DrawableFreeHost,      &DrawableAllocVideo,
                                      &DrawableFreeVideo,     &DrawableReserveDwords, &DrawableAdvanceDwords,
                                      &DrawableTestStamp};

bool CreateClient(RqmHostCallbacks* record, void* host, const DeviceRecord& device, const HostProcs& procs) {
    RqmHostRecord& r = record->record;
    r.version = kRqmHostVersion;
    r.family = kRqmHostFamily;
    r.subFamily = device.chipRevision;
    r.hostTag = kRqmHostTag;
    r.host = host;
    r.allocHost = procs.allocHost;
    r.freeHost = procs.freeHost;
    r.allocVideo = procs.allocVideo;
    r.freeVideo = procs.freeVideo;
    r.reserveDwords = procs.reserveDwords;
    r.advanceDwords = procs.advanceDwords;
    r.testStamp = procs.testStamp;
    r.stateCopied = &StateCopied;
    r.returnsOne = &ReturnsOne;
    r.hookA = &EmptyHook;
    r.hookB = &EmptyHook;
    // The null device makes the library create one for this client alone. The library copies the
    // record, so changing its procedures later has no effect on the client. On failure the stored
    // client is null.
    record->client = rqmCreateClient(nullptr, &r, kRqmHostVersion);
    return record->client != nullptr;
}

bool UsesQueueClient(const DeviceRecord& device) {
    return icdChipFamilyCode(device.deviceIdentity) == kRqmHostFamily;
}

}  // namespace

bool icdCreateRqmInterface(GLContext* context, RqmHostCallbacks* record) {
    if (!context || !record || !UsesQueueClient(context->device)) return false;
    return CreateClient(record, context, context->device, kContextProcs);
}

bool icdCreateDrawableRqmInterface(DrawablePrivate* drawable) {
    // True here means that no client is needed, not that one exists: rqmHost is left as it was.
    // The context version returns false in the same case.
    if (!UsesQueueClient(drawable->device)) return true;
    return CreateClient(&drawable->rqmHost, drawable, drawable->device, kDrawableProcs);
}

// Returns true on failure, which includes a record without a client. Destroying the client frees
// its state objects, so boundState is cleared along with it.
bool icdRqmRelease(RqmHostCallbacks* record) {
    const uint32_t answer = rqmDestroyClient(record->client);
    record->boundState = nullptr;
    record->client = nullptr;
    return answer != 0;
}

uint32_t icdRqmNoop(RqmHostCallbacks* record, uint32_t word1, uint32_t word2, uint32_t word3, uint32_t word4) {
    return rqmNoop(record->client, word1, word2, word3, word4);
}

// A record whose client is null needs no check by the caller: the library returns 0 for it, the
// same as for a failed intern.
uint32_t icdRqmInternBlob(RqmHostCallbacks* record, const uint32_t* words, uint32_t bytes) {
    return rqmInternBlob(record->client, words, bytes);
}

uint32_t icdRqmReleaseBlob(RqmHostCallbacks* record, uint32_t id) { return rqmReleaseBlob(record->client, id); }

RqmStateObject* icdRqmCreateStateObject(RqmHostCallbacks* record, uint32_t kind) {
    return rqmCreateStateObject(record->client, kind);
}

// An object this client does not hold is left alone, and the answer is 0 all the same.
uint32_t icdRqmDestroyStateObject(RqmHostCallbacks* record, RqmStateObject* object) {
    return rqmDestroyStateObject(record->client, object);
}

void icdClearListHead(uint32_t* word) {
    if (word) *word = 0;
}
