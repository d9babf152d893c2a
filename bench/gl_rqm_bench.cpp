// The command-queue client library's bind: a cached register state, a new
// register state (packet set built and interned) and constants only, each
// beside a memcpy of the same packet words into the stream (the floor); and
// the memory a device holds after 1,000 distinct register states.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "opengl/shell/rqm/rqm_client.h"

namespace {

// A host with plain heap blocks (a size word in front, so the live bytes are
// known) and a command stream that starts over when it runs out of room.
struct BenchHost {
    static constexpr uint32_t kStreamDwords = 1u << 16;
    std::vector<uint32_t> stream = std::vector<uint32_t>(kStreamDwords);
    uint32_t cursor = 0;
    uint32_t lastWords = 0;
    int64_t liveBytes = 0;

    static BenchHost* Self(void* host) { return static_cast<BenchHost*>(host); }
    static void* Alloc(void* host, uint32_t bytes) {
        auto* block = static_cast<uint64_t*>(std::calloc(1, bytes + 16u));
        if (!block) return nullptr;
        block[0] = bytes;
        Self(host)->liveBytes += bytes;
        return block + 2;
    }
    static uint32_t Free(void* host, void* p) {
        uint64_t* block = static_cast<uint64_t*>(p) - 2;
        Self(host)->liveBytes -= int64_t(block[0]);
        std::free(block);
        return 0;
    }
    static uint32_t* Reserve(void* host, uint32_t count) {
        BenchHost* self = Self(host);
        if (self->cursor + count > kStreamDwords) self->cursor = 0;
        return self->stream.data() + self->cursor;
    }
    static uint32_t Advance(void* host, uint32_t count) {
        Self(host)->cursor += count;
        Self(host)->lastWords = count;
        return 1;
    }
    static void Hook(void*) {}

    RqmHostRecord record() {
        RqmHostRecord r{};
        r.version = kRqmInterfaceVersion;
        r.family = 50;
        r.hostTag = 6;
        r.host = this;
        r.allocHost = &Alloc;
        r.freeHost = &Free;
        r.reserveDwords = &Reserve;
        r.advanceDwords = &Advance;
        r.hookA = &Hook;
        r.hookB = &Hook;
        return r;
    }
};

struct Bench {
    BenchHost host;
    RqmHostRecord record = host.record();
    RqmClient* client = rqmCreateClient(nullptr, &record, kRqmInterfaceVersion);
    RqmStateObject* object = client ? rqmCreateStateObject(client, 0) : nullptr;
    ~Bench() {
        if (client) rqmDestroyClient(client);
    }
};

constexpr uint32_t kRegisterField = 115;  // a whole register word
constexpr uint32_t kConstantField = 327;

void Report(benchmark::State& state, uint32_t wordsPerBind) {
    state.SetItemsProcessed(int64_t(state.iterations()));
    state.SetBytesProcessed(int64_t(state.iterations()) * wordsPerBind * 4);
    state.counters["dwords"] = wordsPerBind;
}

void BM_RqmBindCached(benchmark::State& state) {
    Bench b;
    if (!b.object) return state.SkipWithError("no client");
    rqmBindStateObject(b.client, b.object);
    for (auto _ : state) benchmark::DoNotOptimize(rqmBindStateObject(b.client, b.object));
    Report(state, b.host.lastWords);
}
BENCHMARK(BM_RqmBindCached);

void BM_RqmBindNewRegisterState(benchmark::State& state) {
    Bench b;
    if (!b.object) return state.SkipWithError("no client");
    uint32_t value = 1;
    for (auto _ : state) {
        rqmSetStateField(b.object, kRegisterField, value++);
        benchmark::DoNotOptimize(rqmBindStateObject(b.client, b.object));
    }
    Report(state, b.host.lastWords);
}
// The caches keep every state: a fixed count bounds the memory the run takes.
BENCHMARK(BM_RqmBindNewRegisterState)->Iterations(20000);

void BM_RqmBindConstantsOnly(benchmark::State& state) {
    Bench b;
    if (!b.object) return state.SkipWithError("no client");
    rqmBindStateObject(b.client, b.object);
    uint32_t value = 1;
    for (auto _ : state) {
        rqmSetStateField(b.object, kConstantField, value++);
        benchmark::DoNotOptimize(rqmBindStateObject(b.client, b.object));
    }
    Report(state, b.host.lastWords);
}
BENCHMARK(BM_RqmBindConstantsOnly);

// The floor: the same number of packet words copied into the stream.
void BM_RqmPacketMemcpyFloor(benchmark::State& state) {
    const uint32_t words = uint32_t(state.range(0));
    BenchHost host;
    std::vector<uint32_t> packets(words, 0x2000);
    for (auto _ : state) {
        uint32_t* out = BenchHost::Reserve(&host, words);
        std::memcpy(out, packets.data(), words * 4);
        BenchHost::Advance(&host, words);
        benchmark::ClobberMemory();
    }
    Report(state, words);
}
// A register bind, and one with a constant group's two blocks.
BENCHMARK(BM_RqmPacketMemcpyFloor)->Arg(331)->Arg(331 + 36);

void BM_RqmMemoryPer1000States(benchmark::State& state) {
    for (auto _ : state) {
        Bench b;
        if (!b.object) return state.SkipWithError("no client");
        int64_t start = b.host.liveBytes;
        for (uint32_t i = 1; i <= 1000; ++i) {
            rqmSetStateField(b.object, kRegisterField, i);
            rqmBindStateObject(b.client, b.object);
        }
        state.counters["client_bytes"] = double(start);
        state.counters["bytes_per_state"] = double(b.host.liveBytes - start) / 1000.0;
    }
}
BENCHMARK(BM_RqmMemoryPer1000States)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
