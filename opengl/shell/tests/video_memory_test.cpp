/*
 * Checks which memory requests the shell's allocation, locking and freeing calls send to the
 * display driver, and what they write back into the caller's records. A fake escape service stands
 * in for the driver: a test clears its log, may script a refusal or replace an answer, makes its
 * calls, then decodes the logged requests. The first fixture works on a bare device with an open
 * heap, the second on a built context, whose object buffers also involve submission stamps.
 * Clearing at the right moment matters throughout, because requests are found by position or count
 * in the log.
 */
#include <gtest/gtest.h>

#include "opengl/shell/command_buffer.h"
#include "opengl/shell/device.h"
#include "opengl/shell/drawable.h"
#include "opengl/shell/monitors.h"
#include "opengl/shell/tests/context_fixture.h"
#include "opengl/shell/tests/shell_fixture.h"
#include "opengl/shell/video_memory.h"

namespace {

using hlxtest::ContextTest;
using hlxtest::EscapeCall;
using hlxtest::ShellTest;

// Every field but size and pool starts at zero, which lets tests read a zero afterwards as
// "nothing was granted".
VideoBlock Block(uint32_t size, uint32_t pool) {
    VideoBlock b{};
    b.size = size;
    b.pool = pool;
    return b;
}

// A DeviceRecord with its heap open on the screen's display, and the requests it sends.
class VideoMemory : public ShellTest {
protected:
    // The DC comes first because the device is opened on it, and the heap is opened on that
    // device. Clearing last keeps these setup requests out of the tests' counts. The checks are
    // EXPECT because gtest's ASSERT returns from the function, which a constructor does not allow.
    VideoMemory() {
        screen_ = GetDC(0);
        icdBindMonitorFunctions();
        EXPECT_EQ(icdOpenDevice(screen_, false, &drawable_.device), 0u);
        EXPECT_EQ(icdOpenDeviceHeap(&drawable_.device), 0u);
        fake().clear();
    }
    // The device goes before the DC it was opened on.
    ~VideoMemory() override {
        icdReleaseContextDevice(&drawable_.device, nullptr);
        ReleaseDC(0, screen_);
    }
    DeviceRecord* device() { return &drawable_.device; }
    // Returns copies in the order sent, so the result stays usable after the log is cleared.
    std::vector<EscapeCall> callsOf(uint32_t function) {
        std::vector<EscapeCall> out;
        for (const auto& c : fake().calls())
            if (c.function == function) out.push_back(c);
        return out;
    }
    rqm::RqmAllocRequest allocRequest(const EscapeCall& c) { return c.inputAs<rqm::RqmAllocRequest>(16); }

