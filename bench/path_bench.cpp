// The desktop's fills, spans and polylines through the display driver on the
// simulated board (the driver's CPU side and the queue; the board drains it
// on its own thread): solid and pattern rectangles against pixman_fill of
// the same pixels in host memory, a star filled by the winding rule in
// spans per second, and a 64-point polyline in points per second. Rates
// are over the calling thread's CPU time: the driver's work, not the
// simulated board's, which runs beside it.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "include/ddi.h"
#include "platform/board/board.h"
#include "platform/board/command_processor.h"
#include "platform/engine/engine.h"
#include "platform/engine/engine_control.h"
#include "platform/testing/test_machine.h"
#include "platform/videoport/vport.h"

#ifdef HLX_HAVE_PIXMAN
#include <pixman.h>
#endif

namespace {

namespace eng = platform::engine;
namespace board = platform::board;

constexpr int32_t kSide = 256;
constexpr MIX kCopyPen = 0x0D0D;

// The board, the miniport and the display driver on display 0.
struct Rig {
    Rig() {
        board::InstallBoard(board::BoardBuilder().with([](auto& c) { c.bios.lengthBlocks = 16; }).config());
        ok = platform::vport::Load("hlxqm") == 0 && eng::LoadDriver("hlxq") && eng::EnableDisplay(0);
        if (ok) screen = EngLockSurface(eng::Display(0)->surface);
        ok = ok && screen;
    }
    ~Rig() {
        if (screen) EngUnlockSurface(screen);
        eng::UnloadDriver();
        platform::vport::Unload();
        board::RemoveBoard();
    }
    // Waits for the board and forgets its packet log, so it does not grow.
    static void drain() {
        board::CurrentCommandProcessor()->waitIdle();
        board::CurrentCommandProcessor()->clearLog();
    }
    static size_t packets(uint32_t opcode) {
        board::CurrentCommandProcessor()->waitIdle();
        size_t n = 0;
        for (const auto& p : board::CurrentCommandProcessor()->packets())
            n += p.header >> 30 == 3 && ((p.header >> 8) & 0xFF) == opcode;
        return n;
    }
    platform::testing::TestMachine machine;
    bool ok = false;
    SURFOBJ* screen = nullptr;
};

void fillRectangles(benchmark::State& state, bool pattern) {
    Rig rig;
    if (!rig.ok) return state.SkipWithError("bring-up failed");
    static constexpr uint8_t kRows[8] = {0x81, 0x42, 0x24, 0x18, 0x18, 0x24, 0x42, 0x81};
    BRUSHOBJ* brush = pattern ? eng::CreateMonoBrush(kRows, 0x00FF8000, 0x00202020, rig.screen)
                              : eng::CreateSolidBrush(0x00FF8000);
    RECTL r{0, 0, kSide, kSide};
    POINTL org{0, 0};
    size_t i = 0;
    for (auto _ : state) {
        eng::BitBltSurfaces(rig.screen, nullptr, nullptr, nullptr, nullptr, &r, nullptr, nullptr, brush, &org, 0xF0F0);
        if (++i % 256 == 0) Rig::drain();
    }
    Rig::drain();
    eng::DeleteBrush(brush);
    state.SetBytesProcessed(int64_t(state.iterations()) * kSide * kSide * 4);
}

void BM_DriverSolidFill(benchmark::State& state) { fillRectangles(state, false); }
BENCHMARK(BM_DriverSolidFill);

void BM_DriverPatternFill(benchmark::State& state) { fillRectangles(state, true); }
BENCHMARK(BM_DriverPatternFill);

#ifdef HLX_HAVE_PIXMAN
void BM_FillReference_pixman_fill(benchmark::State& state) {
    std::vector<uint32_t> pixels(size_t(kSide) * kSide);
    for (auto _ : state) {
        pixman_fill(pixels.data(), kSide, 32, 0, 0, kSide, kSide, 0x00FF8000);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kSide * kSide * 4);
}
BENCHMARK(BM_FillReference_pixman_fill);
#endif

void BM_FillReference_memset(benchmark::State& state) {
    std::vector<uint32_t> pixels(size_t(kSide) * kSide);
    for (auto _ : state) {
        std::memset(pixels.data(), 0x40, pixels.size() * 4);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kSide * kSide * 4);
}
BENCHMARK(BM_FillReference_memset);

FIX fix(int32_t v) { return v * 16; }

// A five-pointed star of 256 pixels, filled by the winding rule.
void BM_DriverFillPathSpans(benchmark::State& state) {
    Rig rig;
    if (!rig.ok) return state.SkipWithError("bring-up failed");
    PATHOBJ* star = eng::CreatePath({{{fix(128), fix(0)}, {fix(203), fix(255)}, {fix(0), fix(96)},
                                      {fix(255), fix(96)}, {fix(53), fix(255)}}});
    BRUSHOBJ* brush = eng::CreateSolidBrush(0x0040C0FF);
    POINTL org{0, 0};
    Rig::drain();
    eng::FillPathSurface(rig.screen, star, nullptr, brush, &org, kCopyPen, FP_WINDINGMODE);
    const size_t spans = Rig::packets(0x1D);
    size_t i = 0;
    for (auto _ : state) {
        eng::FillPathSurface(rig.screen, star, nullptr, brush, &org, kCopyPen, FP_WINDINGMODE);
        if (++i % 64 == 0) Rig::drain();
    }
    Rig::drain();
    eng::DeleteBrush(brush);
    eng::DeletePath(star);
    state.counters["spans_per_fill"] = double(spans);
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(spans));
}
BENCHMARK(BM_DriverFillPathSpans);

// An open zigzag of 64 points across 256 pixels.
void BM_DriverPolylinePoints(benchmark::State& state) {
    Rig rig;
    if (!rig.ok) return state.SkipWithError("bring-up failed");
    std::vector<POINTFIX> points;
    for (int32_t k = 0; k < 64; ++k) points.push_back({fix(k * 4), fix(k % 2 ? 200 : 20)});
    PATHOBJ* zigzag = eng::CreateOpenPath(points);
    BRUSHOBJ* pen = eng::CreateSolidBrush(0x00FFFF00);
    size_t i = 0;
    for (auto _ : state) {
        eng::StrokePathSurface(rig.screen, zigzag, nullptr, pen, kCopyPen);
        if (++i % 256 == 0) Rig::drain();
    }
    Rig::drain();
    eng::DeleteBrush(pen);
    eng::DeletePath(zigzag);
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(points.size()));
}
BENCHMARK(BM_DriverPolylinePoints);

}  // namespace

BENCHMARK_MAIN();
