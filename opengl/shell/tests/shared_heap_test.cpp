#include <gtest/gtest.h>

#include <cstring>
#include <list>

#include "opengl/shell/device.h"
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
    const uint32_t block = entry->block;
    fake().clear();
    b.run([&] {
        ASSERT_TRUE(icdOpenSharedHeap(&hb));
        EXPECT_TRUE(icdSharedHeapEvictOther(&hb, 4096));
    });
    EXPECT_EQ(fake().count(kQsMemFreeBlock), 1u);
    EXPECT_EQ(fake().block(block), nullptr) << "the memory went back, through b's own device";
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

// Closing the device (a display change): the display driver keeps a block
// while any device of the process holds its heap, so the idle blocks the
// device granted go back through it first, their owners told as in an
// eviction; a pinned block is in use: it stays booked, its device record
// open, and goes back through that record, which then closes. Nothing is
// left once the entries go.
TEST_F(SharedHeapTest, IdleBlocksGoBackBeforeTheirDeviceCloses) {
    TestProcess a, b;
    SharedHeap ha{}, hb{};
    ProcLog log, pinnedLog;
    SharedHeapEntry *entry = nullptr, *pinned = nullptr;
    const size_t before = fake().liveBlocks();
    uint32_t idleBlock = 0;
    HDC grantor = 0;
    a.run([&] {
        OpenWithResidentEntry(ha, log, entry);
        ASSERT_TRUE(icdSharedHeapAddEntry(&ha, &Evicted, &Removed, &pinnedLog, &pinned));
        ASSERT_TRUE(icdSharedHeapMakeResident(&ha, pinned, 4096, 1));
        pinned->pinned = 1;
        pinned->contentState = 1;
        idleBlock = entry->block;
        grantor = ha.device->primaryDC;
        fake().clear();
        icdDropSharedHeapDevice(&ha);
    });
    EXPECT_EQ(fake().count(kQsMemDestroyHeap), 0u) << "the record stays open for the pinned block";
    EXPECT_NE(fake().block(pinned->block), nullptr);
    EXPECT_EQ(fake().count(kQsMemFreeBlock), 1u);
    EXPECT_EQ(fake().block(idleBlock), nullptr) << "the idle block went back";
    EXPECT_EQ(entry->block, 0u);
    EXPECT_EQ(entry->contentState, 0u);
    EXPECT_EQ(log.evicted, 1);
    EXPECT_NE(pinned->block, 0u) << "a block in use stays booked";
    EXPECT_EQ(pinned->contentState, 1u);
    EXPECT_EQ(pinnedLog.evicted, 0);
    b.run([&] {
        ASSERT_TRUE(icdOpenSharedHeap(&hb));
        EXPECT_FALSE(icdSharedHeapEvictIdle(&hb));
        EXPECT_FALSE(icdSharedHeapEvictOther(&hb, 1));
    });
    a.run([&] {
        fake().clear();
        ASSERT_TRUE(icdSharedHeapMakeResident(&ha, entry, 8192, 1));
        EXPECT_EQ(fake().count(kQsMemAllocBlock), 1u) << "not taken for resident";
        icdSharedHeapRemoveEntry(&ha, entry);
        fake().clear();
        icdSharedHeapRemoveEntry(&ha, pinned);
        ASSERT_EQ(fake().count(kQsMemFreeBlock), 1u);
        for (const auto& call : fake().calls()) {
            if (call.function == kQsMemFreeBlock) {
                EXPECT_EQ(call.dc, grantor) << "through the record that granted it";
            }
        }
        EXPECT_EQ(fake().count(kQsMemDestroyHeap), 1u) << "which then closes";
    });
    EXPECT_EQ(log.evicted, 2);
    EXPECT_EQ(log.removed + pinnedLog.removed, 2);
    EXPECT_EQ(Head(ha)->usedHead, kSharedHeapNone) << "the bookings went";
    EXPECT_EQ(Head(ha)->first.size, kHeadSize);
    b.run([&] { Close(hb); });
    a.run([&] { Close(ha); });
    EXPECT_EQ(fake().liveBlocks(), before);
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
                // The process ends without closing the heap (a close takes
                // its bookings back itself).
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

namespace {

// Two heaps of one process, as two contexts with heap clients of their own
// hold them, each booking through a device of its own; a third view keeps
// watch over the list once both have closed.
class TwoHeapsOfOneProcess : public SharedHeapTest {
protected:
    struct Booking {
        SharedHeap* heap;
        GLContext* context;
        ProcLog log;
        SharedHeapEntry* entry = nullptr;
        uint32_t block = 0;
        HDC grantor = 0;  // the DC of the device record the block was granted through
    };
    void SetUp() override {
        ASSERT_TRUE(icdOpenSharedHeap(&watch_));
        ASSERT_TRUE(icdOpenSharedHeap(&a_));
        ASSERT_TRUE(icdOpenSharedHeap(&b_));
        base_ = fake().liveBlocks();
    }
    void TearDown() override {
        platform::SetGlThreadContext(nullptr);
        Close(a_);
        Close(b_);
        Close(watch_);
    }
    // Books 4096 bytes of local memory through the heap, as the context.
    Booking& Book(SharedHeap& heap, GLContext* context, uint32_t contentState) {
        Booking& k = bookings_.emplace_back(Booking{&heap, context, {}});
        platform::SetGlThreadContext(context);
        EXPECT_TRUE(icdSharedHeapAddEntry(&heap, &Evicted, &Removed, &k.log, &k.entry));
        platform::SetGlThreadContext(nullptr);
        if (!k.entry || !icdSharedHeapMakeResident(&heap, k.entry, 4096, 1)) {
            ADD_FAILURE() << "no booking";
            return k;
        }
        k.entry->contentState = contentState;
        k.block = k.entry->block;
        k.grantor = heap.device ? heap.device->primaryDC : 0;
        return k;
    }
    // Every free since the last clear named the heap that granted the block.
    void ExpectFreesThroughTheirGrantors() {
        for (const auto& call : fake().calls()) {
            if (call.function != kQsMemFreeBlock) continue;
            const uint32_t block = call.inputAs<rqm::RqmBlockOp>(16).block;
            const Booking* k = nullptr;
            for (const Booking& b : bookings_)
                if (b.block == block) k = &b;
            ASSERT_NE(k, nullptr) << "a free of block " << block << ", which no booking holds";
            EXPECT_EQ(call.dc, k->grantor) << "block " << block << " freed through another device";
        }
    }
    size_t Entries() {
        size_t n = 0;
        for (int32_t at = Head(watch_)->usedHead; at != kSharedHeapNone;
             at = reinterpret_cast<SharedHeapEntry*>(watch_.view + at)->next)
            ++n;
        return n;
    }
    SharedHeap watch_{}, a_{}, b_{};
    std::list<Booking> bookings_;
    size_t base_ = 0;
};

alignas(8) uint8_t g_contextA[8], g_contextB[8];
GLContext* const kContextA = reinterpret_cast<GLContext*>(g_contextA);
GLContext* const kContextB = reinterpret_cast<GLContext*>(g_contextB);

}  // namespace

// Every pass walks the entries of both heaps. Run from the second, each
// entry it frees goes back through the device of the heap it was booked
// through; memory asked for again, and the removal, through the other heap
// go there too, and nothing is left once both are done.
TEST_F(TwoHeapsOfOneProcess, EachPassFreesAnEntryThroughTheHeapItWasBookedThrough) {
    struct Pass {
        const char* name;
        uint32_t contentState;
        void (*run)(SharedHeap& from);
        size_t freed;
    };
    const Pass passes[] = {
        {"idle pass", 0, [](SharedHeap& from) { EXPECT_TRUE(icdSharedHeapEvictIdle(&from)); }, 4},
        {"own bytes", 0, [](SharedHeap& from) { EXPECT_TRUE(icdSharedHeapEvictOwnBytes(&from, 4 * 4096)); }, 4},
        {"own context", 1, [](SharedHeap& from) { EXPECT_TRUE(icdSharedHeapEvictOwn(&from, kContextA)); }, 2},
        {"last resort",
         1,
         [](SharedHeap& from) {
             platform::SetGlThreadContext(kContextB);
             while (icdSharedHeapEvictOther(&from, 4096)) {
             }
             platform::SetGlThreadContext(nullptr);
         },
         2},
    };
    for (const Pass& pass : passes) {
        SCOPED_TRACE(pass.name);
        bookings_.clear();
        for (int i = 0; i < 2; ++i) {
            Book(a_, kContextA, pass.contentState);
            Book(b_, kContextB, pass.contentState);
        }
        ASSERT_NE(bookings_.front().grantor, bookings_.back().grantor);
        fake().clear();
        pass.run(b_);
        EXPECT_EQ(fake().count(kQsMemFreeBlock), pass.freed);
        ExpectFreesThroughTheirGrantors();
        for (const Booking& k : bookings_) {
            const bool freed = k.entry->block == 0;
            EXPECT_EQ(k.log.evicted, freed ? 1 : 0);
            if (pass.freed == 2) {
                EXPECT_EQ(freed, k.heap == &a_) << "only the first context's entries";
            }
        }
        // Memory asked for again through the other heap still comes from
        // the heap the entry was booked through.
        Booking& first = bookings_.front();
        fake().clear();
        ASSERT_TRUE(icdSharedHeapMakeResident(&b_, first.entry, 8192, 1));
        ASSERT_EQ(fake().count(kQsMemAllocBlock), 1u);
        for (const auto& call : fake().calls()) {
            if (call.function == kQsMemAllocBlock) {
                EXPECT_EQ(call.dc, first.grantor);
            }
        }
        first.block = first.entry->block;
        fake().clear();
        for (Booking& k : bookings_) icdSharedHeapRemoveEntry(k.heap == &a_ ? &b_ : &a_, k.entry);
        ExpectFreesThroughTheirGrantors();
        for (const Booking& k : bookings_) EXPECT_EQ(k.log.removed, 1);
        EXPECT_EQ(Entries(), 0u);
        EXPECT_EQ(fake().liveBlocks(), base_);
    }
}

// The heap an entry was booked through closes first: its entries go with
// it, their blocks back through its device and their owners told, before
// its view goes. A pass of the other heap then frees only its
// own block, through its own device; nothing is left once it closes too.
TEST_F(TwoHeapsOfOneProcess, TheEntriesOfAHeapThatClosesGoWithIt) {
    Booking& idle = Book(a_, kContextA, 0);
    Booking& kept = Book(a_, kContextA, 1);
    Book(b_, kContextB, 0);
    fake().clear();
    Close(a_);
    EXPECT_EQ(fake().count(kQsMemFreeBlock), 2u) << "the blocks went back through its device";
    ExpectFreesThroughTheirGrantors();
    EXPECT_EQ(fake().block(idle.block), nullptr);
    EXPECT_EQ(fake().block(kept.block), nullptr);
    EXPECT_EQ(idle.log.evicted + kept.log.evicted, 2) << "their owners were told";
    EXPECT_EQ(idle.log.removed + kept.log.removed, 2);
    EXPECT_EQ(Entries(), 1u);

    fake().clear();
    EXPECT_TRUE(icdSharedHeapEvictIdle(&b_));
    EXPECT_EQ(fake().count(kQsMemFreeBlock), 1u);
    ExpectFreesThroughTheirGrantors();
    EXPECT_EQ(idle.log.evicted + kept.log.evicted, 2);
    Close(b_);
    EXPECT_EQ(Entries(), 0u);
    EXPECT_EQ(Head(watch_)->first.size, kHeadSize);
    EXPECT_EQ(fake().liveBlocks(), base_);
}

// A context whose superblocks keep its former client open holds bookings
// in two heaps. Dropping or handing over its bookings in one leaves those
// booked through the other where they are: they are still in use there.
TEST_F(TwoHeapsOfOneProcess, AContextsBookingsInOneHeapLeaveThoseOfAnother) {
    Booking& former = Book(a_, kContextA, 1);
    former.entry->pinned = 1;
    Booking& joined = Book(b_, kContextA, 1);
    Booking& later = Book(b_, kContextA, 1);

    icdSharedHeapHandOver(&a_, kContextA, kContextB);
    fake().clear();
    icdSharedHeapDropContext(&a_, kContextA);
    EXPECT_EQ(fake().count(kQsMemFreeBlock), 0u) << "the hand-over through the first heap moved only its booking";
    icdSharedHeapDropContext(&b_, kContextB);
    EXPECT_EQ(fake().count(kQsMemFreeBlock), 0u);

    icdSharedHeapDropContext(&b_, kContextA);
    EXPECT_EQ(joined.log.removed + later.log.removed, 2);
    EXPECT_EQ(former.log.removed, 0) << "a pinned booking of the other heap was taken";
    EXPECT_NE(former.entry->block, 0u);
    EXPECT_NE(fake().block(former.block), nullptr);
    EXPECT_EQ(Entries(), 1u);

    icdSharedHeapDropContext(&a_, kContextB);
    EXPECT_EQ(former.log.removed, 1);
    ExpectFreesThroughTheirGrantors();
    EXPECT_EQ(Entries(), 0u);
    EXPECT_EQ(fake().liveBlocks(), base_);
}

// Contexts that share texture names may each hold their own client, and one
// of them may never have opened its view: an entry the other booked is
// still reached through it, so a texture deleted there gives its booking
// back instead of leaving a row that names the freed texture.
TEST_F(TwoHeapsOfOneProcess, AnEntryIsReachedThroughAHeapThatNeverOpened) {
    Booking& k = Book(a_, kContextA, 1);
    SharedHeap closed{};
    fake().clear();
    icdSharedHeapReleaseMemory(&closed, k.entry);
    EXPECT_EQ(k.entry->block, 0u);
    EXPECT_EQ(k.log.evicted, 1);
    ExpectFreesThroughTheirGrantors();
    ASSERT_TRUE(icdSharedHeapMakeResident(&closed, k.entry, 4096, 1));
    k.block = k.entry->block;
    fake().clear();
    icdSharedHeapRemoveEntry(&closed, k.entry);
    EXPECT_EQ(k.log.removed, 1);
    ExpectFreesThroughTheirGrantors();
    EXPECT_EQ(Entries(), 0u);
    EXPECT_EQ(fake().liveBlocks(), base_);
}
