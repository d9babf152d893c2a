// Per-vertex transform on the host path: what each glVertex form stores,
// the frustum codes of every CPU form, the window mapping, completion on
// demand, and which groups and triangles reach the clipper or are dropped.
#include <gtest/gtest.h>

#include <cmath>

#include "opengl/core/matrix_stack.h"
#include "opengl/swpipe/tests/host_path_fixture.h"
#include "opengl/swpipe/transform.h"
#include "opengl/swpipe/vertex_entries.h"

namespace {

constexpr uint32_t kL = 0x10000, kR = 0x20000, kB = 0x40000, kT = 0x80000, kN = 0x100000, kF = 0x200000;

class HostTransform : public hlxtest::HostPathTest {
protected:
    void SetUp() override {
        HostPathTest::SetUp();
        ASSERT_TRUE(StartHost());
        Grid();
    }
    // The slot a vertex given outside glBegin/glEnd lands in.
    const SwVertex& Slot() { return context()->sw.batch.vertices[0]; }
};

using Entry = void (*)(const GLfloat*);

}  // namespace

// With identity matrices the clip position is the object position; a point
// on a plane is inside, w = -1 at the origin is outside all six. Every CPU
// form gives the same codes.
TEST_F(HostTransform, EveryFormGivesTheSameFrustumCodes) {
    struct Row {
        float p[4];
        uint32_t codes;
    };
    const Row rows[] = {
        {{1, 0, 0, 1}, 0},
        {{-1, -1, -1, 1}, 0},
        {{0, 0, 0, -1}, kL | kR | kB | kT | kN | kF},
        {{2, 0, 0, 1}, kR},
        {{-2, 0, 0, 1}, kL},
        {{0, 1.5f, -3, 1}, kT | kN},
        {{0, -1.0000001f, 4, 1}, kB | kF},
        {{0.5f, 0.5f, 0.5f, 0.25f}, kR | kT | kF},
        {{0, 0, 0, 0}, 0},
        {{-0.0f, 0, 0, 0}, 0},
        {{3, -3, 3, -2}, kR | kB | kF},
    };
    const Entry entries[] = {&swVertex4fv, &swVertex4fvX87, &swVertex4fvSse, &swVertex4fv3dnow};
    for (const Row& r : rows) {
        for (size_t e = 0; e < 4; ++e) {
            SCOPED_TRACE(testing::Message() << "(" << r.p[0] << ", " << r.p[1] << ", " << r.p[2] << ", " << r.p[3]
                                            << ") form " << e);
            entries[e](r.p);
            EXPECT_EQ(Slot().flags & kSwClipCodeMask, r.codes);
            EXPECT_EQ(Slot().flags & kSwValidClip, kSwValidClip);
        }
    }
}

// An array draw's range transform gives each fetched vertex what the entry
// of its CPU form would: the same codes, the clip flag and the SizeCode, with
// the run's clip OR and AND; each CPU picker installs its own form's table.
TEST_F(HostTransform, RangeTransformsGiveTheEntriesCodes) {
    const float rows[][4] = {{1, 0, 0, 1}, {0, 0, 0, -1}, {2, 0, 0, 1}, {0, -1.0000001f, 4, 1}, {0.5f, 0.5f, 0.5f, 0.25f},
                             {3, -3, 3, -2}, {0, 0, 0, 0}};
    constexpr size_t kRows = sizeof rows / sizeof rows[0];
    const SwRangeTransformProc* const tables[] = {swRangeTransformsX87, swRangeTransformsSse, swRangeTransforms3dnow};
    SwVertexBatch& b = context()->sw.batch;
    ASSERT_GE(b.capacity, kRows);
    uint32_t expected[kRows];
    for (size_t i = 0; i < kRows; ++i) {
        swVertex4fv(rows[i]);
        expected[i] = Slot().flags & kSwClipCodeMask;
    }
    for (size_t t = 0; t < 3; ++t) {
        SCOPED_TRACE(testing::Message() << "form " << t);
        b.destStart = 0;
        b.vertexCount = kRows;
        for (size_t i = 0; i < kRows; ++i)
            for (int k = 0; k < 4; ++k) b.vertices[i].object[k] = rows[i][k];
        tables[t][4](context(), &b);
        uint32_t orCodes = 0, andCodes = ~0u;
        for (size_t i = 0; i < kRows; ++i) {
            const SwVertex& v = b.vertices[i];
            EXPECT_EQ(v.flags & kSwClipCodeMask, expected[i]) << "row " << i;
            EXPECT_EQ(v.flags & kSwValidClip, kSwValidClip);
            EXPECT_EQ(swSizeCode(&v), 3u);
            orCodes |= expected[i];
            andCodes &= expected[i];
        }
        EXPECT_EQ(b.clipOr, orCodes);
        EXPECT_EQ(b.clipAnd, andCodes);
        b.vertices[0].object[2] = b.vertices[0].object[3] = 7.0f;
        tables[t][1](context(), &b);
        EXPECT_EQ(b.vertices[0].object[2], 0.0f);
        EXPECT_EQ(b.vertices[0].object[3], 1.0f);
        EXPECT_EQ(swSizeCode(&b.vertices[0]), 1u);
    }
    b.vertexCount = 0;
    swPickVertexProcsSSE(context());
    EXPECT_EQ(b.rangeTransformTable, swRangeTransformsSse);
    swPickVertexProcsX87(context());
    EXPECT_EQ(b.rangeTransformTable, swRangeTransformsX87);
    swPickVertexProcs3DNow(context());
    EXPECT_EQ(b.rangeTransformTable, swRangeTransforms3dnow);
}

