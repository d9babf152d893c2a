// The hub's validation pass on a context without the fast paths: every
// state change derives the software rasteriser's state in a fixed
// order (raster flags with the buffer pick, the texture answer, the path
// decision, then the rasteriser's own validation with its span chain).
#include <string>
#include <vector>

#include "opengl/core/no_op.h"
#include "opengl/hw/validate.h"
#include "opengl/swpipe/clip.h"
#include "opengl/swpipe/first_primitive.h"
#include "opengl/swpipe/point.h"
#include "opengl/shell/glcontext.h"
#include "opengl/swpipe/raster.h"
#include "opengl/swpipe/tests/host_path_fixture.h"
#include "opengl/tests/host_buffers.h"

namespace hlxtest {
namespace {

std::vector<std::string>& steps() {
    thread_local std::vector<std::string> log;
    return log;
}

class HostValidation : public HostPathTest {
protected:
    // Each word records its call, then runs what the context held.
    void Watch() {
        BackendProcs& b = context()->backend;
        static BackendProc buffers, spans;
        static bool (*textures)(GLContext*);
        static uint32_t (*path)(GLContext*);
        buffers = b.pickBufferProcs;
        spans = b.pickSpanProcs;
        textures = b.validateTextures;
        path = b.pickVertexPath;
        b.pickBufferProcs = [](GLContext* c) {
            steps().push_back("buffers");
            buffers(c);
        };
        b.pickSpanProcs = [](GLContext* c) {
            steps().push_back("spans");
            spans(c);
        };
        b.validateTextures = [](GLContext* c) {
            steps().push_back("textures");
            return textures ? textures(c) : true;
        };
        b.pickVertexPath = [](GLContext* c) -> uint32_t {
            steps().push_back("path");
            return path(c);
        };
        steps().clear();
    }
};

TEST_F(HostValidation, EveryStateChangeRunsTheRasterStepsInOrder) {
    ASSERT_TRUE(StartHost());
    EXPECT_EQ(context()->backend.pickVertexPath, &hwHostRasterOnly);
    Watch();
    struct Change {
        const char* name;
        void (*apply)();
    };
    const Change changes[] = {
        {"depth test", [] { glEnable(GL_DEPTH_TEST); }},
        {"shade model", [] { glShadeModel(GL_FLAT); }},
        {"blend", [] { glEnable(GL_BLEND); }},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.name);
        steps().clear();
        change.apply();
        glBegin(GL_TRIANGLES);
        glEnd();
        ASSERT_GE(steps().size(), 4u);
        EXPECT_EQ(steps()[0], "buffers");
        EXPECT_EQ(steps()[1], "textures");
        EXPECT_EQ(steps()[2], "path");
        EXPECT_EQ(steps().back(), "spans") << "the rasteriser's own validation follows";
        EXPECT_EQ(context()->hwValidation.useHostRaster, 1);
    }
}

TEST_F(HostValidation, DepthTestEnabledAfterTheFirstValidationIsInTheRasterFlags) {
    ASSERT_TRUE(StartHost());
    glBegin(GL_TRIANGLES);
    glEnd();
    glEnable(GL_DEPTH_TEST);
    glBegin(GL_TRIANGLES);
    glEnd();
    if (swHasDepthBuffer(context())) {
        EXPECT_NE(context()->swr.rasterFlags[0] & kSwRfDepth, 0u);
    }
    glShadeModel(GL_FLAT);
    glBegin(GL_TRIANGLES);
    glEnd();
    EXPECT_EQ(context()->swr.rasterFlags[0] & kSwRfSmooth, 0u);
}

// GL_TEXTURE_2D on without an image: the unit samples nothing, so its
// coordinates neither go with the vertices nor choose the copier.
TEST_F(HostValidation, AUnitWithoutACompleteTextureCarriesNoCoordinates) {
    ASSERT_TRUE(StartHost());
    Grid();
    glEnable(GL_TEXTURE_2D);
    glTexCoord2f(0.25f, 0.75f);
    ASSERT_EQ(glGetError(), 0u);
    glBegin(GL_TRIANGLES);  // validates
    glEnd();
    SwVertexBatch& b = context()->sw.batch;
    EXPECT_EQ(b.copierIndex, 4u) << "the colour alone";
    EXPECT_EQ(b.copiedUnitCount, 0u);
    for (uint32_t i = 0; i < 3; ++i) b.vertices[i].texCoord[0][0] = -7.0f;
    glBegin(GL_TRIANGLES);
    GridVertex(0);
    GridVertex(1);
    GridVertex(2);
    glEnd();
    for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(b.vertices[i].texCoord[0][0], -7.0f) << i;
    EXPECT_EQ(glGetError(), 0u);
}

// The image arrives after a validation that found the unit without one:
// the next validation resolves the unit, the copier takes its coordinates
// and each vertex of the triangle reaches the triangle proc with its own.
// The image is given in the layout a GL_RGBA8 level keeps (BGRA bytes).
TEST_F(HostValidation, AUnitWhoseTextureResolvesCarriesItsCoordinates) {
    ASSERT_TRUE(StartHost());
    Grid();
    glEnable(GL_TEXTURE_2D);
    glBegin(GL_TRIANGLES);  // validates without an image
    glEnd();
    ASSERT_EQ(context()->sw.batch.copiedUnitCount, 0u);
    const uint8_t texel[4] = {0x10, 0x20, 0x30, 0xff};
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_BGRA, GL_UNSIGNED_BYTE, texel);
    ASSERT_EQ(glGetError(), 0u);
    const float coords[3][2] = {{0.25f, 0.75f}, {0.5f, 0.125f}, {1.0f, 0.0f}};
    glBegin(GL_TRIANGLES);
    for (int i = 0; i < 3; ++i) {
        glTexCoord2f(coords[i][0], coords[i][1]);
        GridVertex(i);
    }
    glEnd();
    EXPECT_EQ(glGetError(), 0u);
    SwVertexBatch& b = context()->sw.batch;
    EXPECT_NE(b.copierIndex, 4u) << "more than the colour";
    ASSERT_EQ(b.copiedUnitCount, 1u);
    EXPECT_EQ(b.copiedUnits[0], 0u);
    ASSERT_EQ(drawn().size(), 1u);
    ASSERT_EQ(drawn()[0].vertices.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const SwVertex* v = drawn()[0].vertices[i];
        const int k = Index(Seen(v));  // the recorder may hand the vertices over in another order
        ASSERT_GE(k, 0);
        ASSERT_LT(k, 3);
        EXPECT_EQ(v->texCoord[0][0], coords[k][0]);
        EXPECT_EQ(v->texCoord[0][1], coords[k][1]);
    }
}

}  // namespace
}  // namespace hlxtest

