// Vertex blending through the pointers wglGetProcAddress hands out: the
// weight entries' conversions and errors, the blend count and what it marks,
// the vertex streams and the blend environment, and the blended transforms
// of light positions, clip planes, eye planes and the raster position
// against matrices worked out by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <vector>

#include "include/gl_kvl.h"
#include "opengl/core/enables.h"
#include "opengl/core/matrix_stack.h"
#include "opengl/core/tests/gl_entry_fixture.h"
#include "opengl/core/vertex_blend.h"
#include "opengl/core/vertex_arrays.h"
#include "opengl/dispatch/cell.h"
#include "opengl/shell/glcontext.h"
#include "opengl/shell/proc_address.h"
#include "opengl/swpipe/copiers.h"
#include "opengl/swpipe/lighting.h"
#include "opengl/swpipe/swpipe.h"
#include "opengl/textures/textures.h"
#include "platform/opengl32/gl_exports.h"

namespace {

using hlxtest::GlEntryTest;

// Stream n is written as the stream 0 enum plus n. The tests expect two streams, so kStream0 + 2
// is the first value they expect to be refused.
constexpr GLenum kStream0 = GL_VERTEX_STREAM0_KVL;
constexpr GLenum kStream1 = GL_VERTEX_STREAM0_KVL + 1;
// This is 2^32 - 1 held as a double, because a float would round it up to 2^32. Expected quotients
// are worked out in double and narrowed to float once.
constexpr double kUint = 4294967295.0;

// The cast checks nothing, so F has to match the entry's real signature. A failed lookup stays a
// null pointer, which is why SetUp asserts on its two entries before a test calls them.
template <typename F>
F Proc(const char* name) {
    return reinterpret_cast<F>(icdLookupProc(name));
}

class VertexBlend : public GlEntryTest {
protected:
    // The limit of four is asserted because the tests take 4 as the largest legal size and count
    // and 5 as the first illegal one. A fatal failure here keeps the test body from running.
    void SetUp() override {
        GlEntryTest::SetUp();
        ASSERT_TRUE(Start());
        ASSERT_EQ(gcVertexUnitLimit(c()), 4u);
        blendCount = Proc<void (*)(GLint)>("glVertexBlendARB");
        weightf = Proc<void (*)(GLint, const GLfloat*)>("glWeightfvARB");
        ASSERT_TRUE(blendCount && weightf);
    }
    // Points into the live context rather than at a copy, so each read shows the weights as the
    // last call left them.
    const float* Weights() { return c()->gl.currentWeights; }
    // Sends all four weights through glWeightfvARB, so GL_WEIGHT_SUM_UNITY_ARB has to be off: with
    // it on, a full set is refused with GL_INVALID_VALUE and the old weights stay.
    void SetWeights(float a, float b, float x, float y) {
        const GLfloat w[4] = {a, b, x, y};
        weightf(4, w);
    }
    // Unit 0 translates by (1, 0, 0), unit 1 scales by 2; blending on over
    // both with the weights 0.25 and 0.75.
    void TwoUnits() {
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glTranslatef(1, 0, 0);
        glMatrixMode(GL_MODELVIEW1_ARB);
        glLoadIdentity();
        glScalef(2, 2, 2);
        // Leaves unit 0's matrix current, so that a test which loads a matrix after this helper
        // replaces unit 0's and not unit 1's.
        glMatrixMode(GL_MODELVIEW);
        SetWeights(0.25f, 0.75f, 0, 0);
        blendCount(2);
        glEnable(GL_VERTEX_BLEND_ARB);
        ASSERT_EQ(glGetError(), 0u);
    }
    void (*blendCount)(GLint) = nullptr;
    void (*weightf)(GLint, const GLfloat*) = nullptr;
};

// Compares as many components as the list holds, so got must have at least that many and a shorter
// list checks only a prefix. A tolerance of 0 demands exact equality.
void ExpectVec(const float* got, std::initializer_list<float> want, float tolerance = 1e-6f) {
    int k = 0;
    for (float w : want) {
        EXPECT_NEAR(got[k], w, tolerance) << "component " << k;
        ++k;
    }
}

}  // namespace

