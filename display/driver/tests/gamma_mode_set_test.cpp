// The user's gamma through later changes of mode: a ramp sent as the
// adjustment page sends it (red at gamma 2.00) stays in the controller's
// table through a new size, 8 bits per pixel, where the palette goes through
// it, and the way back.
#include <algorithm>
#include <cmath>
#include <vector>

#include "display/driver/tests/driver_fixture.h"
#include "include/vsl_escape.h"
#include "platform/core/win32.h"

namespace hlxq::testing {
namespace {

// Entry i of red at gamma 2.00: (i / 255)^(1 / 2) x 255 + 0.5, clamped and truncated.
uint32_t RedAtGammaTwo(uint32_t i) {
    return uint32_t(std::min(std::max(std::sqrt(i / 255.0) * 255.0 + 0.5, 0.0), 255.0));
}

// The controller's table entry as red, green, blue (the top 8 of each 10 bits).
struct Rgb {
    uint32_t red, green, blue;
    bool operator==(const Rgb&) const = default;
};
Rgb TableEntry(uint32_t index) {
    const uint32_t e = platform::board::CurrentBoard()->lutEntry(0, index);
    return {e >> 22 & 0xFF, e >> 12 & 0xFF, e >> 2 & 0xFF};
}

class GammaThroughModeSets : public DisplayDriverTest {
protected:
    void SetUp() override {
        DisplayDriverTest::SetUp();
        // The mode's palette goes to the miniport and the controller.
        Unscript(kvl::IOCTL_VIDEO_SET_COLOR_REGISTERS);
        ASSERT_NO_FATAL_FAILURE(BringUp());
    }
    // The 1,032-byte ramp {size, 256 x {R, G, B, 0}, 0} to controller 0.
    void SendUserGamma() {
        std::vector<uint32_t> ramp = {1032};
        for (uint32_t i = 0; i < 256; ++i) ramp.push_back(RedAtGammaTwo(i) | i << 8 | i << 16);
        ramp.push_back(0);
        ASSERT_EQ(Private(vslesc::VSLESC_CONTROLLER_SET_GAMMA, ramp, nullptr, 0, 0), 0) << LogText();
    }
    LONG Change(DWORD fields, DWORD width, DWORD height, DWORD bits) {
        DEVMODEA mode{};
        mode.dmSize = sizeof mode;
        mode.dmFields = fields;
        mode.dmPelsWidth = width;
        mode.dmPelsHeight = height;
        mode.dmBitsPerPel = bits;
        LONG answer = 1;
        client_.run([&] { answer = ChangeDisplaySettingsExA(nullptr, fields ? &mode : nullptr, 0, 0, nullptr); });
        return answer;
    }
    // Direct colour: each channel's entry i is the ramp's.
    static void ExpectRampInTable(const char* when) {
        SCOPED_TRACE(when);
        size_t wrong = 0;
        for (uint32_t i = 0; i < 256; ++i) {
            const Rgb want{RedAtGammaTwo(i), i, i};
            if (!(TableEntry(i) == want) && ++wrong <= 3)
                ADD_FAILURE() << "entry " << i << ": " << TableEntry(i).red << " " << TableEntry(i).green << " "
                              << TableEntry(i).blue << ", expected " << want.red << " " << i << " " << i;
        }
        EXPECT_EQ(wrong, 0u);
    }
};

TEST_F(GammaThroughModeSets, TheUsersRampStaysThroughEveryLaterMode) {
    ASSERT_NO_FATAL_FAILURE(SendUserGamma());
    ExpectRampInTable("as sent");

    ASSERT_EQ(Change(DM_PELSWIDTH | DM_PELSHEIGHT, 1024, 768, 0), DISP_CHANGE_SUCCESSFUL) << LogText();
    ExpectRampInTable("at 1024 x 768");

    // At 8 bits per pixel the table holds the palette, each entry's red
    // through the ramp: the mode's static colours show it.
    ASSERT_EQ(Change(DM_BITSPERPEL, 0, 0, 8), DISP_CHANGE_SUCCESSFUL) << LogText();
    for (uint32_t k = 0; k < 20; ++k) {
        const uint32_t index = k < 10 ? k : 236 + k, c = kStaticColours[k];
        const Rgb want{RedAtGammaTwo(c & 0xFF), c >> 8 & 0xFF, c >> 16 & 0xFF};
        EXPECT_EQ(TableEntry(index), want) << "palette entry " << index;
    }

    ASSERT_EQ(Change(0, 0, 0, 0), DISP_CHANGE_SUCCESSFUL) << LogText();
    EXPECT_EQ(Pdev()->iBitmapFormat, BMF_32BPP);
    ExpectRampInTable("back at the registry's mode");
}

}  // namespace
}  // namespace hlxq::testing
