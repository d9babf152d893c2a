// Viewport, depth range, scissor and user clip planes: limits per chip
// generation, refused arguments, the derived window transform, the deferred
// stream switch, the supersampled correction and the sample-grid conversion.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdint>

#include "opengl/core/enables.h"
#include "opengl/core/errors.h"
#include "opengl/core/matrix_stack.h"
#include "opengl/core/viewport.h"
#include "opengl/hw/begin_end.h"
#include "opengl/shell/sample_grid.h"
#include "opengl/core/tests/gl_entry_fixture.h"
#include "opengl/shell/tests/context_fixture.h"
#include "platform/opengl32/gl_exports.h"

namespace {

class ViewportTest : public hlxtest::ContextTest {
protected:
    void Start(uint16_t deviceId = 0x6B21) {
        fake().deviceId = deviceId;
        fake().caps.deviceIdentity = deviceId;
        ASSERT_TRUE(Build());
        ASSERT_TRUE(MakeCurrent());
        gcGetError();
    }
    ViewportState& view() { return context()->view; }
    DrawablePrivate& drawable() { return *context()->drawable; }
    void Validate() { context()->backend.validateState(context()); }
};

}  // namespace

TEST_F(ViewportTest, SizesAreClampedToTheGenerationsLimit) {
    struct Row {
        uint16_t deviceId;
        int32_t limit;
    };
    for (const Row& r : {Row{0x4C40, 2048}, Row{0x6B21, 4096}}) {
        SCOPED_TRACE(r.deviceId);
        Start(r.deviceId);
        gcViewport(0, 0, 5000, 5000);
        EXPECT_EQ(context()->viewport[2], r.limit);
        EXPECT_EQ(context()->viewport[3], r.limit);
        context()->procs.loseCurrentProc(context(), false);
        current_ = false;
        ASSERT_TRUE(icdDestroyBackendContext(&record_));
    }
}

TEST_F(ViewportTest, RefusedCallsChangeNothingAndKeepTheFirstError) {
    Start();
    gcViewport(1, 2, 30, 40);
    gcScissor(1, 2, 3, 4);
    const ViewportState before = view();
    const int32_t viewport[4] = {1, 2, 30, 40};
    struct Row {
        const char* name;
        void (*call)();
        GLenum error;
    };
    const Row rows[] = {
        {"negative viewport width", [] { gcViewport(0, 0, -1, 10); }, GL_INVALID_VALUE},
        {"negative scissor height", [] { gcScissor(0, 0, 10, -1); }, GL_INVALID_VALUE},
        {"seventh clip plane", [] { const double e[4] = {1, 0, 0, 0}; gcClipPlane(GL_CLIP_PLANE0 + 6, e); },
         GL_INVALID_ENUM},
        {"below plane 0", [] { const double e[4] = {1, 0, 0, 0}; gcClipPlane(GL_CLIP_PLANE0 - 1, e); }, GL_INVALID_ENUM},
        {"get seventh plane", [] { double e[4]; gcGetClipPlane(GL_CLIP_PLANE0 + 6, e); }, GL_INVALID_ENUM},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        r.call();
        gcViewport(0, 0, -5, -5);
        EXPECT_EQ(gcGetError(), r.error);
        EXPECT_EQ(std::memcmp(context()->viewport, viewport, sizeof viewport), 0);
        EXPECT_EQ(std::memcmp(view().scissor, before.scissor, sizeof before.scissor), 0);
        EXPECT_EQ(std::memcmp(view().eyeClipPlanes[0], before.eyeClipPlanes[0], 16), 0);
    }
    hwBegin(GL_POINTS);
    gcDepthRange(0.5, 0.5);
    gcViewport(0, 0, 1, 1);
    hwEnd();
    EXPECT_EQ(gcGetError(), GL_INVALID_OPERATION);
    EXPECT_EQ(view().depthFar, 1.0);
    EXPECT_EQ(context()->viewport[2], 30);
}

