// PN-triangle state through the pointers wglGetProcAddress hands out: the
// level's range, the modes' truncation and enums, what a change marks for
// the next validation, the refusal inside glBegin/glEnd, the switch that
// needs a later chip and the option, and the limit glGet answers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <set>
#include <sstream>
#include <string>

#include "include/gl_kvl.h"
#include "opengl/core/enables.h"
#include "opengl/core/get_string.h"
#include "opengl/gen3/gen3.h"
#include "opengl/shell/drawable.h"
#include "opengl/shell/glcontext.h"
#include "opengl/shell/proc_address.h"
#include "opengl/swpipe/pn_state.h"
#include "opengl/swpipe/tests/host_path_fixture.h"

namespace {

using hlxtest::GlEntryTest;
using hlxtest::HostPathTest;

using PnF = void (*)(GLenum, GLfloat);
using PnI = void (*)(GLenum, GLint);

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

int g_groupProcRuns = 0;
void CountingGroupProc(GLContext*) { ++g_groupProcRuns; }

class PnState : public GlEntryTest {
protected:
    void SetUp() override {
        GlEntryTest::SetUp();
        ASSERT_TRUE(Start());
        pnf = reinterpret_cast<PnF>(icdLookupProc("glPNTrianglesfKVL"));
        pni = reinterpret_cast<PnI>(icdLookupProc("glPNTrianglesiKVL"));
        ASSERT_TRUE(pnf && pni);
        // A generation that tessellates puts a procedure behind the group.
        c()->validation.groupValidateProcs[VALIDATE_PN_TRIANGLES] = &CountingGroupProc;
        Settle();
    }
    // As after a validation pass that ran the set-up.
    void Settle() {
        gcClearValidation(c());
        c()->beginState = kBeginOutsideValid;
        c()->pnDirtyBits = 0;
        ASSERT_EQ(glGetError(), 0u);
    }
    uint32_t PendingGroupProcs() {
        uint32_t n = 0;
        for (uint32_t i = 0; i < c()->validation.pendingValidationCount; ++i)
            n += c()->validation.pendingValidation[i] == &CountingGroupProc;
        return n;
    }
    // Nothing stored and nothing marked.
    void ExpectUntouched(float level, GLenum point, GLenum normal) {
        EXPECT_EQ(c()->gl.pnTessellationLevel, level);
        EXPECT_EQ(c()->gl.pnPointMode, point);
        EXPECT_EQ(c()->gl.pnNormalMode, normal);
        EXPECT_EQ(c()->pnDirtyBits, 0u);
        EXPECT_FALSE(Marked(VALIDATE_PN_TRIANGLES));
        EXPECT_EQ(c()->beginState, kBeginOutsideValid);
        EXPECT_EQ(PendingGroupProcs(), 0u);
    }
    PnF pnf = nullptr;
    PnI pni = nullptr;
};

TEST_F(PnState, ContextStartsWithTheDefaultsAndAllDerivedStateDirty) {
    EXPECT_EQ(c()->gl.pnTessellationLevel, 1.0f);
    EXPECT_EQ(c()->gl.pnPointMode, GL_PN_TRIANGLES_POINT_MODE_CUBIC_KVL);
    EXPECT_EQ(c()->gl.pnNormalMode, GL_PN_TRIANGLES_NORMAL_MODE_QUADRATIC_KVL);
    EXPECT_EQ(gcIsEnabled(GL_PN_TRIANGLES_KVL), 0);
    const PnTessState& s = c()->pnTess;
    EXPECT_EQ(s.level, 0);
    EXPECT_EQ(s.segments, 1);
    EXPECT_EQ(s.pointSelector, 1);
    EXPECT_EQ(s.normalSelector, 2);
    EXPECT_EQ(s.sampleCount, 3);
    EXPECT_EQ(s.triangleCount, 1);
    EXPECT_EQ(s.indexCount, 3);
    EXPECT_EQ(s.sampleSlot, 0);
    for (const PnIndexTable* t : s.indexTables) EXPECT_EQ(t, nullptr);
    for (const float* t : s.sampleTables) EXPECT_EQ(t, nullptr);
    EXPECT_EQ(s.indexTable, nullptr);
    EXPECT_EQ(s.sampleTable, nullptr);
    // Whatever marks all derived state dirty marks the PN set-up with it.
    gen3InvalidateAllState(c());
    EXPECT_EQ(c()->pnDirtyBits, 7u);
}

// The level is compared as a float against the limit 7, both ends
// inclusive, and stored with its fraction; every refused value leaves
// everything as it was.
TEST_F(PnState, LevelRange) {
    struct Row {
        float value;
        GLenum error;
    };
    const Row rows[] = {
        {7.0f, 0},   {0.0f, 0}, {2.9f, 0},        {7.0001f, GL_INVALID_VALUE}, {-0.0001f, GL_INVALID_VALUE},
        {kNaN, GL_INVALID_VALUE}, {kInf, GL_INVALID_VALUE}, {-kInf, GL_INVALID_VALUE},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.value);
        c()->gl.pnTessellationLevel = 1.0f;
        pnf(GL_PN_TRIANGLES_TESSELATION_LEVEL_KVL, r.value);
        EXPECT_EQ(glGetError(), r.error);
        if (r.error) {
            ExpectUntouched(1.0f, GL_PN_TRIANGLES_POINT_MODE_CUBIC_KVL, GL_PN_TRIANGLES_NORMAL_MODE_QUADRATIC_KVL);
        } else {
            EXPECT_EQ(c()->gl.pnTessellationLevel, r.value);
            EXPECT_EQ(c()->pnDirtyBits, kPnDirtyLevel);
        }
        Settle();
    }
    pni(GL_PN_TRIANGLES_TESSELATION_LEVEL_KVL, 8);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_INVALID_VALUE));
    pni(GL_PN_TRIANGLES_TESSELATION_LEVEL_KVL, 3);
    EXPECT_EQ(glGetError(), 0u);
    EXPECT_EQ(c()->gl.pnTessellationLevel, 3.0f);
}

