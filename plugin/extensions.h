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
using NewBufferRegionProc = uint32_t (*)(uint32_t type);
using DeleteBufferRegionProc = void (*)(uint32_t region);
using ReadBufferRegionProc = void (*)(uint32_t region, int32_t x, int32_t y, int32_t width, int32_t height);
using DrawBufferRegionProc = void (*)(uint32_t region, int32_t x, int32_t y, int32_t width, int32_t height,
                                      int32_t xDest, int32_t yDest);
using MultiTexCoord2fvProc = void (*)(uint32_t unit, const float* st);
using MultiTexCoord2fProc = void (*)(uint32_t unit, float s, float t);
using AddSwapHintRectProc = void (*)(int32_t x, int32_t y, int32_t width, int32_t height);
using BufferRegionEnabledProc = uint32_t (*)();
using BackBufferHintProc = void (*)();
using DrawElementsHlxProc = void (*)(uint32_t mode, int32_t count, const int32_t* vertexIndices,
                                     const int32_t* normalIndices, const int32_t* texCoordIndices);
using DrawWireTrianglesHlxProc = void (*)(int32_t faceCount, const struct WireFace* faces, int32_t vertexCount,
                                          const float* vertices);
struct ProbedProcs {
    ActiveTextureProc activeTexture;
    ActiveTextureProc clientActiveTexture;
    MultiTexCoord2fProc multiTexCoord2f;
    MultiTexCoord2fvProc multiTexCoord2fv;
    AddSwapHintRectProc addSwapHintRect;
    BufferRegionEnabledProc bufferRegionEnabled;
    BackBufferHintProc windowBackBufferHint;
    BackBufferHintProc validBackBufferHint;
    DrawElementsHlxProc drawElements;
    DrawWireTrianglesHlxProc drawWireTriangles;
    NewBufferRegionProc newBufferRegion;
    DeleteBufferRegionProc deleteBufferRegion;
    ReadBufferRegionProc readBufferRegion;
    DrawBufferRegionProc drawBufferRegion;
};
extern ProbedProcs gProcs;

// Texture units a window drives: the driver's count (at most the six a
// window keeps records for) with multitexturing, else unit 0 alone.
int32_t UsableTextureUnits();

// The driver string format of the probe.
constexpr const char* kDriverStringFormat = "KVL Helix Studiolux v.%s";

// The probe of the second window's context (current on the calling thread):
// the driver string, the extension flags and entry points, and the
// capability entries 13, 14, 15 and 24.
void ProbeDriver();
// Texture units kept for a driver answering `answered`: at most six.
int32_t TextureUnitsFrom(int32_t answered);
