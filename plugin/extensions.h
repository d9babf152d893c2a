// What the second window's probe found of the OpenGL driver: extension flags
// and private entry points. Until the probe has run, every feature is off.
#pragma once

#include <cstdint>

struct ProbedExtensions {
    int32_t swapHint;
    int32_t bufferRegionsUsable;
    int32_t separateSpecular;
    int32_t envAdd;
    int32_t envCombine;
    int32_t envCombine4;
    int32_t multitexture;
    int32_t backBufferHint;
};

extern ProbedExtensions gExtensions;

// Entry points the probe fetches; null until then.
using ActiveTextureProc = void (*)(uint32_t unit);
struct ProbedProcs {
    ActiveTextureProc activeTexture;
};
extern ProbedProcs gProcs;

// Texture units a window drives: the driver's count (at most the six a
// window keeps records for) with multitexturing, else unit 0 alone.
int32_t UsableTextureUnits();
