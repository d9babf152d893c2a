// The DDC ports as the digital and panel objects drive them: one GPIO
// register per port 1-4, two open-drain lines in it (bits 0/1 the data and
// clock output values, 8/9 their inputs, 16/17 their output enables). With
// the output values cleared, an enabled output pulls its line low and a
// released one floats high.
#pragma once

#include <cstdint>

namespace hlxqm::ddcport {

constexpr uint32_t kRegisters[] = {0x068, 0x064, 0x060, 0x06C};
constexpr uint32_t kDataOut = 0x1, kClockOut = 0x2, kDataIn = 0x100, kClockIn = 0x200, kDataEnable = 0x10000,
                   kClockEnable = 0x20000;

// The port's register (byte offset); 0 for a port outside 1-4.
constexpr uint32_t Register(uint32_t port) { return port >= 1 && port <= 4 ? kRegisters[port - 1] : 0; }
// Line 0 is data, line 1 clock.
constexpr uint32_t InputBit(uint32_t line) { return line ? kClockIn : kDataIn; }
constexpr uint32_t EnableBit(uint32_t line) { return line ? kClockEnable : kDataEnable; }

}  // namespace hlxqm::ddcport
