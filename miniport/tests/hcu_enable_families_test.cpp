// The controller object's enable function per family and revision: the
// capability and flag words, the features, both operation masks and the
// slots each family gets, and the options and board state that change them.
#include "miniport/tests/vsl_fixture.h"

namespace hlxqm::testing {
namespace {

class HcuFamilyTest : public VslTest {
protected:
    void SetUp() override {
        VslTest::SetUp();
        ASSERT_EQ(Load(), 0u);
        adapter_.deviceId = 0x6B21;
    }
    // Enables the object for `familyCode` at `revision` (no ROM, no registers).
    uint32_t Enable(uint32_t familyCode, uint32_t revision = 2) {
        uint32_t count = 0;
        const HcuEnableFn* list = hooks_->getHcuEnableList(Handle(), &count);
        if (list == nullptr) return 0xDEAD;
        adapter_.chipFamily = familyCode;
        adapter_.revision = revision;
        context_ = HcuContext{};
        object_ = VslControllerObject{};
        object_.Size = 384;
        return list[0](Handle(), &context_, &adapter_, &object_);
    }
    HcuAdapterRecord adapter_{};
    HcuContext context_{};
    VslControllerObject object_{};
};

// Slots that only some families get.
enum : uint32_t {
    kAccess = 1 << 0,        // AccessRegister, SetBiosDisplayState
    kBiosRequest = 1 << 1,   // GetBiosDisplayRequest
    kSystemBios = 1 << 2,    // GetSystemBIOSInfo
    kGpio = 1 << 3,          // SetGPIOState
    kEcodrive = 1 << 4,      // the three Ecodrive slots
    kCrtc2Offset = 1 << 5,   // Get/SetCrtc2Offset
    kPitch = 1 << 6,         // SetCrtcPitchAdjust
    kBlanking = 1 << 7,      // the reduced-blanking pair
    kCoherent = 1 << 8,      // the coherent-mode pair
};

struct FamilyRow {
    const char* name;
    uint32_t family, revision;
    uint32_t chipCaps, chipFlags, chipFlags2, features;
    uint32_t operationMask, operationMask2, controllerCaps;
    uint32_t slots;
};

// With the default registry every family gets the same hook-driven bits:
// OperationMask 0x1C814A7B (16-bit gamma, bandwidth, the five overlay pairs,
// text cursor, DFP size, CRC, BIOS tables, mode timing, device mapping),
// plus 0x4 for the scaler rule every family but LT40 has, 0x28400 from the
// second step of all but LT40 (LT40: 0x20000) and 0x2000 and 0x40000 for
// the mode set and timing read-back; OperationMask2 0xE93 (mode validation,
// overlay allocation and alpha, clock information, both mode bandwidths,
// events). ControllerCaps: 0x6E, the family's bits, 0x1 for the scaler.
constexpr uint32_t kMask = 0x1C87EE7F, kLt40Mask = 0x1C876A7B;
constexpr uint32_t kPzSlots = kAccess | kBiosRequest | kSystemBios | kGpio | kEcodrive | kPitch | kBlanking;
const FamilyRow kFamilyRows[] = {
    {"LT40", family::LT40, 2, 0x26, 0, 0, 0xD, kLt40Mask, 0x8E93, 0x2046E, kPitch},
    {"LT41", family::LT41, 2, 0x10BE, 0x10, 0, 0xC, kMask, 0x38E93, 0x1077F, kAccess | kPitch | kBlanking},
    {"LT41 rev 1", family::LT41, 1, 0x10BE, 0x10, 0, 0xD, kMask, 0x38E93, 0x1077F, kAccess | kPitch | kBlanking},
    {"PZ1", family::PZ1, 2, 0x400030FF, 0x10, 0x10, 0x100C, kMask, 0x39EFB, 0x1077F, kPzSlots},
    {"PZ1 rev 1", family::PZ1, 1, 0x400030FF, 0x10, 0x10, 0x100D, kMask, 0x39EFB, 0x1077F, kPzSlots},
    {"KT51", family::KT51, 2, 0x1A3B043E, 0x410, 0x200, 0x40, kMask, 0x38E93, 0x3077F, kAccess | kPitch | kBlanking},
    {"KT51 rev 1", family::KT51, 1, 0x1A3B043E, 0x410, 0x200, 0, kMask, 0x38E93, 0x3077F,
     kAccess | kPitch | kBlanking},
    {"IX1", family::IX1, 2, 0xA00400FF, 0x20, 0x12, 0xD0C, kMask, 0x8ED3, 0x1077F, kAccess | kGpio | kPitch},
    {"LT44", family::LT44, 2, 0xA00400FF, 0x20, 0x12, 0xD0C, kMask, 0x8ED3, 0x1077F, kAccess | kGpio | kPitch},
    {"LT42", family::LT42, 2, 0x212014BE, 0x410, 0x201, 0xC, kMask, 0x38E93, 0x1077F, kAccess | kPitch | kBlanking},
    {"LT42 rev 1", family::LT42, 1, 0x21001CBE, 0x410, 0x201, 0x2C, kMask, 0x38E93, 0x1077F,
     kAccess | kPitch | kBlanking},
    {"PZ2", family::PZ2, 2, 0x21E03CFF, 0x410, 0x211, 0x600C, kMask, 0x39EFB, 0x1077F, kPzSlots},
    {"PZ2 rev 1", family::PZ2, 1, 0x21C03CFF, 0x410, 0x211, 0x602C, kMask, 0x39EFB, 0x1077F, kPzSlots},
    // MT61: the CV DAC option's 0x4000000 by default; fractional divider on.
    {"MT61", family::MT61, 2, 0x2C3B04BE, 0x45F, 0x200, 0x1000, kMask, 0xF6E93, 0x3077F,
     kAccess | kCrtc2Offset | kBlanking | kCoherent},
    {"MT61 rev 1", family::MT61, 1, 0x2C3B04BE, 0x45F, 0x2200, 0x1000, kMask, 0xF6E93, 0x3077F,
     kAccess | kCrtc2Offset | kBlanking | kCoherent},
    {"KT52", family::KT52, 2, 0x2020043E, 0x410, 0x4000, 0, kMask, 0x30E93, 0x1077F, kAccess | kBlanking},
    {"KT52 rev 1", family::KT52, 1, 0x2020043E, 0x410, 0x4000, 0x1000, kMask, 0x30E93, 0x1077F, kAccess | kBlanking},
    {"PZ3", family::PZ3, 2, 0x20E0347F, 0x410, 0x10, 0x6000, kMask, 0x30EFB, 0x1077F,
     kAccess | kSystemBios | kGpio | kEcodrive | kBlanking},
    {"PZ3 rev 1", family::PZ3, 1, 0x20E0347F, 0x410, 0x10, 0x7000, kMask, 0x30EFB, 0x1077F,
     kAccess | kSystemBios | kGpio | kEcodrive | kBlanking},
};

TEST_F(HcuFamilyTest, WordsMasksAndSlotsPerFamilyAndRevision) {
    for (const FamilyRow& r : kFamilyRows) {
        SCOPED_TRACE(r.name);
        ASSERT_EQ(Enable(r.family, r.revision), 1u);
        EXPECT_EQ(context_.ChipCaps, r.chipCaps) << std::hex << context_.ChipCaps;
        EXPECT_EQ(context_.ChipFlags, r.chipFlags) << std::hex << context_.ChipFlags;
        EXPECT_EQ(context_.ChipFlags2, r.chipFlags2) << std::hex << context_.ChipFlags2;
        EXPECT_EQ(context_.features, r.features) << std::hex << context_.features;
        EXPECT_EQ(object_.OperationMask, r.operationMask) << std::hex << object_.OperationMask;
        EXPECT_EQ(object_.OperationMask2, r.operationMask2) << std::hex << object_.OperationMask2;
        EXPECT_EQ(object_.ControllerCaps, r.controllerCaps) << std::hex << object_.ControllerCaps;
        const struct {
            uint32_t bit;
            bool present;
            const char* slot;
        } slots[] = {
            {kAccess, object_.AccessRegister != nullptr, "AccessRegister"},
            {kAccess, object_.SetBiosDisplayState != nullptr, "SetBiosDisplayState"},
            {kBiosRequest, object_.GetBiosDisplayRequest != nullptr, "GetBiosDisplayRequest"},
            {kSystemBios, object_.GetSystemBIOSInfo != nullptr, "GetSystemBIOSInfo"},
            {kGpio, object_.SetGPIOState != nullptr, "SetGPIOState"},
            {kEcodrive, object_.GetEcodriveStates != nullptr, "GetEcodriveStates"},
            {kEcodrive, object_.SetEcodriveState != nullptr, "SetEcodriveState"},
            {kEcodrive, object_.SelectEcodriveState != nullptr, "SelectEcodriveState"},
            {kCrtc2Offset, object_.GetCrtc2Offset != nullptr, "GetCrtc2Offset"},
            {kCrtc2Offset, object_.SetCrtc2Offset != nullptr, "SetCrtc2Offset"},
            {kPitch, object_.SetCrtcPitchAdjust != nullptr, "SetCrtcPitchAdjust"},
            {kBlanking, object_.GetTmdsReducedBlanking != nullptr, "GetTmdsReducedBlanking"},
            {kBlanking, object_.SetTmdsReducedBlanking != nullptr, "SetTmdsReducedBlanking"},
            {kCoherent, object_.GetTmdsCoherentMode != nullptr, "GetTmdsCoherentMode"},
            {kCoherent, object_.SetTmdsCoherentMode != nullptr, "SetTmdsCoherentMode"},
        };
        for (const auto& s : slots) EXPECT_EQ(s.present, (r.slots & s.bit) != 0) << s.slot;
        // Every family has the mode set, the timing read-back and the expansion question.
        EXPECT_NE(object_.SetModeExtended, nullptr);
        EXPECT_NE(object_.GetCrtcTimings, nullptr);
        EXPECT_NE(object_.IsCrtcActive, nullptr);
        EXPECT_EQ(object_.SetClockInfo, nullptr);  // no BIOS memory-clock table here
    }
}

TEST_F(HcuFamilyTest, Kt51DeviceWithTheFasterPllControl) {
    struct Case {
        uint32_t family, deviceId, control;
    };
    // The second default PLL entry (above 25000): 0xBC00 only on KT51's device 0x6E12.
    const Case kCases[] = {
        {family::KT51, 0x6E12, 0xBC00}, {family::KT51, 0x6E13, 0xBF00}, {family::PZ2, 0x6E12, 0xBF00}};
    for (const Case& k : kCases) {
        SCOPED_TRACE(::testing::Message() << k.family << " 0x" << std::hex << k.deviceId);
        adapter_.deviceId = k.deviceId;
        ASSERT_EQ(Enable(k.family), 1u);
        ASSERT_EQ(context_.pllCount, 2u);
        EXPECT_EQ(context_.pllList[0].maxClock, 25000u);
        EXPECT_EQ(context_.pllList[0].control, 0xA700u);
        EXPECT_EQ(context_.pllList[1].maxClock, 0xFFFFFFFFu);
        EXPECT_EQ(context_.pllList[1].control, k.control);
    }
}

TEST_F(HcuFamilyTest, MaximumEcpFrequencyOption) {
    struct Case {
        uint32_t family;
        int64_t option;  // -1: missing
        uint32_t ecp;
    };
    const Case kCases[] = {
        {family::MT61, -1, 17500}, {family::MT61, 20000, 20000}, {family::MT61, 0, 17500},
        {family::LT41, -1, 16600}, {family::KT51, -1, 20000},    {family::LT42, 0, 16600},
        {family::PZ2, 15000, 15000}, {family::PZ3, -1, 20000},
    };
    for (const Case& k : kCases) {
        SCOPED_TRACE(::testing::Message() << k.family << " option " << k.option);
        if (k.option < 0) platform::RegistryDeleteValue(HKEY_LOCAL_MACHINE, DeviceKey(), "HCUOPTION_MaxECPFreq");
        else SetDword("HCUOPTION_MaxECPFreq", static_cast<uint32_t>(k.option));
        ASSERT_EQ(Enable(k.family), 1u);
        EXPECT_EQ(context_.maxEcpFrequency, k.ecp);
    }
    // A value of another size is not the option.
    SetBinary("HCUOPTION_MaxECPFreq", {0x20, 0x4E});
    ASSERT_EQ(Enable(family::MT61), 1u);
    EXPECT_EQ(context_.maxEcpFrequency, 17500u);
}

TEST_F(HcuFamilyTest, Lt40FirstAttributeFollowsTheCrtcEnable) {
    adapter_.registers = static_cast<volatile uint32_t*>(board_->registerAperture());
    struct Case {
        uint32_t family, general;
        uint32_t attributes[2];
    };
    const Case kCases[] = {
        {family::LT40, 1u << 25, {1, 0}},
        {family::LT40, ~(1u << 25), {0, 0}},
        {family::MT61, 1u << 25, {0, 1}},
    };
    for (const Case& k : kCases) {
        SCOPED_TRACE(::testing::Message() << k.family << " 0x" << std::hex << k.general);
        board_->pokeRegister(0x050 / 4, k.general);
        ASSERT_EQ(Enable(k.family), 1u);
        EXPECT_EQ(object_.ControllerAttributes[0], k.attributes[0]);
        EXPECT_EQ(object_.ControllerAttributes[1], k.attributes[1]);
    }
}

TEST_F(HcuFamilyTest, ForceSingleControllerOnLt41) {
    ASSERT_EQ(Enable(family::LT41), 1u);
    EXPECT_EQ(object_.ControllerCount, 2u);
    SetDword("HCURULE_ForceSingleController", 1);
    ASSERT_EQ(Enable(family::LT41), 1u);
    EXPECT_EQ(object_.ControllerCount, 1u);
    // The rest of the family's record stays a two-CRTC one.
    EXPECT_EQ(object_.ControllerAttributes[1], 1u);
    EXPECT_EQ(object_.ControllerCaps2, 0x10718u);
    SetDword("HCURULE_ForceSingleController", 0);
    ASSERT_EQ(Enable(family::LT41), 1u);
    EXPECT_EQ(object_.ControllerCount, 2u);
}

TEST_F(HcuFamilyTest, TmdsSwitchesAtEnable) {
    struct Case {
        const char* name;
        uint32_t family;
        const char* option;  // set to `value`; nullptr: none
        uint32_t value;
        uint32_t chipFlags;
        uint32_t tmdsRules;  // rule bits 0x100000-0x2000000 left
        bool blankingPair, coherentPair;
        uint32_t coherent;  // both copies
    };
    const Case kCases[] = {
        {"PZ2", family::PZ2, nullptr, 0, 0x410, 0x3F00000, true, false, 1},
        // The rule takes the six TMDS rules and ChipFlags 0x10 with it.
        {"PZ2 without reduced blanking", family::PZ2, "HCURULE_DisableTMDSReducedBlanking", 1, 0x400, 0, false, false,
         1},
        {"MT61", family::MT61, nullptr, 0, 0x45F, 0x3F00000, true, true, 1},
        {"MT61 coherent rule off", family::MT61, "HCURULE_TMDSiCoherentMode", 0, 0x45F, 0x3F00000, true, true, 0},
        // Without the hook the pair is missing and the switch stays at its start value 1.
        {"MT61 coherent hook off", family::MT61, "HCUHOOK_TMDSiCoherentMode", 0, 0x45F, 0x3F00000, true, false, 1},
        // No ChipFlags 0x40: the rule is not read into the switch.
        {"PZ2 coherent rule off", family::PZ2, "HCURULE_TMDSiCoherentMode", 0, 0x410, 0x3F00000, true, false, 1},
    };
    const char* kTmdsRules[] = {"HCURULE_IntTMDSReduceBlankTiming", "HCURULE_IntTMDSReduceRefreshRate",
                                "HCURULE_IntTMDSUseMinimumTiming",  "HCURULE_ExtTMDSReduceBlankTiming",
                                "HCURULE_ExtTMDSReduceRefreshRate", "HCURULE_ExtTMDSUseMinimumTiming"};
    for (const Case& k : kCases) {
        SCOPED_TRACE(k.name);
        for (const char* r : kTmdsRules) SetDword(r, 1);
        for (const char* o : {"HCURULE_DisableTMDSReducedBlanking", "HCURULE_TMDSiCoherentMode",
                              "HCUHOOK_TMDSiCoherentMode"})
            platform::RegistryDeleteValue(HKEY_LOCAL_MACHINE, DeviceKey(), o);
        if (k.option) SetDword(k.option, k.value);
        ASSERT_EQ(Enable(k.family), 1u);
        EXPECT_EQ(context_.ChipFlags, k.chipFlags) << std::hex << context_.ChipFlags;
        EXPECT_EQ(context_.rules & 0x3F00000, k.tmdsRules) << std::hex << context_.rules;
        EXPECT_EQ(object_.GetTmdsReducedBlanking != nullptr, k.blankingPair);
        EXPECT_EQ((object_.OperationMask2 & 0x30000) != 0, k.blankingPair);
        EXPECT_EQ(object_.GetTmdsCoherentMode != nullptr, k.coherentPair);
        EXPECT_EQ((object_.OperationMask2 & 0xC0000) != 0, k.coherentPair);
        EXPECT_EQ(context_.coherentMode[0], k.coherent);
        EXPECT_EQ(context_.coherentMode[1], k.coherent);
        // The reduced-blanking switch is the internal rule's bit as enable left it.
        EXPECT_EQ(context_.reducedBlanking, k.blankingPair ? 1u : 0u);
    }
}

}  // namespace
}  // namespace hlxqm::testing
