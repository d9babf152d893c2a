// Matrix stacks: depth limits, matrix-mode selection, the matrices the
// entries multiply by, the type each product keeps, and what validation
// rebuilds from them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

#include "opengl/core/enables.h"
#include "opengl/core/errors.h"
#include "opengl/core/matrix_stack.h"
#include "opengl/core/state_query.h"
#include "opengl/core/tests/core_fixture.h"
#include "opengl/core/transform.h"
#include "opengl/hw/begin_end.h"
#include "opengl/shell/tests/context_fixture.h"
#include "opengl/swpipe/no_context.h"

namespace {

class MatrixTest : public hlxtest::ContextTest {
protected:
    void SetUp() override {
        ContextTest::SetUp();
        ASSERT_TRUE(Build());
        ASSERT_TRUE(MakeCurrent());
        gcGetError();
    }
    TransformState& xf() { return context()->transform; }
    MatrixRecord& top() { return xf().currentStack->top->matrix; }
    void Validate() { context()->backend.validateState(context()); }
};

void ExpectMatrix(const float* m, const float (&want)[16]) {
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(m[i], want[i], 1e-6) << "element " << i;
}

}  // namespace

TEST_F(MatrixTest, EachStackStopsAtItsLimitAndAPopBelowTheBottomIsRefused) {
    struct Row {
        GLenum mode;
        int32_t limit;
    };
    const Row rows[] = {{GL_MODELVIEW, 32}, {GL_PROJECTION, 10}, {GL_TEXTURE, 10}};
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << std::hex << r.mode);
        gcMatrixMode(r.mode);
        for (int i = 1; i < r.limit; ++i) gcPushMatrix();
        EXPECT_EQ(gcGetError(), 0u);
        EXPECT_EQ(xf().currentStack->depth + 1, r.limit);
        const MatrixStackEntry* before = xf().currentStack->top;
        gcPushMatrix();
        EXPECT_EQ(xf().currentStack->top, before);
        EXPECT_EQ(xf().currentStack->depth + 1, r.limit);
        gcPopMatrix();  // accepted, but the first error stays
        EXPECT_EQ(gcGetError(), GL_STACK_OVERFLOW);
        EXPECT_EQ(xf().currentStack->depth + 1, r.limit - 1);
        for (int i = 2; i < r.limit; ++i) gcPopMatrix();
        EXPECT_EQ(gcGetError(), 0u);
        gcPopMatrix();
        EXPECT_EQ(gcGetError(), GL_STACK_UNDERFLOW);
        EXPECT_EQ(xf().currentStack->depth, 0);
    }
}

TEST_F(MatrixTest, MatrixModeSelectsStacksAndRefusesUnknownModes) {
    struct Row {
        GLenum mode;
        GLenum error;
        GLenum reads;        // matrixMode afterwards
        int stack;           // -1 projection, 0-3 modelview unit, 10 texture unit 0
    };
    const Row rows[] = {
        {GL_MODELVIEW1_ARB, 0, GL_MODELVIEW, 1},
        {GL_MODELVIEW3_ARB, 0, GL_MODELVIEW, 3},
        {GL_MODELVIEW4_ARB, GL_INVALID_ENUM, GL_PROJECTION, -1},  // unit 4: beyond the four stacks
        {GL_TEXTURE, 0, GL_TEXTURE, 10},
        {GL_MATRIX0_ARB + 3, 0, GL_MATRIX0_ARB + 3, -1},  // program matrices leave the stack
        {0x1234, GL_INVALID_ENUM, GL_PROJECTION, -1},
        {GL_MODELVIEW, 0, GL_MODELVIEW, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << std::hex << r.mode);
        gcMatrixMode(GL_PROJECTION);
        gcMatrixMode(r.mode);
        EXPECT_EQ(gcGetError(), r.error);
        EXPECT_EQ(xf().matrixMode, r.reads);
        const MatrixStack* want = r.stack < 0    ? &xf().projectionStack
                                  : r.stack < 4  ? &xf().modelviewStacks[r.stack]
                                                 : &xf().textureStacks[0];
        EXPECT_EQ(xf().currentStack, want);
    }
    hwBegin(GL_POINTS);
    gcMatrixMode(GL_TEXTURE);
    hwEnd();
    EXPECT_EQ(gcGetError(), GL_INVALID_OPERATION);
    EXPECT_EQ(xf().matrixMode, GL_MODELVIEW);
}