// Each row sets the weights through one entry; the expected floats follow
// the signed mapping (2c + 1) / (2^n - 1), unsigned int c / (2^32 - 1).
TEST_F(VertexBlend, WeightEntriesConvertAndCheckTheirSize) {
    struct Row {
        const char* what;
        std::function<void()> call;
        bool sumUnity;
        GLenum error;
        std::vector<float> want;  // all four weights after the call
    };
    // For a byte the mapping divides by 255: 127 gives 255 / 255 = 1, -128 gives -255 / 255 = -1,
    // and 0 gives 1 / 255 rather than zero.
    static const GLbyte bytes[] = {127, -128, 0};
    static const GLshort shorts[] = {32767, 0};
    static const GLint ints[] = {2147483647, 0};
    static const GLuint uints[] = {0xFFFFFFFFu, 0x80000000u};
    static const GLdouble doubles[] = {0.1, -2.5};
    // The fifth value gives the size 5 call a readable element for each weight it names. No row
    // expects 9, so a stored one would show up.
    static const GLfloat floats[] = {0.2f, 0.3f, 0.1f, 0.4f, 9.0f};
    auto b = Proc<void (*)(GLint, const GLbyte*)>("glWeightbvARB");
    auto s = Proc<void (*)(GLint, const GLshort*)>("glWeightsvARB");
    auto i = Proc<void (*)(GLint, const GLint*)>("glWeightivARB");
    auto d = Proc<void (*)(GLint, const GLdouble*)>("glWeightdvARB");
    auto ui = Proc<void (*)(GLint, const GLuint*)>("glWeightuivARB");
    ASSERT_TRUE(b && s && i && d && ui);
    // None of the conversions yields 5 to 8, so a weight that still has its start value was not
    // written.
    const float start[4] = {5, 6, 7, 8};
    // With sum to unity on, the weight after the last one given is derived: 1 - (0.2 + 0.3 + 0.1)
    // = 0.4 for size 3, and 1 - 0 = 1 in the first place for size 0. A full set leaves no place
    // for it and is refused.
    const Row rows[] = {
        {"byte", [&] { b(3, bytes); }, false, 0, {1.0f, -1.0f, 1.0f / 255.0f, 8}},
        {"short", [&] { s(2, shorts); }, false, 0, {1.0f, 1.0f / 65535.0f, 7, 8}},
        {"int", [&] { i(2, ints); }, false, 0, {1.0f, float(1.0 / kUint), 7, 8}},
        {"unsigned int", [&] { ui(2, uints); }, false, 0, {1.0f, float(2147483648.0 / kUint), 7, 8}},
        {"double", [&] { d(2, doubles); }, false, 0, {0.1f, -2.5f, 7, 8}},
        {"size 0 stores nothing", [&] { weightf(0, floats); }, false, 0, {5, 6, 7, 8}},
        {"all four", [&] { weightf(4, floats); }, false, 0, {0.2f, 0.3f, 0.1f, 0.4f}},
        {"size above the limit", [&] { weightf(5, floats); }, false, GL_INVALID_VALUE, {5, 6, 7, 8}},
        {"negative size", [&] { weightf(-1, floats); }, false, GL_INVALID_VALUE, {5, 6, 7, 8}},
        {"sum to unity: the next weight", [&] { weightf(3, floats); }, true, 0, {0.2f, 0.3f, 0.1f, 0.4f}},
        {"sum to unity: size 0", [&] { weightf(0, floats); }, true, 0, {1.0f, 6, 7, 8}},
        {"sum to unity: the full set", [&] { weightf(4, floats); }, true, GL_INVALID_VALUE, {5, 6, 7, 8}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        // Writes the context directly, so every row starts from the same weights whatever the
        // sum-unity switch was left at by the row before.
        std::memcpy(c()->gl.currentWeights, start, sizeof start);
        r.sumUnity ? glEnable(GL_WEIGHT_SUM_UNITY_ARB) : glDisable(GL_WEIGHT_SUM_UNITY_ARB);
        r.call();
        // glGetError also clears the error it returns, so a refused row does not spill into the
        // next one.
        EXPECT_EQ(glGetError(), r.error);
        ExpectVec(Weights(), {r.want[0], r.want[1], r.want[2], r.want[3]});
    }
}

TEST_F(VertexBlend, WeightsMayBeGivenBetweenBeginAndEnd) {
    const GLfloat w[2] = {0.5f, 0.5f};
    glBegin(GL_POINTS);
    weightf(2, w);
    glEnd();
    // The error is read after glEnd because glGetError is itself not allowed between glBegin and
    // glEnd.
    EXPECT_EQ(glGetError(), 0u);
    ExpectVec(Weights(), {0.5f, 0.5f});
}

// The mask has one bit for each unit in the count, (1 << count) - 1, so 2 gives 0x3 and 4 gives
// 0xF.
TEST_F(VertexBlend, BlendCountSetsTheMaskAndTheOneCount) {
    struct Row {
        GLint count;
        GLenum error;
        uint32_t mask, active;
    };
    // The order matters: the two refused counts expect the mask and count that the accepted 4 left
    // behind.
    const Row rows[] = {
        {0, 0, 0x0, 0}, {2, 0, 0x3, 2}, {4, 0, 0xF, 4}, {5, GL_INVALID_VALUE, 0xF, 4}, {-1, GL_INVALID_VALUE, 0xF, 4},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.count);
        blendCount(r.count);
        EXPECT_EQ(glGetError(), r.error);
        EXPECT_EQ(c()->transform.vertexUnitMask, r.mask);
        EXPECT_EQ(c()->transform.activeVertexUnits, r.active);
    }
    // Starts at a value the query cannot return, so the 4 read back must have been written by
    // glGetIntegerv.
    GLint queried = -1;
    glGetIntegerv(GL_ACTIVE_VERTEX_UNITS_ARB, &queried);
    EXPECT_EQ(queried, 4);
}

