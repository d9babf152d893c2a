// Viewports as the host makes them: each a window on a thread of its own
// with a context sharing the first one's lists; the first window's
// FinishCreation; the size clamp; the end of every window thread on Close;
// and the choice of pixel format.
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "platform/user/message_box.h"
#include "platform/user/notify.h"
#include "plugin/gfx_window.h"
#include "plugin/tests/host_fixture.h"
#include "plugin/window_thread.h"

namespace {

using plugintest::HostProcessTest;

class Viewports : public HostProcessTest {
protected:
    // Opens `count` viewports in the host process and runs `body` on them
    // (on the host's thread), then closes them, checking every thread ended.
    void WithViewports(int count, const std::function<void(std::vector<HostGraphicsWindow*>&)>& body) {
        platform::testing::TestProcess host(plugintest::kHostImage);
        host.run([&] {
            OpenHost();
            std::vector<HostWindowSetup> setups;
            for (int i = 0; i < count; ++i) setups.push_back(ViewportSetup(i));
            std::vector<HostGraphicsWindow*> windows;
            for (HostWindowSetup& s : setups) {
                HostGraphicsWindow* w = entry_(main_, &s);
                ASSERT_NE(w, nullptr);
                windows.push_back(w);
            }
            body(windows);
            EXPECT_TRUE(CloseAndAwaitThreads(windows));
            CloseHost();
        });
    }

    // Runs `fn` with the window's context current, through the window's own slot.
    static void InContext(HostGraphicsWindow* w, const std::function<void()>& fn) {
        w->RunInContext([](void* f) { (*static_cast<const std::function<void()>*>(f))(); },
                        const_cast<std::function<void()>*>(&fn));
    }

    static GLint Integer(GLenum name) {
        GLint v[4] = {};
        glGetIntegerv(name, v);
        return v[0];
    }
};

TEST_F(Viewports, OneViewportFinishesCreationAtOnceWithItsDefaults) {
    WithViewports(1, [&](std::vector<HostGraphicsWindow*>& w) {
        InContext(w[0], [] { EXPECT_EQ(Integer(GL_DEPTH_FUNC), GL_LESS) << "no defaults before FinishCreation"; });
        const auto start = std::chrono::steady_clock::now();
        w[0]->FinishCreation(0, 0);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
        InContext(w[0], [] {
            EXPECT_EQ(Integer(GL_DEPTH_FUNC), GL_LEQUAL);
            EXPECT_EQ(Integer(GL_LINE_STIPPLE_PATTERN), 0x1818);
            EXPECT_TRUE(glIsEnabled(GL_SCISSOR_TEST));
        });
        // The driver is probed by the second window only.
        EXPECT_STREQ(w[0]->GetDriverString(), "");
    });
}

TEST_F(Viewports, SixViewportsShareListsAndTheSecondProbesTheDriver) {
    WithViewports(6, [&](std::vector<HostGraphicsWindow*>& w) {
        w[0]->FinishCreation(0, 0);
        GLuint list = 0;
        std::string version;
        InContext(w[0], [&] {
            EXPECT_EQ(Integer(GL_DEPTH_FUNC), GL_LEQUAL);
            version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
            list = glGenLists(1);
            glNewList(list, GL_COMPILE);
            glEndList();
        });
        ASSERT_NE(list, 0u);
        int format = 0;
        for (size_t i = 0; i < w.size(); ++i) {
            SCOPED_TRACE(i);
            auto* g = static_cast<GfxWindow*>(w[i]);
            EXPECT_EQ(g->windowIndex, static_cast<int32_t>(i));
            EXPECT_EQ(g->contextReady.load(), 1);
            EXPECT_NE(g->context, 0u);
            InContext(w[i], [&] {
                EXPECT_TRUE(glIsList(list)) << "every context shares the first one's lists";
                EXPECT_EQ(Integer(GL_DEPTH_FUNC), GL_LEQUAL);
            });
            // One format for the process.
            const int own = GetPixelFormat(g->dc);
            if (i == 0) format = own;
            EXPECT_EQ(own, format);
            EXPECT_NE(w[i]->GetWindowHandle(), i ? w[i - 1]->GetWindowHandle() : 0u);
        }
        EXPECT_EQ(std::string(w[3]->GetDriverString()), "KVL Helix Studiolux v." + version);
        // A Helix T2 or T3 board is class 2: wireframe strips are answered off.
        EXPECT_EQ(w[0]->QueryCapability(16), 0);
        InContext(w[5], [&] { EXPECT_EQ(w[5]->GetLightCount(), Integer(GL_MAX_LIGHTS)); });
    });
}

TEST_F(Viewports, ASizeBelowTheViewportClampsItsEdges) {
    WithViewports(1, [&](std::vector<HostGraphicsWindow*>& w) {
        auto* g = static_cast<GfxWindow*>(w[0]);
        w[0]->SetViewport(0, 0, 700, 400);
        ASSERT_EQ(g->viewportRight, 700);
        // Sent to the window's own thread, as a resize would.
        SendMessageA(w[0]->GetWindowHandle(), WM_SIZE, 0, (480 << 16) | 640);
        EXPECT_EQ(g->viewportRight, 639);
        EXPECT_EQ(g->viewportBottom, 400);
        SendMessageA(w[0]->GetWindowHandle(), WM_SIZE, 0, (300 << 16) | 640);
        EXPECT_EQ(g->viewportBottom, 299);
    });
}

// What reached the host's main window while the host thread waited for a
// viewport's window.
std::vector<UINT> gMainMessages;
LRESULT CALLBACK RecordingMainProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_USER + 1 || message == WM_KEYDOWN) gMainMessages.push_back(message);
    return DefWindowProcA(window, message, wParam, lParam);
}

