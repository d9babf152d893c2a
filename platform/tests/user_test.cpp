// Display devices, monitors, DCs and ExtEscape routing on one- and two-monitor
// machines.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "platform/core/win32.h"
#include "platform/testing/test_machine.h"
#include "platform/user/dib.h"

namespace {

using platform::testing::TestMachine;

// Display 1 (primary) 1280x1024 at 32 bpp; display 2 right of it, 1024x768 at 16 bpp.
platform::MachineConfig TwoMonitors() {
    // The work areas are shorter than the displays by a strip at the bottom: 30 pixels on the
    // first, 28 on the second. Display 1 keeps the default depth and refresh rate, which the tests
    // expect to be 32 bits and 75 Hz.
    platform::MachineConfig c = platform::DefaultMachineConfig();
    c.displays.clear();
    platform::DisplayConfig a;
    a.rect = {0, 0, 1280, 1024};
    a.work = {0, 0, 1280, 994};
    a.primary = true;
    platform::DisplayConfig b;
    b.rect = {1280, 0, 2304, 768};
    b.work = {1280, 0, 2304, 740};
    b.bitsPerPixel = 16;
    b.frequency = 60;
    // The order counts: position 0 becomes DISPLAY1 and position 1 DISPLAY2. DisplayIndexOfDC and
    // SetEscapeService use these zero-based positions, while device names count from 1.
    c.displays = {a, b};
    return c;
}

platform::MachineConfig OneMonitor() { return platform::DefaultMachineConfig(); }

// The device name of a monitor, "" for none or an unreadable one.
std::string DeviceOf(HMONITOR m) {
    // The larger record is needed here because the plain MONITORINFO has no device name; cbSize
    // tells the call which of the two it was given.
    MONITORINFOEXA info{};
    info.cbSize = sizeof info;
    if (!m || !GetMonitorInfoA(m, reinterpret_cast<MONITORINFO*>(&info))) return "";
    return info.szDevice;
}

bool SameRect(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// ---------------------------------------------------------------- monitors

struct PointCase {
    bool two;
    POINT point;
    DWORD flags;
    const char* device;  // "" = no monitor
};
constexpr const char* kD1 = "\\\\.\\DISPLAY1";
constexpr const char* kD2 = "\\\\.\\DISPLAY2";
// Nearest means straight-line distance. The point (1300, 2000) is 20 right of and 976 below
// display 1, and 1232 below display 2. The squares are 952,976 against 1,517,824, so display 1
// wins although the point lies in display 2's columns.
const PointCase kPointCases[] = {
    {false, {10, 10}, MONITOR_DEFAULTTONULL, kD1},
    {false, {1279, 1023}, MONITOR_DEFAULTTONULL, kD1},
    {false, {1280, 10}, MONITOR_DEFAULTTONULL, ""},  // right edge is outside
    {false, {1280, 10}, MONITOR_DEFAULTTOPRIMARY, kD1},
    {false, {-50, -50}, MONITOR_DEFAULTTONEAREST, kD1},
    {true, {1279, 10}, MONITOR_DEFAULTTONULL, kD1},
    {true, {1280, 10}, MONITOR_DEFAULTTONULL, kD2},
    {true, {2303, 767}, MONITOR_DEFAULTTONULL, kD2},
    {true, {1500, 900}, MONITOR_DEFAULTTONULL, ""},  // below display 2, right of display 1
    {true, {1500, 900}, MONITOR_DEFAULTTOPRIMARY, kD1},
    {true, {1500, 900}, MONITOR_DEFAULTTONEAREST, kD2},  // 132 below display 2, 220 right of display 1
    {true, {1300, 2000}, MONITOR_DEFAULTTONEAREST, kD1},
    {true, {5000, 100}, MONITOR_DEFAULTTONEAREST, kD2},
    {true, {-10, 500}, MONITOR_DEFAULTTONEAREST, kD1},
    {true, {5000, 100}, MONITOR_DEFAULTTOPRIMARY, kD1},
    // At the ends of the ints the squared distances pass 2^63.
    {true, {INT32_MIN, INT32_MIN}, MONITOR_DEFAULTTONEAREST, kD1},
    {true, {INT32_MAX, INT32_MIN}, MONITOR_DEFAULTTONEAREST, kD2},
    {true, {INT32_MAX, INT32_MAX}, MONITOR_DEFAULTTONEAREST, kD2},
};

TEST(Monitors, MonitorFromPointHonoursTheThreeFlags) {
    for (const auto& c : kPointCases) {
        // Built anew for each row because the rows switch between one and two monitors.
        TestMachine m(c.two ? TwoMonitors() : OneMonitor());
        SCOPED_TRACE(testing::Message() << (c.two ? "two" : "one") << " monitors, point " << c.point.x << ","
                                        << c.point.y << " flags " << c.flags);
        HMONITOR h = MonitorFromPoint(c.point, c.flags);
        EXPECT_EQ(DeviceOf(h), c.device);
        // DeviceOf also returns "" for a handle it cannot read, so the null handle is checked on
        // its own.
        if (!*c.device) {
            EXPECT_EQ(h, 0u);
        }
    }
}

TEST(Monitors, UnknownFlagsAreRefused) {
    TestMachine m(TwoMonitors());
    RECT r{0, 0, 10, 10};
    // Cleared first, so that the code read below must come from the call under test.
    SetLastError(0);
    // The three known flags are 0, 1 and 2, so 3 is the first unknown value. The point itself lies
    // on display 1, which leaves the flag as the reason for the refusal.
    EXPECT_EQ(MonitorFromPoint(POINT{10, 10}, 3), 0u);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_FLAGS);
    EXPECT_EQ(MonitorFromRect(&r, 7), 0u);
    // The flag is valid here and the pointer is not, which gives a different error from the one
    // above.
    EXPECT_EQ(MonitorFromRect(nullptr, MONITOR_DEFAULTTONEAREST), 0u);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST(Monitors, MonitorFromRectPicksTheLargestOverlapThenTheNearest) {
    TestMachine m(TwoMonitors());
    // Overlap is measured as area. The second row spans x 1100 to 1300, 180 columns on display 1
    // and 20 on display 2. The rectangle over the whole int range covers both displays, and
    // display 1 wins with 1280 x 1024 = 1,310,720 pixels against 786,432. That rectangle's width
    // does not fit in an int, so the arithmetic must be wider.
    struct Case {
        RECT rect;
        DWORD flags;
        const char* device;
    } cases[] = {
        {{1200, 0, 1400, 100}, MONITOR_DEFAULTTONULL, kD2},    // 120 on display 2, 80 on display 1
        {{1100, 0, 1300, 100}, MONITOR_DEFAULTTONULL, kD1},
        {{2000, 800, 2100, 900}, MONITOR_DEFAULTTONULL, ""},   // under display 2 only
        {{2000, 800, 2100, 900}, MONITOR_DEFAULTTONEAREST, kD2},
        {{1300, 800, 1400, 900}, MONITOR_DEFAULTTONEAREST, kD1},  // 20 right of display 1, 32 under display 2
        {{1500, 10, 1500, 10}, MONITOR_DEFAULTTONULL, kD2},    // empty: its corner decides
        {{-500, -500, -400, -400}, MONITOR_DEFAULTTOPRIMARY, kD1},
        {{INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN}, MONITOR_DEFAULTTONEAREST, kD1},
        {{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX}, MONITOR_DEFAULTTONULL, kD1},  // all of both: the larger
        {{INT32_MAX - 10, 0, INT32_MAX, 10}, MONITOR_DEFAULTTONEAREST, kD2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rect.left << "," << c.rect.top << " flags " << c.flags);
        EXPECT_EQ(DeviceOf(MonitorFromRect(&c.rect, c.flags)), c.device);
    }
}

TEST(Monitors, GetMonitorInfoWritesOnlyTheCallersSize) {
    TestMachine m(TwoMonitors());
    HMONITOR second = MonitorFromPoint(POINT{1300, 10}, MONITOR_DEFAULTTONULL);
    ASSERT_NE(second, 0u);

    MONITORINFOEXA ex;
    // The 0xCC fill makes bytes the call did not write recognisable.
    std::memset(&ex, 0xCC, sizeof ex);
    ex.cbSize = sizeof(MONITORINFO);
    ASSERT_TRUE(GetMonitorInfoA(second, reinterpret_cast<MONITORINFO*>(&ex)));
    EXPECT_TRUE(SameRect(ex.rcMonitor, RECT{1280, 0, 2304, 768}));
    EXPECT_TRUE(SameRect(ex.rcWork, RECT{1280, 0, 2304, 740}));
    EXPECT_EQ(ex.dwFlags, 0u);
    EXPECT_EQ(static_cast<uint8_t>(ex.szDevice[0]), 0xCC) << "a 40-byte record has no device name";

    ex.cbSize = sizeof(MONITORINFOEXA);
    // Flags 0 is MONITOR_DEFAULTTONULL, and the origin lies on the primary display. The longer
    // size now asks for the name as well.
    ASSERT_TRUE(GetMonitorInfoA(MonitorFromPoint(POINT{0, 0}, 0), reinterpret_cast<MONITORINFO*>(&ex)));
    EXPECT_STREQ(ex.szDevice, kD1);
    EXPECT_EQ(ex.dwFlags, MONITORINFOF_PRIMARY);

    // Just the two exact sizes, 40 and 72, are accepted. The list holds their neighbours on both
    // sides, except 71 and 73 stand around the longer one, plus zero and a far larger size.
    for (DWORD bad : {0u, 39u, 41u, 71u, 73u, 1000u}) {
        SCOPED_TRACE(bad);
        std::memset(&ex, 0xCC, sizeof ex);
        ex.cbSize = bad;
        SetLastError(0);
        EXPECT_FALSE(GetMonitorInfoA(second, reinterpret_cast<MONITORINFO*>(&ex)));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
        // A refused call must leave the caller's record as it was.
        EXPECT_EQ(static_cast<uint8_t>(ex.szDevice[0]), 0xCC);
    }
    EXPECT_FALSE(GetMonitorInfoA(second, nullptr));
}

TEST(Monitors, HandlesFromAnEarlierMachineAreRefused) {
    HMONITOR old;
    {
        TestMachine m(TwoMonitors());
        old = MonitorFromPoint(POINT{1300, 10}, MONITOR_DEFAULTTONULL);
        ASSERT_EQ(DeviceOf(old), kD2);
    }
    // The second machine has the same two displays, so the old handle is refused for its age and
    // not because its monitor is gone.
    TestMachine m(TwoMonitors());
    MONITORINFO info{sizeof info, {}, {}, 0};
    SetLastError(0);
    EXPECT_FALSE(GetMonitorInfoA(old, &info));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_MONITOR_HANDLE);
    // Asking again for the same point gives a handle this machine accepts, so callers have to look
    // handles up anew after a restart.
    EXPECT_EQ(DeviceOf(MonitorFromPoint(POINT{1300, 10}, MONITOR_DEFAULTTONULL)), kD2);
}

TEST(Monitors, MonitorFromWindowFollowsTheWindow) {
    TestMachine m(TwoMonitors());
    HWND w = CreateWindowExA(0, "Viewer", "v", WS_POPUP, 1200, 100, 400, 300, 0, 0, 0, nullptr);
    ASSERT_NE(w, 0u);
    EXPECT_EQ(DeviceOf(MonitorFromWindow(w, MONITOR_DEFAULTTONULL)), kD2);  // 80 of 400 on display 1
    // Now x 1000 to 1400: 280 columns on display 1 and 120 on display 2.
    ASSERT_TRUE(MoveWindow(w, 1000, 100, 400, 300, TRUE));
    EXPECT_EQ(DeviceOf(MonitorFromWindow(w, MONITOR_DEFAULTTONULL)), kD1);
    // Off both displays. Display 2 is 696 left and 1232 above, display 1 is 1720 left and 976
    // above, so display 2 is the nearer.
    ASSERT_TRUE(MoveWindow(w, 3000, 2000, 400, 300, TRUE));
    EXPECT_EQ(MonitorFromWindow(w, MONITOR_DEFAULTTONULL), 0u);
    EXPECT_EQ(DeviceOf(MonitorFromWindow(w, MONITOR_DEFAULTTONEAREST)), kD2);
    EXPECT_EQ(DeviceOf(MonitorFromWindow(GetDesktopWindow(), MONITOR_DEFAULTTONULL)), kD1);
    ASSERT_TRUE(DestroyWindow(w));
    SetLastError(0);
    // The fallback flags serve windows that lie off the monitors. A destroyed window is refused
    // even with MONITOR_DEFAULTTOPRIMARY.
    EXPECT_EQ(MonitorFromWindow(w, MONITOR_DEFAULTTOPRIMARY), 0u);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
}

// One callback call as the tests keep it. The rectangle is stored by value because the callback
// receives just a pointer to it.
struct Visit {
    HMONITOR monitor;
    HDC dc;
    RECT rect;
};

// The caller's LPARAM carries the address of the vector to fill. Returning TRUE asks for the next
// monitor.
BOOL CALLBACK Record(HMONITOR monitor, HDC dc, RECT* rect, LPARAM data) {
    reinterpret_cast<std::vector<Visit>*>(data)->push_back({monitor, dc, *rect});
    return TRUE;
}

// Records like the callback above, then returns FALSE to end the enumeration after one monitor.
BOOL CALLBACK RecordFirstOnly(HMONITOR monitor, HDC dc, RECT* rect, LPARAM data) {
    Record(monitor, dc, rect, data);
    return FALSE;
}

TEST(Monitors, EnumDisplayMonitorsClipsToTheDCAndTheRectangle) {
    TestMachine m(TwoMonitors());
    std::vector<Visit> v;
    // With no DC and no clip rectangle, each monitor is reported whole, in desktop coordinates.
    ASSERT_TRUE(EnumDisplayMonitors(0, nullptr, Record, reinterpret_cast<LPARAM>(&v)));
    ASSERT_EQ(v.size(), 2u);
    EXPECT_EQ(DeviceOf(v[0].monitor), kD1);
    EXPECT_TRUE(SameRect(v[1].rect, RECT{1280, 0, 2304, 768}));

    v.clear();
    RECT clip{1500, 100, 3000, 3000};
    ASSERT_TRUE(EnumDisplayMonitors(0, &clip, Record, reinterpret_cast<LPARAM>(&v)));
    // Display 1 ends at x 1280, left of the clip rectangle, and is not visited. For display 2 the
    // rectangle is cut to its right edge 2304 and bottom edge 768.
    ASSERT_EQ(v.size(), 1u);
    EXPECT_TRUE(SameRect(v[0].rect, RECT{1500, 100, 2304, 768}));

    // A borderless window across the boundary: each part in client coordinates.
    HWND w = CreateWindowExA(0, "Viewer", "", WS_POPUP, 1180, 100, 200, 50, 0, 0, 0, nullptr);
    // The window covers x 1180 to 1380, so the boundary at 1280 falls on client x 100. The two
    // parts are therefore (0,0)-(100,50) and (100,0)-(200,50).
    HDC dc = GetDC(w);
    v.clear();
    ASSERT_TRUE(EnumDisplayMonitors(dc, nullptr, Record, reinterpret_cast<LPARAM>(&v)));
    ASSERT_EQ(v.size(), 2u);
    EXPECT_EQ(v[0].dc, dc);
    EXPECT_TRUE(SameRect(v[0].rect, RECT{0, 0, 100, 50}));
    EXPECT_TRUE(SameRect(v[1].rect, RECT{100, 0, 200, 50}));

    v.clear();
    // Stopping early is not a failure: the call still returns TRUE after one visit. A missing
    // callback, below, does fail.
    ASSERT_TRUE(EnumDisplayMonitors(0, nullptr, RecordFirstOnly, reinterpret_cast<LPARAM>(&v)));
    EXPECT_EQ(v.size(), 1u);
    EXPECT_FALSE(EnumDisplayMonitors(0, nullptr, nullptr, 0));
    ReleaseDC(w, dc);
    DestroyWindow(w);
}

// ---------------------------------------------------------------- display devices

TEST(DisplayDevices, EnumDisplayDevicesListsEveryAdapterWithItsFlags) {
    platform::MachineConfig c = TwoMonitors();
    platform::DisplayConfig detached;
    // A detached adapter still takes a number in the list, DISPLAY3, but carries no state flags.
    detached.attached = false;
    c.displays.push_back(detached);
    TestMachine m(c);

    const struct {
        const char* name;
        DWORD flags;
    } expected[] = {
        {kD1, DISPLAY_DEVICE_ATTACHED_TO_DESKTOP | DISPLAY_DEVICE_PRIMARY_DEVICE},
        {kD2, DISPLAY_DEVICE_ATTACHED_TO_DESKTOP},
        {"\\\\.\\DISPLAY3", 0},
    };
    for (DWORD i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        DISPLAY_DEVICEA d{};
        d.cb = sizeof d;
        ASSERT_TRUE(EnumDisplayDevicesA(nullptr, i, &d, 0));
        EXPECT_STREQ(d.DeviceName, expected[i].name);
        EXPECT_EQ(d.StateFlags, expected[i].flags);
        EXPECT_STREQ(d.DeviceString, "HLX 5300");
        // Compared with the running machine's own record, since the key is not spelled out in the
        // test.
        EXPECT_EQ(std::string(d.DeviceKey), platform::Machine().displays[i].deviceKey);
    }
    DISPLAY_DEVICEA d{};
    d.cb = sizeof d;
    // Index 3 is one past the last adapter. This FALSE is what ends a caller's enumeration loop.
    EXPECT_FALSE(EnumDisplayDevicesA(nullptr, 3, &d, 0));

    // The monitor below an adapter; a detached adapter shows none.
    ASSERT_TRUE(EnumDisplayDevicesA("\\\\.\\display2", 0, &d, 0));
    // The lookup ignored the case of "display2", but the returned name is in the machine's own
    // spelling.
    EXPECT_STREQ(d.DeviceName, "\\\\.\\DISPLAY2\\Monitor0");
    EXPECT_EQ(d.StateFlags, DISPLAY_DEVICE_ACTIVE | DISPLAY_DEVICE_ATTACHED);
    // One monitor per attached adapter, so index 1 is already past the end.
    EXPECT_FALSE(EnumDisplayDevicesA("\\\\.\\DISPLAY2", 1, &d, 0));
    EXPECT_FALSE(EnumDisplayDevicesA("\\\\.\\DISPLAY3", 0, &d, 0));
}

TEST(DisplayDevices, EnumDisplayDevicesChecksTheRecordSize) {
    TestMachine m(TwoMonitors());
    DISPLAY_DEVICEA d;
    std::memset(&d, 0xCC, sizeof d);
    d.cb = offsetof(DISPLAY_DEVICEA, DeviceKey);  // a record without DeviceKey
    // The call must accept the shorter record and stop at its end; the fill bytes in DeviceKey
    // show whether it did.
    ASSERT_TRUE(EnumDisplayDevicesA(nullptr, 0, &d, 0));
    EXPECT_STREQ(d.DeviceName, kD1);
    EXPECT_EQ(static_cast<uint8_t>(d.DeviceKey[0]), 0xCC);

    // The shortest useful record ends with StateFlags: 4 + 32 + 128 + 4 = 168 bytes. So 167 is one
    // byte too few.
    for (DWORD cb : {0u, 4u, 167u}) {
        SCOPED_TRACE(cb);
        d.cb = cb;
        SetLastError(0);
        EXPECT_FALSE(EnumDisplayDevicesA(nullptr, 0, &d, 0));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    }
    EXPECT_FALSE(EnumDisplayDevicesA(nullptr, 0, nullptr, 0));
}

TEST(DisplayDevices, CurrentSettingsGiveTheDisplaysModeAndPosition) {
    TestMachine m(TwoMonitors());
    DEVMODEA dm{};
    // The caller states the record's size before the call, as the size decides how much may be
    // written.
    dm.dmSize = sizeof dm;
    ASSERT_TRUE(EnumDisplaySettingsA("\\\\.\\DISPLAY2", ENUM_CURRENT_SETTINGS, &dm));
    EXPECT_EQ(dm.dmPelsWidth, 1024u);
    EXPECT_EQ(dm.dmPelsHeight, 768u);
    EXPECT_EQ(dm.dmBitsPerPel, 16u);
    EXPECT_EQ(dm.dmDisplayFrequency, 60u);
    // The left edge of display 2 on the desktop, which is where display 1 ends.
    EXPECT_EQ(dm.dmPosition.x, 1280);
    EXPECT_EQ(dm.dmSize, sizeof(DEVMODEA));
    // Masked because just these five bits matter here; the call may set others too.
    EXPECT_EQ(dm.dmFields & (DM_POSITION | DM_PELSWIDTH | DM_PELSHEIGHT | DM_BITSPERPEL | DM_DISPLAYFREQUENCY),
              DM_POSITION | DM_PELSWIDTH | DM_PELSHEIGHT | DM_BITSPERPEL | DM_DISPLAYFREQUENCY);
    EXPECT_STREQ(reinterpret_cast<const char*>(dm.dmDeviceName), kD2);

    // Without a device name the answer is for the primary display here.
    ASSERT_TRUE(EnumDisplaySettingsA(nullptr, ENUM_CURRENT_SETTINGS, &dm));
    EXPECT_EQ(dm.dmPelsWidth, 1280u);
    EXPECT_EQ(dm.dmBitsPerPel, 32u);
    EXPECT_FALSE(EnumDisplaySettingsA("\\\\.\\DISPLAY9", ENUM_CURRENT_SETTINGS, &dm));
}

TEST(DisplayDevices, ModeListIsFiniteOrderedAndHoldsTheCurrentMode) {
    platform::MachineConfig c = TwoMonitors();
    c.displays[1].rect = {1280, 0, 1280 + 1400, 1050};  // a mode outside the standard list
    TestMachine m(c);
    DEVMODEA dm{};
    dm.dmSize = sizeof dm;
    std::vector<std::tuple<DWORD, DWORD, DWORD, DWORD>> modes;
    // The list ends when the call returns FALSE. The limit of 1000 turns a list without an end
    // into a failed test instead of a hang.
    for (DWORD n = 0; EnumDisplaySettingsA("\\\\.\\DISPLAY2", n, &dm); ++n) {
        ASSERT_LT(n, 1000u);
        // The tuple's order is the sort order checked below: depth first, then width, height and
        // refresh rate. So 1400 x 1050 at 16 bits comes before 640 x 480 at 32 bits.
        modes.emplace_back(dm.dmBitsPerPel, dm.dmPelsWidth, dm.dmPelsHeight, dm.dmDisplayFrequency);
        // A listed mode has no place on the desktop; the position belongs to the current settings.
        EXPECT_EQ(dm.dmFields & DM_POSITION, 0u);
    }
    ASSERT_FALSE(modes.empty());
    EXPECT_TRUE(std::is_sorted(modes.begin(), modes.end()));
    // Exactly once: the display's current mode is added to the list if missing and must not appear
    // twice.
    EXPECT_EQ(std::count(modes.begin(), modes.end(), std::make_tuple(16u, 1400u, 1050u, 60u)), 1);
    EXPECT_EQ(std::count(modes.begin(), modes.end(), std::make_tuple(32u, 640u, 480u, 60u)), 1);
}

TEST(DisplayDevices, SettingsWriteNoMoreThanTheCallersSize) {
    TestMachine m(TwoMonitors());
    DEVMODEA dm;
    std::memset(&dm, 0xCC, sizeof dm);
    dm.dmSize = offsetof(DEVMODEA, dmICMMethod);  // the older, shorter record
    ASSERT_TRUE(EnumDisplaySettingsA(nullptr, ENUM_CURRENT_SETTINGS, &dm));
    // The refresh rate is the last field that fits in the shorter record, and dmICMMethod right
    // after it must keep its fill bytes.
    EXPECT_EQ(dm.dmDisplayFrequency, 75u);
    EXPECT_EQ(dm.dmICMMethod, 0xCCCCCCCCu);
    // The size stays what the caller set and is not raised to that of the full record.
    EXPECT_EQ(dm.dmSize, offsetof(DEVMODEA, dmICMMethod));

    // A record of 100 bytes ends inside dmFormName, before the depth, width and height, so it
    // could not hold a mode.
    dm.dmSize = 100;
    SetLastError(0);
    EXPECT_FALSE(EnumDisplaySettingsA(nullptr, ENUM_CURRENT_SETTINGS, &dm));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_FALSE(EnumDisplaySettingsA(nullptr, 0, nullptr));
}

TEST(DisplayDevices, SystemMetricsDescribeTheDesktop) {
    // With two monitors the virtual screen is 1280 + 1024 = 2304 wide and as tall as the taller
    // display, 1024. The displays differ in depth, 32 and 16 bits, so SM_SAMEDISPLAYFORMAT is 0.
    // The last row is an index with no metric and gives 0.
    struct Case {
        int index;
        int one, two;
    } cases[] = {
        {SM_CXSCREEN, 1280, 1280},       {SM_CYSCREEN, 1024, 1024},
        {SM_XVIRTUALSCREEN, 0, 0},       {SM_YVIRTUALSCREEN, 0, 0},
        {SM_CXVIRTUALSCREEN, 1280, 2304}, {SM_CYVIRTUALSCREEN, 1024, 1024},
        {SM_CMONITORS, 1, 2},            {SM_SAMEDISPLAYFORMAT, 1, 0},
        {SM_CYCAPTION, 19, 19},          {12345, 0, 0},
    };
    for (bool two : {false, true}) {
        TestMachine m(two ? TwoMonitors() : OneMonitor());
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << "index " << c.index << (two ? " two" : " one"));
            EXPECT_EQ(GetSystemMetrics(c.index), two ? c.two : c.one);
        }
    }
    // A monitor left of the primary moves the virtual screen's origin.
    platform::MachineConfig c = TwoMonitors();
    c.displays[1].rect = {-1024, -100, 0, 668};
    TestMachine m(c);
    // The virtual screen now runs from (-1024, -100) to (1280, 1024), which makes it 2304 wide and
    // 1124 high. The primary stays at the origin, so desktop coordinates can be negative.
    EXPECT_EQ(GetSystemMetrics(SM_XVIRTUALSCREEN), -1024);
    EXPECT_EQ(GetSystemMetrics(SM_YVIRTUALSCREEN), -100);
    EXPECT_EQ(GetSystemMetrics(SM_CXVIRTUALSCREEN), 2304);
    EXPECT_EQ(GetSystemMetrics(SM_CYVIRTUALSCREEN), 1124);
}

