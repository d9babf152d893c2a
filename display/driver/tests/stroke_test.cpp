// Lines, polylines and small circles: the packets, the pixels against the
// engine's software strokes by the shared line rule, the circle outlines,
// and what falls back.
#include "display/driver/stroke.h"

#include "display/driver/bitblt.h"
#include "display/driver/tests/draw_fixture.h"

namespace hlxq::testing {
namespace {

// Path points are 28.4 fixed point, sixteen steps to a pixel, so Px(10, 10) is {160, 160}.
// DrvLineTo takes whole pixels instead, which is why the LineTo helper uses plain POINTL values.
POINTFIX Px(int32_t x, int32_t y) { return {x * 16, y * 16}; }

// Calls the driver's stroke and line hooks directly, so a test sees the hook's own return value
// and can count the packets that one call sent. Paths made through Closed, Open and Figures belong
// to the fixture, and a test must not delete them itself.
class Stroke : public DrawTest {
protected:
    void SetUp() override {
        DrawTest::SetUp();
        white_ = Keep(eng::CreateSolidBrush(0x00FFFFFF));
    }
    void TearDown() override {
        for (PATHOBJ* p : paths_) eng::DeletePath(p);
        DrawTest::TearDown();
    }
    PATHOBJ* Closed(std::vector<POINTFIX> points, uint32_t flags = 0) {
        return paths_.emplace_back(eng::CreatePath({points}, flags));
    }
    PATHOBJ* Open(std::vector<POINTFIX> points) { return paths_.emplace_back(eng::CreateOpenPath(points)); }
    PATHOBJ* Figures(std::vector<std::vector<POINTFIX>> figures) {
        return paths_.emplace_back(eng::CreatePath(figures));
    }
    // Strokes through the hook table. Without line attributes it passes a zeroed LINEATTRS, which
    // means a solid cosmetic line: no LA_GEOMETRIC flag and no style array.
    BOOL StrokePath(PATHOBJ* path, CLIPOBJ* pco, BRUSHOBJ* brush, MIX mix, LINEATTRS* la = nullptr) {
        auto hook = reinterpret_cast<PFN_DrvStrokePath>(eng::Hook(INDEX_DrvStrokePath));
        LINEATTRS solid{};
        POINTL origin{0, 0};
        return hook(Screen(), path, pco, nullptr, brush, &origin, la ? la : &solid, mix);
    }
    BOOL LineTo(CLIPOBJ* pco, BRUSHOBJ* brush, POINTL a, POINTL b, MIX mix) {
        auto hook = reinterpret_cast<PFN_DrvLineTo>(eng::Hook(INDEX_DrvLineTo));
        // Right and bottom are exclusive, hence the + 1, and min and max allow for lines that run
        // left or up. From (1270, 10) to (800, 61) the bounds are {800, 10, 1271, 62}.
        RECTL bounds{std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x) + 1, std::max(a.y, b.y) + 1};
        return hook(Screen(), pco, brush, a.x, a.y, b.x, b.y, &bounds, mix);
    }
    // Height sits in the high half and width in the low half, the same y-over-x order as the point
    // words: (50, 10) is 0x000A0032.
    static uint32_t Surface() { return uint32_t(kHeight) << 16 | uint32_t(kWidth); }
    std::vector<PATHOBJ*> paths_;
    BRUSHOBJ* white_ = nullptr;
};

TEST_F(Stroke, ClosedTriangleIsOnePolylineOfFourPointsAndALineTwo) {
    Cp()->clearLog();
    // A MIX holds the foreground operation in its low byte and the background one in the next.
    // Multiplying by 0x101 puts the same operation in both, so R2_COPYPEN (0x0D) becomes 0x0D0D.
    ASSERT_TRUE(StrokePath(Closed({Px(10, 10), Px(50, 10), Px(30, 40)}), nullptr, white_, R2_COPYPEN * 0x101));
    ASSERT_TRUE(LineTo(nullptr, white_, {5, 6}, {100, 6}, R2_COPYPEN * 0x101));
    // The count in a type-3 header is the packet's dwords less two: ten dwords give 8 for the
    // triangle, eight give 6 for the line. The triangle's three corners become four points because
    // the first is repeated at the end to close the figure.
    const std::vector<std::vector<uint32_t>> expected = {
        {0xC0089500, 0x52F036DA, Po(), 0, Surface(), 0x00FFFFFF, 0x000A000A, 0x000A0032, 0x0028001E, 0x000A000A},
        {0xC0069500, 0x52F036DA, Po(), 0, Surface(), 0x00FFFFFF, 0x00060005, 0x00060064},
    };
    EXPECT_EQ(Packets({kOpPolyline}), expected);
    EXPECT_EQ(ScreenPixel(5, 6), 0x00FFFFFFu);
    EXPECT_EQ(ScreenPixel(99, 6), 0x00FFFFFFu);
    EXPECT_EQ(ScreenPixel(100, 6), 0u) << "the end point is not drawn";
}

TEST_F(Stroke, LinesMatchTheSoftwareStrokes) {
    BRUSHOBJ* green = Keep(eng::CreateSolidBrush(0x0000FF00));
    struct Case {
        const char* what;
        PATHOBJ* path;  // null: a line from a to b
        POINTL a, b;
        MIX mix;
        bool rectClip;
    };
    // The star is xored because a pixel drawn twice goes back to its old value. Where its edges
    // cross or meet, the hardware must therefore touch each pixel as many times as the software
    // does, which a plain copy would not show.
    const Case cases[] = {
        {"open polyline", Open({Px(100, 100), Px(400, 130), Px(410, 500), Px(90, 480)}), {}, {}, R2_COPYPEN * 0x101,
         false},
        {"closed star, xor over itself", Closed({Px(600, 100), Px(659, 281), Px(505, 169), Px(695, 169),
                                                 Px(541, 281)}),
         {}, {}, R2_XORPEN * 0x101, false},
        {"repeated points are skipped", Open({Px(20, 700), Px(20, 700), Px(300, 650), Px(300, 650), Px(310, 900)}), {},
         {}, R2_COPYPEN * 0x101, false},
        {"clipped polyline", Closed({Px(700, 500), Px(1200, 520), Px(1000, 1000)}), {}, {}, R2_COPYPEN * 0x101, true},
        {"shallow line, leftwards", nullptr, {1270, 10}, {800, 61}, R2_COPYPEN * 0x101, false},
        {"steep line, upwards", nullptr, {50, 1000}, {71, 600}, R2_NOT * 0x101, false},
        {"diagonal line, clipped", nullptr, {650, 450}, {1100, 900}, R2_COPYPEN * 0x101, true},
    };
    Seed();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CLIPOBJ* pco = nullptr;
        if (c.rectClip) {
            // A single rectangle still has to be drawn by the 2D engine. The diagonal from (650,
            // 450) enters it at (760, 560) and its last pixel inside is (999, 799), so clipping
            // must cut the line without shifting it.
            eng::SetClipRects(clip_, {{760, 540, 1150, 800}});
            pco = clip_;
        }
        // The snapshot is taken before either stroke, so software and hardware start from the same
        // pixels, including what earlier cases left on the screen.
        auto reference = Snapshot();
        LINEATTRS la{};
        POINTL origin{0, 0};
        RECTL bounds{};
        if (c.path) {
            ASSERT_TRUE(EngStrokePath(reference->so, c.path, pco, nullptr, green, &origin, &la, c.mix));
        } else {
            ASSERT_TRUE(EngLineTo(reference->so, pco, green, c.a.x, c.a.y, c.b.x, c.b.y, &bounds, c.mix));
        }
        // Cleared after the reference stroke, so the count below covers the driver's call alone.
        Cp()->clearLog();
        ASSERT_TRUE(c.path ? StrokePath(c.path, pco, green, c.mix) : LineTo(pco, green, c.a, c.b, c.mix));
        EXPECT_EQ(Packets({kOpPolyline}).size(), 1u) << "drawn by the 2D engine";
        ExpectScreenEquals(*reference);
    }
}

