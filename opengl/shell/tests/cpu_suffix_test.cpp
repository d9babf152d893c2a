#include "opengl/shell/cpu_suffix.h"

#include <gtest/gtest.h>

#include <cstring>

#include "opengl/core/cpu_features.h"

namespace {

// Key: the context's feature word; the processor it names, in order of preference.
struct SuffixCase {
    uint32_t features;
    const char* expected;
};
constexpr SuffixCase kSuffixes[] = {
    {0, "Board"},
    {kCpuMmx | kCpuCmov, "Board"},
    {kCpuSse, "Board Pentium III (SSE)"},
    {kCpuSse | kCpuSse2, "Board Pentium 4 (SSE2)"},
    {kCpuSse2, "Board Pentium 4 (SSE2)"},
    {kCpu3DNow, "Board Athlon (3DNow!)"},
    {kCpu3DNow | kCpuSse | kCpuSse2 | kCpuMmx, "Board Athlon (3DNow!)"},
    {kCpuIntel | kCpuAmd, "Board"},
};

TEST(CpuSuffix, NamesTheFirstPreferredFeature) {
    for (const SuffixCase& c : kSuffixes) {
        SCOPED_TRACE(testing::Message() << std::hex << c.features);
        char text[kRendererStringBytes] = "Board";
        icdAppendCpuSuffix(text, sizeof text, c.features);
        EXPECT_STREQ(text, c.expected);
    }
}

TEST(CpuSuffix, IsCutToTheBuffer) {
    // Guard bytes after a 12-byte buffer must survive a 17-character suffix.
    char storage[16];
    std::memset(storage, '#', sizeof storage);
    std::strcpy(storage, "Helix T3");
    icdAppendCpuSuffix(storage, 12, kCpuSse2);
    EXPECT_STREQ(storage, "Helix T3 Pe");
    for (size_t i = 12; i < sizeof storage; ++i) EXPECT_EQ(storage[i], '#') << i;

    // A full buffer takes nothing more; an unterminated one is left alone.
    char full[4] = {'a', 'b', 'c', '\0'};
    icdAppendCpuSuffix(full, sizeof full, kCpuSse);
    EXPECT_STREQ(full, "abc");
    char unterminated[4] = {'a', 'b', 'c', 'd'};
    icdAppendCpuSuffix(unterminated, sizeof unterminated, kCpuSse);
    EXPECT_EQ(std::memcmp(unterminated, "abcd", 4), 0);
}

}  // namespace
