// The rotation routines: the transforms worked by hand, the table by code
// and depth, every copy routine against the transform, mono rotation, and
// rotated uploads drawn by the board.
#include <algorithm>
#include <cstring>
#include <memory>
#include <numeric>
#include <vector>

#include "display/driver/offscreen.h"
#include "display/driver/rotation.h"
#include "display/driver/tiling.h"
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

// The brush origin on a 1024 x 768 logical surface, worked by hand: a
// pattern at (3, 5) under (16, 16, 48, 40) moves to the last band before the
// bottom (y 37), the right (x 43) or both, and its 8 x 8 box is turned.
TEST(Rotation, BrushOriginsMoveToTheLastBandAndTurn) {
    auto pdev = std::make_unique<PDEV>();
    std::memset(pdev.get(), 0, sizeof(PDEV));
    DeviceSurface ds{};
    ds.cx = 1024;
    ds.cy = 768;
    BRUSHOBJ pattern{kBrushNotSolid, nullptr, 0}, solid{0x123456, nullptr, 0};
    const RECTL area{16, 16, 48, 40};
    struct Case {
        uint32_t code;
        const BRUSHOBJ* brush;
        POINTL in;
        bool ok;
        POINTL out;
    } const cases[] = {
        {1, &pattern, {3, 5}, true, {723, 3}},    // box (3, 37)-(11, 45) to (723, 3)-(731, 11)
        {2, &pattern, {3, 5}, true, {973, 723}},  // box (43, 37)-(51, 45)
        {3, &pattern, {3, 5}, true, {5, 973}},    // box (43, 5)-(51, 13)
        {1, &solid, {3, 5}, true, {0, 0}},
        {1, &pattern, {20, 20}, false, {20, 20}},  // inside the area, no clip to rescue it
        {1, &pattern, {16, 16}, true, {728, 16}},  // at the top-left: box (16, 32)-(24, 40)
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "code " << c.code << " from " << c.in.x << "," << c.in.y);
        std::memset(pdev->RotationTable, 0, sizeof(pdev->RotationTable));
        pdev->RotationTable[kRotCode] = c.code;
        ASSERT_TRUE(bFillRotationTable(pdev->RotationTable, c.code, 4));
        POINTL origin = c.in;
        EXPECT_EQ(bRotateBrushOrigin(pdev.get(), &ds, &area, c.brush, nullptr, &origin), c.ok);
        EXPECT_EQ(origin.x, c.out.x);
        EXPECT_EQ(origin.y, c.out.y);
    }
    // An origin inside the area is accepted when the clip's bounds start at
    // or after it; the bounds are then the area.
    CLIPOBJ clip{};
    clip.iDComplexity = DC_RECT;
    clip.rclBounds = {24, 30, 40, 38};
    pdev->RotationTable[kRotCode] = 1;
    ASSERT_TRUE(bFillRotationTable(pdev->RotationTable, 1, 4));
    POINTL origin{20, 20};
    EXPECT_TRUE(bRotateBrushOrigin(pdev.get(), &ds, &area, &pattern, &clip, &origin));
    EXPECT_EQ(origin.x, 724) << "y 20 + ((38 - 20 - 1) & ~7) = 36: box (20, 36)-(28, 44)";
    EXPECT_EQ(origin.y, 20);
    clip.rclBounds = {10, 10, 40, 38};
    origin = {20, 20};
    EXPECT_FALSE(bRotateBrushOrigin(pdev.get(), &ds, &area, &pattern, &clip, &origin));
}