TEST_F(VertexBlend, BlendCountMarksLightingOnlyWhileLit) {
    for (bool lit : {false, true}) {
        SCOPED_TRACE(lit);
        lit ? glEnable(GL_LIGHTING) : glDisable(GL_LIGHTING);
        // Cleared after the lighting switch is set and before the count changes, so the marks
        // checked below can only come from blendCount.
        gcClearValidation(c());
        // Starts from the valid state so that the move to kBeginNeedsValidation is visible. That
        // move and the general group are expected lit or not; only the two marks above them depend
        // on lighting.
        c()->beginState = kBeginOutsideValid;
        blendCount(3);
        EXPECT_EQ(Marked(VALIDATE_LIGHTING), lit);
        EXPECT_EQ(Marked(VALIDATE_VERTEX_BLEND), lit);
        EXPECT_TRUE(c()->validation.dirtyGroups & kDirtyGeneral);
        EXPECT_EQ(c()->beginState, kBeginNeedsValidation);
    }
}

// The weight array's format follows the count, so a change of count with
// the array on asks for a new format; the same count or the array off does
// not.
TEST_F(VertexBlend, BlendCountDirtiesTheFormatOnlyForTheWeightArray) {
    struct Row {
        bool weightArray;
        GLint count;
        bool dirty;
    };
    // Each row's count is compared with the one before it, starting from the 3 set below. Only the
    // last row, going from 3 to 2 with the array on, expects a dirty format.
    const Row rows[] = {{false, 3, false}, {true, 3, false}, {true, 2, true}};
    blendCount(3);
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.weightArray << " " << r.count);
        r.weightArray ? glEnableClientState(GL_WEIGHT_ARRAY_ARB) : glDisableClientState(GL_WEIGHT_ARRAY_ARB);
        EXPECT_EQ(glIsEnabled(GL_WEIGHT_ARRAY_ARB), GLboolean(r.weightArray));
        // Cleared after the client state call, so a mark made by switching the array is not taken
        // for one made by the count.
        c()->arrays.vertexFormatDirty = 0;
        blendCount(r.count);
        EXPECT_EQ(c()->arrays.vertexFormatDirty != 0, r.dirty);
    }
}

TEST_F(VertexBlend, ADrawCopiesTheOneCountIntoTheFetchRecord) {
    static const GLfloat vertex[4] = {0, 0, 0, 1};
    glVertexPointer(4, GL_FLOAT, 0, vertex);
    glEnableClientState(GL_VERTEX_ARRAY);
    blendCount(3);
    // The fetch record is looked at only after a draw, since the draw is what carries the count
    // over from the transform state.
    glDrawArrays(GL_POINTS, 0, 1);
    EXPECT_EQ(glGetError(), 0u);
    EXPECT_EQ(c()->draw.fetch.activeVertexUnits, 3u);
}

