// The main job's software-rendering step, run in the test's process on the
// built-in machine: the PNG file holds exactly the window's part of what
// the first display controller scans out of the primary surface, and the
// scene in it is what OpenGL's rules draw (smooth shading, the depth test,
// the default light).
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "platform/board/board.h"
#include "platform/board/scanout.h"
#include "platform/engine/engine_control.h"
#include "platform/testing/test_machine.h"
#include "platform/videoport/vport.h"
#include "tools/hlxsim/software_scene.h"
#include "tools/hlxsim/steps.h"
#include "tools/tests/png_read.h"

namespace {

namespace scene = hlxsim::scene;

// The display driver and the miniport leave with the test's machine, even
// when an assertion ends the test early: a later test in the same process
// brings up its own.
struct DriversUnloaded {
    ~DriversUnloaded() {
        platform::engine::UnloadDriver();
        platform::vport::Unload();
    }
};

struct Expected {
    int x, y;        // GL window coordinates
    float rgb[3];    // 0..1
    float tolerance = 1.5f;  // per channel, in 0..255 steps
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
    DriversUnloaded unload;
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
    // The textured quad's probe centre (520.5, 120.5) lies at texel (81, 49)
    // of level 0, two texels a pixel, so level 1 is sampled alone, at
    // (40.5, 24.5): the centre of a texel of checker cell (2, 1), which is
    // the second checker colour, modulated by white, then fogged by
    // f = e^-(density x 0.6) toward the fog colour. The driver's default
    // texture quality compresses GL_RGB8 uploads into DXT1 blocks, so a
    // cell's colour is its 5:6:5 endpoint widened back to 8 bits.
    auto widened = [](uint8_t v, int bits) {
        const int top = (1 << bits) - 1;
        const int q = static_cast<int>(std::lround(v * top / 255.0));
        return static_cast<float>((q << (8 - bits)) | (q >> (2 * bits - 8)));
    };
    const float texel[3] = {widened(scene::kCheckerColors[1][0], 5), widened(scene::kCheckerColors[1][1], 6),
                            widened(scene::kCheckerColors[1][2], 5)};
    const float f = std::exp(-scene::kFogDensity * std::fabs(scene::kQuadDepth));
    Expected textured{520, 120, {}, 1.0f};
    for (int k = 0; k < 3; ++k) textured.rgb[k] = f * texel[k] / 255.0f + (1.0f - f) * scene::kFogColor[k];
    // The lines' and points' probes lie inside them, at full coverage where
    // antialiased, and the back face is unlit: each shows its own colour.
    auto plain = [](int x, int y, const float* rgb) { return Expected{x, y, {rgb[0], rgb[1], rgb[2]}, 1.0f}; };
    // The default light and material light a unit normal n to
    // 0.2 x 0.2 + 0.8 x max(n.z, 0) (the light at (0, 0, 1), no specular).
    auto lit = [](int x, int y, float nz) {
        const float v = 0.04f + 0.8f * std::max(nz, 0.0f);
        return Expected{x, y, {v, v, v}, 1.5f};
    };
    const Expected expected[] = {
        Barycentric(200, 213, nearTriangle, nearColors),
        Barycentric(320, 173, farTriangle, farColors),
        Barycentric(260, 200, nearTriangle, nearColors),
        {545, 350, {0.68f, 0.68f, 0.68f}},
        textured,
        plain(150, 60, scene::kStripColor),
        plain(330, 40, scene::kStippleColor),
        plain(30, 150, scene::kPoints[0].rgb),
        plain(30, 250, scene::kPoints[1].rgb),
        plain(40, 350, scene::kPoints[2].rgb),
        plain(330, 410, scene::kBackFaceColor),
        // The dome's top, u = v = 0.5, a grid vertex: both derivatives lie
        // in the plane there, so the derived normal is (0, 0, 1).
        lit(57, 438, 1.0f),
        plain(520, 70, scene::kSmoothColor),
        // Tessellated at level 3 (four segments an edge): the centroid lies
        // in the middle sub-triangle, whose corners carry the quadratic
        // normal patch's z of 0.95929 from the three leaning corner normals.
        lit(160, 435, 0.95929f),
    };
    static_assert(sizeof expected / sizeof expected[0] == std::size(scene::kProbes), "a colour for every probe");
    for (size_t i = 0; i < std::size(expected); ++i) {
        const Expected& e = expected[i];
        SCOPED_TRACE(scene::kProbes[i].what);
        ASSERT_EQ(scene::kProbes[i].x, e.x);
        ASSERT_EQ(scene::kProbes[i].y, e.y);
        const uint8_t* p = &png.rgb[(static_cast<size_t>(scene::kHeight - 1 - e.y) * scene::kWidth + e.x) * 3];
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(p[k], e.rgb[k] * 255.0f, e.tolerance) << k;
        std::ostringstream line;
        line << scene::kProbes[i].what << " at (" << e.x << ", " << e.y << "): (" << int(p[0]) << ", " << int(p[1])
             << ", " << int(p[2]) << ")";
        EXPECT_NE(out.str().find(line.str()), std::string::npos) << line.str() << "\n" << out.str();
    }
    // The antialiased triangle's vertical left edge runs through the centres
    // of column 460: half the samples of each of its pixels are covered, so
    // the colour is blended at alpha 1/2 over the clear colour.
    {
        const uint8_t* p =
            &png.rgb[(static_cast<size_t>(scene::kHeight - 1 - scene::kSmoothEdgeY) * scene::kWidth + scene::kSmoothEdgeX) * 3];
        const float clear[3] = {0.1f, 0.1f, 0.2f};
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(p[k], (0.5f * scene::kSmoothColor[k] + 0.5f * clear[k]) * 255.0f, 1.5f) << "half-covered edge " << k;
    }
    // Every probe, the later primitives' too, prints the picture's pixel.
    for (const scene::Probe& probe : scene::kProbes) {
        const uint8_t* p = &png.rgb[(static_cast<size_t>(scene::kHeight - 1 - probe.y) * scene::kWidth + probe.x) * 3];
        std::ostringstream line;
        line << probe.what << " at (" << probe.x << ", " << probe.y << "): (" << int(p[0]) << ", " << int(p[1]) << ", "
             << int(p[2]) << ")\n";
        EXPECT_NE(out.str().find(line.str()), std::string::npos) << line.str() << "\n" << out.str();
    }
}

// The step's drawing on a machine of the test's own: the window read back
// from the primary and, with `drawn`, the back buffer before the swap.
bool RenderOnATestMachine(std::vector<uint8_t>* rgb, std::vector<uint8_t>* drawn, std::string* why) {
    platform::testing::TestMachine machine;
    DriversUnloaded unload;
    hlxsim::Options options;
    hlxsim::RunFacts facts;
    std::ostringstream out;
    hlxsim::StepContext ctx{options, out, facts, {}};
    const bool ok = hlxsim::RenderSoftwareScene(ctx, rgb, drawn);
    *why = ctx.error + "\n" + out.str();
    return ok;
}

// What the primary shows after the swap is the 32-bit back buffer the scene
// was drawn into, pixel for pixel, whatever the scene draws.
TEST(SoftwareRenderingStep, TheWindowOnThePrimaryIsTheBackBufferAsDrawn) {
    std::vector<uint8_t> rgb, drawn;
    std::string why;
    ASSERT_TRUE(RenderOnATestMachine(&rgb, &drawn, &why)) << why;
    ASSERT_EQ(drawn.size(), rgb.size());
    size_t differing = 0;
    for (size_t i = 0; i < rgb.size(); i += 3)
        if (!std::equal(&rgb[i], &rgb[i] + 3, &drawn[i]) && ++differing <= 3)
            ADD_FAILURE() << "pixel " << i / 3 % scene::kWidth << ", " << i / 3 / scene::kWidth << " (from the top)";
    EXPECT_EQ(differing, 0u);
}

// Where each primitive after the lit quad may reach, in window pixels
// (inclusive), with the pixel a line or point of OpenGL's rules may light at
// either side of its vertices.
struct Box {
    const char* what;
    int x0, y0, x1, y1;
};

std::vector<Box> SceneBoxes() {
    std::vector<Box> boxes = {
        {"near triangle", 80, 120, 320, 400},
        {"far triangle", 200, 80, 440, 360},
        {"lit quad", 470, 250, 620, 450},
        {"textured quad", static_cast<int>(scene::kQuadX0), static_cast<int>(scene::kQuadY0),
         static_cast<int>(scene::kQuadX0 + scene::kQuadSide), static_cast<int>(scene::kQuadY0 + scene::kQuadSide)},
    };
    auto around = [](const char* what, const float (*v)[2], size_t n, float half) {
        Box b{what, 1 << 20, 1 << 20, -(1 << 20), -(1 << 20)};
        for (size_t i = 0; i < n; ++i) {
            b.x0 = std::min(b.x0, static_cast<int>(std::floor(v[i][0] - half)) - 1);
            b.y0 = std::min(b.y0, static_cast<int>(std::floor(v[i][1] - half)) - 1);
            b.x1 = std::max(b.x1, static_cast<int>(std::ceil(v[i][0] + half)) + 1);
            b.y1 = std::max(b.y1, static_cast<int>(std::ceil(v[i][1] + half)) + 1);
        }
        return b;
    };
    boxes.push_back(around("smooth line strip", scene::kStrip, std::size(scene::kStrip), 1.5f));
    boxes.push_back(around("stippled line", scene::kStipple, std::size(scene::kStipple), 0.5f));
    for (const scene::ScenePoint& p : scene::kPoints) {
        const float v[1][2] = {{p.x, p.y}};
        boxes.push_back(around("point", v, 1, p.size / 2));
    }
    boxes.push_back(around("back face", scene::kBackFace, std::size(scene::kBackFace), 0.5f));
    const float patch[2][2] = {{scene::kPatchX0, scene::kPatchY0}, {scene::kPatchX1, scene::kPatchY1}};
    boxes.push_back(around("bicubic patch", patch, 2, 0.0f));
    boxes.push_back(around("antialiased triangle", scene::kSmoothTriangle, std::size(scene::kSmoothTriangle), 0.0f));
    // Tessellated, the PN triangle's edges are cubic curves through its
    // corners that bulge out by less than a fifth of the radius.
    float pn[3][2];
    for (int k = 0; k < 3; ++k)
        for (int a = 0; a < 2; ++a) pn[k][a] = scene::kPnCentre[a] + scene::kPnRadius * scene::kPnDirections[k][a];
    boxes.push_back(around("PN triangle", pn, 3, scene::kPnRadius / 5));
    return boxes;
}

// The later primitives lie apart from each other and from the first three,
// each probe inside its own primitive; and pixels that OpenGL's rules leave
// untouched around and inside them keep the clear colour: nothing spills
// past a point's square or disc, a line's width or a stipple dash, the
// quad's edges, and the back face drawn as edges stays hollow.
TEST(SoftwareRenderingStep, TheLaterPrimitivesKeepToTheirOwnPixels) {
    const std::vector<Box> boxes = SceneBoxes();
    // The two triangles overlap by design; every other pair lies apart.
    for (size_t i = 0; i < boxes.size(); ++i)
        for (size_t j = std::max<size_t>(i + 1, 2); j < boxes.size(); ++j) {
            const Box &a = boxes[i], &b = boxes[j];
            EXPECT_TRUE(a.x1 < b.x0 || b.x1 < a.x0 || a.y1 < b.y0 || b.y1 < a.y0) << a.what << " meets " << b.what;
        }
    // Probes from the fifth on (the first four are the triangles', their
    // overlap's and the lit quad's) belong to the later primitives, in the
    // boxes' order from the fourth on.
    ASSERT_EQ(std::size(scene::kProbes), boxes.size() + 1);
    for (size_t i = 4; i < std::size(scene::kProbes); ++i) {
        const Box& b = boxes[i - 1];
        const scene::Probe& p = scene::kProbes[i];
        EXPECT_TRUE(p.x > b.x0 && p.x < b.x1 && p.y > b.y0 && p.y < b.y1) << p.what << " outside " << b.what;
    }

    std::vector<uint8_t> rgb;
    std::string why;
    ASSERT_TRUE(RenderOnATestMachine(&rgb, nullptr, &why)) << why;

    struct Untouched {
        const char* why;
        int x, y;
    };
    const Untouched untouched[] = {
        {"left of the textured quad", 479, 150},
        {"right of the textured quad (its edge at x = 608)", 608, 150},
        {"below the textured quad", 530, 95},
        {"above the textured quad (its edge at y = 224)", 530, 224},
        {"below the level segment of the 3-wide strip", 150, 56},
        {"above the level segment of the 3-wide strip", 150, 64},
        {"the stippled line's first gap (pixels 24 to 47 of the line)", 355, 40},
        {"below the stippled line's first dash", 330, 38},
        {"above the stippled line's first dash", 330, 42},
        {"left of the point of size 1", 29, 150},
        {"right of the point of size 1", 31, 150},
        {"above the point of size 1", 30, 151},
        {"left of the point of size 4 (columns 28 to 31)", 27, 250},
        {"right of the point of size 4", 32, 250},
        {"below the point of size 4 (rows 248 to 251)", 30, 247},
        {"above the point of size 4", 30, 252},
        {"left of the smooth point of size 8 (radius 4)", 34, 350},
        {"right of the smooth point of size 8", 46, 350},
        {"below the smooth point of size 8", 40, 344},
        {"above the smooth point of size 8", 40, 356},
        {"inside the back face drawn as edges", 330, 430},
        {"below the back face's bottom edge", 330, 408},
        {"left of the antialiased triangle's edge column", 459, 70},
        {"below the bicubic patch", 57, 404},
        {"left of the bicubic patch", 19, 438},
    };
    for (const Untouched& u : untouched) {
        const uint8_t* p = &rgb[(static_cast<size_t>(scene::kHeight - 1 - u.y) * scene::kWidth + u.x) * 3];
        EXPECT_NEAR(p[0], 0.1f * 255, 1.5f) << u.why;
        EXPECT_NEAR(p[1], 0.1f * 255, 1.5f) << u.why;
        EXPECT_NEAR(p[2], 0.2f * 255, 1.5f) << u.why;
    }
}

}  // namespace
