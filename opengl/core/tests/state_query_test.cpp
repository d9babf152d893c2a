// State queries: the conversion of each source kind to each caller type,
// computed and constant answers, what an unknown name and a query inside
// glBegin/glEnd leave alone, and every answered name on a fresh context.
#include "opengl/core/state_query.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "include/gl_kvl.h"
#include "opengl/core/tests/core_fixture.h"
#include "opengl/core/tests/gl_entry_fixture.h"
#include "platform/opengl32/gl_exports.h"

namespace {

using hlxtest::GlEntryTest;

// Kept as the shared integer for 1.0 under the normalised conversion. It is 1152 below 2^31 and a
// multiple of 128, so a float holds it exactly. The other normalised answers are plain fractions
// of it: 0.5 gives 1073741248 and 0.25 gives 536870624.
constexpr int32_t kOne = 2147482496;  // 1.0 as a normalised integer

// One stored value as each of the four caller types sees it. Each field has room for a single
// value.
struct Converted {
    float f;
    double d;
    int32_t i;
    GLboolean b;
};

// Runs the converter four times on the same value, with a count of 1 each time. Don't pass
// QUERY_FB_COLOR here: that kind writes four values even when asked for one, and would run past
// the single fields.
Converted Convert(GLContext* c, QueryKind kind, const void* value) {
    Converted out{};
    gcConvertQueryValues(c, kind, value, kQueryTypeFloat, &out.f, 1);
    gcConvertQueryValues(c, kind, value, kQueryTypeDouble, &out.d, 1);
    gcConvertQueryValues(c, kind, value, kQueryTypeInt, &out.i, 1);
    gcConvertQueryValues(c, kind, value, kQueryTypeBool, &out.b, 1);
    return out;
}

}  // namespace

// Pins the conversion of a single value for the float, normalised, int and bool kinds.
// FieldAnswersConvertAsTheConverterDoes leans on these results, because it takes its expected
// answers from the converter itself.
TEST(QueryConversion, EachKindToEachType) {
    BareContext c;
    // fvalue or ivalue is the stored input, picked by the kind, and the other one is ignored. f, i
    // and b are the expected answers.
    struct Row {
        const char* what;
        QueryKind kind;
        float fvalue;
        int32_t ivalue;
        float f;
        int32_t i;
        GLboolean b;
    };
    // The boolean is taken from the stored value, not from the rounded integer: 0.49 reads as
    // integer 0 but as true. Float and normalised inputs part ways only in the integer form, where
    // 1.0 stays 1 as a plain float and becomes kOne when normalised.
    const Row rows[] = {
        {"float rounds half up", QUERY_FLOAT, 2.5f, 0, 2.5f, 3, 1},
        {"float rounds half away from zero", QUERY_FLOAT, -2.5f, 0, -2.5f, -3, 1},
        {"float below a half", QUERY_FLOAT, 0.49f, 0, 0.49f, 0, 1},
        {"float zero is false", QUERY_FLOAT, 0.0f, 0, 0.0f, 0, 0},
        {"float past the integers saturates", QUERY_FLOAT, 3e9f, 0, 3e9f, 0x7FFFFFFF, 1},
        {"normalised one", QUERY_NORMALIZED, 1.0f, 0, 1.0f, kOne, 1},
        {"normalised minus one", QUERY_NORMALIZED, -1.0f, 0, -1.0f, -kOne, 1},
        {"normalised half", QUERY_NORMALIZED, 0.5f, 0, 0.5f, 1073741248, 1},
        {"normalised floors", QUERY_NORMALIZED, -0.25f, 0, -0.25f, -536870624, 1},
        {"int", QUERY_INT, 0, -7, -7.0f, -7, 1},
        {"int zero", QUERY_INT, 0, 0, 0.0f, 0, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        // The pointer must match the kind, because the converter gets an untyped address and reads
        // it as the kind says. The cast on one arm gives both arms a common type.
        const void* value = r.kind == QUERY_INT ? static_cast<const void*>(&r.ivalue) : &r.fvalue;
        const Converted out = Convert(c.get(), r.kind, value);
        EXPECT_FLOAT_EQ(out.f, r.f);
        // An int and a float in one conditional meet as a float, so the expected value passes
        // through float before it becomes a double. That is exact for -7, 0 and the float rows,
        // but an ivalue above 2^24 could lose bits here.
        EXPECT_DOUBLE_EQ(out.d, r.kind == QUERY_INT ? r.ivalue : r.fvalue);
        EXPECT_EQ(out.i, r.i);
        EXPECT_EQ(out.b, r.b);
    }

    // The bool kind reads a single byte, so the source has to be a uint8_t and not an int.
    const uint8_t yes = 1;
    const Converted b = Convert(c.get(), QUERY_BOOL, &yes);
    EXPECT_EQ(b.f, 1.0f);
    EXPECT_EQ(b.i, 1);
    EXPECT_EQ(b.b, 1);

    // Only the boolean is checked. A NaN compares unequal to zero, so it must come out true.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(Convert(c.get(), QUERY_FLOAT, &nan).b, 1) << "NaN is not zero";
}

// Integers go to each type from their own value: an integer read as an
// integer is the stored word, a float rounds once, a double is exact; exactly
// n values are written.
TEST(QueryConversion, IntegersConvertOnceAndOnlyNAreWritten) {
    BareContext c;
    // Values that expose a detour through float: 2^24 + 1 has no exact float and would return as
    // 16777216, and INT32_MAX would round up to 2^31. INT32_MIN is a power of two and survives,
    // but it checks the sign.
    const int32_t stored[3] = {16777217, INT32_MIN, INT32_MAX};
    // The fourth slot of each array is a guard. The calls ask for three values, so 42 and 7 must
    // still be there afterwards.
    int32_t i[4] = {0, 0, 0, 42};
    float f[4] = {0, 0, 0, 42};
    double d[4] = {0, 0, 0, 42};
    GLboolean b[4] = {7, 7, 7, 7};
    gcConvertQueryValues(c.get(), QUERY_INT, stored, kQueryTypeInt, i, 3);
    gcConvertQueryValues(c.get(), QUERY_INT, stored, kQueryTypeFloat, f, 3);
    gcConvertQueryValues(c.get(), QUERY_INT, stored, kQueryTypeDouble, d, 3);
    gcConvertQueryValues(c.get(), QUERY_INT, stored, kQueryTypeBool, b, 3);
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(i[k], stored[k]);
        EXPECT_EQ(f[k], static_cast<float>(stored[k]));
        EXPECT_EQ(d[k], static_cast<double>(stored[k]));
        EXPECT_EQ(b[k], 1);
    }
    // 16777217 lies midway between the floats 16777216 and 16777218, and the tie goes to the even
    // one. The literal pins the result without relying on the cast used in the loop.
    EXPECT_EQ(f[0], 16777216.0f) << "2^24 + 1 rounds to even once";
    EXPECT_EQ(i[3], 42);
    EXPECT_EQ(f[3], 42.0f);
    EXPECT_EQ(d[3], 42.0);
    EXPECT_EQ(b[3], 7);

    // A byte of 2 keeps its value in the numeric forms instead of being reduced to 1, so a stored
    // flag is only as clean as the code that wrote it.
    const uint8_t flags[2] = {0, 2};
    double fromBools[2] = {};
    gcConvertQueryValues(c.get(), QUERY_BOOL, flags, kQueryTypeDouble, fromBools, 2);
    EXPECT_EQ(fromBools[0], 0.0);
    EXPECT_EQ(fromBools[1], 2.0) << "the byte's value";
}

