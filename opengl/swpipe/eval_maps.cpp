// The default evaluator maps of a fresh context and their release.
#include "opengl/swpipe/eval_maps.h"

#include "opengl/shell/glcontext.h"
#include "opengl/swpipe/swpipe.h"

namespace {

// GL's default control point of each target, in target order.
struct DefaultPoint {
    int32_t components;
    float point[4];
};
constexpr DefaultPoint kDefaults[kEvalTargetCount] = {
    {4, {1.0f, 1.0f, 1.0f, 1.0f}},  // COLOR_4
    {1, {1.0f}},                    // INDEX
    {3, {0.0f, 0.0f, 1.0f}},        // NORMAL
    {1, {0.0f}},                    // TEXTURE_COORD_1
    {2, {0.0f, 0.0f}},              // TEXTURE_COORD_2
    {3, {0.0f, 0.0f, 0.0f}},        // TEXTURE_COORD_3
    {4, {0.0f, 0.0f, 0.0f, 1.0f}},  // TEXTURE_COORD_4
    {3, {0.0f, 0.0f, 0.0f}},        // VERTEX_3
    {4, {0.0f, 0.0f, 0.0f, 1.0f}},  // VERTEX_4
};

// A block of one control point holding the default; null when the
// allocator has nothing.
float* DefaultBlock(GLContext* c, const DefaultPoint& d) {
    auto* block = static_cast<float*>(c->ws.alloc(size_t(d.components), sizeof(float)));
    if (block)
        for (int32_t k = 0; k < d.components; ++k) block[k] = d.point[k];
    return block;
}

}  // namespace

void swInitEvalMaps(GLContext* context) {
    EvalState& e = context->eval;
    for (uint32_t i = 0; i < kEvalTargetCount; ++i) {
        const DefaultPoint& d = kDefaults[i];
        e.map1[i] = EvalMap1Desc{d.components, 1, 0.0f, 1.0f};
        e.map2[i] = EvalMap2Desc{d.components, 1, 1, 0.0f, 1.0f, 0.0f, 1.0f};
        e.points1[i] = DefaultBlock(context, d);
        e.points2[i] = DefaultBlock(context, d);
    }
    e.grid1Un = 1;
    e.grid1UStart = 0.0f;
    e.grid1UEnd = 1.0f;
    e.grid2Un = e.grid2Vn = 1;
    e.grid2UStart = e.grid2VStart = 0.0f;
    e.grid2UEnd = e.grid2VEnd = 1.0f;
    e.spare[0] = e.spare[1] = 0;
}

const float* swEvalDefaultPoint(uint32_t index, int32_t* components) {
    const bool known = index < kEvalTargetCount;
    if (components) *components = known ? kDefaults[index].components : 0;
    return known ? kDefaults[index].point : nullptr;
}

void swFreeEvalMaps(GLContext* context) {
    EvalState& e = context->eval;
    for (uint32_t i = 0; i < kEvalTargetCount; ++i)
        for (float** block : {&e.points1[i], &e.points2[i]}) {
            if (*block) context->ws.free(*block);
            *block = nullptr;
        }
}