TEST_F(Viewports, TheHostThreadDropsKeysAndEverythingBeforeTheFirstWindow) {
    gMainMessages.clear();
    mainProc_ = &RecordingMainProc;
    platform::testing::TestProcess host(plugintest::kHostImage);
    host.run([&] {
        OpenHost();
        HostWindowSetup s0 = ViewportSetup(0), s1 = ViewportSetup(1);
        PostMessageA(main_, WM_USER + 1, 0, 0);
        PostMessageA(main_, WM_KEYDOWN, 0x41, 0);
        HostGraphicsWindow* a = entry_(main_, &s0);
        ASSERT_NE(a, nullptr);
        EXPECT_TRUE(gMainMessages.empty()) << "no window yet: every message waiting is dropped";
        PostMessageA(main_, WM_USER + 1, 0, 0);
        PostMessageA(main_, WM_KEYDOWN, 0x41, 0);
        HostGraphicsWindow* b = entry_(main_, &s1);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(gMainMessages, std::vector<UINT>{WM_USER + 1}) << "with a window: all but key presses";
        // The window procedure's own answers.
        EXPECT_EQ(SendMessageA(a->GetWindowHandle(), WM_QUERYNEWPALETTE, 0, 0), 1);
        EXPECT_EQ(SendMessageA(a->GetWindowHandle(), WM_PALETTECHANGED, 0, 0), 1);
        EXPECT_TRUE(CloseAndAwaitThreads({a, b}));
        CloseHost();
    });
}

// A quit the host posts before its viewport is made waits for the viewport
// (its window thread still fills the object in) and reaches the host after.
TEST_F(Viewports, AQuitPostedDuringCreationWaitsForTheWindow) {
    platform::testing::TestProcess host(plugintest::kHostImage);
    host.run([&] {
        OpenHost();
        HostWindowSetup s0 = ViewportSetup(0);
        PostQuitMessage(7);
        HostGraphicsWindow* a = entry_(main_, &s0);
        ASSERT_NE(a, nullptr);
        EXPECT_NE(a->GetWindowHandle(), 0u);
        MSG msg{};
        ASSERT_TRUE(PeekMessageA(&msg, 0, WM_QUIT, WM_QUIT, PM_REMOVE));
        EXPECT_EQ(msg.wParam, 7u);
        EXPECT_TRUE(CloseAndAwaitThreads({a}));
        CloseHost();
    });
}

TEST_F(Viewports, ClosingTheFirstWindowLeavesTheOthersSharing) {
    platform::testing::TestProcess host(plugintest::kHostImage);
    host.run([&] {
        OpenHost();
        HostWindowSetup s0 = ViewportSetup(0), s1 = ViewportSetup(1), s2 = ViewportSetup(2);
        HostGraphicsWindow* a = entry_(main_, &s0);
        HostGraphicsWindow* b = entry_(main_, &s1);
        ASSERT_NE(a, nullptr);
        ASSERT_NE(b, nullptr);
        EXPECT_TRUE(CloseAndAwaitThreads({a}));
        // A window made now shares with the windows still there.
        HostGraphicsWindow* c = entry_(main_, &s2);
        ASSERT_NE(c, nullptr);
        GLuint list = 0;
        InContext(b, [&] {
            list = glGenLists(1);
            glNewList(list, GL_COMPILE);
            glEndList();
        });
        InContext(c, [&] { EXPECT_TRUE(glIsList(list)); });
        EXPECT_TRUE(CloseAndAwaitThreads({b, c}));
        CloseHost();
    });
}

