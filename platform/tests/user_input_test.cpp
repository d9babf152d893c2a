// The machine's user at the mouse and keyboard: where clicks and keys go,
// disabled windows, the capture, double clicks, window shapes.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/win32.h"
#include "platform/testing/test_machine.h"
#include "platform/user/thread_idle.h"

namespace {

using platform::testing::TestMachine;
namespace pu = platform::user;

struct Heard {
    HWND window;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    bool operator==(const Heard&) const = default;
};
std::vector<Heard> g_heard;

bool Kept(UINT m) {
    static const UINT kMessages[] = {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_RBUTTONDOWN, WM_RBUTTONUP,
                                     WM_KEYDOWN,     WM_KEYUP,     WM_CHAR,          WM_ENABLE,      WM_CANCELMODE,
                                     WM_CAPTURECHANGED};
    for (UINT k : kMessages)
        if (k == m) return true;
    return false;
}

LRESULT CALLBACK Probe(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    if (Kept(m)) g_heard.push_back({w, m, wp, lp});
    return DefWindowProcA(w, m, wp, lp);
}

// Mouse messages' lParam: client x and y as 16-bit halves of a 32-bit word.
LPARAM At(int x, int y) {
    return static_cast<LPARAM>((static_cast<uint32_t>(x) & 0xFFFF) | ((static_cast<uint32_t>(y) & 0xFFFF) << 16));
}

// A 200 x 150 pop-up at (100, 100) (client = window). In it, a group box over
// most of it (created first, so nearest the viewer), and two children:
// A at (10, 10) 50 x 20 and B at (70, 10) 50 x 20.
class UserInput : public testing::Test {
protected:
    void SetUp() override {
        g_heard.clear();
        WNDCLASSA wc{};
        wc.lpfnWndProc = Probe;
        wc.lpszClassName = "Probe";
        ASSERT_NE(RegisterClassA(&wc), 0);
        wc.lpszClassName = "ProbeDbl";
        wc.style = CS_DBLCLKS;
        ASSERT_NE(RegisterClassA(&wc), 0);
        top_ = CreateWindowExA(0, "Probe", "top", WS_POPUP | WS_VISIBLE, 100, 100, 200, 150, 0, 0, 0, nullptr);
        group_ = CreateWindowExA(0, "Button", "group", WS_CHILD | WS_VISIBLE | 0x7, 5, 5, 150, 100, top_, 0, 0,
                                 nullptr);
        a_ = CreateWindowExA(0, "Probe", "a", WS_CHILD | WS_VISIBLE, 10, 10, 50, 20, top_, 0, 0, nullptr);
        b_ = CreateWindowExA(0, "ProbeDbl", "b", WS_CHILD | WS_VISIBLE, 70, 10, 50, 20, top_, 0, 0, nullptr);
        ASSERT_TRUE(top_ && group_ && a_ && b_);
        Pump();
        g_heard.clear();
    }
    void TearDown() override {
        DestroyWindow(top_);
        UnregisterClassA("Probe", 0);
        UnregisterClassA("ProbeDbl", 0);
    }
    // Dispatches what is queued (input is posted).
    static std::vector<Heard> Pump() {
        MSG msg{};
        while (PeekMessageA(&msg, 0, 0, 0, PM_REMOVE))
            if (msg.message != WM_PAINT) DispatchMessageA(&msg);
            else ValidateRect(msg.hwnd, nullptr);
        std::vector<Heard> heard = g_heard;
        g_heard.clear();
        return heard;
    }

