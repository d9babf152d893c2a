// Point, line, polygon, shading and hint state: the derived sizes the
// rasterisers read, the point parameters with their unusual error codes, the
// order of checks in glHint and glPolygonMode, and what a refused call keeps.
#include "opengl/core/primitive_state.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "include/gl_kvl.h"
#include "opengl/core/attrib_stack.h"
#include "opengl/core/tests/state_context.h"
#include "opengl/hw/begin_end.h"
#include "opengl/shell/tests/context_fixture.h"
#include "platform/opengl32/gl_exports.h"

using hlxtest::StateContext;

namespace {

// Checks the setters for point, line, polygon, shading and hint state in three ways: the value
// stored, the sizes derived from it, and the validation groups marked. Refusal tests copy the
// whole state block as bytes before a call and compare it afterwards, so a stray write to any
// field shows up. Line widths get the closest attention, because their smooth and aliased forms
// depend on limits that can change independently of the width. Most tests call the setters
// directly on a fresh StateContext, and the last ones go through a built context, its dispatch
// table, and its push, switch and copy operations.
std::vector<uint8_t> Snapshot(GLContext* c) {
    std::vector<uint8_t> bytes(sizeof(GcState));
    std::memcpy(bytes.data(), &c->gl, sizeof(GcState));
    return bytes;
}

// One refused call with its expected result. The run functions take no context, because the
// setters work on the current one, and so they can be plain function pointers in a constant table.
struct ErrorRow {
    const char* call;
    void (*run)();
    GLenum error;
    int8_t stillMarked;  // a group the refused call still marks, -1 for none
};

// A valid attenuation vector, so a row that uses it can fail through its parameter name alone.
const float kOne[3] = {1, 0, 0};
// Unknown point parameter names give GL_INVALID_VALUE, whereas bad hints, modes and faces give
// GL_INVALID_ENUM. The NaN rows matter because NaN compares false with everything, so a test
// written as "width <= 0" would let it through; -0 compares equal to 0 and is refused with it. Two
// rows expect a group to be marked although the call fails, since those entries mark before they
// have checked everything.
const ErrorRow kRefused[] = {
    {"point size 0", [] { gcPointSize(0); }, GL_INVALID_VALUE, -1},
    {"point size NaN", [] { gcPointSize(std::nanf("")); }, GL_INVALID_VALUE, -1},
    {"line width -1", [] { gcLineWidth(-1); }, GL_INVALID_VALUE, -1},
    {"line width 0", [] { gcLineWidth(0.0f); }, GL_INVALID_VALUE, -1},
    {"line width -0", [] { gcLineWidth(-0.0f); }, GL_INVALID_VALUE, -1},
    {"line width NaN", [] { gcLineWidth(std::nanf("")); }, GL_INVALID_VALUE, -1},
    {"line width -infinity", [] { gcLineWidth(-INFINITY); }, GL_INVALID_VALUE, -1},
    {"scalar distance attenuation", [] { gcPointParameterfEXT(GL_POINT_DISTANCE_ATTENUATION, 1); }, GL_INVALID_VALUE,
     -1},
    {"unknown vector name", [] { gcPointParameterfvEXT(0x1234, kOne); }, GL_INVALID_VALUE, -1},
    {"negative smallest size", [] { gcPointParameterfEXT(GL_POINT_SIZE_MIN, -1); }, GL_INVALID_VALUE, -1},
    {"negative largest size", [] { gcPointParameteriNV(GL_POINT_SIZE_MAX, -2); }, GL_INVALID_VALUE, -1},
    {"negative fade threshold", [] { gcPointParameterfEXT(GL_POINT_FADE_THRESHOLD_SIZE, -0.5f); }, GL_INVALID_VALUE,
     -1},
    {"null vector", [] { gcPointParameterfvEXT(GL_POINT_SIZE_MIN, nullptr); }, GL_INVALID_VALUE, -1},
    {"private mode value", [] { gcPointParameteriNV(GL_POINT_QUAD_MODE_KVL, 0x60B6); }, GL_INVALID_VALUE, -1},
    {"sprite r mode", [] { gcPointParameteriNV(GL_POINT_SPRITE_R_MODE_NV, GL_T); }, GL_INVALID_VALUE, VALIDATE_POINT},
    {"hint mode first", [] { gcHint(0x1234, 0x1234); }, GL_INVALID_ENUM, -1},
    {"hint mode", [] { gcHint(GL_FOG_HINT, 0x1234); }, GL_INVALID_ENUM, -1},
    {"hint target", [] { gcHint(0x1234, GL_NICEST); }, GL_INVALID_ENUM, -1},
    {"polygon mode face", [] { gcPolygonMode(0x1234, GL_LINE); }, GL_INVALID_ENUM, VALIDATE_LINE},
    {"polygon mode", [] { gcPolygonMode(GL_FRONT, 0x1B03); }, GL_INVALID_ENUM, -1},
    {"cull face", [] { gcCullFace(GL_LEFT); }, GL_INVALID_ENUM, -1},
    {"front face", [] { gcFrontFace(0x0902); }, GL_INVALID_ENUM, -1},
    {"shade model", [] { gcShadeModel(0x1D02); }, GL_INVALID_ENUM, -1},
};

}  // namespace

