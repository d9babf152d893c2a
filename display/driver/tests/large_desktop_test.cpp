// The large desktop through the display driver: with display 2 off the
// desktop, a controller configuration that display 1's driver takes for both
// controllers makes display 1 one monitor over both screens; one it refuses,
// or one that leaves a controller without a display, does not.
#include <cstring>
#include <vector>

#include "display/driver/tests/driver_fixture.h"
#include "include/vsl_escape.h"
#include "platform/core/win32.h"
#include "platform/machine/machine.h"

namespace hlxq::testing {
namespace {

constexpr uint32_t kRecordBytes = 76;
constexpr uint32_t kControllerOffset = 4, kDisplaysOffset = 40;

class LargeDesktop : public DisplayDriverTest {
protected:
    void SetUp() override {
        DisplayDriverTest::SetUp();
        platform::DisplayConfig first, second;
        first.deviceName = "\\\\.\\DISPLAY1";
        first.primary = true;
        first.rect = {0, 0, 1024, 768};
        first.work = {0, 0, 1024, 738};
        second.deviceName = "\\\\.\\DISPLAY2";
        second.rect = {1024, 0, 2048, 768};
        second.work = second.rect;
        machine_.config().displays = {first, second};
        // The driver on display 1 only: display 2 goes off the desktop and
        // its controller to display 1.
        ASSERT_NO_FATAL_FAILURE(BringUp(1));
        DEVMODEA mode{};
        mode.dmSize = sizeof mode;
        mode.dmFields = DM_PELSWIDTH | DM_PELSHEIGHT;
        LONG detached = 1;
        client_.run([&] { detached = ChangeDisplaySettingsExA("\\\\.\\DISPLAY2", &mode, 0, 0, nullptr); });
        ASSERT_EQ(detached, DISP_CHANGE_SUCCESSFUL);
    }
    // Controller c's record as display 1's driver reports it.
    std::vector<uint8_t> Record(uint32_t c) {
        const uint32_t head[4] = {kRecordBytes, vslesc::VSLESC_CONTROLLER_GET_DISPLAY_INFO, c, 0};
        std::vector<uint8_t> r(kRecordBytes);
        EXPECT_EQ(Escape(kEscPrivate, head, sizeof head, r.data(), kRecordBytes), 0);
        return r;
    }
    int Configure(std::vector<uint8_t> records) {
        const uint32_t head[4] = {16, vslesc::VSLESC_CONTROLLER_SET_CONFIG, 0, 0};
        std::vector<uint8_t> in(sizeof head);
        std::memcpy(in.data(), head, sizeof head);
        in.insert(in.end(), records.begin(), records.end());
        return Escape(kEscPrivate, in.data(), static_cast<int>(in.size()), nullptr, 0);
    }
    static RECT Monitor() {
        MONITORINFO info{};
        info.cbSize = sizeof info;
        GetMonitorInfoA(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY), &info);
        return info.rcMonitor;
    }
    static void SetWord(std::vector<uint8_t>& r, uint32_t offset, uint32_t v) {
        std::memcpy(r.data() + offset, &v, sizeof v);
    }
    static uint32_t Word(const std::vector<uint8_t>& r, uint32_t offset) {
        uint32_t v;
        std::memcpy(&v, r.data() + offset, sizeof v);
        return v;
    }
};

TEST_F(LargeDesktop, BothControllersJoinTheScreens) {
    struct Row {
        const char* what;
        bool split;          // each controller one of controller 1's displays
        uint32_t controller2; // the second record's controller
        bool taken, joined;
    };
    const Row rows[] = {
        {"controller 2 without a display", false, 1, true, false},
        {"a controller the board does not have", true, 7, false, false},
        {"both controllers with a display", true, 1, true, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        std::vector<uint8_t> first = Record(0), second = Record(1);
        const uint32_t displays = Word(first, kDisplaysOffset) | Word(second, kDisplaysOffset);
        ASSERT_NE(displays & (displays - 1), 0u) << "the board drives fewer than two displays";
        SetWord(second, kControllerOffset, r.controller2);
        for (auto* rec : {&first, &second}) {
            SetWord(*rec, 8, 1024);
            SetWord(*rec, 12, 768);
            SetWord(*rec, 44, 60);
        }
        const uint32_t lowest = displays & (~displays + 1);
        SetWord(first, kDisplaysOffset, r.split ? lowest : displays);
        SetWord(second, kDisplaysOffset, r.split ? displays & ~lowest : 0);
        std::vector<uint8_t> both = first;
        both.insert(both.end(), second.begin(), second.end());
        EXPECT_EQ(Configure(both) == 0, r.taken);
        const RECT m = Monitor();
        EXPECT_EQ(m.right, r.joined ? 2048 : 1024);
        EXPECT_EQ(m.bottom, 768);
    }
}

}  // namespace
}  // namespace hlxq::testing
