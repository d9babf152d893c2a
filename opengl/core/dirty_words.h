// Sub-dirty words: finer marks inside one validation group, so the group's
// proc redoes only what changed. The entry points that mark a group OR these
// bits; the validation pass clears them with the group bits. The lighting
// words (lightDirty, materialDirty, lightingDirty, fragmentDirty) live with
// the lighting state in GcLightingState.
#pragma once

#include <cstdint>

struct SubDirtyWords {
    uint32_t clipPlanesDirty;     // bit per user clip plane (VALIDATE_CLIP_PLANES)
    uint32_t textureMatrixDirty;  // bit per texture unit (VALIDATE_TEXTURE)
    uint32_t textureUnitsDirty;   // bit per texture unit (VALIDATE_TEXTURE)
    uint32_t texGenDirty;         // bit per texture unit (VALIDATE_TEXGEN)
    uint32_t vertexProgramDirty;  // VALIDATE_VERTEX_PROGRAM
    uint32_t textureParamsDirty;  // bit per texture unit whose parameters changed (VALIDATE_TEXTURE)
    uint32_t fragmentConstantsDirty;  // fixed-function constants a fragment program reads (VALIDATE_FRAGMENT_PROGRAM)
};
// The texture environment colour, among the fragment program's constants.
constexpr uint32_t kFragmentConstantEnvColor = 0x2;