TEST(PrimitiveState, RefusedCallsChangeNothingAndKeepTheFirstError) {
    for (const ErrorRow& r : kRefused) {
        SCOPED_TRACE(r.call);
        StateContext c;
        const std::vector<uint8_t> before = Snapshot(c.get());
        r.run();
        // On its own this would record GL_INVALID_ENUM, so the rows that expect GL_INVALID_VALUE
        // show that the first error is kept. Reading the error clears it, and the second read must
        // give 0.
        gcCullFace(0x1234);  // a second error must not replace the first
        EXPECT_EQ(gcGetError(), r.error);
        EXPECT_EQ(gcGetError(), 0u);
        EXPECT_EQ(Snapshot(c.get()), before);
        // Goes through all 32 groups, so an unexpected mark fails as well as a missing one. A row
        // with -1 matches no group and demands that none is marked.
        for (uint32_t g = 0; g < 32; ++g) EXPECT_EQ(c.marked(g), static_cast<int>(g) == r.stillMarked) << g;
    }
}

// The arguments are chosen so that being inside hwBegin is what stops the call. The sprite mode
// row passes a null pointer, which must not be read, so the check for an open primitive has to
// come before any look at the parameters.
TEST(PrimitiveState, InsideBeginEveryEntryIsRefused) {
    void (*const calls[])() = {
        [] { gcPointSize(3); },
        [] { gcPointParameterfEXT(GL_POINT_SIZE_MIN, 2); },
        [] { gcPointParameterfvEXT(GL_POINT_DISTANCE_ATTENUATION, kOne); },
        [] { gcPointParameteriNV(GL_POINT_QUAD_MODE_KVL, GL_POINT_QUAD_MODE_ON_KVL); },
        [] { gcPointParameterivNV(GL_POINT_SPRITE_R_MODE_NV, nullptr); },
        [] { gcLineWidth(3); },
        [] { gcLineStipple(2, 0xF0F0); },
        [] { gcPolygonMode(GL_FRONT, GL_LINE); },
        [] { gcPolygonOffset(1, 1); },
        [] { gcCullFace(GL_FRONT); },
        [] { gcFrontFace(GL_CW); },
        [] { gcShadeModel(GL_FLAT); },
        [] { gcHint(GL_FOG_HINT, GL_NICEST); },
    };
    for (size_t i = 0; i < std::size(calls); ++i) {
        SCOPED_TRACE(i);
        StateContext c;
        // Taken before hwBegin and compared after hwEnd, so the pair itself must not alter the
        // state block either.
        const std::vector<uint8_t> before = Snapshot(c.get());
        hwBegin(GL_POINTS);
        calls[i]();
        hwEnd();
        EXPECT_EQ(gcGetError(), GL_INVALID_OPERATION);
        EXPECT_EQ(Snapshot(c.get()), before);
    }
}

