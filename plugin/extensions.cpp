/*
 * Holds the driver probe's results, zero or null at start, and works out from them how many
 * texture units are usable.
 */
#include "plugin/extensions.h"

#include "plugin/capabilities.h"

ProbedExtensions gExtensions = {};
ProbedProcs gProcs = {};

int32_t UsableTextureUnits() {
    if (!gExtensions.multitexture || !CapabilityTable[kCapMultiTexture] || !gProcs.activeTexture) return 1;
    const int32_t units = CapabilityTable[kCapTextureUnits];
    return units < 1 ? 1 : (units > kMaxTextureUnits ? kMaxTextureUnits : units);
}