TEST(QueryConversion, FramebufferColoursComeBackInUnitsAndAlwaysFour) {
    BareContext c;
    // Each component is divided by its own range before conversion: 127.5 / 255 is 0.5, 255 / 255
    // is 1 and 15 / 15 is 1. Alpha has the odd range, so dividing everything by 255 would show up
    // in the last component.
    const float ranges[4] = {255, 255, 255, 15};
    std::memcpy(c->limits.framebufferColorRange, ranges, sizeof ranges);
    const float stored[4] = {127.5f, 0.0f, 255.0f, 15.0f};
    // Five slots, because four are written whatever the count is. The fifth must keep -9.
    float f[5] = {0, 0, 0, 0, -9};
    int32_t i[4] = {};
    GLboolean b[4] = {};
    // The count of 1 is deliberate: f[2] and f[3] are still filled. A caller must always supply
    // room for four values with this kind.
    gcConvertQueryValues(c.get(), QUERY_FB_COLOR, stored, kQueryTypeFloat, f, 1);
    gcConvertQueryValues(c.get(), QUERY_FB_COLOR, stored, kQueryTypeInt, i, 4);
    gcConvertQueryValues(c.get(), QUERY_FB_COLOR, stored, kQueryTypeBool, b, 4);
    EXPECT_FLOAT_EQ(f[0], 0.5f);
    EXPECT_FLOAT_EQ(f[2], 1.0f);
    EXPECT_FLOAT_EQ(f[3], 1.0f) << "each component by its own range";
    EXPECT_EQ(f[4], -9) << "four values, never more";
    // After the division the integer form is scaled as a normalised value, so 0.5 gives half of
    // kOne and not a rounded 0 or 1.
    EXPECT_EQ(i[0], 1073741248);
    EXPECT_EQ(i[2], kOne);
    EXPECT_EQ(b[0], 1);
    EXPECT_EQ(b[1], 0);
}