TEST_F(Stroke, WhatThePolylineCannotDrawIsStrokedByTheEngine) {
    uint32_t style[2] = {4, 4};
    LINEATTRS styled{};
    styled.cstyle = 2;
    styled.pstyle = style;
    LINEATTRS wide{};
    wide.fl = LA_GEOMETRIC;
    struct Case {
        const char* what;
        PATHOBJ* path;
        MIX mix;
        LINEATTRS* la;
        bool complexClip;
    };
    // Each row breaks one condition of the fast path. The point between pixels lies at x = 80.5.
    // The differing mixes are R2_NOT in front and R2_COPYPEN behind, and 0x1111 asks for operation
    // 17 where the R2 codes end at 16.
    const Case cases[] = {
        {"two subpaths", Figures({{Px(10, 10), Px(60, 10), Px(30, 40)}, {Px(100, 10), Px(160, 10), Px(130, 40)}}),
         R2_COPYPEN * 0x101, nullptr, false},
        {"a point between pixels", Open({Px(10, 50), {80 * 16 + 8, 60 * 16}}), R2_COPYPEN * 0x101, nullptr, false},
        {"8192 pixels", Open({Px(10, 70), Px(8192, 70)}), R2_COPYPEN * 0x101, nullptr, false},
        {"styled", Open({Px(10, 90), Px(300, 90)}), R2_COPYPEN * 0x101, &styled, false},
        {"geometric", Open({Px(10, 110), Px(300, 110)}), R2_COPYPEN * 0x101, &wide, false},
        {"complex clip", Open({Px(10, 130), Px(300, 130)}), R2_COPYPEN * 0x101, nullptr, true},
        {"mixes differ", Open({Px(10, 150), Px(300, 150)}), R2_COPYPEN << 8 | R2_NOT, nullptr, false},
        {"mix outside the table", Open({Px(10, 170), Px(300, 170)}), 0x1111, nullptr, false},
    };
    // Two rectangles with a gap from x = 100 to 149 make the clip complex. The line at y = 130 may
    // then mark only x = 10 to 99 and 150 to 249.
    eng::SetClipRects(clip_, {{0, 0, 100, 200}, {150, 0, 250, 200}});
    Seed();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CLIPOBJ* pco = c.complexClip ? clip_ : nullptr;
        auto reference = Snapshot();
        LINEATTRS plain{};
        POINTL origin{0, 0};
        ASSERT_TRUE(EngStrokePath(reference->so, c.path, pco, nullptr, white_, &origin, c.la ? c.la : &plain, c.mix));
        Cp()->clearLog();
        // Falling back is not a failure: the hook still returns TRUE and the pixels must match.
        // Only the absence of a polyline packet tells this route from the accelerated one.
        EXPECT_TRUE(StrokePath(c.path, pco, white_, c.mix, c.la));
        EXPECT_TRUE(Packets({kOpPolyline}).empty());
        ExpectScreenEquals(*reference);
    }
    // A line to x = 8192 is the engine's too.
    Cp()->clearLog();
    EXPECT_TRUE(LineTo(nullptr, white_, {0, 300}, {8192, 300}, R2_COPYPEN * 0x101));
    EXPECT_TRUE(Packets({kOpPolyline}).empty());
    EXPECT_EQ(ScreenPixel(1279, 300), 0x00FFFFFFu);
}

