// Name spaces: generate, bind, lookup and delete of 100K names, dense
// (consecutive) and sparse (every 37th name), with the tree's shape as
// counters; a std::map of the same names is the baseline.
#include <benchmark/benchmark.h>

#include <deque>
#include <map>

#include "opengl/core/names.h"
#include "opengl/shell/glcontext.h"
#include "opengl/shell/memory.h"

namespace {

constexpr GLuint kNames = 100000;

// Counts from 1 because GL reserves name 0. With i = 2 the dense name is 3 and the sparse one 75;
// the last sparse name is 1 + 99999 * 37 = 3699964.
GLuint NameAt(GLuint i, bool sparse) { return sparse ? 1 + i * 37 : 1 + i; }

// Assigns the counters instead of adding to them, so a benchmark that calls this in every
// iteration reports the shape of its last space.
void Shape(benchmark::State& state, const NameSpace* space) {
    NameSpaceStats s = gcNamesStats(space);
    state.counters["depth"] = s.depth;
    state.counters["leaves"] = s.leaves;
    state.counters["branches"] = s.branches;
}

struct Space {
    Space() : context(new GLContext{}) {
        // The procedure table has to be in place before allocations go through the context, as
        // NewRecord's do.
        context->ws = icdWindowSystemProcs;
        space = gcNewNameSpace(context, kNameTypeObjectBuffer);
    }
    ~Space() {
        // The space is released through its context, so the context has to be deleted second.
        gcFreeNameSpace(context, space);
        delete context;
    }
    GLContext* context;
    NameSpace* space;
};

// Makes one zeroed allocation per name, so BM_NamesBind times the allocation along with the
// insertion.
NamedObject* NewRecord(GLContext* c) { return static_cast<NamedObject*>(c->ws.allocZeroed(sizeof(NamedObject))); }

void BM_NamesGenerate(benchmark::State& state) {
    for (auto _ : state) {
        // A new space per iteration makes every run start from an empty tree. Its construction and
        // destruction fall inside the timed part; only the reading of the shape is paused.
        Space s;
        for (GLuint i = 0; i < kNames; ++i) benchmark::DoNotOptimize(gcNamesAllocRange(s.context, s.space, 1));
        state.PauseTiming();
        Shape(state, s.space);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kNames);
}

void BM_NamesBind(benchmark::State& state) {
    bool sparse = state.range(0);
    for (auto _ : state) {
        Space s;
        // Names go in ascending order, dense or sparse, each with a record of its own.
        for (GLuint i = 0; i < kNames; ++i) gcNamesInsert(s.context, s.space, NameAt(i, sparse), NewRecord(s.context));
        state.PauseTiming();
        Shape(state, s.space);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kNames);
}

void BM_NamesLookup(benchmark::State& state) {
    bool sparse = state.range(0);
    Space s;
    // Filled once before the loop, so only lookups are timed.
    for (GLuint i = 0; i < kNames; ++i) gcNamesInsert(s.context, s.space, NameAt(i, sparse), NewRecord(s.context));
    for (auto _ : state) {
        for (GLuint i = 0; i < kNames; ++i) {
            // Visits the names out of order: 7919 shares no factor with 100000, so each pass
            // reaches every index exactly once (0, 7919, 15838, and at i = 13 it wraps to 2947).
            // The largest product, 791892081, fits in 32 bits.
            NamedObject* o = gcNamesLockObject(s.space, NameAt((i * 7919) % kNames, sparse));
            // Each lock is released before the next lookup, so an item is a lock and unlock pair.
            gcNamesUnlockObject(s.context, o);
        }
    }
    Shape(state, s.space);
    state.SetItemsProcessed(state.iterations() * kNames);
}

void BM_NamesDelete(benchmark::State& state) {
    bool sparse = state.range(0);
    for (auto _ : state) {
        // Building and filling the space is kept out of the timing; the space's own destruction,
        // after the deletes, is not.
        state.PauseTiming();
        Space s;
        for (GLuint i = 0; i < kNames; ++i) gcNamesInsert(s.context, s.space, NameAt(i, sparse), NewRecord(s.context));
        state.ResumeTiming();
        // Deletes one name per call even when the names are consecutive, so dense and sparse runs
        // make the same number of calls.
        for (GLuint i = 0; i < kNames; ++i) gcNamesDeleteRange(s.context, s.space, NameAt(i, sparse), 1);
    }
    state.SetItemsProcessed(state.iterations() * kNames);
}

// Baseline: the same names in an ordered map.
void BM_MapBindAndLookup(benchmark::State& state) {
    bool sparse = state.range(0);
    // The records exist before the loop and the map stores only their addresses, so no record
    // allocation is timed here, unlike in BM_NamesBind.
    std::deque<NamedObject> records(kNames);
    for (auto _ : state) {
        std::map<GLuint, NamedObject*> map;
        for (GLuint i = 0; i < kNames; ++i) map.emplace(NameAt(i, sparse), &records[i]);
        for (GLuint i = 0; i < kNames; ++i) benchmark::DoNotOptimize(map.find(NameAt((i * 7919) % kNames, sparse)));
    }
    // Each name counts twice, once inserted and once found: 200000 items per iteration.
    state.SetItemsProcessed(state.iterations() * kNames * 2);
}

BENCHMARK(BM_NamesGenerate)->Unit(benchmark::kMillisecond);
// Argument 0 runs the dense names and 1 the sparse ones. BM_NamesGenerate takes no argument
// because the space picks the names itself.
BENCHMARK(BM_NamesBind)->Arg(0)->Arg(1)->ArgName("sparse")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NamesLookup)->Arg(0)->Arg(1)->ArgName("sparse")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NamesDelete)->Arg(0)->Arg(1)->ArgName("sparse")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MapBindAndLookup)->Arg(0)->Arg(1)->ArgName("sparse")->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
