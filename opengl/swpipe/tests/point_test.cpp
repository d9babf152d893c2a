// Points drawn through the gl* exports on a host-path context: which pixels
// an aliased or antialiased point covers, with how much coverage, and the
// size distance attenuation derives.
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "opengl/programs/coverage_index.h"
#include "opengl/swpipe/tests/host_surface_fixture.h"
#include "opengl/shell/proc_address.h"
#include "opengl/tests/recording_swpipe.h"

namespace {

using Pixels = std::vector<std::pair<int32_t, int32_t>>;
using PointParameterfv = void(APIENTRY*)(GLenum, const GLfloat*);

class GlPoints : public hlxtest::HostSurfaceTest {
protected:
    void Point(float x, float y, float z = 0.0f) {
        glBegin(GL_POINTS);
        glVertex3f(x, y, z);
        glEnd();
    }
    // The entry an application's wglGetProcAddress reaches.
    PointParameterfv Parameter() {
        auto p = reinterpret_cast<PointParameterfv>(icdLookupProc("glPointParameterfvEXT"));
        if (!p) p = reinterpret_cast<PointParameterfv>(icdLookupProc("glPointParameterfvARB"));
        return p;
    }
    // Width of the lit run in row y.
    int32_t RowWidth(int32_t y) {
        int32_t n = 0;
        for (int32_t x = 0; x < width_; ++x) n += Pixel(x, y) != 0;
        return n;
    }
};

// Odd sizes centre on the pixel holding the vertex, even ones on the
// nearest pixel corner; a size below 1 still draws one pixel.
TEST_F(GlPoints, AliasedSquaresCoverTheirPixels) {
    struct Row {
        float size;
        Pixels expected;
    };
    const Row rows[] = {
        {3.0f, Square(9, 11, 3, 5)},
        {2.0f, Square(10, 11, 3, 4)},
        {1.0f, Square(10, 10, 4, 4)},
        {0.8f, Square(10, 10, 4, 4)},
        {4.0f, Square(9, 12, 2, 5)},
    };
    glColor3f(1, 1, 1);
    for (const Row& r : rows) {
        glClear(GL_COLOR_BUFFER_BIT);
        glPointSize(r.size);
        Point(10.7f, 4.2f);
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        EXPECT_EQ(Lit(), r.expected) << "size " << r.size;
        EXPECT_EQ(Pixel(10, 4), 0xFFFFFFu) << "size " << r.size;
    }
}

// Sixteen samples per pixel, inside the disc or on its rim: a pixel-sized
// disc on a pixel centre keeps 12 of them; a disc of size 2 on a corner
// covers the four pixels round it alike (13 samples each). The coverage
// scales alpha, shown here by blending the colour with it.
TEST_F(GlPoints, SmoothCoverageScalesAlpha) {
    glEnable(GL_POINT_SMOOTH);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ZERO);
    glColor4f(1, 1, 1, 1);

    glPointSize(1.0f);
    Point(10.5f, 4.5f);
    EXPECT_EQ(Lit(), Square(10, 10, 4, 4));
    EXPECT_EQ(Pixel(10, 4), 0xBFBFBFu) << "255 x 0.75 = 191.25";

