// Polygon clipping: the fan a crossing triangle becomes, its exact window
// positions, the outline flags, shared edges meeting at one point, and the
// attributes the new vertices carry (up to eight texture units).
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "opengl/core/enables.h"
#include "opengl/swpipe/clip.h"
#include "opengl/swpipe/swpipe.h"
#include "opengl/swpipe/tests/host_path_fixture.h"
#include "opengl/textures/textures.h"

namespace {

using hlxtest::Drawn;

struct Point2 {
    float x, y;
    bool operator==(const Point2&) const = default;
};

class Clipping : public hlxtest::HostPathTest {
protected:
    void SetUp() override {
        HostPathTest::SetUp();
        ASSERT_TRUE(StartHost());
        glViewport(0, 0, 100, 100);
        glBegin(GL_POINTS);
        glEnd();  // validated
        Record();
        ClipTriangles();
    }
    void TearDown() override {
        TearDownUnits();
        HostPathTest::TearDown();
    }
    // Unit `unit` samples a complete 2D texture, or with `complete` false
    // has GL_TEXTURE_2D on over a texture without images.
    void Sample2D(uint32_t unit, bool complete) {
        GLContext* c = context();
        TexObject& t = objects_[unit];
        t = TexObject{};
        t.params.minFilter = GL_NEAREST;
        t.baseComplete = t.mipmapComplete = complete ? 1 : 0;
        t.targetKind = kTexTarget2D;
        sampled_.push_back({unit, c->textures.units[unit].bound[kTexTarget2D]});
        c->textures.units[unit].bound[kTexTarget2D] = &t;
        c->gl.en.textureEnables[unit] = kTexEnable2D;
    }
    struct Sampled {
        uint32_t unit;
        TexObject* was;
    };
    std::vector<Sampled> sampled_;
    void TearDownUnits() {
        for (const Sampled& u : sampled_) {
            context()->textures.units[u.unit].bound[kTexTarget2D] = u.was;
            context()->gl.en.textureEnables[u.unit] = 0;
            texResolveUnitTexture(context(), u.unit);
        }
        sampled_.clear();
    }
    TexObject objects_[kGcMaxTextureUnits]{};
    // Window position relative to the viewport's lower left corner, with y
    // up whichever way the drawable stores rows.
    Point2 At(const hlxtest::DrawnVertex& v) {
        const ViewportState& vp = context()->view;
        return {(v.x - vp.viewportCenter[0]) * (50.0f / vp.viewportScale[0]) + 50.0f,
                (v.y - vp.viewportCenter[1]) * (50.0f / vp.viewportScale[1]) + 50.0f};
    }
    std::vector<std::vector<Point2>> Triangles() {
        std::vector<std::vector<Point2>> out;
        for (const Drawn& d : drawn()) {
            EXPECT_EQ(d.kind, Drawn::kTriangle);
            out.push_back({At(d.v[0]), At(d.v[1]), At(d.v[2])});
        }
        return out;
    }
    void Triangle(float x0, float y0, float x1, float y1, float x2, float y2) {
        glBegin(GL_TRIANGLES);
        glVertex2f(x0, y0);
        glVertex2f(x1, y1);
        glVertex2f(x2, y2);
        glEnd();
    }
};

}  // namespace

// Cut by x = -w, the triangle becomes a quadrilateral drawn as a fan of two.
TEST_F(Clipping, ACrossingTriangleBecomesAnExactFan) {
    Triangle(-3, 0, 1, -1, 1, 1);
    const std::vector<std::vector<Point2>> expected = {
        {{0, 75}, {0, 25}, {100, 0}},
        {{0, 75}, {100, 0}, {100, 100}},
    };
    EXPECT_EQ(Triangles(), expected);
}

