// The controller object's overlay colour: adjustment defaults and ranges,
// the gamma curves, the YCbCr matrix against its formulas, alpha and the
// overlay allocation.
#include <cmath>

#include "miniport/tests/hcu_object_fixture.h"

namespace hlxqm::testing {
namespace {

// Drives the overlay colour slots of the controller object and reads the results back from the
// simulated board's registers. Start enables the object, so options and rules have to be in the
// registry before it runs; Allocate then gives CRTC 0 a YCbCr source, without which the matrix
// stays neutral. Each accepted colour setting goes through Set, and ExpectMatrix decodes the six
// matrix words and compares them with the formulas worked in double. Registers are often poked
// with known patterns first, so that kept bits and untouched words can be told from written ones.
constexpr uint32_t kMatrix[6] = {0xD20, 0xD24, 0xD28, 0xD2C, 0xD30, 0xD34};

// Fields of the matrix words as signed values in their units: coefficients
// x 2048 in 15 bits with sign bit 14, offsets x 2 in 13 bits with sign bit 12.
int32_t Coefficient(uint32_t field) {
    // The field must already be shifted down to 15 bits. 0x7FE4 has the sign bit set, so it reads
    // 0x3FE4 - 0x4000 = -28.
    return (field & 0x4000) ? static_cast<int32_t>(field & 0x3FFF) - 0x4000 : static_cast<int32_t>(field);
}
int32_t Offset(uint32_t field) {
    // 0x1FF0 reads 0xFF0 - 0x1000 = -16, an offset of -8 in whole units.
    return (field & 0x1000) ? static_cast<int32_t>(field & 0xFFF) - 0x1000 : static_cast<int32_t>(field);
}

// One output row in plain units. It fills two registers: luma in bits 17-31 and the first chroma
// term in bits 1-15 of one word, the second chroma term in bits 17-31 and the offset in bits 0-12
// of the next.
struct Row {
    double luma, first, second, offset;
};

// The settings a case applies, and the expected matrix in double.
struct Settings {
    int32_t contrast = 100, saturation = 100, brightness = 0, hue = 0, gamma = 0;
    // When false the gamma setter is not called and the expected factor is 1, which is also what
    // the formula yields at gamma 0.
    bool gammaSet = false;
};

class HcuOverlayColourTest : public HcuObjectTest {
protected:
    // The first call in a test brings up the board; later ones only enable the object again, so a
    // loop can change the registry and call this in each round.
    void Start(uint32_t familyCode = family::MT61) {
        if (board_ == nullptr) EnableObject(DefaultBoard(), familyCode, 128);
        else Reenable(familyCode);
    }
    // Offsets are in bytes while the board counts 32-bit registers: 0xD20 becomes index 0x348.
    uint32_t Reg(uint32_t byteOffset) { return board_->readRegister(byteOffset / 4); }
    void Poke(uint32_t byteOffset, uint32_t v) { board_->pokeRegister(byteOffset / 4, v); }
    // The member pointer picks the slot. Negative values travel as two's complement, -5 as
    // 0xFFFFFFFB, and the slot's answer is 1 for accepted or 0 for refused.
    uint32_t Set(HcuOp VslControllerObject::*slot, int32_t value) {
        uint32_t v = static_cast<uint32_t>(value);
        return (object_.*slot)(&context_, 0, &v, nullptr);
    }
    HcuValueRange Range(HcuOp VslControllerObject::*slot) {
        HcuValueRange r{};
        EXPECT_EQ((object_.*slot)(&context_, 0, nullptr, &r), 1u);
        return r;
    }
    // A YCbCr stream on CRTC 0.
    void Allocate(uint32_t sourceWidth, uint32_t format = 1) {
        const HcuOverlaySource source{sourceWidth * 2, sourceWidth, format};
        // A failed ASSERT leaves this helper only; the calling test carries on.
        ASSERT_EQ(object_.OvAlloc(&context_, 0, &source, nullptr), 1u);
    }
    // Has to run before the setters whose result ExpectMatrix checks, since that function expects
    // the bits between the fields to read 1.
    void FillMatrix() {
        for (uint32_t r : kMatrix) Poke(r, 0xFFFFFFFF);
    }
    void ExpectMatrix(const Row (&rows)[3], const char* name) {
        SCOPED_TRACE(name);
        // Row r takes words 2r and 2r + 1, so row 1 is 0xD28 and 0xD2C.
        for (uint32_t r = 0; r < 3; ++r) {
            uint32_t w1 = Reg(kMatrix[r * 2]), w2 = Reg(kMatrix[r * 2 + 1]);
            // The fields truncate; the software float may land one unit off.
            EXPECT_NEAR(Coefficient(w1 >> 17), std::trunc(rows[r].luma * 2048), 1) << "row " << r;
            EXPECT_NEAR(Coefficient(w1 >> 1 & 0x7FFF), std::trunc(rows[r].first * 2048), 1) << "row " << r;
            EXPECT_NEAR(Coefficient(w2 >> 17), std::trunc(rows[r].second * 2048), 1) << "row " << r;
            EXPECT_NEAR(Offset(w2 & 0x1FFF), std::trunc(rows[r].offset * 2), 1) << "row " << r;
            // Bits 0 and 16 of the first word and 13 to 16 of the second belong to no field, and a
            // matrix write must carry them over.
            EXPECT_EQ(w1 & 0x10001, 0x10001u);  // kept bits
            EXPECT_EQ(w2 & 0x1E000, 0x1E000u);
        }
    }
};

TEST_F(HcuOverlayColourTest, DefaultsComeFromOptionsInsideTheirRanges) {
    // A value outside its range gives way to the built-in default and is not clamped: brightness
    // -101 loads as 0, not -100.
    struct Case {
        const char* option;
        int32_t value;
        HcuOp VslControllerObject::*range;
        int32_t loaded;
    } cases[] = {
        {"HCUOPTION_DefaultOvlGamma", 7, &VslControllerObject::GetOvGammaRange, 0},  // above 6: default stays
        {"HCUOPTION_DefaultOvlGamma", 6, &VslControllerObject::GetOvGammaRange, 6},
        {"HCUOPTION_DefaultOvlGamma", -1, &VslControllerObject::GetOvGammaRange, -1},
        {"HCUOPTION_DefaultOvlHue", 7, &VslControllerObject::GetOvHueRange, 0},  // off the step of 5
        {"HCUOPTION_DefaultOvlHue", -300, &VslControllerObject::GetOvHueRange, -300},
        {"HCUOPTION_DefaultOvlHue", 305, &VslControllerObject::GetOvHueRange, 0},
        {"HCUOPTION_DefaultOVlBrightness", -101, &VslControllerObject::GetOvBrightnessRange, 0},
        {"HCUOPTION_DefaultOvlContrast", 200, &VslControllerObject::GetOvContrastRange, 200},
        {"HCUOPTION_DefaultOvlAlpha", 257, &VslControllerObject::GetOvAlphaRange, 256},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.option) + " " + std::to_string(c.value));
        // Written before Start because the defaults are picked up while the object is enabled.
        SetDword(c.option, static_cast<uint32_t>(c.value));
        Start();
        EXPECT_EQ(static_cast<int32_t>(Range(c.range).value), c.loaded);
        // Removed so that the next row, often for another option, starts from a clean registry.
        platform::RegistryDeleteValue(HKEY_LOCAL_MACHINE, DeviceKey(), c.option);
    }
}