    TestMachine machine_;

public:  // the case tables name the windows
    HWND top_ = 0, group_ = 0, a_ = 0, b_ = 0;
};

// The deepest window under the pointer takes the click, in its client
// coordinates; a group box lets it through to what lies below; nobody takes
// a click on the bare desktop.
TEST_F(UserInput, ClicksGoToTheDeepestWindowUnderThePointer) {
    struct Case {
        POINT at;
        HWND UserInput::*window;  // null member: dropped
        POINT client;
    };
    const Case kCases[] = {
        {{115, 115}, &UserInput::a_, {5, 5}},
        {{175, 129}, &UserInput::b_, {5, 19}},
        {{250, 200}, &UserInput::top_, {150, 100}},  // inside the group box
        {{299, 249}, &UserInput::top_, {199, 149}},
        {{600, 600}, nullptr, {}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << c.at.x << "," << c.at.y);
        const HWND expected = c.window ? this->*c.window : 0;
        EXPECT_EQ(WindowFromPoint(c.at), c.window ? expected : 0u);
        EXPECT_EQ(pu::UserClicks(c.at.x, c.at.y), expected);
        const std::vector<Heard> want =
            expected ? std::vector<Heard>{{expected, WM_LBUTTONDOWN, MK_LBUTTON, At(c.client.x, c.client.y)},
                                          {expected, WM_LBUTTONUP, 0, At(c.client.x, c.client.y)}}
                     : std::vector<Heard>{};
        EXPECT_EQ(Pump(), want);
    }
    POINT cursor{};
    GetCursorPos(&cursor);
    EXPECT_EQ(cursor.x, 600);
    EXPECT_EQ(ChildWindowFromPoint(top_, POINT{15, 15}), group_) << "one level, group boxes included";
    EXPECT_EQ(ChildWindowFromPoint(top_, POINT{190, 140}), top_);
    EXPECT_EQ(ChildWindowFromPoint(top_, POINT{250, 10}), 0u);
}

// A disabled window, or one inside a disabled parent, takes no click and no
// key; disabling says so first (WM_CANCELMODE, then WM_ENABLE) and takes the
// focus and the capture; enabling gives input back.
TEST_F(UserInput, DisabledWindowsGetNoInput) {
    SetFocus(a_);
    ASSERT_EQ(SetCapture(a_), 0u);
    Pump();
    EXPECT_FALSE(EnableWindow(a_, FALSE)) << "it was enabled";
    EXPECT_EQ(Pump(), (std::vector<Heard>{{a_, WM_CANCELMODE, 0, 0}, {a_, WM_CAPTURECHANGED, 0, 0},
                                          {a_, WM_ENABLE, FALSE, 0}}));
    EXPECT_FALSE(IsWindowEnabled(a_));
    EXPECT_EQ(GetFocus(), 0u);
    EXPECT_EQ(GetCapture(), 0u);
    EXPECT_TRUE(EnableWindow(a_, FALSE)) << "already disabled: no messages";

    struct Case {
        HWND UserInput::*disabled;
        POINT at;
        HWND UserInput::*taker;  // null member: dropped
    };
    const Case kCases[] = {
        {&UserInput::a_, {115, 115}, nullptr},
        {&UserInput::a_, {175, 115}, &UserInput::b_},
        {&UserInput::top_, {175, 115}, nullptr},
        {&UserInput::top_, {250, 200}, nullptr},
    };
    EXPECT_TRUE(EnableWindow(a_, TRUE));
    Pump();
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << c.at.x << "," << c.at.y);
        EnableWindow(this->*c.disabled, FALSE);
        Pump();
        const HWND taker = c.taker ? this->*c.taker : 0;
        EXPECT_EQ(pu::UserClicks(c.at.x, c.at.y), taker);
        const std::vector<Heard> heard = Pump();
        EXPECT_EQ(heard.size(), taker ? 2u : 0u);
        for (const Heard& h : heard) EXPECT_EQ(h.window, taker);
        EnableWindow(this->*c.disabled, TRUE);
        Pump();
    }

    SetFocus(b_);
    EnableWindow(top_, FALSE);
    EXPECT_EQ(GetFocus(), 0u) << "the focus was inside";
    SetFocus(b_);  // focus on a window inside a disabled parent still takes no key
    Pump();
    EXPECT_EQ(pu::UserPressesKey(VK_SPACE), 0u);
    EXPECT_TRUE(Pump().empty());
}