// An origin inside the area with a complex clip: every enumerated rectangle
// must start at or after it in raster order, and the area stays the
// drawing's rectangle (code 1: y 20 + ((40 - 20 - 1) & ~7) = 36, box
// (20, 36)-(28, 44) turned to (724, 20)-(732, 28)).
TEST(Rotation, BrushOriginWithAComplexClipNeedsEveryRectangleAfterIt) {
    auto pdev = std::make_unique<PDEV>();
    std::memset(pdev.get(), 0, sizeof(PDEV));
    pdev->RotationTable[kRotCode] = 1;
    ASSERT_TRUE(bFillRotationTable(pdev->RotationTable, 1, 4));
    DeviceSurface ds{};
    ds.cx = 1024;
    ds.cy = 768;
    BRUSHOBJ pattern{kBrushNotSolid, nullptr, 0};
    const RECTL area{16, 16, 48, 40};
    CLIPOBJ* clip = EngCreateClip();
    ASSERT_NE(clip, nullptr);
    struct Case {
        const char* what;
        std::vector<RECTL> rects;
        bool ok;
    } const cases[] = {
        {"right of it on its row, then a later row", {{24, 20, 40, 30}, {16, 30, 40, 40}}, true},
        {"one starts at the origin", {{20, 20, 40, 30}, {16, 30, 40, 40}}, true},
        {"one left of it on its row", {{24, 20, 40, 30}, {18, 20, 24, 30}}, false},
        {"one on an earlier row", {{16, 16, 40, 20}, {16, 20, 40, 40}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        eng::SetClipRects(clip, c.rects);
        ASSERT_EQ(clip->iDComplexity, DC_COMPLEX);
        POINTL origin{20, 20};
        EXPECT_EQ(bRotateBrushOrigin(pdev.get(), &ds, &area, &pattern, clip, &origin), c.ok);
        if (c.ok) {
            EXPECT_EQ(origin.x, 724);
            EXPECT_EQ(origin.y, 20);
        }
    }
    EngDeleteClip(clip);
}

// The PDEV's rotation table comes from the miniport's handshake: words 11
// and 12 in slots 0 and 1, then the routines of the code at the desktop's
// depth; a code the driver has no routines for refuses the PDEV.
struct HandshakeCase {
    uint32_t code;
    bool enabled;
    RotCopyFn copyIn;
    RotUploadFn upload;
};

class RotationHandshake : public DisplayDriverTest, public ::testing::WithParamInterface<HandshakeCase> {};

TEST_P(RotationHandshake, FillsTheTableThroughTheDriverEnable) {
    const HandshakeCase& c = GetParam();
    ChangeMiniportInfo([&](kvl::MiniportInfo& i) {
        i.rotationAngle = c.code;
        i.trackRotation = 0x5A;
    });
    ASSERT_NO_FATAL_FAILURE(StartMiniport());
    ASSERT_TRUE(eng::LoadDriver("hlxq"));
    DEVMODEW mode = eng::DevModeFor(0);
    GDIINFO gdi{};
    DEVINFO devInfo{};
    char16_t name[] = u"\\\\.\\DISPLAY1";
    auto* pdev = static_cast<PDEV*>(reinterpret_cast<PFN_DrvEnablePDEV>(eng::Hook(INDEX_DrvEnablePDEV))(
        &mode, nullptr, 0, nullptr, sizeof(gdi), &gdi, sizeof(devInfo), &devInfo, 0x77, name,
        eng::MiniportHandle(0)));
    ASSERT_EQ(pdev != nullptr, c.enabled);
    if (!pdev) return;
    const uintptr_t* t = pdev->RotationTable;
    EXPECT_EQ(t[kRotCode], c.code);
    EXPECT_EQ(t[1], 0x5Au);
    EXPECT_EQ(t[kRotCopyIn], reinterpret_cast<uintptr_t>(c.copyIn));
    EXPECT_EQ(t[kRotUpload], reinterpret_cast<uintptr_t>(c.upload));
    reinterpret_cast<PFN_DrvDisablePDEV>(eng::Hook(INDEX_DrvDisablePDEV))(pdev);
}

INSTANTIATE_TEST_SUITE_P(Codes, RotationHandshake,
                         ::testing::Values(HandshakeCase{0, true, nullptr, nullptr},
                                           HandshakeCase{4, false, nullptr, nullptr},
                                           HandshakeCase{255, false, nullptr, nullptr}));

// The turns through the driver's enable: the table the PDEV got turns
// point (0, 0) of a 1024 x 768 logical surface as its code says, its
// inverse (given the turned layout's sides) brings it back, and the quarter turns copy in and out with
// opposite routines while the half turn uses one both ways.
class RotationEnable : public DisplayDriverTest {};

TEST_F(RotationEnable, TurnedCodesFillTheTableFromTheHandshake) {
    struct Case {
        uint32_t code;
        POINTL turned;
    } const cases[] = {{1, {767, 0}}, {2, {1023, 767}}, {3, {0, 1023}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        ChangeMiniportInfo([&](kvl::MiniportInfo& i) { i.rotationAngle = c.code; });
        ASSERT_NO_FATAL_FAILURE(StartMiniport());
        ASSERT_TRUE(eng::LoadDriver("hlxq"));
        DEVMODEW mode = eng::DevModeFor(0);
        GDIINFO gdi{};
        DEVINFO devInfo{};
        char16_t name[] = u"\\\\.\\DISPLAY1";
        auto* pdev = static_cast<PDEV*>(reinterpret_cast<PFN_DrvEnablePDEV>(eng::Hook(INDEX_DrvEnablePDEV))(
            &mode, nullptr, 0, nullptr, sizeof(gdi), &gdi, sizeof(devInfo), &devInfo, 0x77, name,
            eng::MiniportHandle(0)));
        ASSERT_NE(pdev, nullptr);
        const uintptr_t* t = pdev->RotationTable;
        EXPECT_EQ(t[kRotCode], c.code);
        POINTL p{0, 0};
        RotPoint(pdev)(&p, 1024, 768);
        EXPECT_EQ(p.x, c.turned.x);
        EXPECT_EQ(p.y, c.turned.y);
        // The inverse works in the turned layout, whose sides swap on a quarter turn.
        const bool quarter = c.code != 2;
        RotPoint(pdev, kUnrotPoint)(&p, quarter ? 768 : 1024, quarter ? 1024 : 768);
        EXPECT_EQ(p.x, 0);
        EXPECT_EQ(p.y, 0);
        EXPECT_NE(t[kRotCopyIn], 0u);
        EXPECT_NE(t[kRotUpload], 0u) << "32-bit pixels have a turned upload";
        EXPECT_EQ(t[kRotCopyIn] == t[kRotCopyOut], c.code == 2);
        reinterpret_cast<PFN_DrvDisablePDEV>(eng::Hook(INDEX_DrvDisablePDEV))(pdev);
        eng::UnloadDriver();
        vp::Unload();
        platform::board::RemoveBoard();
    }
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

// Two-byte pixels through every code on a 5:6:5 desktop: the data of an odd
// pixel count ends in a half-filled dword, which counts towards the packet.
// 11 x 13 pixels are 72 data dwords, 80 with the fixed words: a limit of 80
// is not above that, so the target rows go one packet each; 81 takes all in
// one packet. 12 x 12 fills its dwords exactly.
TEST_F(RotatedUpload, TwoBytePixelsCountTheirLastHalfDword) {
    auto* cp = platform::board::CurrentCommandProcessor();
    const OffscreenBlock* b = Primary();
    const uint32_t control = Pdev()->ulBltControl;
    Pdev()->ulBltControl = 0x520034F0;  // the 5:6:5 format code
    std::vector<uint16_t> source(size_t(16) * 16);
    std::iota(source.begin(), source.end(), uint16_t(0x4100));
    struct Case {
        RotUploadFn upload;
        RotCopyFn cpu;
        int32_t tw, th;  // target rectangle
        uint32_t limit;
        size_t packets;
    } const cases[] = {
        {vRotUpload16Q1, vRotCopy16Q1, 11, 13, 80, 13}, {vRotUpload16Q1, vRotCopy16Q1, 11, 13, 81, 1},
        {vRotUpload16Q2, vRotCopy16Q2, 13, 11, 80, 11}, {vRotUpload16Q3, vRotCopy16Q3, 13, 11, 80, 11},
        {vRotUpload16Q3, vRotCopy16Q3, 13, 11, 81, 1},  {vRotUpload16Q1, vRotCopy16Q1, 12, 12, 81, 1},
        {vRotUpload16Q2, vRotCopy16Q2, 12, 12, 80, 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.tw << "x" << c.th << " limit " << c.limit);
        Pdev()->pQueue[0]->reserveLimit = c.limit;
        const RECTL r{201, 70, 201 + c.tw, 70 + c.th};
        ASSERT_TRUE(cp->waitIdle());
        std::vector<uint8_t> expected(size_t(b->pitch) * 100, 0);
        std::memcpy(expected.data(), b->cpu, expected.size());
        c.cpu(nullptr, reinterpret_cast<uintptr_t>(expected.data()), reinterpret_cast<uintptr_t>(source.data()),
              int32_t(b->pitch), 32, 1, 2, r.left, r.top, r.right, r.bottom, false, 0);
        cp->clearLog();
        ASSERT_TRUE(c.upload(Pdev(), b->pitchOffset, reinterpret_cast<const uint8_t*>(source.data()), 32, 1, 2,
                             r.left, r.top, r.right, r.bottom));
        ASSERT_TRUE(cp->waitIdle());
        size_t packets = 0;
        for (const platform::board::CpPacket& p : cp->packets())
            if ((p.header & 0xC000FF00) == 0xC0009400) {
                ++packets;
                EXPECT_LT(p.words.size() + 1, c.limit);
                EXPECT_EQ(p.words[0], 0x54CC34F2u);
            }
        EXPECT_EQ(packets, c.packets);
        EXPECT_TRUE(cp->faults().empty());
        EXPECT_EQ(std::memcmp(expected.data(), b->cpu, expected.size()), 0);
    }
    Pdev()->pQueue[0]->reserveLimit = 1024;
    Pdev()->ulBltControl = control;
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
            // Target and source are the desktop: tiled as it is (2 the target, 1 the source).
            r.fn(Pdev(), b->gpu, b->gpu, int32_t(b->pitch), int32_t(b->pitch), sx, sy, t.left, t.top, t.right,
                 t.bottom, true, (b->flags & kObMacroTiled) ? 3 : 0);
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

// The two entry points between a turned surface and a logical-layout
// buffer in video memory: off family 44 the 3D engine copies (one 0x29
// rectangle a call), on family 44 the CPU does; either way logical pixel
// (x, y) of the W x H surface lies in its block at (H - 1 - y, x) for code
// 1, (W - 1 - x, H - 1 - y) for code 2 and (y, W - 1 - x) for code 3, at
// 2 and 4 bytes a pixel.
TEST_F(RotatedUpload, SurfaceCopiesTakeTheThreeDFormOffFamily44) {
    auto* cp = platform::board::CurrentCommandProcessor();
    // The surface and the buffer are carved out of the desktop's memory by
    // address, as linear rows: the desktop is made linear for it.
    BindRqmServices();  // this program's copy of the switch uses the loaded driver's memory services
    vSwitchTiling(Pdev(), 0);
    ASSERT_TRUE(platform::board::CurrentCommandProcessor()->waitIdle());
    const OffscreenBlock* primary = Primary();
    ASSERT_EQ(primary->flags & (kObMacroTiled | kObMicroTiled), 0u);
    const uint32_t P = primary->pitch;
    constexpr int32_t W = 24, H = 16;
    // The turned surface's block at row 600 of the primary, the buffer at row 300.
    OffscreenBlock turned = *primary;
    turned.cpu = primary->cpu + size_t(600) * P;
    turned.gpu = primary->gpu + 600 * P;
    turned.flags |= kObRotated;
    DeviceSurface ds{kDsVideo, W, H, Pdev(), &turned};
    uint8_t* buffer = primary->cpu + size_t(300) * P;
    const uint32_t bufferGpu = primary->gpu + 300 * P;
    constexpr size_t kRows = 40;

    uintptr_t saved[14];
    std::copy(Pdev()->RotationTable, Pdev()->RotationTable + 14, saved);
    const uint32_t family = Pdev()->ulFamily;
    const POINTL at{3, 2};
    const RECTL rect{5, 4, 17, 13};  // logical, on the surface
    for (uint32_t f : {5u, 6u, 7u, 22u, 23u, 42u, 43u, 44u})
        for (uint32_t bytes : {2u, 4u})
            for (uint32_t code : {1u, 2u, 3u}) {
                SCOPED_TRACE(::testing::Message() << "family " << f << ", " << bytes << " bytes, code " << code);
                Pdev()->ulFamily = f;
                std::fill(Pdev()->RotationTable, Pdev()->RotationTable + 14, 0);
                Pdev()->RotationTable[kRotCode] = code;
                ASSERT_TRUE(bFillRotationTable(Pdev()->RotationTable, code, bytes));
                // Where logical (x, y) lies in the block, as a byte offset.
                auto inBlock = [&](int32_t x, int32_t y) {
                    int32_t bx = y, by = W - 1 - x;
                    if (code == 1) bx = H - 1 - y, by = x;
                    if (code == 2) bx = W - 1 - x, by = H - 1 - y;
                    return size_t(by) * P + size_t(bx) * bytes;
                };
                auto inBuffer = [&](int32_t x, int32_t y) { return size_t(y) * P + size_t(x) * bytes; };
                const size_t threeD = f == 44 ? 0 : 1;
                auto rectangles = [&] {
                    size_t n = 0;
                    for (const platform::board::CpPacket& p : cp->packets()) n += p.header == 0xC00D2900;
                    return n;
                };

                // Into the surface.
                ASSERT_TRUE(cp->waitIdle());
                for (size_t i = 0; i < kRows * P; ++i) {
                    turned.cpu[i] = uint8_t(i * 7 + code);
                    buffer[i] = uint8_t(i * 11 + bytes);
                }
                std::vector<uint8_t> want(turned.cpu, turned.cpu + kRows * P);
                for (int32_t y = rect.top; y < rect.bottom; ++y)
                    for (int32_t x = rect.left; x < rect.right; ++x)
                        std::memcpy(&want[inBlock(x, y)],
                                    buffer + inBuffer(at.x + x - rect.left, at.y + y - rect.top), bytes);
                cp->clearLog();
                vRotCopyToSurface(Pdev(), at, rect, &ds, int32_t(P), buffer, bufferGpu, true);
                ASSERT_TRUE(cp->waitIdle());
                EXPECT_TRUE(cp->faults().empty());
                EXPECT_EQ(rectangles(), threeD);
                EXPECT_EQ(std::memcmp(want.data(), turned.cpu, want.size()), 0);

                // Out of it.
                want.assign(buffer, buffer + kRows * P);
                for (int32_t y = rect.top; y < rect.bottom; ++y)
                    for (int32_t x = rect.left; x < rect.right; ++x)
                        std::memcpy(&want[inBuffer(at.x + x - rect.left, at.y + y - rect.top)],
                                    turned.cpu + inBlock(x, y), bytes);
                cp->clearLog();
                vRotCopyFromSurface(Pdev(), at, rect, &ds, int32_t(P), buffer, bufferGpu, true);
                ASSERT_TRUE(cp->waitIdle());
                EXPECT_TRUE(cp->faults().empty());
                EXPECT_EQ(rectangles(), threeD);
                EXPECT_EQ(std::memcmp(want.data(), buffer, want.size()), 0);

                // A buffer the board cannot reach is the CPU's on every family.
                cp->clearLog();
                vRotCopyFromSurface(Pdev(), at, rect, &ds, int32_t(P), buffer, 0, true);
                ASSERT_TRUE(cp->waitIdle());
                EXPECT_EQ(rectangles(), 0u);
                EXPECT_EQ(std::memcmp(want.data(), buffer, want.size()), 0);
            }
    std::copy(saved, saved + 14, Pdev()->RotationTable);
    Pdev()->ulFamily = family;
}

// The 3D form's state, word for word: a 20 x 40 target rectangle at
// (10, 20) from source point (3, 5), target pitch 4096, source pitch 1024,
// both tiled bits. Long form on family 44, short form on family 5; 4- and
// 2-byte pixels.
TEST_F(RotatedUpload, SetupStateWordsByFamilyAndDepth) {
    struct Write {
        uint32_t reg;
        std::vector<uint32_t> words;
    };
    auto longForm = [](bool wide) {
        return std::vector<Write>{
            {0x9BC, {0x10000000}},
            {0x736, {0, 0x07FE07FE}},
            {0x8A1, {0}},
            {0x820, {0x00270000}},
            {0x8AE, {0}},
            {0x70E,
             {0x1010, wide ? 0x1800u : 0x1000u, 0x00100000, 0x003B001D, wide ? 0x10400u : 0x10800u, 0x1800001E,
              0x10000, 0x91000000, wide ? 0x86u : 0x84u, 0x00200004}},
            {0xB02, {0}},
            {0x82C, {0x1100}},
            {0x822, {0, 2}},
            {0xBC0, {0x2800, 0x11000, 0, 0x11000}},
            {0x741, {0x0018002A, 992}},
            {0x705, {0x30000}},
            {0x74E, {0, wide ? 0xFFFFFFu : 0xFFFFu}},
        };
    };
    auto shortForm = [](bool wide) {
        return std::vector<Write>{
            {0x9BC, {0x10000000}},
            {0x736, {0, 0x07FE07FE}},
            {0x70E,
             {0x1010, wide ? 0x1800u : 0x1000u, 0x00100000, 0x003B001D, wide ? 0x10400u : 0x10800u, 0x1800001E,
              0x00020101, 0x91000000, wide ? 0x86u : 0x84u, 0x00200004, 0x2800, 0}},
            {0x741, {0x0018002A, 992}},
            {0x705, {0x30000}},
            {0x74E, {0, wide ? 0xFFFFFFu : 0xFFFFu}},
        };
    };
    struct Case {
        uint32_t family, bytes;
        std::vector<Write> writes;
        uint32_t dwords;
    } const cases[] = {
        {44, 4, longForm(true), 42},
        {44, 2, longForm(false), 42},
        {5, 4, shortForm(true), 26},
        {43, 2, shortForm(false), 26},
    };
    auto* cp = platform::board::CurrentCommandProcessor();
    const uint32_t family = Pdev()->ulFamily;
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "family " << c.family << ", " << c.bytes << " bytes");
        ASSERT_TRUE(cp->waitIdle());
        cp->clearLog();
        Pdev()->ulFamily = c.family;
        vRotSetup3D(Pdev(), c.bytes, 0x00100000, 0x00200000, 4096, 1024, 3, 5, 10, 20, 30, 60, 3);
        ASSERT_TRUE(cp->waitIdle());
        std::vector<platform::board::CpPacket> got;
        for (const platform::board::CpPacket& p : cp->packets())
            if (p.header == 0x9BC || !got.empty()) got.push_back(p);
        ASSERT_GE(got.size(), c.writes.size());
        uint32_t dwords = 0;
        for (size_t i = 0; i < c.writes.size(); ++i) {
            const Write& w = c.writes[i];
            SCOPED_TRACE(::testing::Message() << std::hex << "register 0x" << w.reg);
            EXPECT_EQ(got[i].header, (uint32_t(w.words.size()) - 1) << 16 | w.reg);
            EXPECT_EQ(got[i].words, w.words);
            dwords += got[i].length;
        }
        EXPECT_EQ(dwords, c.dwords);
    }
    Pdev()->ulFamily = family;
}

// A vertex at x = 2048 goes out as 2047.9, while y, u and v of 2048 stay
// 2048.0; the quad ends with the base update and the 3D wait.
TEST_F(RotatedUpload, QuadVerticesAsFloats) {
    auto* cp = platform::board::CurrentCommandProcessor();
    cp->clearLog();
    const QuadVertex v[3] = {{2048, 0, 1, 2}, {2040, 0, 3, 4}, {2040, 2048, 2048, 2048}};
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
            for (size_t i : {11u, 12u, 13u}) EXPECT_EQ(p.words[i], 0x45000000u) << "2048.0 in word " << i;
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

// Drawing on a turned surface: a device bitmap whose block holds a 64 x 48
// logical surface in the quarter-turned layout (48 x 64). Fills, copies
// within it, host source copies (device format, 8-bit, mono) land where the unrotated reference has
// them, turned: the block read back through the transform equals the
// engine's drawing on a logical copy, also where the engine draws on a
// logical-layout buffer, unclipped, in one clip rectangle and in bands;
// downloads give the logical pixels.
TEST_F(RotatedUpload, RotatedTargetsMatchTheTurnedReference) {
    auto* cp = platform::board::CurrentCommandProcessor();
    constexpr int32_t W = 64, H = 48;
    const uint32_t h = reinterpret_cast<PFN_DrvCreateDeviceBitmap>(eng::Hook(INDEX_DrvCreateDeviceBitmap))(
        Pdev(), SIZEL{H, W}, BMF_32BPP);
    ASSERT_NE(h, 0u);
    SURFOBJ* target = EngLockSurface(h);
    auto* ds = static_cast<DeviceSurface*>(target->dhsurf);
    ASSERT_TRUE(ds && (ds->flags & kDsVideo));
    auto* b = static_cast<OffscreenBlock*>(ds->storage);
    b->flags |= kObRotated;
    ds->cx = W;
    ds->cy = H;
    Pdev()->RotationTable[kRotCode] = 1;
    ASSERT_TRUE(bFillRotationTable(Pdev()->RotationTable, 1, 4));

    // The logical picture as the engine draws it.
    HSURF refHandle = EngCreateBitmap(W, H, W * 4, BMF_32BPP, BMF_TOPDOWN, nullptr);
    SURFOBJ* reference = EngLockSurface(refHandle);
    auto logical = [&](int32_t x, int32_t y) -> uint32_t& {
        return reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(reference->pvScan0) + y * reference->lDelta)[x];
    };
    auto turned = [&](int32_t x, int32_t y) {  // logical (x, y) in the block: (H - 1 - y, x)
        uint32_t v;
        std::memcpy(&v, b->cpu + ptrdiff_t(x) * b->pitch + 4 * (H - 1 - y), 4);
        return v;
    };
    ASSERT_TRUE(cp->waitIdle());
    for (int32_t y = 0; y < H; ++y)
        for (int32_t x = 0; x < W; ++x) {
            logical(x, y) = uint32_t(x * 131 + y * 7);
            std::memcpy(b->cpu + ptrdiff_t(x) * b->pitch + 4 * (H - 1 - y), &logical(x, y), 4);
        }
    HSURF hostHandle = EngCreateBitmap(32, 32, 128, BMF_32BPP, BMF_TOPDOWN, nullptr);
    SURFOBJ* host = EngLockSurface(hostHandle);
    for (uint32_t i = 0; i < 32 * 32; ++i) static_cast<uint32_t*>(host->pvScan0)[i] = 0x00800000 | i;
    BRUSHOBJ* solid = eng::CreateSolidBrush(0x00123456);
    HSURF monoHandle = EngCreateBitmap(64, 40, 8, BMF_1BPP, BMF_TOPDOWN, nullptr);
    SURFOBJ* mono = EngLockSurface(monoHandle);
    for (uint32_t i = 0; i < 8 * 40; ++i) static_cast<uint8_t*>(mono->pvScan0)[i] = uint8_t(i * 37 + 11);
    XLATEOBJ* twoColours = eng::CreateTableXlate({0x00000BB0, 0x00FF00FF});
    HSURF indexHandle = EngCreateBitmap(40, 40, 40, BMF_8BPP, BMF_TOPDOWN, nullptr);
    SURFOBJ* indices = EngLockSurface(indexHandle);
    for (uint32_t i = 0; i < 40 * 40; ++i) static_cast<uint8_t*>(indices->pvScan0)[i] = uint8_t(i * 13 + 1);
    std::vector<uint32_t> palette(256);
    for (uint32_t i = 0; i < 256; ++i) palette[i] = 0x00010203u * i;
    XLATEOBJ* indexed = eng::CreateTableXlate(palette);

    struct Step {
        const char* what;
        SURFOBJ* src;
        RECTL trg;
        POINTL at;
        ROP4 rop;
        XLATEOBJ* xlo;
        bool engine;  // drawn by the engine on the turned buffer
        std::vector<RECTL> clip = {};  // one rectangle: DC_RECT; more: DC_COMPLEX
    } const steps[] = {
        {"a fill", nullptr, {5, 3, 20, 10}, {0, 0}, 0xF0F0, nullptr, false},
        {"an inverting fill", nullptr, {0, 40, 64, 48}, {0, 0}, 0x5555, nullptr, false},
        {"a copy within the surface", target, {30, 20, 40, 28}, {2, 1}, 0xCCCC, nullptr, false},
        {"a host source copy", host, {40, 2, 63, 30}, {3, 1}, 0xCCCC, nullptr, false},
        {"a mono source expanded", mono, {10, 12, 50, 30}, {3, 4}, 0xCCCC, twoColours, false},
        {"a mono source under XOR", mono, {1, 1, 36, 41}, {27, 0}, 0x6666, twoColours, false},
        {"an 8-bit source", indices, {20, 5, 57, 44}, {2, 1}, 0xCCCC, indexed, false},
        {"a host source under a pattern ROP", host, {12, 30, 40, 46}, {1, 1}, 0xB8B8, nullptr, true},
        {"a copy within the surface through a solid pattern", target, {2, 20, 20, 40}, {40, 3}, 0xB8B8, nullptr, false},
        {"a fill in a rectangle clip", nullptr, {0, 0, 64, 48}, {0, 0}, 0xF0F0, nullptr, false, {{7, 9, 33, 21}}},
        {"a fill in three bands", nullptr, {4, 4, 60, 44}, {0, 0}, 0x5555, nullptr, false,
         {{0, 0, 20, 10}, {30, 15, 64, 25}, {10, 30, 50, 48}}},
        {"a copy within the surface in bands", target, {20, 10, 60, 40}, {3, 2}, 0xCCCC, nullptr, false,
         {{20, 10, 40, 20}, {45, 25, 60, 40}}},
        {"a host source copy in a rectangle clip", host, {10, 10, 42, 42}, {0, 0}, 0xCCCC, nullptr, false,
         {{15, 5, 30, 47}}},
        {"a mono source in bands", mono, {5, 5, 60, 40}, {1, 2}, 0xCCCC, twoColours, false,
         {{0, 0, 64, 12}, {20, 20, 40, 48}}},
        {"a clip rectangle apart from the target", nullptr, {0, 0, 10, 10}, {0, 0}, 0xF0F0, nullptr, false,
         {{30, 30, 40, 40}}},
    };
    CLIPOBJ* clip = EngCreateClip();
    auto hook = reinterpret_cast<PFN_DrvBitBlt>(eng::Hook(INDEX_DrvBitBlt));
    for (const Step& st : steps) {
        SCOPED_TRACE(st.what);
        RECTL r = st.trg;
        POINTL at = st.at, org{0, 0};
        CLIPOBJ* pco = nullptr;
        if (!st.clip.empty()) {
            eng::SetClipRects(clip, st.clip);
            pco = clip;
        }
        ASSERT_TRUE(EngBitBlt(reference, st.src == target ? reference : st.src, nullptr, pco, st.xlo, &r,
                              st.src ? &at : nullptr, nullptr, solid, &org, st.rop));
        eng::ClearBltLog();
        r = st.trg;
        at = st.at;
        ASSERT_TRUE(hook(target, st.src, nullptr, pco, st.xlo, &r, st.src ? &at : nullptr, nullptr, solid, &org,
                         st.rop));
        EXPECT_EQ(eng::BltLog().size(), st.engine ? 1u : 0u);
        ASSERT_TRUE(cp->waitIdle());
        EXPECT_TRUE(cp->faults().empty());
        for (int32_t y = 0; y < H; ++y)
            for (int32_t x = 0; x < W; ++x) ASSERT_EQ(turned(x, y), logical(x, y)) << x << "," << y;
    }

    EngDeleteClip(clip);

    // Downloads turn the area back: 7 x 8 (224 bytes) straight from video
    // memory, 20 x 20 through the scratch buffer.
    struct Download {
        RECTL trg;
        POINTL at;
        size_t copies;
    } const downloads[] = {{{1, 1, 8, 9}, {3, 2}, 0}, {{20, 10, 40, 30}, {10, 5}, 2}};
    HSURF outHandle = EngCreateBitmap(W, H, W * 4, BMF_32BPP, BMF_TOPDOWN, nullptr);
    SURFOBJ* out = EngLockSurface(outHandle);
    for (const Download& d : downloads) {
        SCOPED_TRACE(d.copies);
        RECTL r = d.trg;
        POINTL at = d.at;
        cp->clearLog();
        eng::ClearBltLog();
        ASSERT_TRUE(hook(out, target, nullptr, nullptr, nullptr, &r, &at, nullptr, nullptr, nullptr, 0xCCCC));
        EXPECT_TRUE(eng::BltLog().empty());
        ASSERT_TRUE(cp->waitIdle());
        size_t copies = 0;
        for (const platform::board::CpPacket& p : cp->packets()) copies += p.header == 0xC0059B00;
        EXPECT_EQ(copies, d.copies);
        for (int32_t y = d.trg.top; y < d.trg.bottom; ++y)
            for (int32_t x = d.trg.left; x < d.trg.right; ++x) {
                const uint32_t v = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(out->pvScan0) + y * out->lDelta)[x];
                ASSERT_EQ(v, logical(x - d.trg.left + d.at.x, y - d.trg.top + d.at.y)) << x << "," << y;
            }
    }
    EngUnlockSurface(out);
    EngDeleteSurface(outHandle);

    // Into a device bitmap in the plain layout the turned source arrives in
    // logical order, under a plain copy and under XOR onto a cleared block.
    const uint32_t plainHandle = reinterpret_cast<PFN_DrvCreateDeviceBitmap>(
        eng::Hook(INDEX_DrvCreateDeviceBitmap))(Pdev(), SIZEL{W, H}, BMF_32BPP);
    ASSERT_NE(plainHandle, 0u);
    SURFOBJ* plain = EngLockSurface(plainHandle);
    auto* plainDs = static_cast<DeviceSurface*>(plain->dhsurf);
    ASSERT_TRUE(plainDs && (plainDs->flags & kDsVideo));
    auto* plainBlock = static_cast<OffscreenBlock*>(plainDs->storage);
    ASSERT_TRUE(cp->waitIdle());
    std::memset(plainBlock->cpu, 0, size_t(plainBlock->pitch) * H);
    struct Copy {
        RECTL trg;
        POINTL at;
        ROP4 rop;
    } const copies[] = {{{0, 0, 24, 16}, {5, 9}, 0xCCCC}, {{30, 20, 61, 47}, {1, 2}, 0x6666}};
    for (const Copy& cc : copies) {
        SCOPED_TRACE(cc.trg.left);
        RECTL r = cc.trg;
        POINTL at = cc.at;
        ASSERT_TRUE(hook(plain, target, nullptr, nullptr, nullptr, &r, &at, nullptr, nullptr, nullptr, cc.rop));
        ASSERT_TRUE(cp->waitIdle());
        for (int32_t y = cc.trg.top; y < cc.trg.bottom; ++y)
            for (int32_t x = cc.trg.left; x < cc.trg.right; ++x) {
                uint32_t v;
                std::memcpy(&v, plainBlock->cpu + ptrdiff_t(y) * plainBlock->pitch + 4 * x, 4);
                ASSERT_EQ(v, logical(x - cc.trg.left + cc.at.x, y - cc.trg.top + cc.at.y)) << x << "," << y;
            }
    }
    EngUnlockSurface(plain);
    reinterpret_cast<PFN_DrvDeleteDeviceBitmap>(eng::Hook(INDEX_DrvDeleteDeviceBitmap))(plainDs);

    // A 1-bpp download is the engine's: it reads the turned surface through
    // a logical-layout copy of the area.
    XLATEOBJ* key = eng::CreateTableXlate({logical(9, 7), 0});
    HSURF maskHandle = EngCreateBitmap(W, H, 8, BMF_1BPP, BMF_TOPDOWN, nullptr);
    HSURF maskRefHandle = EngCreateBitmap(W, H, 8, BMF_1BPP, BMF_TOPDOWN, nullptr);
    SURFOBJ* mask = EngLockSurface(maskHandle);
    SURFOBJ* maskRef = EngLockSurface(maskRefHandle);
    {
        RECTL r{0, 0, 32, 20};
        POINTL at{4, 3};
        ASSERT_TRUE(EngBitBlt(maskRef, reference, nullptr, nullptr, key, &r, &at, nullptr, nullptr, nullptr, 0xCCCC));
        eng::ClearBltLog();
        ASSERT_TRUE(hook(mask, target, nullptr, nullptr, key, &r, &at, nullptr, nullptr, nullptr, 0xCCCC));
        EXPECT_EQ(eng::BltLog().size(), 1u);
        EXPECT_EQ(std::memcmp(mask->pvScan0, maskRef->pvScan0, 8 * H), 0);
    }
    eng::DeleteXlate(key);
    EngUnlockSurface(mask);
    EngUnlockSurface(maskRef);
    EngDeleteSurface(maskHandle);
    EngDeleteSurface(maskRefHandle);

    std::memset(Pdev()->RotationTable + 2, 0, 12 * sizeof(uintptr_t));
    Pdev()->RotationTable[kRotCode] = 0;
    eng::DeleteBrush(solid);
    eng::DeleteXlate(twoColours);
    eng::DeleteXlate(indexed);
    EngUnlockSurface(indices);
    EngDeleteSurface(indexHandle);
    EngUnlockSurface(mono);
    EngDeleteSurface(monoHandle);
    EngUnlockSurface(host);
    EngDeleteSurface(hostHandle);
    EngUnlockSurface(reference);
    EngDeleteSurface(refHandle);
    b->flags &= ~kObRotated;
    ds->cx = H;
    ds->cy = W;
    EngUnlockSurface(target);
}

}  // namespace
}  // namespace hlxq::testing
