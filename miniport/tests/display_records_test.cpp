// Display records on the default machine: the panel sizes the controllers
// get when the display limits are recomputed, and a component-video
// adapter's saved state taken back.
#include <cstring>
#include <string>
#include <vector>

#include "miniport/tests/controller_recorder.h"
#include "miniport/tests/vsl_fixture.h"
#include "platform/board/edid_builder.h"

namespace hlxqm::testing {
namespace {

inline constexpr char kSetDfpSize[] = "SetDfpSize";

TEST_F(VslTest, RecomputedLimitsGiveEachFixedPanelsSizeToTheControllers) {
    ASSERT_EQ(Load(), 0u);
    ASSERT_EQ(Initialize(), 1u);
    Hvsl& h = H();
    VslControllerObject& o = *h.controllers[0].ops;
    o.OperationMask |= opmask::kSetDfpSize;
    o.SetDfpSize = &RecordingSlot<kSetDfpSize, sizeof(HcuPanelSize)>;
    ControllerRecorder::Get() = {};
    hooks_->recomputeDisplayLimits(&h);
    EXPECT_TRUE(ControllerRecorder::Get().calls.empty());  // nothing to recompute

    h.stateFlags |= vslstate::kRecomputeLimits;
    hooks_->recomputeDisplayLimits(&h);
    EXPECT_EQ(h.stateFlags & vslstate::kRecomputeLimits, 0u);
    // The DFP's largest mode is the widest and tallest its transmitter's
    // 108 MHz admits (1360 x 768, 1280 x 1024); the CRT is no panel.
    ASSERT_EQ(h.displays[2].largestMode.width, 1360u);
    auto calls = ControllerRecorder::Get().Of(kSetDfpSize);
    ASSERT_EQ(calls.size(), h.controllerCount);
    for (uint32_t c = 0; c < calls.size(); ++c) {
        EXPECT_EQ(calls[c].controller, c);
        EXPECT_EQ(InWord(calls[c], 0), 1360u);
        EXPECT_EQ(InWord(calls[c], 1), 1024u);
        EXPECT_EQ(InWord(calls[c], 2), dtype::kDfp);
    }
}

// The identification blocks the objects' device set-up was handed, by display.
std::vector<std::pair<uint32_t, EdidRecord>>& SetUps() {
    static std::vector<std::pair<uint32_t, EdidRecord>> log;
    return log;
}
uint32_t recordSetUp(DisplayContext* c, EdidRecord edid) {
    SetUps().emplace_back(c->displayType, edid);
    return 1;
}

// A detection hands every display with an identification block its own
// block for the device set-up; a display without one is not set up.
TEST_F(VslTest, DetectionSetsADisplayUpWithItsOwnIdentificationBlock) {
    ASSERT_EQ(Load(), 0u);
    ASSERT_EQ(Initialize(), 1u);
    Hvsl& h = H();
    for (uint32_t k : {1u, 2u}) {  // the TV has no block, the DFP the panel's
        h.displays[k].object->InitializeDevice = &recordSetUp;
        h.displays[k].object->DisplayAdjustmentMask |= adjmask::kInitializeDevice;
    }
    ASSERT_NE(h.displays[2].flags & dspflag::kEdidParsed, 0u);
    SetUps().clear();
    h.stateFlags &= ~vslstate::kNoModeSetYet;
    const uint32_t request[4] = {16, vslesc::VSLESC_ADAPTER_GET_DISPLAY_SELECTION, 0, 0};
    uint32_t reply[5] = {}, returned = 0;
    ASSERT_EQ(hooks_->escape(&h, request, sizeof(request), reply, sizeof(reply), &returned), 0u);
    ASSERT_EQ(SetUps().size(), 1u);
    EXPECT_EQ(SetUps()[0].first, dtype::kDfp);
    const EdidRecord& got = SetUps()[0].second;
    const std::vector<uint8_t> panel = platform::board::DigitalPanelEdid();
    ASSERT_EQ(got.length, 128u);
    EXPECT_EQ(got.version, 0x0103u);
    EXPECT_EQ(std::vector<uint8_t>(got.bytes, got.bytes + 128), std::vector<uint8_t>(panel.begin(), panel.begin() + 128));
}

// The adapter answers address 0x42 and format 0x2; what it is told is logged.
struct AdapterLog {
    std::vector<std::pair<uint32_t, uint32_t>> told;  // {operation, value}
};
AdapterLog& Adapter() {
    static AdapterLog log;
    return log;
}
uint32_t adapterControl(DisplayContext*, const void* in, void* out) {
    uint32_t request[2] = {};
    std::memcpy(request, in, sizeof(request));
    auto* data = static_cast<uint8_t*>(out);
    switch (request[1]) {
        case 1: *data = 0x42; return 1;
        case 5: *data = 0x2; return 1;
        default: Adapter().told.emplace_back(request[1], *data); return 1;
    }
}

TEST_F(VslTest, SavedAdapterDataIsTakenBackOnlyForTheSameAdapter) {
    ASSERT_EQ(Load(), 0u);
    ASSERT_EQ(Initialize(), 1u);
    // The TV output (display 1) stands in for a component-video connector.
    VslDisplayRecord& d = H().displays[1];
    d.object->DongleControl = &adapterControl;
    d.object->DisplayOperationMask |= dispop::kDongleControl;
    const std::string name = std::string("VSL") + "_TV" + "DeviceData";
    struct Case {
        const char* what;
        std::vector<uint32_t> saved;  // {id, -, format, flags}; empty: no value
        uint32_t features;
        uint32_t format, restored;
        std::vector<std::pair<uint32_t, uint32_t>> told;
    };
    const std::vector<Case> kCases = {
        {"no value", {}, 0, 0x2, 0, {}},
        {"the format in force", {0x42, 0, 0x2, 0}, 0, 0x2, 0, {}},
        {"another adapter's", {0x40, 0, 0x8, 0}, 0, 0x2, 0, {}},
        {"another adapter's, taken anyway", {0x40, 0, 0x8, 0}, 0x8, 0x8, 0x400000, {{4, 0x8}}},
        {"this adapter's, with the feature", {0x42, 0, 0x10, 1}, 0, 0x10, 0x400000, {{4, 0x10}, {8, 1}}},
        {"a format of 0", {0x42, 0, 0, 0}, 0, 0x2, 0, {}},
        {"too short", {0x42, 0, 0x10}, 0, 0x2, 0, {}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        platform::RegistryDeleteValue(HKEY_LOCAL_MACHINE, DeviceKey(), name);
        if (!c.saved.empty()) {
            std::vector<uint8_t> bytes(c.saved.size() * 4);
            std::memcpy(bytes.data(), c.saved.data(), bytes.size());
            SetBinary(name, bytes);
        }
        Adapter() = {};
        d.flags &= ~dspflag::kAdapterRestored;
        d.adapterFeature = 0;
        d.object->DisplayFeatures = c.features;
        hooks_->restoreDeviceData(&H(), &d);
        EXPECT_EQ(d.adapterAddress, 0x42u);
        EXPECT_EQ(d.adapterFormat, c.format);
        EXPECT_EQ(d.flags & dspflag::kAdapterRestored, c.restored);
        EXPECT_EQ(Adapter().told, c.told);
    }
}

}  // namespace
}  // namespace hlxqm::testing
