/*
 * Answers display-driver escapes in tests from memory and keeps a record of the calls. Each call
 * enters through escape, which works out the function number, tries the scripted failures, queued
 * statuses and overrides in that order, and otherwise lets answer route it to the private, queue,
 * memory, overlay or OpenGL handlers. Those handlers keep contexts, buffers, heaps, blocks and
 * locks in tables that later calls and the test's accessors look up. Most of that state is guarded
 * by one recursive mutex, so an override may use the accessors while its call is in progress.
 * Memory handed to clients comes from the low arena, because the replies carry addresses in 32
 * bits.
 */
#include "opengl/tests/fake_escape_service.h"

#include "include/display_services.h"

#include <algorithm>

#include "platform/core/lowmem.h"
#include "platform/kernel/process.h"
#include "platform/machine/machine.h"

namespace hlxtest {

namespace {

// For functions in this range the scripted statuses are encoded with wire before they are
// returned; for the others they go out plain.
bool isQueueFunction(uint32_t f) { return f >= kQsVersionCheck && f <= 0x60FFFF; }

// XOR with the same constant undoes itself, so the receiver decodes the status the same way.
// Status 0 goes out as kQsResultXor.
int wire(uint32_t status) { return static_cast<int>(status ^ kQsResultXor); }

// Copies bytes, so the output needs no particular alignment.
template <typename T>
void put(void* out, const T& value) {
    std::memcpy(out, &value, sizeof(T));
}

constexpr uint32_t kSupported[] = {0x600001, 0x600002, 0x6003F0, 0x6003F2};

// Besides the listed numbers two ranges count, both ends included: 0x600310 is supported, 0x600311
// is not.
bool supported(uint32_t f) {
    if (std::find(std::begin(kSupported), std::end(kSupported), f) != std::end(kSupported)) return true;
    return (f >= 0x600300 && f <= 0x600310) || (f >= 0x600400 && f <= 0x60040C);
}

}  // namespace

FakeEscapeService::FakeEscapeService() {
    caps.size = 48;
    caps.flags = 0x1800080 | kCapSecondQueue | kCapHeap;
    caps.deviceIdentity = deviceId;
    caps.chipRevision = 0x80;
    // At least one display is served even when the machine lists none. The count is kept so that
    // the destructor visits the same indices.
    displays_ = static_cast<uint32_t>(std::max<size_t>(platform::Machine().displays.size(), 1));
    for (uint32_t i = 0; i < displays_; ++i) platform::SetEscapeService(i, this);
    // One block holds all shared areas: control words at 0, completed stamps at 0x1000, queue
    // state at 0x2000 and the ring at 0x8000. The accessors below and the client-areas reply must
    // use the same offsets.
    sharedAreas_ = lowmem::Alloc(64 * 1024, "fake escape shared areas");
}

FakeEscapeService::~FakeEscapeService() {
    // An index is cleared only while it still points here, so a service installed later by someone
    // else is left in place.
    for (uint32_t i = 0; i < displays_; ++i)
        if (platform::GetEscapeService(i) == this) platform::SetEscapeService(i, nullptr);
    for (auto& [handle, memory] : buffers_) lowmem::Free(memory);
    // This includes the primary block, which is in the same table under id 0.
    for (auto& [id, b] : blocks_) lowmem::Free(Ulong32ToPtr<void>(b.reply.clientAddress));
    if (sharedAreas_) lowmem::Free(sharedAreas_);
    for (uint8_t* slot : slotBuffers_) lowmem::Free(slot);
}

volatile uint32_t* FakeEscapeService::sharedRegisters() const {
    return reinterpret_cast<volatile uint32_t*>(static_cast<uint8_t*>(sharedAreas_) + 0x2000);
}

uint32_t* FakeEscapeService::sharedRing() const {
    return reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(sharedAreas_) + 0x8000);
}

// Writes each 64-bit stamp as its low word and then its high word: 0x100000002 becomes 2, 1. These
// go straight to the shared memory and leave completedStamp alone.
void FakeEscapeService::setCompletedStamps(uint64_t first, uint64_t second) {
    auto* w = reinterpret_cast<volatile uint32_t*>(static_cast<uint8_t*>(sharedAreas_) + 0x1000);
    w[0] = static_cast<uint32_t>(first);
    w[1] = static_cast<uint32_t>(first >> 32);
    w[2] = static_cast<uint32_t>(second);
    w[3] = static_cast<uint32_t>(second >> 32);
}

// Returns a copy taken under the lock, so the caller can walk it while other threads go on
// calling.
std::vector<EscapeCall> FakeEscapeService::calls() const {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    return calls_;
}

std::vector<uint32_t> FakeEscapeService::functions() const {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    std::vector<uint32_t> out;
    for (const auto& c : calls_) out.push_back(c.function);
    return out;
}

size_t FakeEscapeService::count(uint32_t function) const {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    return std::count_if(calls_.begin(), calls_.end(), [&](const EscapeCall& c) { return c.function == function; });
}

// Forgets the recorded calls only; scripted answers and live objects stay.
void FakeEscapeService::clear() {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    calls_.clear();
}

void FakeEscapeService::setOverride(uint32_t function, Override fn) {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    overrides_[function] = std::move(fn);
}

// Answers with a fixed status until the override is replaced or cleared. The output buffer is not
// written, and the status is encoded as the function's own replies would be.
void FakeEscapeService::setStatus(uint32_t function, uint32_t status) {
    bool queue = isQueueFunction(function);
    setOverride(function, [queue, status](const EscapeCall&, void*, int) -> std::optional<int> {
        return queue ? wire(status) : static_cast<int>(status);
    });
}

