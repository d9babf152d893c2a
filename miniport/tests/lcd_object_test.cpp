// The notebook-panel object: which boards have one, the lid, the panel's
// power sequence with its delays (or the video BIOS), its modes, timings and
// refresh rates from the BIOS panel table, and its DDC wiring.
#include <cstring>
#include <functional>
#include <vector>

#include "miniport/displays/shared.h"
#include "miniport/tests/vsl_fixture.h"
#include "platform/board/bios_builder.h"
#include "platform/board/edid_builder.h"

namespace hlxqm::testing {
namespace {

constexpr uint32_t kMt61 = 44, kPz1 = 7, kPz2 = 43, kIx1 = 22, kLt44 = 23;

struct Asked {
    std::vector<TimingAdjustmentRecord> records;
};
uint32_t record(void* vsl, uint32_t, const TimingAdjustmentRecord* r) {
    static_cast<Asked*>(vsl)->records.push_back(*r);
    return 1;
}

// A panel-mode entry with the panel object's raw timing fields.
platform::board::BiosPanelMode Entry(uint16_t w, uint16_t h, uint8_t flags, uint16_t clock = 6500) {
    platform::board::BiosPanelMode m;
    m.width = w;
    m.height = h;
    m.flags = flags;
    m.pixelClock = clock;
    return m;
}

// A 1024 x 768 LVDS panel, native 75 Hz (panel type: bit 3 and high nibble 4
// give code 2 + 4 = 6), accepting 60, 70, 72 and 75 Hz (codes 2, 4, 5, 6).
platform::board::BoardConfig PanelBoard(const std::function<void(platform::board::BiosSpec&)>& change = {}) {
    auto config = BoardWithOutputs(dtype::kCrt | dtype::kLcd, 0);
    auto& b = config.bios;
    b.hasLcdTable = true;
    b.lcd.panelWidth = 1024;
    b.lcd.panelHeight = 768;
    b.lcd.panelDataHigh = 0x74;
    b.lcd.refreshCode = 0x49;
    b.lcd.panelControl = 6500;  // the link clock
    auto vga = Entry(640, 480, 0x2, 2518);
    vga.hTotal = 99, vga.hDisplayEnd = 79, vga.hSyncStart = 82, vga.hSyncWidth = 12;
    vga.vTotal = 524, vga.vDisplayEnd = 479, vga.vSync = 2 << 11 | 489;
    b.lcd.modes = {vga, Entry(800, 600, 0x0), Entry(320, 400, 0x2, 1259), Entry(1024, 768, 0x2, 7875)};
    if (change) change(b);
    return config;
}

class LcdObjectTest : public VslTest {
protected:
    DisplayEnableFn Lcd() { return reinterpret_cast<DisplayEnableFn>(const_cast<void*>(hooks_->displayEnables[1])); }
    HcuAdapterRecord Adapter(uint32_t family = kPz2, uint32_t device = 0x6D37) {
        AdapterResourceRecord r{};
        hooks_->getAdapterResourceInfo(Handle(), &r);
        HcuAdapterRecord a{};
        a.chipFamily = family;
        a.deviceId = device;
        a.revision = 2;
        a.registers = r.registers;
        a.rom = r.romImage;
        a.romLength = r.romLength;
        a.biosTable = r.biosTable;
        return a;
    }
    uint32_t Enable(uint32_t family = kPz2, uint32_t device = 0x6D37) {
        context_ = DisplayContext{};
        object_ = VslDisplayObject{};
        object_.Size = kDisplayObjectStamp;
        const HcuAdapterRecord a = Adapter(family, device);
        return Lcd()(Handle(), &context_, &a, &object_);
    }
    void Forget(std::initializer_list<const char*> names) {
        for (const char* n : names) platform::RegistryDeleteValue(HKEY_LOCAL_MACHINE, DeviceKey(), n);
    }
    DisplayContext* c() { return &context_; }
    VslDisplayObject& o() { return object_; }
    uint32_t Reg(uint32_t byteOffset) { return board_->peekRegister(byteOffset / 4); }
    void Poke(uint32_t byteOffset, uint32_t v) { board_->pokeRegister(byteOffset / 4, v); }

