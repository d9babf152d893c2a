// Brush realization and dithering.
#include "display/driver/brush.h"

#include <algorithm>
#include <cstring>

#include "display/driver/rotation.h"
#include "platform/core/rop.h"
#include "platform/engine/engine.h"

namespace hlxq {

namespace {

// Palette index of each corner of the RGB cube's subdivision, by vertex code.
constexpr uint8_t kVertexIndex[16] = {0, 1, 2, 3, 4, 5, 6, 248, 7, 249, 250, 251, 252, 253, 254, 255};

// Vertex codes in the order a colour's component ranking visits them.
constexpr uint8_t kVertexOrder[8][16] = {
    {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15},
    {0, 2, 1, 3, 4, 6, 5, 7, 8, 10, 9, 11, 12, 14, 13, 15},
    {0, 1, 4, 5, 2, 3, 6, 7, 8, 9, 12, 13, 10, 11, 14, 15},
    {0, 4, 1, 5, 2, 6, 3, 7, 8, 12, 9, 13, 10, 14, 11, 15},
    {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15},
    {0, 2, 4, 6, 1, 3, 5, 7, 8, 10, 12, 14, 9, 11, 13, 15},
    {0, 4, 1, 5, 2, 6, 3, 7, 8, 12, 9, 13, 10, 14, 11, 15},
    {0, 1, 4, 5, 2, 3, 6, 7, 8, 9, 12, 13, 10, 11, 14, 15},
};

// The 64 byte positions of the pattern in the order they fill, spread so
// that any prefix is as even as it can be.
constexpr uint8_t kDitherOrder[64] = {
    0,  36, 4,  32, 18, 54, 22, 50, 2,  38, 6,  34, 16, 52, 20, 48, 9,  45, 13, 41, 27, 63,
    31, 59, 11, 47, 15, 43, 25, 61, 29, 57, 1,  37, 5,  33, 19, 55, 23, 51, 3,  39, 7,  35,
    17, 53, 21, 49, 8,  44, 12, 40, 26, 62, 30, 58, 10, 46, 14, 42, 24, 60, 28, 56};

// Mono grey levels: position n (1-64) lights this bit of this row.
constexpr uint8_t kMonoRow[64] = {
    0, 4, 0, 4, 2, 6, 2, 6, 0, 4, 0, 4, 2, 6, 2, 6, 1, 5, 1, 5, 3, 7, 3, 7, 1, 5, 1, 5, 3, 7, 3, 7,
    0, 4, 0, 4, 2, 6, 2, 6, 0, 4, 0, 4, 2, 6, 2, 6, 1, 5, 1, 5, 3, 7, 3, 7, 1, 5, 1, 5, 3, 7, 3, 7};
// Indexed in step with kMonoRow: DrvDitherColor lights the first n entries of the two tables
// together, so a change of order in one must be made in the other.
constexpr uint8_t kMonoBit[64] = {
    0x80, 0x08, 0x08, 0x80, 0x20, 0x02, 0x02, 0x20, 0x20, 0x02, 0x02, 0x20, 0x80, 0x08, 0x08, 0x80,
    0x40, 0x04, 0x04, 0x40, 0x10, 0x01, 0x01, 0x10, 0x10, 0x01, 0x01, 0x10, 0x40, 0x04, 0x04, 0x40,
    0x40, 0x04, 0x04, 0x40, 0x10, 0x01, 0x01, 0x10, 0x10, 0x01, 0x01, 0x10, 0x40, 0x04, 0x04, 0x40,
    0x80, 0x08, 0x08, 0x80, 0x20, 0x02, 0x02, 0x20, 0x20, 0x02, 0x02, 0x20, 0x80, 0x08, 0x08, 0x80};

constexpr uint32_t kPatternSide = 8;

// The families whose 2D engine reads a mono pattern row least significant
// bit first.
bool bReversedMonoRows(uint32_t family) {
    constexpr uint32_t kFamilies[] = {5, 6, 7, 22, 23};
    for (uint32_t f : kFamilies)
        if (f == family) return true;
    return false;
}

// Swaps nibbles, then bit pairs, then neighbouring bits, which mirrors the byte: 0x01 becomes
// 0x10, then 0x40, then 0x80.
uint8_t reverseBits(uint8_t b) {
    b = uint8_t((b & 0xF0) >> 4 | (b & 0x0F) << 4);
    b = uint8_t((b & 0xCC) >> 2 | (b & 0x33) << 2);
    return uint8_t((b & 0xAA) >> 1 | (b & 0x55) << 1);
}

// A null translation object counts as trivial, so such patterns are copied without conversion.
bool bTrivial(const XLATEOBJ* pxlo) { return !pxlo || (pxlo->flXlate & XO_TRIVIAL); }

// Reads the table directly when the object has one and the index lies inside it; anything else, a
// null object included, goes to XLATEOBJ_iXlate.
uint32_t ulTranslate(XLATEOBJ* pxlo, uint32_t index) {
    if (pxlo && (pxlo->flXlate & XO_TABLE) && pxlo->pulXlate && index < pxlo->cEntries)
        return pxlo->pulXlate[index];
    return XLATEOBJ_iXlate(pxlo, index);
}

// Zero stands for formats without whole-byte pixels handled here, such as 1 and 4 bits per pixel;
// callers use it to refuse a pattern.
uint32_t bytesOfFormat(uint32_t format) {
    switch (format) {
        case BMF_8BPP: return 1;
        case BMF_16BPP: return 2;
        case BMF_24BPP: return 3;
        case BMF_32BPP: return 4;
        default: return 0;
    }
}

// The header allowance is 32 bytes although the pattern starts at dword 7, byte 28, so the record
// has four bytes to spare after the pattern.
uint32_t* pAlloc(BRUSHOBJ* pbo, uint32_t patternBytes) {
    return static_cast<uint32_t*>(BRUSHOBJ_pvAllocRbrush(pbo, patternBytes + kRbHeaderBytes));
}

// Writes the header of a colour brush. The two indices count dwords from kRbPattern and the end is
// exclusive, so a 256-byte pattern runs from 0 to 64. A mono brush changes the mask and start
// index afterwards.
void vHeader(uint32_t* rb, uint32_t patternBytes) {
    rb[kRbMask] = kRbColourMask;
    rb[kRbWidth] = kPatternSide;
    rb[kRbHeight] = kPatternSide;
    rb[kRbEndIndex] = patternBytes / 4;
    rb[kRbStartIndex] = 0;
}

BOOL bRealizeMono(PDEV* pdev, BRUSHOBJ* pbo, SURFOBJ* pat, XLATEOBJ* pxlo) {
    // A mono row is one byte, so the side length is also the pattern's size in bytes.
    uint32_t* rb = pAlloc(pbo, kPatternSide);
    if (!rb) return FALSE;
    vHeader(rb, kPatternSide);
    // Has to follow vHeader, which has just stored the colour mask and a start index of 0.
    rb[kRbMask] = kRbMonoMask;
    rb[kRbForeground] = ulTranslate(pxlo, 1);
    rb[kRbBackground] = ulTranslate(pxlo, 0);
    // Starting at -2 makes bBrushOperand send background, foreground and then the two pattern
    // dwords: four dwords, since the end index is 8 / 4 = 2.
    rb[kRbStartIndex] = static_cast<uint32_t>(kRbMonoStart);
    auto* rows = reinterpret_cast<uint8_t*>(rb + kRbPattern);
    const bool reversed = bReversedMonoRows(pdev->ulFamily);
    for (uint32_t y = 0; y < kPatternSide; ++y) {
        // The signed pitch lets a bottom-up pattern be read from its first row like any other.
        const uint8_t b = *(static_cast<const uint8_t*>(pat->pvScan0) + ptrdiff_t(y) * pat->lDelta);
        rows[y] = reversed ? reverseBits(b) : b;
    }
    return TRUE;
}

// The engine converts the pattern into the brush through the target's punt
// surface, pointed at the brush's pattern area for the one copy.
BOOL bRealizeTranslated(PDEV* pdev, uint8_t* area, SURFOBJ* pat, XLATEOBJ* pxlo) {
    SURFOBJ* punt = pdev->psoPuntTrg;
    if (!punt) return FALSE;
    // The surface belongs to the PDEV and is used outside this function, so its whole description
    // is kept and put back after the copy.
    const SURFOBJ saved = *punt;
    // Patterns for 3-byte displays are stored as 32-bit pixels. A row then takes 4 * 8 = 32 bytes
    // and the pattern 256, and the surface's format is switched below to agree with that pitch.
    const uint32_t bpp = pdev->cBytesPerPixel == 3 ? 4 : pdev->cBytesPerPixel;
    punt->pvScan0 = punt->pvBits = area;
    punt->sizlBitmap[0] = int32_t(kPatternSide);
    punt->sizlBitmap[1] = int32_t(kPatternSide);
    punt->lDelta = int32_t(bpp * kPatternSide);
    punt->cjBits = bpp * kPatternSide * kPatternSide;
    if (pdev->cBytesPerPixel == 3) punt->iBitmapFormat = BMF_32BPP;
    RECTL box{0, 0, int32_t(kPatternSide), int32_t(kPatternSide)};
    POINTL at{0, 0};
    // The result is held rather than returned at once, so that the surface is restored when the
    // copy fails too.
    const BOOL ok = EngCopyBits(punt, pat, nullptr, pxlo, &box, &at);
    *punt = saved;
    return ok;
}

// Copies a pattern that needs no colour conversion into tightly packed rows, which is the layout
// the packet dwords are taken from.
void vCopyRows(uint8_t* area, const SURFOBJ* pat, uint32_t deviceBytes) {
    const uint32_t patBytes = bytesOfFormat(pat->iBitmapFormat);
    const uint32_t rowOut = (deviceBytes == 3 ? 4 : deviceBytes) * kPatternSide;
    for (uint32_t y = 0; y < kPatternSide; ++y) {
        const uint8_t* src = static_cast<const uint8_t*>(pat->pvScan0) + ptrdiff_t(y) * pat->lDelta;
        uint8_t* dst = area + y * rowOut;
        if (patBytes == 3) {
            // Widened to 32-bit pixels; the fourth byte stays as allocated (zero).
            for (uint32_t x = 0; x < kPatternSide; ++x) std::memcpy(dst + 4 * x, src + 3 * x, 3);
        } else {
            // The smaller of the two lengths keeps a wide source row from running into the next
            // output row.
            std::memcpy(dst, src, std::min(rowOut, patBytes * kPatternSide));
        }
    }
}

// The 8 x 8 pattern turned by the display's orientation into `buffer`;
// `out` describes it. False when the table has no routine for its depth.
bool bTurnPattern(PDEV* pdev, const SURFOBJ* pat, SURFOBJ* out, uint8_t* buffer) {
    *out = *pat;
    // Only the bits and the pitch of the copied description change; a turned 8 x 8 square keeps
    // its size.
    out->pvScan0 = out->pvBits = buffer;
    const auto* bits = static_cast<const uint8_t*>(pat->pvScan0);
    if (pat->iBitmapFormat == BMF_1BPP) {
        RotMonoFn mono = RotMono(pdev);
        if (!mono) return false;
        // The mono routine reports the pitch it wrote with, and bRealizeMono later steps through
        // the rows by it.
        out->lDelta = mono(buffer, bits, pat->lDelta, 0, 0, int32_t(kPatternSide), int32_t(kPatternSide));
        return true;
    }
    const uint32_t bytes = bytesOfFormat(pat->iBitmapFormat);
    RotCopyFn copy = RotCopy(pdev, kRotCopyIn);
    // The routine moves pixels without converting them, so the pattern must already have the
    // display's pixel size. An unsupported format has size 0 and is refused here as well.
    if (!copy || bytes != pdev->cBytesPerPixel) return false;
    out->lDelta = int32_t(bytes * kPatternSide);
    copy(pdev, reinterpret_cast<uintptr_t>(buffer), reinterpret_cast<uintptr_t>(bits), out->lDelta, pat->lDelta, 0,
         0, 0, 0, int32_t(kPatternSide), int32_t(kPatternSide), false, 0);
    return true;
}

}  // namespace

// Splits a colour into at most four runs of vertex codes. The components are sorted, the sums of
// the largest with the others pick one of four cases, and each case shares out 64 positions. For
// 0x0080FF the components are 255, 128 and 0, which scale to 64, 32 and 0; the third case applies
// and yields 32 of code 9 and 32 of code 11.
uint32_t ulComputeDither(uint32_t rgb, DitherPair* pairs) {
    uint32_t b = rgb & 0xFF, c = (rgb >> 16) & 0xFF, d = 0;
    // The two swaps leave the smallest component in c, while d records which swaps took place.
    // Together with the comparison of b and e, this gives each ranking its own row of
    // kVertexOrder.
    if (b < c) {
        std::swap(b, c);
        d = 4;
    }
    uint32_t e = (rgb >> 8) & 0xFF;
    if (e < c) {
        std::swap(c, e);
        d |= 2;
    }
    const uint8_t* row = kVertexOrder[d | (b < e ? 1 : 0)];
    const uint32_t max = std::max(b, e), mid = std::min(b, e);
    // Adding one before the shift maps 0-255 onto 0-64, so a full component of 255 reaches 64 and
    // not 63.
    const uint32_t g = (max + 1) >> 2, f = (mid + 1) >> 2, h = (c + 1) >> 2;
    // Unsigned counts: in each branch the ranking keeps every one non-negative.
    struct Run {
        uint32_t count, k;
    };
    Run runs[4];
    // In each case the four counts cancel to exactly 64, which is what lets vFillDither cover the
    // whole pattern. A change to one count needs a matching change in another.
    if (max + mid <= 256 && max <= 128) {
        runs[0] = {64 - 2 * g, 0}, runs[1] = {2 * (g - f), 1}, runs[2] = {2 * (f - h), 3}, runs[3] = {2 * h, 7};
    } else if (max + mid <= 256) {
        runs[0] = {128 - 2 * g - 2 * f, 1}, runs[1] = {2 * (f - h), 3}, runs[2] = {2 * h, 7}, runs[3] = {2 * g - 64, 9};
    } else if (c + max <= 256) {
        runs[0] = {128 - 2 * g - 2 * h, 3}, runs[1] = {2 * h, 7}, runs[2] = {g - f, 9}, runs[3] = {f + g - 64, 11};
    } else {
        runs[0] = {128 - 2 * g, 7}, runs[1] = {g - f, 9}, runs[2] = {f - h, 11}, runs[3] = {h + g - 64, 15};
    }
    uint32_t n = 0;
    // Empty runs are dropped, so black returns a single pair of 64 and vFillDither can take its
    // short path.
    for (const Run& r : runs)
        if (r.count) pairs[n++] = {r.count, row[r.k]};
    return n;
}

// Paints the whole pattern with one run's index and then writes the other runs over it at their
// places in kDitherOrder. A count of zero leaves the pattern untouched.
void vFillDither(uint8_t* pattern, const DitherPair* pairs, uint32_t count) {
    if (!count) return;
    // The mask keeps a code within the 16 entries of kVertexIndex.
    auto index = [&](uint32_t i) { return kVertexIndex[pairs[i].code & 0xF]; };
    if (count == 1) {
        std::memset(pattern, index(0), 64);
        return;
    }
    uint32_t fill;
    if (count == 2) {
        fill = pairs[0].count < pairs[1].count ? 1 : 0;
    } else {
        // Looks for a largest run, because the run painted by the memset needs no single writes.
        // With counts that add up to 64 the finished pattern is the same whichever run is chosen,
        // so ties may go either way.
        bool firstLargest = true;
        for (uint32_t i = 1; i < count; ++i) firstLargest &= pairs[0].count > pairs[i].count;
        if (firstLargest) {
            fill = 0;
        } else if (count == 4 && pairs[1].count > pairs[2].count && pairs[1].count > pairs[3].count) {
            fill = 1;
        } else {
            fill = pairs[count - 1].count > pairs[count - 2].count ? count - 1 : count - 2;
        }
    }
    std::memset(pattern, index(fill), 64);
    uint32_t at = 0;
    for (uint32_t i = 0; i < count && at < 64; ++i) {
        // Clamped to 64 so that kDitherOrder is not read past its end.
        const uint32_t end = std::min<uint32_t>(64, at + pairs[i].count);
        if (i != fill)
            for (uint32_t p = at; p < end; ++p) pattern[kDitherOrder[p]] = index(i);
        // Moves on for the skipped run too; its positions simply keep the background. With runs of
        // 32 and 32 the first is the fill, and the second writes entries 32 to 63 of the order.
        at = end;
    }
}

void vDitherBrush(PDEV*, uint32_t* rbrush, uint32_t rgb) {
    DitherPair pairs[4];
    const uint32_t n = ulComputeDither(rgb, pairs);
    vFillDither(reinterpret_cast<uint8_t*>(rbrush + kRbPattern), pairs, n);
    rbrush[kRbMask] = 0;
}

bool bBrushOperand(BRUSHOBJ* pbo, const POINTL* origin, uint8_t rop3, uint32_t* control, uint32_t* words,
                   uint32_t* count) {
    // Bit 5 survives kRbColourMask, whose low byte is 0xAF, but not kRbMonoMask, whose low byte is
    // 0x0F. A solid brush clears it directly.
    constexpr uint32_t kPatternBrushBit = 0x20, kRealizedBit = 0x80000000u;
    *count = 0;
    if (!platform::RopUsesPattern(rop3)) return true;
    if (!pbo) return false;
    if (pbo->iSolidColor != kBrushNotSolid) {
        *control &= ~kPatternBrushBit;
        words[(*count)++] = pbo->iSolidColor;
        return true;
    }
    // A record already attached to the brush is used first; otherwise the engine is asked, which
    // calls DrvRealizeBrush when it has none to hand.
    const auto* rb = static_cast<const uint32_t*>(pbo->pvRbrush ? pbo->pvRbrush : BRUSHOBJ_pvGetRbrush(pbo));
    if (!rb) return false;
    const int32_t start = int32_t(rb[kRbStartIndex]), end = int32_t(rb[kRbEndIndex]);
    // Bounds the copy before words is written: 64 pattern dwords and the origin make exactly the
    // 65 allowed, and a mono brush takes 5. Like the other failures, this leaves the control word
    // unchanged and the count at zero.
    if (start < kRbMonoStart || end < start || uint32_t(end - start) + 1 > kMaxBrushOperandDwords) return false;
    *control = (*control & rb[kRbMask]) | kRealizedBit;
    // Indices count from the pattern, so the -2 of a mono brush reaches back to the two colours in
    // the header.
    for (int32_t i = start; i < end; ++i) words[(*count)++] = rb[int32_t(kRbPattern) + i];
    const POINTL o = origin ? *origin : POINTL{0, 0};
    // Packs 8 minus the origin modulo 8, with y in the second byte and x in the first, so each
    // lies in 1-8. An origin of x 3, y 2 gives 0x605. The unsigned casts make negative origins
    // wrap correctly: -1 counts as 7.
    words[(*count)++] = 0x808 - ((uint32_t(o.y) & 7) << 8) - (uint32_t(o.x) & 7);
    return true;
}

}  // namespace hlxq

