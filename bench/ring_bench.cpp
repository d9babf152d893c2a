// The command queue's hot paths on the simulated board with the command
// processor running: reserve+commit (uncontended, after a client used the
// ring, across wraps), a client's buffer submission and its ring cost, and
// the wake-up of a timestamp wait by spinning against the interrupt path.
#include <benchmark/benchmark.h>

#include <cstring>
#include <thread>

#include "display/rqm/hwlock.h"
#include "display/rqm/submit.h"
#include "display/rqm/tests/queue_rig.h"

namespace {

using rqm::testing::QueueRig;
using rqm::testing::QueueSetup;

constexpr uint32_t kPacket = 16;

QueueRig& Rig() {
    static QueueRig* rig = [] {
        auto* r = new QueueRig();
        if (!r->rigBuild(QueueSetup{})) std::abort();
        return r;
    }();
    return *rig;
}

// n dwords of NOP packets (a packet spans at most 0x4001 dwords).
void WritePacket(rqm::RqmQueue* q, uint32_t n) {
    uint32_t* c = rqm::RqmQsReserve(q, n);
    for (uint32_t left = n; left > 0;) {
        uint32_t len = left > 0x4001 ? 0x4001 : left;
        if (left - len == 1) --len;  // never leave a lone dword
        if (len == 1) {
            *c++ = 0x80000000u;
        } else {
            *c++ = ((len - 2) << 16) | 0xC0001000u;
            for (uint32_t i = 1; i < len; ++i) *c++ = i;
        }
        left -= len;
    }
    rqm::RqmQsCommit(nullptr, q, &c);
}

// Baseline: the same 16 dwords copied with no queue discipline.
void BM_Baseline_Copy16(benchmark::State& state) {
    uint32_t src[kPacket], dst[kPacket];
    for (uint32_t i = 0; i < kPacket; ++i) src[i] = i;
    for (auto _ : state) {
        std::memcpy(dst, src, sizeof dst);
        benchmark::DoNotOptimize(dst);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Baseline_Copy16);

void BM_ReserveCommit_Uncontended(benchmark::State& state) {
    QueueRig& r = Rig();
    for (auto _ : state) WritePacket(r.q, kPacket);
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * kPacket * 4);
}
BENCHMARK(BM_ReserveCommit_Uncontended);

// Each reservation follows a client that released the word (slow path).
void BM_ReserveCommit_AfterClientHandOver(benchmark::State& state) {
    QueueRig& r = Rig();
    for (auto _ : state) {
        rqm::StoreShared(r.q->lockWord, 2);
        WritePacket(r.q, kPacket);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ReserveCommit_AfterClientHandOver);

// Quarter-ring reservations: every fourth one wraps and waits for the GPU.
void BM_ReserveCommit_Wrap(benchmark::State& state) {
    QueueRig& r = Rig();
    uint32_t n = r.q->ringDwords / 4;
    uint64_t wraps = 0;
    for (auto _ : state) {
        uint32_t before = rqm::LoadShared(r.q->writeIndex);
        WritePacket(r.q, n);
        wraps += rqm::LoadShared(r.q->writeIndex) < before;
    }
    state.counters["wraps"] = benchmark::Counter(static_cast<double>(wraps));
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * uint64_t{n} * 4);
}
BENCHMARK(BM_ReserveCommit_Wrap);

// Submission latency of a kept 12-byte buffer, and the ring dwords each costs.
void BM_Submit(benchmark::State& state) {
    QueueRig& r = Rig();
    uint32_t ctx = r.createContext();
    QsRequest buf = r.request(ctx);
    r.alloc(buf, 4096);
    auto* words = static_cast<uint32_t*>(Ulong32ToPtr<rqm::RqmContext>(ctx)->slots[buf.newBuffer].cpu);
    words[0] = 0x00000140;
    words[1] = 1;
    words[2] = 0x80000000;
    uint64_t dwords = 0;
    for (auto _ : state) {
        QsRequest s = r.request(ctx, 0x1);
        s.buffer = buf.newBuffer;
        s.bytes = 12;
        uint32_t before = rqm::LoadShared(r.q->writeIndex);
        r.escape(0x600303, &s, 64, &s, 64);
        uint32_t after = rqm::LoadShared(r.q->writeIndex);
        dwords += (after + r.q->ringDwords - before) % r.q->ringDwords;
    }
    state.counters["ring_dwords_per_submit"] =
        benchmark::Counter(static_cast<double>(dwords) / static_cast<double>(state.iterations()));
    state.SetItemsProcessed(state.iterations());
    r.escape(0x600309, &ctx, 4, nullptr, 0);
}
BENCHMARK(BM_Submit);

// Wake-up of a wait for a freshly emitted stamp: spin (no event) against
// the interrupt path (an event, no spinning, the wait sleeping in slices).
void BM_WaitWakeUp(benchmark::State& state) {
    QueueRig& r = Rig();
    bool interrupt = state.range(0) != 0;
    auto saved = r.services.waitEvent;
    r.services.waitEvent = [](uint32_t, const int64_t*) -> BOOL {
        std::this_thread::sleep_for(std::chrono::microseconds(20));
        return TRUE;
    };
    rqm::RqmWaitParams params{interrupt ? 0x99u : 0u, 0, 0, 0, 8};
    for (auto _ : state) {
        rqm::RqmQsNextTimestamp(r.q);
        uint64_t stamp = 0;
        rqm::RqmQsEmitTimestamps(nullptr, r.q, nullptr, rqm::kTsPairA, &stamp);
        rqm::RqmQsPollTimestamp(nullptr, &r, r.q, &params, rqm::kTsPairA | rqm::kTsWait,
                                static_cast<uint32_t>(stamp), static_cast<uint32_t>(stamp >> 32));
    }
    r.services.waitEvent = saved;
    state.SetItemsProcessed(state.iterations());
    state.SetLabel(interrupt ? "interrupt" : "spin");
}
BENCHMARK(BM_WaitWakeUp)->Arg(0)->Arg(1)->MeasureProcessCPUTime()->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
