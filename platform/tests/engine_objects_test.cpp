// The engine's drawing objects: clip regions and their enumeration in each
// direction and in batches, banded region subtraction, colour translations
// and brushes.
#include <gtest/gtest.h>

#include <vector>

#include "platform/engine/engine.h"
#include "platform/engine/engine_control.h"
#include "platform/testing/test_machine.h"

namespace {

namespace eng = platform::engine;

// Compares all four edges. The tests wrap it in EXPECT_TRUE, so a mismatch reports the streamed
// index and not the edges.
bool operator==(const RECTL& a, const RECTL& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// Gives each test one clip object, which the tests refill through SetClipRects instead of creating
// their own.
class EngineObjectsTest : public ::testing::Test {
protected:
    void SetUp() override { eng::ResetSettings(); }
    void TearDown() override {
        if (clip_) EngDeleteClip(clip_);
    }
    // Every rectangle an enumeration gives, batch by batch.
    std::vector<std::vector<RECTL>> Enumerate(uint32_t direction, uint32_t bufferBytes) {
        // A limit of 0 sets no cap here: the grid test enumerates 120 rectangles through this call
        // and still expects no 0xFFFFFFFF.
        EXPECT_NE(CLIPOBJ_cEnumStart(clip_, FALSE, CT_RECTANGLES, direction, 0), 0xFFFFFFFFu);
        std::vector<uint32_t> buffer(bufferBytes / 4);
        std::vector<std::vector<RECTL>> batches;
        bool more = true;
        while (more) {
            // The result tells whether more rectangles remain, so the batch is read even when it
            // is false: that last call still delivers rectangles.
            more = CLIPOBJ_bEnum(clip_, bufferBytes, buffer.data());
            // The buffer starts with a 4-byte count, followed by 16 bytes for each rectangle.
            auto* e = reinterpret_cast<ENUMRECTS*>(buffer.data());
            batches.emplace_back(e->arcl, e->arcl + e->c);
            // Ends the loop if the enumeration never reports its end; the longest run expected
            // here is 120 batches.
            if (batches.size() > 1000) break;
        }
        return batches;
    }
    // Declared before clip_, so the machine exists when EngCreateClip runs and outlives the clip
    // that TearDown deletes.
    platform::testing::TestMachine machine_;
    CLIPOBJ* clip_ = EngCreateClip();
};

TEST_F(EngineObjectsTest, ClipComplexityAndBoundsFollowTheRectangles) {
    struct Case {
        std::vector<RECTL> rects;
        uint8_t complexity;
        RECTL bounds;
    };
    // An empty list still counts as a single rectangle, with empty bounds. The bounds of the three
    // rectangles take the smallest left and top (0 and 5) and the largest right and bottom (60 and
    // 110), each from whichever rectangle has it.
    const Case cases[] = {
        {{}, DC_RECT, {0, 0, 0, 0}},
        {{{10, 20, 30, 40}}, DC_RECT, {10, 20, 30, 40}},
        {{{10, 20, 30, 40}, {50, 5, 60, 25}, {0, 100, 5, 110}}, DC_COMPLEX, {0, 5, 60, 110}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rects.size());
        eng::SetClipRects(clip_, c.rects);
        EXPECT_EQ(clip_->iDComplexity, c.complexity);
        EXPECT_TRUE(clip_->rclBounds == c.bounds);
    }
    // The clip still holds the three rectangles of the last case, so this also covers the change
    // from complex to trivial.
    eng::SetClipTrivial(clip_);
    EXPECT_EQ(clip_->iDComplexity, DC_TRIVIAL);
}

// A banded region of two bands of two rectangles: A B over C D.
TEST_F(EngineObjectsTest, EnumerationHonoursEveryDirection) {
    const RECTL a{0, 0, 10, 10}, b{20, 0, 30, 10}, c{0, 10, 10, 20}, d{20, 10, 30, 20};
    // Handed over out of order, so the expected sequences cannot come from merely echoing the
    // input.
    eng::SetClipRects(clip_, {d, b, c, a});
    struct Case {
        uint32_t direction;
        std::vector<RECTL> order;
    };
    // The horizontal direction orders rectangles within a band and the vertical one orders the
    // bands. CD_LEFTUP therefore takes the lower band first, right to left: d, c, then b, a.
    const Case cases[] = {
        {CD_RIGHTDOWN, {a, b, c, d}}, {CD_LEFTDOWN, {b, a, d, c}}, {CD_RIGHTUP, {c, d, a, b}},
        {CD_LEFTUP, {d, c, b, a}},    {CD_ANY, {a, b, c, d}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.direction);
        auto batches = Enumerate(k.direction, 804);
        // Four rectangles need 4 + 4 * 16 = 68 bytes, so 804 bytes hold them in one batch.
        ASSERT_EQ(batches.size(), 1u);
        ASSERT_EQ(batches[0].size(), 4u);
        for (size_t i = 0; i < 4; ++i) EXPECT_TRUE(batches[0][i] == k.order[i]) << i;
    }
}

TEST_F(EngineObjectsTest, EnumerationFillsWhatTheBufferHolds) {
    // 120 rectangles of 2 by 2 with gaps of 2 between them, so no neighbours touch and none can be
    // merged.
    std::vector<RECTL> grid;
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 10; ++x) grid.push_back({x * 4, y * 4, x * 4 + 2, y * 4 + 2});
    eng::SetClipRects(clip_, grid);
    EXPECT_EQ(CLIPOBJ_cEnumStart(clip_, FALSE, CT_RECTANGLES, CD_ANY, 100), 0xFFFFFFFFu) << "more than the limit";
    // A limit equal to the count is still accepted, and the call returns the count.
    EXPECT_EQ(CLIPOBJ_cEnumStart(clip_, FALSE, CT_RECTANGLES, CD_ANY, 120), 120u);
    // A count and 50 rectangles.
    auto batches = Enumerate(CD_ANY, 804);
    // (804 - 4) / 16 = 50 rectangles fit a batch, so 120 come as 50, 50 and 20.
    ASSERT_EQ(batches.size(), 3u);
    EXPECT_EQ(batches[0].size(), 50u);
    EXPECT_EQ(batches[1].size(), 50u);
    EXPECT_EQ(batches[2].size(), 20u);
    EXPECT_TRUE(batches[1][0] == grid[50]) << "bands top to bottom, left to right";
    // Room for one rectangle and a half: one at a time.
    EXPECT_EQ(Enumerate(CD_ANY, 4 + 16 + 8).size(), 120u);
}

TEST_F(EngineObjectsTest, SubtractionGivesMergedBands) {
    // The holes' tops and bottoms cut the base into five bands at y = 200, 300, 350 and 450. A
    // band beside a hole gives two rectangles and a band without one stays whole, so 1 + 2 + 1 + 2
    // + 1 = 7.
    auto r = eng::SubtractRects({100, 100, 500, 500}, {{200, 200, 300, 300}, {350, 350, 450, 450}});
    const std::vector<RECTL> expected = {
        {100, 100, 500, 200}, {100, 200, 200, 300}, {300, 200, 500, 300}, {100, 300, 500, 350},
        {100, 350, 350, 450}, {450, 350, 500, 450}, {100, 450, 500, 500},
    };
    ASSERT_EQ(r.size(), expected.size());
    for (size_t i = 0; i < r.size(); ++i) EXPECT_TRUE(r[i] == expected[i]) << i;
    // Holes that reach past the base and a hole covering it all.
    auto edge = eng::SubtractRects({0, 0, 100, 100}, {{-10, -10, 50, 200}});
    // The hole spans the base's full height and covers x below 50, which leaves one rectangle from
    // 50 to 100.
    ASSERT_EQ(edge.size(), 1u);
    EXPECT_TRUE(edge[0] == (RECTL{50, 0, 100, 100}));
    EXPECT_TRUE(eng::SubtractRects({0, 0, 100, 100}, {{-1, -1, 101, 101}}).empty());
    EXPECT_EQ(eng::SubtractRects({0, 0, 100, 100}, {}).size(), 1u);
}

TEST_F(EngineObjectsTest, TranslationsByTableAndBitfields) {
    XLATEOBJ* trivial = eng::CreateTrivialXlate();
    EXPECT_EQ(XLATEOBJ_iXlate(trivial, 0x123456), 0x123456u);
    XLATEOBJ* table = eng::CreateTableXlate({0x000000, 0xFFFFFF, 0x336699});
    EXPECT_EQ(table->flXlate & XO_TABLE, XO_TABLE);
    EXPECT_EQ(table->cEntries, 3u);
    EXPECT_EQ(XLATEOBJ_iXlate(table, 2), 0x336699u);
    EXPECT_EQ(XLATEOBJ_iXlate(table, 7), 0u) << "outside the table";
    // Masks are listed red, green, blue, and both sides of a translation must use the same order.
    const uint32_t m565[3] = {0xF800, 0x07E0, 0x001F}, m888[3] = {0xFF0000, 0x00FF00, 0x0000FF},
                   m555[3] = {0x7C00, 0x03E0, 0x001F};
    XLATEOBJ* widen = eng::CreateBitfieldXlate(m565, m888);
    XLATEOBJ* narrow = eng::CreateBitfieldXlate(m888, m555);
    struct Case {
        XLATEOBJ* x;
        uint32_t in, out;
    };
    // Widening repeats a channel's top bits in its new low bits, so full intensity stays full.
    // 0x8410 holds red 10000, green 100000 and blue 10000, which become 0x84, 0x82 and 0x84.
    // Narrowing drops low bits: green 0x80 becomes 16, and 16 << 5 = 0x200 beside red's 0x7C00
    // gives 0x7E00.
    const Case cases[] = {
        {widen, 0xFFFF, 0xFFFFFF}, {widen, 0xF800, 0xFF0000}, {widen, 0x07E0, 0x00FF00},
        {widen, 0x001F, 0x0000FF}, {widen, 0x8410, 0x848284}, {narrow, 0xFF8000, 0x7E00},
        {narrow, 0x0000FF, 0x001F},
    };
    for (const Case& c : cases) EXPECT_EQ(XLATEOBJ_iXlate(c.x, c.in), c.out) << std::hex << c.in;
    for (XLATEOBJ* x : {trivial, table, widen, narrow}) eng::DeleteXlate(x);
}

TEST_F(EngineObjectsTest, BrushesWithoutADriverHaveNoRealization) {
    BRUSHOBJ* solid = eng::CreateSolidBrush(0x00336699);
    EXPECT_EQ(solid->iSolidColor, 0x00336699u);
    EXPECT_EQ(BRUSHOBJ_pvGetRbrush(solid), nullptr);
    BRUSHOBJ* pattern = eng::CreatePatternBrush(2, 2, {1, 2, 3, 4}, nullptr);
    EXPECT_EQ(pattern->iSolidColor, kBrushNotSolid);
    EXPECT_EQ(BRUSHOBJ_pvGetRbrush(pattern), nullptr);
    // Two by two needs four pixels. The refused call returns null, so there is no third brush to
    // delete.
    EXPECT_EQ(eng::CreatePatternBrush(2, 2, {1, 2, 3}, nullptr), nullptr) << "pixels do not match the size";
    eng::DeleteBrush(solid);
    eng::DeleteBrush(pattern);
}

}  // namespace