    glClear(GL_COLOR_BUFFER_BIT);
    glPointSize(2.0f);
    Point(20.0f, 30.0f);
    EXPECT_EQ(Lit(), Square(19, 20, 29, 30));
    for (const auto& [x, y] : Square(19, 20, 29, 30)) EXPECT_EQ(Pixel(x, y), 0xCFCFCFu) << x << ", " << y;
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// size = sqrt(1 / (a + b d + c d^2)) x the point size, with d = |eye z| the
// distance from the eye on either side of it; a zero denominator takes the
// largest aliased size (64) as the factor, and the result is held to the
// point-size limits. A size below 1 draws nothing; a negative denominator
// (stored unchecked) draws the smallest point.
TEST_F(GlPoints, AttenuatedSizes) {
    const PointParameterfv parameter = Parameter();
    ASSERT_NE(parameter, nullptr);
    struct Row {
        float a, b, c;
        float size;
        float eyeZ;
        int32_t width;
    };
    const Row rows[] = {
        {0, 0, 0, 2.0f, 0.0f, 16},       // sqrt(64) x 2
        {0, 0, 0, 10.0f, 0.0f, 64},      // 80, held to the maximum 64
        {0, 0, 1, 2.0f, -0.5f, 4},       // 1 / 0.25 = 4, sqrt 2
        {0, 1, 0, 2.0f, -0.25f, 4},      // 0 + 1 x 0.25 = 0.25
        {0, 1, 0, 2.0f, 0.25f, 4},       // behind the eye: the same distance
        {1, 200, 0, 9.0f, 0.5f, 0},      // 1 / 101 shrinks 9 to 0.9: nothing
        {1.5625f, 0, 0, 1.0f, 0.0f, 0},  // 0.8: nothing
        {1, 0, 0.5f, 3.0f, -0.9f, 2},    // sqrt(1 / 1.405) x 3 = 2.53
        {-1, 0, 0, 4.0f, 0.0f, 1},       // negative denominator: the smallest size
        {0, -1, 0, 4.0f, 0.5f, 1},       // -0.5 below 0 likewise
        {std::nanf(""), 0, 0, 4.0f, 0.0f, 1},  // not a number likewise
    };
    glColor3f(1, 1, 1);
    for (const Row& r : rows) {
        glClear(GL_COLOR_BUFFER_BIT);
        const float k[3] = {r.a, r.b, r.c};
        parameter(GL_POINT_DISTANCE_ATTENUATION, k);
        glPointSize(r.size);
        // Opposite sides of the eye's z give the same denominator only when
        // b is 0; the row's own z is what counts.
        Point(100.5f, 100.5f, r.eyeZ);
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        EXPECT_EQ(RowWidth(100), r.width) << r.a << ", " << r.b << ", " << r.c << " size " << r.size;
        EXPECT_EQ(Lit().size(), static_cast<size_t>(r.width * r.width));
    }
    // The smooth form derives the same size: sqrt(64) x 0.5 = 4, a disc of
    // radius 2 whose centre row is 4 pixels wide.
    glClear(GL_COLOR_BUFFER_BIT);
    const float zero[3] = {0, 0, 0};
    parameter(GL_POINT_DISTANCE_ATTENUATION, zero);
    glEnable(GL_POINT_SMOOTH);
    glPointSize(0.5f);
    Point(100.0f, 100.0f);
    EXPECT_EQ(RowWidth(100), 4);
    EXPECT_EQ(RowWidth(98), 4) << "the row below the centre";
    EXPECT_EQ(RowWidth(102), 0) << "the disc ends at y = 102";
}

// The point-size limits hold the size also without attenuation, whichever
// of glPointSize and glPointParameter comes last.
TEST_F(GlPoints, SizeLimitsHoldWithoutAttenuation) {
    const PointParameterfv parameter = Parameter();
    ASSERT_NE(parameter, nullptr);
    struct Row {
        float min, max, size;
        bool sizeLast;
        int32_t width;
    };
    const Row rows[] = {
        {1, 1, 9.0f, false, 1},
        {1, 1, 9.0f, true, 1},
        {4, 64, 2.0f, false, 4},
        {4, 64, 2.0f, true, 4},
        {0, 64, 3.0f, true, 3},
    };
    const float none[3] = {1, 0, 0};
    parameter(GL_POINT_DISTANCE_ATTENUATION, none);
    glColor3f(1, 1, 1);
    for (const Row& r : rows) {
        glClear(GL_COLOR_BUFFER_BIT);
        if (!r.sizeLast) glPointSize(r.size);
        parameter(GL_POINT_SIZE_MAX, &r.max);
        parameter(GL_POINT_SIZE_MIN, &r.min);
        if (r.sizeLast) glPointSize(r.size);
        Point(100.5f, 100.5f);
        EXPECT_EQ(RowWidth(100), r.width) << r.min << ".." << r.max << " size " << r.size << (r.sizeLast ? " set last" : "");
    }
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// Points keep to the clip box however large they are.
TEST_F(GlPoints, HugePointsStayInTheWindow) {
    glColor3f(1, 1, 1);
    glPointSize(1.0e9f);
    Point(5.5f, 5.5f);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_EQ(Lit().size(), static_cast<size_t>(width_) * static_cast<size_t>(height_));
}

// A sprite's units with coordinate replacement sample each fragment at its
// place in the square: from 0 at (x0, y0), rows outer, in steps of 1/size;
// every point samples at the finest level (rho^2 1).
TEST_F(GlPoints, SpriteCoordinatesStepByOneOverTheSize) {
    const GLubyte texel[4] = {255, 255, 255, 255};
    glBindTexture(GL_TEXTURE_2D, 1);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, texel);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_POINT_SPRITE_NV, GL_COORD_REPLACE_NV, GL_TRUE);
    glEnable(GL_POINT_SPRITE_NV);
    glPointSize(4.0f);
    glColor3f(1, 1, 1);
    ASSERT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    swPointServiceLog().clear();
    Point(50.5f, 50.5f);
    const SwPointServiceLog& log = swPointServiceLog();
    ASSERT_EQ(log.count, 16u) << "one sample per fragment of a 4 x 4 sprite";
    for (uint32_t k = 0; k < 16; ++k) {
        const SwPointServiceCall& call = log.calls[k];
        EXPECT_EQ(call.kind, SwPointServiceCall::kSample);
        EXPECT_EQ(call.unit, 0u);
        EXPECT_FLOAT_EQ(call.s, static_cast<float>(k % 4) / 4.0f) << "fragment " << k;
        EXPECT_FLOAT_EQ(call.t, static_cast<float>(k / 4) / 4.0f) << "fragment " << k;
        EXPECT_FLOAT_EQ(call.rho2, 1.0f);
    }
    EXPECT_EQ(Lit().size(), 16u);

