// The CRTCs' colour lookup tables, the 8-bit indexed scan-out through them,
// the frame CRC words and the scan position the drivers poll.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/board/board.h"
#include "platform/board/scanout.h"

namespace {

using namespace platform::board;

constexpr uint32_t kIndex = 0x0B0 / 4, kData8 = 0x0B4 / 4, kData10 = 0x0B8 / 4, kSelect = 0x07C / 4;

TEST(BoardLut, DataWritesStepTheIndexIntoTheSelectedTable) {
    Board b(BoardBuilder().config());
    b.writeRegister(kIndex, 0xFE);
    b.writeRegister(kData8, 0x00FF8001);  // 8-bit components widen to 10: v << 2 | v >> 6
    b.writeRegister(kData10, 0x3FF << 20 | 0x155 << 10 | 0x2AA);
    EXPECT_EQ(b.lutEntry(0, 0xFE), 0x3FFu << 20 | 0x202u << 10 | 0x004u);
    EXPECT_EQ(b.lutEntry(0, 0xFF), 0x3FFu << 20 | 0x155u << 10 | 0x2AAu);
    EXPECT_EQ(b.readRegister(kIndex) & 0xFF, 0u);  // wrapped past 255
    b.writeRegister(kSelect, 1u << 5);
    b.writeRegister(kData8, 0x00102030);
    EXPECT_EQ(b.lutEntry(1, 0), 0x040u << 20 | 0x080u << 10 | 0x0C0u);
    EXPECT_EQ(b.lutEntry(0, 0), 0u);
    // A read gives the entry at the index, 8-bit data as the top bits.
    b.writeRegister(kIndex, 0);
    EXPECT_EQ(b.readRegister(kData8), 0x00102030u);
    EXPECT_EQ(b.readRegister(kData10), 0x040u << 20 | 0x080u << 10 | 0x0C0u);
}

void setMode(Board& b, uint32_t formatCode, uint32_t width, uint32_t height, uint32_t pitchPixels) {
    b.pokeRegister(0x050 / 4, formatCode << 8 | 1u << 24 | 1u << 25);
    b.pokeRegister(0x200 / 4, (width / 8 - 1) << 16);
    b.pokeRegister(0x208 / 4, (height - 1) << 16 | (height + 44));
    b.pokeRegister(0x224 / 4, 0);
    b.pokeRegister(0x22C / 4, pitchPixels / 8);
}

TEST(BoardLut, EightBitScanOutGoesThroughTheFirstTable) {
    Board b(BoardBuilder().config());
    setMode(b, 2, 16, 2, 16);
    b.frameBuffer()[16 + 3] = 7;  // pixel (3, 1)
    b.writeRegister(kIndex, 7);
    b.writeRegister(kData8, 0x00C08040);
    b.writeRegister(kSelect, 1u << 5);  // the second table's entry 7 is not shown
    b.writeRegister(kIndex, 7);
    b.writeRegister(kData8, 0x00FFFFFF);
    ScanoutPicture p = ReadScanout(b);
    ASSERT_TRUE(p.on) << p.why;
    EXPECT_EQ(p.bitsPerPixel, 8u);
    const uint8_t* px = &p.rgb[(16 + 3) * 3];
    EXPECT_EQ(px[0], 0xC0);
    EXPECT_EQ(px[1], 0x80);
    EXPECT_EQ(px[2], 0x40);
    EXPECT_EQ(p.rgb[0], 0);  // entry 0 of the cleared table
}

TEST(BoardCrc, WordsHoldADigestOfThePictureWhileOn) {
    Board b(BoardBuilder().config());
    setMode(b, 6, 64, 8, 64);
    const uint32_t first = 0xD18 / 4, second = 0xD1C / 4;
    b.pokeRegister(first, 0x12345678);
    EXPECT_EQ(b.readRegister(first), 0x12345678u);  // off: the words keep what was written
    b.writeRegister(0x058 / 4, 1u << 19);
    uint32_t a1 = b.readRegister(first), a2 = b.readRegister(second);
    EXPECT_EQ(a1 & ~0x03FF03FFu, 0u);
    EXPECT_EQ(a2 & ~0x3FFu, 0u);
    EXPECT_EQ(b.readRegister(first), a1);  // a fixed function of the pixels
    b.frameBuffer()[64 * 4 * 7 + 5] ^= 1;  // one bit of the last line
    EXPECT_NE((b.readRegister(first) | uint64_t{b.readRegister(second)} << 32), (a1 | uint64_t{a2} << 32));
    // The second CRTC's words follow its own enable.
    EXPECT_EQ(b.readRegister(0xD70 / 4), 0u);
}

TEST(BoardScan, LineCounterAndBlankFollowTheFrame) {
    Board b(BoardBuilder().config());
    setMode(b, 6, 640, 480, 640);  // 480 of 525 lines shown
    b.pokeRegister(0x200 / 4, (640 / 8 - 1) << 16 | (800 / 8 - 1));  // 800-pixel lines
    const uint64_t clock = ScanoutPixelClock(b);                      // 10 kHz units: clock / 100 pixels a microsecond
    ASSERT_NE(clock, 0u);
    // The line the beam is on after `us` microseconds of 800-pixel lines.
    auto line = [&](uint64_t us) { return us * clock / 100 / 800 % 525; };
    const uint64_t frame = 800ull * 525 * 100 / clock;
    bool sawShown = false, sawBlank = false;
    for (uint64_t step : {uint64_t{0}, frame * 3, frame / 2, frame * 479 / 525, frame / 7, frame / 11, frame / 3}) {
        b.advance(step);
        const uint64_t expected = line(b.now());
        EXPECT_EQ((b.readRegister(0x210 / 4) >> 16) & 0xFFF, expected) << b.now();
        EXPECT_EQ(b.readRegister(0x05C / 4) & 1, expected >= 480 ? 1u : 0u) << b.now();
        (expected >= 480 ? sawBlank : sawShown) = true;
    }
    // Past the last shown line, the beam is in the blank until the frame ends.
    while (line(b.now()) < 480) b.advance(frame / 525);
    EXPECT_EQ(b.readRegister(0x05C / 4) & 1, 1u);
    EXPECT_TRUE(sawShown);
}

}  // namespace
