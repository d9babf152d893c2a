// Render flags, depth offsets, transparency, line smoothing, the screen-door
// patterns and lights, read back from the window's OpenGL context.
#include <gtest/gtest.h>

#include <bit>

#include "plugin/build_config.h"
#include "plugin/capabilities.h"
#include "plugin/render_state.h"
#include "plugin/tests/plugin_fixture.h"

namespace {

using plugintest::PluginWindowTest;

// Puts a live plug-in window through its state setters inside the host and compares what OpenGL
// then reports with tables of literal values. The setters and the glGet calls share one context,
// so a passing row means the value really reached OpenGL and was not just stored in the window.
// Rows of a table mostly run in order on one window, and several expect exactly the state the row
// before them left, so reordering them changes what they prove. Lights are built by MakeLight and
// read back through ExpectLight. The screen-door test needs no window, as it only inspects pattern
// bytes.
GLboolean On(GLenum cap) { return glIsEnabled(cap); }

TEST_F(PluginWindowTest, RenderFlagsReachOpenGlWhereTheyDiffer) {
    struct Case {
        uint32_t flags;
        GLboolean depth, cull, colorMaterial;
        GLint twoSide, materialParameter, polygonMode;
    };
    // 0x300 is the 0x100 row plus 0x200: culling is expected off again and two-sided lighting on.
    // The 0x1000 row expects the depth test and line mode left by 0x21, so it has to stay right
    // after that row.
    const Case cases[] = {
        {0x20, 1, 0, 0, 0, GL_AMBIENT_AND_DIFFUSE, GL_FILL},
        {0x100, 0, 1, 0, 0, GL_AMBIENT_AND_DIFFUSE, GL_FILL},
        {0x300, 0, 0, 0, 1, GL_AMBIENT_AND_DIFFUSE, GL_FILL},
        {0x400 | 0x80000, 0, 0, 1, 0, GL_EMISSION, GL_FILL},
        {0x1 | 0x20, 1, 0, 0, 0, GL_AMBIENT_AND_DIFFUSE, GL_LINE},
        // Hit testing swaps procedures only: OpenGL keeps the last row's state.
        {0x1000, 1, 0, 0, 0, GL_AMBIENT_AND_DIFFUSE, GL_LINE},
    };
    InHost([&] {
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << std::hex << c.flags);
            w_->SetRenderFlags(c.flags);
            EXPECT_EQ(On(GL_DEPTH_TEST), c.depth);
            EXPECT_EQ(On(GL_CULL_FACE), c.cull);
            EXPECT_EQ(On(GL_COLOR_MATERIAL), c.colorMaterial);
            EXPECT_EQ(Integer(GL_LIGHT_MODEL_TWO_SIDE), c.twoSide);
            EXPECT_EQ(Integer(GL_COLOR_MATERIAL_PARAMETER), c.materialParameter);
            EXPECT_EQ(Integer(GL_POLYGON_MODE), c.polygonMode);
            // The word is kept even for 0x1000, where OpenGL stays as it was; callers read back
            // what they asked for.
            EXPECT_EQ(w_->GetRenderFlags(), c.flags);
        }
        // The same word again changes nothing, even state changed behind the window's back.
        w_->SetRenderFlags(0x20);
        // The call above follows 0x1000, so it is a real change and turns the depth test on.
        // Turning it off by hand makes a second application of the same word visible.
        glDisable(GL_DEPTH_TEST);
        w_->SetRenderFlags(0x20);
        EXPECT_FALSE(On(GL_DEPTH_TEST));
        // OpenGL keeps an error until it is asked for, so this one check covers the calls of the
        // whole table.
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    });
}

// A pattern is 32 rows of 4 bytes, built from one 8 by 8 tile. The tile of pattern p has p + 1 of
// its 64 pixels set, so the index is a measure of opacity.
TEST(ScreenDoor, PatternsLetThroughOnePixelMoreEachLevel) {
    for (int p = 0; p < kStipplePatterns; ++p) {
        const uint8_t* s = StipplePattern(p);
        int bits = 0;
        // The first byte of each of the first eight rows is the whole tile; the two loops below
        // prove that the other bytes only repeat it.
        for (int row = 0; row < 8; ++row) bits += std::popcount(s[row * 4]);
        EXPECT_EQ(bits, p + 1) << "pattern " << p;
        // Repetition across the row first, then down the rows. ASSERT ends the test at the first
        // wrong byte instead of reporting up to a hundred of them.
        for (int row = 0; row < 32; ++row)
            for (int byte = 1; byte < 4; ++byte) ASSERT_EQ(s[row * 4 + byte], s[row * 4]) << "pattern " << p;
        for (int row = 8; row < 32; ++row) ASSERT_EQ(s[row * 4], s[(row % 8) * 4]) << "pattern " << p;
    }
    EXPECT_EQ(StipplePattern(0)[0], 0x80);  // the one pixel of the sparsest door
    // Pattern 31 has 32 pixels, four in each row: 0xAA and 0x55 in turn make a checkerboard.
    for (int row = 0; row < 8; ++row) EXPECT_EQ(StipplePattern(31)[row * 4], row % 2 ? 0x55 : 0xAA) << row;
    // Byte 12 starts row 3. With 64 of 64 pixels set, it has to be full.
    EXPECT_EQ(StipplePattern(63)[12], 0xFF);
}

