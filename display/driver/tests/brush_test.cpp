// Brush realization and dithering: the dither patterns worked by hand, the
// realized-brush record, and brushes drawn by the 2D engine against the
// engine's software form.
#include "display/driver/brush.h"

#include "display/driver/bitblt.h"
#include "display/driver/rotation.h"

#include <bitset>
#include <map>

#include "display/driver/tests/draw_fixture.h"

namespace hlxq::testing {
namespace {

// Byte positions in the order a dither fills them (the first few and the
// boundaries the cases below need).
constexpr uint8_t kOrder0 = 0, kOrder13 = 52, kOrder14 = 20, kOrder32 = 1, kOrder43 = 35, kOrder44 = 17,
                  kOrder53 = 62, kOrder54 = 30, kOrder63 = 56;

// Each case compares the count of each index over all 64 bytes, and the mixed colours also check
// single bytes at the edges of a run. For 0x142864 the runs of 14, 30, 10 and 10 cover fill places
// 0-13, 14-43, 44-53 and 54-63, so the bytes at places 13 and 14 must differ.
TEST(Dither, ColoursGiveThePaletteIndexesOfTheirCubeCorners) {
    struct Case {
        uint32_t rgb;
        std::map<uint8_t, int> counts;                 // index -> how many of the 64 bytes
        std::vector<std::pair<uint8_t, uint8_t>> at;  // byte position -> index
    };
    const Case cases[] = {
        {0xFFFFFF, {{255, 64}}, {}},
        {0x000000, {{0, 64}}, {}},
        {0x808080, {{248, 64}}, {}},
        {0x0000FF, {{249, 64}}, {}},  // pure red: one corner
        // R = 64: g = 16, two runs of 32 (a tie fills with the first).
        {0x000040, {{0, 32}, {1, 32}}, {{kOrder0, 0}, {kOrder32, 1}, {kOrder63, 1}}},
        // R = 100, G = 40, B = 20: g = 25, f = 10, h = 5; runs 14, 30, 10, 10;
        // the second run is the largest and fills.
        {0x142864,
         {{0, 14}, {1, 30}, {3, 10}, {248, 10}},
         {{kOrder0, 0}, {kOrder13, 0}, {kOrder14, 1}, {kOrder43, 1}, {kOrder44, 3}, {kOrder53, 3}, {kOrder54, 248}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << std::hex << c.rgb);
        uint8_t pattern[64];
        std::memset(pattern, 0xEE, sizeof pattern);
        EXPECT_EQ(DrvDitherColor(nullptr, 0, c.rgb, reinterpret_cast<uint32_t*>(pattern)), DCR_DRIVER);
        std::map<uint8_t, int> counts;
        for (uint8_t b : pattern) ++counts[b];
        EXPECT_EQ(counts, c.counts);
        for (auto [position, index] : c.at) EXPECT_EQ(pattern[position], index) << "byte " << int(position);
    }
}

// By the formula below, white gives (255 + 1) >> 2 = 64 and pure red gives ((19635 >> 8) + 1) >> 2
// = 77 >> 2 = 19.
TEST(Dither, MonochromeLightsOneBitPerQuarterLevel) {
    struct Case {
        uint32_t rgb;
        size_t bits;
    };
    // n = (((R x 77 + G x 151 + B x 28) >> 8) + 1) >> 2.
    const Case cases[] = {{0xFFFFFF, 64}, {0x000000, 0}, {0x808080, 32}, {0x0000FF, 19}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << std::hex << c.rgb);
        uint32_t pattern[8];
        // The fill also covers the upper three bytes of each row dword, which the dither has to
        // clear; a leftover 0xEE there fails the row check.
        std::memset(pattern, 0xEE, sizeof pattern);
        EXPECT_EQ(DrvDitherColor(nullptr, DM_MONOCHROME, c.rgb, pattern), DCR_DRIVER);
        size_t bits = 0;
        for (uint32_t row : pattern) {
            EXPECT_EQ(row & ~0xFFu, 0u) << "one byte per row";
            bits += std::bitset<32>(row).count();
        }
        EXPECT_EQ(bits, c.bits);
    }
    // The first position is row 0's leftmost pixel.
    uint32_t pattern[8];
    // Grey 3 gives n = (3 + 1) >> 2 = 1 while grey 2 still gives 0, so the one lit bit shows where
    // the fill starts.
    DrvDitherColor(nullptr, DM_MONOCHROME, 0x030303, pattern);
    EXPECT_EQ(pattern[0], 0x80u);
}

// Realizations are made by calling the driver's hook directly on a fresh brush, then read back as
// dwords. In the records checked here words 1 and 2 are the pattern's size, word 3 is 2 for a mono
// pattern and 64 for a 32 bpp one, words 5 and 6 hold the mono colours, and the pattern starts at
// word 7.
class Brushes : public DrawTest {
protected:
    // A brush the engine knows, to hang realizations on.
    BRUSHOBJ* Fresh() { return Keep(eng::CreateSolidBrush(0)); }
    static const uint32_t* Realized(BRUSHOBJ* b) { return static_cast<const uint32_t*>(eng::BrushRealization(b)); }
    // Owns a locked engine surface for the length of a scope. It must not be copied: the copy's
    // destructor would unlock and delete the same surface a second time.
    struct Bitmap {
        Bitmap(int32_t cx, int32_t cy, uint32_t format) {
            const uint32_t bits = format == BMF_1BPP ? 1 : format == BMF_8BPP ? 8 : 32;
            // The stride rounds a row up to whole dwords: 8 pixels at 1 bpp take (8 + 31) / 32 * 4
            // = 4 bytes, at 8 bpp 8 bytes and at 32 bpp 32. Formats other than 1 and 8 bpp are
            // counted as 32 bits a pixel.
            h = EngCreateBitmap(cx, cy, int32_t((uint32_t(cx) * bits + 31) / 32 * 4), format, BMF_TOPDOWN, nullptr);
            so = EngLockSurface(h);
        }
        ~Bitmap() {
            EngUnlockSurface(so);
            EngDeleteSurface(h);
        }
        uint8_t* row(int32_t y) { return static_cast<uint8_t*>(so->pvScan0) + ptrdiff_t(y) * so->lDelta; }
        HSURF h;
        SURFOBJ* so;
    };
    // The pattern may be null when hatch holds RB_DITHERCOLOR, since the colour then travels in
    // hatch itself. The hook's own result is returned, so a test sees a refusal directly.
    BOOL Realize(BRUSHOBJ* b, SURFOBJ* pattern, XLATEOBJ* pxlo, uint32_t hatch = 0) {
        auto hook = reinterpret_cast<PFN_DrvRealizeBrush>(eng::Hook(INDEX_DrvRealizeBrush));
        return hook(b, Screen(), pattern, nullptr, pxlo, hatch);
    }
};

TEST_F(Brushes, MonoPatternsKeepTheirColoursAndRowOrderByFamily) {
    Bitmap mono(8, 8, BMF_1BPP);
    // Row y has just bit y set, so a reversed row gives a different byte. Rows 0-3 are 01, 02, 04,
    // 08 and pack into the little-endian dword 0x08040201; read from the other end they become 80,
    // 40, 20, 10 and give 0x10204080.
    for (int32_t y = 0; y < 8; ++y) mono.row(y)[0] = uint8_t(1u << y);
    XLATEOBJ* two = eng::CreateTableXlate({0x00112233, 0x00AABBCC});
    struct Case {
        uint32_t family;
        uint32_t rows[2];
    };
    // Families 5-7, 22 and 23 read a row least significant bit first.
    const Case cases[] = {{44, {0x08040201, 0x80402010}}, {5, {0x10204080, 0x01020408}},
                          {23, {0x10204080, 0x01020408}}, {42, {0x08040201, 0x80402010}}};
    const uint32_t family = Pdev()->ulFamily;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.family);
        Pdev()->ulFamily = c.family;
        BRUSHOBJ* b = Fresh();
        ASSERT_TRUE(Realize(b, mono.so, two));
        const uint32_t* rb = Realized(b);
        ASSERT_NE(rb, nullptr);
        EXPECT_EQ(std::vector<uint32_t>(rb, rb + 9), (std::vector<uint32_t>{0xFFFFFF0F, 8, 8, 2, 0xFFFFFFFE, 0x00112233,
                                                                           0x00AABBCC, c.rows[0], c.rows[1]}));
    }
    Pdev()->ulFamily = family;
    eng::DeleteXlate(two);
}

