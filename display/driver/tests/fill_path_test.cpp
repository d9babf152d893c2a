// Path fills and paints: the span packets, the scan converter against the
// engine's software fill, and the cases left to the engine.
#include "display/driver/fill_path.h"

#include "display/driver/bitblt.h"
#include "display/driver/tests/draw_fixture.h"

namespace hlxq::testing {
namespace {

// Pixels to 28.4.
POINTFIX Px(double x, double y) { return {FIX(x * 16), FIX(y * 16)}; }

// The tests reach the driver through the entries it registered with the engine, so they cover the
// hook table as well as the drawing. Paths made here belong to the fixture.
class Fill : public DrawTest {
protected:
    // The paths are deleted while the base fixture is still up, and its own teardown runs last.
    void TearDown() override {
        for (PATHOBJ* p : paths_) eng::DeletePath(p);
        DrawTest::TearDown();
    }
    // The fixture keeps ownership, so a test must not delete the result. The pointer itself is
    // returned, so later growth of the list does not disturb earlier paths.
    PATHOBJ* Path(std::vector<std::vector<POINTFIX>> figures, uint32_t flags = 0) {
        return paths_.emplace_back(eng::CreatePath(figures, flags));
    }
    // The low byte of the mix is the foreground operation and the high byte the background one.
    // The origin is taken by value because the hook wants a pointer to it.
    BOOL FillPath(PATHOBJ* path, CLIPOBJ* pco, BRUSHOBJ* brush, MIX mix, uint32_t options, POINTL origin = {0, 0}) {
        auto hook = reinterpret_cast<PFN_DrvFillPath>(eng::Hook(INDEX_DrvFillPath));
        return hook(Screen(), path, pco, brush, &origin, mix, options);
    }
    BOOL Paint(CLIPOBJ* pco, BRUSHOBJ* brush, MIX mix, POINTL origin = {0, 0}) {
        auto hook = reinterpret_cast<PFN_DrvPaint>(eng::Hook(INDEX_DrvPaint));
        return hook(Screen(), pco, brush, &origin, mix);
    }
    std::vector<PATHOBJ*> paths_;
};

TEST_F(Fill, SquareIsOneFillStateAndASpanPerRow) {
    BRUSHOBJ* red = Keep(eng::CreateSolidBrush(0x00FF0000));
    // Both logs are emptied after the brush is made, so what they hold later comes from the fill
    // alone.
    Cp()->clearLog();
    eng::ClearBltLog();
    ASSERT_TRUE(FillPath(Path({{Px(10, 10), Px(14, 10), Px(14, 13), Px(10, 13)}}), nullptr, red,
                         R2_COPYPEN << 8 | R2_COPYPEN, FP_ALTERNATEMODE));
    EXPECT_TRUE(eng::BltLog().empty());
    auto packets = Packets({kOpFillState, kOpSpan});
    // The count field of a header is the packet's length less two: 0xC0029800 starts four words,
    // 0xC0011D00 three. In a span the low half of the second word is the row (0xA to 0xC for y 10
    // to 12), and the last word holds right 14 over left 10.
    const std::vector<std::vector<uint32_t>> expected = {
        {0xC0029800, 0x52F036D2, Po(), 0x00FF0000},
        {0xC0011D00, 0x1000A, 0x000E000A},
        {0xC0011D00, 0x1000B, 0x000E000A},
        {0xC0011D00, 0x1000C, 0x000E000A},
    };
    EXPECT_EQ(packets, expected);
    // The right and bottom edges are exclusive: (13, 12) is the last pixel filled, while x 14 and
    // y 13 stay untouched.
    EXPECT_EQ(ScreenPixel(13, 12), 0x00FF0000u);
    EXPECT_EQ(ScreenPixel(14, 12), 0u);
    EXPECT_EQ(ScreenPixel(13, 13), 0u);
}

// Each case is drawn twice from the same starting pixels, by the engine into a snapshot and by the
// driver on the screen, and the two results are compared.
TEST_F(Fill, ScanConversionMatchesTheSoftwareFill) {
    // No shift of less than 8 pixels maps this pattern onto itself, so a brush origin applied
    // wrongly shows in the comparison.
    const uint8_t rows[8] = {0xAA, 0x55, 0xAA, 0x55, 0xF0, 0x0F, 0xF0, 0x0F};
    SURFOBJ* screen = Screen();
    BRUSHOBJ* solid = Keep(eng::CreateSolidBrush(0x00123456));
    BRUSHOBJ* mono = Keep(eng::CreateMonoBrush(rows, 0x00FFFF00, 0x00000080, screen));
    // A five-pointed star whose centre only the winding rule fills.
    const std::vector<POINTFIX> star = {Px(300, 100), Px(359, 281), Px(205, 169), Px(395, 169), Px(241, 281)};
    struct Case {
        const char* what;
        std::vector<std::vector<POINTFIX>> figures;
        uint32_t options;
        BRUSHOBJ* brush;
        MIX mix;
        bool rectClip;
        POINTL origin;
    };
    // Multiplying by 0x101 puts one operation in both bytes of the mix: R2_COPYPEN, 13, becomes
    // 0x0D0D.
    const Case cases[] = {
        {"star, alternate", {star}, FP_ALTERNATEMODE, solid, R2_COPYPEN * 0x101, false, {0, 0}},
        {"star, winding", {star}, FP_WINDINGMODE, solid, R2_COPYPEN * 0x101, false, {0, 0}},
        {"fractional triangle, mono brush", {{Px(10.3, 20.7), Px(250.9, 33.1), Px(97.45, 300.2)}}, FP_ALTERNATEMODE,
         mono, R2_COPYPEN * 0x101, false, {5, 3}},
        {"steep and shallow edges, xor", {{Px(500, 10), Px(501.5, 400), Px(900, 401), Px(520.25, 11.5)}},
         FP_ALTERNATEMODE, solid, R2_XORPEN * 0x101, false, {0, 0}},
        {"two figures, one inside the other, clipped",
         {{Px(600, 500), Px(900, 500), Px(900, 800), Px(600, 800)}, {Px(650, 550), Px(850, 560), Px(700, 750)}},
         FP_ALTERNATEMODE, mono, R2_COPYPEN * 0x101, true, {0, 0}},
        {"horizontal edges only add nothing", {{Px(100, 900), Px(200, 900), Px(150, 900)}}, FP_ALTERNATEMODE, solid,
         R2_COPYPEN * 0x101, false, {0, 0}},
        {"white", {{Px(1000, 100), Px(1100, 150), Px(1050, 250)}}, FP_WINDINGMODE, nullptr, R2_WHITE * 0x101, false,
         {0, 0}},
        {"left of the screen", {{Px(-40, 600), Px(30, 610), Px(-10, 700)}}, FP_ALTERNATEMODE, solid,
         R2_NOT * 0x101, false, {0, 0}},
    };
    // Xor and not depend on the pixels beneath, so the screen needs varied content before they are
    // compared.
    Seed();
    // Results pile up on the screen from case to case. The winding star must follow the alternate
    // one, since the check after the loop reads the centre that only the second star fills.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CLIPOBJ* pco = nullptr;
        if (c.rectClip) {
            // This rectangle cuts the outer figure on all four sides and the inner one at the
            // bottom, where its lowest corner reaches y 750.
            eng::SetClipRects(clip_, {{620, 530, 880, 700}});
            pco = clip_;
        }
        PATHOBJ* path = Path(c.figures);
        // Taken before either fill, so the reference also carries what earlier cases drew.
        auto reference = Snapshot();
        POINTL origin = c.origin;
        ASSERT_TRUE(EngFillPath(reference->so, path, pco, c.brush, &origin, c.mix, c.options));
        // Emptied after the reference fill, so that nothing the engine did for it counts against
        // the driver.
        eng::ClearBltLog();
        ASSERT_TRUE(FillPath(path, pco, c.brush, c.mix, c.options, c.origin));
        EXPECT_TRUE(eng::BltLog().empty()) << "drawn by the 2D engine";
        ExpectScreenEquals(*reference);
    }
    // The star's centre: empty with the alternate rule, filled with winding.
    EXPECT_EQ(ScreenPixel(300, 190), 0x00123456u);
}

TEST_F(Fill, CasesTheScanConverterDeclinesAreLeftToTheEngine) {
    BRUSHOBJ* solid = Keep(eng::CreateSolidBrush(0x00FF00FF));
    const std::vector<POINTFIX> triangle = {Px(10, 10), Px(100, 20), Px(40, 90)};
    struct Case {
        const char* what;
        PATHOBJ* path;
        MIX mix;
        bool complexClip;
        BOOL result;
    };
    // In 28.4, x 2048 is 32768 and x -2049 is -32784, the first whole pixels beyond a signed
    // 16-bit number on either side. Each byte of 0x1111 is 17, one past R2_WHITE, the last
    // operation. FALSE hands the fill back to the engine; TRUE means nothing is left to do.
    const Case cases[] = {
        {"two segments draw nothing", Path({{Px(10, 10), Px(100, 100)}}), R2_COPYPEN * 0x101, false, TRUE},
        {"x at 2048 pixels", Path({{Px(10, 10), Px(2048, 20), Px(40, 90)}}), R2_COPYPEN * 0x101, false, FALSE},
        {"x below -2048 pixels", Path({{Px(10, 10), Px(-2049, 20), Px(40, 90)}}), R2_COPYPEN * 0x101, false, FALSE},
        {"curves", Path({triangle}, PO_BEZIERS), R2_COPYPEN * 0x101, false, FALSE},
        {"mixes differ", Path({triangle}), R2_COPYPEN << 8 | R2_XORPEN, false, FALSE},
        {"mix outside the table", Path({triangle}), 0x1111, false, FALSE},
        {"complex clip", Path({triangle}), R2_COPYPEN * 0x101, true, FALSE},
    };
    Seed();
    eng::SetClipRects(clip_, {{0, 0, 50, 50}, {60, 0, 100, 50}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto before = Snapshot();
        Cp()->clearLog();
        EXPECT_EQ(FillPath(c.path, c.complexClip ? clip_ : nullptr, solid, c.mix, FP_ALTERNATEMODE), c.result);
        // A refusal has to come before anything is drawn. The engine then does the whole fill, and
        // with a mix such as xor a part already drawn would be undone.
        EXPECT_TRUE(Packets({kOpFillState, kOpSpan}).empty());
        ExpectScreenEquals(*before);
    }
    // A path wholly above a rectangle clip: TRUE, nothing sent.
    eng::SetClipRects(clip_, {{0, 200, 300, 300}});
    Cp()->clearLog();
    // The triangle covers y 10 to 90 and the clip starts at y 200. TRUE keeps the engine from
    // attempting the fill again.
    EXPECT_TRUE(FillPath(Path({triangle}), clip_, solid, R2_COPYPEN * 0x101, FP_ALTERNATEMODE));
    EXPECT_TRUE(Packets({kOpSpan}).empty());
}

TEST_F(Fill, PaintIsOnePacketForARectangleAndTheRestGoesElsewhere) {
    BRUSHOBJ* solid = Keep(eng::CreateSolidBrush(0x00336699));
    eng::SetClipRects(clip_, {{10, 20, 110, 70}});
    Cp()->clearLog();
    eng::ClearBltLog();
    ASSERT_TRUE(Paint(clip_, solid, R2_COPYPEN * 0x101));
    // The last two words are x 10 over y 20, then width 100 over height 50, from the clip (10, 20)
    // to (110, 70).
    EXPECT_EQ(Packets({kOpFill}), (std::vector<std::vector<uint32_t>>{
                                      {0xC0049A00, 0x52F036D2, Po(), 0x00336699, 0x000A0014, 0x00640032}}));
    // White needs no brush: ROP 0xFF from both ends of the table.
    Cp()->clearLog();
    ASSERT_TRUE(Paint(clip_, nullptr, R2_WHITE * 0x101));
    // With no brush the colour word is absent, so the packet has five words instead of six and its
    // count field drops from 4 to 3.
    EXPECT_EQ(Packets({kOpFill}),
              (std::vector<std::vector<uint32_t>>{{0xC0039A00, 0x52FF36F2, Po(), 0x000A0014, 0x00640032}}));
    // The engine's log was last emptied before the first paint, so this covers both.
    EXPECT_TRUE(eng::BltLog().empty());
    EXPECT_EQ(ScreenPixel(109, 69), 0xFFFFFFFFu);

    struct Case {
        const char* what;
        bool complexClip;
        MIX mix;
        bool engine;  // drawn by the engine on the punt surface
    };
    // In 0x1D0D the foreground byte is a valid R2_COPYPEN and only the background byte, 29, is out
    // of range; that alone sends the paint to the engine.
    const Case cases[] = {
        {"complex clip through the block transfer", true, R2_XORPEN * 0x101, false},
        {"a mix past the table", false, 0x1111, true},
        {"a background mix past the table", false, 0x1D0D, true},
    };
    Seed();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.complexClip) {
            // The three rectangles do not overlap, so xor touches each pixel once.
            eng::SetClipRects(clip_, {{100, 100, 200, 150}, {300, 100, 400, 150}, {150, 160, 350, 300}});
        } else {
            eng::SetClipRects(clip_, {{400, 400, 500, 480}});
        }
        auto reference = Snapshot();
        POINTL origin{0, 0};
        ASSERT_TRUE(EngPaint(reference->so, clip_, solid, &origin, c.mix));
        eng::ClearBltLog();
        // Paint answers TRUE even where the engine does the drawing, because the driver passes the
        // work on itself. A declined path fill answers FALSE instead.
        ASSERT_TRUE(Paint(clip_, solid, c.mix));
        EXPECT_EQ(eng::BltLog().size(), c.engine ? 1u : 0u);
        ExpectScreenEquals(*reference);
    }
}