namespace {

// Gives these tests a suite name of their own. Each body calls Start first, inside ASSERT_TRUE, so
// that a context that failed to start ends the test before any GL call is made.
class StateQuery : public GlEntryTest {};

}  // namespace

TEST_F(StateQuery, NormalisedAndRoundedAnswersThroughTheExports) {
    ASSERT_TRUE(Start());
    // The current colour is a normalised quantity, so its integer form spans -kOne to kOne. Line
    // width and polygon offset, further down, are plain floats and are rounded instead.
    glColor4f(1, 0.5f, 0, -1);
    GLint colour[4] = {};
    glGetIntegerv(GL_CURRENT_COLOR, colour);
    EXPECT_EQ(colour[0], kOne);
    EXPECT_EQ(colour[1], 1073741248);
    EXPECT_EQ(colour[2], 0);
    EXPECT_EQ(colour[3], -kOne);

    // A value on the half shows the rounding direction: -2.5 gives -3, away from zero. The double
    // form must return the same field unrounded.
    glPolygonOffset(-2.5f, 0);
    GLint factor = 0;
    glGetIntegerv(GL_POLYGON_OFFSET_FACTOR, &factor);
    EXPECT_EQ(factor, -3);
    GLdouble exact = 0;
    glGetDoublev(GL_POLYGON_OFFSET_FACTOR, &exact);
    EXPECT_EQ(exact, -2.5);

    glLineWidth(2.5f);
    GLint width = 0;
    glGetIntegerv(GL_LINE_WIDTH, &width);
    EXPECT_EQ(width, 3);

    GLboolean pointSize = 0;
    glGetBooleanv(GL_POINT_SIZE, &pointSize);
    EXPECT_EQ(pointSize, 1);

    // A mixed mask shows that the four bytes are read in order, since a single byte repeated four
    // times would fail.
    glColorMask(1, 0, 1, 0);
    GLfloat mask[4] = {};
    glGetFloatv(GL_COLOR_WRITEMASK, mask);
    EXPECT_EQ(mask[0], 1.0f);
    EXPECT_EQ(mask[1], 0.0f);
    EXPECT_EQ(mask[2], 1.0f);
    EXPECT_EQ(mask[3], 0.0f);
    EXPECT_EQ(glGetError(), 0u);
}

TEST_F(StateQuery, ConstantAnswers) {
    ASSERT_TRUE(Start());
    // n says how many entries of values count. The remaining entries are zero-filled and are not
    // compared.
    struct Row {
        GLenum name;
        int32_t values[4];
        int n;
    };
    const Row rows[] = {
        {GL_MAX_LIST_NESTING, {64}, 1},
        {GL_MAX_ELEMENTS_VERTICES, {0x7FFFFFFF}, 1},
        {GL_MAX_ELEMENTS_INDICES, {0x7FFFFFFF}, 1},
        {GL_VERTEX_PROGRAM_POINT_SIZE_ARB, {0}, 1},
        {GL_VERTEX_PROGRAM_TWO_SIDE_ARB, {0}, 1},
        // DXT1 with one-bit alpha is taken but is no format for images in
        // general: it is not listed.
        {GL_NUM_COMPRESSED_TEXTURE_FORMATS_ARB, {3}, 1},
        {GL_COMPRESSED_TEXTURE_FORMATS_ARB,
         {GL_COMPRESSED_RGB_S3TC_DXT1_EXT, GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT},
         3},
        {GL_STEREO, {0}, 1},
        {GL_POINT_QUAD_MODE_KVL, {GL_POINT_QUAD_MODE_OFF_KVL}, 1},
        {GL_LIGHT_MODEL_COLOR_CONTROL_EXT, {GL_SINGLE_COLOR_EXT}, 1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << std::hex << r.name);
        // Five slots leave room for a guard just after the answer: with n = 3 for the format list,
        // out[3] must still be -1.
        GLint out[5] = {-1, -1, -1, -1, -1};
        glGetIntegerv(r.name, out);
        for (int k = 0; k < r.n; ++k) EXPECT_EQ(out[k], r.values[k]) << "value " << k;
        EXPECT_EQ(out[r.n], -1) << "wrote past its values";
    }
    EXPECT_EQ(glGetError(), 0u);
}

