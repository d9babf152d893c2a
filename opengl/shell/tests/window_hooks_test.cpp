/*
 * Drives the window hooks with window messages and then looks at the drawable record, the bound
 * contexts and the calls recorded by the fakes. The usual path is to create the drawable, hook the
 * window's thread, bind the context to the drawable where the hooks have to reach it, and send a
 * message. Other tests work on the list of hook records under the driver lock, hook from a second
 * thread, or compute which monitors a window covers. Hook records, the fast-swap state and the
 * scripted restore answer outlive a single call, so the tests that change them put them back.
 */
#include <gtest/gtest.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "opengl/shell/icd_entry.h"
#include "opengl/shell/monitors.h"
#include "opengl/shell/tests/drawable_fixture.h"
#include "opengl/shell/window_hooks.h"
#include "opengl/tests/neighbour_calls.h"
#include "opengl/tests/recording_display_lists.h"

namespace {

class WindowHooks : public hlxtest::DrawableTest {
protected:
    // The drawable of the test window, its thread hooked as a first context's creation does.
    void HookOwnWindow() {
        // Create() fills record_.drawable, which the next line passes on, so it has to come first.
        // The geometry is brought up to date before the hooks start to see messages.
        ASSERT_NE(Create(), nullptr);
        icdValidateDrawableGeometry(record_.drawable);
        ASSERT_TRUE(icdInstallWindowHooks(dc_));
    }
    // Acts out a drag of the right edge to the given width. The rectangle travels by pointer, so
    // whatever the hook writes into it is what the caller gets back; result receives the answer to
    // the message.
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
    // Generation 3 comes first, so the 2048 rows after it show that the limit is worked out for
    // each message and not kept from the first one.
    constexpr LimitRow kRows[] = {{3, 4096}, {1, 2048}, {2, 2048}, {4, 2048}};
    for (const LimitRow& row : kRows) {
        SCOPED_TRACE(row.generation);
        priv().adapter.generation = row.generation;
        // Starts out zeroed, so both tracking sizes must have been written by the handling of the
        // message.
        MINMAXINFO info{};
        EXPECT_EQ(SendMessageA(window_, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info)), 0);
        EXPECT_EQ(info.ptMaxTrackSize.x, row.limit);
        EXPECT_EQ(info.ptMaxTrackSize.y, row.limit);
    }
}

TEST_F(WindowHooks, SizingBeyondTheLimitKeepsTheWindowRectangle) {
    HookOwnWindow();
    priv().adapter.generation = 1;
    // Neither of the two answers expected below, so a result that was not stored is noticed.
    LRESULT result = -1;
    RECT r = Drag(2048, &result);
    EXPECT_EQ(r.right, 2048) << "exactly the limit passes";
    EXPECT_EQ(result, 0) << "the window's own answer";
    // One pixel over the limit: the proposed 2049 is thrown away, the rectangle becomes the
    // window's present one, and TRUE says that the message was handled.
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
    // Static because the window procedure below is a plain function pointer and can capture
    // nothing. It is set to 0 again for the case that the test runs more than once in one process.
    static int seen = 0;
    seen = 0;
    // Installed before the hooks, so this is the procedure they replace and must forward to. Its
    // answer of 33 has to come back through the replacement unchanged.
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
    // Without this extra reference the record might not outlive the window and could not be read
    // below. The window gives up its own reference on destruction, which leaves a count of 1.
    ++record->refCount;  // a bound context's reference
    const HWND window = window_;
    // Fetched while the window still exists; the swap after its destruction needs a DC that
    // belonged to it.
    HDC dc = GetDC(window);
    // Forgets the calls made while hooking, so an unregister found below must come from the
    // destruction.
    fake().clear();
    DestroyWindow(window);
    EXPECT_EQ(record->window, 0u);
    EXPECT_EQ(record->width, 0u);
    EXPECT_EQ(record->destroyed, 1);
    EXPECT_EQ(record->refCount, 1);
    EXPECT_EQ(DrvSwapBuffers(dc), FALSE);
    bool unregistered = false;
    for (const hlxtest::EscapeCall& c : fake().calls()) {
        // The input is read as a fast-swap request only after the command is known to be that one.
        if (c.function != kGlCmdFastSwap) continue;
        const auto r = c.inputAs<FastSwapRequest>();
        if (r.operation == kFastSwapUnregister && r.secondArgument == window) unregistered = true;
    }
    EXPECT_TRUE(unregistered);
    // A global that would otherwise carry this test's fast-swap state into the next test.
    icdFastSwapStateWord = 0;
}

