// Raster and window positions: where glRasterPos lands through the matrices,
// the clip test and the viewport; what an invalid position keeps; glWindowPos
// on a top-down drawable; and the entries as an application reaches them.
#include <gtest/gtest.h>

#include <cmath>

#include "opengl/core/enables.h"
#include "opengl/core/errors.h"
#include "opengl/core/matrix_stack.h"
#include "opengl/core/raster_pos.h"
#include "opengl/core/viewport.h"
#include "opengl/hw/begin_end.h"
#include "opengl/shell/tests/context_fixture.h"
#include "opengl/swpipe/raster_clip.h"
#include "opengl/tests/fake_escape_service.h"
#include "opengl/tests/wgl_window_fixture.h"
#include "platform/core/win32.h"
#include "platform/opengl32/gl_exports.h"
#include "platform/opengl32/opengl32.h"
#include "platform/testing/test_machine.h"

namespace {

class RasterTest : public hlxtest::ContextTest {
protected:
    void SetUp() override {
        ContextTest::SetUp();
        ASSERT_TRUE(Build());
        ASSERT_TRUE(MakeCurrent());
        context()->drawable->bufferHeight = 480;
        gcGetError();
    }
    // A 640 x 480 viewport on a drawable whose rows run bottom-up or top-down.
    void Viewport(bool topDown) {
        context()->drawable->flipY = topDown;
        // flipY is written straight into the drawable. Going through 1 x 1 makes the 640 x 480
        // call a real change even when that size was already set, as on the second pass of a loop.
        gcViewport(0, 0, 1, 1);
        gcViewport(0, 0, 640, 480);
    }
    void Position(float* out) { gcCurrentRasterPosition(context(), out); }
};

void ExpectPosition(const float* got, float x, float y, float z, float w) {
    EXPECT_FLOAT_EQ(got[0], x);
    EXPECT_FLOAT_EQ(got[1], y);
    EXPECT_FLOAT_EQ(got[2], z);
    EXPECT_FLOAT_EQ(got[3], w);
}

}  // namespace

TEST_F(RasterTest, OriginLandsAtTheViewportCentreOnEitherDrawable) {
    for (bool topDown : {false, true}) {
        SCOPED_TRACE(topDown);
        Viewport(topDown);
        // Clip (0, 0, 0, 1) gives x = 320 + 0 * 320, y = 240 + 0 * 240 and, in the default depth
        // range, z = 0.5. The centre row is the same from either end: 480 - 240 = 240.
        swRasterPos2f(0, 0);
        float p[4];
        Position(p);
        ExpectPosition(p, 320, 240, 0.5f, 1);
        EXPECT_EQ(context()->gl.raster.valid, 1);
    }
    EXPECT_EQ(gcGetError(), 0u);
}

TEST_F(RasterTest, PositionGoesThroughTheMatricesAndTheDepthRange) {
    Viewport(false);
    // x = 0 + 0.5 lands at 320 + 0.5 * 320 = 480, y = 0.5 at 240 + 0.5 * 240 = 360, and z = -1 on
    // the near value 0.2.
    gcTranslatef(0.5f, 0, 0);
    gcDepthRange(0.2, 0.6);
    swRasterPos3f(0, 0.5f, -1);
    float p[4];
    Position(p);
    ExpectPosition(p, 480, 360, 0.2f, 1);

    // The integer and short forms convert to the same floats.
    auto& table = context()->immediateTable;
    // The translation and depth range above still apply, so the forms are compared with each other
    // and not with constants. The two-value form must supply z = 0 and w = 1 itself.
    reinterpret_cast<Gl11Proc_RasterPos2i>(table.cells[kSlot_RasterPos2i])(0, 0);
    float q[4];
    Position(q);
    reinterpret_cast<Gl11Proc_RasterPos4f>(table.cells[kSlot_RasterPos4f])(0, 0, 0, 1);
    float r[4];
    Position(r);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(q[i], r[i]);
    const GLshort s[3] = {0, 0, 0};
    reinterpret_cast<Gl11Proc_RasterPos3sv>(table.cells[kSlot_RasterPos3sv])(s);
    Position(q);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(q[i], r[i]);
}

TEST_F(RasterTest, OutsideTheVolumeOrAClipPlaneThePositionTurnsInvalidAndKeepsTheLast) {
    Viewport(false);
    swRasterPos2f(0.5f, 0.5f);
    float before[4];
    Position(before);
    struct Row {
        const char* name;
        void (*call)();
    };
    // Each row breaks -w <= x, y, z <= w in one way: z = 2 against w = 1, x = -1.5 against -1, and
    // w = -1, where the range from 1 to -1 is empty.
    const Row rows[] = {
        {"beyond the far plane", [] { swRasterPos3f(0, 0, 2); }},
        {"left of the volume", [] { swRasterPos2f(-1.5f, 0); }},
        {"w negative", [] { swRasterPos4f(0, 0, 0, -1); }},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        r.call();
        EXPECT_EQ(context()->gl.raster.valid, 0);
        float p[4];
        Position(p);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(p[i], before[i]);
        // Makes the position valid again, so the next row has to turn the flag from 1 to 0 itself.
        swRasterPos2f(0.5f, 0.5f);
        EXPECT_EQ(context()->gl.raster.valid, 1);
    }
    // x >= 0 only: the plane x = 0 cuts the left half away.
    const double plane[4] = {1, 0, 0, 0};
    gcClipPlane(GL_CLIP_PLANE0 + 1, plane);
    // Bit n enables plane n, so 0x2 matches GL_CLIP_PLANE0 + 1. Both points below lie inside the
    // view volume, which leaves the plane as the only reason to reject x = -0.25.
    context()->gl.en.clipPlaneEnables = 0x2;
    swRasterPos2f(-0.25f, 0);
    EXPECT_EQ(context()->gl.raster.valid, 0);
    swRasterPos2f(0.25f, 0);
    EXPECT_EQ(context()->gl.raster.valid, 1);
    EXPECT_EQ(gcGetError(), 0u);
}