// The capture window takes every mouse message, wherever the pointer is;
// the window losing it hears who took it.
TEST_F(UserInput, TheCaptureTakesTheMouseWhereverThePointerIs) {
    EXPECT_EQ(SetCapture(a_), 0u);
    EXPECT_EQ(GetCapture(), a_);
    EXPECT_EQ(pu::UserClicks(250, 200), a_);
    EXPECT_EQ(Pump(), (std::vector<Heard>{{a_, WM_LBUTTONDOWN, MK_LBUTTON, At(140, 90)},
                                          {a_, WM_LBUTTONUP, 0, At(140, 90)}}));
    EXPECT_EQ(pu::UserClicks(50, 60, true), a_) << "outside every window, left and above";
    EXPECT_EQ(Pump(), (std::vector<Heard>{{a_, WM_RBUTTONDOWN, MK_RBUTTON, At(-60, -50)},
                                          {a_, WM_RBUTTONUP, 0, At(-60, -50)}}));

    EXPECT_EQ(SetCapture(b_), a_);
    EXPECT_EQ(Pump(), (std::vector<Heard>{{a_, WM_CAPTURECHANGED, 0, static_cast<LPARAM>(b_)}}));
    EXPECT_TRUE(ReleaseCapture());
    EXPECT_EQ(Pump(), (std::vector<Heard>{{b_, WM_CAPTURECHANGED, 0, 0}}));
    EXPECT_EQ(pu::UserClicks(115, 115), a_) << "released: the window under the pointer again";
    Pump();

    SetCapture(b_);
    DestroyWindow(b_);
    EXPECT_EQ(GetCapture(), 0u) << "a destroyed window takes the capture with it";

    std::atomic<HWND> other{0};
    std::atomic<bool> done{false};
    std::thread owner([&] {
        other = CreateWindowExA(0, "Other", "o", WS_POPUP, 0, 0, 5, 5, 0, 0, 0, nullptr);
        while (!done) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        DestroyWindow(other);
    });
    while (!other) std::this_thread::yield();
    EXPECT_EQ(SetCapture(other), 0u);
    EXPECT_EQ(GetLastError(), ERROR_WINDOW_OF_OTHER_THREAD);
    EXPECT_EQ(GetCapture(), 0u) << "another thread's window cannot take it";
    done = true;
    owner.join();
    EXPECT_EQ(SetCapture(0x7777), 0u);
}