using namespace hlxq;

// Makes the realized-brush record the 2D packets copy; FALSE leaves the
// brush to the engine.
extern "C" BOOL DrvRealizeBrush(BRUSHOBJ* pbo, SURFOBJ* psoTarget, SURFOBJ* psoPattern, SURFOBJ*, XLATEOBJ* pxlo,
                                uint32_t iHatch) {
    if (!pbo || !psoTarget || !psoTarget->dhpdev) return FALSE;
    auto* pdev = static_cast<PDEV*>(psoTarget->dhpdev);
    const uint32_t bpp = pdev->cBytesPerPixel;
    // Handled before the pattern is looked at, because this request carries its colour in iHatch
    // and needs no pattern surface.
    if (iHatch & RB_DITHERCOLOR) {
        uint32_t* rb = pAlloc(pbo, bpp * 64);
        if (!rb) return FALSE;
        vDitherBrush(pdev, rb, iHatch & 0xFFFFFF);
        // Must come after vDitherBrush, which clears word 0. In the other order the mask would
        // stay zero and bBrushOperand would wipe the control word.
        vHeader(rb, bpp * 64);
        return TRUE;
    }
    if (!psoPattern || psoPattern->sizlBitmap[0] != int32_t(kPatternSide) ||
        psoPattern->sizlBitmap[1] != int32_t(kPatternSide))
        return FALSE;
    // On a rotated display the pattern is turned first, as the display
    // stores pixels; a colour pattern that needs converting is converted
    // first and turned into the brush afterwards.
    SURFOBJ turnedPattern;
    // Lives until the function returns, since psoPattern may point into it from here on. It has
    // room for 64 pixels of four bytes.
    uint8_t turned[kPatternSide * kPatternSide * 4];
    const bool rotated = pdev->RotationTable[kRotCode] != 0;
    // A mono pattern can be turned at once even with a translation, since bRealizeMono translates
    // only its two colours and not its bits.
    if (rotated && (psoPattern->iBitmapFormat == BMF_1BPP || bTrivial(pxlo))) {
        if (!bTurnPattern(pdev, psoPattern, &turnedPattern, turned)) return FALSE;
        psoPattern = &turnedPattern;
    }
    if (psoPattern->iBitmapFormat == BMF_1BPP) return bRealizeMono(pdev, pbo, psoPattern, pxlo);
    const uint32_t bytes = bpp == 3 ? 256 : 64 * bpp;
    // Without a translation the rows are copied as they stand, which needs whole-byte pixels.
    // Refusing here comes before any record is allocated.
    if (bTrivial(pxlo) && bytesOfFormat(psoPattern->iBitmapFormat) == 0) return FALSE;
    uint32_t* rb = pAlloc(pbo, bytes);
    if (!rb) return FALSE;
    vHeader(rb, bytes);
    auto* area = reinterpret_cast<uint8_t*>(rb + kRbPattern);
    if (!bTrivial(pxlo) && rotated) {
        uint8_t converted[kPatternSide * kPatternSide * 4];
        if (!bRealizeTranslated(pdev, converted, psoPattern, pxlo)) return FALSE;
        SURFOBJ device = *psoPattern;
        device.pvScan0 = device.pvBits = converted;
        device.lDelta = int32_t(bpp * kPatternSide);
        // bTurnPattern chooses by format, so the description must name the display's format and no
        // longer the source pattern's.
        device.iBitmapFormat = pdev->iBitmapFormat;
        return bTurnPattern(pdev, &device, &turnedPattern, area) ? TRUE : FALSE;
    }
    if (!bTrivial(pxlo)) return bRealizeTranslated(pdev, area, psoPattern, pxlo);
    vCopyRows(area, psoPattern, bpp);
    return TRUE;
}

