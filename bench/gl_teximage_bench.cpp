// Texture objects and images through the GL entries of a current context:
// binding among 2 to 1,000 objects, generating, binding and deleting
// 10,000 and 100,000 names, the check before drawing with clean units and one dirty
// one, uploads at 1024 x 1024 (a plain BGRA image into a blue-first RGBA8
// level, rows copied through the transfer, and DXT5 blocks into a block
// level; each beside a memcpy of the same bytes), and the size of one
// texture object's record.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "bench/gl_current.h"
#include "opengl/hw/validate.h"
#include "opengl/shell/proc_address.h"
#include "opengl/textures/texture_objects.h"
#include "platform/opengl32/gl_exports.h"

namespace {

constexpr GLsizei kSize = 1024;

GLContext* Context() { return hlxbench::Current().record.glContext; }

// Cycles through `count` named, specified objects.
void BM_BindTexture(benchmark::State& state) {
    if (!hlxbench::Ready(state)) return;
    const GLuint count = GLuint(state.range(0));
    std::vector<GLuint> names(count);
    glGenTextures(GLsizei(count), names.data());
    for (GLuint n : names) {
        glBindTexture(GL_TEXTURE_2D, n);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    }
    size_t i = 0;
    for (auto _ : state) {
        glBindTexture(GL_TEXTURE_2D, names[i]);
        if (++i == count) i = 0;
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    glDeleteTextures(GLsizei(count), names.data());
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_BindTexture)->Arg(2)->Arg(10)->Arg(100)->Arg(1000);

// 10,000 and 100,000 names generated, each bound once (which creates its
// object), then all deleted: the cost per name stays the same once the heap
// holds the memory. A single pass over 100,000 names touches about 500 MB of
// fresh heap (an object and its level block, 5 KB in the heap's size
// classes) and is ruled by page faults: run with --benchmark_min_time=12 so
// that later passes reuse it.
void BM_GenBindDelete(benchmark::State& state) {
    if (!hlxbench::Ready(state)) return;
    const GLsizei kCount = GLsizei(state.range(0));
    std::vector<GLuint> names(kCount);
    for (auto _ : state) {
        glGenTextures(kCount, names.data());
        for (GLuint n : names) glBindTexture(GL_TEXTURE_2D, n);
        glBindTexture(GL_TEXTURE_2D, 0);
        glDeleteTextures(kCount, names.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kCount);
    state.SetLabel("items = names");
}
BENCHMARK(BM_GenBindDelete)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// Back-end texture words that accept every upload, so the check before
// drawing runs its residency path over the shared heap.
bool AcceptUpload(GLContext*, TexObject*, TexLevel*, uint32_t, int32_t, int32_t, int32_t, int32_t) { return true; }
uint32_t LevelBytes(GLContext* c, TexObject* t) {
    const TexLevel* r = texLevelOf(c, t, 0);
    return r ? uint32_t(r->width * r->height * 4) : 0;
}
void NoMinimum(TexObject*, TexLevel*, uint32_t* w, uint32_t* h) { *w = *h = 1; }

// `units` units each with a complete 64 x 64 texture, validated once; then
// each pass either finds them all clean, or finds one with a sub-image
// since the last pass.
void ValidateUnits(benchmark::State& state, bool oneDirty) {
    if (!hlxbench::Ready(state)) return;
    GLContext* c = Context();
    const uint32_t units = uint32_t(state.range(0));
    if (units > c->limits.maxTextureUnits) return state.SkipWithError("not that many units");
    using ActiveTexture = void (*)(GLenum);
    auto active = reinterpret_cast<ActiveTexture>(icdLookupProc("glActiveTextureARB"));
    const BackendProcs saved = c->backend;
    const HwBufferSelection savedBuffers = c->hwValidation.buffers;
    static uint8_t surface[64];
    c->backend.uploadTextureImage = &AcceptUpload;
    c->backend.computeTextureLevelOffset = &LevelBytes;
    c->backend.computeTexturePitch = &NoMinimum;
    c->options.textureLocalAllowed = 1;
    c->hwValidation.buffers.front = c->hwValidation.buffers.back = HwSurface{surface, 64};
    hwPickBufferProcs(c);
    std::vector<GLuint> names(units);
    glGenTextures(GLsizei(units), names.data());
    std::vector<uint8_t> texels(8 * 8 * 4, 0x11);
    for (uint32_t u = 0; u < units; ++u) {
        active(GL_TEXTURE0_ARB + u);
        glBindTexture(GL_TEXTURE_2D, names[u]);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 64, 64, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        glEnable(GL_TEXTURE_2D);
        texResolveUnitTexture(c, u);
    }
    if (!texValidateBoundTextures(c)) state.SkipWithError("textures not usable");
    TexObject* dirty = c->textures.current[0];
    for (auto _ : state) {
        if (oneDirty) dirty->levelChanged(c, dirty, 0, 0, 8, 8, 0, 8, 8, 1);
        benchmark::DoNotOptimize(texValidateBoundTextures(c));
    }
    for (uint32_t u = units; u-- > 0;) {
        active(GL_TEXTURE0_ARB + u);
        glDisable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, 0);
    }
    glDeleteTextures(GLsizei(units), names.data());
    c->backend = saved;
    c->hwValidation.buffers = savedBuffers;
    hwPickBufferProcs(c);
}
void BM_ValidateCleanUnits(benchmark::State& state) { ValidateUnits(state, false); }
void BM_ValidateOneDirtyUnit(benchmark::State& state) { ValidateUnits(state, true); }
BENCHMARK(BM_ValidateCleanUnits)->Arg(1)->Arg(4)->Arg(8)->ArgName("units");
BENCHMARK(BM_ValidateOneDirtyUnit)->Arg(1)->Arg(4)->Arg(8)->ArgName("units");

// Host memory per object: the record with its hardware part, and a 2D
// object's level block, as the context allocator is asked for them (the
// name-space entry comes on top).
void BM_BytesPerObject(benchmark::State& state) {
    if (!hlxbench::Ready(state)) return;
    for (auto _ : state) benchmark::DoNotOptimize(Context()->textureHwStateSize);
    GLContext* c = Context();
    state.counters["record_bytes"] = double(sizeof(TexObject) + c->textureHwStateSize);
    // One face of level cells and records, as a 2D object holds them.
    state.counters["level_block_2d"] = double(c->limits.maxTextureLevels * (sizeof(TexLevel*) + sizeof(TexLevel)));
}
BENCHMARK(BM_BytesPerObject)->Iterations(1);

void BM_TexImage2DBgra(benchmark::State& state) {
    if (!hlxbench::Ready(state)) return;
    std::vector<uint8_t> image(size_t(kSize) * kSize * 4, 0x5A);
    for (auto _ : state)
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kSize, kSize, 0, GL_BGRA, GL_UNSIGNED_BYTE, image.data());
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(image.size()));
}
BENCHMARK(BM_TexImage2DBgra);

