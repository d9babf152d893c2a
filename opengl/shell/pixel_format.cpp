/*
 * Builds the list of pixel formats offered on the current desktop and answers queries against it.
 * A describe call reads the desktop format, takes the driver lock, throws the list away if the
 * colour depth changed, and rebuilds it if it is marked stale. The rebuild turns adapter data and
 * registry options into a depth mode, the mode into one or two templates, and those into a run of
 * variants. The append functions then extend the finished array with pbuffer and multisample
 * entries, which last only until the next rebuild. All of this shares one heap array, its count
 * and the stale flag, so the array pointer must not be kept across calls.
 */
#include "opengl/shell/pixel_format.h"

#include <cstdio>
#include <cstring>

#include "opengl/shell/adapter.h"
#include "opengl/shell/attach.h"
#include "opengl/shell/memory.h"
#include "opengl/shell/options.h"
#include "opengl/shell/wgl_extensions.h"

PixelFormatEntry* pixelFormats = nullptr;
int32_t pixelFormatCount = 0;
// Starts true so that the first describe builds the list. It is cleared only after a successful
// build, so a failed one is tried again on the next call.
bool pixelFormatsStale = true;
uint32_t lastDesktopDepth = 0;

namespace {

// Private values of the depth choice (names of our own).
constexpr const char* kSharedBuffersValue = "Sb7Qx2Lm";
constexpr const char* kDepthChoiceA = "Dc1Rv4Tn";
constexpr const char* kDepthChoiceB = "Dc2Hy8Ue";

// Bit counts and shifts per channel. The colour fields of the 16-bit rows are only a 5-6-5
// starting point: icdBuildPixelFormat replaces them with what the desktop masks say.
struct TemplateRow {
    uint8_t colorBits;
    uint8_t red, redShift, green, greenShift, blue, blueShift, alpha, alphaShift;
    uint8_t depth, stencil;
};

// Key: PixelFormatTemplate.
constexpr TemplateRow kTemplates[6] = {
    {16, 5, 11, 6, 5, 5, 0, 0, 0, 16, 0}, {16, 5, 11, 6, 5, 5, 0, 0, 0, 24, 8},
    {16, 5, 11, 6, 5, 5, 0, 0, 0, 32, 0}, {32, 8, 16, 8, 8, 8, 0, 8, 24, 16, 0},
    {32, 8, 16, 8, 8, 8, 0, 8, 24, 24, 8}, {32, 8, 16, 8, 8, 8, 0, 8, 24, 32, 0},
};

// Leaves pixelFormatsStale alone; a caller that wants a rebuild sets it itself.
void FreeList() {
    icdFree(pixelFormats);
    pixelFormats = nullptr;
    pixelFormatCount = 0;
}

// Splits a channel mask into width and position: 0x07E0 gives shift 5 and 6 bits. Only the lowest
// unbroken run of ones is counted.
void RunOfBits(uint32_t mask, uint8_t* bits, uint8_t* shift) {
    *bits = *shift = 0;
    // A zero mask has no set bit to stop the first loop, so it must leave here with both results
    // 0.
    if (!mask) return;
    while (!(mask & 1)) {
        mask >>= 1;
        ++*shift;
    }
    while (mask & 1) {
        mask >>= 1;
        ++*bits;
    }
}

uint32_t DepthMode(int32_t generation, int32_t forcedDepth, uint32_t desktopDepth, const char* privateKey) {
    // Generation 3 gets the 24-bit depth mode when 32 is forced; this test has to come before the
    // switch, which would answer 4.
    if (generation == 3 && forcedDepth == 32) return 3;
    switch (forcedDepth) {
    case 16: return 2;
    case 24: return 3;
    case 32: return 4;
    default:
        // Any other depth, including the 0 that Rebuild may pass, leaves the choice to a stored
        // option, with a separate one for 16-bit desktops.
        return static_cast<uint32_t>(
            icdReadOption(privateKey, desktopDepth == 16 ? optname::kDepthMode16 : optname::kDepthMode32));
    }
}

// Builds the list; false (count 0) when the driver offers no formats.
bool Rebuild(HDC dc, const DesktopFormat& desktop) {
    AdapterDescription adapter{};
    if (!icdQueryAdapterInfo(dc, &adapter) || !adapter.serviceCapable) return false;
    icdApplyBoardDefaults(&adapter);
    // Generation 1 offers no formats once either screen dimension exceeds 2048.
    if (adapter.generation == 1 && (adapter.screenWidth > 2048 || adapter.screenHeight > 2048)) return false;

    char openGLKey[260] = {};
    // Ten bytes longer than openGLKey, so a full 259-character path plus the 8-character suffix
    // and the terminator still fits.
    char privateKey[270] = {};
    icdOpenGLKeyPath(dc, openGLKey, sizeof openGLKey);
    std::snprintf(privateKey, sizeof privateKey, "%s\\Private", openGLKey);
    const int32_t overridesOff = icdResolveProfile(openGLKey, privateKey);
    int32_t perfSet = 1;
    icdOptionDefault("OGLPerfSet", &perfSet);
    // The registry can override the default only while the resolved profile has not switched
    // overrides off.
    if (!overridesOff) perfSet = icdReadRegistryDword(openGLKey, "OGLPerfSet", perfSet);

    const int32_t baseDepth = desktop.bitsPerPixel == 32 ? 24 : 0;
    const int32_t sharedBackZ = icdReadPublicOption(openGLKey, "OGLEnableSharedBackZ");
    bool shared = icdReadRegistryDword(privateKey, kSharedBuffersValue, 0) != 0;
    int32_t a = 0, b = 0;
    // Full-scene antialiasing sets both choices without consulting the private values; otherwise a
    // shared back Z leaves both at 0.
    if (icdReadPublicOption(openGLKey, "OGLFullSceneAAScale") >= 1) {
        a = b = 1;
    } else if (!sharedBackZ) {
        a = icdReadRegistryDword(privateKey, kDepthChoiceA, 1);
        b = icdReadRegistryDword(privateKey, kDepthChoiceB, 1);
    }
    if (adapter.generation == 3 && b) shared = true;
    // On a 16-bit desktop a nonzero `a` gives 0, meaning no forced depth, so DepthMode reads its
    // option. With `a` at 0 the depth is 24 on either desktop.
    int32_t wanted = a ? baseDepth : 24;
    if (icdHasTextureOptValue(openGLKey)) {
        int32_t forced = icdReadPublicOption(openGLKey, "OGLForceZBufferDepth");
        forced = icdReadRegistryDword(openGLKey, "OGLForceZBufferDepth", forced);
        // Values other than 16 and 24 are ignored and the depth chosen above stands.
        if (forced == 16 || forced == 24) wanted = forced;
    } else if (icdReadPublicOption(openGLKey, "OGLForce16BitZBuffer")) {
        wanted = 16;
    }
    const int32_t forcedDepth = icdReadRegistryDword(privateKey, optname::kForcedDepth, wanted);
    const uint32_t mode = DepthMode(adapter.generation, forcedDepth, desktop.bitsPerPixel, privateKey);
    PixelFormatTemplate list[2];
    const uint32_t templates = icdTemplateList(mode, perfSet != 0, desktop.bitsPerPixel, list);

    const uint32_t features = icdProcess().featureFlags;
    const bool swapPass = !(features & kFeatureNoFastSwap);
    const bool overlayPass = adapter.singleDisplay && !(features & 0x2000);
    // Must equal what the loops below write. Each buffering variant yields two entries: two
    // templates with accumulation, or one template without and with it. With both passes on that
    // is (2 + 2 * 2) * 2 = 12.
    const int32_t count = (2 + 2 * (1 + swapPass)) * (1 + overlayPass);
    // Overwrites the global pointer, so the caller must have freed the old list first.
    pixelFormats = static_cast<PixelFormatEntry*>(icdAlloc(static_cast<size_t>(count), sizeof(PixelFormatEntry)));
    if (!pixelFormats) return false;
    int32_t n = 0;
    // The nesting fixes the format numbers: formats without overlay come first, single-buffered
    // before double-buffered, with the templates varying fastest. Changing the order renumbers the
    // formats applications see.
    for (int overlay = 0; overlay <= int{overlayPass}; ++overlay)
        for (int db = 0; db <= 1; ++db)
            for (int swap = 0; swap <= (db && swapPass ? 1 : 0); ++swap)
                for (int accum = templates == 1 ? 0 : 1; accum <= 1; ++accum)
                    for (uint32_t t = 0; t < templates; ++t) {
                        PixelFormatVariant v{shared, accum != 0, db != 0, swap != 0, overlay != 0};
                        icdBuildPixelFormat(&pixelFormats[n++], list[t], desktop.bitsPerPixel, desktop.redMask,
                                            desktop.greenMask, desktop.blueMask, v);
                    }
    pixelFormatCount = n;
    return true;
}

}  // namespace

