// Bandwidth figures and display FIFO critical points of the controller
// object, and the fixed-point arithmetic under them.
#include "miniport/tests/hcu_object_fixture.h"

namespace hlxqm::testing {
namespace {

namespace pb = platform::board;

TEST(HcuFixedTest, MultiplyDivideCeiling) {
    struct DivCase {
        HcuFixed a, b, quotient;
    };
    const DivCase divs[] = {
        {{1, 0}, {3, 0}, {0, 85}},    // 256 / 3 = 85.33
        {{2, 0}, {3, 0}, {0, 171}},   // 170.67 rounds up
        {{7, 0}, {2, 0}, {3, 128}},
        {{0, 128}, {0, 64}, {2, 0}},  // parts against parts
        {{1, 0}, {0, 3}, {85, 85}},   // 256 / 3 whole, remainder 1 of 3 -> 85.33 parts
    };
    for (const DivCase& k : divs) {
        HcuFixed out{99, 99};
        EXPECT_TRUE(HcuFixedDiv(k.a, k.b, &out));
        EXPECT_EQ(out.whole, k.quotient.whole) << k.a.whole << "/" << k.b.whole;
        EXPECT_EQ(out.parts, k.quotient.parts) << k.a.whole << "/" << k.b.whole;
    }
    // Nothing happens for a zero divisor or a whole part the scaled form cannot hold.
    using Operands = std::pair<HcuFixed, HcuFixed>;
    for (auto [a, b] : {Operands{{5, 0}, {0, 0}}, Operands{{0x1000000, 0}, {2, 0}}, Operands{{2, 0}, {0x1000000, 0}}}) {
        HcuFixed out{99, 99};
        EXPECT_FALSE(HcuFixedDiv(a, b, &out));
        EXPECT_EQ(out.whole, 99u);
        EXPECT_EQ(out.parts, 99u);
    }
    struct MulCase {
        HcuFixed a, b, product;
    };
    const MulCase muls[] = {
        {{2, 128}, {2, 128}, {6, 64}},    // 2.5 x 2.5
        {{0, 128}, {0, 128}, {0, 64}},    // 0.25
        {{0, 1}, {0, 128}, {0, 1}},       // 1/512 rounds up on bit 7 of the low product
        {{3, 0}, {0, 255}, {2, 253}},     // the cross term carries into the whole part
        {{100, 0}, {0, 192}, {75, 0}},
    };
    for (const MulCase& k : muls) {
        HcuFixed p = HcuFixedMul(k.a, k.b);
        EXPECT_EQ(p.whole, k.product.whole) << k.a.whole << "." << k.a.parts << " x " << k.b.whole << "." << k.b.parts;
        EXPECT_EQ(p.parts, k.product.parts) << k.a.whole << "." << k.a.parts << " x " << k.b.whole << "." << k.b.parts;
    }
    EXPECT_EQ(HcuFixedCeiling({3, 1}).whole, 4u);
    EXPECT_EQ(HcuFixedCeiling({3, 1}).parts, 0u);
    EXPECT_EQ(HcuFixedCeiling({3, 0}).whole, 3u);
}

class HcuBandwidthTest : public HcuObjectTest {
protected:
    void Start(uint32_t familyCode = family::MT61, const pb::BoardConfig& config = DefaultBoard()) {
        EnableObject(config, familyCode, 128);
    }
};

TEST_F(HcuBandwidthTest, TotalBandwidthByBusAndRate) {
    Start();
    // MT61's memory is double-rate: 18300 x 32 x 0.8 / 100 = 4684.8.
    HcuFixed f = hooks_->totalBandwidth(&context_, 18300);
    EXPECT_EQ(f.whole, 4684u);
    EXPECT_EQ(f.parts, 205u);
    // At enable the figure is the BIOS default memory clock's (MT61 does not
    // read the PLL back): 27500 x 32 x 0.8 / 100 = 7040.
    EXPECT_EQ(object_.AvailableBandwidth.whole, 7040u);
    EXPECT_EQ(object_.AvailableBandwidthAlt.whole, 7040u);
    // Single-rate on a 32-bit bus: 18300 x 4 x 0.8 / 100 = 585.6.
    context_.ChipFlags &= ~0x2u;
    context_.ChipCaps &= ~0x40000u;
    context_.adapter.memoryBusWidth = 32;
    f = hooks_->totalBandwidth(&context_, 18300);
    EXPECT_EQ(f.whole, 585u);
    EXPECT_EQ(f.parts, 154u);
    // Bit 30 of the memory configuration register makes it double-rate again.
    board_->pokeRegister(0x158 / 4, 1u << 30);
    EXPECT_EQ(hooks_->totalBandwidth(&context_, 18300).whole, 1171u);
}

TEST_F(HcuBandwidthTest, DisplayBandwidthFromTheRunningClock) {
    Start();
    ASSERT_NE(object_.GetDisplayBandwidth, nullptr);
    const VslModeRecord mode{0, 640, 480, 32, 60};
    // The first CRTC off: both terms 0.
    HcuFixed out{9, 9};
    ASSERT_EQ(object_.GetDisplayBandwidth(&context_, 0, &mode, &out), 1u);
    EXPECT_EQ(out.whole, 0u);
    EXPECT_EQ(out.parts, 0u);
    // fb 100, post 2, rd 10: p = 2700 x 100 / 20 = 13500; h = 99 + 1.
    // 13500 / 100 x 32 x 640 / 64 / 100 + 13500 / 100 x 32 / 100 = 432 + 43.2.
    board_->pokeRegister(0x050 / 4, 1u << 25);
    board_->pokeRegister(0x200 / 4, 99);
    board_->setPll(0x07, 100 | 1u << 16);
    board_->setPll(0x03, 10);
    ASSERT_EQ(object_.GetDisplayBandwidth(&context_, 0, &mode, &out), 1u);
    EXPECT_EQ(out.whole, 475u);
    EXPECT_EQ(out.parts, 51u);
    ASSERT_EQ(object_.GetOverlayBandwidth(&context_, 0, &mode, &out), 1u);
    EXPECT_EQ(out.whole, 27u);
    EXPECT_EQ(out.parts, 0u);
}

TEST_F(HcuBandwidthTest, ModeBandwidthFromTheCallersTiming) {
    Start();
    // 1280 x 1024 at 60: total 1688, clock 10800. d = 159, t = 210 characters;
    // ((159 x 32 / 64 x 8 + 36) / 210 x 10800) / 100 = 345.6 on a two-CRTC chip.
    const VslModeRecord mode{0, 1280, 1024, 32, 60};
    VslCrtcTiming t{};
    t.hTotal = 1688;
    t.hActive = 1280;
    t.pixelClock = 10800;
    HcuFixed out{};
    ASSERT_EQ(hooks_->getModeBandwidth(&context_, &mode, &t, &out), 1u);
    EXPECT_EQ(out.whole, 345u);
    EXPECT_EQ(out.parts, 154u);
    const VslModeRecord empty{0, 0, 1024, 32, 60};
    out = {9, 9};
    EXPECT_EQ(hooks_->getModeBandwidth(&context_, &empty, &t, &out), 0u);
    EXPECT_EQ(out.whole, 9u);
}

TEST_F(HcuBandwidthTest, SingleCrtcCriticalPointAbove120IsZero) {
    Start(family::LT40);
    context_.testEnvironment = 1;  // the BIOS default memory clock
    // Timing registers 0: tRP = tRCD = tRAS = 1, CL 0; single-rate, not a 64-bit bus.
    // sclk 300, mclk 275, s 300: X = 50/275 + 4/300, Z = 16/275, P = X + 8/300 + Z
    // = (47 + 3 + 7 + 15) / 256 against Q = 57/300 + 8/300 + 16/300: M = 72/256.
    struct Case {
        uint32_t pixelClock;
        uint32_t written;
    };
    // critical = int(M x pclk / 4) + 1 at 32 bpp.
    const Case cases[] = {{170000, 120}, {171200, 0}};
    for (const Case& k : cases) {
        hooks_->programDisplayFifo(&context_, k.pixelClock, 32);
        EXPECT_EQ(board_->peekRegister(0x2F0 / 4), 0x20007F7Fu | k.written << 16) << k.pixelClock;
    }
    // "HCURULE_HIGHDISPRI" moves the point to the low bits, three higher.
    context_.rules |= 0x8;
    hooks_->programDisplayFifo(&context_, 170000, 32);
    EXPECT_EQ(board_->peekRegister(0x2F0 / 4), 0x20007F00u | 123u);
}

TEST_F(HcuBandwidthTest, TwoCrtcCriticalPoints) {
    Start();
    // MT61 on its BIOS clocks: sclk 300, mclk 275. Timing 0x3202: tA 3, tB 3,
    // tC 4 + 6; CL 3 + 1 from the mode register; no engine load: t = 300 - 50/3.
    board_->pokeRegister(0x144 / 4, 0x3202);
    board_->pokeRegister(0x158 / 4, 3u << 20);
    // Both CRTCs at 32 bpp and 2700 x 80 / (10 x 2) = 10800.
    for (uint32_t general : {0x050u / 4, 0x3F8u / 4}) board_->pokeRegister(general, 1u << 25 | 6u << 8);
    board_->setPll(0x03, 10u << 18);
    board_->setPll(0x07, 80 | 1u << 16);
    board_->setPll(0x2B, 10);
    board_->setPll(0x2C, 80 | 1u << 16);
    context_.crtc[0].displayTypes = dtype::kCrt;  // the second drives none: u = 150
    // V = 82/275 + 4/t, C = 38/275, F = 13/275: I = 0.524; K = 150/t + 8/300
    // + 16/t + 2/t = 0.620 = M. C1 = ceil(M x 108/4) = 17. R = min(2 x 128 x
    // 275 / 128, 300) - 27 = 273; C2 = ceil((2M + 17/273) x 27) = 36.
    hooks_->programDisplayFifo2(&context_);
    EXPECT_EQ(board_->peekRegister(0x2F0 / 4), 0x30000000u | 17u << 16);  // bit 29, bit 28 from ChipFlags bit 1
    EXPECT_EQ(board_->peekRegister(0x3F0 / 4), 0x30000000u | 36u << 16);
    // "HCURULE_HIGHDISPRI" clears both points.
    context_.rules |= 0x8;
    hooks_->programDisplayFifo2(&context_);
    EXPECT_EQ(board_->peekRegister(0x2F0 / 4), 0x30000000u);
    EXPECT_EQ(board_->peekRegister(0x3F0 / 4), 0x30000000u);
    // Above the MT61 limit of 128: 0. Five times the clock: C1 = ceil(M x 135) = 84,
    // still in; eight times: ceil(M x 216) = 134, out.
    context_.rules &= ~0x8u;
    board_->pokeRegister(0x3F8 / 4, 0);
    board_->setPll(0x07, 640 | 1u << 16);
    hooks_->programDisplayFifo2(&context_);
    EXPECT_EQ((board_->peekRegister(0x2F0 / 4) >> 16) & 0x7F, 0u);
    board_->setPll(0x07, 400 | 1u << 16);
    hooks_->programDisplayFifo2(&context_);
    EXPECT_EQ((board_->peekRegister(0x2F0 / 4) >> 16) & 0x7F, 84u);
}

TEST_F(HcuBandwidthTest, SecondCrtcWhenTheFirstTakesTheWholeRate) {
    Start();
    // The memory timings and CRTC 1 of TwoCrtcCriticalPoints: M = 0.620, r2 = 27.
    board_->pokeRegister(0x144 / 4, 0x3202);
    board_->pokeRegister(0x158 / 4, 3u << 20);
    for (uint32_t general : {0x050u / 4, 0x3F8u / 4}) board_->pokeRegister(general, 1u << 25 | 6u << 8);
    board_->setPll(0x2B, 10);
    board_->setPll(0x2C, 80 | 1u << 16);
    context_.crtc[0].displayTypes = dtype::kCrt;
    context_.ChipCaps &= ~(1u << 30);
    // A 32-bit bus: R = 2 x 32 x 275 / 128 = 137.5. CRTC 0 at 2700 x 550 / 27
    // = 55000 and 32 bpp: r1 = 550 / 4 = 137.5, so R - r1 = 0 and C1 / R is no
    // divide: the slack term stays 0 and C2 = ceil(2M x 27) = 34 (C1 = 86 as
    // the slack would give C2 far past the limit, written as 0).
    context_.adapter.memoryBusWidth = 32;
    board_->setPll(0x03, 27u << 18);
    board_->setPll(0x07, 550);  // post-divider code 0: 1
    hooks_->programDisplayFifo2(&context_);
    EXPECT_EQ((board_->peekRegister(0x2F0 / 4) >> 16) & 0x7F, 86u);
    EXPECT_EQ((board_->peekRegister(0x3F0 / 4) >> 16) & 0x7F, 34u);
}

}  // namespace
}  // namespace hlxqm::testing
