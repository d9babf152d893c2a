// The panning scale: the first display of controller 0 that VSL lists as a
// flat panel (type 2 or 3) gives ((cyScreen - origin y) << 12) / its word 3.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "display/driver/tests/driver_fixture.h"
#include "include/vsl_escape.h"

namespace hlxq::testing {
namespace {

using PanScale = DisplayDriverTest;

TEST_F(PanScale, FirstFlatPanelGivesTheScale) {
    ASSERT_NO_FATAL_FAILURE(BringUp());
    struct Case {
        const char* what;
        // Bit n of the word-10 mask lists display n, and the arrays below are indexed by that n.
        // The first row's mask 0x6 lists displays 1 and 2, so display 3's height of 1200 must not
        // be picked.
        uint32_t listFlags;    // display-state reply word 16
        uint32_t displays;     // its word 10
        uint32_t types[4];     // word 1 of each display's reply
        uint32_t heights[4];   // word 3
        uint32_t scale;
    } const cases[] = {
        {"CRT skipped, panel 2 answers", 0x4, 0x6, {0, 1, 2, 3}, {0, 300, 600, 1200}, 4096},
        {"type 3 counts", 0x4, 0x8, {0, 0, 0, 3}, {0, 0, 0, 1200}, 2048},
        {"no display list", 0x0, 0xF, {2, 2, 2, 2}, {600, 600, 600, 600}, 77},
        {"no flat panel", 0x4, 0xF, {1, 1, 4, 0}, {600, 600, 600, 600}, 77},
        {"panel without a height", 0x4, 0x1, {2, 0, 0, 0}, {0, 0, 0, 0}, 77},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Script(kvl::IOCTL_KVL_VSL_ESCAPE, [&c](const uint8_t* in, uint32_t, uint32_t outSize) {
            uint32_t request[4];
            std::memcpy(request, in, sizeof request);
            std::vector<uint32_t> reply(outSize / 4, 0);
            // The size checks keep the highest index written, 16 here and 3 below, inside the
            // caller's reply. A request that matches neither branch gets zeros.
            if (request[1] == vslesc::VSLESC_CONTROLLER_GET_DISPLAY_INFO && reply.size() >= 19) {
                reply[10] = c.displays;
                reply[16] = c.listFlags;
            } else if (request[1] == vslesc::VSLESC_DISPLAY_GET_INFO && request[2] < 4 && reply.size() >= 8) {
                reply[1] = c.types[request[2]];
                reply[3] = c.heights[request[2]];
            }
            return Words(reply);
        });
        // These origins leave 768 - 168 = 600 lines, and 600 << 12 is 2457600. A height of 600
        // gives 4096 and 1200 gives 2048. The 77 planted below matches neither, so finding it
        // again means the field was left alone.
        Pdev()->cyScreen = 768;
        Pdev()->yOrigin = 168;
        Pdev()->ulPanScale = 77;
        vReadPanScale(Pdev());
        EXPECT_EQ(Pdev()->ulPanScale, c.scale);
    }
}

}  // namespace
}  // namespace hlxq::testing
