// What a context sets up and frees in its neighbours over its life, and the
// object name spaces it owns: the buffer space made with the context, the
// query space left for the first query, the type callbacks each space's
// records go through, and both spaces released at destruction.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "opengl/core/names.h"
#include "opengl/core/object_buffer.h"
#include "opengl/core/occlusion_query.h"
#include "opengl/core/power_tables.h"
#include "opengl/shell/tests/context_fixture.h"
#include "opengl/tests/neighbour_calls.h"
#include "opengl/tests/recording_display_lists.h"

namespace {

using hlxtest::ContextTest;

// The frees the context's heap was asked for, to see records go.
std::vector<void*> g_freed;
void (*g_realFree)(void*) = nullptr;
void RecordingFree(void* block) {
    g_freed.push_back(block);
    g_realFree(block);
}

// The zeroed blocks the context's heap handed out, and one size it refuses.
struct Allocation {
    void* block;
    size_t size;
};
std::vector<Allocation> g_allocated;
size_t g_refusedSize = 0;
void* (*g_realAllocZeroed)(size_t) = nullptr;
void* RecordingAllocZeroed(size_t size) {
    if (size == g_refusedSize) return nullptr;
    void* block = g_realAllocZeroed(size);
    g_allocated.push_back({block, size});
    return block;
}

size_t SizeOf(const void* block) {
    for (const Allocation& a : g_allocated)
        if (a.block == block) return a.size;
    return 0;
}

bool Freed(const void* block) {
    for (void* f : g_freed)
        if (f == block) return true;
    return false;
}

std::vector<std::string> Names(const std::vector<const char*>& calls) { return {calls.begin(), calls.end()}; }

class ContextNeighbours : public ContextTest {
protected:
    void SetUp() override {
        ContextTest::SetUp();
        neighbourCalls().clear();
        g_freed.clear();
    }
    // Destroys the context with the recording free in place.
    void Destroy() {
        if (current_) context()->procs.loseCurrentProc(context(), false);
        current_ = false;
        g_realFree = context()->ws.free;
        context()->ws.free = &RecordingFree;
        GLContext* c = context();
        ASSERT_TRUE(icdDestroyBackendContext(&record_));
        destroyed_ = c;
    }
    const GLContext* destroyed_ = nullptr;
};

}  // namespace

TEST(ObjectNameTypes, BufferAndQueryRowsCarryTheirOwnCallbacks) {
    const NameTypeDesc& buffers = kNameTypeDescs[kNameTypeObjectBuffer];
    const NameTypeDesc& queries = kNameTypeDescs[kNameTypeQuery];
    EXPECT_EQ(buffers.freeObject, &gcFreeObjectBuffer);
    EXPECT_EQ(buffers.isObjectLost, &gcObjectBufferIsLost);
    EXPECT_EQ(buffers.restoreObject, &gcObjectBufferRestore);
    EXPECT_EQ(buffers.objectSize, 88u);
    EXPECT_EQ(queries.freeObject, &gcFreeOcclusionQueryObject);
    EXPECT_EQ(queries.isObjectLost, nullptr);
    EXPECT_EQ(queries.restoreObject, nullptr);
    EXPECT_EQ(queries.objectSize, 12u);
}

TEST_F(ContextNeighbours, BufferSpaceComesWithTheContextQuerySpaceDoesNot) {
    ASSERT_TRUE(Build());
    ASSERT_NE(context()->bufferNameSpace, nullptr);
    EXPECT_EQ(context()->bufferNameSpace->typeDesc, &kNameTypeDescs[kNameTypeObjectBuffer]);
    EXPECT_EQ(context()->bufferNameSpace->refCount, 1);
    EXPECT_EQ(context()->queryNameSpace, nullptr) << "made by the first glGenOcclusionQueriesNV";
    EXPECT_EQ(context()->bufferLocalBytes, 0u);
    EXPECT_EQ(context()->mappedBufferCount, 0u);
    EXPECT_EQ(context()->bufferMemoryLost, 0);
}

