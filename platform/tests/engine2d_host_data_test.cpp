// The 2D engine's host-data packets (colour rows, mono expansion, 8-bit
// indices through the colour table) and the scissor over them, run on a
// plain memory image. Control words are the display driver's, worked from its
// blit control word 0x520036F0 (32 bpp) or 0x520034F0 (16 bpp).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/board/engine2d.h"

namespace {

using namespace platform::board;

constexpr uint64_t kBase = 0x100000;  // GPU offset of the memory image
constexpr uint32_t kPitch = 128;      // 32 pixels at 32 bpp, 64 at 16 bpp
constexpr uint32_t kRows = 8;
constexpr uint32_t kTarget = (kPitch / 64) << 22 | uint32_t(kBase >> 10);

constexpr uint32_t kColour32 = 0x540036F2;      // (0x520036F0 & 0xF400FFF2) | 0x04003002
constexpr uint32_t kMono32 = 0x530006FA;        // (0x520036F0 & 0xFBFFCFFF) | 0x0300000A
constexpr uint32_t kPackedMono32 = 0x53CC16FA;  // circles and cached glyphs, ROP 0xCC included
constexpr uint32_t kByteRows32 = 0x54CC16FA;    // glyph rows padded to bytes
constexpr uint32_t kIndices16 = 0x5C0014F2;     // (0x520034F0 & 0xFC00DFF2) | 0x0C001002
constexpr uint32_t kFourBit16 = 0x530034F2;     // (0x520034F0 & 0xFBFFFFFF) | 0x03000002

uint32_t rop(uint32_t control, uint8_t r) { return control | uint32_t{r} << 16; }

class HostData : public ::testing::Test {
protected:
    std::vector<uint8_t> image = std::vector<uint8_t>(kPitch * kRows);
    Engine2dState state;
    std::string fault;

    void SetUp() override {
        for (size_t i = 0; i < image.size(); ++i) image[i] = 0x11;
    }
    // Set: the image stands for memory mapped page by page, which answers
    // no range that crosses a page.
    bool pagedMemory = false;

