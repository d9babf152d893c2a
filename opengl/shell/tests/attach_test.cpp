/*
 * Drives process and thread attach and detach, the driver lock and the loading of the finished
 * module against a fake escape service, and judges them by the commands it logged and the state it
 * still holds. Attaching maps the lock record and then fetches an owner id for the thread;
 * detaching returns the id and then the mapping. The lock word is the owner's id with a held bit
 * and a waiters bit, so a thread needs its id before it can take the lock.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "opengl/shell/adapter.h"
#include "opengl/shell/tests/shell_fixture.h"
#include "platform/registry/registry.h"

namespace {

using hlxtest::EscapeCall;
using hlxtest::ShellTest;

// Picks the lock-registration commands out of the log in the order received; both the escape code
// and the function must match, so other escapes between them do not shift the indexes the tests
// use.
std::vector<EscapeCall> lockCommands(const hlxtest::FakeEscapeService& fake) {
    std::vector<EscapeCall> out;
    for (const auto& c : fake.calls())
        if (c.code == kEscOpenGLCommand && c.function == kGlCmdLockRegistration) out.push_back(c);
    return out;
}

// Attaches nothing by itself, so a test can set up a refusal before the first attach.
class ProcessAttach : public ShellTest {};

TEST_F(ProcessAttach, RegistersTheLockRecordThenTheThread) {
    ASSERT_TRUE(attach());
    auto cmds = lockCommands(fake());
    ASSERT_GE(cmds.size(), 2u);
    const EscapeCall& map = cmds[0];
    EXPECT_EQ(map.input.size(), 32u);
    EXPECT_EQ(map.outputSize, 32);
    EXPECT_EQ(map.word(0), kGlCmdLockRegistration);
    EXPECT_EQ(map.word(1) | map.word(2) | map.word(3), 0u);
    EXPECT_EQ(map.operation, kLockOpMapRecord);
    // The eighth and last word of the 32-byte command carries the record's address cut to 32 bits.
    EXPECT_EQ(map.word(7), PtrToUlong32(icdProcess().lock));
    EXPECT_EQ(fake().registeredLock(), icdProcess().lock);
    // The address must fit that one word; from 4 GB upwards the cut would name different memory.
    EXPECT_LT(reinterpret_cast<uintptr_t>(icdProcess().lock), uintptr_t{1} << 32);

    const EscapeCall& thread = cmds[1];
    EXPECT_EQ(thread.operation, kLockOpThreadId);
    EXPECT_EQ(thread.word(5), icdProcess().lockEvent);
    EXPECT_NE(icdProcess().lockEvent, 0u);
    ThreadRecord* record = icdCurrentThreadRecord();
    ASSERT_NE(record, nullptr);
    EXPECT_NE(record->lockOwnerId, 0u);
    // An attached thread without a context reads as the no-context record, not null.
    EXPECT_EQ(icdGetCurrentContext(), icdProcess().noContextRecord);
}

TEST_F(ProcessAttach, DetachReturnsTheOwnerIdThenTheRegistration) {
    ASSERT_TRUE(attach());
    // Both values are read before the detach, which gives them up, and serve to check word 6 of
    // the two commands.
    const uint32_t owner = icdCurrentThreadRecord()->lockOwnerId;
    const uint32_t registration = icdProcess().lockRegistration;
    fake().clear();
    ASSERT_TRUE(detach());
    auto cmds = lockCommands(fake());
    // The log was emptied after the attach, so these two are all the detach sent. The id goes back
    // while the lock record is still mapped.
    ASSERT_EQ(cmds.size(), 2u);
    EXPECT_EQ(cmds[0].operation, kLockOpReleaseThreadId);
    EXPECT_EQ(cmds[0].word(6), owner);
    EXPECT_EQ(cmds[1].operation, kLockOpUnmapRecord);
    EXPECT_EQ(cmds[1].word(6), registration);
    EXPECT_EQ(fake().registrations(), 0u);
    EXPECT_EQ(fake().liveOwnerIds(), 0u);
    EXPECT_EQ(icdProcess().processDetached, 1u);
}

TEST_F(ProcessAttach, RefusedWhenTheLockCannotBeRegistered) {
    fake().setOverride(kGlCmdLockRegistration, [](const EscapeCall& c, void*, int) -> std::optional<int> {
        // Zero refuses the mapping; the other operations go on to the fake's own answer.
        if (c.operation == kLockOpMapRecord) return 0;
        return std::nullopt;
    });
    EXPECT_FALSE(attach());
    EXPECT_EQ(fake().registrations(), 0u);
}

TEST_F(ProcessAttach, RefusedWhenTheVersionCannotBeRead) {
    machine().config().getVersionFails = true;
    EXPECT_FALSE(attach());
    // The version is read before the first lock command, so a failure there leaves no registration
    // to undo.
    EXPECT_TRUE(lockCommands(fake()).empty());
}

TEST_F(ProcessAttach, ThreadsGetAndReturnTheirOwnerIds) {
    ASSERT_TRUE(attach());
    std::thread t([&] {
        EXPECT_EQ(icdDllMain(1, kDllThreadAttach, nullptr), TRUE);
        EXPECT_NE(icdCurrentThreadRecord()->lockOwnerId, 0u);
        EXPECT_EQ(icdGetCurrentContext(), icdProcess().noContextRecord);
        EXPECT_EQ(icdDllMain(1, kDllThreadDetach, nullptr), TRUE);
        EXPECT_EQ(icdCurrentThreadRecord(), nullptr);
    });
    t.join();
    EXPECT_EQ(fake().liveOwnerIds(), 1u) << "only the first thread's id is still out";
}

struct OsCase {
    platform::OsClass os;
    uint32_t osClass;
    uint32_t isWin9x;
};
// The 9x systems are numbered from 0 and the NT line from 16, so the class alone also tells the
// two lines apart.
constexpr OsCase kOsCases[] = {
    {platform::OsClass::Win95, 0, 1}, {platform::OsClass::Win98, 1, 1}, {platform::OsClass::WinMe, 2, 1},
    {platform::OsClass::NT4, 16, 0},  {platform::OsClass::Win2000, 17, 0}, {platform::OsClass::WinXP, 18, 0},
};

TEST_F(ProcessAttach, ClassifiesTheOs) {
    for (const OsCase& c : kOsCases) {
        SCOPED_TRACE(platform::OsClassName(c.os));
        machine().config().os = c.os;
        ASSERT_TRUE(icdClassifyOs());
        EXPECT_EQ(icdProcess().osClass, c.osClass);
        EXPECT_EQ(icdProcess().isWin9x, c.isWin9x);
    }
}

// The driver lock, watched through the area the display driver was given.
class DriverLock : public ShellTest {
protected:
    // A failed assertion here keeps the test body from running, so the lock tests can rely on this
    // thread's record and owner id.
    void SetUp() override { ASSERT_TRUE(attach()); }
};

TEST_F(DriverLock, NestedPairsLeaveTheWordFree) {
    const uint32_t id = icdCurrentThreadRecord()->lockOwnerId;
    ASSERT_TRUE(icdLockDriver());
    EXPECT_EQ(fake().lockWord(), id | kLockHeld);
    ASSERT_TRUE(icdLockDriver());
    // Depth is counted outside the word: after the second lock the word is unchanged and the count
    // goes from 1 to 2, so the first unlock below merely lowers it.
    EXPECT_EQ(fake().lockRecursion(), 2u);
    icdUnlockDriver();
    EXPECT_EQ(fake().lockWord(), id | kLockHeld);
    icdUnlockDriver();
    EXPECT_EQ(fake().lockWord(), 0u);
    EXPECT_EQ(fake().lockRecursion(), 0u);
}

TEST_F(DriverLock, WaiterMarksTheWordAndIsWokenByTheLastRelease) {
    const uint32_t owner = icdCurrentThreadRecord()->lockOwnerId;
    ASSERT_TRUE(icdLockDriver());
    // Two levels, so that the first release below is not the last one.
    ASSERT_TRUE(icdLockDriver());
    std::atomic<bool> got{false};
    std::thread waiter([&] {
        ASSERT_TRUE(icdLockDriver());
        got = true;
        icdUnlockDriver();
    });
    while (fake().lockWord() != (owner | kLockHeld | kLockWaiters)) std::this_thread::yield();
    // The waiters bit shows that the other thread found the lock taken, so it is known to be
    // waiting here without a timed sleep.
    EXPECT_FALSE(got);
    icdUnlockDriver();
    EXPECT_EQ(fake().lockWord(), owner | kLockHeld | kLockWaiters) << "one level still held";
    EXPECT_FALSE(got);
    icdUnlockDriver();
    // The waiter sets its flag before it unlocks; joining first makes sure that its release is
    // done when the word is read.
    waiter.join();
    EXPECT_TRUE(got);
    EXPECT_EQ(fake().lockWord(), 0u);
}

TEST_F(DriverLock, KeepsASharedCounterExact) {
    constexpr int kThreads = 8, kPairs = 10000;
    long counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < kPairs; ++i) {
                ASSERT_TRUE(icdLockDriver());
                // A separate read and write on a plain long: two threads inside the lock together
                // could lose an increment, and the total would miss 8 * 10000 = 80000.
                long v = counter;
                counter = v + 1;
                icdUnlockDriver();
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(counter, long{kThreads} * kPairs);
    EXPECT_EQ(fake().lockWord(), 0u);
    EXPECT_EQ(fake().lockRecursion(), 0u);
}

// Only the owner's release counts: a stray release leaves word and count alone.
TEST_F(DriverLock, ReleaseByAnotherThreadChangesNothing) {
    const uint32_t owner = icdCurrentThreadRecord()->lockOwnerId;
    // Step 1 means the other thread has its record, step 2 that this thread holds the lock. The
    // stray release therefore meets a lock held by someone else, not a free one.
    std::atomic<int> step{0};
    std::thread other([&] {
        ASSERT_NE(icdEnsureThreadRecord(), nullptr);
        step = 1;
        while (step != 2) std::this_thread::yield();
        icdUnlockDriver();
    });
    while (step != 1) std::this_thread::yield();
    ASSERT_TRUE(icdLockDriver());
    step = 2;
    other.join();
    EXPECT_EQ(fake().lockWord(), owner | kLockHeld);
    EXPECT_EQ(fake().lockRecursion(), 1u);
    EXPECT_TRUE(platform::testing::DebugLogHas("does not hold it"));
    icdUnlockDriver();
    EXPECT_EQ(fake().lockWord(), 0u);
}

TEST_F(DriverLock, ThreadWithoutAnOwnerIdDoesNotGetTheLock) {
    // The fixture has attached this thread already, so the refusal hits just the new one, whose
    // first lock call has to fetch an owner id.
    fake().setOverride(kGlCmdLockRegistration, [](const EscapeCall& c, void*, int) -> std::optional<int> {
        if (c.operation == kLockOpThreadId) return 0;
        return std::nullopt;
    });
    std::thread t([&] {
        EXPECT_FALSE(icdLockDriver());
        EXPECT_EQ(fake().lockWord(), 0u);
    });
    t.join();
}

// A thread that existed before the load gets its record from its first entry.
TEST_F(DriverLock, RecordMadeOnDemandIsNotOnTheThreadList) {
    std::thread t([&] {
        ASSERT_TRUE(icdLockDriver());
        ThreadRecord* record = icdCurrentThreadRecord();
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->next, nullptr);
        EXPECT_EQ(icdGetCurrentContext(), icdProcess().noContextRecord);
        icdUnlockDriver();
        // This thread was not announced through the entry point, so it returns its record by hand.
        EXPECT_TRUE(icdDetachThread(record));
    });
    t.join();
}

}  // namespace

namespace {

// The deliverable itself, loaded through the module loader.
TEST_F(ProcessAttach, LoadAndUnloadTheDeliverable) {
    HMODULE module = LoadLibraryA("hlxqgl");
    ASSERT_NE(module, 0u) << GetLastError();
    auto cmds = lockCommands(fake());
    ASSERT_GE(cmds.size(), 2u);
    EXPECT_EQ(cmds[0].operation, kLockOpMapRecord);
    EXPECT_NE(cmds[0].word(7), 0u);
    EXPECT_EQ(cmds[1].operation, kLockOpThreadId);
    EXPECT_NE(cmds[1].word(5), 0u);

    using QueryDefault = DWORD (*)(const char*, DWORD*);
    auto query = reinterpret_cast<QueryDefault>(GetProcAddress(module, "kvlQD"));
    ASSERT_NE(query, nullptr);
    DWORD out = 0;
    EXPECT_EQ(query("OGLFastTrilinear", &out), 1u);
    EXPECT_EQ(out, 23u);
    ASSERT_NE(GetProcAddress(module, "kvlPPHSN"), nullptr);
    ASSERT_NE(GetProcAddress(module, "kvlPS"), nullptr);
    ASSERT_NE(GetProcAddress(module, "kvlQDS"), nullptr);

    fake().clear();
    EXPECT_TRUE(FreeLibrary(module));
    cmds = lockCommands(fake());
    ASSERT_EQ(cmds.size(), 2u);
    EXPECT_EQ(cmds[0].operation, kLockOpReleaseThreadId);
    EXPECT_EQ(cmds[1].operation, kLockOpUnmapRecord);
    EXPECT_EQ(fake().registrations(), 0u);
}

// Takes every thread-local slot the process has left.
std::vector<DWORD> TakeFreeSlots() {
    std::vector<DWORD> slots;
    for (DWORD slot; (slot = TlsAlloc()) != TLS_OUT_OF_INDEXES;) slots.push_back(slot);
    return slots;
}

void GiveBack(const std::vector<DWORD>& slots) {
    for (DWORD slot : slots) TlsFree(slot);
}

// Counts by taking every free slot and returning them, so the number holds only while no other
// thread allocates or frees one.
size_t FreeSlotCount() {
    const std::vector<DWORD> slots = TakeFreeSlots();
    GiveBack(slots);
    return slots.size();
}

// The driver holds two slots while loaded: the thread records' and a second
// one of the window-system side; unloading gives both back.
TEST_F(ProcessAttach, LoadHoldsTwoThreadSlotsAndUnloadFreesThem) {
    const size_t before = FreeSlotCount();
    HMODULE module = LoadLibraryA("hlxqgl");
    ASSERT_NE(module, 0u);
    EXPECT_EQ(FreeSlotCount(), before - 2);
    EXPECT_TRUE(FreeLibrary(module));
    EXPECT_EQ(FreeSlotCount(), before);
}

// One slot left: the thread records get it, the second cannot be had, and the
// refused load gives back the first thread's owner id and the lock's
// registration before it returns.
TEST_F(ProcessAttach, LoadFailsWithoutASecondThreadSlotAndUndoesItsRegistrations) {
    std::vector<DWORD> taken = TakeFreeSlots();
    ASSERT_FALSE(taken.empty());
    const DWORD last = taken.back();
    // The freed slot leaves the list, or GiveBack would free it a second time.
    taken.pop_back();
    TlsFree(last);
    EXPECT_EQ(LoadLibraryA("hlxqgl"), 0u);
    EXPECT_EQ(GetLastError(), ERROR_DLL_INIT_FAILED);
    auto cmds = lockCommands(fake());
    ASSERT_EQ(cmds.size(), 4u);
    EXPECT_EQ(cmds[0].operation, kLockOpMapRecord);
    EXPECT_EQ(cmds[1].operation, kLockOpThreadId);
    EXPECT_EQ(cmds[2].operation, kLockOpReleaseThreadId);
    EXPECT_EQ(cmds[3].operation, kLockOpUnmapRecord);
    EXPECT_EQ(fake().registrations(), 0u);
    EXPECT_EQ(fake().liveOwnerIds(), 0u);
    // All other slots are still taken, so getting this index back proves the failed load freed it.
    EXPECT_EQ(TlsAlloc(), last) << "the thread records' slot is free again";
    TlsFree(last);
    GiveBack(taken);
}

TEST_F(ProcessAttach, LoadFailsWhenTheRegistrationIsRefused) {
    fake().setOverride(kGlCmdLockRegistration, [](const EscapeCall& c, void*, int) -> std::optional<int> {
        if (c.operation == kLockOpMapRecord) return 0;
        return std::nullopt;
    });
    EXPECT_EQ(LoadLibraryA("hlxqgl"), 0u);
    EXPECT_EQ(GetLastError(), ERROR_DLL_INIT_FAILED);
}

}  // namespace

namespace {

// The first thread's owner id refused: the load fails and leaves nothing registered.
TEST_F(ProcessAttach, RefusedLoadUndoesTheRegistration) {
    fake().setOverride(kGlCmdLockRegistration, [](const EscapeCall& c, void*, int) -> std::optional<int> {
        // The mapping has succeeded by now, so unlike a refused mapping this failure has something
        // to undo.
        if (c.operation == kLockOpThreadId) return 0;
        return std::nullopt;
    });
    EXPECT_FALSE(attach());
    EXPECT_EQ(fake().registrations(), 0u);
    EXPECT_EQ(icdProcess().lock, nullptr);
}

}  // namespace

namespace {

// Capture sizes and the software-fallback switch: the option table's
// defaults whenever the registry has nothing for them, whichever key is
// missing; a value under the private key replaces its default. Each case
// adds to the registry of the one before.
TEST_F(ProcessAttach, PrivateSettingsDefaultWithoutTheirKeys) {
    char path[1000];
    ASSERT_TRUE(icdFindDeviceKey(-1, path, sizeof(path)));
    // The arrange functions are plain function pointers made from lambdas that capture nothing, so
    // the path they share has to be static; it is assigned separately so that a repeated run takes
    // the current one.
    static std::string priv;
    priv = std::string(path) + "\\OpenGL\\Private";
    struct Case {
        const char* what;
        void (*arrange)();
        uint32_t bufferSize;
    };
    const Case cases[] = {
        {"device key without its private key", [] {}, 100},
        {"empty private key", [] { platform::RegistryCreateKey(HKEY_LOCAL_MACHINE, priv); }, 100},
        {"buffer size under the private key",
         [] { platform::RegistrySetDword(HKEY_LOCAL_MACHINE, priv, "QUILLBufferSize", 300); }, 300},
        {"no device key",
         [] {
             // The key lookup depends on this value; without it the 300 stored by the case before
             // is no longer reached and the size falls back to 100.
             platform::RegistryDeleteValue(HKEY_LOCAL_MACHINE, "HARDWARE\\DEVICEMAP\\VIDEO", "\\Device\\Video0");
         },
         100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.arrange();
        ASSERT_TRUE(attach());
        EXPECT_EQ(icdProcess().quillBufferSize, c.bufferSize);
        EXPECT_EQ(icdProcess().quillFlushThreshold, 1048576u);
        EXPECT_EQ(icdProcess().quillBboxThreshold, 32768u);
        EXPECT_EQ(icdProcess().useSoftwareFallback, 0u);
        // Ends the attach so that the next case reads the registry afresh.
        ASSERT_TRUE(detach());
    }
}

}  // namespace
