// The PLL index/data access as the chip flags shape it, the drive bits of
// the 19186 crystal, the DFP's own VCO ceiling and the control value of a
// PLL running at half the clock.
#include <string>
#include <vector>

#include "miniport/tests/hcu_object_fixture.h"
#include "platform/board/bios_builder.h"

namespace hlxqm::testing {
namespace {

namespace pb = platform::board;

constexpr uint32_t kIndex = 0x008 / 4, kData = 0x00C / 4, kGeneral = 0x050 / 4;

class HcuPllAccessTest : public HcuObjectTest {
protected:
    // The register accesses since the last clearLog as "R2 W2 ...": R or W
    // and the dword index, only for the index, data and general-control words.
    std::string Trace() {
        std::string s;
        for (const pb::RegisterAccess& a : board_->accessLog()) {
            if (a.index != kIndex && a.index != kData && a.index != kGeneral) continue;
            if (!s.empty()) s += ' ';
            s += (a.write ? 'W' : 'R') + std::to_string(a.index);
        }
        return s;
    }
    // The value of the last read of the data register.
    uint32_t LastDataRead() {
        uint32_t v = 0xDEADBEEF;
        for (const pb::RegisterAccess& a : board_->accessLog())
            if (!a.write && a.index == kData) v = a.value;
        return v;
    }
    PllDividers Compute(uint32_t clock, uint32_t post, uint32_t types) {
        PllDividers d{};
        EXPECT_EQ(hooks_->computePixelPll(&context_, 0, clock, post, &d, types), 1u) << clock;
        return d;
    }
};

TEST_F(HcuPllAccessTest, AccessSequenceFollowsTheChipFlags) {
    struct Case {
        uint32_t flags2;
        const char* write;  // HcuWritePll's accesses
        const char* read;   // HcuReadPll's accesses
    };
    // Index select; the dummy reads of 0x050 and the data word; the old value;
    // the write with bit 7; the index cleared; the read-back after clearing it again.
    const Case cases[] = {
        {0x0000, "R2 W2 R3 W2 W3 R2 W2", "R2 W2 R3 W2"},
        {0x0001, "R2 W2 R20 R3 R3 W2 W3 R2 W2", "R2 W2 R20 R3 R3 W2"},
        {0x2000, "R2 W2 R3 W2 W3 R2 W2 R2 W2 R3", "R2 W2 R3 W2 R3"},
        {0x2001, "R2 W2 R20 R3 R3 W2 W3 R2 W2 R2 W2 R3", "R2 W2 R20 R3 R3 W2 R3"},
    };
    EnableObject(DefaultBoard(), family::MT61, 0);
    for (const Case& k : cases) {
        SCOPED_TRACE(::testing::Message() << "ChipFlags2 0x" << std::hex << k.flags2);
        context_.ChipFlags2 = k.flags2;
        board_->setPll(0x07, 0x00050064);
        board_->pokeRegister(kIndex, 0x300);  // divider select stays through an access
        board_->clearLog();
        uint32_t result = hooks_->writePll(&context_, 0x07, 0x20, ~0xFFu);
        EXPECT_EQ(Trace(), k.write);
        EXPECT_EQ(board_->pll(0x07), 0x00050020u);
        EXPECT_EQ(board_->peekRegister(kIndex) & 0x3FF, 0x300u);
        // Without the read-back the chip flags come back; with it the word read last.
        EXPECT_EQ(result, (k.flags2 & 0x2000) ? LastDataRead() : k.flags2);
        std::vector<uint32_t> indexWrites = board_->writesTo(kIndex);
        ASSERT_GE(indexWrites.size(), 2u);
        EXPECT_EQ(indexWrites[0] & 0xBF, 0x07u);  // the index, not yet writing
        EXPECT_EQ(indexWrites[1] & 0xBF, 0x87u);  // the index with the write bit

        board_->clearLog();
        EXPECT_EQ(hooks_->readPll(&context_, 0x07), 0x00050020u);  // the first read, not the read-back
        EXPECT_EQ(Trace(), k.read);
        EXPECT_EQ(board_->peekRegister(kIndex) & 0x3FF, 0x300u);
    }
}

TEST_F(HcuPllAccessTest, DriveBitsOnlyForTheCrystalThatNeedsThem) {
    struct Case {
        uint32_t familyCode;
        uint16_t crystal;  // the PLL block's +14
        uint32_t driveBits;
    };
    // IX1 carries ChipCaps bit 31; MT61 does not.
    const Case cases[] = {
        {family::IX1, 19186, 0x30000},
        {family::IX1, 2700, 0},
        {family::MT61, 19186, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(::testing::Message() << "family " << k.familyCode << " crystal " << k.crystal);
        EnableObject(pb::BoardBuilder()
                         .with([&](pb::BoardConfig& c) {
                             c.bios.lengthBlocks = 16;
                             c.bios.clock2 = k.crystal;
                         })
                         .config(),
                     k.familyCode, 0);
        ASSERT_EQ(context_.pllBlock.referenceFrequency, k.crystal);
        const PllDividers d{12, 100, 0, 2, 0xA700, 0};
        for (uint32_t crtc : {0u, 1u}) {
            uint32_t refIndex = crtc == 0 ? 0x03 : 0x2B;
            board_->setPll(refIndex, 0);
            hooks_->programPixelPll(&context_, crtc, &d);
            EXPECT_EQ(board_->pll(refIndex) & 0x30000, k.driveBits) << "crtc " << crtc;
            EXPECT_EQ(board_->pll(refIndex) & 0x8000, 0u) << "crtc " << crtc;
        }
        vp::Unload();
    }
}

TEST_F(HcuPllAccessTest, DfpVcoCeilingFromTheOption) {
    struct Case {
        uint32_t option;  // 0: not set
        uint32_t types;
        uint32_t post;
    };
    // BIOS VCO range 12500-35000; clock 8000. The CRT and an unset or too-low
    // option keep 35000: 8000 x 4 = 32000 fits, x 6 does not. 70000 lets x 8 in;
    // 12501 (just above the minimum) only x 1.
    const Case cases[] = {
        {0, dtype::kDfp, 4},         {70000, dtype::kCrt, 4}, {70000, dtype::kDfp, 8},
        {12500, dtype::kDfp, 4},     {12501, dtype::kDfp, 1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(::testing::Message() << "option " << k.option << " types 0x" << std::hex << k.types);
        EnableObject(DefaultBoard(), family::MT61, 0);
        if (k.option) {
            SetDword("HCUOPTION_MaxTmdsPllOutFreq", k.option);
            Reenable(family::MT61);
        }
        EXPECT_EQ(Compute(8000, 0, k.types).postDivider, k.post);
        vp::Unload();
    }
}

TEST_F(HcuPllAccessTest, ShortPostListForTheDfpxUnlessTheBranchBitIsSet) {
    struct Case {
        uint32_t chipFlags, types, branch;  // branch: register 0x288
        uint32_t post;
    };
    // maxVco 3 x 8000 = 24000: the full list stops at 3, the short one (no 3) at 2.
    const Case kCases[] = {
        {0x400, dtype::kDfpx, 0, 2},
        {0x400, dtype::kDfpx, 1u << 27, 3},
        {0x400, dtype::kDfp, 0, 3},
        {0, dtype::kDfpx, 0, 3},
    };
    EnableObject(DefaultBoard(), family::MT61, 0);
    context_.pllBlock.maxVco = 24000;
    for (const Case& k : kCases) {
        SCOPED_TRACE(::testing::Message() << std::hex << k.chipFlags << " " << k.types << " " << k.branch);
        context_.ChipFlags = (context_.ChipFlags & ~0x400u) | k.chipFlags;
        board_->pokeRegister(0x288 / 4, k.branch);
        EXPECT_EQ(Compute(8000, 0, k.types).postDivider, k.post);
    }
}

TEST_F(HcuPllAccessTest, FixedPanelDividerTakesTheLegacyRule) {
    EnableObject(DefaultBoard(), family::MT61, 0);
    // A version-10 block, but an LCD whose panel fixes the reference divider 6.
    context_.lcdPanelFlags = 0x80;
    context_.lcdReferenceDivider = 6;
    // Post: 12500 / 12 = 1041 < 6500; the first of 12, 8, 6, 4, 3, 2 with
    // 12500 <= 6500 x post <= 35000 is 4 (26000). fb = rdiv(6 x 6500 x 4 x 1000, 2700) / 1000 = 57.
    PllDividers d = Compute(6500, 0, dtype::kLcd);
    EXPECT_EQ(d.referenceDivider, 6u);
    EXPECT_EQ(d.postDivider, 4u);
    EXPECT_EQ(d.feedbackDivider, 57u);
    EXPECT_EQ(d.fraction, 0u);
    // The same clock on the CRT searches as usual: its reference divider is not the panel's.
    context_.pllBlock.minComparison = context_.pllBlock.maxComparison = 2700 / 9;
    EXPECT_EQ(Compute(6500, 0, dtype::kCrt).referenceDivider, 9u);
}

TEST_F(HcuPllAccessTest, PllHoldingTheDividersIsReprogrammedUnlessItRuns) {
    struct Case {
        const char* name;
        uint32_t crtc;
        uint32_t general;     // CRTC general control (0x050 / 0x3F8)
        uint32_t controlOr;   // ORed into PLL 0x02 / 0x2A
        uint32_t source;      // PLL 0x08 / 0x2D bits 0-1
        uint32_t select;      // index register bits 8-9
        uint32_t answer;
    };
    const Case kCases[] = {
        {"running", 0, 1u << 25, 0, 3, 0x300, 0},
        {"crtc off", 0, 0, 0, 3, 0x300, 1},
        {"in reset", 0, 1u << 25, 0x1, 3, 0x300, 1},
        {"second reset bit", 0, 1u << 25, 0x2, 3, 0x300, 1},
        {"from the crystal", 0, 1u << 25, 0, 0, 0x300, 1},
        {"divider select not 3", 0, 1u << 25, 0, 3, 0x100, 1},
        {"second crtc running", 1, 1u << 25, 0, 3, 0x300, 0},
        {"second crtc ignores the select", 1, 1u << 25, 0, 3, 0, 0},
        {"second crtc in reset", 1, 1u << 25, 0x2, 3, 0x300, 1},
    };
    EnableObject(DefaultBoard(), family::MT61, 0);
    const PllDividers d{12, 100, 4, 2, 0xA700, 0};
    for (const Case& k : kCases) {
        SCOPED_TRACE(k.name);
        const uint32_t general = k.crtc ? 0x3F8 / 4 : 0x050 / 4;
        const uint32_t control = k.crtc ? 0x2A : 0x02, source = k.crtc ? 0x2D : 0x08;
        board_->pokeRegister(general, 1u << 25);
        hooks_->programPixelPll(&context_, k.crtc, &d);
        board_->pokeRegister(general, k.general);
        board_->setPll(control, board_->pll(control) | k.controlOr);
        board_->setPll(source, (board_->pll(source) & ~3u) | k.source);
        board_->pokeRegister(kIndex, k.select);
        EXPECT_EQ(hooks_->isPixelPllDifferent(&context_, k.crtc, &d), k.answer);
        board_->setPll(control, board_->pll(control) & ~3u);
    }
}

TEST_F(HcuPllAccessTest, HalfClockBelowTheMinimumOutputControlsBits8To10) {
    struct Case {
        uint32_t clock, post;
        bool tvBeside;
        uint32_t flags, control;
    };
    // Minimum PLL output 12500: clock x post / 2 below it puts 1 into bits 8-10.
    const Case cases[] = {
        {12000, 2, true, kPllHalfClock, 0xA100},   // 12000 < 12500
        {12000, 3, true, kPllHalfClock, 0xA700},   // 18000
        {13000, 2, true, kPllHalfClock, 0xA700},   // 13000
        {12000, 2, false, 0, 0xA700},              // full clock: no change
        {12000, 4, true, 0, 0xA700},               // post 4 never halves
    };
    EnableObject(DefaultBoard(), family::KT51, 0);
    context_.features |= 0x80;
    context_.pllList[0] = HcuPllEntry{0xFFFFFFFF, 0xA700};
    context_.pllCount = 1;
    for (const Case& k : cases) {
        SCOPED_TRACE(::testing::Message() << k.clock << " post " << k.post << " tv " << k.tvBeside);
        context_.crtc[1].displayTypes = k.tvBeside ? dtype::kTv : 0;
        context_.crtc[1].mode = VslModeRecord{0, 1024, 768, 32, 60};
        PllDividers d = Compute(k.clock, k.post, dtype::kCrt);
        EXPECT_EQ(d.flags & kPllHalfClock, k.flags);
        EXPECT_EQ(d.control, k.control);
    }
}

}  // namespace
}  // namespace hlxqm::testing