// A buffer deleted by name is destroyed with its host copy unless an array
// still names it; a query is freed with its name. Destruction frees both
// spaces and what is bound in them.
TEST_F(ContextNeighbours, RecordsGoThroughTheirTypesRelease) {
    ASSERT_TRUE(Build());
    GLContext* c = context();
    auto* buffer = static_cast<ObjectBuffer*>(c->ws.allocZeroed(sizeof(ObjectBuffer)));
    auto* kept = static_cast<ObjectBuffer*>(c->ws.allocZeroed(sizeof(ObjectBuffer)));
    ASSERT_TRUE(buffer && kept);
    buffer->hostCopy = c->ws.allocZeroed(64);
    buffer->mapped = 1;
    c->mappedBufferCount = 1;
    ASSERT_TRUE(gcNamesInsert(c, c->bufferNameSpace, 5, &buffer->head));
    ASSERT_TRUE(gcNamesInsert(c, c->bufferNameSpace, 9, &kept->head));
    c->queryNameSpace = gcNewNameSpace(c, kNameTypeQuery);
    ASSERT_NE(c->queryNameSpace, nullptr);
    auto* query = static_cast<OcclusionQuery*>(c->ws.allocZeroed(sizeof(OcclusionQuery)));
    auto* lasting = static_cast<OcclusionQuery*>(c->ws.allocZeroed(sizeof(OcclusionQuery)));
    ASSERT_TRUE(query && lasting);
    ASSERT_TRUE(gcNamesInsert(c, c->queryNameSpace, 3, &query->head));
    ASSERT_TRUE(gcNamesInsert(c, c->queryNameSpace, 4, &lasting->head));
    void* hostCopy = buffer->hostCopy;

    g_realFree = c->ws.free;
    c->ws.free = &RecordingFree;
    gcObjectBufferRef(buffer);  // an array descriptor names it
    gcNamesDeleteRange(c, c->bufferNameSpace, 5, 1);
    EXPECT_FALSE(Freed(buffer)) << "the array still reads it";
    gcObjectBufferUnref(c, buffer);
    EXPECT_TRUE(Freed(buffer));
    EXPECT_TRUE(Freed(hostCopy));
    EXPECT_EQ(c->mappedBufferCount, 0u) << "deleting a mapped buffer ends the mapping";
    gcNamesDeleteRange(c, c->queryNameSpace, 3, 1);
    EXPECT_TRUE(Freed(query));
    EXPECT_EQ(gcNamesCheckLost(c, c->bufferNameSpace), 0u) << "no block is in video memory to lose";
    c->ws.free = g_realFree;

    NameSpace* buffers = c->bufferNameSpace;
    NameSpace* queries = c->queryNameSpace;
    g_freed.clear();
    Destroy();
    for (const void* block : {static_cast<const void*>(kept), static_cast<const void*>(lasting),
                              static_cast<const void*>(buffers), static_cast<const void*>(queries)})
        EXPECT_TRUE(Freed(block)) << block;
}

// The list state is set up while the context is built, before the buffer
// name space; the other neighbours' set-up runs at the first make-current.
// Their teardown runs at destruction. Each runs once, in the order the
// state depends on.
TEST_F(ContextNeighbours, SetUpAtFirstMakeCurrentTeardownAtDestruction) {
    dlInitNote() = {};
    ASSERT_TRUE(Build());
    const GLContext* c = context();
    EXPECT_EQ(Names(neighbourCalls().of(c)), (std::vector<std::string>{"dlInitListState"}));
    EXPECT_EQ(dlInitNote().context, c);
    EXPECT_FALSE(dlInitNote().bufferSpaceMade);
    EXPECT_EQ(c->textures.units[0].eyeCoordMask, 0u);
    ASSERT_TRUE(MakeCurrent());
    EXPECT_EQ(Names(neighbourCalls().of(c)),
              (std::vector<std::string>{"dlInitListState", "swInitEvalMaps", "pixInitPixelTransfer",
                                        "progInitVertexShaderState", "progBeginFragmentShader"}));
    EXPECT_EQ(c->textures.units[0].eyeCoordMask, 0x3Cu) << "the units' defaults are set up";
    context()->procs.loseCurrentProc(context(), false);
    ASSERT_TRUE(MakeCurrent());
    EXPECT_EQ(neighbourCalls().of(c).size(), 5u) << "a later make-current sets nothing up again";
    neighbourCalls().clear();
    Destroy();
    EXPECT_EQ(Names(neighbourCalls().of(destroyed_)),
              (std::vector<std::string>{"swFreeEvalMaps", "pixFreePixelMaps", "progFreeVertexShaderState",
                                        "progEndFragmentShader", "progFreeVertexProgramState",
                                        "progFreeFragmentProgramState", "dlFreeListState"}));
}