// Limits and results a fresh context answers; the HP occlusion result is
// reported once and then reads 0.
TEST_F(StateQuery, LimitsAndResultsOfAFreshContext) {
    ASSERT_TRUE(Start());
    struct Row {
        GLenum name;
        GLint value;
    };
    // The occlusion result is listed twice on purpose, to show that reading it repeatedly with
    // nothing drawn keeps giving 0.
    const Row rows[] = {
        {GL_SUBPIXEL_BITS, 4},
        {GL_MAX_PN_TRIANGLES_TESSELATION_LEVEL_KVL, 7},
        {GL_PROGRAM_ERROR_POSITION_ARB, -1},
        {GL_OCCLUSION_TEST_RESULT_HP, 0},
        {GL_OCCLUSION_TEST_RESULT_HP, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << std::hex << r.name);
        GLint out[2] = {-5, -5};
        glGetIntegerv(r.name, out);
        EXPECT_EQ(out[0], r.value);
        EXPECT_EQ(out[1], -5) << "wrote past its value";
        EXPECT_EQ(glGetError(), 0u);
    }
    // Static so that the lambda below can count without a capture. The separate assignment resets
    // it when the test runs again in the same process.
    static int gathered;
    gathered = 0;
    // Reports a passed test on the first call and nothing after that. The count of 2 at the end
    // shows that each of the two queries reached the hook, so the second FALSE was freshly
    // gathered and not a cached answer.
    c()->backend.occlusionTestResult = [](GLContext*) -> uint32_t { return ++gathered == 1; };
    GLboolean passed = 0;
    glGetBooleanv(GL_OCCLUSION_TEST_RESULT_HP, &passed);
    EXPECT_EQ(passed, GL_TRUE);
    glGetBooleanv(GL_OCCLUSION_TEST_RESULT_HP, &passed);
    EXPECT_EQ(passed, GL_FALSE) << "a result is reported once";
    EXPECT_EQ(gathered, 2) << "the back end gathers before each read";
    EXPECT_EQ(glGetError(), 0u);
}

// glIsEnabled reports the switch; the query table reads FALSE for it.
TEST_F(StateQuery, ColourSumReadsFalseWhileEnabled) {
    ASSERT_TRUE(Start());
    glEnable(GL_COLOR_SUM_EXT);
    EXPECT_EQ(glIsEnabled(GL_COLOR_SUM_EXT), GL_TRUE);
    // Both start at values other than the expected ones, so the check fails if the query writes
    // nothing.
    GLboolean b = 1;
    GLint i = -1;
    glGetBooleanv(GL_COLOR_SUM_EXT, &b);
    glGetIntegerv(GL_COLOR_SUM_EXT, &i);
    EXPECT_EQ(b, GL_FALSE);
    EXPECT_EQ(i, 0);
    EXPECT_EQ(glGetError(), 0u);
}

TEST_F(StateQuery, ProgramErrorStringIsEmptyWithoutAFailedProgram) {
    ASSERT_TRUE(Start());
    const GLubyte* text = glGetString(GL_PROGRAM_ERROR_STRING_ARB);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(reinterpret_cast<const char*>(text), "");
    EXPECT_EQ(glGetError(), 0u);
    // Inside Begin the string is refused with a null pointer, not with the empty string. The error
    // is read after End because glGetError itself gives 0 between the two.
    Begin();
    EXPECT_EQ(glGetString(GL_PROGRAM_ERROR_STRING_ARB), nullptr);
    End();
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_INVALID_OPERATION));
}

TEST_F(StateQuery, ColoursKeptInFramebufferUnitsReadBackInUnits) {
    // With a colour range of 255 the context stores an ambient of 0.5 as 127.5. Queries have to
    // divide by the range again, or the caller would see the internal units.
    ASSERT_TRUE(Start(255.0f));
    const GLfloat ambient[4] = {0.5f, 0.25f, 1, 1};
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, ambient);
    EXPECT_FLOAT_EQ(c()->gl.lightModelAmbient[0], 127.5f);
    GLint i[4] = {};
    glGetIntegerv(GL_LIGHT_MODEL_AMBIENT, i);
    EXPECT_EQ(i[0], 1073741248);
    EXPECT_EQ(i[1], 536870624);
    EXPECT_EQ(i[2], kOne);
    EXPECT_EQ(i[3], kOne);
    GLfloat f[4] = {};
    glGetFloatv(GL_LIGHT_MODEL_AMBIENT, f);
    // A tolerance is used here because the value is multiplied by the range and divided again,
    // which may not return the exact bits.
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(f[k], ambient[k], 1e-6f);

    // Two components lie outside 0 to 1 to show that fog colours are clamped: 2 reads back as 1
    // and -1 as 0.
    const GLfloat fog[4] = {2, -1, 0.5f, 1};
    glFogfv(GL_FOG_COLOR, fog);
    glGetFloatv(GL_FOG_COLOR, f);
    EXPECT_FLOAT_EQ(f[0], 1);
    EXPECT_FLOAT_EQ(f[1], 0);
    EXPECT_FLOAT_EQ(f[2], 0.5f);
    EXPECT_FLOAT_EQ(f[3], 1);
}