TEST_F(WindowHooks, HookRecordsCountReferencesPerWindowAndThread) {
    IcdDriverLock lock;
    // Window thread 7, using thread 8, hook 99. Adding the same entry twice raises its count to 2,
    // while thread 9 gets an entry of its own under the same hook.
    icdAddHookRecord(7, 8, 99, 0x1234, nullptr, nullptr);
    icdAddHookRecord(7, 8, 99, 0x1234, nullptr, nullptr);
    icdAddHookRecord(7, 9, 99, 0x1234, nullptr, nullptr);
    EXPECT_EQ(icdFindWindowThreadHook(7), 99u);
    EXPECT_EQ(icdRemoveHookRecord(99, 8, 0x1234), 1);
    EXPECT_EQ(icdRemoveHookRecord(99, 8, 0x1234), 1);
    EXPECT_EQ(icdRemoveHookRecord(99, 8, 0x1234), 0) << "both references of thread 8 are gone";
    // Thread 9 still refers to the hook, so it stays recorded although thread 8 has let go of it.
    EXPECT_TRUE(icdIsHookRecorded(99));
    EXPECT_EQ(icdRemoveHookRecord(99, 0, 0), 1) << "any thread, any window";
    EXPECT_FALSE(icdIsHookRecorded(99));
}

TEST_F(WindowHooks, OneMonitorSplitIsThePrimaryMonitor) {
    ASSERT_NE(Create(), nullptr);
    // A single display sets only the lowest bit of the mask. The primary part must be filled in
    // even though there is nothing to split.
    EXPECT_EQ(icdUpdateMonitorSplit(record_.drawable), 0x1);
    const RECT& p = record_.drawable->primaryPart;
    EXPECT_EQ(p.right - p.left, 1280) << "the wide copy needs the primary part";
    EXPECT_EQ(p.bottom - p.top, 1024);
}

// A window about to move forgets the begun buffer accesses of the contexts
// drawing into it; a resume sends every context's whole state again, a
// suspend and other power events do not.
TEST_F(WindowHooks, MovesAndPowerEventsReachTheBoundContexts) {
    HookOwnWindow();
    // The hooks find contexts through the drawable's list of bound contexts, so the context is
    // entered there by hand. It has to be taken off again before the test ends.
    icdBindContext(&record_, &record_.drawable->boundContexts);
    GLContext* c = context();
    c->accessBegun = c->accessEnded = 0x25;
    // The flags keep size and stacking order, so this is a pure move. The message announcing it
    // goes out before the window changes place.
    SetWindowPos(window_, 0, 10, 10, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    EXPECT_EQ(c->accessBegun, 0);
    EXPECT_EQ(c->accessEnded, 0);
    struct Row {
        WPARAM event;
        bool reemits;
    };
    constexpr Row kRows[] = {{PBT_APMSUSPEND, false}, {5, false}, {PBT_APMRESUMESUSPEND, true},
                             {PBT_APMRESUMEAUTOMATIC, true}};
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.event);
        // Cleared for each row, so the marks of one resume cannot pass for those of the next
        // event.
        c->validation.stateChanged = 0;
        c->validation.sub.textureUnitsDirty = 0;
        SendMessageA(window_, WM_POWERBROADCAST, row.event, 0);
        EXPECT_EQ(c->validation.stateChanged, row.reemits ? 1 : 0);
        EXPECT_EQ(c->validation.sub.textureUnitsDirty, row.reemits ? 0xFFu : 0u);
    }
    icdUnbindContext(&record_, &record_.drawable->boundContexts);
}

