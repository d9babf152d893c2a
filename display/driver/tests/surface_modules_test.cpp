// The 2D modules' table: the shipped start order, the runner that stops at
// the first failing start, and the power runner that asks every path module
// and answers the AND of their answers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "display/driver/alpha.h"
#include "display/driver/gradient.h"
#include "display/driver/host_transfer.h"
#include "display/driver/offscreen.h"
#include "display/driver/stretch.h"
#include "display/driver/stroke.h"
#include "display/driver/surface_modules.h"

namespace hlxq::testing {
namespace {

TEST(SurfaceModules, ShippedTableStartsInTheFixedOrder) {
    // Each row's routines, not only its label: a row that starts the wrong
    // module (or none) fails here. Only the two path modules have power hooks.
    const SurfaceModule kShipped[] = {
        {"host-transfer scratch", bCreateScratchBitmaps, nullptr},
        {"device-bitmap format 1", bNoInit, nullptr},
        {"device-bitmap format 2", bNoInit, nullptr},
        {"device-bitmap format 3", bNoInit, nullptr},
        {"device-bitmap format 4", bNoInit, nullptr},
        {"device-bitmap format 5", bNoInit, nullptr},
        {"device-bitmap format 6", bNoInit, nullptr},
        {"strokes", bInitStroke, bStrokePower},
        {"lines", bInitLine, bLinePower},
        {"alpha-blend scratch", bInitBlendRoutines, nullptr},
        {"gradient", bInitGradient, nullptr},
        {"device bitmaps", bNoInit, nullptr},
        {"stretch", bInitStretch, nullptr},
    };
    SurfaceModuleTable t = SurfaceModules();
    ASSERT_EQ(t.count, sizeof kShipped / sizeof kShipped[0]);
    for (size_t i = 0; i < t.count; ++i) {
        SCOPED_TRACE(kShipped[i].name);
        EXPECT_EQ(std::string(t.rows[i].name), kShipped[i].name);
        EXPECT_EQ(t.rows[i].start, kShipped[i].start);
        EXPECT_EQ(t.rows[i].power, kShipped[i].power);
    }
}

// Recording modules: each start or power hook logs its row and answers
// false when the case names its row.
std::vector<int> g_called;
int g_failStart = -1;
std::vector<int> g_failPower;

template <int I>
bool start(PDEV*) {
    g_called.push_back(I);
    return g_failStart != I;
}
template <int I>
bool power(PDEV*, uint32_t) {
    g_called.push_back(I);
    for (int f : g_failPower)
        if (f == I) return false;
    return true;
}

constexpr SurfaceModule kRecording[] = {
    {"a", start<0>, nullptr},
    {"b", start<1>, power<1>},
    {"c", start<2>, nullptr},
    {"d", start<3>, power<3>},
};
constexpr SurfaceModuleTable kTable{kRecording, 4};

TEST(SurfaceModules, StartsStopAtTheFirstFailure) {
    struct Case {
        int fail;
        bool result;
        std::vector<int> called;
    } cases[] = {
        {-1, true, {0, 1, 2, 3}},
        {0, false, {0}},
        {2, false, {0, 1, 2}},
        {3, false, {0, 1, 2, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fail);
        g_called.clear();
        g_failStart = c.fail;
        EXPECT_EQ(bStartModules(nullptr, kTable), c.result);
        EXPECT_EQ(g_called, c.called);
    }
    g_failStart = -1;
}

TEST(SurfaceModules, PowerAsksEveryPathModuleAndAndsTheAnswers) {
    struct Case {
        std::vector<int> fail;
        bool result;
    } cases[] = {
        {{}, true},
        {{1}, false},
        {{3}, false},
        {{1, 3}, false},
    };
    for (const Case& c : cases) {
        g_called.clear();
        g_failPower = c.fail;
        for (uint32_t mode : {kModulesPowerUp, kModulesPowerDown}) {
            g_called.clear();
            EXPECT_EQ(bPowerModules(nullptr, kTable, mode), c.result);
            // A failing hook does not spare the other its call.
            EXPECT_EQ(g_called, (std::vector<int>{1, 3}));
        }
    }
    g_failPower.clear();
}

}  // namespace
}  // namespace hlxq::testing
