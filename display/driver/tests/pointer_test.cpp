// The hardware pointer and the palette hook: the slot images the shapes
// become, the cursor registers a position gives, slot reuse, the shapes the
// hardware cannot show, and the colour-register request.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

#include "display/driver/offscreen.h"
#include "display/driver/pointer.h"
#include "display/driver/tests/driver_fixture.h"
#include "display/rqm/queue.h"
#include "platform/user/system_events.h"

namespace hlxq::testing {
namespace {

// A shape surface the engine would hand over: its own bits, a handle and a
// uniqueness stamp.
struct ShapeSurface {
    std::vector<uint8_t> bits;
    SURFOBJ so{};
    ShapeSurface(int32_t cx, int32_t cy, uint32_t format, int32_t pitch, uint32_t handle, uint32_t uniq = 1)
        : bits(static_cast<size_t>(pitch) * cy, 0) {
        so.hsurf = handle;
        so.sizlBitmap[0] = cx;
        so.sizlBitmap[1] = cy;
        so.pvBits = so.pvScan0 = bits.data();
        so.lDelta = pitch;
        so.iUniq = uniq;
        so.iBitmapFormat = format;
        so.iType = STYPE_BITMAP;
    }
};

// A w-pixel monochrome mask (AND plane over XOR plane, h rows each): AND
// rows all 0xF0, XOR rows all 0x3C, so any byte shows which plane it came from.
ShapeSurface MonoMask(int32_t w, int32_t h, uint32_t handle, uint32_t uniq = 1) {
    const int32_t pitch = ((w + 31) / 32) * 4;
    ShapeSurface s(w, 2 * h, BMF_1BPP, pitch, handle, uniq);
    std::memset(s.bits.data(), 0xF0, static_cast<size_t>(pitch) * h);
    std::memset(s.bits.data() + static_cast<size_t>(pitch) * h, 0x3C, static_cast<size_t>(pitch) * h);
    return s;
}

constexpr uint32_t Reg(uint32_t byteOffset) { return byteOffset / 4; }

class Pointer : public DisplayDriverTest {
protected:
    void SetUp() override {
        DisplayDriverTest::SetUp();
        if (rotationCode_) ChangeMiniportInfo([this](kvl::MiniportInfo& info) { info.rotationAngle = rotationCode_; });
        ASSERT_NO_FATAL_FAILURE(BringUp());
        board_ = platform::board::CurrentBoard();
        ASSERT_NE(board_, nullptr);
        ASSERT_NE(Pdev()->pShared, nullptr);
        ASSERT_NE(Pdev()->pInstanceWord, nullptr);
        ASSERT_FALSE(Pdev()->flCaps & kCapsDisableCursor) << "the surface enable found no cursor area";
        screen_.dhpdev = Pdev();
    }
    kvl::SharedStateRecord& Shared() { return *Pdev()->pShared; }
    uint8_t* SlotImage(uint32_t i) { return Ulong32ToPtr<uint8_t>(Shared().cursor[i].pvImage); }
    uint32_t Set(SURFOBJ* mask, SURFOBJ* colour, int32_t xHot, int32_t yHot, int32_t x, int32_t y, uint32_t fl = 0) {
        return DrvSetPointerShape(&screen_, mask, colour, nullptr, xHot, yHot, x, y, nullptr, fl);
    }
    uint32_t Peek(uint32_t byteOffset) { return board_->peekRegister(Reg(byteOffset)); }