    // Runs one type-3 packet; its header's count is taken from the body.
    void run(uint32_t opcode, const std::vector<uint32_t>& body) {
        const uint32_t header = 0xC0000000 | uint32_t(body.size() - 1) << 16 | opcode << 8;
        LocalMemory memory = [this](uint64_t gpu, uint64_t length) -> uint8_t* {
            if (gpu < kBase || gpu + length > kBase + image.size()) return nullptr;
            if (pagedMemory && (gpu & 4095) + length > 4096) return nullptr;
            return image.data() + (gpu - kBase);
        };
        ASSERT_TRUE(Run2dPacket(header, body, state, memory, &fault));
    }
    uint32_t px32(int x, int y) const {
        uint32_t v;
        std::memcpy(&v, image.data() + y * kPitch + x * 4, 4);
        return v;
    }
    uint32_t px16(int x, int y) const { return uint32_t(image[y * kPitch + x * 2]) | image[y * kPitch + x * 2 + 1] << 8; }
};

// A colour row lands at x | y << 16 with the ROP applied; a 16-bit row of
// three pixels pads its last dword.
TEST_F(HostData, ColourRowsTakeTheRop) {
    run(0x94, {rop(kColour32, 0xCC), kTarget, 0, 0, 5 | 2 << 16, 3 | 1 << 16, 3, 0xA0A0A0A0, 0xB0B0B0B0, 0xC0C0C0C0});
    run(0x94, {rop(kColour32, 0x66), kTarget, 0, 0, 6 | 2 << 16, 1 | 1 << 16, 1, 0xFFFFFFFF});
    run(0x94, {rop(0x540034F2, 0xCC), kTarget, 0, 0, 1 | 5 << 16, 3 | 1 << 16, 2, 0x22221234, 0xDEAD3333});
    EXPECT_TRUE(fault.empty()) << fault;
    EXPECT_EQ(px32(4, 2), 0x11111111u);
    EXPECT_EQ(px32(5, 2), 0xA0A0A0A0u);
    EXPECT_EQ(px32(6, 2), 0x4F4F4F4Fu) << "0xB0 XOR 0xFF";
    EXPECT_EQ(px32(7, 2), 0xC0C0C0C0u);
    EXPECT_EQ(px32(8, 2), 0x11111111u);
    EXPECT_EQ(px16(0, 5), 0x1111u);
    EXPECT_EQ(px16(1, 5), 0x1234u);
    EXPECT_EQ(px16(2, 5), 0x2222u);
    EXPECT_EQ(px16(3, 5), 0x3333u);
    EXPECT_EQ(px16(4, 5), 0x1111u) << "the pad half of the last dword is not drawn";
}

// Mono rows expand to foreground and background; the packet's clip hides the
// skew pixels left of the target and the scissor cuts the right.
TEST_F(HostData, MonoExpansionWithClipAndScissor) {
    run(0x1E, {0 << 16 | 0, 8 << 16 | 20});  // x < 20
    // Left edge 2 - 5 = -3 (skew 5), clip (2, 1)-(30, 3), three rows of 32 bits.
    run(0x94, {rop(kMono32, 0xCC), kTarget, 2 | 1 << 16, 30 | 3 << 16, 0x00FF0000, 0x000000FF,
               0xFFFDu | 1 << 16, 32 | 3 << 16, 3, 0x000000F0, 0x0000000F, 0xFFFFFFFF});
    EXPECT_TRUE(fault.empty()) << fault;
    // Row 1: bytes F0 00 ..: data bits 0-3 set, i.e. x = -3..0: all hidden.
    EXPECT_EQ(px32(1, 1), 0x11111111u);
    EXPECT_EQ(px32(2, 1), 0x000000FFu) << "data bit 5 is 0: background";
    EXPECT_EQ(px32(19, 1), 0x000000FFu);
    EXPECT_EQ(px32(20, 1), 0x11111111u) << "scissor";
    // Row 2: byte 0 = 0x0F: data bits 4-7 set, x = 1..4; x = 1 is clipped.
    EXPECT_EQ(px32(1, 2), 0x11111111u);
    EXPECT_EQ(px32(2, 2), 0x00FF0000u);
    EXPECT_EQ(px32(4, 2), 0x00FF0000u);
    EXPECT_EQ(px32(5, 2), 0x000000FFu);
    EXPECT_EQ(px32(2, 3), 0x11111111u) << "clip bottom is exclusive";
}

// Foreground-only mono data leave the target under 0 bits; packed rows follow
// each other bit by bit (two 16-pixel rows a dword), byte-padded rows start
// on whole bytes.
TEST_F(HostData, ForegroundOnlyRowsPackedOrPadded) {
    struct Case {
        uint32_t control;
        uint32_t width, height;
        std::vector<uint32_t> data;
        std::vector<std::pair<int, int>> lit;  // (x, y) from the rectangle's corner
    };
    const Case cases[] = {
        {kPackedMono32, 16, 2, {0x00C000C0}, {{0, 0}, {1, 0}, {0, 1}, {1, 1}}},
        {kPackedMono32, 1, 1, {0x80}, {{0, 0}}},
        {kPackedMono32, 10, 2, {0x00004020}, {{2, 0}, {9, 0}}},  // bits 2, 9; row 1 = bits 10-19: none
        {kPackedMono32, 4, 2, {0x18}, {{3, 0}, {0, 1}}},
        {kByteRows32, 10, 2, {0x00400020 | 0x80000000}, {{2, 0}, {1, 1}, {8, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.control << " " << std::dec << c.width << "x" << c.height);
        SetUp();
        std::vector<uint32_t> body = {c.control, kTarget, 0, 0x1FFF1FFF, 0x00ABCDEF, 0, 4 | 3 << 16,
                                      c.width | c.height << 16, uint32_t(c.data.size())};
        body.insert(body.end(), c.data.begin(), c.data.end());
        run(0x94, body);
        EXPECT_TRUE(fault.empty()) << fault;
        for (uint32_t y = 0; y < c.height; ++y)
            for (uint32_t x = 0; x < c.width; ++x) {
                bool lit = false;
                for (auto [lx, ly] : c.lit) lit |= lx == int(x) && ly == int(y);
                EXPECT_EQ(px32(4 + int(x), 3 + int(y)), lit ? 0x00ABCDEFu : 0x11111111u) << x << "," << y;
            }
    }
}

// 8-bit indices go through the table the colour-table packet loaded; a
// packet with the 4-bit path's control word carries target pixels.
TEST_F(HostData, IndicesThroughTheColourTableAndConvertedFourBitRows) {
    std::vector<uint32_t> table = {2};
    for (uint32_t i = 0; i < 256; ++i) table.push_back(0xF000 | i);
    run(0x2C, table);
    run(0x94, {rop(kIndices16, 0xCC), kTarget, 0, 0, 2 | 1 << 16, 5 | 1 << 16, 2, 0x04030201, 0x000000FF});
    run(0x94, {rop(kFourBit16, 0xCC), kTarget, 0, 0, 0 | 4 << 16, 2 | 2 << 16, 2, 0x0BBB0AAA, 0x0DDD0CCC});
    EXPECT_TRUE(fault.empty()) << fault;
    EXPECT_EQ(px16(1, 1), 0x1111u);
    EXPECT_EQ(px16(2, 1), 0xF001u);
    EXPECT_EQ(px16(5, 1), 0xF004u);
    EXPECT_EQ(px16(6, 1), 0xF0FFu);
    EXPECT_EQ(px16(7, 1), 0x1111u);
    EXPECT_EQ(px16(0, 4), 0x0AAAu);
    EXPECT_EQ(px16(1, 4), 0x0BBBu);
    EXPECT_EQ(px16(0, 5), 0x0CCCu);
    EXPECT_EQ(px16(1, 5), 0x0DDDu);
}

// Rows that cross a page of page-mapped memory are drawn a page at a time.
// At a pitch of 192 bytes row 21 spans bytes 4032-4224 and row 42 bytes
// 8064-8256: both straddle a page.
TEST_F(HostData, RowsAcrossPagesOfPagedMemory) {
    image.resize(192 * 44, 0x11);
    pagedMemory = true;
    constexpr uint32_t kOddPitchTarget = (192 / 64) << 22 | uint32_t(kBase >> 10);
    run(0x9A, {rop(0x520036D2, 0xF0), kOddPitchTarget, 0x00ABCDEF, 0 << 16 | 21, 48 << 16 | 1});
    run(0x94, {rop(kColour32, 0xCC), kOddPitchTarget, 0, 0, 0 | 42 << 16, 48 | 1 << 16, 48,
               0x1, 0x2, 0x3, 0x4, 0x5, 0x6, 0x7, 0x8, 0x9, 0xA, 0xB, 0xC, 0xD, 0xE, 0xF, 0x10,
               0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1A, 0x1B, 0x1C, 0x1D, 0x1E, 0x1F, 0x20,
               0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27, 0x28, 0x29, 0x2A, 0x2B, 0x2C, 0x2D, 0x2E, 0x2F, 0x30});
    EXPECT_TRUE(fault.empty()) << fault;
    auto at = [&](uint32_t x, uint32_t y) {
        uint32_t v;
        std::memcpy(&v, image.data() + y * 192 + x * 4, 4);
        return v;
    };
    EXPECT_EQ(at(15, 21), 0x00ABCDEFu);
    EXPECT_EQ(at(16, 21), 0x00ABCDEFu) << "the first pixel of the next page";
    EXPECT_EQ(at(47, 21), 0x00ABCDEFu);
    EXPECT_EQ(at(31, 42), 0x20u);
    EXPECT_EQ(at(32, 42), 0x21u) << "the first pixel of the next page";
    EXPECT_EQ(at(47, 42), 0x30u);
}

// A set-up packet that stops after its colours draws nothing and leaves the
// state the glyph packets draw with.
TEST_F(HostData, SetUpWithoutDataKeepsTheState) {
    run(0x94, {kPackedMono32, kTarget, 0, 0x1FFF1FFF, 0x00123456, 0});
    EXPECT_TRUE(fault.empty()) << fault;
    EXPECT_EQ(state.host.control, kPackedMono32);
    EXPECT_EQ(state.host.target, kTarget);
    EXPECT_EQ(state.host.clipRight, 0x1FFF);
    EXPECT_EQ(state.host.clipBottom, 0x1FFF);
    EXPECT_EQ(state.host.foreground, 0x00123456u);
    for (size_t i = 0; i < image.size(); ++i) ASSERT_EQ(image[i], 0x11) << i;
}

// What the engine cannot draw is a fault that leaves memory as it was: data
// shorter than the rectangle, a count past the packet, a realized pattern
// brush, a rectangle outside memory.
TEST_F(HostData, BadPacketsFaultAndDrawNothing) {
    const std::vector<std::vector<uint32_t>> bodies = {
        {rop(kColour32, 0xCC), kTarget, 0, 0, 0, 3 | 1 << 16, 2, 1, 2},
        {rop(kColour32, 0xCC), kTarget, 0, 0, 0, 1 | 1 << 16, 5, 1},
        {rop(kMono32, 0xCC), kTarget, 0, 0, 7},
        {rop(kMono32, 0xF0) | 0x80000000, kTarget, 0, 0x1FFF1FFF, 1, 2, 3, 0, 32 | 1 << 16, 1, 0xFFFFFFFF},
        {rop(kColour32, 0xCC), kTarget, 0, 0, 0 | 7 << 16, 1 | 2 << 16, 2, 1, 2},
    };
    for (size_t i = 0; i < bodies.size(); ++i) {
        SCOPED_TRACE(i);
        fault.clear();
        run(0x94, bodies[i]);
        EXPECT_FALSE(fault.empty());
        for (size_t b = 0; b < image.size(); ++b) ASSERT_EQ(image[b], 0x11) << b;
    }
}

}  // namespace
