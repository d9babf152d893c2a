// The digital flat-panel object: which of DFP and DFPx each family and BIOS
// offers, the pixel-clock limit, the emulated identification block, hot-plug
// sense, transmitter power with the external transmitter's GPIO sequences,
// and frame modulation.
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "miniport/displays/shared.h"
#include "miniport/tests/vsl_fixture.h"
#include "platform/board/bios_builder.h"

namespace hlxqm::testing {
namespace {

// Drives the display object behind entry 3 of the driver's hook table on an emulated board and
// compares its answers and the board's registers with fixed values. A test builds a board
// configuration, loads the driver on it, writes registry options and only then enables the object,
// so the options are in place when the object decides what it offers. EnableAll fills pairs of
// context and object, and the tests call through the function pointers in those objects. Registry
// values outlive a load, so tests delete options that an earlier case may have left.
constexpr uint32_t kMt61 = 44, kLt40 = 5, kLt41 = 6, kIx1 = 22;
constexpr uint32_t kDigital = dtype::kDfp | dtype::kDfpx;

// A 128-byte identification block of the given version, 0 elsewhere.
std::vector<uint8_t> Edid(uint8_t major, uint8_t minor, size_t length = 128) {
    // The length must be at least 20, because the header and the two version bytes are written
    // without a check; callers pass 128 to 300. The checksum byte 127 stays 0. For version 1.3 the
    // bytes add up to 6 * 255 + 1 + 3 = 1534, which is not a multiple of 256, so tests using this
    // block also show that a wrong checksum does not get it refused.
    std::vector<uint8_t> b(length, 0);
    const uint8_t header[8] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
    std::memcpy(b.data(), header, 8);
    b[18] = major;
    b[19] = minor;
    return b;
}

// Holds the enabled pair in e_ and the index of the instance under test in at_. EnableOne sets
// both, and c() and o() then pick the matching context and object, so call it before either of
// them. Tests that need both instances or another family use a local Enabled with EnableAll
// instead.
class DfpObjectTest : public VslTest {
protected:
    // The hook table stores untyped const pointers, so the constness has to go before the cast to
    // the function type.
    DisplayEnableFn Dfp() { return reinterpret_cast<DisplayEnableFn>(const_cast<void*>(hooks_->displayEnables[3])); }
    // Family 0 keeps the family of the loaded board. Any other value replaces only that field,
    // while registers, ROM and BIOS table still belong to the board, which lets one emulated board
    // stand in for several families.
    HcuAdapterRecord Adapter(uint32_t family = 0) {
        AdapterResourceRecord r{};
        hooks_->getAdapterResourceInfo(Handle(), &r);
        HcuAdapterRecord a{};
        a.chipFamily = family ? family : r.chipFamily;
        a.revision = 2;
        a.registers = r.registers;
        a.rom = r.romImage;
        a.romLength = r.romLength;
        a.biosTable = r.biosTable;
        return a;
    }
    // Element i of both arrays describes the same instance, and only the first `count` elements
    // are valid. Do not copy or move this after enabling: the contexts keep a pointer to
    // context[0].ownInstances, which would still point into the old structure.
    struct Enabled {
        DisplayContext context[2]{};
        VslDisplayObject object[2]{};
        uint32_t count = 0;
    };
    // Counts 0, 1 or 2 instances. The second is reached only through the EnableSibling pointer
    // that the first one filled in, and that call gets the first context as well, so the order
    // cannot be swapped.
    void EnableAll(const HcuAdapterRecord& a, Enabled* e) {
        for (auto& o : e->object) o.Size = kDisplayObjectStamp;
        if (Dfp()(Handle(), &e->context[0], &a, &e->object[0]) == 0) return;
        e->count = 1;
        if (e->object[0].EnableSibling &&
            e->object[0].EnableSibling(Handle(), &e->context[1], &e->context[0], &a, &e->object[1]))
            e->count = 2;
    }
    // The one instance of `type` on the loaded board, enabled with the board's BIOS.
    void EnableOne(uint32_t type) {
        // The reset makes at_ fall back to 0. If the wanted type was not enabled, object[0] holds
        // another type or none, and the check at the end fails.
        e_ = Enabled{};
        at_ = 0;
        EnableAll(Adapter(), &e_);
        for (uint32_t i = 0; i < e_.count; ++i)
            if (e_.object[i].DisplayType == type) at_ = i;
        // A fatal assertion leaves only this helper. The calling test carries on, so the checks
        // after it can fail as a consequence.
        ASSERT_EQ(e_.object[at_].DisplayType, type);
    }
    DisplayContext* c() { return &e_.context[at_]; }
    VslDisplayObject& o() { return e_.object[at_]; }
    // Tests name registers by byte offset, while the board indexes 32-bit words: 0x284 becomes
    // word 0xA1.
    uint32_t Reg(uint32_t byteOffset) { return board_->peekRegister(byteOffset / 4); }
    // The device key keeps its values across loads.
    void Forget(std::initializer_list<const char*> names) {
        for (const char* n : names) platform::RegistryDeleteValue(HKEY_LOCAL_MACHINE, DeviceKey(), n);
    }
    void Poke(uint32_t byteOffset, uint32_t v) { board_->pokeRegister(byteOffset / 4, v); }

