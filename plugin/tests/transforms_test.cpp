// The window's transforms: the zoomed OpenGL viewport, the software window
// mappings against their formulas in double, clip codes, mirroring and the
// matrices OpenGL ends up with.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/testing/test_machine.h"
#include "plugin/gfx_window.h"
#include "plugin/tests/plugin_fixture.h"
#include "plugin/transforms.h"

namespace {

using plugintest::PluginWindowTest;

// The flags are the caller's promise about which parts are identity and are not worked out from
// the numbers. The default 0 promises nothing.
Matrix3 Scale(float sx, float sy, float sz, uint32_t flags = 0) {
    Matrix3 m{{{sx, 0, 0}, {0, sy, 0}, {0, 0, sz}, {0, 0, 0}}, flags};
    return m;
}

// Sets the rotation and scale flags but not the position flag, so the translation has to be taken
// into account.
Matrix3 Translate(float x, float y, float z) {
    Matrix3 m = Matrix3Identity();
    m.m[3][0] = x;
    m.m[3][1] = y;
    m.m[3][2] = z;
    m.flags = kMatrixRotationIdentity | kMatrixScaleIdentity;
    return m;
}

// A projection with clip w = -z (row vectors), depth a z + b.
void PerspectiveProjection(float out[16], float a = -2.0f, float b = -3.0f) {
    // Each group of four is one row, and a point multiplies from the left. The -1 in the third row
    // gives w = -z; with the defaults, z = -2 gives depth 4 - 3 = 1 and w = 2.
    const float p[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, a, -1, 0, 0, b, 0};
    for (int i = 0; i < 16; ++i) out[i] = p[i];
}

// A window with no context: the software transform alone.
class SoftwareTransform : public testing::Test {
protected:
    // Members are built in this order and destroyed in reverse, so the machine exists for the
    // window's whole life.
    platform::testing::TestMachine machine_;
    GfxWindow w_;
};

struct ZoomCase {
    float scale, cx, cy;
    int x, y, width, height;
    GLint expected[4];
};

TEST_F(PluginWindowTest, ZoomEnlargesTheOpenGlViewportAboutItsCentre) {
    // The size grows by the scale, and the origin moves back by the growth times the centre. In
    // the first case the width grows by 100, so x = 0 - 100 * 0.5 = -50. In the second, x = 10 -
    // 100 * 0.25 = -15 and y = 20 - 80 * 1 = -60.
    const ZoomCase cases[] = {
        {2.0f, 0.5f, 0.5f, 0, 0, 100, 80, {-50, -40, 200, 160}},
        {2.0f, 0.25f, 1.0f, 10, 20, 100, 80, {-15, -60, 200, 160}},
        // trunc drops fractions towards zero: 150 x 0.3 = 45, 101 x 1.5 = 151.5.
        {1.5f, 0.3f, 0.0f, 5, 5, 101, 60, {5 - 15, 5, 151, 90}},
    };
    InHost([&] {
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << c.scale << " at " << c.cx << "," << c.cy);
            // The zoom is set up first because it takes effect when the viewport is applied.
            w_->SetZoomParams(c.scale, c.cx, c.cy);
            w_->EnableZoom(1);
            w_->SetViewport(c.x, c.y, c.width, c.height);
            GLint v[4] = {};
            glGetIntegerv(GL_VIEWPORT, v);
            for (int i = 0; i < 4; ++i) EXPECT_EQ(v[i], c.expected[i]) << "component " << i;
            // The software mappings stay unzoomed.
            EXPECT_EQ(w_->viewportRight, c.x + c.width);
            EXPECT_FLOAT_EQ(w_->mappingB[0], (c.width - 1) * 0.5f);
        }
    });
}