// A polyline is one packet up to the queue's reservation limit, as far as a
// type-3 header can count: 2,000 segments and 16,378 (a packet of 0x3FFF + 2
// dwords) are the 2D engine's, 16,379 the engine's.
TEST_F(Stroke, LongPolylinesAreOnePacketUpToTheLongestPacket) {
    ASSERT_GE(ulReservationLimit(Pdev()), 0x3FFFu + 2) << "the default board's queue";
    struct Case {
        uint32_t segments;
        bool accelerated;
    };
    const Case cases[] = {{2000, true}, {16378, true}, {16379, false}};
    Seed();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.segments);
        std::vector<POINTFIX> points;
        // The loop is inclusive because n segments need n + 1 points. Neighbouring points always
        // differ, even at a row change, where (1019, 110) is followed by (20, 120). No point is
        // skipped as a repeat, so the packet length follows from the segment count.
        for (uint32_t i = 0; i <= c.segments; ++i)
            points.push_back(Px(20 + int32_t(i % 1000), 100 + int32_t(i / 1000) * 20 + int32_t(i % 2) * 10));
        PATHOBJ* path = Open(points);
        auto reference = Snapshot();
        LINEATTRS la{};
        POINTL origin{0, 0};
        ASSERT_TRUE(EngStrokePath(reference->so, path, nullptr, nullptr, white_, &origin, &la, R2_COPYPEN * 0x101));
        Cp()->clearLog();
        ASSERT_TRUE(StrokePath(path, nullptr, white_, R2_COPYPEN * 0x101));
        const auto packets = Packets({kOpPolyline});
        if (c.accelerated) {
            ASSERT_EQ(packets.size(), 1u);
            // The packet is a header, five setup words and segments + 1 points, so segments + 7
            // dwords and a count of segments + 5. With 16,378 segments the count is 0x3FFF, which
            // fills its 14 bits. One more would give 0x4000 and spill into the packet type bits.
            EXPECT_EQ(packets[0][0], 0xC0009500u | (c.segments + 5) << 16);
            EXPECT_EQ(packets[0].size(), c.segments + 7);
        } else {
            EXPECT_TRUE(packets.empty());
        }
        ExpectScreenEquals(*reference);
    }
}