// The first template becomes the lower-numbered format. For mode 0 on a 32-bit desktop, perfSet
// puts kT3 (16-bit depth) ahead of kT4 (24-bit depth, 8-bit stencil); without it they swap.
uint32_t icdTemplateList(uint32_t depthMode, bool perfSet, uint32_t desktopDepth, PixelFormatTemplate out[2]) {
    const bool deep = desktopDepth == 32;
    auto pick = [&](PixelFormatTemplate shallow, PixelFormatTemplate deepT) { return deep ? deepT : shallow; };
    switch (depthMode) {
    case 0:
        out[0] = perfSet ? pick(kT0, kT3) : pick(kT1, kT4);
        out[1] = perfSet ? pick(kT1, kT4) : pick(kT0, kT3);
        return 2;
    case 1:
        out[0] = pick(kT1, kT4);
        out[1] = pick(kT2, kT5);
        return 2;
    case 2: out[0] = pick(kT0, kT3); return 1;
    case 3: out[0] = pick(kT1, kT4); return 1;
    // Mode 4 and any unexpected stored value end here, with a 32-bit depth buffer and no stencil.
    default: out[0] = pick(kT2, kT5); return 1;
    }
}

namespace {

// A template as the tables give it: OpenGL support only, a 64-bit accumulation buffer.
void FromTemplate(PixelFormatEntry* entry, PixelFormatTemplate tmpl) {
    const TemplateRow& t = kTemplates[tmpl];
    PixelFormatDescriptor& p = entry->pfd;
    // Clears the whole descriptor, so callers add their flags after FromTemplate, not before.
    p = PixelFormatDescriptor{};
    p.nSize = sizeof(PixelFormatDescriptor);
    p.nVersion = 1;
    p.dwFlags = PFD_SUPPORT_OPENGL;
    p.iPixelType = PFD_TYPE_RGBA;
    p.cColorBits = t.colorBits;
    p.cRedBits = t.red, p.cRedShift = t.redShift, p.cGreenBits = t.green, p.cGreenShift = t.greenShift;
    p.cBlueBits = t.blue, p.cBlueShift = t.blueShift, p.cAlphaBits = t.alpha, p.cAlphaShift = t.alphaShift;
    p.cDepthBits = t.depth;
    p.cStencilBits = t.stencil;
    p.cAccumBits = 64, p.cAccumRedBits = p.cAccumGreenBits = p.cAccumBlueBits = p.cAccumAlphaBits = 16;
    entry->samples = 0;
    entry->pbufferOnly = 0;
}

// Grows the list by `more` entries; false (list unchanged) when that fails.
bool GrowList(int32_t more) {
    auto* grown = static_cast<PixelFormatEntry*>(
        icdAlloc(static_cast<size_t>(pixelFormatCount + more), sizeof(PixelFormatEntry)));
    // pixelFormatCount is not advanced here; the caller raises it as it fills the new entries.
    if (!grown) return false;
    for (int32_t i = 0; i < pixelFormatCount; ++i) grown[i] = pixelFormats[i];
    icdFree(pixelFormats);
    pixelFormats = grown;
    return true;
}

}  // namespace

