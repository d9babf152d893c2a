// Line clipping seen through feedback and selection: a segment crossing
// the near, far or a user clip plane is cut where it crosses, the cut end
// carries the interpolated colour (or, flat-shaded, the provoking end's),
// and a segment whose ends lie outside two different planes may still miss
// the view and write nothing.
#include <gtest/gtest.h>

#include <vector>

#include "opengl/swpipe/line_clip.h"
#include "opengl/swpipe/tests/host_path_fixture.h"

namespace {

struct V3 {
    float x, y, z;
};

class LineClipping : public hlxtest::HostPathTest {
protected:
    void SetUp() override {
        HostPathTest::SetUp();
        ASSERT_TRUE(StartHost());
        glViewport(0, 0, 100, 100);
    }
    // The floats GL_FEEDBACK writes for one GL_LINES segment.
    std::vector<float> Feedback(GLenum type, V3 a, V3 b, const float* colourA = nullptr,
                                const float* colourB = nullptr) {
        std::vector<float> buffer(64, -7.0f);
        glFeedbackBuffer(64, type, buffer.data());
        glRenderMode(GL_FEEDBACK);
        glBegin(GL_LINES);
        if (colourA) glColor4fv(colourA);
        glVertex3f(a.x, a.y, a.z);
        if (colourB) glColor4fv(colourB);
        glVertex3f(b.x, b.y, b.z);
        glEnd();
        const GLint n = glRenderMode(GL_RENDER);
        EXPECT_GE(n, 0);
        buffer.resize(n < 0 ? 0 : n);
        return buffer;
    }
    // The hit record GL_SELECT keeps for one GL_LINES segment.
    std::vector<GLuint> Hits(V3 a, V3 b) {
        std::vector<GLuint> hits(16, 0xDEAD);
        glSelectBuffer(16, hits.data());
        glRenderMode(GL_SELECT);
        glInitNames();
        glPushName(9);
        glBegin(GL_LINES);
        glVertex3f(a.x, a.y, a.z);
        glVertex3f(b.x, b.y, b.z);
        glEnd();
        const GLint n = glRenderMode(GL_RENDER);
        hits.resize(n == 1 ? 4 : 0);
        return hits;
    }
};

constexpr float kLineReset = 1799.0f;

// Viewport 100 x 100 and identity matrices: object (x, y, z) lands on
// window (50x + 50, 50y + 50) at depth (z + 1) / 2.
TEST_F(LineClipping, FeedbackWritesTheCutSegment) {
    struct Row {
        const char* name;
        V3 a, b;
        std::vector<float> expected;
    };
    const Row rows[] = {
        {"near plane cuts the first end", {-0.5f, 0, -3}, {0.5f, 0, 1}, {kLineReset, 50, 50, 0, 75, 50, 1}},
        {"near plane cuts the second end", {0.5f, 0, 1}, {-0.5f, 0, -3}, {kLineReset, 75, 50, 1, 50, 50, 0}},
        {"far plane", {0, 0, -1}, {0.5f, 0, 3}, {kLineReset, 50, 50, 0, 62.5f, 50, 1}},
        {"left and right planes", {-3, 0.5f, 0}, {3, 0.5f, 0}, {kLineReset, 0, 75, 0.5f, 100, 75, 0.5f}},
        {"outside two different planes, missing the view", {-2.5f, 0, 0}, {0, -2.5f, 0}, {}},
        {"outside one plane", {-3, 0, 0}, {-2, 0.5f, 0}, {}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(Feedback(GL_3D, r.a, r.b), r.expected);
    }
}

TEST_F(LineClipping, UserPlanesCutBeforeTheFrustum) {
    const GLdouble keepRight[4] = {1, 0, 0, 0};  // x >= 0 in eye space
    glClipPlane(GL_CLIP_PLANE0, keepRight);
    glEnable(GL_CLIP_PLANE0);
    EXPECT_EQ(Feedback(GL_2D, {-0.5f, 0.2f, 0}, {0.5f, 0.2f, 0}), (std::vector<float>{kLineReset, 50, 60, 75, 60}));
    EXPECT_EQ(Feedback(GL_2D, {-3, 0.2f, 0}, {3, 0.2f, 0}), (std::vector<float>{kLineReset, 50, 60, 100, 60}))
        << "then the right frustum plane";
    EXPECT_TRUE(Feedback(GL_2D, {-0.5f, 0.2f, 0}, {-0.25f, 0.2f, 0}).empty());
}

// The cut end takes the colour between its ends; flat-shaded, both ends
// show the colour of the second end as it entered the clipper.
TEST_F(LineClipping, TheCutEndsColour) {
    const float red[4] = {1, 0, 0, 1}, green[4] = {0, 1, 0, 1};
    EXPECT_EQ(Feedback(GL_3D_COLOR, {0, 0, -1}, {0.5f, 0, 3}, red, green),
              (std::vector<float>{kLineReset, 50, 50, 0, 1, 0, 0, 1, 62.5f, 50, 1, 0.5f, 0.5f, 0, 1}));
    glShadeModel(GL_FLAT);
    EXPECT_EQ(Feedback(GL_3D_COLOR, {0, 0, -1}, {0.5f, 0, 3}, red, green),
              (std::vector<float>{kLineReset, 50, 50, 0, 0, 1, 0, 1, 62.5f, 50, 1, 0, 1, 0, 1}));
    EXPECT_EQ(Feedback(GL_3D_COLOR, {-0.5f, 0, -3}, {0.5f, 0, 1}, red, green),
              (std::vector<float>{kLineReset, 50, 50, 0, 0, 1, 0, 1, 75, 50, 1, 0, 1, 0, 1}));
}

// Two-sided lighting: the cut segment shows the front colours lit, the cut
// end between its ends' lit colours, or flat-shaded both the second end's.
TEST_F(LineClipping, TheCutEndsOfALitSegmentUnderTwoSidedLighting) {
    struct Row {
        const char* name;
        GLenum shadeModel;
        float first[4], second[4];
    };
    // Light 0 and the light model at their defaults: ambient 0.2 x 0.2, plus
    // the diffuse colour times N.L = 1.
    const Row rows[] = {
        {"smooth", GL_SMOOTH, {0.52f, 0.52f, 0.04f, 1}, {0.04f, 1, 0.04f, 1}},
        {"flat", GL_FLAT, {0.04f, 1, 0.04f, 1}, {0.04f, 1, 0.04f, 1}},
    };
    const float red[4] = {1, 0, 0, 1}, green[4] = {0, 1, 0, 1};
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
    glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, 1);
    glColorMaterial(GL_FRONT_AND_BACK, GL_DIFFUSE);
    glEnable(GL_COLOR_MATERIAL);
    glNormal3f(0, 0, 1);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        glShadeModel(r.shadeModel);
        const std::vector<float> got = Feedback(GL_3D_COLOR, {-0.5f, 0, -3}, {0.5f, 0, 1}, red, green);
        ASSERT_EQ(got.size(), 15u);
        EXPECT_EQ(got[0], kLineReset);
        const float where[2][3] = {{50, 50, 0}, {75, 50, 1}};
        const float* colour[2] = {r.first, r.second};
        for (int e = 0; e < 2; ++e) {
            SCOPED_TRACE(e);
            for (int k = 0; k < 3; ++k) EXPECT_FLOAT_EQ(got[1 + 7 * e + k], where[e][k]) << k;
            for (int k = 0; k < 4; ++k) EXPECT_NEAR(got[4 + 7 * e + k], colour[e][k], 1e-3f) << k;
        }
    }
}

// A crossing segment is a hit, with the depths of the part inside the view.
TEST_F(LineClipping, SelectionCountsTheCutSegment) {
    const std::vector<GLuint> inside = Hits({0, 0, -1}, {0.5f, 0, 1});
    ASSERT_EQ(inside.size(), 4u);
    EXPECT_EQ(Hits({-0.5f, 0, -3}, {0.5f, 0, 1}), inside) << "near plane";

    const GLdouble keepRight[4] = {1, 0, 0, 0};
    glClipPlane(GL_CLIP_PLANE0, keepRight);
    glEnable(GL_CLIP_PLANE0);
    EXPECT_EQ(Hits({-1, 0, -1}, {1, 0, 1}), Hits({0, 0, 0}, {1, 0, 1})) << "user plane";
    EXPECT_TRUE(Hits({-1, 0, 0}, {-0.5f, 0, 0}).empty());
}

}  // namespace
