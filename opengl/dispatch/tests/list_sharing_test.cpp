// The call cache over frames, sharing a name space between contexts on two
// threads, and the list store's failures: no name space, a block that cannot
// grow (outside and inside glBegin/glEnd), the geometry drop and restore
// while a sharing context runs a list, and two threads compiling and
// deleting in one heap.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "opengl/dispatch/display_lists.h"
#include "opengl/dispatch/tables.h"
#include "opengl/dispatch/tests/list_fixture.h"
#include "opengl/shell/make_current.h"
#include "opengl/swpipe/swpipe.h"
#include "opengl/tests/recording_display_lists.h"

namespace {

using hlxtest::BaseCall;
using hlxtest::baseCalls;
using Clock = std::chrono::steady_clock;

// ---------------------------------------------------------------- call cache

class CallCache : public hlxtest::ListTest {
protected:
    void SetUp() override {
        ListTest::SetUp();
        // glClear steps the cache and stops there.
        c()->immediateTable.cells[kSlot_Clear] = dispCell(&swClear);
        c()->options.clearOption = 1;
        for (GLuint k = 1; k <= 4; ++k) Bases(k, {k});
    }
    void Frame(std::initializer_list<GLuint> lists) {
        glClear(0);
        for (GLuint k : lists) glCallList(k);
    }
    ListCallCache& cache() { return c()->listCallCache; }
};

TEST_F(CallCache, CountsThenRecordsThenReplaysTheFramesLookups) {
    EXPECT_EQ(cache().state, kListCacheOff) << "storing lists reset it";
    Frame({1, 2, 3});
    EXPECT_EQ(cache().state, kListCacheCounting);
    EXPECT_EQ(cache().count, 3u);
    Frame({1, 2, 3});
    EXPECT_EQ(cache().state, kListCacheCapturing);
    EXPECT_EQ(cache().capacity, 128u);
    ASSERT_NE(cache().entries, nullptr);
    for (GLuint k = 1; k <= 3; ++k) {
        EXPECT_EQ(cache().entries[k - 1].name, k);
        EXPECT_EQ(cache().entries[k - 1].list, Find(k));
    }
    EXPECT_EQ(cache().entries[3].name, 0u);
    baseCalls().clear();
    Frame({1, 2, 3});
    EXPECT_EQ(cache().state, kListCacheReplaying);
    EXPECT_EQ(cache().cursor, cache().entries + 3);
    EXPECT_EQ(baseCalls(), (std::vector<BaseCall>{{1, 1}, {2, 1}, {3, 1}}));

    // From the replaying frame on the pairs answer without a search: a pair
    // pointed at another list shows it.
    cache().entries[0].list = Find(4);
    baseCalls().clear();
    Frame({1});
    EXPECT_EQ(baseCalls(), (std::vector<BaseCall>{{4, 1}}));
    cache().entries[0].list = Find(1);

    // A changed third call is recorded in place and replaying goes on.
    Frame({1, 2, 4});
    EXPECT_EQ(cache().state, kListCacheReplaying);
    EXPECT_EQ(cache().entries[2].name, 4u);
    EXPECT_EQ(cache().entries[2].list, Find(4));
    baseCalls().clear();
    Frame({1, 2, 4});
    EXPECT_EQ(cache().state, kListCacheReplaying);
    EXPECT_EQ(baseCalls(), (std::vector<BaseCall>{{1, 1}, {2, 1}, {4, 1}}));

    // More lookups than were counted: the cache gives up.
    Frame({1, 2, 4, 3});
    EXPECT_EQ(cache().state, kListCacheOff);
}

TEST_F(CallCache, AnyChangeToTheListsResetsIt) {
    struct Row {
        const char* what;
        void (*change)();
        GLuint baseOfList2;  // what list 2 sets once the change is made
    };
    const Row rows[] = {
        {"deletion", [] { glDeleteLists(3, 1); }, 2},
        {"redefinition", [] {
             glNewList(2, GL_COMPILE);
             glListBase(22);
             glEndList();
         }, 22},
    };
    for (const Row& row : rows) {
        for (int frame = 0; frame < 3; ++frame) Frame({1, 2, 3});
        ASSERT_EQ(cache().state, kListCacheReplaying) << row.what;
        row.change();
        EXPECT_EQ(cache().state, kListCacheOff) << row.what;
        baseCalls().clear();
        Frame({2});
        EXPECT_EQ(baseCalls(), (std::vector<BaseCall>{{row.baseOfList2, 1}})) << row.what;
        Bases(3, {3});
    }
}

// ---------------------------------------------------------------- sharing

// A second context with its own tables ready, used by the test's own thread
// or another one; `other_` shares lists with the fixture's context or not.
class SharedLists : public hlxtest::ListTest {
protected:
    void SetUp() override {
        ListTest::SetUp();
        otherRecord_.pfd = record_.pfd;
        otherRecord_.setProcTable = &hlxtest::FollowTable;
        ASSERT_TRUE(icdCreateBackendContext(&otherRecord_));
        GLContext* o = other();
        o->immediateTable = dispGenericTable;
        o->compileTable = dispCompileTable;
        o->backendDispatch = o->currentDispatch = &o->immediateTable;
        o->beginState = kBeginOutsideValid;
        LogBases(o);
    }
    void TearDown() override {
        if (otherRecord_.glContext) icdDestroyBackendContext(&otherRecord_);
        ListTest::TearDown();
    }
    GLContext* other() { return otherRecord_.glContext; }
    // Runs `work` on a thread of its own with `context` current there.
    template <typename F>
    void OnThread(GLContext* context, F work) {
        std::thread t([&] {
            platform::SetGlThreadContext(context);
            platform::SetGlThreadDispatch(context->currentDispatch);
            work();
            platform::SetGlThreadDispatch(nullptr);
            platform::SetGlThreadContext(nullptr);
        });
        t.join();
    }

