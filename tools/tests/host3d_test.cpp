// The 3D host stand-in, run in the test's process: whichever graphics
// driver its 3dsmax.ini names is loaded and asked for four viewports; the
// package's plug-in gives them, the stock driver gives none (a hand-over),
// and an ini naming nothing usable ends the host with the reason.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>

#include "platform/core/current.h"
#include "platform/core/win32.h"
#include "platform/engine/engine_control.h"
#include "platform/kernel/file.h"
#include "platform/opengl32/opengl32.h"
#include "platform/testing/test_machine.h"
#include "platform/videoport/vport.h"
#include "tools/host3d/host.h"

namespace {

class Host3d : public testing::Test {
protected:
    void SetUp() override {
        root_ = std::filesystem::temp_directory_path() /
                ("hlx-host3d-" + std::to_string(getpid()) + "-" +
                 testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(root_);
        std::filesystem::create_directories(root_ / "C" / "3dsmax5");
        previousRoot_ = platform::FileSystemRoot();
        platform::SetFileSystemRoot(root_.string());
        bool ok = false;
        const std::string summary = platform::engine::BringUpSummary(&ok);
        ASSERT_TRUE(ok) << summary;
    }
    void TearDown() override {
        platform::engine::UnloadDriver();
        platform::vport::Unload();
        platform::SetFileSystemRoot(previousRoot_);
        std::filesystem::remove_all(root_);
    }
    // Runs the host in a process of its own with `device` in its ini (none
    // for an empty name).
    bool Run(const std::string& device, host3d::HostReport* report, std::string* error,
             const host3d::HostOptions& options = {}) {
        if (!device.empty()) WritePrivateProfileStringA("WindowState", "GFXDevice", device.c_str(), host3d::kHostIni);
        platform::testing::TestProcess host(host3d::kHostImage);
        bool ok = false;
        host.run([&] {
            ok = host3d::RunHost(options, report, error);
            platform::OpenGlUnloadDriver();
        });
        return ok;
    }

    platform::testing::TestMachine machine_;
    std::filesystem::path root_;
    std::string previousRoot_;
};

TEST_F(Host3d, ThePlugInGivesFourViewportsThatDrawThePresentAndHitTest) {
    host3d::HostReport report;
    std::string error;
    ASSERT_TRUE(Run("kvlom5gl.drv", &report, &error)) << error;
    EXPECT_FALSE(report.handedOver);
    EXPECT_EQ(report.driverString.rfind("KVL Helix Studiolux v.", 0), 0u) << report.driverString;
    EXPECT_EQ(report.interfaceVersion, 512);
    EXPECT_EQ(report.capabilities.size(), 26u);
    ASSERT_EQ(report.viewports.size(), 4u);
    for (const host3d::ViewportReport& v : report.viewports) {
        SCOPED_TRACE(v.name);
        EXPECT_EQ(v.rect.right - v.rect.left, 320);
        EXPECT_EQ(v.meshesDone, 1) << "the second window's probe found the private indexed draw";
        EXPECT_EQ(v.capturedWidth, 320);
        EXPECT_EQ(v.captureBytes, 320 * 240 * 4 + 40);
        // The capture holds the lit sphere at its centre, not the clear colour.
        const int clear[3] = {int(v.clearColor[0] * 255 + 0.5f), int(v.clearColor[1] * 255 + 0.5f),
                              int(v.clearColor[2] * 255 + 0.5f)};
        EXPECT_GT(std::abs(v.capturedCentre[0] - clear[0]) + std::abs(v.capturedCentre[1] - clear[1]) +
                      std::abs(v.capturedCentre[2] - clear[2]),
                  60);
        EXPECT_EQ(v.hitOnTriangle, 1);
        EXPECT_EQ(v.hitOffTriangle, 0);
    }
    EXPECT_EQ(report.iniDeviceAfter, "kvlom5gl.drv");
}

TEST_F(Host3d, TheStockDriverGivesNoViewport) {
    host3d::HostReport report;
    std::string error;
    ASSERT_TRUE(Run("oglgfx.drv", &report, &error)) << error;
    EXPECT_TRUE(report.handedOver);
    EXPECT_TRUE(report.viewports.empty());
}

// A main window that already has another pixel format lets the plug-in read
// no renderer of its own: it hands the host over, and the host's ini then
// names the stock driver's device.
TEST_F(Host3d, ThePlugInHandsOverOnARendererItCannotCheck) {
    host3d::HostOptions options;
    options.beforeViewports = [](HWND main) {
        const HDC dc = GetDC(main);
        PixelFormatDescriptor pfd{};
        DescribePixelFormat(dc, 2, sizeof pfd, &pfd);
        SetPixelFormat(dc, 2, &pfd);
        ReleaseDC(main, dc);
    };
    host3d::HostReport report;
    std::string error;
    ASSERT_TRUE(Run("kvlom5gl.drv", &report, &error, options)) << error;
    EXPECT_TRUE(report.handedOver);
    EXPECT_EQ(report.iniDeviceAfter, "GDI6.hdi");
    std::ostringstream printed;
    host3d::PrintReport(printed, report);
    EXPECT_NE(printed.str().find("handed the host over to its stock driver"), std::string::npos) << printed.str();
}

// A viewport window whose destruction on its own thread is held until the
// test lets go, so that its thread outlives the host's wait.
WNDPROC gViewportProc = nullptr;
std::atomic<bool> gLetGo{false};

LRESULT CALLBACK HeldDestroyProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_DESTROY && GetWindowThreadProcessId(window, nullptr) == GetCurrentThreadId())
        for (int i = 0; i < 3000 && !gLetGo; ++i) Sleep(10);
    return CallWindowProcA(gViewportProc, window, message, wParam, lParam);
}

