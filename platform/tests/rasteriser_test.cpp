// The engine's software rasteriser: ROP3s from their truth tables, ROP4s
// through a mask, brushes, pixel packing of every format, translation,
// overlapping copies and clipping. Expected pixels come from the operations'
// definitions, pixel by pixel.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/engine/engine.h"
#include "platform/engine/engine_control.h"
#include "platform/testing/test_machine.h"

namespace {

namespace eng = platform::engine;

// An engine bitmap, top-down, locked for the test's length.
struct Bitmap {
    // Rows are padded to whole 32-bit words: 8 pixels of 24 bits are 192 bits, or 24 bytes, while
    // 8 pixels of 1 bit still take 4 bytes. The pixels are cleared because several tests expect 0
    // wherever nothing was drawn.
    Bitmap(int32_t cx, int32_t cy, uint32_t format, uint32_t bits) {
        const int32_t stride = static_cast<int32_t>((uint32_t(cx) * bits + 31) / 32 * 4);
        h = EngCreateBitmap(cx, cy, stride, format, BMF_TOPDOWN, nullptr);
        so = EngLockSurface(h);
        std::memset(so->pvBits, 0, so->cjBits);
    }
    // Undoes the constructor in reverse: the lock is given back before the surface it refers to is
    // deleted.
    ~Bitmap() {
        EngUnlockSurface(so);
        EngDeleteSurface(h);
    }
    // lDelta is the distance in bytes from one row to the next, padding included, so rows must be
    // reached through it and not through the width.
    uint8_t* row(int32_t y) const { return static_cast<uint8_t*>(so->pvScan0) + y * so->lDelta; }
    // For 32-bit bitmaps only, as the offset assumes 4 bytes a pixel. Copying the bytes avoids
    // reading them through a pointer of another type. There is no range check.
    uint32_t at32(int32_t x, int32_t y) const {
        uint32_t v;
        std::memcpy(&v, row(y) + 4 * x, 4);
        return v;
    }
    void set32(int32_t x, int32_t y, uint32_t v) { std::memcpy(row(y) + 4 * x, &v, 4); }
    HSURF h = 0;
    SURFOBJ* so = nullptr;
};

class RasteriserTest : public ::testing::Test {
protected:
    // Engine settings are global to the program, so they are put back before each test to keep one
    // test from changing the next.
    void SetUp() override { eng::ResetSettings(); }
    platform::testing::TestMachine machine_;
};

// One pixel of destination, source and pattern through each ROP3; the
// expected value is the ROP's meaning written out.
TEST_F(RasteriserTest, Rop3sFollowTheirMeaning) {
    // In the low byte, the eight bit positions of D, S and P run through all eight combinations of
    // three bits, so a single pixel tests a ROP's whole truth table. For 0xB8, S & D is 0xC0 and
    // ~S & P is 0x22, so each of the lower three bytes becomes 0xE2.
    constexpr uint32_t D = 0x00F0F0F0, S = 0x00CCCCCC, P = 0x00AAAAAA;
    struct Case {
        uint8_t rop;
        uint32_t expected;
    };
    const Case cases[] = {
        {0x00, 0},           {0xFF, 0xFFFFFFFF},     {0xCC, S},           {0x33, ~S},
        {0x66, S ^ D},       {0x88, S & D},          {0xEE, S | D},       {0xF0, P},
        {0x5A, P ^ D},       {0x55, ~D},             {0xAA, D},           {0xB8, (S & D) | (~S & P)},
        {0xE2, (S & P) | (~S & D)}, {0xC0, P & S},   {0xFB, P | ~S | D},  {0x11, ~(S | D)},
    };
    BRUSHOBJ* brush = eng::CreateSolidBrush(P);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << unsigned(c.rop));
        Bitmap dst(4, 1, BMF_32BPP, 32), src(4, 1, BMF_32BPP, 32);
        for (int x = 0; x < 4; ++x) {
            dst.set32(x, 0, D);
            src.set32(x, 0, S);
        }
        // Right and bottom edges are exclusive: this covers pixels 1 and 2, leaving 0 and 3 to
        // show drawing outside the rectangle.
        RECTL r{1, 0, 3, 1};
        POINTL at{1, 0};
        // The same ROP3 goes into both bytes of the ROP4, such as 0xCCCC for 0xCC. The result is
        // then the same for either mask value, so no mask is passed.
        ASSERT_TRUE(EngBitBlt(dst.so, src.so, nullptr, nullptr, nullptr, &r, &at, nullptr, brush, nullptr,
                              uint32_t(c.rop) << 8 | c.rop));
        EXPECT_EQ(dst.at32(0, 0), D) << "outside the rectangle";
        EXPECT_EQ(dst.at32(1, 0), c.expected);
        EXPECT_EQ(dst.at32(2, 0), c.expected);
        EXPECT_EQ(dst.at32(3, 0), D);
    }
    eng::DeleteBrush(brush);
}