    RenderingContextRecord otherRecord_{};
};

TEST_F(SharedLists, TwoContextsOnTwoThreadsSeeEachOthersListsAtOnce) {
    ListNamespace* ns = c()->listNamespace;
    ASSERT_TRUE(icdShareLists(other(), c()));
    EXPECT_EQ(other()->listNamespace, ns);
    EXPECT_EQ(ns->refs, 2u);
    EXPECT_NE(other()->videoGeometryInUse, 0);
    Bases(1, {11});
    std::vector<BaseCall> seen;
    OnThread(other(), [&] {
        EXPECT_EQ(glIsList(1), GL_TRUE);
        glCallList(1);
        Bases(2, {22});
        seen = baseCalls();
    });
    EXPECT_EQ(seen, (std::vector<BaseCall>{{11, 1}}));
    baseCalls().clear();
    glCallList(2);
    EXPECT_EQ(baseCalls(), (std::vector<BaseCall>{{22, 1}}));

    // The name space outlives the context that made it.
    c()->procs.loseCurrentProc(c(), false);
    current_ = false;
    platform::SetGlThreadDispatch(nullptr);
    ASSERT_TRUE(icdDestroyBackendContext(&record_));
    EXPECT_EQ(ns->refs, 1u);
    OnThread(other(), [&] {
        glCallList(1);
        glCallList(2);
        seen = baseCalls();
    });
    EXPECT_EQ(seen, (std::vector<BaseCall>{{11, 1}, {22, 1}}));
}

// A context that joins another's name space drops its cache with the lists
// it pointed at; the other context's cache stops too.
TEST_F(SharedLists, JoiningANameSpaceForgetsTheCachedLists) {
    c()->immediateTable.cells[kSlot_Clear] = dispCell(&swClear);
    c()->options.clearOption = 1;
    Bases(1, {1});
    for (int frame = 0; frame < 3; ++frame) {
        glClear(0);
        glCallList(1);
    }
    ASSERT_EQ(c()->listCallCache.state, kListCacheReplaying);
    OnThread(other(), [&] { Bases(1, {100}); });
    other()->listCallCache.state = kListCacheReplaying;
    ASSERT_TRUE(icdShareLists(c(), other()));
    EXPECT_EQ(c()->listCallCache.state, kListCacheOff);
    // The other context's cache stops at its own next lookup.
    OnThread(other(), [&] { glCallList(1); });
    EXPECT_EQ(other()->listCallCache.state, kListCacheOff);
    baseCalls().clear();
    glClear(0);
    glCallList(1);
    EXPECT_EQ(baseCalls(), (std::vector<BaseCall>{{100, 1}})) << "the shared name space's list";
    // While shared, the cache counts but never records.
    for (int frame = 0; frame < 3; ++frame) {
        glClear(0);
        glCallList(1);
    }
    EXPECT_EQ(c()->listCallCache.state, kListCacheCounting);
}

TEST_F(SharedLists, TwoThreadsCompileAndDeleteInOneHeap) {
    ASSERT_TRUE(icdShareLists(other(), c()));
    auto churn = [](GLuint first) {
        for (GLuint round = 0; round < 60; ++round) {
            const GLuint name = first + round % 7;
            glNewList(name, GL_COMPILE);
            for (GLuint k = 0; k < 2100; ++k) glCallList(first + 1000 + k);  // past one block
            glEndList();
            glCallList(name);
            if (round % 3 == 2) glDeleteLists(first, 7);
        }
        glDeleteLists(first, 7);
    };
    std::thread t([&] {
        platform::SetGlThreadContext(other());
        platform::SetGlThreadDispatch(other()->currentDispatch);
        churn(5000);
        platform::SetGlThreadDispatch(nullptr);
        platform::SetGlThreadContext(nullptr);
    });
    churn(100);
    t.join();
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_EQ(c()->listNamespace->ranges, nullptr);
    EXPECT_EQ(c()->listNamespace->heap->total, 0u) << "every list and block went back";
}

// The drop and restore of list geometry come with the DriverLock held; a
// sharing context may hold the name space for reading meanwhile and wait for
// the DriverLock in a flush. They must not wait for it.
TEST_F(SharedLists, GeometryDropAndRestoreNeverWaitForARunningList) {
    ASSERT_TRUE(icdShareLists(other(), c()));
    static std::atomic<bool> inside, released, timedOut;
    other()->immediateTable.cells[kSlot_ListBase] = dispCell(+[](GLuint) {
        inside = true;
        const auto until = Clock::now() + std::chrono::seconds(5);
        while (!released && Clock::now() < until) std::this_thread::yield();
        timedOut = !released;
    });
    Bases(1, {1});
    struct Row {
        const char* what;
        void (*call)(GLContext*);
    };
    const Row rows[] = {
        {"drop", [](GLContext* k) { dlDropVideoMemoryGeometry(k); }},
        {"restore", [](GLContext* k) { EXPECT_EQ(dlRestoreVideoMemoryGeometry(k), k); }},
    };
    for (const Row& row : rows) {
        inside = released = timedOut = false;
        std::thread runner([&] {
            platform::SetGlThreadContext(other());
            platform::SetGlThreadDispatch(other()->currentDispatch);
            glCallList(1);
            platform::SetGlThreadDispatch(nullptr);
            platform::SetGlThreadContext(nullptr);
        });
        while (!inside) std::this_thread::yield();
        const auto start = Clock::now();
        row.call(c());
        const auto waited = Clock::now() - start;
        released = true;
        runner.join();
        EXPECT_FALSE(timedOut) << row.what;
        EXPECT_LT(waited, std::chrono::seconds(1)) << row.what;
        EXPECT_EQ(c()->listNamespace->lock->load(), 0u) << row.what;
        EXPECT_EQ(c()->listNamespace->deferredGeometry.load(), 0u) << row.what << ": the reader ran it on leaving";
    }
}

// Sharing and deleting come with the DriverLock held, and a reader of the
// name space may wait for it in a flush: neither waits for a running list.
// The list's hook stands for that flush: it leaves only once the main thread
// is done (or after 5 s, which the test reports).
TEST_F(SharedLists, JoiningAndLeavingNeverWaitForARunningList) {
    ASSERT_TRUE(icdShareLists(other(), c()));
    ListNamespace* ns = c()->listNamespace;
    static std::atomic<bool> inside, released, timedOut;
    other()->immediateTable.cells[kSlot_ListBase] = dispCell(+[](GLuint) {
        inside = true;
        const auto until = Clock::now() + std::chrono::seconds(5);
        while (!released && Clock::now() < until) std::this_thread::yield();
        timedOut = !released;
    });
    Bases(1, {1});
    RenderingContextRecord third{};
    third.pfd = record_.pfd;
    third.setProcTable = &hlxtest::FollowTable;
    ASSERT_TRUE(icdCreateBackendContext(&third));
    struct Step {
        const char* what;
        uint32_t refsAfter;
    };
    const Step steps[] = {{"a third context joins", 3}, {"the third context goes", 2}};
    for (const Step& step : steps) {
        inside = released = timedOut = false;
        std::thread runner([&] {
            platform::SetGlThreadContext(other());
            platform::SetGlThreadDispatch(other()->currentDispatch);
            glCallList(1);
            platform::SetGlThreadDispatch(nullptr);
            platform::SetGlThreadContext(nullptr);
        });
        while (!inside) std::this_thread::yield();
        const auto start = Clock::now();
        if (step.refsAfter == 3) EXPECT_TRUE(icdShareLists(third.glContext, c())) << step.what;
        else EXPECT_TRUE(icdDestroyBackendContext(&third)) << step.what;
        const auto waited = Clock::now() - start;
        released = true;
        runner.join();
        EXPECT_FALSE(timedOut) << step.what;
        EXPECT_LT(waited, std::chrono::seconds(1)) << step.what;
        EXPECT_EQ(ns->refs, step.refsAfter) << step.what;
        EXPECT_EQ(ns->lock->load(), 0u) << step.what;
    }
    if (third.glContext) icdDestroyBackendContext(&third);
}

// A context whose own name space is running a list on another thread cannot
// give it up without waiting: the share is refused at once and nothing moves.
TEST_F(SharedLists, JoiningWhileTheOwnNameSpaceRunsIsRefused) {
    static std::atomic<bool> inside, released;
    OnThread(other(), [&] { Bases(7, {7}); });
    other()->immediateTable.cells[kSlot_ListBase] = dispCell(+[](GLuint) {
        inside = true;
        const auto until = Clock::now() + std::chrono::seconds(5);
        while (!released && Clock::now() < until) std::this_thread::yield();
    });
    inside = released = false;
    ListNamespace* own = other()->listNamespace;
    std::thread runner([&] {
        platform::SetGlThreadContext(other());
        platform::SetGlThreadDispatch(other()->currentDispatch);
        glCallList(7);
        platform::SetGlThreadDispatch(nullptr);
        platform::SetGlThreadContext(nullptr);
    });
    while (!inside) std::this_thread::yield();
    const auto start = Clock::now();
    EXPECT_FALSE(icdShareLists(other(), c()));
    const auto waited = Clock::now() - start;
    released = true;
    runner.join();
    EXPECT_LT(waited, std::chrono::seconds(1));
    EXPECT_EQ(other()->listNamespace, own);
    EXPECT_EQ(c()->listNamespace->refs, 1u);
    // Once the list is done the share goes through.
    EXPECT_TRUE(icdShareLists(other(), c()));
    EXPECT_EQ(other()->listNamespace, c()->listNamespace);
}

// A cache recorded before a share must not replay a list the joining context
// deleted, even when that context is gone again before the next frame and the
// name space is the owner's alone once more.
TEST_F(SharedLists, ACacheRecordedBeforeAShareForgetsListsDeletedMeanwhile) {
    c()->immediateTable.cells[kSlot_Clear] = dispCell(&swClear);
    c()->options.clearOption = 1;
    Bases(1, {1});
    for (int frame = 0; frame < 3; ++frame) {
        glClear(0);
        glCallList(1);
    }
    ASSERT_EQ(c()->listCallCache.state, kListCacheReplaying);
    ASSERT_TRUE(icdShareLists(other(), c()));
    OnThread(other(), [&] { glDeleteLists(1, 1); });
    ASSERT_TRUE(icdDestroyBackendContext(&otherRecord_));
    ASSERT_EQ(c()->listNamespace->refs, 1u);
    baseCalls().clear();
    glClear(0);
    glCallList(1);
    EXPECT_EQ(baseCalls().size(), 0u) << "list 1 is gone";
    EXPECT_EQ(c()->listCallCache.state, kListCacheCounting) << "the clear after a share counts again";
}

// A drop and a restore asked for while a list runs wait for its end; the
// pending word keeps them in order, two bits each from bit 0 (1 drop,
// 2 restore), and collapses a repeat.
TEST_F(SharedLists, PendingGeometryRequestsKeepTheirOrder) {
    ListNamespace* ns = c()->listNamespace;
    Bases(1, {1});
    constexpr uint32_t D = 1, R = 2;
    struct Row {
        std::vector<uint32_t> asks;
        uint32_t pending;
    };
    const Row rows[] = {
        {{D}, 1},          {{R}, 2},          {{D, R}, 1 | 2 << 2}, {{R, D}, 2 | 1 << 2},
        {{D, D}, 1},       {{D, R, R}, 1 | 2 << 2}, {{D, R, D}, 1},   {{R, D, R}, 2},
        {{D, R, D, R}, 1 | 2 << 2},
    };
    for (const Row& row : rows) {
        Find(1)->geometry = 0x1000;
        dlReadLock(ns);
        for (uint32_t ask : row.asks) {
            if (ask == D) dlDropVideoMemoryGeometry(c());
            else dlRestoreVideoMemoryGeometry(c());
        }
        EXPECT_EQ(ns->deferredGeometry.load(), row.pending) << row.asks.size() << " asks";
        EXPECT_EQ(Find(1)->geometry, 0x1000u) << "nothing ran under the reader";
        dlReadUnlock(ns);
        EXPECT_EQ(ns->deferredGeometry.load(), 0u);
        const bool dropped = (row.pending & 3) == D || (row.pending >> 2) == D;
        EXPECT_EQ(Find(1)->geometry, dropped ? 0u : 0x1000u) << row.asks.size() << " asks";
    }
}

// ---------------------------------------------------------------- failures

class ListFailures : public hlxtest::ListTest {
protected:
    void TearDown() override {
        heapRefusal().armed = false;
        heapRefusal().heap = 0;
        ListTest::TearDown();
    }
    // No more regions, and the ones there are filled up: the next block
    // cannot be had.
    void RefuseHeap() {
        ListHeap* heap = c()->listNamespace->heap;
        heapRefusal().heap = heap->heap;
        heapRefusal().armed = true;
        for (uint32_t bytes : {65536u, 4096u, 256u, 8u})
            while (dlHeapAlloc(heap, bytes)) {
            }
        ASSERT_EQ(Error(), static_cast<GLenum>(GL_OUT_OF_MEMORY));
    }
    // Records of `n` glCallList calls, 8 bytes each.
    static void Calls(int n) {
        for (int k = 0; k < n; ++k) glCallList(9999);
    }
};

TEST_F(ListFailures, EachRefusedNameSpaceAllocationLeavesNoNameSpace) {
    // The record, the chain table and the lock word, in that order.
    static std::atomic<int> calls, refuse;
    for (int which : {1, 2, 3}) {
        dlFreeListState(c(), true);
        auto keep = c()->ws.allocZeroed;
        calls = 0;
        refuse = which;
        c()->ws.allocZeroed = [](size_t size) -> void* { return ++calls == refuse ? nullptr : icdAllocZeroed(size); };
        dlInitListState(c());
        c()->ws.allocZeroed = keep;
        EXPECT_EQ(c()->listNamespace, nullptr) << "allocation " << which;
        EXPECT_NE(c()->listScratch, nullptr) << "allocation " << which;
        glNewList(1, GL_COMPILE);
        EXPECT_EQ(Error(), static_cast<GLenum>(GL_OUT_OF_MEMORY)) << "allocation " << which;
        EXPECT_EQ(c()->compilingList, nullptr) << "allocation " << which;
    }
}

TEST_F(ListFailures, WithoutANameSpaceNothingIsStoredOrRun) {
    dlFreeListState(c(), true);
    auto keep = c()->ws.allocZeroed;
    static std::atomic<int> calls;
    calls = 0;
    // The third of the name space's three allocations fails.
    c()->ws.allocZeroed = [](size_t size) -> void* { return ++calls == 3 ? nullptr : icdAllocZeroed(size); };
    dlInitListState(c());
    c()->ws.allocZeroed = keep;
    ASSERT_EQ(c()->listNamespace, nullptr);
    glNewList(1, GL_COMPILE);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_OUT_OF_MEMORY));
    EXPECT_EQ(c()->compilingList, nullptr);
    EXPECT_EQ(c()->currentDispatch, &c()->immediateTable);
    EXPECT_EQ(glGenLists(2), 0u);
    EXPECT_EQ(glIsList(1), GL_FALSE);
    glCallList(1);
    const uint8_t names[2] = {1, 2};
    glCallLists(2, GL_UNSIGNED_BYTE, names);
    glDeleteLists(1, 2);
    EXPECT_EQ(baseCalls().size(), 0u);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    glEndList();
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_OPERATION));
}

