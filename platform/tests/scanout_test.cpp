// The first controller's picture as a monitor would receive it: the size,
// start, pitch and format come from the CRTC registers a mode set writes, the
// pixels from video memory.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/board/board.h"
#include "platform/board/scanout.h"

namespace {

using namespace platform::board;

// Register values as the controller's mode set writes them (byte offsets):
// 0x050 format code in bits 8-11 with the enable bits 24 and 25; 0x200 bits
// 16-24 the width in characters less one; 0x208 bits 16-26 the lines less
// one; 0x224 the start (the display driver writes it with bit 31 set); 0x22C
// the pitch in 8-pixel units.
void setMode(Board& b, uint32_t formatCode, uint32_t width, uint32_t height, uint32_t pitchPixels, uint32_t offset) {
    b.pokeRegister(0x050 / 4, formatCode << 8 | 1u << 24 | 1u << 25);
    b.pokeRegister(0x200 / 4, (width / 8 - 1) << 16 | 0x3F);
    b.pokeRegister(0x208 / 4, (height - 1) << 16 | 0x41F);
    b.pokeRegister(0x224 / 4, offset | 0x80000000u);
    b.pokeRegister(0x22C / 4, pitchPixels / 8);
}

struct PixelCase {
    const char* name;
    uint32_t formatCode;
    uint32_t bytesPerPixel;
    std::vector<uint8_t> bytes;  // one pixel as it lies in memory
    uint8_t red, green, blue;
};

const PixelCase kPixels[] = {
    {"32-bit red", 6, 4, {0x00, 0x00, 0xFF, 0x00}, 255, 0, 0},
    {"32-bit mixed", 6, 4, {0x30, 0x20, 0x10, 0xAA}, 0x10, 0x20, 0x30},
    {"24-bit blue", 5, 3, {0xFF, 0x00, 0x00}, 0, 0, 255},
    {"16-bit 5:6:5 green", 4, 2, {0xE0, 0x07}, 0, 255, 0},
    {"16-bit 5:6:5 red", 4, 2, {0x00, 0xF8}, 255, 0, 0},
    {"15-bit 1:5:5:5 red", 3, 2, {0x00, 0x7C}, 255, 0, 0},
    {"15-bit 1:5:5:5 white", 3, 2, {0xFF, 0x7F}, 255, 255, 255},
    // The 16-bit variants the mode flags choose read as 5:6:5.
    {"16-bit variant 7", 7, 2, {0x00, 0xF8}, 255, 0, 0},
    {"16-bit variant 8", 8, 2, {0xE0, 0x07}, 0, 255, 0},
};

TEST(Scanout, EachFormatTurnsMemoryIntoItsColours) {
    for (const PixelCase& c : kPixels) {
        SCOPED_TRACE(c.name);
        Board b(BoardBuilder().config());
        ASSERT_TRUE(b.ok());
        // 16 x 2 pixels at 0x10000 with a 32-pixel pitch; pixel (5, 1) carries the case.
        const uint32_t offset = 0x10000, pitch = 32;
        setMode(b, c.formatCode, 16, 2, pitch, offset);
        uint8_t* at = b.frameBuffer() + offset + (pitch * 1 + 5) * c.bytesPerPixel;
        std::memcpy(at, c.bytes.data(), c.bytes.size());
        ScanoutPicture p = ReadScanout(b);
        ASSERT_TRUE(p.on) << p.why;
        EXPECT_EQ(p.width, 16u);
        EXPECT_EQ(p.height, 2u);
        EXPECT_EQ(p.offset, offset);
        EXPECT_EQ(p.pitchBytes, pitch * c.bytesPerPixel);
        ASSERT_EQ(p.rgb.size(), 16u * 2 * 3);
        const uint8_t* px = &p.rgb[(16 * 1 + 5) * 3];
        EXPECT_EQ(px[0], c.red);
        EXPECT_EQ(px[1], c.green);
        EXPECT_EQ(px[2], c.blue);
        // Every other pixel is the board's cleared memory: black.
        for (size_t i = 0; i < p.rgb.size(); ++i)
            if (i / 3 != 16 * 1 + 5) {
                ASSERT_EQ(p.rgb[i], 0) << "byte " << i;
            }
    }
}

TEST(Scanout, AFullScreenIsReadLineByLineAtThePitch) {
    Board b(BoardBuilder().config());
    const uint32_t width = 1280, height = 1024, pitchBytes = 5120;
    setMode(b, 6, width, height, pitchBytes / 4, 0);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            uint8_t* p = b.frameBuffer() + y * pitchBytes + x * 4;
            p[0] = static_cast<uint8_t>(x);        // blue
            p[1] = static_cast<uint8_t>(y);        // green
            p[2] = static_cast<uint8_t>(x ^ y);    // red
        }
    ScanoutPicture p = ReadScanout(b);
    ASSERT_TRUE(p.on) << p.why;
    ASSERT_EQ(p.width, width);
    ASSERT_EQ(p.height, height);
    for (uint32_t y : {0u, 1u, 511u, 1023u})
        for (uint32_t x : {0u, 1u, 640u, 1279u}) {
            const uint8_t* px = &p.rgb[(static_cast<size_t>(y) * width + x) * 3];
            EXPECT_EQ(px[0], static_cast<uint8_t>(x ^ y)) << x << "," << y;
            EXPECT_EQ(px[1], static_cast<uint8_t>(y)) << x << "," << y;
            EXPECT_EQ(px[2], static_cast<uint8_t>(x)) << x << "," << y;
        }
}

