// A display taken off the desktop through ChangeDisplaySettingsExA on a
// two-connector board: its miniport instance lets the second controller go,
// so the first display's driver may run both controllers as one large
// desktop; put back, the display is driven again.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "include/kvl_escape.h"
#include "include/kvl_ioctl.h"
#include "include/vsl_escape.h"
#include "platform/core/win32.h"
#include "platform/engine/engine_control.h"
#include "platform/machine/config.h"
#include "platform/machine/machine.h"
#include "platform/testing/test_machine.h"
#include "platform/user/gdi.h"
#include "platform/user/large_desktop.h"
#include "platform/videoport/vport.h"

namespace {

namespace eng = platform::engine;

// A monitor on each connector's analog output, two 1024 x 768 displays side by side.
platform::MachineConfig TwoConnectorBoard() {
    platform::MachineConfig c;
    std::string error;
    const bool parsed = platform::ParseMachineConfig(
        "[machine]\noutputs = crt crt2 dfp dfpx\ncrt2 = yes\ndfp = no\n"
        "[display 1]\nrect = 0 0 1024 768\n[display 2]\nrect = 1024 0 2048 768\n",
        "two.cfg", &c, &error);
    EXPECT_TRUE(parsed) << error;
    return c;
}

constexpr DWORD kPlaceAndSize = DM_POSITION | DM_PELSWIDTH | DM_PELSHEIGHT;

class DisplayDetach : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(platform::Machine().displays.size(), 2u);
        bool ok = false;
        const std::string summary = eng::BringUpSummary(&ok);
        ASSERT_TRUE(ok) << summary;
        ASSERT_NE(eng::Display(1), nullptr);
    }
    void TearDown() override {
        eng::UnloadDriver();
        platform::vport::Unload();
    }
    // The pair state the miniport instance of display `index` reports.
    uint32_t PairState(uint32_t index) {
        kvl::MiniportInfo info{};
        info.version = kvl::kMiniportInfoVersion;
        platform::vport::IoctlResult r =
            platform::vport::SendIoctl(index, kvl::IOCTL_KVL_QUERY_MINIPORT_INFO, &info, sizeof info, sizeof info);
        EXPECT_EQ(r.status, 0u);
        if (r.bytes.size() >= sizeof info) std::memcpy(&info, r.bytes.data(), sizeof info);
        return info.pairState;
    }
    // The private escape on a display's DC as the pages send it: the header
    // (its size counting the payload), the payload; the driver's answer.
    int Private(const char* device, uint32_t function, uint32_t index, const void* payload, size_t bytes, void* out,
                int outBytes) {
        std::vector<uint8_t> in(sizeof(EscapeHeader) + bytes);
        const EscapeHeader h{uint32_t(in.size()), function, index, 0};
        std::memcpy(in.data(), &h, sizeof h);
        if (bytes) std::memcpy(in.data() + sizeof h, payload, bytes);
        HDC dc = CreateDCA("DISPLAY", device, nullptr, nullptr);
        const int r = ExtEscape(dc, kEscPrivate, int(in.size()), reinterpret_cast<LPCSTR>(in.data()), outBytes,
                                static_cast<LPSTR>(out));
        DeleteDC(dc);
        return r;
    }
    // Each controller's record from the display that drives it, the first
    // with the large-desktop flag: the configuration that joins them.
    void ReadRecords() {
        const char* devices[2] = {kDisplay1, kDisplay2};
        for (uint32_t c = 0; c < 2; ++c) {
            records_[c].size = sizeof records_[c];
            EXPECT_EQ(Private(devices[c], kDlControllerDisplayInfo, c, &records_[c], sizeof records_[c], &records_[c],
                              sizeof records_[c]),
                      0);
        }
        records_[0].expansion = 1;
    }
    // Display 1's driver asked to run both controllers: its answer.
    int JoinControllers() { return Private(kDisplay1, 0x120003, 0, records_, sizeof records_, nullptr, 0); }
    LONG Place(const char* device, LONG x, uint32_t width, uint32_t height) {
        DEVMODEA m{};
        m.dmSize = sizeof m;
        m.dmFields = kPlaceAndSize;
        m.dmPosition = POINT{x, 0};
        m.dmPelsWidth = width;
        m.dmPelsHeight = height;
        return ChangeDisplaySettingsExA(device, &m, 0, CDS_UPDATEREGISTRY | CDS_NORESET, nullptr);
    }
    // Where the first IOCTL `code` to display `device` stands in the engine's log (-1: none).
    static long FirstIoctl(const std::vector<eng::IoctlRecord>& log, uint32_t device, uint32_t code) {
        for (size_t i = 0; i < log.size(); ++i)
            if (log[i].device == device && log[i].code == code) return long(i);
        return -1;
    }

    static constexpr const char* kDisplay1 = "\\\\.\\DISPLAY1";
    static constexpr const char* kDisplay2 = "\\\\.\\DISPLAY2";
    vslesc::ControllerDisplayInfo records_[2]{};
    platform::testing::TestMachine machine_{TwoConnectorBoard()};
    platform::testing::TestProcess app_{"C:\\apps\\panel.exe"};
};