// The new edge along the plane takes the flag of the edge it cuts; the
// fan's inner edge is hidden; every flag is put back afterwards.
TEST_F(Clipping, TheFanKeepsThePolygonsOutline) {
    glBegin(GL_TRIANGLES);
    glVertex2f(-3, 0);
    glVertex2f(1, -1);
    glEdgeFlag(GL_FALSE);
    glVertex2f(1, 1);  // its edge back to (-3, 0) is cut by the plane
    glEdgeFlag(GL_TRUE);
    glEnd();
    ASSERT_EQ(drawn().size(), 2u);
    // Fan (N1, N2, B), (N1, B, C): N1 starts the plane edge (C's flag, off),
    // N2 starts the cut edge N2-B (A's flag, on), B-C keeps B's flag.
    const auto& first = drawn()[0].v;
    const auto& second = drawn()[1].v;
    EXPECT_FALSE(first[0].edge) << "N1-N2 lies on the plane, cut from the flagged-off edge C-A";
    EXPECT_TRUE(first[1].edge) << "N2-B: part of A-B";
    EXPECT_FALSE(first[2].edge) << "B-N1: inside the polygon";
    EXPECT_FALSE(second[0].edge) << "N1-B: inside the polygon";
    EXPECT_TRUE(second[1].edge) << "B-C";
    EXPECT_FALSE(second[2].edge) << "C-N1: part of C-A, flagged off";
    for (const Drawn& d : drawn())
        for (const SwVertex* v : d.vertices)
            if (v == &context()->sw.batch.vertices[1]) {
                EXPECT_TRUE(v->flags & kSwFlagEdge);
            }
}

// Both triangles that share an edge crossing the plane meet it at the same
// point, whichever way round they list it.
TEST_F(Clipping, SharedEdgesMeetThePlaneAtOnePoint) {
    Triangle(-3, 0, 1, -1, 1, 1);
    const Point2 onFirst = Triangles()[0][0];
    drawn().clear();
    Triangle(1, 1, -3, 0, -3, 2);  // the edge (1, 1)-(-3, 0) the other way round
    bool found = false;
    for (const auto& t : Triangles())
        for (const Point2& p : t) found = found || (p.x == onFirst.x && p.y == onFirst.y);
    EXPECT_TRUE(found) << "(" << onFirst.x << ", " << onFirst.y << ")";
}

// Cut on both sides, the triangle still draws inside the viewport; every
// fan triangle keeps the clipped triangle's provoking vertex.
TEST_F(Clipping, BothSidesCutAndTheProvokingVertexStays) {
    Triangle(-3, -0.5f, 3, -0.5f, 0, 0.5f);
    ASSERT_GE(drawn().size(), 2u);
    for (const auto& t : Triangles())
        for (const Point2& p : t) {
            EXPECT_GE(p.x, 0.0f);
            EXPECT_LE(p.x, 100.0f);
        }
    const SwVertex* provoking = &context()->sw.batch.vertices[2];
    for (const Drawn& d : drawn()) EXPECT_EQ(d.provoking, provoking);
}

// Flat shading takes the provoking (last) vertex's colour in every piece of
// a clipped triangle: where the plane cuts that vertex away, and where a
// fan piece leaves it out. The colour a piece shows is its provoking
// vertex's when it holds it, else its last vertex's.
TEST_F(Clipping, FlatPiecesKeepTheProvokingColour) {
    struct Row {
        const char* name;
        float xy[3][2];
    };
    const Row kRows[] = {
        {"provoking vertex cut away", {{1, -1}, {1, 1}, {-3, 0}}},
        {"first piece without it", {{-3, 0}, {1, -1}, {1, 1}}},
    };
    const float colours[3][3] = {{1, 0, 0}, {0, 0, 1}, {0, 1, 0}};
    glShadeModel(GL_FLAT);
    for (const Row& r : kRows) {
        SCOPED_TRACE(r.name);
        drawn().clear();
        glBegin(GL_TRIANGLES);
        for (int i = 0; i < 3; ++i) {
            glColor3fv(colours[i]);
            glVertex2fv(r.xy[i]);
        }
        glEnd();
        ASSERT_EQ(drawn().size(), 2u);
        for (const Drawn& d : drawn()) {
            const bool holds = d.provoking == d.vertices[0] || d.provoking == d.vertices[1] || d.provoking == d.vertices[2];
            const SwVertex* shown = holds ? d.provoking : d.vertices[2];
            EXPECT_EQ(shown->color[0], 0.0f);
            EXPECT_EQ(shown->color[1], 1.0f);
            EXPECT_EQ(shown->color[2], 0.0f);
        }
    }
    glShadeModel(GL_SMOOTH);
}

// With no clip bit the list is drawn as given, without completion.
TEST_F(Clipping, NoClipBitsDrawsTheListUnchanged) {
    SwVertex v[3] = {};
    SwVertex* list[3] = {&v[0], &v[1], &v[2]};
    swClipPolygonPlanes(context(), list, 3, 0x1000);
    ASSERT_EQ(drawn().size(), 1u);
    EXPECT_EQ(drawn()[0].vertices, (std::vector<const SwVertex*>{&v[0], &v[1], &v[2]}));
    EXPECT_EQ(v[0].flags, 0u) << "not completed";
}

