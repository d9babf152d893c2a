// The CPU form of the swap: a 640 x 480 back buffer copied row by row
// through the clip list to the window's place on the screen, beside a
// memcpy of the same rows as the reference; and whole swaps by CPU copy
// at three throttle depths.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "bench/ratio_table.h"
#include "opengl/shell/attach.h"
#include "opengl/shell/context_list.h"
#include "opengl/shell/drawable.h"
#include "opengl/shell/geometry.h"
#include "opengl/shell/glcontext_build.h"
#include "opengl/shell/pixel_format.h"
#include "opengl/shell/presentation.h"
#include "opengl/shell/swap.h"
#include "opengl/tests/fake_escape_service.h"
#include "platform/core/win32.h"
#include "platform/testing/test_machine.h"

namespace {

constexpr int kWidth = 640, kHeight = 480;

LRESULT CALLBACK NoOp(HWND, UINT, WPARAM, LPARAM) { return 0; }

// A sized window drawable on the recording service, on the first double-buffered format.
class Drawable {
public:
    Drawable() {
        fake_.autoComplete = true;
        icdDllMain(1, kDllProcessAttach, nullptr);
        WNDCLASSA wc{};
        wc.lpfnWndProc = &NoOp;
        wc.lpszClassName = "PresentBench";
        RegisterClassA(&wc);
        window_ = CreateWindowExA(0, "PresentBench", "", WS_POPUP, 16, 16, kWidth, kHeight, 0, 0, 0, nullptr);
        dc_ = GetDC(window_);
        PixelFormatDescriptor pfd{};
        const int32_t count = icdDescribePixelFormat(dc_, nullptr, -1);
        for (int32_t i = 0; i < count; ++i) {
            icdDescribePixelFormat(dc_, &pfd, i);
            if (pfd.dwFlags & PFD_DOUBLEBUFFER) break;
        }
        PixelFormatRecord format{};
        icdPixelFormatFromDescriptor(&format, &pfd);
        record_ = icdCreateDrawable(dc_, window_, &format);
        if (record_) icdValidateDrawableGeometry(record_);
    }
    ~Drawable() {
        if (record_) icdReleaseDrawable(record_);
        ReleaseDC(window_, dc_);
        DestroyWindow(window_);
        icdDllMain(1, kDllProcessDetach, nullptr);
    }
    DrawableRecord* record() { return record_ && record_->priv.back->address ? record_ : nullptr; }

private:
    platform::testing::TestMachine machine_;
    hlxtest::FakeEscapeService fake_;
    HWND window_ = 0;
    HDC dc_ = 0;
    DrawableRecord* record_ = nullptr;
};

void BM_PresentCopy_Cpu(benchmark::State& state) {
    Drawable d;
    DrawableRecord* r = d.record();
    if (!r) {
        state.SkipWithError("no drawable");
        return;
    }
    for (auto _ : state) {
        icdCopyBufferToBuffer(r, r->priv.back, r->priv.frontPrimary);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kWidth * kHeight * 4);
}
BENCHMARK(BM_PresentCopy_Cpu)->Name("PresentCopy/cpu");

void BM_PresentCopy_Reference(benchmark::State& state) {
    const size_t row = kWidth * 4, screenPitch = 1280 * 4;
    std::vector<uint8_t> from(row * kHeight, 0x5A), to(screenPitch * 1024);
    for (auto _ : state) {
        for (int y = 0; y < kHeight; ++y) std::memcpy(to.data() + y * screenPitch, from.data() + y * row, row);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kWidth * kHeight * 4);
}
BENCHMARK(BM_PresentCopy_Reference)->Name("PresentCopy/reference");

// Argument: maxPendingSwaps.
void BM_SwapByCpuCopy(benchmark::State& state) {
    Drawable d;
    DrawableRecord* r = d.record();
    if (!r) {
        state.SkipWithError("no drawable");
        return;
    }
    r->priv.maxPendingSwaps = static_cast<int32_t>(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(icdSwapBuffersImpl(&r->priv));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SwapByCpuCopy)->Arg(0)->Arg(2)->Arg(15);

}  // namespace

int main(int argc, char** argv) {
    return bench::RunWithRatios(
        argc, argv, {{"PresentCopy/cpu", "PresentCopy/cpu", "PresentCopy/reference", 0, bench::Clock::kCpu}});
}
