/*
 * Exercises the name space that hands out object names and maps them to records: which names come
 * back, how runs of names split and merge, and when records are freed. The fixture builds one
 * space over a bare context whose allocator can be made to fail, and whose type callbacks log each
 * record freed or visited. Tests generate, bind, look up and delete names, then compare the
 * leaves, flattened to a list of runs, with the expected shape. The logs and the allocation budget
 * are globals, so setup resets them before each test, and teardown checks the tree again before
 * freeing the space.
 */
#include "opengl/core/names.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <map>
#include <random>
#include <set>
#include <thread>
#include <vector>

#include "opengl/core/errors.h"
#include "opengl/core/object_buffer.h"
#include "opengl/core/tests/core_fixture.h"
#include "opengl/shell/memory.h"

namespace {

// An allocator that can be told to fail from the n-th call on.
std::atomic<int> allocsLeft{-1};
// A negative budget means no limit. A positive n lets n calls through and then stays at 0, where
// each further call returns null until a test resets it.
void* TestAllocZeroed(size_t size) {
    int left = allocsLeft.load();
    if (left == 0) return nullptr;
    if (left > 0) allocsLeft.fetch_sub(1);
    return icdAllocZeroed(size);
}
// Fails once the budget is 0 but never spends it, so a budget of 2 counts zeroed allocations
// alone.
void* TestRealloc(void* block, size_t size) {
    if (allocsLeft.load() == 0) return nullptr;
    return icdRealloc(block, size);
}

// Every record freeObject receives, in order.
std::vector<NamedObject*> freed;
// While null, RecordFree only logs; a test sets it to have each free check the lock as well.
NameSpace* freeProbeSpace = nullptr;
bool lockHeldDuringFree = false;

// Logs the record without releasing memory, because the records belong to the fixture's deque.
void RecordFree(GLContext*, NamedObject* record) {
    freed.push_back(record);
    if (freeProbeSpace) {
        // Another thread can take the space's lock only if we do not hold it.
        bool free = false;
        // The join ends the probe before the flag is read, so a plain bool is enough here.
        std::thread([&] {
            free = freeProbeSpace->lock.try_lock();
            if (free) freeProbeSpace->lock.unlock();
        }).join();
        if (!free) lockHeldDuringFree = true;
    }
}

std::vector<NamedObject*> lostVisits;
// Returns 1 for each visit; with a single record bound, the exhaustion test expects
// gcNamesCheckLost to give 1.
int RecordLost(GLContext*, NamedObject* record) {
    lostVisits.push_back(record);
    return 1;
}

const NameTypeDesc kRecordingType = {7, 0, 16, RecordFree, 0, RecordLost, nullptr};

// Atomic because two threads may free records at once; appending to the freed vector from both
// would be a data race.
std::atomic<int> countedFrees{0};
void CountFree(GLContext*, NamedObject*) { countedFrees.fetch_add(1); }
const NameTypeDesc kCountingType = {8, 0, 16, CountFree, 0, nullptr, nullptr};

// A leaf reduced to plain values, both ends inclusive, so that a whole tree can be compared with a
// literal list in one expectation.
struct LeafRun {
    uint32_t first, last;
    bool bound;  // carries an objects array
    bool operator==(const LeafRun&) const = default;
};
// Lets googletest print runs readably when a comparison fails, such as {992-1007 array}.
std::ostream& operator<<(std::ostream& os, const LeafRun& r) {
    return os << "{" << r.first << "-" << r.last << (r.bound ? " array" : "") << "}";
}

class NamesTest : public ::testing::Test {
protected:
    void SetUp() override {
        allocsLeft = -1;
        freed.clear();
        lostVisits.clear();
        freeProbeSpace = nullptr;
        lockHeldDuringFree = false;
        // The table is copied first and two entries are then replaced. This has to come before the
        // space is created, so that its allocations already go through the test versions.
        ctx->ws = icdWindowSystemProcs;
        ctx->ws.allocZeroed = TestAllocZeroed;
        ctx->ws.realloc = TestRealloc;
        space = gcNewNameSpaceOf(ctx.get(), &kRecordingType);
        ASSERT_NE(space, nullptr);
    }
    void TearDown() override {
        // A test may end with allocation still failing, so the limit is lifted before the tree is
        // checked and freed.
        allocsLeft = -1;
        EXPECT_EQ(gcNamesCheckTree(space), nullptr);
        // Records still bound at this point stay valid, since the deque is a member and is
        // destroyed only after teardown.
        gcFreeNameSpace(ctx.get(), space);
    }