// ---------------------------------------------------------------- DCs

TEST(DisplayDCs, CreateDCNamesTheDeviceInAnyCase) {
    TestMachine m(TwoMonitors());
    // A device name may come in either argument, and the driver "DISPLAY" alone means the primary.
    // When both are given, the device decides. Names must match whole: a missing number or a
    // monitor suffix is refused.
    struct Case {
        const char* driver;
        const char* device;
        int display;  // -1: refused
    } cases[] = {
        {"DISPLAY", nullptr, 0},
        {"display", nullptr, 0},
        {"\\\\.\\DISPLAY1", nullptr, 0},
        {"\\\\.\\display2", nullptr, 1},
        {nullptr, "\\\\.\\DISPLAY2", 1},
        {nullptr, "\\\\.\\Display1", 0},
        {"DISPLAY", "\\\\.\\DISPLAY2", 1},
        {nullptr, "\\\\.\\DISPLAY3", -1},
        {"\\\\.\\DISPLAY", nullptr, -1},
        {"\\\\.\\DISPLAY1\\Monitor0", nullptr, -1},
        {nullptr, nullptr, -1},
        {"", nullptr, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.driver ? c.driver : "NULL") << " / " << (c.device ? c.device : "NULL"));
        SetLastError(0);
        HDC dc = CreateDCA(c.driver, c.device, nullptr, nullptr);
        if (c.display < 0) {
            EXPECT_EQ(dc, 0u);
            EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
            continue;
        }
        ASSERT_NE(dc, 0u);
        EXPECT_EQ(GetObjectType(dc), OBJ_DC);
        // The expected index is zero-based, so \\.\DISPLAY2 is 1.
        EXPECT_EQ(platform::DisplayIndexOfDC(dc), c.display);
        // A created DC stands for a device and belongs to no window, unlike one from GetDC.
        EXPECT_EQ(WindowFromDC(dc), 0u);
        // The caps must come from the display that was named: 1280 pixels, 32 bits and 75 Hz, or
        // 1024 pixels, 16 bits and 60 Hz.
        EXPECT_EQ(GetDeviceCaps(dc, HORZRES), c.display == 0 ? 1280 : 1024);
        EXPECT_EQ(GetDeviceCaps(dc, BITSPIXEL), c.display == 0 ? 32 : 16);
        EXPECT_EQ(GetDeviceCaps(dc, VREFRESH), c.display == 0 ? 75 : 60);
        EXPECT_TRUE(DeleteDC(dc));
        EXPECT_EQ(GetObjectType(dc), 0u);
    }
}

