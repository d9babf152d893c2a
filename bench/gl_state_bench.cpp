// State calls and state queries through the paths an application takes: the
// system library's exported gl* functions and an extension stub from
// wglGetProcAddress, each with a redundant argument (the same value every
// time) and a changing one; glGet* over many names. A direct call of the
// generic entry point and a plain store are the baselines.
#include <benchmark/benchmark.h>

#include "bench/gl_current.h"
#include "opengl/core/primitive_state.h"
#include "opengl/core/state_query.h"
#include "opengl/shell/proc_address.h"
#include "platform/opengl32/gl_exports.h"

namespace {

using hlxbench::Ready;
GLContext* Context() { return hlxbench::Current().record.glContext; }

// Argument: 0 redundant, 1 changing.
float Width(benchmark::State& state, uint64_t i) { return state.range(0) && (i & 1) ? 2.0f : 1.0f; }

void BM_StateCallExported(benchmark::State& state) {
    if (!Ready(state)) return;
    uint64_t i = 0;
    for (auto _ : state) glLineWidth(Width(state, ++i));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_StateCallExported)->Arg(0)->Arg(1);

void BM_StateCallExtensionStub(benchmark::State& state) {
    if (!Ready(state)) return;
    using PointParameterf = void (*)(GLenum, GLfloat);
    // The pointer DrvGetProcAddress hands wglGetProcAddress.
    auto proc = reinterpret_cast<PointParameterf>(icdLookupProc("glPointParameterfEXT"));
    if (!proc) return state.SkipWithError("no glPointParameterfEXT");
    uint64_t i = 0;
    for (auto _ : state) proc(GL_POINT_SIZE_MIN_EXT, Width(state, ++i));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_StateCallExtensionStub)->Arg(0)->Arg(1);

// Baselines: the generic entry point called directly, and the bare store.
void BM_StateCallDirect(benchmark::State& state) {
    if (!Ready(state)) return;
    uint64_t i = 0;
    for (auto _ : state) gcLineWidth(Width(state, ++i));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_StateCallDirect)->Arg(0)->Arg(1);

void BM_PlainStore(benchmark::State& state) {
    float width = 0;
    uint64_t i = 0;
    for (auto _ : state) {
        width = Width(state, ++i);
        benchmark::DoNotOptimize(width);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PlainStore)->Arg(0)->Arg(1);

// A spread of names: single values of each kind, colours, the viewport,
// matrices, array descriptors and enables.
constexpr GLenum kNames[] = {
    GL_CURRENT_COLOR, GL_CURRENT_INDEX, GL_POINT_SIZE, GL_LINE_WIDTH, GL_LINE_STIPPLE_PATTERN, GL_POLYGON_MODE,
    GL_CULL_FACE_MODE, GL_LIGHT_MODEL_AMBIENT, GL_SHADE_MODEL, GL_FOG_DENSITY, GL_FOG_COLOR, GL_DEPTH_WRITEMASK,
    GL_DEPTH_FUNC, GL_STENCIL_FUNC, GL_MATRIX_MODE, GL_VIEWPORT, GL_MODELVIEW_MATRIX, GL_PROJECTION_MATRIX,
    GL_ALPHA_TEST_FUNC, GL_BLEND_DST, GL_DRAW_BUFFER, GL_COLOR_WRITEMASK, GL_RGBA_MODE, GL_DOUBLEBUFFER,
    GL_MAX_LIGHTS, GL_MAX_TEXTURE_SIZE, GL_RED_BITS, GL_DEPTH_BITS, GL_VERTEX_ARRAY_SIZE, GL_VERTEX_ARRAY_TYPE,
    GL_VERTEX_ARRAY_STRIDE, GL_POLYGON_OFFSET_FACTOR, GL_ACTIVE_TEXTURE_ARB, GL_MAX_ELEMENTS_VERTICES,
    GL_COMPRESSED_TEXTURE_FORMATS_ARB, GL_DITHER, GL_LIGHTING, GL_DEPTH_TEST, GL_VERTEX_ARRAY, GL_SCISSOR_TEST,
};

void BM_GetIntegervManyNames(benchmark::State& state) {
    if (!Ready(state)) return;
    GLint out[16];
    for (auto _ : state) {
        for (GLenum name : kNames) glGetIntegerv(name, out);
        benchmark::DoNotOptimize(out);
    }
    state.SetItemsProcessed(state.iterations() * std::size(kNames));
}
BENCHMARK(BM_GetIntegervManyNames);

void BM_GetFloatvManyNames(benchmark::State& state) {
    if (!Ready(state)) return;
    GLfloat out[16];
    for (auto _ : state) {
        for (GLenum name : kNames) glGetFloatv(name, out);
        benchmark::DoNotOptimize(out);
    }
    state.SetItemsProcessed(state.iterations() * std::size(kNames));
}
BENCHMARK(BM_GetFloatvManyNames);

// Baseline: the conversion alone, four normalised values per name.
void BM_ConvertOnly(benchmark::State& state) {
    if (!Ready(state)) return;
    const float colour[4] = {1, 0.5f, 0, -1};
    GLint out[4];
    for (auto _ : state) {
        for (size_t k = 0; k < std::size(kNames); ++k)
            gcConvertQueryValues(Context(), QUERY_NORMALIZED, colour, kQueryTypeInt, out, 4);
        benchmark::DoNotOptimize(out);
    }
    state.SetItemsProcessed(state.iterations() * std::size(kNames));
}
BENCHMARK(BM_ConvertOnly);

}  // namespace
BENCHMARK_MAIN();
