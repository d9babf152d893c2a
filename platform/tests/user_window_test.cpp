// Windows: classes, geometry, destruction, visibility, activation and words.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/win32.h"
#include "platform/testing/test_machine.h"
#include "platform/user/window_coordinates.h"

namespace {

using platform::testing::TestMachine;
using platform::testing::TestProcess;

// Compares the four edges exactly, so two empty rectangles at different places count as different.
// The tests for degenerate sizes rely on this to see where an empty window sits.
bool SameRect(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// Stands in as a procedure with a known address, which the class and window-word tests read back.
// It answers 0 to every message, and creating windows of a class that uses it must still succeed.
LRESULT CALLBACK NoOpProc(HWND, UINT, WPARAM, LPARAM) { return 0; }

// Collects destroy notifications for the length of a test.
class DestroyLog {
public:
    // The hook captures this, so the log must stay at one address while it is registered; copying
    // or moving it would leave the hook writing to the old object. IsWindow is asked inside the
    // hook, because the answer changes once the destruction is finished.
    DestroyLog() {
        id_ = platform::AddWindowDestroyHook([this](HWND w, platform::WindowDestroyCause cause) {
            entries.push_back({w, cause, IsWindow(w) != FALSE});
        });
    }
    // Tests declare the log after their TestMachine, so it is destroyed first and the hook is gone
    // before the machine ends.
    ~DestroyLog() { platform::RemoveWindowDestroyHook(id_); }
    struct Entry {
        HWND window;
        platform::WindowDestroyCause cause;
        bool validDuringHook;
    };
    std::vector<Entry> entries;

private:
    int id_;
};

// Creates an unowned window of class "Test", which is not registered here. Creation accepts such a
// name, so tests that don't care about classes can skip registration. The default style has no
// frame and is hidden, which makes the window and client rectangles equal.
HWND Popup(int x, int y, int w, int h, DWORD style = WS_POPUP) {
    return CreateWindowExA(0, "Test", "", style, x, y, w, h, 0, 0, 0, nullptr);
}

TEST(WindowGeometry, ClientAreaIsTheWindowLessItsFrame) {
    TestMachine m;
    struct Case {
        DWORD style, exStyle;
        // The insets add up by style: a thin border takes 1, a dialog frame 3, the sizing frame 4,
        // a caption 19 more at the top, and a client edge 2 on each side. An overlapped window
        // with a client edge thus has 4 + 19 + 2 = 25 at the top and 6 elsewhere.
        RECT insets;  // left, top, right, bottom frame
    } cases[] = {
        {WS_POPUP, 0, {0, 0, 0, 0}},
        {WS_POPUP | WS_BORDER, 0, {1, 1, 1, 1}},
        {WS_POPUP | WS_DLGFRAME, 0, {3, 3, 3, 3}},
        {WS_OVERLAPPED | WS_CAPTION, 0, {3, 22, 3, 3}},
        {WS_OVERLAPPEDWINDOW, 0, {4, 23, 4, 4}},
        {WS_OVERLAPPEDWINDOW, WS_EX_CLIENTEDGE, {6, 25, 6, 6}},
        {WS_POPUP, WS_EX_CLIENTEDGE, {2, 2, 2, 2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.style << " ex " << c.exStyle);
        HWND w = CreateWindowExA(c.exStyle, "Test", "", c.style, 100, 50, 400, 300, 0, 0, 0, nullptr);
        ASSERT_NE(w, 0u);
        RECT wr, cr;
        ASSERT_TRUE(GetWindowRect(w, &wr));
        EXPECT_TRUE(SameRect(wr, RECT{100, 50, 500, 350}));
        ASSERT_TRUE(GetClientRect(w, &cr));
        EXPECT_EQ(cr.left, 0);
        EXPECT_EQ(cr.top, 0);
        // The client rectangle starts at (0, 0), so right and bottom are its size. For
        // WS_OVERLAPPEDWINDOW that is 400 - 4 - 4 = 392 by 300 - 23 - 4 = 273.
        EXPECT_EQ(cr.right, 400 - c.insets.left - c.insets.right);
        EXPECT_EQ(cr.bottom, 300 - c.insets.top - c.insets.bottom);
        POINT p{0, 0};
        ASSERT_TRUE(ClientToScreen(w, &p));
        EXPECT_EQ(p.x, 100 + c.insets.left);
        EXPECT_EQ(p.y, 50 + c.insets.top);
        // Feeds the screen point from the previous call back in, so the two conversions must be
        // exact inverses.
        ASSERT_TRUE(ScreenToClient(w, &p));
        EXPECT_EQ(p.x, 0);
        EXPECT_EQ(p.y, 0);
        DestroyWindow(w);
    }
}

TEST(WindowGeometry, TinyWindowsHaveAnEmptyClientNotANegativeOne) {
    TestMachine m;
    // The frame needs 4 + 4 = 8 across and 23 + 4 = 27 down, more than the 5 by 10 window has, so
    // both client sizes must stop at 0 rather than reach -3 and -17.
    HWND w = Popup(0, 0, 5, 10, WS_OVERLAPPEDWINDOW);
    RECT cr;
    ASSERT_TRUE(GetClientRect(w, &cr));
    EXPECT_EQ(cr.right, 0);
    EXPECT_EQ(cr.bottom, 0);
    // A negative size is taken as zero: the window is still created, with its right and bottom
    // edges equal to its left and top.
    HWND n = Popup(0, 0, -20, -20);
    RECT wr;
    ASSERT_TRUE(GetWindowRect(n, &wr));
    EXPECT_TRUE(SameRect(wr, RECT{0, 0, 0, 0}));
    DestroyWindow(w);
    DestroyWindow(n);
}

TEST(WindowGeometry, ChildrenArePlacedInTheirParentsClientArea) {
    TestMachine m;
    HWND parent = Popup(100, 100, 400, 300, WS_POPUP | WS_BORDER);
    // For a WS_CHILD window the menu argument carries the control identifier, which is why 7 is
    // read back through GWL_ID.
    HWND child = CreateWindowExA(0, "Child", "", WS_CHILD | WS_VISIBLE, 10, 20, 50, 40, parent, 7, 0, nullptr);
    ASSERT_NE(child, 0u);
    EXPECT_EQ(GetParent(child), parent);
    EXPECT_EQ(GetWindowLongA(child, GWL_ID), 7);
    RECT r;
    ASSERT_TRUE(GetWindowRect(child, &r));
    // The parent's 1 pixel border shifts its client origin to (101, 101). Adding the child's (10,
    // 20) gives (111, 121), and its 50 by 40 size gives (161, 161).
    EXPECT_TRUE(SameRect(r, RECT{111, 121, 161, 161}));

    // Moving the parent carries the child; moving the child is parent-relative.
    ASSERT_TRUE(SetWindowPos(parent, 0, 200, 0, 0, 0, SWP_NOSIZE | SWP_NOZORDER));
    ASSERT_TRUE(GetWindowRect(child, &r));
    EXPECT_TRUE(SameRect(r, RECT{211, 21, 261, 61}));
    ASSERT_TRUE(MoveWindow(child, 0, 0, 10, 10, TRUE));
    POINT p{0, 0};
    ClientToScreen(child, &p);
    EXPECT_EQ(p.x, 201);
    EXPECT_EQ(p.y, 1);

    // SetWindowPos keeps what its flags protect.
    ASSERT_TRUE(SetWindowPos(parent, 0, 5, 5, 99, 99, SWP_NOMOVE | SWP_NOZORDER));
    ASSERT_TRUE(GetWindowRect(parent, &r));
    EXPECT_TRUE(SameRect(r, RECT{200, 0, 299, 99}));
    DestroyWindow(parent);
}

TEST(WindowGeometry, DefaultPlacementUsesThePrimaryWorkArea) {
    TestMachine m;
    // With CW_USEDEFAULT as x and as width, the zeros given for y and height are not used as a
    // place or size; the window still comes out 745 high.
    HWND w = CreateWindowExA(0, "Test", "", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, 0, CW_USEDEFAULT, 0, 0, 0, 0,
                             nullptr);
    RECT r;
    ASSERT_TRUE(GetWindowRect(w, &r));
    EXPECT_TRUE(SameRect(r, RECT{0, 0, 960, 745}));
    DestroyWindow(w);
}

TEST(WindowLifetime, DestroyWindowTakesChildrenAndOwnedWindows) {
    TestMachine m;
    DestroyLog log;
    HWND top = Popup(0, 0, 100, 100);
    HWND child = CreateWindowExA(0, "C", "", WS_CHILD, 0, 0, 10, 10, top, 0, 0, nullptr);
    HWND grandchild = CreateWindowExA(0, "C", "", WS_CHILD, 0, 0, 5, 5, child, 0, 0, nullptr);
    // A parent given without WS_CHILD becomes the owner. The window is top-level, yet GetParent
    // reports its owner and it dies with it.
    HWND owned = CreateWindowExA(0, "C", "", WS_POPUP, 0, 0, 5, 5, top, 0, 0, nullptr);
    HWND other = Popup(0, 0, 10, 10);
    EXPECT_EQ(GetParent(owned), top);

    ASSERT_TRUE(DestroyWindow(top));
    for (HWND w : {top, child, grandchild, owned}) {
        EXPECT_FALSE(IsWindow(w));
        // Clears the thread's last error first, so the code read below must come from this
        // GetWindowRect call and not from an earlier failure.
        SetLastError(0);
        RECT r;
        EXPECT_FALSE(GetWindowRect(w, &r));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
    }
    EXPECT_TRUE(IsWindow(other));
    // Four entries mean one notification per window, with the unrelated window absent. Only the
    // first two positions are checked, so the order of the grandchild and the owned window is left
    // open.
    ASSERT_EQ(log.entries.size(), 4u);
    EXPECT_EQ(log.entries[0].window, top) << "parents hear of it before their children";
    EXPECT_EQ(log.entries[1].window, child);
    for (const auto& e : log.entries) {
        EXPECT_TRUE(e.validDuringHook);
        EXPECT_EQ(e.cause, platform::WindowDestroyCause::DestroyWindow);
    }
    EXPECT_FALSE(DestroyWindow(top));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
    DestroyWindow(other);
}

TEST(WindowLifetime, OnlyTheOwningThreadMayDestroy) {
    TestMachine m;
    HWND w = Popup(0, 0, 10, 10);
    // The starting values are the opposite of what is expected, so the checks cannot pass unless
    // the thread body ran. The last error belongs to the calling thread, so it has to be fetched
    // inside the lambda.
    BOOL result = TRUE;
    DWORD error = 0;
    std::thread([&] {
        result = DestroyWindow(w);
        error = GetLastError();
    }).join();
    EXPECT_FALSE(result);
    EXPECT_EQ(error, ERROR_ACCESS_DENIED);
    EXPECT_TRUE(IsWindow(w));
    // The desktop window cannot be destroyed, even from the thread that may destroy w.
    EXPECT_FALSE(DestroyWindow(GetDesktopWindow()));
    EXPECT_TRUE(DestroyWindow(w));
}

TEST(WindowLifetime, WindowsEndWithTheirThreadAndProcess) {
    TestMachine m;
    DestroyLog log;
    HWND fromThread = 0;
    // The window outlives the lambda's call to Popup but not the thread, so by the time join
    // returns its handle must already be dead.
    std::thread([&] { fromThread = Popup(0, 0, 10, 10); }).join();
    EXPECT_NE(fromThread, 0u);
    EXPECT_FALSE(IsWindow(fromThread));

    TestProcess p;
    HWND fromProcess = 0;
    // The body runs on the calling thread under the other process's identity: the window's thread
    // id equals the current one while its process id is p's. The window therefore survives run and
    // ends with p.end().
    p.run([&] { fromProcess = Popup(0, 0, 10, 10); });
    EXPECT_TRUE(IsWindow(fromProcess));
    DWORD pid = 0;
    EXPECT_EQ(GetWindowThreadProcessId(fromProcess, &pid), platform::CurrentTid());
    EXPECT_EQ(pid, p.pid());
    p.end();
    EXPECT_FALSE(IsWindow(fromProcess));

    ASSERT_EQ(log.entries.size(), 2u);
    for (const auto& e : log.entries) EXPECT_EQ(e.cause, platform::WindowDestroyCause::OwnerEnded);
}

TEST(WindowLifetime, ADestroyHookMayDestroyTheWindowAgain) {
    TestMachine m;
    HWND w = Popup(0, 0, 10, 10);
    int calls = 0;
    // Destroying the window from its own hook must succeed without notifying again. Otherwise the
    // hook would call itself recursively, and calls would rise above 1.
    int id = platform::AddWindowDestroyHook([&](HWND h, platform::WindowDestroyCause) {
        if (h == w) {
            ++calls;
            EXPECT_TRUE(DestroyWindow(h));
        }
    });
    EXPECT_TRUE(DestroyWindow(w));
    platform::RemoveWindowDestroyHook(id);
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(IsWindow(w));
}

TEST(WindowCreation, BadParentsAndClassesAreRefused) {
    TestMachine m;
    struct Case {
        LPCSTR className;
        DWORD style;
        HWND parent;
        DWORD error;
    } cases[] = {
        {"Test", WS_CHILD, 0, ERROR_TLW_WITH_WSCHILD},
        {"Test", WS_CHILD, 0x7777770u, ERROR_INVALID_WINDOW_HANDLE},
        {"Test", WS_POPUP, 0x7777770u, ERROR_INVALID_WINDOW_HANDLE},
        {nullptr, WS_POPUP, 0, ERROR_INVALID_PARAMETER},
        {"", WS_POPUP, 0, ERROR_INVALID_PARAMETER},
        {reinterpret_cast<LPCSTR>(uintptr_t{0xC999}), WS_POPUP, 0, ERROR_CANNOT_FIND_WND_CLASS},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        SetLastError(0);
        EXPECT_EQ(CreateWindowExA(0, c.className, "", c.style, 0, 0, 1, 1, c.parent, 0, 0, nullptr), 0u);
        EXPECT_EQ(GetLastError(), c.error);
    }
    // The desktop as parent makes an ordinary top-level window.
    HWND w = CreateWindowExA(0, "Test", "", WS_POPUP, 0, 0, 1, 1, GetDesktopWindow(), 0, 0, nullptr);
    ASSERT_NE(w, 0u);
    // GetParent returns 0 here because the desktop counts neither as a parent nor as an owner.
    EXPECT_EQ(GetParent(w), 0u);
    DestroyWindow(w);
}

TEST(WindowClasses, RegisteredClassesGiveProcedureExtraBytesAndName) {
    TestMachine m;
    WNDCLASSA wc{};
    wc.lpfnWndProc = NoOpProc;
    // Eight extra bytes hold two 32-bit words, at offsets 0 and 4, or one pointer-sized word at
    // offset 0.
    wc.cbWndExtra = 8;
    wc.lpszClassName = "GLViewClass";
    ATOM atom = RegisterClassA(&wc);
    ASSERT_NE(atom, 0);
    SetLastError(0);
    EXPECT_EQ(RegisterClassA(&wc), 0);
    EXPECT_EQ(GetLastError(), ERROR_CLASS_ALREADY_EXISTS);

    // Class names match without regard to case, but GetClassNameA below returns the spelling used
    // at registration. Its result of 11 leaves out the terminator.
    HWND byName = CreateWindowExA(0, "glviewclass", "", WS_POPUP, 0, 0, 1, 1, 0, 0, 0, nullptr);
    HWND byAtom = CreateWindowExA(0, reinterpret_cast<LPCSTR>(uintptr_t{atom}), "", WS_POPUP, 0, 0, 1, 1, 0, 0,
                                  0, nullptr);
    ASSERT_NE(byName, 0u);
    ASSERT_NE(byAtom, 0u);
    char name[64];
    EXPECT_EQ(GetClassNameA(byName, name, sizeof name), 11);
    EXPECT_STREQ(name, "GLViewClass");
    EXPECT_EQ(GetWindowLongPtrA(byAtom, GWLP_WNDPROC), reinterpret_cast<LONG_PTR>(&NoOpProc));

    // SetWindowLongA returns the previous value, so 0 also shows that extra bytes start out
    // zeroed.
    EXPECT_EQ(SetWindowLongA(byName, 4, 0x1234), 0);
    EXPECT_EQ(GetWindowLongA(byName, 4), 0x1234);
    EXPECT_EQ(GetWindowLongA(byAtom, 4), 0) << "extra bytes are per window";
    SetLastError(0);
    // The whole value must fit, not just its first byte: 5 + 4 = 9 is more than 8. The
    // pointer-sized read at offset 1 fails the same way, as 1 + 8 = 9.
    EXPECT_EQ(GetWindowLongA(byName, 5), 0) << "past the extra bytes";
    EXPECT_EQ(GetLastError(), ERROR_INVALID_INDEX);
    EXPECT_EQ(GetWindowLongPtrA(byName, 1), 0);

    // A class cannot be unregistered while windows of it exist, so both have to be destroyed
    // before the call succeeds.
    EXPECT_FALSE(UnregisterClassA("GLViewClass", 0));
    EXPECT_EQ(GetLastError(), ERROR_CLASS_HAS_WINDOWS);
    DestroyWindow(byName);
    DestroyWindow(byAtom);
    EXPECT_TRUE(UnregisterClassA("GLViewClass", 0));
    EXPECT_FALSE(UnregisterClassA("GLViewClass", 0));
    EXPECT_EQ(GetLastError(), ERROR_CLASS_DOES_NOT_EXIST);

    WNDCLASSEXA ex{};
    // cbSize must match the structure size. One byte less is refused, and the same structure
    // registers once the size is corrected.
    ex.cbSize = sizeof ex - 1;
    ex.lpszClassName = "Other";
    EXPECT_EQ(RegisterClassExA(&ex), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    ex.cbSize = sizeof ex;
    EXPECT_NE(RegisterClassExA(&ex), 0);
    EXPECT_TRUE(UnregisterClassA("other", 0));
}

TEST(WindowWords, WindowProcedureNeedsThePointerSizedCalls) {
    TestMachine m;
    HWND w = Popup(0, 0, 10, 10);
    SetLastError(0);
    // A 32-bit LONG cannot hold a 64-bit procedure address, so the LONG calls refuse this index
    // instead of cutting the address short.
    EXPECT_EQ(GetWindowLongA(w, GWL_WNDPROC), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_INDEX);
    EXPECT_EQ(SetWindowLongA(w, GWL_WNDPROC, 0x1000), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_INDEX);

    // A procedure address above 4 GiB survives the round trip.
    auto proc = reinterpret_cast<LONG_PTR>(&NoOpProc);
    // The previous value is 0 because the window's class was not registered and so gave it no
    // procedure.
    EXPECT_EQ(SetWindowLongPtrA(w, GWLP_WNDPROC, proc), 0);
    EXPECT_EQ(GetWindowLongPtrA(w, GWLP_WNDPROC), proc);
    const LONG_PTR wide = static_cast<LONG_PTR>(0x123456789ABCull);
    SetWindowLongPtrA(w, GWLP_USERDATA, wide);
    EXPECT_EQ(GetWindowLongPtrA(w, GWLP_USERDATA), wide);
    // The 32-bit read returns the low half of the pointer-sized word: 0x123456789ABC becomes
    // 0x56789ABC.
    EXPECT_EQ(GetWindowLongA(w, GWL_USERDATA), static_cast<LONG>(0x56789ABC));

    // WS_POPUP is the top bit, so the returned LONG is negative and needs the cast before
    // comparison. Writing WS_VISIBLE into the style word is enough to make the window visible,
    // without ShowWindow.
    EXPECT_EQ(static_cast<DWORD>(SetWindowLongA(w, GWL_STYLE, WS_POPUP | WS_VISIBLE)), WS_POPUP);
    EXPECT_TRUE(IsWindowVisible(w));
    SetWindowLongA(w, GWL_EXSTYLE, WS_EX_TOOLWINDOW);
    EXPECT_EQ(static_cast<DWORD>(GetWindowLongA(w, GWL_EXSTYLE)), WS_EX_TOOLWINDOW);
    EXPECT_EQ(GetWindowLongA(w, -100), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_INDEX);

    // Another process may read the words but not change them.
    TestProcess p;
    p.run([&] {
        EXPECT_EQ(GetWindowLongPtrA(w, GWLP_USERDATA), wide);
        EXPECT_EQ(SetWindowLongPtrA(w, GWLP_USERDATA, 1), 0);
        EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    });
    EXPECT_EQ(GetWindowLongPtrA(w, GWLP_USERDATA), wide);
    DestroyWindow(w);
    EXPECT_EQ(GetWindowLongA(w, GWL_STYLE), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
}

TEST(WindowState, VisibilityFollowsTheParentChain) {
    TestMachine m;
    HWND parent = Popup(0, 0, 100, 100);
    HWND child = CreateWindowExA(0, "C", "", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, parent, 0, 0, nullptr);
    EXPECT_FALSE(IsWindowVisible(child)) << "hidden parent";
    // ShowWindow returns whether the window was visible before, not whether the call worked: FALSE
    // here, and TRUE for the hide below.
    EXPECT_FALSE(ShowWindow(parent, SW_SHOW));
    EXPECT_TRUE(IsWindowVisible(child));
    EXPECT_TRUE(ShowWindow(parent, SW_HIDE));
    EXPECT_FALSE(IsWindowVisible(parent));
    SetWindowPos(parent, 0, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_SHOWWINDOW);
    EXPECT_TRUE(IsWindowVisible(child));
    // The parent is visible at this point, so FALSE cannot be its previous state; it reports the
    // unknown command, along with the last error.
    EXPECT_FALSE(ShowWindow(parent, 99));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_TRUE(IsWindowVisible(GetDesktopWindow()));
    DestroyWindow(parent);
}

TEST(WindowState, ActivationIsPerThread) {
    TestMachine m;
    // Starts with no active window, so the activation checked next has to come from creating a.
    SetActiveWindow(0);
    HWND a = Popup(0, 0, 10, 10, WS_POPUP | WS_VISIBLE);
    EXPECT_EQ(GetActiveWindow(), a) << "a visible top-level window activates";
    HWND b = Popup(0, 0, 10, 10);
    EXPECT_EQ(GetActiveWindow(), a) << "a hidden one does not";
    // SW_SHOWNA shows b and leaves activation alone. SW_SHOWNORMAL then activates it although it
    // is already visible.
    ShowWindow(b, SW_SHOWNA);
    EXPECT_EQ(GetActiveWindow(), a);
    ShowWindow(b, SW_SHOWNORMAL);
    EXPECT_EQ(GetActiveWindow(), b);
    HWND child = CreateWindowExA(0, "C", "", WS_CHILD | WS_VISIBLE, 0, 0, 1, 1, a, 0, 0, nullptr);
    // The return value is the window that was active before, b, and not the one that became
    // active.
    EXPECT_EQ(SetActiveWindow(child), b);
    EXPECT_EQ(GetActiveWindow(), a) << "a child activates its top-level window";

    // Starting at 1 makes the expected zeros meaningful. The new thread has no active window of
    // its own and may not activate one that belongs to another thread.
    HWND seen = 1, refused = 1;
    std::thread([&] {
        seen = GetActiveWindow();
        refused = SetActiveWindow(a);
    }).join();
    EXPECT_EQ(seen, 0u);
    EXPECT_EQ(refused, 0u);
    // Activation does not pass on to b, although b is visible and belongs to the same thread.
    DestroyWindow(a);
    EXPECT_EQ(GetActiveWindow(), 0u) << "a destroyed window is not active";
    DestroyWindow(b);
}

TEST(WindowState, TextAndClassNameAreCopiedTruncatedAndTerminated) {
    TestMachine m;
    HWND w = CreateWindowExA(0, "Test", "OpenGL Viewer", WS_POPUP, 0, 0, 1, 1, 0, 0, 0, nullptr);
    char buf[8];
    // The size counts the terminator, so 8 bytes take 7 characters: "OpenGL" and the space.
    // GetWindowTextLengthA still reports the full 13.
    EXPECT_EQ(GetWindowTextA(w, buf, sizeof buf), 7);
    EXPECT_STREQ(buf, "OpenGL ");
    EXPECT_EQ(GetWindowTextLengthA(w), 13);
    EXPECT_EQ(GetWindowTextA(w, buf, 0), 0);
    EXPECT_EQ(GetWindowTextA(w, nullptr, 8), 0);
    // Null text is accepted and empties the title; the next read must still write a terminator.
    ASSERT_TRUE(SetWindowTextA(w, nullptr));
    EXPECT_EQ(GetWindowTextA(w, buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "");
    EXPECT_EQ(GetClassNameA(w, buf, 3), 2);
    EXPECT_STREQ(buf, "Te");
    EXPECT_EQ(GetClassNameA(GetDesktopWindow(), buf, sizeof buf), 6);
    EXPECT_STREQ(buf, "#32769");
    DestroyWindow(w);
}

TEST(WindowState, PixelFormatSlotBelongsToTheWindow) {
    TestMachine m;
    HWND w = Popup(0, 0, 1, 1);
    // 0 means that no format is set, and it is also the answer for a destroyed window, so this
    // reader alone cannot tell the two apart.
    EXPECT_EQ(platform::WindowPixelFormat(w), 0);
    EXPECT_TRUE(platform::SetWindowPixelFormat(w, 3));
    EXPECT_EQ(platform::WindowPixelFormat(w), 3);
    DestroyWindow(w);
    EXPECT_FALSE(platform::SetWindowPixelFormat(w, 4));
    EXPECT_EQ(platform::WindowPixelFormat(w), 0);
}

TEST(WindowState, NullOutputPointersAreRefused) {
    TestMachine m;
    HWND w = Popup(0, 0, 1, 1);
    EXPECT_FALSE(GetWindowRect(w, nullptr));
    EXPECT_FALSE(GetClientRect(w, nullptr));
    EXPECT_FALSE(ClientToScreen(w, nullptr));
    EXPECT_FALSE(ScreenToClient(w, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    // The process id pointer is optional, unlike the outputs above: the thread id is still
    // returned when it is null.
    EXPECT_NE(GetWindowThreadProcessId(w, nullptr), 0u);
    DestroyWindow(w);
}

}  // namespace

namespace {

// Callers add or subtract in 64 bits first and narrow here, so the expected value itself cannot
// overflow.
LONG Saturated(int64_t v) { return static_cast<LONG>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

// The LPARAM carries the address of the caller's int, which must outlive the enumeration.
// Returning TRUE keeps the enumeration going to the next monitor.
BOOL CALLBACK CountMonitor(HMONITOR, HDC, RECT*, LPARAM count) {
    ++*reinterpret_cast<int*>(count);
    return TRUE;
}

// Also requires the edges to be in order, so an inverted rectangle fails while an empty one
// passes.
bool Bounded(const RECT& r, LONG limit) {
    return -limit <= r.left && r.left <= r.right && r.right <= limit && -limit <= r.top && r.top <= r.bottom &&
           r.bottom <= limit;
}

}  // namespace

// Places and sizes at the ends of the integer range. A window keeps each
// requested edge cut to the coordinate limit, so what is derived from its
// place (client areas, children's screen places, hit tests, DC origins,
// painting) stays within 32 bits; points converted between client and
// screen saturate.
TEST(WindowGeometry, ExtremePlacesAndSizesAreKeptWithinTheLimit) {
    TestMachine m;
    WNDCLASSA wc{};
    wc.lpfnWndProc = &DefWindowProcA;
    wc.lpszClassName = "Extreme";
    ASSERT_NE(RegisterClassA(&wc), 0);
    // The fourth case starts at -L - 5 and is INT32_MAX wide, so its right edge is cut to L only
    // while 2 * L is at most INT32_MAX - 5. Raising the limit beyond that would change the
    // expected rectangles.
    constexpr LONG L = platform::user::kWindowCoordinateLimit;
    const struct Case {
        const char* what;
        DWORD style;
        int x, y, width, height;
        // Edges are summed from the requested values and then cut one by one. In the first case
        // both x edges pass L, leaving zero width. In the fifth, INT32_MIN + 1 + INT32_MAX is
        // exactly 0, so the window ends at the screen's corner. Negative sizes count as zero,
        // giving {5, 5, 5, 5}.
        RECT kept;
        bool onScreen, coversOrigin;  // shows on the display; at screen point (10, 10)
    } cases[] = {
        {"right edge past the end", WS_POPUP, INT32_MAX - 5, 10, 100, 100, {L, 10, L, 110}, false, false},
        {"size past the end", WS_OVERLAPPEDWINDOW, 100, 100, INT32_MAX, INT32_MAX, {100, 100, L, L}, true, false},
        {"over the whole screen", WS_POPUP | WS_BORDER, -(1 << 30), -(1 << 30), INT32_MAX, INT32_MAX, {-L, -L, L, L},
         true, true},
        {"framed over the whole screen", WS_OVERLAPPEDWINDOW, -L - 5, -L - 5, INT32_MAX, INT32_MAX, {-L, -L, L, L},
         true, true},
        {"from the far top-left", WS_POPUP, INT32_MIN + 1, INT32_MIN + 1, INT32_MAX, INT32_MAX, {-L, -L, 0, 0}, false,
         false},
        {"negative sizes", WS_OVERLAPPEDWINDOW, 5, 5, INT32_MIN + 1, INT32_MIN, {5, 5, 5, 5}, false, false},
    };
    // The third point mixes the two ends, so an axis mix-up would show.
    const POINT extremes[] = {{INT32_MAX, INT32_MAX}, {INT32_MIN, INT32_MIN}, {INT32_MAX, INT32_MIN}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // WS_VISIBLE is added to each case because hidden windows would take no part in the hit
        // tests and painting below.
        HWND w = CreateWindowExA(0, "Extreme", "", c.style | WS_VISIBLE, c.x, c.y, c.width, c.height, 0, 0, 0, nullptr);
        ASSERT_NE(w, 0u);
        RECT r{}, client{};
        ASSERT_TRUE(GetWindowRect(w, &r));
        EXPECT_TRUE(SameRect(r, c.kept)) << r.left << "," << r.top << "," << r.right << "," << r.bottom;
        ASSERT_TRUE(GetClientRect(w, &client));
        EXPECT_TRUE(client.right >= 0 && client.right <= r.right - r.left);
        EXPECT_TRUE(client.bottom >= 0 && client.bottom <= r.bottom - r.top);
        POINT origin{0, 0};
        ASSERT_TRUE(ClientToScreen(w, &origin));
        for (POINT p : extremes) {
            POINT q = p;
            ASSERT_TRUE(ClientToScreen(w, &q));
            // For the window at (100, 100) with a sizing frame, origin.x is 104: INT32_MAX + 104
            // stays at INT32_MAX, while the way back gives INT32_MAX - 104 exactly. The two
            // conversions are therefore not inverses at the ends.
            EXPECT_EQ(q.x, Saturated(int64_t(p.x) + origin.x));
            EXPECT_EQ(q.y, Saturated(int64_t(p.y) + origin.y));
            q = p;
            ASSERT_TRUE(ScreenToClient(w, &q));
            EXPECT_EQ(q.x, Saturated(int64_t(p.x) - origin.x));
            EXPECT_EQ(q.y, Saturated(int64_t(p.y) - origin.y));
        }

        // Children at the ends of their parent's client coordinates.
        for (POINT at : extremes) {
            // INT32_MIN would ask for the default place.
            const int x = std::max(at.x, INT32_MIN + 1), y = std::max(at.y, INT32_MIN + 1);
            HWND child = CreateWindowExA(0, "Extreme", "", WS_CHILD | WS_VISIBLE | WS_BORDER, x, y, INT32_MAX,
                                         INT32_MAX, w, 1, 0, nullptr);
            ASSERT_NE(child, 0u);
            RECT cr{};
            ASSERT_TRUE(GetWindowRect(child, &cr));
            EXPECT_TRUE(Bounded(cr, L)) << cr.left << "," << cr.top << "," << cr.right << "," << cr.bottom;
            ASSERT_TRUE(GetClientRect(child, &cr));
            // Leaves each child at the far corner, out of the way of the point (10, 10) tested
            // next. The children stay alive until their parent is destroyed at the end of the
            // case.
            EXPECT_TRUE(MoveWindow(child, INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX, TRUE));
        }

        // Hit tests.
        const HWND atOrigin = WindowFromPoint(POINT{10, 10});
        EXPECT_EQ(atOrigin == w, c.coversOrigin);
        // ChildWindowFromPoint gives the parent itself for a client point with no child, so 0
        // means the point was found to lie outside the client area.
        for (POINT p : extremes) EXPECT_EQ(ChildWindowFromPoint(w, p), 0u);

        // Painting: through a DC, and the window's own painting.
        HDC dc = GetDC(w);
        ASSERT_NE(dc, 0u);
        FillRect(dc, &client, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
        int monitors = 0;
        EXPECT_TRUE(EnumDisplayMonitors(dc, nullptr, CountMonitor, reinterpret_cast<LPARAM>(&monitors)));
        // With a DC, the enumeration visits just the monitors that its visible area touches. It
        // still returns TRUE when there are none, so the count is what tells on-screen windows
        // from off-screen ones.
        EXPECT_EQ(monitors > 0, c.onScreen);
        ReleaseDC(w, dc);
        EXPECT_TRUE(InvalidateRect(w, nullptr, TRUE));
        // Sends the pending paint at once instead of leaving it for a message loop, so
        // DefWindowProcA handles it while the window has its extreme size.
        EXPECT_TRUE(UpdateWindow(w));

        // Moves and sizes to the ends, then back.
        ASSERT_TRUE(MoveWindow(w, INT32_MAX, INT32_MIN + 1, INT32_MAX, INT32_MAX, TRUE));
        ASSERT_TRUE(GetWindowRect(w, &r));
        // Both x edges are cut to L. The top is cut to -L, and the bottom is INT32_MIN + 1 +
        // INT32_MAX = 0.
        EXPECT_TRUE(SameRect(r, RECT{L, -L, L, 0}));
        // SWP_NOSIZE carries over the size that was kept, 0 by L, not the one requested. The
        // bottom edge is then cut to L as well, so the height also falls to 0.
        ASSERT_TRUE(SetWindowPos(w, 0, INT32_MIN + 1, INT32_MAX, 0, 0, SWP_NOSIZE | SWP_NOZORDER));
        ASSERT_TRUE(GetWindowRect(w, &r));
        EXPECT_TRUE(SameRect(r, RECT{-L, L, -L, L}));
        // Growing from the kept corner (-L, L) takes the right edge to L, but the bottom already
        // sits at the limit and the window stays empty.
        ASSERT_TRUE(SetWindowPos(w, 0, 0, 0, INT32_MAX, INT32_MAX, SWP_NOMOVE | SWP_NOZORDER));
        ASSERT_TRUE(GetWindowRect(w, &r));
        EXPECT_TRUE(SameRect(r, RECT{-L, L, L, L}));
        // Repeating the original request must give the original rectangle, which shows that
        // earlier cuts leave nothing behind.
        ASSERT_TRUE(MoveWindow(w, c.x, c.y, c.width, c.height, TRUE));
        ASSERT_TRUE(GetWindowRect(w, &r));
        EXPECT_TRUE(SameRect(r, c.kept));
        EXPECT_TRUE(DestroyWindow(w));
    }
}