TEST_F(Stroke, AxisOnlyBoardsSendOnlyHorizontalAndVerticalLines) {
    Pdev()->ulMemoryConfig |= 1u << 24;
    // The routines are selected again after the configuration bit is set, so a choice made at
    // selection time takes the bit into account.
    ASSERT_TRUE(bSelectStrokeRoutines(Pdev(), 1));
    ASSERT_TRUE(bSelectLineRoutines(Pdev(), 1));
    struct Case {
        POINTL a, b;
        bool accelerated;
    };
    const Case cases[] = {{{10, 10}, {200, 10}, true}, {{20, 10}, {20, 300}, true}, {{30, 10}, {200, 300}, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.b.x << ", " << c.b.y);
        Cp()->clearLog();
        EXPECT_TRUE(LineTo(nullptr, white_, c.a, c.b, R2_COPYPEN * 0x101));
        // LineTo succeeds for the slanted line too, so the packet count is what shows which route
        // it took.
        EXPECT_EQ(Packets({kOpPolyline}).size(), c.accelerated ? 1u : 0u);
    }
    Cp()->clearLog();
    // Both paths are counted from one log. The second rises by a single pixel over a hundred,
    // which is already enough to keep it from the 2D engine.
    EXPECT_TRUE(StrokePath(Open({Px(300, 10), Px(400, 10), Px(400, 50)}), nullptr, white_, R2_COPYPEN * 0x101));
    EXPECT_TRUE(StrokePath(Open({Px(300, 60), Px(400, 61)}), nullptr, white_, R2_COPYPEN * 0x101));
    EXPECT_EQ(Packets({kOpPolyline}).size(), 1u) << "only the axis-aligned path";
}

TEST_F(Stroke, SlotsFollowTheModeAndTheRefusingCapabilities) {
    struct Case {
        uint32_t flCaps, flCaps4, mode;
        BOOL selected;
        bool polyline, line;  // accelerated afterwards
    };
    // The polyline and line slots are refused separately: 0x40 in flCaps or 0x8000 in flCaps4
    // stops polylines only, 0x8 in flCaps stops lines only. Mode 2 reports success yet leaves both
    // unaccelerated.
    const Case cases[] = {
        {0, 0, 1, TRUE, true, true},        {0x40, 0, 1, TRUE, false, true},  {0, 0x8000, 1, TRUE, false, true},
        {0x8, 0, 1, TRUE, true, false},     {0, 0, 2, TRUE, false, false},    {0, 0, 3, TRUE, true, true},
    };
    PDEV* pdev = Pdev();
    const uint32_t caps = pdev->flCaps, caps4 = pdev->flCaps4;
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << std::hex << c.flCaps << " " << c.flCaps4 << " mode " << c.mode);
        // Each row's bits are added to the saved capabilities, not to the current ones, so a bit
        // from one row does not carry over into the next.
        pdev->flCaps = caps | c.flCaps;
        pdev->flCaps4 = caps4 | c.flCaps4;
        // Mode 1 comes first in each round so that a row does not depend on the mode the previous
        // one left behind, such as mode 3 following mode 2.
        ASSERT_TRUE(bSelectStrokeRoutines(pdev, 1));
        ASSERT_TRUE(bSelectLineRoutines(pdev, 1));
        EXPECT_EQ(bSelectStrokeRoutines(pdev, c.mode), c.selected);
        EXPECT_EQ(bSelectLineRoutines(pdev, c.mode), c.selected);
        Cp()->clearLog();
        EXPECT_TRUE(StrokePath(Open({Px(10, 10), Px(100, 20)}), nullptr, white_, R2_COPYPEN * 0x101));
        EXPECT_EQ(Packets({kOpPolyline}).size(), c.polyline ? 1u : 0u);
        Cp()->clearLog();
        EXPECT_TRUE(LineTo(nullptr, white_, {10, 30}, {100, 40}, R2_COPYPEN * 0x101));
        EXPECT_EQ(Packets({kOpPolyline}).size(), c.line ? 1u : 0u);
    }
    // The capabilities are restored first, so the refusals below come from the mode numbers alone:
    // 1 to 3 are accepted, 0 and 4 are not.
    pdev->flCaps = caps;
    pdev->flCaps4 = caps4;
    EXPECT_FALSE(bSelectStrokeRoutines(pdev, 4));
    EXPECT_FALSE(bSelectLineRoutines(pdev, 0));
}

