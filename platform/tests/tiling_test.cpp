// Tiled video memory: the macro and micro layouts, the surface registers
// that give the CPU a linear view of a tiled range, and the engines and the
// scan-out reading and writing tiled surfaces through them.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "platform/board/board.h"
#include "platform/board/engine2d.h"
#include "platform/board/scanout.h"
#include "platform/board/tiling.h"

namespace {

using namespace platform::board;

struct AddressCase {
    const char* name;
    TileLayout layout;
    uint32_t pitch, column, row;
    uint64_t offset;
};

// Worked from the layout rules: macro tile d = (pitch / 256) x (row / 8) +
// column / 256, XOR 1 on odd tile rows when the tile row holds an even number
// of tiles, at d x 2048 + (row mod 8) x 256 + column mod 256; micro column =
// (row bit 0) << 4 | column mod 16 | (column / 16) << 5 in a row of twice
// the pitch for each pair of rows.
const AddressCase kAddresses[] = {
    {"macro first byte", TileLayout::Macro, 512, 0, 0, 0},
    {"macro last byte of the first tile", TileLayout::Macro, 512, 255, 7, 2047},
    {"macro second tile", TileLayout::Macro, 512, 256, 0, 2048},
    {"macro odd tile row swaps its pair", TileLayout::Macro, 512, 0, 8, 3 * 2048},
    {"macro odd tile row, second tile", TileLayout::Macro, 512, 256 + 4, 9, 2 * 2048 + 256 + 4},
    {"macro even tile row again", TileLayout::Macro, 512, 0, 16, 4 * 2048},
    {"macro odd tile count does not swap", TileLayout::Macro, 768, 0, 8, 3 * 2048},
    {"macro odd tile count, third tile", TileLayout::Macro, 768, 512, 9, 5 * 2048 + 256},
    {"micro odd row's piece follows the even row's", TileLayout::Micro, 64, 0, 1, 16},
    {"micro second piece of the even row", TileLayout::Micro, 64, 16, 0, 32},
    {"micro second pair of rows", TileLayout::Micro, 64, 17, 3, 128 + 49},
    {"both: micro piece inside the first tile", TileLayout::MacroMicro, 256, 16, 1, 48},
    {"both: column 128 opens the second tile", TileLayout::MacroMicro, 256, 128, 0, 2048},
    {"both: rows 16-17 are the odd tile row", TileLayout::MacroMicro, 256, 0, 16, 3 * 2048},
    {"linear", TileLayout::Linear, 100, 7, 3, 307},
};

TEST(TileLayouts, AddressesFollowTheTileRules) {
    for (const AddressCase& c : kAddresses) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TiledOffset(c.layout, c.pitch, c.column, c.row), c.offset);
        uint32_t column = ~0u, row = ~0u;
        TilePosition(c.layout, c.pitch, c.offset, &column, &row);
        EXPECT_EQ(column, c.column);
        EXPECT_EQ(row, c.row);
    }
}

// Every byte of a band of rows has a place of its own inside the band, and
// the position comes back from it.
TEST(TileLayouts, EachBandIsAPermutationOfItself) {
    struct Case {
        TileLayout layout;
        uint32_t pitch;
    } cases[] = {{TileLayout::Macro, 512}, {TileLayout::Macro, 768}, {TileLayout::Micro, 48},
                 {TileLayout::MacroMicro, 128}, {TileLayout::MacroMicro, 256}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.layout) << " pitch " << c.pitch);
        const uint32_t rows = 2 * TileBandRows(c.layout);
        std::set<uint64_t> seen;
        for (uint32_t row = 0; row < rows; ++row)
            for (uint32_t column = 0; column < c.pitch; ++column) {
                const uint64_t t = TiledOffset(c.layout, c.pitch, column, row);
                ASSERT_LT(t, uint64_t{c.pitch} * rows);
                seen.insert(t);
                uint32_t x = 0, y = 0;
                TilePosition(c.layout, c.pitch, t, &x, &y);
                ASSERT_EQ(x, column);
                ASSERT_EQ(y, row);
            }
        EXPECT_EQ(seen.size(), size_t{c.pitch} * rows);
    }
}

