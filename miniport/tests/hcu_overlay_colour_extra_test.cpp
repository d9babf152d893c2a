// Overlay colour beyond the defaults: the old brightness and gamma ranges'
// factors in the matrix, the hue at the ends of its range, and which gamma
// table (and selector) each family writes.
#include <climits>
#include <cmath>
#include <string>

#include "miniport/tests/hcu_object_fixture.h"

namespace hlxqm::testing {
namespace {

constexpr uint32_t kMatrix[6] = {0xD20, 0xD24, 0xD28, 0xD2C, 0xD30, 0xD34};
// The standard-definition RGB constants.
constexpr double kK1 = -0.392914, kK2 = 1.600721, kK3 = 2.023165, kK4 = -0.815359;

int32_t Coefficient(uint32_t field) {
    return (field & 0x4000) ? static_cast<int32_t>(field & 0x3FFF) - 0x4000 : static_cast<int32_t>(field);
}
int32_t Offset(uint32_t field) {
    return (field & 0x1000) ? static_cast<int32_t>(field & 0xFFF) - 0x1000 : static_cast<int32_t>(field);
}

struct Expected {
    double contrast = 1, saturation = 1, brightness = 0, gamma = 1;
    int32_t hue = 0;
};

class HcuOverlayRangesTest : public HcuObjectTest {
protected:
    void Start(uint32_t familyCode = family::MT61) {
        if (board_ == nullptr) EnableObject(DefaultBoard(), familyCode, 128);
        else Reenable(familyCode);
    }
    uint32_t Reg(uint32_t byteOffset) { return board_->peekRegister(byteOffset / 4); }
    void Poke(uint32_t byteOffset, uint32_t v) { board_->pokeRegister(byteOffset / 4, v); }
    uint32_t Set(HcuOp VslControllerObject::*slot, int32_t value) {
        uint32_t v = static_cast<uint32_t>(value);
        return (object_.*slot)(&context_, 0, &v, nullptr);
    }
    // A 640-pixel YCbCr stream on CRTC 0.
    void Allocate() {
        uint32_t geometry[3] = {1280, 640, 1};
        ASSERT_EQ(object_.OvAlloc(&context_, 0, geometry, nullptr), 1u);
    }
    // The RGB matrix worked in double from the factors, against the fields
    // (which truncate; the object's float may land one unit off).
    void ExpectRgbMatrix(const Expected& e) {
        const double C = e.contrast, S = e.saturation, B = e.brightness, G = e.gamma;
        const double angle = (std::abs(e.hue) / 5) * 0.5 * M_PI / 180;
        const double sn = std::sin(angle), cs = std::cos(angle), s1 = e.hue < 0 ? sn : -sn;
        const double Y = C * 1.167808 * G, base = C * 1.167808 * B * 1023 * G - Y * 64;
        const double a[3] = {s1 * S * C * kK2 * G, (cs * kK1 - sn * kK4) * S * C * G, cs * S * C * kK3 * G};
        const double b[3] = {cs * S * C * kK2 * G, (sn * kK1 + cs * kK4) * S * C * G, sn * S * C * kK3 * G};
        for (uint32_t r = 0; r < 3; ++r) {
            const uint32_t w1 = Reg(kMatrix[r * 2]), w2 = Reg(kMatrix[r * 2 + 1]);
            EXPECT_NEAR(Coefficient(w1 >> 17), std::trunc(Y * 2048), 1) << "row " << r;
            EXPECT_NEAR(Coefficient(w1 >> 1 & 0x7FFF), std::trunc(a[r] * 2048), 1) << "row " << r;
            EXPECT_NEAR(Coefficient(w2 >> 17), std::trunc(b[r] * 2048), 1) << "row " << r;
            EXPECT_NEAR(Offset(w2 & 0x1FFF), std::trunc((base - (a[r] + b[r]) * 512) * 2), 1) << "row " << r;
        }
    }
};

double GammaFactor(double g) { return g * 1023 / (959 * 1.167808) + (1 - g); }

TEST_F(HcuOverlayRangesTest, OldRangesScaleTheirFactors) {
    struct Case {
        const char* name;
        bool oldBrightness, oldGamma;
        int32_t brightness, gamma;
        Expected e;
    };
    const Case kCases[] = {
        // New ranges: brightness x 0.0025, gamma sevenths.
        {"new ranges", false, false, 40, 3, {1, 1, 40 * 0.0025, GammaFactor(3 / 7.0), 0}},
        // Old ranges: brightness x 0.001 (200 is inside -250..250), gamma x 0.05.
        {"old ranges", true, true, 200, 10, {1, 1, 200 * 0.001, GammaFactor(10 * 0.05), 0}},
        {"old gamma 20", true, true, -250, 20, {1, 1, -250 * 0.001, GammaFactor(20 * 0.05), 0}},
    };
    for (const Case& k : kCases) {
        SCOPED_TRACE(k.name);
        SetDword("HCURULE_OldOverlayBrightnessRange", k.oldBrightness ? 1 : 0);
        SetDword("HCURULE_OldOverlayGammaRange", k.oldGamma ? 1 : 0);
        Start();
        Allocate();
        ASSERT_EQ(Set(&VslControllerObject::SetOvBrightness, k.brightness), 1u);
        ASSERT_EQ(Set(&VslControllerObject::SetOvGamma, k.gamma), 1u);
        ExpectRgbMatrix(k.e);
    }
    // 200 is outside the new brightness range.
    SetDword("HCURULE_OldOverlayBrightnessRange", 0);
    Start();
    EXPECT_EQ(Set(&VslControllerObject::SetOvBrightness, 200), 0u);
}

TEST_F(HcuOverlayRangesTest, HueAtBothEndsOfItsRange) {
    Start();
    Allocate();
    // 300 / 5 = 60: the last sine and cosine entries, 30 degrees.
    for (int32_t hue : {300, -300, 295, -5}) {
        SCOPED_TRACE(hue);
        ASSERT_EQ(Set(&VslControllerObject::SetOvHue, hue), 1u);
        Expected e;
        e.hue = hue;
        ExpectRgbMatrix(e);
    }
    // sin 30 x 1.600721 x 2048 = 1639.1: the first chroma term of row 1 is
    // -1639 at +300 and +1639 at -300.
    ASSERT_EQ(Set(&VslControllerObject::SetOvHue, 300), 1u);
    EXPECT_NEAR(Coefficient(Reg(0xD20) >> 1 & 0x7FFF), -1639, 1);
    ASSERT_EQ(Set(&VslControllerObject::SetOvHue, -300), 1u);
    EXPECT_NEAR(Coefficient(Reg(0xD20) >> 1 & 0x7FFF), 1639, 1);
    for (int32_t hue : {305, -305, 600, INT32_MIN}) EXPECT_EQ(Set(&VslControllerObject::SetOvHue, hue), 0u) << hue;
}

TEST_F(HcuOverlayRangesTest, GammaTablePerFamily) {
    struct Case {
        const char* name;
        uint32_t familyCode;
        bool tableB;
        bool selector;  // ChipCaps 0x8000000 clear: bits 5-7 of 0x420 take the level's selector
    };
    const Case kCases[] = {
        {"KT51", family::KT51, true, false},
        {"MT61", family::MT61, true, false},
        {"KT52", family::KT52, false, true},
        {"LT41", family::LT41, false, true},
    };
    // Gamma 2 is level 3 (selector 3). Table B: 0xD44 0x16C/0x43, 0xE00
    // 0x121/0x16B, 0xD54 0xD6/0x729 (bits 0-10); table A: 0xD44 0x16D/0x43,
    // 0xD54 0xD6/0x12A (bits 0-8), no write to 0xE00.
    for (const Case& k : kCases) {
        SCOPED_TRACE(k.name);
        EnableObject(DefaultBoard(), k.familyCode, 128);
        Poke(0x420, 0xFFFFFF1F);
        Poke(0xE00, 0xFFFFFFFF);
        Poke(0xD44, 0xFFFFFFFF);
        board_->clearLog();
        ASSERT_EQ(Set(&VslControllerObject::SetOvGamma, 2), 1u);
        EXPECT_EQ(Reg(0x420), k.selector ? 0xFFFFFF7Fu : 0xFFFFFF1Fu);
        EXPECT_EQ(Reg(0xD44), 0xF800FE00u | (k.tableB ? 0x016C0043u : 0x016D0043u)) << std::hex << Reg(0xD44);
        if (k.tableB) {
            EXPECT_EQ(Reg(0xE00), 0xFE00F800u | 0x0121016Bu) << std::hex << Reg(0xE00);
            EXPECT_EQ(Reg(0xD54) & 0x01FF07FF, 0x00D60729u);
        } else {
            EXPECT_EQ(Reg(0xE00), 0xFFFFFFFFu);
            EXPECT_EQ(Reg(0xD54) & 0x01FF01FF, 0x00D6012Au);
        }
        // 6 or 18 writes of the curve (the matrix words lie below it).
        uint32_t curve = 0;
        for (const platform::board::RegisterAccess& a : board_->writeLog())
            if (a.index >= 0xD40 / 4 && a.index <= 0xE2C / 4) ++curve;
        EXPECT_EQ(curve, k.tableB ? 18u : 6u);
        vp::Unload();
    }
}

}  // namespace
}  // namespace hlxqm::testing
