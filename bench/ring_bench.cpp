// The command queue's hot paths on the simulated board with the command
// processor running: reserve+commit (uncontended, after a client used the
// ring, across wraps), a client's buffer submission and its ring cost, and
// the wake-up of a timestamp wait by spinning against the interrupt path.
// Beside them, the references the ratio table compares them with: two
// threads handing a token back and forth by eventfd, by spinning on a shared
// word and by a condition variable.
#include <benchmark/benchmark.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "bench/ratio_table.h"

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
// the interrupt path (an event, no spinning: the wait arms the software
// interrupt and sleeps on the event until the interrupt sets it).
void BM_WaitWakeUp(benchmark::State& state) {
    QueueRig& r = Rig();
    bool interrupt = state.range(0) != 0;
    rqm::RqmWaitParams params{interrupt ? 0x99u : 0u, 0, 0, 0, 8};
    for (auto _ : state) {
        rqm::RqmQsNextTimestamp(r.q);
        uint64_t stamp = 0;
        rqm::RqmQsEmitTimestamps(nullptr, r.q, nullptr, rqm::kTsPairA, &stamp);
        rqm::RqmQsPollTimestamp(nullptr, &r, r.q, &params, rqm::kTsPairA | rqm::kTsWait,
                                static_cast<uint32_t>(stamp), static_cast<uint32_t>(stamp >> 32));
    }
    state.SetItemsProcessed(state.iterations());
    state.SetLabel(interrupt ? "interrupt" : "spin");
}
BENCHMARK(BM_WaitWakeUp)->Arg(0)->Arg(1)->MeasureProcessCPUTime()->UseRealTime();

// The processor's own work for one stamp set, run by step() on this thread
// while its thread is held: fetch, decode, packet log, register writes and
// write-backs, with no wake-up in it. Items are packets.
void BM_ProcessorStampSet(benchmark::State& state) {
    QueueRig& r = Rig();
    r.cp->hold();
    uint64_t packets = 0;
    for (auto _ : state) {
        rqm::RqmQsNextTimestamp(r.q);
        uint64_t stamp = 0;
        rqm::RqmQsEmitTimestamps(nullptr, r.q, nullptr, rqm::kTsPairA, &stamp);
        packets += r.cp->step(64);
    }
    r.cp->release();
    state.counters["packets_per_set"] =
        benchmark::Counter(static_cast<double>(packets) / static_cast<double>(state.iterations()));
    state.SetItemsProcessed(static_cast<int64_t>(packets));
}
BENCHMARK(BM_ProcessorStampSet);

// One iteration of each reference is one round trip to a partner thread.
void BM_EventfdPingPong(benchmark::State& state) {
    int there = eventfd(0, 0), back = eventfd(0, 0);
    constexpr uint64_t kToken = 1, kStop = 2;
    std::thread partner([&] {
        uint64_t v = 0;
        while (read(there, &v, sizeof v) == sizeof v && v == kToken) {
            if (write(back, &kToken, sizeof kToken) != sizeof kToken) break;
        }
    });
    for (auto _ : state) {
        uint64_t v = 0;
        if (write(there, &kToken, sizeof kToken) != sizeof kToken || read(back, &v, sizeof v) != sizeof v) {
            state.SkipWithError("eventfd");
            break;
        }
    }
    if (write(there, &kStop, sizeof kStop) != sizeof kStop) std::abort();
    partner.join();
    close(there);
    close(back);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EventfdPingPong)->UseRealTime();

void BM_SpinHandOff(benchmark::State& state) {
    enum : uint32_t { kOurs, kTheirs, kStop };
    std::atomic<uint32_t> turn{kOurs};
    std::thread partner([&] {
        for (;;) {
            uint32_t t;
            while ((t = turn.load(std::memory_order_acquire)) == kOurs) __builtin_ia32_pause();
            if (t == kStop) return;
            turn.store(kOurs, std::memory_order_release);
        }
    });
    for (auto _ : state) {
        turn.store(kTheirs, std::memory_order_release);
        while (turn.load(std::memory_order_acquire) != kOurs) __builtin_ia32_pause();
    }
    turn.store(kStop, std::memory_order_release);
    partner.join();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SpinHandOff)->UseRealTime();

void BM_CondVarPingPong(benchmark::State& state) {
    enum { kOurs, kTheirs, kStop };
    std::mutex m;
    std::condition_variable toPartner, toUs;
    int turn = kOurs;
    std::thread partner([&] {
        std::unique_lock<std::mutex> lock(m);
        for (;;) {
            toPartner.wait(lock, [&] { return turn != kOurs; });
            if (turn == kStop) return;
            turn = kOurs;
            toUs.notify_one();
        }
    });
    for (auto _ : state) {
        std::unique_lock<std::mutex> lock(m);
        turn = kTheirs;
        toPartner.notify_one();
        toUs.wait(lock, [&] { return turn == kOurs; });
    }
    {
        std::lock_guard<std::mutex> lock(m);
        turn = kStop;
    }
    toPartner.notify_one();
    partner.join();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CondVarPingPong)->UseRealTime();

const std::vector<bench::RatioRow> kRatios = {
    {"RQM submission / eventfd ping-pong", "BM_Submit", "BM_EventfdPingPong/real_time", 2.0},
    {"wake-up, spinning / spin hand-off", "BM_WaitWakeUp/0/process_time/real_time", "BM_SpinHandOff/real_time", 3.0},
    {"wake-up, interrupt / condvar ping-pong", "BM_WaitWakeUp/1/process_time/real_time",
     "BM_CondVarPingPong/real_time", 2.0},
};

}  // namespace

int main(int argc, char** argv) { return bench::RunWithRatios(argc, argv, kRatios); }
