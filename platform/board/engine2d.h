// The chip's 2D engine as far as the display driver uses it: fills and
// screen copies in linear local memory, clipped by the scissor. Other type-3
// opcodes are skipped by the command processor.
//
// The pattern operand is a solid colour, or (control bit 31) an 8 x 8 brush
// followed by its origin word ((y shift) << 8 | x shift; pattern row
// (y + y shift) & 7, column (x + x shift) & 7). Control bits 4-7 give the
// brush type: 0 a mono brush {background, foreground, 8 row bytes in two
// dwords, bit 7 the leftmost pixel}, 0xA a colour brush of 64 pixels in the
// target's depth. The bit order is that of the families that read mono rows
// most significant bit first.
//
// A fill state (0x98: control, target, pattern operand) stays with the
// fetcher; each span (0x1D: 0x10000 | y, right << 16 | left, right
// exclusive) fills one row with it, clipped by the scissor.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace platform::board {

namespace op2d {
constexpr uint32_t kScissor = 0x1E;
constexpr uint32_t kSpan = 0x1D;
constexpr uint32_t kFillState = 0x98;
constexpr uint32_t kFill = 0x9A;
constexpr uint32_t kCopy = 0x9B;
}  // namespace op2d

// Per-fetcher engine state the packets leave behind.
struct Engine2dState {
    // Scissor: left, top inclusive, right, bottom exclusive; the whole plane by default.
    int32_t left = 0, top = 0, right = 0x3FFF, bottom = 0x3FFF;
    // The fill state spans draw with: {control, target, pattern operand}.
    std::vector<uint32_t> fillState;
};

// Where local memory lies: the bytes behind [gpu, gpu + length), or null.
using LocalMemory = std::function<uint8_t*(uint64_t gpu, uint64_t length)>;

// Runs one type-3 packet's body when the table has its opcode; false when
// the opcode is not the 2D engine's (the processor skips it). A packet the
// engine cannot draw leaves memory untouched and sets *fault.
bool Run2dPacket(uint32_t header, const std::vector<uint32_t>& body, Engine2dState& state,
                 const LocalMemory& memory, std::string* fault);

}  // namespace platform::board
