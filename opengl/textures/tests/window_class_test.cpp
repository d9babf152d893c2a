// The Gen1 depth answer asks which application owns the active window: only
// the two application classes, spelt exactly, count; no active window or an
// unreadable name is no match.
#include <gtest/gtest.h>

#include <string>

#include "opengl/textures/textures.h"
#include "platform/core/win32.h"
#include "platform/testing/test_machine.h"

using platform::testing::TestMachine;

namespace {

LRESULT CALLBACK NoOp(HWND, UINT, WPARAM, LPARAM) { return 0; }

HWND ActiveWindowOfClass(const std::string& className) {
    WNDCLASSA wc{};
    wc.lpfnWndProc = &NoOp;
    wc.lpszClassName = className.c_str();
    RegisterClassA(&wc);
    return CreateWindowExA(0, className.c_str(), "", WS_POPUP | WS_VISIBLE, 0, 0, 32, 32, 0, 0, 0, nullptr);
}

struct ClassRow {
    std::string className;
    bool match;
};

TEST(ActiveWindowClass, OnlyTheTwoApplicationClassesMatch) {
    const ClassRow rows[] = {
        {"SolidViewFrame", true},
        {"ShadedModelWindow", true},
        {"SolidViewFrameX", false},
        {"SolidView", false},
        {"ShadedModelWindow ", false},
        {"OtherApplication", false},
        // Longer than the 1,024-byte buffer: the truncated name is still no match.
        {"SolidViewFrame" + std::string(1100, 'x'), false},
    };
    for (const ClassRow& row : rows) {
        TestMachine machine;
        HWND window = ActiveWindowOfClass(row.className);
        ASSERT_NE(window, HWND(0));
        ASSERT_EQ(GetActiveWindow(), window);
        EXPECT_EQ(pixMatchActiveWindowClass(nullptr), row.match) << row.className.substr(0, 40);
        DestroyWindow(window);
    }
}

TEST(ActiveWindowClass, NoActiveWindowOrUnreadableNameIsNoMatch) {
    TestMachine machine;
    HWND hidden = ActiveWindowOfClass("SolidViewFrame");
    SetActiveWindow(0);
    ASSERT_EQ(GetActiveWindow(), HWND(0));
    EXPECT_FALSE(pixMatchActiveWindowClass(nullptr));

    // A window that goes away while active leaves no readable name.
    SetActiveWindow(hidden);
    ASSERT_EQ(GetActiveWindow(), hidden);
    DestroyWindow(hidden);
    EXPECT_FALSE(pixMatchActiveWindowClass(nullptr));
}

}  // namespace
