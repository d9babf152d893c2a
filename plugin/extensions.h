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
