// The software pipeline's services as the test build links them: the
// pickers and the material-product recompute record what they were asked,
// the vertex batch's render procedures record what they were handed, and
// the pipeline fills no cells of the generic table (tests reach the
// driver's glClear and glFlush through the loaded driver).
#pragma once

#include <cstdint>

#include "include/gl_dispatch.h"
#include "opengl/swpipe/swpipe.h"

struct GLContext;

// The lighting picker and the material-product recompute, in call order
// (calls from outside the file that defines them).
struct SwLightingCall {
    enum Kind : uint32_t { kPickLighting, kUpdateProducts } kind;
    uint32_t face, changed;
};
struct SwLightingLog {
    uint32_t count;
    SwLightingCall calls[16];  // the first 16
    void clear() { count = 0; }
};
SwLightingLog& swLightingLog();

// The vertex-transform re-pick, seen through the context's procedure word.
struct TransformPickLog {
    uint32_t calls;
    const GLContext* context;  // of the last call
    uint32_t vertexUnit;       // the current vertex unit then
    int32_t combinedType;      // that unit's combined matrix type then
};
TransformPickLog& swTransformPickLog();
// Records the re-pick, then runs the pipeline's own; a test puts it into
// the context's pickVertexTransformProcs word.
void swRecordTransformPick(GLContext* context);

// The render procedures: one row per call.
struct SwRenderCall {
    GLenum mode;
    bool clipped;
    uint32_t firstVertex, drawCount;   // batch members at the call
    uint32_t indexCount;
    uint32_t indices[16];              // the first ones of an indexed draw
};
struct SwRenderLog {
    uint32_t transforms;               // transform-proc calls
    uint32_t calls;
    SwRenderCall last;
};
SwRenderLog& swRenderLog();

// What points ask of the texture and fog stages (opengl/swpipe/point_services.h),
// recorded before the shipped forms run.
struct SwPointServiceCall {
    enum Kind : uint32_t { kSample, kFogFragment, kFogColor } kind;
    uint32_t unit;
    float s, t, r, rho2;  // kSample
    float value;          // the fog coordinate or factor
    float color[4];       // the colour handed in
};
struct SwPointServiceLog {
    uint32_t count;
    SwPointServiceCall calls[64];  // the first 64
    void clear() { count = 0; }
};
SwPointServiceLog& swPointServiceLog();