TEST_F(Brushes, ColourPatternsAreCopiedOrTranslatedAndOnly8x8IsTaken) {
    Bitmap colour(8, 8, BMF_32BPP), indexed(8, 8, BMF_8BPP), big(16, 16, BMF_32BPP);
    for (int32_t y = 0; y < 8; ++y)
        for (int32_t x = 0; x < 8; ++x) {
            const uint32_t v = 0x00010000u * uint32_t(y) + uint32_t(x);
            std::memcpy(colour.row(y) + 4 * x, &v, 4);
            indexed.row(y)[x] = uint8_t(y * 8 + x);
        }
    std::vector<uint32_t> table(256);
    // The high half 0x0030 marks a pixel that went through the table, and the low byte keeps its
    // index: row 6, column 2 is 6 * 8 + 2 = 50 = 0x32.
    for (uint32_t i = 0; i < 256; ++i) table[i] = 0x00300000u | i;
    XLATEOBJ* xlate = eng::CreateTableXlate(table);

    BRUSHOBJ* plain = Fresh();
    ASSERT_TRUE(Realize(plain, colour.so, nullptr));
    const uint32_t* rb = Realized(plain);
    EXPECT_EQ(std::vector<uint32_t>(rb, rb + 5), (std::vector<uint32_t>{0xFFFFFFAF, 8, 8, 64, 0}));
    EXPECT_EQ(rb[7 + 8 * 3 + 5], 0x00030005u) << "row 3, column 5";

    BRUSHOBJ* translated = Fresh();
    ASSERT_TRUE(Realize(translated, indexed.so, xlate));
    rb = Realized(translated);
    EXPECT_EQ(std::vector<uint32_t>(rb, rb + 5), (std::vector<uint32_t>{0xFFFFFFAF, 8, 8, 64, 0}));
    EXPECT_EQ(rb[7 + 8 * 6 + 2], 0x00300032u);
    EXPECT_EQ(Pdev()->psoPuntTrg->iBitmapFormat, uint32_t(BMF_32BPP)) << "the punt surface's format is back";

    EXPECT_FALSE(Realize(Fresh(), big.so, nullptr)) << "16 x 16";
    eng::DeleteXlate(xlate);
}

