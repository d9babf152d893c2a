// The accumulation operations over a 640 x 480 buffer (2,457,600 bytes):
// GL_MULT and GL_ADD in their plain and SIMD forms, GL_ACCUM's conversion
// of a read-back colour rectangle and GL_RETURN's conversion into one, each
// beside a memcpy of the accumulation bytes in the same run. The run ends with the ratio table
// (bench/ratio_table.h): each form over the copy.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "bench/ratio_table.h"
#include "opengl/hw/accum.h"
#include "opengl/shell/drawable.h"
#include "opengl/shell/glcontext.h"

namespace {

constexpr int32_t kWidth = 640, kHeight = 480;
constexpr size_t kBytes = size_t{kWidth} * kHeight * kHwAccumPixelBytes;

// A bare context whose clip box is the whole buffer; no drawable lock, no
// back end: the operations' own loops alone.
struct AccumRig {
    AccumRig() : c(new GLContext{}), memory(kBytes / 2) {
        drawable.bufferWidth = kWidth;
        drawable.bufferHeight = kHeight;
        c->drawable = &drawable;
        c->view.scissorRect[2] = kWidth;
        c->view.scissorRect[3] = kHeight;
        c->ws.realloc = [](void* block, size_t bytes) { return std::realloc(block, bytes); };
        c->ws.free = [](void* block) { std::free(block); };
        // The read-back and the draw leave the rectangle as it is: the
        // conversions are measured.
        c->pixelProcs.readPixelsProc = [](GLContext*, GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, GLvoid*) {};
        c->pixelProcs.drawPixelsProc = [](GLContext*, GLsizei, GLsizei, GLenum, GLenum, const GLvoid*, int32_t) {};
        // The colour buffer the operations exchange pixels with: they work
        // only where it has pixels.
        colour.address = colourMemory.data();
        colour.width = kWidth;
        colour.height = kHeight;
        colour.pitchPixels = kWidth;
        colour.pitchBytes = kWidth * 4;
        colour.bytesPerPixel = 4;
        c->swr.front.head.surface = &colour;
        c->swr.read = c->swr.draw = &c->swr.front;
        buffer.address = reinterpret_cast<uint8_t*>(memory.data());
        buffer.width = kWidth;
        buffer.height = kHeight;
        buffer.pitchPixels = kWidth;
        buffer.bytesPerPixel = kHwAccumPixelBytes;
        for (size_t i = 0; i < memory.size(); ++i) memory[i] = static_cast<int16_t>(i * 37);
        SwAccumBuffer& a = c->swr.accum;
        a.head.context = c.get();
        a.head.surface = &buffer;
        for (float& s : a.scale) s = 32767.0f;
    }
    std::unique_ptr<GLContext> c;
    DrawablePrivate drawable{};
    DrawableBuffer buffer{};
    std::vector<int16_t> memory;
    DrawableBuffer colour{};
    std::vector<uint8_t> colourMemory = std::vector<uint8_t>(size_t{kWidth} * kHeight * 4);
};

void Operation(benchmark::State& state, void (*op)(SwAccumBuffer*, float), float value) {
    AccumRig rig;
    for (auto _ : state) {
        op(&rig.c->swr.accum, value);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kBytes));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kWidth * kHeight);
}

void Copy(benchmark::State& state) {
    std::vector<uint8_t> from(kBytes, 1), to(kBytes);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), kBytes);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kBytes));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kWidth * kHeight);
}

}  // namespace

int main(int argc, char** argv) {
    // 1.5 keeps GL_MULT's products moving rather than settling at 0.
    benchmark::RegisterBenchmark("AccumMult/plain", Operation, &hwAccumMult, 1.5f);
    benchmark::RegisterBenchmark("AccumMult/simd", Operation, &hwAccumMultAlt, 1.5f);
    benchmark::RegisterBenchmark("AccumMult/reference", Copy);
    benchmark::RegisterBenchmark("AccumAdd/plain", Operation, &hwAccumAdd, 0.001f);
    benchmark::RegisterBenchmark("AccumAdd/simd", Operation, &hwAccumAddAlt, 0.001f);
    benchmark::RegisterBenchmark("AccumAdd/reference", Copy);
    benchmark::RegisterBenchmark("AccumAccumulate/plain", Operation, &hwAccumAccumulate, 0.5f);
    benchmark::RegisterBenchmark("AccumAccumulate/reference", Copy);
    benchmark::RegisterBenchmark("AccumReturn/plain", Operation, &hwAccumReturn, 1.0f);
    benchmark::RegisterBenchmark("AccumReturn/reference", Copy);
    return bench::RunWithRatios(argc, argv);
}
