// The controller object's BIOS side: the tables read at enable (information
// header, PLL block, information block, LCD table and panel-mode records,
// power tables), the BIOS scratch registers and calls, the GPIO power table,
// and what happens when the ROM names blocks outside its image.
#include <cstring>
#include <functional>

#include "include/vbios.h"
#include "miniport/tests/hcu_object_fixture.h"
#include "platform/board/bios_builder.h"
#include "platform/videoport/vport.h"

namespace hlxqm::testing {
namespace {

namespace pb = platform::board;

pb::BiosPanelMode PanelMode(uint16_t width, uint16_t height, uint8_t flags, uint16_t clock) {
    pb::BiosPanelMode m;
    m.width = width;
    m.height = height;
    m.flags = flags;
    m.timing.PixelClock = clock;
    return m;
}

class HcuBiosTest : public HcuObjectTest {
protected:
    // The default board with the BIOS changed by `edit`, then its image
    // patched by `patch` (both may be empty).
    static pb::BoardConfig Board(const std::function<void(pb::BiosSpec&)>& edit,
                                 const std::function<void(pb::BiosImage&)>& patch = {}) {
        pb::BoardConfig config = DefaultBoard();
        if (edit) edit(config.bios);
        if (patch) {
            pb::BiosImage image = pb::BuildBiosImage(config.bios);
            patch(image);
            config.romOverride = true;
            config.romImage = image.bytes;
        }
        return config;
    }
    // A 1400 x 1050 panel with three panel-mode records.
    static void WithLcd(pb::BiosSpec& b) {
        b.hasLcdTable = true;
        pb::BiosLcdSpec& l = b.lcd;
        l.panelWidth = 1400;
        l.panelHeight = 1050;
        l.panelFormat = 2;
        l.panelOptions = 0x10;
        l.panelDataLow = 0x12;
        l.panelDataHigh = 0x3456;
        l.panelRecord[0] = 0xAA;
        l.panelRecord[1] = 0xBB;
        l.panelRecord[2] = 0xCC;
        l.powerSequenceDelay = 40;
        l.referenceDivider = 6;
        l.postDividerIndex = 3;
        l.feedbackDivider = 0x123;
        l.panelFlags = 0x81;
        l.panelControl = 0xBEEF;
        l.refreshCode = 0x28;
        l.modes = {PanelMode(1024, 768, 0x2, 6500), PanelMode(320, 400, 0x2, 2517), PanelMode(800, 600, 0x0, 4000)};
    }
    void Start(const pb::BoardConfig& config, uint32_t familyCode = family::PZ2) {
        EnableObject(config, familyCode, 128);
    }
    // Enables the object again on the loaded board (after registry changes).
    void Reenable() {
        uint32_t count = 0;
        const HcuEnableFn* list = hooks_->getHcuEnableList(Handle(), &count);
        context_ = HcuContext{};
        object_ = VslControllerObject{};
        object_.Size = 384;
        ASSERT_EQ(list[0](Handle(), &context_, &adapter_, &object_), 1u);
    }
    uint32_t Reg(uint32_t byteOffset) { return board_->peekRegister(byteOffset / 4); }
    void Poke(uint32_t byteOffset, uint32_t v) { board_->pokeRegister(byteOffset / 4, v); }
    std::vector<platform::vport::Int10Call> Int10Log() { return platform::vport::Record().int10Log; }
    void ClearInt10Log() { platform::vport::Record().int10Log.clear(); }
};

TEST_F(HcuBiosTest, LcdTableFieldsAreReadForThePanelFamiliesOnly) {
    struct Case {
        uint32_t family;
        bool reads;
    };
    const Case cases[] = {{family::PZ1, true},   {family::IX1, true},  {family::LT44, true}, {family::PZ2, true},
                          {family::PZ3, true},   {family::MT61, false}, {family::KT51, false}, {family::LT40, false},
                          {family::LT42, false}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.family);
        Start(Board(WithLcd), k.family);
        const HcuBiosLcd& l = context_.bios.lcd;
        ASSERT_EQ(l.present, k.reads ? 1u : 0u);
        if (!k.reads) {
            EXPECT_EQ(context_.lcdPanelFlags, 0u);
            continue;
        }
        EXPECT_EQ(l.panelWidth, 1400u);
        EXPECT_EQ(l.panelHeight, 1050u);
        EXPECT_EQ(l.panelFormat, 2u);
        EXPECT_EQ(l.panelOptions, 0x10u);
        EXPECT_EQ(l.panelData, 0x345612u);  // +37 below +62
        EXPECT_EQ(l.panelRecord[0], 0xBB);  // bytes 1 and 2 of the 3-byte record
        EXPECT_EQ(l.panelRecord[1], 0xCC);
        EXPECT_EQ(l.powerSequenceDelay, 40u);
        EXPECT_EQ(l.referenceDivider, 6u);
        EXPECT_EQ(l.postDividerIndex, 3u);
        EXPECT_EQ(l.feedbackDivider, 0x123u);
        EXPECT_EQ(l.panelFlags, 0x81u);
        EXPECT_EQ(l.panelControl, 0xBEEFu);
        EXPECT_EQ(l.refreshByte, 0x28u);
        EXPECT_EQ(l.refreshSet, 0x30u);  // bit 3 doubled into bit 4, bits 4-7 kept
        EXPECT_NE(l.panelModes[2], 0u);
        EXPECT_EQ(l.panelModes[3], 0u);
        // The PLL code's view of the fixed panel clock.
        EXPECT_EQ(context_.lcdPanelFlags, 0x81u);
        EXPECT_EQ(context_.lcdReferenceDivider, 6u);
    }
}

TEST_F(HcuBiosTest, PanelFormatTwoAndTheNoScalerBitChangeTheCapabilities) {
    Start(Board(WithLcd), family::IX1);
    EXPECT_EQ(context_.ChipCaps, 0xA00400FFu | 0x100u);
    Start(Board(WithLcd), family::LT44);
    EXPECT_EQ(context_.ChipCaps, 0xA00400FFu);
    // The PZ line gives the scaler bit back when the panel has no scaler.
    Start(Board(WithLcd), family::PZ2);
    EXPECT_EQ(object_.ControllerCaps & 0x1u, 0u);
    Start(Board(nullptr), family::PZ2);
    EXPECT_EQ(object_.ControllerCaps & 0x1u, 0x1u);
}

TEST_F(HcuBiosTest, PanelModeOffsetsNameTheRecordsAndTheirTimings) {
    Start(Board(WithLcd));
    const uint16_t* modes = context_.bios.lcd.panelModes;
    vbios::LcdPanelMode m{};
    std::memcpy(&m, adapter_.rom + modes[0], sizeof(m));
    EXPECT_EQ(+m.Width, 1024u);
    EXPECT_EQ(+m.Height, 768u);
    EXPECT_EQ(+m.Flags, 0x2u);
    EXPECT_EQ(+m.PanelTiming, 0u);  // none given
    vbios::BiosTimingRecord t{};
    std::memcpy(&t, adapter_.rom + m.Timing, sizeof(t));
    EXPECT_EQ(+t.PixelClock, 6500u);
    std::memcpy(&m, adapter_.rom + modes[1], sizeof(m));
    EXPECT_EQ(+m.Width, 320u);
    EXPECT_EQ(+m.Height, 400u);  // 320 x 200 kept with its height doubled
}

TEST_F(HcuBiosTest, PanelModeLookup) {
    // WithLcd's records: 1024 x 768 usable, 320 x 400 usable (320 x 200
    // doubled), 800 x 600 without the usable bit.
    struct Case {
        uint32_t width, height, found, clock;
    };
    const Case cases[] = {
        {1024, 768, 1, 6500}, {320, 200, 1, 2517}, {320, 400, 0, 0}, {800, 600, 0, 0}, {640, 480, 0, 0},
    };
    Start(Board(WithLcd));
    for (const Case& k : cases) {
        SCOPED_TRACE(::testing::Message() << k.width << " x " << k.height);
        vbios::LcdPanelMode m{};
        ASSERT_EQ(hooks_->findPanelMode(&context_, k.width, k.height, &m), k.found);
        if (!k.found) continue;
        vbios::BiosTimingRecord t{};
        std::memcpy(&t, adapter_.rom + m.Timing, sizeof(t));
        EXPECT_EQ(+t.PixelClock, k.clock);
    }
    // An offset outside the image ends the walk: the records after it are not looked at.
    uint16_t* modes = context_.bios.lcd.panelModes;
    modes[1] = modes[0];
    modes[0] = static_cast<uint16_t>(adapter_.romLength - 10);
    EXPECT_EQ(hooks_->findPanelMode(&context_, 1024, 768, nullptr), 0u);

    // At most 25 records: a 26th is never reached.
    auto many = [](uint16_t wantedAt) {
        return [wantedAt](pb::BiosSpec& b) {
            WithLcd(b);
            b.lcd.modes.assign(26, PanelMode(640, 480, 0x2, 2517));
            b.lcd.modes[wantedAt] = PanelMode(1280, 1024, 0x2, 10800);
        };
    };
    Start(Board(many(24)));
    EXPECT_EQ(hooks_->findPanelMode(&context_, 1280, 1024, nullptr), 1u);
    Start(Board(many(25)));
    EXPECT_EQ(hooks_->findPanelMode(&context_, 1280, 1024, nullptr), 0u);
}

TEST_F(HcuBiosTest, BlocksOutsideTheImageAreMissing) {
    // An LCD table that starts 50 bytes before the image end (it needs 114).
    uint32_t size = 0;
    pb::BoardConfig config = Board(WithLcd, [&](pb::BiosImage& img) {
        size = static_cast<uint32_t>(img.bytes.size());
        img.patch16(img.table + offsetof(vbios::BiosTable, LcdTable), static_cast<uint16_t>(size - 50));
    });
    Start(config);
    EXPECT_EQ(context_.bios.lcd.present, 0u);
    EXPECT_EQ(context_.bios.header.lcdTable, 0u);

    // A panel-mode record past the end ends the list; the ones before it count.
    config = Board(WithLcd, [&](pb::BiosImage& img) {
        img.patch16(img.lcdTable + offsetof(vbios::LcdTable, PanelModes) + 2,
                    static_cast<uint16_t>(img.bytes.size() - 10));
    });
    Start(config);
    ASSERT_EQ(context_.bios.lcd.present, 1u);
    EXPECT_NE(context_.bios.lcd.panelModes[0], 0u);
    EXPECT_EQ(context_.bios.lcd.panelModes[1], 0u);
}

TEST_F(HcuBiosTest, InformationBlockFlagsSetControllerCapsAndAreReturned) {
    struct Case {
        uint8_t flags;
        uint32_t caps;
    };
    const Case cases[] = {{0x0, 0}, {0x1, 0x1000}, {0x8, 0x4000}, {0x9, 0x5000}, {0xF6, 0}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.flags);
        Start(Board([&](pb::BiosSpec& b) { b.infoFlags = k.flags; }), family::MT61);
        // MT61's family step adds 0x30710; neither bit is among them.
        EXPECT_EQ(object_.ControllerCaps & 0x5000u, k.caps);
        HcuBiosBlock block{};
        ASSERT_EQ(object_.GetBiosInfoBlock(&context_, 0, nullptr, &block), 1u);
        EXPECT_EQ(block.length, 10u);
        EXPECT_EQ(block.bytes[8], k.flags);
    }
    Start(Board([](pb::BiosSpec& b) { b.hasInfoBlock = false; }), family::MT61);
    HcuBiosBlock block{};
    block.length = 99;
    EXPECT_EQ(object_.GetBiosInfoBlock(&context_, 0, nullptr, &block), 0u);
    EXPECT_EQ(block.length, 0u);
}

