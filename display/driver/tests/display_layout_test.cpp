// The desktop's layout through ChangeDisplaySettingsExA on a two-display
// machine: registry settings, places, attaching and detaching, the primary
// display, and the log of every call.
#include <string>
#include <vector>

#include "display/driver/tests/driver_fixture.h"
#include "platform/core/win32.h"
#include "platform/machine/machine.h"

namespace hlxq::testing {
namespace {

namespace pu = platform::user;

constexpr const char* kFirst = "\\\\.\\DISPLAY1";
constexpr const char* kSecond = "\\\\.\\DISPLAY2";

class DisplayLayout : public DisplayDriverTest {
protected:
    void SetUp() override {
        DisplayDriverTest::SetUp();
        // Two displays of the default size side by side, the first primary.
        platform::DisplayConfig first, second;
        first.deviceName = kFirst;
        first.primary = true;
        first.work = {0, 0, 1280, 994};
        second.deviceName = kSecond;
        second.rect = {1280, 0, 2560, 1024};
        second.work = second.rect;
        machine_.config().displays = {first, second};
        ASSERT_NO_FATAL_FAILURE(BringUp(2));
        pu::ClearDisplaySettingsCalls();
    }
    LONG Change(const char* device, DWORD fields, DWORD flags, POINT at = {}, DWORD width = 0, DWORD height = 0) {
        DEVMODEA mode{};
        mode.dmSize = sizeof mode;
        mode.dmFields = fields;
        mode.dmPosition = at;
        mode.dmPelsWidth = width;
        mode.dmPelsHeight = height;
        LONG answer = 1;
        client_.run([&] { answer = ChangeDisplaySettingsExA(device, fields ? &mode : nullptr, 0, flags, nullptr); });
        return answer;
    }
    // Where the machine has put a display now.
    static RECT MonitorRect(const char* device) {
        for (const auto& d : platform::Machine().displays)
            if (d.deviceName == device) return d.rect;
        return RECT{};
    }
    static DWORD StateOf(const char* device) {
        for (DWORD i = 0; i < 2; ++i) {
            DISPLAY_DEVICEA dd{};
            dd.cb = sizeof dd;
            if (EnumDisplayDevicesA(nullptr, i, &dd, 0) && std::string(dd.DeviceName) == device) return dd.StateFlags;
        }
        return 0xFFFFFFFF;
    }
    static DEVMODEA Registry(const char* device) {
        DEVMODEA mode{};
        mode.dmSize = sizeof mode;
        EXPECT_TRUE(EnumDisplaySettingsA(device, ENUM_REGISTRY_SETTINGS, &mode));
        return mode;
    }
};

// Each call is logged as made, with its answer: refusals included.
TEST_F(DisplayLayout, EveryCallIsLoggedWithItsAnswer) {
    struct Call {
        const char* device;
        DWORD fields;
        DWORD width;
        DWORD flags;
        LONG answer;
    };
    const Call kCalls[] = {
        {kSecond, DM_PELSWIDTH, 1281, 0, DISP_CHANGE_BADMODE},  // not in the driver's list
        {kSecond, DM_PELSWIDTH, 1280, CDS_TEST, DISP_CHANGE_SUCCESSFUL},
        {"\\\\.\\DISPLAY9", DM_PELSWIDTH, 1280, 0, DISP_CHANGE_BADPARAM},
        {kSecond, DM_PELSWIDTH, 1280, CDS_ENABLE_UNSAFE_MODES, DISP_CHANGE_BADFLAGS},
        {kSecond, DM_PELSWIDTH, 1280, CDS_NORESET, DISP_CHANGE_BADFLAGS},  // storing needs the registry flag
        {nullptr, 0, 0, 0x40, DISP_CHANGE_SUCCESSFUL},                      // 0x40 passes unnamed
        {kFirst, 0, 0, CDS_SET_PRIMARY | CDS_TEST | 0x40, DISP_CHANGE_SUCCESSFUL},
    };
    for (const Call& c : kCalls) {
        SCOPED_TRACE(::testing::Message() << (c.device ? c.device : "null") << " flags " << std::hex << c.flags);
        EXPECT_EQ(Change(c.device, c.fields, c.flags, {}, c.width), c.answer);
    }
    const std::vector<pu::DisplaySettingsCall> log = pu::DisplaySettingsCalls();
    ASSERT_EQ(log.size(), std::size(kCalls));
    for (size_t i = 0; i < log.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(log[i].device, kCalls[i].device ? kCalls[i].device : "");
        EXPECT_EQ(log[i].hasMode, kCalls[i].fields != 0);
        EXPECT_EQ(log[i].flags, kCalls[i].flags);
        EXPECT_EQ(log[i].result, kCalls[i].answer);
        if (log[i].hasMode) {
            EXPECT_EQ(log[i].mode.dmPelsWidth, kCalls[i].width);
        }
    }
    EXPECT_EQ(MonitorRect(kSecond).right, 2560) << "nothing changed";
}

// CDS_NORESET stores the place without moving the display; a call with no
// device and no mode then applies what is stored.
TEST_F(DisplayLayout, StoredSettingsWaitForTheCallThatAppliesThem) {
    ASSERT_EQ(Change(kSecond, DM_POSITION, CDS_UPDATEREGISTRY | CDS_NORESET, {1280, 100}), DISP_CHANGE_SUCCESSFUL);
    EXPECT_EQ(Registry(kSecond).dmPosition.y, 100);
    EXPECT_EQ(MonitorRect(kSecond).top, 0) << "stored only";
    ASSERT_EQ(Change(nullptr, 0, 0), DISP_CHANGE_SUCCESSFUL);
    const RECT moved = MonitorRect(kSecond);
    EXPECT_EQ(moved.left, 1280);
    EXPECT_EQ(moved.top, 100);
    EXPECT_EQ(moved.bottom, 1124);

    // Without the registry flag the move is for now only: a null mode goes back.
    ASSERT_EQ(Change(kSecond, DM_POSITION, 0, {1280, 300}), DISP_CHANGE_SUCCESSFUL);
    EXPECT_EQ(MonitorRect(kSecond).top, 300);
    EXPECT_EQ(Registry(kSecond).dmPosition.y, 100);
    ASSERT_EQ(Change(nullptr, 0, 0), DISP_CHANGE_SUCCESSFUL);
    EXPECT_EQ(MonitorRect(kSecond).top, 100);
}

// A width and height of 0 take a display off the desktop; its place alone
// brings it back in its last mode. The primary display cannot leave.
TEST_F(DisplayLayout, ZeroSizeDetachesAndAPlaceAttachesAgain) {
    const DWORD sizeAndPlace = DM_POSITION | DM_PELSWIDTH | DM_PELSHEIGHT;
    ASSERT_EQ(Change(kSecond, sizeAndPlace, CDS_UPDATEREGISTRY), DISP_CHANGE_SUCCESSFUL);
    EXPECT_EQ(StateOf(kSecond) & DISPLAY_DEVICE_ATTACHED_TO_DESKTOP, 0u);
    EXPECT_EQ(GetSystemMetrics(SM_CMONITORS), 1);
    EXPECT_EQ(GetSystemMetrics(SM_CXVIRTUALSCREEN), 1280);
    EXPECT_EQ(Registry(kSecond).dmPelsWidth, 1280u) << "the last mode is kept";

    ASSERT_EQ(Change(kSecond, DM_POSITION, CDS_UPDATEREGISTRY, {1280, 0}), DISP_CHANGE_SUCCESSFUL);
    EXPECT_NE(StateOf(kSecond) & DISPLAY_DEVICE_ATTACHED_TO_DESKTOP, 0u);
    EXPECT_EQ(GetSystemMetrics(SM_CMONITORS), 2);
    EXPECT_EQ(MonitorRect(kSecond).right, 2560);

    EXPECT_EQ(Change(kFirst, sizeAndPlace, CDS_UPDATEREGISTRY), DISP_CHANGE_BADPARAM);
    EXPECT_NE(StateOf(kFirst) & DISPLAY_DEVICE_ATTACHED_TO_DESKTOP, 0u);
}

// Making the second display primary through stored settings, as a layout
// switch does: the desktop's origin and the task bar move to it, and the
// first display lies to its left.
TEST_F(DisplayLayout, ANewPrimaryTakesTheOriginAndTheTaskBar) {
    ASSERT_EQ(Change(kSecond, 0, CDS_SET_PRIMARY | CDS_UPDATEREGISTRY | CDS_NORESET | 0x40), DISP_CHANGE_SUCCESSFUL);
    ASSERT_EQ(Change(kFirst, 0, CDS_UPDATEREGISTRY | CDS_NORESET | 0x40), DISP_CHANGE_SUCCESSFUL);
    EXPECT_NE(StateOf(kFirst) & DISPLAY_DEVICE_PRIMARY_DEVICE, 0u) << "stored only";
    EXPECT_EQ(Registry(kFirst).dmPosition.x, -1280);
    ASSERT_EQ(Change(nullptr, 0, 0x40), DISP_CHANGE_SUCCESSFUL);

    EXPECT_NE(StateOf(kSecond) & DISPLAY_DEVICE_PRIMARY_DEVICE, 0u);
    EXPECT_EQ(StateOf(kFirst) & DISPLAY_DEVICE_PRIMARY_DEVICE, 0u);
    EXPECT_EQ(MonitorRect(kSecond).left, 0);
    EXPECT_EQ(MonitorRect(kFirst).left, -1280);
    MONITORINFO info{};
    info.cbSize = sizeof info;
    ASSERT_TRUE(GetMonitorInfoA(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTONULL), &info));
    EXPECT_EQ(info.dwFlags, MONITORINFOF_PRIMARY);
    EXPECT_EQ(info.rcWork.bottom, 994) << "the task bar came along";
    ASSERT_TRUE(GetMonitorInfoA(MonitorFromPoint(POINT{-10, 0}, MONITOR_DEFAULTTONULL), &info));
    EXPECT_EQ(info.rcWork.bottom, 1024);
    EXPECT_EQ(GetSystemMetrics(SM_XVIRTUALSCREEN), -1280);
}

}  // namespace
}  // namespace hlxq::testing
