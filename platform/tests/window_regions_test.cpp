// Visible regions of windows: the z-order, positions and visibility decide
// where each window shows, and every change reports the parts that became
// visible.
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "platform/core/win32.h"
#include "platform/testing/test_machine.h"

namespace {

using platform::testing::TestMachine;
using platform::testing::TestProcess;

// Adds the rectangles one by one without merging, so an overlap would count twice and push the
// total past the true area. The cast makes the multiplication 64-bit.
int64_t Area(const std::vector<RECT>& rects) {
    int64_t a = 0;
    for (const RECT& r : rects) a += int64_t(r.right - r.left) * (r.bottom - r.top);
    return a;
}

bool Inside(const std::vector<RECT>& rects, int x, int y) {
    for (const RECT& r : rects)
        if (x >= r.left && x < r.right && y >= r.top && y < r.bottom) return true;
    return false;
}

// Exposed parts per window, for the length of a test.
class ExposeLog {
public:
    // The hook keeps this object's address, so the log must stay where it was built. Reports are
    // appended, so several changes to one window add up.
    ExposeLog() {
        id_ = platform::AddWindowExposeHook([this](HWND w, const std::vector<RECT>& rects) {
            auto& to = exposed[w];
            to.insert(to.end(), rects.begin(), rects.end());
        });
    }
    ~ExposeLog() { platform::RemoveWindowExposeHook(id_); }
    std::map<HWND, std::vector<RECT>> exposed;

private:
    int id_;
};

HWND Popup(RECT r, DWORD style = WS_POPUP | WS_VISIBLE) {
    return CreateWindowExA(0, "Regions", "", style, r.left, r.top, r.right - r.left, r.bottom - r.top, 0, 0, 0,
                           nullptr);
}

// The arrangement of a window under two smaller ones.
struct Stack {
    // Members are created in this order and each new popup goes on top, so lower ends up beneath
    // both. The two upper squares lie wholly inside it and do not touch each other.
    HWND lower = Popup({100, 100, 500, 500});
    HWND upper1 = Popup({200, 200, 300, 300});
    HWND upper2 = Popup({350, 350, 450, 450});
};

TEST(WindowRegions, WindowsAboveCutTheVisibleRegion) {
    TestMachine m;
    TestProcess p;
    p.run([] {
        Stack s;
        RECT client{};
        std::vector<RECT> visible;
        ASSERT_TRUE(platform::WindowClientRegion(s.lower, &client, &visible));
        EXPECT_EQ(client.left, 100);
        EXPECT_EQ(client.bottom, 500);
        // From top to bottom, y 100-200 is whole, 200-300 is split by upper1, 300-350 is whole,
        // 350-450 is split by upper2 and 450-500 is whole: 1 + 2 + 1 + 2 + 1 = 7.
        EXPECT_EQ(visible.size(), 7u) << "bands 1, 2, 1, 2, 1";
        EXPECT_EQ(Area(visible), 400 * 400 - 2 * 100 * 100);
        EXPECT_FALSE(Inside(visible, 250, 250));
        EXPECT_TRUE(Inside(visible, 320, 320));

        // Raised, it shows whole and covers the others.
        SetWindowPos(s.lower, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
        ASSERT_TRUE(platform::WindowClientRegion(s.lower, &client, &visible));
        EXPECT_EQ(visible.size(), 1u);
        EXPECT_TRUE(platform::WindowVisibleRegion(s.upper1).empty());

        // Hidden, it shows nowhere; the desktop shows there instead.
        ShowWindow(s.lower, SW_HIDE);
        ASSERT_TRUE(platform::WindowClientRegion(s.lower, &client, &visible));
        EXPECT_TRUE(visible.empty());
        EXPECT_TRUE(Inside(platform::WindowVisibleRegion(GetDesktopWindow()), 120, 120));
        EXPECT_FALSE(Inside(platform::WindowVisibleRegion(GetDesktopWindow()), 250, 250)) << "under upper1";

        DestroyWindow(s.upper1);
        EXPECT_FALSE(platform::WindowClientRegion(s.upper1, &client, &visible)) << "gone";
    });
}

// Each change reports exactly the parts that came into view, per window.
TEST(WindowRegions, ChangesReportWhatBecameVisible) {
    TestMachine m;
    TestProcess p;
    p.run([] {
        Stack s;
        const HWND desktop = GetDesktopWindow();
        {
            // The log starts after the windows exist, so their creation is not in it; a new log in
            // each block keeps the changes apart.
            ExposeLog log;
            // The new left edge, 600, is past the lower window's right edge at 500, so upper1
            // uncovers its whole old square and covers nothing of lower.
            MoveWindow(s.upper1, 600, 200, 100, 100, TRUE);
            ASSERT_EQ(log.exposed[s.lower].size(), 1u) << "the lower window shows where upper1 was";
            const RECT r = log.exposed[s.lower][0];
            EXPECT_TRUE(r.left == 200 && r.top == 200 && r.right == 300 && r.bottom == 300);
            EXPECT_EQ(Area(log.exposed[s.upper1]), 100 * 100) << "upper1 shows whole at its new place";
            // count() looks without inserting, where operator[] would add an empty entry for
            // upper2.
            EXPECT_EQ(log.exposed.count(s.upper2), 0u) << "nothing changed for upper2";
        }
        {
            ExposeLog log;
            ShowWindow(s.upper2, SW_HIDE);
            EXPECT_EQ(Area(log.exposed[s.lower]), 100 * 100);
            EXPECT_TRUE(Inside(log.exposed[s.lower], 400, 400));
        }
        {
            ExposeLog log;
            // The right edge goes from 500 to 550, short of upper1 at 600, and upper2 is hidden,
            // so nothing covers the strip.
            MoveWindow(s.lower, 100, 100, 450, 400, TRUE);  // wider by 50
            EXPECT_EQ(Area(log.exposed[s.lower]), 50 * 400) << "only the new strip";
        }
        {
            ExposeLog log;
            // With upper1 moved away and upper2 hidden, all 450 x 400 of it falls to the desktop.
            DestroyWindow(s.lower);
            EXPECT_EQ(Area(log.exposed[desktop]), 450 * 400) << "the desktop shows where it was";
            EXPECT_EQ(log.exposed.count(s.upper1), 0u);
        }
        DestroyWindow(s.upper1);
        DestroyWindow(s.upper2);
    });
}

}  // namespace