TEST_F(HcuBiosTest, PllBlockVersionsAndAHeaderOfVersionOne) {
    std::vector<uint8_t> v11(40);
    for (size_t i = 0; i < v11.size(); ++i) v11[i] = static_cast<uint8_t>(0x10 + i);
    auto bios = [&](uint8_t version) {
        return Board([&](pb::BiosSpec& b) {
            b.pllBlockVersion = version;
            b.pllBlockV11 = v11;
        });
    };
    Start(bios(11), family::MT61);
    const HcuPllBlockMore& m = context_.bios.pll;
    EXPECT_EQ(context_.pllBlock.version, 11u);
    EXPECT_EQ(+m.minMemoryPll, 20000u);
    EXPECT_EQ(+m.maxMemoryPll, 40000u);
    EXPECT_EQ(+m.word70, 0x1110u);          // +70, +71
    EXPECT_EQ(+m.dwords72[0], 0x15141312u);  // +72 .. +75
    EXPECT_EQ(+m.word88, 0x2322u);           // +88, +89
    EXPECT_EQ(+m.dwords90[4], 0x37363534u);  // +106 .. +109
    Start(bios(10), family::MT61);
    EXPECT_EQ(context_.bios.pll.word70, 0u);
    EXPECT_EQ(context_.pllBlock.maxVco, 35000u);

    // Version 0 or 1 of the table: nothing is read.
    Start(Board([](pb::BiosSpec& b) {
              b.tableVersion = 1;
              b.infoFlags = 0x9;
          }),
          family::MT61);
    EXPECT_EQ(context_.pllBlock.version, 0u);
    EXPECT_EQ(context_.pllBlock.defaultMemoryClock, 0u);
    EXPECT_EQ(object_.ControllerCaps & 0x5000u, 0u);
    HcuBiosBlock block{};
    EXPECT_EQ(object_.GetBiosInfoBlock(&context_, 0, nullptr, &block), 0u);
}

