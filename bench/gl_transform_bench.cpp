// Point transforms by matrix type and picker, and the fast attribute fetch
// of sets A and B, each beside the same work written as a plain loop that
// the compiler vectorises at its highest level (this file is always built
// -O3). Figures are points (or vertices) per second.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "bench/ratio_table.h"
#include "opengl/core/attrib_fetch.h"
#include "opengl/core/transform.h"

namespace {

// Each buffer of 4096 four-float points takes 64 KB, and this count also scales the reported rate.
constexpr uint32_t kPoints = 4096;

// The comparisons stack, so the type constants must ascend from general to scale-translate: each
// later type also gets the zeros of those before it. For scale-translate this leaves m[0] = 0.25,
// m[5] = 1.5, m[10] = 2.75, the translation 3.25, 3.5, 3.75 in m[12] to m[14], and m[15] = 1. The
// type is stored by hand and must agree with those zeros, and a picker has to run on the result
// before its transform procedures are used.
MatrixRecord MatrixOfType(int32_t type) {
    MatrixRecord m{};
    for (int i = 0; i < 16; ++i) m.m[i] = 0.25f * float(i + 1);
    if (type >= MATRIX_AFFINE) m.m[3] = m.m[7] = m.m[11] = 0, m.m[15] = 1;
    if (type >= MATRIX_AFFINE_XY) m.m[2] = m.m[6] = m.m[8] = m.m[9] = 0;
    if (type >= MATRIX_SCALE_TRANSLATE) m.m[1] = m.m[4] = 0;
    m.type = type;
    return m;
}

// Reads the pointers a picker has stored in the record, so it is called after the pick. A size
// other than 2 or 3 gives the size-4 procedure.
TransformProc ProcOfSize(const MatrixRecord& m, int size) {
    return size == 2 ? m.transform2 : size == 3 ? m.transform3 : m.transform4;
}

// Input points four floats apart (w = 1.5 so the size-4 forms take their
// general branch), results packed.
struct Points {
    // The values cycle through 0.5 to 6.5 in steps of one, so the first point is (0.5, 1.5, 2.5,
    // 3.5) and the second (4.5, 5.5, 6.5, 0.5). Seven is no multiple of four, so neighbouring
    // points differ, and no w is exactly 1.
    Points() : in(kPoints * 4), out(kPoints * 4) {
        for (uint32_t i = 0; i < kPoints * 4; ++i) in[i] = 0.5f + float(i % 7);
    }
    std::vector<float> in, out;
};

// Both strides are 16 bytes, the four floats per point that Points lays out. The block form is
// looked up on each call, once per 4096 points.
void RunForm(const MatrixRecord& m, int size, Points& p) {
    gcTransformBlockOf(ProcOfSize(m, size))(p.out.data(), 16, p.in.data(), 16, kPoints, &m);
}

void TransformForm(benchmark::State& state, MatrixPickProc pick, int32_t type, int size) {
    MatrixRecord m = MatrixOfType(type);
    // The picker fills in the record's procedures, which RunForm reads on every pass.
    pick(&m);
    Points p;
    for (auto _ : state) {
        RunForm(m, size, p);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kPoints);
}

// The reference: the full product of each point, written plainly.
template <int Size>
void TransformReference(benchmark::State& state, int32_t type) {
    MatrixRecord m = MatrixOfType(type);
    // Known only at run time, as the driver's matrices are: no folding of
    // the zero and one terms into the loop.
    benchmark::DoNotOptimize(m);
    Points p;
    for (auto _ : state) {
        // The restrict qualifiers promise that input and output do not overlap, which lets the
        // loop be vectorised without overlap checks.
        const float* __restrict in = p.in.data();
        float* __restrict out = p.out.data();
        for (uint32_t i = 0; i < kPoints; ++i) {
            const float* v = in + 4 * i;
            for (int r = 0; r < 4; ++r) {
                float s = v[0] * m.m[r] + v[1] * m.m[4 + r];
                if (Size >= 3) s += v[2] * m.m[8 + r];
                // Below size 4, w counts as 1 and the translation is added unscaled; at size 2, z
                // counts as 0. With the scale-translate matrix, the size-2 point (0.5, 1.5) gives
                // x = 0.125 + 3.25 = 3.375, y = 2.25 + 3.5 = 5.75, z = 3.75 and w = 1.
                s += Size == 4 ? v[3] * m.m[12 + r] : m.m[12 + r];
                out[4 * i + r] = s;
            }
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kPoints);
}

// Indexed by matrix type, so the order must follow the type constants.
constexpr const char* kTypeNames[] = {"general", "affine", "affine-xy", "scale-translate"};

// Registers 48 runs: three sizes by four types, each with three pickers and the reference. The
// runs of one size and type share a name prefix, as in Transform3/affine/sse and
// Transform3/affine/reference.
void RegisterTransforms() {
    struct Form { const char* name; MatrixPickProc pick; };
    const Form forms[] = {
        {"plain", gcPickMatrixProcs}, {"sse", gcPickMatrixProcsSse}, {"3dnow", gcPickMatrixProcs3dnow}};
    for (int size = 2; size <= 4; ++size) {
        for (int32_t type = MATRIX_GENERAL; type <= MATRIX_SCALE_TRANSLATE; ++type) {
            const std::string family = "Transform" + std::to_string(size) + "/" + kTypeNames[type];
            for (const Form& f : forms)
                benchmark::RegisterBenchmark((family + "/" + f.name).c_str(), TransformForm, f.pick, type, size);
            // The size is a template argument, so the run-time value has to select one of three
            // instantiations.
            auto ref = size == 2 ? TransformReference<2> : size == 3 ? TransformReference<3> : TransformReference<4>;
            benchmark::RegisterBenchmark((family + "/reference").c_str(), ref, type);
        }
    }
}

// ---- attribute fetch ----

struct Vertex {
    // The padding brings the flags to 16 bytes, so each attribute starts on a multiple of 16
    // within the 80-byte record.
    uint32_t flags, pad[3];
    float position[4], tex0[4], color[4], tex1[4];
};
// Interleaved and without padding: the offsets are 0, 12, 20 and 24, and the record is 32 bytes.
struct Source {
    float pos[3], t0[2];
    uint8_t col[4];
    float t1[2];
};

// The array descriptors point into src, so a copied fixture would still read the original's
// storage. The count must be at least 1, because the constructor takes addresses in src[0].
struct FetchFixture {
    explicit FetchFixture(int n) : src(size_t(n)), dst(size_t(n)) {
        for (int i = 0; i < n; ++i) src[size_t(i)] = {{float(i), 1, 2}, {0.5f, 0.25f}, {1, 2, 3, 4}, {0.75f, 0.125f}};
        state.vertexStride = sizeof(Vertex);
        state.flagsOffset = offsetof(Vertex, flags);
        state.vertexSizeFormat = 0x3;
        for (float& r : state.colorRange) r = 1.0f;
        Fill(pos, &src[0].pos, GL_FLOAT, 3, kConvertVertexTexCoord, offsetof(Vertex, position));
        Fill(t0, &src[0].t0, GL_FLOAT, 2, kConvertVertexTexCoord, offsetof(Vertex, tex0));
        Fill(col, &src[0].col, GL_UNSIGNED_BYTE, 4, kConvertColor, offsetof(Vertex, color));
        Fill(t1, &src[0].t1, GL_FLOAT, 2, kConvertVertexTexCoord, offsetof(Vertex, tex1));
    }
    // Describes one interleaved array: the stride is the whole source record, and the offset says
    // where in Vertex the result goes. The conversion routine depends on table, type and size
    // together, so these must match the source field.
    void Fill(VertexArrayDesc& d, const void* p, GLenum type, int32_t size, ConvertTable table, uint32_t offset) {
        d.pointer = p;
        d.type = type;
        d.size = size;
        d.effectiveStride = sizeof(Source);
        d.convertProc = d.activeProc = gcConvertProc(table, type, size);
        d.vertexOffset = offset;
    }
    uint8_t* base() { return reinterpret_cast<uint8_t*>(dst.data()); }
    std::vector<Source> src;
    std::vector<Vertex> dst;
    FetchState state{};
    VertexArrayDesc pos{}, t0{}, col{}, t1{};
};

// Walks all n vertices once per array, three times for set A and four for set B, where FetchFast
// makes one call for the whole set.
void FetchTableDriven(benchmark::State& state, int n, bool setB) {
    FetchFixture f(n);
    for (auto _ : state) {
        gcFetchRangeVertex(&f.state, &f.pos, f.base(), 0, n);
        gcFetchRangeGeneric(&f.state, &f.t0, f.base(), 0, n);
        gcFetchRangeGeneric(&f.state, &f.col, f.base(), 0, n);
        if (setB) gcFetchRangeGeneric(&f.state, &f.t1, f.base(), 0, n);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * n);
}

void FetchFast(benchmark::State& state, const FastFetchProcs* procs, int n, bool setB) {
    FetchFixture f(n);
    // The fourth array is null for set A and must be present for set B, in step with the procedure
    // chosen below.
    FastFetchArrays arrays{&f.pos, &f.t0, &f.col, setB ? &f.t1 : nullptr};
    FastFetchProc proc = setB ? procs->setB : procs->setA;
    for (auto _ : state) {
        proc(&f.state, &arrays, f.base(), 0, n);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * n);
}

// The reference: the same records filled by a plain loop over the vertices.
void FetchReference(benchmark::State& state, int n, bool setB) {
    FetchFixture f(n);
    const uint32_t flags = f.state.vertexSizeFormat | kEdgeFlagBit;
    for (auto _ : state) {
        const Source* __restrict s = f.src.data();
        Vertex* __restrict v = f.dst.data();
        for (int i = 0; i < n; ++i) {
            v[i].flags = flags;
            v[i].position[0] = s[i].pos[0];
            v[i].position[1] = s[i].pos[1];
            v[i].position[2] = s[i].pos[2];
            // Components the source lacks get the usual defaults: w is 1 here, and the texture
            // coordinates below end in 0 and 1.
            v[i].position[3] = 1.0f;
            v[i].tex0[0] = s[i].t0[0];
            v[i].tex0[1] = s[i].t0[1];
            v[i].tex0[2] = 0.0f;
            v[i].tex0[3] = 1.0f;
            // Maps bytes 0 to 255 onto 0 to 1, so 255 becomes 1.0 and the fixture's alpha of 4
            // about 0.0157.
            for (int c = 0; c < 4; ++c) v[i].color[c] = float(s[i].col[c]) * (1.0f / 255.0f);
            if (setB) {
                v[i].tex1[0] = s[i].t1[0];
                v[i].tex1[1] = s[i].t1[1];
                v[i].tex1[2] = 0.0f;
                v[i].tex1[3] = 1.0f;
            }
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * n);
}

void RegisterFetches() {
    for (bool setB : {false, true}) {
        // The small run writes 80 KB of vertices and the large one 5 MB, so the two put very
        // different loads on the caches.
        for (int n : {1 << 10, 1 << 16}) {
            const std::string family = std::string(setB ? "FetchSetB/" : "FetchSetA/") + std::to_string(n);
            benchmark::RegisterBenchmark((family + "/table").c_str(), FetchTableDriven, n, setB);
            benchmark::RegisterBenchmark((family + "/plain").c_str(), FetchFast, &kFastFetchPlain, n, setB);
            benchmark::RegisterBenchmark((family + "/sse").c_str(), FetchFast, &kFastFetchSse, n, setB);
            benchmark::RegisterBenchmark((family + "/reference").c_str(), FetchReference, n, setB);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    // No benchmark in this program registers itself statically, so both calls must come before the
    // run.
    RegisterTransforms();
    RegisterFetches();
    return bench::RunWithRatios(argc, argv);
}