TEST_F(RasterTest, RasterColourAndTexturesComeFromTheCurrentValues) {
    Viewport(false);
    const float colour[4] = {0.25f, 0.5f, 0.75f, 1};
    std::memcpy(context()->gl.currentColor, colour, sizeof colour);
    context()->gl.currentTexCoord[0][0] = 0.125f;
    swRasterPos2f(0, 0);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(context()->gl.raster.color[i], colour[i]);
    EXPECT_EQ(context()->rasterState.vertex.texCoord[0][0], 0.125f);
}

TEST_F(RasterTest, InsideAPrimitiveTheEntryIsRefused) {
    Viewport(false);
    swRasterPos2f(0.5f, 0.5f);
    hwBegin(GL_POINTS);
    // Had this call gone through, x would read 320; it must still be the 480 that x = 0.5 gave
    // before the primitive.
    swRasterPos2f(0, 0);
    hwEnd();
    EXPECT_EQ(gcGetError(), GL_INVALID_OPERATION);
    float p[4];
    Position(p);
    EXPECT_FLOAT_EQ(p[0], 480);
}

TEST_F(RasterTest, WindowPositionOnATopDownDrawableReadsBackJustBelow) {
    Viewport(true);
    swRasterPos4f(0, 0, 0, 2);  // leaves clip w 2 behind
    const float v[2] = {10, 20};
    gcWindowPosProc2(context(), v);
    float p[4];
    Position(p);
    // The window call leaves the fourth value alone, so the 2 reads back, while the vertex's
    // window[3] below is 1. With two values given, z becomes 0. y is 20 - 2^-11 = 20 -
    // 0.00048828125.
    ExpectPosition(p, 10, 19.99951171875f, 0, 2);
    EXPECT_EQ(p[1], 20 - std::ldexp(1.0f, -11));
    EXPECT_EQ(context()->rasterState.vertex.window[3], 1.0f);

    const float v3[3] = {1, 2, 0.75f};
    // Bottom-up rows take no such offset, so y = 2 comes back. Sent through a 0 to 1 depth range,
    // z = 0.75 would have become (0.75 + 1) / 2 = 0.875.
    context()->drawable->flipY = 0;
    gcWindowPosProc3(context(), v3);
    Position(p);
    EXPECT_FLOAT_EQ(p[1], 2);
    EXPECT_FLOAT_EQ(p[2], 0.75f) << "z as given, not through the depth range";
}

// The application's view: the system library's exports reach the entries
// through the table the driver handed over at wglMakeCurrent.
class RasterStandIn : public hlxtest::WglWindowTest {
protected:
    void SetUp() override {
        WglWindowTest::SetUp();
        // A fatal assertion returns only from the base SetUp, so it has to be tested here before
        // the handles are used.
        if (HasFatalFailure()) return;
        ASSERT_TRUE(wglMakeCurrent(dc_, context_));
    }
};

TEST_F(RasterStandIn, ExportedEntriesSetMatricesViewportAndRasterPosition) {
    GLContext* c = gcCurrentContext();
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->viewport[2], 640) << "the first make-current sets the drawable's size";

    // The refused mode leaves modelview stack 0 selected. Its depth counts from 0: the push makes
    // it 1, the first pop brings it back to 0 and the second underflows.
    glMatrixMode(GL_MODELVIEW4_ARB);
    glPushMatrix();
    EXPECT_EQ(glGetError(), GL_INVALID_ENUM);
    EXPECT_EQ(c->transform.modelviewStacks[0].depth, 1);
    glPopMatrix();
    glPopMatrix();
    EXPECT_EQ(glGetError(), GL_STACK_UNDERFLOW);

    glViewport(0, 0, -1, 10);
    EXPECT_EQ(glGetError(), GL_INVALID_VALUE);
    glDepthRange(2, -1);
    EXPECT_EQ(c->view.depthNear, 1.0);
    EXPECT_EQ(c->view.depthFar, 0.0);
    glDepthRange(0, 1);

    c->drawable->flipY = 0;
    glViewport(0, 0, 64, 48);
    glMatrixMode(GL_PROJECTION);
    glOrtho(-2, 2, -2, 2, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glRotatef(90, 0, 0, 1);
    glRasterPos2f(1, 0);  // rotated to (0, 1), then halved by the projection
    float p[4];
    gcCurrentRasterPosition(c, p);
    // x is 32 + 0 * 32 and y is 24 + 0.5 * 24 = 36. The tolerance absorbs the rounding in the sine
    // and cosine of 90 degrees.
    EXPECT_NEAR(p[0], 32, 1e-3);
    EXPECT_NEAR(p[1], 36, 1e-3);
    const double plane[4] = {0, 1, 0, 0};
    glClipPlane(GL_CLIP_PLANE0 + 6, plane);
    EXPECT_EQ(glGetError(), GL_INVALID_ENUM);
    glScissor(1, 2, 3, 4);
    EXPECT_EQ(c->view.scissor[3], 4);
    EXPECT_EQ(glGetError(), 0u);
}