TEST_F(HcuBiosTest, GetBiosTableCopiesTheNamedBlockByKind) {
    Start(Board(WithLcd));
    struct Case {
        uint32_t kind, length;
    };
    const Case cases[] = {{0, 96}, {1, 110}, {2, 10}, {4, 114}, {5, 0}, {99, 0}};
    for (const Case& k : cases) {
        HcuBiosBlock block{};
        EXPECT_EQ(object_.GetBiosTable(&context_, 0, &k.kind, &block), k.length ? 1u : 0u) << k.kind;
        EXPECT_EQ(block.length, k.length) << k.kind;
    }
    HcuBiosBlock block{};
    const uint32_t lcd = 4;
    ASSERT_EQ(object_.GetBiosTable(&context_, 0, &lcd, &block), 1u);
    EXPECT_EQ(block.bytes[25] | block.bytes[26] << 8, 1400);  // the panel width
}

TEST_F(HcuBiosTest, SystemBiosInfoAsksTwiceAndSwapsTheBits) {
    Start(Board(nullptr));
    auto& answers = platform::vport::Settings().int10Answers;
    // Flags 0x31 (bits 0, 4, 5) go out as 0xA2: bits 0/1 swapped, 4 -> 5, 5 -> 7.
    const uint32_t flags = 0x31;
    answers[0xA08F] = {platform::vport::Int10Answer{1}, platform::vport::Int10Answer{0, true, 0x5}};
    ClearInt10Log();
    uint32_t out = 0xEE;
    EXPECT_EQ(object_.GetSystemBIOSInfo(&context_, 0, &flags, &out), 1u);
    EXPECT_EQ(out, 6u);  // BX bit 0 -> 2, bit 2 -> 4
    auto log = Int10Log();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].eax & 0xFFFF, 0xA08Fu);
    EXPECT_EQ(log[0].ebx, 0x08A2u);
    EXPECT_EQ(log[1].ebx, 0x88A2u);
    EXPECT_EQ(log[1].ecx, 1u);
    // Both calls failing leave the output alone and answer 0.
    answers[0xA08F] = {platform::vport::Int10Answer{0x86}};
    ClearInt10Log();
    out = 0xEE;
    EXPECT_EQ(object_.GetSystemBIOSInfo(&context_, 0, &flags, &out), 0u);
    EXPECT_EQ(out, 0xEEu);
    platform::vport::Settings().int10Answers.clear();
}