    // Returning true from the callback continues the walk, so each leaf is collected in the order
    // visited.
    std::vector<LeafRun> Runs() const {
        std::vector<LeafRun> runs;
        gcNamesForEachLeaf(space, [&](const NameLeaf& l) {
            runs.push_back({l.firstName, l.lastName, l.objects != nullptr});
            return true;
        });
        return runs;
    }
    const NameLeaf* LeafOf(uint32_t name) const {
        const NameLeaf* found = nullptr;
        gcNamesForEachLeaf(space, [&](const NameLeaf& l) {
            if (l.firstName <= name && name <= l.lastName) found = &l;
            // Stops the walk as soon as the leaf covering the name has been found.
            return !found;
        });
        return found;
    }
    GLuint Gen(GLsizei n) { return gcNamesAllocRange(ctx.get(), space, n); }
    bool Bind(GLuint name, NamedObject* r) { return gcNamesInsert(ctx.get(), space, name, r); }
    // The space keeps raw pointers to these records. A deque leaves existing elements in place
    // when it grows at the end, where a vector could move them.
    NamedObject* NewRecord() { return &records.emplace_back(); }

    BareContext ctx;
    NameSpace* space = nullptr;
    std::deque<NamedObject> records;
};

TEST_F(NamesTest, GenerateReusesTheLowestFreedNamesAndMergesRuns) {
    GLuint names[3] = {};
    gcNamesGenerate(ctx.get(), space, 3, names);
    EXPECT_EQ(names[0], 1u);
    EXPECT_EQ(names[2], 3u);
    gcNamesDeleteRange(ctx.get(), space, 2, 1);
    EXPECT_FALSE(gcNamesIsUsed(space, 2));
    // The gap left at 2 holds exactly one name, so filling it joins 1 and 3 into a single run
    // again.
    EXPECT_EQ(Gen(1), 2u);
    EXPECT_EQ(Runs(), (std::vector<LeafRun>{{1, 3, false}}));
}

TEST_F(NamesTest, GenerateTakesTheTopOfTheGapBelowTheFirstRun) {
    ASSERT_TRUE(Bind(100, nullptr));
    for (GLuint n = 101; n <= 200; ++n) ASSERT_TRUE(Bind(n, nullptr));
    EXPECT_EQ(Runs(), (std::vector<LeafRun>{{100, 200, false}}));
    // The gap below the run is 1-99. Five names from its top are 95-99, which touch 100 and extend
    // that run instead of starting a new one at 1.
    EXPECT_EQ(Gen(5), 95u);
    EXPECT_EQ(Runs(), (std::vector<LeafRun>{{95, 200, false}}));
}

TEST_F(NamesTest, BindingInsideALongRunGivesAWindowOfSixteen) {
    ASSERT_EQ(Gen(5000), 1u);
    NamedObject* r = NewRecord();
    // A junk count, to show that binding sets the count to 1 whatever the record held before.
    r->refCount = 77;
    ASSERT_TRUE(Bind(1000, r));
    // The window starts eight names below the bound one and spans sixteen: 1000 - 8 = 992 to 1007.
    // The name therefore sits in slot 1000 - 992 = 8, and the rest of the run stays without an
    // array.
    EXPECT_EQ(Runs(), (std::vector<LeafRun>{{1, 991, false}, {992, 1007, true}, {1008, 5000, false}}));
    EXPECT_EQ(LeafOf(1000)->objects[8], r);
    EXPECT_EQ(r->refCount, 1);

    EXPECT_EQ(gcNamesLockObject(space, 1000), r);
    EXPECT_EQ(r->refCount, 2);
    EXPECT_EQ(gcNamesLockObject(space, 999), nullptr);  // reserved, unbound
    EXPECT_EQ(gcNamesLockObject(space, 5001), nullptr);  // beyond the largest name
    EXPECT_TRUE(gcNamesIsUsed(space, 1));
    EXPECT_TRUE(gcNamesIsUsed(space, 5000));
    EXPECT_FALSE(gcNamesIsUsed(space, 5001));
}

TEST_F(NamesTest, BindingWindowWidensToARunEndLessThanSixteenAway) {
    // In the first case a window of 1-16 would leave 17-30, only 14 names, so it takes the whole
    // run. In the third the window starts at 95 - 8 = 87 and stops at 100, giving 14 slots. In the
    // last, 21 names remain below and 63 above, enough for both to stay separate runs.
    struct Case { GLuint runLast, name; std::vector<LeafRun> runs; };
    const Case cases[] = {
        {30, 3, {{1, 30, true}}},                               // both remainders short
        {100, 3, {{1, 16, true}, {17, 100, false}}},            // window from the run's start
        {100, 95, {{1, 86, false}, {87, 100, true}}},           // window to the run's end
        {100, 30, {{1, 21, false}, {22, 37, true}, {38, 100, false}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "run 1-" << c.runLast << ", bind " << c.name);
        // Empties the space between cases, so that the next generate starts at 1 again.
        gcNamesDeleteRange(ctx.get(), space, 1, 0x7FFFFFFF);
        ASSERT_EQ(Gen(GLsizei(c.runLast)), 1u);
        NamedObject* r = NewRecord();
        ASSERT_TRUE(Bind(c.name, r));
        EXPECT_EQ(Runs(), c.runs);
        EXPECT_EQ(gcNamesLockObject(space, c.name), r);
        EXPECT_EQ(gcNamesCheckTree(space), nullptr);
    }
}

TEST_F(NamesTest, TouchingBoundRunsMergeUpTo1024Names) {
    NamedObject* first = NewRecord();
    ASSERT_TRUE(Bind(1, first));
    NamedObject* second = NewRecord();
    ASSERT_TRUE(Bind(2, second));
    EXPECT_EQ(Runs(), (std::vector<LeafRun>{{1, 2, true}}));
    EXPECT_EQ(gcNamesLockObject(space, 1), first);
    EXPECT_EQ(gcNamesLockObject(space, 2), second);

    // Each new name touches the end of the bound run and joins it, until the run holds 1024 names;
    // 1025 then has to start its own.
    for (GLuint n = 3; n <= 1024; ++n) ASSERT_TRUE(Bind(n, NewRecord()));
    EXPECT_EQ(Runs(), (std::vector<LeafRun>{{1, 1024, true}}));
    NamedObject* outside = NewRecord();
    ASSERT_TRUE(Bind(1025, outside));
    EXPECT_EQ(Runs(), (std::vector<LeafRun>{{1, 1024, true}, {1025, 1025, true}}));
    EXPECT_EQ(gcNamesLockObject(space, 1025), outside);

    // A reserved run and a bound run that touch never merge.
    ASSERT_TRUE(Bind(1026, nullptr));
    EXPECT_EQ(Runs().size(), 3u);
}

TEST_F(NamesTest, UnbindingKeepsTheNameReserved) {
    NamedObject* r = NewRecord();
    ASSERT_TRUE(Bind(5, r));
    NamedObject* s = NewRecord();
    ASSERT_TRUE(Bind(5, s));  // rebinding frees the old record
    EXPECT_EQ(freed, std::vector<NamedObject*>{r});
    // Passing the record already bound must not release it, or the name would be left pointing at
    // a freed record.
    ASSERT_TRUE(Bind(5, s));  // the same record again is not freed
    EXPECT_EQ(freed.size(), 1u);
    ASSERT_TRUE(Bind(5, nullptr));
    EXPECT_EQ(freed, (std::vector<NamedObject*>{r, s}));
    EXPECT_TRUE(gcNamesIsUsed(space, 5));
    EXPECT_EQ(gcNamesLockObject(space, 5), nullptr);
}

TEST_F(NamesTest, DeletingTheMiddleOfABoundRunFreesExactlyThoseRecords) {
    std::vector<NamedObject*> bound;
    for (GLuint n = 1; n <= 10; ++n) {
        bound.push_back(NewRecord());
        ASSERT_TRUE(Bind(n, bound.back()));
    }
    // Names 4, 5 and 6 are slots 3 to 5 of the vector, which counts from 0.
    gcNamesDeleteRange(ctx.get(), space, 4, 3);
    EXPECT_EQ(freed, (std::vector<NamedObject*>{bound[3], bound[4], bound[5]}));
    EXPECT_EQ(Runs(), (std::vector<LeafRun>{{1, 3, true}, {7, 10, true}}));
    EXPECT_EQ(gcNamesLockObject(space, 7), bound[6]);
    EXPECT_EQ(gcNamesLockObject(space, 3), bound[2]);
    EXPECT_EQ(gcNamesLockObject(space, 10), bound[9]);

    // A list deletes one range per run of consecutive values, in list order.
    const GLuint list[] = {8, 9, 1};
    gcNamesDeleteList(ctx.get(), space, 3, list);
    // 8 and 9 go as one range and 1 as another. Cutting 8-9 out of 7-10 leaves two leaves of one
    // name each, and 10 must still find its own record after the split.
    EXPECT_EQ(Runs(), (std::vector<LeafRun>{{2, 3, true}, {7, 7, true}, {10, 10, true}}));
    EXPECT_EQ(gcNamesLockObject(space, 10), bound[9]);
    gcNamesDeleteList(ctx.get(), space, 0, list);
    EXPECT_EQ(Runs().size(), 3u);
}

TEST_F(NamesTest, ExhaustedNamesGiveZeroWithoutAnError) {
    // A signed count reaches 0x7FFFFFFF at most, so filling the space takes three calls: two of
    // that size cover 1 to 0xFFFFFFFE, and the third takes the single name left.
    ASSERT_EQ(Gen(0x7FFFFFFF), 1u);
    ASSERT_EQ(Gen(0x7FFFFFFF), 0x80000000u);
    ASSERT_EQ(Gen(1), 0xFFFFFFFFu);
    EXPECT_EQ(Runs(), (std::vector<LeafRun>{{1, 0xFFFFFFFF, false}}));

    // Nonzero start values show that a failed generate writes zeros over the caller's array.
    GLuint names[3] = {11, 12, 13};
    gcNamesGenerate(ctx.get(), space, 3, names);
    EXPECT_EQ(names[0], 0u);
    EXPECT_EQ(names[2], 0u);
    EXPECT_EQ(gcGetError(), 0u);
    EXPECT_EQ(Runs(), (std::vector<LeafRun>{{1, 0xFFFFFFFF, false}}));

    // The last name can be bound, walked and deleted without wrapping.
    NamedObject* top = NewRecord();
    ASSERT_TRUE(Bind(0xFFFFFFFF, top));
    // The window starts at 0xFFFFFFFF - 8 = 0xFFFFFFF7 and ends at the top name, so it holds nine
    // names.
    EXPECT_EQ(Runs(), (std::vector<LeafRun>{{1, 0xFFFFFFF6, false}, {0xFFFFFFF7, 0xFFFFFFFF, true}}));
    EXPECT_EQ(gcNamesCheckLost(ctx.get(), space), 1u);
    EXPECT_EQ(lostVisits, std::vector<NamedObject*>{top});
    EXPECT_EQ(Runs().back(), (LeafRun{0xFFFFFFF7, 0xFFFFFFFF, true}));
    // The range would end past 32 bits. It trims the unbound run to end at 0xFFFFFFEF and removes
    // the bound leaf entirely.
    gcNamesDeleteRange(ctx.get(), space, 0xFFFFFFF0, 0x7FFFFFFF);  // clipped at the top
    EXPECT_EQ(freed, std::vector<NamedObject*>{top});
    EXPECT_EQ(Runs(), (std::vector<LeafRun>{{1, 0xFFFFFFEF, false}}));
}

TEST_F(NamesTest, ZeroOrNegativeCountsChangeNothing) {
    GLuint names[2] = {42, 43};
    // INT32_MIN is included because its negation does not fit in 32 bits.
    for (GLsizei count : {0, -1, INT32_MIN}) {
        SCOPED_TRACE(count);
        gcNamesGenerate(ctx.get(), space, count, names);
        EXPECT_EQ(gcNamesAllocRange(ctx.get(), space, count), 0u);
        gcNamesDeleteRange(ctx.get(), space, 1, count);
    }
    EXPECT_EQ(names[0], 42u);
    EXPECT_EQ(names[1], 43u);
    // The refused calls must not create even an empty tree, and the next generate still starts at
    // 1.
    EXPECT_EQ(space->root, nullptr);
    EXPECT_EQ(Gen(2), 1u);
}

TEST_F(NamesTest, AllocationFailuresRecordOutOfMemoryAndKeepTheTree) {
    ASSERT_EQ(Gen(100), 1u);
    // An empty leaf pool forces the next change to top it up.
    for (uint32_t i = 0; i < space->freeLeafCount; ++i) ctx->ws.free(space->leafPool[i]);
    space->freeLeafCount = 0;
    allocsLeft = 0;
    GLuint names[2] = {9, 9};
    gcNamesGenerate(ctx.get(), space, 2, names);
    EXPECT_EQ(names[0], 0u);  // never a name that was not reserved
    EXPECT_EQ(names[1], 0u);
    EXPECT_EQ(gcGetError(), GL_OUT_OF_MEMORY);
    // 500 does not touch the run 1-100, so it needs a leaf of its own, which cannot be had.
    EXPECT_FALSE(Bind(500, NewRecord()));
    EXPECT_EQ(gcGetError(), GL_OUT_OF_MEMORY);
    EXPECT_EQ(Runs(), (std::vector<LeafRun>{{1, 100, false}}));

    // Pools full again, but the window's array cannot be had: the names stay reserved.
    allocsLeft = -1;
    ASSERT_EQ(Gen(1), 101u);
    allocsLeft = 2;  // the two new leaves, not the array
    EXPECT_FALSE(Bind(50, NewRecord()));
    EXPECT_EQ(gcGetError(), GL_OUT_OF_MEMORY);
    // The window for 50 would be 42-57. The names checked are both ends of the whole run, the name
    // just below the window, the bound name and the window's last name, so a name lost in the
    // split would show.
    for (GLuint n : {1u, 41u, 50u, 57u, 101u}) EXPECT_TRUE(gcNamesIsUsed(space, n)) << n;
    EXPECT_EQ(gcNamesLockObject(space, 50), nullptr);
}

TEST_F(NamesTest, SharedSpaceReleasesRecordsAfterItsLock) {
    // Adds a second user, which makes the space a shared one.
    gcNamesAddRef(space);
    freeProbeSpace = space;
    NamedObject* r = NewRecord();
    ASSERT_TRUE(Bind(3, r));
    ASSERT_TRUE(Bind(3, NewRecord()));
    gcNamesDeleteRange(ctx.get(), space, 1, 10);
    // One record is freed by the rebind and the other by the delete, so the lock is probed on both
    // paths.
    EXPECT_EQ(freed.size(), 2u);
    EXPECT_FALSE(lockHeldDuringFree);
    // Gives back only the reference added above; the fixture's own keeps the space alive for
    // teardown.
    EXPECT_FALSE(gcNamesRelease(ctx.get(), space));  // one user left
    freeProbeSpace = nullptr;
}

TEST_F(NamesTest, SharedSpaceStaysSoundUnderTwoThreads) {
    // Swapped before anything is bound, so each record in this test is released through the
    // counting callback.
    space->typeDesc = &kCountingType;  // freeObject from both threads
    gcNamesAddRef(space);
    // One deque per thread, because growing a shared one from both would itself be a race.
    std::deque<NamedObject> threadRecords[2];
    auto worker = [&](int id) {
        // Fixed seeds repeat each thread's own sequence, but not how the two interleave. The test
        // can therefore check only that the tree is sound, not which names remain.
        std::mt19937 rng(id + 1);
        for (int i = 0; i < 3000; ++i) {
            GLuint name = 1 + rng() % 500;
            switch (rng() % 4) {
            case 0: gcNamesAllocRange(ctx.get(), space, 1 + rng() % 4); break;
            case 1: gcNamesInsert(ctx.get(), space, name, &threadRecords[id].emplace_back()); break;
            case 2: gcNamesDeleteRange(ctx.get(), space, name, 1 + rng() % 8); break;
            default:
                if (NamedObject* o = gcNamesLockObject(space, name)) gcNamesUnlockObject(nullptr, o);
            }
        }
    };
    std::thread a(worker, 0), b(worker, 1);
    a.join();
    b.join();
    EXPECT_EQ(gcNamesCheckTree(space), nullptr);
    EXPECT_FALSE(gcNamesRelease(ctx.get(), space));
}

// Random generate, bind and delete against a map of name -> record.
TEST_F(NamesTest, RandomOperationsMatchAMapModel) {
    std::mt19937 rng(20240611);
    std::map<GLuint, NamedObject*> model;  // reserved names; null when unbound
    // Compared as a multiset: the order of frees does not matter, but a record freed twice or not
    // at all does.
    std::multiset<NamedObject*> expectFreed;
    constexpr GLuint kRange = 3000;
    for (int step = 0; step < 6000; ++step) {
        SCOPED_TRACE(step);
        switch (rng() % 5) {
        case 0:
        case 1: {
            GLsizei n = 1 + rng() % 40;
            GLuint first = Gen(n);
            ASSERT_NE(first, 0u);
            // A failed emplace means generate returned a name that was already reserved.
            for (GLsizei i = 0; i < n; ++i) ASSERT_TRUE(model.emplace(first + i, nullptr).second);
            break;
        }
        case 2: {
            GLuint name = 1 + rng() % kRange;
            // About one bind in four passes null, which reserves an unused name or unbinds a bound
            // one.
            NamedObject* r = rng() % 4 ? NewRecord() : nullptr;
            auto it = model.find(name);
            // Must be worked out before the model is updated, while it still holds the record
            // about to be replaced.
            if (it != model.end() && it->second && it->second != r) expectFreed.insert(it->second);
            ASSERT_TRUE(Bind(name, r));
            if (it == model.end()) model.emplace(name, r);
            else if (r || it->second) it->second = r;
            break;
        }
        default: {
            GLuint first = 1 + rng() % kRange;
            // Mostly short ranges of up to 20 names, with about one in eight reaching up to 400 so
            // that whole leaves and several runs go at once.
            GLsizei n = 1 + rng() % (rng() % 8 ? 20 : 400);
            for (auto it = model.lower_bound(first); it != model.end() && it->first < first + GLuint(n);) {
                if (it->second) expectFreed.insert(it->second);
                it = model.erase(it);
            }
            gcNamesDeleteRange(ctx.get(), space, first, n);
        }
        }
        ASSERT_EQ(gcNamesCheckTree(space), nullptr);
        ASSERT_EQ(std::multiset<NamedObject*>(freed.begin(), freed.end()), expectFreed);
        if (step % 50 != 0) continue;
        // Full comparison: the runs cover exactly the model's names and slots match.
        std::map<GLuint, NamedObject*> seen;
        gcNamesForEachLeaf(space, [&](const NameLeaf& l) {
            // The counter is 64 bits wide because a run may end at 0xFFFFFFFF, where a 32-bit
            // counter would wrap to 0 and never leave the loop.
            for (uint64_t n = l.firstName; n <= l.lastName; ++n)
                seen.emplace(GLuint(n), l.objects ? l.objects[n - l.firstName] : nullptr);
            return true;
        });
        ASSERT_EQ(seen, model);
        for (auto [name, r] : model) {
            NamedObject* got = gcNamesLockObject(space, name);
            ASSERT_EQ(got, r) << name;
            // Gives back the reference the lookup took, so that later deletes find the counts as
            // the model assumes.
            if (got) gcNamesUnlockObject(ctx.get(), got);
        }
    }
    NameSpaceStats stats = gcNamesStats(space);
    // Shows that the run grew a tree of more than one level, so the checks covered more than a
    // lone leaf.
    EXPECT_GT(stats.depth, 1);
}

TEST(NameSpaceTypes, StockTypesReleaseTheirRecords) {
    BareContext ctx;
    // Uses the real allocator, because the stock release callbacks free the record's memory
    // themselves.
    ctx->ws = icdWindowSystemProcs;
    // Valid types run from 0 to kNameTypeCount - 1, so the count itself is refused with null.
    EXPECT_EQ(gcNewNameSpace(ctx.get(), kNameTypeCount), nullptr);
    for (uint32_t type = 0; type < kNameTypeCount; ++type) {
        NameSpace* space = gcNewNameSpace(ctx.get(), type);
        ASSERT_NE(space, nullptr);
        EXPECT_EQ(space->typeDesc->typeId, type);
        // Large enough for each type's record: the buffer type's release reads the buffer's host copy.
        auto* r = static_cast<NamedObject*>(
            ctx->ws.allocZeroed(std::max({size_t{64}, sizeof(ObjectBuffer), sizeof(TexObject)})));
        ASSERT_TRUE(gcNamesInsert(ctx.get(), space, 1, r));
        NamedObject* held = gcNamesLockObject(space, 1);
        // The lookup's reference is returned first, so that the delete drops the last one and the
        // type's release runs.
        gcNamesUnlockObject(ctx.get(), held);
        gcNamesDeleteRange(ctx.get(), space, 1, 1);  // freed by the type (checked by the sanitiser build)
        // True here because the creator is the only user, unlike the shared spaces above.
        EXPECT_TRUE(gcNamesRelease(ctx.get(), space));
    }
}

}  // namespace