// Appends to what is already queued. Each status serves one call, in order, and is given
// unencoded, since escape encodes it when it is used.
void FakeEscapeService::answerNext(uint32_t function, std::initializer_list<uint32_t> statuses) {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    for (uint32_t s : statuses) queued_[function].push_back(s);
}

// The pointer outlives the lock: map entries do not move, so it holds until the block is freed.
const FakeEscapeService::Block* FakeEscapeService::block(uint32_t id) const {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    auto b = blocks_.find(id);
    return b == blocks_.end() ? nullptr : &b->second;
}

size_t FakeEscapeService::liveBlocks() const {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    // The primary block is made on demand and not allocated by a client, so it is left out of the
    // count.
    return blocks_.size() - (blocks_.count(0) ? 1 : 0);
}

// From now on a describe of this block returns the given status, until operation 7 on the block
// resets it. An unknown id is ignored.
void FakeEscapeService::loseBlock(uint32_t id, uint32_t answer) {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    if (auto b = blocks_.find(id); b != blocks_.end()) b->second.lostAnswer = answer;
}

void FakeEscapeService::failNext(uint32_t function, int times) {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    // Counts add up: two calls with 2 make the next four calls fail.
    failures_[function] += times;
}

// Drops all three kinds of scripted answers, so the built-in replies apply again.
void FakeEscapeService::clearOverrides() {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    overrides_.clear();
    failures_.clear();
    queued_.clear();
}

DriverLockRecord* FakeEscapeService::registeredLock() const {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    return lock_;
}

uint32_t FakeEscapeService::lockWord() const {
    DriverLockRecord* lock = registeredLock();
    // An atomic load, because the record lives in the client's memory and its threads may be
    // changing the word. Without a registered record the answer is 0.
    return lock ? __atomic_load_n(&lock->lockWord, __ATOMIC_SEQ_CST) : 0;
}

uint32_t FakeEscapeService::lockRecursion() const {
    DriverLockRecord* lock = registeredLock();
    return lock ? __atomic_load_n(&lock->recursionCount, __ATOMIC_SEQ_CST) : 0;
}

std::vector<uint32_t> FakeEscapeService::trackedWindows() const {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    return windows_;
}

int FakeEscapeService::escape(uint32_t displayIndex, HDC hdc, int code, int inputSize, const void* input,
                              int outputSize, void* output) {
    // Held for the whole call, the override included, so calls from several threads are answered
    // one after another.
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    EscapeCall call;
    call.display = displayIndex;
    call.dc = hdc;
    call.code = code;
    call.outputSize = outputSize;
    // The input is copied, so the record stays readable after the caller's buffer is gone; a null
    // or empty input leaves it empty.
    if (input && inputSize > 0)
        call.input.assign(static_cast<const uint8_t*>(input), static_cast<const uint8_t*>(input) + inputSize);
    // Private escapes carry the function in their second word, OpenGL commands in their first with
    // the operation in the fifth, and other escapes are known by their code alone.
    if (code == kEscPrivate)
        call.function = call.word(1);
    else if (code == kEscOpenGLCommand) {
        call.function = call.word(0);
        call.operation = call.word(4);
    } else
        call.function = static_cast<uint32_t>(code);

    std::optional<int> result;
    // A scripted failure comes before all else and returns a bare 0, unencoded even for queue
    // functions: it is the escape that fails, not the service that refuses.
    if (auto f = failures_.find(call.function); f != failures_.end() && f->second > 0) {
        --f->second;
        result = 0;
    } else if (auto q = queued_.find(call.function); q != queued_.end() && !q->second.empty()) {
        // A queued answer replaces the reply: a refused request leaves the output as the caller zeroed it.
        uint32_t status = q->second.front();
        q->second.pop_front();
        result = isQueueFunction(call.function) ? wire(status) : static_cast<int>(status);
    } else if (auto o = overrides_.find(call.function); o != overrides_.end()) {
        // An override that returns no value lets the built-in answer run after it, so it can also
        // serve just to watch a call.
        result = o->second(call, output, outputSize);
    }
    call.result = result ? *result : answer(call, input, inputSize, output, outputSize);
    // Recorded after the answer, so the entry holds the result, and an override that looks at the
    // calls does not yet find its own.
    calls_.push_back(call);
    return call.result;
}

int FakeEscapeService::answer(EscapeCall& call, const void* input, int inputSize, void* output, int outputSize) {
    switch (call.code) {
    case kEscPrivate: {
        // A private escape starts with a 16-byte header. Both the real size and the size the
        // header states must cover it before the payload is split off.
        if (inputSize < 16 || call.header().size < 16) return -1;
        return answerPrivate(call, static_cast<const uint8_t*>(input) + 16, inputSize - 16, output, outputSize);
    }
    case kEscOpenGLCommand:
        return answerOpenGL(call, input, inputSize, output, outputSize);
    case kEscDriverName: {
        // 532 bytes are two 32-bit words and 262 UTF-16 units.
        if (outputSize < 532 || !output) return 0;
        std::memset(output, 0, 532);
        uint32_t head[2] = {2, 1};
        std::memcpy(output, head, 8);
        auto* name = reinterpret_cast<char16_t*>(static_cast<uint8_t*>(output) + 8);
        // Stops at 261 units, so the last one stays zero from the memset and ends the name.
        for (size_t i = 0; i < driverName.size() && i < 261; ++i) name[i] = static_cast<char16_t>(driverName[i]);
        return 1;
    }
    case kEscTrackWindow:
        if (inputSize < 4) return 0;
        windows_.push_back(call.word(0));
        return 1;
    default:
        return -1;
    }
}

