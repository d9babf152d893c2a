// VSL's side of the controller objects: enabling and releasing them, the
// four controller adjustments kept per controller, and the video window in
// which one controller shows part of the desktop at its own size.
#pragma once

#include <cstdint>

#include "include/vsl_escape.h"
#include "miniport/vsl/context.h"

namespace hlxqm {

// The block of memory-list entry `entry`, zeroed, at its first 8-byte
// boundary (the object records hold pointers); null when the list has none.
void* VslObjectBlock(const Hvsl* h, uint32_t entry);
// Enables one controller object with the next controller block; adds a
// controller record per CRTC it reports. 1 on success.
uint32_t VslEnableControllerObject(Hvsl* h, HcuEnableFn enable);
void VslDisableControllerObject(Hvsl* h, VslControllerObject* object);

// Adjustment rows, in record order: text-cursor blink, expansion, values A and B.
constexpr uint32_t kControllerAdjustmentBits[4] = {0x1, 0x4, 0x80, 0x100};
void VslInitControllerAdjustments(Hvsl* h, VslControllerRecord* c);
void VslGetControllerAdjustmentRanges(Hvsl* h, VslControllerRecord* c);
void VslApplyControllerAdjustments(Hvsl* h, VslControllerRecord* c, const uint32_t values[4]);
// "VSL" + the controller object's name + "_Index" + the controller's digit: its saved adjustments.
void VslControllerAdjustmentName(const VslControllerRecord* c, char* buffer, uint32_t size);

// Bytes one pixel of `bitsPerPixel` takes in the desktop surface (15 bits take two).
constexpr uint32_t VslBytesPerPixel(uint32_t bitsPerPixel) { return (bitsPerPixel + 7) / 8; }
// Byte offset of desktop pixel (x, y) from the surface start, `pitch` in
// pixels: linear arithmetic, or the controller object's answer, which knows
// whether the surface is tiled.
uint32_t VslLinearOffset(uint32_t x, uint32_t y, uint32_t pitch, uint32_t bitsPerPixel);
uint32_t VslDisplayStartOffset(const VslControllerRecord& c, uint32_t x, uint32_t y, uint32_t pitch,
                               uint32_t bitsPerPixel);

// Video window, with the escape statuses: 0 done, 4 bad size, 6 refused, 7
// (check: accepted but already active, or the TV refuses; enter: already
// active; leave: not active).
uint32_t VslCheckVideoWindow(Hvsl* h, const vslesc::VideoWindowRequest* request);
uint32_t VslEnterVideoWindow(Hvsl* h, const vslesc::VideoWindowRequest* request);
uint32_t VslLeaveVideoWindow(Hvsl* h, const vslesc::VideoWindowLeave* request);

// 1 with `out` 0 for code 1 and 1 for code 2; 0 for any other code.
uint32_t VslDecodeTwoWayChoice(uint32_t code, uint32_t* out);

}  // namespace hlxqm
