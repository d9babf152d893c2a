// The host vertex batch's storage: the first allocation, the growth rule and
// what a failed growth leaves behind.
#include <gtest/gtest.h>

#include <cstdint>

#include "opengl/core/tests/core_fixture.h"
#include "opengl/shell/glcontext.h"
#include "opengl/shell/attach.h"
#include "opengl/shell/memory.h"
#include "opengl/shell/tests/context_fixture.h"
#include "opengl/swpipe/sw_vertex.h"

namespace {

uint32_t g_allocations;
void* FailingAlloc(size_t, size_t) {
    ++g_allocations;
    return nullptr;
}

class BatchContext : public BareContext {
public:
    BatchContext() { get()->ws = icdWindowSystemProcs; }
    ~BatchContext() { swFreeVertexBatch(get()); }
    SwVertexBatch& batch() { return get()->sw.batch; }
};

}  // namespace

TEST(VertexBatch, StartsWithSeventyTwoAlignedVertices) {
    BatchContext c;
    ASSERT_TRUE(swInitVertexBatch(c.get()));
    EXPECT_EQ(c.batch().capacity, 72u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(c.batch().vertices) % 32, 0u);
    EXPECT_EQ(c.batch().growthStep, 12u);
    EXPECT_EQ(c.batch().alignment, 32u);
    EXPECT_EQ(c.batch().clipAnd, 0xFFFFFFFFu) << "an empty group ANDs to all ones";
}

// Capacity is n rounded up to whole steps of 12; a request within the
// capacity allocates nothing.
TEST(VertexBatch, GrowsInWholeStepsOfTwelve) {
    struct Row {
        uint32_t from, n, capacity;
    };
    constexpr Row kRows[] = {{0, 13, 24}, {0, 1, 12}, {0, 12, 12}, {0, 24, 24}, {72, 73, 84}, {72, 40, 72}, {72, 200, 204}};
    for (const Row& r : kRows) {
        SCOPED_TRACE(testing::Message() << r.from << " -> " << r.n);
        BatchContext c;
        c.batch().growthStep = 12;
        c.batch().alignment = 32;
        if (r.from) {
            ASSERT_TRUE(swGrowVertexBuffer(c.get(), &c.batch(), r.from));
        }
        ASSERT_TRUE(swGrowVertexBuffer(c.get(), &c.batch(), r.n));
        EXPECT_EQ(c.batch().capacity, r.capacity);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(c.batch().vertices) % 32, 0u);
        // Every slot of the new capacity can be written (ASan watches the block's end).
        c.batch().vertices[r.capacity - 1].weights[7] = 1.0f;
    }
}

// The new block is had before the old one goes: a failed growth keeps the
// vertices the entry points write into.
TEST(VertexBatch, FailedGrowthKeepsTheBatch) {
    BatchContext c;
    ASSERT_TRUE(swInitVertexBatch(c.get()));
    SwVertex* before = c.batch().vertices;
    before[71].object[0] = 5.0f;
    c->ws.alloc = &FailingAlloc;
    g_allocations = 0;
    EXPECT_FALSE(swGrowVertexBuffer(c.get(), &c.batch(), 100));
    EXPECT_EQ(g_allocations, 1u);
    EXPECT_EQ(c.batch().vertices, before);
    EXPECT_EQ(c.batch().capacity, 72u);
    EXPECT_EQ(before[71].object[0], 5.0f);
    c->ws.alloc = icdWindowSystemProcs.alloc;
}

TEST(VertexBatch, GrowthFreesEverySlotsSideStorage) {
    BatchContext c;
    ASSERT_TRUE(swInitVertexBatch(c.get()));
    for (uint32_t i : {0u, 71u}) {
        c.batch().vertices[i].sideStorage = static_cast<uint32_t*>(c->ws.alloc(4, sizeof(uint32_t)));
        c.batch().vertices[i].sideStorageWords = 4;
        c.batch().vertices[i].sideStorageBytes = 16;
    }
    ASSERT_TRUE(swGrowVertexBuffer(c.get(), &c.batch(), 96));
    EXPECT_EQ(c.batch().vertices[0].sideStorage, nullptr) << "the contents are not kept";
    EXPECT_EQ(c.batch().vertices[71].sideStorage, nullptr);
    // LeakSanitizer reports the blocks if growth dropped them without freeing.
}

TEST(VertexBatch, FreeingZeroesTheBatch) {
    BatchContext c;
    ASSERT_TRUE(swInitVertexBatch(c.get()));
    c.batch().vertices[3].sideStorage = static_cast<uint32_t*>(c->ws.alloc(2, sizeof(uint32_t)));
    swFreeVertexBatch(c.get());
    EXPECT_EQ(c.batch().vertices, nullptr);
    EXPECT_EQ(c.batch().rawBlock, nullptr);
    EXPECT_EQ(c.batch().capacity, 0u);
    EXPECT_EQ(c.batch().vertexCount, 0u);
}

namespace {

void* FailTheFirstBatch(size_t count, size_t size) {
    return count == 1 && size == 72 * sizeof(SwVertex) + 32 ? nullptr : icdAlloc(count, size);
}

class FirstBatch : public hlxtest::ContextTest {};

}  // namespace

// The vertex entries rely on the first 72 slots: without them the first
// make-current is refused and leaves no context current.
TEST_F(FirstBatch, WithoutItTheFirstMakeCurrentFails) {
    const WindowSystemProcs saved = icdWindowSystemProcs;
    icdWindowSystemProcs.alloc = &FailTheFirstBatch;
    const bool built = Build();
    icdWindowSystemProcs = saved;
    ASSERT_TRUE(built) << "the context is made; its batch is empty";
    context()->ws.alloc = saved.alloc;
    EXPECT_EQ(context()->sw.batch.vertices, nullptr);
    EXPECT_FALSE(MakeCurrent());
    EXPECT_NE(icdGetCurrentContext(), context());
}