TEST(Scanout, AControllerThatShowsNoPictureSaysWhy) {
    struct Case {
        const char* name;
        uint32_t control;  // 0x050
        uint32_t offset;
        const char* why;
    } cases[] = {
        {"power-on", 0, 0, "not enabled"},
        {"VGA display", 6u << 8 | 1u << 25, 0, "VGA"},
        {"requests off", 6u << 8 | 3u << 24 | 1u << 26, 0, "requests are off"},
        {"4-bit indexed", 1u << 8 | 3u << 24, 0, "format code 1"},
        {"past the end", 6u << 8 | 3u << 24, (128u << 20) - 4096, "past the end"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Board b(BoardBuilder().config());
        setMode(b, 6, 640, 480, 640, c.offset);
        b.pokeRegister(0x050 / 4, c.control);
        ScanoutPicture p = ReadScanout(b);
        EXPECT_FALSE(p.on);
        EXPECT_NE(p.why.find(c.why), std::string::npos) << p.why;
        EXPECT_TRUE(p.rgb.empty());
    }
}

// The CRTC runs from its pixel clock: with the clock source at the crystal
// (27 MHz) and 64-character lines (512 dots) one line takes 512 / 27 us, a
// frame of 1056 lines 20.02 ms (49.94 Hz, 50 rounded); the line counter
// (0x210 bits 16-27) moves with simulated time and 0x05C bit 0 tells the
// vertical blank (lines from the 100th on, with 100 shown).
TEST(Scanout, LineCounterVerticalBlankAndRefreshFollowThePixelClock) {
    Board b(BoardBuilder().config());
    ASSERT_TRUE(b.ok());
    ASSERT_EQ(b.config().bios.clock2, 2700u);
    setMode(b, 6, 16, 100, 16, 0);
    b.setPll(0x02, 0);
    b.setPll(0x08, 0);  // the reference clock
    auto line = [&] { return (b.readRegister(0x210 / 4) >> 16) & 0xFFF; };
    EXPECT_EQ(ReadScanout(b).refresh, 50u);
    const uint32_t first = line();
    b.advance(190);  // 5130 dots: ten lines and a little
    const uint32_t moved = (line() + 1056 - first) % 1056;
    EXPECT_TRUE(moved == 10 || moved == 11) << moved;
    uint32_t blank = 0, shown = 0;
    for (int i = 0; i < 200; ++i) {
        b.advance(733);
        const uint32_t l = line();
        EXPECT_LT(l, 1056u);
        const bool inBlank = b.readRegister(0x05C / 4) & 1;
        EXPECT_EQ(inBlank, l >= 100) << l;
        (inBlank ? blank : shown) += 1;
    }
    EXPECT_GT(blank, 0u);
    EXPECT_GT(shown, 0u);
    // A stopped CRTC's counter stays as written.
    b.pokeRegister(0x050 / 4, 0);
    b.pokeRegister(0x210 / 4, 0x0120000);
    b.advance(500);
    EXPECT_EQ(line(), 0x12u);
}

// The hardware cursor over the picture: the hot-spot register hides the
// image's first columns and its last rows, and the shown part starts at the
// position. One pixel per cursor mode, on a grey 32-bit screen.
TEST(Scanout, HardwareCursorDrawsOverThePicture) {
    struct Case {
        const char* name;
        uint32_t mode;
        std::vector<uint8_t> row;  // the cursor row's bytes from column 56 (mode 0: the 16-byte row)
        uint8_t red, green, blue;  // screen (20, 10): cursor column 57, row 0
    };
    const Case cases[] = {
        // AND bit 0 / XOR bit 1 at column 57: colour 1.
        {"mono colour 1", 0, {0, 0, 0, 0, 0, 0, 0, 0xBF, 0, 0, 0, 0, 0, 0, 0, 0x40}, 0x12, 0x34, 0x56},
        {"mono inverts", 0, {0, 0, 0, 0, 0, 0, 0, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0x40}, 0x7F, 0x7F, 0x7F},
        {"mono transparent", 0, {0, 0, 0, 0, 0, 0, 0, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0}, 0x80, 0x80, 0x80},
        {"colour", 1, {0, 0, 0, 0, 0x30, 0x20, 0x10, 0x00}, 0x10, 0x20, 0x30},
        {"colour xor", 1, {0, 0, 0, 0, 0xFF, 0x00, 0x00, 0x80}, 0x80, 0x80, 0x7F},
        {"argb half", 2, {0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x80}, 0xBF, 0xBF, 0xBF},
        {"argb premultiplied", 3, {0, 0, 0, 0, 0x10, 0x10, 0x10, 0x80}, 0x4F, 0x4F, 0x4F},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Board b(BoardBuilder().config());
        ASSERT_TRUE(b.ok());
        const uint32_t offset = 0x10000, image = 0x40000;
        setMode(b, 6, 64, 32, 64, offset);
        std::memset(b.frameBuffer() + offset, 0x80, 64 * 32 * 4);
        const uint32_t pitch = c.mode == 0 ? 16 : 256;
        uint8_t* row0 = b.frameBuffer() + image;
        std::memset(row0, c.mode == 0 ? 0xFF : 0, pitch * 64);  // mode 0: AND all set, XOR clear
        if (c.mode == 0) {
            std::memset(row0 + 8, 0, 8);
            std::memcpy(row0, c.row.data(), 16);
        } else {
            std::memcpy(row0 + 56 * 4, c.row.data(), c.row.size());
        }
        b.pokeRegister(0x050 / 4, b.peekRegister(0x050 / 4) | 1u << 16 | c.mode << 20);
        b.pokeRegister(0x260 / 4, image | 0x80000000u);
        b.pokeRegister(0x264 / 4, 0x80000000u | 19u << 16 | 10u);
        b.pokeRegister(0x268 / 4, 56u << 16 | 62u);  // columns 56-63, rows 0-1
        b.pokeRegister(0x26C / 4, 0x000000);
        b.pokeRegister(0x270 / 4, 0x123456);
        ScanoutPicture p = ReadScanout(b);
        ASSERT_TRUE(p.on) << p.why;
        const uint8_t* px = &p.rgb[(10 * 64 + 20) * 3];
        EXPECT_EQ(px[0], c.red);
        EXPECT_EQ(px[1], c.green);
        EXPECT_EQ(px[2], c.blue);
        // Column 56 of row 0 is transparent or the image's zero pixel
        // (mode 0: AND set, XOR clear): (19, 10) only shows in mode 1.
        const uint8_t* left = &p.rgb[(10 * 64 + 19) * 3];
        EXPECT_EQ(left[0], c.mode == 1 ? 0 : 0x80);
        // Row 2 is hidden: (20, 12) keeps the screen.
        EXPECT_EQ(p.rgb[(12 * 64 + 20) * 3], 0x80);
    }
}

}  // namespace
