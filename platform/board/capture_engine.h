// The chip's video capture port 0, as far as tests drive it: while capture
// runs (bit 4 of 0x950) a field lands in video memory at the address the
// driver wrote into the event's buffer register, the field status register
// (0x970: bit 4 the current field, bit 5 its polarity) follows it and the
// event's bit rises in the second interrupt bank.
#pragma once

#include <cstdint>

namespace platform::board {

class Board;

namespace capture {
// Register byte offsets.
constexpr uint32_t kVideoBuffer0 = 0x920, kVideoBuffer1 = 0x924, kVideoBuffer0Even = 0x928,
                   kVideoBuffer1Even = 0x92C, kVbiBuffer0 = 0x93C, kVbiBuffer1 = 0x940;
constexpr uint32_t kControl = 0x950, kRunning = 0x10;
constexpr uint32_t kFieldStatus = 0x970, kCurrentField = 0x10, kPolarity = 0x20;
// Events (interrupt source ids; bank 1 bit = id >> 8).
constexpr uint32_t kBuffer0 = 0x100, kBuffer1 = 0x200, kBuffer0Even = 0x400, kBuffer1Even = 0x800,
                   kVbi0 = 0x1000, kVbi1 = 0x2000;
}  // namespace capture

// One captured field for `event` (one of the six above): `length` bytes
// written at the event's buffer address, the field status set and the
// event raised. False, with nothing changed, while capture is stopped, for
// another event, or when the buffer address lies outside video memory.
bool CaptureField(Board& board, uint32_t event, bool field, bool polarity, const uint8_t* bytes, uint32_t length,
                  uint32_t chip = 0);

}  // namespace platform::board
