// The host rendering pipeline (the fast paths off, every draw through the
// software transform, lighting and rasteriser) on 1024 x 768 host-memory
// buffers at 16 and 32 bits per pixel, beside the same scenes drawn by an
// independent software OpenGL (OSMesa) into a buffer of the same size and
// depth in the same run, when it is installed. The run ends with the ratio
// table (bench/ratio_table.h): ours over the reference.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench/host_path_bench.h"
#include "bench/ratio_table.h"

namespace {

using namespace hostbench;

enum Shading { kFlat, kSmooth, kDepth, kLit };
constexpr const char* kShadingNames[] = {"flat", "smooth", "depth", "lit"};

// Right triangles of `area` pixels (legs sqrt(2 area)), one per cell of a
// grid over the surface, so consecutive batches land on different pixels.
struct TriangleGrid {
    explicit TriangleGrid(int area) : leg(std::sqrt(2.0f * static_cast<float>(area))) {
        const int cell = static_cast<int>(std::ceil(leg)) + 1;
        for (int y = 0; y + cell <= kHeight; y += cell)
            for (int x = 0; x + cell <= kWidth; x += cell) origins.push_back({static_cast<float>(x) + 0.25f, static_cast<float>(y) + 0.25f});
    }
    float leg;
    struct Origin {
        float x, y;
    };
    std::vector<Origin> origins;
};

constexpr int kTrianglesPerBatch = 256;
// Per corner: the colour (red, green, blue), then the normal the lit scene gives it.
constexpr float kCornerAttributes[3][6] = {{1, 0, 0, 0, 0, 1}, {0, 1, 0, 0.6f, 0, 0.8f}, {0, 0, 1, 0, 0.6f, 0.8f}};

void SetUpShading(const hlxref::GlCalls& gl, Shading shading) {
    Plain(gl);
    gl.ShadeModel(shading == kFlat ? GL_FLAT : GL_SMOOTH);
    if (shading == kDepth) {
        // Every fragment passes at equal depth: the test and the write both run.
        gl.Enable(GL_DEPTH_TEST);
        gl.DepthFunc(GL_LEQUAL);
    }
    if (shading == kLit) {
        gl.Enable(GL_LIGHTING);
        gl.Enable(GL_LIGHT0);
    }
}

// One batch of triangles per iteration, then glFinish: the reference may
// hold its triangles back until then.
void Triangles(benchmark::State& state, Side side, int bits, int area, Shading shading) {
    const hlxref::GlCalls* calls = Calls(state, side, bits);
    if (!calls) return;
    const hlxref::GlCalls& gl = *calls;
    SetUpShading(gl, shading);
    static const TriangleGrid* grids[3] = {};
    const int sizeIndex = area == 10 ? 0 : area == 100 ? 1 : 2;
    if (!grids[sizeIndex]) grids[sizeIndex] = new TriangleGrid(area);
    const TriangleGrid& grid = *grids[sizeIndex];
    const size_t n = grid.origins.size();
    size_t next = 0;
    auto batch = [&] {
        gl.Begin(GL_TRIANGLES);
        for (int t = 0; t < kTrianglesPerBatch; ++t) {
            const TriangleGrid::Origin& o = grid.origins[next];
            next = next + 1 == n ? 0 : next + 1;
            const float z = 0.25f;
            const float corners[3][2] = {{o.x, o.y}, {o.x + grid.leg, o.y}, {o.x, o.y + grid.leg}};
            for (int k = 0; k < 3; ++k) {
                const float* a = kCornerAttributes[k];
                if (shading == kLit) gl.Normal3f(a[3], a[4], a[5]);
                else gl.Color3f(a[0], a[1], a[2]);
                gl.Vertex3f(corners[k][0], corners[k][1], z);
            }
        }
        gl.End();
        gl.Finish();
    };
    // Outside the timing: the reference compiles its code for a new state
    // at the first draw.
    batch();
    for (auto _ : state) batch();
    if (gl.GetError() != GL_NO_ERROR) state.SkipWithError("the side recorded a GL error");
    const double triangles = static_cast<double>(state.iterations()) * kTrianglesPerBatch;
    state.SetItemsProcessed(static_cast<int64_t>(triangles));
    state.counters["pixels/s"] = benchmark::Counter(triangles * area, benchmark::Counter::kIsRate);
}

enum VertexWork { kTransformOnly, kOneLight, kEightLights };
constexpr const char* kVertexWorkNames[] = {"transform", "1light", "8lights"};
constexpr int kVerticesPerBatch = 3 * 512;

// Vertices through a full (rotating) modelview, as zero-area triangles: every
// vertex is transformed (and lit) and no triangle reaches the rasteriser.
void Vertices(benchmark::State& state, Side side, VertexWork work) {
    const hlxref::GlCalls* calls = Calls(state, side, 32);
    if (!calls) return;
    const hlxref::GlCalls& gl = *calls;
    Plain(gl);
    gl.Rotatef(30.0f, 0.2f, 0.3f, 0.9f);
    if (work != kTransformOnly) {
        gl.Enable(GL_LIGHTING);
        const int lights = work == kOneLight ? 1 : 8;
        for (int l = 0; l < lights; ++l) {
            const GLfloat diffuse[4] = {0.1f * static_cast<float>(l + 1), 0.5f, 0.5f, 1.0f};
            // Positional lights: each vertex has its own light vector.
            const GLfloat position[4] = {100.0f * static_cast<float>(l), 300.0f, 0.5f, 1.0f};
            gl.Lightfv(GL_LIGHT0 + l, GL_DIFFUSE, diffuse);
            gl.Lightfv(GL_LIGHT0 + l, GL_POSITION, position);
            gl.Enable(GL_LIGHT0 + l);
        }
    }
    auto batch = [&] {
        gl.Begin(GL_TRIANGLES);
        for (int i = 0; i < kVerticesPerBatch; ++i) {
            const float x = static_cast<float>(100 + (i / 3) % 800);
            gl.Normal3f(0.0f, 0.6f, 0.8f);
            gl.Vertex3f(x, 200.0f, 0.0f);
        }
        gl.End();
        gl.Finish();
    };
    batch();
    for (auto _ : state) batch();
    if (gl.GetError() != GL_NO_ERROR) state.SkipWithError("the side recorded a GL error");
    state.SetItemsProcessed(state.iterations() * kVerticesPerBatch);
}

// glClear of the whole colour buffer.
void Clear(benchmark::State& state, Side side, int bits) {
    const hlxref::GlCalls* calls = Calls(state, side, bits);
    if (!calls) return;
    const hlxref::GlCalls& gl = *calls;
    Plain(gl);
    float red = 0.0f;
    gl.Clear(GL_COLOR_BUFFER_BIT);
    gl.Finish();
    for (auto _ : state) {
        red = red < 1.0f ? red + 0.125f : 0.0f;
        gl.ClearColor(red, 0.5f, 0.25f, 0.0f);
        gl.Clear(GL_COLOR_BUFFER_BIT);
        gl.Finish();
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["pixels/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kWidth * kHeight, benchmark::Counter::kIsRate);
}

}  // namespace

int main(int argc, char** argv) {
    for (int bits : {16, 32})
        for (int area : {10, 100, 1000})
            for (Shading s : {kFlat, kSmooth, kDepth, kLit})
                Pair("Triangles" + std::to_string(bits) + "/" + std::to_string(area) + "px/" + kShadingNames[s], Triangles, bits,
                     area, s);
    for (VertexWork w : {kTransformOnly, kOneLight, kEightLights}) {
        const std::string family = std::string("Vertices/") + kVertexWorkNames[w];
        benchmark::RegisterBenchmark((family + "/plain").c_str(), Vertices, kOursPlain, w);
        benchmark::RegisterBenchmark((family + "/sse").c_str(), Vertices, kOursSse, w);
        benchmark::RegisterBenchmark((family + "/reference").c_str(), Vertices, kReference, w);
    }
    for (int bits : {16, 32}) Pair("Clear" + std::to_string(bits), Clear, bits);
    return bench::RunWithRatios(argc, argv);
}
