/*
 * Checks driver options at two levels: a process-wide table of defaults, read through the exported
 * query functions, and the option words worked out for one context. The table can be adjusted once
 * to suit the board, and contexts set up afterwards start from the adjusted defaults. Registry
 * values under the OpenGL key and its Private subkey then override those defaults for the context.
 * The fake display driver supplies the capabilities and the registry path, so the tests set its
 * answers and the registry content before asking for options.
 */
#include <gtest/gtest.h>

#include <thread>

#include "opengl/shell/adapter.h"
#include "opengl/shell/device.h"
#include "opengl/shell/tests/shell_fixture.h"
#include "platform/registry/registry.h"

extern "C" {
// Returns 1 and writes the value when the name is known. Otherwise it returns 0 and leaves the
// output as it was.
DWORD kvlQD(const char* name, DWORD* out);
// No length is passed, so the caller must provide a buffer large enough for the text; the test
// below uses 261 bytes.
DWORD kvlQDS(const char* name, char* out);
DWORD kvlPPHSN();
DWORD kvlPS(DWORD argument);
}

namespace {

using hlxtest::EscapeCall;
using hlxtest::ShellTest;

class OptionExports : public ShellTest {};

TEST_F(OptionExports, AnswerTableDefaultsByExactName) {
    ASSERT_TRUE(attach());
    DWORD out = 0xAAAA;
    EXPECT_EQ(kvlQD("OGLFastTrilinear", &out), 1u);
    EXPECT_EQ(out, 23u);
    // The marker is restored so that the failed lookup can be seen to write nothing. Only the
    // letter case differs from the name that was just found.
    out = 0xAAAA;
    EXPECT_EQ(kvlQD("oglfasttrilinear", &out), 0u);
    EXPECT_EQ(out, 0xAAAAu);
    EXPECT_EQ(kvlQD("NoSuchOption", &out), 0u);
    EXPECT_EQ(kvlQD(nullptr, &out), 0u);
    EXPECT_EQ(kvlQD("OGLFastTrilinear", nullptr), 0u);
    EXPECT_EQ(kvlQD("DRM_flags", &out), 1u);
    EXPECT_EQ(out, 0xFFFFFFFFu);
    EXPECT_EQ(kvlPPHSN(), 1u);
    EXPECT_EQ(kvlPS(7), 0u);
    char text[261] = "untouched";
    EXPECT_EQ(kvlQDS(optname::kLodBiasText, text), 1u);
    EXPECT_STREQ(text, "1.00");
    EXPECT_EQ(kvlQDS(optname::kPacketFile, text), 1u);
    EXPECT_STREQ(text, "C:\\packet.txt");
    // The name exists but holds a number, so the text query reports it as not found.
    EXPECT_EQ(kvlQDS("OGLFastTrilinear", text), 0u);
}

// The per-board adjustment runs before the first answer, with no context yet.
TEST_F(OptionExports, BoardAdjustmentFollowsTheSecondQueue) {
    struct Case {
        uint32_t capsFlags;
        DWORD sharedBackZ;
    };
    // The two rows differ only in the kCapSecondQueue bit, so the shared back Z default must
    // follow that bit alone.
    const Case cases[] = {{0x1800080 | kCapSecondQueue, 1}, {0x1800080, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.capsFlags);
        // Each case needs a fresh table; otherwise the 1 set for the first case could still be
        // there in the second.
        icdResetOptionTable();
        fake().caps.flags = c.capsFlags;
        ASSERT_TRUE(attach());
        DWORD out = 0xAAAA;
        EXPECT_EQ(kvlQD("OGLEnableSharedBackZ", &out), 1u);
        EXPECT_EQ(out, c.sharedBackZ);
        EXPECT_TRUE(icdBoardDefaultsApplied());
        ASSERT_TRUE(detach());
    }
}

// A thread that cannot get an owner id answers the unadjusted table.
TEST_F(OptionExports, ThreadWithoutOwnerIdSkipsTheAdjustment) {
    ASSERT_TRUE(attach());
    // Only the thread id operation is answered with 0; nullopt leaves the other lock operations to
    // the fake's usual handling. It is installed after attach, so attach itself runs with normal
    // answers.
    fake().setOverride(kGlCmdLockRegistration, [](const EscapeCall& c, void*, int) -> std::optional<int> {
        if (c.operation == kLockOpThreadId) return 0;
        return std::nullopt;
    });
    // A new thread has to obtain its own id and meets the refusal. Its query still succeeds, but
    // returns the plain default of 0.
    std::thread t([] {
        DWORD out = 0xAAAA;
        EXPECT_EQ(kvlQD("OGLEnableSharedBackZ", &out), 1u);
        EXPECT_EQ(out, 0u);
    });
    // The join must come before the flag is read, so that the query has finished by then.
    t.join();
    EXPECT_FALSE(icdBoardDefaultsApplied());
}

TEST_F(OptionExports, DeviceKeyComesFromTheDisplayLayer) {
    HDC dc = GetDC(0);
    char path[1300];
    icdQueryDeviceKeyPath(dc, path, sizeof(path));
    EXPECT_EQ(std::string(path), fake().registryPath);
    // The version is asked for first, and the path only after it, so the order of the two calls is
    // part of the check.
    auto calls = fake().calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].function, kDlAdapterGetVersion);
    EXPECT_EQ(calls[0].outputSize, 8);
    EXPECT_EQ(calls[1].function, kDlAdapterGetRegistryPath);
    EXPECT_EQ(calls[1].outputSize, 1288);

    // With this version the result must be an empty string. The buffer still holds the path from
    // the first query, so a call that wrote nothing would fail here.
    fake().adapterVersion = 0x00010006;
    icdQueryDeviceKeyPath(dc, path, sizeof(path));
    EXPECT_STREQ(path, "");
    ReleaseDC(0, dc);
}

