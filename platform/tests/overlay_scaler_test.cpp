// The overlay scaler in the scan-out: a 5:6:5 buffer shown in its window
// over the picture, sampled nearest-pixel by the programmed increments, and
// keyed by the desktop's pixel and by its own.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/board/board.h"
#include "platform/board/overlay_scaler.h"
#include "platform/board/scanout.h"
#include "platform/board/tiling.h"

namespace {

using namespace platform::board;

constexpr uint32_t kDesktop = 0x10000, kOverlay = 0x40000;
constexpr uint32_t kWidth = 32, kHeight = 16, kOverlayPitch = 128;

void poke(Board& b, uint32_t byteOffset, uint32_t v) { b.pokeRegister(byteOffset / 4, v); }

// A 32 x 16 desktop at 32 bits, and an overlay buffer 64 pixels to a row.
struct Rig {
    Board b{BoardBuilder().config()};
    Rig() {
        poke(b, 0x050, 6u << 8 | 1u << 24 | 1u << 25);
        poke(b, 0x200, (kWidth / 8 - 1) << 16 | 0x3F);
        poke(b, 0x208, (kHeight - 1) << 16 | 0x41F);
        poke(b, 0x224, kDesktop | 0x80000000u);
        poke(b, 0x22C, kWidth / 8);
    }
    void desktop(uint32_t x, uint32_t y, uint32_t v) {
        std::memcpy(b.frameBuffer() + kDesktop + (y * kWidth + x) * 4, &v, 4);
    }
    void overlay(uint32_t x, uint32_t y, uint16_t v) {
        std::memcpy(b.frameBuffer() + kOverlay + y * kOverlayPitch + 2 * x, &v, 2);
    }
    // The scaler on over [left, right) x [top, bottom), 1:1 unless told.
    void run(uint32_t left, uint32_t top, uint32_t right, uint32_t bottom, uint32_t step = 0x1000,
             uint32_t decimation = 1, uint32_t vertical = 0x100000) {
        poke(b, ovl::kControl, ovl::kRun | ovl::kFormat565 << 8);
        poke(b, ovl::kDestStart, top << 16 | left);
        poke(b, ovl::kDestEnd, (bottom - 1) << 16 | (right - 1));
        poke(b, ovl::kBuffer0Base, kOverlay);
        poke(b, ovl::kBuffer0Pitch, kOverlayPitch);
        poke(b, ovl::kStep, step << 16 | step);
        poke(b, ovl::kDecimation, decimation << 8 | decimation);
        poke(b, ovl::kVerticalIncrement, vertical);
        poke(b, ovl::kXRange, 63);
        poke(b, ovl::kHeightLimit, 31u << 16 | 0xFFF);
    }
    uint32_t at(const ScanoutPicture& p, uint32_t x, uint32_t y) {
        const uint8_t* q = &p.rgb[(y * p.width + x) * 3];
        return uint32_t(q[0]) << 16 | q[1] << 8 | q[2];
    }
};

TEST(OverlayScaler, ShowsItsWindowOnlyWhileRunning) {
    Rig r;
    r.overlay(0, 0, 0xF800);
    r.overlay(3, 2, 0x001F);
    r.run(4, 2, 12, 6);
    ScanoutPicture p = ReadScanout(r.b);
    ASSERT_TRUE(p.on) << p.why;
    ASSERT_TRUE(p.overlay.on);
    EXPECT_EQ(p.overlay.shownPixels, 8u * 4);
    EXPECT_EQ(r.at(p, 4, 2), 0xFF0000u) << "the buffer's first pixel at the window's corner";
    EXPECT_EQ(r.at(p, 7, 4), 0x0000FFu);
    EXPECT_EQ(r.at(p, 3, 2), 0u) << "outside the window: the desktop";
    EXPECT_EQ(r.at(p, 12, 5), 0u);

    poke(r.b, ovl::kControl, ovl::kRun | ovl::kDisable | ovl::kFormat565 << 8);
    p = ReadScanout(r.b);
    EXPECT_FALSE(p.overlay.on) << "disabled";
    EXPECT_EQ(r.at(p, 4, 2), 0u);
}

// A step of 0x800 (half a source pixel a pixel) doubles; decimation 2 with
// the same step is 1:1 again. Rows follow the vertical increment.
TEST(OverlayScaler, NearestSamplingFollowsTheIncrements) {
    struct Row {
        uint32_t step, decimation, vertical;
        uint32_t x, y;      // picture pixel
        uint32_t sx, sy;    // the source pixel it shows
    };
    const Row kRows[] = {
        {0x1000, 1, 0x100000, 5, 3, 5, 3}, {0x800, 1, 0x100000, 5, 3, 2, 3}, {0x800, 2, 0x100000, 5, 3, 5, 3},
        {0x1000, 1, 0x80000, 5, 3, 5, 1},  {0x2000, 1, 0x200000, 5, 3, 10, 6},
    };
    for (const Row& row : kRows) {
        SCOPED_TRACE(::testing::Message() << std::hex << row.step << " " << row.decimation << " " << row.vertical);
        Rig r;
        r.overlay(row.sx, row.sy, 0x07E0);
        r.run(0, 0, kWidth, kHeight, row.step, row.decimation, row.vertical);
        ScanoutPicture p = ReadScanout(r.b);
        ASSERT_TRUE(p.overlay.on);
        EXPECT_EQ(r.at(p, row.x, row.y), 0x00FF00u);
    }
}

TEST(OverlayScaler, GraphicsKeyPassesTheDesktopsKeyedPixelsVideoKeyHidesItsOwn) {
    Rig r;
    r.desktop(1, 1, 0x00F81F);
    r.desktop(2, 1, 0x00F81F);
    r.desktop(3, 1, 0x00F820);  // one off the key
    for (uint32_t x = 1; x < 4; ++x) r.overlay(x, 1, 0xF800);
    r.overlay(2, 1, 0xF81F);  // the video key: transparent
    r.run(0, 0, kWidth, kHeight);
    poke(r.b, ovl::kGraphicsKeyLow, 0xF81F);
    poke(r.b, ovl::kGraphicsKeyHigh, 0xFF00F81F);
    poke(r.b, ovl::kVideoKeyLow, 0x3E0003E0);
    poke(r.b, ovl::kVideoKeyHigh, 0x3FF03FFF);
    poke(r.b, ovl::kKeyControl, 0x123);
    ScanoutPicture p = ReadScanout(r.b);
    ASSERT_TRUE(p.overlay.on);
    EXPECT_EQ(r.at(p, 1, 1), 0xFF0000u);
    EXPECT_EQ(r.at(p, 2, 1), 0x00F81Fu);
    EXPECT_EQ(r.at(p, 3, 1), 0x00F820u);
    EXPECT_EQ(p.overlay.shownPixels, 1u);
}

// The graphics key compares against the desktop's pixel where the
// controller reads it: on a macro-tiled desktop (two 256-byte tiles a row,
// so rows 8-15 swap their tiles) the keyed pixels are found through the
// tiling, and a keyed pixel's linear neighbour is not taken for it.
TEST(OverlayScaler, GraphicsKeyReadsATiledDesktopThroughItsTiles) {
    constexpr uint32_t kWide = 128, kPitch = kWide * 4, kBufferPitch = kWide * 2;
    Board b{BoardBuilder().config()};
    poke(b, 0x050, 6u << 8 | 1u << 24 | 1u << 25);
    poke(b, 0x200, (kWide / 8 - 1) << 16 | 0x3F);
    poke(b, 0x208, (kHeight - 1) << 16 | 0x41F);
    poke(b, 0x224, kDesktop | 0x80000000u);
    poke(b, 0x22C, kWide / 8);
    poke(b, 0x228, crtc::kMacroTiled);
    poke(b, 0x350, 0);
    auto desktop = [&](uint32_t x, uint32_t y, uint32_t v) {
        std::memcpy(b.frameBuffer() + kDesktop + TiledOffset(TileLayout::Macro, kPitch, x * 4, y), &v, 4);
    };
    // (1, 1) lies 256 bytes into the first tile, where a linear read finds
    // (65, 0); (3, 2) lies at byte 524, a linear read's (3, 1); (70, 3) is
    // in the second tile; (2, 9) in the swapped tile row.
    struct Keyed {
        uint32_t x, y;
    };
    const Keyed kKeyed[] = {{1, 1}, {3, 2}, {70, 3}, {2, 9}};
    for (const Keyed& k : kKeyed) desktop(k.x, k.y, 0x00F81F);
    for (uint32_t y = 0; y < kHeight; ++y)
        for (uint32_t x = 0; x < kWide; ++x) {
            const uint16_t red = 0xF800;
            std::memcpy(b.frameBuffer() + kOverlay + y * kBufferPitch + 2 * x, &red, 2);
        }
    poke(b, ovl::kControl, ovl::kRun | ovl::kFormat565 << 8);
    poke(b, ovl::kDestStart, 0);
    poke(b, ovl::kDestEnd, (kHeight - 1) << 16 | (kWide - 1));
    poke(b, ovl::kBuffer0Base, kOverlay);
    poke(b, ovl::kBuffer0Pitch, kBufferPitch);
    poke(b, ovl::kStep, 0x1000u << 16 | 0x1000);
    poke(b, ovl::kDecimation, 1u << 8 | 1);
    poke(b, ovl::kVerticalIncrement, 0x100000);
    poke(b, ovl::kXRange, kWide - 1);
    poke(b, ovl::kHeightLimit, 31u << 16 | 0xFFF);
    poke(b, ovl::kGraphicsKeyLow, 0xF81F);
    poke(b, ovl::kGraphicsKeyHigh, 0xFF00F81F);
    poke(b, ovl::kKeyControl, 0x20);

    ScanoutPicture p = ReadScanout(b);
    ASSERT_TRUE(p.on) << p.why;
    ASSERT_TRUE(p.overlay.on);
    EXPECT_EQ(p.overlay.shownPixels, 4u) << "exactly the keyed desktop pixels";
    auto at = [&](uint32_t x, uint32_t y) {
        const uint8_t* q = &p.rgb[(y * p.width + x) * 3];
        return uint32_t(q[0]) << 16 | q[1] << 8 | q[2];
    };
    for (const Keyed& k : kKeyed) EXPECT_EQ(at(k.x, k.y), 0xFF0000u) << k.x << ", " << k.y;
    EXPECT_EQ(at(65, 0), 0u) << "the linear place of (1, 1) is not keyed";
    EXPECT_EQ(at(3, 1), 0u) << "the linear place of (3, 2) is not keyed";
}

// A driver polling the update lock sees it granted within a frame.
TEST(OverlayScaler, PollingTheUpdateLockReachesTheNextFrame) {
    Board b(BoardBuilder().config());
    b.writeRegister(0x410 / 4, 1);
    uint32_t polls = 0;
    while (!(b.readRegister(0x410 / 4) & 8) && polls < 1000) ++polls;
    EXPECT_GT(polls, 0u);
    EXPECT_LE(polls, kFrameMicroseconds / 100 + 1);
}

}  // namespace
