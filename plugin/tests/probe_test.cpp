// The probe of the OpenGL driver on the real stack: what the window finds
// by extension names and entry points.
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <GL/glext.h>

#include <cstring>
#include <string>

#include "plugin/capabilities.h"
#include "plugin/default_state.h"
#include "plugin/extensions.h"
#include "plugin/tests/plugin_fixture.h"

namespace {

using plugintest::PluginWindowTest;

// The tests run the probe against the live driver and compare its process-wide results with what
// OpenGL itself answers, so they hold for drivers with different extensions. ProbeDriver fills
// gExtensions, gProcs and CapabilityTable, and the window's queries, buffer saving, texture
// switching and default state build on them, so it has to run first in each window test. The guard
// member puts the earlier results back when the test ends. The last test checks the unit limit by
// itself and needs no window.
class ProbeWindow : public PluginWindowTest {
protected:
    plugintest::ProcessStateGuard guard_;
};

TEST_F(ProbeWindow, FindsWhatTheDriverOffers) {
    InHost([&] {
        ProbeDriver();
        const std::string version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
        EXPECT_EQ(std::string(w_->GetDriverString()), "KVL Helix Studiolux v." + version);
        const std::string list = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
        // Answers 1 or 0 rather than a bool, to compare directly with the integer fields of
        // gExtensions.
        auto has = [&](const char* name) { return list.find(name) != std::string::npos ? 1 : 0; };
        EXPECT_EQ(gExtensions.envCombine, has("GL_EXT_texture_env_combine"));
        EXPECT_EQ(gExtensions.envAdd, has("GL_EXT_texture_env_add"));
        EXPECT_EQ(gExtensions.swapHint, has("GL_WIN_swap_hint"));
        EXPECT_EQ(gExtensions.multitexture, has("GL_ARB_multitexture"));
        // This entry follows from whether the entry point can be found, not from a name in the
        // extension list.
        EXPECT_EQ(CapabilityTable[kCapDrawElements], wglGetProcAddress("glDrawElementsHLX") ? 1 : 0);
        EXPECT_EQ(gProcs.drawWireTriangles != nullptr, wglGetProcAddress("glDrawWireTrianglesHLX") != nullptr);
        GLint lights = 0, units = 0;
        glGetIntegerv(GL_MAX_LIGHTS, &lights);
        EXPECT_EQ(CapabilityTable[kCapMaxLights], lights);
        if (gExtensions.multitexture) {
            glGetIntegerv(GL_MAX_TEXTURE_UNITS_ARB, &units);
            // A driver that offers 8 units is recorded as 6, one that offers 4 as 4.
            EXPECT_EQ(CapabilityTable[kCapTextureUnits], units < 6 ? units : 6);
            EXPECT_NE(gProcs.activeTexture, nullptr);
        } else {
            // Without multitexture there is still the one unit of plain OpenGL.
            EXPECT_EQ(CapabilityTable[kCapTextureUnits], 1);
        }
        EXPECT_EQ(w_->GetTextureUnitCount(), CapabilityTable[kCapTextureUnits]);
        // Capability number 15 is a second way to ask for the unit count and must agree with the
        // first.
        EXPECT_EQ(w_->QueryCapability(15), CapabilityTable[kCapTextureUnits]);
        // Buffer regions count only when the driver says they are enabled.
        if (gExtensions.bufferRegionsUsable) {
            ASSERT_NE(gProcs.bufferRegionEnabled, nullptr);
            EXPECT_NE(gProcs.bufferRegionEnabled(), 0u);
        }
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    });
}

TEST_F(ProbeWindow, WhatTheProbeFoundIsUsed) {
    InHost([&] {
        ProbeDriver();
        w_->SetViewport(0, 0, kWidth, kHeight);
        if (gExtensions.bufferRegionsUsable) {
            // The two saves differ in their first argument, and after both of them the window
            // holds a depth region and a back region.
            EXPECT_EQ(w_->SaveBuffer(1, 0, 0), 1);
            EXPECT_EQ(w_->SaveBuffer(0, 0, 0), 1);
            EXPECT_NE(w_->depthRegion, 0u);
            EXPECT_NE(w_->backRegion, 0u);
            // The rectangle begins left of the window and ends at 500, well below its 160 rows.
            // The error check at the end covers how the restore deals with that.
            const RECT r = {-5, 10, 50, 500};
            EXPECT_EQ(w_->RestoreBuffer(0, 0, 0, &r), 0);
        }
        // Texturing switches every unit the driver offers (up to six).
        w_->SetRenderFlags(kFlagTextured);
        // Switching on and off again visits the units in turn. Unit 0 must be the active one
        // afterwards, or later texture calls would reach another unit.
        w_->SetRenderFlags(0);
        EXPECT_EQ(w_->activeUnit, 0);
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    });
}

TEST_F(ProbeWindow, DefaultStateOnEveryUnit) {
    InHost([&] {
        ProbeDriver();
        // It comes after the probe because the state is set on each unit that the probe found
        // usable.
        ApplyDefaultState(w_.get());
        EXPECT_EQ(Integer(GL_LINE_STIPPLE_PATTERN), 0x1818);
        EXPECT_EQ(Integer(GL_LINE_STIPPLE_REPEAT), 1);
        // Both start at 0, so a query that writes nothing cannot pass for the expected 1.
        GLfloat factor = 0, units = 0;
        glGetFloatv(GL_POLYGON_OFFSET_FACTOR, &factor);
        glGetFloatv(GL_POLYGON_OFFSET_UNITS, &units);
        EXPECT_FLOAT_EQ(factor, 1);
        EXPECT_FLOAT_EQ(units, 1);
        EXPECT_EQ(Integer(GL_LIGHT_MODEL_LOCAL_VIEWER), 1);
        // Fragments at equal depth pass, unlike with OpenGL's initial GL_LESS, so geometry drawn
        // again at the same depth shows.
        EXPECT_EQ(Integer(GL_DEPTH_FUNC), GL_LEQUAL);
        EXPECT_TRUE(glIsEnabled(GL_SCISSOR_TEST));
        // Rows of pixel data are read without padding; the OpenGL default of 4 would skip bytes
        // after rows whose length is not a multiple of 4.
        EXPECT_EQ(Integer(GL_UNPACK_ALIGNMENT), 1);
        EXPECT_EQ(Integer(GL_BLEND_SRC), GL_SRC_ALPHA);
        EXPECT_EQ(Integer(GL_BLEND_DST), GL_ONE_MINUS_SRC_ALPHA);
        EXPECT_EQ(Integer(GL_PERSPECTIVE_CORRECTION_HINT), GL_FASTEST);
        GLfloat size = 0;
        glGetFloatv(GL_POINT_SIZE, &size);
        EXPECT_FLOAT_EQ(size, 6);
        EXPECT_EQ(Integer(GL_FOG_MODE), GL_LINEAR);
        EXPECT_TRUE(glIsEnabled(GL_VERTEX_ARRAY));
        EXPECT_TRUE(glIsEnabled(GL_NORMAL_ARRAY));
        // Every unit the window drives modulates; unit 0 is active again.
        for (int32_t unit = UsableTextureUnits() - 1; unit >= 0; --unit) {
            SCOPED_TRACE(unit);
            // Counting down makes unit 0 the last one selected, so the loop itself leaves OpenGL
            // on the unit that the window believes is active.
            if (gProcs.activeTexture) gProcs.activeTexture(GL_TEXTURE0 + static_cast<uint32_t>(unit));
            GLint mode = 0;
            glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &mode);
            EXPECT_EQ(mode, GL_MODULATE);
        }
        EXPECT_EQ(w_->activeUnit, 0);
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    });
}

TEST(ProbeUnits, AWindowKeepsAtMostSixUnits) {
    struct Case {
        int32_t answered, kept;
    };
    // The answer is held between 1 and 6: 8 becomes 6, 4 stays 4, and 0 or -3 becomes 1, so loops
    // over the units have at least one to visit.
    for (const Case& c : {Case{8, 6}, Case{6, 6}, Case{4, 4}, Case{1, 1}, Case{0, 1}, Case{-3, 1}})
        EXPECT_EQ(TextureUnitsFrom(c.answered), c.kept) << c.answered;
}

}  // namespace