// One context's option words for a given registry content.
struct RegValue {
    // True stores the value under the Private subkey, false directly under the OpenGL key.
    bool privateKey;
    const char* name;
    // Signed so that a row can hold -5, which is stored as the DWORD 0xFFFFFFFB. Ignored when text
    // is set.
    int32_t dword;
    const char* text;  // REG_SZ when set
};
struct WordCase {
    const char* what;
    std::vector<RegValue> values;
    // A table row sets either word or floatWord and leaves the other null; the loop uses word
    // whenever it is set.
    int32_t ContextOptions::*word;
    float ContextOptions::*floatWord;
    double expected;
    bool registered = false;
    uint32_t ringKind = 0;
};

class ContextOptionWords : public ShellTest {
protected:
    // Writes the row's values to the registry, runs the option code against a bare device record
    // and returns the resulting words. The two key paths are checked on the way, for every row.
    ContextOptions apply(const WordCase& c) {
        // Removes the values of the previous row, which would otherwise carry over into this one.
        platform::RegistryDeleteTree(HKEY_LOCAL_MACHINE, glKey());
        for (const RegValue& v : c.values) {
            std::string key = v.privateKey ? glKey() + "\\Private" : glKey();
            if (v.text)
                platform::RegistrySetString(HKEY_LOCAL_MACHINE, key, v.name, v.text);
            else
                platform::RegistrySetDword(HKEY_LOCAL_MACHINE, key, v.name, static_cast<DWORD>(v.dword));
        }
        // Everything but the registration flag and the ring kind stays zero, so those two are the
        // only device inputs a row can vary.
        DeviceRecord device{};
        device.areasRegistered = c.registered ? 1 : 0;
        device.caps.ringKind = c.ringKind;
        HDC dc = GetDC(0);
        ContextOptionSource source{0, dc, &device, 0x6B21};
        ContextKeyPaths paths{};
        ContextOptions words{};
        icdApplyContextOptions(source, &paths, &words);
        ReleaseDC(0, dc);
        EXPECT_EQ(std::string(paths.openGLKeyPath), glKey());
        EXPECT_EQ(std::string(paths.privateKeyPath), glKey() + "\\Private");
        return words;
    }
    std::string glKey() { return fake().registryPath + "\\OpenGL"; }
};

