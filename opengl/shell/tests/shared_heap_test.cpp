#include <gtest/gtest.h>

#include <cstring>

#include "opengl/shell/shared_heap.h"
#include "opengl/shell/tests/shell_fixture.h"
#include "platform/opengl32/gl_thread.h"
#include "platform/testing/test_machine.h"

namespace {

using hlxtest::ShellTest;
using platform::testing::TestProcess;

constexpr uint32_t kHeadSize = 1048576 - 12;

struct ProcLog {
    int evicted = 0;
    int removed = 0;
};
void Evicted(void* arg) { ++static_cast<ProcLog*>(arg)->evicted; }
void Removed(void* arg, SharedHeapEntry*) { ++static_cast<ProcLog*>(arg)->removed; }

uint32_t WordAt(const SharedHeap& heap, uint32_t offset) {
    uint32_t w;
    std::memcpy(&w, heap.view + offset, 4);
    return w;
}

class SharedHeapTest : public ShellTest {
protected:
    void Close(SharedHeap& heap) {
        icdDropSharedHeapDevice(&heap);
        icdCloseSharedHeap(&heap);
    }
    SharedHeapHead* Head(SharedHeap& heap) { return reinterpret_cast<SharedHeapHead*>(heap.view); }
    // Opens the heap and books one entry holding 8 KB of local memory whose
    // contents are worth keeping.
    void OpenWithResidentEntry(SharedHeap& heap, ProcLog& log, SharedHeapEntry*& entry) {
        ASSERT_TRUE(icdOpenSharedHeap(&heap));
        ASSERT_TRUE(icdSharedHeapAddEntry(&heap, &Evicted, &Removed, &log, &entry));
        ASSERT_TRUE(icdSharedHeapMakeResident(&heap, entry, 8192, 1));
        entry->contentState = 1;
    }
};

}  // namespace

// The first process writes the empty heap; a second finds the mapping and
// keeps what is in it.
TEST_F(SharedHeapTest, SecondProcessKeepsTheHeap) {
    TestProcess a, b;
    SharedHeap ha{}, hb{};
    ProcLog log;
    SharedHeapEntry* entry = nullptr;
    a.run([&] {
        ASSERT_TRUE(icdOpenSharedHeap(&ha));
        EXPECT_EQ(WordAt(ha, 0), 0xFFFFFFFFu);
        EXPECT_EQ(WordAt(ha, 4), 0xFFFFFFFFu);
        EXPECT_EQ(WordAt(ha, 8), kHeadSize);
        ASSERT_TRUE(icdSharedHeapAddEntry(&ha, &Evicted, &Removed, &log, &entry));
    });
    b.run([&] {
        ASSERT_TRUE(icdOpenSharedHeap(&hb));
        EXPECT_EQ(static_cast<int32_t>(WordAt(hb, 0)), icdSharedHeapOffset(&ha, entry));
        EXPECT_EQ(WordAt(hb, 8), kHeadSize - kSharedHeapEntryBlock);
        EXPECT_EQ(hb.mappingSize, kSharedHeapMappingBytes);
    });
    b.run([&] { Close(hb); });
    a.run([&] { Close(ha); });
}

// Entries are carved from the head block's end; the last carved merges
// back when removed; a block of 60 still gives an entry, 59 does not.
TEST_F(SharedHeapTest, EntriesComeFromTheHeadBlocksEnd) {
    SharedHeap heap{};
    ASSERT_TRUE(icdOpenSharedHeap(&heap));
    SharedHeapEntry *first = nullptr, *second = nullptr;
    ASSERT_TRUE(icdSharedHeapAddEntry(&heap, nullptr, nullptr, nullptr, &first));
    EXPECT_EQ(icdSharedHeapOffset(&heap, first), int32_t(4 + 8 + kHeadSize - 60 + 8));
    ASSERT_TRUE(icdSharedHeapAddEntry(&heap, nullptr, nullptr, nullptr, &second));
    EXPECT_EQ(Head(heap)->first.size, kHeadSize - 120);
    EXPECT_EQ(first->next, icdSharedHeapOffset(&heap, second)) << "appended at the used list's end";
    icdSharedHeapRemoveEntry(&heap, second);
    EXPECT_EQ(Head(heap)->first.size, kHeadSize - 60);
    icdSharedHeapRemoveEntry(&heap, first);
    EXPECT_EQ(Head(heap)->first.size, kHeadSize);
    EXPECT_EQ(Head(heap)->usedHead, kSharedHeapNone);

    struct Row {
        uint32_t left;
        bool made;
    };
    for (const Row row : {Row{60, true}, Row{59, false}}) {
        SCOPED_TRACE(row.left);
        Head(heap)->first.size = row.left;
        SharedHeapEntry* e = nullptr;
        EXPECT_EQ(icdSharedHeapAddEntry(&heap, nullptr, nullptr, nullptr, &e), row.made);
    }
    Close(heap);
}