int FakeEscapeService::answerPrivate(EscapeCall& call, const uint8_t* payload, uint32_t payloadBytes, void* out,
                                     int outputSize) {
    const uint32_t f = call.function;
    if (f >= 0x600000 && f <= 0x60FFFF) return answerQueue(call, payload, payloadBytes, out, outputSize);

    // Wants an output of exactly the given size, clears it and puts the size in word 0, which is
    // why the cases fill from word 1 on. On a mismatch nothing is written and the cases answer 4.
    auto reply = [&](uint32_t bytes) -> bool {
        if (!out || outputSize != static_cast<int>(bytes)) return false;
        std::memset(out, 0, bytes);
        put<uint32_t>(out, bytes);
        return true;
    };
    auto* words = static_cast<uint32_t*>(out);
    switch (f) {
    case kDsBoardDescription:
        if (!reply(64)) return 4;
        words[1] = 1;
        // The device id fills the low half: with an id of 0x0100 the word is 0x1C4E0100.
        words[2] = (0x1C4Eu << 16) | deviceId;
        words[3] = 44;
        words[4] = boardValue;
        words[5] = videoMemory;
        words[6] = memoryType;
        return 0;
    case kDsDisplayDescription:
        if (!reply(96)) return 4;
        words[1] = 0x40;
        words[7] = 0x100000;
        words[8] = 0x1;
        words[10] = screenWidth;
        words[11] = screenHeight;
        words[12] = bytesPerPixel;
        words[13] = 1;
        words[15] = kScanoutMacroTiled;
        return 0;
    case kDsCapabilityDescription:
        if (!reply(88)) return 4;
        words[1] = 1;
        words[2] = miniportCaps;
        return 0;
    case kDsReadValueA:
    case kDsReadValueB: {
        if (payloadBytes != 12) return 3;
        if (!out || outputSize < 12) return 4;
        uint32_t index;
        std::memcpy(&index, payload + 4, 4);
        // The value shows which index was asked and through which function: index 5 reads 10 from
        // kDsReadValueA and 11 from kDsReadValueB.
        uint32_t r[3] = {12, index, index * 2 + (f == kDsReadValueB)};
        std::memcpy(out, r, 12);
        return 0;
    }
    case kDsScanoutTiling:
        return payloadBytes == 8 ? 0 : 3;
    case kDsOverlaySurfaces:
    case kDsReleaseOverlay:
    case kDsOverlayWindow:
        return answerOverlay(call, payloadBytes, out, outputSize);
    case kDlAdapterGetVersion:
        if (!reply(8)) return 4;
        words[1] = adapterVersion;
        return 0;
    case kDlAdapterGetRegistryPath:
        if (!reply(1288)) return 4;
        // The reply has 1284 bytes after its size word; copying at most 1283 leaves the last one
        // zero as the terminator.
        std::strncpy(static_cast<char*>(out) + 4, registryPath.c_str(), 1283);
        return 0;
    case kDlControllerDisplays:
        if (!reply(12)) return 4;
        words[1] = displayMask;
        return 0;
    case kDlDeviceInformation:
        if (!reply(80)) return 4;
        words[2] = deviceInfoB;
        words[10] = deviceInfoA;
        return 0;
    case kDlControllerDisplayInfo: {
        if (!reply(76)) return 4;
        // Folds the index onto the two controllers: 3 reads controller 1.
        uint32_t c = call.header().index & 1;
        words[2] = controllerWidth[c];
        words[3] = controllerHeight[c];
        words[10] = controllerState[c];
        return 0;
    }
    default:
        return -1;
    }
}

