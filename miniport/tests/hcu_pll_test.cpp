// The controller object's PLLs: the divider choice, the programming
// sequence on the board's PLL model, the read-back, the TMDS PLL and the
// answers when the BIOS gives the PLL nothing to work with.
#include <cstring>

#include "miniport/tests/hcu_object_fixture.h"
#include "platform/board/bios_builder.h"
#include "platform/board/scanout.h"

namespace hlxqm::testing {
namespace {

namespace pb = platform::board;

class HcuPllTest : public HcuObjectTest {
protected:
    // Loads `config` and enables the object for `family` on it.
    void Start(const pb::BoardConfig& config = DefaultBoard(), uint32_t familyCode = family::MT61) {
        EnableObject(config, familyCode, 0);
    }
    // A search with the reference divider pinned to `rd` (both comparison
    // limits ref / rd) on a 1000-unit crystal: p = clock x rd x post x 100 / ref
    // then reads the clock's last two digits as the hundredths.
    void PinReferenceDivider(uint32_t rd) {
        context_.pllBlock.pixelReference = 1000;
        context_.pllBlock.minComparison = context_.pllBlock.maxComparison = 1000 / rd;
    }
    PllDividers Compute(uint32_t clock, uint32_t post = 0, uint32_t crtc = 0, uint32_t types = dtype::kCrt) {
        PllDividers d{};
        EXPECT_EQ(hooks_->computePixelPll(&context_, crtc, clock, post, &d, types), 1u) << clock;
        return d;
    }
    uint32_t Reg(uint32_t byteOffset) { return board_->peekRegister(byteOffset / 4); }

};

TEST_F(HcuPllTest, EnableReadsTheBiosPllBlock) {
    Start();
    const HcuPllBlock& b = context_.pllBlock;
    EXPECT_EQ(b.version, 10u);
    EXPECT_EQ(b.defaultMemoryClock, 27500u);
    EXPECT_EQ(b.defaultEngineClock, 30000u);
    EXPECT_EQ(b.referenceFrequency, 2700u);
    EXPECT_EQ(context_.referenceDivider, 12u);
    EXPECT_EQ(context_.maxDacFrequency, 35000u);
    EXPECT_EQ(b.pixelReference, 2700u);
    EXPECT_EQ(b.minComparison, 20u);
    EXPECT_EQ(b.maxComparison, 1350u);
    EXPECT_EQ(b.maxVco, 35000u);
    // The adapter record names no crystal: the block's serves the read-back.
    EXPECT_EQ(context_.adapter.referenceFrequency, 2700u);
}

TEST_F(HcuPllTest, PostDividerIsTheFirstTheVcoCanReach) {
    Start();
    PllDividers d = Compute(16500);
    EXPECT_EQ(d.postDivider, 2u);  // 35000 >= 16500 x 2, not x 4
    uint64_t achieved =
        2700ull * (d.fraction + d.feedbackDivider * 10ull) / (d.referenceDivider * d.postDivider * 10ull);
    EXPECT_LT((achieved > 16500 ? achieved - 16500 : 16500 - achieved) * 10000, 16500u * 25);
    // A DFPx on a chip with the short list never takes post divider 3.
    context_.ChipFlags |= 0x400;
    context_.pllBlock.maxVco = 16500 * 3;
    EXPECT_EQ(Compute(16500, 0, 0, dtype::kCrt).postDivider, 3u);
    EXPECT_EQ(Compute(16500, 0, 0, dtype::kDfpx).postDivider, 2u);
}

TEST_F(HcuPllTest, FeedbackDividerRounding) {
    struct Case {
        uint32_t clock;
        bool fractions;
        uint32_t fb, tenths;
    };
    // With rd 10, post 1 and a 1000 crystal: fb = clock / 100, rem = clock % 100.
    const Case cases[] = {
        {2049, false, 20, 0},  // rem 49 rounds down
        {2050, false, 21, 0},  // rem 50 rounds up
        {550, false, 6, 0},
        {2055, true, 20, 6},   // row 19: 0.6 is 5 away, 0.4 15
        {2050, true, 20, 4},   // 0.4 and 0.6 both 10 away: the tie goes down
        {550, true, 5, 0},     // fb 5 has only the whole number: the tie stays at 5
        {2095, true, 21, 0},   // above the largest fraction and nearer the next whole number
    };
    Start();
    PinReferenceDivider(10);
    for (const Case& k : cases) {
        context_.ChipFlags = k.fractions ? (context_.ChipFlags | 1u) : (context_.ChipFlags & ~1u);
        PllDividers d = Compute(k.clock, 1);
        EXPECT_EQ(d.referenceDivider, 10u) << k.clock;
        EXPECT_EQ(d.feedbackDivider, k.fb) << k.clock << " fractions " << k.fractions;
        EXPECT_EQ(d.fraction, k.tenths) << k.clock << " fractions " << k.fractions;
    }
    // Above the fractional limit the whole-number rule holds even with fractions.
    context_.ChipFlags |= 1u;
    context_.fracFeedbackLimit = 2000;
    EXPECT_EQ(Compute(2050, 1).feedbackDivider, 21u);
}

TEST_F(HcuPllTest, ToleranceBoundIsWholeClockUnits) {
    Start();
    context_.ChipFlags &= ~1u;
    // A 1000 crystal with comparison limits that leave rd 4 and 5.
    context_.pllBlock.pixelReference = 1000;
    context_.pllBlock.maxComparison = 250;
    context_.pllBlock.minComparison = 200;
    // 10776: the first bound is 10776 x 25 / 10000 = 26 (26.94 cut). rd 4 gives
    // fb 43 and 10750, 26 away: not inside. rd 5 gives fb 54 (rem 88) and
    // 10800, 24 away: taken.
    PllDividers d = Compute(10776, 1);
    EXPECT_EQ(d.referenceDivider, 5u);
    EXPECT_EQ(d.feedbackDivider, 54u);
}

TEST_F(HcuPllTest, NoUsableLimitsAnswerZeroAndTouchNothing) {
    struct Case {
        const char* what;
        uint8_t version;
        uint32_t minComparison, maxComparison;
        uint16_t pixelReferenceDivider;
        uint32_t maxOutput;
        uint32_t adapterReference;  // 0: the block's
    };
    const Case cases[] = {
        {"version 0, zero limits", 0, 0, 0, 0, 0, 0},
        {"version 10, zero comparison limits", 10, 0, 0, 12, 35000, 0},
        {"version 11, zero minimum comparison", 11, 0, 1350, 12, 35000, 0},
        {"version 10, range empty", 10, 2000, 1350, 12, 35000, 0},
        {"version 9, another crystal", 9, 20, 1350, 12, 35000, 2863},
    };
    for (const Case& k : cases) {
        Start(pb::BoardBuilder()
                  .with([&](pb::BoardConfig& c) {
                      c.bios.lengthBlocks = 16;
                      c.bios.pllBlockVersion = k.version;
                      c.bios.minComparison = k.minComparison;
                      c.bios.maxComparison = k.maxComparison;
                      c.bios.pixelReferenceDivider = k.pixelReferenceDivider;
                      c.bios.maxPllOutput = k.maxOutput;
                  })
                  .config());
        if (k.adapterReference) context_.adapter.referenceFrequency = k.adapterReference;
        board_->clearLog();
        PllDividers d{7, 7, 7, 7, 7, 7};
        EXPECT_EQ(hooks_->computePixelPll(&context_, 0, 16500, 0, &d, dtype::kCrt), 0u) << k.what;
        EXPECT_EQ(d.feedbackDivider, 7u) << k.what;
        EXPECT_TRUE(board_->writeLog().empty()) << k.what;
        vp::Unload();
    }
    // A zero clock has no dividers either.
    Start();
    PllDividers d{};
    EXPECT_EQ(hooks_->computePixelPll(&context_, 0, 0, 0, &d, dtype::kCrt), 0u);
}

TEST_F(HcuPllTest, LegacyRuleUsesTheBiosDivider) {
    Start(pb::BoardBuilder()
              .with([](pb::BoardConfig& c) {
                  c.bios.lengthBlocks = 16;
                  c.bios.pllBlockVersion = 0;
              })
              .config());
    // 2518: the first of 12, 8, ... with 12500 <= clock x post <= 35000 is 12;
    // fb = rdiv(12 x 2518 x 12 x 1000, 2700) / 1000 = 134.
    PllDividers d = Compute(2518);
    EXPECT_EQ(d.referenceDivider, 12u);
    EXPECT_EQ(d.postDivider, 12u);
    EXPECT_EQ(d.feedbackDivider, 134u);
    EXPECT_EQ(d.control, 0xBF00u);  // vco 2700 x 134 / 12 = 30150, above the first entry's 25000
    // 12500 / 12 = 1041 >= 1000: post 12 though 12000 is below the minimum output.
    EXPECT_EQ(Compute(1000).postDivider, 12u);
    // 40000 is held to the maximum output 35000, which only post 1 keeps in
    // range: fb = rdiv(12 x 35000 x 1000, 2700) / 1000 = 155.
    d = Compute(40000);
    EXPECT_EQ(d.postDivider, 1u);
    EXPECT_EQ(d.feedbackDivider, 155u);
}

TEST_F(HcuPllTest, Lt40RuleByCrystal) {
    struct Case {
        uint32_t reference, rd, fb;
    };
    // 2518 takes post 8 against every row's VCO range; fb = rdiv(8 x 2518 x rd x 1000, ref) / 1000.
    const Case cases[] = {{1432, 31, 436}, {2863, 63, 443}, {2950, 64, 437}, {2700, 12, 89}};
    Start(DefaultBoard(), family::LT40);
    for (const Case& k : cases) {
        context_.adapter.referenceFrequency = k.reference;
        PllDividers d{};
        ASSERT_EQ(hooks_->computeLt40Pll(&context_, 2518, 0, &d), 1u) << k.reference;
        EXPECT_EQ(d.referenceDivider, k.rd) << k.reference;
        EXPECT_EQ(d.postDivider, 8u) << k.reference;
        EXPECT_EQ(d.feedbackDivider, k.fb) << k.reference;
    }
    // A TV mode programs post divider 3 below 800 pixels, 2 from there on, fb unchanged.
    context_.adapter.referenceFrequency = 1432;
    PllDividers tv{};
    ASSERT_EQ(hooks_->computeLt40Pll(&context_, 2518, 640, &tv), 1u);
    EXPECT_EQ(tv.postDivider, 3u);
    EXPECT_EQ(tv.feedbackDivider, 436u);
    ASSERT_EQ(hooks_->computeLt40Pll(&context_, 2518, 800, &tv), 1u);
    EXPECT_EQ(tv.postDivider, 2u);
    // An unknown crystal the BIOS does not describe has no parameters.
    context_.adapter.referenceFrequency = 2000;
    EXPECT_EQ(hooks_->computeLt40Pll(&context_, 2518, 0, &tv), 0u);
}

TEST_F(HcuPllTest, ProgrammingLeavesThePllRunningTheDividers) {
    Start();
    board_->pokeRegister(0x050 / 4, 1u << 25);  // CRTC 0 on
    const PllDividers d{12, 100, 4, 2, 0xA700, 0};
    hooks_->programPixelPll(&context_, 0, &d);
    // MT61's reference-divider field sits at bit 18; post 2 is code 1;
    // fraction 0.4 is code 2, written with both enable bits.
    EXPECT_EQ((board_->pll(0x03) >> 18) & 0x3FF, 12u);
    EXPECT_EQ(board_->pll(0x03) & 0x8000, 0u);
    EXPECT_EQ(board_->pll(0x07) & 0x707FF, 100u | 1u << 16);
    EXPECT_EQ((board_->pll(0x04) >> 19) & 0x1F, 0x1Au);
    EXPECT_EQ(board_->pll(0x02) & 0x10001, 0u);  // out of reset, no update pending
    EXPECT_EQ(board_->pll(0x02) & 0xFF00, 0xA700u);
    EXPECT_EQ(board_->pll(0x08) & 3, 3u);
    EXPECT_EQ(Reg(0x008) & 0x3BF, 0x300u);  // divider select 3, index idle
    // 2700 x 100.4 / (12 x 2) = 11295 both on the board and read back.
    EXPECT_EQ(pb::ScanoutPixelClock(*board_), 11295u);
    EXPECT_EQ(hooks_->getPixelClock(&context_, 0), 11295u);
    EXPECT_EQ(hooks_->isPixelPllDifferent(&context_, 0, &d), 0u);
    PllDividers other = d;
    other.fraction = 6;
    EXPECT_EQ(hooks_->isPixelPllDifferent(&context_, 0, &other), 1u);
    other = d;
    other.postDivider = 4;
    EXPECT_EQ(hooks_->isPixelPllDifferent(&context_, 0, &other), 1u);
    // The same dividers on a PLL the clock does not come from are programmed again.
    board_->setPll(0x08, 0);
    EXPECT_EQ(hooks_->isPixelPllDifferent(&context_, 0, &d), 1u);
    board_->pokeRegister(0x050 / 4, 0);
    EXPECT_EQ(hooks_->getPixelClock(&context_, 0), 0u);
}

TEST_F(HcuPllTest, SecondCrtcUsesTheSecondPll) {
    Start();
    board_->pokeRegister(0x3F8 / 4, 1u << 25);
    const PllDividers d{6, 55, 0, 4, 0xA700, 0};
    board_->pokeRegister(0x008 / 4, 0);
    hooks_->programPixelPll(&context_, 1, &d);
    EXPECT_EQ(board_->pll(0x2B) & 0x3FF, 6u);
    EXPECT_EQ(board_->pll(0x2C) & 0x707FF, 55u | 2u << 16);  // post 4 is code 2
    EXPECT_EQ(board_->pll(0x2A) & 0x10003, 0u);
    EXPECT_EQ(board_->pll(0x2D) & 3, 3u);
    EXPECT_EQ(board_->pll(0x07), 0u);  // the first PLL untouched
    EXPECT_EQ((Reg(0x008) >> 8) & 3, 3u);  // divider select 3 for either CRTC
    EXPECT_EQ(hooks_->getPixelClock(&context_, 1), 6188u);  // 2700 x 55 / 24 = 6187.5
}

TEST_F(HcuPllTest, UpdateThatNeverCompletesDoesNotHang) {
    Start();
    board_->holdPllUpdate(true);
    board_->setPll(0x03, 0x8000);
    const PllDividers d{12, 100, 0, 2, 0xA700, 0};
    board_->clearLog();
    hooks_->programPixelPll(&context_, 0, &d);
    uint32_t dataReads = 0;
    for (const pb::RegisterAccess& a : board_->accessLog())
        if (!a.write && a.index == 3) ++dataReads;
    // Three bounded waits of 200 reads and the sequence's own few.
    EXPECT_LE(dataReads, 3u * 200 + 40);
    EXPECT_EQ(board_->pll(0x08) & 3, 3u);  // the sequence still ends on the PLL output
    EXPECT_EQ(board_->pll(0x02) & 1, 0u);
}

TEST_F(HcuPllTest, HalfClockForTheCrtcBesideATvAt1024) {
    Start(DefaultBoard(), family::KT51);
    context_.features |= 0x80;
    context_.crtc[1].displayTypes = dtype::kTv;
    context_.crtc[1].mode = VslModeRecord{0, 1024, 768, 32, 60};
    PllDividers d = Compute(16500);
    ASSERT_EQ(d.postDivider, 2u);
    EXPECT_EQ(d.flags & kPllHalfClock, kPllHalfClock);
    // The PLL runs at half the clock: twice what it makes is the clock asked for.
    uint64_t made = 2 * 2700ull * d.feedbackDivider / (d.referenceDivider * d.postDivider);
    EXPECT_LT((made > 16500 ? made - 16500 : 16500 - made) * 10000, 16500u * 25);
    // No TV at 1024 x 768 beside it: full clock.
    context_.crtc[1].mode.width = 800;
    EXPECT_EQ(Compute(16500).flags & kPllHalfClock, 0u);
}

TEST_F(HcuPllTest, OtherCrtcFollowsWhenATvAt1024ArrivesOrLeaves) {
    Start(DefaultBoard(), family::KT51);
    context_.features |= 0x80;
    board_->pokeRegister(0x050 / 4, 1u << 25);
    context_.crtc[0].displayTypes = dtype::kCrt;
    PllDividers full = Compute(16500);
    ASSERT_EQ(full.flags & kPllHalfClock, 0u);
    hooks_->programPixelPll(&context_, 0, &full);
    // The second CRTC's mode set brings the TV at 1024 x 768: CRTC 0 halves its PLL.
    context_.crtc[1].displayTypes = dtype::kTv;
    context_.crtc[1].mode = VslModeRecord{0, 1024, 768, 32, 60};
    hooks_->recheckOtherPll(&context_, 1);
    EXPECT_EQ(context_.pllDividers[0].flags & kPllHalfClock, kPllHalfClock);
    EXPECT_EQ(board_->pll(0x07) & 0x7FF, context_.pllDividers[0].feedbackDivider);
    uint32_t clock = hooks_->getPixelClock(&context_, 0);  // doubled back
    EXPECT_LT((clock > 16500 ? clock - 16500 : 16500 - clock) * 10000, 16500u * 25 * 2);
    // Nothing changed for CRTC 0 on a second look: its PLL is left alone.
    board_->clearLog();
    hooks_->recheckOtherPll(&context_, 1);
    EXPECT_TRUE(board_->writeLog().empty());
    // The TV goes: full clock again.
    context_.crtc[1].displayTypes = 0;
    context_.crtc[1].mode = VslModeRecord{};
    hooks_->recheckOtherPll(&context_, 1);
    EXPECT_EQ(context_.pllDividers[0].flags & kPllHalfClock, 0u);
}

TEST_F(HcuPllTest, TmdsPllOnlyForTheDfp) {
    Start();
    hooks_->programTmdsPll(&context_, dtype::kCrt, 16500);
    EXPECT_EQ(Reg(0x2A8), 0u);
    hooks_->programTmdsPll(&context_, dtype::kDfp, 16500);
    EXPECT_EQ(Reg(0x2A8), 0xB01D7u);  // MT61's single unbounded entry
    EXPECT_NE(Reg(0x2A4) & (1u << 28), 0u);  // coherent mode on by default
}

}  // namespace
}  // namespace hlxqm::testing