TEST(PrimitiveState, PointAndLineSizes) {
    struct Row {
        float size;
        int32_t aliasedPoint;
        float smoothPoint;
        int32_t aliasedLine;
        float smoothLine;
    };
    // Limits: smooth points 1-64, lines 1-10 (granularity 1/8), aliased lines 1-10.
    constexpr Row rows[] = {
        {0.4f, 1, 1.0f, 1, 1.0f},
        {2.5f, 3, 2.5f, 3, 2.5f},
        {2.56f, 3, 2.5f, 3, 2.5f},
        {2.57f, 3, 2.625f, 3, 2.625f},
        {100.0f, 100, 64.0f, 10, 10.0f},  // no upper clamp on the aliased point
    };
    // The aliased size is the nearest whole number, halves going up, and the smooth size the
    // nearest eighth. For 2.56 the quotient 2.56 / 0.125 is 20.48, which gives 20 steps or 2.5;
    // for 2.57 it is 20.56, which gives 21 steps or 2.625. At 0.4 both forms are raised to the
    // minimum of 1, while the stored size stays 0.4.
    for (const Row& r : rows) {
        SCOPED_TRACE(r.size);
        StateContext c;
        gcPointSize(r.size);
        gcLineWidth(r.size);
        EXPECT_EQ(c->gl.point.size, r.size);
        EXPECT_EQ(c->gl.point.aliasedSize, r.aliasedPoint);
        EXPECT_FLOAT_EQ(c->gl.point.smoothSize, r.smoothPoint);
        EXPECT_EQ(c->gl.line.width, r.size);
        EXPECT_EQ(gcLineWidthForms(c.get()).aliased, r.aliasedLine);
        EXPECT_FLOAT_EQ(gcLineWidthForms(c.get()).smooth, r.smoothLine);
        EXPECT_TRUE(c.marked(VALIDATE_POINT));
        EXPECT_TRUE(c.marked(VALIDATE_LINE));
    }
    // A fresh context already holds a point size of 1, so setting it again must not count as a
    // change.
    StateContext c;
    gcPointSize(1.0f);
    EXPECT_FALSE(c->validation.stateChanged) << "the stored size again";
}

// Rounding at the edges: halfway between granularity steps goes up, a
// granularity that is not a power of two still snaps by the quotient, and an
// odd whole width past 2^23 keeps its value (trunc(width + 0.5), not the
// float sum, which would round the half to the even neighbour).
TEST(PrimitiveState, LineWidthRoundsHalfwayUpInEveryRange) {
    // 1.0625 / 0.125 is exactly 8.5 and goes up to 9 steps, 1.125, while the slightly smaller
    // width stays at 8. With a granularity of 0.1 the float quotient for 1.05 falls just under
    // 10.5 and gives 1.0, but for 1.25 it comes out as 12.5 and gives 1.3. The last row separates
    // the two forms: 2.4999998 is aliased 2 yet snaps to a smooth 2.5.
    struct Row {
        float granularity, width;
        int32_t aliased;
        float smooth;
    };
    constexpr Row rows[] = {
        {0.125f, 1.0625f, 1, 1.125f},
        {0.125f, 1.0624999f, 1, 1.0f},
        {0.1f, 1.05f, 1, 1.0f},
        {0.1f, 1.25f, 1, 1.3f},
        {0.125f, 8388609.0f, 8388609, 8388609.0f},
        {0.125f, 2.4999998f, 2, 2.5f},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.granularity << " " << r.width);
        StateContext c;
        c->limits.line.setGranularity(r.granularity);
        // The largest widths are raised far beyond the tested values, so that clamping cannot hide
        // a rounding error.
        c->limits.line.setWidthMax(1e8f);
        c->limits.line.setAliasedMax(1e8f);
        gcLineWidth(r.width);
        EXPECT_EQ(gcLineWidthForms(c.get()).aliased, r.aliased);
        EXPECT_FLOAT_EQ(gcLineWidthForms(c.get()).smooth, r.smooth);
    }
}