    DisplayContext context_{};
    VslDisplayObject object_{};
};

TEST_F(LcdObjectTest, OnlyPanelFamiliesWithAFittedPanelHaveOne) {
    struct Case {
        const char* what;
        uint32_t family, device;
        bool fitted;
        uint32_t result;
    };
    const Case kCases[] = {
        {"PZ2", kPz2, 0x6D37, true, 1}, {"PZ1", kPz1, 0x1234, true, 1},   {"IX1", kIx1, 0x1234, true, 1},
        {"LT44 on its panel board", kLt44, 0x6D37, true, 1},             {"LT44 elsewhere", kLt44, 0x6D36, true, 0},
        {"MT61", kMt61, 0x6D37, true, 0},                                {"no panel fitted", kPz2, 0x6D37, false, 0},
    };
    for (const Case& k : kCases) {
        SCOPED_TRACE(k.what);
        auto config = PanelBoard();
        if (!k.fitted) config.outputsFitted = dtype::kCrt;
        ASSERT_EQ(Load(config), 0u);
        EXPECT_EQ(Enable(k.family, k.device), k.result);
        if (!k.result) continue;
        EXPECT_STREQ(o().DisplayObjectName, "V9 LCD");
        EXPECT_EQ(o().DisplayType, dtype::kLcd);
        EXPECT_EQ(o().DefaultRefreshRate, 75u);
        EXPECT_NE(o().DisplayProperties & dprop::kDetectAfterEdid, 0u);
        EXPECT_EQ(o().DisplayOperationMask & (dispop::kGetRefreshRates | dispop::kSetRefreshRate),
                  dispop::kGetRefreshRates | dispop::kSetRefreshRate);
    }
}

TEST_F(LcdObjectTest, TheLidDecidesDetectionAndCanHoldThePanelOff) {
    for (bool closed : {false, true}) {
        SCOPED_TRACE(closed);
        auto config = PanelBoard();
        config.lidClosed = closed;
        ASSERT_EQ(Load(config), 0u);
        Forget({"V9LCD_FOLLOWLIDSTATE"});
        ASSERT_EQ(Enable(), 1u);
        platform::vport::Record().int10Log.clear();
        EXPECT_EQ(o().DetectDisplay(c()), closed ? 0u : 1u);
        const auto& log = platform::vport::Record().int10Log;
        ASSERT_EQ(log.size(), 1u);
        EXPECT_EQ(log[0].eax & 0xFFFF, 0xA08Fu);
        EXPECT_EQ(log[0].ebx & 0xFFFF, 0x0700u);
        // Without the rule the panel is powered whatever the lid.
        ASSERT_EQ(o().EnableOutput(c(), 0), 1u);
        EXPECT_EQ(Reg(0x2D0) & 0x1, 0x1u);
        ASSERT_EQ(o().DisableOutput(c(), 0), 1u);
        SetDword("V9LCD_FOLLOWLIDSTATE", 1);
        ASSERT_EQ(Enable(), 1u);
        ASSERT_EQ(o().EnableOutput(c(), 0), 1u);
        EXPECT_EQ(Reg(0x2D0) & 0x1, closed ? 0u : 0x1u);
        ASSERT_EQ(o().DisableOutput(c(), 0), 1u);
        ASSERT_EQ(o().SetPowerState(c(), 1), 1u);
        EXPECT_EQ(Reg(0x2D0) & 0x1, closed ? 0u : 0x1u);
    }
    // The lid moves under a running driver: the next detection sees it.
    ASSERT_EQ(Load(PanelBoard()), 0u);
    ASSERT_EQ(Enable(), 1u);
    EXPECT_EQ(o().DetectDisplay(c()), 1u);
    board_->setLid(true);
    EXPECT_EQ(o().DetectDisplay(c()), 0u);
}

TEST_F(LcdObjectTest, PanelModesComeFromTheUsableEntriesAtTheSetsRates) {
    ASSERT_EQ(Load(PanelBoard()), 0u);
    ASSERT_EQ(Enable(), 1u);
    struct Case {
        VslModeRecord mode;
        uint32_t supported;
    };
    const Case kCases[] = {
        {{0, 640, 480, 32, 60}, 1},    {{0, 640, 480, 32, 85}, 0},   // 85 Hz is not in the set
        {{0, 800, 600, 32, 60}, 0},                                   // its entry is not usable
        {{0, 320, 200, 8, 72}, 1},                                    // matched against 400 lines
        {{0, 1024, 768, 32, 75}, 1},   {{0, 1280, 1024, 32, 60}, 0},  // larger than the panel
    };
    for (const Case& k : kCases) {
        SCOPED_TRACE(k.mode.width * 10000 + k.mode.refreshRate);
        EXPECT_EQ(o().IsModeSupported(c(), &k.mode, 0), k.supported);
    }
    VslModeRecord modes[25] = {};
    ASSERT_EQ(o().GetDisplayModes(c(), modes, 25), 4u);
    const VslModeRecord kExpected[4] = {
        {0, 1024, 768, 0, 75}, {0x8000, 640, 480, 0, 75}, {0x9000, 320, 200, 0, 75}, {0x8000, 1024, 768, 0, 75}};
    for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(std::memcmp(&modes[i], &kExpected[i], sizeof(VslModeRecord)), 0) << i;
    EXPECT_EQ(o().GetDisplayModes(c(), modes, 2), 2u);
    // The timing of the 640 x 480 entry, characters and lines as stored.
    VslCrtcTiming t{};
    const VslModeRecord vga{0, 640, 480, 32, 60};
    ASSERT_EQ(o().GetDisplayModeTiming(c(), &vga, &t), 1u);
    const VslCrtcTiming kVga{0, 800, 640, 656, 96, 525, 480, 490, 2, 2518, 0, 0, 0, 0, {0, 0}};
    EXPECT_EQ(std::memcmp(&t, &kVga, sizeof(t)), 0);
    const VslModeRecord svga{0, 800, 600, 32, 60};
    EXPECT_EQ(o().GetDisplayModeTiming(c(), &svga, &t), 0u);
    // Capacity 3 on 60/70/72/75 with native 75.
    uint32_t rates[8] = {};
    ASSERT_EQ(o().GetRefreshRates(c(), rates, 3), 3u);
    EXPECT_EQ(rates[1], 75u);
    EXPECT_EQ(rates[2], 3u);
    EXPECT_EQ(rates[3], 60u);
    EXPECT_EQ(rates[4], 70u);
    EXPECT_EQ(rates[5], 72u);

    // A 60 Hz-native panel reports its native mode only; with one rate it switches none.
    ASSERT_EQ(Load(PanelBoard([](auto& b) {
                  b.lcd.refreshCode = 0x21;  // code 2: 60 Hz
                  b.lcd.panelDataHigh = 0x4;
              })),
              0u);
    ASSERT_EQ(Enable(), 1u);
    EXPECT_EQ(o().DefaultRefreshRate, 60u);
    ASSERT_EQ(o().GetDisplayModes(c(), modes, 25), 1u);
    EXPECT_EQ(modes[0].width, 1024u);
    EXPECT_EQ(o().GetRefreshRates, nullptr);
}

TEST_F(LcdObjectTest, PanelTablesPastTheImageEndAreMissing) {
    // The image is 16 blocks: a panel-mode entry, then the panel table, named in its last bytes.
    for (int which : {0, 1}) {
        SCOPED_TRACE(which);
        auto config = PanelBoard();
        auto image = platform::board::BuildBiosImage([&] {
            auto b = config.bios;
            b.connectorItems = platform::board::ConnectorItemsFor(config.outputsFitted);
            return b;
        }());
        const uint32_t end = 16 * 512;
        if (which == 0) image.patch16(image.lcdTable + 64, end - 20);
        else image.patch16(image.table + 64, end - 60);
        config.romOverride = true;
        config.romImage = image.bytes;
        ASSERT_EQ(Load(config), 0u);
        ASSERT_EQ(Enable(), 1u);
        const VslModeRecord vga{0, 640, 480, 32, 60};
        EXPECT_EQ(o().IsModeSupported(c(), &vga, 0), 0u);
        VslModeRecord modes[25] = {};
        EXPECT_EQ(o().GetDisplayModes(c(), modes, 25), 0u);
        // Without a panel table the panel is described by zeros: 50 Hz native.
        if (which == 1) {
            EXPECT_EQ(o().DefaultRefreshRate, 50u);
        }
    }
}

TEST_F(LcdObjectTest, ThePanelPowerSequenceKeepsItsDelays) {
    struct Case {
        const char* what;
        uint16_t offDelay;
        uint64_t offMicroseconds;
    };
    const Case kCases[] = {{"a power-off delay of 0 is 200 ms", 0, 200000}, {"30 ms", 30, 30000}};
    for (const Case& k : kCases) {
        SCOPED_TRACE(k.what);
        ASSERT_EQ(Load(PanelBoard([&](auto& b) {
                      b.lcd.panelOptions = 0x28;  // the power pulse and the backlight delay
                      b.lcd.powerSequenceDelay = k.offDelay;
                  })),
                  0u);
        ASSERT_EQ(Enable(), 1u);
        for (uint32_t r : {0x2D0u, 0x2D4u, 0x2ECu}) Poke(r, 0);
        Poke(0x28C, 0x02000000), Poke(0x050, 0xF00);
        board_->setPll(8, 0);
        uint64_t t0 = board_->now();
        ASSERT_EQ(o().EnableOutput(c(), 0), 1u);
        // Panel power (bits 0 and 7) and backlight (bit 19) on controller 0.
        EXPECT_EQ(Reg(0x2D0), 0x80081u);
        // Controller 0, first register set: bits 2 and 5 clear, 0xFDA, then the pulse of bit 11 ends.
        EXPECT_EQ(Reg(0x2EC), 0x7DAu);
        const std::vector<uint32_t> pulses = board_->writesTo(0x2EC / 4);
        ASSERT_GE(pulses.size(), 2u);
        EXPECT_EQ(pulses[pulses.size() - 2] & 0x800, 0x800u);
        // 5 ms of pulse, 25 ms before the backlight.
        EXPECT_EQ(board_->now() - t0, 30000u);
        // What the link set-up borrowed is given back.
        EXPECT_EQ(Reg(0x28C), 0x02000000u);
        EXPECT_EQ(Reg(0x050), 0xF00u);
        EXPECT_EQ(board_->pll(8), 0u);
        t0 = board_->now();
        ASSERT_EQ(o().SetPowerState(c(), 4), 1u);
        EXPECT_EQ(board_->now() - t0, k.offMicroseconds);
        EXPECT_EQ(Reg(0x2D0), 0x80080u);
        EXPECT_EQ(Reg(0x2EC), 0x7D8u);
        // Blanking leaves the power alone and takes the backlight with it (flag 0x20).
        ASSERT_EQ(o().SetPowerState(c(), 1), 1u);
        ASSERT_EQ(o().BlankDisplay(c(), 0, 1), 1u);
        EXPECT_EQ(Reg(0x2D0) & (0x2 | 0x1 | 0x80000), 0x3u);
        ASSERT_EQ(o().BlankDisplay(c(), 0, 0), 1u);
        EXPECT_EQ(Reg(0x2D0) & 0x2, 0u);
    }
}

TEST_F(LcdObjectTest, OtherLinksAndTheBiosPowerTheirOwnWay) {
    // A panel without an LVDS link: register 0x288, controller 1 in bit 13.
    ASSERT_EQ(Load(PanelBoard([](auto& b) { b.lcd.refreshCode = 0x48; })), 0u);
    ASSERT_EQ(Enable(), 1u);
    Poke(0x288, 0x2);
    ASSERT_EQ(o().EnableOutput(c(), 1), 1u);
    EXPECT_EQ(Reg(0x288), 0x2004u);
    ASSERT_EQ(o().SetPowerState(c(), 3), 1u);
    EXPECT_EQ(Reg(0x288), 0x2u);

    // Under BIOS control only the BIOS is called: on 0x01, DPMS off 0x80.
    ASSERT_EQ(Load(PanelBoard()), 0u);
    SetDword("V9_ENABLEVBIOSANDSBIOSCONTROL", 1);
    ASSERT_EQ(Enable(), 1u);
    board_->clearLog();
    platform::vport::Record().int10Log.clear();
    ASSERT_EQ(o().EnableOutput(c(), 0), 1u);
    ASSERT_EQ(o().SetPowerState(c(), 2), 1u);
    const auto& log = platform::vport::Record().int10Log;
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].eax & 0xFFFF, 0xA08Eu);
    EXPECT_EQ(log[0].ecx, 0x101u);
    EXPECT_EQ(log[1].ecx, 0x180u);
    EXPECT_TRUE(board_->writesTo(0x2D0 / 4).empty());
}

