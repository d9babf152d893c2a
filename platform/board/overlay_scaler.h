// The first controller's overlay scaler: a 16-bit 5:6:5 buffer in video
// memory shown over the scanned-out picture in a destination window, scaled
// nearest-pixel by the increments the driver programs, and keyed: a graphics
// key lets the overlay through only where the picture's own pixel lies in the
// key range, a video key makes overlay pixels inside its range transparent.
#pragma once

#include <cstdint>

namespace platform::board {

class Board;
struct ScanoutPicture;

// Overlay registers (byte offsets).
namespace ovl {
constexpr uint32_t kDestStart = 0x400, kDestEnd = 0x404;        // y << 16 | x, end inclusive
constexpr uint32_t kDestStartAlt = 0x600, kDestEndAlt = 0x604;  // used with control bit 14
constexpr uint32_t kControl = 0x420;  // bit 30 run, 31 disable, 14 the alternative pair, 8-11 format
constexpr uint32_t kVerticalIncrement = 0x424;                  // bits 8-31: 4.12 source rows a line
constexpr uint32_t kVerticalPhase0 = 0x428, kVerticalPhase1 = 0x42C;
constexpr uint32_t kHeightLimit = 0x430;                        // bits 16-31: source rows less 1
constexpr uint32_t kBuffer0Base = 0x440, kBuffer0Pitch = 0x460;
constexpr uint32_t kBuffer1Base = 0x44C, kBuffer1Pitch = 0x464;
constexpr uint32_t kBufferControl = 0x470;                      // bits 0-1 set: buffer 1
constexpr uint32_t kStep = 0x480;                               // bits 0-13: 4.12 step after decimation
constexpr uint32_t kDecimation = 0x484;                         // bits 0-7: mode 1-5 (factor 1-16)
constexpr uint32_t kHorizontalPhase0 = 0x488, kHorizontalPhase1 = 0x48C;
constexpr uint32_t kXRange = 0x494;  // bits 16-18 first pixel in the 16-byte group, 0-15 last pixel
constexpr uint32_t kVideoKeyLow = 0x4E4, kVideoKeyHigh = 0x4E8;  // 10-bit components
constexpr uint32_t kGraphicsKeyLow = 0x4EC, kGraphicsKeyHigh = 0x4F0;  // 8-bit components
constexpr uint32_t kKeyControl = 0x4F4;  // bits 0-1 video key on; bits 4-5: 2 graphics key on
constexpr uint32_t kRun = 1u << 30, kDisable = 1u << 31, kAltDest = 1u << 14;
constexpr uint32_t kFormat565 = 4;
}  // namespace ovl

// What the scaler did in the last picture read.
struct OverlayScan {
    bool on = false;
    int32_t left = 0, top = 0, right = 0, bottom = 0;  // the window in the picture, exclusive end
    uint32_t base = 0, pitch = 0;                      // of the buffer shown
    uint32_t horizontalIncrement = 0, verticalIncrement = 0;  // 16.16
    uint32_t phases[4] = {};  // 0x488, 0x48C, 0x428, 0x42C as programmed (not used for sampling)
    uint32_t shownPixels = 0;  // overlay pixels that passed the keys
};

// Puts the overlay over `p` (its rgb and raw desktop at `memory`) when the
// scaler runs; `visible` bounds every read of video memory.
void DrawOverlay(Board& board, const uint8_t* memory, uint64_t visible, ScanoutPicture& p);

}  // namespace platform::board