namespace hlxtest {
namespace {

// Through the exports: the render mode picks the primitive procs, and the
// current colour reaches the colour-material proc between two vertices.
class HostRenderModes : public HostPathTest {};

TEST_F(HostRenderModes, FeedbackReportsEachVertexLitWithTheMaterialOfItsColour) {
    ASSERT_TRUE(StartHost());
    GLfloat buffer[64] = {};
    glFeedbackBuffer(64, GL_3D_COLOR, buffer);
    glRenderMode(GL_FEEDBACK);
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
    glColorMaterial(GL_FRONT, GL_DIFFUSE);
    glEnable(GL_COLOR_MATERIAL);
    glNormal3f(0, 0, 1);
    glColor4f(1, 0, 0, 1);
    glBegin(GL_POINTS);
    glVertex3f(0, 0, 0);
    glColor4f(0, 1, 0, 1);
    glVertex3f(0, 0, 0);
    glEnd();
    ASSERT_EQ(glRenderMode(GL_RENDER), 16) << "two points: token, x, y, z and four colour floats each";
    // Light 0 and the light model at their defaults: ambient 0.2 x 0.2,
    // plus the diffuse colour times N.L = 1.
    const float expected[2][4] = {{1.0f, 0.04f, 0.04f, 1.0f}, {0.04f, 1.0f, 0.04f, 1.0f}};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(buffer[8 * i], 1793.0f) << "GL_POINT_TOKEN";
        for (int k = 0; k < 4; ++k) EXPECT_NEAR(buffer[8 * i + 4 + k], expected[i][k], 1e-3f) << k;
    }
}

// Two-sided lighting with colour material on both faces, a clockwise
// triangle (the back face shows): the back colour of a vertex given before
// a colour change is lit with the old material, also when the clipper
// completes the vertices it cuts.
TEST_F(HostRenderModes, BackColoursUnderTwoSidedLightingKeepTheMaterialOfTheirVertex) {
    struct Row {
        const char* name;
        float corner;            // y of the second vertex; above 1 the triangle is clipped
        bool colourChange;       // red from the second vertex on
        int records;             // triangles in feedback: the clipped quadrilateral is a fan of two
    };
    const Row rows[] = {
        {"inside, colour change after the first vertex", 0.5f, true, 1},
        {"clipped at the top, one colour", 3.0f, false, 2},
    };
    // Light 0 and the light model at their defaults: ambient 0.2 x 0.2, plus
    // the diffuse colour times N.L = 1 for the back face's negated normal.
    const float blueLit[4] = {0.04f, 0.04f, 1.0f, 1.0f}, redLit[4] = {1.0f, 0.04f, 0.04f, 1.0f};
    ASSERT_TRUE(StartHost());
    ClipTriangles();  // the real clipper, not the recorder
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
    glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, 1);
    glColorMaterial(GL_FRONT_AND_BACK, GL_DIFFUSE);
    glEnable(GL_COLOR_MATERIAL);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        GLfloat buffer[64] = {};
        glFeedbackBuffer(64, GL_3D_COLOR, buffer);
        glRenderMode(GL_FEEDBACK);
        glNormal3f(0, 0, -1);
        glColor4f(0, 0, 1, 1);
        glBegin(GL_TRIANGLES);
        glVertex3f(0, 0, 0);
        if (r.colourChange) glColor4f(1, 0, 0, 1);
        glVertex3f(0, r.corner, 0);
        glVertex3f(0.5f, 0, 0);
        glEnd();
        ASSERT_EQ(glRenderMode(GL_RENDER), r.records * (2 + 3 * 7));
        for (int j = 0; j < r.records; ++j) {
            const float* record = buffer + j * (2 + 3 * 7);
            EXPECT_EQ(record[0], 1795.0f) << "GL_POLYGON_TOKEN";
            EXPECT_EQ(record[1], 3.0f);
            for (int i = 0; i < 3; ++i) {
                SCOPED_TRACE(testing::Message() << j << " " << i);
                // Inside, the triangle keeps the given order: vertex 0 first.
                const float* expected = r.colourChange && i > 0 ? redLit : blueLit;
                for (int k = 0; k < 4; ++k) EXPECT_NEAR(record[2 + 7 * i + 3 + k], expected[k], 1e-3f) << k;
            }
        }
    }
}