int FakeEscapeService::answerQueue(EscapeCall& call, const uint8_t* payload, uint32_t payloadBytes, void* out,
                                   int outputSize) {
    const uint32_t f = call.function;
    // Reads a payload word, or 0 when the payload is too short to hold it whole, so a case can
    // read before it has checked the size.
    auto in = [&](size_t word) {
        uint32_t v = 0;
        if (4 * word + 4 <= payloadBytes) std::memcpy(&v, payload + 4 * word, 4);
        return v;
    };
    // The two handshake queries answer plainly.
    if (f == kQsSupportQuery) {
        if (payloadBytes != 4) return 3;
        if (outputSize != 0) return 4;
        return supported(in(0)) ? 0 : 2;
    }
    if (f == kQsInterfaceQuery) {
        if (!out || outputSize != 4) return 4;
        put<uint32_t>(out, interfaceVersion);
        return 0;
    }
    // The memory functions leave here, since their sizes come from a table and not from the
    // 64-byte record below.
    if (f >= kQsMemoryFirst && f <= kQsMemoryLast) return answerMemory(call, payloadBytes, out, outputSize);

    // Copies the request into the output first, so the reply is the caller's record with some
    // fields changed in place. Null means that one of the sizes is wrong.
    auto request = [&]() -> QsRequest* {
        if (payloadBytes != 64 || !out || outputSize != 64) return nullptr;
        std::memcpy(out, payload, 64);
        return static_cast<QsRequest*>(out);
    };
    switch (f) {
    case kQsVersionCheck: {
        if (payloadBytes != 4) return wire(kQsBadSize);
        if (!queuesRunning) return wire(kQsNotRunning);
        uint32_t v = in(0);
        // The names describe the client: asking with 5 when serviceVersion is 6 gives
        // kQsVersionTooOld.
        return wire(v == serviceVersion ? 0 : v < serviceVersion ? kQsVersionTooOld : kQsVersionTooNew);
    }
    case kQsGetCaps:
        if (payloadBytes != 48 || !out || outputSize != 48) return wire(kQsBadSize);
        if (in(0) != 48) return wire(kQsBadRecord);
        std::memcpy(out, &caps, 48);
        return wire(0);
    case kQsCreateContext: {
        if (payloadBytes != 4 || !out || outputSize != 4) return wire(kQsBadSize);
        if (!queuesRunning) return wire(kQsUnavailable);
        // Contexts and buffers draw on one counter, so a context handle does not turn up as a
        // buffer handle.
        uint32_t handle = nextHandle_++;
        // 0 stands for no window attached.
        contexts_[handle] = 0;
        put<uint32_t>(out, handle);
        return wire(0);
    }
    case kQsDestroyContext:
        // Destroying an unknown context is answered as done.
        contexts_.erase(in(0));
        return wire(0);
    case kQsFlushQueues:
        return wire(0);
    case kQsAttachWindow:
    case kQsQueryContext: {
        if (payloadBytes != 32 || !out || outputSize != 32) return wire(kQsBadSize);
        // Both functions echo the record; attaching stores its window in the context, querying
        // fills queryWindow from it.
        std::memcpy(out, payload, 32);
        auto* w = static_cast<QsWindowRecord*>(out);
        auto ctx = contexts_.find(w->context);
        if (ctx == contexts_.end()) return wire(kQsInvalid);
        if (f == kQsAttachWindow)
            ctx->second = w->window;
        else
            w->queryWindow = ctx->second;
        return wire(0);
    }
    case kQsDetachWindow:
        if (auto ctx = contexts_.find(in(0)); ctx != contexts_.end()) ctx->second = 0;
        return wire(0);
    case kQsAllocBuffer: {
        QsRequest* r = request();
        if (!r) return wire(kQsBadSize);
        // The order of the checks decides the status: a malformed record, then context 0, then a
        // context that was not created each have their own.
        if (r->size != 64 || r->bytes == 0) return wire(kQsBadRecord);
        if (r->context == 0) return wire(kQsNoContext);
        if (!contexts_.count(r->context)) return wire(kQsInvalid);
        // Rounds up to whole 4 KiB pages: 5000 bytes become 8192. The caller gets the rounded size
        // back in the record.
        uint32_t bytes = (r->bytes + 4095) & ~4095u;
        void* memory = lowmem::Alloc(bytes, "fake command buffer");
        if (!memory) return wire(kQsUnavailable);
        uint32_t handle = nextHandle_++;
        buffers_[handle] = memory;
        r->newBuffer = handle;
        r->bytes = bytes;
        r->address = PtrToUlong32(memory);
        // Handles lie 64 KiB apart: handle 3 is given 0x40030000.
        r->gpuAddress = 0x40000000u + (handle << 16);
        r->stampLow = static_cast<uint32_t>(completedStamp);
        r->stampHigh = static_cast<uint32_t>(completedStamp >> 32);
        return wire(0);
    }
    case kQsFreeBuffer: {
        QsRequest* r = request();
        if (!r) return wire(kQsBadSize);
        auto b = buffers_.find(r->buffer);
        if (b == buffers_.end()) return wire(kQsInvalid);
        lowmem::Free(b->second);
        buffers_.erase(b);
        return wire(0);
    }
    case kQsSubmitBuffer: {
        QsRequest* r = request();
        if (!r) return wire(kQsBadSize);
        // The byte count must be a whole number of 32-bit words.
        if (r->bytes % 4) return wire(0x20000);
        if (!contexts_.count(r->context)) return wire(kQsInvalid);
        // The shared slots are no entries of buffers_; they are known by the handles given out
        // with the client areas. With four slots, 0x900 to 0x903 are accepted.
        const bool slot = r->buffer >= 0x900 && r->buffer < 0x900 + slotBuffers_.size();
        if (!buffers_.count(r->buffer) && !slot) return wire(1024);
        // Only an accepted submit takes a stamp, so the stamps of successful submits follow each
        // other without gaps.
        ++lastSubmitStamp;
        r->stampLow = static_cast<uint32_t>(lastSubmitStamp);
        r->stampHigh = static_cast<uint32_t>(lastSubmitStamp >> 32);
        r->fastSwapState = 0;
        return wire(0);
    }
    case kQsWaitTimestamp:
    case kQsWaitTimestamp2:
    case kQsWaitTimestamp1: {
        uint64_t stamp = (static_cast<uint64_t>(in(3)) << 32) | in(2);
        // With autoComplete, waiting is what completes the work: the stamp moves up to the one
        // waited for and never back. The call returns at once in either case.
        if (autoComplete && stamp > completedStamp) completedStamp = stamp;
        return wire(0);
    }
    case kQsClientAreasFn: {
        // The size stated in the header and the payload's real size must both match.
        if (call.header().size != 2096 || payloadBytes != 2096 || !out || outputSize != 2096)
            return wire(kQsBadSize);
        std::memcpy(out, payload, 2096);
        auto* a = static_cast<QsClientAreas*>(out);
        auto base = static_cast<uint8_t*>(sharedAreas_);
        a->sharedControl = PtrToUlong32(base);
        a->completedStamps = PtrToUlong32(base + 0x1000);
        a->queueState = PtrToUlong32(base + 0x2000);
        a->ringBase = PtrToUlong32(base + 0x8000);
        a->lockId = sharedLockId;
        // The count is capped at kQsMaxSlots before any entry of the record is filled.
        a->slotCount = std::min<uint32_t>(sharedSlotCount, kQsMaxSlots);
        // Slots are allocated once and kept, so a repeated request gets the same addresses; a
        // larger count adds only the new ones.
        while (slotBuffers_.size() < a->slotCount)
            slotBuffers_.push_back(static_cast<uint8_t*>(lowmem::Alloc(sharedSlotBytes, "fake escape slot")));
        for (uint32_t i = 0; i < a->slotCount; ++i) {
            QsSlot& slot = a->slots[i];
            // Each slot has a 4-byte owner word and an 8-byte stamp in the control area: slot 2
            // has them at 0x78 and 0x180.
            slot.ownerWordAddress = PtrToUlong32(base + 0x70 + 4 * i);
            slot.stampAddress = PtrToUlong32(base + 0x170 + 8 * i);
            slot.buffer = 0x900 + i;
            slot.address = PtrToUlong32(slotBuffers_[i]);
            slot.bytes = sharedSlotBytes;
            // The slots lie back to back in GPU space, in steps of their size.
            slot.gpuAddress = 0x4000000 + i * sharedSlotBytes;
        }
        return wire(0);
    }
    case kQsClipStateFn: {
        if (call.header().size != 1668 || payloadBytes != 1668 || !out || outputSize != 1668)
            return wire(kQsBadSize);
        std::memcpy(out, payload, 1668);
        // Besides the granted values this writes sharedLockId with kLockHeld into the first shared
        // word, the one the client areas name as sharedControl, so the client finds the lock held
        // when the call returns.
        auto* c = static_cast<QsClipState*>(out);
        c->ringSize = grantRingSize;
        c->ringAlignMask = grantAlignMask;
        c->clipCountA = -1;
        c->clipCountB = -1;
        c->fastSwapState = grantFastSwapState;
        *static_cast<volatile uint32_t*>(sharedAreas_) = sharedLockId | kLockHeld;
        return wire(0);
    }
    default:
        return wire(2);
    }
}

