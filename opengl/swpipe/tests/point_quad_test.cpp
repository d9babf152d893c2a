// Points drawn as quads (the private point-quad mode): the quad each point
// becomes, seen through feedback; near/far and side clipping; the 48-vertex
// flush; glEnd's restoring of the glVertex cells and the GL_QUADS procs; the
// corners' eye position, fog and lit colour; and the smooth discs on a
// 32 bpp host surface against 16-sample counts worked out here.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <set>
#include <utility>
#include <vector>

#include "include/gl_kvl.h"
#include "opengl/core/primitive_state.h"
#include "opengl/core/viewport.h"
#include "opengl/dispatch/cell.h"
#include "opengl/shell/glcontext.h"
#include "opengl/shell/proc_address.h"
#include "opengl/swpipe/point.h"
#include "opengl/swpipe/point_quad.h"
#include "opengl/swpipe/tests/host_surface_fixture.h"

namespace {

using hlxtest::Drawn;
using hlxtest::HostPathTest;
using hlxtest::HostSurfaceTest;

constexpr GLenum kPointSpriteNv = 0x8861;
constexpr GLenum kCoordReplaceNv = 0x8862;

void QuadMode(bool on) {
    auto parameter = reinterpret_cast<void(APIENTRY*)(GLenum, const GLfloat*)>(icdLookupProc("glPointParameterfvEXT"));
    ASSERT_NE(parameter, nullptr);
    const GLfloat v = static_cast<GLfloat>(on ? GL_POINT_QUAD_MODE_ON_KVL : GL_POINT_QUAD_MODE_OFF_KVL);
    parameter(GL_POINT_QUAD_MODE_KVL, &v);
    ASSERT_EQ(glGetError(), 0u);
}

// One vertex of a feedback polygon record.
struct FbVertex {
    std::vector<float> f;
};

class PointQuads : public HostPathTest {
protected:
    void SetUp() override {
        HostPathTest::SetUp();
        ASSERT_TRUE(StartHost());
        Grid();
        QuadMode(true);
    }
    // The vertices of every polygon record `draw` feeds back in `type`
    // (`floats` per vertex).
    template <typename F>
    std::vector<std::vector<FbVertex>> Polygons(GLenum type, size_t floats, F draw) {
        std::vector<float> buffer(1024, -7.0f);
        glFeedbackBuffer(static_cast<GLsizei>(buffer.size()), type, buffer.data());
        glRenderMode(GL_FEEDBACK);
        draw();
        const GLint n = glRenderMode(GL_RENDER);
        EXPECT_GE(n, 0);
        std::vector<std::vector<FbVertex>> polygons;
        for (GLint i = 0; i < n;) {
            EXPECT_EQ(buffer[i], static_cast<float>(GL_POLYGON_TOKEN)) << i;
            if (buffer[i] != static_cast<float>(GL_POLYGON_TOKEN)) break;
            const int count = static_cast<int>(buffer[i + 1]);
            i += 2;
            std::vector<FbVertex> p;
            for (int k = 0; k < count; ++k, i += static_cast<GLint>(floats))
                p.push_back({std::vector<float>(buffer.begin() + i, buffer.begin() + i + static_cast<GLint>(floats))});
            polygons.push_back(p);
        }
        return polygons;
    }
    static void Point(float x, float y, float z = 0.0f) {
        glBegin(GL_POINTS);
        glVertex3f(x, y, z);
        glEnd();
    }
};

// A point of size 4 at the centre of the 128 x 128 grid (window 64, 64) is
// the square 62..66 both ways, two triangles; with sprites on, the corners
// carry s, t from (0, 0) at the lower left to (1, 1) at the upper right.
TEST_F(PointQuads, SizeFourIsAFourPixelSquareWithSpriteCoordinates) {
    glPointSize(4.0f);
    glEnable(kPointSpriteNv);
    glTexEnvi(kPointSpriteNv, kCoordReplaceNv, GL_TRUE);
    glColor4f(0.25f, 0.5f, 0.75f, 1.0f);
    const auto polygons = Polygons(GL_4D_COLOR_TEXTURE, 12, [] { Point(0.0f, 0.0f); });
    ASSERT_EQ(polygons.size(), 2u);
    std::set<std::pair<int, int>> corners;
    for (const auto& p : polygons) {
        ASSERT_EQ(p.size(), 3u);
        for (const FbVertex& v : p) {
            const float x = v.f[0], y = v.f[1];
            EXPECT_TRUE((x == 62.0f || x == 66.0f) && (y == 62.0f || y == 66.0f)) << x << ", " << y;
            EXPECT_EQ(v.f[8], (x - 62.0f) / 4.0f) << "s at " << x << ", " << y;
            EXPECT_EQ(v.f[9], (y - 62.0f) / 4.0f) << "t at " << x << ", " << y;
            EXPECT_NEAR(v.f[4], 0.25f, 1e-6f);
            EXPECT_NEAR(v.f[6], 0.75f, 1e-6f);
            corners.insert({static_cast<int>(x), static_cast<int>(y)});
        }
    }
    EXPECT_EQ(corners.size(), 4u);
}

// A centre beyond the far plane drops the whole point; a point of size 4
// whose centre lies one pixel right of the left edge is clipped as a quad:
// what is fed back runs from x = 0 to x = 3.
TEST_F(PointQuads, NearFarDropsThePointAndSidePlanesClipTheQuad) {
    glPointSize(4.0f);
    EXPECT_TRUE(Polygons(GL_3D, 3, [] { Point(0.0f, 0.0f, 1.5f); }).empty()) << "beyond the far plane";
    EXPECT_TRUE(Polygons(GL_3D, 3, [] { Point(0.0f, 0.0f, -1.5f); }).empty()) << "before the near plane";
    const auto polygons = Polygons(GL_3D, 3, [] { Point(GridX(1), 0.0f); });
    ASSERT_FALSE(polygons.empty());
    float least = 1e9f, most = -1e9f;
    for (const auto& p : polygons)
        for (const FbVertex& v : p) {
            least = std::min(least, v.f[0]);
            most = std::max(most, v.f[0]);
            EXPECT_TRUE(v.f[1] >= 62.0f && v.f[1] <= 66.0f) << v.f[1];
        }
    EXPECT_EQ(least, 0.0f);
    EXPECT_EQ(most, 3.0f);
}

// 13 points are 52 corners: the group flushes once at 48 (12 whole quads)
// and glEnd draws the 13th; every triangle's corners belong to one point.
TEST_F(PointQuads, ThirteenPointsCrossTheFlushAndStayWhole) {
    glPointSize(2.0f);
    glBegin(GL_POINTS);
    for (int i = 0; i < 13; ++i) glVertex2f(GridX(4 + 8 * i), 0.0f);
    const SwVertexBatch& b = context()->sw.batch;
    EXPECT_EQ(b.vertexCount, 4u) << "one flush, the 13th quad held";
    EXPECT_EQ(drawn().size(), 24u);
    glEnd();
    ASSERT_EQ(drawn().size(), 26u);
    std::vector<int> perPoint(13, 0);
    for (const Drawn& t : drawn()) {
        ASSERT_EQ(t.kind, Drawn::kTriangle);
        const int point = static_cast<int>(std::lround((t.v[0].x - context()->view.viewportCenter[0] + 64.0f - 4.0f) / 8.0f));
        ASSERT_GE(point, 0);
        ASSERT_LT(point, 13);
        ++perPoint[point];
        const float centre = context()->view.viewportCenter[0] - 64.0f + 4.0f + 8.0f * static_cast<float>(point);
        for (const auto& v : t.v) EXPECT_EQ(std::fabs(v.x - centre), 1.0f) << "point " << point;
    }
    for (int i = 0; i < 13; ++i) EXPECT_EQ(perPoint[i], 2) << i;
}

// glBegin(GL_POINTS) puts the point-quad entries in the glVertex cells and,
// with smoothing on, the smooth quad proc in both GL_QUADS procs; glEnd
// puts back what was there before glBegin.
TEST_F(PointQuads, GlEndRestoresTheVertexCellsAndTheQuadProcs) {
    glEnable(GL_POINT_SMOOTH);
    glBegin(GL_LINES);  // validates
    glEnd();
    GLContext* c = context();
    const DispatchTable& t = c->immediateTable;
    const DispatchProc cells[3] = {t.cells[kSlot_Vertex2fv], t.cells[kSlot_Vertex3fv], t.cells[kSlot_Vertex4fv]};
    const SwVertexBatch& b = c->sw.batch;
    const SwBatchProc* tables[2] = {b.sequentialTable[0], b.sequentialTable[1]};
    glBegin(GL_POINTS);
    EXPECT_EQ(b.mode, static_cast<uint32_t>(GL_QUADS));
    EXPECT_EQ(t.cells[kSlot_Vertex2fv], dispCell(&swVertex2fvPointQuad));
    EXPECT_EQ(t.cells[kSlot_Vertex3fv], dispCell(&swVertex3fvPointQuad));
    EXPECT_EQ(t.cells[kSlot_Vertex4fv], dispCell(&swVertex4fvPointQuad));
    for (int k = 0; k < 2; ++k) {
        EXPECT_EQ(b.sequentialTable[k][GL_QUADS], &swPointQuadSmooth) << k;
        EXPECT_EQ(b.sequentialTable[k][GL_TRIANGLES], tables[k][GL_TRIANGLES]) << k;
    }
    glVertex2f(0.0f, 0.0f);
    glEnd();
    EXPECT_EQ(t.cells[kSlot_Vertex2fv], cells[0]);
    EXPECT_EQ(t.cells[kSlot_Vertex3fv], cells[1]);
    EXPECT_EQ(t.cells[kSlot_Vertex4fv], cells[2]);
    for (int k = 0; k < 2; ++k) EXPECT_EQ(b.sequentialTable[k], tables[k]) << k;
    EXPECT_EQ(c->gl.point.flags & kPointFlagQuadActive, 0u);
    EXPECT_EQ(glGetError(), 0u);
}

// Lighting and fog from the fragment depth: every corner carries the
// centre's eye position (z = -0.5), its fog factor ((2 - 0.5) / 2 with
// GL_LINEAR from 0 to 2) and its lit colour (0.2 x 0.2 ambient + 0.8
// diffuse for the normal facing light 0).
TEST_F(PointQuads, CornersAreFoggedAndLitAsTheCentre) {
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
    glEnable(GL_FOG);
    glFogi(GL_FOG_MODE, GL_LINEAR);
    glFogf(GL_FOG_START, 0.0f);
    glFogf(GL_FOG_END, 2.0f);
    glPointSize(2.0f);
    glNormal3f(0, 0, 1);
    Point(0.0f, 0.0f, -0.5f);
    ASSERT_EQ(drawn().size(), 2u);
    const float range = context()->limits.framebufferColorRange[0];
    for (const Drawn& t : drawn()) {
        for (const SwVertex* v : t.vertices) {
            EXPECT_FLOAT_EQ(v->eye[2], -0.5f);
            EXPECT_FLOAT_EQ(v->fog, 0.75f);
            EXPECT_NEAR(v->color[0] / range, 0.84f, 1e-3f);
        }
    }
}

// Replaced coordinates are not transformed by the texture matrix: with a
// scale of 2 the corners still carry s, t from 0 to 1.
TEST_F(PointQuads, SpriteCoordinatesBypassTheTextureMatrix) {
    glPointSize(4.0f);
    glEnable(kPointSpriteNv);
    glTexEnvi(kPointSpriteNv, kCoordReplaceNv, GL_TRUE);
    glMatrixMode(GL_TEXTURE);
    glScalef(2.0f, 2.0f, 1.0f);
    glMatrixMode(GL_MODELVIEW);
    const auto polygons = Polygons(GL_4D_COLOR_TEXTURE, 12, [] { Point(0.0f, 0.0f); });
    glMatrixMode(GL_TEXTURE);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    ASSERT_EQ(polygons.size(), 2u);
    for (const auto& p : polygons)
        for (const FbVertex& v : p) {
            const float x = v.f[0], y = v.f[1];
            EXPECT_EQ(v.f[8], (x - 62.0f) / 4.0f) << "s at " << x << ", " << y;
            EXPECT_EQ(v.f[9], (y - 62.0f) / 4.0f) << "t at " << x << ", " << y;
        }
}

// Smooth discs on the host surface, blended as alpha x white over black:
// each pixel shows 255 x the share of its 16 samples (i + 0.125 + 0.25a,
// j + 0.125 + 0.25b) within S / 2 of the centre. The second row's left
// corners lie outside the left plane, so the walk starts from the lower
// right corner; the pixels left of the window are not drawn.
class SmoothPointQuads : public HostSurfaceTest {
protected:
    void SetUp() override {
        HostSurfaceTest::SetUp();
        QuadMode(true);
        glEnable(GL_POINT_SMOOTH);
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ZERO);
        glColor4f(1, 1, 1, 1);
    }
    static int Samples(int i, int j, float cx, float cy, float size) {
        const double r = size / 2.0;
        int n = 0;
        for (int a = 0; a < 4; ++a)
            for (int b = 0; b < 4; ++b) {
                const double dx = i + 0.125 + 0.25 * a - cx, dy = j + 0.125 + 0.25 * b - cy;
                n += dx * dx + dy * dy <= r * r;
            }
        return n;
    }
    // The pixels around (x, y) show the disc's 16-sample counts, and nothing
    // else is lit.
    void ExpectDisc(float x, float y, float size) {
        int lit = 0;
        for (int j = static_cast<int>(y) - 8; j < static_cast<int>(y) + 8; ++j) {
            for (int i = std::max(0, static_cast<int>(x) - 8); i < static_cast<int>(x) + 8; ++i) {
                const int n = Samples(i, j, x, y, size);
                const int red = static_cast<int>((Pixel(i, j) >> 16) & 0xFF);
                EXPECT_NEAR(red, 255.0 * n / 16.0, 1.0) << i << ", " << j << ": " << n << " samples";
                lit += n > 0;
            }
        }
        EXPECT_GT(lit, 0);
        EXPECT_EQ(static_cast<size_t>(lit), Lit().size()) << "nothing outside the disc";
    }
};