// The derived widths at, beyond and between the limits, with limits that are
// not whole numbers and granularities that snap nothing; each row runs after
// another width so that every case is reached from a changed width.
TEST(PrimitiveState, LineWidthsDerivedAtAndBeyondOddLimits) {
    // The aliased width is compared with the limits as they are, but a limit that applies is used
    // with its fraction dropped: a smallest of 1.5 gives 1 and a largest of 10.7 gives 10. A width
    // between them is rounded first and can still overshoot, as 10.6 rounds to 11 and then stops
    // at 10. If the smallest is above the largest, the largest wins, so 6 between 8 and 4 gives 4.
    struct Row {
        const char* what;
        float aliasedMin, aliasedMax, granularity, before, width;
        int32_t aliased;
        float smooth;
    };
    // Smooth limits 1-10 throughout.
    constexpr Row rows[] = {
        {"at the smallest", 1.0f, 10.0f, 0.125f, 2.0f, 1.0f, 1, 1.0f},
        {"below a fractional smallest: its integer form", 1.5f, 10.0f, 0.125f, 2.0f, 1.25f, 1, 1.25f},
        {"just above a fractional smallest rounds", 1.5f, 10.0f, 0.125f, 2.0f, 1.5625f, 2, 1.625f},
        {"rounding past a fractional largest stops at its integer form", 1.0f, 10.7f, 0.125f, 2.0f, 10.6f, 10,
         10.0f},
        {"at a fractional largest", 1.0f, 10.7f, 0.125f, 2.0f, 10.7f, 10, 10.0f},
        {"beyond the largest", 1.0f, 10.0f, 0.125f, 2.0f, 1e30f, 10, 10.0f},
        {"infinite width", 1.0f, 10.0f, 0.125f, 2.0f, INFINITY, 10, 10.0f},
        {"the smallest positive width", 1.0f, 10.0f, 0.125f, 2.0f, std::numeric_limits<float>::denorm_min(), 1,
         1.0f},
        {"no granularity keeps the width", 1.0f, 10.0f, 0.0f, 2.0f, 2.3f, 2, 2.3f},
        {"a negative granularity keeps the width", 1.0f, 10.0f, -0.5f, 2.0f, 2.3f, 2, 2.3f},
        {"smallest above the largest: the largest's integer form", 8.0f, 4.0f, 0.125f, 2.0f, 6.0f, 4, 6.0f},
        {"back down from the top", 1.0f, 10.0f, 0.125f, 10.0f, 2.0f, 2, 2.0f},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        StateContext c;
        c->limits.line.setAliasedMin(r.aliasedMin);
        c->limits.line.setAliasedMax(r.aliasedMax);
        c->limits.line.setGranularity(r.granularity);
        // Sets a different width first, so the tested width always arrives as a change and cannot
        // be dropped as a repeat.
        gcLineWidth(r.before);
        gcLineWidth(r.width);
        EXPECT_EQ(c->gl.line.width, r.width);
        EXPECT_EQ(gcLineWidthForms(c.get()).aliased, r.aliased);
        EXPECT_FLOAT_EQ(gcLineWidthForms(c.get()).smooth, r.smooth);
    }
}

// A program that switches between widths gets each width's own forms on
// every switch, and a width set again after a limit changed gets the forms
// the new limits give, not the ones it had before.
TEST(PrimitiveState, LineWidthsSetAgainFollowTheLimits) {
    // With steps of 0.125 a width of 6.3 is 50.4 steps and gives 6.25, and 1.3 is 10.4 steps and
    // gives 1.25. With steps of 0.5 they are 12.6 and 2.6 steps and give 6.5 and 1.5. A NaN
    // granularity cannot be used for snapping, so the smooth width stays as set, while the aliased
    // form is still held to its limit of 4.
    struct Step {
        const char* what;
        float aliasedMax, granularity, width;
        int32_t aliased;
        float smooth;
    };
    // Smooth limits 1-10, aliased minimum 1 throughout.
    constexpr Step steps[] = {
        {"wide", 10.0f, 0.125f, 6.3f, 6, 6.25f},
        {"thin", 10.0f, 0.125f, 1.3f, 1, 1.25f},
        {"wide again", 10.0f, 0.125f, 6.3f, 6, 6.25f},
        {"thin again", 10.0f, 0.125f, 1.3f, 1, 1.25f},
        {"a third width", 10.0f, 0.125f, 3.3f, 3, 3.25f},
        {"wide after the third", 10.0f, 0.125f, 6.3f, 6, 6.25f},
        {"thin under a lower aliased limit", 4.0f, 0.125f, 1.3f, 1, 1.25f},
        {"wide, lower aliased limit", 4.0f, 0.125f, 6.3f, 4, 6.25f},
        {"thin, coarser granularity", 4.0f, 0.5f, 1.3f, 1, 1.5f},
        {"wide, coarser granularity", 4.0f, 0.5f, 6.3f, 4, 6.5f},
        {"NaN granularity keeps the width", 4.0f, NAN, 1.3f, 1, 1.3f},
        {"NaN granularity, wide", 4.0f, NAN, 6.3f, 4, 6.3f},
        {"NaN granularity, thin again", 4.0f, NAN, 1.3f, 1, 1.3f},
    };
    // One context serves all steps, because the order is the point: a width has to come back after
    // others were set in between and after the limits moved. A fresh context for each step would
    // have no earlier forms to confuse with the new ones.
    StateContext c;
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        // The limits are changed before the width, so the width set next must already be derived
        // from them.
        c->limits.line.setAliasedMax(s.aliasedMax);
        c->limits.line.setGranularity(s.granularity);
        gcLineWidth(s.width);
        EXPECT_EQ(c->gl.line.width, s.width);
        EXPECT_EQ(gcLineWidthForms(c.get()).aliased, s.aliased);
        EXPECT_FLOAT_EQ(gcLineWidthForms(c.get()).smooth, s.smooth);
    }
}

