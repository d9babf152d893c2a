// The mode of a new PDEV: validated with the miniport, then turned into the
// engine's capability records and the PDEV's mode fields.
#include <cstring>
#include <utility>

#include "display/driver/driver.h"
#include "display/driver/rotation.h"
#include "display/rqm/block.h"

namespace hlxq {

namespace {

using kvl::ModeRecord;

constexpr uint32_t kPostMessageModeTooLarge = 0x24005;

LOGFONTW Font(const char* face, int32_t height, int32_t width, int32_t weight, uint8_t quality, uint8_t pitch) {
    LOGFONTW f{};
    f.lfHeight = height;
    f.lfWidth = width;
    f.lfWeight = weight;
    f.lfQuality = quality;
    f.lfPitchAndFamily = pitch;
    for (int i = 0; face[i] && i < 31; ++i) f.lfFaceName[i] = static_cast<char16_t>(face[i]);
    return f;
}

GDIINFO GdiTemplate() {
    GDIINFO g{};
    g.ulVersion = 0x4000;
    g.ulTechnology = 1;  // raster display
    g.flTextCaps = 0x2000;
    g.ulAspectX = 36;
    g.ulAspectY = 36;
    g.ulAspectXY = 51;
    g.xStyleStep = 1;
    g.yStyleStep = 1;
    g.denStyleStep = 3;
    g.ulNumPalReg = 256;
    COLORINFO& c = g.ciDevice;
    c.Red = {6700, 3300, 0};
    c.Green = {2100, 7100, 0};
    c.Blue = {1400, 800, 0};
    c.Cyan = {1750, 3950, 0};
    c.Magenta = {4050, 2050, 0};
    c.Yellow = {4400, 5200, 0};
    c.AlignmentWhite = {3127, 3290, 0};
    c.RedGamma = c.GreenGamma = c.BlueGamma = 20000;
    g.ulPrimaryOrder = 4;
    g.ulHTPatternSize = 3;
    g.ulHTOutputFormat = 4;
    g.flHTFlags = 4;
    return g;
}

DEVINFO DevInfoTemplate() {
    DEVINFO d{};
    d.flGraphicsCaps = 0x29552C;
    d.lfDefaultFont = Font("System", 16, 7, 700, 0, 0);
    d.lfAnsiVarFont = Font("MS Sans Serif", 12, 9, 400, 2, 2);
    d.lfAnsiFixFont = Font("Courier", 12, 9, 400, 0, 1);
    d.iDitherFormat = BMF_8BPP;
    d.cxDither = 8;
    d.cyDither = 8;
    d.flGraphicsCaps2 = 0x30;
    return d;
}

// Hooks that a capability bit of flCaps takes away.
struct HookRemoval {
    uint32_t capsBit;
    uint32_t hook;
};
constexpr HookRemoval kHookRemovals[] = {
    {0x20, HOOK_STRETCHBLT}, {0x10, HOOK_PAINT},        {0x8, HOOK_LINETO},
    {0x200, HOOK_TRANSPARENTBLT}, {0x800, HOOK_ALPHABLEND}, {0x400, HOOK_GRADIENTFILL},
};

bool validate(HANDLE hDriver, ModeRecord* mode) {
    return Ioctl(hDriver, kvl::IOCTL_KVL_VSL_VALIDATE_MODE, mode, sizeof(*mode), nullptr, 0) == 0;
}

// One desktop depth: the PDEV's mode fields and what it changes in the
// GDIINFO and DEVINFO templates. 24 bits has no row: the desktop refuses it.
struct Depth {
    uint32_t bits;
    uint32_t bytesPerPixel;
    uint32_t bitmapFormat;  // also the dither format
    uint32_t red, green, blue;
    uint32_t numColors;
    uint32_t numPalReg;
    uint32_t dacRed, dacGreen, dacBlue;
    uint32_t htOutputFormat;
    bool palettised;  // the engine manages the palette
};
constexpr uint32_t kAllColors = 0xFFFFFFFF;
constexpr Depth kDepths[] = {
    {8, 1, BMF_8BPP, 0, 0, 0, 20, 256, 0, 0, 0, 4, true},
    {15, 2, BMF_16BPP, 0x7C00, 0x3E0, 0x1F, kAllColors, 0, 5, 5, 5, 5, false},
    {16, 2, BMF_16BPP, 0xF800, 0x7E0, 0x1F, kAllColors, 0, 5, 6, 5, 5, false},
    {32, 4, BMF_32BPP, 0xFF0000, 0xFF00, 0xFF, kAllColors, 0, 8, 8, 8, 7, false},
};
constexpr uint32_t kPaletteManagedCaps = 0x80020;  // GCAPS_PALMANAGED | GCAPS_COLOR_DITHER
constexpr uint32_t kCaps2NoDither8 = 0x10;
// flCaps2: 16 bits per pixel runs as 5:5:5 (a 15-bit mode sets it).
constexpr uint32_t kCaps2Disable565 = 0x200000;

const Depth* depthOf(uint32_t bits, uint32_t flCaps2) {
    if (bits == 16 && (flCaps2 & kCaps2Disable565)) bits = 15;
    for (const Depth& d : kDepths)
        if (d.bits == bits) return &d;
    return nullptr;
}

// The mode the miniport accepts for `dm`, or the current one when it
// refuses; false when neither is known.
bool chooseMode(PDEV* pdev, const DEVMODEW* dm, const kvl::MiniportInfo& info, ModeRecord* mode) {
    *mode = {0, dm->dmPelsWidth, dm->dmPelsHeight, dm->dmBitsPerPel, dm->dmDisplayFrequency};
    bool validated = false;
    if (mode->width < mode->height) {
        if (info.displayChangeState || info.rotationAngle) {
            std::swap(mode->width, mode->height);
        } else if (!(validated = validate(pdev->hDriver, mode))) {
            std::swap(mode->width, mode->height);
        }
    }
    if (validated || validate(pdev->hDriver, mode)) return true;
    ModeRecord current{};
    if (Ioctl(pdev->hDriver, kvl::IOCTL_KVL_VSL_GET_CURRENT_MODE, nullptr, 0, &current, sizeof(current)) != 0)
        return false;
    if (!current.width && !current.height && !current.bitsPerPixel && !current.frequency && !current.zero)
        return false;
    *mode = current;
    return true;
}

void fillDepth(const Depth& depth, PDEV* pdev, GDIINFO* g, DEVINFO* d) {
    pdev->cBytesPerPixel = depth.bytesPerPixel;
    pdev->iBitmapFormat = depth.bitmapFormat;
    pdev->flRed = depth.red;
    pdev->flGreen = depth.green;
    pdev->flBlue = depth.blue;
    g->ulNumColors = depth.numColors;
    g->ulNumPalReg = depth.numPalReg;
    g->ulDACRed = depth.dacRed;
    g->ulDACGreen = depth.dacGreen;
    g->ulDACBlue = depth.dacBlue;
    g->ulHTOutputFormat = depth.htOutputFormat;
    if (depth.palettised) {
        d->flGraphicsCaps |= kPaletteManagedCaps;
        d->flGraphicsCaps2 &= ~kCaps2NoDither8;
    } else {
        d->flGraphicsCaps &= ~kPaletteManagedCaps;
    }
    d->iDitherFormat = depth.bitmapFormat;
}

}  // namespace

bool bInitMemory(PDEV* pdev, GDIINFO* gdi, DEVINFO* devInfo, DEVMODEW* dm) {
    const uint32_t width = dm->dmPelsWidth;
    const uint32_t height = dm->dmPelsHeight;
    kvl::MiniportInfo info{};
    if (!bHandshakeMiniport(pdev->hDriver, nullptr, &info)) return false;
    ModeRecord mode{};
    if (!chooseMode(pdev, dm, info, &mode)) return false;
    // Once the memory manager runs (a mode change), a primary of the mode
    // must fit local memory beside the other display's.
    if (pdev->adapter && rqm::MemState(pdev->adapter) &&
        !rqm::RqmFitsLocal(pdev->adapter, pdev->headNumber ? pdev->headNumber : 1, mode.width, mode.height,
                           mode.bitsPerPixel)) {
        uint32_t message = kPostMessageModeTooLarge;
        Ioctl(pdev->hDriver, kvl::IOCTL_KVL_POST_MESSAGE, &message, sizeof message, nullptr, 0);
        return false;
    }

    // Every refusal comes before the first write: a refused mode leaves the
    // DEVMODE and the PDEV as they were.
    const bool rotates = !(pdev->flCaps & kCapsNoRotation);
    uint32_t flCaps2 = mode.bitsPerPixel == 15 ? pdev->flCaps2 | kCaps2Disable565 : pdev->flCaps2;
    const Depth* depth = depthOf(mode.bitsPerPixel, flCaps2);
    if (!depth || (rotates && depth->bits == 8)) return false;

    // A quarter turn shows the mode's height across.
    bool exchange = rotates && info.rotationAngle != 2;
    dm->dmPelsWidth = exchange ? mode.height : mode.width;
    dm->dmPelsHeight = exchange ? mode.width : mode.height;
    dm->dmBitsPerPel = mode.bitsPerPixel;
    dm->dmDisplayFrequency = mode.frequency;
    pdev->cxScreen = mode.width;
    pdev->cyScreen = mode.height;
    pdev->ulFrequency = mode.frequency;
    pdev->flCaps2 = flCaps2;

    GDIINFO g = GdiTemplate();
    DEVINFO d = DevInfoTemplate();
    fillDepth(*depth, pdev, &g, &d);
    g.ulHorzSize = dm->dmPelsWidth * 254 / 960;
    g.ulVertSize = dm->dmPelsHeight * 254 / 960;
    bool received = Globals().driverLevel < 0x510;
    g.ulHorzRes = g.ulPanningHorzRes = received ? width : dm->dmPelsWidth;
    g.ulVertRes = g.ulPanningVertRes = received ? height : dm->dmPelsHeight;
    g.cBitsPixel = dm->dmBitsPerPel;
    g.cPlanes = 1;
    g.ulVRefresh = dm->dmDisplayFrequency;
    g.ulLogPixelsX = g.ulLogPixelsY = dm->dmLogPixels;
    *gdi = g;
    *devInfo = d;

    pdev->flHooks = HOOK_BITBLT | HOOK_STRETCHBLT | HOOK_TEXTOUT | HOOK_PAINT | HOOK_STROKEPATH | HOOK_FILLPATH |
                    HOOK_LINETO | HOOK_COPYBITS | HOOK_TRANSPARENTBLT | HOOK_ALPHABLEND | HOOK_GRADIENTFILL;
    uint32_t bridgeIn = 0, bridgeOut = 0, returned = 0;
    if (Ioctl(pdev->hDriver, kvl::IOCTL_KVL_ADJUST_AGP_BRIDGE, &bridgeIn, 4, &bridgeOut, 4, &returned) == 0 &&
        returned == 4 && bridgeOut != 0) {
        // The miniport's bridge work-around needs the engine's timer calls.
        pdev->flHooks |= HOOK_SYNCHRONIZE;
        pdev->ulBridgeCount = 0;
        devInfo->flGraphicsCaps2 |= GCAPS2_SYNCTIMER;
    }
    if (depth->palettised) pdev->flHooks &= ~(HOOK_STRETCHBLT | HOOK_ALPHABLEND | HOOK_GRADIENTFILL);
    for (const HookRemoval& r : kHookRemovals)
        if (pdev->flCaps & r.capsBit) pdev->flHooks &= ~r.hook;
    return true;
}

bool vInitRoutineTables(HANDLE hDriver, uintptr_t table[14], uint32_t bytesPerPixel) {
    kvl::MiniportInfo info{};
    if (!bHandshakeMiniport(hDriver, nullptr, &info)) return false;
    std::memset(table, 0, 14 * sizeof(uintptr_t));
    table[0] = info.rotationAngle;
    table[1] = info.trackRotation;
    return bFillRotationTable(table, info.rotationAngle, bytesPerPixel);
}

}  // namespace hlxq