TEST(DisplayDCs, DetachedDisplaysGetNoDC) {
    platform::MachineConfig c = TwoMonitors();
    // The display keeps its place and size in the configuration, so attached is the one thing that
    // makes the call fail.
    c.displays[1].attached = false;
    TestMachine m(c);
    EXPECT_EQ(CreateDCA(nullptr, "\\\\.\\DISPLAY2", nullptr, nullptr), 0u);
}

TEST(DisplayDCs, AWindowsDCIsOnTheMonitorOfItsClientOrigin) {
    TestMachine m(TwoMonitors());
    HWND w = CreateWindowExA(0, "Viewer", "", WS_OVERLAPPEDWINDOW, 1300, 100, 400, 300, 0, 0, 0, nullptr);
    HDC dc = GetDC(w);
    ASSERT_NE(dc, 0u);
    EXPECT_EQ(WindowFromDC(dc), w);
    EXPECT_EQ(GetObjectType(dc), OBJ_DC);
    // The window's left edge is at 1300, past the boundary at 1280, so its client origin lies on
    // display 2.
    EXPECT_EQ(platform::DisplayIndexOfDC(dc), 1);
    EXPECT_EQ(GetDeviceCaps(dc, HORZRES), 1024);
    // The client origin decides, not the larger part of the window.
    ASSERT_TRUE(MoveWindow(w, 1000, 100, 1000, 300, TRUE));
    // The window now covers x 1000 to 2000, 280 columns on display 1 and 720 on display 2.
    // MonitorFromWindow goes by the larger part and the DC does not. The handle is the one from
    // before the move, so the display is worked out afresh and not fixed by GetDC.
    EXPECT_EQ(platform::DisplayIndexOfDC(dc), 0);
    EXPECT_EQ(GetDeviceCaps(dc, BITSPIXEL), 32);

    HDC screen = GetDC(0);
    // GetDC(0) gives a DC of the desktop window, not one without a window.
    EXPECT_EQ(WindowFromDC(screen), GetDesktopWindow());
    EXPECT_EQ(platform::DisplayIndexOfDC(screen), 0);

    // A window's DCs are given back with ReleaseDC, never DeleteDC; a created
    // DC the other way round.
    EXPECT_FALSE(DeleteDC(dc));
    HDC created = CreateDCA("DISPLAY", nullptr, nullptr, nullptr);
    // The refusal leaves the DC alive, as the DeleteDC after it shows.
    EXPECT_EQ(ReleaseDC(0, created), 0);
    EXPECT_TRUE(DeleteDC(created));
    EXPECT_EQ(ReleaseDC(w, dc), 1);
    // The first release ended the DC, so a second one finds nothing to give back.
    EXPECT_EQ(ReleaseDC(w, dc), 0);
    EXPECT_EQ(ReleaseDC(0, screen), 1);
    DestroyWindow(w);
}

