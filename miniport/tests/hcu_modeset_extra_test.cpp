// Mode-set paths beyond the common CRT mode: the overrides of the display
// timing list and their polarity flag, the expanded DFP's display-clock code,
// the second CRT's transmitter word, the TMDS coherent bit of large DFP
// modes, and the LT40 form's flat-panel cases with their centring and
// expansion registers.
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "miniport/tests/hcu_object_fixture.h"

namespace hlxqm::testing {
namespace {

// Timings in pixels and lines (flags, h total/display/sync start/width,
// v total/display/sync start/width, clock, borders).
constexpr VslCrtcTiming k640x480{0xC, 800, 640, 656, 96, 525, 480, 490, 2, 2518, 1, 1, 8, 8, {}};
constexpr VslCrtcTiming k1280x1024{0, 1688, 1280, 1328, 112, 1066, 1024, 1025, 3, 10800, 0, 0, 0, 0, {}};

class HcuModeSetPathsTest : public HcuObjectTest {
protected:
    void Start(uint32_t familyCode = family::MT61) { EnableObject(DefaultBoard(), familyCode, 0); }
    uint32_t Reg(uint32_t byteOffset) { return board_->peekRegister(byteOffset / 4); }
    void Poke(uint32_t byteOffset, uint32_t value) { board_->pokeRegister(byteOffset / 4, value); }
    // A display timing list with one counting entry of `types`.
    static std::vector<HcuDisplayTimingEntry> List(uint32_t types, const VslCrtcTiming& t) {
        std::vector<HcuDisplayTimingEntry> list(kHcuDisplayTimingEntries);
        list[0].displayTypes = types;
        list[0].timing = t;
        return list;
    }
    static VslCrtcTiming WithFlags(VslCrtcTiming t, uint16_t flags, uint16_t hTotal) {
        t.flags = flags;
        t.hTotal = hTotal;
        return t;
    }
    uint32_t SetMode(uint32_t crtc, const VslModeRecord& m, uint32_t f, const HcuDisplayTimingEntry* list = nullptr) {
        return object_.SetModeExtended(&context_, crtc, &m, 0x100000, 1024, f, list);
    }
    void Panel(uint32_t width, uint32_t height, uint32_t type = dtype::kDfp) {
        const HcuPanelSize panel{width, height, type};
        ASSERT_EQ(object_.SetDfpSize(&context_, 0, &panel, nullptr), 1u);
    }
};

TEST_F(HcuModeSetPathsTest, OverridesAndTheirPolarityFlag) {
    struct Case {
        const char* name;
        uint32_t f;
        uint32_t entryTypes;
        VslModeRecord mode;
        VslCrtcTiming entry;
        uint32_t answer;
        uint32_t hTotal;      // bits 0-9 of 0x200
        bool negative;        // bit 23 of 0x204 and of 0x20C
    };
    const VslCrtcTiming cv720{0, 880, 720, 752, 32, 525, 480, 485, 5, 2750, 0, 0, 0, 0, {}};
    const VslCrtcTiming odd{0, 808, 656, 672, 96, 525, 480, 490, 2, 2545, 0, 0, 0, 0, {}};
    const Case kCases[] = {
        // The CRT entry replaces the table's 640 x 480 (flags 0xC); with 0x10
        // the polarities are the table's.
        {"crt entry, own polarities", dtype::kCrt, dtype::kCrt, {0, 640, 480, 32, 60}, WithFlags(k640x480, 0, 808),
         1, 100, false},
        {"crt entry, table polarities", dtype::kCrt, dtype::kCrt, {0, 640, 480, 32, 60},
         WithFlags(k640x480, 0x10, 808), 1, 100, true},
        {"crt entry, 0x10 wins over its own", dtype::kCrt, dtype::kCrt, {0, 640, 480, 32, 60},
         WithFlags(k640x480, 0x1C, 808), 1, 100, true},
        // A mode the table lacks: the entry's own polarities serve; asking for the table's fails.
        {"crt entry off the table", dtype::kCrt, dtype::kCrt, {0, 656, 480, 32, 60}, odd, 1, 100, false},
        {"crt entry off the table, 0x10", dtype::kCrt, dtype::kCrt, {0, 656, 480, 32, 60},
         WithFlags(odd, 0x10, 808), 0, 0, false},
        // A DFP-typed entry is never a CRT override.
        {"crt|dfp entry ignored for the crt", dtype::kCrt, dtype::kCrt | dtype::kDfp, {0, 640, 480, 32, 60},
         WithFlags(k640x480, 0, 808), 1, 99, true},
        // Component video: the CV entry replaces the CV table's 720 x 480 (flags 0xC0,
        // 857 pixels); a CRT entry does not.
        {"cv entry", dtype::kCv, dtype::kCv, {0, 720, 480, 32, 60}, WithFlags(cv720, 0xC, 880), 1, 109, true},
        {"cv entry, table polarities", dtype::kCv, dtype::kCv, {0, 720, 480, 32, 60}, WithFlags(cv720, 0x1C, 880), 1,
         109, false},
        {"crt entry ignored for cv", dtype::kCv, dtype::kCrt, {0, 720, 480, 32, 60}, WithFlags(cv720, 0xC, 880), 1,
         106, false},
    };
    for (const Case& k : kCases) {
        SCOPED_TRACE(k.name);
        Start();
        std::vector<HcuDisplayTimingEntry> list = List(k.entryTypes, k.entry);
        Poke(0x200, 0xDEAD);
        EXPECT_EQ(SetMode(0, k.mode, k.f, list.data()), k.answer);
        if (k.answer) {
            EXPECT_EQ(Reg(0x200) & 0x3FF, k.hTotal);
            EXPECT_EQ((Reg(0x204) >> 23) & 1, k.negative ? 1u : 0u);
            EXPECT_EQ((Reg(0x20C) >> 23) & 1, k.negative ? 1u : 0u);
        } else {
            EXPECT_EQ(Reg(0x200), 0xDEADu);
        }
        TearDown();
        SetUp();
    }
}

// KT51 at revision 2 sets the expanded DFP's display-clock divider for a
// 1280-wide panel when the timing list names the panel.
TEST_F(HcuModeSetPathsTest, ExpandedDfpDividerCodeOnKt51) {
    struct Case {
        const char* name;
        uint32_t revision;
        uint32_t panelWidth, panelHeight;
        bool expand, entry;
        VslModeRecord mode;
        uint32_t code;  // PLL 0x09 bits 0-3; 5 = left as it was
    };
    const Case kCases[] = {
        {"640 expanded", 2, 1280, 1024, true, true, {0, 640, 480, 32, 60}, 1},
        {"1152 expanded", 2, 1280, 1024, true, true, {0, 1152, 864, 32, 60}, 1},
        {"1024 expanded", 2, 1280, 1024, true, true, {0, 1024, 768, 32, 60}, 0},
        {"no panel entry", 2, 1280, 1024, true, false, {0, 640, 480, 32, 60}, 5},
        {"1600 panel", 2, 1600, 1200, true, true, {0, 640, 480, 32, 60}, 5},
        {"not expanded", 2, 1280, 1024, false, true, {0, 640, 480, 32, 60}, 0},
        {"revision 1", 1, 1280, 1024, true, true, {0, 640, 480, 32, 60}, 5},
    };
    for (const Case& k : kCases) {
        SCOPED_TRACE(k.name);
        Start(family::KT51);
        adapter_.revision = k.revision;
        Reenable(family::KT51);
        ASSERT_EQ(context_.features & 0x40, k.revision == 2 ? 0x40u : 0u);
        Panel(k.panelWidth, k.panelHeight);
        VslCrtcTiming panel = k1280x1024;
        if (k.panelWidth == 1600) panel = {0, 2160, 1600, 1664, 192, 1250, 1200, 1201, 3, 16200, 0, 0, 0, 0, {}};
        std::vector<HcuDisplayTimingEntry> list = List(dtype::kDfp, panel);
        board_->setPll(0x09, 0x5);
        ASSERT_EQ(SetMode(0, k.mode, dtype::kDfp | (k.expand ? 0x20000000u : 0), k.entry ? list.data() : nullptr), 1u);
        EXPECT_EQ(board_->pll(0x09) & 0xF, k.code);
        TearDown();
        SetUp();
    }
}

TEST_F(HcuModeSetPathsTest, SecondCrtTransmitterWord) {
    struct Case {
        const char* name;
        uint32_t f, extraCaps;
        bool dacField;  // ChipFlags 0x8: the DAC routing that follows rewrites the word
        uint32_t before, after;
    };
    // MT61's transmitter setting is 0x88; bit 9 set and bit 8 cleared each time.
    const Case kCases[] = {
        {"empty setting filled", dtype::kCrt2, 0, false, 0x00000100, 0x00880200},
        {"present setting kept", dtype::kCrt2, 0, false, 0x00AB0100, 0x00AB0200},
        {"always replaced", dtype::kCrt2, 0x1000000, false, 0x00AB0100, 0x00880200},
        {"panel-routed second CRT", dtype::kCrt2, 0x2000000, false, 0x00AB0100, 0x00AB0100},
        {"first CRT only", dtype::kCrt, 0, false, 0x00000100, 0x00000100},
        // (0x00AB0200 AND 0xFF78FEFF) OR 0x780200.
        {"DAC routing after it", dtype::kCrt2, 0, true, 0x00AB0100, 0x00780200},
    };
    for (const Case& k : kCases) {
        SCOPED_TRACE(k.name);
        Start();
        context_.ChipCaps |= k.extraCaps;
        if (!k.dacField) context_.ChipFlags &= ~0x8u;
        Poke(0x88C, k.before);
        ASSERT_EQ(SetMode(1, {0, 1024, 768, 32, 60}, k.f), 1u);
        EXPECT_EQ(Reg(0x88C), k.after) << std::hex << Reg(0x88C);
        TearDown();
        SetUp();
    }
}

TEST_F(HcuModeSetPathsTest, LargeDfpModesDropTheCoherentBit) {
    struct Case {
        VslModeRecord mode;
        uint32_t f;
        uint32_t bit28;
    };
    // Coherent mode is on by default on MT61: the TMDS PLL step sets bit 28,
    // a DFP mode of at least 1600 x 1200 clears it again.
    const Case kCases[] = {
        {{0, 1600, 1200, 32, 60}, dtype::kDfp, 0},
        {{0, 1280, 1024, 32, 60}, dtype::kDfp, 1},
        {{0, 1600, 1024, 32, 60}, dtype::kDfp, 1},
        {{0, 1600, 1200, 32, 60}, dtype::kCrt, 1},  // no DFP: the bit is not the mode set's
    };
    for (const Case& k : kCases) {
        SCOPED_TRACE(::testing::Message() << k.mode.width << "x" << k.mode.height << " types " << k.f);
        Start();
        Panel(k.mode.width, k.mode.height);
        Poke(0x2A4, 1u << 28);
        ASSERT_EQ(SetMode(0, k.mode, k.f), 1u);
        EXPECT_EQ((Reg(0x2A4) >> 28) & 1, k.bit28);
        TearDown();
        SetUp();
    }
}

TEST_F(HcuModeSetPathsTest, EcpDividerFollowsTheOption) {
    struct Case {
        uint32_t option;  // 0: not set (MT61's 17500)
        VslModeRecord mode;
        uint32_t bits;    // PLL 0x08 bits 8-9
    };
    // 1280 x 1024 runs at 10800, 640 x 480 at 2518; bit 9 is always cleared.
    const Case kCases[] = {
        {0, {0, 1280, 1024, 32, 60}, 0},
        {10000, {0, 1280, 1024, 32, 60}, 0x100},
        {10800, {0, 1280, 1024, 32, 60}, 0},  // not above it
        {10000, {0, 640, 480, 32, 60}, 0},
    };
    for (const Case& k : kCases) {
        SCOPED_TRACE(::testing::Message() << "option " << k.option << " width " << k.mode.width);
        Start();
        if (k.option) {
            SetDword("HCUOPTION_MaxECPFreq", k.option);
            Reenable(family::MT61);
        }
        board_->setPll(0x08, board_->pll(0x08) | 0x300);
        ASSERT_EQ(SetMode(0, k.mode, dtype::kCrt), 1u);
        EXPECT_EQ(board_->pll(0x08) & 0x300, k.bits);
        TearDown();
        SetUp();
    }
}

TEST_F(HcuModeSetPathsTest, ControlBitsAroundTheGeneralModeSet) {
    struct Case {
        const char* name;
        uint32_t familyCode, crtc;
        uint32_t extraCaps;
        bool offsetLatch;   // ChipCaps 0x100: bit 31 of 0x350 after a CRTC 0 mode
        bool displayClock;  // ChipCaps 0x80: PLL 0x09 bits 0-3 cleared
    };
    // 0x100 is IX1's with a panel-format-2 LCD; given here by hand.
    const Case kCases[] = {
        {"MT61 crtc 0", family::MT61, 0, 0, false, true},
        {"MT61 crtc 0 with 0x100", family::MT61, 0, 0x100, true, true},
        {"PZ2 crtc 0", family::PZ2, 0, 0, false, true},
        {"KT51 crtc 0", family::KT51, 0, 0, false, false},
        {"PZ2 crtc 1 with 0x100", family::PZ2, 1, 0x100, false, true},
    };
    for (const Case& k : kCases) {
        SCOPED_TRACE(k.name);
        Start(k.familyCode);
        context_.ChipCaps |= k.extraCaps;
        Poke(0x028, 0);
        Poke(0x284, 0xFFFFFFFF);
        Poke(0x27C, 0xC);
        Poke(0x058, 0xFF008000);
        Poke(0x054, 0);
        Poke(0x050, 1u << 26);
        Poke(0x3F8, 0);
        Poke(0x350, 0);
        board_->setPll(0x09, 0xF);
        board_->setPll(0x2E, 0xF);
        board_->setPll(0x2A, 0x2);
        board_->clearLog();
        ASSERT_EQ(SetMode(k.crtc, {0, 640, 480, 32, 60}, dtype::kCrt), 1u);
        EXPECT_EQ(Reg(0x028) & 0x4, 0x4u);  // two CRTCs
        EXPECT_EQ(Reg(0x284) & 0x4800000, 0u);
        EXPECT_EQ(Reg(0x27C) & 0xC, 0u);
        EXPECT_EQ(Reg(0x050) & (1u << 24), 1u << 24);
        const uint32_t displayClock = k.crtc == 0 ? 0x09 : 0x2E;
        EXPECT_EQ(board_->pll(displayClock) & 0xF, k.displayClock ? 0u : 0xFu);
        if (k.crtc == 0) {
            EXPECT_EQ(Reg(0x284) & 0x1040000, 0u);  // no panel on the first CRTC
            EXPECT_EQ(Reg(0x058), 0x100u);           // 0xFF008000 cleared, bit 8 set
            EXPECT_EQ(Reg(0x050) & (3u << 25), 1u << 25);  // enabled, requests on
            // Bit 10 of 0x054 brackets the programming.
            std::vector<uint32_t> extended = board_->writesTo(0x054 / 4);
            ASSERT_FALSE(extended.empty());
            EXPECT_NE(extended.front() & (1u << 10), 0u);
            EXPECT_EQ(Reg(0x054) & (1u << 10), 0u);
            EXPECT_EQ(Reg(0x350) >> 31, k.offsetLatch ? 1u : 0u);
        } else {
            EXPECT_EQ(Reg(0x3F8) & (1u << 23 | 1u << 25), 1u << 23 | 1u << 25);
            EXPECT_EQ(board_->pll(0x2A) & 0x2, 0u);  // out of its shut-down reset
            EXPECT_EQ(Reg(0x058), 0u);  // cleared for either CRTC, bit 8 only for the first
            EXPECT_TRUE(board_->writesTo(0x054 / 4).empty());
            EXPECT_EQ(Reg(0x350), 0u);
        }
        // The BIOS hears of the mode set last.
        const std::vector<vp::Int10Call>& calls = vp::Record().int10Log;
        ASSERT_FALSE(calls.empty());
        EXPECT_EQ(calls.back().eax & 0xFFFF, 0xA08Fu);
        EXPECT_EQ(calls.back().ebx & 0xFFFF, 0x8300u);
        TearDown();
        SetUp();
    }
}

TEST_F(HcuModeSetPathsTest, InterlaceBitForCrtAlwaysForCvOnlyWithTheCvCapability) {
    struct Case {
        const char* name;
        uint32_t f, entryTypes;
        bool cvCaps;  // ChipCaps 0x100000
        bool interlace;
    };
    // An interlaced 720 x 480 entry (flags 0x2) replaces the table's timing.
    const Case kCases[] = {
        {"cv, capability", dtype::kCv, dtype::kCv, true, true},
        {"cv, no capability", dtype::kCv, dtype::kCv, false, false},
        {"crt, no capability", dtype::kCrt, dtype::kCrt, false, true},
    };
    const VslCrtcTiming interlaced{0x2, 864, 720, 752, 32, 525, 480, 485, 5, 1361, 0, 0, 0, 0, {}};
    for (const Case& k : kCases) {
        SCOPED_TRACE(k.name);
        Start();
        if (!k.cvCaps) context_.ChipCaps &= ~0x100000u;
        Poke(0x050, 0x2);  // a stale interlace bit goes first
        std::vector<HcuDisplayTimingEntry> list = List(k.entryTypes, interlaced);
        ASSERT_EQ(SetMode(0, {0, 720, 480, 32, 60}, k.f, list.data()), 1u);
        EXPECT_EQ(Reg(0x200) & 0x3FF, 864u / 8 - 1);
        EXPECT_EQ((Reg(0x050) >> 1) & 1, k.interlace ? 1u : 0u);
        TearDown();
        SetUp();
    }
}

TEST_F(HcuModeSetPathsTest, DfpxClockDoubledOnChipsThatAskForIt) {
    struct Case {
        uint32_t f;
        bool doubling;  // ChipFlags 0x20
        uint32_t clock;
    };
    // The 1280 x 1024 panel's 10800, doubled for the DFPx on ChipFlags 0x20 chips only.
    const Case kCases[] = {{dtype::kDfpx, true, 21600}, {dtype::kDfpx, false, 10800}, {dtype::kDfp, true, 10800}};
    for (const Case& k : kCases) {
        SCOPED_TRACE(::testing::Message() << "types " << k.f << " doubling " << k.doubling);
        Start();
        if (k.doubling) context_.ChipFlags |= 0x20;
        Panel(1280, 1024, k.f == dtype::kDfpx ? dtype::kDfpx : dtype::kDfp);
        ASSERT_EQ(SetMode(0, {0, 1280, 1024, 32, 60}, k.f), 1u);
        uint32_t read[5] = {};
        ASSERT_EQ(object_.GetCrtcTimings(&context_, 0, nullptr, read), 1u);
        EXPECT_LE((read[4] > k.clock ? read[4] - k.clock : k.clock - read[4]) * 400, k.clock) << read[4];
        TearDown();
        SetUp();
    }
}

// KT51 with its TV workaround: a TV at 1024 x 768 on CRTC 1 halves the PLL
// of CRTC 0 when that one runs post divider 2 or 3 (1280 x 1024 at 10800:
// 35000 / 10800 leaves 3), and shutting CRTC 1 down brings the full clock back.
TEST_F(HcuModeSetPathsTest, SecondCrtcTvHalvesTheFirstPllUntilItShutsDown) {
    Start(family::KT51);
    SetDword("HCURULE_KT51TVPLLWA", 1);
    Reenable(family::KT51);
    ASSERT_EQ(context_.features & 0x80, 0x80u);
    auto clockNear = [&](uint32_t want) {
        uint32_t read[5] = {};
        EXPECT_EQ(object_.GetCrtcTimings(&context_, 0, nullptr, read), 1u);
        EXPECT_LE((read[4] > want ? read[4] - want : want - read[4]) * 400, want) << read[4];
    };
    ASSERT_EQ(SetMode(0, {0, 1280, 1024, 32, 60}, dtype::kCrt), 1u);
    ASSERT_EQ(context_.pllDividers[0].postDivider, 3u);
    EXPECT_EQ(context_.pllDividers[0].flags & kPllHalfClock, 0u);
    ASSERT_EQ(SetMode(1, {0, 1024, 768, 32, 60}, dtype::kTv), 1u);
    EXPECT_EQ(context_.pllDividers[0].flags & kPllHalfClock, kPllHalfClock);
    clockNear(10800);  // read back doubled
    // The PLL itself makes half: 2700 x fb / (rd x post) near 5400.
    const PllDividers& half = context_.pllDividers[0];
    EXPECT_EQ(board_->pll(0x07) & 0x7FF, half.feedbackDivider);
    const uint32_t made = 2700 * half.feedbackDivider / (half.referenceDivider * half.postDivider);
    EXPECT_LE((made > 5400 ? made - 5400 : 5400 - made) * 200, 5400u) << made;
    ASSERT_EQ(object_.SetModeExtended(&context_, 1, nullptr, 0, 0, 0, nullptr), 1u);
    EXPECT_EQ(context_.pllDividers[0].flags & kPllHalfClock, 0u);
    clockNear(10800);
}

class HcuLt40PanelTest : public HcuModeSetPathsTest {
protected:
    // LT40 with the LT40 form and the registry values `values`.
    void StartLt40(std::initializer_list<std::pair<const char*, uint32_t>> values = {}) {
        Start(family::LT40);
        SetDword("HCURULE_V9UseOriSetmode", 1);
        for (const auto& [name, value] : values) SetDword(name, value);
        Reenable(family::LT40);
        Panel(1280, 1024);
    }
};

// The LT40 form on a 1280 x 1024 DFP (built-in panel timing 1688/1280/1328/112,
// 1066/1024/1025/3, clock 10800, positive syncs).
TEST_F(HcuLt40PanelTest, DfpCases) {
    struct Want {
        uint32_t at, value;
    };
    struct Case {
        const char* name;
        const char* rule;  // nullptr: none
        VslModeRecord mode;
        uint32_t f;
        bool entry;
        VslCrtcTiming entryTiming;
        std::vector<Want> want;
    };
    const VslCrtcTiming wide = WithFlags(k1280x1024, 0x1C, 1696);
    const VslCrtcTiming wideOwn = WithFlags(k1280x1024, 0xC, 1696);
    const std::vector<Case> kCases = {
        // Native by flag: the mode's own built-in 1024 x 768 (1344/1024/1048/136,
        // 806/768/771/6, negative syncs); the DFP copies both sync words.
        {"native by flag", nullptr, {0, 1024, 768, 32, 60}, dtype::kDfp | 0x8000000, false, {},
         {{0x200, 0x007F00A7}, {0x204, 0x00910418}, {0x208, 0x02FF0325}, {0x20C, 0x00860302},
          {0x2C4, 0x00910418}, {0x2C8, 0x00860302}}},
        // Native by the DFP entry's size: the entry (1696 pixels: 211 characters),
        // polarities from the mode's own entry when it asks (0x10), else its own.
        {"native entry, table polarities", nullptr, {0, 1280, 1024, 32, 60}, dtype::kDfp, true, wide,
         {{0x200, 0x009F00D3}, {0x204, 0x000E0530}, {0x20C, 0x00030400}}},
        {"native entry, own polarities", nullptr, {0, 1280, 1024, 32, 60}, dtype::kDfp, true, wideOwn,
         {{0x200, 0x009F00D3}, {0x204, 0x008E0530}, {0x20C, 0x00830400}}},
        // Expansion: totals and sync starts shrink by 256 each way (1432, 1072;
        // 810, 769); the stretch registers take the mode's size with 0x8E000000;
        // features 0x4 and 0x8 set 0x27C bit 4 and clear 0xDBC's two fields.
        {"expanded", "HCURULE_RMXSupport", {0, 1024, 768, 32, 60}, dtype::kDfp | 0x20000000, false, {},
         {{0x200, 0x007F00B2}, {0x204, 0x000E0430}, {0x208, 0x02FF0329}, {0x20C, 0x00030300},
          {0x28C, 0x8E7F0000}, {0x290, 0x8E2FF000}, {0xDBC, 0xF000F000}}},
        // Auto-centre: the panel timing with the flat-panel centring registers.
        // 0x250: (1688 - 1280) / 8 = 51; 0x2C4/0x258: (1328 - 1280) / 8 = 6 in
        // bits 3-12, 14 in 16-21; 0x254: 1066 - 1024 = 42; 0x2C8/0x25C: 1025 - 1024
        // = 1 with width 3; 0x278: 159 and 1023; the CRTC shows 1024 x 768.
        {"auto-centred", "HCURULE_DfpAutoCenter", {0, 1024, 768, 32, 60}, dtype::kDfp, false, {},
         {{0x200, 0x007F00D2}, {0x204, 0x000E0530}, {0x208, 0x02FF0429}, {0x20C, 0x00030400},
          {0x250, 51}, {0x2C4, 0x000E0030}, {0x258, 0x000E0030}, {0x254, 42}, {0x2C8, 0x00030001},
          {0x25C, 0x00030001}, {0x278, 0x009F03FF}}},
    };
    for (const Case& k : kCases) {
        SCOPED_TRACE(k.name);
        if (k.rule) StartLt40({{k.rule, 1}});
        else StartLt40();
        ASSERT_EQ(context_.features & 0xC, 0xCu);
        Poke(0x284, 1u << 26);
        Poke(0x27C, 0xC | 0x10);
        Poke(0xDBC, 0xFFFFFFFF);
        std::vector<HcuDisplayTimingEntry> list = List(dtype::kDfp, k.entryTiming);
        ASSERT_EQ(SetMode(0, k.mode, k.f, k.entry ? list.data() : nullptr), 1u);
        for (const Want& r : k.want) EXPECT_EQ(Reg(r.at), r.value) << std::hex << r.at << " " << Reg(r.at);
        const bool centred = k.rule && std::string(k.rule) == "HCURULE_DfpAutoCenter";
        const bool expanded = k.rule && std::string(k.rule) == "HCURULE_RMXSupport";
        EXPECT_EQ((Reg(0x284) >> 26) & 1, centred ? 1u : 0u);
        EXPECT_EQ(Reg(0x27C) & 0xC, centred ? 0xCu : 0u);
        EXPECT_EQ(Reg(0x27C) & 0x10, expanded ? 0x10u : 0u);
        TearDown();
        SetUp();
    }
}

TEST_F(HcuLt40PanelTest, RestrictedTmdsClockOnlyForTheDfp) {
    struct Case {
        bool rule;
        uint32_t f;
        uint32_t clock;
    };
    // The panel's 10800 held to the 10000 the option gives, only with the rule and only for the DFP.
    const Case kCases[] = {{true, dtype::kDfp, 10000}, {true, dtype::kCrt, 10800}, {false, dtype::kDfp, 10800}};
    for (const Case& k : kCases) {
        SCOPED_TRACE(::testing::Message() << "rule " << k.rule << " types " << k.f);
        StartLt40({{"HCUOPTION_MaxTMDSFreq", 10000}, {"HCURULE_RestrictTMDSFreq", k.rule ? 1u : 0u}});
        EXPECT_EQ(context_.maxTmdsFrequency, k.rule ? 10000u : 16500u);
        ASSERT_EQ(SetMode(0, {0, 1280, 1024, 32, 60}, k.f), 1u);
        EXPECT_EQ(context_.crtc[0].timing.pixelClock, k.clock);
        TearDown();
        SetUp();
    }
}

TEST_F(HcuLt40PanelTest, CrtEntryReplacesTheTableForCvAndCrt) {
    struct Case {
        const char* name;
        uint32_t f, entryTypes;
        VslModeRecord mode;
        VslCrtcTiming entry;
        uint32_t hTotal;  // bits 0-9 of 0x200
        bool negative;    // bit 23 of 0x204
    };
    const VslCrtcTiming cv720{0, 880, 720, 752, 32, 525, 480, 485, 5, 2750, 0, 0, 0, 0, {}};
    const Case kCases[] = {
        // LT40 lacks the CV refresh capability: 720 x 480 at 60 is looked up
        // at 59, only in the built-in table (856 pixels, negative syncs).
        {"cv from the table", dtype::kCv, 0, {0, 720, 480, 32, 60}, cv720, 106, true},
        {"cv, crt entry", dtype::kCv, dtype::kCrt, {0, 720, 480, 32, 60}, cv720, 109, false},
        {"cv, crt entry with table polarities", dtype::kCv, dtype::kCrt, {0, 720, 480, 32, 60},
         WithFlags(cv720, 0x10, 880), 109, true},
        {"crt, crt entry", dtype::kCrt, dtype::kCrt, {0, 640, 480, 32, 60}, WithFlags(k640x480, 0, 808), 100, false},
        // An entry of type CRT and DFP is the DFP entry: the CRT keeps the table.
        {"crt, dfp entry", dtype::kCrt, dtype::kCrt | dtype::kDfp, {0, 640, 480, 32, 60},
         WithFlags(k640x480, 0, 808), 99, true},
    };
    for (const Case& k : kCases) {
        SCOPED_TRACE(k.name);
        StartLt40();
        std::vector<HcuDisplayTimingEntry> list = List(k.entryTypes, k.entry);
        ASSERT_EQ(SetMode(0, k.mode, k.f, k.entryTypes ? list.data() : nullptr), 1u);
        EXPECT_EQ(Reg(0x200) & 0x3FF, k.hTotal);
        EXPECT_EQ((Reg(0x204) >> 23) & 1, k.negative ? 1u : 0u);
        TearDown();
        SetUp();
    }
}

TEST_F(HcuLt40PanelTest, TvModesProgramTheirOwnPostDivider) {
    struct Case {
        const char* name;
        VslModeRecord mode;
        uint32_t f;
        uint32_t hSync;     // 0x204
        uint32_t dividers;  // PLL 0x07: feedback divider, post-divider code in bits 16-18
    };
    // The BIOS crystal is the adapter's: rd 12, output 12500-35000. 2518 takes
    // post 8 (20144), fb = rdiv(8 x 2518 x 12 x 1000, 2700) / 1000 = 89; 4000
    // takes post 8 (32000), fb 142. A TV programs post 3 (code 4) below 800
    // pixels, else 2 (code 1), and starts the sync 8 pixels later.
    const Case kCases[] = {
        {"crt 640", {0, 640, 480, 32, 60}, dtype::kCrt, 0x008C0290, 89 | 3u << 16},
        {"tv 640", {0, 640, 480, 32, 60}, dtype::kTv, 0x008C0298, 89 | 4u << 16},
        {"tv 800", {0, 800, 600, 32, 60}, dtype::kTv, 0x00100350, 142 | 1u << 16},
    };
    for (const Case& k : kCases) {
        SCOPED_TRACE(k.name);
        StartLt40();
        ASSERT_EQ(SetMode(0, k.mode, k.f), 1u);
        EXPECT_EQ(Reg(0x204), k.hSync) << std::hex << Reg(0x204);
        EXPECT_EQ(board_->pll(0x07) & 0x707FF, k.dividers) << std::hex << board_->pll(0x07);
        EXPECT_EQ(board_->pll(0x03) & 0x3FF, 12u);
        TearDown();
        SetUp();
    }
}

}  // namespace
}  // namespace hlxqm::testing
