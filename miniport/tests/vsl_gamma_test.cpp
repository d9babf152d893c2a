// Gamma tables of the driver instances: saved tables, the game table from
// its scale, the short form, and which controllers get them.
#include <vector>

#include "miniport/tests/controller_recorder.h"
#include "miniport/tests/vsl_fixture.h"

namespace hlxqm::testing {
namespace {

inline constexpr char kSetGammaRamp[] = "SetGammaRamp";
inline constexpr char kSetGamma16Ramp[] = "SetGamma16Ramp";

class VslGammaTest : public VslTest {
protected:
    // Initialises the layer with both controllers on instance 0 and the
    // controller object's ramp slots recording.
    void Start(bool gamma16 = true) {
        ASSERT_EQ(Initialize(), 1u);
        ControllerRecorder::Get() = {};
        VslControllerObject& o = H().controllerObjects[0];
        o.SetGammaRamp = &RecordingSlot<kSetGammaRamp, 1024>;
        o.SetGamma16Ramp = &RecordingSlot<kSetGamma16Ramp, 2048>;
        o.OperationMask = (o.OperationMask & ~opmask::kGamma16) | (gamma16 ? opmask::kGamma16 : 0);
        H().instanceControllers[0] = 0x3;
    }
    std::vector<VslGammaEntry> Active(uint32_t instance = 0) {
        std::vector<VslGammaEntry> t(256);
        EXPECT_EQ(hooks_->getGammaTable(&H(), instance, t.data()), 1u);
        return t;
    }
    // Entry i = {i, 255 - i, i / 2} in bytes, as the control panel sends it.
    static std::vector<VslGammaShortEntry> PanelRamp() {
        std::vector<VslGammaShortEntry> t(256);
        for (uint32_t i = 0; i < 256; ++i)
            t[i] = {static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i), static_cast<uint8_t>(i / 2), 0};
        return t;
    }
    static std::vector<uint8_t> Component(uint16_t (*f)(uint32_t)) {
        std::vector<uint8_t> bytes(512);
        for (uint32_t i = 0; i < 256; ++i) {
            uint16_t v = f(i);
            bytes[2 * i] = static_cast<uint8_t>(v);
            bytes[2 * i + 1] = static_cast<uint8_t>(v >> 8);
        }
        return bytes;
    }
};

TEST_F(VslGammaTest, SavedTablesLoadOnlyWhenAllThreeComponentsAreWhole) {
    struct Case {
        bool red, green, blue;
        uint32_t blueBytes;
        bool saved;
    };
    const Case kCases[] = {
        {true, true, true, 512, true},
        {true, true, false, 512, false},   // two of three
        {true, true, true, 510, false},    // one component short
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(::testing::Message() << c.red << c.green << c.blue << " " << c.blueBytes);
        for (const char* colour : {"Red", "Green", "Blue"})
            platform::RegistryDeleteValue(HKEY_LOCAL_MACHINE, DeviceKey(), std::string("VSLDriverGammaData_Index0") + colour);
        if (c.red) SetBinary("VSLDriverGammaData_Index0Red", Component([](uint32_t i) { return uint16_t(i * 100); }));
        if (c.green) SetBinary("VSLDriverGammaData_Index0Green", Component([](uint32_t) { return uint16_t(7); }));
        if (c.blue) {
            auto blue = Component([](uint32_t i) { return uint16_t(65535 - i); });
            blue.resize(c.blueBytes);
            SetBinary("VSLDriverGammaData_Index0Blue", blue);
        }
        ASSERT_EQ(Load(), 0u);
        Start();
        auto t = Active();
        for (uint32_t i : {0u, 1u, 200u, 255u}) {
            EXPECT_EQ(t[i].red, c.saved ? uint16_t(i * 100) : uint16_t(i * 257)) << i;
            EXPECT_EQ(t[i].green, c.saved ? 7u : i * 257) << i;
            EXPECT_EQ(t[i].blue, c.saved ? 65535u - i : i * 257) << i;
        }
        // The other instance has no saved values.
        EXPECT_EQ(Active(1)[128].red, 128u * 257);
        vp::Unload();
        platform::board::RemoveBoard();
    }
}

TEST_F(VslGammaTest, GameTableFollowsItsScaleAndOffRestoresTheNormalTable) {
    ASSERT_EQ(Load(), 0u);
    Start();
    EXPECT_EQ(hooks_->queryGameGamma(&H(), 0), 0u);
    ASSERT_EQ(hooks_->setGameGamma(&H(), 0, 1), 1u);
    EXPECT_EQ(hooks_->queryGameGamma(&H(), 0), 1u);
    auto game = Active();
    // 130 % red saturates first at 197, 120 % green and blue at 214.
    auto firstFull = [&](uint16_t VslGammaEntry::*c) {
        for (uint32_t i = 0; i < 256; ++i)
            if (game[i].*c == 0xFFFF) return i;
        return 256u;
    };
    EXPECT_EQ(firstFull(&VslGammaEntry::red), 197u);
    EXPECT_EQ(firstFull(&VslGammaEntry::green), 214u);
    EXPECT_EQ(firstFull(&VslGammaEntry::blue), 214u);
    EXPECT_EQ(game[100].red, (100u * (130u * 65536 / 100)) >> 8);
    // Each switch loads the active table into both controllers of the instance.
    auto loads = ControllerRecorder::Get().Of(kSetGamma16Ramp);
    ASSERT_EQ(loads.size(), 2u);
    EXPECT_EQ(loads[0].controller, 0u);
    EXPECT_EQ(loads[1].controller, 1u);

    // A full table set while game gamma is on replaces the game table only.
    std::vector<VslGammaEntry> mine(256, VslGammaEntry{1, 2, 3, 0});
    hooks_->setGammaTable(&H(), 0, mine.data());
    EXPECT_EQ(Active()[50].green, 2u);
    hooks_->setGameGamma(&H(), 0, 7);  // neither on nor off
    EXPECT_EQ(hooks_->queryGameGamma(&H(), 0), 1u);
    hooks_->setGameGamma(&H(), 0, 0);
    EXPECT_EQ(hooks_->queryGameGamma(&H(), 0), 0u);
    EXPECT_EQ(Active()[50].green, 50u * 257);
}

TEST_F(VslGammaTest, ScaleOfOneHundredPercentGivesTimes256) {
    SetDword("VSLGameGammaScale", 0x646464);
    ASSERT_EQ(Load(), 0u);
    Start();
    hooks_->setGameGamma(&H(), 0, 1);
    auto t = Active();
    for (uint32_t i : {0u, 1u, 128u, 255u}) {
        EXPECT_EQ(t[i].red, i * 256) << i;
        EXPECT_EQ(t[i].blue, i * 256) << i;
    }
}

TEST_F(VslGammaTest, ShortFormWidensNarrowsAndSkipsAbsentControllers) {
    ASSERT_EQ(Load(), 0u);
    Start(false);
    H().controllers[0].flags |= ctlflag::kInUse;
    H().controllers[1].flags &= ~ctlflag::kInUse;
    auto ramp = PanelRamp();
    ASSERT_EQ(hooks_->setGammaShort(&H(), 0, ramp.data()), 1u);
    auto t = Active();
    EXPECT_EQ(t[10].red, 10u * 257);
    EXPECT_EQ(t[10].green, 245u * 257);
    EXPECT_EQ(t[11].blue, 5u * 257);
    // Without the 16-bit ramp the object gets the short form, on the present controller only.
    auto loads = ControllerRecorder::Get().Of(kSetGammaRamp);
    ASSERT_EQ(loads.size(), 1u);
    EXPECT_EQ(loads[0].controller, 0u);
    EXPECT_EQ(loads[0].in[4 * 10 + 1], 245u);

    // The full setter loads every controller of the instance; a short read gives the high bytes.
    std::vector<VslGammaEntry> full(256);
    for (uint32_t i = 0; i < 256; ++i) full[i] = {uint16_t(i << 8 | 0xFF), uint16_t(0x1234), uint16_t(i), 0};
    hooks_->setGammaTable(&H(), 0, full.data());
    EXPECT_EQ(ControllerRecorder::Get().Of(kSetGammaRamp).size(), 3u);
    std::vector<VslGammaShortEntry> back(256);
    ASSERT_EQ(hooks_->getGammaShort(&H(), 0, back.data()), 1u);
    EXPECT_EQ(back[77].red, 77u);
    EXPECT_EQ(back[77].green, 0x12u);
    EXPECT_EQ(back[255].blue, 0u);
}

TEST_F(VslGammaTest, InstancesBeyondTheTwoAreRefused) {
    ASSERT_EQ(Load(), 0u);
    Start();
    std::vector<VslGammaEntry> t(256);
    EXPECT_EQ(hooks_->getGammaTable(&H(), 2, t.data()), 0u);
    EXPECT_EQ(hooks_->setGammaTable(&H(), 2, t.data()), 0u);
    EXPECT_EQ(hooks_->setGameGamma(&H(), 5, 1), 0u);
    EXPECT_TRUE(ControllerRecorder::Get().calls.empty());
}

}  // namespace
}  // namespace hlxqm::testing
