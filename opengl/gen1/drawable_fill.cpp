/*
 * Fills a drawable's record with this chip generation's copy procedures, scale tables and size
 * limits, and builds the register words of a page flip. The fill stores the builder in
 * swapRegisterProc, so it can be reached through the record. The builder works from the drawable's
 * flip state and its owner's monitor mask, and only writes pairs into the caller's buffer.
 */
#include "opengl/gen1/drawable_fill.h"

#include "opengl/gen1/blit.h"
#include "opengl/gen1/surface_address.h"
#include "opengl/shell/drawable.h"
#include "opengl/shell/drawable_callbacks.h"

namespace {

constexpr uint32_t kCacheControlRegister = 0xC97;
constexpr uint32_t kWaitControl = 0x5C8;
constexpr uint32_t kVerticalOrigin = 0x86;
// Per display controller: the address shown, and the flip address (bit 31:
// flip at the next retrace).
constexpr uint32_t kShownAddress[2] = {0x89, 0xC9};
constexpr uint32_t kFlipAddress[2] = {0x8A, 0xCA};

// Returns the position after the pair; a caller that drops the result would overwrite this pair
// with its next one.
uint32_t* Pair(uint32_t* out, uint32_t reg, uint32_t value) {
    out[0] = reg;
    out[1] = value;
    return out + 2;
}

}  // namespace

void gen1FillDrawableRecord(HDC, DrawableRecord* record) {
    DrawablePrivate& d = record->priv;
    // Four supersampling levels.
    constexpr float kScale[4][2] = {{1, 1}, {1, 2}, {1, 2}, {2, 2}};
    // By area, level 3 costs 3 times the plain size here against 4 in kScale, while level 2 costs
    // 2.25 against 2.
    constexpr float kFastScale[4][2] = {{1, 1}, {1, 1.5f}, {1.5f, 1.5f}, {1.5f, 2}};
    for (int level = 0; level < 4; ++level) {
        for (int axis = 0; axis < 2; ++axis) {
            d.scaleTable[level][axis] = kScale[level][axis];
            d.fastScaleTable[level][axis] = kFastScale[level][axis];
        }
        d.levelThresholds[level] = level + 1;
    }
    d.lastLevel = 3;
    d.copyRect = &gen1ScreenBlitRect;
    d.blitRect = &gen1ScreenTexturedBlitRect;
    d.blitRectAlt = nullptr;
    d.blitEmitter = nullptr;
    d.depthCopyRect = nullptr;
    d.maxScaledSize = 2048.0f;
    d.chipSwapConstant = 3223;
    d.coordLimit = 2047.625f;
    d.swapRegisterProc = &gen1BuildSwapRegisterWords;
    d.pixelAddress = &gen1SurfacePixelAddress;
    d.surfaceBlit = &gen1ScreenCopyRect;
    // The chip takes far-plane geometry after the rest of the scene.
    d.deferredStreamSwitch = 1;
}

// The buffer needs room for up to 18 words: nine pairs, reached by a pending flip on both
// controllers.
uint32_t* gen1BuildSwapRegisterWords(DrawablePrivate* drawable, uint32_t* out) {
    const DrawableRecord* record = drawable->owner;
    // Monitor bits: 1 the first controller, 2 the second; a window on
    // neither is shown by the first.
    uint32_t controllers = record ? static_cast<uint32_t>(record->monitorMask) & 3 : 0;
    if (controllers == 0) controllers = 1;
    const uint32_t address = static_cast<uint32_t>(drawable->flipOffsetDelta);
    out = Pair(out, kCacheControlRegister, 3);
    out = Pair(out, kWaitControl, 0x30000);
    if (drawable->flipEnabled) {
        if (drawable->flipPending) {
            uint32_t width = 0, y = 0;
            icdQueryDrawableOffsets(drawable, &width, &y);
            // The subtraction borrows from the shifted value, leaving y - 1 in bits 16-27: y =
            // 1080 gives 0x4370000.
            out = Pair(out, kVerticalOrigin, ((y << 16) - 1) & 0xFFF0000);
            // Bit 31 selects the second controller; when both show the window, this wait names
            // only the first.
            out = Pair(out, kWaitControl, (controllers & 1) ? 4u : 0x80000004u);
        }
        for (uint32_t c = 0; c < 2; ++c)
            if (controllers & (1u << c)) out = Pair(out, kFlipAddress[c], address | 0x80000000u);
    }
    for (uint32_t c = 0; c < 2; ++c)
        if (controllers & (1u << c)) out = Pair(out, kShownAddress[c], address);
    // Both controllers end on one combined wait word; a single one gets two, the second adding bit
    // 0.
    if (controllers == 3) return Pair(out, kWaitControl, 0x40000000);
    const uint32_t second = controllers == 2 ? 0x80000000u : 0;
    out = Pair(out, kWaitControl, second);
    return Pair(out, kWaitControl, second | 1);
}