TEST_F(PluginWindowTest, UnchangedViewportIsLeftAloneUntilZoomIsSwitched) {
    InHost([&] {
        w_->SetViewport(0, 0, 100, 80);
        // Values that the window would not choose make a repeated glViewport visible. The window
        // compares with its own record, so it does not notice them.
        glViewport(1, 2, 3, 4);  // stands for state the window did not set
        w_->SetViewport(0, 0, 100, 80);
        EXPECT_EQ(Integer(GL_VIEWPORT), 1) << "the same rectangle reached OpenGL again";
        // Switching zoom off still spoils the cache, so the rectangle applies.
        w_->EnableZoom(0);
        w_->SetViewport(0, 0, 100, 80);
        GLint v[4] = {};
        glGetIntegerv(GL_VIEWPORT, v);
        EXPECT_EQ(v[0], 0);
        EXPECT_EQ(v[2], 100);
        EXPECT_EQ(v[3], 80);
    });
}

TEST_F(PluginWindowTest, MirroringTransformsTurnTheFrontFace) {
    InHost([&] {
        EXPECT_EQ(Integer(GL_FRONT_FACE), GL_CCW);
        // The scale flag is left out, so the negative factor counts. A negative determinant
        // reverses the winding on screen, and GL_CW keeps the same side of a surface in front.
        w_->SetObjectTransform(Scale(-1, 1, 1, kMatrixPositionIdentity | kMatrixRotationIdentity));
        EXPECT_EQ(w_->IsMirrored(), 1);
        EXPECT_EQ(Integer(GL_FRONT_FACE), GL_CW);
        // Two mirrors make a rotation: the face turns back.
        w_->SetObjectTransform(Scale(-1, -1, 1, kMatrixPositionIdentity | kMatrixRotationIdentity));
        // The factors -1 * -1 * 1 give a positive determinant.
        EXPECT_EQ(w_->IsMirrored(), 0);
        EXPECT_EQ(Integer(GL_FRONT_FACE), GL_CCW);
    });
}

TEST_F(PluginWindowTest, NormalizeFollowsTheScaleIdentityFlag) {
    InHost([&] {
        // Even a uniform scale needs it when the host does not vouch for unit scale.
        w_->SetObjectTransform(Scale(2, 2, 2, kMatrixPositionIdentity | kMatrixRotationIdentity));
        EXPECT_TRUE(glIsEnabled(GL_NORMALIZE));
        w_->SetObjectTransform(Matrix3Identity());
        EXPECT_FALSE(glIsEnabled(GL_NORMALIZE));
        // Left on by something else, it stays as the window last set it: the
        // window changes only what differs from what it applied.
        glEnable(GL_NORMALIZE);
        // This transform promises unit scale, so the wanted state is off, which is what the window
        // already recorded. It makes no call, and the outside glEnable survives.
        w_->SetObjectTransform(Translate(1, 2, 3));
        EXPECT_TRUE(glIsEnabled(GL_NORMALIZE));
    });
}

TEST_F(PluginWindowTest, ModelviewTimesProjectionIsObjectTimesProjection) {
    InHost([&] {
        float p[16];
        PerspectiveProjection(p);
        Matrix3 view = Translate(0, 0, -5);
        view.m[0][0] = 0.5f;  // a view with scale, so inverse(V) matters
        // The flags are cleared after the edit, because Translate promised unit scale and the 0.5
        // breaks that promise. The object below is treated the same way.
        view.flags = 0;
        w_->SetProjection(p, view, 1, 1.0f, 10.0f);
        Matrix3 object = Translate(1, 2, 3);
        object.m[1][1] = 3;
        object.flags = 0;
        // The window loads object * inverse(view) as the modelview and view * projection as the
        // projection. The view cancels in the product, so vertices land where object * projection
        // puts them.
        w_->SetObjectTransform(object);
        EXPECT_EQ(Integer(GL_MATRIX_MODE), GL_MODELVIEW);
        float modelview[16], projection[16], product[16], expected[16], object4[16];
        glGetFloatv(GL_MODELVIEW_MATRIX, modelview);
        glGetFloatv(GL_PROJECTION_MATRIX, projection);
        // OpenGL's column-major column-vector matrices are our row-major row-vector ones.
        MultiplyMatrices(modelview, projection, product);
        // Widens the 4 x 3 matrix to 4 x 4 so that it can be multiplied with the projection.
        ExtendMatrix(object, object4);
        MultiplyMatrices(object4, p, expected);
        for (int i = 0; i < 16; ++i) EXPECT_NEAR(product[i], expected[i], 1e-4) << "element " << i;
        // Lighting sees inverse(V): the modelview is the object in that space.
        ExtendMatrix(Multiply(object, Inverse(view)), expected);
        for (int i = 0; i < 16; ++i) EXPECT_NEAR(modelview[i], expected[i], 1e-4) << "element " << i;
    });
}