// A pinned entry keeps its memory through every pass; unpinned and idle it
// is the first to go.
TEST_F(SharedHeapTest, PinnedEntrySurvivesEveryEviction) {
    SharedHeap heap{};
    ASSERT_TRUE(icdOpenSharedHeap(&heap));
    ProcLog log;
    SharedHeapEntry* e = nullptr;
    ASSERT_TRUE(icdSharedHeapAddEntry(&heap, &Evicted, &Removed, &log, &e));
    ASSERT_TRUE(icdSharedHeapMakeResident(&heap, e, 4096, 1));
    EXPECT_EQ(fake().count(kQsMemAllocBlock), 1u);
    fake().clear();
    EXPECT_TRUE(icdSharedHeapMakeResident(&heap, e, 4096, 1));
    EXPECT_TRUE(fake().calls().empty()) << "already resident";
    e->pinned = 1;
    e->contentState = 1;
    EXPECT_FALSE(icdSharedHeapEvictOwn(&heap, nullptr));
    EXPECT_FALSE(icdSharedHeapEvictOwnBytes(&heap, 1));
    e->contentState = 0;
    EXPECT_FALSE(icdSharedHeapEvictIdle(&heap));
    EXPECT_NE(e->block, 0u);
    EXPECT_EQ(log.evicted, 0);
    e->pinned = 0;
    EXPECT_TRUE(icdSharedHeapEvictIdle(&heap));
    EXPECT_EQ(e->block, 0u);
    EXPECT_EQ(log.evicted, 1);
    EXPECT_EQ(fake().count(kQsMemFreeBlock), 1u);
    icdSharedHeapRemoveEntry(&heap, e);
    EXPECT_EQ(log.removed, 1);
    Close(heap);
}

// Another process may free an entry's memory, but only the owner runs the
// owner's procedures.
TEST_F(SharedHeapTest, AnotherProcessFreesMemoryWithoutTheOwnersProcedures) {
    TestProcess a, b;
    SharedHeap ha{}, hb{};
    ProcLog log;
    SharedHeapEntry* entry = nullptr;
    a.run([&] { OpenWithResidentEntry(ha, log, entry); });
    fake().clear();
    b.run([&] {
        ASSERT_TRUE(icdOpenSharedHeap(&hb));
        EXPECT_TRUE(icdSharedHeapEvictOther(&hb, 4096));
    });
    EXPECT_EQ(fake().count(kQsMemFreeBlock), 1u);
    EXPECT_EQ(entry->block, 0u);
    EXPECT_EQ(log.evicted, 0) << "b never runs a's procedures";
    b.run([&] { Close(hb); });
    a.run([&] {
        icdSharedHeapRemoveEntry(&ha, entry);
        Close(ha);
    });
    EXPECT_EQ(log.removed, 1);
}

// Offsets in the view come from any process: a list pointing outside the
// committed megabyte ends the walk instead of being followed.
TEST_F(SharedHeapTest, BadListEndsTheWalk) {
    SharedHeap heap{};
    ASSERT_TRUE(icdOpenSharedHeap(&heap));
    Head(heap)->usedHead = 0x7FFFFFF0;
    EXPECT_FALSE(icdSharedHeapEvictIdle(&heap));
    EXPECT_FALSE(icdSharedHeapEvictOther(&heap, 1));
    Head(heap)->usedHead = kSharedHeapNone;
    Head(heap)->first.next = 0x100000;  // a free block past the view
    Head(heap)->first.size = 10;
    SharedHeapEntry* e = nullptr;
    EXPECT_FALSE(icdSharedHeapAddEntry(&heap, nullptr, nullptr, nullptr, &e));
    Close(heap);
}