TEST_F(ListFailures, GrowBlockChainsBlocksOfWholeStepsOnlyWhenShort) {
    glNewList(1, GL_COMPILE);
    DisplayList* list = c()->compilingList;
    auto* first = dlAt<ListBlock>(list->first);
    EXPECT_TRUE(dlGrowBlock(c(), 84));
    EXPECT_EQ(list->current, list->first) << "room enough";
    first->used = first->capacity - 80;
    struct Row {
        uint32_t bytes, capacity;
    };
    for (const Row& row : {Row{84, 16368}, Row{20000, 32736}, Row{32737, 49104}}) {
        ASSERT_TRUE(dlGrowBlock(c(), row.bytes));
        auto* block = dlAt<ListBlock>(list->current);
        EXPECT_EQ(block->capacity, row.capacity) << row.bytes;
        EXPECT_EQ(reinterpret_cast<uint8_t*>(c()->listCursor), dlBlockPayload(block));
        block->used = block->capacity;  // full: the next row chains again
    }
    first->used = 0;
    for (uint32_t b = first->next; b; b = dlAt<ListBlock>(b)->next) dlAt<ListBlock>(b)->used = 0;
    glEndList();
    EXPECT_EQ(Find(1)->first, 0u) << "nothing was recorded";
}

TEST_F(ListFailures, ABlockThatCannotGrowEndsTheListWithWhatFitted) {
    glNewList(1, GL_COMPILE);
    RefuseHeap();
    // 2,036 records would leave 80 bytes: the headroom growth fails at the
    // 2,036th, and the list is stored without it (it was not yet written).
    Calls(2040);
    heapRefusal().armed = false;
    EXPECT_EQ(c()->compilingList, nullptr);
    EXPECT_EQ(c()->currentDispatch, &c()->immediateTable);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_OUT_OF_MEMORY));
    ASSERT_NE(Find(1), nullptr);
    EXPECT_EQ(Find(1)->total, 2035u * 8);
    EXPECT_EQ(Words(1).size(), 2035u * 2);
    glEndList();
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_OPERATION)) << "already ended";
}

