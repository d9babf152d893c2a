// The controller object's timing sources: the fixed tables, the mode list it
// offers, the mode checks, and the lookups the display objects share.
#include <cstring>
#include <vector>

#include "miniport/displays/shared.h"
#include "miniport/hcu/timing.h"
#include "miniport/tests/hcu_object_fixture.h"
#include "platform/board/bios_builder.h"

namespace hlxqm::testing {
namespace {

struct TableRow {
    VslModeRecord mode;  // bits per pixel 0
    VslCrtcTiming timing;
};
// The rows every board's table must hold exactly.
const TableRow kExampleRows[] = {
    {{0, 640, 480, 0, 60}, {0xC, 800, 640, 656, 96, 525, 480, 490, 2, 2518, 1, 1, 8, 8, {0, 0}}},
    {{0, 1280, 1024, 0, 60}, {0, 1688, 1280, 1328, 112, 1066, 1024, 1025, 3, 10800, 0, 0, 0, 0, {0, 0}}},
    {{0x1081, 1920, 1080, 0, 30}, {0x2, 2432, 1920, 1984, 192, 1119, 1080, 1081, 3, 8164, 0, 0, 0, 0, {0, 0}}},
    {{0x4002, 320, 200, 0, 60}, {0x41, 400, 320, 336, 48, 524, 400, 457, 2, 1259, 0, 0, 0, 0, {0, 0}}},
};

bool sameTiming(const VslCrtcTiming& a, const VslCrtcTiming& b) {
    return std::memcmp(&a, &b, sizeof(a)) == 0;
}

// A panel-mode record, usable with flag 0x2, whose own timing is 1000 x 700
// in 1280 x 750 at 50 MHz (CRTC units: characters and lines minus 1).
platform::board::BiosPanelMode PanelRecord(uint16_t width, uint16_t height, uint8_t flags) {
    platform::board::BiosPanelMode m;
    m.width = width;
    m.height = height;
    m.flags = flags;
    m.timing.PixelClock = 5000;
    m.timing.HTotal = 159;      // 1280 pixels
    m.timing.HDisplay = 124;    // 1000 pixels
    m.timing.HSync = 130;
    m.timing.HSyncWidth = 12;
    m.timing.VTotal = 749 | 3 << 11;
    m.timing.VDisplay = 699;
    m.timing.VSyncStart = 705;
    return m;
}

class HcuTimingTest : public HcuObjectTest {
protected:
    // A board whose BIOS has an LCD table naming `records` (75 Hz panel modes).
    static platform::board::BoardConfig WithPanelRecords(std::vector<platform::board::BiosPanelMode> records) {
        platform::board::BoardConfig config = DefaultBoard();
        config.bios.hasLcdTable = true;
        config.bios.lcd.panelWidth = 1400;
        config.bios.lcd.panelHeight = 1050;
        config.bios.lcd.refreshCode = 0x40;  // the 75 Hz bit of the panel's rate set
        config.bios.lcd.modes = std::move(records);
        return config;
    }
    void EnableWith(uint32_t familyCode, uint32_t maxPllOutput) {
        platform::board::BoardConfig config = DefaultBoard();
        config.bios.maxPllOutput = maxPllOutput;
        EnableObject(config, familyCode, 128);
    }
    std::vector<VslModeRecord> List() {
        std::vector<VslModeRecord> out;
        VslModeRecord m{};
        for (uint32_t restart = 1; object_.EnumerateModes(&context_, restart, &m); restart = 0) out.push_back(m);
        return out;
    }
    static bool Has(const std::vector<VslModeRecord>& list, uint32_t w, uint32_t h, uint32_t r) {
        for (const VslModeRecord& m : list)
            if (m.width == w && m.height == h && m.refreshRate == r) return true;
        return false;
    }
};

TEST_F(HcuTimingTest, ExampleRowsAndTheirCrtcForm) {
    ASSERT_EQ(Load(), 0u);
    for (const TableRow& row : kExampleRows) {
        SCOPED_TRACE(row.mode.width * 10000 + row.mode.height);
        const HcuBuiltInMode* e =
            hooks_->findTableEntry(hooks_->builtInModes, row.mode.width, row.mode.height, row.mode.refreshRate);
        ASSERT_NE(e, nullptr);
        EXPECT_TRUE(sameTiming(e->timing, row.timing));
        EXPECT_EQ(e->mode.flags, row.mode.flags);
        EXPECT_EQ(e->mode.bitsPerPixel, 0u);
        const VslCrtcTiming* shared = hooks_->findBuiltInTiming(&row.mode);
        EXPECT_EQ(shared, &e->timing);
    }
    // 640 x 480 at 60 in CRTC units: 800/8-1, 640/8-1, 656/8, 96/8;
    // 525-1, 480-1, 490-1, 2; border word 2 -> horizontal A, word 4 -> vertical A.
    HcuCrtcTiming t = HcuConvertTableTiming(kExampleRows[0].timing);
    EXPECT_EQ(t.hTotal, 99);
    EXPECT_EQ(t.hDisplay, 79);
    EXPECT_EQ(t.hSyncStart, 82);
    EXPECT_EQ(t.hSyncWidth, 12);
    EXPECT_EQ(t.vTotal, 524);
    EXPECT_EQ(t.vDisplay, 479);
    EXPECT_EQ(t.vSyncStart, 489);
    EXPECT_EQ(t.vSyncWidth, 2);
    EXPECT_EQ(HcuTimingToVsl(t).hTotal, 800);
    EXPECT_EQ(HcuTimingToVsl(t).vSyncStart, 490);
}

// Sizes and entry counts of the four tables, each ended by width 0, and the
// modes the component-video tables name.
TEST_F(HcuTimingTest, TableCountsEndsAndComponentVideoModes) {
    ASSERT_EQ(Load(), 0u);
    struct Table {
        const HcuBuiltInMode* entries;
        uint32_t count;
    };
    for (Table t : {Table{hooks_->builtInModes, 240}, Table{hooks_->tvModes, 14}, Table{hooks_->cvModes, 15},
                    Table{hooks_->cvCentredModes, 10}}) {
        for (uint32_t i = 0; i < t.count; ++i) {
            EXPECT_NE(t.entries[i].mode.width, 0u) << i;
            EXPECT_GT(t.entries[i].timing.hTotal, t.entries[i].timing.hActive) << i;
            EXPECT_GT(t.entries[i].timing.vTotal, t.entries[i].timing.vActive) << i;
        }
        EXPECT_EQ(t.entries[t.count].mode.width, 0u);
    }
    VslModeRecord modes[16] = {};
    ASSERT_EQ(hooks_->listCvModes(modes, 16), 15u);
    EXPECT_EQ(hooks_->listCvModes(modes, 4), 4u);
    ASSERT_EQ(hooks_->listCvModes(modes, 16), 15u);
    for (const VslModeRecord& m : std::vector<VslModeRecord>(modes, modes + 15))
        EXPECT_EQ(m.flags, m.refreshRate == 30 ? 0x1181u : 0x180u) << m.width << "x" << m.height;
    ASSERT_EQ(hooks_->listCvCentredModes(modes, 16), 10u);
    VslCrtcTiming t{};
    VslModeRecord full{0, 1920, 1080, 32, 30}, small{0, 640, 480, 32, 60}, none{0, 1920, 1080, 32, 60};
    ASSERT_EQ(hooks_->findCvCentredTiming(&full, &t), 1u);
    EXPECT_EQ(t.hActive, 1681);
    EXPECT_EQ(t.vActive, 950);
    ASSERT_EQ(hooks_->findCvCentredTiming(&small, &t), 1u);
    EXPECT_EQ(t.hActive, 576);
    EXPECT_EQ(t.vActive, 432);
    ASSERT_EQ(hooks_->findCvTiming(&small, &t), 1u);
    EXPECT_EQ(t.hActive, 640);
    t = VslCrtcTiming{};
    EXPECT_EQ(hooks_->findCvTiming(&none, &t), 0u);
    EXPECT_EQ(t.hTotal, 0);
}

TEST_F(HcuTimingTest, IsModeInTableAtEveryDepthBut24) {
    EnableWith(family::MT61, 35000);
    struct Case {
        VslModeRecord mode;
        uint32_t inTable;
    } cases[] = {
        {{0, 1280, 1024, 32, 60}, 1}, {{0, 1280, 1024, 24, 60}, 0}, {{0, 1280, 1024, 16, 61}, 0},
        {{0, 720, 480, 8, 59}, 1},    {{0, 1000, 700, 8, 60}, 0},
    };
    for (const Case& k : cases)
        EXPECT_EQ(object_.IsModeInTable(&context_, 0, &k.mode, nullptr), k.inTable) << k.mode.width;
}


// The list: every entry three times (8, 16, 32 bpp) in table order; entries
// faster than the BIOS maximum left out; on chips that list flag 0x1000
// entries only for a BIOS panel mode (IX1), those without one left out.
// The built-in table holds 7 flag-0x1000 (interlaced) entries, all below
// 82 MHz; 11 entries run above 350 MHz and 55 above 235 MHz.
TEST_F(HcuTimingTest, ListSkipsFastEntriesAndPanelOnlyEntriesWithoutARecord) {
    struct Case {
        const char* name;
        uint32_t family;
        uint32_t maxClock;
        bool lcd;
        uint32_t count;
        bool interlacedXga, interlacedSxga;
    } cases[] = {
        // 240 - 11 entries; MT61 lists flag 0x1000 entries as they are.
        {"MT61 at 350 MHz", family::MT61, 35000, false, 229 * 3, true, true},
        // 240 - 55 entries above 235 MHz.
        {"MT61 at 235 MHz", family::MT61, 23500, false, 185 * 3, true, true},
        {"IX1 without a panel table", family::IX1, 35000, false, 222 * 3, false, false},
        // The 1024 x 768 record is usable, the 1280 x 1024 one is not.
        {"IX1 with a 1024 x 768 panel mode", family::IX1, 35000, true, 223 * 3, true, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        platform::board::BoardConfig config =
            k.lcd ? WithPanelRecords({PanelRecord(1024, 768, 0x2), PanelRecord(1280, 1024, 0x0)}) : DefaultBoard();
        config.bios.maxPllOutput = k.maxClock;
        EnableObject(config, k.family, 128);
        std::vector<VslModeRecord> list = List();
        EXPECT_EQ(list.size(), k.count);
        EXPECT_EQ(Has(list, 1024, 768, 43), k.interlacedXga);
        EXPECT_EQ(Has(list, 1280, 1024, 43), k.interlacedSxga);
        // The first entry, 320 x 200 at 60, at each depth before the next entry.
        ASSERT_GE(list.size(), 4u);
        constexpr uint32_t kDepths[] = {8, 16, 32};
        for (uint32_t i = 0; i < 3; ++i) {
            EXPECT_EQ(list[i].width, 320u);
            EXPECT_EQ(list[i].refreshRate, 60u);
            EXPECT_EQ(list[i].bitsPerPixel, kDepths[i]);
        }
        EXPECT_EQ(list[3].refreshRate, 75u);
        // A restart begins again at the first entry.
        VslModeRecord m{};
        ASSERT_EQ(object_.EnumerateModes(&context_, 1, &m), 1u);
        EXPECT_EQ(m.bitsPerPixel, 8u);
        EXPECT_EQ(m.width, 320u);
        vp::Unload();
        platform::board::RemoveBoard();
    }
}

// Validation: the depth and width first, then the walk of the display
// timing list, whose first entry of another type answers at once.
TEST_F(HcuTimingTest, ValidationWalksTheDisplayTimingList) {
    EnableWith(family::MT61, 35000);
    constexpr VslCrtcTiming kSxga{0, 1688, 1280, 1328, 112, 1066, 1024, 1025, 3, 10800, 0, 0, 0, 0, {0, 0}};
    auto with = [](VslCrtcTiming t, auto edit) {
        edit(t);
        return t;
    };
    struct Entry {
        uint32_t types;
        VslCrtcTiming timing;
    };
    struct Case {
        const char* name;
        uint32_t bpp, features, reference;
        std::vector<Entry> list;  // empty: no list
        uint32_t answer;
    };
    const VslCrtcTiming fast = with(kSxga, [](VslCrtcTiming& t) { t.pixelClock = 35001; });
    const Case cases[] = {
        {"24 bpp", 24, 0, 2700, {}, 0},
        {"15 bpp", 15, 0, 2700, {}, 0},
        {"32 bpp without a list", 32, 0, 2700, {}, 1},
        {"8 bpp, CRT timing", 8, 0, 2700, {{dtype::kCrt, kSxga}}, 1},
        {"CRT at the maximum clock", 16, 0, 2700,
         {{dtype::kCrt, with(kSxga, [](VslCrtcTiming& t) { t.pixelClock = 35000; })}}, 1},
        {"CRT above the maximum clock", 16, 0, 2700, {{dtype::kCrt, fast}}, 0},
        {"DFP total of 8199 characters' pixels", 32, 0, 2700,
         {{dtype::kDfp, with(kSxga, [](VslCrtcTiming& t) { t.hTotal = 8199; })}}, 1},
        {"DFP total of 8200", 32, 0, 2700, {{dtype::kDfp, with(kSxga, [](VslCrtcTiming& t) { t.hTotal = 8200; })}},
         0},
        {"vertical total of 4096", 32, 0, 2700,
         {{dtype::kCrt, with(kSxga, [](VslCrtcTiming& t) { t.vTotal = 4096; })}}, 1},
        {"vertical total of 4097", 32, 0, 2700,
         {{dtype::kCrt, with(kSxga, [](VslCrtcTiming& t) { t.vTotal = 4097; })}}, 0},
        {"CRT entry without a vertical display", 32, 0, 2700,
         {{dtype::kCrt, with(kSxga, [](VslCrtcTiming& t) { t.vActive = 0; })}}, 0},
        {"a CRT checked after a good DFP", 32, 0, 2700, {{dtype::kDfp, kSxga}, {dtype::kCrt, fast}}, 0},
        {"an LCD within the clock answers before a bad CRT", 32, 0, 2700,
         {{dtype::kLcd, kSxga}, {dtype::kCrt, fast}}, 1},
        {"a complete TV timing above the clock", 32, 0, 2700, {{dtype::kTv, fast}}, 0},
        {"an empty entry ends the walk", 32, 0, 2700, {{0, VslCrtcTiming{}}, {dtype::kCrt, fast}}, 1},
        {"another crystal limits the clock to 235 MHz", 32, 0, 1432,
         {{dtype::kCrt, with(kSxga, [](VslCrtcTiming& t) { t.pixelClock = 23501; })}}, 0},
        {"235 MHz itself on that crystal", 32, 0, 1432,
         {{dtype::kCrt, with(kSxga, [](VslCrtcTiming& t) { t.pixelClock = 23500; })}}, 1},
        {"2048 wide with the width limit", 32, 0x1, 2700,
         {{dtype::kCrt, with(kSxga, [](VslCrtcTiming& t) { t.hActive = 2048; })}}, 1},
        {"a 2056-pixel CRT line with the width limit", 32, 0x1, 2700,
         {{dtype::kCrt, with(kSxga, [](VslCrtcTiming& t) { t.hActive = 2056; })}}, 0},
        {"a 2056-pixel line without it", 32, 0, 2700,
         {{dtype::kCrt, with(kSxga, [](VslCrtcTiming& t) { t.hActive = 2056; })}}, 1},
    };
    const uint32_t features = context_.features;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        context_.features = features | k.features;
        context_.adapter.referenceFrequency = k.reference;
        HcuDisplayTimingEntry list[kHcuDisplayTimingEntries] = {};
        for (size_t i = 0; i < k.list.size(); ++i) {
            list[i].displayTypes = k.list[i].types;
            list[i].timing = k.list[i].timing;
        }
        VslModeRecord mode{0, 1280, 1024, k.bpp, 60};
        EXPECT_EQ(object_.ValidateMode(&context_, 0, &mode, k.list.empty() ? nullptr : list), k.answer);
    }
    // The width limit refuses a wide mode before any list is looked at.
    context_.features = features | 0x1;
    VslModeRecord wide{0, 2560, 1024, 32, 60}, widest{0, 2048, 1536, 32, 60};
    EXPECT_EQ(object_.ValidateMode(&context_, 0, &wide, nullptr), 0u);
    EXPECT_EQ(object_.ValidateMode(&context_, 0, &widest, nullptr), 1u);
    context_.features = features;
    EXPECT_EQ(object_.ValidateMode(&context_, 0, &wide, nullptr), 1u);
}

// A mode's load comes from the caller's timing, else the built-in entry,
// else (flag 0x8000) the BIOS panel-mode timing; two-CRTC chips add 36.
TEST_F(HcuTimingTest, ModeLoadFallsBackToTheBiosPanelTiming) {
    EnableObject(WithPanelRecords({PanelRecord(1000, 700, 0x2)}), family::IX1, 128);
    constexpr VslCrtcTiming kXga{0xC, 1344, 1024, 1048, 136, 806, 768, 771, 6, 6500, 0, 0, 0, 0, {0, 0}};
    struct Case {
        const char* name;
        VslModeRecord mode;
        const VslCrtcTiming* timing;
        uint32_t answer, whole;
    } cases[] = {
        // d = 124, t = 159, p = 5000: ((124 x 32 / 64 x 8 + 36) / 159 x 5000) / 100 = 167.3.
        {"BIOS panel mode", {0x8000, 1000, 700, 32, 75}, nullptr, 1, 167},
        {"no table entry and no flag", {0, 1000, 700, 32, 75}, nullptr, 0, 0},
        // d = 127, t = 167, p = 6500: (544 / 167 x 6500) / 100 = 211.7.
        {"the caller's timing", {0x8000, 1000, 700, 32, 75}, &kXga, 1, 211},
        {"the built-in 1024 x 768 at 60", {0, 1024, 768, 32, 60}, nullptr, 1, 211},
    };
    ASSERT_NE(object_.GetModeBandwidth, nullptr);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        HcuFixed out{7, 7};
        EXPECT_EQ(object_.GetModeBandwidth(&context_, &k.mode, k.timing, &out), k.answer);
        EXPECT_EQ(out.whole, k.answer ? k.whole : 7u);
    }
    // The fetched timing is the BIOS record's in pixels and lines.
    VslModeRecord panel{0x8000, 1000, 700, 32, 75};
    VslCrtcTiming t{};
    ASSERT_EQ(object_.GetModeTiming(&context_, &panel, &t), 1u);
    EXPECT_EQ(t.hTotal, 1280);
    EXPECT_EQ(t.hActive, 1000);
    EXPECT_EQ(t.vTotal, 750);
    EXPECT_EQ(t.vActive, 700);
    EXPECT_EQ(t.vSyncWidth, 3);
    EXPECT_EQ(t.pixelClock, 5000);
}

// Panel fitting for the DFP: the panel's own timing for a mode of its size,
// centring with borders or expansion for a smaller one.
TEST_F(HcuTimingTest, PanelFittingCentresOrExpandsASmallerMode) {
    EnableWith(family::MT61, 35000);
    struct Case {
        const char* name;
        VslModeRecord mode;
        uint32_t flags, flagsAfter;
        HcuCrtcTiming want;
    } cases[] = {
        // 1280 x 1024 at 60: 1688/1280/1328/112, 1066/1024/1025/3 in CRTC units.
        {"mode equal to the panel",
         {0, 1280, 1024, 32, 60},
         dtype::kDfp | dflag::kExpand,
         dtype::kDfp,
         {0, 210, 159, 166, 0, 14, 1065, 1023, 1024, 3, 10800, 0, 0, 0, 0, {}, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        // H = 160, I = 128, O = 16; n = 767, R = (1024 - 767 - 1) / 2 = 128.
        {"centred",
         {0, 1024, 768, 32, 60},
         dtype::kDfp,
         dtype::kDfp,
         {0, 210, 127, 150, 0, 14, 1065, 767, 896, 3, 10800, 16, 16, 128, 128, {}, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        // The mode's width inside the panel's line: (1688 - 1280 + 1024) / 8 - 1 and so on.
        {"expanded",
         {0, 1024, 768, 32, 60},
         dtype::kDfp | dflag::kExpand,
         dtype::kDfp | dflag::kExpand,
         {0, 178, 127, 134, 0, 14, 809, 767, 768, 3, 10800, 0, 0, 0, 0, {}, 0, 0, 0, 0, 0, 0, 0, 1280, 1024}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        uint32_t flags = k.flags;
        HcuCrtcTiming t{};
        ASSERT_EQ(hooks_->fitPanelTiming(&context_, &k.mode, 1280, 1024, &flags, dtype::kDfp, nullptr, &t), 1u);
        EXPECT_EQ(std::memcmp(&t, &k.want, sizeof(t)), 0)
            << t.hTotal << " " << t.hDisplay << " " << t.hSyncStart << " " << t.vTotal << " " << t.vDisplay << " "
            << t.vSyncStart << " " << int(t.hBorderA) << " " << t.vBorderA << " " << t.expansionWidth;
        EXPECT_EQ(flags, k.flagsAfter);
    }
    // A mode larger than the panel both ways has no timing.
    uint32_t flags = dtype::kDfp;
    HcuCrtcTiming t{};
    VslModeRecord big{0, 1600, 1200, 32, 60};
    EXPECT_EQ(hooks_->fitPanelTiming(&context_, &big, 1280, 1024, &flags, dtype::kDfp, nullptr, &t), 0u);
}

// 1600 x 1200 at 60 (16200: 2160 x 1250 at 60.0 Hz) on a transmitter that
// stops at 14000, with each of the three reductions.
TEST_F(HcuTimingTest, EachTmdsReductionBringsTheClockUnderTheTransmittersLimit) {
    EnableWith(family::MT61, 35000);
    context_.tmdsMinima[0] = HcuTmdsMinima{14000, 48, 80, 32, 160, 3, 6, 4, 35, 500};
    struct Case {
        const char* name;
        uint32_t rules;
        uint16_t hTotal, hSyncStart, hSyncWidth, vTotal, vSyncStart, clock;
    } cases[] = {
        // rmax = 14000 x 100000 / 2700000 = 518 tenths; 2700000 x 518 / 100000.
        {"reduce refresh", 0x200000, 269, 208, 24, 1249, 1200, 13986},
        // h: min(1664, 1648), min(192, 32), min(2160, 1760); v: min(1201, 1203), 3, min(1250, 1235).
        {"minimum timing with blanking", 0x400000 | 0x100000, 219, 206, 4, 1234, 1200, 13041},
        // 8 pixels a pass until 1864 x 1250 x 60 fits 140 MHz; the sync narrows to 32, then
        // moves forward while the front porch is above 48.
        {"reduce blanking", 0x100000, 232, 206, 4, 1249, 1200, 13980},
    };
    VslModeRecord m{0, 1600, 1200, 32, 60};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        context_.rules = (context_.rules & ~0x3F00000u) | k.rules;
        uint32_t flags = dtype::kDfp;
        HcuCrtcTiming t{};
        ASSERT_EQ(hooks_->fitPanelTiming(&context_, &m, 1600, 1200, &flags, dtype::kDfp, nullptr, &t), 1u);
        EXPECT_EQ(t.hTotal, k.hTotal);
        EXPECT_EQ(t.hSyncStart, k.hSyncStart);
        EXPECT_EQ(t.hSyncWidth, k.hSyncWidth);
        EXPECT_EQ(t.vTotal, k.vTotal);
        EXPECT_EQ(t.vSyncStart, k.vSyncStart);
        EXPECT_EQ(t.pixelClock, k.clock);
        EXPECT_LE(t.pixelClock, 14000);
    }
    // The external transmitter's minima and rules are separate: the internal
    // rules leave a DFPx timing alone.
    context_.rules = (context_.rules & ~0x3F00000u) | 0x200000;
    uint32_t flags = dtype::kDfpx;
    HcuCrtcTiming t{};
    ASSERT_EQ(hooks_->fitPanelTiming(&context_, &m, 1600, 1200, &flags, dtype::kDfpx, nullptr, &t), 1u);
    EXPECT_EQ(t.pixelClock, 16200);
}

}  // namespace
}  // namespace hlxqm::testing
