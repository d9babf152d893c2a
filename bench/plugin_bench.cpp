// The graphics-window plug-in's hit testing: edges per second of an object-
// space polyline (a 1,000-edge spiral inside the view volume) transformed,
// clipped, mapped and tested against a point region and a crossing box that
// it misses, and a 32-point star fence in window mode. The baseline is the software transform alone (every
// point through TransformToWindow), which each test road pays as well.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "platform/host3d/region.h"
#include "platform/testing/test_machine.h"
#include "plugin/gfx_window.h"

namespace {

constexpr int kPoints = 1001;

std::vector<Point3> Spiral() {
    std::vector<Point3> p(kPoints);
    for (int i = 0; i < kPoints; ++i) {
        const float a = 0.05f * static_cast<float>(i), r = 0.9f * static_cast<float>(i) / kPoints;
        p[static_cast<size_t>(i)] = {r * std::cos(a), r * std::sin(a), 0};
    }
    return p;
}

std::vector<IPoint2> Star() {
    std::vector<IPoint2> p;
    for (int i = 0; i < 32; ++i) {
        const double a = 2 * M_PI * i / 32, r = (i & 1) ? 120 : 300;
        p.push_back({static_cast<int32_t>(400 + r * std::cos(a)), static_cast<int32_t>(300 + r * std::sin(a))});
    }
    p.push_back(p.front());
    return p;
}

void Run(benchmark::State& state, int32_t regionType) {
    platform::testing::TestMachine machine;
    GfxWindow w;
    w.SetViewport(0, 0, 800, 600);
    w.SetRenderFlags(kFlagHitTest);
    const std::vector<Point3> spiral = Spiral();
    std::vector<IPoint2> fence = Star();
    HitRegion region{};
    region.type = regionType;
    region.crossing = 1;
    switch (regionType) {
    case kRegionPoint:
        region.epsilon = 4;
        region.pt = {10, 10};  // far from the spiral: every edge is measured
        break;
    case kRegionRectangle:
        region.rect = {5, 5, 20, 20};
        break;
    default:
        // Window mode: every point and every edge is tested against the fence.
        region.crossing = 0;
        region.epsilon = static_cast<int32_t>(fence.size());
        region.pts = fence.data();
        break;
    }
    w.SetHitRegion(&region);
    for (auto _ : state) {
        w.ResetHit();
        w.DrawPolyline(kPoints, spiral.data(), nullptr, 0, nullptr);
        benchmark::DoNotOptimize(w.hitFound);
    }
    state.SetItemsProcessed(state.iterations() * (kPoints - 1));
    state.counters["edges/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * (kPoints - 1), benchmark::Counter::kIsRate);
}

void HitTestEdgesPoint(benchmark::State& state) { Run(state, kRegionPoint); }
void HitTestEdgesBox(benchmark::State& state) { Run(state, kRegionRectangle); }
void HitTestEdgesFence(benchmark::State& state) { Run(state, kRegionFence); }

void TransformOnly(benchmark::State& state) {
    platform::testing::TestMachine machine;
    GfxWindow w;
    w.SetViewport(0, 0, 800, 600);
    const std::vector<Point3> spiral = Spiral();
    for (auto _ : state) {
        uint32_t codes = 0;
        IPoint3 q{};
        for (const Point3& p : spiral) codes |= w.TransformToWindow(p, &q);
        benchmark::DoNotOptimize(codes);
        benchmark::DoNotOptimize(q);
    }
    state.SetItemsProcessed(state.iterations() * kPoints);
}

BENCHMARK(HitTestEdgesPoint);
BENCHMARK(HitTestEdgesBox);
BENCHMARK(HitTestEdgesFence);
BENCHMARK(TransformOnly);

}  // namespace

BENCHMARK_MAIN();