TEST_F(StateQuery, SelectorsAndMatricesFollowTheirUnits) {
    ASSERT_TRUE(Start());
    // The unit is set straight in the context state. The two names report it differently:
    // GL_ACTIVE_TEXTURE_ARB gives the enum GL_TEXTURE2, while GL_SELECTED_TEXTURE_SGIS gives the
    // bare index 2.
    c()->gl.en.activeTexture = 2;
    GLint active = 0, selected = -1;
    glGetIntegerv(GL_ACTIVE_TEXTURE_ARB, &active);
    glGetIntegerv(GL_SELECTED_TEXTURE_SGIS, &selected);
    EXPECT_EQ(active, GL_TEXTURE2);
    EXPECT_EQ(selected, 2);
    c()->gl.en.activeTexture = 0;

    glRotatef(90, 0, 0, 1);
    GLfloat m[16] = {}, t[16] = {};
    glGetFloatv(GL_MODELVIEW_MATRIX, m);
    glGetFloatv(GL_TRANSPOSE_MODELVIEW_MATRIX_ARB, t);
    // Column-major order: a quarter turn about z sends the x axis to (0, 1, 0), which is the first
    // four entries, and the y axis to (-1, 0, 0), the next four.
    const float expected[16] = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    for (int k = 0; k < 16; ++k) {
        EXPECT_NEAR(m[k], expected[k], 1e-6f) << k;
        // The index swaps row and column. For k = 1 it gives (1 % 4) * 4 + 1 / 4 = 4, so t[1] must
        // be expected[4], which is -1. A rotation is used because a symmetric matrix could not
        // show the swap.
        EXPECT_NEAR(t[k], expected[(k % 4) * 4 + k / 4], 1e-6f) << k;
    }
    GLint depth = 0;
    // The depth counts the current matrix, so a single push on a fresh stack reads 2.
    glPushMatrix();
    glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &depth);
    EXPECT_EQ(depth, 2);
}

TEST_F(StateQuery, UnknownNameRecordsInvalidEnumAndWritesNothing) {
    ASSERT_TRUE(Start());
    GLint out[2] = {-5, -5};
    glGetIntegerv(0x1234, out);
    EXPECT_EQ(out[0], -5);
    EXPECT_EQ(glGetError(), GL_INVALID_ENUM);

    // Only the first error is kept until glGetError reads it. The two unknown names that follow
    // must not turn GL_INVALID_VALUE into GL_INVALID_ENUM.
    glLineWidth(-1);  // GL_INVALID_VALUE first
    glGetIntegerv(0x1234, out);
    // The pointer starts at a known address, so the test can tell that the refused call left it
    // alone.
    GLvoid* p = &out;
    glGetPointerv(0x1234, &p);
    EXPECT_EQ(p, static_cast<GLvoid*>(&out));
    EXPECT_EQ(glGetError(), GL_INVALID_VALUE) << "the earlier error is kept";
}

TEST_F(StateQuery, InsideBeginNothingIsReadAndGetErrorGivesZero) {
    ASSERT_TRUE(Start());
    Begin();
    // The query asks for GL_VIEWPORT, which would overwrite the whole array if it were answered.
    GLint out[4] = {-5, -5, -5, -5};
    glGetIntegerv(GL_VIEWPORT, out);
    GLvoid* p = &out;
    glGetPointerv(GL_VERTEX_ARRAY_POINTER, &p);
    EXPECT_EQ(glIsEnabled(GL_DITHER), 0);  // on in a fresh context
    EXPECT_EQ(glGetString(GL_VENDOR), nullptr);
    // This 0 does not mean that no error happened. The refused calls have recorded one, and it can
    // only be read after End. It is reported once there, however many calls were refused.
    EXPECT_EQ(glGetError(), 0u);
    End();
    EXPECT_EQ(out[0], -5);
    EXPECT_EQ(p, static_cast<GLvoid*>(&out));
    EXPECT_EQ(glGetError(), GL_INVALID_OPERATION);
    EXPECT_EQ(glGetError(), 0u);
}

TEST_F(StateQuery, EnableNamesAnswerAsGlIsEnabled) {
    ASSERT_TRUE(Start());
    // Each variable starts opposite to its expected answer, so a query that writes nothing fails.
    GLboolean dither = 0, lighting = 1;
    glGetBooleanv(GL_DITHER, &dither);
    glGetBooleanv(GL_LIGHTING, &lighting);
    EXPECT_EQ(dither, 1);
    EXPECT_EQ(lighting, 0);
    glEnable(GL_LIGHTING);
    GLfloat on = 0;
    glGetFloatv(GL_LIGHTING, &on);
    EXPECT_EQ(on, 1.0f);
    glEnableClientState(GL_VERTEX_ARRAY);
    GLint vertexArray = 0;
    glGetIntegerv(GL_VERTEX_ARRAY, &vertexArray);
    EXPECT_EQ(vertexArray, 1);
    EXPECT_EQ(glGetError(), 0u);
}