BOOL CALLBACK TakeFirstChild(HWND child, LPARAM data) {
    *reinterpret_cast<HWND*>(data) = child;
    return FALSE;
}

// A window thread still running when the host gives up waiting for it keeps
// the graphics driver loaded: its code still runs there.
TEST_F(Host3d, AWindowThreadThatOutlivesTheWaitKeepsTheDriverLoaded) {
    gLetGo = false;
    HANDLE thread = 0;
    host3d::HostOptions options;
    options.threadWaitMs = 200;
    options.whileShown = [&](HWND main, const host3d::HostReport&) {
        HWND viewport = 0;
        EnumChildWindows(main, &TakeFirstChild, reinterpret_cast<LPARAM>(&viewport));
        ASSERT_NE(viewport, 0u);
        thread = OpenThread(SYNCHRONIZE, FALSE, GetWindowThreadProcessId(viewport, nullptr));
        gViewportProc = reinterpret_cast<WNDPROC>(
            SetWindowLongPtrA(viewport, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&HeldDestroyProc)));
    };
    WritePrivateProfileStringA("WindowState", "GFXDevice", "kvlom5gl.drv", host3d::kHostIni);
    platform::testing::TestProcess host(host3d::kHostImage);
    host.run([&] {
        host3d::HostReport report;
        std::string error;
        EXPECT_FALSE(host3d::RunHost(options, &report, &error));
        EXPECT_NE(error.find("viewport Top's window thread did not end"), std::string::npos) << error;
        const HMODULE driver = GetModuleHandleA("kvlom5gl.drv");
        EXPECT_NE(driver, 0u) << "the driver was unloaded under its running thread";
        gLetGo = true;
        ASSERT_NE(thread, 0u);
        EXPECT_EQ(WaitForSingleObject(thread, 10000), WAIT_OBJECT_0);
        CloseHandle(thread);
        // The host's reference, which it kept.
        if (driver) FreeLibrary(driver);
        platform::OpenGlUnloadDriver();
    });
}

TEST_F(Host3d, AnIniNamingNothingUsableEndsTheHost) {
    struct Case {
        const char* device;
        const char* reason;
    };
    for (const Case& c : {Case{"", "names no graphics driver"}, Case{"nosuchgfx.drv", "did not load"},
                          Case{"hlxtestdll.dll", "exports no GetGFXWindow"}}) {
        SCOPED_TRACE(c.device);
        host3d::HostReport report;
        std::string error;
        EXPECT_FALSE(Run(c.device, &report, &error));
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    }
}

}  // namespace
