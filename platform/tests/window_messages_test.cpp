// What a window procedure hears, in Windows' order, for each window call,
// and the message loop around it: posted messages, WM_QUIT, WM_PAINT and
// timers.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/win32.h"
#include "platform/testing/test_machine.h"
#include "platform/user/message_loop.h"
#include "platform/user/paint.h"

namespace {

using platform::testing::TestMachine;

struct Heard {
    std::string who;  // "proc", "hook" or "subclass"
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    bool operator==(const Heard&) const = default;
};

std::vector<Heard> g_heard;
LRESULT g_createAnswer = 0;

// The messages the sequences are about; the rest (focus, sizing limits) are
// not recorded.
bool Recorded(UINT m) {
    static const UINT kMessages[] = {WM_CREATE, WM_SHOWWINDOW, WM_WINDOWPOSCHANGING, WM_ACTIVATE, WM_WINDOWPOSCHANGED,
                                     WM_SIZE,   WM_MOVE,       WM_CLOSE,             WM_DESTROY,  WM_PAINT,
                                     WM_ERASEBKGND, WM_TIMER};
    for (UINT r : kMessages)
        if (r == m) return true;
    return false;
}

// Only the parameters the documentation fixes are kept: WM_CREATE's and
// WM_WINDOWPOS*'s lParam are pointers, WM_ACTIVATE's lParam the other window.
LPARAM Kept(UINT m, LPARAM lp) {
    return m == WM_SIZE || m == WM_MOVE ? lp : 0;
}
WPARAM KeptW(UINT m, WPARAM wp) {
    return m == WM_SIZE || m == WM_SHOWWINDOW || m == WM_ACTIVATE || m == WM_TIMER ? wp : 0;
}

LRESULT CALLBACK RecordingProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    if (Recorded(m)) g_heard.push_back({"proc", m, KeptW(m, wp), Kept(m, lp)});
    if (m == WM_CREATE) return g_createAnswer;
    return DefWindowProcA(w, m, wp, lp);
}

Heard H(UINT m, WPARAM wp = 0, LPARAM lp = 0) { return {"proc", m, wp, lp}; }
LPARAM Pack(int low, int high) { return static_cast<LPARAM>((low & 0xFFFF) | ((high & 0xFFFF) << 16)); }

class WindowMessages : public testing::Test {
protected:
    void SetUp() override {
        g_heard.clear();
        g_createAnswer = 0;
        WNDCLASSA wc{};
        wc.lpfnWndProc = RecordingProc;
        wc.lpszClassName = "Recording";
        ASSERT_NE(RegisterClassA(&wc), 0);
    }
    void TearDown() override { UnregisterClassA("Recording", 0); }

    // A WS_OVERLAPPEDWINDOW at (10, 20), 300 x 200: its client area is 292 x 173
    // at (14, 43) (a 4-pixel frame, a 19-pixel caption).
    static HWND Window(DWORD extraStyle = 0) {
        return CreateWindowExA(0, "Recording", "w", WS_OVERLAPPEDWINDOW | extraStyle, 10, 20, 300, 200, 0, 0, 0,
                               nullptr);
    }

    TestMachine machine_;
};

