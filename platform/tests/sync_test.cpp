/*
 * Exercises the Win32 synchronisation calls and their kernel-mode forms: named objects, events,
 * waits, mutexes, semaphores, interlocked operations, thread-local slots and clocks. Tests that
 * must signal a blocked thread first poll waitersOn through eventually until the object lists that
 * thread, and only then signal, so the result does not hang on how fast a thread starts. Waiters
 * packs this pattern for a group of threads, and Owned closes the handles at the end of a scope.
 * Where it matters which process holds a handle or a slot, the steps run inside TestProcess::run.
 * Many failure checks set the last error to a known value first, so that a stale one cannot pass
 * for the result.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include "platform/core/handles.h"
#include "platform/core/win32.h"
#include "platform/testing/test_machine.h"

using namespace platform;
using platform::testing::TestProcess;

namespace {

// Closes a handle at the end of a scope.
struct Owned {
    // Zero means there is nothing to close. A test that closes the handle early must set this to
    // 0, or the destructor closes the same value a second time.
    HANDLE h = 0;
    explicit Owned(HANDLE handle) : h(handle) {}
    ~Owned() {
        if (h) CloseHandle(h);
    }
    // A copy would hold the same handle and close it twice.
    Owned(const Owned&) = delete;
    Owned& operator=(const Owned&) = delete;
    // Lets an Owned be passed to the Win32 calls and be listed in a HANDLE array; ownership stays
    // here.
    operator HANDLE() const { return h; }
};

// Polls `done` for up to five seconds; the waits themselves never poll, only
// the tests do, to learn when other threads have reached a wait.
bool eventually(const std::function<bool()>& done) {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // The condition is tested before the clock, so one that already holds returns true without any
    // sleep.
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Number of calls now blocked on the object behind `h`.
size_t waitersOn(HANDLE h) {
    KObjectRef o = HandleLookup(h, ObjectType::Any);
    // A handle that cannot be resolved and an object that cannot be waited on both end as a null
    // pointer here and count as 0 waiters.
    auto* w = dynamic_cast<Waitable*>(o.get());
    size_t n = 0;
    // Other threads enter and leave the list while this runs, so its size is read under the wait
    // lock. The reference in o keeps the object alive meanwhile.
    if (w) WithWaitLock([&] { n = w->waiters.size(); });
    return n;
}

// Starts `count` threads that each wait once on `h` and count the successful
// waits; returns once all of them are blocked. The bound only keeps a broken
// wait from hanging the test.
struct Waiters {
    std::atomic<int> woken{0};
    // These threads use woken through the captured this, so the object must stay where it is until
    // they are joined.
    std::vector<std::thread> threads;
    Waiters(HANDLE h, int count) {
        for (int i = 0; i < count; ++i)
            threads.emplace_back([this, h] {
                // A wait that times out or reports an abandoned mutex is not counted.
                if (WaitForSingleObject(h, 5000) == WAIT_OBJECT_0) ++woken;
            });
        // A count of 0 passes at once. EXPECT is used because the ASSERT macros return from the
        // function, which a constructor does not allow.
        EXPECT_TRUE(eventually([&] { return waitersOn(h) == static_cast<size_t>(count); }));
    }
    void join() {
        for (auto& t : threads) t.join();
        // Emptying the list lets join() be called again, as the destructor does after a test has
        // joined by itself.
        threads.clear();
    }
    // Destroying a std::thread that was not joined ends the program, so a test that leaves early
    // through an ASSERT still has to pass here.
    ~Waiters() { join(); }
};

// ---- Named objects --------------------------------------------------------

TEST(NamedObjects, SecondCreateOpensTheSameObjectAcrossProcesses) {
    TestProcess a, b;
    HANDLE ha = 0, hb = 0;
    a.run([&] {
        // A non-zero start value shows that creating a new named object clears the last error; the
        // second creator tells "new" from "existing" by it.
        SetLastError(1234);
        ha = CreateEventA(nullptr, FALSE, FALSE, "KVL_EVENT");
        ASSERT_NE(ha, 0u);
        EXPECT_EQ(GetLastError(), 0u);
    });
    b.run([&] {
        hb = CreateEventA(nullptr, TRUE, TRUE, "KVL_EVENT");  // the existing object's settings win
        ASSERT_NE(hb, 0u);
        EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
        EXPECT_NE(hb, ha);
    });
    a.run([&] { EXPECT_TRUE(SetEvent(ha)); });
    b.run([&] {
        // One signal is good for one wait. Had the second call's manual-reset argument been
        // applied, the next wait would succeed as well.
        EXPECT_EQ(WaitForSingleObject(hb, 0), WAIT_OBJECT_0);
        EXPECT_EQ(WaitForSingleObject(hb, 0), WAIT_TIMEOUT);  // auto-reset, not signalled
    });
}

TEST(NamedObjects, NameHeldByAnotherTypeIsRefused) {
    Owned event(CreateEventA(nullptr, TRUE, FALSE, "sync_test.typed"));
    ASSERT_NE(event.h, 0u);
    struct Case {
        const char* what;
        std::function<HANDLE()> call;
        DWORD error;
    };
    // The name exists but belongs to an event, so creating or opening it as another type gives
    // ERROR_INVALID_HANDLE. A missing name, a null name and one of 300 characters each have an
    // error of their own.
    const Case cases[] = {
        {"CreateMutexA", [] { return CreateMutexA(nullptr, FALSE, "sync_test.typed"); }, ERROR_INVALID_HANDLE},
        {"CreateSemaphoreA", [] { return CreateSemaphoreA(nullptr, 0, 1, "sync_test.typed"); }, ERROR_INVALID_HANDLE},
        {"OpenMutexA", [] { return OpenMutexA(SYNCHRONIZE, FALSE, "sync_test.typed"); }, ERROR_INVALID_HANDLE},
        {"OpenSemaphoreA", [] { return OpenSemaphoreA(SYNCHRONIZE, FALSE, "sync_test.typed"); }, ERROR_INVALID_HANDLE},
        {"OpenEventA missing", [] { return OpenEventA(SYNCHRONIZE, FALSE, "sync_test.none"); }, ERROR_FILE_NOT_FOUND},
        {"OpenEventA no name", [] { return OpenEventA(SYNCHRONIZE, FALSE, nullptr); }, ERROR_INVALID_PARAMETER},
        {"CreateEventA long name", [] { return CreateEventA(nullptr, 0, 0, std::string(300, 'n').c_str()); },
         ERROR_FILENAME_EXCED_RANGE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SetLastError(0);
        EXPECT_EQ(c.call(), 0u);
        EXPECT_EQ(GetLastError(), c.error);
    }
}

TEST(NamedObjects, NameLastsWhileSomeHandleRefersToIt) {
    HANDLE first = CreateMutexA(nullptr, FALSE, "sync_test.lifetime");
    Owned second(OpenMutexA(SYNCHRONIZE, FALSE, "Global\\sync_test.lifetime"));  // one session: same name
    ASSERT_NE(second.h, 0u);
    // The creator's handle goes first. The second handle alone must keep the name alive for the
    // next open.
    ASSERT_TRUE(CloseHandle(first));
    Owned third(OpenMutexA(SYNCHRONIZE, FALSE, "sync_test.lifetime"));
    EXPECT_NE(third.h, 0u);
    CloseHandle(second.h);
    second.h = 0;
    CloseHandle(third.h);
    third.h = 0;
    SetLastError(0);
    // No handle is left now, so the name has gone with the object.
    EXPECT_EQ(OpenMutexA(SYNCHRONIZE, FALSE, "sync_test.lifetime"), 0u);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    // The name is free for a new object of any type.
    Owned event(CreateEventA(nullptr, FALSE, FALSE, "sync_test.lifetime"));
    EXPECT_NE(event.h, 0u);
    EXPECT_EQ(GetLastError(), 0u);
}

// ---- Events ---------------------------------------------------------------

TEST(Events, AutoResetWakesExactlyOneWaiter) {
    Owned e(CreateEventA(nullptr, FALSE, FALSE, nullptr));
    Waiters w(e, 4);
    ASSERT_TRUE(SetEvent(e));
    // Four threads are blocked at this point, and one signal may release just one of them.
    ASSERT_TRUE(eventually([&] { return w.woken == 1; }));
    // Gives a wrong second wake the time to show before the count is read again.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(w.woken, 1);
    EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_TIMEOUT);  // the one wake consumed the signal
    // Each signal has to be handed to a blocked thread straight away. If it only set a flag,
    // signals sent this quickly could merge into one and leave waiters behind.
    for (int i = 0; i < 3; ++i) SetEvent(e);
    w.join();
    EXPECT_EQ(w.woken, 4);
}

TEST(Events, ManualResetWakesAllAndStaysSignalledUntilReset) {
    Owned e(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    {
        Waiters w(e, 3);
        ASSERT_TRUE(SetEvent(e));
        // All three threads end through the single signal, so joining them is enough and no
        // polling is needed.
        w.join();
        EXPECT_EQ(w.woken, 3);
    }
    EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_OBJECT_0);
    // The second wait shows that the first one took nothing from a manual-reset event.
    EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_OBJECT_0);
    ASSERT_TRUE(ResetEvent(e));
    EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_TIMEOUT);
}

TEST(Events, PulseReleasesOnlyThreadsAlreadyWaiting) {
    struct Case {
        BOOL manual;
        int waiters;
        int woken;
    };
    // With three waiters a pulse frees all of them on a manual-reset event and one on an
    // auto-reset event. With no waiter the pulse is lost.
    constexpr Case kCases[] = {{TRUE, 3, 3}, {FALSE, 3, 1}, {TRUE, 0, 0}, {FALSE, 0, 0}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(::testing::Message() << "manual " << c.manual << ", waiters " << c.waiters);
        Owned e(CreateEventA(nullptr, c.manual, FALSE, nullptr));
        Waiters w(e, c.waiters);
        ASSERT_TRUE(PulseEvent(e));
        ASSERT_TRUE(eventually([&] { return w.woken == c.woken; }));
        EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_TIMEOUT);  // nothing left signalled
        // Frees the threads that the pulse left blocked, two in the auto-reset case with three
        // waiters; otherwise join() would last until their five seconds run out.
        for (int i = c.woken; i < c.waiters; ++i) SetEvent(e);
        w.join();
    }
}

// ---- Waits ----------------------------------------------------------------

TEST(Waits, TimeOutAfterTheGivenTime) {
    Owned e(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_TIMEOUT);
    EXPECT_EQ(WaitForSingleObject(e, 30), WAIT_TIMEOUT);
    // Only a lower bound is checked, because a busy machine may wake the thread later than asked.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(30));
    EXPECT_EQ(waitersOn(e), 0u);  // a timed-out wait leaves no trace on the object

    // The same handle twice is accepted in a wait for any; the wait for all further down refuses
    // it.
    HANDLE both[] = {e, e};
    EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 10), WAIT_TIMEOUT);
}

TEST(Waits, BadHandlesAndArgumentsFail) {
    Owned good(CreateEventA(nullptr, TRUE, TRUE, nullptr));
    // Closed at once, so that the variable keeps a value that was valid before.
    HANDLE closed = CreateEventA(nullptr, TRUE, TRUE, nullptr);
    CloseHandle(closed);
    HANDLE heap = HeapCreate(0, 0, 0);  // a live handle of an object nobody can wait on
    struct Case {
        const char* what;
        HANDLE h;
    };
    const Case kSingle[] = {{"zero", 0}, {"made up", 0x1234}, {"closed", closed}, {"heap", heap}};
    for (const auto& c : kSingle) {
        SCOPED_TRACE(c.what);
        SetLastError(0);
        EXPECT_EQ(WaitForSingleObject(c.h, 10), WAIT_FAILED);
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
        // The first handle is signalled and could satisfy the wait by itself. The call must fail
        // all the same, so the whole list is checked before any object is taken.
        HANDLE mixed[] = {good, c.h};
        SetLastError(0);
        EXPECT_EQ(WaitForMultipleObjects(2, mixed, FALSE, 10), WAIT_FAILED);
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    }
    HeapDestroy(heap);

    // One handle more than a single wait accepts: 65 copies of a signalled event.
    std::vector<HANDLE> many(MAXIMUM_WAIT_OBJECTS + 1, good);
    HANDLE twice[] = {good, good};
    const struct {
        const char* what;
        DWORD count;
        const HANDLE* handles;
        BOOL all;
    } kArguments[] = {
        {"no handles", 0, many.data(), FALSE},
        {"65 handles", MAXIMUM_WAIT_OBJECTS + 1, many.data(), FALSE},
        {"null array", 1, nullptr, FALSE},
        {"one object twice in a wait for all", 2, twice, TRUE},
    };
    for (const auto& c : kArguments) {
        SCOPED_TRACE(c.what);
        SetLastError(0);
        EXPECT_EQ(WaitForMultipleObjects(c.count, c.handles, c.all, 0), WAIT_FAILED);
        EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    }
    // Exactly 64 handles are still allowed. All of them are signalled, so the lowest index, 0, is
    // reported.
    EXPECT_EQ(WaitForMultipleObjects(MAXIMUM_WAIT_OBJECTS, many.data(), FALSE, 0), WAIT_OBJECT_0);
}

TEST(Waits, HandleOfAnotherProcessIsRefused) {
    TestProcess owner, other;
    HANDLE h = 0;
    owner.run([&] { h = CreateEventA(nullptr, TRUE, TRUE, nullptr); });
    other.run([&] {
        SetLastError(0);
        EXPECT_EQ(WaitForSingleObject(h, 0), WAIT_FAILED);
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
        EXPECT_FALSE(ResetEvent(h));
        EXPECT_FALSE(CloseHandle(h));
        // Kernel-mode code may still reference it, ignoring the owner.
        EXPECT_EQ(WaitObject(HandleLookupAnyProcess(h, ObjectType::Event), 0), WAIT_OBJECT_0);
    });
    // Proves that the refused ResetEvent and CloseHandle changed nothing, and since the event is
    // manual-reset the kernel-mode wait took nothing either.
    owner.run([&] { EXPECT_EQ(WaitForSingleObject(h, 0), WAIT_OBJECT_0); });  // still open and signalled
}

TEST(Waits, WaitAnyTakesTheLowestSignalledIndexOnly) {
    Owned a(CreateEventA(nullptr, FALSE, FALSE, nullptr));
    Owned b(CreateEventA(nullptr, FALSE, TRUE, nullptr));
    Owned c(CreateEventA(nullptr, FALSE, TRUE, nullptr));
    HANDLE hs[] = {a, b, c};
    // Both b and c are signalled. Index 1 wins and only b is consumed, which leaves c for the next
    // call at index 2 and nothing for the third.
    EXPECT_EQ(WaitForMultipleObjects(3, hs, FALSE, 0), WAIT_OBJECT_0 + 1);
    EXPECT_EQ(WaitForMultipleObjects(3, hs, FALSE, 0), WAIT_OBJECT_0 + 2);
    EXPECT_EQ(WaitForMultipleObjects(3, hs, FALSE, 0), WAIT_TIMEOUT);
}

TEST(Waits, WaitAllTakesNothingUntilEverythingIsSignalled) {
    Owned a(CreateEventA(nullptr, FALSE, TRUE, nullptr));
    Owned b(CreateEventA(nullptr, FALSE, FALSE, nullptr));
    Owned sem(CreateSemaphoreA(nullptr, 1, 5, nullptr));
    HANDLE hs[] = {a, b, sem};
    // Event b is missing, so the wait fails although a and the semaphore are ready.
    EXPECT_EQ(WaitForMultipleObjects(3, hs, TRUE, 10), WAIT_TIMEOUT);
    // The partial match consumed nothing.
    LONG previous = -1;
    // The previous count of 1 shows that the failed wait did not take the semaphore. This release
    // raises it to 2.
    ASSERT_TRUE(ReleaseSemaphore(sem, 1, &previous));
    EXPECT_EQ(previous, 1);

    // A marker no wait returns; as long as it stands, the waiting thread has not come back.
    std::atomic<DWORD> result{0xDEAD};
    std::thread waiter([&] { result = WaitForMultipleObjects(3, hs, TRUE, 5000); });
    ASSERT_TRUE(eventually([&] { return waitersOn(b) == 1; }));
    EXPECT_EQ(result, 0xDEADu);
    SetEvent(b);
    waiter.join();
    EXPECT_EQ(result, WAIT_OBJECT_0);
    // Both auto-reset events were taken at once, and one semaphore count.
    EXPECT_EQ(WaitForSingleObject(a, 0), WAIT_TIMEOUT);
    EXPECT_EQ(WaitForSingleObject(b, 0), WAIT_TIMEOUT);
    ASSERT_TRUE(ReleaseSemaphore(sem, 1, &previous));
    // The count was 2 before the completed wait and is 1 after it, so exactly one was taken.
    EXPECT_EQ(previous, 1);
}

TEST(Waits, WaitAllOnAMutexWaitsForItsRelease) {
    // Created as owned by the test thread, so the waiter has to block even though the event is
    // signalled.
    Owned m(CreateMutexA(nullptr, TRUE, nullptr));
    Owned e(CreateEventA(nullptr, TRUE, TRUE, nullptr));
    HANDLE hs[] = {e, m};
    std::atomic<DWORD> result{0xDEAD};
    std::atomic<BOOL> releasedByOwner{FALSE};
    std::thread waiter([&] {
        result = WaitForMultipleObjects(2, hs, TRUE, 5000);
        // ReleaseMutex succeeds only for the owner, so its result tells whether the wait for all
        // really passed on the ownership.
        releasedByOwner = ReleaseMutex(m);
    });
    ASSERT_TRUE(eventually([&] { return waitersOn(m) == 1; }));
    EXPECT_EQ(result, 0xDEADu);
    ASSERT_TRUE(ReleaseMutex(m));
    waiter.join();
    EXPECT_EQ(result, WAIT_OBJECT_0);
    EXPECT_TRUE(releasedByOwner);  // the wait made the waiter the owner
}

// ---- Mutexes --------------------------------------------------------------

TEST(Mutexes, OwnershipIsRecursiveAndOnlyTheOwnerReleases) {
    Owned m(CreateMutexA(nullptr, TRUE, nullptr));
    // The owner does not block on its own mutex. Together with the initial ownership this makes
    // two levels, which need two releases.
    EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0);  // second level

    // Tries the mutex from a fresh thread: first a release, which must fail each time because that
    // thread owns nothing, then a wait that does not block. The result of the wait is returned to
    // tell whether the mutex was free.
    auto otherThreadTry = [&] {
        DWORD r = 0;
        BOOL released = TRUE;
        DWORD error = 0;
        std::thread([&] {
            released = ReleaseMutex(m);
            // The last error belongs to the thread, so it is read here and before the next call
            // can replace it.
            error = GetLastError();
            r = WaitForSingleObject(m, 0);
            // Gives the mutex back before the thread ends; otherwise it would be left abandoned.
            if (r == WAIT_OBJECT_0) ReleaseMutex(m);
        }).join();
        EXPECT_FALSE(released);
        EXPECT_EQ(error, ERROR_NOT_OWNER);
        return r;
    };
    EXPECT_EQ(otherThreadTry(), WAIT_TIMEOUT);
    ASSERT_TRUE(ReleaseMutex(m));
    EXPECT_EQ(otherThreadTry(), WAIT_TIMEOUT);  // one level still held
    ASSERT_TRUE(ReleaseMutex(m));
    EXPECT_EQ(otherThreadTry(), WAIT_OBJECT_0);

    SetLastError(0);
    EXPECT_FALSE(ReleaseMutex(m));  // free now: nobody owns it
    EXPECT_EQ(GetLastError(), ERROR_NOT_OWNER);
}

TEST(Mutexes, OpeningAnExistingNameDoesNotTakeOwnership) {
    Owned first(CreateMutexA(nullptr, FALSE, "sync_test.owner"));
    // Asks for initial ownership, but the name already exists, so the request is ignored and the
    // release below is refused.
    Owned second(CreateMutexA(nullptr, TRUE, "sync_test.owner"));
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    EXPECT_FALSE(ReleaseMutex(second));
    EXPECT_EQ(GetLastError(), ERROR_NOT_OWNER);
}

TEST(Mutexes, OwnerEndingWithoutReleaseAbandonsTheMutex) {
    Owned e(CreateEventA(nullptr, FALSE, FALSE, nullptr));
    Owned m(CreateMutexA(nullptr, FALSE, nullptr));
    // The thread ends while it owns the mutex. Joining it first makes sure that its end is
    // complete before the next wait.
    std::thread([&] { ASSERT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0); }).join();

    HANDLE hs[] = {e, m};
    // The event at index 0 is not signalled and the mutex at index 1 is abandoned, so the result
    // is the abandoned base value plus 1.
    EXPECT_EQ(WaitForMultipleObjects(2, hs, FALSE, 0), WAIT_ABANDONED_0 + 1);
    // The abandoned state is told once; the taker now owns the mutex.
    ASSERT_TRUE(ReleaseMutex(m));
    // A plain WAIT_OBJECT_0 now: the previous wait has already reported the abandonment, and the
    // release in between was a regular one.
    EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0);
    ASSERT_TRUE(ReleaseMutex(m));

    // A thread blocked on the mutex is woken by the owner's end.
    std::atomic<bool> taken{false}, ownerMayEnd{false};
    // Holds the mutex until told to end, so that the second thread is certain to be blocked on it
    // first.
    std::thread owner([&] {
        taken = WaitForSingleObject(m, 0) == WAIT_OBJECT_0;
        while (!ownerMayEnd) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    ASSERT_TRUE(eventually([&] { return taken.load(); }));
    std::atomic<DWORD> result{0xDEAD};
    std::thread waiter([&] {
        result = WaitForSingleObject(m, 5000);
        if (result == WAIT_ABANDONED) ReleaseMutex(m);
    });
    ASSERT_TRUE(eventually([&] { return waitersOn(m) == 1; }));
    // The owner leaves without a release, and its end alone has to wake the waiter.
    ownerMayEnd = true;
    owner.join();
    waiter.join();
    EXPECT_EQ(result, WAIT_ABANDONED);
}

TEST(Mutexes, EightThreadsCountExactlyUnderTheMutex) {
    Owned m(CreateMutexA(nullptr, FALSE, nullptr));
    constexpr int kThreads = 8, kRounds = 2000;
    long counter = 0;  // guarded by the mutex only
    // Raised outside the mutex, so its total depends on InterlockedIncrement alone.
    volatile LONG interlocked = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < kRounds; ++i) {
                ASSERT_EQ(WaitForSingleObject(m, INFINITE), WAIT_OBJECT_0);
                // A plain read followed by a write: two threads inside at once would lose counts,
                // and the total would fall short of 8 * 2000 = 16000.
                counter = counter + 1;
                ASSERT_TRUE(ReleaseMutex(m));
                InterlockedIncrement(&interlocked);
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(counter, kThreads * kRounds);
    EXPECT_EQ(interlocked, kThreads * kRounds);
}

// ---- Semaphores -----------------------------------------------------------

TEST(Semaphores, CountsDownOnWaitsAndUpOnReleases) {
    Owned s(CreateSemaphoreA(nullptr, 2, 3, nullptr));
    EXPECT_EQ(WaitForSingleObject(s, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(s, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(s, 0), WAIT_TIMEOUT);

    LONG previous = -1;
    // From 0 up to 3, exactly the maximum, which is still allowed.
    ASSERT_TRUE(ReleaseSemaphore(s, 3, &previous));
    EXPECT_EQ(previous, 0);
    SetLastError(0);
    // Set back so that the check below can show that a refused release leaves the output alone.
    previous = -1;
    EXPECT_FALSE(ReleaseSemaphore(s, 1, &previous));  // past the maximum
    EXPECT_EQ(GetLastError(), ERROR_TOO_MANY_POSTS);
    EXPECT_EQ(previous, -1);
    EXPECT_FALSE(ReleaseSemaphore(s, 0, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);

    // The refused release changed nothing: exactly three takes remain.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(WaitForSingleObject(s, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(s, 0), WAIT_TIMEOUT);
}

TEST(Semaphores, ReleaseOfNWakesNWaiters) {
    Owned s(CreateSemaphoreA(nullptr, 0, 10, nullptr));
    Waiters w(s, 3);
    ASSERT_TRUE(ReleaseSemaphore(s, 2, nullptr));
    ASSERT_TRUE(eventually([&] { return w.woken == 2; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(w.woken, 2);
    // Lets the third thread finish, since the destructor of Waiters joins it and would otherwise
    // wait for its timeout.
    ReleaseSemaphore(s, 1, nullptr);
}

TEST(Semaphores, BadCountsAreRefused) {
    // The maximum must be at least 1 and the initial count must lie between 0 and the maximum. 0/0
    // breaks only the first rule, 6/5 only the second.
    constexpr struct {
        LONG initial, maximum;
    } kCases[] = {{0, 0}, {-1, 5}, {6, 5}, {0, -1}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(::testing::Message() << c.initial << "/" << c.maximum);
        SetLastError(0);
        EXPECT_EQ(CreateSemaphoreA(nullptr, c.initial, c.maximum, nullptr), 0u);
        EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    }
}

// ---- Kernel-mode forms ----------------------------------------------------

TEST(KernelWaits, EventObjectsWaitInMicrosecondsAndReportPreviousState) {
    auto e = CreateEventObject(false, false);
    auto start = std::chrono::steady_clock::now();
    // Kernel-mode timeouts are in microseconds, so this is 15 milliseconds.
    EXPECT_EQ(WaitObject(e, 15000), WAIT_TIMEOUT);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::microseconds(15000));

    LONG previous = -1;
    ASSERT_TRUE(SignalObject(e, &previous));
    EXPECT_EQ(previous, 0);
    EXPECT_EQ(ReadEventState(e), 1);
    // Signalling twice does not add up: the state stays 1, and the call reports that it was set
    // already.
    ASSERT_TRUE(SignalObject(e, &previous));
    EXPECT_EQ(previous, 1);

    // A kernel wait from any thread takes it; an auto-reset event then reads 0.
    std::thread([&] { EXPECT_EQ(WaitObject(e, kWaitForever), WAIT_OBJECT_0); }).join();
    EXPECT_EQ(ReadEventState(e), 0);

    // Not events: refused without touching them.
    Owned m(CreateMutexA(nullptr, FALSE, nullptr));
    KObjectRef mutex = HandleLookup(m, ObjectType::Mutex);
    EXPECT_FALSE(SignalObject(mutex));
    EXPECT_FALSE(SignalObject(nullptr));
    // A wait on an empty list fails instead of succeeding or timing out.
    EXPECT_EQ(WaitObjects({}, false, 0), WAIT_FAILED);
}

// ---- Interlocked ----------------------------------------------------------

TEST(Interlocked, ReturnValuesFollowTheWindowsConventions) {
    // The value runs 5, 6, 5, 15, -1 and ends at 7. Increment and decrement return the new value,
    // the other forms the one from before the call.
    volatile LONG v = 5;
    EXPECT_EQ(InterlockedIncrement(&v), 6);       // new value
    EXPECT_EQ(InterlockedDecrement(&v), 5);       // new value
    EXPECT_EQ(InterlockedExchangeAdd(&v, 10), 5);  // old value
    EXPECT_EQ(InterlockedExchange(&v, -1), 15);    // old value
    EXPECT_EQ(InterlockedCompareExchange(&v, 7, 3), -1);  // no match: unchanged
    EXPECT_EQ(v, -1);
    EXPECT_EQ(InterlockedCompareExchange(&v, 7, -1), -1);  // match: swapped
    EXPECT_EQ(v, 7);

    // The 64-bit form compares and stores all 64 bits.
    volatile LONGLONG w = 0x1'0000'0001LL;
    // The low halves are equal and only the high ones differ, so a 32-bit comparison would swap
    // here by mistake.
    EXPECT_EQ(InterlockedCompareExchange64(&w, 9, 0x0'0000'0001LL), 0x1'0000'0001LL);
    EXPECT_EQ(w, 0x1'0000'0001LL);
    // The new value has a zero low half and a different high half, so a store of either half alone
    // would be noticed.
    EXPECT_EQ(InterlockedCompareExchange64(&w, 0x2'0000'0000LL, 0x1'0000'0001LL), 0x1'0000'0001LL);
    EXPECT_EQ(w, 0x2'0000'0000LL);

    int a = 0, b = 0;
    PVOID volatile p = &a;
    // The pointer holds &a and is compared with &b, so nothing is swapped; the exchange on the
    // next line still finds &a.
    EXPECT_EQ(InterlockedCompareExchangePointer(&p, &b, &b), &a);
    EXPECT_EQ(InterlockedExchangePointer(&p, &b), &a);
    EXPECT_EQ(p, &b);
}

// ---- Thread-local slots ---------------------------------------------------

TEST(ThreadLocalSlots, EachThreadKeepsItsOwnValue) {
    TestProcess p;
    p.run([&] {
        DWORD slot = TlsAlloc();
        ASSERT_NE(slot, TLS_OUT_OF_INDEXES);
        int mine = 0, theirs = 0;
        ASSERT_TRUE(TlsSetValue(slot, &mine));
        p.runThread([&] {
            // TlsGetValue clears the last error on success. That is how a stored null is told from
            // a failure, and the 99 makes the clearing visible.
            SetLastError(99);
            EXPECT_EQ(TlsGetValue(slot), nullptr);  // a new thread starts empty
            EXPECT_EQ(GetLastError(), 0u);          // and a stored 0 is no failure
            TlsSetValue(slot, &theirs);
            EXPECT_EQ(TlsGetValue(slot), &theirs);
        });
        // The other thread wrote to the same slot number, and this thread's value is unchanged.
        EXPECT_EQ(TlsGetValue(slot), &mine);
        EXPECT_TRUE(TlsFree(slot));
    });
}

TEST(ThreadLocalSlots, FreeClearsTheSlotInEveryThread) {
    TestProcess p;
    p.run([&] {
        DWORD slot = TlsAlloc();
        int value = 0;
        TlsSetValue(slot, &value);
        p.runThread([&] { TlsSetValue(slot, &value); });
        ASSERT_TRUE(TlsFree(slot));
        EXPECT_FALSE(TlsFree(slot));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
        ASSERT_EQ(TlsAlloc(), slot);  // the lowest free slot comes back
        // The slot number is reused, but the pointer stored before TlsFree must not show through.
        EXPECT_EQ(TlsGetValue(slot), nullptr);
    });
}

TEST(ThreadLocalSlots, EveryProcessHasItsOwnSlotsUntilTheyRunOut) {
    TestProcess a, b;
    std::vector<DWORD> slots;
    a.run([&] {
        for (DWORD i = 0; i < kTlsSlotCount; ++i) slots.push_back(TlsAlloc());
        EXPECT_EQ(slots.front(), 0u);
        EXPECT_EQ(slots.back(), kTlsSlotCount - 1);
        SetLastError(0);
        // Every slot from 0 to kTlsSlotCount - 1 is taken, so the next request has to fail.
        EXPECT_EQ(TlsAlloc(), TLS_OUT_OF_INDEXES);
        EXPECT_EQ(GetLastError(), ERROR_NO_MORE_ITEMS);
    });
    // The first process has used up its slots, and the second still starts at 0.
    b.run([&] { EXPECT_EQ(TlsAlloc(), 0u); });

    // kTlsSlotCount is the first index past the end. TLS_OUT_OF_INDEXES is what a failed TlsAlloc
    // returns, so using it unchecked must fail too.
    const DWORD kBad[] = {kTlsSlotCount, TLS_OUT_OF_INDEXES};
    for (DWORD index : kBad) {
        SCOPED_TRACE(index);
        SetLastError(0);
        EXPECT_FALSE(TlsSetValue(index, &slots));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
        EXPECT_EQ(TlsGetValue(index), nullptr);
        EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    }
}

// ---- Time -----------------------------------------------------------------

TEST(Clocks, SleepAdvancesTickCountAndPerformanceCounter) {
    LARGE_INTEGER frequency{}, before{}, after{};
    ASSERT_TRUE(QueryPerformanceFrequency(&frequency));
    ASSERT_GT(frequency.QuadPart, 1000);
    ASSERT_TRUE(QueryPerformanceCounter(&before));
    DWORD ticks = GetTickCount();
    Sleep(25);
    ASSERT_TRUE(QueryPerformanceCounter(&after));
    // One millisecond less than the 25 asked for is accepted. The unsigned subtraction stays right
    // even if the tick count wraps to 0 in between.
    EXPECT_GE(GetTickCount() - ticks, 24u);
    // Multiplied before dividing to keep the fraction: at 10,000,000 counts per second, 250,000
    // counts give 25, while dividing first would give 0.
    EXPECT_GE((after.QuadPart - before.QuadPart) * 1000 / frequency.QuadPart, 25);
    EXPECT_FALSE(QueryPerformanceCounter(nullptr));
}

}  // namespace
