// Direct-colour scan-out through the first CRTC's lookup table: unchanged
// until the table is loaded, then each channel reads its own component of
// the entry its bits index.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/board/board.h"
#include "platform/board/scanout.h"

namespace {

using namespace platform::board;

constexpr uint32_t kIndex = 0x0B0 / 4, kData8 = 0x0B4 / 4, kData10 = 0x0B8 / 4, kSelect = 0x07C / 4;

void setMode(Board& b, uint32_t formatCode, uint32_t width, uint32_t height, uint32_t pitchPixels) {
    b.pokeRegister(0x050 / 4, formatCode << 8 | 1u << 24 | 1u << 25);
    b.pokeRegister(0x200 / 4, (width / 8 - 1) << 16);
    b.pokeRegister(0x208 / 4, (height - 1) << 16 | (height + 44));
    b.pokeRegister(0x224 / 4, 0);
    b.pokeRegister(0x22C / 4, pitchPixels / 8);
}

// A ramp whose three channels differ, so a channel reading another's
// component or another entry shows.
uint32_t RampRed(uint32_t i) { return 255 - i; }
uint32_t RampGreen(uint32_t i) { return i / 2; }
uint32_t RampBlue(uint32_t i) { return i ^ 0x55; }

void LoadRamp(Board& b) {
    b.writeRegister(kIndex, 0);
    for (uint32_t i = 0; i < 256; ++i) b.writeRegister(kData8, RampRed(i) << 16 | RampGreen(i) << 8 | RampBlue(i));
}

struct PixelCase {
    const char* name;
    uint32_t formatCode;
    uint32_t bytes;  // bytes per pixel
    uint32_t pixel;  // as stored, little-endian
    uint8_t identity[3];
    uint32_t index[3];  // the table entry each channel reads
};
constexpr PixelCase kPixels[] = {
    {"xrgb8888", 6, 4, 0x00123456, {0x12, 0x34, 0x56}, {0x12, 0x34, 0x56}},
    {"rgb888", 5, 3, 0x00C08001, {0xC0, 0x80, 0x01}, {0xC0, 0x80, 0x01}},
    // 5:6:5 red 3, green 17, blue 31: the channel's bits at the index's top.
    {"rgb565", 4, 2, 3u << 11 | 17u << 5 | 31u, {0x18, 0x45, 0xFF}, {3 << 3, 17 << 2, 31 << 3}},
    // 1:5:5:5 red 31, green 1, blue 16.
    {"rgb555", 3, 2, 31u << 10 | 1u << 5 | 16u, {0xFF, 0x08, 0x84}, {31 << 3, 1 << 3, 16 << 3}},
};

ScanoutPicture ScanOne(Board& b, const PixelCase& c) {
    setMode(b, c.formatCode, 8, 1, 8);
    std::memcpy(b.frameBuffer() + 2 * c.bytes, &c.pixel, c.bytes);  // pixel (2, 0)
    return ReadScanout(b);
}

TEST(ScanoutGamma, DirectColourIsUnchangedUntilTheTableIsLoaded) {
    for (const PixelCase& c : kPixels) {
        SCOPED_TRACE(c.name);
        Board b(BoardBuilder().config());
        // Loading the second CRTC's table leaves the first's picture alone.
        b.writeRegister(kSelect, 1u << 5);
        LoadRamp(b);
        b.writeRegister(kSelect, 0);
        ScanoutPicture p = ScanOne(b, c);
        ASSERT_TRUE(p.on) << p.why;
        EXPECT_EQ(p.rgb[6], c.identity[0]);
        EXPECT_EQ(p.rgb[7], c.identity[1]);
        EXPECT_EQ(p.rgb[8], c.identity[2]);
    }
}

TEST(ScanoutGamma, LoadedRampShowsPerChannel) {
    for (const PixelCase& c : kPixels) {
        SCOPED_TRACE(c.name);
        Board b(BoardBuilder().config());
        LoadRamp(b);
        ScanoutPicture p = ScanOne(b, c);
        ASSERT_TRUE(p.on) << p.why;
        EXPECT_EQ(p.rgb[6], RampRed(c.index[0]));
        EXPECT_EQ(p.rgb[7], RampGreen(c.index[1]));
        EXPECT_EQ(p.rgb[8], RampBlue(c.index[2]));
        // Pixel 0 is zero in every channel: entry 0.
        EXPECT_EQ(p.rgb[0], RampRed(0));
        EXPECT_EQ(p.rgb[2], RampBlue(0));
    }
}

TEST(ScanoutGamma, TenBitEntriesShowTheirTopBits) {
    Board b(BoardBuilder().config());
    b.writeRegister(kIndex, 0x12);
    b.writeRegister(kData10, 0x3FFu << 20 | 0x203u << 10 | 0x003u);
    ScanoutPicture p = ScanOne(b, kPixels[0]);
    ASSERT_TRUE(p.on) << p.why;
    EXPECT_EQ(p.rgb[6], 0xFF);      // red 0x12 reads entry 0x12
    EXPECT_EQ(p.rgb[7], 0x00);      // green 0x34: an entry never written
    EXPECT_EQ(p.rgb[0], 0x00);
    b.writeRegister(kIndex, 0x34);
    b.writeRegister(kData10, 0x203u << 10);
    p = ReadScanout(b);
    EXPECT_EQ(p.rgb[7], 0x80);
}

}  // namespace