TEST_F(StateQuery, ArrayPointersAndDescriptors) {
    ASSERT_TRUE(Start());
    static const float q[12] = {};
    glVertexPointer(3, GL_FLOAT, 12, q);
    // The offset of one float gives the colour array an address of its own, so mixing up the two
    // pointers would be seen.
    glColorPointer(4, GL_UNSIGNED_BYTE, 0, q + 1);
    GLvoid* p = nullptr;
    glGetPointerv(GL_VERTEX_ARRAY_POINTER, &p);
    EXPECT_EQ(p, q);
    glGetPointerv(GL_COLOR_ARRAY_POINTER, &p);
    EXPECT_EQ(p, q + 1);
    GLint v[3] = {};
    glGetIntegerv(GL_VERTEX_ARRAY_SIZE, &v[0]);  // size, type, stride
    glGetIntegerv(GL_VERTEX_ARRAY_TYPE, &v[1]);
    glGetIntegerv(GL_VERTEX_ARRAY_STRIDE, &v[2]);
    EXPECT_EQ(v[0], 3);
    EXPECT_EQ(v[1], GL_FLOAT);
    EXPECT_EQ(v[2], 12);
    EXPECT_EQ(glGetError(), 0u);
}

// Every pixel-transfer name answers in all four forms: the switches as
// booleans, the index shift and offset as integers, the scales, biases and
// zoom as floats (integer forms round to nearest), the map sizes as integers.
TEST_F(StateQuery, PixelTransferNamesAnswerEveryForm) {
    ASSERT_TRUE(Start());
    struct Row {
        GLenum name;
        GLdouble d;  // the float forms read the same value
        GLint i;
        GLboolean b;
    };
    // Every d is exactly representable as a float, which lets the results be compared with ==.
    // Halves go away from zero in the integer form: 1.5 gives 2 and 0.5 gives 1. The boolean
    // follows the unrounded value, so 0.25 reads as 0 but as true.
    const Row rows[] = {
        {GL_MAP_COLOR, 1, 1, GL_TRUE},
        {GL_MAP_STENCIL, 0, 0, GL_FALSE},
        {GL_INDEX_SHIFT, -3, -3, GL_TRUE},
        {GL_INDEX_OFFSET, 7, 7, GL_TRUE},
        {GL_RED_SCALE, 2.25, 2, GL_TRUE},
        {GL_RED_BIAS, -1.75, -2, GL_TRUE},
        {GL_GREEN_SCALE, 0.25, 0, GL_TRUE},
        {GL_GREEN_BIAS, 0.75, 1, GL_TRUE},
        {GL_BLUE_SCALE, 1.5, 2, GL_TRUE},
        {GL_BLUE_BIAS, 0, 0, GL_FALSE},
        {GL_ALPHA_SCALE, 4, 4, GL_TRUE},
        {GL_ALPHA_BIAS, -0.25, 0, GL_TRUE},
        {GL_DEPTH_SCALE, 0.5, 1, GL_TRUE},
        {GL_DEPTH_BIAS, 0.125, 0, GL_TRUE},
        {GL_ZOOM_X, 2, 2, GL_TRUE},
        {GL_ZOOM_Y, -3, -3, GL_TRUE},
        {GL_PIXEL_MAP_I_TO_I_SIZE, 1, 1, GL_TRUE},
        {GL_PIXEL_MAP_S_TO_S_SIZE, 1, 1, GL_TRUE},
        {GL_PIXEL_MAP_I_TO_R_SIZE, 1, 1, GL_TRUE},
        {GL_PIXEL_MAP_I_TO_G_SIZE, 4, 4, GL_TRUE},
        {GL_PIXEL_MAP_I_TO_B_SIZE, 1, 1, GL_TRUE},
        {GL_PIXEL_MAP_I_TO_A_SIZE, 1, 1, GL_TRUE},
        {GL_PIXEL_MAP_R_TO_R_SIZE, 1, 1, GL_TRUE},
        {GL_PIXEL_MAP_G_TO_G_SIZE, 1, 1, GL_TRUE},
        {GL_PIXEL_MAP_B_TO_B_SIZE, 3, 3, GL_TRUE},
        {GL_PIXEL_MAP_A_TO_A_SIZE, 1, 1, GL_TRUE},
    };
    for (const Row& r : rows) {
        // The names glPixelTransfer takes: the others are set below.
        const bool transfer = r.name >= GL_MAP_COLOR && r.name <= GL_DEPTH_BIAS && r.name != GL_ZOOM_X &&
                              r.name != GL_ZOOM_Y;
        // The two zoom names lie in the middle of the enum range, so they are excluded by name.
        // The float setter is used for the switches and the index values as well.
        if (transfer) glPixelTransferf(r.name, static_cast<GLfloat>(r.d));
    }
    glPixelZoom(2, -3);
    const GLfloat ramp[4] = {0, 0.25f, 0.5f, 1};
    // The two maps get different sizes, 4 and 3, while the others keep their initial size of 1, so
    // a size read from the wrong map shows. An index map needs a power of two, but a
    // colour-to-colour map does not.
    glPixelMapfv(GL_PIXEL_MAP_I_TO_G, 4, ramp);
    glPixelMapfv(GL_PIXEL_MAP_B_TO_B, 3, ramp);
    // Stops on a setup error, which would otherwise be blamed on the first name queried below.
    ASSERT_EQ(glGetError(), 0u);
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << std::hex << r.name);
        // In each array the second slot is a guard, because all these names answer with a single
        // value.
        GLfloat f[2] = {0, -9};
        GLdouble d[2] = {0, -9};
        GLint i[2] = {0, -9};
        GLboolean b[2] = {0, 9};
        glGetFloatv(r.name, f);
        glGetDoublev(r.name, d);
        glGetIntegerv(r.name, i);
        glGetBooleanv(r.name, b);
        ASSERT_EQ(glGetError(), 0u);
        EXPECT_EQ(f[0], static_cast<GLfloat>(r.d));
        EXPECT_EQ(d[0], r.d);
        EXPECT_EQ(i[0], r.i);
        EXPECT_EQ(b[0], r.b);
        EXPECT_EQ(f[1], -9.0f);
        EXPECT_EQ(d[1], -9.0);
        EXPECT_EQ(i[1], -9);
        EXPECT_EQ(b[1], 9);
    }
}

