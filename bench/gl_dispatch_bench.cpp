// The cost of reaching an entry: through an exported stub, an extension
// stub, an immediate-table forwarder and the table cell itself, against a
// plain call of the same entry; and the validation pass for a small change
// against a complete rebuild.
#include <benchmark/benchmark.h>

#include <memory>

#include "opengl/core/errors.h"
#include "opengl/dispatch/cell.h"
#include "opengl/dispatch/entry_stubs.h"
#include "opengl/dispatch/imm_forwarders.h"
#include "opengl/dispatch/tables.h"
#include "opengl/hw/backend.h"
#include "opengl/shell/glcontext.h"
#include "platform/opengl32/gl_thread.h"

namespace {

float g_sink;
// The three entries match the types that callers cast the table cells and stubs back to, so a
// changed signature here has to be changed at the casts too. Being noinline, each body stays a
// real call even where its address is known.
__attribute__((noinline)) void Vertex3f(GLfloat x, GLfloat y, GLfloat z) { g_sink += x + y + z; }
__attribute__((noinline)) void Color3fv(const GLfloat* v) { g_sink += v[0]; }
__attribute__((noinline)) void Stream3f(GLenum, GLfloat x, GLfloat y, GLfloat z) { g_sink += x + y + z; }

// A context current on the calling thread whose tables hold the entries above.
struct Current {
    // The whole generic table is copied first and three cells are replaced afterwards; in the
    // other order the copy would overwrite them. Slots that aren't replaced keep their generic
    // entries.
    Current() : context(new GLContext{}) {
        context->immediateTable = dispGenericTable;
        context->immediateTable.cells[kSlot_Vertex3f] = dispCell(&Vertex3f);
        context->immediateTable.cells[kSlot_Color3fv] = dispCell(&Color3fv);
        context->immediateTable.cells[kSlot_VertexStream3fKVL] = dispCell(&Stream3f);
        // Both pointers refer to the table inside this same context, so they stay valid only as
        // long as the context does.
        context->currentDispatch = &context->immediateTable;
        context->backendDispatch = &context->immediateTable;
        context->backend.validateState = &hwValidateState;
        // The stubs and the forwarder take no context argument, so the thread has to be given one
        // before they are called.
        platform::SetGlThreadContext(context.get());
    }
    // The body runs before the unique_ptr member is destroyed, so the thread lets go of the
    // context before it is freed.
    ~Current() { platform::SetGlThreadContext(nullptr); }
    std::unique_ptr<GLContext> context;
};

void BM_PlainCall(benchmark::State& state) {
    Current c;
    // The pointer itself is volatile, so it is loaded again for each call and the compiler can't
    // turn the call into a direct one.
    auto* volatile entry = &Vertex3f;
    for (auto _ : state) entry(1.0f, 2.0f, 3.0f);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PlainCall);

// Goes from the context to currentDispatch to the cell with no thread lookup and no stub, so the
// gap to BM_ExportedStub is what the stub adds.
void BM_TableCell(benchmark::State& state) {
    Current c;
    for (auto _ : state)
        reinterpret_cast<Gl11Proc_Vertex3f>(c.context->currentDispatch->cells[kSlot_Vertex3f])(1.0f, 2.0f, 3.0f);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TableCell);

void BM_ExportedStub(benchmark::State& state) {
    Current c;
    // Fetched once ahead of the loop, which leaves only the call through the stub in the timing.
    auto stub = reinterpret_cast<Gl11Proc_Vertex3f>(dispEntryStub(kSlot_Vertex3f));
    for (auto _ : state) stub(1.0f, 2.0f, 3.0f);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ExportedStub);

void BM_ExtensionStub(benchmark::State& state) {
    Current c;
    auto stub = reinterpret_cast<GlExtProc_VertexStream3fKVL>(dispEntryStub(kSlot_VertexStream3fKVL));
    // Stream3f ignores its first argument; it is here because the entry's signature has four, one
    // more than Vertex3f passes.
    for (auto _ : state) stub(0x876E, 1.0f, 2.0f, 3.0f);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ExtensionStub);

void BM_Forwarder(benchmark::State& state) {
    Current c;
    const GLfloat rgb[3] = {1.0f, 0.5f, 0.25f};
    // Passes one pointer where the plain call passes three floats, so the two differ slightly in
    // more than the route taken.
    for (auto _ : state) dispImmColor3fv(rgb);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Forwarder);

// One group changed and nothing else: the pass's short way.
void BM_ValidateSmallChange(benchmark::State& state) {
    Current c;
    for (auto _ : state) {
        // Marked in every iteration so that each pass has a change pending, whatever the previous
        // pass left behind. The cost of marking is part of the figure.
        gcMarkGroup(c.context.get(), VALIDATE_BLEND);
        hwValidateState(c.context.get());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ValidateSmallChange);

void BM_ValidateRebuild(benchmark::State& state) {
    Current c;
    for (auto _ : state) {
        c.context->validation.dirtyGroups2 |= kDirtyFullRevalidate;
        // Sets the low 19 bits (0x7FFFF is 2^19 - 1) and, like the line before, leaves bits that
        // are already set alone.
        c.context->validation.dirtyGroups |= 0x7FFFF;
        hwValidateState(c.context.get());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ValidateRebuild);

}  // namespace

BENCHMARK_MAIN();