// The first argument picks the kind: -1 for lines, 0 for fills. The steps build on each other, as
// each expectation depends on the flags and offsets set before it.
TEST_F(PluginWindowTest, DepthOffsetsByKind) {
    InHost([&] {
        w_->SetDepthOffset(-1, 1, 0);
        EXPECT_FALSE(On(GL_POLYGON_OFFSET_LINE)) << "line offset outside wireframe";
        // The constructor's flags (wireframe) reach OpenGL only once they change.
        w_->SetRenderFlags(kFlagWire);
        w_->SetDepthOffset(-1, 1, 0);
        EXPECT_FALSE(On(GL_POLYGON_OFFSET_LINE));
        // Going through another word makes the return to wireframe a real change. Without this
        // detour the wire flag equals the constructor's word, and the line offset is refused as it
        // was above.
        w_->SetRenderFlags(kFlagZBuffer);
        w_->SetRenderFlags(kFlagWire);
        w_->SetDepthOffset(-1, 1, 0);
        EXPECT_TRUE(On(GL_POLYGON_OFFSET_LINE));
        GLfloat factor = 0, units = 0;
        glGetFloatv(GL_POLYGON_OFFSET_FACTOR, &factor);
        glGetFloatv(GL_POLYGON_OFFSET_UNITS, &units);
        // A negative factor and negative units pull the lines towards the viewer, in front of
        // faces at the same depth.
        EXPECT_FLOAT_EQ(factor, -2);
        EXPECT_FLOAT_EQ(units, -1);
        // Switching the line offset off also puts the factor back to 1, so the -2 cannot leak into
        // a later fill offset.
        w_->SetDepthOffset(-1, 0, 0);
        EXPECT_FALSE(On(GL_POLYGON_OFFSET_LINE));
        glGetFloatv(GL_POLYGON_OFFSET_FACTOR, &factor);
        EXPECT_FLOAT_EQ(factor, 1);
        w_->SetDepthOffset(0, 1, 0);
        EXPECT_TRUE(On(GL_POLYGON_OFFSET_FILL));
        EXPECT_EQ(w_->fillOffsetRequested, 1);
        // An unlisted kind still updates the recorded request, so from here the record says 0
        // while OpenGL keeps the fill offset enabled.
        w_->SetDepthOffset(5, 0, 0);
        EXPECT_EQ(w_->fillOffsetRequested, 0);
        EXPECT_TRUE(On(GL_POLYGON_OFFSET_FILL)) << "other kinds make no OpenGL call";
        // The fill offset is still enabled here, so a switch-off that got through during hit
        // testing would show.
        w_->SetRenderFlags(kFlagHitTest);
        w_->SetDepthOffset(0, 0, 0);
        EXPECT_TRUE(On(GL_POLYGON_OFFSET_FILL)) << "nothing while hit testing";
    });
}

// 0x20000 alone keeps the pixels at or above the reference and writes depth. Adding 0x40000 keeps
// the pixels below it, blends them and leaves the depth buffer alone.
TEST_F(PluginWindowTest, TransparencyByFlags) {
    struct Case {
        uint32_t renderFlags, tflags;
        GLboolean blend, alphaTest, depthMask;
        GLint alphaFunc;
    };
    // The fourth row clears blending, alpha test and depth mask. The last two rows ask for 0x60000
    // again under flags that refuse it, so a request that got through would turn blending on and
    // fail.
    const Case cases[] = {
        {0x20000, 0x60000, 1, 1, 0, GL_LESS},
        {0x20000, 0x20000, 0, 1, 1, GL_GEQUAL},
        {0x20000, 0x60000, 1, 1, 0, GL_LESS},
        // Neither: the alpha function stays as it was.
        {0x20000, 0, 0, 0, 1, GL_LESS},
        // Wireframe or no blended transparency: the last state stays.
        {0x20001, 0x60000, 0, 0, 1, GL_LESS},
        {0x20, 0x60000, 0, 0, 1, GL_LESS},
    };
    InHost([&] {
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << std::hex << c.renderFlags << " " << c.tflags);
            w_->SetRenderFlags(c.renderFlags);
            w_->SetTransparency(c.tflags);
            EXPECT_EQ(On(GL_BLEND), c.blend);
            EXPECT_EQ(On(GL_ALPHA_TEST), c.alphaTest);
            EXPECT_EQ(Integer(GL_DEPTH_WRITEMASK), c.depthMask);
            EXPECT_EQ(Integer(GL_ALPHA_TEST_FUNC), c.alphaFunc);
        }
        // The last accepted request with an alpha test used GL_LESS, so this is the reference of
        // the blended pass: alpha 0.99 is drawn there, alpha 1 is not.
        GLfloat ref = 0;
        glGetFloatv(GL_ALPHA_TEST_REF, &ref);
        EXPECT_NEAR(ref, 0.996f, 1e-3);
    });
}

