// The chip generations' fallback procedures: index rebasing (plain and SSE
// forms against the plain loop compiled -O3 in this program, in output
// bytes per second) and the emulated range draw (a specialised set and the
// general proc against the generic draws' own loop of glBegin,
// glArrayElement per element, glEnd; elements per second). The immediate
// entries at the end of both draw paths are empty, so the figures are the
// emission's own.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "bench/ratio_table.h"
#include "opengl/core/array_emulation.h"
#include "opengl/core/draw_arrays.h"
#include "opengl/core/index_rebase.h"
#include "opengl/core/tests/core_fixture.h"
#include "opengl/core/vertex_arrays.h"
#include "opengl/dispatch/cell.h"
#include "opengl/dispatch/tables.h"

namespace {

// ---- Rebase ----------------------------------------------------------------

template <typename Index>
std::vector<Index> Indices(uint32_t count) {
    std::vector<Index> v(count);
    for (uint32_t k = 0; k < count; ++k) v[k] = static_cast<Index>(1000 + (k * 7919u) % 60000u);
    return v;
}

// The yardstick: the same words, as one writes them without thinking of the
// command stream.
template <typename Index>
void RebaseLoop(void* destination, const void* source, uint32_t count, uint32_t base) {
    auto* out = static_cast<uint16_t*>(destination);
    const auto* in = static_cast<const Index*>(source);
    for (uint32_t k = 0; k < count; ++k) out[k] = static_cast<uint16_t>(in[k] - base);
    if (count % 2) out[count] = 0;
}

template <typename Index>
void Rebase(benchmark::State& state, RebaseIndicesProc proc, uint32_t count) {
    const std::vector<Index> indices = Indices<Index>(count);
    std::vector<uint32_t> storage((count + 1) / 2 + 8);
    // A command-stream position on a 16-byte boundary, as the SSE forms need.
    auto* out = reinterpret_cast<uint32_t*>((reinterpret_cast<uintptr_t>(storage.data()) + 15) & ~uintptr_t{15});
    for (auto _ : state) {
        proc(out, indices.data(), count, 1000);
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * ((count + 1) / 2) * 4);
}

void RegisterRebase() {
    struct Form {
        const char* family;
        const char* form;
        void (*run)(benchmark::State&, RebaseIndicesProc, uint32_t);
        RebaseIndicesProc proc;
    };
    const Form forms[] = {
        {"RebaseUshort", "plain", &Rebase<uint16_t>, &gcRebaseIndicesUshort},
        {"RebaseUshort", "sse", &Rebase<uint16_t>, &gcRebaseIndicesUshortMmx},
        {"RebaseUshort", "reference", &Rebase<uint16_t>, &RebaseLoop<uint16_t>},
        {"RebaseUint", "plain", &Rebase<uint32_t>, &gcRebaseIndicesUint},
        {"RebaseUint", "sse", &Rebase<uint32_t>, &gcRebaseIndicesUintMmx},
        {"RebaseUint", "reference", &Rebase<uint32_t>, &RebaseLoop<uint32_t>},
    };
    for (uint32_t n : {256u, 1u << 16})
        for (const Form& f : forms) {
            const std::string name = std::string(f.family) + "/" + std::to_string(n) + "/" + f.form;
            benchmark::RegisterBenchmark(name.c_str(), f.run, f.proc, n);
        }
}

// ---- Emulated range draws ----------------------------------------------------

void NoBegin(GLenum) {}
void NoEnd() {}
void NoVertex(const GLfloat* v) { benchmark::DoNotOptimize(v); }
void NoColor(const GLubyte* v) { benchmark::DoNotOptimize(v); }

// Positions (3 floats) and colours (4 bytes), the second specialised set's
// arrays, with empty immediate entries behind the own table.
class RangeContext : public BareContext {
public:
    explicit RangeContext(int32_t count) : positions_(size_t(count) * 3), colours_(size_t(count) * 4) {
        GLContext* c = get();
        c->immediateTable = dispGenericTable;
        c->limits.maxTextureUnits = 4;
        gcInitArrayState(c);
        gcInitDrawState(c);
        DispatchTable& t = c->immediateTable;
        t.cells[kSlot_Begin] = dispCell(&NoBegin);
        t.cells[kSlot_End] = dispCell(&NoEnd);
        t.cells[kSlot_Vertex3fv] = dispCell(&NoVertex);
        t.cells[kSlot_Color4ubv] = dispCell(&NoColor);
        t.cells[kSlot_ArrayElement] = dispCell(&gcArrayElement);
        gcVertexPointer(3, GL_FLOAT, 0, positions_.data());
        gcColorPointer(4, GL_UNSIGNED_BYTE, 0, colours_.data());
        gcEnableClientState(GL_VERTEX_ARRAY);
        gcEnableClientState(GL_COLOR_ARRAY);
    }
    ~RangeContext() { gcFreeDrawState(get()); }

private:
    std::vector<float> positions_;
    std::vector<uint8_t> colours_;
};

void EmulatedRange(benchmark::State& state, uint32_t set, int32_t n) {
    RangeContext c(n);
    for (auto _ : state) {
        NoBegin(GL_TRIANGLES);
        gcEmitRangeTable[set](c->arrays.arrayDescs, 0, n);
        NoEnd();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * n);
}

void GenericLoop(benchmark::State& state, int32_t n) {
    RangeContext c(n);
    const DispatchTable& own = c->immediateTable;
    for (auto _ : state) {
        reinterpret_cast<Gl11Proc_Begin>(own.cells[kSlot_Begin])(GL_TRIANGLES);
        auto element = reinterpret_cast<Gl11Proc_ArrayElement>(own.cells[kSlot_ArrayElement]);
        for (int32_t i = 0; i < n; ++i) element(i);
        reinterpret_cast<Gl11Proc_End>(own.cells[kSlot_End])();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * n);
}

void RegisterRanges() {
    const int32_t n = 4096;
    benchmark::RegisterBenchmark("EmulatedRange/specialised", EmulatedRange, 1u, n);
    benchmark::RegisterBenchmark("EmulatedRange/general", EmulatedRange, 8u, n);
    benchmark::RegisterBenchmark("EmulatedRange/reference", GenericLoop, n);
}

}  // namespace

int main(int argc, char** argv) {
    RegisterRebase();
    RegisterRanges();
    return bench::RunWithRatios(argc, argv);
}