// The two- and three-component forms fill in z = 0 and w = 1; a w of
// exactly 1 is the three-component vertex (SizeCode 2).
TEST_F(HostTransform, ShortFormsFillInZAndW) {
    const float two[2] = {0.25f, -0.5f};
    glVertex2fv(two);
    EXPECT_EQ(Slot().object[2], 0.0f);
    EXPECT_EQ(Slot().object[3], 1.0f);
    EXPECT_EQ(swSizeCode(&Slot()), 1u);
    const float three[3] = {0.25f, -0.5f, 0.75f};
    glVertex3fv(three);
    const SwVertex asThree = Slot();
    const float four[4] = {0.25f, -0.5f, 0.75f, 1.0f};
    glVertex4fv(four);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(Slot().clip[k], asThree.clip[k]) << k;
    EXPECT_EQ(Slot().flags, asThree.flags);
    EXPECT_EQ(swSizeCode(&Slot()), 2u);
    const float projective[4] = {0.25f, -0.5f, 0.75f, 2.0f};
    glVertex4fv(projective);
    EXPECT_EQ(swSizeCode(&Slot()), 3u);
}

// Viewport (0, 0, 100, 100), identity matrices: window = (ndc + 1) * 50
// (plus the drawable's bias), z = (ndc + 1) / 2 of the depth range.
TEST_F(HostTransform, TrianglesArriveInWindowCoordinates) {
    glViewport(0, 0, 100, 100);
    glBegin(GL_TRIANGLES);
    glVertex3f(0, 0, -1);
    glVertex3f(0.5f, 0, -1);
    glVertex3f(0, 0.5f, 1);
    glEnd();
    ASSERT_EQ(drawn().size(), 1u);
    const float cx = context()->view.viewportCenter[0], cy = context()->view.viewportCenter[1];
    const float sy = context()->view.viewportScale[1];
    const auto& v = drawn()[0].v;
    EXPECT_EQ(v[0].x - cx, 0.0f);
    EXPECT_EQ(v[1].x - cx, 25.0f);
    EXPECT_EQ(v[2].x - cx, 0.0f);
    EXPECT_EQ(v[0].y - cy, 0.0f);
    EXPECT_EQ(v[2].y - cy, 0.5f * sy);
    EXPECT_EQ(v[0].z, v[1].z);
    EXPECT_LT(v[0].z, v[2].z);
    EXPECT_EQ(context()->sw.batch.vertices[0].window[3], 1.0f) << "1 / w";
}

// A triangle with a vertex outside one plane goes to the clipped-triangle
// proc with the OR of the flags; one wholly outside one plane goes nowhere.
TEST_F(HostTransform, CrossingTrianglesAreClippedOutsideOnesDropped) {
    glViewport(0, 0, 100, 100);
    glBegin(GL_TRIANGLES);
    glVertex2f(-3, 0);
    glVertex2f(1, -1);
    glVertex2f(1, 1);
    glVertex2f(2, 0);  // wholly right of x = w
    glVertex2f(3, -0.5f);
    glVertex2f(3, 0.5f);
    glVertex2f(0, 0);  // inside
    glVertex2f(0.5f, 0);
    glVertex2f(0, 0.5f);
    glEnd();
    ASSERT_EQ(drawn().size(), 2u);
    EXPECT_EQ(drawn()[0].kind, hlxtest::Drawn::kClippedTriangle);
    EXPECT_EQ(drawn()[0].orFlags & kSwClipCodeMask, kL);
    EXPECT_EQ(drawn()[1].kind, hlxtest::Drawn::kTriangle);
}