TEST_F(HcuOverlayColourTest, RangesAndTheOldRangesUnderTheirRules) {
    struct Case {
        HcuOp VslControllerObject::*range;
        int32_t value, min, max, step;
    };
    const Case fresh[] = {
        {&VslControllerObject::GetOvBrightnessRange, 0, -100, 100, 1},
        {&VslControllerObject::GetOvGammaRange, 0, -1, 6, 1},
        {&VslControllerObject::GetOvContrastRange, 100, 0, 200, 1},
        {&VslControllerObject::GetOvSaturationRange, 100, 0, 200, 1},
        {&VslControllerObject::GetOvHueRange, 0, -300, 300, 5},
        {&VslControllerObject::GetOvAlphaRange, 256, 0, 256, 1},
    };
    Start();
    for (const Case& c : fresh) {
        HcuValueRange r = Range(c.range);
        EXPECT_EQ(static_cast<int32_t>(r.value), c.value);
        EXPECT_EQ(static_cast<int32_t>(r.lower), c.min);
        EXPECT_EQ(static_cast<int32_t>(r.upper), c.max);
        EXPECT_EQ(static_cast<int32_t>(r.step), c.step);
    }
    SetDword("HCURULE_OldOverlayBrightnessRange", 1);
    SetDword("HCURULE_OldOverlayGammaRange", 1);
    // 250 is outside the new limit of 100, so loading it shows that the option is judged against
    // the range the rule has chosen.
    SetDword("HCUOPTION_DefaultOVlBrightness", 250);
    Start();
    HcuValueRange b = Range(&VslControllerObject::GetOvBrightnessRange);
    EXPECT_EQ(static_cast<int32_t>(b.value), 250);
    EXPECT_EQ(static_cast<int32_t>(b.lower), -250);
    HcuValueRange g = Range(&VslControllerObject::GetOvGammaRange);
    EXPECT_EQ(g.value, 1u);
    EXPECT_EQ(g.lower, 0u);
    EXPECT_EQ(g.upper, 20u);
}

