// The queue server's escape decoding. Each private-escape function has one
// row: its size rules, the answers when a rule fails, and the handler. Most
// answers go out XORed with 0x7FFFFFFF; the support, interface and version
// rules answer some failures raw, as the older clients expect.
#include "display/rqm/queue_escape.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "display/rqm/block_access.h"
#include "display/rqm/client_api.h"
#include "display/rqm/heap_escape.h"
#include "display/rqm/size_rule.h"
#include "display/rqm/submit.h"
#include "display/rqm/timestamps.h"
#include "display/rqm/window_tracking.h"

namespace rqm {
namespace {

// Turns a caller's request bytes into one queue-server or memory call and one 32-bit answer.
// RqmEscape notes the client, finds the function's row by binary search, checks input size before
// output size, copies in-place records into the output and calls the row's handler through a
// Request. Handlers whose rows carry size rules rely on those checks; the memory rows accept any
// size and leave checking to the calls they make. RqmQsEscape takes the older numbers, either
// running a dedicated handler or passing the call to RqmEscape. Applying X twice restores the raw
// value, so no answer may pass through it twice.
constexpr int32_t X(uint32_t r) { return static_cast<int32_t>(r ^ kQsResultXor); }

// The kRaw answers reach the caller without X: served is a plain 0 here, whereas X(0) would give
// 0x7FFFFFFF.
constexpr int32_t kRawServed = 0;
constexpr int32_t kRawNotServed = 2;
constexpr int32_t kRawBadInput = 3;
constexpr int32_t kRawBadOutput = 4;
constexpr uint32_t kInterfaceAnswer = 0x10000;
constexpr uint32_t kOlderShortVersion = 2;  // the older version check's answer to a short input
// Capability bits the older escape never shows.
constexpr uint32_t kCapsHiddenFromOlderEscape = 0x4000 | 0x8000;

// The functions the support query announces; 0x60040D is served but not announced.
struct CodeRange {
    // Both ends belong to the range, so a single function is written with the same code twice.
    uint32_t first, last;
};
constexpr CodeRange kAnnounced[] = {
    {kQsSupportQuery, kQsInterfaceQuery}, {kQsVersionCheck, kQsWaitSettings}, {kQsClientAreasFn, kQsClientAreasFn},
    {kQsClipStateFn, kQsClipStateFn},     {kQsMemCreateHeap, kQsMemUnlockUserMemory},
};

// One request: the bytes after the escape header, both ways.
struct Request {
    RqmAdapter* adapter;
    void* client;
    uint32_t inSize;
    const void* in;
    uint32_t outSize;
    void* out;

