// The OpenGL driver loaded by the system OpenGL library on the display
// driver, with the miniport and the simulated board behind it: every escape
// the OpenGL driver sends is answered by the display driver itself.
#include <gtest/gtest.h>

#include <string>

#include "platform/board/command_processor.h"
#include "platform/core/win32.h"
#include "platform/engine/engine_control.h"
#include "platform/opengl32/gl_exports.h"
#include "platform/opengl32/opengl32.h"
#include "platform/testing/test_machine.h"
#include "platform/videoport/vport.h"
#include "tools/hlxsim/queue_server_view.h"

namespace {

namespace eng = platform::engine;

constexpr GLenum kVendor = 0x1F00;

LRESULT CALLBACK NoOpProc(HWND, UINT, WPARAM, LPARAM) { return 0; }

// What the application sees of one context's life on the driver.
struct ContextRun {
    int formats = 0;            // pixel formats on offer
    int doubleBufferedRgba = 0; // the first double-buffered RGBA format
    bool created = false;
    bool current = false;
    std::string vendor;
    uint32_t contextsWhileCurrent = 0;
    uint32_t heapsWhileCurrent = 0;
};

// A machine whose board has (or lacks) the second command fetcher, with the
// miniport and the display driver up on its display, and one application
// process for the OpenGL side.
class OpenGlOnDisplayDriver : public testing::Test {
protected:
    void TearDown() override {
        platform::OpenGlUnloadDriver();
        eng::UnloadDriver();
        platform::vport::Unload();
    }
    void BringUp(bool secondFetcher) {
        platform::board::CommandProcessor* cp = platform::board::CurrentCommandProcessor();
        ASSERT_NE(cp, nullptr);
        cp->setSecondFetcher(secondFetcher);
        bool ok = false;
        std::string summary = eng::BringUpSummary(&ok);
        ASSERT_TRUE(ok) << summary;
        ASSERT_NE(Pdev(), nullptr);
        ASSERT_NE(Pdev()->rqmQueues[0], nullptr) << "the display driver runs unaccelerated";
    }
    ContextRun RunApplication();
    static const hlxq::PDEV* Pdev() {
        const eng::DisplayState* d = eng::Display(0);
        return d ? static_cast<const hlxq::PDEV*>(d->pdev) : nullptr;
    }
    static uint32_t ContextsOf(uint32_t pid) { return hlxsim::ClientContexts(Pdev(), pid); }
    static uint32_t HeapsOf(uint32_t pid) { return hlxsim::ClientHeaps(Pdev(), pid); }

    platform::testing::TestMachine machine_;
    platform::testing::TestProcess app_{"C:\\apps\\modeler.exe"};
};

// The application's side: a window, the first double-buffered RGBA format,
// a context made current, its vendor string, and everything released.
ContextRun OpenGlOnDisplayDriver::RunApplication() {
    ContextRun run;
    app_.run([&] {
        WNDCLASSA wc{};
        wc.lpfnWndProc = &NoOpProc;
        wc.lpszClassName = "GlOnDisplay";
        RegisterClassA(&wc);
        HWND window = CreateWindowExA(0, "GlOnDisplay", "", WS_POPUP, 0, 0, 640, 480, 0, 0, 0, nullptr);
        HDC dc = GetDC(window);
        PixelFormatDescriptor pfd{};
        run.formats = DescribePixelFormat(dc, 1, sizeof pfd, &pfd);
        for (int i = 1; i <= run.formats && !run.doubleBufferedRgba; ++i)
            if (DescribePixelFormat(dc, i, sizeof pfd, &pfd) && (pfd.dwFlags & PFD_DOUBLEBUFFER) &&
                pfd.iPixelType == PFD_TYPE_RGBA)
                run.doubleBufferedRgba = i;
        HGLRC context = 0;
        if (run.doubleBufferedRgba && SetPixelFormat(dc, run.doubleBufferedRgba, &pfd)) context = wglCreateContext(dc);
        run.created = context != 0;
        run.current = context && wglMakeCurrent(dc, context);
        if (run.current) {
            const GLubyte* vendor = glGetString(kVendor);
            run.vendor = vendor ? reinterpret_cast<const char*>(vendor) : "";
            run.contextsWhileCurrent = ContextsOf(app_.pid());
            run.heapsWhileCurrent = HeapsOf(app_.pid());
            wglMakeCurrent(0, 0);
        }
        if (context) wglDeleteContext(context);
        ReleaseDC(window, dc);
        DestroyWindow(window);
        platform::OpenGlUnloadDriver();
    });
    return run;
}

TEST_F(OpenGlOnDisplayDriver, BoardWithTheSecondFetcherGivesAnAcceleratedContext) {
    ASSERT_NO_FATAL_FAILURE(BringUp(true));
    EXPECT_NE(Pdev()->rqmQueues[1], nullptr) << "the second queue should be placed";
    const ContextRun run = RunApplication();
    EXPECT_GT(run.formats, 0);
    ASSERT_NE(run.doubleBufferedRgba, 0);
    EXPECT_TRUE(run.created) << "last error 0x" << std::hex << GetLastError();
    EXPECT_TRUE(run.current);
    EXPECT_EQ(run.vendor, "KVL Systems Inc.");
    // The driver's context lives in the display driver's queue server.
    EXPECT_GE(run.contextsWhileCurrent, 1u);
    EXPECT_GE(run.heapsWhileCurrent, 1u);

    app_.end();
    EXPECT_EQ(ContextsOf(app_.pid()), 0u);
    EXPECT_EQ(HeapsOf(app_.pid()), 0u);
    EXPECT_EQ(*Pdev()->device->queues[0]->lockWord & 0x80000000u, 0u) << "the lock word stays held";
}

// Without the second fetcher the device has one queue, so the OpenGL driver
// offers no accelerated format and no context can be made on it.
TEST_F(OpenGlOnDisplayDriver, BoardWithoutTheSecondFetcherOffersNoFormat) {
    ASSERT_NO_FATAL_FAILURE(BringUp(false));
    EXPECT_EQ(Pdev()->rqmQueues[1], nullptr);
    const ContextRun run = RunApplication();
    EXPECT_EQ(run.formats, 0);
    EXPECT_FALSE(run.created);
    EXPECT_EQ(run.contextsWhileCurrent, 0u);
    app_.end();
    EXPECT_EQ(ContextsOf(app_.pid()), 0u);
    EXPECT_EQ(HeapsOf(app_.pid()), 0u);
}

}  // namespace