// ROP4 0xAACC: source copy where the mask is 1, the destination kept where
// it is 0; the mask is read from its own point.
TEST_F(RasteriserTest, Rop4AppliesTheLowByteWhereTheMaskIsSet) {
    // The mask is twice as wide as the target, and its first 8 pixels stay 0. If maskAt were
    // ignored, nothing would be copied.
    Bitmap dst(8, 2, BMF_32BPP, 32), src(8, 2, BMF_32BPP, 32), mask(16, 2, BMF_1BPP, 1);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 8; ++x) {
            dst.set32(x, y, 0x111111);
            src.set32(x, y, 0x222222 + x);
        }
    mask.row(0)[1] = 0xA5;  // mask pixels 8-15 of row 0: 1010 0101
    // Set in full, so that a blit running past the one-row rectangle would change row 1 and be
    // caught.
    mask.row(1)[1] = 0xFF;
    RECTL r{0, 0, 8, 1};
    POINTL at{0, 0}, maskAt{8, 0};
    ASSERT_TRUE(EngBitBlt(dst.so, src.so, mask.so, nullptr, nullptr, &r, &at, &maskAt, nullptr, nullptr, 0xAACC));
    // The bits of 0xA5 from the highest down, since the leftmost pixel of a byte is its top bit.
    const bool set[8] = {1, 0, 1, 0, 0, 1, 0, 1};
    for (int x = 0; x < 8; ++x) EXPECT_EQ(dst.at32(x, 0), set[x] ? 0x222222u + x : 0x111111u) << x;
    EXPECT_EQ(dst.at32(0, 1), 0x111111u) << "row 1 was outside the rectangle";
    // The two bytes 0xAA and 0xCC differ, so the result depends on the mask and the call must
    // refuse.
    EXPECT_FALSE(EngBitBlt(dst.so, src.so, nullptr, nullptr, nullptr, &r, &at, nullptr, nullptr, nullptr, 0xAACC))
        << "a ROP4 that needs a mask has none";
}

TEST_F(RasteriserTest, PatternBrushRepeatsFromTheBrushOrigin) {
    Bitmap dst(6, 4, BMF_32BPP, 32);
    // The four values are the pattern row by row: 0xA 0xB on top, 0xC 0xD below.
    BRUSHOBJ* brush = eng::CreatePatternBrush(2, 2, {0xA, 0xB, 0xC, 0xD}, dst.so);
    RECTL r{0, 0, 6, 4};
    POINTL origin{1, 0};
    ASSERT_TRUE(EngBitBlt(dst.so, nullptr, nullptr, nullptr, nullptr, &r, nullptr, nullptr, brush, &origin, 0xF0F0));
    // Pixel (x, y) shows pattern ((x - 1) mod 2, y mod 2).
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x) {
            // x + 1 has the same parity as x - 1 but avoids a negative remainder at x = 0. Pixel
            // (0, 0) thus expects 0xA + 1 = 0xB, the right-hand pattern pixel.
            const uint32_t expected = (y % 2 ? 0xC : 0xA) + ((x + 1) % 2);
            EXPECT_EQ(dst.at32(x, y), expected) << x << "," << y;
        }
    eng::DeleteBrush(brush);
}