// List 1's words at the moment the context's tables switch back from
// compiling: the list is stored by then, and a context sharing the name
// space could be running it.
std::vector<uint32_t>& storedAtSwitch() {
    static std::vector<uint32_t> words;
    return words;
}
void SnapshotAndFollow(const DispatchTable* table) {
    GLContext* c = gcCurrentContext();
    if (const DisplayList* list = dlFindList(c->listNamespace, 1)) {
        for (const ListBlock* b = dlAt<ListBlock>(list->first); b; b = dlAt<ListBlock>(b->next)) {
            const auto* w = reinterpret_cast<const uint32_t*>(dlBlockPayload(b));
            storedAtSwitch().insert(storedAtSwitch().end(), w, w + b->used / 4);
        }
    }
    hlxtest::FollowTable(table);
}

TEST_F(ListFailures, AListEndedForWantOfMemoryHoldsOnlyWrittenRecordsWhenStored) {
    glNewList(1, GL_COMPILE);
    // Bytes no record wrote read as this mark.
    ListBlock* block = dlAt<ListBlock>(c()->compilingList->current);
    std::memset(dlBlockPayload(block), 0xEE, block->capacity);
    RefuseHeap();
    storedAtSwitch().clear();
    record_.setProcTable = &SnapshotAndFollow;
    Calls(2040);
    heapRefusal().armed = false;
    record_.setProcTable = &hlxtest::FollowTable;
    const std::vector<uint32_t> words = storedAtSwitch();
    ASSERT_EQ(words.size() % 2, 0u);
    ASSERT_FALSE(words.empty());
    for (size_t k = 0; k < words.size(); k += 2) {
        ASSERT_EQ(words[k], 0x00040000u) << "record " << k / 2;
        ASSERT_EQ(words[k + 1], 9999u) << "record " << k / 2;
    }
    EXPECT_EQ(words, Words(1)) << "nothing is written into it after it is stored";
}