// Suspend drops the video copies of the bound contexts' list geometry,
// resume uploads them again; other power events leave them alone.
TEST_F(WindowHooks, PowerEventsDropAndRestoreTheListGeometry) {
    HookOwnWindow();
    icdBindContext(&record_, &record_.drawable->boundContexts);
    struct Row {
        WPARAM event;
        std::vector<std::string> calls;
    };
    const Row rows[] = {
        {PBT_APMSUSPEND, {"dlDropVideoMemoryGeometry"}},
        {5, {}},
        {PBT_APMRESUMESUSPEND, {"dlRestoreVideoMemoryGeometry"}},
        {PBT_APMRESUMEAUTOMATIC, {"dlRestoreVideoMemoryGeometry"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.event);
        neighbourCalls().clear();
        SendMessageA(window_, WM_POWERBROADCAST, row.event, 0);
        std::vector<std::string> seen;
        // Only calls whose names begin with dl count, so other neighbours may be called as well.
        // Number and order must match: a second restore for one event would fail the row.
        for (const char* name : neighbourCalls().of(context()))
            if (std::string(name).rfind("dl", 0) == 0) seen.emplace_back(name);
        EXPECT_EQ(seen, row.calls);
    }
    icdUnbindContext(&record_, &record_.drawable->boundContexts);
}

// After a resume the whole hardware state goes out again for the context
// the geometry restore answers, and for no other.
TEST_F(WindowHooks, ResumeReemitsTheStateOfTheContextTheRestoreAnswers) {
    HookOwnWindow();
    icdBindContext(&record_, &record_.drawable->boundContexts);
    struct Row {
        const char* answer;
        bool scripted;
        uint32_t unitsDirty;
    };
    const Row rows[] = {{"the context itself", false, 0xFF}, {"no context", true, 0}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.answer);
        // Unscripted, the restore answers the context it was given. Scripted with null it answers
        // none, and then the texture units must stay unmarked.
        dlRestoreAnswer() = {row.scripted, nullptr};
        context()->validation.sub.textureUnitsDirty = 0;
        SendMessageA(window_, WM_POWERBROADCAST, PBT_APMRESUMEAUTOMATIC, 0);
        EXPECT_EQ(context()->validation.sub.textureUnitsDirty, row.unitsDirty);
    }
    // The answer is shared by later tests, so the default is put back.
    dlRestoreAnswer() = {};
    icdUnbindContext(&record_, &record_.drawable->boundContexts);
}

// A thread that meets the driver first through a context's hooks gets a
// listed record: process detach finds its hook there.
TEST_F(WindowHooks, HookingThreadsRecordIsOnTheThreadList) {
    ASSERT_NE(Create(), nullptr);
    bool listed = false;
    std::thread t([&] {
        // Shows that the new thread starts without a record, so the one found after hooking was
        // made by the hooking itself.
        ASSERT_EQ(icdCurrentThreadRecord(), nullptr);
        ASSERT_TRUE(icdInstallWindowHooks(dc_));
        ThreadRecord* self = icdCurrentThreadRecord();
        ASSERT_NE(self, nullptr);
        // The list is a ring that closes at its head, which is no thread's record; the walk ends
        // on reaching the head again.
        for (ThreadRecord* r = icdProcess().threadList.next; r && r != &icdProcess().threadList; r = r->next)
            listed |= r == self;
        // Taken off the list before it is detached, so the list does not go on naming the record
        // of a thread that is about to end.
        icdUnlinkThreadRecord(self);
        EXPECT_TRUE(icdDetachThread(self));
    });
    t.join();
    EXPECT_TRUE(listed);
}

