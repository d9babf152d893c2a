#include "plugin/capabilities.h"

int32_t CapabilityTable[kCapabilityCount] = {
    1, 1, 1,     // 0-2 constant; 2 is also saved as "TriStrips"
    1,           // 3 buffer regions usable
    0,           // 4 "SwapModel"
    1,           // 5 swap hints usable
    1, 1, 1, 1,  // 6-9 constant
    0,           // 10 constant
    1,           // 11 "WireStrips"
    0,           // 12 constant
    0,           // 13 private indexed draw present
    8,           // 14 lights
    6,           // 15 texture units answered
    1,           // 16 wire strips off
    1,           // 17 "Fog"
    256,         // 18 "TexSize"
    512,         // 19 "BkgSize"
    1,           // 20 "MultiTexture"
    1,           // 21 "TexCompositing"
    2,           // 22 "Dither"
    2,           // 23 "Profile"
    6,           // 24 texture units
    1,           // 25 constant
};

PluginSettings gSettings = {};