TEST_F(LcdObjectTest, APanelFoundPoweredIsTakenDownAndReported) {
    auto config = PanelBoard();
    config.registers[0x2D0 / 4] = 0x81;
    ASSERT_EQ(Load(config), 0u);
    ASSERT_EQ(Enable(), 1u);
    EXPECT_EQ(o().ConnectedAtEnable, 1u);
    EXPECT_EQ(Reg(0x2D0) & 0x1, 0u);
}

TEST_F(LcdObjectTest, ARefreshChangeAsksTheControllerForTheScaledClock) {
    ASSERT_EQ(Load(PanelBoard()), 0u);
    ASSERT_EQ(Enable(), 1u);
    Asked asked;
    // Before a mode set nothing is known to scale.
    EXPECT_EQ(o().SetRefreshRate(c(), 60), 0u);
    const VslModeRecord m{0, 1024, 768, 32, 75};
    ASSERT_EQ(o().SetDisplayModeExtended(c(), &m, 0, &record, &asked, 2), 1u);
    EXPECT_TRUE(asked.records.empty());
    ASSERT_EQ(o().SetRefreshRate(c(), 60), 1u);
    ASSERT_EQ(asked.records.size(), 1u);
    // 78.75 MHz x 60 / 75.
    EXPECT_EQ(uint32_t{asked.records[0].pixelClock}, 6300u);
    EXPECT_EQ(asked.records[0].flags, 0u);
    EXPECT_EQ(asked.records[0].hTotal, 0u);
    EXPECT_EQ((Reg(0x01C) >> 24) & 0x1F, 2u);
    ASSERT_EQ(o().SetRefreshRate(c(), 75), 1u);
    ASSERT_EQ(asked.records.size(), 2u);
    EXPECT_EQ(uint32_t{asked.records[1].pixelClock}, 7875u);
    EXPECT_EQ(asked.records[1].flags, adjflag::kNativePanelClock);
    EXPECT_EQ((Reg(0x01C) >> 24) & 0x1F, 6u);
    // A mode without a panel entry keeps the controller and answers 0.
    const VslModeRecord none{0, 800, 600, 32, 60};
    EXPECT_EQ(o().SetDisplayMode(c(), &none, 1, &record, &asked), 0u);
    EXPECT_EQ(c()->controller, 1u);
}

