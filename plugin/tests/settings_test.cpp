// The settings file beside the host's executable: defaults, the values read
// from it, the extension gates, the file the OK button writes, and host
// folders too long for the file's name.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/core/win32.h"
#include "platform/testing/test_machine.h"
#include "plugin/capabilities.h"
#include "plugin/extensions.h"
#include "plugin/settings.h"
#include "plugin/tests/fresh_drive.h"
#include "plugin/tests/plugin_fixture.h"

namespace {

// Checks how settings travel between the file and the process: defaults, number parsing, gating by
// extensions, and the order and content of what is written. The code runs in a test process with a
// chosen executable path, because the file's location follows from that path; no window or OpenGL
// context is needed. The extension flags are set by hand before each read, since ReadProfile
// applies the gates while reading. The table kAll ties each key to its variable, so whole sets of
// settings can be spoiled, filled and compared in loops.
constexpr const char* kHostImage = "C:\\3dsmax5\\3dsmax.exe";
constexpr const char* kSettingsFile = "C:\\3dsmax5\\hlxrogl.ini";

// A setting and where the process keeps it.
struct Setting {
    const char* key;
    int32_t* value;
};
// The order here is not that of the file. MultiTexture and TexCompositing have to stay last,
// because the read-back loop of the writing test leaves out the final two entries.
const Setting kAll[] = {
    {"Profile", &CapabilityTable[kCapProfile]},      {"SwapModel", &CapabilityTable[kCapSwapModel]},
    {"WireStrips", &CapabilityTable[kCapWireStrips]}, {"AALines", &gSettings.aaLines},
    {"Fog", &CapabilityTable[kCapFog]},              {"BkgSize", &CapabilityTable[kCapBkgSize]},
    {"TexSize", &CapabilityTable[kCapTexSize]},      {"TexLookup", &gSettings.texLookup},
    {"MMLookup", &gSettings.mmLookup},               {"TextureDepth", &gSettings.textureDepth},
    {"Dither", &CapabilityTable[kCapDither]},        {"BkgMatch", &gSettings.bkgMatch},
    {"TexMatch", &gSettings.texMatch},               {"MultiTexture", &CapabilityTable[kCapMultiTexture]},
    {"TexCompositing", &CapabilityTable[kCapTexCompositing]},
};

// Returns null for a key outside kAll, and the tests dereference the result at once, so look up
// only keys listed there.
int32_t* Find(const char* key) {
    for (const Setting& s : kAll)
        if (std::string(s.key) == key) return s.value;
    return nullptr;
}

// -77 is neither a default nor a value any test writes, so a setting that ReadProfile leaves alone
// stands out.
void Scramble() {
    for (const Setting& s : kAll) *s.value = -77;
}

std::string Value(const char* key, const char* file = kSettingsFile) {
    char text[64];
    GetPrivateProfileStringA("Settings", key, "<none>", text, sizeof text, file);
    return text;
}

// The keys of [Settings] in file order.
std::vector<std::string> Keys(const char* file = kSettingsFile) {
    // Asking with a null key returns all the names, each ended by a zero. For Fog and Dither the
    // length is 11: the names start at 0 and 4, and the loop stops at 11.
    char list[2048];
    const DWORD n = GetPrivateProfileStringA("Settings", nullptr, "", list, sizeof list, file);
    std::vector<std::string> keys;
    for (DWORD at = 0; at < n && list[at];) {
        keys.emplace_back(list + at);
        at += static_cast<DWORD>(keys.back().size()) + 1;
    }
    return keys;
}

class SettingsFile : public testing::Test {
protected:
    void SetUp() override {
        // Every gate starts closed; a test opens those it needs.
        gExtensions = {};
        gProcs = {};
    }
    // Members are destroyed in reverse order, so the process and the machine are gone before the
    // state guard and the drive.
    plugintest::FreshDrive drive_;
    plugintest::ProcessStateGuard state_;
    platform::testing::TestMachine machine_;
    platform::testing::TestProcess host_{kHostImage};
};

TEST_F(SettingsFile, NoFileGivesTheDefaults) {
    struct Case {
        bool multitexture, combine;
        int32_t multiTextureSetting, compositingSetting;
    };
    // Only the last two settings follow the extensions. Without a file they default to 1 when the
    // gate is open and to 0 when it is closed.
    const Case cases[] = {{true, true, 1, 1}, {false, false, 0, 0}};
    host_.run([&] {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.multitexture);
            gExtensions.multitexture = c.multitexture;
            gExtensions.envCombine4 = c.combine;
            // Spoiled again for each row, or the second could pass on values left by the first.
            Scramble();
            ReadProfile();
            const std::pair<const char*, int32_t> expected[] = {
                {"Profile", 2},      {"SwapModel", 0},   {"WireStrips", 1},   {"AALines", 0},
                {"Fog", 1},          {"BkgSize", 512},   {"TexSize", 256},    {"TexLookup", 0},
                {"MMLookup", 0},     {"TextureDepth", 0}, {"Dither", 0},      {"BkgMatch", 0},
                {"TexMatch", 0},     {"MultiTexture", c.multiTextureSetting},
                {"TexCompositing", c.compositingSetting},
            };
            for (const auto& [key, value] : expected) EXPECT_EQ(*Find(key), value) << key;
        }
        EXPECT_EQ(GetFileAttributesA(kSettingsFile), INVALID_FILE_ATTRIBUTES) << "reading made no file";
    });
}

