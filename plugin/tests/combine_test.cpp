// Texture combine functions: the settings each road makes for an
// operation, and the road the window takes on its context.
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <GL/glext.h>

#include "plugin/capabilities.h"
#include "plugin/combine.h"
#include "plugin/extensions.h"
#include "plugin/tests/plugin_fixture.h"

namespace {

using plugintest::PluginWindowTest;

// Checks the combine settings first as plain data and then on a live context. The plan tests ask
// ColorCombinePlan or AlphaCombinePlan for a list of settings and look one pname up in it. The
// window test calls SetColorCombine and SetAlphaCombine, then reads the state back from OpenGL.
// The lookup returns the last entry for a pname, because a later setting of the same pname
// overrides an earlier one, and null when there is none. The window test picks its road through
// the globals gExtensions and CapabilityTable, so its fixture puts them back.
const EnvSetting* Find(const EnvPlan& plan, GLenum pname) {
    const EnvSetting* last = nullptr;
    for (int i = 0; i < plan.count; ++i)
        if (plan.settings[i].pname == pname) last = &plan.settings[i];
    return last;
}

// Negative, so it cannot equal any of the GL enum values the table expects.
constexpr GLint kAbsent = -12345;

// One row checks one pname of one plan, so an operation with several settings worth checking takes
// several rows.
struct PlanCase {
    CombineRoad road;
    bool alpha;
    int32_t op, scale;
    GLenum pname;
    GLint value;  // kAbsent: the plan does not set it
};

TEST(CombinePlans, EachRoadSetsWhatItsTableSays) {
    // In the op 7 rows, source 3 is the texture and operand 3 is one minus its alpha: a texture
    // alpha of 0.25 weights the second product by 0.75. Operations past the end of a table still
    // get a plan: on the four-argument road 12 is planned as 2, and on the three-source road 9
    // expects GL_MODULATE.
    const PlanCase cases[] = {
        // Four arguments: a0 x a1 + a2 x a3.
        {CombineRoad::kCombine4, false, 7, 0, GL_TEXTURE_ENV_MODE, GL_COMBINE4_NV},
        {CombineRoad::kCombine4, false, 7, 0, GL_OPERAND1_RGB_EXT, GL_SRC_ALPHA},
        {CombineRoad::kCombine4, false, 7, 0, GL_SOURCE3_RGB_NV, GL_TEXTURE},
        {CombineRoad::kCombine4, false, 7, 0, GL_OPERAND3_RGB_NV, GL_ONE_MINUS_SRC_ALPHA},
        {CombineRoad::kCombine4, false, 0, 0, GL_SOURCE0_RGB_EXT, GL_PREVIOUS_EXT},
        {CombineRoad::kCombine4, false, 3, 0, GL_OPERAND3_RGB_NV, GL_ONE_MINUS_SRC_COLOR},
        {CombineRoad::kCombine4, false, 4, 0, GL_COMBINE_RGB_EXT, GL_ADD_SIGNED_EXT},
        {CombineRoad::kCombine4, false, 5, 0, GL_SOURCE1_RGB_EXT, GL_CONSTANT_EXT},
        {CombineRoad::kCombine4, false, 5, 0, GL_SOURCE3_RGB_NV, kAbsent},
        {CombineRoad::kCombine4, false, 12, 0, GL_SOURCE1_RGB_EXT, GL_PREVIOUS_EXT},  // above 8: as 2
        {CombineRoad::kCombine4, true, 1, 0, GL_OPERAND1_ALPHA_EXT, GL_ONE_MINUS_SRC_ALPHA},
        {CombineRoad::kCombine4, true, 6, 0, GL_OPERAND3_ALPHA_NV, GL_ONE_MINUS_SRC_ALPHA},
        {CombineRoad::kCombine4, true, 5, 0, GL_COMBINE_ALPHA_EXT, GL_ADD_SIGNED_EXT},
        // Three sources: texture colour, previous colour, texture alpha.
        {CombineRoad::kCombine, false, 0, 0, GL_SOURCE0_RGB_EXT, GL_PREVIOUS_EXT},
        {CombineRoad::kCombine, false, 0, 0, GL_COMBINE_RGB_EXT, GL_REPLACE},
        {CombineRoad::kCombine, false, 2, 0, GL_SOURCE0_RGB_EXT, GL_TEXTURE},
        {CombineRoad::kCombine, false, 2, 0, GL_OPERAND2_RGB_EXT, GL_SRC_ALPHA},
        {CombineRoad::kCombine, false, 9, 0, GL_COMBINE_RGB_EXT, GL_MODULATE},
        {CombineRoad::kCombine, false, 5, 0, GL_COMBINE_RGB_EXT, kAbsent},
        {CombineRoad::kCombine, false, 6, 0, GL_TEXTURE_ENV_MODE, GL_BLEND},
        {CombineRoad::kCombine, false, 8, 0, GL_COMBINE_RGB_EXT, GL_INTERPOLATE_EXT},
        {CombineRoad::kCombine, true, 4, 0, GL_COMBINE_ALPHA_EXT, GL_ADD_SIGNED_EXT},
        {CombineRoad::kCombine, true, 6, 0, GL_TEXTURE_ENV_MODE, GL_COMBINE_EXT},
        // Environment modes only.
        {CombineRoad::kAdd, false, 3, 0, GL_TEXTURE_ENV_MODE, GL_ADD},
        {CombineRoad::kAdd, false, 5, 0, GL_TEXTURE_ENV_MODE, kAbsent},
        {CombineRoad::kAdd, false, 7, 0, GL_TEXTURE_ENV_MODE, GL_DECAL},
        {CombineRoad::kPlain, false, 4, 0, GL_TEXTURE_ENV_MODE, kAbsent},
        {CombineRoad::kPlain, false, 1, 0, GL_TEXTURE_ENV_MODE, GL_REPLACE},
        {CombineRoad::kPlain, false, 6, 0, GL_TEXTURE_ENV_MODE, GL_BLEND},
        {CombineRoad::kAdd, true, 2, 0, GL_TEXTURE_ENV_MODE, kAbsent},
    };
    for (const auto& c : cases) {
        // All rows share the same assertions, so the trace names the failing one. std::hex comes
        // last so that only the pname is printed in hexadecimal.
        SCOPED_TRACE(testing::Message() << "road " << int(c.road) << (c.alpha ? " alpha" : " colour") << " op "
                                        << c.op << " pname 0x" << std::hex << c.pname);
        const EnvPlan plan =
            c.alpha ? AlphaCombinePlan(c.road, c.op, c.scale) : ColorCombinePlan(c.road, c.op, c.scale);
        // The pointer leads into plan, which therefore has to stay a named local until the checks
        // are done.
        const EnvSetting* s = Find(plan, c.pname);
        if (c.value == kAbsent) {
            EXPECT_EQ(s, nullptr);
        } else {
            // Fatal, because the next line dereferences s; a missing setting also ends the
            // remaining rows.
            ASSERT_NE(s, nullptr);
            EXPECT_EQ(s->value, c.value);
        }
    }
}

// The scale argument is a code, not a factor: 0 and 3 give 1.0, 1 gives 2.0 and 2 gives 4.0.
TEST(CombinePlans, ScalesAndEnvironmentColours) {
    struct Case {
        CombineRoad road;
        bool alpha;
        int32_t op, scale;
        float scaleValue;
        float env[4];  // all zero: none set
    };
    const Case cases[] = {
        {CombineRoad::kCombine4, false, 2, 1, 2.0f, {0, 0, 0, 0}},
        {CombineRoad::kCombine4, false, 5, 2, 4.0f, {-1, -1, -1, 1}},
        {CombineRoad::kCombine4, true, 5, 3, 1.0f, {-1, -1, -1, -1}},
        {CombineRoad::kCombine4, true, 6, 0, 1.0f, {1, 1, 1, 1}},
        {CombineRoad::kCombine, false, 6, 1, 2.0f, {1, 1, 1, 1}},
        {CombineRoad::kCombine, true, 3, 2, 4.0f, {0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "road " << int(c.road) << " op " << c.op);
        const EnvPlan plan =
            c.alpha ? AlphaCombinePlan(c.road, c.op, c.scale) : ColorCombinePlan(c.road, c.op, c.scale);
        // Colour and alpha have a scale pname each. The plan must carry it even when the factor is
        // 1.0, since texture environment state persists and an earlier operation's scale would
        // otherwise stay in force.
        const EnvSetting* scale = Find(plan, c.alpha ? GL_ALPHA_SCALE : GL_RGB_SCALE_EXT);
        ASSERT_NE(scale, nullptr);
        EXPECT_FLOAT_EQ(scale->f[0], c.scaleValue);
        const EnvSetting* env = Find(plan, GL_TEXTURE_ENV_COLOR);
        // Looking at the first and last component is enough: the rows that expect a colour have
        // both nonzero. A new row with a colour such as {0, 1, 0, 0} would be taken for none.
        if (c.env[0] == 0 && c.env[3] == 0) {
            EXPECT_EQ(env, nullptr);
        } else {
            ASSERT_NE(env, nullptr);
            for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(env->f[i], c.env[i]);
        }
    }
}

class CombineWindow : public PluginWindowTest {
protected:
    // The globals outlive the window, so they are reset here, where a test that stopped early also
    // passes through.
    void TearDown() override {
        gExtensions = {};
        CapabilityTable[kCapTexCompositing] = 1;
        PluginWindowTest::TearDown();
    }
    // Starts at -1, which is no GL enum, so a query that fails and writes nothing cannot pass for
    // a match.
    GLint Env(GLenum pname) {
        GLint v = -1;
        glGetTexEnviv(GL_TEXTURE_ENV, pname, &v);
        return v;
    }
};

// The steps build on each other: texture environment state left by one call is what later checks
// compare against, so their order matters.
TEST_F(CombineWindow, TheWindowTakesTheFirstRoadItHas) {
    InHost([&] {
        // The driver offers GL_EXT_texture_env_combine.
        gExtensions.envCombine = 1;
        // Both extensions are on, so the answer shows that combine is preferred to add.
        gExtensions.envAdd = 1;
        EXPECT_EQ(CurrentCombineRoad(), CombineRoad::kCombine);
        // Op 3 with scale code 1: the add function, and a factor of 2.0.
        w_->SetColorCombine(0, 3, 0, 1);
        EXPECT_EQ(Env(GL_TEXTURE_ENV_MODE), GL_COMBINE_EXT);
        EXPECT_EQ(Env(GL_COMBINE_RGB_EXT), GL_ADD);
        GLfloat scale = 0;
        glGetTexEnvfv(GL_TEXTURE_ENV, GL_RGB_SCALE_EXT, &scale);
        EXPECT_FLOAT_EQ(scale, 2.0f);
        w_->SetAlphaCombine(0, 7, 0, 0);
        EXPECT_EQ(Env(GL_COMBINE_ALPHA_EXT), GL_INTERPOLATE_EXT);
        // Compositing off: the plain table for colour, nothing for alpha.
        CapabilityTable[kCapTexCompositing] = 0;
        w_->SetColorCombine(0, 7, 0, 0);
        EXPECT_EQ(Env(GL_TEXTURE_ENV_MODE), GL_DECAL);
        w_->SetAlphaCombine(0, 1, 0, 0);
        // GL_INTERPOLATE_EXT is left from op 7 above. Op 1 would have replaced it had the call set
        // anything.
        EXPECT_EQ(Env(GL_COMBINE_ALPHA_EXT), GL_INTERPOLATE_EXT);
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        // The add road leaves op 5 alone.
        CapabilityTable[kCapTexCompositing] = 1;
        // envAdd is still 1, so the choice now falls to the add road.
        gExtensions.envCombine = 0;
        w_->SetColorCombine(0, 5, 0, 0);
        // GL_DECAL is what op 7 left on the plain road; finding it unchanged shows that op 5 set
        // no mode.
        EXPECT_EQ(Env(GL_TEXTURE_ENV_MODE), GL_DECAL);
    });
}

}  // namespace
