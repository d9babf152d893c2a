/*
 * Builds extension strings from hand-set inputs and checks which names appear, how they are
 * spaced, and how the short and capped forms are cut. Most tests start from one fully optioned
 * input, change a field or two, and build the text into a fixed buffer. They then compare the text
 * itself or split it into a set of names. The last test queries strings through a bare context,
 * which needs its string storage attached and filled before the first query.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <sstream>
#include <string>

#include "opengl/core/errors.h"
#include "opengl/core/get_string.h"
#include "opengl/core/tests/core_fixture.h"
#include "opengl/hw/begin_end.h"

namespace {

// Value-initialising first leaves optCurvexMode and shortString off. Tests then change single
// fields, so a difference in the result can be put down to that field.
ExtensionInputs AllOptions(uint32_t generation) {
    ExtensionInputs in{};
    in.generation = generation;
    in.maxTextureUnits = 4;
    in.optMultitexture = in.optPointParameters = in.optTextureCompression = 1;
    in.optFragmentProgram = 1;
    return in;
}

std::string Build(const ExtensionInputs& in) {
    char out[kExtensionStringBytes];
    gcBuildExtensionString(in, out);
    return out;
}

// Splitting at whitespace compares whole names. A substring search for GL_ARB_shadow would also
// hit GL_ARB_shadow_ambient. The set folds duplicates, so count() is 0 or 1.
std::set<std::string> Names(const std::string& text) {
    std::set<std::string> names;
    std::istringstream words(text);
    for (std::string w; words >> w;) names.insert(w);
    return names;
}

}  // namespace

TEST(ExtensionString, GatesByGeneration) {
    struct Row { uint32_t gen; const char* name; bool present; };
    // The gates work in both directions: GL_ARB_vertex_program is missing at generation 1 and
    // there at 3, while GL_KVL_texture_env_combine3 is there at 1 and gone at 4.
    constexpr Row kRows[] = {
        {1, "GL_ARB_vertex_program", false},   {1, "GL_EXT_vertex_shader", false},
        {1, "GL_KVL_element_array", false},    {1, "GL_EXT_blend_color", false},
        {1, "GL_EXT_blend_func_separate", false}, {1, "GL_EXT_blend_minmax", false},
        {1, "GL_EXT_blend_subtract", false},   {1, "GL_ARB_multisample", false},
        {1, "GL_KVLX_texture_env_combine3", true}, {1, "GL_KVL_texture_env_combine3", true},
        {3, "GL_ARB_vertex_program", true},    {3, "GL_ARB_multisample", true},
        {4, "GL_EXT_texture_lod_bias", false}, {4, "GL_KVLX_texture_env_route", false},
        {4, "GL_KVL_texture_env_combine3", false}, {4, "GL_EXT_vertex_shader", true},
    };
    for (const Row& r : kRows) {
        SCOPED_TRACE(testing::Message() << "gen " << r.gen << " " << r.name);
        EXPECT_EQ(Names(Build(AllOptions(r.gen))).count(r.name), r.present ? 1u : 0u);
    }
}

TEST(ExtensionString, OptionGates) {
    ExtensionInputs in = AllOptions(2);
    in.optTextureCompression = 0;
    auto names = Names(Build(in));
    EXPECT_FALSE(names.count("GL_ARB_texture_compression"));
    EXPECT_FALSE(names.count("GL_EXT_texture_compression_s3tc"));
    EXPECT_FALSE(names.count("GL_KVL_pn_triangles"));

    // GL_KVL_pn_triangles needs both the mode and a generation above 1. The same input gives it at
    // generation 2 and loses it when only the generation drops to 1.
    in.optCurvexMode = 1;
    EXPECT_TRUE(Names(Build(in)).count("GL_KVL_pn_triangles"));
    in.generation = 1;
    EXPECT_FALSE(Names(Build(in)).count("GL_KVL_pn_triangles"));
}

TEST(ExtensionString, EveryNameEndsWithOneSpaceAndFits) {
    for (uint32_t gen = 0; gen <= 4; ++gen) {
        std::string text = Build(AllOptions(gen));
        SCOPED_TRACE(gen);
        // Strictly less, because the terminating zero needs a byte of the buffer too.
        EXPECT_LT(text.size(), kExtensionStringBytes);
        // Fatal on failure, since back() and front() have no meaning on an empty string.
        ASSERT_FALSE(text.empty());
        EXPECT_EQ(text.back(), ' ');
        EXPECT_EQ(text.find("  "), std::string::npos);
        EXPECT_NE(text.front(), ' ');
    }
}

TEST(ExtensionString, ShortStringKeepsNamesOneToEighteenAndTheLast) {
    ExtensionInputs in = AllOptions(3);
    in.shortString = true;
    // The whole text is compared, so order and the trailing space count as well as the choice of
    // names.
    EXPECT_EQ(Build(in),
              "GL_ARB_depth_texture GL_ARB_multitexture GL_ARB_point_parameters GL_ARB_shadow "
              "GL_ARB_shadow_ambient GL_ARB_texture_border_clamp GL_ARB_texture_compression "
              "GL_ARB_texture_cube_map GL_ARB_texture_env_add GL_ARB_texture_env_combine "
              "GL_ARB_texture_env_crossbar GL_ARB_texture_env_dot3 "
              "GL_ARB_texture_mirrored_repeat GL_ARB_transpose_matrix GL_ARB_vertex_blend "
              "GL_ARB_vertex_program GL_ARB_window_pos GL_S3_s3tc GL_KVL_texture_env_combine3 ");
}

TEST(ExtensionString, CapCutsAtTheLastWholeName) {
    char text[kExtensionStringBytes];
    gcBuildExtensionString(AllOptions(3), text);
    gcCapExtensionString(text, 265);
    std::string s = text;
    EXPECT_LT(s.size(), 265u);
    // With fewer than four characters, size() - 4 below would wrap round to a huge position.
    ASSERT_GE(s.size(), 4u);
    EXPECT_EQ(s.substr(s.size() - 4), " ...");
    // What precedes the mark is a whole list of names.
    std::string full;
    {
        char all[kExtensionStringBytes];
        gcBuildExtensionString(AllOptions(3), all);
        full = all;
    }
    EXPECT_EQ(full.compare(0, s.size() - 4, s, 0, s.size() - 4), 0);
    // In the full list a space follows the kept part, so the cut fell at the end of a name; a cut
    // inside one would find a letter or underscore here.
    EXPECT_EQ(full[s.size() - 4], ' ');
}

TEST(GetString, ReturnsTheContextStringsAndRejectsOtherNames) {
    BareContext ctx;
    char renderer[128], version[128];
    ctx->rendererString = renderer;
    ctx->versionString = version;
    gcWritePlaceholderStrings(ctx.get());
    // Set by hand, so the query is seen to return the context's own text and not a freshly built
    // list.
    std::strcpy(ctx->extensionString, "GL_EXT_abgr ");

    EXPECT_STREQ(reinterpret_cast<const char*>(gcGetString(GL_VENDOR)), "Generic");
    EXPECT_STREQ(reinterpret_cast<const char*>(gcGetString(GL_RENDERER)), "Generic");
    EXPECT_STREQ(reinterpret_cast<const char*>(gcGetString(GL_VERSION)), "1.1.3 Generic");
    EXPECT_STREQ(reinterpret_cast<const char*>(gcGetString(GL_EXTENSIONS)), "GL_EXT_abgr ");

    EXPECT_EQ(gcGetString(0x1234), nullptr);
    EXPECT_EQ(gcGetError(), GL_INVALID_ENUM);
    // Reading an error clears it. The code read at the end can therefore come only from the query
    // made between hwBegin and hwEnd.
    EXPECT_EQ(gcGetError(), 0u);

    hwBegin(GL_POINTS);
    EXPECT_EQ(gcGetString(GL_EXTENSIONS), nullptr);
    hwEnd();
    EXPECT_EQ(gcGetError(), GL_INVALID_OPERATION);
}