// The engine's dither request: a mono grey level or the 8-bit palette dither.
extern "C" uint32_t DrvDitherColor(void*, uint32_t iMode, uint32_t rgb, uint32_t* pul) {
    if (!pul) return DCR_DRIVER;
    if (iMode == DM_MONOCHROME) {
        // The mono pattern is eight dwords, one per row, of which the low byte carries the pixels.
        // It starts clear because the loop below only sets bits.
        std::memset(pul, 0, 8 * sizeof(uint32_t));
        const uint32_t r = rgb & 0xFF, g = (rgb >> 8) & 0xFF, b = (rgb >> 16) & 0xFF;
        // The weights add up to 256, so white stays 255 and lights all 64 positions, black lights
        // none and a grey of 128 lights 32.
        const uint32_t n = ((((r * 77 + g * 151 + b * 28) >> 8) & 0xFF) + 1) >> 2;
        for (uint32_t p = 0; p < n; ++p) pul[kMonoRow[p]] |= kMonoBit[p];
        return DCR_DRIVER;
    }
    DitherPair pairs[4];
    const uint32_t n = ulComputeDither(rgb, pairs);
    // Writes 64 bytes, one palette index per pixel, so this path fills sixteen dwords of the
    // caller's buffer against eight for mono.
    vFillDither(reinterpret_cast<uint8_t*>(pul), pairs, n);
    return DCR_DRIVER;
}
