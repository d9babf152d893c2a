// Lines on the host path: which pixels an aliased or antialiased segment
// lights (diamond exit, major axis, wide runs), the colours it carries,
// stipple continuing along strips, the line chain's order of tests and its
// stores, and segments far larger than the span arrays or reaching far
// outside the window.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "opengl/core/enables.h"
#include "opengl/shell/drawable.h"
#include "opengl/shell/glcontext.h"
#include "opengl/shell/options.h"
#include "opengl/shell/proc_address.h"
#include "opengl/swpipe/raster.h"
#include "opengl/swpipe/tests/host_path_fixture.h"
#include "opengl/swpipe/tests/raster_fixture.h"
#include "opengl/tests/host_buffers.h"
#include "platform/registry/registry.h"

namespace {

using hlxtest::RasterContext;
using hlxtest::SurfaceShape;

// A host-path context drawing through the gl* exports into a 32 bpp host
// back buffer, with glOrtho(0, W, 0, H): object coordinates are window
// coordinates.
class GlLines : public hlxtest::HostPathTest {
protected:
    void SetUp() override {
        HostPathTest::SetUp();
        platform::RegistryDeleteTree(HKEY_LOCAL_MACHINE, privateKey());
        platform::RegistrySetDword(HKEY_LOCAL_MACHINE, privateKey(), optname::kFastPathsOff, 1);
        ASSERT_TRUE(Build());
        ASSERT_TRUE(MakeCurrent());
        platform::SetGlThreadDispatch(context()->currentDispatch);
        gcDrawableSize(context(), &width_, &height_);
        ASSERT_GT(width_, 64);
        ASSERT_GT(height_, 64);
        ASSERT_TRUE(hlxtest::UseHostBuffers(context(), 32, width_, height_));
        glViewport(0, 0, width_, height_);
        Ortho();
        glDisable(GL_DITHER);
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    void Ortho() {
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(0, width_, 0, height_, -1, 1);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
    }
    // Back-buffer pixel (x, y), y counted up the window.
    uint32_t Pixel(int32_t x, int32_t y) {
        const DrawableBuffer* b = context()->drawable->back;
        const int32_t row = gcDrawableFlipped(context()) ? height_ - 1 - y : y;
        uint32_t v;
        std::memcpy(&v, b->address + (static_cast<size_t>(row) * b->pitchPixels + x) * 4, 4);
        return v & 0xFFFFFF;
    }
    // The lit pixels of the window, as (x, y) pairs in row order.
    std::vector<std::pair<int32_t, int32_t>> Lit() {
        std::vector<std::pair<int32_t, int32_t>> out;
        for (int32_t y = 0; y < height_; ++y)
            for (int32_t x = 0; x < width_; ++x)
                if (Pixel(x, y)) out.emplace_back(x, y);
        return out;
    }
    void Segment(float x0, float y0, float x1, float y1, GLenum mode = GL_LINES) {
        glBegin(mode);
        glVertex2f(x0, y0);
        glVertex2f(x1, y1);
        glEnd();
    }
    void NoError() { EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)); }
    int32_t width_ = 0, height_ = 0;
};

using Pixels = std::vector<std::pair<int32_t, int32_t>>;

Pixels Row(int32_t y, int32_t first, int32_t last) {
    Pixels p;
    for (int32_t x = first; x <= last; ++x) p.emplace_back(x, y);
    return p;
}

}  // namespace

// Diamond exit: a segment lights the pixels whose diamonds it leaves, so
// the start pixel is drawn and the end pixel is not, in either direction;
// a 45-degree segment is y-major, which a wide line shows as runs side by
// side in x; a wide x-major line has parallel rows.
TEST_F(GlLines, AliasedSegmentsLightTheDiamondExitPixels) {
    struct Case {
        const char* name;
        float width;
        float x0, y0, x1, y1;
        Pixels lit;
    };
    Pixels diagonal;
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = y - 1; x <= y + 1; ++x)
            if (x >= 0) diagonal.emplace_back(x, y);
    Pixels thick;
    for (int32_t y = 4; y <= 6; ++y) {
        const Pixels r = Row(y, 0, 9);
        thick.insert(thick.end(), r.begin(), r.end());
    }
    const Case cases[] = {
        {"pixel centres 0.5 to 10.5", 1, 0.5f, 5.5f, 10.5f, 5.5f, Row(5, 0, 9)},
        {"backwards, 10.5 to 0.5", 1, 10.5f, 5.5f, 0.5f, 5.5f, Row(5, 1, 10)},
        {"start just past the diamond", 1, 0.5f + 0.6f, 5.5f, 10.5f, 5.5f, Row(5, 1, 9)},
        {"45 degrees, width 3", 3, 0.5f, 0.5f, 4.5f, 4.5f, diagonal},
        {"horizontal, width 3", 3, 0.5f, 5.5f, 10.5f, 5.5f, thick},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        glClear(GL_COLOR_BUFFER_BIT);
        glLineWidth(k.width);
        glColor3f(1, 1, 1);
        Segment(k.x0, k.y0, k.x1, k.y1);
        NoError();
        EXPECT_EQ(Lit(), k.lit);
    }
}

