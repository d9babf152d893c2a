// The chip's 2D engine as far as the display driver uses it: solid fills and
// screen copies in linear local memory, clipped by the scissor. Other type-3
// opcodes are skipped by the command processor.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace platform::board {

namespace op2d {
constexpr uint32_t kScissor = 0x1E;
constexpr uint32_t kFill = 0x9A;
constexpr uint32_t kCopy = 0x9B;
}  // namespace op2d

// Per-fetcher engine state the packets leave behind.
struct Engine2dState {
    // Scissor: left, top inclusive, right, bottom exclusive; the whole plane by default.
    int32_t left = 0, top = 0, right = 0x3FFF, bottom = 0x3FFF;
};

// Where local memory lies: the bytes behind [gpu, gpu + length), or null.
using LocalMemory = std::function<uint8_t*(uint64_t gpu, uint64_t length)>;

// Runs one type-3 packet's body when the table has its opcode; false when
// the opcode is not the 2D engine's (the processor skips it). A packet the
// engine cannot draw leaves memory untouched and sets *fault.
bool Run2dPacket(uint32_t header, const std::vector<uint32_t>& body, Engine2dState& state,
                 const LocalMemory& memory, std::string* fault);

}  // namespace platform::board
