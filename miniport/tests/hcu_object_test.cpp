// The controller object's enable function: the record it fills per family,
// and the rules, hooks and options that change it.
#include <string>

#include "miniport/tests/vsl_fixture.h"

namespace hlxqm::testing {
namespace {

class HcuTest : public VslTest {
protected:
    // Enables the object for `adapter` (the loaded board's family by default).
    uint32_t Enable(uint32_t size = 384) {
        uint32_t count = 0;
        const HcuEnableFn* list = hooks_->getHcuEnableList(Handle(), &count);
        if (list == nullptr || count != 1) return 0xDEAD;
        context_ = HcuContext{};
        object_ = VslControllerObject{};
        object_.Size = size;
        return list[0](Handle(), &context_, &adapter_, &object_);
    }
    void SetUp() override {
        VslTest::SetUp();
        ASSERT_EQ(Load(), 0u);
        adapter_.chipFamily = family::MT61;
        adapter_.deviceId = 0x6B21;
        adapter_.revision = 2;
    }
    HcuAdapterRecord adapter_{};
    HcuContext context_{};
    VslControllerObject object_{};
};

TEST_F(HcuTest, RefusesARecordOfAnotherSize) {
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
    SetDword("HCUOPTION_NOBWCALFORMODETABLE", 1);
    ASSERT_EQ(Enable(), 1u);
    EXPECT_EQ(object_.ControllerCaps2, 0x30318u);
    EXPECT_EQ(object_.ControllerCaps & 0x400, 0u);
}

TEST_F(HcuTest, ForceSingleControllerTakesAnyNonzeroValue) {
    SetDword("HCURULE_ForceSingleController", 2);
    ASSERT_EQ(Enable(), 1u);
    EXPECT_EQ(object_.ControllerCount, 1u);
}

TEST_F(HcuTest, AHookValueOtherThanOneLeavesItsSlotOut) {
    ASSERT_EQ(Enable(), 1u);
    EXPECT_NE(object_.OperationMask & opmask::kGetCrc, 0u);
    EXPECT_NE(object_.GetCrc, nullptr);
    SetDword("HCUHOOK_GetCrc", 2);
    ASSERT_EQ(Enable(), 1u);
    EXPECT_EQ(object_.OperationMask & opmask::kGetCrc, 0u);
    EXPECT_EQ(object_.GetCrc, nullptr);
}

TEST_F(HcuTest, BothGammaHooksOffFallBackToTheEightBitPair) {
    ASSERT_EQ(Enable(), 1u);
    EXPECT_EQ(object_.OperationMask & opmask::kGamma8, 0u);
    EXPECT_NE(object_.OperationMask & opmask::kGamma16, 0u);
    SetDword("HCUHOOK_GammaCorrection", 0);
    SetDword("HCUHOOK_Gamma16Correction", 0);
    ASSERT_EQ(Enable(), 1u);
    EXPECT_NE(object_.OperationMask & opmask::kGamma8, 0u);
    EXPECT_EQ(object_.OperationMask & opmask::kGamma16, 0u);
    EXPECT_NE(object_.SetGammaRamp, nullptr);
    EXPECT_EQ(object_.SetGamma16Ramp, nullptr);
}

TEST_F(HcuTest, RefDivOfZeroKeepsTheDividerAndSkipsSlowerEdge) {
    SetDword("HCUOPTION_RefDiv", 0);
    SetDword("HCUOPTION_SlowerEdge", 1);
    ASSERT_EQ(Enable(), 1u);
    EXPECT_EQ(context_.referenceDivider, 0u);
    platform::RegistryDeleteValue(HKEY_LOCAL_MACHINE, DeviceKey(), "HCUOPTION_RefDiv");
    ASSERT_EQ(Enable(), 1u);
    EXPECT_EQ(context_.referenceDivider, 12u);
}

TEST_F(HcuTest, MinimumMemoryEfficiency) {
    ASSERT_EQ(Enable(), 1u);
    uint32_t eightTenths = context_.minMemoryEfficiency;
    SetDword("HCURULE_IncreaseMinMemEff", 1);
    for (uint32_t percent : {80u, 100u}) {  // the default, and 1.0: both refused
        SetDword("HCUOPTION_MinMemEff", percent);
        ASSERT_EQ(Enable(), 1u);
        EXPECT_EQ(context_.minMemoryEfficiency, eightTenths) << percent;
    }
    SetDword("HCUOPTION_MinMemEff", 90);
    ASSERT_EQ(Enable(), 1u);
    EXPECT_NE(context_.minMemoryEfficiency, eightTenths);
}

TEST_F(HcuTest, PllListsFromTheRegistryAreBigEndianPairs) {
    SetBinary("HCUOPTION_PllCntl", {0, 0, 0x61, 0xA8, 0, 0, 0xA7, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0xBF, 0x02});
    SetBinary("HCUOPTION_TmdsPllCntl", {1, 2, 3});  // shorter than one entry: ignored
    ASSERT_EQ(Enable(), 1u);
    ASSERT_EQ(context_.pllCount, 2u);
    EXPECT_EQ(context_.pllList[0].maxClock, 25000u);
    EXPECT_EQ(context_.pllList[0].control, 0xA701u);
    EXPECT_EQ(context_.pllList[1].maxClock, 0xFFFFFFFFu);
    EXPECT_EQ(context_.pllList[1].control, 0xBF02u);
    EXPECT_EQ(context_.tmdsPllCount, 1u);
}

struct FamilyCase {
    uint32_t family;
    const char* name;
    uint32_t controllers;
    uint32_t caps2;
    uint32_t familyCaps;  // the family step's ControllerCaps bits
};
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
        EXPECT_EQ(object_.ControllerCaps & c.familyCaps, c.familyCaps);
        // LT40 alone has no scaler unless the rule asks for one.
        EXPECT_EQ(object_.ControllerCaps & 0x1, c.family == family::LT40 ? 0u : 1u);
    }
}