TEST_F(SoftwareTransform, MappingsFollowTheirFormulas) {
    struct Case {
        int x, y, width, height;
        Point3 p;
    };
    const Case cases[] = {
        {0, 0, 100, 80, {0, 0, 0}},        {10, 20, 100, 80, {0.5f, -0.25f, 0}},
        {10, 20, 100, 80, {-1, 1, 0}},     {3, 7, 641, 479, {0.3f, 0.9f, 0}},
        {0, 0, 1, 1, {0.7f, -0.7f, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y << " " << c.width << "x" << c.height << " point "
                                        << c.p.x << "," << c.p.y);
        w_.SetViewport(c.x, c.y, c.width, c.height);
        // With a width of 100, x = 1 maps to 2 * 49.745 = 99.49 and rounds to 99, the last pixel;
        // half of the full width would give 100.
        const double ax = (c.width - 0.51) * 0.5, ay = (c.height - 0.51) * 0.5;
        // `by` is negative, which turns the picture over: for height 80, y = 1 lands on the first
        // row and y = -1 on row 79. A viewport one pixel wide has `bx` = 0, so each x falls on its
        // one column.
        const double bx = (c.width - 1) * 0.5, by = (1 - c.height) * 0.5;
        IPoint3 a{}, b{};
        Point3 f{};
        // No projection has been set, so the points count as clip coordinates with w = 1. Those at
        // exactly -1 and 1 are still inside and give code 0.
        EXPECT_EQ(w_.TransformToWindow(c.p, &a), 0u);
        w_.TransformToWindowFlipped(c.p, &b);
        w_.TransformToWindowFloat(c.p, &f);
        // nearbyint follows the current rounding mode, ties to even by default. The tolerance is
        // zero because the results are whole pixels.
        EXPECT_NEAR(a.x, std::nearbyint(c.p.x * ax + (c.x + ax)), 0.0);
        EXPECT_NEAR(a.y, std::nearbyint(c.p.y * ay + (c.y + ay)), 0.0);
        EXPECT_NEAR(b.x, std::nearbyint(c.p.x * bx + (bx + c.x)), 0.0);
        EXPECT_NEAR(b.y, std::nearbyint(c.p.y * by + (c.y - by)), 0.0);
        EXPECT_NEAR(f.x, c.p.x * bx + (bx + c.x), 1e-4);
        EXPECT_NEAR(f.y, c.p.y * by + (c.y - by), 1e-4);
    }
}

TEST_F(SoftwareTransform, RoundingTiesGoToEven) {
    // Mapping B puts the centre of a 100 x 80 viewport at x + 49.5 and y + 39.5.
    w_.SetViewport(10, 20, 100, 80);
    IPoint3 b{};
    w_.TransformToWindowFlipped({0, 0, 0}, &b);
    EXPECT_EQ(b.x, 60);  // 59.5
    EXPECT_EQ(b.y, 60);  // 59.5
    // Moving the viewport by one pixel gives a tie above an even number. Rounding halves up would
    // pass the first pair and give 61 here.
    w_.SetViewport(11, 21, 100, 80);
    w_.TransformToWindowFlipped({0, 0, 0}, &b);
    EXPECT_EQ(b.x, 60);  // 60.5
    EXPECT_EQ(b.y, 60);  // 60.5
}

TEST_F(SoftwareTransform, ClipCodesAreStrict) {
    struct Case {
        Point3 p;
        uint32_t codes;
    };
    // Each plane has its own bit, and a point beyond several planes collects them all: (2, -2, 2)
    // gives 0x200 + 0x400 + 0x2000 = 0x2600.
    const Case cases[] = {
        {{1, 0, 0}, 0},          {{1.001f, 0, 0}, 0x200},  {{-1, -1, -1}, 0},    {{-1.5f, 0, 0}, 0x100},
        {{0, 1.5f, 0}, 0x800},   {{0, -1.5f, 0}, 0x400},   {{0, 0, 2}, 0x2000},  {{0, 0, -2}, 0x1000},
        {{2, -2, 2}, 0x2600},
    };
    w_.SetViewport(0, 0, 100, 80);
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.p.x << "," << c.p.y << "," << c.p.z);
        IPoint3 q{};
        EXPECT_EQ(w_.TransformToWindow(c.p, &q), c.codes);
        Point3 f{};
        EXPECT_EQ(w_.TransformToWindowFloat(c.p, &f), c.codes);
    }
}