// Each of the five line limits, changed through its setter between the
// switches of a program that alternates two widths, gives both widths the
// forms the new limits derive.
TEST(PrimitiveState, EveryLineLimitSetterRederivesRememberedWidths) {
    // Each row names one setter by member pointer, so a setter that fails to bring about new forms
    // shows up by itself. A smooth limit must leave the aliased forms alone and the other way
    // round: a smooth maximum of 4 changes 6.3 to 4.0 but leaves its aliased width at 6.
    struct Row {
        const char* what;
        void (LineLimits::*set)(float);
        float value;
        float thin, wide;  // smooth forms of 1.3 and 6.3 under the new limit
        int32_t thinAliased, wideAliased;
    };
    // Before the change (smooth 1-10, granularity 0.125, aliased 1-10):
    // 1.3 gives 1.25 and 1, 6.3 gives 6.25 and 6.
    constexpr Row rows[] = {
        {"smooth minimum", &LineLimits::setWidthMin, 2.0f, 2.0f, 6.25f, 1, 6},
        {"smooth maximum", &LineLimits::setWidthMax, 4.0f, 1.25f, 4.0f, 1, 6},
        {"granularity", &LineLimits::setGranularity, 0.5f, 1.5f, 6.5f, 1, 6},
        {"aliased minimum", &LineLimits::setAliasedMin, 2.0f, 1.25f, 6.25f, 2, 6},
        {"aliased maximum", &LineLimits::setAliasedMax, 4.0f, 1.25f, 6.25f, 1, 4},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        StateContext c;
        // Both widths are used before the limit changes, and the thin one is current when it does.
        // Afterwards each is set once more, so neither may return with the forms it had under the
        // old limits.
        gcLineWidth(1.3f);
        gcLineWidth(6.3f);
        gcLineWidth(1.3f);
        ASSERT_FLOAT_EQ(gcLineWidthForms(c.get()).smooth, 1.25f);
        (c->limits.line.*r.set)(r.value);
        gcLineWidth(6.3f);
        EXPECT_FLOAT_EQ(gcLineWidthForms(c.get()).smooth, r.wide);
        EXPECT_EQ(gcLineWidthForms(c.get()).aliased, r.wideAliased);
        gcLineWidth(1.3f);
        EXPECT_FLOAT_EQ(gcLineWidthForms(c.get()).smooth, r.thin);
        EXPECT_EQ(gcLineWidthForms(c.get()).aliased, r.thinAliased);
    }
}

TEST(PrimitiveState, LineStippleClampsTheRepeat) {
    StateContext c;
    // The repeat is held to 1 through 256, so 1000 becomes 256 and 0 becomes 1. The pattern is
    // stored unchanged.
    gcLineStipple(1000, 0xF0F0);
    EXPECT_EQ(c->gl.line.stippleRepeat, 256);
    EXPECT_EQ(c->gl.line.stipplePattern, 0xF0F0);
    gcLineStipple(0, 0xF0F0);
    EXPECT_EQ(c->gl.line.stippleRepeat, 1);
    c.settle();
    gcLineStipple(1, 0xF0F0);
    EXPECT_FALSE(c->validation.stateChanged);
    // The factor is cut to its low 16 bits before it is clamped: 0x10001 becomes 1, the value
    // already stored. Clamping first would give 256 and count as a change.
    gcLineStipple(0x10001, 0xF0F0);  // the same 16-bit factor
    EXPECT_FALSE(c->validation.stateChanged);
}