// A quarter turn takes logical (x, y) of the 8 x 8 pattern to (7 - y, x).
TEST_F(Brushes, PatternsAreTurnedWithARotatedDisplay) {
    PDEV* pdev = Pdev();
    uintptr_t saved[14];
    std::memcpy(saved, pdev->RotationTable, sizeof saved);
    ASSERT_TRUE(bFillRotationTable(pdev->RotationTable, 1, 4));
    pdev->RotationTable[kRotCode] = 1;
    Bitmap mono(8, 8, BMF_1BPP), colour(8, 8, BMF_32BPP);
    for (int32_t y = 0; y < 8; ++y) {
        // Only the top row is lit, at y = 0, so each lit pixel lands in column 7 - 0 = 7. That is
        // the lowest bit of a row byte, hence 0x01 in all eight rows.
        mono.row(y)[0] = y == 0 ? 0xFF : 0x00;
        for (int32_t x = 0; x < 8; ++x) {
            const uint32_t v = uint32_t(y) << 16 | uint32_t(x);
            std::memcpy(colour.row(y) + 4 * x, &v, 4);
        }
    }
    XLATEOBJ* two = eng::CreateTableXlate({0, 1});
    BRUSHOBJ* b = Fresh();
    // The results are kept and the table is restored before they are asserted, because a failing
    // ASSERT leaves the test at once and the device would then stay turned during teardown.
    const bool monoOk = Realize(b, mono.so, two);
    const uint32_t* rb = Realized(b);
    BRUSHOBJ* c = Fresh();
    const bool colourOk = Realize(c, colour.so, nullptr);
    const uint32_t* rc = Realized(c);
    std::memcpy(pdev->RotationTable, saved, sizeof saved);
    eng::DeleteXlate(two);
    ASSERT_TRUE(monoOk);
    EXPECT_EQ(rb[kRbPattern], 0x01010101u) << "the top row becomes the right column";
    EXPECT_EQ(rb[kRbPattern + 1], 0x01010101u);
    ASSERT_TRUE(colourOk);
    // Turned row 3, column 5 shows logical (3, 2).
    EXPECT_EQ(rc[kRbPattern + 8 * 3 + 5], 0x00020003u);
    // Column 7 of row 0 comes from logical (0, 0) and column 0 of row 7 from logical (7, 7). This
    // pins the direction: a turn the other way would show (7, 7) at the first of them.
    EXPECT_EQ(rc[kRbPattern + 8 * 0 + 7], 0x00000000u);
    EXPECT_EQ(rc[kRbPattern + 8 * 7 + 0], 0x00070007u);
}