// Mode values are truncated toward zero before they are compared; a value
// of one mode given for the other, or anything else, is an invalid enum.
TEST_F(PnState, ModesTruncateAndCheckTheirEnums) {
    constexpr GLenum kPoint = GL_PN_TRIANGLES_POINT_MODE_KVL, kNormal = GL_PN_TRIANGLES_NORMAL_MODE_KVL;
    constexpr GLenum kCubic = GL_PN_TRIANGLES_POINT_MODE_CUBIC_KVL, kLinearP = GL_PN_TRIANGLES_POINT_MODE_LINEAR_KVL;
    constexpr GLenum kQuad = GL_PN_TRIANGLES_NORMAL_MODE_QUADRATIC_KVL, kLinearN = GL_PN_TRIANGLES_NORMAL_MODE_LINEAR_KVL;
    struct Row {
        GLenum pname;
        float value;
        GLenum error;
        GLenum point, normal;  // stored afterwards
    };
    const Row rows[] = {
        {kPoint, 34806.7f, 0, kCubic, kQuad},  // 0x87F6 with a fraction
        {kPoint, 34805.0f, 0, kLinearP, kQuad},
        {kNormal, 34807.9f, 0, kCubic, kLinearN},
        {kNormal, 34808.0f, 0, kCubic, kQuad},
        {kNormal, static_cast<float>(kCubic), GL_INVALID_ENUM, kCubic, kQuad},
        {kPoint, static_cast<float>(kQuad), GL_INVALID_ENUM, kCubic, kQuad},
        {kPoint, -34806.0f, GL_INVALID_ENUM, kCubic, kQuad},
        {kPoint, 34806.0f + 4294967296.0f, GL_INVALID_ENUM, kCubic, kQuad},
        {kNormal, kNaN, GL_INVALID_ENUM, kCubic, kQuad},
        {kNormal, kInf, GL_INVALID_ENUM, kCubic, kQuad},
        {GL_PN_TRIANGLES_KVL, 1.0f, GL_INVALID_ENUM, kCubic, kQuad},
        {GL_MAX_PN_TRIANGLES_TESSELATION_LEVEL_KVL, 1.0f, GL_INVALID_ENUM, kCubic, kQuad},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << std::hex << r.pname << " " << r.value);
        c()->gl.pnPointMode = kCubic;
        c()->gl.pnNormalMode = kQuad;
        pnf(r.pname, r.value);
        EXPECT_EQ(glGetError(), r.error);
        if (r.error) {
            ExpectUntouched(1.0f, kCubic, kQuad);
        } else {
            EXPECT_EQ(c()->gl.pnPointMode, r.point);
            EXPECT_EQ(c()->gl.pnNormalMode, r.normal);
            EXPECT_EQ(c()->pnDirtyBits, r.pname == kPoint ? kPnDirtyPointMode : kPnDirtyNormalMode);
        }
        Settle();
    }
    pni(kPoint, static_cast<GLint>(kLinearP));
    EXPECT_EQ(glGetError(), 0u);
    EXPECT_EQ(c()->gl.pnPointMode, kLinearP);
}