// A board without the paint packet leaves the paint to the engine on the
// punt surface, not to the block transfer.
TEST_F(Fill, PaintWithoutThePaintPacketIsTheEngines) {
    BRUSHOBJ* solid = Keep(eng::CreateSolidBrush(0x00336699));
    eng::SetClipRects(clip_, {{400, 400, 500, 480}});
    Seed();
    auto reference = Snapshot();
    POINTL origin{0, 0};
    ASSERT_TRUE(EngPaint(reference->so, clip_, solid, &origin, R2_COPYPEN * 0x101));
    const uint32_t caps = Pdev()->flCaps;
    Pdev()->flCaps |= 0x10;  // the board has no paint packet
    Cp()->clearLog();
    eng::ClearBltLog();
    const BOOL ok = Paint(clip_, solid, R2_COPYPEN * 0x101);
    // The flag is put back before the result is asserted: a failed ASSERT leaves the test at once,
    // and teardown would then run with the changed capabilities.
    Pdev()->flCaps = caps;
    ASSERT_TRUE(ok);
    EXPECT_TRUE(Packets({kOpFill}).empty());
    // One logged blit marks the engine's drawing; the block transfer would have left the log
    // empty, as in the complex clip case above.
    EXPECT_EQ(eng::BltLog().size(), 1u);
    ExpectScreenEquals(*reference);
}

}  // namespace
}  // namespace hlxq::testing
