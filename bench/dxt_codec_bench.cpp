// The DXT block codec on a 1024 x 1024 photograph-like image (smooth
// gradients, texture and noise): DXT1 and DXT5 encoding by the driver's
// line-fit encoder (both colour-block forms) beside libsquish (its range
// fit, the fast form, as the reference) and stb_dxt, each with the RMSE of
// its blocks against the image; decoding beside libsquish's decoder. The
// RMSE is a quality figure of the run, nothing more.
//
// Each family pairs "<family>/<form>" with "<family>/reference" in the
// ratio table at the end (bench/ratio_table.h). CPU time is the process's,
// so a reference that spreads its work over threads pays for all of them.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bench/ratio_table.h"
#include "opengl/textures/dxt_codec.h"
#include "opengl/textures/textures.h"

#ifdef HLX_HAVE_SQUISH
#include <squish.h>
#endif
#ifdef HLX_HAVE_STB_DXT
#define STB_DXT_IMPLEMENTATION
#define STB_DXT_STATIC
#include <stb/stb_dxt.h>
#endif

namespace {

constexpr int32_t kSize = 1024;

// R, G, B, A bytes: a sky-to-ground gradient, a wavy texture, fine noise,
// and an alpha ramp with soft holes (for DXT5).
const std::vector<uint8_t>& Photograph() {
    static const std::vector<uint8_t> image = [] {
        std::vector<uint8_t> v(size_t(kSize) * kSize * 4);
        std::mt19937 random(1024);
        std::normal_distribution<float> noise(0.0f, 6.0f);
        for (int32_t y = 0; y < kSize; ++y)
            for (int32_t x = 0; x < kSize; ++x) {
                const float fy = float(y) / kSize, fx = float(x) / kSize;
                const float wave = 40.0f * std::sin(fx * 37.0f + 9.0f * std::sin(fy * 11.0f));
                const float r = 70 + 120 * fy + wave + noise(random);
                const float g = 110 + 60 * std::sin(fx * 6.0f) + 0.5f * wave + noise(random);
                const float b = 200 - 150 * fy + noise(random);
                const float a = 255 * fx - 80 * std::cos(fy * 23.0f) * std::sin(fx * 19.0f);
                uint8_t* p = &v[(size_t(y) * kSize + size_t(x)) * 4];
                for (const float c : {r, g, b, a}) *p++ = uint8_t(std::lround(std::fmin(255.0f, std::fmax(0.0f, c))));
            }
        return v;
    }();
    return image;
}

// RMSE over R, G, B (and A for DXT5) of blocks decoded by the driver.
double Rmse(const std::vector<uint8_t>& blocks, int32_t id) {
    const auto& image = Photograph();
    const uint32_t blockBytes = id == kTexelIdDxt1 ? 8 : 16;
    const int32_t channels = id == kTexelIdDxt1 ? 3 : 4;
    double sum = 0;
    for (int32_t by = 0; by < kSize / 4; ++by)
        for (int32_t bx = 0; bx < kSize / 4; ++bx) {
            uint8_t texels[16][4];
            texDecodeDxtBlock(id, &blocks[(size_t(by) * (kSize / 4) + size_t(bx)) * blockBytes], texels);
            for (int32_t i = 0; i < 16; ++i) {
                const uint8_t* p = &image[((size_t(by) * 4 + size_t(i / 4)) * kSize + size_t(bx) * 4 + size_t(i % 4)) * 4];
                for (int32_t k = 0; k < channels; ++k) {
                    const double d = double(texels[i][k]) - double(p[k]);
                    sum += d * d;
                }
            }
        }
    return std::sqrt(sum / (double(kSize) * kSize * channels));
}

size_t ImageBytes(int32_t id) { return size_t(kSize) * kSize / (id == kTexelIdDxt1 ? 2 : 1); }
GLenum Target(int32_t id) { return id == kTexelIdDxt1 ? GL_COMPRESSED_RGB_S3TC_DXT1_EXT : GL_COMPRESSED_RGBA_S3TC_DXT5_EXT; }

void Finish(benchmark::State& state, const std::vector<uint8_t>& blocks, int32_t id) {
    state.SetItemsProcessed(int64_t(state.iterations()) * kSize * kSize);
    state.counters["rmse"] = Rmse(blocks, id);
}

template <int32_t Id, bool Sse2>
void BM_EncodeOurs(benchmark::State& state) {
    std::vector<uint8_t> blocks(ImageBytes(Id));
    CompressionStats stats{};
    for (auto _ : state) {
        texEncodeS3tcImage(&stats, Photograph().data(), blocks.data(), kSize, kSize, GL_RGBA, Target(Id), Sse2, false,
                           0);
        benchmark::DoNotOptimize(blocks.data());
    }
    Finish(state, blocks, Id);
}

#ifdef HLX_HAVE_SQUISH
template <int32_t Id>
void BM_EncodeSquish(benchmark::State& state) {
    std::vector<uint8_t> blocks(ImageBytes(Id));
    const int flags = (Id == kTexelIdDxt1 ? squish::kDxt1 : squish::kDxt5) | squish::kColourRangeFit;
    // Its DXT1 takes alpha below 128 as transparent: an opaque copy keeps
    // the comparison to colour, as the RGB target is.
    std::vector<uint8_t> source = Photograph();
    if (Id == kTexelIdDxt1)
        for (size_t i = 3; i < source.size(); i += 4) source[i] = 255;
    for (auto _ : state) {
        squish::CompressImage(source.data(), kSize, kSize, blocks.data(), flags);
        benchmark::DoNotOptimize(blocks.data());
    }
    Finish(state, blocks, Id);
}

template <int32_t Id>
void BM_DecodeSquish(benchmark::State& state) {
    std::vector<uint8_t> blocks(ImageBytes(Id));
    CompressionStats stats{};
    texEncodeS3tcImage(&stats, Photograph().data(), blocks.data(), kSize, kSize, GL_RGBA, Target(Id), true, false, 0);
    std::vector<uint8_t> texels(size_t(kSize) * kSize * 4);
    for (auto _ : state) {
        squish::DecompressImage(texels.data(), kSize, kSize, blocks.data(),
                                Id == kTexelIdDxt1 ? squish::kDxt1 : squish::kDxt5);
        benchmark::DoNotOptimize(texels.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kSize * kSize);
}
#endif

#ifdef HLX_HAVE_STB_DXT
template <int32_t Id>
void BM_EncodeStb(benchmark::State& state) {
    std::vector<uint8_t> blocks(ImageBytes(Id));
    const uint32_t blockBytes = Id == kTexelIdDxt1 ? 8 : 16;
    for (auto _ : state) {
        uint8_t* out = blocks.data();
        for (int32_t by = 0; by < kSize / 4; ++by)
            for (int32_t bx = 0; bx < kSize / 4; ++bx) {
                uint8_t block[64];
                for (int32_t row = 0; row < 4; ++row)
                    std::memcpy(block + row * 16, &Photograph()[((size_t(by) * 4 + size_t(row)) * kSize + size_t(bx) * 4) * 4], 16);
                stb_compress_dxt_block(out, block, Id == kTexelIdDxt5, STB_DXT_NORMAL);
                out += blockBytes;
            }
        benchmark::DoNotOptimize(blocks.data());
    }
    Finish(state, blocks, Id);
}
#endif

// The driver's decoder, whole blocks into R, G, B, A bytes as the
// back-conversion of a level does.
template <int32_t Id>
void BM_DecodeOurs(benchmark::State& state) {
    std::vector<uint8_t> blocks(ImageBytes(Id));
    CompressionStats stats{};
    texEncodeS3tcImage(&stats, Photograph().data(), blocks.data(), kSize, kSize, GL_RGBA, Target(Id), true, false, 0);
    const uint32_t blockBytes = Id == kTexelIdDxt1 ? 8 : 16;
    std::vector<uint8_t> texels(size_t(kSize) * kSize * 4);
    for (auto _ : state) {
        for (int32_t by = 0; by < kSize / 4; ++by)
            for (int32_t bx = 0; bx < kSize / 4; ++bx) {
                uint8_t block[16][4];
                texDecodeDxtBlock(Id, &blocks[(size_t(by) * (kSize / 4) + size_t(bx)) * blockBytes], block);
                for (int32_t row = 0; row < 4; ++row)
                    std::memcpy(&texels[((size_t(by) * 4 + size_t(row)) * kSize + size_t(bx) * 4) * 4], block[row * 4], 16);
            }
        benchmark::DoNotOptimize(texels.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kSize * kSize);
}

BENCHMARK(BM_EncodeOurs<kTexelIdDxt1, true>)->Name("DxtEncode1/packed")->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(BM_EncodeOurs<kTexelIdDxt1, false>)->Name("DxtEncode1/extended")->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(BM_EncodeOurs<kTexelIdDxt5, true>)->Name("DxtEncode5/packed")->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(BM_EncodeOurs<kTexelIdDxt5, false>)->Name("DxtEncode5/extended")->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(BM_DecodeOurs<kTexelIdDxt1>)->Name("DxtDecode1/ours")->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(BM_DecodeOurs<kTexelIdDxt5>)->Name("DxtDecode5/ours")->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
#ifdef HLX_HAVE_SQUISH
BENCHMARK(BM_EncodeSquish<kTexelIdDxt1>)->Name("DxtEncode1/reference")->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(BM_EncodeSquish<kTexelIdDxt5>)->Name("DxtEncode5/reference")->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(BM_DecodeSquish<kTexelIdDxt1>)->Name("DxtDecode1/reference")->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(BM_DecodeSquish<kTexelIdDxt5>)->Name("DxtDecode5/reference")->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
#endif
#ifdef HLX_HAVE_STB_DXT
BENCHMARK(BM_EncodeStb<kTexelIdDxt1>)->Name("DxtEncode1/stb")->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(BM_EncodeStb<kTexelIdDxt5>)->Name("DxtEncode5/stb")->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
#endif

}  // namespace

// Runs measured in process time carry that in their names, so the pairs
// are listed rather than taken from the names.
int main(int argc, char** argv) {
    struct Pair {
        const char* family;
        const char* form;
    };
    constexpr Pair kPairs[] = {{"DxtEncode1", "packed"}, {"DxtEncode1", "extended"}, {"DxtEncode1", "stb"},
                               {"DxtEncode5", "packed"}, {"DxtEncode5", "extended"}, {"DxtEncode5", "stb"},
                               {"DxtDecode1", "ours"},   {"DxtDecode5", "ours"}};
    std::vector<bench::RatioRow> rows;
    for (const Pair& p : kPairs) {
        const std::string family = p.family;
        rows.push_back({family + "/" + p.form, family + "/" + p.form + "/process_time",
                        family + "/reference/process_time", 0, bench::Clock::kCpu});
    }
    return bench::RunWithRatios(argc, argv, rows);
}
