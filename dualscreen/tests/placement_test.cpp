// The placement rules on the shared data alone: which desktops span two
// screens, and the rectangles windows, dialogs and maximised windows get.
// Every expected rectangle is worked out by hand from the rules.
#include <gtest/gtest.h>

#include "dualscreen/hooks/placement.h"

namespace dualscreen {
namespace {

// The tests build shared hook data by hand and give it straight to SpansTwoScreens, FitRect,
// CenterRect and MaximizedRectAt, so no window, process or hook takes part. The monitor rectangle
// and the layout decide where the seam lies: halfway across the width for side by side, halfway
// down the height for stacked. Tables pair an input with a literal result, and each row starts
// from fresh data, so nothing a call writes can reach the next row.
constexpr uint32_t kSide = kLayoutSideBySide;
constexpr uint32_t kStack = kLayoutStacked;

// Initialises the whole structure first and then overwrites the fields these tests depend on.
// "Windows" and "FullScreen" start switched on, so a test turns one off by assigning to the
// returned copy afterwards.
SharedHookData Desktop(RECT monitor, RECT work, uint32_t layout) {
    SharedHookData s;
    InitSharedHookData(&s);
    s.monitorRect = monitor;
    s.workRect = work;
    s.layout = layout;
    s.reports = 1;
    s.fullScreen = 1;
    s.windows = 1;
    s.swapScreens = 0;
    return s;
}

::testing::AssertionResult SameRect(const RECT& got, const RECT& want) {
    // All four edges must match exactly. The result prints both rectangles when an expectation
    // fails, and FitWindow also negates it as a plain yes or no.
    if (got.left == want.left && got.top == want.top && got.right == want.right && got.bottom == want.bottom)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << got.left << ", " << got.top << ", " << got.right << ", "
                                         << got.bottom << ") instead of (" << want.left << ", " << want.top << ", "
                                         << want.right << ", " << want.bottom << ")";
}

// Every listed size, joined end to end from its two screens, and sizes that
// are not listed.
TEST(SpanningDesktop, EveryListedSizeAndNoOther) {
    // The layout column counts only where spans is true; in the other rows its 0 is a filler that
    // is not compared.
    struct Row {
        LONG width, height;
        bool spans;
        uint32_t layout;
    };
    // The unlisted sizes include near misses, such as 2048 x 769 beside the listed 2048 x 768, so
    // a match by rough size or by area would fail. The 2560 x 7 row must span too: at that width
    // the height need not be 1024.
    const Row rows[] = {
        {640, 960, true, kStack},     {800, 1200, true, kStack},    {1024, 1536, true, kStack},
        {1152, 1728, true, kStack},   {1280, 480, true, kSide},     {1280, 1920, true, kStack},
        {1280, 2048, true, kStack},   {1600, 600, true, kSide},     {1600, 2000, true, kStack},
        {1600, 2048, true, kStack},   {1600, 2400, true, kStack},   {1792, 2688, true, kStack},
        {1920, 2160, true, kStack},   {1920, 2400, true, kStack},   {2048, 768, true, kSide},
        {2304, 864, true, kSide},     {2560, 1024, true, kSide},    {2560, 7, true, kSide},
        {3200, 1200, true, kSide},    {3584, 1344, true, kSide},    {3840, 1200, true, kSide},
        // Not listed.
        {2048, 1536, false, 0},       {1280, 1024, false, 0},       {1024, 768, false, 0},
        {2048, 769, false, 0},        {1280, 2047, false, 0},       {4096, 1024, false, 0},
        {1920, 2048, false, 0},       {2303, 864, false, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(::testing::Message() << r.width << " x " << r.height);
        // Display 1 at the origin, display 2 beside it or below it.
        SharedHookData s = Desktop(RECT{0, 0, r.width, r.height}, RECT{}, kSettingUnread);
        EXPECT_EQ(SpansTwoScreens(s, false), r.spans);
        // The layout starts as kSettingUnread, so this shows both that a match writes it and that
        // a refusal leaves it untouched.
        EXPECT_EQ(s.layout, r.spans ? r.layout : kSettingUnread);
        // The same desktop further along the virtual screen.
        SharedHookData moved = Desktop(RECT{-r.width, 100, 0, 100 + r.height}, RECT{}, kSettingUnread);
        // For 2048 x 768 the moved monitor is (-2048, 100, 0, 868). Its right edge is 0, so the
        // size has to come from right minus left and bottom minus top, not from the far edges
        // alone.
        EXPECT_EQ(SpansTwoScreens(moved, false), r.spans);
    }
}

// The tests before the size table: no monitor, every setting off, and the
// maker's other hook module.
TEST(SpanningDesktop, TestsBeforeTheTable) {
    struct Row {
        const char* what;
        RECT monitor;
        bool settingsOff;
        bool otherModule;
        bool spans;
        bool settingsCleared;
    };
    // With the other module present, 4096 x 768 spans although it is in no size list, while 2048 x
    // 768, a listed size, does not. The first row has a height of 763 but no width, which is
    // enough to refuse it.
    const Row rows[] = {
        {"no monitor", {0, 5, 0, 768}, false, false, false, false},
        {"settings off, listed size within 2048", {0, 0, 2048, 768}, true, false, false, false},
        {"settings off, larger than 2048", {0, 0, 2560, 1024}, true, false, true, false},
        {"other module, within 2048", {0, 0, 2048, 768}, false, true, false, false},
        {"other module, wider than 2048", {0, 0, 4096, 768}, false, true, true, true},
        {"other module, taller than 2048", {0, 0, 1024, 3000}, false, true, true, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        SharedHookData s = Desktop(r.monitor, RECT{}, kSettingUnread);
        // Desktop leaves three of the four settings at 1, and this case needs all of them at 0.
        if (r.settingsOff) s.reports = s.fullScreen = s.windows = s.swapScreens = 0;
        const bool spans = SpansTwoScreens(s, r.otherModule);
        EXPECT_EQ(spans, r.spans);
        if (r.settingsCleared) {
            // The OR is 0 only when all four settings are 0, so one comparison covers the set.
            EXPECT_EQ(s.reports | s.fullScreen | s.windows | s.swapScreens, 0u);
            // This yes is given without choosing a layout, so callers cannot take a true result to
            // mean that the layout is known.
            EXPECT_EQ(s.layout, kSettingUnread);
        } else if (!r.settingsOff) {
            // "Windows" stands for settings left alone. Rows that began with the settings off are
            // skipped, as theirs is 0 already.
            EXPECT_EQ(s.windows, 1u);
        }
    }
}

// The top-left corner picks the half, and the window is then shifted with its size kept, or cut
// down if it is larger than the half. A left edge of 900 lies before the seam at 1024, so a 400
// wide window ends at 1024 and starts at 624. A 1200 wide one becomes 0 to 1024.
TEST(FitWindow, KeepsNormalWindowsInTheHalfOfTheirCorner) {
    struct Row {
        const char* what;
        RECT monitor;
        uint32_t layout;
        uint32_t windows;
        RECT in, out;
    };
    const RECT side{0, 0, 2048, 768}, stack{0, 0, 1024, 1536};
    // Only the joined direction is halved: side by side, a window may use the full 768 of height.
    // A window partly off the left edge is pulled back to 0, but one wholly outside stays where it
    // is.
    const Row rows[] = {
        {"inside the left half", side, kSide, 1, {100, 100, 500, 400}, {100, 100, 500, 400}},
        {"across the seam from the left", side, kSide, 1, {900, 100, 1300, 400}, {624, 100, 1024, 400}},
        {"inside the right half", side, kSide, 1, {1100, 100, 1500, 400}, {1100, 100, 1500, 400}},
        {"past the right edge", side, kSide, 1, {1900, 100, 2300, 400}, {1648, 100, 2048, 400}},
        {"wider than a half", side, kSide, 1, {200, 50, 1400, 300}, {0, 50, 1024, 300}},
        {"wider than a half, right", side, kSide, 1, {1200, 50, 2400, 300}, {1024, 50, 2048, 300}},
        {"above and left of the monitor", side, kSide, 1, {-50, -20, 350, 280}, {0, 0, 400, 300}},
        {"taller than the monitor", side, kSide, 1, {100, 100, 400, 1000}, {100, 0, 400, 768}},
        {"below the bottom", side, kSide, 1, {100, 600, 400, 900}, {100, 468, 400, 768}},
        {"wholly left of the screen", side, kSide, 1, {-500, 100, -100, 300}, {-500, 100, -100, 300}},
        {"\"Windows\" off", side, kSide, 0, {900, 100, 1300, 400}, {900, 100, 1300, 400}},
        {"across the seam from above", stack, kStack, 1, {100, 600, 500, 900}, {100, 468, 500, 768}},
        {"taller than a half", stack, kStack, 1, {100, 700, 500, 1600}, {100, 0, 500, 768}},
        {"taller than a half, lower", stack, kStack, 1, {100, 800, 500, 1700}, {100, 768, 500, 1536}},
        {"lower half past the right edge", stack, kStack, 1, {800, 900, 1200, 1100}, {624, 900, 1024, 1100}},
        {"wider than the monitor", stack, kStack, 1, {0, 0, 1100, 300}, {0, 0, 1024, 300}},
        // An odd width halves downwards: the seam is at 1152.
        {"odd width", {0, 0, 2305, 600}, kSide, 1, {1000, 0, 1400, 100}, {753, 0, 1153, 100}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        SharedHookData s = Desktop(r.monitor, r.monitor, r.layout);
        s.windows = r.windows;
        RECT got{};
        const bool changed = FitRect(s, r.in, &got);
        EXPECT_TRUE(SameRect(got, r.out));
        // The return value must say whether the rectangle changed. Because got starts as zeros,
        // the check before this one also proves that the output is filled in when nothing moves.
        EXPECT_EQ(changed, !SameRect(r.in, r.out));
    }
}

// The dialog keeps its size and is centred both ways in the chosen half. For 400 x 300 in half 2,
// left is 1024 + (1024 - 400) / 2 = 1336 and top is (768 - 300) / 2 = 234.
TEST(CenterDialog, CentresPopupsAcrossTheSeamInHalfReports) {
    struct Row {
        const char* what;
        RECT monitor;
        uint32_t layout;
        uint32_t reports;
        RECT in;
        bool moves;
        RECT out;
    };
    const RECT side{0, 0, 2048, 768}, stack{0, 0, 1024, 1536};
    // Centring 1200 in the right half gives a left edge of 936 and a right edge of 2136, so the
    // dialog is pushed back by 88 to 848. The huge half number times 1024 does not fit in 32 bits,
    // yet must end at the same 1648 as half 3.
    const Row rows[] = {
        {"inside one half", side, kSide, 2, {100, 100, 500, 400}, false, {}},
        {"inside the right half", side, kSide, 1, {1100, 100, 1500, 400}, false, {}},
        {"across, to the left half", side, kSide, 1, {800, 200, 1200, 500}, true, {312, 234, 712, 534}},
        {"across, to the right half", side, kSide, 2, {800, 200, 1200, 500}, true, {1336, 234, 1736, 534}},
        {"wider than a half, pushed back from the right", side, kSide, 2, {500, 100, 1700, 400}, true,
         {848, 234, 2048, 534}},
        {"a half past the monitor, pushed back", side, kSide, 3, {800, 200, 1200, 500}, true, {1648, 234, 2048, 534}},
        {"a huge half number stays on the monitor", side, kSide, 0x80000000u, {800, 200, 1200, 500}, true,
         {1648, 234, 2048, 534}},
        {"stacked, to the lower half", stack, kStack, 2, {100, 700, 400, 900}, true, {362, 1052, 662, 1252}},
        {"stacked, to the upper half", stack, kStack, 1, {100, 700, 400, 900}, true, {362, 284, 662, 484}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        SharedHookData s = Desktop(r.monitor, r.monitor, r.layout);
        s.reports = r.reports;
        RECT got{};
        ASSERT_EQ(CenterRect(s, r.in, &got), r.moves);
        // When nothing moves, the contents of got are not checked, so only the return value is
        // promised there.
        if (r.moves) {
            EXPECT_TRUE(SameRect(got, r.out));
        }
    }
}

// The result is the half under the point, trimmed to the work area. A task bar 60 wide on the left
// therefore does not touch the right half, and one at the bottom does not shorten the upper half.
// The seam itself belongs to the right half: 1024 goes right, 1023 left.
TEST(MaximizedRect, FillsTheHalfUnderThePointWithTheWorkAreasEdges) {
    struct Row {
        const char* what;
        RECT monitor, work;
        uint32_t layout;
        POINT point;
        RECT out;
    };
    const RECT side{0, 0, 2048, 768}, stack{0, 0, 1024, 1536};
    const Row rows[] = {
        {"left half, task bar below", side, {0, 0, 2048, 738}, kSide, {500, 300}, {0, 0, 1024, 738}},
        {"right half, task bar below", side, {0, 0, 2048, 738}, kSide, {1500, 300}, {1024, 0, 2048, 738}},
        {"on the seam", side, {0, 0, 2048, 738}, kSide, {1024, 0}, {1024, 0, 2048, 738}},
        {"just left of the seam", side, {0, 0, 2048, 738}, kSide, {1023, 0}, {0, 0, 1024, 738}},
        {"task bar on top", side, {0, 30, 2048, 768}, kSide, {10, 700}, {0, 30, 1024, 768}},
        {"task bar on the left", side, {60, 0, 2048, 768}, kSide, {1800, 10}, {1024, 0, 2048, 768}},
        {"stacked, lower half", stack, {0, 0, 1024, 1506}, kStack, {10, 800}, {0, 768, 1024, 1506}},
        {"stacked, upper half", stack, {0, 0, 1024, 1506}, kStack, {10, 767}, {0, 0, 1024, 768}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        SharedHookData s = Desktop(r.monitor, r.work, r.layout);
        RECT got{};
        ASSERT_TRUE(MaximizedRectAt(s, r.point, &got));
        EXPECT_TRUE(SameRect(got, r.out));
    }
    // With "FullScreen" off the call must refuse, even though the layout and the point would
    // otherwise give the left half.
    SharedHookData off = Desktop(side, side, kSide);
    off.fullScreen = 0;
    RECT got{};
    EXPECT_FALSE(MaximizedRectAt(off, POINT{10, 10}, &got));
}

}  // namespace
}  // namespace dualscreen