// A pattern that needs converting is converted first, then turned: the
// same quarter turn, on the translated pixels.
TEST_F(Brushes, TranslatedPatternsAreTurnedAfterConverting) {
    PDEV* pdev = Pdev();
    uintptr_t saved[14];
    std::memcpy(saved, pdev->RotationTable, sizeof saved);
    ASSERT_TRUE(bFillRotationTable(pdev->RotationTable, 1, 4));
    pdev->RotationTable[kRotCode] = 1;
    Bitmap indexed(8, 8, BMF_8BPP);
    for (int32_t y = 0; y < 8; ++y)
        for (int32_t x = 0; x < 8; ++x) indexed.row(y)[x] = uint8_t(y * 8 + x);
    std::vector<uint32_t> table(256);
    for (uint32_t i = 0; i < 256; ++i) table[i] = 0x00300000u | i;
    XLATEOBJ* xlate = eng::CreateTableXlate(table);
    BRUSHOBJ* b = Fresh();
    const bool ok = Realize(b, indexed.so, xlate);
    const uint32_t* rb = Realized(b);
    std::memcpy(pdev->RotationTable, saved, sizeof saved);
    eng::DeleteXlate(xlate);
    ASSERT_TRUE(ok) << "no longer left to the engine";
    EXPECT_EQ(std::vector<uint32_t>(rb, rb + 5), (std::vector<uint32_t>{0xFFFFFFAF, 8, 8, 64, 0}));
    // The index is 2 * 8 + 3 = 19 = 0x13, and the 0x0030 half shows that the pixel was translated
    // as well as turned.
    EXPECT_EQ(rb[kRbPattern + 8 * 3 + 5], 0x00300013u) << "logical (3, 2): index 19";
    EXPECT_EQ(rb[kRbPattern + 8 * 0 + 7], 0x00300000u);
    EXPECT_EQ(rb[kRbPattern + 8 * 7 + 0], 0x0030003Fu);
    EXPECT_EQ(pdev->psoPuntTrg->iBitmapFormat, uint32_t(BMF_32BPP));
}

TEST_F(Brushes, DitherFlagRealizesTheColoursDither) {
    BRUSHOBJ* b = Fresh();
    // No pattern surface is passed: the flag makes the hatch argument a colour, here white, whose
    // dither is 64 bytes of index 255. Those fill the first 16 pattern dwords, and the loop below
    // reads no further.
    ASSERT_TRUE(Realize(b, nullptr, nullptr, RB_DITHERCOLOR | 0xFFFFFF));
    const uint32_t* rb = Realized(b);
    EXPECT_EQ(std::vector<uint32_t>(rb, rb + 5), (std::vector<uint32_t>{0xFFFFFFAF, 8, 8, 4 * 16, 0}));
    for (int i = 0; i < 16; ++i) EXPECT_EQ(rb[7 + i], 0xFFFFFFFFu) << "index 255 everywhere";
}

