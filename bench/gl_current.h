// One machine and one current context for a whole benchmark run, with the
// context's table installed for the system library's gl* functions, as an
// application sees it after wglMakeCurrent.
#pragma once

#include <benchmark/benchmark.h>

#include <memory>

#include "opengl/shell/attach.h"
#include "opengl/shell/context_list.h"
#include "opengl/shell/drawable.h"
#include "opengl/shell/glcontext.h"
#include "opengl/shell/glcontext_build.h"
#include "opengl/shell/pixel_format.h"
#include "opengl/tests/fake_escape_service.h"
#include "platform/core/win32.h"
#include "platform/opengl32/gl_thread.h"
#include "platform/testing/test_machine.h"

namespace hlxbench {

inline LRESULT CALLBACK NoOpWindowProc(HWND, UINT, WPARAM, LPARAM) { return 0; }

// The system library's side of a table switch (glNewList installs the
// compile table): the gl* functions follow it, as an application's do.
inline void FollowTable(const DispatchTable* table) { platform::SetGlThreadDispatch(table); }

struct GlCurrent {
    GlCurrent() : fake(std::make_unique<hlxtest::FakeEscapeService>()) {
        fake->autoComplete = true;
        icdDllMain(1, kDllProcessAttach, nullptr);
        WNDCLASSA wc{};
        wc.lpfnWndProc = &NoOpWindowProc;
        wc.lpszClassName = "GlBench";
        RegisterClassA(&wc);
        window = CreateWindowExA(0, "GlBench", "", WS_POPUP, 0, 0, 640, 480, 0, 0, 0, nullptr);
        dc = GetDC(window);
        record.dc = dc;
        record.window = window;
        record.ownerThread = -1;
        record.setProcTable = &FollowTable;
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

inline GlCurrent& Current() {
    static GlCurrent c;
    return c;
}

inline bool Ready(benchmark::State& state) {
    if (Current().ready) return true;
    state.SkipWithError("no current context");
    return false;
}

}  // namespace hlxbench
