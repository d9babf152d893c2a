// Maximised windows and their placement, the system's move loop and system
// commands, the large desktop over both controllers, and hooks that every
// process runs through its own copy of the hook's module.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/core/win32.h"
#include "platform/testing/test_machine.h"
#include "platform/user/large_desktop.h"
#include "platform/user/message_loop.h"
#include "platform/user/system_events.h"
#include "platform/user/window_coordinates.h"
#include "platform/user/window_placement.h"

namespace {

using platform::testing::TestMachine;
using platform::testing::TestProcess;
namespace pu = platform::user;

::testing::AssertionResult SameRect(const RECT& got, const RECT& want) {
    if (got.left == want.left && got.top == want.top && got.right == want.right && got.bottom == want.bottom)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << got.left << ", " << got.top << ", " << got.right << ", "
                                         << got.bottom << ") instead of (" << want.left << ", " << want.top << ", "
                                         << want.right << ", " << want.bottom << ")";
}

RECT RectOf(HWND window) {
    RECT r{};
    GetWindowRect(window, &r);
    return r;
}

// What a window heard, and what it answers to WM_GETMINMAXINFO and
// WM_WINDOWPOSCHANGING.
struct Heard {
    std::vector<UINT> messages;
    MINMAXINFO proposed{};
    bool answerLimits = false;
    MINMAXINFO answer{};
    int moveTo = -1;  // WM_WINDOWPOSCHANGING: x becomes this
};
Heard* g_heard = nullptr;

LRESULT listeningProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (g_heard) {
        g_heard->messages.push_back(message);
        if (message == WM_GETMINMAXINFO) {
            auto* info = reinterpret_cast<MINMAXINFO*>(lParam);
            g_heard->proposed = *info;
            if (g_heard->answerLimits) {
                info->ptMaxSize = g_heard->answer.ptMaxSize;
                info->ptMaxPosition = g_heard->answer.ptMaxPosition;
            }
        }
        if (message == WM_WINDOWPOSCHANGING && g_heard->moveTo >= 0) {
            auto* pos = reinterpret_cast<WINDOWPOS*>(lParam);
            pos->x = g_heard->moveTo;
            pos->flags &= ~SWP_NOMOVE;
        }
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

HWND Frame(RECT r, DWORD style = WS_OVERLAPPEDWINDOW | WS_VISIBLE) {
    WNDCLASSA wc{};
    wc.lpfnWndProc = listeningProc;
    wc.lpszClassName = "PlacementFrame";
    RegisterClassA(&wc);
    return CreateWindowExA(0, "PlacementFrame", "", style, r.left, r.top, r.right - r.left, r.bottom - r.top, 0, 0,
                           0, nullptr);
}

class Placement : public ::testing::Test {
protected:
    void SetUp() override { g_heard = &heard_; }
    void TearDown() override { g_heard = nullptr; }
    TestMachine machine_;  // one 1280 x 1024 display, work area (0, 0) - (1280, 994)
    Heard heard_;
};

// Maximising asks the window for its limits, proposing the work area with the
// sizing frame outside it, and goes there through the position messages;
// restoring brings the normal rectangle back.
TEST_F(Placement, MaximiseAndRestore) {
    HWND w = Frame(RECT{100, 100, 500, 400});
    WINDOWPLACEMENT p{};
    p.length = sizeof p;
    ASSERT_TRUE(GetWindowPlacement(w, &p));
    EXPECT_EQ(p.ptMaxPosition.x, -1);
    EXPECT_EQ(p.ptMaxPosition.y, -1);
    heard_.messages.clear();
    ShowWindow(w, SW_MAXIMIZE);
    EXPECT_TRUE(SameRect(RectOf(w), RECT{-4, -4, 1284, 998}));
    EXPECT_EQ(heard_.proposed.ptMaxSize.x, 1288);
    EXPECT_EQ(heard_.proposed.ptMaxSize.y, 1002);
    EXPECT_EQ(heard_.proposed.ptMaxPosition.x, -4);
    const std::vector<UINT> order = {WM_GETMINMAXINFO, WM_WINDOWPOSCHANGING, WM_WINDOWPOSCHANGED};
    ASSERT_GE(heard_.messages.size(), order.size());
    EXPECT_TRUE(std::equal(order.begin(), order.end(), heard_.messages.begin()));
    EXPECT_TRUE(GetWindowLongA(w, GWL_STYLE) & WS_MAXIMIZE);
    ASSERT_TRUE(GetWindowPlacement(w, &p));
    EXPECT_EQ(p.showCmd, UINT(SW_SHOWMAXIMIZED));
    EXPECT_EQ(p.ptMaxPosition.x, -4);
    EXPECT_EQ(p.ptMaxPosition.y, -4);
    EXPECT_TRUE(SameRect(p.rcNormalPosition, RECT{100, 100, 500, 400}));
    ShowWindow(w, SW_RESTORE);
    EXPECT_TRUE(SameRect(RectOf(w), RECT{100, 100, 500, 400}));
    ASSERT_TRUE(GetWindowPlacement(w, &p));
    EXPECT_EQ(p.showCmd, UINT(SW_SHOWNORMAL));
    p.length = 40;
    EXPECT_FALSE(GetWindowPlacement(w, &p));
    DestroyWindow(w);
}

// The window's answer to WM_GETMINMAXINFO is where it goes; its change to
// WM_WINDOWPOSCHANGING's record is what SetWindowPos carries out.
TEST_F(Placement, TheWindowsAnswersDecide) {
    HWND w = Frame(RECT{100, 100, 500, 400});
    heard_.answerLimits = true;
    heard_.answer.ptMaxSize = POINT{300, 200};
    heard_.answer.ptMaxPosition = POINT{10, 20};
    ShowWindow(w, SW_MAXIMIZE);
    EXPECT_TRUE(SameRect(RectOf(w), RECT{10, 20, 310, 220}));
    ShowWindow(w, SW_RESTORE);
    heard_.moveTo = 50;
    SetWindowPos(w, 0, 0, 100, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER);
    EXPECT_TRUE(SameRect(RectOf(w), RECT{50, 100, 450, 400}));
    DestroyWindow(w);
}

// The move loop: WM_ENTERSIZEMOVE, one move per step with the pointer on the
// caption, WM_EXITSIZEMOVE; the system menu's commands through the default
// procedure, with the pointer where the user clicked.
TEST_F(Placement, MoveLoopAndSystemCommands) {
    HWND w = Frame(RECT{100, 100, 500, 400});
    heard_.messages.clear();
    EXPECT_TRUE(SameRect(pu::MoveWindowLoop(w, POINT{300, 200}, 2), RECT{300, 200, 700, 500}));
    std::vector<UINT> framing;
    for (UINT m : heard_.messages)
        if (m == WM_ENTERSIZEMOVE || m == WM_EXITSIZEMOVE || m == WM_WINDOWPOSCHANGED) framing.push_back(m);
    EXPECT_EQ(framing, (std::vector<UINT>{WM_ENTERSIZEMOVE, WM_WINDOWPOSCHANGED, WM_WINDOWPOSCHANGED, WM_EXITSIZEMOVE}));
    POINT at{};
    GetCursorPos(&at);
    EXPECT_EQ(at.x, 310);
    EXPECT_EQ(at.y, 208);

    pu::UserSystemCommand(w, SC_MAXIMIZE, POINT{640, 5});
    GetCursorPos(&at);
    EXPECT_EQ(at.x, 640);
    EXPECT_TRUE(GetWindowLongA(w, GWL_STYLE) & WS_MAXIMIZE);
    pu::UserSystemCommand(w, SC_RESTORE, POINT{640, 5});
    EXPECT_TRUE(SameRect(RectOf(w), RECT{300, 200, 700, 500}));
    pu::UserSystemCommand(w, SC_CLOSE, POINT{640, 5});
    EXPECT_FALSE(IsWindow(w));
}

// Places at the ends of the coordinates, from the window's own answers and
// the user's moves and drags, are cut as every window place is.
TEST_F(Placement, AnswersAndMovesAtTheEndsOfTheCoordinates) {
    constexpr LONG L = pu::kWindowCoordinateLimit;
    HWND w = Frame(RECT{100, 100, 500, 400});
    heard_.answerLimits = true;
    heard_.answer.ptMaxSize = POINT{INT32_MAX, INT32_MAX};
    heard_.answer.ptMaxPosition = POINT{INT32_MAX - 1, INT32_MIN + 1};
    ShowWindow(w, SW_MAXIMIZE);
    EXPECT_TRUE(SameRect(RectOf(w), RECT{L, -L, L, 0}));
    ShowWindow(w, SW_RESTORE);
    EXPECT_TRUE(SameRect(RectOf(w), RECT{100, 100, 500, 400}));

    EXPECT_TRUE(SameRect(pu::MoveWindowLoop(w, POINT{INT32_MAX, INT32_MIN}, 3), RECT{L, -L, L, -L}));
    EXPECT_TRUE(SameRect(pu::DragWindowEdge(w, WMSZ_RIGHT, RECT{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX}),
                         RECT{-L, -L, -L, -L}));
    EXPECT_TRUE(SameRect(pu::DragWindowEdge(w, WMSZ_RIGHT, RECT{-100, -50, INT32_MAX, INT32_MAX}),
                         RECT{-100, -50, 32667, 32717}));
    DestroyWindow(w);
}

// Two 1024 x 768 displays; display 2 beside display 1 or below it.
platform::MachineConfig TwoDisplays(bool stacked) {
    platform::MachineConfig c = platform::DefaultMachineConfig();
    c.displays.resize(2);
    c.displays[0].rect = RECT{0, 0, 1024, 768};
    c.displays[0].work = RECT{0, 0, 1024, 738};
    c.displays[0].primary = true;
    c.displays[1].rect = stacked ? RECT{0, 768, 1024, 1536} : RECT{1024, 0, 2048, 768};
    c.displays[1].work = c.displays[1].rect;
    return c;
}

LONG Detach(const char* device) {
    DEVMODEA mode{};
    mode.dmSize = sizeof mode;
    mode.dmFields = DM_PELSWIDTH | DM_PELSHEIGHT;
    return ChangeDisplaySettingsExA(device, &mode, 0, 0, nullptr);
}

std::vector<MONITORINFO> MonitorInfos() {
    std::vector<MONITORINFO> out;
    EnumDisplayMonitors(
        0, nullptr,
        [](HMONITOR m, HDC, RECT*, LPARAM data) -> BOOL {
            MONITORINFO info{};
            info.cbSize = sizeof info;
            GetMonitorInfoA(m, &info);
            reinterpret_cast<std::vector<MONITORINFO>*>(data)->push_back(info);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&out));
    return out;
}

// Display 1 is one monitor over both screens only while display 2 is off the
// desktop and the driver has given both controllers a display.
TEST(LargeDesktop, JoinsOnlyWithBothControllersAndTheOtherDisplayOff) {
    struct Row {
        const char* what;
        bool stacked, detach;
        uint32_t mask0, mask1;
        size_t monitors;
        RECT rect, work;
    };
    const Row rows[] = {
        {"side by side", false, true, 0x1, 0x4, 1, {0, 0, 2048, 768}, {0, 0, 2048, 738}},
        {"one below the other", true, true, 0x1, 0x4, 1, {0, 0, 1024, 1536}, {0, 0, 1024, 1506}},
        {"second controller without a display", false, true, 0x5, 0x0, 1, {0, 0, 1024, 768}, {0, 0, 1024, 738}},
        {"display 2 still on the desktop", false, false, 0x1, 0x4, 2, {0, 0, 1024, 768}, {0, 0, 1024, 738}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        TestMachine machine{TwoDisplays(r.stacked)};
        if (r.detach) {
            ASSERT_EQ(Detach("\\\\.\\DISPLAY2"), DISP_CHANGE_SUCCESSFUL);
        }
        uint8_t records[2 * 76] = {};
        records[40] = uint8_t(r.mask0);
        records[76 + 40] = uint8_t(r.mask1);
        pu::NoteControllerConfiguration(0, records, sizeof records);
        const auto monitors = MonitorInfos();
        ASSERT_EQ(monitors.size(), r.monitors);
        EXPECT_TRUE(SameRect(monitors[0].rcMonitor, r.rect));
        EXPECT_TRUE(SameRect(monitors[0].rcWork, r.work));
        // The pointer reaches the whole desktop.
        SetCursorPos(5000, 5000);
        POINT at{};
        GetCursorPos(&at);
        EXPECT_EQ(at.x, r.monitors == 1 ? r.rect.right - 1 : 1023);
    }
}

// A later configuration that leaves a controller without a display, or
// holds one record only, separates the desktop again.
TEST(LargeDesktop, ALaterConfigurationSeparatesIt) {
    TestMachine machine{TwoDisplays(false)};
    ASSERT_EQ(Detach("\\\\.\\DISPLAY2"), DISP_CHANGE_SUCCESSFUL);
    uint8_t records[2 * 76] = {};
    records[40] = 0x1;
    records[76 + 40] = 0x4;
    pu::NoteControllerConfiguration(0, records, sizeof records);
    ASSERT_TRUE(SameRect(MonitorInfos()[0].rcMonitor, RECT{0, 0, 2048, 768}));
    pu::NoteControllerConfiguration(0, records, 76);
    EXPECT_TRUE(SameRect(MonitorInfos()[0].rcMonitor, RECT{0, 0, 1024, 768}));
    pu::NoteControllerConfiguration(0, records, sizeof records);
    records[76 + 40] = 0;
    pu::NoteControllerConfiguration(0, records, sizeof records);
    EXPECT_TRUE(SameRect(MonitorInfos()[0].rcMonitor, RECT{0, 0, 1024, 768}));
}

// A hook for every thread runs in each process through that process's own
// copy of the hook's module, loaded before the process's next sent or
// dispatched message; it goes with UnhookWindowsHookEx or its setter's end.
TEST(GlobalHooks, EachProcessRunsItsOwnCopy) {
    TestMachine machine;
    TestProcess setter{"C:\\setter.exe"};
    TestProcess app{"C:\\app.exe"};
    TestProcess poster{"C:\\poster.exe"};
    HHOOK hook = 0;
    setter.run([&] {
        HMODULE dll = LoadLibraryA("hlxtestdll");
        ASSERT_NE(dll, 0u);
        auto proc = reinterpret_cast<HOOKPROC>(GetProcAddress(dll, "TestDllHookProc"));
        ASSERT_NE(proc, nullptr);
        SetLastError(0);
        EXPECT_EQ(SetWindowsHookExA(WH_CALLWNDPROC, proc, 0, 0), 0u) << "no module";
        EXPECT_EQ(GetLastError(), 1428u);
        hook = SetWindowsHookExA(WH_CALLWNDPROC, proc, dll, 0);
    });
    ASSERT_NE(hook, 0u);
    auto callsIn = [](TestProcess& p) {
        int calls = -1;
        p.run([&] {
            HMODULE dll = GetModuleHandleA("hlxtestdll");
            auto count = dll ? reinterpret_cast<int (*)()>(GetProcAddress(dll, "TestDllHookCalls")) : nullptr;
            calls = count ? count() : -1;
        });
        return calls;
    };
    HWND window = 0;
    app.run([&] {
        window = CreateWindowExA(0, "Plain", "", WS_POPUP, 0, 0, 10, 10, 0, 0, 0, nullptr);
        SendMessageA(window, WM_USER, 0, 0);
        SendMessageA(window, WM_USER, 0, 0);
    });
    const int seen = callsIn(app);
    EXPECT_GE(seen, 2) << "the application's copy ran the hook";
    EXPECT_EQ(callsIn(setter), 0) << "the setter's copy saw no message of the application's";

    // A dispatched message loads the module too.
    poster.run([&] {
        HWND own = CreateWindowExA(0, "Plain", "", WS_POPUP, 0, 0, 10, 10, 0, 0, 0, nullptr);
        PostMessageA(own, WM_USER, 0, 0);
        MSG msg{};
        while (PeekMessageA(&msg, own, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
        EXPECT_NE(GetModuleHandleA("hlxtestdll"), 0u);
    });

    setter.run([&] { EXPECT_TRUE(UnhookWindowsHookEx(hook)); });
    app.run([&] { SendMessageA(window, WM_USER, 0, 0); });
    EXPECT_EQ(callsIn(app), seen) << "no hook after UnhookWindowsHookEx";

    // A hook goes with the process that set it.
    setter.run([&] {
        HMODULE dll = GetModuleHandleA("hlxtestdll");
        hook = SetWindowsHookExA(WH_CALLWNDPROC, reinterpret_cast<HOOKPROC>(GetProcAddress(dll, "TestDllHookProc")),
                                 dll, 0);
    });
    ASSERT_NE(hook, 0u);
    app.run([&] { SendMessageA(window, WM_USER, 0, 0); });
    EXPECT_EQ(callsIn(app), seen + 1);
    setter.end();
    app.run([&] { SendMessageA(window, WM_USER, 0, 0); });
    EXPECT_EQ(callsIn(app), seen + 1);
}

}  // namespace
