// The main job's pixels step, run in the test's process on the built-in
// machine: what glReadPixels returned (the PNG file) is pixel for pixel what
// the 32-bit primary surface shows in the window after the swap, and each
// item of the scene is what OpenGL's rules draw: the image zoomed by
// replication, the text where the glyphs' bits are set, the copy equal to
// the text, the quad blended by its alpha, the quad textured by its
// compressed texture, the lines drawn through display lists as the text
// their glyphs spell.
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
#include "platform/videoport/vport.h"
#include "tools/hlxsim/pixels_scene.h"
#include "tools/hlxsim/steps.h"
#include "tools/tests/png_read.h"

namespace {

namespace pixels = hlxsim::pixels;

struct Picture {
    const uint8_t* rgb;  // top row first, kWidth x kHeight
    const uint8_t* At(int x, int y) const {
        return &rgb[(static_cast<size_t>(pixels::kHeight - 1 - y) * pixels::kWidth + x) * 3];
    }
};

std::string Text(const uint8_t* p) {
    return "(" + std::to_string(p[0]) + ", " + std::to_string(p[1]) + ", " + std::to_string(p[2]) + ")";
}

bool InBlendQuad(int x, int y) {
    return x >= pixels::kBlendLeft && x < pixels::kBlendRight && y >= pixels::kBlendBottom && y < pixels::kBlendTop;
}

TEST(PixelsStep, ReadPixelsShowsTheScreenAndEachItemIsDrawnByTheRules) {
    platform::testing::TestMachine machine;
    hlxsim::Options options;
    options.pixelsPicturePath = "pixels_step_test_" + std::to_string(getpid()) + ".png";
    hlxsim::RunFacts facts;
    std::ostringstream out;
    hlxsim::StepContext ctx{options, out, facts, {}};
    ASSERT_TRUE(hlxsim::PixelsStep(ctx)) << ctx.error << "\n" << out.str();
    platform::board::Board* board = platform::board::CurrentBoard();
    ASSERT_NE(board, nullptr);
    const platform::board::ScanoutPicture screen = platform::board::ReadScanout(*board);
    platform::engine::UnloadDriver();
    // The miniport too: the next step's test brings up its own on a new machine.
    platform::vport::Unload();
    const auto png = hlxsim::testing::readPng(options.pixelsPicturePath);
    std::remove(options.pixelsPicturePath.c_str());
    ASSERT_TRUE(png.ok);
    ASSERT_EQ(png.width, static_cast<uint32_t>(pixels::kWidth));
    ASSERT_EQ(png.height, static_cast<uint32_t>(pixels::kHeight));
    ASSERT_TRUE(screen.on);
    ASSERT_EQ(screen.bitsPerPixel, 32u);

    // glReadPixels of the back buffer before the swap: what the front shows
    // after it.
    size_t differing = 0;
    for (int y = 0; y < pixels::kHeight; ++y)
        for (int x = 0; x < pixels::kWidth; ++x) {
            const uint8_t* s =
                &screen.rgb[(static_cast<size_t>(pixels::kWindowY + y) * screen.width + pixels::kWindowX + x) * 3];
            const uint8_t* p = &png.rgb[(static_cast<size_t>(y) * pixels::kWidth + x) * 3];
            if ((s[0] != p[0] || s[1] != p[1] || s[2] != p[2]) && ++differing <= 3)
                ADD_FAILURE() << "window pixel " << x << ", " << y << " (from the top): read " << Text(p)
                              << ", screen " << Text(s);
        }
    EXPECT_EQ(differing, 0u);

    const Picture picture{png.rgb.data()};
    // The clear colour (0.1, 0.1, 0.2) at 8 bits.
    const uint8_t* background = picture.At(pixels::kWidth - 1, pixels::kHeight - 1);
    EXPECT_NEAR(background[0], 25.5, 0.5);
    EXPECT_NEAR(background[1], 25.5, 0.5);
    EXPECT_EQ(background[2], 51);

    // The image at zoom 2: window pixel (x, y) shows image pixel
    // ((x - X) / 2, (y - Y) / 2), wherever the blended quad is not.
    differing = 0;
    for (int y = pixels::kImageY; y < pixels::kImageY + pixels::kZoom * pixels::kImageSize; ++y)
        for (int x = pixels::kImageX; x < pixels::kImageX + pixels::kZoom * pixels::kImageSize; ++x) {
            if (InBlendQuad(x, y)) continue;
            const int column = (x - pixels::kImageX) / pixels::kZoom, row = (y - pixels::kImageY) / pixels::kZoom;
            const uint8_t* p = picture.At(x, y);
            if ((p[0] != pixels::ImageRed(column) || p[1] != pixels::ImageGreen(row) || p[2] != pixels::kImageBlue) &&
                ++differing <= 3)
                ADD_FAILURE() << "image at " << x << ", " << y << ": " << Text(p);
        }
    EXPECT_EQ(differing, 0u);

    // The text and its copy: yellow where a glyph's bit is set, the
    // background elsewhere.
    differing = 0;
    const int lineWidth = pixels::kTextLength * pixels::kGlyphAdvance;
    for (const int lineY : {pixels::kTextY, pixels::kCopyY})
        for (int y = lineY; y < lineY + pixels::kGlyphHeight; ++y)
            for (int x = pixels::kTextX; x < pixels::kTextX + lineWidth; ++x) {
                const uint8_t* p = picture.At(x, y);
                const uint8_t yellow[3] = {255, 255, 0};
                const uint8_t* want = pixels::TextPixel(x, y, lineY) ? yellow : background;
                if ((p[0] != want[0] || p[1] != want[1] || p[2] != want[2]) && ++differing <= 3)
                    ADD_FAILURE() << "text line at " << lineY << ", pixel " << x << ", " << y << ": " << Text(p);
            }
    EXPECT_EQ(differing, 0u);

    // The two lines drawn through display lists: cyan where a glyph's bit is
    // set, the background elsewhere, the nested list's line as the direct one.
    differing = 0;
    const int listLineWidth = pixels::kListTextLength * pixels::kGlyphAdvance;
    for (const int lineY : {pixels::kListTextY, pixels::kNestedTextY})
        for (int y = lineY; y < lineY + pixels::kGlyphHeight; ++y)
            for (int x = pixels::kListTextX; x < pixels::kListTextX + listLineWidth; ++x) {
                const uint8_t* p = picture.At(x, y);
                const bool set = pixels::TextPixel(x, y, lineY, pixels::kListText, pixels::kListTextX);
                const uint8_t* want = set ? pixels::kListTextColour : background;
                if ((p[0] != want[0] || p[1] != want[1] || p[2] != want[2]) && ++differing <= 3)
                    ADD_FAILURE() << "list text line at " << lineY << ", pixel " << x << ", " << y << ": " << Text(p);
            }
    EXPECT_EQ(differing, 0u);
    // Ten lists (nine glyphs and the line), nineteen runs: nine by
    // glCallLists, the line list and the nine it calls.
    EXPECT_NE(out.str().find(" 10 lists made "), std::string::npos) << out.str();
    EXPECT_NE(out.str().find(": 19 lists executed;"), std::string::npos) << out.str();

    // The blended quad: red at alpha 0.5 over what was there.
    const auto blended = [](int under) { return 0.5 * 255 + 0.5 * under; };
    {
        const uint8_t* p = picture.At(pixels::kImageX + pixels::kZoom * 52, pixels::kImageY + pixels::kZoom * 20);
        EXPECT_NEAR(p[0], blended(pixels::ImageRed(52)), 1.0);
        EXPECT_NEAR(p[1], 0.5 * pixels::ImageGreen(20), 1.0);
        EXPECT_NEAR(p[2], 0.5 * pixels::kImageBlue, 1.0);
        const uint8_t* q = picture.At(200, 170);
        EXPECT_NEAR(q[0], blended(background[0]), 1.0);
        EXPECT_NEAR(q[1], 0.5 * background[1], 1.0);
        EXPECT_NEAR(q[2], 0.5 * background[2], 1.0);
    }

    // The textured quad: its pixel (30, 30) samples texel (15, 15) at twice
    // the texture's size, in the first quadrant. That quadrant is one colour,
    // so its DXT1 blocks hold it exactly as a 5:6:5 endpoint (full red is
    // 31, 0, 0, which widens back to 255, 0, 0), and GL_REPLACE on an RGB
    // texture gives the texel's colour, not the quad's grey.
    {
        const uint8_t* p = picture.At(pixels::kTexturedX + 30, pixels::kTexturedY + 30);
        const uint8_t* texel = pixels::kQuadrants[0];
        EXPECT_EQ(p[0], texel[0]) << Text(p);
        EXPECT_EQ(p[1], texel[1]) << Text(p);
        EXPECT_EQ(p[2], texel[2]) << Text(p);
    }

    // The step prints each probe's pixel as the picture holds it.
    for (const pixels::Probe& probe : pixels::kProbes) {
        const std::string line =
            std::string(probe.what) + " at (" + std::to_string(probe.x) + ", " + std::to_string(probe.y) + "): " +
            Text(picture.At(probe.x, probe.y));
        EXPECT_NE(out.str().find(line), std::string::npos) << line << "\n" << out.str();
    }
}

}  // namespace