// Leading digits count and the rest is dropped, so "128px" gives 128 and a word gives 0. Nothing
// is clamped, as -1 and 300 show. TexCompositing is reduced to on or off: 5 becomes 1 once a
// combine extension is there.
TEST_F(SettingsFile, ValuesAreReadAsPlainDecimalsAndGatedByTheirExtensions) {
    struct Case {
        const char* key;
        const char* text;
        bool multitexture, envAdd;
        int32_t value;
    };
    const Case cases[] = {
        {"BkgSize", "300", false, false, 300},  // kept as read; the dialog maps it
        {"Fog", "0", false, false, 0},
        {"Dither", "Ordered", false, false, 0},  // no number
        {"TexSize", "128px", false, false, 128},
        {"Profile", "-1", false, false, -1},
        {"MultiTexture", "1", false, false, 0},  // no GL_ARB_multitexture
        {"MultiTexture", "1", true, false, 1},
        {"MultiTexture", "0", true, false, 0},
        {"TexCompositing", "1", false, false, 0},
        {"TexCompositing", "5", false, true, 1},  // any combine extension will do
    };
    host_.run([&] {
        // Writing a profile string creates the file but not its folder.
        CreateDirectoryA("C:\\3dsmax5", nullptr);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.key) + "=" + c.text);
            ASSERT_TRUE(WritePrivateProfileStringA("Settings", c.key, c.text, kSettingsFile));
            gExtensions.multitexture = c.multitexture;
            gExtensions.envAdd = c.envAdd;
            ReadProfile();
            EXPECT_EQ(*Find(c.key), c.value);
            // A null value deletes the key, so the next row finds only its own setting in the
            // file.
            WritePrivateProfileStringA("Settings", c.key, nullptr, kSettingsFile);
        }
    });
}

TEST_F(SettingsFile, WritingPutsEveryKeyInOrderAndDropsTheOldSwapKeys) {
    host_.run([&] {
        CreateDirectoryA("C:\\3dsmax5", nullptr);
        WritePrivateProfileStringA("Settings", "DestructiveFullSwap", "1", kSettingsFile);
        WritePrivateProfileStringA("Settings", "DestructiveWinSwap", "1", kSettingsFile);
        int32_t n = 100;
        // Each setting gets its own number, 100 for Profile up to 114 for TexCompositing, so two
        // swapped keys would show.
        for (const Setting& s : kAll) *s.value = n++;
        // This entry and the next are written as TriStrips and DualPlanes. They are not in kAll,
        // so they are checked by hand.
        CapabilityTable[2] = 7;
        CapabilityTable[kCapBufferRegions] = 0;
        WriteProfile();
        const std::vector<std::string> order = {
            "Profile", "SwapModel", "TriStrips", "DualPlanes", "AALines",  "Fog",      "BkgSize",
            "TexSize", "TexLookup", "MMLookup",  "TextureDepth", "Dither", "WireStrips", "BkgMatch",
            "TexMatch", "MultiTexture", "TexCompositing",
        };
        // Comparing the full list also proves that the two old swap keys are gone, as an extra key
        // would break the equality.
        EXPECT_EQ(Keys(), order);
        EXPECT_EQ(Value("TriStrips"), "7");
        EXPECT_EQ(Value("DualPlanes"), "0");
        for (const Setting& s : kAll) EXPECT_EQ(Value(s.key), std::to_string(*s.value)) << s.key;
        // What was written reads back as it was.
        std::vector<int32_t> written;
        for (const Setting& s : kAll) written.push_back(*s.value);
        // The gated pair needs open gates and plain ones to come back unchanged: TexCompositing's
        // 114 would be read as 1.
        gExtensions.multitexture = 1;
        gExtensions.envAdd = 1;
        CapabilityTable[kCapMultiTexture] = 1;
        CapabilityTable[kCapTexCompositing] = 1;
        WriteProfile();
        Scramble();
        ReadProfile();
        // The + 2 leaves out the gated pair, whose values were replaced after the snapshot was
        // taken.
        for (size_t i = 0; i + 2 < std::size(kAll); ++i) EXPECT_EQ(*kAll[i].value, written[i]) << kAll[i].key;
        EXPECT_EQ(CapabilityTable[kCapMultiTexture], 1);
    });
}