// Smooth shading starts at the first vertex's colour and steps by
// (b - a) / major length per pixel; flat shading takes the second vertex's
// colour, also when the clipper moved the second vertex.
TEST_F(GlLines, ColoursFollowTheShadeModel) {
    glShadeModel(GL_SMOOTH);
    glBegin(GL_LINES);
    glColor3f(0, 0, 1);
    glVertex2f(0.5f, 5.5f);
    glColor3f(0, 1, 0);
    glVertex2f(10.5f, 5.5f);
    glEnd();
    NoError();
    EXPECT_EQ(Pixel(0, 5), 0x0000FFu);
    EXPECT_EQ(Pixel(2, 5), 0x0033CCu) << "two steps of 25.5";
    EXPECT_EQ(Pixel(4, 5), 0x006699u);

    glClear(GL_COLOR_BUFFER_BIT);
    glShadeModel(GL_FLAT);
    glBegin(GL_LINES);
    glColor3f(1, 0, 0);
    glVertex2f(0.5f, 7.5f);
    glColor3f(0, 1, 0);
    glVertex2f(static_cast<float>(width_) + 100.0f, 7.5f);  // clipped at the right edge
    glEnd();
    NoError();
    EXPECT_EQ(Pixel(0, 7), 0x00FF00u);
    EXPECT_EQ(Pixel(width_ - 1, 7), 0x00FF00u);
    EXPECT_EQ(Lit(), Row(7, 0, width_ - 1));
}

// The stipple runs on from segment to segment of a strip and restarts with
// each independent segment, for aliased and antialiased lines alike. Two
// 8-pixel segments with the pattern 0x00FF: a strip lights only the first
// eight pixels, independent segments both halves.
TEST_F(GlLines, StippleContinuesAlongAStripAndRestartsPerSegment) {
    struct Case {
        const char* name;
        bool smooth;
        GLenum mode;
        float x0, y;
        Pixels lit;
    };
    Pixels both = Row(5, 0, 7);
    const Pixels second = Row(5, 8, 15);
    both.insert(both.end(), second.begin(), second.end());
    Pixels smoothBoth = Row(5, 2, 9);
    const Pixels smoothSecond = Row(5, 10, 17);
    smoothBoth.insert(smoothBoth.end(), smoothSecond.begin(), smoothSecond.end());
    // Antialiased ends on pixel edges: each centre is a whole number of
    // pixels plus a half along, so its coverage is the pattern bit itself;
    // blended onto black, the row beside the line (no coverage) stays dark.
    const Case cases[] = {
        {"aliased strip", false, GL_LINE_STRIP, 0.5f, 5.5f, Row(5, 0, 7)},
        {"aliased independent", false, GL_LINES, 0.5f, 5.5f, both},
        {"smooth strip", true, GL_LINE_STRIP, 2.0f, 5.5f, Row(5, 2, 9)},
        {"smooth independent", true, GL_LINES, 2.0f, 5.5f, smoothBoth},
    };
    glEnable(GL_LINE_STIPPLE);
    glLineStipple(1, 0x00FF);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        glClear(GL_COLOR_BUFFER_BIT);
        if (k.smooth) {
            glEnable(GL_LINE_SMOOTH);
            glEnable(GL_BLEND);
            glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        } else {
            glDisable(GL_LINE_SMOOTH);
            glDisable(GL_BLEND);
        }
        glColor3f(1, 1, 1);
        glBegin(k.mode);
        glVertex2f(k.x0, k.y);
        glVertex2f(k.x0 + 8, k.y);
        if (k.mode == GL_LINES) glVertex2f(k.x0 + 8, k.y);
        glVertex2f(k.x0 + 16, k.y);
        glEnd();
        NoError();
        EXPECT_EQ(Lit(), k.lit);
    }
}

