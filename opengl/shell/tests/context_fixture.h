// A context built and made current inside the driver (no system library):
// the shell fixture, a 640 x 480 window, a rendering-context record with the
// first double-buffered format, its drawable and its GLContext.
#pragma once

#include "opengl/shell/context_list.h"
#include "opengl/shell/drawable.h"
#include "opengl/shell/glcontext.h"
#include "opengl/shell/glcontext_build.h"
#include "opengl/shell/make_current.h"
#include "opengl/shell/pixel_format.h"
#include "opengl/shell/tests/context_window.h"
#include "opengl/shell/tests/shell_fixture.h"
#include "opengl/tests/process_state.h"
#include "platform/opengl32/gl_thread.h"

namespace hlxtest {

class ContextTest : public ShellTest {
protected:
    void SetUp() override {
        hlxtest::ResetPixelFormats();
        ASSERT_TRUE(attach());
        OpenContextWindow("CtxTest", &record_);
        window_ = record_.window;
        dc_ = record_.dc;
    }
    void TearDown() override {
        if (context()) {
            if (current_) context()->procs.loseCurrentProc(context(), false);
            icdDestroyBackendContext(&record_);
        }
        if (record_.drawable) icdReleaseDrawable(record_.drawable);
        platform::SetGlThreadContext(nullptr);
        ReleaseDC(window_, dc_);
        DestroyWindow(window_);
    }
    bool Build() { return icdCreateBackendContext(&record_); }
    bool MakeCurrent() {
        if (!record_.drawable) record_.drawable = icdCreateDrawable(dc_, window_, record_.pixelFormatRecord);
        current_ = context()->procs.makeCurrentProc(context());
        return current_;
    }
    GLContext* context() { return record_.glContext; }

    HWND window_ = 0;
    HDC dc_ = 0;
    RenderingContextRecord record_{};
    bool current_ = false;
};

}  // namespace hlxtest