// Finds the function's row, checks both sizes against it, input first, and prepares a cleared
// reply with its size in word 0. The row's operation number then picks the work; a function
// without a row is answered with status 2.
int FakeEscapeService::answerMemory(EscapeCall& call, uint32_t payloadBytes, void* out, int outputSize) {
    for (const MemOpRow& row : kMemOps) {
        if (row.function != call.function) continue;
        if (payloadBytes != row.payloadBytes) return wire(kQsMemBadInput);
        // A row without a reply wants an output size of 0, and only then may the pointer be null.
        if (static_cast<uint32_t>(outputSize) != row.replyBytes || (row.replyBytes && !out))
            return wire(kQsMemBadOutput);
        if (row.replyBytes) {
            std::memset(out, 0, row.replyBytes);
            put<uint32_t>(out, row.replyBytes);
        }
        auto* words = static_cast<uint32_t*>(out);
        switch (row.operation) {
        case 1:
            return wire(createHeap(call, static_cast<rqm::RqmHeapRecord*>(out)));
        case 2:
            return wire(destroyHeap(call));
        case 3: {
            const auto request = call.inputAs<rqm::RqmAllocRequest>(16);
            if (!callerHeap(request.heap)) return wire(kQsMemNoHeap);
            const uint32_t status = allocateBlock(request, words);
            // allocateBlock knows nothing of heaps, so the owner is set here. Word 2 of the
            // description it copied out is the new block's handle; destroyHeap later finds the
            // block by this field.
            if (status == 0) blocks_[words[2]].heap = request.heap;
            return wire(status);
        }
        case 4:
        case 5:
        case 6:
        case 7:
        case 12:
            return wire(answerBlock(call, row.operation, out));
        case 13: {
            // A client lock: the memory gets a GPU address of its own in a
            // window above the video blocks.
            const auto request = call.inputAs<MemLockRequest>(16);
            ClientLock lock{nextLockId_++, request.address, request.byteCount, nextLockGpu_};
            // Advances by whole pages, so locks do not share one: 0x1801 bytes move the next
            // address by 0x2000.
            nextLockGpu_ += (request.byteCount + 0xFFF) & ~0xFFFu;
            locks_.push_back(lock);
            words[2] = lock.id;
            words[3] = lock.gpu;
            // The end is exclusive, the first address after the locked bytes.
            words[4] = lock.gpu + lock.bytes;
            return wire(0);
        }
        case 14: {
            const auto request = call.inputAs<MemLockRequest>(16);
            // The unlock uses the same request record, with the lock's id in the address field.
            const auto l = std::find_if(locks_.begin(), locks_.end(),
                                        [&](const ClientLock& k) { return k.id == request.address; });
            // An id it never gave out is answered as the others: done.
            if (l != locks_.end()) locks_.erase(l);
            return wire(0);
        }
        case 10:
            words[2] = 0x2000000;
            words[5] = 0x1000000;
            words[35] = 0x35;
            return wire(0);
        // Other operations in the table succeed with the cleared reply.
        default:
            return wire(0);
        }
    }
    return wire(2);
}

