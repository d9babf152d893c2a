/*
 * Checks how a drawable's buffers get, lose and give back their storage, by reading the allocation
 * requests a fake display driver records and the buffer records its replies fill. Most tests call
 * Create for the context and drawable, then Size for the storage, and then look at priv(), whose
 * buffers carry their own allocate, free, isLost, fill and access procedures. Whether a buffer
 * ends in video or host memory decides the bits of videoMemoryMask and the swap and present
 * procedures of the drawable. Clearing the recording before a step keeps earlier requests out of
 * its count. Words shared by the whole process are put back by the test that changes them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <optional>
#include <vector>

#include "opengl/shell/adapter.h"
#include "opengl/shell/buffer_access.h"
#include "opengl/shell/hardware_lock.h"
#include "opengl/shell/tests/drawable_fixture.h"
#include "platform/core/debuglog.h"
#include "platform/user/system_events.h"

namespace {

using DrawableBuffers = hlxtest::DrawableTest;

// Gen3, one monitor, fast-swap state 0, the double-buffered format with 24-bit
// depth and 8-bit stencil: the front is the screen (block 0), the back a
// private window-sized surface, depth and stencil one paired 32-bit surface.
TEST_F(DrawableBuffers, FirstSizingAsksAPrivateBackAndOnePairedDepthStencilSurface) {
    ASSERT_NE(Create(), nullptr);
    const PixelFormatRecord& f = *priv().modes;
    ASSERT_TRUE(f.doubleBuffer);
    ASSERT_EQ(f.depthBits, 24);
    ASSERT_EQ(f.stencilBits, 8);
    fake().clear();
    ASSERT_TRUE(Size());
    const auto asked = allocations();
    ASSERT_EQ(asked.size(), 2u) << "the front is the screen; depth and stencil share one surface";
    // The back buffer is asked for first and the paired depth and stencil second. Other tests here
    // rely on that order when they queue refusals or skip the first request.
    EXPECT_EQ(asked[0].flags, 0x4010C21u);
    EXPECT_EQ(asked[0].type, 2u);
    EXPECT_EQ(asked[0].bpp, 32u);
    EXPECT_EQ(asked[0].width, 640u);
    EXPECT_EQ(asked[0].height, 480u);
    EXPECT_EQ(asked[1].flags, 0x350821u);
    EXPECT_EQ(asked[1].type, 4u);
    EXPECT_EQ(asked[1].bpp, 32u);
    EXPECT_EQ(asked[1].width, 640u);
    EXPECT_EQ(asked[1].height, 480u);

    const DrawablePrivate& d = priv();
    EXPECT_EQ(d.front, d.frontPrimary);
    EXPECT_EQ(d.frontPrimary->memoryHandle, 0u) << "the screen is block 0";
    EXPECT_TRUE(d.frontPrimary->present);
    EXPECT_EQ(d.frontPrimary->width, 1280);
    EXPECT_NE(d.back->memoryHandle, 0u);
    EXPECT_EQ(d.depth->memoryHandle, d.stencil->memoryHandle);
    EXPECT_EQ(d.depth->pairedWith, d.stencil);
    // Bit 0x4 goes off when the back falls to host memory and bit 0x1 when the offscreen front
    // does. Bit 0x1 is already set here although the offscreen colour has no storage yet.
    EXPECT_EQ(d.videoMemoryMask, 0x1 | 0x4 | 0x20 | 0x40);
    EXPECT_EQ(d.back->width, 640);
    EXPECT_EQ(d.back->height, 480);
    EXPECT_EQ(d.offscreenColorAllocated, 0) << "a double-buffered offscreen front waits for first need";
    // The blit swap goes with a back buffer in video memory; a back in host memory switches the
    // drawable to swapCopyProc.
    EXPECT_EQ(record_.drawable->swapProc, record_.drawable->swapBlitProc);

    fake().clear();
    ASSERT_TRUE(icdResizeDrawableBuffers(&priv(), d.bufferX, d.bufferY, 640, 480));
    EXPECT_TRUE(allocations().empty()) << "an unchanged size keeps the storage";
}

// A lone window on one monitor, away from the screen's corner: only the
// back buffer is the screen-sized fast-swap surface and is reached at the
// window's place; the depth and the offscreen colour are window-sized and
// start at their own first pixel, so writing them whole stays inside.
TEST_F(DrawableBuffers, LoneWindowReachesOnlyItsFastSwapBackAtTheWindowsPlace) {
    // At the screen's corner the window's offset would be 0, and a buffer reached at the window's
    // place would look the same as one reached at its first pixel.
    MoveWindow(window_, 100, 50, 640, 480, FALSE);
    ASSERT_NE(Create(), nullptr);
    // The word is shared by the whole process. The results are kept in bools and asserted after it
    // is 0 again, because a failing ASSERT returns at once and would leave it at 1 for the tests
    // that follow.
    icdFastSwapStateWord = 1;
    const bool sized = Size();
    DrawablePrivate& d = priv();
    // A double-buffered format leaves the offscreen colour without storage until it is needed;
    // this call gives it some, so that the colour row has a buffer to check.
    const bool ensured = sized && icdEnsureDrawableBuffers(&d) != 0;
    icdFastSwapStateWord = 0;
    ASSERT_TRUE(sized);
    ASSERT_TRUE(ensured);
    ASSERT_EQ(d.offscreenColorAllocated, 1);
    const RECT& w = record_.drawable->windowRect;
    ASSERT_GT(w.left, 0);
    ASSERT_GT(w.top, 0);
    struct Row {
        const char* what;
        DrawableBuffer* buffer;
        bool atWindowPlace;
    };
    const Row rows[] = {
        {"back", d.back, true},
        {"depth", d.depth, false},
        {"colour", d.color, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        DrawableBuffer* b = row.buffer;
        ASSERT_NE(b, nullptr);
        ASSERT_NE(b->address2, nullptr);
        const intptr_t offset = row.atWindowPlace ? w.top * b->pitchBytes + w.left * b->bytesPerPixel : 0;
        EXPECT_EQ(b->address, b->address2 + offset);
        if (!row.atWindowPlace) {
            EXPECT_EQ(b->width, 640);
            EXPECT_EQ(b->height, 480);
            // A start shifted by the window's place would make this fill run past the end of a
            // window-sized surface.
            FillBuffer(b, 0x5A5A5A5A);
        }
    }
}

// Each refusal of the depth surface drops the option it names, once.
TEST_F(DrawableBuffers, DepthOptionsAreDroppedOneAtATime) {
    struct Row {
        std::initializer_list<uint32_t> answers;
        std::vector<uint32_t> flags;
    };
    // Answer 14 takes 0x140000 out of the flags and answer 15 takes out 0x200000. From 0x350821
    // that gives 0x210821 or 0x150821, and 0x010821 once both have been refused.
    const Row rows[] = {
        {{14}, {0x350821, 0x210821}},
        {{15}, {0x350821, 0x150821}},
        {{14, 15}, {0x350821, 0x210821, 0x010821}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.flags.back());
        ASSERT_NE(Create(), nullptr);
        // Only the depth surface (kind 0x8 in the flags' second byte) is refused.
        std::deque<uint32_t> refusals(row.answers);
        fake().setOverride(kQsMemAllocBlock, [&](const hlxtest::EscapeCall& c, void*, int) -> std::optional<int> {
            // The allocation request starts behind the 16-byte escape header.
            const auto request = c.inputAs<rqm::RqmAllocRequest>(16);
            // Returning nothing leaves the answer to the fake itself, so the back buffer is
            // granted as usual and so is the depth once the queue is empty.
            if ((request.flags & 0xF00) != 0x800 || refusals.empty()) return std::nullopt;
            const uint32_t status = refusals.front();
            refusals.pop_front();
            // The override's value goes out as it stands on the wire, so the status is XORed here
            // for the caller to read it as 14 or 15.
            return static_cast<int>(status ^ kQsStaleDc);
        });
        fake().clear();
        ASSERT_TRUE(Size());
        std::vector<uint32_t> flags;
        for (const auto& a : allocations()) flags.push_back(a.flags);
        // One more than the row lists, for the back buffer's request, which comes first and is not
        // refused.
        ASSERT_EQ(flags.size(), row.flags.size() + 1);
        EXPECT_EQ(std::vector<uint32_t>(flags.begin() + 1, flags.end()), row.flags);
        EXPECT_TRUE(priv().depth->videoBacked);
        // The option dropped by answer 14 is remembered as 0 in the buffer; a refusal with 15
        // alone leaves it at 1.
        EXPECT_EQ(priv().depth->layoutOptionA, row.answers.begin()[0] == 14 ? 0 : 1);
        // The override refers to this round's refusals, so it has to be removed before that queue
        // goes out of scope.
        fake().clearOverrides();
        icdReleaseDrawable(record_.drawable);
        record_.drawable = nullptr;
    }
}

// Refused twice, the back buffer lives in host memory; the next resize asks video memory again.
TEST_F(DrawableBuffers, RefusedBackFallsBackToHostMemoryAndTriesVideoMemoryAtTheNextResize) {
    ASSERT_NE(Create(), nullptr);
    // Both queued refusals are spent on the back buffer, the first on type 2 and the second on
    // type 1; the depth request after them is answered normally.
    fake().answerNext(kQsMemAllocBlock, {1, 1});
    fake().clear();
    ASSERT_TRUE(Size());
    auto asked = allocations();
    ASSERT_GE(asked.size(), 2u);
    EXPECT_EQ(asked[0].type, 2u);
    EXPECT_EQ(asked[1].type, 1u) << "macro tiles refused: linear";
    EXPECT_EQ(asked[1].flags, 0x4010C21u);
    DrawablePrivate& d = priv();
    EXPECT_FALSE(d.back->videoBacked);
    EXPECT_NE(d.back->address, nullptr);
    EXPECT_EQ(d.back->width, 640);
    EXPECT_EQ(d.videoMemoryMask & 0x4, 0);
    // The buffer's own allocate procedure has become the host memory one, so the next resize has
    // to set the video one again before it can ask the driver.
    EXPECT_EQ(d.back->allocate, &icdReallocBuffer);
    EXPECT_EQ(record_.drawable->swapProc, record_.drawable->swapCopyProc);

    fake().clear();
    // The size has to differ, because an unchanged size keeps its storage and would ask for
    // nothing.
    ASSERT_TRUE(icdResizeDrawableBuffers(&d, d.bufferX, d.bufferY, 320, 240));
    asked = allocations();
    ASSERT_FALSE(asked.empty());
    EXPECT_EQ(asked[0].flags, 0x4010C21u);
    EXPECT_EQ(asked[0].width, 320u);
    EXPECT_TRUE(d.back->videoBacked);
    EXPECT_EQ(d.videoMemoryMask & 0x4, 0x4);
    EXPECT_EQ(record_.drawable->swapProc, record_.drawable->swapBlitProc);
}

// Windows wider than 2656 pixels are kept split in a 4096-wide surface one row higher.
TEST_F(DrawableBuffers, WideWindowsAskASplitSurfaceAndKeepTheirSize) {
    struct Row {
        int32_t width, height;
        uint32_t askedWidth, askedHeight, tiling;
    };
    // 3000 is over the limit, so 4096 by 1001 is asked for. 2656 is the last width kept whole.
    // 2000 by 3000 keeps its size but asks type 1, so the height counts in the choice of tiling
    // too.
    constexpr Row kRows[] = {
        {3000, 1000, 4096, 1001, 1},
        {2656, 1000, 2656, 1000, 2},
        {2000, 3000, 2000, 3000, 1},
    };
    ASSERT_NE(Create(), nullptr);
    DrawablePrivate& d = priv();
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.width);
        fake().clear();
        // Calling the allocator directly lets the test use sizes larger than the window or the
        // screen.
        ASSERT_EQ(d.back->allocate(d.back, 0, 0, row.width, row.height, &d, kBufferRoleBack), kBufferInVideoMemory);
        const auto asked = allocations();
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0].width, row.askedWidth);
        EXPECT_EQ(asked[0].height, row.askedHeight);
        EXPECT_EQ(asked[0].type, row.tiling);
        EXPECT_EQ(d.back->width, row.width);
        EXPECT_EQ(d.back->height, row.height);
    }
}

TEST_F(DrawableBuffers, ReplyLayoutCodesBecomeTilingAndTheWindowPlacesScreenBuffers) {
    struct Row {
        uint32_t layout;
        int32_t tiling;
    };
    // Codes 1 to 4 become 0 to 3, and 7 and 8 become 4 and 5. Codes 5 and 0 have no tiling of
    // their own and fall to 1.
    constexpr Row kRows[] = {{1, 0}, {2, 1}, {3, 2}, {4, 3}, {7, 4}, {8, 5}, {5, 1}, {0, 1}};
    ASSERT_NE(Create(), nullptr);
    DrawablePrivate& d = priv();
    record_.drawable->windowRect = RECT{100, 50, 740, 530};
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.layout);
        rqm::RqmBlockDescription reply{};
        reply.handle = 0x77;
        reply.clientAddress = 0x100000;
        reply.accessMode = row.layout;
        reply.pitch = 5120;
        reply.gpu = 0x2000000;
        reply.flags = 0x40000;
        // Both buffers are filled from the same reply, so any difference in their addresses comes
        // from the init function that set them up.
        DrawableBuffer own{}, shared{};
        icdInitVideoBuffer(&own, &d, 32);
        icdInitSharedBuffer(&shared, &d, 32);
        icdFillBufferFromReply(&d, &own, reply);
        icdFillBufferFromReply(&d, &shared, reply);
        EXPECT_EQ(own.tiling, row.tiling);
        EXPECT_EQ(own.baseTiling, row.tiling);
        EXPECT_EQ(own.memoryHandle, 0x77u);
        // 5120 bytes at 4 bytes a pixel.
        EXPECT_EQ(own.pitchPixels, 1280);
        EXPECT_EQ(own.gpuOffset, 0x2000000u);
        EXPECT_TRUE(own.directAccess);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(own.address), 0x100000u) << "its own pixel (0,0)";
        EXPECT_EQ(reinterpret_cast<uintptr_t>(shared.address), 0x100000u + 50u * 5120u + 100u * 4u)
            << "the window's place on the screen-sized surface";
    }
}

// The alpha bits choose between 1555 and 565 for a 16-bit colour buffer. Depth uses the same
// surface kinds by size, and 24 bits are kept in 4 bytes for colour as well as depth.
TEST_F(DrawableBuffers, SixteenBitColourKindFollowsAlphaAndDepthKeeps24BitsIn32) {
    ASSERT_NE(Create(), nullptr);
    DrawablePrivate& d = priv();
    struct Row {
        int32_t alphaBits, bits;
        void (*init)(DrawableBuffer*, DrawablePrivate*, int32_t);
        int32_t kind, bitsPerPixel, bytesPerPixel;
    };
    const Row rows[] = {
        {1, 16, &icdInitVideoBuffer, kSurface1555, 16, 2},
        {0, 16, &icdInitVideoBuffer, kSurface565, 16, 2},
        {0, 32, &icdInitVideoBuffer, kSurface8888, 32, 4},
        {0, 24, &icdInitVideoBuffer, kSurface8888, 32, 4},
        {0, 16, &icdInitDepthBuffer, kSurface565, 16, 2},
        {0, 24, &icdInitDepthBuffer, kSurface8888, 32, 4},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.bits << " alpha " << row.alphaBits);
        // Written before the init, which reads the alpha bits from the drawable's pixel format and
        // not from its arguments.
        d.modes->alphaBits = row.alphaBits;
        DrawableBuffer b{};
        row.init(&b, &d, row.bits);
        EXPECT_EQ(b.surfaceKind, row.kind);
        EXPECT_EQ(b.bitsPerPixel, row.bitsPerPixel);
        EXPECT_EQ(b.bytesPerPixel, row.bytesPerPixel);
        EXPECT_EQ(b.fallbackInit != nullptr, true);
        EXPECT_EQ(b.reinit, row.init);
    }
}

TEST_F(DrawableBuffers, FreeingOneOfThePairFreesTheSharedSurfaceOnce) {
    ASSERT_NE(Create(), nullptr);
    ASSERT_TRUE(Size());
    DrawablePrivate& d = priv();
    const uintptr_t block = d.depth->memoryHandle;
    ASSERT_NE(fake().block(static_cast<uint32_t>(block)), nullptr);
    fake().clear();
    // The two halves hold the same handle. Freeing through the stencil has to clear the depth's
    // handle as well, or the second free below would send the same block to the driver again.
    EXPECT_TRUE(d.stencil->free(d.stencil, &d));
    EXPECT_EQ(fake().count(kQsMemFreeBlock), 1u);
    EXPECT_EQ(fake().block(static_cast<uint32_t>(block)), nullptr);
    EXPECT_EQ(d.depth->memoryHandle, 0u);
    EXPECT_TRUE(d.depth->free(d.depth, &d));
    EXPECT_EQ(fake().count(kQsMemFreeBlock), 1u) << "nothing left to free";
}

TEST_F(DrawableBuffers, ReleaseFreesEveryBlockOfTheDrawable) {
    ASSERT_NE(Create(), nullptr);
    ASSERT_TRUE(Size());
    // The back and the paired depth and stencil; the front is the screen and takes no block of its
    // own.
    EXPECT_EQ(fake().liveBlocks(), 2u);
    EXPECT_TRUE(icdReleaseDrawable(record_.drawable));
    // The drawable is gone, so the record must not keep pointing at it when the fixture is torn
    // down.
    record_.drawable = nullptr;
    EXPECT_EQ(fake().liveBlocks(), 0u);
}

// A single-buffered format renders into an offscreen colour buffer of the window's size.
TEST_F(DrawableBuffers, SingleBufferedFormatGetsTheOffscreenColourAtOnce) {
    ASSERT_TRUE(Build());
    // A copy is edited so that the fixture's own format record stays as it was built.
    PixelFormatRecord single = *record_.pixelFormatRecord;
    single.doubleBuffer = 0;
    single.haveDepth = single.haveStencil = 0;
    single.depthBits = single.stencilBits = 0;
    ASSERT_NE(Create(&single), nullptr);
    // The flag is set before any sizing, so the first sizing gives the colour buffer its storage.
    // With no depth or stencil, that is the single request checked below.
    EXPECT_EQ(priv().offscreenColorAllocated, 1);
    fake().clear();
    ASSERT_TRUE(Size());
    const auto asked = allocations();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].flags, 0x4010C21u);
    EXPECT_EQ(asked[0].width, 640u);
    EXPECT_EQ(asked[0].height, 480u);
    EXPECT_TRUE(priv().color->videoBacked);
    EXPECT_EQ(record_.drawable->presentFrontProc, record_.drawable->presentFrontBlitProc);
}

TEST_F(DrawableBuffers, EnsureAllocatesTheOffscreenFrontOnceAndTheHostCopyIsReleasedAfterASwap) {
    ASSERT_NE(Create(), nullptr);
    ASSERT_TRUE(Size());
    DrawablePrivate& d = priv();
    // The sizing has already placed the back and the depth, so both refusals fall on the offscreen
    // front and send it to host memory.
    fake().answerNext(kQsMemAllocBlock, {1, 1});
    EXPECT_EQ(icdEnsureDrawableBuffers(&d), kBufferInHostMemory);
    EXPECT_EQ(d.offscreenColorAllocated, 1);
    EXPECT_EQ(d.videoMemoryMask & 0x1, 0);
    EXPECT_EQ(record_.drawable->presentFrontProc, record_.drawable->presentFrontCopyProc);
    fake().clear();
    // Here kBufferNoStorage means there was nothing to allocate; it is not a failure.
    EXPECT_EQ(icdEnsureDrawableBuffers(&d), kBufferNoStorage) << "already there";
    EXPECT_TRUE(allocations().empty());
    icdReleaseOffscreenColor(&d);
    EXPECT_EQ(d.offscreenColorAllocated, 0) << "host memory and no bound context draws to the front";
    EXPECT_EQ(d.color->memoryHandle, 0u);
}

// A window on two monitors side by side sees both as one screen, at most
// 4096 wide on the third generation and 2048 on the others.
TEST_F(DrawableBuffers, SpanningWindowsScreenIsBothMonitorsWithinTheGenerationsLimit) {
    struct Row {
        int32_t generation;
        uint32_t width;
    };
    // Two monitors of 1280 make 2560. Generation 3 takes that whole, while generations 1 and 2 are
    // cut to 2048.
    constexpr Row kRows[] = {{3, 2560}, {1, 2048}, {2, 2048}};
    ASSERT_NE(Create(), nullptr);
    DrawablePrivate& d = priv();
    record_.drawable->primaryPart = RECT{0, 0, 1280, 1024};
    record_.drawable->secondaryPart = RECT{1280, 0, 2560, 1024};
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.generation);
        d.adapter.generation = row.generation;
        uint32_t w = 0, h = 0, bits = 0;
        record_.drawable->monitorMask = 1;
        ASSERT_EQ(icdQueryScreenSize(&d, &w, &h, &bits), 0u);
        EXPECT_EQ(w, 1280u) << "one monitor: the display mode";
        // Both bits set means the window touches both monitors, and the width then comes from the
        // two parts set above instead of the display mode.
        record_.drawable->monitorMask = 3;
        ASSERT_EQ(icdQueryScreenSize(&d, &w, &h, &bits), 0u);
        EXPECT_EQ(w, row.width);
        EXPECT_EQ(h, 1024u);
        EXPECT_EQ(bits, 32u);
    }
    record_.drawable->monitorMask = 0;
    d.adapter.generation = 3;
}

// A lost block is described as lost; relocation gives the buffer new storage
// of its size, and keeps a buffer whose block is still there.
TEST_F(DrawableBuffers, LostBuffersAreFoundAndRelocatedToNewStorage) {
    ASSERT_NE(Create(), nullptr);
    ASSERT_TRUE(Size());
    DrawablePrivate& d = priv();
    const uintptr_t back = d.back->memoryHandle;
    const uintptr_t depth = d.depth->memoryHandle;
    EXPECT_FALSE(d.back->isLost(d.back, &d));
    EXPECT_FALSE(d.frontPrimary->isLost(d.frontPrimary, &d));
    // Loses the back's block alone, so the depth can show that relocation decides buffer by buffer
    // and does not reallocate the whole set.
    fake().loseBlock(static_cast<uint32_t>(back));
    EXPECT_TRUE(d.back->isLost(d.back, &d));
    icdRelocateDrawableBuffers(&d);
    EXPECT_NE(d.back->memoryHandle, back) << "new storage";
    EXPECT_NE(d.back->memoryHandle, 0u);
    EXPECT_EQ(d.back->width, 640);
    EXPECT_FALSE(d.back->isLost(d.back, &d));
    EXPECT_EQ(d.depth->memoryHandle, depth) << "still in place";
}

TEST_F(DrawableBuffers, ScreenBufferIsLostWhenTheScreensLayoutMoved) {
    ASSERT_NE(Create(), nullptr);
    ASSERT_TRUE(Size());
    DrawablePrivate& d = priv();
    // The buffer's record is altered instead of the screen: isLost compares the two, so a mismatch
    // looks the same from either side. This copy is put back before each change so that the
    // changes do not add up.
    const DrawableBuffer kept = *d.frontPrimary;
    struct Change {
        const char* what;
        void (*apply)(DrawableBuffer*);
        bool lost;
    };
    const Change changes[] = {
        {"unchanged", [](DrawableBuffer*) {}, false},
        {"pitch", [](DrawableBuffer* b) { b->pitchBytes += 256; }, true},
        {"offset", [](DrawableBuffer* b) { b->gpuOffset += 0x1000; }, true},
        {"layout", [](DrawableBuffer* b) { b->tiling = 3; }, true},
    };
    for (const Change& c : changes) {
        SCOPED_TRACE(c.what);
        *d.frontPrimary = kept;
        c.apply(d.frontPrimary);
        EXPECT_EQ(d.frontPrimary->isLost(d.frontPrimary, &d), c.lost);
    }
    *d.frontPrimary = kept;
}

// The vertex ring may try the alternate memory kind only while the drawn buffer is in video memory.
TEST_F(DrawableBuffers, PlacementFlagsFollowTheDrawnBuffer) {
    ASSERT_NE(Create(), nullptr);
    ASSERT_TRUE(Size());
    EXPECT_EQ(priv().dmaPlacement[0], 1);
    EXPECT_EQ(priv().dmaPlacement[1], 1);
    // A fresh drawable has no storage yet, so the sizing below asks for the back first and both
    // refusals fall on it.
    icdReleaseDrawable(record_.drawable);
    ASSERT_NE(Create(), nullptr);
    fake().answerNext(kQsMemAllocBlock, {1, 1});
    ASSERT_TRUE(Size());
    EXPECT_EQ(priv().dmaPlacement[0], 0) << "the back buffer is in host memory";
}

}  // namespace

namespace {

// Put into the record before the init runs, so that a null afterwards proves the init cleared the
// field and did not merely leave it alone.
void OtherFill(DrawableBuffer*, DrawablePrivate*, uint32_t, int32_t, int32_t, int32_t, int32_t) {}

// The colour kinds (the screens, offscreen and shared colour) fill through
// the current context; the depth and stencil kinds and host memory have no
// fill, whatever the record held before.
TEST_F(DrawableBuffers, ColourKindsFillAndTheOthersDoNot) {
    struct Row {
        const char* name;
        void (*init)(DrawableBuffer*, DrawablePrivate*, int32_t);
        int32_t bits;
        bool fills;
    };
    const Row rows[] = {
        {"screen", &icdInitScreenBuffer, 32, true},
        {"secondary screen", &icdInitSecondaryScreenBuffer, 32, true},
        {"video", &icdInitVideoBuffer, 16, true},
        {"shared", &icdInitSharedBuffer, 32, true},
        {"depth", &icdInitDepthBuffer, 24, false},
        {"shared depth", &icdInitSharedDepthBuffer, 16, false},
        {"paired depth", &icdInitPairedDepth, 24, false},
        {"paired stencil", &icdInitPairedStencil, 8, false},
        {"shared paired depth", &icdInitSharedPairedDepth, 24, false},
        {"shared paired stencil", &icdInitSharedPairedStencil, 8, false},
        {"host", [](DrawableBuffer* b, DrawablePrivate*, int32_t bits) { icdInitHostBuffer(b, bits); }, 32, false},
    };
    // No context is created here: the inits get by with a drawable that has just a pixel format
    // and its depth and stencil buffers.
    PixelFormatRecord format{};
    DrawableBuffer depth{}, stencil{};
    DrawablePrivate d{};
    d.modes = &format;
    d.depth = &depth;
    d.stencil = &stencil;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        DrawableBuffer b{};
        b.fill = &OtherFill;
        row.init(&b, &d, row.bits);
        EXPECT_EQ(b.fill, row.fills ? &icdFillBuffer : nullptr);
    }
}

// One call as the back end saw it. The mask and the end procedure are sampled during the call,
// because the fill puts the context's own values back before it returns; the rectangle is copied
// instead of keeping its pointer.
struct BackEndFill {
    GLContext* context;
    DrawableBuffer* buffer;
    DrawablePrivate* drawable;
    RECT rect;
    uint32_t value;
    int32_t accessMask;  // while the fill ran
    void (*endAccessProc)(GLContext*);
};
// Global because the back end's hook is a plain function pointer with no room for state of the
// test's own. It is cleared before each row.
std::vector<BackEndFill> g_backEndFills;
void RecordBackEndFill(GLContext* c, DrawableBuffer* b, DrawablePrivate* d, const RECT* rect, uint32_t value) {
    g_backEndFills.push_back({c, b, d, *rect, value, c->accessMask, c->endAccessProc});
}

// A buffer's own fill reaches the back end's buffer fill with the current
// context, inside the colour-buffer bracket widened by the buffer's role;
// a window rectangle past the screen's right edge stops there; the
// context's bracket words are put back.
TEST_F(DrawableBuffers, BufferFillReachesTheBackEndInsideTheColourBracket) {
    ASSERT_TRUE(Build());
    ASSERT_TRUE(MakeCurrent());
    GLContext* c = context();
    DrawablePrivate& d = priv();
    c->backend.fillBuffer = &RecordBackEndFill;
    // The back bit is taken out first, so finding it in the mask during the fill shows that the
    // fill added it.
    const int32_t keptMask = c->accessMask & ~int32_t(kAccessBack);
    c->accessMask = keptMask;
    const auto keptEnd = c->endAccessProc;
    struct Row {
        const char* name;
        DrawableBuffer* buffer;
        int32_t x, width;
        LONG right;
    };
    // The right edge is x plus width: 10 + 20 gives 30, while 1200 + 200 would be 1400 and stops
    // at the screen's 1280.
    const Row rows[] = {
        {"back", d.back, 10, 20, 30},
        {"screen, past its right edge", d.frontPrimary, 1200, 200, 1280},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_NE(row.buffer, nullptr);
        ASSERT_NE(row.buffer->fill, nullptr);
        ASSERT_NE(row.buffer, d.color) << "a buffer other than the colour buffer widens by the back bit";
        g_backEndFills.clear();
        // Forgets the access begun by the previous row, so that the back bit found in accessBegun
        // afterwards belongs to this fill.
        icdClearAccessMasks(c);
        row.buffer->fill(row.buffer, &d, 0xA5A5A5A5u, row.x, 7, row.width, 5);
        ASSERT_EQ(g_backEndFills.size(), 1u);
        const BackEndFill& f = g_backEndFills[0];
        EXPECT_EQ(f.context, c);
        EXPECT_EQ(f.buffer, row.buffer);
        EXPECT_EQ(f.drawable, &d);
        EXPECT_EQ(f.rect.left, row.x);
        EXPECT_EQ(f.rect.top, 7);
        EXPECT_EQ(f.rect.right, row.right);
        EXPECT_EQ(f.rect.bottom, 12);
        EXPECT_EQ(f.value, 0xA5A5A5A5u);
        EXPECT_EQ(f.accessMask, keptMask | int32_t(kAccessBack));
        EXPECT_EQ(f.endAccessProc, &icdEndColorBuffersAccess);
        EXPECT_NE(c->accessBegun & int32_t(kAccessBack), 0) << "the back's bracket began";
        EXPECT_EQ(c->accessMask, keptMask);
        EXPECT_EQ(c->endAccessProc, keptEnd);
    }
    c->backend.fillBuffer = nullptr;
}

// CPU access to the screen hides the cursor whatever the application's own
// count, and gives the count back when it ends.
TEST_F(DrawableBuffers, ScreenAccessHidesTheCursorUntilItEnds) {
    ASSERT_NE(Create(), nullptr);
    ASSERT_TRUE(Size());
    DrawableBuffer* screen = priv().frontPrimary;
    ASSERT_NE(screen->beginAccess, nullptr);
    ASSERT_NE(screen->endAccess, nullptr);
    for (int shown : {0, 1, -1}) {
        SCOPED_TRACE(shown);
        // The application's count; ShowCursor answers the count after each call.
        for (int i = 0; i < shown; ++i) ShowCursor(TRUE);
        for (int i = 0; i > shown; --i) ShowCursor(FALSE);
        screen->beginAccess(screen, &priv());
        // Beginning access hides the cursor at least once: counts 0 and 1 go to -1, and -1 goes to
        // -2. The probe adds one before it answers, which gives 0, 0 and -1.
        EXPECT_EQ(ShowCursor(TRUE), std::min(shown, 0)) << "hidden (below 0) during the access";
        ShowCursor(FALSE);
        screen->endAccess(screen, &priv());
        EXPECT_EQ(record_.drawable->cursorHideCount, 0);
        EXPECT_EQ(ShowCursor(TRUE), shown + 1) << "the application's count again";
        ShowCursor(FALSE);
        // Undoes the application's count set at the top of the round, so the next round starts
        // from the same count.
        for (int i = 0; i < shown; ++i) ShowCursor(FALSE);
        for (int i = 0; i > shown; --i) ShowCursor(TRUE);
    }
}

}  // namespace

// A screen-shared surface answered "moved" is asked for again for as long
// as the hardware wait lasts, however many answers that takes; past it the
// buffer goes to host memory and the log says why, once.
TEST_F(DrawableBuffers, MovingScreenIsWaitedOutForATimeNotACount) {
    struct Row {
        uint32_t waitMs;
        int moved;  // answers of 202 before the driver grants (-1: never)
        bool videoBacked;
        size_t logLines;
    };
    // With a long wait, 100 moved answers are sat through and request 101 is granted. With no wait
    // and a driver that keeps answering moved, the buffer ends in host memory with one line in the
    // log.
    const Row rows[] = {
        {600000, 100, true, 0},
        {0, -1, false, 1},
    };
    const uint32_t kept = icdHardwareWaitMs;
    ASSERT_NE(Create(), nullptr);
    ASSERT_TRUE(Size());
    DrawablePrivate& d = priv();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.moved);
        d.back->free(d.back, &d);
        // Without storage of its own the back is a screen-shared surface, the kind for which a
        // moved answer is waited out.
        d.back->ownStorage = 0;
        icdHardwareWaitMs = row.waitMs;
        if (row.moved < 0) {
            fake().setStatus(kQsMemAllocBlock, kQsMemBlockMoved);
        } else {
            for (int i = 0; i < row.moved; ++i) fake().answerNext(kQsMemAllocBlock, {kQsMemBlockMoved});
        }
        fake().clear();
        platform::DebugLogClear();
        icdAllocVideoBuffer(d.back, d.bufferX, d.bufferY, 640, 480, &d, kBufferRoleBack);
        // Put back straight after the call and before the checks, since the wait is shared by the
        // whole process.
        icdHardwareWaitMs = kept;
        fake().clearOverrides();
        // The number of requests is known only when the driver grants in the end; otherwise it
        // depends on the time allowed.
        if (row.moved >= 0) {
            EXPECT_EQ(allocations().size(), size_t(row.moved) + 1);
        }
        EXPECT_EQ(bool(d.back->videoBacked), row.videoBacked);
        size_t lines = 0;
        // Counts the lines that begin with the prefix; one that has it further in adds nothing.
        for (const std::string& line : platform::DebugLog()) lines += line.find("OGL ERR:") == 0;
        EXPECT_EQ(lines, row.logLines);
    }
}

// The allocators ask the base alignment of the multisample tuning: the
// colour surface its pixel size times the colour-layout value, the depth
// surface its pixel size times the sample multiplier; unset values leave the
// display driver's default (0).
TEST_F(DrawableBuffers, SurfacesAskTheAlignmentOfTheMultisampleTuning) {
    struct Row {
        int32_t sampleMultiplier, colourLayout;
        uint32_t backAlignment, depthAlignment;
    };
    // At 4 bytes a pixel, a layout value of 3 gives the back 12 and a multiplier of 2 gives the
    // depth 8. In the last row 5 gives 20, and the negative multiplier counts as unset and gives
    // 0.
    for (const Row& r : {Row{0, 0, 0, 0}, Row{2, 3, 12, 8}, Row{-1, 5, 20, 0}}) {
        SCOPED_TRACE(r.colourLayout);
        ASSERT_NE(Create(), nullptr);
        // Set between Create and Size, because the allocators read the tuning when they make their
        // requests.
        priv().multisampleTuning[4] = r.sampleMultiplier;
        priv().multisampleTuning[5] = r.colourLayout;
        fake().clear();
        ASSERT_TRUE(Size());
        const auto asked = allocations();
        ASSERT_EQ(asked.size(), 2u);
        EXPECT_EQ(asked[0].bpp, 32u);
        EXPECT_EQ(asked[0].baseAlignment, r.backAlignment) << "the back buffer";
        EXPECT_EQ(asked[1].baseAlignment, r.depthAlignment) << "the paired depth and stencil";
        // Releasing in each round makes the next sizing start without storage and ask for both
        // surfaces again.
        icdReleaseDrawable(record_.drawable);
        record_.drawable = nullptr;
    }
}
