// A first-generation context on the display driver: the miniport's handshake
// names a Gen1 device, the display driver reports it, and the OpenGL driver
// builds a Gen1 context on it.
#include <gtest/gtest.h>

#include <string>

#include "platform/board/command_processor.h"
#include "platform/core/win32.h"
#include "platform/engine/engine_control.h"
#include "platform/opengl32/gl_exports.h"
#include "platform/opengl32/opengl32.h"
#include "platform/testing/miniport_info.h"
#include "platform/testing/test_machine.h"
#include "platform/user/gdi.h"
#include "platform/videoport/vport.h"

namespace {

namespace eng = platform::engine;

constexpr uint32_t kGen1Device = 0x4C41;

LRESULT CALLBACK NoOpProc(HWND, UINT, WPARAM, LPARAM) { return 0; }

class Gen1OnDisplayDriver : public testing::Test {
protected:
    void SetUp() override {
        platform::testing::ChangeMiniportInfoAtTheEngine([](kvl::MiniportInfo& i) { i.deviceId = kGen1Device; });
        bool ok = false;
        std::string summary = eng::BringUpSummary(&ok);
        ASSERT_TRUE(ok) << summary;
    }
    void TearDown() override {
        platform::OpenGlUnloadDriver();
        eng::UnloadDriver();
        eng::SetIoctlDoor(nullptr);
        platform::vport::Unload();
    }
    platform::testing::TestMachine machine_;
    platform::testing::TestProcess app_{"C:\\apps\\modeler.exe"};
};

// The renderer names a first-generation board, the limits are the
// generation's, and the board's command processor meets no fault.
TEST_F(Gen1OnDisplayDriver, ContextNamesTheFirstGenerationBoard) {
    platform::board::CommandProcessor* cp = platform::board::CurrentCommandProcessor();
    ASSERT_NE(cp, nullptr);
    cp->clearLog();
    std::string renderer;
    GLint maxViewport[2] = {};
    app_.run([&] {
        WNDCLASSA wc{};
        wc.lpfnWndProc = &NoOpProc;
        wc.lpszClassName = "Gen1OnDisplay";
        RegisterClassA(&wc);
        HWND window = CreateWindowExA(0, "Gen1OnDisplay", "", WS_POPUP, 0, 0, 640, 480, 0, 0, 0, nullptr);
        HDC dc = GetDC(window);
        PixelFormatDescriptor pfd{};
        int format = 0;
        const int formats = DescribePixelFormat(dc, 1, sizeof pfd, &pfd);
        for (int i = 1; i <= formats && !format; ++i)
            if (DescribePixelFormat(dc, i, sizeof pfd, &pfd) && (pfd.dwFlags & PFD_DOUBLEBUFFER) &&
                pfd.iPixelType == PFD_TYPE_RGBA)
                format = i;
        HGLRC context = 0;
        if (format && SetPixelFormat(dc, format, &pfd)) context = wglCreateContext(dc);
        if (context && wglMakeCurrent(dc, context)) {
            const GLubyte* text = glGetString(GL_RENDERER);
            renderer = text ? reinterpret_cast<const char*>(text) : "";
            glGetIntegerv(GL_MAX_VIEWPORT_DIMS, maxViewport);
            glFinish();
            wglMakeCurrent(0, 0);
        }
        if (context) wglDeleteContext(context);
        ReleaseDC(window, dc);
        DestroyWindow(window);
        platform::OpenGlUnloadDriver();
    });
    EXPECT_EQ(renderer.rfind("Corvan 2100", 0), 0u) << renderer;
    EXPECT_EQ(maxViewport[0], 2048);
    ASSERT_TRUE(cp->waitIdle());
    EXPECT_TRUE(cp->faults().empty());
}

}  // namespace
