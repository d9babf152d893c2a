/*
 * Draws the scaled 5:6:5 overlay into a picture that has already been scanned out. DrawOverlay
 * first turns the registers into a window, a source buffer and 16.16 steps, recording them in the
 * picture's OverlayScan, and gives up early when the scaler is off or the geometry is empty. It
 * then walks the window, finds the nearest source pixel for each position, applies the two keys
 * and overwrites the rgb bytes. The graphics key looks at the desktop's raw memory through the
 * surface windows, whose lock is held shared for the whole walk.
 */
#include "platform/board/overlay_scaler.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <shared_mutex>

#include "platform/board/board.h"
#include "platform/board/scanout.h"
#include "platform/board/tiling.h"

namespace platform::board {

namespace {

uint32_t word(const Board& b, uint32_t byteOffset) { return b.peekRegister(byteOffset / 4); }

// Per-component range test over the low three components of `width` bits.
bool inRange(uint32_t v, uint32_t low, uint32_t high, uint32_t width) {
    // Both limits are inclusive, and a single component out of range fails the pixel. The width
    // must stay below 32 for the shift to be defined.
    const uint32_t mask = (1u << width) - 1;
    for (uint32_t i = 0; i < 3; ++i) {
        const uint32_t c = (v >> (i * width)) & mask;
        if (c < ((low >> (i * width)) & mask) || c > ((high >> (i * width)) & mask)) return false;
    }
    return true;
}

// The picture's own pixel as 8:8:8, components at the top of their bytes
// (8-bit indices replicated into all three), read where the controller
// reads it: through the picture's tiled layout and the surface windows.
// The caller holds the windows' lock shared.
uint32_t desktopPixel(const ScanoutPicture& p, const SurfaceWindows& windows, uint32_t x, uint32_t y) {
    const uint32_t bytes = (p.bitsPerPixel + 7) / 8;
    if (!bytes || bytes > 4) return 0;
    // A pixel's bytes stay together in every layout (its pieces are whole
    // 16-byte runs), so one window read holds it.
    const uint8_t* at = windows.at(ScanoutByteOffset(p, x * bytes, y), bytes);
    // Memory that no window can supply counts as black, so a graphics key range that includes 0
    // lets the overlay show there.
    if (!at) return 0;
    switch (p.format) {
        case ScanoutFormat::Indexed8: return at[0] * 0x010101u;
        case ScanoutFormat::Rgb555: {
            const uint32_t v = at[0] | at[1] << 8;
            return (v & 0x7C00) << 9 | (v & 0x3E0) << 6 | (v & 0x1F) << 3;
        }
        case ScanoutFormat::Rgb565: {
            const uint32_t v = at[0] | at[1] << 8;
            return (v & 0xF800) << 8 | (v & 0x7E0) << 5 | (v & 0x1F) << 3;
        }
        case ScanoutFormat::Rgb888: return at[0] | at[1] << 8 | at[2] << 16;
        case ScanoutFormat::Xrgb8888: {
            uint32_t v;
            std::memcpy(&v, at, 4);
            return v & 0xFFFFFF;
        }
        case ScanoutFormat::None: return 0;
    }
    return 0;
}

}  // namespace

void DrawOverlay(Board& board, const uint8_t* memory, uint64_t visible, ScanoutPicture& p) {
    OverlayScan& s = p.overlay;
    // Clearing first means each early return leaves the overlay reported as off, though the window
    // fields may already be filled in.
    s = {};
    const uint32_t control = word(board, ovl::kControl);
    if (!(control & ovl::kRun) || (control & ovl::kDisable) || ((control >> 8) & 0xF) != ovl::kFormat565) return;
    const bool alt = control & ovl::kAltDest;
    const uint32_t start = word(board, alt ? ovl::kDestStartAlt : ovl::kDestStart);
    const uint32_t end = word(board, alt ? ovl::kDestEndAlt : ovl::kDestEnd);
    s.left = int32_t(start & 0xFFFF);
    s.top = int32_t(start >> 16);
    // The end register is inclusive, so an end of 639 gives an exclusive right edge of 640, cut to
    // the picture's width. The bottom edge works the same way.
    s.right = std::min<int32_t>(int32_t(end & 0xFFFF) + 1, int32_t(p.width));
    s.bottom = std::min<int32_t>(int32_t(end >> 16) + 1, int32_t(p.height));
    if (s.left >= s.right || s.top >= s.bottom) return;

    const bool second = word(board, ovl::kBufferControl) & 0x3;
    s.base = word(board, second ? ovl::kBuffer1Base : ovl::kBuffer0Base) & 0x7FFFFF0;
    s.pitch = word(board, second ? ovl::kBuffer1Pitch : ovl::kBuffer0Pitch) & 0xFFFF0;
    static constexpr uint32_t kFactor[8] = {1, 1, 2, 4, 8, 16, 16, 16};
    const uint32_t factor = kFactor[word(board, ovl::kDecimation) & 7];
    // Multiplying by 16 turns 4.12 into 16.16. A step of 0x1000 in mode 2 gives 0x1000 * 2 * 16 =
    // 0x20000, two source pixels for each pixel shown.
    s.horizontalIncrement = (word(board, ovl::kStep) & 0x3FFF) * factor * 16;
    s.verticalIncrement = (word(board, ovl::kVerticalIncrement) >> 8) * 16;
    s.phases[0] = word(board, ovl::kHorizontalPhase0);
    s.phases[1] = word(board, ovl::kHorizontalPhase1);
    s.phases[2] = word(board, ovl::kVerticalPhase0);
    s.phases[3] = word(board, ovl::kVerticalPhase1);
    const uint32_t xRange = word(board, ovl::kXRange);
    const uint32_t firstPixel = (xRange >> 16) & 7;
    const uint32_t lastPixel = xRange & 0xFFFF;  // from the start of the 16-byte group
    const uint32_t lastRow = word(board, ovl::kHeightLimit) >> 16;
    if (!s.pitch || lastPixel < firstPixel) return;
    s.on = true;

    const uint32_t keys = word(board, ovl::kKeyControl);
    const bool videoKey = keys & 0x3, graphicsKey = ((keys >> 4) & 3) == 2;
    const uint32_t vLow = word(board, ovl::kVideoKeyLow), vHigh = word(board, ovl::kVideoKeyHigh);
    const uint32_t gLow = word(board, ovl::kGraphicsKeyLow), gHigh = word(board, ovl::kGraphicsKeyHigh);
    SurfaceWindows& windows = *board.surfaceWindows();
    std::shared_lock<std::shared_mutex> layout(windows.lock());
    for (int32_t y = s.top; y < s.bottom; ++y) {
        const uint32_t row = std::min<uint32_t>(uint32_t((uint64_t(y - s.top) * s.verticalIncrement) >> 16), lastRow);
        for (int32_t x = s.left; x < s.right; ++x) {
            const uint32_t column = std::min<uint32_t>(
                firstPixel + uint32_t((uint64_t(x - s.left) * s.horizontalIncrement) >> 16), lastPixel);
            const uint64_t at = uint64_t{s.base} + uint64_t{row} * s.pitch + 2ull * column;
            // A source pixel that does not lie wholly inside visible memory leaves the picture as
            // it was.
            if (at + 2 > visible) continue;
            const uint32_t v = memory[at] | memory[at + 1] << 8;
            if (graphicsKey && !inRange(desktopPixel(p, windows, uint32_t(x), uint32_t(y)), gLow, gHigh, 8)) continue;
            // Each component moves to the top of a 10-bit field with zeros below, so full red
            // compares as 0x3E0 and not 0x3FF.
            const uint32_t ten = (v & 0xF800) << 14 | (v & 0x7E0) << 9 | (v & 0x1F) << 5;
            if (videoKey && inRange(ten, vLow, vHigh, 10)) continue;
            uint8_t* out = &p.rgb[(size_t(y) * p.width + size_t(x)) * 3];
            const uint32_t r = v >> 11, g = (v >> 5) & 0x3F, b = v & 0x1F;
            // The top bits are repeated at the bottom so that the range is filled: 31 becomes 255
            // and 16 becomes 132.
            out[0] = uint8_t(r << 3 | r >> 2);
            out[1] = uint8_t(g << 2 | g >> 4);
            out[2] = uint8_t(b << 3 | b >> 2);
            ++s.shownPixels;
        }
    }
}

}  // namespace platform::board
