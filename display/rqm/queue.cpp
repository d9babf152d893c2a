// The command-queue discipline shared by every ring writer of the display
// driver: reserve under the hardware lock, write, commit.
#include "display/rqm/queue.h"

#include <chrono>
#include <cstdio>
#include <cstring>

#include "display/rqm/engine_setup.h"
#include "display/rqm/hwlock.h"
#include "display/rqm/queue_server.h"
#include "display/rqm/rqm_os.h"
#include "display/rqm/start.h"
#include "display/rqm/timestamps.h"

namespace rqm {
namespace {

bool ReadIndexWrittenBack(const RqmQueue* q) { return (q->control->flags & 1) != 0; }

HANDLE DeviceHandleOf(const RqmQueue* q) {
    RqmDevice* d = QueueDevice(q);
    return d && d->adapter ? DeviceHandle(d->adapter) : 0;
}

// Room between W and R, one dword kept free so that R == W means empty.
uint32_t RoomFor(uint32_t r, uint32_t w, uint32_t size) { return r > w ? r - w - 1 : size + r - w - 1; }

// The read index of a running ring moves within microseconds of new work.
// One that stands still this long with work left means the command processor
// stopped on a packet it cannot run (a client's type-3 packet that claims
// more dwords than were submitted, an address outside the GPU's map). The
// longest packet the chip runs, a fill or blit of the largest mode, takes
// milliseconds on the chip, but the simulated chip runs it on a host
// processor shared with every other program: under the sanitisers with
// eight machines on two processors one screen fill has taken 0.9 s. A
// restart made while that packet still runs races it (the processor may
// store its read index past the write index the restart set, and then run
// the ring's stale dwords), so the bound stays far above any packet a
// loaded host runs. A processor that reports its fault (the fetch status's
// faulted bit) has stopped for good, so the waits end at once on that and
// keep the time bound for a chip that stops without saying so.
constexpr int64_t kStallMicroseconds = 5000000;

// The GPU's progress on one ring while the driver waits on it: the clock
// restarts whenever the read index moves; a faulted processor is stalled
// as soon as its read index stands still.
class Progress {
public:
    explicit Progress(const RqmQueue* q) : q_(q) {}
    bool stalled(uint32_t readIndex) {
        if (since_ == 0 || readIndex != last_) {
            last_ = readIndex;
            since_ = RqmMicroseconds();
            polls_ = 0;
            return false;
        }
        return RqmQsFaulted(q_) || RqmMicroseconds() - since_ >= kStallMicroseconds;
    }
    // The same for a loop that polls without sleeping: while the index
    // stands still the clock is read every kClockEvery polls only, as a
    // clock read costs more than the poll and a stall is half a second.
    bool stalledPolling(uint32_t readIndex) {
        if (since_ != 0 && readIndex == last_ && ++polls_ % kClockEvery != 0) return false;
        return stalled(readIndex);
    }

private:
    static constexpr uint32_t kClockEvery = 16;
    const RqmQueue* q_;
    uint32_t last_ = 0;
    uint32_t polls_ = 0;
    int64_t since_ = 0;
};

// The command processor stopped: the fault is reported and the queue
// restarts where the GPU stopped, as the engine set-up does it (the chip's
// engine reset and queue state, the write-backs, then the queue start,
// which declares every stamp complete). Nothing of the stopped ring runs any
// more, so the flushes inside find the queue idle instead of waiting for it.
// Answers false, the wait's failure.
bool ResetStalledQueue(RqmQueue* q) {
    RqmDevice* d = QueueDevice(q);
    char line[128];
    std::snprintf(line, sizeof line, "hlxq: queue %u stopped at read index %u (write index %u); restarting it there\n",
                  d && q == d->queues[1] ? 1u : 0u, QueueRead(q, kRegReadIndex), LoadShared(q->writeIndex));
    RqmDebugPrint(line);
    if (!d || !d->adapter) return false;
    q->flags |= kQueueIdle;
    RqmQsResetQueueState(d->adapter, nullptr, q);
    // The stream that stopped the processor ran unchecked up to its fault:
    // a client's register writes may have cleared the ring's base and size
    // (the processor then never fetches again) or moved its read index out of
    // the ring (the driver would write past the ring's end from there). The
    // ring is programmed again only now that nothing of it is left to run.
    RqmReprogramRing(d, q);
    // Likewise its register writes may have turned the write-backs off or
    // pointed them elsewhere, and then no stamp of the restarted queue would
    // ever reach memory and every later wait would time out.
    RqmQsSetWriteBacks(d, q);
    RqmStartQueue(d->adapter, nullptr, q, 1);
    // The chip's power-up inside the reset clears the first queue's ring
    // mode whichever queue stopped: a queue still running gets its mode
    // back, or it would stand still until a stall of its own restarted it.
    for (RqmQueue* other : d->queues)
        if (other && other != q && other->ringBase && (other->flags & kQueueRunning) &&
            (QueueRead(other, kRegRingMode) >> 28) == 0)
            RqmQsSetRingMode(d, other, (d->state & kDeviceStarted) ? 8 : 2);
    return false;
}

// Reads a status register until none of `bits` is set, pausing between
// reads; false, with one line in the debug log naming `what`, when the
// bits stayed set for the stall time or `faulted` answers true (the caller
// then carries on, as after an engine reset). The clock and `faulted` are
// read every kClockEvery reads only.
template <typename Read, typename Faulted>
bool WaitBitsClear(Read read, Faulted faulted, uint32_t bits, const char* what) {
    constexpr uint32_t kClockEvery = 16;
    int64_t since = 0;
    for (uint32_t polls = 0; read() & bits; ++polls) {
        if (polls % kClockEvery == 0) {
            if (faulted()) {
                char line[160];
                std::snprintf(line, sizeof line, "hlxq: %s: status bits 0x%X set on a faulted processor; carrying on\n",
                              what, bits);
                RqmDebugPrint(line);
                return false;
            }
            const int64_t now = RqmMicroseconds();
            if (since == 0) since = now;
            else if (now - since >= kStallMicroseconds) {
                char line[160];
                std::snprintf(line, sizeof line, "hlxq: %s: status bits 0x%X still set after %u ms; carrying on\n",
                              what, bits, static_cast<unsigned>(kStallMicroseconds / 1000));
                RqmDebugPrint(line);
                return false;
            }
        }
        RqmPause();
    }
    return true;
}

}  // namespace

bool RqmQsWaitBitsClear(RqmQueue* q, uint32_t byteOffset, uint32_t bits, const char* what) {
    return WaitBitsClear([&] { return QueueRead(q, byteOffset); }, [&] { return RqmQsFaulted(q); }, bits, what);
}

int64_t RqmMicroseconds() {
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void RqmPause() { __builtin_ia32_pause(); }

uint32_t RqmQsReadIndex(RqmQueue* q, bool fromRegister) {
    if (!fromRegister && ReadIndexWrittenBack(q)) return LoadShared(&q->control->readIndex);
    uint32_t r = QueueRead(q, kRegReadIndex);
    StoreShared(&q->control->readIndex, r);
    return r;
}

uint32_t RqmQsRoom(RqmQueue* q) {
    return RoomFor(RqmQsReadIndex(q, false), LoadShared(q->writeIndex), q->ringDwords);
}

uint32_t* RqmQsReserve(RqmQueue* q, uint32_t n) {
    RqmQsAcquireLock(q);
    bool header = (q->flags & kQueueHeaderDue) != 0;
    if (header) n += kQueueHeaderDwords;
    uint32_t m = q->alignMask;
    int32_t need = static_cast<int32_t>((static_cast<uint32_t>(q->uncommitted) + n + 2 + m) & ~m);
    uint32_t w = LoadShared(q->writeIndex);
    if (w + static_cast<uint32_t>(need) >= q->ringDwords || q->freeDwords < need) {
        RqmQsWrap(q, n);
        q->uncommitted = 0;
    } else {
        q->cursor = q->ringBase + w + q->uncommitted;
    }
    uint32_t* cursor = q->cursor;
    if (header) {
        std::memcpy(cursor, kQueueHeader, sizeof kQueueHeader);
        cursor += kQueueHeaderDwords;
        q->flags &= ~kQueueHeaderDue;
        q->flags |= kQueueHeaderOpen | kQueueReservationOpen;
    } else {
        q->flags |= kQueueReservationOpen;
    }
    q->cursor = cursor;
    q->uncommitted += static_cast<int32_t>(n);
    return cursor;
}

void RqmQsWrap(RqmQueue* q, uint32_t n) {
    uint32_t m = q->alignMask;
    uint32_t need = (n + 2 + m) & ~m;
    uint32_t size = q->ringDwords;
    uint32_t w = LoadShared(q->writeIndex);
    q->cursor = q->ringBase + w;
    bool writtenBack = ReadIndexWrittenBack(q);
    if (w + need >= size) {
        // The GPU must be past the head and not behind the tail we fill, or
        // the dwords we write could still be unread.
        uint32_t k = q->control->reservedHead;
        uint32_t r = RqmQsReadIndex(q, !writtenBack);
        for (Progress gpu(q); !(r <= w && r > k);) {
            r = RqmQsReadIndex(q, true);
            if (gpu.stalled(r)) {
                ResetStalledQueue(q);
                return RqmQsWrap(q, n);
            }
        }
        if (q->watchedCount) RqmQsCheckWatchedRegisters(q, false);

        uint32_t* c = q->ringBase + w;
        int32_t l = static_cast<int32_t>(size - w) - 2;
        if (l > static_cast<int32_t>(kLongNopDwords)) {
            int32_t g = (l - 0x4000) / static_cast<int32_t>(kLongNopDwords) + 1;
            for (int32_t i = 0; i < g; ++i) {
                *c = kLongNop;
                c += kLongNopDwords;
            }
            l -= g * static_cast<int32_t>(kLongNopDwords);
        }
        if (l >= 0) *c = (static_cast<uint32_t>(l) << 16) | kNopBase;
        else if (l == -1) *c = kFiller;

        StoreShared(q->writeIndex, 0);
        QueueWrite(q, kRegWriteIndex, 0);
        q->freeDwords = 0;
        q->cursor = q->ringBase;
        if (k > 0) {
            q->ringBase[0] = k == 1 ? kFiller : ((k - 2) << 16) | kNopBase;
            StoreShared(q->writeIndex, k);
            q->cursor = q->ringBase + k;
            QueueWrite(q, kRegWriteIndex, k);
        }
    }
    // Wait for room; the estimate is exact here.
    for (Progress gpu(q);;) {
        uint32_t r = RqmQsReadIndex(q, !writtenBack);
        uint32_t room = RoomFor(r, LoadShared(q->writeIndex), size);
        if (room >= need) {
            q->freeDwords = static_cast<int32_t>(room);
            return;
        }
        if (gpu.stalled(r)) {
            // The restarted ring is empty: the reservation starts over on it.
            ResetStalledQueue(q);
            return RqmQsWrap(q, n);
        }
        if (!writtenBack) RqmPause();
    }
}

uint32_t* RqmQsPad(RqmQueue* q, uint32_t* cursor) {
    uint32_t m = q->alignMask;
    uint32_t* last = cursor - 1;
    while (static_cast<uint32_t>(cursor - q->ringBase) & m) {
        *cursor++ = kFiller;
        last = cursor - 1;
    }
    uint32_t w = LoadShared(q->writeIndex);
    uint32_t next = static_cast<uint32_t>(cursor - q->ringBase);
    // Lower the estimate by everything written since the write index, the
    // queue header included, so it never exceeds the true room.
    q->freeDwords -= static_cast<int32_t>(next >= w ? next - w : 0);
    if (q->freeDwords < 0) q->freeDwords = 0;
    StoreShared(q->writeIndex, next);
    q->uncommitted = 0;
    q->flags &= ~(kQueueHeaderOpen | kQueueReservationOpen);
    q->cursor = cursor;
    return (q->flags & kQueuePadReturnsLast) ? last : cursor;
}

void RqmQsCommit(void*, RqmQueue* q, uint32_t** cursor) {
    uint32_t* c = RqmQsPad(q, *cursor);
    QueueWrite(q, kRegWriteIndex, LoadShared(q->writeIndex));
    q->flags &= ~kQueueIdle;
    *cursor = c;
}

void RqmQsCancel(RqmQueue* q) {
    if (q->flags & kQueueHeaderOpen) q->flags |= kQueueHeaderDue;
    q->flags &= ~(kQueueHeaderOpen | kQueueReservationOpen);
    q->uncommitted = 0;
}

bool RqmQsFlush(void* object, RqmQueue* q) {
    if (q->flags & kQueueRunning) {
        RqmQsAcquireLock(q);
        if (q->flags & kQueueIdle) return true;
        q->flags |= kQueueHeaderDue | kQueueIdle;
        return RqmQsWaitIdle(object, q);
    }
    if (!(q->flags & kQueueIdle)) {
        HANDLE device = DeviceHandleOf(q);
        WaitBitsClear([&] { return RqmReadChipRegister(&device, kRegEngineStatus); },
                      [&] { return (RqmReadChipRegister(&device, kRegFetchStatus) & kFetchFaulted) != 0; }, 0x80000000u,
                      "flush of a stopped queue: engine busy");
        q->flags |= kQueueIdle;
    }
    return true;
}

bool RqmQsWaitIdle(void* object, RqmQueue* q) {
    RqmQsAcquireLock(q);
    RqmDevice* d = QueueDevice(q);
    uint32_t w = LoadShared(q->writeIndex);
    bool writtenBack = ReadIndexWrittenBack(q);
    Progress gpu(q);
    if (!d || (d->caps & kOptDisablePK3TSInterrupt)) {
        for (uint32_t r; (r = RqmQsReadIndex(q, !writtenBack)) != w;) {
            if (gpu.stalledPolling(r)) return ResetStalledQueue(q);
            RqmPause();
        }
    } else if (RqmQsReadIndex(q, !writtenBack) != w) {
        // A stamp emitted behind a fault never comes back, and each poll
        // below waits up to its time-out before the stall is looked at.
        if (RqmQsFaulted(q)) return ResetStalledQueue(q);
        RqmQsNextTimestamp(q);
        uint64_t stamp = 0;
        RqmQsEmitTimestamps(object, q, &d->waitParams.event, 0x11000, &stamp);
        auto lo = static_cast<uint32_t>(stamp), hi = static_cast<uint32_t>(stamp >> 32);
        while (RqmQsPollTimestamp(object, object, q, &d->waitParams, 0x11000, lo, hi) == kQsWaitTimedOut) {
            if (RqmQsFaulted(q) || gpu.stalled(QueueRead(q, kRegReadIndex))) return ResetStalledQueue(q);
        }
    }
    while (QueueRead(q, kRegEngineStatus) & 0x80000000u) {
        if (gpu.stalledPolling(QueueRead(q, kRegReadIndex))) return ResetStalledQueue(q);
        RqmPause();
    }
    if (q->control->saved130Valid == 0) {
        q->control->saved130 = QueueRead(q, kRegSaved130);
        q->control->saved130Valid = 1;
    }
    QueueWrite(q, kRegSaved130, q->control->saved130);
    q->freeDwords = static_cast<int32_t>(RqmQsRoom(q));
    return true;
}

void RqmQsSyncIdle(RqmDevice* device) {
    for (RqmQueue* q : device->queues) {
        if (!q || !q->ringBase) continue;
        uint32_t* c = RqmQsReserve(q, kQueueHeaderDwords);
        if (device->chipFamily == 44 || device->chipFamily == 45) {
            *c++ = 0x000005C8;
            *c++ = 0x00040000;
        } else {
            std::memcpy(c, kQueueHeader, sizeof kQueueHeader);
            c += kQueueHeaderDwords;
        }
        RqmQsCommit(nullptr, q, &c);
    }
}

void RqmQsCheckWatchedRegisters(RqmQueue* q, bool capture) {
    for (uint32_t i = 0; i < q->watchedCount && i < 3; ++i) {
        uint32_t id = q->watchedIds[i];
        uint32_t value;
        if (id < 0x10000) {
            value = QueueRead(q, id * 4);
        } else {
            uint32_t indexRegister = id & 0xFFFF;
            if (q->watchedIndexMask & 0x80000000u)
                q->watchedIndexMask = QueueRead(q, indexRegister * 4) & ~(q->watchedIndexMask & 0x7FFFFFFFu);
            QueueWrite(q, indexRegister * 4, (id >> 16) | q->watchedIndexMask);
            value = QueueRead(q, (indexRegister + 1) * 4);
        }
        if (capture) {
            q->watchedValues[i] = value;
        } else if (value != q->watchedValues[i]) {
            q->flags |= kQueueWatchedChanged;
            return;
        }
    }
}

}  // namespace rqm
