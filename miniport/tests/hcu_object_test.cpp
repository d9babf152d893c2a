// The controller object's enable function: the record it fills per family,
// and the rules, hooks and options that change it.
#include <cstring>
#include <string>
#include <vector>

#include "include/vbios.h"
#include "miniport/tests/vsl_fixture.h"
#include "platform/board/bios_builder.h"

namespace hlxqm::testing {
namespace {

// Calls the controller object's enable function directly with an adapter record filled by hand,
// then checks the object and context it leaves. SetUp loads the driver for its hook table; Enable
// fetches the function from there, clears both result records and runs it, so a test changes the
// registry or adapter_ and enables again to see the effect. HcuBiosTmdsTest adds a small ROM image
// built in memory for the TMDS PLL list. One test takes the full path instead: a patched board ROM
// goes through Load and Initialize, and the list is read from the layer's controller handle.
class HcuTest : public VslTest {
protected:
    // Enables the object for `adapter` (the loaded board's family by default).
    uint32_t Enable(uint32_t size = 384) {
        uint32_t count = 0;
        const HcuEnableFn* list = hooks_->getHcuEnableList(Handle(), &count);
        // 0xDEAD differs from both 1 and 0, so a missing hook list fails the tests that expect a
        // refusal as well as those that expect success.
        if (list == nullptr || count != 1) return 0xDEAD;
        // Cleared on each call, so an empty slot or zero field seen afterwards was left by this
        // run and not by an earlier one in the same test.
        context_ = HcuContext{};
        object_ = VslControllerObject{};
        object_.Size = size;
        return list[0](Handle(), &context_, &adapter_, &object_);
    }
    // Load returns 0 on success while enable returns 1. The ROM and register pointers are not
    // filled here, so tests that need mode timings or mode sets fill them before Enable.
    void SetUp() override {
        VslTest::SetUp();
        ASSERT_EQ(Load(), 0u);
        adapter_.chipFamily = family::MT61;
        adapter_.deviceId = 0x6B21;
        adapter_.revision = 2;
    }
    // Enable does not reset this one: a family, revision or device id set by a test holds until
    // the test changes it.
    HcuAdapterRecord adapter_{};
    HcuContext context_{};
    VslControllerObject object_{};
};

TEST_F(HcuTest, RefusesARecordOfAnotherSize) {
    // One byte either side of 384, so the size has to match exactly. Version still 0 shows that
    // the refusal comes before that field is filled.
    for (uint32_t size : {383u, 385u}) {
        EXPECT_EQ(Enable(size), 0u) << size;
        EXPECT_EQ(object_.Version, 0u) << size;
    }
    EXPECT_EQ(Enable(384), 1u);
}

TEST_F(HcuTest, RefusesAnUnknownFamily) {
    adapter_.chipFamily = 99;
    EXPECT_EQ(Enable(), 0u);
}

TEST_F(HcuTest, Mt61Record) {
    ASSERT_EQ(Enable(), 1u);
    EXPECT_EQ(object_.Version, 0x00731100u);
    EXPECT_STREQ(object_.ObjectName, "MT61");
    EXPECT_EQ(object_.ControllerCount, 2u);
    EXPECT_EQ(object_.ControllerAttributes[0], 0u);
    EXPECT_EQ(object_.ControllerAttributes[1], 1u);
    EXPECT_EQ(object_.ControllerCaps2, 0x30718u);
    // 0x6E, the scaler every family but LT40 has (0x1), and the family's 0x30710.
    EXPECT_EQ(object_.ControllerCaps, 0x3077Fu);
    EXPECT_NE(object_.OperationMask & opmask::kScaler, 0u);
    EXPECT_EQ(context_.ChipCaps, 0x283B04BEu | 0x4000000u);  // the CV DAC option defaults to 1
    EXPECT_EQ(context_.ChipFlags, 0x45Fu);                   // fractional feedback divider on by default
    EXPECT_EQ(context_.maxEcpFrequency, 17500u);
    EXPECT_EQ(context_.maxTmdsFrequency, 16500u);
    EXPECT_EQ(context_.tmdsPllCount, 1u);
    EXPECT_EQ(context_.tmdsPllList[0].control, 0xB01D7u);
    // Final bodies: always there, and the mapping question answers 1.
    ASSERT_NE(object_.Disable, nullptr);
    ASSERT_NE(object_.IsDeviceMappingSupported, nullptr);
    EXPECT_EQ(object_.IsDeviceMappingSupported(&context_, 0, 0x1), 1u);
    EXPECT_NE(object_.OperationMask & opmask::kDeviceMapping, 0u);
    // Hooks off by default leave their slots empty.
    EXPECT_EQ(object_.EnableOverlay, nullptr);
    EXPECT_EQ(object_.SetDisplayOffset, nullptr);
    EXPECT_EQ(object_.OperationMask & (opmask::kEnableOverlay | opmask::kSetDisplayOffset), 0u);
    // Words this object never fills.
    EXPECT_EQ(object_.GetHTimeLimits, nullptr);
    EXPECT_EQ(object_.AdjustHTimeFigures, nullptr);
    EXPECT_EQ(object_.GetPalette, nullptr);
    EXPECT_EQ(object_.SetClockInfo, nullptr);
}

TEST_F(HcuTest, NoBandwidthForModeTableClearsBit0x400) {
    // 0x30718 without 0x400 is 0x30318. The bit is also part of the family's 0x30710 in
    // ControllerCaps, so the option has to win over the family bits in both words.
    SetDword("HCUOPTION_NOBWCALFORMODETABLE", 1);
    ASSERT_EQ(Enable(), 1u);
    EXPECT_EQ(object_.ControllerCaps2, 0x30318u);
    EXPECT_EQ(object_.ControllerCaps & 0x400, 0u);
}

TEST_F(HcuTest, ForceSingleControllerTakesAnyNonzeroValue) {
    // MT61 has two controllers by default, so a count of 1 comes from the rule. A value of 2
    // counts as on here, while a hook set to 2 is off.
    SetDword("HCURULE_ForceSingleController", 2);
    ASSERT_EQ(Enable(), 1u);
    EXPECT_EQ(object_.ControllerCount, 1u);
}

TEST_F(HcuTest, AHookValueOtherThanOneLeavesItsSlotOut) {
    // The first run has no registry value and finds the hook in place, which pins the later loss
    // on the value 2.
    ASSERT_EQ(Enable(), 1u);
    EXPECT_NE(object_.OperationMask & opmask::kGetCrc, 0u);
    EXPECT_NE(object_.GetCrc, nullptr);
    SetDword("HCUHOOK_GetCrc", 2);
    ASSERT_EQ(Enable(), 1u);
    // The mask bit and the slot pointer have to change together, since a caller may look at
    // either.
    EXPECT_EQ(object_.OperationMask & opmask::kGetCrc, 0u);
    EXPECT_EQ(object_.GetCrc, nullptr);
}

TEST_F(HcuTest, BothGammaHooksOffFallBackToTheEightBitPair) {
    ASSERT_EQ(Enable(), 1u);
    EXPECT_EQ(object_.OperationMask & opmask::kGamma8, 0u);
    EXPECT_NE(object_.OperationMask & opmask::kGamma16, 0u);
    // With both at 0 the 8-bit pair takes over: its mask bit appears, the 16-bit one goes, and
    // SetGammaRamp is filled in place of SetGamma16Ramp.
    SetDword("HCUHOOK_GammaCorrection", 0);
    SetDword("HCUHOOK_Gamma16Correction", 0);
    ASSERT_EQ(Enable(), 1u);
    EXPECT_NE(object_.OperationMask & opmask::kGamma8, 0u);
    EXPECT_EQ(object_.OperationMask & opmask::kGamma16, 0u);
    EXPECT_NE(object_.SetGammaRamp, nullptr);
    EXPECT_EQ(object_.SetGamma16Ramp, nullptr);
}

TEST_F(HcuTest, RefDivOfZeroKeepsTheDividerAndSkipsSlowerEdge) {
    // A value that is present and zero is used as it stands; it is not treated as missing.
    SetDword("HCUOPTION_RefDiv", 0);
    SetDword("HCUOPTION_SlowerEdge", 1);
    ASSERT_EQ(Enable(), 1u);
    EXPECT_EQ(context_.referenceDivider, 0u);
    // Deleting the value is what brings back the default divider of 12.
    platform::RegistryDeleteValue(HKEY_LOCAL_MACHINE, DeviceKey(), "HCUOPTION_RefDiv");
    ASSERT_EQ(Enable(), 1u);
    EXPECT_EQ(context_.referenceDivider, 12u);
}

TEST_F(HcuTest, MinimumMemoryEfficiency) {
    ASSERT_EQ(Enable(), 1u);
    // Kept as a baseline, so the test does not depend on how the context stores the fraction.
    uint32_t eightTenths = context_.minMemoryEfficiency;
    SetDword("HCURULE_IncreaseMinMemEff", 1);
    for (uint32_t percent : {80u, 100u}) {  // the default, and 1.0: both refused
        SetDword("HCUOPTION_MinMemEff", percent);
        ASSERT_EQ(Enable(), 1u);
        EXPECT_EQ(context_.minMemoryEfficiency, eightTenths) << percent;
    }
    // 90 lies between the two refused values. The rule has been on since before the loop, so only
    // the percentage differs between the refused and the accepted runs.
    SetDword("HCUOPTION_MinMemEff", 90);
    ASSERT_EQ(Enable(), 1u);
    EXPECT_NE(context_.minMemoryEfficiency, eightTenths);
}

TEST_F(HcuTest, PllListsFromTheRegistryAreBigEndianPairs) {
    // Sixteen bytes make two entries of eight. The first reads 0x000061A8, a clock of 25000, with
    // control 0xA701; the second covers clocks up to 0xFFFFFFFF with control 0xBF02.
    SetBinary("HCUOPTION_PllCntl", {0, 0, 0x61, 0xA8, 0, 0, 0xA7, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0xBF, 0x02});
    SetBinary("HCUOPTION_TmdsPllCntl", {1, 2, 3});  // shorter than one entry: ignored
    ASSERT_EQ(Enable(), 1u);
    ASSERT_EQ(context_.pllCount, 2u);
    EXPECT_EQ(context_.pllList[0].maxClock, 25000u);
    EXPECT_EQ(context_.pllList[0].control, 0xA701u);
    EXPECT_EQ(context_.pllList[1].maxClock, 0xFFFFFFFFu);
    EXPECT_EQ(context_.pllList[1].control, 0xBF02u);
    // MT61's own single default entry stands when the registry value is too short.
    EXPECT_EQ(context_.tmdsPllCount, 1u);
}

// A value of ten big-endian {clock, control} entries: 80 bytes, more than the
// eight the list holds.
std::vector<uint8_t> TenPllEntries(uint8_t tag) {
    std::vector<uint8_t> bytes;
    // With tag 0xA7, round 3 appends clock 0x1003 and control 0xA703, so each entry tells both its
    // list and its place in it.
    for (uint8_t i = 0; i < 10; ++i) bytes.insert(bytes.end(), {0, 0, 0x10, i, 0, 0, tag, i});
    return bytes;
}

TEST_F(HcuTest, PllListsLongerThanEightEntriesKeepTheirFirstEight) {
    // Different tags for the two values make a mix-up between the lists visible in the control
    // words.
    SetBinary("HCUOPTION_PllCntl", TenPllEntries(0xA7));
    SetBinary("HCUOPTION_TmdsPllCntl", TenPllEntries(0x0B));
    ASSERT_EQ(Enable(), 1u);
    ASSERT_EQ(context_.pllCount, 8u);
    ASSERT_EQ(context_.tmdsPllCount, 8u);
    for (uint32_t i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(context_.pllList[i].maxClock, 0x1000u + i);
        EXPECT_EQ(context_.pllList[i].control, 0xA700u + i);
        EXPECT_EQ(context_.tmdsPllList[i].maxClock, 0x1000u + i);
        EXPECT_EQ(context_.tmdsPllList[i].control, 0x0B00u + i);
    }
}

// A ROM whose BIOS table names a display-table directory with a TMDS
// information table: revision, clock limit, count, then 6-byte entries
// {u32 control, u16 maximum clock}, all little-endian.
class HcuBiosTmdsTest : public HcuTest {
protected:
    // Offsets from the start of the ROM. The entries begin at 160 + 9 = 169 and ten of them end at
    // 229, inside the 256-byte buffer.
    static constexpr uint32_t kTable = 16, kDirectory = 128, kTmds = 160, kEntries = kTmds + 9;
    // The default argument may name rom_ before its declaration because it is evaluated as if the
    // class were complete. A shorter romLength changes only the length announced to enable: the
    // buffer still holds the full data, so reading too far would show as a wrong list.
    void BuildRom(uint8_t revision, uint8_t count, uint32_t romLength = sizeof(rom_)) {
        std::memset(rom_, 0, sizeof(rom_));
        // Bytes 96 and 97 receive 128. Both this word and the one in the directory count from the
        // start of the ROM, not from the table that holds them.
        put16(kTable + 80, kDirectory);
        put16(kDirectory + 2, kTmds);  // the directory's second word: the TMDS table
        rom_[kTmds] = revision;
        put16(kTmds + 6, 16500);
        rom_[kTmds + 8] = count;
        // Ten entries are written whatever count says, so the clamping case has real data behind
        // the eighth. Entry 2 sits at 181 with control 0xC002 and clock 12000.
        for (uint32_t i = 0; i < 10; ++i) {
            put32(kEntries + 6 * i, 0xC000 + i);
            put16(kEntries + 6 * i + 4, static_cast<uint16_t>(10000 + 1000 * i));
        }
        // The adapter only borrows the buffer; both are members of the fixture, so the pointer
        // holds for the whole test.
        adapter_.rom = rom_;
        adapter_.romLength = romLength;
        adapter_.biosTable = kTable;
    }
    // memcpy because the entries start at an odd offset, where a store through a wider pointer
    // would be misaligned. It writes the host's byte order, which must be little-endian to match
    // the table.
    void put16(uint32_t at, uint16_t v) { std::memcpy(rom_ + at, &v, 2); }
    void put32(uint32_t at, uint32_t v) { std::memcpy(rom_ + at, &v, 4); }
    uint8_t rom_[256] = {};
};

TEST_F(HcuBiosTmdsTest, TmdsPllListComesFromTheBiosBetweenTheRegistryAndTheDefaults) {
    // One row per ROM and family; `count` 0 in the expectation: the family's defaults.
    struct Case {
        const char* what;
        uint32_t family;
        uint8_t revision, count;
        uint32_t romLength;
        uint32_t expectCount;  // entries taken from the ROM, 0: the defaults stand
    };
    // Three entries need 18 bytes after kEntries. The row with kEntries + 17 is one byte short,
    // and the whole list is then dropped for the defaults instead of being cut to two entries.
    const Case kCases[] = {
        {"three entries", family::PZ3, 4, 3, 256, 3},
        {"count clamped to eight", family::KT51, 5, 10, 256, 8},
        {"revision 3 is not read", family::PZ3, 3, 3, 256, 0},
        {"no entries", family::PZ3, 4, 0, 256, 0},
        {"entries past the image", family::PZ3, 4, 3, kEntries + 17, 0},
        {"LT40 skips the BIOS", family::LT40, 4, 3, 256, 0},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        adapter_.chipFamily = c.family;
        BuildRom(c.revision, c.count, c.romLength);
        ASSERT_EQ(Enable(), 1u);
        // The rows that end here use PZ3 or LT40, and both carry the same two-entry default list.
        if (c.expectCount == 0) {
            ASSERT_EQ(context_.tmdsPllCount, 2u);
            EXPECT_EQ(context_.tmdsPllList[0].control, 0xA1Bu);
            EXPECT_EQ(context_.tmdsPllList[1].maxClock, 0xFFFFFFFFu);
            continue;
        }
        // Three entries give the limits 10000, 11000 and 0xFFFFFFFF, the ROM's 12000 being
        // replaced. With the count clamped to eight it is the eighth entry's 17000 that is
        // replaced, so clamping comes before the last limit is widened.
        ASSERT_EQ(context_.tmdsPllCount, c.expectCount);
        for (uint32_t i = 0; i < c.expectCount; ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(context_.tmdsPllList[i].control, 0xC000u + i);
            // The last entry covers every higher clock.
            EXPECT_EQ(context_.tmdsPllList[i].maxClock, i + 1 == c.expectCount ? 0xFFFFFFFFu : 10000u + 1000 * i);
        }
    }
}

TEST_F(HcuBiosTmdsTest, RegistryListWinsOverTheBiosAndIx1HasNoList) {
    adapter_.chipFamily = family::PZ2;
    BuildRom(4, 3);
    // One entry, clock 15000 and control 0xA55, against three in the ROM: a count of 1 shows that
    // the two lists are not merged.
    SetBinary("HCUOPTION_TmdsPllCntl", {0, 0, 0x3A, 0x98, 0, 0, 0x0A, 0x55});
    ASSERT_EQ(Enable(), 1u);
    ASSERT_EQ(context_.tmdsPllCount, 1u);
    EXPECT_EQ(context_.tmdsPllList[0].control, 0xA55u);
    adapter_.chipFamily = family::IX1;
    // The registry value goes first, so the zero count speaks for the ROM, which is still in
    // place, and for the defaults.
    platform::RegistryDeleteValue(HKEY_LOCAL_MACHINE, DeviceKey(), "HCUOPTION_TmdsPllCntl");
    ASSERT_EQ(Enable(), 1u);
    EXPECT_EQ(context_.tmdsPllCount, 0u);
}

// The board's own ROM, with a directory and a TMDS table placed in the free
// end of the part the ROM's length byte announces: the list reaches the
// controller object that the layer enables.
TEST_F(VslTest, BoardRomTmdsTableReachesTheEnabledControllerObject) {
    auto config = DefaultBoard();
    platform::board::BiosImage image = platform::board::BuildBiosImage(config.bios);
    // The last 64 bytes of the announced length: 16 for the directory, then 9 + 2 x 6 = 21 for the
    // table.
    const uint32_t directory = config.bios.lengthBlocks * vbios::kRomBlock - 64, tmds = directory + 16;
    // Stops the test if the image builder ever puts something of its own in this area, which the
    // patches would overwrite.
    for (uint32_t i = directory; i < directory + 64; ++i) ASSERT_EQ(image.bytes[i], 0) << i;
    image.patch16(image.table + offsetof(vbios::BiosTable, DisplayDirectory), static_cast<uint16_t>(directory));
    image.patch16(directory + offsetof(vbios::DisplayDirectory, TmdsTable), static_cast<uint16_t>(tmds));
    image.patch8(tmds, 4);
    image.patch8(tmds + offsetof(vbios::TmdsInfoHead, PllCount), 2);
    // The entries follow the 9-byte head directly: control at 9 and limit at 13, then the second
    // pair at 15 and 19.
    image.patch32(tmds + 9, 0x0B0123);
    image.patch16(tmds + 13, 16500);
    image.patch32(tmds + 15, 0x0B0456);
    image.patch16(tmds + 19, 1);  // the last entry's limit is not read
    // The override has to be set before Load, which brings up the board from this configuration.
    config.romOverride = true;
    config.romImage = image.bytes;
    ASSERT_EQ(Load(config), 0u);
    ASSERT_EQ(Initialize(), 1u);
    const HcuContext* c = H().controllers[0].handle;
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(c->tmdsPllCount, 2u);
    EXPECT_EQ(c->tmdsPllList[0].maxClock, 16500u);
    EXPECT_EQ(c->tmdsPllList[0].control, 0x0B0123u);
    EXPECT_EQ(c->tmdsPllList[1].maxClock, 0xFFFFFFFFu);
    EXPECT_EQ(c->tmdsPllList[1].control, 0x0B0456u);
}

TEST_F(HcuTest, TmdsTransmitterSettingPerFamilyRevisionAndOption) {
    struct Case {
        uint32_t family, revision, qb7m;  // qb7m 0: "LT41_QB7M" missing
        uint32_t setting;
    };
    // Revision 2 without the option gives 0x28; either revision 1 or the option set to 1 gives
    // 0x88.
    const Case kCases[] = {
        {family::LT41, 2, 0, 0x28}, {family::LT41, 1, 0, 0x88}, {family::LT41, 2, 1, 0x88},
        {family::PZ1, 2, 0, 0x28},  {family::PZ1, 1, 0, 0x88},  {family::PZ1, 2, 1, 0x88},
        {family::KT52, 2, 1, 0x77},  // the option belongs to LT41 and PZ1 alone
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(::testing::Message() << c.family << " rev " << c.revision << " QB7M " << c.qb7m);
        // The rows share one registry. Without the delete, the 1 written for LT41's third row
        // would still be there for PZ1's first.
        if (c.qb7m) SetDword("LT41_QB7M", c.qb7m);
        else platform::RegistryDeleteValue(HKEY_LOCAL_MACHINE, DeviceKey(), "LT41_QB7M");
        adapter_.chipFamily = c.family;
        adapter_.revision = c.revision;
        ASSERT_EQ(Enable(), 1u);
        EXPECT_EQ(context_.tmdsTransmitterSetting, c.setting);
    }
}

struct FamilyCase {
    uint32_t family;
    const char* name;
    uint32_t controllers;
    uint32_t caps2;
    uint32_t familyCaps;  // the family step's ControllerCaps bits
};
// MT61 is absent because its record has a test of its own. LT40 stands apart: one controller and
// an empty ControllerCaps2, though it does have family bits in ControllerCaps.
const FamilyCase kFamilyCases[] = {
    {family::LT40, "V9 HCU", 1, 0, 0x20400},       {family::LT41, "LT41", 2, 0x10718, 0x10710},
    {family::PZ1, "KVL PZ1", 2, 0x10718, 0x10710}, {family::KT51, "KT51", 2, 0x30718, 0x30710},
    {family::IX1, "KVL IX1", 2, 0x10718, 0x10710}, {family::LT44, "KVL LT44", 2, 0x10718, 0x10710},
    {family::LT42, "LT42", 2, 0x10718, 0x10710},   {family::PZ2, "KVL PZ2", 2, 0x10718, 0x10710},
    {family::KT52, "KT52", 2, 0x10718, 0x10710},   {family::PZ3, "KVL PZ3", 2, 0x10718, 0x10710},
};

TEST_F(HcuTest, EveryFamilyNamesItselfAndCountsItsControllers) {
    for (const FamilyCase& c : kFamilyCases) {
        SCOPED_TRACE(c.name);
        adapter_.chipFamily = c.family;
        ASSERT_EQ(Enable(), 1u);
        EXPECT_STREQ(object_.ObjectName, c.name);
        EXPECT_EQ(object_.ControllerCount, c.controllers);
        EXPECT_EQ(object_.ControllerCaps2, c.caps2);
        // Masked because ControllerCaps also holds bits that do not come from the family, such as
        // 0x6E on MT61.
        EXPECT_EQ(object_.ControllerCaps & c.familyCaps, c.familyCaps);
        // LT40 alone has no scaler unless the rule asks for one.
        EXPECT_EQ(object_.ControllerCaps & 0x1, c.family == family::LT40 ? 0u : 1u);
    }
}

TEST_F(HcuTest, EcodriveSlotsOnThePzLineExceptOneDevice) {
    adapter_.chipFamily = family::PZ3;
    ASSERT_EQ(Enable(), 1u);
    EXPECT_NE(object_.OperationMask2 & opmask2::kEcodrive, 0u);
    // The first run kept the device id from SetUp; with the family unchanged, only the new id can
    // have taken the slots away.
    adapter_.deviceId = 0x6E27;
    ASSERT_EQ(Enable(), 1u);
    EXPECT_EQ(object_.OperationMask2 & opmask2::kEcodrive, 0u);
    adapter_.chipFamily = family::MT61;  // the device test belongs to PZ3 alone
    ASSERT_EQ(Enable(), 1u);
    EXPECT_EQ(object_.OperationMask2 & opmask2::kEcodrive, 0u);
}

TEST_F(HcuTest, ModeListTimingAndValidation) {
    // The list and its clock limit come from the BIOS PLL block.
    const std::vector<uint8_t>& rom = board_->romImage();
    adapter_.rom = rom.data();
    adapter_.romLength = static_cast<uint32_t>(rom.size());
    // Two steps lead to the table: a little-endian word at a fixed place gives the header, and a
    // word inside the header gives the table's offset.
    uint32_t header = rom[vbios::kBiosHeaderPointer] | rom[vbios::kBiosHeaderPointer + 1] << 8;
    adapter_.biosTable = rom[header + vbios::kHeaderTableWord] | rom[header + vbios::kHeaderTableWord + 1] << 8;
    ASSERT_EQ(Enable(), 1u);
    VslModeRecord m{};
    uint32_t n = 0;
    // The first call passes restart 1 and the later ones 0, so the walk goes on from where it
    // stood until the function returns 0.
    for (uint32_t restart = 1; object_.EnumerateModes(&context_, restart, &m); restart = 0) {
        VslCrtcTiming t{};
        EXPECT_EQ(object_.GetModeTiming(&context_, &m, &t), 1u) << m.width << "x" << m.height;
        EXPECT_EQ(t.hActive, m.width);
        // Double scan draws each line twice, so a 240-line mode with the flag has 480 active lines
        // in its timing.
        EXPECT_EQ(t.vActive, (t.flags & timing::kDoubleScan) ? m.height * 2 : m.height);
        EXPECT_GT(t.hTotal, t.hActive);
        EXPECT_GT(t.vTotal, t.vActive);
        ++n;
    }
    // The 240 built-in entries at 8, 16 and 32 bpp, less the 11 whose clock
    // is above the default BIOS's 350 MHz.
    EXPECT_EQ(n, (240u - 11u) * 3u);
    // The first two differ only in depth, so the refusal of 24 bpp cannot come from size or
    // refresh rate. The third has a size that is not in the list, and no timing is found for it.
    VslModeRecord deep{0, 1600, 1200, 24, 85}, largest{0, 1600, 1200, 32, 85}, absent{0, 1000, 700, 32, 60};
    EXPECT_EQ(object_.ValidateMode(&context_, 0, &largest, nullptr), 1u);
    EXPECT_EQ(object_.ValidateMode(&context_, 0, &deep, nullptr), 0u);
    VslCrtcTiming t{};
    EXPECT_EQ(object_.GetModeTiming(&context_, &absent, &t), 0u);
}

TEST_F(HcuTest, ModeSetsKeepModeDisplaysAndOffsetPerCrtc) {
    // A mode set programs the board: the object needs its registers and the
    // BIOS PLL block for the pixel clock.
    const std::vector<uint8_t>& rom = board_->romImage();
    adapter_.registers = static_cast<volatile uint32_t*>(board_->registerAperture());
    adapter_.rom = rom.data();
    adapter_.romLength = static_cast<uint32_t>(rom.size());
    uint32_t header = rom[vbios::kBiosHeaderPointer] | rom[vbios::kBiosHeaderPointer + 1] << 8;
    adapter_.biosTable = rom[header + vbios::kHeaderTableWord] | rom[header + vbios::kHeaderTableWord + 1] << 8;
    ASSERT_EQ(Enable(), 1u);
    VslModeRecord m{0, 1024, 768, 16, 75};
    VslCrtcTiming t{};
    ASSERT_EQ(object_.GetModeTiming(&context_, &m, &t), 1u);
    // Zeroed first, so the entries after the single DFP one are empty.
    HcuDisplayTimingEntry list[kHcuDisplayTimingEntries] = {};
    list[0].displayTypes = dtype::kDfp;
    list[0].timing = t;
    // CRTC 1 and not 0, so an index that is ignored would show: the mode, displays and offset must
    // land in crtc[1], and crtc[0] must stay unprogrammed.
    ASSERT_EQ(object_.SetModeExtended(&context_, 1, &m, 0x100000, 1024, dtype::kDfp, list), 1u);
    EXPECT_EQ(context_.crtc[1].mode.width, 1024u);
    EXPECT_EQ(context_.crtc[1].displayTypes, dtype::kDfp);
    EXPECT_EQ(context_.crtc[1].offset, 0x100000u);
    EXPECT_EQ(context_.crtc[0].programmed, 0u);
    // The offset record reads the CRTC's start back; untiled memory, 256 x 8 tiles.
    HcuDisplayOffsetRecord r{};
    ASSERT_EQ(object_.GetDisplayOffset(&context_, 1, nullptr, &r), 1u);
    EXPECT_EQ(r.offset, 0x100000u);
    EXPECT_EQ(r.flags, 0u);
    EXPECT_EQ(r.tileWidth, 256u);
    EXPECT_EQ(r.tileHeight, 8u);
}

}  // namespace
}  // namespace hlxqm::testing