TEST_F(SmoothPointQuads, CoverageMatchesSixteenSampleCounts) {
    struct Row {
        const char* name;
        float x, y, size;
    };
    const Row rows[] = {
        {"whole square", 20.0f, 30.0f, 4.0f},
        {"larger square", 40.0f, 50.0f, 6.0f},
        {"left corners outside the left plane", 1.0f, 30.0f, 4.0f},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        glClear(GL_COLOR_BUFFER_BIT);
        glPointSize(r.size);
        glBegin(GL_POINTS);
        glVertex2f(r.x, r.y);
        glEnd();
        EXPECT_EQ(glGetError(), 0u);
        int lit = 0;
        for (int j = static_cast<int>(r.y) - 8; j < static_cast<int>(r.y) + 8; ++j) {
            for (int i = std::max(0, static_cast<int>(r.x) - 8); i < static_cast<int>(r.x) + 8; ++i) {
                const int n = Samples(i, j, r.x, r.y, r.size);
                const int red = static_cast<int>((Pixel(i, j) >> 16) & 0xFF);
                EXPECT_NEAR(red, 255.0 * n / 16.0, 1.0) << i << ", " << j << ": " << n << " samples";
                lit += n > 0;
            }
        }
        EXPECT_GT(lit, 0);
        EXPECT_EQ(static_cast<size_t>(lit), Lit().size()) << "nothing outside the disc";
    }
}