// A 1-pixel antialiased line: a pixel centre half a pixel off the line
// gets coverage 0.5 and one a whole pixel off none; the first and last
// half pixels get a + 0.5 and L' - a + 1. Seen through blending onto
// black, so the stored red is 255 x coverage.
TEST_F(GlLines, SmoothLineCoverageAcrossAndAlong) {
    glEnable(GL_LINE_SMOOTH);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glColor4f(1, 0, 0, 1);
    Segment(2.5f, 5.5f, 12.5f, 5.5f);  // on row 5's centres, pixels 2 to 12
    Segment(2.5f, 20.0f, 12.5f, 20.0f);  // between rows 19 and 20
    NoError();
    auto red = [&](int32_t x, int32_t y) { return static_cast<double>(Pixel(x, y) >> 16); };
    EXPECT_NEAR(red(2, 5), 127.5, 0.6) << "first half pixel, a = 0";
    for (int32_t x = 3; x <= 11; ++x) EXPECT_EQ(red(x, 5), 255.0) << x;
    EXPECT_NEAR(red(12, 5), 127.5, 0.6) << "last half pixel";
    EXPECT_EQ(red(1, 5), 0.0);
    EXPECT_EQ(red(13, 5), 0.0);
    EXPECT_EQ(red(7, 4), 0.0) << "a whole pixel off the centre line";
    EXPECT_EQ(red(7, 6), 0.0);
    for (int32_t x = 3; x <= 11; ++x) {
        EXPECT_NEAR(red(x, 19), 127.5, 0.6) << x;
        EXPECT_NEAR(red(x, 20), 127.5, 0.6) << x;
        EXPECT_EQ(red(x, 18), 0.0) << x;
        EXPECT_EQ(red(x, 21), 0.0) << x;
    }
}

// Depth function GL_NEVER with the depth test on and no stencil draws no
// line pixel, also when only the depth function changed since the last line.
TEST_F(GlLines, DepthFunctionNeverDrawsNothing) {
    glClearDepth(1.0);
    glClear(GL_DEPTH_BUFFER_BIT);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_ALWAYS);
    glColor3f(1, 1, 1);
    Segment(0.5f, 5.5f, 10.5f, 5.5f);
    EXPECT_EQ(Lit(), Row(5, 0, 9));
    glClear(GL_COLOR_BUFFER_BIT);
    glDepthFunc(GL_NEVER);
    Segment(0.5f, 5.5f, 10.5f, 5.5f);
    Segment(0.5f, 8.5f, 0.5f, 30.5f);
    NoError();
    EXPECT_TRUE(Lit().empty());
}

// Viewports reaching thousands of pixels left of the window: the line
// crosses more window columns than the span arrays hold, and only the
// window's pixels are lit, one per column on the line's Bresenham row. The
// widest viewport the context takes (10000 is held to the largest) leaves
// the whole line left of the window: nothing is lit.
TEST_F(GlLines, NegativeViewportLightsOnlyWindowPixels) {
    GLint largest[2] = {};
    glGetIntegerv(GL_MAX_VIEWPORT_DIMS, largest);
    ASSERT_GE(largest[0], 4096);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glColor3f(1, 1, 1);
    glViewport(-5000, 0, 10000, height_);
    Segment(-1.0f, -1.0f, 1.0f, 1.0f);
    NoError();
    EXPECT_TRUE(Lit().empty());

    glViewport(-3000, 0, 4096, height_);
    Segment(-1.0f, -1.0f, 1.0f, 1.0f);
    NoError();
    const Pixels lit = Lit();
    ASSERT_EQ(lit.size(), static_cast<size_t>(width_));
    const double slope = static_cast<double>(height_) / 4096.0;
    for (const auto& [x, y] : lit) {
        // The row holding the line at the column's centre.
        const double at = (x + 0.5 + 3000.0) * slope;
        EXPECT_TRUE(y == static_cast<int32_t>(std::floor(at - 1e-3)) || y == static_cast<int32_t>(std::floor(at + 1e-3)))
            << x << ", " << y;
    }
}

