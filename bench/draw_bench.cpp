// Dithering: DrvDitherColor's palette and mono patterns per call, against a
// plain 64-byte fill of one index (the work a single-colour answer costs).
#include <benchmark/benchmark.h>

#include <cstring>

#include "display/driver/brush.h"

namespace {

// Colours that take one, two, three and four dither runs in turn.
constexpr uint32_t kColours[] = {0xFFFFFF, 0x000040, 0x142864, 0x3A7FC2, 0x808080, 0x10E0A0, 0x0000FF, 0x555555};

void BM_DitherColour(benchmark::State& state) {
    uint32_t pattern[16];
    size_t i = 0;
    for (auto _ : state) {
        DrvDitherColor(nullptr, 0, kColours[i++ & 7], pattern);
        benchmark::DoNotOptimize(pattern);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DitherColour);

void BM_DitherMonochrome(benchmark::State& state) {
    uint32_t pattern[8];
    size_t i = 0;
    for (auto _ : state) {
        DrvDitherColor(nullptr, hlxq::DM_MONOCHROME, kColours[i++ & 7], pattern);
        benchmark::DoNotOptimize(pattern);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DitherMonochrome);

void BM_DitherReference_memset(benchmark::State& state) {
    uint8_t pattern[64];
    size_t i = 0;
    for (auto _ : state) {
        std::memset(pattern, int(kColours[i++ & 7] & 0xFF), sizeof pattern);
        benchmark::DoNotOptimize(pattern);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DitherReference_memset);

}  // namespace

BENCHMARK_MAIN();
