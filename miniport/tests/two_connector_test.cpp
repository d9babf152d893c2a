// A board of two connectors (CRT, CRT2, DFP, DFPx) with a monitor on each
// connector's analog output: the first instance, enabled alone, shows the
// two analog displays on both controllers, since they cannot share one. A
// second instance then takes the second controller and its display from it,
// so each desktop gets a monitor of its own.
#include <algorithm>
#include <vector>

#include "miniport/tests/vsl_fixture.h"
#include "platform/board/edid_builder.h"

namespace hlxqm::testing {
namespace {

class TwoConnectors : public VslTest {
protected:
    // The first instance alone at 1024 x 768 on both controllers.
    void SetUp() override {
        VslTest::SetUp();
        platform::board::BoardConfig config = BoardWithOutputs(0x39, dtype::kCrt | dtype::kCrt2);
        config.ddc.port[0] = {};
        config.ddc.port[2].eepromA0 = platform::board::AnalogMonitorEdid();
        ASSERT_EQ(Load(config), 0u);
        ASSERT_EQ(Initialize(), 1u);
        Hvsl& h = H();
        ASSERT_EQ(h.connectedMask, 0x3u);  // the CRT (display 0) and the CRT2 (display 1)
        ASSERT_EQ(hooks_->enableInstance(&h, 0), 1u);
        ASSERT_EQ(h.instanceControllers[0], 0x3u);
        const VslModeRecord first{0, 1024, 768, 32, 60};
        ASSERT_NE(hooks_->setModeEx(&h, 0, &first, 0, 1024, 1), 0u);
        ListenForMessages();
        Messages();
    }
};

TEST_F(TwoConnectors, ASecondInstanceTakesTheSecondControllerOfTheFirst) {
    Hvsl& h = H();
    const uint32_t firstDisplays = h.controllers[0].displays;

    ASSERT_EQ(hooks_->enableInstance(&h, 1), 1u);
    EXPECT_EQ(h.enabledInstances, 2u);
    EXPECT_EQ(h.instanceControllers[0], 0x1u);
    EXPECT_EQ(h.instanceControllers[1], 0x2u);
    EXPECT_EQ(h.controllers[0].displays, firstDisplays);
    EXPECT_NE(h.controllers[1].displays, 0u);
    EXPECT_EQ(h.controllers[0].displays & h.controllers[1].displays, 0u);
    // The first instance's display driver hears its controllers changed.
    const std::vector<uint32_t> posted = Messages();
    EXPECT_EQ(std::count(posted.begin(), posted.end(), 0x12005u), 1);

    const VslModeRecord second{0, 1024, 768, 32, 60};
    EXPECT_NE(hooks_->validateMode(&h, 1, &second, 0), 0u);
    EXPECT_NE(hooks_->setModeEx(&h, 1, &second, 4u << 20, 1024, 1), 0u);
    EXPECT_EQ(h.controllers[1].currentMode.width, 1024u);
    EXPECT_EQ(h.controllers[0].currentMode.width, 1024u);
}

// A first desktop spread across both controllers keeps them: the second
// instance finds no controller, as before.
TEST_F(TwoConnectors, ASpanningDesktopKeepsBothControllers) {
    Hvsl& h = H();
    h.instances[0].currentMode.flags |= 0x04;
    const VslControllerRecord before = h.controllers[1];
    EXPECT_EQ(hooks_->enableInstance(&h, 1), 3u);
    EXPECT_EQ(h.enabledInstances, 1u);
    EXPECT_EQ(h.instanceControllers[0], 0x3u);
    EXPECT_EQ(h.instanceControllers[1], 0u);
    EXPECT_EQ(h.controllers[1].displays, before.displays);
    EXPECT_EQ(h.controllers[1].flags, before.flags);
}

}  // namespace
}  // namespace hlxqm::testing