TEST(PrimitiveState, PointParameters) {
    StateContext c;
    // A reference into the live state, so the checks below see each call's effect without fetching
    // it again.
    const GcPointState& p = c->gl.point;
    // The largest size is kept as given and also as a whole number, here 10, in an integer and a
    // float form.
    gcPointParameterfEXT(GL_POINT_SIZE_MAX, 10.4f);
    EXPECT_FLOAT_EQ(p.sizeMax, 10.4f);
    EXPECT_EQ(c->gl.prim.pointSizeMaxInt, 10);
    EXPECT_EQ(c->gl.prim.pointSizeMaxSnapped, 10.0f);
    // The smallest size is limited by the snapped 10.0 and not by the stored 10.4. The order of
    // the calls therefore matters, as the largest size has to be in place first.
    gcPointParameterfEXT(GL_POINT_SIZE_MIN, 20.0f);
    EXPECT_EQ(p.sizeMin, 10.0f) << "at most the snapped largest size";
    gcPointParameterfEXT(GL_POINT_SIZE_MIN, 0.25f);
    EXPECT_EQ(p.sizeMin, 1.0f) << "at least the smallest aliased point";
    gcPointParameteriNV(GL_POINT_SIZE_MAX, 500);
    EXPECT_EQ(p.sizeMax, 64.0f) << "at most the largest aliased point";
    EXPECT_TRUE(c.marked(VALIDATE_POINT));

    const float attenuation[3] = {1, 0.5f, 0};
    // The flag follows the coefficients: a linear term of 0.5 makes the size depend on distance
    // and sets it, while 1, 0, 0 is a constant factor of 1 and clears it. The integer entry must
    // reach the same result as the float one.
    gcPointParameterfvEXT(GL_POINT_DISTANCE_ATTENUATION, attenuation);
    EXPECT_EQ(p.flags & kPointFlagAttenuated, kPointFlagAttenuated);
    const GLint plain[3] = {1, 0, 0};
    gcPointParameterivNV(GL_POINT_DISTANCE_ATTENUATION, plain);
    EXPECT_EQ(p.flags & kPointFlagAttenuated, 0u);
    gcPointParameteriNV(GL_POINT_SPRITE_R_MODE_NV, GL_R);
    EXPECT_EQ(p.spriteRMode, GL_R);

    // The private mode sets its flag without marking the point group.
    c.settle();
    // Settled just before, so a mark on the point group could come from this call alone. The float
    // entry below accepts the same mode value converted to a float.
    gcPointParameteriNV(GL_POINT_QUAD_MODE_KVL, GL_POINT_QUAD_MODE_ON_KVL);
    EXPECT_EQ(p.flags & kPointFlagPrivateMode, kPointFlagPrivateMode);
    EXPECT_FALSE(c.marked(VALIDATE_POINT));
    gcPointParameterfEXT(GL_POINT_QUAD_MODE_KVL, static_cast<float>(GL_POINT_QUAD_MODE_OFF_KVL));
    EXPECT_EQ(p.flags & kPointFlagPrivateMode, 0u);
    EXPECT_EQ(gcGetError(), 0u);
}

TEST(PrimitiveState, PolygonModeAndFaces) {
    StateContext c;
    // Setting the back face must leave the front at its default of GL_FILL. Drawing polygons as
    // points makes them depend on point state, so the point group is marked along with the polygon
    // group.
    gcPolygonMode(GL_BACK, GL_POINT);
    EXPECT_EQ(c->gl.polygon.backMode, GL_POINT);
    EXPECT_EQ(c->gl.polygon.frontMode, GL_FILL);
    EXPECT_TRUE(c.marked(VALIDATE_POINT));
    EXPECT_TRUE(c.marked(VALIDATE_POLYGON));
    gcPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
    EXPECT_EQ(c->gl.polygon.frontMode, GL_LINE);
    EXPECT_EQ(c->gl.polygon.backMode, GL_LINE);

    c.settle();
    // These three values are the GL defaults, so after settle none of the calls may report a
    // change. The different values that follow must each mark their own group.
    gcCullFace(GL_BACK);
    gcFrontFace(GL_CCW);
    gcShadeModel(GL_SMOOTH);
    EXPECT_FALSE(c->validation.stateChanged) << "the stored values again";
    gcCullFace(GL_FRONT_AND_BACK);
    EXPECT_TRUE(c.marked(VALIDATE_CULL));
    gcShadeModel(GL_FLAT);
    EXPECT_TRUE(c.marked(VALIDATE_MASKS));
    EXPECT_TRUE(c.general());
    gcPolygonOffset(-2.5f, 0);
    EXPECT_EQ(c->gl.prim.polygonOffsetFactor, -2.5f);
    EXPECT_EQ(gcGetError(), 0u);
}

