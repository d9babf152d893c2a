// The controller object's remaining operations: TMDS timing minima and
// switches, the frame CRC, register access for VSL's escapes, the text-cursor
// blink rate, the DDC line table the display objects share, and the LCD
// power sequence around a pixel-clock change on the LCD.
#pragma once

#include <cstdint>

#include "miniport/hcu/hcu.h"

namespace hlxqm {

// Enable: the internal and external transmitters' minima (an option counts
// when it is 4 bytes and strictly inside its limits) and the digital-CRT sizes.
void HcuReadTmdsOptions(HcuContext* c);

// out {switch, 0, 1, 1}; in the new value (rule bit of the reduced blanking).
uint32_t HcuGetTmdsReducedBlanking(HcuContext*, uint32_t, const void*, void* out);
uint32_t HcuSetTmdsReducedBlanking(HcuContext*, uint32_t, const void* in, void*);
// out {value decided at enable, 0, 1, 1}; the setter keeps the value in
// force and writes it to the transmitter.
uint32_t HcuGetTmdsCoherentMode(HcuContext*, uint32_t, const void*, void* out);
uint32_t HcuSetTmdsCoherentMode(HcuContext*, uint32_t, const void* in, void*);

// in the flags word: bit 0 arms the CRC at the top of the frame, bit 1 reads
// it two frames later. The 30-bit CRC, 1 when only armed, 0 when the CRC is
// not armed or the frame never came (100 ms of waiting).
uint32_t HcuGetCrc(HcuContext*, uint32_t controller, const void* in, void*);
// in an HcuRegisterAccess; 0 and no access when either index lies outside
// the register file.
uint32_t HcuAccessRegister(HcuContext*, uint32_t controller, const void* in, void*);
// out {0, 0, 3, 1}; in the rate 0-3.
uint32_t HcuGetTextCursorBlinkRange(HcuContext*, uint32_t, const void*, void* out);
uint32_t HcuSetTextCursorBlink(HcuContext*, uint32_t, const void* in, void*);

// One DDC port: its register (byte offset) and, for the clock line then the
// data line, {enable mask, output mask, input mask, input bit number}.
struct HcuDdcLine {
    uint32_t reg;
    uint32_t clockEnable, clockOutput, clockInput, clockInputBit;
    uint32_t dataEnable, dataOutput, dataInput, dataInputBit;
};
static_assert(sizeof(HcuDdcLine) == 36);
// Lines 1-4; 0 (out untouched) for any other.
uint32_t HcuGetDdcLine(uint32_t line, HcuDdcLine* out);

// Turns the LCD on `crtc` off before its pixel clock changes: through the
// video BIOS when it controls the panel, else by the panel-on bit, the
// power-sequence delay (`delay` ms, 200 when 0) and the panel's blanking.
void HcuLcdPowerSequence(HcuContext* c, uint32_t crtc, uint32_t panelControl, uint32_t panelFlags, uint32_t delay,
                         uint32_t biosControl);

}  // namespace hlxqm
