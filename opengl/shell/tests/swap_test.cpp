#include <gtest/gtest.h>

#include <memory>

#include "opengl/core/cpu_features.h"
#include "opengl/shell/adapter.h"
#include "opengl/shell/attach.h"
#include "opengl/shell/drawable_callbacks.h"
#include "opengl/shell/icd_entry.h"
#include "opengl/shell/tests/drawable_fixture.h"
#include "opengl/shell/texture_residency.h"
#include "opengl/shell/video_memory.h"
#include "opengl/textures/image_store.h"
#include "platform/core/debuglog.h"

namespace {

class Swap : public hlxtest::DrawableTest {
protected:
    void SetUp() override {
        DrawableTest::SetUp();
        MoveWindow(window_, 0, 0, 64, 64, FALSE);
        ASSERT_NE(Create(), nullptr);
        ASSERT_TRUE(Size());
        fake().autoComplete = true;
        fake().completedStamp = 0;
    }
    // The stamps the swaps waited for, in order.
    std::vector<uint64_t> waits() {
        std::vector<uint64_t> out;
        for (const hlxtest::EscapeCall& c : fake().calls())
            if (c.function == kQsWaitTimestamp1 || c.function == kQsWaitTimestamp2)
                out.push_back((static_cast<uint64_t>(c.word(7)) << 32) | c.word(6));
        return out;
    }
};

// Each swap's copy is stamped 101, 102, ...; the throttle waits, before a
// swap returns, for the oldest stamp once more than `maxPendingSwaps` are out.
TEST_F(Swap, ThrottleWaitsForTheOldestSwapBeyondThePendingLimit) {
    struct Row {
        int32_t maxPending;
        std::vector<std::vector<uint64_t>> waitsPerSwap;
    };
    const Row rows[] = {
        {2, {{}, {}, {101}, {102}}},
        {0, {{101}, {102}, {103}, {104}}},
    };
    DrawablePrivate& d = priv();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.maxPending);
        hlxtest::RecordingGeneration gen(&d);
        gen.stamps = {101, 102, 103, 104};
        d.maxPendingSwaps = row.maxPending;
        d.swapReadIndex = d.swapWriteIndex = 0;
        d.device.completedStampLow = d.device.completedStampHigh = 0;
        fake().completedStamp = 0;
        for (const auto& expected : row.waitsPerSwap) {
            fake().clear();
            EXPECT_NE(icdSwapBuffersImpl(&d), 0u);
            EXPECT_EQ(waits(), expected);
        }
    }
}

// After a controller remap the waits come back stale; the drawable is
// rebuilt for the new configuration and the wait then resumes.
TEST_F(Swap, StaleThrottleWaitRebuildsTheDrawableAndWaitsOn) {
    DrawablePrivate& d = priv();
    hlxtest::RecordingGeneration gen(&d);
    gen.stamps = {101};
    d.maxPendingSwaps = 0;
    icdBindContext(&record_, &record_.drawable->boundContexts);
    fake().displayMask = 2;
    fake().failNext(kQsWaitTimestamp1, 4);  // two waits, each stale after its one retry
    fake().clear();
    EXPECT_NE(icdSwapBuffersImpl(&d), 0u);
    EXPECT_EQ(record_.drawable->displayConfigSerial, 2) << "rebuilt for the new configuration";
    EXPECT_GE(fake().count(kQsMemAllocBlock), 1u) << "the buffers were allocated again";
    EXPECT_EQ(fake().completedStamp, 101u) << "the wait resumed and ended";
    EXPECT_EQ(d.swapReadIndex, d.swapWriteIndex);
    icdUnbindContext(&record_, &record_.drawable->boundContexts);
}

TEST_F(Swap, SwapOffCopiesNothingButStillAdvancesAndThrottles) {
    DrawablePrivate& d = priv();
    hlxtest::RecordingGeneration gen(&d);
    d.swapOffA = 1;
    d.maxPendingSwaps = 0;
    d.swapStamps[0] = 77;
    d.swapStamps[1] = 0;
    fake().clear();
    EXPECT_NE(icdSwapBuffersImpl(&d), 0u);
    EXPECT_TRUE(gen.copies.empty());
    EXPECT_EQ(d.swapWriteIndex, 1);
    EXPECT_EQ(d.swapReadIndex, 1);
    EXPECT_EQ(waits(), std::vector<uint64_t>{77});
}