// Each row: the state to start from, the call, and what the procedure hears,
// as Windows documents it: DefWindowProc's WM_WINDOWPOSCHANGED sends WM_MOVE
// (the client area's new origin) and then WM_SIZE (its new size) for what
// changed; the first show ends with WM_SIZE and WM_MOVE.
TEST_F(WindowMessages, EachWindowCallSendsWhatWindowsSendsInItsOrder) {
    const std::vector<Heard> firstShow = {
        H(WM_SHOWWINDOW, TRUE), H(WM_WINDOWPOSCHANGING), H(WM_ACTIVATE, WA_ACTIVE), H(WM_WINDOWPOSCHANGED),
        H(WM_SIZE, SIZE_RESTORED, Pack(292, 173)), H(WM_MOVE, 0, Pack(14, 43))};
    std::vector<Heard> createVisible = {H(WM_CREATE)};
    createVisible.insert(createVisible.end(), firstShow.begin(), firstShow.end());
    struct Row {
        const char* call;
        bool startVisible;
        std::function<HWND(HWND)> act;  // returns the window to check (0: none made)
        std::vector<Heard> heard;
        bool windowAfter;
    } rows[] = {
        {"CreateWindowEx", false, [](HWND) { return Window(); }, {H(WM_CREATE)}, true},
        {"CreateWindowEx WS_VISIBLE", false, [](HWND) { return Window(WS_VISIBLE); }, createVisible, true},
        {"ShowWindow SW_SHOW", false, [](HWND w) { ShowWindow(w, SW_SHOW); return w; }, firstShow, true},
        {"ShowWindow SW_SHOW when shown", true, [](HWND w) { ShowWindow(w, SW_SHOW); return w; }, {}, true},
        {"ShowWindow SW_HIDE", true, [](HWND w) { ShowWindow(w, SW_HIDE); return w; },
         {H(WM_SHOWWINDOW, FALSE), H(WM_WINDOWPOSCHANGING), H(WM_WINDOWPOSCHANGED)}, true},
        {"MoveWindow to another place", true, [](HWND w) { MoveWindow(w, 50, 60, 300, 200, TRUE); return w; },
         {H(WM_WINDOWPOSCHANGING), H(WM_WINDOWPOSCHANGED), H(WM_MOVE, 0, Pack(54, 83))}, true},
        {"SetWindowPos to another size", true,
         [](HWND w) { SetWindowPos(w, 0, 0, 0, 400, 300, SWP_NOMOVE | SWP_NOZORDER); return w; },
         {H(WM_WINDOWPOSCHANGING), H(WM_WINDOWPOSCHANGED), H(WM_SIZE, SIZE_RESTORED, Pack(392, 273))}, true},
        {"MoveWindow to another place and size", true, [](HWND w) { MoveWindow(w, 0, 0, 640, 480, TRUE); return w; },
         {H(WM_WINDOWPOSCHANGING), H(WM_WINDOWPOSCHANGED), H(WM_MOVE, 0, Pack(4, 23)),
          H(WM_SIZE, SIZE_RESTORED, Pack(632, 453))},
         true},
        {"MoveWindow to where it is", true, [](HWND w) { MoveWindow(w, 10, 20, 300, 200, TRUE); return w; },
         {H(WM_WINDOWPOSCHANGING), H(WM_WINDOWPOSCHANGED)}, true},
        {"WM_CLOSE to DefWindowProc", true, [](HWND w) { SendMessageA(w, WM_CLOSE, 0, 0); return w; },
         {H(WM_CLOSE), H(WM_DESTROY)}, false},
        {"DestroyWindow", true, [](HWND w) { DestroyWindow(w); return w; }, {H(WM_DESTROY)}, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.call);
        HWND start = Window(row.startVisible ? WS_VISIBLE : 0);
        ASSERT_NE(start, 0u);
        g_heard.clear();
        const HWND w = row.act(start);
        EXPECT_EQ(g_heard, row.heard);
        EXPECT_EQ(IsWindow(w) != FALSE, row.windowAfter);
        if (IsWindow(start)) DestroyWindow(start);
        if (IsWindow(w)) DestroyWindow(w);
    }
}

// Answering -1 to WM_CREATE fails the creation: the window is destroyed
// (WM_DESTROY) and CreateWindowEx returns 0; nothing is shown.
TEST_F(WindowMessages, MinusOneFromWmCreateFailsTheCreation) {
    g_createAnswer = -1;
    EXPECT_EQ(Window(WS_VISIBLE), 0u);
    EXPECT_EQ(g_heard, (std::vector<Heard>{H(WM_CREATE), H(WM_DESTROY)}));
}

// WM_CREATE carries CreateWindowEx's arguments.
TEST_F(WindowMessages, WmCreateCarriesTheCreationArguments) {
    static CREATESTRUCTA seen;
    WNDCLASSA wc{};
    wc.lpfnWndProc = [](HWND w, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
        if (m == WM_CREATE) seen = *reinterpret_cast<const CREATESTRUCTA*>(lp);
        return DefWindowProcA(w, m, wp, lp);
    };
    wc.lpszClassName = "Creating";
    ASSERT_NE(RegisterClassA(&wc), 0);
    int param = 7;
    HWND w = CreateWindowExA(WS_EX_TOPMOST, "Creating", "title", WS_POPUP, 5, 6, 70, 80, 0, 0, 9, &param);
    ASSERT_NE(w, 0u);
    EXPECT_EQ(seen.lpCreateParams, &param);
    EXPECT_EQ(seen.hInstance, 9u);
    EXPECT_EQ(seen.x, 5);
    EXPECT_EQ(seen.y, 6);
    EXPECT_EQ(seen.cx, 70);
    EXPECT_EQ(seen.cy, 80);
    EXPECT_EQ(static_cast<DWORD>(seen.style), WS_POPUP);
    EXPECT_EQ(seen.dwExStyle, WS_EX_TOPMOST);
    EXPECT_STREQ(seen.lpszName, "title");
    DestroyWindow(w);
    UnregisterClassA("Creating", 0);
}