TEST_F(PluginWindowTest, SmoothLinesOnlyWithTheSetting) {
    struct Case {
        int32_t setting;
        uint32_t lflags;
        GLboolean smooth;
        float width;
    };
    // Smoothing needs both the setting and the flag, so each of them is missing once. The last row
    // also proves that the width goes back from 1.5 to 1.
    const Case cases[] = {{0, 1, 0, 1.0f}, {1, 1, 1, 1.5f}, {1, 0, 0, 1.0f}};
    InHost([&] {
        for (const auto& c : cases) {
            gSettings.aaLines = c.setting;
            w_->SetLineSmoothing(c.lflags);
            EXPECT_EQ(On(GL_LINE_SMOOTH), c.smooth);
            EXPECT_EQ(On(GL_BLEND), c.smooth);
            GLfloat width = 0;
            glGetFloatv(GL_LINE_WIDTH, &width);
            EXPECT_FLOAT_EQ(width, c.width);
            // The requested word is kept even when the setting blocks it: the first row reads back
            // 1 although nothing is smoothed.
            EXPECT_EQ(w_->GetLineSmoothing(), c.lflags);
        }
        // The table ended with smoothing off, so it is switched on once more to have the hint set.
        gSettings.aaLines = 1;
        w_->SetLineSmoothing(1);
        EXPECT_EQ(Integer(GL_LINE_SMOOTH_HINT), GL_DONT_CARE);
        gSettings.aaLines = 0;
    });
}

// Transparency and smooth lines both blend: whichever lets go leaves
// blending on while the other still wants it, and a later request finds
// OpenGL as the window's words say.
TEST_F(PluginWindowTest, BlendingStaysWhileTransparencyOrSmoothLinesWantIt) {
    enum Call { kTransparency, kSmoothing };
    struct Step {
        Call call;
        uint32_t value;
        GLboolean blend;
    };
    // Counted from 0: step 2 ends smoothing, but the 0x60000 of step 0 still blends. Step 4 asks
    // for the alpha test alone and nobody is left to blend. At step 8 the lines from step 5 hold
    // blending on until step 9 lets go.
    const Step steps[] = {
        {kTransparency, 0x60000, 1}, {kSmoothing, 1, 1},
        {kSmoothing, 0, 1},  // the see-through pass still blends
        {kTransparency, 0x60000, 1},  {kTransparency, 0x20000, 0},
        {kSmoothing, 1, 1},  {kTransparency, 0x20000, 1},  // the lines still blend
        {kTransparency, 0x60000, 1},  {kTransparency, 0, 1}, {kSmoothing, 0, 0},
        {kTransparency, 0x60000, 1},  {kTransparency, 0, 0},
    };
    InHost([&] {
        // Both requests need their permission first: smoothing is ignored without the setting, and
        // transparency without the blended flag.
        gSettings.aaLines = 1;
        w_->SetRenderFlags(kFlagBlendedTransparency);
        int i = 0;
        for (const Step& s : steps) {
            SCOPED_TRACE(testing::Message() << "step " << i++);
            if (s.call == kTransparency)
                w_->SetTransparency(s.value);
            else
                w_->SetLineSmoothing(s.value);
            EXPECT_EQ(On(GL_BLEND), s.blend);
            // The window's own record must follow OpenGL at every step, not only at the end.
            EXPECT_EQ(On(GL_LINE_SMOOTH), w_->smoothLinesOn);
        }
        gSettings.aaLines = 0;
    });
}