TEST_F(LcdObjectTest, PanelDdcRunsOnAPortOrOnTwoGpioPins) {
    struct Case {
        const char* what;
        uint8_t version, kind;
        bool ddc;
    };
    const Case kCases[] = {
        {"port 2", 5, 2, true}, {"GPIO pins", 5, 5, true}, {"none", 5, 0, false}, {"older table", 4, 5, false}};
    for (const Case& k : kCases) {
        SCOPED_TRACE(k.what);
        ASSERT_EQ(Load(PanelBoard([&](auto& b) {
                      b.hasPowerTable = true;
                      b.powerTableVersion = k.version;
                      b.hasPanelDdc = true;
                      b.panelDdcKind = k.kind;
                      b.panelDdcClockMask = 0x400;
                      b.panelDdcDataMask = 0x800;
                  })),
                  0u);
        ASSERT_EQ(Enable(), 1u);
        EXPECT_EQ(o().DisplayOperationMask & 0x1F0, k.ddc ? 0x1F0u : 0u);
        EXPECT_EQ(o().DisplayProperties & dprop::kFixedEdid, k.ddc ? dprop::kFixedEdid : 0u);
        if (!k.ddc) continue;
        EXPECT_EQ(o().SelectDdcConnector(c(), 0), 0u);
        if (k.kind == 2) {
            EXPECT_EQ(c()->ddcPort, 2u);
            Poke(0x064, 0x3);
            ASSERT_EQ(o().PreDdcQuery(c()), 1u);
            EXPECT_EQ(Reg(0x064) & 0x3, 0u);
            continue;
        }
        Poke(0x198, 0x1), Poke(0x19C, 0xC01), Poke(0x1A0, 0x1);
        ASSERT_EQ(o().PreDdcQuery(c()), 1u);
        EXPECT_EQ(Reg(0x198), 0xC01u);
        EXPECT_EQ(Reg(0x19C), 0x1u);
        o().WriteDdcLine(c(), 0, 1);
        EXPECT_EQ(Reg(0x1A0), 0x401u);
        o().WriteDdcLine(c(), 1, 1);
        EXPECT_EQ(Reg(0x1A0), 0x1u);
        o().WriteDdcLine(c(), 0, 0);
        EXPECT_EQ(Reg(0x1A0), 0x801u);
        Poke(0x1A4, 0x800);
        EXPECT_EQ(o().ReadDdcLine(c(), 0), 1u);
        EXPECT_EQ(o().ReadDdcLine(c(), 1), 0u);
        o().PostDdcQuery(c(), 1);
        EXPECT_EQ(Reg(0x198), 0x1u);
        EXPECT_EQ(Reg(0x19C), 0xC01u);
        EXPECT_EQ(Reg(0x1A0), 0x1u);
    }
}

