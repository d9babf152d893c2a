// The chip's 2D engine as far as the display driver uses it: solid fills,
// screen copies, host data and the colour table in linear local memory,
// clipped by the scissor. Other type-3 opcodes are skipped by the command
// processor.
//
// Host data (0x94): {control, target, clip left | top << 16, clip right |
// bottom << 16 (exclusive; used when control bit 3 is set), pattern colour
// when the ROP uses the pattern, then for mono data foreground and
// background; then x | y << 16, width | height << 16 (x and y signed 16-bit),
// the data dword count and the data}. A packet that ends before the
// rectangle only sets the host-data state (a set-up for later packets). The
// data are by the control word:
//   bits 24-27 == 0xC: 8-bit indices through the colour table, 4 a dword;
//   else bits 12-13 == 3: pixels of the target's depth;
//   else mono bits, most significant first within each byte, bytes in
//   memory order: 1s draw the foreground, 0s the background unless bit 12 is
//   set (then they leave the target); rows padded to whole bytes when bits
//   24-27 are 4, else each row starts at the bit after the previous one.
// Data rows of pixels or indices follow each other without padding.
// Colour table (0x2C): {first word, then entries from index 0}.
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
//
// Glyph (0x19): {y << 16 | x (signed 16-bit), height << 16 | width, mono
// bits}: drawn as the mono host data of a rectangle would be, with the
// control, target, clip and colours of the last host-data set-up.
//
// Screen copy (0x92): {control, source, target, source x << 16 | y, target
// x << 16 | y, width << 16 | height}, drawn as the copy (0x9B) of one
// rectangle without a pattern.
//
// Colour-keyed copy (0x9C): {control, source, target, clip top << 16 |
// left, clip bottom << 16 | right (exclusive), compare function (4: copy
// where the source differs from the key), key, 0, source x << 16 | y,
// target x << 16 | y, width << 16 | height}; source and key are compared
// under the mask in register 0x573.
//
// Polyline (0x95): {control, target, clip top << 16 | left, clip bottom <<
// 16 | right (exclusive), colour, then points y << 16 | x (signed 16-bit)}.
// Each segment covers its pixels by the one line rule of
// platform/core/line.h: start included, end excluded, so a closed figure
// (its first point repeated last) draws every pixel once. The colour is the
// ROP's pattern.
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
constexpr uint32_t kColorTable = 0x2C;
constexpr uint32_t kPolyline = 0x95;
constexpr uint32_t kHostData = 0x94;
constexpr uint32_t kFill = 0x9A;
constexpr uint32_t kCopy = 0x9B;
constexpr uint32_t kGlyph = 0x19;
constexpr uint32_t kKeyCopy = 0x9C;
constexpr uint32_t kScreenCopy = 0x92;  // one rectangle, no pattern: the copy's layout
}  // namespace op2d

namespace op3d {
// The 3D engine's textured rectangles: three vertices of (x, y, u, v)
// floats after a vertex-format and a primitive word (0x29 the rotated
// copies, 0x25 with vertex format 0x80 the stretches), the target pixels
// sampling the nearest texel of the affine map through them, within the
// target's size and the scissor (0x736/0x737 while 0x9BC bit 28 is set).
// The blend (0x35, and 0x25 while 0x719 is 0x400) and gradient forms
// (0x25 with vertex format 8) are logged, not drawn.
constexpr uint32_t kRectangle = 0x29;
constexpr uint32_t kTexturedRectangle = 0x25;
constexpr uint32_t kBlendRectangle = 0x35;
}  // namespace op3d

// Per-fetcher engine state the packets leave behind.
struct Engine2dState {
    // Scissor: left, top inclusive, right, bottom exclusive; the whole plane by default.
    int32_t left = 0, top = 0, right = 0x3FFF, bottom = 0x3FFF;
    // The fill state spans draw with: {control, target, pattern operand}.
    std::vector<uint32_t> fillState;
    // What the last host-data packet set up, up to its colours.
    struct HostData {
        uint32_t control = 0, target = 0;
        int32_t clipLeft = 0, clipTop = 0, clipRight = 0, clipBottom = 0;
        uint32_t pattern = 0, foreground = 0, background = 0;
    } host;
    uint32_t colorTable[256] = {};
};

// Where local memory lies: the bytes behind [gpu, gpu + length), or null.
using LocalMemory = std::function<uint8_t*(uint64_t gpu, uint64_t length)>;

// The fetcher's register file as the packets left it, by dword index.
using RegisterFile = std::function<uint32_t(uint32_t index)>;

// Runs one type-3 packet's body when the table has its opcode; false when
// the opcode is not the 2D engine's (the processor skips it). A packet the
// engine cannot draw leaves memory untouched and sets *fault. Rectangles of
// the 3D engine read their state from `registers`.
bool Run2dPacket(uint32_t header, const std::vector<uint32_t>& body, Engine2dState& state,
                 const LocalMemory& memory, std::string* fault, const RegisterFile& registers = {});

}  // namespace platform::board