    HDC screen_;
    // The device is embedded here, so block calls given device() and surface calls given
    // &drawable_ work on the same device and heap.
    DrawablePrivate drawable_{};
};

TEST_F(VideoMemory, BlocksAskTheirPoolsKindAndLinearLayout) {
    struct Row {
        uint32_t pool;
        uint32_t blockFlags, sharedFlags;
    };
    // In each row the shared-heap flags are the plain block's flags plus 0x100, for example
    // 0x10621 and 0x10721.
    constexpr Row kRows[] = {{0, 0x10621, 0x10721}, {1, 0x400622, 0x400722}, {2, 0x620, 0x720}};
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.pool);
        fake().clear();
        VideoBlock block = Block(4096, row.pool);
        ASSERT_TRUE(icdAllocBlock(device(), &block));
        SharedHeapBlockRequest shared{Block(1000, row.pool), 1};
        ASSERT_TRUE(icdAllocSharedHeapBlock(device(), &shared));
        auto calls = callsOf(kQsMemAllocBlock);
        ASSERT_EQ(calls.size(), 2u);
        const rqm::RqmAllocRequest plain = allocRequest(calls[0]);
        EXPECT_EQ(plain.size, 80u);
        EXPECT_EQ(plain.heap, device()->heapHandle);
        EXPECT_EQ(plain.flags, row.blockFlags);
        EXPECT_EQ(plain.type, 1u);
        EXPECT_EQ(plain.bpp, 8u);
        EXPECT_EQ(plain.width, 1u);
        // A linear block is described as a surface one pixel wide at 8 bits per pixel, so the
        // height carries the byte size: 1 * 4096 * 8 / 8 = 4096.
        EXPECT_EQ(plain.height, 4096u);
        EXPECT_EQ(plain.pitchAlignment, 1u);
        EXPECT_EQ(plain.heightAlignment, 1u);
        EXPECT_EQ(plain.baseAlignment, 16u);
        const rqm::RqmAllocRequest heap = allocRequest(calls[1]);
        EXPECT_EQ(heap.flags, row.sharedFlags);
        EXPECT_EQ(heap.type, 4u) << "the shared heap asked for the tiled layout";
        EXPECT_EQ(heap.height, 1000u);
        EXPECT_EQ(heap.baseAlignment, 0u);
        // The block's own record carries what the reply said.
        const auto* granted = fake().block(block.blockId);
        ASSERT_NE(granted, nullptr);
        EXPECT_EQ(block.cpuAddress, granted->reply.clientAddress);
        EXPECT_EQ(block.gpuAddress, granted->reply.gpu);
        ASSERT_TRUE(icdFreeBlock(device(), &block));
        ASSERT_TRUE(icdFreeBlock(device(), &shared.block));
        auto frees = callsOf(kQsMemFreeBlock);
        ASSERT_EQ(frees.size(), 2u);
        EXPECT_EQ(frees[0].inputAs<rqm::RqmBlockOp>(16).flags, kMemFreeNow);
        EXPECT_EQ(frees[0].inputAs<rqm::RqmBlockOp>(16).block, block.blockId);
        // Covers both blocks of the row, the plain one and the shared-heap one.
        EXPECT_EQ(fake().liveBlocks(), 0u);
    }
}

TEST_F(VideoMemory, RefusedBlockKeepsItsRecord) {
    // The scripted non-zero status refuses the next allocation. The record began zeroed, so the
    // zeros checked below show that the refusal left no id or address behind.
    fake().answerNext(kQsMemAllocBlock, {1});
    VideoBlock block = Block(4096, 0);
    EXPECT_FALSE(icdAllocBlock(device(), &block));
    EXPECT_EQ(block.blockId, 0u);
    EXPECT_EQ(block.cpuAddress, 0u);
}

// Whether a second request goes out depends on the pool and on the refusal. Pool 0 sends 0x21 and,
// after kQsMemNoFreeSurface, 0x2E; kQsMemNoAgpSurface ends it at once. Pool 1 moves from 0x22 to
// 0x23 after kQsMemNoAgpSurface. Pool 2 has no second choice, and pool 3 is refused without a
// request.
TEST_F(VideoMemory, SurfacesRetryOnceInTheirSecondPool) {
    struct Row {
        uint32_t pool;
        // An initializer_list does not own its values. Building the rows in place ties the arrays
        // to the lifetime of kRows; assigning a braced list to this member later would leave it
        // dangling.
        std::initializer_list<uint32_t> answers;
        std::vector<uint32_t> flagsSent;
        bool granted;
    };
    const Row kRows[] = {
        {0, {kQsMemNoFreeSurface}, {0x21, 0x2E}, true},
        {0, {kQsMemNoFreeSurface, kQsMemNoFreeSurface}, {0x21, 0x2E}, false},
        {0, {kQsMemNoAgpSurface}, {0x21}, false},
        {1, {kQsMemNoAgpSurface}, {0x22, 0x23}, true},
        {2, {kQsMemNoFreeSurface}, {0x23}, false},
        {3, {}, {}, false},
    };
    for (const Row& row : kRows) {
        SCOPED_TRACE(testing::Message() << "pool " << row.pool << " answers " << row.answers.size());
        fake().clear();
        fake().clearOverrides();
        fake().answerNext(kQsMemAllocBlock, row.answers);
        TempSurface surface{};
        surface.surfaceKind = kSurface565;
        surface.width = 100;
        surface.height = 50;
        EXPECT_EQ(icdAllocSurface(&drawable_, &surface, row.pool), row.granted);
        auto calls = callsOf(kQsMemAllocBlock);
        // Must be an ASSERT: the loop below indexes flagsSent by the number of calls.
        ASSERT_EQ(calls.size(), row.flagsSent.size());
        for (size_t i = 0; i < calls.size(); ++i) EXPECT_EQ(allocRequest(calls[i]).flags, row.flagsSent[i]);
        if (row.granted) {
            EXPECT_EQ(surface.pitchPixels, surface.pitchBytes / 2);
            EXPECT_NE(surface.blockId, 0u);
            // The last call is the one that was granted, so on a retried row this also shows that
            // the second request keeps the alignment and depth.
            EXPECT_EQ(allocRequest(calls.back()).pitchAlignment, 256u);
            EXPECT_EQ(allocRequest(calls.back()).bpp, 16u);
        } else {
            EXPECT_EQ(surface.blockId, 0u) << "a refusal leaves the zeroed reply";
        }
    }
}

