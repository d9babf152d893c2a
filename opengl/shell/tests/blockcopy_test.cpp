#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "opengl/shell/blockcopy.h"
#include "opengl/shell/blockcopy_moves.h"

namespace {

struct Variant {
    const char* name;
    BlockCopyProc BlockCopyProcs::*proc;
};
constexpr Variant kVariants[] = {
    {"plain", &BlockCopyProcs::plain}, {"mmx", &BlockCopyProcs::mmx}, {"3dnow", &BlockCopyProcs::threeDNow},
    {"sse", &BlockCopyProcs::sse},     {"sse2", &BlockCopyProcs::sse2},
};

// The shipped procedures, then the variants at each width of block moves: a
// processor runs only the widest it has through the shipped ones, so the
// narrower loops are reached here or nowhere.
struct Width {
    const char* name;
    bool shipped;
    BlockMoves moves;
};
constexpr Width kWidths[] = {
    {"shipped", true, BlockMoves::k16},
    {"moves16", false, BlockMoves::k16},
    {"moves32", false, BlockMoves::k32},
    {"moves64", false, BlockMoves::k64},
};
void PrintTo(const Width& w, std::ostream* os) { *os << w.name; }

class BlockCopyAtWidth : public testing::TestWithParam<Width> {
protected:
    void SetUp() override {
        const Width& w = GetParam();
        if (w.shipped) {
            procs_ = {blockCopyPlain, blockCopyMmx, blockCopy3DNow, blockCopySse, blockCopySse2};
            return;
        }
        if (static_cast<int>(w.moves) > static_cast<int>(blockCopyWidestMoves()))
            GTEST_SKIP() << "this processor lacks " << w.name;
        procs_ = blockCopyAt(w.moves);
    }
    BlockCopyProc proc(const Variant& v) const { return procs_.*v.proc; }

    BlockCopyProcs procs_{};
};

// Sizes around every threshold and block size (64-byte blocks from 64 bytes,
// a 32- or 64-byte lead and 128-byte blocks from 256), whole block runs with
// and without a tail, then large blocks (a range of blocks that outgrows the
// first-level cache, with and without a tail).
constexpr size_t kSizes[] = {0,   1,   3,   4,    5,     63,    64,    65,          127,   128,  129,
                             191, 192, 255, 256,  257,   319,   320,   383,         384,   448,  511,
                             512, 513, 4096, 32767, 32768, 32768 + 191, 65537, 4u << 20};

// Offsets below are from 64-byte boundaries, so that they are the alignments
// the copies see: every destination alignment the leads handle (the SSE
// form's 32-byte lead leaves it on a cache line or half a line off, which
// take different loops at 64-byte moves), and sources that the 16-byte loop
// meets aligned and unaligned after the lead.
uint8_t* alignedTo64(std::vector<uint8_t>& v) {
    return v.data() + ((64 - (reinterpret_cast<uintptr_t>(v.data()) & 63)) & 63);
}

TEST_P(BlockCopyAtWidth, EveryVariantMatchesMemcpyWithinItsBounds) {
    constexpr size_t kGuard = 64;
    const size_t maxSize = 4u << 20;
    // Room for the alignment, the leading guard, a destination offset below 64 and the trailing guard.
    std::vector<uint8_t> sourceRoom(maxSize + 4 * kGuard), destRoom(maxSize + 4 * kGuard), expect(destRoom.size());
    uint8_t* source = alignedTo64(sourceRoom);
    uint8_t* dest = alignedTo64(destRoom);
    for (size_t i = 0; i < maxSize + 3 * kGuard; ++i) source[i] = static_cast<uint8_t>(i * 131 + 7);
    for (const Variant& v : kVariants) {
        for (size_t size : kSizes) {
            // Every offset pair for small sizes; a spread for the large ones.
            const size_t step = size > 65536 ? 21 : (size > 512 ? 7 : 1);
            for (size_t so = 0; so < 64; so += step) {
                for (size_t d = 0; d < 64; d += step) {
                    const size_t span = kGuard + d + size + kGuard;
                    std::memset(dest, 0xA5, span);
                    std::memcpy(expect.data(), dest, span);
                    std::memcpy(expect.data() + kGuard + d, source + so, size);
                    void* r = proc(v)(dest + kGuard + d, source + so, size);
                    ASSERT_EQ(r, dest + kGuard + d) << v.name << " size " << size;
                    ASSERT_EQ(std::memcmp(dest, expect.data(), span), 0)
                        << v.name << " size " << size << " src+" << so << " dst+" << d;
                }
            }
        }
    }
}

TEST_P(BlockCopyAtWidth, ZeroCountTouchesNothing) {
    for (const Variant& v : kVariants) {
        uint8_t dest[8] = {1, 2, 3, 4, 5, 6, 7, 8};
        EXPECT_EQ(proc(v)(dest, nullptr, 0), dest) << v.name;
        EXPECT_EQ(dest[0], 1);
    }
}

INSTANTIATE_TEST_SUITE_P(Widths, BlockCopyAtWidth, testing::ValuesIn(kWidths),
                         [](const testing::TestParamInfo<Width>& info) { return std::string(info.param.name); });

TEST(BlockCopy, SelectionPrefersTheNewestExtension) {
    struct Case {
        unsigned features;
        BlockCopyProc proc;
    };
    const Case cases[] = {
        {kCpuSse2 | kCpuSse | kCpuMmx, blockCopySse2}, {kCpuSse | kCpu3DNow | kCpuMmx, blockCopySse},
        {kCpu3DNow | kCpuMmx, blockCopy3DNow},         {kCpuMmx, blockCopyMmx},
        {0, blockCopyPlain},                           {0x8, blockCopyPlain},
    };
    for (const Case& c : cases) EXPECT_EQ(icdSelectBlockCopy(c.features), c.proc) << c.features;
}

}  // namespace
