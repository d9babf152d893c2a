// Texture uploads at 1024 x 1024 through the GL entries of a current
// context: a plain BGRA image into a blue-first RGBA8 level (rows copied
// through the transfer), and DXT5 blocks into a block level; each beside a
// memcpy of the same bytes.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "bench/gl_current.h"
#include "opengl/shell/proc_address.h"
#include "platform/opengl32/gl_exports.h"

namespace {

constexpr GLsizei kSize = 1024;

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
