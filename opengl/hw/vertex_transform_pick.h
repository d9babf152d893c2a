// The vertex-transform re-pick the hub installs: after a combined matrix
// changed type or procedures, the software pipeline chooses its vertex
// transform procedures again. It records what it was asked to re-pick until
// the pipeline's transform stages exist.
#pragma once

#include <cstdint>

struct GLContext;

struct TransformPickLog {
    uint32_t calls;
    const GLContext* context;  // of the last call
    uint32_t vertexUnit;       // the current vertex unit then
    int32_t combinedType;      // that unit's combined matrix type then
};
TransformPickLog& swTransformPickLog();

// The pickVertexTransformProcs hub default.
void swPickTransformProcs(GLContext* context);