// The host's main window destroyed without Close while the host's thread
// holds a viewport's context: the viewports go with it, their threads end,
// and the host is left with no quit and no context of theirs.
TEST_F(Viewports, AParentDestroyedWithoutCloseEndsEveryViewport) {
    platform::testing::TestProcess host(plugintest::kHostImage);
    host.run([&] {
        OpenHost();
        HostWindowSetup s0 = ViewportSetup(0), s1 = ViewportSetup(1);
        HostGraphicsWindow* a = entry_(main_, &s0);
        HostGraphicsWindow* b = entry_(main_, &s1);
        ASSERT_NE(a, nullptr);
        ASSERT_NE(b, nullptr);
        std::vector<HANDLE> threads;
        for (HostGraphicsWindow* w : {a, b})
            threads.push_back(OpenThread(SYNCHRONIZE, FALSE, GetWindowThreadProcessId(w->GetWindowHandle(), nullptr)));
        InContext(a, [] {});
        ASSERT_NE(wglGetCurrentContext(), 0u);
        EXPECT_TRUE(DestroyWindow(main_));
        main_ = 0;
        for (HANDLE t : threads) {
            EXPECT_EQ(WaitForSingleObject(t, 5000), WAIT_OBJECT_0) << "a viewport's thread still runs";
            CloseHandle(t);
        }
        EXPECT_EQ(wglGetCurrentContext(), 0u);
        MSG msg{};
        EXPECT_FALSE(PeekMessageA(&msg, 0, WM_QUIT, WM_QUIT, PM_REMOVE)) << "the host was told to quit";
        CloseHost();
    });
}

// A viewport destroyed on its own thread (where Windows brings WM_DESTROY
// when the parent goes) while the host's thread still holds its context:
// the context cannot be deleted there, so it stays whole for the host until
// the host's next call that makes a context current, which deletes it.
TEST_F(Viewports, AContextTheHostHoldsOutlivesItsWindowUntilTheHostLetsGo) {
    platform::testing::TestProcess host(plugintest::kHostImage);
    host.run([&] {
        OpenHost();
        HostWindowSetup s0 = ViewportSetup(0), s1 = ViewportSetup(1);
        HostGraphicsWindow* a = entry_(main_, &s0);
        HostGraphicsWindow* b = entry_(main_, &s1);
        ASSERT_NE(a, nullptr);
        ASSERT_NE(b, nullptr);
        const HGLRC held = static_cast<GfxWindow*>(a)->context;
        const HGLRC other = static_cast<GfxWindow*>(b)->context;
        const HANDLE thread =
            OpenThread(SYNCHRONIZE, FALSE, GetWindowThreadProcessId(a->GetWindowHandle(), nullptr));
        InContext(a, [] {});
        ASSERT_EQ(wglGetCurrentContext(), held);
        PostMessageA(a->GetWindowHandle(), WM_DESTROY, 0, 0);
        EXPECT_EQ(WaitForSingleObject(thread, 5000), WAIT_OBJECT_0);
        CloseHandle(thread);
        EXPECT_EQ(wglGetCurrentContext(), held);
        EXPECT_TRUE(wglCopyContext(held, other, GL_CURRENT_BIT)) << "the held context was lost with its window";
        InContext(b, [&] { EXPECT_EQ(wglGetCurrentContext(), other); });
        SetLastError(0);
        EXPECT_FALSE(wglDeleteContext(held));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE)) << "not deleted once let go";
        EXPECT_TRUE(CloseAndAwaitThreads({b}));
        CloseHost();
    });
}

// The first viewport's destruction, held on its thread until the next
// viewport's window has its pixel format (that is, until the next context
// is being made), and then let through.
WNDPROC gRootProc = nullptr;
HWND gRootParent = 0;

BOOL CALLBACK NoteOtherChild(HWND child, LPARAM data) {
    auto* found = reinterpret_cast<std::pair<HWND, HWND>*>(data);
    if (child != found->first) found->second = child;
    return TRUE;
}

