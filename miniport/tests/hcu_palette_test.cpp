// The controller object's lookup tables: palette shadows per CRTC, the
// gamma ramps, and the table loads by depth as the board's tables see them.
#include <algorithm>

#include "miniport/tests/hcu_object_fixture.h"

namespace hlxqm::testing {
namespace {

constexpr uint32_t kIndex = 0x0B0 / 4, kData8 = 0x0B4 / 4, kData10 = 0x0B8 / 4, kDac = 0x058 / 4,
                   kSelect = 0x07C / 4;

// A 10-bit table entry from three 10-bit components.
uint32_t Entry(uint32_t r, uint32_t g, uint32_t b) { return r << 20 | g << 10 | b; }
// The default 16-bit ramp's component of entry i.
uint32_t Ten(uint32_t i) { return (i << 2) | (i >> 6); }

class HcuPaletteTest : public HcuObjectTest {
protected:
    void Start() {
        if (board_ == nullptr) EnableObject(DefaultBoard(), family::MT61, 128);
        else Reenable(family::MT61);
        context_.crtc[0].mode.bitsPerPixel = context_.crtc[1].mode.bitsPerPixel = 8;
    }
    uint32_t SetPalette(uint32_t crtc, const std::vector<HcuPaletteEntry>& entries, uint32_t first,
                        uint32_t count = 0) {
        HcuPaletteRequest q{entries.data(), first, count ? count : static_cast<uint32_t>(entries.size())};
        return object_.SetPaletteEntries(&context_, crtc, &q, nullptr);
    }
};

TEST_F(HcuPaletteTest, DefaultRamps) {
    HcuPaletteEntry ramp8[256];
    HcuGamma16Entry ramp16[256];
    SetDword("HCUHOOK_GammaCorrection", 1);
    Start();
    ASSERT_EQ(object_.GetDefaultGammaRamp(&context_, 0, nullptr, ramp8), 1u);
    ASSERT_EQ(object_.GetDefaultGamma16Ramp(&context_, 0, nullptr, ramp16), 1u);
    struct Case {
        uint32_t i, eight, sixteen;
    } cases[] = {{0, 0, 0}, {1, 1, 4}, {64, 64, 257}, {200, 200, 803}, {255, 255, 1023}};
    for (const Case& c : cases) {
        EXPECT_EQ(ramp8[c.i].red, c.eight);
        EXPECT_EQ(ramp8[c.i].blue, c.eight);
        EXPECT_EQ(ramp16[c.i].green, c.sixteen);
        EXPECT_EQ(ramp16[c.i].red, c.sixteen);
    }
}

TEST_F(HcuPaletteTest, TheFirstPaletteAfterEnableFillsBothShadows) {
    Start();
    const HcuPaletteEntry red{200, 0, 0, 9}, green{0, 150, 0, 9}, blue{0, 0, 100, 9};
    ASSERT_EQ(SetPalette(0, {red, red}, 10), 1u);
    // CRTC 0's table through the 16-bit ramp: the default's top 10 bits.
    EXPECT_EQ(board_->lutEntry(0, 10), Entry(Ten(200), 0, 0));
    EXPECT_EQ(board_->lutEntry(0, 11), Entry(Ten(200), 0, 0));
    EXPECT_EQ(board_->lutEntry(1, 10), 0u);  // not loaded yet
    EXPECT_EQ(board_->readRegister(kIndex) & 0xFF, 0xFFu);
    EXPECT_EQ(board_->readRegister(kSelect) & 0x20, 0u);
    EXPECT_NE(board_->readRegister(kDac) & 0x100, 0u);
    // CRTC 1's own first palette: its shadow already holds CRTC 0's entries;
    // CRTC 0's shadow, loaded before, is left alone.
    ASSERT_EQ(SetPalette(1, {blue}, 20), 1u);
    EXPECT_EQ(board_->lutEntry(1, 10), Entry(Ten(200), 0, 0));
    EXPECT_EQ(board_->lutEntry(1, 20), Entry(0, 0, Ten(100)));
    // From now on each CRTC's palette is its own.
    ASSERT_EQ(SetPalette(0, {green}, 10), 1u);
    EXPECT_EQ(board_->lutEntry(0, 10), Entry(0, Ten(150), 0));
    EXPECT_EQ(board_->lutEntry(0, 20), 0u);
    ASSERT_EQ(SetPalette(1, {blue}, 21), 1u);
    EXPECT_EQ(board_->lutEntry(1, 10), Entry(Ten(200), 0, 0));
}

TEST_F(HcuPaletteTest, EntriesPastTheTableAreRefusedWhole) {
    Start();
    board_->clearLog();
    std::vector<HcuPaletteEntry> ten(10, HcuPaletteEntry{1, 2, 3, 0});
    EXPECT_EQ(SetPalette(0, ten, 250, 10), 0u);
    EXPECT_EQ(SetPalette(0, ten, 257, 0), 0u);
    EXPECT_TRUE(board_->writeLog().empty());
    for (uint32_t crtc = 0; crtc < 2; ++crtc) {
        EXPECT_EQ(context_.lut.paletteNotLoaded[crtc], 1u);
        for (uint32_t i = 240; i < 256; ++i) EXPECT_EQ(context_.lut.palette[crtc][i].red, 0) << i;
    }
    EXPECT_EQ(SetPalette(0, ten, 246, 10), 1u);  // up to the last entry
    EXPECT_EQ(board_->lutEntry(0, 255), Entry(Ten(1), Ten(2), Ten(3)));
}

// 5-6-5: index j << 2 gets green from ramp entry (j << 2) | (j >> 4), red
// and blue from entry (k << 3) | (k >> 2) with k = j >> 1.
TEST_F(HcuPaletteTest, SixteenBitModesLoadSixtyFourEntries) {
    SetDword("HCUHOOK_GammaCorrection", 1);
    Start();
    context_.crtc[0].mode.bitsPerPixel = 16;
    HcuPaletteEntry ramp[256];
    for (uint32_t i = 0; i < 256; ++i)
        ramp[i] = {static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i), static_cast<uint8_t>(i / 2), 0};
    board_->clearLog();
    ASSERT_EQ(object_.SetGammaRamp(&context_, 0, ramp, nullptr), 1u);
    std::vector<uint32_t> indexes;
    for (uint32_t v : board_->writesTo(kIndex)) indexes.push_back(v & 0xFF);
    ASSERT_EQ(indexes.size(), 65u);
    for (uint32_t j = 0; j < 64; ++j) EXPECT_EQ(indexes[j], j * 4);
    EXPECT_EQ(indexes.back(), 0xFFu);
    EXPECT_EQ(board_->writesTo(kData8).size(), 64u);
    for (uint32_t j : {0u, 1u, 17u, 33u, 63u}) {
        uint32_t k = j >> 1, rb = (k << 3) | (k >> 2), g = (j << 2) | (j >> 4);
        auto w = [](uint32_t v) { return ((v << 2) | (v >> 6)) & 0x3FF; };  // the board widens 8-bit data
        EXPECT_EQ(board_->lutEntry(0, j << 2), Entry(w(rb), w(255 - g), w(rb / 2))) << j;
    }
    // 32 bpp: the ramp itself from index 0, in one run.
    context_.crtc[0].mode.bitsPerPixel = 32;
    board_->clearLog();
    ASSERT_EQ(object_.SetGammaRamp(&context_, 0, ramp, nullptr), 1u);
    EXPECT_EQ(board_->writesTo(kIndex).size(), 1u);
    EXPECT_EQ(board_->writesTo(kData8).size(), 256u);
    EXPECT_EQ(board_->lutEntry(0, 77), Entry(Ten(77), Ten(178), Ten(38)));
}

TEST_F(HcuPaletteTest, TenBitLoadsWriteEachIndexThenReadBack) {
    Start();
    context_.crtc[1].mode.bitsPerPixel = 32;
    HcuGamma16Entry ramp[256];
    for (uint32_t i = 0; i < 256; ++i) ramp[i] = {static_cast<uint16_t>(i * 256), 0xFFFF, 0x0040, 0};
    board_->clearLog();
    ASSERT_EQ(object_.SetGamma16Ramp(&context_, 1, ramp, nullptr), 1u);
    EXPECT_EQ(board_->lutEntry(1, 100), Entry(400, 0x3FF, 1));  // top 10 bits of each component
    EXPECT_EQ(board_->lutEntry(0, 100), 0u);
    uint32_t dataWrites = 0, readsAfterWrites = 0;
    std::vector<platform::board::RegisterAccess> a = board_->accessLog();
    for (size_t i = 0; i + 1 < a.size(); ++i)
        if (a[i].write && a[i].index == kData10) {
            ++dataWrites;
            if (!a[i + 1].write && a[i + 1].index == kData10) ++readsAfterWrites;
        }
    EXPECT_EQ(dataWrites, 256u);
    EXPECT_EQ(readsAfterWrites, 256u);
    EXPECT_EQ(board_->readRegister(kIndex) & 0xFF, 0xFFu);
    EXPECT_EQ(board_->readRegister(kSelect) & 0x20, 0u);  // the first table is selected again
}

TEST_F(HcuPaletteTest, DebugBitStoresRampsWithoutLoading) {
    SetDword("VSLTestEnvr", 2);
    SetDword("VSLIKOS_Debug", 1);
    Start();
    context_.crtc[0].mode.bitsPerPixel = 32;
    HcuGamma16Entry ramp[256];
    for (uint32_t i = 0; i < 256; ++i) ramp[i] = {0xFFFF, 0, 0, 0};
    board_->clearLog();
    ASSERT_EQ(object_.SetGamma16Ramp(&context_, 0, ramp, nullptr), 1u);
    EXPECT_TRUE(board_->writeLog().empty());
    // The stored ramp is what the next load uses.
    context_.debugValue = 0;
    context_.crtc[0].mode.bitsPerPixel = 8;
    ASSERT_EQ(SetPalette(0, {HcuPaletteEntry{5, 6, 7, 0}}, 3), 1u);
    EXPECT_EQ(board_->lutEntry(0, 3), Entry(0x3FF, 0, 0));
}

}  // namespace
}  // namespace hlxqm::testing