TEST_F(VideoMemory, SurfaceLayoutFollowsWhatTheCallerAllows) {
    struct Row {
        uint32_t tilingBits;
        int32_t kind;
        uint32_t tilingMode, bitsPerPixel;
    };
    // The bits do not add up to a mode; combinations have their own. Macro alone gives 2, with
    // micro 4, with third 8, while third alone gives 7 and no bits give 1, the linear type.
    constexpr Row kRows[] = {
        {kTileMacroAllowed | kTileMicroAllowed, kSurface8888, 4, 32},
        {kTileMacroAllowed | kTileThirdAllowed, kSurface1555, 8, 16},
        {kTileMacroAllowed, kSurface4444, 2, 16},
        {kTileMicroAllowed | kTileThirdAllowed, kSurface8Alt, 3, 8},
        {kTileThirdAllowed, kSurfaceOverlay8, 7, 8},
        {0, kSurface565, 1, 16},
    };
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.tilingBits);
        fake().clear();
        TempSurface surface{};
        surface.surfaceKind = row.kind;
        surface.tilingBits = row.tilingBits;
        surface.width = surface.height = 16;
        ASSERT_TRUE(icdAllocSurface(&drawable_, &surface, 0));
        // at(0) throws if no request was sent, so the test fails instead of reading past the end.
        const rqm::RqmAllocRequest r = allocRequest(callsOf(kQsMemAllocBlock).at(0));
        EXPECT_EQ(r.type, row.tilingMode);
        EXPECT_EQ(r.bpp, row.bitsPerPixel);
    }
    TempSurface unknown{};
    unknown.surfaceKind = 5;
    // Drops the last row's allocation, which would otherwise spoil the zero count below.
    fake().clear();
    EXPECT_FALSE(icdAllocSurface(&drawable_, &unknown, 0));
    EXPECT_EQ(fake().count(kQsMemAllocBlock), 0u);
}

TEST_F(VideoMemory, SurfaceFreesNowOrAfterTheStamp) {
    TempSurface surface{};
    // This id was never allocated, so the loop judges the request sent and leaves the result of
    // the free unchecked.
    surface.blockId = 0x777;
    struct Row {
        uint32_t mode;
        uint32_t sentMode, word4, word5;
    };
    // Each row passes the stamp words 11 and 22, but mode 0 frees at once and must send zeros in
    // their place.
    constexpr Row kRows[] = {{0, kMemFreeNow, 0, 0}, {1, kMemFreeAfterStamp, 11, 22}, {2, kMemFreeAfterStampB, 11, 22}};
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.mode);
        fake().clear();
        SurfaceFreeRecord free{&surface, row.mode, 11, 22};
        icdFreeSurface(&drawable_, &free);
        const auto r = callsOf(kQsMemFreeBlock).at(0).inputAs<rqm::RqmBlockOp>(16);
        EXPECT_EQ(r.flags, row.sentMode);
        EXPECT_EQ(r.block, 0x777u);
        EXPECT_EQ(r.word4, row.word4);
        EXPECT_EQ(r.word5, row.word5);
    }
    fake().clear();
    // Mode 3 lies just past the accepted range 0 to 2 and must fail before anything is sent.
    SurfaceFreeRecord bad{&surface, 3, 0, 0};
    EXPECT_FALSE(icdFreeSurface(&drawable_, &bad));
    EXPECT_EQ(fake().count(kQsMemFreeBlock), 0u);
}

