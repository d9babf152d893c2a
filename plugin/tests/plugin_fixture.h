// A graphics window as the host's process has it: a simulated machine with
// the miniport, the display driver and the OpenGL driver up, a host process
// whose image is the host's executable, a window with a double-buffered
// context made current, and a GfxWindow attached to them as its window
// thread would attach it.
#pragma once

#include <gtest/gtest.h>

#include <GL/gl.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "platform/board/command_processor.h"
#include "platform/core/win32.h"
#include "platform/engine/engine_control.h"
#include "platform/opengl32/gl_exports.h"
#include "platform/opengl32/opengl32.h"
#include "platform/testing/test_machine.h"
#include "platform/videoport/vport.h"
#include "plugin/capabilities.h"
#include "plugin/extensions.h"
#include "plugin/gfx_window.h"

namespace plugintest {

inline LRESULT CALLBACK PlainWindowProc(HWND, UINT, WPARAM, LPARAM) { return 0; }

class PluginWindowTest : public testing::Test {
protected:
    static constexpr int kWidth = 200;
    static constexpr int kHeight = 160;

    void SetUp() override {
        platform::board::CommandProcessor* cp = platform::board::CurrentCommandProcessor();
        ASSERT_NE(cp, nullptr);
        cp->setSecondFetcher(true);
        bool ok = false;
        const std::string summary = platform::engine::BringUpSummary(&ok);
        ASSERT_TRUE(ok) << summary;
        bool made = false;
        host_.run([&] {
            WNDCLASSA wc{};
            wc.lpfnWndProc = &PlainWindowProc;
            wc.lpszClassName = "PluginTestViewport";
            RegisterClassA(&wc);
            windowHandle_ = CreateWindowExA(0, "PluginTestViewport", "", WS_POPUP, 0, 0, kWidth, kHeight, 0, 0, 0,
                                            nullptr);
            dc_ = GetDC(windowHandle_);
            if (!platform::OpenGlLoadDriver(dc_)) return;
            PixelFormatDescriptor pfd{};
            const int formats = DescribePixelFormat(dc_, 1, sizeof pfd, &pfd);
            int chosen = 0;
            for (int i = 1; i <= formats && !chosen; ++i)
                if (DescribePixelFormat(dc_, i, sizeof pfd, &pfd) && (pfd.dwFlags & PFD_DOUBLEBUFFER) &&
                    pfd.iPixelType == PFD_TYPE_RGBA && pfd.cDepthBits > 15)
                    chosen = i;
            if (!chosen || !SetPixelFormat(dc_, chosen, &pfd)) return;
            context_ = wglCreateContext(dc_);
            made = context_ && wglMakeCurrent(dc_, context_);
            w_ = std::make_unique<GfxWindow>();
            w_->window = windowHandle_;
            w_->dc = dc_;
            w_->context = context_;
            w_->width = kWidth;
            w_->height = kHeight;
            w_->ready = 1;
        });
        ASSERT_TRUE(made) << "no context on the test window";
    }

    void TearDown() override {
        host_.run([&] {
            w_.reset();
            wglMakeCurrent(0, 0);
            if (context_) wglDeleteContext(context_);
            if (dc_) ReleaseDC(windowHandle_, dc_);
            if (windowHandle_) DestroyWindow(windowHandle_);
            platform::OpenGlUnloadDriver();
        });
        platform::engine::UnloadDriver();
        platform::vport::Unload();
    }

    // Runs `fn` as the host process, on this thread, where the context is current.
    void InHost(const std::function<void()>& fn) { host_.run(fn); }

    GLint Integer(GLenum name) {
        GLint v[4] = {};
        glGetIntegerv(name, v);
        return v[0];
    }

    platform::testing::TestMachine machine_;
    platform::testing::TestProcess host_{"C:\\3dsmax5\\3dsmax.exe"};
    HWND windowHandle_ = 0;
    HDC dc_ = 0;
    HGLRC context_ = 0;
    std::unique_ptr<GfxWindow> w_;
};

// Keeps the process-wide probe results and settings of a test to itself.
class ProcessStateGuard {
public:
    ProcessStateGuard() : extensions_(gExtensions), procs_(gProcs), settings_(gSettings) {
        std::memcpy(table_, CapabilityTable, sizeof table_);
    }
    ~ProcessStateGuard() {
        std::memcpy(CapabilityTable, table_, sizeof table_);
        gExtensions = extensions_;
        gProcs = procs_;
        gSettings = settings_;
        gDriverString[0] = '\0';
    }

private:
    int32_t table_[kCapabilityCount];
    ProbedExtensions extensions_;
    ProbedProcs procs_;
    PluginSettings settings_;
};

}  // namespace plugintest
