// The default palette of a mode: indexed with the 20 static colours at 8 bits
// per pixel, bit fields otherwise.
#include "display/driver/driver.h"
#include "display/driver/offscreen.h"
#include "display/driver/pointer.h"
#include "display/rqm/pool.h"

namespace hlxq {

bool bInitPalette(PDEV* pdev, DEVINFO* devInfo) {
    pdev->pPal = nullptr;
    HENGPALETTE pal;
    if (pdev->iBitmapFormat == BMF_8BPP) {
        auto* entries = static_cast<uint32_t*>(rqm::RqmAllocMem(nullptr, nullptr, nullptr, 1, 256 * 4, kPaletteTag));
        if (!entries) return false;
        for (int i = 0; i < 10; ++i) {
            entries[i] = kStaticColours[i];
            entries[246 + i] = kStaticColours[10 + i];
        }
        pal = EngCreatePalette(PAL_INDEXED, 256, entries, 0, 0, 0);
        if (!pal) {
            rqm::RqmFreeMem(nullptr, nullptr, nullptr, entries, kPaletteTag);
            return false;
        }
        pdev->pPal = entries;
    } else {
        pal = EngCreatePalette(PAL_BITFIELDS, 0, nullptr, pdev->flRed, pdev->flGreen, pdev->flBlue);
        if (!pal) return false;
    }
    pdev->hpalDefault = pal;
    devInfo->hpalDefault = pal;
    return true;
}

namespace {

// The colour-register record: entry count and first entry (16 bits each),
// then one word per entry with its fourth byte zero. It always goes at its
// fixed size of 1,032 bytes, one spare word after the 256 entries.
constexpr uint32_t kClutEntries = 256;
constexpr uint32_t kClutWords = 1 + kClutEntries + 1;

}  // namespace

bool bSetDefaultPalette(PDEV* pdev) {
    if (!pdev->pPal) return true;
    uint32_t clut[kClutWords] = {};
    clut[0] = 256;
    for (uint32_t i = 0; i < 256; ++i) clut[1 + i] = pdev->pPal[i] & 0xFFFFFF;
    // Any refusal leaves the colour registers undefined, so the surface fails.
    return Ioctl(pdev->hDriver, kvl::IOCTL_VIDEO_SET_COLOR_REGISTERS, clut, sizeof(clut), nullptr, 0) == 0;
}

void vDeletePalette(PDEV* pdev) {
    if (pdev->hpalDefault) EngDeletePalette(pdev->hpalDefault);
    if (pdev->pPal) rqm::RqmFreeMem(nullptr, nullptr, nullptr, pdev->pPal, kPaletteTag);
    pdev->hpalDefault = 0;
    pdev->pPal = nullptr;
}

}  // namespace hlxq

using namespace hlxq;

// Loads cColors entries from iStart into the colour registers; the PDEV's
// own entries stay as they are.
extern "C" int32_t DrvSetPalette(void* dhpdev, PALOBJ* ppalo, uint32_t, uint32_t iStart, uint32_t cColors) {
    auto* pdev = static_cast<PDEV*>(dhpdev);
    // The request holds 256 entries; a range past them would overrun it.
    if (!pdev || !ppalo || iStart > kClutEntries || cColors > kClutEntries - iStart) return FALSE;
    uint32_t clut[kClutWords] = {};
    if (PALOBJ_cGetColors(ppalo, iStart, cColors, clut + 1) != cColors) return FALSE;
    for (uint32_t i = 0; i < cColors; ++i) clut[1 + i] &= 0xFFFFFF;
    clut[0] = cColors | iStart << 16;
    return Ioctl(pdev->hDriver, kvl::IOCTL_VIDEO_SET_COLOR_REGISTERS, clut, sizeof(clut), nullptr, 0) == 0 ? TRUE
                                                                                                          : FALSE;
}