// Every carried unit, up to the eighth, is interpolated from the inside end.
TEST_F(Clipping, NewVerticesCarryEveryTexturedUnit) {
    GLContext* c = context();
    c->limits.maxTextureUnits = 8;
    c->gl.en.textureUnitEnabled[2 * 7] = 1;
    Sample2D(7, true);
    swPickClipInterpolateProcs(c);
    SwVertex v[3] = {};
    const float x[3] = {-3, 1, 1}, y[3] = {0, -1, 1};
    for (int i = 0; i < 3; ++i) {
        v[i].clip[0] = x[i];
        v[i].clip[1] = y[i];
        v[i].clip[3] = 1.0f;
        v[i].flags = (2u << kSwSizeCodeShift) | kSwValidClip | kSwValidFrontColor;
        v[i].texCoord[7][0] = static_cast<float>(i);  // s = 0, 1, 2
        v[i].texCoord[7][3] = 1.0f;
    }
    v[0].flags |= 0x10000;
    swClipTriangle(c, &v[0], &v[1], &v[2], 0x10000);
    ASSERT_EQ(drawn().size(), 2u);
    // N1 is halfway along C-A (s 2 -> 0), N2 halfway along B-A (s 1 -> 0).
    EXPECT_EQ(drawn()[0].vertices[0]->texCoord[7][0], 1.0f);
    EXPECT_EQ(drawn()[0].vertices[1]->texCoord[7][0], 0.5f);
    EXPECT_EQ(drawn()[0].vertices[0]->texCoord[7][3], 1.0f);
    c->gl.en.textureUnitEnabled[2 * 7] = 0;
}

// Coordinates are carried through the highest unit that samples a texture:
// a target enabled over a texture without images carries nothing. Smooth
// shading alone is attribute set 1.
TEST_F(Clipping, CarriedUnitsAreTheUnitsThatSample) {
    struct Row {
        int32_t completeUnit, incompleteUnit;
        uint32_t carried;
    };
    constexpr Row kRows[] = {{-1, -1, 0}, {-1, 1, 0}, {1, -1, 2}, {0, 1, 1}, {1, 0, 2}};
    GLContext* c = context();
    ASSERT_GE(c->limits.maxTextureUnits, 2u);
    const uint32_t saved = c->swr.rasterFlags[0];
    c->swr.rasterFlags[0] = kSwRfSmooth;
    for (const Row& r : kRows) {
        SCOPED_TRACE(testing::Message() << "complete " << r.completeUnit << " incomplete " << r.incompleteUnit);
        if (r.completeUnit >= 0) Sample2D(static_cast<uint32_t>(r.completeUnit), true);
        if (r.incompleteUnit >= 0) Sample2D(static_cast<uint32_t>(r.incompleteUnit), false);
        swPickClipInterpolateProcs(c);
        EXPECT_EQ(c->sw.clipInterpPolygon, swClipInterp(10 * r.carried + 1));
        TearDownUnits();
    }
    c->swr.rasterFlags[0] = saved;
}

// The attribute set comes from the raster flags: smooth 1, secondary colour
// 2, fog 5, summed; two-sided lighting moves the polygon's proc one set on.
TEST_F(Clipping, AttributeSetFollowsTheRasterFlags) {
    struct Row {
        uint32_t flags;
        uint32_t line, polygon;
    };
    constexpr Row kRows[] = {
        {0, 0, 0},
        {kSwRfSmooth, 1, 1},
        {kSwRfSecondary, 2, 2},
        {kSwRfSmooth | kSwRfSecondary, 3, 3},
        {kSwRfFog, 5, 5},
        {kSwRfSmooth | kSwRfSecondary | kSwRfFog, 8, 8},
        {kSwRfSmooth | kSwRfTwoSided, 1, 2},
        {kSwRfSmooth | kSwRfSecondary | kSwRfFog | kSwRfTwoSided, 8, 9},
    };
    GLContext* c = context();
    const uint32_t saved = c->swr.rasterFlags[0];
    for (const Row& r : kRows) {
        SCOPED_TRACE(testing::Message() << std::hex << r.flags);
        c->swr.rasterFlags[0] = r.flags;
        swPickClipInterpolateProcs(c);
        EXPECT_EQ(c->sw.clipInterpLine, swClipInterp(r.line));
        EXPECT_EQ(c->sw.clipInterpPolygon, swClipInterp(r.polygon));
    }
    c->swr.rasterFlags[0] = saved;
}