// A subclass (as the OpenGL driver puts over a window whose DC it draws on)
// and a WH_CALLWNDPROC hook hear WM_MOVE and WM_SIZE before the window's own
// procedure: the system sends them through the window's current procedure.
WNDPROC g_saved = nullptr;
HHOOK g_hook = 0;
LRESULT CALLBACK Subclass(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    if (m == WM_MOVE || m == WM_SIZE) g_heard.push_back({"subclass", m, 0, 0});
    return CallWindowProcA(g_saved, w, m, wp, lp);
}
LRESULT CALLBACK Hook(int code, WPARAM wp, LPARAM lp) {
    const auto* cwp = reinterpret_cast<const CWPSTRUCT*>(lp);
    if (cwp->message == WM_MOVE || cwp->message == WM_SIZE) g_heard.push_back({"hook", cwp->message, 0, 0});
    return CallNextHookEx(g_hook, code, wp, lp);
}

TEST_F(WindowMessages, ASubclassAndAHookHearMoveAndSizeFirst) {
    HWND w = Window(WS_VISIBLE);
    ASSERT_NE(w, 0u);
    g_saved = reinterpret_cast<WNDPROC>(SetWindowLongPtrA(w, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&Subclass)));
    HHOOK hook = SetWindowsHookExA(WH_CALLWNDPROC, &Hook, 0, GetCurrentThreadId());
    ASSERT_NE(hook, 0u);
    g_hook = hook;
    g_heard.clear();
    MoveWindow(w, 30, 40, 320, 240, TRUE);
    std::vector<Heard> moveAndSize;
    for (const Heard& h : g_heard)
        if (h.message == WM_MOVE || h.message == WM_SIZE) moveAndSize.push_back({h.who, h.message, 0, 0});
    const std::vector<Heard> expected = {{"hook", WM_MOVE, 0, 0}, {"subclass", WM_MOVE, 0, 0}, {"proc", WM_MOVE, 0, 0},
                                         {"hook", WM_SIZE, 0, 0}, {"subclass", WM_SIZE, 0, 0}, {"proc", WM_SIZE, 0, 0}};
    EXPECT_EQ(moveAndSize, expected);
    UnhookWindowsHookEx(hook);
    DestroyWindow(w);
}

// A chain of two hooks whose procedures pass 0 for their own handle: each
// runs once per message and the chain goes on from where it is, as on the
// real system (a chain that started over would call the first hook without end).
int g_outerRuns = 0, g_innerRuns = 0;
LRESULT CALLBACK OuterPassingZero(int code, WPARAM wp, LPARAM lp) {
    if (reinterpret_cast<const CWPSTRUCT*>(lp)->message == WM_USER + 5) ++g_outerRuns;
    return CallNextHookEx(0, code, wp, lp);
}
LRESULT CALLBACK InnerPassingZero(int code, WPARAM wp, LPARAM lp) {
    if (reinterpret_cast<const CWPSTRUCT*>(lp)->message == WM_USER + 5) ++g_innerRuns;
    return CallNextHookEx(0, code, wp, lp);
}

TEST_F(WindowMessages, HooksPassingZeroGoOnAlongTheChain) {
    HWND w = Window(WS_VISIBLE);
    ASSERT_NE(w, 0u);
    HHOOK inner = SetWindowsHookExA(WH_CALLWNDPROC, &InnerPassingZero, 0, GetCurrentThreadId());
    HHOOK outer = SetWindowsHookExA(WH_CALLWNDPROC, &OuterPassingZero, 0, GetCurrentThreadId());
    ASSERT_NE(inner, 0u);
    ASSERT_NE(outer, 0u);
    g_outerRuns = g_innerRuns = 0;
    SendMessageA(w, WM_USER + 5, 0, 0);
    EXPECT_EQ(g_outerRuns, 1);
    EXPECT_EQ(g_innerRuns, 1);
    // Outside a chain, a 0 handle names no hook.
    CWPSTRUCT cwp{0, 0, WM_USER + 5, w};
    EXPECT_EQ(CallNextHookEx(0, HC_ACTION, 0, reinterpret_cast<LPARAM>(&cwp)), 0);
    EXPECT_EQ(g_outerRuns + g_innerRuns, 2);
    UnhookWindowsHookEx(outer);
    UnhookWindowsHookEx(inner);
    DestroyWindow(w);
}

