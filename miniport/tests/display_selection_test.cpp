// The display selection's answer: word 1 is the connected displays as a
// display mask, one bit per display number, the displays numbered in the
// order their objects were enabled (CRT, CRT2, CV, LCD, TV, DFP, DFPx, as far
// as each output is fitted). The control-panel pages read its groups 0x5 and
// 0xA as the two connectors of a board whose outputs come in pairs.
#include <cstring>
#include <iterator>
#include <vector>

#include "miniport/tests/vsl_fixture.h"
#include "platform/board/edid_builder.h"

namespace hlxqm::testing {
namespace {

TEST_F(VslTest, TheSelectionAnswersTheConnectedDisplaysByDisplayNumber) {
    struct Case {
        const char* board;
        uint32_t fitted, attached;
        uint32_t connected;
    };
    const Case kCases[] = {
        // CRT, TV, DFP: displays 0, 1, 2; both monitors fall in group 0x5.
        {"the default board", 0x0D, 0x09, 0x5},
        // CRT, DFP: displays 0, 1.
        {"an analog and a digital connector", 0x09, 0x09, 0x3},
        // CRT, CRT2, DFP, DFPx: displays 0, 1, 2, 3.
        {"two connectors, two monitors", 0x39, 0x11, 0x3},
        {"two connectors, a monitor and a panel", 0x39, 0x21, 0x9},
        {"two connectors, both on the first", 0x39, 0x09, 0x5},
    };
    for (const Case& k : kCases) {
        SCOPED_TRACE(k.board);
        platform::board::BoardConfig config = BoardWithOutputs(k.fitted, k.attached);
        // Each attached display answers on its DDC port: the DFP on 1, the
        // CRT on 2, the second connector's CRT2 on 3 and DFPx on 4.
        const struct {
            uint32_t type;
            std::vector<uint8_t> edid;
        } kPorts[] = {{dtype::kDfp, platform::board::DigitalPanelEdid()},
                      {dtype::kCrt, platform::board::AnalogMonitorEdid()},
                      {dtype::kCrt2, platform::board::AnalogMonitorEdid()},
                      {dtype::kDfpx, platform::board::DigitalPanelEdid()}};
        for (size_t p = 0; p < std::size(kPorts); ++p)
            config.ddc.port[p].eepromA0 = (k.attached & kPorts[p].type) ? kPorts[p].edid : std::vector<uint8_t>();
        ASSERT_EQ(Load(config), 0u);
        ASSERT_EQ(Initialize(), 1u);
        const uint32_t request[4] = {16, vslesc::VSLESC_ADAPTER_GET_DISPLAY_SELECTION, 0, 0};
        uint32_t reply[5] = {}, returned = 0;
        ASSERT_EQ(hooks_->escape(&H(), request, sizeof(request), reply, sizeof(reply), &returned), 0u);
        EXPECT_EQ(reply[1], k.connected);
        // The next board may have more displays: a context block of its own size.
        lowmem::Free(area_);
        area_ = nullptr;
        vp::Unload();
        vp::ResetSettings();
        platform::board::RemoveBoard();
    }
}

}  // namespace
}  // namespace hlxqm::testing