TEST_F(Swap, SkipSwapMakesTheApplicationsSwapDoNothing) {
    DrawablePrivate& d = priv();
    hlxtest::RecordingGeneration gen(&d);
    d.skipSwap = 1;
    EXPECT_EQ(DrvSwapBuffers(dc_), TRUE);
    EXPECT_TRUE(gen.copies.empty());
    EXPECT_EQ(d.swapCount, 1);
    d.skipSwap = 0;
    EXPECT_EQ(DrvSwapBuffers(dc_), TRUE);
    EXPECT_EQ(gen.copies.size(), 1u);
    EXPECT_EQ(d.swapCount, 2);
}

TEST_F(Swap, OverlaySwapOfADrawableWithoutOverlayDoesNothing) {
    DrawablePrivate& d = priv();
    hlxtest::RecordingGeneration gen(&d);
    EXPECT_EQ(DrvSwapLayerBuffers(dc_, 0x2), TRUE);
    EXPECT_TRUE(gen.copies.empty());
    EXPECT_EQ(d.swapCount, 1);
}

TEST_F(Swap, DescriptionsCarryTheBuffersLayoutAndFormat) {
    DrawablePrivate& d = priv();
    struct Row {
        DrawableBuffer* buffer;
        uint32_t glFormat, glType;
        uint8_t screenRelative, isFront;
    };
    const Row rows[] = {
        {d.back, 0x80E1, GL_UNSIGNED_BYTE, 0, 0},
        {d.depth, 0x81A7, GL_UNSIGNED_INT, 0, 0},
        {d.frontPrimary, 0x80E1, GL_UNSIGNED_BYTE, 1, 1},
    };
    for (const Row& row : rows) {
        SurfaceDesc s{};
        icdDescribeBuffer(&d, row.buffer, &s);
        EXPECT_EQ(s.gpuOffset, row.buffer->gpuOffset);
        EXPECT_EQ(s.pitchBytes, row.buffer->pitchBytes);
        EXPECT_EQ(s.tiling, row.buffer->tiling);
        EXPECT_EQ(s.glFormat, row.glFormat);
        EXPECT_EQ(s.glType, row.glType);
        EXPECT_EQ(s.screenRelative, row.screenRelative);
        EXPECT_EQ(s.isFront, row.isFront);
    }
}

// A page flip writes the generation's register words into a 112-byte
// block, submits them, keeps the reply's stamp and exchanges front and back.
TEST_F(Swap, PageFlipSubmitsTheRegisterWordsAndExchangesTheBuffers) {
    DrawablePrivate& d = priv();
    hlxtest::RecordingGeneration gen(&d, true);
    d.flipNext = 1;
    d.flipEnabled = 1;
    d.device.caps.flags |= kCapAllSubmitsFlag;
    const uint32_t backOffset = d.back->gpuOffset;
    const uint32_t frontOffset = d.front->gpuOffset;
    fake().clear();
    EXPECT_EQ(icdSwapBuffersImpl(&d), 1u);
    EXPECT_TRUE(gen.copies.empty());
    EXPECT_EQ(gen.flips, 1);
    std::vector<hlxtest::EscapeCall> blocks, submits;
    for (const auto& c : fake().calls()) {
        if (c.function == kQsAllocBuffer) blocks.push_back(c);
        if (c.function == kQsSubmitBuffer) submits.push_back(c);
    }
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0].inputAs<QsRequest>(16).bytes, 112u);
    EXPECT_EQ(blocks[0].inputAs<QsRequest>(16).flags, 0u);
    ASSERT_EQ(submits.size(), 1u);
    const QsRequest submitted = submits[0].inputAs<QsRequest>(16);
    EXPECT_EQ(submitted.bytes, 8u);
    EXPECT_EQ(submitted.flags & 0x200000u, 0x200000u);
    EXPECT_EQ(d.front->gpuOffset, backOffset);
    EXPECT_EQ(d.back->gpuOffset, frontOffset);
    EXPECT_EQ(d.flipped, 1);
    EXPECT_NE(d.swapStamps[0], 0u);
    EXPECT_EQ(d.swapStamps[0], fake().lastSubmitStamp);

    // A pending hint makes the next swap copy.
    record_.drawable->swapHintRegion[2] = 1;
    *reinterpret_cast<RECT*>(record_.drawable->swapHintRegion + 8) = RECT{0, 0, 8, 8};
    icdSwapBuffersImpl(&d);
    EXPECT_EQ(gen.flips, 1);
    EXPECT_EQ(gen.copies.size(), 1u);

    // Leaving flip mode puts the front back through a 4096-byte block.
    fake().clear();
    icdLeavePageFlip(&d);
    EXPECT_EQ(d.flipped, 0);
    EXPECT_EQ(d.flipNext, 0);
    EXPECT_EQ(d.front->gpuOffset, frontOffset);
    EXPECT_EQ(gen.flips, 2);
    bool asked4096 = false;
    for (const auto& c : fake().calls())
        if (c.function == kQsAllocBuffer && c.inputAs<QsRequest>(16).bytes == 4096) asked4096 = true;
    EXPECT_TRUE(asked4096);
}

