// Occlusion queries and the occlusion test on a first-generation context,
// through the gl* exports. The board stands in for the chip's pixel
// counter: each 0xCA5 write in a submitted buffer stores the next count the
// test scripted at the address it names (or nothing, for a board that
// never writes).
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <GL/glext.h>

#include <chrono>
#include <deque>
#include <vector>

#include "include/kvl_escape.h"
#include "opengl/core/names.h"
#include "opengl/core/occlusion_query.h"
#include "opengl/gen1/occlusion.h"
#include "opengl/gen1/patch_list.h"
#include "opengl/gen1/tests/gen1_fixture.h"
#include "opengl/shell/command_buffer.h"
#include "opengl/shell/hardware_lock.h"
#include "opengl/shell/proc_address.h"
#include "platform/opengl32/gl_exports.h"

namespace {

using hlxtest::Gen1Item;
using hlxtest::Gen1Stream;

class Gen1Occlusion : public hlxtest::Gen1Test {
protected:
    void SetUp() override {
        Gen1Test::SetUp();
        ASSERT_TRUE(StartGen1());
        // The query entries as an application gets them.
        glGenOcclusionQueriesNV = Proc<void (*)(GLsizei, GLuint*)>("glGenOcclusionQueriesNV");
        glDeleteOcclusionQueriesNV = Proc<void (*)(GLsizei, const GLuint*)>("glDeleteOcclusionQueriesNV");
        glBeginOcclusionQueryNV = Proc<void (*)(GLuint)>("glBeginOcclusionQueryNV");
        glEndOcclusionQueryNV = Proc<void (*)()>("glEndOcclusionQueryNV");
        glGetOcclusionQueryuivNV = Proc<void (*)(GLuint, GLenum, GLuint*)>("glGetOcclusionQueryuivNV");
        ASSERT_TRUE(glGenOcclusionQueriesNV && glDeleteOcclusionQueriesNV && glBeginOcclusionQueryNV &&
                    glEndOcclusionQueryNV && glGetOcclusionQueryuivNV);
        fake().setOverride(kQsSubmitBuffer, [this](const hlxtest::EscapeCall& call, void*, int) -> std::optional<int> {
            const auto r = call.inputAs<QsRequest>(16);
            if (const uint32_t* w = fake().bufferWords(r.buffer)) Run(w, r.bytes / 4);
            return std::nullopt;
        });
    }
    void TearDown() override {
        icdHardwareWaitMs = kHardwareWaitMs;
        Gen1Test::TearDown();
    }
    // The board's pixel counter: each 0xCA5 write it meets.
    void Run(const uint32_t* words, size_t count) {
        const Gen1Stream s = hlxtest::DecodeGen1(words, count);
        for (const auto& [reg, value] : s.writes()) {
            if (reg != 0xCA5) continue;
            stores_.push_back(value);
            if (counts_.empty()) continue;
            if (uint32_t* at = Resolve(value)) *at = counts_.front();
            counts_.pop_front();
        }
    }
    // The CPU address of a chip address in one of the blocks the counter writes.
    uint32_t* Resolve(uint32_t gpu) {
        std::vector<const VideoBlock*> blocks = {&b()->occlusion.block};
        if (query_ && query_->backEndResult)
            blocks.push_back(&static_cast<OcclusionQueryRecord*>(query_->backEndResult)->block);
        for (const VideoBlock* k : blocks)
            if (k->cpuAddress && gpu >= k->gpuAddress && gpu - k->gpuAddress < k->size)
                return Ulong32ToPtr<uint32_t>(k->cpuAddress) + (gpu - k->gpuAddress) / 4;
        return nullptr;
    }
    // The query object behind a name, as the board sees its result block.
    void Watch(GLuint id) {
        query_ = reinterpret_cast<OcclusionQuery*>(gcNamesLockObject(c()->queryNameSpace, id));
        ASSERT_NE(query_, nullptr);
        gcFreeOcclusionQueryObject(c(), &query_->head);
    }
    // Something written, then the buffer submitted.
    void Flush() {
        gen1ReserveCommandSpace(c(), 1, 0);
        *c()->cb.cursor++ = 0x80000000u;
        icdFlushCommandBuffer(c());
    }
    template <typename F>
    static F Proc(const char* name) {
        return reinterpret_cast<F>(icdLookupProc(name));
    }
    void (*glGenOcclusionQueriesNV)(GLsizei, GLuint*) = nullptr;
    void (*glDeleteOcclusionQueriesNV)(GLsizei, const GLuint*) = nullptr;
    void (*glBeginOcclusionQueryNV)(GLuint) = nullptr;
    void (*glEndOcclusionQueryNV)() = nullptr;
    void (*glGetOcclusionQueryuivNV)(GLuint, GLenum, GLuint*) = nullptr;
    std::deque<uint32_t> counts_;
    std::vector<uint32_t> stores_;
    OcclusionQuery* query_ = nullptr;
};

TEST_F(Gen1Occlusion, QueryCountsWhatTheBoardStored) {
    GLuint id = 0;
    glGenOcclusionQueriesNV(1, &id);
    const uint32_t* mark = Mark();
    glBeginOcclusionQueryNV(id);
    const Gen1Stream begin = Since(mark);
    ASSERT_EQ(begin.writes().size(), 1u) << begin.text();
    EXPECT_EQ(begin.writes()[0], (std::pair<uint32_t, uint32_t>{0xCA4, 0}));
    Watch(id);
    counts_ = {0x1234};
    glEndOcclusionQueryNV();
    // One submission carried the store of the result word's chip address;
    // counting starts afresh in the next buffer.
    const auto* r = static_cast<OcclusionQueryRecord*>(query_->backEndResult);
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(stores_.size(), 1u);
    EXPECT_EQ(stores_[0], r->block.gpuAddress);
    const Gen1Stream after = hlxtest::DecodeGen1(c()->cb.lastFlushed, static_cast<size_t>(c()->cb.cursor - c()->cb.lastFlushed));
    EXPECT_EQ(after.last(0xCA4), 0u);
    EXPECT_EQ(after.writes().back(), (std::pair<uint32_t, uint32_t>{0xCA4, 0})) << after.text();
    GLuint available = 0, count = 0;
    glGetOcclusionQueryuivNV(id, GL_PIXEL_COUNT_AVAILABLE_NV, &available);
    glGetOcclusionQueryuivNV(id, GL_PIXEL_COUNT_NV, &count);
    EXPECT_EQ(available, GLuint(GL_TRUE));
    EXPECT_EQ(count, 0x1234u);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    glDeleteOcclusionQueriesNV(1, &id);
}

// A board that never stores the count: not ready, and the result comes
// back as 0 once the process's wait bound passes instead of hanging.
TEST_F(Gen1Occlusion, UnwrittenCountIsNotReadyAndTheWaitEnds) {
    icdHardwareWaitMs = 20;
    GLuint id = 0;
    glGenOcclusionQueriesNV(1, &id);
    glBeginOcclusionQueryNV(id);
    glEndOcclusionQueryNV();
    GLuint available = 1, count = 7;
    glGetOcclusionQueryuivNV(id, GL_PIXEL_COUNT_AVAILABLE_NV, &available);
    EXPECT_EQ(available, GLuint(GL_FALSE));
    glGetOcclusionQueryuivNV(id, GL_PIXEL_COUNT_NV, &count);
    EXPECT_EQ(count, 0u);
    glDeleteOcclusionQueriesNV(1, &id);
}

// The result block refused: the end writes no store, and the query reads
// as ready with a count of 0.
TEST_F(Gen1Occlusion, RefusedResultBlockReadsReadyWithZero) {
    GLuint id = 0;
    glGenOcclusionQueriesNV(1, &id);
    glBeginOcclusionQueryNV(id);
    fake().answerNext(kQsMemAllocBlock, {kQsUnavailable});
    const uint32_t* mark = Mark();
    glEndOcclusionQueryNV();
    EXPECT_EQ(Since(mark).writes().size(), 0u);
    EXPECT_TRUE(stores_.empty());
    GLuint available = 0, count = 7;
    glGetOcclusionQueryuivNV(id, GL_PIXEL_COUNT_AVAILABLE_NV, &available);
    glGetOcclusionQueryuivNV(id, GL_PIXEL_COUNT_NV, &count);
    EXPECT_EQ(available, GLuint(GL_TRUE));
    EXPECT_EQ(count, 0u);
    glDeleteOcclusionQueriesNV(1, &id);
}

// Each submitted buffer stores the counter in the next of 128 slots; the
// 129th flush reads all 128 back first and starts again at slot 0.
TEST_F(Gen1Occlusion, TestFoldsTheSlotsAtTheHundredAndTwentyNinthFlush) {
    glEnable(GL_OCCLUSION_TEST_HP);
    ASSERT_TRUE(c()->occlusionTestOpen);
    const uint32_t base = b()->occlusion.block.gpuAddress;
    ASSERT_NE(b()->occlusion.block.cpuAddress, 0u);
    stores_.clear();
    counts_.assign(200, 0);
    for (int k = 0; k < 128; ++k) Flush();
    ASSERT_EQ(stores_.size(), 128u);
    for (uint32_t k = 0; k < 128; ++k) EXPECT_EQ(stores_[k], base + 4 * k) << k;
    EXPECT_EQ(b()->occlusion.pending, 128u);
    Flush();
    ASSERT_EQ(stores_.size(), 129u);
    EXPECT_EQ(stores_[128], base) << "slot 0 again";
    EXPECT_EQ(b()->occlusion.pending, 1u);
    GLboolean result = GL_TRUE;
    glGetBooleanv(GL_OCCLUSION_TEST_RESULT_HP, &result);
    EXPECT_EQ(result, GLboolean(GL_FALSE)) << "every slot counted 0";

    // One slot with pixels: the next read says so, once.
    counts_.assign({0, 5, 0});
    Flush();
    Flush();
    glGetBooleanv(GL_OCCLUSION_TEST_RESULT_HP, &result);
    EXPECT_EQ(result, GLboolean(GL_TRUE));
    glGetBooleanv(GL_OCCLUSION_TEST_RESULT_HP, &result);
    EXPECT_EQ(result, GLboolean(GL_FALSE));
    glDisable(GL_OCCLUSION_TEST_HP);
    EXPECT_FALSE(c()->occlusionTestOpen);
    EXPECT_EQ(b()->occlusion.pending, 0u);
}

// A board that never writes the slots: the fold waits the process's bound
// once for all of them, not once per slot, and still takes a slot the board
// did write.
TEST_F(Gen1Occlusion, FoldingSlotsNobodyWroteWaitsTheBoundOnce) {
    constexpr uint32_t kBoundMs = 50;
    constexpr uint32_t kSlots = 64;
    icdHardwareWaitMs = kBoundMs;
    glEnable(GL_OCCLUSION_TEST_HP);
    ASSERT_TRUE(c()->occlusionTestOpen);
    counts_.clear();
    stores_.clear();
    for (uint32_t k = 0; k < kSlots; ++k) Flush();
    ASSERT_EQ(stores_.size(), size_t{kSlots});
    ASSERT_EQ(b()->occlusion.pending, kSlots);
    // Only the last slot was written, with pixels: it is read after the
    // bound has passed on the slots before it.
    uint32_t* last = Resolve(stores_.back());
    ASSERT_NE(last, nullptr);
    *last = 5;

    const auto started = std::chrono::steady_clock::now();
    glDisable(GL_OCCLUSION_TEST_HP);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    EXPECT_GE(took.count(), kBoundMs - 5) << "the unwritten slots were waited for";
    EXPECT_LT(took.count(), 10 * kBoundMs) << "one bound for the fold, not one per slot";
    EXPECT_FALSE(c()->occlusionTestOpen);
    EXPECT_EQ(b()->occlusion.pending, 0u);
    GLboolean result = GL_FALSE;
    glGetBooleanv(GL_OCCLUSION_TEST_RESULT_HP, &result);
    EXPECT_EQ(result, GLboolean(GL_TRUE));
}

// Disabling with nothing drawn leaves the result false.
TEST_F(Gen1Occlusion, DisablingWithNothingDrawnLeavesTheResultFalse) {
    counts_.assign(8, 0);
    glEnable(GL_OCCLUSION_TEST_HP);
    glDisable(GL_OCCLUSION_TEST_HP);
    GLboolean result = GL_TRUE;
    glGetBooleanv(GL_OCCLUSION_TEST_RESULT_HP, &result);
    EXPECT_EQ(result, GLboolean(GL_FALSE));
}

}  // namespace