// The colour-index state is kept in an RGBA context too: the clear index
// (to four fractional bits) and the index write mask read back as given.
TEST_F(StateQuery, IndexStateIsKeptInAnRgbaContext) {
    ASSERT_TRUE(Start());
    GLboolean rgba = GL_FALSE;
    glGetBooleanv(GL_RGBA_MODE, &rgba);
    ASSERT_EQ(rgba, GL_TRUE);
    GLint mask = 0;
    glGetIntegerv(GL_INDEX_WRITEMASK, &mask);
    EXPECT_EQ(mask, -1) << "initially all ones";
    struct Row {
        GLfloat given, stored;
    };
    // The clear index is kept in sixteenths: 2.53 * 16 = 40.48 becomes 40, which reads back as
    // 2.5. 300.75 is 4812 sixteenths and comes back unchanged.
    const Row rows[] = {{3, 3}, {2.53f, 2.5f}, {300.75f, 300.75f}, {0, 0}};
    for (const Row& r : rows) {
        glClearIndex(r.given);
        GLfloat index = -1;
        glGetFloatv(GL_INDEX_CLEAR_VALUE, &index);
        EXPECT_EQ(index, r.stored) << r.given;
    }
    glIndexMask(0x5A);
    glGetIntegerv(GL_INDEX_WRITEMASK, &mask);
    EXPECT_EQ(mask, 0x5A);
    EXPECT_EQ(glGetError(), 0u);
}

// Every answered name on a fresh context: no error, no write past the
// largest answer, and nothing that dereferences state the context lacks.
TEST_F(StateQuery, EveryAnsweredNameReadsCleanly) {
    ASSERT_TRUE(Start());
    int answered = 0;
    // Walks all 16-bit names, so a name added to the query table is covered here without a new
    // row.
    for (GLenum name = 0; name < 0x10000; ++name) {
        if (!gcQueryKnowsName(name)) continue;
        ++answered;
        SCOPED_TRACE(testing::Message() << std::hex << name);
        // One slot more than the largest answer, as a guard. A name that writes more than
        // kQueryMaxValues values fails here, so the constant must grow with the longest answer.
        GLdouble out[kQueryMaxValues + 1];
        for (GLdouble& d : out) d = -12345.0;
        gcGetDoublev(name, out);
        EXPECT_EQ(out[kQueryMaxValues], -12345.0);
        ASSERT_EQ(gcGetError(), 0u);
    }
    // Keeps the loop from passing without work: if gcQueryKnowsName refused everything, nothing
    // above would be checked.
    EXPECT_GT(answered, 250);
}