// A square larger than the viewport on every side has all four corners
// outside some plane and none to start the walk from: nothing is drawn.
TEST_F(SmoothPointQuads, SquareWithoutAStartCornerDrawsNothing) {
    glViewport(40, 40, 8, 8);
    glPointSize(32.0f);
    glBegin(GL_POINTS);
    glVertex2f(static_cast<float>(width_) / 2.0f, static_cast<float>(height_) / 2.0f);
    glEnd();
    EXPECT_EQ(glGetError(), 0u);
    EXPECT_TRUE(Lit().empty());
}

// A point on the right plane at w = 3.4e38: its right corners' clip x
// overflows to infinity, and so would the width of the walk. The draw
// returns promptly and nothing lands outside the scissor box.
TEST_F(SmoothPointQuads, OverflowedCornerReturnsPromptlyInsideTheBox) {
    glViewport(0, 0, 640, 480);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glEnable(GL_SCISSOR_TEST);
    glScissor(600, 200, 40, 80);
    glPointSize(1.0f);
    const auto start = std::chrono::steady_clock::now();
    glBegin(GL_POINTS);
    glVertex4f(3.4e38f, 0.0f, 0.0f, 3.4e38f);
    glEnd();
    glFinish();
    const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(seconds, 5.0);
    EXPECT_EQ(glGetError(), 0u);
    for (const auto& [x, y] : Lit()) EXPECT_TRUE(x >= 600 && x < 640 && y >= 200 && y < 280) << x << ", " << y;
}