    // Does no bounds check: the row's input rule must promise at least 4 * (i + 1) bytes, so
    // word(3) needs 16. Copying the bytes also works at an unaligned address.
    uint32_t word(uint32_t i) const {
        uint32_t v;
        std::memcpy(&v, static_cast<const uint8_t*>(in) + 4 * i, sizeof(v));
        return v;
    }
};

struct Function {
    uint32_t function;
    Need inNeed;
    uint32_t in;
    Need outNeed;
    uint32_t out;
    // Returned as it stands, so a row must hold the finished answer: kBadSize is already XORed,
    // while kRawBadInput is plain.
    int32_t badInput;   // the answer when the input rule fails
    int32_t badOutput;  // ... the output rule
    // Such a row needs the same exact size on both sides, because the copy takes `in` bytes and
    // the handler then works on the output alone.
    bool inPlace;       // the record is input and output: copied into the output, served there
    int32_t (*serve)(const Request& r);
};

uint32_t versionAnswer(uint32_t version) {
    if (version == kQsInterfaceVersion) return kQsOk;
    return version < kQsInterfaceVersion ? kQsVersionTooOld : kQsVersionTooNew;
}

// Only the ranges decide the answer; kFunctions is not consulted, so a new row stays unannounced
// until kAnnounced covers its code.
int32_t supportQuery(const Request& r) {
    uint32_t asked = r.word(0);
    for (const CodeRange& c : kAnnounced)
        if (asked >= c.first && asked <= c.last) return kRawServed;
    return kRawNotServed;
}

int32_t interfaceQuery(const Request& r) {
    std::memcpy(r.out, &kInterfaceAnswer, sizeof(kInterfaceAnswer));
    return kRawServed;
}

int32_t versionCheck(const Request& r) {
    RqmDevice* d = RqmQsDevice(r.adapter);
    // Queue 0 must be running before the version is even compared, so a client with the right
    // version still gets kQsNotRunning while it is stopped.
    if (!d || !RqmQsQueueRunning(d->queues[0])) return X(kQsNotRunning);
    return X(versionAnswer(r.word(0)));
}

int32_t allocBuffer(const Request& r) {
    return X(RqmQsAllocBuffer(r.adapter, r.client, static_cast<QsRequest*>(r.out)));
}

int32_t freeBuffer(const Request& r) { return X(RqmQsFreeBuffer(r.adapter, r.client, static_cast<QsRequest*>(r.out))); }

int32_t submitBuffer(const Request& r) {
    return X(RqmQsSubmitBuffer(r.adapter, r.client, static_cast<QsRequest*>(r.out)));
}

int32_t waitTimestamp(const Request& r) {
    uint32_t wait[3] = {r.word(0), r.word(1), r.word(2)};
    return X(RqmQsWaitTimestamp(r.adapter, r.client, wait));
}

int32_t waitEitherPair(const Request& r) {
    uint32_t wait[4] = {r.word(0), r.word(1), r.word(2), r.word(3)};
    return X(RqmQsWaitTimestamp2(r.adapter, r.client, wait, false));
}

int32_t waitPairA(const Request& r) {
    uint32_t wait[4] = {r.word(0), r.word(1), r.word(2), r.word(3)};
    return X(RqmQsWaitTimestamp2(r.adapter, r.client, wait, true));
}

int32_t getCaps(const Request& r) { return X(RqmQsGetCaps(r.adapter, r.client, static_cast<QsCaps*>(r.out))); }

int32_t createContext(const Request& r) {
    // Starts at 0 and is copied out whatever the answer, so the output is written on failure too.
    // The four input bytes the row demands are not read.
    uint32_t handle = 0;
    uint32_t answer = RqmQsCreateContext(r.adapter, r.client, &handle);
    std::memcpy(r.out, &handle, sizeof(handle));
    return X(answer);
}

int32_t destroyContext(const Request& r) { return X(RqmQsDestroyContext(r.adapter, r.client, r.word(0))); }

int32_t noOperation(const Request&) { return X(kQsOk); }

int32_t flushQueues(const Request& r) { return X(RqmQsFlushQueues(r.adapter)); }

int32_t attachWindow(const Request& r) {
    return X(RqmQsAttachWindow(r.adapter, r.client, static_cast<QsWindowRecord*>(r.out)));
}

int32_t detachWindow(const Request& r) { return X(RqmQsDetachWindow(r.adapter, r.client, r.word(0))); }

int32_t queryContext(const Request& r) {
    return X(RqmQsQueryContext(r.adapter, r.client, static_cast<QsWindowRecord*>(r.out)));
}

// The reply's two words follow the 8-byte request: the caller gives room for them.
int32_t queryTimestamps(const Request& r) {
    // All input is read before any output is written, so the two buffers may overlap. The full 16
    // bytes go back even on failure, with the reply words still 0 unless the call changed them.
    uint32_t rec[4] = {r.word(0), r.word(1), 0, 0};
    uint32_t answer = RqmQsQueryTimestamps(r.adapter, r.client, rec);
    std::memcpy(r.out, rec, sizeof(rec));
    return X(answer);
}

int32_t waitSettings(const Request& r) {
    // Words the caller left out read as 0: a 4-byte input fills req[0] and leaves the other nine
    // clear.
    uint32_t req[10] = {};
    std::memcpy(req, r.in, std::min<uint32_t>(r.inSize, sizeof(req)));
    uint32_t reply[16] = {};
    uint32_t answer = RqmQsDescribeQueues(r.adapter, r.client, req, r.inSize, r.outSize ? reply : nullptr, r.outSize);
    // The reply reaches the caller on success only, and output bytes beyond the 64 of the local
    // array are left alone.
    if (answer == kQsOk && r.outSize) std::memcpy(r.out, reply, std::min<uint32_t>(r.outSize, sizeof(reply)));
    return X(answer);
}

int32_t lockRequest(const Request& r) {
    return X(RqmQsLockRequest(r.adapter, r.client, static_cast<LockRegisterRequest*>(r.out)));
}

int32_t submitClipped(const Request& r) {
    return X(RqmQsSubmitClipped(r.adapter, r.client, static_cast<QsClipState*>(r.out)));
}

// The memory functions check their own records.
int32_t createHeap(const Request& r) {
    // The row has no size rule, so a null pointer with size 0 can get this far and is passed on
    // unchanged.
    return X(RqmCreateHeap(r.adapter, RqmQsClientOf(r.adapter, r.client), r.in, r.inSize, r.out, r.outSize));
}

int32_t destroyHeap(const Request& r) {
    return X(RqmDestroyHeap(r.adapter, RqmQsClientOf(r.adapter, r.client), r.in, r.inSize));
}

// Escape callers never see a kernel address: the pools' CPU bases are 0.
int32_t queryHeaps(const Request& r) {
    uint32_t answer = RqmQueryHeaps(r.adapter, RqmQsClientOf(r.adapter, r.client), r.out, r.outSize);
    // A failing answer leaves the output alone, since the row lets through a buffer too short to
    // hold the description.
    if (answer == 0) {
        auto* d = static_cast<RqmPoolDescription*>(r.out);
        d->localCpu = d->agpCpu = d->gartCpu = d->contigCpu = d->pageableCpu = 0;
    }
    return X(answer);
}

// Escape callers never see a kernel address: the description's CPU word is 0.
int32_t describedToCaller(uint32_t answer, const Request& r) {
    // Clears the word whatever the answer, but only when the whole description fits, because these
    // rows accept any output size, even none.
    if (r.out && r.outSize >= sizeof(RqmBlockDescription)) static_cast<RqmBlockDescription*>(r.out)->cpu = 0;
    return X(answer);
}

int32_t allocBlock(const Request& r) {
    // The allocation runs while the argument is evaluated, so the CPU word is cleared after the
    // call has filled the output.
    return describedToCaller(
        RqmAllocBlock(r.adapter, RqmQsClientOf(r.adapter, r.client), r.in, r.inSize, r.out, r.outSize), r);
}

int32_t freeBlock(const Request& r) {
    return X(RqmFreeBlock(r.adapter, RqmQsClientOf(r.adapter, r.client), r.in, r.inSize));
}

int32_t queryBlock(const Request& r) {
    return describedToCaller(
        RqmQueryBlock(r.adapter, RqmQsClientOf(r.adapter, r.client), r.in, r.inSize, r.out, r.outSize), r);
}

int32_t reserveTiles(const Request& r) {
    return describedToCaller(
        RqmReserveTiles(r.adapter, RqmQsClientOf(r.adapter, r.client), r.in, r.inSize, r.out, r.outSize), r);
}

int32_t moveBackBlock(const Request& r) {
    return describedToCaller(
        RqmMoveBackBlock(r.adapter, RqmQsClientOf(r.adapter, r.client), r.in, r.inSize, r.out, r.outSize), r);
}

int32_t memNoOperation(const Request& r) { return X(RqmNoOperation(r.in, r.inSize, r.out, r.outSize)); }

int32_t releaseTiles(const Request& r) {
    return X(RqmReleaseTiles(r.adapter, RqmQsClientOf(r.adapter, r.client), r.in, r.inSize, r.outSize));
}

int32_t beginAccess(const Request& r) {
    return X(RqmBeginBlockAccess(r.adapter, RqmQsClientOf(r.adapter, r.client), r.in, r.inSize));
}

int32_t endAccess(const Request& r) {
    return X(RqmEndBlockAccess(r.adapter, RqmQsClientOf(r.adapter, r.client), r.in, r.inSize));
}

int32_t lockUserMemory(const Request& r) {
    return X(RqmLockUserMemory(r.adapter, RqmQsClientOf(r.adapter, r.client), r.in, r.inSize, r.out, r.outSize));
}

int32_t unlockUserMemory(const Request& r) {
    return X(RqmUnlockUserMemory(r.adapter, RqmQsClientOf(r.adapter, r.client), r.in, r.inSize));
}

// Already in its XORed form: it is returned directly and must not go through X again.
constexpr int32_t kBadSize = X(kQsBadSize);
constexpr Need kAny = Need::Any;

// Ascending by function: the lookup is a binary search.
constexpr Function kFunctions[] = {
    {kQsSupportQuery, Need::Exactly, 4, Need::Exactly, 0, kRawBadInput, kRawBadOutput, false, supportQuery},
    {kQsInterfaceQuery, Need::Exactly, 0, Need::AtLeast, 4, kRawBadInput, kRawBadOutput, false, interfaceQuery},
    {kQsVersionCheck, Need::AtLeast, 4, kAny, 0, ERROR_INSUFFICIENT_BUFFER, 0, false, versionCheck},
    {kQsAllocBuffer, Need::Exactly, sizeof(QsRequest), Need::Exactly, sizeof(QsRequest), kBadSize, kBadSize, true,
     allocBuffer},
    {kQsFreeBuffer, Need::Exactly, sizeof(QsRequest), Need::Exactly, sizeof(QsRequest), kBadSize, kBadSize, true,
     freeBuffer},
    {kQsSubmitBuffer, Need::Exactly, sizeof(QsRequest), Need::Exactly, sizeof(QsRequest), kBadSize, kBadSize, true,
     submitBuffer},
    {kQsWaitTimestamp, Need::AtLeast, 12, kAny, 0, kBadSize, 0, false, waitTimestamp},
    {kQsWaitTimestamp2, Need::AtLeast, 16, kAny, 0, kBadSize, 0, false, waitEitherPair},
    {kQsWaitTimestamp1, Need::AtLeast, 16, kAny, 0, kBadSize, 0, false, waitPairA},
    {kQsGetCaps, Need::Exactly, sizeof(QsCaps), Need::Exactly, sizeof(QsCaps), kBadSize, kBadSize, true, getCaps},
    {kQsCreateContext, Need::Exactly, 4, Need::Exactly, 4, kBadSize, kBadSize, false, createContext},
    {kQsDestroyContext, Need::AtLeast, 4, kAny, 0, kBadSize, 0, false, destroyContext},
    {kQsNoOperation, kAny, 0, kAny, 0, 0, 0, false, noOperation},
    {kQsFlushQueues, kAny, 0, kAny, 0, 0, 0, false, flushQueues},
    {kQsAttachWindow, Need::Exactly, sizeof(QsWindowRecord), Need::Exactly, sizeof(QsWindowRecord), kBadSize,
     kBadSize, true, attachWindow},
    {kQsDetachWindow, Need::AtLeast, 4, kAny, 0, kBadSize, 0, false, detachWindow},
    {kQsQueryContext, Need::Exactly, sizeof(QsWindowRecord), Need::Exactly, sizeof(QsWindowRecord), kBadSize,
     kBadSize, true, queryContext},
    {kQsQueryTimestamps, Need::AtLeast, 8, Need::AtLeast, 16, kBadSize, kBadSize, false, queryTimestamps},
    {kQsWaitSettings, Need::AtLeast, 4, Need::NoneOrAtLeast, 4, kBadSize, kBadSize, false, waitSettings},
    {kQsClientAreasFn, Need::Exactly, sizeof(QsClientAreas), Need::Exactly, sizeof(QsClientAreas), kBadSize,
     kBadSize, true, lockRequest},
    {kQsClipStateFn, Need::Exactly, sizeof(QsClipState), Need::Exactly, sizeof(QsClipState), kBadSize, kBadSize,
     true, submitClipped},
    {kQsMemCreateHeap, kAny, 0, kAny, 0, 0, 0, false, createHeap},
    {kQsMemDestroyHeap, kAny, 0, kAny, 0, 0, 0, false, destroyHeap},
    {kQsMemAllocBlock, kAny, 0, kAny, 0, 0, 0, false, allocBlock},
    {kQsMemFreeBlock, kAny, 0, kAny, 0, 0, 0, false, freeBlock},
    {kQsMemQueryBlock, kAny, 0, kAny, 0, 0, 0, false, queryBlock},
    {kQsMemBlockRequest405, kAny, 0, kAny, 0, 0, 0, false, reserveTiles},
    {kQsMemBlockRequest406, kAny, 0, kAny, 0, 0, 0, false, moveBackBlock},
    {kQsMemBeginBlockAccess, kAny, 0, kAny, 0, 0, 0, false, beginAccess},
    {kQsMemEndBlockAccess, kAny, 0, kAny, 0, 0, 0, false, endAccess},
    {kQsMemQueryHeaps, kAny, 0, kAny, 0, 0, 0, false, queryHeaps},
    {kQsMemNoOperation, kAny, 0, kAny, 0, 0, 0, false, memNoOperation},
    {kQsMemLockUserMemory, kAny, 0, kAny, 0, 0, 0, false, lockUserMemory},
    {kQsMemUnlockUserMemory, kAny, 0, kAny, 0, 0, 0, false, unlockUserMemory},
    {kQsMemBlockRequest40D, kAny, 0, kAny, 0, 0, 0, false, releaseTiles},
};
// Comparing with >= makes a duplicate code break the build as well as a misplaced row; the search
// could reach only one of two equal rows.
constexpr bool ascending() {
    for (size_t i = 1; i < std::size(kFunctions); ++i)
        if (kFunctions[i - 1].function >= kFunctions[i].function) return false;
    return true;
}
static_assert(ascending(), "the lookup is a binary search");

const Function* find(uint32_t function) {
    const Function* end = std::end(kFunctions);
    // lower_bound gives the first row not below the code. For an unknown code that is the next
    // higher row or the end, hence both tests in the return.
    const Function* f = std::lower_bound(std::begin(kFunctions), end, function,
                                         [](const Function& row, uint32_t code) { return row.function < code; });
    return f != end && f->function == function ? f : nullptr;
}

// The older escapes: most are a private-escape function under another number.
struct OlderEscape {
    // When serve is set it wins, and function is then 0 and never read.
    uint32_t escape;
    uint32_t function;                                                // the same call, when there is one
    int32_t (*serve)(RqmAdapter* adapter, void* client, const void* in, uint32_t inSize, void* out,
                     uint32_t outSize);                               // else its own handler
};

int32_t olderVersionCheck(RqmAdapter*, void*, const void* in, uint32_t inSize, void*, uint32_t) {
    // A short or null input is answered with X(2), which is 0x7FFFFFFD. Unlike versionCheck, this
    // handler does not ask whether queue 0 is running.
    if (inSize < sizeof(uint32_t)) return X(kOlderShortVersion);
    uint32_t version;
    std::memcpy(&version, in, sizeof(version));
    return X(versionAnswer(version));
}

int32_t olderGetCaps(RqmAdapter* adapter, void* client, const void* in, uint32_t inSize, void* out,
                     uint32_t outSize) {
    // A null input arrives as size 0 and fails the size test. The output pointer has not been
    // normalised that way, so it needs its own test.
    if (inSize != sizeof(QsCaps) || outSize != sizeof(QsCaps) || !out) return kBadSize;
    std::memmove(out, in, sizeof(QsCaps));
    auto* caps = static_cast<QsCaps*>(out);
    uint32_t answer = RqmQsGetCaps(adapter, client, caps);
    // Runs whatever the answer, since RqmQsGetCaps can fill the flags and still answer
    // kQsUnavailable. Flags of 0x4002 reach the caller as 0x2.
    caps->flags &= ~kCapsHiddenFromOlderEscape;
    return X(answer);
}

int32_t olderPoll(RqmAdapter* adapter, void*, const void* in, uint32_t inSize, void*, uint32_t) {
    uint32_t stamp[2];
    if (inSize < sizeof(stamp)) return kBadSize;
    std::memcpy(stamp, in, sizeof(stamp));
    return X(RqmQsPollEscape(adapter, stamp));
}

// Searched from the top one by one, so unlike kFunctions these rows may stand in any order.
constexpr OlderEscape kOlderEscapes[] = {
    {kQsEscVersionCheck, 0, olderVersionCheck},  {kQsEscAllocBuffer, kQsAllocBuffer, nullptr},
    {kQsEscFreeBuffer, kQsFreeBuffer, nullptr},  {kQsEscGetCaps, 0, olderGetCaps},
    {kQsEscCreateContext, kQsCreateContext, nullptr},
    {kQsEscSubmitBuffer, kQsSubmitBuffer, nullptr}, {kQsEscPoll, 0, olderPoll},
    {kQsEscDestroyContext, kQsDestroyContext, nullptr},
    {kQsEscNoOperation, kQsNoOperation, nullptr}, {kQsEscFlushQueues, kQsFlushQueues, nullptr},
    {kQsEscDetachWindow, kQsDetachWindow, nullptr}, {kQsEscAttachWindow, kQsAttachWindow, nullptr},
};

}  // namespace

int32_t RqmEscape(RqmAdapter* adapter, void* client, uint32_t function, uint32_t inSize, const void* in,
                  uint32_t outSize, void* out) {
    // A null buffer counts as empty whatever size the caller claimed, so a row that needs bytes
    // turns it away before its handler reads or writes through the pointer.
    if (in == nullptr) inSize = 0;
    if (out == nullptr) outSize = 0;
    // Noted before the lookup, so requests that are then refused count too. The server record is
    // created here if needed; without an adapter there is no server and the step is skipped.
    if (RqmServer* s = RqmQsServer(RqmQsDevice(adapter))) s->lastClient = client;
    const Function* f = find(function);
    if (!f) return kRawNotServed;
    // When both sizes are wrong, the caller gets badInput.
    if (!Meets(f->inNeed, f->in, inSize)) return f->badInput;
    if (!Meets(f->outNeed, f->out, outSize)) return f->badOutput;
    // The exact rules on both sides make this copy fit. memmove lets the caller pass the same
    // buffer twice or overlapping ones.
    if (f->inPlace) std::memmove(out, in, f->in);
    return f->serve({adapter, client, inSize, in, outSize, out});
}

int32_t RqmQsEscape(RqmAdapter* adapter, void* client, uint32_t escape, const void* in, uint32_t inSize, void* out,
                    uint32_t outSize) {
    if (in == nullptr) inSize = 0;
    for (const OlderEscape& e : kOlderEscapes) {
        if (e.escape != escape) continue;
        // A dedicated handler bypasses the size rules in kFunctions, so it must check its own
        // sizes.
        if (e.serve) return e.serve(adapter, client, in, inSize, out, outSize);
        int32_t r = RqmEscape(adapter, client, e.function, inSize, in, outSize, out);
        // Older callers see size failures of the plain functions as 0x800 too.
        return (r == kRawBadInput || r == kRawBadOutput) ? kBadSize : r;
    }
    // An unknown older number gets the bad-size answer, not the raw 2 that RqmEscape returns for
    // an unknown function.
    return kBadSize;
}

}  // namespace rqm