TEST_F(HcuBiosTest, BiosDisplayStateFillsTheScratchWordsAndTellsTheBios) {
    struct Case {
        uint32_t family;
        uint32_t reg28;
        uint32_t scratch9;
        size_t calls;
    };
    // LCD (hot-key mark in its fourth byte) on the first CRTC, CRT on the second.
    const uint32_t state[5] = {2, 0x20000002, 0x1, 0x29, 1};
    const Case cases[] = {
        // Display bits 0x01 | 0x02 << 8 | 0x02, summary 0x3000000, third-byte 0x30000 with 0x028 bit 0 clear.
        {family::PZ2, 0, 0x03030203, 2},
        // 0x028 bit 0 set: the third byte of the old word stays.
        {family::PZ2, 1, 0x03AA0203, 2},
        // MT61 keeps the scratch words but has no BIOS calls.
        {family::MT61, 0, 0x03030203, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.family);
        Start(Board(nullptr), k.family);
        Poke(0x024, 0xAAAAAAAA);
        Poke(0x020, 0);
        Poke(0x028, k.reg28);
        ClearInt10Log();
        object_.SetBiosDisplayState(&context_, 0, state, nullptr);
        EXPECT_EQ(Reg(0x024), k.scratch9);
        EXPECT_EQ(Reg(0x020), 0x80Au);  // flags 0x29: bit 0 -> 0x2, bit 3 -> 0x8, bit 5 -> 0x800
        auto log = Int10Log();
        ASSERT_EQ(log.size(), k.calls);
        if (k.calls == 0) continue;
        EXPECT_EQ(log[0].eax & 0xFFFF, 0xA08Bu);
        EXPECT_EQ(log[0].ebx, 0x8000u);
        EXPECT_EQ(log[0].ecx, 0xA03u);  // LCD 1 | CRT 2, 0x200 for scratch 8 bit 1, 0x800 for its bit 3
        EXPECT_EQ(log[1].ebx, 0x8100u);
        EXPECT_EQ(log[1].ecx, 1u);  // the hot-key mark
    }
}

