#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "opengl/shell/blockcopy.h"

namespace {

struct Variant {
    const char* name;
    BlockCopyProc proc;
};
constexpr Variant kVariants[] = {
    {"plain", blockCopyPlain}, {"mmx", blockCopyMmx}, {"3dnow", blockCopy3DNow},
    {"sse", blockCopySse},     {"sse2", blockCopySse2},
};

// Sizes around every threshold and block size, then large blocks (a range of
// blocks that outgrows the first-level cache, with and without a tail).
constexpr size_t kSizes[] = {0,   1,   3,   4,   5,    63,    64,    65,          127,   128,
                             129, 255, 256, 257, 383,  511,   4096,  32767,       32768, 32768 + 191,
                             65537, 4u << 20};

TEST(BlockCopy, EveryVariantMatchesMemcpyWithinItsBounds) {
    constexpr size_t kGuard = 64;
    const size_t maxSize = 4u << 20;
    // Room for the leading guard, a destination offset below 64 and the trailing guard.
    std::vector<uint8_t> source(maxSize + 3 * kGuard), dest(maxSize + 3 * kGuard), expect(dest.size());
    for (size_t i = 0; i < source.size(); ++i) source[i] = static_cast<uint8_t>(i * 131 + 7);
    for (const Variant& v : kVariants) {
        for (size_t size : kSizes) {
            // Every offset pair for small sizes; a spread for the large ones.
            const size_t step = size > 65536 ? 21 : (size > 512 ? 7 : 1);
            for (size_t so = 0; so < 64; so += step) {
                for (size_t d = 0; d < 64; d += step) {
                    const size_t span = kGuard + d + size + kGuard;
                    std::memset(dest.data(), 0xA5, span);
                    std::memcpy(expect.data(), dest.data(), span);
                    std::memcpy(expect.data() + kGuard + d, source.data() + so, size);
                    void* r = v.proc(dest.data() + kGuard + d, source.data() + so, size);
                    ASSERT_EQ(r, dest.data() + kGuard + d) << v.name << " size " << size;
                    ASSERT_EQ(std::memcmp(dest.data(), expect.data(), span), 0)
                        << v.name << " size " << size << " src+" << so << " dst+" << d;
                }
            }
        }
    }
}

TEST(BlockCopy, ZeroCountTouchesNothing) {
    for (const Variant& v : kVariants) {
        uint8_t dest[8] = {1, 2, 3, 4, 5, 6, 7, 8};
        EXPECT_EQ(v.proc(dest, nullptr, 0), dest) << v.name;
        EXPECT_EQ(dest[0], 1);
    }
}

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