// A mono brush: its packet carries both colours, the two row dwords and
// the origin, with the brush-type bits cleared.
TEST_F(Brushes, MonoBrushFillPacketIsLiteral) {
    // Each row byte reads the same from either end, so the expected dwords do not depend on the
    // bit order a family uses. Rows 0-3 pack into 0x18244281 and rows 4-7 into 0x81422418.
    const uint8_t rows[8] = {0x81, 0x42, 0x24, 0x18, 0x18, 0x24, 0x42, 0x81};
    BRUSHOBJ* b = Keep(eng::CreateMonoBrush(rows, 0x00FF0000, 0x000000FF, Screen()));
    Cp()->clearLog();
    RECTL r{10, 20, 110, 70};
    POINTL origin{3, 5};
    auto hook = reinterpret_cast<PFN_DrvBitBlt>(eng::Hook(INDEX_DrvBitBlt));
    eng::ClearBltLog();
    ASSERT_TRUE(hook(Screen(), nullptr, nullptr, nullptr, nullptr, &r, nullptr, nullptr, b, &origin, 0xF0F0));
    EXPECT_TRUE(eng::BltLog().empty());
    auto packets = Packets({kOpFill});
    // In the last three words the origin (3, 5) packs to 0x0305, the corner (10, 20) to 0x000A0014
    // and the size 100 x 50 to 0x00640032.
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(packets[0], (std::vector<uint32_t>{0xC0089A00, 0xD2F03602, Po(), 0x000000FF, 0x00FF0000, 0x18244281,
                                                 0x81422418, 0x0305, 0x000A0014, 0x00640032}));
}

TEST_F(Brushes, PatternBrushesMatchTheSoftwareReference) {
    const uint8_t rows[8] = {0xF0, 0x88, 0x44, 0x22, 0x11, 0x0F, 0x01, 0x80};
    std::vector<uint32_t> pixels(64);
    for (uint32_t i = 0; i < 64; ++i) pixels[i] = 0x00010203u * (i + 1);
    struct Case {
        const char* what;
        BRUSHOBJ* brush;
        uint8_t rop3;
        POINTL origin;
        bool complex;
    };
    SURFOBJ* screen = Screen();
    // A pattern repeats every 8 pixels, so origin (-1, 9) must act like (7, 1) and (13, -6) like
    // (5, 2). Raster operations 0x5A and 0xA0 also read the destination, which 0xF0 does not.
    const Case cases[] = {
        {"mono, origin 0", Keep(eng::CreateMonoBrush(rows, 0x00FFFFFF, 0x00400000, screen)), 0xF0, {0, 0}, false},
        {"mono, odd origin", Keep(eng::CreateMonoBrush(rows, 0x00FFFFFF, 0x00400000, screen)), 0xF0, {3, 5}, true},
        {"hatch, pattern invert", Keep(eng::CreateHatchBrush(5, 0x0000FF00, 0x00000000, screen)), 0x5A, {-1, 9}, false},
        {"colour, origin 0", Keep(eng::CreatePatternBrush(8, 8, pixels, screen)), 0xF0, {0, 0}, true},
        {"colour, origin past the pattern", Keep(eng::CreatePatternBrush(8, 8, pixels, screen)), 0xA0, {13, -6}, false},
    };
    Seed();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const RECTL trg{37, 61, 301, 197};
        CLIPOBJ* pco = nullptr;
        if (c.complex) {
            eng::SetClipRects(clip_, {{40, 60, 100, 120}, {150, 60, 290, 120}, {37, 140, 301, 190}});
            pco = clip_;
        }
        // The copy is taken anew for each case, as the screen already holds the results of the
        // cases before. The engine draws on the copy and the driver's hook on the screen, with the
        // same arguments, and the two must end equal.
        auto reference = Snapshot();
        RECTL r = trg;
        POINTL origin = c.origin;
        ASSERT_TRUE(EngBitBlt(reference->so, nullptr, nullptr, pco, nullptr, &r, nullptr, nullptr, c.brush, &origin,
                              uint32_t(c.rop3) * 0x101));
        eng::ClearBltLog();
        auto hook = reinterpret_cast<PFN_DrvBitBlt>(eng::Hook(INDEX_DrvBitBlt));
        r = trg;
        ASSERT_TRUE(hook(screen, nullptr, nullptr, pco, nullptr, &r, nullptr, nullptr, c.brush, &origin,
                         uint32_t(c.rop3) * 0x101));
        EXPECT_TRUE(eng::BltLog().empty()) << "drawn by the 2D engine";
        ExpectScreenEquals(*reference);
    }
}

}  // namespace
}  // namespace hlxq::testing
