// A test as an application sees the driver: a machine with the recording
// escape service on its display, a 640 x 480 window with its DC, the driver
// loaded through the system OpenGL library and a context on the first
// double-buffered RGBA format (not yet current).
#pragma once

#include <gtest/gtest.h>

#include "opengl/tests/fake_escape_service.h"
#include "opengl/tests/pixel_format_pick.h"
#include "platform/core/win32.h"
#include "platform/opengl32/opengl32.h"
#include "platform/testing/test_machine.h"

namespace hlxtest {

class WglWindowTest : public testing::Test {
protected:
    void SetUp() override {
        WNDCLASSA wc{};
        wc.lpfnWndProc = [](HWND, UINT, WPARAM, LPARAM) -> LRESULT { return 0; };
        wc.lpszClassName = "WglWindowTest";
        RegisterClassA(&wc);
        window_ = CreateWindowExA(0, "WglWindowTest", "", WS_POPUP, 0, 0, 640, 480, 0, 0, 0, nullptr);
        dc_ = GetDC(window_);
        driver_ = platform::OpenGlLoadDriver(dc_);
        ASSERT_NE(driver_, nullptr);
        ASSERT_NE(SetFirstDoubleBufferedRgba(dc_), 0);
        context_ = wglCreateContext(dc_);
        ASSERT_NE(context_, 0u);
    }
    void TearDown() override {
        wglMakeCurrent(0, 0);
        if (context_) wglDeleteContext(context_);
        ReleaseDC(window_, dc_);
        DestroyWindow(window_);
        platform::OpenGlUnloadDriver();
    }

    // The window-sized private back buffer among the service's blocks.
    const FakeEscapeService::Block* backBlock(uint32_t width = 640) {
        constexpr uint32_t kPrivateColourFlags = 0x4010C21;
        for (uint32_t id = 1; id < 0x10000; ++id) {
            const auto* b = fake_.block(id);
            if (b && b->request.flags == kPrivateColourFlags && b->request.width == width) return b;
        }
        return nullptr;
    }

    platform::testing::TestMachine machine_;
    FakeEscapeService fake_;
    HWND window_ = 0;
    HDC dc_ = 0;
    HGLRC context_ = 0;
    const platform::OpenGlDriver* driver_ = nullptr;
};

}  // namespace hlxtest
