// The OpenGL driver's shell hot paths: the driver lock, uncontended and handed
// between threads, and the block-copy variants against memcpy of the same
// bytes (the ratio table at the end compares them at 4 KiB, 64 KiB and 1 MiB).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <mutex>
#include <memory>
#include <string>
#include <vector>

#include "bench/ratio_table.h"

#include "opengl/shell/attach.h"
#include "opengl/shell/blockcopy.h"
#include "opengl/shell/blockcopy_moves.h"
#include "opengl/tests/fake_escape_service.h"
#include "platform/testing/test_machine.h"

namespace {

// One machine, one recording display driver and the driver attached, for the
// whole run.
struct Driver {
    Driver() : fake(std::make_unique<hlxtest::FakeEscapeService>()) { icdDllMain(1, kDllProcessAttach, nullptr); }
    ~Driver() { icdDllMain(1, kDllProcessDetach, nullptr); }
    platform::testing::TestMachine machine;
    std::unique_ptr<hlxtest::FakeEscapeService> fake;
};
Driver& driver() {
    static Driver d;
    return d;
}

void BM_DriverLockUncontended(benchmark::State& state) {
    driver();
    for (auto _ : state) {
        icdLockDriver();
        icdUnlockDriver();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DriverLockUncontended);

// Every thread takes and releases the lock with a little work inside, so the
// lock changes hands between threads.
void BM_DriverLockContended(benchmark::State& state) {
    static long shared = 0;
    if (state.thread_index() == 0) driver();
    icdEnsureThreadRecord();
    for (auto _ : state) {
        icdLockDriver();
        benchmark::DoNotOptimize(++shared);
        icdUnlockDriver();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DriverLockContended)->ThreadRange(2, 8)->UseRealTime();

// Baseline for the contended figure: a plain mutex under the same load.
void BM_StdMutexContended(benchmark::State& state) {
    static std::mutex mutex;
    static long shared = 0;
    for (auto _ : state) {
        std::lock_guard<std::mutex> guard(mutex);
        benchmark::DoNotOptimize(++shared);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_StdMutexContended)->ThreadRange(2, 8)->UseRealTime();

// Block copies: range(0) bytes, range(1) misalignment of source and destination.
template <BlockCopyProc Copy>
void BM_BlockCopy(benchmark::State& state) {
    const size_t bytes = static_cast<size_t>(state.range(0));
    const size_t skew = static_cast<size_t>(state.range(1));
    std::vector<uint8_t> source(bytes + 64, 1), dest(bytes + 64);
    for (auto _ : state) {
        Copy(dest.data() + skew, source.data() + skew * 3 % 64, bytes);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
}

void* memcpyCopy(void* d, const void* s, size_t n) { return std::memcpy(d, s, n); }

void copyArgs(benchmark::internal::Benchmark* b) {
    for (int64_t bytes : {16, 256, 4096, 65536, 1 << 20, 4 << 20})
        for (int64_t skew : {0, 3}) b->Args({bytes, skew});
}

BENCHMARK(BM_BlockCopy<memcpyCopy>)->Apply(copyArgs);
BENCHMARK(BM_BlockCopy<blockCopyPlain>)->Apply(copyArgs);
BENCHMARK(BM_BlockCopy<blockCopyMmx>)->Apply(copyArgs);
BENCHMARK(BM_BlockCopy<blockCopy3DNow>)->Apply(copyArgs);
BENCHMARK(BM_BlockCopy<blockCopySse>)->Apply(copyArgs);
BENCHMARK(BM_BlockCopy<blockCopySse2>)->Apply(copyArgs);

// The SSE form at 64-byte moves against itself at 32-byte ones. It aligns its
// destination to 32 bytes only, so where that lands on a cache line
// (range(1) 0) no store splits, and half a line off it (32) every 64-byte
// store spans two lines while no 32-byte one does. The buffers are aligned
// here so that the offset is the one the copy sees.
template <BlockMoves moves>
void BM_BlockCopySseMoves(benchmark::State& state) {
    if (static_cast<int>(moves) > static_cast<int>(blockCopyWidestMoves())) {
        state.SkipWithError("this processor lacks these moves");
        return;
    }
    const size_t bytes = static_cast<size_t>(state.range(0));
    const size_t offset = static_cast<size_t>(state.range(1));
    std::vector<uint8_t> sourceRoom(bytes + 128, 1), destRoom(bytes + 128);
    auto onLine = [](std::vector<uint8_t>& v) {
        return v.data() + ((64 - (reinterpret_cast<uintptr_t>(v.data()) & 63)) & 63);
    };
    uint8_t* source = onLine(sourceRoom) + offset;
    uint8_t* dest = onLine(destRoom) + offset;
    const BlockCopyProc copy = blockCopyAt(moves).sse;
    for (auto _ : state) {
        copy(dest, source, bytes);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
}

void sseMovesArgs(benchmark::internal::Benchmark* b) {
    for (int64_t bytes : {4096, 65536, 1 << 20})
        for (int64_t offset : {0, 32}) b->Args({bytes, offset});
}

BENCHMARK(BM_BlockCopySseMoves<BlockMoves::k32>)->Apply(sseMovesArgs);
BENCHMARK(BM_BlockCopySseMoves<BlockMoves::k64>)->Apply(sseMovesArgs);

// A variant must match memcpy from 64 KiB up and stay within 10% of it at 4 KiB.
// Then the SSE form at 64-byte moves over its 32-byte ones, no target.
std::vector<bench::RatioRow> CopyRatios() {
    struct Variant { const char* name; const char* proc; };
    constexpr Variant kVariants[] = {{"plain", "blockCopyPlain"}, {"mmx", "blockCopyMmx"}, {"3dnow", "blockCopy3DNow"},
                                     {"sse", "blockCopySse"},     {"sse2", "blockCopySse2"}};
    struct Size { int64_t bytes; double target; };
    constexpr Size kSizes[] = {{4096, 1.0 / 0.9}, {65536, 1.0}, {1 << 20, 1.0}};
    std::vector<bench::RatioRow> rows;
    for (const Size& size : kSizes)
        for (int skew : {0, 3})
            for (const Variant& v : kVariants) {
                std::string args = std::string("/") + std::to_string(size.bytes) + "/" + std::to_string(skew);
                rows.push_back({std::string("blockCopy ") + v.name + " " + std::to_string(size.bytes) +
                                    (skew ? " skewed" : "") + " / memcpy",
                                std::string("BM_BlockCopy<") + v.proc + ">" + args, "BM_BlockCopy<memcpyCopy>" + args,
                                size.target, bench::Clock::kCpu});
            }
    for (const Size& size : kSizes)
        for (int offset : {0, 32}) {
            std::string args = std::string("/") + std::to_string(size.bytes) + "/" + std::to_string(offset);
            rows.push_back({std::string("blockCopy sse ") + std::to_string(size.bytes) + (offset ? " off-line" : "") +
                                " 64-/32-byte moves",
                            "BM_BlockCopySseMoves<BlockMoves::k64>" + args,
                            "BM_BlockCopySseMoves<BlockMoves::k32>" + args, 0, bench::Clock::kCpu});
        }
    return rows;
}

}  // namespace

int main(int argc, char** argv) { return bench::RunWithRatios(argc, argv, CopyRatios()); }
