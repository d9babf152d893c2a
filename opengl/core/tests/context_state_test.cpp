// The GL state a context starts with: written at its first make-current,
// scaled into framebuffer units, and the conversion constants beside it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "opengl/core/context_state.h"
#include "opengl/core/get_string.h"
#include "opengl/shell/attach.h"
#include "opengl/shell/tests/context_fixture.h"
#include "platform/core/current.h"

namespace {

using hlxtest::ContextTest;

// The record's drawable, made before the first make-current so a test can
// set its per-drawable options.
DrawablePrivate& DrawableOf(RenderingContextRecord& record, HDC dc, HWND window) {
    // A drawable is made only when the record has none, so a second call returns the same one with
    // the options already set on it.
    if (!record.drawable) record.drawable = icdCreateDrawable(dc, window, record.pixelFormatRecord);
    return record.drawable->priv;
}

TEST_F(ContextTest, OnlyLightZeroStartsLit) {
    ASSERT_TRUE(Build());
    ASSERT_TRUE(MakeCurrent());
    const auto* lights = static_cast<const LightRecord*>(context()->blocks.lightRecords);
    ASSERT_NE(lights, nullptr);
    // The loop below indexes eight records by a fixed bound, so the limit is asserted first to
    // stay inside the array.
    ASSERT_EQ(context()->limits.maxLights, 8u);
    for (uint32_t i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        const LightRecord& l = lights[i];
        // Light 0 expects diffuse and specular (1, 1, 1, 1); light 3, say, expects (0, 0, 0, 1),
        // since alpha starts at one even for a dark light.
        const float on = i == 0 ? 1.0f : 0.0f;
        const float diffuse[4] = {on, on, on, 1.0f};
        for (int c = 0; c < 4; ++c) {
            EXPECT_EQ(l.diffuse[c], diffuse[c]);
            EXPECT_EQ(l.specular[c], diffuse[c]);
        }
        EXPECT_EQ(l.ambient[3], 1.0f);
        EXPECT_EQ(l.position[2], 1.0f);
        EXPECT_EQ(l.position[3], 0.0f) << "lights start directional";
        EXPECT_EQ(l.spotDirection[2], -1.0f);
        EXPECT_EQ(l.spotCutoff, 180.0f);
        EXPECT_EQ(l.constantAttenuation, 1.0f);
    }
}

TEST_F(ContextTest, DrawBufferFollowsDoubleBufferingAndSwapOffB) {
    // GL_BACK is the expected start only for a double-buffered format, so the fixture's format is
    // checked before anything is built.
    ASSERT_TRUE(record_.pfd.dwFlags & PFD_DOUBLEBUFFER);
    ASSERT_TRUE(Build());
    ASSERT_TRUE(MakeCurrent());
    EXPECT_EQ(context()->drawBuffer, GL_BACK);
    EXPECT_EQ(context()->gl.drawBufferRequested, GL_BACK);
    context()->procs.loseCurrentProc(context(), false);
    // Calling loseCurrentProc directly does not update the fixture's own flag, so it is cleared by
    // hand before the context is destroyed.
    current_ = false;
    ASSERT_TRUE(icdDestroyBackendContext(&record_));

    // A drawable that never swaps to the back buffer draws to the front.
    ASSERT_TRUE(Build());
    // The option has to be in place before make-current, because the first make-current is what
    // chooses the starting draw buffer.
    DrawableOf(record_, dc_, window_).swapOffB = 1;
    ASSERT_TRUE(MakeCurrent());
    EXPECT_EQ(context()->drawBuffer, GL_FRONT);
    EXPECT_EQ(context()->gl.drawBufferRequested, GL_FRONT);
}

TEST_F(ContextTest, StencilMasksCoverTheFormatsStencilBits) {
    ASSERT_TRUE(Build());
    ASSERT_TRUE(MakeCurrent());
    const int32_t bits = context()->formatRecord.stencilBits;
    // With 8 stencil bits this is (1 << 8) - 1 = 0xFF, and with none it is 0. The shift needs a
    // count below 32.
    const uint32_t mask = (1u << bits) - 1;
    for (const GcStencilFace& face : context()->gl.stencil) {
        EXPECT_EQ(face.valueMask, mask);
        EXPECT_EQ(face.writeMask, mask);
        EXPECT_EQ(face.function, GL_ALWAYS);
    }
}

TEST_F(ContextTest, MultisampleStartsOnOnlyForFsaaModeFour) {
    for (int32_t mode : {0, 2, 4}) {
        SCOPED_TRACE(mode);
        ASSERT_TRUE(Build());
        DrawableOf(record_, dc_, window_).fsaaMode = mode;
        ASSERT_TRUE(MakeCurrent());
        // Dithering is expected in all three modes, which shows that the mode decides the
        // multisample bit alone.
        EXPECT_TRUE(context()->gl.enables & kEnableDither);
        EXPECT_EQ((context()->gl.enables & kEnableMultisample) != 0, mode == 4);
        // Each mode needs a new context, as the starting enables are written only at a context's
        // first make-current.
        context()->procs.loseCurrentProc(context(), false);
        current_ = false;
        ASSERT_TRUE(icdDestroyBackendContext(&record_));
    }
}

TEST_F(ContextTest, ConversionTablesMapBytesTheGlWay) {
    ASSERT_TRUE(Build());
    ASSERT_TRUE(MakeCurrent());
    const GcConversions& c = context()->gl.conv;
    EXPECT_FLOAT_EQ(c.ubyteToFloat[0], 0.0f);
    EXPECT_FLOAT_EQ(c.ubyteToFloat[255], 1.0f);
    // Signed bytes read (2c + 1) / 255 through the centre pointer.
    EXPECT_FLOAT_EQ(c.byteToFloatCenter[-128], -1.0f);
    // Zero has no exact image under this mapping: (2 x 0 + 1) / 255 is 1/255, while -128 gives
    // -255/255 and 127 gives 255/255.
    EXPECT_FLOAT_EQ(c.byteToFloatCenter[0], 1.0f / 255.0f);
    EXPECT_FLOAT_EQ(c.byteToFloatCenter[127], 1.0f);
    // An 8-bit channel's range.
    EXPECT_EQ(c.colorRange[0], 255.0f);
    EXPECT_FLOAT_EQ(c.colorRangeInverse[0], 1.0f / 255.0f);
    EXPECT_EQ(c.alphaTableSize, 256u);
    // The scale takes an alpha in framebuffer units to an index of the 256-entry table: the top of
    // the range lands on entry 255, the last one.
    EXPECT_FLOAT_EQ(c.alphaTableScale, 255.0f / c.colorRange[3]);
}

TEST_F(ContextTest, WindowEpsilonAndRasterOriginFollowTheBias) {
    ASSERT_TRUE(Build());
    ASSERT_TRUE(MakeCurrent());
    const GLContext* c = context();
    ASSERT_EQ(c->limits.windowBiasX, 6144);
    // 6144 lies between 4096 and 8192, where neighbouring floats are 2^-11 apart, so the epsilon
    // is one float step at the bias.
    EXPECT_EQ(c->windowEpsilon, std::ldexp(1.0f, -11));
    EXPECT_EQ(c->gl.conv.windowHalfMinusEpsilon, 0.5f - std::ldexp(1.0f, -11));
    // The window's rows run top-down, so the raster origin sits just inside
    // its bottom row.
    ASSERT_TRUE(c->drawable->flipY);
    const float height = static_cast<float>(c->drawable->bufferHeight);
    EXPECT_EQ(c->gl.raster.window[0], 6144.0f);
    // The epsilon survives the addition only while the sum stays below 8192, that is for heights
    // up to 2048; beyond that floats are spaced wider than 2^-11.
    EXPECT_EQ(c->gl.raster.window[1], height - std::ldexp(1.0f, -11) + 6144.0f);
    EXPECT_EQ(c->gl.raster.window[3], 1.0f);
    EXPECT_TRUE(c->gl.raster.valid);
}

TEST_F(ContextTest, RescaleScalesLitColoursButNotTheMaterial) {
    ASSERT_TRUE(Build());
    // The range is replaced between build and make-current, because the defaults are scaled during
    // the first make-current.
    for (float& r : context()->limits.framebufferColorRange) r = 255.0f;
    ASSERT_TRUE(MakeCurrent());
    const GcState& g = context()->gl;
    const auto* lights = static_cast<const LightRecord*>(context()->blocks.lightRecords);
    EXPECT_FLOAT_EQ(g.lightModelAmbient[0], 0.2f * 255.0f);
    EXPECT_FLOAT_EQ(lights[0].diffuse[0], 255.0f);
    // Light 1 starts black but with alpha 1, so its alpha shows the scaling where its colour would
    // stay 0 either way.
    EXPECT_FLOAT_EQ(lights[1].ambient[3], 255.0f);
    EXPECT_FLOAT_EQ(g.raster.color[1], 255.0f);
    EXPECT_FLOAT_EQ(g.frontMaterial.emission[3], 255.0f);
    // Within one material the emission is scaled (alpha 1 becomes 255) while diffuse and ambient
    // keep their 0 to 1 values.
    EXPECT_FLOAT_EQ(g.frontMaterial.diffuse[0], 0.8f) << "material diffuse stays as passed";
    EXPECT_FLOAT_EQ(g.backMaterial.ambient[0], 0.2f);
    EXPECT_FLOAT_EQ(g.conv.rangeQuotient[0], 1.0f) << "8-bit channel over a 255 framebuffer range";

    // A second make-current must not scale again.
    context()->procs.loseCurrentProc(context(), false);
    ASSERT_TRUE(MakeCurrent());
    // One scaling gives 0.2 x 255 = 51; a repeated one would give 13005.
    EXPECT_FLOAT_EQ(context()->gl.lightModelAmbient[0], 0.2f * 255.0f);
}

// Every gate open: the longest string the table gives.
std::string FullExtensionString() {
    ExtensionInputs in{};
    in.generation = 3;
    in.maxTextureUnits = 8;
    in.optMultitexture = in.optPointParameters = in.optTextureCompression = in.optFragmentProgram = 1;
    in.optCurvexMode = 1;
    in.floatTexturesSupported = true;
    char text[kExtensionStringBytes];
    gcBuildExtensionString(in, text);
    return text;
}

// Runs the per-application cap as the process `image`.
std::string CapAs(const std::string& image, const std::string& full) {
    const uint32_t pid = platform::CreateSimProcess(image);
    char text[kExtensionStringBytes];
    std::strcpy(text, full.c_str());
    {
        // The inner scope ends the impersonation before EndSimProcess removes the process.
        platform::ScopedProcess as(pid);
        gcApplyApplicationCap(text);
    }
    platform::EndSimProcess(pid);
    return text;
}

TEST_F(ContextTest, ListedApplicationGetsACutStringAndLaterContextsTheShortOne) {
    const std::string full = FullExtensionString();
    // A string no longer than this would not need cutting, and the checks on the cut below would
    // prove nothing.
    ASSERT_GT(full.size(), 1364u);

    EXPECT_EQ(CapAs("C:\\Apps\\viewer.exe", full), full) << "an unlisted executable keeps the whole string";
    // This has to run before the listed name is tried, since a match sets the flag and it stays
    // set.
    EXPECT_EQ(icdProcess().featureFlags & 0x4000, 0u);

    // Names compare without regard to case.
    const std::string cut = CapAs("C:\\Games\\SkyFight.EXE", full);
    EXPECT_LT(cut.size(), 1364u);
    ASSERT_GT(cut.size(), 4u);
    EXPECT_EQ(cut.substr(cut.size() - 4), " ...");
    const std::string kept = cut.substr(0, cut.size() - 4);
    // Comparing one character further than the kept text demands a space there: for "A_x B_y C_z"
    // cut to "A_x B_y ...", the full string must begin with "A_x B_y ", so a cut inside a name
    // fails.
    EXPECT_EQ(full.compare(0, kept.size() + 1, kept + " "), 0) << "the cut falls after a whole name";
    EXPECT_NE(icdProcess().featureFlags & 0x4000, 0u) << "the match marks the process";

    // The mark outlives the match: a context built later keeps names 1-18 and 78.
    ASSERT_TRUE(Build());
    ASSERT_TRUE(MakeCurrent());
    const std::string text = context()->extensionString;
    // The trailing space makes the search match the whole name and not the start of a longer one;
    // the absence checks below omit it and so rule out longer names too.
    EXPECT_NE(text.find("GL_ARB_window_pos "), std::string::npos);
    EXPECT_NE(text.find("GL_KVL_texture_env_combine3 "), std::string::npos);
    EXPECT_EQ(text.find("GL_EXT_abgr"), std::string::npos);
    EXPECT_EQ(text.find("WGL_EXT_swap_control"), std::string::npos);
}

}  // namespace
