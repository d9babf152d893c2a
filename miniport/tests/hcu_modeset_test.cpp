// The controller object's mode sets on the board: the CRTC timing registers
// and control bits a mode leaves, the shut-down of each CRTC, the PLLs left
// alone in the test environments or when no dividers fit, and the small
// CRTC read-backs.
#include <cstring>
#include <vector>

#include "miniport/tests/hcu_object_fixture.h"

namespace hlxqm::testing {
namespace {

namespace pb = platform::board;

class HcuModeSetTest : public HcuObjectTest {
protected:
    void Start(uint32_t familyCode = family::MT61) { EnableObject(DefaultBoard(), familyCode, 0); }
    uint32_t Reg(uint32_t byteOffset) { return board_->peekRegister(byteOffset / 4); }
    void Poke(uint32_t byteOffset, uint32_t value) { board_->pokeRegister(byteOffset / 4, value); }
    // A display timing list whose CRT entry carries `t`.
    static std::vector<HcuDisplayTimingEntry> CrtList(const VslCrtcTiming& t) {
        std::vector<HcuDisplayTimingEntry> list(kHcuDisplayTimingEntries);
        list[0].displayTypes = dtype::kCrt;
        list[0].timing = t;
        return list;
    }
    // Every CRTC register and every PLL, for "nothing was written".
    std::vector<uint32_t> Snapshot() {
        std::vector<uint32_t> s;
        for (uint32_t at = 0x200; at < 0x400; at += 4) s.push_back(Reg(at));
        for (uint32_t at : {0x028u, 0x050u, 0x054u, 0x058u, 0x284u, 0x2F0u}) s.push_back(Reg(at));
        for (uint32_t i = 0; i <= 0x3F; ++i) s.push_back(board_->pll(i));
        return s;
    }
};

// Timings in pixels and lines (flags, h total/display/sync start/width,
// v total/display/sync start/width, clock, borders left/right/top/bottom).
constexpr VslCrtcTiming k640x480{0xC, 800, 640, 656, 96, 525, 480, 490, 2, 2518, 1, 1, 8, 8, {}};
constexpr VslCrtcTiming k1280x1024{0, 1688, 1280, 1328, 112, 1066, 1024, 1025, 3, 10800, 0, 0, 0, 0, {}};
constexpr VslCrtcTiming k1920x1080i{0x2, 2432, 1920, 1984, 192, 1119, 1080, 1081, 3, 8164, 0, 0, 0, 0, {}};
constexpr VslCrtcTiming k320x200{0x41, 400, 320, 336, 48, 524, 400, 457, 2, 1259, 0, 0, 0, 0, {}};

TEST_F(HcuModeSetTest, ModeSetRegisters) {
    struct Case {
        const char* name;
        uint32_t crtc;
        VslModeRecord mode;
        const VslCrtcTiming* timing;
        uint32_t hTotal, hSync, vTotal, vSync;  // 0: not checked
        uint32_t format;                        // bits 8-11 of the general control register
        bool doubleScan, interlace;
        bool list = true;  // the timing comes as the CRT entry of the display timing list
    };
    const Case kCases[] = {
        {"640x480 32", 0, {0, 640, 480, 32, 60}, &k640x480, 0x004F0063, 0x008C0290, 0x01DF020C, 0x008201E9, 6,
         false, false},
        {"1280x1024 8", 0, {0, 1280, 1024, 8, 60}, &k1280x1024, 0x009F00D2, 0x000E0530, 0x03FF0429, 0x00030400, 2,
         false, false},
        {"1920x1080i 16", 0, {0x1081, 1920, 1080, 16, 30}, &k1920x1080i, 0x00EF012F, 0, 0, 0, 4, false, true},
        {"320x200 16/0x200", 0, {0x4002 | 0x200, 320, 200, 16, 60}, &k320x200, 0, 0, 0, 0, 7, true, false},
        {"640x480 16/0x800", 0, {0x800, 640, 480, 16, 60}, &k640x480, 0x004F0063, 0, 0, 0, 8, false, false},
        {"crtc 1 640x480 32", 1, {0, 640, 480, 32, 60}, &k640x480, 0x004F0063, 0x008C0290, 0x01DF020C, 0x008201E9, 6,
         false, false},
        {"crtc 1 1280x1024 16", 1, {0, 1280, 1024, 16, 60}, &k1280x1024, 0x009F00D2, 0x000E0530, 0x03FF0429,
         0x00030400, 4, false, false},
        // The same modes from the built-in table, no timing list.
        {"table 640x480 32", 0, {0, 640, 480, 32, 60}, &k640x480, 0x004F0063, 0x008C0290, 0x01DF020C, 0x008201E9, 6,
         false, false, false},
        {"table 1280x1024 32", 1, {0, 1280, 1024, 32, 60}, &k1280x1024, 0x009F00D2, 0x000E0530, 0x03FF0429,
         0x00030400, 6, false, false, false},
        {"table 1920x1080i 32", 0, {0x1081, 1920, 1080, 32, 30}, &k1920x1080i, 0x00EF012F, 0, 0, 0, 6, false, true,
         false},
        {"table 320x200 8", 0, {0x4002, 320, 200, 8, 60}, &k320x200, 0, 0, 0, 0, 2, true, false, false},
    };
    for (const Case& k : kCases) {
        SCOPED_TRACE(k.name);
        Start();
        const uint32_t base = k.crtc ? 0x300 : 0x200, general = k.crtc ? 0x3F8 : 0x050;
        Poke(general, 1 | 2 | 0xF00 | 1u << 26);  // stale scan, interlace, format and requests-off bits
        std::vector<HcuDisplayTimingEntry> list = CrtList(*k.timing);
        ASSERT_EQ(object_.SetModeExtended(&context_, k.crtc, &k.mode, 0x200000, 1024, dtype::kCrt,
                                          k.list ? list.data() : nullptr),
                  1u);
        const uint32_t words[4] = {k.hTotal, k.hSync, k.vTotal, k.vSync};
        for (uint32_t i = 0; i < 4; ++i)
            EXPECT_TRUE(words[i] == 0 || Reg(base + 4 * i) == words[i]) << std::hex << base + 4 * i << " " << Reg(base + 4 * i);
        EXPECT_EQ(Reg(base + 0x24), 0x200000u);
        EXPECT_EQ(Reg(base + 0x2C) & 0x7FF, 1024u / 8);
        const uint32_t g = Reg(general);
        EXPECT_EQ((g >> 8) & 0xF, k.format);
        EXPECT_EQ((g & 1) != 0, k.doubleScan);
        EXPECT_EQ((g & 2) != 0, k.interlace);
        EXPECT_TRUE(g & (1u << 25));
        EXPECT_TRUE(k.crtc == 1 || !(g & (1u << 26)));
        EXPECT_TRUE(Reg(0x050) & (1u << 24));
        // The pixel PLL makes the timing's clock to within a quarter of a percent.
        uint32_t read[5] = {};
        ASSERT_EQ(object_.GetCrtcTimings(&context_, k.crtc, nullptr, read), 1u);
        const uint32_t want = k.timing->pixelClock;
        EXPECT_LE((read[4] > want ? read[4] - want : want - read[4]) * 400, want) << read[4];
        EXPECT_EQ(read[0], k.timing->hTotal / 8u - 1);
        EXPECT_EQ(read[1], k.timing->vTotal - 1u);
        EXPECT_EQ(read[2], k.timing->hActive / 8u - 1);
        EXPECT_EQ(read[3], k.timing->vActive - 1u);
        // A mode set leaves the scratch word's mode-set bit clear.
        EXPECT_EQ(Reg(10 * 4) & (1u << 27), 0u);
        TearDown();
        SetUp();
    }
}

TEST_F(HcuModeSetTest, BordersAndTheScanWord) {
    Start();
    const VslModeRecord m{0, 640, 480, 32, 60};
    std::vector<HcuDisplayTimingEntry> list = CrtList(k640x480);
    ASSERT_EQ(object_.SetModeExtended(&context_, 0, &m, 0, 640, dtype::kCrt, list.data()), 1u);
    // One character left and right, eight lines top and bottom.
    EXPECT_EQ(Reg(0x234), 0x00010001u);
    EXPECT_EQ(Reg(0x238), 0x00080008u);
    HcuDisplayOffsetRecord r{};
    ASSERT_EQ(object_.GetDisplayOffset(&context_, 0, nullptr, &r), 1u);
    EXPECT_EQ(r.scanWord, 100u * 60);  // 100 characters a line at 60 Hz
    // Negative horizontal sync: PLL 0x09 bit 24 clear.
    EXPECT_EQ(board_->pll(0x09) & (1u << 24), 0u);
}

// A CRTC left without displays: CRTC 0 keeps scanning 320 x 240 at 8 bpp from
// its present start with a 512-pixel pitch; CRTC 1 stops.
TEST_F(HcuModeSetTest, ShutDownOfEachCrtc) {
    Start();
    const VslModeRecord m{0, 1024, 768, 32, 60};
    ASSERT_EQ(object_.SetModeExtended(&context_, 0, &m, 0x300000, 1024, dtype::kCrt, nullptr), 1u);
    ASSERT_EQ(object_.SetModeExtended(&context_, 1, &m, 0x400000, 1024, dtype::kCrt, nullptr), 1u);
    Poke(0x228, Reg(0x228) | 1u << 15);
    Poke(0x328, Reg(0x328) | 1u << 15);

    ASSERT_EQ(object_.SetModeExtended(&context_, 0, &m, 0x500000, 1024, 0, nullptr), 1u);
    EXPECT_EQ((Reg(0x200) >> 16) & 0x1FF, 320u / 8 - 1);
    EXPECT_EQ((Reg(0x208) >> 16) & 0x7FF, 480u - 1);  // double-scanned: the table counts scan lines
    EXPECT_EQ((Reg(0x050) >> 8) & 0xF, 2u);
    EXPECT_TRUE(Reg(0x050) & 1);  // 320 wide
    EXPECT_TRUE(Reg(0x050) & (1u << 25));
    EXPECT_EQ(Reg(0x22C) & 0x7FF, 512u / 8);
    EXPECT_EQ(Reg(0x224), 0x300000u);
    EXPECT_EQ(Reg(0x228) & (1u << 15), 0u);
    EXPECT_EQ(context_.crtc[0].displayTypes, 0u);
    EXPECT_EQ(context_.crtc[0].paletteReload, 1u);

    ASSERT_EQ(object_.SetModeExtended(&context_, 1, nullptr, 0, 0, 0, nullptr), 1u);
    EXPECT_EQ(Reg(0x3F8) & (1u << 25), 0u);
    EXPECT_TRUE(Reg(0x3F8) & (1u << 26));
    EXPECT_EQ((Reg(0x3F8) >> 8) & 0xF, 0u);
    EXPECT_EQ(Reg(0x328) & (1u << 15), 0u);
    EXPECT_EQ(board_->pll(0x2D) & 3, 0u);
    EXPECT_TRUE(board_->pll(0x2A) & 2);
    EXPECT_EQ(context_.crtc[1].displayTypes, 0u);
    EXPECT_EQ(context_.crtc[1].paletteReload, 1u);
}

TEST_F(HcuModeSetTest, TestEnvironmentsTwoAndThreeLeaveThePllsAlone) {
    for (uint32_t env : {2u, 3u}) {
        SCOPED_TRACE(env);
        Start();
        context_.testEnvironment = env;
        std::vector<uint32_t> plls;
        for (uint32_t i = 0; i <= 0x3F; ++i) plls.push_back(board_->pll(i));
        const VslModeRecord m{0, 1280, 1024, 32, 60};
        std::vector<HcuDisplayTimingEntry> list = CrtList(k1280x1024);
        ASSERT_EQ(object_.SetModeExtended(&context_, 0, &m, 0, 1280, dtype::kCrt, list.data()), 1u);
        EXPECT_EQ(Reg(0x200), 0x009F00D2u);
        for (uint32_t i = 0; i <= 0x3F; ++i)
            EXPECT_TRUE(i == 0x08 || i == 0x09 || board_->pll(i) == plls[i]) << "PLL " << i;
        // Only the line-counter read-back and sync-polarity bits move there.
        EXPECT_EQ(board_->pll(0x08) & ~0x40u, plls[0x08] & ~0x40u);
        TearDown();
        SetUp();
    }
}

// No dividers for the clock: the mode set answers 0 before writing anything.
TEST_F(HcuModeSetTest, NoDividersLeavesEverythingAsItWas) {
    struct Case {
        const char* name;
        void (*spoil)(HcuContext&);
    };
    const Case kCases[] = {
        {"v10, no comparison limit", [](HcuContext& c) { c.pllBlock.maxComparison = 0; }},
        {"v10, divider range empty",
         [](HcuContext& c) {
             c.pllBlock.minComparison = 2000;
             c.pllBlock.maxComparison = 1000;
         }},
        {"a zero clock", nullptr},
        {"v0", [](HcuContext& c) { c.pllBlock.version = 0, c.adapter.referenceFrequency = 1432; }},
        {"v9, another reference", [](HcuContext& c) { c.pllBlock.version = 9, c.adapter.referenceFrequency = 1432; }},
        {"v11, no comparison limit",
         [](HcuContext& c) { c.pllBlock.version = 11, c.pllBlock.minComparison = c.pllBlock.maxComparison = 0; }},
    };
    for (const Case& k : kCases) {
        SCOPED_TRACE(k.name);
        Start();
        const VslModeRecord first{0, 640, 480, 32, 60};
        std::vector<HcuDisplayTimingEntry> list = CrtList(k640x480);
        ASSERT_EQ(object_.SetModeExtended(&context_, 0, &first, 0, 640, dtype::kCrt, list.data()), 1u);
        VslCrtcTiming t = k1280x1024;
        if (k.spoil) k.spoil(context_);
        else t.pixelClock = 0;
        const std::vector<uint32_t> before = Snapshot();
        const VslModeRecord m{0, 1280, 1024, 32, 60};
        list = CrtList(t);
        EXPECT_EQ(object_.SetModeExtended(&context_, 0, &m, 0, 1280, dtype::kCrt, list.data()), 0u);
        EXPECT_EQ(Snapshot(), before);
        EXPECT_EQ(context_.crtc[0].mode.width, 640u);
        TearDown();
        SetUp();
    }
}

TEST_F(HcuModeSetTest, PixelFormatCodes) {
    struct Case {
        uint32_t bits, flags, code;
    };
    const Case kCases[] = {{4, 0, 1},     {8, 0, 2},     {15, 0, 3}, {16, 0, 4}, {16, 0x200, 7},
                           {16, 0x800, 8}, {24, 0, 5},    {32, 0, 6}, {12, 0, 0}, {32, 0x200, 6}};
    Start();
    for (const Case& k : kCases) EXPECT_EQ(hooks_->pixelFormatCode(k.bits, k.flags), k.code) << k.bits;
}

TEST_F(HcuModeSetTest, LineCounterAndOffsetPairs) {
    Start();
    board_->setPll(0x08, 0x40 | 0x3);
    Poke(0x210, 0xABC0000 | 0x1234);
    uint32_t line = 0;
    ASSERT_EQ(object_.GetCrtcLine(&context_, 0, nullptr, &line), 1u);
    EXPECT_EQ(line, 0xABCu);
    EXPECT_EQ(board_->pll(0x08), 0x43u);  // read-back bit restored

    // The pair keeps bits 12-15 and 28-31.
    Poke(0x358, 0xF000F000 | 0x0FFF0FFF);
    const uint32_t xy[2] = {0x123, 0x456};
    ASSERT_EQ(object_.SetCrtc2Offset(&context_, 1, xy, nullptr), 1u);
    EXPECT_EQ(Reg(0x358), 0xF456F123u);
    uint32_t back[2] = {};
    ASSERT_EQ(object_.GetCrtc2Offset(&context_, 1, nullptr, back), 1u);
    EXPECT_EQ(back[0], 0x123u);
    EXPECT_EQ(back[1], 0x456u);
    EXPECT_EQ(Reg(0x350), 0u);
}

TEST_F(HcuModeSetTest, PitchAdjustAndTheTiledOffsetRecord) {
    EnableObject(DefaultBoard(), family::KT51, 0);
    Poke(0x228, 0x12345670);
    const uint32_t adjust = 0x1B;  // only bits 0-3 count
    ASSERT_EQ(object_.SetCrtcPitchAdjust(&context_, 0, &adjust, nullptr), 1u);
    EXPECT_EQ(Reg(0x228), 0x1234D67Bu);  // bits 0-3 = 0xB, lock bit 15 set with them
    Poke(0x224, 0xF8001000);
    HcuDisplayOffsetRecord r{};
    r.untouched[0] = r.untouched[1] = r.untouched[2] = 0xEE;
    // Without the tiled-memory rule the record says linear.
    ASSERT_EQ(object_.GetDisplayOffset(&context_, 0, nullptr, &r), 1u);
    EXPECT_EQ(r.offset, 0x00001000u);  // above the 27-bit mask dropped
    EXPECT_EQ(r.flags, 0u);
    EXPECT_EQ(r.pitchAdjust, 0u);
    context_.rules |= 0x4000;
    ASSERT_EQ(object_.GetDisplayOffset(&context_, 0, nullptr, &r), 1u);
    EXPECT_EQ(r.flags, kHcuOffsetTiled);
    EXPECT_EQ(r.pitchAdjust, 0xBu);
    EXPECT_EQ(r.tileWidth, 256u);
    EXPECT_EQ(r.tileHeight, 8u);
    EXPECT_EQ(r.untouched[0], 0xEEu);
    EXPECT_EQ(r.untouched[2], 0xEEu);
}

TEST_F(HcuModeSetTest, ExpansionStateAndPanelSizes) {
    Start();
    struct Case {
        uint32_t crtc, kind, r028, r28c, r290, active;
    };
    const Case kCases[] = {
        {0, 0, 1u << 9, 0, 0, 1},  {0, 0, 1u << 11, 0, 0, 1}, {0, 0, 0, 1u << 25, 0, 0},
        {0, 1, 0, 1u << 25, 0, 1}, {0, 1, 0, 0, 1u << 25, 1}, {0, 1, 1u << 9, 0, 0, 0},
        {0, 2, 1u << 9, 1u << 25, 1u << 25, 0}, {1, 0, 1u << 9, 1u << 25, 1u << 25, 0},
    };
    for (const Case& k : kCases) {
        Poke(0x028, k.r028);
        Poke(0x28C, k.r28c);
        Poke(0x290, k.r290);
        EXPECT_EQ(object_.IsCrtcActive(&context_, k.crtc, &k.kind, nullptr), k.active) << k.crtc << " " << k.kind;
    }
    const HcuPanelSize dfp{1280, 1024, dtype::kDfp}, dfpx{1600, 1200, dtype::kDfpx}, lcd{800, 600, dtype::kLcd};
    for (const HcuPanelSize* p : {&dfp, &dfpx, &lcd}) object_.SetDfpSize(&context_, 0, p, nullptr);
    EXPECT_EQ(context_.dfpPanelWidth[0], 1280u);
    EXPECT_EQ(context_.dfpPanelHeight[0], 1024u);
    EXPECT_EQ(context_.dfpPanelWidth[1], 1600u);
    EXPECT_EQ(context_.dfpPanelHeight[1], 1200u);
}

}  // namespace
}  // namespace hlxqm::testing
