// The host transfers' CPU routines beside plain references of the same
// work: same-format copies (what CPU uploads and downloads run) against
// memcpy and pixman_blt, 8-bit translation against a plain table loop, and
// the quarter-turn copy against a transpose loop. Bytes per second are the
// pixels moved.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "display/driver/copy_routines.h"
#include "display/driver/rotation.h"

#ifdef HLX_HAVE_PIXMAN
#include <pixman.h>
#endif

namespace {

// Times each copy, translation and rotation routine, and a simple counterpart, on equal-sized
// buffers so their byte rates compare directly. Each benchmark builds its own Buffers before the
// timed loop, so filling them is not measured, then runs one whole rectangle per iteration.
// ClobberMemory after each pass makes the compiler treat the written pixels as observed, so the
// work cannot be dropped. Bytes then turns the iteration count into throughput, counted in 32-bit
// destination pixels.
constexpr int32_t kW = 512, kH = 256, kPitch = kW * 4;

struct Buffers {
    Buffers() : src(size_t(kPitch) * kH), dst(size_t(kPitch) * kH), table(256) {
        // Since 31 is odd, each run of 256 bytes holds every value once (7, 38, 69, ... with 255
        // at i = 8, then wrapping to 30), so the translations reach the whole table.
        for (size_t i = 0; i < src.size(); ++i) src[i] = uint8_t(i * 31 + 7);
        for (uint32_t i = 0; i < 256; ++i) table[i] = i * 0x010203u;
        // The vector forms save the floating-point state in the driver's buffer.
        hlxq::DriverGlobals& g = hlxq::Globals();
        // A buffer already installed is kept. The new one is static because the driver's globals
        // keep the pointer after this Buffers is gone.
        if (!g.floatSave) {
            static uint8_t save[512];
            g.floatSave = save;
            g.floatSaveBytes = sizeof(save);
        }
    }
    std::vector<uint8_t> src, dst;
    std::vector<uint32_t> table;
};

void Bytes(benchmark::State& state, size_t perIteration) {
    // Widened before multiplying: at 524288 bytes a pass, a 32-bit signed product would overflow
    // from 4096 iterations.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(perIteration));
}

void BM_Copy32Plain(benchmark::State& state) {
    Buffers b;
    for (auto _ : state) {
        // Pitches are in bytes, the extent in pixels. The last argument is null here, where the
        // 8-bit translations pass their table.
        hlxq::vCopy32(b.dst.data(), b.src.data(), kPitch, kPitch, 0, 0, 0, 0, kW, kH, nullptr);
        benchmark::ClobberMemory();
    }
    Bytes(state, size_t(kPitch) * kH);
}
BENCHMARK(BM_Copy32Plain);

void BM_Copy32Vector(benchmark::State& state) {
    Buffers b;
    for (auto _ : state) {
        hlxq::vCopy32Mmx(b.dst.data(), b.src.data(), kPitch, kPitch, 0, 0, 0, 0, kW, kH, nullptr);
        benchmark::ClobberMemory();
    }
    Bytes(state, size_t(kPitch) * kH);
}
BENCHMARK(BM_Copy32Vector);

void BM_Copy32Reference_memcpy(benchmark::State& state) {
    Buffers b;
    for (auto _ : state) {
        for (int32_t y = 0; y < kH; ++y) std::memcpy(&b.dst[size_t(y) * kPitch], &b.src[size_t(y) * kPitch], kPitch);
        benchmark::ClobberMemory();
    }
    Bytes(state, size_t(kPitch) * kH);
}
BENCHMARK(BM_Copy32Reference_memcpy);

#ifdef HLX_HAVE_PIXMAN
// A host blit of the same rectangle by pixman.
void BM_Copy32Reference_pixman_blt(benchmark::State& state) {
    Buffers b;
    for (auto _ : state) {
        // Pixman takes the source first and counts strides in 32-bit words, hence kW rather than
        // kPitch.
        pixman_blt(reinterpret_cast<uint32_t*>(b.src.data()), reinterpret_cast<uint32_t*>(b.dst.data()), kW, kW, 32,
                   32, 0, 0, 0, 0, kW, kH);
        benchmark::ClobberMemory();
    }
    Bytes(state, size_t(kPitch) * kH);
}
BENCHMARK(BM_Copy32Reference_pixman_blt);
#endif

void BM_Xlate8To32Plain(benchmark::State& state) {
    Buffers b;
    for (auto _ : state) {
        // The source pitch is kW because its pixels are one byte each, so only the first 131072
        // bytes of src are read.
        hlxq::vXlate8To32(b.dst.data(), b.src.data(), kPitch, kW, 0, 0, 0, 0, kW, kH, b.table.data());
        benchmark::ClobberMemory();
    }
    Bytes(state, size_t(kPitch) * kH);
}
BENCHMARK(BM_Xlate8To32Plain);

void BM_Xlate8To32Vector(benchmark::State& state) {
    Buffers b;
    for (auto _ : state) {
        hlxq::vXlate8To32Mmx(b.dst.data(), b.src.data(), kPitch, kW, 0, 0, 0, 0, kW, kH, b.table.data());
        benchmark::ClobberMemory();
    }
    Bytes(state, size_t(kPitch) * kH);
}
BENCHMARK(BM_Xlate8To32Vector);

void BM_Xlate8To32Reference_loop(benchmark::State& state) {
    Buffers b;
    for (auto _ : state) {
        for (int32_t y = 0; y < kH; ++y) {
            auto* d = reinterpret_cast<uint32_t*>(&b.dst[size_t(y) * kPitch]);
            const uint8_t* s = &b.src[size_t(y) * kW];
            for (int32_t x = 0; x < kW; ++x) d[x] = b.table[s[x]];
        }
        benchmark::ClobberMemory();
    }
    Bytes(state, size_t(kPitch) * kH);
}
BENCHMARK(BM_Xlate8To32Reference_loop);

// A 256 x 256 square turned a quarter.
void BM_RotCopy32Q1(benchmark::State& state) {
    Buffers b;
    for (auto _ : state) {
        // 256 is the largest square the 256-row buffers hold, and the turned result needs as many
        // rows as the source has columns.
        hlxq::vRotCopy32Q1(nullptr, reinterpret_cast<uintptr_t>(b.dst.data()),
                           reinterpret_cast<uintptr_t>(b.src.data()), kPitch, kPitch, 0, 0, 0, 0, 256, 256, false, 0);
        benchmark::ClobberMemory();
    }
    Bytes(state, 256 * 256 * 4);
}
BENCHMARK(BM_RotCopy32Q1);

void BM_RotCopy32Q1Reference_transpose(benchmark::State& state) {
    Buffers b;
    for (auto _ : state) {
        for (int32_t k = 0; k < 256; ++k) {
            const auto* s = reinterpret_cast<const uint32_t*>(&b.src[size_t(k) * kPitch]);
            // Source row k becomes destination column 255 - k, a clockwise turn: pixel 5 of row 0
            // lands in row 5, column 255. Successive stores are a full pitch, 2048 bytes, apart.
            for (int32_t i = 0; i < 256; ++i)
                reinterpret_cast<uint32_t*>(&b.dst[size_t(i) * kPitch])[255 - k] = s[i];
        }
        benchmark::ClobberMemory();
    }
    Bytes(state, 256 * 256 * 4);
}
BENCHMARK(BM_RotCopy32Q1Reference_transpose);

}  // namespace

BENCHMARK_MAIN();