void BM_CompressedTexImage2DDxt5(benchmark::State& state) {
    if (!hlxbench::Ready(state)) return;
    using Compressed2D = void (*)(GLenum, GLint, GLenum, GLsizei, GLsizei, GLint, GLsizei, const void*);
    auto compressed = reinterpret_cast<Compressed2D>(icdLookupProc("glCompressedTexImage2DARB"));
    std::vector<uint8_t> blocks(size_t(kSize) * kSize, 0x11);
    for (auto _ : state)
        compressed(GL_TEXTURE_2D, 0, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, kSize, kSize, 0, GLsizei(blocks.size()),
                   blocks.data());
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(blocks.size()));
}
BENCHMARK(BM_CompressedTexImage2DDxt5);

// The baseline: the same bytes moved by memcpy into a fresh block.
void BM_MemcpyBaseline(benchmark::State& state) {
    const size_t bytes = size_t(state.range(0));
    std::vector<uint8_t> from(bytes, 0x5A);
    for (auto _ : state) {
        std::vector<uint8_t> to(bytes);
        std::memcpy(to.data(), from.data(), bytes);
        benchmark::DoNotOptimize(to.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}
BENCHMARK(BM_MemcpyBaseline)->Arg(kSize * kSize * 4)->Arg(kSize * kSize);

}  // namespace

BENCHMARK_MAIN();