TEST_F(HcuBiosTest, BiosDisplayRequestConvertsScratchNine) {
    Start(Board(nullptr));
    Poke(0x024, 0xA5);  // bits 0, 2, 5, 7
    const uint32_t kind = 1, other = 3;
    HcuBiosDisplayRequest r{8, 0};
    object_.GetBiosDisplayRequest(&context_, 0, &kind, &r);
    EXPECT_EQ(r.displayTypes, 0x36u);  // 0 -> 1, 2 kept, 5 -> 4, 7 -> 5
    HcuBiosDisplayRequest wrongSize{9, 0x77};
    object_.GetBiosDisplayRequest(&context_, 0, &kind, &wrongSize);
    EXPECT_EQ(wrongSize.displayTypes, 0x77u);
    EXPECT_EQ(object_.GetBiosDisplayRequest(&context_, 0, &other, &r), 2u);
}

TEST_F(HcuBiosTest, GpioPowerTableAppliesAndRestoresInEntryOrder) {
    auto bios = [](pb::BiosSpec& b) {
        b.hasPowerTable = true;
        b.hasGpioTable = true;
        b.gpioEntries = {{0x100, 0xFFFF0000, 0x1234}, {0x106, 0, 0xFFFFFFFF}};  // 0x106 rounds down to 0x104
    };
    Start(Board(bios));
    Poke(0x100, 0xABCDEF01);
    Poke(0x104, 0x11);
    const uint32_t off = 2, on = 1, other = 3;
    EXPECT_EQ(object_.SetGPIOState(&context_, 0, &off, nullptr), 1u);
    EXPECT_EQ(Reg(0x100), 0xABCD1234u);
    EXPECT_EQ(Reg(0x104), 0xFFFFFFFFu);
    EXPECT_EQ(object_.SetGPIOState(&context_, 0, &other, nullptr), 2u);
    EXPECT_EQ(object_.SetGPIOState(&context_, 5, &on, nullptr), 5u);  // a status passes through
    EXPECT_EQ(Reg(0x100), 0xABCD1234u);
    EXPECT_EQ(object_.SetGPIOState(&context_, 0, &on, nullptr), 1u);
    EXPECT_EQ(Reg(0x100), 0xABCDEF01u);
    EXPECT_EQ(Reg(0x104), 0x11u);

    // The rule keeps the registers as they are.
    SetDword("HCURULE_DisableGPIOPowerSaveMode", 1);
    Reenable();
    EXPECT_EQ(object_.SetGPIOState(&context_, 0, &off, nullptr), 1u);
    EXPECT_EQ(Reg(0x100), 0xABCDEF01u);
}

TEST_F(HcuBiosTest, GpioTableEntriesPastTheImageEndAreNotRead) {
    // A count of 29 with the table placed so only one entry fits.
    pb::BoardConfig config = Board(
        [](pb::BiosSpec& b) {
            b.hasPowerTable = true;
            b.hasGpioTable = true;
            b.gpioEntries = {{0x100, 0, 0x1}};
        },
        [](pb::BiosImage& img) {
            const uint32_t at = static_cast<uint32_t>(img.bytes.size()) - 11;
            img.patch8(at, 29);
            img.patch16(at + 1, 0x100);
            img.patch32(at + 3, 0);
            img.patch32(at + 7, 0x1);
            img.patch16(img.powerTable + offsetof(vbios::PowerTableHeader, GpioPowerTable), static_cast<uint16_t>(at));
        });
    Start(config);
    Poke(0x100, 0);
    const uint32_t off = 2;
    EXPECT_EQ(object_.SetGPIOState(&context_, 0, &off, nullptr), 1u);
    EXPECT_EQ(Reg(0x100), 1u);
    EXPECT_EQ(context_.bios.gpioSavedCount, 1u);
}

}  // namespace
}  // namespace hlxqm::testing