TEST(DisplayDCs, DestroyingAWindowReleasesItsDCs) {
    TestMachine m;
    HWND w = CreateWindowExA(0, "Viewer", "", WS_POPUP, 0, 0, 100, 100, 0, 0, 0, nullptr);
    // Both kinds are taken, one for the client area and one for the whole window, because
    // destroying the window has to end both without a ReleaseDC.
    HDC a = GetDC(w), b = GetWindowDC(w);
    ASSERT_TRUE(DestroyWindow(w));
    EXPECT_EQ(GetObjectType(a), 0u);
    EXPECT_EQ(GetObjectType(b), 0u);
    EXPECT_EQ(GetDC(w), 0u);
}

TEST(MemoryDCs, BitmapsSelectIntoOneMemoryDCAtATime) {
    TestMachine m(TwoMonitors());
    HDC screen = CreateDCA(nullptr, "\\\\.\\DISPLAY2", nullptr, nullptr);
    HDC mem = CreateCompatibleDC(screen);
    ASSERT_NE(mem, 0u);
    EXPECT_EQ(GetObjectType(mem), OBJ_MEMDC);
    // A memory DC is on no display, though it answers for the capabilities of the display it was
    // made from.
    EXPECT_EQ(platform::DisplayIndexOfDC(mem), -1);
    EXPECT_EQ(GetDeviceCaps(mem, HORZRES), 1024) << "caps of the device it is compatible with";

    // A new memory DC already holds the 1 x 1 monochrome stock bitmap. The handle is kept, since
    // selecting it again is how the test's own bitmap gets out of the DC.
    HGDIOBJ stock = GetCurrentObject(mem, OBJ_BITMAP);
    BITMAP info{};
    ASSERT_EQ(GetObjectA(stock, sizeof info, &info), static_cast<int>(sizeof info));
    EXPECT_EQ(info.bmWidth, 1);
    EXPECT_EQ(info.bmBitsPixel, 1);

    HBITMAP bm = CreateCompatibleBitmap(screen, 33, 10);
    ASSERT_NE(bm, 0u);
    EXPECT_EQ(GetObjectType(bm), OBJ_BITMAP);
    ASSERT_EQ(GetObjectA(bm, sizeof info, &info), static_cast<int>(sizeof info));
    EXPECT_EQ(info.bmWidth, 33);
    EXPECT_EQ(info.bmHeight, 10);
    EXPECT_EQ(info.bmBitsPixel, 16);
    // 33 pixels of 2 bytes are 66 bytes a row, which is what GetObject reports. In storage, rows
    // are padded to a multiple of four, hence the stride of 68 below.
    EXPECT_EQ(info.bmWidthBytes, 66);
    platform::BitmapStorage storage;
    ASSERT_TRUE(platform::GetBitmapStorage(bm, &storage));
    EXPECT_EQ(storage.stride, 68);
    // Byte 68 * 10 - 1 = 679, the end of the tenth row's padding: the storage must cover full
    // strides and not just the pixels.
    static_cast<uint8_t*>(storage.bits)[storage.stride * 10 - 1] = 1;  // the last byte is ours

    // SelectObject returns the bitmap it replaced, here the stock one.
    EXPECT_EQ(SelectObject(mem, bm), stock);
    EXPECT_EQ(GetCurrentObject(mem, OBJ_BITMAP), bm);
    HDC other = CreateCompatibleDC(0);
    EXPECT_EQ(SelectObject(other, bm), 0u) << "already selected elsewhere";
    EXPECT_EQ(SelectObject(screen, bm), 0u) << "only memory DCs hold bitmaps";
    EXPECT_FALSE(DeleteObject(bm)) << "selected bitmaps stay";
    // A bitmap compatible with a memory DC takes its selected bitmap's format.
    HBITMAP mono = CreateCompatibleBitmap(other, 8, 8);
    // This DC still holds its 1-bit stock bitmap because the selection into it was refused, so the
    // new bitmap has 1 bit per pixel and not the display's depth.
    ASSERT_EQ(GetObjectA(mono, sizeof info, &info), static_cast<int>(sizeof info));
    EXPECT_EQ(info.bmBitsPixel, 1);

    // Putting the stock bitmap back releases bm, and the deletion refused above now works.
    EXPECT_EQ(SelectObject(mem, stock), bm);
    EXPECT_TRUE(DeleteObject(bm));
    EXPECT_EQ(GetObjectType(bm), 0u);
    EXPECT_TRUE(DeleteObject(stock)) << "stock objects ignore deletion";
    EXPECT_EQ(GetObjectType(stock), OBJ_BITMAP);
    EXPECT_TRUE(DeleteObject(mono));
    EXPECT_EQ(CreateCompatibleBitmap(screen, -1, 5), 0u);
    // A zero size is no error, unlike a negative one: it yields the shared stock bitmap.
    EXPECT_EQ(CreateCompatibleBitmap(screen, 0, 5), stock);
    EXPECT_TRUE(DeleteDC(other));
    EXPECT_TRUE(DeleteDC(mem));
    EXPECT_TRUE(DeleteDC(screen));
}

