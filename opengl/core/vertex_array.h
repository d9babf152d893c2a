// The per-array descriptor of the client vertex-array state and the array
// ids the draw path and the fetch procs index by.
#pragma once

#include <cstdint>

#include "include/gl_dispatch.h"

struct GLContext;
struct FetchState;
struct VertexArrayDesc;

// One element (or the current value) into the floats of a software vertex.
using ConvertProc = void (*)(const FetchState* state, const void* src, float* dst);
// A run of elements of one array into consecutive software vertices.
using RangeFetchProc = void (*)(const FetchState* state, const VertexArrayDesc* desc, uint8_t* firstVertex,
                                int32_t first, int32_t count);
// One element through the immediate-mode entry point of the array.
using ElementProc = void (*)(const void* src);

struct VertexArrayDesc {
    const void* pointer;           // element 0 (client memory or buffer data + offset)
    uint32_t gpuAddress;           // array objects only; 0 for a client pointer
    void* buffer;                  // array objects only
    int32_t size;                  // components per element
    GLenum type;
    int32_t stride;                // as the application gave it (0 allowed)
    ConvertProc convertProc;
    ConvertProc currentProc;       // copies the current value while the array is disabled
    ElementProc elementProc;
    uint32_t spare;
    int32_t effectiveStride;       // stride, or size x bytes of the type for 0
    ConvertProc activeProc;        // convertProc or currentProc, chosen when sources are bound
    RangeFetchProc rangeFetchProc;
    uint32_t vertexOffset;         // byte offset of the attribute's member in a software vertex
    int32_t elementCount;          // the EXT pointer forms' count; 0 otherwise
    uint32_t variantId;
    uint32_t initFlag;
    uint32_t needsConversion;
    uint32_t hwFormat;
    const float* currentValue;     // the attribute's current value in the context
    int32_t currentSize;
    GLContext* context;
};

// Array ids: the index into the context's descriptors.
enum ArrayId : uint32_t {
    kArrayVertex0 = 0, kArrayVertex1 = 1,
    kArrayNormal0 = 2, kArrayNormal1 = 3,
    kArrayTexCoord0 = 4,             // units 0-7: 4-11
    kArrayWeights = 12,
    kArrayColor = 16, kArraySecondaryColor = 17, kArrayFogCoord = 18, kArrayEdgeFlag = 19,
    kArrayElement = 20,
    kArrayVariant0 = 21,             // variants 0-31: 21-52
    kArrayTranslator0 = 53,          // 53-72
    kArrayDescCount = 73,
};