// Setting a pixel format on a window of another thread whose thread is
// hooked already makes the calling thread hear that window's messages; the
// caller's own window needs no record.
TEST_F(WindowHooks, PixelFormatOnAHookedThreadsWindowRegistersTheCaller) {
    std::mutex m;
    std::condition_variable changed;
    HWND other = 0;
    DWORD otherThread = 0;
    bool done = false;
    std::thread owner([&] {
        // A window belongs to the thread that creates it, which makes this one foreign to the
        // test's thread.
        HWND w = CreateWindowExA(0, "CtxTest", "", WS_POPUP, 0, 0, 64, 64, 0, 0, 0, nullptr);
        std::unique_lock<std::mutex> hold(m);
        other = w;
        otherThread = GetCurrentThreadId();
        changed.notify_all();
        // The owner has to stay alive until the checks are done, because its window goes when the
        // thread ends and only the owner may destroy it.
        changed.wait(hold, [&] { return done; });
        DestroyWindow(w);
    });
    {
        std::unique_lock<std::mutex> hold(m);
        // The condition is tested before waiting, so it does not matter if the owner has signalled
        // already.
        changed.wait(hold, [&] { return other != 0; });
    }
    constexpr HHOOK kHook = 77;
    constexpr uint32_t kFirstRenderer = 12345;
    constexpr HWND kFirstWindow = 0x999;
    {
        IcdDriverLock lock;
        // Makes the owner's thread count as hooked without a real hook, which is the condition for
        // the caller to be registered.
        icdAddHookRecord(otherThread, kFirstRenderer, kHook, kFirstWindow, nullptr, nullptr);
    }
    HDC dc = GetDC(other);
    EXPECT_TRUE(DrvSetPixelFormat(dc, 1));
    EXPECT_TRUE(DrvSetPixelFormat(dc_, 1));
    {
        IcdDriverLock lock;
        // The foreign window gave the caller one reference. Once that and the seeded entry are
        // removed the hook must be unknown, which proves that nothing else was added.
        EXPECT_EQ(icdRemoveHookRecord(kHook, GetCurrentThreadId(), other), 1);
        EXPECT_EQ(icdRemoveHookRecord(kHook, GetCurrentThreadId(), window_), 0) << "the own window is not recorded";
        EXPECT_EQ(icdRemoveHookRecord(kHook, kFirstRenderer, kFirstWindow), 1);
        EXPECT_FALSE(icdIsHookRecorded(kHook));
    }
    ReleaseDC(other, dc);
    {
        std::lock_guard<std::mutex> hold(m);
        // Changed under the mutex, so the owner cannot miss it between testing the condition and
        // going to sleep.
        done = true;
    }
    changed.notify_all();
    owner.join();
}

}  // namespace

namespace {

// Two monitors side by side: which of them a window covers follows its
// place on the desktop, while the drawable keeps a rectangle relative to
// its own monitor.
class TwoMonitorSplit : public hlxtest::ShellTest {
protected:
    // Static because it supplies the base constructor's argument, at a time when this object does
    // not exist yet.
    static platform::MachineConfig twoMonitors() {
        platform::MachineConfig c = platform::DefaultMachineConfig();
        c.displays.resize(2);
        return c;
    }
    TwoMonitorSplit() : ShellTest(twoMonitors()) {}
};

TEST_F(TwoMonitorSplit, MonitorsCoveredFollowTheWindowsDesktopPlace) {
    icdUnbindMonitorFunctions();
    struct Row {
        const char* what;
        int x, width;
        int32_t mask;
    };
    // The border between the monitors lies between 1200 and 1400. A window from 100 to 300 touches
    // only the first, one starting at 1400 only the second, and one from 1200 to 1400 crosses it,
    // which sets both bits.
    const Row rows[] = {
        {"primary", 100, 200, 0x1},
        {"secondary", 1400, 200, 0x2},
        {"across both", 1200, 200, 0x3},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        HWND window = CreateWindowExA(0, "glshell", "w", 0, row.x, 100, row.width, 200, 0, 0, 0, nullptr);
        ASSERT_NE(window, 0u);
        auto record = std::make_unique<DrawableRecord>();
        DrawableBuffer primary{}, secondary{};
        record->window = window;
        // Two separate buffers, so the pointer chosen as front tells which monitor was picked.
        record->priv.frontPrimary = &primary;
        record->priv.frontSecondary = &secondary;
        POINT origin{0, 0};
        RECT client{};
        ASSERT_TRUE(ClientToScreen(window, &origin));
        ASSERT_TRUE(GetClientRect(window, &client));
        LONG mx = 0, my = 0;
        icdMonitorOrigin(window, &mx, &my);
        // The client area's desktop position less its monitor's origin. On the second monitor this
        // rectangle no longer says where the window is on the desktop, so the mask has to be
        // worked out from the window itself.
        record->windowRect = RECT{origin.x - mx, origin.y - my, origin.x - mx + client.right,
                                  origin.y - my + client.bottom};
        EXPECT_EQ(icdUpdateMonitorSplit(record.get()), row.mask);
        // The secondary buffer is the front only for a window wholly on the second monitor; one
        // that crosses the border keeps the primary.
        EXPECT_EQ(record->priv.front, row.mask == 0x2 ? &secondary : &primary);
        DestroyWindow(window);
    }
}

}  // namespace