// The level-of-detail term of a textured line is q x rho^2 at each end,
// from the unit's own level-of-detail proc with that unit made active for
// the call and the application's active unit back afterwards. Unit 1
// holds a mipmapped 8 x 8 texture; s runs 0 to 1 over a 10-pixel line, so
// rho^2 at the first end is (8 x (1 - 0))^2 / 10^2 = 0.64 and at the
// second (8 x (1 - 1))^2 / 10^2 = 0.
TEST_F(GlLines, TextureLevelOfDetailComesFromTheLinesUnitAtEachEnd) {
    auto activeTexture = reinterpret_cast<void (*)(GLenum)>(icdLookupProc("glActiveTexture"));
    auto multiTexCoord = reinterpret_cast<void (*)(GLenum, GLfloat, GLfloat)>(icdLookupProc("glMultiTexCoord2fARB"));
    ASSERT_NE(activeTexture, nullptr);
    ASSERT_NE(multiTexCoord, nullptr);
    std::vector<uint32_t> texels(64, 0xFFFFFFFFu);
    activeTexture(GL_TEXTURE1);
    for (GLint level = 0, size = 8; size >= 1; ++level, size /= 2)
        glTexImage2D(GL_TEXTURE_2D, level, GL_RGBA8, size, size, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    glEnable(GL_TEXTURE_2D);
    activeTexture(GL_TEXTURE0);
    glBegin(GL_LINES);
    multiTexCoord(GL_TEXTURE1, 0.0f, 0.0f);
    glVertex2f(0.5f, 5.5f);
    multiTexCoord(GL_TEXTURE1, 1.0f, 0.0f);
    glVertex2f(10.5f, 5.5f);
    glEnd();
    NoError();
    const SwLineSetup& line = context()->swr.line;
    const uint32_t lod = kSwValTexture + 5 * 1 + 4;
    ASSERT_TRUE(line.active[lod]);
    EXPECT_NEAR(line.value[lod], 0.64f, 1e-5f) << "first pixel centre on the first end";
    EXPECT_NEAR(line.step[lod], -0.064f, 1e-6f);
    EXPECT_NEAR(line.step[kSwValTexture + 5], 0.1f, 1e-6f) << "s per pixel";
    GLint active = 0;
    glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
    EXPECT_EQ(active, GL_TEXTURE0);
    EXPECT_EQ(context()->textures.lodLine[0], nullptr);
}

// A textured line samples at each pixel's own coordinates: a two-texel
// texture (red, blue), nearest, GL_REPLACE, with s from 0.05 to 1.05 over
// ten pixels, so pixel i samples s = 0.05 + 0.1 i: red for pixels 0-4, blue
// for 5-9. Aliased and antialiased lines, x- and y-major, alike.
TEST_F(GlLines, TexturedLineColoursFollowS) {
    struct Case {
        const char* name;
        bool smooth, yMajor;
    };
    const Case cases[] = {
        {"aliased x-major", false, false},
        {"aliased y-major", false, true},
        {"smooth x-major", true, false},
    };
    const uint8_t texels[] = {255, 0, 0, 255, 0, 0, 255, 255};
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 2, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    glEnable(GL_TEXTURE_2D);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        glClear(GL_COLOR_BUFFER_BIT);
        if (k.smooth) glEnable(GL_LINE_SMOOTH);
        else glDisable(GL_LINE_SMOOTH);
        glColor3f(1, 1, 1);
        glBegin(GL_LINES);
        glTexCoord2f(0.05f, 0.5f);
        if (k.yMajor) glVertex2f(5.5f, 0.5f);
        else glVertex2f(0.5f, 5.5f);
        glTexCoord2f(1.05f, 0.5f);
        if (k.yMajor) glVertex2f(5.5f, 10.5f);
        else glVertex2f(10.5f, 5.5f);
        glEnd();
        NoError();
        for (int32_t i = 0; i < 10; ++i) {
            const uint32_t expected = i < 5 ? 0xFF0000u : 0x0000FFu;
            EXPECT_EQ(k.yMajor ? Pixel(5, i) : Pixel(i, 5), expected) << "pixel " << i;
        }
    }
}

