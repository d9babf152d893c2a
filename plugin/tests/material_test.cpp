// Materials and colours, read back from the window's OpenGL context.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "plugin/build_config.h"
#include "plugin/render_state.h"
#include "plugin/tests/plugin_fixture.h"

namespace {

using plugintest::PluginWindowTest;

// Each test hands a material or a colour to the fixture's window and then asks OpenGL what
// arrived, so the expected numbers are the ones the window derives and not the ones passed in.
// Drawing flags are compared both as the window answers them and as OpenGL state, because a
// material can force or drop some of them. The tests run inside InHost, where the context is
// current. SetRenderFlags comes before SetMaterial, since the outcome of a material depends on the
// flags in force. No pixels are drawn or read.
void ExpectMaterial(GLenum face, GLenum name, float r, float g, float b, float a) {
    // No test expects -9, so a query that writes nothing fails the comparisons instead of passing
    // on a leftover zero.
    GLfloat v[4] = {-9, -9, -9, -9};
    glGetMaterialfv(face, name, v);
    EXPECT_NEAR(v[0], r, 1e-5);
    EXPECT_NEAR(v[1], g, 1e-5);
    EXPECT_NEAR(v[2], b, 1e-5);
    EXPECT_NEAR(v[3], a, 1e-5);
}

// The common starting material. Its three diffuse channels differ, so swapped channels show up,
// and the strength of 0.5 keeps the expected specular apart from the white passed in. Tests change
// single fields before handing it over.
Material Shiny() {
    Material m;
    m.ambient = {0.1f, 0.2f, 0.3f};
    m.diffuse = {0.4f, 0.5f, 0.6f};
    m.specular = {1, 1, 1};
    m.shininess = 20;
    m.shininessStrength = 0.5f;
    m.opacity = 1;
    return m;
}

TEST_F(PluginWindowTest, MaterialColoursCarryTheOpacity) {
    InHost([&] {
        w_->SetRenderFlags(kFlagLit | kFlagSpecular | kFlagZBuffer);
        Material m = Shiny();
        m.opacity = 0.97f;
        // Self-illumination scales the diffuse colour into the emission: 0.5 times (0.4, 0.5, 0.6)
        // gives (0.2, 0.25, 0.3). The opacity becomes the alpha of all four colours.
        m.selfIllumination = 0.5f;
        w_->SetMaterial(m, 0);
        ExpectMaterial(GL_FRONT, GL_AMBIENT, 0.1f, 0.2f, 0.3f, 0.97f);
        ExpectMaterial(GL_FRONT, GL_DIFFUSE, 0.4f, 0.5f, 0.6f, 0.97f);
        ExpectMaterial(GL_FRONT, GL_EMISSION, 0.2f, 0.25f, 0.3f, 0.97f);
        // White specular times the shininess strength of 0.5 gives 0.5 in each channel.
        ExpectMaterial(GL_FRONT, GL_SPECULAR, 0.5f, 0.5f, 0.5f, 0.97f);
        GLfloat shininess = 0;
        glGetMaterialfv(GL_FRONT, GL_SHININESS, &shininess);
        EXPECT_FLOAT_EQ(shininess, 20);
        EXPECT_EQ(w_->GetRenderFlags(), kFlagLit | kFlagSpecular | kFlagZBuffer);
        // No shininess: no specular colour and the specular flag goes.
        m.shininess = 0;
        w_->SetMaterial(m, 0);
        // The alpha is zero here too, not the 0.97 that the other colours carry.
        ExpectMaterial(GL_FRONT, GL_SPECULAR, 0, 0, 0, 0);
        EXPECT_EQ(w_->GetRenderFlags(), kFlagLit | kFlagZBuffer);
        // The window keeps two words: the flags asked for and the flags in effect. The material
        // takes the specular bit out of the second, while the first still holds what the caller
        // set.
        EXPECT_EQ(w_->GetRequestedFlags(), kFlagLit | kFlagSpecular | kFlagZBuffer);
    });
}

TEST_F(PluginWindowTest, EmissionThroughTheMaterialInterfaceOnTheVersion5Host) {
    InHost([&] {
        w_->SetRenderFlags(kFlagLit);
        Material m = Shiny();
        // With a negative self-illumination the colour can come from the separate emission field,
        // whose alpha of 0.25 is then used instead of the opacity. A build without that interface
        // gives black with the material's opacity of 1 as alpha.
        m.selfIllumination = -1;
        m.hasEmission = 1;
        m.emission = {{0.7f, 0.6f, 0.5f}, 0.25f};
        w_->SetMaterial(m, 0);
        if (kMaterialEmissionInterface)
            ExpectMaterial(GL_FRONT, GL_EMISSION, 0.7f, 0.6f, 0.5f, 0.25f);
        else
            ExpectMaterial(GL_FRONT, GL_EMISSION, 0, 0, 0, 1);
        // The emission colour is still filled in, but the cleared switch makes the window ignore
        // it, so both kinds of build end at black.
        m.hasEmission = 0;
        w_->SetMaterial(m, 0);
        ExpectMaterial(GL_FRONT, GL_EMISSION, 0, 0, 0, 1);
    });
}

TEST_F(PluginWindowTest, MaterialsForceWireframeTwoSidesAndTheScreenDoor) {
    InHost([&] {
        w_->SetRenderFlags(kFlagLit);
        Material m = Shiny();
        m.shadeLimit = 0;  // wire only: lines in the material's diffuse colour
        m.doubleSided = 1;
        m.opacity = 0.5f;
        w_->SetMaterial(m, 0);
        // The caller asked for lit drawing alone. The wire bit comes from the shade limit of 0 and
        // the two-sided bit from doubleSided.
        EXPECT_EQ(w_->GetRenderFlags(), kFlagLit | kFlagWire | kFlagTwoSided);
        EXPECT_EQ(Integer(GL_POLYGON_MODE), GL_LINE);
        EXPECT_EQ(Integer(GL_LIGHT_MODEL_TWO_SIDE), 1);
        // Back faces have material state of their own in OpenGL, so a two-sided material has to
        // reach GL_BACK as well.
        ExpectMaterial(GL_BACK, GL_DIFFUSE, 0.4f, 0.5f, 0.6f, 0.5f);
        GLfloat current[4] = {};
        glGetFloatv(GL_CURRENT_COLOR, current);
        EXPECT_FLOAT_EQ(current[0], 0.4f);
        EXPECT_FLOAT_EQ(current[3], 1.0f) << "lines keep their own alpha";
        EXPECT_TRUE(glIsEnabled(GL_POLYGON_STIPPLE)) << "opacity 0.5: screen door";
        // Opaque enough, or blended transparency allowed: no screen door.
        struct Case {
            uint32_t flags;
            float opacity;
            GLboolean door;
        };
        // The bound for the door lies above 0.9, which still gets a pattern in the next test, and
        // no higher than 0.95, which gets none here. Opacity 0.2 is far below it, so in the last
        // two cases it is the extra flag bit that keeps the door shut.
        for (const Case& c : {Case{kFlagLit, 0.95f, 0}, Case{kFlagLit, 0.2f, 1}, Case{kFlagLit | 0x20000, 0.2f, 0},
                              Case{kFlagLit | 0x100000, 0.2f, 0}}) {
            SCOPED_TRACE(testing::Message() << std::hex << c.flags << " " << c.opacity);
            w_->SetRenderFlags(c.flags);
            Material plain = Shiny();
            plain.opacity = c.opacity;
            w_->SetMaterial(plain, 0);
            EXPECT_EQ(glIsEnabled(GL_POLYGON_STIPPLE), c.door);
            // The first material forced lines; a plain one after it must bring filled polygons
            // back.
            EXPECT_EQ(Integer(GL_POLYGON_MODE), GL_FILL);
        }
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    });
}

// The host passes any float as an opacity. Below zero the door is as open as
// at zero; a value too large for the pattern index (negative infinity, -1e30)
// must not be converted to one as it is.
TEST_F(PluginWindowTest, ScreenDoorOfAnyOpacityBelowTheBoundTakesTheNearestPattern) {
    InHost([&] {
        struct Case {
            float opacity;
            int pattern;
        };
        const float kInfinity = std::numeric_limits<float>::infinity();
        // -3e9 lies below the smallest 32-bit integer, about -2.1e9, so it cannot be converted
        // directly, while -1 converts but would index before the first pattern. All of these must
        // end at pattern 0.
        for (const Case& c : {Case{-kInfinity, 0}, Case{-1e30f, 0}, Case{-3e9f, 0}, Case{-1, 0}, Case{0, 0},
                              Case{0.5f, 31}, Case{0.9f, 57}}) {
            SCOPED_TRACE(c.opacity);
            w_->SetRenderFlags(kFlagLit);
            Material m = Shiny();
            m.opacity = c.opacity;
            w_->SetMaterial(m, 0);
            EXPECT_TRUE(glIsEnabled(GL_POLYGON_STIPPLE));
            // A stipple is 32 by 32 bits, which is 128 bytes, and it is compared whole so that a
            // neighbouring pattern does not pass.
            GLubyte stipple[128] = {};
            glGetPolygonStipple(stipple);
            EXPECT_EQ(std::memcmp(stipple, StipplePattern(c.pattern), sizeof stipple), 0);
        }
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    });
}

TEST_F(PluginWindowTest, ColoursByKind) {
    InHost([&] {
        w_->opacity = 0.5f;
        // The first argument picks the kind of colour: 1 is fill, 0 line, 2 text and 3 the clear
        // colour.
        w_->SetColor(1, 0.1f, 0.2f, 0.3f);
        GLfloat current[4] = {};
        glGetFloatv(GL_CURRENT_COLOR, current);
        EXPECT_FLOAT_EQ(current[3], 0.5f) << "fill colour takes the opacity";
        w_->SetColor(0, 0.9f, 0.8f, 0.7f);
        glGetFloatv(GL_CURRENT_COLOR, current);
        EXPECT_FLOAT_EQ(current[0], 0.9f);
        EXPECT_FLOAT_EQ(current[3], 1.0f) << "line colour keeps its alpha";
        w_->SetColor(2, 0, 0, 1);
        EXPECT_FLOAT_EQ(w_->textColor[2], 1.0f);
        glGetFloatv(GL_CURRENT_COLOR, current);
        // The current colour still has the line's red of 0.9; a call made for the text colour
        // would have left 0.
        EXPECT_FLOAT_EQ(current[0], 0.9f) << "text colour makes no OpenGL call";
        // Fog over the background mixes into the clear colour.
        w_->fogOn = 1;
        w_->fogAffectsBackground = 1;
        w_->fogColor[0] = 0;
        w_->fogColor[1] = 0;
        w_->fogColor[2] = 1;
        // A quarter of the fog goes in: 0.75 times red (1, 0, 0) plus 0.25 times blue (0, 0, 1)
        // gives (0.75, 0, 0.25).
        w_->fogAmount2 = 0.25f;
        w_->SetColor(3, 1, 0, 0);
        GLfloat clear[4] = {};
        glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
        EXPECT_FLOAT_EQ(clear[0], 0.75f);
        EXPECT_FLOAT_EQ(clear[1], 0);
        EXPECT_FLOAT_EQ(clear[2], 0.25f);
        EXPECT_FLOAT_EQ(clear[3], 0);
        // The same colour again is no change.
        glClearColor(0, 1, 0, 0);
        w_->SetColor(3, 1, 0, 0);
        glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
        EXPECT_FLOAT_EQ(clear[1], 1);
    });
}

}  // namespace
