// The per-vertex and per-batch work of the buffered vertex path: gather
// routines by index against a copy of the same words, the bounding-box test
// in its two forms, and host texture-coordinate generation per 72-vertex
// batch and routine against a plain transform of the batch's positions.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>

#include "opengl/core/enables.h"
#include "opengl/core/matrix_math.h"
#include "opengl/core/transform.h"
#include "opengl/hw/box_test.h"
#include "opengl/hw/gather.h"
#include "opengl/hw/texgen.h"
#include "opengl/shell/glcontext.h"

namespace {

// A context with identity matrices, three texture units and a full batch.
struct Batch {
    // The context keeps pointers to this object's own matrix entries, so a Batch must stay where
    // it was built: after a move they would still refer to the old object.
    Batch() : context(new GLContext{}) {
        GLContext* c = context.get();
        c->limits.maxTextureUnits = 3;
        Identity(&modelview.matrix);
        Identity(&modelview.inverseTranspose);
        gcMatrixIdentity(&modelview.combined);
        // Element 14 is the z translation, so the combined matrix is not a pure identity.
        modelview.combined.m[14] = -0.5f;
        c->transform.modelviewStacks[0].top = &modelview;
        for (uint32_t u = 0; u < 3; ++u) {
            Identity(&texture[u].matrix);
            c->transform.textureStacks[u].top = &texture[u];
        }
        c->backend.normalizeVector = &gcVec3Normalize;
        // Has to come before the fill below, which writes through the buffer's arrays.
        hwInitVertexBuffer(c);
        HwVertexBuffer& b = c->vertexBuffer;
        for (uint32_t i = 0; i < kHwBatchLimit; ++i) {
            float* p = b.arrays[kHwArrayPosition] + 4 * i;
            // Over the 72 vertices x runs from 0 to 0.71. The normal below has unit length, since
            // 0.36 + 0.64 = 1.
            p[0] = 0.01f * i, p[1] = 0.5f, p[2] = -2.0f, p[3] = 1.0f;
            float* n = b.arrays[kHwArrayNormal] + 4 * i;
            n[0] = 0.0f, n[1] = 0.6f, n[2] = 0.8f;
        }
        b.count = kHwBatchLimit;
        // Identity planes: each plane picks out one component of the position, so under the
        // identity modelview linear generation gives back x, y, z and w.
        for (TexUnitState& u : c->textures.units)
            for (int k = 0; k < 4; ++k) u.eyePlane[k][k] = u.objectPlane[k][k] = 1.0f;
    }
    // Sets the values first, then picks the procedures to suit them. The reference transform calls
    // the transform4 chosen here.
    static void Identity(MatrixRecord* m) {
        gcMatrixIdentity(m);
        gcPickMatrixProcs(m);
    }
    std::unique_ptr<GLContext> context;
    MatrixStackEntry modelview{};
    MatrixStackEntry texture[3]{};
};

void BM_Gather(benchmark::State& state) {
    Batch batch;
    GLContext* c = batch.context.get();
    const uint32_t index = static_cast<uint32_t>(state.range(0));
    // Two units are active, 0 and 1; entry 0 of the unit list is already zero from the context's
    // initialisation.
    c->gatherState.unitCount = 2;
    c->gatherState.units[1] = 1;
    const HwGatherProc gather = hwGatherTable[index];
    for (auto _ : state) {
        for (uint32_t i = 0; i < kHwBatchLimit; ++i) {
            // Set before every call, so a pass covers slots 0 to 71 whatever the routine does to
            // the count, and no call starts with a full batch.
            c->vertexBuffer.count = i;
            gather(c, &c->gl);
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kHwBatchLimit);
}
BENCHMARK(BM_Gather)->Arg(1)->Arg(6)->Arg(59);

// The reference: the 20 words index 59 moves, copied by memcpy.
void BM_GatherReferenceCopy(benchmark::State& state) {
    // Twenty floats are 80 bytes per vertex, the amount each memcpy moves.
    static float from[20], to[kHwBatchLimit][20];
    for (auto _ : state) {
        for (uint32_t i = 0; i < kHwBatchLimit; ++i) std::memcpy(to[i], from, sizeof from);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kHwBatchLimit);
}
BENCHMARK(BM_GatherReferenceCopy);

void BM_BoxTest(benchmark::State& state) {
    Batch batch;
    const HwBoxTestProc test = state.range(0) ? &hwTestBoundingBoxSse : &hwTestBoundingBox;
    HwBox boxes[64];
    for (int i = 0; i < 64; ++i) {
        // The boxes slide along x in steps of 0.05, from -1.6 to -1.1 for the first to 1.55 to
        // 2.05 for the last. They thus cover cases wholly outside -1 to 1 on either side,
        // straddling an edge, and wholly inside.
        const float o = 0.05f * static_cast<float>(i) - 1.6f;
        boxes[i] = {{o, -0.25f, -0.25f}, {o + 0.5f, 0.25f, 0.25f}};
    }
    uint32_t sum = 0;
    for (auto _ : state) {
        // Summing the results keeps them in use, so the calls cannot be dropped as dead code.
        for (const HwBox& b : boxes) sum += test(batch.context.get(), &b);
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations() * 64);
    state.SetLabel(state.range(0) ? "SSE" : "x87");
}
BENCHMARK(BM_BoxTest)->Arg(0)->Arg(1);

void BM_TexGen(benchmark::State& state) {
    struct Routine {
        const char* name;
        HwTexGenProc proc;
        uint32_t genEnables;
        GLenum mode;
    };
    // Multiplying the S bit by 7 sets it and the next two bits, the enables for S, T and R.
    constexpr uint32_t kSTR = 0x7u * kTexEnableGenS;
    static const Routine kRoutines[] = {
        {"eye linear 2", &hwTexGenEyeLinear2, 0, 0},
        {"eye linear 4", &hwTexGenEyeLinear4, 0, 0},
        {"object linear 4 matrix", &hwTexGenObjectLinear4Matrix, 0, 0},
        {"sphere map x87", &hwTexGenSphereMap, 0, 0},
        {"sphere map SSE", &hwTexGenSphereMapSse, 0, 0},
        {"normal map", &hwTexGenNormalMap, 0, 0},
        {"reflection map", &hwTexGenReflectionMap, 0, 0},
        {"mixed (eye S,T, normal-map R)", &hwTexGenMixed, kSTR, GL_EYE_LINEAR},
    };
    const Routine& r = kRoutines[state.range(0)];
    Batch batch;
    GLContext* c = batch.context.get();
    c->gl.en.textureEnables[0] = r.genEnables;
    // Only the mixed row has a mode. All four coordinates get it first, then index 2, the R
    // coordinate, is overridden, so the order matters.
    if (r.mode) {
        for (GLenum& m : c->textures.units[0].genMode) m = r.mode;
        c->textures.units[0].genMode[2] = GL_NORMAL_MAP;
    }
    for (auto _ : state) {
        // Cleared inside the loop so that every pass starts from the same state, even if the
        // routine records what it has generated.
        c->texGen.generated[0] = 0;
        r.proc(c, &c->vertexBuffer, 0);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kHwBatchLimit);
    state.SetLabel(r.name);
}
// The range includes both ends and indexes the table above, so it has to grow with every row added
// there.
BENCHMARK(BM_TexGen)->DenseRange(0, 7);

// The reference: the batch's positions through the modelview, nothing else.
void BM_TexGenReferenceTransform(benchmark::State& state) {
    Batch batch;
    HwVertexBuffer& b = batch.context->vertexBuffer;
    const MatrixRecord& m = batch.modelview.matrix;
    float out[kHwBatchLimit][4];
    for (auto _ : state) {
        // Calls through the record's pointer once per vertex, so the figure includes 72 indirect
        // calls per batch.
        for (uint32_t i = 0; i < kHwBatchLimit; ++i) m.transform4(out[i], b.arrays[kHwArrayPosition] + 4 * i, &m);
        benchmark::DoNotOptimize(out);
    }
    state.SetItemsProcessed(state.iterations() * kHwBatchLimit);
}
BENCHMARK(BM_TexGenReferenceTransform);

}  // namespace
BENCHMARK_MAIN();