LRESULT CALLBACK RootDestroyedWhileTheNextIsMadeProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_DESTROY)
        for (int i = 0; i < 2000; ++i) {
            std::pair<HWND, HWND> found{window, 0};
            EnumChildWindows(gRootParent, &NoteOtherChild, reinterpret_cast<LPARAM>(&found));
            const HDC dc = found.second ? GetDC(found.second) : 0;
            const int format = dc ? GetPixelFormat(dc) : 0;
            if (dc) ReleaseDC(found.second, dc);
            if (format) break;
            Sleep(1);
        }
    return CallWindowProcA(gRootProc, window, message, wParam, lParam);
}

// The root context goes while the next viewport makes its own: that one
// still joins the list space, and the one after shares it without a wait.
TEST_F(Viewports, TheRootGoingWhileTheNextContextIsMadeLeavesEveryoneSharing) {
    platform::testing::TestProcess host(plugintest::kHostImage);
    host.run([&] {
        OpenHost();
        HostWindowSetup s0 = ViewportSetup(0), s1 = ViewportSetup(1), s2 = ViewportSetup(2);
        HostGraphicsWindow* a = entry_(main_, &s0);
        ASSERT_NE(a, nullptr);
        gRootParent = main_;
        gRootProc = reinterpret_cast<WNDPROC>(SetWindowLongPtrA(
            a->GetWindowHandle(), GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&RootDestroyedWhileTheNextIsMadeProc)));
        const HANDLE thread =
            OpenThread(SYNCHRONIZE, FALSE, GetWindowThreadProcessId(a->GetWindowHandle(), nullptr));
        a->Close();
        HostGraphicsWindow* b = entry_(main_, &s1);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(WaitForSingleObject(thread, 5000), WAIT_OBJECT_0);
        CloseHandle(thread);
        const auto start = std::chrono::steady_clock::now();
        HostGraphicsWindow* c = entry_(main_, &s2);
        ASSERT_NE(c, nullptr);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
        GLuint list = 0;
        InContext(b, [&] {
            list = glGenLists(1);
            glNewList(list, GL_COMPILE);
            glEndList();
        });
        InContext(c, [&] { EXPECT_TRUE(glIsList(list)) << "the third viewport shares nothing"; });
        EXPECT_TRUE(CloseAndAwaitThreads({b, c}));
        CloseHost();
    });
}

