// The run time's thread start and the kernel's critical sections.
#include <gtest/gtest.h>

#include <atomic>

#include "platform/core/win32.h"
#include "platform/kernel/crt_thread.h"
#include "platform/kernel/module_ex.h"
#include "platform/testing/test_machine.h"

namespace {

// Lives on the stack of the process body and reaches the second thread by pointer, so the body
// waits for `done` before it lets the struct go.
struct Shared {
    CRITICAL_SECTION section;
    HANDLE done;
    uint32_t pid = 0;
    int32_t counter = 0;
};

TEST(CrtThread, RunsInTheCallersProcessAndClosesItsOwnHandle) {
    platform::testing::TestMachine machine;
    platform::testing::TestProcess app("C:\\apps\\threads.exe");
    app.run([] {
        Shared s;
        s.done = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        const uintptr_t h = _beginthread(
            [](void* p) {
                auto* shared = static_cast<Shared*>(p);
                shared->pid = GetCurrentProcessId();
                // Set last, so `pid` is already written when the waiting thread wakes.
                SetEvent(shared->done);
            },
            0, &s);
        // _beginthread reports failure as -1, which is ~uintptr_t{0} in an unsigned handle, so a
        // test against 0 would miss it.
        ASSERT_NE(h, ~uintptr_t{0});
        ASSERT_EQ(WaitForSingleObject(s.done, 5000), WAIT_OBJECT_0);
        EXPECT_EQ(s.pid, GetCurrentProcessId());
        // The run time closes the handle once the routine has returned.
        bool closed = false;
        // `done` is set before the routine returns, so the handle may still be open here. Up to
        // 500 polls 10 ms apart allow about five seconds.
        for (int i = 0; i < 500 && !closed; ++i) {
            // A zero timeout makes the wait a probe: an open handle gives signalled or timeout, a
            // closed one WAIT_FAILED.
            closed = WaitForSingleObject(static_cast<HANDLE>(h), 0) == WAIT_FAILED;
            if (!closed) Sleep(10);
        }
        EXPECT_TRUE(closed);
        EXPECT_EQ(_beginthread(nullptr, 0, nullptr), ~uintptr_t{0});
        CloseHandle(s.done);
    });
}

TEST(CrtThread, CriticalSectionsExcludeOtherThreadsAndNest) {
    platform::testing::TestMachine machine;
    platform::testing::TestProcess app("C:\\apps\\threads.exe");
    app.run([] {
        Shared s;
        InitializeCriticalSection(&s.section);
        s.done = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        EnterCriticalSection(&s.section);
        EnterCriticalSection(&s.section);  // the owner may enter again
        _beginthread(
            [](void* p) {
                auto* shared = static_cast<Shared*>(p);
                EnterCriticalSection(&shared->section);
                shared->counter = 2;
                LeaveCriticalSection(&shared->section);
                SetEvent(shared->done);
            },
            0, &s);
        // Written while this thread owns the section, so the 2 can land only after both leaves.
        s.counter = 1;
        Sleep(50);
        EXPECT_EQ(s.counter, 1) << "the other thread waits while the section is held";
        LeaveCriticalSection(&s.section);
        Sleep(50);
        EXPECT_EQ(s.counter, 1) << "one Leave of two keeps it held";
        LeaveCriticalSection(&s.section);
        ASSERT_EQ(WaitForSingleObject(s.done, 5000), WAIT_OBJECT_0);
        EXPECT_EQ(s.counter, 2);
        // The other thread sets `done` after its own leave, so nobody uses the section by now.
        DeleteCriticalSection(&s.section);
        CloseHandle(s.done);
    });
}

TEST(LoadLibraryEx, LoadsAsLoadLibraryDoesAndRefusesAFile) {
    platform::testing::TestMachine machine;
    platform::testing::TestProcess app("C:\\apps\\threads.exe");
    app.run([] {
        const HMODULE m = LoadLibraryExA("hlxtestdll.drv", 0, 0);
        ASSERT_NE(m, 0u);
        // The name without its extension finds the same module, and this second load needs its own
        // FreeLibrary.
        EXPECT_EQ(m, LoadLibraryA("hlxtestdll"));
        FreeLibrary(m);
        FreeLibrary(m);
        // The second argument is the file handle, which has to be zero.
        EXPECT_EQ(LoadLibraryExA("hlxtestdll", 5, 0), 0u);
        EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
        EXPECT_EQ(LoadLibraryExA("nosuchmodule", 0, 0), 0u);
    });
}

}  // namespace