TEST_F(SoftwareTransform, ZeroClipWMapsWithoutDivision) {
    float p[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0};  // w = 0 everywhere
    w_.SetProjection(p, Matrix3Identity(), 0, 1, 10);
    w_.SetViewport(0, 0, 100, 80);
    IPoint3 q{};
    // With w = 0 the x limits shrink to 0, so 0.5 is past the right plane. y and z are exactly 0
    // and, the tests being strict, set no bit.
    EXPECT_EQ(w_.TransformToWindowFlipped({0.5f, 0, 0}, &q), 0x200u);
    EXPECT_EQ(q.x, 74);  // 0.5 x 49.5 + 49.5 = 74.25, not divided by 0
    EXPECT_EQ(q.y, 40);  // 39.5 rounds to even
}

TEST_F(SoftwareTransform, DepthOnlyWithTheZBufferFlag) {
    float p[16];
    PerspectiveProjection(p);
    w_.SetProjection(p, Matrix3Identity(), 1, 1, 10);
    w_.SetViewport(0, 0, 100, 80);
    // -77 marks a z that the call must leave alone.
    IPoint3 q{0, 0, -77};
    w_.TransformToWindow({0, 0, -2}, &q);
    EXPECT_EQ(q.z, -77) << "depth written without the z-buffer flag";
    // The flag is written straight into the window, as there is no OpenGL context to receive a
    // render state.
    w_.effectiveFlags = kFlagZBuffer;
    // z = -2 x -2 - 3 = 1, w = 2: z_n = 0.5, depth 32767.5 x 1.5 = 49151.25.
    w_.TransformToWindow({0, 0, -2}, &q);
    EXPECT_EQ(q.z, 49151);
    // Orthographic: z undivided.
    w_.SetProjection(p, Matrix3Identity(), 0, 1, 10);
    // The perspective argument decides about the division, not the matrix, which still gives w =
    // 2. Here z stays 1, so the depth reaches the top of the range.
    w_.TransformToWindow({0, 0, -2}, &q);
    EXPECT_EQ(q.z, 65535);  // 32767.5 x 2
}

TEST_F(SoftwareTransform, InterpolateDepthCorrectsForPerspectiveOnly) {
    float p[16];
    PerspectiveProjection(p);
    // The ends have different w, so the screen midpoint is not the midpoint in space. At 0.25 the
    // point is x = 0.25 * 2 = 0.5 and z = -1 - 0.25 * 2 = -1.5, nearer to the end with the smaller
    // w.
    const Point3 p0{0, 0, -1}, p1{2, 0, -3};  // clip w 1 and 3
    w_.SetProjection(p, Matrix3Identity(), 1, 1, 10);
    Point3 out{};
    // t' = 0.5 x 1 / (3 - 0.5 x (3 - 1)) = 0.25
    EXPECT_FLOAT_EQ(w_.InterpolateDepth(p0, p1, 0.5f, &out), 0.25f);
    EXPECT_FLOAT_EQ(out.x, 0.5f);
    EXPECT_FLOAT_EQ(out.z, -1.5f);
    // The output point is optional; the corrected parameter is returned either way.
    EXPECT_FLOAT_EQ(w_.InterpolateDepth(p0, p1, 0.5f, nullptr), 0.25f);
    w_.SetProjection(p, Matrix3Identity(), 0, 1, 10);
    // Without perspective the parameter comes back as given, and x = 0.3 * 2 = 0.6.
    EXPECT_FLOAT_EQ(w_.InterpolateDepth(p0, p1, 0.3f, &out), 0.3f);
    EXPECT_FLOAT_EQ(out.x, 0.6f);
}

