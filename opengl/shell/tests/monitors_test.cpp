// Enumerating monitors through the bound USER32 function, and as one primary
// monitor when USER32 lacks the multi-monitor functions.
#include <gtest/gtest.h>

#include <vector>

#include "opengl/shell/monitors.h"
#include "opengl/shell/tests/shell_fixture.h"

namespace {

struct Visit {
    HMONITOR monitor;
    HDC dc;
    RECT rect;
};

// The data argument carries the address of the caller's vector, so the visits are collected
// without a global. Returning TRUE keeps the enumeration going; FALSE would end it after the first
// monitor.
BOOL Record(HMONITOR monitor, HDC dc, RECT* rect, LPARAM data) {
    reinterpret_cast<std::vector<Visit>*>(data)->push_back({monitor, dc, *rect});
    return TRUE;
}

bool Same(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

class TwoMonitors : public hlxtest::ShellTest {
protected:
    TwoMonitors() : ShellTest(hlxtest::TwoMonitorMachine()) {}
};

TEST_F(TwoMonitors, EachMonitorIsVisitedWithItsRectangle) {
    std::vector<Visit> visits;
    ASSERT_TRUE(icdEnumDisplayMonitors(0, nullptr, Record, reinterpret_cast<LPARAM>(&visits)));
    ASSERT_EQ(visits.size(), 2u);
    EXPECT_NE(visits[0].monitor, visits[1].monitor);
    for (const Visit& v : visits) {
        MONITORINFO info{};
        // GetMonitorInfoA needs cbSize filled in before the call. With no DC and no clip, the
        // callback receives the monitor's full rectangle, so it must equal rcMonitor.
        info.cbSize = sizeof(info);
        ASSERT_TRUE(GetMonitorInfoA(v.monitor, &info));
        EXPECT_TRUE(Same(v.rect, info.rcMonitor));
    }
    EXPECT_EQ(visits[0].rect.right, visits[1].rect.left) << "side by side";
}

class SingleMonitorStub : public hlxtest::ShellTest {
protected:
    // Static because it supplies the base constructor's argument, before this object's own part
    // exists.
    static platform::MachineConfig config() {
        platform::MachineConfig c = platform::DefaultMachineConfig();
        c.multiMonitorApi = false;
        return c;
    }
    SingleMonitorStub() : ShellTest(config()) {}
};

TEST_F(SingleMonitorStub, OnePrimaryMonitorCoversTheScreen) {
    const LONG width = GetSystemMetrics(SM_CXSCREEN), height = GetSystemMetrics(SM_CYSCREEN);
    ASSERT_GT(width, 0);
    struct Case {
        const char* what;
        // False passes a null clip, meaning no clipping; the zeroed rectangle itself would be an
        // empty clip.
        bool clipped;
        RECT clip;
        size_t visits;
        RECT rect;
    };
    // Each expected rectangle is the clip intersected with the screen. At a width of 1024, the
    // clip {1019, -5, 1074, 7} becomes {1019, 0, 1024, 7}. Right and bottom edges are exclusive,
    // so a clip starting at x = width shares no pixel with the screen: there is no visit, yet the
    // call still returns TRUE.
    const Case cases[] = {
        {"whole screen", false, {}, 1, {0, 0, width, height}},
        {"clip inside", true, {10, 20, 30, 40}, 1, {10, 20, 30, 40}},
        {"clip across the edge", true, {width - 5, -5, width + 50, 7}, 1, {width - 5, 0, width, 7}},
        {"clip beside the screen", true, {width, 0, width + 10, 10}, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<Visit> visits;
        ASSERT_TRUE(icdEnumDisplayMonitors(0, c.clipped ? &c.clip : nullptr, Record,
                                           reinterpret_cast<LPARAM>(&visits)));
        ASSERT_EQ(visits.size(), c.visits);
        if (visits.empty()) continue;
        EXPECT_TRUE(Same(visits[0].rect, c.rect));
        EXPECT_EQ(visits[0].dc, 0u);
        MONITORINFOEXA info{};
        // The size of the EX structure announces that szDevice is there to be filled.
        info.cbSize = sizeof(info);
        ASSERT_TRUE(icdGetMonitorInfo(visits[0].monitor, &info));
        EXPECT_EQ(info.dwFlags, static_cast<DWORD>(MONITORINFOF_PRIMARY));
        EXPECT_STREQ(info.szDevice, "DISPLAY");
    }
    EXPECT_FALSE(icdEnumDisplayMonitors(0, nullptr, nullptr, 0));
}

}  // namespace
