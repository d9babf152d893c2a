// An overlay-plane window as an application sees it: the recording escape
// service answering the display driver's overlay surfaces, a small window
// away from the screen's corner, the driver loaded through the system OpenGL
// library, and the window's pixel format the first double-buffered one with
// one overlay plane (set, no context yet).
#pragma once

#include <gtest/gtest.h>

#include <cstring>

#include "opengl/tests/fake_escape_service.h"
#include "platform/core/win32.h"
#include "platform/opengl32/opengl32.h"
#include "platform/testing/test_machine.h"

namespace hlxtest {

class OverlayWindowTest : public testing::Test {
protected:
    static constexpr int kLeft = 24, kTop = 12, kWidth = 40, kHeight = 30;

    void SetUp() override {
        WNDCLASSA wc{};
        wc.lpfnWndProc = [](HWND, UINT, WPARAM, LPARAM) -> LRESULT { return 0; };
        wc.lpszClassName = "OverlayWindowTest";
        RegisterClassA(&wc);
        window_ = CreateWindowExA(0, "OverlayWindowTest", "", WS_POPUP, kLeft, kTop, kWidth, kHeight, 0, 0, 0, nullptr);
        dc_ = GetDC(window_);
        fake_.overlayPlane = true;
        ASSERT_NE(platform::OpenGlLoadDriver(dc_), nullptr);
        format_ = FirstOverlayFormat(dc_);
        ASSERT_NE(format_, 0) << "the format list has an overlay pass on a single display";
        PixelFormatDescriptor pfd{};
        ASSERT_TRUE(DescribePixelFormat(dc_, format_, sizeof pfd, &pfd));
        ASSERT_TRUE(SetPixelFormat(dc_, format_, &pfd));
    }
    void TearDown() override {
        wglMakeCurrent(0, 0);
        ReleaseDC(window_, dc_);
        DestroyWindow(window_);
        platform::OpenGlUnloadDriver();
    }

    static int FirstOverlayFormat(HDC dc) {
        PixelFormatDescriptor pfd{};
        const int count = DescribePixelFormat(dc, 1, sizeof pfd, &pfd);
        for (int i = 1; i <= count; ++i)
            if (DescribePixelFormat(dc, i, sizeof pfd, &pfd) && pfd.bReserved == 1 && (pfd.dwFlags & PFD_DOUBLEBUFFER))
                return i;
        return 0;
    }

    // A pixel of one of the display driver's overlay blocks (0 the shown
    // 16-bit surface, 1 and 2 the plane's 8-bit buffers), by screen position.
    uint32_t overlayPixel(int block, int x, int y) const {
        const auto* b = fake_.block(fake_.overlayBlock(block));
        if (!b) return 0xDEADBEEF;
        const uint8_t* base = Ulong32ToPtr<uint8_t>(b->reply.clientAddress);
        const size_t bytes = block == 0 ? 2 : 1;
        uint32_t v = 0;
        std::memcpy(&v, base + static_cast<size_t>(y) * b->reply.pitch + static_cast<size_t>(x) * bytes, bytes);
        return v;
    }
    // A pixel of the screen the main plane shows (32 bits).
    uint32_t screenPixel(int x, int y) const {
        const auto* primary = fake_.block(0);
        if (!primary) return 0xDEADBEEF;
        const uint8_t* base = Ulong32ToPtr<uint8_t>(primary->reply.clientAddress);
        uint32_t v = 0;
        std::memcpy(&v, base + static_cast<size_t>(y) * primary->reply.pitch + static_cast<size_t>(x) * 4, 4);
        return v;
    }

    platform::testing::TestMachine machine_;
    FakeEscapeService fake_;
    HWND window_ = 0;
    HDC dc_ = 0;
    int format_ = 0;
};

}  // namespace hlxtest