// Matrices, viewport, depth range, clip planes and raster positions read back
// through the exports and glGet (the default board is a third-generation chip).
TEST_F(RasterStandIn, StateReadsBackThroughGlGet) {
    GLContext* c = gcCurrentContext();
    ASSERT_NE(c, nullptr);
    GLint i[4] = {};
    glGetIntegerv(GL_MAX_MODELVIEW_STACK_DEPTH, i);
    EXPECT_EQ(i[0], 32);
    glGetIntegerv(GL_MAX_PROJECTION_STACK_DEPTH, i);
    EXPECT_EQ(i[0], 10);
    // The bottom matrix counts as one level, so 31 pushes fill all 32 and the next one overflows
    // without changing the depth.
    for (int k = 0; k < 31; ++k) glPushMatrix();
    EXPECT_EQ(glGetError(), 0u);
    glPushMatrix();
    EXPECT_EQ(glGetError(), GL_STACK_OVERFLOW);
    glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, i);
    EXPECT_EQ(i[0], 32);
    for (int k = 0; k < 31; ++k) glPopMatrix();
    // This mode is accepted without an error, as the zero check further down shows, but it reads
    // back as GL_MODELVIEW.
    glMatrixMode(GL_MODELVIEW1_ARB);
    glGetIntegerv(GL_MATRIX_MODE, i);
    EXPECT_EQ(i[0], GL_MODELVIEW);
    glMatrixMode(GL_MODELVIEW);
    glRotatef(90, 0, 0, 1);
    GLfloat m[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, m);
    const float rotated[16] = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    for (int k = 0; k < 16; ++k) EXPECT_NEAR(m[k], rotated[k], 1e-6) << k;
    glLoadIdentity();

    glViewport(0, 0, 5000, 5000);
    glGetIntegerv(GL_VIEWPORT, i);
    EXPECT_EQ(i[2], 4096);
    EXPECT_EQ(i[3], 4096);
    glDepthRange(2, -1);
    GLfloat depth[2];
    glGetFloatv(GL_DEPTH_RANGE, depth);
    EXPECT_EQ(depth[0], 1.0f);
    EXPECT_EQ(depth[1], 0.0f);
    glDepthRange(0, 1);
    // glClipPlane stores the plane in eye space using the modelview matrix of that moment, so the
    // translation has to come first. Object z >= 0 with eye z = object z - 5 becomes eye z + 5 >=
    // 0, hence (0, 0, 1, 5).
    glTranslatef(0, 0, -5);
    const double plane[4] = {0, 0, 1, 0};
    glClipPlane(GL_CLIP_PLANE0, plane);
    double eye[4];
    glGetClipPlane(GL_CLIP_PLANE0, eye);
    EXPECT_DOUBLE_EQ(eye[2], 1.0);
    EXPECT_DOUBLE_EQ(eye[3], 5.0);
    glLoadIdentity();
    EXPECT_EQ(glGetError(), 0u);

    c->drawable->flipY = 0;  // rows bottom-up
    glViewport(0, 0, 640, 480);
    glRasterPos2f(0, 0);
    GLfloat p[4];
    glGetFloatv(GL_CURRENT_RASTER_POSITION, p);
    EXPECT_FLOAT_EQ(p[0], 320);
    EXPECT_FLOAT_EQ(p[1], 240);
    EXPECT_FLOAT_EQ(p[2], 0.5f);
    EXPECT_FLOAT_EQ(p[3], 1);

    c->drawable->flipY = 1;  // rows top-down, 480 high
    c->drawable->bufferHeight = 480;
    using WindowPos2f = void (*)(GLfloat, GLfloat);
    auto windowPos = reinterpret_cast<WindowPos2f>(wglGetProcAddress("glWindowPos2fARB"));
    ASSERT_NE(windowPos, nullptr);
    windowPos(10, 20);
    glGetFloatv(GL_CURRENT_RASTER_POSITION, p);
    EXPECT_EQ(p[0], 10.0f);
    EXPECT_EQ(p[1], 19.99951171875f);
    EXPECT_EQ(p[2], 0.0f);
    // w reads 1 because glRasterPos2f above left a clip w of 1 and the window position keeps it.
    EXPECT_EQ(p[3], 1.0f);
    EXPECT_EQ(glGetError(), 0u);
}