TEST_F(ListFailures, InsideBeginEndTheListStaysOpenAndDropsWhatDoesNotFit) {
    glNewList(1, GL_COMPILE_AND_EXECUTE);
    RefuseHeap();
    c()->beginState = kBeginInside;
    Calls(2040);
    // A large record finds no room and is dropped whole.
    std::vector<uint32_t> names(100, 0);
    glCallLists(100, GL_UNSIGNED_INT, names.data());
    Calls(20);
    EXPECT_NE(c()->compilingList, nullptr);
    const auto* block = dlAt<ListBlock>(c()->compilingList->current);
    EXPECT_EQ(block->used, block->capacity) << "filled to the end, never past it";
    heapRefusal().armed = false;
    c()->beginState = kBeginOutsideValid;
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_OUT_OF_MEMORY));
    glEndList();
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    ASSERT_NE(Find(1), nullptr);
    EXPECT_EQ(Find(1)->total, 16368u);
    const std::vector<uint32_t> words = Words(1);
    ASSERT_EQ(words.size(), 16368u / 4);
    for (size_t k = 0; k < words.size(); k += 2) ASSERT_EQ(words[k], 0x00040000u) << k;
}

TEST_F(ListFailures, ACallListsCountPastTheRecordsReachStoresOnlyAnError) {
    glNewList(1, GL_COMPILE);
    const int32_t name = 1;
    glCallLists(0x40000001, GL_INT, &name);
    glCallLists(0x7FFFFFFF, GL_4_BYTES, &name);
    glEndList();
    EXPECT_EQ(Words(1), (std::vector<uint32_t>{0x000400D2, GL_INVALID_VALUE, 0x000400D2, GL_INVALID_VALUE}));
    glCallList(1);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_VALUE));
}