// Pixel packing by format: a copy of value v to pixel 1 of each format
// lands in the bytes the format gives it.
TEST_F(RasteriserTest, EveryFormatPacksItsPixels) {
    struct Case {
        uint32_t format, bits, value;
        std::vector<uint8_t> row;  // the first bytes of the target row afterwards
    };
    // Pixel 1 is used because it shows the order inside a byte: for 1 bit it is the second-highest
    // bit, 0x40, and for 4 bits the low half. Wider values are stored lowest byte first, so
    // 0x123456 becomes 56 34 12.
    const Case cases[] = {
        {BMF_1BPP, 1, 1, {0x40}},
        {BMF_4BPP, 4, 0x9, {0x09}},
        {BMF_8BPP, 8, 0x7F, {0x00, 0x7F}},
        {BMF_16BPP, 16, 0xBEEF, {0x00, 0x00, 0xEF, 0xBE}},
        {BMF_24BPP, 24, 0x123456, {0, 0, 0, 0x56, 0x34, 0x12}},
        {BMF_32BPP, 32, 0x89ABCDEF, {0, 0, 0, 0, 0xEF, 0xCD, 0xAB, 0x89}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        Bitmap dst(8, 1, c.format, c.bits);
        BRUSHOBJ* brush = eng::CreateSolidBrush(c.value);
        RECTL r{1, 0, 2, 1};
        // 0xF0F0 copies the pattern alone, so no source surface is needed.
        ASSERT_TRUE(EngBitBlt(dst.so, nullptr, nullptr, nullptr, nullptr, &r, nullptr, nullptr, brush, nullptr, 0xF0F0));
        for (size_t i = 0; i < c.row.size(); ++i) EXPECT_EQ(dst.row(0)[i], c.row[i]) << i;
        // And back: a copy to a 32-bit bitmap reads the value again.
        Bitmap wide(8, 1, BMF_32BPP, 32);
        POINTL at{0, 0};
        RECTL all{0, 0, 8, 1};
        // No translation is given, so the stored value must arrive unchanged, widened with zeros.
        ASSERT_TRUE(EngCopyBits(wide.so, dst.so, nullptr, nullptr, &all, &at));
        EXPECT_EQ(wide.at32(1, 0), c.value);
        EXPECT_EQ(wide.at32(0, 0), 0u);
        eng::DeleteBrush(brush);
    }
}

TEST_F(RasteriserTest, SourcesAreTranslatedByTableAndBitfields) {
    Bitmap mono(8, 1, BMF_1BPP, 1), wide(8, 1, BMF_32BPP, 32), dst(8, 1, BMF_32BPP, 32);
    // Sets just the first and last pixel. A 1-bit pixel is an index into the table: 0 becomes
    // 0x00000080 and 1 becomes 0x00FFFF00.
    mono.row(0)[0] = 0x81;
    XLATEOBJ* table = eng::CreateTableXlate({0x00000080, 0x00FFFF00});
    RECTL r{0, 0, 8, 1};
    POINTL at{0, 0};
    ASSERT_TRUE(EngCopyBits(dst.so, mono.so, nullptr, table, &r, &at));
    EXPECT_EQ(dst.at32(0, 0), 0x00FFFF00u);
    EXPECT_EQ(dst.at32(1, 0), 0x00000080u);
    EXPECT_EQ(dst.at32(7, 0), 0x00FFFF00u);

    Bitmap rgb565(2, 1, BMF_16BPP, 16);
    const uint16_t px[2] = {0xF800, 0x001F};
    std::memcpy(rgb565.row(0), px, 4);
    // A full field must widen to a full field: the 5-bit red value 31 becomes 255, not the 248
    // that a plain shift by three would give.
    const uint32_t m565[3] = {0xF800, 0x07E0, 0x001F}, m888[3] = {0xFF0000, 0x00FF00, 0x0000FF};
    XLATEOBJ* fields = eng::CreateBitfieldXlate(m565, m888);
    RECTL two{0, 0, 2, 1};
    ASSERT_TRUE(EngCopyBits(wide.so, rgb565.so, nullptr, fields, &two, &at));
    EXPECT_EQ(wide.at32(0, 0), 0xFF0000u);
    EXPECT_EQ(wide.at32(1, 0), 0x0000FFu);
    eng::DeleteXlate(table);
    eng::DeleteXlate(fields);
}

// Scrolls on one bitmap in each direction read the source as it was.
TEST_F(RasteriserTest, OverlappingCopiesReadTheSourceAsItWas) {
    struct Case {
        int dx, dy;
    };
    for (Case c : {Case{0, 1}, Case{0, -1}, Case{1, 0}, Case{-1, 0}, Case{2, 2}}) {
        SCOPED_TRACE(testing::Message() << c.dx << "," << c.dy);
        Bitmap b(8, 8, BMF_32BPP, 32);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) b.set32(x, y, uint32_t(y * 8 + x));
        // The 4 by 4 block at (2, 2) moves by (dx, dy), and even the shift of 2 ends at 8, inside
        // the bitmap. For a move down by one, pixel (2, 2) with value 18 lands on (2, 3), whose
        // value 26 is still needed for (2, 4); copying rows from the top would lose it.
        RECTL r{2 + c.dx, 2 + c.dy, 6 + c.dx, 6 + c.dy};
        POINTL at{2, 2};
        ASSERT_TRUE(EngCopyBits(b.so, b.so, nullptr, nullptr, &r, &at));
        for (int y = 2; y < 6; ++y)
            for (int x = 2; x < 6; ++x) EXPECT_EQ(b.at32(x + c.dx, y + c.dy), uint32_t(y * 8 + x));
    }
}