// With link-format bit 7 the link PLL is computed from the controller's own
// dividers in 1/256 parts, divisions rounded to the nearest part:
// - first register set, controller 0, feedback 150, post 2, reference 12,
//   link clock 6500: F = 150 x (100 - 32.5) / 100 = 101.25 = {101, 64},
//   level 1 (64 + 25 passes 51); Q = 6500 x 101.25 / 20000 = 32.90625 =
//   {32, 232}, level 4;
// - second set, controller 1, feedback 100, post 3, reference 0x20, link
//   clock 3333: F = 100, level 0; Q = 3333 x 100 / 10000 = 33.33 = {33, 84}
//   (84.48 rounds down), level 2 (84 + 25 passes 102).
TEST_F(LcdObjectTest, TheComputedLinkPllFollowsTheControllersDividers) {
    struct Case {
        const char* what;
        uint8_t linkFormat;
        uint32_t controller;
        uint16_t linkClock;
        uint32_t dividers, reference;
        uint32_t pll31, pll32, pll33, output;
    };
    const Case kCases[] = {
        {"first set, controller 0", 0x80, 0, 6500, 150 | 2u << 16, 12, 0x800C, 101 | 1u << 12 | 0x8000 | 2u << 16,
         1 | 4u << 8 | 32u << 12, 0xFB8},
        {"second set, controller 1", 0x81, 1, 3333, 100 | 3u << 16, 0x20, 0x8020, 100 | 0x8000 | 3u << 16,
         3 | 2u << 8 | 33u << 12, 0xBF8},
    };
    for (const Case& k : kCases) {
        SCOPED_TRACE(k.what);
        ASSERT_EQ(Load(PanelBoard([&](auto& b) {
                      b.lcd.panelFlags = k.linkFormat;
                      b.lcd.panelControl = k.linkClock;
                  })),
                  0u);
        ASSERT_EQ(Enable(), 1u);
        for (uint32_t r : {0x2D0u, 0x2D4u, 0x2ECu}) Poke(r, 0);
        const bool second = k.controller == 1;
        board_->setPll(second ? 0x2C : 0x07, k.dividers);
        board_->setPll(second ? 0x2B : 0x03, k.reference);
        for (uint32_t r : {0x30u, 0x31u, 0x32u, 0x33u}) board_->setPll(r, 0);
        ASSERT_EQ(o().EnableOutput(c(), k.controller), 1u);
        EXPECT_EQ(board_->pll(0x30), 1u << 18);
        EXPECT_EQ(board_->pll(0x31), k.pll31);
        EXPECT_EQ(board_->pll(0x32), k.pll32);
        EXPECT_EQ(board_->pll(0x33), k.pll33);
        EXPECT_EQ(Reg(0x2EC), k.output);
    }
}