TEST(ViewportPixelFormat, ScoresAndChoice) {
    auto format = [](uint32_t flags, uint8_t colour, uint8_t depth, uint8_t stencil = 8, uint8_t alpha = 0) {
        PixelFormatDescriptor pfd{};
        pfd.nSize = sizeof pfd;
        pfd.dwFlags = flags;
        pfd.cColorBits = colour;
        pfd.cDepthBits = depth;
        pfd.cStencilBits = stencil;
        pfd.cAlphaBits = alpha;
        return pfd;
    };
    constexpr uint32_t kWindow = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
    struct Case {
        const char* what;
        std::vector<PixelFormatDescriptor> formats;
        std::vector<bool> described;
        int32_t chosen;
    };
    const std::vector<Case> cases = {
        {"no candidate: format 1", {format(PFD_DRAW_TO_WINDOW, 32, 24), format(kWindow, 32, 15)}, {true, true}, 1},
        {"single-buffered, 14-bit colour and colour-index formats are skipped",
         {format(PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL, 32, 24), format(kWindow, 14, 24), format(kWindow, 16, 16)},
         {true, true, true}, 3},
        {"more depth bits win: 16, 24, 32",
         {format(kWindow, 32, 16), format(kWindow, 32, 24), format(kWindow, 32, 32)}, {true, true, true}, 3},
        {"equal scores: the lower number", {format(kWindow, 32, 24), format(kWindow, 16, 24)}, {true, true}, 1},
        {"swap copy outweighs depth", {format(kWindow, 32, 32, 0, 8), format(kWindow | PFD_SWAP_COPY, 16, 24)},
         {true, true}, 2},
        {"no stencil and alpha bits count",
         {format(kWindow, 32, 24, 8, 0), format(kWindow, 32, 24, 0, 0), format(kWindow, 32, 24, 0, 8)},
         {true, true, true}, 3},
        {"a generic unaccelerated format loses to any accelerated one",
         {format(kWindow | PFD_GENERIC_FORMAT | PFD_SWAP_COPY, 32, 32, 0, 8), format(kWindow, 16, 16)},
         {true, true}, 2},
        {"generic and accelerated cancel out",
         {format(kWindow, 16, 16), format(kWindow | PFD_GENERIC_FORMAT | PFD_GENERIC_ACCELERATED, 32, 24)},
         {true, true}, 2},
        {"a generic format with the swap-copy and depth bonuses beats the floor",
         {format(kWindow, 32, 15), format(kWindow | PFD_GENERIC_FORMAT | PFD_SWAP_COPY, 32, 24, 0)}, {true, true}, 2},
        {"without the swap-copy bonus it does not",
         {format(kWindow, 32, 15), format(kWindow | PFD_GENERIC_FORMAT, 32, 24, 0)}, {true, true}, 1},
        {"a format that could not be described is passed over",
         {format(kWindow, 32, 16), format(kWindow, 32, 32)}, {true, false}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<bool[]> described(new bool[c.described.size()]);
        for (size_t i = 0; i < c.described.size(); ++i) described[i] = c.described[i];
        EXPECT_EQ(ChooseFormatNumber(c.formats.data(), described.get(), static_cast<int32_t>(c.formats.size())),
                  c.chosen);
    }
    // The score of each bonus alone, over a base candidate scoring 0.
    PixelFormatDescriptor base = format(kWindow, 16, 16, 8, 0);
    base.bReserved = 1;
    base.iLayerType = 1;
    EXPECT_EQ(PixelFormatScore(base), 0);
    struct Bonus {
        void (*change)(PixelFormatDescriptor&);
        int32_t score;
    };
    const Bonus bonuses[] = {
        {[](PixelFormatDescriptor& p) { p.cStencilBits = 0; }, 1},
        {[](PixelFormatDescriptor& p) { p.cAlphaBits = 8; }, 2},
        {[](PixelFormatDescriptor& p) { p.bReserved = 0; }, 4},
        {[](PixelFormatDescriptor& p) { p.iLayerType = 0; }, 8},
        {[](PixelFormatDescriptor& p) { p.cDepthBits = 25; }, 48},
        {[](PixelFormatDescriptor& p) { p.cDepthBits = 17; }, 32},
        {[](PixelFormatDescriptor& p) { p.dwFlags |= PFD_SWAP_COPY; }, 64},
        {[](PixelFormatDescriptor& p) { p.dwFlags |= PFD_GENERIC_FORMAT; }, -128},
        {[](PixelFormatDescriptor& p) { p.dwFlags |= PFD_GENERIC_ACCELERATED; }, 128},
        {[](PixelFormatDescriptor& p) { p.iPixelType = PFD_TYPE_COLORINDEX; }, kNotACandidate},
    };
    for (const Bonus& b : bonuses) {
        PixelFormatDescriptor p = base;
        b.change(p);
        EXPECT_EQ(PixelFormatScore(p), b.score);
    }
}

// Without an OpenGL driver nothing can be described or set: the two boxes
// say so, and the window goes on with format 1.
TEST(ViewportPixelFormat, FailuresAreShownInBoxes) {
    platform::testing::TestMachine machine;
    platform::testing::TestProcess host(plugintest::kHostImage);
    host.run([] {
        WNDCLASSA wc{};
        wc.lpfnWndProc = &DefWindowProcA;
        wc.lpszClassName = "NoDriverWindow";
        RegisterClassA(&wc);
        const HWND window = CreateWindowExA(0, "NoDriverWindow", "", WS_POPUP, 0, 0, 64, 64, 0, 0, 0, nullptr);
        const HDC dc = GetDC(window);
        platform::user::ClearUserLog();
        EXPECT_EQ(SetDCPixelFormat(dc), PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER | PFD_SWAP_COPY);
        const std::vector<platform::user::MessageBoxShown> boxes = platform::user::MessageBoxesShown();
        ASSERT_EQ(boxes.size(), 2u);
        EXPECT_EQ(boxes[0].text, "OGLGFX: SetDCPixelFormat: DescribePixelFormat Failed");
        EXPECT_EQ(boxes[1].text, "OGLGFX: SetDCPixelFormat: SetPixelFormat Failed");
        for (const auto& box : boxes) EXPECT_EQ(box.caption, "Error");
        ReleaseDC(window, dc);
        DestroyWindow(window);
    });
}

}  // namespace