TEST_F(ViewportTest, WindowTransformMapsTheViewportIntoBiasedCoordinates) {
    Start();
    drawable().bufferWidth = 640;
    drawable().bufferHeight = 480;
    drawable().flipY = 0;
    gcViewport(10, 20, 100, 50);
    EXPECT_FLOAT_EQ(view().viewportScale[0], 50.0f);
    EXPECT_FLOAT_EQ(view().viewportCenter[0], 6144 + 10 + 50.0f);
    EXPECT_FLOAT_EQ(view().viewportScale[1], 25.0f);
    EXPECT_FLOAT_EQ(view().viewportCenter[1], 6144 + 20 + 25.0f);
    EXPECT_FLOAT_EQ(view().viewportCenterUnbiased[0], 60.0f);

    // Rows run top-down: y flips about the drawable's last row.
    drawable().flipY = 1;
    gcViewport(10, 20, 100, 52);
    const float height = 480;
    EXPECT_FLOAT_EQ(view().viewportScale[1], -26.0f);
    EXPECT_FLOAT_EQ(view().viewportCenter[1], (height - context()->windowEpsilon) - 46.0f + 6144);
    EXPECT_EQ(view().viewportRect[1], 480 + 6144 - 20 - 52);

    // An edge within a pixel of the coordinate limit lands on it exactly.
    gcViewport(0, 0, 4096, 100);
    EXPECT_FLOAT_EQ(view().viewportScale[0], 2047.8125f);
}

TEST_F(ViewportTest, DepthRangeIsClampedAndDrivesTheDeferredStream) {
    Start();
    gcDepthRange(2, -1);
    EXPECT_EQ(view().depthNear, 1.0);
    EXPECT_EQ(view().depthFar, 0.0);
    EXPECT_FLOAT_EQ(view().viewportScale[2], -0.5f);
    EXPECT_FLOAT_EQ(view().viewportCenter[2], 0.5f);

    gcDepthRange(1, 1);
    EXPECT_EQ(context()->deferredStreamBytes[0], 0) << "the drawable's switch is off";
    drawable().deferredStreamSwitch = 1;
    gcDepthRange(1, 1);
    EXPECT_EQ(context()->deferredStreamBytes[0], 1);
    gcDepthRange(0, 1);
    EXPECT_EQ(context()->deferredStreamBytes[0], 0);
    EXPECT_EQ(context()->deferredStreamBytes[1], 1) << "the side buffer waits to be appended";
    EXPECT_EQ(gcGetError(), 0u);
}

TEST_F(ViewportTest, ClipPlanesAreStoredInEyeSpace) {
    Start();
    const double plane[4] = {0, 0, 1, 0};
    gcClipPlane(GL_CLIP_PLANE0 + 2, plane);
    double out[4];
    gcGetClipPlane(GL_CLIP_PLANE0 + 2, out);
    EXPECT_EQ(out[2], 1.0);
    EXPECT_EQ(out[3], 0.0);

    gcTranslatef(0, 0, -5);
    gcClipPlane(GL_CLIP_PLANE0, plane);
    gcGetClipPlane(GL_CLIP_PLANE0, out);
    EXPECT_DOUBLE_EQ(out[0], 0.0);
    EXPECT_DOUBLE_EQ(out[1], 0.0);
    EXPECT_DOUBLE_EQ(out[2], 1.0);
    EXPECT_DOUBLE_EQ(out[3], 5.0);
    EXPECT_EQ(context()->validation.sub.clipPlanesDirty, 0x5u);
    EXPECT_EQ(gcGetError(), 0u);
}