TEST_F(MatrixTest, EntriesMultiplyByTheStandardMatrices) {
    gcRotatef(90, 0, 0, 1);
    ExpectMatrix(top().m, {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});

    gcLoadIdentity();
    gcFrustum(-1, 1, -1, 1, 1, 3);
    ExpectMatrix(top().m, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -2, -1, 0, 0, -3, 0});

    gcLoadIdentity();
    gcOrtho(0, 4, 0, 2, -1, 1);
    ExpectMatrix(top().m, {0.5f, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1, 0, -1, -1, 0, 1});

    const float rows[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    gcLoadTransposeMatrixf(rows);
    ExpectMatrix(top().m, {1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15, 4, 8, 12, 16});
    gcLoadIdentity();
    gcTranslatef(1, 2, 3);
    gcScalef(2, 2, 2);
    ExpectMatrix(top().m, {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 1, 2, 3, 1});
    EXPECT_EQ(gcGetError(), 0u);
}

TEST_F(MatrixTest, DegenerateFrustumAndOrthoAreRefusedAndChangeNothing) {
    using Call = std::function<void()>;
    const std::pair<const char*, Call> rows[] = {
        {"near 0", [] { gcFrustum(-1, 1, -1, 1, 0, 10); }},
        {"far below 0", [] { gcFrustum(-1, 1, -1, 1, 1, -1); }},
        {"no width", [] { gcFrustum(1, 1, -1, 1, 1, 10); }},
        {"ortho no depth", [] { gcOrtho(-1, 1, -1, 1, 2, 2); }},
    };
    gcRotatef(30, 1, 1, 0);
    const MatrixRecord before = top();
    for (const auto& [name, call] : rows) {
        SCOPED_TRACE(name);
        call();
        gcScalef(1, 1, 1);  // a later valid call keeps the first error
        EXPECT_EQ(gcGetError(), GL_INVALID_VALUE);
        EXPECT_EQ(std::memcmp(before.m, top().m, sizeof before.m), 0);
    }
}

TEST_F(MatrixTest, ProductsKeepTheCheapestTypeThatHolds) {
    gcViewport(0, 0, 640, 480);
    struct Row {
        const char* name;
        std::function<void()> ops;
        int32_t type;
    };
    const Row rows[] = {
        {"rotate about z", [] { gcRotatef(30, 0, 0, 1); }, MATRIX_AFFINE_XY},
        {"rotate about y", [] { gcRotatef(30, 0, 1, 0); }, MATRIX_AFFINE},
        {"rotate then translate", [] { gcRotatef(30, 0, 1, 0), gcTranslatef(1, 2, 3); }, MATRIX_AFFINE},
        {"scale", [] { gcScalef(2, 3, 4); }, MATRIX_SCALE_TRANSLATE},
        {"window ortho", [] { gcOrtho(0, 640, 0, 480, -1, 1); }, MATRIX_WINDOW_ORTHO},
        {"ortho on a scale", [] { gcScalef(2, 2, 2), gcOrtho(0, 640, 0, 480, -1, 1); }, MATRIX_SCALE_TRANSLATE},
        {"ortho in front of the eye", [] { gcOrtho(0, 640, 0, 480, 1, 2); }, MATRIX_SCALE_TRANSLATE},
        {"ortho on a frustum", [] { gcFrustum(-1, 1, -1, 1, 1, 3), gcOrtho(0, 640, 0, 480, -1, 1); }, MATRIX_GENERAL},
        {"loaded", [] { const float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}; gcLoadMatrixf(m); },
         MATRIX_GENERAL},
    };
    gcMatrixMode(GL_PROJECTION);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        gcLoadIdentity();
        r.ops();
        EXPECT_EQ(top().type, r.type);
        if (r.type == MATRIX_WINDOW_ORTHO) {
            EXPECT_EQ(top().orthoWidth, 640);
            EXPECT_EQ(top().orthoHeight, 480);
        }
    }
    EXPECT_EQ(gcGetError(), 0u);
}

