/*
 * Exercises the platform layer's Win32-style calls for threads, processes, handles and system
 * information. A TestProcess supplies a separate process id: code passed to its run acts as that
 * process and owns the handles it makes there, while code outside run acts as the test's own
 * process. HookLog collects thread events through global hooks; a test calls get, sets watchedPid
 * before it creates a thread, waits for the thread, then takes the events and sets the pid back to
 * 0. The system information tests build a TestMachine and compare what the calls report with its
 * configuration.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/handles.h"
#include "platform/core/win32.h"
#include "platform/testing/test_machine.h"

using namespace platform;
using platform::testing::TestMachine;
using platform::testing::TestProcess;

namespace {

// Records the thread hooks that fire for one watched process, in order.
struct HookLog {
    // Guards events only. The pid test in add and note happens before the lock is taken, which is
    // why watchedPid is atomic: a test sets it while hooks may run on other threads.
    std::mutex lock;
    std::atomic<uint32_t> watchedPid{0};
    std::vector<std::string> events;

    // The static initialiser runs once even if several threads arrive together, so the two hooks
    // are registered a single time. The log is never deleted, because the hooks keep a raw pointer
    // to it and may fire until the program exits. A test must call this before creating the thread
    // it wants recorded, or the start event is missed.
    static HookLog& get() {
        static HookLog* log = [] {
            auto* l = new HookLog();
            AddThreadStartHook([l](uint32_t pid, uint32_t tid) { l->add(pid, "start", tid); });
            AddThreadExitHook([l](uint32_t pid, uint32_t tid) { l->add(pid, "exit", tid); });
            return l;
        }();
        return *log;
    }
    // Runs for threads of whatever process the hooks report and drops those of other pids, so the
    // expected lists hold just the watched process's events.
    void add(uint32_t pid, const char* what, uint32_t tid) {
        if (pid != watchedPid) return;
        std::lock_guard<std::mutex> g(lock);
        events.push_back(std::string(what) + " " + std::to_string(tid));
    }
    // Called from inside a routine rather than by a hook, so it asks for the current pid itself.
    // This puts the routine's own step in the same ordered list as the hook events.
    void note(const std::string& what) {
        if (CurrentPid() != watchedPid) return;
        std::lock_guard<std::mutex> g(lock);
        events.push_back(what);
    }
    // Moves the list out while the lock is still held, which leaves events empty, so the next take
    // returns only what was added since.
    std::vector<std::string> take() {
        std::lock_guard<std::mutex> g(lock);
        return std::move(events);
    }
};

// Shared between a test and its thread without a lock: the creator fills release and code before
// the thread starts and reads pid and tid back after waiting for its end. It sits on the creator's
// stack, so it has to outlive the thread.
struct RoutineRecord {
    DWORD pid = 0;
    DWORD tid = 0;
    HANDLE release = 0;  // the routine waits for this event when set
    DWORD code = 0;
};

// Stores the ids before it waits on release, so a blocked routine has already filled in pid and
// tid. The returned code becomes the thread's exit code.
DWORD recordingRoutine(LPVOID parameter) {
    auto* r = static_cast<RoutineRecord*>(parameter);
    r->pid = GetCurrentProcessId();
    r->tid = GetCurrentThreadId();
    HookLog::get().note("routine");
    if (r->release) WaitForSingleObject(r->release, INFINITE);
    return r->code;
}

// Leaves through ExitThread instead of returning, and makes no note, so the log of such a thread
// has just the start and exit events.
DWORD exitingRoutine(LPVOID parameter) {
    ExitThread(*static_cast<DWORD*>(parameter));
}

// ---- Threads --------------------------------------------------------------

TEST(Threads, CreateThreadRunsInTheCallingProcessAndReportsItsExitCode) {
    TestProcess p;
    p.run([&] {
        // Manual-reset and not yet signalled: it holds the routine in its wait, so the checks for
        // a running thread don't depend on timing.
        HANDLE release = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        RoutineRecord r{0, 0, release, 0xC0DE};
        DWORD tid = 0;
        HANDLE t = CreateThread(nullptr, 0, recordingRoutine, &r, 0, &tid);
        ASSERT_NE(t, 0u);
        EXPECT_NE(tid, 0u);
        DWORD code = 0;
        // The routine is blocked on release, so this short wait has to run out, and the exit code
        // read next is still the placeholder for a running thread.
        EXPECT_EQ(WaitForSingleObject(t, 10), WAIT_TIMEOUT);
        ASSERT_TRUE(GetExitCodeThread(t, &code));
        EXPECT_EQ(code, STILL_ACTIVE);

        SetEvent(release);
        ASSERT_EQ(WaitForSingleObject(t, 5000), WAIT_OBJECT_0);
        ASSERT_TRUE(GetExitCodeThread(t, &code));
        EXPECT_EQ(code, 0xC0DEu);
        // Safe to read without a lock now, as the wait above has seen the thread end. The new
        // thread must carry the pid of the process that called CreateThread.
        EXPECT_EQ(r.pid, p.pid());
        EXPECT_EQ(r.tid, tid);
        EXPECT_NE(tid, GetCurrentThreadId());
        EXPECT_TRUE(CloseHandle(t));
        EXPECT_TRUE(CloseHandle(release));
    });
    // Both handles were closed inside run, so a count above 0 would mean that starting or ending
    // the thread left a handle behind in the process.
    EXPECT_EQ(HandleCountOf(p.pid()), 0u);
}

TEST(Threads, HooksRunAroundTheRoutineAndBeforeTheHandleIsSignalled) {
    HookLog& log = HookLog::get();
    TestProcess p;
    // Has to be set before the thread is created, since the start hook compares against it at that
    // moment.
    log.watchedPid = p.pid();
    p.run([&] {
        RoutineRecord r;
        DWORD tid = 0;
        HANDLE t = CreateThread(nullptr, 0, recordingRoutine, &r, 0, &tid);
        ASSERT_EQ(WaitForSingleObject(t, 5000), WAIT_OBJECT_0);
        // Read at once: the exit hooks must already have run.
        std::vector<std::string> expected = {"start " + std::to_string(tid), "routine",
                                             "exit " + std::to_string(tid)};
        EXPECT_EQ(log.take(), expected);
        CloseHandle(t);
    });
    // Stops the recording, so that threads of later tests add no events.
    log.watchedPid = 0;
}

TEST(Threads, SuspendedThreadStartsOnResume) {
    TestProcess p;
    p.run([&] {
        RoutineRecord r;
        r.code = 3;
        HANDLE t = CreateThread(nullptr, 0, recordingRoutine, &r, CREATE_SUSPENDED, nullptr);
        ASSERT_NE(t, 0u);
        // A suspended thread must not signal its handle. The wait also gives a thread that was
        // wrongly started time to show itself in r.tid.
        EXPECT_EQ(WaitForSingleObject(t, 20), WAIT_TIMEOUT);
        EXPECT_EQ(r.tid, 0u);  // the routine has not run
        // ResumeThread returns the suspend count from before the call: 1 here, which drops to 0
        // and lets the thread run.
        EXPECT_EQ(ResumeThread(t), 1u);
        ASSERT_EQ(WaitForSingleObject(t, 5000), WAIT_OBJECT_0);
        // A thread that has ended still has a valid handle, so this gives the count 0 and not the
        // failure value 0xFFFFFFFF.
        EXPECT_EQ(ResumeThread(t), 0u);
        DWORD code = 0;
        GetExitCodeThread(t, &code);
        EXPECT_EQ(code, 3u);
        CloseHandle(t);
    });
}

TEST(Threads, ExitThreadEndsTheThreadWithItsCode) {
    HookLog& log = HookLog::get();
    TestProcess p;
    log.watchedPid = p.pid();
    p.run([&] {
        DWORD code = 77;
        DWORD tid = 0;
        HANDLE t = CreateThread(nullptr, 0, exitingRoutine, &code, 0, &tid);
        ASSERT_EQ(WaitForSingleObject(t, 5000), WAIT_OBJECT_0);
        DWORD got = 0;
        ASSERT_TRUE(GetExitCodeThread(t, &got));
        EXPECT_EQ(got, 77u);
        // The exit hook must run on the ExitThread path too, just as it does when a routine
        // returns.
        EXPECT_EQ(log.take(), (std::vector<std::string>{"start " + std::to_string(tid), "exit " + std::to_string(tid)}));
        CloseHandle(t);
    });
    log.watchedPid = 0;
}

TEST(Threads, AnyThreadsHandleIsSignalledWhenItEnds) {
    // A thread not made by CreateThread gets a real handle to itself through
    // DuplicateHandle, and through OpenThread by id.
    HANDLE dup = 0, opened = 0;
    // GetCurrentThread gives a pseudo-handle that means whichever thread uses it, so passing it
    // out would name the wrong thread. Duplicating it here, on the thread itself, makes a handle
    // that others can wait on.
    std::thread t([&] {
        ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &dup, 0, FALSE,
                                    DUPLICATE_SAME_ACCESS));
        opened = OpenThread(SYNCHRONIZE, FALSE, GetCurrentThreadId());
        DWORD code = 0;
        EXPECT_TRUE(GetExitCodeThread(GetCurrentThread(), &code));
        EXPECT_EQ(code, STILL_ACTIVE);
        // The thread is asking about itself, so it is still running and a zero timeout must expire
        // at once.
        EXPECT_EQ(WaitForSingleObject(dup, 0), WAIT_TIMEOUT);
    });
    t.join();
    ASSERT_NE(dup, 0u);
    ASSERT_NE(opened, 0u);
    // A zero timeout is enough: by the time join returns, the thread's object must already be
    // signalled, through both handles.
    EXPECT_EQ(WaitForSingleObject(dup, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(opened, 0), WAIT_OBJECT_0);
    // Starts as a value that differs from the expected 0, so a call that writes nothing can't
    // pass. A thread that ends without giving a code reports 0.
    DWORD code = STILL_ACTIVE;
    GetExitCodeThread(dup, &code);
    EXPECT_EQ(code, 0u);
    CloseHandle(dup);
    CloseHandle(opened);
}

TEST(Threads, BadArgumentsAreRefused) {
    SetLastError(0);
    EXPECT_EQ(CreateThread(nullptr, 0, nullptr, nullptr, 0, nullptr), 0u);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    DWORD code = 0;
    EXPECT_FALSE(GetExitCodeThread(0x1234, &code));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    // 0xFFFFFFFF is how ResumeThread reports failure; 0 would be a valid suspend count.
    EXPECT_EQ(ResumeThread(0x1234), 0xFFFFFFFFu);
    // A live handle of the wrong kind: both exit code calls must check the type of the object, not
    // only that the handle exists.
    HANDLE e = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    EXPECT_FALSE(GetExitCodeThread(e, &code));  // not a thread
    EXPECT_FALSE(GetExitCodeProcess(e, &code));
    CloseHandle(e);
}

// ---- Processes and handles ------------------------------------------------

TEST(Processes, HandleIsSignalledWhenTheProcessEnds) {
    TestProcess child;
    HANDLE h = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_INFORMATION, FALSE, child.pid());
    ASSERT_NE(h, 0u);
    DWORD code = 0;
    EXPECT_EQ(WaitForSingleObject(h, 0), WAIT_TIMEOUT);
    ASSERT_TRUE(GetExitCodeProcess(h, &code));
    EXPECT_EQ(code, STILL_ACTIVE);

    // Starts as a value no wait returns, so a waiter that stored nothing would be noticed.
    std::atomic<DWORD> result{0xDEAD};
    // The process may end before or after this thread starts to wait. Both orders must give
    // WAIT_OBJECT_0, so the test needs no sleep.
    std::thread waiter([&] { result = WaitForSingleObject(h, 5000); });
    child.end(42);
    waiter.join();
    EXPECT_EQ(result, WAIT_OBJECT_0);
    ASSERT_TRUE(GetExitCodeProcess(h, &code));
    EXPECT_EQ(code, 42u);
    // The handle keeps the ended process's object, so it can be opened again.
    HANDLE again = OpenProcess(SYNCHRONIZE, FALSE, child.pid());
    EXPECT_NE(again, 0u);
    CloseHandle(again);
    CloseHandle(h);
    // With the last handle closed the ended process's object is gone, and its id is treated like
    // one that never existed.
    SetLastError(0);
    EXPECT_EQ(OpenProcess(SYNCHRONIZE, FALSE, child.pid()), 0u);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(OpenProcess(SYNCHRONIZE, FALSE, 0), 0u);
    EXPECT_EQ(OpenProcess(SYNCHRONIZE, FALSE, 0x7FFFFFF0), 0u);
}

TEST(Processes, TerminateProcessRunsItsCleanUpsOnce) {
    TestProcess victim;
    HANDLE leftOpen = 0;
    // Left open on purpose, so that termination has a handle to clean up.
    victim.run([&] { leftOpen = CreateEventA(nullptr, TRUE, FALSE, nullptr); });
    // Opened by the test's process, not the victim, so it survives the closing of the victim's
    // handles and can still be used to read the exit code.
    HANDLE h = OpenProcess(PROCESS_TERMINATE, FALSE, victim.pid());
    ASSERT_TRUE(TerminateProcess(h, 5));
    EXPECT_FALSE(ProcessAlive(victim.pid()));
    EXPECT_EQ(HandleCountOf(victim.pid()), 0u);  // its handles were closed
    DWORD code = 0;
    GetExitCodeProcess(h, &code);
    EXPECT_EQ(code, 5u);
    SetLastError(0);
    // A process ends once: the second call is refused with ERROR_ACCESS_DENIED instead of running
    // the clean-up again.
    EXPECT_FALSE(TerminateProcess(h, 6));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    CloseHandle(h);
    (void)leftOpen;
}

TEST(Handles, PseudoHandlesNameTheCaller) {
    // Both names share one value, so a failed call that returned INVALID_HANDLE_VALUE looks the
    // same as the current process.
    EXPECT_EQ(GetCurrentProcess(), 0xFFFFFFFFu);
    EXPECT_EQ(GetCurrentProcess(), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetCurrentThread(), 0xFFFFFFFEu);
    EXPECT_EQ(GetCurrentProcessId(), CurrentPid());
    EXPECT_EQ(GetCurrentThreadId(), CurrentTid());
    EXPECT_EQ(WaitForSingleObject(GetCurrentProcess(), 0), WAIT_TIMEOUT);
    DWORD code = 0;
    ASSERT_TRUE(GetExitCodeProcess(GetCurrentProcess(), &code));
    EXPECT_EQ(code, STILL_ACTIVE);
    EXPECT_TRUE(CloseHandle(GetCurrentProcess()));  // closing a pseudo-handle does nothing
    EXPECT_TRUE(CloseHandle(GetCurrentThread()));
    // Repeats the earlier wait to show that closing the pseudo-handle left it working.
    EXPECT_EQ(WaitForSingleObject(GetCurrentProcess(), 0), WAIT_TIMEOUT);
}

TEST(Handles, CloseHandleRefusesWhatItDoesNotOwn) {
    TestProcess other;
    HANDLE foreign = 0;
    other.run([&] { foreign = CreateEventA(nullptr, TRUE, FALSE, nullptr); });
    HANDLE mine = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    ASSERT_TRUE(CloseHandle(mine));
    const struct {
        const char* what;
        HANDLE h;
    } kCases[] = {{"closed twice", mine}, {"zero", 0}, {"made up", 0x5678}, {"another process's", foreign}};
    // The last error is reset for each case, so an error left by the case before can't satisfy the
    // check.
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        SetLastError(0);
        EXPECT_FALSE(CloseHandle(c.h));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    }
    // The owner can still close it, which shows that the refused attempt from outside left the
    // handle open.
    other.run([&] { EXPECT_TRUE(CloseHandle(foreign)); });
}

TEST(Handles, DuplicateHandleGivesTheTargetProcessItsOwnHandle) {
    TestProcess source, target;
    HANDLE original = 0, toTarget = 0;
    HANDLE targetProcess = 0;
    source.run([&] {
        targetProcess = OpenProcess(PROCESS_DUP_HANDLE, FALSE, target.pid());
        original = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        // Three processes' views meet here: source is the caller, target receives the new handle,
        // and the close flag ends the original. An ASSERT in a lambda returns from the lambda
        // alone, so toTarget is checked again after run.
        ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), original, targetProcess, &toTarget, 0, FALSE,
                                    DUPLICATE_SAME_ACCESS | DUPLICATE_CLOSE_SOURCE));
    });
    ASSERT_NE(toTarget, 0u);
    EXPECT_EQ(HandleOwner(toTarget), target.pid());
    // The one handle left is targetProcess, which the source opened and did not close.
    EXPECT_EQ(HandleCountOf(source.pid()), 1u);  // the source's event handle was closed
    target.run([&] {
        EXPECT_TRUE(SetEvent(toTarget));
        EXPECT_EQ(WaitForSingleObject(toTarget, 0), WAIT_OBJECT_0);
    });
    SetLastError(0);
    EXPECT_EQ(WaitForSingleObject(toTarget, 0), WAIT_FAILED);  // not the caller's handle
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

// ---- System information ---------------------------------------------------

struct VersionCase {
    OsClass os;
    DWORD major, minor, buildWord, platformId;
    const char* csd;
};
// Every row is tried with servicePack = 3, yet only Win2000 and WinXP show it: NT4 reports 6 and
// the 9x rows an empty string.
constexpr VersionCase kVersions[] = {
    {OsClass::Win95, 4, 0, 0x040003B6, VER_PLATFORM_WIN32_WINDOWS, ""},
    {OsClass::Win98, 4, 10, 0x040A07CE, VER_PLATFORM_WIN32_WINDOWS, ""},
    {OsClass::WinMe, 4, 90, 0x045A0BB8, VER_PLATFORM_WIN32_WINDOWS, ""},
    {OsClass::NT4, 4, 0, 1381, VER_PLATFORM_WIN32_NT, "Service Pack 6"},
    {OsClass::Win2000, 5, 0, 2195, VER_PLATFORM_WIN32_NT, "Service Pack 3"},
    {OsClass::WinXP, 5, 1, 2600, VER_PLATFORM_WIN32_NT, "Service Pack 3"},
};

TEST(SystemInfo, VersionFollowsTheMachinesOsClass) {
    for (const auto& c : kVersions) {
        SCOPED_TRACE(OsClassName(c.os));
        MachineConfig config = DefaultMachineConfig();
        config.os = c.os;
        config.servicePack = 3;
        TestMachine m(config);

        OSVERSIONINFOA info;
        // Filled with a non-zero pattern, so a field the call forgets to write differs from the
        // expected value. The size must be set afterwards, as the call reads it to learn which
        // form it was given.
        std::memset(&info, 0xCC, sizeof info);
        info.dwOSVersionInfoSize = sizeof info;
        ASSERT_TRUE(GetVersionExA(&info));
        EXPECT_EQ(info.dwMajorVersion, c.major);
        EXPECT_EQ(info.dwMinorVersion, c.minor);
        EXPECT_EQ(info.dwBuildNumber, c.buildWord);
        EXPECT_EQ(info.dwPlatformId, c.platformId);
        EXPECT_STREQ(info.szCSDVersion, c.csd);

        // The extended form is accepted for NT classes alone; the others refuse its size as if the
        // buffer were wrong.
        OSVERSIONINFOEXA ex{};
        ex.dwOSVersionInfoSize = sizeof ex;
        bool nt = c.platformId == VER_PLATFORM_WIN32_NT;
        EXPECT_EQ(GetVersionExA(reinterpret_cast<OSVERSIONINFOA*>(&ex)), nt ? TRUE : FALSE);
        if (nt) {
            EXPECT_EQ(ex.wServicePackMajor, c.os == OsClass::NT4 ? 6 : 3);
            EXPECT_EQ(ex.wProductType, VER_NT_WORKSTATION);
            EXPECT_EQ(ex.dwMinorVersion, c.minor);
        } else {
            EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
        }

        // The low byte is the major version and the next one the minor, so 5.1 gives 0x0105 in the
        // low word. The top bit is set when the system is not NT.
        DWORD v = GetVersion();
        EXPECT_EQ(v & 0xFF, c.major);
        EXPECT_EQ((v >> 8) & 0xFF, c.minor);
        EXPECT_EQ((v & 0x80000000u) != 0, !nt);
    }
}

TEST(SystemInfo, VersionRefusesWrongSizesAndCanBeMadeToFail) {
    TestMachine m;
    // One byte short of the plain form, a size between the plain and the extended form, and the
    // two extremes: a size has to match exactly, not merely be large enough.
    const DWORD kSizes[] = {0, sizeof(OSVERSIONINFOA) - 1, sizeof(OSVERSIONINFOA) + 4, 0xFFFFFFFF};
    for (DWORD size : kSizes) {
        SCOPED_TRACE(size);
        OSVERSIONINFOEXA info{};
        info.dwOSVersionInfoSize = size;
        SetLastError(0);
        EXPECT_FALSE(GetVersionExA(reinterpret_cast<OSVERSIONINFOA*>(&info)));
        EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
        EXPECT_EQ(info.dwMajorVersion, 0u);  // nothing written
    }
    // config() gives access to the live machine, so the change applies to the next call without
    // building a new one.
    m.config().getVersionFails = true;
    OSVERSIONINFOA info{};
    info.dwOSVersionInfoSize = sizeof info;
    EXPECT_FALSE(GetVersionExA(&info));
    EXPECT_NE(GetLastError(), 0u);
    EXPECT_FALSE(GetVersionExA(nullptr));
}

TEST(SystemInfo, MemoryStatusComesFromTheMachine) {
    TestMachine m;
    struct Case {
        uint64_t physical;
        DWORD reportedTotal;
    };
    // 64 MB and 128 MB fit in a DWORD and come back unchanged. 8 GB is 0x200000000, too big for 32
    // bits, so the old call reports the highest value, 0xFFFFFFFF.
    constexpr Case kCases[] = {{64ull << 20, 64u << 20}, {128ull << 20, 0x8000000}, {8ull << 30, 0xFFFFFFFF}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.physical);
        m.config().physicalMemory = c.physical;
        MEMORYSTATUS s;
        std::memset(&s, 0xCC, sizeof s);
        GlobalMemoryStatus(&s);
        // This call fills in dwLength itself. The Ex form below works the other way round: the
        // caller must set it first, and a wrong length is refused.
        EXPECT_EQ(s.dwLength, sizeof s);
        EXPECT_EQ(s.dwTotalPhys, c.reportedTotal);
        EXPECT_LE(s.dwAvailPhys, s.dwTotalPhys);
        EXPECT_LE(s.dwAvailVirtual, s.dwTotalVirtual);
        EXPECT_LE(s.dwMemoryLoad, 100u);

        MEMORYSTATUSEX ex{};
        ex.dwLength = sizeof ex;
        ASSERT_TRUE(GlobalMemoryStatusEx(&ex));
        EXPECT_EQ(ex.ullTotalPhys, c.physical);  // the wide form does not clamp
    }
    MEMORYSTATUSEX bad{};
    bad.dwLength = sizeof(MEMORYSTATUS);
    EXPECT_FALSE(GlobalMemoryStatusEx(&bad));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST(SystemInfo, ProcessorsAndGranularity) {
    TestMachine m;
    m.config().processorCount = 4;
    SYSTEM_INFO info;
    std::memset(&info, 0xCC, sizeof info);
    GetSystemInfo(&info);
    EXPECT_EQ(info.dwNumberOfProcessors, 4u);
    // One bit per processor from bit 0 up: four processors give (1 << 4) - 1 = 0xF.
    EXPECT_EQ(info.dwActiveProcessorMask, 0xFu);
    EXPECT_EQ(info.dwPageSize, 4096u);
    EXPECT_EQ(info.dwAllocationGranularity, 65536u);
    EXPECT_EQ(info.wProcessorArchitecture, PROCESSOR_ARCHITECTURE_INTEL);
}

}  // namespace