// A display list hands the equation over at 4-byte alignment.
TEST_F(ViewportTest, ClipPlaneEquationsNeedNoEightByteAlignment) {
    Start();
    alignas(8) unsigned char storage[40] = {};
    const double plane[4] = {0, 0, 1, 2};
    std::memcpy(storage + 4, plane, sizeof plane);
    gcClipPlane(GL_CLIP_PLANE0 + 1, reinterpret_cast<const double*>(storage + 4));
    double out[4];
    gcGetClipPlane(GL_CLIP_PLANE0 + 1, out);
    EXPECT_EQ(out[2], 1.0);
    EXPECT_EQ(out[3], 2.0);
}

// With the vertex path on, a clip plane is carried on into clip space by the
// projection's inverse. An identity projection, fresh or reset by
// glLoadIdentity after a singular one, passes the plane through unchanged.
TEST_F(ViewportTest, AnIdentityProjectionPassesClipPlanesIntoClipSpace) {
    Start();
    context()->options.hwVertexPathEnabled = 1;
    struct Row {
        const char* what;
        void (*before)();
    };
    const Row rows[] = {
        {"a fresh projection", [] {}},
        {"an identity after a singular projection",
         [] {
             gcMatrixMode(GL_PROJECTION);
             gcScalef(0, 0, 0);
             const double e[4] = {1, 0, 0, 0};
             gcClipPlane(GL_CLIP_PLANE0 + 1, e);  // its inversion fails
             gcLoadIdentity();
             gcMatrixMode(GL_MODELVIEW);
         }},
    };
    const double plane[4] = {0, 1, 0, 2};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        r.before();
        for (float& f : view().clipSpacePlanes[0]) f = 7.0f;
        gcClipPlane(GL_CLIP_PLANE0, plane);
        for (int k = 0; k < 4; ++k) EXPECT_EQ(view().clipSpacePlanes[0][k], static_cast<float>(plane[k])) << k;
    }
    EXPECT_EQ(gcGetError(), 0u);
}

TEST_F(ViewportTest, ScissorBoxIsClampedFlippedAndSkippedWhenUnchanged) {
    Start();
    drawable().bufferWidth = 640;
    drawable().bufferHeight = 480;
    const int32_t h = 480;
    gcScissor(10, 20, 30, 40);
    EXPECT_EQ(view().scissorRect[0], 6144) << "the test is off: the whole drawable";
    context()->gl.enables |= kEnableScissorTest;
    gcComputeScissorBox(context());
    EXPECT_EQ(view().scissorRect[0], 6144 + 10);
    EXPECT_EQ(view().scissorRect[1], 6144 + h - 60);
    EXPECT_EQ(view().scissorRect[3], 6144 + h - 20);

    Validate();
    gcScissor(10, 20, 30, 40);
    EXPECT_EQ(context()->validation.dirtyGroups2 & gcGroupBit(VALIDATE_SCISSOR).bit, 0u);

    gcScissor(-50, 0, 40, 10);  // wholly left of the drawable
    EXPECT_EQ(view().scissorRect[0], 6144);
    EXPECT_EQ(view().scissorRect[2], 6144);
    EXPECT_EQ(view().scissorRect[3] - view().scissorRect[1], 0);

    // A box reaching past the int range still covers the drawable from its
    // corner: its far edges must not wrap round to negative.
    gcScissor(16, 16, INT32_MAX, INT32_MAX);
    EXPECT_EQ(view().scissorRect[0], 6144 + 16);
    EXPECT_EQ(view().scissorRect[2], 6144 + 640);
    EXPECT_EQ(view().scissorRect[1], 6144);
    EXPECT_EQ(view().scissorRect[3], 6144 + h - 16);
}

TEST_F(ViewportTest, WindowToDrawableUndoesBiasAndFlip) {
    Start();
    drawable().bufferHeight = 480;
    EXPECT_FLOAT_EQ(gcWindowToDrawableX(context(), 6144 + 10), 10.0f);
    EXPECT_EQ(gcWindowToDrawableY(context(), 6144 + 10), 480 - std::ldexp(1.0f, -11) - 10);
    drawable().flipY = 0;
    EXPECT_EQ(gcWindowToDrawableY(context(), 6144 + 10), 10.0f);
}