TEST_F(HcuOverlayColourTest, SettingAValueLeavesTheLoadedValueAndRefusesOutsideTheRange) {
    Start();
    Allocate(640);
    EXPECT_EQ(Set(&VslControllerObject::SetOvBrightness, 50), 1u);
    // The range call reports the value loaded at enable, not the one just set, so 50 does not
    // appear here.
    EXPECT_EQ(Range(&VslControllerObject::GetOvBrightnessRange).value, 0u);
    FillMatrix();
    // Cleared after the fill, so the empty log below means that a refused value is turned down
    // before a single register is written. Hue 7 is inside its limits but off the step of 5.
    board_->clearLog();
    struct Refused {
        HcuOp VslControllerObject::*set;
        int32_t value;
    } refused[] = {
        {&VslControllerObject::SetOvBrightness, 101}, {&VslControllerObject::SetOvHue, 305},
        {&VslControllerObject::SetOvHue, -305},       {&VslControllerObject::SetOvHue, 7},
        {&VslControllerObject::SetOvGamma, 7},        {&VslControllerObject::SetOvContrast, -1},
        {&VslControllerObject::SetOvSaturation, 201}, {&VslControllerObject::SetOvAlpha, 257},
    };
    for (const Refused& r : refused) EXPECT_EQ(Set(r.set, r.value), 0u) << r.value;
    EXPECT_TRUE(board_->writeLog().empty());
}

// Table B (MT61): level = value + 1; the chip's caps leave 0x420 alone after enable.
TEST_F(HcuOverlayColourTest, GammaLevelsWriteTheirCurve) {
    Start();
    // Enable wrote the linear level (gamma 0 -> level 1) and its selector 0.
    EXPECT_EQ(Reg(0xD40) & 0x07FF01FF, 0x01000000u);
    EXPECT_EQ(Reg(0xE2C) & 0x01FF07FF, 0x01000600u);
    EXPECT_EQ(Reg(0x420) & 0xE0, 0u);
    // All ones in one register and zeros in the other show both sides of the masking: the bits
    // outside 0x07FF01FF stay set in 0xD40, and 0xE2C gains nothing beyond its two curve fields.
    Poke(0xD40, 0xFFFFFFFF);
    Poke(0xE2C, 0);
    Poke(0x420, 0);
    EXPECT_EQ(Set(&VslControllerObject::SetOvGamma, 6), 1u);  // level 7
    EXPECT_EQ(Reg(0xD40), 0xF8000000u | 0x07FC0000u | 0xFE00u);
    EXPECT_EQ(Reg(0xE2C), 0x00710723u);
    EXPECT_EQ(Reg(0xD54) & 0x01FF07FF, 0x00680797u);
    EXPECT_EQ(Reg(0x420), 0u);
}