// Also finds a heap whose last reference is gone, since its record stays in the table.
const FakeEscapeService::Heap* FakeEscapeService::heap(uint32_t handle) const {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    auto h = heaps_.find(handle);
    return h == heaps_.end() ? nullptr : &h->second;
}

size_t FakeEscapeService::liveHeaps() const {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    return std::count_if(heaps_.begin(), heaps_.end(), [](const auto& h) { return h.second.references > 0; });
}

// A heap of another process is not the caller's to name, unless it is one
// of the process-less heaps every process sees.
FakeEscapeService::Heap* FakeEscapeService::callerHeap(uint32_t handle) {
    auto h = heaps_.find(handle);
    if (h == heaps_.end()) return nullptr;
    // A heap belongs to one process when it has a view of its own or is of category 0x100; for
    // other heaps the process is not compared.
    const bool perProcess = h->second.ownView || (h->second.flags & kMemHeapCategoryMask) == 0x100;
    return !perProcess || h->second.process == GetCurrentProcessId() ? &h->second : nullptr;
}

// Opens a heap, either by sharing one that fits or by making a new record, and reports the flags
// as stored, which can differ from those requested.
uint32_t FakeEscapeService::createHeap(const EscapeCall& call, rqm::RqmHeapRecord* reply) {
    const auto request = call.inputAs<rqm::RqmHeapRecord>(16);
    if (request.size != sizeof(rqm::RqmHeapRecord)) return kQsMemBadInput;
    uint32_t flags = request.flags & 0xFFFFF;
    const uint32_t category = flags & kMemHeapCategoryMask;
    // Only heaps with a view of the creating process are shared.
    const bool view = category != 0x100 && category != 0x300;
    // The stored category becomes 0x200 whatever the request held, so the caller sees from the
    // reply that its heap has its own view.
    if (view) flags = (flags & ~kMemHeapCategoryMask) | 0x200 | kMemHeapOwnView;
    const uint32_t process = GetCurrentProcessId();
    uint32_t handle = 0;
    if (view && !(flags & kMemHeapAlwaysNew)) {
        for (auto& [h, record] : heaps_) {
            // Sharing needs the same process and display, equal share bits and a heap that still
            // has its view; destroyHeap clears ownView to take a dead heap out of this search.
            if (!record.ownView || record.process != process || record.display != call.display) continue;
            if ((record.flags & kMemHeapShareMask) != (flags & kMemHeapShareMask)) continue;
            // With kMemHeapShareNoReference the caller gets the handle without owning a reference,
            // so it must not be counted on to release one.
            if (!(flags & kMemHeapShareNoReference)) ++record.references;
            handle = h;
            break;
        }
    }
    if (!handle) {
        // Both flags ask for an existing heap, so when none was found nothing is created.
        if (flags & (kMemHeapShareOnly | kMemHeapShareNoReference)) return kQsMemNoHeap;
        handle = nextHeap_;
        nextHeap_ += 0x10;
        heaps_[handle] = Heap{process, call.display, flags, 1, view};
    }
    const Heap& h = heaps_[handle];
    reply->flags = h.flags;
    reply->handle = handle;
    reply->references = h.references;
    return 0;
}

// The last reference frees the heap's blocks; the record stays until the
// process ends, no longer shared, as a heap that has a driver object does.
uint32_t FakeEscapeService::destroyHeap(const EscapeCall& call) {
    const auto request = call.inputAs<rqm::RqmHeapRecord>(16);
    if (request.size != sizeof(rqm::RqmHeapRecord)) return kQsMemBadInput;
    Heap* h = callerHeap(request.handle);
    if (!h) return kQsMemNoHeap;
    // A heap already at 0 is answered as done without counting below it. With two references the
    // first destroy only lowers the count and the second goes on to free the blocks.
    if (h->references == 0 || --h->references > 0) return 0;
    h->ownView = false;
    for (auto b = blocks_.begin(); b != blocks_.end();) {
        // The successor is taken first, because freeBlock erases the entry and invalidates its
        // iterator.
        auto next = std::next(b);
        if (b->first != 0 && b->second.heap == request.handle) freeBlock(b);
        b = next;
    }
    return 0;
}

// The block functions name the heap and a block; block 0 of a describe is
// the display's primary.
uint32_t FakeEscapeService::answerBlock(const EscapeCall& call, uint32_t operation, void* out) {
    const auto request = call.inputAs<rqm::RqmBlockOp>(16);
    if (!callerHeap(request.heap)) return kQsMemNoHeap;
    // The primary is made at the first describe and then kept, so later changes of the screen
    // fields do not alter it.
    if (request.block == 0 && operation == 5 && !blocks_.count(0)) makePrimaryBlock();
    auto b = blocks_.find(request.block);
    if (request.block == 0 && operation == 5) {
        if (b == blocks_.end()) return kQsMemNoPrimaryBlock;
    } else if (request.block == 0 || b == blocks_.end()) {
        return kQsMemNoBlock;
    }
    // A handle names its block whichever heap the request names: a free
    // finds it through every heap, so that any process may give back
    // memory another booked.
    if (operation == 4) {
        freeBlock(b);
        return 0;
    }
    // The description is copied out even when a lost block's status follows. Operations without a
    // reply pass a null pointer.
    if (out) std::memcpy(out, &b->second.reply, sizeof(rqm::RqmBlockDescription));
    if (operation == 7) b->second.lostAnswer = 0;
    return operation == 5 ? b->second.lostAnswer : 0;
}