// The two waits on the board are bounded: an earlier swap that never
// finishes holds the swap up about 2 seconds however many stamps are
// outstanding, and a kernel service that stays busy abandons the flip after
// 64 answers (the frame is copied instead). Each limit leaves one log line.
TEST_F(Swap, BoundedWaitsGiveUpWithOneLogLine) {
    auto loggedLines = [] {
        size_t lines = 0;
        for (const std::string& line : platform::DebugLog()) lines += line.find("OGL ERR:Swap:") == 0;
        return lines;
    };
    DrawablePrivate& d = priv();
    hlxtest::RecordingGeneration gen(&d, true);
    d.maxPendingSwaps = 0;
    d.swapReadIndex = 0;
    d.swapWriteIndex = 2;  // this swap's stamp and the two before it are out
    d.swapStamps[0] = 101;
    d.swapStamps[1] = 102;
    d.device.completedStampLow = d.device.completedStampHigh = 0;
    d.throttleSleepMs = 5;
    d.adapter.sleepFlag = 1;
    fake().setStatus(kQsWaitTimestamp1, 1);
    fake().setStatus(kQsWaitTimestamp2, 1);
    gen.stamps = {103};
    platform::DebugLogClear();
    const DWORD start = GetTickCount();
    EXPECT_NE(icdSwapBuffersImpl(&d), 0u);
    const DWORD took = GetTickCount() - start;
    EXPECT_GE(took, 2000u);
    EXPECT_LT(took, 10000u);
    EXPECT_EQ(d.swapReadIndex, d.swapWriteIndex) << "every stamp was given up";
    EXPECT_EQ(d.swapThrottled, 1);
    EXPECT_EQ(loggedLines(), 1u);

    fake().setStatus(kQsWaitTimestamp1, 0);
    fake().setStatus(kQsWaitTimestamp2, 0);
    fake().setStatus(kQsAllocBuffer, kQsMemBusy);
    d.flipNext = d.flipEnabled = 1;
    const uint32_t frontOffset = d.front->gpuOffset;
    gen.copies.clear();
    platform::DebugLogClear();
    fake().clear();
    EXPECT_EQ(icdSwapBuffersImpl(&d), 1u);
    EXPECT_EQ(fake().count(kQsAllocBuffer), 64u);
    EXPECT_EQ(gen.flips, 0);
    EXPECT_EQ(gen.copies.size(), 1u) << "the frame is copied";
    EXPECT_EQ(d.front->gpuOffset, frontOffset);
    EXPECT_EQ(loggedLines(), 1u);
}

// A fast-swap drawable with a re-program pending leaves flip mode (the
// window lost focus before its first flip): leaving sets the flag only for
// its own fast-swap call, so the next flip re-programs (the swap-control
// words take the vertical-sync rule and the flip is marked pending), and
// the flip after that does not.
TEST_F(Swap, AReprogramPendingWhenFlipModeIsLeftIsDoneByTheNextFlipOnce) {
    DrawablePrivate& d = priv();
    hlxtest::RecordingGeneration gen(&d, true);
    icdFastSwapStateWord = 1;
    d.fastSwap = 1;
    d.waitVSync = 1;
    d.flipReprogram = 1;
    d.flipEnabled = d.flipNext = 1;
    icdLeavePageFlip(&d);
    EXPECT_EQ(d.flipEnabled, 0);
    EXPECT_EQ(d.flipReprogram, 1) << "still pending";

    constexpr uint32_t kAtOnce = 0x10000;
    auto flip = [&] {
        d.flipEnabled = d.flipNext = 1;
        d.swapControl[0] = d.swapControl[1] = kAtOnce | 5;
        EXPECT_EQ(icdSwapBuffersImpl(&d), 1u);
    };
    flip();
    EXPECT_EQ(gen.flips, 1);
    EXPECT_EQ(d.swapControl[0], 5u) << "waits for the retrace";
    EXPECT_EQ(d.flipPending, 1);
    EXPECT_EQ(d.flipReprogram, 0);
    flip();
    EXPECT_EQ(gen.flips, 2);
    EXPECT_EQ(d.swapControl[0], kAtOnce | 5) << "no second re-program";
    EXPECT_EQ(d.flipPending, 0);
    icdFastSwapStateWord = 0;
}