// Table A (PZ2), whose caps let the selector through; the old range picks
// the level whose span holds the value.
TEST_F(HcuOverlayColourTest, GammaTableAAndTheOldRange) {
    struct Case {
        bool oldRange;
        int32_t value;
        uint32_t selector, d44, d54;
    } cases[] = {
        {false, 2, 3, 0x016D0043, 0x00D6012A},  // level 3
        {false, -1, 1, 0x00A2000F, 0x012B00D5},  // level 0
        {true, 5, 3, 0x016D0043, 0x00D6012A},   // 4..6: level 3
        {true, 20, 7, 0x07FF0100, 0x00670197},  // level 7
        {true, 12, 5, 0x01B500CB, 0x00980167},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        // Written as 0 too, not just as 1, so a round never inherits the rule from the one before.
        SetDword("HCURULE_OldOverlayGammaRange", c.oldRange ? 1 : 0);
        Start(family::PZ2);
        // Bits 5-7 start clear and the rest set. Selector 3 then gives 0xFFFFFF7F, which shows the
        // field filled and its neighbours kept.
        Poke(0x420, 0xFFFFFF1F);
        EXPECT_EQ(Set(&VslControllerObject::SetOvGamma, c.value), 1u);
        EXPECT_EQ(Reg(0x420), 0xFFFFFF1Fu | c.selector << 5);
        EXPECT_EQ(Reg(0xD44) & 0x07FF01FF, c.d44);
        EXPECT_EQ(Reg(0xD54) & 0x01FF01FF, c.d54);
        EXPECT_EQ(Reg(0xE00), 0u);  // table B's registers stay out of it
    }
}

TEST_F(HcuOverlayColourTest, AlphaAndItsEnableBit) {
    Start();
    struct Case {
        int32_t value;
        uint32_t expected;
    } cases[] = {{256, 0xFF000000u}, {255, 0xFF000002u}, {128, 0x80000002u}, {0, 0x00000002u}};
    for (const Case& c : cases) {
        // Bit 0 starts set and must end clear, while bits 2-23 must survive. For 128 the register
        // ends as 0x80FFFFFE.
        Poke(0xD60, 0x00FFFFFD | 0x1);
        EXPECT_EQ(Set(&VslControllerObject::SetOvAlpha, c.value), 1u);
        EXPECT_EQ(Reg(0xD60), (0x00FFFFFDu & ~0x1u) | c.expected) << c.value;
    }
}

TEST_F(HcuOverlayColourTest, RgbFormatsGetTheNeutralMatrix) {
    Start();  // the source format is 6 until an overlay is allocated
    FillMatrix();
    EXPECT_EQ(Set(&VslControllerObject::SetOvContrast, 150), 1u);
    // 0x800 in a coefficient field is 1.0. It sits in the second chroma field of row 0, the luma
    // field of row 1 and the first chroma field of row 2, so each row passes one component
    // unchanged, and contrast 150 leaves no trace.
    const uint32_t expected[6] = {0x10001, 0x1E000 | 0x10000000, 0x10001 | 0x10000000, 0x1E000, 0x10001 | 0x1000,
                                  0x1E000};
    for (uint32_t i = 0; i < 6; ++i) EXPECT_EQ(Reg(kMatrix[i]), expected[i]) << std::hex << kMatrix[i];
}

// Each step of 5 turns the hue by half a degree: 15 gives three steps, 1.5 degrees. The sign is
// dropped here and has to be applied by the caller.
double Radians(int32_t hue) { return (std::abs(hue) / 5) * 0.5 * M_PI / 180; }