// A host folder so long that the settings file's name does not fit in the
// path buffer: the file is neither read nor written, nor a cut name used.
TEST(SettingsFilePath, AFolderTooLongForTheFileLeavesTheDefaults) {
    plugintest::FreshDrive drive;
    plugintest::ProcessStateGuard state;
    platform::testing::TestMachine machine;
    struct Case {
        size_t folderLength;
        const char* image;  // the executable's name in that folder
    };
    // 3 + 242 + 6 = 251 characters of module path fit; the settings file's
    // 3 + 242 + 1 + 11 = 257 do not. With 250 the module path itself is cut.
    const Case cases[] = {{242, "a.exe"}, {250, "3dsmax.exe"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folderLength);
        const std::string folder = "C:\\" + std::string(c.folderLength, 'h');
        // The module path is fixed when a process starts, so each folder length gets a process of
        // its own.
        platform::testing::TestProcess host(folder + "\\" + c.image);
        host.run([&] {
            char path[kSettingsPathSize];
            EXPECT_FALSE(SettingsFilePath(path, sizeof path));
            const std::string file = folder + "\\hlxrogl.ini";
            // Only remembered here and asserted further down. If the file could not be planted,
            // finding the default would prove nothing.
            const bool placed = CreateDirectoryA(folder.c_str(), nullptr) &&
                                WritePrivateProfileStringA("Settings", "BkgSize", "128", file.c_str());
            Scramble();
            ReadProfile();
            EXPECT_EQ(CapabilityTable[kCapBkgSize], 512) << "the default, not the file's 128";
            EXPECT_EQ(CapabilityTable[kCapFog], 1);
            // Differs from both the planted 128 and the default 512, so a write could not pass
            // unnoticed.
            CapabilityTable[kCapBkgSize] = 1024;
            WriteProfile();
            ASSERT_TRUE(placed) << "the machine takes the full name";
            EXPECT_EQ(Value("BkgSize", file.c_str()), "128") << "the file was written";
            // WriteProfile puts out its whole set of keys, so a single key means that it left the
            // file alone.
            EXPECT_EQ(Keys(file.c_str()).size(), 1u);
            // The name as it would be if cut to fill the buffer, with one character kept for the
            // ending zero.
            const std::string cut = (folder + "\\hlxrogl.ini").substr(0, kSettingsPathSize - 1);
            EXPECT_EQ(GetFileAttributesA(cut.c_str()), INVALID_FILE_ATTRIBUTES) << "a cut name was used";
        });
    }
}

TEST(SettingsFilePath, SitsBesideTheHostExecutable) {
    plugintest::FreshDrive drive;
    platform::testing::TestMachine machine;
    platform::testing::TestProcess host(kHostImage);
    host.run([] {
        char path[kSettingsPathSize];
        // The folder is kept with its backslash and only the last part changes: 3dsmax.exe gives
        // way to hlxrogl.ini.
        ASSERT_TRUE(SettingsFilePath(path, sizeof path));
        EXPECT_STREQ(path, kSettingsFile);
    });
}

}  // namespace