// Names that report one stored field read it in place; each of the four
// types must still give what the converter gives for that value and kind,
// including the edges (rounding half away from zero, a saturating float, a
// NaN, an all-ones mask read as a signed integer).
TEST_F(StateQuery, FieldAnswersConvertAsTheConverterDoes) {
    ASSERT_TRUE(Start());
    c()->gl.stencil[0].valueMask = 0xFFFFFFFFu;  // wider than glStencilFunc keeps: the sign shows
    glPolygonOffset(-2.5f, 3e9f);
    glLineWidth(2.5f);
    glFogf(GL_FOG_START, std::numeric_limits<float>::quiet_NaN());
    glFogf(GL_FOG_END, 0.49f);
    glDepthFunc(GL_GEQUAL);
    ASSERT_EQ(glGetError(), 0u);
    // f or i repeats the value stored above, picked by kind. The setup calls and these rows have
    // to be changed together.
    struct Row {
        GLenum name;
        QueryKind kind;
        float f;
        int32_t i;
    };
    const Row rows[] = {
        {GL_STENCIL_VALUE_MASK, QUERY_INT, 0, -1},
        {GL_DEPTH_FUNC, QUERY_INT, 0, static_cast<int32_t>(GL_GEQUAL)},
        {GL_POLYGON_OFFSET_FACTOR, QUERY_FLOAT, -2.5f, 0},
        {GL_POLYGON_OFFSET_UNITS, QUERY_FLOAT, 3e9f, 0},
        {GL_LINE_WIDTH, QUERY_FLOAT, 2.5f, 0},
        {GL_FOG_START, QUERY_FLOAT, std::numeric_limits<float>::quiet_NaN(), 0},
        {GL_FOG_END, QUERY_FLOAT, 0.49f, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << std::hex << r.name);
        // The expected answers come from running the converter on the row's own value, so this
        // test checks agreement with it. Whether the converter itself is right is settled by the
        // QueryConversion tests.
        const Converted want = r.kind == QUERY_INT ? Convert(c(), r.kind, &r.i) : Convert(c(), r.kind, &r.f);
        Converted got{};
        glGetFloatv(r.name, &got.f);
        glGetDoublev(r.name, &got.d);
        glGetIntegerv(r.name, &got.i);
        glGetBooleanv(r.name, &got.b);
        // Compared as bytes because a NaN is not equal to itself, so EXPECT_EQ would fail on the
        // GL_FOG_START row even when the answer is right.
        EXPECT_EQ(std::memcmp(&got.f, &want.f, sizeof got.f), 0) << got.f << " " << want.f;
        EXPECT_EQ(std::memcmp(&got.d, &want.d, sizeof got.d), 0) << got.d << " " << want.d;
        EXPECT_EQ(got.i, want.i);
        EXPECT_EQ(got.b, want.b);
    }
    EXPECT_EQ(glGetError(), 0u);
}

// The core state names are found by a direct index, the rest by a search:
// names on both sides of that border answer, and every unanswered name
// inside it records GL_INVALID_ENUM and writes nothing.
TEST_F(StateQuery, NamesAnswerOnBothSidesOfTheDirectIndex) {
    ASSERT_TRUE(Start());
    glEnable(GL_TEXTURE_2D);
    const GLenum border[] = {GL_CURRENT_COLOR, GL_TEXTURE_2D, GL_MAX_TEXTURE_SIZE, GL_ACTIVE_TEXTURE_ARB,
                             GL_BLEND_COLOR_EXT, GL_TEXTURE_BINDING_2D};
    for (GLenum name : border) EXPECT_TRUE(gcQueryKnowsName(name)) << std::hex << name;
    GLint value = 0;
    glGetIntegerv(GL_TEXTURE_2D, &value);
    EXPECT_EQ(value, 1);
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &value);
    EXPECT_EQ(value, static_cast<GLint>(c()->limits.maxTextureSize));
    // Set directly to a unit other than 0, so that the answer has to follow the state and not just
    // return the base enum.
    c()->gl.en.activeTexture = 1;
    glGetIntegerv(GL_ACTIVE_TEXTURE_ARB, &value);
    EXPECT_EQ(value, static_cast<GLint>(GL_TEXTURE1_ARB));
    c()->gl.en.activeTexture = 0;
    ASSERT_EQ(glGetError(), 0u);

    int refused = 0;
    // Covers 0x0B00 to 0x0DFF. Reading the error on each pass also clears it, so the next refused
    // name has to record its own.
    for (GLenum name = 0x0B00; name < 0x0E00; ++name) {
        if (gcQueryKnowsName(name)) continue;
        ++refused;
        GLint out[2] = {-5, -5};
        glGetIntegerv(name, out);
        EXPECT_EQ(out[0], -5) << std::hex << name;
        ASSERT_EQ(glGetError(), GL_INVALID_ENUM) << std::hex << name;
    }
    // Without at least one refused name the loop would have proved nothing.
    EXPECT_GT(refused, 0);
}