TEST_F(HcuOverlayColourTest, RgbMatrixFollowsItsFormulas) {
    struct Case {
        // Source widths 480 and 640 use the standard-definition constants, 720 the high-definition
        // ones.
        const char* name;
        uint32_t sourceWidth;
        Settings s;
        double k1, k2, k3, k4;
    } cases[] = {
        {"neutral SD", 640, {}, -0.392914, 1.600721, 2.023165, -0.815359},
        {"all set SD", 480, {150, 80, 20, -15, 3, true}, -0.392914, 1.600721, 2.023165, -0.815359},
        {"all set HD", 720, {60, 130, -40, 25, -1, true}, -0.213876, 1.798014, 2.118615, -0.534477},
    };
    for (const Case& c : cases) {
        Start();
        Allocate(c.sourceWidth);
        FillMatrix();
        const Settings& s = c.s;
        Set(&VslControllerObject::SetOvContrast, s.contrast);
        Set(&VslControllerObject::SetOvSaturation, s.saturation);
        Set(&VslControllerObject::SetOvBrightness, s.brightness);
        if (s.gammaSet) Set(&VslControllerObject::SetOvGamma, s.gamma);
        // Called in each case, even with 0, so the matrix is written at least once after the last
        // of the other settings.
        Set(&VslControllerObject::SetOvHue, s.hue);
        double C = s.contrast / 100.0, S = s.saturation / 100.0, B = s.brightness * 0.0025;
        // Gamma 3 gives g = 3/7 and a factor of about 0.963, which scales the luma and chroma
        // terms alike.
        double g = s.gamma / 7.0, G = s.gammaSet ? g * 1023 / (959 * 1.167808) + (1 - g) : 1.0;
        double sn = std::sin(Radians(s.hue)), cs = std::cos(Radians(s.hue)), s1 = s.hue < 0 ? sn : -sn;
        // The 64 takes out the black level of 10-bit luma. At neutral settings Y is 1.167808 and
        // base is about -74.74.
        double Y = C * 1.167808 * G, base = C * 1.167808 * B * 1023 * G - Y * 64;
        double a[3] = {s1 * S * C * c.k2 * G, (cs * c.k1 - sn * c.k4) * S * C * G, cs * S * C * c.k3 * G};
        double b[3] = {cs * S * C * c.k2 * G, (sn * c.k1 + cs * c.k4) * S * C * G, sn * S * C * c.k3 * G};
        Row rows[3];
        // Chroma is centred on 512, so its share is taken back in the offset. Neutral row 0:
        // -74.74 - 1.600721 x 512 = -894.31, stored doubled and truncated as -1788.
        for (int r = 0; r < 3; ++r) rows[r] = {Y, a[r], b[r], base - (a[r] + b[r]) * 512};
        ExpectMatrix(rows, c.name);
    }
    // The fixed formats: 1.167808 x 2048 = 2391.7 and -sin(0.5 deg) x 1.600721
    // x 2048 = -28.6, stored as 8 + value with the sign bit.
    Start();
    Allocate(640);
    Set(&VslControllerObject::SetOvHue, 5);
    EXPECT_EQ(Reg(0xD20) >> 17, 2391u);
    EXPECT_EQ(Reg(0xD20) >> 1 & 0x7FFF, 0x4000u | (0x4000u - 28));
}

TEST_F(HcuOverlayColourTest, NegativeHueFlipsOnlyTheFirstChromaTerm) {
    Start();
    Allocate(640);
    Set(&VslControllerObject::SetOvHue, 5);
    // Saved before the hue changes sign, since the next set overwrites the same registers.
    uint32_t plus[6];
    for (uint32_t i = 0; i < 6; ++i) plus[i] = Reg(kMatrix[i]);
    Set(&VslControllerObject::SetOvHue, -5);
    // Sine and cosine come from the absolute hue, and the sign reaches just the first chroma term
    // of row 0. At -5 that term flips while both chroma terms of the other rows keep their value.
    EXPECT_EQ(Coefficient(Reg(0xD20) >> 1 & 0x7FFF), -Coefficient(plus[0] >> 1 & 0x7FFF));
    EXPECT_EQ(Reg(0xD20) >> 17, plus[0] >> 17);
    // The first row's offset follows its chroma sum; every other word is the same.
    for (uint32_t i = 2; i < 6; ++i) EXPECT_EQ(Reg(kMatrix[i]), plus[i]) << std::hex << kMatrix[i];
    EXPECT_EQ(Reg(0xD24) >> 17, plus[1] >> 17);
}