TEST_F(ContextOptionWords, FollowTheRegistryRules) {
    using O = ContextOptions;
    // Rows with no values show the defaults. Fast trilinear is held to 0 through 31, so 40 gives
    // 31 and -5 gives 0. The LOD text is a factor whose base-2 logarithm is the bias: "1.41" gives
    // about 0.496, "2.00" gives 1.0 and the default "1.00" gives 0. A private value wins over a
    // public one, and switching device overrides off drops the public values but keeps the private
    // text. Automatic ring mode gives 3 only when the device is registered and also has the ring
    // kind 0x98000256.
    const WordCase cases[] = {
        {"fast trilinear default", {}, &O::fastTrilinearLevel, nullptr, 23},
        {"fast trilinear clamped high", {{true, optname::kFastTrilinear, 40, nullptr}}, &O::fastTrilinearLevel, nullptr, 31},
        {"fast trilinear clamped low", {{true, optname::kFastTrilinear, -5, nullptr}}, &O::fastTrilinearLevel, nullptr, 0},
        {"quality profile", {{false, "OGLPerfSet", 0, nullptr}}, &O::fastTrilinearLevel, nullptr, 0},
        {"quality keeps 32-bit textures", {{false, "OGLPerfSet", 0, nullptr}}, &O::keepTextures32, nullptr, 1},
        {"performance converts", {}, &O::keepTextures32, nullptr, 0},
        {"lod default", {}, nullptr, &O::lodBias, 0.0},
        {"lod text", {{true, optname::kLodBiasText, 0, "1.41"}}, nullptr, &O::lodBias, 0.5},
        {"lod index clamped", {{false, "OGLLODBias", 9, nullptr}}, nullptr, &O::lodBias, 1.0},
        {"lod index with texture opt", {{false, "OGLLODBias", 9, nullptr}, {false, "OGLTextureOpt", 1, nullptr}},
         nullptr, &O::lodBias, 0.0},
        {"overrides off ignores public",
         {{true, optname::kDeviceOverridesOff, 1, nullptr}, {false, "OGLLODBias", 6, nullptr}}, nullptr, &O::lodBias, 0.0},
        {"overrides off keeps private text",
         {{true, optname::kDeviceOverridesOff, 1, nullptr}, {true, optname::kLodBiasText, 0, "2.00"}}, nullptr,
         &O::lodBias, 1.0},
        {"texture opt 0 keeps 32-bit", {{false, "OGLTextureOpt", 0, nullptr}}, &O::keepTextures32, nullptr, 1},
        {"texture opt 3 auto-compresses alpha", {{false, "OGLTextureOpt", 3, nullptr}}, &O::textureAutoCompressAlpha,
         nullptr, 1},
        {"compression switch", {{false, "OGLEnableTextureCompression", 0, nullptr}}, &O::optTextureCompression, nullptr, 0},
        {"private compression override",
         {{false, "OGLEnableTextureCompression", 0, nullptr}, {true, optname::kTextureCompression, 1, nullptr}},
         &O::optTextureCompression, nullptr, 1},
        {"fast paths off drops the vertex path", {{true, optname::kFastPathsOff, 1, nullptr}}, &O::hwVertexPathEnabled,
         nullptr, 0},
        {"anisotropy", {{false, "OGLMaxAnisotropy", 4, nullptr}}, nullptr, &O::maxAnisotropy, 4.0},
        {"anisotropy enabled", {{false, "OGLMaxAnisotropy", 4, nullptr}}, &O::anisotropyEnabled, nullptr, 1},
        {"curvex from the OpenGL key", {{false, "OGLCurvexMode", 1, nullptr}}, &O::optCurvexMode, nullptr, 1},
        {"ring off when unregistered", {}, &O::ringMode, nullptr, 0, false, 0x98000256},
        {"ring automatic when registered", {}, &O::ringMode, nullptr, 3, true, 0x98000256},
        {"ring automatic other device", {}, &O::ringMode, nullptr, 0, true, 0x12345678},
        {"ring forced", {{true, "DRM_flags", 1, nullptr}}, &O::ringMode, nullptr, 1, true, 0},
        {"sub-pixel precision", {{false, "OGLSubPixelPrecision", 2, nullptr}}, &O::subPixelPrecision, nullptr, 0},
        {"dual chip disabled", {{false, "OGLDisableDualChipMode", 1, nullptr}}, &O::dualChipAllowed, nullptr, 0},
        {"a wrong type is no value", {{true, optname::kFastTrilinear, 0, "7"}}, &O::fastTrilinearLevel, nullptr, 23},
    };
    for (const WordCase& c : cases) {
        SCOPED_TRACE(c.what);
        ContextOptions words = apply(c);
        if (c.word)
            EXPECT_EQ(words.*(c.word), static_cast<int32_t>(c.expected));
        else
            EXPECT_NEAR(words.*(c.floatWord), c.expected, 0.01);
    }
}

TEST_F(ContextOptionWords, FixedDefaultsWithoutAnyKey) {
    // Both member pointers can be null because apply never reads them; the words are checked
    // directly below.
    ContextOptions w = apply(WordCase{"none", {}, nullptr, nullptr, 0});
    EXPECT_EQ(w.cpuSse2Allowed, 1);
    EXPECT_EQ(w.hwVertexPathEnabled, 1);
    EXPECT_EQ(w.emissionTrio[0], 1);
    EXPECT_EQ(w.emissionTrio[1], 0);
    EXPECT_EQ(w.emissionTrio[2], 1);
    EXPECT_EQ(w.dualChipAllowed, 1);
    EXPECT_EQ(w.subPixelPrecision, 1);
    EXPECT_EQ(w.alphaDither, 1);
    EXPECT_EQ(w.textureAutoCompress, 1);
    EXPECT_EQ(w.optTextureCompression, 1);
    EXPECT_EQ(w.optMultitexture, 1);
    EXPECT_EQ(w.deviceOverridesOff, 0);
}

TEST_F(ContextOptionWords, BoardDefaultsReachNewContexts) {
    AdapterDescription d{};
    d.serviceCapable = 1;
    d.generation = 2;
    d.deviceIdentity = 0x4B51;
    // Must run before apply, since a context picks up the table's defaults at the time its words
    // are worked out.
    icdApplyBoardDefaults(&d);
    ContextOptions w = apply(WordCase{"none", {}, nullptr, nullptr, 0});
    EXPECT_EQ(w.keepTextures32, 1) << "32-to-16 conversion off on capable boards";
    EXPECT_EQ(w.bufferRegionsEnabled, 1);
    EXPECT_EQ(w.textureAgpAllowed, 0);
    EXPECT_EQ(w.gen3ValidationWords[0], 0);
    EXPECT_EQ(w.optCurvexMode, 1) << "generation 2 outside the listed boards";
    d.deviceIdentity = 0x4B61;
    icdApplyBoardDefaults(&d);
    // Reads the table's current default into the field, replacing the word apply left there, so
    // the next check sees the table after the second call.
    EXPECT_EQ(icdOptionDefault("OGLCurvexMode", &w.optCurvexMode), true);
    EXPECT_EQ(w.optCurvexMode, 1) << "the adjustment runs once per process";
}

}  // namespace