// glMaterial between two vertices of one triangle: the vertex given before
// it keeps the colour lit with the old material, the later ones take the
// new, on the front face and, under two-sided lighting, on the back face.
TEST_F(HostRenderModes, MaterialInsideAPrimitiveLightsOnlyTheLaterVertices) {
    struct Row {
        const char* name;
        bool twoSided;
        GLenum face;      // the face glMaterial changes, the one that shows
        float normalZ;    // towards the viewer for the face that shows
        bool clockwise;
    };
    const Row rows[] = {
        {"one-sided, front face", false, GL_FRONT, 1.0f, false},
        {"two-sided, back face", true, GL_BACK, -1.0f, true},
        {"two-sided, both faces, back face shows", true, GL_FRONT_AND_BACK, -1.0f, true},
    };
    // Light 0 and the light model at their defaults: ambient 0.2 x 0.2, plus
    // the diffuse colour times N.L = 1.
    const float blueLit[4] = {0.04f, 0.04f, 1.0f, 1.0f}, redLit[4] = {1.0f, 0.04f, 0.04f, 1.0f};
    const GLfloat blue[4] = {0, 0, 1, 1}, red[4] = {1, 0, 0, 1};
    ASSERT_TRUE(StartHost());
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, r.twoSided ? 1 : 0);
        glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, blue);
        GLfloat buffer[64] = {};
        glFeedbackBuffer(64, GL_3D_COLOR, buffer);
        glRenderMode(GL_FEEDBACK);
        glNormal3f(0, 0, r.normalZ);
        const float corner[2][2] = {{0.5f, 0}, {0, 0.5f}};
        glBegin(GL_TRIANGLES);
        glVertex3f(0, 0, 0);
        glMaterialfv(r.face, GL_DIFFUSE, red);
        glVertex3f(corner[r.clockwise][0], corner[r.clockwise][1], 0);
        glVertex3f(corner[!r.clockwise][0], corner[!r.clockwise][1], 0);
        glEnd();
        EXPECT_EQ(glGetError(), 0u);
        ASSERT_EQ(glRenderMode(GL_RENDER), 2 + 3 * 7);
        EXPECT_EQ(buffer[0], 1795.0f) << "GL_POLYGON_TOKEN";
        for (int i = 0; i < 3; ++i) {
            SCOPED_TRACE(i);
            const float* expected = i == 0 ? blueLit : redLit;
            for (int k = 0; k < 4; ++k) EXPECT_NEAR(buffer[2 + 7 * i + 3 + k], expected[k], 1e-3f) << k;
        }
    }
}

