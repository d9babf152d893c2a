// Vertex blending on the host path, seen through feedback: blended window
// positions against matrices worked out by hand, units skipped by their
// weight or the unit count, blended normals under GL_NORMALIZE and
// GL_RESCALE_NORMAL against the lit colour, and array draws against
// glBegin/glEnd. The blend state is set through wglGetProcAddress.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "opengl/core/enables.h"
#include "opengl/shell/glcontext.h"
#include "opengl/shell/proc_address.h"
#include "opengl/swpipe/raster_clip.h"
#include "opengl/swpipe/tests/host_path_fixture.h"

namespace {

using hlxtest::Drawn;
using hlxtest::HostPathTest;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// The matrices a unit may carry: A = translate (0.25, -0.5, 0) x scale 0.5,
// B = translate (-0.5, 0, 0), S2 and S3 uniform scales, and one full of NaNs.
enum Matrix { kA, kB, kS2, kS3, kNaNs };

class HostBlend : public HostPathTest {
protected:
    void SetUp() override {
        HostPathTest::SetUp();
        ASSERT_TRUE(StartHost());
        Grid();
        blendCount = reinterpret_cast<void (*)(GLint)>(icdLookupProc("glVertexBlendARB"));
        weights = reinterpret_cast<void (*)(GLint, const GLfloat*)>(icdLookupProc("glWeightfvARB"));
        ASSERT_TRUE(blendCount && weights);
    }
    static void Load(Matrix m) {
        glLoadIdentity();
        switch (m) {
        case kA:
            glTranslatef(0.25f, -0.5f, 0.0f);
            glScalef(0.5f, 0.5f, 0.5f);
            break;
        case kB: glTranslatef(-0.5f, 0.0f, 0.0f); break;
        case kS2: glScalef(2, 2, 2); break;
        case kS3: glScalef(3, 3, 3); break;
        case kNaNs: {
            GLfloat m[16];
            for (float& f : m) f = kNaN;
            glLoadMatrixf(m);
            break;
        }
        }
    }
    // Units 0 and 1 carry the two matrices; blending on over `count` units.
    void Blend(GLint count, Matrix unit0, Matrix unit1, float w0, float w1) {
        glMatrixMode(GL_MODELVIEW);
        Load(unit0);
        glMatrixMode(GL_MODELVIEW1_ARB);
        Load(unit1);
        glMatrixMode(GL_MODELVIEW);
        const GLfloat w[4] = {w0, w1, 0.0f, 0.0f};
        weights(4, w);
        blendCount(count);
        glEnable(GL_VERTEX_BLEND_ARB);
        ASSERT_EQ(glGetError(), 0u);
    }
    // Feedback of what `draw` draws, in `type`.
    template <typename F>
    std::vector<float> Feedback(GLenum type, F draw) {
        std::vector<float> buffer(256, -7.0f);
        glFeedbackBuffer(static_cast<GLsizei>(buffer.size()), type, buffer.data());
        glRenderMode(GL_FEEDBACK);
        draw();
        const GLint n = glRenderMode(GL_RENDER);
        EXPECT_GE(n, 0);
        buffer.resize(n < 0 ? 0 : static_cast<size_t>(n));
        return buffer;
    }
    void (*blendCount)(GLint) = nullptr;
    void (*weights)(GLint, const GLfloat*) = nullptr;
};

// One point at object (0.5, 0.5, 0) on the 128 x 128 grid: clip x, y land
// on window (x + 1) * 64, (y + 1) * 64, depth 0.5. A x p = (0.5, -0.25, 0),
// B x p = (0, 0.5, 0).
struct PositionRow {
    const char* name;
    GLint count;
    Matrix unit0, unit1;
    float w0, w1;
    float x, y;
};
constexpr PositionRow kPositionRows[] = {
    {"one unit of weight 1 is that unit's transform", 2, kB, kA, 0.0f, 1.0f, 96, 48},
    {"a unit of weight 0 with NaN matrices is skipped", 2, kNaNs, kA, 0.0f, 1.0f, 96, 48},
    {"halves of one matrix are that matrix", 2, kA, kA, 0.5f, 0.5f, 96, 48},
    {"halves of two matrices average the positions", 2, kA, kB, 0.5f, 0.5f, 80, 72},
    {"a unit past the blend count takes no part", 1, kA, kNaNs, 1.0f, 1.0f, 96, 48},
};

TEST_F(HostBlend, BlendedPositionIsTheWeightedSumOverTakingPartUnits) {
    for (const PositionRow& r : kPositionRows) {
        SCOPED_TRACE(r.name);
        Blend(r.count, r.unit0, r.unit1, r.w0, r.w1);
        const std::vector<float> fb = Feedback(GL_3D, [] {
            glBegin(GL_POINTS);
            glVertex3f(0.5f, 0.5f, 0.0f);
            glEnd();
        });
        ASSERT_EQ(fb.size(), 4u);
        EXPECT_EQ(fb[0], static_cast<float>(GL_POINT_TOKEN));
        EXPECT_NEAR(fb[1], r.x, 1e-4f);
        EXPECT_NEAR(fb[2], r.y, 1e-4f);
        EXPECT_NEAR(fb[3], 0.5f, 1e-6f);
    }
}

// With every weight 0 no unit takes part: the vertex's clip position is all
// zeros and it carries no clip code (it is not dropped as outside).
TEST_F(HostBlend, VertexWithAllWeightsZeroHasZeroClipAndNoCode) {
    Blend(2, kNaNs, kNaNs, 0.0f, 0.0f);
    glBegin(GL_POINTS);
    glVertex3f(0.5f, 0.5f, 0.0f);
    glEnd();
    ASSERT_EQ(drawn().size(), 1u);
    const SwVertex* v = drawn()[0].vertices[0];
    for (int k = 0; k < 4; ++k) EXPECT_EQ(v->clip[k], 0.0f) << k;
    EXPECT_EQ(v->flags & kSwClipCodeMask, 0u);
}

// Units scaled by 2 and by 3, weights 0.5 each, normal (0, 0, 1), light 0
// at its defaults: red = 0.2 x 0.2 ambient + 0.8 diffuse x N.L. The plain
// sum of the inverse transposes gives n.z = 0.5 x 0.5 + 0.5 / 3; each unit
// rescaled to unit length first, or the sum normalised, gives 1.
struct NormalRow {
    const char* name;
    GLenum enable;
    float red;
};
constexpr NormalRow kNormalRows[] = {
    {"plain sum", 0, 0.04f + 0.8f * (0.25f + 0.5f / 3.0f)},
    {"normalised sum", GL_NORMALIZE, 0.84f},
    {"each unit rescaled before the sum", GL_RESCALE_NORMAL, 0.84f},
};

TEST_F(HostBlend, BlendedNormalsFollowNormaliseAndPerUnitRescale) {
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
    for (const NormalRow& r : kNormalRows) {
        SCOPED_TRACE(r.name);
        glDisable(GL_NORMALIZE);
        glDisable(GL_RESCALE_NORMAL);
        if (r.enable) glEnable(r.enable);
        Blend(2, kS2, kS3, 0.5f, 0.5f);
        const std::vector<float> fb = Feedback(GL_3D_COLOR, [] {
            glNormal3f(0, 0, 1);
            glBegin(GL_POINTS);
            glVertex3f(0.1f, 0.1f, 0.0f);
            glEnd();
        });
        ASSERT_EQ(fb.size(), 8u);
        EXPECT_NEAR(fb[4], r.red, 1e-4f);
        EXPECT_NEAR(fb[7], 1.0f, 1e-6f);
    }
}

// The range transform the picker installs for array draws gives the
// fetched vertices the clip positions and codes glVertex gives them: the
// same triangle (one vertex past the right plane) both ways, with two
// units blended by unequal weights.
TEST_F(HostBlend, ArrayRangeTransformEqualsTheVertexEntry) {
    Blend(2, kA, kB, 0.25f, 0.75f);
    static const GLfloat kVertices[3][3] = {{0.1f, 0.2f, 0.3f}, {-0.6f, 0.4f, -0.2f}, {4.0f, -0.5f, 0.1f}};
    glBegin(GL_TRIANGLES);
    for (const auto& p : kVertices) glVertex3fv(p);
    glEnd();
    ASSERT_EQ(drawn().size(), 1u);
    float clip[3][4];
    uint32_t codes[3];
    for (int i = 0; i < 3; ++i) {
        for (int k = 0; k < 4; ++k) clip[i][k] = drawn()[0].vertices[i]->clip[k];
        codes[i] = drawn()[0].vertices[i]->flags & kSwClipCodeMask;
    }
    // Vertex 0 by hand: 0.25 A p + 0.75 B p = (-0.225, 0.05, 0.2625, 1).
    EXPECT_NEAR(clip[0][0], -0.225f, 1e-6f);
    EXPECT_NEAR(clip[0][1], 0.05f, 1e-6f);
    EXPECT_NEAR(clip[0][2], 0.2625f, 1e-6f);
    EXPECT_EQ(codes[2], kSwClipRight);

    SwVertexBatch& b = context()->sw.batch;
    b.destStart = 0;
    b.vertexCount = 3;
    for (int i = 0; i < 3; ++i) {
        SwVertex& v = b.vertices[i];
        v = SwVertex{};
        for (int k = 0; k < 3; ++k) v.object[k] = kVertices[i][k];
        v.weights[0] = 0.25f;
        v.weights[1] = 0.75f;
    }
    ASSERT_NE(b.rangeTransformTable, nullptr);
    b.rangeTransformTable[2](context(), &b);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        for (int k = 0; k < 4; ++k) EXPECT_EQ(b.vertices[i].clip[k], clip[i][k]) << k;
        EXPECT_EQ(b.vertices[i].flags & kSwClipCodeMask, codes[i]);
    }
    EXPECT_EQ(b.clipOr, kSwClipRight);
    EXPECT_EQ(b.clipAnd, 0u);
}

}  // namespace