// The loop's order: posted messages first, then WM_QUIT once they are gone,
// then WM_PAINT while a window has an update area, then a due timer.
TEST_F(WindowMessages, TheLoopTakesPostedThenQuitThenPaintThenTimer) {
    HWND w = Window(WS_VISIBLE);  // shown: its client area waits for WM_PAINT
    ASSERT_NE(w, 0u);
    ASSERT_EQ(SetTimer(w, 7, 10, nullptr), 7u);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    PostMessageA(w, WM_USER, 1, 0);
    PostQuitMessage(3);
    PostMessageA(w, WM_USER, 2, 0);
    MSG msg{};
    std::vector<std::pair<UINT, WPARAM>> taken;
    ASSERT_TRUE(PeekMessageA(&msg, 0, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(msg.message, WM_USER);
    EXPECT_EQ(msg.wParam, 1u);
    for (int i = 0; i < 3; ++i) {
        const BOOL more = GetMessageA(&msg, 0, 0, 0);
        taken.emplace_back(msg.message, msg.wParam);
        EXPECT_EQ(more, msg.message != WM_QUIT);
    }
    EXPECT_EQ(taken, (std::vector<std::pair<UINT, WPARAM>>{{WM_USER, 1}, {WM_USER, 2}, {WM_QUIT, 3}}));

    // WM_PAINT stays until the window is painted; DefWindowProc paints it.
    ASSERT_TRUE(PeekMessageA(&msg, 0, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, WM_PAINT);
    EXPECT_EQ(msg.hwnd, w);
    ASSERT_TRUE(PeekMessageA(&msg, 0, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, WM_PAINT);
    g_heard.clear();
    DispatchMessageA(&msg);
    EXPECT_EQ(g_heard, (std::vector<Heard>{H(WM_PAINT), H(WM_ERASEBKGND)}));

    ASSERT_TRUE(GetMessageA(&msg, 0, 0, 0));
    EXPECT_EQ(msg.message, WM_TIMER);
    EXPECT_EQ(msg.wParam, 7u);
    // Taken, the timer is due again only an interval later.
    EXPECT_FALSE(PeekMessageA(&msg, 0, 0, 0, PM_REMOVE));
    EXPECT_TRUE(KillTimer(w, 7));
    EXPECT_FALSE(KillTimer(w, 7));
    DestroyWindow(w);
}

// A message range leaves what is outside it; a window filter leaves other windows' messages.
TEST_F(WindowMessages, FiltersLeaveOtherMessagesQueued) {
    HWND a = Window(), b = Window();
    PostMessageA(a, WM_USER + 1, 0, 0);
    PostMessageA(b, WM_USER + 2, 0, 0);
    MSG msg{};
    ASSERT_TRUE(PeekMessageA(&msg, b, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, WM_USER + 2);
    EXPECT_FALSE(PeekMessageA(&msg, 0, WM_USER + 2, WM_USER + 9, PM_REMOVE));
    ASSERT_TRUE(PeekMessageA(&msg, 0, WM_USER, WM_USER + 1, PM_REMOVE));
    EXPECT_EQ(msg.hwnd, a);
    DestroyWindow(a);
    DestroyWindow(b);
}

UINT_PTR g_timerId = 0;
int g_timerCalls = 0;
void CALLBACK Tick(HWND, UINT m, UINT_PTR id, DWORD) {
    if (m == WM_TIMER) {
        g_timerId = id;
        ++g_timerCalls;
    }
}

// A timer with a procedure: DispatchMessage calls it, not a window's
// procedure; a timer without a window gets an id of its own; destroying a
// window kills its timers.
TEST_F(WindowMessages, TimerProceduresAndTimersWithoutAWindow) {
    g_timerCalls = 0;
    const UINT_PTR id = SetTimer(0, 0, 10, &Tick);
    ASSERT_NE(id, 0u);
    MSG msg{};
    ASSERT_TRUE(GetMessageA(&msg, 0, 0, 0));
    EXPECT_EQ(msg.message, WM_TIMER);
    EXPECT_EQ(msg.hwnd, 0u);
    DispatchMessageA(&msg);
    EXPECT_EQ(g_timerCalls, 1);
    EXPECT_EQ(g_timerId, id);
    EXPECT_TRUE(KillTimer(0, id));

    HWND w = Window();
    ASSERT_EQ(SetTimer(w, 1, 10, &Tick), 1u);
    ASSERT_TRUE(GetMessageA(&msg, 0, 0, 0));
    EXPECT_EQ(msg.hwnd, w);
    g_heard.clear();
    DispatchMessageA(&msg);
    EXPECT_EQ(g_timerCalls, 2);
    EXPECT_TRUE(g_heard.empty()) << "the timer's procedure, not the window's";
    DestroyWindow(w);
    EXPECT_FALSE(KillTimer(w, 1));
    SetLastError(0);
    EXPECT_EQ(SetTimer(w, 1, 10, nullptr), 0u);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
}

// InvalidateRect adds to one update rectangle; BeginPaint hands it over,
// sends WM_ERASEBKGND when asked, and validates; ValidateRect takes back an
// area that covers it.
TEST_F(WindowMessages, PaintingTakesTheUpdateAreaBack) {
    HWND w = Window(WS_VISIBLE);
    ASSERT_TRUE(ValidateRect(w, nullptr));
    MSG msg{};
    EXPECT_FALSE(PeekMessageA(&msg, 0, WM_PAINT, WM_PAINT, PM_NOREMOVE));
    RECT a{10, 10, 20, 20}, b{50, 5, 60, 15};
    InvalidateRect(w, &a, FALSE);
    InvalidateRect(w, &b, FALSE);
    ASSERT_TRUE(PeekMessageA(&msg, 0, WM_PAINT, WM_PAINT, PM_NOREMOVE));
    g_heard.clear();
    PAINTSTRUCT ps{};
    HDC dc = BeginPaint(w, &ps);
    EXPECT_NE(dc, 0u);
    EXPECT_EQ(ps.hdc, dc);
    EXPECT_EQ(ps.rcPaint.left, 10);
    EXPECT_EQ(ps.rcPaint.top, 5);
    EXPECT_EQ(ps.rcPaint.right, 60);
    EXPECT_EQ(ps.rcPaint.bottom, 20);
    EXPECT_TRUE(g_heard.empty()) << "no erase was asked for";
    EXPECT_TRUE(EndPaint(w, &ps));
    EXPECT_FALSE(PeekMessageA(&msg, 0, WM_PAINT, WM_PAINT, PM_NOREMOVE));

    InvalidateRect(w, &a, TRUE);
    RECT part{10, 10, 15, 15};
    ValidateRect(w, &part);
    EXPECT_TRUE(PeekMessageA(&msg, 0, WM_PAINT, WM_PAINT, PM_NOREMOVE)) << "part of the area stays";
    g_heard.clear();
    EXPECT_TRUE(UpdateWindow(w));
    EXPECT_EQ(g_heard, (std::vector<Heard>{H(WM_PAINT), H(WM_ERASEBKGND)}));
    ValidateRect(w, &a);
    EXPECT_FALSE(PeekMessageA(&msg, 0, WM_PAINT, WM_PAINT, PM_NOREMOVE));

    // A hidden window is not painted.
    InvalidateRect(w, nullptr, FALSE);
    ShowWindow(w, SW_HIDE);
    EXPECT_FALSE(PeekMessageA(&msg, 0, WM_PAINT, WM_PAINT, PM_NOREMOVE));
    DestroyWindow(w);
}

// AdjustWindowRect gives the window rectangle whose client area is the
// rectangle asked for.
TEST_F(WindowMessages, AdjustWindowRectGivesTheWindowForAClientArea) {
    struct Case {
        DWORD style, exStyle;
    } cases[] = {{WS_OVERLAPPEDWINDOW, 0}, {WS_POPUP, 0}, {WS_POPUP | WS_BORDER, WS_EX_CLIENTEDGE}, {WS_CAPTION, 0}};
    for (const Case& c : cases) {
        RECT r{100, 50, 740, 530};
        ASSERT_TRUE(AdjustWindowRectEx(&r, c.style, FALSE, c.exStyle));
        HWND w = CreateWindowExA(c.exStyle, "Recording", "", c.style, r.left, r.top, r.right - r.left,
                                 r.bottom - r.top, 0, 0, 0, nullptr);
        RECT client{};
        GetClientRect(w, &client);
        EXPECT_EQ(client.right, 640) << c.style;
        EXPECT_EQ(client.bottom, 480) << c.style;
        POINT origin{0, 0};
        ClientToScreen(w, &origin);
        EXPECT_EQ(origin.x, 100);
        EXPECT_EQ(origin.y, 50);
        DestroyWindow(w);
    }
    EXPECT_FALSE(AdjustWindowRect(nullptr, WS_POPUP, FALSE));
}

}  // namespace