void FakeEscapeService::freeBlock(std::map<uint32_t, Block>::iterator b) {
    // The memory goes first, since its address is stored in the entry being erased.
    lowmem::Free(Ulong32ToPtr<void>(b->second.reply.clientAddress));
    blocks_.erase(b);
}

// Turns a GPU range into a CPU pointer, or null unless one block or client lock holds it whole.
// For a block of 0x1000 bytes at 0x1000000, 0x10 bytes at 0x1000FF0 fit and 0x11 do not. The sums
// are 64-bit so that a range near 4 GiB cannot wrap and seem to fit. The primary block is skipped.
void* FakeEscapeService::cpuAt(uint32_t gpu, uint32_t bytes) const {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    for (const auto& [id, b] : blocks_) {
        const uint32_t size = b.reply.pitch * b.reply.alignedHeight;
        if (id != 0 && gpu >= b.reply.gpu && uint64_t{gpu} + bytes <= uint64_t{b.reply.gpu} + size)
            return Ulong32ToPtr<uint8_t>(b.reply.clientAddress) + (gpu - b.reply.gpu);
    }
    for (const ClientLock& l : locks_)
        if (gpu >= l.gpu && uint64_t{gpu} + bytes <= uint64_t{l.gpu} + l.bytes)
            return Ulong32ToPtr<uint8_t>(l.clientAddress) + (gpu - l.gpu);
    return nullptr;
}

size_t FakeEscapeService::liveClientLocks() const {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    return locks_.size();
}

// Blocks lie in the low arena, pitch rounded to 256 bytes; GPU offsets count up from 16 MiB.
uint32_t FakeEscapeService::allocateBlock(const rqm::RqmAllocRequest& request, uint32_t* reply) {
    // Depths under 8 bits count as one byte per pixel, so the pitch does not become 0 for them.
    const uint32_t bytesPerPixel = std::max<uint32_t>(request.bpp / 8, 1);
    // Rows align as asked (256 bytes when the request names no alignment),
    // so a linear block of one-byte rows is its height in bytes.
    const uint32_t align = request.pitchAlignment && !(request.pitchAlignment & (request.pitchAlignment - 1))
                               ? request.pitchAlignment
                               : 256;
    // Example: 100 pixels at 32 bits are 400 bytes, which a 256-byte alignment makes 512.
    const uint32_t pitch = (request.width * bytesPerPixel + align - 1) & ~(align - 1);
    // The minimum gives even a request of zero height some memory and a GPU range.
    const uint32_t bytes = std::max<uint32_t>(pitch * request.height, 256);
    void* memory = lowmem::Alloc(bytes, "fake video block");
    if (!memory) return 1;
    std::memset(memory, 0, bytes);
    Block b{};
    b.request = request;
    b.reply.size = sizeof(rqm::RqmBlockDescription);
    // Only the low two flag bits choose the memory: the value 2 means AGP, the other three local.
    b.reply.flags = (request.flags & 0x3) == 0x2 ? kMemBlockAgp : kMemBlockLocal;
    b.reply.handle = nextBlock_++;
    b.reply.clientAddress = PtrToUlong32(memory);
    b.reply.accessMode = request.type;
    b.reply.bpp = request.bpp;
    b.reply.width = request.width;
    b.reply.height = request.height;
    b.reply.pitch = pitch;
    b.reply.alignedHeight = request.height;
    b.reply.gpu = nextGpuOffset_;
    // Offsets only move forward, by whole pages, so the range of a freed block is not given to a
    // later one.
    nextGpuOffset_ += (bytes + 0xFFF) & ~0xFFFu;
    blocks_[b.reply.handle] = b;
    std::memcpy(reply, &b.reply, sizeof(rqm::RqmBlockDescription));
    return 0;
}

int FakeEscapeService::answerOverlay(const EscapeCall& call, uint32_t payloadBytes, void* out, int outputSize) {
    switch (call.function) {
    case kDsOverlaySurfaces: {
        if (!overlayPlane) return 1;
        if (!out || outputSize < static_cast<int>(sizeof(dsvc::OverlaySurfacesReply))) return 4;
        // Only the first reference allocates; later requests get the same three blocks and just
        // raise the count.
        if (overlayRefs_ == 0) {
            // The surface is 5:6:5 at the screen's size; the client buffers 8-bit of the same size.
            const uint32_t bits[3] = {16, 8, 8};
            for (int i = 0; i < 3; ++i) {
                rqm::RqmAllocRequest request{};
                request.type = 1;
                request.bpp = bits[i];
                request.width = screenWidth;
                request.height = screenHeight;
                uint32_t reply[36];
                if (allocateBlock(request, reply) != 0) {
                    // If one of the three fails, those already made are freed, so a refused
                    // request leaves no blocks and no reference behind.
                    for (int j = 0; j < i; ++j) freeBlock(blocks_.find(overlayBlocks_[j]));
                    return 1;
                }
                overlayBlocks_[i] = reply[2];
            }
        }
        ++overlayRefs_;
        auto* reply = static_cast<dsvc::OverlaySurfacesReply*>(out);
        reply->blocks[dsvc::kOverlayReplySurface] = blocks_[overlayBlocks_[0]].reply;
        reply->blocks[dsvc::kOverlayReplyClient1] = blocks_[overlayBlocks_[1]].reply;
        reply->blocks[dsvc::kOverlayReplyClient2] = blocks_[overlayBlocks_[2]].reply;
        return 0;
    }
    case kDsReleaseOverlay:
        if (overlayRefs_ == 0) return 1;
        // The last release frees the blocks. Each is looked up first, as a client may already have
        // freed it by its handle.
        if (--overlayRefs_ == 0) {
            for (uint32_t& id : overlayBlocks_) {
                auto b = blocks_.find(id);
                if (b != blocks_.end()) freeBlock(b);
                id = 0;
            }
        }
        return 0;
    default:
        if (payloadBytes < sizeof(dsvc::OverlayUpdateRequest)) return 3;
        // A window update needs a live overlay; without one the answer is 1.
        return overlayRefs_ ? 0 : 1;
    }
}

