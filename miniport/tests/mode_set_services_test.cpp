// What a mode set does beside the timing: the power state the adapter runs
// the mode in, the gamma ramp the controller gets back, and the adjustments
// and power state each display gets back, over the layer's own context on
// the default machine (display 0 an analog monitor, 2 a digital panel) with
// recording object slots.
#include <cstring>
#include <string>
#include <vector>

#include "miniport/tests/controller_recorder.h"
#include "miniport/tests/vsl_fixture.h"

namespace hlxqm::testing {
namespace {

inline constexpr char kSetGamma16Ramp[] = "SetGamma16Ramp";
inline constexpr char kSetGammaRamp[] = "SetGammaRamp";
inline constexpr char kSetEcodriveState[] = "SetEcodriveState";
inline constexpr char kSetPowerState[] = "SetPowerState";
inline constexpr char kFirstAdjustment[] = "FirstAdjustment";
inline constexpr char kSetPosition[] = "SetPosition";

constexpr uint32_t kCrt = 0x1, kDfp = 0x4;  // display masks
constexpr uint32_t kEntries = 256;

// The position a new mode starts from: (3, 4) in 0 .. 100.
uint32_t positionRange(DisplayContext*, AdjustmentRange* out) {
    out[0] = {3, 0, 100, 1};
    out[1] = {4, 0, 100, 1};
    return 1;
}

class ModeSetServicesTest : public VslTest {
protected:
    void Start(const std::vector<std::pair<std::string, uint32_t>>& dwords = {}) {
        ASSERT_EQ(Load(), 0u);
        for (const auto& [name, value] : dwords) SetDword(name, value);
        ASSERT_EQ(Initialize(), 1u);
        ControllerRecorder::Get() = {};
        DisplayCalls().clear();
    }
    uint32_t SetEx(uint32_t w, uint32_t ht, uint32_t bpp) {
        VslModeRecord m{0, w, ht, bpp, 60};
        return hooks_->setModeEx(&H(), 0, &m, 0, w, 1);
    }
};

// Reprogramming a controller loses its ramp: every mode set loads the
// instance's active table, the full-width one where the object takes it,
// else the high bytes.
TEST_F(ModeSetServicesTest, EachModeSetLoadsTheActiveGammaTable) {
    struct Row {
        bool wide;
        const char* slot;
    };
    const Row kRows[] = {{true, kSetGamma16Ramp}, {false, kSetGammaRamp}};
    for (const Row& r : kRows) {
        SCOPED_TRACE(r.slot);
        Start();
        Give(0, 0, kCrt);
        VslControllerObject& o = H().controllerObjects[0];
        o.OperationMask = r.wide ? (o.OperationMask | opmask::kGamma16) : (o.OperationMask & ~opmask::kGamma16);
        o.SetGamma16Ramp = &RecordingSlot<kSetGamma16Ramp, kEntries * sizeof(VslGammaEntry)>;
        o.SetGammaRamp = &RecordingSlot<kSetGammaRamp, kEntries * sizeof(VslGammaShortEntry)>;
        VslGammaEntry table[kEntries] = {};
        for (uint32_t i = 0; i < kEntries; ++i)
            table[i] = {uint16_t(i * 257), uint16_t((255 - i) * 257), uint16_t(i / 2 * 257), 0};
        std::memcpy(H().instances[0].normalGamma, table, sizeof(table));

        ASSERT_EQ(SetEx(1024, 768, 32), 0x1u);
        auto loads = ControllerRecorder::Get().Of(r.slot);
        ASSERT_EQ(loads.size(), 1u);
        EXPECT_EQ(loads[0].controller, 0u);
        EXPECT_TRUE(ControllerRecorder::Get().Of(r.wide ? kSetGammaRamp : kSetGamma16Ramp).empty());
        for (uint32_t i : {0u, 1u, 100u, 255u}) {
            SCOPED_TRACE(i);
            if (r.wide) {
                VslGammaEntry e{};
                std::memcpy(&e, loads[0].in.data() + i * sizeof(e), sizeof(e));
                EXPECT_EQ(e.red, i * 257);
                EXPECT_EQ(e.green, (255 - i) * 257);
                EXPECT_EQ(e.blue, i / 2 * 257);
            } else {
                VslGammaShortEntry e{};
                std::memcpy(&e, loads[0].in.data() + i * sizeof(e), sizeof(e));
                EXPECT_EQ(e.red, i);
                EXPECT_EQ(e.green, 255 - i);
                EXPECT_EQ(e.blue, i / 2);
            }
        }
        if (!r.wide) continue;
        // With the game table on, a mode set loads that one: the default
        // red scale of 130 % first saturates at entry 197.
        ASSERT_EQ(hooks_->setGameGamma(&H(), 0, 1), 1u);
        ControllerRecorder::Get().calls.clear();
        ASSERT_EQ(SetEx(800, 600, 32), 0x1u);
        loads = ControllerRecorder::Get().Of(r.slot);
        ASSERT_EQ(loads.size(), 1u);
        VslGammaEntry e196{}, e197{};
        std::memcpy(&e196, loads[0].in.data() + 196 * sizeof(VslGammaEntry), sizeof(e196));
        std::memcpy(&e197, loads[0].in.data() + 197 * sizeof(VslGammaEntry), sizeof(e197));
        EXPECT_LT(e196.red, 0xFFFF);
        EXPECT_EQ(e197.red, 0xFFFF);
    }
}

// The power state asked for last is re-negotiated for every mode: a state
// that suits every display is taken as it is; otherwise the adapter is
// asked. A state that takes the 32-bpp desktop only at 16 bpp is left to the
// 16-bpp mode set the display driver is asked for.
TEST_F(ModeSetServicesTest, ModeSetRunsInTheRequestedPowerStateWhenTheModeAllows) {
    Start({{"VSLRULE_ECODRIVEOPTIONENABLEDBYDEFAULT", 1},
           {"VSLRULE_ECODRIVEOPTIONCOLORDEPTHREDUCTION", 1},
           {"VSLRULE_ECODRIVEDISREGARDDISPLAY", 1}});
    Give(0, 0, kDfp);
    VslControllerObject& o = H().controllerObjects[0];
    o.OperationMask2 |= opmask2::kEcodrive;
    o.GetEcodriveStates = &ThreeEcodriveStates;
    o.SelectEcodriveState = &RefuseDeepModes;
    o.SetEcodriveState = &RecordingSlot<kSetEcodriveState, 4>;
    hooks_->initEcodrive(&H());
    ASSERT_EQ(H().ecodrivePresent, 1u);
    ASSERT_EQ(H().ecodriveOptions, 0x10001u);

    struct Row {
        uint32_t requested, current, bpp;
        uint32_t after;
        int32_t programmed;  // -1: the hardware is not asked
        uint32_t depthFlags;  // instance flags 0x80 | 0x100 afterwards
    };
    const Row kRows[] = {
        {3, 1, 32, 3, 3, 0},     // suits every display
        {3, 3, 32, 3, -1, 0},    // already there
        {2, 1, 16, 2, 2, 0},     // the adapter takes the 16-bpp mode
        {2, 1, 32, 1, -1, 0},    // ... and the 32-bpp one only at 16 bpp: not yet
        {1, 2, 32, 1, 1, 0},     // back to full power
    };
    for (const Row& r : kRows) {
        SCOPED_TRACE(::testing::Message() << "state " << r.requested << " from " << r.current << " at " << r.bpp);
        H().ecodriveRequested = r.requested;
        H().ecodriveCurrent = r.current;
        H().instances[0].flags &= ~0x180u;
        ControllerRecorder::Get().calls.clear();
        ASSERT_EQ(SetEx(1024, 768, r.bpp), 0x1u);
        EXPECT_EQ(H().ecodriveCurrent, r.after);
        auto set = ControllerRecorder::Get().Of(kSetEcodriveState);
        if (r.programmed < 0) {
            EXPECT_TRUE(set.empty());
        } else {
            ASSERT_EQ(set.size(), 1u);
            EXPECT_EQ(InWord(set[0], 0), uint32_t(r.programmed));
        }
        EXPECT_EQ(H().instances[0].flags & 0x180u, r.depthFlags);
    }
    ASSERT_EQ(H().ecodriveCurrent, 1u);
    ControllerRecorder::Get().calls.clear();
    VslPowerStateRequest request{sizeof(request), 2};
    EXPECT_EQ(hooks_->switchPowerState(&H(), 0, 0, &request), 0u);
    // The reduction is due; the hardware waits for the display driver's mode set.
    EXPECT_EQ(H().ecodriveCurrent, 1u);
    EXPECT_TRUE(ControllerRecorder::Get().Of(kSetEcodriveState).empty());
    EXPECT_EQ(H().instances[0].flags & 0x180u, 0x80u);
    EXPECT_EQ(H().instances[0].currentMode.bitsPerPixel, 32u);
    ASSERT_EQ(SetEx(1024, 768, 16), 0x1u);
    EXPECT_EQ(H().ecodriveCurrent, 2u);
    auto set = ControllerRecorder::Get().Of(kSetEcodriveState);
    ASSERT_EQ(set.size(), 1u);
    EXPECT_EQ(InWord(set[0], 0), 2u);
}

// After a mode set each display gets its saved adjustments back (the
// defaults when nothing is saved), the position of the new mode, and the
// power state it was last given: a monitor put to sleep stays asleep.
TEST_F(ModeSetServicesTest, DisplaysGetTheirAdjustmentsAndPowerStateBack) {
    Start();
    Give(0, 0, kCrt);
    VslDisplayRecord& d = H().displays[0];
    VslDisplayObject& o = *d.object;
    o.DisplayAdjustmentMask |= 0x1 | 0x30 | adjmask::kSetPowerState;
    o.setters47[0] = &RecordingDisplaySetter<kFirstAdjustment>;
    o.SetPosition = &RecordingDisplaySetter<kSetPosition>;
    o.ranges[4] = &positionRange;
    o.SetPowerState = &RecordingDisplaySlot<kSetPowerState>;
    d.ranges[0] = {5, 0, 10, 1};
    d.adjustments[0] = 0;
    d.flags &= ~0x400u;  // saved values not loaded yet

    ASSERT_EQ(SetEx(1024, 768, 32), 0x1u);
    EXPECT_EQ(DisplaySlotLog(),
              (std::vector<std::string>{"FirstAdjustment 5", "SetPosition 3", "SetPowerState 1"}));
    EXPECT_EQ(d.adjustments[0], 5u);
    EXPECT_EQ(d.adjustments[4], 3u);
    EXPECT_EQ(d.adjustments[5], 4u);
    EXPECT_EQ(d.flags & 0x200u, 0u);

    // Asleep through DPMS, then a new mode: every setting is programmed again
    // and the monitor is put back to sleep.
    ASSERT_EQ(hooks_->setDpmsState(&H(), 4), 1u);
    DisplayCalls().clear();
    ASSERT_EQ(SetEx(800, 600, 32), 0x1u);
    EXPECT_EQ(DisplaySlotLog(),
              (std::vector<std::string>{"FirstAdjustment 5", "SetPosition 3", "SetPowerState 4"}));
    EXPECT_EQ(d.powerState, 4u);
}

}  // namespace
}  // namespace hlxqm::testing
