// Registry options as a whole context sees them: the CPU words that narrow
// the detected features, and the options and capabilities that shape
// GL_EXTENSIONS.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "opengl/core/cpu_features.h"
#include "opengl/shell/options.h"
#include "opengl/shell/tests/context_fixture.h"
#include "platform/core/cpu.h"
#include "platform/registry/registry.h"

namespace {

using hlxtest::ContextTest;

// The three registry keys nest: the device key from the fake service, its OpenGL subkey for the
// public options, and Private below that for the driver's own switches.
class ContextOptionsTest : public ContextTest {
protected:
    std::string deviceKey() { return fake().registryPath; }
    std::string glKey() { return deviceKey() + "\\OpenGL"; }
    std::string privateKey() { return glKey() + "\\Private"; }
    // Sets the id in both places the fake reports it. Call it before extensions(), because the
    // drawable whose adapter generation the tests check is created there.
    void useChip(uint16_t deviceId) {
        fake().deviceId = deviceId;
        fake().caps.deviceIdentity = deviceId;
    }
    // The extension string of a freshly built context made current.
    std::string extensions() {
        // On failure this records a test failure and returns an empty string, so the caller keeps
        // running. On success the context stays current, and a test that wants a second string
        // must first lose and destroy it.
        if (!Build() || !MakeCurrent()) {
            ADD_FAILURE() << "no current context";
            return {};
        }
        return context()->extensionString;
    }
};

// The space put before the text lets the first name match, and the one after the name stops a
// prefix from matching: GL_EXT_blend_func is not found in "GL_EXT_blend_func_separate ".
bool Lists(const std::string& text, const std::string& name) {
    return (" " + text).find(" " + name + " ") != std::string::npos;
}

// A name counts only when a space ends it, so "A B " gives A and B while "A B" gives A alone. Two
// spaces in a row would give an empty name.
std::vector<std::string> Names(const std::string& text) {
    std::vector<std::string> names;
    size_t start = 0;
    for (size_t space; (space = text.find(' ', start)) != std::string::npos; start = space + 1)
        names.push_back(text.substr(start, space - start));
    return names;
}

// One row per registry setting of the CPU words, on a processor with SSE2.
struct CpuCase {
    const char* what;
    const char* name;  // private option set to 0, or null
    uint32_t present, absent;
};
// Turning SSE off takes SSE2 with it, as the last row expects, while turning SSE2 off leaves SSE
// in place.
const CpuCase kCpuCases[] = {
    {"no options", nullptr, kCpuSse | kCpuSse2, 0},
    {"SSE2 not allowed", optname::kCpuSse2, kCpuSse, kCpuSse2},
    {"SSE not allowed", optname::kCpuSse, 0, kCpuSse | kCpuSse2},
};

TEST_F(ContextOptionsTest, CpuWordsNarrowTheDetectedFeatures) {
    platform::ScopedCpuScript cpu(platform::CpuPreset::IntelSse2);
    for (const CpuCase& c : kCpuCases) {
        SCOPED_TRACE(c.what);
        hlxtest::ResetCpuProbe();
        // Clears the private key so that the 0 written for one row does not carry over into the
        // next.
        platform::RegistryDeleteTree(HKEY_LOCAL_MACHINE, privateKey());
        if (c.name) platform::RegistrySetDword(HKEY_LOCAL_MACHINE, privateKey(), c.name, 0);
        ASSERT_TRUE(Build());
        EXPECT_EQ(context()->cpuFeatures & c.present, c.present);
        EXPECT_EQ(context()->cpuFeatures & c.absent, 0u);
        ASSERT_TRUE(icdDestroyBackendContext(&record_));
    }
    hlxtest::ResetCpuProbe();
}

TEST_F(ContextOptionsTest, FirstGenerationLacksTheNewerChipsNames) {
    useChip(0x4C40);
    const std::string text = extensions();
    // Proves that the chip id led to the first generation; without it the missing names below
    // could have another cause.
    ASSERT_EQ(context()->drawable->adapter.generation, 1);
    for (const char* name : {"GL_ARB_vertex_program", "GL_EXT_vertex_shader", "GL_KVL_element_array",
                             "GL_EXT_blend_color", "GL_EXT_blend_func_separate", "GL_EXT_blend_minmax",
                             "GL_EXT_blend_subtract", "GL_ARB_depth_texture", "GL_ARB_multisample"})
        EXPECT_FALSE(Lists(text, name)) << name;
    for (const char* name : {"GL_KVLX_texture_env_combine3", "GL_KVL_texture_env_combine3", "GL_ARB_multitexture"})
        EXPECT_TRUE(Lists(text, name)) << name;
}

TEST_F(ContextOptionsTest, ShortStringCapabilityKeepsOnlyTheFirstBlockAndTheLastName) {
    // The fixture has already attached, so the capability is written between a detach and a new
    // attach. The options under the OpenGL key need no such step, only a context built after the
    // write.
    ASSERT_TRUE(detach());
    platform::RegistrySetDword(HKEY_LOCAL_MACHINE, deviceKey(), "Capabilities", 0x4000);
    ASSERT_TRUE(attach());
    const std::string text = extensions();
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), ' ');
    EXPECT_EQ(text.find("  "), std::string::npos) << "one space after each name";
    EXPECT_LT(text.size(), 2048u);
    const std::vector<std::string> names = Names(text);
    ASSERT_FALSE(names.empty());
    EXPECT_EQ(names.back(), "GL_KVL_texture_env_combine3");
    for (const std::string& name : names) {
        // rfind with position 0 can match only at the start, so this is a prefix test.
        EXPECT_TRUE(name.rfind("GL_ARB_", 0) == 0 || name == "GL_S3_s3tc" || name == "GL_KVL_texture_env_combine3")
            << name << " belongs to the dropped block";
    }
    EXPECT_TRUE(Lists(text, "GL_ARB_window_pos"));
}

