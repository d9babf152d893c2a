// The main job's software-rendering step, run in the test's process on the
// built-in machine: the PNG file holds exactly the window's part of what
// the first display controller scans out of the primary surface, and the
// scene in it is what OpenGL's rules draw (smooth shading, the depth test,
// the default light).
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>

#include "platform/board/board.h"
#include "platform/board/scanout.h"
#include "platform/engine/engine_control.h"
#include "platform/testing/test_machine.h"
#include "tools/hlxsim/software_scene.h"
#include "tools/hlxsim/steps.h"
#include "tools/tests/png_read.h"

namespace {

namespace scene = hlxsim::scene;

struct Expected {
    int x, y;        // GL window coordinates
    float rgb[3];    // 0..1
};

// Colour at the pixel centre (x + 0.5, y + 0.5) of a smooth-shaded triangle.
Expected Barycentric(int x, int y, const float (*p)[2], const float (*c)[3]) {
    const float px = x + 0.5f, py = y + 0.5f;
    const float area = (p[1][0] - p[0][0]) * (p[2][1] - p[0][1]) - (p[2][0] - p[0][0]) * (p[1][1] - p[0][1]);
    const float l1 = ((px - p[0][0]) * (p[2][1] - p[0][1]) - (p[2][0] - p[0][0]) * (py - p[0][1])) / area;
    const float l2 = ((p[1][0] - p[0][0]) * (py - p[0][1]) - (px - p[0][0]) * (p[1][1] - p[0][1])) / area;
    const float l0 = 1.0f - l1 - l2;
    Expected e{x, y, {}};
    for (int k = 0; k < 3; ++k) e.rgb[k] = l0 * c[0][k] + l1 * c[1][k] + l2 * c[2][k];
    return e;
}

TEST(SoftwareRenderingStep, ThePictureIsTheWindowOnThePrimaryAndShowsTheScene) {
    platform::testing::TestMachine machine;
    hlxsim::Options options;
    options.softwarePicturePath = "software_step_test_" + std::to_string(getpid()) + ".png";
    hlxsim::RunFacts facts;
    std::ostringstream out;
    hlxsim::StepContext ctx{options, out, facts, {}};
    ASSERT_TRUE(hlxsim::SoftwareRenderingStep(ctx)) << ctx.error << "\n" << out.str();
    platform::board::Board* board = platform::board::CurrentBoard();
    ASSERT_NE(board, nullptr);
    const platform::board::ScanoutPicture screen = platform::board::ReadScanout(*board);
    platform::engine::UnloadDriver();
    const auto png = hlxsim::testing::readPng(options.softwarePicturePath);
    std::remove(options.softwarePicturePath.c_str());
    ASSERT_TRUE(png.ok);
    ASSERT_EQ(png.width, static_cast<uint32_t>(scene::kWidth));
    ASSERT_EQ(png.height, static_cast<uint32_t>(scene::kHeight));
    ASSERT_TRUE(screen.on);

    // The window is at (100, 80) on the screen.
    size_t differing = 0;
    for (int y = 0; y < scene::kHeight; ++y)
        for (int x = 0; x < scene::kWidth; ++x) {
            const uint8_t* s = &screen.rgb[(static_cast<size_t>(80 + y) * screen.width + 100 + x) * 3];
            const uint8_t* p = &png.rgb[(static_cast<size_t>(y) * scene::kWidth + x) * 3];
            if ((s[0] != p[0] || s[1] != p[1] || s[2] != p[2]) && ++differing <= 3)
                ADD_FAILURE() << "pixel " << x << ", " << y;
        }
    EXPECT_EQ(differing, 0u);

    // The scene's vertices (software_scene.h) and the default light: the
    // quad's centre lies on its diagonal from the normal (0, 0, 1) to
    // (0, 0.8, 0.6), so it is lit 0.04 + 0.8 x (1 + 0.6) / 2.
    const float nearTriangle[3][2] = {{80, 120}, {320, 120}, {200, 400}};
    const float nearColors[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    const float farTriangle[3][2] = {{200, 80}, {440, 80}, {320, 360}};
    const float farColors[3][3] = {{1, 1, 0}, {0, 1, 1}, {1, 0, 1}};
    const Expected expected[] = {
        Barycentric(200, 213, nearTriangle, nearColors),
        Barycentric(320, 173, farTriangle, farColors),
        Barycentric(260, 200, nearTriangle, nearColors),
        {545, 350, {0.68f, 0.68f, 0.68f}},
    };
    for (size_t i = 0; i < std::size(expected); ++i) {
        const Expected& e = expected[i];
        SCOPED_TRACE(scene::kProbes[i].what);
        ASSERT_EQ(scene::kProbes[i].x, e.x);
        ASSERT_EQ(scene::kProbes[i].y, e.y);
        const uint8_t* p = &png.rgb[(static_cast<size_t>(scene::kHeight - 1 - e.y) * scene::kWidth + e.x) * 3];
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(p[k], e.rgb[k] * 255.0f, 1.5f) << k;
        std::ostringstream line;
        line << scene::kProbes[i].what << " at (" << e.x << ", " << e.y << "): (" << int(p[0]) << ", " << int(p[1])
             << ", " << int(p[2]) << ")";
        EXPECT_NE(out.str().find(line.str()), std::string::npos) << line.str() << "\n" << out.str();
    }
}

}  // namespace
