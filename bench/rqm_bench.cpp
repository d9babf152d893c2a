// The display driver's range allocator under fragmentation, and the reclaim
// walk over deferred ranges, with malloc/free of the same sizes as a baseline.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "display/rqm/adapter.h"
#include "display/rqm/pool.h"
#include "display/rqm/tests/fake_miniport.h"

namespace {

using rqm::testing::FakeMiniport;
constexpr HANDLE kDev = FakeMiniport::kDevice;
constexpr uint32_t kLocal = 1u << rqm::kKindLocal;

uint32_t sizeOf(uint32_t i) { return 64 + (i * 2654435761u >> 20) % 8192; }

// A local pool of 16 MB cut into holes: N blocks placed, every other one freed.
struct Fragmented {
    explicit Fragmented(int holes) {
        rqm::RqmCreateAdapter(&adapter, kDev, 4096);
        for (int i = 0; i < 2 * holes; ++i) {
            rqm::RqmRange* r = nullptr;
            rqm::RqmRegion* g = nullptr;
            if (!rqm::RqmPoolAlloc(adapter, kDev, kLocal, sizeOf(i), 64, nullptr, &r, &g)) break;
            if (i % 2) rqm::RqmPoolFree(adapter, kDev, g, r);
        }
    }
    FakeMiniport m;
    rqm::RqmAdapter* adapter = nullptr;
};

void BM_RqmPoolAllocFree(benchmark::State& state) {
    Fragmented f(int(state.range(0)));
    uint32_t i = 0;
    for (auto _ : state) {
        rqm::RqmRange* r = nullptr;
        rqm::RqmRegion* g = nullptr;
        void* p = rqm::RqmPoolAlloc(f.adapter, kDev, kLocal, sizeOf(i++), 64, nullptr, &r, &g);
        benchmark::DoNotOptimize(p);
        if (p) rqm::RqmPoolFree(f.adapter, kDev, g, r);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RqmPoolAllocFree)->Arg(16)->Arg(256)->Arg(1024);

void BM_MallocFreeBaseline(benchmark::State& state) {
    uint32_t i = 0;
    for (auto _ : state) {
        void* p = std::malloc(sizeOf(i++));
        benchmark::DoNotOptimize(p);
        std::free(p);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MallocFreeBaseline);

// Defers N ranges behind rising timestamps, then one reclaim frees them all.
void BM_RqmReclaimWalk(benchmark::State& state) {
    Fragmented f(0);
    const int n = int(state.range(0));
    std::vector<rqm::RqmRange*> ranges(n);
    rqm::RqmRegion* g = nullptr;
    for (auto _ : state) {
        state.PauseTiming();
        for (int i = 0; i < n; ++i) {
            rqm::RqmPoolAlloc(f.adapter, kDev, kLocal, 4096, 1, nullptr, &ranges[i], &g);
            rqm::RqmPoolDefer(kDev, f.adapter, g, ranges[i], i % 2 ? rqm::kDeferFirstStamp : rqm::kDeferSecondStamp,
                              uint32_t(i), 0, nullptr, nullptr);
        }
        state.ResumeTiming();
        benchmark::DoNotOptimize(rqm::RqmPoolReclaim(f.adapter, kDev, kLocal, ~0ull >> 1, ~0ull >> 1, 0xFFFFFFFF));
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_RqmReclaimWalk)->Arg(64)->Arg(1024);

}  // namespace

BENCHMARK_MAIN();