// A second press is a double click only on a CS_DBLCLKS window, within the
// double-click time on the machine's clock and near the first; the press
// after a double click starts over.
TEST_F(UserInput, DoubleClicksNeedTheClassStyleTheTimeAndThePlace) {
    platform::SetClockSimulated(true);
    struct Case {
        POINT first, second;
        uint64_t gapMs;
        UINT secondMessage;
    };
    const Case kCases[] = {
        {{175, 115}, {175, 115}, 0, WM_LBUTTONDBLCLK},
        {{175, 115}, {177, 117}, kDoubleClickMs, WM_LBUTTONDBLCLK},
        {{175, 115}, {175, 115}, kDoubleClickMs + 1, WM_LBUTTONDOWN},
        {{175, 115}, {178, 115}, 10, WM_LBUTTONDOWN},
        {{115, 115}, {115, 115}, 10, WM_LBUTTONDOWN},  // A's class has no CS_DBLCLKS
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << c.second.x << " after " << c.gapMs << " ms");
        platform::AdvanceClock(10'000);  // no pair with the case before
        pu::UserClicks(c.first.x, c.first.y);
        platform::AdvanceClock(c.gapMs);
        pu::UserClicks(c.second.x, c.second.y);
        const std::vector<Heard> heard = Pump();
        ASSERT_EQ(heard.size(), 4u);
        EXPECT_EQ(heard[0].message, WM_LBUTTONDOWN);
        EXPECT_EQ(heard[2].message, c.secondMessage);
    }
    platform::AdvanceClock(10'000);
    for (int i = 0; i < 3; ++i) pu::UserClicks(175, 115);
    std::vector<UINT> presses;
    for (const Heard& h : Pump())
        if (h.message != WM_LBUTTONUP) presses.push_back(h.message);
    EXPECT_EQ(presses, (std::vector<UINT>{WM_LBUTTONDOWN, WM_LBUTTONDBLCLK, WM_LBUTTONDOWN}));
}

// Keys go to the focus window: the key down, the character it types, the key up.
TEST_F(UserInput, KeysGoToTheFocusWindow) {
    EXPECT_EQ(pu::UserPressesKey(VK_RETURN), 0u) << "no focus: dropped";
    SetFocus(a_);
    Pump();
    EXPECT_EQ(pu::UserPressesKey(VK_RETURN), a_);
    EXPECT_EQ(pu::UserPressesKey(VK_LEFT), a_);
    const LPARAM up = static_cast<LPARAM>(0xC0000001u);
    EXPECT_EQ(Pump(), (std::vector<Heard>{{a_, WM_KEYDOWN, VK_RETURN, 1}, {a_, WM_CHAR, '\r', 1},
                                          {a_, WM_KEYUP, VK_RETURN, up}, {a_, WM_KEYDOWN, VK_LEFT, 1},
                                          {a_, WM_KEYUP, VK_LEFT, up}}));
    EXPECT_EQ(pu::UserTypes("a\\"), a_);
    EXPECT_EQ(Pump(), (std::vector<Heard>{{a_, WM_KEYDOWN, 'A', 1}, {a_, WM_CHAR, 'a', 1},
                                          {a_, WM_KEYUP, 'A', up}, {a_, WM_CHAR, '\\', 1}}));
}

// A window's shape limits where the pointer hits it and where it shows;
// outside the shape the window below shows and takes the click.
TEST_F(UserInput, AWindowsShapeLimitsHitsAndWhatShows) {
    // A's left 20 pixels only.
    ASSERT_EQ(SetWindowRgn(a_, CreateRectRgn(0, 0, 20, 20), FALSE), 1);
    EXPECT_EQ(WindowFromPoint(POINT{115, 115}), a_);
    EXPECT_EQ(WindowFromPoint(POINT{135, 115}), top_);
    const std::vector<RECT> shown = platform::WindowVisibleRegion(a_);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].left, 110);
    EXPECT_EQ(shown[0].right, 130);

    HRGN copy = CreateRectRgn(0, 0, 0, 0);
    EXPECT_EQ(GetWindowRgn(a_, copy), SIMPLEREGION);
    std::vector<RECT> rects;
    ASSERT_TRUE(pu::RegionRects(copy, &rects));
    ASSERT_EQ(rects.size(), 1u);
    EXPECT_EQ(rects[0].right, 20);
    EXPECT_EQ(SetWindowRgn(a_, 0, FALSE), 1);
    EXPECT_EQ(GetWindowRgn(a_, copy), ERROR);
    EXPECT_EQ(WindowFromPoint(POINT{135, 115}), a_);
    DeleteObject(copy);

    // A shaped top-level window over another: the one below shows through.
    HWND over = CreateWindowExA(0, "Probe", "over", WS_POPUP | WS_VISIBLE, 100, 100, 200, 150, 0, 0, 0, nullptr);
    EXPECT_TRUE(platform::WindowVisibleRegion(top_).empty());
    SetWindowRgn(over, CreateRectRgn(100, 0, 200, 150), FALSE);
    const std::vector<RECT> below = platform::WindowVisibleRegion(top_);
    ASSERT_EQ(below.size(), 1u);
    EXPECT_EQ(below[0].left, 100);
    EXPECT_EQ(below[0].right, 200);
    EXPECT_EQ(WindowFromPoint(POINT{150, 150}), top_);
    EXPECT_EQ(WindowFromPoint(POINT{250, 150}), over);
    EXPECT_EQ(SetWindowRgn(over, 0x5555, FALSE), 0) << "not a region";
    DestroyWindow(over);
}

// Driving a window whose loop runs on another thread: once that thread
// waits with nothing queued, every click posted before has been handled.
TEST(ThreadIdle, AClickIsHandledOnceTheWindowsThreadIsIdle) {
    TestMachine machine;
    WNDCLASSA wc{};
    wc.lpfnWndProc = Probe;
    wc.lpszClassName = "IdleProbe";
    ASSERT_NE(RegisterClassA(&wc), 0);
    g_heard.clear();
    std::atomic<HWND> window{0};
    std::atomic<bool> pumping{true};
    std::thread loop([&] {
        window = CreateWindowExA(0, "IdleProbe", "", WS_POPUP | WS_VISIBLE, 0, 0, 100, 100, 0, 0, 0, nullptr);
        MSG msg{};
        while (pumping && GetMessageA(&msg, 0, 0, 0)) DispatchMessageA(&msg);
        DestroyWindow(window);
    });
    while (!window) std::this_thread::yield();
    for (int i = 0; i < 20; ++i) pu::UserClicks(50, 50);
    EXPECT_TRUE(pu::WaitForThreadIdle(window, 5000));
    size_t downs = 0;
    for (const Heard& h : g_heard) downs += h.message == WM_LBUTTONDOWN;
    EXPECT_EQ(downs, 20u);
    EXPECT_FALSE(pu::WaitForThreadIdle(0x4444, 10)) << "no such window";
    pumping = false;
    PostMessageA(window, WM_NULL, 0, 0);
    loop.join();
    UnregisterClassA("IdleProbe", 0);
}

}  // namespace