TEST_F(HostRenderModes, SelectionCountsATriangleAndRenderDrawsAgain) {
    ASSERT_TRUE(StartHost());
    Grid();
    GLuint hits[16] = {};
    glSelectBuffer(16, hits);
    glRenderMode(GL_SELECT);
    glInitNames();
    glPushName(7);
    glBegin(GL_TRIANGLES);
    glVertex2f(0, 0);
    glVertex2f(0.5f, 0);
    glVertex2f(0, 0.5f);
    glEnd();
    EXPECT_TRUE(drawn().empty()) << "selection draws nothing";
    EXPECT_EQ(glRenderMode(GL_RENDER), 1);
    EXPECT_EQ(hits[0], 1u) << "one name";
    EXPECT_EQ(hits[3], 7u);
    glBegin(GL_TRIANGLES);
    glVertex2f(0, 0);
    glVertex2f(0.5f, 0);
    glVertex2f(0, 0.5f);
    glEnd();
    ASSERT_EQ(drawn().size(), 1u) << "back in GL_RENDER the triangle is drawn";
    EXPECT_EQ(drawn()[0].kind, Drawn::kTriangle);
}

}  // namespace
}  // namespace hlxtest

namespace hlxtest {
namespace {

uint32_t& finishes() {
    thread_local uint32_t n = 0;
    return n;
}

// The pickers leave the entries at the first-primitive wrappers: the first
// triangle after a state change waits for the chip once, the rest of its
// group goes straight to the picked proc, and the next group waits again.
TEST_F(HostRenderModes, FirstTriangleOfAGroupWaitsForTheChipOnce) {
    ASSERT_TRUE(StartHost());
    context()->backend.pickTriangleProcs = &swPickTriangleProcs;
    context()->backend.finish = [](GLContext*) { ++finishes(); };
    glShadeModel(GL_FLAT);
    glBegin(GL_TRIANGLES);
    glEnd();
    ASSERT_EQ(context()->sw.triangleProc, &swTriangleValidateFirst);
    context()->swPicked.triangle = &RecordTriangle;
    finishes() = 0;
    for (int group = 1; group <= 2; ++group) {
        SCOPED_TRACE(group);
        glBegin(GL_TRIANGLES);
        for (int i = 0; i < 6; ++i) GridVertex(i);
        glEnd();
        EXPECT_EQ(finishes(), static_cast<uint32_t>(group));
        EXPECT_EQ(drawn().size(), 2u * group);
    }
}

}  // namespace
}  // namespace hlxtest

