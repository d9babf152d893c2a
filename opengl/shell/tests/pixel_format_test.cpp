/*
 * Checks which entries the pixel format list holds as the desktop class, the board generation and
 * an overlay feature bit change. A test sets these inputs first, takes a baseline count with
 * describe, then appends formats or flips an input and compares counts and single entries against
 * that baseline. The list is process-wide state that outlives a call, so the fixture resets it
 * before and after a test, and a test that changes an input midway resets it again before
 * describing.
 */
#include <gtest/gtest.h>

#include <vector>

#include "opengl/shell/attach.h"
#include "opengl/shell/pixel_format.h"
#include "opengl/shell/tests/shell_fixture.h"
#include "opengl/tests/process_state.h"

namespace {

constexpr uint32_t kDesktop565 = 3;
constexpr uint32_t kDesktop8888 = 5;

class PixelFormatList : public hlxtest::ShellTest {
protected:
    // ASSERT_TRUE leaves SetUp at once, so after a failed attach screen_ stays 0 and the test body
    // is skipped.
    void SetUp() override {
        hlxtest::ResetPixelFormats();
        ASSERT_TRUE(attach());
        screen_ = GetDC(0);
    }
    void TearDown() override {
        ReleaseDC(0, screen_);
        hlxtest::ResetPixelFormats();
    }
    // With no descriptor to fill, the return value is what counts: the number of formats, which is
    // also the last 1-based index.
    int32_t describe() { return icdDescribePixelFormat(screen_, nullptr, 0); }
    // Joins two sources that count differently: entry(1) asks for descriptor 0 but for the extras
    // of 1.
    PixelFormatEntry entry(int32_t index) {  // 1-based, as applications count
        PixelFormatEntry e{};
        icdDescribePixelFormat(screen_, &e.pfd, index - 1);
        icdPixelFormatExtras(index, &e);
        return e;
    }
    HDC screen_ = 0;
};

TEST_F(PixelFormatList, PbufferFormatsJoinOnlyA16BitDesktopEachTime) {
    fake().desktopClass = kDesktop565;
    const int32_t plain = describe();
    ASSERT_GT(plain, 0);
    // Two calls of four formats each give plain + 8; the loop below looks at the first four.
    icdAddPbufferFormats(screen_);
    icdAddPbufferFormats(screen_);
    ASSERT_EQ(describe(), plain + 8) << "every call appends";
    struct Row {
        uint8_t colorBits, depth, stencil;
        uint32_t flags;
    };
    // The 32-bit templates as given: OpenGL support, no window drawing; the second pair double-buffered.
    constexpr Row kAppended[] = {{32, 16, 0, 0x20}, {32, 24, 8, 0x20}, {32, 16, 0, 0x21}, {32, 24, 8, 0x21}};
    for (int32_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const PixelFormatEntry e = entry(plain + 1 + i);
        EXPECT_EQ(e.pfd.cColorBits, kAppended[i].colorBits);
        EXPECT_EQ(e.pfd.cDepthBits, kAppended[i].depth);
        EXPECT_EQ(e.pfd.cStencilBits, kAppended[i].stencil);
        EXPECT_EQ(e.pfd.dwFlags, kAppended[i].flags);
        EXPECT_EQ(e.pfd.cAccumBits, 64);
        EXPECT_EQ(e.pbufferOnly, 1u);
        EXPECT_EQ(e.samples, 0u);
    }
    EXPECT_EQ(entry(1).pbufferOnly, 0u);

    // The list was built for the 16-bit desktop, so it is reset before the class changes, and the
    // new list gets its own baseline.
    hlxtest::ResetPixelFormats();
    fake().desktopClass = kDesktop8888;
    const int32_t deep = describe();
    icdAddPbufferFormats(screen_);
    EXPECT_EQ(describe(), deep) << "a 32-bit desktop needs no pbuffer-only formats";
}

TEST_F(PixelFormatList, MultisampleFormatsOnGeneration3Only) {
    fake().desktopClass = kDesktop8888;
    const int32_t plain = describe();
    icdAddMultisampleFormats(screen_);
    ASSERT_EQ(describe(), plain + 6);
    // Two depth and stencil pairs times three sample counts make the six. Order matters: {24, 8,
    // 2} stands at i = 3 and is compared with format plain + 4.
    constexpr struct {
        uint8_t depth, stencil;
        uint32_t samples;
    } kAppended[] = {{16, 0, 2}, {16, 0, 4}, {16, 0, 6}, {24, 8, 2}, {24, 8, 4}, {24, 8, 6}};
    for (int32_t i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        const PixelFormatEntry e = entry(plain + 1 + i);
        EXPECT_EQ(e.pfd.cColorBits, 32);
        EXPECT_EQ(e.pfd.cDepthBits, kAppended[i].depth);
        EXPECT_EQ(e.pfd.cStencilBits, kAppended[i].stencil);
        EXPECT_EQ(e.pfd.dwFlags, static_cast<DWORD>(PFD_SUPPORT_OPENGL | PFD_DRAW_TO_WINDOW | PFD_DOUBLEBUFFER));
        EXPECT_EQ(e.samples, kAppended[i].samples);
        EXPECT_EQ(e.pbufferOnly, 0u);
    }
    // Outside the list the extras read 0.
    PixelFormatEntry outside{};
    // Starting from 9 shows that the call itself writes the zeros; plain + 7 is the first index
    // past the six appended formats.
    outside.samples = outside.pbufferOnly = 9;
    icdPixelFormatExtras(plain + 7, &outside);
    EXPECT_EQ(outside.samples, 0u);
    EXPECT_EQ(outside.pbufferOnly, 0u);
    icdPixelFormatExtras(0, &outside);
    EXPECT_EQ(outside.samples, 0u);

    // Dropping the list returns it to its plain form at the next describe.
    icdDropPixelFormats();
    EXPECT_EQ(pixelFormatCount, 0);
    EXPECT_EQ(describe(), plain);
}

TEST_F(PixelFormatList, NoMultisampleFormatsBeforeGeneration3) {
    fake().deviceId = 0x4B61;  // a second-generation board
    fake().desktopClass = kDesktop8888;
    const int32_t plain = describe();
    // Without this, an empty list would satisfy the comparison below as 0 == 0.
    ASSERT_GT(plain, 0);
    icdAddMultisampleFormats(screen_);
    EXPECT_EQ(describe(), plain);
}

}  // namespace

