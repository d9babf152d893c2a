// The program front ends' variant setter as the test build links it: the
// values each call handed over, in call order.
#pragma once

#include <cstdint>
#include <vector>

struct VariantCall {
    uint32_t id;
    float values[4];
};
struct VariantLog {
    static constexpr uint32_t kCapacity = 16;
    uint32_t count;  // every call, also those past the capacity
    VariantCall calls[kCapacity];
    void clear() { count = 0; }
};
VariantLog& progVariantLog();

// The vertex-program executor as the test build links it: a scripted
// program whose every run is logged with the vertices it was handed, as
// they stood when handed over.
struct GLContext;
struct SwVertex;

struct ProgramRunVertex {
    const SwVertex* slot;
    uint32_t flags;
    float object[4];
    float color[4];
    float secondaryColor[3];
    float normal[3];
    float fogCoord;
    float texCoord[8][4];
    float weights[8];
    int32_t sideWords;
    uint32_t side0;  // the first side-storage word; 0 without storage
};
struct ProgramRun {
    const GLContext* context;
    uint32_t first, count;  // the batch's unprocessed vertices
    std::vector<ProgramRunVertex> vertices;
};
// A test's program: writes the vertex's clip position and outputs and
// returns the data-valid bits of the outputs it wrote.
using ProgramScript = uint32_t (*)(GLContext* context, SwVertex* vertex);
struct VertexExecutorLog {
    std::vector<ProgramRun> runs;
    uint32_t prepares;
    uint32_t captures;  // the capture hook numbers each vertex in its first side-storage word, from 1
    int32_t sideWords;  // words the sizing gives every slot; 0 gives none
    // Null: the object position passes as the clip position and the colour
    // to both faces (front and back colour valid).
    ProgramScript script;
    void clear() {
        runs.clear();
        prepares = captures = 0;
        sideWords = 0;
        script = nullptr;
    }
};
VertexExecutorLog& progVertexExecutorLog();