TEST_F(HcuOverlayColourTest, ComponentVideoMatrixByLines) {
    struct Case {
        uint32_t lines;
        double p1, p2, p3, p4;
    } cases[] = {
        {480, 0.34375, 1.398438, 1.769531, 0.671875},
        {720, 0.183594, 1.574219, 1.855469, 0.464844},
        {1080, 0.183594, 1.574219, 1.855469, 0.464844},
    };
    for (const Case& c : cases) {
        Start();
        // Set after Start and directly in the context, in place of a mode set: the display type
        // selects the component formulas and the height selects their constants.
        context_.crtc[0].displayTypes = dtype::kCv;
        context_.crtc[0].mode.height = c.lines;
        Allocate(720);
        FillMatrix();
        Set(&VslControllerObject::SetOvContrast, 120);
        Set(&VslControllerObject::SetOvSaturation, 70);
        Set(&VslControllerObject::SetOvBrightness, 30);
        Set(&VslControllerObject::SetOvHue, -20);
        double C = 1.2, S = 0.7, B = 30 * 0.0025;
        // -20 is four steps, 2 degrees. The sine is already positive, so the negative hue shows
        // only in the choice of s1.
        double sn = std::sin(Radians(-20)), cs = std::cos(Radians(-20)), s1 = sn;  // negative hue
        double a[3] = {-(s1 * S * C * c.p2), (-c.p1 * cs + c.p4 * sn) * S * C, S * cs * C * c.p3};
        double b[3] = {S * S * cs * C * c.p2, (-c.p1 * sn - c.p4 * cs) * S * C, S * sn * C * c.p3};
        Row rows[3];
        // Luma here is the contrast alone, 1.2 stored as 2457, with no black level to take out.
        // Brightness 30 adds 0.075 x 1023 = 76.7 to each offset.
        for (int r = 0; r < 3; ++r) rows[r] = {C, a[r], b[r], B * 1023 - (a[r] + b[r]) * 512};
        ExpectMatrix(rows, std::to_string(c.lines).c_str());
    }
    // Other heights leave the matrix as it is.
    Start();
    context_.crtc[0].displayTypes = dtype::kCv;
    // 576 is none of the three heights above, so the setter runs but the words filled with ones
    // have to come through unchanged.
    context_.crtc[0].mode.height = 576;
    Allocate(720);
    FillMatrix();
    board_->clearLog();
    Set(&VslControllerObject::SetOvContrast, 120);
    for (uint32_t r : kMatrix) EXPECT_EQ(Reg(r), 0xFFFFFFFFu);
}

TEST_F(HcuOverlayColourTest, AnAllocatedOverlayHoldsTheHotKeysOffWhenTheRuleAsks) {
    const uint32_t scratch = 0x028;
    // A baseline: without the rule, allocating an overlay leaves bit 30 clear.
    Start(family::PZ2);  // without the rule
    Allocate(640);
    EXPECT_EQ(Reg(scratch) & (1u << 30), 0u);
    SetDword("HCURULE_DisableHotKeyIfOverlayAllocated", 1);
    Start(family::PZ2);
    Allocate(640);
    EXPECT_NE(Reg(scratch) & (1u << 30), 0u);
    // Gives the bit a second holder, so freeing the overlay must not release it yet.
    context_.hotKeyExclusiveMark = 1;  // the display driver's exclusive mode holds them too
    EXPECT_EQ(object_.OvFree(&context_, 0, nullptr, nullptr), 1u);
    EXPECT_NE(Reg(scratch) & (1u << 30), 0u);
    // Allocated again because the free above has already used up the first allocation. With the
    // mark back at 0, the next free leaves no holder and the bit clears.
    Allocate(640);
    context_.hotKeyExclusiveMark = 0;
    EXPECT_EQ(object_.OvFree(&context_, 0, nullptr, nullptr), 1u);
    EXPECT_EQ(Reg(scratch) & (1u << 30), 0u);
}

}  // namespace
}  // namespace hlxqm::testing
