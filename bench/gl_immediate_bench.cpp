// The buffered immediate path per vertex: glVertex3f through the exported
// stub in each primitive mode, with format and render rows that do nothing
// (so the figure is the buffering, the batch hand-over and the carries),
// against a plain store of the same four floats; and the vertex ring's
// reservation against a plain pointer bump.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "opengl/core/errors.h"
#include "opengl/dispatch/cell.h"
#include "opengl/dispatch/entry_stubs.h"
#include "opengl/dispatch/tables.h"
#include "opengl/hw/begin_end.h"
#include "opengl/hw/dma_buffer.h"
#include "opengl/hw/vertex_buffer.h"
#include "opengl/shell/glcontext.h"
#include "platform/opengl32/gl_thread.h"

namespace {

void Nothing(GLContext*) {}
constexpr HwBatchProc kNullRow[kHwPrimitiveModes] = {&Nothing, &Nothing, &Nothing, &Nothing, &Nothing,
                                                     &Nothing, &Nothing, &Nothing, &Nothing, &Nothing};

// A context current on the calling thread with the buffered entries installed.
struct Current {
    Current() : context(new GLContext{}) {
        GLContext* c = context.get();
        c->immediateTable = dispGenericTable;
        hwWriteBeginEndEntries(c->immediateTable, false);
        c->currentDispatch = &c->immediateTable;
        c->backendDispatch = &c->immediateTable;
        hwInitVertexBuffer(c);
        c->vertexBuffer.trims[GL_LINE_LOOP] = &hwCloseLineLoop;
        c->vertexBuffer.formatRow = kNullRow;
        c->vertexBuffer.renderRow = kNullRow;
        c->beginState = kBeginOutsideValid;
        platform::SetGlThreadContext(c);
    }
    ~Current() { platform::SetGlThreadContext(nullptr); }
    std::unique_ptr<GLContext> context;
};

void BM_PlainStore(benchmark::State& state) {
    static float positions[kHwBatchEntries][4];
    uint32_t i = 0;
    float x = 0.0f;
    for (auto _ : state) {
        float* p = positions[i];
        p[0] = x;
        p[1] = 1.0f;
        p[2] = 2.0f;
        p[3] = 1.0f;
        i = i + 1 == kHwBatchLimit ? 0 : i + 1;
        x += 1.0f;
        benchmark::DoNotOptimize(p);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PlainStore);

// One open primitive of the mode; every 72nd vertex hands a batch over.
void BM_Vertex3fPerMode(benchmark::State& state) {
    Current c;
    const auto begin = reinterpret_cast<Gl11Proc_Begin>(dispEntryStub(kSlot_Begin));
    const auto vertex = reinterpret_cast<Gl11Proc_Vertex3f>(dispEntryStub(kSlot_Vertex3f));
    const auto end = reinterpret_cast<Gl11Proc_End>(dispEntryStub(kSlot_End));
    begin(static_cast<GLenum>(state.range(0)));
    float x = 0.0f;
    for (auto _ : state) {
        vertex(x, 1.0f, 2.0f);
        x += 1.0f;
    }
    end();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Vertex3fPerMode)->DenseRange(GL_POINTS, GL_POLYGON)->ArgName("mode");

void BM_PointerBump(benchmark::State& state) {
    std::vector<uint32_t> ring(1 << 16);
    uint32_t* cursor = ring.data();
    for (auto _ : state) {
        if (ring.data() + ring.size() - cursor < 16) cursor = ring.data();
        benchmark::DoNotOptimize(cursor);
        cursor += 16;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PointerBump);

// Reservations of 16 ring words that always fit (no flush).
void BM_ReserveRingSpace(benchmark::State& state) {
    Current c;
    GLContext* ctx = c.context.get();
    alignas(64) static uint32_t ring[1 << 16];
    static uint32_t commands[4096];
    DmaBufferRecord& d = ctx->dma;
    d.start = d.cursor = ring;
    d.end = ring + (1 << 16);
    d.gpuAddress = 0x10000000;
    d.fromKernel = 1;
    d.ring = &d;
    ctx->cb.start = ctx->cb.cursor = commands;
    ctx->cb.end = commands + 4096;
    for (auto _ : state) {
        if (d.end - d.cursor < 32) d.cursor = d.start;
        benchmark::DoNotOptimize(hwReserveRingSpace(ctx, 8, 16));
        d.cursor += 16;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ReserveRingSpace);

}  // namespace

BENCHMARK_MAIN();
