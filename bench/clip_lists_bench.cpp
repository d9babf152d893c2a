// Rebuilding a tracked window's clip lists from the engine's region (the
// visible rectangles and the subtractive groups) for 1, 50 and 200
// rectangles, against a plain copy of the same rectangles as the baseline.
// The counters give what a submission replays through each list: passes
// and the dwords reserved for them (groups of 3 without a device: a
// single-rectangle pass reserves 3 + 16 dwords, a subtractive pass 3 x 3 + 13).
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "display/rqm/tests/scripted_window.h"

namespace {

// A window of 1000 x 1000 under small windows in a row of bands: about
// `rects` visible rectangles, banded as the engine gives them.
std::vector<RECTL> regionOf(int rects) {
    std::vector<RECTL> out;
    if (rects <= 1) return {{0, 0, 1000, 1000}};
    const int perBand = 5, bands = std::max(1, rects / perBand);
    const int h = 1000 / bands;
    for (int b = 0; b < bands; ++b)
        for (int k = 0; k < perBand; ++k) out.push_back({k * 200, b * h, k * 200 + 150, b * h + h});
    return out;
}

uint32_t count(const rqm::RqmClipNode* n) {
    uint32_t c = 0;
    for (; n; n = n->next) c += n->count;
    return c;
}

void BM_RqmBuildClipLists(benchmark::State& state) {
    const std::vector<RECTL> region = regionOf(int(state.range(0)));
    rqm::testing::ScriptedWindow window;
    window.wndobj.coClient.iDComplexity = region.size() > 1 ? DC_COMPLEX : DC_RECT;
    window.wndobj.coClient.rclBounds = {0, 0, 1000, 1000};
    window.Script({0, 0, 1000, 1000}, region);
    rqm::RqmWindowRecord& w = window.record;
    for (auto _ : state) {
        rqm::RqmBuildClipLists(&w);
        benchmark::DoNotOptimize(w.visible->count);
    }
    const uint32_t visible = count(w.visible), subtractive = count(w.subtractive);
    state.counters["visible_passes"] = visible;
    state.counters["visible_dwords"] = visible * 19.0;
    state.counters["subtractive_passes"] = subtractive / 3.0;
    state.counters["subtractive_dwords"] = subtractive / 3.0 * (3 * 3 + 13);
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(region.size()));
}
BENCHMARK(BM_RqmBuildClipLists)->Arg(1)->Arg(50)->Arg(200);

// The baseline: the same rectangles copied into a plain array.
void BM_CopyRectangles(benchmark::State& state) {
    const std::vector<RECTL> region = regionOf(int(state.range(0)));
    std::vector<RECTL> to(region.size());
    for (auto _ : state) {
        std::memcpy(to.data(), region.data(), region.size() * sizeof(RECTL));
        benchmark::DoNotOptimize(to.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(region.size()));
}
BENCHMARK(BM_CopyRectangles)->Arg(1)->Arg(50)->Arg(200);

}  // namespace

BENCHMARK_MAIN();
