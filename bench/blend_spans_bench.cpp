// The blend stage of the host rasteriser's span chain: 1024-pixel spans of
// 32-bit colour through the general form (one per-pixel blend call a
// pixel), the masked form (every other pixel live) and the pair's fast
// form, for the transparency, additive and modulating pairs; beside an
// independent software OpenGL (OSMesa) blending the same spans (rows of a
// 1024 x 64 quad) in the same run when it is installed. The run ends with
// the ratio table (bench/ratio_table.h): each form over the reference.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/osmesa_gl.h"
#include "bench/ratio_table.h"
#include "opengl/core/blend_procs.h"
#include "opengl/core/blend_spans.h"
#include "opengl/core/enables.h"
#include "opengl/shell/glcontext.h"

namespace {

constexpr int kSpan = 1024;
constexpr int kRows = 64;  // the reference's quad: rows of one span each

struct Pair {
    const char* name;
    GLenum src, dst;
};
constexpr Pair kPairs[] = {
    {"transparency", GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA},
    {"additive", GL_SRC_ALPHA, GL_ONE},
    {"modulate", GL_SRC_ALPHA, GL_ZERO},
};

enum Form { kGeneral, kMasked, kFast };

// A context holding only what the span forms read: the colour ranges of an
// 8-bit ARGB buffer, the blend state and ops, and the span's arrays.
struct SpanContext {
    std::unique_ptr<GLContext> c = std::make_unique<GLContext>();
    std::vector<float> colors, source, dest;
    std::vector<uint32_t> mask;
    SpanContext(const Pair& p) : colors(4 * kSpan), source(4 * kSpan), dest(4 * kSpan), mask(kSpan / 32) {
        GcConversions& v = c->gl.conv;
        for (int k = 0; k < 4; ++k) {
            v.colorRange[k] = 255.0f;
            v.colorRangeInverse[k] = 1.0f / 255.0f;
        }
        c->gl.blend = GcBlendState{p.src, p.src, p.dst, p.dst, GL_FUNC_ADD, {0, 0, 0, 0}};
        c->gl.enables |= kEnableBlend;
        gcPickBlendProcs(c.get());
        std::mt19937 random(7);
        std::uniform_real_distribution<float> unit(0.0f, 255.0f);
        for (float& f : source) f = unit(random);
        for (float& f : dest) f = unit(random);
        for (uint32_t& w : mask) w = 0xAAAAAAAAu;
        SwSpan& s = c->swr.span;
        s.colors = reinterpret_cast<float(*)[4]>(colors.data());
        s.destColors = reinterpret_cast<float(*)[4]>(dest.data());
        s.mask = mask.data();
        s.length = kSpan;
    }
};

void Ours(benchmark::State& state, Pair pair, Form form) {
    SpanContext sc(pair);
    const SwSpanProc proc = form == kGeneral  ? &gcSpanApplyPixelProc
                            : form == kMasked ? &gcSpanApplyPixelProcMasked
                                              : gcPickSpanBlendProc(sc.c.get());
    // An iteration blends as many spans as the reference's quad has rows,
    // so the ratio table compares the same pixel count.
    for (auto _ : state) {
        for (int row = 0; row < kRows; ++row) {
            // Each span blends the same source afresh.
            std::copy(sc.source.begin(), sc.source.end(), sc.colors.begin());
            proc(sc.c.get());
            benchmark::DoNotOptimize(sc.colors.data());
            benchmark::ClobberMemory();
        }
    }
    state.counters["pixels/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kSpan * kRows, benchmark::Counter::kIsRate);
}

hlxref::ReferenceGl* Reference() {
    static hlxref::ReferenceGl ref;
    static bool opened = ref.Open(kSpan, kRows, 32);
    (void)opened;
    return ref.ready() && ref.MakeCurrent() ? &ref : nullptr;
}

void Theirs(benchmark::State& state, Pair pair) {
    hlxref::ReferenceGl* ref = Reference();
    if (!ref) {
        state.SkipWithError("no reference OpenGL (OSMesa) installed");
        return;
    }
    const hlxref::GlCalls& gl = ref->gl();
    hlxref::WindowOrtho(gl, kSpan, kRows);
    gl.Disable(GL_DITHER);
    gl.Disable(GL_DEPTH_TEST);
    gl.ShadeModel(GL_SMOOTH);
    gl.ClearColor(0.3f, 0.5f, 0.7f, 0.4f);
    gl.Clear(GL_COLOR_BUFFER_BIT);
    gl.Enable(GL_BLEND);
    gl.BlendFunc(pair.src, pair.dst);
    auto draw = [&] {
        gl.Begin(GL_QUADS);
        gl.Color4f(1, 0, 0, 0.25f);
        gl.Vertex2f(0, 0);
        gl.Color4f(0, 1, 0, 0.75f);
        gl.Vertex2f(kSpan, 0);
        gl.Color4f(0, 0, 1, 0.5f);
        gl.Vertex2f(kSpan, kRows);
        gl.Color4f(1, 1, 0, 0.6f);
        gl.Vertex2f(0, kRows);
        gl.End();
        gl.Finish();
    };
    draw();
    for (auto _ : state) draw();
    gl.Disable(GL_BLEND);
    if (gl.GetError() != GL_NO_ERROR) state.SkipWithError("the reference recorded a GL error");
    state.counters["pixels/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kSpan * kRows, benchmark::Counter::kIsRate);
}

}  // namespace

int main(int argc, char** argv) {
    for (const Pair& p : kPairs) {
        const std::string family = std::string("BlendSpan32/") + p.name;
        benchmark::RegisterBenchmark((family + "/general").c_str(), Ours, p, kGeneral);
        benchmark::RegisterBenchmark((family + "/masked").c_str(), Ours, p, kMasked);
        benchmark::RegisterBenchmark((family + "/fast").c_str(), Ours, p, kFast);
        benchmark::RegisterBenchmark((family + "/reference").c_str(), Theirs, p);
    }
    return bench::RunWithRatios(argc, argv);
}