// Builds block 0 from the screen fields at GPU address 0, with no padding in the pitch. If the
// allocation fails, no entry is made and the describe answers kQsMemNoPrimaryBlock.
void FakeEscapeService::makePrimaryBlock() {
    const uint32_t pitch = screenWidth * bytesPerPixel;
    void* memory = lowmem::Alloc(pitch * screenHeight, "fake primary block");
    if (!memory) return;
    std::memset(memory, 0, pitch * screenHeight);
    Block b{};
    b.reply.size = sizeof(rqm::RqmBlockDescription);
    b.reply.flags = kMemBlockLocal;
    b.reply.handle = 0;
    b.reply.clientAddress = PtrToUlong32(memory);
    b.reply.accessMode = 1;
    b.reply.bpp = bytesPerPixel * 8;
    b.reply.width = screenWidth;
    b.reply.height = screenHeight;
    b.reply.pitch = pitch;
    b.reply.alignedHeight = screenHeight;
    b.reply.gpu = 0;
    blocks_[0] = b;
}

int FakeEscapeService::answerOpenGL(EscapeCall& call, const void* input, int inputSize, void* output,
                                    int outputSize) {
    // These commands return 1 for success and 0 for refusal, the reverse of the private functions'
    // status 0.
    switch (call.function) {
    case kGlCmdLockRegistration: {
        if (inputSize != 32 || outputSize != 32 || !output) return 0;
        LockRegistrationRequest r;
        std::memcpy(&r, input, 32);
        switch (r.operation) {
        case kLockOpMapRecord:
            // The address must be committed for the whole record before it is kept, because
            // lockWord and lockRecursion read through it later.
            if (!lowmem::IsCommitted(Ulong32ToPtr<void>(r.lockAddress), sizeof(DriverLockRecord))) return 0;
            lock_ = Ulong32ToPtr<DriverLockRecord>(r.lockAddress);
            ++liveRegistrations_;
            // The handle follows the number of live registrations: the first one gets 0x5A01.
            r.handle = 0x5A00 + liveRegistrations_;
            break;
        case kLockOpUnmapRecord:
            if (liveRegistrations_ == 0) return 0;
            --liveRegistrations_;
            lock_ = nullptr;
            break;
        case kLockOpThreadId:
            ++liveOwnerIds_;
            // Ids count up and are not given out again; liveOwnerIds_ tracks only how many are
            // held.
            r.handle = nextOwnerId_++;
            break;
        case kLockOpReleaseThreadId:
            if (liveOwnerIds_ == 0 || r.handle == 0) return 0;
            --liveOwnerIds_;
            break;
        default:
            return 0;
        }
        // The reply is the request with the handle filled in; a refused operation returns earlier
        // and leaves the output alone.
        std::memcpy(output, &r, 32);
        return 1;
    }
    case kGlCmdFastSwap: {
        if (inputSize != 36 || outputSize != 36 || !output) return 0;
        std::memcpy(output, input, 36);
        auto* r = static_cast<FastSwapRequest*>(output);
        // A window registered twice is listed twice, and each unregister removes one entry.
        if (r->operation == kFastSwapRegister) fastSwapWindows.push_back(r->secondArgument);
        if (r->operation == kFastSwapUnregister)
            for (auto it = fastSwapWindows.begin(); it != fastSwapWindows.end(); ++it)
                if (*it == r->secondArgument) {
                    fastSwapWindows.erase(it);
                    // The loop must end here, since the erase has invalidated its iterator.
                    break;
                }
        // Counted after the change, so a first register already reports 1. With countFastSwap off
        // the state reads 0.
        r->state = countFastSwap ? static_cast<uint32_t>(fastSwapWindows.size()) : 0;
        return 1;
    }
    case kGlCmdDesktopFormat:
        if (inputSize != 20 || outputSize != 20 || !output) return 0;
        std::memcpy(output, input, 20);
        static_cast<DesktopFormatRequest*>(output)->formatClass = desktopClass;
        return 1;
    case kGlCmdPixelTransfer:
        // Only the size is checked; the request still appears in the recorded calls.
        return inputSize == 52 ? 1 : 0;
    case kGlCmdLayerPalette:
        return inputSize == 1056 ? 1 : 0;
    default:
        return 0;
    }
}

// Gives direct access to a command buffer's words. The pointer holds until the buffer is freed; an
// unknown handle, a shared slot's included, gives null.
const uint32_t* FakeEscapeService::bufferWords(uint32_t handle) const {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    const auto b = buffers_.find(handle);
    return b == buffers_.end() ? nullptr : static_cast<const uint32_t*>(b->second);
}

}  // namespace hlxtest