// The surface registers of the default board (tiling class 8): info =
// pitch / 8 | mode field (0x10000 macro, 0x20000 micro, 0x30000 both).
constexpr uint32_t kLower = 0xB04, kUpper = 0xB08, kInfo = 0xB0C;

void bindRegister(Board& b, uint32_t i, uint32_t lower, uint32_t bytes, uint32_t info) {
    b.writeRegister((kLower + 16 * i) / 4, lower);
    b.writeRegister((kUpper + 16 * i) / 4, lower + bytes - 1);
    b.writeRegister((kInfo + 16 * i) / 4, info);
}

void releaseRegister(Board& b, uint32_t i) {
    b.writeRegister((kLower + 16 * i) / 4, 0);
    b.writeRegister((kUpper + 16 * i) / 4, 0);
    b.writeRegister((kInfo + 16 * i) / 4, 0);
}

uint8_t patternAt(uint64_t offset) { return static_cast<uint8_t>(offset * 7 + (offset >> 8) * 13); }

// Binding shows the CPU the range's tiled bytes in linear order; releasing
// puts memory back as it was; bytes outside the range never move.
TEST(SurfaceRegisters, BindingShowsTheCpuALinearViewAndReleasingRestoresIt) {
    struct Case {
        const char* name;
        uint32_t info;
        TileLayout layout;
    } cases[] = {{"macro", 512 / 8 | 0x10000, TileLayout::Macro},
                 {"micro", 512 / 8 | 0x20000, TileLayout::Micro},
                 {"both", 512 / 8 | 0x30000, TileLayout::MacroMicro}};
    constexpr uint32_t kBase = 0x40000, kPitch = 512, kRows = 32, kBytes = kPitch * kRows;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Board b(BoardBuilder().config());
        ASSERT_TRUE(b.ok());
        uint8_t* fb = b.frameBuffer();
        for (uint64_t o = kBase - 64; o < kBase + kBytes + 64; ++o) fb[o] = patternAt(o - kBase);
        bindRegister(b, 3, kBase, kBytes, c.info);
        for (uint32_t row = 0; row < kRows; row += 5)
            for (uint32_t column = 0; column < kPitch; column += 37)
                ASSERT_EQ(fb[kBase + row * kPitch + column], patternAt(TiledOffset(c.layout, kPitch, column, row)))
                    << "column " << column << " row " << row;
        EXPECT_EQ(fb[kBase - 1], patternAt(uint64_t(-1)));
        // The engines find a tiled byte where the view keeps it.
        const uint64_t tiled = TiledOffset(c.layout, kPitch, 300, 13);
        EXPECT_EQ(b.surfaceWindows()->at(kBase + tiled, 1), fb + kBase + 13 * kPitch + 300);
        releaseRegister(b, 3);
        for (uint64_t o = kBase - 64; o < kBase + kBytes + 64; ++o) ASSERT_EQ(fb[o], patternAt(o - kBase)) << o;
    }
}

// A register whose info names no layout the board models, or whose pitch is
// not whole tiles, leaves memory as it is.
TEST(SurfaceRegisters, UnmodelledOrMisfitRegistersMoveNothing) {
    const uint32_t infos[] = {0, 512 / 8 | 0x60000, 520 / 8 | 0x10000};
    for (uint32_t info : infos) {
        SCOPED_TRACE(info);
        Board b(BoardBuilder().config());
        uint8_t* fb = b.frameBuffer();
        for (uint32_t o = 0; o < 8192; ++o) fb[0x10000 + o] = patternAt(o);
        bindRegister(b, 0, 0x10000, 8192, info);
        for (uint32_t o = 0; o < 8192; ++o) ASSERT_EQ(fb[0x10000 + o], patternAt(o));
    }
}

// The 2D engine draws a tiled surface in its tiled arrangement; behind a
// bound register the CPU sees the drawing where a linear surface would have it.
class TiledEngine : public ::testing::Test {
protected:
    static constexpr uint32_t kBase = 0x80000, kPitch = 1024, kRows = 64;  // 256 pixels at 32 bpp
    Board b{BoardBuilder().config()};
    Engine2dState state;
    std::string fault;

