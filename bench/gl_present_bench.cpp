// The CPU form of the swap: a 640 x 480 back buffer copied row by row
// through the clip list to the window's place on the screen, beside a
// memcpy of the same rows as the reference, with the window uncovered and
// with a covering window that moves before every copy; and whole swaps at
// three throttle depths, by CPU copy and by a stamped GPU copy; and the
// tiled-layout copy into an offscreen colour buffer, beside the same memcpy;
// targets: each copy at most 1.5 times the memcpy.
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
    // Null, with the row skipped, when the drawable has no back buffer.
    DrawableRecord* record(benchmark::State& state) {
        if (record_ && record_->priv.back->address) return record_;
        state.SkipWithError("no drawable");
        return nullptr;
    }
    HWND window() const { return window_; }

private:
    platform::testing::TestMachine machine_;
    hlxtest::FakeEscapeService fake_;
    HWND window_ = 0;
    HDC dc_ = 0;
    DrawableRecord* record_ = nullptr;
};

void BM_PresentCopy_Cpu(benchmark::State& state) {
    Drawable d;
    DrawableRecord* r = d.record(state);
    if (!r) return;
    for (auto _ : state) {
        icdCopyBufferToBuffer(r, r->priv.back, r->priv.frontPrimary);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kWidth * kHeight * 4);
}
BENCHMARK(BM_PresentCopy_Cpu)->Name("PresentCopy/cpu");

// A 200 x 150 window over the drawable's, moved between two places before
// each copy: every copy reads a new visible region.
void BM_PresentCopy_CpuChangingClip(benchmark::State& state) {
    Drawable d;
    DrawableRecord* r = d.record(state);
    if (!r) return;
    // Shown and above the drawable's window: a hidden window covers nothing.
    HWND cover =
        CreateWindowExA(WS_EX_TOPMOST, "PresentBench", "", WS_POPUP | WS_VISIBLE, 100, 100, 200, 150, 0, 0, 0, nullptr);
    SetWindowPos(cover, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    int turn = 0;
    for (auto _ : state) {
        turn ^= 1;
        SetWindowPos(cover, HWND_TOP, turn ? 100 : 300, turn ? 100 : 250, 0, 0, SWP_NOSIZE);
        icdCopyBufferToBuffer(r, r->priv.back, r->priv.frontPrimary);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kWidth * kHeight * 4);
    DestroyWindow(cover);
}
BENCHMARK(BM_PresentCopy_CpuChangingClip)->Name("PresentCopy/cpu_changing_clip");

// What the copy's re-reading of the visible region costs by itself: the
// clip list read again once for each of the window's rows, as the copy does
// to keep every row inside the region of its moment; nothing copied.
void BM_PresentCopy_ClipListRereads(benchmark::State& state) {
    Drawable d;
    DrawableRecord* r = d.record(state);
    if (!r) return;
    for (auto _ : state) {
        for (int y = 0; y < kHeight; ++y) icdRefreshClipList(&r->priv);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kHeight);
}
BENCHMARK(BM_PresentCopy_ClipListRereads)->Name("PresentCopy/clip_list_rereads");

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

// The CPU copy of a back buffer into an offscreen colour buffer (the
// swap's first step with an offscreen front) on the first generation: a
// 640 x 480 host buffer of 32-bit pixels into one laid out by the tiling
// word (0 linear, 1 macro, 2 micro), pitch 1024 pixels.
template <int32_t tiling>
void BM_CopyTiledRect(benchmark::State& state) {
    constexpr int32_t kPitch = 1024;
    std::vector<uint8_t> fromMemory(size_t{kPitch} * kHeight * 4, 0x5A), toMemory(fromMemory.size());
    auto buffer = [](std::vector<uint8_t>& memory, int32_t layout) {
        DrawableBuffer b{};
        b.address = memory.data();
        b.width = kWidth;
        b.height = kHeight;
        b.bytesPerPixel = 4;
        b.pitchPixels = kPitch;
        b.pitchBytes = kPitch * 4;
        b.tiling = layout;
        return b;
    };
    DrawableBuffer from = buffer(fromMemory, 0), to = buffer(toMemory, tiling);
    DrawablePrivate d{};
    d.adapter.generation = 1;
    for (auto _ : state) {
        icdCopyTiledRect(&d, &from, POINT{0, 0}, &to, RECT{0, 0, kWidth, kHeight});
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kWidth * kHeight * 4);
}
BENCHMARK(BM_CopyTiledRect<0>)->Name("CopyTiledRect/linear");
BENCHMARK(BM_CopyTiledRect<1>)->Name("CopyTiledRect/macro");
BENCHMARK(BM_CopyTiledRect<2>)->Name("CopyTiledRect/micro");

// Argument: maxPendingSwaps.
void BM_SwapByCpuCopy(benchmark::State& state) {
    Drawable d;
    DrawableRecord* r = d.record(state);
    if (!r) return;
    r->priv.maxPendingSwaps = static_cast<int32_t>(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(icdSwapBuffersImpl(&r->priv));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SwapByCpuCopy)->Arg(0)->Arg(2)->Arg(15);

// A generation whose copy the GPU runs: nothing is copied here, each copy
// gets the next stamp, and the service reports every stamp done when it is
// waited for, so the throttle's waits reach the service.
uint64_t g_nextStamp = 0;
bool StampedCopy(DrawablePrivate*, CopyRequest* request) {
    if (request->stampSlot) *request->stampSlot = ++g_nextStamp;
    return true;
}

// Argument: maxPendingSwaps.
void BM_SwapByStampedCopy(benchmark::State& state) {
    Drawable d;
    DrawableRecord* r = d.record(state);
    if (!r) return;
    r->priv.copyRect = &StampedCopy;
    r->priv.maxPendingSwaps = static_cast<int32_t>(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(icdSwapBuffersImpl(&r->priv));
    state.SetItemsProcessed(state.iterations());
    r->priv.copyRect = nullptr;
}
BENCHMARK(BM_SwapByStampedCopy)->Arg(0)->Arg(2)->Arg(15);

}  // namespace

int main(int argc, char** argv) {
    // The copies against a memcpy of the same bytes; the re-reads alone
    // beside them show what of the CPU copy is not moving pixels.
    return bench::RunWithRatios(
        argc, argv,
        {{"PresentCopy/cpu", "PresentCopy/cpu", "PresentCopy/reference", 1.5, bench::Clock::kCpu},
         {"PresentCopy/clip_list_rereads", "PresentCopy/clip_list_rereads", "PresentCopy/reference", 0,
          bench::Clock::kCpu},
         {"CopyTiledRect/linear", "CopyTiledRect/linear", "PresentCopy/reference", 1.5, bench::Clock::kCpu},
         {"CopyTiledRect/macro", "CopyTiledRect/macro", "PresentCopy/reference", 1.5, bench::Clock::kCpu},
         {"CopyTiledRect/micro", "CopyTiledRect/micro", "PresentCopy/reference", 1.5, bench::Clock::kCpu}});
}
