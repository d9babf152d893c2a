// The DMA command ring: placement on first use, start and stop with the
// queues, appends with their sequence pairs, the image's service and the
// deferred release of the buffers the commands reference.
#include "display/rqm/dma_ring.h"

#include <algorithm>
#include <cstring>

#include "display/rqm/client_api.h"
#include "display/rqm/pool.h"
#include "display/rqm/queue.h"
#include "display/rqm/rqm_os.h"
#include "display/rqm/submit.h"
#include "display/rqm/timestamps.h"
#include "include/hal_image.h"

namespace rqm {

namespace {

// The chip consumes a ring in microseconds; a ring that does not move for
// this long has stopped, and the caller hears "not running".
constexpr int64_t kDmaWaitMicroseconds = 500000;

uint32_t regRead(RqmDmaRing* r, uint32_t offset) { return RqmReadRegister(r->registers, offset); }
void regWrite(RqmDmaRing* r, uint32_t offset, uint32_t value) { RqmWriteRegister(r->registers, offset, value); }

uint32_t readIndex(RqmDmaRing* r) { return regRead(r, kRegDmaReadIndex); }

// Spins until `done` holds; false when the bound passed first.
template <typename Done>
bool spin(Done done) {
    const int64_t since = RqmMicroseconds();
    while (!done()) {
        if (RqmMicroseconds() - since >= kDmaWaitMicroseconds) return false;
        RqmPause();
    }
    return true;
}

uint32_t log2Of(uint32_t powerOfTwo) {
    uint32_t n = 0;
    while ((1u << (n + 1)) <= powerOfTwo) ++n;
    return n;
}

RqmDmaRing* makeRing(RqmDevice* d) {
    if (RqmDmaRing* r = DmaRing(d)) return r;
    auto* r = static_cast<RqmDmaRing*>(RqmQsAllocRecord(sizeof(RqmDmaRing)));
    if (!r) return nullptr;
    r->device = d;
    r->slots = r->slotStore;
    d->dmaRing = r;
    return r;
}

// The buffer: local memory, as the queue rings of the chip's own memory.
bool placeBuffer(RqmDevice* d, RqmDmaRing* r) {
    if (r->ring || !d->adapter) return r->ring != nullptr;
    RqmRange* range = nullptr;
    RqmRegion* region = nullptr;
    void* cpu = RqmPoolAlloc(d->adapter, DeviceHandle(d->adapter), (1u << kKindLocal) | kAllocTop,
                             kDmaRingDwords * 4, 64, nullptr, &range, &region);
    if (!cpu) return false;
    r->ring = static_cast<uint32_t*>(cpu);
    r->gpu = GpuOf(region, cpu);
    r->bufferDwords = kDmaRingDwords;
    r->bufferRegion = region;
    r->bufferRange = range;
    return true;
}

void start(RqmDmaRing* r) {
    regWrite(r, kRegDmaBase, r->gpu);
    regWrite(r, kRegDmaDoneHigh, 0);
    regWrite(r, kRegDmaDoneLow, 0);
    r->issued = r->completed = 0;
    uint32_t control = r->sizeCode | 0x8000000 | 0xA0000000;
    regWrite(r, kRegDmaControl, control);
    regWrite(r, kRegDmaReadIndex, 0);
    regWrite(r, kRegDmaControl, control & 0x7FFFFFFF);
    regWrite(r, kRegDmaWriteIndex, 0);
    r->writeIndex = 0;
    regWrite(r, kRegDmaEnable, 0x80000000);
    r->flags |= kDmaRunning;
    r->freeDwords = 0;
    r->usedSlots = 0;
}

// The dwords free at write index w with the fetcher at rd: up to the
// fetcher less the 8 that keep a full ring from reading as an empty one when
// the fetcher is ahead, else up to the ring's end. Never negative: a fetcher
// closer than 8 leaves no room.
uint32_t roomAt(uint32_t w, uint32_t rd, uint32_t size) {
    if (rd > w) return rd - w > 8 ? rd - w - 8 : 0;
    return size - w;
}

// Room for b dwords at the write index (the caller checked b fits the ring).
// A refusal writes nothing: the arrays the fetcher has not read stay as they
// are, and so do the write index and the free count.
bool makeRoom(RqmDmaRing* r, uint32_t b) {
    const uint32_t w = r->writeIndex;
    if (w + b < r->size) {
        return spin([&] {
            r->freeDwords = roomAt(w, readIndex(r), r->size);
            return r->freeDwords >= b;
        });
    }
    // Wrap: the array goes to index 0, so the fetcher must be behind the
    // write index (ahead of it, it still reads the old tail) and far enough
    // in that b dwords and the gap lie before it; or it stands idle at the
    // write index, having run everything, and will follow the fillers to 0.
    uint32_t rd = 0;
    const bool ready = spin([&] {
        rd = readIndex(r);
        return rd <= w && (rd >= b + 8 || rd == w);
    });
    if (!ready) return false;
    for (uint32_t i = w; i + 1 < r->size; i += 2) {
        r->ring[i] = kDmaPacketFiller;
        r->ring[i + 1] = 0;
    }
    regWrite(r, kRegDmaWriteIndex, 0);
    r->writeIndex = 0;
    r->freeDwords = rd - 8;
    if (r->freeDwords >= b) return true;
    // The idle fetcher runs the fillers and comes to 0; what it leaves
    // behind is room. Should it stop on the way, only fillers were written.
    return spin([&] {
        r->freeDwords = roomAt(0, readIndex(r), r->size);
        return r->freeDwords >= b;
    });
}

void freeSlot(RqmDevice* d, RqmDmaSlot& s) {
    if (s.block && s.region) RqmPoolFree(d->adapter, DeviceHandle(d->adapter), s.region, s.block);
    s = {};
}

// Every used slot whose number has passed frees its block.
void releasePassed(RqmDmaRing* r) {
    uint64_t done = RqmDmaCompleted(r);
    for (uint32_t i = 0; i < kDmaSlots; ++i) {
        RqmDmaSlot& s = r->slots[i];
        if (!s.used || s.sequence > done) continue;
        freeSlot(r->device, s);
        --r->usedSlots;
    }
}

// A buffer record of the request: {block address, pool region}.
struct BufferRecord {
    uint32_t block;
    uint32_t region;
};

// The block a record names, when it holds `bytes`; null otherwise.
RqmRange* recordBlock(RqmAdapter* adapter, const BufferRecord* rec, uint32_t bytes, RqmRegion** regionOut) {
    if (!rec || !rec->block) return nullptr;
    RqmRegion* region = nullptr;
    RqmRange* range = RqmPoolFindRange(adapter, kAllocKindMask, Ulong32ToPtr<void>(rec->block), &region);
    if (!range || PtrToUlong32(region) != rec->region || range->size < bytes) return nullptr;
    *regionOut = region;
    return range;
}

void deferRelease(RqmDmaRing* r, void* client, uint32_t context, BufferRecord* rec) {
    RqmDevice* d = r->device;
    RqmRegion* region = nullptr;
    RqmRange* block = recordBlock(d->adapter, rec, 0, &region);
    if (!block) return;
    if (RqmContext* ctx = RqmQsFindContext(d, context, RqmQsCallerProcess(d->adapter, client)))
        ctx->bytes = ctx->bytes > block->size ? ctx->bytes - block->size : 0;
    for (int attempt = 0; attempt < 2; ++attempt) {
        for (uint32_t i = 0; i < kDmaSlots; ++i) {
            RqmDmaSlot& s = r->slots[i];
            if (s.used) continue;
            s = {client, region, block, r->issued, context, 1};
            ++r->usedSlots;
            rec->block = 0;
            return;
        }
        // Every slot waits: wait for the oldest number and take what passed.
        uint64_t oldest = ~0ull;
        for (uint32_t i = 0; i < kDmaSlots; ++i) oldest = std::min(oldest, r->slots[i].sequence);
        spin([&] { return RqmDmaCompleted(r) >= oldest; });
        releasePassed(r);
    }
}

uint32_t submitBuffer(RqmAdapter* adapter, void* client, hal::DmaRequest* req, int which) {
    if (!req->bufferBytes[which]) return 0;
    QsRequest q{};
    q.size = sizeof(q);
    q.flags = req->submitFlags;
    q.context = req->context;
    q.buffer = req->bufferHandle[which];
    q.bytes = req->bufferBytes[which];
    uint32_t answer = RqmQsSubmitBuffer(adapter, client, &q);
    if (answer) return answer;
    req->submitStamp[0] = q.stampLow;
    req->submitStamp[1] = q.stampHigh;
    return 0;
}

uint32_t submitBuffers(RqmAdapter* adapter, void* client, hal::DmaRequest* req) {
    uint32_t answer = submitBuffer(adapter, client, req, 0);
    return answer ? answer : submitBuffer(adapter, client, req, 1);
}

uint32_t submit(RqmDmaRing* r, RqmAdapter* adapter, void* client, hal::DmaRequest* req) {
    if (req->size != sizeof(hal::DmaRequest)) return hal::kDmaBadCall;
    if (!client) return hal::kDmaBufferMissing;
    const bool buffersFirst = req->flags & hal::kDmaSubmitBuffersFirst;
    if (buffersFirst)
        if (uint32_t answer = submitBuffers(adapter, client, req)) return answer;
    BufferRecord* remembered[2] = {};
    uint32_t answer = 0;
    for (int i = 0; i < 2; ++i) {
        if (!req->commandBytes[i] || !req->commands[i]) continue;
        auto* rec = Ulong32ToPtr<BufferRecord>(req->bufferRecord[i]);
        RqmRegion* region = nullptr;
        if (rec && !recordBlock(adapter, rec, req->recordBytes[i], &region)) {
            answer = hal::kDmaBufferMissing;
            continue;
        }
        uint32_t appended = RqmDmaAppend(r, Ulong32ToPtr<const uint32_t>(req->commands[i]), req->commandBytes[i] / 4);
        if (appended) return appended;
        req->sequence[0] = static_cast<uint32_t>(r->issued);
        req->sequence[1] = static_cast<uint32_t>(r->issued >> 32);
        if (rec && !buffersFirst) remembered[i] = rec;
    }
    if (!buffersFirst)
        if (uint32_t submitted = submitBuffers(adapter, client, req)) return submitted;
    for (BufferRecord* rec : remembered)
        if (rec) deferRelease(r, client, req->context, rec);
    releasePassed(r);
    return answer;
}

bool suspended(const RqmDevice* d) { return d->state & kDeviceSuspended; }

uint32_t waitIdle(RqmDmaRing* r) {
    if (suspended(r->device)) return 0;
    if (!spin([&] { return RqmDmaCompleted(r) >= r->issued; })) return hal::kDmaNotRunning;
    if (!spin([&] { return readIndex(r) == r->writeIndex; })) return hal::kDmaNotRunning;
    return 0;
}

uint32_t waitSequence(RqmDmaRing* r, const hal::DmaWaitRequest* req) {
    if (suspended(r->device)) return 0;
    uint64_t target = req->sequence[0] | (uint64_t{req->sequence[1]} << 32);
    if (RqmDmaCompleted(r) >= target) return 0;
    if (!(req->flags & kTsWait)) return hal::kDmaNotYet;
    return spin([&] { return RqmDmaCompleted(r) >= target; }) ? 0 : hal::kDmaNotRunning;
}

}  // namespace

void RqmDmaConfigure(RqmDevice* d) {
    RqmDmaRing* r = DmaRing(d);
    if (!r || !r->ring || (r->flags & kDmaConfigured)) return;
    uint32_t size = 1;
    while (size * 2 <= r->bufferDwords) size *= 2;
    r->size = size;
    r->sizeCode = log2Of(size) - 1;
    r->flags |= kDmaConfigured;
    r->registers = d->queues[0] ? d->queues[0]->registers : nullptr;
}

void RqmDmaSetState(RqmDevice* d, uint32_t on) {
    RqmDmaRing* r = DmaRing(d);
    if (!r) return;
    if (!on) {
        r->flags &= ~kDmaStartRequested;
        if (!(r->flags & kDmaRunning)) return;
        waitIdle(r);
        releasePassed(r);
        regWrite(r, kRegDmaEnable, 0);
        r->flags &= ~kDmaRunning;
        return;
    }
    if (!(r->flags & kDmaConfigured) || !r->registers) return;
    if (!(r->flags & kDmaEnabled)) {
        r->flags |= kDmaStartRequested;
        return;
    }
    if (r->flags & kDmaRunning) return;
    start(r);
}

void RqmDmaEnable(RqmDevice* d) {
    RqmDmaRing* r = makeRing(d);
    if (!r || (r->flags & kDmaEnabled)) return;
    if (!placeBuffer(d, r)) return;
    RqmDmaConfigure(d);
    // The queues started before the ring existed: that start is owed.
    if (d->queues[0] && (d->queues[0]->flags & kQueueRunning)) r->flags |= kDmaStartRequested;
    r->flags |= kDmaEnabled;
    if (r->flags & kDmaStartRequested) {
        r->flags &= ~kDmaStartRequested;
        RqmDmaSetState(d, 1);
    }
}

uint64_t RqmDmaCompleted(RqmDmaRing* r) {
    uint32_t low = regRead(r, kRegDmaDoneLow);
    uint32_t high = regRead(r, kRegDmaDoneHigh);
    r->completed = low | (uint64_t{high} << 32);
    return r->completed;
}

uint32_t RqmDmaAppend(RqmDmaRing* r, const uint32_t* commands, uint32_t dwords) {
    const uint32_t b = (dwords + 4 + 15) & ~15u;
    // An array that could never fit would spin for room forever.
    if (!commands || b > r->size - 8) return hal::kDmaBadCall;
    if (r->freeDwords < b && !makeRoom(r, b)) return hal::kDmaNotRunning;
    r->issued += 1;
    uint32_t* at = r->ring + r->writeIndex;
    std::memcpy(at, commands, dwords * 4);
    uint32_t i = dwords;
    at[i++] = kDmaPacketDoneLow;
    at[i++] = static_cast<uint32_t>(r->issued);
    at[i++] = kDmaPacketDoneHigh;
    at[i++] = static_cast<uint32_t>(r->issued >> 32);
    for (; i + 1 < b; i += 2) {
        at[i] = kDmaPacketFiller;
        at[i + 1] = 0;
    }
    if (i < b) at[i] = 0;  // a lone dword the fetcher skips
    r->freeDwords -= b;
    r->writeIndex += b;
    if (r->writeIndex == r->size) {
        r->writeIndex = 0;
        spin([&] { return readIndex(r) != 0; });
    }
    regWrite(r, kRegDmaWriteIndex, r->writeIndex);
    return 0;
}

uint32_t RqmDmaService(RqmAdapter* adapter, void* client, uint32_t kind, void* request) {
    RqmDevice* d = adapter ? Device(adapter) : nullptr;
    if (!d || !request || kind > 2) return hal::kDmaBadCall;
    RqmDmaEnable(d);
    RqmDmaRing* r = DmaRing(d);
    if (!r || !(r->flags & kDmaRunning)) return hal::kDmaNotRunning;
    switch (kind) {
    case 0: return submit(r, adapter, client, static_cast<hal::DmaRequest*>(request));
    case 1: return waitIdle(r);
    default: {
        const auto* wait = static_cast<const hal::DmaWaitRequest*>(request);
        if (wait->size != sizeof(hal::DmaWaitRequest) || !wait->nonZero) return hal::kDmaBadCall;
        return waitSequence(r, wait);
    }
    }
}

}  // namespace rqm
