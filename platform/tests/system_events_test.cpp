// What the system tells windows and threads on its own: display-mode and
// power events to every top-level window, the sizing loop of a drag, and
// the cursor's display count.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/core/win32.h"
#include "platform/testing/test_machine.h"
#include "platform/user/system_events.h"

namespace {

using platform::testing::TestMachine;

struct Heard {
    HWND window;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};
std::vector<Heard> g_heard;

LRESULT CALLBACK Listen(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    if (m == WM_DISPLAYCHANGE || m == WM_POWERBROADCAST) g_heard.push_back({w, m, wp, lp});
    return 0;
}

HWND Window(const char* cls, HWND parent, DWORD style) {
    return CreateWindowExA(0, cls, "", style, 10, 10, 100, 80, parent, 0, 0, nullptr);
}

TEST(SystemEvents, DisplayAndPowerEventsReachEveryTopLevelWindow) {
    TestMachine m;
    WNDCLASSA wc{};
    wc.lpfnWndProc = &Listen;
    wc.lpszClassName = "SysEvents";
    RegisterClassA(&wc);
    HWND a = Window("SysEvents", 0, WS_POPUP), b = Window("SysEvents", 0, WS_POPUP);
    HWND child = Window("SysEvents", a, WS_CHILD);
    g_heard.clear();
    platform::user::BroadcastDisplayChange(16, 1024, 768);
    platform::user::BroadcastPowerEvent(PBT_APMRESUMEAUTOMATIC);
    size_t displayA = 0, displayB = 0, powerA = 0, powerB = 0;
    for (const Heard& h : g_heard) {
        EXPECT_NE(h.window, child) << "children are not told";
        if (h.message == WM_DISPLAYCHANGE) {
            EXPECT_EQ(h.wParam, 16u);
            EXPECT_EQ(static_cast<uint32_t>(h.lParam), 1024u | (768u << 16));
            displayA += h.window == a;
            displayB += h.window == b;
        } else {
            EXPECT_EQ(h.wParam, PBT_APMRESUMEAUTOMATIC);
            powerA += h.window == a;
            powerB += h.window == b;
        }
    }
    EXPECT_EQ(displayA, 1u);
    EXPECT_EQ(displayB, 1u);
    EXPECT_EQ(powerA, 1u);
    EXPECT_EQ(powerB, 1u);
    DestroyWindow(a);
    DestroyWindow(b);
}

// The window's answer to WM_GETMINMAXINFO bounds the drag; WM_SIZING may
// change the rectangle further; the window ends with what stands then.
TEST(SystemEvents, DragAsksTheLimitsThenTheSizingRectangle) {
    TestMachine m;
    WNDCLASSA wc{};
    wc.lpfnWndProc = [](HWND, UINT msg, WPARAM, LPARAM lp) -> LRESULT {
        if (msg == WM_GETMINMAXINFO) reinterpret_cast<MINMAXINFO*>(lp)->ptMaxTrackSize = POINT{300, 200};
        if (msg == WM_SIZING) {
            auto* r = reinterpret_cast<RECT*>(lp);
            if (r->right - r->left == 250) r->right -= 50;
            return TRUE;
        }
        return 0;
    };
    wc.lpszClassName = "SysDrag";
    RegisterClassA(&wc);
    HWND w = Window("SysDrag", 0, WS_POPUP);
    struct Row {
        RECT wanted, got;
    };
    const Row rows[] = {
        {{10, 10, 110, 90}, {10, 10, 110, 90}},   // inside the limits: as asked
        {{10, 10, 510, 410}, {10, 10, 310, 210}},  // bounded by the track size
        {{10, 10, 260, 90}, {10, 10, 210, 90}},    // changed by WM_SIZING
    };
    for (const Row& row : rows) {
        const RECT got = platform::user::DragWindowEdge(w, WMSZ_RIGHT, row.wanted);
        EXPECT_EQ(got.left, row.got.left);
        EXPECT_EQ(got.top, row.got.top);
        EXPECT_EQ(got.right, row.got.right);
        EXPECT_EQ(got.bottom, row.got.bottom);
    }
    DestroyWindow(w);
}

// The count starts at 0 for every thread and moves by one per call.
TEST(SystemEvents, CursorCountIsPerThreadFromZero) {
    TestMachine m;
    EXPECT_EQ(ShowCursor(FALSE), -1);
    EXPECT_EQ(ShowCursor(FALSE), -2);
    int other = 99;
    std::thread([&] { other = ShowCursor(TRUE); }).join();
    EXPECT_EQ(other, 1);
    EXPECT_EQ(ShowCursor(TRUE), -1);
    EXPECT_EQ(ShowCursor(TRUE), 0);
}

}  // namespace