TEST_F(MatrixTest, OnlyTheColumnOrderLoadsMarkTheFragmentProgram) {
    const float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    context()->gl.en.enableFlags2 |= kEnable2FragmentProgram;
    const GroupBit fp = gcGroupBit(VALIDATE_FRAGMENT_PROGRAM);
    struct Row {
        const char* name;
        std::function<void()> call;
        bool marks;
    };
    const Row rows[] = {
        {"transpose load", [&] { gcLoadTransposeMatrixf(m); }, false},
        {"pop", [] { gcPushMatrix(), gcPopMatrix(); }, false},
        {"load", [&] { gcLoadMatrixf(m); }, true},
        {"identity", [] { gcLoadIdentity(); }, true},
        {"translate", [] { gcTranslatef(1, 0, 0); }, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        Validate();
        r.call();
        EXPECT_EQ((context()->validation.dirtyGroups & fp.bit) != 0, r.marks);
        EXPECT_NE(context()->validation.transformDirty & kTransformDirtyModelview, 0u);
    }
}

TEST_F(MatrixTest, APushKeepsTheInverseOfTheEntryBelow) {
    gcTranslatef(0, 0, -5);
    MatrixStackEntry* e = xf().currentStack->top;
    ASSERT_EQ(e->inverseStale, 1);
    gcUpdateMatrixInverse(context(), e);
    gcPushMatrix();
    EXPECT_EQ(xf().currentStack->top->inverseStale, 0);
    EXPECT_FLOAT_EQ(xf().currentStack->top->inverseTranspose.m[11], 5.0f);
}

// glLoadIdentity leaves the inverse up to date: what inverting the identity
// gives, successful, whatever the entry's inverse held before (a
// translation's, or a singular scale's failed inversion).
TEST_F(MatrixTest, LoadIdentityLeavesTheInverseOfTheIdentity) {
    struct Row {
        const char* what;
        std::function<void()> call;
        int32_t invertibleBefore;
    };
    const Row rows[] = {
        {"after a translation", [] { gcTranslatef(1, 2, 3); }, 1},
        {"after a singular scale", [] { gcScalef(0, 1, 1); }, 0},
    };
    MatrixRecord identity{};
    gcMatrixIdentity(&identity);
    MatrixRecord want{};
    gcInvertMatrix(&want, &identity);
    ASSERT_EQ(want.invertible, 1);
    for (GLenum mode : {GL_MODELVIEW, GL_PROJECTION}) {
        gcMatrixMode(mode);
        for (const Row& r : rows) {
            SCOPED_TRACE(testing::Message() << std::hex << mode << " " << r.what);
            gcLoadIdentity();
            r.call();
            MatrixStackEntry* e = xf().currentStack->top;
            gcUpdateMatrixInverse(context(), e);
            ASSERT_EQ(e->inverseTranspose.invertible, r.invertibleBefore);
            gcLoadIdentity();
            EXPECT_EQ(e->inverseStale, 0);
            EXPECT_EQ(e->inverseTranspose.type, MATRIX_IDENTITY);
            EXPECT_EQ(e->inverseTranspose.invertible, 1);
            EXPECT_EQ(e->matrix.invertible, 1);
            for (int i = 0; i < 16; ++i) EXPECT_EQ(e->inverseTranspose.m[i], want.m[i]) << "element " << i;
            EXPECT_EQ(e->rescaleFactor, 1.0f);
        }
    }
    EXPECT_EQ(gcGetError(), 0u);
}

// Validation rebuilds projection x modelview for every unit in use, each
// typed from its own modelview even while another unit is selected.
TEST_F(MatrixTest, ValidationRebuildsEachUnitsCombinedMatrix) {
    xf().activeVertexUnits = 2;
    gcMatrixMode(GL_PROJECTION);
    gcScalef(2, 2, 2);
    gcMatrixMode(GL_MODELVIEW1_ARB);
    gcFrustum(-1, 1, -1, 1, 1, 3);
    gcMatrixMode(GL_MODELVIEW);
    gcTranslatef(1, 0, 0);
    gcMatrixMode(GL_MODELVIEW1_ARB);
    Validate();

    const MatrixRecord& unit0 = xf().modelviewStacks[0].top->combined;
    const MatrixRecord& unit1 = xf().modelviewStacks[1].top->combined;
    EXPECT_EQ(unit0.type, MATRIX_SCALE_TRANSLATE);
    EXPECT_EQ(unit1.type, MATRIX_GENERAL);
    const float p[3] = {1, 1, 1};
    float out[4];
    unit0.transform3(out, p, &unit0);
    EXPECT_FLOAT_EQ(out[0], 4.0f);  // 2 * (1 + 1)
    EXPECT_FLOAT_EQ(out[1], 2.0f);
    EXPECT_FLOAT_EQ(out[3], 1.0f);
    unit1.transform3(out, p, &unit1);
    EXPECT_FLOAT_EQ(out[3], -1.0f);  // the frustum's w = -z
    EXPECT_EQ(context()->validation.transformDirty, 0u);
}

// The matrix entries remember what each picker stores per type; what a
// record ends up with must be what the picker itself stores, for every
// picker and type, after the picker changes, and for the inverse picker,
// which leaves transform2 alone.
TEST_F(MatrixTest, PickedProceduresAreThePickersOwn) {
    const MatrixPickProc pickers[] = {gcPickMatrixProcs, gcPickMatrixProcsSse, gcPickMatrixProcs3dnow,
                                      gcPickMatrixProcs};
    const TransformProc sentinel = [](float*, const float*, const MatrixRecord*) {};
    for (MatrixPickProc picker : pickers) {
        context()->backend.pickMatrixProcs = picker;
        context()->backend.pickInverseProcs = gcPickInverseProcs;
        for (int32_t type : {0, 1, 2, 3, 4, 5, 7}) {
            SCOPED_TRACE(testing::Message() << "type " << type);
            MatrixRecord want{}, got{};
            want.type = got.type = type;
            want.transform2 = got.transform2 = sentinel;
            picker(&want);
            gcPickMatrix(context(), &got);
            EXPECT_EQ(got.transform2, want.transform2);
            EXPECT_EQ(got.transform3, want.transform3);
            EXPECT_EQ(got.transform4, want.transform4);

            MatrixRecord inverse{};
            inverse.type = type;
            inverse.transform2 = sentinel;
            MatrixRecord wantInverse = inverse;
            gcPickInverseProcs(&wantInverse);
            gcPickInverse(context(), &inverse);
            EXPECT_EQ(inverse.transform2, sentinel) << "the inverse picker leaves transform2";
            EXPECT_EQ(inverse.transform3, wantInverse.transform3);
            EXPECT_EQ(inverse.transform4, wantInverse.transform4);
        }
    }
}

// The entries that set a type themselves (glLoadIdentity, glTranslatef,
// glScalef) leave the procedures the picker gives for that type on the
// matrix, and glLoadIdentity the inverse picker's on the inverse, whatever
// the records held before (here a marker no picker returns).
TEST_F(MatrixTest, EntriesThatSetATypeLeaveItsPickedProcedures) {
    const TransformProc marker = [](float*, const float*, const MatrixRecord*) {};
    auto mark = [&](MatrixRecord& r) { r.transform2 = r.transform3 = r.transform4 = marker; };
    auto expectPicked = [](const MatrixRecord& got, MatrixPickProc picker, const TransformProc leftAlone) {
        MatrixRecord want{};
        want.type = got.type;
        want.transform2 = want.transform3 = want.transform4 = leftAlone;
        picker(&want);
        EXPECT_EQ(got.transform2, want.transform2);
        EXPECT_EQ(got.transform3, want.transform3);
        EXPECT_EQ(got.transform4, want.transform4);
    };
    const float general[16] = {1, 2, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0.5f, 0, 0, 0, 1};
    struct Step {
        const char* what;
        std::function<void()> call;
        int32_t type;
    };
    const Step steps[] = {
        {"identity", [] { gcLoadIdentity(); }, MATRIX_IDENTITY},
        {"translate on the identity", [] { gcTranslatef(1, 2, 3); }, MATRIX_SCALE_TRANSLATE},
        {"scale after it", [] { gcScalef(2, 2, 2); }, MATRIX_SCALE_TRANSLATE},
        {"translate on a rotation", [] { gcLoadIdentity(); gcRotatef(30, 0, 1, 0); gcTranslatef(1, 0, 0); },
         MATRIX_AFFINE},
        {"translate on a loaded matrix", [&] { gcLoadMatrixf(general); gcTranslatef(0, 1, 0); }, MATRIX_GENERAL},
    };
    const MatrixPickProc pickers[] = {gcPickMatrixProcs, gcPickMatrixProcsSse, gcPickMatrixProcs3dnow};
    for (MatrixPickProc picker : pickers) {
        context()->backend.pickMatrixProcs = picker;
        context()->backend.pickInverseProcs = gcPickInverseProcs;
        for (const Step& step : steps) {
            SCOPED_TRACE(step.what);
            MatrixStackEntry* e = xf().currentStack->top;
            mark(e->matrix);
            mark(e->inverseTranspose);
            step.call();
            EXPECT_EQ(e->matrix.type, step.type);
            expectPicked(e->matrix, picker, marker);
        }
        MatrixStackEntry* e = xf().currentStack->top;
        mark(e->inverseTranspose);
        gcLoadIdentity();
        EXPECT_EQ(e->inverseTranspose.type, MATRIX_IDENTITY);
        expectPicked(e->inverseTranspose, gcPickInverseProcs, marker);
    }
    EXPECT_EQ(gcGetError(), 0u);
}

// The remembered picks follow the back end's picker fields wherever they
// go: to a picker of its own, back to none (the default pickers), and to a
// picker that leaves some procedures alone, on both records.
TEST_F(MatrixTest, RememberedPicksFollowThePickerFields) {
    // Bodies that differ, so that no folding gives both one address.
    static const TransformProc own = [](float* d, const float*, const MatrixRecord*) { d[0] = 1; };
    static const TransformProc kept = [](float* d, const float*, const MatrixRecord*) { d[0] = 2; };
    const MatrixPickProc all = [](MatrixRecord* m) { m->transform2 = m->transform3 = m->transform4 = own; };
    const MatrixPickProc some = [](MatrixRecord* m) { m->transform3 = own; };
    auto picked = [](const MatrixRecord& r, MatrixPickProc picker) {
        MatrixRecord want{};
        want.type = r.type;
        want.transform2 = want.transform3 = want.transform4 = kept;
        picker(&want);
        return r.transform2 == want.transform2 && r.transform3 == want.transform3 && r.transform4 == want.transform4;
    };
    struct Step {
        const char* what;
        MatrixPickProc field;    // both fields take it
        MatrixPickProc matrix, inverse;  // what the records must hold
    };
    const Step steps[] = {
        {"defaults", nullptr, gcPickMatrixProcs, gcPickInverseProcs},
        {"own picker", all, all, all},
        {"back to none", nullptr, gcPickMatrixProcs, gcPickInverseProcs},
        {"a picker that leaves two alone", some, some, some},
        {"none again", nullptr, gcPickMatrixProcs, gcPickInverseProcs},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        context()->backend.pickMatrixProcs = step.field;
        context()->backend.pickInverseProcs = step.field;
        MatrixStackEntry* e = xf().currentStack->top;
        for (MatrixRecord* r : {&e->matrix, &e->inverseTranspose}) r->transform2 = r->transform3 = r->transform4 = kept;
        gcLoadIdentity();
        EXPECT_TRUE(picked(e->matrix, step.matrix));
        EXPECT_TRUE(picked(e->inverseTranspose, step.inverse));
        e->matrix.transform2 = e->matrix.transform3 = e->matrix.transform4 = kept;
        gcTranslatef(1, 2, 3);
        EXPECT_TRUE(picked(e->matrix, step.matrix));
    }
    EXPECT_EQ(gcGetError(), 0u);
}

// glLoadIdentity and glTranslatef on a known identity give, bit for bit, what
// the same calls give on the identity loaded as a general matrix: the
// elements, the query, and column 3 grown by the translation's multiples of the other three.
TEST_F(MatrixTest, IdentityAndTranslationMatchTheGeneralPath) {
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    struct Row {
        float x, y, z;
    };
    const Row rows[] = {{1, 2, 3}, {-0.0f, 0.0f, -0.0f}, {1e-30f, -3e38f, 0.1f}, {INFINITY, 1, 2},
                        {0.333333f, -7.5f, 1e10f}};
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.x << " " << r.y << " " << r.z);
        gcLoadIdentity();
        MatrixStackEntry* e = xf().currentStack->top;
        EXPECT_EQ(std::memcmp(e->matrix.m, identity, sizeof identity), 0);
        EXPECT_EQ(std::memcmp(e->inverseTranspose.m, identity, sizeof identity), 0);
        EXPECT_EQ(e->matrix.type, MATRIX_IDENTITY);
        EXPECT_EQ(e->inverseStale, 0);
        gcTranslatef(r.x, r.y, r.z);
        EXPECT_EQ(e->matrix.type, MATRIX_SCALE_TRANSLATE);
        float fast[16], fastQuery[16];
        std::memcpy(fast, e->matrix.m, sizeof fast);
        gcGetFloatv(GL_MODELVIEW_MATRIX, fastQuery);

        gcLoadMatrixf(identity);
        gcTranslatef(r.x, r.y, r.z);
        float general[16], generalQuery[16];
        std::memcpy(general, e->matrix.m, sizeof general);
        gcGetFloatv(GL_MODELVIEW_MATRIX, generalQuery);
        EXPECT_EQ(std::memcmp(fast, general, sizeof fast), 0);
        EXPECT_EQ(std::memcmp(fastQuery, generalQuery, sizeof fast), 0);

        // Column 3 += x column 0 + y column 1 + z column 2, row by row.
        float want[16];
        std::memcpy(want, identity, sizeof want);
        for (int row = 0; row < 4; ++row)
            want[12 + row] += r.x * identity[row] + r.y * identity[4 + row] + r.z * identity[8 + row];
        EXPECT_EQ(std::memcmp(fast, want, sizeof want), 0);
    }
    EXPECT_EQ(gcGetError(), 0u);
}

