// The evaluator maps a context keeps: one record per GL_MAP1_* and per
// GL_MAP2_* target (in GL order, COLOR_4 to VERTEX_4), each with its own
// block of control points, and the two map grids. The context's state
// set-up gives every map GL's default (order 1 on the unit domain, one
// control point of the target's default value); the evaluators redefine
// maps and own the blocks from then on.
#pragma once

#include <cstdint>

struct GLContext;

constexpr uint32_t kEvalTargetCount = 9;

struct EvalMap1Desc {
    int32_t components;  // fixed per target
    int32_t order;       // 1 to 30
    float uStart, uEnd;
};

struct EvalMap2Desc {
    int32_t components;
    int32_t uOrder, vOrder;
    float uStart, uEnd, vStart, vEnd;
};

struct EvalState {
    EvalMap1Desc map1[kEvalTargetCount];
    EvalMap2Desc map2[kEvalTargetCount];
    // components x order floats (1D), components x uOrder x vOrder (2D),
    // from the context's allocator. Null only when the set-up could not
    // have the block: such a map evaluates as its default (the single
    // point swEvalDefaultPoint gives, order 1).
    float* points1[kEvalTargetCount];
    float* points2[kEvalTargetCount];
    int32_t grid1Un;
    float grid1UStart, grid1UEnd;
    int32_t grid2Un, grid2Vn;
    float grid2UStart, grid2UEnd, grid2VStart, grid2VEnd;
    // Two further words the evaluators keep; zero in a fresh context.
    int32_t spare[2];
    // The procedures glEvalCoord and glEvalPoint call, installed at the
    // first make-current (null before).
    void (*evalCoord1Proc)(GLContext* context, float u);
    void (*evalCoord2Proc)(GLContext* context, float u, float v);
};

// GL's default control point of map `index` (COLOR_4 to VERTEX_4 order),
// its component count in *components: what a map without its block of
// points still holds. Null, and 0 components, for an index past the maps.
const float* swEvalDefaultPoint(uint32_t index, int32_t* components);