TEST_F(Swap, AnAbandonedFlipCopiesInstead) {
    DrawablePrivate& d = priv();
    hlxtest::RecordingGeneration gen(&d, true);
    d.flipNext = 1;
    d.flipEnabled = 1;
    const uint32_t frontOffset = d.front->gpuOffset;
    fake().answerNext(kQsAllocBuffer, {kQsUnavailable});
    EXPECT_EQ(icdSwapBuffersImpl(&d), 1u);
    EXPECT_EQ(gen.flips, 0) << "no block for the flip registers";
    EXPECT_EQ(gen.copies.size(), 1u);
    EXPECT_EQ(d.front->gpuOffset, frontOffset) << "the buffer on screen stays the front";
    EXPECT_EQ(d.flipped, 0);
}

// The window changed under the flip and the kernel keeps refusing it (the
// memory behind the batch went between the two answers): flip mode ends,
// the buffer on screen stays the front, a private back buffer gets storage
// of its own again, the lost memory is restored, and the empty batch goes
// with the window-change flags; the copy shows the frame instead. Leaving
// flip mode later finds lost memory too.
TEST_F(Swap, FlipRefusedForAWindowChangeLeavesFlipModeAndRestoresLostMemory) {
    DrawablePrivate& d = priv();
    hlxtest::RecordingGeneration gen(&d, true);
    icdBindContext(&record_, &record_.drawable->boundContexts);
    d.flipNext = d.flipEnabled = 1;
    d.privateBackBuffer = 1;
    d.back->ownStorage = 0;
    const uint32_t frontOffset = d.front->gpuOffset;
    const uint32_t backBlock = static_cast<uint32_t>(d.back->memoryHandle);
    ASSERT_NE(backBlock, 0u);
    int submits = 0;
    fake().setOverride(kQsSubmitBuffer, [&](const hlxtest::EscapeCall&, void*, int) -> std::optional<int> {
        if (++submits > 2) return std::nullopt;
        if (submits == 2) fake().loseBlock(backBlock);
        return static_cast<int>(kQsWindowChanged ^ kQsResultXor);
    });
    context()->validation.sub.textureUnitsDirty = 0;
    fake().clear();
    EXPECT_EQ(icdSwapBuffersImpl(&d), 1u);
    fake().clearOverrides();
    std::vector<QsRequest> sent;
    for (const auto& c : fake().calls())
        if (c.function == kQsSubmitBuffer) sent.push_back(c.inputAs<QsRequest>(16));
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[2].flags & 0x600000u, 0x600000u);
    EXPECT_EQ(sent[2].bytes, 0u);
    EXPECT_EQ(d.flipped, 0);
    EXPECT_EQ(d.flipEnabled, 0);
    EXPECT_EQ(gen.copies.size(), 1u) << "the frame reaches the screen by the copy";
    EXPECT_EQ(d.front->gpuOffset, frontOffset) << "the buffer on screen is still the front";
    EXPECT_EQ(d.back->ownStorage, 1) << "the private back buffer has storage of its own";
    EXPECT_GE(fake().count(kQsMemAllocBlock), 1u) << "the lost back buffer has memory again";
    EXPECT_EQ(context()->validation.sub.textureUnitsDirty, 0xFFu) << "the state goes out again";
    EXPECT_GE(fake().count(kQsGetCaps), 1u) << "the device capabilities were read again";

    // Flipped once; the buffer that goes back on screen lost its memory.
    d.flipNext = d.flipEnabled = 1;
    d.swapReadIndex = d.swapWriteIndex = 0;
    ASSERT_EQ(icdSwapBuffersImpl(&d), 1u);
    ASSERT_EQ(d.flipped, 1);
    ASSERT_EQ(gen.flips, 2);
    context()->validation.sub.textureUnitsDirty = 0;
    fake().loseBlock(static_cast<uint32_t>(d.front->memoryHandle));
    fake().clear();
    icdLeavePageFlip(&d);
    EXPECT_EQ(d.flipped, 0);
    EXPECT_GE(fake().count(kQsMemAllocBlock), 1u);
    EXPECT_EQ(context()->validation.sub.textureUnitsDirty, 0xFFu);
    icdUnbindContext(&record_, &record_.drawable->boundContexts);
}

