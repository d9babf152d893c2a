// State calls and state queries through the paths an application takes: the
// system library's exported gl* functions and an extension stub from
// wglGetProcAddress, each with a redundant argument (the same value every
// time) and a changing one; glGet* over many names. A direct call of the
// generic entry point and a plain store are the baselines.
#include <benchmark/benchmark.h>

#include <memory>

#include "opengl/core/primitive_state.h"
#include "opengl/core/state_query.h"
#include "opengl/shell/attach.h"
#include "opengl/shell/context_list.h"
#include "opengl/shell/drawable.h"
#include "opengl/shell/glcontext.h"
#include "opengl/shell/glcontext_build.h"
#include "opengl/shell/pixel_format.h"
#include "opengl/shell/proc_address.h"
#include "opengl/tests/fake_escape_service.h"
#include "platform/core/win32.h"
#include "platform/opengl32/gl_exports.h"
#include "platform/opengl32/gl_thread.h"
#include "platform/testing/test_machine.h"

namespace {

LRESULT CALLBACK NoOp(HWND, UINT, WPARAM, LPARAM) { return 0; }

// One machine and one current context for the whole run, its own table
// installed for the exports.
struct Current {
    Current() : fake(std::make_unique<hlxtest::FakeEscapeService>()) {
        fake->autoComplete = true;
        icdDllMain(1, kDllProcessAttach, nullptr);
        WNDCLASSA wc{};
        wc.lpfnWndProc = &NoOp;
        wc.lpszClassName = "StateBench";
        RegisterClassA(&wc);
        window = CreateWindowExA(0, "StateBench", "", WS_POPUP, 0, 0, 640, 480, 0, 0, 0, nullptr);
        dc = GetDC(window);
        record.dc = dc;
        record.window = window;
        record.ownerThread = -1;
        icdDescribePixelFormat(dc, &record.pfd, 2);
        if (!icdCreateBackendContext(&record)) return;
        record.drawable = icdCreateDrawable(dc, window, record.pixelFormatRecord);
        ready = record.glContext->procs.makeCurrentProc(record.glContext);
        platform::SetGlThreadDispatch(record.glContext->currentDispatch);
    }
    platform::testing::TestMachine machine;
    std::unique_ptr<hlxtest::FakeEscapeService> fake;
    HWND window = 0;
    HDC dc = 0;
    RenderingContextRecord record{};
    bool ready = false;
};

Current& current() {
    static Current c;
    return c;
}

bool Ready(benchmark::State& state) {
    if (current().ready) return true;
    state.SkipWithError("no current context");
    return false;
}

// Argument: 0 redundant, 1 changing.
float Width(benchmark::State& state, uint64_t i) { return state.range(0) && (i & 1) ? 2.0f : 1.0f; }

void BM_StateCallExported(benchmark::State& state) {
    if (!Ready(state)) return;
    uint64_t i = 0;
    for (auto _ : state) glLineWidth(Width(state, ++i));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_StateCallExported)->Arg(0)->Arg(1);

void BM_StateCallExtensionStub(benchmark::State& state) {
    if (!Ready(state)) return;
    using PointParameterf = void (*)(GLenum, GLfloat);
    // The pointer DrvGetProcAddress hands wglGetProcAddress.
    auto proc = reinterpret_cast<PointParameterf>(icdLookupProc("glPointParameterfEXT"));
    if (!proc) return state.SkipWithError("no glPointParameterfEXT");
    uint64_t i = 0;
    for (auto _ : state) proc(0x8126, Width(state, ++i));  // GL_POINT_SIZE_MIN_EXT
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_StateCallExtensionStub)->Arg(0)->Arg(1);

// Baselines: the generic entry point called directly, and the bare store.
void BM_StateCallDirect(benchmark::State& state) {
    if (!Ready(state)) return;
    uint64_t i = 0;
    for (auto _ : state) gcLineWidth(Width(state, ++i));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_StateCallDirect)->Arg(0)->Arg(1);

void BM_PlainStore(benchmark::State& state) {
    float width = 0;
    uint64_t i = 0;
    for (auto _ : state) {
        width = Width(state, ++i);
        benchmark::DoNotOptimize(width);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PlainStore)->Arg(0)->Arg(1);

// A spread of names: single values of each kind, colours, the viewport,
// matrices, array descriptors and enables.
constexpr GLenum kNames[] = {
    0x0B00, 0x0B01, 0x0B11, 0x0B21, 0x0B25, 0x0B40, 0x0B45, 0x0B53, 0x0B54, 0x0B62, 0x0B66, 0x0B72,
    0x0B74, 0x0B92, 0x0BA0, 0x0BA2, 0x0BA6, 0x0BA7, 0x0BC1, 0x0BE0, 0x0C01, 0x0C23, 0x0C31, 0x0C32,
    0x0D31, 0x0D33, 0x0D52, 0x0D56, 0x807A, 0x807B, 0x807C, 0x8038, 0x84E0, 0x80E8, 0x86A3, 0x0BD0,
    0x0B50, 0x0B71, 0x8074, 0x0C11,
};

void BM_GetIntegervManyNames(benchmark::State& state) {
    if (!Ready(state)) return;
    GLint out[16];
    for (auto _ : state) {
        for (GLenum name : kNames) glGetIntegerv(name, out);
        benchmark::DoNotOptimize(out);
    }
    state.SetItemsProcessed(state.iterations() * std::size(kNames));
}
BENCHMARK(BM_GetIntegervManyNames);

void BM_GetFloatvManyNames(benchmark::State& state) {
    if (!Ready(state)) return;
    GLfloat out[16];
    for (auto _ : state) {
        for (GLenum name : kNames) glGetFloatv(name, out);
        benchmark::DoNotOptimize(out);
    }
    state.SetItemsProcessed(state.iterations() * std::size(kNames));
}
BENCHMARK(BM_GetFloatvManyNames);

// Baseline: the conversion alone, four normalised values per name.
void BM_ConvertOnly(benchmark::State& state) {
    if (!Ready(state)) return;
    const float colour[4] = {1, 0.5f, 0, -1};
    GLint out[4];
    for (auto _ : state) {
        for (size_t k = 0; k < std::size(kNames); ++k)
            gcConvertQueryValues(current().record.glContext, QUERY_NORMALIZED, colour, kQueryTypeInt, out, 4);
        benchmark::DoNotOptimize(out);
    }
    state.SetItemsProcessed(state.iterations() * std::size(kNames));
}
BENCHMARK(BM_ConvertOnly);

}  // namespace
BENCHMARK_MAIN();