// Fog reaches line fragments, per pixel (GL_NICEST) and by the vertices'
// factors alike: GL_LINEAR with start = end has factor 0, so every pixel
// takes the fog colour. Fog leaves alpha alone: with a fog alpha of 0 the
// line's alpha 0.5 still passes GL_GREATER 0.25.
TEST_F(GlLines, FoggedLineTakesTheFogColourAndKeepsAlpha) {
    const GLenum hints[] = {GL_NICEST, GL_FASTEST};
    const GLfloat fogColour[] = {0.0f, 1.0f, 0.0f, 0.0f};
    glEnable(GL_FOG);
    glFogi(GL_FOG_MODE, GL_LINEAR);
    glFogf(GL_FOG_START, 0.5f);
    glFogf(GL_FOG_END, 0.5f);
    glFogfv(GL_FOG_COLOR, fogColour);
    glEnable(GL_ALPHA_TEST);
    glAlphaFunc(GL_GREATER, 0.25f);
    for (const GLenum hint : hints) {
        SCOPED_TRACE(hint == GL_NICEST ? "GL_NICEST" : "GL_FASTEST");
        glClear(GL_COLOR_BUFFER_BIT);
        glHint(GL_FOG_HINT, hint);
        glColor4f(1, 0, 0, 0.5f);
        Segment(0.5f, 5.5f, 10.5f, 5.5f);
        NoError();
        EXPECT_EQ(Lit(), Row(5, 0, 9));
        for (int32_t x = 0; x < 10; ++x) EXPECT_EQ(Pixel(x, 5), 0x00FF00u) << x;
    }
}

// The fog hint is read when the line chain is built, and glHint alone does
// not rebuild it: a line drawn after only the hint changed fogs as before.
// GL_LINEAR from 0 to 2 at eye distance 0.5 has factor 0.75, so red on a
// green fog is (0.75, 0.25, 0) either way.
TEST_F(GlLines, FogHintChangeAloneKeepsTheChainsFogValue) {
    const GLfloat fogColour[] = {0.0f, 1.0f, 0.0f, 1.0f};
    glEnable(GL_FOG);
    glFogi(GL_FOG_MODE, GL_LINEAR);
    glFogf(GL_FOG_START, 0.0f);
    glFogf(GL_FOG_END, 2.0f);
    glFogfv(GL_FOG_COLOR, fogColour);
    glHint(GL_FOG_HINT, GL_FASTEST);
    glColor3f(1, 0, 0);
    auto segment = [](float y) {
        glBegin(GL_LINES);
        glVertex3f(0.5f, y, -0.5f);
        glVertex3f(10.5f, y, -0.5f);
        glEnd();
    };
    segment(5.5f);
    glHint(GL_FOG_HINT, GL_NICEST);
    segment(8.5f);
    NoError();
    for (int32_t x = 0; x < 10; ++x) {
        const uint32_t before = Pixel(x, 5), after = Pixel(x, 8);
        EXPECT_EQ(after, before) << x;
        EXPECT_NEAR(double(before >> 16), 0.75 * 255, 1.0) << x;
        EXPECT_NEAR(double(before >> 8 & 0xFF), 0.25 * 255, 1.0) << x;
        EXPECT_EQ(before & 0xFF, 0u) << x;
    }
}

// ---- the line chain on raster surfaces ---------------------------------------

namespace {

class LineChain : public ::testing::Test {
protected:
    static void UseLines(RasterContext& r) {
        r->backend.pickLineProcs = &swPickLineProcs;
        r.Validate();
    }
    static void Line(RasterContext& r, float x0, float y0, float x1, float y1, float z = 0.5f, float alpha = 1.0f) {
        SwVertex a = RasterContext::Vertex(x0, y0, z, 1, 1, 1, alpha);
        SwVertex b = RasterContext::Vertex(x1, y1, z, 1, 1, 1, alpha);
        a.faceColor = a.color;
        b.faceColor = b.color;
        ASSERT_NE(r->sw.lineProc, nullptr);
        r->sw.lineProc(r.get(), &a, &b);
    }
};

}  // namespace

