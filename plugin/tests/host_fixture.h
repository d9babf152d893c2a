// The plug-in as the host meets it: the module loaded by its installed name
// in a host process (image "C:\3dsmax5\3dsmax.exe") on a machine with the
// miniport, display driver and OpenGL driver up, a main window the host's
// thread owns, and viewports asked for through GetGFXWindow. Each test's
// drive is a fresh host folder, so the files the plug-in writes stay its own.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/board/command_processor.h"
#include "platform/core/win32.h"
#include "platform/engine/engine_control.h"
#include "platform/host3d/graphics_window.h"
#include "platform/kernel/file.h"
#include "platform/opengl32/opengl32.h"
#include "platform/testing/test_machine.h"
#include "platform/videoport/vport.h"
#include "plugin/build_config.h"

namespace plugintest {

using GetGfxWindowProc = HostGraphicsWindow* (*)(HWND parent, HostWindowSetup* setup);
using StockRequestsProc = int32_t (*)(HWND* lastParent, HostWindowSetup** lastSetup);

inline const char* PluginModuleName() { return kHostSdkVersion == 5 ? "kvlom5gl.drv" : "kvlom4gl.drv"; }

constexpr const char* kHostImage = "C:\\3dsmax5\\3dsmax.exe";

class HostProcessTest : public testing::Test {
protected:
    static constexpr int kMainWidth = 640;
    static constexpr int kMainHeight = 480;

    void SetUp() override {
        root_ = std::filesystem::temp_directory_path() /
                ("hlx-plugin-" + std::to_string(getpid()) + "-" + std::to_string(kHostSdkVersion) + "-" +
                 testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(root_);
        // The host's folder exists: its executable lies there.
        std::filesystem::create_directories(root_ / "C" / "3dsmax5");
        previousRoot_ = platform::FileSystemRoot();
        platform::SetFileSystemRoot(root_.string());
        platform::board::CommandProcessor* cp = platform::board::CurrentCommandProcessor();
        ASSERT_NE(cp, nullptr);
        cp->setSecondFetcher(true);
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

    // In the calling process: the host's main window, and the plug-in's entry.
    void OpenHost() {
        WNDCLASSA wc{};
        wc.lpfnWndProc = mainProc_;
        wc.lpszClassName = "HostMainWindow";
        RegisterClassA(&wc);
        main_ = CreateWindowExA(0, "HostMainWindow", "host", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0,
                                kMainWidth, kMainHeight, 0, 0, 0, nullptr);
        ASSERT_NE(main_, 0u);
        module_ = LoadLibraryA(PluginModuleName());
        ASSERT_NE(module_, 0u);
        entry_ = reinterpret_cast<GetGfxWindowProc>(GetProcAddress(module_, "GetGFXWindow"));
        ASSERT_NE(entry_, nullptr);
    }

    // Viewport i of a grid of 200 x 160 windows, asked with a caption and a
    // sizing frame the plug-in takes off.
    static HostWindowSetup ViewportSetup(int i) {
        HostWindowSetup s{};
        std::snprintf(s.name, sizeof s.name, "Viewport %d", i);
        s.style = WS_CHILD | WS_VISIBLE | WS_CAPTION | WS_THICKFRAME;
        s.width = 200;
        s.height = 160;
        s.x = (i % 3) * 210;
        s.y = (i / 3) * 170;
        s.childId = 100 + i;
        return s;
    }

    // Closes each window as the host does and waits (bounded) for its
    // thread; true when every thread ended.
    static bool CloseAndAwaitThreads(const std::vector<HostGraphicsWindow*>& windows) {
        std::vector<HANDLE> threads;
        for (HostGraphicsWindow* w : windows)
            threads.push_back(OpenThread(SYNCHRONIZE, FALSE, GetWindowThreadProcessId(w->GetWindowHandle(), nullptr)));
        for (HostGraphicsWindow* w : windows) w->Close();
        bool all = true;
        for (HANDLE t : threads) {
            if (!t || WaitForSingleObject(t, 10000) != WAIT_OBJECT_0) all = false;
            if (t) CloseHandle(t);
        }
        return all;
    }

    // The host's process ends: the plug-in and the OpenGL driver go.
    void CloseHost() {
        if (module_) FreeLibrary(module_);
        module_ = 0;
        platform::OpenGlUnloadDriver();
        if (main_) DestroyWindow(main_);
        main_ = 0;
    }

    std::string ReadDriveFile(const std::string& relative) {
        std::ifstream in(root_ / "C" / relative, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    bool DriveFileExists(const std::string& relative) { return std::filesystem::exists(root_ / "C" / relative); }

    std::filesystem::path root_;
    std::string previousRoot_;
    platform::testing::TestMachine machine_;
    WNDPROC mainProc_ = &DefWindowProcA;  // the host main window's procedure
    HWND main_ = 0;
    HMODULE module_ = 0;
    GetGfxWindowProc entry_ = nullptr;
};

}  // namespace plugintest
