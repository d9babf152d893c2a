// The controller object's mode sets on the board: the CRTC timing registers
// and control bits a mode leaves, the shut-down of each CRTC, the PLLs left
// alone in the test environments or when no dividers fit, and the small
// CRTC read-backs.
#include <cstring>
#include <vector>

#include "include/vbios.h"
#include "miniport/tests/hcu_object_fixture.h"
#include "platform/board/bios_builder.h"
#include "platform/videoport/vport.h"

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
    // Enables the object again after registry changes.
    void Again(uint32_t familyCode) { Reenable(familyCode); }
    uint32_t SetMode(uint32_t crtc, const VslModeRecord& m, uint32_t f, const HcuDisplayTimingEntry* list = nullptr,
                     uint32_t offset = 0x100000, uint32_t pitch = 1024) {
        return object_.SetModeExtended(&context_, crtc, &m, offset, pitch, f, list);
    }
    // The four CRTC timing words and the two border words of the first CRTC.
    struct Words {
        uint32_t hTotal, hSync, vTotal, vSync, hBorders, vBorders;
    };
    Words Timing() { return {Reg(0x200), Reg(0x204), Reg(0x208), Reg(0x20C), Reg(0x234), Reg(0x238)}; }
    static void ExpectWords(const Words& got, const Words& want) {
        EXPECT_EQ(got.hTotal, want.hTotal) << std::hex << got.hTotal;
        EXPECT_EQ(got.hSync, want.hSync) << std::hex << got.hSync;
        EXPECT_EQ(got.vTotal, want.vTotal) << std::hex << got.vTotal;
        EXPECT_EQ(got.vSync, want.vSync) << std::hex << got.vSync;
        EXPECT_EQ(got.hBorders, want.hBorders) << std::hex << got.hBorders;
        EXPECT_EQ(got.vBorders, want.vBorders) << std::hex << got.vBorders;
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

// The PLL never acknowledging its update does not hold the mode set: each
// wait gives up after its reads and the mode is programmed.
TEST_F(HcuModeSetTest, AnUnacknowledgedPllUpdateStillEndsTheModeSet) {
    Start();
    board_->holdPllUpdate(true);
    board_->setPll(0x03, 0x8000);
    ASSERT_EQ(SetMode(0, {0, 1280, 1024, 32, 60}, dtype::kCrt), 1u);
    EXPECT_EQ(Reg(0x200), 0x009F00D2u);
    EXPECT_EQ(board_->pll(0x08) & 3, 3u);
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

// Component video takes the CV refreshes unless the chip shows the mode's
// own: 720 x 480 at 60 is looked up as 59, which the CV table lacks, so the
// built-in 59 Hz raster (856 pixels a line) comes instead of the CV table's
// (857, 721 shown); the centred table shows 640 of the 720 pixels.
TEST_F(HcuModeSetTest, ComponentVideoTimings) {
    struct Case {
        const char* name;
        bool cvRefresh;  // ChipCaps 0x100000
        uint32_t flags;
        uint32_t hTotal;  // 0x200
    };
    const Case kCases[] = {
        {"CV table at 60", true, 0, (857 / 8 - 1) | (721 / 8 - 1) << 16},
        {"built-in at 59", false, 0, (856 / 8 - 1) | (720 / 8 - 1) << 16},
        {"centred CV table", true, 0x2000000, (857 / 8 - 1) | (640 / 8 - 1) << 16},
    };
    for (const Case& k : kCases) {
        SCOPED_TRACE(k.name);
        Start();
        if (!k.cvRefresh) context_.ChipCaps &= ~0x100000u;
        ASSERT_EQ(SetMode(0, {0, 720, 480, 32, 60}, dtype::kCv | k.flags), 1u);
        EXPECT_EQ(Reg(0x200), k.hTotal) << std::hex << Reg(0x200);
        TearDown();
        SetUp();
    }
}

// A DFP on a 1280 x 1024 panel: the panel's own mode takes the panel timing;
// 1024 x 768 is centred in it with 16-character borders each side and 128
// lines top and bottom, or, expanded, runs inside the panel's blanking with
// the scaler stretching it to 1280 x 1024.
TEST_F(HcuModeSetTest, FlatPanelFitting) {
    struct Case {
        const char* name;
        VslModeRecord mode;
        uint32_t flags;
        Words words;
        bool scaler;
    };
    const Case kCases[] = {
        {"panel mode", {0, 1280, 1024, 32, 60}, 0, {0x009F00D2, 0x000E0530, 0x03FF0429, 0x00030400, 0, 0}, false},
        // H = 160, I = 128, O = 16; sync start 166 - 160 + 128 + 16 = 150. n = 767,
        // R = (1024 - 767 - 1) / 2 = 128, sync start 1025 + 767 + 128 - 1024 = 896.
        {"centred", {0, 1024, 768, 32, 60}, 0,
         {0x007F00D2, 0x000E04B0, 0x02FF0429, 0x00030380, 0x00100010, 0x00800080}, false},
        // Total (1688 - 1280 + 1024) / 8 - 1 = 178, sync (1328 - 1280 + 1024) / 8 = 134;
        // v total 768 + 1066 - 1024 - 1 = 809, v sync 768 + 1025 - 1024 - 1 = 768.
        {"expanded", {0, 1024, 768, 32, 60}, 0x20000000,
         {0x007F00B2, 0x000E0430, 0x02FF0329, 0x00030300, 0, 0}, true},
    };
    for (const Case& k : kCases) {
        SCOPED_TRACE(k.name);
        Start();
        const HcuPanelSize panel{1280, 1024, dtype::kDfp};
        ASSERT_EQ(object_.SetDfpSize(&context_, 0, &panel, nullptr), 1u);
        ASSERT_EQ(SetMode(0, k.mode, dtype::kDfp | k.flags), 1u);
        ExpectWords(Timing(), k.words);
        // Expansion bits of 0x028 follow the request; the scaler follows the fit.
        EXPECT_EQ((Reg(0x028) >> 8) & 0xF, k.flags ? 0xFu : 0u);
        if (k.scaler) {
            // Expansion width 1280: 159 characters; the ratio (128 << 15) / 1280
            // rounded up is 3277. Vertically 1023 and (768 << 12) / 1024 = 3072.
            EXPECT_EQ(Reg(0x28C), 0x8E000000u | 159u << 16 | 3277u);
            EXPECT_EQ(Reg(0x290) & 0xFFFFFF, 1023u << 12 | 3072u);
            EXPECT_TRUE(Reg(0x290) & (1u << 31));
            EXPECT_EQ(Reg(0x27C) & 0x30, 0x30u);
        } else {
            EXPECT_EQ(Reg(0x27C) & 0x30, 0u);
            EXPECT_EQ(Reg(0x28C) & 0x8E00FFFF, 0u);
        }
        // The pixel clock is the panel's 108 MHz in every case.
        uint32_t read[5] = {};
        ASSERT_EQ(object_.GetCrtcTimings(&context_, 0, nullptr, read), 1u);
        EXPECT_LE((read[4] > 10800 ? read[4] - 10800 : 10800 - read[4]) * 400, 10800u) << read[4];
        TearDown();
        SetUp();
    }
}

class HcuLcdModeSetTest : public HcuModeSetTest {
protected:
    // PZ2 with a 1400 x 1050 panel whose BIOS fixes the panel clock (reference
    // divider 6, feedback 0x123, post-divider code 3: 8) and offers 1024 x 768
    // at 75 Hz (refresh code bit 0x40) with its own timing record.
    void StartLcd() {
        pb::BoardConfig config = DefaultBoard();
        config.bios.hasLcdTable = true;
        pb::BiosLcdSpec& l = config.bios.lcd;
        l.panelWidth = 1400;
        l.panelHeight = 1050;
        l.referenceDivider = 6;
        l.postDividerIndex = 3;
        l.feedbackDivider = 0x123;
        l.panelFlags = 0x81;
        l.panelControl = 0;
        l.powerSequenceDelay = 10;
        l.refreshCode = 0x40;
        pb::BiosPanelMode m;
        m.width = 1024;
        m.height = 768;
        m.flags = 0x2;
        vbios::BiosTimingRecord& t = m.timing;
        t.PixelClock = 6500;
        t.HTotal = 1344 / 8 - 1;
        t.HDisplay = 1024 / 8 - 1;
        t.HSync = 1048 / 8 | 2u << 12;  // clock code 2
        t.HSyncWidth = 136 / 8;
        t.VTotal = static_cast<uint16_t>((806 - 1) | 6u << 11);
        t.VDisplay = 768 - 1;
        t.VSyncStart = 771 - 1;
        t.Flags = 0xC;
        l.modes = {m};
        EnableObject(config, family::PZ2, 128);
    }
};

TEST_F(HcuLcdModeSetTest, BiosPanelTimingAndFixedPanelClock) {
    StartLcd();
    Poke(0x2D0, 1u | 1u << 23);  // panel on, routed to the second CRTC
    const VslModeRecord m{0, 1024, 768, 32, 75};
    ASSERT_EQ(SetMode(0, m, dtype::kLcd), 1u);
    ExpectWords(Timing(), {0x007F00A7, 0x00910418, 0x02FF0325, 0x00860302, 0, 0});
    EXPECT_EQ((Reg(0x01C) >> 24) & 0x1F, 6u);       // refresh code index of 75 Hz
    EXPECT_EQ(Reg(0x2D0) >> 28, 2u);                // the record's clock code
    EXPECT_EQ(Reg(0x2D0) & (1u << 23), 0u);         // routed to the first CRTC
    EXPECT_EQ(Reg(0x2D0) & 1u, 0u);                 // the panel went off for the new clock
    EXPECT_EQ(board_->pll(0x03) & 0x3FF, 6u);
    EXPECT_EQ(board_->pll(0x07) & 0x7FF, 0x123u);
    EXPECT_EQ((board_->pll(0x07) >> 16) & 7, 3u);
    // The same mode again: the PLL already runs the panel dividers, so the
    // panel stays on.
    Poke(0x2D0, Reg(0x2D0) | 1u);
    ASSERT_EQ(SetMode(0, m, dtype::kLcd), 1u);
    EXPECT_EQ(Reg(0x2D0) & 1u, 1u);
    // A mode the BIOS panel tables lack has no LCD timing.
    const std::vector<uint32_t> before = Snapshot();
    EXPECT_EQ(SetMode(0, {0, 800, 600, 32, 75}, dtype::kLcd), 0u);
    EXPECT_EQ(Snapshot(), before);
}

// An Ecodrive state that lowers the refresh (here to 60 Hz) lowers the LCD's
// pixel clock in proportion, 6500 x 60 / 75 = 5200, and the PLL makes that
// clock instead of the panel's fixed dividers.
TEST_F(HcuLcdModeSetTest, EcodriveRefreshReductionLowersThePanelClock) {
    StartLcd();
    HcuClockState& k = context_.clocks;
    k.count = k.current = k.selected = 1;
    k.states[1].flags = 0x10;
    k.states[1].refreshCode = 2;  // 60 Hz
    ASSERT_EQ(SetMode(0, {0, 1024, 768, 32, 75}, dtype::kLcd), 1u);
    uint32_t read[5] = {};
    ASSERT_EQ(object_.GetCrtcTimings(&context_, 0, nullptr, read), 1u);
    EXPECT_LE((read[4] > 5200 ? read[4] - 5200 : 5200 - read[4]) * 100, 5200u) << read[4];
    EXPECT_NE(board_->pll(0x07) & 0x7FF, 0x123u);
}

// Requested clocks are applied at the next mode set; after
// it a PZ2 gates its clocks as state 1 asks, unless both CRTCs scan
// 1792 x 1344 at 32 bpp.
TEST_F(HcuModeSetTest, RequestedClocksAndDynamicClocking) {
    pb::BoardConfig config = DefaultBoard();
    config.bios.hasMemoryClockTable = true;
    config.bios.memoryRanges = {{15000, 35000, {}}};
    config.plls[0x0A] = 27 | 138u << 8 | 150u << 16;  // 2700 crystal: 200 x feedback / post
    config.plls[0x35] = 1u << 16;                      // state 1 gates the clocks
    EnableObject(config, family::PZ2, 128);
    SetDword("HCURULE_ENABLEDYNAMICCLOCKSETTING", 1);
    Again(family::PZ2);
    const uint32_t request[4] = {32, 0, 28000, 0};
    ASSERT_EQ(object_.SetClockInfo(&context_, 0, request, nullptr), 1u);
    board_->setPll(0x34, 0);
    ASSERT_EQ(SetMode(0, {0, 640, 480, 32, 60}, dtype::kCrt), 1u);
    EXPECT_EQ((board_->pll(0x0A) >> 8) & 0xFF, 140u);  // 28000 = 200 x 140
    EXPECT_EQ(context_.clocks.requested, 0u);
    EXPECT_TRUE(board_->pll(0x35) & (1u << 16));
    EXPECT_TRUE(board_->pll(0x34) & (1u << 27));

    const VslModeRecord large{0, 1792, 1344, 32, 60};
    ASSERT_EQ(SetMode(0, large, dtype::kCrt), 1u);
    EXPECT_TRUE(board_->pll(0x35) & (1u << 16));  // one CRTC only
    ASSERT_EQ(SetMode(1, large, dtype::kCrt2, nullptr, 0x800000), 1u);
    EXPECT_EQ(board_->pll(0x35) & (3u << 16), 0u);
    EXPECT_EQ(board_->pll(0x34) & (1u << 27), 0u);
    EXPECT_TRUE(board_->pll(0x35) & (1u << 10));
}

// LT40's own mode set, chosen by the rule on an LT40 record.
class HcuLt40ModeSetTest : public HcuModeSetTest {
protected:
    void StartLt40(uint32_t testEnvironment = 0) {
        Start(family::LT40);
        SetDword("HCURULE_V9UseOriSetmode", 1);
        if (testEnvironment) SetDword("VSLTestEnvr", testEnvironment);
        Again(family::LT40);
    }
    std::vector<platform::vport::Int10Call>& Int10Log() { return platform::vport::Record().int10Log; }
};

TEST_F(HcuLt40ModeSetTest, RegistersOfTheLt40Form) {
    struct Case {
        const char* name;
        VslModeRecord mode;
        uint32_t flags;
        Words words;
        uint32_t format;
    };
    const Case kCases[] = {
        // Borders 1, 1, 8, 8 pixels and lines: 1 / 8 is 0 characters.
        {"640x480 16", {0, 640, 480, 16, 60}, dtype::kCrt, {0x004F0063, 0x008C0290, 0x01DF020C, 0x008201E9, 0, 0x00080008}, 3},
        {"640x480 16/0x200", {0x200, 640, 480, 16, 60}, dtype::kCrt, {0x004F0063, 0x008C0290, 0x01DF020C, 0x008201E9, 0, 0x00080008}, 4},
        {"640x480 16/0x800", {0x800, 640, 480, 16, 60}, dtype::kCrt, {0x004F0063, 0x008C0290, 0x01DF020C, 0x008201E9, 0, 0x00080008}, 7},
        {"1280x1024 32", {0, 1280, 1024, 32, 60}, dtype::kCrt, {0x009F00D2, 0x000E0530, 0x03FF0429, 0x00030400, 0, 0}, 6},
        // The LCD's 1024 x 768 writes the vertical total itself (806).
        {"1024x768 LCD", {0, 1024, 768, 8, 60}, dtype::kLcd, {0x007F00A7, 0x00910418, 0x02FF0326, 0x00860302, 0, 0}, 2},
        // Centred on a 1280 x 1024 panel: front porch 48, back porch 248, border
        // (1688 - 1024 - 48 - 248 - 112) / 2 = 128, sync start 1024 + 48 + 128;
        // vertically (1066 - 768 - 1 - 38 - 3) / 2 = 128, sync start 897.
        {"1024x768 DFP centred", {0, 1024, 768, 32, 60}, dtype::kDfp, {0x007F00D2, 0x000E04B0, 0x02FF0429, 0x00030380, 0x00100010, 0}, 6},
    };
    for (const Case& k : kCases) {
        SCOPED_TRACE(k.name);
        StartLt40();
        const HcuPanelSize panel{1280, 1024, dtype::kDfp};
        ASSERT_EQ(object_.SetDfpSize(&context_, 0, &panel, nullptr), 1u);
        ASSERT_EQ(SetMode(0, k.mode, k.flags), 1u);
        ExpectWords(Timing(), k.words);
        EXPECT_EQ((Reg(0x050) >> 8) & 0xF, k.format);
        EXPECT_EQ(Reg(0x050) & 0x3000000, 0x3000000u);
        EXPECT_EQ(Reg(0x224), 0x100000u);
        EXPECT_EQ(Reg(0x22C), 1024u / 8);
        EXPECT_EQ(Reg(0x270), 0xFFFFFFFFu);
        if (k.flags & dtype::kDfp) {
            EXPECT_EQ(Reg(0x2C4), k.words.hSync);
            EXPECT_EQ(Reg(0x2C8), k.words.vSync);
            EXPECT_TRUE(Reg(0x284) & 2);
        }
        TearDown();
        SetUp();
    }
}

TEST_F(HcuLt40ModeSetTest, TimingReadBackAndTheSlots) {
    StartLt40();
    ASSERT_EQ(SetMode(0, {0, 640, 480, 32, 60}, dtype::kCrt), 1u);
    // 525 x 800 pixels a frame at 25.18 MHz: 2518 again.
    uint32_t read[5] = {};
    ASSERT_EQ(object_.GetCrtcTimings(&context_, 0, nullptr, read), 1u);
    EXPECT_EQ(read[0], 99u);
    EXPECT_EQ(read[1], 524u);
    EXPECT_EQ(read[2], 79u);
    EXPECT_EQ(read[3], 479u);
    EXPECT_NEAR(static_cast<double>(read[4]), 2518.0, 1.0);
    HcuDisplayOffsetRecord r{};
    ASSERT_EQ(object_.GetDisplayOffset(&context_, 0, nullptr, &r), 1u);
    EXPECT_EQ(r.scanWord, 525u * 60);
    // A null mode switches the CRTC off.
    ASSERT_EQ(object_.SetModeExtended(&context_, 0, nullptr, 0, 0, dtype::kCrt, nullptr), 1u);
    EXPECT_EQ(Reg(0x050) & (1u << 25), 0u);

    // Without the rule LT40's SetModeExtended is the general form, while
    // SetMode takes the LT40 form all the same.
    platform::RegistryDeleteValue(HKEY_LOCAL_MACHINE, DeviceKey(), "HCURULE_V9UseOriSetmode");
    Again(family::LT40);
    Poke(0x270, 0);
    ASSERT_EQ(SetMode(0, {0, 640, 480, 32, 60}, dtype::kCrt), 1u);
    EXPECT_EQ(Reg(0x270), 0u);
    const VslModeRecord m{0, 640, 480, 32, 60};
    ASSERT_EQ(object_.SetMode(&context_, 0, &m, 0, 640, dtype::kCrt, nullptr), 1u);
    EXPECT_EQ(Reg(0x270), 0xFFFFFFFFu);
}

// In test environment 2 the video BIOS sets the mode first (Int 10h 0xA000,
// CX = mode number << 8 | colour code); its refusal refuses the mode, and
// the PLLs stay as they were either way.
TEST_F(HcuLt40ModeSetTest, BiosSetsTheModeInTestEnvironmentTwo) {
    struct Case {
        VslModeRecord mode;
        uint32_t cx;  // 0: no call, the mode is refused
    };
    const Case kCases[] = {
        {{0x4002, 320, 200, 8, 60}, 0xE202}, {{0, 320, 240, 8, 60}, 0xE302},     {{0, 400, 300, 16, 60}, 0xE503},
        {{0, 512, 384, 16, 60}, 0xE403},     {{0, 640, 350, 32, 60}, 0xE606},    {{0, 640, 400, 32, 60}, 0xE106},
        {{0, 640, 480, 32, 60}, 0x1206},     {{0x200, 800, 600, 16, 60}, 0x6A04}, {{0, 1024, 768, 32, 60}, 0x5506},
        {{0, 1280, 1024, 32, 60}, 0x8306},   {{0, 1600, 1200, 8, 60}, 0x8402},    {{0, 1152, 864, 32, 60}, 0x1206},
        {{0, 640, 480, 24, 60}, 0},
    };
    StartLt40(2);
    std::vector<uint32_t> plls;
    for (uint32_t i = 0; i <= 0x3F; ++i) plls.push_back(board_->pll(i));
    for (const Case& k : kCases) {
        SCOPED_TRACE(::testing::Message() << k.mode.width << "x" << k.mode.height << " " << k.mode.bitsPerPixel);
        Int10Log().clear();
        ASSERT_EQ(SetMode(0, k.mode, dtype::kCrt), k.cx ? 1u : 0u);
        if (k.cx == 0) {
            EXPECT_TRUE(Int10Log().empty());
            continue;
        }
        ASSERT_EQ(Int10Log().size(), 1u);
        EXPECT_EQ(Int10Log()[0].eax & 0xFFFF, 0xA000u);
        EXPECT_EQ(Int10Log()[0].ecx & 0xFFFF, k.cx);
    }
    for (uint32_t i = 0; i <= 0x3F; ++i)
        EXPECT_TRUE(i == 0x09 || board_->pll(i) == plls[i]) << "PLL " << i;

    platform::vport::Settings().int10Answers[0xA000] = {platform::vport::Int10Answer{1}};
    const std::vector<uint32_t> before = Snapshot();
    EXPECT_EQ(SetMode(0, {0, 800, 600, 32, 60}, dtype::kCrt), 0u);
    EXPECT_EQ(Snapshot(), before);
    platform::vport::Settings().int10Answers.clear();
}

// LT40 dividers come from the BIOS when its crystal is the adapter's, else
// from the fixed table; a crystal in neither has none: the mode set answers
// 0 before writing anything.
TEST_F(HcuLt40ModeSetTest, NoDividersLeavesEverythingAsItWas) {
    StartLt40();
    ASSERT_EQ(SetMode(0, {0, 640, 480, 32, 60}, dtype::kCrt), 1u);
    adapter_.referenceFrequency = 1500;
    Again(family::LT40);
    const std::vector<uint32_t> before = Snapshot();
    EXPECT_EQ(SetMode(0, {0, 1024, 768, 32, 60}, dtype::kCrt), 0u);
    EXPECT_EQ(Snapshot(), before);
    // The 14.32 MHz crystal has its table row.
    adapter_.referenceFrequency = 1432;
    Again(family::LT40);
    ASSERT_EQ(SetMode(0, {0, 1024, 768, 32, 60}, dtype::kCrt), 1u);
    EXPECT_EQ(board_->pll(0x03) & 0x3FF, 31u);
}

}  // namespace
}  // namespace hlxqm::testing