TEST_F(VideoMemory, ClientLocksSendTheirModesAndKeepTheReply) {
    // Indexed by the caller's mode: 0 is sent as 2, 1 as 1 and 2 as 4.
    constexpr uint32_t kModes[] = {2, 1, 4};
    fake().setOverride(kQsMemLockUserMemory, [](const EscapeCall&, void* out, int) -> std::optional<int> {
        auto* reply = static_cast<MemLockReply*>(out);
        reply->lockId = 0x51;
        reply->gpuAddress = 0x2000010;
        reply->limit = 0x2001000;
        // Results travel XORed with kQsResultXor, so this is how a status of 0, success, is
        // encoded.
        return static_cast<int>(0 ^ kQsResultXor);
    });
    for (uint32_t mode = 0; mode < 3; ++mode) {
        SCOPED_TRACE(mode);
        fake().clear();
        ClientLockRecord lock{mode, 4096, 0x123400, 0, 0, 0};
        ASSERT_TRUE(icdLockClientMemory(&drawable_, &lock));
        const auto r = callsOf(kQsMemLockUserMemory).at(0).inputAs<MemLockRequest>(16);
        EXPECT_EQ(r.mode, kModes[mode]);
        EXPECT_EQ(r.address, 0x123400u);
        EXPECT_EQ(r.byteCount, 4096u);
        EXPECT_EQ(lock.lockId, 0x51u);
        EXPECT_EQ(lock.gpuAddress, 0x2000010u);
        EXPECT_EQ(lock.limit, 0x2001000u);
        // Unlocking takes a pointer to the lock id, not to the whole record. It reuses the lock
        // request's layout with mode 4, whatever mode the lock had, and carries the id in the
        // address field.
        ASSERT_TRUE(icdUnlockClientMemory(&drawable_, &lock.lockId));
        const auto u = callsOf(kQsMemUnlockUserMemory).at(0).inputAs<MemLockRequest>(16);
        EXPECT_EQ(u.mode, 4u);
        EXPECT_EQ(u.address, 0x51u);
    }
}

TEST_F(VideoMemory, StandaloneDeviceClosesWhenItsHeapFails) {
    DeviceRecord* standalone = nullptr;
    ASSERT_TRUE(icdOpenStandaloneDevice("\\\\.\\DISPLAY1", &standalone));
    EXPECT_EQ(standalone->heapHandle, 0x4EA0u);
    // The caller owns a standalone record: release what it holds first, then free the record
    // itself.
    icdReleaseContextDevice(standalone, nullptr);
    icdFree(standalone);

    fake().clear();
    // Only the heap creation is refused, so the device open before it succeeds and has to be
    // undone. The caller gets no record and has nothing to release.
    fake().answerNext(kQsMemCreateHeap, {101});
    DeviceRecord* refused = nullptr;
    EXPECT_FALSE(icdOpenStandaloneDevice("\\\\.\\DISPLAY1", &refused));
    EXPECT_EQ(refused, nullptr);
    EXPECT_EQ(fake().count(kQsDestroyContext), 1u) << "the opened device is closed again";
}

