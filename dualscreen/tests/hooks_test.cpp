// The hooks at work: one process installs them, and windows of a second
// process are moved, shown and maximised; the hook runs in that second
// process (its own copy of the library) and writes the shared section.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "dualscreen/tests/hooks_fixture.h"
#include "platform/kernel/module.h"
#include "platform/user/window_placement.h"

namespace dualscreen::testing {
namespace {

using platform::testing::TestMachine;
using platform::testing::TestProcess;
namespace pu = platform::user;

constexpr DWORD kFrame = WS_OVERLAPPEDWINDOW | WS_VISIBLE;
constexpr DWORD kDialog = WS_POPUP | WS_CAPTION | WS_SYSMENU;

class Hooks : public ::testing::TestWithParam<Join> {
protected:
    void SetUp() override {
        if (GetParam() != Join::Separate) {
            ASSERT_NO_FATAL_FAILURE(JoinDisplays());
        }
        ASSERT_NE(CallHooksExport(installer_, "InitAppHooks"), 0u);
    }
    bool HookLoadedIn(uint32_t pid) {
        const auto paths = platform::ProcessModulePaths(pid);
        return std::any_of(paths.begin(), paths.end(),
                           [](const std::string& p) { return p.find("kvlpdlgl") != std::string::npos; });
    }
    TestMachine machine_{TwoDisplayMachine(GetParam())};
    TestProcess installer_{"C:\\WINDOWS\\system32\\kvlpapgl.exe"};
    TestProcess app_{"C:\\apps\\viewer.exe"};
};

using HooksSideBySide = Hooks;
using HooksApart = Hooks;

// The drag itself is left alone; when it ends, the window goes into the half
// holding its top-left corner.
TEST_P(HooksSideBySide, WindowDraggedAcrossTheSeamEndsInOneHalf) {
    WindowLog log;
    app_.run([&] {
        HWND frame = MakeWindow("Frame", kFrame, RECT{100, 100, 500, 400}, &log);
        log.placed.clear();
        pu::MoveWindowLoop(frame, POINT{850, 100}, 4);
        EXPECT_TRUE(SameRect(RectOf(frame), RECT{624, 100, 1024, 400}));
    });
    ASSERT_EQ(log.placed.size(), 5u);
    const LONG path[] = {287, 475, 662, 850, 624};
    for (size_t i = 0; i < 5; ++i) EXPECT_EQ(log.placed[i].left, path[i]) << "move " << i;
    EXPECT_TRUE(HookLoadedIn(app_.pid()));

    // The application's copy wrote what it found into the shared section.
    SharedView shared;
    ASSERT_TRUE(shared.ok());
    EXPECT_EQ(shared->layout, kLayoutSideBySide);
    EXPECT_TRUE(SameRect(shared->workRect, RECT{0, 0, 2048, 738}));
    EXPECT_TRUE(SameRect(shared->monitorRect, RECT{0, 0, 2048, 768}));
    EXPECT_STREQ(shared->displayName, "\\\\.\\DISPLAY1");
    EXPECT_EQ(shared->reports, 2u);
    EXPECT_EQ(shared->windows, 1u);
    EXPECT_EQ(shared->fullScreen, 1u);
    EXPECT_EQ(shared->swapScreens, 0u);
}

// Shown pop-ups across the seam are centred in the right half ("Reports" 2),
// except the classes and styles that place themselves.
TEST_P(HooksSideBySide, DialogsShownAcrossTheSeam) {
    struct Row {
        const char* className;
        DWORD style;
        RECT at, shown;
    };
    const Row rows[] = {
        {"Dialog", kDialog, {800, 200, 1200, 500}, {1336, 234, 1736, 534}},
        {"Dialog", kDialog, {100, 100, 500, 400}, {100, 100, 500, 400}},
        {"VEX Class", kDialog, {800, 200, 1200, 500}, {800, 200, 1200, 500}},
        {"BaseBar", kDialog, {800, 200, 1200, 500}, {800, 200, 1200, 500}},
        {"Menu", 0x84800000, {800, 200, 1200, 500}, {800, 200, 1200, 500}},
    };
    app_.run([&] {
        for (const Row& r : rows) {
            SCOPED_TRACE(r.className);
            HWND w = MakeWindow(r.className, r.style, r.at);
            ShowWindow(w, SW_SHOW);
            EXPECT_TRUE(SameRect(RectOf(w), r.shown));
            EXPECT_TRUE(IsWindowVisible(w));
        }
    });
}

// Maximised from the system menu, a window fills the half under the pointer,
// keeping the task bar's room; restored, it comes back.
TEST_P(HooksSideBySide, MaximisedWindowsFillTheHalfUnderThePointer) {
    app_.run([&] {
        HWND frame = MakeWindow("Frame", kFrame, RECT{1200, 100, 1600, 400});
        pu::UserSystemCommand(frame, SC_MAXIMIZE, POINT{1400, 10});
        EXPECT_TRUE(SameRect(RectOf(frame), RECT{1024, 0, 2048, 738}));
        EXPECT_TRUE(GetWindowLongA(frame, GWL_STYLE) & WS_MAXIMIZE);
        pu::UserSystemCommand(frame, SC_RESTORE, POINT{1400, 10});
        EXPECT_TRUE(SameRect(RectOf(frame), RECT{1200, 100, 1600, 400}));
    });
}

TEST_P(HooksSideBySide, MaximisedByTheProgramUnderThePointer) {
    app_.run([&] {
        SetCursorPos(300, 300);
        HWND frame = MakeWindow("Frame", kFrame, RECT{1200, 100, 1600, 400});
        ShowWindow(frame, SW_MAXIMIZE);
        EXPECT_TRUE(SameRect(RectOf(frame), RECT{0, 0, 1024, 738}));
        // The window's procedure is its own again.
        EXPECT_NE(GetWindowLongPtrA(frame, GWL_WNDPROC), 0);
        WINDOWPLACEMENT placement{};
        placement.length = sizeof placement;
        ASSERT_TRUE(GetWindowPlacement(frame, &placement));
        EXPECT_EQ(placement.showCmd, UINT(SW_SHOWMAXIMIZED));
    });
}

// A window moved by its program (no drag) into the seam is fitted at once.
TEST_P(HooksSideBySide, WindowMovedByItsProgram) {
    app_.run([&] {
        HWND frame = MakeWindow("Frame", kFrame, RECT{100, 100, 500, 400});
        MoveWindow(frame, 1900, 100, 400, 300, TRUE);
        EXPECT_TRUE(SameRect(RectOf(frame), RECT{1648, 100, 2048, 400}));
    });
}

INSTANTIATE_TEST_SUITE_P(LargeDesktop, HooksSideBySide, ::testing::Values(Join::SideBySide));

// Two separate displays: the hooks are installed and move nothing.
TEST_P(HooksApart, SeparateDisplaysAreLeftAlone) {
    app_.run([&] {
        HWND frame = MakeWindow("Frame", kFrame, RECT{100, 100, 500, 400});
        pu::MoveWindowLoop(frame, POINT{850, 100}, 2);
        EXPECT_TRUE(SameRect(RectOf(frame), RECT{850, 100, 1250, 400}));
        HWND dialog = MakeWindow("Dialog", kDialog, RECT{800, 200, 1200, 500});
        ShowWindow(dialog, SW_SHOW);
        EXPECT_TRUE(SameRect(RectOf(dialog), RECT{800, 200, 1200, 500}));
        pu::UserSystemCommand(frame, SC_MAXIMIZE, POINT{300, 300});
        // The system's own maximised place on display 2, which holds most of
        // the window: the sizing frame outside its work area.
        EXPECT_TRUE(SameRect(RectOf(frame), RECT{1020, -4, 2052, 772}));
    });
    EXPECT_TRUE(HookLoadedIn(app_.pid()));
}

INSTANTIATE_TEST_SUITE_P(TwoDisplays, HooksApart, ::testing::Values(Join::Separate));

// One below the other: the halves are upper and lower.
TEST(HooksStacked, WindowsAndDialogsKeepToTheUpperOrLowerHalf) {
    TestMachine machine{TwoDisplayMachine(Join::Stacked)};
    ASSERT_NO_FATAL_FAILURE(JoinDisplays());
    TestProcess installer{"C:\\WINDOWS\\system32\\kvlpapgl.exe"};
    TestProcess app{"C:\\apps\\viewer.exe"};
    ASSERT_NE(CallHooksExport(installer, "InitAppHooks"), 0u);
    app.run([&] {
        HWND frame = MakeWindow("Frame", kFrame, RECT{100, 100, 500, 400});
        pu::MoveWindowLoop(frame, POINT{100, 600}, 3);
        EXPECT_TRUE(SameRect(RectOf(frame), RECT{100, 468, 500, 768}));
        HWND dialog = MakeWindow("Dialog", kDialog, RECT{100, 700, 400, 900});
        ShowWindow(dialog, SW_SHOW);
        EXPECT_TRUE(SameRect(RectOf(dialog), RECT{362, 1052, 662, 1252}));
        pu::UserSystemCommand(frame, SC_MAXIMIZE, POINT{500, 1000});
        EXPECT_TRUE(SameRect(RectOf(frame), RECT{0, 768, 1024, 1506}));
    });
    SharedView shared;
    ASSERT_TRUE(shared.ok());
    EXPECT_EQ(shared->layout, kLayoutStacked);
}

// A move message alone fits a window for the log-on hook, and for the
// application hook only when the window is visible.
TEST(HookKinds, OnlyTheApplicationHookSparesHiddenWindows) {
    struct Row {
        const char* install;
        DWORD style;
        RECT after;
    };
    const RECT put{1900, 100, 2300, 400}, fitted{1648, 100, 2048, 400};
    const Row rows[] = {
        {"InitAppHooks", WS_OVERLAPPEDWINDOW, put},
        {"InitAppHooks", kFrame, fitted},
        {"InitLoginHooks", WS_OVERLAPPEDWINDOW, fitted},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(::testing::Message() << r.install << (r.style & WS_VISIBLE ? ", visible" : ", hidden"));
        TestMachine machine{TwoDisplayMachine(Join::SideBySide)};
        ASSERT_NO_FATAL_FAILURE(JoinDisplays());
        TestProcess installer{"C:\\installer.exe"};
        TestProcess app{"C:\\app.exe"};
        ASSERT_NE(CallHooksExport(installer, r.install), 0u);
        app.run([&] {
            HWND w = MakeWindow("Frame", r.style, put);
            // A visible window hears WM_MOVE when first shown; a hidden one only now.
            SendMessageA(w, WM_MOVE, 0, 0);
            EXPECT_TRUE(SameRect(RectOf(w), r.after));
        });
    }
}

// Each kind's handle is cleared by the process that installed that kind: an
// application-hook process ending keeps the log-on handle, and the next
// application hook installs.
TEST(HookInstallers, EachClearsOnlyItsOwnKind) {
    TestMachine machine{TwoDisplayMachine(Join::SideBySide)};
    ASSERT_NO_FATAL_FAILURE(JoinDisplays());
    TestProcess login{"C:\\logon.exe"};
    const uint32_t loginHook = CallHooksExport(login, "InitLoginHooks");
    ASSERT_NE(loginHook, 0u);
    {
        TestProcess first{"C:\\first.exe"};
        const uint32_t appHook = CallHooksExport(first, "InitAppHooks");
        ASSERT_NE(appHook, 0u);
        TestProcess second{"C:\\second.exe"};
        EXPECT_EQ(CallHooksExport(second, "InitAppHooks"), appHook) << "a second installer installs nothing";
        second.end();
        SharedView shared;
        EXPECT_EQ(shared->appHook, appHook) << "only the installer clears its handle";
        first.end();
        EXPECT_EQ(shared->appHook, 0u);
        EXPECT_EQ(shared->loginHook, loginHook);
    }
    TestProcess next{"C:\\next.exe"};
    const uint32_t again = CallHooksExport(next, "InitAppHooks");
    EXPECT_NE(again, 0u);
    SharedView shared;
    EXPECT_EQ(shared->appHook, again);
    EXPECT_EQ(shared->loginHook, loginHook);
}

// The settings are found by enumerating the key's values: a value longer
// than four bytes is passed over, names match in any case, and a setting
// that is not there, or only there too long, reads as 0.
TEST(HookSettings, ReadByEnumeration) {
    struct Row {
        const char* what;
        const char* values;
        uint32_t reports, windows, fullScreen, swapScreens;
        uint32_t lastFound;
    };
    const Row rows[] = {
        {"a five-byte value first", "\"Big\"=hex:01,02,03,04,05\n\"Reports\"=dword:00000002\n", 2, 0, 0, 0, 0},
        {"names in any case", "\"reports\"=dword:1\n\"WINDOWS\"=dword:1\n\"fullscreen\"=dword:7\n\"SwapScreens\"=dword:3\n",
         1, 1, 7, 3, 1},
        {"the setting itself too long", "\"Reports\"=hex:02,00,00,00,00\n\"SwapScreens\"=dword:1\n", 0, 0, 0, 1, 1},
        {"a short value", "\"Windows\"=hex:05\n", 0, 5, 0, 0, 0},
        {"no values", "", 0, 0, 0, 0, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        TestMachine machine{TwoDisplayMachine(Join::Separate, r.values)};
        TestProcess reader{"C:\\reader.exe"};
        EXPECT_EQ(CallHooksExport(reader, "GetPlacement"), r.lastFound);
        SharedView shared;
        ASSERT_TRUE(shared.ok());
        EXPECT_EQ(shared->reports, r.reports);
        EXPECT_EQ(shared->windows, r.windows);
        EXPECT_EQ(shared->fullScreen, r.fullScreen);
        EXPECT_EQ(shared->swapScreens, r.swapScreens);
    }
}

}  // namespace
}  // namespace dualscreen::testing
