// The core's display configuration requests to VSL: the adjustment after VSL
// refuses an enable and the display switch from the forced display mask.
#include <functional>

#include "miniport/tests/miniport_fixture.h"

namespace hlxqm::testing {
namespace {

class DisplaySwitch : public MiniportTest {
protected:
    // Loads twice: the first load reaches the VSL script, the second starts
    // against it while a second reference keeps the library loaded.
    void LoadScripted(const std::function<void(VslScript&)>& script) {
        ASSERT_EQ(Load(), 0u);
        {
            platform::ScopedProcess sp(platform::kSystemPid);
            pin_ = LoadLibraryA("hlxqm_test");
        }
        ASSERT_NE(pin_, 0u);
        script(*hooks_->vsl);
        vp::Unload();
        ASSERT_EQ(Load(), 0u);
    }
    void TearDown() override {
        if (hooks_) *hooks_->vsl = VslScript{};
        MiniportTest::TearDown();
        if (pin_) {
            platform::ScopedProcess sp(platform::kSystemPid);
            FreeLibrary(pin_);
            pin_ = 0;
        }
    }
    HMODULE pin_ = 0;
};

// VSL refuses the second head's enable with 2 (no connected display could
// go to a free controller): the first controller's record gets the displays
// VSL's saved map gives it for the connected displays and is marked for
// re-programming; the other record goes back as it was.
TEST_F(DisplaySwitch, RefusedEnableGivesTheFirstControllerItsSavedDisplays) {
    LoadScripted([](VslScript& s) {
        s.enableResults = {1, 2, 1};  // the first head, then the second head twice
        s.instanceControllers[0] = s.instanceControllers[1] = 0;
        s.controllers[1] = {1024, 768, 60, 0x2};
        s.savedDisplayMap[0] = 0x4;
        s.savedDisplayMap[1] = 0x8;
    });
    const VslScript& s = *hooks_->vsl;
    ASSERT_TRUE(vp::Instances().at(0).initResult);
    EXPECT_TRUE(s.enableResults.empty());
    ASSERT_EQ(s.setConfigCalls, 1u);
    ASSERT_EQ(s.lastConfig.size(), 2u);
    const uint32_t connected = 0x1;  // VSL's display selection
    ASSERT_EQ(s.savedMapQueries.size(), 1u);
    EXPECT_EQ(s.savedMapQueries[0], std::make_pair(0u, connected));
    EXPECT_EQ(s.lastConfig[0].controller, 0u);
    EXPECT_EQ(s.lastConfig[0].displays, 0x4u);
    EXPECT_EQ(s.lastConfig[0].flags & vslesc::kConfigReprogram, vslesc::kConfigReprogram);
    EXPECT_EQ(s.lastConfig[1].controller, 1u);
    EXPECT_EQ(s.lastConfig[1].displays, 0x2u);
    EXPECT_EQ(s.lastConfig[1].width, 1024u);
    EXPECT_EQ(s.lastConfig[1].flags, 0u);
}

// Each controller gets what the saved map holds for the forced displays; the
// controllers whose displays change are marked and VSL's reply word comes back.
TEST_F(DisplaySwitch, SwitchAssignsTheSavedDisplaysOfTheForcedMask) {
    ASSERT_EQ(Load(), 0u);
    VslScript& s = *hooks_->vsl;
    s.controllers[0] = {1280, 1024, 60, 0x1};
    s.controllers[1] = {1024, 768, 75, 0x1};
    s.savedDisplayMap[0] = 0x2;
    s.savedDisplayMap[1] = 0x1;
    s.instanceControllers[0] = 0x3;
    uint32_t reply = 0;
    ASSERT_EQ(hooks_->applyDisplaySwitch(Extension(), 0x3, &reply), 0u);
    EXPECT_EQ(reply, 0x3u) << "the instance's controllers after the write";
    using Query = std::pair<uint32_t, uint32_t>;
    EXPECT_EQ(s.savedMapQueries, (std::vector<Query>{{0, 0x3}, {1, 0x3}}));
    ASSERT_EQ(s.lastAssignment.size(), 2u);
    EXPECT_EQ(s.lastAssignment[0].controller, 0u);
    EXPECT_EQ(s.lastAssignment[0].displays, 0x2u);
    EXPECT_EQ(s.lastAssignment[1].controller, 1u);
    EXPECT_EQ(s.lastAssignment[1].displays, 0x1u);
    ASSERT_EQ(s.lastConfig.size(), 2u);
    EXPECT_EQ(s.lastConfig[0].displays, 0x2u);
    EXPECT_EQ(s.lastConfig[0].flags & vslesc::kConfigReprogram, vslesc::kConfigReprogram);
    EXPECT_EQ(s.lastConfig[1].displays, 0x1u);
    EXPECT_EQ(s.lastConfig[1].refresh, 75u);
    EXPECT_EQ(s.lastConfig[1].flags & vslesc::kConfigReprogram, 0u) << "its displays did not change";
}

TEST_F(DisplaySwitch, SwitchFailsWhenVslRefusesAnyStep) {
    ASSERT_EQ(Load(), 0u);
    VslScript& s = *hooks_->vsl;
    for (uint32_t escape : {vslesc::VSLESC_ADAPTER_GET_SAVED_DISPLAY_MAP, vslesc::VSLESC_CONTROLLER_TRY_DISPLAYS,
                            vslesc::VSLESC_CONTROLLER_GET_DISPLAY_INFO, vslesc::VSLESC_CONTROLLER_SET_CONFIG}) {
        SCOPED_TRACE(::testing::Message() << std::hex << escape);
        s.failingEscapes = {escape};
        uint32_t reply = 0x5A5A5A5A;
        uint32_t calls = s.setConfigCalls;
        EXPECT_EQ(hooks_->applyDisplaySwitch(Extension(), 0x1, &reply), 87u);
        EXPECT_EQ(reply, 0x5A5A5A5Au);
        EXPECT_EQ(s.setConfigCalls, calls);
    }
    s.failingEscapes.clear();
}

}  // namespace
}  // namespace hlxqm::testing