TEST(MemoryDCs, DeletingADCFreesItsBitmapForDeletion) {
    TestMachine m;
    HDC screen = GetDC(0);
    HDC mem = CreateCompatibleDC(0);
    HBITMAP bm = CreateCompatibleBitmap(screen, 4, 4);
    SelectObject(mem, bm);
    // The order matters: the bitmap is still selected here, so DeleteObject would fail before the
    // DC is gone.
    ASSERT_TRUE(DeleteDC(mem));
    EXPECT_TRUE(DeleteObject(bm));
    ReleaseDC(0, screen);
}

// A device bitmap read as a DIB, as a caller learns a display's format: the
// first call gives the header, the second (the header passed back) the masks.
TEST(MemoryDCs, GetDIBitsGivesTheFormatThenTheMasks) {
    TestMachine m(TwoMonitors());
    struct Case {
        const char* device;
        WORD bits;
        DWORD compression;
        DWORD table[3];
    };
    // The masks for 16 bits are five bits of red, six of green and five of blue: 0xF800, 0x7E0 and
    // 0x1F. The monochrome row has a colour table of two entries instead, so its third number is
    // not compared.
    const Case kCases[] = {
        {kD1, 32, BI_BITFIELDS, {0xFF0000, 0xFF00, 0xFF}},
        {kD2, 16, BI_BITFIELDS, {0xF800, 0x7E0, 0x1F}},
        {nullptr, 1, BI_RGB, {0x000000, 0xFFFFFF, 0}},  // the monochrome stock bitmap: black, white
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.bits);
        HDC dc = CreateDCA(nullptr, c.device ? c.device : kD1, nullptr, nullptr);
        // Width 0 is the way to the monochrome stock bitmap in the last row.
        HBITMAP bm = CreateCompatibleBitmap(dc, c.device ? 1 : 0, 1);
        ASSERT_NE(bm, 0u);
        // A BITMAPINFO is laid over these bytes, hence the alignment. A 40-byte header and 256
        // colours of four bytes need 1,064 bytes, so the largest colour table fits.
        alignas(4) uint8_t buffer[1080] = {};
        auto* info = reinterpret_cast<BITMAPINFO*>(buffer);
        info->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        // The bit count is still zero, which asks for the header alone.
        ASSERT_NE(GetDIBits(dc, bm, 0, 1, nullptr, info, DIB_RGB_COLORS), 0);
        EXPECT_EQ(info->bmiHeader.biWidth, 1);
        EXPECT_EQ(info->bmiHeader.biHeight, 1);
        EXPECT_EQ(info->bmiHeader.biPlanes, 1);
        EXPECT_EQ(info->bmiHeader.biBitCount, c.bits);
        EXPECT_EQ(info->bmiHeader.biCompression, c.compression);
        DWORD table[3];
        // The masks or colours begin right after the 40-byte header.
        std::memcpy(table, buffer + 40, sizeof table);
        EXPECT_EQ(table[0] | table[1] | table[2], 0u) << "the first call leaves the table alone";
        // The same call as before, but the buffer now holds the bit count the first one filled in,
        // and that is what asks for the table.
        ASSERT_NE(GetDIBits(dc, bm, 0, 1, nullptr, info, DIB_RGB_COLORS), 0);
        std::memcpy(table, buffer + 40, sizeof table);
        for (int i = 0; i < (c.device ? 3 : 2); ++i) EXPECT_EQ(table[i], c.table[i]) << i;
        // Also true for the last row, where bm is the stock bitmap: deleting a stock object
        // reports success and does nothing.
        EXPECT_TRUE(DeleteObject(bm));
        EXPECT_TRUE(DeleteDC(dc));
    }
}

