#include <gtest/gtest.h>

#include <string>

#include "opengl/shell/attach.h"
#include "opengl/shell/drawable.h"
#include "opengl/shell/options.h"
#include "opengl/shell/tests/context_fixture.h"
#include "platform/registry/registry.h"

namespace {

using DrawableCreation = hlxtest::ContextTest;

TEST_F(DrawableCreation, OpensTheDeviceHeapAndClosesItAtRelease) {
    ASSERT_TRUE(Build());
    fake().clear();
    DrawableRecord* record = icdCreateDrawable(dc_, window_, record_.pixelFormatRecord);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->priv.initFlags, kDrawableAllReady);
    EXPECT_TRUE(record->priv.deviceReady);
    EXPECT_EQ(fake().count(kQsMemCreateHeap), 1u);
    EXPECT_EQ(record->priv.device.heapHandle, 0x4EA0u);
    fake().clear();
    EXPECT_TRUE(icdReleaseDrawable(record));
    const auto order = fake().functions();
    const auto heap = std::find(order.begin(), order.end(), kQsMemDestroyHeap);
    const auto context = std::find(order.begin(), order.end(), kQsDestroyContext);
    ASSERT_NE(heap, order.end());
    EXPECT_LT(heap, context) << "the heap closes before its device";
}

TEST_F(DrawableCreation, RefusedHeapLeavesTheDrawableWithoutHardware) {
    ASSERT_TRUE(Build());
    fake().answerNext(kQsMemCreateHeap, {101});
    DrawableRecord* record = icdCreateDrawable(dc_, window_, record_.pixelFormatRecord);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->priv.initFlags, kDrawableAdapterDescribed | kDrawableDeviceOpen | kDrawableDisplayNamed);
    EXPECT_FALSE(record->priv.deviceReady);
    fake().clear();
    EXPECT_TRUE(icdReleaseDrawable(record));
    EXPECT_EQ(fake().count(kQsMemDestroyHeap), 0u);
}

class DrawableOptions : public hlxtest::ContextTest {
protected:
    std::string privateKey() { return fake().registryPath + "\\OpenGL\\Private"; }
    void setPrivate(const char* name, int32_t value) {
        platform::RegistrySetDword(HKEY_LOCAL_MACHINE, privateKey(), name, static_cast<DWORD>(value));
    }
    DrawablePrivate read() {
        DrawablePrivate d{};
        d.adapter.generation = generation_;
        icdReadDrawableOptions(dc_, &d, nullptr);
        return d;
    }
    int32_t generation_ = 3;
};

TEST_F(DrawableOptions, PendingSwapsAreCappedAt15) {
    struct Row {
        int32_t stored, kept;
    };
    constexpr Row kRows[] = {{2, 2}, {15, 15}, {20, 15}, {-1, 15}};
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.stored);
        setPrivate(optname::kMaxPendingSwaps, row.stored);
        EXPECT_EQ(read().maxPendingSwaps, row.kept);
    }
}

TEST_F(DrawableOptions, BackAndDepthArePrivateAndGeneration3RendersTheFrontOffscreen) {
    generation_ = 3;
    DrawablePrivate d = read();
    EXPECT_EQ(d.privateBackBuffer, 1);
    EXPECT_EQ(d.privateDepthBuffer, 1);
    EXPECT_EQ(d.offscreenFront, 1);
    EXPECT_EQ(d.allowFlip, 1);
    platform::RegistrySetDword(HKEY_LOCAL_MACHINE, fake().registryPath + "\\OpenGL", "OGLWaitVerticalSync", 1);
    EXPECT_EQ(read().waitVSync, 1) << "the public value is the private value's default";
    generation_ = 2;
    EXPECT_EQ(read().offscreenFront, 0);
    setPrivate(optname::kOffscreenFront, 1);
    EXPECT_EQ(read().offscreenFront, 1);
    setPrivate(optname::kWaitVSync, 0);
    EXPECT_EQ(read().waitVSync, 0);
}

// The ten back-end tuning values come from the private key, each its own
// value (0 when absent), kept in order for the back ends.
TEST_F(DrawableOptions, BackEndTuningValuesAreReadFromThePrivateKeyInOrder) {
    for (int32_t v : read().backEndTuning) EXPECT_EQ(v, 0);
    for (int i = 0; i < kBackEndTuningValues; ++i) setPrivate(optname::kBackEndTuning[i], 100 + i);
    const DrawablePrivate d = read();
    for (int i = 0; i < kBackEndTuningValues; ++i) EXPECT_EQ(d.backEndTuning[i], 100 + i) << i;
}

// A read after a display change starts over: anti-aliasing off and none of
// the nine multisample tuning values of the old configuration kept.
TEST_F(DrawableOptions, ReadingAgainClearsAntiAliasingAndItsTuningValues) {
    DrawablePrivate d{};
    d.adapter.generation = generation_;
    d.fsaaMode = 4;
    for (int i = 0; i < 9; ++i) d.multisampleTuning[i] = 10 + i;
    const float pair[2] = {2.0f, 2.0f};
    d.scale = pair;
    d.supersampled = 1;
    icdReadDrawableOptions(dc_, &d, nullptr);
    EXPECT_EQ(d.fsaaMode, 0);
    for (int i = 0; i < 9; ++i) EXPECT_EQ(d.multisampleTuning[i], 0) << i;
    EXPECT_EQ(d.scale, nullptr);
    EXPECT_EQ(d.supersampled, 0);
}

