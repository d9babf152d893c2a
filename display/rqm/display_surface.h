// Display surfaces: a category-10 block that the chip's second display path
// shows on top of the desktop where the colour key is painted.
#pragma once

#include <cstdint>

#include "display/rqm/rqm.h"

namespace rqm {

struct RqmKeyRect {
    uint32_t left, top, right, bottom;
};

// 1, or 0 when the controller refuses the surface.
uint32_t RqmBindDisplaySurface(RqmAdapter* adapter, RqmMemClient* client, RqmMemBlock* block, uint32_t colourKey);
// Unbinds when `block` is the client's bound surface (also when it is freed).
void RqmUnbindDisplaySurface(RqmAdapter* adapter, RqmMemClient* client, RqmMemBlock* block);
// Paints the colour key of display `key`'s bound surface into each rectangle
// (a tracked window of that display changed).
void RqmRepaintColourKey(RqmAdapter* adapter, uint32_t key, const RqmKeyRect* rects, uint32_t count);
// The low and high colour-key bounds of the display registers: each channel
// at the top of a 10-bit field.
void RqmColourKeyBounds(uint32_t bpp, uint32_t key, uint32_t* low, uint32_t* high);

}  // namespace rqm
