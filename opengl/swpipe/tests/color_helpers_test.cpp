// Colour conversion between GL units and framebuffer units, the unlit
// colour procs, and the first-primitive wrappers that wait for the GPU once
// per primitive kind and group.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>

#include "opengl/core/tests/gl_entry_fixture.h"
#include "opengl/swpipe/color_helpers.h"
#include "opengl/swpipe/first_primitive.h"
#include "opengl/swpipe/swpipe.h"

namespace {

using hlxtest::GlEntryTest;

constexpr float kRange = 255.0f;
// 1 + 4 units in the last place: where (2c + 1) / (2^32 - 1) with the
// driver's constants puts the largest GLint.
const float kJustOverOne = std::bit_cast<float>(0x3F800004u);

class ColorConversion : public GlEntryTest {};

TEST_F(ColorConversion, IntegerColoursClampToTheUnitRangeWithoutScaling) {
    ASSERT_TRUE(Start(kRange));
    const int32_t in[4] = {0x7FFFFFFF, -0x7FFFFFFF - 1, 0, 0x3FFFFFFF};
    float out[4];
    swClampColorInt01(c(), out, in);
    EXPECT_EQ(out[0], 1.0f) << "just above 1 clamps to 1";
    EXPECT_EQ(out[1], 0.0f);
    EXPECT_NEAR(out[2], 1.0 / 4294967295.0, 1e-12) << "(2c + 1) / (2^32 - 1) at 0";
    EXPECT_NEAR(out[3], 0.5f, 1e-6f);
    // The unclamped form keeps the extreme integers just outside [-1, 1].
    swScaleColorInt(c(), out, in);
    EXPECT_EQ(out[0], kJustOverOne * kRange);
    EXPECT_EQ(out[1], -kJustOverOne * kRange);
}

// The GL entries that take integer colours: the light-model ambient keeps
// slightly more than the range, the fog colour is clamped to exactly it.
TEST_F(ColorConversion, LargestIntegerColourThroughTheEntries) {
    ASSERT_TRUE(Start(kRange));
    const GLint largest[4] = {0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF};
    glLightModeliv(GL_LIGHT_MODEL_AMBIENT, largest);
    glFogiv(GL_FOG_COLOR, largest);
    ASSERT_EQ(glGetError(), 0u);
    EXPECT_GT(c()->gl.lightModelAmbient[0], kRange);
    EXPECT_NEAR(c()->gl.lightModelAmbient[0] / kRange, 1.0000005f, 1e-7f);
    EXPECT_EQ(c()->gl.fog.color[0], kRange);
}

// Per component: current colour in, scaled unlit colour out.
struct UnlitRow {
    float in;
    float out;  // in framebuffer units, range 255
};
constexpr UnlitRow kUnlit[] = {
    {1.0f, 255.0f}, {0.5f, 127.5f}, {0.0f, 0.0f}, {-0.25f, 0.0f}, {1.5f, 255.0f}, {0.2f, 0.2f * 255.0f},
};

TEST_F(ColorConversion, UnlitColoursClampThenScale) {
    ASSERT_TRUE(Start(kRange));
    for (const UnlitRow& r : kUnlit) {
        SCOPED_TRACE(r.in);
        for (int i = 0; i < 4; ++i) c()->gl.currentColor[i] = c()->gl.currentSecondaryColor[i] = r.in;
        swUpdateUnlitColor(c());
        swUpdateUnlitSecondaryColor(c());
        for (int i = 0; i < 4; ++i) EXPECT_EQ(c()->gl.colorCopy[i], r.out) << i;
        for (int i = 0; i < 3; ++i) EXPECT_EQ(c()->gl.currentSecondaryColorCopy[i], r.out) << i;
        EXPECT_EQ(c()->gl.currentSecondaryColorCopy[3], 0.0f) << "the unlit secondary alpha is always 0";
    }
}

// --- First-primitive wrappers ---------------------------------------------

struct Counts {
    int finishes, points, lines, triangles;
};
Counts g_counts;

void CountFinish(GLContext*) { ++g_counts.finishes; }
void DrawPoint(GLContext*, const SwVertex*) { ++g_counts.points; }
void DrawLine(GLContext*, const SwVertex*, const SwVertex*) { ++g_counts.lines; }
void DrawTriangle(GLContext*, const SwVertex*, const SwVertex*, const SwVertex*) { ++g_counts.triangles; }

class FirstPrimitive : public GlEntryTest {
protected:
    bool Ready() {
        if (!Start(kRange)) return false;
        g_counts = {};
        c()->backend.finish = &CountFinish;
        swSetPickedPointProc(c(), &DrawPoint);
        swSetPickedLineProc(c(), &DrawLine);
        swSetPickedTriangleProc(c(), &DrawTriangle);
        return true;
    }
    void Triangle() { c()->sw.triangleProc(c(), &v, &v, &v); }
    void Line() { c()->sw.lineProc(c(), &v, &v); }
    void Point() { c()->sw.pointProc(c(), &v); }
    SwVertex v{};
};

TEST_F(FirstPrimitive, OnlyTheFirstTriangleOfAGroupWaitsForTheGpu) {
    ASSERT_TRUE(Ready());
    Triangle();
    EXPECT_EQ(g_counts.finishes, 1);
    EXPECT_EQ(g_counts.triangles, 1) << "the first triangle is drawn too";
    Triangle();
    EXPECT_EQ(g_counts.finishes, 1);
    EXPECT_EQ(g_counts.triangles, 2);
    EXPECT_EQ(c()->sw.triangleProc, &DrawTriangle);

    // The group ends: every entry is a wrapper again.
    swResetPrimitiveEntries(c());
    Triangle();
    EXPECT_EQ(g_counts.finishes, 2);
}

// Before the host writes the front buffer, a drawable in the hooked mode
// (its clip bound told) runs its hook, once per first primitive; drawing to
// the back buffer alone leaves it.
int g_hooks;
void CountHook(DrawablePrivate*) { ++g_hooks; }

TEST_F(FirstPrimitive, FrontBufferDrawsResolveTheDrawable) {
    struct Row {
        GLenum drawBuffer;
        int hooks;
    };
    constexpr Row kRows[] = {{GL_FRONT, 3}, {GL_FRONT_AND_BACK, 3}, {GL_BACK, 0}, {GL_NONE, 0}};
    ASSERT_TRUE(Ready());
    DrawablePrivate* d = c()->drawable;
    ASSERT_NE(d, nullptr);
    ASSERT_NE(d->owner, nullptr);
    d->drawableHook = &CountHook;
    d->owner->clipBoundSet = 1;
    for (const Row& r : kRows) {
        SCOPED_TRACE(r.drawBuffer);
        g_hooks = 0;
        c()->drawBuffer = r.drawBuffer;
        swResetPrimitiveEntries(c());
        Triangle();
        Triangle();
        Line();
        Point();
        EXPECT_EQ(g_hooks, r.hooks);
    }
    d->drawableHook = nullptr;
}

// Each kind waits before its own first primitive; drawing one kind puts the
// other kinds' entries back to their wrappers.
TEST_F(FirstPrimitive, EachKindWaitsOnceAndResetsTheOthers) {
    ASSERT_TRUE(Ready());
    Triangle();
    Line();
    Line();
    EXPECT_EQ(g_counts.finishes, 2);
    EXPECT_EQ(c()->sw.triangleProc, &swTriangleValidateFirst);
    EXPECT_EQ(c()->sw.lineProc, &DrawLine);
    Point();
    EXPECT_EQ(g_counts.finishes, 3);
    EXPECT_EQ(c()->sw.lineProc, &swLineValidateFirst);
    Triangle();
    EXPECT_EQ(g_counts.finishes, 4);
    EXPECT_EQ(g_counts.points, 1);
    EXPECT_EQ(g_counts.lines, 2);
    EXPECT_EQ(g_counts.triangles, 2);
}

// A face in polygon mode GL_LINE hands its edges to the line entry while it
// is drawn: the edges share the face's wait, and the face and its edges do
// not re-arm each other, so only the group's first face waits. A line or a
// point drawn on its own afterwards still waits as before.
void DrawOutline(GLContext* c, const SwVertex* a, const SwVertex* b, const SwVertex*) {
    ++g_counts.triangles;
    c->sw.lineProc(c, a, b);
    c->sw.lineProc(c, b, a);
}

TEST_F(FirstPrimitive, EdgesAFaceHandsOnShareItsWait) {
    ASSERT_TRUE(Ready());
    swSetPickedTriangleProc(c(), &DrawOutline);
    Triangle();
    Triangle();
    Triangle();
    EXPECT_EQ(g_counts.finishes, 1);
    EXPECT_EQ(g_counts.triangles, 3);
    EXPECT_EQ(g_counts.lines, 6);
    EXPECT_EQ(c()->sw.triangleProc, &DrawOutline);
    EXPECT_EQ(c()->sw.lineProc, &DrawLine);
    Line();
    EXPECT_EQ(g_counts.finishes, 1) << "the line entry already holds its proc";
    Point();
    EXPECT_EQ(g_counts.finishes, 2);
    Triangle();
    EXPECT_EQ(g_counts.finishes, 3);
    EXPECT_EQ(g_counts.lines, 9);
    EXPECT_EQ(c()->sw.lineProc, &DrawLine);
}

}  // namespace