// Creation clears the buffer-operations mode of the caller's record, the
// one the buffer operations are installed from.
TEST_F(DrawableCreation, ClearsTheBufferOperationsModeOfTheCallersRecord) {
    ASSERT_TRUE(Build());
    PixelFormatRecord format = *record_.pixelFormatRecord;
    format.bufferOpsMode = 7;
    DrawableRecord* record = icdCreateDrawable(dc_, window_, &format);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(format.bufferOpsMode, 0);
    EXPECT_TRUE(icdReleaseDrawable(record));
}

namespace {
DrawableRecord* g_releasing = nullptr;
HDC g_releasingDC = 0;
HWND g_releasingWindow = 0;
bool g_listedDuringFlipBack = false;
uint32_t* FlipBackWords(DrawablePrivate*, uint32_t* block) {
    g_listedDuringFlipBack = icdFindDrawable(g_releasingDC, g_releasingWindow) == g_releasing;
    *block++ = 0x80000086u;
    return block;
}
}  // namespace

// The last release of a flipped drawable puts its front back on screen
// while the record is still in the list (a lookup during the flip back
// finds it), then unlinks it; earlier releases only count down.
TEST_F(DrawableCreation, LastReleaseLeavesPageFlipBeforeTheRecordLeavesTheList) {
    ASSERT_TRUE(Build());
    DrawableRecord* record = icdCreateDrawable(dc_, window_, record_.pixelFormatRecord);
    ASSERT_NE(record, nullptr);
    record->refCount = 2;
    DrawablePrivate& p = record->priv;
    p.swapRegisterProc = &FlipBackWords;
    p.flipEnabled = p.flipped = 1;
    g_releasing = record;
    g_releasingDC = dc_;
    g_releasingWindow = window_;
    g_listedDuringFlipBack = false;
    EXPECT_FALSE(icdReleaseDrawable(record));
    EXPECT_EQ(record->refCount, 1);
    EXPECT_EQ(p.flipped, 1) << "still flipped while referenced";
    fake().clear();
    EXPECT_TRUE(icdReleaseDrawable(record));
    EXPECT_EQ(fake().count(kQsSubmitBuffer), 1u) << "the flip back went out";
    EXPECT_TRUE(g_listedDuringFlipBack);
    EXPECT_EQ(icdFindDrawable(dc_, window_), nullptr);
    g_releasing = nullptr;
}

// Looking up a window that only holds a drawable's window (two levels down)
// finds nothing, but refreshes that drawable's monitors and fast-swap state.
TEST_F(DrawableCreation, LookingUpAParentRefreshesTheChildsDrawable) {
    ASSERT_TRUE(Build());
    const HWND middle = CreateWindowExA(0, "CtxTest", "", WS_CHILD, 0, 0, 320, 240, window_, 0, 0, nullptr);
    const HWND child = CreateWindowExA(0, "CtxTest", "", WS_CHILD, 10, 10, 64, 64, middle, 0, 0, nullptr);
    HDC childDC = GetDC(child);
    DrawableRecord* record = icdCreateDrawable(childDC, child, record_.pixelFormatRecord);
    ASSERT_NE(record, nullptr);
    const uint8_t applied = record->priv.fastSwap;
    record->monitorMask = 0;
    record->priv.fastSwap = !applied;
    EXPECT_EQ(icdFindDrawable(static_cast<HDC>(0xFFFFFFFFu), window_), nullptr);
    EXPECT_EQ(record->monitorMask, 1) << "the split was worked out again";
    EXPECT_EQ(record->priv.fastSwap, applied) << "the fast-swap state was applied again";

    record->monitorMask = 0;
    const HWND unrelated = CreateWindowExA(0, "CtxTest", "", WS_POPUP, 0, 0, 8, 8, 0, 0, 0, nullptr);
    EXPECT_EQ(icdFindDrawable(static_cast<HDC>(0xFFFFFFFFu), unrelated), nullptr);
    EXPECT_EQ(record->monitorMask, 0) << "a window above nothing refreshes nothing";
    EXPECT_TRUE(icdReleaseDrawable(record));
    ReleaseDC(child, childDC);
    DestroyWindow(unrelated);
    DestroyWindow(child);
    DestroyWindow(middle);
}