    void run(uint32_t opcode, const std::vector<uint32_t>& body) {
        const uint32_t header = 0xC0000000 | uint32_t(body.size() - 1) << 16 | opcode << 8;
        SurfaceWindows* w = b.surfaceWindows();
        LocalMemory memory = [w](uint64_t gpu, uint64_t length) { return w->at(gpu, length); };
        ASSERT_TRUE(Run2dPacket(header, body, state, memory, &fault));
        ASSERT_TRUE(fault.empty()) << fault;
    }
    static uint32_t word(uint32_t base, uint32_t tiling) { return tiling | (kPitch / 64) << 22 | base >> 10; }
    uint32_t cpuPixel(uint32_t base, uint32_t x, uint32_t y) {
        uint32_t v;
        std::memcpy(&v, b.frameBuffer() + base + y * kPitch + x * 4, 4);
        return v;
    }
    uint32_t tiledPixel(uint32_t base, TileLayout layout, uint32_t x, uint32_t y) {
        uint32_t v;
        std::memcpy(&v, b.frameBuffer() + base + TiledOffset(layout, kPitch, x * 4, y), 4);
        return v;
    }
};

constexpr uint32_t kFill32 = 0x00F00600;  // PATCOPY, 32 bpp
constexpr uint32_t kCopy32 = 0x00CC0600;  // SRCCOPY, 32 bpp

TEST_F(TiledEngine, FillsLandInTheTiledArrangement) {
    const struct {
        const char* name;
        uint32_t bit;
        TileLayout layout;
    } cases[] = {{"macro", 1u << 30, TileLayout::Macro},
                 {"micro", 1u << 31, TileLayout::Micro},
                 {"both", 3u << 30, TileLayout::MacroMicro}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::memset(b.frameBuffer() + kBase, 0, kPitch * kRows);
        // 70 x 10 at (60, 5): crosses a tile column (pixel 64) and a tile row (line 8).
        run(0x9A, {kFill32, word(kBase, c.bit), 0x00ABCDEF, 60u << 16 | 5, 70u << 16 | 10});
        EXPECT_EQ(tiledPixel(kBase, c.layout, 60, 5), 0x00ABCDEFu);
        EXPECT_EQ(tiledPixel(kBase, c.layout, 129, 14), 0x00ABCDEFu);
        EXPECT_EQ(tiledPixel(kBase, c.layout, 130, 14), 0u);
        EXPECT_EQ(tiledPixel(kBase, c.layout, 64, 15), 0u);
        EXPECT_EQ(tiledPixel(kBase, c.layout, 59, 8), 0u);
    }
}

TEST_F(TiledEngine, BehindABoundRegisterTheCpuSeesTheEnginesDrawingLinear) {
    bindRegister(b, 1, kBase, kPitch * kRows, kPitch / 8 | 0x10000);
    // The CPU paints a linear picture; the engine copies a part of it to a
    // second place on the same tiled surface and fills beside it.
    for (uint32_t y = 0; y < 16; ++y)
        for (uint32_t x = 0; x < 80; ++x) {
            const uint32_t v = y << 8 | x;
            std::memcpy(b.frameBuffer() + kBase + y * kPitch + x * 4, &v, 4);
        }
    const uint32_t surface = word(kBase, 1u << 30);
    run(0x92, {kCopy32, surface, surface, 10u << 16 | 3, 100u << 16 | 20, 60u << 16 | 12});
    run(0x9A, {kFill32, surface, 0x00FF0000, 200u << 16 | 40, 8u << 16 | 8});
    EXPECT_EQ(cpuPixel(kBase, 100, 20), uint32_t(3 << 8 | 10));
    EXPECT_EQ(cpuPixel(kBase, 159, 31), uint32_t(14 << 8 | 69));
    EXPECT_EQ(cpuPixel(kBase, 160, 31), 0u);
    EXPECT_EQ(cpuPixel(kBase, 200, 40), 0x00FF0000u);
    EXPECT_EQ(cpuPixel(kBase, 207, 47), 0x00FF0000u);
    // Released, memory holds the tiled arrangement the scan-out and the
    // engines address.
    releaseRegister(b, 1);
    EXPECT_EQ(tiledPixel(kBase, TileLayout::Macro, 100, 20), uint32_t(3 << 8 | 10));
    EXPECT_EQ(tiledPixel(kBase, TileLayout::Macro, 200, 40), 0x00FF0000u);
}