void icdBuildPixelFormat(PixelFormatEntry* entry, PixelFormatTemplate tmpl, uint32_t desktopDepth,
                         uint32_t redMask, uint32_t greenMask, uint32_t blueMask, const PixelFormatVariant& v) {
    (void)desktopDepth;
    const TemplateRow& t = kTemplates[tmpl];
    FromTemplate(entry, tmpl);
    PixelFormatDescriptor& p = entry->pfd;
    p.dwFlags |= PFD_DRAW_TO_WINDOW;
    if (!v.accumulation) p.cAccumBits = p.cAccumRedBits = p.cAccumGreenBits = p.cAccumBlueBits = p.cAccumAlphaBits = 0;
    if (v.doubleBuffered) {
        p.dwFlags |= PFD_DRAW_TO_WINDOW | PFD_DOUBLEBUFFER;
        // Without fast swap every double-buffered format is a copying one, which is why Rebuild
        // skips the separate swap-copy pass in that case.
        if ((icdProcess().featureFlags & kFeatureNoFastSwap) || v.swapCopy) p.dwFlags |= PFD_SWAP_COPY;
    } else if (!v.shared) {
        // GDI drawing is offered only on single-buffered formats whose buffers are not shared.
        p.dwFlags |= PFD_SUPPORT_GDI;
    }
    if (t.colorBits == 16) {
        RunOfBits(redMask, &p.cRedBits, &p.cRedShift);
        RunOfBits(greenMask, &p.cGreenBits, &p.cGreenShift);
        RunOfBits(blueMask, &p.cBlueBits, &p.cBlueShift);
        // Six green bits mean 5-6-5, which uses all 16 bits. Otherwise, as with 5-5-5, the top bit
        // 15 is reported as one bit of alpha.
        if (p.cGreenBits == 6) {
            p.cAlphaBits = p.cAlphaShift = 0;
        } else {
            p.cAlphaBits = 1;
            p.cAlphaShift = 15;
        }
    }
    if (v.overlay && !(icdProcess().featureFlags & 0x2000)) p.bReserved = 1;
}