// Removing an entry while its device cannot be opened runs the owner's
// procedure but keeps the memory booked; the next idle pass, in any process,
// frees the memory and gives the entry's 60 bytes back.
TEST_F(SharedHeapTest, RemovalWithoutADeviceKeepsTheMemoryForTheNextEviction) {
    TestProcess a, b;
    SharedHeap ha{}, hb{};
    ProcLog log;
    SharedHeapEntry* entry = nullptr;
    a.run([&] {
        OpenWithResidentEntry(ha, log, entry);
        icdDropSharedHeapDevice(&ha);
        fake().clear();
        fake().failNext(kQsMemCreateHeap, 4);
        icdSharedHeapRemoveEntry(&ha, entry);
    });
    EXPECT_EQ(log.removed, 1);
    EXPECT_EQ(log.evicted, 0) << "nothing was freed, so nothing was evicted";
    EXPECT_EQ(fake().count(kQsMemFreeBlock), 0u);
    EXPECT_EQ(Head(ha)->first.size, kHeadSize - kSharedHeapEntryBlock) << "the booking stays";
    EXPECT_EQ(Head(ha)->usedHead, icdSharedHeapOffset(&ha, entry));
    fake().clearOverrides();
    b.run([&] {
        ASSERT_TRUE(icdOpenSharedHeap(&hb));
        EXPECT_TRUE(icdSharedHeapEvictIdle(&hb));
    });
    EXPECT_EQ(fake().count(kQsMemFreeBlock), 1u);
    EXPECT_EQ(Head(ha)->usedHead, kSharedHeapNone);
    EXPECT_EQ(Head(ha)->first.size, kHeadSize);
    EXPECT_EQ(log.removed, 1);
    EXPECT_EQ(log.evicted, 0);
    b.run([&] { Close(hb); });
    a.run([&] { Close(ha); });
}

// Closing the heap also closes and frees the record through which entries'
// memory was booked.
TEST_F(SharedHeapTest, ClosingClosesTheDeviceRecord) {
    SharedHeap heap{};
    ProcLog log;
    SharedHeapEntry* entry = nullptr;
    OpenWithResidentEntry(heap, log, entry);
    ASSERT_NE(heap.device, nullptr);
    icdSharedHeapRemoveEntry(&heap, entry);
    fake().clear();
    icdCloseSharedHeap(&heap);
    EXPECT_EQ(heap.device, nullptr);
    EXPECT_EQ(heap.view, nullptr);
    EXPECT_EQ(fake().count(kQsMemDestroyHeap), 1u) << "the record's own heap is closed";
}

// A heap opened without its cross-process lock could never change its
// lists: the open reports the failure instead.
TEST_F(SharedHeapTest, OpenFailsWithoutItsLock) {
    HANDLE squatter = CreateEventA(nullptr, TRUE, FALSE, "KVLSHM_Lock");
    ASSERT_NE(squatter, HANDLE{});
    SharedHeap heap{};
    EXPECT_FALSE(icdOpenSharedHeap(&heap));
    EXPECT_EQ(heap.view, nullptr);
    EXPECT_EQ(heap.mutex, HANDLE{});
    CloseHandle(squatter);
    ASSERT_TRUE(icdOpenSharedHeap(&heap));
    SharedHeapEntry* e = nullptr;
    EXPECT_TRUE(icdSharedHeapAddEntry(&heap, nullptr, nullptr, nullptr, &e));
    icdSharedHeapRemoveEntry(&heap, e);
    Close(heap);
}