TEST_F(RasteriserTest, ClipLimitsTheDrawing) {
    Bitmap dst(10, 10, BMF_32BPP, 32);
    CLIPOBJ* clip = EngCreateClip();
    // The second rectangle reaches beyond the bitmap. Cut with r, which covers 2 to 7 both ways,
    // the first leaves the single pixel (2, 2) and the second the square from 5 to 7.
    eng::SetClipRects(clip, {{0, 0, 3, 3}, {5, 5, 20, 20}});
    BRUSHOBJ* brush = eng::CreateSolidBrush(7);
    RECTL r{2, 2, 8, 8};
    ASSERT_TRUE(EngBitBlt(dst.so, nullptr, nullptr, clip, nullptr, &r, nullptr, nullptr, brush, nullptr, 0xF0F0));
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x) {
            const bool inside = (x == 2 && y == 2) || (x >= 5 && x < 8 && y >= 5 && y < 8);
            EXPECT_EQ(dst.at32(x, y), inside ? 7u : 0u) << x << "," << y;
        }
    // Replaces the earlier list. Pixel (4, 4) was outside both old rectangles and still 0, so
    // finding 7 there proves that the new clip is in use.
    eng::SetClipRects(clip, {{4, 4, 6, 6}});
    dst.set32(3, 3, 0);
    ASSERT_TRUE(EngBitBlt(dst.so, nullptr, nullptr, clip, nullptr, &r, nullptr, nullptr, brush, nullptr, 0xF0F0));
    EXPECT_EQ(dst.at32(4, 4), 7u);
    EXPECT_EQ(dst.at32(3, 3), 0u) << "DC_RECT clips to its bounds";
    eng::DeleteBrush(brush);
    EngDeleteClip(clip);
}

TEST_F(RasteriserTest, RefusesSurfacesWithoutBitsAndIsLogged) {
    // A device surface has a handle and a size but no pixel memory that the rasteriser could write
    // to, so drawing on it must be refused.
    HSURF device = EngCreateDeviceSurface(reinterpret_cast<void*>(0x1000), 16, 16, BMF_32BPP);
    SURFOBJ* so = EngLockSurface(device);
    BRUSHOBJ* brush = eng::CreateSolidBrush(1);
    RECTL r{0, 0, 4, 4};
    // Empties the log, so the indexes below count only this test's two calls.
    eng::ClearBltLog();
    EXPECT_FALSE(EngBitBlt(so, nullptr, nullptr, nullptr, nullptr, &r, nullptr, nullptr, brush, nullptr, 0xF0F0));
    Bitmap dst(4, 4, BMF_32BPP, 32);
    EXPECT_FALSE(EngCopyBits(dst.so, nullptr, nullptr, nullptr, &r, nullptr)) << "a source ROP without a source";
    auto log = eng::BltLog();
    // Refused calls are logged as well, in the order they were made, with drawn telling them
    // apart.
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].target, device);
    EXPECT_FALSE(log[0].drawn);
    // EngCopyBits takes no ROP of its own and is logged as the plain source copy 0xCCCC.
    EXPECT_EQ(log[1].rop4, 0xCCCCu);
    EXPECT_EQ(log[1].targetScan0, dst.so->pvScan0);
    eng::DeleteBrush(brush);
    EngUnlockSurface(so);
    EngDeleteSurface(device);
}

}  // namespace