// The mode switched on after a draw with smoothing already on (the switch
// itself marks no validation): the next GL_POINTS still draws discs, not
// aliased squares.
TEST_F(SmoothPointQuads, ModeSwitchedOnAfterASmoothDrawStillDrawsDiscs) {
    QuadMode(false);
    glPointSize(4.0f);
    glBegin(GL_POINTS);
    glVertex2f(60.0f, 60.0f);
    glEnd();
    glClear(GL_COLOR_BUFFER_BIT);
    QuadMode(true);
    glBegin(GL_POINTS);
    glVertex2f(20.0f, 30.0f);
    glEnd();
    EXPECT_EQ(glGetError(), 0u);
    ExpectDisc(20.0f, 30.0f, 4.0f);
}

// Sprites on smooth quads with a 2 x 2 texture (red, green along the bottom
// row, blue, white along the top): as on the corners of the plain quad, s
// and t run from (0, 0) at the lower left to (1, 1) at the upper right, so
// the quadrants show the texels where they lie in the texture, also on a
// drawable whose rows run down and also when the square is clipped at an
// edge of the window and the walk starts from another corner.
class SpritePointQuads : public SmoothPointQuads {
protected:
    void SetUp() override {
        SmoothPointQuads::SetUp();
        const uint8_t texels[] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
        glEnable(GL_TEXTURE_2D);
        glTexEnvi(kPointSpriteNv, kCoordReplaceNv, GL_TRUE);
        glPointSize(8.0f);
    }
    // The fully covered pixels one step inside each quadrant of the size 8
    // square centred on (x, y), as lower left, lower right, upper left, upper
    // right; pixels off the window are left out.
    void ExpectQuadrants(int x, int y, const uint32_t (&colors)[4]) {
        const int at[4][2] = {{x - 1, y - 2}, {x + 1, y - 2}, {x - 1, y + 1}, {x + 1, y + 1}};
        for (int k = 0; k < 4; ++k) {
            if (at[k][0] < 0 || at[k][1] < 0 || at[k][0] >= width_ || at[k][1] >= height_) continue;
            EXPECT_EQ(Pixel(at[k][0], at[k][1]), colors[k]) << "quadrant " << k << " at " << at[k][0] << ", " << at[k][1];
        }
    }
    static void Point(int x, int y) {
        glBegin(GL_POINTS);
        glVertex2f(static_cast<float>(x), static_cast<float>(y));
        glEnd();
    }
};

TEST_F(SpritePointQuads, QuadrantsLieAsOnThePlainQuad) {
    ASSERT_TRUE(gcDrawableFlipped(context())) << "a window drawable, rows running down";
    glEnable(kPointSpriteNv);
    struct Row {
        const char* name;
        int x, y;
    };
    const Row rows[] = {
        {"whole square", 20, 30},
        {"clipped at the left edge", 2, 30},
        {"clipped at the bottom edge", 40, 2},
        {"clipped at the top edge", 40, height_ - 2},
    };
    const uint32_t texels[4] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        glClear(GL_COLOR_BUFFER_BIT);
        Point(r.x, r.y);
        EXPECT_EQ(glGetError(), 0u);
        ExpectQuadrants(r.x, r.y, texels);
    }
}

// Coordinate replacement on but sprites off: the point is textured at the
// vertex's own coordinates (the white texel) all over.
TEST_F(SpritePointQuads, ReplacementWithSpritesOffKeepsTheVertexCoordinates) {
    glTexCoord2f(0.75f, 0.75f);
    Point(20, 30);
    EXPECT_EQ(glGetError(), 0u);
    const uint32_t white[4] = {0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF};
    ExpectQuadrants(20, 30, white);
}

}  // namespace
