// Point transforms by matrix type and picker (points per second) beside the
// full product as a plain loop, and attribute fetch: the table-driven range
// fetch against fast fetch set A (plain and SSE forms) beside a memcpy of
// the source bytes.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstring>
#include <vector>

#include "opengl/core/attrib_fetch.h"
#include "opengl/core/transform.h"

namespace {

constexpr int kPoints = 4096;

MatrixRecord MatrixOfType(int32_t type) {
    MatrixRecord m{};
    for (int i = 0; i < 16; ++i) m.m[i] = 0.25f * float(i + 1);
    if (type >= MATRIX_AFFINE) m.m[3] = m.m[7] = m.m[11] = 0, m.m[15] = 1;
    if (type >= MATRIX_AFFINE_XY) m.m[2] = m.m[6] = m.m[8] = m.m[9] = 0;
    if (type >= MATRIX_SCALE_TRANSLATE) m.m[1] = m.m[4] = 0;
    m.type = type;
    return m;
}

void Transform(benchmark::State& state, void (*pick)(MatrixRecord*)) {
    MatrixRecord m = MatrixOfType(int32_t(state.range(0)));
    pick(&m);
    std::vector<float> in(kPoints * 4, 1.5f), out(kPoints * 4);
    for (auto _ : state) {
        for (int i = 0; i < kPoints; ++i) m.transform3(&out[4 * i], &in[4 * i], &m);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kPoints);
}
void BM_TransformPlain(benchmark::State& s) { Transform(s, gcPickMatrixProcs); }
void BM_TransformSse(benchmark::State& s) { Transform(s, gcPickMatrixProcsSse); }

// Baseline: the full product written inline.
void BM_TransformInlineFull(benchmark::State& state) {
    MatrixRecord m = MatrixOfType(MATRIX_GENERAL);
    std::vector<float> in(kPoints * 4, 1.5f), out(kPoints * 4);
    for (auto _ : state) {
        for (int i = 0; i < kPoints; ++i) {
            const float* v = &in[4 * i];
            for (int r = 0; r < 4; ++r)
                out[4 * i + r] = v[0] * m.m[r] + v[1] * m.m[4 + r] + v[2] * m.m[8 + r] + m.m[12 + r];
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kPoints);
}

struct Vertex {
    uint32_t flags, pad[3];
    float position[4], tex0[4], color[4];
};
struct Source {
    float pos[3], t0[2];
    uint8_t col[4];
};

struct FetchFixture {
    explicit FetchFixture(int n) : src(size_t(n)), dst(size_t(n)) {
        for (int i = 0; i < n; ++i) src[size_t(i)] = {{float(i), 1, 2}, {0.5f, 0.25f}, {1, 2, 3, 4}};
        state.vertexStride = sizeof(Vertex);
        state.flagsOffset = offsetof(Vertex, flags);
        for (float& r : state.colorRange) r = 1.0f;
        Fill(pos, &src[0].pos, GL_FLOAT, 3, kConvertVertexTexCoord, offsetof(Vertex, position));
        Fill(t0, &src[0].t0, GL_FLOAT, 2, kConvertVertexTexCoord, offsetof(Vertex, tex0));
        Fill(col, &src[0].col, GL_UNSIGNED_BYTE, 4, kConvertColor, offsetof(Vertex, color));
    }
    void Fill(VertexArrayDesc& d, const void* p, GLenum type, int32_t size, ConvertTable table, uint32_t offset) {
        d.pointer = p;
        d.type = type;
        d.size = size;
        d.effectiveStride = sizeof(Source);
        d.convertProc = d.activeProc = gcConvertProc(table, type, size);
        d.vertexOffset = offset;
    }
    std::vector<Source> src;
    std::vector<Vertex> dst;
    FetchState state{};
    VertexArrayDesc pos{}, t0{}, col{};
};

void BM_FetchTableDriven(benchmark::State& state) {
    int n = int(state.range(0));
    FetchFixture f(n);
    auto* base = reinterpret_cast<uint8_t*>(f.dst.data());
    for (auto _ : state) {
        gcFetchRangeVertex(&f.state, &f.pos, base, 0, n);
        gcFetchRangeGeneric(&f.state, &f.t0, base, 0, n);
        gcFetchRangeGeneric(&f.state, &f.col, base, 0, n);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * n);
}

void FastFetch(benchmark::State& state, const FastFetchProcs& procs) {
    int n = int(state.range(0));
    FetchFixture f(n);
    FastFetchArrays arrays{&f.pos, &f.t0, &f.col, nullptr};
    for (auto _ : state) {
        procs.setA(&f.state, &arrays, reinterpret_cast<uint8_t*>(f.dst.data()), 0, n);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * n);
}
void BM_FetchFastPlain(benchmark::State& s) { FastFetch(s, kFastFetchPlain); }
void BM_FetchFastSse(benchmark::State& s) { FastFetch(s, kFastFetchSse); }

// Baseline: copying the source bytes.
void BM_FetchMemcpy(benchmark::State& state) {
    int n = int(state.range(0));
    FetchFixture f(n);
    for (auto _ : state) {
        std::memcpy(f.dst.data(), f.src.data(), f.src.size() * sizeof(Source));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * n);
    state.SetBytesProcessed(state.iterations() * n * int64_t(sizeof(Source)));
}

BENCHMARK(BM_TransformPlain)->DenseRange(MATRIX_GENERAL, MATRIX_SCALE_TRANSLATE)->ArgName("type");
BENCHMARK(BM_TransformSse)->DenseRange(MATRIX_GENERAL, MATRIX_SCALE_TRANSLATE)->ArgName("type");
BENCHMARK(BM_TransformInlineFull);
BENCHMARK(BM_FetchTableDriven)->RangeMultiplier(32)->Range(1 << 10, 1 << 20);
BENCHMARK(BM_FetchFastPlain)->RangeMultiplier(32)->Range(1 << 10, 1 << 20);
BENCHMARK(BM_FetchFastSse)->RangeMultiplier(32)->Range(1 << 10, 1 << 20);
BENCHMARK(BM_FetchMemcpy)->RangeMultiplier(32)->Range(1 << 10, 1 << 20);

}  // namespace

BENCHMARK_MAIN();