TEST_F(SoftwareTransform, CameraSetsProjectionAndResetsTheView) {
    Camera camera;
    camera.orthographic = 0;
    camera.hither = 2;
    camera.yon = 12;
    camera.projection[2][3] = -1;
    camera.projection[3][3] = 0;
    // A shifted view and an orthographic projection are set first, so that the values read back
    // below can only come from the camera.
    w_.SetProjection(camera.projection[0], Translate(1, 1, 1), 0, 1, 10);
    w_.SetCamera(camera);
    float p[16];
    Matrix3 v{};
    int32_t perspective = -1;
    float near = 0, far = 0;
    w_.GetProjection(p, &v, &perspective, &near, &far);
    EXPECT_EQ(perspective, 1);
    EXPECT_FLOAT_EQ(near, 2);
    EXPECT_FLOAT_EQ(far, 12);
    // 1 / (yon - hither) = 1 / 10.
    EXPECT_FLOAT_EQ(w_.depthRangeInverse, 0.1f);
    // Element 11 is row 2, column 3 of the camera's projection.
    EXPECT_FLOAT_EQ(p[11], -1);
    EXPECT_FLOAT_EQ(v.m[3][0], 0) << "the view is the identity after a camera";
    EXPECT_EQ(w_.IsPerspective(), 1);
    // The combined transform follows the new projection: w = -z.
    ClipPoint c = ToClipSpace(&w_, {0, 0, -4});
    EXPECT_FLOAT_EQ(c.w, 4);
}

TEST(ClipEdgeStep, CutsTheEdgeOnTheNamedPlane) {
    struct Case {
        uint32_t code;
        ClipPoint p, q;
        ClipPoint expected;
    };
    // The first end is inside and the second outside. For 0x800 the distances w - y are 2 and -3,
    // so the cut is at 2 / 5 = 0.4, giving y = 0.4 * 4 = 1.6 and w = 2 - 0.4 = 1.6. For 0x2000
    // they are 1 and -2, so the cut is at 1 / 3, and both z and w become 5 / 3.
    const Case cases[] = {
        {0x200, {0, 0, 0, 1}, {3, 0, 0, 1}, {1, 0, 0, 1}},
        {0x100, {0, 0, 0, 1}, {-3, 0, 0, 1}, {-1, 0, 0, 1}},
        {0x800, {0, 0, 0, 2}, {0, 4, 0, 1}, {0, 1.6f, 0, 1.6f}},
        {0x400, {0, 0, 0, 1}, {0, -5, 0, 1}, {0, -1, 0, 1}},
        {0x1000, {0, 0, 0, 1}, {0, 0, -3, 1}, {0, 0, -1, 1}},
        {0x2000, {1, 1, 0, 1}, {1, 1, 5, 3}, {1, 1, 5.0f / 3, 5.0f / 3}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.code);
        ClipPoint out{};
        ClipEdge(c.code, c.p, c.q, &out);
        EXPECT_NEAR(out.x, c.expected.x, 1e-5);
        EXPECT_NEAR(out.y, c.expected.y, 1e-5);
        EXPECT_NEAR(out.z, c.expected.z, 1e-5);
        EXPECT_NEAR(out.w, c.expected.w, 1e-5);
        // Checks the cut without the table: a point on the plane has distance 0, whatever its w.
        EXPECT_NEAR(PlaneDistance(c.code, out), 0.0f, 1e-5) << "not on the plane";
    }
}

}  // namespace
