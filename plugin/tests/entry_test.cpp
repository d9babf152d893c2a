// The module's entry: the renderer check made once per process, the
// viewport it builds on this package's renderer, the hand-over to the host's
// stock driver otherwise, and the board classes of renderer strings.
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <cstring>
#include <string>

#include "plugin/entry.h"
#include "plugin/tests/host_fixture.h"

namespace {

using plugintest::HostProcessTest;
using plugintest::StockRequestsProc;

class PluginEntry : public HostProcessTest {
protected:
    // The stock driver's count of requests in the calling process, and the
    // last request's arguments.
    int32_t StockRequests(HWND* parent = nullptr, HostWindowSetup** setup = nullptr) {
        const HMODULE stock = GetModuleHandleA("oglgfx.drv");
        if (!stock) return 0;
        auto requests = reinterpret_cast<StockRequestsProc>(GetProcAddress(stock, "StockDriverRequests"));
        return requests ? requests(parent, setup) : -1;
    }

    // Makes the probe fail as a foreign renderer does: the main window
    // already has a format other than the probe's 1, so the probe reads no
    // renderer of ours.
    void SpoilTheProbe() {
        const HDC dc = GetDC(main_);
        PixelFormatDescriptor pfd{};
        ASSERT_GT(DescribePixelFormat(dc, 2, sizeof pfd, &pfd), 1);
        ASSERT_TRUE(SetPixelFormat(dc, 2, &pfd));
        ReleaseDC(main_, dc);
    }
};

// The host loads the module under its installed name and asks its
// GetGFXWindow export by name (OpenHost); on our renderer every call gives a
// viewport window of its own.
TEST_F(PluginEntry, OurRendererGetsAViewportOnEveryCall) {
    platform::testing::TestProcess host(plugintest::kHostImage);
    host.run([&] {
        OpenHost();
        HostWindowSetup first = ViewportSetup(0), second = ViewportSetup(1);
        // A name filling its field with no end: the window's name is its 64 characters.
        std::memset(second.name, 'n', sizeof second.name);
        HostGraphicsWindow* a = entry_(main_, &first);
        HostGraphicsWindow* b = entry_(main_, &second);
        ASSERT_NE(a, nullptr);
        ASSERT_NE(b, nullptr);
        for (HostGraphicsWindow* w : {a, b}) {
            const HWND h = w->GetWindowHandle();
            ASSERT_TRUE(IsWindow(h));
            char name[32] = {};
            GetClassNameA(h, name, sizeof name);
            EXPECT_STREQ(name, "OGLWindow");
            EXPECT_EQ(GetParent(h), main_);
            EXPECT_EQ(GetWindowLongPtrA(h, 0), reinterpret_cast<LONG_PTR>(w)) << "the window word holds the object";
            const auto style = static_cast<uint32_t>(GetWindowLongA(h, GWL_STYLE));
            EXPECT_EQ(style & (WS_CAPTION | WS_THICKFRAME), 0u);
            EXPECT_EQ(style & (WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_CHILD), WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_CHILD);
            EXPECT_EQ(GetWindowLongA(h, GWL_ID), 100 + (w == b ? 1 : 0));
            EXPECT_EQ(w->GetWidth(), 200);
            EXPECT_EQ(w->GetInterfaceVersion(), 512);
        }
        char title[128] = {};
        EXPECT_EQ(GetWindowTextA(b->GetWindowHandle(), title, sizeof title), 64);
        EXPECT_EQ(std::string(title), std::string(64, 'n'));
        // The renderer check leaves the main window with format 1.
        const HDC dc = GetDC(main_);
        EXPECT_EQ(GetPixelFormat(dc), 1);
        ReleaseDC(main_, dc);
        EXPECT_EQ(GetModuleHandleA("oglgfx.drv"), 0u) << "the stock driver is not loaded";
        EXPECT_FALSE(DriveFileExists("3dsmax5/3dsmax.ini"));
        // A parent that is no window gets no viewport, and the host goes on.
        HostWindowSetup third = ViewportSetup(2);
        EXPECT_EQ(entry_(0x7FFF0000u, &third), nullptr);
        EXPECT_TRUE(CloseAndAwaitThreads({a, b}));
        CloseHost();
    });
}

TEST_F(PluginEntry, AForeignRendererHandsEveryCallToTheStockDriver) {
    platform::testing::TestProcess host(plugintest::kHostImage);
    host.run([&] {
        OpenHost();
        SpoilTheProbe();
        HostWindowSetup setup = ViewportSetup(0);
        EXPECT_EQ(entry_(main_, &setup), nullptr);
        HWND parent = 0;
        HostWindowSetup* passed = nullptr;
        EXPECT_EQ(StockRequests(&parent, &passed), 1);
        EXPECT_EQ(parent, main_);
        EXPECT_EQ(passed, &setup);
        // The host's configuration names its stock driver from now on, the
        // three values in this order.
        const std::string ini = ReadDriveFile("3dsmax5/3dsmax.ini");
        const size_t type = ini.find("GFXType=OpenGL");
        const size_t renderer = ini.find("GFXRenderer= SZB6.hdi");
        const size_t device = ini.find("GFXDevice=GDI6.hdi");
        ASSERT_NE(type, std::string::npos) << ini;
        ASSERT_NE(renderer, std::string::npos) << ini;
        ASSERT_NE(device, std::string::npos) << ini;
        EXPECT_LT(type, renderer);
        EXPECT_LT(renderer, device);
        EXPECT_EQ(ini.find("[WindowState]"), 0u) << ini;
        // No second look: the next request goes straight to the stock driver.
        HostWindowSetup again = ViewportSetup(1);
        EXPECT_EQ(entry_(main_, &again), nullptr);
        EXPECT_EQ(StockRequests(nullptr, &passed), 2);
        EXPECT_EQ(passed, &again);
        CloseHost();
    });
}

TEST_F(PluginEntry, ASecondProcessLooksAgain) {
    {
        platform::testing::TestProcess first(plugintest::kHostImage);
        first.run([&] {
            OpenHost();
            SpoilTheProbe();
            HostWindowSetup setup = ViewportSetup(0);
            EXPECT_EQ(entry_(main_, &setup), nullptr);
            CloseHost();
        });
    }
    platform::testing::TestProcess second(plugintest::kHostImage);
    second.run([&] {
        OpenHost();
        HostWindowSetup setup = ViewportSetup(0);
        HostGraphicsWindow* w = entry_(main_, &setup);
        ASSERT_NE(w, nullptr) << "the second process starts with the renderer unchecked";
        EXPECT_EQ(StockRequests(), 0);
        EXPECT_TRUE(CloseAndAwaitThreads({w}));
        CloseHost();
    });
}

// A host folder whose path does not fit the plug-in's 256 characters: no
// ini file is touched, and the request still reaches the stock driver.
TEST_F(PluginEntry, AHostPathTooLongForTheIniStillHandsOver) {
    const std::string folder = "C:\\" + std::string(250, 'h');
    platform::testing::TestProcess host(folder + "\\3dsmax.exe");
    host.run([&] {
        char path[300];
        EXPECT_FALSE(HostFilePath("3dsmax.ini", path, sizeof path));
        EXPECT_STREQ(path, "");
        OpenHost();
        SpoilTheProbe();
        HostWindowSetup setup = ViewportSetup(0);
        EXPECT_EQ(entry_(main_, &setup), nullptr);
        EXPECT_EQ(StockRequests(), 1);
        CloseHost();
    });
    EXPECT_FALSE(DriveFileExists(std::string(250, 'h')));
    EXPECT_FALSE(DriveFileExists("3dsmax.ini"));
}

TEST(PluginHostPath, TheIniLiesBesideTheExecutable) {
    platform::testing::TestMachine machine;
    platform::testing::TestProcess host("C:\\Program Files\\host\\3dsviz.exe");
    host.run([] {
        char path[300];
        ASSERT_TRUE(HostFilePath("hlxrogl.ini", path, sizeof path));
        EXPECT_STREQ(path, "C:\\Program Files\\host\\hlxrogl.ini");
        char small[16];
        EXPECT_FALSE(HostFilePath("hlxrogl.ini", small, sizeof small));
    });
}

TEST(PluginBoardClass, RendererStrings) {
    struct Row {
        const char* renderer;
        int32_t boardClass;
    };
    static constexpr Row kRows[] = {
        {"Helix T3 4200", 1},  // the class-1 names are looked for first
        {"Helix T1", 1},
        {"Helix 4200", 1},
        {"Helix T3", 2},
        {"Helix T4 Prototype", 2},
        {"Helix T2/SSE2", 2},
        {"Helix T5", 0},
        {"Generic", 0},
        {"", 0},
        {nullptr, 0},
    };
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.renderer ? row.renderer : "(null)");
        EXPECT_EQ(BoardClassOf(row.renderer), row.boardClass);
    }
    EXPECT_TRUE(RendererIsOurs("KVL Helix T3"));
    EXPECT_FALSE(RendererIsOurs("helix T3"));
    EXPECT_FALSE(RendererIsOurs(nullptr));
}

}  // namespace