namespace hlxtest {
namespace {

// Where the state draws nothing of a kind (both faces culled; lines under
// depth function GL_NEVER without stencil), the picked proc is the empty
// one; points pick the one-pixel rasteriser. Either way the group's first
// primitive waits for the chip, the rest go straight to the picked proc,
// and the next group waits again.
TEST_F(HostRenderModes, PrimitivesThatDrawNothingWaitForTheChipOnceAGroup) {
    struct Row {
        GLenum mode;
        bool (*discarding)(GLContext*);
    };
    const Row rows[] = {
        {GL_TRIANGLES, [](GLContext* c) { return c->swPicked.triangle == static_cast<SwTriangleProc>(&gcNoOp2); }},
        {GL_LINES, [](GLContext* c) { return c->swPicked.line == static_cast<SwLineProc>(&gcNoOp2); }},
        {GL_POINTS, [](GLContext* c) { return c->swPicked.point == static_cast<SwPointProc>(&swPointOnePixel); }},
    };
    ASSERT_TRUE(StartHost());
    ASSERT_TRUE(UseHostBuffers(context(), 32, 128, 128));
    BackendProcs& b = context()->backend;
    b.pickPointProcs = &swPickPointProcs;
    b.pickLineProcs = &swPickLineProcs;
    b.pickTriangleProcs = &swPickTriangleProcs;
    b.finish = [](GLContext*) { ++finishes(); };
    Grid();
    glEnable(GL_CULL_FACE);
    glCullFace(GL_FRONT_AND_BACK);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_NEVER);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.mode);
        finishes() = 0;
        for (int group = 1; group <= 2; ++group) {
            SCOPED_TRACE(group);
            glBegin(r.mode);
            for (int i = 0; i < 6; ++i) GridVertex(i);
            glEnd();
            EXPECT_EQ(finishes(), static_cast<uint32_t>(group));
            EXPECT_TRUE(r.discarding(context()));
        }
        EXPECT_EQ(context()->sw.triangleProc, &swTriangleValidateFirst) << "each group ends at the wrappers";
        EXPECT_EQ(context()->sw.lineProc, &swLineValidateFirst);
        EXPECT_EQ(context()->sw.pointProc, &swPointValidateFirst);
    }
    EXPECT_TRUE(drawn().empty());
}

// Once culling lets faces through again, the next group draws: the empty
// proc never outlives the state that chose it.
TEST_F(HostRenderModes, TrianglesDrawAgainWhenCullingNoLongerTakesBothFaces) {
    ASSERT_TRUE(StartHost());
    context()->backend.pickTriangleProcs = &swPickTriangleProcs;
    Grid();
    glEnable(GL_CULL_FACE);
    glCullFace(GL_FRONT_AND_BACK);
    glBegin(GL_TRIANGLES);
    for (int i = 0; i < 3; ++i) GridVertex(i);
    glEnd();
    ASSERT_EQ(context()->swPicked.triangle, static_cast<SwTriangleProc>(&gcNoOp2));
    glCullFace(GL_BACK);
    glBegin(GL_TRIANGLES);
    glEnd();
    EXPECT_EQ(context()->swPicked.triangle, &swTriangleSmooth);
}

}  // namespace
}  // namespace hlxtest
