// What a display controller sends to its monitor: the picture the first
// controller scans out of video memory, as its CRTC registers describe it
// (enable bits, display size, start offset, pitch, pixel format).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/board/board.h"
#include "platform/board/overlay_scaler.h"
#include "platform/board/tiling.h"

namespace platform::board {

// The first controller's scan-out registers (dword indexes; byte offsets in
// the comments). The second controller's are 0x40 dwords further on.
namespace crtc {
constexpr uint32_t kGeneralControl = 0x050 / 4;   // bits 8-11 pixel format; 24 extended display; 25 enable; 26 requests off
constexpr uint32_t kHorizontalTotal = 0x200 / 4;  // bits 16-24: display width in 8-pixel characters, less 1
constexpr uint32_t kVerticalTotal = 0x208 / 4;    // bits 16-26: display lines, less 1
constexpr uint32_t kDisplayOffset = 0x224 / 4;    // start of the picture in video memory
constexpr uint32_t kPitch = 0x22C / 4;            // bits 0-10: pitch in 8-pixel units
// Offset control: bit 15 the picture is macro-tiled, bit 13 micro-tiled
// (both: micro pieces in macro tiles); the start is then the tiled
// surface's own, and on MT61 the tile offset word (bits 16-27 y, bits 0-11
// x) places the picture's corner in it.
constexpr uint32_t kOffsetControl = 0x228 / 4;
constexpr uint32_t kTileOffset = 0x350 / 4;
constexpr uint32_t kMacroTiled = 0x8000, kMicroTiled = 0x2000;

// The hardware cursor (controller 1's registers; controller 2's are 0x40
// dwords further on). The image holds 64 rows from the image offset; the
// hot-spot register hides its first columns and its last rows, and the
// shown part lands at the position.
constexpr uint32_t kCursorImage = 0x260 / 4;     // GPU offset of the first shown row, bit 31 set
constexpr uint32_t kCursorPosition = 0x264 / 4;  // bits 16-30 x, bits 0-15 y
constexpr uint32_t kCursorHotSpot = 0x268 / 4;   // bits 16-30 hidden columns, bits 0-15 hidden rows
constexpr uint32_t kCursorColour0 = 0x26C / 4, kCursorColour1 = 0x270 / 4;  // 0xRRGGBB of mode 0
// General control bit 16 shows the cursor; bits 20-22 its mode: 0 two
// planes of 8 bytes a row (AND, XOR: 0/0 colour 0, 0/1 colour 1, 1/0 the
// screen, 1/1 the screen inverted), 1 32-bit pixels whose bit 31 XORs the
// colour onto the screen, 2 ARGB, 3 ARGB with premultiplied colour.
constexpr uint32_t kCursorEnable = 1u << 16, kCursorModeShift = 20;

// General control: the picture goes out only with all of extended display
// and enable set and requests-off clear.
constexpr uint32_t kExtendedDisplay = 1u << 24, kEnable = 1u << 25, kRequestsOff = 1u << 26;
constexpr uint32_t kFormatShift = 8, kFormatMask = 0xF, kPitchMask = 0x7FF;
// The offset register decodes 28 address bits on MT61 and 27 elsewhere.
constexpr uint32_t kOffsetMaskMt61 = 0x0FFFFFFF, kOffsetMask = 0x07FFFFFF;
}  // namespace crtc

// The pixel formats the controller scans out, by the code in bits 8-11 of
// its general control register.
// Code 2 is 8-bit indexed, shown through the first CRTC's lookup table.
// The direct-colour formats pass each channel through the same table once
// a data write has loaded it (the gamma ramp), unchanged until then.
enum class ScanoutFormat : uint8_t { None, Rgb555, Rgb565, Rgb888, Xrgb8888, Indexed8 };

struct ScanoutPicture;
// The offset in video memory of the byte `column` bytes from the left edge
// of row `y` of the picture, through its layout and corner, as the
// controller addresses it.
uint64_t ScanoutByteOffset(const ScanoutPicture& p, uint32_t column, uint32_t y);

struct ScanoutPicture {
    bool on = false;            // the controller sends a picture
    std::string why;            // when off: why, in words
    uint32_t width = 0, height = 0;
    uint32_t bitsPerPixel = 0;
    uint32_t formatCode = 0;    // bits 8-11 of the general control register
    ScanoutFormat format = ScanoutFormat::None;
    uint32_t offset = 0;        // start in video memory, bytes
    uint32_t pitchBytes = 0;
    TileLayout layout = TileLayout::Linear;  // as the offset control reads
    uint32_t cornerX = 0, cornerY = 0;       // the picture's corner in a tiled surface (pixels, rows)
    // The pixel clock in 10 kHz units as the first pixel PLL makes it from
    // the board's crystal: 0 while the PLL is in reset, the crystal itself
    // while the clock source is the reference.
    uint32_t pixelClock = 0;
    // Frames a second (rounded) at that clock over the CRTC's totals; 0 without a clock.
    uint32_t refresh = 0;
    std::vector<uint8_t> rgb;   // width x height pixels, 3 bytes each (red, green, blue), top row first
    OverlayScan overlay;        // the overlay scaler's part of the picture
};

// The picture controller 1 of `board`'s first chip scans out now, read from
// its registers (without side effects) and its video memory.
ScanoutPicture ReadScanout(Board& board);
// The first controller's pixel clock alone (see ScanoutPicture::pixelClock).
uint32_t ScanoutPixelClock(const Board& board);

// What display 1's monitor shows: the picture controller 1 scans out once
// the command processor has run what it was given (waiting at most
// `idleWaitMs`), or, while the controller sends none, a black screen of
// display 1's size. `scan` is what ReadScanout read.
struct MonitorPicture {
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> rgb;  // 3 bytes a pixel, top row first
    ScanoutPicture scan;
};
MonitorPicture ReadMonitorPicture(Board& board, uint32_t idleWaitMs = 5000);

}  // namespace platform::board