TEST_F(ContextOptionsTest, FullStringHasOneSpaceAfterEachNameAndFits) {
    const std::string text = extensions();
    EXPECT_LT(text.size(), 2048u);
    EXPECT_EQ(text.back(), ' ');
    EXPECT_EQ(text.find("  "), std::string::npos);
    EXPECT_TRUE(Lists(text, "WGL_EXT_swap_control"));
}

TEST_F(ContextOptionsTest, TextureCompressionOptionRemovesItsNamesUnlessOverridesAreOff) {
    platform::RegistrySetDword(HKEY_LOCAL_MACHINE, glKey(), "OGLEnableTextureCompression", 0);
    std::string text = extensions();
    EXPECT_FALSE(Lists(text, "GL_ARB_texture_compression"));
    EXPECT_FALSE(Lists(text, "GL_EXT_texture_compression_s3tc"));
    // The context must stop being current before it is destroyed, and clearing current_ keeps
    // TearDown from losing it a second time. The drawable stays in the record and serves the next
    // context.
    context()->procs.loseCurrentProc(context(), false);
    current_ = false;
    ASSERT_TRUE(icdDestroyBackendContext(&record_));

    // The private switch makes the driver ignore the public value.
    platform::RegistrySetDword(HKEY_LOCAL_MACHINE, privateKey(), optname::kDeviceOverridesOff, 1);
    text = extensions();
    EXPECT_TRUE(Lists(text, "GL_ARB_texture_compression"));
    EXPECT_TRUE(Lists(text, "GL_EXT_texture_compression_s3tc"));
}

TEST_F(ContextOptionsTest, CurvexModeOneAddsPnTrianglesOnTheSecondGeneration) {
    // Set once, ahead of the loop, because the drawable made in the first pass is used again in
    // the second.
    useChip(0x4B51);
    for (int32_t mode : {0, 1}) {
        SCOPED_TRACE(mode);
        platform::RegistrySetDword(HKEY_LOCAL_MACHINE, glKey(), "OGLCurvexMode", static_cast<DWORD>(mode));
        const std::string text = extensions();
        ASSERT_EQ(context()->drawable->adapter.generation, 2);
        EXPECT_EQ(Lists(text, "GL_KVL_pn_triangles"), mode == 1);
        // Each pass needs a newly built context, since the mode is written before the build and
        // the string is read from the result.
        context()->procs.loseCurrentProc(context(), false);
        current_ = false;
        ASSERT_TRUE(icdDestroyBackendContext(&record_));
    }
}

}  // namespace