TEST(PrimitiveState, HintsStoreTheirModeAndMarkTheirGroup) {
    // read fetches the field a target is expected to land in, because the hints are spread over
    // two structures. group is the validation group that must be marked, or -1 when the hint
    // affects none.
    struct Row {
        GLenum target;
        GLenum (*read)(const GcState&);
        int8_t group;
    };
    const Row rows[] = {
        {GL_PERSPECTIVE_CORRECTION_HINT, [](const GcState& g) { return g.perspectiveHint; }, -1},
        {GL_POINT_SMOOTH_HINT, [](const GcState& g) { return g.pointSmoothHint; }, VALIDATE_POINT},
        {GL_LINE_SMOOTH_HINT, [](const GcState& g) { return g.lineSmoothHint; }, VALIDATE_LINE},
        {GL_POLYGON_SMOOTH_HINT, [](const GcState& g) { return g.polygonSmoothHint; }, VALIDATE_POLYGON},
        {GL_FOG_HINT, [](const GcState& g) { return g.fogHint; }, -1},
        {GL_CLIP_VOLUME_CLIPPING_HINT_EXT, [](const GcState& g) { return g.clipVolumeHint; }, -1},
        {GL_TEXTURE_COMPRESSION_HINT_ARB, [](const GcState& g) { return g.prim.textureCompressionHint; }, -1},
        {GL_GENERATE_MIPMAP_HINT_SGIS, [](const GcState& g) { return g.prim.generateMipmapHint; }, -1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << std::hex << r.target);
        StateContext c;
        gcHint(r.target, GL_FASTEST);
        EXPECT_EQ(r.read(c->gl), GL_FASTEST);
        // The whole range of groups is searched, so a hint listed with -1 must leave every one of
        // them unmarked.
        for (uint32_t g = 0; g < 32; ++g) EXPECT_EQ(c.marked(g), static_cast<int>(g) == r.group) << g;
        // Each row has its own context, so this counter starts at 0. It must count the clip volume
        // hint once and ignore the other targets.
        EXPECT_EQ(c->gl.prim.clipHintChanges, r.target == GL_CLIP_VOLUME_CLIPPING_HINT_EXT ? 1u : 0u);
    }
}

// The entries as an application reaches them: the exported 1.1 functions
// and the extension pointers of wglGetProcAddress, on a context made current
// inside the driver.
class PrimitiveStateOnContext : public hlxtest::ContextTest {};

TEST_F(PrimitiveStateOnContext, ThroughTheContextsOwnTable) {
    ASSERT_TRUE(Build());
    ASSERT_TRUE(MakeCurrent());
    const DispatchTable& t = context()->immediateTable;
    // The cells are untyped, so each cast has to match the signature of the entry stored there.
    // The two point parameter entries are reached by their cell numbers, the others by named
    // slots.
    auto pointParameteri = reinterpret_cast<void (*)(GLenum, GLint)>(t.cells[495]);
    auto pointParameterf = reinterpret_cast<void (*)(GLenum, GLfloat)>(t.cells[493]);
    auto hint = reinterpret_cast<Gl11Proc_Hint>(t.cells[kSlot_Hint]);
    auto lineWidth = reinterpret_cast<Gl11Proc_LineWidth>(t.cells[kSlot_LineWidth]);
    auto getIntegerv = reinterpret_cast<Gl11Proc_GetIntegerv>(t.cells[kSlot_GetIntegerv]);
    GLint value = 0;
    pointParameteri(GL_POINT_QUAD_MODE_KVL, GL_POINT_QUAD_MODE_ON_KVL);
    getIntegerv(GL_POINT_QUAD_MODE_KVL, &value);
    EXPECT_EQ(value, static_cast<GLint>(GL_POINT_QUAD_MODE_ON_KVL));
    // A scalar call cannot carry the three attenuation coefficients and gives GL_INVALID_VALUE.
    // The bad hint after it would give GL_INVALID_ENUM, so the error read below shows that calls
    // made through the table also keep the first one.
    pointParameterf(GL_POINT_DISTANCE_ATTENUATION, 1);
    hint(GL_FOG_HINT, 0x1234);
    EXPECT_EQ(gcGetError(), GL_INVALID_VALUE);
    lineWidth(2.5f);
    getIntegerv(GL_LINE_WIDTH, &value);  // rounded to the nearest integer
    EXPECT_EQ(value, 3);
    EXPECT_EQ(gcGetError(), 0u);
}

