// The first generation's page-flip words: the cache flush and wait, the
// vertical origin once after the display changed, the flip and shown
// addresses of each controller the drawable uses, and the closing waits.
#include <gtest/gtest.h>

#include <vector>

#include "opengl/gen1/blit.h"
#include "opengl/gen1/drawable_fill.h"
#include "opengl/shell/drawable.h"

namespace {

// Bit 31 is clear here, so the flip words' kAddress | 0x80000000u (0x80123000) stays distinct from
// the plain shown address.
constexpr uint32_t kAddress = 0x00123000;

TEST(Gen1SwapWords, ByControllersAndFlipState) {
    struct Row {
        const char* name;
        // A bit mask: bit 0 brings the 0x89 and 0x8A words, bit 1 the 0xC9 and 0xCA words, and 3
        // selects both controllers.
        int32_t monitors;
        // A set flip puts the 0x8A or 0xCA pair ahead of the shown address; pending adds the 0x86
        // pair and the 0x5C8 pair after it.
        bool flip, pending;
        std::vector<uint32_t> words;
    };
    const Row rows[] = {
        {"first controller, copy", 1, false, false,
         {0xC97, 3, 0x5C8, 0x30000, 0x89, kAddress, 0x5C8, 0, 0x5C8, 1}},
        {"both controllers end with one wait", 3, false, false,
         {0xC97, 3, 0x5C8, 0x30000, 0x89, kAddress, 0xC9, kAddress, 0x5C8, 0x40000000}},
        // Vertical origin 1024: ((1024 << 16) - 1) & 0xFFF0000.
        {"second controller, first flip after a change", 2, true, true,
         {0xC97, 3, 0x5C8, 0x30000, 0x86, 0x3FF0000, 0x5C8, 0x80000004, 0xCA, kAddress | 0x80000000u, 0xC9, kAddress,
          0x5C8, 0x80000000u, 0x5C8, 0x80000001u}},
        {"first controller, flip", 1, true, false,
         {0xC97, 3, 0x5C8, 0x30000, 0x8A, kAddress | 0x80000000u, 0x89, kAddress, 0x5C8, 0, 0x5C8, 1}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // A fresh zeroed record for each row keeps one row's pending flip from reaching the next.
        DrawableRecord record{};
        record.screenWidth = 1280;
        record.screenHeight = 1024;
        record.monitorMask = r.monitors;
        // The builder is handed only the private part, so this back pointer is its way to the
        // screen size and monitor mask set above.
        record.priv.owner = &record;
        record.priv.flipEnabled = r.flip;
        record.priv.flipPending = r.pending;
        record.priv.flipOffsetDelta = static_cast<int32_t>(kAddress);
        // Twice the longest row's 16 words; the filler makes a slot the builder skipped show up as
        // a mismatch.
        std::vector<uint32_t> block(32, 0xDEADBEEF);
        uint32_t* end = gen1BuildSwapRegisterWords(&record.priv, block.data());
        // The returned end bounds the comparison, so a missing or extra word fails as well as a
        // wrong one.
        EXPECT_EQ(std::vector<uint32_t>(block.data(), end), r.words);
    }
}

TEST(Gen1SwapWords, TheDrawableRecordNamesTheBuilder) {
    DrawableRecord record{};
    gen1FillDrawableRecord(0, &record);
    // Only the pointers are compared; none of the procedures runs here.
    EXPECT_EQ(record.priv.swapRegisterProc, &gen1BuildSwapRegisterWords);
    EXPECT_EQ(record.priv.copyRect, &gen1ScreenBlitRect);
    EXPECT_EQ(record.priv.blitRect, &gen1ScreenTexturedBlitRect);
}

// Four supersampling levels: plain factors (1, 1), (1, 2), (1, 2), (2, 2),
// fast ones (1, 1), (1, 1.5), (1.5, 1.5), (1.5, 2), thresholds 1-4.
TEST(Gen1SwapWords, TheDrawableRecordOffersFourSupersamplingLevels) {
    DrawableRecord record{};
    gen1FillDrawableRecord(0, &record);
    const DrawablePrivate& d = record.priv;
    const float plain[4][2] = {{1, 1}, {1, 2}, {1, 2}, {2, 2}};
    const float fast[4][2] = {{1, 1}, {1, 1.5f}, {1.5f, 1.5f}, {1.5f, 2}};
    for (int level = 0; level < 4; ++level) {
        SCOPED_TRACE(level);
        // Exact comparison is sound because 1, 1.5 and 2 have exact float representations.
        EXPECT_EQ(d.scaleTable[level][0], plain[level][0]);
        EXPECT_EQ(d.scaleTable[level][1], plain[level][1]);
        EXPECT_EQ(d.fastScaleTable[level][0], fast[level][0]);
        EXPECT_EQ(d.fastScaleTable[level][1], fast[level][1]);
        EXPECT_EQ(d.levelThresholds[level], level + 1);
    }
    // An index rather than a count: four levels end at 3.
    EXPECT_EQ(d.lastLevel, 3);
    EXPECT_EQ(d.maxScaledSize, 2048.0f);
}

}  // namespace