// GL_RESCALE_NORMAL's factor is one over the length of the third row of the
// modelview's inverse; it comes up to date with the inverse, and a push
// keeps it. Only a uniform scale makes it restore unit normals.
TEST_F(MatrixTest, TheRescaleFactorComesWithTheInverse) {
    struct Row {
        const char* name;
        float m[16];  // column order
        float factor;
    };
    const Row rows[] = {
        {"identity", {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, 1.0f},
        {"uniform scale 2", {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1}, 2.0f},
        {"z scaled by 4", {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 4, 0, 0, 0, 0, 1}, 4.0f},
        {"translation", {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 7, -3, 5, 1}, 1.0f},
        // Row 2 of M is (-3, 0, 1): the inverse's third row is (3, 0, 1),
        // its third column (0, 0, 1).
        {"z sheared by x", {1, 0, -3, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, 1.0f / std::sqrt(10.0f)},
    };
    MatrixStackEntry* e = xf().currentStack->top;
    EXPECT_EQ(e->rescaleFactor, 1.0f) << "a fresh entry";
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        gcLoadMatrixf(r.m);
        ASSERT_EQ(e->inverseStale, 1);
        gcUpdateMatrixInverse(context(), e);
        EXPECT_NEAR(e->rescaleFactor, r.factor, 1e-6f);
    }
    gcPushMatrix();
    EXPECT_NEAR(xf().currentStack->top->rescaleFactor, 1.0f / std::sqrt(10.0f), 1e-6f);
    gcPopMatrix();
}

namespace {

// Every entry that acts on the current stack, with arguments it accepts.
struct StackEntry {
    const char* name;
    void (*call)();
};
const float kSomeMatrixf[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 1, 2, 3, 1};
const double kSomeMatrixd[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 1, 2, 3, 1};
const StackEntry kStackEntries[] = {
    {"LoadIdentity", [] { gcLoadIdentity(); }},
    {"LoadMatrixf", [] { gcLoadMatrixf(kSomeMatrixf); }},
    {"LoadMatrixd", [] { gcLoadMatrixd(kSomeMatrixd); }},
    {"LoadTransposeMatrixf", [] { gcLoadTransposeMatrixf(kSomeMatrixf); }},
    {"LoadTransposeMatrixd", [] { gcLoadTransposeMatrixd(kSomeMatrixd); }},
    {"MultMatrixf", [] { gcMultMatrixf(kSomeMatrixf); }},
    {"MultMatrixd", [] { gcMultMatrixd(kSomeMatrixd); }},
    {"MultTransposeMatrixf", [] { gcMultTransposeMatrixf(kSomeMatrixf); }},
    {"MultTransposeMatrixd", [] { gcMultTransposeMatrixd(kSomeMatrixd); }},
    {"Rotatef", [] { gcRotatef(30, 0, 0, 1); }},
    {"Rotated", [] { gcRotated(30, 0, 1, 0); }},
    {"Scalef", [] { gcScalef(2, 3, 4); }},
    {"Scaled", [] { gcScaled(2, 3, 4); }},
    {"Translatef", [] { gcTranslatef(1, 2, 3); }},
    {"Translated", [] { gcTranslated(1, 2, 3); }},
    {"Frustum", [] { gcFrustum(-1, 1, -1, 1, 1, 3); }},
    {"Ortho", [] { gcOrtho(0, 640, 0, 480, -1, 1); }},
    {"PushMatrix", [] { gcPushMatrix(); }},
    {"PopMatrix", [] { gcPopMatrix(); }},
};
const StackEntry kMatrixModeEntry = {"MatrixMode", [] { gcMatrixMode(GL_PROJECTION); }};

// What a matrix entry may write: the matrix state, the marks, the begin
// state and the recorded error.
std::vector<unsigned char> Writable(const GLContext* c) {
    std::vector<unsigned char> bytes;
    auto add = [&](const auto& field) {
        const auto* p = reinterpret_cast<const unsigned char*>(&field);
        bytes.insert(bytes.end(), p, p + sizeof field);
    };
    add(c->transform);
    add(c->validation);
    add(c->gl.lighting.fragmentDirty);
    add(c->beginState);
    add(c->pendingError);
    return bytes;
}

// Runs the entry outside and inside glBegin/glEnd on a current stack with
// nothing to act on: it changes nothing, except that inside it records
// GL_INVALID_OPERATION when `refusedInside`.
void ExpectNoChange(GLContext* c, const StackEntry& entry, bool refusedInside) {
    SCOPED_TRACE(entry.name);
    const uint32_t beginState = c->beginState;
    for (bool inside : {false, true}) {
        SCOPED_TRACE(inside ? "inside glBegin" : "outside glBegin");
        c->beginState = inside ? kBeginInside : beginState;
        c->pendingError = 0;
        const std::vector<unsigned char> before = Writable(c);
        entry.call();
        EXPECT_EQ(c->pendingError, inside && refusedInside ? GL_INVALID_OPERATION : 0u);
        c->pendingError = 0;
        EXPECT_TRUE(Writable(c) == before);
    }
    c->beginState = beginState;
}

}  // namespace

// A context whose stacks were never set up names the no-stack record, never
// null: no entry changes anything, glMatrixMode not even the mode (inside
// glBegin/glEnd included), and the others record only the begin error.
TEST(MatrixStackless, TheEntriesChangeNothing) {
    BareContext bare;
    ASSERT_EQ(bare->transform.currentStack, gcNoStack());
    for (const StackEntry& entry : kStackEntries) ExpectNoChange(bare.get(), entry, true);
    ExpectNoChange(bare.get(), kMatrixModeEntry, false);
    EXPECT_EQ(bare->transform.matrixMode, 0u);
}

// The record current on a thread with no context is zeroed memory, not a
// constructed context: it names the no-stack record too.
TEST(MatrixStackless, TheNoContextRecordChangesNothing) {
    GLContext* record = icdCreateNoContextRecord();
    ASSERT_NE(record, nullptr);
    ASSERT_EQ(record->transform.currentStack, gcNoStack());
    void* previous = platform::GlThreadContext();
    platform::SetGlThreadContext(record);
    for (const StackEntry& entry : kStackEntries) ExpectNoChange(record, entry, true);
    ExpectNoChange(record, kMatrixModeEntry, false);
    platform::SetGlThreadContext(previous);
    icdFreeAndReturnTrue(record);
}

// Freed stacks leave the context as one whose stacks were never set up; set
// up again, they serve the entries as before.
TEST_F(MatrixTest, FreedStacksLeaveTheEntriesNothingToActOn) {
    gcFreeMatrixStacks(context());
    ASSERT_EQ(xf().currentStack, gcNoStack());
    for (const StackEntry& entry : kStackEntries) ExpectNoChange(context(), entry, true);
    ExpectNoChange(context(), kMatrixModeEntry, false);

    ASSERT_TRUE(gcAllocMatrixStacks(context()));
    gcInitMatrixStacks(context());
    ASSERT_EQ(xf().currentStack, &xf().modelviewStacks[0]);
    gcTranslatef(1, 2, 3);
    EXPECT_EQ(top().type, MATRIX_SCALE_TRANSLATE);
    EXPECT_EQ(top().m[12], 1.0f);
    EXPECT_EQ(gcGetError(), 0u);
}

namespace {

// A context reporting two texture units: the texture stacks from unit 2 on
// are never set up.
class MatrixTwoUnitTest : public hlxtest::ContextTest {
protected:
    void SetUp() override {
        ContextTest::SetUp();
        ASSERT_TRUE(Build());
        context()->limits.maxTextureUnits = 2;
        ASSERT_TRUE(MakeCurrent());
        gcGetError();
    }
};

}  // namespace

// GL_TEXTURE with the selected unit past the ones the context has (where a
// selector that accepts more units leaves it) names a stack with no
// entries: every entry changes nothing, and the other stacks still serve.
TEST_F(MatrixTwoUnitTest, TextureStacksPastTheUnitsChangeNothing) {
    TransformState& x = context()->transform;
    ASSERT_NE(x.textureStacks[1].top, nullptr);
    ASSERT_EQ(x.textureStacks[2].top, nullptr);
    for (uint32_t unit : {2u, 7u}) {
        SCOPED_TRACE(testing::Message() << "unit " << unit);
        x.textureMatrixUnit = unit;
        gcMatrixMode(GL_TEXTURE);
        ASSERT_EQ(x.currentStack, &x.textureStacks[unit]);
        for (const StackEntry& entry : kStackEntries) ExpectNoChange(context(), entry, true);
    }
    x.textureMatrixUnit = 1;
    gcMatrixMode(GL_TEXTURE);
    gcTranslatef(4, 5, 6);
    EXPECT_EQ(x.textureStacks[1].top->matrix.m[12], 4.0f);
    EXPECT_EQ(gcGetError(), 0u);
}

// The marks of the entries with short paths, on every kind of stack: the
// stack's transform bit, and for a texture stack the texture mark with its
// unit bit only while the unit the texture enables act on (activeTexture,
// not the unit GL_TEXTURE selects) has a target on. The procedures are the
// picker's for the type the entry leaves.
TEST_F(MatrixTest, EachKindOfStackGetsItsOwnMarks) {
    struct Row {
        const char* what;
        GLenum mode;
        uint32_t matrixUnit, activeUnit;
        bool enabled;
        uint32_t transformBits, textureBits;
    };
    const Row rows[] = {
        {"modelview", GL_MODELVIEW, 1, 1, true, kTransformDirtyModelview, 0},
        {"projection", GL_PROJECTION, 1, 1, true, kTransformDirtyProjection, 0},
        {"texture unit 1, enabled", GL_TEXTURE, 1, 1, true, 1u << 1, 1u << 1},
        {"texture unit 1, not enabled", GL_TEXTURE, 1, 1, false, 1u << 1, 0},
        {"texture unit 1, unit 0 enabled", GL_TEXTURE, 1, 0, true, 1u << 1, 1u << 1},
        {"texture unit 0, unit 1 not enabled", GL_TEXTURE, 0, 1, false, 1u << 0, 0},
    };
    struct Entry {
        StackEntry entry;
        bool onRotation;  // on a rotation, which keeps its type
        int32_t type;     // what the entry leaves
    };
    const Entry entries[] = {
        {{"LoadIdentity", [] { gcLoadIdentity(); }}, false, MATRIX_IDENTITY},
        {{"Translatef", [] { gcTranslatef(1, 2, 3); }}, false, MATRIX_SCALE_TRANSLATE},
        {{"Scalef", [] { gcScalef(2, 3, 4); }}, false, MATRIX_SCALE_TRANSLATE},
        {{"Translatef", [] { gcTranslatef(1, 2, 3); }}, true, MATRIX_AFFINE},
        {{"Scalef", [] { gcScalef(2, 3, 4); }}, true, MATRIX_AFFINE},
    };
    ASSERT_GE(context()->limits.maxTextureUnits, 2u);
    const GroupBit texture = gcGroupBit(VALIDATE_TEXTURE);
    EnableState& en = context()->gl.en;
    const EnableState saved = en;
    for (const Row& r : rows) {
        for (const Entry& e : entries) {
            SCOPED_TRACE(testing::Message() << r.what << ", " << e.entry.name << (e.onRotation ? " on a rotation" : ""));
            gcMatrixMode(GL_MODELVIEW);
            xf().textureMatrixUnit = r.matrixUnit;
            gcMatrixMode(r.mode);
            gcLoadIdentity();
            if (e.onRotation) gcRotatef(30, 0, 1, 0);
            en = saved;
            Validate();
            en.activeTexture = r.activeUnit;
            en.textureEnables[r.activeUnit] = r.enabled ? kTexEnable2D : 0;
            ValidationState& v = context()->validation;
            ASSERT_EQ(v.transformDirty, 0u);
            ASSERT_EQ(v.sub.textureMatrixDirty, 0u);
            ASSERT_EQ((texture.word == 1 ? v.dirtyGroups : v.dirtyGroups2) & texture.bit, 0u);

            e.entry.call();
            EXPECT_EQ(top().type, e.type);
            EXPECT_EQ(v.transformDirty, r.transformBits);
            EXPECT_EQ(v.sub.textureMatrixDirty, r.textureBits);
            EXPECT_EQ(((texture.word == 1 ? v.dirtyGroups : v.dirtyGroups2) & texture.bit) != 0, r.textureBits != 0);
            MatrixRecord want{};
            want.type = top().type;
            context()->backend.pickMatrixProcs(&want);
            EXPECT_EQ(top().transform2, want.transform2);
            EXPECT_EQ(top().transform3, want.transform3);
            EXPECT_EQ(top().transform4, want.transform4);
        }
    }
    en = saved;
    EXPECT_EQ(gcGetError(), 0u);
}