// Everything not set here is zero, including the attenuation flags. The falloff of 30 is expected
// back as the cutoff of a spot, while an omni light must not use it.
Light MakeLight(int32_t type, float r, float g, float b, float intensity) {
    Light l{};
    l.type = type;
    l.color = {r, g, b};
    l.intensity = intensity;
    l.falloff = 30;
    l.affectDiffuse = 1;
    l.affectSpecular = 1;
    return l;
}

// The array starts at -9 so that a component OpenGL does not write can be told from a real value.
// The spot direction has three components, and its caller expects -9 as the fourth.
void ExpectLight(GLenum light, GLenum name, float a, float b, float c, float d) {
    GLfloat v[4] = {-9, -9, -9, -9};
    glGetLightfv(light, name, v);
    EXPECT_NEAR(v[0], a, 1e-5);
    EXPECT_NEAR(v[1], b, 1e-5);
    EXPECT_NEAR(v[2], c, 1e-5);
    EXPECT_NEAR(v[3], d, 1e-5);
}

TEST_F(PluginWindowTest, LightsTakeColourTimesIntensityByTheirFlags) {
    InHost([&] {
        Light spot = MakeLight(kLightSpot, 1, 0.5f, 0.25f, 2);
        spot.affectSpecular = 0;
        w_->SetLight(0, &spot);
        EXPECT_TRUE(On(GL_LIGHT0));
        // Colour times intensity: 1 x 2, 0.5 x 2 and 0.25 x 2 give 2, 1 and 0.5. Alpha stays 1 and
        // is not scaled.
        ExpectLight(GL_LIGHT0, GL_DIFFUSE, 2, 1, 0.5f, 1);
        ExpectLight(GL_LIGHT0, GL_SPECULAR, 0, 0, 0, 1);
        ExpectLight(GL_LIGHT0, GL_SPOT_DIRECTION, 0, 0, -1, -9);
        GLfloat cutoff = 0, exponent = -1;
        glGetLightfv(GL_LIGHT0, GL_SPOT_CUTOFF, &cutoff);
        glGetLightfv(GL_LIGHT0, GL_SPOT_EXPONENT, &exponent);
        EXPECT_FLOAT_EQ(cutoff, 30);
        EXPECT_FLOAT_EQ(exponent, kLightAmbientAndExponent ? 1.0f : 0.0f);
        // Neither diffuse nor specular: the light works through its ambient term alone.
        Light ambientOnly = MakeLight(kLightOmni, 0.5f, 0.5f, 0.5f, 1);
        ambientOnly.affectDiffuse = ambientOnly.affectSpecular = 0;
        w_->SetLight(1, &ambientOnly);
        ExpectLight(GL_LIGHT1, GL_DIFFUSE, 0, 0, 0, 1);
        if (kLightAmbientAndExponent)
            ExpectLight(GL_LIGHT1, GL_AMBIENT, 0.5f, 0.5f, 0.5f, 1);
        else
            ExpectLight(GL_LIGHT1, GL_AMBIENT, 0, 0, 0, 1);  // OpenGL's own default
        // 180 is OpenGL's value for a light without a cone.
        GLfloat omniCutoff = 0;
        glGetLightfv(GL_LIGHT1, GL_SPOT_CUTOFF, &omniCutoff);
        EXPECT_FLOAT_EQ(omniCutoff, 180);
        // The ambient light (index -1).
        w_->SetLight(-1, &ambientOnly);
        // Index -1 goes to the light model instead of a numbered light, and the window keeps a
        // copy of its own; both are checked.
        GLfloat model[4] = {};
        glGetFloatv(GL_LIGHT_MODEL_AMBIENT, model);
        EXPECT_FLOAT_EQ(model[0], 0.5f);
        EXPECT_FLOAT_EQ(w_->ambientLight[0], 0.5f);
        // No light: switched off.
        w_->SetLight(0, nullptr);
        EXPECT_FALSE(On(GL_LIGHT0));
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    });
}