    Enabled e_;
    uint32_t at_ = 0;
};

// The board has a CRT output besides both digital ones, and `attached` selects the outputs with a
// display plugged in. The callback runs last, so its changes to the BIOS description win over the
// ones made by BoardWithOutputs. An empty callback is skipped.
platform::board::BoardConfig DigitalBoard(uint32_t attached = 0,
                                          const std::function<void(platform::board::BiosSpec&)>& bios = {}) {
    auto config = BoardWithOutputs(dtype::kCrt | kDigital, attached);
    if (bios) bios(config.bios);
    return config;
}

TEST_F(DfpObjectTest, FamiliesAndTheConnectorTableOfferTheirDisplays) {
    struct Case {
        const char* what;
        uint32_t family;
        // Goes into the board's fitted outputs, from which the connector items follow. It need not
        // agree with `family`, which is only told to the object.
        uint32_t fitted;
        bool allDevices;
        bool tmdsTable;
        std::vector<std::string> names;
    };
    const Case kCases[] = {
        {"MT61 with both listed", kMt61, kDigital, false, false, {"V9 DFP", "V9 DFPx"}},
        {"MT61 with the DFP only", kMt61, dtype::kDfp, false, false, {"V9 DFP"}},
        {"MT61 with the DFPx only", kMt61, dtype::kDfpx, false, false, {"V9 DFPx"}},
        {"no digital item", kMt61, dtype::kCrt, false, false, {}},
        {"no digital item, every device enabled", kMt61, dtype::kCrt, true, false, {"V9 DFP", "V9 DFPx"}},
        {"IX1 offers the DFPx only", kIx1, kDigital, false, false, {"V9 DFPx"}},
        {"LT40 offers the DFP with a TMDS table", kLt40, dtype::kCrt, false, true, {"V9 DFP"}},
        {"LT40 without a TMDS table", kLt40, kDigital, true, false, {}},
        {"unknown family", 99, kDigital, true, false, {}},
    };
    for (const Case& k : kCases) {
        SCOPED_TRACE(k.what);
        auto config = BoardWithOutputs(k.fitted, 0);
        config.bios.hasTmdsTable = k.tmdsTable;
        ASSERT_EQ(Load(config), 0u);
        // The case before may have set the value, and it would still be there after the new load.
        Forget({"EnableAllDevices"});
        // The value written is 0, yet the case with every device enabled expects both displays, so
        // the presence of the value counts and not its content.
        if (k.allDevices) SetDword("EnableAllDevices", 0);
        Enabled e;
        EnableAll(Adapter(k.family), &e);
        // The count has to match before the loop below may index k.names.
        ASSERT_EQ(e.count, k.names.size());
        for (uint32_t i = 0; i < e.count; ++i) {
            EXPECT_STREQ(e.object[i].DisplayObjectName, k.names[i].c_str());
            EXPECT_EQ(e.object[i].Version, 0x00731100u);
            // Both instances share the record inside the first context, so that context must live
            // as long as the second one.
            EXPECT_EQ(e.context[i].instances, &e.context[0].ownInstances);
        }
        // Only the first entry's instance offers a sibling.
        if (e.count == 2) {
            EXPECT_EQ(e.object[1].EnableSibling, nullptr);
        }
    }
}

TEST_F(DfpObjectTest, ConnectorKindAndDdcPortComeFromTheDigitalItem) {
    // Items: DFP type 4 on port 1 (internal), DFPx type 3 on port 4 (external).
    auto config = DigitalBoard(0, [](auto& b) {
        // The explicit items below take the place of those derived from the fitted outputs. In an
        // item the top nibble is the type and the next one the port: 0x4100 is type 4 on port 1,
        // 0x3410 is type 3 on port 4.
        b.connectorsFromOutputs = false;
        b.connectorItems = {0x2200, 0x4100, 0x3410};
    });
    ASSERT_EQ(Load(config), 0u);
    Enabled e;
    EnableAll(Adapter(), &e);
    ASSERT_EQ(e.count, 2u);
    // Indexed like the objects, DFP first. Type 4 is reported as connector kind 2 and type 3 as
    // kind 3.
    const uint32_t kPorts[] = {1, 4}, kConnectors[] = {2, 3};
    for (uint32_t i = 0; i < 2; ++i) {
        uint32_t info[6] = {};
        ASSERT_EQ(e.object[i].GetConnectorInfo(&e.context[i], info), 1u);
        EXPECT_EQ(info[0], 4u);
        EXPECT_EQ(info[2], kConnectors[i]);
        EXPECT_EQ(e.object[i].SelectDdcConnector(&e.context[i], 0), 0u);
        // The port comes from the item when the object is enabled; the DDC test further down reads
        // it without calling SelectDdcConnector.
        EXPECT_EQ(e.context[i].ddcPort, kPorts[i]);
    }
}

// Limits and clocks count in units of 10 kHz. A limit of 11000 is 110 MHz, so the 60 Hz mode at
// 10800 passes and the 75 Hz mode at 13500 does not. An option of 14000 lets both through and one
// of 10000 neither.
TEST_F(DfpObjectTest, ThePixelClockLimitComesFromOptionTmdsTableOrFamily) {
    // 1280 x 1024 runs at 108 MHz at 60 Hz and 135 MHz at 75 Hz; 61 Hz has no built-in timing.
    const VslModeRecord k60{0, 1280, 1024, 32, 60}, k75{0, 1280, 1024, 32, 75}, kNoTiming{0, 1280, 1024, 32, 61};
    struct Case {
        const char* what;
        uint32_t family;
        uint32_t type;
        uint16_t tmdsLimit;  // 0: no TMDS table
        const char* option;
        // Wider than the registry's 32-bit value so that -1 can mean "not set" while 0 stays a
        // real setting, the one that lifts the limit.
        int64_t optionValue;  // -1: not set
        bool at60, at75;
    };
    const Case kCases[] = {
        {"no limit anywhere", kMt61, dtype::kDfp, 0, nullptr, -1, true, true},
        {"the TMDS table's limit", kMt61, dtype::kDfp, 11000, nullptr, -1, true, false},
        {"the option beats the table", kMt61, dtype::kDfp, 11000, "DFPOption_MaxFreq", 14000, true, true},
        {"an option of 0 removes the limit", kMt61, dtype::kDfp, 11000, "DFPOption_MaxFreq", 0, true, true},
        {"the DFPx ignores the TMDS table", kMt61, dtype::kDfpx, 11000, nullptr, -1, true, true},
        {"IX1 at 133 MHz", kIx1, dtype::kDfpx, 0, nullptr, -1, true, false},
        {"IX1 with its own option", kIx1, dtype::kDfpx, 0, "DFPxOption_MaxFreq", 10000, false, false},
        {"the DFP's option does not reach the DFPx", kIx1, dtype::kDfpx, 0, "DFPOption_MaxFreq", 0, true, false},
    };
    for (const Case& k : kCases) {
        SCOPED_TRACE(k.what);
        ASSERT_EQ(Load(DigitalBoard(0, [&](auto& b) {
                      b.hasTmdsTable = k.tmdsLimit != 0;
                      b.tmdsMaxPixelClock = k.tmdsLimit;
                  })),
                  0u);
        // Without this the last case would still find the DFPx option of 10000 from the case
        // before it and refuse the 60 Hz mode too.
        Forget({"DFPOption_MaxFreq", "DFPxOption_MaxFreq"});
        if (k.optionValue >= 0) SetDword(k.option, static_cast<uint32_t>(k.optionValue));
        Enabled e;
        EnableAll(Adapter(k.family), &e);
        int i = -1;
        for (uint32_t n = 0; n < e.count; ++n)
            if (e.object[n].DisplayType == k.type) i = static_cast<int>(n);
        // The signed index keeps -1 when the type was not enabled, and the check stops the test
        // before the arrays are indexed with it.
        ASSERT_GE(i, 0);
        VslDisplayObject& o = e.object[i];
        DisplayContext* c = &e.context[i];
        EXPECT_EQ(o.IsModeSupported(c, &k60, 0), k.at60 ? 1u : 0u);
        EXPECT_EQ(o.IsModeSupported(c, &k75, 0), k.at75 ? 1u : 0u);
        // The limit does not refuse what the controller has no timing for.
        EXPECT_EQ(o.IsModeSupported(c, &kNoTiming, 0), 1u);
        ASSERT_NE(o.IsModeSupportedEx, nullptr);
        VslCrtcTiming t{};
        // The same 135 MHz that the built-in 75 Hz timing has, so both functions must agree on the
        // 75 Hz mode.
        t.pixelClock = 13500;
        EXPECT_EQ(o.IsModeSupportedEx(c, &k75, &t, 0), k.at75 ? 1u : 0u);
        // Without a timing there is no clock to compare, so the mode passes even where the limit
        // refuses it above.
        EXPECT_EQ(o.IsModeSupportedEx(c, &k75, nullptr, 0), 1u);
    }
}

// No output is attached, so the connection can come only from the block. A version is reported as
// major * 256 + minor, which makes 1.3 0x103. A block without a known header still counts as
// present: the call succeeds, with length and version 0.
TEST_F(DfpObjectTest, TheBiosEmulatedBlockMakesTheDisplayConnected) {
    struct Case {
        const char* what;
        std::vector<uint8_t> block;
        uint32_t length, version;
    };
    // Byte 0 alone marks the second version; its 0x20 gives version 0x200 and the full 256 bytes.
    // The filler 0x11 keeps the rest from looking like the eight-byte header.
    std::vector<uint8_t> second(256, 0x11);
    second[0] = 0x20;
    const Case kCases[] = {
        {"version 1.3", Edid(1, 3), 128, 0x103},
        {"second version", second, 256, 0x200},
        {"no header", std::vector<uint8_t>(256, 0x5A), 0, 0},
    };
    for (const Case& k : kCases) {
        SCOPED_TRACE(k.what);
        ASSERT_EQ(Load(DigitalBoard(0, [&](auto& b) {
                      b.hasExternalTmdsTable = true;
                      b.emulatedEdid = k.block;
                  })),
                  0u);
        EnableOne(dtype::kDfp);
        EXPECT_EQ(o().DetectDisplay(c()), 1u);
        EXPECT_NE(o().DisplayAdjustmentMask & adjmask::kEmulatedEdid, 0u);
        // The emulated block replaces the DDC lines.
        EXPECT_EQ(o().DisplayOperationMask & dispop::kDdcLines, 0u);
        EXPECT_EQ(o().ReadDdcLine, nullptr);
        EdidRecord r{};
        ASSERT_EQ(o().GetEmulatedEdid(c(), &r), 1u);
        EXPECT_EQ(r.length, k.length);
        EXPECT_EQ(r.version, k.version);
        // Only the first 128 bytes are compared, the part that all three blocks have.
        EXPECT_EQ(std::memcmp(r.bytes, k.block.data(), 128), 0);
    }
}

TEST_F(DfpObjectTest, BiosTablesPastTheImageEndAreMissing) {
    // The image is 16 blocks; each table's pointer in turn names its last bytes.
    enum Patch { kEdid, kExternalTable, kRecord };
    for (Patch p : {kEdid, kExternalTable, kRecord}) {
        SCOPED_TRACE(p);
        auto config = DigitalBoard(0, [](auto& b) {
            b.hasExternalTmdsTable = true;
            b.emulatedEdid = Edid(1, 3);
        });
        // The image is built here so that single words in it can be patched before the load. The
        // copy needs the connector items for the fitted outputs, because MT61 offers no DFP
        // without a digital item and EnableOne would fail.
        auto image = platform::board::BuildBiosImage([&] {
            auto b = config.bios;
            b.connectorItems = platform::board::ConnectorItemsFor(config.outputsFitted);
            return b;
        }());
        const uint32_t end = 16 * 512;
        // Leaves 100 of the block's 128 bytes inside the image of 8192 bytes.
        if (p == kEdid) image.patch16(image.displayDirectory + 6, end - 100);
        // This directory word names the external TMDS table, of which only 10 bytes remain.
        if (p == kExternalTable) image.patch16(image.displayDirectory + 4, end - 10);
        // The word at offset 23 of that table names the record, cut here to 3 bytes.
        if (p == kRecord) image.patch16(image.externalTmdsTable + 23, end - 3);
        config.romOverride = true;
        config.romImage = image.bytes;
        ASSERT_EQ(Load(config), 0u);
        EnableOne(dtype::kDfp);
        // With the block out of reach the object goes back to DDC. Nothing is attached, so no
        // display is found, and the DDC operations are offered again.
        EXPECT_EQ(o().DetectDisplay(c()), 0u);
        EXPECT_EQ(o().GetEmulatedEdid, nullptr);
        EXPECT_EQ(o().DisplayOperationMask & dispop::kDdcLines, dispop::kDdcLines);
    }
}

TEST_F(DfpObjectTest, TheRegistryBlockNeedsTheRuleAndAHeaderAndAtMost256Bytes) {
    struct Case {
        const char* what;
        std::vector<uint8_t> value;
        uint32_t result, length, version;
    };
    const Case kCases[] = {
        {"128 bytes of version 1.1 count 128", Edid(1, 1, 128), 1, 128, 0x101},
        {"version 1.1 longer still counts 128", Edid(1, 1, 200), 1, 128, 0x101},
        {"version 1.3 keeps the bytes read", Edid(1, 3, 200), 1, 200, 0x103},
        {"256 bytes", Edid(1, 3, 256), 1, 256, 0x103},
        {"300 bytes are ignored", Edid(1, 3, 300), 0, 0, 0},
        {"no header", std::vector<uint8_t>(128, 0), 0, 0, 0},
    };
    for (const Case& k : kCases) {
        SCOPED_TRACE(k.what);
        ASSERT_EQ(Load(DigitalBoard()), 0u);
        SetDword("DFPRULE_UseEmulatedEdid", 1);
        SetBinary("DFPOption_EmulatedEdid", k.value);
        EnableOne(dtype::kDfp);
        // True for the refused blocks too: under the rule the display counts as connected whether
        // or not the value can be used.
        EXPECT_EQ(o().DetectDisplay(c()), 1u);
        EdidRecord r{};
        // A value no case expects, so a successful call must have written the length itself. After
        // a failed call the length is not compared.
        r.length = 77;
        EXPECT_EQ(o().GetEmulatedEdid(c(), &r), k.result);
        EXPECT_EQ(r.version, k.version);
        if (k.result) {
            EXPECT_EQ(r.length, k.length);
        }
    }
    // Without the rule and without a BIOS block the panel is found over DDC only.
    ASSERT_EQ(Load(DigitalBoard()), 0u);
    // The loop above left the rule set to 1, and it would survive the new load.
    Forget({"DFPRULE_UseEmulatedEdid"});
    SetBinary("DFPOption_EmulatedEdid", Edid(1, 3));
    EnableOne(dtype::kDfp);
    EXPECT_EQ(o().DetectDisplay(c()), 0u);
    EXPECT_EQ(o().GetEmulatedEdid, nullptr);
}

// The rule is on when the value is absent, and only a stored 0 turns it off. For the DFP it
// governs the feature bit, the source and the answer to the query. For the DFPx only the source
// depends on it, and its query reports the sense either way.
TEST_F(DfpObjectTest, HotPlugFollowsTheSenseUnderTheRule) {
    for (bool rule : {true, false}) {
        SCOPED_TRACE(rule);
        // The DFP is attached at power-on: enable reports it in bit 12.
        ASSERT_EQ(Load(DigitalBoard(dtype::kDfp)), 0u);
        Forget({"DFPRULE_HotplugSupported"});
        if (!rule) SetDword("DFPRULE_HotplugSupported", 0);
        Enabled e;
        EnableAll(Adapter(), &e);
        ASSERT_EQ(e.count, 2u);
        EXPECT_EQ(e.object[0].DisplayFeatures, rule ? 2u : 0u);
        EXPECT_EQ(e.object[0].HotplugSource, rule ? 0x10000000u : 0u);
        // Bits 29 and 17, against bit 28 alone for the DFP.
        EXPECT_EQ(e.object[1].HotplugSource, rule ? 0x20020000u : 0u);
        EXPECT_EQ(Reg(0x284) & 0x1000, rule ? 0x1000u : 0u);
        ASSERT_NE(e.object[0].QueryHotplug, nullptr);
        EXPECT_EQ(e.object[0].QueryHotplug(&e.context[0]), rule ? 1u : 0u);
        // The first argument is the external transmitter's sense, the second that of the DFP.
        board_->setHotPlug(false, false);
        EXPECT_EQ(e.object[0].QueryHotplug(&e.context[0]), 0u);
        EXPECT_EQ(Reg(0x284) & 0x1000, 0u);
        board_->setHotPlug(false, true);
        EXPECT_EQ(e.object[0].QueryHotplug(&e.context[0]), rule ? 1u : 0u);
        // The external transmitter's sense.
        EXPECT_EQ(e.object[1].QueryHotplug(&e.context[1]), 0u);
        board_->setHotPlug(true, true);
        EXPECT_EQ(e.object[1].QueryHotplug(&e.context[1]), 1u);
    }
}

// Both registers are checked after switching on and again after switching off. Off leaves 0x284 at
// 0x2 in every case, with the power and source bits gone and the blanking bit set, while the final
// 0x2A4 depends on the family.
TEST_F(DfpObjectTest, TheTransmitterIsPoweredPerFamily) {
    struct Case {
        const char* what;
        uint32_t family;
        uint32_t controller;
        uint32_t before284;
        uint32_t on284, on2A4, off284, off2A4;
    };
    const Case kCases[] = {
        // Source bits 10-11, extra control of 0x2A4.
        {"MT61 on controller 1", kMt61, 1, 0, 0x405, 0x40, 0x2, 0x43},
        {"MT61 keeps a set bit 11 on controller 0", kMt61, 0, 0x800, 0x805, 0x40, 0x2, 0x43},
        // Source bit 13, bit 1 of 0x2A4 cleared again.
        {"LT41 on controller 1", kLt41, 1, 0, 0x2005, 0x1, 0x2, 0x0},
        {"LT40's older transmitter", kLt40, 0, 0, 0x4, 0x0, 0x2, 0x1},
    };
    for (const Case& k : kCases) {
        SCOPED_TRACE(k.what);
        auto config = DigitalBoard();
        // LT40 offers the DFP only when the BIOS has this table.
        config.bios.hasTmdsTable = true;
        ASSERT_EQ(Load(config), 0u);
        Enabled e;
        EnableAll(Adapter(k.family), &e);
        ASSERT_GE(e.count, 1u);
        ASSERT_EQ(e.object[0].DisplayType, dtype::kDfp);
        // Enabling the object can itself write this register, so the starting values are set
        // afterwards. 0xD64 starts with all bits set to make the one cleared bit, 0x400, visible.
        Poke(0x284, k.before284);
        Poke(0x2A4, 0), Poke(0xD64, 0xFFFFFFFF), Poke(0x010, 0);
        ASSERT_EQ(e.object[0].EnableOutput(&e.context[0], k.controller), 1u);
        EXPECT_EQ(Reg(0x284), k.on284);
        EXPECT_EQ(Reg(0x2A4), k.on2A4);
        EXPECT_EQ(Reg(0xD64), ~0x400u);
        // Only LT40 uses bit 18 here, and switching off has to clear it again.
        EXPECT_EQ(Reg(0x010), k.family == kLt40 ? 1u << 18 : 0u);
        ASSERT_EQ(e.object[0].DisableOutput(&e.context[0], k.controller), 1u);
        EXPECT_EQ(Reg(0x284), k.off284);
        EXPECT_EQ(Reg(0x2A4), k.off2A4);
        EXPECT_EQ(Reg(0x010), 0u);
        // Blanking is bit 1 of the transmitter register.
        e.object[0].BlankDisplay(&e.context[0], 0, 0);
        // DisableOutput left the bit set, so a last argument of 0 must clear it before 1 sets it
        // again.
        EXPECT_EQ(Reg(0x284) & 0x2, 0u);
        e.object[0].BlankDisplay(&e.context[0], 0, 1);
        EXPECT_EQ(Reg(0x284) & 0x2, 0x2u);
    }
}

// A step keeps the bits of 0x19C under its first value, adds its second and waits. Switching on
// gives 0x100, then 0x300, then 0x300 + 0x1000 = 0x1300. The waits of 10, 20 and 5 make 35, and
// the board's clock counts 1000 for each.
TEST_F(DfpObjectTest, TheExternalTransmitterRunsItsBiosPowerSequences) {
    using Step = platform::board::BiosPowerStep;
    ASSERT_EQ(Load(DigitalBoard(0, [](auto& b) {
                  b.hasExternalTmdsTable = true;
                  b.externalPowerOn[0] = Step{0xFFFF00FF, 0x0100, 10};
                  b.externalPowerOn[1] = Step{0xFFFF00FF, 0x0300, 20};
                  b.externalPowerOn[2] = Step{0xFFFF0FFF, 0x1000, 5};
                  b.externalPowerOff[0] = Step{0xFFFFEFFF, 0, 3};
                  b.externalPowerOff[1] = Step{0xFFFFFCFF, 0, 4};
                  b.externalPowerOff[2] = Step{0xFFFFFEFF, 0, 6};
              })),
              0u);
    EnableOne(dtype::kDfpx);
    for (uint32_t r : {0x198u, 0x19Cu, 0x1A0u, 0x288u}) Poke(r, 0);
    // Starts the log afresh so that only the writes of EnableOutput are counted.
    board_->clearLog();
    uint64_t t0 = board_->now();
    ASSERT_EQ(o().EnableOutput(c(), 0), 1u);
    // The common mask is 0xFFFF00FF: its complement is driven for the sequence and released after.
    EXPECT_EQ(Reg(0x198), 0u);
    EXPECT_EQ(Reg(0x19C), 0x1300u);
    EXPECT_EQ(Reg(0x1A0), 0xFF00u);
    EXPECT_EQ(board_->now() - t0, 35000u);
    std::vector<uint32_t> masks = board_->writesTo(0x198 / 4);
    // One write takes the pins and one releases them; the register reading 0 above shows that the
    // second wrote 0.
    ASSERT_EQ(masks.size(), 2u);
    EXPECT_EQ(masks[0], 0xFF00u);
    // MT61: bit 2 on, controller 0's source bits clear, bit 25 powers the transmitter.
    EXPECT_EQ(Reg(0x288), 0x02000004u);
    board_->clearLog();
    t0 = board_->now();
    ASSERT_EQ(o().DisableOutput(c(), 0), 1u);
    EXPECT_EQ(Reg(0x288), 0x2u);
    EXPECT_EQ(Reg(0x19C), 0u);
    EXPECT_EQ(Reg(0x1A0), 0xFF00u);
    EXPECT_EQ(Reg(0x198), 0u);
    masks = board_->writesTo(0x198 / 4);
    ASSERT_EQ(masks.size(), 2u);
    // The three off masks together clear only bits 8, 9 and 12, so fewer pins are taken than for
    // switching on.
    EXPECT_EQ(masks[0], 0x1300u);
    // The steps wait 3 + 4 + 6 = 13; the other 25 are spent in DisableOutput outside the steps.
    EXPECT_EQ(board_->now() - t0, 38000u);
}

TEST_F(DfpObjectTest, APowerSequencePastTheImageEndIsSkipped) {
    auto config = DigitalBoard(0, [](auto& b) { b.hasExternalTmdsTable = true; });
    auto image = platform::board::BuildBiosImage([&] {
        auto b = config.bios;
        b.connectorItems = platform::board::ConnectorItemsFor(config.outputsFitted);
        return b;
    }());
    // The record's power-on word names the image's last 20 bytes.
    image.patch16(image.externalRecord + 2, 16 * 512 - 20);
    config.romOverride = true;
    config.romImage = image.bytes;
    ASSERT_EQ(Load(config), 0u);
    EnableOne(dtype::kDfpx);
    board_->clearLog();
    ASSERT_EQ(o().EnableOutput(c(), 1), 1u);
    // The whole sequence is dropped, not just the steps that do not fit. The call still succeeds
    // and still switches on the transmitter's own register.
    EXPECT_TRUE(board_->writesTo(0x19C / 4).empty());
    EXPECT_TRUE(board_->writesTo(0x198 / 4).empty());
    EXPECT_EQ(Reg(0x288) & 0x4, 0x4u);
}

TEST_F(DfpObjectTest, FrameModulationFollowsTheIdentificationBlock) {
    ASSERT_EQ(Load(DigitalBoard()), 0u);
    EnableOne(dtype::kDfp);
    ASSERT_NE(o().DisplayAdjustmentMask & 0x200000, 0u);
    struct Case {
        const char* what;
        uint8_t first, byte75;
        bool modulationOff;
    };
    const Case kCases[] = {
        {"first version", 0x00, 0x06, true},
        {"second version, dithering panel", 0x20, 0x16, false},
        {"second version, other panel", 0x20, 0x05, true},
    };
    for (const Case& k : kCases) {
        SCOPED_TRACE(k.what);
        // Sets bits 3 to 5, so that both a cleared and a kept bit can be seen.
        Poke(0x284, 0x38);
        EdidRecord r{};
        r.bytes[0] = k.first;
        r.bytes[75] = k.byte75;
        o().InitializeDevice(c(), r);
        EXPECT_EQ(Reg(0x284) & 0x38, k.modulationOff ? 0x8u : 0u);
        AdjustmentRange range{};
        ASSERT_EQ(o().GetFrameModulationRange(c(), &range), 1u);
        // A panel without modulation gets a range of 0 to 0, and the value 2 set below then ends
        // as 0. Otherwise the value lands in bits 4 and 5: 2 becomes 0x20.
        EXPECT_EQ(range.upper, k.modulationOff ? 0 : 2);
        EXPECT_EQ(range.step, k.modulationOff ? 0 : 1);
        o().SetFrameModulation(c(), 2, 0);
        EXPECT_EQ(Reg(0x284) & 0x30, k.modulationOff ? 0u : 0x20u);
        // A mode set reads the value back and (without keep-coherent) sets bit 28 of 0x2A4.
        const VslModeRecord m{0, 1024, 768, 32, 60};
        // The mode set returns the modulation value in force, 0 or 2.
        EXPECT_EQ(o().SetDisplayMode(c(), &m, 0, nullptr, nullptr), k.modulationOff ? 0u : 2u);
    }
    // MT61 leaves bit 28 alone; LT41 sets it.
    EXPECT_EQ(Reg(0x2A4) & (1u << 28), 0u);
    ASSERT_EQ(Load(DigitalBoard()), 0u);
    // A stored 0 withdraws the adjustment altogether: the mask bit is clear and the setter stays
    // null, so callers must look at the mask first.
    SetDword("DFPHOOK_FrameModulation", 0);
    Enabled e;
    EnableAll(Adapter(kLt41), &e);
    EXPECT_EQ(e.object[0].DisplayAdjustmentMask & 0x200000, 0u);
    EXPECT_EQ(e.object[0].SetFrameModulation, nullptr);
    const VslModeRecord m{0, 1024, 768, 32, 60};
    e.object[0].SetDisplayMode(&e.context[0], &m, 0, nullptr, nullptr);
    EXPECT_EQ(Reg(0x2A4) & (1u << 28), 1u << 28);
}

TEST_F(DfpObjectTest, DdcLinesDriveTheItemsPortAndATestEnvironmentHasNone) {
    ASSERT_EQ(Load(DigitalBoard()), 0u);
    EnableOne(dtype::kDfp);
    ASSERT_EQ(c()->ddcPort, 1u);
    // Both low bits start set, to show that PreDdcQuery clears them.
    Poke(0x068, 0x3);
    ASSERT_EQ(o().PreDdcQuery(c()), 1u);
    EXPECT_EQ(Reg(0x068) & 0x3, 0u);
    o().WriteDdcLine(c(), 0, 1);
    EXPECT_EQ(Reg(0x068) & 0x20000, 0x20000u);
    EXPECT_EQ(o().ReadDdcLine(c(), 1), 0u);
    o().WriteDdcLine(c(), 1, 1);
    EXPECT_EQ(o().ReadDdcLine(c(), 1), 1u);

    ASSERT_EQ(Load(DigitalBoard()), 0u);
    // The display is still enabled, but its DDC functions stay null and the operation mask says
    // so.
    SetDword("VSLTestEnvr", 1);
    Enabled e;
    EnableAll(Adapter(), &e);
    ASSERT_EQ(e.count, 2u);
    EXPECT_EQ(e.object[0].DisplayOperationMask & dispop::kDdcLines, 0u);
    EXPECT_EQ(e.object[0].PreDdcQuery, nullptr);
}

}  // namespace
}  // namespace hlxqm::testing