TEST(MemoryDCs, GetDIBitsCopiesRowsBottomUpInTheBitmapsFormat) {
    TestMachine m;
    HDC screen = GetDC(0);
    HBITMAP bm = CreateCompatibleBitmap(screen, 2, 3);
    platform::BitmapStorage storage;
    ASSERT_TRUE(platform::GetBitmapStorage(bm, &storage));
    ASSERT_EQ(storage.bitsPerPixel, 32);
    // The storage runs from the top row down. Each pixel holds 0x100 times its row plus its
    // column, so a value names its origin: 0x101 is the middle row's second pixel. Two 4-byte
    // pixels fill a row without padding, which makes row * 2 + x the right index.
    for (int row = 0; row < 3; ++row)
        for (int x = 0; x < 2; ++x) static_cast<uint32_t*>(storage.bits)[row * 2 + x] = 0x100u * row + x;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    // Fills in the header, which the next call passes back as the format it wants.
    ASSERT_NE(GetDIBits(screen, bm, 0, 3, nullptr, &info, DIB_RGB_COLORS), 0);
    uint32_t out[6] = {};
    // Five rows are asked for from row 1 on, but the bitmap has three, so two are copied: out[0]
    // and out[1] from the middle row, out[2] and out[3] from the top one.
    EXPECT_EQ(GetDIBits(screen, bm, 1, 5, out, &info, DIB_RGB_COLORS), 2) << "rows 1 and 2 exist";
    EXPECT_EQ(out[0], 0x100u) << "row 1 from the bottom is the middle row";
    EXPECT_EQ(out[2], 0x000u) << "row 2 from the bottom is the top row";
    EXPECT_EQ(out[3], 0x001u);
    // The bitmap has 32 bits per pixel, and a request for 24 is refused instead of converted.
    info.bmiHeader.biBitCount = 24;
    EXPECT_EQ(GetDIBits(screen, bm, 0, 1, out, &info, DIB_RGB_COLORS), 0) << "no conversion";
    EXPECT_TRUE(DeleteObject(bm));
    ReleaseDC(0, screen);
}

