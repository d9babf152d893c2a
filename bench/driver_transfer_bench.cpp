// Host transfers through the display driver on the simulated machine: a
// 512 x 256 32-bit host bitmap uploaded to the screen and the same area
// downloaded back, each through the engine's DrvBitBlt door and waited for,
// beside memcpy and pixman_blt of the same bytes. A download goes through
// the scratch buffer (the 2D engine copies bands of the area into it, the
// CPU reads them) or, with the scratch switched off, straight from video
// memory after a drain. Bytes per second are the pixels moved.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "display/driver/driver.h"
#include "platform/board/board.h"
#include "platform/board/command_processor.h"
#include "platform/engine/engine_control.h"
#include "platform/testing/test_machine.h"
#include "platform/videoport/vport.h"

#ifdef HLX_HAVE_PIXMAN
#include <pixman.h>
#endif

namespace {

namespace eng = platform::engine;
namespace vp = platform::vport;

constexpr int32_t kW = 512, kH = 256, kPitch = kW * 4;
constexpr uint32_t kSrcCopy = 0xCCCC;

// The board, the miniport and the driver on display 1, with a host bitmap.
struct Machine {
    Machine() {
        platform::board::InstallBoard(
            platform::board::BoardBuilder().with([](auto& c) { c.bios.lengthBlocks = 16; }).config());
        if (vp::Load("hlxqm") != 0 || !eng::LoadDriver("hlxq") || !eng::EnableDisplay(0)) return;
        screen = EngLockSurface(eng::Display(0)->surface);
        hostHandle = EngCreateBitmap(kW, kH, kPitch, BMF_32BPP, 0, nullptr);
        host = hostHandle ? EngLockSurface(hostHandle) : nullptr;
        if (host) std::memset(host->pvBits, 0x5A, size_t(kPitch) * kH);
        cp = platform::board::CurrentCommandProcessor();
        ok = screen && host && cp;
    }
    ~Machine() {
        if (host) EngUnlockSurface(host);
        if (hostHandle) EngDeleteSurface(hostHandle);
        if (screen) EngUnlockSurface(screen);
        eng::UnloadDriver();
        vp::Unload();
        platform::board::RemoveBoard();
    }
    bool blt(SURFOBJ* trg, SURFOBJ* src) {
        RECTL rect{0, 0, kW, kH};
        POINTL at{0, 0};
        BOOL done = eng::BitBltSurfaces(trg, src, nullptr, nullptr, nullptr, &rect, &at, nullptr, nullptr, nullptr,
                                        kSrcCopy);
        return done && cp->waitIdle();
    }
    platform::testing::TestMachine machine;
    SURFOBJ* screen = nullptr;
    SURFOBJ* host = nullptr;
    HSURF hostHandle = 0;
    platform::board::CommandProcessor* cp = nullptr;
    bool ok = false;
};

void Bytes(benchmark::State& state) { state.SetBytesProcessed(int64_t(state.iterations()) * kPitch * kH); }

void BM_DriverUpload32(benchmark::State& state) {
    Machine m;
    if (!m.ok) return state.SkipWithError("bring-up failed");
    for (auto _ : state)
        if (!m.blt(m.screen, m.host)) return state.SkipWithError("upload failed");
    Bytes(state);
}
BENCHMARK(BM_DriverUpload32)->Unit(benchmark::kMicrosecond);

// Through the scratch buffer (state.range(0) == 1) or directly.
void BM_DriverDownload32(benchmark::State& state) {
    Machine m;
    if (!m.ok) return state.SkipWithError("bring-up failed");
    auto* pdev = static_cast<hlxq::PDEV*>(eng::Display(0)->pdev);
    const bool scratch = state.range(0) == 1;
    if (scratch && !pdev->psoScratch) return state.SkipWithError("no scratch buffer");
    if (!scratch) pdev->flCaps |= hlxq::kCapsDisableDmaCopy;
    for (auto _ : state)
        if (!m.blt(m.host, m.screen)) return state.SkipWithError("download failed");
    if (!scratch) pdev->flCaps &= ~hlxq::kCapsDisableDmaCopy;
    Bytes(state);
}
BENCHMARK(BM_DriverDownload32)->ArgName("scratch")->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

void BM_DriverTransferReference_memcpy(benchmark::State& state) {
    std::vector<uint8_t> src(size_t(kPitch) * kH, 0x5A), dst(src.size());
    for (auto _ : state) {
        std::memcpy(dst.data(), src.data(), src.size());
        benchmark::ClobberMemory();
    }
    Bytes(state);
}
BENCHMARK(BM_DriverTransferReference_memcpy)->Unit(benchmark::kMicrosecond);

#ifdef HLX_HAVE_PIXMAN
void BM_DriverTransferReference_pixman_blt(benchmark::State& state) {
    std::vector<uint32_t> src(size_t(kW) * kH, 0x5A5A5A5A), dst(src.size());
    for (auto _ : state) {
        pixman_blt(src.data(), dst.data(), kW, kW, 32, 32, 0, 0, 0, 0, kW, kH);
        benchmark::ClobberMemory();
    }
    Bytes(state);
}
BENCHMARK(BM_DriverTransferReference_pixman_blt)->Unit(benchmark::kMicrosecond);
#endif

}  // namespace

BENCHMARK_MAIN();