// glLineWidth stores only the width; its smooth and aliased forms are those
// of the width and limits in force where they are read. Each row sets a
// width, then makes one kind of change with no glLineWidth after it; forms
// kept from the call (or from the push, or from the other context) would
// show the limits before the change.
TEST_F(PrimitiveStateOnContext, LineWidthFormsFollowEachChangeUpToTheirRead) {
    ASSERT_TRUE(Build());
    ASSERT_TRUE(MakeCurrent());
    // change receives the context and must leave it current, because the loop reads the error and
    // the line forms straight afterwards. widthAfter is separate from width because a copy from
    // another context can replace the stored width.
    struct Row {
        const char* what;
        float width;
        void (*change)(GLContext*);
        float widthAfter;
        int32_t aliased;
        float smooth;
    };
    // Limits at each row's start: smooth 1-10 by 1/8, aliased 1-10.
    const Row rows[] = {
        {"the width alone", 6.3f, [](GLContext*) {}, 6.3f, 6, 6.25f},
        {"smooth minimum", 1.3f, [](GLContext* c) { c->limits.line.setWidthMin(2.0f); }, 1.3f, 1, 2.0f},
        {"smooth maximum", 6.3f, [](GLContext* c) { c->limits.line.setWidthMax(4.0f); }, 6.3f, 6, 4.0f},
        {"granularity", 6.3f, [](GLContext* c) { c->limits.line.setGranularity(0.5f); }, 6.3f, 6, 6.5f},
        {"aliased minimum", 1.3f, [](GLContext* c) { c->limits.line.setAliasedMin(2.0f); }, 1.3f, 2, 1.25f},
        {"aliased maximum", 6.3f, [](GLContext* c) { c->limits.line.setAliasedMax(4.0f); }, 6.3f, 4, 6.25f},
        {"popped back to the pushed width under a limit lowered since the push", 6.3f,
         [](GLContext* c) {
             // The width pushed is 6.3, and 1.3 is set before the limit drops. The pop must
             // restore the width but not bring back forms from the time of the push, so aliased 6
             // becomes 4 under the new limit.
             gcPushAttrib(GL_LINE_BIT);
             gcLineWidth(1.3f);
             c->limits.line.setAliasedMax(4.0f);
             gcPopAttrib();
         },
         6.3f, 4, 6.25f},
        {"made current again under other limits", 6.3f,
         [](GLContext* c) {
             // The limits change while the context is not current, and it is made current again
             // before the row ends. The stored 6.3 must then read as 4 and 6.5.
             ASSERT_TRUE(c->procs.loseCurrentProc(c, false));
             c->limits.line.setAliasedMax(4.0f);
             c->limits.line.setGranularity(0.5f);
             ASSERT_TRUE(c->procs.makeCurrentProc(c));
         },
         6.3f, 4, 6.5f},
        {"copied from a context with other limits", 2.0f,
         [](GLContext* c) {
             // The source starts as a duplicate of the tested context and then gets its own limits
             // and width. Its width is written directly, since gcLineWidth would change the
             // current context instead. The copy carries the width 6.3 across but not the limits,
             // so the forms are the destination's 6 and 6.25; the source's own limits would have
             // given 4 and 6.5.
             auto source = std::make_unique<GLContext>(*c);
             source->limits.line.setAliasedMax(4.0f);
             source->limits.line.setGranularity(0.5f);
             source->gl.line.width = 6.3f;
             ASSERT_TRUE(c->procs.copyContextProc(c, source.get(), GL_LINE_BIT));
         },
         6.3f, 6, 6.25f},
    };
    GLContext* c = context();
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        // One context serves all rows, so the limits that the previous row changed are put back
        // before the next width is set.
        LineLimits& l = c->limits.line;
        l.setWidthMin(1.0f);
        l.setWidthMax(10.0f);
        l.setGranularity(0.125f);
        l.setAliasedMin(1.0f);
        l.setAliasedMax(10.0f);
        // An intermediate width that no row uses, so that the width set next is a real change even
        // when the previous row ended on the same one.
        gcLineWidth(3.0f);
        gcLineWidth(r.width);
        r.change(c);
        EXPECT_EQ(gcGetError(), 0u);
        EXPECT_EQ(c->gl.line.width, r.widthAfter);
        // The forms are derived by this call, after the change, from the width and limits held at
        // this moment. A caller that keeps the returned values across a later limit change would
        // have to ask again.
        const LineWidthForms forms = gcLineWidthForms(c);
        EXPECT_EQ(forms.aliased, r.aliased);
        EXPECT_FLOAT_EQ(forms.smooth, r.smooth);
    }
}