TEST_F(VertexBlend, StreamPositionsStoreOrEmitTheVertex) {
    // Static, because the recording lambdas are turned into plain function pointers and so cannot
    // capture locals.
    static GLenum recorded = 0;
    static float got[4];
    // Stream 0 reaches the own table's glVertex of the same shape.
    c()->immediateTable.cells[kSlot_Vertex3f] = dispCell(+[](GLfloat x, GLfloat y, GLfloat z) {
        recorded = kSlot_Vertex3f;
        got[0] = x, got[1] = y, got[2] = z;
    });
    c()->immediateTable.cells[kSlot_Vertex4dv] = dispCell(+[](const GLdouble* v) {
        recorded = kSlot_Vertex4dv;
        for (int k = 0; k < 4; ++k) got[k] = float(v[k]);
    });
    auto s3f = Proc<void (*)(GLenum, GLfloat, GLfloat, GLfloat)>("glVertexStream3fKVL");
    auto s4dv = Proc<void (*)(GLenum, const GLdouble*)>("glVertexStream4dvKVL");
    auto s2iv = Proc<void (*)(GLenum, const GLint*)>("glVertexStream2ivKVL");
    auto s2d = Proc<void (*)(GLenum, GLdouble, GLdouble)>("glVertexStream2dKVL");
    auto s3sv = Proc<void (*)(GLenum, const GLshort*)>("glVertexStream3svKVL");
    ASSERT_TRUE(s3f && s4dv && s2iv && s2d && s3sv);
    static const GLdouble d4[4] = {1.5, -2.0, 3.25, 0.1};
    static const GLint i2[2] = {4, -5};
    static const GLshort s3[3] = {7, 8, -9};
    const float untouched[4] = {-1, -1, -1, -1};
    struct Row {
        const char* what;
        std::function<void()> call;
        GLenum error, emitted;
        std::vector<float> stream1;
    };
    // Short forms are filled up with z = 0 and w = 1: 2iv stores (4, -5, 0, 1) and 3sv stores (7,
    // 8, -9, 1). Stream 0 rows expect a table call and leave stream 1 alone; refused rows expect
    // neither.
    const Row rows[] = {
        {"3f on stream 0", [&] { s3f(kStream0, 1, 2, 3); }, 0, kSlot_Vertex3f, {-1, -1, -1, -1}},
        {"4dv on stream 0", [&] { s4dv(kStream0, d4); }, 0, kSlot_Vertex4dv, {-1, -1, -1, -1}},
        {"2iv on stream 1", [&] { s2iv(kStream1, i2); }, 0, 0, {4, -5, 0, 1}},
        {"2d on stream 1", [&] { s2d(kStream1, 0.1, 2.0); }, 0, 0, {0.1f, 2, 0, 1}},
        {"3sv on stream 1", [&] { s3sv(kStream1, s3); }, 0, 0, {7, 8, -9, 1}},
        {"4dv on stream 1", [&] { s4dv(kStream1, d4); }, 0, 0, {1.5f, -2, 3.25f, 0.1f}},
        {"a stream past the count", [&] { s3f(kStream0 + 2, 1, 2, 3); }, GL_INVALID_ENUM, 0, {-1, -1, -1, -1}},
        {"below stream 0", [&] { s3f(GL_VERTEX_SOURCE_KVL, 1, 2, 3); }, GL_INVALID_ENUM, 0, {-1, -1, -1, -1}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        // Refilled with -1 for each row, a value no row stores in every component, so a row that
        // expects -1 throughout proves that stream 1 was not written.
        std::memcpy(c()->gl.streamPositions[1], untouched, sizeof untouched);
        // Zero stands for no call into the table, which is what the stream 1 rows and the refused
        // rows expect.
        recorded = 0;
        r.call();
        EXPECT_EQ(glGetError(), r.error);
        EXPECT_EQ(recorded, r.emitted);
        ExpectVec(c()->gl.streamPositions[1], {r.stream1[0], r.stream1[1], r.stream1[2], r.stream1[3]}, 0);
    }
    // Still holds what the 4dv row passed on, since no later row reaches a replaced table entry.
    // It checks that the doubles arrived in order and complete.
    ExpectVec(got, {1.5f, -2, 3.25f, 0.1f}, 0);
}

// Stream 0's normal is the current normal; the others their own. Integer
// forms take the signed mapping (2c + 1) / (2^n - 1).
TEST_F(VertexBlend, StreamNormalsConvertAndStore) {
    auto nb = Proc<void (*)(GLenum, GLbyte, GLbyte, GLbyte)>("glNormalStream3bKVL");
    auto nsv = Proc<void (*)(GLenum, const GLshort*)>("glNormalStream3svKVL");
    auto ni = Proc<void (*)(GLenum, GLint, GLint, GLint)>("glNormalStream3iKVL");
    auto ndv = Proc<void (*)(GLenum, const GLdouble*)>("glNormalStream3dvKVL");
    ASSERT_TRUE(nb && nsv && ni && ndv);
    static const GLshort shorts[3] = {-32768, 32767, 0};
    static const GLdouble doubles[3] = {0.1, 0.2, -0.3};
    // Bytes map as (2 * 127 + 1) / 255 = 1, (2 * 0 + 1) / 255 and (2 * -128 + 1) / 255 = -1.
    nb(kStream0, 127, 0, -128);
    EXPECT_EQ(glGetError(), 0u);
    ExpectVec(c()->gl.cur.normal, {1.0f, 1.0f / 255.0f, -1.0f});
    nsv(kStream1, shorts);
    ExpectVec(c()->gl.streamNormals[1], {-1.0f, 1.0f, 1.0f / 65535.0f});
    // The smallest int is written as a subtraction because 2147483648 does not fit in an int, so a
    // plain negative literal would have a wider type.
    ni(kStream1, 2147483647, 0, -2147483647 - 1);
    ExpectVec(c()->gl.streamNormals[1], {1.0f, float(1.0 / kUint), -1.0f});
    // Doubles are only narrowed to float and not mapped, so they can be compared with a tolerance
    // of 0.
    ndv(kStream1, doubles);
    ExpectVec(c()->gl.streamNormals[1], {0.1f, 0.2f, -0.3f}, 0);
    // Stream 1 leaves the current normal.
    ExpectVec(c()->gl.cur.normal, {1.0f, 1.0f / 255.0f, -1.0f});
    nb(kStream0 + 2, 0, 0, 0);
    EXPECT_EQ(glGetError(), GLenum(GL_INVALID_ENUM));
}

// The source stream goes to the unit whose modelview matrix is current.
TEST_F(VertexBlend, BlendEnvironmentPicksTheCurrentUnitsStream) {
    auto envi = Proc<void (*)(GLenum, GLint)>("glVertexBlendEnviKVL");
    auto envf = Proc<void (*)(GLenum, GLfloat)>("glVertexBlendEnvfKVL");
    ASSERT_TRUE(envi && envf);
    // A live pointer into the context, indexed by unit. Each element holds the stream's number
    // counted from stream 0, so kStream1 is stored as 1.
    const uint32_t* source = c()->transform.blendStreamSource;
    // The matrix mode is the only thing that names the unit; the environment call has no argument
    // for it.
    glMatrixMode(GL_MODELVIEW1_ARB);
    envi(GL_VERTEX_SOURCE_KVL, kStream1);
    EXPECT_EQ(glGetError(), 0u);
    EXPECT_EQ(source[1], 1u);
    EXPECT_EQ(source[0], 0u);
    glMatrixMode(GL_MODELVIEW2_ARB);
    envf(GL_VERTEX_SOURCE_KVL, float(kStream1));
    EXPECT_EQ(glGetError(), 0u);
    EXPECT_EQ(source[2], 1u);
    struct Row {
        const char* what;
        std::function<void()> call;
    };
    // Unit 2 is still current here and already reads stream 1, so its source staying 1 shows that
    // a refused call stores nothing. Turning 1e30 or NaN into an int is undefined in C++, which
    // makes the two float rows edge cases of their own.
    const Row refused[] = {
        {"another pname", [&] { envi(GL_VERTEX_STREAM0_KVL, kStream0); }},
        {"a stream past the count", [&] { envi(GL_VERTEX_SOURCE_KVL, kStream0 + 2); }},
        {"a negative param", [&] { envi(GL_VERTEX_SOURCE_KVL, -1); }},
        {"a float no int holds", [&] { envf(GL_VERTEX_SOURCE_KVL, 1e30f); }},
        {"NaN", [&] { envf(GL_VERTEX_SOURCE_KVL, std::numeric_limits<float>::quiet_NaN()); }},
    };
    for (const Row& r : refused) {
        SCOPED_TRACE(r.what);
        r.call();
        EXPECT_EQ(glGetError(), GLenum(GL_INVALID_ENUM));
        EXPECT_EQ(source[2], 1u);
    }
}

// (1, 2, 3, 1): unit 0 gives (2, 2, 3, 1), unit 1 (2, 4, 6, 1).
TEST_F(VertexBlend, BlendedModelviewWeighsTheUnitsThatTakePart) {
    TwoUnits();
    const float v[4] = {1, 2, 3, 1};
    float out[4];
    // Weighted sum: 0.25 * (2, 2, 3, 1) + 0.75 * (2, 4, 6, 1) = (2, 3.5, 5.25, 1). The w stays 1
    // only because the weights add up to 1.
    gcBlendedModelviewTransform(c(), out, v);
    ExpectVec(out, {2.0f, 3.5f, 5.25f, 1.0f});

    // A unit outside the count adds nothing.
    blendCount(1);
    // The remaining weight is not scaled back up to 1: 0.25 * (2, 2, 3, 1) = (0.5, 0.5, 0.75,
    // 0.25), so w shrinks as well.
    gcBlendedModelviewTransform(c(), out, v);
    ExpectVec(out, {0.5f, 0.5f, 0.75f, 0.25f});

    // A zero weight skips its unit: an infinite matrix would otherwise make NaN.
    blendCount(2);
    const float inf = std::numeric_limits<float>::infinity();
    const GLfloat bad[16] = {inf, 0, 0, 0, 0, inf, 0, 0, 0, 0, inf, 0, 0, 0, 0, 1};
    // Goes to unit 0, whose matrix TwoUnits left current. With weight 0 there, infinity times zero
    // would be NaN if the unit were still multiplied in.
    glLoadMatrixf(bad);
    SetWeights(0, 1, 0, 0);
    gcBlendedModelviewTransform(c(), out, v);
    ExpectVec(out, {2, 4, 6, 1});
}

// Planes take the inverse: (1, 0, 0, 0) becomes (1, 0, 0, -1) through the
// translation and (0.5, 0, 0, 0) through the scale.
TEST_F(VertexBlend, BlendedInverseRefreshesOnlyTheUnitsItReads) {
    TwoUnits();
    MatrixStackEntry* unit2 = c()->transform.modelviewStacks[2].top;
    // Set by hand on a unit beyond the count of 2, so a refresh that ran over every unit would be
    // seen clearing it.
    unit2->inverseStale = 1;
    const float plane[4] = {1, 0, 0, 0};
    float out[4];
    // The sum is 0.25 * (1, 0, 0, -1) + 0.75 * (0.5, 0, 0, 0), so x is 0.25 + 0.375 = 0.625 and
    // the last component is -0.25.
    gcBlendedInverseTransform(c(), out, plane);
    ExpectVec(out, {0.625f, 0, 0, -0.25f});
    EXPECT_EQ(c()->transform.modelviewStacks[0].top->inverseStale, 0);
    EXPECT_EQ(unit2->inverseStale, 1) << "a unit outside the count is not read";
}

TEST_F(VertexBlend, LightPositionAndClipPlaneTakeTheBlendWhileItIsOn) {
    TwoUnits();
    const GLfloat position[4] = {1, 2, 3, 1};
    glLightfv(GL_LIGHT0, GL_POSITION, position);
    // The pointer stays on the live records, so the check after the switch is turned off reads the
    // new position through it.
    const auto* light = static_cast<const LightRecord*>(c()->blocks.lightRecords);
    ExpectVec(light[0].eyePosition, {2.0f, 3.5f, 5.25f, 1.0f});

    const GLdouble equation[4] = {1, 0, 0, 0};
    glClipPlane(GL_CLIP_PLANE0, equation);
    GLdouble eye[4] = {};
    // The query returns the plane as stored in eye coordinates, so it shows the blended inverse at
    // work and not the equation that was passed in.
    glGetClipPlane(GL_CLIP_PLANE0, eye);
    EXPECT_NEAR(eye[0], 0.625, 1e-6);
    EXPECT_NEAR(eye[3], -0.25, 1e-6);

    const GLfloat eyePlane[4] = {1, 0, 0, 0};
    glTexGenfv(GL_S, GL_EYE_PLANE, eyePlane);
    ExpectVec(c()->textures.units[0].eyePlane[0], {0.625f, 0, 0, -0.25f});
    EXPECT_EQ(glGetError(), 0u);

    // Off again: unit 0's matrices alone.
    glDisable(GL_VERTEX_BLEND_ARB);
    // Position and plane are transformed when they are given, so both are sent again after the
    // switch; the stored values would otherwise still be the blended ones.
    glLightfv(GL_LIGHT0, GL_POSITION, position);
    ExpectVec(light[0].eyePosition, {2, 2, 3, 1});
    glClipPlane(GL_CLIP_PLANE0, equation);
    glGetClipPlane(GL_CLIP_PLANE0, eye);
    // The translation's inverse alone turns (1, 0, 0, 0) into (1, 0, 0, -1), against -0.25 with
    // the blend.
    EXPECT_NEAR(eye[3], -1.0, 1e-6);
}

// A directional light's spot direction (1, 1, 0) is the plane (1, 1, 0, 0):
// unit 0 (identity) keeps it, unit 1 (scale y by 4) makes it (1, 0.25, 0, 0);
// half of each is (1, 0.625, 0), normalised (0.848, 0.530, 0).
TEST_F(VertexBlend, SpotDirectionTakesTheBlendedInverse) {
    glMatrixMode(GL_MODELVIEW1_ARB);
    glLoadIdentity();
    glScalef(1, 4, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    SetWeights(0.5f, 0.5f, 0, 0);
    blendCount(2);
    glEnable(GL_VERTEX_BLEND_ARB);
    // A w of 0 makes the light directional.
    const GLfloat position[4] = {0, 0, 1, 0};
    const GLfloat direction[3] = {1, 1, 0};
    glLightfv(GL_LIGHT0, GL_POSITION, position);
    glLightfv(GL_LIGHT0, GL_SPOT_DIRECTION, direction);
    EXPECT_EQ(glGetError(), 0u);
    const SwDerivedLight* derived = swDerivedLight(c(), 0);
    ASSERT_NE(derived, nullptr);
    const float length = std::sqrt(1.0f + 0.625f * 0.625f);
    // Unit 0 alone would give (0.707, 0.707, 0), far outside the tolerance, so the check tells the
    // blend from the plain matrix.
    ExpectVec(derived->spotDirection, {1.0f / length, 0.625f / length, 0}, 1e-3f);
}

// Unit 0 the identity, unit 1 a translation by 0.4: the origin lands at
// clip x = 0.75 * 0.4 = 0.3, window x = (0.3 + 1) / 2 * 640 = 416.
TEST_F(VertexBlend, RasterPositionTakesTheBlendedCombinedMatrices) {
    glViewport(0, 0, 640, 480);
    glMatrixMode(GL_MODELVIEW1_ARB);
    glLoadIdentity();
    glTranslatef(0.4f, 0, 0);
    glMatrixMode(GL_MODELVIEW);
    SetWeights(0.25f, 0.75f, 0, 0);
    blendCount(2);
    glEnable(GL_VERTEX_BLEND_ARB);
    // The clip position is 0.25 * 0 + 0.75 * 0.4 = 0.3 in x and 0 in y, which puts window y at (0
    // + 1) / 2 * 480 = 240.
    glRasterPos3f(0, 0, 0);
    GLfloat p[4] = {};
    glGetFloatv(GL_CURRENT_RASTER_POSITION, p);
    EXPECT_EQ(glGetError(), 0u);
    EXPECT_NEAR(p[0], 416.0f, 1e-3f);
    EXPECT_NEAR(p[1], 240.0f, 1e-3f);
    glDisable(GL_VERTEX_BLEND_ARB);
    // The position is set again because the earlier one was computed when it was given. Unit 0
    // alone keeps the origin at clip x = 0, window x = 320.
    glRasterPos3f(0, 0, 0);
    glGetFloatv(GL_CURRENT_RASTER_POSITION, p);
    EXPECT_NEAR(p[0], 320.0f, 1e-3f);
}

namespace {

// The weight array is client state: a pop of the enable bits leaves it as
// it is, a pop of the client's vertex arrays takes it back.
TEST_F(VertexBlend, WeightArraySwitchFollowsOnlyTheClientAttributes) {
    struct Row {
        const char* name;
        std::function<void()> push, pop;
        GLboolean after;
    };
    // The array is switched on between push and pop. GL_TRUE after the pop means the saved state
    // did not include it; GL_FALSE means the earlier off state came back.
    const Row rows[] = {
        {"enable bits", [] { glPushAttrib(GL_ENABLE_BIT); }, [] { glPopAttrib(); }, GL_TRUE},
        {"client vertex arrays", [] { glPushClientAttrib(GL_CLIENT_VERTEX_ARRAY_BIT); },
         [] { glPopClientAttrib(); }, GL_FALSE},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // The first row ends with the array on, so it has to be switched off again before the
        // second row saves its state.
        glDisableClientState(GL_WEIGHT_ARRAY_ARB);
        r.push();
        glEnableClientState(GL_WEIGHT_ARRAY_ARB);
        r.pop();
        EXPECT_EQ(glGetError(), 0u);
        EXPECT_EQ(glIsEnabled(GL_WEIGHT_ARRAY_ARB), r.after);
    }
}

// A draw after the count or the sum-unity switch changed, with nothing else
// changed, still fetches with the new ones.
TEST_F(VertexBlend, EachDrawFetchesWithTheCountAndSumUnityInForce) {
    // Client array pointers are read at the draw and not when they are set, so both arrays have to
    // outlive the draws below.
    static const GLfloat vertex[4] = {0, 0, 0, 1};
    static const GLfloat weight[1] = {0.25f};
    auto weightPointer = Proc<void (*)(GLint, GLenum, GLsizei, const GLvoid*)>("glWeightPointerARB");
    ASSERT_NE(weightPointer, nullptr);
    glVertexPointer(4, GL_FLOAT, 0, vertex);
    glEnableClientState(GL_VERTEX_ARRAY);
    weightPointer(1, GL_FLOAT, 0, weight);
    glEnableClientState(GL_WEIGHT_ARRAY_ARB);
    blendCount(4);
    // The first draw fills the fetch record with a count of 4 and no sum to unity. Each later draw
    // follows a single change, so a record kept from the draw before would fail its check.
    glDrawArrays(GL_POINTS, 0, 1);
    EXPECT_EQ(c()->draw.fetch.activeVertexUnits, 4u);
    EXPECT_EQ(c()->draw.fetch.weightSumUnity, 0u);
    glEnable(GL_WEIGHT_SUM_UNITY_ARB);
    glDrawArrays(GL_POINTS, 0, 1);
    EXPECT_NE(c()->draw.fetch.weightSumUnity, 0u);
    blendCount(2);
    glDrawArrays(GL_POINTS, 0, 1);
    EXPECT_EQ(glGetError(), 0u);
    EXPECT_EQ(c()->draw.fetch.activeVertexUnits, 2u);
}

// With blending off, unit 0 alone carries the modelview whatever the count.
// Window x = (clip x + 1) / 2 * 640.
TEST_F(VertexBlend, ZeroCountStillTakesTheModelviewsChanges) {
    glViewport(0, 0, 640, 480);
    // Sets an empty unit mask, so code that refreshed only the units in the mask would miss unit
    // 0's translation.
    blendCount(0);
    glTranslatef(0.5f, 0, 0);
    glRasterPos3f(0, 0, 0);
    GLfloat p[4] = {};
    glGetFloatv(GL_CURRENT_RASTER_POSITION, p);
    EXPECT_EQ(glGetError(), 0u);
    // (0.5 + 1) / 2 * 640 = 480; a matrix from before the translation would give 320.
    EXPECT_NEAR(p[0], 480.0f, 1e-3f);
}

// Unit 1 loaded while the count left it out, then taken in: the blend uses
// its translation by 0.4 (clip x = 0.75 * 0.4 = 0.3, window x = 416).
TEST_F(VertexBlend, UnitsTakenInByTheCountGetTheirCurrentMatrix) {
    glViewport(0, 0, 640, 480);
    blendCount(1);
    glMatrixMode(GL_MODELVIEW1_ARB);
    glLoadIdentity();
    glTranslatef(0.4f, 0, 0);
    glMatrixMode(GL_MODELVIEW);
    // Uses the matrices while unit 1 is outside the count. Anything derived at this point can lack
    // unit 1's translation, and the second raster position has to pick it up.
    glRasterPos3f(0, 0, 0);
    SetWeights(0.25f, 0.75f, 0, 0);
    blendCount(2);
    glEnable(GL_VERTEX_BLEND_ARB);
    glRasterPos3f(0, 0, 0);
    GLfloat p[4] = {};
    glGetFloatv(GL_CURRENT_RASTER_POSITION, p);
    EXPECT_EQ(glGetError(), 0u);
    EXPECT_NEAR(p[0], 416.0f, 1e-3f);
}

// Every stream starts at the origin with w 1 and a normal along +z, as
// stream 0's position and normal do.
TEST_F(VertexBlend, StreamsStartAtTheOriginFacingZ) {
    // Runs over all the storage, up to the compile-time maximum, and not only over the streams the
    // context offers.
    for (uint32_t s = 0; s < kGcMaxVertexStreams; ++s) {
        SCOPED_TRACE(s);
        ExpectVec(c()->gl.streamPositions[s], {0, 0, 0, 1});
        ExpectVec(c()->gl.streamNormals[s], {0, 0, 1});
    }
}

// The plane -x >= 0 keeps eye x <= 0. With blending on over unit 0
// (identity, weight 1) the raster position's eye x is its object x.
TEST_F(VertexBlend, RasterPositionClipsAgainstTheBlendedEyePosition) {
    const GLdouble plane[4] = {-1, 0, 0, 0};
    // Given while the modelview is the identity, so the stored eye plane equals this equation.
    // Object x = 1 gives -1 and is clipped; x = -0.5 gives 0.5 and is kept.
    glClipPlane(GL_CLIP_PLANE0, plane);
    glEnable(GL_CLIP_PLANE0);
    SetWeights(1, 0, 0, 0);
    blendCount(1);
    glEnable(GL_VERTEX_BLEND_ARB);
    struct Row {
        float x;
        GLboolean valid;
    };
    for (const Row& r : {Row{1.0f, GL_FALSE}, Row{-0.5f, GL_TRUE}}) {
        SCOPED_TRACE(r.x);
        glRasterPos3f(r.x, 0, 0);
        // Neither GL_TRUE nor GL_FALSE, so a query that wrote nothing would fail both rows.
        GLboolean valid = 2;
        glGetBooleanv(GL_CURRENT_RASTER_POSITION_VALID, &valid);
        EXPECT_EQ(glGetError(), 0u);
        EXPECT_EQ(valid, r.valid);
    }
}

// The host path's vertex takes stream 1 whenever the context offers it,
// whatever count the chip's own vertex forms keep.
TEST_F(VertexBlend, HostVertexTakesTheSecondStreamTheContextOffers) {
    ASSERT_GE(c()->arrays.streamCount, 2u);
    // Makes the two counts disagree: the context offers at least two streams while the hardware
    // vertex keeps none. The copy must go by the first.
    c()->hwVertex.streamCount = 0;
    Proc<void (*)(GLenum, GLfloat, GLfloat, GLfloat)>("glVertexStream3fKVL")(kStream1, 1, 2, 3);
    Proc<void (*)(GLenum, GLfloat, GLfloat, GLfloat)>("glNormalStream3fKVL")(kStream1, 0, 1, 0);
    ASSERT_EQ(glGetError(), 0u);
    SwVertex v{};
    // Copies stream 1's current position and normal into the vertex. The w of 1 comes from the
    // three-component entry, since the vertex itself starts zeroed.
    swCopyVertexWeights(c(), &v);
    ExpectVec(v.blendObject, {1, 2, 3, 1});
    ExpectVec(v.blendNormal, {0, 1, 0});
}

}  // namespace
