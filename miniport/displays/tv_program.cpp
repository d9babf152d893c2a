// The TV object's encoder programming (see tv.h): the mode set, the picture
// adjustments, output on and off, power states, load detection, the
// controller timing handed back to VSL, and the encoder state dump.
#include <cstring>
#include <iterator>

#include "miniport/core/services.h"
#include "miniport/displays/displays.h"
#include "miniport/displays/shared.h"
#include "miniport/displays/tv.h"

namespace hlxqm {

namespace {

// ---- nominal controller totals per standard ----

struct TotalsRow {
    // The lookup needs an exact match of both, and the height is the programmed one after line
    // doubling.
    uint16_t width, height;
    // Standards above 5 have no column of their own; setModeCrtcValues gives them column 0.
    uint16_t pair[6][2];  // {horizontal, vertical} for standards 0-5
};
// Totals without overscan. The 512 x 768 row also serves 1024 x 768 on KT51, which looks itself up
// at half its width.
constexpr TotalsRow kTotals[] = {
    {320, 350, {{406, 525}, {408, 625}, {406, 525}, {408, 625}, {410, 626}, {406, 525}}},
    {320, 400, {{406, 525}, {432, 625}, {406, 525}, {432, 625}, {430, 626}, {406, 525}}},
    {320, 480, {{400, 600}, {408, 625}, {400, 600}, {408, 625}, {430, 626}, {400, 600}}},
    {360, 400, {{451, 525}, {459, 625}, {451, 525}, {459, 625}, {430, 626}, {451, 525}}},
    {400, 600, {{500, 716}, {560, 762}, {497, 750}, {560, 762}, {560, 759}, {500, 716}}},
    {512, 384, {{672, 525}, {660, 625}, {672, 525}, {660, 625}, {659, 620}, {672, 525}}},
    {512, 768, {{672, 960}, {660, 960}, {672, 525}, {660, 625}, {659, 620}, {672, 525}}},
    {640, 350, {{800, 525}, {808, 625}, {800, 525}, {808, 625}, {808, 622}, {800, 525}}},
    {640, 400, {{800, 525}, {816, 625}, {800, 525}, {816, 625}, {808, 622}, {800, 525}}},
    {640, 480, {{800, 600}, {816, 625}, {800, 600}, {816, 625}, {808, 622}, {800, 600}}},
    {720, 350, {{900, 525}, {909, 625}, {900, 525}, {909, 625}, {808, 622}, {900, 525}}},
    {720, 400, {{900, 525}, {909, 625}, {900, 525}, {909, 625}, {808, 622}, {900, 525}}},
    {720, 480, {{896, 590}, {909, 625}, {896, 590}, {909, 625}, {951, 623}, {896, 590}}},
    {720, 576, {{896, 716}, {912, 730}, {0, 0}, {912, 730}, {953, 731}, {896, 716}}},
    {768, 576, {{950, 740}, {950, 740}, {0, 0}, {950, 740}, {985, 741}, {0, 0}}},
    {800, 600, {{995, 740}, {1120, 740}, {1001, 731}, {1120, 740}, {1040, 766}, {995, 740}}},
    {848, 480, {{1088, 590}, {1104, 625}, {1088, 590}, {1104, 625}, {1104, 628}, {1088, 590}}},
    {1024, 480, {{1280, 960}, {1286, 961}, {1280, 590}, {1286, 625}, {1289, 628}, {1280, 590}}},
    {1024, 768, {{1280, 959}, {1286, 961}, {1280, 959}, {1286, 961}, {1289, 970}, {1280, 959}}},
};
// Totals with overscan, mostly smaller than the plain ones: 640 x 480 in standard 0 has 525 lines
// here against 600 above. There are no rows for the 1024-wide modes or 512 x 768, so with overscan
// those keep the totals already in the context.
constexpr TotalsRow kOverscanTotals[] = {
    {320, 350, {{406, 525}, {408, 625}, {406, 525}, {408, 625}, {410, 626}, {406, 525}}},
    {320, 400, {{406, 525}, {432, 625}, {406, 525}, {432, 625}, {430, 626}, {406, 525}}},
    {320, 480, {{400, 600}, {408, 625}, {400, 600}, {408, 625}, {430, 626}, {400, 600}}},
    {360, 400, {{451, 525}, {459, 625}, {451, 525}, {459, 625}, {430, 626}, {451, 525}}},
    {400, 600, {{500, 716}, {560, 762}, {497, 750}, {560, 762}, {560, 759}, {497, 750}}},
    {512, 384, {{672, 525}, {660, 625}, {672, 525}, {660, 625}, {659, 620}, {672, 525}}},
    {640, 350, {{800, 525}, {808, 625}, {800, 525}, {808, 625}, {808, 622}, {800, 525}}},
    {640, 400, {{800, 525}, {816, 625}, {800, 525}, {816, 625}, {808, 622}, {800, 525}}},
    {640, 480, {{800, 525}, {768, 512}, {800, 525}, {816, 625}, {808, 622}, {800, 525}}},
    {720, 350, {{900, 525}, {909, 625}, {900, 525}, {909, 625}, {808, 622}, {900, 525}}},
    {720, 400, {{900, 525}, {909, 625}, {900, 525}, {909, 625}, {808, 622}, {900, 525}}},
    {720, 480, {{900, 525}, {784, 512}, {900, 525}, {909, 625}, {951, 623}, {900, 525}}},
    {720, 576, {{900, 620}, {864, 608}, {0, 0}, {912, 730}, {953, 731}, {0, 0}}},
    {800, 600, {{1130, 623}, {1120, 664}, {1001, 716}, {1120, 740}, {1040, 766}, {1001, 716}}},
    {848, 480, {{1100, 525}, {1029, 517}, {0, 0}, {1104, 625}, {1104, 628}, {0, 0}}},
    {768, 576, {{950, 640}, {950, 640}, {0, 0}, {950, 640}, {985, 741}, {0, 0}}},
};

// Position limits of the picture start, {low, high} per axis.
struct PositionLimits {
    // Limits for elements 14 (lines) and 7 (encoder clocks) of the timing set; moveOrResize widens
    // them when the set itself starts outside.
    int32_t vertical[2], horizontal[2];
};
constexpr PositionLimits kLimits26{{6, 32}, {15, 210}};
constexpr PositionLimits kLimitsOther{{-4, 44}, {206, 211}};

// In 1/10,000 percent: 82 to 102 percent here, and 87 to 93 percent (91.1 for high-resolution
// NTSC) on encoder 26.
constexpr uint32_t kHorizontalSizeLow = 820000, kHorizontalSizeHigh = 1020000;
constexpr uint32_t kSize26Low = 870000, kSize26High = 930000, kSize26NtscHigh = 911000;

// True from afterSetMode until commitAdjustments. In between, the slots that would need a new
// timing computation mostly just store their value.
bool deferred(const TvContext* t) { return (t->flags & tvflag::kDeferred) != 0; }
bool onDie(const TvContext* t) { return TvHasOnDieEncoder(t); }

// ---- mode set ----

// TvSetModeCrtcValues: the nominal totals of the mode and standard.
void setModeCrtcValues(TvContext* t, uint32_t height) {
    uint32_t width = t->mode.width;
    // KT51 runs this mode on the totals of 512 x 768; buildCrtcUpdate doubles the horizontal total
    // again for the controller.
    if (TvIsKt51(t) && width == 1024 && height == 768) width = 512;
    const bool overscan = t->mode.overscan != 0;
    const TotalsRow* rows = overscan ? kOverscanTotals : kTotals;
    const size_t count = overscan ? std::size(kOverscanTotals) : std::size(kTotals);
    const uint32_t s = t->standard > 5 ? 0 : t->standard;
    for (size_t i = 0; i < count; ++i) {
        if (rows[i].width != width || rows[i].height != height) continue;
        t->mode.hTotal = rows[i].pair[s][0];
        t->mode.vTotal = rows[i].pair[s][1];
        // The nominal totals are the zero point of the vertical size steps, so they are taken from
        // the plain table only and survive a switch to overscan.
        if (!overscan) {
            t->nominalHTotal = static_cast<int16_t>(rows[i].pair[s][0]);
            t->nominalVTotal = static_cast<int16_t>(rows[i].pair[s][1]);
        }
        return;
    }
}

// The controller's horizontal sync start as the mode set left it.
void readCrtcHSyncStart(TvContext* t) {
    // Kept as read at the mode set, before callController hands VSL a different timing;
    // programTiming later multiplies it by 8.
    t->mode.hSyncStartSaved = TvReadMmio(t, 1, t->controller ? 193 : 129) & 0x1FFF;
}

// The line doubling of low modes: the height programmed, a position word and a code.
void heightCode(TvContext* t, uint32_t height) {
    const bool lines625 = t->standard == 1 || t->standard == 3 || t->standard == 4;
    const bool pal = t->standard == 1 || t->standard == 3;
    TvModeRecord& m = t->mode;
    // Heights not listed below are programmed as they are, with no doubling and no extra move.
    m.programmedHeight = height, m.doublingWord = 0, m.heightCode = 0;
    switch (height) {
    // A 200-line PAL mode is programmed as 400 lines with word 15 and code 1. commitAdjustments
    // later moves the picture down the vertical axis by that word.
    case 200: m.programmedHeight = 400, m.doublingWord = lines625 ? 15 : 5, m.heightCode = 1; break;
    case 240: m.programmedHeight = 480, m.doublingWord = pal ? 0 : 4, m.heightCode = 2; break;
    case 300: m.programmedHeight = 600, m.heightCode = 3; break;
    case 350: m.doublingWord = lines625 ? 24 : 12; break;
    case 384: m.doublingWord = lines625 ? 22 : 10; break;
    case 400: m.doublingWord = lines625 ? 15 : 5; break;
    default: break;
    }
}

// Must follow both heightCode and setModeCrtcValues: it reads the doubling code and corrects the
// totals just looked up, so a second call would correct them twice.
void doublingCorrections(TvContext* t) {
    const uint32_t code = t->mode.heightCode;
    const bool ntsc = t->standard == tvstd::kNtsc, pal = t->standard == tvstd::kPal;
    const bool external = TvIsExternalEncoderFamily(t) && !TvIsLt40OrKt51(t);
    if (TvIsLt40OrKt51(t)) {
        // Lines taken off per doubling code. A 320 x 200 NTSC mode finds 525 lines in the 320 x
        // 400 row and ends at 525 - 11 = 514.
        constexpr uint16_t kNtscLower[4] = {0, 11, 10, 8};
        if (ntsc) t->mode.vTotal = static_cast<uint16_t>(t->mode.vTotal - kNtscLower[code & 3]);
        if (pal && code == 2) {
            t->mode.vTotal = static_cast<uint16_t>(t->mode.vTotal - 11);
            // Only the nominal total is raised here. It affects later vertical size steps, not the
            // total the next search starts from.
            if (t->family == 5) t->nominalVTotal = static_cast<int16_t>(t->nominalVTotal + 35);
        }
    }
    if (!TvIsKt52OrPz3(t) && !TvIsMt61(t)) {
        if (pal && code == 2 && external) t->nominalVTotal = static_cast<int16_t>(t->nominalVTotal + 31);
    } else if (pal) {
        // The programmed height counts, so a doubled 240-line mode is corrected as well as a real
        // 480-line one.
        if (t->mode.programmedHeight == 480) t->nominalVTotal = static_cast<int16_t>(t->nominalVTotal - 30);
        if (code == 2 && external) t->nominalVTotal = static_cast<int16_t>(t->nominalVTotal + 31);
    }
}

// ---- picture fields ----

void derivePictureFields(TvContext* t) {
    // Turns the stored adjustment values into register images and writes no register. The order
    // matters: contrast gives the default gains, the 0x200 and 0x400 values override them, the
    // standard sets levels and burst, and SCART overrides last.
    TvRegisterImage& r = t->image;
    const TvModeRecord& m = t->mode;
    // Brightness 0-100 becomes 0-62 around a centre of 31, stored as sign and magnitude. 50 gives
    // 31, so magnitude 0 and no sign; 40 gives 24, so magnitude 7 with the sign set.
    const int64_t s = int64_t{m.brightness} * 62 / 100;
    r.brightnessSign = s <= 30;
    r.brightnessMagnitude = static_cast<uint8_t>(s > 31 ? s - 31 : 31 - s);
    // Contrast 0-100 becomes a three-bit gain: 50 gives 3 and 100 gives 7.
    const uint8_t g = static_cast<uint8_t>(m.contrast * 7 / 100);
    r.gainA = r.gainB = r.gainC = g;
    // A coarse gain of 2 is left standing; any other value follows the contrast.
    if (t->engine.coarseGain != 2) t->engine.coarseGain = g;
    // Encoders other than 26 use a fixed 59 instead of the saturation: 59 * 39 / 100 = 23, then
    // (23 - 43) * 10240 / 925 = -221, and (-221 - 1) / 2 = -111. Their saturation is applied
    // through gain registers instead.
    const int64_t k = int64_t{t->encoderId == 26 ? m.saturation : 59} * 39 / 100;
    r.chroma = static_cast<int16_t>(((k > 3 ? k - 43 : 0) * 10240 / 925 - 1) / 2);
    r.rgb = 0;
    switch (m.value200) {
    case 0: r.gainA = 1; break;
    case 1: r.gainA = r.gainB = 0; break;
    case 2: r.gainB = 1, r.gainA = 0; break;
    case 3: r.rgb = 1; break;
    default: break;
    }
    switch (m.value400) {
    case 0: r.gainC = r.gainD = r.gainE = 0; break;
    case 1: r.gainD = 1; break;
    case 2: r.gainC = 1; break;
    case 3: r.gainC = r.gainE = 1; break;
    case 4: r.rgb = 1; break;
    default: break;
    }
    const bool secondPair = TvIsExternalPath(t) || onDie(t);
    const bool firstPair = TvIsIndirectFamily(t);
    // The indirect families take the first pair and the external path or on-die encoder the
    // second; with neither, the levels stay as they were.
    auto levels = [&](uint16_t a1, uint16_t a2, uint16_t b1, uint16_t b2) {
        if (firstPair) r.levelL1 = a1, r.levelL2 = a2;
        else if (secondPair) r.levelL1 = b1, r.levelL2 = b2;
    };
    switch (t->standard) {
    case tvstd::kNtsc:
        levels(68, 58, 70, 59);
        // NTSC as used in Japan has no setup pedestal, so the first level drops to 59, level with
        // the second one of the second pair.
        if (t->flags & tvflag::kNtscJ) r.levelL1 = 59;
        r.burst = 0, r.burstAmplitude = 0, r.sync = 1, r.outputMode = 1, r.ntscWord = 1;
        break;
    case tvstd::kPal:
    case tvstd::kPalCn:
        levels(57, 57, 59, 59);
        r.burst = 1, r.burstAmplitude = 62, r.sync = 1, r.outputMode = 0, r.ntscWord = 0;
        if (t->encoderId != 26) r.chroma = -78;
        break;
    default:
        levels(68, 58, 70, 59);
        r.burst = 1, r.burstAmplitude = 62, r.sync = 1, r.outputMode = 0, r.ntscWord = 0;
        // Both numbers exceed 255 and are negative once cut to the register's nine bits: 416 reads
        // as -96 and 440 as -72.
        r.chroma = t->standard == tvstd::kPal60 ? 440 : 416;
        break;
    }
    // Must stay behind the switch, which would otherwise refill the levels, burst and sync that
    // RGB output sets to zero.
    if (r.scartWord == 1) {
        r.levelL1 = r.levelL2 = 0, r.burst = 0, r.chroma = 0, r.burstAmplitude = 0, r.sync = 0;
        r.outputMode = 2;
    }
    // setPower never touches entry 2, so this has to run before the first power write of a mode
    // set.
    r.power[2] = r.ntscWord;
    r.routeWord = static_cast<uint8_t>(m.pixelClockWord);
}

void programPowerBits(TvContext* t) {
    // Entries 0 and 1 land on bits 0 and 1, entries 2 and 3 on bits 3 and 4, and entries 4 and 5
    // on bits 30 and 31. With entries 0, 1 and 3 set and NTSC in entry 2, the word is 0x1B, or
    // 0x61B before the upper bits on an encoder core.
    const uint8_t* p = t->image.power;
    uint32_t v = static_cast<uint32_t>(p[1]) << 1 | p[0] | static_cast<uint32_t>(p[2]) << 3 | static_cast<uint32_t>(p[3]) << 4;
    if (TvIsEncoderCore(t)) {
        v |= 0x600;
        if (onDie(t)) v |= (static_cast<uint32_t>(p[5]) << 1 | p[4]) << 30;
        else v |= TvReadEncoder(t, 0x10) & 0xE0;
    }
    TvWriteEncoder(t, 0x10, v);
}

// TvProgramMode calls this three times: all three entries on while PLLs, routing and scaler
// change, entry 3 released before the restart position and codes, and all released once the
// registers are complete.
void setPower(TvContext* t, uint8_t p0, uint8_t p1, uint8_t p3) {
    t->image.power[0] = p0, t->image.power[1] = p1, t->image.power[3] = p3;
    if (onDie(t)) t->image.power[4] = TvIsMt61(t) ? 0 : 1, t->image.power[5] = 1;
    programPowerBits(t);
}

// ---- register steps of the mode set ----

uint32_t encoderPllWord(const TvContext* t) {
    // Three layouts by encoder. The encoder core splits its dividers: reference bits 0-7 and
    // 18-20, feedback bits 8-16 and 21-22, with the post divider from bit 24.
    const TvEngineFields& e = t->engine;
    if (t->encoderId == 26) return (e.encFeedback & 0xFF) << 8 | (e.encReference & 0xFF);
    if (TvIsEncoderCore(t))
        return e.encRefLow | uint32_t{e.encFbLow} << 8 | uint32_t{e.encRefHigh} << 18 | uint32_t{e.encFbHigh} << 21 |
               1u << 23 | (e.encPost & 0xF) << 24 | 1u << 28;
    return (e.encReference & 0xFF) | (e.encFeedback & 0x1FF) << 8;
}

// The divider fields sit where encoderPllWord puts them. programFifo takes this word apart again
// after reading register 0x31, so both must change together.
uint32_t pixelPllWord(const TvContext* t) {
    const TvEngineFields& e = t->engine;
    if (t->encoderId == 26) return (e.pixFeedback & 0xFF) << 8 | (e.pixReference & 0xFF);
    if (TvIsEncoderCore(t))
        return e.pixRefLow | uint32_t{e.pixFbLow} << 8 | uint32_t{e.pixRefHigh} << 18 | uint32_t{e.pixFbHigh} << 21 |
               (e.pixDoubled & 1) << 25;
    return (e.pixReference & 0xFF) | (e.pixFeedback & 0x1FF) << 8;
}

// The on-die encoder's PLLs are reached through the clock index registers, the external ones
// through encoder registers; each step below picks its side by that.
void programPllWords(TvContext* t) {
    const bool external = TvIsExternalPath(t), core = TvIsEncoderCore(t);
    if (external) TvWriteEncoder(t, 0x41, 0x1000000);
    if (core) {
        if (onDie(t)) TvWriteClockIndex(t, 0x20, 0);
        else TvWriteEncoder(t, 0x2E, 0);
        if (external) TvWriteEncoder(t, 0x2F, 0x10000000);
    }
    const uint32_t e = encoderPllWord(t);
    if (onDie(t)) TvWriteClockIndex(t, 0x21, e | ((TvIsIntegratedChipset(t) && t->referenceClock == 4) ? 1u << 30 : 0u));
    else TvWriteEncoder(t, 0x30, e);
    if (external) {
        TvWriteEncoder(t, 0x31, pixelPllWord(t));
        // The two bytes vary by part while the low byte stays 0x18: an external family with
        // encoder 26 writes 0xD0D418.
        const uint32_t s1 = TvIsExternalEncoderFamily(t) ? 208 : 212, s2 = t->encoderId == 26 ? 212 : 210;
        TvWriteEncoder(t, 0x32, core ? 0xACAC18 : (s1 << 16) + (s2 << 8) + 0x18);
        const uint32_t keep = core ? TvReadEncoder(t, 0x34) & 0x1880 : 0;
        // 51 is 0x33 and leaves bits 2 and 3 free for the post divider less one, so a divider of 2
        // writes 0x37. The 0x20 in it also switches back on the bit that TvProgramMode cleared at
        // the start. An encoder core keeps its bits 0x1880.
        TvWriteEncoder(t, 0x34, (((t->engine.pixPost - 1) & 3) * 4 + 51) | keep);
        TvWriteEncoder(t, 0x13, core ? 41 : 9);
    } else {
        TvWriteClockIndex(t, 0x22, TvIsOnDieFamily(t) ? 0xC000A400 : 0x8000AC18);
        const uint32_t old = TvReadClockIndex(t, 0x2D);
        // Here the low byte is kept and the controller is chosen by adding 0x200 or 0x300, while
        // the on-die family flips bit 8 alone.
        if (TvIsOnDieFamily(t)) TvWriteClockIndex(t, 0x2D, (old & ~0x100u) | (t->controller ? 0x100u : 0u));
        else TvWriteClockIndex(t, 0x2D, (old & 0xFF) + (t->controller ? 0x300 : 0x200));
    }
    if (core) {
        TvWriteEncoder(t, 0xE8, 0);
        TvWriteEncoder(t, 0xE4, 0);
        TvWriteEncoder(t, 0xE9, 0);
    }
    if (TvIsExternalEncoderFamily(t) && !TvIsLt40OrKt51(t))
        TvWriteClockIndex(t, 8, (TvReadClockIndex(t, 8) & ~1u) | 2);
}

void programClockSelect(TvContext* t) {
    // The second controller has its clock source in index 0x2D, the first in index 8; both get the
    // value 2 in the low bits by clearing bit 0 and setting bit 1.
    if (t->controller == 1) {
        TvWriteClockIndex(t, 0x2D, (TvReadClockIndex(t, 0x2D) & ~1u) | 0x102);
        return;
    }
    if (TvIsKt51(t)) TvWriteClockIndex(t, 0x2D, TvReadClockIndex(t, 0x2D) & ~0x100u);
    TvWriteClockIndex(t, 8, (TvReadClockIndex(t, 8) & ~1u) | 2);
}

void programPixelPath(TvContext* t) {
    const uint32_t c = t->controller;
    // Index 0x2E belongs to the second controller on parts that have it; otherwise both
    // controllers share index 9.
    const bool second = c == 1 && (onDie(t) || TvIsKt51(t));
    const bool clock = TvIsExternalEncoderFamily(t) || onDie(t);
    const uint32_t reg = second ? 0x2E : 9;
    uint32_t v = clock ? TvReadClockIndex(t, reg) : TvReadMmio(t, 1, 0x40);
    // The three-bit format field sits at bit 0 or, for the second controller of an indirect
    // family, at bit 18. It must be cleared at the place where the next lines insert it.
    v &= (c == 0 || onDie(t) || TvIsExternalPath(t)) ? ~0x7u : ~0x1C0000u;
    if (TvIsIndirectFamily(t) && t->standard == tvstd::kPal) v &= ~0x10u;
    const uint32_t format = t->image.routeWord;
    // On an indirect family's second controller format 1 becomes 0x40000. The on-die encoder takes
    // no format, so its field stays 0.
    v |= (c == 1 && TvIsIndirectFamily(t)) ? format << 18 : (onDie(t) ? 0u : format);
    // Goes back to the register the value was read from, chosen by the same test.
    if (clock) TvWriteClockIndex(t, reg, v);
    else TvWriteMmio(t, 1, 0x40, v);
}

void programVideoRoute(TvContext* t) {
    const bool external = TvIsExternalPath(t);
    uint32_t a = t->image.routeWord == 1 ? (TvIsExternalEncoderFamily(t) ? 1 : 0x100)
                                         : (TvIsExternalEncoderFamily(t) ? 8 : 0x800);
    // Without the external path the format does not matter and the choice made above is replaced.
    if (!external) a = t->family == 4 ? 1 : 0x100;
    if (TvIsExternalEncoderFamily(t) || t->family == 4) {
        // Family 4 has a second set of these three registers for controller 1, 64 dwords further
        // on.
        const uint32_t base = (t->family == 4 && t->controller == 1) ? 204 : 140;
        TvWriteMmio(t, 1, base, a);
        TvWriteMmio(t, 1, base + 1, 1);
        TvWriteMmio(t, 1, base + 2, 1);
        return;
    }
    // Dwords 272-274 exist once per controller behind the indirect bank. The bank is switched to
    // the TV's controller for the three writes and put back, since other code relies on its
    // selection.
    const uint32_t saved = TvSaveIndirectIndex(t);
    TvSelectIndirectBank(t, t->controller);
    TvWriteMmio(t, 1, 272, a);
    TvWriteMmio(t, 1, 273, 0x10000);
    TvWriteMmio(t, 1, 274, 0x20000);
    TvRestoreIndirectIndex(t, saved);
}

void programLt40Route(TvContext* t) {
    const uint32_t v = TvReadMmio(t, 1, 857);
    // Bits 16-26 are rebuilt from nothing; the rest of the register is kept.
    uint32_t next = (v & 0xF800FFFF) | (t->image.routeWord == 0 ? 1u << 17 : 0u) | 0x180000;
    if (TvIsKt51(t)) {
        next |= 1u << 16;
        // 0x8555 is set for 512 x 768 only. outputOff takes its top bit 0x8000 back out for that
        // mode.
        const uint32_t special = (t->mode.width == 512 && t->mode.height == 768) ? 0x8555 : 0;
        TvWriteMmio(t, 1, 859, (TvReadMmio(t, 1, 859) & ~0x78777u) | (t->controller == 1 ? 1u << 16 : 0u) | special);
    }
    TvWriteMmio(t, 1, 857, next);
}

// Pixels between the controller's sync start and the position the encoder needs. For external
// encoders it shrinks with the bytes per pixel: 23 up to two bytes, 11 up to four, 5 beyond.
uint32_t hSyncCorrection(const TvContext* t) {
    if (onDie(t)) return t->mode.width == 848 ? 8 : 18;
    const uint32_t format = t->pixelFormat;
    if (format <= 2) return 23;
    if (format <= 4) return 11;
    return 5;
}

void programTiming(TvContext* t) {
    const TvEngineFields& e = t->engine;
    if (TvIsExternalPath(t)) TvWriteEncoder(t, 0x12, t->image.routeWord & 1);
    else if (onDie(t)) TvWriteEncoder(t, 0x12, t->controller == 1 ? 0x7B0004 + 512 : 4);
    else TvWriteEncoder(t, 0x12, 4 + 512 * t->controller);
    if (onDie(t)) {
        // The flag moves bit 8 of a per-controller register, and it is written in both states so
        // that an earlier setting does not linger.
        const uint32_t flag = (t->flags & tvflag::kNinePlusOne) ? 1 : 0;
        if (t->controller == 1) TvWriteMmio(t, 1, 858, (TvReadMmio(t, 1, 858) & ~0x100u) | flag << 8);
        else TvWriteMmio(t, 1, 856, (TvReadMmio(t, 1, 856) & ~0x100u) | flag << 8);
    }
    TvWriteEncoder(t, 0x20, e.hTotalMinus1 & 0x7FF);
    TvWriteEncoder(t, 0x21, e.vTotalMinus1 & 0x3FF);
    // The width field has eleven bits on the indirect families and ten on the others.
    if (!onDie(t)) TvWriteEncoder(t, 0x22, e.widthMinus1 & (TvIsIndirectFamily(t) ? 0x7FF : 0x3FF));
    if (TvIsExternalPath(t)) {
        TvWriteEncoder(t, 0x23, e.widthPlus8 & 0x7FF);
    } else if (TvIsEncoderCore(t)) {
        // The saved start counts characters of 8 pixels: 82 on an on-die encoder gives 656 - 18 =
        // 638. A negative result is held at 0, because the mask would turn it into a large
        // position.
        const int32_t start = static_cast<int32_t>(t->mode.hSyncStartSaved) * 8 - static_cast<int32_t>(hSyncCorrection(t));
        TvWriteEncoder(t, 0x23, static_cast<uint32_t>(start > 0 ? start : 0) & 0x7FF);
    }
    TvWriteEncoder(t, 0x25, e.heightMinus1 & 0x3FF);
    TvWriteEncoder(t, 0x26, e.widthClockWord & 0x3FF);
    TvWriteEncoder(t, 0x28, e.sequenceWord & 0xF);
}

void programVerticalScaler(TvContext* t) {
    // The upper half packs a fixed bit, the ratio mode from bit 10 and a seven-bit line offset;
    // the lower half is the increment. On-die with ratio mode 2 and offset 5 the upper half is
    // 0x100 + (10 << 10) + 5 = 0x2905.
    const TvEngineFields& e = t->engine;
    uint32_t high = 0;
    if (t->encoderId == 26) {
        high = 0x300 + (uint32_t{e.ratioFlag} << 10) + (e.verticalOffset26 & 0x7F);
    } else {
        uint32_t s = e.ratioMode & 7;
        if (TvIsExternalPath(t)) s = e.ratioMode & 3;
        else if (onDie(t)) s = (e.ratioMode & 7) + 8;
        high = 0x100 + (s << 10) + (e.verticalOffset & 0x7F);
    }
    TvWriteEncoder(t, 0x70, high << 16 | e.verticalIncrement);
}

// Contrast 50 is the turning point. Up to there the gains in 0x7A grow from zero to c while 0x79
// adds nothing; above it 0x7A stays at its full value and 0x79 takes the excess. A saturation
// change passes full = false, so the low fields that depend on contrast alone are left as they
// are.
void programGains(TvContext* t, uint32_t contrast, uint32_t saturation, bool full) {
    TvChangeEncoder(t, 0x78, 0, 0x500);
    uint32_t c = 256;
    // The full-scale gain, 256 unless the flags ask for a stronger one.
    if (TvIsOnDieFamily(t) && (t->flags & tvflag::kNinePlusOne)) c = t->standard == tvstd::kPal ? 297 : 288;
    else if (t->flags & tvflag::kNtscJ) c = 280;
    uint32_t r7a = TvReadEncoder(t, 0x7A), r79 = TvReadEncoder(t, 0x79);
    if (contrast > 50) {
        // The saturation is a percentage of the gain: 50 with c = 256 gives 128 in the upper
        // field.
        r7a = (r7a & ~0x1FF0000u) | ((saturation * c / 100) & 0x1FF) << 16;
        // Contrast 75 gives 25 * 511 / 50 = 255 in the upper field and 25 * 2047 / 50 = 1023 in
        // the lower; contrast 100 reaches the field limits 511 and 2047.
        r79 = (r79 & ~0x1FF0000u) | (((contrast - 50) * 511 / 50) & 0x1FF) << 16;
        if (full) {
            r7a = (r7a & ~0x1FFu) | (c & 0x1FF);
            r79 = (r79 & ~0x7FFu) | (((contrast - 50) * 2047 / 50) & 0x7FF);
        }
    } else {
        const uint32_t scaled = contrast * c / 50;
        r7a = (r7a & ~0x1FF0000u) | ((saturation * scaled / 100) & 0x1FF) << 16;
        if (full) {
            r7a = (r7a & ~0x1FFu) | (scaled & 0x1FF);
            r79 &= ~0x1FF07FFu;
        }
    }
    TvWriteEncoder(t, 0x7A, r7a);
    TvWriteEncoder(t, 0x79, r79);
}

// Loaded as it stands into the fifteen registers 0xD0-0xDE, which an encoder core outside the
// on-die family needs filled.
constexpr uint32_t kFixedFilter[15] = {0x3F010000, 0x7B008002, 0x3F01,     0x341B7405, 0x7F3A7617,
                                       0x3D04,     0x2D296C0A, 0x0E316C2C, 0x3E7D,     0x2D1F7503,
                                       0x2927643B, 0x56F,      0x29257205, 0x25295050, 0x572};

void programScaler2(TvContext* t) {
    const TvEngineFields& e = t->engine;
    const TvRegisterImage& r = t->image;
    if (t->encoderId == 26) {
        // The chroma sequence starts one step later at 800 pixels and wraps within its five bits.
        const uint32_t seq = (e.chromaSequenceWord + (t->mode.width == 800 ? 1 : 0)) & 0x1F;
        TvWriteEncoder(t, 0x72, (r.gainA & 7u) | (r.gainB & 7u) << 4 | (e.coarseGain & 7u) << 8 | (r.gainC & 7u) << 12 |
                                    (r.brightnessMagnitude & 0x1Fu) << 16 | uint32_t{r.brightnessSign} << 23 | seq << 24);
    } else if (TvIsEncoderCore(t)) {
        TvWriteEncoder(t, 0x72, e.filterModeWord << 24);
    } else {
        TvWriteEncoder(t, 0x72, (r.gainA & 7u) | (e.coarseGain & 7u) << 8 | (e.brightnessWord & 0x7Fu) << 16 |
                                    (e.filterModeWord & 0xFF) << 24);
    }
    // Other encoders carry their gains in register 0x72 above and are finished here; the encoder
    // cores have separate gain registers.
    if (!TvIsEncoderCore(t)) return;
    // programGains then ORs 0x500 in, so the register ends at 0x505. In the other order this write
    // would remove those bits.
    TvWriteEncoder(t, 0x78, 5);
    programGains(t, t->mode.contrast, t->mode.saturation, true);
    if (TvIsOnDieFamily(t)) return;
    for (uint32_t i = 0; i < std::size(kFixedFilter); ++i) TvWriteEncoder(t, 0xD0 + i, kFixedFilter[i]);
}

void programLumaFilter(TvContext* t) {
    if (t->encoderId == 26) return;
    const TvEngineFields& e = t->engine;
    TvWriteEncoder(t, 0x73, uint32_t{e.blendScaleByte} << 24 | uint32_t{e.blendEnable} << 17 |
                                uint32_t{e.firstPhaseEnable} << 16 | e.firstPhaseWord);
    // Only the low 17 bits, the phase word and its sign, are replaced; the bits above stay.
    TvChangeEncoder(t, 0x74, 0x1FFFF, e.lastPhaseWord | uint32_t{e.lastPhaseSign & 1u} << 16);
    TvWriteEncoder(t, 0x75, uint32_t{e.coefficientWord} << 16 | e.scaledCoefficientWord);
}

void programRestart(TvContext* t) {
    // The masks match the register widths: four bits of frame, eleven of line and ten of pixel.
    TvWriteEncoder(t, 0x2A, t->engine.restartFrame & 0xF);
    TvWriteEncoder(t, 0x2B, t->engine.restartLine & 0x7FF);
    TvWriteEncoder(t, 0x2C, t->engine.restartPixel & 0x3FF);
}

// Horizontal codes from the top of the memory down, vertical codes from the base up.
bool uploadTimingCodes(TvContext* t, const TvCodeTable& table) {
    // Bit 0 is set and bit 4 cleared while the memory is loaded. The saved word goes back at the
    // end, so the function can run inside a mode set or on a live picture.
    const uint32_t saved = TvReadEncoder(t, 0x10);
    TvWriteEncoder(t, 0x10, (saved | 1) & ~0x10u);
    // The layout fixes where the vertical codes begin and must reach register 0xC0 before they are
    // written; the words go to the address derived from it.
    const uint32_t base = TvCodeMemoryLayout(t, &table);
    TvChangeEncoder(t, 0xC0, 0xFF, base & 0xFF);
    bool ok = true;
    // Two 14-bit codes share a word. An odd count is filled up with a zero code instead of reading
    // past the list.
    auto pair = [](const uint32_t* list, uint32_t count, uint32_t i) {
        const uint32_t first = list[i] & 0x3FFF;
        const uint32_t second = i + 1 < count ? list[i + 1] & 0x3FFF : 0;
        return std::pair<uint32_t, uint32_t>{first, second};
    };
    // The first horizontal code goes into the upper half of the last memory word, and each later
    // pair one address lower.
    uint32_t address = t->codeMemorySize - 1;
    for (uint32_t i = 0; i < table.horizontalCount; i += 2, --address) {
        const auto [a, b] = pair(table.horizontal, table.horizontalCount, i);
        // The write stands before ok, so one failed word does not stop the remaining ones.
        ok = TvWriteCodeMemory(t, a << 14 | b, address) && ok;
    }
    // A base of 150 starts the vertical codes at word 301, and here the first code of a pair sits
    // in the lower half. detectLegacy finds this word again by the same formula.
    address = base * 2 + 1;
    for (uint32_t i = 0; i < table.verticalCount; i += 2, ++address) {
        const auto [a, b] = pair(table.vertical, table.verticalCount, i);
        ok = TvWriteCodeMemory(t, b << 14 | a, address) && ok;
    }
    TvWriteEncoder(t, 0x10, saved);
    return ok;
}

void apply200(TvContext* t, uint32_t value);
void apply400(TvContext* t, uint32_t value);

// Besides the mode set, setVariant and setOutputFormat call this, so it relies only on the engine
// fields and the register image being current.
void programEncoderTiming(TvContext* t) {
    const TvEngineFields& e = t->engine;
    const TvRegisterImage& r = t->image;
    const bool core = TvIsEncoderCore(t);
    uint32_t o = 1;
    if (core) o = t->mode.pixelClockWord == 0 ? 2 : 3;
    if (r.scartWord == 1) TvChangeEncoder(t, 0x14, 0, 0x101 | (TvIsExternalPath(t) ? 0x20u : 0u));
    TvWriteEncoder(t, 0x62, 0);
    // Bit 3 of the selector is fixed: selector 3 gives 0xB0000, with the line rate word in the low
    // twelve bits.
    uint32_t v71 = ((o & 7) | 8) << 16 | (e.lineRateWord & 0xFFF);
    if (t->encoderId != 26)
        v71 += core ? ((uint32_t{e.lumaGainWord} << 1) + e.lockedWord) << 23 : uint32_t{e.chromaGainByte} << 24;
    TvWriteEncoder(t, 0x71, v71);
    uint32_t v80 = 0;
    if (core) {
        // After the shift by 6 the burst is at bit 6, sync at 7, the levels at 8-14 and 16-22, and
        // RGB at 24. apply200 and apply400 change bit 24 on their own, so the positions have to
        // agree.
        v80 = (((uint32_t{r.sync} << 1) & 3) | (r.burst & 1u) | ((uint32_t{r.levelL1} << 2) & 0x1FF) |
               ((uint32_t{r.levelL2} << 10) & 0x1FFFF) | ((uint32_t{r.rgb} << 18) & 0x7FFFF))
                  << 6 |
              0x6880000C;
        if (onDie(t)) v80 += 2;
    } else {
        v80 = ((uint32_t{r.levelL1} << 1) & 0xFF) | (r.sync & 1u) | ((uint32_t{r.levelL2} << 9) & 0xFFFF) |
              ((uint32_t{r.rgb} << 17) & 0x3FFFF) | ((uint32_t{r.gainE} << 18) & 0x7FFFF);
        // The chain of shifts ends with gainC at bit 0, gainB from 1, gainA from 4, gainD at 5,
        // burst at 6, sync at 7, the levels from 8 and 16, RGB at 24 and gainE at 25. Those are
        // the bits apply200 and apply400 change later.
        v80 = ((((((v80 << 1) | (r.burst & 1u)) << 1 | r.gainD) << 1 | r.gainA) << 3 | r.gainB | 0x4000006) << 1) |
              r.gainC;
    }
    TvWriteEncoder(t, 0x80, v80);
    if (core) {
        // The word just written to 0x80 lacks the fields of these two adjustments, so they are
        // applied again after it.
        if (onDie(t)) {
            apply200(t, t->mode.value200);
            apply400(t, t->mode.value400);
        } else {
            // The same field value that apply200 writes for adjustment value 1.
            TvChangeEncoder(t, 0x04, 0x100, 0x200);
        }
    }
    // The chroma value is cut to nine bits of two's complement: -78 is written as 434.
    TvWriteEncoder(t, 0x81, (uint32_t{r.burstAmplitude} & 0x1FF) << 16 | (static_cast<uint32_t>(r.chroma) & 0x1FF));
    if (t->encoderId != 26) {
        // The 625-line standards. A core writes 0x58 for them and 0x1C for the 525-line ones; the
        // other encoders use a code one lower in each case.
        const bool lines625 = t->standard == 1 || t->standard == 3 || t->standard == 4;
        const uint32_t cls = lines625 ? 1 : 0, code = lines625 ? (core ? 6 : 5) : (core ? 7 : 6);
        TvWriteEncoder(t, 0x82, (cls << 4 | code) << 2);
    }
    if (core) {
        TvWriteEncoder(t, 0x84, r.levelL1);
        TvWriteEncoder(t, 0x85, r.levelL2);
    }
    TvWriteEncoder(t, 0x74, (e.lastPhaseWord & 0xFFFFu) | uint32_t{e.lastPhaseSign & 1u} << 16);
}

void programDacControl(TvContext* t) {
    TvWriteEncoder(t, 0x90, t->image.scartWord == 1 ? 0x111F : 15);
    // Bits 8 and 9 take the output mode, 0 to 2, after the mask has cleared the old one; the 18
    // sets bits 1 and 4.
    uint32_t v = (TvReadEncoder(t, 0xA0) & ~0xF31Eu) | 18 | uint32_t{t->image.outputMode} << 8;
    if (TvIsEncoderCore(t)) v &= ~0x4Cu;
    if (onDie(t)) {
        // The on-die encoder ignores the output mode: bit 9 is cleared and bit 8 set, whatever the
        // line above put there.
        v = (v & 0xF8FFFDFF) | 0x100;
        if (!(t->flags & tvflag::kQb7m)) v = (v & 0xF84FFDFF) | 0x400000;
        // Keeping only the bits of 0x68 and then setting them makes the byte at bits 16-23 exactly
        // 0x68; the next branch does the same with 0x88.
        if (TvIsLt42Class(t) || TvIsMt61(t)) v = (v & 0xFF68FFFF) | 0x680000;
        else if (TvIsIntegratedChipset(t)) v = (v & 0xFF88FFFF) | 0x880000;
    }
    TvWriteEncoder(t, 0xA0, v);
}

// ---- the controller's timing, back to VSL ----

uint32_t bits(uint32_t v, uint32_t low, uint32_t count) { return (v >> low) & ((1u << count) - 1); }

// Where the controller's CRTC registers are read: the totals, syncs and
// borders of each controller on the on-die families and KT51, the first
// controller's on the other external-encoder families, and on the rest the
// indirect bank of the controller the TV drives.
struct CrtcRegisters {
    // Base dwords: horizontal sync, vertical total and vertical sync follow the totals at +1, +2
    // and +3, and the vertical border follows the horizontal one.
    uint32_t totals, borders;
};
CrtcRegisters crtcRegisters(const TvContext* t) {
    if (onDie(t) || TvIsKt51(t)) return t->controller == 1 ? CrtcRegisters{192, 205} : CrtcRegisters{128, 141};
    if (TvIsExternalEncoderFamily(t)) return {128, 141};
    return {256, 273};
}

// Reads the controller's present timing and works out where the syncs belong under the totals the
// search chose. For the external families it also writes the new sync width straight to the
// controller, so it is more than a query.
void buildCrtcUpdate(TvContext* t, TimingAdjustmentRecord* out) {
    std::memset(out, 0, sizeof *out);
    const bool wide = TvIsLt40OrKt51(t) || TvIsOnDieFamily(t);
    const CrtcRegisters at = crtcRegisters(t);
    const uint32_t hTotalReg = at.totals, hSyncReg = hTotalReg + 1, vTotalReg = hTotalReg + 2,
                   vSyncReg = hTotalReg + 3, hBorderReg = at.borders, vBorderReg = hBorderReg + 1;
    // The indirect families show one controller's timing at a time. The bank is selected before
    // the reads and restored once the last controller access is over.
    const uint32_t savedIndex = TvSaveIndirectIndex(t);
    TvSelectIndirectBank(t, t->controller);
    const uint32_t hTotal = TvReadMmio(t, 1, hTotalReg), hSync = TvReadMmio(t, 1, hSyncReg);
    const uint32_t vTotal = TvReadMmio(t, 1, vTotalReg), vSync = TvReadMmio(t, 1, vSyncReg);
    const uint32_t hBorder = TvReadMmio(t, 1, hBorderReg), vBorder = TvReadMmio(t, 1, vBorderReg);
    const uint32_t vBits = wide ? 12 : 11, vBorderBits = wide ? 10 : 9;
    const int64_t H = t->mode.hTotal, V = t->mode.vTotal;
    // Totals are held in characters less one: 800 pixels give 99.
    int64_t D = H / 8 - 1;
    // A display field of 127 means 128 characters, or 1024 pixels. KT51 looked up the 512-wide
    // totals for it, so the total is doubled: 672 gives 167.
    if (TvIsKt51(t) && bits(hTotal, 16, 9) == 127) D = 2 * H / 8 - 1;
    // The vertical sync keeps its place in the blanking, scaled to the new total.
    const int64_t F = bits(vSync, 0, vBits), w = bits(vSync, 16, 5);
    // The two halves of the border register are swapped between the families; f belongs behind the
    // sync and g before it.
    const bool highFirst = wide || TvIsExternalEncoderFamily(t) || t->family == 4;
    const int64_t f = highFirst ? bits(vBorder, 16, vBorderBits) : bits(vBorder, 0, vBorderBits);
    const int64_t g = highFirst ? bits(vBorder, 0, vBorderBits) : bits(vBorder, 16, vBorderBits);
    const int64_t J = bits(vTotal, 16, vBits), T = bits(vTotal, 0, vBits);
    // Lines between the sync and the borders: K behind the sync, n before it. Both can be zero,
    // which the divisions below check for.
    const int64_t K = T - f - F - w, n = F - J - g;
    const int64_t q = (K + n) != 0 ? n / (K + n) : 0, r = (K + n) != 0 ? n % (K + n) : 0;
    const int64_t M = (V - 1) - J - f - g - w;
    int64_t N = J + g + M * q + ((K + M) != 0 ? (M * r + (K + M) / 2 + 1) / (K + M) : 0);
    if (TvIsExternalEncoderFamily(t) && t->mode.width > 512) N += 16;
    int64_t B = 0;
    // For the on-die encoder the horizontal start stays 0 in the record; its own register 0x23
    // gets the position in programTiming.
    if (!onDie(t)) {
        const bool external = TvIsExternalEncoderFamily(t);
        const int64_t P = bits(hSync, 16, wide ? 6 : 5);
        // The external families hold the sync start in pixels, so three bits are split off as a
        // remainder; the others hold characters, with the ninth bit stored apart at bit 12.
        const int64_t h = external ? bits(hSync, 3, 13) : (bits(hSync, 0, 8) | bits(hSync, 12, 1) << 8);
        const int64_t remainder = external ? bits(hSync, 0, 3) : 0;
        const int64_t b = external ? bits(hBorder, 0, 7) : bits(hBorder, 16, 6);
        const int64_t c = external ? bits(hBorder, 16, 7) : bits(hBorder, 0, 6);
        const int64_t A = bits(hTotal, 0, wide ? 10 : 9), R = bits(hTotal, 16, 9);
        // Characters free before the sync (S), behind it (u), and in the new total (U). The old
        // proportion of S to u is kept in the new space.
        const int64_t S = h - R - b, u = A - h - P - c, U = D - R - P - c - b;
        // Ten-bit fixed point with rounding. With R = 79, b = 0, S = 3, u = 5 and U = 16 the share
        // is 3 * 1024 / 8 = 384, then (16 * 384 + 512) >> 10 = 6, and the sync starts at 85. With
        // no free characters the saved start is used.
        B = (u + S) != 0 ? b + R + ((U * (S * 1024 / (u + S)) + 512) >> 10) : t->mode.hSyncStartSaved;
        if (external) {
            B = (B << 3) + remainder - (t->mode.width > 512 ? 16 : 0);
            // The sync may not begin inside the displayed characters.
            if ((B >> 3) < R) B = R << 3;
            // The sync takes what the total leaves after the start and the old back space, held to
            // 0-15 characters so that it fits the field.
            int64_t width = D - B / 8 - u;
            width = width < 0 ? 0 : width > 15 ? 15 : width;
            const uint32_t widthMask = (TvIsLt40OrKt51(t) ? 0x3Fu : 0x1Fu) << 16;
            TvWriteMmio(t, 1, hSyncReg, (hSync & ~widthMask) | static_cast<uint32_t>(width) << 16);
        }
    }
    if (t->mode.width == 400 && t->mode.programmedHeight == 600) B = 0, N = 0;
    // An 8-bit controller without overscan keeps the external encoder's
    // fixed sync position.
    if (TvIsExternalEncoderFamily(t) && !t->mode.overscan &&
        bits(TvReadMmio(t, 1, 20), 8, TvIsLt40OrKt51(t) ? 4 : 3) == 2)
        B = 352;
    TvRestoreIndirectIndex(t, savedIndex);
    out->hTotal = static_cast<uint16_t>(D);
    out->hSyncStart = static_cast<uint16_t>(B);
    out->vTotal = static_cast<uint16_t>(V - 1);
    out->vSyncStart = static_cast<uint16_t>(N);
    const TvEngineFields& e = t->engine;
    if (TvIsEncoderCore(t)) {
        // Joins the split divider again. Core kind 1 reports the reference with the post divider
        // multiplied in.
        uint32_t ref = uint32_t{e.pixRefHigh} << 8 | e.pixRefLow;
        if (t->coreKind == 1) ref *= e.pixPost;
        out->referenceDivider = static_cast<uint16_t>(ref);
        out->feedbackDivider = static_cast<uint16_t>(uint32_t{e.pixFbHigh} << 9 | e.pixFbLow);
    } else {
        out->referenceDivider = static_cast<uint16_t>(e.pixReference);
        out->feedbackDivider = static_cast<uint16_t>(e.pixFeedback);
    }
    // Three for formats of three bytes and more, else two; the on-die encoder multiplies by its
    // post divider, and the indirect families use the count stored in the mode instead.
    uint32_t count = t->pixelFormat >= 3 ? 3 : 2;
    if (onDie(t)) count *= e.pixPost;
    if (TvIsIndirectFamily(t)) count = t->mode.combinedCount;
    out->reserved[2] = static_cast<uint8_t>(count);  // byte 14
}

void callController(TvContext* t) {
    // A null callback skips the whole calculation, including the sync width buildCrtcUpdate would
    // write. setSize uses this to keep a step away from the controller.
    if (t->timingCallback == nullptr) return;
    TimingAdjustmentRecord r{};
    buildCrtcUpdate(t, &r);
    t->timingCallback(t->timingCallbackData, t->controller, &r);
}

// ---- FIFO of the external path ----

struct LatencyTable {
    // One latency per watermark, in the order of w[0] to w[7] in programFifo and in the unit of
    // its h.
    uint16_t latency[8];
    // The offset is taken off h before the share is formed, and the divisor turns the remaining
    // time into watermark steps.
    uint16_t offset, divisor;
};
// Rows 0 and 1 are for KT51 and the other LT40 class part, 2 and 3 for family 3 or 21 without and
// with an encoder core, and 4 for the rest.
constexpr LatencyTable kLatencies[5] = {
    {{6620, 6117, 5898, 6120, 6056, 6275, 5939, 6696}, 1625, 161},
    {{8489, 8181, 7908, 8100, 8113, 8253, 8063, 8721}, 1570, 166},
    {{3225, 3988, 1890, 3702, 3416, 3606, 2844, 4891}, 2574, 300},
    {{14105, 13870, 13900, 13988, 13988, 13988, 13723, 14254}, 1703, 117},
    {{10400, 10000, 8500, 8000, 8200, 9300, 7800, 10200}, 2150, 235},
};

constexpr uint32_t kEncoder26SmallFifo = 0x17171717;

void programFifo(TvContext* t) {
    if (!TvIsExternalPath(t)) return;
    // Works from the registers and not from the engine fields, so programPllWords must have run.
    const uint32_t r34 = TvReadEncoder(t, 0x34), r31 = TvReadEncoder(t, 0x31);
    // Twice the post divider: the field holds the divider less one, so 0x37 gives 4.
    const uint32_t c = ((r34 >> 2) & 3) * 2 + 2;
    uint32_t ref = r31 & 0xFF, fb = (r31 >> 8) & 0x1FF;
    if (TvIsEncoderCore(t)) {
        ref |= ((r31 >> 18) & 7) << 8, fb |= ((r31 >> 21) & 3) << 9;
        ref *= c / 2;
    }
    // The context keeps the pixel PLL as the encoder holds it.
    t->engine.pixReference = ref, t->engine.pixFeedback = fb;
    // Encoder 26 shows 320 x 200 outside PAL with fixed watermarks, not
    // computed ones.
    if (t->encoderId == 26 && t->standard != tvstd::kPal && t->mode.width == 320 && t->mode.height == 200) {
        TvChangeEncoder(t, 0x34, 0x700, 2u << 8);
        TvWriteEncoder(t, 0x50, kEncoder26SmallFifo);
        TvWriteEncoder(t, 0x51, kEncoder26SmallFifo);
        return;
    }
    const uint32_t crystal = TvCrystalHz(t->referenceClock);
    // Both are divisors below; the watermarks then stay as they were.
    if (fb == 0 || crystal == 0) return;
    // The factor of 10 to the 12th puts the time in picoseconds for a crystal rate in hertz. The
    // first operand is 64 bits wide, which keeps the whole product from overflowing 32 bits.
    const uint64_t h = uint64_t{ref} * c * 10000 * 100000000 / crystal / (4 * fb);
    const LatencyTable& l = TvIsKt51(t) ? kLatencies[0]
                            : TvIsLt40OrKt51(t) ? kLatencies[1]
                            : TvIsFamily3Or21(t) ? kLatencies[TvIsEncoderCore(t) ? 3 : 2]
                                                 : kLatencies[4];
    uint32_t largest = 0;
    for (uint16_t v : l.latency) largest = v > largest ? v : largest;
    // base becomes the smallest number of steps that covers the largest latency, at most 15.
    const uint64_t step = h / c;
    uint32_t base = 0;
    while (base < 15 && base * step < largest) ++base;
    // An h at or below the offset leaves no time, and the unsigned subtraction is avoided.
    const uint64_t tt = h > l.offset ? (h - l.offset) / (h <= 12249 ? 3 : 2) : 0;
    uint32_t w[8];
    for (uint32_t j = 0; j < 8; ++j) {
        // Signed, since a latency may exceed the time at hand. With the first row, base 5 and tt
        // 9000, latency 6620 gives 2385 / 161 = 14; results are held to 0-47.
        const int64_t value = (static_cast<int64_t>(base) + static_cast<int64_t>(tt) - l.latency[j]) / l.divisor;
        w[j] = static_cast<uint32_t>(value < 0 ? 0 : value > 47 ? 47 : value);
    }
    // c is at most 8, so the remainder fits the three bits 8-10.
    TvChangeEncoder(t, 0x34, 0x700, (base % c) << 8);
    // The middle two bytes are swapped: the register holds entries 0, 2, 1, 3 from the low byte
    // up, and 0x51 does the same with 4-7.
    TvWriteEncoder(t, 0x50, w[0] | w[2] << 8 | w[1] << 16 | w[3] << 24);
    TvWriteEncoder(t, 0x51, w[4] | w[6] << 8 | w[5] << 16 | w[7] << 24);
}

// ---- adjustments of the 0x200 and 0x400 kinds ----

void apply200(TvContext* t, uint32_t value) {
    if (TvIsEncoderCore(t)) {
        // Values 0, 1 and 2 become 3, 2 and 1 in bits 8-9 of register 4 and leave RGB; anything
        // higher turns the RGB bit on and keeps that field.
        if (value <= 2) {
            TvChangeEncoder(t, 0x04, 0x300, (3 - value) << 8);
            TvChangeEncoder(t, 0x80, 1u << 24, 0);
        } else {
            TvChangeEncoder(t, 0x80, 0, 1u << 24);
        }
        return;
    }
    // gainA, nothing, gainB and RGB, at the positions programEncoderTiming gives them. Encoder 26
    // has the RGB bit masked out, so value 3 clears both gains there.
    constexpr uint32_t kBits[4] = {0x10, 0, 0x2, 0x1000000};
    const uint32_t mask = t->encoderId == 26 ? 0x12u : 0x1000012u;
    TvChangeEncoder(t, 0x80, mask, kBits[value & 3] & mask);
}

void apply400(TvContext* t, uint32_t value) {
    if (TvIsEncoderCore(t)) {
        // Values 0-3 become 7-4 in bits 28-30. The mask includes bit 24, so these values also
        // leave RGB.
        if (value <= 3) TvChangeEncoder(t, 0x80, 0xF1000000u, (7 - value) << 28);
        else TvChangeEncoder(t, 0x80, 0, 1u << 24);
        return;
    }
    // gainD, gainC, gainC with gainE, and RGB. A value above 4 is treated as 0 and clears all four
    // bits.
    constexpr uint32_t kBits[5] = {0, 0x20, 0x1, 0x2000001, 0x1000000};
    TvChangeEncoder(t, 0x80, 0x3000021, kBits[value <= 4 ? value : 0]);
}

// ---- detection ----

void setDacDetectMode(TvContext* t, uint32_t on) {
    // Does nothing on boards without the flag, so callers need no test of their own. Turning the
    // mode on clears the bit in the third register; turning it off sets it.
    if (!(t->flags & tvflag::kSecondDetectTriple)) return;
    if (TvIsMt61(t)) {
        TvChangeEncoder(t, 0x68, 0, 1);
        TvChangeEncoder(t, 0x66, 0, 1);
        TvChangeEncoder(t, 0x67, 1, on ? 0 : 1);
    } else if (TvIsKt52OrPz3(t)) {
        TvChangeEncoder(t, 0x6C, 0, 1u << 19);
        TvChangeEncoder(t, 0x6A, 0, 1u << 19);
        TvChangeEncoder(t, 0x6B, 1u << 19, on ? 0 : 1u << 19);
    }
}

// TvWriteDacControlSynced: the indirect encoder latches its DAC control
// badly mid-frame, so the write waits for the start of a vertical blank (the
// status word's blank bit clearing, then setting). A controller that never
// blanks costs both poll bounds and the write goes out anyway.
constexpr uint32_t kBlankStatus = 262, kBlankSelect = 297, kBlankPolls = 50000;
void writeDacControlSynced(TvContext* t, uint32_t value) {
    // Bit 9 of the select register tells which of two blank bits in the status word applies.
    const uint32_t bit = (TvReadMmio(t, 1, kBlankSelect) & 0x200) ? 0x800u : 0x1u;
    uint32_t polls = 0;
    while (polls < kBlankPolls && (TvReadMmio(t, 1, kBlankStatus) & bit)) ++polls;
    // The second wait gets a full bound of its own.
    polls = 0;
    while (polls < kBlankPolls && !(TvReadMmio(t, 1, kBlankStatus) & bit)) ++polls;
    TvWriteEncoder(t, 0xA0, value);
}

// The DAC control write of power-on and load sensing; family 39 times it to the blank.
void writeDacControl(TvContext* t, uint32_t value) {
    if (t->family == 39) writeDacControlSynced(t, value);
    else TvWriteEncoder(t, 0xA0, value);
}

// Writes the pattern, lets the comparators settle and reads them: bit 0 composite, bit 1 S-video.
uint32_t sensePattern(TvContext* t, uint32_t pattern) {
    // The pattern is written first without and then with the bits 0x13. The reads of register 0x20
    // only pass time; their values are dropped.
    TvWriteEncoder(t, 0xA0, pattern);
    for (int i = 0; i < 50; ++i) TvReadEncoder(t, 0x20);
    TvWriteEncoder(t, 0xA0, pattern | 0x13);
    for (int i = 0; i < 100; ++i) TvReadEncoder(t, 0x20);
    const uint32_t v = TvReadEncoder(t, 0xA0);
    // The comparators answer in bits 31 and 30, so a status of 0x80000000 returns 1, composite
    // alone.
    return (v >> 31 & 1) | (v >> 30 & 1) << 1;
}

// TvDetect: every register touched is put back.
uint32_t detectLoads(TvContext* t) {
    const bool kt52 = TvIsKt52OrPz3(t), mt61 = TvIsMt61(t);
    // All of this is read before the first write below, and it goes back in the last lines with
    // the DAC control at the end, when power, clocks and routing are as they were.
    const uint32_t savedA0 = TvReadEncoder(t, 0xA0), saved90 = TvReadEncoder(t, 0x90), saved10 = TvReadEncoder(t, 0x10);
    const uint32_t saved31 = TvReadMmio(t, 1, 31), saved160 = TvReadMmio(t, 1, 160);
    uint32_t saved68 = 0, saved66 = 0, saved67 = 0, saved254 = 0, saved8 = 0, saved2d = 0, saved22 = 0;
    // Forces the upper two bits to 2, that is entry 5 of the power image on and entry 4 off,
    // whatever state the output was in.
    TvWriteEncoder(t, 0x10, (saved10 & 0x3FFFFFFF) | 0x80000000);
    TvWriteMmio(t, 1, 31, kt52 ? (saved31 & ~2u) : (saved31 | 2));
    if (mt61) {
        saved68 = TvReadEncoder(t, 0x68), saved66 = TvReadEncoder(t, 0x66), saved67 = TvReadEncoder(t, 0x67);
        // The first pass runs with the detect mode off and the second with it on.
        setDacDetectMode(t, 0);
        saved254 = TvReadMmio(t, 1, 254);
        TvWriteMmio(t, 1, 254, saved254 | 0xC0);
    }
    if (kt52) {
        if (t->flags & tvflag::kSecondDetectTriple)
            saved68 = TvReadEncoder(t, 0x6C), saved66 = TvReadEncoder(t, 0x6A), saved67 = TvReadEncoder(t, 0x6B);
        // The clock selections must be read before the masks below change them.
        saved8 = TvReadClockIndex(t, 8), saved2d = TvReadClockIndex(t, 0x2D), saved22 = TvReadClockIndex(t, 0x22);
        TvWriteClockIndex(t, 8, saved8 & ~0xC0u);
        TvWriteClockIndex(t, 0x2D, saved2d & ~0xC0u);
        TvWriteClockIndex(t, 0x22, (saved22 | 0x40000000) & ~0xAu);
        setDacDetectMode(t, 0);
        TvWriteEncoder(t, 0x90, 0x1F56667);
    } else {
        TvWriteMmio(t, 1, 160, (saved160 & ~0x27F00u) | 0x180C3);
    }
    uint32_t found = sensePattern(t, kt52 ? 0x780200 : 0x680200);
    // MT61 and boards with the triple flag get a second pass in any case; KT52 and PZ3 otherwise
    // only if their flag is set and the first pass saw a composite load.
    const bool second = mt61 || (kt52 && (found & 1) && (t->flags & tvflag::kSecondDetectPass)) ||
                        (t->flags & tvflag::kSecondDetectTriple);
    if (second) {
        setDacDetectMode(t, 1);
        if (kt52) {
            if (!(t->flags & tvflag::kSecondDetectTriple)) TvWriteEncoder(t, 0x90, 0x31E6667);
            // The passes are ORed together: a load seen in either one counts.
            found |= sensePattern(t, 0x780200);
        } else {
            TvWriteMmio(t, 1, 160, 0xCEC3);
            found |= sensePattern(t, 0x680100);
        }
    }
    if (kt52) {
        TvWriteClockIndex(t, 0x22, saved22);
        TvWriteClockIndex(t, 0x2D, saved2d);
        TvWriteClockIndex(t, 8, saved8);
        if (t->flags & tvflag::kSecondDetectTriple) {
            TvWriteEncoder(t, 0x6B, saved67), TvWriteEncoder(t, 0x6A, saved66), TvWriteEncoder(t, 0x6C, saved68);
        }
    }
    if (mt61) {
        TvWriteMmio(t, 1, 254, saved254);
        TvWriteEncoder(t, 0x67, saved67), TvWriteEncoder(t, 0x66, saved66), TvWriteEncoder(t, 0x68, saved68);
    }
    TvWriteMmio(t, 1, 160, saved160);
    TvWriteMmio(t, 1, 31, saved31);
    TvWriteEncoder(t, 0x10, saved10);
    TvWriteEncoder(t, 0x90, saved90);
    TvWriteEncoder(t, 0xA0, savedA0);
    return found;
}

// TvSenseLoad: rounds of four samples until they no longer split.
uint32_t senseLoad(TvContext* t, uint32_t connector) {
    // Four samples make a round. None or one loaded means no load, three or four mean a load, and
    // exactly two starts another round; after four split rounds the answer is no load.
    const bool lt41 = TvIsOnDieFamily(t);
    const uint32_t k = connector == 0 ? 0x900C : 0x99;
    uint32_t setup = 0x2C0000 + k;
    // The on-die family and family 4 use one comparator setting for both connectors; the rest add
    // the connector's own k.
    if (TvIsEncoderCore(t)) setup = lt41 ? 0x1F56667 : t->family == 4 ? 0xB09995 : 0xAF0000 + k;
    TvWriteEncoder(t, 0x90, setup);
    for (uint32_t round = 0; round < 4; ++round) {
        uint32_t loaded = 0;
        for (uint32_t s = 0; s < 4; ++s) {
            // The sample before may have left the other setting in the register, so it is written
            // again each time.
            if (lt41) TvWriteEncoder(t, 0x90, 0x1F56667);
            for (int i = 0; i < 100; ++i) TvReadEncoder(t, 0x20);
            uint32_t v = TvReadEncoder(t, 0xA0);
            if (onDie(t)) {
                // A set bit 5 asks for a second reading under the other comparator setting, and
                // that reading replaces the first.
                if (lt41 && (v & 0x20)) {
                    TvWriteEncoder(t, 0x90, 0x31E6667);
                    v = TvReadEncoder(t, 0xA0);
                }
                // Composite answers in bit 31, S-video in bit 30, or bit 29 on family 4.
                const uint32_t bit = connector == 0 ? 31 : (t->family == 4 ? 29 : 30);
                loaded += (v >> bit) & 1;
            } else {
                loaded += (v >> 5) & 1;
            }
        }
        if (loaded <= 1 || loaded >= 3) return loaded > 2;
    }
    return 0;
}

// Load detection for families below 44. Where the encoder is not on the die, a small test program
// replaces two words of the timing codes while the loads are read.
uint32_t detectLegacy(TvContext* t) {
    const bool indirect = TvIsIndirectFamily(t);
    const uint32_t saved285 = indirect ? TvReadMmio(t, 1, 285) : 0;
    // Must come before the encoder registers are saved and is undone last, because the encoder
    // accesses in between run with this bit set.
    if (indirect) TvWriteMmio(t, 1, 285, saved285 | 0x100);
    const uint32_t savedA0 = TvReadEncoder(t, 0xA0), saved90 = TvReadEncoder(t, 0x90), saved80 = TvReadEncoder(t, 0x80),
                   saved10 = TvReadEncoder(t, 0x10);
    const uint32_t saved31 = TvReadMmio(t, 1, 31);
    uint32_t saved8 = 0, saved2d = 0, saved34 = 0;
    if (onDie(t)) {
        TvWriteEncoder(t, 0x10, TvIsOnDieFamily(t) ? (saved10 & 0x3FFFFFFF) | 0x80000000 : saved10 | 0x80000000);
        TvWriteMmio(t, 1, 31, saved31 & ~2u);
        saved8 = TvReadClockIndex(t, 8), saved2d = TvReadClockIndex(t, 0x2D);
        TvWriteClockIndex(t, 8, saved8 & ~0xC0u);
        TvWriteClockIndex(t, 0x2D, saved2d & ~0xC0u);
    }
    if (indirect) {
        saved34 = TvReadIndirect292(t, 34);
        TvWriteIndirect292(t, 34, saved34 & ~4u);
    }
    // 531 and 275 are 0x213 and 0x113; they differ in the output mode bits 8 and 9.
    uint32_t dac = TvIsOnDieFamily(t) ? 531 : 275;
    if (t->family == 4 || (t->flags & tvflag::kQb7m)) dac += 0x880000;
    else if (onDie(t)) dac += TvIsLt42Class(t) ? 0x780000 : 0x280000;
    writeDacControl(t, dac);
    uint32_t codeA = 0, codeB = 0, addressA = 0;
    if (!onDie(t)) {
        // The first word of the vertical codes, by the address rule uploadTimingCodes uses. It and
        // word 399 are saved, since the running mode needs them back.
        addressA = (TvReadEncoder(t, 0xC0) & 0xFF) * 2 + 1;
        TvReadCodeMemory(t, addressA, &codeA);
        TvReadCodeMemory(t, 399, &codeB);
        TvWriteCodeMemory(t, 0x20208, addressA);
        TvWriteCodeMemory(t, 0x3FF2608, 399);
        // Bits 0 and 4 are raised while the levels change, then dropped one after the other so
        // that the test codes start running.
        TvWriteEncoder(t, 0x10, 17);
        TvWriteEncoder(t, 0x80, 0x2C2C00);
        TvWriteEncoder(t, 0x10, 1);
        TvWriteEncoder(t, 0x10, 0);
    }
    uint32_t found = 0;
    if (t->encoderId == 27 || indirect || onDie(t)) {
        found = senseLoad(t, 0) | senseLoad(t, 1) << 1;
    } else {
        for (uint32_t connector = 0; connector < 2; ++connector) {
            TvWriteEncoder(t, 0x90, connector == 0 ? 12 : 9);
            // The start value 2 matches no bit, so the first sample counts as one. Sampling ends
            // after five equal answers in a row or 64 tries, and the last answer decides.
            uint32_t last = 2, same = 0;
            for (uint32_t i = 0; i < 64 && same < 5; ++i) {
                TvWriteEncoder(t, 0xA0, i & 1 ? 273 : 275);
                const uint32_t v = TvReadEncoder(t, 0xA0);
                // Composite is bit 5; for S-video the two shifts and the mask pick bit 10.
                const uint32_t bit = connector == 0 ? (v >> 5) & 1 : ((v >> 5) >> 4) & 2 ? 1 : 0;
                same = bit == last ? same + 1 : 1;
                last = bit;
            }
            if (last == 1) found |= 1u << connector;
        }
    }
    // The saved codes go back while the encoder still runs the test set-up; power and levels
    // follow.
    if (!onDie(t)) {
        TvWriteCodeMemory(t, codeB, 399);
        TvWriteCodeMemory(t, codeA, addressA);
    }
    if (indirect) TvWriteIndirect292(t, 34, saved34);
    if (onDie(t)) {
        TvWriteClockIndex(t, 0x2D, saved2d);
        TvWriteClockIndex(t, 8, saved8);
    }
    TvWriteMmio(t, 1, 31, saved31);
    TvWriteEncoder(t, 0x10, saved10);
    TvWriteEncoder(t, 0x80, saved80);
    TvWriteEncoder(t, 0x90, saved90);
    uint32_t restoredA0 = savedA0;
    if (t->family == 4 || (TvIsOnDieFamily(t) && (t->flags & tvflag::kQb7m))) restoredA0 |= 0x880000;
    TvWriteEncoder(t, 0xA0, restoredA0);
    // The result is also left in a byte register: on KT51 composite in bit 5 and S-video in bit 4
    // of byte 32, elsewhere bits 7 and 5 of byte 18.
    if (TvIsExternalEncoderFamily(t)) {
        if (TvIsKt51(t))
            TvWriteMmioByte(t, 32, static_cast<uint8_t>((TvReadMmioByte(t, 32) & ~0x30) | (found & 1) << 5 | (found & 2) << 3));
        else
            TvWriteMmioByte(t, 18, static_cast<uint8_t>((TvReadMmioByte(t, 18) & ~0xA0) | (found & 1) << 7 | (found & 2) << 4));
    }
    if (indirect) {
        // Cleared only if it was clear on entry, so a running output keeps its access.
        if (!(saved285 & 0x100)) TvWriteMmio(t, 1, 285, TvReadMmio(t, 1, 285) & ~0x100u);
        if (t->displayTable) t->displayTable->DisplayProperties &= ~1u;
    }
    return found;
}

uint32_t detectDisplay(DisplayContext* c) {
    TvContext* t = TvOf(c);
    const uint32_t found = t->family >= 44 ? detectLoads(t) : detectLegacy(t);
    // S-video wins when both connectors answer.
    t->connector = (found & 2) ? 2 : (found & 1) ? 1 : 0;
    // The old answer is cleared first; otherwise a cable that was pulled would still be reported.
    // Scratch word 290 below holds the two bits the other way round.
    TvScratchAnd(t, 8, ~0x30u);
    TvScratchOr(t, 8, (found & 1 ? 0x10u : 0u) | (found & 2 ? 0x20u : 0u));
    if (TvIsIndirectFamily(t)) {
        TvScratchAnd(t, 290, ~0x30u);
        TvScratchOr(t, 290, (found & 1 ? 0x20u : 0u) | (found & 2 ? 0x10u : 0u));
    }
    return t->connector != 0;
}

// ---- output and power ----

void setKt51Clock(TvContext* t) {
    if (t->controller == 0) {
        TvWriteClockIndex(t, 8, TvReadClockIndex(t, 8) | 3);
        TvChangeEncoder(t, 0x13, 1, 0);
        return;
    }
    const uint32_t saved = TvReadClockIndex(t, 0x2D);
    // The source is deselected while bit 0 of register 0x13 is cleared, then the two select bits
    // return. Bit 8 stays off.
    TvWriteClockIndex(t, 0x2D, saved & ~0x103u);
    TvChangeEncoder(t, 0x13, 1, 0);
    TvWriteClockIndex(t, 0x2D, TvReadClockIndex(t, 0x2D) | (saved & 3));
}

void i2cEngineBits(TvContext* t, bool on) {
    if (TvIsExternalEncoderFamily(t)) {
        // Entries 0 and 2 are the control registers that TvChooseI2cRegisters stored.
        const uint32_t c0 = TvReadMmio(t, 1, t->image.i2cRegisters[0]), c1 = TvReadMmio(t, 1, t->image.i2cRegisters[2]);
        TvWriteMmio(t, 1, t->image.i2cRegisters[0], on ? (c0 | 0x400) : (c0 & ~0x400u));
        TvWriteMmio(t, 1, t->image.i2cRegisters[2], on ? (c1 | 0x4000) : (c1 & ~0x4000u));
    } else {
        const uint32_t v = TvReadMmio(t, 1, 64);
        TvWriteMmio(t, 1, 64, on ? (v | 0x80000000) : (v & ~0x80000000u));
    }
}

uint32_t outputOff(DisplayContext* c, uint32_t) {
    TvContext* t = TvOf(c);
    const bool indirect = TvIsIndirectFamily(t);
    if (indirect) {
        // Writing 16 selects encoder register 0x10 with bit 0x100 off. The bits 0x13 are entries
        // 0, 1 and 3 of the power image.
        TvWriteMmio(t, 1, 285, 16);
        TvWriteMmio(t, 1, 295, TvReadMmio(t, 1, 295) | 0x13);
    }
    if (TvIsExternalPath(t)) {
        if (TvIsKt51(t)) setKt51Clock(t);
        TvChangeEncoder(t, 0x10, 0, 0x13);
        TvChangeEncoder(t, 0x34, 0x20, 0);
        TvWriteEncoder(t, 0x32, TvReadEncoder(t, 0x32));
        TvChangeEncoder(t, 0xA0, 0, 8);
        TvChangeEncoder(t, 0x90, 7, 0);
        i2cEngineBits(t, false);
        // Takes back the bit programLt40Route set for this mode.
        if (TvIsKt51(t) && t->mode.width == 512 && t->mode.height == 768 && (t->flags & tvflag::kKt51Modes))
            TvWriteMmio(t, 1, 859, TvReadMmio(t, 1, 859) & ~0x8000u);
    } else if (indirect) {
        TvChangeEncoder(t, 0xA0, 0, 8);
        TvChangeEncoder(t, 0x90, 7, 0);
        TvWriteMmio(t, 1, 285, TvReadMmio(t, 1, 285) & ~0x100u);
    } else if (onDie(t)) {
        setDacDetectMode(t, 0);
        // Entries 0 to 4 are set and entry 5 cleared; entry 2 keeps the standard's value, which is
        // why it is left out.
        t->image.power[0] = t->image.power[1] = t->image.power[3] = t->image.power[4] = 1, t->image.power[5] = 0;
        programPowerBits(t);
        // Family 4 has a single off bit. The others set bits 24-26, and only while the output mode
        // field holds 0 or 1.
        const uint32_t a0 = TvReadEncoder(t, 0xA0);
        if (t->family == 4) TvWriteEncoder(t, 0xA0, a0 | 8);
        else if (((a0 >> 8) & 3) <= 1) TvWriteEncoder(t, 0xA0, a0 | 0x7000000);
        TvChangeEncoder(t, 0x90, 7, 0);
        if (t->family == 4) {
            TvScratchAnd(t, 9, ~0x4444u);
        } else {
            TvScratchAnd(t, 8, ~(1u << 18));
            TvScratchAnd(t, 9, ~0x404u);
        }
    }
    t->flags &= ~tvflag::kOutputOn;
    if (TvIsExternalEncoderFamily(t)) {
        if (TvIsKt51(t)) {
            TvWriteMmioByte(t, 36, TvReadMmioByte(t, 36) & ~4);
            TvWriteMmioByte(t, 37, TvReadMmioByte(t, 37) & ~4);
            TvWriteMmioByte(t, 38, TvReadMmioByte(t, 34) & ~4);
        } else {
            TvWriteMmioByte(t, 18, TvReadMmioByte(t, 18) & ~2);
        }
    }
    if (indirect) {
        TvScratchAnd(t, 290, ~0x440000u);
        TvScratchAnd(t, 291, ~0x44u);
    }
    return 1;
}

uint32_t outputOn(DisplayContext* c, uint32_t controller) {
    TvContext* t = TvOf(c);
    const bool indirect = TvIsIndirectFamily(t);
    // Reduced to 0 or 1, because it is shifted into register bits below.
    const uint32_t second = controller ? 1 : 0;
    if (indirect) {
        TvWriteMmio(t, 1, 285, 16);
        TvWriteMmio(t, 1, 295, TvReadMmio(t, 1, 295) & ~0x13u);
    }
    if (TvIsExternalPath(t)) {
        // Undoes outputOff step by step; the timing registers are not written, so a mode set must
        // have filled them.
        TvChangeEncoder(t, 0x10, 0x13, 0);
        TvChangeEncoder(t, 0x34, 0, 0x20);
        TvChangeEncoder(t, 0x32, 0, 0x18);
        TvChangeEncoder(t, 0xA0, 8, 0);
        TvChangeEncoder(t, 0x90, 0, 7);
        i2cEngineBits(t, true);
        if (TvIsEncoderCore(t)) TvChangeEncoder(t, 0x04, 0, 0xF000);
    } else if (indirect) {
        TvChangeEncoder(t, 0xA0, 8, 0);
        TvChangeEncoder(t, 0x90, 0, 7);
        TvWriteMmio(t, 1, 285, TvReadMmio(t, 1, 285) | 0x100);
    } else if (onDie(t)) {
        setDacDetectMode(t, 1);
        t->image.power[0] = t->image.power[1] = t->image.power[3] = 0;
        t->image.power[4] = TvIsMt61(t) ? 0 : 1, t->image.power[5] = 1;
        programPowerBits(t);
        // Stays 0 unless the strap flag is set; bit 5 of byte 32 then picks 4 or 3 for bits 24-26.
        // powerOn makes the same choice.
        uint32_t dac = 0;
        if (TvIsOnDieFamily(t) && !TvIsLt42Class(t) && !TvIsMt61(t) && (t->flags & tvflag::kStrapRouting))
            dac = (TvReadMmioByte(t, 32) & 0x20) ? 4 : 3;
        TvChangeEncoder(t, 0xA0, 0x7000000, dac << 24);
        TvChangeEncoder(t, 0x90, 0, 7);
        if (t->family == 4) {
            // The second controller's bits are cleared first, so moving the output back to the
            // first controller does not leave them set.
            TvScratchAnd(t, 9, ~0x4040u);
            TvScratchOr(t, 9, 0x404u | (second ? 0x4040u : 0u));
        } else {
            TvScratchOr(t, 8, 1u << 18);
            TvScratchAnd(t, 9, ~0x400u);
            TvScratchOr(t, 9, 0x4u | (second ? 0x400u : 0u));
        }
    }
    t->flags |= tvflag::kOutputOn;
    if (TvIsExternalEncoderFamily(t)) {
        if (TvIsKt51(t)) {
            TvWriteMmioByte(t, 36, TvReadMmioByte(t, 36) | 4);
            TvWriteMmioByte(t, 37, static_cast<uint8_t>((TvReadMmioByte(t, 37) & ~4) | (second << 2)));
            TvWriteMmioByte(t, 38, TvReadMmioByte(t, 34) | 4);
        } else {
            TvWriteMmioByte(t, 18, TvReadMmioByte(t, 18) | 2);
        }
    }
    if (indirect) {
        TvScratchOr(t, 290, 1u << 18);
        TvScratchOr(t, 291, 1u << 2);
        // Bits 22 and 6 mark the second controller; they are cleared and set again only if it
        // drives the output.
        TvScratchAnd(t, 290, ~(1u << 22));
        TvScratchAnd(t, 291, ~(1u << 6));
        if (second) TvScratchOr(t, 290, 1u << 22), TvScratchOr(t, 291, 1u << 6);
    }
    return 1;
}

void powerOn(TvContext* t) {
    if (TvIsIndirectFamily(t)) {
        // Selects encoder register 0x10 behind the index pair, so that the next write clears its
        // power bits.
        TvWriteMmio(t, 1, 285, 16);
        TvWriteMmio(t, 1, 295, TvReadMmio(t, 1, 295) & ~0x13u);
        TvWriteIndirect292(t, 34, TvReadIndirect292(t, 34) & ~4u);
        TvWriteMmio(t, 1, 285, TvReadMmio(t, 1, 285) | 0x100);
    } else if (TvIsExternalPath(t)) {
        TvChangeEncoder(t, 0x10, 0xF3, 0);
        TvChangeEncoder(t, 0x34, 0, 0x20);
        TvChangeEncoder(t, 0x32, 0, 0x18);
    } else if (onDie(t)) {
        setDacDetectMode(t, 1);
        t->image.power[5] = 1;
        uint32_t v = (TvReadEncoder(t, 0x10) & ~0xF3u) | 0x80000000;
        // MT61 runs with bit 30 off, as setPower has it in entry 4.
        if (TvIsMt61(t)) v &= 0xBFFFFF0C;
        TvWriteEncoder(t, 0x10, v);
        const uint32_t c22 = TvReadClockIndex(t, 0x22);
        TvWriteClockIndex(t, 0x22, TvIsOnDieFamily(t) ? ((c22 & ~8u) | 0x40000000) : (c22 | 0x18));
    }
    // The on-die mask removes exactly the bits 0x7000048 that powerOff sets; the other encoders
    // use bit 3 alone.
    uint32_t a0 = TvReadEncoder(t, 0xA0) & (onDie(t) ? 0xF8FFFFB7u : ~8u);
    if (TvIsOnDieFamily(t) && !TvIsLt42Class(t) && !TvIsMt61(t) && (t->flags & tvflag::kStrapRouting))
        a0 |= (TvReadMmioByte(t, 32) & 0x20) ? 0x4000000 : 0x3000000;
    writeDacControl(t, a0);
}

void powerOff(TvContext* t) {
    if (TvIsIndirectFamily(t)) {
        TvWriteMmio(t, 1, 295, TvReadMmio(t, 1, 295) | 0x13);
        TvWriteIndirect292(t, 34, TvReadIndirect292(t, 34) | 4);
        TvWriteMmio(t, 1, 285, TvReadMmio(t, 1, 285) & ~0x100u);
    } else if (TvIsExternalPath(t)) {
        TvChangeEncoder(t, 0x10, 0, 0x13);
        TvChangeEncoder(t, 0x34, 0x20, 0);
    } else if (onDie(t)) {
        setDacDetectMode(t, 0);
        t->image.power[0] = t->image.power[1] = t->image.power[3] = t->image.power[4] = 1, t->image.power[5] = 0;
        programPowerBits(t);
        const uint32_t c22 = TvReadClockIndex(t, 0x22);
        TvWriteClockIndex(t, 0x22, TvIsOnDieFamily(t) ? ((c22 & 0xBFFFFFFF) | 8) : (c22 & ~0x18u));
    }
    TvChangeEncoder(t, 0xA0, 0, onDie(t) ? 0x7000048 : 8);
}

uint32_t setPowerState(DisplayContext* c, uint32_t state) {
    TvContext* t = TvOf(c);
    // The numbers are the video port's power states: 1 is on, and 2, 3 and 4 are standby, suspend
    // and off, which are treated alike. Other values change nothing and still report success.
    if (state == 1) powerOn(t);
    else if (state >= 2 && state <= 4) powerOff(t);
    return 1;
}

uint32_t blank(DisplayContext* c, uint32_t, uint32_t flag) {
    // A nonzero flag clears bit 0 of the DAC control, zero sets it.
    TvChangeEncoder(TvOf(c), 0xA0, flag ? 1 : 0, flag ? 0 : 1);
    return 1;
}

uint32_t afterSetMode(DisplayContext* c, uint32_t) {
    TvContext* t = TvOf(c);
    // Opens the window in which adjustments are collected; commitAdjustments closes it and
    // programs them all in one mode set.
    t->flags |= tvflag::kDeferred;
    TvChangeEncoder(t, 0xA0, 1, 0);
    return 1;
}

// ---- position and size ----

// Rewrites what a position move changes: the sequence, restart and codes.
void reprogramPosition(TvContext* t) {
    // The table is more than 800 bytes of kernel stack, so functions that hold one should not be
    // nested further than they are.
    TvCodeTable table{};
    // On failure no register has been touched and the old picture stays.
    if (TvComputeTiming(t, &table, t->timing) < 0) return;
    TvWriteEncoder(t, 0x28, t->engine.sequenceWord & 0xF);
    programRestart(t);
    uploadTimingCodes(t, table);
}

// TvMoveOrResize; false when the move stopped at its limit.
bool moveOrResize(TvContext* t, uint32_t kind, int32_t value) {
    // Steps beyond any range an adjustment offers are held at a bound no
    // picture reaches, so the arithmetic below cannot overflow.
    value = value < -1000 ? -1000 : value > 1000 ? 1000 : value;
    // One step counts once on encoder 26 and twice on the others: a value of -3 gives 6 there. The
    // sign is dropped because the kind already holds the direction.
    const int32_t e = t->encoderId == 26 ? (value < 0 ? -value : value) : 2 * (value < 0 ? -value : value);
    const PositionLimits& limits = t->encoderId == 26 ? kLimits26 : kLimitsOther;
    int32_t* v = t->timing.t;
    const int32_t* ref = t->timingReference.t;
    bool atLimit = false;
    // The start stays inside the pair; a set whose own start lies outside
    // it widens the pair to that start, so a step never jumps the picture.
    auto clamp = [&](int32_t x, const int32_t pair[2], int32_t reference) {
        // With the pair 206-211 and a reference of 230 the range becomes 206-230.
        const int32_t low = reference < pair[0] ? reference : pair[0];
        const int32_t high = reference > pair[1] ? reference : pair[1];
        if (x < low) atLimit = true, x = low;
        if (x > high) atLimit = true, x = high;
        return x;
    };
    switch (kind) {
    case 0:
    case 1:
        // Counted from the reference and not from the present start, so the value is a position
        // and applying it twice moves nothing further.
        v[14] = clamp(ref[14] + (kind == 0 ? -e : e), limits.vertical, ref[14]);
        // What the start gains the following span loses; the sum of the two, and with it the line
        // total, stays the same.
        v[15] = ref[14] + ref[15] - v[14];
        break;
    case 2:
    case 3:
        // A horizontal step is five encoder clocks, taken from the neighbouring span in the same
        // way.
        v[7] = clamp(ref[7] + (kind == 2 ? -5 * e : 5 * e), limits.horizontal, ref[7]);
        v[8] = ref[7] + ref[8] - v[7];
        break;
    case 4:
    case 5:
        if (kind == 5 && value == -1) return true;
        // Two lines per step from the nominal total: with 600 lines, 5 gives 590 and -5 gives 610.
        // The total is where the next search starts, not necessarily where it ends.
        t->mode.vTotal = static_cast<uint16_t>(t->nominalVTotal - 2 * value);
        t->mode.hTotal = static_cast<uint16_t>(t->nominalHTotal);
        if (kind == 4) ++t->mode.verticalSizeSteps;
        break;
    default: {
        uint32_t low = kHorizontalSizeLow, high = kHorizontalSizeHigh;
        if (t->encoderId == 26) {
            low = kSize26Low;
            high = (t->standard == tvstd::kNtsc && t->highResolution) ? kSize26NtscHigh : kSize26High;
        }
        // One unit of e is one percent. The 64-bit signed sum lets a step below zero be caught by
        // the limit check.
        int64_t size = int64_t{t->mode.horizontalSize} + (kind == 6 ? 1 : -1) * int64_t{e} * 10000;
        if (size < low) size = low, atLimit = true;
        if (size > high) size = high, atLimit = true;
        t->mode.horizontalSize = static_cast<uint32_t>(size);
        // The on-die encoder only needs a new scale word, so no mode set follows. A size of 100
        // percent, 640 pixels and a span of 2560 give 100 * 640 * 4096 / 2560 / 100 = 1024.
        if (onDie(t)) {
            // The span is a divisor in the next statement and must not be zero.
            const int32_t span = v[7] + v[8] > 0 ? v[7] + v[8] : 1;
            const uint32_t word = static_cast<uint32_t>(
                uint64_t{100000000 / t->mode.horizontalSize} * t->mode.width * 4096 / static_cast<uint32_t>(span) / 100);
            TvChangeEncoder(t, 0x71, 0xFFF, word & 0xFFF);
            return true;
        }
        break;
    }
    }
    if (kind <= 3) {
        if (atLimit) return false;
        // While a commit is pending only the timing set changes; the commit's mode set uses it.
        if (!deferred(t)) reprogramPosition(t);
        return true;
    }
    if ((kind <= 5 || !atLimit) && !deferred(t)) TvProgramMode(t);
    return !atLimit;
}

void applyHorizontalPosition(TvContext* t, int32_t value) { moveOrResize(t, value < 0 ? 2 : 3, value); }
void applyVerticalPosition(TvContext* t, int32_t value) { moveOrResize(t, value < 0 ? 0 : 1, value); }
void applyHorizontalSize(TvContext* t, int32_t value) {
    // Starts again from the standard's default, so the value is not added to an earlier one. A
    // value of 0 just restores the default and leaves the programming to the vertical step that
    // setSize runs next.
    t->mode.horizontalSize = TvDefaultHorizontalSize(t->standard);
    if (value != 0) moveOrResize(t, value >= 0 ? 6 : 7, value);
}
void applyVerticalSize(TvContext* t, int32_t value) { moveOrResize(t, value < 0 ? 4 : 5, value); }

uint32_t setPosition(DisplayContext* c, int32_t vertical, int32_t horizontal) {
    TvContext* t = TvOf(c);
    // Only an axis whose value changed moves.
    const bool moveVertical = vertical != t->savedPosition[0], moveHorizontal = horizontal != t->savedPosition[1];
    // Stored even under overscan, which ignores positions, so TvReapplySaved can bring them back
    // when overscan ends.
    t->savedPosition[0] = vertical, t->savedPosition[1] = horizontal;
    if (t->mode.overscan) return 1;
    if (moveHorizontal) applyHorizontalPosition(t, horizontal);
    if (moveVertical) applyVerticalPosition(t, vertical);
    return 1;
}

uint32_t setSize(DisplayContext* c, int32_t vertical, int32_t horizontal) {
    TvContext* t = TvOf(c);
    if (vertical == t->savedSize[0] && horizontal == t->savedSize[1]) return 1;
    t->savedSize[0] = vertical, t->savedSize[1] = horizontal;
    if (t->mode.overscan) return 1;
    // callController does nothing without a callback. It must be back before the vertical step,
    // which does change the controller's totals.
    const VslTimingCallback callback = t->timingCallback;
    t->timingCallback = nullptr;  // the horizontal size needs no controller change
    applyHorizontalSize(t, horizontal);
    t->timingCallback = callback;
    applyVerticalSize(t, vertical);
    return 1;
}

// ---- overscan, locking and the commit ----

void setOverscan(TvContext* t, uint32_t value) {
    // A programmed height of 0 means no mode has set it yet, so the plain height is used.
    const int entry = TvFindMode(t, t->mode.width, t->mode.programmedHeight ? t->mode.programmedHeight : t->mode.height);
    if (!TvModeAllowsOverscan(t, entry)) {
        t->mode.overscan = 0;
        return;
    }
    t->mode.overscan = value;
    setModeCrtcValues(t, t->mode.programmedHeight);
    // Only NTSC and PAL have an overscan set of their own; the other standards go on with their
    // normal set below and the totals chosen above.
    if (value && t->standard <= tvstd::kPal) {
        t->timing = t->timingReference = TvOverscanTimingSet(t->standard);
        t->highResolution = t->mode.width >= 800;
        // 98 percent of the active line, in place of the standard's default.
        t->mode.horizontalSize = 980000;
        TvProgramMode(t);
        return;
    }
    // Loading the set drops earlier moves from it, so the saved position and size are applied
    // again after the mode set.
    TvLoadTimingSet(t);
    t->mode.horizontalSize = TvDefaultHorizontalSize(t->standard);
    TvProgramMode(t);
    TvReapplySaved(t);
}

void setLockedOverscan(TvContext* t, uint32_t value) {
    const int entry = TvFindMode(t, t->mode.width, t->mode.programmedHeight ? t->mode.programmedHeight : t->mode.height);
    if (!TvModeAllowsLocked(t, entry)) {
        t->mode.locked = 0;
        return;
    }
    // Must be stored before setOverscan runs; from here on the slots that check the lock leave the
    // picture alone.
    t->mode.locked = value;
    setOverscan(t, value);
    if (value == 1 && t->standard <= tvstd::kPal && TvIsEncoderCore(t)) {
        // Fixed gains replace those from contrast and saturation. They have to follow setOverscan,
        // whose mode set writes the same three registers.
        TvChangeEncoder(t, 0x78, 0, 0x500);
        TvWriteEncoder(t, 0x7A, 0x1200140);
        TvWriteEncoder(t, 0x79, 0x1FF07FF);
    }
}

uint32_t commitAdjustments(DisplayContext* c) {
    TvContext* t = TvOf(c);
    if (!deferred(t)) return 1;
    // Cleared before the work below, because moveOrResize programs nothing while it is set.
    t->flags &= ~tvflag::kDeferred;
    // These boards show the full-size 720-wide mode of NTSC and PAL with overscan, whatever was
    // asked for.
    if ((t->flags & tvflag::kPz1Overscan) &&
        ((t->standard == tvstd::kNtsc && t->mode.width == 720 && t->mode.height == 480) ||
         (t->standard == tvstd::kPal && t->mode.width == 720 && t->mode.height == 576)))
        t->mode.overscan = 1;
    // Applies the move heightCode chose for low modes; on encoders other than 26 a word of 15
    // moves the start by up to 30 lines.
    if (t->mode.height <= 400 && t->mode.doublingWord) moveOrResize(t, 1, static_cast<int32_t>(t->mode.doublingWord));
    if (t->mode.locked) setLockedOverscan(t, t->mode.locked);
    else if (t->mode.overscan) setOverscan(t, t->mode.overscan);
    else TvProgramMode(t);
    return 1;
}

// ---- the adjustment slots ----

bool locked(const TvContext* t) { return t->mode.locked != 0; }

// The slots end here so that the watermarks are computed again from the registers; off the
// external path this does nothing.
void finishAdjustment(TvContext* t) { programFifo(t); }

uint32_t setBrightness(DisplayContext* c, int32_t value, int32_t) {
    TvContext* t = TvOf(c);
    const uint32_t v = static_cast<uint32_t>(value);
    t->mode.brightness = v;
    if (t->encoderId == 26) {
        // Encoder 26 uses four fifths of the value when the pixel clock word is 1: 50 becomes 40,
        // then 24, and is written as 0x80 with magnitude 7.
        const int64_t s = int64_t{t->mode.pixelClockWord == 1 ? v * 4 / 5 : v} * 62 / 100;
        TvChangeEncoder(t, 0x72, 0xFF0000, ((s < 31 ? 0x80u : 0u) | (static_cast<uint32_t>(s > 31 ? s - 31 : 31 - s) & 0x1F)) << 16);
    } else {
        // The others take a plain seven-bit level: 50 gives 32 and 100 gives 64.
        TvChangeEncoder(t, 0x72, 0x7F0000, ((v * 64 / 100) & 0x7F) << 16);
    }
    finishAdjustment(t);
    return 1;
}

uint32_t setValue2(DisplayContext* c, int32_t value, int32_t) {
    TvContext* t = TvOf(c);
    // The value is not even stored on an encoder core.
    if (TvIsEncoderCore(t)) return 1;
    t->mode.value2 = static_cast<uint16_t>(value);
    if (!deferred(t)) {
        TvCodeTable table{};
        // The value enters through the timing computation, which derives both the scaler words and
        // the chroma gain; on failure the registers keep the old ones.
        if (TvComputeTiming(t, &table, t->timing) > 0) {
            programVerticalScaler(t);
            TvChangeEncoder(t, 0x71, 0xFF000000u, uint32_t{t->engine.chromaGainByte} << 24);
        }
    }
    finishAdjustment(t);
    return 1;
}

uint32_t setSaturation(DisplayContext* c, int32_t value, int32_t) {
    TvContext* t = TvOf(c);
    if (locked(t)) return 1;
    t->mode.saturation = static_cast<uint32_t>(value);
    if (t->encoderId == 26) {
        const int64_t k = int64_t{value} * 39 / 100;
        // Centred on 44 and cut to nine bits: a value of 50 gives 19, then -25 * 5120 / 925 =
        // -138, written as 374.
        TvChangeEncoder(t, 0x81, 0x1FF, static_cast<uint32_t>((k > 4 ? k - 44 : 0) * 5120 / 925) & 0x1FF);
    } else if (TvIsEncoderCore(t)) {
        programGains(t, t->mode.contrast, t->mode.saturation, false);
    } else {
        // The chroma gain is one of the values the timing engine derives, so the whole computation
        // runs for this one byte.
        TvCodeTable table{};
        if (TvComputeTiming(t, &table, t->timing) > 0)
            TvChangeEncoder(t, 0x71, 0xFF000000u, uint32_t{t->engine.chromaGainByte} << 24);
    }
    finishAdjustment(t);
    return 1;
}

void applyContrast(TvContext* t, uint32_t value) {
    t->mode.contrast = value;
    if (TvIsEncoderCore(t)) {
        programGains(t, value, t->mode.saturation, true);
    } else {
        const uint32_t g = value * 7 / 100;
        t->image.gainA = t->image.gainB = t->image.gainC = static_cast<uint8_t>(g);
        // The upper half of the register holds other fields and is kept; the coarse gain goes to
        // bits 8-10.
        uint32_t v = (TvReadEncoder(t, 0x72) & 0xFFFF0000u) | ((uint32_t{t->engine.coarseGain} << 8) & 0x7FF) | (g & 7);
        // Repeats the gain at bits 4 and 12, the places of gainB and gainC: a gain of 5 adds
        // 0x5050.
        if (t->encoderId == 26) v |= (g & 7) * 0x1010;
        TvWriteEncoder(t, 0x72, v);
    }
    finishAdjustment(t);
}

uint32_t setContrast(DisplayContext* c, int32_t value, int32_t) {
    TvContext* t = TvOf(c);
    if (!locked(t)) applyContrast(t, static_cast<uint32_t>(value));
    return 1;
}
// The same as setContrast but without the lock test, for the adjustment that has to work on a
// locked picture.
uint32_t setContrastAlways(DisplayContext* c, int32_t value, int32_t) {
    applyContrast(TvOf(c), static_cast<uint32_t>(value));
    return 1;
}

uint32_t setVariant(DisplayContext* c, int32_t value, int32_t) {
    TvContext* t = TvOf(c);
    if (locked(t)) return 1;
    t->mode.variantValue = static_cast<uint32_t>(value);
    const bool lines625 = t->standard == tvstd::kPal || t->standard == tvstd::kPalCn;
    // Value 0 selects variant 1 and everything else variant 0; the next TvLoadTimingSet picks its
    // set by it.
    t->variant = value == 0 ? 1 : 0;
    const int32_t t19 = value == 0 ? (lines625 ? 9 : 0) : (lines625 ? 14 : 6);
    // Written to the reference as well, so the two sets still agree in this element until the next
    // load replaces both.
    t->timing.t[19] = t->timingReference.t[19] = t19;
    if (!deferred(t)) {
        // An encoder core needs the full mode set; the others get by with the sequence, restart
        // position, codes and signal levels.
        if (TvIsEncoderCore(t)) {
            TvProgramMode(t);
        } else {
            TvCodeTable table{};
            if (TvComputeTiming(t, &table, t->timing) > 0) {
                TvWriteEncoder(t, 0x28, t->engine.sequenceWord & 0xF);
                programRestart(t);
                uploadTimingCodes(t, table);
                programEncoderTiming(t);
            }
        }
    }
    finishAdjustment(t);
    return 1;
}

uint32_t set200(DisplayContext* c, int32_t value, int32_t) {
    TvContext* t = TvOf(c);
    if (locked(t)) return 1;
    t->mode.value200 = static_cast<uint32_t>(value);
    apply200(t, t->mode.value200);
    finishAdjustment(t);
    return 1;
}
uint32_t set400(DisplayContext* c, int32_t value, int32_t) {
    TvContext* t = TvOf(c);
    if (locked(t)) return 1;
    t->mode.value400 = static_cast<uint32_t>(value);
    apply400(t, t->mode.value400);
    finishAdjustment(t);
    return 1;
}

// TvSetFilterStrength.
uint32_t setFilter(DisplayContext* c, int32_t value, int32_t) {
    TvContext* t = TvOf(c);
    const bool pal = t->standard == tvstd::kPal;
    // The request is dropped here without being stored, though it reports success.
    if (pal && t->mode.width == 640 && t->mode.height == 480 && onDie(t)) return 1;
    // PAL at 1024 pixels accepts only 20 to 80; the value held to that range is the one stored.
    if (pal && t->mode.width == 1024) value = value < 20 ? 20 : value > 80 ? 80 : value;
    t->mode.value1000 = static_cast<int16_t>(value);
    if (!deferred(t)) {
        TvCodeTable table{};
        if (TvComputeTiming(t, &table, t->timing) > 0) programLumaFilter(t);
    }
    finishAdjustment(t);
    return 1;
}

uint32_t setOverscanSlot(DisplayContext* c, int32_t value, int32_t) {
    TvContext* t = TvOf(c);
    if (locked(t)) return 1;
    // During the window only the wish is stored. commitAdjustments checks it against the mode
    // table through setOverscan.
    if (deferred(t)) t->mode.overscan = static_cast<uint32_t>(value);
    else setOverscan(t, static_cast<uint32_t>(value));
    return 1;
}
uint32_t setLockedSlot(DisplayContext* c, int32_t value, int32_t) {
    TvContext* t = TvOf(c);
    // A locked request inside the window is dropped, not stored for the commit.
    if (deferred(t)) return 1;
    setLockedOverscan(t, static_cast<uint32_t>(value));
    return 1;
}

// TvSetOutputFormat.
uint32_t setOutputFormat(DisplayContext* c, int32_t value, int32_t) {
    TvContext* t = TvOf(c);
    // Only 2 and 4 have codes of their own; 2 gives code 1, which derivePictureFields treats as
    // RGB on SCART.
    const uint8_t code = value == 2 ? 1 : value == 4 ? 2 : 0;
    t->image.scartWord = code;
    // Refills the image for the new code, including levels and burst when SCART is left, so it
    // must run before the two register steps.
    derivePictureFields(t);
    programDacControl(t);
    programEncoderTiming(t);
    if (t->standard == tvstd::kPal)
        TvWriteMmioByte(t, 1161, static_cast<uint8_t>((TvReadMmioByte(t, 1161) & 0xF0) | (code == 1 ? 9 : 1)));
    return 1;
}

// ---- the mode set slot and the state dump ----

uint32_t setDisplayMode(DisplayContext* c, const VslModeRecord* mode, uint32_t controller, VslTimingCallback callback,
                        void* vsl) {
    TvContext* t = TvOf(c);
    if (mode == nullptr) return 0;
    // The controller, callback and its data are kept because later adjustments call back into VSL
    // long after this slot has returned.
    t->controller = controller;
    t->timingCallback = callback;
    t->timingCallbackData = vsl;
    t->pixelFormat = mode->bitsPerPixel / 8;
    // The new mode starts from its set as loaded: no position or size moves
    // yet, so VSL's re-application of its values counts as a change.
    t->savedPosition[0] = t->savedPosition[1] = t->savedSize[0] = t->savedSize[1] = 0;
    t->mode.horizontalSize = TvDefaultHorizontalSize(t->standard);
    t->mode.width = mode->width;
    t->mode.height = mode->height;
    // Comes before the table lookups, which use the programmed height and not the requested one.
    heightCode(t, mode->height);
    const int entry = TvFindMode(t, t->mode.width, t->mode.programmedHeight);
    // Flags left from the last mode are dropped if the new mode does not permit them, before they
    // choose the totals table.
    if (!TvModeAllowsOverscan(t, entry)) t->mode.overscan = 0;
    if (!TvModeAllowsLocked(t, entry)) t->mode.locked = 0;
    setModeCrtcValues(t, t->mode.programmedHeight);
    doublingCorrections(t);
    // Needed by TvLoadTimingSet, which picks the set by it.
    t->highResolution = t->mode.width > 799;
    t->mode.pixelClockWord = onDie(t) ? 1 : (t->highResolution ? 0 : 1);
    TvLoadTimingSet(t);
    readCrtcHSyncStart(t);
    // The on-die encoder is programmed later by commitAdjustments, once afterSetMode has opened
    // the window.
    if (onDie(t)) return 1;
    return TvProgramMode(t) > 0 ? 1 : 0;
}

uint32_t stateRecord(DisplayContext* c, const void*, void* out) {
    if (out == nullptr) return 0;
    TvContext* t = TvOf(c);
    // Zeroed, as the families fill different numbers of words; the caller's buffer must hold all
    // 164 bytes, the size given in the first word.
    uint32_t w[41] = {};
    uint32_t n = 0;
    w[n++] = 164;
    w[n++] = 0;
    for (uint32_t reg : {0x12u, 0x20u, 0x21u, 0x25u, 0x26u, 0x2Bu, 0x2Cu}) w[n++] = TvReadEncoder(t, reg);
    const bool second = t->controller == 1;
    // The three branches store different registers at the same positions, so a reader needs the
    // family, near the end, to interpret them.
    if (t->family == 39) {
        for (uint32_t i : {31u, 32u, 34u}) w[n++] = TvReadIndirect292(t, i);
        for (uint32_t i : {26u, 28u, 27u, 6u, 11u}) w[n++] = TvReadIndirect292(t, i);
        w[n++] = TvReadMmio(t, 1, second ? 37 : 256);
        w[n++] = TvReadMmio(t, 1, second ? 38 : 258);
    } else if (onDie(t)) {
        w[n++] = TvReadClockIndex(t, 0x21);
        w[n++] = TvReadClockIndex(t, second ? 0x2B : 4 + ((TvReadClockIndex(t, 2) >> 8) & 3));
        w[n++] = TvReadClockIndex(t, second ? 0x2C : 3);
        w[n++] = TvReadMmio(t, 1, second ? 192 : 128);
        w[n++] = TvReadMmio(t, 1, second ? 194 : 130);
    } else {
        for (uint32_t reg : {0x30u, 0x31u, 0x34u}) w[n++] = TvReadEncoder(t, reg);
        w[n++] = TvReadMmio(t, 1, 128);
        w[n++] = TvReadMmio(t, 1, 130);
    }
    for (uint32_t reg : {0x71u, 0x73u, 0x75u, 0x79u, 0x7Au, 0x80u, 0x90u, 0xA0u, 0x04u}) w[n++] = TvReadEncoder(t, reg);
    w[n++] = TvReadMmio(t, 1, 22);
    w[n++] = t->image.routeWord;
    // The reference is in the lower half and the feedback in the upper.
    w[n++] = t->engine.encReference | t->engine.encFeedback << 16;
    w[n++] = t->engine.pixReference | t->engine.pixFeedback << 16;
    w[n++] = TvCrystalHz(t->referenceClock);
    w[n++] = t->coreKind;
    w[n++] = t->family;
    w[n++] = t->controller;
    static_assert(sizeof w == 164);
    std::memcpy(out, w, sizeof w);
    return 0;
}

}  // namespace

void TvLoadTimingSet(TvContext* t) {
    if (t->mode.overscan && t->standard <= tvstd::kPal) t->timing = TvOverscanTimingSet(t->standard);
    else t->timing = TvFindTimingSet(t->variant, t->standard, t->highResolution);
    // The copy is taken after loading, so all moves start from zero; the tweaks below then correct
    // both sets.
    t->timingReference = t->timing;
    TvApplyModeTweaks(t);
}

void TvApplyModeTweaks(TvContext* t) {
    int32_t* v = t->timing.t;
    const uint32_t w = t->mode.width, h = t->mode.height;
    const bool ntsc = t->standard == tvstd::kNtsc, pal = t->standard == tvstd::kPal;
    if (onDie(t) || t->family == 39) {
        // Each tweak moves the horizontal start and takes the same amount from the next span,
        // which keeps their sum.
        if (ntsc && w == 1024 && h == 768) v[7] += 10, v[8] -= 10;
        if (w == 1024 && h == 480) {
            const int32_t end = v[7] + v[8];
            v[7] += ntsc ? 89 : 99;
            v[8] = end - v[7];
        }
    }
    if (TvIsKt51(t) && pal && w == 512 && h == 768) v[7] -= 10, v[8] += 10;
    if ((TvIsKt51(t) || onDie(t)) && pal && w == 800 && h == 600) v[7] -= 5, v[8] += 5;
    // Without this, the first horizontal move would count from the untweaked start and the picture
    // would jump.
    t->timingReference.t[7] = v[7];
    t->timingReference.t[8] = v[8];
}

void TvReapplySaved(TvContext* t) {
    // Values of 0 are skipped because a freshly loaded set already stands there. Each call may
    // program the encoder again.
    if (t->savedPosition[1]) applyHorizontalPosition(t, t->savedPosition[1]);
    if (t->savedPosition[0]) applyVerticalPosition(t, t->savedPosition[0]);
    if (t->savedSize[1]) applyHorizontalSize(t, t->savedSize[1]);
    if (t->savedSize[0]) applyVerticalSize(t, t->savedSize[0]);
}

int TvProgramMode(TvContext* t) {
    // The order of the mode set is compute, hold the encoder, change clocks and controller, route,
    // scale, load the codes, release. Everything from here down works on the engine fields of this
    // one computation.
    TvCodeTable table{};
    // Comes before any register write, so a mode that cannot be computed leaves the running one in
    // place.
    if (TvComputeTiming(t, &table, t->timing) < 0) return -1;
    derivePictureFields(t);
    // The pixel PLL's enable bit goes off before its dividers change; programPllWords sets it
    // again.
    if (TvIsExternalPath(t)) TvChangeEncoder(t, 0x34, 0x20, 0);
    else if (TvIsIndirectFamily(t)) TvWriteMmio(t, 1, 285, TvReadMmio(t, 1, 285) | 0x100);
    setPower(t, 1, 1, 1);
    if (TvIsExternalPath(t) || onDie(t)) {
        programPllWords(t);
        // VSL gets the new totals only after the encoder's PLLs are written, and with the dividers
        // of the same computation.
        callController(t);
        if (TvIsLt40OrKt51(t)) programClockSelect(t);
    } else if (TvIsIndirectFamily(t)) {
        TvWriteIndirect292(t, 31, t->engine.encReference);
        TvWriteIndirect292(t, 32, t->engine.encFeedback);
        callController(t);
        // Index 32 takes only eight bits, so bit 8 of the feedback goes here: 300 is written as 44
        // there and 0x59 here for controller 0.
        TvWriteIndirect292(t, 34, (t->controller ? 0x78u : 0x58u) | ((t->engine.encFeedback >> 8) & 1));
    }
    if (TvIsExternalPath(t) && !TvIsExternalEncoderFamily(t)) {
        const uint32_t base = 256;
        TvWriteMmio(t, 1, base, uint32_t{t->engine.hTotalMinus1} << 16 | t->engine.widthMinus1);
        TvWriteMmio(t, 1, base + 2, uint32_t{t->engine.vTotalMinus1} << 16 | t->engine.heightMinus1);
    }
    programPixelPath(t);
    if (TvIsLt40OrKt51(t)) programLt40Route(t);
    else if (!onDie(t)) programVideoRoute(t);
    programTiming(t);
    if (TvIsExternalPath(t)) TvWriteEncoder(t, 0x2D, t->engine.heightMinus1 & 0x3FF);
    programVerticalScaler(t);
    programScaler2(t);
    programLumaFilter(t);
    // Entry 3 is released, while 0 and 1 still hold the encoder for the restart position and the
    // codes.
    setPower(t, 1, 1, 0);
    programRestart(t);
    uploadTimingCodes(t, table);
    programEncoderTiming(t);
    programDacControl(t);
    if (TvIsIndirectFamily(t)) TvWriteEncoder(t, 0xB0, 0);
    if (TvIsExternalPath(t)) TvWriteEncoder(t, 0x40, 15);
    // Released only after timing, codes and DAC control are complete.
    setPower(t, 0, 0, 0);
    // Last, as it reads the PLL registers back to compute the watermarks.
    programFifo(t);
    return 1;
}

// Fills only the slots served here and leaves the object's others alone. setters57[2] gets the
// contrast slot that ignores the lock, and setters47[3] the one that respects it.
void TvInstallProgramming(VslDisplayObject* o) {
    o->BlankDisplay = &blank;
    o->DetectDisplay = &detectDisplay;
    o->AfterSetMode = &afterSetMode;
    o->setters47[0] = &setBrightness;
    o->setters47[1] = &setValue2;
    o->setters47[2] = &setSaturation;
    o->setters47[3] = &setContrast;
    o->DisableOutput = &outputOff;
    o->EnableOutput = &outputOn;
    o->SetPosition = &setPosition;
    o->SetSize = &setSize;
    o->set55 = &setVariant;
    o->SetPowerState = &setPowerState;
    o->setters57[0] = &set200;
    o->setters57[1] = &set400;
    o->setters57[2] = &setContrastAlways;
    o->setters57[3] = &setFilter;
    o->SetDisplayMode = &setDisplayMode;
    o->set63 = &setOverscanSlot;
    o->setters65[0] = &setLockedSlot;
    o->setters65[70 - 65] = &setOutputFormat;
    o->CommitAdjustments = &commitAdjustments;
    o->ObjectCommand = &stateRecord;
}

}  // namespace hlxqm
