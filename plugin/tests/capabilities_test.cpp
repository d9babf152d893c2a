// The capability answers the host asks for: the codes whose answer depends
// on the window's zoom and the driver's extensions, and the settings and
// texture units behind the others.
#include <gtest/gtest.h>

#include "platform/testing/test_machine.h"
#include "plugin/capabilities.h"
#include "plugin/extensions.h"
#include "plugin/gfx_window.h"
#include "plugin/settings.h"
#include "plugin/tests/plugin_fixture.h"

namespace {

// Sets the capability table, the extension flags and the settings directly, then compares the
// answers of a window, or the table entry UpdateWireStripsAnswer writes, with expected values.
// That state is shared by the whole process, so each test declares a ProcessStateGuard before
// changing it.
TEST(CapabilityAnswers, ZoomAndExtensionsDecideCodesThreeToFive) {
    platform::testing::TestMachine machine;
    plugintest::ProcessStateGuard state;
    struct Case {
        const char* name;
        int32_t zoom, entry3, regions, entry4, entry5, swapHint;
        int answer3, answer4, answer5;
    };
    // Each row after the first changes a single input. Code 3 needs no zoom, the table entry and
    // the extension; code 4 is 1 when zoomed or redrawing on expose; code 5 needs code 4 to be 0
    // and both swap-hint inputs set.
    const Case cases[] = {
        {"all usable", 0, 1, 1, 0, 1, 1, 1, 0, 1},
        {"zoomed", 1, 1, 1, 0, 1, 1, 0, 1, 0},
        {"no buffer regions", 0, 1, 0, 0, 1, 1, 0, 0, 1},
        {"regions switched off in the table", 0, 0, 1, 0, 1, 1, 0, 0, 1},
        {"redraw on expose", 0, 1, 1, 1, 1, 1, 1, 1, 0},
        {"no swap-hint extension", 0, 1, 1, 0, 1, 0, 1, 0, 0},
        {"swap hints switched off", 0, 1, 1, 0, 0, 1, 1, 0, 0},
    };
    // One window serves every row, so the loop has to assign all six inputs each time.
    GfxWindow w;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        w.zoomOn = c.zoom;
        CapabilityTable[kCapBufferRegions] = c.entry3;
        gExtensions.bufferRegionsUsable = c.regions;
        CapabilityTable[kCapSwapModel] = c.entry4;
        CapabilityTable[kCapSwapHints] = c.entry5;
        gExtensions.swapHint = c.swapHint;
        EXPECT_EQ(w.QueryCapability(3), c.answer3);
        EXPECT_EQ(w.QueryCapability(4), c.answer4);
        EXPECT_EQ(w.QueryCapability(5), c.answer5);
    }
}

TEST(CapabilityAnswers, LightsTexturesAndSettingsAnswerFromTheirWords) {
    platform::testing::TestMachine machine;
    plugintest::ProcessStateGuard state;
    GfxWindow w;
    // Differs from the table's 8 so that an answer taken from kCapMaxLights would fail; the 4 and
    // 6 texture units work the same way.
    w.lightCount = 16;
    CapabilityTable[kCapMaxLights] = 8;
    CapabilityTable[kCapTextureUnits] = 4;
    CapabilityTable[kCapTextureUnitsAnswered] = 6;
    EXPECT_EQ(w.QueryCapability(14), 16) << "the window's own light count";
    EXPECT_EQ(w.QueryCapability(15), 4) << "the usable texture units";
    CapabilityTable[kCapBkgSize] = 1024;
    CapabilityTable[kCapTexSize] = 64;
    gSettings.bkgMatch = 1;
    gSettings.texMatch = 0;
    EXPECT_EQ(w.QueryCapability(19), 1024);
    // Argument 1 asks for the background value and 0 for the texture value, in both getters.
    EXPECT_EQ(w.GetTextureEdge(1), 1024);
    EXPECT_EQ(w.GetTextureEdge(0), 64);
    EXPECT_EQ(w.GetMatchSetting(1), 1);
    EXPECT_EQ(w.GetMatchSetting(0), 0);
}

TEST(CapabilityAnswers, WireStripsAreTurnedOffOnlyForTheLargerBoards) {
    plugintest::ProcessStateGuard state;
    struct Case {
        int32_t wireStrips, boardClass, answer;
    };
    // Classes 1 and 2 sit on either side of the threshold. The answer is 0 only when strips are on
    // and the class is at least 2.
    const Case cases[] = {{1, 2, 0}, {1, 1, 1}, {0, 2, 1}, {1, 0, 1}, {1, 3, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.wireStrips << " on class " << c.boardClass);
        CapabilityTable[kCapWireStrips] = c.wireStrips;
        UpdateWireStripsAnswer(c.boardClass);
        EXPECT_EQ(CapabilityTable[kCapWireStripsOff], c.answer);
    }
}

}  // namespace
