// The main job's picture of the screen: the PNG file holds exactly what the
// first display controller scans out of video memory.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <sstream>
#include <string>

#include "platform/board/board.h"
#include "platform/testing/test_machine.h"
#include "tools/hlxsim/steps.h"
#include "tools/tests/png_read.h"

namespace {

using hlxsim::testing::readPng;

struct Shot {
    bool ok = false;
    std::string out, error;
};

Shot takeScreenshot(const std::string& path) {
    hlxsim::Options options;
    options.screenshotPath = path;
    hlxsim::RunFacts facts;
    std::ostringstream out;
    hlxsim::StepContext ctx{options, out, facts, {}};
    Shot s;
    s.ok = hlxsim::ScreenStep(ctx);
    s.out = out.str();
    s.error = ctx.error;
    return s;
}

// The primary surface of a 1280 x 1024 desktop at 32 bits per pixel, scanned
// out by controller 1 as the mode set programs it: start 0x100000 in video
// memory (written with bit 31 set), a pitch of 1280 pixels, format code 6.
TEST(ScreenStep, ThePictureIsThePrimarySurfacesBytes) {
    platform::testing::TestMachine machine;
    platform::board::Board* b = platform::board::CurrentBoard();
    ASSERT_NE(b, nullptr);
    const uint32_t width = 1280, height = 1024, offset = 0x100000, pitch = width * 4;
    b->pokeRegister(0x050 / 4, 6u << 8 | 3u << 24);
    b->pokeRegister(0x200 / 4, (width / 8 - 1) << 16);
    b->pokeRegister(0x208 / 4, (height - 1) << 16);
    b->pokeRegister(0x224 / 4, 0x80000000u | offset);
    b->pokeRegister(0x22C / 4, width / 8);
    uint8_t* primary = b->frameBuffer() + offset;
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            uint8_t* p = primary + y * pitch + x * 4;
            p[0] = static_cast<uint8_t>(x * 7 + y);   // blue
            p[1] = static_cast<uint8_t>(y * 3);       // green
            p[2] = static_cast<uint8_t>(x ^ (y >> 2));  // red
            p[3] = 0xEE;                              // not shown
        }

    const std::string path = "screen_step_test_" + std::to_string(getpid()) + ".png";
    Shot shot = takeScreenshot(path);
    ASSERT_TRUE(shot.ok) << shot.error;
    EXPECT_NE(shot.out.find("display controller 1 scans out 1280 x 1024 pixels, 32-bit xRGB, from video memory "
                            "offset 0x100000 at a pitch of 5120 bytes"),
              std::string::npos)
        << shot.out;
    const auto png = readPng(path);
    std::remove(path.c_str());
    ASSERT_TRUE(png.ok);
    ASSERT_EQ(png.width, width);
    ASSERT_EQ(png.height, height);
    size_t mismatches = 0;
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            const uint8_t* p = primary + y * pitch + x * 4;
            const uint8_t* q = &png.rgb[(static_cast<size_t>(y) * width + x) * 3];
            if ((q[0] != p[2] || q[1] != p[1] || q[2] != p[0]) && ++mismatches <= 3) {
                ADD_FAILURE() << "pixel " << x << "," << y;
            }
        }
    EXPECT_EQ(mismatches, 0u);
}

// A controller that sends nothing gives the black screen of display 1's size.
TEST(ScreenStep, AControllerWithoutAPictureGivesABlackScreen) {
    platform::MachineConfig c = platform::DefaultMachineConfig();
    c.displays[0].rect = RECT{0, 0, 800, 600};
    platform::testing::TestMachine machine(c);
    const std::string path = "screen_step_test_" + std::to_string(getpid()) + "_off.png";
    Shot shot = takeScreenshot(path);
    ASSERT_TRUE(shot.ok) << shot.error;
    EXPECT_NE(shot.out.find("display controller 1 sends no picture: the controller is not enabled"), std::string::npos)
        << shot.out;
    const auto png = readPng(path);
    std::remove(path.c_str());
    ASSERT_TRUE(png.ok);
    EXPECT_EQ(png.width, 800u);
    EXPECT_EQ(png.height, 600u);
    for (uint8_t v : png.rgb) {
        ASSERT_EQ(v, 0);
    }
}

TEST(ScreenStep, AnUnwritablePathFailsTheStep) {
    platform::testing::TestMachine machine;
    Shot shot = takeScreenshot("no-such-directory/screen.png");
    EXPECT_FALSE(shot.ok);
    EXPECT_EQ(shot.error.rfind("no-such-directory/screen.png: cannot write the file", 0), 0u) << shot.error;
}

}  // namespace