// A group whose every vertex is outside one plane draws nothing, and the
// group after the flush starts clean.
TEST_F(HostTransform, AGroupOutsideOnePlaneDrawsNothing) {
    glBegin(GL_POINTS);
    for (int i = 0; i < 48; ++i) glVertex2f(5, 0);
    for (int i = 0; i < 3; ++i) glVertex2f(0, 0);
    glEnd();
    EXPECT_EQ(drawn().size(), 3u);
}

// Completion computes only what a vertex lacks: a vertex outside the
// frustum keeps no window position though the bit is marked; a vertex the
// line clipper made (SizeCode 0) takes no request.
TEST_F(HostTransform, CompletionComputesWhatIsMissingOnce) {
    GLContext* c = context();
    glViewport(0, 0, 100, 100);
    const float outside[2] = {3, 0};
    glVertex2fv(outside);
    SwVertex v = Slot();
    v.window[0] = -7.0f;
    swComplete(c, &v, kSwValidWindow | kSwValidEye);
    EXPECT_EQ(v.window[0], -7.0f);
    EXPECT_EQ(v.flags & (kSwValidWindow | kSwValidEye), kSwValidWindow | kSwValidEye);
    EXPECT_EQ(v.eye[0], 3.0f);

    SwVertex made{};
    made.window[0] = -7.0f;
    c->sw.completionProcs[0](c, &made, kSwValidWindow);
    EXPECT_EQ(made.window[0], -7.0f);
    EXPECT_EQ(made.flags, 0u);

    SwVertex degenerate{};
    degenerate.flags = 1u << kSwSizeCodeShift;
    swProjectVertex(c, &degenerate);
    EXPECT_EQ(degenerate.window[0], c->view.viewportCenter[0]) << "w = 0 lands on the viewport centre";
    EXPECT_EQ(degenerate.window[3], 0.0f);
}

// User planes: a value of exactly 0 is inside; the raster position's clip
// test follows the enabled planes.
TEST_F(HostTransform, UserPlaneCodesComeFromTheEyePosition) {
    const GLdouble plane[4] = {1, 0, 0, 0};  // x >= 0
    glClipPlane(GL_CLIP_PLANE0, plane);
    glEnable(GL_CLIP_PLANE0);
    glBegin(GL_POINTS);
    glEnd();  // validates
    GLContext* c = context();
    EXPECT_EQ(c->rasterState.clipTest[1], &swComputeClipCodesUser);
    struct Row {
        float x;
        uint32_t codes;
    };
    for (const Row& r : {Row{0.0f, 0u}, Row{0.5f, 0u}, Row{-0.5f, 0x400000u}}) {
        SwVertex v{};
        v.flags = (2u << kSwSizeCodeShift) | kSwValidClip;
        v.object[0] = v.clip[0] = r.x;
        v.object[3] = v.clip[3] = 1.0f;
        EXPECT_EQ(swComputeClipCodesUser(c, &v), r.codes) << r.x;
    }
    glDisable(GL_CLIP_PLANE0);
    glBegin(GL_POINTS);
    glEnd();
    EXPECT_EQ(c->rasterState.clipTest[1], &swComputeClipCodes);
}

// A group wholly outside user plane 0 is rejected after the user-clip
// stage; a group with one vertex inside is drawn.
TEST_F(HostTransform, AGroupOutsideAUserPlaneDrawsNothing) {
    const GLdouble plane[4] = {1, 0, 0, 0};
    glClipPlane(GL_CLIP_PLANE0, plane);
    glEnable(GL_CLIP_PLANE0);
    context()->sw.vertexNeeds |= kSwValidEye;
    Record();
    glBegin(GL_POINTS);
    glVertex2f(-0.5f, 0);
    glVertex2f(-0.25f, 0);
    glEnd();
    EXPECT_TRUE(drawn().empty());
    glBegin(GL_POINTS);
    glVertex2f(-0.5f, 0);
    glVertex2f(0.25f, 0);
    glEnd();
    ASSERT_EQ(drawn().size(), 1u) << "the outside point is dropped, the other drawn";
}
