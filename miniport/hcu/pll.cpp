// PLL access, clock read-back and the pixel PLLs (see pll.h).
#include "miniport/hcu/pll.h"

#include <cstring>
#include <iterator>

#include "include/vbios.h"
#include "miniport/core/services.h"

namespace hlxqm {

// Register access by byte offset; a context without a mapped register file
// reads 0 and writes nothing.
uint32_t HcuRegisterRead(const HcuContext* c, uint32_t byteOffset) {
    if (c->registers == nullptr) return 0;
    // Offsets are in bytes but `registers` points at 32-bit words, so the offset is divided by 4
    // and its low two bits are dropped.
    return VideoPortReadRegisterUlong(const_cast<volatile ULONG*>(c->registers + byteOffset / 4));
}
void HcuRegisterWrite(const HcuContext* c, uint32_t byteOffset, uint32_t value) {
    if (c->registers == nullptr) return;
    VideoPortWriteRegisterUlong(const_cast<volatile ULONG*>(c->registers + byteOffset / 4), value);
}

namespace {

constexpr uint32_t kRegPllIndex = 0x008, kRegPllData = 0x00C, kRegGeneralControl = 0x050,
                   kRegGeneralControl2 = 0x3F8, kRegBranchStatus = 0x288, kRegTmdsControl = 0x2A4,
                   kRegTmdsPll = 0x2A8;
// Bits 0-5 pick the PLL register and bit 7 must be set for a data write to take. `kDividerSelect`
// (bits 8-9) sits in the same index register but outside the bits the access routines clear, so
// once set it survives later PLL accesses.
constexpr uint32_t kIndexBits = 0x3F, kWriteEnable = 0x80, kDividerSelect = 0x300;
constexpr uint32_t kCrtcEnable = 1u << 25;
constexpr uint32_t kAtomicUpdate = 1u << 15;
constexpr uint32_t kDriveBits = 0x30000;
constexpr uint32_t kDriveReference = 19186;  // the crystal whose PLLs need the drive bits
// ChipFlags / ChipFlags2 / ChipCaps / HcuFeatures bits.
constexpr uint32_t kFlagFraction = 0x1, kFlagDfpxPostList = 0x400, kFlagCoherent = 0x40;
constexpr uint32_t kFlags2DummyReads = 0x1, kFlags2ReadBack = 0x2000;
// The context's `ChipFlags2` is passed unchanged as `PllAccess::flags`, so the two sets of
// constants must name the same bits.
static_assert(kFlags2DummyReads == kPllDummyReads && kFlags2ReadBack == kPllReadBack);
constexpr uint32_t kCapsDrive = 0x80000000u;
constexpr uint32_t kFeatureHalfClock = 0x80;


// Rounds to nearest, halves up: rdiv(7, 2) is (7 + 1) / 2 = 4. A zero divisor gives 0 instead of a
// fault.
uint32_t rdiv(uint64_t a, uint64_t b) { return b == 0 ? 0 : static_cast<uint32_t>((a + b / 2) / b); }

// Pixel-PLL post dividers by code, and the code of each divider.
constexpr uint32_t kPixelPost[8] = {1, 2, 4, 8, 3, 16, 6, 12};
uint32_t postCode(uint32_t post) {
    for (uint32_t code = 0; code < 8; ++code)
        if (kPixelPost[code] == post) return code;
    // A divider that is not in the table, such as 5, is programmed as code 2, divide by 4.
    return 2;
}
// Memory and engine post dividers by code; code 7 takes the other PLL's clock.
constexpr uint32_t kClockPost[8] = {1, 1, 2, 4, 8, 1, 1, 0};
// The table holds 0 for this code, so `clockFromPll` answers 0 for it; `memoryOrEngine` has to
// follow the code to the other PLL first.
constexpr uint32_t kFromOtherPll = 7;

// Fraction codes of tenths 2, 4, 6, 8.
uint32_t fractionCode(uint32_t tenths) {
    // Maps 2, 4, 6, 8 to codes 1 to 4. Other values become 0, which means no fraction.
    return tenths == 2 || tenths == 4 || tenths == 6 || tenths == 8 ? tenths / 2 : 0;
}
uint32_t fractionTenths(uint32_t code) { return code >= 1 && code <= 4 ? code * 2 : 0; }

// The PLL indexes that serve one CRTC. For the second CRTC `dividers` and `fraction` are the same
// register: the dividers use bits 0-10 and 16-18, the fraction bits 19-23, so a write to one must
// mask out only its own field.
struct CrtcPlls {
    // `generalControl` is a byte offset for `HcuRegisterRead`; the other members are PLL indexes
    // for `HcuReadPll`.
    uint32_t control, referenceDivider, dividers, fraction, source, displayClock, generalControl;
};
constexpr CrtcPlls kCrtcPlls[2] = {
    {pll::kControl, pll::kReferenceDivider, pll::kDividers, pll::kFraction, pll::kSource, pll::kDisplayClock,
     kRegGeneralControl},
    {pll::kControl2, pll::kReferenceDivider2, pll::kDividers2, pll::kDividers2, pll::kSource2, pll::kDisplayClock2,
     kRegGeneralControl2},
};

// The reference-divider field of a CRTC's PLL.
uint32_t referenceMask(const HcuContext* c, uint32_t crtc) { return crtc == 0 ? c->referenceDividerMask : 0x3FF; }
// The first CRTC's field position comes from the context; the second's is fixed at bits 0-9.
uint32_t referenceShift(const HcuContext* c, uint32_t crtc) { return crtc == 0 ? c->referenceDividerShift : 0; }

// Takes the first entry whose limit is strictly above `vco`, so the list has to run in ascending
// order for the closest one to win. A `vco` equal to an entry's limit moves on to the next entry.
// At most 8 entries are looked at, whatever the count says.
uint32_t pllControlFor(const HcuContext* c, uint64_t vco) {
    uint32_t n = c->pllCount > 8 ? 8 : c->pllCount;
    for (uint32_t i = 0; i < n; ++i)
        if (c->pllList[i].maxClock > vco) return c->pllList[i].control;
    return 0;
}

bool driveCase(const HcuContext* c) {
    return (c->ChipCaps & kCapsDrive) && c->pllBlock.referenceFrequency == kDriveReference;
}

// Reads of the atomic-update bit until it clears, at most `kUpdateWaitReads`.
void waitUpdateClear(HcuContext* c, uint32_t index) {
    // The bound keeps a bit that stays set from hanging the mode set. The caller isn't told which
    // way the wait ended.
    for (uint32_t i = 0; i < pll::kUpdateWaitReads; ++i)
        if (!(HcuReadPll(c, index) & kAtomicUpdate)) return;
}

// Memory and engine PLL share one register: the reference divider in the low byte, the memory
// feedback divider at bit 8 and the engine one at bit 16, chosen by `shift`. The clock is feedback
// x reference x 2 / (post x reference divider). With reference 2700, reference divider 12,
// feedback 40 and post 2 that is 216000 / 24 = 9000, or 90 MHz.
uint32_t clockFromPll(HcuContext* c, uint32_t code, uint32_t shift) {
    uint32_t post = kClockPost[code & 7];
    uint32_t word = HcuReadPll(c, pll::kMemoryEngine);
    uint32_t rdv = word & 0xFF, fb = (word >> shift) & 0xFF;
    if (post == 0 || rdv == 0 || fb == 0) return 0;
    return rdiv(uint64_t{fb} * c->adapter.referenceFrequency * 2, uint64_t{post} * rdv);
}

uint32_t memoryOrEngine(HcuContext* c, bool memory, PllDividers* out, bool otherAsked) {
    uint32_t code = HcuReadPll(c, memory ? pll::kMemoryControl : pll::kEngineControl) & 7;
    if (code == kFromOtherPll) {
        // Both naming the other would go round for ever: neither has a clock then.
        if (otherAsked) return 0;
        // `out` then describes the other PLL, the one the clock really comes from. Passing true
        // limits this to a single hop.
        return memoryOrEngine(c, !memory, out, true);
    }
    uint32_t word = HcuReadPll(c, pll::kMemoryEngine);
    if (out) {
        *out = PllDividers{};
        out->referenceDivider = static_cast<uint16_t>(word & 0xFF);
        out->feedbackDivider = static_cast<uint16_t>((word >> (memory ? 8 : 16)) & 0xFF);
        out->postDivider = static_cast<uint8_t>(kClockPost[code]);
    }
    return clockFromPll(c, code, memory ? 8 : 16);
}

// The feedback divider (and fraction) that comes nearest `clock` with
// reference divider `rdv` and post divider `post`.
struct Feedback {
    // `fb` is the whole part and `fraction` the tenths, so 86 and 6 mean 86.6.
    uint32_t fb, fraction;
};
struct FractionRow {
    // Smallest whole feedback divider the row applies to. The smaller the divider, the fewer
    // fractions are offered: 20 may take up to .6, 10 only .2, and below 7 none.
    uint32_t minimum;
    uint32_t candidates[5];  // tenths, largest first, then the whole number (0)
    uint32_t count;
};
// Rows must stay in descending order of `minimum`, since the first match is used. The last row's 0
// guarantees a match.
constexpr FractionRow kFractionRows[] = {
    {25, {8, 6, 4, 2, 0}, 5}, {19, {6, 4, 2, 0}, 4}, {13, {4, 2, 0}, 3}, {7, {2, 0}, 2}, {0, {0}, 1},
};

// Works in hundredths of a feedback step. For clock 6500, reference 2700, reference divider 9 and
// post 4, `p` is 8666, so the whole part is 86 and the remainder 66. Without fractions that rounds
// to 87; with them .6 is 6 away and .8 is 14 away, so the result is 86.6.
Feedback feedbackFor(const HcuContext* c, uint32_t clock, uint32_t rdv, uint32_t post, uint32_t ref) {
    uint64_t p = uint64_t{clock} * rdv * post * 100 / ref;
    Feedback f{static_cast<uint32_t>(p / 100), 0};
    uint32_t rem = static_cast<uint32_t>(p % 100);
    // A limit of 0 means fractions are allowed at all frequencies; otherwise clock x post has to
    // stay below it.
    bool fractions = (c->ChipFlags & kFlagFraction) &&
                     (c->fracFeedbackLimit == 0 || uint64_t{clock} * post < c->fracFeedbackLimit);
    if (!fractions) {
        if (rem > 49) ++f.fb;
        return f;
    }
    if (rem == 0) return f;
    const FractionRow* row = &kFractionRows[std::size(kFractionRows) - 1];
    for (const FractionRow& r : kFractionRows)
        if (r.minimum <= f.fb) {
            row = &r;
            break;
        }
    // In tenths, so 10 stands for the next whole divider. It is still in force when the row's
    // largest candidate already lies below the remainder: for 20 with remainder 85, .6 is 25 away
    // and 21 only 15, so the divider goes up to 21.
    uint32_t upper = 10;
    for (uint32_t i = 0; i < row->count; ++i) {
        uint32_t cand = row->candidates[i];
        if (cand * 10 >= rem) {
            upper = cand;
            continue;
        }
        // Ties go to the lower candidate.
        if (upper * 10 - rem >= rem - cand * 10) f.fraction = cand;
        else if (i != 0) f.fraction = upper;
        else ++f.fb;
        // `rem` is above 0 here and each row ends in candidate 0, so the loop reaches a decision
        // before it runs out.
        break;
    }
    return f;
}

uint32_t absDiff(uint64_t a, uint64_t b) { return static_cast<uint32_t>(a > b ? a - b : b - a); }

// Takes the first acceptable reference divider, not the best one: small dividers are tried first,
// and the tolerance widens only after the whole range has failed. `out` is written only on
// success.
uint32_t searchDividers(HcuContext* c, uint32_t crtc, uint32_t clock, uint32_t post, PllDividers* out,
                        uint32_t displayTypes) {
    const HcuPllBlock& b = c->pllBlock;
    uint32_t ref = b.pixelReference;
    // Without the BIOS limits there is no reference-divider range to search.
    if (clock == 0 || ref == 0 || b.minComparison == 0 || b.maxComparison == 0) return 0;
    // Reference / reference divider is the comparison frequency, which the BIOS limits on both
    // sides. The highest frequency gives the smallest divider and the lowest the largest, clamped
    // to 2..50. With reference 2700 and limits 50 to 300 the range is 9 to 50, since 54 is cut.
    uint32_t rdMin = ref / b.maxComparison < 2 ? 2 : ref / b.maxComparison;
    uint32_t rdMax = ref / b.minComparison > 50 ? 50 : ref / b.minComparison;
    if (rdMin > rdMax) return 0;
    uint64_t maxVco = b.maxVco;
    // For a DFP the TMDS limit replaces the BIOS maximum, but only when it lies above the minimum
    // VCO; a lower one would leave no usable range.
    if ((displayTypes & dtype::kDfp) && c->maxTmdsPllOutFrequency != 0 && c->maxTmdsPllOutFrequency > b.minVco)
        maxVco = c->maxTmdsPllOutFrequency;
    // Picks the largest post divider that keeps clock x post within the maximum. With a maximum of
    // 35000 and clock 6500, 6 gives 39000 and is too high, 4 gives 26000 and is taken.
    if (post == 0) {
        static constexpr uint32_t kPosts[] = {16, 12, 8, 6, 4, 3, 2, 1};
        static constexpr uint32_t kPostsDfpx[] = {16, 12, 8, 6, 4, 2};
        // This list leaves out 3 and 1, and is used only while bit 27 of the branch status
        // register is clear.
        bool dfpx = (c->ChipFlags & kFlagDfpxPostList) && (displayTypes & dtype::kDfpx) &&
                    !(HcuRegisterRead(c, kRegBranchStatus) & (1u << 27));
        const uint32_t* list = dfpx ? kPostsDfpx : kPosts;
        uint32_t n = dfpx ? std::size(kPostsDfpx) : std::size(kPosts);
        // If none fits, the last and smallest divider of the list stays in force.
        post = list[n - 1];
        for (uint32_t i = 0; i < n; ++i)
            if (maxVco >= uint64_t{clock} * list[i]) {
                post = list[i];
                break;
            }
    }
    // The tolerance grows by a tenth each round; past a 100 % error every
    // divider is accepted, so the rounds end long before this bound.
    uint64_t t = 25;
    for (uint32_t round = 0; round < 200; ++round, t += t / 10) {
        bool half = HcuHalfClockNeeded(c, crtc, post) != 0;
        // In the half-clock case the PLL is aimed at half the clock, and the result is doubled
        // again before it is compared with the full one.
        uint32_t target = half ? clock / 2 : clock;
        for (uint32_t rdv = rdMin; rdv <= rdMax; ++rdv) {
            Feedback f = feedbackFor(c, target, rdv, post, ref);
            // Numerator and denominator are both scaled by 10 to carry the tenths. For 86.6 with
            // reference 2700, post 4 and reference divider 9: 2700 x 866 / 360 = 6495, which is 5
            // off 6500 and accepted in the first round.
            uint64_t achieved = uint64_t{ref} * (f.fraction + uint64_t{f.fb} * 10) / (uint64_t{post} * rdv * 10);
            if (half) achieved *= 2;
            // The bound is whole clock units: a fractional allowance is dropped.
            if (absDiff(clock, achieved) >= uint64_t{clock} * t / 10000) continue;
            PllDividers d{};
            d.referenceDivider = static_cast<uint16_t>(rdv);
            d.feedbackDivider = static_cast<uint16_t>(f.fb);
            d.fraction = static_cast<uint16_t>(f.fraction);
            d.postDivider = static_cast<uint8_t>(post);
            // The fraction is left out here; the VCO only selects a row of the control list.
            uint64_t vco = uint64_t{f.fb} * ref / rdv;
            if (half) vco /= 2;
            d.control = pllControlFor(c, vco);
            if (half) {
                d.flags = kPllHalfClock;
                // When half the clock times post falls below the BIOS minimum output, bits 8-10 of
                // the list's control value are overridden with 1.
                if (uint64_t{clock} * post / 2 < b.minOutput) d.control = (d.control & ~0x700u) | 0x100;
            }
            *out = d;
            return 1;
        }
    }
    return 0;
}

// The older method: the reference divider is given, and only the post and feedback dividers are
// worked out. There is no tolerance check, so the result is whatever the given divider allows.
uint32_t legacyDividers(HcuContext* c, uint32_t clock, uint32_t post, PllDividers* out, uint32_t displayTypes) {
    uint32_t ref = c->adapter.referenceFrequency;
    // The BIOS figures hold only for the crystal they were made for.
    if (ref == 0 || ref != c->pllBlock.referenceFrequency) return 0;
    // The same panel flag sends `HcuComputePixelPll` here even when the BIOS block is new enough
    // for the search, so that the panel's own reference divider is used.
    bool fixedPanel = (displayTypes & dtype::kLcd) && (c->lcdPanelFlags & 0x80);
    uint32_t rdv = fixedPanel ? c->lcdReferenceDivider : c->referenceDivider;
    uint32_t vcoMin = c->pllBlock.minOutput, clockMax = c->maxDacFrequency;
    if (rdv == 0 || clockMax == 0 || clock == 0) return 0;
    // A clock that is too high is lowered without telling the caller; the return value is still 1.
    if (clock > clockMax) clock = clockMax;
    if (post == 0) {
        // Below a twelfth of the minimum, no divider can lift the VCO into range, so the largest
        // is used. Otherwise the largest divider that puts clock x post between the two limits
        // wins: for 12000 to 35000 and clock 6500 that is 4 (26000). Post 1 remains when none
        // fits.
        if (vcoMin / 12 >= clock) {
            post = 12;
        } else {
            post = 1;
            for (uint32_t p : {12u, 8u, 6u, 4u, 3u, 2u})
                if (vcoMin <= uint64_t{clock} * p && uint64_t{clock} * p <= clockMax) {
                    post = p;
                    break;
                }
        }
    }
    // Rounds to a thousandth and then truncates, so the feedback divider is in effect rounded
    // down, unlike in `feedbackFor`. Clock 6500, post 4, reference divider 12 and reference 2700
    // give 115556 / 1000 = 115.
    uint32_t fb = rdiv(uint64_t{rdv} * clock * post * 1000, ref) / 1000;
    PllDividers d{};
    d.referenceDivider = static_cast<uint16_t>(rdv);
    d.feedbackDivider = static_cast<uint16_t>(fb);
    d.postDivider = static_cast<uint8_t>(post);
    d.control = pllControlFor(c, uint64_t{ref} * fb / rdv);
    *out = d;
    return 1;
}

// Answers the raw enable bit, so test it for nonzero and don't compare it with 1.
uint32_t crtcOn(HcuContext* c, uint32_t crtc) { return HcuRegisterRead(c, kCrtcPlls[crtc].generalControl) & kCrtcEnable; }

}  // namespace

namespace {
// Twin of `HcuRegisterRead` for callers that hold a `PllAccess` and no context.
uint32_t accessRead(const PllAccess& a, uint32_t byteOffset) {
    if (a.registers == nullptr) return 0;
    return VideoPortReadRegisterUlong(const_cast<volatile ULONG*>(a.registers + byteOffset / 4));
}
void accessWrite(const PllAccess& a, uint32_t byteOffset, uint32_t value) {
    if (a.registers == nullptr) return;
    VideoPortWriteRegisterUlong(const_cast<volatile ULONG*>(a.registers + byteOffset / 4), value);
}
}  // namespace

// To set a field, clear it in `andMask` and pass its value in `orBits`; a mask of ~0 only adds
// bits. Each step relies on the index left by the one before, so two accesses must not interleave.
uint32_t PllAccessWrite(const PllAccess& a, uint32_t index, uint32_t orBits, uint32_t andMask) {
    // Keeps the other bits of the index register, the divider select among them.
    uint32_t at = (accessRead(a, kRegPllIndex) & ~(kIndexBits | kWriteEnable)) | (index & kIndexBits);
    accessWrite(a, kRegPllIndex, at);
    // Only the reads themselves matter here; their values are dropped.
    if (a.flags & kFlags2DummyReads) {
        accessRead(a, kRegGeneralControl);
        accessRead(a, kRegPllData);
    }
    uint32_t old = accessRead(a, kRegPllData);
    // Write enable goes on only after the old value has been read, and comes off again right after
    // the data write.
    accessWrite(a, kRegPllIndex, at | kWriteEnable);
    accessWrite(a, kRegPllData, orBits | (old & andMask));
    accessWrite(a, kRegPllIndex, accessRead(a, kRegPllIndex) & ~(kIndexBits | kWriteEnable));
    if (!(a.flags & kFlags2ReadBack)) return a.flags;
    accessWrite(a, kRegPllIndex, accessRead(a, kRegPllIndex) & ~(kIndexBits | kWriteEnable));
    return accessRead(a, kRegPllData);
}

uint32_t PllAccessRead(const PllAccess& a, uint32_t index) {
    uint32_t at = (accessRead(a, kRegPllIndex) & ~(kIndexBits | kWriteEnable)) | (index & kIndexBits);
    accessWrite(a, kRegPllIndex, at);
    if (a.flags & kFlags2DummyReads) {
        accessRead(a, kRegGeneralControl);
        accessRead(a, kRegPllData);
    }
    // The value has to be taken before the index is idled, because the data register follows the
    // index.
    uint32_t v = accessRead(a, kRegPllData);
    // The index is left idle whether or not the chip wants the read-back.
    accessWrite(a, kRegPllIndex, at & ~(kIndexBits | kWriteEnable));
    if (a.flags & kFlags2ReadBack) accessRead(a, kRegPllData);
    return v;
}

uint32_t HcuWritePll(HcuContext* c, uint32_t index, uint32_t orBits, uint32_t andMask) {
    return PllAccessWrite(PllAccess{c->registers, c->ChipFlags2}, index, orBits, andMask);
}

uint32_t HcuReadPll(HcuContext* c, uint32_t index) { return PllAccessRead(PllAccess{c->registers, c->ChipFlags2}, index); }

uint32_t HcuGetMemoryClock(HcuContext* c, PllDividers* out) { return memoryOrEngine(c, true, out, false); }
uint32_t HcuGetEngineClock(HcuContext* c, PllDividers* out) { return memoryOrEngine(c, false, out, false); }

uint32_t HcuGetMemoryClockAlt(HcuContext* c) {
    // Uses the second code field, bits 8-10, with the memory feedback divider. Code 7 is not
    // followed to the engine PLL here and gives 0.
    return clockFromPll(c, (HcuReadPll(c, pll::kMemoryControl) >> 8) & 7, 8);
}

// Rebuilds the clock from the registers: dividers 86.6, 9 and 4 with reference 2700 give 866 x
// 2700 / 360 = 6495. The reference is the adapter's, while the search works from the BIOS block's
// pixel reference.
uint32_t HcuGetPixelClock(HcuContext* c, uint32_t crtc) {
    if (c == nullptr || crtc > 1 || !crtcOn(c, crtc)) return 0;
    const CrtcPlls& p = kCrtcPlls[crtc];
    uint32_t dividers = HcuReadPll(c, p.dividers);
    uint32_t fb = dividers & 0x7FF, post = kPixelPost[(dividers >> 16) & 7];
    uint32_t rdv = (HcuReadPll(c, p.referenceDivider) & referenceMask(c, crtc)) >> referenceShift(c, crtc);
    uint32_t frac = 0;
    if (c->ChipFlags & kFlagFraction) {
        uint32_t f = HcuReadPll(c, p.fraction);
        // Bit 23 says whether the fraction is in use, bits 19-21 hold its code.
        if (f & (1u << 23)) frac = fractionTenths((f >> 19) & 7);
    }
    if (fb == 0 || rdv == 0) return 0;
    uint32_t clock = rdiv((frac + uint64_t{fb} * 10) * c->adapter.referenceFrequency, uint64_t{rdv} * post * 10);
    // The registers show only the halved clock, so the flag kept by the last programming call
    // decides whether to double it.
    return (c->pllDividers[crtc].flags & kPllHalfClock) ? clock * 2 : clock;
}

uint32_t HcuPllControl(const HcuContext* c, uint64_t vco) { return c ? pllControlFor(c, vco) : 0; }
uint32_t HcuPixelPostDivider(uint32_t code) { return kPixelPost[code & 7]; }

// Depends on the display types and mode stored for both CRTCs, so those have to be up to date
// before dividers are computed. Only post dividers 2 and 3 call for the half clock.
uint32_t HcuHalfClockNeeded(const HcuContext* c, uint32_t crtc, uint32_t post) {
    if (!(c->features & kFeatureHalfClock) || crtc > 1) return 0;
    const HcuCrtcState& self = c->crtc[crtc];
    const HcuCrtcState& other = c->crtc[crtc ^ 1];
    if (self.displayTypes & dtype::kTv) return 0;
    if (!(other.displayTypes & dtype::kTv) || other.mode.width != 1024 || other.mode.height != 768) return 0;
    return post == 2 || post == 3;
}

uint32_t HcuComputePixelPll(HcuContext* c, uint32_t crtc, uint32_t clock, uint32_t post, PllDividers* out,
                            uint32_t displayTypes) {
    if (c == nullptr || out == nullptr || crtc > 1) return 0;
    // Blocks below version 10 have their pixel reference, comparison and VCO limits left at zero
    // by `HcuReadPllBlock`, and the search would refuse them.
    bool legacy = c->pllBlock.version < 10 || ((displayTypes & dtype::kLcd) && (c->lcdPanelFlags & 0x80));
    return legacy ? legacyDividers(c, clock, post, out, displayTypes)
                  : searchDividers(c, crtc, clock, post, out, displayTypes);
}

// The order matters: move the pixel clock off the PLL, hold the PLL, load the dividers, latch them
// with the update bit, release, wait, and only then switch the clock back.
void HcuProgramPixelPll(HcuContext* c, uint32_t crtc, const PllDividers* d) {
    if (c == nullptr || d == nullptr || crtc > 1) return;
    const CrtcPlls& p = kCrtcPlls[crtc];
    // `HcuGetPixelClock` and `HcuRecheckOtherPll` read this copy, so it has to follow each
    // programming.
    c->pllDividers[crtc] = *d;
    HcuRegisterWrite(c, kRegPllIndex, HcuRegisterRead(c, kRegPllIndex) | kDividerSelect);
    // The pixel clock runs from the crystal while the PLL is rebuilt.
    HcuWritePll(c, p.source, 0, ~3u);
    // Sets bits 0 and 16 and clears bit 18. Bits 0 and 16 stay set until the dividers are latched.
    HcuWritePll(c, p.control, 0x10001, 0xFFFAFFFE);
    uint32_t mask = referenceMask(c, crtc), shift = referenceShift(c, crtc);
    uint32_t drive = driveCase(c) ? kDriveBits : 0;
    // Shifted first and masked after, so an oversized divider can't spill into neighbouring bits.
    // The drive bits are touched only for the one crystal that needs them.
    HcuWritePll(c, p.referenceDivider, ((uint32_t{d->referenceDivider} << shift) & mask) | drive, ~(mask | drive));
    HcuWritePll(c, p.dividers, (d->feedbackDivider & 0x7FFu) | postCode(d->postDivider) << 16, ~0x707FFu);
    if (c->ChipFlags & kFlagFraction) {
        uint32_t code = fractionCode(d->fraction);
        // Or-ing in 0x18 sets bits 22 and 23 next to the code, and bit 23 is what the read-back
        // tests. Without a fraction the whole field is cleared.
        HcuWritePll(c, p.fraction, code ? (code | 0x18) << 19 : 0, ~(0x1Fu << 19));
    }
    waitUpdateClear(c, p.referenceDivider);
    waitUpdateClear(c, p.referenceDivider);
    // The full mask adds the update bit without disturbing the reference divider just written. The
    // waits before it let an earlier update finish; the one after it lets this one take effect.
    HcuWritePll(c, p.referenceDivider, kAtomicUpdate, ~0u);
    waitUpdateClear(c, p.referenceDivider);
    if (c->pllCount != 0) HcuWritePll(c, p.control, d->control & 0xFF00, ~0xFF00u);
    // The second CRTC also gets bit 1 cleared; `HcuIsPixelPllDifferent` expects both low bits
    // clear on a running PLL.
    HcuWritePll(c, p.control, 0, crtc == 0 ? ~0x10001u : ~0x10003u);
    // 50 stalls of 100 microseconds: a 5 ms busy wait before the pixel clock goes back to the PLL.
    for (int i = 0; i < 50; ++i) VideoPortStallExecution(100);
    HcuWritePll(c, p.source, 3, ~3u);
}

// Bad arguments also answer 1, so a caller that is in doubt reprograms.
uint32_t HcuIsPixelPllDifferent(HcuContext* c, uint32_t crtc, const PllDividers* d) {
    if (c == nullptr || d == nullptr || crtc > 1) return 1;
    const CrtcPlls& p = kCrtcPlls[crtc];
    // Matching dividers are not enough: the CRTC must be on, the PLL released and the source set
    // to 3, the state `HcuProgramPixelPll` ends in.
    if (!crtcOn(c, crtc) || (HcuReadPll(c, p.control) & 3) || (HcuReadPll(c, p.source) & 3) != 3) return 1;
    if (crtc == 0 && (HcuRegisterRead(c, kRegPllIndex) & kDividerSelect) != kDividerSelect) return 1;
    uint32_t dividers = HcuReadPll(c, p.dividers);
    uint32_t rdv = (HcuReadPll(c, p.referenceDivider) & referenceMask(c, crtc)) >> referenceShift(c, crtc);
    if (kPixelPost[(dividers >> 16) & 7] != d->postDivider || rdv != d->referenceDivider ||
        (dividers & 0x7FF) != d->feedbackDivider)
        return 1;
    if (c->ChipFlags & kFlagFraction) {
        uint32_t f = HcuReadPll(c, p.fraction);
        uint32_t inUse = (f & (1u << 23)) ? fractionTenths((f >> 19) & 7) : 0;
        // The wanted fraction goes through its code first, so tenths that can't be programmed,
        // such as 5, compare as 0 and don't force a reprogram each time.
        if (inUse != fractionTenths(fractionCode(d->fraction))) return 1;
    }
    return 0;
}

void HcuRecheckOtherPll(HcuContext* c, uint32_t crtc) {
    if (c == nullptr || crtc > 1 || !(c->features & kFeatureHalfClock)) return;
    uint32_t other = crtc ^ 1;
    if (c->crtc[other].displayTypes == 0) return;
    const PllDividers& saved = c->pllDividers[other];
    // `HcuHalfClockNeeded` answers 0 or 1, so this comparison relies on `kPllHalfClock` being 1.
    if (HcuHalfClockNeeded(c, other, saved.postDivider) == (saved.flags & kPllHalfClock)) return;
    PllDividers d{};
    // The clock is read back before the saved dividers are replaced, so it is still doubled by the
    // old flag. Post 0 lets the divider be chosen anew. A CRTC that is off reads as clock 0, the
    // computation refuses it and nothing is written.
    if (HcuComputePixelPll(c, other, HcuGetPixelClock(c, other), 0, &d, c->crtc[other].displayTypes))
        HcuProgramPixelPll(c, other, &d);
}

void HcuProgramTmdsPll(HcuContext* c, uint32_t displayTypes, uint32_t clock) {
    if (c == nullptr || !(displayTypes & dtype::kDfp)) return;
    if (c->ChipFlags & kFlagCoherent) {
        uint32_t v = HcuRegisterRead(c, kRegTmdsControl) & ~(1u << 28);
        HcuRegisterWrite(c, kRegTmdsControl, c->coherentMode[1] ? v | (1u << 28) : v);
    }
    uint32_t n = c->tmdsPllCount > 8 ? 8 : c->tmdsPllCount;
    // The first entry above the clock is used, so the list must ascend. If none is above it, the
    // register keeps its value.
    for (uint32_t i = 0; i < n; ++i)
        if (c->tmdsPllList[i].maxClock > clock) {
            HcuRegisterWrite(c, kRegTmdsPll, c->tmdsPllList[i].control);
            return;
        }
}

uint32_t HcuComputeLt40Pll(HcuContext* c, uint32_t clock, uint32_t tvWidth, PllDividers* out) {
    if (c == nullptr || out == nullptr || clock == 0) return 0;
    struct Crystal {
        uint32_t reference, referenceDivider, vcoMin, vcoMax;
    };
    static constexpr Crystal kCrystals[] = {
        {1432, 31, 11800, 23500}, {2863, 63, 11640, 23180}, {2950, 64, 11800, 23600}};
    uint32_t ref = c->adapter.referenceFrequency;
    uint32_t rdv = 0, vcoMin = 0, vcoMax = 0;
    // The BIOS figures count only when the adapter has the crystal they name; otherwise the table
    // must hold the reference exactly. An unknown or zero reference leaves `rdv` at 0 and the call
    // fails.
    if (ref != 0 && ref == c->pllBlock.referenceFrequency) {
        rdv = c->referenceDivider;
        vcoMin = c->pllBlock.minOutput;
        vcoMax = c->maxDacFrequency;
    } else {
        for (const Crystal& k : kCrystals)
            if (k.reference == ref) {
                rdv = k.referenceDivider;
                vcoMin = k.vcoMin;
                vcoMax = k.vcoMax;
            }
    }
    if (rdv == 0 || vcoMax == 0) return 0;
    if (clock > vcoMax) clock = vcoMax;
    uint32_t post = 1;
    // The cut-off is an eighth, though the divider used is 12. With reference 2950 the minimum is
    // 11800, so clocks up to 1475 get 12, while 2520 gets 8 (20160 lies within 11800 to 23600).
    if (vcoMin / 8 >= clock) {
        post = 12;
    } else {
        for (uint32_t p : {8u, 6u, 4u, 3u, 2u})
            if (vcoMin <= uint64_t{clock} * p && uint64_t{clock} * p <= vcoMax) {
                post = p;
                break;
            }
    }
    uint32_t fb = rdiv(uint64_t{post} * clock * rdv * 1000, ref) / 1000;
    PllDividers d{};
    d.referenceDivider = static_cast<uint16_t>(rdv);
    d.feedbackDivider = static_cast<uint16_t>(fb);
    d.control = pllControlFor(c, uint64_t{ref} * fb / rdv);
    // For a TV only the stored post divider changes: 3 below width 800, else 2. The feedback
    // divider and control value still come from the `post` chosen above.
    d.postDivider = static_cast<uint8_t>(tvWidth == 0 ? post : tvWidth < 800 ? 3 : 2);
    *out = d;
    return 1;
}

// Shorter than `HcuProgramPixelPll`: no clock source switch, update bit or settling time, and the
// fraction field is left alone. The reference divider goes to bits 0-9 on both CRTCs.
void HcuProgramLt40Pll(HcuContext* c, uint32_t crtc, const PllDividers* d) {
    if (c == nullptr || d == nullptr || crtc > 1) return;
    const CrtcPlls& p = kCrtcPlls[crtc];
    c->pllDividers[crtc] = *d;
    HcuRegisterWrite(c, kRegPllIndex, HcuRegisterRead(c, kRegPllIndex) | kDividerSelect);
    HcuWritePll(c, p.control, 1, ~0x30003u);
    HcuWritePll(c, p.referenceDivider, d->referenceDivider & 0x3FFu, ~0x3FFu);
    HcuWritePll(c, p.dividers, (d->feedbackDivider & 0x7FFu) | postCode(d->postDivider) << 16, ~0x707FFu);
    if (c->pllCount != 0) HcuWritePll(c, p.control, d->control & 0xFF00, ~0xFF00u);
    HcuWritePll(c, p.control, 0, ~1u);
}

uint32_t HcuBiosPanelDividers(HcuContext* c, PllDividers* out) {
    if (c == nullptr || out == nullptr) return 0;
    const HcuBiosLcd& l = c->bios.lcd;
    // A zero feedback divider means no usable table, and a zero reference divider would be divided
    // by below.
    if (!l.present || l.referenceDivider == 0 || l.feedbackDivider == 0) return 0;
    PllDividers d{};
    d.referenceDivider = static_cast<uint16_t>(l.referenceDivider);
    d.feedbackDivider = static_cast<uint16_t>(l.feedbackDivider);
    d.postDivider = static_cast<uint8_t>(kPixelPost[l.postDividerIndex & 7]);
    d.control = pllControlFor(c, uint64_t{c->adapter.referenceFrequency} * d.feedbackDivider / d.referenceDivider);
    *out = d;
    return 1;
}

void HcuSetEcpDivider(HcuContext* c, uint32_t clock) {
    // This register also holds the first CRTC's clock source in bits 0-1, so the mask clears only
    // bits 8-9. A clock equal to the limit leaves them 0.
    HcuWritePll(c, pll::kSource, clock > c->maxEcpFrequency ? 0x100 : 0, ~0x300u);
}

// Pair with `HcuRestoreLineCounterReadBack` on the same CRTC, handing back the returned value,
// which is 0 or 0x40.
uint32_t HcuSaveLineCounterReadBack(HcuContext* c, uint32_t crtc) {
    uint32_t index = kCrtcPlls[crtc & 1].source;
    uint32_t saved = HcuReadPll(c, index) & 0x40;
    HcuWritePll(c, index, 0, ~0x40u);
    return saved;
}

void HcuRestoreLineCounterReadBack(HcuContext* c, uint32_t crtc, uint32_t saved) {
    HcuWritePll(c, kCrtcPlls[crtc & 1].source, saved & 0x40, ~0x40u);
}

void HcuSetSyncPolarityBit(HcuContext* c, uint32_t crtc, uint32_t timingFlags) {
    // The bit is set for positive polarity and cleared for negative.
    HcuWritePll(c, kCrtcPlls[crtc & 1].displayClock, (timingFlags & timing::kNegativeHSync) ? 0 : 1u << 24,
                ~(1u << 24));
}

void HcuReadPllBlock(const HcuAdapterRecord* a, HcuPllBlock* out) {
    *out = HcuPllBlock{};
    if (a == nullptr || a->rom == nullptr || a->biosTable == 0) return;
    // Builds values byte by byte, low byte first, so fields may sit at odd offsets in the image.
    auto u16 = [&](uint32_t at) { return uint32_t{a->rom[at]} | uint32_t{a->rom[at + 1]} << 8; };
    auto u32 = [&](uint32_t at) { return u16(at) | u16(at + 2) << 16; };
    // The table must fit in the image before its block pointer is read; the 64-bit sum keeps a
    // huge offset from wrapping past the check.
    if (uint64_t{a->biosTable} + sizeof(vbios::BiosTable) > a->romLength) return;
    uint32_t block = u16(a->biosTable + offsetof(vbios::BiosTable, ClockBlock));
    // The 110-byte block must lie wholly inside the image.
    if (block == 0 || uint64_t{block} + sizeof(vbios::ClockBlock) > a->romLength) return;
    out->version = a->rom[block];
    out->defaultMemoryClock = u16(block + 8);
    out->defaultEngineClock = u16(block + 10);
    out->referenceFrequency = u16(block + 14);
    out->referenceDivider = u16(block + 16);
    out->minOutput = u32(block + 18);
    out->maxOutput = u32(block + 22);
    // Older blocks stop here with the later fields zero, and `HcuComputePixelPll` tests the same
    // version number.
    if (out->version < 10) return;
    out->pixelReference = u16(block + 52);
    out->minComparison = u32(block + 54);
    out->maxComparison = u32(block + 58);
    out->minVco = u32(block + 62);
    out->maxVco = u32(block + 66);
}

}  // namespace hlxqm