// A change marks the group for validation with BeginState 2, the
// state-changed byte and the group's procedure queued once; storing the
// same value again marks it again, and the dirty bits gather.
TEST_F(PnState, EveryCallMarksTheGroupAndItsDirtyBit) {
    pnf(GL_PN_TRIANGLES_TESSELATION_LEVEL_KVL, 1.0f);  // the value already held
    EXPECT_EQ(c()->pnDirtyBits, kPnDirtyLevel);
    EXPECT_TRUE(Marked(VALIDATE_PN_TRIANGLES));
    EXPECT_EQ(c()->beginState, kBeginNeedsValidation);
    EXPECT_EQ(c()->validation.stateChanged, 1);
    EXPECT_EQ(PendingGroupProcs(), 1u);
    pni(GL_PN_TRIANGLES_POINT_MODE_KVL, static_cast<GLint>(GL_PN_TRIANGLES_POINT_MODE_CUBIC_KVL));
    pni(GL_PN_TRIANGLES_NORMAL_MODE_KVL, static_cast<GLint>(GL_PN_TRIANGLES_NORMAL_MODE_QUADRATIC_KVL));
    EXPECT_EQ(c()->pnDirtyBits, kPnDirtyAll);
    EXPECT_EQ(PendingGroupProcs(), 1u) << "queued once until the pass";
    EXPECT_EQ(glGetError(), 0u);
    // Enabling marks the group, never the dirty bits.
    Settle();
    c()->generation = 2;
    c()->options.optCurvexMode = 1;
    glEnable(GL_PN_TRIANGLES_KVL);
    EXPECT_TRUE(Marked(VALIDATE_PN_TRIANGLES));
    EXPECT_EQ(c()->pnDirtyBits, 0u);
}

// The switch needs generation 2 or later and a non-zero option; otherwise
// it is ignored without an error. The extension is advertised only for the
// option's value 1; the limit answers 7 on every chip.
TEST_F(PnState, TheSwitchNeedsALaterChipAndTheOption) {
    struct Row {
        uint32_t generation;
        int32_t curvex;
        bool enabled, advertised;
    };
    const Row rows[] = {
        {1, 1, false, false}, {1, 2, false, false}, {2, 0, false, false}, {2, 1, true, true},
        {2, 2, true, false},  {3, 1, true, true},   {4, 1, true, true},   {4, 3, true, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "generation " << r.generation << " option " << r.curvex);
        // The context made for the drawable's chip.
        c()->generation = r.generation;
        c()->drawable->adapter.generation = static_cast<int32_t>(r.generation);
        c()->options.optCurvexMode = r.curvex;
        glEnable(GL_PN_TRIANGLES_KVL);
        EXPECT_EQ(glGetError(), 0u);
        EXPECT_EQ(glIsEnabled(GL_PN_TRIANGLES_KVL), r.enabled ? GL_TRUE : GL_FALSE);
        glDisable(GL_PN_TRIANGLES_KVL);
        EXPECT_EQ(glIsEnabled(GL_PN_TRIANGLES_KVL), GL_FALSE);
        GLint limit = 0;
        glGetIntegerv(GL_MAX_PN_TRIANGLES_TESSELATION_LEVEL_KVL, &limit);
        EXPECT_EQ(limit, 7);

        ExtensionInputs in{};
        in.generation = r.generation;
        in.maxTextureUnits = 4;
        in.optCurvexMode = static_cast<uint32_t>(r.curvex);
        char text[kExtensionStringBytes] = {};
        gcBuildExtensionString(in, text);
        std::set<std::string> names;
        std::istringstream words(text);
        for (std::string w; words >> w;) names.insert(w);
        EXPECT_EQ(names.count("GL_KVL_pn_triangles"), r.advertised ? 1u : 0u);
        Settle();
    }
}