TEST(GdiObjects, BadHandlesAreRefusedEverywhere) {
    TestMachine m;
    HANDLE heap = GetProcessHeap();  // a live handle of another kind
    // The heap is a live handle, so the GDI calls have to check the kind of object and not just
    // that the handle exists.
    for (HANDLE h : {0u, 4u, 0x12345678u, heap}) {
        SCOPED_TRACE(h);
        SetLastError(0);
        EXPECT_EQ(GetObjectType(h), 0u);
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
        EXPECT_FALSE(DeleteDC(h));
        EXPECT_FALSE(DeleteObject(h));
        EXPECT_EQ(GetDeviceCaps(h, HORZRES), 0);
        EXPECT_EQ(WindowFromDC(h), 0u);
        if (h) {
            EXPECT_EQ(CreateCompatibleDC(h), 0u);  // 0 would be the screen
        }
        // The same handle serves as DC and as object, so neither argument is valid.
        EXPECT_EQ(SelectObject(h, h), 0u);
        EXPECT_EQ(platform::DisplayIndexOfDC(h), -1);
        EXPECT_EQ(ExtEscape(h, QUERYESCSUPPORT, 0, nullptr, 0, nullptr), 0);
    }
}

TEST(GdiObjects, ProcessEndFreesItsDCsAndBitmaps) {
    TestMachine m;
    platform::testing::TestProcess p;
    // Declared outside the process so that the handles can still be examined after it has ended.
    HDC dc = 0, mem = 0;
    HBITMAP bm = 0;
    p.run([&] {
        dc = CreateDCA("DISPLAY", nullptr, nullptr, nullptr);
        mem = CreateCompatibleDC(dc);
        bm = CreateCompatibleBitmap(dc, 16, 16);
        SelectObject(mem, bm);
    });
    EXPECT_EQ(GetObjectType(mem), OBJ_MEMDC) << "GDI handles are usable from every process";
    p.end();
    // The bitmap was still selected into mem when the process ended, and it must be gone as well.
    for (HANDLE h : {dc, mem, bm}) EXPECT_EQ(GetObjectType(h), 0u);
}

// ---------------------------------------------------------------- ExtEscape

struct EscapeCall {
    // One escape call as the service received it. The pointers are kept for comparing addresses;
    // what they point to belongs to the caller of ExtEscape.
    uint32_t display;
    HDC dc;
    int code, inputSize;
    const void* input;
    int outputSize;
    void* output;
};

// Records each call and answers with the code plus 1000 times the display.
class RecordingService : public platform::EscapeService {
public:
    int escape(uint32_t displayIndex, HDC dc, int code, int inputSize, const void* input, int outputSize,
               void* output) override {
        calls.push_back({displayIndex, dc, code, inputSize, input, outputSize, output});
        // The answer tells which display was reached: code 0x7306 comes back unchanged from
        // display 0 and as 0x7306 + 1000 from display 1.
        return code + 1000 * static_cast<int>(displayIndex);
    }
    std::vector<EscapeCall> calls;
};

class ExtEscapeRouting : public testing::Test {
protected:
    void SetUp() override {
        // The services are members of the fixture and registered by address, so TearDown has to
        // take them out before the fixture is destroyed.
        platform::SetEscapeService(0, &first);
        platform::SetEscapeService(1, &second);
    }
    void TearDown() override {
        platform::SetEscapeService(0, nullptr);
        platform::SetEscapeService(1, nullptr);
    }
    // Constructed before SetUp runs, so the two-display machine is there when the services are
    // registered.
    TestMachine machine{TwoMonitors()};
    RecordingService first, second;
};

