// The settings file: the keys in their table order, read with their
// defaults and written back by the dialog's OK.
#include "plugin/settings.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/kernel/module.h"
#include "platform/kernel/profile.h"
#include "plugin/capabilities.h"
#include "plugin/extensions.h"

namespace {

// Where a setting's default comes from: a fixed text, or "%d" of whether the
// driver has the extension the setting needs (and then the setting holds
// only with it).
enum class Needs { kNothing, kMultitexture, kCombine };

struct SettingRow {
    const char* key;
    const char* defaultText;
    int32_t* value;
    Needs needs;
};

// In the order they are read.
const SettingRow kSettings[] = {
    {"Profile", "2", &CapabilityTable[kCapProfile], Needs::kNothing},
    {"SwapModel", "0", &CapabilityTable[kCapSwapModel], Needs::kNothing},
    {"WireStrips", "1", &CapabilityTable[kCapWireStrips], Needs::kNothing},
    {"AALines", "0", &gSettings.aaLines, Needs::kNothing},
    {"Fog", "1", &CapabilityTable[kCapFog], Needs::kNothing},
    {"BkgSize", "512", &CapabilityTable[kCapBkgSize], Needs::kNothing},
    {"TexSize", "256", &CapabilityTable[kCapTexSize], Needs::kNothing},
    {"TexLookup", "0", &gSettings.texLookup, Needs::kNothing},
    {"MMLookup", "0", &gSettings.mmLookup, Needs::kNothing},
    {"TextureDepth", "0", &gSettings.textureDepth, Needs::kNothing},
    {"Dither", "0", &CapabilityTable[kCapDither], Needs::kNothing},
    {"BkgMatch", "0", &gSettings.bkgMatch, Needs::kNothing},
    {"TexMatch", "0", &gSettings.texMatch, Needs::kNothing},
    {"MultiTexture", nullptr, &CapabilityTable[kCapMultiTexture], Needs::kMultitexture},
    {"TexCompositing", nullptr, &CapabilityTable[kCapTexCompositing], Needs::kCombine},
};

// Written in this order; a null value deletes the key.
struct WrittenRow {
    const char* key;
    const int32_t* value;
};
const WrittenRow kWritten[] = {
    {"Profile", &CapabilityTable[kCapProfile]},
    {"SwapModel", &CapabilityTable[kCapSwapModel]},
    {"DestructiveFullSwap", nullptr},
    {"DestructiveWinSwap", nullptr},
    {"TriStrips", &CapabilityTable[2]},
    {"DualPlanes", &CapabilityTable[kCapBufferRegions]},
    {"AALines", &gSettings.aaLines},
    {"Fog", &CapabilityTable[kCapFog]},
    {"BkgSize", &CapabilityTable[kCapBkgSize]},
    {"TexSize", &CapabilityTable[kCapTexSize]},
    {"TexLookup", &gSettings.texLookup},
    {"MMLookup", &gSettings.mmLookup},
    {"TextureDepth", &gSettings.textureDepth},
    {"Dither", &CapabilityTable[kCapDither]},
    {"WireStrips", &CapabilityTable[kCapWireStrips]},
    {"BkgMatch", &gSettings.bkgMatch},
    {"TexMatch", &gSettings.texMatch},
    {"MultiTexture", &CapabilityTable[kCapMultiTexture]},
    {"TexCompositing", &CapabilityTable[kCapTexCompositing]},
};

constexpr DWORD kReadBufferSize = 128;

bool ExtensionPresent(Needs needs) {
    switch (needs) {
    case Needs::kMultitexture: return gExtensions.multitexture != 0;
    case Needs::kCombine: return gExtensions.envAdd || gExtensions.envCombine || gExtensions.envCombine4;
    case Needs::kNothing: break;
    }
    return true;
}

// Plain decimal: an optional sign and the digits up to the first other
// character; text that is no number is 0. Values past 32 bits saturate.
int32_t DecimalValue(const char* text) {
    errno = 0;
    const long long v = std::strtoll(text, nullptr, 10);
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(v);
}

void ReadSetting(const SettingRow& row, const char* path) {
    char defaultText[16];
    const bool present = ExtensionPresent(row.needs);
    if (row.defaultText)
        std::snprintf(defaultText, sizeof defaultText, "%s", row.defaultText);
    else
        std::snprintf(defaultText, sizeof defaultText, "%d", present ? 1 : 0);
    char text[kReadBufferSize];
    if (path)
        GetPrivateProfileStringA(kSettingsSection, row.key, defaultText, text, sizeof text, path);
    else
        std::snprintf(text, sizeof text, "%s", defaultText);
    const int32_t value = DecimalValue(text);
    *row.value = row.needs == Needs::kNothing ? value : (present && value != 0 ? 1 : 0);
}

}  // namespace

bool SettingsFilePath(char* path, size_t size) {
    if (!path || size == 0) return false;
    char module[kSettingsPathSize];
    const DWORD length = GetModuleFileNameA(0, module, sizeof module);
    // A path that filled the buffer was cut: its folder is not known.
    if (length == 0 || length >= sizeof module) return false;
    const char* slash = std::strrchr(module, '\\');
    const size_t folder = slash ? static_cast<size_t>(slash - module) + 1 : 0;
    const size_t name = std::strlen(kSettingsFileName);
    if (folder + name + 1 > size) return false;
    std::memcpy(path, module, folder);
    std::memcpy(path + folder, kSettingsFileName, name + 1);
    return true;
}

void ReadProfile() {
    char path[kSettingsPathSize];
    const bool found = SettingsFilePath(path, sizeof path);
    for (const SettingRow& row : kSettings) ReadSetting(row, found ? path : nullptr);
}

void WriteProfile() {
    char path[kSettingsPathSize];
    if (!SettingsFilePath(path, sizeof path)) return;
    for (const WrittenRow& row : kWritten) {
        char text[16];
        if (row.value) std::snprintf(text, sizeof text, "%d", *row.value);
        // A failed write is ignored: the settings stay changed in memory.
        WritePrivateProfileStringA(kSettingsSection, row.key, row.value ? text : nullptr, path);
    }
}

void UpdateWireStripsAnswer(int32_t boardClass) {
    CapabilityTable[kCapWireStripsOff] = (CapabilityTable[kCapWireStrips] && boardClass >= 2) ? 0 : 1;
}