int32_t icdDescribePixelFormat(HDC dc, PixelFormatDescriptor* out, int32_t index) {
    const DesktopFormat desktop = icdQueryDesktopFormat(dc);
    if (desktop.bitsPerPixel != 16 && desktop.bitsPerPixel != 32) return 0;
    IcdDriverLock lock;
    if (desktop.bitsPerPixel != lastDesktopDepth) {
        // On OS class 16 a depth change keeps the existing list; only the remembered depth moves
        // on.
        if (icdProcess().osClass != 16) {
            FreeList();
            pixelFormatsStale = true;
        }
        lastDesktopDepth = desktop.bitsPerPixel;
    }
    if (pixelFormatsStale) {
        FreeList();
        if (!Rebuild(dc, desktop)) {
            FreeList();
            return 0;
        }
        pixelFormatsStale = false;
    }
    // Indexes here start at 0, unlike in icdPixelFormatExtras, so the last valid one is
    // pixelFormatCount - 1.
    if (index < 0 || index >= pixelFormatCount) return out ? 0 : pixelFormatCount;
    if (out) *out = pixelFormats[index].pfd;
    return pixelFormatCount;
}

void icdDropPixelFormats() {
    if (icdProcess().osClass == 16) return;
    IcdDriverLock lock;
    FreeList();
    pixelFormatsStale = true;
}

// Fills only the two extra words and leaves entry->pfd as the caller had it.
void icdPixelFormatExtras(int32_t index, PixelFormatEntry* entry) {
    const bool inside = index >= 1 && index <= pixelFormatCount && pixelFormats;
    entry->samples = inside ? pixelFormats[index - 1].samples : 0;
    entry->pbufferOnly = inside ? pixelFormats[index - 1].pbufferOnly : 0;
}

void icdAddPbufferFormats(HDC dc) {
    if (icdQueryDesktopFormat(dc).bitsPerPixel != 16) return;
    if (!GrowList(4)) {
        FreeList();
        return;
    }
    // These are 32-bit colour templates, offered although the desktop has 16 bits. The first pair
    // is single-buffered and the second double-buffered; none gets PFD_DRAW_TO_WINDOW.
    constexpr PixelFormatTemplate kPbufferTemplates[] = {kT3, kT4, kT3, kT4};
    for (int32_t i = 0; i < 4; ++i) {
        PixelFormatEntry& e = pixelFormats[pixelFormatCount + i];
        FromTemplate(&e, kPbufferTemplates[i]);
        if (i >= 2) e.pfd.dwFlags |= PFD_DOUBLEBUFFER;
        e.pbufferOnly = 1;
    }
    pixelFormatCount += 4;
}

void icdAddMultisampleFormats(HDC dc) {
    AdapterDescription adapter{};
    if (!icdQueryAdapterInfo(dc, &adapter) || adapter.generation != 3) return;
    // A failed allocation here keeps the existing formats, whereas icdAddPbufferFormats empties
    // the list.
    if (!GrowList(6)) return;
    constexpr struct {
        PixelFormatTemplate tmpl;
        uint32_t samples;
    } kMultisample[] = {{kT3, 2}, {kT3, 4}, {kT3, 6}, {kT4, 2}, {kT4, 4}, {kT4, 6}};
    for (const auto& row : kMultisample) {
        // Advances the count once per row, so the table must not hold more rows than the 6 entries
        // reserved above.
        PixelFormatEntry& e = pixelFormats[pixelFormatCount++];
        FromTemplate(&e, row.tmpl);
        e.pfd.dwFlags |= PFD_DRAW_TO_WINDOW | PFD_DOUBLEBUFFER;
        e.samples = row.samples;
    }
}
