/*
 * Tests how a backend GL context is built, made current and destroyed, and how display values are
 * queried. The fixture's Build makes a context for record_, MakeCurrent then fills in the strings
 * and viewport, and the fake service counts the device contexts still open, which is how the
 * failure tests detect a leak. The CPU feature probe and the display value mode are process-wide,
 * so the tests that change them restore them.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "opengl/core/cpu_features.h"
#include "opengl/shell/attach.h"
#include "opengl/shell/cpu_suffix.h"
#include "opengl/shell/tests/context_fixture.h"
#include "include/kvl_escape.h"
#include "platform/core/cpu.h"
#include "platform/core/handles.h"
#include "platform/core/win32.h"

using hlxtest::ContextTest;

// The record starts at the first 64-byte boundary in a larger block, and allocationBase keeps the
// block's real start. A block at 0x1010 would put the record at 0x1040, 48 bytes in. The
// subtraction is unsigned, so a record placed before its base would fail the check too.
TEST_F(ContextTest, RecordIsAlignedInsideItsBlock) {
    ASSERT_TRUE(Build());
    auto address = reinterpret_cast<uintptr_t>(context());
    auto base = reinterpret_cast<uintptr_t>(context()->allocationBase);
    EXPECT_EQ(address % 64, 0u);
    EXPECT_LT(address - base, 64u);
    EXPECT_EQ(context()->procs.destroyProc != nullptr, true);
}

// One row per board: the chip generation decides the viewport limit, and an
// unknown chip still yields a context.
struct GenerationCase {
    uint16_t deviceId;
    uint32_t generation;
    uint32_t viewportLimit;
};
constexpr GenerationCase kGenerations[] = {
    {0x4C40, 1, 2048},
    {0x4B51, 2, 2048},
    {0x6B21, 3, 4096},
    {0x1234, 0, 2048},
};

TEST_F(ContextTest, GenerationSetsTheViewportLimit) {
    for (const GenerationCase& c : kGenerations) {
        SCOPED_TRACE(testing::Message() << std::hex << c.deviceId);
        // The fake holds the chip's identity in two places, and both must name the same board
        // before Build reads them.
        fake().deviceId = c.deviceId;
        fake().caps.deviceIdentity = c.deviceId;
        ASSERT_TRUE(Build());
        EXPECT_EQ(context()->generation, c.generation);
        EXPECT_EQ(context()->limits.maxViewportWidth, c.viewportLimit);
        EXPECT_EQ(context()->limits.maxViewportHeight, c.viewportLimit);
        ASSERT_TRUE(icdDestroyBackendContext(&record_));
    }
}

TEST_F(ContextTest, ProcessorWithoutSse2KeepsItsBitClear) {
    // The scripted processor takes effect only if the features are probed again, so the cached
    // result is dropped before Build. It is dropped once more at the end, so later tests do not
    // inherit this processor's features.
    platform::ScopedCpuScript cpu(platform::CpuPreset::IntelSse);
    hlxtest::ResetCpuProbe();
    ASSERT_TRUE(Build());
    EXPECT_EQ(context()->cpuFeatures & kCpuSse2, 0u);
    hlxtest::ResetCpuProbe();
}

TEST_F(ContextTest, ContextNeverMadeCurrentStillClosesItsDevice) {
    ASSERT_TRUE(Build());
    EXPECT_EQ(fake().liveContexts(), 1u);
    ASSERT_TRUE(icdDestroyBackendContext(&record_));
    EXPECT_EQ(fake().liveContexts(), 0u) << "the service context of an unused context leaked";
}

// One service function answers with an error status, so Build stops partway. The caller gets no
// context it could destroy, which leaves the construction itself to close the device.
TEST_F(ContextTest, FailedHeapOpenReleasesTheDevice) {
    fake().setStatus(0x600400, 0x68);
    EXPECT_FALSE(Build());
    EXPECT_EQ(record_.glContext, nullptr);
    EXPECT_EQ(fake().liveContexts(), 0u) << "a failed construction must close what it opened";
}

// An allocator that refuses its n-th request and counts what is still out.
struct FailingAllocator {
    // Counts down to the request to refuse. With 3, two requests succeed, the third returns null,
    // and later ones succeed again because the count has gone below zero, so each run has exactly
    // one failure at most. The members are static because the procs table holds plain function
    // pointers.
    static inline int remaining = 0;
    static inline int outstanding = 0;
    static void* Zeroed(size_t size) {
        if (--remaining == 0) return nullptr;
        void* p = icdAllocZeroed(size);
        if (p) ++outstanding;
        return p;
    }
    static void* Array(size_t count, size_t size) {
        if (--remaining == 0) return nullptr;
        void* p = icdAlloc(count, size);
        if (p) ++outstanding;
        return p;
    }
    // Null is passed on without being counted, matching the allocators, which count only blocks
    // they really handed out.
    static void Free(void* p) {
        if (p) --outstanding;
        icdFree(p);
    }
};

TEST_F(ContextTest, EveryFailedAllocationUndoesTheConstruction) {
    PixelFormatRecord format{};
    icdPixelFormatFromDescriptor(&format, &record_.pfd);
    // A copy, so the counting allocator serves this test's contexts alone and the shared table
    // stays as it was.
    WindowSystemProcs table = icdWindowSystemProcs;
    table.allocZeroed = &FailingAllocator::Zeroed;
    table.alloc = &FailingAllocator::Array;
    table.free = &FailingAllocator::Free;
    table.owner = &record_;
    // Moves the refusal one request further on each pass. If a full run needed 10 requests, failAt
    // 10 would still refuse the last one, while failAt 11 would leave remaining at 1 and end the
    // loop.
    for (int failAt = 1;; ++failAt) {
        SCOPED_TRACE(failAt);
        FailingAllocator::remaining = failAt;
        FailingAllocator::outstanding = 0;
        GLContext* c = icdCreateGLContext(&table, &format);
        if (c) {
            EXPECT_GT(failAt, 2) << "the record and the generic state both allocate";
            icdDestroyGLContext(c);
            EXPECT_EQ(FailingAllocator::outstanding, 0);
            // A context also stands without some of its parts (the list name
            // space): go on until no request was refused.
            if (FailingAllocator::remaining > 0) break;
            continue;
        }
        EXPECT_EQ(FailingAllocator::outstanding, 0) << "a failed construction leaked a block";
        EXPECT_EQ(fake().liveContexts(), 0u) << "a failed construction left its device open";
    }
}

TEST_F(ContextTest, FirstMakeCurrentWritesStringsAndViewport) {
    ASSERT_TRUE(Build());
    ASSERT_TRUE(MakeCurrent());
    GLContext* c = context();
    EXPECT_STREQ(c->vendorString, "KVL Systems Inc.");
    // The fake's configuration word names no pipe count and its chip is a
    // production revision: the one-pipe model, then the processor.
    char renderer[kRendererStringBytes] = "Helix T2";
    // The suffix depends on the detected processor, so the expected text is built with the same
    // function and the same feature bits instead of being spelled out.
    icdAppendCpuSuffix(renderer, sizeof renderer, c->cpuFeatures);
    EXPECT_STREQ(c->rendererString, renderer);
    EXPECT_EQ(std::strncmp(c->versionString, "1.3.", 4), 0);
    EXPECT_EQ(c->viewport[2], 640);
    EXPECT_EQ(c->viewport[3], 480);
    EXPECT_EQ(c->setupState & 3u, 3u);
    EXPECT_EQ(c->currentDispatch, &c->immediateTable);
    EXPECT_EQ(c->immediateTable.count, 336u);
}

// Key: feature flags; the last version component of the file over "0000".
struct VersionCase {
    uint32_t flags;
    const char* fileVersion;
    const char* expected;
};
// Flag 0x200 selects minor version 1 and wins over 0x400, which selects 2, as the row with both
// shows. The build number always has four digits: 12 is padded to 0012, 123456 keeps its first
// four, and an empty file version gives 0000.
constexpr VersionCase kVersions[] = {
    {0, "6.14.10.6343", "1.3.6343"}, {0x200, "6.14.10.6343", "1.1.6343"}, {0x400, "6.14.10.6343", "1.2.6343"},
    {0x600, "6.14.10.6343", "1.1.6343"}, {0, "", "1.3.0000"}, {0, "6.14.10.12", "1.3.0012"},
    {0, "6.14.10.123456", "1.3.1234"},
};

TEST(VersionString, MinorFromFlagsBuildFromFileVersion) {
    for (const VersionCase& c : kVersions) {
        SCOPED_TRACE(c.fileVersion);
        char out[128];
        icdBuildVersionString(c.flags, c.fileVersion, out, sizeof out);
        EXPECT_STREQ(out, c.expected);
    }
}

namespace {

// Display values: read on the drawable's display, or on the screen's (with
// its DC given back) when there is no drawable; the second table unless a
// generation chose the first.
class DisplayValue : public hlxtest::ShellTest {
protected:
    DisplayValue() : ShellTest(hlxtest::TwoMonitorMachine()) {}
    void SetUp() override { ASSERT_TRUE(attach()); }
    // The mode belongs to the process, not to the fixture, so a value left here would change which
    // table later tests read.
    void TearDown() override { icdProcess().displayValueSecondMode = 0; }
};

TEST_F(DisplayValue, ReadsOnTheDrawablesDisplayOrTheScreens) {
    // The x position of 1400 places the window on the second monitor, which the last case expects
    // as display 1.
    HWND window = CreateWindowExA(0, "glshell", "w", 0, 1400, 100, 200, 200, 0, 0, 0, nullptr);
    ASSERT_NE(window, 0u);
    DrawableRecord second{};
    second.dc = GetDC(window);
    second.window = window;
    // The query is given the private part alone, so this link back lets it reach the record with
    // the DC and window.
    second.priv.owner = &second;
    struct Case {
        const char* what;
        uint32_t secondMode;
        DrawablePrivate* drawable;
        uint32_t function;
        uint32_t display;
    };
    const Case cases[] = {
        {"screen, second table", 0, nullptr, kDsReadValueB, 0},
        {"screen, first table", 1, nullptr, kDsReadValueA, 0},
        {"drawable on the second display", 0, &second.priv, kDsReadValueB, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        icdProcess().displayValueSecondMode = c.secondMode;
        fake().clear();
        // Taken anew for each case just before the query, so a screen DC that was not released
        // would show as one handle too many.
        const size_t handles = platform::HandleCount();
        uint32_t value = 0;
        ASSERT_TRUE(icdQueryDisplayValue(c.drawable, 138, &value));
        EXPECT_EQ(platform::HandleCount(), handles) << "every DC it took is given back";
        auto calls = fake().calls();
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].function, c.function);
        EXPECT_EQ(calls[0].display, c.display);
        EXPECT_EQ(calls[0].input.size(), 28u);
        EXPECT_EQ(calls[0].word(4), 12u);
        EXPECT_EQ(calls[0].word(5), 138u);
        EXPECT_EQ(calls[0].word(6), 0u);
        // The recording service answers value index x 2, plus 1 from the second table.
        EXPECT_EQ(value, 276u + (c.function == kDsReadValueB));
    }
    // The last case left the mode at 0, so the next query goes to this function. The override
    // returns an error and writes no output; the query must report failure and leave the caller's
    // 77 untouched.
    fake().setOverride(kDsReadValueB, [](const hlxtest::EscapeCall&, void*, int) -> std::optional<int> { return 5; });
    uint32_t value = 77;
    EXPECT_FALSE(icdQueryDisplayValue(nullptr, 138, &value));
    EXPECT_EQ(value, 77u);
    ReleaseDC(window, second.dc);
    DestroyWindow(window);
}

}  // namespace