TEST_F(ExtEscapeRouting, EachDCReachesItsDisplaysService) {
    HDC d2 = CreateDCA(nullptr, "\\\\.\\display2", nullptr, nullptr);
    char in[16] = "hello", out[32];
    EXPECT_EQ(ExtEscape(d2, 0x7306, sizeof in, in, sizeof out, out), 0x7306 + 1000);
    ASSERT_EQ(second.calls.size(), 1u);
    const EscapeCall& c = second.calls[0];
    EXPECT_EQ(c.display, 1u);
    EXPECT_EQ(c.dc, d2);
    EXPECT_EQ(c.code, 0x7306);
    EXPECT_EQ(c.inputSize, 16);
    // The addresses are compared, not the contents: the service gets the caller's own buffers.
    EXPECT_EQ(c.input, in);
    EXPECT_EQ(c.outputSize, 32);
    EXPECT_EQ(c.output, out);
    EXPECT_TRUE(first.calls.empty());

    // The screen DC counts as display 0, so the code comes back without the added 1000.
    HDC screen = GetDC(0);
    EXPECT_EQ(ExtEscape(screen, QUERYESCSUPPORT, 0, nullptr, 0, nullptr), QUERYESCSUPPORT);
    EXPECT_EQ(first.calls.size(), 1u);

    // A window DC follows its window from one display to the other.
    HWND w = CreateWindowExA(0, "Viewer", "", WS_POPUP, 1400, 10, 50, 50, 0, 0, 0, nullptr);
    HDC wdc = GetDC(w);
    // The window is at x 1400, on display 2. After the move to (10, 10) the same DC reaches the
    // first service.
    EXPECT_EQ(ExtEscape(wdc, 0x1100, 0, nullptr, 0, nullptr), 0x1100 + 1000);
    MoveWindow(w, 10, 10, 50, 50, TRUE);
    EXPECT_EQ(ExtEscape(wdc, 0x1100, 0, nullptr, 0, nullptr), 0x1100);
    // This also releases wdc, so there is no ReleaseDC for it.
    DestroyWindow(w);
    ReleaseDC(0, screen);
    DeleteDC(d2);
}

TEST_F(ExtEscapeRouting, NothingIsCalledWithoutADevice) {
    HDC d1 = CreateDCA(nullptr, "\\\\.\\DISPLAY1", nullptr, nullptr);
    HDC mem = CreateCompatibleDC(d1);
    EXPECT_EQ(ExtEscape(mem, 0x7306, 0, nullptr, 0, nullptr), 0) << "memory DC";
    EXPECT_EQ(ExtEscape(d1, 0x7306, -1, nullptr, 0, nullptr), 0) << "negative input size";
    EXPECT_EQ(ExtEscape(d1, 0x7306, 0, nullptr, -4, nullptr), 0) << "negative output size";
    platform::SetEscapeService(0, nullptr);
    // Even the question whether an escape is supported gets 0 when no service is registered to
    // answer it.
    EXPECT_EQ(ExtEscape(d1, QUERYESCSUPPORT, 4, "\x00\x11\x00\x00", 0, nullptr), 0) << "no service";
    EXPECT_TRUE(first.calls.empty());
    EXPECT_TRUE(second.calls.empty());
    DeleteDC(mem);
    DeleteDC(d1);
}

TEST_F(ExtEscapeRouting, StaleDCsAnswerZeroUntilRecreated) {
    HDC d1 = CreateDCA(nullptr, "\\\\.\\DISPLAY1", nullptr, nullptr);
    HDC d2 = CreateDCA(nullptr, "\\\\.\\DISPLAY2", nullptr, nullptr);
    HDC screen = CreateDCA("DISPLAY", nullptr, nullptr, nullptr);
    HDC mem = CreateCompatibleDC(d2);
    // The argument is the zero-based index, so this marks the DCs of DISPLAY2.
    platform::InvalidateDisplayDCs(1);
    EXPECT_TRUE(platform::IsDCStale(d2));
    EXPECT_FALSE(platform::IsDCStale(d1));
    // The memory DC was made from d2 but is on no display, so it is not marked.
    EXPECT_FALSE(platform::IsDCStale(mem));
    EXPECT_EQ(ExtEscape(d2, 0x7306, 0, nullptr, 0, nullptr), 0);
    // The stale DC is stopped before the service: the 0 is not an answer from it.
    EXPECT_TRUE(second.calls.empty());
    EXPECT_EQ(ExtEscape(d1, 0x7306, 0, nullptr, 0, nullptr), 0x7306);
    EXPECT_EQ(ExtEscape(screen, 0x7306, 0, nullptr, 0, nullptr), 0x7306);

    HDC fresh = CreateDCA(nullptr, "\\\\.\\DISPLAY2", nullptr, nullptr);
    // The mark is on the DC and not on the display, so a DC made afterwards works at once. Callers
    // recover by creating a new one.
    EXPECT_EQ(ExtEscape(fresh, 0x7306, 0, nullptr, 0, nullptr), 0x7306 + 1000);
    EXPECT_TRUE(DeleteDC(d2)) << "a stale DC can still be deleted";

    // A new machine leaves every display DC stale.
    platform::MachineInit(TwoMonitors());
    EXPECT_EQ(ExtEscape(fresh, 0x7306, 0, nullptr, 0, nullptr), 0);
    EXPECT_EQ(ExtEscape(d1, 0x7306, 0, nullptr, 0, nullptr), 0);
    // d2 is left out because it was deleted above.
    for (HDC dc : {d1, screen, mem, fresh}) DeleteDC(dc);
}

// ---------------------------------------------------------------- USER32 / GDI32 modules

TEST(UserModules, ExportsAreFoundByName) {
    TestMachine m;
    // Modules are found whatever the case and with or without the .dll ending.
    HMODULE user32 = GetModuleHandleA("USER32");
    HMODULE gdi32 = GetModuleHandleA("gdi32.dll");
    ASSERT_NE(user32, 0u);
    ASSERT_NE(gdi32, 0u);
    // The export is the very function the tests call directly, so both ways in lead to the same
    // code.
    EXPECT_EQ(reinterpret_cast<void*>(GetProcAddress(user32, "MonitorFromPoint")),
              reinterpret_cast<void*>(&MonitorFromPoint));
    EXPECT_EQ(reinterpret_cast<void*>(GetProcAddress(gdi32, "ExtEscape")), reinterpret_cast<void*>(&ExtEscape));
    // The lookup stays within one module: ExtEscape belongs to gdi32.
    EXPECT_EQ(GetProcAddress(user32, "ExtEscape"), nullptr);
}

TEST(UserModules, WithoutTheMultiMonitorApiItsFunctionsAreMissing) {
    platform::MachineConfig c = TwoMonitors();
    c.multiMonitorApi = false;
    {
        TestMachine m(c);
        HMODULE user32 = GetModuleHandleA("USER32");
        // With the API switched off these names fail as they would on a system that lacks them,
        // which is what callers probing with GetProcAddress rely on.
        for (const char* name : platform::kMultiMonitorExports) {
            SCOPED_TRACE(name);
            SetLastError(0);
            EXPECT_EQ(GetProcAddress(user32, name), nullptr);
            EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
        }
        // The module itself is still loaded, and its other exports are still found.
        EXPECT_NE(GetProcAddress(user32, "GetSystemMetrics"), nullptr);
    }
    // The next machine has them again.
    TestMachine m(TwoMonitors());
    EXPECT_NE(GetProcAddress(GetModuleHandleA("USER32"), "EnumDisplayDevicesA"), nullptr);
}

}  // namespace