// The version-5 column fits 1 / 2² = 0.25 for 0x20 and 1 / 4 for 0x10, both from the start
// distance. The version-4 column has 4 / 10 = 0.4 for both, whatever the start is.
TEST_F(PluginWindowTest, AttenuationFromTheHostsDistances) {
    struct Case {
        uint32_t flags;
        float start, end;
        float linear, quadratic;       // version-5 host
        float linear4, quadratic4;     // version-4 host
    };
    const Case cases[] = {
        {0x20, 2, 10, 0, 0.25f, 0.4f, 0},
        {0x10, 4, 10, 0.25f, 0, 0.4f, 0},
        {0x2, 4, 8, 0.5f, 0, 0.5f, 0},
        {0x2, 4, 3, 4.0f / 3, 0, 4.0f / 3, 0},  // the host's end, not the kept start + 1
        {0, 4, 8, 0, 0, 0, 0},
    };
    InHost([&] {
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << std::hex << c.flags);
            Light l = MakeLight(kLightOmni, 1, 1, 1, 1);
            l.attenuationFlags = c.flags;
            l.attenuationStart = c.start;
            l.attenuationEnd = c.end;
            // Every row reuses light 2, so the last one, without flags, also proves that earlier
            // attenuation is cleared and not left in place.
            w_->SetLight(2, &l);
            GLfloat linear = -1, quadratic = -1;
            glGetLightfv(GL_LIGHT2, GL_LINEAR_ATTENUATION, &linear);
            glGetLightfv(GL_LIGHT2, GL_QUADRATIC_ATTENUATION, &quadratic);
            EXPECT_NEAR(linear, kLightAmbientAndExponent ? c.linear : c.linear4, 1e-6);
            EXPECT_NEAR(quadratic, kLightAmbientAndExponent ? c.quadratic : c.quadratic4, 1e-6);
        }
        EXPECT_FLOAT_EQ(w_->lights[2].attenuationEnd, 8) << "the last light's end, above its start";
    });
}

TEST_F(PluginWindowTest, LocalViewerOffOnlyWhileEveryLightIsDirectional) {
    InHost([&] {
        Light sun = MakeLight(kLightDirectional, 1, 1, 1, 1);
        for (int32_t i = 0; i < 3; ++i) w_->SetLight(i, &sun);
        EXPECT_EQ(Integer(GL_LIGHT_MODEL_LOCAL_VIEWER), 0);
        // A fourth component of 0 makes the position a direction: the light comes from +z,
        // infinitely far away.
        ExpectLight(GL_LIGHT0, GL_POSITION, 0, 0, 1, 0);
        Light bulb = MakeLight(kLightOmni, 1, 1, 1, 1);
        w_->SetLight(3, &bulb);
        EXPECT_EQ(Integer(GL_LIGHT_MODEL_LOCAL_VIEWER), 1);
        // Switching off the only omni light must work out the viewer mode again, as the three that
        // remain are directional.
        w_->SetLight(3, nullptr);
        EXPECT_EQ(Integer(GL_LIGHT_MODEL_LOCAL_VIEWER), 0);
    });
}

// The raised count lets indices 8 and 9 pass a check against the context, so only the limit of the
// eight records can stop them. A store past the records could land in other members, which is why
// the eye position and the enable flags are compared.
TEST_F(PluginWindowTest, LightsBeyondTheEightRecordsAreIgnored) {
    InHost([&] {
        w_->lightCount = 16;  // as a context offering 16 lights answers
        const Point3 eyeBefore = w_->eyePosition;
        Light l = MakeLight(kLightOmni, 1, 1, 1, 1);
        w_->SetLight(9, &l);
        w_->SetLight(8, &l);
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR)) << "a light past the context's eight reached OpenGL";
        EXPECT_EQ(w_->eyePosition.x, eyeBefore.x);
        for (int32_t e : w_->lightEnabled) EXPECT_EQ(e, 0);
        // Index 7 is the last one with a record and has to work.
        w_->SetLight(7, &l);
        EXPECT_TRUE(On(GL_LIGHT7));
    });
}

TEST_F(PluginWindowTest, ProjectionChangesPlaceLightsAgain) {
    InHost([&] {
        Matrix3 at = Matrix3Identity();
        at.m[3][0] = 1;
        at.m[3][1] = 2;
        at.m[3][2] = 3;
        // Row 3 now holds a translation, so the flags claim identity for rotation and scale only.
        at.flags = kMatrixRotationIdentity | kMatrixScaleIdentity;
        w_->SetObjectTransform(at);
        // Intensity 2 makes a repeated multiplication visible: placing the light again must leave
        // the diffuse colour at 2, not 4.
        Light bulb = MakeLight(kLightOmni, 1, 1, 1, 2);
        w_->SetLight(0, &bulb);
        ExpectLight(GL_LIGHT0, GL_POSITION, 1, 2, 3, 1);
        Matrix3 view = Matrix3Identity();
        view.m[3][2] = -5;
        const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        // SetLight is not called again after this, so the new position can only come from the
        // projection change.
        w_->SetProjection(identity, view, 0, 1, 100);
        // Placed in the space of inverse(V): (1, 2, 3) moved by +5 in z.
        ExpectLight(GL_LIGHT0, GL_POSITION, 1, 2, 8, 1);
        // The colour is the host's colour times intensity once, not twice.
        ExpectLight(GL_LIGHT0, GL_DIFFUSE, 2, 2, 2, 1);
    });
}

}  // namespace
