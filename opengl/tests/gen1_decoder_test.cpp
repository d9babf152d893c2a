// The Gen1 decoder the back-end tests read command streams with: a wrong
// reading there would hide a wrong stream, so each packet form is read back
// from a hand-built stream.
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "opengl/tests/gen1_decoder.h"

namespace {

using hlxtest::DecodeGen1;
using hlxtest::Gen1Item;

// GPU memory of two streams: positions (3 words, stride 3) at 0x1000 and a
// constant colour (1 word, stride 0) at 0x2000.
struct Memory {
    std::map<uint32_t, std::vector<uint32_t>> blocks = {
        {0x1000, {10, 11, 12, 20, 21, 22, 30, 31, 32}},
        {0x2000, {0xFF00FF00}},
    };
    hlxtest::Gen1Resolver resolver() {
        return [this](uint32_t gpu, uint32_t bytes) -> const void* {
            for (auto& [base, words] : blocks)
                if (gpu >= base && gpu + bytes <= base + 4 * words.size()) return &words[(gpu - base) / 4];
            return nullptr;
        };
    }
};

TEST(Gen1Decoder, ReadsRegisterWritesFillersAndTclSlots) {
    const std::vector<uint32_t> words = {
        0x0001070B, 1, 2,            // two consecutive registers
        0x00028733, 5, 6, 7,         // bit 15: three rows to 0x733
        0x80000000,                  // filler
        0x00000880, 0x10010,         // vector slot select
        0x00018881, 0x3F800000, 0,   // two words into the slot
        0xC0011000, 0, 0,            // unknown opcode: skipped by its count
        0x00000710, 0x44,
    };
    auto s = DecodeGen1(words.data(), words.size());
    SCOPED_TRACE(s.text());
    const std::vector<std::pair<uint32_t, uint32_t>> writes = {
        {0x70B, 1}, {0x70C, 2}, {0x733, 5}, {0x733, 6}, {0x733, 7}, {0x880, 0x10010}, {0x710, 0x44}};
    EXPECT_EQ(s.writes(), writes);
    EXPECT_EQ(s.count(Gen1Item::Filler), 1u);
    EXPECT_EQ(s.count(Gen1Item::Skipped), 1u);
    ASSERT_EQ(s.count(Gen1Item::TclVector), 1u);
    for (const Gen1Item& i : s.items)
        if (i.kind == Gen1Item::TclVector) {
            EXPECT_EQ(i.slot, 0x10010u);
            EXPECT_EQ(i.words, (std::vector<uint32_t>{0x3F800000, 0}));
        }
    EXPECT_EQ(s.errors(), 0u);
}

// Streams, then draws walking them in order and by index; a vertex past a
// stream's memory is an error line, not a read.
TEST(Gen1Decoder, FetchesEachDrawnVertexFromTheStreams) {
    Memory memory;
    // Stream 0: colour (size 1, stride 0); stream 1: position (size 3, stride 3).
    const std::vector<uint32_t> stream = {0xC0032F00, 2, 0x0001 | 0x0303u << 16, 0x2000, 0x1000,
                                    0xC0012800, 0x80000002, 0x000303E4,              // walk 2, 3 vertices
                                    0xC0032800, 0x80000002, 0x000303D4, 0x00000002, 0x00000001,  // walk 1: 2, 0, 1
                                    0xC0012800, 0x80000002, 0x000403E4};             // a fourth vertex: none
    auto s = DecodeGen1(stream.data(), stream.size(), memory.resolver());
    SCOPED_TRACE(s.text());
    std::vector<const Gen1Item*> draws;
    for (const Gen1Item& i : s.items)
        if (i.kind == Gen1Item::Draw) draws.push_back(&i);
    ASSERT_EQ(draws.size(), 3u);
    using V = std::vector<uint32_t>;
    EXPECT_EQ(draws[0]->vertices, (std::vector<V>{{0xFF00FF00, 10, 11, 12}, {0xFF00FF00, 20, 21, 22},
                                                 {0xFF00FF00, 30, 31, 32}}));
    EXPECT_EQ(draws[1]->vertices, (std::vector<V>{{0xFF00FF00, 30, 31, 32}, {0xFF00FF00, 10, 11, 12},
                                                 {0xFF00FF00, 20, 21, 22}}));
    EXPECT_EQ(draws[2]->vertices.size(), 3u);
    EXPECT_EQ(s.errors(), 1u) << "the fourth vertex lies past the position stream";
}

TEST(Gen1Decoder, ReadsInlineVerticesAndStopsAtATruncatedPacket) {
    const std::vector<uint32_t> words = {0xC0072500, 0x80000007, 0x00020172, 1, 2, 3, 4, 5, 6,  // two vertices of 3
                                         0x00030710, 1};                                        // four values, one there
    auto s = DecodeGen1(words.data(), words.size());
    SCOPED_TRACE(s.text());
    ASSERT_EQ(s.count(Gen1Item::Inline), 1u);
    EXPECT_EQ(s.items[0].format, 0x80000007u);
    EXPECT_EQ(s.items[0].control, 0x00020172u);
    EXPECT_EQ(s.items[0].words, (std::vector<uint32_t>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(s.errors(), 1u);
    EXPECT_TRUE(s.writes().empty()) << "a packet past the end writes nothing";
}

// The block fill and its mask keep their bodies, between register writes
// that are still read in order.
TEST(Gen1Decoder, KeepsTheBodiesOfBlockFillPackets) {
    const std::vector<uint32_t> words = {
        0x00000709, 0x100,
        0xC0002600, 0x11111111,
        0xC0023200, 0x4000, 96, 0,
        0x0000070C, 0xFFFFFF,
    };
    auto s = DecodeGen1(words.data(), words.size());
    SCOPED_TRACE(s.text());
    ASSERT_EQ(s.items.size(), 4u);
    EXPECT_EQ(s.items[1].kind, Gen1Item::Packet);
    EXPECT_EQ(s.items[1].value, 0x26u);
    EXPECT_EQ(s.items[1].words, (std::vector<uint32_t>{0x11111111}));
    EXPECT_EQ(s.items[2].value, 0x32u);
    EXPECT_EQ(s.items[2].words, (std::vector<uint32_t>{0x4000, 96, 0}));
    EXPECT_EQ(s.last(0x70C), 0xFFFFFFu);
    EXPECT_EQ(s.errors(), 0u);
}

}  // namespace