    // Without replacement the unit samples once, at the vertex's s/q, t/q.
    glTexEnvi(GL_POINT_SPRITE_NV, GL_COORD_REPLACE_NV, GL_FALSE);
    swPointServiceLog().clear();
    glBegin(GL_POINTS);
    glTexCoord4f(0.5f, 0.25f, 0.0f, 2.0f);
    glVertex2f(50.5f, 50.5f);
    glEnd();
    ASSERT_EQ(log.count, 1u);
    EXPECT_FLOAT_EQ(log.calls[0].s, 0.25f);
    EXPECT_FLOAT_EQ(log.calls[0].t, 0.125f);
}

// Fog reaches an aliased point once, through its vertex colour and fog
// factor before anything else; a smooth point fogs its colour once for the
// whole point (by the eye depth here), not once per pixel.
TEST_F(GlPoints, FogOncePerPoint) {
    glEnable(GL_FOG);
    glColor4f(1.0f, 0.5f, 0.25f, 1.0f);
    glPointSize(3.0f);
    swPointServiceLog().clear();
    Point(50.5f, 50.5f, -0.5f);
    const SwPointServiceLog& log = swPointServiceLog();
    ASSERT_EQ(log.count, 1u);
    EXPECT_EQ(log.calls[0].kind, SwPointServiceCall::kFogColor);
    EXPECT_EQ(log.calls[0].color[1] * 2.0f, log.calls[0].color[0]) << "the vertex's own colour";
    EXPECT_EQ(Lit().size(), 9u);

    glEnable(GL_POINT_SMOOTH);
    swPointServiceLog().clear();
    Point(80.5f, 50.5f, -0.5f);
    ASSERT_EQ(log.count, 1u);
    EXPECT_EQ(log.calls[0].kind, SwPointServiceCall::kFogFragment);
    EXPECT_FLOAT_EQ(log.calls[0].value, -0.5f) << "the eye z";
    EXPECT_GT(Lit().size(), 9u);
}

// A sprite textures each of its pixels at its own place in the square:
// s = 1/2 + (x + 1/2 - xw) / size rightwards and t = 1/2 - (y + 1/2 - yw) /
// size downwards from the top, as the point sprite extension has it. A
// 2 x 2 texture (texel row 0 red, green; row 1 blue, white), nearest,
// GL_REPLACE, on a 4 x 4 sprite at columns and rows 49-52 gives each texel
// a 2 x 2 quarter, texel row 0 along the top.
TEST_F(GlPoints, SpriteFragmentsTakeTheirTexels) {
    const GLubyte texels[] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_POINT_SPRITE_NV, GL_COORD_REPLACE_NV, GL_TRUE);
    glEnable(GL_POINT_SPRITE_NV);
    glPointSize(4.0f);
    glColor3f(0.5f, 0.5f, 0.5f);
    Point(50.5f, 50.5f);
    ASSERT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_EQ(Lit(), Square(49, 52, 49, 52));
    const uint32_t quarter[2][2] = {{0xFF0000u, 0x00FF00u}, {0x0000FFu, 0xFFFFFFu}};
    for (int32_t y = 49; y <= 52; ++y)
        for (int32_t x = 49; x <= 52; ++x)
            EXPECT_EQ(Pixel(x, y), quarter[(52 - y) / 2][(x - 49) / 2]) << x << ", " << y;
}

// GL_LINEAR fog with start = end has factor 0: every pixel of a fogged
// point, aliased or antialiased, takes the fog colour.
TEST_F(GlPoints, FoggedPointTakesTheFogColour) {
    const GLfloat fogColour[] = {0.0f, 1.0f, 0.0f, 1.0f};
    glEnable(GL_FOG);
    glFogi(GL_FOG_MODE, GL_LINEAR);
    glFogf(GL_FOG_START, 0.5f);
    glFogf(GL_FOG_END, 0.5f);
    glFogfv(GL_FOG_COLOR, fogColour);
    glPointSize(3.0f);
    for (const bool smooth : {false, true}) {
        SCOPED_TRACE(smooth ? "smooth" : "aliased");
        glClear(GL_COLOR_BUFFER_BIT);
        if (smooth) glEnable(GL_POINT_SMOOTH);
        else glDisable(GL_POINT_SMOOTH);
        glColor3f(1, 0, 0);
        Point(50.5f, 50.5f);
        ASSERT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        const Pixels lit = Lit();
        if (!smooth) EXPECT_EQ(lit, Square(49, 51, 49, 51));
        else EXPECT_FALSE(lit.empty());
        for (const auto& [x, y] : lit) EXPECT_EQ(Pixel(x, y), 0x00FF00u) << x << ", " << y;
    }
}

// An antialiased colour-index fragment keeps the index's upper bits and
// carries trunc(coverage x 15 + 0.5) in the low four.
TEST(CoverageToIndex, LowFourBitsCarryTheCoverage) {
    struct Row {
        float index, coverage, expected;
    };
    const Row rows[] = {
        {0x35, 1.0f, 0x3F},    {0x35, 0.5f, 0x38},  {0x35, 0.0625f, 0x31},
        {0x30, 0.75f, 0x3B},   {36.9f, 1.0f, 0x2F}, {0x100, 0.0f, 0x100},
    };
    for (const Row& r : rows) EXPECT_EQ(swCoverageToIndex(r.index, r.coverage), r.expected) << r.index << " " << r.coverage;
}

}  // namespace