// A full-screen window with a generation that writes flip registers: the
// scan-out is programmed for the back buffer's tiling and the controllers'
// swap registers are read; leaving full screen turns flip scan-out off.
TEST_F(Swap, FlipModeProgramsTheScanOutAndReadsTheSwapRegisters) {
    struct Row {
        uint8_t secondController;
        std::vector<uint32_t> registers;
    };
    const Row rows[] = {{0, {138}}, {1, {138, 202}}};
    MoveWindow(window_, 0, 0, 1280, 1024, FALSE);
    ASSERT_TRUE(Size());
    DrawablePrivate& d = priv();
    ASSERT_EQ(d.back->pitchBytes, d.front->pitchBytes) << "the window covers the monitor";
    // Sizing a window that covers the monitor entered flip mode already, with
    // no flip registers to write: the generation below starts it afresh.
    icdLeavePageFlip(&d);
    hlxtest::RecordingGeneration gen(&d, true);
    ASSERT_EQ(d.back->tiling, 1) << "a macro-tiled back buffer";
    for (const Row& row : rows) {
        SCOPED_TRACE(int{row.secondController});
        d.adapter.hasSecondController = row.secondController;
        d.deviceReady = 1;
        record_.drawable->fullScreen = 1;
        fake().clear();
        icdUpdateFlipMode(record_.drawable);
        EXPECT_EQ(d.flipNext, 1);
        EXPECT_EQ(d.flipEnabled, 1);
        std::vector<uint32_t> scanout, registers;
        for (const auto& c : fake().calls()) {
            if (c.function == kDsScanoutTiling) scanout.push_back(c.word(5));
            if ((c.function == kDsReadValueA || c.function == kDsReadValueB) && c.word(5) != 4102)
                registers.push_back(c.word(5));
        }
        EXPECT_EQ(scanout, std::vector<uint32_t>{0x80000001u});
        EXPECT_EQ(registers, row.registers);

        record_.drawable->fullScreen = 0;
        fake().clear();
        icdUpdateFlipMode(record_.drawable);
        EXPECT_EQ(d.flipNext, 0);
        EXPECT_EQ(d.flipEnabled, 0);
        scanout.clear();
        for (const auto& c : fake().calls())
            if (c.function == kDsScanoutTiling) scanout.push_back(c.word(5));
        ASSERT_EQ(scanout.size(), 1u);
        EXPECT_EQ(scanout[0] & 1u, 0u) << "flip scan-out off";
    }
}

TEST_F(Swap, WithoutRegisterWordsThereIsNoFlip) {
    DrawablePrivate& d = priv();
    hlxtest::RecordingGeneration gen(&d);
    record_.drawable->fullScreen = 1;
    d.deviceReady = 1;
    icdUpdateFlipMode(record_.drawable);
    EXPECT_EQ(d.flipNext, 0);
    icdSwapBuffersImpl(&d);
    EXPECT_EQ(gen.copies.size(), 1u);
}

// A changed display configuration rebuilds the drawable: new display DCs,
// buffers freed and allocated again.
TEST_F(Swap, DisplayChangeRebuildsTheDrawable) {
    DrawablePrivate& d = priv();
    EXPECT_FALSE(icdRevalidateDisplayConfig(&d)) << "no context bound";
    icdBindContext(&record_, &record_.drawable->boundContexts);
    EXPECT_FALSE(icdRevalidateDisplayConfig(&d)) << "the same configuration";
    const HDC oldDC = d.device.primaryDC;
    fake().displayMask = 2;  // the controller mapping changed
    fake().clear();
    EXPECT_TRUE(icdRevalidateDisplayConfig(&d));
    EXPECT_TRUE(icdDisplayConfigChanged);
    EXPECT_NE(d.device.primaryDC, 0u);
    EXPECT_NE(d.device.primaryDC, oldDC);
    EXPECT_GE(fake().count(kQsMemFreeBlock), 1u);
    EXPECT_GE(fake().count(kQsMemAllocBlock), 1u);
    EXPECT_TRUE(d.back->videoBacked);
    EXPECT_EQ(d.bufferWidth, 64);
    icdUnbindContext(&record_, &record_.drawable->boundContexts);
}

