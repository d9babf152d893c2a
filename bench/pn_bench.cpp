// PN patches evaluated on the host, as a chip's Begin/End path draws them
// with the evaluation rows in front of its regular row, at levels 1, 3 and
// 7, beside the same count of triangles handed to that regular row
// untessellated. The regular row stands in for the chip: it reads every
// vertex its index list names, position and colour, as a chip's row gathers
// them; the figures are patches (or triangles) per second.
#include <benchmark/benchmark.h>

#include <cmath>

#include "bench/host_path_bench.h"
#include "include/gl_kvl.h"
#include "opengl/core/enables.h"
#include "opengl/swpipe/pn_eval.h"
#include "opengl/swpipe/pn_state.h"
#include "opengl/swpipe/pn_tables.h"

namespace {

using namespace hostbench;

constexpr uint32_t kTriangles = 24;  // one full batch of 72 vertices

volatile float g_sink;

void GatherRow(GLContext* c) {
    const HwVertexBuffer& b = c->vertexBuffer;
    const float* p = b.arrays[kHwArrayPosition];
    const float* colour = b.arrays[kHwArrayColor];
    float sum = 0.0f;
    for (uint32_t k = 0; k < b.count; ++k) {
        const uint32_t i = b.identity[k];
        sum += p[4 * i] + p[4 * i + 1] + p[4 * i + 2] + colour[4 * i];
    }
    g_sink = sum;
}
void NoDraw(GLContext*) {}
constexpr HwBatchProc kGatherRow[kHwPrimitiveModes] = {&NoDraw,    &NoDraw,    &NoDraw,    &NoDraw, &GatherRow,
                                                       &GatherRow, &GatherRow, &NoDraw, &NoDraw, &NoDraw};

// A host-path context with the gathering row behind the PN rows, the level
// and modes set up, and a batch of 24 bent triangles with unit normals.
GLContext* Prepare(benchmark::State& state, int level, GLenum point, GLenum normal, bool lit) {
    GLContext* c = OurSide().Use(true, 32);
    if (!c) {
        state.SkipWithError("no host-path context");
        return nullptr;
    }
    hwInitVertexBuffer(c);
    c->pnEval.regularRow = kGatherRow;
    swPnTrianglesParameter(c, GL_PN_TRIANGLES_TESSELATION_LEVEL_KVL, static_cast<float>(level));
    swPnTrianglesParameter(c, GL_PN_TRIANGLES_POINT_MODE_KVL, static_cast<float>(point));
    swPnTrianglesParameter(c, GL_PN_TRIANGLES_NORMAL_MODE_KVL, static_cast<float>(normal));
    swPnSetupTessLevel(c);
    c->pnDirtyBits = 0;
    if (lit) c->gl.enables |= kEnableLighting;
    else c->gl.enables &= ~kEnableLighting;
    HwVertexBuffer& b = c->vertexBuffer;
    for (uint32_t i = 0; i < 3 * kTriangles; ++i) {
        const float x = static_cast<float>(i % 9), y = static_cast<float>(i / 9);
        float* p = b.arrays[kHwArrayPosition] + 4 * i;
        p[0] = x, p[1] = y, p[2] = 0.1f * std::sin(x + y), p[3] = 1.0f;
        float* n = b.arrays[kHwArrayNormal] + 4 * i;
        const float nx = 0.3f * std::cos(x), ny = 0.2f * std::sin(y), len = std::sqrt(nx * nx + ny * ny + 1.0f);
        n[0] = nx / len, n[1] = ny / len, n[2] = 1.0f / len;
        for (uint32_t a = kHwArrayColor; a < kHwArrayFrontMaterial4; ++a)
            if (a != kHwArrayNormal)
                for (int k = 0; k < 4; ++k) b.arrays[a][4 * i + k] = 0.25f * static_cast<float>(k);
    }
    return c;
}

void Finish(benchmark::State& state, GLContext* c) {
    c->gl.enables &= ~kEnableLighting;
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kTriangles);
}