TEST_F(HcuTest, EcodriveSlotsOnThePzLineExceptOneDevice) {
    adapter_.chipFamily = family::PZ3;
    ASSERT_EQ(Enable(), 1u);
    EXPECT_NE(object_.OperationMask2 & opmask2::kEcodrive, 0u);
    adapter_.deviceId = 0x6E27;
    ASSERT_EQ(Enable(), 1u);
    EXPECT_EQ(object_.OperationMask2 & opmask2::kEcodrive, 0u);
    adapter_.chipFamily = family::MT61;  // the device test belongs to PZ3 alone
    ASSERT_EQ(Enable(), 1u);
    EXPECT_EQ(object_.OperationMask2 & opmask2::kEcodrive, 0u);
}

TEST_F(HcuTest, InterimModeListTimingAndValidation) {
    ASSERT_EQ(Enable(), 1u);
    VslModeRecord m{};
    uint32_t n = 0;
    for (uint32_t restart = 1; object_.EnumerateModes(&context_, restart, &m); restart = 0) {
        VslCrtcTiming t{};
        EXPECT_EQ(object_.GetModeTiming(&context_, &m, &t), 1u) << m.width << "x" << m.height;
        EXPECT_EQ(t.hActive, m.width);
        EXPECT_EQ(t.vActive, m.height);
        EXPECT_GT(t.hTotal, t.hActive);
        EXPECT_GT(t.vTotal, t.vActive);
        ++n;
    }
    EXPECT_EQ(n, 81u);  // nine sizes at 60, 75 and 85 Hz, each at 8, 16 and 32 bpp
    VslModeRecord big{0, 1920, 1200, 32, 60}, largest{0, 1600, 1200, 32, 85};
    EXPECT_EQ(object_.ValidateMode(&context_, 0, &largest, dtype::kCrt), 1u);
    EXPECT_EQ(object_.ValidateMode(&context_, 0, &big, dtype::kCrt), 0u);
    VslCrtcTiming t{};
    EXPECT_EQ(object_.GetModeTiming(&context_, &big, &t), 0u);
}

TEST_F(HcuTest, ModeSetsKeepModeDisplaysAndOffsetPerCrtc) {
    ASSERT_EQ(Enable(), 1u);
    VslModeRecord m{0, 1024, 768, 16, 75};
    VslCrtcTiming t{};
    ASSERT_EQ(object_.GetModeTiming(&context_, &m, &t), 1u);
    ASSERT_EQ(object_.SetModeExtended(&context_, 1, &m, &t, dtype::kDfp, 0x100000, 1024), 1u);
    EXPECT_EQ(context_.crtc[1].mode.width, 1024u);
    EXPECT_EQ(context_.crtc[1].displayTypes, dtype::kDfp);
    EXPECT_EQ(context_.crtc[1].offset, 0x100000u);
    EXPECT_EQ(context_.crtc[0].programmed, 0u);
    // Untiled: line pitch times y plus bytes per pixel times x.
    EXPECT_EQ(object_.GetDisplayOffset(&context_, 0, 10, 2, 4096, 16), 2u * 4096 + 10 * 2);
    EXPECT_EQ(object_.GetDisplayOffset(&context_, 0, 3, 0, 4096, 15), 6u);
}

}  // namespace
}  // namespace hlxqm::testing
