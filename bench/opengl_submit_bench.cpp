// Flush and submission of one 64 KB command block against the recording
// escape service, the same flush with null submission (the driver's own
// cost: the block only goes back to the pool), beside a memcpy of the same
// bytes as the baseline.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "opengl/shell/command_buffer.h"
#include "opengl/shell/context_list.h"
#include "opengl/shell/drawable.h"
#include "opengl/shell/glcontext.h"
#include "opengl/shell/glcontext_build.h"
#include "opengl/shell/null_submission.h"
#include "opengl/shell/options.h"
#include "opengl/shell/attach.h"
#include "opengl/shell/pixel_format.h"
#include "opengl/tests/fake_escape_service.h"
#include "platform/core/win32.h"
#include "platform/registry/registry.h"
#include "platform/testing/test_machine.h"

namespace {

LRESULT CALLBACK NoOp(HWND, UINT, WPARAM, LPARAM) { return 0; }

// Fills the block to the emitters' limit (or the first `bytes` of it), then flushes it.
void FillAndFlush(GLContext* c, size_t bytes = 0) {
    uint32_t* limit = c->cb.end - 64;
    if (bytes && c->cb.start + bytes / 4 - 64 < limit) limit = c->cb.start + bytes / 4 - 64;
    for (uint32_t* p = c->cb.cursor; p < limit; ++p) *p = 0x5E000000u;
    c->cb.cursor = limit;
    icdFlushCommandBuffer(c);
}

void BM_FlushBlock(benchmark::State& state) {
    platform::testing::TestMachine machine;
    hlxtest::FakeEscapeService fake;
    fake.autoComplete = true;
    icdDllMain(1, kDllProcessAttach, nullptr);
    WNDCLASSA wc{};
    wc.lpfnWndProc = &NoOp;
    wc.lpszClassName = "Bench";
    RegisterClassA(&wc);
    HWND window = CreateWindowExA(0, "Bench", "", WS_POPUP, 0, 0, 640, 480, 0, 0, 0, nullptr);
    HDC dc = GetDC(window);
    RenderingContextRecord record{};
    record.dc = dc;
    record.window = window;
    icdDescribePixelFormat(dc, &record.pfd, 2);
    if (!icdCreateBackendContext(&record)) {
        state.SkipWithError("no context");
        return;
    }
    GLContext* c = record.glContext;
    c->cb.shadowDisabledByBackend = state.range(0) == 0;
    record.drawable = icdCreateDrawable(dc, window, record.pixelFormatRecord);
    c->procs.makeCurrentProc(c);
    for (auto _ : state) {
        FillAndFlush(c);
        fake.clear();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kCommandBlockBytes - 104 - 256));
    c->procs.loseCurrentProc(c, false);
    icdDestroyBackendContext(&record);
    icdReleaseDrawable(record.drawable);
    ReleaseDC(window, dc);
    DestroyWindow(window);
    icdDllMain(1, kDllProcessDetach, nullptr);
}
// Argument: 1 with the shadow copy (where the processor allows it), 0 without.
BENCHMARK(BM_FlushBlock)->Arg(1)->Arg(0);

// A context whose null-submission option was set when it was made, kept
// for the whole run: the pools of the service are the process's, and the
// escape service's handles start again with each machine.
struct NullSubmissionRig {
    platform::testing::TestMachine machine;
    hlxtest::FakeEscapeService fake;
    HWND window = 0;
    HDC dc = 0;
    RenderingContextRecord record{};
    GLContext* context = nullptr;

    NullSubmissionRig() {
        fake.autoComplete = true;
        platform::RegistrySetDword(HKEY_LOCAL_MACHINE, fake.registryPath + "\\OpenGL\\Private",
                                   optname::kNullSubmission, 1);
        icdDllMain(1, kDllProcessAttach, nullptr);
        WNDCLASSA wc{};
        wc.lpfnWndProc = &NoOp;
        wc.lpszClassName = "NullBench";
        RegisterClassA(&wc);
        window = CreateWindowExA(0, "NullBench", "", WS_POPUP, 0, 0, 640, 480, 0, 0, 0, nullptr);
        dc = GetDC(window);
        record.dc = dc;
        record.window = window;
        icdDescribePixelFormat(dc, &record.pfd, 2);
        if (!icdCreateBackendContext(&record)) return;
        context = record.glContext;
        record.drawable = icdCreateDrawable(dc, window, record.pixelFormatRecord);
        context->procs.makeCurrentProc(context);
        if (!icdNullSubmissionInstalled(&context->device)) context = nullptr;
    }
};

void BM_FlushBlockNullSubmission(benchmark::State& state) {
    static NullSubmissionRig rig;
    if (!rig.context) {
        state.SkipWithError("no context with null submission");
        return;
    }
    for (auto _ : state) FillAndFlush(rig.context, kCommandBlockBytes);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kCommandBlockBytes - 104 - 256));
}
BENCHMARK(BM_FlushBlockNullSubmission);

void BM_MemcpyBlock(benchmark::State& state) {
    std::vector<uint8_t> from(kCommandBlockBytes, 0x5E), to(kCommandBlockBytes);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), from.size());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kCommandBlockBytes));
}
BENCHMARK(BM_MemcpyBlock);

}  // namespace

BENCHMARK_MAIN();