// Specular and spot exponents share their tables through one cache per
// context: made empty at the first make-current, freed at destruction with
// every table it still holds.
TEST_F(ContextNeighbours, PowerTableCacheLivesFromFirstMakeCurrentToDestruction) {
    ASSERT_TRUE(Build());
    EXPECT_EQ(context()->blocks.powerTableCache, nullptr);
    ASSERT_TRUE(MakeCurrent());
    PowerTableCache* cache = context()->blocks.powerTableCache;
    ASSERT_NE(cache, nullptr);
    // The first validation already holds the default material's specular
    // table (exponent 0); nothing else.
    ASSERT_LE(cache->count, 1);
    for (int32_t i = 0; i < cache->count; ++i) EXPECT_EQ(cache->entries()[i].table->n, 0.0f);
    PowerTable* table = gcFindPowerTable(context(), &context()->blocks.powerTableCache, 10.0f);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->refCount, 2) << "the cache's and the caller's";
    EXPECT_EQ(gcFindPowerTable(context(), &context()->blocks.powerTableCache, 10.0f), table);
    gcReleasePowerTable(context(), table);
    gcReleasePowerTable(context(), table);
    cache = context()->blocks.powerTableCache;
    Destroy();
    EXPECT_TRUE(Freed(cache));
    EXPECT_TRUE(Freed(table)) << "the cache held the last reference";
}

// The PN-triangle tessellator's two side blocks come with the array state
// at the first make-current, sized for the level limit 7: 45 vertices from
// a 32-byte boundary, and 81 entries of 12 bytes. They go with the context.
// When either cannot be had, neither is kept and the context still works.
TEST_F(ContextNeighbours, PnTriangleSideStorageFollowsTheLevelLimit) {
    const size_t vertexBlock = 45 * sizeof(SwVertex) + 32;
    for (size_t refused : {size_t{0}, vertexBlock, size_t{972}}) {
        SCOPED_TRACE(refused);
        ASSERT_TRUE(Build());
        ASSERT_EQ(context()->limits.maxPnTriangleLevel, 7u);
        g_allocated.clear();
        g_refusedSize = refused;
        g_realAllocZeroed = context()->ws.allocZeroed;
        context()->ws.allocZeroed = &RecordingAllocZeroed;
        ASSERT_TRUE(MakeCurrent());
        context()->ws.allocZeroed = g_realAllocZeroed;
        const ClientArrayState& a = context()->arrays;
        void* vertices = a.pnVerticesBlock;
        void* side = a.pnSideWords;
        if (refused) {
            EXPECT_EQ(vertices, nullptr);
            EXPECT_EQ(side, nullptr);
            EXPECT_EQ(a.pnVertices, nullptr);
        } else {
            ASSERT_NE(vertices, nullptr);
            ASSERT_NE(side, nullptr);
            EXPECT_EQ(SizeOf(vertices), vertexBlock);
            EXPECT_EQ(SizeOf(side), 972u);
            const auto start = reinterpret_cast<uintptr_t>(vertices);
            const auto aligned = reinterpret_cast<uintptr_t>(a.pnVertices);
            EXPECT_EQ(aligned % 32, 0u);
            EXPECT_TRUE(aligned >= start && aligned < start + 32);
        }
        g_freed.clear();
        Destroy();
        if (!refused) {
            EXPECT_TRUE(Freed(vertices));
            EXPECT_TRUE(Freed(side));
        }
    }
    g_refusedSize = 0;
}