// The entries of a process that has ended are taken back when another
// process opens the heap, runs the idle pass, or finds no room for an
// entry: unlinked and their 60 bytes returned, pinned or not, without a
// block free (the display driver freed the process's memory with it) and
// without the owner's procedures.
TEST_F(SharedHeapTest, EntriesOfAnEndedProcessAreTakenBack) {
    struct Row {
        const char* trigger;
        void (*run)(SharedHeap& holder);
    };
    const Row rows[] = {
        {"another process opens the heap",
         [](SharedHeap&) {
             TestProcess later;
             SharedHeap h{};
             later.run([&] {
                 ASSERT_TRUE(icdOpenSharedHeap(&h));
                 icdCloseSharedHeap(&h);
             });
         }},
        {"the idle pass", [](SharedHeap& holder) { icdSharedHeapEvictIdle(&holder); }},
        {"an add that finds no room",
         [](SharedHeap& holder) {
             reinterpret_cast<SharedHeapHead*>(holder.view)->first.size = 59;
             SharedHeapEntry* e = nullptr;
             EXPECT_TRUE(icdSharedHeapAddEntry(&holder, nullptr, nullptr, nullptr, &e));
             icdSharedHeapRemoveEntry(&holder, e);
             // The shrunken head block no longer meets the returned blocks: the empty heap again.
             auto* head = reinterpret_cast<SharedHeapHead*>(holder.view);
             if (head->usedHead == kSharedHeapNone) head->first = SharedHeapBlock{kSharedHeapNone, kHeadSize};
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.trigger);
        TestProcess keeper;  // keeps the mapping alive
        SharedHeap holder{};
        keeper.run([&] { ASSERT_TRUE(icdOpenSharedHeap(&holder)); });
        ProcLog log;
        {
            TestProcess gone;
            gone.run([&] {
                SharedHeap h{};
                SharedHeapEntry *pinned = nullptr, *idle = nullptr;
                OpenWithResidentEntry(h, log, pinned);
                pinned->pinned = 1;
                ASSERT_TRUE(icdSharedHeapAddEntry(&h, &Evicted, &Removed, &log, &idle));
                ASSERT_TRUE(icdSharedHeapMakeResident(&h, idle, 4096, 1));
                Close(h);
            });
            gone.end();
        }
        ASSERT_NE(Head(holder)->usedHead, kSharedHeapNone);
        fake().clear();
        keeper.run([&] { row.run(holder); });
        EXPECT_EQ(Head(holder)->usedHead, kSharedHeapNone);
        EXPECT_EQ(Head(holder)->first.size, kHeadSize);
        EXPECT_EQ(fake().count(kQsMemFreeBlock), 0u);
        EXPECT_EQ(log.evicted + log.removed, 0);
        keeper.run([&] { Close(holder); });
    }
}

// An entry with this process's id and one of its tokens, but not where that
// token's entry lies, was left by an earlier process with the same id: it
// runs none of our procedures and is taken back.
TEST_F(SharedHeapTest, AnEntryLeftUnderOurProcessIdIsNotOurs) {
    SharedHeap heap{};
    ProcLog mine, stale;
    SharedHeapEntry *ours = nullptr, *left = nullptr;
    OpenWithResidentEntry(heap, mine, ours);
    ASSERT_TRUE(icdSharedHeapAddEntry(&heap, &Evicted, &Removed, &stale, &left));
    ASSERT_TRUE(icdSharedHeapMakeResident(&heap, left, 4096, 1));
    left->evictToken = left->removeToken = left->contextToken = left->argToken = ours->evictToken;
    EXPECT_EQ(icdSharedHeapEntryArg(&heap, left), nullptr);
    EXPECT_EQ(icdSharedHeapEntryArg(&heap, ours), &mine);

    icdSharedHeapEvictIdle(&heap);
    EXPECT_EQ(mine.evicted, 0) << "our procedure never runs for it";
    EXPECT_EQ(Head(heap)->usedHead, icdSharedHeapOffset(&heap, ours));
    EXPECT_EQ(ours->next, kSharedHeapNone);
    EXPECT_NE(ours->block, 0u) << "ours holds contents worth keeping";
    icdSharedHeapRemoveEntry(&heap, ours);
    EXPECT_EQ(mine.removed, 1);
    EXPECT_EQ(stale.evicted + stale.removed, 0);
    EXPECT_EQ(Head(heap)->first.size, kHeadSize);
    Close(heap);
}

// A request for either pool books the pool the display driver granted, so
// a later request for that pool finds the memory already there.
TEST_F(SharedHeapTest, EitherPoolBooksThePoolGranted) {
    SharedHeap heap{};
    ASSERT_TRUE(icdOpenSharedHeap(&heap));
    SharedHeapEntry* e = nullptr;
    ASSERT_TRUE(icdSharedHeapAddEntry(&heap, nullptr, nullptr, nullptr, &e));
    constexpr uint32_t kEither = 3;
    ASSERT_TRUE(icdSharedHeapMakeResident(&heap, e, 4096, kEither));
    EXPECT_EQ(e->pool, 0u) << "the fake grants local memory";
    fake().clear();
    EXPECT_TRUE(icdSharedHeapMakeResident(&heap, e, 4096, kSharedHeapLocal));
    EXPECT_EQ(fake().count(kQsMemAllocBlock), 0u);
    icdSharedHeapRemoveEntry(&heap, e);
    Close(heap);
}

// Entries handed over from a context are no longer that context's: its
// own-context pass and its drop leave them, and the new owner's take them.
TEST_F(SharedHeapTest, HandedOverEntriesLeaveTheirFormerContext) {
    SharedHeap heap{};
    ProcLog log;
    SharedHeapEntry* e = nullptr;
    alignas(8) static uint8_t former[8], later[8];
    auto* a = reinterpret_cast<GLContext*>(former);
    auto* b = reinterpret_cast<GLContext*>(later);
    platform::SetGlThreadContext(a);
    OpenWithResidentEntry(heap, log, e);
    platform::SetGlThreadContext(nullptr);

    icdSharedHeapHandOver(&heap, a, b);
    EXPECT_FALSE(icdSharedHeapEvictOwn(&heap, a));
    icdSharedHeapDropContext(&heap, a);
    EXPECT_EQ(Head(heap)->usedHead, icdSharedHeapOffset(&heap, e));
    EXPECT_EQ(log.evicted + log.removed, 0);
    EXPECT_TRUE(icdSharedHeapEvictOwn(&heap, b));
    icdSharedHeapDropContext(&heap, b);
    EXPECT_EQ(Head(heap)->usedHead, kSharedHeapNone);
    EXPECT_EQ(log.evicted, 1);
    EXPECT_EQ(log.removed, 1);
    Close(heap);
}