// Patches through one evaluation row.
void Patches(benchmark::State& state, uint32_t row, int level) {
    const bool linearPoints = row & 1, linearNormals = row & 2, full = row & 4;
    GLContext* c = Prepare(state, level, linearPoints ? GL_PN_TRIANGLES_POINT_MODE_LINEAR_KVL : GL_PN_TRIANGLES_POINT_MODE_CUBIC_KVL,
                           linearNormals ? GL_PN_TRIANGLES_NORMAL_MODE_LINEAR_KVL : GL_PN_TRIANGLES_NORMAL_MODE_QUADRATIC_KVL,
                           full);
    if (!c) return;
    HwVertexBuffer& b = c->vertexBuffer;
    for (auto _ : state) {
        b.mode = GL_TRIANGLES;
        b.count = 3 * kTriangles;
        swPnEvalRows[row][GL_TRIANGLES](c);
    }
    Finish(state, c);
}

// The same triangles to the regular row as they are.
void Untessellated(benchmark::State& state) {
    GLContext* c = Prepare(state, 0, GL_PN_TRIANGLES_POINT_MODE_CUBIC_KVL, GL_PN_TRIANGLES_NORMAL_MODE_QUADRATIC_KVL, false);
    if (!c) return;
    HwVertexBuffer& b = c->vertexBuffer;
    for (auto _ : state) {
        b.mode = GL_TRIANGLES;
        b.count = 3 * kTriangles;
        kGatherRow[GL_TRIANGLES](c);
    }
    Finish(state, c);
}

// The host tessellator: the same 24 lit triangles drawn by our host path
// through glBegin/glEnd with GL_PN_TRIANGLES_KVL on at a level (patches,
// sub-triangles rasterised into a 32 bpp host surface), and with it off
// (level -1: untessellated triangles).
void HostPatches(benchmark::State& state, int level) {
    const hlxref::GlCalls* calls = Calls(state, kOursSse, 32);
    if (!calls) return;
    const hlxref::GlCalls& gl = *calls;
    GLContext* c = gcCurrentContext();
    Plain(gl);
    Ortho(gl);
    gl.Enable(GL_LIGHTING);
    gl.Enable(GL_LIGHT0);
    const uint32_t generation = c->generation;
    const int32_t curvex = c->options.optCurvexMode;
    c->generation = 2;
    c->options.optCurvexMode = 1;
    if (level >= 0) {
        gl.Enable(GL_PN_TRIANGLES_KVL);
        swPnTrianglesParameter(c, GL_PN_TRIANGLES_TESSELATION_LEVEL_KVL, static_cast<float>(level));
    }
    auto batch = [&] {
        gl.Begin(GL_TRIANGLES);
        for (uint32_t t = 0; t < kTriangles; ++t) {
            const float x = 40.0f * static_cast<float>(t % 6), y = 40.0f * static_cast<float>(t / 6);
            const float corners[3][2] = {{x + 100, y + 100}, {x + 136, y + 100}, {x + 100, y + 136}};
            for (int k = 0; k < 3; ++k) {
                const float nx = 0.3f * static_cast<float>(k - 1), len = std::sqrt(nx * nx + 1.0f);
                gl.Normal3f(nx / len, 0.0f, 1.0f / len);
                gl.Vertex3f(corners[k][0], corners[k][1], 0.0f);
            }
        }
        gl.End();
    };
    batch();
    for (auto _ : state) batch();
    if (gl.GetError() != GL_NO_ERROR) state.SkipWithError("a GL error was recorded");
    gl.Disable(GL_PN_TRIANGLES_KVL);
    gl.Disable(GL_LIGHTING);
    gl.Disable(GL_LIGHT0);
    c->generation = generation;
    c->options.optCurvexMode = curvex;
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kTriangles);
}

const bool g_registered = [] {
    struct Row {
        uint32_t row;
        const char* name;
    };
    constexpr Row rows[] = {{0, "basic_cubic"}, {3, "basic_linear"}, {4, "full_cubic_quadratic"}, {7, "full_linear"}};
    for (const Row& r : rows)
        for (int level : {1, 3, 7})
            benchmark::RegisterBenchmark(
                (std::string("pn_eval/") + r.name + "/level" + std::to_string(level)).c_str(),
                [](benchmark::State& s, uint32_t row, int level) { Patches(s, row, level); }, r.row, level);
    benchmark::RegisterBenchmark("pn_eval/untessellated_triangles", Untessellated);
    for (int level : {1, 3, 7})
        benchmark::RegisterBenchmark(("pn_host/level" + std::to_string(level)).c_str(),
                                     [](benchmark::State& s, int level) { HostPatches(s, level); }, level);
    benchmark::RegisterBenchmark("pn_host/untessellated_triangles",
                                 [](benchmark::State& s) { HostPatches(s, -1); });
    return true;
}();

}  // namespace

BENCHMARK_MAIN();