// The outlines as the table draws them, one string per row.
const std::vector<std::string> kOutline[] = {
    {"X"},
    {"XX", "XX"},
    {".X.", "X.X", ".X."},
    {".XX.", "X..X", "X..X", ".XX."},
    {".XXX.", "X...X", "X...X", "X...X", ".XXX."},
    {"..XX..", ".X..X.", "X....X", "X....X", ".X..X.", "..XX.."},
    {"..XXX..", ".X...X.", "X.....X", "X.....X", "X.....X", ".X...X.", "..XXX.."},
    {"...XX...", ".XX..XX.", ".X....X.", "X......X", "X......X", ".X....X.", ".XX..XX.", "...XX..."},
    {"...XXX...", ".XX...XX.", ".X.....X.", "X.......X", "X.......X", "X.......X", ".X.....X.", ".XX...XX.",
     "...XXX..."},
    {"....XX....", "..XX..XX..", ".X......X.", ".X......X.", "X........X", "X........X", ".X......X.",
     ".X......X.", "..XX..XX..", "....XX...."},
};

TEST_F(Stroke, SmallCirclesDrawTheirOutlines) {
    Cp()->clearLog();
    // The path holds only the corners of the bounding box, and PO_ELLIPSE marks it as a circle. A
    // box from x to x + d covers d pixels, so d is also the width of the outline.
    auto circle = [&](int32_t x, int32_t y, int32_t d) {
        return Closed({Px(x, y), Px(x + d, y), Px(x + d, y + d), Px(x, y + d)}, PO_ELLIPSE);
    };
    ASSERT_TRUE(StrokePath(circle(3, 4, 2), nullptr, white_, R2_COPYPEN * 0x101));
    // The circle goes out as a one-bit image at (3, 4). Its size word 0x00020010 is two rows of 16
    // bits, wider than the circle, so both rows fit in one data dword. Each row is 0xC0, two set
    // pixels, which matches the "XX", "XX" outline.
    EXPECT_EQ(Packets({kOpHostData}),
              (std::vector<std::vector<uint32_t>>{{0xC0099400, 0x53CC16FA, Po(), 0, Surface(), 0x00FFFFFF, 0,
                                                   0x00040003, 0x00020010, 1, 0x00C000C0}}));
    Seed();
    for (int32_t d = 1; d <= 10; ++d) {
        SCOPED_TRACE(d);
        // Circles stand 20 pixels apart and are at most 10 wide, so neither a circle nor the
        // border checked around it reaches its neighbour.
        const int32_t x = 100 + 20 * d, y = 200;
        auto before = Snapshot();
        ASSERT_TRUE(StrokePath(circle(x, y, d), nullptr, white_, R2_COPYPEN * 0x101));
        Idle();
        // Starts at -1 and runs through d to include a one-pixel border, which must keep its old
        // contents just like the unset pixels inside the outline.
        for (int32_t j = -1; j <= d; ++j)
            for (int32_t i = -1; i <= d; ++i) {
                // The range checks must come before the table lookup: they keep the border's -1
                // and d from being used as indexes.
                const bool set = i >= 0 && j >= 0 && i < d && j < d && kOutline[d - 1][size_t(j)][size_t(i)] == 'X';
                EXPECT_EQ(ScreenPixel(x + i, y + j), set ? 0x00FFFFFFu : before->pixel(x + i, y + j))
                    << "(" << i << ", " << j << ")";
            }
    }
    // Eleven pixels are the engine's.
    Cp()->clearLog();
    EXPECT_TRUE(StrokePath(circle(500, 500, 11), nullptr, white_, R2_COPYPEN * 0x101));
    EXPECT_TRUE(Packets({kOpHostData}).empty());
    // The corner tells the two routes apart. From three pixels up the outlines leave it empty,
    // while lines along the path's own four points pass through it.
    EXPECT_EQ(ScreenPixel(500, 500), 0x00FFFFFFu) << "the engine stroked the path";
}

// The list is clipped in place and the number of survivors returned. Against {6, 0, 22, 22} the
// first rectangle becomes {6, 0, 10, 10}, the second {20, 20, 22, 22} and the third {6, 5, 22, 8}.
// The fourth starts at x = 100, beyond 22, and is dropped, which leaves three.
TEST(ClipRectList, KeepsTheNonEmptyIntersectionsInOrder) {
    RECTL rects[] = {{0, 0, 10, 10}, {20, 20, 30, 30}, {5, 5, 25, 8}, {100, 0, 110, 10}};
    ASSERT_EQ(ulClipRectList(rects, {6, 0, 22, 22}, 4), 3u);
    EXPECT_EQ(rects[0].left, 6);
    EXPECT_EQ(rects[0].right, 10);
    EXPECT_EQ(rects[1].left, 20);
    EXPECT_EQ(rects[1].bottom, 22);
    EXPECT_EQ(rects[2].left, 6);
    EXPECT_EQ(rects[2].right, 22);
}

}  // namespace
}  // namespace hlxq::testing
