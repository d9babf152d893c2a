// Reading a display's identification block over its DDC lines: VSL runs
// the I2C protocol itself over two lines the display object lets it read,
// release and pull low. The connection test falls back to the object's own
// detection when no valid block answers.
#pragma once

#include <cstdint>

#include "miniport/vsl/context.h"

namespace hlxqm {

// 1 connected, 0 not: the test detection runs for every display.
uint32_t VslDetectDisplay(Hvsl* h, VslDisplayRecord* d);
// 1 when a valid block (or a found component-video adapter) is in `out`.
uint32_t VslReadDisplayEdid(Hvsl* h, VslDisplayRecord* d, EdidRecord* out);
// One series of read attempts on the display's current DDC connector.
uint32_t VslDdcReadEdid(Hvsl* h, VslDisplayRecord* d, EdidRecord* out);
// Whether the display's connector is taken by the component-video adapter
// (for a CV display: whether another display on its connector answers).
uint32_t VslSharedOutputHasEdid(Hvsl* h, const VslDisplayRecord* d);

// 128 for the first version's header, 256 for a second-version block, else 0.
uint32_t EdidHeaderLength(const uint8_t* bytes);
// 0x2A (LCD, DFP, DFPx) for digital input, 0x11 (CRT, CRT2) for analog, 0 when unknown.
uint32_t EdidDisplayTypes(const EdidRecord* edid);
// Blocks of a few known monitors misstate their version.
uint32_t EdidFixVersion(EdidRecord* edid);

// Byte-level I2C over the display's lines; 1 success, 0 failure.
uint32_t DdcStart(const VslDisplayRecord* d);
uint32_t DdcStop(const VslDisplayRecord* d);
uint32_t DdcWaitClockHigh(const VslDisplayRecord* d);
// 1 when the slave acknowledged.
uint32_t DdcWriteByte(const VslDisplayRecord* d, uint8_t byte);
uint32_t DdcReadByte(const VslDisplayRecord* d, uint8_t* byte, uint32_t acknowledge);
uint32_t DdcWriteTransfer(const VslDisplayRecord* d, const uint8_t* bytes, uint32_t count);
uint32_t DdcReadTransfer(const VslDisplayRecord* d, uint8_t* buffer, uint32_t count, uint8_t address);

}  // namespace hlxqm