// A superblock keeps open the heap client its context has since left: the
// rebuild drops that client's device record too, not only the current one's.
TEST_F(Swap, DisplayChangeDropsTheDeviceOfEveryClientTheContextHolds) {
    DrawablePrivate& d = priv();
    icdBindContext(&record_, &record_.drawable->boundContexts);
    GLContext* c = context();
    VideoAllocation held{};
    ASSERT_TRUE(icdAllocVideoMemory(c, &held, 1000, 0));
    SharedHeapClient* former = c->heapClient;
    ASSERT_NE(former->heap.device, nullptr);
    auto other = std::make_unique<GLContext>();
    other->ws = c->ws;
    ASSERT_TRUE(icdOpenSharedHeapClient(other.get()));
    texShareHeapRecord(c, other.get());
    ASSERT_NE(c->heapClient, former);
    fake().displayMask = 2;
    ASSERT_TRUE(icdRevalidateDisplayConfig(&d));
    EXPECT_EQ(former->heap.device, nullptr) << "the former client's record was opened for the old configuration";
    icdFreeVideoMemory(&held, c);
    icdReleaseDeferredList(c);
    icdUnbindContext(&record_, &record_.drawable->boundContexts);
    icdTextureFreeShared(other.get());
}

// The rebuild asks the display driver to drop its fast-swap page and sends
// every bound context's whole state again.
TEST_F(Swap, DisplayChangeDropsTheFastSwapPageAndResendsState) {
    DrawablePrivate& d = priv();
    icdBindContext(&record_, &record_.drawable->boundContexts);
    GLContext* c = context();
    c->validation.stateChanged = 0;
    c->validation.sub.textureUnitsDirty = 0;
    fake().displayMask = 2;
    fake().clear();
    ASSERT_TRUE(icdRevalidateDisplayConfig(&d));
    int clears = 0;
    for (const hlxtest::EscapeCall& call : fake().calls())
        if (call.function == kGlCmdFastSwap && call.inputAs<FastSwapRequest>().operation == kFastSwapClearPage) ++clears;
    EXPECT_EQ(clears, 1);
    EXPECT_EQ(c->validation.stateChanged, 1);
    EXPECT_EQ(c->validation.sub.textureUnitsDirty, 0xFFu);
    icdUnbindContext(&record_, &record_.drawable->boundContexts);
}

// The system library's wglSwapBuffers calls glFinish and then the driver's
// swap: for a skip-swap drawable the finish swaps and the driver's swap does
// nothing. With feature bit 0x1000000 the finish swaps every drawable of the
// process, else only the current one.
TEST_F(Swap, SwapTimeFinishOfASkipSwapDrawableSwapsOneOrEveryDrawable) {
    HWND other = CreateWindowExA(0, "CtxTest", "", WS_POPUP, 100, 100, 32, 32, 0, 0, 0, nullptr);
    HDC otherDC = GetDC(other);
    DrawableRecord* second = icdCreateDrawable(otherDC, other, record_.pixelFormatRecord);
    ASSERT_NE(second, nullptr);
    ASSERT_TRUE(MakeCurrent());
    GLContext* ctx = context();
    constexpr uintptr_t kSwapEntry = 0x40001000;
    ctx->swapBuffersAddress = kSwapEntry;
    const uint32_t features = icdProcess().featureFlags;
    struct Row {
        uint32_t features;
        bool skipSwap;
        int ownSwaps, otherSwaps;
    };
    const Row rows[] = {
        {0, true, 1, 0},
        {kFeatureSwapAllDrawables, true, 1, 1},
        {kFeatureSwapAllDrawables, false, 0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << std::hex << row.features << " skip " << row.skipSwap);
        icdProcess().featureFlags = features | row.features;
        priv().skipSwap = row.skipSwap;
        const int32_t own = priv().swapCount, others = second->priv.swapCount;
        gcFinishWithSwapDetection(kSwapEntry + 8);
        EXPECT_EQ(priv().swapCount - own, row.ownSwaps);
        EXPECT_EQ(second->priv.swapCount - others, row.otherSwaps);
        EXPECT_EQ(ctx->finishedForSwap, 1u);
    }
    icdProcess().featureFlags = features;
    priv().skipSwap = 0;
    icdReleaseDrawable(second);
    ReleaseDC(other, otherDC);
    DestroyWindow(other);
}

}  // namespace