// The scan-out of a tiled picture (offset control bit 15 macro, 13 micro)
// shows what the CPU painted through a bound register, as a linear picture
// of the same pixels shows it.
void setMode(Board& b, uint32_t width, uint32_t height, uint32_t pitchPixels, uint32_t offset, uint32_t control) {
    b.pokeRegister(0x050 / 4, 6u << 8 | 1u << 24 | 1u << 25);
    b.pokeRegister(0x200 / 4, (width / 8 - 1) << 16 | 0x3F);
    b.pokeRegister(0x208 / 4, (height - 1) << 16 | 0x41F);
    b.pokeRegister(0x224 / 4, offset | 0x80000000u);
    b.pokeRegister(0x22C / 4, pitchPixels / 8);
    b.pokeRegister(0x228 / 4, control);
}

TEST(TiledScanout, ATiledPictureShowsAsTheLinearOne) {
    constexpr uint32_t kWidth = 256, kHeight = 48, kPitchPixels = 256, kOffset = 0x100000;
    auto paint = [&](Board& b) {
        for (uint32_t y = 0; y < kHeight; ++y)
            for (uint32_t x = 0; x < kWidth; ++x) {
                const uint32_t v = (x * 3) << 16 | (y * 5) << 8 | ((x ^ y) & 0xFF);
                std::memcpy(b.frameBuffer() + kOffset + (y * kPitchPixels + x) * 4, &v, 4);
            }
    };
    Board linear(BoardBuilder().config());
    setMode(linear, kWidth, kHeight, kPitchPixels, kOffset, 0);
    paint(linear);
    const ScanoutPicture reference = ReadScanout(linear);
    ASSERT_TRUE(reference.on) << reference.why;

    const struct {
        const char* name;
        uint32_t info, control;
    } cases[] = {{"macro", 0x10000, 0x8200}, {"micro", 0x20000, 0x2200}, {"both", 0x30000, 0xA200}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Board tiled(BoardBuilder().config());
        bindRegister(tiled, 0, kOffset, kPitchPixels * 4 * kHeight, kPitchPixels * 4 / 8 | c.info);
        setMode(tiled, kWidth, kHeight, kPitchPixels, kOffset, c.control);
        paint(tiled);
        const ScanoutPicture bound = ReadScanout(tiled);
        ASSERT_TRUE(bound.on) << bound.why;
        EXPECT_TRUE(bound.rgb == reference.rgb);
        // Released, the memory holds the tiled bytes, which the scan-out reads alike.
        releaseRegister(tiled, 0);
        EXPECT_TRUE(ReadScanout(tiled).rgb == reference.rgb);
        // Read as linear, the tiled bytes are another picture.
        tiled.pokeRegister(0x228 / 4, 0x200);
        EXPECT_FALSE(ReadScanout(tiled).rgb == reference.rgb);
    }
}

// On MT61 the tile offset word places the picture's corner in the tiled surface.
TEST(TiledScanout, TheTileOffsetWordMovesTheCorner) {
    Board b(BoardBuilder().config());
    constexpr uint32_t kOffset = 0x200000, kPitchPixels = 256;
    setMode(b, 64, 16, kPitchPixels, kOffset, 0x8200);
    b.pokeRegister(0x350 / 4, 0xF000F000u | 9u << 16 | 70);
    const uint32_t v = 0x00123456;
    std::memcpy(b.frameBuffer() + kOffset + TiledOffset(TileLayout::Macro, kPitchPixels * 4, 70 * 4, 9), &v, 4);
    const ScanoutPicture p = ReadScanout(b);
    ASSERT_TRUE(p.on) << p.why;
    EXPECT_EQ(p.rgb[0], 0x12);
    EXPECT_EQ(p.rgb[1], 0x34);
    EXPECT_EQ(p.rgb[2], 0x56);
}

}  // namespace