// The chip that counts is the one the current drawable is on, not the
// generation the context was made for.
TEST_F(PnState, TheSwitchFollowsTheDrawablesChip) {
    ASSERT_NE(c()->drawable, nullptr);
    struct Row {
        uint32_t context, drawable;
        bool enabled;
    };
    const Row rows[] = {{2, 1, false}, {1, 2, true}, {3, 1, false}, {1, 3, true}};
    const uint32_t saved = c()->drawable->adapter.generation;
    c()->options.optCurvexMode = 1;
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "context " << r.context << " drawable " << r.drawable);
        c()->generation = r.context;
        c()->drawable->adapter.generation = r.drawable;
        glEnable(GL_PN_TRIANGLES_KVL);
        EXPECT_EQ(glGetError(), 0u);
        EXPECT_EQ(glIsEnabled(GL_PN_TRIANGLES_KVL), r.enabled ? GL_TRUE : GL_FALSE);
        glDisable(GL_PN_TRIANGLES_KVL);
        Settle();
    }
    c()->drawable->adapter.generation = saved;
}

// Inside glBegin/glEnd the entries refuse with GL_INVALID_OPERATION and
// leave the begin state alone, so glEnd still draws the open triangle.
class PnStateHost : public HostPathTest {};

TEST_F(PnStateHost, InsideBeginEndIsRefusedAndTheTriangleStillDrawn) {
    ASSERT_TRUE(StartHost());
    auto f = reinterpret_cast<PnF>(icdLookupProc("glPNTrianglesfKVL"));
    auto i = reinterpret_cast<PnI>(icdLookupProc("glPNTrianglesiKVL"));
    ASSERT_TRUE(f && i);
    Grid();
    glBegin(GL_TRIANGLES);
    glVertex2f(GridX(10), GridX(10));
    glVertex2f(GridX(40), GridX(10));
    glVertex2f(GridX(10), GridX(40));
    const uint32_t dirty = context()->pnDirtyBits;
    f(GL_PN_TRIANGLES_TESSELATION_LEVEL_KVL, 2.0f);
    i(GL_PN_TRIANGLES_POINT_MODE_KVL, static_cast<GLint>(GL_PN_TRIANGLES_POINT_MODE_LINEAR_KVL));
    EXPECT_EQ(context()->beginState, kBeginInside);
    glEnd();
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_INVALID_OPERATION));
    EXPECT_EQ(glGetError(), 0u);
    EXPECT_EQ(context()->gl.pnTessellationLevel, 1.0f);
    EXPECT_EQ(context()->gl.pnPointMode, GL_PN_TRIANGLES_POINT_MODE_CUBIC_KVL);
    EXPECT_EQ(context()->pnDirtyBits, dirty);
    ASSERT_EQ(drawn().size(), 1u);
    EXPECT_EQ(drawn()[0].kind, hlxtest::Drawn::kTriangle);
    EXPECT_FLOAT_EQ(drawn()[0].v[1].x - drawn()[0].v[0].x, 30.0f);
}

}  // namespace
