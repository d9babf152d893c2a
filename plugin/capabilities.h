// The process-wide answers to the host's capability codes. The settings the
// configuration dialog edits are entries of this very table, so the code that
// reads a setting and the capability query read the same word.
#pragma once

#include <cstdint>

constexpr int kCapabilityCount = 26;

enum CapabilityIndex : int {
    kCapBufferRegions = 3,
    kCapSwapModel = 4,
    kCapSwapHints = 5,
    kCapWireStrips = 11,
    kCapDrawElements = 13,
    kCapMaxLights = 14,
    kCapTextureUnitsAnswered = 15,
    kCapWireStripsOff = 16,
    kCapFog = 17,
    kCapTexSize = 18,
    kCapBkgSize = 19,
    kCapMultiTexture = 20,
    kCapTexCompositing = 21,
    kCapDither = 22,
    kCapProfile = 23,
    kCapTextureUnits = 24,
};

// At most this many texture units are kept per window, whatever the driver offers.
constexpr int kMaxTextureUnits = 6;

extern int32_t CapabilityTable[kCapabilityCount];

// The settings that are not capability answers.
struct PluginSettings {
    int32_t aaLines;
    int32_t texLookup;
    int32_t mmLookup;
    int32_t textureDepth;
    int32_t bkgMatch;
    int32_t texMatch;
};
extern PluginSettings gSettings;