// The layer reads the panel's own block through the object's line
// operations on the GPIO pins the BIOS names (kind 5: registers 0x198-0x1A4,
// kind 6: 0x1A8-0x1B4), and the pins' registers are as they were afterwards.
// With no slave wired to the pins nothing answers.
TEST_F(LcdObjectTest, ThePanelsBlockIsReadThroughItsGpioPins) {
    struct Case {
        const char* what;
        uint8_t kind;
        uint32_t base;
        bool wired;
    };
    const Case kCases[] = {{"kind 5", 5, 0x198, true}, {"kind 6", 6, 0x1A8, true}, {"nothing wired", 5, 0x198, false}};
    const std::vector<uint8_t> panel = platform::board::EdidBuilder().ids("HLX", 0x1402).digital(true).bytes();
    for (const Case& k : kCases) {
        SCOPED_TRACE(k.what);
        auto config = PanelBoard([&](auto& b) {
            b.hasPowerTable = true;
            b.powerTableVersion = 5;
            b.hasPanelDdc = true;
            b.panelDdcKind = k.kind;
            b.panelDdcClockMask = 0x400;
            b.panelDdcDataMask = 0x800;
        });
        if (k.wired) config.panelDdc.eepromA0 = panel;
        ASSERT_EQ(Load(config), 0u);
        ASSERT_EQ(Initialize(), 1u);
        ASSERT_EQ(Enable(), 1u);
        Poke(k.base, 0x1), Poke(k.base + 4, 0xC01), Poke(k.base + 8, 0x1);
        VslDisplayRecord d{};
        d.object = &o();
        d.context = c();
        EdidRecord e{};
        EXPECT_EQ(hooks_->readDisplayEdid(&H(), &d, &e), k.wired ? 1u : 0u);
        if (k.wired) {
            EXPECT_EQ(std::vector<uint8_t>(e.bytes, e.bytes + 128), panel);
        }
        EXPECT_EQ(Reg(k.base), 0x1u);
        EXPECT_EQ(Reg(k.base + 4), 0xC01u);
        EXPECT_EQ(Reg(k.base + 8), 0x1u);
    }
}

}  // namespace
}  // namespace hlxqm::testing