TEST_F(ListFailures, ANullNameArrayReplaysAsNamesZero) {
    Bases(7, {70});
    glNewList(1, GL_COMPILE);
    glCallLists(2, GL_UNSIGNED_SHORT, nullptr);
    glEndList();
    glListBase(7);
    baseCalls().clear();
    glCallList(1);
    EXPECT_EQ(baseCalls(), (std::vector<BaseCall>{{70, 2}, {70, 2}}));
}

// The scratch array starts at 1024 words and grows by 1024, keeping its
// words; a refused growth leaves the old array at its old capacity.
TEST_F(ListFailures, ScratchStartsAtOneStepAndGrowsByWholeSteps) {
    ASSERT_NE(c()->listScratch, nullptr);
    EXPECT_EQ(c()->listScratchCapacity, 1024u);
    c()->listScratch[1023] = 0xABCD;
    uint32_t* grown = dlGrowScratch(c());
    ASSERT_NE(grown, nullptr);
    EXPECT_EQ(c()->listScratch, grown);
    EXPECT_EQ(c()->listScratchCapacity, 2048u);
    EXPECT_EQ(grown[1023], 0xABCDu);
    grown[2047] = 1;  // the new words are there (the sanitizer sees an overrun)
    auto keep = c()->ws.realloc;
    c()->ws.realloc = [](void*, size_t) -> void* { return nullptr; };
    EXPECT_EQ(dlGrowScratch(c()), nullptr);
    c()->ws.realloc = keep;
    EXPECT_EQ(c()->listScratch, grown);
    EXPECT_EQ(c()->listScratchCapacity, 2048u);
    EXPECT_EQ(grown[1023], 0xABCDu);
}

}  // namespace
