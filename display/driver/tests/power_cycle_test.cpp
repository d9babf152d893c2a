// A system power change through the engine: the driver gives up the
// display, the video port powers the monitors and the adapter down and up
// again, and the driver takes the display back.
#include "display/driver/tests/driver_fixture.h"
#include "display/rqm/rqm.h"

namespace hlxq::testing {
namespace {

constexpr uint32_t kAdapter = 0xFFFFFFFFu;

class PowerCycleTest : public DisplayDriverTest {};

TEST_F(PowerCycleTest, ChildrenAndAdapterGoDownAndComeBackAroundTheDriver) {
    ASSERT_NO_FATAL_FAILURE(BringUp());
    const size_t children = vp::Children(0).size();
    EXPECT_GE(children, 1u) << "the port walked the displays at start";
    for (uint32_t state : {2u, 4u, 5u}) {
        SCOPED_TRACE(state);
        eng::PowerCycleResult r = eng::PowerCycle(0, state);
        EXPECT_TRUE(r.suspended);
        EXPECT_EQ(r.downStatus, 0u);
        EXPECT_EQ(r.upStatus, 0u);
        EXPECT_EQ(r.childrenDown, children);
        EXPECT_EQ(r.childrenUp, children);
        EXPECT_TRUE(r.resumed) << LogText();
        // The adapter is on again: a second power-up is refused.
        EXPECT_EQ(vp::SetPowerState(0, kAdapter, 1), 87u);
        ASSERT_NE(Pdev(), nullptr);
        ASSERT_NE(Pdev()->adapter, nullptr);
        // The sleep bit went with the power-up, the save request with the
        // driver's restore of its blocks.
        EXPECT_EQ(Pdev()->adapter->flags & 0x3u, 0u);
    }
}

}  // namespace
}  // namespace hlxq::testing