TEST_F(DisplayDetach, DetachedDisplayFreesItsControllerAndComesBackWhenAttached) {
    app_.run([&] {
        EXPECT_NE(PairState(1) & 0x2, 0u) << "display 2's instance drives its controller";
        ReadRecords();
        EXPECT_EQ(records_[1].controller, 1u);
        EXPECT_NE(records_[1].displays, 0u);
        EXPECT_NE(JoinControllers(), 0) << "controller 1 still belongs to display 2";

        // Stored only: nothing changes until the final apply.
        const size_t before = eng::IoctlLog().size();
        ASSERT_EQ(Place(kDisplay2, 1024, 0, 0), DISP_CHANGE_SUCCESSFUL);
        EXPECT_NE(eng::Display(1), nullptr);
        EXPECT_NE(PairState(1) & 0x2, 0u);
        ASSERT_EQ(ChangeDisplaySettingsExA(nullptr, nullptr, 0, 0, nullptr), DISP_CHANGE_SUCCESSFUL);
        EXPECT_EQ(eng::Display(1), nullptr) << "display 2's PDEV is gone";
        EXPECT_NE(eng::Display(0), nullptr);
        EXPECT_EQ(PairState(1) & 0x6, 0u) << "the instance is disabled, no detach left pending";
        // The miniport hears of the detach before the driver lets the hardware go.
        const std::vector<eng::IoctlRecord> all = eng::IoctlLog();
        const std::vector<eng::IoctlRecord> log(all.begin() + long(before), all.end());
        const long dualView = FirstIoctl(log, 1, kvl::IOCTL_VIDEO_SWITCH_DUALVIEW);
        const long reset = FirstIoctl(log, 1, kvl::IOCTL_VIDEO_RESET_DEVICE);
        ASSERT_GE(dualView, 0);
        ASSERT_GE(reset, 0);
        EXPECT_LT(dualView, reset);
        EXPECT_NE(log[size_t(dualView)].input.at(0), kvl::kDualViewAttach);
        EXPECT_EQ(FirstIoctl(log, 0, kvl::IOCTL_VIDEO_RESET_DEVICE), -1) << "display 1 is left alone";

        // Controller 1 is free: display 1 takes both and spans the two rectangles.
        EXPECT_EQ(JoinControllers(), 0);
        RECT r{};
        ASSERT_TRUE(platform::user::DesktopRectOf(0, &r, nullptr));
        EXPECT_EQ(r.right - r.left, 2048);
        EXPECT_EQ(r.bottom - r.top, 768);
        EXPECT_FALSE(platform::user::DesktopRectOf(1, &r, nullptr));

        // Back on the desktop in its registry mode, and drawn on.
        ASSERT_EQ(Place(kDisplay2, 1024, 1024, 768), DISP_CHANGE_SUCCESSFUL);
        ASSERT_EQ(ChangeDisplaySettingsExA(nullptr, nullptr, 0, 0, nullptr), DISP_CHANGE_SUCCESSFUL);
        const eng::DisplayState* d = eng::Display(1);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->devmode.dmPelsWidth, 1024u);
        EXPECT_EQ(d->devmode.dmPelsHeight, 768u);
        ASSERT_TRUE(platform::user::DesktopRectOf(0, &r, nullptr));
        EXPECT_EQ(r.right - r.left, 1024) << "the large desktop splits again";
        eng::ClearCallLog();
        HDC dc = CreateDCA("DISPLAY", kDisplay2, nullptr, nullptr);
        ASSERT_NE(dc, HDC(0));
        HBRUSH brush = CreateSolidBrush(0xC08020);
        HGDIOBJ old = SelectObject(dc, brush);
        EXPECT_TRUE(PatBlt(dc, 10, 10, 40, 20, PATCOPY));
        EXPECT_FALSE(eng::CallLogHas("declined on display 1")) << "the driver fills its own surface";
        SelectObject(dc, old);
        DeleteObject(brush);
        DeleteDC(dc);
    });
}

}  // namespace
