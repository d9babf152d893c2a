// The evaluator maps of a fresh context: GL's default map of every 1D and
// 2D target (order 1 on the unit domain, one control point of the target's
// default value) and the default grids; the release frees every block the
// maps hold and clears the pointers; a block the allocator cannot give
// leaves that map without points and nothing else amiss.
#include <gtest/gtest.h>

#include <vector>

#include "opengl/core/tests/gl_entry_fixture.h"
#include "opengl/swpipe/eval_maps.h"
#include "opengl/swpipe/swpipe.h"

namespace {

std::vector<void*> g_freed;
void (*g_realFree)(void*) = nullptr;
void CountingFree(void* block) {
    g_freed.push_back(block);
    g_realFree(block);
}
void* NoBlock(size_t, size_t) { return nullptr; }

class EvalMaps : public hlxtest::GlEntryTest {
protected:
    void SetUp() override {
        GlEntryTest::SetUp();
        ASSERT_TRUE(Start());
        g_freed.clear();
    }
};

}  // namespace

// Targets in GL order with their default points (OpenGL 1.3, table 5.1's
// neighbours: the initial values of section 5.1).
TEST_F(EvalMaps, FreshContextHasTheDefaultMapsAndGrids) {
    struct Row {
        const char* target;
        int32_t components;
        std::vector<float> point;
    };
    const Row rows[kEvalTargetCount] = {
        {"COLOR_4", 4, {1, 1, 1, 1}}, {"INDEX", 1, {1}},           {"NORMAL", 3, {0, 0, 1}},
        {"TEXTURE_COORD_1", 1, {0}},  {"TEXTURE_COORD_2", 2, {0, 0}}, {"TEXTURE_COORD_3", 3, {0, 0, 0}},
        {"TEXTURE_COORD_4", 4, {0, 0, 0, 1}}, {"VERTEX_3", 3, {0, 0, 0}}, {"VERTEX_4", 4, {0, 0, 0, 1}},
    };
    const EvalState& e = c()->eval;
    for (uint32_t i = 0; i < kEvalTargetCount; ++i) {
        SCOPED_TRACE(rows[i].target);
        const EvalMap1Desc& m1 = e.map1[i];
        EXPECT_EQ(m1.components, rows[i].components);
        EXPECT_EQ(m1.order, 1);
        EXPECT_EQ(m1.uStart, 0.0f);
        EXPECT_EQ(m1.uEnd, 1.0f);
        const EvalMap2Desc& m2 = e.map2[i];
        EXPECT_EQ(m2.components, rows[i].components);
        EXPECT_EQ(m2.uOrder, 1);
        EXPECT_EQ(m2.vOrder, 1);
        EXPECT_EQ(m2.uStart, 0.0f);
        EXPECT_EQ(m2.uEnd, 1.0f);
        EXPECT_EQ(m2.vStart, 0.0f);
        EXPECT_EQ(m2.vEnd, 1.0f);
        ASSERT_NE(e.points1[i], nullptr);
        ASSERT_NE(e.points2[i], nullptr);
        EXPECT_NE(e.points1[i], e.points2[i]) << "each map owns its block";
        EXPECT_EQ(std::vector<float>(e.points1[i], e.points1[i] + rows[i].components), rows[i].point);
        EXPECT_EQ(std::vector<float>(e.points2[i], e.points2[i] + rows[i].components), rows[i].point);
    }
    EXPECT_EQ(e.grid1Un, 1);
    EXPECT_EQ(e.grid1UStart, 0.0f);
    EXPECT_EQ(e.grid1UEnd, 1.0f);
    EXPECT_EQ(e.grid2Un, 1);
    EXPECT_EQ(e.grid2Vn, 1);
    EXPECT_EQ(e.grid2UStart, 0.0f);
    EXPECT_EQ(e.grid2UEnd, 1.0f);
    EXPECT_EQ(e.grid2VStart, 0.0f);
    EXPECT_EQ(e.grid2VEnd, 1.0f);
    EXPECT_EQ(e.spare[0], 0);
    EXPECT_EQ(e.spare[1], 0);
}

// Maps never specified again free exactly eighteen blocks, theirs, through
// the context's free routine; a second release frees nothing.
TEST_F(EvalMaps, ReleaseFreesEveryBlockOnce) {
    std::vector<void*> blocks;
    for (uint32_t i = 0; i < kEvalTargetCount; ++i) {
        blocks.push_back(c()->eval.points1[i]);
        blocks.push_back(c()->eval.points2[i]);
    }
    g_realFree = c()->ws.free;
    c()->ws.free = &CountingFree;
    swFreeEvalMaps(c());
    EXPECT_EQ(g_freed, blocks);
    for (uint32_t i = 0; i < kEvalTargetCount; ++i) {
        EXPECT_EQ(c()->eval.points1[i], nullptr);
        EXPECT_EQ(c()->eval.points2[i], nullptr);
    }
    g_freed.clear();
    swFreeEvalMaps(c());
    EXPECT_TRUE(g_freed.empty());

    // Set up again with an allocator that has nothing: no points, the rest
    // of the defaults all the same, and nothing to free.
    auto* realAlloc = c()->ws.alloc;
    c()->ws.alloc = &NoBlock;
    swInitEvalMaps(c());
    c()->ws.alloc = realAlloc;
    for (uint32_t i = 0; i < kEvalTargetCount; ++i) {
        EXPECT_EQ(c()->eval.points1[i], nullptr);
        EXPECT_EQ(c()->eval.map1[i].order, 1);
    }
    EXPECT_EQ(c()->eval.grid2Vn, 1);
    swFreeEvalMaps(c());
    EXPECT_TRUE(g_freed.empty());
    c()->ws.free = g_realFree;
}
