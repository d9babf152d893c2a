// Index rebasing: the packed 16-bit offsets against their definition (low
// 16 bits of index - base, two a word, the earlier low), the SSE forms
// against the plain ones over every tail length and destination alignment,
// nothing written past the last word, and which forms the hub gets.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "opengl/core/index_rebase.h"
#include "opengl/core/tests/gl_entry_fixture.h"
#include "opengl/hw/backend.h"
#include "opengl/shell/blockcopy.h"

namespace {

constexpr uint32_t kCanary = 0xA5A5A5A5u;
constexpr uint32_t kMaxCount = 67;

// Indices around each base, so differences run from far below to far above
// it (past 32767 either way for the 32-bit forms).
template <typename Index>
std::vector<Index> Indices(uint32_t count, uint32_t base) {
    std::vector<Index> v(count);
    uint32_t x = 12345u + base;
    for (uint32_t k = 0; k < count; ++k) {
        x = x * 1103515245u + 12345u;
        v[k] = static_cast<Index>(base + (x >> 8) % 90001u - 45000u);
    }
    return v;
}

// The words the definition gives; the high half of an odd last word is
// left to `oddHigh`.
template <typename Index>
std::vector<uint32_t> Definition(const std::vector<Index>& indices, uint32_t base, uint32_t oddHigh) {
    std::vector<uint32_t> words((indices.size() + 1) / 2, 0);
    for (size_t k = 0; k < indices.size(); ++k) {
        const uint32_t value = (static_cast<uint32_t>(indices[k]) - base) & 0xFFFFu;
        words[k / 2] |= k % 2 ? value << 16 : value;
    }
    if (indices.size() % 2) words.back() |= oddHigh << 16;
    return words;
}

// Runs `proc` into a buffer `offset` bytes past a 16-byte boundary, the
// words after the output filled with canaries; the output and one canary.
template <typename Index>
std::vector<uint32_t> Run(RebaseIndicesProc proc, const std::vector<Index>& indices, uint32_t base, size_t offset) {
    alignas(16) uint32_t buffer[kMaxCount / 2 + 8];
    for (uint32_t& w : buffer) w = kCanary;
    uint32_t* out = buffer + offset / sizeof(uint32_t);
    proc(out, indices.data(), static_cast<uint32_t>(indices.size()), base);
    const size_t words = (indices.size() + 1) / 2;
    return std::vector<uint32_t>(out, out + words + 1);
}

template <typename Index>
void CheckForms(const char* name, RebaseIndicesProc plain, RebaseIndicesProc sse) {
    for (uint32_t base : {0u, 5u, 70000u}) {
        for (uint32_t count = 0; count <= kMaxCount; ++count) {
            const std::vector<Index> indices = Indices<Index>(count, base);
            std::vector<uint32_t> expected = Definition(indices, base, 0);
            expected.push_back(kCanary);
            for (size_t offset : {0u, 4u, 8u, 12u}) {
                SCOPED_TRACE(testing::Message() << name << " base " << base << " count " << count << " offset "
                                                << offset);
                EXPECT_EQ(Run(plain, indices, base, offset), expected);
                if (!sse) continue;
                std::vector<uint32_t> got = Run(sse, indices, base, offset);
                // The SSE forms do not promise the high half of an odd last word.
                if (count % 2) got[count / 2] &= 0xFFFFu;
                EXPECT_EQ(got, expected);
            }
        }
    }
}

}  // namespace

TEST(IndexRebase, EveryFormPacksTheLowHalvesOfTheOffsets) {
    CheckForms<uint8_t>("ubyte", &gcRebaseIndicesUbyte, nullptr);
    CheckForms<uint16_t>("ushort", &gcRebaseIndicesUshort, &gcRebaseIndicesUshortMmx);
    CheckForms<uint32_t>("uint", &gcRebaseIndicesUint, &gcRebaseIndicesUintMmx);
}

TEST(IndexRebase, ThreeBytesFromTheirBase) {
    const uint8_t indices[3] = {5, 6, 7};
    uint32_t out[3] = {kCanary, kCanary, kCanary};
    gcRebaseIndicesUbyte(out, indices, 3, 5);
    EXPECT_EQ(out[0], 0x00010000u);
    EXPECT_EQ(out[1], 0x00000002u);
    EXPECT_EQ(out[2], kCanary);
}

TEST(IndexRebase, TheHubTakesTheSseFormsOnlyWithSse) {
    struct Row {
        uint32_t features;
        RebaseIndicesProc ushort, uint;
    };
    const Row rows[] = {
        {0, &gcRebaseIndicesUshort, &gcRebaseIndicesUint},
        {kCpuMmx | kCpu3DNow, &gcRebaseIndicesUshort, &gcRebaseIndicesUint},
        {kCpuSse, &gcRebaseIndicesUshortMmx, &gcRebaseIndicesUintMmx},
        {kCpuMmx | kCpuSse | kCpuSse2, &gcRebaseIndicesUshortMmx, &gcRebaseIndicesUintMmx},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << std::hex << r.features);
        BackendProcs b{};
        gcSelectRebaseProcs(b, r.features);
        EXPECT_EQ(b.rebaseIndicesUbyte, &gcRebaseIndicesUbyte);
        EXPECT_EQ(b.rebaseIndicesUshort, r.ushort);
        EXPECT_EQ(b.rebaseIndicesUint, r.uint);
        EXPECT_EQ(b.reservedWordB, nullptr);
        EXPECT_EQ(b.reservedWordC, nullptr);
    }
}

// The context's first make-current fills the words by its own CPU word.
class RebaseOnContext : public hlxtest::GlEntryTest {};

TEST_F(RebaseOnContext, FirstMakeCurrentFillsTheHubWords) {
    ASSERT_TRUE(Start());
    const bool sse = (c()->cpuFeatures & kCpuSse) != 0;
    const BackendProcs& b = c()->backend;
    EXPECT_EQ(b.rebaseIndicesUbyte, &gcRebaseIndicesUbyte);
    EXPECT_EQ(b.rebaseIndicesUshort, sse ? &gcRebaseIndicesUshortMmx : &gcRebaseIndicesUshort);
    EXPECT_EQ(b.rebaseIndicesUint, sse ? &gcRebaseIndicesUintMmx : &gcRebaseIndicesUint);
}