    platform::board::Board* board_ = nullptr;
    SURFOBJ screen_{};
    uint32_t rotationCode_ = 0;  // the display's turn
};

void SetBit(uint8_t* plane, int32_t pitch, int32_t x, int32_t y) {
    plane[ptrdiff_t(y) * pitch + (x >> 3)] |= uint8_t(0x80 >> (x & 7));
}

// A 32 x 32 monochrome shape fills bytes 4-7 (AND) and 12-15 (XOR) of its
// 16-byte image rows; unclipped, the hot-spot register shows all 32 columns
// and rows, and the position is the point less the hot spot.
TEST_F(Pointer, MonochromeShapeImageAndRegisters) {
    ShapeSurface mask = MonoMask(32, 32, 0x5001);
    const uint32_t next = (Shared().lastSlot + 1) & 7;
    std::memset(SlotImage(next), 0xAA, kCursorSlotBytes);
    ASSERT_EQ(Set(&mask.so, nullptr, 3, 4, 100, 200), SPS_ACCEPT_NOEXCLUDE);
    EXPECT_EQ(Shared().lastSlot, next);
    EXPECT_EQ(Shared().shownSlot[0], next);
    const uint8_t* image = SlotImage(next);
    for (int row : {0, 31}) {
        SCOPED_TRACE(row);
        const uint8_t* r = image + 16 * row;
        const uint8_t expected[16] = {0xAA, 0xAA, 0xAA, 0xAA, 0xF0, 0xF0, 0xF0, 0xF0,
                                      0xAA, 0xAA, 0xAA, 0xAA, 0x3C, 0x3C, 0x3C, 0x3C};
        EXPECT_EQ(std::memcmp(r, expected, 16), 0);
    }
    EXPECT_EQ(image[16 * 32 + 4], 0xAA) << "row 32 is not part of the shape";
    EXPECT_EQ(Peek(0x268), (32u << 16) | 32u);
    EXPECT_EQ(Peek(0x264), 0x80000000u | (97u << 16) | 196u);
    EXPECT_EQ(Peek(0x260), Shared().cursor[next].ulGpuOffset | 0x80000000u);
    EXPECT_TRUE(Peek(0x50) & (1u << 16)) << "cursor enable";
    EXPECT_EQ((Peek(0x50) >> 20) & 7, 0u) << "monochrome mode";
}

// A pointer partly above and left of the screen: the image offset skips the
// hidden rows (16 bytes each for monochrome) and the hot-spot register
// grows by the hidden columns and rows.
TEST_F(Pointer, PointerOffTheTopLeftSkipsHiddenRows) {
    ShapeSurface mask = MonoMask(32, 32, 0x5002);
    ASSERT_EQ(Set(&mask.so, nullptr, 10, 12, 0, 0), SPS_ACCEPT_NOEXCLUDE);
    const kvl::CursorSlot& slot = Shared().cursor[Shared().shownSlot[0]];
    // dx = -10, dy = -12: 22 columns and 20 rows shown.
    EXPECT_EQ(Peek(0x260), (slot.ulGpuOffset + 12 * 16) | 0x80000000u);
    EXPECT_EQ(Peek(0x264), 0x80000000u);
    EXPECT_EQ(Peek(0x268), ((64u - 22) << 16) | (64u - 20));
}

// The same surface with the same stamp again takes its slot without
// writing an image; a new stamp takes the next slot of the ring.
TEST_F(Pointer, SameShapeReusesItsSlot) {
    ShapeSurface mask = MonoMask(32, 32, 0x5003, 7);
    ASSERT_EQ(Set(&mask.so, nullptr, 0, 0, 50, 50), SPS_ACCEPT_NOEXCLUDE);
    const uint32_t first = Shared().lastSlot;
    std::memset(SlotImage(first), 0x55, 16);
    ASSERT_EQ(Set(&mask.so, nullptr, 1, 2, 60, 60), SPS_ACCEPT_NOEXCLUDE);
    EXPECT_EQ(Shared().lastSlot, first);
    EXPECT_EQ(Shared().shownSlot[0], first);
    EXPECT_EQ(SlotImage(first)[4], 0x55) << "a reused slot is not rewritten";
    EXPECT_EQ(Shared().cursor[first].xHot, 1u);
    EXPECT_EQ(Shared().cursor[first].yHot, 2u);
    mask.so.iUniq = 8;
    ASSERT_EQ(Set(&mask.so, nullptr, 0, 0, 60, 60), SPS_ACCEPT_NOEXCLUDE);
    EXPECT_EQ(Shared().lastSlot, (first + 1) & 7);
}

// Shapes the cursor cannot show are declined: the cursor is hidden, the
// queues remember the decline, and no slot memory changes; a colour shape
// one row taller than a slot must not reach into the next one.
TEST_F(Pointer, UnshowableShapesAreDeclined) {
    ShapeSurface wideMono = MonoMask(48, 32, 0x5010);
    ShapeSurface tallMono = MonoMask(32, 65, 0x5011);
    ShapeSurface mask = MonoMask(64, 65, 0x5012);
    ShapeSurface rgb24(32, 32, BMF_24BPP, 96, 0x5013);
    ShapeSurface tall(64, 65, BMF_32BPP, 256, 0x5014);
    std::memset(tall.bits.data(), 0x77, tall.bits.size());
    struct Case {
        const char* what;
        SURFOBJ* mask;
        SURFOBJ* colour;
    } const cases[] = {
        {"48-wide monochrome", &wideMono.so, nullptr},
        {"monochrome of 65 rows", &tallMono.so, nullptr},
        {"24-bpp colour", &mask.so, &rgb24.so},
        {"64 x 65 colour", &mask.so, &tall.so},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const uint32_t next = (Shared().lastSlot + 1) & 7;
        std::vector<uint8_t> before(SlotImage(next), SlotImage(next) + 2 * kCursorSlotBytes);
        if (next == 7) before.resize(kCursorSlotBytes);  // the area ends after slot 7
        EXPECT_EQ(Set(c.mask, c.colour, 0, 0, 100, 100), SPS_DECLINE);
        EXPECT_EQ(std::memcmp(SlotImage(next), before.data(), before.size()), 0);
        EXPECT_EQ(Peek(0x264), 0x80000000u);
        EXPECT_EQ(Peek(0x268), 0x003F003Fu);
        EXPECT_TRUE(Pdev()->rqmQueues[0]->flags & kQueueShapeDeclined);
    }
}

// A colour shape: 16-bit 5:6:5 pixels widen to 8:8:8 in 256-byte rows at
// column 64 - width, and the AND mask goes into bit 31.
TEST_F(Pointer, ColourShapeImage) {
    ShapeSurface mask = MonoMask(32, 32, 0x5020);
    ShapeSurface colour(32, 32, BMF_16BPP, 64, 0x5021);
    for (size_t i = 0; i + 1 < colour.bits.size(); i += 2) {
        colour.bits[i] = 0x1F;      // blue 31
        colour.bits[i + 1] = 0xF8;  // red 31
    }
    ASSERT_EQ(Set(&mask.so, &colour.so, 0, 0, 10, 10), SPS_ACCEPT_NOEXCLUDE);
    const uint8_t* image = SlotImage(Shared().lastSlot);
    uint32_t px[8];
    std::memcpy(px, image + 256 * 5 + 4 * 32, sizeof px);
    // AND row 0xF0: the first four pixels of each byte keep the screen.
    EXPECT_EQ(px[0], 0x80FF00FFu);
    EXPECT_EQ(px[4], 0x00FF00FFu);
    EXPECT_EQ((Peek(0x50) >> 20) & 7, 1u) << "colour mode";
}

// A display turned a quarter: a shape's pixel (x, y) of an h-row shape
// shows at (h - 1 - y, x) of the slot's shape, the hot spot (x, y) becomes
// (h - 1 - y, x) and width and height exchange.
class TurnedPointer : public Pointer {
protected:
    TurnedPointer() { rotationCode_ = 1; }
};

// Four lone bits, two per plane, each land in one place of the slot image
// (16-byte rows, AND in bytes 4-7, XOR in bytes 12-15) and nowhere else.
TEST_F(TurnedPointer, MonochromeShapeTurnsWithTheDisplay) {
    ASSERT_NE(Pdev()->pvPointerAnd, nullptr);
    ASSERT_NE(Pdev()->pvPointerXor, nullptr);
    ShapeSurface mask = MonoMask(32, 32, 0x5101);
    std::fill(mask.bits.begin(), mask.bits.end(), uint8_t{0});
    uint8_t* andPlane = mask.bits.data();
    uint8_t* xorPlane = andPlane + 4 * 32;
    SetBit(andPlane, 4, 0, 0);
    SetBit(andPlane, 4, 5, 2);
    SetBit(xorPlane, 4, 31, 0);
    SetBit(xorPlane, 4, 1, 30);
    const uint32_t next = (Shared().lastSlot + 1) & 7;
    std::memset(SlotImage(next), 0, kCursorSlotBytes);
    ASSERT_EQ(Set(&mask.so, nullptr, 3, 4, 100, 200), SPS_ACCEPT_NOEXCLUDE);
    ASSERT_EQ(Shared().lastSlot, next);
    const uint8_t* image = SlotImage(next);
    struct Case {
        const char* what;
        size_t byte;
        uint8_t bit;
    } const cases[] = {
        {"AND (0, 0) at (31, 0)", 16 * 0 + 7, 0x01},
        {"AND (5, 2) at (29, 5)", 16 * 5 + 7, 0x04},
        {"XOR (31, 0) at (31, 31)", 16 * 31 + 15, 0x01},
        {"XOR (1, 30) at (1, 1)", 16 * 1 + 12, 0x40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(image[c.byte], c.bit);
    }
    int bits = 0;
    for (uint32_t i = 0; i < kCursorSlotBytes; ++i) bits += __builtin_popcount(image[i]);
    EXPECT_EQ(bits, 4);
    const kvl::CursorSlot& slot = Shared().cursor[next];
    EXPECT_EQ(slot.xHot, 27u);
    EXPECT_EQ(slot.yHot, 3u);
    EXPECT_EQ(slot.cx, 32u);
    EXPECT_EQ(slot.cy, 32u);
}

// On ARGB-only hardware a turned monochrome shape still becomes an image:
// its two turned planes are read together. A white pixel at (x, y) of the
// 32-row shape lands at (31 - y, x); AND-set pixels are transparent and the
// rest black.
TEST_F(TurnedPointer, MonochromeShapeOnArgbOnlyHardware) {
    Pdev()->ulMemoryConfig |= kInfoArgbCursorOnly;
    ShapeSurface mask = MonoMask(32, 32, 0x5103);
    uint8_t* andPlane = mask.bits.data();
    uint8_t* xorPlane = andPlane + 4 * 32;
    std::fill(andPlane, andPlane + 4 * 32, uint8_t{0xFF});
    std::fill(xorPlane, xorPlane + 4 * 32, uint8_t{0});
    andPlane[4 * 2 + 0] &= uint8_t(~0x20);  // (2, 2) black: AND 0, XOR 0
    andPlane[4 * 5 + 1] &= uint8_t(~0x80);  // (8, 5) white: AND 0, XOR 1
    SetBit(xorPlane, 4, 8, 5);
    ASSERT_EQ(Set(&mask.so, nullptr, 0, 0, 100, 200), SPS_ACCEPT_NOEXCLUDE);
    const auto* image = reinterpret_cast<const uint32_t*>(SlotImage(Shared().lastSlot));
    const auto at = [&](int32_t x, int32_t y) { return image[64 * y + 32 + x]; };
    EXPECT_EQ(at(29, 2), 0xFF000000u);
    EXPECT_EQ(at(26, 8), 0xFFFFFFFFu);
    int opaque = 0;
    for (int32_t y = 0; y < 32; ++y)
        for (int32_t x = 0; x < 32; ++x) opaque += at(x, y) != 0;
    EXPECT_EQ(opaque, 2);
}

// An 8 x 4 colour shape becomes 4 x 8 at column 64 - 4 of the 256-byte
// rows, each pixel carrying its own AND bit (bit 31) along.
TEST_F(TurnedPointer, ColourShapeTurnsWithTheDisplay) {
    ASSERT_NE(Pdev()->pvPointerColour, nullptr);
    ShapeSurface mask = MonoMask(8, 4, 0x5110);
    std::fill(mask.bits.begin(), mask.bits.end(), uint8_t{0});
    SetBit(mask.bits.data(), 4, 7, 0);
    ShapeSurface colour(8, 4, BMF_32BPP, 32, 0x5111);
    for (uint32_t y = 0; y < 4; ++y)
        for (uint32_t x = 0; x < 8; ++x) {
            const uint32_t v = 0x00AA0000u | (y << 8) | x;
            std::memcpy(colour.bits.data() + 32 * y + 4 * x, &v, 4);
        }
    ASSERT_EQ(Set(&mask.so, &colour.so, 6, 1, 100, 100), SPS_ACCEPT_NOEXCLUDE);
    const uint32_t index = Shared().lastSlot;
    const uint8_t* image = SlotImage(index);
    struct Case {
        const char* what;
        int32_t row, column;
        uint32_t pixel;
    } const cases[] = {
        {"(0, 0) at (3, 0)", 0, 63, 0x00AA0000u},
        {"(7, 0) under a set AND bit at (3, 7)", 7, 63, 0x80AA0007u},
        {"(2, 3) at (0, 2)", 2, 60, 0x00AA0302u},
        {"(5, 1) at (2, 5)", 5, 62, 0x00AA0105u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        uint32_t px;
        std::memcpy(&px, image + 256 * c.row + 4 * c.column, 4);
        EXPECT_EQ(px, c.pixel);
    }
    const kvl::CursorSlot& slot = Shared().cursor[index];
    EXPECT_EQ(slot.xHot, 2u);
    EXPECT_EQ(slot.yHot, 6u);
    EXPECT_EQ(slot.cx, 4u);
    EXPECT_EQ(slot.cy, 8u);
}

// On hardware that takes only ARGB images, a shape that would invert the
// screen has no image: the inverting monochrome pixel and a colour pixel
// under a set AND bit are declined.
TEST_F(Pointer, ArgbOnlyHardwareDeclinesInvertingShapes) {
    Pdev()->ulMemoryConfig |= kInfoArgbCursorOnly;
    ShapeSurface inverting = MonoMask(32, 32, 0x5030);  // AND 0xF0 over XOR 0x3C: bits 2-3 invert
    EXPECT_EQ(Set(&inverting.so, nullptr, 0, 0, 10, 10), SPS_DECLINE);
    ShapeSurface clean = MonoMask(32, 32, 0x5031);
    std::memset(clean.bits.data() + 4 * 32, 0x0C, 4 * 32);  // XOR only where AND is 0
    EXPECT_EQ(Set(&clean.so, nullptr, 0, 0, 10, 10), SPS_ACCEPT_NOEXCLUDE);
    uint32_t px[8];
    std::memcpy(px, SlotImage(Shared().lastSlot) + 4 * 32, sizeof px);
    EXPECT_EQ(px[0], 0u);            // AND 1, XOR 0: transparent
    EXPECT_EQ(px[4], 0xFFFFFFFFu);   // AND 0, XOR 1: white
    EXPECT_EQ(px[5], 0xFFFFFFFFu);
    EXPECT_EQ(px[6], 0xFF000000u);   // AND 0, XOR 0: black
    ShapeSurface colour(32, 32, BMF_32BPP, 128, 0x5032);
    std::memset(colour.bits.data(), 0x40, colour.bits.size());
    ShapeSurface mask = MonoMask(32, 32, 0x5033);
    EXPECT_EQ(Set(&mask.so, &colour.so, 0, 0, 10, 10), SPS_DECLINE);
}

// x = -1 hides the cursor on both controllers the PDEV drives, without a
// request to the miniport.
TEST_F(Pointer, MoveToNegativeXHidesBothControllers) {
    *Pdev()->pInstanceWord = 0x3;
    board_->pokeRegister(Reg(0x264), 0x1234);
    board_->pokeRegister(Reg(0x364), 0x1234);
    const size_t before = eng::IoctlLog().size();
    DrvMovePointer(&screen_, -1, 10, nullptr);
    for (uint32_t base : {0x200u, 0x300u}) {
        SCOPED_TRACE(base);
        EXPECT_EQ(Peek(base + 0x64), 0x80000000u);
        EXPECT_EQ(Peek(base + 0x68), 0x003F003Fu);
    }
    EXPECT_EQ(eng::IoctlLog().size(), before);
    EXPECT_EQ(Shared().sharedFlags & (kSharedHidden1 | kSharedHidden2), kSharedHidden1 | kSharedHidden2);
}

// A controller whose status never shows a vertical blank still gets its
// cursor switched on and off, after a bounded wait.
TEST_F(Pointer, CursorSwitchesWithoutAVerticalBlank) {
    board_->forceBits(Reg(0x5C), 0x1, 0);
    const auto started = std::chrono::steady_clock::now();
    vShowCursor(Pdev(), false, true);
    EXPECT_FALSE(Peek(0x50) & (1u << 16));
    vShowCursor(Pdev(), true, true);
    EXPECT_TRUE(Peek(0x50) & (1u << 16));
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
}

// Switching controller 2 on without a reset puts its cursor where
// controller 1's stands. In double scan controller 1's register holds y
// doubled (bits 1-11), and controller 2's doubles it once, not twice.
TEST_F(Pointer, SecondControllerTakesUpTheFirstOnesPosition) {
    ShapeSurface mask = MonoMask(32, 32, 0x5101);
    *Pdev()->pInstanceWord = 0x1;
    ASSERT_EQ(Set(&mask.so, nullptr, 0, 0, 10, 10), SPS_ACCEPT_NOEXCLUDE);
    *Pdev()->pInstanceWord = 0x3;
    Pdev()->flStatus &= ~kStatusSpanned;
    Pdev()->rclView[1] = RECT{0, 0, static_cast<LONG>(Pdev()->cxScreen), static_cast<LONG>(Pdev()->cyScreen)};
    ASSERT_GE(Pdev()->cyScreen, 200u);
    struct Case {
        const char* what;
        bool doubleScan;
        uint32_t first;   // controller 1's position register
        uint32_t second;  // controller 2's, expected
    } const cases[] = {
        {"single scan", false, 0x80000000u | (150u << 16) | 101u, 0x80000000u | (150u << 16) | 101u},
        {"single scan, y above 12 bits", false, 0x80000000u | (150u << 16) | 0x1065u,
         0x80000000u | (150u << 16) | 101u},
        {"double scan", true, 0x80000000u | (150u << 16) | 201u, 0x80000000u | (150u << 16) | 200u},
        {"double scan, y above 12 bits", true, 0x80000000u | (150u << 16) | 0x10C8u,
         0x80000000u | (150u << 16) | 200u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Pdev()->rqmQueues[0]->flags &= ~rqm::kQueueSecondCursorOn;
        Shared().sharedFlags &= ~0x4u;
        const uint32_t scan = c.doubleScan ? 1u : 0u;
        board_->pokeRegister(Reg(0x50), (Peek(0x50) & ~1u) | scan);
        board_->pokeRegister(Reg(0x3F8), (Peek(0x3F8) & ~((1u << 25) | 1u)) | scan);
        board_->pokeRegister(Reg(0x264), c.first);
        board_->pokeRegister(Reg(0x364), 0x80000000u);
        vShowCursor(Pdev(), true, false);
        EXPECT_EQ(Peek(0x364), c.second);
        EXPECT_TRUE(Peek(0x3F8) & (1u << 16)) << "cursor enable";
        EXPECT_TRUE(Pdev()->rqmQueues[0]->flags & rqm::kQueueSecondCursorOn);
    }
}

// The rotations of the hot spot: quarter turns exchange the size.
TEST(PointerRotation, HotSpotFollowsTheTurn) {
    struct Case {
        uint32_t code;
        int32_t xHot, yHot, w, h;
    } const cases[] = {
        {0, 3, 5, 32, 16}, {1, 10, 3, 16, 32}, {2, 28, 10, 32, 16}, {3, 5, 28, 16, 32}, {4, 3, 5, 32, 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        int32_t x = 3, y = 5, w = 32, h = 16;
        vRotateHotSpot(c.code, &x, &y, &w, &h);
        EXPECT_EQ(x, c.xHot);
        EXPECT_EQ(y, c.yHot);
        EXPECT_EQ(w, c.w);
        EXPECT_EQ(h, c.h);
    }
}

// Panning keeps the view's size and moves it in steps of 8 pixels so that
// it holds the point, within the bounds.
TEST(PointerPanning, ViewFollowsThePointWithinBounds) {
    const RECT desktop{0, 0, 1600, 1200};
    struct Case {
        const char* what;
        POINTL p;
        RECT expected;
    } const cases[] = {
        {"inside", {500, 400}, {400, 300, 1200, 900}},
        {"left", {203, 400}, {200, 300, 1000, 900}},
        {"right and down", {1301, 1000}, {504, 400, 1304, 1000}},
        {"past the bounds", {5000, -50}, {800, 0, 1600, 600}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RECT view{400, 300, 1200, 900};
        vClampPanView(&view, &desktop, nullptr, c.p);
        EXPECT_EQ(view.left, c.expected.left);
        EXPECT_EQ(view.top, c.expected.top);
        EXPECT_EQ(view.right, c.expected.right);
        EXPECT_EQ(view.bottom, c.expected.bottom);
    }
}

// Bounds narrower than one 8-pixel step give crossed limits: the upper
// limit (the bounds' edge rounded down) is where the point lands.
TEST(PointerPanning, NarrowBoundsTakeTheUpperLimit) {
    struct Case {
        const char* what;
        RECT bounds;
        POINTL p;
        RECT expected;
    } const cases[] = {
        {"inside one step", {3, 3, 6, 6}, {500, 400}, {0, 0, 800, 600}},
        {"across no step", {10, 10, 14, 14}, {2, 2}, {8, 8, 808, 608}},
        {"empty", {20, 20, 20, 20}, {900, 900}, {16, 16, 816, 616}},
    };
    const RECT desktop{0, 0, 1600, 1200};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RECT view{400, 300, 1200, 900};
        vClampPanView(&view, &desktop, &c.bounds, c.p);
        EXPECT_EQ(view.left, c.expected.left);
        EXPECT_EQ(view.top, c.expected.top);
        EXPECT_EQ(view.right, c.expected.right);
        EXPECT_EQ(view.bottom, c.expected.bottom);
    }
}

// Panning to (1000, 700) moves an 800 x 600 view at (0, 0) inside the
// 1280 x 1024 desktop to (200, 104): the controller scans out from the
// view's first pixel, 104 rows and 200 pixels of 4 bytes past the base.
// The base is the primary's, unless the DirectDraw side is on (0x200) and
// the display-state refresh has not marked the whole view (0x8): then the
// controller's own base word.
TEST_F(Pointer, PanningScansOutFromTheViewOverItsBase) {
    const auto* b = static_cast<const OffscreenBlock*>(Pdev()->primary->storage);
    constexpr uint32_t kOwnBase = 0x00A00000;
    struct Case {
        const char* what;
        uint32_t status;
        bool ownBase;
    } const cases[] = {
        {"primary", 0, false},
        {"DirectDraw pages", 0x200, true},
        {"DirectDraw pages, whole view", 0x208, false},
        {"whole view only", 0x8, false},
    };
    const uint32_t status = Pdev()->flStatus;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Pdev()->flStatus = (status & ~0x208u) | 0x80 | c.status;
        Pdev()->ulScanoutBase[0] = kOwnBase;
        Pdev()->rclView[0] = {0, 0, 800, 600};
        Pdev()->rclView2[0] = {0, 0, 1280, 1024};
        vPanToPointer(Pdev(), 1000, 700, 0);
        EXPECT_EQ(Pdev()->rclView[0].left, 200);
        EXPECT_EQ(Pdev()->rclView[0].top, 104);
        // A tiled desktop on family 44 scans out from the base itself; the
        // view's origin goes to the tile offset word instead.
        const bool tiledView = Pdev()->ulFamily == 44 && (Pdev()->flStatus & 0x84000);
        const uint32_t base = c.ownBase ? kOwnBase : b->regionOffset;  // the primary's display address
        const uint32_t address = tiledView ? base : base + 104 * b->pitch + 200 * 4;
        if (tiledView) {
            EXPECT_EQ(Peek(0x350) & 0x0FFF0FFF, 104u << 16 | 200u);
        }
        EXPECT_EQ(Peek(0x224), address | 0x80000000u);
        EXPECT_EQ(Pdev()->ulScanout[0], address);
    }
    Pdev()->flStatus = status;
    Pdev()->ulScanoutBase[0] = 0;
}

// The desktop's cursor calls reach the hooks: a 32 x 32 cursor lands in a
// slot and follows SetCursorPos; a 48-wide one is declined and the engine
// draws it over the screen, putting the pixels back when it moves.
TEST_F(Pointer, DesktopCursorReachesTheHooks) {
    std::vector<uint8_t> andPlane(4 * 32, 0x00), xorPlane(4 * 32, 0xFF);  // solid white
    HCURSOR arrow = CreateCursor(0, 0, 0, 32, 32, andPlane.data(), xorPlane.data());
    ASSERT_NE(arrow, 0u);
    SetCursorPos(300, 200);
    SetCursor(arrow);
    EXPECT_FALSE(eng::EngineDrawsPointer(0));
    EXPECT_EQ(Peek(0x264), 0x80000000u | 300u << 16 | 200u);
    SetCursorPos(310, 220);
    EXPECT_EQ(Peek(0x264), 0x80000000u | 310u << 16 | 220u);

    std::vector<uint8_t> wideAnd(6 * 32, 0x00), wideXor(6 * 32, 0xFF);
    HCURSOR wide = CreateCursor(0, 0, 0, 48, 32, wideAnd.data(), wideXor.data());
    ASSERT_NE(wide, 0u);
    const uint32_t under = PrimaryPixel(320, 230);
    SetCursor(wide);
    EXPECT_TRUE(eng::EngineDrawsPointer(0));
    EXPECT_EQ(Peek(0x264), 0x80000000u) << "the hardware cursor is hidden";
    EXPECT_EQ(PrimaryPixel(320, 230) & 0xFFFFFF, 0xFFFFFFu);
    SetCursorPos(600, 500);
    EXPECT_EQ(PrimaryPixel(320, 230), under);
    EXPECT_EQ(PrimaryPixel(601, 501) & 0xFFFFFF, 0xFFFFFFu);
    SetCursor(0);
    DestroyCursor(arrow);
    DestroyCursor(wide);
}

using Palette = DisplayDriverTest;

// The request holds 256 entries: a range past them is refused without a
// request; one that ends at 255 goes out with the count, first entry and
// the flags byte of each entry cleared.
TEST_F(Palette, SetPaletteRangeAndRequest) {
    ASSERT_NO_FATAL_FAILURE(BringUp());
    std::vector<uint32_t> colours(256);
    for (uint32_t i = 0; i < 256; ++i) colours[i] = 0xAB000000u | i * 0x010203u;
    HENGPALETTE h = EngCreatePalette(PAL_INDEXED, 256, colours.data(), 0, 0, 0);
    ASSERT_NE(h, 0u);
    PALOBJ palo{h};
    struct Case {
        uint32_t start, count;
        int32_t result;
    } const cases[] = {{250, 10, FALSE}, {256, 1, FALSE}, {0xFFFFFFF0u, 0x20, FALSE}, {246, 10, TRUE}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.start);
        const size_t before = eng::IoctlCount(kvl::IOCTL_VIDEO_SET_COLOR_REGISTERS);
        EXPECT_EQ(DrvSetPalette(Pdev(), &palo, 0, c.start, c.count), c.result);
        EXPECT_EQ(eng::IoctlCount(kvl::IOCTL_VIDEO_SET_COLOR_REGISTERS), before + (c.result ? 1 : 0));
    }
    const auto sent = Sent(kvl::IOCTL_VIDEO_SET_COLOR_REGISTERS);
    ASSERT_FALSE(sent.empty());
    const auto& last = sent.back();
    ASSERT_EQ(last.inputSize, 1032u);
    uint32_t words[3];
    std::memcpy(words, last.input.data(), sizeof words);
    EXPECT_EQ(words[0], 10u | 246u << 16);
    EXPECT_EQ(words[1], 246u * 0x010203u & 0xFFFFFF);
    EXPECT_EQ(words[2], 247u * 0x010203u & 0xFFFFFF);
    EngDeletePalette(h);
}

}  // namespace
}  // namespace hlxq::testing
