#include <gtest/gtest.h>

#include "opengl/shell/icd_entry.h"
#include "opengl/shell/tests/context_fixture.h"
#include "opengl/shell/tests/shell_fixture.h"

using hlxtest::ShellTest;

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
        return drawable ? drawable->overlayPalette[257] : 0xDEADu;
    }
    size_t paletteCommands() {
        size_t n = 0;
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

    EXPECT_TRUE(DrvRealizeLayerPalette(dc_, 1, TRUE));
    EXPECT_EQ(paletteCommands(), 1u);
    EXPECT_EQ(realizedWord(), 1u);
}

TEST_F(LayerPalette, RefusedRealizeLeavesThePaletteUnrealized) {
    ASSERT_TRUE(DrvSetPixelFormat(dc_, 1));
    fake().setOverride(kGlCmdLayerPalette, [](const EscapeCall&, void*, int) -> std::optional<int> { return 0; });
    EXPECT_FALSE(DrvRealizeLayerPalette(dc_, 1, TRUE));
    EXPECT_EQ(realizedWord(), 0u);
    SetLastError(0);
    EXPECT_FALSE(DrvRealizeLayerPalette(dc_, 0, FALSE));
    EXPECT_EQ(GetLastError(), 0xC0070000u | 2000u);
    EXPECT_EQ(realizedWord(), 0u);
}

}  // namespace