// Blocks of a context: the lost test, the locate with restore, object-buffer frees.
class ContextBlocks : public ContextTest {
protected:
    // The base set-up runs before Build(). A failed ASSERT here makes gtest skip the test body, so
    // the tests can rely on a built context with an open heap.
    void SetUp() override {
        ContextTest::SetUp();
        ASSERT_TRUE(Build());
        ASSERT_NE(context()->device.heapHandle, 0u);
    }
};

TEST_F(ContextBlocks, LostBlocksAreRestoredInPlace) {
    VideoBlock block = Block(8192, 1);
    ASSERT_TRUE(icdAllocObjectBufferMemory(context(), &block));
    EXPECT_FALSE(icdIsBlockLost(context(), &block));
    // Moved and lost blocks must take the same path. Each pass ends with the block restored, so
    // the second answer starts from a good block.
    for (uint32_t answer : {kQsMemBlockMoved, kQsMemBlockLost}) {
        SCOPED_TRACE(answer);
        fake().loseBlock(block.blockId, answer);
        EXPECT_TRUE(icdIsBlockLost(context(), &block));
        // Placed after the lost test so that the count below covers the locate's requests alone.
        fake().clear();
        EXPECT_EQ(icdLocateBlock(context(), &block), 0u);
        EXPECT_EQ(fake().count(kQsMemBlockRequest406), 1u) << "restored";
        EXPECT_FALSE(icdIsBlockLost(context(), &block));
        EXPECT_EQ(block.pool, 1u) << "the reply's AGP bit";
    }
    // Replaces the query's answer with a description that has neither placement bit, to reach the
    // fallback pool number.
    fake().setOverride(kQsMemQueryBlock, [](const EscapeCall&, void* out, int) -> std::optional<int> {
        static_cast<rqm::RqmBlockDescription*>(out)->flags = kMemBlockSurfaceRegister;
        return static_cast<int>(0 ^ kQsResultXor);
    });
    EXPECT_EQ(icdLocateBlock(context(), &block), 0u);
    EXPECT_EQ(block.pool, 4u) << "neither local nor AGP";
    // The replaced query answer would otherwise stay in force during the free.
    fake().clearOverrides();
    EXPECT_TRUE(icdFreeObjectBufferMemory(context(), &block));
}

TEST_F(ContextBlocks, ObjectBufferFreeWaitsOnlyForItsStamp) {
    VideoBlock block = Block(256, 0);
    ASSERT_TRUE(icdAllocObjectBufferMemory(context(), &block));
    // Object buffers ask for no base alignment, whereas icdAllocBlock asks for 16 in the same
    // pool.
    EXPECT_EQ(fake().calls().back().inputAs<rqm::RqmAllocRequest>(16).baseAlignment, 0u);
    fake().clear();
    ASSERT_TRUE(icdFreeObjectBufferMemory(context(), &block));
    // Compares the whole log, so an extra request of another kind fails too.
    EXPECT_EQ(fake().functions(), std::vector<uint32_t>{kQsMemFreeBlock}) << "no stamp, no wait";

    ASSERT_TRUE(icdAllocObjectBufferMemory(context(), &block));
    // The block is in use until stamp 40, while the last submission is 7 and nothing has
    // completed. Waiting for 7 could end too early, so the free must wait for 40, then send the
    // free request, and leave 7 in the command buffer afterwards.
    block.releaseStampLow = 40;
    context()->cb.lastSubmitStampLow = 7;
    context()->device.completedStampLow = 0;
    context()->device.completedStampHigh = 0;
    fake().clear();
    ASSERT_TRUE(icdFreeObjectBufferMemory(context(), &block));
    auto calls = fake().calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].function, kQsWaitTimestamp1);
    EXPECT_EQ(calls[0].word(6), 40u) << "the wait stands the release stamp in for the last submission";
    EXPECT_EQ(calls[1].function, kQsMemFreeBlock);
    EXPECT_EQ(context()->cb.lastSubmitStampLow, 7u) << "put back";
}

}  // namespace