// A single display offers every format once more with one overlay plane
// (bReserved 1), after all the plain ones; the feature bit that turns
// overlays off leaves the plain half alone.
TEST_F(PixelFormatList, OverlayHalfFollowsTheFeatureBit) {
    // The flags belong to the whole process, so the saved value is written back at the end.
    const uint32_t savedFeatures = icdProcess().featureFlags;
    icdProcess().featureFlags = savedFeatures | 0x2000;
    const int32_t plain = describe();
    ASSERT_GT(plain, 0);
    // Copied before the reset, because the next describe builds the list anew.
    std::vector<PixelFormatEntry> plainEntries;
    for (int32_t i = 1; i <= plain; ++i) {
        plainEntries.push_back(entry(i));
        EXPECT_EQ(plainEntries.back().pfd.bReserved, 0) << i;
    }
    hlxtest::ResetPixelFormats();
    icdProcess().featureFlags = savedFeatures & ~0x2000u;
    ASSERT_EQ(describe(), 2 * plain);
    for (int32_t i = 1; i <= plain; ++i) {
        SCOPED_TRACE(i);
        // If plain were 10, format 3 would pair with format 13, and both belong to
        // plainEntries[2].
        const PixelFormatEntry below = entry(i), overlay = entry(plain + i);
        EXPECT_EQ(below.pfd.bReserved, 0);
        EXPECT_EQ(overlay.pfd.bReserved, 1);
        EXPECT_EQ(overlay.pfd.dwFlags, plainEntries[size_t(i - 1)].pfd.dwFlags);
        EXPECT_EQ(overlay.pfd.cDepthBits, plainEntries[size_t(i - 1)].pfd.cDepthBits);
    }
    icdProcess().featureFlags = savedFeatures;
}
