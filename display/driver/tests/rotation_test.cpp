// The rotation routines: the transforms worked by hand, the table by code
// and depth, every copy routine against the transform, mono rotation, and
// rotated uploads drawn by the board.
#include <algorithm>
#include <cstring>
#include <numeric>
#include <vector>

#include "display/driver/offscreen.h"
#include "display/driver/rotation.h"
#include "display/driver/tests/driver_fixture.h"
#include "platform/board/command_processor.h"

namespace hlxq::testing {
namespace {

bool operator==(const RECTL& a, const RECTL& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

TEST(Rotation, TransformsOnA1024By768Surface) {
    struct RectCase {
        RotRectFn fn;
        RECTL in, out;
    } const rects[] = {
        {vRotRectQ1, {0, 0, 10, 20}, {748, 0, 768, 10}},
        {vRotRectQ2, {0, 0, 10, 20}, {1014, 748, 1024, 768}},
        {vRotRectQ3, {0, 0, 10, 20}, {0, 1014, 20, 1024}},
        {vRotRectQ1, {1000, 700, 1024, 768}, {0, 1000, 68, 1024}},
    };
    for (const RectCase& c : rects) {
        RECTL r = c.in;
        c.fn(&r, 1024, 768);
        EXPECT_TRUE(r == c.out) << r.left << "," << r.top << "," << r.right << "," << r.bottom;
    }
    struct PointCase {
        RotPointFn fn;
        POINTL in, out;
    } const points[] = {
        {vRotPointQ3, {0, 0}, {0, 1023}},
        {vRotPointQ1, {0, 0}, {767, 0}},
        {vRotPointQ2, {0, 0}, {1023, 767}},
        {vRotPointQ1, {5, 9}, {758, 5}},
    };
    for (const PointCase& c : points) {
        POINTL p = c.in;
        c.fn(&p, 1024, 768);
        EXPECT_EQ(p.x, c.out.x);
        EXPECT_EQ(p.y, c.out.y);
    }
}

// Codes 1-3 at 1, 2 and 4 bytes fill the slots from their rows; 1 byte has
// no upload; 3 bytes and codes above 3 are refused; code 0 fills nothing.
TEST(Rotation, TableByCodeAndDepth) {
    uintptr_t t[14] = {};
    EXPECT_TRUE(bFillRotationTable(t, 0, 3));
    for (uintptr_t w : t) EXPECT_EQ(w, 0u);
    EXPECT_FALSE(bFillRotationTable(t, 1, 3));
    EXPECT_FALSE(bFillRotationTable(t, 4, 4));

    ASSERT_TRUE(bFillRotationTable(t, 1, 4));
    EXPECT_EQ(t[kRotCopyIn], reinterpret_cast<uintptr_t>(&vRotCopy32Q1));
    EXPECT_EQ(t[kRotCopyOut], reinterpret_cast<uintptr_t>(&vRotCopy32Q3));
    EXPECT_EQ(t[kRotRect], reinterpret_cast<uintptr_t>(&vRotRectQ1));
    EXPECT_EQ(t[kRotRect2], t[kRotRect]);
    EXPECT_EQ(t[kUnrotRect], reinterpret_cast<uintptr_t>(&vRotRectQ3));
    EXPECT_EQ(t[kUnrotRect2], t[kUnrotRect]);
    EXPECT_EQ(t[kRotPoint], reinterpret_cast<uintptr_t>(&vRotPointQ1));
    EXPECT_EQ(t[kRotPoint2], t[kRotPoint]);
    EXPECT_EQ(t[kUnrotPoint], reinterpret_cast<uintptr_t>(&vRotPointQ3));
    EXPECT_EQ(t[kUnrotPoint2], t[kUnrotPoint]);
    EXPECT_EQ(t[kRotMono], reinterpret_cast<uintptr_t>(&vRotMonoQ1));
    EXPECT_EQ(t[kRotUpload], reinterpret_cast<uintptr_t>(&vRotUpload32Q1));

    ASSERT_TRUE(bFillRotationTable(t, 2, 2));
    EXPECT_EQ(t[kRotCopyIn], reinterpret_cast<uintptr_t>(&vRotCopy16Q2));
    EXPECT_EQ(t[kRotCopyOut], t[kRotCopyIn]);
    EXPECT_EQ(t[kUnrotRect], reinterpret_cast<uintptr_t>(&vRotRectQ2));
    EXPECT_EQ(t[kRotUpload], reinterpret_cast<uintptr_t>(&vRotUpload16Q2));

    std::memset(t, 0, sizeof(t));
    ASSERT_TRUE(bFillRotationTable(t, 3, 1));
    EXPECT_EQ(t[kRotCopyIn], reinterpret_cast<uintptr_t>(&vRotCopy8Q3));
    EXPECT_EQ(t[kRotCopyOut], reinterpret_cast<uintptr_t>(&vRotCopy8Q1));
    EXPECT_EQ(t[kRotUpload], 0u);
}

// Every copy routine puts logical pixel (x, y) of a sub-rectangle where the
// point transform says, touches nothing else, and the reverse routine of
// the same code brings the area back.
TEST(Rotation, CopiesFollowTheTransformAndUndoEachOther) {
    constexpr int32_t W = 13, H = 7;
    const RECTL area{2, 1, 9, 6};
    for (uint32_t code = 1; code <= 3; ++code)
        for (uint32_t bytes : {1u, 2u, 4u}) {
            SCOPED_TRACE(::testing::Message() << "code " << code << ", " << bytes << " bytes");
            uintptr_t t[14] = {};
            ASSERT_TRUE(bFillRotationTable(t, code, bytes));
            auto in = reinterpret_cast<RotCopyFn>(t[kRotCopyIn]);
            auto out = reinterpret_cast<RotCopyFn>(t[kRotCopyOut]);
            auto rect = reinterpret_cast<RotRectFn>(t[kRotRect]);
            auto point = reinterpret_cast<RotPointFn>(t[kRotPoint]);
            const int32_t RW = code == 2 ? W : H, RH = code == 2 ? H : W;  // the rotated layout
            std::vector<uint8_t> logical(size_t(W) * H * bytes), turned(size_t(RW) * RH * bytes, 0xEE);
            for (size_t i = 0; i < logical.size(); ++i) logical[i] = uint8_t(i * 7 + 1);
            RECTL r = area;
            rect(&r, W, H);
            in(nullptr, reinterpret_cast<uintptr_t>(turned.data()), reinterpret_cast<uintptr_t>(logical.data()),
               RW * int32_t(bytes), W * int32_t(bytes), area.left, area.top, r.left, r.top, r.right, r.bottom, false,
               0);
            size_t moved = 0;
            for (int32_t y = area.top; y < area.bottom; ++y)
                for (int32_t x = area.left; x < area.right; ++x) {
                    POINTL p{x, y};
                    point(&p, W, H);
                    ASSERT_EQ(std::memcmp(&turned[(size_t(p.y) * RW + p.x) * bytes],
                                          &logical[(size_t(y) * W + x) * bytes], bytes),
                              0)
                        << x << "," << y;
                    ++moved;
                }
            EXPECT_EQ(size_t(std::count(turned.begin(), turned.end(), uint8_t(0xEE))),
                      turned.size() - moved * bytes) << "nothing outside the area";
            std::vector<uint8_t> back(logical.size(), 0);
            out(nullptr, reinterpret_cast<uintptr_t>(back.data()), reinterpret_cast<uintptr_t>(turned.data()),
                W * int32_t(bytes), RW * int32_t(bytes), r.left, r.top, area.left, area.top, area.right, area.bottom,
                false, 0);
            for (int32_t y = area.top; y < area.bottom; ++y)
                ASSERT_EQ(std::memcmp(&back[(size_t(y) * W + area.left) * bytes],
                                      &logical[(size_t(y) * W + area.left) * bytes], size_t(area.right - area.left) * bytes),
                          0);
        }
}

// A 10 x 3 mono area turned a quarter: 3 wide, 10 tall, one dword a row.
TEST(Rotation, MonoAreasTurnIntoDwordRows) {
    // Rows of the source from bit 1: row 0 bits 1 and 10 (x 0 and 9), row 2 bit 5 (x 4).
    const uint8_t source[3 * 2] = {0x40, 0x20, 0x00, 0x00, 0x04, 0x00};
    uint8_t turned[4 * 10];
    std::memset(turned, 0xFF, sizeof(turned));
    EXPECT_EQ(vRotMonoQ1(turned, source, 2, 1, 0, 10, 3), 4);
    // Q1: (x, y) to (3 - 1 - y, x).
    auto bit = [&](int x, int y) { return (turned[y * 4 + (x >> 3)] >> (7 - (x & 7))) & 1; };
    int lit = 0;
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 3; ++x) lit += bit(x, y);
    EXPECT_EQ(lit, 3);
    EXPECT_EQ(bit(2, 0), 1);
    EXPECT_EQ(bit(2, 9), 1);
    EXPECT_EQ(bit(0, 4), 1);
    EXPECT_EQ(vRotMonoQ2(turned, source, 2, 1, 0, 10, 3), 4) << "10 bits round up to a dword";
    EXPECT_EQ(bit(9, 2), 1) << "(0, 0) to (9, 2)";
}

class RotatedUpload : public DisplayDriverTest {
protected:
    void SetUp() override {
        DisplayDriverTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(BringUp());
    }
    const OffscreenBlock* Primary() { return static_cast<const OffscreenBlock*>(Pdev()->primary->storage); }
};

// A host rectangle uploaded to a turned target lands as the CPU copy puts
// it: one packet when it fits, rows otherwise; the control word carries
// the source copy.
TEST_F(RotatedUpload, PacketsLandLikeTheCpuCopy) {
    auto* cp = platform::board::CurrentCommandProcessor();
    const OffscreenBlock* b = Primary();
    constexpr int32_t sw = 24, sh = 16;
    std::vector<uint32_t> source(size_t(sw) * sh);
    std::iota(source.begin(), source.end(), 0x00100000u);
    struct Case {
        RotUploadFn upload;
        RotCopyFn cpu;
        uint32_t limit;
        size_t packets;
    } const cases[] = {{vRotUpload32Q1, vRotCopy32Q1, 1024, 1},
                       {vRotUpload32Q2, vRotCopy32Q2, 1024, 1},
                       {vRotUpload32Q3, vRotCopy32Q3, 1024, 1},
                       {vRotUpload32Q1, vRotCopy32Q1, 72, 24}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.limit);
        Pdev()->pQueue[0]->reserveLimit = c.limit;
        const bool quarter = c.cpu != vRotCopy32Q2;
        const RECTL r{100, 50, 100 + (quarter ? sh : sw), 50 + (quarter ? sw : sh)};
        ASSERT_TRUE(cp->waitIdle());
        std::vector<uint8_t> expected(size_t(b->pitch) * 120, 0);
        std::memcpy(expected.data(), b->cpu, expected.size());
        c.cpu(nullptr, reinterpret_cast<uintptr_t>(expected.data()), reinterpret_cast<uintptr_t>(source.data()),
              int32_t(b->pitch), sw * 4, 0, 0, r.left, r.top, r.right, r.bottom, false, 0);
        cp->clearLog();
        ASSERT_TRUE(c.upload(Pdev(), b->pitchOffset, reinterpret_cast<const uint8_t*>(source.data()), sw * 4, 0, 0,
                             r.left, r.top, r.right, r.bottom));
        ASSERT_TRUE(cp->waitIdle());
        size_t packets = 0;
        for (const platform::board::CpPacket& p : cp->packets())
            if ((p.header & 0xC000FF00) == 0xC0009400) {
                ++packets;
                EXPECT_EQ(p.words[0], 0x54CC36F2u);
            }
        EXPECT_EQ(packets, c.packets);
        EXPECT_TRUE(cp->faults().empty());
        EXPECT_EQ(std::memcmp(expected.data(), b->cpu, expected.size()), 0);
    }
}

// The 3D form of every 2- and 4-byte routine draws, on the board, what the
// CPU form puts in memory: the long set-up (42 dwords) for family 8, the
// short one (26) with its vertex-format and primitive words for family 5.
TEST_F(RotatedUpload, ThreeDFormDrawsWhatTheCpuFormDoes) {
    auto* cp = platform::board::CurrentCommandProcessor();
    const OffscreenBlock* b = Primary();
    struct Routine {
        RotCopyFn fn;
        uint32_t bytes;
        bool quarter;
    } const routines[] = {{vRotCopy16Q1, 2, true}, {vRotCopy16Q2, 2, false}, {vRotCopy16Q3, 2, true},
                          {vRotCopy32Q1, 4, true}, {vRotCopy32Q2, 4, false}, {vRotCopy32Q3, 4, true}};
    constexpr int32_t sw = 21, sh = 13, sx = 7, sy = 600;
    for (uint32_t family : {8u, 5u})
        for (const Routine& r : routines) {
            SCOPED_TRACE(::testing::Message() << "family " << family << ", " << r.bytes << " bytes");
            Pdev()->ulFamily = family;
            ASSERT_TRUE(cp->waitIdle());
            for (uint32_t i = 0; i < b->pitch * 40; ++i) b->cpu[size_t(sy) * b->pitch + i] = uint8_t(i * 13 + 5);
            const RECTL t{300, 40, 300 + (r.quarter ? sh : sw), 40 + (r.quarter ? sw : sh)};
            std::vector<uint8_t> expected(b->cpu, b->cpu + size_t(b->pitch) * 100);
            r.fn(nullptr, reinterpret_cast<uintptr_t>(expected.data()), reinterpret_cast<uintptr_t>(b->cpu),
                 int32_t(b->pitch), int32_t(b->pitch), sx, sy, t.left, t.top, t.right, t.bottom, false, 0);
            cp->clearLog();
            r.fn(Pdev(), b->gpu, b->gpu, int32_t(b->pitch), int32_t(b->pitch), sx, sy, t.left, t.top, t.right,
                 t.bottom, true, 0);
            ASSERT_TRUE(cp->waitIdle());
            EXPECT_TRUE(cp->faults().empty());
            EXPECT_EQ(std::memcmp(expected.data(), b->cpu, expected.size()), 0);
            uint32_t setup = 0;
            bool quad = false, started = false;
            for (const platform::board::CpPacket& p : cp->packets()) {
                started |= p.header == 0x9BC;  // the set-up's first write
                if (p.header == 0xC00D2900) {
                    quad = true;
                    EXPECT_EQ(p.words[0], family == 5 ? 0x80u : 0u);
                    EXPECT_EQ(p.words[1], family == 5 ? 0x301B8u : 0x30038u);
                } else if (started && !quad && p.header >> 30 == 0) {  // not the ring's wrap padding
                    setup += 1 + uint32_t(p.words.size());
                }
            }
            EXPECT_TRUE(quad);
            EXPECT_EQ(setup, family == 5 ? 26u : 42u);
        }
    Pdev()->ulFamily = 44;
}

// A vertex at x = 2048 goes out as 2047.9; the quad ends with the base
// update and the 3D wait.
TEST_F(RotatedUpload, QuadVerticesAsFloats) {
    auto* cp = platform::board::CurrentCommandProcessor();
    cp->clearLog();
    const QuadVertex v[3] = {{2048, 0, 1, 2}, {2040, 0, 3, 4}, {2040, 8, 5, 6}};
    vRotDrawQuad(Pdev(), v);
    ASSERT_TRUE(cp->waitIdle());
    const float f = 2047.9f;
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    bool seen = false;
    for (const platform::board::CpPacket& p : cp->packets())
        if (p.header == 0xC00D2900) {
            seen = true;
            ASSERT_EQ(p.words.size(), 14u);
            EXPECT_EQ(p.words[2], bits);
            EXPECT_EQ(p.words[6], 0x44FF0000u) << "2040.0";
        }
    EXPECT_TRUE(seen);
    bool update = false, wait = false;
    for (const platform::board::CpPacket& p : cp->packets()) {
        update |= p.header == 0xC97 && p.words == std::vector<uint32_t>{0xF};
        wait |= p.header == 0x5C8 && p.words == std::vector<uint32_t>{0x8000};
    }
    EXPECT_TRUE(update);
    EXPECT_TRUE(wait);
}

}  // namespace
}  // namespace hlxq::testing
