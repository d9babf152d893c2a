// Overlay colour adjustments and the YCbCr matrix (see overlay_colour.h).
// All arithmetic is the objects' software floating point.
#include "miniport/hcu/overlay_colour.h"

#include <iterator>

#include "miniport/core/detect.h"
#include "miniport/displays/hcu_float.h"
#include "miniport/displays/shared.h"
#include "miniport/hcu/pll.h"

namespace hlxqm {

namespace {

// A decimal constant as the objects' float, at compile time only: the
// kernel code does no floating point of its own.
consteval HcuFloat F(double v) { return FloatConst(v); }

// sin and cos of i x 0.5 degrees, i = 0..60: the hue in tenths of a degree, in steps of five.
constexpr HcuFloat kSine[61] = {
    F(0.0000000000), F(0.0087265355), F(0.0174524064), F(0.0261769483), F(0.0348994967), F(0.0436193874),
    F(0.0523359562), F(0.0610485395), F(0.0697564737), F(0.0784590957), F(0.0871557427), F(0.0958457525),
    F(0.1045284633), F(0.1132032138), F(0.1218693434), F(0.1305261922), F(0.1391731010), F(0.1478094111),
    F(0.1564344650), F(0.1650476059), F(0.1736481777), F(0.1822355255), F(0.1908089954), F(0.1993679344),
    F(0.2079116908), F(0.2164396139), F(0.2249510543), F(0.2334453639), F(0.2419218956), F(0.2503800041),
    F(0.2588190451), F(0.2672383761), F(0.2756373558), F(0.2840153447), F(0.2923717047), F(0.3007057995),
    F(0.3090169944), F(0.3173046564), F(0.3255681545), F(0.3338068592), F(0.3420201433), F(0.3502073813),
    F(0.3583679495), F(0.3665012267), F(0.3746065934), F(0.3826834324), F(0.3907311285), F(0.3987490689),
    F(0.4067366431), F(0.4146932427), F(0.4226182617), F(0.4305110968), F(0.4383711468), F(0.4461978131),
    F(0.4539904997), F(0.4617486132), F(0.4694715628), F(0.4771587603), F(0.4848096202), F(0.4924235601),
    F(0.5000000000)};
// Cosine is even, so this table serves positive and negative hues alike; the sign of the hue
// matters only for the sine. The index is the same as in kSine.
constexpr HcuFloat kCosine[61] = {
    F(1.0000000000), F(0.9999619231), F(0.9998476952), F(0.9996573250), F(0.9993908270), F(0.9990482216),
    F(0.9986295348), F(0.9981347984), F(0.9975640503), F(0.9969173337), F(0.9961946981), F(0.9953961984),
    F(0.9945218954), F(0.9935718557), F(0.9925461516), F(0.9914448614), F(0.9902680687), F(0.9890158634),
    F(0.9876883406), F(0.9862856015), F(0.9848077530), F(0.9832549076), F(0.9816271834), F(0.9799247046),
    F(0.9781476007), F(0.9762960071), F(0.9743700648), F(0.9723699204), F(0.9702957263), F(0.9681476404),
    F(0.9659258263), F(0.9636304532), F(0.9612616959), F(0.9588197349), F(0.9563047560), F(0.9537169507),
    F(0.9510565163), F(0.9483236552), F(0.9455185756), F(0.9426414911), F(0.9396926208), F(0.9366721892),
    F(0.9335804265), F(0.9304175680), F(0.9271838546), F(0.9238795325), F(0.9205048535), F(0.9170600744),
    F(0.9135454576), F(0.9099612709), F(0.9063077870), F(0.9025852843), F(0.8987940463), F(0.8949343616),
    F(0.8910065242), F(0.8870108332), F(0.8829475929), F(0.8788171127), F(0.8746197071), F(0.8703556959),
    F(0.8660254038)};
// 61 entries, so valid indexes are 0 to 60. The hue limit of 300 tenths divided by 5 gives exactly
// 60, the last entry, 30 degrees.
constexpr uint32_t kHueSteps = std::size(kSine);
constexpr int32_t kHueStepTenths = 5;

// The kRule bits are tested in the context's rules word and the kCaps bits in ChipCaps, so equal
// values such as 0x8000000 do not clash.
constexpr uint32_t kRuleOldBrightness = 0x4000000, kRuleOldGamma = 0x8000000, kRuleHotKeyOverlay = 0x800;
constexpr uint32_t kCapsNoGammaSelector = 0x8000000, kCapsHotKeys = 0x40;

// The adjustments, by index: brightness, gamma, contrast, saturation, hue, alpha.
enum Adjustment : uint32_t { kBrightness, kGamma, kContrast, kSaturation, kHue, kAlpha, kAdjustments };
// One adjustment's option name, its default and its limits. The step must not be zero, because
// fits() takes a remainder by it.
struct AdjustmentRow {
    const char* option;
    int32_t value, min, max, step;
};
// Rows are indexed by Adjustment, so their order must match the enum. Widening the hue limits also
// needs longer sine and cosine tables.
constexpr AdjustmentRow kAdjustmentTable[kAdjustments] = {
    {"HCUOPTION_DefaultOVlBrightness", 0, -100, 100, 1}, {"HCUOPTION_DefaultOvlGamma", 0, -1, 6, 1},
    {"HCUOPTION_DefaultOvlContrast", 100, 0, 200, 1},    {"HCUOPTION_DefaultOvlSaturation", 100, 0, 200, 1},
    {"HCUOPTION_DefaultOvlHue", 0, -300, 300, 5},        {"HCUOPTION_DefaultOvlAlpha", 256, 0, 256, 1},
};
// The old scale is finer but reaches as far: 250 x 0.001 and 100 x 0.0025 both give a brightness
// factor of 0.25.
constexpr AdjustmentRow kOldBrightness = {"HCUOPTION_DefaultOVlBrightness", 0, -250, 250, 1};
// The old default 1 and the newer default 0 both select gamma level 1.
constexpr AdjustmentRow kOldGamma = {"HCUOPTION_DefaultOvlGamma", 1, 0, 20, 1};

// The rules word is consulted on each call, so range reports, validation and default loading agree
// on which limits are in force.
AdjustmentRow rowOf(const HcuContext* c, Adjustment a) {
    if (a == kBrightness && (c->rules & kRuleOldBrightness)) return kOldBrightness;
    if (a == kGamma && (c->rules & kRuleOldGamma)) return kOldGamma;
    return kAdjustmentTable[a];
}

// The remainder takes the sign of the value but is zero for every exact multiple, so hue -300
// passes while -7 leaves -2 and is refused.
bool fits(const AdjustmentRow& r, int32_t v) { return v >= r.min && v <= r.max && v % r.step == 0; }

// Overlay gamma curves: a header per level, then the register writes of
// each level in order, each replacing a high field (from bit 16) and a low
// field (from bit 0) of its register.
struct GammaLevel {
    uint32_t lowest, highest;  // the old gamma range's values for the level
    uint32_t selector;
};
// The old ranges follow one another without gaps from 0 to 20, so each old gamma value falls in
// exactly one level. The selector is not the level number: levels 0 and 1 use 1 and 0.
constexpr GammaLevel kGammaLevels[8] = {{0, 0, 1},  {1, 1, 0},   {2, 3, 2},   {4, 6, 3},
                                        {7, 11, 4}, {12, 16, 5}, {17, 18, 6}, {19, 20, 7}};
// One register with its value for each of the eight levels. Bits outside the mask keep what the
// register held.
struct GammaWrite {
    uint32_t reg;   // byte offset
    uint32_t mask;  // the two fields
    uint32_t level[8];
};
// Packs two fields into one word: HL(0x100, 0x20) is 0x01000020. It is undefined again after the
// tables.
#define HL(h, l) ((h) << 16 | (l))
// The short curve, used for chip families that tableB() does not name. Its last two rows have a
// 9-bit low field, where the long table has 11 bits in the same registers.
constexpr GammaWrite kGammaTableA[] = {
    {0xD40, 0x07FF01FF, {HL(0x75, 0x0), HL(0x100, 0x0), HL(0x180, 0x0), HL(0x21B, 0x0), HL(0x404, 0x0),
                         HL(0x658, 0x0), HL(0x7FF, 0x0), HL(0x7FF, 0x0)}},
    {0xD44, 0x07FF01FF, {HL(0xA2, 0xF), HL(0x100, 0x20), HL(0x13C, 0x30), HL(0x16D, 0x43), HL(0x1B9, 0x81),
                         HL(0x1B5, 0xCB), HL(0x625, 0x100), HL(0x7FF, 0x100)}},
    {0xD48, 0x03FF03FF, {HL(0xAC, 0x23), HL(0x100, 0x40), HL(0x13C, 0x57), HL(0x172, 0x71), HL(0x1EE, 0xB8),
                         HL(0x25F, 0x102), HL(0x1E4, 0x1C4), HL(0x2AD, 0x200)}},
    {0xD4C, 0x01FF03FF, {HL(0xC6, 0x4E), HL(0x100, 0x80), HL(0x123, 0xA5), HL(0x13D, 0xCD), HL(0x16A, 0x133),
                         HL(0x181, 0x199), HL(0x1BD, 0x23D), HL(0x1A2, 0x2AB)}},
    {0xD50, 0x01FF01FF, {HL(0x129, 0xD6), HL(0x100, 0x100), HL(0xEA, 0x116), HL(0xD9, 0x128), HL(0xB7, 0x14B),
                         HL(0x9C, 0x165), HL(0x79, 0x187), HL(0x6E, 0x194)}},
    {0xD54, 0x01FF01FF, {HL(0x12B, 0xD5), HL(0x100, 0x100), HL(0xEA, 0x116), HL(0xD6, 0x12A), HL(0xB2, 0x14E),
                         HL(0x98, 0x167), HL(0x76, 0x188), HL(0x67, 0x197)}},
};
// The long curve puts twelve more registers, 0xE00 to 0xE2C, between 0xD4C and 0xD50. The rows are
// written in the order listed.
constexpr GammaWrite kGammaTableB[] = {
    {0xD40, 0x07FF01FF, {HL(0x74, 0x0), HL(0x100, 0x0), HL(0x180, 0x0), HL(0x21C, 0x0), HL(0x404, 0x0),
                         HL(0x658, 0x0), HL(0x7FC, 0x0), HL(0x7FC, 0x0)}},
    {0xD44, 0x07FF01FF, {HL(0xA0, 0xF), HL(0x100, 0x20), HL(0x13C, 0x30), HL(0x16C, 0x43), HL(0x1B8, 0x81),
                         HL(0x1B4, 0xCB), HL(0x628, 0x100), HL(0x7FC, 0x100)}},
    {0xD48, 0x03FF03FF, {HL(0xAC, 0x23), HL(0x100, 0x40), HL(0x138, 0x57), HL(0x16E, 0x71), HL(0x1EE, 0xB8),
                         HL(0x25E, 0x102), HL(0x1E2, 0x1C5), HL(0x2B2, 0x1FF)}},
    {0xD4C, 0x01FF03FF, {HL(0xC5, 0x4E), HL(0x100, 0x80), HL(0x121, 0xA5), HL(0x13D, 0xCD), HL(0x16E, 0x133),
                         HL(0x187, 0x199), HL(0x1D6, 0x23D), HL(0x1AC, 0x2AB)}},
    {0xE00, 0x01FF07FF, {HL(0xDA, 0xB0), HL(0x100, 0x100), HL(0x113, 0x136), HL(0x121, 0x16B), HL(0x139, 0x1EA),
                         HL(0x144, 0x25D), HL(0x124, 0x328), HL(0x12F, 0x381)}},
    {0xE04, 0x01FF07FF, {HL(0xE6, 0xAA), HL(0x100, 0x100), HL(0x10B, 0x13A), HL(0x113, 0x172), HL(0x11B, 0x1F9),
                         HL(0x118, 0x273), HL(0x116, 0x32F), HL(0x101, 0x399)}},
    {0xE08, 0x01FF07FF, {HL(0xF1, 0x190), HL(0x100, 0x200), HL(0x105, 0x245), HL(0x107, 0x286), HL(0x105, 0x314),
                         HL(0xFE, 0x38B), HL(0xE2, 0x446), HL(0xD9, 0x49A)}},
    {0xE0C, 0x01FF07FF, {HL(0xF9, 0x18C), HL(0x100, 0x200), HL(0x100, 0x247), HL(0xFF, 0x28A), HL(0xF6, 0x31C),
                         HL(0xE9, 0x395), HL(0xD3, 0x44D), HL(0xC3, 0x4A5)}},
    {0xE10, 0x01FF07FF, {HL(0x101, 0x286), HL(0x100, 0x300), HL(0xFD, 0x348), HL(0xF8, 0x389), HL(0xE9, 0x411),
                         HL(0xDA, 0x47E), HL(0xBC, 0x520), HL(0xAF, 0x567)}},
    {0xE14, 0x01FF07FF, {HL(0x108, 0x282), HL(0x100, 0x300), HL(0xF9, 0x349), HL(0xF2, 0x38B), HL(0xDF, 0x417),
                         HL(0xCE, 0x485), HL(0xB0, 0x526), HL(0xA1, 0x56E)}},
    {0xE18, 0x01FF07FF, {HL(0x10D, 0x38A), HL(0x100, 0x400), HL(0xF6, 0x443), HL(0xED, 0x47D), HL(0xD7, 0x4F6),
                         HL(0xC3, 0x552), HL(0xA4, 0x5D6), HL(0x95, 0x610)}},
    {0xE1C, 0x01FF07FF, {HL(0x113, 0x387), HL(0x100, 0x400), HL(0xF4, 0x444), HL(0xE9, 0x480), HL(0xCF, 0x4F9),
                         HL(0xBB, 0x556), HL(0x9B, 0x5DB), HL(0x8C, 0x614)}},
    {0xE20, 0x01FF07FF, {HL(0x118, 0x49A), HL(0x100, 0x500), HL(0xF2, 0x538), HL(0xE5, 0x568), HL(0xC9, 0x5C9),
                         HL(0xB3, 0x611), HL(0x92, 0x676), HL(0x84, 0x6A0)}},
    {0xE24, 0x01FF07FF, {HL(0x11C, 0x498), HL(0x100, 0x500), HL(0xF0, 0x539), HL(0xE1, 0x56A), HL(0xC4, 0x5CC),
                         HL(0xAC, 0x614), HL(0x8B, 0x679), HL(0x7D, 0x6A4)}},
    {0xE28, 0x01FF07FF, {HL(0x120, 0x5B4), HL(0x100, 0x600), HL(0xEE, 0x629), HL(0xDE, 0x64B), HL(0xBF, 0x68F),
                         HL(0xA7, 0x6C1), HL(0x85, 0x704), HL(0x77, 0x721)}},
    {0xE2C, 0x01FF07FF, {HL(0x124, 0x5B2), HL(0x100, 0x600), HL(0xEC, 0x629), HL(0xDB, 0x64D), HL(0xBA, 0x691),
                         HL(0xA1, 0x6C3), HL(0x80, 0x707), HL(0x71, 0x723)}},
    {0xD50, 0x01FF07FF, {HL(0x128, 0x6D6), HL(0x100, 0x700), HL(0xEB, 0x716), HL(0xD9, 0x728), HL(0xB6, 0x74B),
                         HL(0x9D, 0x765), HL(0x7B, 0x787), HL(0x6D, 0x795)}},
    {0xD54, 0x01FF07FF, {HL(0x12C, 0x6D5), HL(0x100, 0x700), HL(0xE9, 0x717), HL(0xD6, 0x729), HL(0xB2, 0x74D),
                         HL(0x98, 0x767), HL(0x76, 0x789), HL(0x68, 0x797)}},
};
#undef HL
// Catches a row dropped or added by accident; it does not check the values in the rows.
static_assert(std::size(kGammaTableA) == 6 && std::size(kGammaTableB) == 18);

constexpr uint32_t kRegGammaSelector = 0x420, kGammaSelectorShift = 5, kGammaSelectorMask = 0x7u << 5;
// Sources this wide or wider take the HD matrix constants.
constexpr uint32_t kHdSourceWidth = 720;
constexpr uint32_t kRegAlpha = 0xD60, kAlphaEnable = 0x2, kAlphaShift = 24;
constexpr uint32_t kRegScratch10 = 0x028, kHotKeysOff = 1u << 30;

// Matrix rows: first word {luma gain 17-31, first chroma 1-15; bits 0 and 16
// kept}, second word {second chroma 17-31, offset 0-12; bits 13-16 kept}.
constexpr uint32_t kRegMatrix[3] = {0xD20, 0xD28, 0xD30};
constexpr uint32_t kKeepFirst = 0x10001, kKeepSecond = 0x1E000;

// Read, keep the bits in andMask, merge orBits, write back. orBits is not masked here, so callers
// must shift values into place and clear the target field through andMask.
void modify(const HcuContext* c, uint32_t reg, uint32_t andMask, uint32_t orBits) {
    HcuRegisterWrite(c, reg, (HcuRegisterRead(c, reg) & andMask) | orBits);
}

// Maps an accepted gamma value to a level from 0 to 7. The newer range -1 to 6 just moves up by
// one; the old range is looked up, so 5 lies in 4 to 6 and gives level 3.
uint32_t gammaLevel(const HcuContext* c, int32_t value) {
    if (!(c->rules & kRuleOldGamma)) return static_cast<uint32_t>(value + 1);
    // The loop stops at 1 because the counter is unsigned and could not go below zero. Level 0 is
    // the fallback after it, which is where the old value 0 ends up.
    for (uint32_t level = 7; level >= 1; --level)
        if (value >= static_cast<int32_t>(kGammaLevels[level].lowest) &&
            value <= static_cast<int32_t>(kGammaLevels[level].highest))
            return level;
    return 0;
}

bool tableB(const HcuContext* c) {
    return c->adapter.chipFamily == family::KT51 || c->adapter.chipFamily == family::MT61;
}

// The level indexes the tables without a check, so it must be 0 to 7, as gammaLevel() returns for
// a value that fits its range.
void programGammaLevel(const HcuContext* c, uint32_t level) {
    // Chips with this capability bit skip the selector and get only the curve registers. For level
    // 3 the field becomes 3 << 5, or 0x60.
    if (!(c->ChipCaps & kCapsNoGammaSelector))
        modify(c, kRegGammaSelector, ~kGammaSelectorMask, kGammaLevels[level].selector << kGammaSelectorShift);
    const GammaWrite* rows = tableB(c) ? kGammaTableB : kGammaTableA;
    size_t n = tableB(c) ? std::size(kGammaTableB) : std::size(kGammaTableA);
    // Each row is a separate read and write, so the curve changes register by register, not all at
    // once.
    for (size_t i = 0; i < n; ++i) modify(c, rows[i].reg, ~rows[i].mask, rows[i].level[level]);
}

HcuFloat mul(HcuFloat a, HcuFloat b) { return FloatMul(a, b); }
// Multiplies a by b first, then by d. Each software multiply may round, so regrouping factors can
// change the low bits of a coefficient.
HcuFloat mul(HcuFloat a, HcuFloat b, HcuFloat d) { return FloatMul(FloatMul(a, b), d); }

// One matrix output: the gain on luma, the gains on the two chroma inputs, and a constant added at
// the end. All are still in software float; writeRow() converts them.
struct MatrixRow {
    HcuFloat luma, first, second, offset;
};

// Converts one row and stores it in two adjacent registers. A gain of 1.0 is 0x800 in 4.11 form,
// so it becomes 0x10000000 in the high field and 0x1000 in the low one, the constants
// writeNeutral() uses.
void writeRow(const HcuContext* c, uint32_t row, const MatrixRow& m) {
    uint32_t reg = kRegMatrix[row];
    modify(c, reg, kKeepFirst, FloatToFix4_11(m.luma) << 17 | FloatToFix4_11(m.first) << 1);
    modify(c, reg + 4, kKeepSecond, FloatToFix4_11(m.second) << 17 | FloatToFix12_1(m.offset));
}

// Passes the three inputs straight through: row 1 the second chroma input,
// row 2 luma, row 3 the first chroma input, each at 1.0.
void writeNeutral(const HcuContext* c) {
    // All six registers are written, zeros included, since gains and offsets from an earlier
    // adjustment may still be there.
    modify(c, 0xD20, kKeepFirst, 0);
    modify(c, 0xD24, kKeepSecond, 0x10000000);
    modify(c, 0xD28, kKeepFirst, 0x10000000);
    modify(c, 0xD2C, kKeepSecond, 0);
    modify(c, 0xD30, kKeepFirst, 0x1000);
    modify(c, 0xD34, kKeepSecond, 0);
}

// Works together with k64: at neutral factors an input of 64 comes out as 0, and 940 as (940 - 64)
// x 1.167808, about 1023.
constexpr HcuFloat kLumaScale = F(1.167808);
// 512 is the chroma input that contributes nothing once rowOffset() is applied; 1023 turns a
// brightness fraction into output units.
constexpr HcuFloat k512 = F(512), k1023 = F(1023), k64 = F(64);

// Row 1 of the matrix uses k2, row 2 uses k1 and k4, and row 3 uses k3.
struct Constants4 {
    HcuFloat k1, k2, k3, k4;
};
// k1 and k4 already carry their minus sign in the two RGB sets, and writeRgb() uses them as they
// are.
constexpr Constants4 kRgbSd = {F(-0.392914), F(1.600721), F(2.023165), F(-0.815359)};
constexpr Constants4 kRgbHd = {F(-0.213876), F(1.798014), F(2.118615), F(-0.534477)};
// Here k1 and k4 are positive and writeCv() negates them. Moving constants between the RGB and Cv
// sets without changing the signs would invert the second row.
constexpr Constants4 kCv480 = {F(0.34375), F(1.398438), F(1.769531), F(0.671875)};
constexpr Constants4 kCvHd = {F(0.183594), F(1.574219), F(1.855469), F(0.464844)};

// Takes off what both chroma gains add at the input midpoint 512. With neutral factors and the SD
// set, row 1 has gains 0 and 1.600721 and base -74.74, so its offset is about -894.3.
HcuFloat rowOffset(HcuFloat base, const MatrixRow& m) { return FloatSub(base, mul(FloatAdd(m.first, m.second), k512)); }

// Builds all three rows from the stored factors, so a change to one adjustment keeps the effect of
// the others.
void writeRgb(const HcuContext* c) {
    const HcuOverlayColour& o = c->overlay;
    // The hd flag comes from the source width given to HcuOvAlloc, not from the display mode.
    const Constants4& k = o.hd ? kRgbHd : kRgbSd;
    HcuFloat C = o.contrast, S = o.saturation, B = o.brightness, G = o.gamma;
    // hueStep is used unchecked here; HcuSetOvHue and HcuNeutralOverlayFactors keep it within the
    // tables.
    HcuFloat s = kSine[o.hueStep], co = kCosine[o.hueStep];
    HcuFloat s1 = o.hueNegative ? s : FloatNeg(s);
    // The common scale of the chroma gains. At saturation 0 it is zero, so every chroma gain
    // vanishes and the picture is grey.
    HcuFloat SCG = mul(S, C, G);
    // The luma gain is the same in all rows and leaves saturation out, so changing saturation does
    // not change the brightness of greys.
    HcuFloat Y = mul(mul(C, kLumaScale), G);
    MatrixRow rows[3];
    rows[0] = {Y, mul(s1, mul(SCG, k.k2)), mul(co, mul(SCG, k.k2)), 0};
    rows[1] = {Y, mul(FloatSub(mul(co, k.k1), mul(s, k.k4)), SCG), mul(FloatAdd(mul(s, k.k1), mul(co, k.k4)), SCG), 0};
    rows[2] = {Y, mul(co, mul(SCG, k.k3)), mul(s, mul(SCG, k.k3)), 0};
    // Brightness is scaled by contrast and gamma too, then the black level of 64 is removed. At
    // neutral contrast and gamma, brightness 0.25 gives about 298.7 - 74.7 = 224.
    HcuFloat base = FloatSub(mul(mul(C, kLumaScale, B), mul(k1023, G)), mul(Y, k64));
    for (uint32_t r = 0; r < 3; ++r) {
        // The offset depends on the finished chroma gains, so it is filled in after them; the 0 in
        // the row initialisers is a placeholder.
        rows[r].offset = rowOffset(base, rows[r]);
        writeRow(c, r, rows[r]);
    }
}

// The matrix for a Cv display, chosen by the height of the mode. It does not use the gamma factor,
// so there a gamma change acts through the curve registers alone.
void writeCv(const HcuContext* c, uint32_t height) {
    const Constants4* p = height == 480 ? &kCv480 : (height == 720 || height == 1080) ? &kCvHd : nullptr;
    // Other heights leave the matrix registers as they were last programmed. The caller gets no
    // sign of this.
    if (p == nullptr) return;
    const HcuOverlayColour& o = c->overlay;
    // Contrast alone is the luma gain here, without kLumaScale, so contrast 100 gives exactly 1.0.
    HcuFloat C = o.contrast, S = o.saturation;
    HcuFloat s = kSine[o.hueStep], co = kCosine[o.hueStep];
    HcuFloat s1 = o.hueNegative ? s : FloatNeg(s);
    HcuFloat SC = mul(S, C);
    MatrixRow rows[3];
    // The second chroma term of row 1 takes the saturation twice.
    rows[0] = {C, FloatNeg(mul(s1, mul(SC, p->k2))), mul(S, mul(SC, mul(co, p->k2))), 0};
    // Both constants are positive in these sets, so the minus signs are applied here. At hue 0 the
    // row's gains are -k1 and -k4, each times saturation and contrast.
    rows[1] = {C, mul(FloatAdd(FloatNeg(mul(p->k1, co)), mul(p->k4, s)), SC),
               mul(FloatSub(FloatNeg(mul(p->k1, s)), mul(p->k4, co)), SC), 0};
    rows[2] = {C, mul(co, mul(SC, p->k3)), mul(s, mul(SC, p->k3)), 0};
    // No black level is removed and contrast does not scale the brightness: a factor of 0.25 gives
    // 255.75.
    HcuFloat base = mul(o.brightness, k1023);
    for (uint32_t r = 0; r < 3; ++r) {
        rows[r].offset = rowOffset(base, rows[r]);
        writeRow(c, r, rows[r]);
    }
}

// Called after a factor has been stored, because it reads everything from the context. HcuOvAlloc
// records the CRTC, format and HD flag used here but programs no matrix; the next set operation
// that reaches this applies them.
void programMatrix(const HcuContext* c) {
    // For these source formats the adjustments are still stored but have no effect on the matrix.
    if (c->overlaySourceFormat >= 6 && c->overlaySourceFormat <= 8) {
        writeNeutral(c);
        return;
    }
    // The mask keeps the index at 0 or 1.
    const HcuCrtcState& crtc = c->crtc[c->overlay.crtc & 1];
    if (crtc.displayTypes & dtype::kCv) writeCv(c, crtc.mode.height);
    else writeRgb(c);
}

// Reads 32 bits and reinterprets them as signed, so 0xFFFFFFFF arrives as -1. On null the output
// is left alone.
bool valueIn(const void* in, int32_t* out) {
    if (in == nullptr) return false;
    *out = static_cast<int32_t>(*static_cast<const uint32_t*>(in));
    return true;
}

// The checks every set operation shares; the value when it fits.
bool acceptValue(const HcuContext* c, Adjustment a, const void* in, int32_t* value) {
    // The order matters: the context is tested before rowOf() reads its rules, and the value is
    // fetched before fits() looks at it.
    return c != nullptr && valueIn(in, value) && fits(rowOf(c, a), *value);
}

// The set operations do not write overlay.values, so the first field stays at the loaded value
// after a set.
uint32_t range(HcuContext* c, Adjustment a, void* out) {
    if (c == nullptr || out == nullptr) return 0;
    // Negative limits are stored as unsigned words, -100 as 0xFFFFFF9C, so the reader has to take
    // them as signed.
    AdjustmentRow r = rowOf(c, a);
    *static_cast<HcuValueRange*>(out) = {static_cast<uint32_t>(c->overlay.values[a]), static_cast<uint32_t>(r.min),
                                         static_cast<uint32_t>(r.max), static_cast<uint32_t>(r.step)};
    return 1;
}

// Turns a percentage into a factor: 150 becomes 1.5 and the limit 200 becomes 2.0.
HcuFloat hundredths(int32_t v) { return FloatDiv(FloatFromSigned(v), FloatFromUnsigned(100)); }

}  // namespace

// Fills values for all six adjustments but writes only the gamma curve to the hardware. The
// factors and the matrix are not touched.
void HcuLoadOverlayDefaults(HcuContext* c) {
    for (uint32_t a = 0; a < kAdjustments; ++a) {
        AdjustmentRow r = rowOf(c, static_cast<Adjustment>(a));
        uint32_t v = 0;
        // v stays apart from the success flag because 0 is a legal value for several adjustments
        // and could not mark a failed read.
        bool present = ReadDword(c->handle, r.option, &v);
        // A bad option is replaced, not clamped: a brightness of 150 in the newer range gives the
        // default 0, not 100.
        c->overlay.values[a] = present && fits(r, static_cast<int32_t>(v)) ? static_cast<int32_t>(v) : r.value;
    }
    // Must follow the loop. Every stored value is in range by then, which is what gammaLevel()
    // relies on.
    programGammaLevel(c, gammaLevel(c, c->overlay.values[kGamma]));
}

// Changes memory only. The registers follow at the next matrix programming, and the recorded CRTC,
// format and HD flag stay as they are.
void HcuNeutralOverlayFactors(HcuContext* c) {
    c->overlay.contrast = c->overlay.saturation = c->overlay.gamma = kFloatOne;
    c->overlay.brightness = kFloatZero;
    c->overlay.hueStep = c->overlay.hueNegative = 0;
}

// The controller argument is ignored: there is one set of adjustments for the context, not one per
// CRTC.
uint32_t HcuGetOvBrightnessRange(HcuContext* c, uint32_t, const void*, void* out) { return range(c, kBrightness, out); }
uint32_t HcuGetOvGammaRange(HcuContext* c, uint32_t, const void*, void* out) { return range(c, kGamma, out); }
uint32_t HcuGetOvContrastRange(HcuContext* c, uint32_t, const void*, void* out) { return range(c, kContrast, out); }
uint32_t HcuGetOvSaturationRange(HcuContext* c, uint32_t, const void*, void* out) { return range(c, kSaturation, out); }
uint32_t HcuGetOvHueRange(HcuContext* c, uint32_t, const void*, void* out) { return range(c, kHue, out); }
uint32_t HcuGetOvAlphaRange(HcuContext* c, uint32_t, const void*, void* out) { return range(c, kAlpha, out); }

uint32_t HcuSetOvBrightness(HcuContext* c, uint32_t, const void* in, void*) {
    int32_t v = 0;
    if (!acceptValue(c, kBrightness, in, &v)) return 0;
    // The step must change along with the limits in rowOf(), or the old range would reach 0.625
    // instead of 0.25.
    HcuFloat step = (c->rules & kRuleOldBrightness) ? F(0.001) : F(0.0025);
    c->overlay.brightness = FloatMul(FloatFromSigned(v), step);
    programMatrix(c);
    return 1;
}

// Contrast scales luma and chroma together, so 0 removes both from the matrix.
uint32_t HcuSetOvContrast(HcuContext* c, uint32_t, const void* in, void*) {
    int32_t v = 0;
    if (!acceptValue(c, kContrast, in, &v)) return 0;
    c->overlay.contrast = hundredths(v);
    programMatrix(c);
    return 1;
}

// Saturation enters the chroma gains only; 0 gives grey and 200 doubles the neutral setting in the
// RGB matrix.
uint32_t HcuSetOvSaturation(HcuContext* c, uint32_t, const void* in, void*) {
    int32_t v = 0;
    if (!acceptValue(c, kSaturation, in, &v)) return 0;
    c->overlay.saturation = hundredths(v);
    programMatrix(c);
    return 1;
}

uint32_t HcuSetOvHue(HcuContext* c, uint32_t, const void* in, void*) {
    int32_t v = 0;
    if (!acceptValue(c, kHue, in, &v)) return 0;
    // The sign is split off because the tables hold positive angles only. A hue of -150 gives step
    // 30, which is 15 degrees with a sine of 0.2588.
    uint32_t step = static_cast<uint32_t>((v < 0 ? -v : v) / kHueStepTenths);
    // With the present limits the step ends at 60, so this holds back nothing; it guards the
    // tables if the range is ever widened.
    if (step >= kHueSteps) return 0;
    c->overlay.hueNegative = v < 0 ? 1 : 0;
    c->overlay.hueStep = step;
    programMatrix(c);
    return 1;
}

// factor = g x 1023 / (959 x 1.167808) + (1 - g), g the value in sevenths
// (twentieths with the old range); the level's curve goes in first.
uint32_t HcuSetOvGamma(HcuContext* c, uint32_t, const void* in, void*) {
    int32_t v = 0;
    if (!acceptValue(c, kGamma, in, &v)) return 0;
    bool old = c->rules & kRuleOldGamma;
    // 0.142857 is one seventh, so the newer range -1 to 6 gives g from about -0.143 to 0.857.
    HcuFloat g = FloatMul(FloatFromSigned(v), old ? F(0.05) : F(0.142857));
    // About 0.9135, the factor that g = 1 would give.
    HcuFloat scale = FloatDiv(k1023, FloatMul(F(959), kLumaScale));
    // A straight line through 1.0 at g = 0. The newer value 6 gives about 0.926, and -1 gives
    // about 1.012.
    c->overlay.gamma = FloatAdd(FloatMul(g, scale), FloatSub(kFloatOne, g));
    programGammaLevel(c, gammaLevel(c, v));
    programMatrix(c);
    return 1;
}

uint32_t HcuSetOvAlpha(HcuContext* c, uint32_t, const void* in, void*) {
    int32_t v = 0;
    if (!acceptValue(c, kAlpha, in, &v)) return 0;
    // 256 does not fit the 8-bit field, so it is stored as 255. What tells 255 and 256 apart is
    // the enable bit: set for 255, clear for 256.
    uint32_t alpha = v == 256 ? 255 : static_cast<uint32_t>(v);
    uint32_t enable = v == 256 ? 0 : kAlphaEnable;
    // Bit 0 is cleared as well and not set again; bits 2 to 23 keep their contents. Alpha takes no
    // part in the matrix, so none is programmed.
    modify(c, kRegAlpha, ~(0xFFu << kAlphaShift | kAlphaEnable | 0x1u), alpha << kAlphaShift | enable);
    return 1;
}

uint32_t HcuOvAlloc(HcuContext* c, uint32_t controller, const void* in, void*) {
    // Everything is checked before the first store, so a refused call leaves the previous
    // allocation's state whole.
    if (c == nullptr || in == nullptr || controller > 1) return 0;
    const auto* source = static_cast<const HcuOverlaySource*>(in);
    c->overlay.crtc = controller;
    c->overlaySourceFormat = source->format;
    // A width of exactly 720 already counts as HD.
    c->overlay.hd = source->width >= kHdSourceWidth ? 1 : 0;
    // Both the rule and the chip capability are needed. HcuOvFree tests the same pair, so the two
    // must be changed together.
    if ((c->rules & kRuleHotKeyOverlay) && (c->ChipCaps & kCapsHotKeys)) {
        c->hotKeyOverlayMark = 1;
        // The all-ones mask keeps the whole register and only bit 30 is added.
        modify(c, kRegScratch10, ~0u, kHotKeysOff);
    }
    return 1;
}

uint32_t HcuOvFree(HcuContext* c, uint32_t, const void*, void*) {
    if (c == nullptr) return 0;
    if ((c->rules & kRuleHotKeyOverlay) && (c->ChipCaps & kCapsHotKeys)) {
        c->hotKeyOverlayMark = 0;
        // The hot-key bit is shared with the exclusive mark, so it is cleared only when that mark
        // is not set either. Clearing it regardless would turn the hot keys back on for the other
        // holder.
        if (c->hotKeyExclusiveMark == 0) modify(c, kRegScratch10, ~kHotKeysOff, 0);
    }
    return 1;
}

}  // namespace hlxqm