// A line longer than the span arrays on a 4096-wide surface (4097 pixels
// per antialiased run): handed over in pieces, every pixel of the row is
// drawn exactly once, aliased (centre to centre past the last column) and
// antialiased (edge to edge).
TEST_F(LineChain, FullWidthLineOn4096WideSurfaceDrawsEachPixelOnce) {
    for (const bool smooth : {false, true}) {
        SCOPED_TRACE(smooth ? "smooth" : "aliased");
        SurfaceShape shape;
        shape.width = 4096;
        shape.height = 4;
        shape.separateStencil = true;
        RasterContext r(shape);
        r.StencilCounting();
        if (smooth) r.Enable(kEnableLineSmooth);
        UseLines(r);
        if (smooth) Line(r, 0.0f, 1.5f, 4096.0f, 1.5f);
        else Line(r, 0.5f, 1.5f, 4096.5f, 1.5f);
        int32_t once = 0, other = 0;
        for (int32_t j = 0; j < 4; ++j)
            for (int32_t i = 0; i < 4096; ++i) {
                const uint8_t s = r.Stencil(i, j);
                if (j == 1 && s == 1) ++once;
                else if (s != 0) ++other;
            }
        EXPECT_EQ(once, 4096);
        EXPECT_EQ(other, 0);
    }
}

