// Display-list storage and calls: the list heap's allocate and free beside
// the C library's, and a frame of glCallLists over 10,000 small lists with
// the call cache replaying the frame's lookups beside plain hash lookups.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <vector>

#include "opengl/dispatch/display_lists.h"
#include "opengl/dispatch/dlist/list_internal.h"
#include "opengl/dispatch/dlist/list_store.h"
#include "opengl/dispatch/tables.h"
#include "opengl/shell/glcontext.h"
#include "opengl/shell/memory.h"
#include "platform/opengl32/gl_thread.h"

namespace {

constexpr uint32_t kBlocks = 10000;
constexpr GLuint kLists = 10000;

// Sizes as list storage asks for them: mostly lists and small blocks, a few
// large ones; freed in an order unlike the allocation order.
struct Pattern {
    Pattern() {
        std::mt19937 rng(7);
        for (uint32_t k = 0; k < kBlocks; ++k) sizes.push_back(k % 16 == 0 ? 16380 : 24 + rng() % 200);
        for (uint32_t k = 0; k < kBlocks; ++k) order.push_back(k);
        std::shuffle(order.begin(), order.end(), rng);
    }
    std::vector<uint32_t> sizes, order;
};
const Pattern& pattern() {
    static const Pattern p;
    return p;
}

void BM_ListHeapAllocFree(benchmark::State& state) {
    ListHeap* heap = dlHeapCreate();
    std::vector<void*> blocks(kBlocks);
    for (auto _ : state) {
        for (uint32_t k = 0; k < kBlocks; ++k) blocks[k] = dlHeapAlloc(heap, pattern().sizes[k]);
        for (uint32_t k : pattern().order) dlHeapFree(heap, blocks[k]);
    }
    dlHeapDestroy(heap);
    state.SetItemsProcessed(state.iterations() * kBlocks);
}

void BM_MallocFree(benchmark::State& state) {
    std::vector<void*> blocks(kBlocks);
    for (auto _ : state) {
        for (uint32_t k = 0; k < kBlocks; ++k) blocks[k] = std::malloc(pattern().sizes[k]);
        for (uint32_t k : pattern().order) std::free(blocks[k]);
    }
    state.SetItemsProcessed(state.iterations() * kBlocks);
}

// A context of its own, current on the bench thread, holding kLists lists
// of one glListBase record each.
struct ListContext {
    ListContext() : context(new GLContext{}) {
        context->ws = icdWindowSystemProcs;
        context->immediateTable = dispGenericTable;
        context->compileTable = dispCompileTable;
        context->backendDispatch = context->currentDispatch = &context->immediateTable;
        platform::SetGlThreadContext(context);
        dlInitListState(context);
        for (GLuint k = 1; k <= kLists; ++k) {
            dlNewList(k, GL_COMPILE);
            dlListBase(0);
            dlEndList();
            names.push_back(k);
        }
    }
    ~ListContext() {
        dlFreeListState(context);
        platform::SetGlThreadContext(nullptr);
        delete context;
    }
    GLContext* context;
    std::vector<GLuint> names;
};

void BM_CallListsFrame(benchmark::State& state) {
    const bool cached = state.range(0) != 0;
    ListContext lists;
    GLContext* c = lists.context;
    for (auto _ : state) {
        if (cached) dlAdvanceCallCacheAtClear(c);
        else c->listCallCache.state = kListCacheOff;
        dlExecCallLists(kLists, GL_UNSIGNED_INT, lists.names.data());
    }
    state.counters["cache state"] = c->listCallCache.state;
    state.SetItemsProcessed(state.iterations() * kLists);
}

}  // namespace

BENCHMARK(BM_ListHeapAllocFree);
BENCHMARK(BM_MallocFree);
BENCHMARK(BM_CallListsFrame)->ArgName("cache")->Arg(0)->Arg(1);
BENCHMARK_MAIN();