TEST(SampleGrid, RoundsTowardsAndBackFromTheGridWithinTheLimit) {
    DrawablePrivate d{};
    d.maxScaledSize = 2048.0f;
    const float scale[2] = {2, 2};
    int32_t x = 0, y = 0;
    icdScaleToSampleGrid(&d, 1100, 10, &x, &y, 1, scale);
    EXPECT_EQ(x, 2047);
    EXPECT_EQ(y, 20);
    icdScaleToSampleGrid(&d, 2047, 20, &x, &y, 0, scale);
    EXPECT_EQ(x, 1024);
    EXPECT_EQ(y, 10);
    const float flat[2] = {0, 2};
    x = y = -7;
    icdScaleToSampleGrid(&d, 5, 5, &x, &y, 0, flat);
    EXPECT_EQ(x, -7) << "a zero factor converts nothing";
}

// On a supersampled drawable the viewport is stored in grid units; where its
// right edge leaves the chip's range a correction goes into the combined
// matrices. A size that ends at zero or below must neither divide by zero
// nor be stored negative.
TEST_F(ViewportTest, SupersampledCorrectionNeverDividesByZeroOrGoesNegative) {
    Start();
    static const float kScale[2] = {2, 2};
    drawable().fsaaMode = 2;
    drawable().supersampled = 1;
    drawable().scale = kScale;
    struct Row {
        int32_t x, width;
        int32_t storedWidth;
        uint8_t corrected;
    };
    const Row rows[] = {
        {100, 200, 400, 0},     // inside the range
        {1900, 200, 295, 1},    // right edge at 4200: cut back inside 4095.625
        {3000, 100, 0, 0},      // starts past the limit: nothing left
        {2048, 0, 0, 0},        // zero width at the limit
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.x);
        gcViewport(r.x, 0, r.width, 10);
        EXPECT_EQ(context()->viewport[2], r.storedWidth);
        EXPECT_GE(context()->viewport[3], 0);
        EXPECT_EQ(view().viewportCorrected, r.corrected);
        const MatrixRecord& combined = context()->transform.modelviewStacks[0].top->combined;
        for (float m : combined.m) EXPECT_TRUE(std::isfinite(m));
    }
    EXPECT_EQ(gcGetError(), 0u);
}

// The viewport's corner is kept as the application gives it, anywhere in the
// int range (only the size is clamped): the window transform built from it
// never overflows (the sanitizer build reports that), and the query answers
// the corner unchanged.
namespace {
class ViewportEntries : public hlxtest::GlEntryTest {};
}  // namespace

TEST_F(ViewportEntries, CornersAnywhereInTheIntRangeAreKept) {
    ASSERT_TRUE(Start());
    GLint limit[2] = {};
    glGetIntegerv(0x0D3A, limit);  // GL_MAX_VIEWPORT_DIMS
    ASSERT_GT(limit[0], 0);
    struct Case {
        GLint x, y;
        GLsizei width, height;
    } const cases[] = {
        {INT32_MAX, INT32_MAX, 100, 100},   {INT32_MIN, INT32_MIN, 4096, 4096}, {INT32_MAX - 10, 0, INT32_MAX, 1},
        {-5, INT32_MIN + 1, 10, 10},        {0, INT32_MAX, 1, INT32_MAX},       {INT32_MIN, INT32_MAX, INT32_MAX, INT32_MAX},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.x << ", " << c.y << ", " << c.width << " x " << c.height);
        glViewport(c.x, c.y, c.width, c.height);
        EXPECT_EQ(glGetError(), 0u);
        GLint v[4] = {};
        glGetIntegerv(0x0BA2, v);  // GL_VIEWPORT
        EXPECT_EQ(v[0], c.x);
        EXPECT_EQ(v[1], c.y);
        EXPECT_EQ(v[2], std::min(c.width, limit[0]));
        EXPECT_EQ(v[3], std::min(c.height, limit[1]));
    }
}