// Window coordinates far below zero (a viewport placed left of and below
// the drawable's origin): the rounding and the minor fraction hold there
// too, so a 45-degree line through pixel centres lights the diagonal
// pixels of the window, each once, and a horizontal one only its row.
TEST_F(LineChain, NegativeWindowCoordinatesLightOnlyTheClipBox) {
    struct Case {
        const char* name;
        float x0, y0, x1, y1;  // relative to the window's origin
        bool diagonal;
    };
    const float far = -3000.0f - hlxtest::kBias;  // window coordinate -3000
    const Case cases[] = {
        {"horizontal", far + 0.5f, 2.5f, 10.5f, 2.5f, false},
        {"45 degrees", far + 0.5f, far + 0.5f, 16.5f, 16.5f, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        SurfaceShape shape;
        shape.separateStencil = true;
        RasterContext r(shape);
        r.StencilCounting();
        UseLines(r);
        Line(r, k.x0, k.y0, k.x1, k.y1);
        for (int32_t j = 0; j < 16; ++j)
            for (int32_t i = 0; i < 16; ++i) {
                const bool on = k.diagonal ? i == j : j == 2 && i < 10;
                EXPECT_EQ(r.Stencil(i, j), on ? 1 : 0) << i << ", " << j;
            }
    }
}

// Aliased lines test depth and stencil before the alpha test: a line
// whose alpha fails still writes its depth and stencil.
TEST_F(LineChain, AliasedLinesTestDepthAndStencilBeforeAlpha) {
    SurfaceShape shape;
    shape.depthBits = 24;  // stencil in byte 3
    RasterContext r(shape);
    r.FillDepth(0x00FFFFFF);
    r.StencilCounting();
    r.Enable(kEnableDepthTest);
    r->gl.depthFunction = GL_LESS;
    r->gl.depthMask = 1;
    r.Enable(kEnableAlphaTest);
    r->gl.alphaFunction = GL_GREATER;
    r->gl.alphaReference = 0.5f;
    UseLines(r);
    Line(r, 0.5f, 3.5f, 8.5f, 3.5f, 0.25f, 0.25f);
    for (int32_t i = 0; i < 8; ++i) {
        EXPECT_EQ(r.Color(i, 3), 0u) << i;
        EXPECT_EQ(r.Stencil(i, 3), 1) << i;
        EXPECT_EQ(r.Depth(i, 3) & 0xFFFFFF, 0x3FFFFFu) << i;  // 0.25 of the 24-bit range
    }
}

// Depth and stencil along the line: a pixel failing depth takes the
// depth-fail operation and is not drawn, one passing takes the depth-pass
// operation; without depth every pixel takes depth-pass.
TEST_F(LineChain, StencilOperationsFollowTheDepthResult) {
    for (const bool depth : {true, false}) {
        SCOPED_TRACE(depth ? "depth on" : "depth off");
        SurfaceShape shape;
        shape.depthBits = 24;
        RasterContext r(shape);
        r.FillDepth(0x00FFFFFF);
        for (int32_t i = 0; i < 4; ++i) {
            uint32_t near = 0;  // depth 0, stencil 0
            std::memcpy(r.depth_.address + (3 * r.depth_.pitchPixels + i) * 4, &near, 4);
        }
        r.Enable(kEnableStencilTest);
        r->gl.stencil[0] = GcStencilFace{GL_ALWAYS, 7, 0xFF, 0xFF, GL_KEEP, GL_REPLACE, GL_INCR};
        if (depth) r.Enable(kEnableDepthTest);
        r->gl.depthFunction = GL_LESS;
        r->gl.depthMask = 1;
        UseLines(r);
        Line(r, 0.5f, 3.5f, 8.5f, 3.5f);
        for (int32_t i = 0; i < 8; ++i) {
            const bool hidden = depth && i < 4;
            EXPECT_EQ(r.Stencil(i, 3), hidden ? 7 : 1) << i;
            EXPECT_EQ(r.Color(i, 3) & 0xFFFFFF, hidden ? 0u : 0xFFFFFFu) << i;
        }
    }
}

// A write-masked colour buffer takes the general store even where a fast
// store exists (16-bit RGB): the masked component keeps what the buffer held.
TEST_F(LineChain, MaskedColourBufferKeepsItsMaskedBits) {
    SurfaceShape shape;
    shape.colorBits = 16;
    RasterContext r(shape);
    r.FillColor(0x07E0);  // green
    r->gl.colorMask[1] = 0;
    UseLines(r);
    Line(r, 0.5f, 2.5f, 6.5f, 2.5f);
    for (int32_t i = 0; i < 6; ++i) EXPECT_EQ(r.Color(i, 2), 0xFFFFu) << i;
    EXPECT_EQ(r.Color(6, 2), 0x07E0u);
}

// A wide stippled line into both colour buffers: every run of the line,
// in each buffer, takes the same stipple positions. Three 12-pixel runs with
// the pattern 0x00FF light pixels 0-7 of each of their rows, front and back.
TEST_F(LineChain, WideStippledLineIntoBothBuffersSharesThePattern) {
    SurfaceShape shape;
    shape.doubleBuffer = true;
    RasterContext r(shape);
    r->drawBuffer = GL_FRONT_AND_BACK;
    r.Enable(kEnableLineStipple);
    r->gl.line.stipplePattern = 0x00FF;
    r->gl.line.stippleRepeat = 1;
    r->gl.line.width = 3.0f;
    UseLines(r);
    ASSERT_TRUE(r->swr.bothBuffers);
    r->sw.lineStippleRestart = 0;
    Line(r, 0.5f, 5.5f, 12.5f, 5.5f);
    for (const bool back : {false, true})
        for (int32_t j = 3; j <= 7; ++j)
            for (int32_t i = 0; i < 14; ++i) {
                const bool on = j >= 4 && j <= 6 && i < 8;
                EXPECT_EQ(r.Color(i, j, back) & 0xFFFFFF, on ? 0xFFFFFFu : 0u)
                    << (back ? "back " : "front ") << i << ", " << j;
            }
}

// A flat-shaded antialiased line in colour index into an 8-bit buffer: the
// coverage sets each pixel's low four bits, so a pixel the line covers fully
// stores 15 there and one it covers by half less, over the same upper bits.
TEST_F(LineChain, SmoothColourIndexLineKeepsEachPixelsCoverage) {
    SurfaceShape shape;
    shape.width = 32;
    shape.height = 32;
    shape.colorBits = 8;
    RasterContext r(shape);
    r->formatRecord.rgbaMode = 0;
    r->gl.shadeModel = GL_FLAT;
    r.Enable(kEnableLineSmooth);
    UseLines(r);
    auto line = [&](float x0, float y0, float x1, float y1) {
        SwVertex a = RasterContext::Vertex(x0, y0, 0.5f, 32, 0, 0, 1);
        SwVertex b = RasterContext::Vertex(x1, y1, 0.5f, 32, 0, 0, 1);
        a.faceColor = a.color;
        b.faceColor = b.color;
        ASSERT_NE(r->sw.lineProc, nullptr);
        r->sw.lineProc(r.get(), &a, &b);
    };
    line(2.5f, 5.5f, 12.5f, 5.5f);    // on row 5's centres
    line(2.5f, 20.0f, 12.5f, 20.0f);  // between rows 19 and 20
    const uint32_t upper = r.Color(7, 5) & 0xF0u;
    EXPECT_NE(upper, 0u);
    for (int32_t x = 3; x <= 11; ++x) {
        EXPECT_EQ(r.Color(x, 5), upper | 15u) << "fully covered, " << x;
        for (const int32_t y : {19, 20}) {
            EXPECT_EQ(r.Color(x, y) & 0xF0u, upper) << x << ", " << y;
            EXPECT_GT(r.Color(x, y) & 0x0Fu, 0u) << "half covered, " << x << ", " << y;
            EXPECT_LT(r.Color(x, y) & 0x0Fu, 15u) << "half covered, " << x << ", " << y;
        }
    }
}
