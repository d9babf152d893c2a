#include <gtest/gtest.h>

#include "opengl/shell/icd_entry.h"
#include "opengl/shell/tests/drawable_fixture.h"
#include "opengl/shell/window_hooks.h"

namespace {

class WindowHooks : public hlxtest::DrawableTest {
protected:
    // The drawable of the test window, its thread hooked as a first context's creation does.
    void HookOwnWindow() {
        ASSERT_NE(Create(), nullptr);
        icdValidateDrawableGeometry(record_.drawable);
        ASSERT_TRUE(icdInstallWindowHooks(dc_));
    }
    RECT Drag(LONG width, LRESULT* result) {
        RECT proposed{0, 0, width, 100};
        *result = SendMessageA(window_, WM_SIZING, WMSZ_RIGHT, reinterpret_cast<LPARAM>(&proposed));
        return proposed;
    }
};

struct LimitRow {
    int32_t generation;
    LONG limit;
};

TEST_F(WindowHooks, LargestTrackingSizeFollowsTheGeneration) {
    HookOwnWindow();
    constexpr LimitRow kRows[] = {{3, 4096}, {1, 2048}, {2, 2048}, {4, 2048}};
    for (const LimitRow& row : kRows) {
        SCOPED_TRACE(row.generation);
        priv().adapter.generation = row.generation;
        MINMAXINFO info{};
        EXPECT_EQ(SendMessageA(window_, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info)), 0);
        EXPECT_EQ(info.ptMaxTrackSize.x, row.limit);
        EXPECT_EQ(info.ptMaxTrackSize.y, row.limit);
    }
}

TEST_F(WindowHooks, SizingBeyondTheLimitKeepsTheWindowRectangle) {
    HookOwnWindow();
    priv().adapter.generation = 1;
    LRESULT result = -1;
    RECT r = Drag(2048, &result);
    EXPECT_EQ(r.right, 2048) << "exactly the limit passes";
    EXPECT_EQ(result, 0) << "the window's own answer";
    r = Drag(2049, &result);
    RECT window{};
    GetWindowRect(window_, &window);
    EXPECT_EQ(result, TRUE);
    EXPECT_EQ(r.left, window.left);
    EXPECT_EQ(r.right, window.right);
    EXPECT_EQ(r.bottom, window.bottom);
}

// The replaced procedure forwards every message to the window's own one.
TEST_F(WindowHooks, SubclassedWindowStillGetsItsMessages) {
    static int seen = 0;
    seen = 0;
    SetWindowLongPtrA(window_, GWLP_WNDPROC,
                      reinterpret_cast<LONG_PTR>(+[](HWND, UINT m, WPARAM, LPARAM) -> LRESULT {
                          if (m == WM_USER + 7) ++seen;
                          return 33;
                      }));
    HookOwnWindow();
    EXPECT_NE(GetWindowLongPtrA(window_, GWLP_WNDPROC), 0);
    EXPECT_EQ(SendMessageA(window_, WM_USER + 7, 0, 0), 33);
    EXPECT_EQ(seen, 1);
}

TEST_F(WindowHooks, FocusMessagesSetAndClearTheDrawablesFocus) {
    HookOwnWindow();
    SetFocus(window_);
    EXPECT_EQ(record_.drawable->hasFocus, 1);
    SetFocus(0);
    EXPECT_EQ(record_.drawable->hasFocus, 0);
}

// WM_DESTROY of a window whose drawable a context still holds: the record
// survives without a window, the swap of its DC fails, and the window is
// unregistered from fast swap by name.
TEST_F(WindowHooks, DestroyedWindowLeavesAReferencedRecordWithoutWindow) {
    fake().countFastSwap = true;
    HookOwnWindow();
    DrawableRecord* record = record_.drawable;
    ++record->refCount;  // a bound context's reference
    const HWND window = window_;
    HDC dc = GetDC(window);
    fake().clear();
    DestroyWindow(window);
    EXPECT_EQ(record->window, 0u);
    EXPECT_EQ(record->width, 0u);
    EXPECT_EQ(record->destroyed, 1);
    EXPECT_EQ(record->refCount, 1);
    EXPECT_EQ(DrvSwapBuffers(dc), FALSE);
    bool unregistered = false;
    for (const hlxtest::EscapeCall& c : fake().calls()) {
        if (c.function != kGlCmdFastSwap) continue;
        const auto r = c.inputAs<FastSwapRequest>();
        if (r.operation == kFastSwapUnregister && r.secondArgument == window) unregistered = true;
    }
    EXPECT_TRUE(unregistered);
    icdFastSwapStateWord = 0;
}

TEST_F(WindowHooks, HookRecordsCountReferencesPerWindowAndThread) {
    IcdDriverLock lock;
    icdAddHookRecord(7, 8, 99, 0x1234, nullptr, nullptr);
    icdAddHookRecord(7, 8, 99, 0x1234, nullptr, nullptr);
    icdAddHookRecord(7, 9, 99, 0x1234, nullptr, nullptr);
    EXPECT_EQ(icdFindWindowThreadHook(7), 99u);
    EXPECT_EQ(icdRemoveHookRecord(99, 8, 0x1234), 1);
    EXPECT_EQ(icdRemoveHookRecord(99, 8, 0x1234), 1);
    EXPECT_EQ(icdRemoveHookRecord(99, 8, 0x1234), 0) << "both references of thread 8 are gone";
    EXPECT_TRUE(icdIsHookRecorded(99));
    EXPECT_EQ(icdRemoveHookRecord(99, 0, 0), 1) << "any thread, any window";
    EXPECT_FALSE(icdIsHookRecorded(99));
}

TEST_F(WindowHooks, OneMonitorSplitIsThePrimaryMonitor) {
    ASSERT_NE(Create(), nullptr);
    EXPECT_EQ(icdUpdateMonitorSplit(record_.drawable), 0x1);
    const RECT& p = record_.drawable->primaryPart;
    EXPECT_EQ(p.right - p.left, 1280) << "the wide copy needs the primary part";
    EXPECT_EQ(p.bottom - p.top, 1024);
}

}  // namespace
