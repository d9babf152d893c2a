/*
 * Exercises context deletion, make-current and layer palettes at the driver's entry points, and
 * how long a window's drawable lives. The palette tests call the entry points directly, then read
 * the fake's escape log and the word kept in the drawable's palette block. The drawable tests go
 * through the wgl calls instead and count the live buffer blocks in the fake service. There the
 * order of create, make-current, swap and delete decides when a buffer appears and when it goes.
 */
#include <gtest/gtest.h>

#include "opengl/shell/icd_entry.h"
#include "opengl/shell/tests/context_fixture.h"
#include "opengl/shell/tests/shell_fixture.h"
#include "opengl/tests/wgl_window_fixture.h"

using hlxtest::ShellTest;

// Neither handle came from a create call: once the process has detached, a delete answers TRUE
// without needing a real context.
TEST_F(ShellTest, DeleteAfterProcessDetachSucceedsWithoutWork) {
    ASSERT_TRUE(attach());
    ASSERT_TRUE(detach());
    EXPECT_TRUE(DrvDeleteContext(0x10000));
    EXPECT_TRUE(DrvDeleteContext(0x12345));
}

TEST_F(ShellTest, MakeContextCurrentCellsWorkWithoutAContext) {
    ASSERT_TRUE(attach());
    EXPECT_EQ(icdGetCurrentReadDC(), 0u) << "no read DC before a two-DC make-current";
    EXPECT_FALSE(icdMakeContextCurrent(0, 0, 0x10000));
}

namespace {

using hlxtest::ContextTest;
using hlxtest::EscapeCall;

class LayerPalette : public ContextTest {
protected:
    // The last word of the drawable's 1,032-byte overlay palette block.
    uint32_t realizedWord() {
        DrawableRecord* drawable = icdFindDrawable(dc_, window_);
        // 0xDEAD stands for a missing drawable, so it cannot pass for the 0 or 1 the tests expect.
        return drawable ? drawable->overlayPalette[257] : 0xDEADu;
    }
    size_t paletteCommands() {
        size_t n = 0;
        // Both the escape code and the function must match, as the log holds the other escapes
        // too.
        for (const EscapeCall& c : fake().calls())
            n += c.code == kEscOpenGLCommand && c.function == kGlCmdLayerPalette;
        return n;
    }
};

TEST_F(LayerPalette, RealizingMarksThePaletteRealizedWhetherOrNotItIsSent) {
    ASSERT_TRUE(DrvSetPixelFormat(dc_, 1));
    ASSERT_NE(icdFindDrawable(dc_, window_), nullptr);
    const uint32_t colours[2] = {0x000000, 0xFFFFFF};
    ASSERT_EQ(DrvSetLayerPaletteEntries(dc_, 1, 1, 2, colours), 2);
    EXPECT_EQ(realizedWord(), 0u);

    fake().clear();
    EXPECT_TRUE(DrvRealizeLayerPalette(dc_, 1, FALSE));
    EXPECT_EQ(paletteCommands(), 0u) << "nothing is sent without realize";
    EXPECT_EQ(realizedWord(), 1u);

    // The word is already 1 here and the command still goes out, so the mark does not suppress a
    // later send.
    EXPECT_TRUE(DrvRealizeLayerPalette(dc_, 1, TRUE));
    EXPECT_EQ(paletteCommands(), 1u);
    EXPECT_EQ(realizedWord(), 1u);
}

TEST_F(LayerPalette, RefusedRealizeLeavesThePaletteUnrealized) {
    ASSERT_TRUE(DrvSetPixelFormat(dc_, 1));
    // The override answers the palette command with 0, which the realize call reports as failure.
    fake().setOverride(kGlCmdLayerPalette, [](const EscapeCall&, void*, int) -> std::optional<int> { return 0; });
    EXPECT_FALSE(DrvRealizeLayerPalette(dc_, 1, TRUE));
    EXPECT_EQ(realizedWord(), 0u);
    // Cleared first so that the error checked below can only come from the call on plane 0.
    SetLastError(0);
    EXPECT_FALSE(DrvRealizeLayerPalette(dc_, 0, FALSE));
    EXPECT_EQ(GetLastError(), 0xC0070000u | 2000u);
    EXPECT_EQ(realizedWord(), 0u);
}

}  // namespace

namespace {

// The drawables' buffers (back and depth-stencil) among the service's live blocks.
class DeleteContext : public hlxtest::WglWindowTest {
protected:
    size_t drawableBuffers() const {
        size_t n = 0;
        // Bit 31 of the flags is masked off, so 0x84010C21 counts just like 0x04010C21. Only ids
        // below 0x10000 are looked at.
        for (uint32_t id = 1; id < 0x10000; ++id)
            if (const auto* b = fake_.block(id); b && (b->request.flags & 0x7FFFFFFFu) == 0x4010C21u) ++n;
        return n;
    }
};

// Deleting a context lets go of its window's drawable; the window keeps its
// pixel format, so the next context on it builds a fresh drawable and draws.
TEST_F(DeleteContext, ANewContextOnTheSameWindowGetsAFreshDrawable) {
    ASSERT_TRUE(wglMakeCurrent(dc_, context_));
    ASSERT_TRUE(SwapBuffers(dc_));
    ASSERT_EQ(drawableBuffers(), 1u) << "one colour back buffer";
    // The context is still current when it is deleted here; the rounds below unbind theirs first,
    // and the buffer goes either way.
    ASSERT_TRUE(wglDeleteContext(context_));
    context_ = 0;
    EXPECT_EQ(drawableBuffers(), 0u) << "the drawable made at the pixel format goes with its last context";

    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        context_ = wglCreateContext(dc_);
        ASSERT_NE(context_, 0u);
        SetLastError(0);
        ASSERT_TRUE(wglMakeCurrent(dc_, context_)) << "last error " << std::hex << GetLastError();
        glClearColor(0.2f, 0.4f, 1.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        EXPECT_TRUE(SwapBuffers(dc_));
        EXPECT_EQ(drawableBuffers(), 1u);
        ASSERT_TRUE(wglMakeCurrent(0, 0));
        ASSERT_TRUE(wglDeleteContext(context_));
        context_ = 0;
        EXPECT_EQ(drawableBuffers(), 0u);
    }
}

// Deleting one of two contexts of a window keeps the drawable the other one
// draws into.
TEST_F(DeleteContext, TheDrawableStaysWhileAnotherContextUsesIt) {
    const HGLRC second = wglCreateContext(dc_);
    ASSERT_NE(second, 0u);
    // The first round deletes the fixture's context and keeps the second one; the next round
    // creates another and deletes that one while the survivor is current.
    for (bool secondCurrent : {true, false}) {
        SCOPED_TRACE(secondCurrent);
        const HGLRC other = secondCurrent ? second : wglCreateContext(dc_);
        ASSERT_NE(other, 0u);
        ASSERT_TRUE(wglMakeCurrent(dc_, secondCurrent ? second : context_));
        ASSERT_TRUE(SwapBuffers(dc_));
        ASSERT_TRUE(wglDeleteContext(secondCurrent ? context_ : other));
        // The fixture's handle was just deleted, so it takes over the survivor, which the next
        // round makes current.
        if (secondCurrent) context_ = second;
        EXPECT_EQ(drawableBuffers(), 1u);
        EXPECT_TRUE(SwapBuffers(dc_)) << "the window still has its drawable";
        ASSERT_TRUE(wglMakeCurrent(0, 0));
    }
}

}  // namespace
