// Display-list records: the compile rate of glVertex3f/glColor3f records
// beside the same calls through the exports straight to the back end, and a
// 10,000-vertex list executed beside the same calls made directly.
#include <benchmark/benchmark.h>

#include "bench/gl_current.h"
#include "platform/opengl32/gl_exports.h"

namespace {

constexpr int kVertices = 10000;

void Calls() {
    glBegin(GL_POINTS);
    for (int i = 0; i < kVertices; ++i) {
        glColor3f(1.0f, 0.5f, 0.25f);
        glVertex3f(static_cast<float>(i), 1.0f, 2.0f);
    }
    glEnd();
}

void BM_ListCompileColorVertex(benchmark::State& state) {
    if (!hlxbench::Ready(state)) return;
    for (auto _ : state) {
        glNewList(1, GL_COMPILE);
        Calls();
        glEndList();
    }
    glDeleteLists(1, 1);
    state.SetItemsProcessed(state.iterations() * kVertices * 2);
}
BENCHMARK(BM_ListCompileColorVertex)->Unit(benchmark::kMicrosecond);

void BM_DirectColorVertex(benchmark::State& state) {
    if (!hlxbench::Ready(state)) return;
    for (auto _ : state) Calls();
    state.SetItemsProcessed(state.iterations() * kVertices * 2);
}
BENCHMARK(BM_DirectColorVertex)->Unit(benchmark::kMicrosecond);

void BM_ListExecuteColorVertex(benchmark::State& state) {
    if (!hlxbench::Ready(state)) return;
    glNewList(2, GL_COMPILE);
    Calls();
    glEndList();
    // A list that holds nothing would time nothing.
    if (!glIsList(2) || glGetError() != GL_NO_ERROR) return state.SkipWithError("the list was not compiled");
    for (auto _ : state) glCallList(2);
    glDeleteLists(2, 1);
    state.SetItemsProcessed(state.iterations() * kVertices * 2);
}
BENCHMARK(BM_ListExecuteColorVertex)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