TEST_F(DrawableCreation, AllocatesOneDescriptorPerBufferAndAnEmptyHintRegion) {
    ASSERT_TRUE(Build());
    DrawableRecord* record = icdCreateDrawable(dc_, window_, record_.pixelFormatRecord);
    ASSERT_NE(record, nullptr);
    const DrawablePrivate& p = record->priv;
    EXPECT_EQ(p.front, p.frontPrimary);
    EXPECT_EQ(p.color, p.colorFaces);
    EXPECT_EQ(p.back, p.backFaces);
    EXPECT_EQ(p.depth, p.depthFaces);
    for (const DrawableBuffer* b : {p.frontPrimary, p.frontSecondary, p.resolve, p.accum, p.stencil}) {
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->memoryHandle, 0u);
    }
    ASSERT_NE(record->swapHintRegion, nullptr);
    EXPECT_EQ(record->swapHintRegion[0], 32u);
    EXPECT_EQ(record->swapHintRegion[1], 1u) << "RDH_RECTANGLES";
    EXPECT_EQ(record->swapHintRegion[2], 0u);
    EXPECT_EQ(record->swapHintCapacity, 4);
    EXPECT_EQ(p.swapInterval, 1);
    EXPECT_EQ(p.offscreenFront, 1) << "generation 3";
    EXPECT_TRUE(icdReleaseDrawable(record));
}

TEST_F(DrawableCreation, HostBuffersKeepWholeAlignedLinesWithASpare) {
    ASSERT_TRUE(Build());
    DrawableRecord* record = icdCreateDrawable(dc_, window_, record_.pixelFormatRecord);
    ASSERT_NE(record, nullptr);
    struct Row {
        int32_t bits, width;
        int32_t bytesPerPixel, pitchPixels;
    };
    // k = 32 / bytes per pixel pixels make one line; the pitch is the width rounded down, plus k.
    constexpr Row kRows[] = {{32, 640, 4, 648}, {24, 637, 4, 640}, {16, 100, 2, 112}, {8, 64, 1, 96}};
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.bits);
        DrawableBuffer b{};
        icdInitHostBuffer(&b, row.bits);
        EXPECT_EQ(b.bytesPerPixel, row.bytesPerPixel);
        EXPECT_EQ(b.ownStorage, 1);
        EXPECT_FALSE(b.isLost(&b, &record->priv));
        ASSERT_EQ(b.allocate(&b, 0, 0, row.width, 10, &record->priv, 4), kBufferInHostMemory);
        EXPECT_EQ(b.pitchPixels, row.pitchPixels);
        EXPECT_EQ(b.pitchBytes, row.pitchPixels * row.bytesPerPixel);
        EXPECT_EQ(b.sizeBytes, row.pitchPixels * row.bytesPerPixel * 10);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(b.address) % 32, 0u);
        EXPECT_EQ(b.address, b.address2);
        b.address[b.sizeBytes - 1] = 0x5A;  // the whole buffer is writable
        ASSERT_EQ(b.allocate(&b, 0, 0, row.width * 2, 20, &record->priv, 4), kBufferInHostMemory) << "grows in place";
        EXPECT_TRUE(b.free(&b, &record->priv));
        EXPECT_EQ(b.memoryHandle, 0u);
    }
    EXPECT_TRUE(icdReleaseDrawable(record));
}

TEST_F(DrawableCreation, LockRunsThePendingEventsOnce) {
    ASSERT_TRUE(Build());
    ASSERT_TRUE(MakeCurrent());
    struct Row {
        uint32_t pending, left;
    };
    constexpr Row kRows[] = {
        {kDrawableGeometryChanged, 0},
        {kDrawableGeometryChanged | kBindingChangeUnderWay, kDrawableGeometryChanged | kBindingChangeUnderWay},
        {kDrawableLost | kDrawableSwapped, 0},
    };
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.pending);
        record_.pendingDrawableEvents = row.pending;
        icdLockDrawable(context());
        EXPECT_EQ(fake().lockWord() & kLockHeld, kLockHeld) << "the caller keeps the lock";
        EXPECT_EQ(record_.pendingDrawableEvents, row.left);
        icdUnlockDrawable(context());
        EXPECT_EQ(fake().lockWord() & kLockHeld, 0u);
    }
    record_.pendingDrawableEvents = 0;
}

// Locking the drawable keeps the thread's owner id: it takes no new id from
// the display driver, and it nests inside a DriverLock the thread already
// holds, as a buffer fill does.
TEST_F(DrawableCreation, LockKeepsTheThreadsOwnerIdAndNests) {
    ASSERT_TRUE(Build());
    ASSERT_TRUE(MakeCurrent());
    const ThreadRecord* thread = icdCurrentThreadRecord();
    ASSERT_NE(thread, nullptr);
    const uint32_t id = thread->lockOwnerId;
    const uint32_t idsOut = fake().liveOwnerIds();
    icdLockDrawable(context());
    icdUnlockDrawable(context());
    ASSERT_EQ(thread->lockOwnerId, id) << "a changed id would orphan a held lock";
    EXPECT_EQ(fake().liveOwnerIds(), idsOut);
    {
        IcdDriverLock outer;
        ASSERT_TRUE(outer.held());
        icdLockDrawable(context());
        EXPECT_EQ(fake().lockWord() & (kLockHeld | kLockOwnerMask), kLockHeld | id);
        icdUnlockDrawable(context());
        EXPECT_EQ(fake().lockWord() & kLockHeld, kLockHeld) << "the outer hold remains";
    }
    EXPECT_EQ(fake().lockWord() & kLockHeld, 0u);
    EXPECT_EQ(fake().liveOwnerIds(), idsOut);
}

}  // namespace
